// The fullscreen settings window. Its pages are not in this build yet: the window shows its heading
// (the edited game's title for per-game settings) and a row that leaves it.
#include "core/fullscreen_ui_private.h"
#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_icons.h"

#include <fmt/format.h>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

void DrawSettingsWindow()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "settings pages");

  using namespace ImGuiFullscreen;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImVec2 size(display.x, display.y - LayoutScale(LAYOUT_FOOTER_HEIGHT));
  const std::string heading = s_state.game_settings_entry ?
                                s_state.game_settings_entry->title :
                                std::string(Host::LookupTranslationString("FullscreenUI", "Settings"));
  const std::string back =
    fmt::format("{} {}", ICON_FA_WINDOW_CLOSE, Host::LookupTranslationString("FullscreenUI", "Back"));

  bool leave = false;
  if (BeginFullscreenWindow(ImVec2(0.0f, 0.0f), size, "settings_window", ColorBackground, 0.0f,
                            ImVec2(LAYOUT_MENU_BUTTON_X_PADDING, LAYOUT_MENU_BUTTON_Y_PADDING)))
  {
    ApplyPendingFocusReset();
    BeginMenuButtons();
    MenuHeading(heading.c_str());
    leave = MenuButton(back.c_str(), nullptr, true, LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY);
    EndMenuButtons();
    leave = leave || WantsToCloseMenu();
  }
  EndFullscreenWindow();

  SetStandardSelectionFooterText(g_footer_text, true);
  if (leave)
    ReturnToPreviousWindow();
}

} // namespace FullscreenUI
