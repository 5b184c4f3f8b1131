// Scheduler of device work in CPU cycles: devices own TimingEvents, the scheduler keeps the
// active ones in one list sorted by due time and tells the CPU how far it may run.
#pragma once

#include "common/types.h"

#include <string_view>

class StateWrapper;

// (parameter, ticks since the event last ran, ticks between its due time and the run)
using TimingEventCallback = void (*)(void* parameter, u32 ticks, u32 ticks_late);

class TimingEvent
{
public:
  TimingEvent(std::string_view name, s32 period, s32 interval, TimingEventCallback callback, void* parameter);
  ~TimingEvent();

  TimingEvent(const TimingEvent&) = delete;
  TimingEvent& operator=(const TimingEvent&) = delete;

  std::string_view GetName() const { return m_name; }
  bool IsActive() const { return m_active; }
  u64 GetNextRunTime() const { return m_next_run_time; }
  u64 GetLastRunTime() const { return m_last_run_time; }
  s32 GetPeriod() const { return m_period; }
  s32 GetInterval() const { return m_interval; }

  // Cycles between the last run and now.
  u32 GetTicksSinceLastExecution() const;

  // Next run := now + ticks; activates an inactive event.
  void Schedule(u32 ticks);
  // Period := interval := ticks, then Schedule(ticks).
  void SetPeriodAndSchedule(u32 ticks);
  // Moves an active event later by ticks.
  void Delay(u32 ticks);
  // Runs the callback now for the cycles elapsed (at least one period unless forced).
  void InvokeEarly(bool force = false);

  void Activate();
  void Deactivate();
  void SetState(bool active)
  {
    if (active)
      Activate();
    else
      Deactivate();
  }

  // Take effect at the next run.
  void SetPeriod(s32 period) { m_period = period; }
  void SetInterval(s32 interval) { m_interval = interval; }

  // The farthest ahead of now the device ever puts the event at this clock; a strict load that puts it
  // farther is refused. By default what a 32-bit schedule reaches.
  u64 GetMostTicksAhead() const { return m_most_ticks_ahead; }
  void SetMostTicksAhead(u64 ticks) { m_most_ticks_ahead = ticks; }
  // The shortest interval the device repeats the event at, at any clock it runs at; a load that repeats
  // it sooner is refused, as a strict load is that repeats it farther than the most ticks ahead. By
  // default one tick.
  u32 GetLeastInterval() const { return m_least_interval; }
  void SetLeastInterval(u32 ticks) { m_least_interval = ticks; }

  // Links and times below belong to the scheduler (timing_event.cpp).
  TimingEvent* m_prev = nullptr;
  TimingEvent* m_next = nullptr;
  TimingEventCallback m_callback;
  void* m_callback_param;
  u64 m_next_run_time = 0;
  u64 m_last_run_time = 0;
  s32 m_period;
  s32 m_interval;
  bool m_active = false;
  std::string_view m_name;
  u64 m_most_ticks_ahead = u64{1} << 32;
  u32 m_least_interval = 1;
};

namespace TimingEvents {

// Set by the CPU core around its own RunEvents call between a branch and its delay slot:
// the frame continuation then waits for the next downcount check.
extern u8 g_running_events_inside_block;

// Global tick counter as devices see it: committed cycles plus the CPU's pending ones
// (only the committed counter while an event callback runs).
u64 GetGlobalTickCounter();
// The tick the scheduler measures "now" from: the due time of the running event, otherwise
// the global tick counter.
u64 GetEventRunTickCounter();

// Boot and reset: both counters := 0, the frame-done and inside-block flags cleared; active events
// keep their distance to now.
void Reset();
// Destroying the machine: every device must have deactivated its events.
void Shutdown();

// Called by the CPU when pending_ticks >= downcount.
void RunEvents();
// Called by the run loop before each execution slice: runs what is due at the global tick counter.
void RunDueEvents();
// Before leaving CPU execution from inside a callback.
void CancelRunningEvent();
// Recomputes CPU::g_state.downcount from the head event and pending interrupts.
void UpdateCPUDowncount();

// End of frame: RunEvents leaves through System::ProcessPendingArcadeSave after the due events.
void SetFrameDone();
bool IsFrameDone();

u32 GetActiveEventCount();
TimingEvent* FindActiveEvent(std::string_view name);

bool DoState(StateWrapper& sw, bool strict);

} // namespace TimingEvents
