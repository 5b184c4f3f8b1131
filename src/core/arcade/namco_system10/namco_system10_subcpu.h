// What the System 10 daughterboards with a processor of their own share: the run event that slices
// emulated time, the conversion of system ticks into the board's clock with the remainder carried,
// and the event's active flag in a save state.
#pragma once

#include "core/timing_event.h"

#include "common/types.h"

#include <memory>
#include <string_view>

class StateWrapper;

namespace NamcoSystem10 {

// Board cycles for `ticks` system ticks at `cycles_per_second`: (ticks x rate + remainder) / the
// system's ticks per second, read now so that overclocking the console never speeds a board up.
u64 ConvertSubCPUTicks(u64& remainder, u32 ticks, u32 cycles_per_second);

// A periodic event of max(1, ticks per second / divisor) ticks, scheduled one interval ahead.
std::unique_ptr<TimingEvent> CreateSubCPUEvent(std::string_view name, u32 divisor, TimingEventCallback callback,
                                               void* parameter);

// The remainder ConvertSubCPUTicks carries; a loaded one of a whole cycle or more (the system's tick
// rate is 32-bit) is refused, as it would have the next slice run up to billions of cycles.
bool DoSubCPURemainder(StateWrapper& sw, u64& remainder, std::string_view board);

// The event's active flag: on load an active event runs one tick ahead until the timing-event
// section restores its time, an inactive one is deactivated. A saved true without an event fails.
bool DoSubCPUEventFlag(StateWrapper& sw, TimingEvent* event);

} // namespace NamcoSystem10
