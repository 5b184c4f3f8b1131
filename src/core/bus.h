// Guest memory map: host views of RAM and BIOS, the page handler tables every CPU access goes
// through, fastmem views for compiled code, RAM code-page protection and the memory-control registers.
#pragma once

#include "common/types.h"

#include <array>
#include <optional>

class Error;
class StateWrapper;
enum class CPUFastmemMode : u8;

namespace Bus {

inline constexpr u32 RAM_2MB_SIZE = 0x200000;
inline constexpr u32 RAM_4MB_SIZE = 0x400000;
inline constexpr u32 RAM_8MB_SIZE = 0x800000;
inline constexpr u32 RAM_MAX_SIZE = 0x1000000;
inline constexpr u32 BIOS_SIZE = 0x80000;
inline constexpr u32 BIOS_BASE = 0x1FC00000;
inline constexpr u32 BIOS_MASK = BIOS_SIZE - 1;
inline constexpr u32 EXP1_BASE = 0x1F000000;
inline constexpr u32 EXP1_SIZE = 0x800000;
inline constexpr u32 SCRATCHPAD_BASE = 0x1F800000;
inline constexpr u32 SCRATCHPAD_SIZE = 0x400;
inline constexpr u32 IO_BASE = 0x1F801000;
inline constexpr u32 EXP2_BASE = 0x1F802000;
inline constexpr u32 EXP2_SIZE = 0x2000;
inline constexpr u32 SIO2_BASE = 0x1F808000;
inline constexpr u32 EXP3_BASE = 0x1FA00000;
inline constexpr u32 EXP3_SIZE = 0x200000;
inline constexpr u32 BIOS_WINDOW_SIZE = 0x400000;
inline constexpr u32 CACHE_CONTROL_PAGE = 0xFFFE0000;
inline constexpr u32 CACHE_CONTROL_ADDRESS = 0xFFFE0130;

inline constexpr u32 HOST_PAGE_SIZE = 4096;
inline constexpr u32 HOST_PAGE_SHIFT = 12;
inline constexpr u32 RAM_CODE_PAGE_COUNT = RAM_MAX_SIZE >> HOST_PAGE_SHIFT;

// Handler tables: one entry per 4 KiB page of the 32-bit address space, per access kind.
inline constexpr u32 MEMORY_LUT_PAGE_SHIFT = 12;
inline constexpr size_t MEMORY_LUT_SIZE = 0x100000;
inline constexpr size_t MEMORY_LUT_KIND_COUNT = 6; // byte r/w, halfword r/w, word r/w
inline constexpr size_t FASTMEM_LUT_SIZE = 0x200000; // second half serves the isolated cache
inline constexpr size_t FASTMEM_ARENA_SIZE = 0x100000000ull;

enum class MemoryAccessType : u32
{
  Read = 0,
  Write = 1,
};
enum class MemoryAccessSize : u32
{
  Byte = 0,
  HalfWord = 1,
  Word = 2,
};
constexpr u32 AccessSizeInBytes(MemoryAccessSize size)
{
  return 1u << static_cast<u32>(size);
}

// Read handlers return the data in the low 8/16/32 bits; write handlers take the whole register.
using MemoryReadHandler = u32 (*)(u32 address);
using MemoryWriteHandler = void (*)(u32 address, u32 value);
// Six arrays of MEMORY_LUT_SIZE handler pointers in the order of MemoryHandlerIndex.
using MemoryHandlerTable = void**;

inline constexpr size_t MemoryHandlerIndex(MemoryAccessType type, MemoryAccessSize size)
{
  return (static_cast<size_t>(size) * 2 + static_cast<size_t>(type)) * MEMORY_LUT_SIZE;
}
inline MemoryReadHandler GetReadHandler(MemoryHandlerTable table, MemoryAccessSize size, u32 address)
{
  return reinterpret_cast<MemoryReadHandler>(
    table[MemoryHandlerIndex(MemoryAccessType::Read, size) + (address >> MEMORY_LUT_PAGE_SHIFT)]);
}
inline MemoryWriteHandler GetWriteHandler(MemoryHandlerTable table, MemoryAccessSize size, u32 address)
{
  return reinterpret_cast<MemoryWriteHandler>(
    table[MemoryHandlerIndex(MemoryAccessType::Write, size) + (address >> MEMORY_LUT_PAGE_SHIFT)]);
}

// Access times in CPU ticks for a byte, halfword and word access.
using AccessTimes = std::array<u32, 3>;

// Host views and sizes read by the CPU core, DMA and the debugger.
extern u8* g_ram_base;             // RAM view: code pages are write-protected here
extern u8* g_unprotected_ram_base; // second RAM view, never protected (exported as RAM)
extern u32 g_ram_size;
extern u32 g_ram_address_mask;
extern u32 g_ram_mirror_end; // physical end of RAM with its mirrors, from the RAM_SIZE register
extern u8* g_bios_base;
// Set while a board runs whose BIOS region is no plain memory (the Namco System 10 boot window): the
// recompiler then never reads it directly.
extern bool g_no_direct_bios_access;
extern MemoryHandlerTable g_memory_handlers;
extern MemoryHandlerTable g_memory_handlers_isc;
extern std::array<u64, RAM_CODE_PAGE_COUNT / 64> g_ram_code_bits;

extern AccessTimes g_exp1_access_time;
extern AccessTimes g_exp2_access_time;
extern AccessTimes g_exp3_access_time;

// The RAM pages' handlers by access size. Where the table holds one of them, reading or writing
// g_ram_base at (address & g_ram_address_mask) has the same effect, a read costing RAM_READ_TICKS.
extern const std::array<MemoryReadHandler, 3> g_ram_read_handlers;
extern const std::array<MemoryWriteHandler, 3> g_ram_write_handlers;
inline constexpr u32 RAM_READ_TICKS = 6;
// The table sends the read to an I/O register whose reads change nothing and whose value only
// stores and timing events change: the interrupt controller's status and mask, the DMA registers.
bool IsQuietIORead(MemoryHandlerTable table, MemoryAccessSize size, u32 address);
extern AccessTimes g_bios_access_time;
extern AccessTimes g_cdrom_access_time;
extern AccessTimes g_spu_access_time;

extern CPUFastmemMode g_fastmem_mode;
extern u8* g_fastmem_arena_base;
extern u8** g_fastmem_lut;

// Process lifetime.
bool AllocateMemory(bool export_shared_memory, Error* error);
bool AllocateMemoryMap(bool export_shared_memory, Error* error);
void ReleaseMemory();
bool ReallocateMemoryMap(bool export_shared_memory, Error* error);

// The expansion-1 base address the memory-control register holds.
u32 GetEXP1Base();

// Machine lifetime.
bool SetRAMSize(u32 size);
void Reset();
void Shutdown();
bool DoState(StateWrapper& sw);

// Fastmem.
void UpdateFastmemViews(CPUFastmemMode mode);
u8* GetFastmemBase(bool isolate_cache);
MemoryHandlerTable GetMemoryHandlers(bool isolate_cache);

// RAM code pages.
ALWAYS_INLINE bool IsRAMCodePage(u32 page)
{
  return (g_ram_code_bits[page / 64] >> (page % 64)) & 1;
}
void SetRAMCodePage(u32 page);
void SetRAMPageWritable(u32 page, bool writable);
void ClearRAMCodePageFlags();

// Memory control.
void SetHandlers();
void RecalculateMemoryTimings();
void SetKernelInitialized();
bool IsKernelInitialized();
u32 GetRAMSizeRegister();

// Regions of guest physical memory visible to the debugger and the memory search.
enum class MemoryRegion : u32
{
  RAM,
  RAMMirror1,
  RAMMirror2,
  RAMMirror3,
  RAMMirror4,
  RAMMirror5,
  RAMMirror6,
  RAMMirror7,
  EXP1,
  Scratchpad,
  BIOS,
  Count
};
std::optional<MemoryRegion> GetMemoryRegionForAddress(u32 address);
u32 GetMemoryRegionStart(MemoryRegion region);
u32 GetMemoryRegionEnd(MemoryRegion region);
// Host memory of a region, or null when it has none (EXP1).
u8* GetMemoryRegionPointer(MemoryRegion region);

std::optional<u32> SearchMemory(u32 start_address, const u8* pattern, const u8* mask, u32 pattern_length);

// Instruction fetch shortcut into a Sony ZN board ROM.
bool ReadZNBoardROMWord(u32 address, u32* value);

// Guest console output, logged one line at a time.
void AddTTYCharacter(char ch);

} // namespace Bus
