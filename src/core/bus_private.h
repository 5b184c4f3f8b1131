// Helpers shared by the bus's own files: the I/O dispatch, the expansion windows and the memory set-up.
#pragma once

#include "common/types.h"

namespace Bus {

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
