// The achievements client's records, shared by its session and runtime halves.
#pragma once

#include "core/achievements/achievements_client.h"

#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_error.h>
#include <rcheevos/rc_runtime.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RCClient::AsyncHandle
{
  virtual ~AsyncHandle() = default;
};

namespace RCClient {

struct AchievementRecord
{
  Achievement info = {};
  std::string title;
  std::string description;
  std::string definition;
  bool primed = false;
};

struct LeaderboardRecord
{
  Leaderboard info = {};
  std::string title;
  std::string description;
  std::string definition;
  LeaderboardTracker tracker = {};
  int value_format = 0; // rcheevos' value format
  bool hidden = false;
};

struct GameRecord
{
  GameRecord() { rc_runtime_init(&m_runtime); }
  ~GameRecord() { rc_runtime_destroy(&m_runtime); }
  GameRecord(const GameRecord&) = delete;
  GameRecord& operator=(const GameRecord&) = delete;

  const rc_runtime_t& Runtime() const { return m_runtime; }
  // Every change of the runtime goes through here, so that the serialised progress is made again.
  rc_runtime_t* MutableRuntime()
  {
    m_runtime_changes++;
    return &m_runtime;
  }
  // The runtime's progress block (rcheevos' serialisation, which ends in an MD5 of all of it), made once
  // per change: saves with no frame between them (a paused machine, a load's rollback copy) reuse it.
  struct SerializedProgress
  {
    std::vector<u8> bytes;
    int result;
  };
  const SerializedProgress& GetSerializedProgress();
  bool IsProgressSerialized() const { return m_serialized_changes == m_runtime_changes; }

  Game info = {};
  std::string title;
  std::string hash;
  std::string badge_name;
  std::string rich_presence_script;
  std::vector<std::unique_ptr<AchievementRecord>> achievements;
  std::vector<std::unique_ptr<LeaderboardRecord>> leaderboards;
  bool has_rich_presence = false;

private:
  rc_runtime_t m_runtime;
  u64 m_runtime_changes = 0;
  std::optional<u64> m_serialized_changes;
  SerializedProgress m_serialized_progress;
};

// A queued award or leaderboard submission, retried while the service cannot be reached.
struct Submission : PendingSubmission
{
  u64 next_attempt_ms = 0;
  u32 retry_delay_s = 0;
  bool in_flight = false;
};

// What a token login that did not reach the service sends again.
struct LoginRetry
{
  std::string username;
  std::string token;
  u64 next_attempt_ms = 0;
  u32 retry_delay_s = 0;
};

// A pending login, load or media change; the address is the caller's handle.
struct Operation : AsyncHandle
{
  Callback callback = nullptr;
  void* userdata = nullptr;
  std::string hash;
  std::unique_ptr<GameRecord> game;
  bool aborted = false;
};

} // namespace RCClient

struct RCClient::Client
{
  ReadMemoryFunction read_memory = nullptr;
  ServerCallFunction server_call = nullptr;
  void* userdata = nullptr;
  EventHandler event_handler = nullptr;
  MessageCallback log_callback = nullptr;
  int log_level = LOG_LEVEL_NONE;
  TimeSource clock;
  // Cleared by Destroy: replies that arrive later are dropped.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  bool hardcore = false;
  bool encore = false;
  bool unofficial = false;
  bool spectator = false;

  bool logged_in = false;
  std::string username;
  std::string display_name;
  std::string token;
  User user = {};
  std::shared_ptr<Operation> login;
  std::optional<LoginRetry> login_retry; // set while a token login is pending
  std::vector<std::shared_ptr<Operation>> operations; // every pending call's operation
  std::vector<std::shared_ptr<Operation>> loads_waiting_for_login;

  std::unique_ptr<GameRecord> game;
  std::vector<Submission> submissions;
  SubmissionsChangedHandler submissions_changed = nullptr;
  bool disconnected = false;
  u64 last_ping_ms = 0;
  u32 progress_achievement_id = 0; // achievement whose progress is shown, 0 = none
  u64 progress_update_ms = 0;

  u64 Now() const { return clock(); }

  template<typename... T>
  void Log(int level, fmt::format_string<T...> format, T&&... args) const
  {
    if (!log_callback || level > log_level)
      return;
    const std::string message = fmt::format(format, std::forward<T>(args)...);
    log_callback(level, message.c_str(), this);
  }

  void Raise(const Event& event);
};

namespace RCClient {

// A reply sorted into what the caller does with it.
struct Reply
{
  enum class Kind : u8
  {
    Ok,
    Retryable,
    Failed,
  };

  Kind kind;
  int result;
  std::string message;
};

using ReplyHandler = std::function<void(const ServerResponse& response)>;

// Hands the request to the server-call callback; `handler` runs with the reply while the client lives.
void SendRequest(Client* client, rc_api_request_t* request, std::string_view api, ReplyHandler handler);

// Text from the service as the client keeps it: ill-formed UTF-8 replaced, so that neither the log nor the
// screen is handed raw bytes. Null is empty.
std::string ServiceText(const char* text);

// What a reply that never came (a negative status) says happened, or the status.
std::string NoReplyMessage(const ServerResponse& server_response);

// Parses the reply to the `api` request with one of rcheevos' parsers. `response` must have been zero-filled
// by the caller and is destroyed by it. Entries the parser left out of a reply it took are logged as a warning.
template<typename Response, typename Process>
Reply ParseReply(const Client* client, std::string_view api, const ServerResponse& server_response, Response* response,
                 Process process)
{
  const int status = server_response.http_status_code;
  if (status == SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR || status >= 500)
    return {Reply::Kind::Retryable, RESULT_API_FAILURE, NoReplyMessage(server_response)};
  if (status < 0)
    return {Reply::Kind::Failed, RESULT_API_FAILURE, NoReplyMessage(server_response)};

  // The parsers read a terminated text.
  const std::string text(server_response.body ? server_response.body : "", server_response.body_length);
  const int result = process(response, text.c_str());
  const rc_api_response_t& common = response->response;
  if (status != 200)
  {
    // A refusal (a wrong password, an expired token) carries the service's own explanation in its JSON;
    // any other body (an error page) is not shown.
    const char* message = (result == 0) ? common.error_message : nullptr;
    return {Reply::Kind::Failed, RESULT_API_FAILURE,
            (message && *message) ? ServiceText(message) : fmt::format("Request failed (status {})", status)};
  }
  if (result != 0)
  {
    // For these the parser says what is wrong with the reply (the field it could not take, the JSON's fault).
    const char* fault = (result == RC_INVALID_JSON || result == RC_MISSING_VALUE) ? common.error_message : nullptr;
    return {Reply::Kind::Failed, result,
            fmt::format("The {} reply is unusable: {}.", api, fault ? ServiceText(fault) : ErrorString(result))};
  }
  if (!common.succeeded)
  {
    const char* message = common.error_message;
    return {Reply::Kind::Failed, RESULT_API_FAILURE,
            (message && *message) ? ServiceText(message) : ErrorString(RESULT_API_FAILURE)};
  }
  if (common.skipped_entry)
  {
    const unsigned more = common.num_skipped_entries - 1;
    const std::string others =
      (more == 0) ? std::string() : fmt::format("; {} more {} left out", more, more == 1 ? "entry" : "entries");
    client->Log(LOG_LEVEL_WARN, "Left out of the {} reply: {}{}", api, ServiceText(common.skipped_entry), others);
  }
  return {Reply::Kind::Ok, 0, {}};
}

// Seconds until the next attempt of a call the service did not answer: 1, then doubled up to two minutes.
constexpr u32 MAX_RETRY_DELAY_S = 120;
u32 NextRetryDelay(u32 delay_s);
// Sends a token login again once its back-off has passed.
void RetryLoginIfDue(Client* client);

// A configured service address (`Cheevos`/`key`), or empty for the service's own. Plain HTTP only reaches a
// local test host.
std::string CheckedHost(const char* key);
// "http://127.0.0.1" with at most a port and a path: no other host, and no user information.
bool IsLoopbackHttpAddress(std::string_view address);
// A pending call, listed in the client until it finishes or is aborted.
std::shared_ptr<Operation> StartOperation(Client* client, Callback callback, void* userdata);
// Unlists the call and runs its callback, unless it was aborted.
void Finish(Client* client, const std::shared_ptr<Operation>& op, int result, const char* message);

// Runtime half.
// Sorts the achievement into its list group from its state, category, unlock time and progress.
void UpdateBucket(const Client* client, AchievementRecord* ach);
void ActivateForCurrentMode(Client* client);
void QueueSubmission(Client* client, PendingSubmission submission);
// Whether the logged-in user has submissions waiting for the service.
bool HasSubmissionsToSend(const Client* client);
void ResetIndicators(Client* client);

} // namespace RCClient
