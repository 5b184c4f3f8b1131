// What the System 10 H8 daughterboards (P-DRIVE, MGEXIO) share around their core: the budget of
// states from elapsed ticks, one step of the core with its fault reported once per run, and the
// acceptance of a pending interrupt after a step.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <memory>
#include <string_view>

class StateWrapper;

namespace NamcoSystem10 {

inline constexpr u32 H8_BOARD_CLOCK = 14745600;
inline constexpr u32 H8_SLEEP_STATES = 16;
inline constexpr u32 H8_MIN_STEP_STATES = 2;

// The board's byte callbacks and its fetch window (from address 0): at a reset, and again after a
// state load replaced the core's record.
void AttachH8Core(H8Core& core, void* context, H8Core::ReadCallback read, H8Core::WriteCallback write,
                  const u8* fetch_window, u32 fetch_size);
// A cleared core in advanced mode, attached, reset.
void ResetH8Core(H8Core& core, void* context, H8Core::ReadCallback read, H8Core::WriteCallback write,
                 const u8* fetch_window, u32 fetch_size);

// The board's budget of states in a save state. A legitimate one never holds more than one slice,
// the states of one event period of `slices_per_second` rounded up; a larger one is refused.
bool DoH8Budget(StateWrapper& sw, s64& budget, u32 slices_per_second, std::string_view board);

// One step: its states, 16 while asleep, else one instruction's (2 when it reports none). On a fault
// 0 is returned and `report` (error, line, pc, opcode) runs once until `fault_logged` is cleared.
template<typename Report>
u32 StepH8(H8Core& core, bool& fault_logged, Report&& report)
{
  if (core.sleeping)
    return H8_SLEEP_STATES;
  const u32 pc = core.pc & 0xFFFFFF;
  core.Step();
  if (core.error_code != H8Core::None) [[unlikely]]
  {
    if (!fault_logged)
      report(core.error_code, core.error_line, pc, core.ir);
    fault_logged = true;
    return 0;
  }
  return static_cast<s32>(core.states) > 0 ? core.states : H8_MIN_STEP_STATES;
}

// Accepts the interrupt the controller picks, if any: enters it, sets CCR.UI unless SYSCR.UE is set,
// takes it from the pending set (an IRQ's flag stays while its level-sensed pin is active). Returns
// the states the entry charged, 0 when nothing was accepted.
u32 DispatchH8Interrupt(H8Core& core, H8InterruptState& interrupts, u8 syscr);

} // namespace NamcoSystem10
