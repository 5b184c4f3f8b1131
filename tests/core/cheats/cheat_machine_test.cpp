// Cheats on a running machine: a BIOS that plays a tiny game (tests/core/cheats/guest/cheat_game.s)
// boots, the test hands the system core a game whose parent has a cheat file, and the guest sees
// what the cheats write, through the frame update, switching, stepping, activation and patched code.
#include "core/arcade_database.h"
#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/hotkeys.h"
#include "core/imgui_manager.h"
#include "core/cheats/mame_cheats.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/cheat_test_game.h"
#include "support/gpu_frames.h"
#include "support/log_recorder.h"
#include "support/osd_recorder.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace TestSupport;
constexpr u32 SEEN_LIVES = 0x10100; // result words of the game
constexpr u32 ROUTINE_RESULT = 0x10104;

class CheatMachineTest : public ::testing::TestWithParam<CPUExecutionMode>
{
protected:
  void SetUp() override
  {
    EmuFolders::Bios = m_bios_folder.Path();
    EmuFolders::Cheats = m_cheats_folder.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("CPU", "ExecutionMode", Settings::GetCPUExecutionModeName(GetParam()));
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    TestSupport::CheatTestGame::InstallLookups();
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
    ASSERT_TRUE(System::CPUThreadInitialize(&error)) << error.GetDescription();

    const auto bios = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("cheat_game.bin").c_str(), nullptr);
    ASSERT_TRUE(bios.has_value());
    ASSERT_TRUE(
      FileSystem::WriteBinaryFile(m_bios_folder.File("bios.bin").c_str(), bios->data(), bios->size(), nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_cheats_folder.File("cheatbase.xml").c_str(), CHEAT_GAME_CHEATS, nullptr));

    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
    const ArcadeDatabase::GameEntry game = TestSupport::CheatTestGame::MakeEntry();
    System::UpdateRunningGame("/roms/cheattest.zip", nullptr, false, &game);
    ASSERT_NE(System::GetMAMECheatRuntime(), nullptr);
    RunFrames(2);
  }

  void TearDown() override
  {
    System::ShutdownSystem(false);
    System::CPUThreadShutdown();
    System::ProcessShutdown();
    ArcadeDatabase::InstallBootLookups({});
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    EmuFolders::Cheats.clear();
    System::LoadSettings(false);
  }

  static void RunFrames(u32 frames)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(frames, TestSupport::GPUFrames::AtEnd::Pause);
  }

  static u32 RAMWord(u32 offset)
  {
    u32 value;
    std::memcpy(&value, Bus::g_unprotected_ram_base + offset, sizeof(value));
    return value;
  }

  static MAMECheats::RuntimeEntry& Entry(u32 index) { return *System::GetMAMECheatRuntime()->m_entries.at(index); }

  TestSupport::TempDir m_bios_folder;
  TestSupport::TempDir m_cheats_folder;
  MemorySettingsInterface m_settings;
};

TEST_P(CheatMachineTest, TheGuestSeesWhatRunningCheatsWrite)
{
  // Without cheats the game loses a life every frame.
  const u32 lives = RAMWord(SEEN_LIVES);
  RunFrames(1);
  EXPECT_EQ(RAMWord(SEEN_LIVES), lives - 1);
  EXPECT_EQ(RAMWord(ROUTINE_RESULT), 5u);

  // Cheats run at the end of a frame, after the game's own update: the game sees them a frame later.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(INFINITE_LIVES)));
  RunFrames(1);
  for (u32 frame = 0; frame < 60; frame++)
  {
    RunFrames(1);
    ASSERT_EQ(RAMWord(SEEN_LIVES), 9u) << "frame " << frame;
  }

  // Switching it off restores three lives, and the game goes on losing them.
  ASSERT_TRUE(MAMECheats::SelectPreviousState(Entry(INFINITE_LIVES)));
  RunFrames(1);
  EXPECT_EQ(RAMWord(SEEN_LIVES), 3u);
  RunFrames(1);
  EXPECT_EQ(RAMWord(SEEN_LIVES), 2u);

  // An output line formats guest memory.
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(SCORE)));
  RunFrames(1);
  const std::vector<System::MAMECheatOutputLine> lines = System::GetMAMECheatOutputLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, fmt::format("Lives {}", Bus::g_unprotected_ram_base[CHEAT_GAME_LIVES]));
  EXPECT_EQ(lines[0].line, 1);
}

TEST_P(CheatMachineTest, SteppingActivationAndToggling)
{
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(LEVEL_CHEAT)));
  EXPECT_EQ(Bus::g_unprotected_ram_base[CHEAT_GAME_LEVEL], 0x0B);

  EXPECT_TRUE(System::ActivateMAMECheat(BOMB));
  RunFrames(3);
  EXPECT_EQ(Bus::g_unprotected_ram_base[CHEAT_GAME_BOMBS], 1);

  // The hotkey switches all cheats when released, each time under the same message key.
  const HotkeyInfo* toggle = Hotkeys::GetTable();
  while (toggle->name && std::strcmp(toggle->name, "ToggleCheats") != 0)
    toggle++;
  ASSERT_NE(toggle->name, nullptr);
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(INFINITE_LIVES)));
  TestSupport::TakeOSDMessageRecords();
  toggle->handler(1);
  EXPECT_TRUE(System::GetMAMECheatRuntime()->m_enabled);
  toggle->handler(0);
  EXPECT_FALSE(System::GetMAMECheatRuntime()->m_enabled);
  RunFrames(1);
  EXPECT_EQ(RAMWord(SEEN_LIVES), 3u); // the Off script ran
  toggle->handler(0);
  RunFrames(2);
  EXPECT_EQ(RAMWord(SEEN_LIVES), 9u);
  const std::vector<TestSupport::OSDMessageRecord> messages = TestSupport::TakeOSDMessageRecords();
  ASSERT_EQ(messages.size(), 2u);
  for (const TestSupport::OSDMessageRecord& message : messages)
  {
    EXPECT_EQ(message.key, "CheatsToggle");
    EXPECT_EQ(message.duration_seconds, 5.0f);
  }
  EXPECT_EQ(messages[0].message, "Cheats disabled.");
  EXPECT_EQ(messages[1].message, "Cheats enabled.");
}

// The cheat rewrites an instruction of the routine in RAM: code compiled from it must see the change.
TEST_P(CheatMachineTest, PatchedInstructionsReachTheGuest)
{
  EXPECT_EQ(RAMWord(ROUTINE_RESULT), 5u);
  ASSERT_TRUE(MAMECheats::SelectNextState(Entry(PATCH_ROUTINE)));
  RunFrames(2);
  EXPECT_EQ(RAMWord(ROUTINE_RESULT), 7u);
}

TEST_P(CheatMachineTest, TheParentsFileIsUsed)
{
  TestSupport::LogRecorder log;
  const ArcadeDatabase::GameEntry game = TestSupport::CheatTestGame::MakeEntry();
  System::UpdateRunningGame("/roms/cheattest.7z", nullptr, false, &game);
  EXPECT_TRUE(log.Contains(fmt::format("Loaded 7 MAME cheat entries for 'cheattest' from '{}' using parent fallback.",
                                       m_cheats_folder.File("cheatbase.xml"))));
}

INSTANTIATE_TEST_SUITE_P(Modes, CheatMachineTest,
                         ::testing::Values(CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter),
                         [](const auto& info) { return std::string(Settings::GetCPUExecutionModeName(info.param)); });

} // namespace
