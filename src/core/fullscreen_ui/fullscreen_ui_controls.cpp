// The Controls page reads the arcade database's control layouts, which live above the core: the
// arcade library draws it through the hook table.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "util/imgui_fullscreen.h"

namespace FullscreenUI {

void DrawControlsSettingsPage()
{
  if (const ArcadeHooks& hooks = GetArcadeHooks(); hooks.draw_controls_settings_page)
  {
    hooks.draw_controls_settings_page();
    return;
  }
  static bool logged = false;
  LogScreenUnavailable(&logged, "controls settings page (no arcade library)");
  ImGuiFullscreen::BeginMenuButtons();
  ImGuiFullscreen::EndMenuButtons();
}

} // namespace FullscreenUI
