/*
 * Drives the three timers through their registers, lets emulated CPU cycles pass and checks the
 * counters, mode flags and interrupt controller. The state lives in globals, so the fixture resets
 * the CPU, the scheduler, the interrupt controller and the timers around each test, and tests that
 * loop over cases repeat this for each row. Where a target matters it is written before the mode,
 * because the mode write already compares the counter with it. The last two tests pass the timers'
 * state and the scheduler's events through a save state.
 */
#include "support/cpu_clock.h"

#include "core/cpu/cpu_core.h"
#include "core/interrupt_controller.h"
#include "core/system.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "support/log_recorder.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using TestSupport::LogRecorder;

using TestSupport::RunCPUCycles;

// Mode register bits.
constexpr u32 SYNC_ENABLE = 1u << 0;
constexpr u32 RESET_AT_TARGET = 1u << 3;
constexpr u32 IRQ_AT_TARGET = 1u << 4;
constexpr u32 IRQ_ON_OVERFLOW = 1u << 5;
constexpr u32 IRQ_REPEAT = 1u << 6;
constexpr u32 IRQ_TOGGLE = 1u << 7;
// On timer 2 this selects the system clock divided by 8.
constexpr u32 CLOCK_SOURCE_BIT9 = 1u << 9;
// Active low: the bit is clear while the interrupt line is high and set while the line is low.
constexpr u32 IRQ_REQUEST_N = 1u << 10;
constexpr u32 REACHED_TARGET = 1u << 11;
constexpr u32 REACHED_OVERFLOW = 1u << 12;

// Places the mode in bits 1 and 2 above the enable bit: SyncMode(2) is 1 | 4 = 5. The mode must be
// 0 to 3, as 4 would spill into RESET_AT_TARGET.
constexpr u32 SyncMode(u32 mode)
{
  return SYNC_ENABLE | (mode << 1);
}

// Timers lie 0x10 apart, so the mode register (4) of timer 2 is at 0x24.
u32 TimerRegister(u32 timer, u32 reg)
{
  return timer * 0x10 + reg;
}

class TimersTest : public ::testing::Test
{
protected:
  // Also called directly by the tests that loop over cases, so it must work more than once within
  // a test. The timers are reset last, on top of a cleared scheduler and a known clock ratio.
  void SetUp() override
  {
    CPU::g_state = {};
    System::SetCPUClockRatio(1, 1);
    TimingEvents::Reset();
    InterruptController::Reset();
    Timers::Reset();
  }

  void TearDown() override
  {
    Timers::Shutdown();
    // The ratio is global and would otherwise carry over into later tests.
    System::SetCPUClockRatio(1, 1);
  }

  static u32 Counter(u32 timer) { return Timers::ReadRegister(TimerRegister(timer, 0)); }
  // Reading has a side effect: it clears the two reached flags. Read once and keep the value when
  // several bits are to be checked.
  static u32 Mode(u32 timer) { return Timers::ReadRegister(TimerRegister(timer, 4)); }
  static void SetMode(u32 timer, u32 mode) { Timers::WriteRegister(TimerRegister(timer, 4), mode); }
  static void SetTarget(u32 timer, u32 target) { Timers::WriteRegister(TimerRegister(timer, 8), target); }
  // Timers 0 to 2 use status bits 4 to 6. A bit stays set until it is acknowledged.
  static bool StatusBit(u32 timer) { return (InterruptController::GetStatus() >> (4 + timer)) & 1; }
  static void AcknowledgeAll() { InterruptController::WriteRegister(0, 0); }
};

// The counter shows the target before it wraps: the first interrupt comes after `target` ticks,
// the next ones every target + 1.
TEST_F(TimersTest, RepeatingPulseAtTargetInterruptsEveryTargetPlusOneTicks)
{
  SetTarget(0, 100);
  SetMode(0, IRQ_AT_TARGET | IRQ_REPEAT | RESET_AT_TARGET);

  for (u32 period = 0; period < 5; period++)
  {
    // Together with the single cycle below this makes 100 cycles for the first interrupt and 101
    // for each later one, the extra cycle being the wrap from 100 to 0.
    RunCPUCycles(period == 0 ? 99 : 100);
    EXPECT_FALSE(StatusBit(0)) << "period " << period;
    RunCPUCycles(1);
    EXPECT_TRUE(StatusBit(0)) << "period " << period;
    EXPECT_EQ(Counter(0), 100u) << "period " << period;
    AcknowledgeAll();
  }
  RunCPUCycles(1);
  EXPECT_EQ(Counter(0), 0u) << "wrapped after showing the target";
}

TEST_F(TimersTest, OneShotPulseInterruptsOnce)
{
  SetTarget(1, 50);
  SetMode(1, IRQ_AT_TARGET | RESET_AT_TARGET);
  RunCPUCycles(50);
  EXPECT_TRUE(StatusBit(1));
  AcknowledgeAll();
  // Long enough for three more crossings at 51 cycles each; without IRQ_REPEAT none of them may
  // interrupt.
  RunCPUCycles(200);
  EXPECT_FALSE(StatusBit(1));
  EXPECT_NE(Mode(1) & IRQ_REQUEST_N, 0u);
}

TEST_F(TimersTest, ToggleModeFlipsTheRequestBitAndLineLevel)
{
  SetTarget(2, 10);
  SetMode(2, IRQ_AT_TARGET | IRQ_TOGGLE | RESET_AT_TARGET);

  const u32 line = 1u << 6;
  const bool expected_high[] = {true, false, true, false};
  u32 cycles = 10;
  for (const bool high : expected_high)
  {
    RunCPUCycles(cycles);
    // The first crossing comes 10 cycles after the mode write, later ones 11 apart because the
    // wrap to 0 takes a cycle.
    cycles = 11;
    const u32 mode = Mode(2);
    EXPECT_EQ((mode & IRQ_REQUEST_N) == 0, high);
    EXPECT_EQ((InterruptController::GetLineState() & line) != 0, high);
  }
}

TEST_F(TimersTest, TargetZeroCountsAsCrossedOnModeWrite)
{
  SetTarget(0, 0);
  // The counter starts at 0 and so already equals the target: the interrupt comes from the write
  // itself, before any cycle runs.
  SetMode(0, IRQ_AT_TARGET);
  EXPECT_TRUE(StatusBit(0));
}

TEST_F(TimersTest, ReadingTheModeClearsTheReachedFlags)
{
  SetTarget(0, 20);
  SetMode(0, 0);
  // Without RESET_AT_TARGET the counter runs past 20 and on to the overflow, so one run sets both
  // flags.
  RunCPUCycles(0x10000);
  const u32 first = Mode(0);
  EXPECT_EQ(first & (REACHED_TARGET | REACHED_OVERFLOW), REACHED_TARGET | REACHED_OVERFLOW);
  EXPECT_EQ(Mode(0) & (REACHED_TARGET | REACHED_OVERFLOW), 0u);
}

TEST_F(TimersTest, OverflowWrapsAndInterrupts)
{
  SetTarget(1, 0x8000);
  SetMode(1, IRQ_ON_OVERFLOW);
  // Leaves the counter one short of 0xFFFF. The next tick reaches 0xFFFF and wraps to 0 at once,
  // so a full round takes 0xFFFF ticks. Passing the target on the way raises nothing, as only the
  // overflow interrupt is enabled.
  RunCPUCycles(0xFFFE);
  EXPECT_FALSE(StatusBit(1));
  RunCPUCycles(1);
  EXPECT_TRUE(StatusBit(1));
  EXPECT_EQ(Counter(1), 0u);
}

// Counter 0 counts the system clock; the gate is the horizontal blank.
TEST_F(TimersTest, GateSyncModes)
{
  struct Step
  {
    bool gate_before; // gate level set before the cycles run
    u32 cycles;
    u32 expected_counter;
  };
  struct Case
  {
    const char* name;
    u32 sync_mode;
    std::vector<Step> steps;
  };
  // Mode 0 counts only while the gate is low. Mode 1 always counts and restarts when the gate
  // falls: 20, then 0 + 5. Mode 2 counts only while the gate is high and restarts when it rises:
  // 10 is held, then 0 + 3. Mode 3 waits for the first rise and then ignores the gate.
  const Case cases[] = {
    {"PauseOnGate", 0, {{false, 10, 10}, {true, 10, 10}, {false, 5, 15}}},
    {"ResetOnGate", 1, {{false, 10, 10}, {true, 10, 20}, {false, 5, 5}}},
    {"ResetAndRunOnGate", 2, {{false, 10, 0}, {true, 10, 10}, {false, 5, 10}, {true, 3, 3}}},
    {"FreeRunOnGate", 3, {{false, 10, 0}, {true, 10, 10}, {false, 5, 15}, {true, 5, 20}}},
  };

  for (const Case& c : cases)
  {
    SetUp();
    SetMode(0, SyncMode(c.sync_mode));
    for (const Step& step : c.steps)
    {
      // The level carries over from the step before, so a changed value is an edge and a repeated
      // one is not.
      Timers::SetGate(0, step.gate_before);
      RunCPUCycles(step.cycles);
      EXPECT_EQ(Counter(0), step.expected_counter) << c.name;
    }
    TearDown();
  }
}

TEST_F(TimersTest, ClockRatioScalesSystemClockTicks)
{
  struct Case
  {
    // The expected count is cycles * denominator / numerator rounded down: 1001 * 2 / 3 leaves 667
    // and a remainder of 1.
    u32 numerator, denominator, cycles, expected;
  };
  const Case cases[] = {{2, 1, 1000, 500}, {3, 2, 1001, 667}, {1, 1, 1001, 1001}};
  for (const Case& c : cases)
  {
    SetUp();
    System::SetCPUClockRatio(c.numerator, c.denominator);
    // Resets the timers again after the ratio change, so that they start out under the new ratio.
    Timers::Reset();
    SetMode(1, 0);
    RunCPUCycles(c.cycles);
    EXPECT_EQ(Counter(1), c.expected) << c.numerator << "/" << c.denominator;
    TearDown();
  }

  // The remainder of 3/2 is carried: one more cycle gives 1 * 2 + 1 = 3, one more tick.
  System::SetCPUClockRatio(3, 2);
  Timers::Reset();
  SetMode(1, 0);
  RunCPUCycles(1001);
  EXPECT_EQ(Counter(1), 667u);
  RunCPUCycles(1);
  EXPECT_EQ(Counter(1), 668u);
}

TEST_F(TimersTest, Counter2DividesBy8WithCarry)
{
  SetMode(2, CLOCK_SOURCE_BIT9);
  // 20 / 8 gives 2 ticks with 4 cycles left over; the next 4 cycles complete the third tick.
  RunCPUCycles(20);
  EXPECT_EQ(Counter(2), 2u);
  RunCPUCycles(4);
  EXPECT_EQ(Counter(2), 3u);
}


TEST_F(TimersTest, OutOfRangeAccessesReadAllOnesAndChangeNothing)
{
  LogRecorder capture;
  EXPECT_EQ(Timers::ReadRegister(0x30), 0xFFFFFFFFu);
  Timers::WriteRegister(0x30, 1234);
  // Offset 0x0C lies within timer 0 but holds no register, while 0x30 lies beyond the last timer.
  // Hence the two different messages.
  EXPECT_EQ(Timers::ReadRegister(0x0C), 0xFFFFFFFFu);
  ASSERT_EQ(capture.Entries().size(), 3u);
  EXPECT_EQ(capture.Entries()[0].message, "Timer read out of range: offset 0x30");
  EXPECT_EQ(capture.Entries()[2].message, "Read unknown register in timer 0 (offset 0x0C)");
}

TEST_F(TimersTest, SaveStateRoundTripKeepsCountingWhereItWas)
{
  SetTarget(0, 300);
  SetMode(0, IRQ_AT_TARGET | RESET_AT_TARGET | IRQ_REPEAT);
  SetMode(2, CLOCK_SOURCE_BIT9);
  RunCPUCycles(123);
  // Register reads bring the lazily counted system clock up to date.
  const u32 counter0 = Counter(0), counter2 = Counter(2);
  ASSERT_EQ(counter0, 123u);

  std::vector<u8> buffer(256);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
  ASSERT_TRUE(Timers::DoState(writer));

  // Wipes the live values, so that the checks below can pass only with what the load brings back.
  Timers::Reset();
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 73);
  ASSERT_TRUE(Timers::DoState(reader));
  EXPECT_EQ(Counter(0), counter0);
  EXPECT_EQ(Counter(2), counter2);
  EXPECT_EQ(Timers::GetTarget(0), 300u);

  // The remaining 177 cycles must end in the interrupt, so the load has to restore its timing as
  // well as the counter.
  RunCPUCycles(300 - counter0);
  EXPECT_TRUE(StatusBit(0));
}

// With no interrupt to wait for, the system-clock event runs a slice ahead (at the clock's ratio): a
// strict state that puts it there loads, one tick farther it never came from the timers and is refused.
TEST_F(TimersTest, AStateThatPutsTheSystemClockEventPastASliceIsRefused)
{
  for (const auto& [numerator, denominator] : {std::pair{1u, 1u}, std::pair{3u, 2u}})
  {
    SCOPED_TRACE(std::to_string(numerator) + "/" + std::to_string(denominator));
    SetUp();
    System::SetCPUClockRatio(numerator, denominator);
    Timers::Reset();
    const TimingEvent* event = TimingEvents::FindActiveEvent("Timer SysClk Interrupt");
    ASSERT_NE(event, nullptr);
    const u64 slice = event->GetNextRunTime() - TimingEvents::GetGlobalTickCounter();

    std::vector<u8> buffer(256);
    StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
    ASSERT_TRUE(TimingEvents::DoState(writer, true));
    const std::string_view name = event->GetName();
    // The event's next run time is stored directly behind its name, so finding the name's bytes
    // gives the place to patch.
    const size_t next_at = static_cast<size_t>(std::search(buffer.begin(), buffer.end(), name.begin(), name.end()) -
                                               buffer.begin()) + name.size();
    // No cycle has run since the reset, so the clock is at 0 and the distance `slice` is also the
    // absolute tick to store.
    for (const u64 next : {slice, slice + 1})
    {
      std::memcpy(&buffer[next_at], &next, sizeof(next));
      StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 73);
      EXPECT_EQ(TimingEvents::DoState(reader, true), next == slice) << next;
    }
    TearDown();
  }
}

} // namespace
