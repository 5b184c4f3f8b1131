// Console interrupt controller: latches rising edges of the device lines into the status
// register and drives CAUSE bit 10 of the CPU from status AND mask.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace InterruptController {

enum class IRQ : u32
{
  VBLANK = 0,
  GPU = 1,
  CDROM = 2,
  DMA = 3,
  TMR0 = 4,
  TMR1 = 5,
  TMR2 = 6,
  SIO0 = 7,
  SIO1 = 8,
  SPU = 9,
  EXTERNAL = 10,

  MaxCount
};

// Registers keep bits 0-10, one per line.
inline constexpr u32 REGISTER_WRITE_MASK = 0x7FF;

void Reset();
bool DoState(StateWrapper& sw);

// The one entry for devices: sets the level of one line; a rising edge latches its status bit.
void SetLineState(IRQ irq, bool state);
inline void SetLineState(u32 line, bool state)
{
  SetLineState(static_cast<IRQ>(line), state);
}

// Guest register access, offset within 0x1F801070 (0 status, 4 mask).
u32 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u32 value);

u32 GetStatus();
u32 GetMask();
u32 GetLineState();

} // namespace InterruptController
