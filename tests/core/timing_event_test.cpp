#include "support/cpu_clock.h"

#include "core/cpu/cpu_core.h"
#include "core/machine_clock.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "common/crash_handler.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using TestSupport::LogRecorder;

constexpr u32 STATE_VERSION = 73;

struct RunRecord
{
  u32 id;
  u64 run_tick;
  u32 ticks;
  u32 ticks_late;
};

std::vector<RunRecord> s_runs;

// An event that records each run; optional per-run action.
struct RecordingEvent
{
  u32 id;
  TimingEvent event;
  void (*on_run)(RecordingEvent& self) = nullptr;

  RecordingEvent(u32 id_, std::string_view name, s32 interval, s32 period = 1)
    : id(id_), event(name, period, interval, &RecordingEvent::Callback, this)
  {
  }

  static void Callback(void* param, u32 ticks, u32 ticks_late)
  {
    auto* self = static_cast<RecordingEvent*>(param);
    s_runs.push_back({self->id, TimingEvents::GetEventRunTickCounter(), ticks, ticks_late});
    if (self->on_run)
      self->on_run(*self);
  }
};

class TimingEventTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    s_runs.clear();
  }

  void TearDown() override { EXPECT_EQ(TimingEvents::GetActiveEventCount(), 0u) << "test left events active"; }

  static void RunCPU(u32 ticks) { TestSupport::RunCPUCycles(ticks); }

  static std::vector<u32> RunOrder()
  {
    std::vector<u32> ids;
    for (const RunRecord& r : s_runs)
      ids.push_back(r.id);
    return ids;
  }
};

TEST_F(TimingEventTest, EventsDueAtTheSameTickRunNewestFirstAndLenientLoadReversesThem)
{
  const auto schedule_three = [](RecordingEvent& a, RecordingEvent& b, RecordingEvent& c) {
    a.event.Schedule(50);
    b.event.Schedule(50);
    c.event.Schedule(50);
  };

  {
    RecordingEvent a(1, "A", 100), b(2, "B", 100), c(3, "C", 100);
    schedule_three(a, b, c);
    RunCPU(50);
    EXPECT_EQ(RunOrder(), (std::vector<u32>{3, 2, 1}));
  }

  TimingEvents::Reset();
  CPU::g_state = {};
  s_runs.clear();
  RecordingEvent a(1, "A", 100), b(2, "B", 100), c(3, "C", 100);
  schedule_three(a, b, c);

  std::vector<u8> buffer(4096);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(writer, false));
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(reader, false));

  RunCPU(50);
  EXPECT_EQ(RunOrder(), (std::vector<u32>{1, 2, 3}));
  a.event.Deactivate();
  b.event.Deactivate();
  c.event.Deactivate();
}

TEST_F(TimingEventTest, OvershootRunsAtTheDueTickAndReschedulesFromIt)
{
  RecordingEvent ev(1, "Overshoot", 1000);
  ev.on_run = [](RecordingEvent& self) {
    if (s_runs.size() == 1)
      self.event.Schedule(100);
  };
  ev.event.Schedule(200);

  // The CPU overshoots the due tick by 5 cycles in one block.
  CPU::g_state.pending_ticks = 205;
  TimingEvents::RunEvents();

  ASSERT_EQ(s_runs.size(), 1u);
  EXPECT_EQ(s_runs[0].run_tick, 200u);
  EXPECT_EQ(s_runs[0].ticks, 200u);
  EXPECT_EQ(s_runs[0].ticks_late, 0u);
  EXPECT_EQ(ev.event.GetNextRunTime(), 300u);
  EXPECT_EQ(TimingEvents::GetGlobalTickCounter(), 205u);
  EXPECT_EQ(CPU::g_state.downcount, 95u);
  ev.event.Deactivate();
}

// A machine reset inside a callback (a board's reset at the frame end) restarts the clock: the run
// stops there instead of running the rescheduled events on to the old time, and both counters agree.
TEST_F(TimingEventTest, AResetInsideACallbackStopsTheRunAtTheRestartedClock)
{
  static RecordingEvent* device = nullptr;
  RecordingEvent frame(1, "Frame", 1000);
  RecordingEvent device_event(2, "Device", 100);
  device = &device_event;
  frame.on_run = [](RecordingEvent& self) {
    if (s_runs.size() != 1)
      return;
    TimingEvents::Reset();
    self.event.Schedule(1000);
    device->event.Schedule(100);
  };
  frame.event.Schedule(1000);
  device_event.event.Schedule(5000);

  CPU::g_state.pending_ticks = 1500;
  TimingEvents::RunEvents();
  EXPECT_EQ(RunOrder(), std::vector<u32>{1});
  EXPECT_EQ(TimingEvents::GetEventRunTickCounter(), 0u);
  EXPECT_EQ(TimingEvents::GetGlobalTickCounter(), 0u);
  EXPECT_EQ(frame.event.GetNextRunTime(), 1000u);
  EXPECT_EQ(device_event.event.GetNextRunTime(), 100u);
  frame.event.Deactivate();
  device_event.event.Deactivate();
}

// The clock restarts under the events: one the devices' resets leave active (a board that runs on
// through a reset of the main board) keeps the ticks it had left, instead of waiting for the old
// clock's time with a last run after the clock, which a state saved meanwhile would carry and no load
// takes.
TEST_F(TimingEventTest, AnEventLeftActiveThroughAResetKeepsTheTicksItHadLeft)
{
  RecordingEvent board(1, "Board", 1000);
  board.event.Schedule(1000);
  RunCPU(600);
  ASSERT_TRUE(s_runs.empty());
  // The machine's reset: the scheduler's, then the CPU's.
  TimingEvents::Reset();
  CPU::g_state = {};
  EXPECT_EQ(board.event.GetNextRunTime(), 400u);
  EXPECT_EQ(board.event.GetTicksSinceLastExecution(), 0u);

  std::vector<u8> buffer(4096);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(writer, true));
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
  EXPECT_TRUE(TimingEvents::DoState(reader, true)) << "a state saved after the reset loads";

  RunCPU(400);
  ASSERT_EQ(s_runs.size(), 1u);
  EXPECT_EQ(s_runs[0].run_tick, 400u);
  EXPECT_EQ(s_runs[0].ticks, 400u);
  board.event.Deactivate();
}

// A device that does not reschedule its event when the machine resets (a board's sub-CPU slice) keeps
// running at its own pace: the reset restarts the clock at 0 and the event stays as far ahead as it
// was; its first run counts the cycles since the reset. Reset from the run loop and from inside
// another event's callback.
TEST_F(TimingEventTest, EventsLeftActiveOverAResetKeepTheirDistanceToNow)
{
  for (const bool inside_callback : {false, true})
  {
    SCOPED_TRACE(inside_callback ? "reset inside a callback" : "reset between runs");
    TimingEvents::Reset();
    CPU::g_state = {};
    s_runs.clear();
    RecordingEvent slice(1, "Slice", 500);
    RecordingEvent frame(2, "Frame", 1'000'000);
    frame.on_run = [](RecordingEvent&) { TimingEvents::Reset(); };
    slice.event.Schedule(500);
    RunCPU(3'000'200); // three seconds' worth of slices; the last ran 200 ticks ago
    ASSERT_EQ(slice.event.GetNextRunTime() - TimingEvents::GetGlobalTickCounter(), 300u);

    if (inside_callback)
    {
      frame.event.Schedule(100);
      RunCPU(100);
    }
    else
    {
      TimingEvents::Reset();
      CPU::g_state = {};
    }
    EXPECT_EQ(TimingEvents::GetGlobalTickCounter(), 0u);
    EXPECT_EQ(slice.event.GetNextRunTime(), inside_callback ? 200u : 300u);
    EXPECT_EQ(slice.event.GetTicksSinceLastExecution(), 0u);

    s_runs.clear();
    RunCPU(800);
    ASSERT_EQ(s_runs.size(), 2u) << "the slice waited for the old clock";
    EXPECT_EQ(s_runs[0].id, 1u);
    EXPECT_EQ(s_runs[0].ticks, inside_callback ? 200u : 300u);
    EXPECT_EQ(s_runs[1].ticks, 500u);
    slice.event.Deactivate();
    frame.event.Deactivate();
  }
}

TEST_F(TimingEventTest, InvokeEarlyHonoursThePeriodUnlessForced)
{
  RecordingEvent ev(1, "Early", 5000, 1000);
  TimingEvent& early = ev.event;
  early.Schedule(5000);

  CPU::g_state.pending_ticks = 999;
  early.InvokeEarly(false);
  EXPECT_TRUE(s_runs.empty());

  early.InvokeEarly(true);
  ASSERT_EQ(s_runs.size(), 1u);
  EXPECT_EQ(s_runs[0].ticks, 999u);
  EXPECT_EQ(s_runs[0].ticks_late, 0u);
  EXPECT_EQ(early.GetNextRunTime(), 999u + 5000u);
  early.Deactivate();
}

TEST_F(TimingEventTest, CallbackThatDeactivatesItsEventDoesNotRunAgain)
{
  RecordingEvent ev(1, "Once", 10);
  ev.on_run = [](RecordingEvent& self) { self.event.Deactivate(); };
  ev.event.Schedule(10);
  RunCPU(100);
  EXPECT_EQ(s_runs.size(), 1u);
  EXPECT_FALSE(ev.event.IsActive());
}

TEST_F(TimingEventTest, PendingInterruptForcesZeroDowncount)
{
  RecordingEvent ev(1, "Far", 100000);
  ev.event.Schedule(100000);
  EXPECT_EQ(CPU::g_state.downcount, 100000u);

  CPU::g_state.SR = 0x401;    // interrupts on, IM bit 2
  CPU::g_state.CAUSE = 0x400; // external interrupt pending
  TimingEvents::UpdateCPUDowncount();
  EXPECT_EQ(CPU::g_state.downcount, 0u);
  ev.event.Schedule(5);
  EXPECT_EQ(CPU::g_state.downcount, 0u);

  CPU::g_state.SR = 0x400; // disabled: the event time counts again
  TimingEvents::UpdateCPUDowncount();
  EXPECT_EQ(CPU::g_state.downcount, 5u);
  ev.event.Deactivate();
}

// The downcount is the distance to the head, cut to what 32 bits can hold: an event 2^32 cycles
// away must not read as due now, and one already overdue must not read as 4 billion cycles away.
TEST_F(TimingEventTest, DowncountIsClampedToTheRangeOfItsCounter)
{
  RecordingEvent far(1, "Far", 100);
  CPU::g_state.pending_ticks = 1;
  far.event.Schedule(0xFFFFFFFFu);
  ASSERT_EQ(CPU::g_state.downcount, 0xFFFFFFFFu);
  TimingEvents::RunEvents();
  EXPECT_TRUE(s_runs.empty());
  far.event.Deactivate();

  // A lenient load restarts an event the state does not list at the loaded clock.
  TimingEvents::Reset();
  CPU::g_state = {};
  RecordingEvent listed(2, "Listed", 1000);
  listed.event.Schedule(1000);
  RunCPU(1000);
  ASSERT_EQ(TimingEvents::GetGlobalTickCounter(), 1000u);
  std::vector<u8> buffer(4096);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(writer, false));

  TimingEvents::Reset();
  CPU::g_state = {};
  RecordingEvent extra(3, "Extra", 100);
  extra.event.Schedule(100);
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(reader, false));
  EXPECT_EQ(extra.event.GetNextRunTime(), 1100u);
  EXPECT_EQ(CPU::g_state.downcount, 100u);

  s_runs.clear();
  RunCPU(100);
  ASSERT_EQ(s_runs.size(), 1u);
  EXPECT_EQ(s_runs.front().id, 3u);
  EXPECT_EQ(extra.event.GetNextRunTime(), 1200u);
  EXPECT_EQ(listed.event.GetNextRunTime(), 2000u);
  listed.event.Deactivate();
  extra.event.Deactivate();
}

// With no event the CPU loop still reaches the downcount every 2^32 ticks, about 127 emulated
// seconds: the scheduler must take those ticks into the clock, or it waits forever for them to drop
// below the downcount.
TEST_F(TimingEventTest, TimeKeepsMovingWithNothingScheduled)
{
  constexpr u64 RUN_TICKS = 300ull * MachineClock::MASTER_CLOCK;
  constexpr u32 CHUNK = 1'000'000'000u;
  u64 left = RUN_TICKS;
  for (; left > CHUNK; left -= CHUNK)
    RunCPU(CHUNK);
  RunCPU(static_cast<u32>(left));
  EXPECT_EQ(TimingEvents::GetGlobalTickCounter(), RUN_TICKS);

  // Events scheduled afterwards count from the clock that kept moving.
  RecordingEvent next(1, "Next", 1000);
  next.event.Schedule(1000);
  RunCPU(1000);
  next.event.Deactivate();
  ASSERT_EQ(s_runs.size(), 1u);
  EXPECT_EQ(s_runs.front().run_tick, RUN_TICKS + 1000);
}

// A state whose clock lies far from the running machine's, naming none of its events, must not make
// the scheduler catch up interval by interval: each event runs at most once before its next interval.
TEST_F(TimingEventTest, LoadedClockFarAheadRestartsUnnamedEventsWithoutCatchingUp)
{
  struct Case
  {
    u32 version;
    bool old_format;
    u64 clock;
  };
  const Case cases[] = {
    {STATE_VERSION, false, u64{1} << 40},
    {70, true, 0xFFFFFFF0u},
  };
  for (const Case& c : cases)
  {
    TimingEvents::Reset();
    CPU::g_state = {};
    RecordingEvent fast(1, "Fast", 10), slow(2, "Slow", 1000);
    fast.event.Schedule(10);
    slow.event.Schedule(1000);

    std::vector<u8> buffer(64);
    StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, c.version);
    u32 count = 0;
    if (c.old_format)
    {
      u32 counter = static_cast<u32>(c.clock);
      writer.Do(&counter);
    }
    else
    {
      u64 run_tick = c.clock, global = c.clock;
      writer.Do(&run_tick);
      writer.Do(&global);
    }
    writer.Do(&count);
    ASSERT_FALSE(writer.HasError());

    StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, c.version);
    ASSERT_TRUE(TimingEvents::DoState(reader, false)) << c.version;
    EXPECT_EQ(fast.event.GetNextRunTime(), c.clock + 10);
    EXPECT_EQ(slow.event.GetNextRunTime(), c.clock + 1000);

    s_runs.clear();
    RunCPU(10);
    ASSERT_EQ(s_runs.size(), 1u) << c.version;
    EXPECT_EQ(s_runs[0].id, 1u);
    EXPECT_EQ(s_runs[0].ticks, 10u);
    fast.event.Deactivate();
    slow.event.Deactivate();
  }
}

// A state of one "Tick" event in the given format, the clock at tick 1000: the event's next and last
// run ticks, or in the old format the cycles until the next run and since the last one.
std::vector<u8> OneEventState(u32 version, u64 next, u64 last, s32 period, s32 interval)
{
  std::vector<u8> buffer(256);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, version);
  std::string name = "Tick";
  if (version >= 71)
  {
    u64 run_tick = 1000, global = 1000;
    u32 count = 1;
    writer.Do(&run_tick);
    writer.Do(&global);
    writer.Do(&count);
    writer.Do(&name);
    writer.Do(&next);
    writer.Do(&last);
  }
  else
  {
    u32 counter = 1000, count = 1, until_next = static_cast<u32>(next), since_last = static_cast<u32>(last);
    writer.Do(&counter);
    writer.Do(&count);
    writer.Do(&name);
    writer.Do(&until_next);
    writer.Do(&since_last);
  }
  s32 running = -1;
  writer.Do(&period);
  writer.Do(&interval);
  writer.Do(&running); // running-event index (strict) or the old format's trailing word
  EXPECT_FALSE(writer.HasError());
  return buffer;
}

// An event repeating every 0 or fewer cycles would run forever at one tick, so every load mode
// rejects it and leaves the schedule as it was.
TEST_F(TimingEventTest, EveryLoadRejectsEventsThatRepeatWithoutAdvancing)
{
  struct Case
  {
    u32 version;
    bool strict;
    s32 period;
    s32 interval;
  };
  const Case cases[] = {
    {STATE_VERSION, false, 1, 0}, {STATE_VERSION, false, 1, -5}, {STATE_VERSION, false, 0, 10},
    {STATE_VERSION, true, 1, 0},  {70, false, 1, 0},             {42, false, 1, -1},
  };
  for (const Case& c : cases)
  {
    RecordingEvent ev(1, "Tick", 100);
    ev.event.Schedule(100);
    std::vector<u8> buffer = c.version >= 71 ? OneEventState(c.version, 1050, 950, c.period, c.interval) :
                                               OneEventState(c.version, 50, 50, c.period, c.interval);

    LogRecorder log;
    StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, c.version);
    EXPECT_FALSE(TimingEvents::DoState(reader, c.strict)) << c.version << " " << c.interval;
    EXPECT_TRUE(log.Contains("Save state has invalid timing for event 'Tick': period " + std::to_string(c.period) +
                             ", interval " + std::to_string(c.interval) + "."));
    EXPECT_EQ(ev.event.GetNextRunTime(), 100u);
    EXPECT_EQ(ev.event.GetInterval(), 100);
    EXPECT_EQ(TimingEvents::GetGlobalTickCounter(), 0u);
    ev.event.Deactivate();
  }
}

// An event saved as run after its due time or after the clock never came from the scheduler: its
// next run would be handed some four billion cycles. Every load mode rejects it; the clock at 1000.
TEST_F(TimingEventTest, EveryLoadRejectsEventsThatRanAfterTheirDueTimeOrTheClock)
{
  struct Case
  {
    u32 version;
    bool strict;
    u64 next; // the old format: cycles until the next run
    u64 last; // the old format: cycles since the last run
  };
  const Case cases[] = {
    {STATE_VERSION, false, 1050, 1060}, {STATE_VERSION, true, 1050, 1060}, {STATE_VERSION, false, 2000, 1001},
    {STATE_VERSION, true, 2000, 1001},  {70, false, 50, 2000},
  };
  for (const Case& c : cases)
  {
    RecordingEvent ev(1, "Tick", 100);
    ev.event.Schedule(100);
    std::vector<u8> buffer = OneEventState(c.version, c.next, c.last, 100, 100);

    LogRecorder log;
    StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, c.version);
    EXPECT_FALSE(TimingEvents::DoState(reader, c.strict)) << c.version << " " << c.next << " " << c.last;
    EXPECT_EQ(log.CountContaining("Save state has event 'Tick' last run at tick"), 1u) << c.version << " " << c.last;
    EXPECT_EQ(ev.event.GetNextRunTime(), 100u);
    EXPECT_EQ(TimingEvents::GetGlobalTickCounter(), 0u);
    ev.event.Deactivate();
  }
}

// The scheduler puts an event at most 2^32 cycles ahead; one saved further out (a frame's end due in
// hours) never came from it. The clock at 1000.
TEST_F(TimingEventTest, EveryLoadRejectsEventsDueMoreThan2To32TicksAhead)
{
  constexpr u64 MOST_AHEAD = 1000 + (u64{1} << 32);
  struct Case
  {
    bool strict;
    u64 next;
    bool loads;
  };
  const Case cases[] = {
    {false, MOST_AHEAD, true},      {true, MOST_AHEAD, true},       {false, MOST_AHEAD + 1, false},
    {true, MOST_AHEAD + 1, false}, {false, u64{1} << 57, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("strict {} next {}", c.strict, c.next));
    RecordingEvent ev(1, "Tick", 100);
    ev.event.Schedule(100);
    const u64 scheduled = ev.event.GetNextRunTime();
    std::vector<u8> buffer = OneEventState(STATE_VERSION, c.next, 900, 100, 100);

    LogRecorder log;
    StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
    EXPECT_EQ(TimingEvents::DoState(reader, c.strict), c.loads);
    EXPECT_EQ(log.Contains(fmt::format("Save state has event 'Tick' due at tick {}, more than 4294967296 ticks after "
                                       "the clock's tick 1000.",
                                       c.next)),
              !c.loads);
    EXPECT_EQ(ev.event.GetNextRunTime(), c.loads ? c.next : scheduled);
    ev.event.Deactivate();
  }
}

// Each run the callback does not schedule again puts an event one interval on from its due time: a strict
// load holds the interval to the device's reach, as its due time, and every load to the least interval the
// device repeats it at. The clock at 1000.
TEST_F(TimingEventTest, LoadsHoldTheIntervalBetweenTheDevicesLeastAndItsReach)
{
  struct Case
  {
    bool strict;
    s32 interval;
    bool loads;
  };
  const Case cases[] = {
    {true, 500, true}, {true, 501, false}, {false, 501, true}, {true, 50, true}, {true, 49, false}, {false, 49, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("strict {} interval {}", c.strict, c.interval));
    RecordingEvent ev(1, "Tick", 100);
    ev.event.SetMostTicksAhead(500);
    ev.event.SetLeastInterval(50);
    ev.event.Schedule(100);
    const u64 scheduled = ev.event.GetNextRunTime();
    std::vector<u8> buffer = OneEventState(STATE_VERSION, 1050, 900, 100, c.interval);

    LogRecorder log;
    StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
    EXPECT_EQ(TimingEvents::DoState(reader, c.strict), c.loads);
    if (c.loads)
    {
      RunCPU(static_cast<u32>(c.interval) + 60);
      ASSERT_EQ(s_runs.size(), 2u);
      EXPECT_EQ(s_runs[0].run_tick, 1050u);
      EXPECT_EQ(s_runs[1].run_tick, 1050u + static_cast<u32>(c.interval));
    }
    else
    {
      EXPECT_TRUE(log.Contains(fmt::format("Save state has event 'Tick' repeating every {} ticks, where its device "
                                           "repeats it every 50 to {} ticks.",
                                           c.interval, c.strict ? 500 : (u64{1} << 32))));
      EXPECT_EQ(ev.event.GetInterval(), 100) << "the schedule is left as it was";
      EXPECT_EQ(ev.event.GetNextRunTime(), scheduled);
    }
    s_runs.clear();
    ev.event.Deactivate();
  }
}

TEST_F(TimingEventTest, FrameDoneWaitsWhileInsideAnInstructionBlock)
{
  RecordingEvent ev(1, "Frame", 100);
  ev.on_run = [](RecordingEvent&) { TimingEvents::SetFrameDone(); };
  ev.event.Schedule(100);

  System::g_running_events_inside_block = 1;
  CPU::g_state.pending_ticks = 100;
  TimingEvents::RunEvents();
  EXPECT_TRUE(TimingEvents::IsFrameDone());
  EXPECT_EQ(CPU::g_state.downcount, 0u);

  System::g_running_events_inside_block = 0;
  TimingEvents::RunEvents();
  EXPECT_FALSE(TimingEvents::IsFrameDone());
  ev.event.Deactivate();
}

using TimingEventDeathTest = TimingEventTest;

TEST_F(TimingEventDeathTest, DelayingAnInactiveEventPanics)
{
  TestSupport::TempDir crash_reports;
  CrashHandler::SetWriteDirectory(crash_reports.Path());
  TimingEvent event("Idle", 1, 1, &RecordingEvent::Callback, nullptr);
  EXPECT_DEATH(event.Delay(10), "Trying to delay an inactive event");
  CrashHandler::SetWriteDirectory("");
}

TEST_F(TimingEventTest, StrictLoadRejectsAStateMissingAnActiveEvent)
{
  RecordingEvent a(1, "A", 100), b(2, "B", 200);
  a.event.Schedule(100);

  std::vector<u8> buffer(4096);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(writer, true));

  b.event.Schedule(50);
  const u64 a_next = a.event.GetNextRunTime();
  LogRecorder capture;
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
  EXPECT_FALSE(TimingEvents::DoState(reader, true));
  EXPECT_TRUE(capture.Contains("Active event after restore: 'A'"));
  EXPECT_TRUE(capture.Contains("Active event after restore: 'B'"));
  EXPECT_TRUE(capture.Contains("Event set mismatch: 1 saved, 1 matched, 2 active."));
  EXPECT_EQ(a.event.GetNextRunTime(), a_next);

  a.event.Deactivate();
  b.event.Deactivate();
}

// A strict state of the events A and B in the given order behind the marker "Events", the clock at
// tick 1000; each (name, next run tick), last run at 900, period and interval 100.
std::vector<u8> EventListState(const std::vector<std::pair<std::string, u64>>& events, s32 running)
{
  std::vector<u8> buffer(512);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  writer.DoMarker("Events");
  u64 run_tick = 1000, global = 1000, last = 900;
  u32 count = static_cast<u32>(events.size());
  s32 period = 100, interval = 100;
  writer.Do(&run_tick);
  writer.Do(&global);
  writer.Do(&count);
  for (auto [name, next] : events)
  {
    writer.Do(&name);
    writer.Do(&next);
    writer.Do(&last);
    writer.Do(&period);
    writer.Do(&interval);
  }
  writer.Do(&running);
  EXPECT_FALSE(writer.HasError());
  buffer.resize(writer.GetPosition());
  return buffer;
}

// The scheduler runs only its head, so a list saved out of due order would hold every event behind a
// late one (the frame's end with them); only the running event keeps its old place, saved with its
// pending time. Each event lies at most as far ahead as its device schedules it.
TEST_F(TimingEventTest, StrictLoadRefusesAListOutOfDueOrderOrAnEventPastItsDevicesReach)
{
  struct Case
  {
    const char* label;
    std::vector<std::pair<std::string, u64>> events;
    s32 running;
    const char* refusal; // null: loads
  };
  const Case cases[] = {
    {"in order", {{"A", 1100}, {"B", 1200}}, -1, nullptr},
    {"due together", {{"A", 1100}, {"B", 1100}}, -1, nullptr},
    {"the running event at its old place", {{"A", 1300}, {"B", 1100}}, 0, nullptr},
    {"out of order",
     {{"A", 1200}, {"B", 1100}},
     -1,
     "Save state lists event 'B' due at tick 1100 after event 'A' due at tick 1200: the list is not in due order."},
    {"out of order behind the running event",
     {{"A", 1100}, {"B", 1300}, {"C", 1200}},
     0,
     "Save state lists event 'C' due at tick 1200 after event 'B' due at tick 1300: the list is not in due order."},
    {"at the device's reach", {{"A", 1100}, {"B", 1500}}, -1, nullptr},
    {"past the device's reach",
     {{"A", 1100}, {"B", 1501}},
     -1,
     "Save state has event 'B' due at tick 1501, more than 500 ticks after the clock's tick 1000."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    RecordingEvent a(1, "A", 100), b(2, "B", 100), third(3, "C", 100);
    a.event.Schedule(10);
    b.event.Schedule(20);
    b.event.SetMostTicksAhead(500);
    if (c.events.size() == 3)
      third.event.Schedule(30);
    const u64 a_next = a.event.GetNextRunTime(), b_next = b.event.GetNextRunTime();
    const std::vector<u8> buffer = EventListState(c.events, c.running);

    LogRecorder log;
    StateWrapper reader(const_cast<u8*>(buffer.data()), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
    ASSERT_TRUE(reader.DoMarker("Events"));
    EXPECT_EQ(TimingEvents::DoState(reader, true), c.refusal == nullptr);
    if (c.refusal)
    {
      EXPECT_EQ(reader.GetRefusal(), std::string("section 'Events': ") + c.refusal);
      EXPECT_TRUE(log.Contains(c.refusal));
      EXPECT_EQ(a.event.GetNextRunTime(), a_next) << "the schedule is left as it was";
      EXPECT_EQ(b.event.GetNextRunTime(), b_next);
    }
    else
    {
      // The events run in time order from the first due.
      RunCPU(600);
      ASSERT_FALSE(s_runs.empty());
      EXPECT_EQ(s_runs[0].run_tick, 1100u);
      for (size_t i = 1; i < s_runs.size(); i++)
        EXPECT_LE(s_runs[i - 1].run_tick, s_runs[i].run_tick);
    }
    s_runs.clear();
    a.event.Deactivate();
    b.event.Deactivate();
    third.event.Deactivate();
  }
}

// A refusal names the field: a count of one event more than the state holds reads the running index
// and beyond as a name.
TEST_F(TimingEventTest, AStateCutShortNamesTheEventItStoppedIn)
{
  RecordingEvent a(1, "A", 100);
  a.event.Schedule(10);
  std::vector<u8> buffer = EventListState({{"A", 1100}}, -1);
  const u32 count = 2;
  std::memcpy(&buffer[4 + 6 + 16], &count, sizeof(count));
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
  ASSERT_TRUE(reader.DoMarker("Events"));
  EXPECT_FALSE(TimingEvents::DoState(reader, true));
  EXPECT_EQ(reader.GetRefusal(),
            "section 'Events': Save state's event 2 of the count 2: its name runs past the end of the data.");
  EXPECT_EQ(a.event.GetNextRunTime(), 10u);
  a.event.Deactivate();
}

TEST_F(TimingEventTest, StrictRoundTripRestoresTimesAndTheRunningEvent)
{
  RecordingEvent a(1, "A", 100), b(2, "B", 30);
  a.event.Schedule(100);
  b.event.Schedule(30);
  RunCPU(75);

  std::vector<u8> buffer(4096);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(writer, true));
  const u64 a_next = a.event.GetNextRunTime(), b_next = b.event.GetNextRunTime();
  const u64 b_last = b.event.GetLastRunTime();
  const u64 run_tick = TimingEvents::GetEventRunTickCounter();

  RunCPU(500);
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
  ASSERT_TRUE(TimingEvents::DoState(reader, true));
  EXPECT_EQ(a.event.GetNextRunTime(), a_next);
  EXPECT_EQ(b.event.GetNextRunTime(), b_next);
  EXPECT_EQ(b.event.GetLastRunTime(), b_last);
  EXPECT_EQ(TimingEvents::GetEventRunTickCounter(), run_tick);

  a.event.Deactivate();
  b.event.Deactivate();
}

// Random schedule/deschedule/reschedule/delay operations against a plain model: every event
// runs exactly at its due ticks with the right elapsed ticks, and runs come in time order.
TEST_F(TimingEventTest, RandomOperationsMatchReferenceModel)
{
  constexpr u32 EVENT_COUNT = 8;
  struct ModelEvent
  {
    bool active = false;
    u64 next = 0;
    u64 last = 0;
    s32 interval = 0;
  };

  std::mt19937 rng(12345);
  std::vector<std::unique_ptr<RecordingEvent>> events;
  std::vector<ModelEvent> model(EVENT_COUNT);
  std::map<u32, std::vector<RunRecord>> expected;
  static const char* names[EVENT_COUNT] = {"E0", "E1", "E2", "E3", "E4", "E5", "E6", "E7"};
  for (u32 i = 0; i < EVENT_COUNT; i++)
  {
    const s32 interval = static_cast<s32>(1 + rng() % 500);
    events.push_back(std::make_unique<RecordingEvent>(i, names[i], interval));
    model[i].interval = interval;
  }

  u64 committed = 0; // model of the global tick counter
  const auto now = [&] { return committed + CPU::g_state.pending_ticks; };

  for (u32 step = 0; step < 20000; step++)
  {
    const u32 i = rng() % EVENT_COUNT;
    TimingEvent& ev = events[i]->event;
    ModelEvent& m = model[i];
    switch (rng() % 6)
    {
      case 0:
      {
        const u32 ticks = rng() % 1000;
        ev.Schedule(ticks);
        if (!m.active)
          m.last = now();
        m.active = true;
        m.next = now() + ticks;
        break;
      }
      case 1:
        ev.Deactivate();
        m.active = false;
        break;
      case 2:
        ev.Activate();
        if (!m.active)
        {
          m.active = true;
          m.last = now();
          m.next = now() + static_cast<u64>(m.interval);
        }
        break;
      case 3:
        if (m.active)
        {
          const u32 ticks = rng() % 300;
          ev.Delay(ticks);
          m.next += ticks;
        }
        break;
      default:
      {
        // Run the CPU for a while, committing like the scheduler does.
        const u32 ticks = 1 + rng() % 400;
        u32 remaining = ticks;
        while (remaining > 0)
        {
          const u32 budget = CPU::g_state.downcount - std::min(CPU::g_state.downcount, CPU::g_state.pending_ticks);
          const u32 run = std::min(remaining, std::max(budget, 1u));
          CPU::g_state.pending_ticks += run;
          remaining -= run;
          if (CPU::g_state.pending_ticks < CPU::g_state.downcount)
            continue;

          const u64 target = committed + CPU::g_state.pending_ticks;
          bool any_due = false;
          for (const ModelEvent& me : model)
            any_due |= (me.active && me.next <= target);
          if (any_due)
          {
            // Every due run, per event, in time order.
            for (;;)
            {
              u32 best = EVENT_COUNT;
              for (u32 j = 0; j < EVENT_COUNT; j++)
              {
                if (model[j].active && model[j].next <= target && (best == EVENT_COUNT || model[j].next < model[best].next))
                  best = j;
              }
              if (best == EVENT_COUNT)
                break;
              ModelEvent& me = model[best];
              expected[best].push_back({best, me.next, static_cast<u32>(me.next - me.last), 0});
              me.last = me.next;
              me.next += static_cast<u64>(me.interval);
            }
          }
          // The scheduler takes the pending ticks into its clock whether or not anything was due.
          committed = target;
          TimingEvents::RunEvents();
          ASSERT_EQ(CPU::g_state.pending_ticks, 0u);
        }
        break;
      }
    }

    // The downcount always points at the earliest event.
    u64 earliest = ~u64(0);
    for (const ModelEvent& me : model)
    {
      if (me.active)
        earliest = std::min(earliest, me.next);
    }
    if (earliest != ~u64(0))
    {
      ASSERT_EQ(CPU::g_state.downcount, static_cast<u32>(earliest - committed)) << "step " << step;
    }
  }

  ASSERT_GT(s_runs.size(), 1000u) << "the random walk should run events often";
  std::map<u32, std::vector<RunRecord>> actual;
  u64 previous_tick = 0;
  for (const RunRecord& r : s_runs)
  {
    ASSERT_GE(r.run_tick, previous_tick);
    previous_tick = r.run_tick;
    actual[r.id].push_back(r);
  }
  ASSERT_EQ(actual.size(), expected.size());
  for (const auto& [id, runs] : expected)
  {
    const std::vector<RunRecord>& got = actual[id];
    ASSERT_EQ(got.size(), runs.size()) << "event " << id;
    for (size_t k = 0; k < runs.size(); k++)
    {
      EXPECT_EQ(got[k].run_tick, runs[k].run_tick) << "event " << id << " run " << k;
      EXPECT_EQ(got[k].ticks, runs[k].ticks) << "event " << id << " run " << k;
      EXPECT_EQ(got[k].ticks_late, 0u);
    }
  }

  for (auto& e : events)
    e->event.Deactivate();
}

} // namespace
