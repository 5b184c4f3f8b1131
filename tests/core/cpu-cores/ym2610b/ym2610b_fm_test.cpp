#include "ym2610b_support.h"

#include <kiss_fftr.h>

#include <cmath>
#include <numeric>

namespace {

using namespace YM2610BTest;

// Magnitude spectrum of a Hann-windowed signal.
std::vector<double> Spectrum(const std::vector<s32>& signal)
{
  const int n = static_cast<int>(signal.size());
  std::vector<float> in(n);
  for (int i = 0; i < n; i++)
    in[i] = static_cast<float>(signal[i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n)));
  std::vector<kiss_fft_cpx> out(n / 2 + 1);
  kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  kiss_fftr(cfg, in.data(), out.data());
  kiss_fftr_free(cfg);
  std::vector<double> mag(out.size());
  for (size_t i = 0; i < out.size(); i++)
    mag[i] = std::hypot(out[i].r, out[i].i);
  return mag;
}

// Peak frequency with parabolic interpolation between bins.
double PeakFrequency(const std::vector<double>& mag, size_t fft_size)
{
  const size_t k = std::max_element(mag.begin() + 1, mag.end() - 1) - mag.begin();
  const double a = std::log(mag[k - 1]), b = std::log(mag[k]), c = std::log(mag[k + 1]);
  const double offset = 0.5 * (a - c) / (a - 2 * b + c);
  return (k + offset) * FRAME_RATE / fft_size;
}

// Level at a frequency relative to the spectrum's peak, in dB.
double RelativeLevel(const std::vector<double>& mag, size_t fft_size, double hz)
{
  const size_t k = static_cast<size_t>(std::lround(hz * fft_size / FRAME_RATE));
  const double around = *std::max_element(mag.begin() + k - 3, mag.begin() + k + 4);
  return 20 * std::log10(around / *std::max_element(mag.begin(), mag.end()));
}

// Note frequency: fnum x 2^(block - 1) x clock / (144 x 2^20), times the multiple (0 means 1/2).
double NoteFrequency(u32 fnum, u32 block, u32 multiple)
{
  const double base = fnum * std::ldexp(1.0, static_cast<int>(block) - 1) * CLOCK / (144.0 * 1048576.0);
  return base * (multiple == 0 ? 0.5 : multiple);
}

constexpr size_t FFT_SIZE = 65536;

TEST(YM2610BFm, SingleOperatorPitchFollowsFnumBlockAndMultiple)
{
  struct Case
  {
    u32 fnum, block, multiple;
  };
  const Case cases[] = {{618, 4, 1}, {1200, 2, 3}, {800, 5, 0}, {1500, 3, 2}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.fnum << "/" << c.block << " x" << c.multiple);
    Fixture f;
    f.SetUpVoice(1, 0x1);
    f.WriteOp(1, 0, 0x30, static_cast<u8>(c.multiple));
    f.SetFrequency(1, c.fnum, c.block);
    f.KeyOn(1, 0xF);
    f.Left(64);
    const double expected = NoteFrequency(c.fnum, c.block, c.multiple);
    EXPECT_NEAR(PeakFrequency(Spectrum(f.Left(FFT_SIZE)), FFT_SIZE), expected, expected * 0.005);
  }
}

TEST(YM2610BFm, ChannelThreeSpecialModeGivesOperatorsTheirOwnFrequency)
{
  // S1, S2 and S3 of channel 3 take A9/AD, AA/AE and A8/AC in special mode; S4 keeps A2/A6.
  struct Case
  {
    u8 mode;
    u32 op;
    u32 fnum; // expected F-number at block 4
  };
  const Case cases[] = {{0x00, 0, 700}, {0x40, 0, 900}, {0x40, 1, 1100}, {0x40, 2, 1300}, {0x40, 3, 700}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " S" << c.op + 1);
    Fixture f;
    f.SetUpVoice(2, static_cast<u8>(1u << c.op));
    f.SetFrequency(2, 700, 4);
    const std::pair<u8, u32> special[] = {{0x01, 900}, {0x02, 1100}, {0x00, 1300}};
    for (const auto& [sub, fnum] : special)
    {
      f.Write(0, static_cast<u8>(0xAC + sub), static_cast<u8>((4 << 3) | (fnum >> 8)));
      f.Write(0, static_cast<u8>(0xA8 + sub), static_cast<u8>(fnum & 0xFF));
    }
    f.Write(0, 0x27, c.mode);
    f.KeyOn(2, 0xF);
    f.Left(64);
    const double expected = NoteFrequency(c.fnum, 4, 1);
    EXPECT_NEAR(PeakFrequency(Spectrum(f.Left(FFT_SIZE / 4)), FFT_SIZE / 4), expected, expected * 0.005);
  }
}

TEST(YM2610BFm, FeedbackAndModulationAddHarmonics)
{
  struct Case
  {
    const char* name;
    u8 audible;
    u8 feedback;
    bool harmonics;
  };
  // Algorithm 4: S1 modulates S2 and S3 modulates S4; S3 and S4 stay muted.
  const Case cases[] = {
    {"S2 alone", 0x2, 0, false},
    {"S1 into S2 with feedback", 0x3, 6, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.SetUpVoice(0, c.audible, 4, c.feedback);
    f.SetFrequency(0, 1000, 3);
    f.KeyOn(0, 0xF);
    f.Left(64);
    const auto mag = Spectrum(f.Left(FFT_SIZE));
    const double f0 = NoteFrequency(1000, 3, 1);
    EXPECT_NEAR(PeakFrequency(mag, FFT_SIZE), f0, f0 * 0.005);
    for (const u32 h : {2u, 3u})
    {
      const double level = RelativeLevel(mag, FFT_SIZE, f0 * h);
      if (c.harmonics)
        EXPECT_GT(level, -30.0) << "harmonic " << h;
      else
        EXPECT_LT(level, -50.0) << "harmonic " << h;
    }
  }
}

TEST(YM2610BFm, PanRoutesChannelsAndKeyOffFallsSilent)
{
  struct Case
  {
    u8 pan;
    bool left, right;
  };
  const Case cases[] = {{0xC0, true, true}, {0x80, true, false}, {0x40, false, true}, {0x00, false, false}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.pan));
    Fixture f;
    f.SetUpVoice(4, 0x8);
    f.WriteChannel(4, 0xB4, c.pan);
    f.SetFrequency(4, 700, 4);
    f.KeyOn(4, 0xF);
    s32 peak_left = 0, peak_right = 0;
    for (u32 i = 0; i < 2000; i++)
    {
      const auto out = f.Frame();
      peak_left = std::max(peak_left, std::abs(out.left));
      peak_right = std::max(peak_right, std::abs(out.right));
    }
    EXPECT_EQ(peak_left > 4000, c.left);
    EXPECT_EQ(peak_right > 4000, c.right);
    EXPECT_EQ(peak_left == 0, !c.left);
    EXPECT_EQ(peak_right == 0, !c.right);

    // Release rate 15 takes the envelope to silence within a few thousand frames.
    f.KeyOn(4, 0x0);
    EXPECT_EQ(f.chip.GetEnvelopePhase(4, 3), OPN::YM2610B::ENV_RELEASE);
    f.Left(3000);
    const auto tail = f.Left(1000);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](s32 v) { return v == 0; }));
  }
}

// Frames from key-on until the operator reaches `phase`.
u32 FramesUntil(Fixture& f, OPN::YM2610B::EnvelopePhase phase, u32 limit)
{
  for (u32 n = 0; n < limit; n++)
  {
    if (f.chip.GetEnvelopePhase(0, 0) == phase)
      return n;
    f.Frame();
  }
  return limit;
}

TEST(YM2610BEnvelope, DecayAndAttackTimesFollowTheirRates)
{
  // Decay to sustain level 15 (0x3E0): a rate below 48 adds 1 on half of its updates, one update
  // every 2^(11 - rate/4) envelope clocks, one envelope clock per 3 frames.
  for (const u32 dr : {16u, 20u})
  {
    SCOPED_TRACE(dr);
    Fixture f;
    f.SetUpVoice(0, 0x1);
    f.WriteOp(0, 0, 0x60, static_cast<u8>(dr));
    f.WriteOp(0, 0, 0x80, 0xFF);
    f.SetFrequency(0, 600, 0);
    f.KeyOn(0, 0x1);
    EXPECT_EQ(f.chip.GetEnvelopePhase(0, 0), OPN::YM2610B::ENV_DECAY); // attack rate 31 is instant
    const u32 rate = 2 * dr;
    const u32 frames_per_update = 3u << (11 - rate / 4);
    const u32 expected = 0x3E0 * 2 * frames_per_update;
    const u32 measured = FramesUntil(f, OPN::YM2610B::ENV_SUSTAIN, 2 * expected);
    EXPECT_NEAR(measured, expected, 3 * frames_per_update);
    EXPECT_GE(f.chip.GetEnvelopeAttenuation(0, 0), 0x3E0);
  }

  // Attack: two steps of the attack rate halve the time.
  u32 attack_frames[2] = {};
  for (u32 i = 0; i < 2; i++)
  {
    Fixture f;
    f.SetUpVoice(0, 0x1);
    f.WriteOp(0, 0, 0x50, static_cast<u8>(14 + 2 * i));
    f.WriteOp(0, 0, 0x80, 0xFF);
    f.SetFrequency(0, 600, 0);
    f.KeyOn(0, 0x1);
    EXPECT_EQ(f.chip.GetEnvelopePhase(0, 0), OPN::YM2610B::ENV_ATTACK);
    attack_frames[i] = FramesUntil(f, OPN::YM2610B::ENV_DECAY, 100000);
  }
  EXPECT_NEAR(static_cast<double>(attack_frames[0]) / attack_frames[1], 2.0, 0.15);
}


s32 Peak(const std::vector<s32>& values)
{
  s32 peak = 0;
  for (const s32 v : values)
    peak = std::max(peak, std::abs(v));
  return peak;
}

TEST(YM2610BEnvelope, SsgEnvelopeShapesRepeatOrHold)
{
  struct Case
  {
    u8 shape;
    bool audible_late; // still sounding long after the first decay
    bool steady;       // the same level throughout the late window
  };
  const Case cases[] = {
    {0x00, false, true}, // plain decay to sustain level 15 and sustain rate 0
    {0x08, true, false}, // repeating decay
    {0x09, false, true}, // one decay, then silence
    {0x0B, true, true},  // one decay, then full level held
    {0x0D, true, true},  // one rise, then full level held
    {0x0E, true, false}, // alternating
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.shape));
    Fixture f;
    f.SetUpVoice(0, 0x1);
    f.WriteOp(0, 0, 0x60, 0x1C);
    f.WriteOp(0, 0, 0x80, 0xFF);
    f.WriteOp(0, 0, 0x90, c.shape);
    f.SetFrequency(0, 1200, 5);
    f.KeyOn(0, 0x1);
    f.Left(3000);
    // Peaks over windows of a few note cycles.
    s32 lowest = INT32_MAX, highest = 0;
    for (u32 w = 0; w < 40; w++)
    {
      const s32 p = Peak(f.Left(40));
      lowest = std::min(lowest, p);
      highest = std::max(highest, p);
    }
    EXPECT_EQ(highest > 4000, c.audible_late);
    if (c.steady)
      EXPECT_LE(highest - lowest, highest / 50);
    else
      EXPECT_LT(lowest, highest / 4);
  }
}

TEST(YM2610BFm, AmplitudeModulationDepthFollowsAms)
{
  // The LFO's AM reaches 0, 1.4, 5.9 and 11.8 dB of attenuation at AMS 0-3.
  const double depths[4] = {0.0, 1.4, 5.9, 11.8};
  for (u32 ams = 0; ams < 4; ams++)
  {
    SCOPED_TRACE(ams);
    Fixture f;
    f.SetUpVoice(3, 0x1);
    f.WriteOp(3, 0, 0x60, 0x80);
    f.WriteChannel(3, 0xB4, static_cast<u8>(0xC0 | (ams << 4)));
    f.Write(0, 0x22, 0x08); // LFO on, slowest rate: 128 steps of 108 frames
    f.SetFrequency(3, 1200, 5);
    f.KeyOn(3, 0x1);
    f.Left(100);
    s32 lowest = INT32_MAX, highest = 0;
    for (u32 w = 0; w < 14000 / 40; w++)
    {
      const s32 p = Peak(f.Left(40));
      lowest = std::min(lowest, p);
      highest = std::max(highest, p);
    }
    EXPECT_NEAR(20 * std::log10(static_cast<double>(highest) / lowest), depths[ams], 0.8);
  }
}

TEST(YM2610BFm, VibratoDepthFollowsPms)
{
  // The slowest LFO takes 32 steps of 108 frames per quarter cycle. Over the first quarter the
  // pitch rises on average by half the PMS depth, over the third it falls as much.
  const double cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
  for (const u32 pms : {0u, 6u, 7u})
  {
    SCOPED_TRACE(pms);
    Fixture f;
    f.SetUpVoice(1, 0x1);
    f.WriteChannel(1, 0xB4, static_cast<u8>(0xC0 | pms));
    f.SetFrequency(1, 1500, 7);
    f.Write(0, 0x22, 0x08);
    f.KeyOn(1, 0x1);
    const auto signal = f.Left(4 * 32 * 108);
    auto rises = [&](size_t first, size_t count) {
      u32 n = 0;
      for (size_t i = first + 1; i < first + count; i++)
        n += signal[i - 1] < 0 && signal[i] >= 0;
      return static_cast<double>(n);
    };
    const double ratio = rises(0, 32 * 108) / rises(64 * 108, 32 * 108);
    EXPECT_NEAR(ratio, std::exp2(2 * cents[pms] * (15.5 / 32) / 1200), 0.008);
  }
}

} // namespace
