#include "achievements_test_discs.h"
#include "fullscreen_recorder.h"

#include "core/achievements/achievements.h"
#include "core/achievements/achievements_private.h"
#include "core/cdrom/cd_image.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "support/fake_achievements_server.h"
#include "support/gpu_frames.h"
#include "support/host_achievements.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace {

using Server = TestSupport::FakeAchievementsServer;

constexpr const char* TOKEN = "tok-machine";

// A console machine on the BIOS shell (it counts in RAM word 0 forever), achievements on and logged in.
class AchievementsMachineTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Server::UserDef user;
    user.token = TOKEN;
    m_server.AddUser("ann", user);

    const auto shell = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("system_shell.bin").c_str(), nullptr);
    ASSERT_TRUE(shell.has_value());
    ASSERT_TRUE(
      FileSystem::WriteBinaryFile(m_bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr));
    EmuFolders::Bios = m_bios_folder.Path();

    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetBoolValue("Cheevos", "Enabled", true);
    m_settings.SetStringValue("Cheevos", "Host", m_server.Host().c_str());
    m_settings.SetStringValue("Cheevos", "Username", "ann");
    m_settings.SetStringValue("Cheevos", "Token", TOKEN);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
    ASSERT_TRUE(System::CPUThreadInitialize(&error));
    ASSERT_TRUE(Achievements::IsActive());
    ASSERT_TRUE(TestSupport::PumpUntil(&Achievements::IdleUpdate,
                                       [] { return Achievements::s_state.login_request == nullptr; }));
    ASSERT_TRUE(Achievements::IsLoggedInOrLoggingIn());
  }

  void TearDown() override
  {
    System::ShutdownSystem(false);
    System::CPUThreadShutdown();
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    System::LoadSettings(false);
  }

  // A disc in `dir` that the service knows as `game`; its path, and its hash in `hash` when given.
  std::string AddDisc(TestSupport::TempDir& dir, Server::GameDef game, std::string* hash = nullptr)
  {
    const std::string disc = AchievementsTest::MakeDisc(dir, "game", AchievementsTest::MakeExe(0x3000, 0x1000));
    std::unique_ptr<CDImage> image = CDImage::Open(disc.c_str(), false, nullptr);
    EXPECT_NE(image, nullptr);
    const std::string game_hash = image ? Achievements::GetGameHash(image.get()) : std::string();
    m_server.AddGame(game_hash, std::move(game));
    if (hash)
      *hash = game_hash;
    return disc;
  }

  // Runs one frame; whether the achievement is unlocked after it.
  // One frame of the machine, which stays running.
  static void RunFrame()
  {
    TestSupport::GPUFrames::Run(1, TestSupport::GPUFrames::AtEnd::Pause);
    System::PauseSystem(false);
  }

  static bool FrameUnlocks(u32 id)
  {
    RunFrame();
    const RCClient::Achievement* achievement = RCClient::GetAchievementInfo(Achievements::s_state.client, id);
    return achievement && achievement->state == RCClient::ACHIEVEMENT_STATE_UNLOCKED;
  }

  // Frames run until the achievement unlocks; 0 when it does not within 3000.
  static int FramesToUnlock(u32 id)
  {
    for (int frame = 1; frame <= 3000; frame++)
    {
      if (FrameUnlocks(id))
        return frame;
    }
    return 0;
  }

  TestSupport::LogRecorder m_log;
  Server m_server;
  TestSupport::TempDir m_bios_folder;
  MemorySettingsInterface m_settings;
};

// A machine that boots from ROM alone has no CD image to hash: achievements skip it quietly.
TEST_F(AchievementsMachineTest, MachineWithoutDiscIsSkippedQuietly)
{
  Error error;
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  Achievements::IdleUpdate();
  EXPECT_FALSE(Achievements::HasActiveGame());
  EXPECT_TRUE(m_log.Contains("Game path is unchanged.")); // identified, with no CD image
  for (const Server::Request& request : m_server.Requests())
    EXPECT_EQ(request.api, "login");
  EXPECT_EQ(m_log.CountContaining("Failed to open temporary CD image"), 0u);
  EXPECT_EQ(m_log.CountContaining("Failed to read executable from disc"), 0u);
}

// A paused machine's idle poll (the harness's loop while paused) keeps the client's requests going: a
// client started while the machine stands still logs in and loads the disc's set.
TEST_F(AchievementsMachineTest, PausedMachineCompletesPendingRequests)
{
  TestSupport::TempDir dir;
  Server::GameDef game;
  game.id = 44;
  game.title = "Paused";
  SystemBootParameters parameters;
  parameters.filename = AddDisc(dir, game);
  Error error;
  ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
  System::PauseSystem(true);
  Achievements::Shutdown();

  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_NE(Achievements::s_state.login_request, nullptr);
  EXPECT_TRUE(TestSupport::PumpUntil([] { System::PollWhilePaused(true); },
                                     [] { return Achievements::HasActiveGame(); }));
  EXPECT_TRUE(System::IsPaused());
  EXPECT_EQ(Achievements::GetGameID(), 44u);
  EXPECT_EQ(m_server.Requests("login").size(), 2u);
  // The tasks the restart and the shutdown post are run here, not by the next test.
  System::ShutdownSystem(false);
  TestSupport::RunPostedEmuThreadTasks();
}

// With a machine up, the mode's toasts show when a game is active or the message is forced.
TEST_F(AchievementsMachineTest, HardcoreToastsNeedAMachineAndAGameOrTheForceFlag)
{
  Error error;
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  AchievementsTest::TakeFullscreenRecord();
  Achievements::SetHardcoreMode(true, false);
  EXPECT_TRUE(AchievementsTest::TakeFullscreenRecord().toasts.empty());
  Achievements::SetHardcoreMode(false, true);
  std::vector<AchievementsTest::Toast> toasts = AchievementsTest::TakeFullscreenRecord().toasts;
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].title, "");
  EXPECT_EQ(toasts[0].message, "Hardcore mode is now disabled.");
  EXPECT_EQ(toasts[0].duration, 5.0f);
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  EXPECT_TRUE(Achievements::IsActive());

  m_settings.SetBoolValue("Cheevos", "ChallengeMode", true);
  g_settings.achievements_hardcore_mode = true;
  Achievements::ShowHardcoreDeferredMessage();
  toasts = AchievementsTest::TakeFullscreenRecord().toasts;
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].message, "Hardcore mode will be enabled on system reset.");
  EXPECT_EQ(toasts[0].duration, 10.0f);
  // A reset with ChallengeMode on and no game: the mode stays off.
  System::ResetSystem();
  EXPECT_FALSE(Achievements::IsHardcoreModeActive());
}

// A state saved half-way through an achievement's hit count, loaded into a machine booted afresh (its
// game's data still downloading): the unlock comes on the same frame as in the run that went on.
TEST_F(AchievementsMachineTest, LoadedStateUnlocksOnTheSameFrameAsTheUninterruptedRun)
{
  TestSupport::TempDir dir;
  Server::GameDef game;
  game.id = 43;
  game.title = "Counting long";
  game.achievements = {{8, "Count on and on", "0xH0001<128.40."}};

  SystemBootParameters parameters;
  parameters.filename = AddDisc(dir, game);
  Error error;
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(parameters), &error)) << error.GetDescription();
  ASSERT_TRUE(TestSupport::PumpUntil([] { FrameUnlocks(8); }, [] { return Achievements::HasActiveGame(); }));
  for (int frame = 0; frame < 30; frame++)
    ASSERT_FALSE(FrameUnlocks(8));
  SaveStateBuffer state;
  ASSERT_TRUE(System::SaveStateToBuffer(&state, &error, 0)) << error.GetDescription();
  const int uninterrupted = FramesToUnlock(8);
  ASSERT_GT(uninterrupted, 0);

  // The service forgets the unlock once it has it; the machine boots again and loads the state at once.
  ASSERT_TRUE(TestSupport::PumpUntil(&Achievements::IdleUpdate,
                                     [&] { return !m_server.Requests("awardachievement").empty(); }));
  Server::UserDef user;
  user.token = TOKEN;
  m_server.AddUser("ann", user);
  System::ShutdownSystem(false);
  ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
  ASSERT_NE(Achievements::s_state.load_game_request, nullptr);
  ASSERT_TRUE(System::LoadStateFromBuffer(state, &error)) << error.GetDescription();
  ASSERT_TRUE(Achievements::HasActiveGame());
  EXPECT_EQ(FramesToUnlock(8), uninterrupted);
}

// The disc in the drive is identified at boot, its set loads, and the guest's counter unlocks the
// achievement from the machine's own frame ends: the service receives the award for that game.
TEST_F(AchievementsMachineTest, RunningMachineEarnsAnAchievementOfItsDisc)
{
  TestSupport::TempDir dir;
  Server::GameDef game;
  game.id = 42;
  game.title = "Counting";
  // The counter's second byte is below 0x80 on some frame ends and not on others.
  game.achievements = {{7, "Count on", "0xH0001<128"}};
  std::string hash;
  SystemBootParameters parameters;
  parameters.filename = AddDisc(dir, game, &hash);
  ASSERT_EQ(hash.size(), 32u);
  Error error;
  ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
  // One frame at a time, until the award has been sent (the load's replies arrive between frames).
  ASSERT_TRUE(
    TestSupport::PumpUntil(&RunFrame, [&] { return !m_server.Requests("awardachievement").empty(); }));

  EXPECT_EQ(Achievements::GetGameID(), 42u);
  const std::vector<Server::Request> awards = m_server.Requests("awardachievement");
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_EQ(awards[0].Param("a"), "7");
  EXPECT_EQ(awards[0].Param("m"), hash);
  EXPECT_EQ(awards[0].Param("u"), "ann");

  // Switched off and on again while the machine runs: the disc in the drive is identified afresh.
  Achievements::Shutdown();
  EXPECT_FALSE(Achievements::HasActiveGame());
  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_TRUE(TestSupport::PumpUntil(&Achievements::IdleUpdate, [] { return Achievements::HasActiveGame(); }));
  EXPECT_EQ(Achievements::GetGameID(), 42u);
}

// The pause menu's entries open the achievements window over the running game; a game without
// leaderboards is told so; the game's end closes the window.
TEST_F(AchievementsMachineTest, AchievementsWindowOpensOverTheRunningGameAndClosesWithIt)
{
  TestSupport::TempDir dir;
  Server::GameDef game;
  game.id = 43;
  game.title = "Listed";
  game.achievements = {{8, "Never", "0xH0001=300"}};
  SystemBootParameters parameters;
  parameters.filename = AddDisc(dir, game);
  Error error;
  ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
  ASSERT_TRUE(TestSupport::PumpUntil([] {
    RunFrame();
    Achievements::IdleUpdate();
  }, [] { return Achievements::GetGameID() == 43; }));
  AchievementsTest::TakeFullscreenRecord();

  EXPECT_FALSE(FullscreenUI::OpenLeaderboardsWindow());
  const AchievementsTest::FullscreenRecord record = AchievementsTest::TakeFullscreenRecord();
  ASSERT_EQ(record.toasts.size(), 1u);
  EXPECT_EQ(record.toasts[0].message, "This game has no leaderboards.");

  ASSERT_TRUE(FullscreenUI::OpenAchievementsWindow());
  EXPECT_TRUE(FullscreenUI::IsAchievementsWindowOpen());
  // Achievements switched off forget the game, and the window goes with it.
  Achievements::Shutdown();
  EXPECT_FALSE(FullscreenUI::IsAchievementsWindowOpen());
}

} // namespace
