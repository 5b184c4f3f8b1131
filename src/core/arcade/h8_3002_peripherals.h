// On-chip peripherals of the H8/3002 family shared by the Namco boards' I/O CPUs: the interrupt
// controller operations over the record each core keeps beside it (`H8InterruptState`).
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

namespace NamcoSystem12 {

// The interrupt controller's registers by the low 16 bits of their address: 0xFFF4 ISCR, 0xFFF5 IER,
// 0xFFF6 ISR (a 0 bit clears a flag), 0xFFF8 IPRA, 0xFFF9 IPRB; other addresses are ignored.
void WriteH8InterruptController(H8InterruptState& ctrl, u16 address, u8 value);
u8 ReadH8InterruptController(const H8InterruptState& ctrl, u16 address);
// Every active pin of a level-sensed IRQ keeps its ISR flag. Leaves the pending set alone.
void UpdateH8IRQSense(H8InterruptState& ctrl);
// Pending bits 12-19 := ISR AND IER.
void RecomputeH8IRQPending(H8InterruptState& ctrl);

struct H8InterruptChoice
{
  u32 vector = 0;
  bool found = false;
};
// The vector to accept: NMI first, then the IPR priority of the source, then the lowest vector. With
// CCR.I set only NMI is accepted when CCR.UI or SYSCR.UE (bit 3) is set, NMI and priority-1 sources
// otherwise. Changes nothing.
H8InterruptChoice SelectH8Interrupt(const H8InterruptState& ctrl, bool ccr_i, bool ccr_ui, u8 syscr);

} // namespace NamcoSystem12
