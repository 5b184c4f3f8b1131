// The cheat list of the fullscreen interface.
#include "core/fullscreen_ui_private.h"

namespace FullscreenUI {

void DrawCheatList()
{
  static bool logged = false;
  LogScreenUnavailable(&logged, "cheat list");
}

} // namespace FullscreenUI
