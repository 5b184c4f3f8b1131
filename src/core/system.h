// Machine state and clock queries used by the CPU, the bus and the devices.
#pragma once

#include "common/types.h"

class SocketMultiplexer;

namespace System {

enum class State : u32
{
  Shutdown = 0,
  Starting = 1,
  Running = 2,
  Paused = 3,
  Stopping = 4,
};

// Set by the CPU core around its own RunEvents call between a branch and its delay slot:
// the frame continuation then waits for the next downcount check.
extern u8 g_running_events_inside_block;

State GetState();
void SetState(State state);
bool IsRunning();
bool IsPaused();
// Running or paused: a machine exists.
bool IsValid();

u32 GetFrameNumber();

// Effective CPU clock ratio N/D (both 1 without overclocking).
u32 GetCPUClockRatioNumerator();
u32 GetCPUClockRatioDenominator();
void SetCPUClockRatio(u32 numerator, u32 denominator);
// Longest execution slice: ceil(3386880 * N / D) cycles.
u32 GetMaxSliceTicks();

// Whether the loaded BIOS is a known second-generation console image (the SIO2 page answers).
bool IsSecondGenerationBIOS();

// Postponed end-of-frame work, run by TimingEvents::RunEvents once the frame is done.
void ProcessPendingArcadeSave();
// Asks the run loop to leave CPU execution at the next frame end.
void RequestExecutionExit();

// Running -> Paused (true) or Paused -> Running (false); anything else does nothing.
// Tells the GDB server after each change.
void PauseSystem(bool paused);

// The sockets of the emulation thread, created on first use; null when they cannot be.
SocketMultiplexer* GetSocketMultiplexer();
// Destroys the multiplexer once no socket is open any more.
void ReleaseSocketMultiplexer();

// Stops a running or paused machine; the run loop destroys it when control returns there.
void ShutdownSystem(bool save_resume_state);

} // namespace System
