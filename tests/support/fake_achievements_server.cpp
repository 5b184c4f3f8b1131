/*
 * Answers achievement-service calls from in-memory tables, over HTTP or through a direct callback.
 * Serve extracts the form text, Record logs the request, a held api waits, and ReplyTo either uses
 * up a queued failure or has Respond build the JSON; Answer takes the same path without the wait.
 * Logging comes before waiting, so a test can see that a held request has arrived. m_mutex guards
 * the tables, the failure queues and the log, while the set of held apis changes through the HTTP
 * server's Update and is read in WaitUntil conditions.
 */
#include "support/fake_achievements_server.h"

#include <rcheevos/rc_api_request.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <sys/socket.h>

namespace TestSupport {
namespace {

// Gives -1 for a character that is no hex digit, which Decode uses to tell a real escape from a
// plain '%'.
int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Undoes form encoding: "a%2Bb+c" becomes "a+b c". A '%' without two hex digits after it is kept
// as it stands.
std::string Decode(std::string_view text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); i++)
  {
    if (text[i] == '+')
      out += ' ';
    else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0)
    {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    else
      out += text[i];
  }
  return out;
}

// Splits on '&' and '=' before decoding, so an encoded separator stays part of its name or value.
// A pair without '=' is dropped, and the last of several equal names wins.
std::map<std::string, std::string> ParseForm(std::string_view form)
{
  std::map<std::string, std::string> params;
  while (!form.empty())
  {
    const size_t amp = form.find('&');
    const std::string_view pair = form.substr(0, amp);
    // Only the first '=' separates, so "a=b=c" gives a the value "b=c".
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos)
      params[Decode(pair.substr(0, eq))] = Decode(pair.substr(eq + 1));
    form = (amp == std::string_view::npos) ? std::string_view() : form.substr(amp + 1);
  }
  return params;
}

// The result includes the surrounding quotes, so the format strings that use it must not add their
// own.
std::string Quote(std::string_view text)
{
  std::string out = "\"";
  for (const char c : text)
  {
    if (c == '"' || c == '\\')
      out += '\\';
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out + "\"";
}

// The refusal is in the JSON alone: ReplyTo still sends it with status 200.
std::string Failed(std::string_view message)
{
  return fmt::format("{{\"Success\":false,\"Error\":{}}}", Quote(message));
}

// The set keeps the ids ascending and unique, so 7 and 3 give "3,7". An empty set gives an empty
// string, which leaves a valid empty array between the caller's brackets.
std::string JoinIds(const std::set<u32>& ids)
{
  std::string out;
  for (const u32 id : ids)
    out += fmt::format("{}{}", out.empty() ? "" : ",", id);
  return out;
}

} // namespace

// A missing parameter reads the same as an empty one; code that must tell them apart looks in
// params itself.
std::string FakeAchievementsServer::Request::Param(const std::string& name) const
{
  const auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

// The handler captures this. As m_server is the last member, the tables it reaches are built
// before the server can call it.
FakeAchievementsServer::FakeAchievementsServer()
  : m_server([this](int fd, const std::string& path, const std::string& request) { Serve(fd, path, request); })
{
}

FakeAchievementsServer::~FakeAchievementsServer() = default;

std::string FakeAchievementsServer::Host() const
{
  return m_server.URL("");
}

void FakeAchievementsServer::AddUser(const std::string& name, UserDef user)
{
  std::unique_lock lock(m_mutex);
  m_users[name] = std::move(user);
}

void FakeAchievementsServer::AddGame(const std::string& hash, GameDef game)
{
  std::unique_lock lock(m_mutex);
  // The hash leads only to the id, so several hashes can share one game; adding the same id again
  // replaces the whole definition.
  m_hashes[hash] = game.id;
  m_games[game.id] = std::move(game);
}

void FakeAchievementsServer::SetLeaderboardEntries(u32 leaderboard_id, std::vector<LeaderboardEntryDef> entries)
{
  std::unique_lock lock(m_mutex);
  m_leaderboard_entries[leaderboard_id] = std::move(entries);
}

// Failures queue up per api in call order: two Status500 followed by one BadJson fail the next
// three requests in that order, and the fourth gets its usual answer.
void FakeAchievementsServer::FailNext(const std::string& api, Failure failure, int count, std::string message)
{
  std::unique_lock lock(m_mutex);
  for (int i = 0; i < count; i++)
    m_failures[api].emplace_back(failure, message);
}

// Goes through Update and not m_mutex, because the conditions Serve waits on read this set. Answer
// never looks at it, so direct calls are not held.
void FakeAchievementsServer::Hold(const std::string& api)
{
  m_server.Update([&] { m_held.insert(api); });
}

void FakeAchievementsServer::Release(const std::string& api)
{
  m_server.Update([&] { m_held.erase(api); });
}

// Returns a copy, so a test can inspect it while further requests are being logged.
std::vector<FakeAchievementsServer::Request> FakeAchievementsServer::Requests() const
{
  std::unique_lock lock(m_mutex);
  return m_requests;
}

std::vector<FakeAchievementsServer::Request> FakeAchievementsServer::Requests(const std::string& api) const
{
  // The other overload takes the lock and returns a copy; locking here as well would lock a
  // non-recursive mutex twice.
  std::vector<Request> matching = Requests();
  std::erase_if(matching, [&](const Request& r) { return r.api != api; });
  return matching;
}

void FakeAchievementsServer::Serve(int fd, const std::string& path, const std::string& request)
{
  const size_t body_start = request.find("\r\n\r\n");
  const bool post = request.starts_with("POST ");
  std::string_view form;
  if (post)
  {
    form = std::string_view(request).substr(body_start + 4);
  }
  else
  {
    // For "GET /dorequest.php?r=ping&u=a HTTP/1.1" the form is "r=ping&u=a": the text from the '?'
    // to the next space.
    const size_t query = request.find('?');
    const size_t end = request.find(' ', query);
    if (query != std::string::npos && query < body_start)
      form = std::string_view(request).substr(query + 1, end - query - 1);
  }

  // Answered before anything is logged, so the repeated hops of a redirect loop do not show up in
  // Requests().
  if (path == "/redirect-loop")
  {
    SendRedirectLoop(fd);
    return;
  }
  if (path == "/dorequest.php")
  {
    constexpr std::string_view USER_AGENT = "\r\nUser-Agent: ";
    const size_t agent = request.find(USER_AGENT);
    const size_t agent_start = agent + USER_AGENT.size();
    // A match beyond the end of the headers is body text, so it counts as no user agent.
    const Request recorded =
      Record(form, post,
             (agent == std::string::npos || agent > body_start) ?
               std::string() :
               request.substr(agent_start, request.find("\r\n", agent_start) - agent_start));
    if (!m_server.WaitUntil([&] { return !m_held.contains(recorded.api); }))
      return;
    // Runs after the wait, so failures queued and tables changed while the request was held still
    // affect its answer.
    const Reply reply = ReplyTo(recorded);
    // 0, REDIRECT_LOOP and TRICKLE select a way of sending and are not passed on as ordinary
    // statuses. They must be handled before the status text is chosen, where whatever is not 200
    // or 404 becomes a 500.
    if (reply.status == 0)
    {
      SendCutOff(fd, "application/json");
      return;
    }
    if (reply.status == REDIRECT_LOOP)
    {
      SendRedirectLoop(fd);
      return;
    }
    if (reply.status == TRICKLE)
    {
      SendTrickle(fd, reply.body);
      return;
    }
    const std::string_view status = reply.status == 200 ? "200 OK" :
                                    reply.status == 404 ? "404 Not Found" :
                                                          "500 Internal Server Error";
    HTTPTestServer::Send(fd, HTTPTestServer::Response(status, reply.body, "application/json"));
    return;
  }
  // Images: a small body named after the path.
  Request recorded;
  // The made-up api name lets Hold, FailNext and Requests treat images like the other calls.
  recorded.api = "image";
  recorded.params["path"] = path;
  {
    std::unique_lock lock(m_mutex);
    m_requests.push_back(recorded);
  }
  if (!m_server.WaitUntil([&] { return !m_held.contains(recorded.api); }))
    return;
  // On a 200 only the status matters: the body sent is built from the path, and the text from
  // ReplyTo is dropped.
  const Reply reply = ReplyTo(recorded);
  if (reply.status == 0)
    SendCutOff(fd, "image/png");
  else if (reply.status == 200)
    HTTPTestServer::Send(fd, HTTPTestServer::Response("200 OK", "image " + path, "image/png"));
  else
    HTTPTestServer::Send(fd, HTTPTestServer::Response("404 Not Found", reply.body));
}

// Headers promising more body than is sent before the connection closes.
void FakeAchievementsServer::SendCutOff(int fd, std::string_view content_type)
{
  // Twelve body bytes follow a promised 4096. The status is a normal 200, so the client can notice
  // the failure only by the missing bytes.
  HTTPTestServer::Send(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: 4096\r\n"
                                       "Connection: close\r\n\r\npartial body",
                                       content_type));
}

// The target is the path that Serve answers with this same response, so the loop lasts until the
// client gives up.
void FakeAchievementsServer::SendRedirectLoop(int fd)
{
  HTTPTestServer::Send(fd, "HTTP/1.1 302 Found\r\nLocation: /redirect-loop\r\nContent-Length: 0\r\n"
                           "Connection: close\r\n\r\n");
}

void FakeAchievementsServer::SendTrickle(int fd, std::string_view body)
{
  // The reply padded with spaces after its JSON to take hours at this rate.
  constexpr size_t LENGTH = 256 * 1024;
  // At one byte per 100 ms, 262144 bytes take about 26214 seconds, a little over seven hours.
  // Trailing spaces keep the JSON valid, and the max keeps a longer body from being cut.
  std::string padded(body);
  padded.resize(std::max(LENGTH, padded.size()), ' ');
  HTTPTestServer::Send(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
                                       "Connection: close\r\n\r\n",
                                       padded.size()));
  for (const char byte : padded)
  {
    // MSG_NOSIGNAL turns a closed connection into a failed send; without it the signal could end
    // the whole test process. A false result from Pause ends the loop too, so the thread does not
    // outlast a stopping server.
    if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || !m_server.Pause(std::chrono::milliseconds(100)))
      return;
  }
}

// Parses before taking the lock and returns its own copy, so the caller can wait and answer
// without holding m_mutex or a reference into the growing log.
FakeAchievementsServer::Request FakeAchievementsServer::Record(std::string_view form, bool post, std::string user_agent)
{
  Request request;
  request.params = ParseForm(form);
  request.api = request.Param("r");
  request.post = post;
  request.user_agent = std::move(user_agent);
  std::unique_lock lock(m_mutex);
  m_requests.push_back(request);
  return request;
}

FakeAchievementsServer::Reply FakeAchievementsServer::Answer(std::string_view form, bool post)
{
  return ReplyTo(Record(form, post));
}

// Holds m_mutex for the whole answer, including Respond, which reads and changes the tables.
// Respond and what it calls must therefore not lock it again.
FakeAchievementsServer::Reply FakeAchievementsServer::ReplyTo(const Request& request)
{
  std::unique_lock lock(m_mutex);
  auto failures = m_failures.find(request.api);
  if (failures != m_failures.end() && !failures->second.empty())
  {
    // Copied and not bound by reference, because the next line destroys the queue's front element.
    const auto [failure, message] = failures->second.front();
    failures->second.erase(failures->second.begin());
    // Of these cases only Trickle runs Respond. The others leave the tables alone, so an award
    // that fails this way adds no unlock or score, and a retry starts from the same state.
    switch (failure)
    {
      case Failure::Status500:
        return {500, "internal error"};
      case Failure::Status404:
        return {404, "not here"};
      case Failure::BadJson:
        return {200, "{\"Success\":tr"};
      case Failure::ApiFailure:
        return {200, Failed(message)};
      case Failure::CutOff:
        return {0, {}};
      case Failure::RawBody:
        return {200, message};
      case Failure::RedirectLoop:
        return {REDIRECT_LOOP, {}};
      case Failure::Trickle:
        return {TRICKLE, Respond(request)};
    }
  }
  return {200, Respond(request)};
}

// The order of the checks decides who may ask: gameid and lbinfo need no user, login accepts a
// password or a token, and everything below it needs a known user with a matching token. The
// caller must hold m_mutex.
std::string FakeAchievementsServer::Respond(const Request& request)
{
  const std::string& api = request.api;
  if (api == "gameid")
  {
    const auto it = m_hashes.find(request.Param("m"));
    // An unknown hash is still a success, with game id 0.
    return fmt::format("{{\"Success\":true,\"GameID\":{}}}", it == m_hashes.end() ? 0 : it->second);
  }

  // Entries are public: the request carries no token.
  if (api == "lbinfo")
    return RespondLeaderboardInfo(request);

  const auto user_it = m_users.find(request.Param("u"));
  if (user_it == m_users.end())
    return Failed("Unknown user");
  UserDef& user = user_it->second;
  if (api == "login")
  {
    // The presence of "p" picks the check, so an empty password is still compared as a password
    // and does not fall back to the token.
    const bool by_password = request.params.contains("p");
    if (by_password ? request.Param("p") != user.password : request.Param("t") != user.token)
      return Failed(by_password ? "Invalid User/Password combination. Please try again" :
                                  "Invalid user/token combination.");
    return fmt::format(
      "{{\"Success\":true,\"User\":{},\"Token\":{},\"Score\":{},\"Messages\":{},\"DisplayName\":{}}}",
      Quote(user_it->first), Quote(user.token), user.score, user.unread_messages,
      Quote(user.display_name.empty() ? user_it->first : user.display_name));
  }
  if (request.Param("t") != user.token)
    return Failed("Invalid user/token combination.");

  // postactivity carries the game in "m", the other calls in "g". A missing or non-numeric value
  // becomes 0.
  const u32 game_id = static_cast<u32>(std::strtoul(request.Param(api == "postactivity" ? "m" : "g").c_str(), nullptr, 10));
  const auto game_it = m_games.find(game_id);
  if (api == "patch")
  {
    if (game_it == m_games.end())
      return Failed("Unknown game");
    const GameDef& game = game_it->second;
    std::string achievements, leaderboards;
    for (const AchievementDef& a : game.achievements)
    {
      achievements += fmt::format(
        "{}{{\"ID\":{},\"Title\":{},\"Description\":\"Do it\",\"Flags\":{},\"Points\":{},\"MemAddr\":{},"
        "\"Author\":\"tester\",\"BadgeName\":{},\"Created\":1700000000,\"Modified\":1700000000}}",
        achievements.empty() ? "" : ",", a.id, Quote(a.title), a.flags, a.points, Quote(a.definition),
        Quote(a.badge));
    }
    for (const LeaderboardDef& l : game.leaderboards)
    {
      leaderboards += fmt::format("{}{{\"ID\":{},\"Title\":{},\"Description\":\"Score\",\"Mem\":{},\"Format\":{},"
                                  "\"LowerIsBetter\":false,\"Hidden\":false}}",
                                  leaderboards.empty() ? "" : ",", l.id, Quote(l.title), Quote(l.definition),
                                  Quote(l.format));
    }
    // Doubled braces are literal ones in the format string. The icon path puts three zeros before
    // the id, so game 7 gets "/Images/0007.png".
    return fmt::format("{{\"Success\":true,\"PatchData\":{{\"ID\":{},\"Title\":{},\"ConsoleID\":12,"
                       "\"ImageIcon\":\"/Images/000{}.png\",\"RichPresencePatch\":{},\"Achievements\":[{}],"
                       "\"Leaderboards\":[{}]}}}}",
                       game.id, Quote(game.title), game.id, Quote(game.rich_presence), achievements, leaderboards);
  }
  if (api == "postactivity" || api == "ping")
    return "{\"Success\":true}";
  if (api == "unlocks")
  {
    const bool hardcore = request.Param("h") == "1";
    return fmt::format("{{\"Success\":true,\"UserUnlocks\":[{}],\"GameID\":{},\"HardcoreMode\":{}}}",
                       JoinIds(hardcore ? user.hardcore_unlocks : user.softcore_unlocks), game_id,
                       hardcore ? "true" : "false");
  }
  if (api == "awardachievement")
  {
    const u32 id = static_cast<u32>(std::strtoul(request.Param("a").c_str(), nullptr, 10));
    (request.Param("h") == "1" ? user.hardcore_unlocks : user.softcore_unlocks).insert(id);
    // Adds a flat 5 whatever points the definition has: a user at 100 is told 105, and later
    // logins report the new score.
    user.score += 5;
    return fmt::format("{{\"Success\":true,\"Score\":{},\"AchievementID\":{},\"AchievementsRemaining\":0}}",
                       user.score, id);
  }
  // Nothing is stored: the submitted score comes back as both score and best score, and rank and
  // entry count come from the leaderboard's definition. An id that no game has gets rank 1 of 1.
  if (api == "submitlbentry")
  {
    const u32 id = static_cast<u32>(std::strtoul(request.Param("i").c_str(), nullptr, 10));
    const std::string score = request.Param("s");
    u32 rank = 1, entries = 1;
    for (const auto& [gid, game] : m_games)
    {
      for (const LeaderboardDef& l : game.leaderboards)
      {
        if (l.id == id)
        {
          rank = l.rank;
          entries = l.num_entries;
        }
      }
    }
    return fmt::format("{{\"Success\":true,\"Response\":{{\"Score\":{},\"BestScore\":{},\"RankInfo\":{{\"Rank\":{},"
                       "\"NumEntries\":{}}},\"TopEntries\":[{{\"User\":{},\"Rank\":{},\"Score\":{}}}]}}}}",
                       score, score, rank, entries, Quote(user_it->first), rank, score);
  }
  return Failed("Unknown request");
}

std::string FakeAchievementsServer::RespondLeaderboardInfo(const Request& request)
{
  const u32 id = static_cast<u32>(std::strtoul(request.Param("i").c_str(), nullptr, 10));
  // Points into m_games, which stays valid because ReplyTo holds the lock until the answer is
  // built.
  const LeaderboardDef* def = nullptr;
  u32 game_id = 0;
  for (const auto& [gid, game] : m_games)
  {
    for (const LeaderboardDef& l : game.leaderboards)
    {
      if (l.id == id)
      {
        def = &l;
        game_id = gid;
      }
    }
  }
  if (!def)
    return Failed("Unknown leaderboard");

  const auto table_it = m_leaderboard_entries.find(id);
  // Stands in for a leaderboard without entries, and must live as long as the reference below that
  // may bind to it.
  const std::vector<LeaderboardEntryDef> none;
  const std::vector<LeaderboardEntryDef>& table = (table_it != m_leaderboard_entries.end()) ? table_it->second : none;
  // A missing count reads as 0 and gives an empty page.
  const size_t count = std::strtoul(request.Param("c").c_str(), nullptr, 10);
  size_t start = std::strtoul(request.Param("o").c_str(), nullptr, 10);
  if (request.params.contains("u"))
  {
    const std::string user = request.Param("u");
    // Names match without regard to case, and only at equal length, since std::equal is given both
    // ends of both strings.
    const auto it = std::find_if(table.begin(), table.end(), [&](const LeaderboardEntryDef& e) {
      return std::equal(e.user.begin(), e.user.end(), user.begin(), user.end(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
    // With ten rows and a count of 4, a user at index 5 gives start 3, one at index 1 gives 0, and
    // one at index 9 gives 6, so the last page stays full. The inner mins keep the unsigned
    // subtractions from wrapping below zero.
    const size_t at = (it == table.end()) ? 0 : static_cast<size_t>(it - table.begin());
    // Centred on the user, as far as the table's ends allow.
    start = (it == table.end()) ? 0 :
                                  std::min(at - std::min(at, count / 2), table.size() - std::min(table.size(), count));
  }

  std::string entries;
  // An offset beyond the table gives no rows, and a page that reaches past the end is cut short.
  for (size_t i = start; i < table.size() && i < start + count; i++)
  {
    const LeaderboardEntryDef& e = table[i];
    // Index is the 1-based place in the whole table, not in the page: the first row of a page from
    // offset 10 has index 11.
    entries += fmt::format("{}{{\"User\":{},\"Score\":{},\"Rank\":{},\"Index\":{},\"DateSubmitted\":{}}}",
                           entries.empty() ? "" : ",", Quote(e.user), e.score, e.rank, i + 1,
                           static_cast<long long>(e.submitted));
  }
  return fmt::format("{{\"Success\":true,\"LeaderboardData\":{{\"LBID\":{},\"GameID\":{},\"LowerIsBetter\":0,"
                     "\"LBTitle\":{},\"LBDesc\":\"Score\",\"LBFormat\":{},\"LBMem\":{},\"LBAuthor\":\"tester\","
                     "\"LBCreated\":\"2023-11-14 22:13:20\",\"LBUpdated\":\"2023-11-14 22:13:20\",\"Entries\":[{}]}}}}",
                     id, game_id, Quote(def->title), Quote(def->format),
                     Quote(def->definition.empty() ? "STA:0=1::CAN:0=1::SUB:0=1::VAL:0" : def->definition), entries);
}

// The view points into the request's own strings, so it must not be kept longer than the request.
std::string_view FakeAchievementsServer::RequestForm(const rc_api_request_t* request)
{
  if (request->post_data)
    return request->post_data;
  const std::string_view url = request->url;
  const size_t query = url.find('?');
  return (query != std::string_view::npos) ? url.substr(query + 1) : std::string_view();
}

void FakeAchievementsServer::DirectCall(const rc_api_request_t* request, RCClient::ServerCallback callback,
                                        void* callback_data, RCClient::Client* client)
{
  // The client's userdata must be the FakeAchievementsServer itself, as the cast does not check
  // it.
  auto* server = static_cast<FakeAchievementsServer*>(RCClient::GetUserdata(client));
  const Reply reply = server->Answer(RequestForm(request), request->post_data != nullptr);
  // The response only points into reply.body, so reply has to live until the callback returns.
  // m_mutex is already released by then, so the callback can make another direct call.
  const RCClient::ServerResponse response = {reply.body.data(), reply.body.size(), reply.status};
  callback(&response, callback_data);
}

// Checks done first, so pump may not run at all. pump runs on the calling thread and the limit is
// checked only between calls, so one that blocks can overrun it.
bool PumpUntil(const std::function<void()>& pump, const std::function<bool()>& done)
{
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done())
  {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

} // namespace TestSupport
