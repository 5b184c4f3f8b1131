// The FM note the Taito FX-1A test program (zn_fx1a_sound) keys on command 1: channel 1,
// algorithm 7 with S1 alone at full level. Its pitch from the OPN formula, and its level from the
// same note on a YM2610B of its own.
#pragma once

#include "core/cpu-cores/ym2610b/ym2610b_support.h"

#include <cmath>
#include <vector>

namespace TestSupport::FX1ANote {

inline constexpr u32 FNUM = 1200;
inline constexpr u32 BLOCK = 4;

// fnum x 2^(block - 1) x 8 MHz / (144 x 2^20).
inline double Frequency()
{
  return FNUM * std::ldexp(1.0, BLOCK - 1) * 8000000.0 / (144.0 * 1048576.0);
}

// The RMS of the chip's steady output for the note.
inline double ReferenceRMS()
{
  YM2610BTest::Fixture f;
  f.SetUpVoice(1, 0x1);
  f.SetFrequency(1, FNUM, BLOCK);
  f.KeyOn(1, 0xF);
  f.Left(1000);
  const std::vector<s32> out = f.Left(55555);
  double sum = 0;
  for (s32 v : out)
    sum += double(v) * v;
  return std::sqrt(sum / out.size());
}

} // namespace TestSupport::FX1ANote
