/*
 * Computes MD5 over data fed in pieces or in one call. Update and Final leave buffering to the
 * shared DigestBlocks helpers, which hand blocks back through a lambda to TransformBlocks, and
 * that folds each block into m_state with Transform. The order is construct, Update as often as
 * needed, then Final once.
 */
#include "common/md5_digest.h"

#include "common/digest_blocks.h"

#include <bit>
#include <cstring>

namespace {

constexpr u32 INITIAL_STATE[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr u32 K[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row per round, reused every four steps: step 5 of round 0 rotates by SHIFTS[0][5 & 3], which
// is 12.
constexpr int SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

u32 LoadLE32(const u8* p)
{
  // Copied bytewise because p need not be aligned; bytes 01 02 03 04 give 0x04030201 on either
  // byte order.
  u32 value;
  std::memcpy(&value, p, sizeof(value));
  if constexpr (std::endian::native == std::endian::big)
    value = __builtin_bswap32(value);
  return value;
}

void StoreLE32(u8* p, u32 value)
{
  if constexpr (std::endian::native == std::endian::big)
    value = __builtin_bswap32(value);
  std::memcpy(p, &value, sizeof(value));
}

template<int ROUND>
ALWAYS_INLINE u32 RoundFunction(u32 b, u32 c, u32 d)
{
  // A bitwise select without a NOT: where a bit of b is 1 the result takes c, where it is 0 it
  // takes d.
  if constexpr (ROUND == 0)
    return d ^ (b & (c ^ d));
  else if constexpr (ROUND == 1)
    return c ^ (d & (b ^ c));
  else if constexpr (ROUND == 2)
    return b ^ c ^ d;
  else
    return c ^ (b | ~d);
}

template<int ROUND>
ALWAYS_INLINE void RunRound(u32& a, u32& b, u32& c, u32& d, const u32* x)
{
  for (int i = 0; i < 16; i++)
  {
    const int step = ROUND * 16 + i;
    // The multipliers are odd, so each round reads all 16 words once; in round 1, i = 3 gives 16 &
    // 15 = word 0.
    int index;
    if constexpr (ROUND == 0)
      index = i;
    else if constexpr (ROUND == 1)
      index = (5 * i + 1) & 15;
    else if constexpr (ROUND == 2)
      index = (3 * i + 5) & 15;
    else
      index = (7 * i) & 15;

    // Must be computed before the registers shift, since it needs the old a, b, c and d. After 16
    // steps the four roles are back in their own variables.
    const u32 f = RoundFunction<ROUND>(b, c, d) + a + K[step] + x[index];
    a = d;
    d = c;
    c = b;
    b = b + std::rotl(f, SHIFTS[ROUND][i & 3]);
  }
}

} // namespace

MD5Digest::MD5Digest()
{
  std::memcpy(m_state, INITIAL_STATE, sizeof(m_state));
}

void MD5Digest::Transform(u32 state[4], const u8 block[BLOCK_SIZE])
{
  u32 x[16];
  for (int i = 0; i < 16; i++)
    x[i] = LoadLE32(block + i * 4);

  // The rounds work on copies because the old state is added to the result at the end.
  u32 a = state[0], b = state[1], c = state[2], d = state[3];
  RunRound<0>(a, b, c, d, x);
  RunRound<1>(a, b, c, d, x);
  RunRound<2>(a, b, c, d, x);
  RunRound<3>(a, b, c, d, x);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void MD5Digest::TransformBlocks(const u8* blocks, size_t count)
{
  for (size_t i = 0; i < count; i++)
    Transform(m_state, blocks + i * BLOCK_SIZE);
}

void MD5Digest::Update(const void* data, size_t len)
{
  DigestBlocks::Update(m_buffer, m_length_bytes, data, len,
                       [this](const u8* blocks, size_t count) { TransformBlocks(blocks, count); });
}

void MD5Digest::Final(std::span<u8, DIGEST_SIZE> digest)
{
  // Finish has to run before m_state is read, as it can still pass blocks through the lambda.
  DigestBlocks::Finish(m_buffer, m_length_bytes, false,
                       [this](const u8* blocks, size_t count) { TransformBlocks(blocks, count); });
  for (int i = 0; i < 4; i++)
    StoreLE32(digest.data() + i * 4, m_state[i]);
}

MD5Digest::Digest MD5Digest::HashBytes(std::span<const u8> data)
{
  MD5Digest md5;
  md5.Update(data);
  Digest digest;
  md5.Final(digest);
  return digest;
}
