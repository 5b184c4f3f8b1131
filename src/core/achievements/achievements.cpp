// The achievements module: the one client, its downloader, the callbacks it is given and the entry
// points of the system core.
#include "core/achievements/achievements_private.h"
#include "core/bus.h"
#include "core/cdrom/cd_image.h"
#include "core/cpu/cpu_core.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"

#include "common/assert.h"
#include "common/log.h"

#include <rcheevos/rc_api_request.h>

#include <cstring>

#include <sys/utsname.h>

LOG_CHANNEL(Achievements);

namespace Achievements {

// Shared by the entry points and the client's callbacks. The client and its downloader are created
// and destroyed as a pair; a null client tells the entry points that there is nothing to drive.
ModuleState s_state;

namespace {

constexpr float REQUEST_TIMEOUT_SECONDS = 60.0f;
constexpr u32 MAX_ACTIVE_REQUESTS = 10;
constexpr double RICH_PRESENCE_POLL_SECONDS = 1.0;
// Addresses as the client passes them: main RAM starts at 0 and the scratchpad is mapped at
// 0x200000, with ADDRESS_SPACE_END as the first address past it.
constexpr u32 SCRATCHPAD_ADDRESS = 0x200000;
constexpr u32 ADDRESS_SPACE_END = SCRATCHPAD_ADDRESS + CPU::SCRATCHPAD_SIZE;

// Needs a downloader; the callers test the client first, which exists only together with it. They
// also hold the module's lock, so that one is taken before the downloader's: keep this order.
void PollDownloader()
{
  std::unique_lock lock = s_state.http_downloader->GetLock();
  s_state.http_downloader->LockedPollRequests(lock);
}

void ApplyModes(RCClient::Client* client)
{
  RCClient::SetEncoreModeEnabled(client, g_settings.achievements_encore_mode);
  RCClient::SetUnofficialEnabled(client, g_settings.achievements_unofficial_test_mode);
  RCClient::SetSpectatorModeEnabled(client, g_settings.achievements_spectator_mode);
}

std::string GetUserAgent()
{
  // The system's name with its release ("Linux 6.1.0-18-amd64"), as the service's statistics tell clients apart.
  std::string system = "Linux";
  // Without a usable release the plain "Linux" stays in the agent string.
  if (utsname name; uname(&name) == 0 && name.release[0] != '\0')
    system = fmt::format("{} {}", name.sysname, name.release);
  return fmt::format("{}/{} ({} {})", "Vorlax", VORLAX_VERSION, system, "x64");
}

// Turns the downloader's failure status into a sentence, which ClientServerCall passes on as the
// body of the reply.
std::string DescribeTransportFailure(s32 status_code)
{
  switch (status_code)
  {
    case HTTPDownloader::STATUS_TIMEOUT:
      return fmt::format("The reply did not arrive within {} seconds.", REQUEST_TIMEOUT_SECONDS);
    case HTTPDownloader::STATUS_CANCELLED:
      return "The request was cancelled.";
    case HTTPDownloader::STATUS_CONNECTION_CLOSED:
      return "The connection closed before the reply was complete.";
    case HTTPDownloader::STATUS_TOO_MANY_REDIRECTS:
      return "Too many redirects.";
    default:
      return "The service could not be reached.";
  }
}

} // namespace

// Works on the caller's pointers, not on s_state, so it can also build a client that is not the
// module's own.
bool CreateClient(RCClient::Client** client, std::unique_ptr<HTTPDownloader>* http)
{
  *http = HTTPDownloader::Create(GetUserAgent());
  if (!*http)
  {
    Host::ReportErrorAsync("Achievements Error", "Failed to create HTTPDownloader, cannot use achievements");
    return false;
  }
  // The limit holds from each request's start, so a reply that trickles in ends in time as well.
  (*http)->SetTimeout(REQUEST_TIMEOUT_SECONDS);
  (*http)->SetMaxRequestTime(REQUEST_TIMEOUT_SECONDS);
  (*http)->SetMaxActiveRequests(MAX_ACTIVE_REQUESTS);

  *client = RCClient::Create(&ClientReadMemory, &ClientServerCall);
  if (!*client)
  {
    // No downloader is left behind without a client: Initialize asserts that both are absent
    // before it tries again.
    Host::ReportErrorAsync("Achievements Error", "rc_client_create() failed, cannot use achievements");
    http->reset();
    return false;
  }
  RCClient::EnableLogging(*client, RCClient::LOG_LEVEL_INFO, &ClientMessageCallback);
  // ClientServerCall finds the downloader through this pointer. The unique_ptr keeps ownership, so
  // the downloader has to stay in place as long as the client sends requests.
  RCClient::SetUserdata(*client, http->get());
  return true;
}

void DestroyClient(RCClient::Client** client, std::unique_ptr<HTTPDownloader>* http)
{
  // Requests still running are cancelled, not waited for: the program's end does not hang on a service that
  // answers slowly. The client goes first, so their replies reach nothing; an unlock among them stays in the
  // pending file and goes out with the next login.
  RCClient::Destroy(*client);
  *client = nullptr;
  (*http)->CancelAllRequests();
  http->reset();
}

bool IsActive()
{
  return s_state.client != nullptr;
}

bool IsHardcoreModeActive()
{
  return s_state.hardcore_mode;
}

std::unique_lock<std::recursive_mutex> GetLock()
{
  return std::unique_lock(s_state.mutex);
}

bool HasActiveGame()
{
  return s_state.game_id != 0;
}

// The mutex is recursive, so a thread that already holds GetLock can call this without blocking on
// itself.
bool HasAchievements()
{
  const auto lock = GetLock();
  return s_state.has_achievements;
}

bool HasLeaderboards()
{
  const auto lock = GetLock();
  return s_state.has_leaderboards;
}

u32 GetGameID()
{
  return s_state.game_id;
}

// Returns a copy made under the lock, which stays valid after the game is cleared.
std::string GetGameTitle()
{
  std::unique_lock lock(s_state.mutex);
  return s_state.game_title;
}

bool HasRichPresence()
{
  return s_state.has_rich_presence;
}

std::string GetRichPresenceString()
{
  std::unique_lock lock(s_state.mutex);
  return s_state.rich_presence_string;
}

bool IsLoggedInOrLoggingIn()
{
  // GetUserInfo gives null until a login has succeeded; the pending request handle covers the time
  // before.
  return (s_state.client && RCClient::GetUserInfo(s_state.client)) || s_state.login_request;
}

bool Initialize()
{
  Assert(g_settings.achievements_enabled);
  Assert(!s_state.client && !s_state.http_downloader);
  std::unique_lock lock(s_state.mutex);
  if (!CreateClient(&s_state.client, &s_state.http_downloader))
    return false;

  // The client starts in softcore even if the setting asks for hardcore; when a machine is already
  // up, the message at the end tells the user that the mode waits for a reset.
  s_state.hardcore_mode = false;
  RCClient::SetEventHandler(s_state.client, &ClientEventHandler);
  RCClient::SetHardcoreEnabled(s_state.client, false);
  ApplyModes(s_state.client);
  LoadPendingSubmissions(s_state.client);

  const bool machine = System::IsRunning() || System::IsPaused();
  if (machine)
  {
    // The CD image the machine runs, as at boot; a set that boots from ROM alone by its name.
    const System::RunningCDMedia media = System::GetRunningCDMedia();
    if (media.path.empty() && System::IsArcadeMachineActive() && !System::GetGameSerial().empty())
      IdentifyArcadeSet(System::GetGameSerial());
    else
      IdentifyGame(media.path, media.image);
  }
  BeginTokenLogin();

  if (machine && IsLoggedInOrLoggingIn() && g_settings.achievements_hardcore_mode && !s_state.hardcore_mode)
    ShowHardcoreDeferredMessage();
  return true;
}

bool Shutdown()
{
  if (!s_state.client)
    return true;
  std::unique_lock lock(s_state.mutex);
  Assert(s_state.client && s_state.http_downloader);

  // Runs while the client still exists, since it aborts the load and unloads the game through it.
  // The path and hash are not among what it clears and follow here.
  ClearGameInfo();
  s_state.game_path.clear();
  s_state.game_hash.clear();
  if (s_state.hardcore_mode)
  {
    SetHardcoreMode(false, true);
    UpdateGlyphRanges();
  }

  RCClient::AbortAsync(s_state.client, s_state.load_game_request);
  s_state.load_game_request = nullptr;
  RCClient::AbortAsync(s_state.client, s_state.login_request);
  s_state.login_request = nullptr;
  s_state.hardcore_mode = false;

  DestroyClient(&s_state.client, &s_state.http_downloader);
  // With the downloader gone no reply will come for these images, so their downloading mark is
  // taken off here.
  for (const std::string& path : s_state.pending_images)
    ImGuiFullscreen::SetTextureDownloading(path, false);
  s_state.pending_images.clear();
  Host::OnAchievementsRefreshed();
  return true;
}

// Achievements switched off end the client, and switched on without a client start one. In a
// running client hardcore mode is given up at once when its setting goes off, while turning it on
// only announces the change during a game. The other modes are set directly while no game is
// active; with one, a change restarts the client, so that login and identification run again under
// the new modes.
void UpdateSettings(const Settings& old_config)
{
  if (!g_settings.achievements_enabled)
  {
    Shutdown();
    return;
  }
  if (!s_state.client)
  {
    Initialize();
    return;
  }

  const bool modes_only = !HasActiveGame();
  if (g_settings.achievements_hardcore_mode != old_config.achievements_hardcore_mode)
  {
    if (!g_settings.achievements_hardcore_mode && s_state.hardcore_mode)
    {
      ResetHardcoreMode(false);
    }
    else if (g_settings.achievements_hardcore_mode && !s_state.hardcore_mode && HasActiveGame())
    {
      ShowHardcoreDeferredMessage();
    }
  }

  const bool modes_changed = g_settings.achievements_encore_mode != old_config.achievements_encore_mode ||
                             g_settings.achievements_spectator_mode != old_config.achievements_spectator_mode ||
                             g_settings.achievements_unofficial_test_mode !=
                               old_config.achievements_unofficial_test_mode;
  if (!modes_only)
  {
    if (modes_changed)
    {
      Shutdown();
      Initialize();
    }
    return;
  }

  std::unique_lock lock(s_state.mutex);
  if (g_settings.achievements_encore_mode != old_config.achievements_encore_mode)
    RCClient::SetEncoreModeEnabled(s_state.client, g_settings.achievements_encore_mode);
  if (g_settings.achievements_spectator_mode != old_config.achievements_spectator_mode)
    RCClient::SetSpectatorModeEnabled(s_state.client, g_settings.achievements_spectator_mode);
  if (g_settings.achievements_unofficial_test_mode != old_config.achievements_unofficial_test_mode)
    RCClient::SetUnofficialEnabled(s_state.client, g_settings.achievements_unofficial_test_mode);
}

void IdleUpdate()
{
  if (!s_state.client)
    return;
  std::unique_lock lock(s_state.mutex);
  PollDownloader();
  RCClient::Idle(s_state.client);
}

void FrameUpdate()
{
  if (!s_state.client)
    return;
  std::unique_lock lock(s_state.mutex);
  // Polled before the client's frame, so that replies already in are handled ahead of it.
  PollDownloader();
  RCClient::DoFrame(s_state.client);

  // The timer limits the text to one look per second however fast frames come: at 60 frames a
  // second about 59 of 60 return here.
  if (!s_state.has_rich_presence || s_state.rich_presence_poll_time.GetTimeSeconds() < RICH_PRESENCE_POLL_SECONDS)
    return;
  s_state.rich_presence_poll_time.Reset();
  char buffer[512];
  const size_t length = RCClient::GetRichPresenceMessage(s_state.client, buffer, sizeof(buffer));
  const std::string_view text(buffer, length);
  // Unchanged text ends it: the front end and Discord hear only about differences.
  if (text == s_state.rich_presence_string)
    return;
  s_state.rich_presence_string = text;
  DEBUG_LOG("Rich presence updated: {}", s_state.rich_presence_string);
  Host::OnAchievementsRefreshed();
  // Releases only the level taken in this call, so that the presence update does not run under it.
  lock.unlock();
  System::UpdateDiscordPresence(false);
  lock.lock();
}

void ResetClient()
{
  if (!s_state.client)
    return;
  DEV_LOG("Reset client");
  RCClient::Reset(s_state.client);
}

// Needs an existing client. A load still under way is aborted before the game is unloaded, so its
// callback cannot bring back the state cleared below.
void ClearGameInfo()
{
  ClearUIState();
  if (s_state.load_game_request)
  {
    RCClient::AbortAsync(s_state.client, s_state.load_game_request);
    s_state.load_game_request = nullptr;
  }
  RCClient::UnloadGame(s_state.client);

  s_state.active_leaderboard_trackers.clear();
  s_state.active_challenge_indicators.clear();
  s_state.active_progress_indicator.reset();
  s_state.game_id = 0;
  s_state.game_title.clear();
  s_state.game_icon.clear();
  s_state.state_buffer.Release();
  s_state.has_achievements = false;
  s_state.has_leaderboards = false;
  s_state.has_rich_presence = false;
  s_state.rich_presence_string.clear();
  s_state.game_summary = {};
  Host::OnAchievementsRefreshed();
}

void UpdateGameSummary()
{
  s_state.game_summary = {};
  RCClient::GetUserGameSummary(s_state.client, &s_state.game_summary);
}

// Starts the HTTP request for one server call and arranges that `callback` runs with its outcome.
// Either branch of the completion calls it once, which is what frees the client's record of the
// call. The response points at data owned by the completion, so the callback must be done with it
// when it returns.
void ClientServerCall(const rc_api_request_t* request, RCClient::ServerCallback callback, void* callback_data,
                      RCClient::Client* client)
{
  HTTPDownloader* http = static_cast<HTTPDownloader*>(RCClient::GetUserdata(client));
  HTTPDownloader::Request::Callback completion = [callback, callback_data](s32 status_code, const std::string&,
                                                                           HTTPDownloader::Request::Data data) {
    if (status_code > 0)
    {
      const RCClient::ServerResponse response = {reinterpret_cast<const char*>(data.data()), data.size(), status_code};
      callback(&response, callback_data);
      return;
    }
    // A reply that never came: the body says what happened instead.
    const std::string failure = DescribeTransportFailure(status_code);
    // A cancelled request is reported as final; other transport failures are marked as retryable,
    // the kind a token login answers by scheduling another attempt.
    const int status = (status_code == HTTPDownloader::STATUS_CANCELLED) ?
                         RCClient::SERVER_RESPONSE_CLIENT_ERROR :
                         RCClient::SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR;
    const RCClient::ServerResponse response = {failure.data(), failure.size(), status};
    callback(&response, callback_data);
  };

  if (request->post_data)
    http->CreatePostRequest(request->url, request->post_data, std::move(completion));
  else
    http->CreateRequest(request->url, std::move(completion));
}

// Returns the number of bytes copied; 0 tells the client that the range ends past the scratchpad.
u32 ClientReadMemory(u32 address, u8* buffer, u32 num_bytes, RCClient::Client*)
{
  // Added in 64 bits: 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass the test.
  if (u64{address} + num_bytes > ADDRESS_SPACE_END)
    return 0;
  // For example 0x200010 reads scratchpad byte 0x10, while 0x1000 reads that offset in RAM.
  const u8* source = (address >= SCRATCHPAD_ADDRESS) ? &CPU::g_state.scratchpad[address - SCRATCHPAD_ADDRESS] :
                                                       &Bus::g_unprotected_ram_base[address];
  switch (num_bytes)
  {
    case 1:
      *buffer = *source;
      break;
    case 2:
      std::memcpy(buffer, source, 2);
      break;
    case 4:
      std::memcpy(buffer, source, 4);
      break;
    default:
      std::memcpy(buffer, source, num_bytes);
      break;
  }
  return num_bytes;
}

void ClientMessageCallback(int level, const char* message, const RCClient::Client*)
{
  // The client's levels as the log's, so that a refused definition is seen at the default level.
  LOGLEVEL log_level = LOGLEVEL::Dev;
  // Levels not listed, the verbose one among them, stay at Dev.
  switch (level)
  {
    case RCClient::LOG_LEVEL_ERROR:
      log_level = LOGLEVEL::Error;
      break;
    case RCClient::LOG_LEVEL_WARN:
      log_level = LOGLEVEL::Warning;
      break;
    case RCClient::LOG_LEVEL_INFO:
      log_level = LOGLEVEL::Info;
      break;
    default:
      break;
  }
  GENERIC_LOG(vorlax_log_channel, log_level, "{}", message);
}

void ReportError(std::string_view message)
{
  const std::string text = fmt::format("Achievements error: {}", message);
  ERROR_LOG("{}", text);
  ImGuiManager::ShowKeyedOSDMessage(std::string_view(), text, 20.0f);
}

} // namespace Achievements
