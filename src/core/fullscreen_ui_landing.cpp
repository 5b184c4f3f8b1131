// The landing page and the exit menu of the fullscreen interface.
#include "core/fullscreen_ui_private.h"

namespace FullscreenUI {

void DrawLandingWindow()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "landing page");
}

void DrawExitWindow()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "exit menu");
}

} // namespace FullscreenUI
