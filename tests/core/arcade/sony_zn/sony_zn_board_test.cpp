// The ZN board runtime: EXP1 windows, life cycle, watchdogs and the AT28C16 write cycle.
#include "core/arcade/cabinet_latches.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/time_warner_ata.h"

#include "core/arcade_boards.h"
#include "core/board_hooks.h"
#include "core/cpu/cpu_core.h"
#include "core/machine_clock.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/cpu_harness.h"
#include "support/log_recorder.h"
#include "support/test_paths.h"

#include "common/error.h"

#include "core/arcade/drive_test_util.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

// ROM bytes that encode their own offsets: byte n holds bits (n % 4) * 8 of n.
std::vector<u8> OffsetROM(u32 size)
{
  // A little-endian 32-bit read at an aligned offset returns that offset, so a mismatch in a
  // window test shows which ROM position was really picked. Offset 0x3FFFFC holds FC FF 3F 00.
  std::vector<u8> rom(size);
  for (u32 i = 0; i < size; i += 4)
  {
    // The second bound keeps a size that is not a multiple of four from writing past the end.
    for (u32 j = 0; j < 4 && i + j < size; j++)
      rom[i + j] = static_cast<u8>(i >> (8 * j));
  }
  return rom;
}

class SonyZNBoardTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // CPU state, event queue and clock ratio are globals shared by all tests. Clearing them puts
    // the tick count at zero, so the tests can compare absolute event times.
    CPU::g_state = {};
    TimingEvents::Reset();
    MachineClock::SetEffectiveRatio({1, 1});
  }
  void TearDown() override
  {
    SonyZN::Shutdown();
    // The AT28C16 test leaves the ratio at 2:1, which would otherwise leak into later tests.
    MachineClock::SetEffectiveRatio({1, 1});
  }

  // Builds a record, moves it into the runtime and returns the installed one. The tests poke that
  // reference directly, because the local state is moved from and no longer describes the board.
  static SonyZN::BoardState& Install(u8 kind, std::vector<u8> banked = {})
  {
    SonyZN::BoardState state;
    state.boardType = kind;
    state.bankedRom = std::move(banked);
    SonyZN::WriteSelectLatch(state, 0x0C);
    SonyZN::InstallContent(std::move(state));
    return *SonyZN::GetInstalledBoard();
  }
  // Moves the clock forward by pending ticks alone; it runs no event that falls due on the way.
  static void AdvanceTicks(u32 ticks) { CPU::g_state.pending_ticks += ticks; }
};

TEST_F(SonyZNBoardTest, EntryPointsDoNothingWithoutABoard)
{
  EXPECT_EQ(SonyZN::GetBoardState(), nullptr);
  SonyZN::Reset();
  SonyZN::Shutdown();
  EXPECT_FALSE(SonyZN::TakePendingBoardReset());
  EXPECT_FALSE(SonyZN::WriteEXP1(4, 0, 0));
  // An unanswered read gives all ones, the same value the EXP1 tests expect for an open bus.
  EXPECT_EQ(SonyZN::ReadEXP3(4, 0), 0xFFFFFFFFu);
  EXPECT_FALSE(SonyZN::IsActive());
}

TEST_F(SonyZNBoardTest, InstallFillsTheCoreHooksFromTheRecord)
{
  SonyZN::BoardState& board = Install(SonyZN::KIND_VIDEO_SYSTEM, OffsetROM(0x100));
  const BoardHooks::SonyZN* hooks = BoardHooks::g_installed.sony_zn;
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(hooks->board_type, 3u);
  // The hooks point into the installed record instead of copying it, so a bank written to the
  // record is seen through them at once. The record must therefore outlive the hooks.
  EXPECT_EQ(hooks->banked_rom, board.bankedRom.data());
  EXPECT_EQ(hooks->bank_register, &board.bankRegister);
  EXPECT_EQ(board.selectLatch, 0x0C);

  // A second install replaces the record in place.
  Install(SonyZN::KIND_CAPCOM_ZN2, OffsetROM(0x10));
  EXPECT_EQ(BoardHooks::g_installed.sony_zn->board_type, 1u);
  EXPECT_EQ(SonyZN::GetBoardState()->bankedRom.size(), 0x10u);

  // Installing also publishes the board kind in the trackball counters; shutdown has to clear the
  // running flag again.
  EXPECT_EQ(SonyZN::g_trackball_counters.running, 1);
  EXPECT_EQ(SonyZN::g_trackball_counters.board_kind, 1);
  EXPECT_EQ(SonyZN::g_trackball_counters.trackball, 0);

  SonyZN::Shutdown();
  EXPECT_FALSE(SonyZN::IsActive());
  EXPECT_EQ(SonyZN::GetBoardState(), nullptr);
  EXPECT_EQ(SonyZN::g_trackball_counters.running, 0);
}

TEST_F(SonyZNBoardTest, EXP1WindowsFollowKindBankAndWindowWords)
{
  // One read: the bank is set, then width bytes are fetched at a window offset. On the Capcom ZN1
  // board the lower 4 MiB are fixed and the upper part maps to (bank + 1) * 0x400000, so bank 3
  // gives 0x1000000. Eighting/Raizing banks the whole 8 MiB: bank 2 at 0x10 gives 0x1000010, while
  // bank 3 would start at 0x1800000, the end of the image, and reads all ones.
  struct Case
  {
    u8 kind;
    u8 bank;
    u32 rom_size;
    u32 offset;
    u32 width;
    u32 expected;
    u16 lower_window = 0;
  };
  const Case cases[] = {
    {SonyZN::KIND_CAPCOM_ZN1, 3, 0x1400000, 0x400000, 4, 0x1000000},
    {SonyZN::KIND_CAPCOM_ZN1, 3, 0x1400000, 0x3FFFFC, 4, 0x3FFFFC},
    {SonyZN::KIND_CAPCOM_ZN1, 3, 0x1400000, 0x3FFFFE, 4, 0x00003F},    // bytes 0x3FFFFE-0x400001 of the ROM
    {SonyZN::KIND_CAPCOM_ZN1, 0, 0x1400000, 0x400004, 2, 0x0004},
    {SonyZN::KIND_EIGHTING_RAIZING, 3, 0x1800000, 0x000010, 4, 0xFFFFFFFF},
    {SonyZN::KIND_EIGHTING_RAIZING, 2, 0x1800000, 0x000010, 4, 0x1000010},
    {SonyZN::KIND_BUST_A_MOVE_2, 16, 0x1000, 0x400000, 4, 0xFFFFFFFF},
    {SonyZN::KIND_BUST_A_MOVE_2, 16, 0x1000, 0x000100, 4, 0x100},
    {SonyZN::KIND_ATLUS, 1, 0x1000000, 0x000020, 1, 0x20},
    {SonyZN::KIND_ACCLAIM, 0, 0x1000000, 0x000000, 4, 0xE00000, 0x0013},
    {SonyZN::KIND_TIME_WARNER, 0, 0x200000, 0x200000, 1, 0xFFFFFFFF},
    {SonyZN::KIND_TIME_WARNER, 0, 0x200000, 0x7E8000, 1, 0xFFFFFFFF}, // bridge without a drive
    {SonyZN::KIND_ATLUS, 0, 0x1000000, 0x000020, 3, 0xFFFFFFFF},
    {SonyZN::KIND_ATLUS, 0, 0x100, 0x0000FC, 1, 0xFC},
    {SonyZN::KIND_ATLUS, 0, 0x100, 0x000100, 1, 0xFFFFFFFF}, // short image
  };
  for (const Case& c : cases)
  {
    SonyZN::BoardState& board = Install(c.kind, OffsetROM(c.rom_size));
    // Set after the install, since the select latch write inside Install can change the bank on
    // some boards.
    board.bankRegister = c.bank;
    board.acclaimLowerWindow = c.lower_window;
    EXPECT_EQ(SonyZN::ReadEXP1(c.width, c.offset), c.expected)
      << "kind " << int{c.kind} << " bank " << int{c.bank} << " offset 0x" << std::hex << c.offset;
  }
}

TEST_F(SonyZNBoardTest, AcclaimSRAMEdgeKeepsInsideBytesOnly)
{
  SonyZN::BoardState& board = Install(SonyZN::KIND_ACCLAIM, OffsetROM(0x1000000));
  // The SRAM spans 0x8000 bytes from offset 0x200000, so this write starts two bytes before its
  // end. 0x11 and 0x22 are stored, 0x33 and 0x44 are dropped, and the write still counts as
  // handled.
  EXPECT_TRUE(SonyZN::WriteEXP1(4, 0x207FFE, 0x44332211));
  EXPECT_EQ(board.sram[0x7FFE], 0x11);
  EXPECT_EQ(board.sram[0x7FFF], 0x22);
  EXPECT_TRUE(board.sramDirty);
  // A read over the same edge is not split: it returns all ones as a whole, unlike the write.
  EXPECT_EQ(SonyZN::ReadEXP1(4, 0x207FFE), 0xFFFFFFFFu);
  EXPECT_EQ(SonyZN::ReadEXP1(2, 0x207FFE), 0x2211u);
  EXPECT_FALSE(SonyZN::WriteEXP1(3, 0x200000, 0));
}

TEST_F(SonyZNBoardTest, TimeWarnerKickArmsTheDS1232)
{
  Install(SonyZN::KIND_TIME_WARNER, OffsetROM(0x200000));
  TimingEvent* event = SonyZN::GetBoardEvent(SonyZN::BoardEvent::TimeWarnerDS1232Watchdog);
  EXPECT_TRUE(SonyZN::WriteEXP1(2, 2, 0));
  EXPECT_TRUE(event->IsActive());
  // The timeout is 600 ms, three fifths of a second. The tick count is still zero here, so the
  // absolute run time equals the interval.
  EXPECT_EQ(event->GetNextRunTime(), u64{System::GetTicksPerSecond()} * 3 / 5);
  EXPECT_FALSE(SonyZN::WriteEXP1(4, 4, 0));
}

TEST_F(SonyZNBoardTest, WatchdogTimeoutsRequestOneFullReset)
{
  Install(SonyZN::KIND_TAITO_FX1B);
  TestSupport::LogRecorder log;
  // The callbacks are called directly, with no event run. Two timeouts before the request is taken
  // collapse into one, since it is a flag that taking clears, though each timeout is logged.
  SonyZN::TaitoWatchdogEventCallback(nullptr, 0, 0);
  SonyZN::TaitoWatchdogEventCallback(nullptr, 0, 0);
  EXPECT_TRUE(SonyZN::TakePendingBoardReset());
  EXPECT_FALSE(SonyZN::TakePendingBoardReset());
  EXPECT_EQ(log.CountContaining("SonyZN Taito MB3773 watchdog timeout; requesting full main-board reset."), 2u);

  // The DS1232 belongs to the Time Warner board only.
  Install(SonyZN::KIND_TAITO_FX1A);
  SonyZN::TimeWarnerWatchdogEventCallback(nullptr, 0, 0);
  EXPECT_FALSE(SonyZN::GetBoardState()->ds1232ResetRequest);
  EXPECT_FALSE(SonyZN::TakePendingBoardReset());
}

TEST_F(SonyZNBoardTest, SelectLatchSelectsTheMCUAndTheEightingBank)
{
  SonyZN::BoardState& board = Install(SonyZN::KIND_EIGHTING_RAIZING, OffsetROM(0x1800000));
  TimingEvent* assert_event = SonyZN::GetBoardEvent(SonyZN::BoardEvent::MCUDSRAssert);
  SonyZN::WriteSelectLatch(board, 0x8E);
  EXPECT_TRUE(board.mcuSelected);
  EXPECT_EQ(board.bankRegister, 2);
  EXPECT_EQ(assert_event->GetNextRunTime(), SonyZN::MicrosecondsToTicks(50));
  // Ten ticks pass so that a rescheduled event would land ten ticks later. The unchanged time
  // shows that selecting an already selected MCU does not restart its delay.
  AdvanceTicks(10);
  SonyZN::WriteSelectLatch(board, 0x8E);
  EXPECT_EQ(assert_event->GetNextRunTime(), SonyZN::MicrosecondsToTicks(50));
  // Deselecting must cancel the pending assert, or the event would fire for an MCU that is no
  // longer selected.
  SonyZN::WriteSelectLatch(board, 0x0C);
  EXPECT_FALSE(board.mcuSelected);
  EXPECT_FALSE(assert_event->IsActive());

  // The reset takes the bank back to 0.
  board.bankRegister = 2;
  SonyZN::Reset();
  EXPECT_EQ(board.bankRegister, 0);
  Install(SonyZN::KIND_BUST_A_MOVE_2);
  SonyZN::Reset();
  // The reset bank depends on the board: this kind starts from 1, not 0.
  EXPECT_EQ(SonyZN::GetBoardState()->bankRegister, 1);
}

TEST_F(SonyZNBoardTest, AT28C16WriteCycleSurvivesResetAndClockChange)
{
  SonyZN::BoardState& board = Install(SonyZN::KIND_ATLUS);
  AdvanceTicks(5000);
  board.at28Busy = true;
  // The deadline is an absolute tick, 6000, with 1000 ticks still to go.
  board.at28BusyDeadline = 5000 + 1000;

  // The remaining time must be taken before the tick base restarts. Reset then rebuilds the
  // deadline as 0 + 1000; a kept value of 6000 would stretch the write cycle sixfold.
  SonyZN::SnapshotAT28Timing();
  CPU::g_state.pending_ticks = 0; // the console reset starts a new tick base
  SonyZN::Reset();
  EXPECT_TRUE(board.at28Busy);
  EXPECT_EQ(board.at28BusyDeadline, 1000u);

  // 100 ticks left at the old rate become 200 at twice the rate.
  board.at28BusyDeadline = 100;
  // Must come before the ratio changes, because the remaining ticks are measured at the old rate
  // and rescaled on restore.
  SonyZN::PrepareClockRatioChange();
  MachineClock::SetEffectiveRatio({2, 1});
  SonyZN::RestoreAT28Timing();
  EXPECT_EQ(board.at28BusyDeadline, 200u);

  // More than one write cycle is cut to one.
  board.at28BusyDeadline = 1000000;
  SonyZN::SnapshotAT28Timing();
  SonyZN::RestoreAT28Timing();
  // One write cycle is 200 microseconds, 1/5000 of a second; adding 4999 rounds the division up to
  // a whole tick.
  EXPECT_EQ(board.at28BusyDeadline, (u64{System::GetTicksPerSecond()} + 4999) / 5000);

  // A finished cycle is not revived.
  AdvanceTicks(10000000);
  SonyZN::SnapshotAT28Timing();
  SonyZN::RestoreAT28Timing();
  EXPECT_FALSE(board.at28Busy);
}

// The Time Warner board's ATA bridge lies above its 2 MiB ROM and answers only while the drive is open.
class SonyZNTimeWarnerBridgeTest : public DriveTest::DriveFixture
{
protected:
  // Also cleans up after a failed assertion, so both shutdowns may run when the test has already
  // closed the drive. The override hides the fixture's own teardown, which has to be called
  // explicitly.
  void TearDown() override
  {
    SonyZN::Shutdown();
    TimeWarnerATA::Shutdown();
    DriveFixture::TearDown();
  }
};

TEST_F(SonyZNTimeWarnerBridgeTest, BridgeAnswersOnlyWhileTheDriveIsOpen)
{
  SonyZN::BoardState state;
  state.boardType = SonyZN::KIND_TIME_WARNER;
  state.bankedRom = OffsetROM(0x200000);
  SonyZN::InstallContent(std::move(state));
  const TimingEvent* watchdog = SonyZN::GetBoardEvent(SonyZN::BoardEvent::TimeWarnerDS1232Watchdog);
  constexpr u32 INTERRUPT_CONTROL = 0x7E8000;
  constexpr u32 SECTOR_COUNT = 0x7E41F2;

  // With the drive closed, the bridge reads as open bus and refuses writes.
  EXPECT_EQ(SonyZN::ReadEXP1(2, INTERRUPT_CONTROL), 0xFFFFFFFFu);
  EXPECT_FALSE(SonyZN::WriteEXP1(2, INTERRUPT_CONTROL, 0x0201));

  Error error;
  ASSERT_TRUE(TimeWarnerATA::Initialize(Write(DriveTest::DiskSpec{}), &error)) << error.GetDescription();
  EXPECT_TRUE(SonyZN::WriteEXP1(2, INTERRUPT_CONTROL, 0x0201));
  EXPECT_EQ(SonyZN::ReadEXP1(2, INTERRUPT_CONTROL), 0x0201u);
  EXPECT_EQ(SonyZN::ReadEXP1(4, INTERRUPT_CONTROL), 0xFFFF0201u) << "the upper two bytes are not the drive's";
  EXPECT_TRUE(SonyZN::WriteEXP1(1, SECTOR_COUNT, 0x23));
  EXPECT_EQ(SonyZN::ReadEXP1(1, SECTOR_COUNT), 0x23u);
  EXPECT_EQ(SonyZN::ReadEXP1(4, 0x1FFFFC), 0x1FFFFCu) << "the ROM below stays";
  EXPECT_FALSE(watchdog->IsActive()) << "a bridge write is no watchdog kick";

  // The board stays installed, so the value written earlier must vanish with the drive alone.
  TimeWarnerATA::Shutdown();
  EXPECT_EQ(SonyZN::ReadEXP1(2, INTERRUPT_CONTROL), 0xFFFFFFFFu);
}

// Byte offset of the routine in the guest program image, and its length of four MIPS instructions.
constexpr u32 ROUTINE = 0x1000;
constexpr u32 ROUTINE_SIZE = 16;

// zn_exp1_banks's routine, which doubles $s0 after adding `increment`, at `position` of the ROM.
void PlaceRoutine(std::vector<u8>& rom, u32 position, u8 increment)
{
  std::ifstream file(TestSupport::GuestProgramPath("zn_exp1_banks.bin"), std::ios::binary);
  const std::vector<u8> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields an empty vector and fails here, before the copy could read
  // out of range.
  ASSERT_GE(program.size(), ROUTINE + ROUTINE_SIZE);
  std::copy_n(&program[ROUTINE], ROUTINE_SIZE, &rom[position]);
  // Instructions are little-endian, so the low byte of the immediate comes first.
  rom[position] = increment; // the addiu's immediate
}

// Code run from each bank of the EXP1 window: a bank change must reach compiled code too.
TEST(SonyZNGuestTest, BankedCodeRunsAlikeUnderBothEngines)
{
  // One fixed 4 MiB block followed by four banks, so bank b starts at (b + 1) * 0x400000 and adds
  // b + 1.
  std::vector<u8> rom(5 * 0x400000, 0);
  for (u32 bank = 0; bank < 4; bank++)
    PlaceRoutine(rom, (bank + 1) * 0x400000, static_cast<u8>(bank + 1));

  // The first pass gives 2, 8, 22, 52 and the second 106, 216, 438, 884. $s0 carries over, so one
  // stale bank spoils all later results, and the second pass returns to banks whose code has
  // already run.
  std::vector<u32> expected;
  u32 s0 = 0;
  for (u32 pass = 0; pass < 2; pass++)
  {
    for (u32 bank = 0; bank < 4; bank++)
      expected.push_back(s0 = (s0 + bank + 1) * 2);
  }

  for (CPUExecutionMode mode : {CPUExecutionMode::Interpreter, CPUExecutionMode::CachedInterpreter})
  {
    TestSupport::CPUHarness harness(mode);
    SonyZN::BoardState state;
    state.boardType = SonyZN::KIND_CAPCOM_ZN1;
    // Copied, not moved, because the second engine needs the same image.
    state.bankedRom = rom;
    SonyZN::InstallContent(std::move(state));
    ASSERT_TRUE(harness.LoadProgram("zn_exp1_banks"));
    harness.RunUntilHalt(10'000'000);
    EXPECT_TRUE(harness.Halted());
    EXPECT_EQ(harness.ReadResults(8), expected) << static_cast<int>(mode);
    SonyZN::Shutdown();
  }
}

// The board reset takes the Eighting/Raizing bank from 2 back to 0: the code compiled from bank 2
// is dropped, once.
TEST(SonyZNGuestTest, EightingResetDropsCodeCompiledFromTheOldBank)
{
  // Three 8 MiB banks. The routine sits at window offset 0x400000 in banks 0 and 2 with different
  // increments, so the result tells which bank ran.
  std::vector<u8> rom(3 * 0x800000, 0);
  PlaceRoutine(rom, 0x400000, 1);
  PlaceRoutine(rom, 2 * 0x800000 + 0x400000, 3);

  TestSupport::CPUHarness harness(CPUExecutionMode::CachedInterpreter);
  ASSERT_TRUE(harness.LoadProgram("zn_exp1_banks")); // for its halt loop
  SonyZN::BoardState state;
  state.boardType = SonyZN::KIND_EIGHTING_RAIZING;
  state.bankedRom = std::move(rom);
  SonyZN::WriteSelectLatch(state, 0x0E);
  SonyZN::InstallContent(std::move(state));
  // Calls the routine as a function: $s0 starts from zero and the return address leads to the halt
  // loop. 0xBF400000 is the uncached address of physical 0x1F400000, offset 0x400000 of the EXP1
  // window.
  const auto call_routine = [&harness]() {
    CPU::g_state.r[static_cast<u8>(CPU::Reg::s0)] = 0;
    CPU::g_state.r[static_cast<u8>(CPU::Reg::ra)] = TestSupport::CPUHarness::HALT_ADDRESS;
    CPU::SetPC(0xBF400000);
    harness.RunUntilHalt();
    return harness.GetReg(CPU::Reg::s0);
  };
  // Bank 2 adds 3, and (0 + 3) * 2 is 6. This call also compiles the code that the reset must
  // drop.
  EXPECT_EQ(call_routine(), 6u);

  const LOGLEVEL level = Log::GetLogLevel();
  // The level is set to Dev for the log counts below and put back at the end, as it is global.
  Log::SetLogLevel(LOGLEVEL::Dev);
  TestSupport::LogRecorder log;
  SonyZN::Reset();
  EXPECT_EQ(SonyZN::GetBoardState()->bankRegister, 0);
  EXPECT_EQ(log.CountContaining("in physical range 0x1F000000-0x1F7FFFFF"), 1u);
  // Bank 0 adds 1, giving 2; compiled code left over from bank 2 would still return 6.
  EXPECT_EQ(call_routine(), 2u);

  // The bank is already 0, so this reset changes no mapping and must not discard the code compiled
  // from it.
  SonyZN::Reset();
  EXPECT_EQ(log.CountContaining("in physical range 0x1F000000-0x1F7FFFFF"), 1u) << "bank 0 stays";
  Log::SetLogLevel(level);
  SonyZN::Shutdown();
}

} // namespace
