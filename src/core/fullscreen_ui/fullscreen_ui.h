// The fullscreen interface (big-picture screens): what the system core and the desktop host ask of
// it. Emulation thread unless noted.
#pragma once

namespace FullscreenUI {

// Set by a successful Initialize, cleared by Shutdown; any thread.
bool IsInitialized();
// Initialised, and one of its windows (landing page, lists, settings, prompts, dialogs) is open.
bool HasActiveWindow();
// Initialises the interface on first use; false on failure, and at once after a failure until Shutdown.
bool Initialize();
// Releases what the interface holds on the graphics device. `keep_state` (the device is being
// replaced) keeps the window, page and edited settings for the next device, whose creation calls
// ReopenOnNewDevice.
void Shutdown(bool keep_state = false);
// On a new graphics device: initialises the interface again as the last Shutdown kept it, if it did.
void ReopenOnNewDevice();
// Draws the open window into the ImGui frame; once per presented frame.
void Render();

// The system core's hooks: a machine entered Running after its boot, left Paused, was destroyed.
void OnSystemStarted();
void OnSystemResumed();
void OnSystemDestroyed();

// The pause menu and cheat list, opened over a valid machine that shows no window, pausing it.
void OpenPauseMenu();
void OpenCheatMenu();

// The achievements or leaderboards window over a running or paused machine; a message says why not
// (achievements off, or the game has none). True when it opened.
bool OpenAchievementsWindow();
bool OpenLeaderboardsWindow();

// Whether the open window is the achievements list, or the leaderboards list.
bool IsAchievementsWindowOpen();
bool IsLeaderboardsWindowOpen();
// Leaves the open window: back to where the settings window was entered from, to the pause menu a
// window was opened from, else closes the pause menu (no window over a machine, the landing page
// without one).
void ReturnToPreviousWindow();
// Over a paused machine, makes the picture follow a change of window at once: ImGui takes its queued
// input, the run loop wakes, and the paused picture is presented again.
void FixStateIfPaused();
// Drops the cached cover textures when the interface is initialised; the next draw reloads them.
void InvalidateCoverCache();

} // namespace FullscreenUI
