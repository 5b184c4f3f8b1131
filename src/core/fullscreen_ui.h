// The fullscreen interface (big-picture screens): what the desktop host asks of it.
#pragma once

namespace FullscreenUI {

// Set by a successful Initialize, cleared by Shutdown.
bool IsInitialized();
// Initialised, and one of its windows (landing page, lists, settings, prompts) is open.
bool HasActiveWindow();
// Initialises the interface on first use; false on failure.
bool Initialize();
void Shutdown();
// Draws the open window into the ImGui frame; once per presented frame.
void Render();
// Whether the open window is the achievements list, or the leaderboards list.
bool IsAchievementsWindowOpen();
bool IsLeaderboardsWindowOpen();
// Leaves a window that is no longer valid, closing or resuming as the machine's state requires.
void FixStateIfPaused();
// Drops the cached cover textures when the interface is initialised; the next draw reloads them.
void InvalidateCoverCache();

} // namespace FullscreenUI
