// The achievements client's runtime: activation, frames and their events, submissions with retries,
// rich presence, progress blocks and image addresses.
#include "core/achievements/achievements_client_private.h"

#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_runtime_types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace RCClient {
namespace {

constexpr u64 PING_INTERVAL_MS = 120 * 1000;
// How long a progress indicator stays after its last update. A further update restarts the two
// seconds.
constexpr u64 PROGRESS_HIDE_DELAY_MS = 2 * 1000;

// Runtime events of the frame being evaluated: rcheevos' handler takes no user data.
thread_local std::vector<rc_runtime_event_t>* s_frame_events = nullptr;

// Copies the event, because DoFrame handles the events after the evaluation has ended. Must run
// only while DoFrame has s_frame_events pointing at its vector; the pointer is null otherwise.
void CollectEvent(const rc_runtime_event_t* event)
{
  s_frame_events->push_back(*event);
}

// Gives the runtime a little-endian value of up to four bytes: 34 12 in memory reads as 0x1234. A
// wider request or a short read gives 0, never a partial value.
u32 Peek(u32 address, u32 num_bytes, void* ud)
{
  Client* client = static_cast<Client*>(ud);
  u8 bytes[4] = {};
  if (num_bytes > sizeof(bytes) || client->read_memory(address, bytes, num_bytes, client) < num_bytes)
    return 0;
  u32 value = 0;
  for (u32 i = 0; i < num_bytes; i++)
    value |= static_cast<u32>(bytes[i]) << (8 * i);
  return value;
}

// The bit of `unlocked` that counts in the current mode. IsMastered and ActivateForCurrentMode
// both test it, so they agree on what is already earned.
u8 ModeFlag(const Client* client)
{
  return client->hardcore ? ACHIEVEMENT_UNLOCKED_HARDCORE : ACHIEVEMENT_UNLOCKED_SOFTCORE;
}

// Needs a loaded game. Code that may run after an unload, such as HideProgress, tests client->game
// first.
AchievementRecord* FindAchievement(Client* client, u32 id)
{
  for (auto& ach : client->game->achievements)
  {
    if (ach->info.id == id)
      return ach.get();
  }
  return nullptr;
}

LeaderboardRecord* FindLeaderboard(Client* client, u32 id)
{
  for (auto& lb : client->game->leaderboards)
  {
    if (lb->info.id == id)
      return lb.get();
  }
  return nullptr;
}

} // namespace

// The order of the tests is the precedence. A disabled achievement is unsupported even if it was
// unlocked, and an unofficial one stays unofficial whatever its progress. The primed flag comes
// before the percentage, so a primed achievement at 90 % is an active challenge, not almost there.
void UpdateBucket(const Client* client, AchievementRecord* ach)
{
  // The recent group depends on the wall clock, so a stored bucket goes out of date by itself and
  // has to be refreshed before it is shown. An unlock 599 seconds old is recent, one 600 seconds
  // old is not, and an unlock time of 0 never is.
  Achievement& info = ach->info;
  if (info.state == ACHIEVEMENT_STATE_DISABLED)
    info.bucket = ACHIEVEMENT_BUCKET_UNSUPPORTED;
  else if (info.category == ACHIEVEMENT_CATEGORY_UNOFFICIAL)
    info.bucket = ACHIEVEMENT_BUCKET_UNOFFICIAL;
  else if (info.state == ACHIEVEMENT_STATE_UNLOCKED)
    info.bucket = (info.unlock_time != 0 && time(nullptr) - info.unlock_time < 10 * 60) ?
                    ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED :
                    ACHIEVEMENT_BUCKET_UNLOCKED;
  else if (ach->primed)
    info.bucket = ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE;
  else if (info.measured_percent >= 80.0f)
    info.bucket = ACHIEVEMENT_BUCKET_ALMOST_THERE;
  else
    info.bucket = ACHIEVEMENT_BUCKET_LOCKED;
  (void)client;
}

namespace {

// The event points into the record, so the record must be brought up to date before this is
// called. The same holds for the leaderboard and tracker events below.
void RaiseAchievement(Client* client, u32 type, const AchievementRecord* ach)
{
  client->Raise({type, &ach->info, nullptr, nullptr, nullptr, nullptr});
}

void RaiseLeaderboard(Client* client, u32 type, const LeaderboardRecord* lb)
{
  client->Raise({type, nullptr, &lb->info, nullptr, nullptr, nullptr});
}

void RaiseTracker(Client* client, u32 type, const LeaderboardRecord* lb)
{
  client->Raise({type, nullptr, nullptr, &lb->tracker, nullptr, nullptr});
}

void FormatTracker(LeaderboardRecord* lb, int value)
{
  rc_runtime_format_lboard_value(lb->tracker.display, sizeof(lb->tracker.display), value, lb->value_format);
}

// Clears the id before raising the event, so that a handler calling back in finds no indicator
// shown and the event is not raised twice. If the game or the achievement has gone, the id is
// cleared without an event.
void HideProgress(Client* client)
{
  if (client->progress_achievement_id == 0)
    return;
  AchievementRecord* ach = client->game ? FindAchievement(client, client->progress_achievement_id) : nullptr;
  client->progress_achievement_id = 0;
  if (ach)
    RaiseAchievement(client, EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE, ach);
}

// Whether the core achievements that the runtime supports are all unlocked in the current mode.
// Disabled ones are skipped, since they cannot be earned. A set with nothing to count is not
// mastered, which `any` takes care of.
bool IsMastered(const Client* client)
{
  const u8 flag = ModeFlag(client);
  bool any = false;
  for (const auto& ach : client->game->achievements)
  {
    if (ach->info.category != ACHIEVEMENT_CATEGORY_CORE || ach->info.state == ACHIEVEMENT_STATE_DISABLED)
      continue;
    if (!(ach->info.unlocked & flag))
      return false;
    any = true;
  }
  return any;
}

// Moves an active achievement to unlocked: out of the runtime, indicators down, record updated,
// then the events and the submission. The state test means that a further trigger event for it
// does nothing.
void AchievementTriggered(Client* client, AchievementRecord* ach)
{
  if (ach->info.state != ACHIEVEMENT_STATE_ACTIVE)
    return;
  rc_runtime_deactivate_achievement(client->game->MutableRuntime(), ach->info.id);
  if (ach->primed)
  {
    ach->primed = false;
    RaiseAchievement(client, EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, ach);
  }
  if (client->progress_achievement_id == ach->info.id)
    HideProgress(client);

  // Taken before the unlock is recorded, so that completion is raised only on the step to a full
  // set. With 19 of 20 earned this is false and the test after the unlock is true. When an encore
  // run triggers an achievement of a finished set, both are true and no event follows.
  const bool was_mastered = IsMastered(client);
  ach->info.state = ACHIEVEMENT_STATE_UNLOCKED;
  ach->info.unlocked |= client->hardcore ? ACHIEVEMENT_UNLOCKED_BOTH : ACHIEVEMENT_UNLOCKED_SOFTCORE;
  ach->info.unlock_time = time(nullptr);
  UpdateBucket(client, ach);
  client->Log(LOG_LEVEL_INFO, "Achievement {} unlocked: {}", ach->info.id, ach->title);
  RaiseAchievement(client, EVENT_ACHIEVEMENT_TRIGGERED, ach);

  const bool core = ach->info.category == ACHIEVEMENT_CATEGORY_CORE;
  // Unofficial unlocks and those of a spectator update the record and raise the trigger event, but
  // are not sent.
  if (core && !client->spectator)
  {
    QueueSubmission(client, {PendingSubmission::Kind::Award, ach->info.id, 0, client->hardcore, client->game->hash,
                             client->username});
  }
  if (core && !was_mastered && IsMastered(client))
    client->Raise({EVENT_GAME_COMPLETED, nullptr, nullptr, nullptr, nullptr, nullptr});
}

// Refreshes the percentage, the text and the group, then shows or updates the indicator. A value
// of 30 with a target of 40 gives 75 %; 50 with the same target is capped at 100 %.
void ProgressUpdated(Client* client, AchievementRecord* ach)
{
  const rc_runtime_t* runtime = &client->game->Runtime();
  unsigned value = 0, target = 0;
  // A target read as a signed number must be a positive count: a negative one (a float target of -5.5
  // becomes 4294967291) has no progress to show.
  if (!rc_runtime_get_achievement_measured(runtime, ach->info.id, &value, &target) || static_cast<s32>(target) <= 0)
  {
    if (client->progress_achievement_id == ach->info.id)
      HideProgress(client);
    return;
  }
  ach->info.measured_percent = std::min(100.0f, 100.0f * static_cast<float>(value) / static_cast<float>(target));
  rc_runtime_format_achievement_measured(runtime, ach->info.id, ach->info.measured_progress,
                                         sizeof(ach->info.measured_progress));
  UpdateBucket(client, ach);

  // There is one progress indicator for all achievements. When another achievement held it, this
  // one takes over with a SHOW event and no HIDE for the earlier one, so a handler has to treat
  // SHOW as a replacement.
  const bool shown = client->progress_achievement_id == ach->info.id;
  client->progress_achievement_id = ach->info.id;
  client->progress_update_ms = client->Now();
  RaiseAchievement(client,
                   shown ? EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE : EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW,
                   ach);
}

void HandleAchievementEvent(Client* client, const rc_runtime_event_t& event)
{
  AchievementRecord* ach = FindAchievement(client, event.id);
  if (!ach)
    return;
  switch (event.type)
  {
    case RC_RUNTIME_EVENT_ACHIEVEMENT_TRIGGERED:
      AchievementTriggered(client, ach);
      break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PRIMED:
      // The flag filters repeats: SHOW is raised on the change to primed and not again while it
      // lasts.
      if (!ach->primed)
      {
        ach->primed = true;
        UpdateBucket(client, ach);
        RaiseAchievement(client, EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, ach);
      }
      break;
    // Any of these three ends a challenge. They also arrive for achievements that were not primed,
    // and those need no HIDE event.
    case RC_RUNTIME_EVENT_ACHIEVEMENT_UNPRIMED:
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PAUSED:
    case RC_RUNTIME_EVENT_ACHIEVEMENT_RESET:
      if (ach->primed)
      {
        ach->primed = false;
        UpdateBucket(client, ach);
        RaiseAchievement(client, EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, ach);
      }
      break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PROGRESS_UPDATED:
      ProgressUpdated(client, ach);
      break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_DISABLED:
      // Lasting for this record: ActivateForCurrentMode skips disabled achievements and IsMastered
      // stops counting them.
      ach->info.state = ACHIEVEMENT_STATE_DISABLED;
      UpdateBucket(client, ach);
      break;
    default:
      break;
  }
}

// Keeps the record's state in step with the attempt, tracking from STARTED until CANCELED or
// TRIGGERED. ResetIndicators and ShowRestoredTrackers go by that state to know which trackers are
// on show.
void HandleLeaderboardEvent(Client* client, const rc_runtime_event_t& event)
{
  LeaderboardRecord* lb = FindLeaderboard(client, event.id);
  if (!lb)
    return;
  switch (event.type)
  {
    case RC_RUNTIME_EVENT_LBOARD_STARTED:
      lb->info.state = LEADERBOARD_STATE_TRACKING;
      // The tracker events point at this text, so it is formatted before they are raised.
      FormatTracker(lb, event.value);
      RaiseLeaderboard(client, EVENT_LEADERBOARD_STARTED, lb);
      RaiseTracker(client, EVENT_LEADERBOARD_TRACKER_SHOW, lb);
      break;
    case RC_RUNTIME_EVENT_LBOARD_UPDATED:
      FormatTracker(lb, event.value);
      RaiseTracker(client, EVENT_LEADERBOARD_TRACKER_UPDATE, lb);
      break;
    case RC_RUNTIME_EVENT_LBOARD_CANCELED:
      lb->info.state = LEADERBOARD_STATE_ACTIVE;
      RaiseLeaderboard(client, EVENT_LEADERBOARD_FAILED, lb);
      RaiseTracker(client, EVENT_LEADERBOARD_TRACKER_HIDE, lb);
      break;
    case RC_RUNTIME_EVENT_LBOARD_TRIGGERED:
      lb->info.state = LEADERBOARD_STATE_ACTIVE;
      FormatTracker(lb, event.value);
      RaiseTracker(client, EVENT_LEADERBOARD_TRACKER_HIDE, lb);
      RaiseLeaderboard(client, EVENT_LEADERBOARD_SUBMITTED, lb);
      // Softcore and spectator attempts raise the same events but queue nothing.
      if (client->hardcore && !client->spectator)
      {
        QueueSubmission(client, {PendingSubmission::Kind::LeaderboardEntry, lb->info.id, event.value, true,
                                 client->game->hash, client->username});
      }
      break;
    case RC_RUNTIME_EVENT_LBOARD_DISABLED:
      lb->info.state = LEADERBOARD_STATE_DISABLED;
      break;
    default:
      break;
  }
}

// Achievements and leaderboards are looked up by id in separate lists, so DoFrame must know which
// kind an event is for. Types not named here go to HandleAchievementEvent, which ignores those it
// does not know.
bool IsLeaderboardEvent(char type)
{
  return type == RC_RUNTIME_EVENT_LBOARD_STARTED || type == RC_RUNTIME_EVENT_LBOARD_CANCELED ||
         type == RC_RUNTIME_EVENT_LBOARD_UPDATED || type == RC_RUNTIME_EVENT_LBOARD_TRIGGERED ||
         type == RC_RUNTIME_EVENT_LBOARD_DISABLED;
}

// Submissions.

const char* SubmissionApi(const Submission& submission)
{
  return submission.kind == Submission::Kind::Award ? "award_achievement" : "submit_lboard_entry";
}

void NotifySubmissionsChanged(Client* client)
{
  if (client->submissions_changed)
    client->submissions_changed(client);
}

// Takes an answered submission off the queue, after success or a final refusal, and tells the
// owner. The in-flight test leaves alone an entry with the same id that is still waiting to be
// sent.
void SubmissionFinished(Client* client, u32 index_id, Submission::Kind kind)
{
  std::erase_if(client->submissions,
                [&](const Submission& s) { return s.in_flight && s.id == index_id && s.kind == kind; });
  NotifySubmissionsChanged(client);
  // Reconnection is announced when the user's queue has emptied, not at the first answer: with
  // three submissions waiting, the event follows the third.
  if (client->disconnected && !HasSubmissionsToSend(client))
  {
    client->disconnected = false;
    client->Log(LOG_LEVEL_INFO, "Service reachable again");
    client->Raise({EVENT_RECONNECTED, nullptr, nullptr, nullptr, nullptr, nullptr});
  }
}

// Submissions are found again by id and kind, not through a pointer kept since sending, because
// the vector may have grown or lost entries before the reply came.
Submission* FindInFlight(Client* client, u32 id, Submission::Kind kind)
{
  for (Submission& s : client->submissions)
  {
    if (s.in_flight && s.id == id && s.kind == kind)
      return &s;
  }
  return nullptr;
}

// A retryable failure keeps the entry and schedules another attempt. Any other failure raises a
// server error and drops the entry for good.
void SubmissionFailed(Client* client, u32 id, Submission::Kind kind, const Reply& reply)
{
  Submission* submission = FindInFlight(client, id, kind);
  if (!submission)
    return;
  if (reply.kind == Reply::Kind::Retryable)
  {
    submission->in_flight = false;
    submission->retry_delay_s = NextRetryDelay(submission->retry_delay_s);
    // The delay starts at 1 s and doubles up to 120 s. A failure at 50000 ms with a delay of 4 s
    // is due again at 54000 ms. Being later than the time SendDueSubmissions works with, it also
    // keeps that loop from picking the entry straight up again.
    submission->next_attempt_ms = client->Now() + u64{submission->retry_delay_s} * 1000;
    client->Log(LOG_LEVEL_WARN, "{} {} failed, retrying in {} s: {}", SubmissionApi(*submission), id,
                submission->retry_delay_s, reply.message);
    // The flag makes a run of failures raise a single event, until SubmissionFinished clears it.
    if (!client->disconnected)
    {
      client->disconnected = true;
      client->Raise({EVENT_DISCONNECTED, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
    return;
  }

  client->Log(LOG_LEVEL_ERROR, "{} {} failed: {}", SubmissionApi(*submission), id, reply.message);
  // Borrows the text of `reply`, so a handler that wants to keep the message has to copy it.
  const ServerError error = {reply.message.c_str(), SubmissionApi(*submission), reply.result, id};
  client->Raise({EVENT_SERVER_ERROR, nullptr, nullptr, nullptr, nullptr, &error});
  SubmissionFinished(client, id, kind);
}

void AwardReplied(Client* client, u32 id, const ServerResponse& server_response)
{
  rc_api_award_achievement_response_t response = {};
  const Reply reply =
    ParseReply(client, "award_achievement", server_response, &response, rc_api_process_award_achievement_response);
  if (reply.kind == Reply::Kind::Ok)
  {
    // A new score of 0 is not stored, so the user keeps the score already known.
    if (client->logged_in && response.new_player_score != 0)
      client->user.score = response.new_player_score;
    client->Log(LOG_LEVEL_INFO, "Achievement {} awarded", id);
    SubmissionFinished(client, id, Submission::Kind::Award);
  }
  else
  {
    SubmissionFailed(client, id, Submission::Kind::Award, reply);
  }
  rc_api_destroy_award_achievement_response(&response);
}

void EntryReplied(Client* client, u32 id, const ServerResponse& server_response)
{
  rc_api_submit_lboard_entry_response_t response = {};
  const Reply reply =
    ParseReply(client, "submit_lboard_entry", server_response, &response, rc_api_process_submit_lboard_entry_response);
  if (reply.kind != Reply::Kind::Ok)
  {
    SubmissionFailed(client, id, Submission::Kind::LeaderboardEntry, reply);
    rc_api_destroy_submit_lboard_entry_response(&response);
    return;
  }

  client->Log(LOG_LEVEL_INFO, "Leaderboard {} entry submitted: rank {} of {}", id, response.new_rank,
              response.num_entries);
  // The game may have been unloaded or changed since the entry was sent. Without the leaderboard
  // there is no scoreboard event, but the submission is finished all the same.
  LeaderboardRecord* lb = client->game ? FindLeaderboard(client, id) : nullptr;
  if (lb)
  {
    // Both vectors get their full size before any c_str() is taken: growing `usernames` could move
    // its strings and leave the entries pointing at freed memory. The scoreboard is made of
    // locals, so handlers must copy what they keep.
    std::vector<LeaderboardScoreboardEntry> entries(response.num_top_entries);
    std::vector<std::string> usernames(response.num_top_entries);
    for (u32 i = 0; i < response.num_top_entries; i++)
    {
      usernames[i] = ServiceText(response.top_entries[i].username);
      entries[i].username = usernames[i].c_str();
      entries[i].rank = response.top_entries[i].rank;
      rc_runtime_format_lboard_value(entries[i].score, sizeof(entries[i].score), response.top_entries[i].score,
                                     lb->value_format);
    }
    LeaderboardScoreboard scoreboard = {};
    scoreboard.leaderboard_id = id;
    rc_runtime_format_lboard_value(scoreboard.submitted_score, sizeof(scoreboard.submitted_score),
                                   response.submitted_score, lb->value_format);
    rc_runtime_format_lboard_value(scoreboard.best_score, sizeof(scoreboard.best_score), response.best_score,
                                   lb->value_format);
    scoreboard.new_rank = response.new_rank;
    scoreboard.num_entries = response.num_entries;
    scoreboard.top_entries = entries.data();
    scoreboard.num_top_entries = response.num_top_entries;
    client->Raise({EVENT_LEADERBOARD_SCOREBOARD, nullptr, &lb->info, nullptr, &scoreboard, nullptr});
  }
  rc_api_destroy_submit_lboard_entry_response(&response);
  SubmissionFinished(client, id, Submission::Kind::LeaderboardEntry);
}

// Marks the entry in flight first, because a reply that arrives inside SendRequest finds its entry
// by that mark. Such a reply may also erase the entry, so `submission` must not be touched after
// SendRequest, and the handlers capture a copy of the id.
void SendSubmission(Client* client, Submission& submission)
{
  submission.in_flight = true;
  rc_api_request_t request;
  const u32 id = submission.id;
  if (submission.kind == Submission::Kind::Award)
  {
    const rc_api_award_achievement_request_t params = {client->username.c_str(), client->token.c_str(), id,
                                                       submission.hardcore ? 1 : 0, submission.game_hash.c_str()};
    // A request that cannot be built counts as a final failure. The entry is dropped, where a
    // retry would fail the same way again.
    if (const int result = rc_api_init_award_achievement_request(&request, &params); result != RC_OK)
    {
      SubmissionFailed(client, id, submission.kind, {Reply::Kind::Failed, result, ErrorString(result)});
      return;
    }
    SendRequest(client, &request, "award_achievement",
                [client, id](const ServerResponse& response) { AwardReplied(client, id, response); });
  }
  else
  {
    const rc_api_submit_lboard_entry_request_t params = {client->username.c_str(), client->token.c_str(), id,
                                                         submission.score, submission.game_hash.c_str()};
    if (const int result = rc_api_init_submit_lboard_entry_request(&request, &params); result != RC_OK)
    {
      SubmissionFailed(client, id, submission.kind, {Reply::Kind::Failed, result, ErrorString(result)});
      return;
    }
    SendRequest(client, &request, "submit_lboard_entry",
                [client, id](const ServerResponse& response) { EntryReplied(client, id, response); });
  }
}

// Sends what is due for the logged-in user; entries of other users stay queued until they log in.
// The loop ends because a round leaves its entry in flight, removed, or with its next attempt
// later than `now`, which is read once.
void SendDueSubmissions(Client* client)
{
  if (!client->logged_in)
    return;
  const u64 now = client->Now();
  // A reply may arrive inside the server call and change the list: look the next one up afresh.
  for (;;)
  {
    auto it = std::find_if(client->submissions.begin(), client->submissions.end(), [client, now](const Submission& s) {
      return !s.in_flight && s.next_attempt_ms <= now && s.username == client->username;
    });
    if (it == client->submissions.end())
      return;
    SendSubmission(client, *it);
  }
}

// Needs a loaded game and a login, which Idle checks. An empty rich presence text is passed as
// null. The reply is ignored, so a failed ping is simply followed by the next one.
void Ping(Client* client)
{
  char rich_presence[256] = {};
  if (client->game->has_rich_presence)
    GetRichPresenceMessage(client, rich_presence, sizeof(rich_presence));
  const rc_api_ping_request_t params = {client->username.c_str(), client->token.c_str(), client->game->info.id,
                                        rich_presence[0] ? rich_presence : nullptr};
  rc_api_request_t request;
  if (rc_api_init_ping_request(&request, &params) != RC_OK)
    return;
  SendRequest(client, &request, "ping", [](const ServerResponse&) {});
}

// Progress blocks. rcheevos stops at the end of the block, but it changes the runtime as it reads and
// resets it when the block turns out damaged; inside a chunk it reads as far as the loaded definitions
// and the flags in the block say, not as far as the chunk's size. This walks the block the way the
// reader will first, refusing any read that leaves its chunk or the block, so that a refused block
// leaves the runtime as it was.

constexpr u32 CHUNK_MEMREFS = 0x4645524D;      // "MREF"
// The tags are four characters read as a little-endian number: "VARS" is 56 41 52 53 in the block
// and reads as 0x53524156.
constexpr u32 CHUNK_VARIABLES = 0x53524156;    // "VARS"
constexpr u32 CHUNK_ACHIEVEMENT = 0x56484341;  // "ACHV"
constexpr u32 CHUNK_LEADERBOARD = 0x4452424C;  // "LBRD"
constexpr u32 CHUNK_RICHPRESENCE = 0x48434952; // "RICH"
constexpr u32 CHUNK_DONE = 0x454E4F44;         // "DONE"
constexpr u32 PROGRESS_MARKER = 0x0A504152;    // "RAP\n"
constexpr u32 MD5_SIZE = 16;
// Flags saved with a condition. Each of the two that is set means that two more 32-bit values
// follow for that operand.
constexpr u32 CONDITION_OPERAND1_STATE = 0x10000;
constexpr u32 CONDITION_OPERAND2_STATE = 0x100000;
// Flag saved with a variable: a condition set follows its values.
constexpr u32 VARIABLE_HAS_CONDITIONS = 0x1000000;

// Checks a block against the loaded definitions without changing the runtime. m_offset is the read
// position and m_end the current limit: the end of the block for a chunk header, the end of the
// chunk for its content. All access to the data passes through Read or Skip, which hold that
// limit. The runtime and the data are borrowed, and Walk starts from m_offset, so a walker serves
// for one walk.
class ProgressWalker
{
public:
  ProgressWalker(const rc_runtime_t* runtime, const u8* data, size_t size)
    : m_runtime(runtime), m_data(data), m_size(size)
  {
  }

  // True once the marker and the chunks up to DONE have been walked. A block that ends without
  // DONE fails at the next header, and bytes after DONE are not looked at.
  bool Walk()
  {
    u32 marker;
    m_end = m_size;
    if (!Read(&marker) || marker != PROGRESS_MARKER)
      return false;

    std::vector<const rc_value_t*> variables;
    for (const rc_value_t* v = m_runtime->variables; v; v = v->next)
      variables.push_back(v);

    for (;;)
    {
      u32 id, size;
      m_end = m_size;
      // Compares the size with what is left instead of adding it to the offset, which could
      // overflow. With 100 bytes and the offset at 40, a size of 60 passes and 61 does not.
      if (!Read(&id) || !Read(&size) || size > m_size - m_offset)
        return false;
      const size_t chunk_start = m_offset;
      m_end = chunk_start + size;
      bool ok = true;
      switch (id)
      {
        case CHUNK_MEMREFS:
          break; // entries of 16 bytes, as many as the size holds
        case CHUNK_VARIABLES:
          ok = WalkVariables(&variables);
          break;
        case CHUNK_ACHIEVEMENT:
          ok = WalkAchievement();
          break;
        case CHUNK_LEADERBOARD:
          ok = WalkLeaderboard();
          break;
        case CHUNK_RICHPRESENCE:
          ok = WalkRichPresence();
          break;
        case CHUNK_DONE:
          // Checks that the digest is present, not its value.
          return Skip(MD5_SIZE);
        default:
          break;
      }
      if (!ok)
        return false;
      // Goes by the size in the header, whatever the walk covered, so a chunk can be left early
      // when its id or definition is not loaded. A chunk of size 0 still moves on past its header,
      // so the loop cannot stall.
      m_offset = chunk_start + size;
    }
  }

private:
  bool Read(u32* value)
  {
    // The first comparison keeps the unsigned subtraction in the second from wrapping round to a
    // huge number.
    if (m_offset > m_end || m_end - m_offset < sizeof(u32))
      return false;
    std::memcpy(value, m_data + m_offset, sizeof(u32)); // little-endian host
    m_offset += sizeof(u32);
    return true;
  }

  bool Skip(size_t count)
  {
    if (m_offset > m_end || m_end - m_offset < count)
      return false;
    m_offset += count;
    return true;
  }

  // The return value says whether the digest fits in the chunk, `match` whether it is that of the
  // loaded definition. A mismatch is not damage: the block was made with another definition, and
  // the callers leave the rest of the chunk unread.
  bool MatchMD5(const unsigned char* md5, bool* match)
  {
    if (!Skip(MD5_SIZE))
      return false;
    *match = std::memcmp(m_data + m_offset - MD5_SIZE, md5, MD5_SIZE) == 0;
    return true;
  }

  // Walks one value for the set, two for each condition and two more for each flagged operand.
  // Three conditions with one flagged operand take 4 + 3 * 8 + 8 = 36 bytes. The number of
  // conditions comes from the loaded definition, not from the block.
  bool WalkCondset(const rc_condset_t* condset)
  {
    u32 value;
    if (!condset || !Read(&value))
      return false;
    for (const rc_condition_t* cond = condset->conditions; cond; cond = cond->next)
    {
      u32 flags;
      if (!Read(&value) || !Read(&flags))
        return false;
      if (flags & CONDITION_OPERAND1_STATE)
      {
        // Saved state for an operand that is not a memory reference in the loaded definition has
        // nowhere to go, so the block is refused.
        if (!rc_operand_is_memref(&cond->operand1) || !Skip(2 * sizeof(u32)))
          return false;
      }
      if (flags & CONDITION_OPERAND2_STATE)
      {
        if (!rc_operand_is_memref(&cond->operand2) || !Skip(2 * sizeof(u32)))
          return false;
      }
    }
    return true;
  }

  // Two values, then the requirement and the alternatives in the order of the definition. A
  // definition without a requirement has nothing for it in the block.
  bool WalkTrigger(const rc_trigger_t* trigger)
  {
    if (!Skip(2 * sizeof(u32)))
      return false;
    if (trigger->requirement && !WalkCondset(trigger->requirement))
      return false;
    for (const rc_condset_t* alt = trigger->alternative; alt; alt = alt->next)
    {
      if (!WalkCondset(alt))
        return false;
    }
    return true;
  }

  // The flags come before the two values. If they announce conditions and the definition has none,
  // WalkCondset gets a null pointer and refuses the block.
  bool WalkVariable(const rc_value_t* variable)
  {
    u32 flags;
    if (!Read(&flags) || !Skip(2 * sizeof(u32)))
      return false;
    return !(flags & VARIABLE_HAS_CONDITIONS) || WalkCondset(variable->conditions);
  }

  // The block names variables by this hash: 33 times the hash so far plus the next character,
  // modulo 2^32. "A" gives 5381 * 33 + 65 = 177638. Characters are taken as signed whatever the
  // platform's plain char is, so the byte 0xE9 adds -23.
  static u32 NameHash(const char* name)
  {
    u32 hash = 5381;
    for (const char* p = name; *p; p++)
      hash = (hash << 5) + hash + static_cast<u32>(static_cast<int>(static_cast<signed char>(*p)));
    return hash;
  }

  bool WalkVariables(std::vector<const rc_value_t*>* variables)
  {
    u32 count;
    if (!Read(&count))
      return false;
    if (!m_runtime->variables)
      return true;
    // The count comes from the block, but a false one cannot run on: a round reads at least four
    // bytes, and Read fails at the end of the chunk.
    for (u32 i = 0; i < count; i++)
    {
      u32 hash;
      if (!Read(&hash))
        return false;
      // Each variable is read once; the reader drops it from its list afterwards.
      const auto it = std::find_if(variables->begin(), variables->end(),
                                   [hash](const rc_value_t* v) { return NameHash(v->name) == hash; });
      if (it == variables->end())
        continue;
      const rc_value_t* variable = *it;
      variables->erase(it);
      if (!WalkVariable(variable))
        return false;
    }
    return true;
  }

  // An id the runtime does not hold is no error, and the rest of its chunk is passed over. This
  // covers an achievement that was unlocked after the block was made and has left the runtime
  // since.
  bool WalkAchievement()
  {
    u32 id;
    if (!Read(&id))
      return false;
    for (u32 i = 0; i < m_runtime->trigger_count; i++)
    {
      const rc_runtime_trigger_t& entry = m_runtime->triggers[i];
      if (entry.id != id || !entry.trigger)
        continue;
      bool match;
      if (!MatchMD5(entry.md5, &match))
        return false;
      return !match || WalkTrigger(entry.trigger);
    }
    return true;
  }

  // Follows the same scheme as an achievement. After the digest come one value, the start, submit
  // and cancel triggers and the variable, in that order; the first part that does not fit ends the
  // walk.
  bool WalkLeaderboard()
  {
    u32 id;
    if (!Read(&id))
      return false;
    for (u32 i = 0; i < m_runtime->lboard_count; i++)
    {
      const rc_runtime_lboard_t& entry = m_runtime->lboards[i];
      if (entry.id != id || !entry.lboard)
        continue;
      bool match;
      if (!MatchMD5(entry.md5, &match))
        return false;
      if (!match)
        return true;
      const rc_lboard_t* lboard = entry.lboard;
      return Skip(sizeof(u32)) && WalkTrigger(&lboard->start) && WalkTrigger(&lboard->submit) &&
             WalkTrigger(&lboard->cancel) && WalkVariable(&lboard->value);
    }
    return true;
  }

  bool WalkRichPresence()
  {
    // With no rich presence loaded, or a script other than the block's, the chunk is passed over
    // and the walk goes on.
    const rc_runtime_richpresence_t* rp = m_runtime->richpresence;
    if (!rp || !rp->richpresence)
      return true;
    bool match;
    if (!MatchMD5(rp->md5, &match))
      return false;
    if (!match)
      return true;
    // The last display is the default one, without a condition.
    for (const rc_richpresence_display_t* d = rp->richpresence->first_display; d && d->next; d = d->next)
    {
      if (!WalkTrigger(&d->trigger))
        return false;
    }
    return true;
  }

  const rc_runtime_t* m_runtime;
  const u8* m_data;
  size_t m_size;
  size_t m_offset = 0;
  size_t m_end = 0;
};

// Copies the address with its terminator, so 64 characters need a buffer of 65. A buffer that is
// too small is left untouched. The built request is released in both cases.
int CopyUrl(const rc_api_fetch_image_request_t& params, char* buffer, size_t buffer_size)
{
  rc_api_request_t request;
  const int result = rc_api_init_fetch_image_request(&request, &params);
  if (result != RC_OK)
    return result;
  const size_t length = std::strlen(request.url);
  const int copied = (length < buffer_size) ? RESULT_OK : RESULT_INSUFFICIENT_BUFFER;
  if (copied == RESULT_OK)
    std::memcpy(buffer, request.url, length + 1);
  rc_api_destroy_request(&request);
  return copied;
}

} // namespace

// Brings the runtime and the records into line with the hardcore, encore and unofficial settings;
// needs a loaded game. Achievements that are already active are not activated again, so they keep
// their state in the runtime.
void ActivateForCurrentMode(Client* client)
{
  GameRecord& game = *client->game;
  const u8 flag = ModeFlag(client);
  for (auto& ach : game.achievements)
  {
    Achievement& info = ach->info;
    if (info.state == ACHIEVEMENT_STATE_DISABLED)
      continue;
    const bool wanted = info.category == ACHIEVEMENT_CATEGORY_CORE || client->unofficial;
    // Encore treats earned achievements as locked, so that they can trigger again. Without it, one
    // earned in softcore alone is active in hardcore mode and unlocked in softcore mode.
    const bool locked = client->encore || !(info.unlocked & flag);
    if (wanted && locked)
    {
      if (info.state != ACHIEVEMENT_STATE_ACTIVE)
      {
        const int result =
          rc_runtime_activate_achievement(game.MutableRuntime(), info.id, ach->definition.c_str(), nullptr, 0);
        // A definition the runtime refuses disables this achievement alone; the loop carries on
        // with the others.
        if (result != RC_OK)
        {
          client->Log(LOG_LEVEL_WARN, "Achievement {} is not supported: {}", info.id, ErrorString(result));
          info.state = ACHIEVEMENT_STATE_DISABLED;
          UpdateBucket(client, ach.get());
          continue;
        }
      }
      info.state = ACHIEVEMENT_STATE_ACTIVE;
    }
    else
    {
      if (info.state == ACHIEVEMENT_STATE_ACTIVE)
        rc_runtime_deactivate_achievement(game.MutableRuntime(), info.id);
      info.state = (info.unlocked & flag) ? ACHIEVEMENT_STATE_UNLOCKED : ACHIEVEMENT_STATE_INACTIVE;
    }
    ach->primed = false;
    UpdateBucket(client, ach.get());
  }
}

namespace {

// Fills the PendingSubmission part and leaves the retry fields at their defaults, so the entry is
// due at once with no delay behind it. Does not tell the owner or send anything; that is up to the
// callers.
void AppendSubmission(Client* client, PendingSubmission submission)
{
  Submission queued;
  static_cast<PendingSubmission&>(queued) = std::move(submission);
  queued.next_attempt_ms = client->Now();
  client->submissions.push_back(std::move(queued));
}

} // namespace

void QueueSubmission(Client* client, PendingSubmission submission)
{
  AppendSubmission(client, std::move(submission));
  // Kept by the owner before the request goes out, so that a program ended meanwhile sends it next time.
  NotifySubmissionsChanged(client);
  SendDueSubmissions(client);
}

// Entries of other users do not count, so SubmissionFinished can announce reconnection while they
// still wait.
bool HasSubmissionsToSend(const Client* client)
{
  return client->logged_in && std::any_of(client->submissions.begin(), client->submissions.end(),
                                          [client](const Submission& s) { return s.username == client->username; });
}

void SetSubmissionsChangedHandler(Client* client, SubmissionsChangedHandler handler)
{
  client->submissions_changed = handler;
}

// Copies the PendingSubmission part, without retry times or in-flight marks. Entries in flight are
// included: if the program ends before their reply, restoring the list sends them again.
std::vector<PendingSubmission> GetPendingSubmissions(const Client* client)
{
  return std::vector<PendingSubmission>(client->submissions.begin(), client->submissions.end());
}

// Appends behind what is already queued and does not call the changed handler. Before a login
// nothing is sent; Idle picks the entries up once their user is logged in.
void RestorePendingSubmissions(Client* client, std::vector<PendingSubmission> submissions)
{
  for (PendingSubmission& submission : submissions)
    AppendSubmission(client, std::move(submission));
  SendDueSubmissions(client);
}

// Takes the indicators down and raises their HIDE events without touching the runtime; needs a
// loaded game. Leaderboards go from tracking back to active, which ShowRestoredTrackers requires
// before it shows them again.
void ResetIndicators(Client* client)
{
  HideProgress(client);
  for (auto& ach : client->game->achievements)
  {
    if (ach->primed)
    {
      ach->primed = false;
      UpdateBucket(client, ach.get());
      RaiseAchievement(client, EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, ach.get());
    }
  }
  for (auto& lb : client->game->leaderboards)
  {
    if (lb->info.state == LEADERBOARD_STATE_TRACKING)
    {
      lb->info.state = LEADERBOARD_STATE_ACTIVE;
      RaiseTracker(client, EVENT_LEADERBOARD_TRACKER_HIDE, lb.get());
    }
  }
}

namespace {

void ShowRestoredTrackers(Client* client)
{
  const rc_runtime_t& runtime = client->game->Runtime();
  for (u32 i = 0; i < runtime.lboard_count; i++)
  {
    const rc_runtime_lboard_t& entry = runtime.lboards[i];
    LeaderboardRecord* lb = entry.lboard ? FindLeaderboard(client, entry.id) : nullptr;
    // Takes attempts that run in the runtime while their record is merely active. Trackers already
    // on show and disabled leaderboards are passed over.
    if (!lb || entry.lboard->state != RC_LBOARD_STATE_STARTED || lb->info.state != LEADERBOARD_STATE_ACTIVE)
      continue;
    lb->info.state = LEADERBOARD_STATE_TRACKING;
    FormatTracker(lb, static_cast<int>(entry.lboard->value.value.value));
    RaiseTracker(client, EVENT_LEADERBOARD_TRACKER_SHOW, lb);
  }
}

} // namespace

// The pointer leads into the game's record and is good while that record lives. The group is
// refreshed first because the recent one runs out with time.
const Achievement* GetAchievementInfo(Client* client, u32 id)
{
  if (!IsGameLoaded(client))
    return nullptr;
  AchievementRecord* ach = FindAchievement(client, id);
  if (!ach)
    return nullptr;
  UpdateBucket(client, ach);
  return &ach->info;
}

// The runtime starts over, but the records keep their unlocks.
void Reset(Client* client)
{
  if (!IsGameLoaded(client))
    return;
  client->Log(LOG_LEVEL_INFO, "Resetting runtime");
  rc_runtime_reset(client->game->MutableRuntime());
  ResetIndicators(client);
}

// Works in two phases: the runtime evaluates the frame while its events are copied into `events`,
// then they are handled in order.
void DoFrame(Client* client)
{
  if (!IsGameLoaded(client))
    return;
  std::vector<rc_runtime_event_t> events;
  s_frame_events = &events;
  rc_runtime_do_frame(client->game->MutableRuntime(), &CollectEvent, &Peek, client, nullptr);
  s_frame_events = nullptr;

  // Handled after the frame: an unlock takes its achievement out of the runtime.
  for (const rc_runtime_event_t& event : events)
  {
    // Handling an earlier event calls the event handler, which may have unloaded the game and with
    // it the records the remaining events refer to.
    if (!client->game)
      break;
    if (IsLeaderboardEvent(event.type))
      HandleLeaderboardEvent(client, event);
    else
      HandleAchievementEvent(client, event);
  }
}

// Does the timed work that needs no frame. Login retries and submissions come before the game
// test, so they go on with no game loaded.
void Idle(Client* client)
{
  if (!client)
    return;
  RetryLoginIfDue(client);
  SendDueSubmissions(client);
  if (!client->game)
    return;
  const u64 now = client->Now();
  if (client->progress_achievement_id != 0 && now - client->progress_update_ms >= PROGRESS_HIDE_DELAY_MS)
    HideProgress(client);
  if (client->logged_in && now - client->last_ping_ms >= PING_INTERVAL_MS)
  {
    // Set whatever becomes of the ping, so that a failing service is asked once per interval and
    // not on every call. After a ping at 10000 ms the next is due at 130000 ms.
    client->last_ping_ms = now;
    Ping(client);
  }
}

// A buffer of at least one byte is emptied first, so it holds a terminated text even when there is
// no rich presence. The result is what fits: a length of 300 with a buffer of 256 is returned as
// 255.
size_t GetRichPresenceMessage(Client* client, char* buffer, size_t buffer_size)
{
  if (buffer_size == 0)
    return 0;
  buffer[0] = '\0';
  if (!HasRichPresence(client))
    return 0;
  const int length = rc_runtime_get_richpresence(&client->game->Runtime(), buffer, static_cast<unsigned>(buffer_size),
                                                 &Peek, client, nullptr);
  return length > 0 ? std::min(static_cast<size_t>(length), buffer_size - 1) : 0;
}

// Collects the texts by reading the script, not by running it: the right-hand sides of lookup rows
// and the display lines, with their macros as written. "Lookup:Place" followed by "0=Cave" and
// "1=Town" gives "Cave" and "Town".
std::vector<std::string> GetRichPresenceStrings(const Client* client)
{
  std::vector<std::string> strings;
  if (!HasRichPresence(client))
    return strings;

  enum class Section
  {
    None,
    Lookup,
    Display,
  } section = Section::None;
  std::string_view script = client->game->rich_presence_script;
  while (!script.empty())
  {
    // A last line without a line feed gives npos, which substr takes as the rest of the text; the
    // script then becomes empty and the loop ends.
    const size_t eol = script.find('\n');
    std::string_view line = script.substr(0, eol);
    script = (eol == std::string_view::npos) ? std::string_view() : script.substr(eol + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // Headings are tested before contents, so that a new heading ends the section before it. The
    // rows under a Format heading hold no text to show and are skipped.
    if (line.starts_with("Lookup:"))
      section = Section::Lookup;
    else if (line.starts_with("Format:"))
      section = Section::None;
    else if (line.starts_with("Display:"))
      section = Section::Display;
    else if (line.empty() || line.starts_with("//"))
      continue;
    else if (section == Section::Lookup && line.find('=') != std::string_view::npos)
      strings.emplace_back(line.substr(line.find('=') + 1));
    else if (section == Section::Display)
    {
      // "?condition?text" for conditional displays.
      if (line.starts_with('?'))
      {
        const size_t end = line.find('?', 1);
        line = (end == std::string_view::npos) ? std::string_view() : line.substr(end + 1);
      }
      strings.emplace_back(line);
    }
  }
  return strings;
}

// The cached block is good while the two change counts are equal. Before the first call the
// optional is empty, which is unequal to any count, so the block is made even at count 0. A size
// of 0 or less gives an empty block and RESULT_OK. The next remaking overwrites what the returned
// reference shows.
const GameRecord::SerializedProgress& GameRecord::GetSerializedProgress()
{
  if (m_serialized_changes != m_runtime_changes)
  {
    SerializedProgress& progress = m_serialized_progress;
    const int size = rc_runtime_progress_size(&m_runtime, nullptr);
    progress.bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    progress.result =
      progress.bytes.empty() ? RESULT_OK : rc_runtime_serialize_progress(progress.bytes.data(), &m_runtime, nullptr);
    m_serialized_changes = m_runtime_changes;
  }
  return m_serialized_progress;
}

// True when a save would reuse the cached block. Without a game there is nothing to serialise, so
// that counts as done.
bool IsProgressSerialized(const Client* client)
{
  return !IsGameLoaded(client) || client->game->IsProgressSerialized();
}

// Makes the block if need be. A SerializeProgressSized call that follows with no change in between
// reuses it and needs exactly this size.
size_t ProgressSize(Client* client)
{
  if (!IsGameLoaded(client))
    return 0;
  return client->game->GetSerializedProgress().bytes.size();
}

// The buffer is written only when the result is RESULT_OK. An empty block succeeds without a copy,
// which keeps a null data pointer away from memcpy.
int SerializeProgressSized(Client* client, u8* buffer, size_t buffer_size)
{
  if (!IsGameLoaded(client))
    return RESULT_NO_GAME_LOADED;
  const GameRecord::SerializedProgress& progress = client->game->GetSerializedProgress();
  if (buffer_size < progress.bytes.size())
    return RESULT_INSUFFICIENT_BUFFER;
  if (progress.result == RESULT_OK && !progress.bytes.empty())
    std::memcpy(buffer, progress.bytes.data(), progress.bytes.size());
  return progress.result;
}

// No block means a reset. A block the walker refuses leaves both the runtime and the indicators as
// they were. Otherwise the old state's indicators come down first, then the runtime is loaded, and
// trackers are shown if that succeeded.
int DeserializeProgressSized(Client* client, const u8* serialized, size_t serialized_size)
{
  if (!IsGameLoaded(client))
    return RESULT_NO_GAME_LOADED;
  if (!serialized || serialized_size == 0)
  {
    Reset(client);
    return RESULT_OK;
  }
  // The reader keeps its offsets in an int.
  if (serialized_size > static_cast<size_t>(INT32_MAX) ||
      !ProgressWalker(&client->game->Runtime(), serialized, serialized_size).Walk())
  {
    client->Log(LOG_LEVEL_WARN, "Refusing a damaged progress block of {} bytes", serialized_size);
    return RESULT_INVALID_STATE;
  }
  ResetIndicators(client);
  const int result = rc_runtime_deserialize_progress(client->game->MutableRuntime(), serialized,
                                                     static_cast<unsigned>(serialized_size), nullptr);
  // Achievements the block brought back primed show their indicators again on the next frame;
  // leaderboard attempts it brought back running are tracked again at once (the runtime reports no
  // new start for them).
  if (result == RESULT_OK)
    ShowRestoredTrackers(client);
  return result;
}

int GameGetImageUrl(const Game* game, char* buffer, size_t buffer_size)
{
  if (!game || !game->badge_name || !*game->badge_name)
    return RESULT_INVALID_STATE;
  return CopyUrl({game->badge_name, RC_IMAGE_TYPE_GAME}, buffer, buffer_size);
}

// The picture follows `state`, not the achievement's own state, so a caller can ask for either
// one; anything but unlocked gives the locked badge.
int AchievementGetImageUrl(const Achievement* achievement, int state, char* buffer, size_t buffer_size)
{
  if (!achievement || !achievement->badge_name[0])
    return RESULT_INVALID_STATE;
  const int type = (state == ACHIEVEMENT_STATE_UNLOCKED) ? RC_IMAGE_TYPE_ACHIEVEMENT : RC_IMAGE_TYPE_ACHIEVEMENT_LOCKED;
  return CopyUrl({achievement->badge_name, type}, buffer, buffer_size);
}

int UserGetImageUrl(const User* user, char* buffer, size_t buffer_size)
{
  if (!user || !user->username || !*user->username)
    return RESULT_INVALID_STATE;
  return CopyUrl({user->username, RC_IMAGE_TYPE_USER}, buffer, buffer_size);
}

// For scoreboard entries, whose name is a borrowed pointer; those EntryReplied hands out are good
// only during its event.
int LeaderboardEntryGetUserImageUrl(const LeaderboardScoreboardEntry* entry, char* buffer, size_t buffer_size)
{
  if (!entry || !entry->username || !*entry->username)
    return RESULT_INVALID_STATE;
  return CopyUrl({entry->username, RC_IMAGE_TYPE_USER}, buffer, buffer_size);
}

// For fetched lists, whose entries own their names, so this works as long as the list lives.
int LeaderboardEntryGetUserImageUrl(const LeaderboardEntry* entry, char* buffer, size_t buffer_size)
{
  if (!entry || entry->user.empty())
    return RESULT_INVALID_STATE;
  return CopyUrl({entry->user.c_str(), RC_IMAGE_TYPE_USER}, buffer, buffer_size);
}

} // namespace RCClient
