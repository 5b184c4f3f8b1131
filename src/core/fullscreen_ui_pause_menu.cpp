// The pause menu of the fullscreen interface.
#include "core/fullscreen_ui_private.h"

namespace FullscreenUI {

void DrawPauseMenu()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "pause menu");
}

} // namespace FullscreenUI
