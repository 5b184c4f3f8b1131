// The about window and the input-binding prompt of the fullscreen interface.
#include "core/fullscreen_ui_private.h"

namespace FullscreenUI {

void DrawAboutWindow()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "about window");
}

void DrawInputBindingWindow()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "input-binding prompt");
}

} // namespace FullscreenUI
