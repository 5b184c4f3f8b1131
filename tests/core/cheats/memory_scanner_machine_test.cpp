// The memory scanner and watch list on a running machine: a BIOS that plays a tiny game
// (tests/core/cheats/guest/scanner_game.s) boots, and between frames, on the emulation thread, the
// test narrows searches down to the game's lives and counter, writes and freezes them, and patches
// code the game runs.
#include "core/cheats/memory_scanner.h"

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/crash_handler.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

constexpr u32 LIVES_ADDRESS = 0x000100F0;   // KUSEG addresses, as a search from 0 finds them
constexpr u32 COUNTER_ADDRESS = 0x000100F4;
constexpr u32 ROUTINE_IMMEDIATE = 0x80020004;

class MemoryScannerMachineTest : public ::testing::TestWithParam<CPUExecutionMode>
{
protected:
  void SetUp() override
  {
    EmuFolders::Bios = m_bios_folder.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("CPU", "ExecutionMode", Settings::GetCPUExecutionModeName(GetParam()));
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
    ASSERT_TRUE(System::CPUThreadInitialize(&error)) << error.GetDescription();

    const auto bios = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("scanner_game.bin").c_str(), nullptr);
    ASSERT_TRUE(bios.has_value());
    ASSERT_TRUE(
      FileSystem::WriteBinaryFile(m_bios_folder.File("bios.bin").c_str(), bios->data(), bios->size(), nullptr));
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
    RunFrames(2);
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

  static void RunFrames(u32 frames)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(frames, TestSupport::GPUFrames::AtEnd::Pause);
  }

  // The game's copies in the scratchpad: lives, counter, the routine's result.
  static u32 Seen(u32 index)
  {
    u32 value;
    std::memcpy(&value, &CPU::g_state.scratchpad[index * sizeof(u32)], sizeof(value));
    return value;
  }

  // Searches guest RAM for the value, then lets a frame pass and keeps what changed by `step` until
  // at most one result is left.
  static MemoryScan Narrow(MemoryAccessSize size, u32 value, MemoryScan::Operator change, u32 step)
  {
    MemoryScan scan;
    scan.SetSize(size);
    scan.SetStartAddress(0);
    scan.SetEndAddress(Bus::g_ram_size);
    scan.SetValue(value);
    scan.Search();
    scan.SetOperator(change);
    scan.SetValue(step);
    for (u32 frame = 0; frame < 20 && scan.GetResultCount() > 1; frame++)
    {
      RunFrames(1);
      scan.SearchAgain();
    }
    return scan;
  }

  TestSupport::TempDir m_bios_folder;
  MemorySettingsInterface m_settings;
};

TEST_P(MemoryScannerMachineTest, NarrowingFindsTheLivesAndTheGuestSeesAWrite)
{
  MemoryScan lives = Narrow(MemoryAccessSize::Byte, Seen(0), MemoryScan::Operator::DecreasedBy, 1);
  ASSERT_EQ(lives.GetResultCount(), 1u);
  EXPECT_EQ(lives.GetResult(0).address, LIVES_ADDRESS);

  lives.SetResultValue(0, 50);
  RunFrames(1);
  EXPECT_EQ(Seen(0), 49u);

  const MemoryScan counter = Narrow(MemoryAccessSize::Word, Seen(1), MemoryScan::Operator::IncreasedBy, 1);
  ASSERT_EQ(counter.GetResultCount(), 1u);
  EXPECT_EQ(counter.GetResult(0).address, COUNTER_ADDRESS);
}

TEST_P(MemoryScannerMachineTest, AFrozenWatchHoldsTheCounterForTheGuest)
{
  MemoryWatchList watches;
  ASSERT_TRUE(watches.AddEntry("counter", 0x80000000 | COUNTER_ADDRESS, MemoryAccessSize::Word, false, true));
  EXPECT_FALSE(watches.AddEntry("counter again", 0x80000000 | COUNTER_ADDRESS, MemoryAccessSize::Byte, false, false));
  const u32 frozen = watches.GetEntry(0).value;
  for (u32 frame = 0; frame < 5; frame++)
  {
    RunFrames(1);
    watches.UpdateValues();
    EXPECT_TRUE(watches.GetEntry(0).changed);
    EXPECT_EQ(watches.GetEntry(0).value, frozen);
    EXPECT_EQ(Seen(1), frozen + 1) << "frame " << frame;
  }

  watches.SetEntryFreeze(0, false);
  RunFrames(2);
  watches.UpdateValues();
  EXPECT_EQ(Seen(1), frozen + 2);
}

// The routine in RAM has run (and, under the cached interpreter, been compiled): a byte written into
// its immediate must reach the guest.
TEST_P(MemoryScannerMachineTest, AWriteIntoRunningCodeReachesTheGuest)
{
  ASSERT_EQ(Seen(2), 5u);
  constexpr u32 page = (ROUTINE_IMMEDIATE & 0x1FFFFFFF) >> Bus::HOST_PAGE_SHIFT;
  if (GetParam() == CPUExecutionMode::CachedInterpreter)
  {
    ASSERT_TRUE(Bus::IsRAMCodePage(page));
  }
  MemoryWatchList watches;
  ASSERT_TRUE(watches.AddEntry("routine", ROUTINE_IMMEDIATE, MemoryAccessSize::Byte, false, false));
  EXPECT_EQ(watches.GetEntry(0).value, 5u);
  watches.SetEntryValue(0, 7);
  RunFrames(2);
  EXPECT_EQ(Seen(2), 7u);
}

TEST_P(MemoryScannerMachineTest, SearchingOffTheEmulationThreadIsCaught)
{
#ifdef NDEBUG
  GTEST_SKIP() << "the emulation-thread check is made in debug builds";
#else
  // The assertion's crash report goes to a folder of the test's own.
  TestSupport::TempDir reports;
  CrashHandler::SetWriteDirectory(reports.Path());
  MemoryScan scan;
  EXPECT_DEATH(std::thread([&scan] { scan.Search(); }).join(), "IsOnCPUThread");
  CrashHandler::SetWriteDirectory({});
#endif
}

INSTANTIATE_TEST_SUITE_P(Modes, MemoryScannerMachineTest,
                         ::testing::Values(CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter),
                         [](const auto& info) { return std::string(Settings::GetCPUExecutionModeName(info.param)); });

} // namespace
