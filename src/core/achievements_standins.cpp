// Hardcore mode, client events, badge images and overlays are not part of this build yet: the least
// that lets login and game loading run. Hardcore mode only switches the flags and the client.
#include "core/achievements_private.h"
#include "core/host.h"
#include "core/settings.h"

#include "common/log.h"

LOG_CHANNEL(Achievements);

namespace Achievements {

void SetHardcoreMode(bool enabled, bool)
{
  if (enabled == s_state.hardcore_mode)
    return;
  s_state.hardcore_mode = enabled;
  if (s_state.client)
    RCClient::SetHardcoreEnabled(s_state.client, enabled);
}

bool ResetHardcoreMode(bool)
{
  if (!s_state.client)
    return false;
  const bool wanted = g_settings.achievements_hardcore_mode && IsLoggedInOrLoggingIn();
  if (wanted == s_state.hardcore_mode)
    return false;
  SetHardcoreMode(wanted, false);
  return true;
}

// Without a way to ask, hardcore mode stays on.
bool ConfirmHardcoreModeDisable(const char*)
{
  return false;
}

void ClientEventHandler(const RCClient::Event* event, RCClient::Client*)
{
  DEV_LOG("Achievements event {}", event->type);
}

void UpdateGlyphRanges()
{
}

void DisplayGameSummary()
{
}

void ClearUIState()
{
}

std::string GetLocalImagePath(std::string_view, int)
{
  return {};
}

void DownloadImage(std::string, std::string)
{
}

std::string GetLoggedInUserBadgePath()
{
  return {};
}

} // namespace Achievements
