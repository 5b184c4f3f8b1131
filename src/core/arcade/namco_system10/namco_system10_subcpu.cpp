/*
 * Turns elapsed system ticks into whole board cycles, makes the periodic event that drives a
 * board, and carries both through save states. The fraction left by one conversion is an input to
 * the next, so a board must keep one remainder variable and save it with its other state.
 */
#include "core/arcade/namco_system10/namco_system10_subcpu.h"
#include "core/system.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <limits>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {

u64 ConvertSubCPUTicks(u64& remainder, u32 ticks, u32 cycles_per_second)
{
  const u64 rate = std::max<u32>(System::GetTicksPerSecond(), 1);
  // With a rate of 10, 3 cycles per second and 4 ticks, the total is 12: one cycle, remainder 2.
  // The next 4 ticks give 14: one cycle, remainder 4.
  const u64 total = u64{cycles_per_second} * ticks + remainder;
  remainder = total % rate;
  return total / rate;
}

std::unique_ptr<TimingEvent> CreateSubCPUEvent(std::string_view name, u32 divisor, TimingEventCallback callback,
                                               void* parameter)
{
  const s32 period = static_cast<s32>(std::max<u32>(System::GetTicksPerSecond() / divisor, 1));
  auto event = std::make_unique<TimingEvent>(name, period, period, callback, parameter);
  // The clock may change after the event is made, and a state saved then carries this period: the
  // farthest is the period at the fastest 32-bit tick rate.
  event->SetMostTicksAhead(std::max<u32>(std::numeric_limits<u32>::max() / divisor, 1));
  event->Schedule(static_cast<u32>(period));
  return event;
}

bool DoSubCPURemainder(StateWrapper& sw, u64& remainder, std::string_view board)
{
  // Loading goes through a copy, so a refused value never reaches the live remainder.
  u64 value = remainder;
  sw.Do(&value);
  if (!sw.IsReading())
    return true;
  if (sw.HasError())
    return false;
  if (value > std::numeric_limits<u32>::max())
  {
    ERROR_LOG("{} state has a tick remainder of {}, a whole cycle or more.", board, value);
    return false;
  }
  remainder = value;
  return true;
}

bool DoSubCPUEventFlag(StateWrapper& sw, TimingEvent* event)
{
  bool active = event && event->IsActive();
  sw.Do(&active);
  if (!sw.IsReading())
    return true;
  if (sw.HasError() || (active && !event))
    return false;
  if (!event)
    return true;
  event->Deactivate();
  if (active)
    event->Schedule(1);
  return true;
}

} // namespace NamcoSystem10
