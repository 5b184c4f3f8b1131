// The program itself with achievements on, against the fake service on loopback: the synthetic ZN set
// is known by its set name, its achievement unlocks while the set runs, an award the service has not
// acknowledged when the program is killed is sent by the next start, replies nested too deep fail their
// call with an error line while the program runs on, and SIGTERM ends the program at once while a reply
// trickles in.
#include "qt_zn_program.h"

#include "support/fake_achievements_server.h"
#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include "common/file_system.h"
#include "common/md5_digest.h"
#include "common/string_util.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <functional>

namespace {

using Server = TestSupport::FakeAchievementsServer;

constexpr const char* TOKEN = "tok-program-7";

// Waits up to a minute while the program runs; whether `done` came true.
bool WaitWhileRunning(QProcess& program, const std::function<bool()>& done)
{
  QElapsedTimer timer;
  timer.start();
  while (!done())
  {
    if (timer.elapsed() > 60000 || program.state() != QProcess::Running)
      return done();
    QThread::msleep(100);
  }
  return true;
}

std::string ArcadeHash(const std::string& set_name)
{
  const MD5Digest::Digest md5 = MD5Digest::HashBytes(
    std::span(reinterpret_cast<const u8*>(set_name.data()), set_name.size()));
  return StringUtil::EncodeHex(md5.data(), static_cast<s32>(md5.size()));
}

// The settings file of a program logged in as ann to `server`; empty when it cannot be written.
std::string WriteSettings(const TestSupport::TempDir& dir, const ZNProgramFolder& folder, const Server& server)
{
  const std::string settings = dir.File("settings.ini");
  const bool written = FileSystem::WriteStringToFile(
    settings.c_str(),
    fmt::format("[Main]\nSettingsVersion = 3\n\n[InputSources]\nSDL = false\n\n"
                "[Audio]\nBackend = Null\n\n[Logging]\nLogToConsole = true\n\n[BIOS]\nSearchDirectory = {}\n\n"
                "[Cheevos]\nEnabled = true\nUsername = ann\nToken = {}\nHost = {}\n",
                folder.roms, TOKEN, server.Host()),
    nullptr);
  return written ? settings : std::string();
}

// The fake service with ann and the ZN set's game: one achievement, unlocked on the thirtieth frame.
void FillServer(Server& server, const TestSupport::ZNSet& set)
{
  Server::UserDef user;
  user.token = TOKEN;
  server.AddUser("ann", user);
  Server::GameDef game;
  game.id = 71;
  game.title = "ZN boot";
  // True on every frame: armed on the first, unlocked on the thirtieth.
  game.achievements = {{5, "Thirty frames", "0xH000000=0xH000000.30."}};
  server.AddGame(ArcadeHash(set.set_name), game);
}

// Ended by itself with exit code 0 and without a sanitizer's report.
::testing::AssertionResult EndedCleanly(const QProcess& program, const std::string& log)
{
  if (program.state() != QProcess::NotRunning || program.exitStatus() != QProcess::NormalExit ||
      program.exitCode() != 0)
  {
    return ::testing::AssertionFailure() << "exit code " << program.exitCode() << "\n" << log;
  }
  if (log.find("Sanitizer") != std::string::npos)
    return ::testing::AssertionFailure() << log;
  return ::testing::AssertionSuccess();
}

// A reply nested far deeper than any the service sends, at the login, at the set's load and to its award,
// fails that call with an error line; the program runs on and ends cleanly.
TEST(QtAchievementsProgram, NestedRepliesFailTheirCallWhileTheProgramRunsOn)
{
  const TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
  ASSERT_FALSE(set.bios.empty());
  const auto nested = [](std::string_view head, std::string_view open, std::string_view close, int levels) {
    std::string body(head);
    for (int i = 0; i < levels; i++)
      body += open;
    body += "1";
    for (int i = 0; i < levels && !close.empty(); i++)
      body += close;
    return body + (close.empty() ? "" : "}");
  };
  struct Case
  {
    const char* api;
    std::string body;
    bool with_set;
    const char* line;
  };
  const Case cases[] = {
    {"login", nested(R"({"Success":true,"User":"ann","Token":"T","X":)", "[", "]", 60000), false,
     "Login failed: The login reply is unusable: nested deeper than 16 levels."},
    {"patch", nested(R"({"Success":true,"PatchData":)", R"({"a":)", "", 100000), true,
     "Loading game failed: The patch reply is unusable: nested deeper than 16 levels."},
    {"awardachievement", nested(R"({"Success":true,"Score":)", "[", "", 100000), true,
     "The award_achievement reply is unusable: nested deeper than 16 levels."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.api);
    TestSupport::TempDir dir;
    ZNProgramFolder folder;
    ASSERT_TRUE(MakeZNProgramFolder(dir, set, &folder));
    Server server;
    FillServer(server, set);
    server.FailNext(c.api, Server::Failure::RawBody, 1, c.body);
    const std::string settings = WriteSettings(dir, folder, server);
    ASSERT_FALSE(settings.empty());
    QProcess program;
    QStringList arguments;
    if (c.with_set)
      arguments.append(QString::fromStdString(folder.roms + "/" + set.set_name + ".zip"));
    ASSERT_TRUE(StartZNProgram(program, dir, folder, settings, arguments));
    EXPECT_TRUE(WaitWhileRunning(program, [&] { return ReadProgramLog(folder).find(c.line) != std::string::npos; }))
      << ReadProgramLog(folder);
    EXPECT_EQ(program.state(), QProcess::Running);
    kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_TRUE(EndedCleanly(program, ReadProgramLog(folder)));
  }
}

// SIGTERM while the login reply trickles in, a byte at a time: the program ends at once, the request
// cancelled rather than waited for until its limit.
TEST(QtAchievementsProgram, TerminationWhileAReplyTricklesInEndsTheProgramAtOnce)
{
  const TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
  TestSupport::TempDir dir;
  ZNProgramFolder folder;
  ASSERT_TRUE(MakeZNProgramFolder(dir, set, &folder));
  Server server;
  FillServer(server, set);
  server.FailNext("login", Server::Failure::Trickle);
  const std::string settings = WriteSettings(dir, folder, server);
  ASSERT_FALSE(settings.empty());
  QProcess program;
  ASSERT_TRUE(StartZNProgram(program, dir, folder, settings));
  ASSERT_TRUE(WaitWhileRunning(program, [&] { return !server.Requests("login").empty(); })) << ReadProgramLog(folder);
  kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000)) << ReadProgramLog(folder);
  const std::string log = ReadProgramLog(folder);
  EXPECT_TRUE(EndedCleanly(program, log));
  EXPECT_EQ(log.find("took longer than"), std::string::npos) << log;
  EXPECT_EQ(log.find("logged in"), std::string::npos) << log;
}

TEST(QtAchievementsProgram, AwardPendingWhenTheProgramIsKilledArrivesAfterTheRestart)
{
  TestSupport::TempDir dir;
  const TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
  ASSERT_FALSE(set.bios.empty());
  ZNProgramFolder folder;
  ASSERT_TRUE(MakeZNProgramFolder(dir, set, &folder));

  Server server;
  FillServer(server, set);
  const std::string hash = ArcadeHash(set.set_name);
  server.Hold("awardachievement");

  const std::string settings = WriteSettings(dir, folder, server);
  ASSERT_FALSE(settings.empty());
  const auto read_log = [&folder]() { return ReadProgramLog(folder); };
  const std::string pending = folder.app + "/achievements_pending.txt";

  QProcess program;
  ASSERT_TRUE(StartZNProgram(program, dir, folder, settings,
                             {QString::fromStdString(folder.roms + "/" + set.set_name + ".zip")}));
  ASSERT_TRUE(WaitWhileRunning(program, [&] { return !server.Requests("awardachievement").empty(); }))
    << read_log();
  // Kept before the request went out.
  EXPECT_EQ(FileSystem::ReadFileToString(pending.c_str(), nullptr), fmt::format("award\tann\t5\t0\t{}\n", hash));
  kill(static_cast<pid_t>(program.processId()), SIGKILL);
  ASSERT_TRUE(program.waitForFinished(30000));
  server.Release("awardachievement");

  // The next start logs in with the stored token and sends the award without any set running.
  QProcess restarted;
  ASSERT_TRUE(StartZNProgram(restarted, dir, folder, settings));
  EXPECT_TRUE(WaitWhileRunning(restarted, [&] {
    return server.Requests("awardachievement").size() == 2 && !FileSystem::FileExists(pending.c_str());
  })) << read_log();
  const std::vector<Server::Request> awards = server.Requests("awardachievement");
  ASSERT_EQ(awards.size(), 2u);
  for (const Server::Request& award : awards)
  {
    EXPECT_EQ(award.Param("u"), "ann");
    EXPECT_EQ(award.Param("a"), "5");
    EXPECT_EQ(award.Param("m"), hash);
  }
  EXPECT_EQ(server.Requests("gameid").size(), 1u);

  kill(static_cast<pid_t>(restarted.processId()), SIGTERM);
  ASSERT_TRUE(restarted.waitForFinished(30000));
  EXPECT_EQ(restarted.exitCode(), 0) << read_log();
}

} // namespace
