// The achievements client: login, game loading, per-frame evaluation with events, submissions with
// retries and progress blocks, built over rcheevos' runtime and its request builders and reply parsers.
// One client talks to the service through the server-call callback it is given; every call runs on the
// thread that owns the client.
//
// Not offered: achievement types (the service's game data as parsed here carries none, so every
// achievement is a standard one) and the softcore score (always 0).
#pragma once

#include "common/types.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

struct rc_api_request_t;

namespace RCClient {

struct Client;
struct AsyncHandle;

// Result codes: 0 and rcheevos' own negative codes (down to -26), then the client's.
enum : int
{
  RESULT_OK = 0,
  RESULT_INVALID_STATE = -25,
  RESULT_API_FAILURE = -27, // the service answered that the call failed
  RESULT_LOGIN_REQUIRED = -28,
  RESULT_NO_GAME_LOADED = -29,
  RESULT_ABORTED = -30,
  RESULT_INSUFFICIENT_BUFFER = -36,
};

// Text of a result code.
const char* ErrorString(int result);

enum : int
{
  LOG_LEVEL_NONE = 0,
  LOG_LEVEL_ERROR = 1,
  LOG_LEVEL_WARN = 2,
  LOG_LEVEL_INFO = 3,
  LOG_LEVEL_VERBOSE = 4,
};

enum : u32
{
  EVENT_ACHIEVEMENT_TRIGGERED = 1,
  EVENT_LEADERBOARD_STARTED = 2,
  EVENT_LEADERBOARD_FAILED = 3,
  EVENT_LEADERBOARD_SUBMITTED = 4,
  EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW = 5,
  EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE = 6,
  EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW = 7,
  EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE = 8,
  EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE = 9,
  EVENT_LEADERBOARD_TRACKER_SHOW = 10,
  EVENT_LEADERBOARD_TRACKER_HIDE = 11,
  EVENT_LEADERBOARD_TRACKER_UPDATE = 12,
  EVENT_LEADERBOARD_SCOREBOARD = 13,
  EVENT_RESET = 14,
  EVENT_GAME_COMPLETED = 15,
  EVENT_SERVER_ERROR = 16,
  EVENT_DISCONNECTED = 17,
  EVENT_RECONNECTED = 18,
};

enum : u8
{
  ACHIEVEMENT_STATE_INACTIVE = 0,
  ACHIEVEMENT_STATE_ACTIVE = 1,
  ACHIEVEMENT_STATE_UNLOCKED = 2,
  ACHIEVEMENT_STATE_DISABLED = 3, // the runtime refused its definition
};

enum : u8
{
  ACHIEVEMENT_CATEGORY_NONE = 0,
  ACHIEVEMENT_CATEGORY_CORE = 1,
  ACHIEVEMENT_CATEGORY_UNOFFICIAL = 2,
  ACHIEVEMENT_CATEGORY_CORE_AND_UNOFFICIAL = 3,
};

enum : u8
{
  ACHIEVEMENT_BUCKET_UNKNOWN = 0,
  ACHIEVEMENT_BUCKET_LOCKED = 1,
  ACHIEVEMENT_BUCKET_UNLOCKED = 2,
  ACHIEVEMENT_BUCKET_UNSUPPORTED = 3,
  ACHIEVEMENT_BUCKET_UNOFFICIAL = 4,
  ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED = 5,
  ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE = 6,
  ACHIEVEMENT_BUCKET_ALMOST_THERE = 7,
};

enum : u8
{
  ACHIEVEMENT_UNLOCKED_NONE = 0,
  ACHIEVEMENT_UNLOCKED_SOFTCORE = 1,
  ACHIEVEMENT_UNLOCKED_HARDCORE = 2,
  ACHIEVEMENT_UNLOCKED_BOTH = 3,
};

enum : u8
{
  LEADERBOARD_STATE_INACTIVE = 0,
  LEADERBOARD_STATE_ACTIVE = 1,
  LEADERBOARD_STATE_TRACKING = 2,
  LEADERBOARD_STATE_DISABLED = 3,
};

enum : u8
{
  LEADERBOARD_FORMAT_TIME = 0,
  LEADERBOARD_FORMAT_SCORE = 1,
  LEADERBOARD_FORMAT_VALUE = 2,
};

enum : u8
{
  ACHIEVEMENT_LIST_GROUPING_LOCK_STATE = 0,
  ACHIEVEMENT_LIST_GROUPING_PROGRESS = 1,
};

enum : int
{
  IMAGE_TYPE_GAME = 1,
  IMAGE_TYPE_ACHIEVEMENT = 2,
  IMAGE_TYPE_ACHIEVEMENT_LOCKED = 3,
  IMAGE_TYPE_USER = 4,
};

// HTTP status values of a response that never reached the service.
enum : int
{
  SERVER_RESPONSE_CLIENT_ERROR = -1,
  SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR = -2,
};

struct ServerResponse
{
  // Not terminated; lives only for the callback. For the negative statuses (no reply came), a sentence
  // saying what happened instead, or empty.
  const char* body;
  size_t body_length;
  int http_status_code;
};

using ServerCallback = void (*)(const ServerResponse* response, void* callback_data);
// Sends the request (POST when it has post data) and calls `callback` exactly once with the reply.
using ServerCallFunction = void (*)(const rc_api_request_t* request, ServerCallback callback, void* callback_data,
                                    Client* client);
// Copies `num_bytes` from the guest's address space; the count delivered, 0 when unreadable.
using ReadMemoryFunction = u32 (*)(u32 address, u8* buffer, u32 num_bytes, Client* client);
// `level` is one of the LOG_LEVEL values.
using MessageCallback = void (*)(int level, const char* message, const Client* client);
using Callback = void (*)(int result, const char* error_message, Client* client, void* userdata);
// Milliseconds of a monotonic clock.
using TimeSource = std::function<u64()>;

struct User
{
  const char* display_name;
  const char* username;
  const char* token;
  u32 score;
  u32 score_softcore; // not reported by the service's login reply: 0
  u32 num_unread_messages;
};

struct Game
{
  u32 id;
  u32 console_id;
  const char* title;
  const char* hash;
  const char* badge_name;
};

struct Achievement
{
  const char* title;
  const char* description;
  char badge_name[8];
  char measured_progress[24];
  float measured_percent;
  u32 id;
  u32 points;
  time_t unlock_time;
  u8 state;
  u8 category;
  u8 bucket;
  u8 unlocked;
};

struct Leaderboard
{
  const char* title;
  const char* description;
  const char* tracker_value;
  u32 id;
  u8 state;
  u8 format;
  u8 lower_is_better;
};

struct LeaderboardTracker
{
  char display[24];
  u32 id;
};

struct LeaderboardScoreboardEntry
{
  const char* username;
  char score[24];
  u32 rank;
};

struct LeaderboardScoreboard
{
  u32 leaderboard_id;
  char submitted_score[24];
  char best_score[24];
  u32 new_rank;
  u32 num_entries;
  const LeaderboardScoreboardEntry* top_entries;
  u32 num_top_entries;
};

struct ServerError
{
  const char* error_message;
  const char* api;
  int result;
  u32 related_id;
};

struct Event
{
  u32 type;
  const Achievement* achievement;
  const Leaderboard* leaderboard;
  const LeaderboardTracker* leaderboard_tracker;
  const LeaderboardScoreboard* leaderboard_scoreboard;
  const ServerError* server_error;
};

using EventHandler = void (*)(const Event* event, Client* client);

struct UserGameSummary
{
  u32 num_core_achievements;
  u32 num_unofficial_achievements;
  u32 num_unlocked_achievements;
  u32 num_unsupported_achievements;
  u32 points_core;
  u32 points_unlocked;
};

// The achievements of one group, in the game's order. The pointers live while the game stays loaded.
struct AchievementBucket
{
  std::vector<const Achievement*> achievements;
  const char* label;
  u8 bucket_type;
};

struct AchievementList
{
  std::vector<AchievementBucket> buckets; // only groups that hold an achievement
};

struct LeaderboardBucket
{
  std::vector<const Leaderboard*> leaderboards;
  const char* label;
};

struct LeaderboardList
{
  std::vector<LeaderboardBucket> buckets;
};

struct LeaderboardEntry
{
  std::string user;
  char display[24]; // the score in the leaderboard's format
  time_t submitted;
  u32 rank;
  u32 index;
};

struct LeaderboardEntryList
{
  std::vector<LeaderboardEntry> entries;
  int user_index = -1; // the logged-in user's entry, -1 when absent
};

// An award or leaderboard entry the service has not acknowledged yet, with the user who earned it.
struct PendingSubmission
{
  enum class Kind : u8
  {
    Award,
    LeaderboardEntry,
  };

  Kind kind;
  u32 id;         // the achievement's or the leaderboard's
  s32 score;      // a leaderboard entry's value; 0 for an award
  bool hardcore;  // an award's mode; entries are only sent in hardcore mode
  std::string game_hash;
  std::string username;

  bool operator==(const PendingSubmission&) const = default;
};

// Runs after a submission was queued, acknowledged or refused for good; not when one is retried.
using SubmissionsChangedHandler = void (*)(Client* client);

// The list belongs to the callback (null on failure).
using FetchLeaderboardEntriesCallback = void (*)(int result, const char* error_message, LeaderboardEntryList* list,
                                                 Client* client, void* userdata);

// Session. The service addresses come from the base settings `Cheevos`/`Host` and `Cheevos`/`ImageHost`
// (empty: the service's own); a plain-HTTP address is accepted for 127.0.0.1 only.
Client* Create(ReadMemoryFunction read_memory, ServerCallFunction server_call);
// Aborts every pending call without calling its callback.
void Destroy(Client* client);
void EnableLogging(Client* client, int level, MessageCallback callback);
void SetUserdata(Client* client, void* userdata);
void* GetUserdata(const Client* client);
void SetEventHandler(Client* client, EventHandler handler);
void SetTimeSource(Client* client, TimeSource time_source);

void SetHardcoreEnabled(Client* client, bool enabled);
bool GetHardcoreEnabled(const Client* client);
void SetEncoreModeEnabled(Client* client, bool enabled);
bool GetEncoreModeEnabled(const Client* client);
void SetUnofficialEnabled(Client* client, bool enabled);
bool GetUnofficialEnabled(const Client* client);
void SetSpectatorModeEnabled(Client* client, bool enabled);
bool GetSpectatorModeEnabled(const Client* client);

// Login. Without a client, user name or password/token the callback runs at once and no handle is given.
AsyncHandle* BeginLoginWithToken(Client* client, const char* username, const char* token, Callback callback,
                                 void* userdata);
AsyncHandle* BeginLoginWithPassword(Client* client, const char* username, const char* password,
                                    Callback callback, void* userdata);
// Null while nobody is logged in.
const User* GetUserInfo(const Client* client);
void Logout(Client* client);

// Game. A load waits for a pending login.
AsyncHandle* BeginLoadGame(Client* client, const char* hash, Callback callback, void* userdata);
AsyncHandle* BeginChangeMediaFromHash(Client* client, const char* hash, Callback callback, void* userdata);
// The handle's callback never runs.
void AbortAsync(Client* client, AsyncHandle* handle);
void UnloadGame(Client* client);
const Game* GetGameInfo(const Client* client);
bool IsGameLoaded(const Client* client);
bool HasAchievements(const Client* client);
bool HasLeaderboards(const Client* client);
bool HasRichPresence(const Client* client);
void GetUserGameSummary(const Client* client, UserGameSummary* summary);
// Null when the game has no such achievement or leaderboard.
const Achievement* GetAchievementInfo(Client* client, u32 id);
const Leaderboard* GetLeaderboardInfo(const Client* client, u32 id);
void Reset(Client* client);

// Lists of the loaded game; null without one. Progress grouping gives one bucket per bucket type present,
// lock-state grouping the locked, unlocked, unsupported and unofficial ones. Unofficial achievements are
// listed only while they are enabled.
AchievementList* CreateAchievementList(Client* client, u8 category, u8 grouping);
void DestroyAchievementList(AchievementList* list);
// One bucket of every leaderboard that is not hidden.
LeaderboardList* CreateLeaderboardList(Client* client);
void DestroyLeaderboardList(LeaderboardList* list);

// Entries of a leaderboard, from the 1-based `first`, or `count` entries around the logged-in user.
// Without a logged-in user the callback runs at once with RESULT_LOGIN_REQUIRED and no handle is given.
AsyncHandle* BeginFetchLeaderboardEntries(Client* client, u32 leaderboard_id, u32 first, u32 count,
                                          FetchLeaderboardEntriesCallback callback, void* userdata);
AsyncHandle* BeginFetchLeaderboardEntriesAroundUser(Client* client, u32 leaderboard_id, u32 count,
                                                    FetchLeaderboardEntriesCallback callback, void* userdata);
void DestroyLeaderboardEntryList(LeaderboardEntryList* list);

// Submissions. Each is sent, and retried while the service cannot be reached, only while its user is
// logged in; the others wait for that user's next login.
void SetSubmissionsChangedHandler(Client* client, SubmissionsChangedHandler handler);
// Those not acknowledged yet, in the order they were queued.
std::vector<PendingSubmission> GetPendingSubmissions(const Client* client);
// Queues submissions an earlier client left unacknowledged.
void RestorePendingSubmissions(Client* client, std::vector<PendingSubmission> submissions);

// The service's web site: the checked `Cheevos`/`Host`, else the service's own address; no trailing slash.
std::string GetSiteUrl();

// Frame and idle work.
void DoFrame(Client* client);
void Idle(Client* client);
// Length of the text written.
size_t GetRichPresenceMessage(Client* client, char* buffer, size_t buffer_size);
// The script's display and lookup texts, which hold every character a message can show.
std::vector<std::string> GetRichPresenceStrings(const Client* client);

// Progress blocks, as save states carry them. The block is made once per change of the runtime; whether the
// one of its current state is made already (nothing to make without a game).
bool IsProgressSerialized(const Client* client);
size_t ProgressSize(Client* client);
int SerializeProgressSized(Client* client, u8* buffer, size_t buffer_size);
// Null or empty: the runtime is reset. A block that would make the runtime read outside it is refused
// with RESULT_INVALID_STATE before the runtime sees it.
int DeserializeProgressSized(Client* client, const u8* serialized, size_t serialized_size);

// Image addresses, written into the caller's buffer.
int GameGetImageUrl(const Game* game, char* buffer, size_t buffer_size);
int AchievementGetImageUrl(const Achievement* achievement, int state, char* buffer, size_t buffer_size);
int UserGetImageUrl(const User* user, char* buffer, size_t buffer_size);
int LeaderboardEntryGetUserImageUrl(const LeaderboardScoreboardEntry* entry, char* buffer, size_t buffer_size);
int LeaderboardEntryGetUserImageUrl(const LeaderboardEntry* entry, char* buffer, size_t buffer_size);

} // namespace RCClient
