/*
 * Turns device line changes and guest register writes into the CPU's external interrupt request.
 * The functions share s_state, and whatever changes status or mask ends by calling
 * UpdateCPUInterruptRequest, so that CAUSE follows them. A latched status bit outlives the fall of
 * its line; a guest write, a reset or a state load can clear it.
 */
#include "core/interrupt_controller.h"
#include "core/cpu/cpu_core.h"

#include "common/log.h"
#include "common/state_wrapper.h"

LOG_CHANNEL(InterruptController);

namespace InterruptController {
namespace {

inline constexpr u32 CAUSE_EXTERNAL_INTERRUPT_BIT = 1u << 10;
inline constexpr u32 STATUS_OFFSET = 0;
inline constexpr u32 MASK_OFFSET = 4;

struct ControllerState
{
  u32 interrupt_status = 0;
  u32 interrupt_mask = 0;
  u32 line_state = 0;
};

ControllerState s_state;

// CAUSE bit 10 follows status AND mask; a newly pending, enabled interrupt ends the CPU's block.
void UpdateCPUInterruptRequest()
{
  CPU::State& cpu = CPU::g_state;
  const bool request = (s_state.interrupt_status & s_state.interrupt_mask) != 0;
  const u32 old_cause = cpu.CAUSE;
  cpu.CAUSE = request ? (old_cause | CAUSE_EXTERNAL_INTERRUPT_BIT) : (old_cause & ~CAUSE_EXTERNAL_INTERRUPT_BIT);
  // With request true, a changed CAUSE means bit 10 has just gone from 0 to 1. The downcount is
  // zeroed only if SR bit 0 is also set and SR enables a pending CAUSE bit among bits 8-15.
  if (cpu.CAUSE != old_cause && request && (cpu.SR & 1u) != 0 && (cpu.SR & cpu.CAUSE & 0xFF00u) != 0)
    cpu.downcount = 0;
}

} // namespace

void Reset()
{
  s_state = {};
  UpdateCPUInterruptRequest();
}

bool DoState(StateWrapper& sw)
{
  sw.Do(&s_state.interrupt_status);
  sw.Do(&s_state.interrupt_mask);
  // States before version 63 hold no line levels, so a latched line loads as high and must fall
  // before it can latch again.
  if (sw.GetVersion() >= 63)
    sw.Do(&s_state.line_state);
  else if (sw.IsReading())
    s_state.line_state = s_state.interrupt_status;

  if (sw.IsReading())
    UpdateCPUInterruptRequest();

  return !sw.HasError();
}

void SetLineState(IRQ irq, bool state)
{
  const u32 bit = 1u << static_cast<u32>(irq);
  const u32 new_line_state = (s_state.line_state & ~bit) | (state ? bit : 0u);
  if (new_line_state == s_state.line_state)
    return;

  // Only a rising edge latches the status; a falling line changes just the level.
  s_state.interrupt_status |= (new_line_state & ~s_state.line_state);
  s_state.line_state = new_line_state;
  UpdateCPUInterruptRequest();
}

u32 ReadRegister(u32 offset)
{
  switch (offset)
  {
    case STATUS_OFFSET:
      return s_state.interrupt_status;
    case MASK_OFFSET:
      return s_state.interrupt_mask;
    default:
      ERROR_LOG("Invalid read at offset 0x{:08X}", offset);
      return 0xFFFFFFFFu;
  }
}

void WriteRegister(u32 offset, u32 value)
{
  value &= REGISTER_WRITE_MASK;
  switch (offset)
  {
    case MASK_OFFSET:
      s_state.interrupt_mask = value;
      break;
    case STATUS_OFFSET:
      // Writing 0 acknowledges a bit and writing 1 keeps it: status 0x005 after a write of 0x004
      // is 0x004.
      s_state.interrupt_status &= value;
      break;
    default:
      ERROR_LOG("Invalid write at offset 0x{:08X}", offset);
      return;
  }
  UpdateCPUInterruptRequest();
}

u32 GetStatus()
{
  return s_state.interrupt_status;
}

u32 GetMask()
{
  return s_state.interrupt_mask;
}

u32 GetLineState()
{
  return s_state.line_state;
}

} // namespace InterruptController
