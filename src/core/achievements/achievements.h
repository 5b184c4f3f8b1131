// Achievements client, as far as the system core and the front ends drive it. Everything runs on the
// emulation thread.
#pragma once

#include "common/types.h"

#include <functional>
#include <mutex>
#include <string>

class CDImage;
class Error;
class StateWrapper;
struct Settings;

namespace Achievements {

// Why the front end is asked to show the login dialog.
enum class LoginRequestReason
{
  UserInitiated,
  TokenInvalid,
};

// The client's lock, for readers on other threads.
std::unique_lock<std::recursive_mutex> GetLock();

// A client exists (achievements are on).
bool IsActive();
bool IsHardcoreModeActive();
bool HasActiveGame();
// The running game's set has achievements, or leaderboards; read under the lock.
bool HasAchievements();
bool HasLeaderboards();
u32 GetGameID();
std::string GetGameTitle();
bool HasRichPresence();
// The client's rich-presence text, taken under its lock; empty when there is none.
std::string GetRichPresenceString();
// A user is logged in, or the token login is under way.
bool IsLoggedInOrLoggingIn();

// Creates the client and starts the token login; false when it cannot be created.
bool Initialize();
// Destroys the client; always true.
bool Shutdown();
// Follows a settings change: starts, stops or reconfigures the client.
void UpdateSettings(const Settings& old_settings);
// Pumps the service requests and the client's scheduled work.
void IdleUpdate();
// Per-frame processing of the client.
void FrameUpdate();
// Resets the client's runtime with the machine.
void ResetClient();

// Drawn by the fullscreen interface: the in-game indicators while it shows no window, and its
// achievements and leaderboards windows.
void DrawGameOverlays();
void DrawAchievementsWindow();
void DrawLeaderboardsWindow();
// The active challenges panel over the pause menu.
void DrawPauseMenuOverlays();
// Fill the achievements or leaderboards window's lists for the running game; false when there is
// nothing to show.
bool PrepareAchievementsWindow();
bool PrepareLeaderboardsWindow();

// Logs in with a password (blocking) and stores the token; with achievements off a temporary client
// is used.
bool Login(const char* username, const char* password, Error* error);

// Forgets the logged-in user and its game (the front end removes the stored credentials).
void Logout();
// The running game's media changed: hashes its boot executable and loads the game's set. An empty
// path with no image clears the game.
void IdentifyGame(const std::string& path, CDImage* image);

// The running game is an arcade set that boots from ROM alone: identified as the service knows arcade
// games, by its set's short name.
void IdentifyArcadeSet(const std::string& set_name);
// Re-evaluates hardcore mode when a machine boots or resets; true when it changed.
bool ResetHardcoreMode(bool booting);
// Switches hardcore mode; the toast shows with a game, or with `force_message`.
void SetHardcoreMode(bool enabled, bool force_message);
// The toast announcing that hardcore mode starts with the next reset.
void ShowHardcoreDeferredMessage();
// Asks the user, blocking, to leave hardcore mode for the action `reason`; true when accepted (the mode
// is then off).
bool ConfirmHardcoreModeDisable(const char* reason);
// The same question in the fullscreen interface: `callback` receives the answer once, later, on the
// emulation thread; without the interface the action is refused at once.
void ConfirmHardcoreModeDisableAsync(const char* reason, std::function<void(bool)> callback);

// The achievements block of a save state: the client's progress. False when the stream failed.
bool DoState(StateWrapper& sw);
// A state save begins: the progress block is serialised on a helper thread while the rest of the
// machine is written, and DoState takes it.
void BeginStateSave();
// The save is over: waits for the helper and drops a block DoState did not take.
void EndStateSave();

} // namespace Achievements
