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

void DrawPauseMenuOverlays()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "active challenges panel");
}

bool PrepareAchievementsWindow()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "achievements window");
  return false;
}

bool PrepareLeaderboardsWindow()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "leaderboards window");
  return false;
}

} // namespace Achievements
