// Inverse DCT, colour conversion and output packing of the macroblock decoder.

#include "core/mdec_private.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MDEC {

namespace {

// Keeps the low 9 bits as a signed value, as the chip's output stage does.
ALWAYS_INLINE s32 SignExtend9(s32 value)
{
  return static_cast<s32>(static_cast<u32>(value) << 23) >> 23;
}

ALWAYS_INLINE s32 ClampS8(s32 value)
{
  return detail::Clamp(value, -128, 127);
}

// The chip's inverse DCT works with the scale table halved (rounded up at .5), keeps the first
// pass as whole units of the coefficients' fraction bit (truncated after a small bias) and rounds
// the second pass to the sample with a bias slightly above one half.
constexpr s32 IDCT_FIRST_PASS_BIAS = 0x300;
constexpr int IDCT_FIRST_PASS_SHIFT = 14;
constexpr s32 IDCT_SECOND_PASS_BIAS = 0x11200;
constexpr int IDCT_SECOND_PASS_SHIFT = 17;

} // namespace

void StoreScaleTable(const s16* received, s16* stored)
{
  for (u32 i = 0; i < 8; i++)
  {
    for (u32 j = 0; j < 8; j++)
      stored[i * 8 + j] = received[j * 8 + i];
  }
}

#if defined(__SSE2__)

namespace {

// The chip multiplies rows of eight 16-bit values and adds the products pairwise into 32-bit
// lanes (wrapping), which is exactly what pmaddwd and 32-bit vector adds do.

// {sum of a, sum of b, sum of c, sum of d} over each vector's four 32-bit lanes.
ALWAYS_INLINE __m128i LaneSums(__m128i a, __m128i b, __m128i c, __m128i d)
{
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Dot products of `row` with the eight scale rows, biased and shifted: lanes 0-3 and 4-7.
template<s32 bias, int shift>
ALWAYS_INLINE void ScaleRow(const __m128i* scale, __m128i row, __m128i* low, __m128i* high)
{
  const __m128i rounding = _mm_set1_epi32(bias);
  *low = _mm_srai_epi32(
    _mm_add_epi32(LaneSums(_mm_madd_epi16(row, scale[0]), _mm_madd_epi16(row, scale[1]),
                           _mm_madd_epi16(row, scale[2]), _mm_madd_epi16(row, scale[3])),
                  rounding),
    shift);
  *high = _mm_srai_epi32(
    _mm_add_epi32(LaneSums(_mm_madd_epi16(row, scale[4]), _mm_madd_epi16(row, scale[5]),
                           _mm_madd_epi16(row, scale[6]), _mm_madd_epi16(row, scale[7])),
                  rounding),
    shift);
}

ALWAYS_INLINE __m128i SignExtend9x4(__m128i value)
{
  return _mm_srai_epi32(_mm_slli_epi32(value, 23), 23);
}

void Transpose8x8(__m128i* rows)
{
  const __m128i b0 = _mm_unpacklo_epi16(rows[0], rows[1]), b1 = _mm_unpackhi_epi16(rows[0], rows[1]);
  const __m128i b2 = _mm_unpacklo_epi16(rows[2], rows[3]), b3 = _mm_unpackhi_epi16(rows[2], rows[3]);
  const __m128i b4 = _mm_unpacklo_epi16(rows[4], rows[5]), b5 = _mm_unpackhi_epi16(rows[4], rows[5]);
  const __m128i b6 = _mm_unpacklo_epi16(rows[6], rows[7]), b7 = _mm_unpackhi_epi16(rows[6], rows[7]);
  const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
  const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
  const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
  rows[0] = _mm_unpacklo_epi64(c0, c4);
  rows[1] = _mm_unpackhi_epi64(c0, c4);
  rows[2] = _mm_unpacklo_epi64(c1, c5);
  rows[3] = _mm_unpackhi_epi64(c1, c5);
  rows[4] = _mm_unpacklo_epi64(c2, c6);
  rows[5] = _mm_unpackhi_epi64(c2, c6);
  rows[6] = _mm_unpacklo_epi64(c3, c7);
  rows[7] = _mm_unpackhi_epi64(c3, c7);
}

} // namespace

void IDCT(const s16* scale_table, Block& block)
{
  __m128i scale[8];
  __m128i rows[8];
  for (u32 k = 0; k < 8; k++)
  {
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&scale_table[k * 8]));
    scale[k] = _mm_add_epi16(_mm_srai_epi16(stored, 1), _mm_and_si128(stored, _mm_set1_epi16(1))); // halved, .5 up
    rows[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&block[k * 8]));
  }

  // First pass: row i of the block gives t[0..7][i]; the transpose makes t's rows.
  for (u32 i = 0; i < 8; i++)
  {
    __m128i low, high;
    ScaleRow<IDCT_FIRST_PASS_BIAS, IDCT_FIRST_PASS_SHIFT>(scale, rows[i], &low, &high);
    rows[i] = _mm_packs_epi32(low, high); // coefficients are 12-bit, so each result fits 16 bits
  }
  Transpose8x8(rows);

  const __m128i min = _mm_set1_epi16(-128), max = _mm_set1_epi16(127);
  for (u32 i = 0; i < 8; i++)
  {
    __m128i low, high;
    ScaleRow<IDCT_SECOND_PASS_BIAS, IDCT_SECOND_PASS_SHIFT>(scale, rows[i], &low, &high);
    const __m128i samples = _mm_packs_epi32(SignExtend9x4(low), SignExtend9x4(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&block[i * 8]), _mm_min_epi16(_mm_max_epi16(samples, min), max));
  }
}

#else

namespace {

// The chip sums pairs of 16x16 products in 32-bit lanes, so the dot products
// wrap modulo 2^32; unsigned arithmetic gives the same bits without overflow.
ALWAYS_INLINE s16 HalveScale(s16 value)
{
  return static_cast<s16>((value >> 1) + (value & 1));
}

template<s32 bias, int shift>
ALWAYS_INLINE s32 BiasedDot8(const s16* a, const s16* b)
{
  u32 sum = static_cast<u32>(bias);
  for (u32 m = 0; m < 8; m++)
    sum += static_cast<u32>(static_cast<s32>(a[m]) * static_cast<s32>(b[m]));
  return static_cast<s32>(sum) >> shift;
}

} // namespace

void IDCT(const s16* scale_table, Block& block)
{
  s16 scale[BLOCK_SIZE];
  for (u32 i = 0; i < BLOCK_SIZE; i++)
    scale[i] = HalveScale(scale_table[i]);

  s16 temp[BLOCK_SIZE];
  for (u32 i = 0; i < 8; i++)
  {
    for (u32 k = 0; k < 8; k++)
      temp[k * 8 + i] =
        static_cast<s16>(BiasedDot8<IDCT_FIRST_PASS_BIAS, IDCT_FIRST_PASS_SHIFT>(&scale[k * 8], &block[i * 8]));
  }
  for (u32 i = 0; i < 8; i++)
  {
    for (u32 k = 0; k < 8; k++)
      block[i * 8 + k] = static_cast<s16>(ClampS8(
        SignExtend9(BiasedDot8<IDCT_SECOND_PASS_BIAS, IDCT_SECOND_PASS_SHIFT>(&scale[k * 8], &temp[i * 8]))));
  }
}

#endif

void IDCTOld(const s16* scale_table, Block& block)
{
  s64 temp[BLOCK_SIZE];
  for (u32 k = 0; k < 8; k++)
  {
    for (u32 c = 0; c < 8; c++)
    {
      s64 sum = 0;
      for (u32 m = 0; m < 8; m++)
        sum += static_cast<s64>(scale_table[k * 8 + m]) * block[m * 8 + c];
      temp[k * 8 + c] = sum;
    }
  }
  for (u32 r = 0; r < 8; r++)
  {
    for (u32 i = 0; i < 8; i++)
    {
      s64 sum = 0;
      for (u32 m = 0; m < 8; m++)
        sum += static_cast<s64>(scale_table[i * 8 + m]) * temp[r * 8 + m];
      const s64 rounded = (sum >> 32) + ((static_cast<u64>(sum) >> 31) & 1);
      block[r * 8 + i] = static_cast<s16>(ClampS8(SignExtend9(static_cast<s32>(rounded))));
    }
  }
}

namespace {

enum : u32
{
  BLOCK_CR = 0,
  BLOCK_CB = 1,
  BLOCK_Y1 = 2,
};

ALWAYS_INLINE u32 PackRGB(s32 r, s32 g, s32 b, u32 bias)
{
  return ((static_cast<u32>(r) + bias) & 0xFF) | (((static_cast<u32>(g) + bias) & 0xFF) << 8) |
         (((static_cast<u32>(b) + bias) & 0xFF) << 16);
}

// Chroma sample of each output pixel, in the output order: four 8x8 blocks Y1, Y2, Y3, Y4 (the
// chip sends the macroblock block by block), each row by row.
constexpr std::array<u8, MACROBLOCK_PIXELS> CHROMA_INDEX = [] {
  std::array<u8, MACROBLOCK_PIXELS> table{};
  for (u32 p = 0; p < MACROBLOCK_PIXELS; p++)
  {
    const u32 luma_block = p / BLOCK_SIZE;
    const u32 x = (luma_block % 2) * 8 + p % 8;
    const u32 y = (luma_block / 2) * 8 + (p % BLOCK_SIZE) / 8;
    table[p] = static_cast<u8>((y / 2) * 8 + x / 2);
  }
  return table;
}();

struct ChromaOffsets
{
  s32 r[BLOCK_SIZE];
  s32 g[BLOCK_SIZE];
  s32 b[BLOCK_SIZE];
};

template<typename ChromaToRGB, typename Combine>
ALWAYS_INLINE void ConvertMacroblock(const Block* blocks, u32* pixels, ChromaToRGB chroma_to_rgb, Combine combine)
{
  ChromaOffsets chroma;
  for (u32 i = 0; i < BLOCK_SIZE; i++)
    chroma_to_rgb(blocks[BLOCK_CR][i], blocks[BLOCK_CB][i], chroma.r[i], chroma.g[i], chroma.b[i]);

  for (u32 luma_block = 0; luma_block < 4; luma_block++)
  {
    const Block& luma = blocks[BLOCK_Y1 + luma_block];
    u32* out = pixels + luma_block * BLOCK_SIZE;
    const u8* chroma_index = &CHROMA_INDEX[luma_block * BLOCK_SIZE];
    for (u32 i = 0; i < BLOCK_SIZE; i++)
    {
      const u32 c = chroma_index[i];
      out[i] = combine(luma[i], chroma.r[c], chroma.g[c], chroma.b[c]);
    }
  }
}

} // namespace

void YUVToRGB(const Block* blocks, bool signed_output, u32* pixels)
{
  const u32 bias = signed_output ? 0 : 128;
  ConvertMacroblock(
    blocks, pixels,
    [](s32 cr, s32 cb, s32& r, s32& g, s32& b) {
      // Truncated, not rounded: the console's colours sit on the floor of each product.
      r = (359 * cr) >> 8;
      g = (((-88 * cb) & ~0x1F) + (-183 * cr)) >> 8;
      b = (454 * cb) >> 8;
    },
    [bias](s32 Y, s32 r, s32 g, s32 b) {
      return PackRGB(ClampS8(SignExtend9(Y + r)), ClampS8(SignExtend9(Y + g)), ClampS8(SignExtend9(Y + b)), bias);
    });
}

void YUVToRGBOld(const Block* blocks, bool signed_output, u32* pixels)
{
  const u32 bias = signed_output ? 0 : 128;
  ConvertMacroblock(
    blocks, pixels,
    [](s32 cr, s32 cb, s32& r, s32& g, s32& b) {
      r = static_cast<s16>(std::trunc(1.402f * static_cast<float>(cr)));
      g = static_cast<s16>(std::trunc(-0.3437f * static_cast<float>(cb) - 0.7143f * static_cast<float>(cr)));
      b = static_cast<s16>(std::trunc(1.772f * static_cast<float>(cb)));
    },
    [bias](s32 Y, s32 r, s32 g, s32 b) { return PackRGB(ClampS8(Y + r), ClampS8(Y + g), ClampS8(Y + b), bias); });
}

void YToMono(const Block& block, bool signed_output, u32* pixels)
{
  const s32 bias = signed_output ? 0 : 128;
  for (u32 i = 0; i < BLOCK_SIZE; i++)
    pixels[i] = static_cast<u32>(ClampS8(SignExtend9(block[i])) + bias) & 0xFF;
}

namespace {

// The chip rounds the 8-bit sample to the nearest 4-bit step, saturating at the top.
ALWAYS_INLINE u32 To4Bit(u32 sample, bool signed_output)
{
  const u32 biased = (sample & 0xFF) ^ (signed_output ? 0x80u : 0u);
  const u32 nibble = std::min<u32>((biased + 8) >> 4, 15);
  return signed_output ? (nibble ^ 8) : nibble;
}

template<bool old_routines>
ALWAYS_INLINE u32 To5Bit(u32 component)
{
  if constexpr (old_routines)
    return component >> 3;
  const u32 value = ((component & 0xFC) + 4) >> 3;
  return (value > 31) ? 31 : value;
}

template<bool old_routines>
ALWAYS_INLINE u32 To15Bit(u32 pixel, u32 bit15)
{
  return To5Bit<old_routines>(pixel & 0xFF) | (To5Bit<old_routines>((pixel >> 8) & 0xFF) << 5) |
         (To5Bit<old_routines>((pixel >> 16) & 0xFF) << 10) | bit15;
}

} // namespace

u32 PackOutput(const u32* pixels, OutputDepth depth, bool signed_output, bool set_bit15, bool old_routines, u32* words)
{
  switch (depth)
  {
    case OutputDepth::Bit4:
      for (u32 w = 0; w < 8; w++)
      {
        u32 word = 0;
        for (u32 k = 0; k < 8; k++)
          word |= To4Bit(pixels[w * 8 + k], signed_output) << (4 * k);
        words[w] = word;
      }
      return 8;

    case OutputDepth::Bit8:
      for (u32 w = 0; w < 16; w++)
      {
        u32 word = 0;
        for (u32 k = 0; k < 4; k++)
          word |= (pixels[w * 4 + k] & 0xFF) << (8 * k);
        words[w] = word;
      }
      return 16;

    case OutputDepth::Bit24:
    {
      u32 word = 0;
      u32 shift = 0;
      u32 count = 0;
      for (u32 i = 0; i < MACROBLOCK_PIXELS; i++)
      {
        for (u32 c = 0; c < 3; c++)
        {
          word |= ((pixels[i] >> (8 * c)) & 0xFF) << shift;
          shift += 8;
          if (shift == 32)
          {
            words[count++] = word;
            word = 0;
            shift = 0;
          }
        }
      }
      return count;
    }

    case OutputDepth::Bit15:
    default:
    {
      const u32 bit15 = (set_bit15 && !old_routines) ? 0x8000u : 0u;
      u16 halfwords[MACROBLOCK_PIXELS];
      if (old_routines)
      {
        for (u32 i = 0; i < MACROBLOCK_PIXELS; i++)
          halfwords[i] = static_cast<u16>(To15Bit<true>(pixels[i], 0));
      }
      else
      {
        for (u32 i = 0; i < MACROBLOCK_PIXELS; i++)
          halfwords[i] = static_cast<u16>(To15Bit<false>(pixels[i], bit15));
      }
      for (u32 w = 0; w < 128; w++)
        words[w] = halfwords[w * 2] | (static_cast<u32>(halfwords[w * 2 + 1]) << 16);
      return 128;
    }
  }
}

} // namespace MDEC
