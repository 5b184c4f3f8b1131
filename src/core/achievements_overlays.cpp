// The achievement overlays drawn by the fullscreen interface.
#include "core/achievements.h"
#include "core/fullscreen_ui_private.h"

namespace Achievements {

void DrawGameOverlays()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "achievement indicators");
}

void DrawPauseMenuOverlays()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "active challenges panel");
}

} // namespace Achievements
