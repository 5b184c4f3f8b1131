// The console GPU drawn by the host graphics device: VRAM lives in an upscaled render target,
// primitives are batched into vertex streams and drawn with pipelines built for each drawing state,
// and VRAM transfers, read-backs and the display image are passes on the device.
#pragma once

#include "core/gpu/gpu.h"
#include "core/gpu/gpu_hw_shadergen.h"

#include "util/gpu_device.h"

#include "common/types.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <functional>
#include <memory>
#include <string_view>

class Error;
class GPU_SW_Backend;
class Image;
struct GPUBackendCommandParameters;
struct GPUBackendDrawCommand;
struct Settings;

// The vertex of every batch pipeline.
struct BatchVertex
{
  float x, y, z, w;
  u32 color;
  u32 texpage; // draw-mode register in bits 0-15, CLUT register in bits 16-31
  u16 u, v;
  u32 uv_limits; // min u, min v, max u, max v from the low byte up

  static constexpr u32 NO_UV_LIMITS = 0xFFFF0000u;
};
static_assert(sizeof(BatchVertex) == 32);

// Counts compiled objects and redraws the loading screen now and then while pipelines compile.
class PipelineCompileProgress
{
public:
  using Clock = std::function<u64()>; // nanoseconds from any fixed origin

  static constexpr u64 START_DELAY_NS = 1'000'000'000;
  static constexpr u64 UPDATE_INTERVAL_NS = 33'333'333;

  PipelineCompileProgress(std::string_view title, u32 total, Clock clock);

  // One object done; redraws once a second has passed since the start, at most every 1/30 s.
  void Increment(u32 count = 1);

  u32 GetCount() const { return m_count; }
  u32 GetTotal() const { return m_total; }

private:
  std::string_view m_title;
  u32 m_total;
  u32 m_count = 0;
  Clock m_clock;
  u64 m_start_time;
  u64 m_last_update_time = 0;
  bool m_updated = false;
};

class GPU_HW final : public GPU
{
public:
  // A rectangle of VRAM pixels, right and bottom exclusive; the empty one unites to the other operand.
  struct Rect
  {
    s32 left, top, right, bottom;

    static constexpr Rect Empty() { return {INT_MAX, INT_MAX, INT_MIN, INT_MIN}; }
    bool IsEmpty() const { return (right <= left || bottom <= top); }
    Rect Union(const Rect& r) const
    {
      return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right), std::max(bottom, r.bottom)};
    }
    bool Intersects(const Rect& r) const
    {
      return (std::min(right, r.right) > std::max(left, r.left) && std::min(bottom, r.bottom) > std::max(top, r.top));
    }
    bool operator==(const Rect&) const = default;
  };

  struct BatchConfig
  {
    BatchTextureMode texture_mode;
    GPUTransparencyMode transparency_mode;
    bool dithering;
    bool interlacing;
    bool set_mask_while_drawing;
    bool check_mask_before_draw;
    bool use_depth_buffer;
    bool sprite_mode;
  };

  // The batch uniform block, member for member.
  struct BatchUBOData
  {
    u32 u_texture_window_and[2];
    u32 u_texture_window_or[2];
    float u_src_alpha_factor;
    float u_dst_alpha_factor;
    u32 u_interlaced_displayed_field;
    u32 u_set_mask_while_drawing;
    u32 u_interlaced_line_band;
  };
  static_assert(sizeof(BatchUBOData) == 36);

  static constexpr u32 NUM_RENDER_MODES = static_cast<u32>(BatchRenderMode::MaxCount);
  static constexpr u32 NUM_TRANSPARENCY_MODES = static_cast<u32>(GPUTransparencyMode::MaxCount);
  static constexpr u32 NUM_TEXTURE_MODES = static_cast<u32>(BatchTextureMode::MaxCount);
  static constexpr u32 NUM_NON_SPRITE_TEXTURE_MODES = static_cast<u32>(BatchTextureMode::SpriteStart);
  // [use depth buffer][transparency][render mode][texture mode][dithering][interlacing][check mask]
  static constexpr u32 NUM_BATCH_PIPELINES = 2 * NUM_TRANSPARENCY_MODES * NUM_RENDER_MODES * NUM_TEXTURE_MODES * 8;
  using BatchPipelineSet = std::bitset<NUM_BATCH_PIPELINES>;
  static constexpr u32 VRAM_UPLOAD_BUFFER_ELEMENTS = 0x200000;

  using BatchPipelineArray =
    std::array<std::array<std::array<std::array<std::array<std::array<std::unique_ptr<GPUPipeline>, 2>, 2>, 2>,
                                     NUM_TEXTURE_MODES>,
                          NUM_RENDER_MODES>,
               NUM_TRANSPARENCY_MODES>;

  GPU_HW();
  ~GPU_HW() override;

  Threading::Thread* GetBackendThread() const override;
  bool IsHardwareRenderer() const override { return true; }
  bool Initialize(Error* error) override;
  void Reset(bool clear_vram) override;
  bool DoState(StateWrapper& sw, GPUTexture** host_texture, bool update_display, Error* error = nullptr) override;
  void RestoreDeviceContext() override;
  bool UpdateSettings(const Settings& old_settings) override;
  void UpdateResolutionScale() override;
  std::tuple<u32, u32> GetEffectiveDisplayResolution(bool scaled = true) const override;
  std::tuple<u32, u32> GetFullDisplayResolution(bool scaled = true) const override;
  void FlushRender() override;
  void ReadVRAM(u32 x, u32 y, u32 width, u32 height) override;
  void FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color) override;
  void UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, bool set_mask, bool check_mask) override;
  void CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height) override;
  void DispatchRenderCommand() override;
  void UpdateCLUT(u16 palette_reg, bool clut_is_8bit) override;
  void UpdateDisplay() override;
  void DrawRendererStatsWindow() override;
  void OnDisplayStartChanged() override;

  // Builds every shader, pipeline and sampler the current settings can ask for; false (with the
  // device's message) when one cannot be built. With `batch_keep`, of the batch pipelines only those
  // it marks are built now, the others at their first draw.
  bool CompilePipelines(Error* error, const BatchPipelineSet* batch_keep = nullptr);

  u32 CalculateResolutionScale() const;
  bool IsUsingMultisampling() const { return m_multisamples > 1; }

  // The clock the compile progress reads (nanoseconds); tests make it deterministic.
  static void SetProgressClock(PipelineCompileProgress::Clock clock);

private:
  friend class GPU_HWTestAccess;

  // What a batch pipeline is built from, kept from CompilePipelines so that one can be built later.
  struct BatchPipelineBuilder
  {
    GPU_HW_ShaderGen shadergen;
    GPUShaderLanguage language;
    GPUPipeline::GraphicsConfig base_config; // layout, primitive, rasterization and sampling
    std::unique_ptr<GPUShader> vertex_shaders[2][2][2]; // [textured][palette][sprite]
    bool force_round_texcoords;
    bool pgxp_uv_limits; // PGXP was on: every textured pipeline takes UV limits
    bool needs_rov_depth;
    bool needs_real_depth_buffer;
    GPUTexture::Format batch_depth_format;
    u8 batch_render_pass_flags;
    u32 active_texture_modes;
  };

  static u32 BatchPipelineIndex(u32 pass, u32 transparency, u32 render_mode, u32 texture_mode, u32 dithering,
                                u32 interlacing, u32 check_mask);
  // Pipelines of a render mode that these settings never draw with.
  bool SkipsBatchRenderMode(BatchRenderMode render_mode) const;
  GPUTextureFilter BatchTextureModeFilter(u32 texture_mode) const;
  bool WantsUVLimits(GPUTextureFilter filter) const;
  std::string GenerateBatchFragmentShader(u32 set, u32 render_mode, u32 transparency, u32 texture_mode, u32 check_mask,
                                          u32 dithering, u32 interlacing) const;
  // The parts of a batch pipeline's configuration that follow from its key; the shaders are the caller's.
  void SetBatchPipelineConfig(GPUPipeline::GraphicsConfig* config, u32 pass, u32 transparency, u32 render_mode,
                              u32 texture_mode, u32 check_mask) const;
  // The batch pipeline of the key, built now when it is missing; null for a key these settings never
  // draw with or when it cannot be built.
  GPUPipeline* FindOrBuildBatchPipeline(u32 pass, u32 transparency, u32 render_mode, u32 texture_mode, u32 dithering,
                                        u32 interlacing, u32 check_mask, Error* error);
  // The same for a draw, which marks the pipeline as one to build again after a settings change.
  GPUPipeline* GetBatchPipelineForDraw(u32 pass, u32 transparency, u32 render_mode, u32 texture_mode, u32 dithering,
                                       u32 interlacing, u32 check_mask);

  void CheckSettings();
  void PrintSettingsToLog() const;

  static Rect VRAMRect();
  // The rectangle a transfer may touch: the whole width or height when it wraps.
  static Rect GetTransferBounds(u32 x, u32 y, u32 width, u32 height);
  bool CreateBuffers();
  void DestroyBuffers();
  // The VRAM target and depth as the batches draw to them.
  void SetVRAMRenderTargets();
  void SetScissorToDrawingArea();
  void ClearDepthTexture();
  void ClearDepthBuffer();
  void UpdateDepthBufferFromMaskBit();
  void RefillCLUTFromVRAM();
  void UpdateSoftwareRenderer(bool copy_vram);
  // Software-renderer parameters with the mask bits of GPUSTAT.
  GPUBackendCommandParameters MakeMaskParameters() const;
  void DiscardBatchStreams();

  // VRAM transfers on the device.
  void UpdateVRAMOnGPU(u32 x, u32 y, u32 width, u32 height, const void* data, u32 data_pitch, bool set_mask,
                       bool check_mask, const Rect& bounds);
  bool BlitVRAMReplacementTexture(const Image& image, u32 x, u32 y, u32 width, u32 height);
  // Copies the dirty rectangles named from the VRAM target into the read texture.
  void UpdateVRAMReadTexture(bool drawn, bool written);
  void AddWrittenRectangle(const Rect& rect);
  void AddDrawnRectangle(const Rect& rect)
  {
    m_vram_dirty_draw_rect = m_vram_dirty_draw_rect.Union(rect);
    if (!texture_page_changed && m_batch.texture_mode != BatchTextureMode::Disabled)
      CheckForTexturePageOverlap(m_vram_dirty_draw_rect);
  }
  // Sets the texture-page-changed flag when `rect` meets the current texture page or CLUT.
  void CheckForTexturePageOverlap(const Rect& rect);
  void RestoreTargetsAfterROV();
  float GetCurrentNormalizedVertexDepth() const;

  // Batching.
  void FillDrawCommand(GPUBackendDrawCommand* cmd, GPURenderCommand rc) const;
  void MapBatchStreams(u32 vertices, u32 indices);
  void EnsureVertexBufferSpace(u32 vertices, u32 indices)
  {
    if (static_cast<u32>(m_current_depth) + vertices <= 0xFFFE && m_batch_vertex_ptr &&
        m_batch_vertex_count + vertices <= m_batch_vertex_space && m_batch_index_count + indices <= m_batch_index_space)
    {
      return;
    }
    MakeVertexBufferSpace(vertices, indices);
  }
  // Flushes, resets the depth counter when it would run out, and maps new streams.
  void MakeVertexBufferSpace(u32 vertices, u32 indices);
  void EnsureVertexBufferSpaceForCurrentCommand();
  void SetBatchDepthBuffer(bool enabled);
  void SetBatchSpriteMode(bool enabled);
  void CheckTexturePageHazards();
  void AddSampledRectangle(const Rect& sampled);
  Rect SampledRect(u32 min_u, u32 min_v, u32 max_u, u32 max_v) const;
  void ComputePolygonUVLimits(BatchVertex* vertices, u32 count);
  // Batch configuration of a command; returns its mask depth value.
  float PrepareBatch(GPURenderCommand rc, bool textured, bool dithering);
  void DispatchRectangle(GPURenderCommand rc);
  void DispatchLine(GPURenderCommand rc);
  void DispatchPolyline(GPURenderCommand rc);
  void DispatchPolygon(GPURenderCommand rc);
  void DrawLine(const float* pos, u32 c0, u32 c1, float depth);
  // A line segment's box within the limits and the drawing area: marks it drawn and charges its time.
  bool PrepareLineSegment(s32 x0, s32 y0, s32 x1, s32 y1);
  bool ClipTriangle(const BatchVertex& a, const BatchVertex& b, const BatchVertex& c, Rect* clipped) const;
  // A flat triangle that is a one-pixel line becomes a rectangle: true when the fourth vertex was added.
  bool ExpandLineTriangle(BatchVertex* v, u16 base);

  // Display output.
  void UpdateDownsampleTexture(u32 width, u32 height);
  void DownsampleFramebufferBoxFilter();
  void DownsampleFramebufferAdaptive();
  // Sets the settings in force and the derived flags from `g_settings`, as the scale and samples say.
  void SetSettingsState(u32 resolution_scale, u32 multisamples);
  void DestroyBatchPipelines(u32 use_depth_buffer);
  void DestroyPipelines();
  // Box: the box filter factor; Adaptive: the number of mip levels; otherwise 0.
  u32 CalculateDownsampleScaleOrLevels() const;
  // Takes the downsample factor or levels from the settings in force; the old target is dropped.
  void ResetDownsampling();
  // The largest divisor of the scale that is not above the downsample scale setting.
  u32 GetBoxDownsampleScale(u32 resolution_scale) const;

  // Framebuffer objects.
  std::unique_ptr<GPUTexture> m_vram_texture;
  std::unique_ptr<GPUTexture> m_vram_depth_texture;
  std::unique_ptr<GPUTexture> m_vram_depth_copy_texture;
  std::unique_ptr<GPUTexture> m_vram_read_texture;
  std::unique_ptr<GPUTexture> m_vram_readback_texture;
  std::unique_ptr<GPUDownloadTexture> m_vram_readback_download_texture;
  std::unique_ptr<GPUTexture> m_vram_replacement_texture;
  std::unique_ptr<GPUTextureBuffer> m_vram_upload_buffer;
  std::unique_ptr<GPU_SW_Backend> m_sw_renderer;

  // Batch stream state.
  BatchVertex* m_batch_vertex_ptr = nullptr;
  u16* m_batch_index_ptr = nullptr;
  u32 m_batch_base_vertex = 0;
  u32 m_batch_base_index = 0;
  u16 m_batch_vertex_count = 0;
  u16 m_batch_index_count = 0;
  u16 m_batch_vertex_space = 0;
  u16 m_batch_index_space = 0;
  s32 m_current_depth = 0;
  float m_last_depth_z = 1.0f;

  // Settings in force.
  u8 m_resolution_scale = 1;
  u8 m_multisamples = 1;
  GPUTextureFilter m_texture_filtering = GPUTextureFilter::Nearest;
  GPUTextureFilter m_sprite_texture_filtering = GPUTextureFilter::Nearest;
  GPULineDetectMode m_line_detect_mode = GPULineDetectMode::Disabled;
  GPUDownsampleMode m_downsample_mode = GPUDownsampleMode::Disabled;
  GPUWireframeMode m_wireframe_mode = GPUWireframeMode::Disabled;

  bool m_supports_dual_source_blend : 1 = false;
  bool m_supports_framebuffer_fetch : 1 = false;
  bool m_true_color : 1 = true;
  bool m_pgxp_depth_buffer : 1 = false;
  bool m_clamp_uvs : 1 = false;
  bool m_compute_uv_range : 1 = false;
  bool m_allow_sprite_mode : 1 = false;
  bool m_allow_shader_blend : 1 = false;

  bool m_prefer_shader_blend : 1 = false;
  bool m_use_rov_for_shader_blend : 1 = false;
  bool m_write_mask_as_depth : 1 = false;
  bool m_depth_was_copied : 1 = false;
  bool m_texture_window_active : 1 = false;
  bool m_rov_active : 1 = false;
  // A failed recompilation or framebuffer recreation left the device objects unusable; g_vram holds VRAM.
  bool m_device_objects_lost : 1 = false;

  u8 m_texpage_dirty = 0;
  BatchConfig m_batch = {BatchTextureMode::Disabled, GPUTransparencyMode::Disabled, false, false, false, false,
                         false, false};
  bool m_batch_ubo_dirty = true;
  BatchUBOData m_batch_ubo_data = {};
  Rect m_vram_dirty_draw_rect = Rect::Empty();
  Rect m_vram_dirty_write_rect = Rect::Empty();
  Rect m_current_uv_rect = Rect::Empty();
  s32 m_current_texture_page_offset[2] = {};

  // Pipelines and their targets.
  std::unique_ptr<GPUPipeline> m_wireframe_pipeline;
  std::array<std::array<std::unique_ptr<GPUPipeline>, 2>, 2> m_vram_fill_pipelines; // [wrapped][interlaced]
  std::array<std::unique_ptr<GPUPipeline>, 2> m_vram_write_pipelines;               // [check mask]
  std::array<std::unique_ptr<GPUPipeline>, 2> m_vram_copy_pipelines;                // [check mask]
  std::unique_ptr<GPUPipeline> m_vram_readback_pipeline;
  std::unique_ptr<GPUPipeline> m_mask_to_depth_pipeline;
  std::unique_ptr<GPUPipeline> m_vram_write_replacement_pipeline;
  std::array<std::unique_ptr<GPUPipeline>, 2> m_display_extract_pipelines; // [24-bit]
  std::unique_ptr<GPUPipeline> m_display_extract_depth_pipeline;
  std::unique_ptr<GPUTexture> m_display_extract_texture;
  std::unique_ptr<GPUTexture> m_display_extract_depth_texture;
  std::unique_ptr<GPUPipeline> m_depth_copy_pipeline;
  std::unique_ptr<GPUTexture> m_downsample_texture;
  std::unique_ptr<GPUPipeline> m_downsample_first_pass_pipeline;
  std::unique_ptr<GPUPipeline> m_downsample_mid_pass_pipeline;
  std::unique_ptr<GPUPipeline> m_downsample_blur_pipeline;
  std::unique_ptr<GPUPipeline> m_downsample_composite_pipeline;
  std::unique_ptr<GPUSampler> m_downsample_lod_sampler;
  std::unique_ptr<GPUSampler> m_downsample_composite_sampler;
  u32 m_downsample_scale_or_levels = 0;

  // [use depth buffer][transparency][render mode][texture mode][dithering][interlacing][check mask]
  std::array<BatchPipelineArray, 2> m_batch_pipelines;
  std::unique_ptr<BatchPipelineBuilder> m_batch_builder;
  // The batch pipelines drawn with (BatchPipelineIndex): what a settings change builds again at once.
  BatchPipelineSet m_batch_pipelines_drawn;
  bool m_batch_build_failure_reported = false;
};

// "DownsampleScale" as the renderer uses it: stored without a lower bound, 0 is read as 1.
u32 GetEffectiveDownsampleScale(const Settings& settings);

// Creates and initialises the hardware renderer on the current graphics device; null when it fails.
std::unique_ptr<GPU> CreateHardwareGPU(Error* error);
