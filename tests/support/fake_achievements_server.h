// A fake achievements service on 127.0.0.1: answers the "dorequest" calls (r= from the query or the form
// body) from tables the test fills, in the JSON the client's parsers read. It can delay, fail or hold
// requests, and records every request. Image requests are recorded as the api "image" with the
// parameter "path", and can be held or failed in the same way. The same answers are offered without HTTP for tests that call
// the client's server callback directly.
#pragma once

#include "core/achievements/achievements_client.h"
#include "support/http_test_server.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

class FakeAchievementsServer
{
public:
  struct AchievementDef
  {
    u32 id;
    std::string title;
    std::string definition; // the condition text over guest memory
    u32 points = 5;
    u32 flags = 3;          // 3 core, 5 unofficial
    std::string badge = "00001";
  };

  struct LeaderboardDef
  {
    u32 id;
    std::string title;
    std::string definition; // "STA:...::CAN:...::SUB:...::VAL:..."
    std::string format = "SCORE";
    u32 rank = 1;
    u32 num_entries = 1;
  };

  struct GameDef
  {
    u32 id;
    std::string title;
    std::string rich_presence;
    std::vector<AchievementDef> achievements;
    std::vector<LeaderboardDef> leaderboards;
  };

  // One row of a leaderboard's table, in rank order.
  struct LeaderboardEntryDef
  {
    std::string user;
    s32 score;
    u32 rank;
    time_t submitted = 1700000000;
  };

  struct UserDef
  {
    std::string password;
    std::string token;
    std::string display_name;
    u32 score = 0;
    u32 unread_messages = 0;
    std::set<u32> hardcore_unlocks;
    std::set<u32> softcore_unlocks;
  };

  struct Request
  {
    std::string api; // the r= value
    std::map<std::string, std::string> params;
    bool post = false;
    std::string user_agent; // empty for a request answered directly
    std::string Param(const std::string& name) const;
  };

  enum class Failure
  {
    Status500,
    Status404,
    BadJson,
    ApiFailure,   // "Success": false with a message
    CutOff,       // the connection closes half-way through the body
    RawBody,      // the message is the whole reply, with status 200
    RedirectLoop, // redirects to an address that redirects to itself
    Trickle,      // the usual reply, long and one byte every 100 ms, until the client goes or the server stops
  };

  struct Reply
  {
    int status; // 0: cut off; REDIRECT_LOOP and TRICKLE as their failures say
    std::string body;
  };
  static constexpr int REDIRECT_LOOP = 302;
  static constexpr int TRICKLE = 1;

  FakeAchievementsServer();
  ~FakeAchievementsServer();
  FakeAchievementsServer(const FakeAchievementsServer&) = delete;
  FakeAchievementsServer& operator=(const FakeAchievementsServer&) = delete;

  // The address for `Cheevos`/`Host`.
  std::string Host() const;

  void AddUser(const std::string& name, UserDef user);
  void AddGame(const std::string& hash, GameDef game);
  // The entries the "lbinfo" request pages through: offset o and count c, or c entries around user u
  // (from the top when u has none).
  void SetLeaderboardEntries(u32 leaderboard_id, std::vector<LeaderboardEntryDef> entries);
  // The next `count` requests of `api` fail this way; `message` is the service's text for ApiFailure.
  void FailNext(const std::string& api, Failure failure, int count = 1, std::string message = "Server says no");
  // Requests of `api` wait over HTTP until released.
  void Hold(const std::string& api);
  void Release(const std::string& api);

  std::vector<Request> Requests() const;
  std::vector<Request> Requests(const std::string& api) const;

  // The reply to a request's form text, recorded like one received over HTTP.
  Reply Answer(std::string_view form, bool post);

  // The form text of a request: its post data, or the query of its address.
  static std::string_view RequestForm(const rc_api_request_t* request);
  // A server-call callback for RCClient answering at once from the server set as the client's userdata.
  static void DirectCall(const rc_api_request_t* request, RCClient::ServerCallback callback, void* callback_data,
                         RCClient::Client* client);

private:
  void Serve(int fd, const std::string& path, const std::string& request);
  Request Record(std::string_view form, bool post, std::string user_agent = {});
  static void SendCutOff(int fd, std::string_view content_type);
  static void SendRedirectLoop(int fd);
  void SendTrickle(int fd, std::string_view body);
  Reply ReplyTo(const Request& request);
  std::string Respond(const Request& request);
  std::string RespondLeaderboardInfo(const Request& request);

  mutable std::mutex m_mutex;
  std::map<std::string, UserDef> m_users;
  std::map<std::string, u32> m_hashes;
  std::map<u32, GameDef> m_games;
  std::map<u32, std::vector<LeaderboardEntryDef>> m_leaderboard_entries;
  std::map<std::string, std::vector<std::pair<Failure, std::string>>> m_failures;
  std::set<std::string> m_held;
  std::vector<Request> m_requests;
  HTTPTestServer m_server; // last: its threads stop before the tables go
};

// Runs `pump` (with a short sleep) until `done` holds; false after 20 seconds, which only ends a test
// that has already failed.
bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done);

} // namespace TestSupport
