// What the service sends, or fails to send, reaching the user: loads that end with a line saying what
// happened, a reply that trickles or never comes ended at the request limit, the end of the client while
// requests run, credentials that cannot be kept, and refused definitions warned about at the default level.
#include "achievements_fixture.h"

#include "common/error.h"
#include "common/file_system.h"
#include "support/fake_http_clock.h"

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <string>
#include <vector>

namespace {

using namespace AchievementsTest;

std::string NestedArrays(std::string_view head, int levels)
{
  return std::string(head) + std::string(static_cast<size_t>(levels), '[') + "1" +
         std::string(static_cast<size_t>(levels), ']') + "}";
}

class AchievementsServiceFaultsTest : public AchievementsFixture
{
protected:
  // The load's error line, on screen and in the log.
  void ExpectLoadError(const std::string& reason)
  {
    const std::string line = "Achievements error: Loading game failed: " + reason;
    EXPECT_TRUE(m_log.Contains(line)) << fmt::format("{}", m_log.Messages());
    bool shown = false;
    for (const TestSupport::OSDMessageRecord& message : m_osd.TakeMessages())
      shown |= message.message == line;
    EXPECT_TRUE(shown) << line;
  }
};

TEST_F(AchievementsServiceFaultsTest, LoadsThatFailSayWhatHappened)
{
  struct Case
  {
    Server::Failure failure;
    std::string body;
    const char* reason;
  };
  const Case cases[] = {
    {Server::Failure::CutOff, {}, "The connection closed before the reply was complete."},
    {Server::Failure::RedirectLoop, {}, "Too many redirects."},
    {Server::Failure::RawBody, NestedArrays(R"({"Success":true,"PatchData":)", 60000),
     "The patch reply is unusable: nested deeper than 16 levels."},
  };
  StartLoggedIn();
  u32 id = 40;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.reason);
    const std::string disc = AddDisc({id++, "Faulty", "", {{1, "One", "0xH0001=1"}}, {}});
    m_server.FailNext("patch", c.failure, 1, c.body);
    LoadDisc(disc);
    EXPECT_FALSE(Achievements::HasActiveGame());
    ExpectLoadError(c.reason);
  }
  EXPECT_TRUE(Achievements::IsActive());
}

// A reply that never completes ends the load at the request limit, 60 seconds after it started.
TEST_F(AchievementsServiceFaultsTest, AReplyThatNeverCompletesEndsAtTheRequestLimit)
{
  TestSupport::FakeHTTPClock clock;
  StartLoggedIn();
  const std::string disc = AddDisc({50, "Slow", "", {{1, "One", "0xH0001=1"}}, {}});
  m_server.Hold("patch");
  Achievements::IdentifyGame(disc, m_image.get());
  ASSERT_TRUE(Pump([&] { return !m_server.Requests("patch").empty(); }));
  clock.At(59.9);
  Achievements::IdleUpdate();
  EXPECT_NE(Achievements::s_state.load_game_request, nullptr);
  clock.At(60.0);
  Achievements::IdleUpdate();
  EXPECT_EQ(Achievements::s_state.load_game_request, nullptr);
  ExpectLoadError("The reply did not arrive within 60 seconds.");
  m_server.Release("patch");
}

// The client's end cancels what is still running instead of waiting for it (the clock stands still, so a
// wait would never end); an award among the cancelled requests stays in the pending file for the next start.
TEST_F(AchievementsServiceFaultsTest, TheEndCancelsRunningRequestsAndKeepsTheirUnlocks)
{
  TestSupport::FakeHTTPClock clock;
  TestSupport::TempDir data;
  const std::string saved_root = EmuFolders::DataRoot;
  EmuFolders::DataRoot = data.Path();
  const std::string path = data.File(Achievements::PENDING_SUBMISSIONS_FILE_NAME);
  const std::string pending = fmt::format("award\tann\t31\t1\t{}\n", std::string(32, 'c'));
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), pending, nullptr));

  m_server.Hold("awardachievement");
  StartLoggedIn();
  ASSERT_TRUE(Pump([&] { return !m_server.Requests("awardachievement").empty(); }));
  EXPECT_TRUE(Achievements::Shutdown());
  EXPECT_FALSE(Achievements::IsActive());
  EXPECT_EQ(FileSystem::ReadFileToString(path.c_str(), nullptr), pending);

  // The next start sends it again, and the acknowledgement empties the file.
  m_server.Release("awardachievement");
  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_TRUE(Pump([&] { return !FileSystem::FileExists(path.c_str()); }));
  EXPECT_EQ(m_server.Requests("awardachievement").size(), 2u);
  StopClient();
  EmuFolders::DataRoot = saved_root;
}

TEST_F(AchievementsServiceFaultsTest, ANestedLoginReplyFailsTheLoginAndTheClientRuns)
{
  StoreCredentials();
  m_server.FailNext("login", Server::Failure::RawBody, 1,
                    NestedArrays(R"({"Success":true,"User":"ann","Token":"T","X":)", 60000));
  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_TRUE(Pump([] { return Achievements::s_state.login_request == nullptr; }));
  EXPECT_TRUE(m_log.Contains("Achievements error: Login failed: The login reply is unusable: nested deeper than 16 "
                             "levels."));
  EXPECT_TRUE(Achievements::IsActive());
  EXPECT_EQ(RCClient::GetUserInfo(Achievements::s_state.client), nullptr);
}

// A token that would add lines to the settings file fails the password login; nothing is stored.
TEST_F(AchievementsServiceFaultsTest, ATokenHoldingANewlineIsRefusedAndNothingIsStored)
{
  Server::UserDef user;
  user.password = "pw";
  user.token = "T0\nHost = http://example.invalid\nInjected = yes";
  m_server.AddUser("mal", user);
  const SettingsInterface::KeyValueList section_before = m_settings.GetKeyValueList("Cheevos");
  Error error;
  EXPECT_FALSE(Achievements::Login("mal", "pw", &error));
  EXPECT_EQ(error.GetDescription(), "API failure: The login reply's token holds control characters.");
  EXPECT_EQ(m_settings.GetKeyValueList("Cheevos"), section_before);
  EXPECT_EQ(Host::GetBaseStringSettingValue("Cheevos", "Token", ""), "");
  for (const std::string& notification : TestSupport::TakeAchievementsNotifications())
    EXPECT_NE(notification, "CommitBaseSettingChanges");
  EXPECT_EQ(m_log.CountContaining("Injected"), 0u);
}

// At the default log level each refused definition or script leaves one warning naming it and why; the
// client's other lines land at their own levels.
TEST_F(AchievementsServiceFaultsTest, ClientLinesLandAtTheirLevels)
{
  Log::SetLogLevel(LOGLEVEL::Info);
  StartLoggedIn();
  Server::GameDef game = {60, "Refusals", "Lookup:L\n0=A\n0,1=B\n\nDisplay:\n@L(0xH0004)\n",
                          {{1, "Fine", "0xH0001=1"}, {2, "Broken", "0xHzzzz=1"}},
                          {{9, "Race", "STA:0xHzzzz=1::CAN:0=1::SUB:0=1::VAL:0"}}};
  LoadDisc(AddDisc(game));
  ASSERT_TRUE(Achievements::HasActiveGame());
  struct Case
  {
    const char* start;
    LOGLEVEL level;
  };
  const Case cases[] = {
    {"Achievement 2 is not supported: ", LOGLEVEL::Warning},
    {"Leaderboard 9 is not supported: ", LOGLEVEL::Warning},
    {"Rich presence is not supported: ", LOGLEVEL::Warning},
    {"Game 60 loaded: Refusals", LOGLEVEL::Info},
    {"ann logged in", LOGLEVEL::Info},
  };
  for (const Case& c : cases)
  {
    std::vector<LOGLEVEL> levels;
    for (const TestSupport::LogRecorder::Entry& entry : m_log.Entries())
    {
      if (entry.channel == "Achievements" && entry.message.starts_with(c.start))
        levels.push_back(entry.level);
    }
    EXPECT_EQ(levels, std::vector<LOGLEVEL>{c.level}) << c.start;
  }
  // The client's verbose lines stay below the default level.
  EXPECT_EQ(m_log.CountContaining("Sending "), 0u);
}

} // namespace
