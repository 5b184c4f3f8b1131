// MD5 of RFC 1321, one-shot and incremental.
#pragma once

#include "common/types.h"

#include <array>
#include <span>

class MD5Digest
{
public:
  static constexpr size_t DIGEST_SIZE = 16;
  static constexpr size_t BLOCK_SIZE = 64;
  using Digest = std::array<u8, DIGEST_SIZE>;

  MD5Digest();

  void Update(const void* data, size_t len);
  void Update(std::span<const u8> data) { Update(data.data(), data.size()); }

  // Writes the digest; the object is spent afterwards.
  void Final(std::span<u8, DIGEST_SIZE> digest);

  static Digest HashBytes(std::span<const u8> data);

  // The block step: folds one 64-byte block into the four chaining words.
  static void Transform(u32 state[4], const u8 block[BLOCK_SIZE]);

private:
  void TransformBlocks(const u8* blocks, size_t count);

  u32 m_state[4];
  u64 m_length_bytes = 0;
  u8 m_buffer[BLOCK_SIZE];
};
