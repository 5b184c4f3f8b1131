// The picture the GPU core presents: a direct view of the VRAM target or an extraction pass, handed to
// the core's deinterlacing and chroma smoothing, then box or adaptive downsampling.
#include "core/gpu/gpu_hw.h"
#include "core/post_processing/post_processing.h"
#include "core/settings.h"

#include "util/gpu_device.h"

#include "common/log.h"

#include <algorithm>

// Each step hands its result on through the current display view: SetDisplayTexture publishes a
// texture with a rectangle, and the next step works on that. UpdateDisplay decides the source,
// then runs one of the two downsamplers, which read the view back through GetDisplayView and
// replace it. Both share m_downsample_texture, so only the latest result exists. Pending rendering
// has to be flushed before anything samples VRAM, and passes that change device state finish with
// RestoreDeviceContext. When a downsampler cannot get its textures, the view it was given stays in
// place at full resolution.
LOG_CHANNEL(GPU_HW);

void GPU_HW::UpdateDisplay()
{
  FlushRender();
  // ROV mode ends before the VRAM texture is used as a source below, with the flag cleared ahead
  // of rebinding the targets.
  if (m_rov_active)
  {
    m_rov_active = false;
    SetVRAMRenderTargets();
  }
  if (!m_vram_texture)
  {
    ClearDisplayTexture();
    return;
  }

  // The debug view shows all of VRAM and returns early, so the CRTC crop, deinterlacing and
  // downsampling do not apply. With multisampling, the read texture is refreshed and shown in
  // place of the multisampled target.
  if (g_settings.debugging_show_vram)
  {
    GPUTexture* tex = m_vram_texture.get();
    if (IsUsingMultisampling())
    {
      UpdateVRAMReadTexture(true, true);
      tex = m_vram_read_texture.get();
    }
    SetDisplayTexture(tex, nullptr, 0, 0, tex->GetWidth(), tex->GetHeight());
    return;
  }

  const u32 stat = GetGPUSTAT();
  const CRTCState& cs = GetCRTCState();
  const bool is_480 = (stat >> 19) & 1;
  const bool is_24bit = (stat >> 21) & 1;
  const bool interlaced = ((stat >> 22) & 1) && !g_settings.gpu_disable_interlacing;
  // 24-bit output stays at native size whatever the resolution scale: a 320-wide display gives 320
  // texels in 24-bit mode, but 1280 in 16-bit mode at scale 4.
  const u32 scale = is_24bit ? 1u : m_resolution_scale;
  // Number of host rows that make up one field line. Blend at scale 4 treats four rows as a unit;
  // the other modes and 24-bit alternate single rows.
  const u32 line_band =
    is_24bit ? 1u :
               ((g_settings.display_deinterlacing_mode == DisplayDeinterlacingMode::Blend) ? m_resolution_scale : 1u);
  const u32 field = cs.interlaced_display_field;
  const u32 scaled_width = cs.display_vram_width * scale;
  const u32 scaled_height = cs.display_vram_height * scale;
  // Interlaced output holds one field, so half the rows: 480 lines at scale 2 give a scaled_height
  // of 960 and a displayed_height of 480.
  const u32 displayed_height = interlaced ? (scaled_height >> 1) : scaled_height;
  // Field 1 starts one band lower than field 0. With Blend at scale 2 and a display top of 16,
  // first_line is 32 for field 0 and 34 for field 1.
  const u32 field_offset = (interlaced && is_480) ? (line_band * field) : 0u;
  const u32 first_line = field_offset + cs.display_vram_top * scale;
  const bool line_skip = (is_480 && interlaced);
  const u32 deinterlace_band =
    (g_settings.display_deinterlacing_mode == DisplayDeinterlacingMode::Blend) ? m_resolution_scale : 1u;

  const bool chain_active = PostProcessing::InternalChain.IsActive();
  GPUTexture* depth = nullptr;
  // Depth is fetched only when the internal chain asks for it. Once depth has been copied, the
  // copy is the one to use, not the live buffer.
  if (!is_24bit && m_pgxp_depth_buffer && PostProcessing::InternalChain.NeedsDepthBuffer())
    depth = m_depth_was_copied ? m_vram_depth_copy_texture.get() : m_vram_depth_texture.get();

  // Bit 23 of GPUSTAT means the display is switched off. An empty display area is treated alike,
  // which also keeps zero sizes away from the texture calls below.
  if (cs.display_vram_width == 0 || cs.display_vram_height == 0 || ((stat >> 23) & 1))
  {
    ClearDisplayTexture();
    return;
  }

  // The bounds test uses scaled_height, not displayed_height, because a line-skipped field still
  // spans the full height. With a vram_height of 512, scale 2, 480 lines, top 32 and Blend, field
  // 0 ends at 1024 and fits, while field 1 ends at 1026 and takes the extraction path.
  const bool direct = !is_24bit && !IsUsingMultisampling() &&
                      (cs.display_vram_left * scale + scaled_width) <= m_vram_texture->GetWidth() &&
                      (first_line + scaled_height) <= g_gpu_layout.vram_height * scale && !chain_active;
  if (direct)
  {
    SetDisplayTexture(m_vram_texture.get(), depth, static_cast<s32>(cs.display_vram_left * scale),
                      static_cast<s32>(first_line), static_cast<s32>(scaled_width), static_cast<s32>(displayed_height));
    // The view still contains both fields' lines here, so Deinterlace is told to skip rows itself.
    if (interlaced)
      Deinterlace(field, line_skip ? 1 : 0, deinterlace_band);
  }
  else
  {
    if (!g_gpu_device->ResizeTexture(&m_display_extract_texture, scaled_width, displayed_height,
                                     GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8, false))
    {
      ClearDisplayTexture();
      return;
    }
    m_vram_texture->MakeReadyForSampling();
    g_gpu_device->InvalidateRenderTarget(m_display_extract_texture.get());
    if (depth)
    {
      if (!m_display_extract_depth_texture || m_display_extract_depth_texture->GetWidth() != scaled_width ||
          m_display_extract_depth_texture->GetHeight() != scaled_height)
      {
        // Losing the depth target is not fatal: clearing depth selects the colour-only pipeline
        // and publishes no depth.
        if (!g_gpu_device->ResizeTexture(&m_display_extract_depth_texture, scaled_width, scaled_height,
                                         GPUTexture::Type::RenderTarget, GPUTexture::Format::R32F, false))
          depth = nullptr;
      }
    }
    if (depth)
    {
      GPUTexture* targets[2] = {m_display_extract_texture.get(), m_display_extract_depth_texture.get()};
      g_gpu_device->SetRenderTargets(targets, 2, nullptr);
      g_gpu_device->SetPipeline(m_display_extract_depth_pipeline.get());
      g_gpu_device->SetTextureSampler(0, m_vram_texture.get(), g_gpu_device->GetNearestSampler());
      g_gpu_device->SetTextureSampler(1, depth, g_gpu_device->GetNearestSampler());
    }
    else
    {
      GPUTexture* target = m_display_extract_texture.get();
      g_gpu_device->SetRenderTargets(&target, 1, nullptr);
      g_gpu_device->SetPipeline(m_display_extract_pipelines[is_24bit ? 1 : 0].get());
      g_gpu_device->SetTextureSampler(0, m_vram_texture.get(), g_gpu_device->GetNearestSampler());
    }

    const u32 start_x = cs.regs.StartX();
    // The origin is the CRTC start column, with the distance to the visible left edge passed
    // separately. For start 0, left 8 and scale 2, the shader gets origin 0 and a skip of 16.
    const GPUHWPushConstants::DisplayExtract uniforms = {
      {start_x * scale, first_line},
      {VRAM_WIDTH * m_resolution_scale, g_gpu_layout.vram_height * m_resolution_scale},
      (cs.display_vram_left - start_x) * scale,
      line_skip ? 1u : 0u,
      line_band};
    g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
    g_gpu_device->SetViewportAndScissor(0, 0, static_cast<s32>(scaled_width), static_cast<s32>(displayed_height));
    g_gpu_device->Draw(3, 0);
    m_display_extract_texture->MakeReadyForSampling();
    if (depth)
    {
      m_display_extract_depth_texture->MakeReadyForSampling();
      // VRAM depth must not stay bound as an input, since later rendering uses it as a depth
      // buffer again.
      g_gpu_device->SetTextureSampler(1, nullptr, nullptr);
    }
    SetDisplayTexture(m_display_extract_texture.get(), depth ? m_display_extract_depth_texture.get() : nullptr, 0, 0,
                      static_cast<s32>(scaled_width), static_cast<s32>(displayed_height));

    // With smoothing enabled, a failed ApplyChromaSmoothing also cancels deinterlacing.
    const bool smoothed = !g_settings.gpu_24bit_chroma_smoothing || ApplyChromaSmoothing();
    // Row skipping is 0 because the extraction draw has already dropped the other field's lines.
    if (interlaced && smoothed)
      Deinterlace(field, 0, line_band);
    RestoreDeviceContext();
  }

  // 24-bit pictures are already at native scale, so there is nothing to reduce.
  if (m_downsample_mode != GPUDownsampleMode::Disabled && !is_24bit && GetDisplayView().texture)
  {
    if (m_downsample_mode == GPUDownsampleMode::Box)
      DownsampleFramebufferBoxFilter();
    else
      DownsampleFramebufferAdaptive();
  }
}

// The downsampling target, kept while its size holds; null when a new one cannot be made.
void GPU_HW::UpdateDownsampleTexture(u32 width, u32 height)
{
  // A matching size is the usual case from frame to frame, and reusing the texture avoids a new
  // allocation.
  if (m_downsample_texture && m_downsample_texture->GetWidth() == width &&
      m_downsample_texture->GetHeight() == height)
  {
    return;
  }
  // The old texture can go back to the pool because UpdateDisplay has already pointed the display
  // at this frame's source.
  if (m_downsample_texture)
    g_gpu_device->RecycleTexture(std::move(m_downsample_texture));
  m_downsample_texture =
    g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
}

// Shrinks the view by a whole factor in a single draw, so a 1280x960 view with factor 4 becomes
// 320x240. Division truncates, so leftover columns or rows do not add an output pixel.
void GPU_HW::DownsampleFramebufferBoxFilter()
{
  const GPUDisplayView view = GetDisplayView();
  // The lower bound of 1 prevents a division by zero.
  const u32 factor = std::max<u32>(m_downsample_scale_or_levels, 1);
  const u32 width = static_cast<u32>(view.width) / factor;
  const u32 height = static_cast<u32>(view.height) / factor;
  UpdateDownsampleTexture(width, height);
  if (!m_downsample_texture)
  {
    ERROR_LOG("Failed to create {}x{} RT for box downsampling", view.width, view.height);
    return;
  }

  view.texture->MakeReadyForSampling();
  g_gpu_device->InvalidateRenderTarget(m_downsample_texture.get());
  GPUTexture* target = m_downsample_texture.get();
  g_gpu_device->SetRenderTargets(&target, 1, nullptr);
  g_gpu_device->SetPipeline(m_downsample_first_pass_pipeline.get());
  g_gpu_device->SetTextureSampler(0, view.texture, g_gpu_device->GetNearestSampler());
  g_gpu_device->SetViewportAndScissor(0, 0, static_cast<s32>(width), static_cast<s32>(height));
  // The shader needs the view's origin because on the direct path the picture is a rectangle
  // somewhere inside VRAM.
  const u32 uniforms[4] = {static_cast<u32>(view.x), static_cast<u32>(view.y), 0, 0};
  g_gpu_device->PushUniformBuffer(uniforms, sizeof(uniforms));
  g_gpu_device->Draw(3, 0);
  m_downsample_texture->MakeReadyForSampling();
  // Depth is dropped from the view, as it would no longer match the reduced colour image.
  SetDisplayTexture(m_downsample_texture.get(), nullptr, 0, 0, static_cast<s32>(width), static_cast<s32>(height));
  RestoreDeviceContext();
}

// Builds a mip chain of the picture, draws a small weight map, then composites chain and weights
// at the original size. The output therefore keeps the view's width and height, unlike the box
// filter. m_downsample_texture serves as scratch for every level before it receives the final
// image.
void GPU_HW::DownsampleFramebufferAdaptive()
{
  const GPUDisplayView view = GetDisplayView();
  // At least one level is needed, or levels - 1 would wrap around in the shifts below.
  const u32 levels = std::max<u32>(m_downsample_scale_or_levels, 1);
  const u32 width = static_cast<u32>(view.width), height = static_cast<u32>(view.height);
  UpdateDownsampleTexture(width, height);
  std::unique_ptr<GPUTexture> mips =
    g_gpu_device->FetchTexture(width, height, 1, levels, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  // The weight map has the size of the smallest mip: 1280x960 with 3 levels gives 320x240. The
  // clamp keeps a heavily shifted side from reaching zero.
  std::unique_ptr<GPUTexture> weights =
    g_gpu_device->FetchTexture(std::max(1u, width >> (levels - 1)), std::max(1u, height >> (levels - 1)), 1, 1, 1,
                               GPUTexture::Type::RenderTarget, GPUTexture::Format::R8);
  // Any failure returns whichever temporaries were obtained to the pool.
  if (!m_downsample_texture || !mips || !weights)
  {
    ERROR_LOG("Failed to create {}x{} RTs for adaptive downsampling", width, height);
    if (mips)
      g_gpu_device->RecycleTexture(std::move(mips));
    if (weights)
      g_gpu_device->RecycleTexture(std::move(weights));
    return;
  }

  view.texture->MakeReadyForSampling();
  // Level 0 is a copy of just the view's rectangle, so later passes can use coordinates starting
  // at 0 wherever the picture sat in its source.
  g_gpu_device->CopyTextureRegion(mips.get(), 0, 0, 0, 0, view.texture, static_cast<u32>(view.x),
                                  static_cast<u32>(view.y), 0, 0, width, height);
  g_gpu_device->SetTextureSampler(0, mips.get(), m_downsample_lod_sampler.get());

  GPUHWPushConstants::Downsample uniforms = {};
  GPUTexture* target = m_downsample_texture.get();
  // Each pass takes level - 1 as its source LOD and produces half the size: with 1280x960 and 3
  // levels, level 1 is 640x480 and level 2 is 320x240.
  for (u32 level = 1; level < levels; level++)
  {
    const u32 level_width = width >> level, level_height = height >> level;
    const float rx = 1.0f / static_cast<float>(std::max(1u, mips->GetWidth() >> level));
    const float ry = 1.0f / static_cast<float>(std::max(1u, mips->GetHeight() >> level));
    uniforms = {{0.0f, 0.0f}, {level_width * rx, level_height * ry}, {rx, ry}, static_cast<float>(level - 1)};
    g_gpu_device->InvalidateRenderTarget(target);
    g_gpu_device->SetRenderTargets(&target, 1, nullptr);
    g_gpu_device->SetViewportAndScissor(0, 0, static_cast<s32>(level_width), static_cast<s32>(level_height));
    g_gpu_device->SetPipeline((level == 1) ? m_downsample_first_pass_pipeline.get() :
                                             m_downsample_mid_pass_pipeline.get());
    g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
    g_gpu_device->Draw(3, 0);
    // The result has to be copied into the chain before the next pass, which discards and
    // overwrites the same target and reads this level.
    g_gpu_device->CopyTextureRegion(mips.get(), 0, 0, 0, level, target, 0, 0, 0, 0, level_width, level_height);
  }

  const u32 last_width = std::max(1u, mips->GetWidth() >> (levels - 1));
  const u32 last_height = std::max(1u, mips->GetHeight() >> (levels - 1));
  const float sx = 1.0f / static_cast<float>(target->GetWidth());
  const float sy = 1.0f / static_cast<float>(target->GetHeight());
  uniforms = {{0.0f, 0.0f}, {last_width * sx, last_height * sy}, {sx, sy}, 0.0f};
  GPUTexture* weight_target = weights.get();
  g_gpu_device->InvalidateRenderTarget(weight_target);
  g_gpu_device->SetRenderTargets(&weight_target, 1, nullptr);
  g_gpu_device->SetViewportAndScissor(0, 0, static_cast<s32>(weights->GetWidth()),
                                      static_cast<s32>(weights->GetHeight()));
  g_gpu_device->SetPipeline(m_downsample_blur_pipeline.get());
  g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
  g_gpu_device->Draw(3, 0);
  weights->MakeReadyForSampling();

  // The composite covers whole textures, so the partial range left from the previous pass is
  // widened to 0 to 1.
  uniforms.uv_min[0] = uniforms.uv_min[1] = 0.0f;
  uniforms.uv_max[0] = uniforms.uv_max[1] = 1.0f;
  // The scratch contents can be discarded now, since every level has been saved in mips.
  g_gpu_device->InvalidateRenderTarget(target);
  g_gpu_device->SetRenderTargets(&target, 1, nullptr);
  g_gpu_device->SetViewportAndScissor(0, 0, static_cast<s32>(width), static_cast<s32>(height));
  g_gpu_device->SetPipeline(m_downsample_composite_pipeline.get());
  g_gpu_device->SetTextureSampler(0, mips.get(), m_downsample_composite_sampler.get());
  g_gpu_device->SetTextureSampler(1, weights.get(), m_downsample_lod_sampler.get());
  g_gpu_device->PushUniformBuffer(&uniforms, sizeof(uniforms));
  g_gpu_device->Draw(3, 0);
  m_downsample_texture->MakeReadyForSampling();
  // Slot 1 is cleared before the weight texture goes back to the pool, so no recycled texture
  // stays bound there.
  g_gpu_device->SetTextureSampler(1, nullptr, nullptr);
  RestoreDeviceContext();

  SetDisplayTexture(m_downsample_texture.get(), nullptr, 0, 0, static_cast<s32>(width), static_cast<s32>(height));
  g_gpu_device->RecycleTexture(std::move(mips));
  g_gpu_device->RecycleTexture(std::move(weights));
}
