/*
 * Serves single bytes of guest memory to the tools. A read tries the scratchpad, RAM and the BIOS
 * window in turn, a write only the first two, and a RAM byte that changes ends in RAMChanged.
 */
#include "core/cheats/guest_memory_bytes.h"

#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"

namespace GuestMemory {

namespace {

constexpr u32 SCRATCHPAD_INDEX_MASK = Bus::SCRATCHPAD_SIZE - 1;
constexpr u32 BIOS_WINDOW_MASK = 0x1FF80000u;

} // namespace

u8 ReadByte(u32 address, u8 unserved)
{
  if (!IsServedSegment(address))
    return unserved;
  if (IsScratchpad(address))
    return CPU::g_state.scratchpad[address & SCRATCHPAD_INDEX_MASK];
  if (const u8* ram = GetRAMByte(address))
    return *ram;
  if (((address & PHYSICAL_MASK) & BIOS_WINDOW_MASK) == Bus::BIOS_BASE)
    return Bus::g_bios_base[address & Bus::BIOS_MASK];
  return unserved;
}

void WriteByte(u32 address, u8 value)
{
  if (IsServedSegment(address) && IsScratchpad(address))
  {
    CPU::g_state.scratchpad[address & SCRATCHPAD_INDEX_MASK] = value;
    return;
  }

  WriteRAMInPlace(address, value);
}

void RAMChanged(const u8* ram)
{
  // The pointer must lie in the RAM buffer; its offset there gives the same page for an address
  // and its mirrors.
  const u32 page = static_cast<u32>(ram - Bus::g_unprotected_ram_base) >> Bus::HOST_PAGE_SHIFT;
  if (Bus::IsRAMCodePage(page))
    CPU::CodeCache::InvalidateBlocksInPage(page);
}

} // namespace GuestMemory
