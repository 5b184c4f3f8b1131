#include "core/timing_event.h"
#include "core/cpu/cpu_core.h"
#include "core/machine_clock.h"
#include "core/system_hooks.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

LOG_CHANNEL(TimingEvents);

namespace TimingEvents {

u8 g_running_events_inside_block = 0;

namespace {

struct SchedulerState
{
  u64 global_tick_counter = 0;
  u64 event_run_tick_counter = 0;
  TimingEvent* active_events_head = nullptr;
  TimingEvent* active_events_tail = nullptr;
  TimingEvent* current_event = nullptr;
  u64 current_event_next_run_time = 0;
  u32 active_event_count = 0;
  bool frame_done = false;
};

SchedulerState s_state;

ALWAYS_INLINE u64 Now()
{
  return s_state.event_run_tick_counter + CPU::g_state.pending_ticks;
}

ALWAYS_INLINE bool IsCPUInterruptPending()
{
  return (CPU::g_state.SR & 1u) != 0 && (CPU::g_state.SR & CPU::g_state.CAUSE & 0xFF00u) != 0;
}

void Unlink(TimingEvent* event)
{
  if (event->m_next)
    event->m_next->m_prev = event->m_prev;
  else
    s_state.active_events_tail = event->m_prev;

  if (event->m_prev)
    event->m_prev->m_next = event->m_next;
  else
    s_state.active_events_head = event->m_next;

  event->m_prev = nullptr;
  event->m_next = nullptr;
}

// Links the event in front of `before`, or at the tail when `before` is null.
void InsertBefore(TimingEvent* event, TimingEvent* before)
{
  event->m_next = before;
  event->m_prev = before ? before->m_prev : s_state.active_events_tail;
  if (event->m_prev)
    event->m_prev->m_next = event;
  else
    s_state.active_events_head = event;
  if (before)
    before->m_prev = event;
  else
    s_state.active_events_tail = event;
}

// Links the event behind `after`, or at the head when `after` is null.
void InsertAfter(TimingEvent* event, TimingEvent* after)
{
  InsertBefore(event, after ? after->m_next : s_state.active_events_head);
}

// Before the first event with a greater or equal time: a new event runs before older ones due at the same tick.
void AddActiveEvent(TimingEvent* event)
{
  DebugAssert(!event->m_prev && !event->m_next);
  TimingEvent* current = s_state.active_events_head;
  while (current && current->m_next_run_time < event->m_next_run_time)
    current = current->m_next;
  InsertBefore(event, current);
  s_state.active_event_count++;
}

void RemoveActiveEvent(TimingEvent* event)
{
  DebugAssert(s_state.active_event_count > 0);
  Unlink(event);
  s_state.active_event_count--;
}

// Moves an active event to its place after its next run time changed.
void SortEvent(TimingEvent* event)
{
  const u64 new_time = event->m_next_run_time;

  if (event->m_next && event->m_next->m_next_run_time < new_time)
  {
    // Later: walk forward, stop before the first greater-or-equal event.
    const bool was_head = (event == s_state.active_events_head);
    TimingEvent* current = event->m_next;
    Unlink(event);
    while (current && current->m_next_run_time < new_time)
      current = current->m_next;
    InsertBefore(event, current);

    // A head that moved back hands the downcount to its successor.
    if ((was_head || event == s_state.active_events_head) && !s_state.current_event)
      UpdateCPUDowncount();
  }
  else if (event->m_prev && event->m_prev->m_next_run_time > new_time)
  {
    // Earlier: walk backward, stop after the first smaller-or-equal event.
    TimingEvent* current = event->m_prev;
    Unlink(event);
    while (current && current->m_next_run_time > new_time)
      current = current->m_prev;
    InsertAfter(event, current);

    if (event == s_state.active_events_head)
      UpdateCPUDowncount();
  }
}

// Re-inserts every event by the new-event rule, as after a lenient load.
void SortEvents()
{
  std::vector<TimingEvent*> events;
  events.reserve(s_state.active_event_count);
  for (TimingEvent* event = s_state.active_events_head; event; event = event->m_next)
    events.push_back(event);

  s_state.active_events_head = nullptr;
  s_state.active_events_tail = nullptr;
  s_state.active_event_count = 0;
  for (TimingEvent* event : events)
  {
    event->m_prev = nullptr;
    event->m_next = nullptr;
    AddActiveEvent(event);
  }
}

// Runs every event due up to the global tick counter, in time order. The counter is read again after
// each callback: a machine reset inside one (a board's reset at the frame end) restarts it, and the
// events of the reset machine must not be run on to the old time.
void RunEventsUntilGlobalTick()
{
  TimingEvent* event = s_state.active_events_head;
  while (event && event->m_next_run_time <= s_state.global_tick_counter)
  {
    s_state.event_run_tick_counter = event->m_next_run_time;
    while (event && s_state.event_run_tick_counter >= event->m_next_run_time)
    {
      const u64 run_tick = s_state.event_run_tick_counter;
      s_state.current_event = event;
      s_state.current_event_next_run_time = event->m_next_run_time + static_cast<u64>(static_cast<s64>(event->m_interval));
      const u32 ticks = static_cast<u32>(run_tick - event->m_last_run_time);
      const u32 ticks_late = static_cast<u32>(run_tick - event->m_next_run_time);
      event->m_last_run_time = run_tick;

      event->m_callback(event->m_callback_param, ticks, ticks_late);

      if (event->m_active)
      {
        event->m_next_run_time = s_state.current_event_next_run_time;
        SortEvent(event);
      }
      event = s_state.active_events_head;
    }
    event = s_state.active_events_head;
  }

  s_state.event_run_tick_counter = s_state.global_tick_counter;
  s_state.current_event = nullptr;
}

void DispatchPendingInterrupt()
{
  if (IsCPUInterruptPending())
    CPU::DispatchInterrupt();
}

TimingEvent* FindActiveEventByName(std::string_view name)
{
  for (TimingEvent* event = s_state.active_events_head; event; event = event->m_next)
  {
    if (event->m_name == name)
      return event;
  }
  return nullptr;
}

void WarnMissingEvent(std::string_view name)
{
  WARNING_LOG("Save state has event '{}', but couldn't find this event when loading.", name);
}

bool DoStateWrite(StateWrapper& sw, bool strict)
{
  sw.Do(&s_state.event_run_tick_counter);
  sw.Do(&s_state.global_tick_counter);
  sw.Do(&s_state.active_event_count);

  s32 running_index = -1;
  s32 index = 0;
  for (TimingEvent* event = s_state.active_events_head; event; event = event->m_next, index++)
  {
    u64 next_run_time = event->m_next_run_time;
    if (event == s_state.current_event)
    {
      next_run_time = s_state.current_event_next_run_time;
      running_index = index;
    }
    sw.Do(&event->m_name);
    sw.Do(&next_run_time);
    sw.Do(&event->m_last_run_time);
    sw.Do(&event->m_period);
    sw.Do(&event->m_interval);
  }

  if (strict)
    sw.Do(&running_index);

  return !sw.HasError();
}

struct SavedEvent
{
  std::string name;
  u64 next_run_time;
  u64 last_run_time;
  s32 period;
  s32 interval;
};

// An event that repeats every 0 or fewer cycles would run forever at one tick; one due before the
// scheduler's own tick was never saved by it and would be run over and over to catch up; one that ran
// after its due time or after the clock's tick was never saved either, and would be handed some four
// billion cycles at its next run. An event lies at most as far ahead as its device schedules it (2^32
// cycles, a 32-bit schedule or interval, unless the device says less); one due later would hold back
// what it drives (the frame's end) for that long. Most devices' reach scales with the clock: theirs holds
// where the state was made at this clock (a strict load, whose identity holds the clock); one that may
// come from another overclock, and loads at the running one, is held to 2^32. Each run of an event its
// callback does not schedule again puts it one interval on from its due time, so its interval is held
// to the same reach, and to no less than the device repeats it at.
bool HasValidTiming(StateWrapper& sw, const SavedEvent& saved, const TimingEvent& event, u64 event_run_tick_counter,
                    u64 global_tick_counter, bool at_this_clock)
{
  if (saved.period <= 0 || saved.interval <= 0)
  {
    return sw.Refuse(vorlax_log_channel,
                     fmt::format("Save state has invalid timing for event '{}': period {}, interval {}.", saved.name,
                                 saved.period, saved.interval));
  }
  if (saved.next_run_time < event_run_tick_counter)
  {
    return sw.Refuse(vorlax_log_channel,
                     fmt::format("Save state has event '{}' due at tick {}, before the scheduler's tick {}.",
                                 saved.name, saved.next_run_time, event_run_tick_counter));
  }
  if (saved.last_run_time > saved.next_run_time || saved.last_run_time > global_tick_counter)
  {
    return sw.Refuse(
      vorlax_log_channel,
      fmt::format("Save state has event '{}' last run at tick {}, after its due tick {} or the clock's tick {}.",
                  saved.name, saved.last_run_time, saved.next_run_time, global_tick_counter));
  }
  constexpr u64 SCHEDULE_REACH = u64{1} << 32;
  const u64 most_ahead = at_this_clock ? event.GetMostTicksAhead() : SCHEDULE_REACH;
  if (saved.next_run_time > global_tick_counter && saved.next_run_time - global_tick_counter > most_ahead)
  {
    return sw.Refuse(
      vorlax_log_channel,
      fmt::format("Save state has event '{}' due at tick {}, more than {} ticks after the clock's tick {}.", saved.name,
                  saved.next_run_time, most_ahead, global_tick_counter));
  }
  if (static_cast<u64>(saved.interval) > most_ahead || static_cast<u32>(saved.interval) < event.GetLeastInterval())
  {
    return sw.Refuse(vorlax_log_channel,
                     fmt::format("Save state has event '{}' repeating every {} ticks, where its device repeats it "
                                 "every {} to {} ticks.",
                                 saved.name, saved.interval, event.GetLeastInterval(), most_ahead));
  }
  return true;
}

// Outside a callback both counters are equal; inside one the event's tick trails the global
// counter by at most one slice. Counters near the top of their range would wrap.
bool HasValidTickCounters(StateWrapper& sw, u64 event_run_tick_counter, u64 global_tick_counter)
{
  constexpr u64 MAX_TICK_COUNTER = u64{1} << 62;
  if (event_run_tick_counter <= global_tick_counter && global_tick_counter < MAX_TICK_COUNTER &&
      global_tick_counter - event_run_tick_counter <= MachineClock::GetTicksPerSecond())
  {
    return true;
  }
  return sw.Refuse(vorlax_log_channel,
                   fmt::format("Save state has invalid tick counters: event run tick {}, global tick {}.",
                               event_run_tick_counter, global_tick_counter));
}

void ApplySavedTimes(TimingEvent* event, const SavedEvent& saved)
{
  event->m_next_run_time = saved.next_run_time;
  event->m_last_run_time = saved.last_run_time;
  event->m_period = saved.period;
  event->m_interval = saved.interval;
}

// Hands the saved times to the active events of the same name; names without an event are skipped.
// An active event the state does not name restarts its interval at the loaded clock, as if it had
// been activated at the load: left at its old time it would run once per interval to catch up.
// Nothing changes unless every matched event has valid timing.
bool ApplySavedEventsByName(StateWrapper& sw, const std::vector<SavedEvent>& saved, u64 event_run_tick_counter, u64 now)
{
  std::vector<std::pair<TimingEvent*, const SavedEvent*>> matched;
  matched.reserve(saved.size());
  for (const SavedEvent& ev : saved)
  {
    TimingEvent* event = FindActiveEventByName(ev.name);
    if (!event)
    {
      WarnMissingEvent(ev.name);
      continue;
    }
    if (!HasValidTiming(sw, ev, *event, event_run_tick_counter, now, false))
      return false;
    matched.emplace_back(event, &ev);
  }

  for (TimingEvent* event = s_state.active_events_head; event; event = event->m_next)
  {
    event->m_last_run_time = now;
    event->m_next_run_time = now + static_cast<u64>(std::max(event->m_interval, 1));
  }
  for (const auto& [event, ev] : matched)
    ApplySavedTimes(event, *ev);
  return true;
}

bool DoStateReadOld(StateWrapper& sw)
{
  u32 tick_counter = 0;
  sw.Do(&tick_counter);

  u32 count = 0;
  sw.Do(&count);
  std::vector<SavedEvent> saved;
  for (u32 i = 0; i < count && !sw.HasError(); i++)
  {
    SavedEvent ev = {};
    u32 until_next = 0, since_last = 0;
    sw.DoString(&ev.name);
    sw.Do(&until_next);
    sw.Do(&since_last);
    sw.Do(&ev.period);
    sw.Do(&ev.interval);
    if (sw.GetVersion() < 43)
    {
      u32 unused = 0;
      sw.Do(&unused);
    }
    ev.next_run_time = static_cast<u64>(tick_counter) + until_next;
    ev.last_run_time = static_cast<u64>(tick_counter) - since_last;
    if (!sw.HasError())
      saved.push_back(std::move(ev));
  }

  if (sw.HasError() || !ApplySavedEventsByName(sw, saved, tick_counter, tick_counter))
    return false;

  s_state.global_tick_counter = tick_counter;
  s_state.event_run_tick_counter = tick_counter;
  s_state.current_event = nullptr;
  SortEvents();
  UpdateCPUDowncount();
  return true;
}

bool ReadSavedEvents(StateWrapper& sw, std::vector<SavedEvent>* saved)
{
  u32 count = 0;
  sw.Do(&count);
  if (sw.HasError())
    return sw.Refuse(vorlax_log_channel, "Save state's event count runs past the end of the data.");
  for (u32 i = 0; i < count; i++)
  {
    SavedEvent ev = {};
    sw.DoString(&ev.name);
    if (sw.HasError())
      return sw.Refuse(
        vorlax_log_channel,
        fmt::format("Save state's event {} of the count {}: its name runs past the end of the data.", i + 1, count));
    sw.Do(&ev.next_run_time);
    sw.Do(&ev.last_run_time);
    sw.Do(&ev.period);
    sw.Do(&ev.interval);
    if (sw.HasError())
    {
      return sw.Refuse(
        vorlax_log_channel,
        fmt::format("Save state's event {} of the count {} ('{}'): its times run past the end of the data.", i + 1,
                    count, ev.name));
    }
    saved->push_back(std::move(ev));
  }
  return true;
}

// The scheduler keeps its list in due order and runs only its head, so an event saved behind one due
// later would wait for it (the frame's end with it). Only the running event stands at its old place,
// saved with its pending time.
bool IsInDueOrder(StateWrapper& sw, const std::vector<SavedEvent>& saved, s32 running_index)
{
  const SavedEvent* previous = nullptr;
  for (size_t i = 0; i < saved.size(); i++)
  {
    if (static_cast<s32>(i) == running_index)
      continue;
    if (previous && saved[i].next_run_time < previous->next_run_time)
    {
      return sw.Refuse(
        vorlax_log_channel,
        fmt::format("Save state lists event '{}' due at tick {} after event '{}' due at tick {}: the list is not in "
                    "due order.",
                    saved[i].name, saved[i].next_run_time, previous->name, previous->next_run_time));
    }
    previous = &saved[i];
  }
  return true;
}

bool DoStateReadLenient(StateWrapper& sw, u64 event_run_tick_counter, u64 global_tick_counter)
{
  std::vector<SavedEvent> saved;
  if (!ReadSavedEvents(sw, &saved))
    return false;

  if (!ApplySavedEventsByName(sw, saved, event_run_tick_counter, global_tick_counter))
    return false;

  s_state.event_run_tick_counter = event_run_tick_counter;
  s_state.global_tick_counter = global_tick_counter;
  s_state.current_event = nullptr;
  SortEvents();
  UpdateCPUDowncount();
  return true;
}

bool DoStateReadStrict(StateWrapper& sw, u64 event_run_tick_counter, u64 global_tick_counter)
{
  std::vector<SavedEvent> saved;
  if (!ReadSavedEvents(sw, &saved))
    return false;

  // Validate everything before touching an event, so a rejected state leaves the schedule alone.
  std::vector<TimingEvent*> matched;
  matched.reserve(saved.size());
  bool all_matched = true;
  for (const SavedEvent& ev : saved)
  {
    TimingEvent* event = FindActiveEventByName(ev.name);
    if (!event)
    {
      WarnMissingEvent(ev.name);
      all_matched = false;
      continue;
    }
    if (std::find(matched.begin(), matched.end(), event) != matched.end())
      return sw.Refuse(vorlax_log_channel, fmt::format("Save state lists event '{}' more than once.", ev.name));
    if (!HasValidTiming(sw, ev, *event, event_run_tick_counter, global_tick_counter, true))
      return false;
    matched.push_back(event);
  }

  if (!all_matched || matched.size() != s_state.active_event_count)
  {
    for (TimingEvent* event = s_state.active_events_head; event; event = event->m_next)
      ERROR_LOG("Active event after restore: '{}'", event->m_name);
    return sw.Refuse(vorlax_log_channel, fmt::format("Event set mismatch: {} saved, {} matched, {} active.",
                                                     saved.size(), matched.size(), s_state.active_event_count));
  }

  s32 running_index = -1;
  sw.Do(&running_index);
  if (sw.HasError())
    return sw.Refuse(vorlax_log_channel, "Save state's running event index runs past the end of the data.");
  if (running_index < -1 || running_index >= static_cast<s32>(matched.size()))
  {
    return sw.Refuse(vorlax_log_channel, fmt::format("Save state has invalid running event index {} for {} events.",
                                                     running_index, matched.size()));
  }
  if (!IsInDueOrder(sw, saved, running_index))
    return false;

  s_state.event_run_tick_counter = event_run_tick_counter;
  s_state.global_tick_counter = global_tick_counter;
  s_state.current_event = nullptr;
  for (size_t i = 0; i < matched.size(); i++)
    ApplySavedTimes(matched[i], saved[i]);

  // Relink in the saved order.
  s_state.active_events_head = nullptr;
  s_state.active_events_tail = nullptr;
  for (TimingEvent* event : matched)
  {
    event->m_prev = nullptr;
    event->m_next = nullptr;
    InsertBefore(event, nullptr);
  }

  // The running event was saved with its pending next run time.
  if (running_index >= 0)
    SortEvent(matched[static_cast<size_t>(running_index)]);

  UpdateCPUDowncount();
  return true;
}

} // namespace

u64 GetGlobalTickCounter()
{
  if (s_state.current_event)
    return s_state.global_tick_counter;
  return s_state.event_run_tick_counter + CPU::g_state.pending_ticks;
}

u64 GetEventRunTickCounter()
{
  return s_state.event_run_tick_counter;
}

void Reset()
{
  // Events that stay active over the reset keep their distance to now, and their first run counts
  // the cycles since the reset: the counters restart at 0, and a due time left on the old count
  // would hold the event (a board's sub-CPU slice) for as long as the machine had run.
  const u64 now = Now();
  const auto rebase = [now](u64 tick) { return tick > now ? tick - now : 0; };
  for (TimingEvent* event = s_state.active_events_head; event; event = event->m_next)
  {
    event->m_next_run_time = rebase(event->m_next_run_time);
    event->m_last_run_time = rebase(event->m_last_run_time);
  }
  if (s_state.current_event)
    s_state.current_event_next_run_time = rebase(s_state.current_event_next_run_time);

  s_state.global_tick_counter = 0;
  s_state.event_run_tick_counter = 0;
  s_state.frame_done = false;
  g_running_events_inside_block = 0;
}

void Shutdown()
{
  Assert(s_state.active_event_count == 0);
}

void UpdateCPUDowncount()
{
  if (IsCPUInterruptPending())
  {
    CPU::g_state.downcount = 0;
    return;
  }

  // Distance to the head, kept within 32 bits: an overdue head (an event a lenient load left at
  // its own time) is due now, and one 2^32 or more cycles away must not wrap to a small count.
  const TimingEvent* head = s_state.active_events_head;
  const u64 run_tick = s_state.event_run_tick_counter;
  if (!head)
    CPU::g_state.downcount = 0xFFFFFFFFu;
  else if (head->m_next_run_time <= run_tick)
    CPU::g_state.downcount = 0;
  else
    CPU::g_state.downcount = static_cast<u32>(std::min<u64>(head->m_next_run_time - run_tick, 0xFFFFFFFFu));
}

void RunEvents()
{
  DebugAssert(!s_state.current_event);

  do
  {
    // The pending ticks always move into the clock, due event or not: with nothing due inside the
    // downcount's range they would otherwise pile up to it and the loop would never end.
    const u32 pending_ticks = CPU::g_state.pending_ticks;
    const u64 new_global_ticks = s_state.global_tick_counter + pending_ticks;
    CPU::g_state.gte_completion_tick =
      (CPU::g_state.gte_completion_tick > pending_ticks) ? (CPU::g_state.gte_completion_tick - pending_ticks) : 0;
    CPU::g_state.muldiv_completion_tick = (CPU::g_state.muldiv_completion_tick > pending_ticks) ?
                                            (CPU::g_state.muldiv_completion_tick - pending_ticks) :
                                            0;
    CPU::g_state.pending_ticks = 0;
    s_state.global_tick_counter = new_global_ticks;
    RunEventsUntilGlobalTick();

    DispatchPendingInterrupt();
    UpdateCPUDowncount();
  } while (CPU::g_state.pending_ticks >= CPU::g_state.downcount);

  if (s_state.frame_done)
  {
    if (g_running_events_inside_block)
    {
      CPU::g_state.downcount = 0;
    }
    else
    {
      s_state.frame_done = false;
      SystemHooks::ProcessPendingArcadeSave();
    }
  }
}

void RunDueEvents()
{
  RunEventsUntilGlobalTick();
  DispatchPendingInterrupt();
  UpdateCPUDowncount();
}

void CancelRunningEvent()
{
  TimingEvent* event = s_state.current_event;
  if (!event)
    return;

  if (event->m_active)
  {
    event->m_next_run_time = s_state.current_event_next_run_time;
    SortEvent(event);
  }
  s_state.current_event = nullptr;
}

void SetFrameDone()
{
  s_state.frame_done = true;
}

bool IsFrameDone()
{
  return s_state.frame_done;
}

u32 GetActiveEventCount()
{
  return s_state.active_event_count;
}

TimingEvent* FindActiveEvent(std::string_view name)
{
  return FindActiveEventByName(name);
}

bool DoState(StateWrapper& sw, bool strict)
{
  if (sw.IsWriting())
    return DoStateWrite(sw, strict);

  if (sw.GetVersion() < 71)
    return DoStateReadOld(sw);

  u64 event_run_tick_counter = 0;
  u64 global_tick_counter = 0;
  sw.Do(&event_run_tick_counter);
  sw.Do(&global_tick_counter);
  if (sw.HasError())
    return sw.Refuse(vorlax_log_channel, "Save state's tick counters run past the end of the data.");
  if (!HasValidTickCounters(sw, event_run_tick_counter, global_tick_counter))
    return false;

  return strict ? DoStateReadStrict(sw, event_run_tick_counter, global_tick_counter) :
                  DoStateReadLenient(sw, event_run_tick_counter, global_tick_counter);
}

} // namespace TimingEvents

using TimingEvents::s_state;

TimingEvent::TimingEvent(std::string_view name, s32 period, s32 interval, TimingEventCallback callback,
                         void* parameter)
  : m_callback(callback), m_callback_param(parameter), m_period(period), m_interval(interval), m_name(name)
{
  m_last_run_time = TimingEvents::Now();
  m_next_run_time = m_last_run_time + static_cast<u64>(static_cast<s64>(interval));
}

TimingEvent::~TimingEvent()
{
  Deactivate();
}

u32 TimingEvent::GetTicksSinceLastExecution() const
{
  return static_cast<u32>(TimingEvents::Now() - m_last_run_time);
}

void TimingEvent::Schedule(u32 ticks)
{
  const u64 now = TimingEvents::Now();
  const u64 next = now + ticks;

  if (s_state.current_event == this)
    s_state.current_event_next_run_time = next;

  if (m_active)
  {
    // The running event takes its new time when its callback returns.
    if (s_state.current_event == this)
      return;

    m_next_run_time = next;
    TimingEvents::SortEvent(this);
    if (s_state.active_events_head == this)
      TimingEvents::UpdateCPUDowncount();
    return;
  }

  m_next_run_time = next;
  m_last_run_time = now;
  m_active = true;
  TimingEvents::AddActiveEvent(this);
  if (s_state.active_events_head == this)
    TimingEvents::UpdateCPUDowncount();
}

void TimingEvent::SetPeriodAndSchedule(u32 ticks)
{
  m_period = static_cast<s32>(ticks);
  m_interval = static_cast<s32>(ticks);
  Schedule(ticks);
}

void TimingEvent::Delay(u32 ticks)
{
  if (!m_active)
    Panic("Trying to delay an inactive event");

  m_next_run_time += ticks;
  TimingEvents::SortEvent(this);
  if (s_state.active_events_head == this)
    TimingEvents::UpdateCPUDowncount();
}

void TimingEvent::InvokeEarly(bool force)
{
  if (!m_active)
    return;

  const u64 now = TimingEvents::Now();
  if (m_last_run_time >= now)
    return;

  Assert(s_state.current_event != this);

  const u32 ticks = static_cast<u32>(now - m_last_run_time);
  if (!force && static_cast<s32>(ticks) < m_period)
    return;

  m_next_run_time = now + static_cast<u64>(static_cast<s64>(m_interval));
  m_last_run_time = now;
  TimingEvents::SortEvent(this);
  if (s_state.active_events_head == this)
    TimingEvents::UpdateCPUDowncount();

  m_callback(m_callback_param, ticks, 0);
}

void TimingEvent::Activate()
{
  if (m_active)
    return;
  Schedule(static_cast<u32>(m_interval));
}

void TimingEvent::Deactivate()
{
  if (!m_active)
    return;

  const bool was_head = (s_state.active_events_head == this);
  m_active = false;
  TimingEvents::RemoveActiveEvent(this);
  if (was_head && s_state.active_events_head && !s_state.current_event)
    TimingEvents::UpdateCPUDowncount();
}
