/*
 * Runs the RCClient achievements client against a fake service and a 256-byte guest memory. A test
 * writes bytes into the recorded memory and calls DoFrame; the client reads them through
 * ReadMemory and reports back through OnEvent, OnLog and OnDone, which store what they get for the
 * test to compare. Requests take one of three routes: answered inside the call by the fake
 * service, sent over loopback HTTP and pumped until answered, or fed from a script of replies. The
 * clock is a number the tests advance by hand, so retry times are exact. Each client needs its
 * userdata set to the object its server call works with before it sends a request.
 */
#include "core/achievements/achievements_client.h"
#include "core/host.h"

#include "common/http_downloader.h"
#include "common/memory_settings_interface.h"
#include "support/fake_achievements_server.h"
#include "support/log_recorder.h"

#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_api_runtime.h>

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Server = TestSupport::FakeAchievementsServer;
using namespace RCClient;

constexpr const char* HASH = "0123456789abcdef0123456789abcdef";
constexpr const char* OTHER_HASH = "fedcba9876543210fedcba9876543210";
constexpr const char* PASSWORD = "hunter2-secret";
constexpr const char* TOKEN = "tok-4242-secret";

// The guest memory the client reads, and everything the client hands back.
struct Recorded
{
  // Addresses in the trigger strings index this array directly: "0xH0010=1" tests the byte
  // memory[0x10].
  std::array<u8, 0x100> memory = {};
  std::vector<u32> events;
  std::vector<u32> event_ids; // achievement, leaderboard or tracker id of each event, 0 otherwise
  std::vector<std::string> log;
  std::vector<std::string> server_errors;
  std::vector<std::string> scoreboards;
  // The time the fixture's clients see. It moves only when a test adds to it, so a delay of 2000
  // ms passes without any waiting.
  u64 now_ms = 1000000;
};
// The callbacks are plain functions and cannot capture the fixture, so they reach its record
// through this pointer. It is set from SetUp until TearDown, and a callback outside that span
// would dereference null.
Recorded* s_recorded = nullptr;

u32 ReadMemory(u32 address, u8* buffer, u32 num_bytes, Client*)
{
  // The sum is widened to 64 bits, so an address near the top of the 32-bit range cannot wrap
  // round and pass. Reading 4 bytes at 0xFE ends at 0x102, past 0x100, and gives 0 bytes; reading
  // 1 byte at 0xFF ends at 0x100 and is allowed.
  if (address + u64{num_bytes} > s_recorded->memory.size())
    return 0;
  std::memcpy(buffer, &s_recorded->memory[address], num_bytes);
  return num_bytes;
}

// Appends one entry to events and one to event_ids for each event, so the two lists match by index
// as long as a test clears both. Texts are copied into strings, because the event and what it
// points to belong to the client.
void OnEvent(const Event* event, Client*)
{
  s_recorded->events.push_back(event->type);
  u32 id = 0;
  if (event->achievement)
    id = event->achievement->id;
  else if (event->leaderboard)
    id = event->leaderboard->id;
  else if (event->leaderboard_tracker)
    id = event->leaderboard_tracker->id;
  s_recorded->event_ids.push_back(id);
  if (event->server_error)
    s_recorded->server_errors.push_back(std::string(event->server_error->api) + ": " +
                                        event->server_error->error_message);
  if (event->leaderboard_scoreboard)
  {
    const LeaderboardScoreboard& s = *event->leaderboard_scoreboard;
    s_recorded->scoreboards.push_back(fmt::format("{} {} {} {}/{}", s.leaderboard_id, s.submitted_score,
                                                  s.best_score, s.new_rank, s.num_entries));
  }
}

void OnLog(int, const char* message, const Client*)
{
  s_recorded->log.push_back(message);
}

// What a callback reported. The count tells a callback that has not run from one that ran, and
// shows up a second call. The object's address goes to the client as userdata, so it has to
// outlive the request.
struct Outcome
{
  int calls = 0;
  int result = 1;
  std::string message;
};

void OnDone(int result, const char* message, Client*, void* userdata)
{
  Outcome* outcome = static_cast<Outcome*>(userdata);
  outcome->calls++;
  outcome->result = result;
  // A std::string must not be assigned a null pointer, so a missing message is stored as an empty
  // one.
  outcome->message = message ? message : "";
}

// Requests through the real downloader to the fake service on loopback.
struct HttpBridge
{
  std::unique_ptr<HTTPDownloader> downloader = HTTPDownloader::Create("Vorlax-test");

  // Static, to fit the client's function pointer; the bridge is found again through the client's
  // userdata. The request only starts here: its completion runs later, when the downloader is
  // polled, so tests on this route have to pump before they look at results.
  static void Call(const rc_api_request_t* request, ServerCallback callback, void* data, Client* client)
  {
    HTTPDownloader* downloader = static_cast<HttpBridge*>(GetUserdata(client))->downloader.get();
    auto completion = [callback, data](s32 status, const std::string&, HTTPDownloader::Request::Data body) {
      // Real HTTP statuses pass unchanged, so a 500 reaches the client as 500. The downloader's
      // own codes, which are not positive, are split in two: a cancelled request becomes a final
      // client error, and other failures become the retryable one, which lets the client send
      // again.
      const int code = status > 0                                 ? status :
                       status == HTTPDownloader::STATUS_CANCELLED ? SERVER_RESPONSE_CLIENT_ERROR :
                                                                    SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR;
      // The response points into the body held by this completion, so it is valid only until the
      // callback returns.
      const ServerResponse response = {reinterpret_cast<const char*>(body.data()), body.size(), code};
      callback(&response, data);
    };
    if (request->post_data)
      downloader->CreatePostRequest(request->url, request->post_data, completion);
    else
      downloader->CreateRequest(request->url, completion);
  }

  bool PumpUntil(const std::function<bool()>& done)
  {
    return TestSupport::PumpUntil([this] { downloader->PollRequests(); }, done);
  }
};

// Gives each test a service that knows user ann and two games, and a settings layer that points
// the client at it. MakeClient and MakeHttpClient differ only in the route of the requests. One
// client is held at a time: a test that destroys it before the end sets m_client to null, so that
// TearDown does not destroy it again.
class AchievementsClientTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    s_recorded = &m_recorded;
    m_settings.SetStringValue("Cheevos", "Host", m_server.Host().c_str());
    m_settings.SetStringValue("Cheevos", "ImageHost", m_server.Host().c_str());
    Host::Internal::SetBaseSettingsLayer(&m_settings);

    Server::UserDef user;
    user.password = PASSWORD;
    user.token = TOKEN;
    user.display_name = "Ann Player";
    user.score = 120;
    user.unread_messages = 3;
    // Achievement 1 is unlocked in softcore only and achievement 2 in hardcore only, so each mode
    // finds a different one done and tests can tell which list was used.
    user.softcore_unlocks = {1};
    user.hardcore_unlocks = {2};
    m_server.AddUser("ann", user);

    Server::GameDef game;
    game.id = 77;
    game.title = "Test Game";
    // The display line starting with '?' is chosen when byte 0x10 is 1. Otherwise the last line
    // applies, with byte 0x11 looked up in Stage: 0 gives "In Forest", 1 gives "In Cave".
    game.rich_presence = "Lookup:Stage\n0=Forest\n1=Cave\n\nDisplay:\n?0xH0010=1?Boss fight\nIn @Stage(0xH0011)\n";
    // Each trigger watches the byte whose address equals its id. Number 3 needs ten hits, so its
    // condition has to hold for ten frames; number 4 is unofficial; the trigger of number 5 does
    // not parse, which makes it unsupported.
    game.achievements = {
      {1, "First", "0xH0001=1"},
      {2, "Second", "0xH0002=1"},
      {3, "Counted", "0xH0003=1.10."},
      {4, "Unofficial", "0xH0004=1", 5, 5},
      {5, "Broken", "0xHzzzz=1"},
    };
    // Byte 0x20 steers the attempt: 1 starts it, 2 cancels it, 3 submits it. Byte 0x21 is the
    // value. The closing 4 and 20 come back in the scoreboard as rank and number of entries.
    game.leaderboards = {{9, "Race", "STA:0xH0020=1::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0021", "SCORE", 4, 20}};
    m_server.AddGame(HASH, game);

    Server::GameDef other;
    other.id = 88;
    other.title = "Other Game";
    other.achievements = {{50, "Only", "0xH0001=1"}};
    m_server.AddGame(OTHER_HASH, other);
  }

  // The client goes first, while the settings layer and the record its callbacks write to are
  // still there. The layer is then taken out, because it points to a member that dies with the
  // fixture.
  void TearDown() override
  {
    Destroy(m_client);
    Host::Internal::SetBaseSettingsLayer(nullptr);
    s_recorded = nullptr;
  }

  // A client answered at once by the fake service's tables.
  Client* MakeClient()
  {
    m_client = Create(&ReadMemory, &Server::DirectCall);
    SetUserdata(m_client, &m_server);
    Configure(m_client);
    return m_client;
  }

  // A client whose requests go over loopback HTTP.
  Client* MakeHttpClient()
  {
    m_client = Create(&ReadMemory, &HttpBridge::Call);
    SetUserdata(m_client, &m_bridge);
    Configure(m_client);
    return m_client;
  }

  // The time source captures the fixture, so a client configured here must not outlive it.
  void Configure(Client* client)
  {
    EnableLogging(client, LOG_LEVEL_VERBOSE, &OnLog);
    SetEventHandler(client, &OnEvent);
    SetTimeSource(client, [this] { return m_recorded.now_ms; });
  }

  // For clients from MakeClient only: both replies arrive inside the Begin calls, so the outcomes
  // can be locals and can be checked at once. A failed ASSERT here returns from this helper, not
  // from the test that called it.
  void LoadGame(const char* hash = HASH)
  {
    Outcome login, load;
    BeginLoginWithToken(m_client, "ann", TOKEN, &OnDone, &login);
    BeginLoadGame(m_client, hash, &OnDone, &load);
    ASSERT_EQ(login.result, RESULT_OK) << login.message;
    ASSERT_EQ(load.result, RESULT_OK) << load.message;
  }

  void Frames(int count)
  {
    for (int i = 0; i < count; i++)
      DoFrame(m_client);
  }

  // Asks for the size first and then fills a block of exactly that length. The block can be
  // compared byte for byte with an earlier one to see whether the runtime's state has changed.
  std::vector<u8> Progress()
  {
    std::vector<u8> block(ProgressSize(m_client));
    EXPECT_GT(SerializeProgressSized(m_client, block.data(), block.size()), -1);
    return block;
  }

  Recorded m_recorded;
  Server m_server;
  HttpBridge m_bridge;
  MemorySettingsInterface m_settings;
  Client* m_client = nullptr;
};

TEST_F(AchievementsClientTest, LogsInWithTokenOrPasswordAndReportsServiceRefusal)
{
  struct Case
  {
    // One of token and password is set in each case, and it decides which login call is made.
    const char* token;
    const char* password;
    int result;
    const char* message;
  };
  const Case cases[] = {
    {TOKEN, nullptr, RESULT_OK, ""},
    {nullptr, PASSWORD, RESULT_OK, ""},
    {"stale", nullptr, RESULT_API_FAILURE, "Invalid user/token combination."},
    {nullptr, "wrong", RESULT_API_FAILURE, "Invalid User/Password combination. Please try again"},
  };
  for (const Case& c : cases)
  {
    Client* client = MakeClient();
    Outcome outcome;
    if (c.token)
      BeginLoginWithToken(client, "ann", c.token, &OnDone, &outcome);
    else
      BeginLoginWithPassword(client, "ann", c.password, &OnDone, &outcome);
    // The fake service answers inside the Begin call, so the callback has already run when it
    // returns.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.message, c.message);
    const User* user = GetUserInfo(client);
    if (c.result == RESULT_OK)
    {
      ASSERT_NE(user, nullptr);
      EXPECT_STREQ(user->display_name, "Ann Player");
      EXPECT_STREQ(user->username, "ann");
      EXPECT_STREQ(user->token, TOKEN);
      EXPECT_EQ(user->score, 120u);
      EXPECT_EQ(user->score_softcore, 0u);
      EXPECT_EQ(user->num_unread_messages, 3u);
    }
    else
    {
      EXPECT_EQ(user, nullptr);
    }
    Destroy(client);
    m_client = nullptr;
  }
}

// Replies given straight to the client's server call, one per request, in order.
struct ScriptedService
{
  struct Answer
  {
    int status;
    std::string body;
  };
  // Answers are used up from the front. Once the list is empty, each further request gets a
  // retryable failure, as if the service could not be reached. The form of every request is kept
  // in forms, so its size is the number of requests sent.
  std::vector<Answer> answers;
  std::vector<std::string> forms;

  static void Call(const rc_api_request_t* request, ServerCallback callback, void* data, Client* client)
  {
    auto* service = static_cast<ScriptedService*>(GetUserdata(client));
    service->forms.emplace_back(Server::RequestForm(request));
    // Copied out of the list before the front is erased: the response below points into this copy.
    // The erase comes before the callback, so a request sent from inside the callback would
    // already get the next answer.
    const Answer answer = service->answers.empty() ? Answer{SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR, ""} :
                                                     service->answers.front();
    if (!service->answers.empty())
      service->answers.erase(service->answers.begin());
    const ServerResponse response = {answer.body.data(), answer.body.size(), answer.status};
    callback(&response, data);
  }
};

TEST_F(AchievementsClientTest, LoginRepliesWithoutCredentialsOrWithRefusalsFailWithTheServiceText)
{
  struct Case
  {
    const char* name;
    int status;
    const char* body;
    const char* message;
  };
  const Case cases[] = {
    {"empty token", 200, R"({"Success":true,"User":"ann","Token":"","Score":0,"Messages":0})",
     "The service's reply has no user name or token."},
    {"empty user", 200, R"({"Success":true,"User":"","Token":"abc","Score":0,"Messages":0})",
     "The service's reply has no user name or token."},
    {"refused with a message", 401, R"({"Success":false,"Error":"Invalid User/Password combination.","Code":"x"})",
     "Invalid User/Password combination."},
    {"refused with an error page", 401, "<html>no</html>", "Request failed (status 401)"},
    // Kept in the settings file and logged: nothing may add lines to either.
    {"token with a newline", 200,
     R"({"Success":true,"User":"ann","Token":"T0\nHost = http://example.invalid\nInjected = yes","Score":0,)"
     R"("Messages":0})",
     "The login reply's token holds control characters."},
    {"user name with a newline", 200,
     R"({"Success":true,"User":"ann\n[E] forged","Token":"abc","Score":0,"Messages":0})",
     "The login reply's user name holds control characters."},
    {"user name not UTF-8", 200, "{\"Success\":true,\"User\":\"ann\xff\",\"Token\":\"abc\",\"Score\":0,\"Messages\":0}",
     "The login reply's user name is not valid UTF-8."},
  };
  // The table becomes a vector so that a case built at run time can join it. That case keeps only
  // a pointer to long_token's text, so the string has to live as long as the loop.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  const std::string long_token = fmt::format(R"({{"Success":true,"User":"ann","Token":"{}","Score":0,"Messages":0}})",
                                             std::string(300, 'k'));
  all.push_back({"token too long", 200, long_token.c_str(), "The login reply's token is too long."});
  for (const Case& c : all)
  {
    SCOPED_TRACE(c.name);
    ScriptedService service;
    // A single answer is scripted. The load attempted further down must therefore fail by itself,
    // with no second request, which the count of forms confirms.
    service.answers = {{c.status, c.body}};
    Client* client = Create(&ReadMemory, &ScriptedService::Call);
    SetUserdata(client, &service);
    Outcome outcome;
    BeginLoginWithPassword(client, "ann", PASSWORD, &OnDone, &outcome);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, RESULT_API_FAILURE);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(GetUserInfo(client), nullptr);
    // Nothing is built from a refused login.
    Outcome load;
    BeginLoadGame(client, HASH, &OnDone, &load);
    EXPECT_EQ(load.result, RESULT_LOGIN_REQUIRED);
    EXPECT_EQ(service.forms.size(), 1u);
    Destroy(client);
  }
}

// The clock starts at 1000. The first try fails at once, the second goes out at 2000 and gets a
// 503, and the third goes out two seconds later, at 4000, and succeeds. The caller's callback runs
// once, after the third.
TEST_F(AchievementsClientTest, TokenLoginThatCannotReachTheServiceIsRetriedWithBackoff)
{
  ScriptedService service;
  const std::string ok = R"({"Success":true,"User":"ann","Token":"tok","Score":5,"Messages":0})";
  service.answers = {{SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR, ""}, {503, ""}, {200, ok}};
  u64 now = 1000;
  Client* client = Create(&ReadMemory, &ScriptedService::Call);
  SetUserdata(client, &service);
  SetTimeSource(client, [&now] { return now; });
  Outcome outcome;
  BeginLoginWithToken(client, "ann", "tok", &OnDone, &outcome);
  // Not a refusal: the caller hears nothing yet and the token is kept.
  EXPECT_EQ(outcome.calls, 0);
  // Idle sends a retry only once it is due. The clock has not moved since the failure, so the
  // count stays at one.
  Idle(client);
  EXPECT_EQ(service.forms.size(), 1u);
  now += 1000; // one second, then two
  Idle(client);
  EXPECT_EQ(service.forms.size(), 2u);
  // 1999 ms after the second try is one short of the delay; the single millisecond added next
  // makes the third due.
  now += 1999;
  Idle(client);
  EXPECT_EQ(service.forms.size(), 2u);
  now += 1;
  Idle(client);
  ASSERT_EQ(service.forms.size(), 3u);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.result, RESULT_OK);
  ASSERT_NE(GetUserInfo(client), nullptr);
  Destroy(client);
}

// Bad arguments return no handle, yet the callback still runs once with RESULT_INVALID_STATE, so a
// caller can rely on it alone. The null client shows that the callback does not depend on a
// client.
TEST_F(AchievementsClientTest, LoginArgumentsAreCheckedBeforeAnyRequest)
{
  Client* client = MakeClient();
  struct Case
  {
    Client* client;
    const char* username;
    const char* password;
    const char* message;
  };
  const Case cases[] = {
    {nullptr, "ann", PASSWORD, "client is required"},
    {client, "", PASSWORD, "username is required"},
    {client, nullptr, PASSWORD, "username is required"},
    {client, "ann", "", "password is required"},
  };
  for (const Case& c : cases)
  {
    Outcome outcome;
    EXPECT_EQ(BeginLoginWithPassword(c.client, c.username, c.password, &OnDone, &outcome), nullptr);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, RESULT_INVALID_STATE);
    EXPECT_EQ(outcome.message, c.message);
  }
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(AchievementsClientTest, LoadWaitsForPendingLoginOverLoopbackAndAbortSilencesCallback)
{
  Client* client = MakeHttpClient();
  // Holding the login reply keeps the load waiting for as long as the test needs; otherwise the
  // login could finish before the checks on the waiting state.
  m_server.Hold("login");
  std::vector<std::string> order;
  Outcome login, load;
  // A handle that is not null means the request is still under way. On this route nothing is
  // answered before the downloader is polled.
  ASSERT_NE(BeginLoginWithToken(client, "ann", TOKEN, &OnDone, &login), nullptr);
  ASSERT_NE(BeginLoadGame(client, HASH, &OnDone, &load), nullptr);
  // Waits until the service has the login, so that the missing gameid request below means the load
  // is waiting and not that nothing has been sent yet.
  ASSERT_TRUE(m_bridge.PumpUntil([&] { return m_server.Requests("login").size() == 1; }));
  EXPECT_EQ(load.calls, 0);
  EXPECT_TRUE(m_server.Requests("gameid").empty());

  m_server.Release("login");
  ASSERT_TRUE(m_bridge.PumpUntil([&] { return load.calls == 1; }));
  EXPECT_EQ(login.result, RESULT_OK);
  EXPECT_EQ(load.result, RESULT_OK) << load.message;
  EXPECT_TRUE(IsGameLoaded(client));
  EXPECT_STREQ(GetGameInfo(client)->title, "Test Game");
  // Requests went as form posts, each once, in the order of the load.
  std::vector<std::string> apis;
  for (const Server::Request& r : m_server.Requests())
  {
    EXPECT_TRUE(r.post);
    apis.push_back(r.api);
  }
  // The whole list is compared, so a request that is repeated, missing or out of order fails here.
  // Loading starts with gameid, after the login that the load waited for.
  EXPECT_EQ(apis, (std::vector<std::string>{"login", "gameid", "patch", "postactivity", "unlocks", "unlocks"}));

  // An aborted media change never calls back, even though its reply arrives.
  m_server.Hold("gameid");
  Outcome change;
  AsyncHandle* handle = BeginChangeMediaFromHash(client, HASH, &OnDone, &change);
  ASSERT_NE(handle, nullptr);
  // The abort comes while the reply is held back. The test then releases the reply and pumps until
  // the downloader has no requests left, so a callback that was still going to run would have run
  // before the count is checked.
  AbortAsync(client, handle);
  m_server.Release("gameid");
  ASSERT_TRUE(m_bridge.PumpUntil([&] { return !m_bridge.downloader->HasAnyRequests(); }));
  EXPECT_EQ(change.calls, 0);
}

// Each row stops the load at another step. Where failing_api is null nothing is made to fail, and
// the row's failure value is not used: the load ends for want of a login or of a known hash.
TEST_F(AchievementsClientTest, LoadFailuresReportTheirResults)
{
  struct Case
  {
    bool log_in;
    const char* hash;
    Server::Failure failure;
    const char* failing_api;
    int result;
    const char* message;
  };
  const Case cases[] = {
    {false, HASH, Server::Failure::Status500, nullptr, RESULT_LOGIN_REQUIRED, "Login required"},
    {true, "00000000000000000000000000000000", Server::Failure::Status500, nullptr, RESULT_NO_GAME_LOADED,
     "Unknown game"},
    {true, HASH, Server::Failure::ApiFailure, "patch", RESULT_API_FAILURE, "Server says no"},
    {true, HASH, Server::Failure::BadJson, "unlocks", RC_INVALID_JSON,
     "The unlocks reply is unusable: not valid JSON."},
    {true, HASH, Server::Failure::Status404, "postactivity", RESULT_API_FAILURE, "Request failed (status 404)"},
  };
  for (const Case& c : cases)
  {
    Client* client = MakeClient();
    if (c.failing_api)
      m_server.FailNext(c.failing_api, c.failure);
    if (c.log_in)
      BeginLoginWithToken(client, "ann", TOKEN, nullptr, nullptr);
    Outcome load;
    // No handle comes back, because the fake service answers inside the call and the load has
    // ended by the time it returns.
    EXPECT_EQ(BeginLoadGame(client, c.hash, &OnDone, &load), nullptr);
    EXPECT_EQ(load.calls, 1);
    EXPECT_EQ(load.result, c.result);
    EXPECT_EQ(load.message, c.message);
    EXPECT_FALSE(IsGameLoaded(client));
    Destroy(client);
    m_client = nullptr;
  }
}

// A reply nested `levels` deep: `open` repeated, the innermost value, then `close` repeated when `closed`.
std::string Nested(std::string_view head, std::string_view open, std::string_view close, int levels, bool closed)
{
  // With two levels, "[" and "]", closed, and a head of {"X": the result is {"X":[[1]]}. The last
  // brace closes the object that the head opens. Left unclosed, the text stops after the 1.
  std::string text(head);
  text.reserve(text.size() + levels * (open.size() + close.size()) + 2);
  for (int i = 0; i < levels; i++)
    text += open;
  text += "1";
  for (int i = 0; closed && i < levels; i++)
    text += close;
  return text + (closed ? "}" : "");
}

// The id is text, so that a case can put in something that is no valid id, such as 1.0e+25. The
// doubled braces are fmt's escapes for single ones.
std::string PatchWith(std::string_view id, std::string_view achievements)
{
  return fmt::format(R"({{"Success":true,"PatchData":{{"ID":{},"Title":"T","ConsoleID":12,"ImageIcon":"/Images/1.png",)"
                     R"("RichPresencePatch":"","Achievements":[{}],"Leaderboards":[]}}}})",
                     id, achievements);
}

// Points are passed as text for the same reason. The trigger is one that parses, so an entry is
// left out only for its points.
std::string AchievementWith(u32 id, std::string_view points)
{
  return fmt::format(R"({{"ID":{},"Title":"A{}","Description":"D","Flags":3,"Points":{},"MemAddr":"0xH0001=1",)"
                     R"("Author":"x","BadgeName":"1","Created":1,"Modified":1}})",
                     id, id, points);
}

// Every reply the client cannot use fails its call with a message naming the reply and the fault, and
// nothing deeper than a few levels is parsed (the nested ones overflowed the stack).
TEST_F(AchievementsClientTest, UnusableRepliesNameTheReplyAndTheFault)
{
  // The heads end right after a key, so the nested value becomes the value of that key: an unknown
  // one in the login reply and PatchData in the patch reply.
  const std::string login_head = R"({"Success":true,"User":"ann","Token":"T","X":)";
  const std::string patch_head = R"({"Success":true,"PatchData":)";
  struct Case
  {
    const char* api;
    std::string body;
    std::string message;
  };
  // The unclosed replies are expected to give this message too. They are not valid JSON either, so
  // the depth limit has to be reported ahead of the missing brackets.
  const std::string deep = "The login reply is unusable: nested deeper than 16 levels.";
  const Case cases[] = {
    {"login", Nested(login_head, "[", "]", 60000, true), deep},
    {"login", Nested(login_head, "[", "]", 100000, false), deep},
    {"login", Nested(login_head, R"({"a":)", "}", 60000, false), deep},
    {"login", Nested(login_head, R"({"a":)", "}", 100000, true), deep},
    {"patch", Nested(patch_head, R"({"a":)", "}", 100000, false),
     "The patch reply is unusable: nested deeper than 16 levels."},
    {"unlocks", Nested(R"({"Success":true,"UserUnlocks":)", "[", "]", 60000, true),
     "The unlocks reply is unusable: nested deeper than 16 levels."},
    {"unlocks", "{\"Success\":tr", "The unlocks reply is unusable: not valid JSON."},
    {"gameid", "<html>busy</html>", "The gameid reply is unusable: not a JSON object."},
    {"patch", R"({"Success":true})", "The patch reply is unusable: PatchData not found in response."},
    {"patch", PatchWith("1.0e+25", ""), "The patch reply is unusable: ID is out of range (1.0e+25)."},
    {"patch", PatchWith("-77", ""), "The patch reply is unusable: ID is out of range (-77)."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    Client* client = MakeClient();
    // Armed before the login, since the login itself is one of the calls to fail. The raw body
    // replaces the next reply to that call alone, and the others are answered as usual.
    m_server.FailNext(c.api, Server::Failure::RawBody, 1, c.body);
    Outcome login, load;
    BeginLoginWithToken(client, "ann", TOKEN, &OnDone, &login);
    if (std::string_view(c.api) != "login")
      BeginLoadGame(client, HASH, &OnDone, &load);
    // Only the outcome of the call that got the bad reply counts. For the login cases no load is
    // started, and load stays untouched.
    const Outcome& failed = (std::string_view(c.api) == "login") ? login : load;
    EXPECT_EQ(failed.calls, 1);
    EXPECT_NE(failed.result, RESULT_OK);
    EXPECT_EQ(failed.message, c.message);
    EXPECT_FALSE(IsGameLoaded(client));
    Destroy(client);
    m_client = nullptr;
  }
}

// An entry of the patch data or of the unlocks that cannot be read is left out with one warning per reply;
// the game loads with the rest.
TEST_F(AchievementsClientTest, EntriesThatCannotBeReadAreLeftOutAndTheGameLoads)
{
  constexpr const char* LEFT_OUT_HASH = "00000000000000000000000000000077";
  Server::GameDef game;
  game.id = 79;
  m_server.AddGame(LEFT_OUT_HASH, game);
  // A user without unlocks of its own, so the unlock flags checked below can come only from the
  // raw reply.
  Server::UserDef user;
  user.token = "tok-left-out";
  m_server.AddUser("lou", user);
  // Entry 0 is readable, entry 1 has points out of range, entry 2 is readable and entry 3 is a
  // bare number. The warning names the first fault by its index, Achievements[1], and only counts
  // the other.
  m_server.FailNext("patch", Server::Failure::RawBody, 1,
                    PatchWith("79", fmt::format("{},{},{},5", AchievementWith(1, "5"), AchievementWith(2, "1.0e+30"),
                                                AchievementWith(3, "10"))));
  // One raw reply covers the first of the load's unlock requests; the flags checked below show
  // that this is the hardcore one. Here -3 is the entry named in the warning and "x" is the one
  // more.
  m_server.FailNext("unlocks", Server::Failure::RawBody, 1, R"({"Success":true,"UserUnlocks":[1,-3,3,"x"]})");
  Client* client = MakeClient();
  Outcome login, load;
  BeginLoginWithToken(client, "lou", "tok-left-out", &OnDone, &login);
  BeginLoadGame(client, LEFT_OUT_HASH, &OnDone, &load);
  ASSERT_EQ(load.result, RESULT_OK) << load.message;
  ASSERT_NE(GetAchievementInfo(client, 1), nullptr);
  EXPECT_EQ(GetAchievementInfo(client, 2), nullptr);
  ASSERT_NE(GetAchievementInfo(client, 3), nullptr);
  EXPECT_EQ(GetAchievementInfo(client, 1)->unlocked, ACHIEVEMENT_UNLOCKED_HARDCORE);
  EXPECT_EQ(GetAchievementInfo(client, 3)->unlocked, ACHIEVEMENT_UNLOCKED_HARDCORE);
  const std::vector<std::string> expected = {
    "Left out of the patch reply: Achievements[1]: Points is out of range (1.0e+30); 1 more entry left out",
    "Left out of the unlocks reply: UserUnlocks[1]: out of range (-3); 1 more entry left out"};
  // Each warning has to appear exactly once, which rules out a line for every bad entry.
  for (const std::string& line : expected)
    EXPECT_EQ(std::count(m_recorded.log.begin(), m_recorded.log.end(), line), 1) << fmt::format("{}", m_recorded.log);
}

// Ill-formed UTF-8 from the service reaches neither the log nor the screen: each bad sequence is U+FFFD.
TEST_F(AchievementsClientTest, ServiceTextIsKeptAsValidUTF8)
{
  constexpr const char* BYTES_HASH = "00000000000000000000000000000081";
  Server::GameDef game;
  game.id = 81;
  // The byte ff cannot occur in UTF-8, and c3 in the next title starts a two-byte character that
  // never ends. Each becomes one U+FFFD, which is EF BF BD in UTF-8.
  game.title = "Bad \xff title";
  game.achievements = {{82, "Caf\xc3", "0xH0001=1"}};
  m_server.AddGame(BYTES_HASH, game);
  MakeClient();
  LoadGame(BYTES_HASH);
  EXPECT_STREQ(GetGameInfo(m_client)->title, "Bad \xEF\xBF\xBD title");
  EXPECT_STREQ(GetAchievementInfo(m_client, 82)->title, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(std::count(m_recorded.log.begin(), m_recorded.log.end(), "Game 81 loaded: Bad \xEF\xBF\xBD title"), 1)
    << fmt::format("{}", m_recorded.log);
}

// The same game is loaded in four modes. Softcore finds achievement 1 unlocked and hardcore finds
// 2. Encore makes unlocked ones active again without changing the unlocked count. The unofficial
// option changes only number 4, and number 5 stays disabled throughout.
TEST_F(AchievementsClientTest, ActivationFollowsUnlocksOfTheModeAndEncore)
{
  struct Case
  {
    bool hardcore;
    bool encore;
    bool unofficial;
    std::array<u8, 5> states; // achievements 1..5
    u32 unlocked;
  };
  constexpr u8 A = ACHIEVEMENT_STATE_ACTIVE, U = ACHIEVEMENT_STATE_UNLOCKED, I = ACHIEVEMENT_STATE_INACTIVE,
               D = ACHIEVEMENT_STATE_DISABLED;
  const Case cases[] = {
    {false, false, false, {U, A, A, I, D}, 1},
    {true, false, false, {A, U, A, I, D}, 1},
    {false, true, false, {A, A, A, I, D}, 1},
    {false, false, true, {U, A, A, A, D}, 1},
  };
  for (const Case& c : cases)
  {
    Client* client = MakeClient();
    // The modes are set before the load, so the states checked are those the load itself gives,
    // not the effect of a later switch.
    SetHardcoreEnabled(client, c.hardcore);
    SetEncoreModeEnabled(client, c.encore);
    SetUnofficialEnabled(client, c.unofficial);
    LoadGame();
    for (u32 id = 1; id <= 5; id++)
      EXPECT_EQ(GetAchievementInfo(client, id)->state, c.states[id - 1]) << id;
    EXPECT_EQ(GetAchievementInfo(client, 5)->bucket, ACHIEVEMENT_BUCKET_UNSUPPORTED);
    EXPECT_EQ(GetAchievementInfo(client, 4)->category, ACHIEVEMENT_CATEGORY_UNOFFICIAL);

    UserGameSummary summary;
    GetUserGameSummary(client, &summary);
    // Achievements 1, 2, 3 and the unsupported 5 count as core. At 5 points each that makes the 20
    // points below, and one unlock makes 5.
    EXPECT_EQ(summary.num_core_achievements, 4u);
    EXPECT_EQ(summary.num_unofficial_achievements, 1u);
    EXPECT_EQ(summary.num_unsupported_achievements, 1u);
    EXPECT_EQ(summary.num_unlocked_achievements, c.unlocked);
    EXPECT_EQ(summary.points_core, 20u);
    EXPECT_EQ(summary.points_unlocked, 5u * c.unlocked);
    EXPECT_TRUE(HasAchievements(client));
    EXPECT_TRUE(HasLeaderboards(client));
    EXPECT_TRUE(HasRichPresence(client));
    Destroy(client);
    m_client = nullptr;
  }
}

// The other hash belongs to a game the service knows, but not to the one loaded, and is refused
// just like an unknown hash. A refusal leaves game 77 loaded. After unloading, even the game's own
// hash is refused.
TEST_F(AchievementsClientTest, MediaChangeAcceptsOnlyTheLoadedGame)
{
  MakeClient();
  LoadGame();
  struct Case
  {
    const char* hash;
    int result;
  };
  const Case cases[] = {{HASH, RESULT_OK}, {OTHER_HASH, RESULT_NO_GAME_LOADED},
                        {"00000000000000000000000000000000", RESULT_NO_GAME_LOADED}};
  for (const Case& c : cases)
  {
    Outcome outcome;
    BeginChangeMediaFromHash(m_client, c.hash, &OnDone, &outcome);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, c.result) << c.hash;
    EXPECT_EQ(GetGameInfo(m_client)->id, 77u);
  }
  UnloadGame(m_client);
  Outcome outcome;
  BeginChangeMediaFromHash(m_client, HASH, &OnDone, &outcome);
  EXPECT_EQ(outcome.result, RESULT_NO_GAME_LOADED);
}

TEST_F(AchievementsClientTest, UnlockRaisesEventAndAwardsPerMode)
{
  struct Case
  {
    bool hardcore;
    bool spectator;
    u32 address; // 2: core achievement, 4: unofficial one
    size_t awards;
  };
  // In this order: an award is recorded by the service and counts as an unlock for the next client.
  const Case cases[] = {
    {false, true, 2, 0},
    {false, false, 2, 1},
    {true, false, 1, 1},
    {false, false, 4, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.address);
    SCOPED_TRACE(c.hardcore);
    m_recorded.events.clear();
    // The byte set by the previous case has to go. Otherwise the condition would be true on the
    // new client's first frame, and it would wait instead of triggering.
    m_recorded.memory = {};
    // The service keeps its requests from all cases, so each case counts only those added since
    // this point.
    const size_t awards_before = m_server.Requests("awardachievement").size();
    Client* client = MakeClient();
    SetHardcoreEnabled(client, c.hardcore);
    SetSpectatorModeEnabled(client, c.spectator);
    SetUnofficialEnabled(client, true);
    LoadGame();
    // Frames with the byte at 0 come first, because a condition has to be false once before it can
    // trigger.
    Frames(2);
    m_recorded.memory[c.address] = 1;
    Frames(2);

    // The event is raised in all four cases, with spectator mode and for the unofficial
    // achievement too. Only the award request depends on them.
    EXPECT_EQ(m_recorded.events, std::vector<u32>{EVENT_ACHIEVEMENT_TRIGGERED});
    EXPECT_EQ(m_recorded.event_ids, std::vector<u32>{c.address});
    const Achievement* ach = GetAchievementInfo(client, c.address);
    EXPECT_EQ(ach->state, ACHIEVEMENT_STATE_UNLOCKED);
    EXPECT_NE(ach->unlock_time, 0);
    EXPECT_NE(ach->unlocked & (c.hardcore ? ACHIEVEMENT_UNLOCKED_BOTH : ACHIEVEMENT_UNLOCKED_SOFTCORE), 0);
    const std::vector<Server::Request> awards = m_server.Requests("awardachievement");
    ASSERT_EQ(awards.size() - awards_before, c.awards);
    if (c.awards)
    {
      EXPECT_EQ(awards.back().Param("a"), std::to_string(c.address));
      EXPECT_EQ(awards.back().Param("h"), c.hardcore ? "1" : "0");
      EXPECT_EQ(awards.back().Param("m"), HASH);
    }
    m_recorded.event_ids.clear();
    Destroy(client);
    m_client = nullptr;
  }
}

// All the steps are checked together at the end against one list of events, so a step that should
// stay silent, such as those on byte 0x33, shows up as an extra entry if it is not.
TEST_F(AchievementsClientTest, ChallengeAndProgressIndicatorsFollowTheRuntime)
{
  Server::GameDef game;
  game.id = 90;
  game.title = "Indicators";
  // 10: primed while the trigger flag is its only missing condition; 11: measured count to 4; 12: measured
  // to a negative target, which is no count and shows no progress.
  game.achievements = {{10, "Challenge", "0xH0030=1_T:0xH0031=1"},
                       {11, "Measure", "M:0xH0032=4"},
                       {12, "Negative", "M:0xH0033=f-5.5"}};
  m_server.AddGame("aaaa0000aaaa0000aaaa0000aaaa0000", game);
  MakeClient();
  LoadGame("aaaa0000aaaa0000aaaa0000aaaa0000");
  Frames(1);

  // Achievement 10 now lacks only its trigger condition on byte 0x31, so the challenge indicator
  // shows. Setting the byte back to 0 hides it again.
  m_recorded.memory[0x30] = 1;
  Frames(1);
  m_recorded.memory[0x30] = 0;
  Frames(1);
  m_recorded.memory[0x33] = 1;
  Frames(1);
  // The first count of achievement 11 shows the progress indicator, and the change to 2 updates
  // it.
  m_recorded.memory[0x32] = 1;
  Frames(1);
  m_recorded.memory[0x32] = 2;
  m_recorded.memory[0x33] = 2;
  Frames(1);
  EXPECT_STREQ(GetAchievementInfo(m_client, 12)->measured_progress, "");
  // The clock moves to 1999 and then to 2000 ms after the last progress. The hide event has to be
  // there by then, ahead of the challenge that starts below.
  m_recorded.now_ms += 1999;
  Idle(m_client);
  m_recorded.now_ms += 1;
  Idle(m_client);
  EXPECT_STREQ(GetAchievementInfo(m_client, 11)->measured_progress, "2/4");

  // Primed once more, then the trigger byte is set as well: the indicator is hidden before the
  // achievement is reported as triggered.
  m_recorded.memory[0x30] = 1;
  Frames(1);
  m_recorded.memory[0x31] = 1;
  Frames(1);
  EXPECT_EQ(m_recorded.events,
            (std::vector<u32>{EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW, EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE,
                              EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_SHOW, EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_UPDATE,
                              EVENT_ACHIEVEMENT_PROGRESS_INDICATOR_HIDE, EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_SHOW,
                              EVENT_ACHIEVEMENT_CHALLENGE_INDICATOR_HIDE, EVENT_ACHIEVEMENT_TRIGGERED}));
}

// Two attempts in hardcore. The first starts with value 7, moves to 8 and is cancelled; the second
// starts, then gets value 42 and the submit condition in the same frame. The score sent is 42, so
// the value is read in the frame that submits.
TEST_F(AchievementsClientTest, LeaderboardAttemptsRaiseTheirEventsAndSubmitInHardcore)
{
  MakeClient();
  SetHardcoreEnabled(m_client, true);
  LoadGame();
  Frames(1);
  m_recorded.memory[0x21] = 7;
  m_recorded.memory[0x20] = 1;
  Frames(1);
  m_recorded.memory[0x21] = 8;
  Frames(1);
  m_recorded.memory[0x20] = 2;
  Frames(1);
  m_recorded.memory[0x20] = 0;
  Frames(1);
  m_recorded.memory[0x20] = 1;
  Frames(1);
  m_recorded.memory[0x21] = 42;
  m_recorded.memory[0x20] = 3;
  Frames(1);

  EXPECT_EQ(m_recorded.events,
            (std::vector<u32>{EVENT_LEADERBOARD_STARTED, EVENT_LEADERBOARD_TRACKER_SHOW,
                              EVENT_LEADERBOARD_TRACKER_UPDATE, EVENT_LEADERBOARD_FAILED,
                              EVENT_LEADERBOARD_TRACKER_HIDE, EVENT_LEADERBOARD_STARTED,
                              EVENT_LEADERBOARD_TRACKER_SHOW, EVENT_LEADERBOARD_TRACKER_HIDE,
                              EVENT_LEADERBOARD_SUBMITTED, EVENT_LEADERBOARD_SCOREBOARD}));
  // The leaderboard events and the tracker events carry their ids in different members; OnEvent
  // picks whichever is there, and each has to be 9.
  for (const u32 id : m_recorded.event_ids)
    EXPECT_EQ(id, 9u);
  const std::vector<Server::Request> entries = m_server.Requests("submitlbentry");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Param("i"), "9");
  EXPECT_EQ(entries[0].Param("s"), "42");
  // In the order OnEvent writes them: the leaderboard's id, the submitted score, the best score,
  // then the rank and the number of entries. Scores come formatted to six digits.
  EXPECT_EQ(m_recorded.scoreboards, std::vector<std::string>{"9 000042 000042 4/20"});

  // Softcore: the attempt shows, nothing is submitted.
  SetHardcoreEnabled(m_client, false);
  m_recorded.memory[0x20] = 0;
  Frames(1);
  m_recorded.memory[0x20] = 1;
  Frames(1);
  m_recorded.memory[0x20] = 3;
  Frames(1);
  EXPECT_EQ(m_server.Requests("submitlbentry").size(), 1u);
}

// Completion needs neither the unofficial achievement 4 nor the unsupported 5: once 2 and 3
// trigger, with 1 already unlocked, the game counts as completed. Switching to hardcore asks for a
// reset and goes by the other list of unlocks.
TEST_F(AchievementsClientTest, HardcoreSwitchResetsAndMasteryIsRaisedOnce)
{
  MakeClient();
  LoadGame();
  // Softcore: achievement 1 is unlocked already; 2 and 3 are left. A condition true on the first frame
  // waits until it has been false once.
  Frames(1);
  m_recorded.memory[2] = 1;
  m_recorded.memory[3] = 1;
  // Achievement 2 triggers on the first of these frames and 3 on the tenth, when its hit count is
  // full, so ten is the least that completes the set.
  Frames(10);
  EXPECT_EQ(m_recorded.events,
            (std::vector<u32>{EVENT_ACHIEVEMENT_TRIGGERED, EVENT_ACHIEVEMENT_TRIGGERED, EVENT_GAME_COMPLETED}));

  m_recorded.events.clear();
  SetHardcoreEnabled(m_client, true);
  EXPECT_EQ(m_recorded.events, std::vector<u32>{EVENT_RESET});
  // Hardcore unlocks hold only achievement 2: 1 and 3 are active again.
  EXPECT_EQ(GetAchievementInfo(m_client, 1)->state, ACHIEVEMENT_STATE_ACTIVE);
  EXPECT_EQ(GetAchievementInfo(m_client, 3)->state, ACHIEVEMENT_STATE_ACTIVE);
}

TEST_F(AchievementsClientTest, RetryableAwardFailuresRetryWithBackoffOverLoopback)
{
  MakeHttpClient();
  BeginLoginWithToken(m_client, "ann", TOKEN, nullptr, nullptr);
  Outcome load;
  BeginLoadGame(m_client, HASH, &OnDone, &load);
  // Replies come in over HTTP, so the outcome is pumped for; LoadGame, which expects its answers
  // at once, cannot be used here.
  ASSERT_TRUE(m_bridge.PumpUntil([&] { return load.calls == 1; }));
  ASSERT_EQ(load.result, RESULT_OK);
  // The first award and its first retry get a 500, and the second retry succeeds.
  m_server.FailNext("awardachievement", Server::Failure::Status500, 2);

  // Sends what is due and waits for the replies before the clock moves on. A reply still under way
  // when the time is advanced would start its delay late, and the recorded times would no longer
  // be exact.
  auto pump_idle = [&] {
    Idle(m_client);
    EXPECT_TRUE(m_bridge.PumpUntil([&] { return !m_bridge.downloader->HasAnyRequests(); }));
  };
  const u64 start = m_recorded.now_ms;
  std::vector<u64> sent_at;
  // Gives each new request the clock's time at this check. The clock moves in steps of 500 ms, so
  // the times are multiples of 500.
  auto note_awards = [&] {
    while (sent_at.size() < m_server.Requests("awardachievement").size())
      sent_at.push_back(m_recorded.now_ms - start);
  };

  Frames(1);
  m_recorded.memory[2] = 1;
  Frames(1);
  pump_idle();
  note_awards();
  // Ten steps reach 5000 ms, well after the retry at 3000, so the list also shows that nothing
  // more is sent once the award has gone through.
  for (int step = 0; step < 10; step++)
  {
    m_recorded.now_ms += 500;
    pump_idle();
    note_awards();
  }
  EXPECT_EQ(sent_at, (std::vector<u64>{0, 1000, 3000}));
  // Two failures in a row raise only one disconnect, and the reconnect follows the success.
  EXPECT_EQ(m_recorded.events,
            (std::vector<u32>{EVENT_ACHIEVEMENT_TRIGGERED, EVENT_DISCONNECTED, EVENT_RECONNECTED}));
}

// Submissions of an earlier client go out once their own user is logged in; every change of the queue
// (queued, acknowledged) is reported to the owner, who keeps the list.
TEST_F(AchievementsClientTest, RestoredSubmissionsWaitForTheirUserAndQueueChangesAreReported)
{
  // Static, so that the handler can use it without a capture. It outlives the test, so it is
  // cleared first in case the test runs more than once in the process.
  static std::vector<std::vector<PendingSubmission>> s_changes;
  s_changes.clear();
  MakeClient();
  SetSubmissionsChangedHandler(m_client, [](Client* client) { s_changes.push_back(GetPendingSubmissions(client)); });
  // The fields are the kind, the achievement or leaderboard id, the score, the hardcore flag, the
  // game's hash and the user. The requests checked below carry the same values.
  const PendingSubmission ann_award = {PendingSubmission::Kind::Award, 2, 0, true, HASH, "ann"};
  const PendingSubmission ann_entry = {PendingSubmission::Kind::LeaderboardEntry, 9, 1234, true, HASH, "ann"};
  const PendingSubmission bob_award = {PendingSubmission::Kind::Award, 50, 0, false, OTHER_HASH, "bob"};
  RestorePendingSubmissions(m_client, {ann_award, bob_award, ann_entry});
  // Nobody is logged in yet, so even the entries of ann are held back.
  Idle(m_client);
  EXPECT_TRUE(m_server.Requests("awardachievement").empty());

  LoadGame();
  Idle(m_client);
  const std::vector<Server::Request> awards = m_server.Requests("awardachievement");
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_EQ(awards[0].Param("u"), "ann");
  EXPECT_EQ(awards[0].Param("a"), "2");
  EXPECT_EQ(awards[0].Param("h"), "1");
  EXPECT_EQ(awards[0].Param("m"), HASH);
  const std::vector<Server::Request> entries = m_server.Requests("submitlbentry");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Param("i"), "9");
  EXPECT_EQ(entries[0].Param("s"), "1234");
  // Bob's entry stays in the queue while ann is logged in, and it is kept rather than dropped.
  EXPECT_EQ(GetPendingSubmissions(m_client), std::vector<PendingSubmission>{bob_award});
  // One change for each acknowledgement: first the award goes, leaving Bob's entry and the
  // leaderboard entry, then the leaderboard entry goes too.
  ASSERT_EQ(s_changes.size(), 2u);
  EXPECT_EQ(s_changes[0], (std::vector<PendingSubmission>{bob_award, ann_entry}));

  // A new unlock is reported queued before its request goes out, then acknowledged.
  s_changes.clear();
  Frames(1);
  // Achievement 2 can still trigger, because the client runs in softcore and ann's unlock of it is
  // a hardcore one. The new award is therefore queued with the hardcore flag off.
  m_recorded.memory[2] = 1;
  Frames(1);
  const PendingSubmission new_award = {PendingSubmission::Kind::Award, 2, 0, false, HASH, "ann"};
  ASSERT_EQ(s_changes.size(), 2u);
  EXPECT_EQ(s_changes[0], (std::vector<PendingSubmission>{bob_award, new_award}));
  EXPECT_EQ(s_changes[1], std::vector<PendingSubmission>{bob_award});
  EXPECT_EQ(m_server.Requests("awardachievement").size(), 2u);
}

// A refusal is final, unlike the 500 in the retry test: an API failure and a 404 each raise a
// server error that names the call, and the request is not sent again.
TEST_F(AchievementsClientTest, RefusedSubmissionsRaiseServerErrors)
{
  MakeClient();
  SetHardcoreEnabled(m_client, true);
  LoadGame();
  m_server.FailNext("awardachievement", Server::Failure::ApiFailure, 1, "Achievement is retired");
  m_server.FailNext("submitlbentry", Server::Failure::Status404);
  Frames(1);
  m_recorded.memory[1] = 1;
  m_recorded.memory[0x20] = 1;
  Frames(1);
  m_recorded.memory[0x20] = 3;
  Frames(1);
  // Ten minutes go by, so a retry that had been planned would be sent by this Idle. The counts
  // below stay at one each, and the single ping falls due in the same call.
  m_recorded.now_ms += 600000;
  Idle(m_client);
  EXPECT_EQ(m_recorded.server_errors, (std::vector<std::string>{"award_achievement: Achievement is retired",
                                                                "submit_lboard_entry: Request failed (status 404)"}));
  EXPECT_EQ(m_server.Requests("awardachievement").size(), 1u);
  EXPECT_EQ(m_server.Requests("submitlbentry").size(), 1u);
  // A ping carries the rich presence text.
  const std::vector<Server::Request> pings = m_server.Requests("ping");
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].Param("m"), "In Forest");
}

// The returned length leaves out the terminator: "In Cave" gives 7. Once byte 0x10 is 1, the
// conditional line wins although byte 0x11 still selects Cave.
TEST_F(AchievementsClientTest, RichPresenceMessageAndStrings)
{
  MakeClient();
  LoadGame();
  char text[64];
  m_recorded.memory[0x11] = 1;
  Frames(1);
  EXPECT_EQ(GetRichPresenceMessage(m_client, text, sizeof(text)), 7u);
  EXPECT_STREQ(text, "In Cave");
  m_recorded.memory[0x10] = 1;
  Frames(1);
  GetRichPresenceMessage(m_client, text, sizeof(text));
  EXPECT_STREQ(text, "Boss fight");
  // The texts of the script itself, in script order: lookup values first, then display lines, with
  // the macro left unexpanded.
  EXPECT_EQ(GetRichPresenceStrings(m_client),
            (std::vector<std::string>{"Forest", "Cave", "Boss fight", "In @Stage(0xH0011)"}));
}

// A script the library refuses stops at its first error, a lookup key listed twice, whether another
// lookup follows or not: the set runs without rich presence, one warning names the error, and the
// client goes with the game cleanly.
TEST_F(AchievementsClientTest, RefusedRichPresenceScriptLeavesTheSetRunningWithoutIt)
{
  constexpr const char* REFUSED_HASH = "00000000000000000000000000000099";
  // In both scripts the line "0,1=B" lists key 0 again after "0=A".
  const char* scripts[] = {"Lookup:L\n0=A\n0,1=B\n\nLookup:M\n0=C\n\nDisplay:\nLevel @L(0xH100004) @M(0xH100004)\n",
                           "Lookup:L\n0=A\n0,1=B\n\nDisplay:\nLevel @L(0xH0004)\n"};
  for (u32 i = 0; i < std::size(scripts); i++)
  {
    const char* script = scripts[i];
    SCOPED_TRACE(script);
    Server::GameDef game;
    game.id = 99;
    game.title = "Refused presence";
    game.rich_presence = script;
    // Each pass uses an id of its own. The award of the first pass is recorded by the service, so
    // the same id would already be unlocked in the second and could not trigger.
    game.achievements = {{61 + i, "First", "0xH0001=1"}};
    m_server.AddGame(REFUSED_HASH, game);
    // Assigned in place, so s_recorded still points to it. This clears the log, the events and the
    // memory, and each warning is counted for its own pass.
    m_recorded = {};
    MakeClient();
    LoadGame(REFUSED_HASH);
    EXPECT_FALSE(HasRichPresence(m_client));
    const std::string warning = std::string("Rich presence is not supported: ") + rc_error_str(RC_DUPLICATED_VALUE);
    EXPECT_EQ(std::count(m_recorded.log.begin(), m_recorded.log.end(), warning), 1) << fmt::format("{}", m_recorded.log);
    char text[64] = "unchanged";
    EXPECT_EQ(GetRichPresenceMessage(m_client, text, sizeof(text)), 0u);
    Frames(1);
    m_recorded.memory[1] = 1;
    Frames(1);
    ASSERT_FALSE(m_recorded.events.empty());
    // Only the first event is compared, since the set has a single achievement and more events may
    // follow its unlock.
    EXPECT_EQ(m_recorded.events[0], EVENT_ACHIEVEMENT_TRIGGERED);
    Destroy(m_client);
    m_client = nullptr;
  }
}

// A run of character macros longer than the library's scratch text is shown whole, in pieces that each
// keep room for their terminator.
TEST_F(AchievementsClientTest, RichPresenceOfMoreCharactersThanTheScratchHoldsIsShownWhole)
{
  constexpr const char* CHARS_HASH = "00000000000000000000000000000098";
  std::string script = "Display:\n";
  // Each macro gives one character from byte 1, so the text is 300 times 'A' and fits the 512-byte
  // buffer with its terminator.
  for (int i = 0; i < 300; i++)
    script += "@ASCIIChar(0xH0001)";
  script += "\n";
  Server::GameDef game;
  game.id = 98;
  game.title = "Characters";
  game.rich_presence = script;
  game.achievements = {{70, "First", "0xH0002=1"}};
  m_server.AddGame(CHARS_HASH, game);
  MakeClient();
  LoadGame(CHARS_HASH);
  ASSERT_TRUE(HasRichPresence(m_client));
  m_recorded.memory[1] = 'A';
  Frames(1);
  char text[512];
  EXPECT_EQ(GetRichPresenceMessage(m_client, text, sizeof(text)), 300u);
  EXPECT_EQ(std::string(text), std::string(300, 'A'));
}

// The block is taken at 5 hits, and the 3 frames after it are undone by loading it. Four more
// frames then make 9 hits with no event, and the fifth makes 10 and triggers. Without the restored
// count the unlock would come at another frame.
TEST_F(AchievementsClientTest, ProgressRoundTripKeepsHitCounts)
{
  MakeClient();
  LoadGame();
  m_recorded.memory[3] = 1;
  Frames(5);
  const std::vector<u8> block = Progress();
  // One byte less than needed is refused by size alone, so the null buffer does not matter.
  EXPECT_EQ(SerializeProgressSized(m_client, nullptr, block.size() - 1), RESULT_INSUFFICIENT_BUFFER);
  Frames(3);
  ASSERT_EQ(DeserializeProgressSized(m_client, block.data(), block.size()), RESULT_OK);
  Frames(4);
  EXPECT_TRUE(m_recorded.events.empty());
  Frames(1);
  EXPECT_EQ(m_recorded.events, std::vector<u32>{EVENT_ACHIEVEMENT_TRIGGERED});

  // No block: the runtime starts over.
  m_recorded.memory[2] = 0;
  ASSERT_EQ(DeserializeProgressSized(m_client, nullptr, 0), RESULT_OK);
}

// The block is made once per change of the runtime: each frame, load and reset gives the block of the new
// state, never the one made before it.
TEST_F(AchievementsClientTest, ProgressBlockFollowsEveryChangeOfTheRuntime)
{
  MakeClient();
  // With no game loaded there is nothing to serialize, so the block counts as made.
  EXPECT_TRUE(IsProgressSerialized(m_client));
  LoadGame();
  m_recorded.memory[3] = 1;
  Frames(2);
  EXPECT_FALSE(IsProgressSerialized(m_client));
  const std::vector<u8> two_hits = Progress();
  // Progress has just made the block, and it stays current until the runtime changes; asking again
  // gives the same bytes.
  EXPECT_TRUE(IsProgressSerialized(m_client));
  EXPECT_EQ(Progress(), two_hits);

  Frames(1);
  EXPECT_FALSE(IsProgressSerialized(m_client));
  const std::vector<u8> three_hits = Progress();
  EXPECT_NE(three_hits, two_hits);

  ASSERT_EQ(DeserializeProgressSized(m_client, two_hits.data(), two_hits.size()), RESULT_OK);
  EXPECT_EQ(Progress(), two_hits);
  Reset(m_client);
  // Byte 3 is still 1, but the reset has cleared the hits, so the block matches neither of the
  // earlier ones. The frame that follows counts a hit again and changes it once more.
  const std::vector<u8> after_reset = Progress();
  EXPECT_NE(after_reset, two_hits);
  EXPECT_NE(after_reset, three_hits);
  Frames(1);
  EXPECT_NE(Progress(), after_reset);
}

TEST_F(AchievementsClientTest, DamagedProgressBlocksAreRefusedBeforeTheRuntimeReadsThem)
{
  MakeClient();
  SetHardcoreEnabled(m_client, true);
  LoadGame();
  m_recorded.memory[3] = 1;
  // Starts a leaderboard attempt as well, so that the block holds more than achievement hit
  // counts.
  m_recorded.memory[0x20] = 1;
  Frames(3);
  const std::vector<u8> valid = Progress();

  // Every cut is refused and leaves the runtime as it was. Each copy is exactly as long as the cut, so
  // the address sanitizer sees any read past it.
  for (size_t length = 1; length < valid.size(); length++)
  {
    std::vector<u8> cut(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(length));
    ASSERT_EQ(DeserializeProgressSized(m_client, cut.data(), cut.size()), RESULT_INVALID_STATE) << length;
  }
  // Loading a cut block must not apply its first part before the fault is found: after all the
  // refusals the state still serializes to the same bytes.
  EXPECT_EQ(Progress(), valid);

  // Sizes, counts and flags changed at every word: never a read outside the block.
  for (size_t offset = 4; offset + 4 <= valid.size(); offset += 4)
  {
    for (const u32 value : {0xFFFFFFF0u, 0x7FFFFFFFu, 0x00110001u, 0x01000000u, 0u})
    {
      std::vector<u8> changed = valid;
      std::memcpy(&changed[offset], &value, sizeof(value));
      // The result is not checked, since some changed words may still leave a block that can be
      // loaded. The runtime's state is therefore open after this loop, until the valid block is
      // loaded at the end.
      DeserializeProgressSized(m_client, changed.data(), changed.size());
    }
  }
  // A size past the end, and a block without its end chunk.
  std::vector<u8> oversized = valid;
  const u32 huge = 0xFFFFFF00u;
  std::memcpy(&oversized[8], &huge, sizeof(huge));
  EXPECT_EQ(DeserializeProgressSized(m_client, oversized.data(), oversized.size()), RESULT_INVALID_STATE);
  std::vector<u8> endless(valid.begin(), valid.end() - 24);
  EXPECT_EQ(DeserializeProgressSized(m_client, endless.data(), endless.size()), RESULT_INVALID_STATE);
  EXPECT_EQ(DeserializeProgressSized(m_client, valid.data(), valid.size()), RESULT_OK);
  EXPECT_EQ(Progress(), valid);
}

// The patch reply's image name and authors as the library parses them: a name ending in ".png" keeps all
// of its characters whether or not a '/' comes before it, and an author is shared only with an achievement
// whose own author text is the same.
TEST(AchievementsPatchReply, ImageNamesAndAuthorsAreParsedWhole)
{
  // Author and badge are passed with their own JSON quotes, so that a case writes the exact text
  // of the reply.
  const auto achievement = [](u32 id, const char* author, const char* badge) {
    return fmt::format("{{\"ID\":{},\"Title\":\"A\",\"Description\":\"D\",\"Flags\":3,\"Points\":5,"
                       "\"MemAddr\":\"0xH0000=1\",\"Author\":{},\"BadgeName\":{},\"Created\":1,\"Modified\":1}}",
                       id, author, badge);
  };
  const std::string long_name(230, 'a');
  struct Case
  {
    std::string icon;
    std::string image_name;
  };
  // The name is what comes after the last '/', without ".png". A bare ".png" leaves an empty name,
  // and a name without the ending is kept as it is. The long ones must come back with all 230 and
  // 245 characters.
  const Case cases[] = {
    {"\"/Images/012345.png\"", "012345"},
    {"\"" + long_name + ".png\"", long_name},
    {"\"" + std::string(245, 'a') + ".png\"", std::string(245, 'a')},
    {"\".png\"", ""},
    {"\"abc\"", "abc"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.icon);
    const std::string reply = fmt::format(
      "{{\"Success\":true,\"PatchData\":{{\"ID\":1,\"Title\":\"T\",\"ConsoleID\":12,\"ImageIcon\":{},"
      "\"RichPresencePatch\":\"\",\"Achievements\":[{},{},{}],\"Leaderboards\":[]}}}}",
      c.icon, achievement(1, "\"\"", "\"00001\""), achievement(2, "\"someone\"", "\"00001\""),
      achievement(3, "\"someone\"", "\"badge3\""));
    rc_api_fetch_game_data_response_t response;
    ASSERT_EQ(rc_api_process_fetch_game_data_response(&response, reply.c_str()), RC_OK);
    EXPECT_EQ(response.image_name, c.image_name);
    ASSERT_EQ(response.num_achievements, 3u);
    EXPECT_STREQ(response.achievements[0].author, "");
    EXPECT_STREQ(response.achievements[1].author, "someone");
    EXPECT_STREQ(response.achievements[2].author, "someone");
    EXPECT_STREQ(response.achievements[2].badge_name, "badge3");
    // The response's strings are released here, so the comparisons have to come before it.
    rc_api_destroy_fetch_game_data_response(&response);
  }
}

TEST_F(AchievementsClientTest, ImageUrlsComeFromTheImageHost)
{
  MakeClient();
  LoadGame();
  char url[256];
  const std::string host = m_server.Host();
  ASSERT_EQ(GameGetImageUrl(GetGameInfo(m_client), url, sizeof(url)), RESULT_OK);
  EXPECT_EQ(url, host + "/Images/00077.png");
  const Achievement* ach = GetAchievementInfo(m_client, 2);
  // The state asked for selects the image, not the achievement's own state: active gives the badge
  // with "_lock", unlocked gives the plain one.
  ASSERT_EQ(AchievementGetImageUrl(ach, ACHIEVEMENT_STATE_ACTIVE, url, sizeof(url)), RESULT_OK);
  EXPECT_EQ(url, host + "/Badge/00001_lock.png");
  ASSERT_EQ(AchievementGetImageUrl(ach, ACHIEVEMENT_STATE_UNLOCKED, url, sizeof(url)), RESULT_OK);
  EXPECT_EQ(url, host + "/Badge/00001.png");
  ASSERT_EQ(UserGetImageUrl(GetUserInfo(m_client), url, sizeof(url)), RESULT_OK);
  EXPECT_EQ(url, host + "/UserPic/ann.png");
  const LeaderboardScoreboardEntry entry = {"bob", "", 1};
  ASSERT_EQ(LeaderboardEntryGetUserImageUrl(&entry, url, sizeof(url)), RESULT_OK);
  EXPECT_EQ(url, host + "/UserPic/bob.png");
  // The path and its terminator need 17 bytes after the host, so a buffer with room for 10 is
  // refused.
  EXPECT_EQ(UserGetImageUrl(GetUserInfo(m_client), url, host.size() + 10), RESULT_INSUFFICIENT_BUFFER);
}

TEST_F(AchievementsClientTest, PlainHttpServiceAddressesAreOnlyTakenForTheLocalHost)
{
  struct Case
  {
    const char* image_host;
    const char* user_image;
  };
  constexpr const char* DEFAULT = "https://media.retroachievements.org/UserPic/ann.png";
  const Case cases[] = {
    {"http://192.0.2.7:8080", DEFAULT},
    {"media.example.org", DEFAULT},
    {"https://media.example.org", "https://media.example.org/UserPic/ann.png"},
    {"", DEFAULT},
    {"http://127.0.0.1:18775", "http://127.0.0.1:18775/UserPic/ann.png"},
    {"http://127.0.0.1", "http://127.0.0.1/UserPic/ann.png"},
    // Before '@' is user information: the host is another one.
    {"http://127.0.0.1:1@127.0.0.2:18775", DEFAULT},
    {"http://127.0.0.1:1@other.example", DEFAULT},
    {"http://127.0.0.1.other.example", DEFAULT},
    {"http://127.0.0.1:", DEFAULT},
    {"http://127.0.0.1:80x", DEFAULT},
    {"http://127.0.0.1:99999", DEFAULT},
  };
  // The URL is made from the user name alone, so no login is needed and the clients below send no
  // request.
  const User user = {"Ann", "ann", "", 0, 0, 0};
  // Without a service address of its own, rcheevos takes images from the service's address.
  m_settings.SetStringValue("Cheevos", "Host", "");
  for (const Case& c : cases)
  {
    m_settings.SetStringValue("Cheevos", "ImageHost", c.image_host);
    TestSupport::LogRecorder log;
    Client* client = Create(&ReadMemory, &Server::DirectCall);
    char url[256];
    ASSERT_EQ(UserGetImageUrl(&user, url, sizeof(url)), RESULT_OK);
    EXPECT_STREQ(url, c.user_image) << c.image_host;
    // An empty setting leads to the default address too, but it is no refusal and must log no
    // warning.
    const bool refused = *c.image_host && std::string_view(c.user_image) == DEFAULT;
    EXPECT_EQ(log.Contains("Ignoring Cheevos/ImageHost: only HTTPS addresses (or http://127.0.0.1) are used."), refused)
      << c.image_host;
    Destroy(client);
  }
}

// Logs in with the password, so both secrets pass through the client: the password in the request
// and the token in the reply and in later requests.
TEST_F(AchievementsClientTest, LogNeverHoldsSecretsOrQueries)
{
  MakeClient();
  Outcome login;
  BeginLoginWithPassword(m_client, "ann", PASSWORD, &OnDone, &login);
  ASSERT_EQ(login.result, RESULT_OK);
  Outcome load;
  BeginLoadGame(m_client, HASH, &OnDone, &load);
  ASSERT_EQ(load.result, RESULT_OK);
  Frames(1);
  m_recorded.memory[2] = 1;
  Frames(1);
  m_server.FailNext("awardachievement", Server::Failure::ApiFailure, 1, "nope");
  m_recorded.memory[3] = 1;
  // Twelve frames are enough for the ten hits of achievement 3. Its award is refused, so the log
  // also covers a failing request.
  Frames(12);
  ASSERT_EQ(m_server.Requests("awardachievement").size(), 2u);
  // Without a single line the loop below would pass and prove nothing.
  ASSERT_FALSE(m_recorded.log.empty());
  for (const std::string& line : m_recorded.log)
  {
    EXPECT_EQ(line.find(PASSWORD), std::string::npos) << line;
    EXPECT_EQ(line.find(TOKEN), std::string::npos) << line;
    // Request parameters start with "r=", and a '?' would begin the query of a URL.
    EXPECT_EQ(line.find("r="), std::string::npos) << line;
    EXPECT_EQ(line.find('?'), std::string::npos) << line;
  }
}

// The ids of each bucket of a list, "type:id,id;" per bucket.
std::string DescribeList(const AchievementList* list)
{
  // A bucket of type 1 with achievements 20, 21 and 22 becomes "1:20,21,22;". The order of buckets
  // and ids is part of the text, so one comparison checks both.
  std::string out;
  for (const AchievementBucket& bucket : list->buckets)
  {
    out += fmt::format("{}:", bucket.bucket_type);
    for (size_t i = 0; i < bucket.achievements.size(); i++)
      out += fmt::format("{}{}", i ? "," : "", bucket.achievements[i]->id);
    out += ';';
  }
  return out;
}

TEST_F(AchievementsClientTest, AchievementListsGroupByProgressOrByLockState)
{
  Server::GameDef game;
  game.id = 91;
  game.title = "Lists";
  game.achievements = {
    {20, "Challenge", "0xH0030=1_T:0xH0031=1"},
    {21, "Measure", "M:0xH0032=10"},
    {22, "Plain", "0xH0033=1"},
    {23, "Now", "0xH0034=1"},
    {1, "Before", "0xH0035=1"}, // ann's softcore unlock
    {25, "Test", "0xH0036=1", 5, 5},
    {26, "Broken", "0xHzzzz=1"},
  };
  m_server.AddGame("bbbb0000bbbb0000bbbb0000bbbb0000", game);
  MakeClient();
  SetUnofficialEnabled(m_client, true);
  LoadGame("bbbb0000bbbb0000bbbb0000bbbb0000");
  // One frame with all bytes at 0 comes first, so that the conditions set next count as newly met.
  Frames(1);
  // Brings each achievement into another state: 20 is primed, 21 stands at 9 of 10, 23 unlocks
  // now, 22 stays locked, and 1 was unlocked before. Grouping by progress gives each its own
  // bucket, while grouping by lock state puts 23 and 1 together.
  m_recorded.memory[0x30] = 1;
  m_recorded.memory[0x32] = 9;
  m_recorded.memory[0x34] = 1;
  Frames(2);

  struct Case
  {
    u8 category;
    u8 grouping;
    bool unofficial;
    const char* expected;
  };
  const Case cases[] = {
    {ACHIEVEMENT_CATEGORY_CORE_AND_UNOFFICIAL, ACHIEVEMENT_LIST_GROUPING_PROGRESS, true,
     "6:20;5:23;7:21;1:22;2:1;4:25;3:26;"},
    {ACHIEVEMENT_CATEGORY_CORE_AND_UNOFFICIAL, ACHIEVEMENT_LIST_GROUPING_LOCK_STATE, true,
     "1:20,21,22;2:23,1;3:26;4:25;"},
    {ACHIEVEMENT_CATEGORY_CORE, ACHIEVEMENT_LIST_GROUPING_LOCK_STATE, true, "1:20,21,22;2:23,1;3:26;"},
    {ACHIEVEMENT_CATEGORY_UNOFFICIAL, ACHIEVEMENT_LIST_GROUPING_PROGRESS, true, "4:25;"},
    {ACHIEVEMENT_CATEGORY_CORE_AND_UNOFFICIAL, ACHIEVEMENT_LIST_GROUPING_PROGRESS, false,
     "6:20;5:23;7:21;1:22;2:1;3:26;"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    SetUnofficialEnabled(m_client, c.unofficial);
    AchievementList* list = CreateAchievementList(m_client, c.category, c.grouping);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(DescribeList(list), c.expected);
    DestroyAchievementList(list);
  }

  LeaderboardList* leaderboards = CreateLeaderboardList(m_client);
  ASSERT_NE(leaderboards, nullptr);
  // The game has no leaderboards, which gives a list without buckets. A null list is returned only
  // further down, when no game is loaded.
  EXPECT_TRUE(leaderboards->buckets.empty());
  DestroyLeaderboardList(leaderboards);

  UnloadGame(m_client);
  EXPECT_EQ(CreateAchievementList(m_client, ACHIEVEMENT_CATEGORY_CORE, ACHIEVEMENT_LIST_GROUPING_PROGRESS), nullptr);
  EXPECT_EQ(CreateLeaderboardList(m_client), nullptr);
}

struct EntriesOutcome
{
  int calls = 0;
  int result = 1;
  std::string message;
  // The list belongs to whoever receives it and has to be given back through the client's own
  // function, so that is the deleter.
  std::unique_ptr<LeaderboardEntryList, void (*)(LeaderboardEntryList*)> list{nullptr, &DestroyLeaderboardEntryList};
};

void OnEntries(int result, const char* message, LeaderboardEntryList* list, Client*, void* userdata)
{
  EntriesOutcome* outcome = static_cast<EntriesOutcome*>(userdata);
  outcome->calls++;
  outcome->result = result;
  outcome->message = message ? message : "";
  // Takes over the list. On a failure the tests expect a null pointer here, which leaves the
  // outcome empty.
  outcome->list.reset(list);
}

// Rank 15 of 30 gets score 985 and a time 15 seconds after the base, so an entry's rank can be
// worked out from its other fields. The user's name is in capitals, so finding the logged-in "ann"
// has to ignore case.
std::vector<Server::LeaderboardEntryDef> NumberedEntries(u32 count, u32 ann_rank)
{
  std::vector<Server::LeaderboardEntryDef> entries;
  for (u32 rank = 1; rank <= count; rank++)
    entries.push_back({rank == ann_rank ? "ANN" : fmt::format("p{}", rank), static_cast<s32>(1000 - rank), rank,
                       1700000000 + rank});
  return entries;
}

// Ranks run from 1 to 30 with ann at 15. Ten entries around ann are ranks 10 to 19, with ann at
// index 5. A page from 21 is cut to the ten entries left, and one from 41 is empty but still a
// success.
TEST_F(AchievementsClientTest, LeaderboardEntriesArePagedOrFetchedAroundTheUser)
{
  m_server.SetLeaderboardEntries(9, NumberedEntries(30, 15));
  MakeClient();
  LoadGame();

  LeaderboardList* list = CreateLeaderboardList(m_client);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->buckets.size(), 1u);
  ASSERT_EQ(list->buckets[0].leaderboards.size(), 1u);
  EXPECT_EQ(list->buckets[0].leaderboards[0]->id, 9u);
  DestroyLeaderboardList(list);

  struct Case
  {
    bool around;
    u32 first;
    u32 count;
    u32 first_index; // 0: none expected
    size_t size;
    int user_index;
  };
  const Case cases[] = {
    {true, 0, 10, 10, 10, 5},   // around rank 15
    {false, 1, 20, 1, 20, 14},  // the first page holds ann
    {false, 21, 20, 21, 10, -1}, // a short last page without her
    {false, 41, 20, 0, 0, -1},  // past the end
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.first);
    EntriesOutcome outcome;
    const AsyncHandle* handle =
      c.around ? BeginFetchLeaderboardEntriesAroundUser(m_client, 9, c.count, &OnEntries, &outcome) :
                 BeginFetchLeaderboardEntries(m_client, 9, c.first, c.count, &OnEntries, &outcome);
    EXPECT_EQ(handle, nullptr); // answered at once
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_EQ(outcome.result, RESULT_OK) << outcome.message;
    ASSERT_EQ(outcome.list->entries.size(), c.size);
    EXPECT_EQ(outcome.list->user_index, c.user_index);
    // An empty page has no front entry to look at.
    if (c.size)
    {
      const LeaderboardEntry& e = outcome.list->entries.front();
      EXPECT_EQ(e.index, c.first_index);
      EXPECT_EQ(e.rank, c.first_index);
      EXPECT_EQ(e.submitted, 1700000000 + static_cast<time_t>(c.first_index));
      // The score in the leaderboard's format (SCORE: six digits).
      EXPECT_STREQ(e.display, fmt::format("{:06}", 1000 - c.first_index).c_str());
    }
  }
  const std::vector<Server::Request> requests = m_server.Requests("lbinfo");
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Param("u"), "ann");
  // The first entry is counted from 1 by the caller and from 0 in the request, so a page from 21
  // asks for offset 20.
  EXPECT_EQ(requests[2].Param("o"), "20");

  // A refusal reaches the callback as a failure with a text (rcheevos' parser keeps no service text here).
  m_server.FailNext("lbinfo", Server::Failure::ApiFailure, 1, "No such board");
  EntriesOutcome refused;
  BeginFetchLeaderboardEntries(m_client, 9, 1, 20, &OnEntries, &refused);
  EXPECT_EQ(refused.calls, 1);
  EXPECT_NE(refused.result, RESULT_OK);
  EXPECT_FALSE(refused.message.empty());
  EXPECT_EQ(refused.list, nullptr);
}

// The aborted request and the later one are alike except for the abort, so the test shows that
// aborting one silences only that one. With no login, the callback runs inside the call.
TEST_F(AchievementsClientTest, EntryFetchesNeedALoginAndAnAbortSilencesThem)
{
  Client* client = MakeHttpClient();
  // No user: the failure comes from inside the call, and nothing is sent.
  for (const bool around : {false, true})
  {
    EntriesOutcome outcome;
    const AsyncHandle* handle = around ? BeginFetchLeaderboardEntriesAroundUser(client, 9, 10, &OnEntries, &outcome) :
                                         BeginFetchLeaderboardEntries(client, 9, 1, 20, &OnEntries, &outcome);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, RESULT_LOGIN_REQUIRED);
  }
  EXPECT_TRUE(m_server.Requests("lbinfo").empty());

  Outcome login;
  BeginLoginWithToken(client, "ann", TOKEN, &OnDone, &login);
  ASSERT_TRUE(m_bridge.PumpUntil([&] { return login.calls == 1; }));
  m_server.SetLeaderboardEntries(9, NumberedEntries(5, 2));
  m_server.Hold("lbinfo");
  EntriesOutcome aborted, answered;
  AsyncHandle* handle = BeginFetchLeaderboardEntries(client, 9, 1, 20, &OnEntries, &aborted);
  ASSERT_NE(handle, nullptr);
  // The abort is made once the service has the request and is holding its reply, not before it is
  // sent.
  ASSERT_TRUE(m_bridge.PumpUntil([&] { return m_server.Requests("lbinfo").size() == 1; }));
  AbortAsync(client, handle);
  ASSERT_NE(BeginFetchLeaderboardEntries(client, 9, 1, 20, &OnEntries, &answered), nullptr);
  m_server.Release("lbinfo");
  // With no requests left both replies are in, so the missing callback of the aborted one is
  // final.
  ASSERT_TRUE(m_bridge.PumpUntil([&] { return !m_bridge.downloader->HasAnyRequests(); }));
  EXPECT_EQ(aborted.calls, 0);
  ASSERT_EQ(answered.calls, 1);
  ASSERT_NE(answered.list, nullptr);
  EXPECT_EQ(answered.list->user_index, 1);
}

// The setting is read at each call and needs no client. A closing slash is dropped, so a path can
// be appended to the result.
TEST_F(AchievementsClientTest, SiteUrlIsTheCheckedServiceAddress)
{
  struct Case
  {
    const char* host;
    const char* expected;
  };
  const Case cases[] = {
    {"", "https://retroachievements.org"},
    {"https://example.org/", "https://example.org"},
    {"http://example.org", "https://retroachievements.org"}, // plain HTTP off the local host is refused
    {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
  };
  for (const Case& c : cases)
  {
    m_settings.SetStringValue("Cheevos", "Host", c.host);
    EXPECT_EQ(GetSiteUrl(), c.expected) << c.host;
  }
}

// Codes of the client have texts of their own, and codes from rcheevos get the library's text.
TEST(AchievementsClientErrors, TextsCoverOurCodesAndRcheevosCodes)
{
  EXPECT_STREQ(ErrorString(RESULT_API_FAILURE), "API failure");
  EXPECT_STREQ(ErrorString(RESULT_LOGIN_REQUIRED), "Login required");
  EXPECT_STREQ(ErrorString(RESULT_NO_GAME_LOADED), "No game loaded");
  EXPECT_STREQ(ErrorString(RESULT_ABORTED), "Aborted");
  EXPECT_STREQ(ErrorString(RESULT_INSUFFICIENT_BUFFER), "Insufficient buffer");
  EXPECT_STREQ(ErrorString(RC_INVALID_JSON), rc_error_str(RC_INVALID_JSON));
}

} // namespace
