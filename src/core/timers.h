// The three 16-bit root counters at 0x1F801100-0x1F80112F.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace Timers {

inline constexpr u32 NUM_TIMERS = 3;

// Reset values of every counter; (re)schedules the system-clock event.
void Reset();
// Deactivates the system-clock event when the machine is destroyed.
void Shutdown();
bool DoState(StateWrapper& sw);

// Debug window, drawn into the current ImGui frame.
void DrawDebugStateWindow();

// Register access, offset within 0x1F801100-0x1F80113F.
u32 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u32 value);

// Gate level from the GPU's display timing: counter 0 hblank, counter 1 vblank.
void SetGate(u32 timer, bool state);

// External clocks (dot clock for counter 0, hblanks for counter 1) while external counting is on.
bool IsExternalCountingEnabled(u32 timer);
// Advances a counter by externally counted ticks and checks for its interrupt.
void AddTicks(u32 timer, u32 ticks);
// Reached flags, wrap and interrupt after the counter moved from old_counter.
void CheckForIRQ(u32 timer, u32 old_counter);

// Reschedules the system-clock event for the earliest possible interrupt.
void UpdateSysClkEvent();

// Register views for debugging and tests.
u32 GetCounter(u32 timer);
u32 GetMode(u32 timer);
u32 GetTarget(u32 timer);

} // namespace Timers
