// The achievement overlays and windows drawn by the fullscreen interface.
#include "core/achievements.h"
#include "core/fullscreen_ui_private.h"

namespace Achievements {

void DrawGameOverlays()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "achievement indicators");
}

void DrawAchievementsWindow()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "achievements window");
}

void DrawLeaderboardsWindow()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "leaderboards window");
}

} // namespace Achievements
