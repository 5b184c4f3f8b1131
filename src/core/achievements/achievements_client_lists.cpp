// The achievements client's lists for the windows that show them, the leaderboard-entry fetches and the
// service's web address.
#include "core/achievements/achievements_client_private.h"

#include <rcheevos/rc_api_info.h>
#include <rcheevos/rc_api_request.h>

#include <algorithm>
#include <array>
#include <span>
#include <strings.h>

namespace RCClient {
namespace {

// The service's own address, which rcheevos uses when no host is set.
constexpr const char* DEFAULT_SITE_URL = "https://retroachievements.org";

// One row of a grouping table. CreateAchievementList emits its buckets in table order and matches
// `type` against an achievement's group.
struct BucketInfo
{
  u8 type;
  const char* label;
};

// Progress grouping: the order of rcheevos' own client.
constexpr std::array<BucketInfo, 7> PROGRESS_BUCKETS = {{
  {ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE, "Active Challenges"},
  {ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED, "Recently Unlocked"},
  {ACHIEVEMENT_BUCKET_ALMOST_THERE, "Almost There"},
  {ACHIEVEMENT_BUCKET_LOCKED, "Locked"},
  {ACHIEVEMENT_BUCKET_UNLOCKED, "Unlocked"},
  {ACHIEVEMENT_BUCKET_UNOFFICIAL, "Unofficial"},
  {ACHIEVEMENT_BUCKET_UNSUPPORTED, "Unsupported"},
}};

// Has no rows for active challenge, recently unlocked or almost there, because LockStateBucket
// maps those onto locked and unlocked. An achievement whose group has no row would match no bucket
// and be missing from the list.
constexpr std::array<BucketInfo, 4> LOCK_STATE_BUCKETS = {{
  {ACHIEVEMENT_BUCKET_LOCKED, "Locked"},
  {ACHIEVEMENT_BUCKET_UNLOCKED, "Unlocked"},
  {ACHIEVEMENT_BUCKET_UNSUPPORTED, "Unsupported"},
  {ACHIEVEMENT_BUCKET_UNOFFICIAL, "Unofficial"},
}};

// Lock-state grouping folds the progress buckets into locked and unlocked.
u8 LockStateBucket(u8 bucket)
{
  switch (bucket)
  {
    case ACHIEVEMENT_BUCKET_ACTIVE_CHALLENGE:
    case ACHIEVEMENT_BUCKET_ALMOST_THERE:
      return ACHIEVEMENT_BUCKET_LOCKED;
    case ACHIEVEMENT_BUCKET_RECENTLY_UNLOCKED:
      return ACHIEVEMENT_BUCKET_UNLOCKED;
    default:
      return bucket;
  }
}

// `category` is a bit mask, so one call can ask for several categories; a mask of 0 matches
// nothing.
bool InCategory(u8 achievement_category, u8 category)
{
  return (achievement_category & category) != 0;
}

// Null means no game is loaded or the game lacks this leaderboard. BuildEntryList then uses the
// reply's format, so entries can be fetched without a game.
const LeaderboardRecord* FindLeaderboardRecord(const Client* client, u32 id)
{
  if (!client->game)
    return nullptr;
  for (const auto& lb : client->game->leaderboards)
  {
    if (lb->info.id == id)
      return lb.get();
  }
  return nullptr;
}

// Copies the reply into a list on the heap that the caller owns. The names become strings of the
// list's own, so BeginFetch can destroy the reply straight afterwards.
LeaderboardEntryList* BuildEntryList(const Client* client, const rc_api_fetch_leaderboard_info_response_t& response)
{
  // The loaded game's format when it has the leaderboard; the reply's otherwise.
  const LeaderboardRecord* record = FindLeaderboardRecord(client, response.id);
  const int value_format = record ? record->value_format : response.format;

  auto* list = new LeaderboardEntryList();
  list->entries.reserve(response.num_entries);
  // user_index is the position within this reply, not the rank: a user who is the third entry with
  // rank 57 gets 2.
  for (u32 i = 0; i < response.num_entries; i++)
  {
    const rc_api_lboard_info_entry_t& src = response.entries[i];
    LeaderboardEntry& entry = list->entries.emplace_back();
    entry.user = ServiceText(src.username);
    rc_runtime_format_lboard_value(entry.display, sizeof(entry.display), src.score, value_format);
    entry.submitted = src.submitted;
    entry.rank = src.rank;
    entry.index = src.index;
    // The service's user names ignore case.
    if (list->user_index < 0 && client->logged_in && strcasecmp(entry.user.c_str(), client->username.c_str()) == 0)
      list->user_index = static_cast<int>(i);
  }
  return list;
}

// Shared by both public fetches. A failure found before the request is sent runs the callback
// inside this call and returns null; later outcomes reach it through the reply handler.
AsyncHandle* BeginFetch(Client* client, u32 leaderboard_id, u32 first, u32 count, bool around_user,
                        FetchLeaderboardEntriesCallback callback, void* userdata)
{
  auto fail_at_once = [&](int result, const char* message) -> AsyncHandle* {
    if (callback)
      callback(result, message, nullptr, client, userdata);
    return nullptr;
  };
  if (!client)
    return fail_at_once(RESULT_INVALID_STATE, "client is required");
  if (!client->logged_in)
    return fail_at_once(RESULT_LOGIN_REQUIRED, ErrorString(RESULT_LOGIN_REQUIRED));

  rc_api_fetch_leaderboard_info_request_t params = {};
  params.leaderboard_id = leaderboard_id;
  params.count = count;
  // With a user name set, the service picks the entries around that user, so `first` plays no
  // part.
  params.first_entry = around_user ? 0 : first;
  params.username = around_user ? client->username.c_str() : nullptr;
  rc_api_request_t request;
  const int result = rc_api_init_fetch_leaderboard_info_request(&request, &params);
  if (result != RC_OK)
    return fail_at_once(result, ErrorString(result));

  // The operation gets no callback of its own. The handler's copy of the shared pointer keeps it
  // alive after Finish has unlisted it, since op->userdata is still read then.
  std::shared_ptr<Operation> op = StartOperation(client, nullptr, userdata);
  SendRequest(client, &request, "lbinfo", [client, op, callback](const ServerResponse& server_response) {
    if (op->aborted)
      return;
    // Must be zero-filled: ParseReply may return before the parser has written anything, and the
    // response is destroyed either way.
    rc_api_fetch_leaderboard_info_response_t response = {};
    const Reply reply =
      ParseReply(client, "lbinfo", server_response, &response, &rc_api_process_fetch_leaderboard_info_response);
    LeaderboardEntryList* list = (reply.kind == Reply::Kind::Ok) ? BuildEntryList(client, response) : nullptr;
    rc_api_destroy_fetch_leaderboard_info_response(&response);
    Finish(client, op, reply.result, nullptr); // unlists it; the entries go to their own callback
    if (!list)
      client->Log(LOG_LEVEL_ERROR, "Leaderboard entries could not be fetched: {}", reply.message);
    // On success the callback takes over the list and frees it with DestroyLeaderboardEntryList.
    // On failure the list is null and the message lasts only for the call. Without a callback the
    // list is freed here; a null one is no problem for delete.
    if (callback)
      callback(list ? RESULT_OK : reply.result, list ? nullptr : reply.message.c_str(), list, client, op->userdata);
    else
      DestroyLeaderboardEntryList(list);
  });
  return op->aborted ? nullptr : op.get();
}

} // namespace

// Returns null without a loaded game and a list without buckets when nothing matches. The entries
// point into the game's records, so the list must not be read once that game is released.
AchievementList* CreateAchievementList(Client* client, u8 category, u8 grouping)
{
  if (!IsGameLoaded(client))
    return nullptr;

  const bool by_progress = (grouping == ACHIEVEMENT_LIST_GROUPING_PROGRESS);
  const std::span<const BucketInfo> buckets =
    by_progress ? std::span<const BucketInfo>(PROGRESS_BUCKETS) : std::span<const BucketInfo>(LOCK_STATE_BUCKETS);
  auto* list = new AchievementList();
  for (const BucketInfo& info : buckets)
  {
    AchievementBucket bucket = {{}, info.label, info.type};
    for (const auto& ach : client->game->achievements)
    {
      if (!InCategory(ach->info.category, category) ||
          (ach->info.category == ACHIEVEMENT_CATEGORY_UNOFFICIAL && !client->unofficial))
      {
        continue;
      }
      // "Recently unlocked" ends with the wall clock.
      UpdateBucket(client, ach.get());
      // An achievement in the almost-there group is listed under "Almost There" by progress and
      // under "Locked" by lock state.
      const u8 type = by_progress ? ach->info.bucket : LockStateBucket(ach->info.bucket);
      if (type == info.type)
        bucket.achievements.push_back(&ach->info);
    }
    // Groups without achievements are left out, so a bucket's index says nothing about its type.
    if (!bucket.achievements.empty())
      list->buckets.push_back(std::move(bucket));
  }
  return list;
}

void DestroyAchievementList(AchievementList* list)
{
  delete list;
}

// The entries point into the game's records, as in the achievement list. Null means no game; a
// list without buckets means that no leaderboard is visible.
LeaderboardList* CreateLeaderboardList(Client* client)
{
  if (!IsGameLoaded(client))
    return nullptr;
  auto* list = new LeaderboardList();
  LeaderboardBucket bucket = {{}, "All"};
  for (const auto& lb : client->game->leaderboards)
  {
    if (!lb->hidden)
      bucket.leaderboards.push_back(&lb->info);
  }
  if (!bucket.leaderboards.empty())
    list->buckets.push_back(std::move(bucket));
  return list;
}

void DestroyLeaderboardList(LeaderboardList* list)
{
  delete list;
}

AsyncHandle* BeginFetchLeaderboardEntries(Client* client, u32 leaderboard_id, u32 first, u32 count,
                                          FetchLeaderboardEntriesCallback callback, void* userdata)
{
  return BeginFetch(client, leaderboard_id, first, count, false, callback, userdata);
}

AsyncHandle* BeginFetchLeaderboardEntriesAroundUser(Client* client, u32 leaderboard_id, u32 count,
                                                    FetchLeaderboardEntriesCallback callback, void* userdata)
{
  return BeginFetch(client, leaderboard_id, 0, count, true, callback, userdata);
}

void DestroyLeaderboardEntryList(LeaderboardEntryList* list)
{
  delete list;
}

std::string GetSiteUrl()
{
  std::string host = CheckedHost("Host");
  if (host.empty())
    return DEFAULT_SITE_URL;
  // Trailing slashes go, so that a path starting with one can be appended; the default address has
  // none either.
  while (host.ends_with('/'))
    host.pop_back();
  return host;
}

} // namespace RCClient
