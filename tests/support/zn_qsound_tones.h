// The two tones of the QSound test program (tests/core/arcade/guest/zn_qsound.s) on its sample ROM
// (QSoundSampleROM), and the check of both in a recording.
#pragma once

#include "support/spectrum.h"
#include "support/zn_sound_samples.h"

#include "common/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace TestSupport::QSoundTones {

inline constexpr double DSP_RATE = 24038.0;
inline constexpr double OUTPUT_RATE = 44100.0;
// The second tone starts on the 125th tick of the 250 Hz interrupt after command 1.
inline constexpr double SWITCH_SECONDS = 0.5;

// The first tone: one sine sample of bank 0 (44.1 a period) per DSP frame, hard left.
inline constexpr double FIRST_HZ = DSP_RATE / (SINE_LENGTH / 10.0);
// The second: two samples of bank 1 per frame, hard right. Read from bank 0 it would be 1,090 Hz.
inline constexpr double SECOND_HZ = 2.0 * DSP_RATE / QSOUND_SECOND_PERIOD;
// Volume 0x1000 is half of unity; a hard pan keeps the whole level on its side.
inline constexpr double TONE_RMS = SINE_AMPLITUDE * 256.0 * 0.5 / std::numbers::sqrt2;

struct Tone
{
  double hz = 0;
  double rms = 0;
  s32 otherPeak = 0; // the largest magnitude on the other side
};

// The tone in seconds [from, to) of `side`, with what `other` holds meanwhile.
inline Tone MeasureTone(const std::vector<s32>& side, const std::vector<s32>& other, double from, double to)
{
  const size_t begin = static_cast<size_t>(from * OUTPUT_RATE);
  const size_t end = std::min({static_cast<size_t>(to * OUTPUT_RATE), side.size(), other.size()});
  if (begin >= end)
    return {};
  const Spectrum s = Analyse({side.begin() + begin, side.begin() + end});
  Tone tone{s.peakHz, s.rms, 0};
  for (size_t i = begin; i < end; i++)
    tone.otherPeak = std::max(tone.otherPeak, std::abs(other[i]));
  return tone;
}

// A recording from command 1 to `end` seconds: the first tone alone on the left, then the second
// alone on the right, each at its pitch within 2 % and at its level.
inline void ExpectBothTones(const std::vector<s32>& left, const std::vector<s32>& right, double end)
{
  struct Case
  {
    const char* tone;
    const std::vector<s32>& side;
    const std::vector<s32>& other;
    double from, to, hz;
  };
  for (const Case& c : {Case{"first, left", left, right, 0.1, SWITCH_SECONDS - 0.05, FIRST_HZ},
                        Case{"second, right", right, left, SWITCH_SECONDS + 0.1, end, SECOND_HZ}})
  {
    SCOPED_TRACE(c.tone);
    const Tone tone = MeasureTone(c.side, c.other, c.from, c.to);
    EXPECT_NEAR(tone.hz, c.hz, c.hz * 0.02);
    EXPECT_NEAR(20.0 * std::log10(tone.rms / TONE_RMS), 0.0, 0.2);
    EXPECT_EQ(tone.otherPeak, 0) << "a hard pan leaves the other side silent";
  }
}

} // namespace TestSupport::QSoundTones
