// Arithmetic of the macroblock decoder: coefficient expansion, inverse DCT,
// colour conversion and output packing. Pure functions over plain arrays, so
// the device code (mdec.cpp) keeps only the FIFOs and the command state.
#pragma once

#include "common/types.h"

#include <array>

namespace MDEC {

inline constexpr u32 BLOCK_SIZE = 64;
inline constexpr u32 NUM_BLOCKS = 6; // Cr, Cb, Y1, Y2, Y3, Y4
inline constexpr u32 MACROBLOCK_PIXELS = 256;

using Block = std::array<s16, BLOCK_SIZE>;

// Output depth as held in status bits 25-26.
enum class OutputDepth : u8
{
  Bit4 = 0,
  Bit8 = 1,
  Bit24 = 2,
  Bit15 = 3,
};

// Output words a converted macroblock produces at each depth.
inline constexpr u32 OUTPUT_WORDS_PER_DEPTH[4] = {8, 16, 192, 128};

// Where coefficient decoding left off inside a block; survives running out of data.
struct CoefficientCursor
{
  u32 coefficient = BLOCK_SIZE; // last index written; BLOCK_SIZE = next halfword starts a block
  u16 scale = 0;                // quantiser scale of the current block
};

// The scale is the top six bits of a block's first halfword.
inline constexpr u16 MAX_QUANTISER_SCALE = 63;

// Source of run-length halfwords: Pop returns false when no halfword may be consumed.
template<typename Source>
concept HalfwordSource = requires(Source& source, u16* value) {
  { source.Pop(value) } -> std::same_as<bool>;
};

// Expands one block's run-length codes into `block`. Returns true when the
// block is complete, false when the source ran dry (call again to resume).
template<bool old_routines, HalfwordSource Source>
bool DecodeCoefficients(Source& source, Block& block, const u8* quant_table, CoefficientCursor& cursor);

// Inverse DCT of one block in place with the stored (transposed) scale table.
void IDCT(const s16* scale_table, Block& block);
void IDCTOld(const s16* scale_table, Block& block);

// 16x16 RGB conversion of blocks Cr, Cb, Y1..Y4 into four 8x8 pixel blocks in the order
// Y1, Y2, Y3, Y4; each pixel packs R, G, B in bytes 0-2.
void YUVToRGB(const Block* blocks, bool signed_output, u32* pixels);
void YUVToRGBOld(const Block* blocks, bool signed_output, u32* pixels);

// 64 monochrome samples, one per pixel entry.
void YToMono(const Block& block, bool signed_output, u32* pixels);

// Packs converted pixels into output words; returns the number written
// (OUTPUT_WORDS_PER_DEPTH of the depth). `set_bit15` is status bit 23.
u32 PackOutput(const u32* pixels, OutputDepth depth, bool signed_output, bool set_bit15, bool old_routines,
               u32* words);

// Stores a scale table received row by row in the transposed order the IDCT reads.
void StoreScaleTable(const s16* received, s16* stored);

// ---- inline template body ----

// JPEG zig-zag order, and the same transposed (the order the chip stores coefficients in).
inline constexpr std::array<u8, BLOCK_SIZE> ZIGZAG = {
  0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
  41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
  30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline constexpr std::array<u8, BLOCK_SIZE> ZAGZIG = [] {
  std::array<u8, BLOCK_SIZE> table{};
  for (u32 k = 0; k < BLOCK_SIZE; k++)
    table[k] = static_cast<u8>((ZIGZAG[k] % 8) * 8 + ZIGZAG[k] / 8);
  return table;
}();

namespace detail {

inline constexpr u16 PADDING_HALFWORD = 0xFE00;

// Bits 0-9 of a run-length halfword as a signed value.
ALWAYS_INLINE s32 SignExtend10(u16 halfword)
{
  return static_cast<s32>(static_cast<u32>(halfword) << 22) >> 22;
}

ALWAYS_INLINE s32 Clamp(s32 value, s32 low, s32 high)
{
  return (value < low) ? low : ((value > high) ? high : value);
}

// Coefficients are c x q / 8 with one fraction bit kept (so (c x q) >> 2), clamped to 12 bits. The
// chip makes every nonzero even value odd by moving it one step toward zero.
ALWAYS_INLINE s32 MakeOdd(s32 value)
{
  return ((value & 1) == 0 && value != 0) ? value - ((value > 0) ? 1 : -1) : value;
}

inline constexpr s32 COEFFICIENT_MIN = -2048;
inline constexpr s32 COEFFICIENT_MAX = 2047;

template<bool old_routines>
ALWAYS_INLINE void StoreDC(Block& block, const u8* quant_table, u16 halfword, u16 scale)
{
  const s32 c = SignExtend10(halfword);
  s32 value;
  if constexpr (old_routines)
    value = (scale == 0) ? (2 * c) : Clamp(c * quant_table[0], -1024, 1023);
  else
    value = (scale == 0) ? (4 * c) : Clamp(MakeOdd(2 * c * quant_table[0]), COEFFICIENT_MIN, COEFFICIENT_MAX);
  block[0] = static_cast<s16>(value);
}

template<bool old_routines>
ALWAYS_INLINE void StoreAC(Block& block, const u8* quant_table, u16 halfword, u16 scale, u32 k)
{
  const s32 c = SignExtend10(halfword);
  if constexpr (old_routines)
  {
    if (scale == 0)
    {
      block[k] = static_cast<s16>(2 * c);
      return;
    }
    const s32 value = (c * static_cast<s32>(scale) * quant_table[k] + 4) / 8;
    block[ZIGZAG[k]] = static_cast<s16>(Clamp(value, -1024, 1023));
  }
  else
  {
    const s32 q = static_cast<s32>(quant_table[k]) * static_cast<s32>(scale);
    const s32 value = (q == 0) ? (4 * c) : MakeOdd((c * q) >> 2);
    block[ZAGZIG[k]] = static_cast<s16>(Clamp(value, COEFFICIENT_MIN, COEFFICIENT_MAX));
  }
}

} // namespace detail

template<bool old_routines, HalfwordSource Source>
bool DecodeCoefficients(Source& source, Block& block, const u8* quant_table, CoefficientCursor& cursor)
{
  u16 halfword;
  if (cursor.coefficient == BLOCK_SIZE)
  {
    block.fill(0);
    for (;;)
    {
      if (!source.Pop(&halfword))
        return false;
      if (halfword != detail::PADDING_HALFWORD)
        break;
    }
    cursor.scale = static_cast<u16>(halfword >> 10);
    cursor.coefficient = 0;
    detail::StoreDC<old_routines>(block, quant_table, halfword, cursor.scale);
  }

  while (source.Pop(&halfword))
  {
    cursor.coefficient += (halfword >> 10) + 1u;
    if (cursor.coefficient > 63)
    {
      cursor.coefficient = BLOCK_SIZE;
      return true;
    }
    detail::StoreAC<old_routines>(block, quant_table, halfword, cursor.scale, cursor.coefficient);
    if (cursor.coefficient == 63)
    {
      cursor.coefficient = BLOCK_SIZE;
      return true;
    }
  }
  return false;
}

} // namespace MDEC
