// Byte accesses to guest memory for the tools (cheats, memory scanner) through the console's
// direct address map, without the bus, its timing or its faults.
#pragma once

#include "core/bus.h"

#include "common/types.h"

namespace GuestMemory {

// KUSEG, KSEG0 and KSEG1 only.
inline bool IsServedSegment(u32 address)
{
  const u32 segment = address >> 29;
  return segment == 0 || segment == 4 || segment == 5;
}

// The scratchpad is not reachable through the uncached segment.
inline bool IsScratchpad(u32 address)
{
  constexpr u32 SCRATCHPAD_WINDOW_MASK = 0x7FFFFC00u;
  return (address >> 29) != 5 && (address & SCRATCHPAD_WINDOW_MASK) == Bus::SCRATCHPAD_BASE;
}

// The RAM byte an address maps to (through the mirrors), or null when it is not RAM.
inline u8* GetRAMByte(u32 address)
{
  constexpr u32 PHYSICAL_MASK = 0x1FFFFFFFu;
  const u32 physical = address & PHYSICAL_MASK;
  if (!IsServedSegment(address) || IsScratchpad(address) || physical >= Bus::g_ram_mirror_end)
    return nullptr;
  return &Bus::g_unprotected_ram_base[physical & Bus::g_ram_address_mask];
}

// Segments 0, 4 and 5: the scratchpad (not through segment 5), RAM with its mirrors and the BIOS
// window. Any other address reads as `unserved`.
u8 ReadByte(u32 address, u8 unserved);

// Stores into the scratchpad or RAM; a RAM byte that changes invalidates the compiled code of its
// page. Other addresses are ignored.
void WriteByte(u32 address, u8 value);

} // namespace GuestMemory
