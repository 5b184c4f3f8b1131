// SHA-1 of FIPS 180-4, streaming and one-shot.
#pragma once

#include "common/types.h"

#include <array>
#include <span>
#include <string>

class SHA1Digest
{
public:
  static constexpr size_t DIGEST_SIZE = 20;
  using Digest = std::array<u8, DIGEST_SIZE>;

  SHA1Digest();

  void Update(const void* data, size_t len);
  void Update(std::span<const u8> data) { Update(data.data(), data.size()); }

  // Writes the digest; the object is spent afterwards.
  void Final(std::span<u8, DIGEST_SIZE> digest);

  static Digest GetDigest(const void* data, size_t len);
  static Digest GetDigestOfSpan(std::span<const u8> data);

  // 40 upper-case hexadecimal digits.
  static std::string DigestToString(std::span<const u8, DIGEST_SIZE> digest);

  // Blocks go through the processor's SHA instructions where it has them.
  static bool UsesHardwareTransform();
  // Tests compare both transforms: false forces the portable one, true restores the choice.
  static void SetHardwareTransformForTest(bool enabled);

private:
  static constexpr size_t BLOCK_SIZE = 64;

  void TransformBlocks(const u8* blocks, size_t count);

  u32 m_state[5];
  u64 m_length_bytes = 0;
  u8 m_buffer[BLOCK_SIZE];
};
