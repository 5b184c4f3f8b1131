// The display settings the presentation tests start from: Auto aspect, centred, upright, Nearest,
// adaptive deinterlacing, no chroma smoothing, no VRAM view, no Cyber Lead panel.
#pragma once

#include "core/settings.h"

namespace GPUDisplayTests {

inline void ResetDisplaySettings()
{
  g_settings.display_aspect_ratio = DisplayAspectRatio::AutoGameNative;
  g_settings.display_aspect_ratio_custom_numerator = 4;
  g_settings.display_aspect_ratio_custom_denominator = 3;
  g_settings.display_alignment = DisplayAlignment::Center;
  g_settings.display_rotation = DisplayRotation::Normal;
  g_settings.display_scaling = DisplayScalingMode::Nearest;
  g_settings.display_stretch_vertically = false;
  g_settings.display_force_4_3_for_24bit = false;
  g_settings.display_crop_mode = DisplayCropMode::None;
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Adaptive;
  g_settings.gpu_24bit_chroma_smoothing = false;
  g_settings.debugging_show_vram = false;
  g_settings.arcade_namco_system12_cyber_lead_led_mode = 0;
  g_settings.arcade_namco_system12_cyber_lead_led_size = 1;
}

} // namespace GPUDisplayTests
