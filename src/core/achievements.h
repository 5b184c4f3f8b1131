// Achievements client, as far as the system core drives it.
#pragma once

#include <string>

struct Settings;

namespace Achievements {

// Why the front end is asked to show the login dialog.
enum class LoginRequestReason
{
  UserInitiated,
  TokenInvalid,
};

// A client exists (achievements are on).
bool IsActive();
bool IsHardcoreModeActive();
// The client's rich-presence text, taken under its lock; empty when there is none.
std::string GetRichPresenceString();

void Initialize();
void Shutdown();
// Resets the client's runtime with the machine.
void ResetClient();
// Re-evaluates hardcore mode; true when it changed.
bool ResetHardcoreMode(bool booting);
void SetHardcoreMode(bool enabled, bool force_notice);
// Asks the user, blocking, to leave hardcore mode; true when accepted.
bool ConfirmHardcoreModeDisable(const char* reason);
// Per-frame processing of the client.
void FrameUpdate();
// Follows a settings change: starts, stops or reconfigures the client.
void UpdateSettings(const Settings& old_settings);

} // namespace Achievements
