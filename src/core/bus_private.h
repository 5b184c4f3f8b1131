// Helpers shared by the bus's own files: the I/O dispatch, the expansion windows and the memory set-up.
#pragma once

#include "core/bus.h"
#include "core/cpu/cpu_core.h"

#include "common/types.h"

#include <array>

namespace Bus {

// KUSEG, KSEG0 and KSEG1: the segments that map the physical space.
inline constexpr std::array<u32, 3> SEGMENT_BASES = {0x00000000u, 0x80000000u, 0xA0000000u};
inline constexpr u32 KSEG1_BASE = 0xA0000000u;

// The handler tables' default contents, written when the tables are created.
void FillHandlerTables();

// Sets `count` entries from `first` to one handler; cheap for long runs inside the tables.
void FillHandlerEntries(void** first, size_t count, void* handler);

// Cost of a read of an I/O register.
inline constexpr u32 IO_READ_TICKS = 2;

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

// The serial ports have halfword registers: a byte read takes its half of the register.
template<MemoryAccessSize size, typename ReadRegister>
ALWAYS_INLINE u32 ReadSerialRegister(u32 address, ReadRegister read_register)
{
  if constexpr (size == MemoryAccessSize::Byte)
    return read_register(address & 0xE) >> ((address & 1) * 8);
  else
    return read_register(address & 0xF);
}

// RAM sizes the bus can install; installing one publishes it to external tools.
bool IsSupportedRAMSize(u32 size);
void ApplyRAMSize(u32 size);
void PublishRAMSize();

// A little-endian value of `count` bytes, the lowest from byte_at(0).
template<typename ByteAt>
ALWAYS_INLINE u32 GatherLittleEndian(u32 count, ByteAt byte_at)
{
  u32 value = 0;
  for (u32 i = 0; i < count; i++)
    value |= static_cast<u32>(byte_at(i)) << (i * 8);
  return value;
}

// The low `count` bytes of a value, lowest first, to store_byte(i, byte).
template<typename StoreByte>
ALWAYS_INLINE void ScatterLittleEndian(u32 value, u32 count, StoreByte store_byte)
{
  for (u32 i = 0; i < count; i++)
    store_byte(i, static_cast<u8>(value >> (i * 8)));
}

} // namespace Bus
