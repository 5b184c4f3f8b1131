// The host graphics device: one abstract interface that every back end implements, the resource
// classes and value types it works with, and the services the base class provides to all back ends
// (texture pool, shader cache, pipeline-cache files, shader translation, ImGui drawing).
#pragma once

#include "util/gpu_shader_cache.h"
#include "util/gpu_texture.h"

#include "common/assert.h"
#include "common/heap_array.h"
#include "common/types.h"

#include <array>
#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;

enum class RenderAPI : u8
{
  None,
  D3D11,
  D3D12,
  Vulkan,
  OpenGL,
  OpenGLES,
  Metal,
};

enum class GPUVSyncMode : u8
{
  Disabled,
  FIFO,
  Mailbox,
};

enum class GPUShaderStage : u8
{
  Vertex,
  Fragment,
  Geometry,
  Compute,
  MaxCount
};

enum class GPUShaderLanguage : u8
{
  None,
  HLSL,
  GLSL,
  GLSLES,
  GLSLVK, // GLSL written for Vulkan
  MSL,
  SPV,
};

const char* GetRenderAPIName(RenderAPI api);
const char* GetShaderStageName(GPUShaderStage stage);
const char* GetShaderLanguageName(GPUShaderLanguage language);

class GPUSampler
{
public:
  enum class Filter : u8
  {
    Nearest,
    Linear,
  };

  enum class AddressMode : u8
  {
    Repeat,
    ClampToEdge,
    ClampToBorder,
    MirrorRepeat,
  };

  // One 64-bit value, also the key of the back ends' sampler caches.
  struct Config
  {
    u64 key = 0;

    Filter min_filter() const { return static_cast<Filter>(key & 1); }
    Filter mag_filter() const { return static_cast<Filter>((key >> 1) & 1); }
    Filter mip_filter() const { return static_cast<Filter>((key >> 2) & 1); }
    AddressMode address_u() const { return static_cast<AddressMode>((key >> 3) & 3); }
    AddressMode address_v() const { return static_cast<AddressMode>((key >> 5) & 3); }
    AddressMode address_w() const { return static_cast<AddressMode>((key >> 7) & 3); }
    u32 anisotropy() const { return static_cast<u32>((key >> 9) & 0x1F); }
    u32 min_lod() const { return static_cast<u32>((key >> 14) & 0xF); }
    u32 max_lod() const { return static_cast<u32>((key >> 18) & 0xF); }
    u32 border_color() const { return static_cast<u32>(key >> 32); }
    std::array<float, 4> GetBorderFloatColor() const;
  };

  static constexpr Config GetNearestConfig() { return Config{0xA8}; }
  static constexpr Config GetLinearConfig() { return Config{0xAB}; }

  virtual ~GPUSampler();
  virtual void SetDebugName(std::string_view name) = 0;
};

class GPUShader
{
public:
  explicit GPUShader(GPUShaderStage stage) : m_stage(stage) {}
  virtual ~GPUShader();
  virtual void SetDebugName(std::string_view name) = 0;

  GPUShaderStage GetStage() const { return m_stage; }

protected:
  GPUShaderStage m_stage;
};

class GPUPipeline
{
public:
  enum class Layout : u8
  {
    SingleTextureAndUBO,
    SingleTextureAndPushConstants,
    SingleTextureBufferAndPushConstants,
    MultiTextureAndUBO,
    MultiTextureAndPushConstants,
  };

  enum class Primitive : u8
  {
    Points,
    Lines,
    Triangles,
    TriangleStrips,
  };

  enum class CullMode : u8
  {
    None,
    Front,
    Back,
  };

  enum class DepthFunc : u8
  {
    Never,
    Always,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Equal,
  };

  enum class BlendFunc : u8
  {
    Zero,
    One,
    SrcColor,
    InvSrcColor,
    DstColor,
    InvDstColor,
    SrcAlpha,
    InvSrcAlpha,
    SrcAlpha1,
    InvSrcAlpha1,
    DstAlpha,
    InvDstAlpha,
    ConstantColor,
    InvConstantColor,
  };

  enum class BlendOp : u8
  {
    Add,
    Subtract,
    ReverseSubtract,
    Min,
    Max,
  };

  enum RenderPassFlag : u8
  {
    NoRenderPassFlags = 0,
    ColorFeedbackLoop = 1,
    DepthTargetSampled = 2,
    BindRenderTargetsAsImages = 4,
  };

  static constexpr u32 MAX_VERTEX_ATTRIBUTES = 7;

  // One packed word: index, semantic, semantic index, type, components, byte offset.
  struct VertexAttribute
  {
    static constexpr u32 MAX_COMPONENTS = 4;

    enum class Semantic : u8
    {
      Position,
      TexCoord,
      Color,
    };

    enum class Type : u8
    {
      Float,
      UInt8,
      SInt8,
      UNorm8,
      UInt16,
      SInt16,
      UNorm16,
      UInt32,
      SInt32,
    };

    u32 key = 0;

    static VertexAttribute Make(u8 index, Semantic semantic, u8 semantic_index, Type type, u8 components,
                                u16 offset);

    u32 index() const { return key & 0xF; }
    Semantic semantic() const { return static_cast<Semantic>((key >> 4) & 3); }
    u32 semantic_index() const { return (key >> 6) & 3; }
    Type type() const { return static_cast<Type>((key >> 8) & 0xF); }
    u32 components() const { return (key >> 12) & 7; }
    u32 offset() const { return key >> 16; }
  };

  struct InputLayout
  {
    std::span<const VertexAttribute> vertex_attributes;
    u32 vertex_stride = 0;
  };

  struct RasterizationState
  {
    u8 key = 0;
    CullMode cull_mode() const { return static_cast<CullMode>(key & 3); }
    static RasterizationState Make(CullMode cull) { return {static_cast<u8>(cull)}; }
  };

  struct DepthState
  {
    u8 key = 0;
    DepthFunc depth_test() const { return static_cast<DepthFunc>(key & 7); }
    bool depth_write() const { return (key >> 4) & 1; }
    static DepthState Make(DepthFunc func, bool write)
    {
      return {static_cast<u8>(static_cast<u8>(func) | (write ? 0x10 : 0))};
    }
  };

  struct BlendState
  {
    u64 key = 0;

    bool enable() const { return key & 1; }
    BlendFunc src_blend() const { return static_cast<BlendFunc>((key >> 1) & 0xF); }
    BlendFunc src_alpha_blend() const { return static_cast<BlendFunc>((key >> 5) & 0xF); }
    BlendFunc dst_blend() const { return static_cast<BlendFunc>((key >> 9) & 0xF); }
    BlendFunc dst_alpha_blend() const { return static_cast<BlendFunc>((key >> 13) & 0xF); }
    BlendOp blend_op() const { return static_cast<BlendOp>((key >> 17) & 7); }
    BlendOp alpha_blend_op() const { return static_cast<BlendOp>((key >> 20) & 7); }
    u32 write_mask() const { return static_cast<u32>((key >> 24) & 0xF); }
    u32 constant() const { return static_cast<u32>(key >> 32); }

    static BlendState Make(bool enable, BlendFunc src, BlendFunc src_alpha, BlendFunc dst, BlendFunc dst_alpha,
                           BlendOp op, BlendOp alpha_op, u32 write_mask, u32 constant = 0);
  };

  struct GraphicsConfig
  {
    Layout layout = Layout::SingleTextureAndUBO;
    Primitive primitive = Primitive::Triangles;
    InputLayout input_layout;
    RasterizationState rasterization;
    DepthState depth;
    BlendState blend;
    GPUShader* vertex_shader = nullptr;
    GPUShader* geometry_shader = nullptr;
    GPUShader* fragment_shader = nullptr;
    std::array<GPUTexture::Format, 4> color_formats = {};
    GPUTexture::Format depth_format = GPUTexture::Format::Unknown;
    u8 samples = 1;
    bool per_sample_shading = false;
    u8 render_pass_flags = NoRenderPassFlags;

    u32 GetRenderTargetCount() const;
  };

  virtual ~GPUPipeline();
  virtual void SetDebugName(std::string_view name) = 0;

  // The hash of an input layout, for caches keyed by it.
  static u64 InputLayoutHash(const InputLayout& layout);
};

struct WindowInfo
{
  // The window kinds the host hands over: X11 carries its Xlib display connection.
  enum class Type : u8
  {
    Surfaceless,
    X11,
  };

  Type type = Type::Surfaceless;
  void* display_connection = nullptr;
  void* window_handle = nullptr;
  u32 surface_width = 0;
  u32 surface_height = 0;
  float surface_refresh_rate = 0.0f;
  float surface_scale = 1.0f;
  GPUTexture::Format surface_format = GPUTexture::Format::Unknown;

  bool IsSurfaceless() const { return type == Type::Surfaceless; }

  // The display's refresh rate in Hz; nothing here, the host falls back to the screen's own rate.
  static std::optional<float> QueryRefreshRateForWindow(const WindowInfo& wi);
};

namespace Host {
// Provided by the front end: the render window, created anew when `recreate_window` is set; nothing when
// there is no window to render to.
std::optional<WindowInfo> AcquireRenderWindow(bool recreate_window);

// Provided by the system core: the folder debug dumps are written to, and the user's exclusive
// full-screen mode ("GPU"/"FullscreenMode" of the base settings layer).
std::string GetGPUDumpsFolder();
std::string GetRequestedFullscreenModeSetting();

// Provided by the system core and the front end: translated texts, and errors shown without blocking.
std::string_view LookupTranslationString(std::string_view context, std::string_view msg);
void ReportErrorAsync(std::string_view title, std::string_view message);
} // namespace Host

class GPUDevice
{
public:
  struct Features
  {
    bool dual_source_blend : 1;
    bool framebuffer_fetch : 1;
    bool per_sample_shading : 1;
    bool noperspective_interpolation : 1;
    bool texture_copy_to_self : 1;
    bool texture_buffers : 1;
    bool texture_buffers_emulated_with_ssbo : 1;
    bool feedback_loops : 1;
    bool geometry_shaders : 1;
    bool partial_msaa_resolve : 1;
    bool memory_import : 1;
    bool explicit_present : 1;
    bool gpu_timing : 1;
    bool shader_cache : 1;
    bool pipeline_cache : 1;
    bool prefer_unused_textures : 1;
    bool raster_order_views : 1;
  };

  // Features the user disables.
  enum FeatureMask : u32
  {
    FEATURE_MASK_DUAL_SOURCE_BLEND = (1u << 0),
    FEATURE_MASK_FEEDBACK_LOOPS = (1u << 1),
    FEATURE_MASK_FRAMEBUFFER_FETCH = (1u << 2),
    FEATURE_MASK_TEXTURE_BUFFERS = (1u << 3),
    FEATURE_MASK_GEOMETRY_SHADERS = (1u << 4),
    FEATURE_MASK_TEXTURE_COPY_TO_SELF = (1u << 5),
    FEATURE_MASK_MEMORY_IMPORT = (1u << 6),
    FEATURE_MASK_RASTER_ORDER_VIEWS = (1u << 7),
  };

  enum class DrawBarrier : u8
  {
    None,
    One,
    Full,
  };

  struct Statistics
  {
    u64 buffer_streamed;
    u32 num_draws;
    u32 num_barriers;
    u32 num_render_passes;
    u32 num_copies;
    u32 num_downloads;
    u32 num_uploads;
  };

  struct AdapterInfo
  {
    std::string name;
    std::vector<std::string> fullscreen_modes;
    u32 max_texture_size;
    u32 max_multisamples;
    bool supports_sample_shading;
  };
  using AdapterInfoList = std::vector<AdapterInfo>;

  // What RenderImGui draws: the ImGui manager copies Dear ImGui's draw data into this.
  struct ImGuiDrawCommand
  {
    float clip_rect[4]; // x1, y1, x2, y2
    GPUTexture* texture;
    u32 vertex_offset;
    u32 index_offset;
    u32 element_count;
  };
  struct ImGuiDrawList
  {
    static constexpr u32 VERTEX_SIZE = 20; // float2 position, float2 texture coordinate, RGBA8 colour
    std::span<const u8> vertices;
    std::span<const u16> indices;
    std::vector<ImGuiDrawCommand> commands;
  };
  struct ImGuiDrawData
  {
    std::vector<ImGuiDrawList> lists;
    // The size of the target the lists were laid out for; 0 for the window's surface.
    u32 target_width = 0;
    u32 target_height = 0;
  };
  // The font atlas as RGBA8, and where the texture that holds it is announced to ImGui.
  struct ImGuiFontAtlas
  {
    const u32* pixels;
    u32 width;
    u32 height;
    GPUTexture** texture_id;
  };

  // Returns pooled textures to the current device when the last reference goes.
  struct PooledTextureDeleter
  {
    void operator()(GPUTexture* const tex);
  };

  static constexpr u32 MAX_TEXTURE_SAMPLERS = 8;
  static constexpr u32 MAX_RENDER_TARGETS = 4;
  static constexpr u32 MAX_TEXTURE_POOL_SIZE = 125;
  static constexpr u32 MAX_TARGET_POOL_SIZE = 50;
  static constexpr u32 POOL_PURGE_DELAY = 300;
  static constexpr u32 SHADER_CACHE_VERSION = 18;

  GPUDevice();
  virtual ~GPUDevice();

  static std::unique_ptr<GPUDevice> CreateDeviceForAPI(RenderAPI api);
  // Whether this build has a back end for `api`, which CreateDeviceForAPI makes.
  static bool IsRenderAPIBuilt(RenderAPI api);
  static AdapterInfoList GetAdapterListForAPI(RenderAPI api);
  static GPUShaderLanguage GetShaderLanguageForAPI(RenderAPI api);

  // The mode the user asked for in the settings, "{} x {} @ {} hz".
  static bool GetRequestedExclusiveFullscreenMode(u32* width, u32* height, float* refresh_rate);
  static bool ParseFullscreenMode(std::string_view mode, u32* width, u32* height, float* refresh_rate);

  // Writes a shader that failed to compile and its errors to the dumps folder.
  static void DumpBadShader(std::string_view code, std::string_view errors);

  bool Create(std::string_view adapter, std::string_view shader_cache_path, u32 shader_cache_version,
              bool debug_device, GPUVSyncMode vsync, bool allow_present_throttle, bool threaded_presentation,
              std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features, Error* error);
  void Destroy();

  const Features& GetFeatures() const { return m_features; }
  u32 GetMaxTextureSize() const { return m_max_texture_size; }
  u32 GetMaxMultisamples() const { return m_max_multisamples; }
  // The largest uniform block a shader may read, in bytes; 0 when the device sets no limit.
  u32 GetMaxUniformBufferSize() const { return m_max_uniform_buffer_size; }
  const WindowInfo& GetWindowInfo() const { return m_window_info; }
  u32 GetWindowWidth() const { return m_window_info.surface_width; }
  u32 GetWindowHeight() const { return m_window_info.surface_height; }
  float GetWindowScale() const { return m_window_info.surface_scale; }
  GPUSampler* GetNearestSampler() const { return m_nearest_sampler.get(); }
  GPUSampler* GetLinearSampler() const { return m_linear_sampler.get(); }
  GPUVSyncMode GetVSyncMode() const { return m_vsync_mode; }
  bool IsPresentThrottleAllowed() const { return m_allow_present_throttle; }
  // Host counter value of the last present, for dropping presents faster than the display.
  u64 GetLastPresentTime() const { return m_last_present_time; }
  void SetLastPresentTime(u64 time) { m_last_present_time = time; }
  bool IsDebugDevice() const { return m_debug_device; }
  bool IsGPUTimingEnabled() const { return m_gpu_timing_enabled; }
  GPUShaderCache& GetShaderCache() { return m_shader_cache; }

  static Statistics& GetStatistics() { return s_stats; }

  // The API and debug flag of the device that was created and not yet destroyed (None without one),
  // for threads that do not own the device. Aligned to its size, so that the atomic is lock-free for
  // every compiler (clang calls libatomic for an under-aligned one).
  struct alignas(2) CreatedDevice
  {
    RenderAPI render_api = RenderAPI::None;
    bool debug_device = false;
  };
  static_assert(sizeof(CreatedDevice) == 2);
  static CreatedDevice GetCreatedDevice() { return s_created_device.load(std::memory_order_acquire); }
  static void ResetStatistics();

  // --- Back-end operations ---
  virtual RenderAPI GetRenderAPI() const = 0;
  virtual bool HasSurface() const = 0;
  virtual void DestroySurface() = 0;
  virtual bool UpdateWindow() = 0;
  virtual bool SupportsExclusiveFullscreen() const;
  virtual void ResizeWindow(u32 new_window_width, u32 new_window_height, float new_window_scale) = 0;
  virtual std::string GetDriverInfo() const = 0;
  virtual void FlushCommands() = 0;

  virtual std::unique_ptr<GPUTexture> CreateTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                                    GPUTexture::Type type, GPUTexture::Format format,
                                                    const void* data = nullptr, u32 data_stride = 0) = 0;
  virtual std::unique_ptr<GPUSampler> CreateSampler(const GPUSampler::Config& config) = 0;
  virtual std::unique_ptr<GPUTextureBuffer> CreateTextureBuffer(GPUTextureBuffer::Format format,
                                                                u32 size_in_elements) = 0;
  virtual std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height, GPUTexture::Format format,
                                                                    void* memory, size_t memory_size,
                                                                    u32 memory_stride) = 0;
  virtual std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height,
                                                                    GPUTexture::Format format) = 0;
  virtual void CopyTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level, GPUTexture* src,
                                 u32 src_x, u32 src_y, u32 src_layer, u32 src_level, u32 width, u32 height) = 0;
  virtual void ResolveTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level,
                                    GPUTexture* src, u32 src_x, u32 src_y, u32 width, u32 height) = 0;
  virtual void ClearRenderTarget(GPUTexture* t, u32 c);
  virtual void ClearDepth(GPUTexture* t, float d);
  virtual void InvalidateRenderTarget(GPUTexture* t);

  virtual std::unique_ptr<GPUPipeline> CreatePipeline(const GPUPipeline::GraphicsConfig& config, Error* error) = 0;

  virtual void PushDebugGroup(const char* name);
  virtual void PopDebugGroup();
  virtual void InsertDebugMessage(const char* message);

  // Room for at least `vertex_count` vertices of `vertex_size` bytes: where they go, how many fit and the index of
  // the first. A map inside the window the device left open costs no call into it.
  void MapVertexBuffer(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space, u32* map_base_vertex)
  {
    const VertexWindow& w = m_vertex_window;
    if (vertex_size == w.vertex_size && vertex_count <= w.vertices - w.used) [[likely]]
    {
      *map_ptr = w.start + static_cast<size_t>(w.used) * vertex_size;
      *map_space = w.vertices - w.used;
      *map_base_vertex = w.first_vertex + w.used;
      return;
    }
    MapVertexBufferSlow(vertex_size, vertex_count, map_ptr, map_space, map_base_vertex);
  }
  // `vertex_count` vertices of the last map were written.
  void UnmapVertexBuffer(u32 vertex_size, u32 vertex_count)
  {
    if (vertex_size == m_vertex_window.vertex_size) [[likely]]
    {
      DebugAssert(vertex_count <= m_vertex_window.vertices - m_vertex_window.used);
      m_vertex_window.used += vertex_count;
      return;
    }
    UnmapVertexBufferSlow(vertex_size, vertex_count);
  }
  virtual void MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index) = 0;
  virtual void UnmapIndexBuffer(u32 used_index_count) = 0;
  virtual void PushUniformBuffer(const void* data, u32 data_size) = 0;
  virtual void* MapUniformBuffer(u32 size) = 0;
  virtual void UnmapUniformBuffer(u32 size) = 0;
  virtual void SetRenderTargets(GPUTexture* const* rts, u32 num_rts, GPUTexture* ds,
                                GPUPipeline::RenderPassFlag flags = GPUPipeline::NoRenderPassFlags) = 0;
  virtual void SetPipeline(GPUPipeline* pipeline) = 0;
  virtual void SetTextureSampler(u32 slot, GPUTexture* texture, GPUSampler* sampler) = 0;
  virtual void SetTextureBuffer(u32 slot, GPUTextureBuffer* buffer) = 0;
  virtual void SetViewport(s32 left, s32 top, s32 right, s32 bottom) = 0;
  virtual void SetScissor(s32 left, s32 top, s32 right, s32 bottom) = 0;
  void SetViewportAndScissor(s32 left, s32 top, s32 right, s32 bottom)
  {
    SetViewport(left, top, right, bottom);
    SetScissor(left, top, right, bottom);
  }
  virtual void Draw(u32 vertex_count, u32 base_vertex) = 0;
  virtual void DrawIndexed(u32 index_count, u32 base_index, u32 base_vertex) = 0;
  virtual void DrawIndexedWithBarrier(u32 index_count, u32 base_index, u32 base_vertex, DrawBarrier type) = 0;

  virtual bool BeginPresent(bool skip_present, u32 clear_color = 0xFF000000u) = 0;
  virtual void EndPresent(bool explicit_present) = 0;
  virtual void SubmitPresent() = 0;
  virtual void SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle) = 0;
  virtual bool SupportsTextureFormat(GPUTexture::Format format) const = 0;
  virtual bool SetGPUTimingEnabled(bool enabled);
  virtual float GetAndResetAccumulatedGPUTime();

  // --- Shared services ---
  std::unique_ptr<GPUShader> CreateShader(GPUShaderStage stage, GPUShaderLanguage language, std::string_view source,
                                          Error* error = nullptr, const char* entry_point = "main");

  std::unique_ptr<GPUTexture> FetchTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                           GPUTexture::Type type, GPUTexture::Format format,
                                           const void* data = nullptr, u32 data_stride = 0);
  void RecycleTexture(std::unique_ptr<GPUTexture> texture);
  void TrimTexturePool();
  // Destroys every pooled texture.
  void PurgeTexturePool() { DestroyTexturePools(); }
  bool ResizeTexture(std::unique_ptr<GPUTexture>* tex, u32 new_width, u32 new_height, GPUTexture::Type type,
                     GPUTexture::Format format, bool preserve = true);
  u32 GetTexturePoolCounter() const { return m_texture_pool_counter; }
  size_t GetTexturePoolSize() const { return m_texture_pool.size(); }
  size_t GetTargetPoolSize() const { return m_target_pool.size(); }

  bool UpdateImGuiFontTexture(const ImGuiFontAtlas& atlas);
  void RenderImGui(const ImGuiDrawData& draw_data);
  GPUPipeline* GetImGuiPipeline() const { return m_imgui_pipeline.get(); }
  GPUTexture* GetImGuiFontTexture() const { return m_imgui_font_texture.get(); }

  // Per-API names of the cache files, such as "vulkan_shaders".
  std::string GetShaderCacheBaseName(std::string_view type) const;
  const std::string& GetPipelineCacheFileName() const;

  bool CompileGLSLShaderToVulkanSpv(GPUShaderStage stage, GPUShaderLanguage source_language,
                                    std::string_view source, const char* entry_point, bool optimization,
                                    bool nonsemantic_debug_info, DynamicHeapArray<u8>* out_binary, Error* error);
  static bool TranslateVulkanSpvToLanguage(std::span<const u8> spirv, GPUShaderLanguage target_language,
                                           u32 target_version, std::string* output, Error* error);
  // The file names the translation libraries are loaded by, tried in order; unloads what is loaded. The
  // shaderc support module is loaded first, when one of its names loads.
  static constexpr const char* SHADERC_SUPPORT_MODULE_NAME = "libvorlax-shaderc-support.so";
  static std::vector<std::string> GetDefaultShadercSupportNames();
  static void SetTranslationLibraryNames(std::vector<std::string> shaderc_names,
                                         std::vector<std::string> spirv_cross_names,
                                         std::vector<std::string> shaderc_support_names =
                                           GetDefaultShadercSupportNames());
  std::unique_ptr<GPUShader> TranspileAndCreateShaderFromSource(GPUShaderStage stage,
                                                                GPUShaderLanguage source_language,
                                                                std::string_view source, const char* entry_point,
                                                                GPUShaderLanguage target_language, u32 target_version,
                                                                DynamicHeapArray<u8>* out_binary, Error* error);

protected:
  virtual bool CreateDevice(std::string_view adapter, bool threaded_presentation,
                            std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                            Error* error) = 0;
  virtual void DestroyDevice() = 0;

  virtual bool OpenPipelineCache(const std::string& filename);
  virtual bool ReadPipelineCache(std::optional<DynamicHeapArray<u8>> data);
  virtual bool GetPipelineCacheData(DynamicHeapArray<u8>* data);

  virtual std::unique_ptr<GPUShader> CreateShaderFromBinary(GPUShaderStage stage, std::span<const u8> data,
                                                            Error* error) = 0;
  virtual std::unique_ptr<GPUShader> CreateShaderFromSource(GPUShaderStage stage, GPUShaderLanguage language,
                                                            std::string_view source, const char* entry_point,
                                                            DynamicHeapArray<u8>* out_binary, Error* error) = 0;

  void CloseShaderCache();

  Features m_features = {};
  u32 m_max_texture_size = 0;
  u32 m_max_multisamples = 0;
  u32 m_max_uniform_buffer_size = 0;
  // Direct3D feature level (0xA000, 0xA100, 0xB000, 0xB100), naming the Direct3D 11 cache files.
  u32 m_d3d_feature_level = 0;

  WindowInfo m_window_info;

  GPUShaderCache m_shader_cache;

  std::unique_ptr<GPUSampler> m_nearest_sampler;
  std::unique_ptr<GPUSampler> m_linear_sampler;

  std::unique_ptr<GPUPipeline> m_imgui_pipeline;
  std::unique_ptr<GPUTexture> m_imgui_font_texture;

  struct TexturePoolKey
  {
    u16 width;
    u16 height;
    u8 layers;
    u8 levels;
    u8 samples;
    GPUTexture::Type type;
    GPUTexture::Format format;
    u8 flags;

    bool operator==(const TexturePoolKey& rhs) const = default;
  };
  struct TexturePoolEntry
  {
    std::unique_ptr<GPUTexture> texture;
    u32 remove_count;
    TexturePoolKey key;
  };
  using TexturePool = std::deque<TexturePoolEntry>;

  TexturePool m_texture_pool;
  TexturePool m_target_pool;
  u32 m_texture_pool_counter = 0;

  GPUVSyncMode m_vsync_mode = GPUVSyncMode::Disabled;
  bool m_allow_present_throttle = false;
  u64 m_last_present_time = 0;
  bool m_gpu_timing_enabled = false;
  bool m_debug_device = false;

  static Statistics s_stats;

  // Reserved room in the vertex stream buffer that maps and unmaps fill without a call into the device: where it
  // starts, the index of its first vertex, how many vertices it holds, how many of them were written, and how
  // many of those the device has taken into its stream buffer (and the statistics). Only the count of written
  // vertices changes from draw to draw. A vertex size of 0 (a device that maps every time) leaves it closed.
  struct VertexWindow
  {
    u8* start = nullptr;
    u32 first_vertex = 0;
    u32 vertices = 0;
    u32 vertex_size = 0;
    u32 used = 0;
    u32 committed = 0;
  };
  VertexWindow m_vertex_window;

  // A map or unmap the window does not serve.
  virtual void MapVertexBufferSlow(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                                   u32* map_base_vertex) = 0;
  virtual void UnmapVertexBufferSlow(u32 vertex_size, u32 vertex_count) = 0;

private:
  static std::atomic<CreatedDevice> s_created_device;

  bool CreateResources(Error* error);
  void DestroyResources();
  void OpenShaderCache(std::string_view base_path, u32 version);
  void DestroyTexturePools();
  static void PurgeOldTextures(TexturePool& pool, u32 previous_counter);
};

// The one graphics device; null while none exists.
extern std::unique_ptr<GPUDevice> g_gpu_device;
