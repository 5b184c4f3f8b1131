#include "core/arcade/h8_3002_peripherals.h"

namespace NamcoSystem12 {
namespace {

constexpr u32 NMI_VECTOR = 7;
constexpr u32 FIRST_IRQ_VECTOR = 12;
constexpr u8 SYSCR_UE = 1u << 3;

u8 IPRA(const H8InterruptState& ctrl)
{
  return static_cast<u8>(ctrl.ipr);
}
u8 IPRB(const H8InterruptState& ctrl)
{
  return static_cast<u8>(ctrl.ipr >> 8);
}

// The IPR bit of a vector's group: 1 or 0; vectors below 12 have none.
u32 GroupPriority(const H8InterruptState& ctrl, u32 vector)
{
  if (vector < FIRST_IRQ_VECTOR)
    return 0;
  if (vector == 12)
    return (IPRA(ctrl) >> 7) & 1;
  if (vector == 13)
    return (IPRA(ctrl) >> 6) & 1;
  if (vector <= 15)
    return (IPRA(ctrl) >> 5) & 1;
  if (vector <= 19)
    return (IPRA(ctrl) >> 4) & 1;
  const u32 group = (vector - 20) / 4; // 0: vectors 20-23 ... 10: vectors 60-63
  return group < 4 ? ((IPRA(ctrl) >> (3 - group)) & 1) : ((IPRB(ctrl) >> (7 - (group - 4))) & 1);
}

} // namespace

void RecomputeH8IRQPending(H8InterruptState& ctrl)
{
  ctrl.pending = (ctrl.pending & ~(u64{0xFF} << FIRST_IRQ_VECTOR)) |
                 (u64{static_cast<u8>(ctrl.isr & ctrl.ier)} << FIRST_IRQ_VECTOR);
}

void UpdateH8IRQSense(H8InterruptState& ctrl)
{
  ctrl.isr |= static_cast<u8>(ctrl.irq_levels & ~ctrl.iscr);
}

void WriteH8InterruptController(H8InterruptState& ctrl, u16 address, u8 value)
{
  switch (address)
  {
    case 0xFFF4:
      ctrl.iscr = value;
      UpdateH8IRQSense(ctrl);
      break;
    case 0xFFF5: ctrl.ier = value; break;
    case 0xFFF6:
      ctrl.isr &= value;
      UpdateH8IRQSense(ctrl);
      break;
    case 0xFFF8: ctrl.ipr = static_cast<u16>((ctrl.ipr & 0xFF00) | value); return;
    case 0xFFF9: ctrl.ipr = static_cast<u16>((ctrl.ipr & 0x00FF) | (u32{value} << 8)); return;
    default: return;
  }
  RecomputeH8IRQPending(ctrl);
}

u8 ReadH8InterruptController(const H8InterruptState& ctrl, u16 address)
{
  switch (address)
  {
    case 0xFFF4: return ctrl.iscr;
    case 0xFFF5: return ctrl.ier;
    case 0xFFF6: return ctrl.isr;
    case 0xFFF8: return IPRA(ctrl);
    case 0xFFF9: return IPRB(ctrl);
    default: return 0xFF;
  }
}

H8InterruptChoice SelectH8Interrupt(const H8InterruptState& ctrl, bool ccr_i, bool ccr_ui, u8 syscr)
{
  H8InterruptChoice choice;
  u32 best_priority = 0;
  for (u64 pending = ctrl.pending; pending != 0; pending &= pending - 1)
  {
    const u32 vector = static_cast<u32>(__builtin_ctzll(pending));
    const u32 priority = (vector == NMI_VECTOR) ? 2 : GroupPriority(ctrl, vector);
    if (ccr_i && vector != NMI_VECTOR && ((syscr & SYSCR_UE) || ccr_ui || priority == 0))
      continue;
    // Vectors come lowest first: only a higher priority replaces the choice.
    if (!choice.found || priority > best_priority)
    {
      choice = {vector, true};
      best_priority = priority;
    }
  }
  return choice;
}

} // namespace NamcoSystem12
