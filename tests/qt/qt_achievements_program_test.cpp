// The program itself with achievements on, against the fake service on loopback: the synthetic ZN set
// is known by its set name, its achievement unlocks while the set runs, and an award the service has
// not acknowledged when the program is killed is sent by the next start.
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

TEST(QtAchievementsProgram, AwardPendingWhenTheProgramIsKilledArrivesAfterTheRestart)
{
  TestSupport::TempDir dir;
  const TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
  ASSERT_FALSE(set.bios.empty());
  ZNProgramFolder folder;
  ASSERT_TRUE(MakeZNProgramFolder(dir, set, &folder));

  Server server;
  Server::UserDef user;
  user.token = TOKEN;
  server.AddUser("ann", user);
  Server::GameDef game;
  game.id = 71;
  game.title = "ZN boot";
  // True on every frame: armed on the first, unlocked on the thirtieth.
  game.achievements = {{5, "Thirty frames", "0xH000000=0xH000000.30."}};
  const std::string hash = ArcadeHash(set.set_name);
  server.AddGame(hash, game);
  server.Hold("awardachievement");

  const std::string settings = dir.File("settings.ini");
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    settings.c_str(),
    fmt::format("[Main]\nSettingsVersion = 3\n\n[InputSources]\nSDL = false\n\n"
                "[Audio]\nBackend = Null\n\n[Logging]\nLogToConsole = true\n\n[BIOS]\nSearchDirectory = {}\n\n"
                "[Cheevos]\nEnabled = true\nUsername = ann\nToken = {}\nHost = {}\n",
                folder.roms, TOKEN, server.Host()),
    nullptr));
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
