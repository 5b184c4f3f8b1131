// The fullscreen interface's screens are not part of this program yet: it never initialises.
#include "core/fullscreen_ui.h"

namespace FullscreenUI {

bool IsInitialized()
{
  return false;
}

bool HasActiveWindow()
{
  return false;
}

// Weak: the achievements tests bring an interface that initialises.
__attribute__((weak)) bool Initialize()
{
  return false;
}

void Shutdown()
{
}

void Render()
{
}

bool IsAchievementsWindowOpen()
{
  return false;
}

bool IsLeaderboardsWindowOpen()
{
  return false;
}

void FixStateIfPaused()
{
}

void ReturnToPreviousWindow()
{
}

void OnSystemStarted()
{
}

void OnSystemResumed()
{
}

void OnSystemDestroyed()
{
}

void OpenPauseMenu()
{
}

void OpenCheatMenu()
{
}

void InvalidateCoverCache()
{
}

} // namespace FullscreenUI
