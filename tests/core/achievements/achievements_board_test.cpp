// Arcade sets booted through their boards with achievements on: a board's own CD media is the image the
// game is known by; a set that boots from ROM alone is skipped without a word.
#include "achievements_test_discs.h"

#include "core/achievements/achievements.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/achievements/achievements_private.h"
#include "core/board_hooks.h"
#include "core/cdrom/cd_image.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"
#include "support/fake_achievements_server.h"
#include "support/gv_machine.h"
#include "support/host_achievements.h"
#include "support/log_recorder.h"
#include "support/namco_system11_boot_set.h"
#include "support/osd_recorder.h"
#include "support/temp_dir.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using Server = TestSupport::FakeAchievementsServer;

constexpr const char* TOKEN = "tok-board";

bool Pump(const std::function<bool()>& done)
{
  return TestSupport::PumpUntil(&Achievements::IdleUpdate, done);
}

// Achievements on and logged in as ann before the machine's boot, with the machine's own settings.
void StartLoggedIn(TestSupport::ArcadeMachine& machine, const Server& server)
{
  MemorySettingsInterface& settings = machine.Settings();
  settings.SetBoolValue("Cheevos", "Enabled", true);
  settings.SetStringValue("Cheevos", "Host", server.Host().c_str());
  settings.SetStringValue("Cheevos", "Username", "ann");
  settings.SetStringValue("Cheevos", "Token", TOKEN);
  Host::Internal::SetBaseSettingsLayer(&settings);
  g_settings.achievements_enabled = true;
  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_TRUE(Pump([] { return Achievements::s_state.login_request == nullptr; }));
  ASSERT_TRUE(Achievements::IsLoggedInOrLoggingIn());
}

class AchievementsBoardTest : public ::testing::Test
{
protected:
  AchievementsBoardTest()
  {
    Server::UserDef user;
    user.token = TOKEN;
    m_server.AddUser("ann", user);
  }

  void TearDown() override
  {
    Achievements::Shutdown();
    TestSupport::RunPostedEmuThreadTasks();
    g_settings = m_saved_settings;
  }

  Settings m_saved_settings = g_settings;
  TestSupport::LogRecorder m_log;
  Server m_server;
};

// The GV board's disc holds a file system whose SYSTEM.CNF names a PS-X EXE: the hash is that of the
// board's image, its set loads, and the game is known by the disc's own file.
TEST_F(AchievementsBoardTest, BoardCDMediaIdentifiesTheGame)
{
  TestSupport::TempDir dir;
  const std::vector<u8> files = AchievementsTest::MakeDiscFiles(dir, "gv", AchievementsTest::MakeExe(0x3000, 0x1000));
  TestSupport::GVSet set = TestSupport::MakeGVSetWithDiscData("gvboot", "konamigv_standard", files);
  ASSERT_FALSE(set.bios.empty());

  // The same disc, written aside and opened as the board will open it.
  const std::string aside = dir.File("aside.chd");
  TestSupport::WriteBytes(aside, set.chd);
  std::unique_ptr<CDImage> image = CDImage::Open(aside.c_str(), false, nullptr);
  ASSERT_NE(image, nullptr);
  const std::string hash = Achievements::GetGameHash(image.get());
  ASSERT_EQ(hash.size(), 32u);
  Server::GameDef game;
  game.id = 51;
  game.title = "Board disc";
  game.achievements = {{9, "Never", "0xH0000=1_0xH0000=2"}};
  m_server.AddGame(hash, game);

  TestSupport::GVMachine machine;
  StartLoggedIn(machine, m_server);
  Error error;
  ASSERT_TRUE(machine.Boot(std::move(set), &error)) << error.GetDescription();
  ASSERT_TRUE(Pump([] { return Achievements::HasActiveGame(); }));
  EXPECT_EQ(Achievements::GetGameID(), 51u);
  EXPECT_EQ(Achievements::s_state.game_hash, hash);
  EXPECT_EQ(Path::GetFileName(Achievements::s_state.game_path), "gvboot.chd");
  EXPECT_EQ(m_log.CountContaining("Failed to open temporary CD image"), 0u);

  // Switched off and on while the board runs: its disc is identified again.
  Achievements::Shutdown();
  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_TRUE(Pump([] { return Achievements::HasActiveGame(); }));
  EXPECT_EQ(Achievements::s_state.game_hash, hash);

  // Gone with the machine.
  machine.Stop();
  EXPECT_FALSE(Achievements::HasActiveGame());
  EXPECT_EQ(BoardHooks::g_installed.cd_media, nullptr);
}

// A System 11 set has ROMs only: the service knows it by the MD5 of its short name. A set the service
// does not know says so once, without complaining about a disc.
TEST_F(AchievementsBoardTest, ROMOnlySetIsIdentifiedByItsSetName)
{
  const TestSupport::ZNSet set = TestSupport::MakeS11BootSet();
  ASSERT_FALSE(set.roms.empty());
  const std::string hash = Achievements::GetArcadeSetHash(set.set_name);
  EXPECT_EQ(hash, "656c6c7df4e20f4037dc67417801db01"); // MD5 of "s11test"
  for (const bool known : {true, false})
  {
    SCOPED_TRACE(known ? "known set" : "unknown set");
    Server server;
    Server::UserDef user;
    user.token = TOKEN;
    server.AddUser("ann", user);
    if (known)
    {
      Server::GameDef game;
      game.id = 61;
      game.title = "ROM set";
      game.achievements = {{3, "Never", "0xH0000=1_0xH0000=2"}};
      server.AddGame(hash, game);
    }
    TestSupport::ZNMachine machine;
    StartLoggedIn(machine, server);
    TestSupport::OSDRecorder osd;
    Error error;
    ASSERT_TRUE(machine.Boot(set, &error)) << error.GetDescription();
    ASSERT_TRUE(Pump([] { return Achievements::s_state.load_game_request == nullptr; }));
    TestSupport::ZNMachine::RunFrames(2);

    EXPECT_EQ(Achievements::HasActiveGame(), known);
    EXPECT_EQ(Achievements::GetGameID(), known ? 61u : 0u);
    ASSERT_EQ(server.Requests("gameid").size(), 1u);
    EXPECT_EQ(server.Requests("gameid")[0].Param("m"), hash);
    size_t unknown_messages = 0;
    for (const TestSupport::OSDMessageRecord& message : osd.TakeMessages())
      unknown_messages += (message.message == "This set has no achievements.");
    EXPECT_EQ(unknown_messages, known ? 0u : 1u);
    EXPECT_EQ(m_log.CountContaining("Failed to read executable"), 0u);
    EXPECT_EQ(m_log.CountContaining("Failed to open temporary CD image"), 0u);
    machine.Stop();
    Achievements::Shutdown();
  }
}

// Hardcore mode ends only for a load that goes ahead: the question is asked once the state has passed
// its own checks, so a state saved before the cabinet's EEPROM changed is refused with hardcore mode
// still on, and a state that fits is asked about and loaded with it off.
TEST_F(AchievementsBoardTest, StateLoadRefusedByItsChecksLeavesHardcoreModeOn)
{
  const std::string hash = Achievements::GetArcadeSetHash(TestSupport::MakeZNBootSet().set_name);
  Server::GameDef game;
  game.id = 71;
  game.title = "ZN set";
  game.achievements = {{4, "Never", "0xH0000=1_0xH0000=2"}};
  m_server.AddGame(hash, game);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
  machine.Settings().SetBoolValue("Cheevos", "ChallengeMode", true);
  g_settings.achievements_hardcore_mode = true;
  StartLoggedIn(machine, m_server);
  Error error;
  ASSERT_TRUE(machine.Boot("zn_boot.bin", &error)) << error.GetDescription();
  ASSERT_TRUE(Pump([] { return Achievements::HasActiveGame(); }));
  ASSERT_TRUE(Achievements::IsHardcoreModeActive());
  TestSupport::ZNMachine::RunFrames(30);
  const std::string before_change = machine.SaveSlot(3);

  // The guest changes a cabinet setting in its EEPROM; the user would answer yes.
  SonyZN::WriteEXP3(1, 0xF0010, 0x42);
  TestSupport::ZNMachine::RunFrames(2);
  TestSupport::SetConfirmMessageAnswer(true);
  TestSupport::TakeAchievementsNotifications();
  EXPECT_FALSE(System::LoadState(before_change.c_str(), &error, false));
  EXPECT_NE(error.GetDescription().find("different NVRAM data"), std::string::npos) << error.GetDescription();
  EXPECT_TRUE(Achievements::IsHardcoreModeActive());
  const auto asked = [](const std::vector<std::string>& notifications) {
    return std::any_of(notifications.begin(), notifications.end(),
                       [](const std::string& n) { return n.starts_with("ConfirmMessage("); });
  };
  EXPECT_FALSE(asked(TestSupport::TakeAchievementsNotifications()));

  const std::string after_change = machine.SaveSlot(4);
  error = {};
  EXPECT_TRUE(System::LoadState(after_change.c_str(), &error, false)) << error.GetDescription();
  EXPECT_FALSE(Achievements::IsHardcoreModeActive());
  const std::vector<std::string> notifications = TestSupport::TakeAchievementsNotifications();
  EXPECT_TRUE(asked(notifications));
  EXPECT_NE(std::find(notifications.begin(), notifications.end(), "HardcoreModeChanged(0)"), notifications.end());
  machine.Stop();
  TestSupport::SetConfirmMessageAnswer(false);
}

} // namespace
