/*
 * Routes guest loads and stores to RAM, BIOS, expansion windows and device registers through
 * tables that hold one function pointer per 4 KiB page, access size and direction.
 * FillHandlerTables lays out the whole map, and SetHandlers then fits the RAM pages to the RAM
 * size register. The I/O page has a second dispatch by 16-byte block. The registers in s_state are
 * the source from which access times and the RAM mapping are derived, so Reset and DoState put the
 * register values in place before they derive anything from them. A separate table set serves the
 * isolated cache, where KUSEG and KSEG0 lead to the instruction cache.
 */
#include "core/bus.h"
#include "core/bus_private.h"
#include "core/board_hooks.h"
#include "core/cdrom/cdrom.h"
#include "core/core_types.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/expansion_windows.h"
#include "core/gpu/gpu.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/sio.h"
#include "core/spu.h"
#include "core/machine_clock.h"
#include "core/system_hooks.h"
#include "core/timers.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"
#include "common/memmap.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

LOG_CHANNEL(Bus);

namespace Bus {

AccessTimes g_exp1_access_time = {};
AccessTimes g_exp2_access_time = {};
// Not part of the save state: DoState derives it again from the loaded registers, unlike the other
// times here, which it loads directly.
AccessTimes g_exp3_access_time = {};
AccessTimes g_bios_access_time = {};
AccessTimes g_cdrom_access_time = {};
AccessTimes g_spu_access_time = {};

namespace {

// Memory-control registers at 0x1F801000.
enum MemCtrlIndex : u32
{
  MEMCTRL_EXP1_BASE,
  MEMCTRL_EXP2_BASE,
  MEMCTRL_EXP1_DELAY_SIZE,
  MEMCTRL_EXP3_DELAY_SIZE,
  MEMCTRL_BIOS_DELAY_SIZE,
  MEMCTRL_SPU_DELAY,
  MEMCTRL_CDROM_DELAY,
  MEMCTRL_EXP2_DELAY_SIZE,
  MEMCTRL_COM_DELAY,
  MEMCTRL_REG_COUNT
};
inline constexpr std::array<u32, MEMCTRL_REG_COUNT> MEMCTRL_RESET_VALUES = {
  0x1F000000, 0x1F802000, 0x0013243F, 0x00003022, 0x0013243F, 0x200931E1, 0x00020843, 0x00070777, 0x00031125};
// Bits that are clear here keep their old value on a write. With 0xAF1FFFFF, for instance, bits
// 21-23, 28 and 30 cannot be changed by the guest.
inline constexpr std::array<u32, MEMCTRL_REG_COUNT> MEMCTRL_WRITE_MASKS = {
  0xFFFFFFFF, 0xFFFFFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0x0003FFFF};

inline constexpr u32 RAM_SIZE_REG_RESET_VALUE = 0x800;
// RAM mapped size in MiB by RAM_SIZE register bits 8-11.
inline constexpr std::array<u32, 16> RAM_MAPPED_SIZE_MB = {1, 1, 4, 4, 2, 4, 4, 8, 2, 2, 8, 8, 4, 8, 8, 16};

struct BusState
{
  std::array<u32, MEMCTRL_REG_COUNT> memctrl = MEMCTRL_RESET_VALUES;
  // Bits 8-11 choose how much address space RAM answers in. That is independent of g_ram_size, the
  // amount of RAM behind it; the surplus shows up as mirrors.
  u32 ram_size_reg = RAM_SIZE_REG_RESET_VALUE;
  // Cleared by Reset, set once through SetKernelInitialized, and stored in save states from
  // version 68 on.
  bool kernel_initialized = false;
  // Console output since the last newline. It is saved with the state, so a line cut in half by a
  // save continues after the load.
  std::string tty_line;
};

BusState s_state;

constexpr const char* AccessSizeName(MemoryAccessSize size)
{
  constexpr const char* names[] = {"byte", "halfword", "word"};
  return names[static_cast<u32>(size)];
}




// Narrow values come back zero-extended; no sign extension happens here. memcpy keeps the access
// valid for pointers that are not aligned for the type. Bytes are taken in host order, so this
// relies on a little-endian host to match the guest.
template<MemoryAccessSize size>
ALWAYS_INLINE u32 LoadHost(const u8* ptr)
{
  if constexpr (size == MemoryAccessSize::Byte)
  {
    return *ptr;
  }
  else if constexpr (size == MemoryAccessSize::HalfWord)
  {
    u16 value;
    std::memcpy(&value, ptr, sizeof(value));
    return value;
  }
  else
  {
    u32 value;
    std::memcpy(&value, ptr, sizeof(value));
    return value;
  }
}

template<MemoryAccessSize size>
ALWAYS_INLINE void StoreHost(u8* ptr, u32 value)
{
  if constexpr (size == MemoryAccessSize::Byte)
  {
    *ptr = static_cast<u8>(value);
  }
  else if constexpr (size == MemoryAccessSize::HalfWord)
  {
    const u16 half = static_cast<u16>(value);
    std::memcpy(ptr, &half, sizeof(half));
  }
  else
  {
    std::memcpy(ptr, &value, sizeof(value));
  }
}

// --- Handlers of unmapped space ---------------------------------------------------------------

// The logs name the accessing instruction, not the prefetched one after it.
void LogUnknownRead(MemoryAccessSize size, u32 address)
{
  ERROR_LOG("Invalid {} read at address 0x{:08X}, pc 0x{:08X}", AccessSizeName(size), address,
            CPU::g_state.executing_pc);
}

void LogUnknownWrite(MemoryAccessSize size, u32 address, u32 value)
{
  ERROR_LOG("Invalid {} write at address 0x{:08X}, value 0x{:08X}, pc 0x{:08X}", AccessSizeName(size), address,
            value, CPU::g_state.executing_pc);
}

// The access still completes: the guest gets all ones and the handler returns normally. The error
// is only flagged in the CPU state, for the CPU core to act on.
template<MemoryAccessSize size>
u32 UnknownReadHandler(u32 address)
{
  LogUnknownRead(size, address);
  CPU::g_state.bus_error_pending = true;
  return 0xFFFFFFFFu;
}

template<MemoryAccessSize size>
void UnknownWriteHandler(u32 address, u32 value)
{
  LogUnknownWrite(size, address, value);
  CPU::g_state.bus_error_pending = true;
}

// --- RAM, scratchpad, BIOS window ---------------------------------------------------------------

template<MemoryAccessSize size>
u32 RAMReadHandler(u32 address)
{
  AddTicks(RAM_READ_TICKS);
  return LoadHost<size>(&g_ram_base[address & g_ram_address_mask]);
}

// Stores through the view whose code pages are write-protected, so a store into such a page faults
// on the host instead of passing unnoticed. Writing through g_unprotected_ram_base would bypass
// that. No ticks are charged, unlike for reads.
template<MemoryAccessSize size>
void RAMWriteHandler(u32 address, u32 value)
{
  StoreHost<size>(&g_ram_base[address & g_ram_address_mask], value);
}

// The handler owns a whole 4 KiB page but only the first 1 KiB is backed, so the offset has to be
// checked before it indexes the array: 0x1F8003FC is the last word, and 0x1F800400 is already
// outside.
template<MemoryAccessSize size>
u32 ScratchpadReadHandler(u32 address)
{
  const u32 offset = address & 0xFFF;
  if (offset >= SCRATCHPAD_SIZE) [[unlikely]]
  {
    LogUnknownRead(size, address);
    return 0xFFFFFFFFu;
  }
  return LoadHost<size>(&CPU::g_state.scratchpad[offset]);
}

template<MemoryAccessSize size>
void ScratchpadWriteHandler(u32 address, u32 value)
{
  const u32 offset = address & 0xFFF;
  if (offset >= SCRATCHPAD_SIZE) [[unlikely]]
  {
    UnknownWriteHandler<size>(address, value);
    return;
  }
  StoreHost<size>(&CPU::g_state.scratchpad[offset], value);
}

// The access time is charged before the board gets its chance to answer, so it applies whichever
// source supplies the data. Address 0x1FC80010 gives window offset 0x80010, which the board hook
// sees in full, while the plain BIOS folds it to 0x10.
template<MemoryAccessSize size>
u32 BIOSReadHandler(u32 address)
{
  AddAccessTime(g_bios_access_time, size);
  const u32 offset = address & (BIOS_WINDOW_SIZE - 1);
  u32 value;
  if (ReadBoardBIOSWindow(AccessSizeInBytes(size), offset, &value)) [[unlikely]]
    return value;
  // 512 KiB mirrored through the 4 MiB window.
  return LoadHost<size>(&g_bios_base[offset & BIOS_MASK]);
}

// --- SIO2 page, cache control, isolated cache ---------------------------------------------------

template<MemoryAccessSize size>
u32 SIO2ReadHandler(u32 address)
{
  if (!SystemHooks::IsSecondGenerationBIOS())
    return UnknownReadHandler<size>(address);
  WARNING_LOG("SIO2 read: 0x{:08X}", address);
  return 0;
}

template<MemoryAccessSize size>
void SIO2WriteHandler(u32 address, u32 value)
{
  if (!SystemHooks::IsSecondGenerationBIOS())
  {
    UnknownWriteHandler<size>(address, value);
    return;
  }
  WARNING_LOG("SIO2 write: 0x{:08X} <- 0x{:08X}", address, value);
}

// Just one address of the page is a register, and the comparison is exact: a byte access to
// 0xFFFE0131 counts as unknown, not as the second byte of the register.
template<MemoryAccessSize size>
u32 CacheControlReadHandler(u32 address)
{
  if (address != CACHE_CONTROL_ADDRESS)
  {
    LogUnknownRead(size, address);
    return 0xFFFFFFFFu;
  }
  return CPU::g_state.cache_control;
}

template<MemoryAccessSize size>
void CacheControlWriteHandler(u32 address, u32 value)
{
  if (address != CACHE_CONTROL_ADDRESS)
  {
    UnknownWriteHandler<size>(address, value);
    return;
  }
  DEV_LOG("Cache control <- 0x{:08X}", value);
  CPU::g_state.cache_control = value;
}

// With the cache isolated, KUSEG and KSEG0 accesses reach the instruction cache instead of memory.
u32 ICacheReadHandler(u32 address)
{
  // The array wraps, so a word starting in the last three bytes stays inside it.
  const u32 offset = address & 0xFFF;
  return GatherLittleEndian(4, [offset](u32 i) { return CPU::g_state.icache_data[(offset + i) & 0xFFF]; });
}

template<MemoryAccessSize size>
void ICacheWriteHandler(u32 address, u32 value)
{
  CPU::g_state.icache_tags[(address >> 4) & 0xFF] = address | 0xF;
  StoreHost<size>(&CPU::g_state.icache_data[address & 0xFFF], value);
}

// --- I/O register page --------------------------------------------------------------------------

using IOReadHandler = u32 (*)(u32 address);
using IOWriteHandler = void (*)(u32 address, u32 value);
// 256 blocks of 16 bytes make up the 4 KiB page, so bits 4-11 of an address index the tables
// without a range check.
inline constexpr u32 IO_BLOCK_COUNT = 256;

struct IODispatchTables
{
  std::array<std::array<IOReadHandler, IO_BLOCK_COUNT>, 3> read;
  std::array<std::array<IOWriteHandler, IO_BLOCK_COUNT>, 3> write;
};

// Bit position of the addressed byte within its 32-bit register: 0, 8, 16 or 24.
ALWAYS_INLINE constexpr u32 LaneShift(u32 address)
{
  return (address & 3) * 8;
}

// Sub-word writes to 32-bit registers put the data in its byte lanes, zeros elsewhere.
template<MemoryAccessSize size>
ALWAYS_INLINE constexpr u32 ShiftWriteToLane(u32 address, u32 value)
{
  return (size == MemoryAccessSize::Word) ? value : ((value & AccessSizeMask(size)) << LaneShift(address));
}

// Bits above the access size are not cleared, as read handlers only promise the low 8 or 16 bits.
// A byte read at lane 1 of 0x0013243F returns 0x00001324, of which the caller uses 0x24.
template<MemoryAccessSize size>
ALWAYS_INLINE constexpr u32 ShiftReadFromLane(u32 address, u32 value)
{
  return (size == MemoryAccessSize::Word) ? value : (value >> LaneShift(address));
}

// The nine registers fill only part of the 64 bytes routed here. The index reaches 15, so the
// check keeps it inside the array; the words past the last register read as zero and cost no
// ticks.
template<MemoryAccessSize size>
u32 MemCtrlRead(u32 address)
{
  const u32 index = (address >> 2) & 0xF;
  if (index >= MEMCTRL_REG_COUNT)
    return 0;
  AddTicks(IO_READ_TICKS);
  return ShiftReadFromLane<size>(address, s_state.memctrl[index]);
}

template<MemoryAccessSize size>
void MemCtrlWrite(u32 address, u32 value)
{
  const u32 index = (address >> 2) & 0xF;
  if (index >= MEMCTRL_REG_COUNT)
    return;

  const u32 mask = MEMCTRL_WRITE_MASKS[index];
  const u32 old_value = s_state.memctrl[index];
  // A sub-word store clears the other writable bytes of the register, because its lane value has
  // zeros there. Storing byte 0x12 at 0x1F801011 over 0x0013243F leaves 0x00001200. Only bits
  // outside the mask survive from the old value.
  const u32 new_value = (ShiftWriteToLane<size>(address, value) & mask) | (old_value & ~mask);
  if (new_value == old_value)
    return;

  s_state.memctrl[index] = new_value;
  // The times are cached results of these registers, and the common delay register feeds several
  // of them, so they are recomputed as a group instead of by index.
  RecalculateMemoryTimings();
}

// The controller serial port only exists on Sony ZN boards.
template<MemoryAccessSize size>
u32 SIO1Read(u32 address)
{
  AddTicks(IO_READ_TICKS);
  return ReadSerialRegister<size>(address, &SIO::ReadRegister);
}

// A byte store becomes a halfword-lane write to the even register: an odd address moves the byte
// up to bits 8-15.
template<MemoryAccessSize size>
void SIO1Write(u32 address, u32 value)
{
  if constexpr (size == MemoryAccessSize::Byte)
    SIO::WriteRegister(address & 0xE, (value & AccessSizeMask(size)) << ((address & 1) * 8));
  else
    SIO::WriteRegister(address & 0xF, value & AccessSizeMask(size));
}

template<MemoryAccessSize size>
u32 RAMSizeRead(u32 address)
{
  if ((address & 0xC) != 0)
  {
    LogUnknownRead(size, address);
    return 0xFFFFFFFFu;
  }
  AddTicks(IO_READ_TICKS);
  return ShiftReadFromLane<size>(address, s_state.ram_size_reg);
}

// Unlike the memory-control registers, a sub-word store here merges into the old value and leaves
// the other bytes alone. Byte 0x0B stored at 0x1F801061 turns the reset value 0x800 into 0xB00,
// which raises the mapped RAM from 2 MiB to 8 MiB.
template<MemoryAccessSize size>
void RAMSizeWrite(u32 address, u32 value)
{
  if ((address & 0xC) != 0)
  {
    UnknownWriteHandler<size>(address, value);
    return;
  }

  constexpr u32 lane_mask = AccessSizeMask(size);
  const u32 shift = (size == MemoryAccessSize::HalfWord) ? ((address & 2) * 8) : LaneShift(address);
  const u32 old_value = s_state.ram_size_reg;
  const u32 new_value = (old_value & ~(lane_mask << shift)) | ((value & lane_mask) << shift);
  if (new_value == old_value)
    return;

  s_state.ram_size_reg = new_value;
  DEV_LOG("RAM size register set to 0x{:08X}", new_value);
  // Rebuilding the RAM pages is costly, so it is done only when the second byte changes, the one
  // that holds the size bits. The register must already hold the new value, since SetHandlers
  // reads it from s_state.
  if (((old_value ^ new_value) & 0xFF00u) != 0)
    SetHandlers();
}

// Devices with 32-bit registers: sub-word reads take the register shifted down from the
// addressed lane, sub-word writes put the data in its lane of an aligned register write.
template<MemoryAccessSize size, u32 (*read_register)(u32), u32 offset_mask>
u32 Register32Read(u32 address)
{
  AddTicks(IO_READ_TICKS);
  if constexpr (size == MemoryAccessSize::Word)
    return read_register(address & offset_mask);
  else
    return ShiftReadFromLane<size>(address, read_register(address & offset_mask & ~3u));
}

// Example: byte 0x7F stored at 0x1F801816 reaches the GPU as WriteRegister(4, 0x007F0000). The
// device never learns that the store was narrow.
template<MemoryAccessSize size, void (*write_register)(u32, u32), u32 offset_mask>
void Register32Write(u32 address, u32 value)
{
  if constexpr (size == MemoryAccessSize::Word)
    write_register(address & offset_mask, value);
  else
    write_register(address & offset_mask & ~3u, ShiftWriteToLane<size>(address, value));
}

// The DMA, interrupt-controller and timer registers take the CPU's whole register from a byte or
// halfword store too, unshifted, into the addressed word.
template<MemoryAccessSize size, void (*write_register)(u32, u32), u32 offset_mask>
void Register32WholeWordWrite(u32 address, u32 value)
{
  write_register(address & offset_mask & ~3u, value);
}

// The CD-ROM controller has byte registers: wider accesses are split, lowest byte first.
template<MemoryAccessSize size>
u32 CDROMRead(u32 address)
{
  AddAccessTime(g_cdrom_access_time, size);
  const u32 offset = address & 0xF;
  return GatherLittleEndian(AccessSizeInBytes(size), [offset](u32 i) { return CDROM::ReadRegister(offset + i); });
}

template<MemoryAccessSize size>
void CDROMWrite(u32 address, u32 value)
{
  const u32 offset = address & 0xF;
  ScatterLittleEndian(value, AccessSizeInBytes(size), [offset](u32 i, u8 byte) { CDROM::WriteRegister(offset + i, byte); });
}

// The SPU has halfword registers.
template<MemoryAccessSize size>
u32 SPURead(u32 address)
{
  AddAccessTime(g_spu_access_time, size);
  if constexpr (size == MemoryAccessSize::Word)
  {
    const u32 offset = address & 0x3FF;
    return static_cast<u32>(SPU::ReadRegister(offset)) | (static_cast<u32>(SPU::ReadRegister(offset + 2)) << 16);
  }
  else if constexpr (size == MemoryAccessSize::HalfWord)
  {
    return SPU::ReadRegister(address & 0x3FF);
  }
  else
  {
    return static_cast<u32>(SPU::ReadRegister(address & 0x3FE)) >> ((address & 1) * 8);
  }
}

template<MemoryAccessSize size>
void SPUWrite(u32 address, u32 value)
{
  if constexpr (size == MemoryAccessSize::Word)
  {
    const u32 offset = address & 0x3FF;
    SPU::WriteRegister(offset, static_cast<u16>(value));
    SPU::WriteRegister(offset + 2, static_cast<u16>(value >> 16));
  }
  else if constexpr (size == MemoryAccessSize::HalfWord)
  {
    SPU::WriteRegister(address & 0x3FF, static_cast<u16>(value));
  }
  else if ((address & 1) == 0)
  {
    // Odd byte writes never reach the SPU.
    SPU::WriteRegister(address & 0x3FE, static_cast<u16>(value));
  }
}

// One pointer per access size: byte, halfword, word.
#define SIZED_HANDLERS(fn) {{&fn<MemoryAccessSize::Byte>, &fn<MemoryAccessSize::HalfWord>, &fn<MemoryAccessSize::Word>}}
// The device's register function is a template argument, so each table entry is a complete handler
// that calls its device directly, and the offset mask is fixed at compile time.
#define REGISTER32_SIZES(fn, register_fn, offset_mask)                                                              \
  {{&fn<MemoryAccessSize::Byte, &register_fn, offset_mask>, &fn<MemoryAccessSize::HalfWord, &register_fn, offset_mask>, \
    &fn<MemoryAccessSize::Word, &register_fn, offset_mask>}}
#define REGISTER32_HANDLERS(device, offset_mask)                                                                    \
  REGISTER32_SIZES(Register32Read, device::ReadRegister, offset_mask),                                              \
    REGISTER32_SIZES(Register32Write, device::WriteRegister, offset_mask)
#define REGISTER32_WHOLE_WORD_HANDLERS(device, offset_mask)                                                         \
  REGISTER32_SIZES(Register32Read, device::ReadRegister, offset_mask),                                              \
    REGISTER32_SIZES(Register32WholeWordWrite, device::WriteRegister, offset_mask)

// Blocks of 16 bytes in the I/O page, by the device that answers them.
struct IORoute
{
  u32 first_block;
  // Inclusive: a route with equal first and last block covers 16 bytes.
  u32 last_block;
  std::array<IOReadHandler, 3> read;
  std::array<IOWriteHandler, 3> write;
};

// The routes must cover blocks 0 to 255 without a gap: the tables start out as null pointers and
// the I/O page handlers call an entry without checking it. That is why the unmapped ranges are
// listed too. Address 0x1F801104 has block 16 and so goes to the timers at offset 4. The offset
// mask of a route has to span its blocks, such as 0x7F for the eight DMA blocks.
constexpr std::array<IORoute, 13> IO_ROUTES = {{
  {0, 3, SIZED_HANDLERS(MemCtrlRead), SIZED_HANDLERS(MemCtrlWrite)},
  {4, 4, SIZED_HANDLERS(SIO0Read), SIZED_HANDLERS(SIO0Write)},
  {5, 5, SIZED_HANDLERS(SIO1Read), SIZED_HANDLERS(SIO1Write)},
  {6, 6, SIZED_HANDLERS(RAMSizeRead), SIZED_HANDLERS(RAMSizeWrite)},
  {7, 7, REGISTER32_WHOLE_WORD_HANDLERS(InterruptController, 0xF)},
  {8, 15, REGISTER32_WHOLE_WORD_HANDLERS(DMA, 0x7F)},
  {16, 19, REGISTER32_WHOLE_WORD_HANDLERS(Timers, 0x3F)},
  {20, 127, SIZED_HANDLERS(UnknownReadHandler), SIZED_HANDLERS(UnknownWriteHandler)},
  {128, 128, SIZED_HANDLERS(CDROMRead), SIZED_HANDLERS(CDROMWrite)},
  {129, 129, REGISTER32_HANDLERS(GPU, 0xF)},
  {130, 130, REGISTER32_HANDLERS(MDEC, 0xF)},
  {131, 191, SIZED_HANDLERS(UnknownReadHandler), SIZED_HANDLERS(UnknownWriteHandler)},
  {192, 255, SIZED_HANDLERS(SPURead), SIZED_HANDLERS(SPUWrite)},
}};

constexpr IODispatchTables BuildIODispatchTables()
{
  IODispatchTables tables = {};
  for (const IORoute& route : IO_ROUTES)
  {
    for (u32 block = route.first_block; block <= route.last_block; block++)
    {
      for (u32 s = 0; s < 3; s++)
      {
        tables.read[s][block] = route.read[s];
        tables.write[s][block] = route.write[s];
      }
    }
  }
  return tables;
}

constexpr IODispatchTables s_io_tables = BuildIODispatchTables();

// The page table cannot tell devices apart within 4 KiB, so this is the second step of an I/O
// access: pick by size and block, then pass on the full address, from which the device handler
// cuts its own offset.
template<MemoryAccessSize size>
u32 IOPageReadHandler(u32 address)
{
  return s_io_tables.read[static_cast<u32>(size)][(address >> 4) & 0xFF](address);
}

template<MemoryAccessSize size>
void IOPageWriteHandler(u32 address, u32 value)
{
  s_io_tables.write[static_cast<u32>(size)][(address >> 4) & 0xFF](address, value);
}

// --- Handler tables -----------------------------------------------------------------------------

struct PageHandlers
{
  std::array<MemoryReadHandler, 3> read;
  std::array<MemoryWriteHandler, 3> write;
};

constexpr PageHandlers UNKNOWN_HANDLERS = {SIZED_HANDLERS(UnknownReadHandler), SIZED_HANDLERS(UnknownWriteHandler)};
constexpr PageHandlers RAM_HANDLERS = {SIZED_HANDLERS(RAMReadHandler), SIZED_HANDLERS(RAMWriteHandler)};
constexpr PageHandlers SCRATCHPAD_HANDLERS = {SIZED_HANDLERS(ScratchpadReadHandler),
                                              SIZED_HANDLERS(ScratchpadWriteHandler)};
constexpr PageHandlers IO_HANDLERS = {SIZED_HANDLERS(IOPageReadHandler), SIZED_HANDLERS(IOPageWriteHandler)};
constexpr PageHandlers EXP1_HANDLERS = {SIZED_HANDLERS(EXP1ReadHandler), SIZED_HANDLERS(EXP1WriteHandler)};
constexpr PageHandlers EXP2_HANDLERS = {SIZED_HANDLERS(EXP2ReadHandler),
                                        {&EXP2WriteHandler, &EXP2WriteHandler, &EXP2WriteHandler}};
constexpr PageHandlers EXP3_HANDLERS = {SIZED_HANDLERS(EXP3ReadHandler), SIZED_HANDLERS(EXP3WriteHandler)};
constexpr PageHandlers SIO2_HANDLERS = {SIZED_HANDLERS(SIO2ReadHandler), SIZED_HANDLERS(SIO2WriteHandler)};
constexpr PageHandlers BIOS_HANDLERS = {SIZED_HANDLERS(BIOSReadHandler), SIZED_HANDLERS(BIOSWriteHandler)};
constexpr PageHandlers CACHE_CONTROL_HANDLERS = {SIZED_HANDLERS(CacheControlReadHandler),
                                                 SIZED_HANDLERS(CacheControlWriteHandler)};
constexpr PageHandlers ICACHE_HANDLERS = {{&ICacheReadHandler, &ICacheReadHandler, &ICacheReadHandler},
                                          SIZED_HANDLERS(ICacheWriteHandler)};

#undef SIZED_HANDLERS
#undef REGISTER32_HANDLERS
#undef REGISTER32_SIZES

// Physical regions repeated in every segment (the scratchpad only in KUSEG and KSEG0).
struct MapRegion
{
  u32 start;
  u32 size;
  const PageHandlers* handlers;
  // False leaves the region's KSEG1 pages on the handlers for unmapped space.
  bool kseg1;
};

constexpr std::array<MapRegion, 8> PHYSICAL_MAP = {{
  {0x00000000, RAM_MAX_SIZE, &RAM_HANDLERS, true},
  {EXP1_BASE, EXP1_SIZE, &EXP1_HANDLERS, true},
  {SCRATCHPAD_BASE, HOST_PAGE_SIZE, &SCRATCHPAD_HANDLERS, false},
  {IO_BASE, HOST_PAGE_SIZE, &IO_HANDLERS, true},
  {EXP2_BASE, EXP2_SIZE, &EXP2_HANDLERS, true},
  {SIO2_BASE, HOST_PAGE_SIZE, &SIO2_HANDLERS, true},
  {EXP3_BASE, EXP3_SIZE, &EXP3_HANDLERS, true},
  {BIOS_BASE, BIOS_WINDOW_SIZE, &BIOS_HANDLERS, true},
}};

// Overwrites what the pages held before, so where ranges overlap the last call wins. Both
// FillDefaultHandlers and SetHandlers depend on that by laying down the unknown handlers first and
// the real ones on top.
void SetPageHandlers(MemoryHandlerTable table, u32 start_address, u32 size, const PageHandlers& handlers)
{
  const size_t first_page = start_address >> MEMORY_LUT_PAGE_SHIFT;
  const size_t page_count = size >> MEMORY_LUT_PAGE_SHIFT;
  for (u32 s = 0; s < 3; s++)
  {
    const MemoryAccessSize access_size = static_cast<MemoryAccessSize>(s);
    void** read_table = table + MemoryHandlerIndex(MemoryAccessType::Read, access_size) + first_page;
    void** write_table = table + MemoryHandlerIndex(MemoryAccessType::Write, access_size) + first_page;
    FillHandlerEntries(read_table, page_count, reinterpret_cast<void*>(handlers.read[s]));
    FillHandlerEntries(write_table, page_count, reinterpret_cast<void*>(handlers.write[s]));
  }
}

// The default map from `first_address` to the end of the address space; pages below it are left alone.
void FillDefaultHandlers(MemoryHandlerTable table, u32 first_address)
{
  // Unmapped space first, in two halves so each size fits in 32 bits.
  constexpr u32 HALF = 0x80000000u;
  if (first_address < HALF)
    SetPageHandlers(table, first_address, HALF - first_address, UNKNOWN_HANDLERS);
  const u32 upper_start = std::max(first_address, HALF);
  // The unsigned subtraction gives the distance to the top of the address space: from 0xA0000000
  // it yields 0x60000000.
  SetPageHandlers(table, upper_start, 0u - upper_start, UNKNOWN_HANDLERS);
  for (const u32 segment : SEGMENT_BASES)
  {
    // A segment below the start is skipped whole, which is how the isolated-cache table keeps the
    // handlers already installed there.
    if (segment < first_address)
      continue;
    for (const MapRegion& region : PHYSICAL_MAP)
    {
      if (segment != KSEG1_BASE || region.kseg1)
        SetPageHandlers(table, segment | region.start, region.size, *region.handlers);
    }
  }
  SetPageHandlers(table, CACHE_CONTROL_PAGE, HOST_PAGE_SIZE, CACHE_CONTROL_HANDLERS);
}

} // namespace

// The same pointers that SetPageHandlers puts into the tables, so code outside can recognise a RAM
// page by comparing a table entry with these.
const std::array<MemoryReadHandler, 3> g_ram_read_handlers = RAM_HANDLERS.read;
const std::array<MemoryWriteHandler, 3> g_ram_write_handlers = RAM_HANDLERS.write;

bool IsQuietIORead(MemoryHandlerTable table, MemoryAccessSize size, u32 address)
{
  // Asking the table instead of testing the address covers the isolated cache as well: there a
  // KUSEG address leads to the instruction cache and must not be taken for a register.
  if (GetReadHandler(table, size, address) != IO_HANDLERS.read[static_cast<u32>(size)])
    return false;
  const u32 offset = address & (HOST_PAGE_SIZE - 4);
  if (offset == 0x070 || offset == 0x074)
    return true;
  // Each channel's address, block and control words (its fourth word logs an error), DPCR, DICR.
  if (offset >= 0x080 && offset < 0x0F0)
    return (offset & 0xC) != 0xC;
  return offset == 0x0F0 || offset == 0x0F4;
}

// Maps RAM over the full 16 MiB at first. SetHandlers has to run afterwards to cut it down to the
// size the register selects.
void FillHandlerTables()
{
  FillDefaultHandlers(g_memory_handlers, 0);
  // KUSEG and KSEG0 reach the instruction cache while it is isolated; the rest is the normal map.
  SetPageHandlers(g_memory_handlers_isc, 0x00000000, KSEG1_BASE, ICACHE_HANDLERS);
  FillDefaultHandlers(g_memory_handlers_isc, KSEG1_BASE);
}

namespace {

// The reset value 0x800 selects entry 8, which is 2 MiB.
u32 GetRAMMappedSize(u32 ram_size_reg)
{
  return RAM_MAPPED_SIZE_MB[(ram_size_reg >> 8) & 0xF] * 0x100000u;
}

// --- Memory timings -----------------------------------------------------------------------------

AccessTimes CalculateMemoryTiming(u32 delay, u32 com_delay)
{
  const s32 com0 = static_cast<s32>(com_delay & 0xF);
  const s32 com2 = static_cast<s32>((com_delay >> 8) & 0xF);
  const s32 com3 = static_cast<s32>((com_delay >> 12) & 0xF);
  const s32 access = static_cast<s32>((delay >> 4) & 0xF);
  const bool use_com0 = (delay & (1u << 8)) != 0;
  const bool use_com2 = (delay & (1u << 10)) != 0;
  const bool use_com3 = (delay & (1u << 11)) != 0;
  const bool data_bus_16 = (delay & (1u << 12)) != 0;

  // Signed on purpose: a com0 of zero makes this -1. The lower bounds taken from min below keep
  // the results positive, so the final casts to u32 cannot wrap.
  const s32 first = (use_com0 ? com0 - 1 : 0) + (use_com2 ? com2 : 0);
  const s32 min = use_com3 ? com3 : 0;
  const s32 b = std::max(access + first + (first < 6 ? 1 : 0) + 2, min + 6);
  const s32 s = std::max(access + first, min) + 2;

  // On a 16-bit bus a single narrow access ends at its data strobe, without the setup cycles of a
  // first access that has a second one after it (the console's SPU reads take 18 cycles, words 39).
  const s32 narrow = data_bus_16 ? (std::max(access + first, min + 6) - 1) : (b - 1);
  const s32 byte_time = narrow;
  const s32 halfword_time = data_bus_16 ? narrow : (b + s - 1);
  const s32 word_time = data_bus_16 ? (b + s - 1) : (b + 3 * s - 1);
  return {static_cast<u32>(byte_time), static_cast<u32>(halfword_time), static_cast<u32>(word_time)};
}

// Separate from RecalculateMemoryTimings because DoState needs this one alone, without replacing
// the times it has just loaded.
void RecalculateEXP3Timing()
{
  g_exp3_access_time =
    CalculateMemoryTiming(s_state.memctrl[MEMCTRL_EXP3_DELAY_SIZE], s_state.memctrl[MEMCTRL_COM_DELAY]);
}

// Empty lines are not logged. The buffer is cleared even when the log level hides the line, so
// that it does not carry over into the next one.
void FlushTTYLine()
{
  if (s_state.tty_line.empty())
    return;
  if (LOGLEVEL::Info <= Log::GetLogLevel())
    Log::WriteFormattedWithFunction("TTY", "", LOGLEVEL::Info, "\033[1;34m{}\033[0m", s_state.tty_line);
  s_state.tty_line.clear();
}

} // namespace

// --- Machine lifetime ---------------------------------------------------------------------------

bool SetRAMSize(u32 size)
{
  if (!IsSupportedRAMSize(size))
  {
    ERROR_LOG("Unsupported RAM size: {} bytes", size);
    return false;
  }

  ApplyRAMSize(size);
  Reset();
  return true;
}

u32 GetEXP1Base()
{
  return s_state.memctrl[MEMCTRL_EXP1_BASE];
}

void Reset()
{
  std::memset(g_ram_base, 0, g_ram_size);
  s_state.memctrl = MEMCTRL_RESET_VALUES;
  RecalculateMemoryTimings();
  g_ram_code_bits = {};
  s_state.kernel_initialized = false;
  s_state.ram_size_reg = RAM_SIZE_REG_RESET_VALUE;
  // Has to follow the register reset above, as the extent of the RAM pages is read from that
  // register.
  SetHandlers();
}

bool DoState(StateWrapper& sw)
{
  // States older than version 52 hold no size field and are taken as 2 MiB. When saving, the value
  // is simply the current size.
  u32 ram_size = g_ram_size;
  if (sw.GetVersion() >= 52)
    sw.Do(&ram_size);
  else
    ram_size = RAM_2MB_SIZE;

  if (sw.IsReading() && ram_size != g_ram_size)
  {
    if (!IsSupportedRAMSize(ram_size))
    {
      ERROR_LOG("Unsupported RAM size: {} bytes", ram_size);
      return false;
    }
    // Must happen before the RAM contents are read, because g_ram_size decides how many bytes are
    // taken from the state. The fastmem views and the CPU's pointers are refreshed right after it,
    // as they depend on the RAM layout.
    ApplyRAMSize(ram_size);
    UpdateFastmemViews(g_fastmem_mode);
    CPU::UpdateMemoryPointers();
  }

  // No memory-control setting makes an access take more than a few hundred cycles; a damaged time
  // would charge the CPU billions of cycles per access.
  constexpr u32 MAX_ACCESS_TIME = 0xFFF;
  for (AccessTimes* times :
       {&g_exp1_access_time, &g_exp2_access_time, &g_bios_access_time, &g_cdrom_access_time, &g_spu_access_time})
  {
    // Loaded into a copy, so a truncated or damaged entry never becomes the live time. The largest
    // value CalculateMemoryTiming can produce is 183 (access, com0 and com2 all 15: b = s = 46, 46
    // + 138 - 1), well below the limit.
    AccessTimes loaded = *times;
    sw.DoArray(loaded.data(), loaded.size());
    if (sw.HasError())
      return false;
    if (std::any_of(loaded.begin(), loaded.end(), [](u32 time) { return time > MAX_ACCESS_TIME; }))
    {
      ERROR_LOG("Save state has invalid memory access times {}/{}/{}", loaded[0], loaded[1], loaded[2]);
      return false;
    }
    *times = loaded;
  }

  sw.DoBytes(g_ram_base, g_ram_size);

  if (sw.GetVersion() < 58)
  {
    WARNING_LOG("Overwriting loaded BIOS with old save state.");
    sw.DoBytes(g_bios_base, BIOS_SIZE);
  }

  sw.DoArray(s_state.memctrl.data(), s_state.memctrl.size());
  // The other times came from the state above, so only this one is derived from the loaded
  // registers.
  if (sw.IsReading())
    RecalculateEXP3Timing();

  // Kept to compare with the loaded value: the page tables still reflect the old one, and they
  // need rebuilding only if the size byte differs.
  const u32 old_ram_size_reg = s_state.ram_size_reg;
  sw.Do(&s_state.ram_size_reg);
  if (sw.IsReading() && ((old_ram_size_reg ^ s_state.ram_size_reg) & 0xFF00u) != 0)
    SetHandlers();

  sw.DoString(&s_state.tty_line);

  if (sw.GetVersion() >= 68)
    sw.Do(&s_state.kernel_initialized);
  else if (sw.IsReading())
    s_state.kernel_initialized = true;

  return !sw.HasError();
}

// --- Memory control -----------------------------------------------------------------------------

void SetHandlers()
{
  const u32 mapped_size = GetRAMMappedSize(s_state.ram_size_reg);
  const auto install = [mapped_size](MemoryHandlerTable table, u32 segment) {
    SetPageHandlers(table, segment, RAM_MAX_SIZE, UNKNOWN_HANDLERS);
    SetPageHandlers(table, segment, mapped_size, RAM_HANDLERS);
  };
  for (const u32 segment : SEGMENT_BASES)
    install(g_memory_handlers, segment);
  // Only KSEG1 in this table: the lower segments must keep their instruction cache handlers.
  install(g_memory_handlers_isc, KSEG1_BASE);

  g_ram_mirror_end = mapped_size;

  if (g_fastmem_mode != CPUFastmemMode::Disabled)
  {
    UpdateFastmemViews(g_fastmem_mode);
    CPU::UpdateMemoryPointers();
  }
}

void RecalculateMemoryTimings()
{
  const u32 com_delay = s_state.memctrl[MEMCTRL_COM_DELAY];
  g_bios_access_time = CalculateMemoryTiming(s_state.memctrl[MEMCTRL_BIOS_DELAY_SIZE], com_delay);
  g_cdrom_access_time = CalculateMemoryTiming(s_state.memctrl[MEMCTRL_CDROM_DELAY], com_delay);
  g_spu_access_time = CalculateMemoryTiming(s_state.memctrl[MEMCTRL_SPU_DELAY], com_delay);
  g_exp1_access_time = CalculateMemoryTiming(s_state.memctrl[MEMCTRL_EXP1_DELAY_SIZE], com_delay);
  RecalculateEXP3Timing();
}

void SetKernelInitialized()
{
  if (s_state.kernel_initialized)
    return;
  INFO_LOG("Kernel initialized.");
  s_state.kernel_initialized = true;
}

bool IsKernelInitialized()
{
  return s_state.kernel_initialized;
}

u32 GetRAMSizeRegister()
{
  return s_state.ram_size_reg;
}

// Carriage returns are dropped, so a CR LF pair ends a line once. Text without a newline stays in
// the buffer and is not logged until one arrives.
void AddTTYCharacter(char ch)
{
  if (ch == '\r')
    return;
  if (ch == '\n')
  {
    FlushTTYLine();
    return;
  }
  s_state.tty_line.push_back(ch);
}

} // namespace Bus
