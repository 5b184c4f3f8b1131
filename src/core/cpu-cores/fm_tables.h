// Tables shared by the Yamaha FM operator cores: the quarter-wave log-sine and exponent tables
// computed from their formulas, the detune steps by keycode and the envelope increment patterns.
#pragma once

#include "common/types.h"

#include <array>
#include <cmath>

namespace FMTables {

using Table256 = std::array<u16, 256>;

// -log2(sin) of a quarter wave in 1/256 units, sampled at the middle of each step.
inline Table256 BuildLogSine()
{
  Table256 table{};
  for (u32 i = 0; i < 256; i++)
  {
    const double angle = (i + 0.5) * 3.14159265358979323846 / 512.0;
    table[i] = static_cast<u16>(std::floor(-256.0 * std::log2(std::sin(angle)) + 0.5));
  }
  return table;
}

// 2^-x for the fractional part of a 1/256-unit attenuation, on an 11-bit scale.
inline Table256 BuildExponent()
{
  Table256 table{};
  for (u32 i = 0; i < 256; i++)
    table[i] = static_cast<u16>(std::floor(2048.0 * std::exp2(-static_cast<double>(i + 1) / 256.0) + 0.5));
  return table;
}

// Detune steps by keycode, for detune index 1, 2 and 3 (index 0 is always 0).
constexpr u8 DETUNE[32][4] = {
  {0, 0, 1, 2},  {0, 0, 1, 2},  {0, 0, 1, 2},  {0, 0, 1, 2},  {0, 1, 2, 2},   {0, 1, 2, 3},   {0, 1, 2, 3},
  {0, 1, 2, 3},  {0, 1, 2, 4},  {0, 1, 3, 4},  {0, 1, 3, 4},  {0, 1, 3, 5},   {0, 2, 4, 5},   {0, 2, 4, 6},
  {0, 2, 4, 6},  {0, 2, 5, 7},  {0, 2, 5, 8},  {0, 3, 6, 8},  {0, 3, 6, 9},   {0, 3, 7, 10},  {0, 4, 8, 11},
  {0, 4, 8, 12}, {0, 4, 9, 13}, {0, 5, 10, 14}, {0, 5, 11, 16}, {0, 6, 12, 17}, {0, 6, 13, 19}, {0, 7, 14, 20},
  {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 8, 16, 22},
};

// Envelope increments per rate, eight steps each.
constexpr u8 RATE_PATTERNS[64][8] = {
#define P0 {0, 0, 0, 0, 0, 0, 0, 0}
#define P4 {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}
  P0, P0, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1},
  P4, P4, P4, P4, P4, P4, P4, P4, P4, P4, P4,
  {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2},
  {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 4, 2, 2, 2, 4}, {2, 4, 2, 4, 2, 4, 2, 4}, {2, 4, 4, 4, 2, 4, 4, 4},
  {4, 4, 4, 4, 4, 4, 4, 4}, {4, 4, 4, 8, 4, 4, 4, 8}, {4, 8, 4, 8, 4, 8, 4, 8}, {4, 8, 8, 8, 4, 8, 8, 8},
  {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8}, {8, 8, 8, 8, 8, 8, 8, 8},
#undef P0
#undef P4
};

} // namespace FMTables
