// The settings pages this build does not have yet: each draws an empty list and logs once.
#include "core/fullscreen_ui_private.h"
#include "core/fullscreen_ui_settings.h"

#include "util/imgui_fullscreen.h"

namespace FullscreenUI {

namespace {

// The flag belongs to the caller and must outlive the call, because it carries the logged state
// from one draw of the page to the next. BeginMenuButtons and EndMenuButtons stay paired even with
// no buttons between them.
void DrawUnavailablePage(bool* logged, const char* page)
{
  LogScreenUnavailable(logged, page);
  ImGuiFullscreen::BeginMenuButtons();
  ImGuiFullscreen::EndMenuButtons();
}

} // namespace

// Each expansion defines a separate function with its own static flag, so logging one page does
// not silence another. A flag shared by both pages would.
#define UNAVAILABLE_PAGE(function, name)                                                                              \
  void function()                                                                                                      \
  {                                                                                                                    \
    static bool logged = false;                                                                                        \
    DrawUnavailablePage(&logged, name);                                                                                \
  }

// Graphics pages.
UNAVAILABLE_PAGE(DrawGraphicsSettingsPage, "graphics settings page")
UNAVAILABLE_PAGE(DrawPostProcessingSettingsPage, "post-processing settings page")

#undef UNAVAILABLE_PAGE

} // namespace FullscreenUI
