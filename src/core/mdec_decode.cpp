// Inverse DCT, colour conversion and output packing of the macroblock decoder.

#include "core/mdec_private.h"

#include <algorithm>
#include <cmath>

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

// The chip sums pairs of 16x16 products in 32-bit lanes, so the dot products
// wrap modulo 2^32; unsigned arithmetic gives the same bits without overflow.
ALWAYS_INLINE s32 RoundedDot8(const s16* a, const s16* b)
{
  u32 sum = 0x20000;
  for (u32 m = 0; m < 8; m++)
    sum += static_cast<u32>(static_cast<s32>(a[m]) * static_cast<s32>(b[m]));
  return static_cast<s32>(sum) >> 18;
}

} // namespace

void StoreScaleTable(const s16* received, s16* stored)
{
  for (u32 i = 0; i < 8; i++)
  {
    for (u32 j = 0; j < 8; j++)
      stored[i * 8 + j] = received[j * 8 + i];
  }
}

void IDCT(const s16* scale_table, Block& block)
{
  alignas(16) s16 temp[BLOCK_SIZE];
  for (u32 i = 0; i < 8; i++)
  {
    for (u32 k = 0; k < 8; k++)
      temp[k * 8 + i] = static_cast<s16>(RoundedDot8(&scale_table[k * 8], &block[i * 8]));
  }
  for (u32 i = 0; i < 8; i++)
  {
    for (u32 k = 0; k < 8; k++)
      block[i * 8 + k] = static_cast<s16>(ClampS8(SignExtend9(RoundedDot8(&scale_table[k * 8], &temp[i * 8]))));
  }
}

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

ALWAYS_INLINE u32 PackRGB(s32 r, s32 g, s32 b, bool signed_output)
{
  const s32 bias = signed_output ? 0 : 128;
  return (static_cast<u32>(r + bias) & 0xFF) | ((static_cast<u32>(g + bias) & 0xFF) << 8) |
         ((static_cast<u32>(b + bias) & 0xFF) << 16);
}

// Walks the 16x16 macroblock in 2x2 pixel quads, each sharing one chroma sample. The chip
// sends the result as four 8x8 blocks (Y1, Y2, Y3, Y4), so that is the buffer's order.
template<typename ChromaToRGB, typename Combine>
ALWAYS_INLINE void ConvertMacroblock(const Block* blocks, u32* pixels, ChromaToRGB chroma_to_rgb, Combine combine)
{
  for (u32 cy = 0; cy < 8; cy++)
  {
    for (u32 cx = 0; cx < 8; cx++)
    {
      const u32 chroma_index = cy * 8 + cx;
      s32 dr, dg, db;
      chroma_to_rgb(blocks[BLOCK_CR][chroma_index], blocks[BLOCK_CB][chroma_index], dr, dg, db);
      for (u32 qy = 0; qy < 2; qy++)
      {
        for (u32 qx = 0; qx < 2; qx++)
        {
          const u32 x = cx * 2 + qx;
          const u32 y = cy * 2 + qy;
          const u32 luma_block = (y / 8) * 2 + (x / 8);
          const u32 index = luma_block * BLOCK_SIZE + (y % 8) * 8 + (x % 8);
          pixels[index] = combine(blocks[BLOCK_Y1 + luma_block][(y % 8) * 8 + (x % 8)], dr, dg, db);
        }
      }
    }
  }
}

} // namespace

void YUVToRGB(const Block* blocks, bool signed_output, u32* pixels)
{
  ConvertMacroblock(
    blocks, pixels,
    [](s32 cr, s32 cb, s32& r, s32& g, s32& b) {
      r = (359 * cr + 128) >> 8;
      g = (((-88 * cb) & ~0x1F) + (-183 * cr) + 128) >> 8;
      b = (454 * cb + 128) >> 8;
    },
    [signed_output](s32 Y, s32 r, s32 g, s32 b) {
      return PackRGB(ClampS8(SignExtend9(Y + r)), ClampS8(SignExtend9(Y + g)), ClampS8(SignExtend9(Y + b)),
                     signed_output);
    });
}

void YUVToRGBOld(const Block* blocks, bool signed_output, u32* pixels)
{
  ConvertMacroblock(
    blocks, pixels,
    [](s32 cr, s32 cb, s32& r, s32& g, s32& b) {
      r = static_cast<s16>(std::trunc(1.402f * static_cast<float>(cr)));
      g = static_cast<s16>(std::trunc(-0.3437f * static_cast<float>(cb) - 0.7143f * static_cast<float>(cr)));
      b = static_cast<s16>(std::trunc(1.772f * static_cast<float>(cb)));
    },
    [signed_output](s32 Y, s32 r, s32 g, s32 b) {
      return PackRGB(ClampS8(Y + r), ClampS8(Y + g), ClampS8(Y + b), signed_output);
    });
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

ALWAYS_INLINE u32 To5Bit(u32 component, bool old_routines)
{
  if (old_routines)
    return component >> 3;
  const u32 value = ((component & 0xFC) + 4) >> 3;
  return (value > 31) ? 31 : value;
}

ALWAYS_INLINE u32 To15Bit(u32 pixel, u32 bit15, bool old_routines)
{
  return To5Bit(pixel & 0xFF, old_routines) | (To5Bit((pixel >> 8) & 0xFF, old_routines) << 5) |
         (To5Bit((pixel >> 16) & 0xFF, old_routines) << 10) | bit15;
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
      for (u32 w = 0; w < 128; w++)
      {
        words[w] =
          To15Bit(pixels[w * 2], bit15, old_routines) | (To15Bit(pixels[w * 2 + 1], bit15, old_routines) << 16);
      }
      return 128;
    }
  }
}

} // namespace MDEC
