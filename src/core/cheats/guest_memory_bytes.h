// Byte accesses to guest memory for the tools (cheats, memory scanner) through the console's
// direct address map, without the bus, its timing or its faults.
#pragma once

#include "core/bus.h"

#include "common/types.h"

#include <cstring>

namespace GuestMemory {

// The segments served, one bit per value of address bits 29 to 31: KUSEG, KSEG0 and KSEG1 only.
inline constexpr u8 SERVED_SEGMENTS = (1u << 0) | (1u << 4) | (1u << 5);
// The address bits the served segments have in common.
inline constexpr u32 PHYSICAL_MASK = 0x1FFFFFFFu;

inline bool IsServedSegment(u32 address)
{
  return ((SERVED_SEGMENTS >> (address >> 29)) & 1) != 0;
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
  // The RAM window ends below the scratchpad, so the window test also keeps the scratchpad out.
  static_assert(Bus::RAM_MAX_SIZE <= Bus::SCRATCHPAD_BASE);
  const u32 physical = address & PHYSICAL_MASK;
  if (physical >= Bus::g_ram_mirror_end || !IsServedSegment(address))
    return nullptr;
  return &Bus::g_unprotected_ram_base[physical & Bus::g_ram_address_mask];
}

// Called after a RAM byte changed: the page's compiled code goes when it has any.
void RAMChanged(const u8* ram);

// An aligned item of RAM read in place: the bytes the CPU's safe reads return, without their call.
// False, reading nothing, for any other address.
template<typename T>
inline bool ReadRAMInPlace(u32 address, T* value)
{
  if ((address & (sizeof(T) - 1)) != 0)
    return false;
  const u8* ram = GetRAMByte(address);
  if (!ram)
    return false;
  std::memcpy(value, ram, sizeof(T));
  return true;
}

// An aligned item stored into RAM in place, as the CPU's safe writes store it: only a changed value
// is written, and then its page's compiled code is invalidated. False, writing nothing, for any
// other address.
template<typename T>
inline bool WriteRAMInPlace(u32 address, T value)
{
  if ((address & (sizeof(T) - 1)) != 0)
    return false;
  u8* ram = GetRAMByte(address);
  if (!ram)
    return false;
  if (std::memcmp(ram, &value, sizeof(T)) != 0)
  {
    std::memcpy(ram, &value, sizeof(T));
    RAMChanged(ram);
  }
  return true;
}

// Segments 0, 4 and 5: the scratchpad (not through segment 5), RAM with its mirrors and the BIOS
// window. Any other address reads as `unserved`.
u8 ReadByte(u32 address, u8 unserved);

// Stores into the scratchpad or RAM; a RAM byte that changes invalidates the compiled code of its
// page. Other addresses are ignored.
void WriteByte(u32 address, u8 value);

} // namespace GuestMemory
