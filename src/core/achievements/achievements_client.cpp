// The achievements client's session: service addresses, requests, login and game loading.
#include "core/achievements/achievements_client_private.h"
#include "core/host.h"

#include "common/log.h"
#include "common/string_util.h"

#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_api_user.h>
#include <rcheevos/rc_error.h>
#include <rcheevos/rc_runtime_types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

LOG_CHANNEL(Achievements);

namespace RCClient {
namespace {

// Replies handed back to the client: the caller's data of one server call.
struct PendingCall
{
  Client* client;
  // Shared with the client and set to false by Destroy, so a reply that arrives later can tell
  // without touching the freed client.
  std::shared_ptr<bool> alive;
  ReplyHandler handler;
};

void OnServerResponse(const ServerResponse* response, void* callback_data)
{
  // Takes back the record SendRequest gave away, so it is freed whether or not the handler runs. A
  // server call therefore has to answer exactly once: no answer leaks the record, and a second one
  // would use it after it is gone.
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(callback_data));
  if (*call->alive)
    call->handler(*response);
}

// One parsed reply together with the rcheevos response behind it. The destructor releases the
// response's memory, so its strings are valid only while this object is in scope, and anything
// kept longer has to be copied. Copying the object is ruled out because both copies would release
// the same memory.
template<typename Response, typename Process, typename Destroy>
struct ParsedReply
{
  Response response = {};
  Reply reply;
  Destroy destroy;

  ParsedReply(const Client* client, std::string_view api, const ServerResponse& server_response, Process process,
              Destroy destroy_fn)
    : destroy(destroy_fn)
  {
    reply = ParseReply(client, api, server_response, &response, process);
  }
  ~ParsedReply() { destroy(&response); }
  ParsedReply(const ParsedReply&) = delete;
  ParsedReply& operator=(const ParsedReply&) = delete;
};

// Expects a variable named `client` at the place of use, and declares `name` as a local that lives
// to the end of the enclosing block.
#define PARSE_REPLY(name, api, server_response, type, process, destroy)                                               \
  ParsedReply<type, decltype(&process), decltype(&destroy)> name(client, api, server_response, &process, &destroy)

// Login.

// Longer than any user name or token the service gives out.
constexpr size_t MAX_USERNAME_LENGTH = 64;
constexpr size_t MAX_TOKEN_LENGTH = 256;

// Why a user name or token from the service cannot be kept, or null.
const char* CredentialFault(std::string_view text, size_t max_length)
{
  // The result completes a sentence such as "The login reply's token is too long." A length equal
  // to the limit still passes: 64 for a user name, but not 65.
  if (text.size() > max_length)
    return "is too long";
  // The cast matters where char is signed: 0xC3, the first byte of many accented letters in UTF-8,
  // would be -61 and count as a control character.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<u8>(c) < 0x20 || c == 0x7F; }))
    return "holds control characters";
  if (StringUtil::FindInvalidUTF8(text) != std::string_view::npos)
    return "is not valid UTF-8";
  return nullptr;
}

void LoginReplied(Client* client, const std::shared_ptr<Operation>& op, const ServerResponse& server_response);

// Shared by the token and the password login: one of the two is null, and an empty string stands
// for a missing one. Bad arguments run the callback before this returns and give no handle.
// Otherwise the answer arrives in LoginReplied.
AsyncHandle* BeginLogin(Client* client, const char* username, const char* token, const char* password,
                        Callback callback, void* userdata)
{
  auto fail_at_once = [&](const char* message) -> AsyncHandle* {
    if (callback)
      callback(RESULT_INVALID_STATE, message, client, userdata);
    return nullptr;
  };
  if (!client)
    return fail_at_once("client is required");
  if (!username || !*username)
    return fail_at_once("username is required");
  if (password && !*password)
    return fail_at_once("password is required");
  if (token && !*token)
    return fail_at_once("token is required");

  // Ends an earlier login and unloads the game. `username` and `token` must not point into the
  // client's own user record, whose strings this clears.
  Logout(client);
  const rc_api_login_request_t params = {username, token, password};
  rc_api_request_t request;
  const int result = rc_api_init_login_request(&request, &params);
  if (result != RC_OK)
    return fail_at_once(ErrorString(result));

  std::shared_ptr<Operation> op = StartOperation(client, callback, userdata);
  client->login = op;
  // Not due again until this attempt has failed.
  if (token)
    client->login_retry = {username, token, UINT64_MAX, 0};
  client->Log(LOG_LEVEL_INFO, "Attempting to log in {} (with {})", username, password ? "password" : "token");
  // The handler holds its own reference to the operation, so aborting it leaves the object alive
  // until the reply has been handled.
  SendRequest(client, &request, "login",
              [client, op](const ServerResponse& response) { LoginReplied(client, op, response); });
  return op.get();
}

// A token login that could not reach the service is sent again with the back-off of the submissions;
// the stored token stays valid meanwhile.
void ScheduleLoginRetry(Client* client, const std::shared_ptr<Operation>& op, const std::string& message)
{
  // The caller has made sure that the record exists. After a first failure the delay is 1 second,
  // so the next attempt falls 1000 ms from now.
  LoginRetry& retry = *client->login_retry;
  retry.retry_delay_s = NextRetryDelay(retry.retry_delay_s);
  retry.next_attempt_ms = client->Now() + u64{retry.retry_delay_s} * 1000;
  // LoginReplied has just cleared this; put back, it keeps loads waiting and lets AbortAsync end
  // the retries.
  client->login = op;
  client->Log(LOG_LEVEL_WARN, "Login failed, retrying in {} s: {}", retry.retry_delay_s, message);
  if (!client->disconnected)
  {
    client->disconnected = true;
    client->Raise({EVENT_DISCONNECTED, nullptr, nullptr, nullptr, nullptr, nullptr});
  }
}

void ContinueWaitingLoads(Client* client);

// Settles a login or reschedules it. Each path but the retry goes on to release the loads waiting
// for the login, which then start or fail by what `logged_in` says at that moment.
void LoginReplied(Client* client, const std::shared_ptr<Operation>& op, const ServerResponse& server_response)
{
  if (client->login == op)
    client->login.reset();
  if (op->aborted)
  {
    ContinueWaitingLoads(client);
    return;
  }

  PARSE_REPLY(parsed, "login", server_response, rc_api_login_response_t, rc_api_process_login_response,
              rc_api_destroy_login_response);
  // Only a token login has a retry record; a password login ends with its first failure. The
  // operation is not finished here, so the callback stays silent until a later attempt settles it.
  if (parsed.reply.kind == Reply::Kind::Retryable && client->login_retry)
  {
    ScheduleLoginRetry(client, op, parsed.reply.message);
    return;
  }
  client->login_retry.reset();
  if (parsed.reply.kind != Reply::Kind::Ok)
  {
    client->Log(LOG_LEVEL_ERROR, "Login failed: {}", parsed.reply.message);
    Finish(client, op, parsed.reply.result, parsed.reply.message.c_str());
    ContinueWaitingLoads(client);
    return;
  }

  const rc_api_login_response_t& r = parsed.response;
  // Every later request is built from these two: a reply without them is no login.
  if (!r.username || !*r.username || !r.api_token || !*r.api_token)
  {
    client->Log(LOG_LEVEL_ERROR, "Login failed: the reply has no user name or token");
    Finish(client, op, RESULT_API_FAILURE, "The service's reply has no user name or token.");
    ContinueWaitingLoads(client);
    return;
  }
  // Both go into the settings file and the user name into the log: text that would add lines to either, or that
  // is far longer than any the service gives out, is no login.
  const char* username_fault = CredentialFault(r.username, MAX_USERNAME_LENGTH);
  const char* token_fault = CredentialFault(r.api_token, MAX_TOKEN_LENGTH);
  if (username_fault || token_fault)
  {
    const std::string message = username_fault ? fmt::format("The login reply's user name {}.", username_fault) :
                                                 fmt::format("The login reply's token {}.", token_fault);
    client->Log(LOG_LEVEL_ERROR, "Login failed: {}", message);
    Finish(client, op, RESULT_API_FAILURE, message.c_str());
    ContinueWaitingLoads(client);
    return;
  }
  // Copied, since the reply's strings go with `parsed`. The pointers in `user` refer to these
  // copies, so that record is filled in after the strings and cleared together with them in
  // Logout.
  client->username = r.username;
  client->token = r.api_token;
  client->display_name = (r.display_name && *r.display_name) ? ServiceText(r.display_name) : client->username;
  client->logged_in = true;
  client->user = {client->display_name.c_str(), client->username.c_str(), client->token.c_str(), r.score, 0,
                  r.num_unread_messages};
  client->Log(LOG_LEVEL_INFO, "{} logged in", client->username);
  if (client->disconnected && !HasSubmissionsToSend(client))
  {
    client->disconnected = false;
    client->Raise({EVENT_RECONNECTED, nullptr, nullptr, nullptr, nullptr, nullptr});
  }
  // The state is complete before the callback runs, and the callback runs before the queued loads
  // start.
  Finish(client, op, RESULT_OK, nullptr);
  ContinueWaitingLoads(client);
}

// Game loading: resolve the hash, fetch the game data, start the session, fetch the unlocks of both modes.

// A request that rcheevos could not build ends the call: its record holds nothing to send.
bool InitRequest(Client* client, const std::shared_ptr<Operation>& op, int result)
{
  if (result == RC_OK)
    return true;
  client->Log(LOG_LEVEL_ERROR, "Request not built: {}", ErrorString(result));
  // The caller must return after this: the operation has ended and its callback has run.
  Finish(client, op, result, ErrorString(result));
  return false;
}

// First step of a load and the whole exchange of a media change. `resolved` is called only for a
// game the service knows; from then on it is up to `resolved` to finish the operation or start the
// next step.
void ResolveHash(Client* client, const std::shared_ptr<Operation>& op,
                 std::function<void(u32 game_id)> resolved)
{
  const rc_api_resolve_hash_request_t params = {client->username.c_str(), client->token.c_str(), op->hash.c_str()};
  rc_api_request_t request;
  if (!InitRequest(client, op, rc_api_init_resolve_hash_request(&request, &params)))
    return;
  client->Log(LOG_LEVEL_INFO, "Identifying game {}", op->hash);
  SendRequest(client, &request, "gameid", [client, op, resolved](const ServerResponse& response) {
    // An aborted operation runs no callback and sends no further request; the same test opens the
    // reply handler of each later step.
    if (op->aborted)
      return;
    PARSE_REPLY(parsed, "gameid", response, rc_api_resolve_hash_response_t, rc_api_process_resolve_hash_response,
                rc_api_destroy_resolve_hash_response);
    if (parsed.reply.kind != Reply::Kind::Ok)
    {
      Finish(client, op, parsed.reply.result, parsed.reply.message.c_str());
      return;
    }
    if (parsed.response.game_id == 0)
    {
      client->Log(LOG_LEVEL_INFO, "No game known for {}", op->hash);
      Finish(client, op, RESULT_NO_GAME_LOADED, "Unknown game");
      return;
    }
    resolved(parsed.response.game_id);
  });
}

// Folds rcheevos' display formats into the client's three kinds; a format not listed counts as a
// plain value.
u8 ClientFormat(int value_format)
{
  switch (value_format)
  {
    case RC_FORMAT_FRAMES:
    case RC_FORMAT_SECONDS:
    case RC_FORMAT_CENTISECS:
    case RC_FORMAT_MINUTES:
    case RC_FORMAT_SECONDS_AS_MINUTES:
      return LEADERBOARD_FORMAT_TIME;
    case RC_FORMAT_SCORE:
      return LEADERBOARD_FORMAT_SCORE;
    default:
      return LEADERBOARD_FORMAT_VALUE;
  }
}

// Copies everything out of the reply, whose memory is released when its handler returns. Each
// record lives in its own allocation, so the `info` pointers into its strings stay valid when the
// vectors grow or the game moves to the client.
std::unique_ptr<GameRecord> BuildGame(const rc_api_fetch_game_data_response_t& data, const std::string& hash)
{
  auto game = std::make_unique<GameRecord>();
  game->title = ServiceText(data.title);
  game->hash = hash;
  game->badge_name = ServiceText(data.image_name);
  game->rich_presence_script = ServiceText(data.rich_presence_script);
  game->info = {data.id, data.console_id, game->title.c_str(), game->hash.c_str(), game->badge_name.c_str()};

  for (u32 i = 0; i < data.num_achievements; i++)
  {
    const rc_api_achievement_definition_t& def = data.achievements[i];
    auto record = std::make_unique<AchievementRecord>();
    record->title = ServiceText(def.title);
    record->description = ServiceText(def.description);
    record->definition = def.definition ? def.definition : "";
    Achievement& info = record->info;
    info.title = record->title.c_str();
    info.description = record->description.c_str();
    // format_to_n writes no terminator, so the last byte is kept out of its reach and must already
    // be zero.
    fmt::format_to_n(info.badge_name, sizeof(info.badge_name) - 1, "{}", def.badge_name ? def.badge_name : "");
    info.id = def.id;
    info.points = def.points;
    info.category = (def.category == RC_ACHIEVEMENT_CATEGORY_UNOFFICIAL) ? ACHIEVEMENT_CATEGORY_UNOFFICIAL :
                                                                            ACHIEVEMENT_CATEGORY_CORE;
    game->achievements.push_back(std::move(record));
  }

  for (u32 i = 0; i < data.num_leaderboards; i++)
  {
    const rc_api_leaderboard_definition_t& def = data.leaderboards[i];
    auto record = std::make_unique<LeaderboardRecord>();
    record->title = ServiceText(def.title);
    record->description = ServiceText(def.description);
    record->definition = def.definition ? def.definition : "";
    record->value_format = def.format;
    record->hidden = def.hidden != 0;
    record->tracker.id = def.id;
    Leaderboard& info = record->info;
    info.title = record->title.c_str();
    info.description = record->description.c_str();
    info.tracker_value = record->tracker.display;
    info.id = def.id;
    info.format = ClientFormat(def.format);
    info.lower_is_better = def.lower_is_better ? 1 : 0;
    game->leaderboards.push_back(std::move(record));
  }
  return game;
}

// Last step of a load. Leaderboards and rich presence are activated in the new game's runtime
// while an earlier game is still in place; then the games change over, and the callback runs with
// the new one loaded.
void ActivateGame(Client* client, const std::shared_ptr<Operation>& op)
{
  GameRecord& game = *op->game;
  for (auto& lb : game.leaderboards)
  {
    const int result =
      rc_runtime_activate_lboard(game.MutableRuntime(), lb->info.id, lb->definition.c_str(), nullptr, 0);
    // A definition that cannot be activated costs only this leaderboard, not the load.
    lb->info.state = (result == RC_OK) ? LEADERBOARD_STATE_ACTIVE : LEADERBOARD_STATE_DISABLED;
    if (result != RC_OK)
      client->Log(LOG_LEVEL_WARN, "Leaderboard {} is not supported: {}", lb->info.id, ErrorString(result));
  }
  if (!game.rich_presence_script.empty())
  {
    const int result =
      rc_runtime_activate_richpresence(game.MutableRuntime(), game.rich_presence_script.c_str(), nullptr, 0);
    game.has_rich_presence = (result == RC_OK);
    if (result != RC_OK)
      client->Log(LOG_LEVEL_WARN, "Rich presence is not supported: {}", ErrorString(result));
  }

  UnloadGame(client);
  // From here on `op->game` is empty. The unlocks of both modes are already marked in the game
  // that ActivateForCurrentMode now works on.
  client->game = std::move(op->game);
  ActivateForCurrentMode(client);
  client->last_ping_ms = client->Now();
  client->Log(LOG_LEVEL_INFO, "Game {} loaded: {}", client->game->info.id, client->game->title);
  Finish(client, op, RESULT_OK, nullptr);
}

// Runs twice per load: first for hardcore, then, from its own reply handler, for softcore, after
// which the game is activated. Each pass adds its own flag to `unlocked`, so an achievement can
// end up with either or both.
void FetchUnlocks(Client* client, const std::shared_ptr<Operation>& op, bool hardcore)
{
  const rc_api_fetch_user_unlocks_request_t params = {client->username.c_str(), client->token.c_str(),
                                                      op->game->info.id, hardcore ? 1 : 0};
  rc_api_request_t request;
  if (!InitRequest(client, op, rc_api_init_fetch_user_unlocks_request(&request, &params)))
    return;
  SendRequest(client, &request, "unlocks", [client, op, hardcore](const ServerResponse& response) {
    if (op->aborted)
      return;
    PARSE_REPLY(parsed, "unlocks", response, rc_api_fetch_user_unlocks_response_t,
                rc_api_process_fetch_user_unlocks_response, rc_api_destroy_fetch_user_unlocks_response);
    if (parsed.reply.kind != Reply::Kind::Ok)
    {
      Finish(client, op, parsed.reply.result, parsed.reply.message.c_str());
      return;
    }
    const u8 flag = hardcore ? ACHIEVEMENT_UNLOCKED_HARDCORE : ACHIEVEMENT_UNLOCKED_SOFTCORE;
    for (u32 i = 0; i < parsed.response.num_achievement_ids; i++)
    {
      for (auto& ach : op->game->achievements)
      {
        if (ach->info.id == parsed.response.achievement_ids[i])
          ach->info.unlocked |= flag;
      }
    }
    if (hardcore)
      FetchUnlocks(client, op, false);
    else
      ActivateGame(client, op);
  });
}

void StartSession(Client* client, const std::shared_ptr<Operation>& op)
{
  const rc_api_start_session_request_t params = {client->username.c_str(), client->token.c_str(),
                                                 op->game->info.id};
  rc_api_request_t request;
  if (!InitRequest(client, op, rc_api_init_start_session_request(&request, &params)))
    return;
  SendRequest(client, &request, "startsession", [client, op](const ServerResponse& response) {
    if (op->aborted)
      return;
    PARSE_REPLY(parsed, "startsession", response, rc_api_start_session_response_t,
                rc_api_process_start_session_response, rc_api_destroy_start_session_response);
    if (parsed.reply.kind != Reply::Kind::Ok)
    {
      Finish(client, op, parsed.reply.result, parsed.reply.message.c_str());
      return;
    }
    FetchUnlocks(client, op, true);
  });
}

// The game is built into the operation, not the client: until ActivateGame a running game stays as
// it is, and an aborted or failed load leaves it untouched.
void FetchGameData(Client* client, const std::shared_ptr<Operation>& op, u32 game_id)
{
  const rc_api_fetch_game_data_request_t params = {client->username.c_str(), client->token.c_str(), game_id};
  rc_api_request_t request;
  if (!InitRequest(client, op, rc_api_init_fetch_game_data_request(&request, &params)))
    return;
  SendRequest(client, &request, "patch", [client, op](const ServerResponse& response) {
    if (op->aborted)
      return;
    PARSE_REPLY(parsed, "patch", response, rc_api_fetch_game_data_response_t, rc_api_process_fetch_game_data_response,
                rc_api_destroy_fetch_game_data_response);
    if (parsed.reply.kind != Reply::Kind::Ok)
    {
      Finish(client, op, parsed.reply.result, parsed.reply.message.c_str());
      return;
    }
    op->game = BuildGame(parsed.response, op->hash);
    StartSession(client, op);
  });
}

void StartLoad(Client* client, const std::shared_ptr<Operation>& op)
{
  // Reached also when the login that a load waited for has failed; the load's callback then learns
  // it here.
  if (!client->logged_in)
  {
    Finish(client, op, RESULT_LOGIN_REQUIRED, "Login required");
    return;
  }
  ResolveHash(client, op, [client, op](u32 game_id) { FetchGameData(client, op, game_id); });
}

void ContinueWaitingLoads(Client* client)
{
  // Swapped out first: a load that ends at once runs its callback, which may queue another load
  // while this loop goes on.
  std::vector<std::shared_ptr<Operation>> waiting;
  waiting.swap(client->loads_waiting_for_login);
  for (const std::shared_ptr<Operation>& op : waiting)
  {
    if (!op->aborted)
      StartLoad(client, op);
  }
}

} // namespace

void RetryLoginIfDue(Client* client)
{
  // AbortAsync and Logout clear `client->login`, which stops the retries even where the retry
  // record is still there.
  if (!client->login_retry || !client->login || client->login_retry->next_attempt_ms > client->Now())
    return;
  LoginRetry& retry = *client->login_retry;
  const rc_api_login_request_t params = {retry.username.c_str(), retry.token.c_str(), nullptr};
  rc_api_request_t request;
  if (rc_api_init_login_request(&request, &params) != RC_OK)
    return;
  // Not due again until this attempt has failed.
  retry.next_attempt_ms = UINT64_MAX;
  // The first attempt's operation is reused, so the handle the caller holds and its callback stay
  // the same.
  std::shared_ptr<Operation> op = client->login;
  SendRequest(client, &request, "login",
              [client, op](const ServerResponse& response) { LoginReplied(client, op, response); });
}

u32 NextRetryDelay(u32 delay_s)
{
  // 0 means no failure so far and gives 1 second; after that the delay doubles, 1, 2, 4, until it
  // meets the limit.
  return delay_s == 0 ? 1 : std::min(delay_s * 2, MAX_RETRY_DELAY_S);
}

// A configured service address, or empty for rcheevos' own. Plain HTTP only reaches a local test host.
std::string CheckedHost(const char* key)
{
  std::string host = Host::GetBaseStringSettingValue("Cheevos", key, "");
  if (host.empty() || host.starts_with("https://") || IsLoopbackHttpAddress(host))
    return host;
  WARNING_LOG("Ignoring Cheevos/{}: only HTTPS addresses (or http://127.0.0.1) are used.", key);
  return {};
}

bool IsLoopbackHttpAddress(std::string_view address)
{
  // The authority runs to the path; a user information part ("127.0.0.1:1@other") names another host.
  constexpr std::string_view SCHEME = "http://";
  constexpr std::string_view LOOPBACK = "127.0.0.1";
  if (!address.starts_with(SCHEME))
    return false;
  const std::string_view rest = address.substr(SCHEME.size());
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (!authority.starts_with(LOOPBACK))
    return false;
  const std::string_view port = authority.substr(LOOPBACK.size());
  if (port.empty())
    return true;
  // What follows the loopback address has to be a colon and one to five digits: ":8080" passes,
  // ":" alone and ".example" do not. Five digits also keep the number well inside 32 bits before
  // the range test, which refuses ":70000".
  if (port.size() < 2 || port.size() > 6 || port[0] != ':' ||
      !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; }))
  {
    return false;
  }
  const u32 number = static_cast<u32>(std::strtoul(std::string(port.substr(1)).c_str(), nullptr, 10));
  return number >= 1 && number <= 65535;
}

// Ends an operation: off the list first, then the callback, so the handle can no longer be aborted
// from inside it. `op` must not refer to the list's own element, which the erase removes.
// `message` may be a local string of the caller and is valid only during the callback.
void Finish(Client* client, const std::shared_ptr<Operation>& op, int result, const char* message)
{
  std::erase(client->operations, op);
  if (op->aborted)
    return;
  op->aborted = true; // the callback runs once
  if (op->callback)
    op->callback(result, message, client, op->userdata);
}

// The list and the reply handlers share ownership; the handle given to callers is the bare
// pointer, good until the operation finishes or is aborted.
std::shared_ptr<Operation> StartOperation(Client* client, Callback callback, void* userdata)
{
  auto op = std::make_shared<Operation>();
  op->callback = callback;
  op->userdata = userdata;
  client->operations.push_back(op);
  return op;
}

std::string ServiceText(const char* text)
{
  return text ? StringUtil::ToValidUTF8(text) : std::string();
}

std::string NoReplyMessage(const ServerResponse& server_response)
{
  // A negative status marks a body that describes the failure in words, like the one
  // ClientServerCall makes; its end is given by the length. Other statuses are named by number:
  // "No usable reply (status 502)".
  if (server_response.http_status_code < 0 && server_response.body && server_response.body_length > 0)
    return StringUtil::ToValidUTF8(std::string_view(server_response.body, server_response.body_length));
  return fmt::format("No usable reply (status {})", server_response.http_status_code);
}

const char* ErrorString(int result)
{
  switch (result)
  {
    case RESULT_API_FAILURE:
      return "API failure";
    case RESULT_LOGIN_REQUIRED:
      return "Login required";
    case RESULT_NO_GAME_LOADED:
      return "No game loaded";
    case RESULT_ABORTED:
      return "Aborted";
    case RESULT_INSUFFICIENT_BUFFER:
      return "Insufficient buffer";
    default:
      if (result <= -27 && result >= -36)
        return "Unknown error";
      return rc_error_str(result);
  }
}

void Client::Raise(const Event& event)
{
  // Without a handler the event is dropped. Events are temporaries of the caller, so a handler
  // must copy what it wants to keep.
  if (event_handler)
    event_handler(&event, this);
}

void SendRequest(Client* client, rc_api_request_t* request, std::string_view api, ReplyHandler handler)
{
  // Only the API's name: the address carries no secret, but the post data holds the token or password.
  client->Log(LOG_LEVEL_VERBOSE, "Sending {} request", api);
  auto* call = new PendingCall{client, client->alive, std::move(handler)};
  client->server_call(request, &OnServerResponse, call, client);
  // The request is released here for every caller, so a server call must have taken what it needs
  // from it before returning.
  rc_api_destroy_request(request);
}

Client* Create(ReadMemoryFunction read_memory, ServerCallFunction server_call)
{
  if (!read_memory || !server_call)
    return nullptr;

  const std::string host = CheckedHost("Host");
  const std::string image_host = CheckedHost("ImageHost");
  // rcheevos keeps the hosts for the whole process, so this affects every client; null selects its
  // default.
  rc_api_set_host(host.empty() ? nullptr : host.c_str());
  rc_api_set_image_host(image_host.empty() ? nullptr : image_host.c_str());

  Client* client = new Client();
  client->read_memory = read_memory;
  client->server_call = server_call;
  // A steady clock, so retry times do not move when the system time is set. SetTimeSource can
  // replace it.
  client->clock = [] {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
  };
  return client;
}

void Destroy(Client* client)
{
  if (!client)
    return;
  *client->alive = false;
  // These end without a callback, so a caller that waits for one must drop its handles itself.
  for (const std::shared_ptr<Operation>& op : client->operations)
    op->aborted = true;
  client->operations.clear();
  client->game.reset();
  delete client;
}

void EnableLogging(Client* client, int level, MessageCallback callback)
{
  client->log_level = level;
  client->log_callback = callback;
}

void SetUserdata(Client* client, void* userdata)
{
  client->userdata = userdata;
}

void* GetUserdata(const Client* client)
{
  return client ? client->userdata : nullptr;
}

void SetEventHandler(Client* client, EventHandler handler)
{
  client->event_handler = handler;
}

void SetTimeSource(Client* client, TimeSource time_source)
{
  client->clock = std::move(time_source);
}

void SetHardcoreEnabled(Client* client, bool enabled)
{
  if (client->hardcore == enabled)
    return;
  client->hardcore = enabled;
  if (!client->game)
    return;
  client->Log(LOG_LEVEL_INFO, "Hardcore mode {}", enabled ? "enabled" : "disabled");
  if (enabled)
  {
    // Whatever was reached in softcore mode must be earned again.
    rc_runtime_reset(client->game->MutableRuntime());
    ResetIndicators(client);
  }
  ActivateForCurrentMode(client);
  // Raised last, when the game is already active in the new mode. Leaving hardcore keeps the
  // progress and raises no reset.
  if (enabled)
    client->Raise({EVENT_RESET, nullptr, nullptr, nullptr, nullptr, nullptr});
}

bool GetHardcoreEnabled(const Client* client)
{
  return client->hardcore;
}

void SetEncoreModeEnabled(Client* client, bool enabled)
{
  // Only the flag is set; nothing in a loaded game is activated again. The same goes for the
  // unofficial and spectator modes.
  client->encore = enabled;
}

bool GetEncoreModeEnabled(const Client* client)
{
  return client->encore;
}

void SetUnofficialEnabled(Client* client, bool enabled)
{
  client->unofficial = enabled;
}

bool GetUnofficialEnabled(const Client* client)
{
  return client->unofficial;
}

void SetSpectatorModeEnabled(Client* client, bool enabled)
{
  client->spectator = enabled;
}

bool GetSpectatorModeEnabled(const Client* client)
{
  return client->spectator;
}

AsyncHandle* BeginLoginWithToken(Client* client, const char* username, const char* token, Callback callback,
                                 void* userdata)
{
  return BeginLogin(client, username, token ? token : "", nullptr, callback, userdata);
}

AsyncHandle* BeginLoginWithPassword(Client* client, const char* username, const char* password,
                                    Callback callback, void* userdata)
{
  return BeginLogin(client, username, nullptr, password ? password : "", callback, userdata);
}

const User* GetUserInfo(const Client* client)
{
  return (client && client->logged_in) ? &client->user : nullptr;
}

void Logout(Client* client)
{
  UnloadGame(client);
  client->login_retry.reset();
  if (client->login)
  {
    client->login->aborted = true;
    std::erase(client->operations, client->login);
    client->login.reset();
  }
  client->logged_in = false;
  client->username.clear();
  client->display_name.clear();
  client->token.clear();
  client->user = {};
}

AsyncHandle* BeginLoadGame(Client* client, const char* hash, Callback callback, void* userdata)
{
  if (!client)
  {
    if (callback)
      callback(RESULT_INVALID_STATE, "client is required", client, userdata);
    return nullptr;
  }
  if (!hash || !*hash)
  {
    if (callback)
      callback(RESULT_INVALID_STATE, "hash is required", client, userdata);
    return nullptr;
  }

  std::shared_ptr<Operation> op = StartOperation(client, callback, userdata);
  op->hash = hash;
  // No request goes out yet, also while a login waits for its next attempt; ContinueWaitingLoads
  // starts the load once the login is settled.
  if (client->login)
  {
    client->loads_waiting_for_login.push_back(op);
    return op.get();
  }
  StartLoad(client, op);
  // Finish sets `aborted` too, so a load that has already ended gives null instead of a handle to
  // a freed operation.
  return op->aborted ? nullptr : op.get();
}

// Accepts other media of the running game without loading anything: only the stored hash changes.
// If the hash belongs to another game, the running one stays loaded and the callback gets
// RESULT_NO_GAME_LOADED.
AsyncHandle* BeginChangeMediaFromHash(Client* client, const char* hash, Callback callback, void* userdata)
{
  if (!client || !hash || !*hash)
  {
    if (callback)
      callback(RESULT_INVALID_STATE, !client ? "client is required" : "hash is required", client, userdata);
    return nullptr;
  }
  if (!client->game)
  {
    if (callback)
      callback(RESULT_NO_GAME_LOADED, ErrorString(RESULT_NO_GAME_LOADED), client, userdata);
    return nullptr;
  }

  std::shared_ptr<Operation> op = StartOperation(client, callback, userdata);
  op->hash = hash;
  ResolveHash(client, op, [client, op](u32 game_id) {
    // Checked again, because the game may have been unloaded or replaced while the request ran.
    if (!client->game || client->game->info.id != game_id)
    {
      Finish(client, op, RESULT_NO_GAME_LOADED, "The media belongs to another game");
      return;
    }
    client->game->hash = op->hash;
    // Assigning the hash may move the string's buffer, so the pointer is taken anew.
    client->game->info.hash = client->game->hash.c_str();
    Finish(client, op, RESULT_OK, nullptr);
  });
  return op->aborted ? nullptr : op.get();
}

// Ends an operation without running its callback. A reply still on its way finds the operation
// marked and goes no further.
void AbortAsync(Client* client, AsyncHandle* handle)
{
  if (!client || !handle)
    return;
  // The handle is only compared, never dereferenced, so its operation may already be gone.
  const auto it = std::find_if(client->operations.begin(), client->operations.end(),
                               [handle](const std::shared_ptr<Operation>& op) { return op.get() == handle; });
  if (it == client->operations.end())
    return;
  (*it)->aborted = true;
  if (client->login == *it)
    client->login.reset();
  client->operations.erase(it);
}

void UnloadGame(Client* client)
{
  if (!client->game)
    return;
  client->Log(LOG_LEVEL_INFO, "Unloading game {}", client->game->info.id);
  // Pointers handed out by GetGameInfo and GetLeaderboardInfo end with this record.
  client->game.reset();
  client->progress_achievement_id = 0;
  // Queued submissions carry their own hash and still go out.
}

const Game* GetGameInfo(const Client* client)
{
  return (client && client->game) ? &client->game->info : nullptr;
}

bool IsGameLoaded(const Client* client)
{
  return client && client->game;
}

bool HasAchievements(const Client* client)
{
  if (!IsGameLoaded(client))
    return false;
  return std::any_of(client->game->achievements.begin(), client->game->achievements.end(), [client](const auto& a) {
    return a->info.category == ACHIEVEMENT_CATEGORY_CORE || client->unofficial;
  });
}

bool HasLeaderboards(const Client* client)
{
  return IsGameLoaded(client) && !client->game->leaderboards.empty();
}

bool HasRichPresence(const Client* client)
{
  return IsGameLoaded(client) && client->game->has_rich_presence;
}

// Unofficial achievements are only counted, without points. A disabled core one stays in the
// totals but never counts as unlocked. For example, core achievements of 5 points (unlocked in the
// current mode), 10 (disabled) and 25 (locked) give 3 core, 40 points, 1 unlocked with 5 points
// and 1 unsupported.
void GetUserGameSummary(const Client* client, UserGameSummary* summary)
{
  *summary = {};
  if (!IsGameLoaded(client))
    return;
  const u8 mode_flag = client->hardcore ? ACHIEVEMENT_UNLOCKED_HARDCORE : ACHIEVEMENT_UNLOCKED_SOFTCORE;
  for (const auto& ach : client->game->achievements)
  {
    const Achievement& info = ach->info;
    if (info.category == ACHIEVEMENT_CATEGORY_UNOFFICIAL)
    {
      summary->num_unofficial_achievements++;
      continue;
    }
    summary->num_core_achievements++;
    summary->points_core += info.points;
    if (info.state == ACHIEVEMENT_STATE_DISABLED)
      summary->num_unsupported_achievements++;
    else if (info.unlocked & mode_flag)
    {
      summary->num_unlocked_achievements++;
      summary->points_unlocked += info.points;
    }
  }
}

const Leaderboard* GetLeaderboardInfo(const Client* client, u32 id)
{
  if (!IsGameLoaded(client))
    return nullptr;
  for (const auto& lb : client->game->leaderboards)
  {
    if (lb->info.id == id)
      return &lb->info;
  }
  return nullptr;
}

} // namespace RCClient
