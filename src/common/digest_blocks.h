// Block buffering and final padding shared by the 64-byte-block digests (MD5, SHA-1).
#pragma once

#include "common/types.h"

#include <algorithm>
#include <cstring>

namespace DigestBlocks {

inline constexpr size_t BLOCK_SIZE = 64;

// Adds data to a running message: whole blocks go to `transform(blocks, count)`, the
// rest waits in `buffer`. `length_bytes` counts every byte added so far.
template<typename Transform>
void Update(u8 (&buffer)[BLOCK_SIZE], u64& length_bytes, const void* data, size_t len, Transform transform)
{
  const u8* bytes = static_cast<const u8*>(data);
  size_t buffered = static_cast<size_t>(length_bytes % BLOCK_SIZE);
  length_bytes += len;

  if (buffered > 0)
  {
    const size_t take = std::min(len, BLOCK_SIZE - buffered);
    std::memcpy(buffer + buffered, bytes, take);
    bytes += take;
    len -= take;
    if (buffered + take < BLOCK_SIZE)
      return;
    transform(buffer, 1);
  }

  const size_t whole_blocks = len / BLOCK_SIZE;
  if (whole_blocks > 0)
    transform(bytes, whole_blocks);
  bytes += whole_blocks * BLOCK_SIZE;
  len -= whole_blocks * BLOCK_SIZE;
  if (len > 0)
    std::memcpy(buffer, bytes, len);
}

// Ends the message: 0x80, zeros up to 56 bytes into a block, then the length in bits
// in the digest's byte order.
template<typename Transform>
void Finish(u8 (&buffer)[BLOCK_SIZE], u64& length_bytes, bool big_endian_length, Transform transform)
{
  const u64 length_bits = length_bytes * 8;
  const size_t buffered = static_cast<size_t>(length_bytes % BLOCK_SIZE);
  const size_t padding = (buffered < 56) ? (56 - buffered) : (120 - buffered);
  u8 tail[BLOCK_SIZE + 8] = {0x80};
  for (size_t i = 0; i < 8; i++)
    tail[padding + i] = static_cast<u8>(length_bits >> (big_endian_length ? (56 - 8 * i) : (8 * i)));
  Update(buffer, length_bytes, tail, padding + 8, transform);
}

} // namespace DigestBlocks
