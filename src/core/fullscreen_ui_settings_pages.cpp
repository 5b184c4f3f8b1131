// The settings pages this build does not have yet: each draws an empty list and logs once.
#include "core/fullscreen_ui_private.h"
#include "core/fullscreen_ui_settings.h"

#include "util/imgui_fullscreen.h"

namespace FullscreenUI {

namespace {

void DrawUnavailablePage(bool* logged, const char* page)
{
  LogScreenUnavailable(logged, page);
  ImGuiFullscreen::BeginMenuButtons();
  ImGuiFullscreen::EndMenuButtons();
}

} // namespace

#define UNAVAILABLE_PAGE(function, name)                                                                              \
  void function()                                                                                                      \
  {                                                                                                                    \
    static bool logged = false;                                                                                        \
    DrawUnavailablePage(&logged, name);                                                                                \
  }

// Controls and machine pages.
UNAVAILABLE_PAGE(DrawMachineSettingsPage, "machine settings page")
UNAVAILABLE_PAGE(DrawControlsSettingsPage, "controls settings page")
UNAVAILABLE_PAGE(DrawOperatorSettingsPage, "operator settings page")
UNAVAILABLE_PAGE(DrawHotkeysSettingsPage, "hotkeys settings page")

// Graphics pages.

#undef UNAVAILABLE_PAGE

} // namespace FullscreenUI
