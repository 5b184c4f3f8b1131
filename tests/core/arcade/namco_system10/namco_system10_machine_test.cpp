// The synthetic System 10 MEM(N) set booted in this process through its real handler and board:
// the watchdog through the system's frame-end work, and the persistent memories left alone while an
// arcade state loads.
#include "core/arcade/board_entry_points.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_save_state.h"
#include "core/bus.h"
#include "core/save_state.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/log_recorder.h"
#include "support/namco_system10_boot_set.h"
#include "support/zn_machine.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using TestSupport::NS10BootMode;

constexpr std::string_view EXPIRED = "System 10 watchdog expired; resetting.";
constexpr std::string_view BOOT_LINE = "NS10 BOOT";

class NamcoSystem10MachineTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Info);
  }
  void TearDown() override
  {
    Log::SetLogLevel(m_saved_level);
    if (m_saved_entries)
      Arcade::SetBoardEntryPoints(*m_saved_entries);
  }

  void Boot(NS10BootMode mode)
  {
    Error error;
    ASSERT_TRUE(m_machine.Boot(TestSupport::MakeNS10BootSet(mode), &error)) << error.GetDescription();
  }

  static void RunFrames(u32 frames)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(frames, TestSupport::GPUFrames::AtEnd::Pause);
  }

  TestSupport::ZNMachine m_machine;
  LOGLEVEL m_saved_level = LOGLEVEL::Info;
  std::optional<Arcade::BoardEntryPoints> m_saved_entries;
};

// The boot window answers the BIOS region's reads: while the board runs, the recompiler reads none of
// it directly, and the program booted from it runs under the recompiler as under the interpreter.
TEST_F(NamcoSystem10MachineTest, TheBoardForbidsDirectBIOSReadsWhileItRuns)
{
  TestSupport::LogRecorder log;
  m_machine.Settings().SetStringValue("CPU", "ExecutionMode", "Recompiler");
  EXPECT_FALSE(Bus::g_no_direct_bios_access);
  Boot(NS10BootMode::Boot);
  EXPECT_TRUE(Bus::g_no_direct_bios_access);
  RunFrames(4);
  EXPECT_EQ(log.CountContaining(BOOT_LINE), 1u);
  System::ShutdownSystem(false);
  EXPECT_FALSE(Bus::g_no_direct_bios_access);
}

// Armed once at boot: quiet until its 120th frame, then the machine restarts the program.
TEST_F(NamcoSystem10MachineTest, WatchdogResetsTheMachineAfter120Frames)
{
  TestSupport::LogRecorder log;
  Boot(NS10BootMode::WatchdogArmedOnce);
  RunFrames(116);
  EXPECT_EQ(log.CountContaining(EXPIRED), 0u);
  EXPECT_EQ(log.CountContaining(BOOT_LINE), 1u);
  RunFrames(8);
  EXPECT_EQ(log.CountContaining(EXPIRED), 1u);
  EXPECT_EQ(log.CountContaining(BOOT_LINE), 2u);
}

// The reset runs inside the frame end: a state saved at that frame end loads, and the program boots
// on from it.
TEST_F(NamcoSystem10MachineTest, AStateSavedAtTheWatchdogResetLoads)
{
  TestSupport::LogRecorder log;
  Boot(NS10BootMode::WatchdogArmedOnce);
  for (u32 frame = 0; frame < 130 && log.CountContaining(EXPIRED) == 0; frame++)
    RunFrames(1);
  ASSERT_EQ(log.CountContaining(EXPIRED), 1u);
  ASSERT_EQ(log.CountContaining(BOOT_LINE), 1u) << "saved before the program starts again";

  const std::string slot = m_machine.SaveSlot(1);
  Error error;
  ASSERT_TRUE(System::LoadState(slot.c_str(), &error, false)) << error.GetDescription();
  RunFrames(4);
  EXPECT_EQ(log.CountContaining(BOOT_LINE), 2u);
}

TEST_F(NamcoSystem10MachineTest, WatchdogWrittenEvery119FramesNeverRunsOut)
{
  TestSupport::LogRecorder log;
  Boot(NS10BootMode::WatchdogWrittenEvery119Frames);
  RunFrames(400);
  EXPECT_EQ(log.CountContaining(EXPIRED), 0u);
  EXPECT_EQ(log.CountContaining(BOOT_LINE), 1u);
  EXPECT_NE(NamcoSystem10::GetRuntime()->watchdog_frames, 0u) << "armed all along";
}

u32 s_state_reads = 0;

// Writes the cartridge's memories when a state is read, as a shutdown or reset inside the load would.
bool SaveMemoriesWhileReading(StateWrapper& sw)
{
  if (sw.IsReading())
  {
    s_state_reads++;
    NamcoSystem10::SaveCartridgePersistence(*NamcoSystem10::GetRuntime());
  }
  return true;
}

TEST_F(NamcoSystem10MachineTest, AStateLoadWritesNoPersistentMemory)
{
  Arcade::BoardEntryPoints entries = Arcade::GetBoardEntryPoints();
  entries.namco_system10.do_state = SaveMemoriesWhileReading;
  m_saved_entries = Arcade::SetBoardEntryPoints(entries);
  Boot(NS10BootMode::Boot);
  // The program has written its NAND page: the chip is changed, no file yet.
  RunFrames(30);
  ASSERT_TRUE(NamcoSystem10::GetRuntime()->nand_devices[0].IsDirty());
  const std::string set_folder = m_machine.NVRAMPath("");

  const std::string& set = m_machine.Set().set_name;
  const std::string path = ArcadeSaveState::GetSavePathForSlot(set, set, 1, nullptr);
  Error error;
  ASSERT_TRUE(System::SaveState(path, &error, false)) << error.GetDescription();
  s_state_reads = 0;
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  EXPECT_GE(s_state_reads, 1u);
  EXPECT_FALSE(FileSystem::DirectoryExists(set_folder.c_str()));
  EXPECT_TRUE(NamcoSystem10::GetRuntime()->nand_devices[0].IsDirty());

  // Outside a load the same write goes through.
  NamcoSystem10::SaveCartridgePersistence(*NamcoSystem10::GetRuntime());
  EXPECT_TRUE(FileSystem::FileExists(m_machine.NVRAMPath("nand0").c_str()));
}

} // namespace
