// Achievements login: the token login when the client starts, the blocking password login, and the
// credentials it stores. Neither the password nor the token is ever logged.
#include "core/achievements/achievements_private.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"

#include <ctime>

// Logs the user in either with the stored token, asynchronously, or with a password, blocking
// until the answer is there. Both routes pass through HandleLoginSuccess(), which informs the host
// and queues the notification. When the machine is already up, a successful login on the main
// client also starts the load of the game identified earlier. Login() works without a running
// client by creating a temporary one, whose only lasting result is the stored credentials.
LOG_CHANNEL(Achievements);

namespace Achievements {
namespace {

// Lives on the stack of Login() and is reached by the callback through a pointer, so Login() must
// not return while the request is open.
struct LoginWithPasswordParameters
{
  const char* username;
  Error* error;
  RCClient::AsyncHandle* request;
  bool result;
};

void ClientLoginWithTokenCallback(int result, const char* error_message, RCClient::Client* client, void*)
{
  // The request is over whatever its result, and Logout() must not abort a finished handle.
  s_state.login_request = nullptr;
  if (result != 0)
  {
    ReportFormattedError("Login failed: {}", error_message ? error_message : "Unknown");
    Host::OnAchievementsLoginRequested(LoginRequestReason::TokenInvalid);
    return;
  }
  HandleLoginSuccess(client);
  if (System::IsRunning() || System::IsPaused())
    StartGameLoad();
}

void ClientLoginWithPasswordCallback(int result, const char* error_message, RCClient::Client* client,
                                     void* userdata)
{
  Assert(userdata);
  LoginWithPasswordParameters* params = static_cast<LoginWithPasswordParameters*>(userdata);
  // Login() asserts on this after waiting, as proof that the callback has run.
  params->request = nullptr;
  if (result != 0)
  {
    const char* text = RCClient::ErrorString(result);
    const char* message = error_message ? error_message : "Unknown";
    ERROR_LOG("Login failed: {}: {}", text, message);
    Error::SetStringView(params->error, fmt::format("{}: {}", text, message));
    return;
  }

  const RCClient::User* user = RCClient::GetUserInfo(client);
  // Without user info there is no token to store, so `result` stays false and the login counts as
  // failed.
  if (!user)
  {
    ERROR_LOG("rc_client_get_user_info() returned NULL");
    Error::SetStringView(params->error, "rc_client_get_user_info() returned NULL");
    return;
  }

  params->result = true;
  Host::SetBaseStringSettingValue("Cheevos", "Username", params->username);
  Host::SetBaseStringSettingValue("Cheevos", "Token", user->token);
  Host::SetBaseStringSettingValue("Cheevos", "LoginTimestamp", fmt::format("{}", std::time(nullptr)).c_str());
  Host::CommitBaseSettingChanges();
  HandleLoginSuccess(client);
}

} // namespace

void BeginTokenLogin()
{
  const std::string username = Host::GetBaseStringSettingValue("Cheevos", "Username", "");
  const std::string token = Host::GetBaseStringSettingValue("Cheevos", "Token", "");
  // Without both values there is nothing to log in with, and login_request stays unset.
  if (username.empty() || token.empty())
    return;
  INFO_LOG("Attempting login with user '{}'...", username);
  s_state.login_request = RCClient::BeginLoginWithToken(s_state.client, username.c_str(), token.c_str(),
                                                        &ClientLoginWithTokenCallback, nullptr);
}

void Logout()
{
  std::unique_lock lock(s_state.mutex);
  if (!s_state.client)
    return;
  ClearGameInfo();
  if (s_state.hardcore_mode)
    SetHardcoreMode(false, true);
  if (s_state.login_request)
  {
    // Aborted before the client logs out, so that a pending answer cannot log the user in again.
    RCClient::AbortAsync(s_state.client, s_state.login_request);
    s_state.login_request = nullptr;
  }
  RCClient::Logout(s_state.client);
  INFO_LOG("Logged out.");
  Host::OnAchievementsRefreshed();
}

bool Login(const char* username, const char* password, Error* error)
{
  std::unique_lock lock(s_state.mutex);

  RCClient::Client* client = s_state.client;
  HTTPDownloader* http = s_state.http_downloader.get();
  RCClient::Client* temporary_client = nullptr;
  std::unique_ptr<HTTPDownloader> temporary_http;
  // No client exists while achievements are off; the temporary pair lets the credentials be
  // checked all the same.
  if (!client)
  {
    if (!CreateClient(&temporary_client, &temporary_http))
    {
      Error::SetStringView(error, "Failed to create client.");
      return false;
    }
    client = temporary_client;
    http = temporary_http.get();
  }

  LoginWithPasswordParameters params = {username, error, nullptr, false};
  params.request =
    RCClient::BeginLoginWithPassword(client, username, password, &ClientLoginWithPasswordCallback, &params);
  if (!params.request)
  {
    Error::SetStringView(error, "Failed to create login request.");
    params.result = false;
  }
  else
  {
    // Completes the request within this call. The callback fills `params` during the wait, while
    // s_state.mutex is held.
    http->WaitForAllRequests();
    Assert(!params.request);
    // A temporary client is destroyed below, so no game is loaded for it.
    if (params.result && !temporary_client && (System::IsRunning() || System::IsPaused()))
      StartGameLoad();
  }

  if (temporary_client)
    DestroyClient(&temporary_client, &temporary_http);
  return params.result;
}

void HandleLoginSuccess(RCClient::Client* client)
{
  const RCClient::User* user = RCClient::GetUserInfo(client);
  if (!user)
    return;
  Host::OnAchievementsLoginSuccess(user->username, user->score, user->score_softcore, user->num_unread_messages);
  if (System::IsRunning() || System::IsPaused())
  {
    std::unique_lock lock(s_state.mutex);
    // NotifyLoggedIn() reads s_state.client, so a login on a temporary client gets no
    // notification.
    if (client == s_state.client)
      Host::RunOnEmuThread(&NotifyLoggedIn);
  }
}

void NotifyLoggedIn()
{
  // Looked up again because this runs later as a task of its own, and the client or its user may
  // be gone by then.
  const RCClient::User* user = s_state.client ? RCClient::GetUserInfo(s_state.client) : nullptr;
  if (!user || !g_settings.achievements_notifications || !FullscreenUI::Initialize())
    return;
  std::string badge_path = GetLoggedInUserBadgePath();
  std::string text = fmt::format(fmt::runtime(Translate("Score: {} ({} softcore)\nUnread messages: {}")),
                                 user->score, user->score_softcore, user->num_unread_messages);
  ImGuiFullscreen::AddNotification("achievements_login", 5.0f, user->display_name, std::move(text),
                                   std::move(badge_path));
}

} // namespace Achievements
