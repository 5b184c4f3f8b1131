#include "core/bus.h"
#include "core/bus_private.h"
#include "core/board_hooks.h"
#include "core/cdrom.h"
#include "core/core_types.h"
#include "core/cpu_code_cache.h"
#include "core/cpu_core.h"
#include "core/dma.h"
#include "core/expansion_windows.h"
#include "core/gpu.h"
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

// Guest memory as seen by external tools: the unprotected RAM view and its size.
extern "C" {
[[gnu::visibility("default")]] u8* RAM = nullptr;
[[gnu::visibility("default")]] u32 RAM_SIZE = 0;
[[gnu::visibility("default")]] u32 RAM_MASK = 0;
}

namespace Bus {

u8* g_ram_base = nullptr;
u8* g_unprotected_ram_base = nullptr;
u32 g_ram_size = 0;
u32 g_ram_address_mask = 0;
u32 g_ram_mirror_end = 0;
u8* g_bios_base = nullptr;
MemoryHandlerTable g_memory_handlers = nullptr;
MemoryHandlerTable g_memory_handlers_isc = nullptr;
std::array<u64, RAM_CODE_PAGE_COUNT / 64> g_ram_code_bits = {};

AccessTimes g_exp1_access_time = {};
AccessTimes g_exp2_access_time = {};
AccessTimes g_exp3_access_time = {};
AccessTimes g_bios_access_time = {};
AccessTimes g_cdrom_access_time = {};
AccessTimes g_spu_access_time = {};

CPUFastmemMode g_fastmem_mode = CPUFastmemMode::Disabled;
u8* g_fastmem_arena_base = nullptr;
u8** g_fastmem_lut = nullptr;

namespace {

// Guest memory object: RAM, then the BIOS. It is the only object that may be exported, so it
// holds guest bytes only; the handler tables (host pointers) live in an object of their own.
inline constexpr u32 MEMORY_OBJECT_RAM_OFFSET = 0;
inline constexpr u32 MEMORY_OBJECT_BIOS_OFFSET = RAM_MAX_SIZE;
inline constexpr u32 MEMORY_OBJECT_SIZE = RAM_MAX_SIZE + BIOS_SIZE;
inline constexpr size_t HANDLER_TABLE_SET_ENTRIES = MEMORY_LUT_SIZE * MEMORY_LUT_KIND_COUNT;
inline constexpr size_t HANDLER_TABLES_SIZE = HANDLER_TABLE_SET_ENTRIES * 2 * sizeof(void*);

inline constexpr std::array<u32, 3> SEGMENT_BASES = {0x00000000u, 0x80000000u, 0xA0000000u};
inline constexpr u32 KSEG1_BASE = 0xA0000000u;

inline constexpr u32 RAM_READ_TICKS = 6;
inline constexpr u32 IO_READ_TICKS = 2;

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
inline constexpr std::array<u32, MEMCTRL_REG_COUNT> MEMCTRL_WRITE_MASKS = {
  0xFFFFFFFF, 0xFFFFFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0xAF1FFFFF, 0x0003FFFF};

inline constexpr u32 RAM_SIZE_REG_RESET_VALUE = 0x800;
// RAM mapped size in MiB by RAM_SIZE register bits 8-11.
inline constexpr std::array<u32, 16> RAM_MAPPED_SIZE_MB = {1, 1, 4, 4, 2, 4, 4, 8, 2, 2, 8, 8, 4, 8, 8, 16};

struct BusState
{
  MemMap::SharedMemoryHandle memory_handle = nullptr;
  MemMap::SharedMemoryHandle handler_table_handle = nullptr;
  std::string memory_name;
  void** handler_tables = nullptr;

  SharedMemoryMappingArea fastmem_arena;
  std::vector<std::pair<u8*, size_t>> fastmem_ram_views;
  std::unique_ptr<uintptr_t[]> fastmem_lut;

  std::array<u32, MEMCTRL_REG_COUNT> memctrl = MEMCTRL_RESET_VALUES;
  u32 ram_size_reg = RAM_SIZE_REG_RESET_VALUE;
  bool kernel_initialized = false;
  std::string tty_line;
};

BusState s_state;

constexpr const char* AccessSizeName(MemoryAccessSize size)
{
  constexpr const char* names[] = {"byte", "halfword", "word"};
  return names[static_cast<u32>(size)];
}

// Bits of a write handler's value that carry data: the CPU passes its whole register.
constexpr u32 AccessSizeMask(MemoryAccessSize size)
{
  return (size == MemoryAccessSize::Word) ? 0xFFFFFFFFu : ((1u << (AccessSizeInBytes(size) * 8)) - 1);
}

ALWAYS_INLINE void AddTicks(u32 ticks)
{
  CPU::AddPendingTicks(ticks);
}

ALWAYS_INLINE void AddAccessTime(const AccessTimes& times, MemoryAccessSize size)
{
  AddTicks(times[static_cast<u32>(size)]);
}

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

template<MemoryAccessSize size>
void RAMWriteHandler(u32 address, u32 value)
{
  StoreHost<size>(&g_ram_base[address & g_ram_address_mask], value);
}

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

// A little-endian value of `bytes` bytes from a board ROM image; all ones past its end.
u32 ReadROMImage(const u8* image, u32 image_size, u32 offset, u32 bytes)
{
  if (!image || offset > image_size || bytes > image_size - offset)
    return 0xFFFFFFFFu;
  u32 value = 0;
  std::memcpy(&value, image + offset, bytes);
  return value;
}

template<MemoryAccessSize size>
u32 BIOSReadHandler(u32 address)
{
  AddAccessTime(g_bios_access_time, size);
  const u32 offset = address & (BIOS_WINDOW_SIZE - 1);
  const BoardHooks::Installed& boards = BoardHooks::g_installed;
  if (boards.namco_system10) [[unlikely]]
    return boards.namco_system10->read_cartridge(AccessSizeInBytes(size), offset);
  if (boards.namco_system11) [[unlikely]]
  {
    return ReadROMImage(boards.namco_system11->bios_window_rom, boards.namco_system11->bios_window_rom_size, offset,
                        AccessSizeInBytes(size));
  }
  if (boards.namco_system12) [[unlikely]]
  {
    return ReadROMImage(boards.namco_system12->bios_window_rom, boards.namco_system12->bios_window_rom_size, offset,
                        AccessSizeInBytes(size));
  }
  // 512 KiB mirrored through the 4 MiB window.
  return LoadHost<size>(&g_bios_base[offset & BIOS_MASK]);
}

// Halfword register writes of a System 10 I/O board; a byte write merges into the current halfword.
template<MemoryAccessSize size>
void WriteNamcoSystem10IOBoard(void (*write_host)(u32, u16), u16 (*current_halfword)(u32), u32 address, u32 offset,
                               u32 value)
{
  if constexpr (size == MemoryAccessSize::Word)
  {
    write_host(offset, static_cast<u16>(value));
    write_host(offset + 2, static_cast<u16>(value >> 16));
  }
  else if constexpr (size == MemoryAccessSize::HalfWord)
  {
    write_host(offset, static_cast<u16>(value));
  }
  else
  {
    const u32 aligned = offset & 0xFFFFEu;
    const u32 shift = (address & 1) * 8;
    const u16 merged = static_cast<u16>((current_halfword(aligned) & ~(0xFFu << shift)) | ((value & 0xFFu) << shift));
    write_host(aligned, merged);
  }
}

template<MemoryAccessSize size>
void BIOSWriteHandler(u32 address, u32 value)
{
  constexpr u32 IO_BOARD_START = 0x200000;
  constexpr u32 IO_BOARD_END = 0x300000;
  const BoardHooks::NamcoSystem10* s10 = BoardHooks::g_installed.namco_system10;
  const u32 offset = address & (BIOS_WINDOW_SIZE - 1);
  if (!s10 || offset < IO_BOARD_START || offset >= IO_BOARD_END) [[likely]]
    return;

  const u32 board_offset = offset - IO_BOARD_START;
  if (s10->exio_write_host)
    WriteNamcoSystem10IOBoard<size>(s10->exio_write_host, s10->exio_read_host, address, board_offset, value);
  else if (s10->mgexio_write_host)
    WriteNamcoSystem10IOBoard<size>(s10->mgexio_write_host, s10->mgexio_host_halfword, address, board_offset, value);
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
inline constexpr u32 IO_BLOCK_COUNT = 256;

struct IODispatchTables
{
  std::array<std::array<IOReadHandler, IO_BLOCK_COUNT>, 3> read;
  std::array<std::array<IOWriteHandler, IO_BLOCK_COUNT>, 3> write;
};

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

template<MemoryAccessSize size>
ALWAYS_INLINE constexpr u32 ShiftReadFromLane(u32 address, u32 value)
{
  return (size == MemoryAccessSize::Word) ? value : (value >> LaneShift(address));
}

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
  const u32 new_value = (ShiftWriteToLane<size>(address, value) & mask) | (old_value & ~mask);
  if (new_value == old_value)
    return;

  s_state.memctrl[index] = new_value;
  RecalculateMemoryTimings();
}

// The controller serial port only exists on Sony ZN boards.
// The serial ports have halfword registers: a byte read takes its half of the register.
template<MemoryAccessSize size, typename ReadRegister>
ALWAYS_INLINE u32 ReadSerialRegister(u32 address, ReadRegister read_register)
{
  if constexpr (size == MemoryAccessSize::Byte)
    return read_register(address & 0xE) >> ((address & 1) * 8);
  else
    return read_register(address & 0xF);
}

template<MemoryAccessSize size>
u32 SIO0Read(u32 address)
{
  AddTicks(IO_READ_TICKS);
  const BoardHooks::SonyZN* zn = BoardHooks::g_installed.sony_zn;
  if (!zn)
    return 0xFFFFFFFFu;
  return ReadSerialRegister<size>(address, zn->read_sio0);
}

template<MemoryAccessSize size>
void SIO0Write(u32 address, u32 value)
{
  const BoardHooks::SonyZN* zn = BoardHooks::g_installed.sony_zn;
  if (!zn)
    return;
  if constexpr (size == MemoryAccessSize::Byte)
    zn->write_sio0(address & 0xE, (value & AccessSizeMask(size)) << ((address & 1) * 8));
  else
    zn->write_sio0(address & 0xF, value & AccessSizeMask(size));
}

template<MemoryAccessSize size>
u32 SIO1Read(u32 address)
{
  AddTicks(IO_READ_TICKS);
  return ReadSerialRegister<size>(address, &SIO::ReadRegister);
}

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
  u32 last_block;
  std::array<IOReadHandler, 3> read;
  std::array<IOWriteHandler, 3> write;
};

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

void SetPageHandlers(MemoryHandlerTable table, u32 start_address, u32 size, const PageHandlers& handlers)
{
  const size_t first_page = start_address >> MEMORY_LUT_PAGE_SHIFT;
  const size_t page_count = size >> MEMORY_LUT_PAGE_SHIFT;
  for (u32 s = 0; s < 3; s++)
  {
    const MemoryAccessSize access_size = static_cast<MemoryAccessSize>(s);
    void** read_table = table + MemoryHandlerIndex(MemoryAccessType::Read, access_size) + first_page;
    void** write_table = table + MemoryHandlerIndex(MemoryAccessType::Write, access_size) + first_page;
    std::fill_n(read_table, page_count, reinterpret_cast<void*>(handlers.read[s]));
    std::fill_n(write_table, page_count, reinterpret_cast<void*>(handlers.write[s]));
  }
}

void FillDefaultHandlers(MemoryHandlerTable table)
{
  // The whole 4 GiB space, in two halves so the size fits in 32 bits.
  SetPageHandlers(table, 0x00000000, 0x80000000u, UNKNOWN_HANDLERS);
  SetPageHandlers(table, 0x80000000u, 0x80000000u, UNKNOWN_HANDLERS);
  for (const u32 segment : SEGMENT_BASES)
  {
    for (const MapRegion& region : PHYSICAL_MAP)
    {
      if (segment != KSEG1_BASE || region.kseg1)
        SetPageHandlers(table, segment | region.start, region.size, *region.handlers);
    }
  }
  SetPageHandlers(table, CACHE_CONTROL_PAGE, HOST_PAGE_SIZE, CACHE_CONTROL_HANDLERS);
}

void FillHandlerTables()
{
  FillDefaultHandlers(g_memory_handlers);
  FillDefaultHandlers(g_memory_handlers_isc);
  // KUSEG and KSEG0 reach the instruction cache while it is isolated.
  SetPageHandlers(g_memory_handlers_isc, 0x00000000, 0xA0000000u, ICACHE_HANDLERS);
}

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

  const s32 first = (use_com0 ? com0 - 1 : 0) + (use_com2 ? com2 : 0);
  const s32 min = use_com3 ? com3 : 0;
  const s32 b = std::max(access + first + (first < 6 ? 1 : 0) + 2, min + 6);
  const s32 s = std::max(access + first, min) + 2;

  const s32 byte_time = b - 1;
  const s32 halfword_time = data_bus_16 ? (b - 1) : (b + s - 1);
  const s32 word_time = data_bus_16 ? (b + s - 1) : (b + 3 * s - 1);
  return {static_cast<u32>(byte_time), static_cast<u32>(halfword_time), static_cast<u32>(word_time)};
}

void RecalculateEXP3Timing()
{
  g_exp3_access_time =
    CalculateMemoryTiming(s_state.memctrl[MEMCTRL_EXP3_DELAY_SIZE], s_state.memctrl[MEMCTRL_COM_DELAY]);
}

// --- Fastmem ------------------------------------------------------------------------------------

void UnmapFastmemViews()
{
  for (const auto& [base, size] : s_state.fastmem_ram_views)
    s_state.fastmem_arena.Unmap(base, size);
  s_state.fastmem_ram_views.clear();
}

bool ProtectFastmemPage(u8* view_base, u32 page, bool writable)
{
  return MemMap::MemProtect(view_base + (page << HOST_PAGE_SHIFT), HOST_PAGE_SIZE,
                            writable ? PageProtect::ReadWrite : PageProtect::ReadOnly);
}

void MapFastmemViews()
{
  const u32 view_size = std::min(g_ram_size, g_ram_mirror_end);
  if (view_size == 0)
    return;

  for (const u32 segment : SEGMENT_BASES)
  {
    u8* const map_base = s_state.fastmem_arena.OffsetPointer(segment);
    u8* view = s_state.fastmem_arena.Map(s_state.memory_handle, MEMORY_OBJECT_RAM_OFFSET, map_base, view_size,
                                         PageProtect::ReadWrite);
    if (!view)
    {
      ERROR_LOG("Failed to map RAM at fastmem area {} (size 0x{:X})", static_cast<void*>(map_base), view_size);
      continue;
    }

    bool protected_ok = true;
    for (u32 page = 0; page < (view_size >> HOST_PAGE_SHIFT); page++)
    {
      if (IsRAMCodePage(page) && !ProtectFastmemPage(view, page, false))
      {
        ERROR_LOG("Failed to write-protect code page at {}", static_cast<void*>(view + (page << HOST_PAGE_SHIFT)));
        protected_ok = false;
        break;
      }
    }
    if (!protected_ok)
    {
      s_state.fastmem_arena.Unmap(view, view_size);
      continue;
    }

    s_state.fastmem_ram_views.emplace_back(view, view_size);
  }
}

// entry[address >> 12] + address is the host address: RAM pages land in the RAM view, every other
// page in the never-mapped first page of the host address space, so the access faults.
void BuildFastmemLUT()
{
  if (!s_state.fastmem_lut)
  {
    s_state.fastmem_lut.reset(new (std::nothrow) uintptr_t[FASTMEM_LUT_SIZE]);
    Assert(s_state.fastmem_lut);
    g_fastmem_lut = reinterpret_cast<u8**>(s_state.fastmem_lut.get());
    INFO_LOG("Fastmem base (software): {}", static_cast<void*>(g_fastmem_lut));
  }

  uintptr_t* const lut = s_state.fastmem_lut.get();
  for (size_t i = 0; i < FASTMEM_LUT_SIZE; i++)
    lut[i] = uintptr_t(0) - static_cast<uintptr_t>((i & (MEMORY_LUT_SIZE - 1)) << HOST_PAGE_SHIFT);

  const uintptr_t ram_base = reinterpret_cast<uintptr_t>(g_ram_base);
  for (u32 offset = 0; offset < g_ram_mirror_end; offset += HOST_PAGE_SIZE)
  {
    for (const u32 segment : SEGMENT_BASES)
    {
      const u32 address = segment + offset;
      lut[address >> HOST_PAGE_SHIFT] = ram_base + (offset & g_ram_address_mask) - address;
    }
  }
}

// --- Memory map objects -------------------------------------------------------------------------

void UnmapView(u8*& view, size_t size)
{
  if (!view)
    return;
  MemMap::UnmapSharedMemory(view, size);
  view = nullptr;
}

void PublishRAMSize()
{
  RAM_SIZE = g_ram_size;
  RAM_MASK = g_ram_address_mask;
}

bool IsSupportedRAMSize(u32 size)
{
  return size == RAM_2MB_SIZE || size == RAM_4MB_SIZE || size == RAM_8MB_SIZE || size == RAM_MAX_SIZE;
}

void ApplyRAMSize(u32 size)
{
  g_ram_size = size;
  g_ram_address_mask = size - 1;
  PublishRAMSize();
}

void SetRAMPageProtection(u32 page, bool writable)
{
  u8* const host_page = g_ram_base + (page << HOST_PAGE_SHIFT);
  if (!MemMap::MemProtect(host_page, HOST_PAGE_SIZE, writable ? PageProtect::ReadWrite : PageProtect::ReadOnly))
  {
    ERROR_LOG("Failed to set RAM host page {} ({}) to {}", page, static_cast<void*>(host_page),
              writable ? "read-write" : "read-only");
  }

  if (g_fastmem_mode != CPUFastmemMode::MMap)
    return;

  const u32 page_offset = page << HOST_PAGE_SHIFT;
  for (const auto& [base, size] : s_state.fastmem_ram_views)
  {
    if (size > page_offset && !ProtectFastmemPage(base, page, writable))
    {
      ERROR_LOG("Failed to {} code page {} (0x{:08X}) @ {}", writable ? "unprotect" : "protect", page, page_offset,
                static_cast<void*>(base + page_offset));
    }
  }
}

void FlushTTYLine()
{
  if (s_state.tty_line.empty())
    return;
  if (LOGLEVEL::Info <= Log::GetLogLevel())
    Log::WriteFormattedWithFunction("TTY", "", LOGLEVEL::Info, "\033[1;34m{}\033[0m", s_state.tty_line);
  s_state.tty_line.clear();
}

} // namespace

// --- Process lifetime ---------------------------------------------------------------------------

bool AllocateMemoryMap(bool export_shared_memory, Error* error)
{
  INFO_LOG("Allocating{} shared memory map.", export_shared_memory ? " EXPORTED" : "");
  if (export_shared_memory)
  {
    s_state.memory_name = fmt::format("{}_{}", "vorlax", static_cast<long>(getpid()));
    INFO_LOG("Shared memory object name is \"{}\".", s_state.memory_name);
  }
  else
  {
    s_state.memory_name.clear();
  }

  s_state.memory_handle = MemMap::CreateSharedMemory(s_state.memory_name.c_str(), MEMORY_OBJECT_SIZE, error);
  if (!s_state.memory_handle)
  {
    if (error)
      error->SetString(error->GetDescription() + "\nYou may need to close some programs to free up additional memory.");
    s_state.memory_name.clear();
    return false;
  }

  const auto fail = [error](const char* message) {
    Error::SetStringView(error, message);
    ReleaseMemory();
    return false;
  };

  g_ram_base = static_cast<u8*>(
    MemMap::MapSharedMemory(s_state.memory_handle, MEMORY_OBJECT_RAM_OFFSET, nullptr, RAM_MAX_SIZE));
  g_unprotected_ram_base = static_cast<u8*>(
    MemMap::MapSharedMemory(s_state.memory_handle, MEMORY_OBJECT_RAM_OFFSET, nullptr, RAM_MAX_SIZE));
  if (!g_ram_base || !g_unprotected_ram_base)
    return fail("Failed to map memory for RAM");
  VERBOSE_LOG("RAM is mapped at {}.", static_cast<void*>(g_ram_base));

  g_bios_base = static_cast<u8*>(
    MemMap::MapSharedMemory(s_state.memory_handle, MEMORY_OBJECT_BIOS_OFFSET, nullptr, BIOS_SIZE));
  if (!g_bios_base)
    return fail("Failed to map memory for BIOS");
  VERBOSE_LOG("BIOS is mapped at {}.", static_cast<void*>(g_bios_base));

  // Never exported: the tables hold host pointers.
  s_state.handler_table_handle = MemMap::CreateSharedMemory(nullptr, HANDLER_TABLES_SIZE, error);
  if (s_state.handler_table_handle)
  {
    s_state.handler_tables = static_cast<void**>(
      MemMap::MapSharedMemory(s_state.handler_table_handle, 0, nullptr, HANDLER_TABLES_SIZE));
  }
  if (!s_state.handler_tables)
    return fail("Failed to map memory for LUTs");
  VERBOSE_LOG("LUTs are mapped at {}.", static_cast<void*>(s_state.handler_tables));

  g_memory_handlers = s_state.handler_tables;
  g_memory_handlers_isc = s_state.handler_tables + HANDLER_TABLE_SET_ENTRIES;
  FillHandlerTables();

  RAM = g_unprotected_ram_base;
  PublishRAMSize();
  return true;
}

bool AllocateMemory(bool export_shared_memory, Error* error)
{
  if (!AllocateMemoryMap(export_shared_memory, error))
    return false;

  s_state.fastmem_arena.Destroy();
  if (!s_state.fastmem_arena.Create(FASTMEM_ARENA_SIZE))
  {
    Error::SetStringView(error, "Failed to create fastmem arena");
    s_state.fastmem_arena.Destroy();
    s_state.fastmem_lut.reset();
    g_fastmem_lut = nullptr;
    ReleaseMemory();
    return false;
  }

  g_fastmem_arena_base = s_state.fastmem_arena.BasePointer();
  INFO_LOG("Fastmem base: {}", static_cast<void*>(g_fastmem_arena_base));
  return true;
}

void ReleaseMemory()
{
  RAM = nullptr;
  RAM_SIZE = 0;
  RAM_MASK = 0;
  g_memory_handlers_isc = nullptr;

  if (s_state.handler_tables)
  {
    MemMap::UnmapSharedMemory(s_state.handler_tables, HANDLER_TABLES_SIZE);
    s_state.handler_tables = nullptr;
  }
  g_memory_handlers = nullptr;
  if (s_state.handler_table_handle)
  {
    MemMap::DestroySharedMemory(s_state.handler_table_handle);
    s_state.handler_table_handle = nullptr;
  }

  UnmapView(g_bios_base, BIOS_SIZE);
  UnmapView(g_unprotected_ram_base, RAM_MAX_SIZE);
  UnmapView(g_ram_base, RAM_MAX_SIZE);

  if (s_state.memory_handle)
  {
    MemMap::DestroySharedMemory(s_state.memory_handle);
    s_state.memory_handle = nullptr;
  }
  s_state.memory_name.clear();
}

bool ReallocateMemoryMap(bool export_shared_memory, Error* error)
{
  const bool keep_contents = SystemHooks::IsSystemValid();
  const CPUFastmemMode fastmem_mode = g_fastmem_mode;
  std::vector<u8> ram_copy;
  std::vector<u8> bios_copy;

  if (keep_contents)
  {
    // Compiled code refers to the old views.
    for (u32 page = 0; page < RAM_CODE_PAGE_COUNT; page++)
      CPU::CodeCache::InvalidateBlocksInPage(page);
    ClearRAMCodePageFlags();
    UpdateFastmemViews(CPUFastmemMode::Disabled);
    ram_copy.assign(g_ram_base, g_ram_base + g_ram_size);
    bios_copy.assign(g_bios_base, g_bios_base + BIOS_SIZE);
  }

  ReleaseMemory();
  if (!AllocateMemoryMap(export_shared_memory, error))
    return false;

  if (keep_contents)
  {
    SetHandlers();
    std::memcpy(g_ram_base, ram_copy.data(), ram_copy.size());
    std::memcpy(g_bios_base, bios_copy.data(), bios_copy.size());
    UpdateFastmemViews(fastmem_mode);
    CPU::UpdateMemoryPointers();
  }

  return true;
}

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

void Reset()
{
  std::memset(g_ram_base, 0, g_ram_size);
  s_state.memctrl = MEMCTRL_RESET_VALUES;
  RecalculateMemoryTimings();
  g_ram_code_bits = {};
  s_state.kernel_initialized = false;
  s_state.ram_size_reg = RAM_SIZE_REG_RESET_VALUE;
  SetHandlers();
}

void Shutdown()
{
  UnmapFastmemViews();
  g_fastmem_mode = CPUFastmemMode::Disabled;
  CPU::g_state.fastmem_base = nullptr;
  g_ram_address_mask = 0;
  g_ram_size = 0;
  g_ram_mirror_end = 0;
  PublishRAMSize();
}

bool DoState(StateWrapper& sw)
{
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
  if (sw.IsReading())
    RecalculateEXP3Timing();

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

// --- Fastmem ------------------------------------------------------------------------------------

void UpdateFastmemViews(CPUFastmemMode mode)
{
  UnmapFastmemViews();
  g_fastmem_mode = mode;

  switch (mode)
  {
    case CPUFastmemMode::MMap:
      MapFastmemViews();
      break;
    case CPUFastmemMode::LUT:
      BuildFastmemLUT();
      break;
    default:
      break;
  }
}

u8* GetFastmemBase(bool isolate_cache)
{
  switch (g_fastmem_mode)
  {
    case CPUFastmemMode::LUT:
      return reinterpret_cast<u8*>(isolate_cache ? (g_fastmem_lut + MEMORY_LUT_SIZE) : g_fastmem_lut);
    case CPUFastmemMode::MMap:
      return isolate_cache ? nullptr : g_fastmem_arena_base;
    default:
      return nullptr;
  }
}

MemoryHandlerTable GetMemoryHandlers(bool isolate_cache)
{
  return isolate_cache ? g_memory_handlers_isc : g_memory_handlers;
}

// --- RAM code pages -----------------------------------------------------------------------------

void SetRAMCodePage(u32 page)
{
  if (IsRAMCodePage(page))
    return;
  g_ram_code_bits[page / 64] |= u64(1) << (page % 64);
  SetRAMPageWritable(page, false);
}

void SetRAMPageWritable(u32 page, bool writable)
{
  SetRAMPageProtection(page, writable);
}

void ClearRAMCodePageFlags()
{
  g_ram_code_bits = {};

  if (g_ram_base && g_ram_size > 0 && !MemMap::MemProtect(g_ram_base, g_ram_size, PageProtect::ReadWrite))
    ERROR_LOG("Failed to restore RAM protection to read-write.");

  if (g_fastmem_mode != CPUFastmemMode::MMap)
    return;

  for (const auto& [base, size] : s_state.fastmem_ram_views)
  {
    if (!MemMap::MemProtect(base, size, PageProtect::ReadWrite))
      ERROR_LOG("Failed to unprotect code pages for fastmem view @ {}", static_cast<void*>(base));
  }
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

// --- Memory regions and search ------------------------------------------------------------------

namespace {
inline constexpr u32 RAM_REGION_SIZE = RAM_2MB_SIZE;
inline constexpr u32 RAM_REGION_COUNT = RAM_MAX_SIZE / RAM_REGION_SIZE;

bool RegionHasRAM(MemoryRegion region)
{
  return static_cast<u32>(region) < RAM_REGION_COUNT;
}
} // namespace

std::optional<MemoryRegion> GetMemoryRegionForAddress(u32 address)
{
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
    if (host)
    {
      const u32 region_start = GetMemoryRegionStart(*region);
      const u32 region_end = GetMemoryRegionEnd(*region);
      const u32 region_size = region_end - region_start;
      if (pattern_length <= region_size)
      {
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

bool ReadZNBoardROMWord(u32 address, u32* value)
{
  const BoardHooks::SonyZN* zn = BoardHooks::g_installed.sony_zn;
  const u32 physical = address & 0x1FFFFFFFu;
  if (!zn || !value || physical < EXP3_BASE || physical >= EXP3_BASE + EXP3_SIZE)
    return false;

  constexpr u32 BOOT_ROM_BASE = 0x1FB80000;
  constexpr u32 BANKED_ROM_BASE = 0x1FB00000;
  constexpr u32 WINDOW_LAST_WORD = 0x1FBFFFFC;
  if (physical > WINDOW_LAST_WORD)
    return false;

  switch (zn->board_type)
  {
    case 0:
    case 1:
      if (physical < BOOT_ROM_BASE)
        return false;
      *value = ReadROMImage(zn->exp3_boot_rom, zn->exp3_boot_rom_size, physical - BOOT_ROM_BASE, sizeof(u32));
      return true;

    case 3:
      if (physical < BANKED_ROM_BASE)
        return false;
      *value = ReadROMImage(zn->banked_rom, zn->banked_rom_size,
                            (physical - BANKED_ROM_BASE) | (*zn->bank_register << 20), sizeof(u32));
      return true;

    default:
      return false;
  }
}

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
