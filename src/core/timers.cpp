/*
 * Keeps three counters that are brought up to date lazily instead of being stepped on each cycle.
 * System-clock cycles arrive in batches through one shared timing event, while externally clocked
 * counters 0 and 1 are advanced through AddTicks. Both routes, and register writes, end in
 * CheckForIRQ, which sets the reached flags, wraps the counter and may pulse or toggle the
 * interrupt line. A register access first delivers the cycles elapsed so far, so that they count
 * under the old settings. After a change that affects system-clock counting, the event is
 * scheduled again for the nearest enabled interrupt.
 */
#include "core/timers.h"
#include "core/device_debug_window.h"
#include "core/gpu/gpu.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>

LOG_CHANNEL(Timers);

namespace Timers {
namespace {

enum class SyncMode : u8
{
  PauseOnGate = 0,
  ResetOnGate = 1,
  ResetAndRunOnGate = 2,
  FreeRunOnGate = 3,
};

// The mode register.
struct CounterMode
{
  u32 bits;

  static constexpr u32 SYNC_ENABLE = 1u << 0;
  static constexpr u32 RESET_AT_TARGET = 1u << 3;
  static constexpr u32 IRQ_AT_TARGET = 1u << 4;
  static constexpr u32 IRQ_ON_OVERFLOW = 1u << 5;
  static constexpr u32 IRQ_REPEAT = 1u << 6;
  static constexpr u32 IRQ_TOGGLE = 1u << 7;
  static constexpr u32 INTERRUPT_REQUEST_N = 1u << 10;
  static constexpr u32 REACHED_TARGET = 1u << 11;
  static constexpr u32 REACHED_OVERFLOW = 1u << 12;
  // Bits 10-12 are status and keep their values on a mode write.
  static constexpr u32 WRITE_MASK = 0xE3FF;

  bool Has(u32 flag) const { return (bits & flag) != 0; }
  // Accepts several flags or'ed together and sets or clears them all; Has likewise answers true
  // when at least one of the given flags is set.
  void Set(u32 flag, bool value) { bits = value ? (bits | flag) : (bits & ~flag); }
  SyncMode GetSyncMode() const { return static_cast<SyncMode>((bits >> 1) & 3); }
  u32 GetClockSource() const { return (bits >> 8) & 3; }
};

// After CheckForIRQ has run, counter is below 0xFFFF, because 0xFFFF itself wraps to 0. The u32
// leaves room for a whole batch of ticks to be added before that wrap.
struct CounterState
{
  CounterMode mode;
  u32 counter;
  u32 target;
  bool gate;
  bool use_external_clock;
  // Derived by UpdateCountingEnabled as use_external_clock and counting_enabled together. For
  // counter 2 it selects the system clock divided by eight, which the timing event still delivers.
  bool external_counting_enabled;
  bool counting_enabled;
  // Set by the first interrupt in pulse mode and cleared by a mode write; while it is set, a
  // counter without IRQ_REPEAT sends no further pulse.
  bool irq_done;
};

void AddSysClkTicks(void* parameter, u32 ticks, u32 ticks_late);

struct TimersState
{
  std::array<CounterState, NUM_TIMERS> counters{};
  // The period of 1 lets InvokeEarly(false) deliver as little as one elapsed cycle. The interval
  // is also 1, so the callback has to schedule its own next run to avoid running on each cycle.
  TimingEvent sysclk_event{"Timer SysClk Interrupt", 1, 1, &AddSysClkTicks, nullptr};
  // Remainders of the two divisions in AddSysClkTicks, kept between batches so that splitting the
  // same time into many small batches loses no counts.
  u32 sysclk_ticks_carry = 0;
  u32 sysclk_div_8_carry = 0;
};

TimersState s_state;

inline constexpr u32 OVERFLOW_VALUE = 0xFFFF;
inline constexpr u32 DIV8_OVERFLOW_TICKS = 0x7FFF8; // 0xFFFF counts of eight system-clock ticks

// Depends on the interrupt numbers of the three timers following TMR0 consecutively and in order.
InterruptController::IRQ GetIRQ(u32 timer)
{
  return static_cast<InterruptController::IRQ>(static_cast<u32>(InterruptController::IRQ::TMR0) + timer);
}

// Meant for counters 0 and 1. Counter 2 is tested separately, since its external setting is still
// fed by the system clock.
bool IsCountingSysClk(const CounterState& cs)
{
  return cs.counting_enabled && !cs.external_counting_enabled;
}

// Has to run after a change to the mode, gate or clock selection. Counter 2 is recognised by its
// address, so the argument must be the element in s_state and not a copy.
void UpdateCountingEnabled(CounterState& cs)
{
  if (&cs == &s_state.counters[2] && cs.mode.Has(CounterMode::SYNC_ENABLE))
  {
    // Counter 2 has no gate: sync modes 0 and 3 stop it, 1 and 2 let it run.
    const SyncMode sync_mode = cs.mode.GetSyncMode();
    cs.counting_enabled = (sync_mode == SyncMode::ResetOnGate || sync_mode == SyncMode::ResetAndRunOnGate);
  }
  else if (cs.mode.Has(CounterMode::SYNC_ENABLE))
  {
    switch (cs.mode.GetSyncMode())
    {
      case SyncMode::PauseOnGate:
        cs.counting_enabled = !cs.gate;
        break;
      case SyncMode::ResetOnGate:
        cs.counting_enabled = true;
        break;
      case SyncMode::ResetAndRunOnGate:
      case SyncMode::FreeRunOnGate:
        cs.counting_enabled = cs.gate;
        break;
    }
  }
  else
  {
    cs.counting_enabled = true;
  }

  cs.external_counting_enabled = cs.use_external_clock && cs.counting_enabled;
}

// Runs AddSysClkTicks at once with the cycles since its last run, which also reschedules the
// event. Nothing happens when no cycle has passed or the event is inactive.
void SynchronizeSysClk()
{
  s_state.sysclk_event.InvokeEarly(false);
}

// Counters 0 and 1 on an external clock first catch up with the display timing.
void SynchronizeCounter(u32 timer)
{
  if (timer < 2 && s_state.counters[timer].external_counting_enabled)
    GPU::SynchronizeCRTC(timer == 0);
  SynchronizeSysClk();
}

// Lowers the line without touching the latched status.
void LowerIRQLine(u32 timer)
{
  InterruptController::SetLineState(GetIRQ(timer), false);
}

void RaiseInterrupt(u32 timer)
{
  CounterState& cs = s_state.counters[timer];
  const InterruptController::IRQ irq = GetIRQ(timer);

  // Toggle mode does not consult irq_done. Starting from a request bit of 1, the first interrupt
  // makes it 0 and raises the line, the second makes it 1 and lowers it, so a rising edge comes
  // with every other interrupt.
  if (cs.mode.Has(CounterMode::IRQ_TOGGLE))
  {
    // The line is high while the active-low request bit is 0.
    const bool request_n = !cs.mode.Has(CounterMode::INTERRUPT_REQUEST_N);
    cs.mode.Set(CounterMode::INTERRUPT_REQUEST_N, request_n);
    InterruptController::SetLineState(irq, !request_n);
    return;
  }

  if (cs.mode.Has(CounterMode::IRQ_REPEAT) || !cs.irq_done)
  {
    // A pulse: the line drops and rises again, latching a new status bit, and stays high.
    InterruptController::SetLineState(irq, false);
    InterruptController::SetLineState(irq, true);
  }
  cs.irq_done = true;
  cs.mode.Set(CounterMode::INTERRUPT_REQUEST_N, true);
}

void UpdateIRQAfterCounterWrite(u32 timer)
{
  // The system-clock event does not serve an externally clocked counter 0 or 1, so a new value
  // there cannot move its due time.
  if (!(timer < 2 && s_state.counters[timer].external_counting_enabled))
    UpdateSysClkEvent();
}

void AddSysClkTicks(void*, u32 ticks, u32)
{
  const u32 n = MachineClock::GetRatioNumerator();
  const u32 d = MachineClock::GetRatioDenominator();
  if (n != d)
  {
    // Converts elapsed cycles to timer ticks by d/n and carries the remainder. With n = 3 and d =
    // 2, 4 cycles give 8 / 3 = 2 ticks with 2 carried; the next 4 give (8 + 2) / 3 = 3 with 1
    // carried.
    const u64 t = static_cast<u64>(ticks) * d + s_state.sysclk_ticks_carry;
    ticks = static_cast<u32>(t / n);
    s_state.sysclk_ticks_carry = static_cast<u32>(t % n);
  }

  for (u32 timer = 0; timer < 2; timer++)
  {
    CounterState& cs = s_state.counters[timer];
    if (!IsCountingSysClk(cs))
      continue;
    const u32 old_counter = cs.counter;
    cs.counter += ticks;
    CheckForIRQ(timer, old_counter);
  }

  CounterState& cs2 = s_state.counters[2];
  if (cs2.external_counting_enabled)
  {
    // With 5 ticks carried and 13 new ones, t is 18: the counter advances by 2 and 2 ticks remain
    // for the next batch.
    const u32 t = ticks + s_state.sysclk_div_8_carry;
    s_state.sysclk_div_8_carry = t & 7;
    const u32 old_counter = cs2.counter;
    cs2.counter += t >> 3;
    CheckForIRQ(2, old_counter);
  }
  else if (cs2.counting_enabled)
  {
    const u32 old_counter = cs2.counter;
    cs2.counter += ticks;
    CheckForIRQ(2, old_counter);
  }

  UpdateSysClkEvent();
}

// Counts until a counter next reaches its target, wrapping through 0xFFFF when it is past it.
u32 TicksToTarget(const CounterState& cs)
{
  // With target 100, a counter at 40 has 60 counts left. At 200 it needs 65335 counts to wrap at
  // 0xFFFF and 100 more, which is 100 + 65535 - 200 = 65435.
  if (cs.target > cs.counter)
    return cs.target - cs.counter;
  // Showing the target with reset at target: the next one is a whole period away.
  if (cs.target == cs.counter && cs.target != 0 && cs.mode.Has(CounterMode::RESET_AT_TARGET))
    return cs.target + 1;
  return (cs.target == cs.counter) ? 0 : (cs.target + OVERFLOW_VALUE - cs.counter);
}

} // namespace

void Reset()
{
  for (CounterState& cs : s_state.counters)
  {
    cs.mode.bits = CounterMode::INTERRUPT_REQUEST_N;
    cs.counter = 0;
    cs.target = 0;
    cs.gate = false;
    cs.external_counting_enabled = false;
    cs.counting_enabled = true;
    cs.irq_done = false;
  }

  // Deactivating first makes the schedule below a fresh activation, which restarts the event's
  // elapsed time at the present; cycles from before the reset are then not credited to the zeroed
  // counters.
  s_state.sysclk_event.Deactivate();
  s_state.sysclk_ticks_carry = 0;
  s_state.sysclk_div_8_carry = 0;
  UpdateSysClkEvent();
}

void Shutdown()
{
  s_state.sysclk_event.Deactivate();
}

// One sequence of calls both saves and loads, so the order and width of these fields are the state
// format.
bool DoState(StateWrapper& sw)
{
  for (CounterState& cs : s_state.counters)
  {
    sw.Do(&cs.mode.bits);
    sw.Do(&cs.counter);
    sw.Do(&cs.target);
    sw.DoBool(&cs.gate);
    sw.DoBool(&cs.use_external_clock);
    sw.DoBool(&cs.external_counting_enabled);
    sw.DoBool(&cs.counting_enabled);
    sw.DoBool(&cs.irq_done);
  }
  sw.Do(&s_state.sysclk_ticks_carry);
  sw.Do(&s_state.sysclk_div_8_carry);

  // The due time depends on the counters, targets and modes just loaded.
  if (sw.IsReading())
    UpdateSysClkEvent();

  return !sw.HasError();
}

void SetGate(u32 timer, bool state)
{
  CounterState& cs = s_state.counters[timer];
  if (cs.gate == state)
    return;

  // The level is stored even with sync disabled, because a later mode write that enables sync
  // derives counting_enabled from it.
  cs.gate = state;
  if (!cs.mode.Has(CounterMode::SYNC_ENABLE))
    return;

  const SyncMode sync_mode = cs.mode.GetSyncMode();
  if (!cs.use_external_clock && !(sync_mode == SyncMode::ResetOnGate && state))
    SynchronizeSysClk();

  switch (sync_mode)
  {
    case SyncMode::PauseOnGate:
      break;
    case SyncMode::ResetOnGate:
      if (!state)
        cs.counter = 0;
      break;
    case SyncMode::ResetAndRunOnGate:
      if (state)
        cs.counter = 0;
      break;
    // The counter stands still until the gate rises, then counts. Once the gate falls, SYNC_ENABLE
    // is clear, so later edges return early above and the counter keeps running until a mode write
    // enables sync again.
    case SyncMode::FreeRunOnGate:
      // A falling gate switches the counter to free running.
      cs.mode.Set(CounterMode::SYNC_ENABLE, state);
      break;
  }

  UpdateCountingEnabled(cs);
  UpdateSysClkEvent();
}

bool IsExternalCountingEnabled(u32 timer)
{
  return s_state.counters[timer].external_counting_enabled;
}

// Does not test whether external counting is on; that is left to the caller through
// IsExternalCountingEnabled.
void AddTicks(u32 timer, u32 ticks)
{
  CounterState& cs = s_state.counters[timer];
  const u32 old_counter = cs.counter;
  cs.counter += ticks;
  CheckForIRQ(timer, old_counter);
}

// Expects the counter already moved but not yet wrapped. It raises at most one interrupt per call,
// however many periods the batch covers, which is why the event is scheduled no later than the
// next enabled interrupt.
void CheckForIRQ(u32 timer, u32 old_counter)
{
  CounterState& cs = s_state.counters[timer];

  // A target of 0 counts as reached on each call, even when the counter has not moved. Otherwise
  // the counter must come from below the target, so one resting on it does not trigger again.
  bool target_crossed = (cs.target == 0) || (old_counter < cs.target && cs.counter >= cs.target);
  // Reset at target: the counter shows the target, then wraps to 0 (a period of target + 1). A
  // counter already past the target runs on to the overflow.
  if (cs.mode.Has(CounterMode::RESET_AT_TARGET) && cs.target != 0 && old_counter <= cs.target &&
      cs.counter > cs.target)
  {
    // Catches a batch that starts on the target and shows it again a period later. With target
    // 100, going from 100 to 101 wraps to 0 without a hit, while reaching 201 is a hit and wraps
    // to 201 % 101 = 100.
    target_crossed |= cs.counter >= 2 * cs.target + 1;
    cs.counter %= cs.target + 1;
  }

  if (!target_crossed)
  {
    if (cs.counter < OVERFLOW_VALUE)
      return;
    cs.mode.Set(CounterMode::REACHED_OVERFLOW, true);
    cs.counter %= OVERFLOW_VALUE;
    if (!cs.mode.Has(CounterMode::IRQ_ON_OVERFLOW))
      return;
  }
  else
  {
    cs.mode.Set(CounterMode::REACHED_TARGET, true);
    // Target and overflow were both reached in this batch, so either enable bit is enough, and the
    // two share a single interrupt.
    if (cs.counter > OVERFLOW_VALUE - 1)
    {
      cs.mode.Set(CounterMode::REACHED_TARGET | CounterMode::REACHED_OVERFLOW, true);
      cs.counter %= OVERFLOW_VALUE;
      if (!cs.mode.Has(CounterMode::IRQ_AT_TARGET) && !cs.mode.Has(CounterMode::IRQ_ON_OVERFLOW))
        return;
    }
    else if (!cs.mode.Has(CounterMode::IRQ_AT_TARGET))
    {
      return;
    }
  }

  RaiseInterrupt(timer);
}

u32 ReadRegister(u32 offset)
{
  // Bits 4-5 select the counter and the low four bits the register: 0x14 is the mode of counter 1.
  // Offsets 0x30-0x3F would select a fourth counter and are rejected.
  const u32 timer = (offset >> 4) & 3;
  if (timer >= NUM_TIMERS)
  {
    ERROR_LOG("Timer read out of range: offset 0x{:02X}", offset);
    return 0xFFFFFFFFu;
  }

  CounterState& cs = s_state.counters[timer];
  switch (offset & 0xF)
  {
    case 0x0:
      SynchronizeCounter(timer);
      return cs.counter;

    case 0x4:
    {
      SynchronizeCounter(timer);
      const u32 bits = cs.mode.bits;
      // Reading acknowledges the reached flags. They are cleared after the copy is taken, so the
      // caller still sees them once.
      cs.mode.Set(CounterMode::REACHED_TARGET | CounterMode::REACHED_OVERFLOW, false);
      return bits;
    }

    // Counting does not change the target, so no synchronisation is needed.
    case 0x8:
      return cs.target;

    default:
      ERROR_LOG("Read unknown register in timer {} (offset 0x{:02X})", timer, offset);
      return 0xFFFFFFFFu;
  }
}

void WriteRegister(u32 offset, u32 value)
{
  const u32 timer = (offset >> 4) & 3;
  if (timer >= NUM_TIMERS)
  {
    ERROR_LOG("Timer write out of range: offset 0{:02X} value 0x{:08X}", offset, value);
    return;
  }

  CounterState& cs = s_state.counters[timer];
  // A mode write to counter 0 or 1 may switch to a display clock or gate: the display timing
  // first runs up to now, so that the zeroed counter is credited nothing from before the write.
  if ((offset & 0xF) == 0x4 && timer < 2)
    GPU::SynchronizeCRTC(true);
  // Elapsed cycles belong to the old counter, target and mode, and must be credited before any of
  // these change.
  SynchronizeCounter(timer);

  switch (offset & 0xF)
  {
    case 0x0:
    {
      const u32 old_counter = cs.counter;
      cs.counter = value & 0xFFFF;
      CheckForIRQ(timer, old_counter);
      UpdateIRQAfterCounterWrite(timer);
      break;
    }

    case 0x4:
    {
      cs.mode.bits = (value & CounterMode::WRITE_MASK) | (cs.mode.bits & ~CounterMode::WRITE_MASK);
      // Counters 0 and 1 look at the low bit of the clock source, so values 1 and 3 are external;
      // counter 2 looks at the high bit, so 2 and 3 select the divided clock.
      cs.use_external_clock = (timer == 2) ? ((cs.mode.GetClockSource() & 2) != 0) :
                                              ((cs.mode.GetClockSource() & 1) != 0);
      cs.counter = 0;
      // Clearing irq_done and lowering the line come before CheckForIRQ, which with a target of 0
      // can raise an interrupt straight away; lowering the line afterwards would drop it again.
      cs.irq_done = false;
      LowerIRQLine(timer);
      UpdateCountingEnabled(cs);
      CheckForIRQ(timer, 0);
      UpdateSysClkEvent();
      // The display timing's next event follows the new clock and gate (the hblank edges).
      if (timer < 2)
        GPU::RescheduleCRTC();
      break;
    }

    case 0x8:
      cs.target = value & 0xFFFF;
      // The same value serves as old and new count, so a counter already past the new target is
      // not taken as crossing it; a target of 0 still is.
      CheckForIRQ(timer, cs.counter);
      UpdateIRQAfterCounterWrite(timer);
      break;

    default:
      ERROR_LOG("Write unknown register in timer {} (offset 0x{:02X}, value 0x{:X})", timer, offset, value);
      break;
  }
}

// Also tells the event how far ahead it may lie, the limit a strict state load checks its saved
// due time against. Without an enabled interrupt the event still runs once per slice, which keeps
// the batches bounded.
void UpdateSysClkEvent()
{
  u32 ticks = MachineClock::GetMaxSliceTicks();

  for (u32 timer = 0; timer < 2; timer++)
  {
    const CounterState& cs = s_state.counters[timer];
    if (!IsCountingSysClk(cs))
      continue;

    if (cs.mode.Has(CounterMode::IRQ_AT_TARGET))
      ticks = std::min(ticks, TicksToTarget(cs));
    if (cs.mode.Has(CounterMode::IRQ_ON_OVERFLOW))
      ticks = std::min(ticks, OVERFLOW_VALUE - cs.counter);
  }

  const CounterState& cs2 = s_state.counters[2];
  if (cs2.counting_enabled)
  {
    const bool div8 = cs2.external_counting_enabled;
    if (cs2.mode.Has(CounterMode::IRQ_AT_TARGET))
      ticks = std::min(ticks, div8 ? TicksToTarget(cs2) * 8 : TicksToTarget(cs2));
    // Eight ticks per remaining count: at 0xFFF0 there are 15 counts left, giving 0x7FFF8 -
    // 0x7FF80 = 120 ticks.
    if (cs2.mode.Has(CounterMode::IRQ_ON_OVERFLOW))
      ticks = std::min(ticks, div8 ? (DIV8_OVERFLOW_TICKS - 8 * cs2.counter) : (OVERFLOW_VALUE - cs2.counter));
  }

  // TicksToTarget returns 0 for a counter resting on its target without reset. Scheduled 0 ticks
  // ahead from its own callback, the event would stay due at the same tick and the scheduler would
  // run it endlessly.
  ticks = std::max(ticks, 1u);

  const u32 n = MachineClock::GetRatioNumerator();
  const u32 d = MachineClock::GetRatioDenominator();
  // Rounds up so that the event does not arrive before the count is reached. With n = 3 and d = 2,
  // 5 timer ticks become (15 + 1) / 2 = 8 cycles; 7 cycles would yield only 4 ticks.
  if (n != d)
    ticks = static_cast<u32>((static_cast<u64>(ticks) * n + d - 1) / d);

  // Never farther than a slice at the clock's ratio.
  s_state.sysclk_event.SetMostTicksAhead((static_cast<u64>(MachineClock::GetMaxSliceTicks()) * n + d - 1) / d);
  s_state.sysclk_event.Schedule(ticks);
}

// These three getters return stored state without synchronising, so a counter may lag behind what
// ReadRegister would report, and GetMode leaves the reached flags set.
u32 GetCounter(u32 timer)
{
  return s_state.counters[timer].counter;
}

u32 GetMode(u32 timer)
{
  return s_state.counters[timer].mode.bits;
}

u32 GetTarget(u32 timer)
{
  return s_state.counters[timer].target;
}

void DrawDebugStateWindow()
{
  using namespace DeviceDebugWindow;
  static constexpr const char* SYNC_MODE_NAMES[] = {"PauseOnGate", "ResetOnGate", "ResetAndRunOnGate",
                                                   "FreeRunOnGate"};
  static constexpr const char* CLOCK_SOURCE_NAMES[NUM_TIMERS][4] = {{"SysClk", "DotClk", "SysClk", "DotClk"},
                                                                   {"SysClk", "HBlank", "SysClk", "HBlank"},
                                                                   {"SysClk", "DotClk", "SysClk/8", "SysClk/8"}};
  static constexpr Column COLUMNS[] = {{"#", 20},         {"Value", 50},     {"Target", 50},       {"Sync", 100},
                                       {"Reset", 80},      {"IRQ", 80},       {"IRQRepeat", 80},    {"IRQToggle", 80},
                                       {"Clock Source", 80}, {"Reached", 80}};

  // ImGui expects End to be called even when the window's contents are skipped.
  if (!Begin("Timer State", 800, 115))
  {
    ImGui::End();
    return;
  }

  BeginColumns(COLUMNS);

  for (u32 i = 0; i < NUM_TIMERS; i++)
  {
    // Shows the values as of the last delivery; drawing does not advance the counters.
    const CounterState& cs = s_state.counters[i];
    const CounterMode mode = cs.mode;
    const ImVec4 color = StateColor(cs.counting_enabled);
    ColoredCell(color, "%u", i);
    ColoredCell(color, "%u", cs.counter);
    ColoredCell(color, "%u", cs.target);
    ColoredCell(color, "%s",
                mode.Has(CounterMode::SYNC_ENABLE) ? SYNC_MODE_NAMES[static_cast<u32>(mode.GetSyncMode())] :
                                                     "Disabled");
    ColoredCell(color, "%s", mode.Has(CounterMode::RESET_AT_TARGET) ? "@Target" : "@Overflow");
    ColoredCell(color, "%s%s", mode.Has(CounterMode::IRQ_AT_TARGET) ? "Target " : "",
                mode.Has(CounterMode::IRQ_ON_OVERFLOW) ? "Overflow" : "");
    ColoredCell(color, "%s", YesNo(mode.Has(CounterMode::IRQ_REPEAT)));
    ColoredCell(color, "%s", YesNo(mode.Has(CounterMode::IRQ_TOGGLE)));
    ColoredCell(color, "%s%s", CLOCK_SOURCE_NAMES[i][mode.GetClockSource()],
                cs.external_counting_enabled ? " (External)" : "");
    ColoredCell(color, "%s%s", mode.Has(CounterMode::REACHED_TARGET) ? "Target " : "",
                mode.Has(CounterMode::REACHED_OVERFLOW) ? "Overflow" : "");
  }

  ImGui::Columns(1);
  ImGui::End();
}

} // namespace Timers
