// A sound board's sample ROM holding a looped 8-bit sine: 1 kHz when played at 44.1 kHz.
#pragma once

#include "common/types.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace TestSupport {

// 441 signed 8-bit samples, ten periods of a sine, at SINE_OFFSET.
inline constexpr u32 SINE_OFFSET = 0x1000;
inline constexpr u32 SINE_LENGTH = 441;
inline constexpr double SINE_AMPLITUDE = 100.0;

inline std::vector<u8> SineSampleROM(size_t size)
{
  std::vector<u8> rom(size, 0);
  for (u32 i = 0; i < SINE_LENGTH; i++)
  {
    const double v = SINE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * 10.0 * i / SINE_LENGTH);
    rom[SINE_OFFSET + i] = static_cast<u8>(static_cast<s8>(std::lround(v)));
  }
  return rom;
}

// The QSound test program's samples (zn_qsound_tones.h): that sine in bank 0 and, at the same
// address of bank 1, one of QSOUND_SECOND_PERIOD samples, seven periods in SINE_LENGTH.
inline constexpr u32 QSOUND_SECOND_BANK = 1;
inline constexpr u32 QSOUND_SECOND_PERIOD = 63;

inline std::vector<u8> QSoundSampleROM(size_t size)
{
  std::vector<u8> rom = SineSampleROM(size);
  for (u32 i = 0; i < SINE_LENGTH; i++)
  {
    const double v = SINE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * i / QSOUND_SECOND_PERIOD);
    rom[QSOUND_SECOND_BANK * 0x10000 + SINE_OFFSET + i] = static_cast<u8>(static_cast<s8>(std::lround(v)));
  }
  return rom;
}

// That sine through one YMZ280B voice at full level and centre pan (the Atlus and Tecmo test
// programs): 8-bit samples on the 16-bit scale, 255 / 512 to each side.
inline double YMZ280BSineRMS()
{
  return SINE_AMPLITUDE * 256.0 * 255.0 / 512.0 / std::sqrt(2.0);
}

// That sine through YMF271 slot 0 at full level (the Eighting/Raizing test program): a quarter of
// the 16-bit scale, times 2,042 / 2,048.
inline double YMF271SineRMS()
{
  return SINE_AMPLITUDE * 256.0 * 2042.0 / 2048.0 / 4.0 / std::sqrt(2.0);
}

} // namespace TestSupport
