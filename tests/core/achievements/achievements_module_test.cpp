/*
 * Runs the achievements module against a fake server, with no machine running. g_settings switches
 * the module on, while the base settings layer supplies the host and the credentials; both have to
 * be set before Initialize, which starts the client and the token login. Replies are handled while
 * IdleUpdate is pumped, and a finished login or game load shows as a null login_request or
 * load_game_request in s_state. The tests then compare the server's requests, the host
 * notifications, the log and the module's state. Hashing, memory reads, the submissions file and
 * the server call are also tested by calling their functions directly.
 */
#include "achievements_test_discs.h"

#include "core/achievements/achievements.h"
#include "core/achievements/achievements_private.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/md5_digest.h"
#include "common/memory_settings_interface.h"
#include "support/fake_achievements_server.h"
#include "support/host_achievements.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/cdrom/cd_image.h"

#include <rcheevos/rc_consoles.h>
#include <rcheevos/rc_hash.h>

#include <rcheevos/rc_api_request.h>

#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <sys/utsname.h>

namespace {

using Server = TestSupport::FakeAchievementsServer;

// Both are distinctive enough that finding one in a log line cannot be chance;
// ExpectNoSecretLogged searches for them.
constexpr const char* PASSWORD = "correct-horse-battery";
constexpr const char* TOKEN = "tok-778899-secret";

// No machine runs frames here, so IdleUpdate has to be called by hand for replies to be handled.
// The result says whether the condition was met, so callers wrap it in ASSERT_TRUE.
bool PumpUntil(const std::function<bool()>& done)
{
  return TestSupport::PumpUntil(&Achievements::IdleUpdate, done);
}

// The module works on global state, so the fixture saves what the tests change and puts it back.
// It does not switch achievements on: a test that wants the client sets achievements_enabled
// before it calls Initialize.
class AchievementsModuleTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Copied before anything else, since the tests write to g_settings directly.
    m_saved_settings = g_settings;
    m_settings.SetStringValue("Cheevos", "Host", m_server.Host().c_str());
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    Server::UserDef user;
    user.password = PASSWORD;
    user.token = TOKEN;
    // The score and the message count come back in the login notification, as in
    // "LoginSuccess(ann|120|0|3)".
    user.score = 120;
    user.unread_messages = 3;
    m_server.AddUser("ann", user);
    // Throws away notifications an earlier test may have left, so that exact comparisons hold.
    TestSupport::TakeAchievementsNotifications();
  }

  // The client stops first, while its server and settings still exist. Tasks it posted are run
  // now, so that the next test does not get them, and only then are the settings layer and
  // g_settings put back.
  void TearDown() override
  {
    Achievements::Shutdown();
    TestSupport::RunPostedEmuThreadTasks();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    g_settings = m_saved_settings;
  }

  // Goes to the settings layer, not to g_settings, and is picked up by the next Initialize.
  void StoreCredentials(const char* username, const char* token)
  {
    m_settings.SetStringValue("Cheevos", "Username", username);
    m_settings.SetStringValue("Cheevos", "Token", token);
  }

  // Looks at what has been logged so far, so it belongs at the end of a test.
  void ExpectNoSecretLogged() const
  {
    for (const std::string& line : m_log.Messages())
    {
      EXPECT_EQ(line.find(PASSWORD), std::string::npos) << line;
      EXPECT_EQ(line.find(TOKEN), std::string::npos) << line;
    }
  }

  Settings m_saved_settings;
  TestSupport::LogRecorder m_log;
  Server m_server;
  // The host keeps a pointer to this from SetUp until TearDown clears it, so it has to live as
  // long as the test does.
  MemorySettingsInterface m_settings;
};

// The credentials are complete, so only the switch keeps the module from logging in. The update
// calls and Shutdown must cope with there being no client.
TEST_F(AchievementsModuleTest, DisabledModuleDoesNothing)
{
  g_settings.achievements_enabled = false;
  StoreCredentials("ann", TOKEN);
  Achievements::IdleUpdate();
  Achievements::FrameUpdate();
  EXPECT_TRUE(Achievements::Shutdown());
  EXPECT_FALSE(Achievements::IsActive());
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(AchievementsModuleTest, StartLogsInWithTheStoredToken)
{
  g_settings.achievements_enabled = true;
  StoreCredentials("ann", TOKEN);
  ASSERT_TRUE(Achievements::Initialize());
  // Already true before the reply, because a login under way counts.
  EXPECT_TRUE(Achievements::IsLoggedInOrLoggingIn());
  ASSERT_TRUE(PumpUntil([] { return Achievements::s_state.login_request == nullptr; }));
  EXPECT_EQ(TestSupport::TakeAchievementsNotifications(), std::vector<std::string>{"LoginSuccess(ann|120|0|3)"});
  // Asserted, not just expected, because the next lines index the first request.
  ASSERT_EQ(m_server.Requests("login").size(), 1u);
  EXPECT_EQ(m_server.Requests("login")[0].Param("t"), TOKEN);
  // The program's name and version, and the system with its release.
  utsname system;
  ASSERT_EQ(uname(&system), 0);
  const std::string user_agent = m_server.Requests("login")[0].user_agent;
  EXPECT_TRUE(user_agent.starts_with("Vorlax/")) << user_agent;
  EXPECT_TRUE(user_agent.ends_with(fmt::format(" (Linux {} x64)", system.release))) << user_agent;
  EXPECT_TRUE(Achievements::IsLoggedInOrLoggingIn());
  // No machine runs: the login notification is not posted.
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);
  ExpectNoSecretLogged();
}

// Either half missing is enough to prevent the login. Initialize still succeeds: the client runs
// with nobody logged in.
TEST_F(AchievementsModuleTest, IncompleteCredentialsMakeNoRequest)
{
  g_settings.achievements_enabled = true;
  const std::pair<const char*, const char*> cases[] = {{"ann", ""}, {"", TOKEN}};
  for (const auto& [username, token] : cases)
  {
    StoreCredentials(username, token);
    ASSERT_TRUE(Achievements::Initialize());
    EXPECT_FALSE(Achievements::IsLoggedInOrLoggingIn());
    Achievements::IdleUpdate();
    // Stops the client so that the next round's Initialize starts anew and reads the other pair.
    Achievements::Shutdown();
  }
  EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(AchievementsModuleTest, RefusedTokenAsksForLoginAndKeepsTheToken)
{
  g_settings.achievements_enabled = true;
  StoreCredentials("ann", "stale-token");
  ASSERT_TRUE(Achievements::Initialize());
  std::vector<std::string> notifications;
  // Taking the notifications empties them, so they are gathered on every turn of the pump; one
  // that arrives early would otherwise be lost.
  ASSERT_TRUE(PumpUntil([&] {
    for (std::string& n : TestSupport::TakeAchievementsNotifications())
      notifications.push_back(std::move(n));
    return !Achievements::IsLoggedInOrLoggingIn();
  }));
  EXPECT_EQ(notifications, std::vector<std::string>{"LoginRequested(1)"});
  EXPECT_TRUE(m_log.Contains("Achievements error: Login failed: Invalid user/token combination."));
  // The refused token stays in the settings; only a new login is asked for.
  EXPECT_EQ(Host::GetBaseStringSettingValue("Cheevos", "Token"), "stale-token");
}

// Login works with the module switched off: it leaves no active client behind and looks up no
// game.
TEST_F(AchievementsModuleTest, PasswordLoginStoresCredentialsWithoutLoadingAGame)
{
  struct Case
  {
    const char* password;
    bool result;
    const char* error;
  };
  // The empty password fails before a request is made, the wrong one is refused by the server, and
  // the right one is the only case that stores anything.
  const Case cases[] = {
    {"", false, "Failed to create login request."},
    {"wrong", false, "API failure: Invalid User/Password combination. Please try again"},
    {PASSWORD, true, ""},
  };
  g_settings.achievements_enabled = false;
  for (const Case& c : cases)
  {
    // The stored stamp has whole seconds, so it is checked against the clock read before and after
    // the call; both ends are allowed because all three may fall in the same second.
    const std::time_t before = std::time(nullptr);
    Error error;
    EXPECT_EQ(Achievements::Login("ann", c.password, &error), c.result);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(error.GetDescription(), c.error);
    if (!c.result)
      continue;
    EXPECT_EQ(Host::GetBaseStringSettingValue("Cheevos", "Username"), "ann");
    EXPECT_EQ(Host::GetBaseStringSettingValue("Cheevos", "Token"), TOKEN);
    // std::stol throws on an empty string, so a stamp that was never stored fails the test too.
    const long stamp = std::stol(Host::GetBaseStringSettingValue("Cheevos", "LoginTimestamp"));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
  }
  EXPECT_EQ(m_server.Requests("login").size(), 2u); // none for the empty password
  EXPECT_TRUE(m_server.Requests("gameid").empty());
  EXPECT_FALSE(Achievements::IsActive());
  const std::vector<std::string> notifications = TestSupport::TakeAchievementsNotifications();
  // The settings are committed before the success is announced, and the two failed attempts notify
  // nobody.
  EXPECT_EQ(notifications, (std::vector<std::string>{"CommitBaseSettingChanges", "LoginSuccess(ann|120|0|3)"}));
  ExpectNoSecretLogged();
}

// Each submission is one line of tab-separated columns: kind, user, id, then the flag for an award
// or the score for a leaderboard entry, and last the game hash.
TEST_F(AchievementsModuleTest, PendingSubmissionsFileKeepsEachSubmissionAndNamesDamagedLines)
{
  using Kind = RCClient::PendingSubmission::Kind;
  const std::string hash(32, 'a');
  // A leaderboard entry's line has no column for the flag, so reading it back has to yield true
  // for the lists to be equal. Its negative score has to survive as well.
  const std::vector<RCClient::PendingSubmission> kept = {
    {Kind::Award, 7, 0, true, hash, "ann"},
    {Kind::Award, 8, 0, false, hash, "Bob_2"},
    {Kind::LeaderboardEntry, 9, -1234, true, hash, "ann"},
  };
  const std::string text = Achievements::FormatPendingSubmissions(kept);
  EXPECT_EQ(text, fmt::format("award\tann\t7\t1\t{0}\naward\tBob_2\t8\t0\t{0}\nentry\tann\t9\t-1234\t{0}\n", hash));
  std::vector<RCClient::PendingSubmission> read;
  Error error;
  EXPECT_TRUE(Achievements::ParsePendingSubmissions(text, &read, &error));
  EXPECT_EQ(read, kept);

  // What a program cannot write back is left out; lines it cannot read are skipped, the first one named.
  EXPECT_EQ(Achievements::FormatPendingSubmissions({{Kind::Award, 1, 0, false, hash, "a\tb"},
                                                    {Kind::Award, 1, 0, false, "short", "ann"}}),
            "");
  // In order: a flag that is neither 0 nor 1, a negative id, a column too many, no user, a score
  // that is no number, an unknown kind, a hash of 38 characters instead of 32, and an id too large
  // for 32 bits.
  const char* damaged[] = {
    "award\tann\t7\t2\t{}",       "award\tann\t-7\t1\t{}",   "award\tann\t7\t1\t{}\textra",
    "award\t\t7\t1\t{}",          "entry\tann\t9\tx\t{}",     "medal\tann\t7\t1\t{}",
    "award\tann\t7\t1\tABCDEF{}", "award\tann\t99999999999\t1\t{}",
  };
  for (const char* line : damaged)
  {
    SCOPED_TRACE(line);
    // Still holds the entries of the parse before; without this the comparison below would not
    // prove that this parse delivered them.
    read.clear();
    const std::string file = fmt::format("{}\n\n{}", fmt::format(fmt::runtime(line), hash), text);
    EXPECT_FALSE(Achievements::ParsePendingSubmissions(file, &read, &error));
    EXPECT_EQ(error.GetDescription(), "Line 1 is damaged.");
    EXPECT_EQ(read, kept);
  }
}

// An award the service never acknowledged, left in the data folder by an earlier run, goes out after
// the stored token's login; once acknowledged the file keeps only another user's award.
TEST_F(AchievementsModuleTest, SubmissionsLeftInTheDataFolderAreSentAfterTheLogin)
{
  TestSupport::TempDir data;
  // DataRoot is global and the fixture does not look after it, so this test saves it and sets it
  // back at its end.
  const std::string saved_root = EmuFolders::DataRoot;
  EmuFolders::DataRoot = data.Path();
  const std::string path = data.File("achievements_pending.txt");
  const std::string hash(32, 'b');
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    path.c_str(), fmt::format("award\tann\t31\t1\t{0}\nawful line\naward\tbob\t32\t0\t{0}\n", hash), nullptr));

  g_settings.achievements_enabled = true;
  StoreCredentials("ann", TOKEN);
  ASSERT_TRUE(Achievements::Initialize());
  EXPECT_TRUE(m_log.Contains(fmt::format("Skipping damaged lines of '{}': Line 2 is damaged.", path)));
  ASSERT_TRUE(PumpUntil([&] { return !m_server.Requests("awardachievement").empty(); }));
  const Server::Request award = m_server.Requests("awardachievement")[0];
  EXPECT_EQ(award.Param("u"), "ann");
  EXPECT_EQ(award.Param("a"), "31");
  EXPECT_EQ(award.Param("h"), "1");
  EXPECT_EQ(award.Param("m"), hash);
  // Bob's award waits in the file for his own login.
  ASSERT_TRUE(PumpUntil([&] {
    return FileSystem::ReadFileToString(path.c_str(), nullptr) == fmt::format("award\tbob\t32\t0\t{}\n", hash);
  }));
  // Stopped here, not left to TearDown, so that the client never runs on with the real data
  // folder.
  Achievements::Shutdown();
  EmuFolders::DataRoot = saved_root;
}

TEST_F(AchievementsModuleTest, MemoryReadsStayInsideRamAndScratchpad)
{
  std::vector<u8> ram(Bus::RAM_2MB_SIZE + 16);
  // Neighbouring bytes differ, and the pattern repeats only every 256 bytes, so a read from a
  // slightly wrong address is noticed. Byte 0x10, for example, holds 0x71.
  for (size_t i = 0; i < ram.size(); i++)
    ram[i] = static_cast<u8>(i * 7 + 1);
  u8* const saved_ram = Bus::g_unprotected_ram_base;
  // The module reads RAM through this pointer, so the test buffer stands in for the machine's
  // memory until the pointer is put back at the end.
  Bus::g_unprotected_ram_base = ram.data();
  for (u32 i = 0; i < CPU::SCRATCHPAD_SIZE; i++)
    CPU::g_state.scratchpad[i] = static_cast<u8>(0xA0 + i);

  struct Case
  {
    u32 address;
    u32 size;
    u32 delivered;
    const u8* source;
  };
  // The scratchpad's 0x400 bytes follow RAM, at 0x200000 to 0x2003FF. Two bytes from 0x2003FF
  // would end one too far and deliver nothing, while four from 0x2003FC end exactly at the limit.
  // At 0xFFFFFFFE the end wraps round to 2 in 32 bits, so a plain check of the sum would let it
  // through.
  const Case cases[] = {
    {0x2003FF, 2, 0, nullptr},
    {0xFFFFFFFE, 4, 0, nullptr},
    {0x2003FC, 4, 4, &CPU::g_state.scratchpad[0x3FC]},
    {0x1FFFFE, 4, 4, &ram[0x1FFFFE]},
    {0x10, 1, 1, &ram[0x10]},
    {0x11, 2, 2, &ram[0x11]},
    {0x13, 4, 4, &ram[0x13]},
    {0x200001, 3, 3, &CPU::g_state.scratchpad[1]},
  };
  for (const Case& c : cases)
  {
    u8 buffer[8] = {};
    EXPECT_EQ(Achievements::ClientReadMemory(c.address, buffer, c.size, nullptr), c.delivered) << c.address;
    // Refused reads have no source to compare with; for them the count of 0 is the whole check.
    if (c.source)
    {
      EXPECT_EQ(std::memcmp(buffer, c.source, c.size), 0) << c.address;
    }
  }
  Bus::g_unprotected_ram_base = saved_ram;
}

// Uses a downloader and a client of its own, so the bridge between them is tested without the
// module's state.
TEST_F(AchievementsModuleTest, ServerCallBridgePassesStatusesAndBodies)
{
  std::unique_ptr<HTTPDownloader> http = HTTPDownloader::Create("Vorlax-test");
  // Short, because the held request below can only end by timing out.
  http->SetTimeout(0.3f);
  RCClient::Client* client = RCClient::Create(&Achievements::ClientReadMemory, &Achievements::ClientServerCall);
  // The call is handed the client but no downloader, so it has to reach it through the client's
  // user data.
  RCClient::SetUserdata(client, http.get());
  m_server.Hold("gameid");
  m_server.FailNext("patch", Server::Failure::Status404);

  struct Seen
  {
    int status = 0;
    std::string body;
    bool done = false;
  };
  Seen held, missing;
  auto record = [](const RCClient::ServerResponse* response, void* data) {
    Seen* seen = static_cast<Seen*>(data);
    seen->status = response->http_status_code;
    // Copies the body while the callback runs, by its length and not up to a terminator, as the
    // response is only lent to the callback.
    seen->body.assign(response->body, response->body_length);
    seen->done = true;
  };
  const std::string url = m_server.Host() + "/dorequest.php";
  rc_api_request_t request = {};
  request.url = url.c_str();
  request.post_data = "r=gameid&m=00";
  Achievements::ClientServerCall(&request, record, &held, client);
  // The same request object is used again at once, so the first call must already have taken the
  // text it needs.
  request.post_data = "r=patch&u=ann&t=x&g=1";
  Achievements::ClientServerCall(&request, record, &missing, client);

  TestSupport::PumpUntil([&] { http->PollRequests(); }, [&] { return held.done && missing.done; });
  // A timeout has no HTTP status of its own and is passed on as an error the client may retry. A
  // real status such as 404 goes through unchanged, together with its body.
  EXPECT_EQ(held.status, RCClient::SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "not here");
  m_server.Release("gameid");
  // The callbacks hold pointers to the client and to this function's locals, so nothing may be
  // outstanding when the client is destroyed.
  http->WaitForAllRequests();
  RCClient::Destroy(client);
}

// Works out the hash independently: MD5 over the executable's name followed by the first bytes of
// its data. `hashed` must not exceed the data's size. The format applies to each byte, so 0x0A
// prints as "0a" and the result always has 32 digits.
std::string ExpectedHash(std::string_view name, std::span<const u8> data, size_t hashed)
{
  MD5Digest digest;
  digest.Update(name.data(), name.size());
  digest.Update(data.data(), hashed);
  MD5Digest::Digest bytes;
  digest.Final(bytes);
  return fmt::format("{:02x}", fmt::join(bytes, ""));
}

TEST_F(AchievementsModuleTest, ExecutableHashCoversHeaderAndDeclaredData)
{
  struct Case
  {
    size_t length;
    u32 size_field;
    size_t hashed; // 0: no hash
    bool size_warning;
  };
  // The header's 0x800 bytes are hashed along with the size it declares: 0x1000 gives 0x1800. A
  // declared 0x9000 runs past the file, so the whole 0x5000 is hashed and a warning logged, while
  // 0x4800 ends exactly at the file's end and gives none. 2047 bytes are one short of a header.
  const Case cases[] = {
    {0x5000, 0x1000, 0x1800, false},
    {0x5000, 0x9000, 0x5000, true},
    {0x5000, 0x4800, 0x5000, false},
    {2047, 0, 0, false},
  };
  for (const Case& c : cases)
  {
    // The log grows over the rounds, so each case counts only the warnings it adds.
    const size_t warnings_before = m_log.CountContaining("Incorrect file size in PS-EXE header");
    const std::vector<u8> exe = AchievementsTest::MakeExe(c.length, c.size_field);
    const std::string hash = Achievements::GetExecutableHash("SLUS_000.01", exe);
    EXPECT_EQ(hash, c.hashed ? ExpectedHash("SLUS_000.01", exe, c.hashed) : std::string()) << c.length;
    EXPECT_EQ(m_log.CountContaining("Incorrect file size in PS-EXE header") - warnings_before, c.size_warning ? 1u : 0u);
  }
  std::vector<u8> not_exe = AchievementsTest::MakeExe(0x1000, 0);
  // Damages the marker at the start of the header; the file is long enough, so this alone must
  // make the hash empty.
  not_exe[0] = 'X';
  EXPECT_TRUE(Achievements::GetExecutableHash("A.EXE", not_exe).empty());
  EXPECT_TRUE(m_log.Contains("PS-EXE header is invalid in 'A.EXE' (4096 bytes)"));
}

TEST_F(AchievementsModuleTest, DiscHashMatchesRcheevosAndDrivesGameLoading)
{
  TestSupport::TempDir dir;
  // "copy" holds the same executable as "game" and so hashes alike; "other" declares 0x1200 bytes
  // instead of 0x1000, which changes both the header and the range hashed.
  const std::string disc = AchievementsTest::MakeDisc(dir, "game", AchievementsTest::MakeExe(0x3000, 0x1000));
  const std::string copy = AchievementsTest::MakeDisc(dir, "copy", AchievementsTest::MakeExe(0x3000, 0x1000));
  const std::string other = AchievementsTest::MakeDisc(dir, "other", AchievementsTest::MakeExe(0x3000, 0x1200));

  std::unique_ptr<CDImage> image = CDImage::Open(disc.c_str(), false, nullptr);
  ASSERT_NE(image, nullptr);
  const std::string hash = Achievements::GetGameHash(image.get());
  // rcheevos needs a CD reader registered before it can hash a disc file. Its result is the
  // reference for the module's own hash.
  rc_hash_init_default_cdreader();
  // 32 hex digits and the terminator.
  char expected[33] = {};
  ASSERT_TRUE(rc_hash_generate_from_file(expected, RC_CONSOLE_PLAYSTATION, disc.c_str()));
  EXPECT_EQ(hash, expected);

  Server::GameDef game;
  game.id = 31;
  game.title = "Disc Game";
  game.achievements = {{1, "One", "0xH0001=1"}};
  m_server.AddGame(hash, game);
  g_settings.achievements_enabled = true;
  StoreCredentials("ann", TOKEN);
  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_TRUE(PumpUntil([] { return Achievements::s_state.login_request == nullptr; }));

  // Also returns when no load was started, as for an unchanged path; the request count tells the
  // two apart.
  auto identify = [&](const std::string& path, CDImage* disc_image) {
    Achievements::IdentifyGame(path, disc_image);
    EXPECT_TRUE(PumpUntil([] { return Achievements::s_state.load_game_request == nullptr; }));
  };
  identify(disc, image.get());
  EXPECT_EQ(Achievements::GetGameID(), 31u);
  EXPECT_EQ(Achievements::GetGameTitle(), "Disc Game");
  const size_t resolves = m_server.Requests("gameid").size();

  // The same path again, and another copy of the disc: no request.
  identify(disc, image.get());
  EXPECT_TRUE(m_log.Contains("Game path is unchanged."));
  // Without an image the module has to open the path itself to hash it.
  identify(copy, nullptr);
  EXPECT_TRUE(m_log.Contains(fmt::format("Detected path change from '{}' to '{}'", disc, copy)));
  EXPECT_EQ(m_server.Requests("gameid").size(), resolves);
  EXPECT_EQ(Achievements::GetGameID(), 31u);

  // A disc of another game the service does not know: the game goes.
  identify(other, nullptr);
  EXPECT_EQ(m_server.Requests("gameid").size(), resolves + 1);
  EXPECT_EQ(Achievements::GetGameID(), 0u);
  EXPECT_TRUE(m_log.CountContaining("Unknown game") > 0);

  // The second disc of a multi-disc set is hashed from the first, through an image opened afresh.
  const std::string m3u = dir.File("set.m3u");
  const std::string list = "game.cue\nother.cue\n";
  TestSupport::WriteBytes(m3u, std::vector<u8>(list.begin(), list.end()));
  std::unique_ptr<CDImage> set = CDImage::Open(m3u.c_str(), false, nullptr);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->GetSubImageCount(), 2u);
  // The image now stands on "other", which the service does not know. Getting game 31 below
  // therefore shows that the hash came from the first disc.
  ASSERT_TRUE(set->SwitchSubImage(1, nullptr));
  identify(m3u, set.get());
  EXPECT_EQ(Achievements::GetGameID(), 31u);

  // The machine's game went away: no message about the disc.
  identify(disc, image.get());
  ASSERT_EQ(Achievements::GetGameID(), 31u);
  // With neither a path nor an image there is nothing to open, so the game is dropped without the
  // two failure messages checked below.
  identify(std::string(), nullptr);
  EXPECT_EQ(Achievements::GetGameID(), 0u);
  EXPECT_EQ(m_log.CountContaining("Failed to read executable from disc"), 0u);
  EXPECT_EQ(m_log.CountContaining("Failed to open temporary CD image"), 0u);
  ExpectNoSecretLogged();
}

// UpdateSettings compares the settings passed in with g_settings, so each step copies the old ones
// before it changes any. The server's login count shows whether the client was restarted.
TEST_F(AchievementsModuleTest, SettingsChangesSetModesOrRestartTheClient)
{
  TestSupport::TempDir dir;
  const std::string disc = AchievementsTest::MakeDisc(dir, "game", AchievementsTest::MakeExe(0x3000, 0x1000));
  std::unique_ptr<CDImage> image = CDImage::Open(disc.c_str(), false, nullptr);
  ASSERT_NE(image, nullptr);
  Server::GameDef game;
  game.id = 31;
  game.title = "Disc Game";
  game.achievements = {{1, "One", "0xH0001=1"}};
  m_server.AddGame(Achievements::GetGameHash(image.get()), game);
  StoreCredentials("ann", TOKEN);
  // Also true when there is no client at all, so IsActive is asserted before the first wait.
  auto logged_in = [] { return Achievements::s_state.login_request == nullptr; };

  // Switched on: a client and its token login.
  g_settings.achievements_enabled = false;
  Settings old = g_settings;
  g_settings.achievements_enabled = true;
  Achievements::UpdateSettings(old);
  ASSERT_TRUE(Achievements::IsActive());
  ASSERT_TRUE(PumpUntil(logged_in));
  EXPECT_EQ(m_server.Requests("login").size(), 1u);

  // No game: only the client's setters.
  old = g_settings;
  g_settings.achievements_encore_mode = true;
  g_settings.achievements_unofficial_test_mode = true;
  Achievements::UpdateSettings(old);
  EXPECT_TRUE(RCClient::GetEncoreModeEnabled(Achievements::s_state.client));
  EXPECT_TRUE(RCClient::GetUnofficialEnabled(Achievements::s_state.client));
  EXPECT_FALSE(RCClient::GetSpectatorModeEnabled(Achievements::s_state.client));
  // Still the one login: the modes were changed on the running client.
  EXPECT_EQ(m_server.Requests("login").size(), 1u);

  // With a game: hardcore wanted only waits for the next reset; a mode change restarts the client.
  Achievements::IdentifyGame(disc, image.get());
  ASSERT_TRUE(PumpUntil([] { return Achievements::s_state.load_game_request == nullptr; }));
  ASSERT_TRUE(Achievements::HasActiveGame());
  old = g_settings;
  g_settings.achievements_hardcore_mode = true;
  Achievements::UpdateSettings(old);
  EXPECT_FALSE(Achievements::IsHardcoreModeActive());
  EXPECT_EQ(m_server.Requests("login").size(), 1u);
  old = g_settings;
  g_settings.achievements_spectator_mode = true;
  Achievements::UpdateSettings(old);
  ASSERT_TRUE(PumpUntil(logged_in));
  // The second login is the sign of the restart, and the new client must come up with spectator
  // mode already set.
  EXPECT_EQ(m_server.Requests("login").size(), 2u);
  EXPECT_TRUE(RCClient::GetSpectatorModeEnabled(Achievements::s_state.client));
  EXPECT_FALSE(Achievements::HasActiveGame()); // no machine runs to identify again

  // Switched off: the client goes.
  old = g_settings;
  g_settings.achievements_enabled = false;
  Achievements::UpdateSettings(old);
  EXPECT_FALSE(Achievements::IsActive());
}

TEST_F(AchievementsModuleTest, LoadFailuresReportAndLeaveHardcoreModeAsTheTableSays)
{
  struct Case
  {
    int result;
    const char* message;
    const char* logged;
    bool hardcore_after;
  };
  // A missing login is passed over in silence and leaves hardcore mode on. An unknown game and a
  // server error both switch it off, but only the server error is logged as an achievements error.
  const Case cases[] = {
    {RCClient::RESULT_LOGIN_REQUIRED, "Login required", nullptr, true},
    {RCClient::RESULT_NO_GAME_LOADED, "Unknown game", "Unknown game '0123', disabling achievements.", false},
    {RCClient::RESULT_API_FAILURE, "Server says no", "Achievements error: Loading game failed: Server says no", false},
  };
  g_settings.achievements_enabled = true;
  ASSERT_TRUE(Achievements::Initialize());
  // Set by hand, as no game was identified here; the message for an unknown game quotes it.
  Achievements::s_state.game_hash = "0123";
  for (const Case& c : cases)
  {
    // Switched on again for each case, since the case before may have turned it off.
    Achievements::SetHardcoreMode(true, false);
    const size_t errors_before = m_log.CountContaining("Achievements error");
    // Called directly with a made-up result, so no request is needed to reach each outcome.
    Achievements::ClientLoadGameCallback(c.result, c.message, Achievements::s_state.client, nullptr);
    EXPECT_EQ(Achievements::IsHardcoreModeActive(), c.hardcore_after) << c.result;
    if (c.logged)
    {
      EXPECT_TRUE(m_log.Contains(c.logged)) << c.result;
    }
    else
    {
      // Nothing may be logged in this case, so the count has to stay where it was before the call.
      EXPECT_EQ(m_log.CountContaining("Achievements error"), errors_before);
    }
  }
}

} // namespace
