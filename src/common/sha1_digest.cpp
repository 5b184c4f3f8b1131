/*
 * Computes SHA-1 by folding 64-byte blocks into a five-word state. Update and Final pass the
 * object's buffer and running length to DigestBlocks, which calls back into TransformBlocks with
 * the blocks to fold in. One process-wide flag picks the processor's SHA instructions or the
 * portable rounds there. Both take and leave the state in the same word order, so one digest may
 * mix them.
 */
#include "common/sha1_digest.h"

#include "common/digest_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr u32 INITIAL_STATE[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

u32 LoadBE32(const u8* p)
{
  // memcpy allows an unaligned source. Bytes 67 45 23 01 load as 0x01234567 on a little-endian
  // machine and swap to 0x67452301.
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
    // Slot i & 15 still holds the word from 16 rounds back, the last term here, so it can be
    // overwritten in place. Round 16 mixes w[13], w[8], w[2] and w[0] into w[0].
    if (i >= 16)
      w[i & 15] = std::rotl(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);

    u32 f, k;
    if (i < 20)
    {
      // Takes the bit of c where b is 1 and the bit of d where b is 0.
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

#if defined(__x86_64__) || defined(__i386__)

// The processor's SHA extensions: four rounds per instruction, with the message schedule in vector
// registers. Group g covers rounds 4g..4g+3.
template<int g>
__attribute__((target("sha,sse4.1"), always_inline)) inline void HardwareGroup(__m128i& abcd, __m128i (&e)[2],
                                                                               __m128i (&msg)[4])
{
  // The two E registers swap roles by group parity. One feeds the current rounds; the other saves
  // abcd before they run, because sha1nexte derives the next E from the old a. Group 0 adds
  // directly, as its E is already the real value.
  __m128i& current = e[g & 1];
  __m128i& other = e[(g + 1) & 1];
  if constexpr (g == 0)
    current = _mm_add_epi32(current, msg[0]);
  else
    current = _mm_sha1nexte_epu32(current, msg[g & 3]);
  other = abcd;
  // A schedule register passes through msg1, the xor and msg2 in three successive groups before
  // the fourth uses it: msg[0] does so in groups 1, 2 and 3, then holds words 16 to 19 for group
  // 4. The limits on g stop this once group 19 has its words.
  if constexpr (g >= 3 && g <= 18)
    msg[(g + 1) & 3] = _mm_sha1msg2_epu32(msg[(g + 1) & 3], msg[g & 3]);
  // The last operand selects the round function and constant: groups 0 to 4 give 0 for rounds 0 to
  // 19, and group 5 moves to 1 at round 20.
  abcd = _mm_sha1rnds4_epu32(abcd, current, g / 5);
  if constexpr (g >= 1 && g <= 16)
    msg[(g + 3) & 3] = _mm_sha1msg1_epu32(msg[(g + 3) & 3], msg[g & 3]);
  if constexpr (g >= 2 && g <= 17)
    msg[(g + 2) & 3] = _mm_xor_si128(msg[(g + 2) & 3], msg[g & 3]);
}

template<int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void HardwareGroups(__m128i& abcd, __m128i (&e)[2],
                                                                                __m128i (&msg)[4],
                                                                                std::integer_sequence<int, G...>)
{
  (HardwareGroup<G>(abcd, e, msg), ...);
}

// Call this only after HasHardwareTransform returned true: the target attribute emits these
// instructions whatever the build's baseline is.
__attribute__((target("sha,sse4.1"))) void HardwareTransformBlocks(u32 state[5], const u8* blocks, size_t count)
{
  // Reversing all 16 bytes decodes the big-endian words and also puts the first word in the top
  // lane, where the SHA instructions expect it. The 0x1B shuffle reverses the state's words to
  // match.
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607ll, 0x08090A0B0C0D0E0Fll);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  // E sits in the top lane above zeros, so adding it leaves the other three message words alone.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (size_t i = 0; i < count; i++, blocks += 64)
  {
    const __m128i abcd_before = abcd;
    const __m128i e_before = e0;
    __m128i msg[4];
    for (int j = 0; j < 4; j++)
      msg[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * j)), byte_swap);
    __m128i e[2] = {e0, _mm_setzero_si128()};
    HardwareGroups(abcd, e, msg, std::make_integer_sequence<int, 20>());
    // The last group ran on e[1]; e[0] holds the state's a rotated, for the next E.
    e0 = _mm_sha1nexte_epu32(e[0], e_before);
    abcd = _mm_add_epi32(abcd, abcd_before);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<u32>(_mm_extract_epi32(e0, 3));
}

bool HasHardwareTransform()
{
  unsigned eax, ebx, ecx, edx;
  // SSSE3 provides the byte shuffle and SSE4.1 the final lane extract.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSSE3) || !(ecx & bit_SSE4_1))
    return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA);
}

#else

void HardwareTransformBlocks(u32*, const u8*, size_t)
{
}

bool HasHardwareTransform()
{
  return false;
}

#endif

bool s_use_hardware_transform = HasHardwareTransform();

} // namespace

bool SHA1Digest::UsesHardwareTransform()
{
  return s_use_hardware_transform;
}

void SHA1Digest::SetHardwareTransformForTest(bool enabled)
{
  // Asking for the hardware path on a processor without it leaves the portable one in use.
  s_use_hardware_transform = enabled && HasHardwareTransform();
}

SHA1Digest::SHA1Digest()
{
  std::memcpy(m_state, INITIAL_STATE, sizeof(m_state));
}

void SHA1Digest::TransformBlocks(const u8* blocks, size_t count)
{
  if (s_use_hardware_transform)
  {
    HardwareTransformBlocks(m_state, blocks, count);
    return;
  }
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
