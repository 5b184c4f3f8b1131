// The memory regions the debugger shows and searches.
#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Bus {

namespace {
// Splits the physical address space into 2 MiB slices of RAM, EXP1, the scratchpad and the BIOS,
// and translates between addresses, regions and host pointers. SearchMemory ties these together:
// it finds the region of its start address, scans that region's host bytes and moves on through
// the later regions until a match or the end of the list.
inline constexpr u32 RAM_REGION_SIZE = RAM_2MB_SIZE;
inline constexpr u32 RAM_REGION_COUNT = RAM_MAX_SIZE / RAM_REGION_SIZE;

bool RegionHasRAM(MemoryRegion region)
{
  // Relies on the RAM regions holding the first values of MemoryRegion, in address order.
  return static_cast<u32>(region) < RAM_REGION_COUNT;
}
} // namespace

std::optional<MemoryRegion> GetMemoryRegionForAddress(u32 address)
{
  // Mirrors count as RAM, so the address may lie in a slice above the installed size; the clamp
  // keeps the result among the RAM regions.
  if (address < g_ram_mirror_end)
    return static_cast<MemoryRegion>(std::min(address / RAM_REGION_SIZE, RAM_REGION_COUNT - 1));
  if (address >= EXP1_BASE && address < EXP1_BASE + EXP1_SIZE)
    return MemoryRegion::EXP1;
  if (address >= SCRATCHPAD_BASE && address < SCRATCHPAD_BASE + SCRATCHPAD_SIZE)
    return MemoryRegion::Scratchpad;
  if (address >= BIOS_BASE && address < BIOS_BASE + BIOS_SIZE)
    return MemoryRegion::BIOS;
  return std::nullopt;
}

u32 GetMemoryRegionStart(MemoryRegion region)
{
  if (RegionHasRAM(region))
    return static_cast<u32>(region) * RAM_REGION_SIZE;
  switch (region)
  {
    case MemoryRegion::EXP1:
      return EXP1_BASE;
    case MemoryRegion::Scratchpad:
      return SCRATCHPAD_BASE;
    default:
      return BIOS_BASE;
  }
}

u32 GetMemoryRegionEnd(MemoryRegion region)
{
  if (RegionHasRAM(region))
    return (static_cast<u32>(region) + 1) * RAM_REGION_SIZE;
  switch (region)
  {
    case MemoryRegion::EXP1:
      return EXP1_BASE + EXP1_SIZE;
    case MemoryRegion::Scratchpad:
      return SCRATCHPAD_BASE + SCRATCHPAD_SIZE;
    default:
      return BIOS_BASE + BIOS_SIZE;
  }
}

u8* GetMemoryRegionPointer(MemoryRegion region)
{
  // The mask folds a slice above the installed RAM onto its mirror: with 2 MiB installed, region 1
  // starts at 0x200000, which becomes offset 0. This is the protected view, so pages marked as
  // code are read-only through it.
  if (RegionHasRAM(region))
    return g_ram_base + ((static_cast<u32>(region) * RAM_REGION_SIZE) & g_ram_address_mask);
  switch (region)
  {
    case MemoryRegion::Scratchpad:
      return CPU::g_state.scratchpad;
    case MemoryRegion::BIOS:
      return g_bios_base;
    default:
      return nullptr;
  }
}

std::optional<u32> SearchMemory(u32 start_address, const u8* pattern, const u8* mask, u32 pattern_length)
{
  std::optional<MemoryRegion> region = GetMemoryRegionForAddress(start_address);
  u32 current_address = start_address;

  while (region.has_value())
  {
    const u8* host = GetMemoryRegionPointer(*region);
    // EXP1 has no host pointer and is passed over.
    if (host)
    {
      const u32 region_start = GetMemoryRegionStart(*region);
      const u32 region_end = GetMemoryRegionEnd(*region);
      const u32 region_size = region_end - region_start;
      if (pattern_length <= region_size)
      {
        // The last candidate is region_end - pattern_length, so the compare never reads past the
        // region's host memory.
        for (u32 address = current_address; address <= region_end - pattern_length; address++)
        {
          const u8* candidate = host + (address - region_start);
          bool match = true;
          for (u32 i = 0; i < pattern_length && match; i++)
          {
            const u8 difference = candidate[i] ^ pattern[i];
            match = (mask ? (difference & mask[i]) : difference) == 0;
          }
          if (match)
            return address;
        }
      }
    }

    // Every RAM region within the installed RAM, then EXP1, scratchpad and BIOS.
    const u32 next = static_cast<u32>(*region) + 1;
    // With 2 MiB installed, region 0 gives next = 1 and 0x200000 >= g_ram_size, so the search
    // leaves RAM rather than scan mirrors of the same bytes.
    if (RegionHasRAM(*region) && (next >= RAM_REGION_COUNT || next * RAM_REGION_SIZE >= g_ram_size))
      region = MemoryRegion::EXP1;
    else if (next < static_cast<u32>(MemoryRegion::Count))
      region = static_cast<MemoryRegion>(next);
    else
      region.reset();

    if (region.has_value())
      current_address = GetMemoryRegionStart(*region);
  }

  return std::nullopt;
}

} // namespace Bus
