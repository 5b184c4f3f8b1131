#include "common/sha1_digest.h"

#include "common/digest_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr u32 INITIAL_STATE[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

u32 LoadBE32(const u8* p)
{
  u32 value;
  std::memcpy(&value, p, sizeof(value));
  if constexpr (std::endian::native == std::endian::little)
    value = __builtin_bswap32(value);
  return value;
}

void StoreBE32(u8* p, u32 value)
{
  if constexpr (std::endian::native == std::endian::little)
    value = __builtin_bswap32(value);
  std::memcpy(p, &value, sizeof(value));
}

void TransformBlock(u32 state[5], const u8* block)
{
  // The message schedule is kept as a 16-word ring.
  u32 w[16];
  for (int i = 0; i < 16; i++)
    w[i] = LoadBE32(block + i * 4);

  u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; i++)
  {
    if (i >= 16)
      w[i & 15] = std::rotl(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);

    u32 f, k;
    if (i < 20)
    {
      f = d ^ (b & (c ^ d));
      k = 0x5A827999u;
    }
    else if (i < 40)
    {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    }
    else if (i < 60)
    {
      f = (b & c) | (d & (b | c));
      k = 0x8F1BBCDCu;
    }
    else
    {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }

    const u32 temp = std::rotl(a, 5) + f + e + k + w[i & 15];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

} // namespace

SHA1Digest::SHA1Digest()
{
  std::memcpy(m_state, INITIAL_STATE, sizeof(m_state));
}

void SHA1Digest::TransformBlocks(const u8* blocks, size_t count)
{
  for (size_t i = 0; i < count; i++)
    TransformBlock(m_state, blocks + i * BLOCK_SIZE);
}

void SHA1Digest::Update(const void* data, size_t len)
{
  DigestBlocks::Update(m_buffer, m_length_bytes, data, len,
                       [this](const u8* blocks, size_t count) { TransformBlocks(blocks, count); });
}

void SHA1Digest::Final(std::span<u8, DIGEST_SIZE> digest)
{
  DigestBlocks::Finish(m_buffer, m_length_bytes, true,
                       [this](const u8* blocks, size_t count) { TransformBlocks(blocks, count); });
  for (int i = 0; i < 5; i++)
    StoreBE32(digest.data() + i * 4, m_state[i]);
}

SHA1Digest::Digest SHA1Digest::GetDigest(const void* data, size_t len)
{
  SHA1Digest sha1;
  sha1.Update(data, len);
  Digest digest;
  sha1.Final(digest);
  return digest;
}

SHA1Digest::Digest SHA1Digest::GetDigestOfSpan(std::span<const u8> data)
{
  return GetDigest(data.data(), data.size());
}

std::string SHA1Digest::DigestToString(std::span<const u8, DIGEST_SIZE> digest)
{
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(DIGEST_SIZE * 2);
  for (const u8 byte : digest)
  {
    result.push_back(hex_digits[byte >> 4]);
    result.push_back(hex_digits[byte & 0xF]);
  }
  return result;
}
