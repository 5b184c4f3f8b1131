// A graphics device without a GPU: textures live in CPU memory, and every back-end call is recorded
// as a line of text so that tests can check what the shared device code asked for and in which order.
#pragma once

#include "util/gpu_device.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class NullGPUDevice : public GPUDevice
{
public:
  struct Options
  {
    RenderAPI render_api = RenderAPI::Vulkan;
    Features features = {};
    u32 max_texture_size = 16384;
    u32 max_multisamples = 8;
    u32 max_uniform_buffer_size = 0; // 0: no limit
    u32 d3d_feature_level = 0; // for the Direct3D 11 cache names
    GPUTexture::Format surface_format = GPUTexture::Format::BGRA8;
    bool fail_create_device = false;
    std::string create_device_error; // set as the error when creation fails, unless empty
    bool fail_samplers = false;
    bool fail_shader_compile = false;
    bool fail_shader_from_binary = false;
    bool fail_texture_update = false;
    // Textures wider than this are refused (0: no limit).
    u32 max_creatable_texture_width = 0;
    // Textures exactly this wide are refused (0: none).
    u32 refused_texture_width = 0;
    // What the back end reports as its pipeline cache at close.
    bool has_pipeline_cache_data = false;
    std::vector<u8> pipeline_cache_data;
    bool accept_pipeline_cache = true;
    // Download textures receive the source texture's pixels (otherwise they keep what they hold).
    bool copy_downloads = false;
    // Off: no calls are recorded (for tests that count allocations).
    bool record_calls = true;
  };

  // What a pipeline was made from: its description and its shaders' source texts; the serial counts
  // the pipelines this device made, from 1.
  struct PipelineRecord
  {
    GPUPipeline::GraphicsConfig config;
    std::shared_ptr<const std::string> vertex_source;
    std::shared_ptr<const std::string> geometry_source;
    std::shared_ptr<const std::string> fragment_source;
    u64 serial;
  };

  NullGPUDevice();
  explicit NullGPUDevice(const Options& options);

  // The record of a pipeline this device made.
  static const PipelineRecord& GetPipelineRecord(const GPUPipeline& pipeline);
  ~NullGPUDevice() override;

  // Create() with the shader-cache version the system core passes and no adapter, vsync or feature choices.
  bool CreateForTest(std::string_view shader_cache_path = {}, bool debug_device = false, Error* error = nullptr);

  Options& GetOptions() { return m_options; }
  // From now on, `count` more shaders compile from source (or samplers are made), then every further one fails.
  void FailShaderCompilesAfter(u32 count) { m_shader_compile_limit = m_shader_compiles + count; }
  void FailSamplersAfter(u32 count) { m_sampler_limit = m_samplers_created + count; }
  void StopFailing() { m_shader_compile_limit = m_sampler_limit = std::nullopt; }
  std::vector<std::string> TakeCalls();
  const std::vector<std::string>& Calls() const { return m_calls; }
  // Textures created through CreateTexture so far, and how many of them still exist.
  u32 GetCreatedTextureCount() const { return m_textures_created; }
  // Frames presented (EndPresent calls) so far.
  u32 GetPresentCount() const { return m_presents; }
  u32 GetLiveTextureCount() const { return s_live_textures; }
  // The vertex stream as last mapped (the renderer's vertices stay there after the unmap), and how many
  // vertices the last unmap kept.
  const std::vector<u8>& GetMappedVertices() const { return m_vertex_buffer; }
  u32 GetLastUnmappedVertexCount() const { return m_last_unmapped_vertices; }
  // The same for the index stream.
  const std::vector<u16>& GetMappedIndices() const { return m_index_buffer; }
  u32 GetLastUnmappedIndexCount() const { return m_last_unmapped_indices; }
  // The bytes of the last PushUniformBuffer (or of the last mapped uniform space), and how often the
  // uniform buffer was mapped.
  const std::vector<u8>& GetLastUniforms() const { return m_uniform_buffer; }
  u32 GetUniformMapCount() const { return m_uniform_maps; }
  // The textures bound at the eight slots now, and at each Draw so far.
  using SlotTextures = std::array<GPUTexture*, MAX_TEXTURE_SAMPLERS>;
  const SlotTextures& GetBoundTextures() const { return m_bound_textures; }
  const std::vector<SlotTextures>& GetTexturesAtDraws() const { return m_textures_at_draws; }
  // The bytes handed to ReadPipelineCache, when any were.
  const std::optional<std::vector<u8>>& GetReadPipelineCacheData() const { return m_read_pipeline_cache; }

  void SetTexturePoolCounter(u32 value) { m_texture_pool_counter = value; }
  void SetWindowInfo(const WindowInfo& wi) { m_window_info = wi; }

  RenderAPI GetRenderAPI() const override;
  bool HasSurface() const override;
  void DestroySurface() override;
  bool UpdateWindow() override;
  void ResizeWindow(u32 new_window_width, u32 new_window_height, float new_window_scale) override;
  std::string GetDriverInfo() const override;
  void FlushCommands() override;

  std::unique_ptr<GPUTexture> CreateTexture(u32 width, u32 height, u32 layers, u32 levels, u32 samples,
                                            GPUTexture::Type type, GPUTexture::Format format,
                                            const void* data = nullptr, u32 data_stride = 0) override;
  std::unique_ptr<GPUSampler> CreateSampler(const GPUSampler::Config& config) override;
  std::unique_ptr<GPUTextureBuffer> CreateTextureBuffer(GPUTextureBuffer::Format format,
                                                        u32 size_in_elements) override;
  std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height, GPUTexture::Format format,
                                                            void* memory, size_t memory_size,
                                                            u32 memory_stride) override;
  std::unique_ptr<GPUDownloadTexture> CreateDownloadTexture(u32 width, u32 height, GPUTexture::Format format) override;
  void CopyTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level, GPUTexture* src,
                         u32 src_x, u32 src_y, u32 src_layer, u32 src_level, u32 width, u32 height) override;
  void ResolveTextureRegion(GPUTexture* dst, u32 dst_x, u32 dst_y, u32 dst_layer, u32 dst_level, GPUTexture* src,
                            u32 src_x, u32 src_y, u32 width, u32 height) override;
  void ClearRenderTarget(GPUTexture* t, u32 c) override;
  std::unique_ptr<GPUPipeline> CreatePipeline(const GPUPipeline::GraphicsConfig& config, Error* error) override;
  void MapVertexBufferSlow(u32 vertex_size, u32 vertex_count, void** map_ptr, u32* map_space,
                           u32* map_base_vertex) override;
  void UnmapVertexBufferSlow(u32 vertex_size, u32 vertex_count) override;
  void MapIndexBuffer(u32 index_count, u16** map_ptr, u32* map_space, u32* map_base_index) override;
  void UnmapIndexBuffer(u32 used_index_count) override;
  void PushUniformBuffer(const void* data, u32 data_size) override;
  void* MapUniformBuffer(u32 size) override;
  void UnmapUniformBuffer(u32 size) override;
  void SetRenderTargets(GPUTexture* const* rts, u32 num_rts, GPUTexture* ds,
                        GPUPipeline::RenderPassFlag flags) override;
  void SetPipeline(GPUPipeline* pipeline) override;
  void SetTextureSampler(u32 slot, GPUTexture* texture, GPUSampler* sampler) override;
  void SetTextureBuffer(u32 slot, GPUTextureBuffer* buffer) override;
  void SetViewport(s32 left, s32 top, s32 right, s32 bottom) override;
  void SetScissor(s32 left, s32 top, s32 right, s32 bottom) override;
  void Draw(u32 vertex_count, u32 base_vertex) override;
  void DrawIndexed(u32 index_count, u32 base_index, u32 base_vertex) override;
  void DrawIndexedWithBarrier(u32 index_count, u32 base_index, u32 base_vertex, DrawBarrier type) override;
  bool BeginPresent(bool skip_present, u32 clear_color) override;
  void EndPresent(bool explicit_present) override;
  void SubmitPresent() override;
  void SetVSyncMode(GPUVSyncMode mode, bool allow_present_throttle) override;
  bool SupportsTextureFormat(GPUTexture::Format format) const override;

  // Public for tests that drive the back-end side directly.
  using GPUDevice::CloseShaderCache;

protected:
  bool CreateDevice(std::string_view adapter, bool threaded_presentation,
                    std::optional<bool> exclusive_fullscreen_control, FeatureMask disabled_features,
                    Error* error) override;
  void DestroyDevice() override;
  bool ReadPipelineCache(std::optional<DynamicHeapArray<u8>> data) override;
  bool GetPipelineCacheData(DynamicHeapArray<u8>* data) override;
  std::unique_ptr<GPUShader> CreateShaderFromBinary(GPUShaderStage stage, std::span<const u8> data,
                                                    Error* error) override;
  std::unique_ptr<GPUShader> CreateShaderFromSource(GPUShaderStage stage, GPUShaderLanguage language,
                                                    std::string_view source, const char* entry_point,
                                                    DynamicHeapArray<u8>* out_binary, Error* error) override;

private:
  void Record(std::string call);
  // Formats only while calls are recorded, so that a device that records nothing allocates nothing.
  template<typename... T>
  void RecordFmt(fmt::format_string<T...> format, T&&... args)
  {
    if (m_options.record_calls)
      Record(fmt::format(format, std::forward<T>(args)...));
  }

  Options m_options;
  std::vector<std::string> m_calls;
  std::optional<std::vector<u8>> m_read_pipeline_cache;
  std::vector<u8> m_vertex_buffer;
  std::vector<u16> m_index_buffer;
  u32 m_last_unmapped_vertices = 0;
  u32 m_last_unmapped_indices = 0;
  static constexpr u32 STREAM_VERTICES = 4096;
  static constexpr u32 STREAM_INDICES = 8192;
  std::vector<u8> m_uniform_buffer;
  u32 m_uniform_maps = 0;
  SlotTextures m_bound_textures = {};
  std::vector<SlotTextures> m_textures_at_draws;
  u32 m_textures_created = 0;
  u32 m_shader_compiles = 0;
  u32 m_samplers_created = 0;
  std::optional<u32> m_shader_compile_limit;
  std::optional<u32> m_sampler_limit;
  u64 m_pipeline_serial = 0;
  bool m_has_surface = false;
  u32 m_presents = 0;

  static u32 s_live_textures;
};

// The window Host::AcquireRenderWindow hands out; nothing makes it fail. Calls are counted.
void SetRenderWindow(std::optional<WindowInfo> wi);
// Asks this instead for the window (a front end's window, for tests that run one); null restores
// the fixed description.
using RenderWindowProvider = std::function<std::optional<WindowInfo>(bool recreate_window)>;
void SetRenderWindowProvider(RenderWindowProvider provider);
// Whether Host::CanCreateRenderWindow says yes, so that a boot creates a graphics device (default no).
void SetCanCreateRenderWindow(bool can_create);
u32 GetRenderWindowAcquireCount();

} // namespace TestSupport
