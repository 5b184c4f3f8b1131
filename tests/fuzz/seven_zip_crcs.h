// The two checksums of a 7z archive's signature header, mended so that fuzzed archives reach the
// parse instead of stopping at them: the next header's CRC (when its bounds lie inside the image)
// and the start header's CRC over the fields that follow it.
#pragma once

#include "common/types.h"

#include <zlib.h>

#include <vector>

inline void MendSevenZipHeaderCRCs(std::vector<u8>* image)
{
  constexpr size_t SIGNATURE_HEADER_SIZE = 32;
  std::vector<u8>& bytes = *image;
  if (bytes.size() < SIGNATURE_HEADER_SIZE)
    return;
  u64 next_offset = 0, next_size = 0;
  for (int i = 0; i < 8; i++)
  {
    next_offset |= u64(bytes[12 + i]) << (8 * i);
    next_size |= u64(bytes[20 + i]) << (8 * i);
  }
  const size_t rest = bytes.size() - SIGNATURE_HEADER_SIZE;
  if (next_offset <= rest && next_size <= rest - next_offset)
  {
    const u32 header_crc =
      static_cast<u32>(crc32_z(0, bytes.data() + SIGNATURE_HEADER_SIZE + next_offset, next_size));
    for (int i = 0; i < 4; i++)
      bytes[28 + i] = static_cast<u8>(header_crc >> (8 * i));
  }
  const u32 start_crc = static_cast<u32>(crc32_z(0, bytes.data() + 12, 20));
  for (int i = 0; i < 4; i++)
    bytes[8 + i] = static_cast<u8>(start_crc >> (8 * i));
}
