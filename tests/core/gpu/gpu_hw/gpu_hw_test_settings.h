// The hardware settings the renderer's tests start from: 1x, no multisampling, no PGXP, nearest
// filtering, no blending options, no wireframe or downsampling, no software renderer for read-backs.
#pragma once

#include "core/settings.h"

namespace GPUHWTests {

inline void ResetHardwareSettings()
{
  g_settings.gpu_resolution_scale = 1;
  g_settings.gpu_multisamples = 1;
  g_settings.gpu_per_sample_shading = false;
  g_settings.gpu_true_color = false;
  g_settings.gpu_debanding = false;
  g_settings.gpu_scaled_dithering = false;
  g_settings.gpu_force_round_texcoords = false;
  g_settings.gpu_accurate_blending = false;
  g_settings.gpu_widescreen_hack = false;
  g_settings.gpu_pgxp_enable = false;
  g_settings.gpu_pgxp_depth_buffer = false;
  g_settings.gpu_pgxp_culling = true;
  g_settings.gpu_pgxp_texture_correction = true;
  g_settings.gpu_pgxp_color_correction = false;
  g_settings.gpu_pgxp_vertex_cache = true;
  g_settings.gpu_texture_filter = GPUTextureFilter::Nearest;
  g_settings.gpu_sprite_texture_filter = GPUTextureFilter::Nearest;
  g_settings.gpu_line_detect_mode = GPULineDetectMode::Disabled;
  g_settings.gpu_downsample_mode = GPUDownsampleMode::Disabled;
  g_settings.gpu_downsample_scale = 1;
  g_settings.gpu_wireframe_mode = GPUWireframeMode::Disabled;
  g_settings.gpu_use_software_renderer_for_readbacks = false;
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Disabled;
}

} // namespace GPUHWTests
