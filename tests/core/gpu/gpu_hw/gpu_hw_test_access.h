// Reads and sets the hardware renderer's private state for the renderer's tests.
#pragma once

#include "core/gpu/gpu_hw.h"

#include <vector>

// A thin view of one renderer that copies no state, so every getter shows the value at the moment
// of the call. It relies on GPU_HW granting it access to private members, and renaming one of
// those members means changing this class too.
class GPU_HWTestAccess
{
public:
  // Keeps a reference only: the renderer must outlive this object, and a test that recreates the
  // GPU needs a new one.
  explicit GPU_HWTestAccess(GPU_HW& gpu) : m_gpu(gpu) {}

  // These getters read the renderer's own members rather than g_settings, so a test sees the
  // values the renderer is working with.
  bool AllowShaderBlend() const { return m_gpu.m_allow_shader_blend; }
  bool PreferShaderBlend() const { return m_gpu.m_prefer_shader_blend; }
  bool UseROV() const { return m_gpu.m_use_rov_for_shader_blend; }
  bool WriteMaskAsDepth() const { return m_gpu.m_write_mask_as_depth; }
  bool PGXPDepthBuffer() const { return m_gpu.m_pgxp_depth_buffer; }
  bool AllowSpriteMode() const { return m_gpu.m_allow_sprite_mode; }
  u32 ResolutionScale() const { return m_gpu.m_resolution_scale; }
  u32 Multisamples() const { return m_gpu.m_multisamples; }
  GPUTextureFilter TextureFilter() const { return m_gpu.m_texture_filtering; }
  GPUDownsampleMode DownsampleMode() const { return m_gpu.m_downsample_mode; }
  GPUWireframeMode WireframeMode() const { return m_gpu.m_wireframe_mode; }
  u32 DownsampleScaleOrLevels() const { return m_gpu.m_downsample_scale_or_levels; }

  // The batch pipeline of the key as a draw would take it (built now when a settings change left it for
  // its first draw), without counting as drawn.
  GPUPipeline* Batch(u32 pass, GPUTransparencyMode tm, BatchRenderMode rm, u32 texture_mode, u32 dither = 0,
                     u32 interlace = 0, u32 check = 0) const
  {
    // This can add a pipeline to the renderer even though the method is const, because constness
    // does not reach through the reference. Call HasBatch or CountPipelines first when a test is
    // about what exists before a draw.
    return m_gpu.FindOrBuildBatchPipeline(pass, static_cast<u32>(tm), static_cast<u32>(rm), texture_mode, dither,
                                          interlace, check, nullptr);
  }
  // Whether the key's pipeline exists now.
  bool HasBatch(u32 pass, GPUTransparencyMode tm, BatchRenderMode rm, u32 texture_mode, u32 dither = 0,
                u32 interlace = 0, u32 check = 0) const
  {
    // Looks at the slot without building anything. The indices are not checked, and their order
    // must match the array: pass, transparency, render mode, texture mode, dither, interlace,
    // check.
    return m_gpu.m_batch_pipelines[pass][static_cast<u32>(tm)][static_cast<u32>(rm)][texture_mode][dither][interlace]
                                  [check] != nullptr;
  }
  // This and the getters below lend a raw pointer that the renderer still owns. It is null while
  // the slot is empty and must not be used after Recompile.
  GPUPipeline* Wireframe() const { return m_gpu.m_wireframe_pipeline.get(); }
  // Both indices are 0 or 1 and go straight into the array unchecked, as in the other indexed
  // getters.
  GPUPipeline* Fill(u32 wrapped, u32 interlaced) const { return m_gpu.m_vram_fill_pipelines[wrapped][interlaced].get(); }
  GPUPipeline* Write(u32 check) const { return m_gpu.m_vram_write_pipelines[check].get(); }
  GPUPipeline* Copy(u32 check) const { return m_gpu.m_vram_copy_pipelines[check].get(); }
  GPUPipeline* Readback() const { return m_gpu.m_vram_readback_pipeline.get(); }
  GPUPipeline* MaskToDepth() const { return m_gpu.m_mask_to_depth_pipeline.get(); }
  GPUPipeline* Replacement() const { return m_gpu.m_vram_write_replacement_pipeline.get(); }
  GPUPipeline* Extract(u32 color_24bit) const { return m_gpu.m_display_extract_pipelines[color_24bit].get(); }
  GPUPipeline* ExtractDepth() const { return m_gpu.m_display_extract_depth_pipeline.get(); }
  GPUPipeline* DepthCopy() const { return m_gpu.m_depth_copy_pipeline.get(); }
  GPUPipeline* DownsampleFirst() const { return m_gpu.m_downsample_first_pass_pipeline.get(); }
  GPUPipeline* DownsampleMid() const { return m_gpu.m_downsample_mid_pass_pipeline.get(); }
  GPUPipeline* DownsampleBlur() const { return m_gpu.m_downsample_blur_pipeline.get(); }
  GPUPipeline* DownsampleComposite() const { return m_gpu.m_downsample_composite_pipeline.get(); }
  GPUSampler* LODSampler() const { return m_gpu.m_downsample_lod_sampler.get(); }
  GPUSampler* CompositeSampler() const { return m_gpu.m_downsample_composite_sampler.get(); }

  GPUTexture* VRAMTexture() const { return m_gpu.m_vram_texture.get(); }
  // The depth counter that orders masked primitives within the depth range.
  s32 CurrentDepth() const { return m_gpu.m_current_depth; }
  // Overwrites the counter directly, so a test can start near a chosen depth without drawing its
  // way there.
  void SetCurrentDepth(s32 depth) { m_gpu.m_current_depth = depth; }

  // Releases every pipeline and builds them again, as a settings change does.
  bool Recompile(Error* error)
  {
    // Everything is released before anything is built, so when CompilePipelines returns false the
    // old pipelines are already gone and cannot serve as a fallback.
    m_gpu.DestroyBatchPipelines(1);
    m_gpu.DestroyBatchPipelines(0);
    m_gpu.DestroyPipelines();
    return m_gpu.CompilePipelines(error);
  }

  // The batch pipelines the renderer holds now.
  std::vector<const GPUPipeline*> BatchPipelines() const
  {
    // Visits all seven levels of the key and keeps the filled slots, so the result is in key
    // order. The pointers are borrowed and go stale when the pipelines are released.
    std::vector<const GPUPipeline*> pipelines;
    for (const auto& pass : m_gpu.m_batch_pipelines)
      for (const auto& tm : pass)
        for (const auto& rm : tm)
          for (const auto& tx : rm)
            for (const auto& d : tx)
              for (const auto& i : d)
                for (const auto& p : i)
                  if (p)
                    pipelines.push_back(p.get());
    return pipelines;
  }

  // Every pipeline the renderer holds.
  u32 CountPipelines() const
  {
    // Adds the filled batch slots to the non-null entries among twenty fixed pipelines. That list
    // is kept by hand: a new pipeline member is not counted until it is added here. Samplers are
    // not included.
    u32 count = static_cast<u32>(BatchPipelines().size());
    for (const GPUPipeline* p :
         {m_gpu.m_wireframe_pipeline.get(), m_gpu.m_vram_fill_pipelines[0][0].get(), m_gpu.m_vram_fill_pipelines[0][1].get(),
          m_gpu.m_vram_fill_pipelines[1][0].get(), m_gpu.m_vram_fill_pipelines[1][1].get(),
          m_gpu.m_vram_write_pipelines[0].get(), m_gpu.m_vram_write_pipelines[1].get(),
          m_gpu.m_vram_copy_pipelines[0].get(), m_gpu.m_vram_copy_pipelines[1].get(),
          m_gpu.m_vram_readback_pipeline.get(), m_gpu.m_mask_to_depth_pipeline.get(),
          m_gpu.m_vram_write_replacement_pipeline.get(), m_gpu.m_display_extract_pipelines[0].get(),
          m_gpu.m_display_extract_pipelines[1].get(), m_gpu.m_display_extract_depth_pipeline.get(),
          m_gpu.m_depth_copy_pipeline.get(), m_gpu.m_downsample_first_pass_pipeline.get(),
          m_gpu.m_downsample_mid_pass_pipeline.get(), m_gpu.m_downsample_blur_pipeline.get(),
          m_gpu.m_downsample_composite_pipeline.get()})
      count += (p != nullptr);
    return count;
  }

private:
  GPU_HW& m_gpu;
};
