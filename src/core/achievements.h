// Achievements client, as far as the system core and the front ends drive it. Everything runs on the
// emulation thread.
#pragma once

#include "common/types.h"

#include <mutex>
#include <string>

class CDImage;
class Error;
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

// Logs in with a password (blocking) and stores the token; with achievements off a temporary client
// is used.
bool Login(const char* username, const char* password, Error* error);

// The running game's media changed: hashes its boot executable and loads the game's set. An empty
// path with no image clears the game.
void IdentifyGame(const std::string& path, CDImage* image);

// Re-evaluates hardcore mode; true when it changed.
bool ResetHardcoreMode(bool booting);
void SetHardcoreMode(bool enabled, bool force_notice);
// Asks the user, blocking, to leave hardcore mode; true when accepted.
bool ConfirmHardcoreModeDisable(const char* reason);

} // namespace Achievements
