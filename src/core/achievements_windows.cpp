// The achievements and leaderboards windows of the fullscreen interface.
#include "core/achievements.h"
#include "core/achievements_private.h"
#include "core/fullscreen_ui_private.h"

namespace Achievements {

// Each function here owns its own static flag, which keeps its value between calls, so the windows
// never share one flag even when they pass the same window name.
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

bool PrepareAchievementsWindow()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "achievements window");
  // No path through this function returns true.
  return false;
}

bool PrepareLeaderboardsWindow()
{
  static bool logged = false;
  FullscreenUI::LogScreenUnavailable(&logged, "leaderboards window");
  return false;
}

void ClearUIState()
{
}

} // namespace Achievements
