// What the tests of the controls and machine pages share: row titles as the pages build them, and a
// row pressed by its identity, also one inside a port's ID scope.
#pragma once

#include "fullscreen_ui_page_rows.h"

#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>

namespace TestSupport {

// A row title as the pages build it: the icon's UTF-8 bytes (a code point of the BMP), a blank, the text.
inline std::string IconTitle(char32_t icon, std::string_view text)
{
  std::string title;
  title += static_cast<char>(0xE0 | (icon >> 12));
  title += static_cast<char>(0x80 | ((icon >> 6) & 0x3F));
  title += static_cast<char>(0x80 | (icon & 0x3F));
  title += ' ';
  title += text;
  return title;
}

class FullscreenControlsPagesFixture : public FullscreenPageRowsFixture
{
protected:
  // Moves the controller focus down the page to the row whose identity is `id` (inside the integer ID
  // scope the page pushed, when given) and presses `control` on it; false when it is not reached.
  bool PressRowWithId(const PageFunction& page, std::string_view id, std::optional<int> scope,
                      StandardPadControl control = StandardPadControl::FaceBottom)
  {
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
    DrawPageFrames(page, 2);
    const ImGuiWindow* window = ImGui::FindWindowByName(PAGE_WINDOW);
    if (!window)
      return false;
    ImGuiID seed = window->ID;
    if (scope.has_value())
      seed = ImHashData(&*scope, sizeof(int), seed);
    const ImGuiID hash = ImHashStr(id.data(), id.size(), seed);
    for (size_t step = 0; step <= m_rows.size(); step++)
    {
      if (GImGui->NavId == hash)
      {
        PressPad(page, control);
        return true;
      }
      PressPad(page, StandardPadControl::DPadDown);
    }
    return false;
  }
};

} // namespace TestSupport
