// Hardcore mode: when it is in force, keeping the program's and the client's flags in step, and the
// confirmations with which an action forbidden in hardcore mode may leave it.
#include "core/achievements/achievements_private.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"

#include "common/log.h"

LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

bool IsMachineUp()
{
  return System::IsRunning() || System::IsPaused();
}

std::string ConfirmationTitle()
{
  return Translate("Confirm Hardcore Mode");
}

std::string ConfirmationMessage(const char* reason)
{
  return fmt::format(fmt::runtime(Translate("{0} cannot be performed while hardcore mode is active. Do you want to "
                                            "disable hardcore mode? {0} will be cancelled if you select No.")),
                     reason);
}

// The user chose to leave hardcore mode.
void LeaveAfterConfirmation()
{
  if (s_state.client && s_state.hardcore_mode)
    SetHardcoreMode(false, true);
}

} // namespace

void SetHardcoreMode(bool enabled, bool force_message)
{
  if (enabled == s_state.hardcore_mode)
    return;
  s_state.hardcore_mode = enabled;

  if (IsMachineUp() && (HasActiveGame() || force_message) && FullscreenUI::Initialize())
  {
    ImGuiFullscreen::ShowToast(std::string(),
                               enabled ? Translate("Hardcore mode is now enabled.") :
                                         Translate("Hardcore mode is now disabled."),
                               5.0f);
  }

  if (s_state.client)
    RCClient::SetHardcoreEnabled(s_state.client, enabled);
  if (HasActiveGame())
  {
    UpdateGameSummary();
    DisplayGameSummary();
  }

  // Settings held back by hardcore mode come back.
  if (!enabled)
    Host::RunOnEmuThread([] { System::ApplySettings(false); });

  ClearUIState();
  Host::OnAchievementsHardcoreModeChanged(enabled);
}

bool ResetHardcoreMode(bool booting)
{
  if (!s_state.client)
    return false;

  std::unique_lock lock(s_state.mutex);
  const bool wanted = g_settings.achievements_hardcore_mode &&
                      (RCClient::GetUserInfo(s_state.client) || s_state.login_request || s_state.load_game_request);
  if (wanted == s_state.hardcore_mode)
    return false;
  if (wanted && !booting && !s_state.load_game_request && !s_state.has_achievements && !s_state.has_leaderboards)
    return false;

  SetHardcoreMode(wanted, false);
  return true;
}

void ShowHardcoreDeferredMessage()
{
  if (!g_settings.achievements_hardcore_mode || s_state.hardcore_mode || !IsMachineUp() ||
      !FullscreenUI::Initialize())
  {
    return;
  }
  ImGuiFullscreen::ShowToast(std::string(), Translate("Hardcore mode will be enabled on system reset."), 10.0f);
}

bool ConfirmHardcoreModeDisable(const char* reason)
{
  // The desktop host pauses the machine around its question.
  const bool confirmed = Host::ConfirmMessage(ConfirmationTitle(), ConfirmationMessage(reason));
  if (confirmed)
    LeaveAfterConfirmation();
  return confirmed;
}

void ConfirmHardcoreModeDisableAsync(const char* reason, std::function<void(bool)> callback)
{
  if (!FullscreenUI::Initialize())
  {
    ImGuiManager::ShowKeyedOSDMessage(
      std::string_view(),
      fmt::format(fmt::runtime(Translate("Cannot {} while hardcode mode is active.")), reason), 10.0f);
    callback(false);
    return;
  }

  // The answer arrives while the dialog draws: the mode change and the caller's action wait for a
  // task of their own.
  auto answered = [callback = std::move(callback)](bool answer) mutable {
    Host::RunOnEmuThread([callback = std::move(callback), answer]() {
      if (answer)
        LeaveAfterConfirmation();
      callback(answer);
    });
  };
  ImGuiFullscreen::OpenConfirmMessageDialog(ConfirmationTitle(), ConfirmationMessage(reason), std::move(answered),
                                            fmt::format("\xef\x80\x8c {}", Translate("Yes")),
                                            fmt::format("\xef\x80\x8d {}", Translate("No")));
}

} // namespace Achievements
