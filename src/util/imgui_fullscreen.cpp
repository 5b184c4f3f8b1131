// The fullscreen toolkit's layout units.
#include "util/imgui_fullscreen.h"

#include <imgui.h>

#include <algorithm>

namespace ImGuiFullscreen {

float g_layout_scale = 1.0f;
float g_layout_padding_left = 0.0f;
ImFont* g_medium_font = nullptr;
ImFont* g_large_font = nullptr;

bool UpdateLayoutScale()
{
  static constexpr float LAYOUT_WIDTH = 1280.0f;
  static constexpr float LAYOUT_HEIGHT = 720.0f;
  static constexpr float LAYOUT_RATIO = LAYOUT_WIDTH / LAYOUT_HEIGHT;

  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float ratio = (size.y > 0.0f) ? (size.x / size.y) : LAYOUT_RATIO;
  const float old_scale = g_layout_scale;
  if (ratio > LAYOUT_RATIO)
  {
    // Wider than 16:9: fit the height, centre the width.
    g_layout_scale = std::max(size.y / LAYOUT_HEIGHT, 0.1f);
    g_layout_padding_left = std::max((size.x - LAYOUT_WIDTH * g_layout_scale) * 0.5f, 0.0f);
  }
  else
  {
    g_layout_scale = std::max(size.x / LAYOUT_WIDTH, 0.1f);
    g_layout_padding_left = 0.0f;
  }
  return g_layout_scale != old_scale;
}

} // namespace ImGuiFullscreen
