// What the System 10 H8 daughterboards (P-DRIVE, MGEXIO) share around their core: the budget of
// states from elapsed ticks, one step of the core with its fault reported once per run, and the
// acceptance of a pending interrupt after a step.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <memory>
#include <optional>

namespace NamcoSystem10 {

inline constexpr u32 H8_BOARD_CLOCK = 14745600;
inline constexpr u32 H8_SLEEP_STATES = 16;
inline constexpr u32 H8_MIN_STEP_STATES = 2;

// A cleared core in advanced mode with the board's byte callbacks and fetch window, reset.
void ResetH8Core(H8Core& core, void* context, H8Core::ReadCallback read, H8Core::WriteCallback write,
                 const u8* fetch_window, u32 fetch_size);

// The states of one event period of `divisor` per second at the board clock, rounded up: the most a
// budget can legitimately hold between slices.
s64 MaxH8SliceBudget(u32 divisor);

// One step: 16 states while asleep, else one instruction (2 states when it reports none). On a fault
// nothing is returned and `report` (error, line, pc, opcode) runs once until `fault_logged` is cleared.
template<typename Report>
std::optional<u32> StepH8(H8Core& core, bool& fault_logged, Report&& report)
{
  if (core.sleeping)
    return H8_SLEEP_STATES;
  const u32 pc = core.pc & 0xFFFFFF;
  core.Step();
  if (core.error_code != H8Core::None)
  {
    if (!fault_logged)
      report(core.error_code, core.error_line, pc, core.ir);
    fault_logged = true;
    return std::nullopt;
  }
  return static_cast<s32>(core.states) > 0 ? core.states : H8_MIN_STEP_STATES;
}

// Accepts the interrupt the controller picks, if any: enters it, sets CCR.UI unless SYSCR.UE is set,
// takes it from the pending set (an IRQ's flag stays while its level-sensed pin is active). Returns
// the states the entry charged, 0 when nothing was accepted.
u32 DispatchH8Interrupt(H8Core& core, H8InterruptState& interrupts, u8 syscr);

} // namespace NamcoSystem10
