/*
 * Turns a guest address straight into one byte of host memory. Both functions test the segment
 * first, then the scratchpad, which depends on the segment bits that the physical mask removes,
 * then RAM. A read goes on to the BIOS, while a write there is dropped.
 */
#include "core/guest_memory_bytes.h"

#include "core/bus.h"
#include "core/cpu_code_cache.h"
#include "core/cpu_core.h"

namespace GuestMemory {

namespace {

// Bit 31 is left out of the compare, so segments 0 and 4 reach the same scratchpad window.
constexpr u32 SCRATCHPAD_WINDOW_MASK = 0x7FFFFC00u;
constexpr u32 SCRATCHPAD_INDEX_MASK = Bus::SCRATCHPAD_SIZE - 1;
constexpr u32 PHYSICAL_MASK = 0x1FFFFFFFu;
constexpr u32 BIOS_WINDOW_MASK = 0x1FF80000u;

// KUSEG, KSEG0 and KSEG1 only.
bool IsServedSegment(u32 address)
{
  const u32 segment = address >> 29;
  return segment == 0 || segment == 4 || segment == 5;
}

// The scratchpad is not reachable through the uncached segment.
bool IsScratchpad(u32 address)
{
  return (address >> 29) != 5 && (address & SCRATCHPAD_WINDOW_MASK) == Bus::SCRATCHPAD_BASE;
}

} // namespace

u8 ReadByte(u32 address, u8 unserved)
{
  if (!IsServedSegment(address))
    return unserved;
  if (IsScratchpad(address))
    return CPU::g_state.scratchpad[address & SCRATCHPAD_INDEX_MASK];

  const u32 physical = address & PHYSICAL_MASK;
  // Segments fall together here: 0x80012345 and 0xA0012345 both give physical 0x00012345.
  if (physical < Bus::g_ram_mirror_end)
    return Bus::g_unprotected_ram_base[physical & Bus::g_ram_address_mask];
  if ((physical & BIOS_WINDOW_MASK) == Bus::BIOS_BASE)
    return Bus::g_bios_base[address & Bus::BIOS_MASK];
  return unserved;
}

void WriteByte(u32 address, u8 value)
{
  if (!IsServedSegment(address))
    return;
  if (IsScratchpad(address))
  {
    CPU::g_state.scratchpad[address & SCRATCHPAD_INDEX_MASK] = value;
    return;
  }

  const u32 physical = address & PHYSICAL_MASK;
  if (physical >= Bus::g_ram_mirror_end)
    return;

  // Only a real change can make compiled code of the page stale.
  const u32 offset = physical & Bus::g_ram_address_mask;
  if (Bus::g_unprotected_ram_base[offset] == value)
    return;
  Bus::g_unprotected_ram_base[offset] = value;
  // The page comes from the masked offset, so a write through a mirror invalidates the same page.
  const u32 page = offset >> Bus::HOST_PAGE_SHIFT;
  if (Bus::IsRAMCodePage(page))
    CPU::CodeCache::InvalidateBlocksInPage(page);
}

} // namespace GuestMemory
