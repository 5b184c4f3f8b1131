#include "qsound_dsp_support.h"

#include "support/spectrum.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace QSoundTest;

// A voice keyed on at full volume, alone in the left channel (hard-left pan).
void StartVoice(Fixture& f, u32 voice, u16 address, u16 end, u16 loop, u16 pitch)
{
  f.WriteVoice(voice, VOICE_BANK, 0);
  f.WriteVoice(voice, VOICE_ADDRESS, address);
  f.WriteVoice(voice, VOICE_END, end);
  f.WriteVoice(voice, VOICE_LOOP, loop);
  f.WriteVoice(voice, VOICE_PITCH, pitch);
  f.WriteVoice(voice, VOICE_PHASE, 0);
  f.WriteVoice(voice, VOICE_VOLUME, UNITY_VOLUME);
  f.Write(static_cast<u8>(REG_PAN_BASE + voice), 0);
  f.WriteVoice(voice, VOICE_KEY, 1);
}

double PeakFrequency(const std::vector<s16>& signal)
{
  return TestSupport::Analyse({signal.begin(), signal.end()}, FRAME_RATE).peakHz;
}

TEST(QSoundDSPVoice, PitchSetsTheFrequencyOfALoopedSine)
{
  constexpr u32 PERIOD = 64;
  constexpr u32 FFT_SIZE = 65536;
  for (const u16 pitch : {u16{0x0400}, u16{0x1000}, u16{0x1C00}, u16{0x5800}})
  {
    SCOPED_TRACE(pitch);
    Fixture f;
    for (u32 i = 0; i < PERIOD; i++)
      f.rom[0x100 + i] = static_cast<u8>(static_cast<s8>(std::lround(100 * std::sin(2 * M_PI * i / PERIOD))));
    StartVoice(f, 3, 0x100, 0x100 + PERIOD, PERIOD, pitch);
    const double expected = pitch / 4096.0 * FRAME_RATE / PERIOD;
    EXPECT_NEAR(PeakFrequency(f.Left(FFT_SIZE)), expected, expected * 0.005);
  }
}

TEST(QSoundDSPVoice, LoopWrapsAtEndAndOneShotStops)
{
  struct Case
  {
    u16 address, end, loop, samples_per_frame;
  };
  const Case cases[] = {{10, 20, 6, 1}, {10, 20, 10, 1}, {0, 30, 7, 3}, {50, 60, 0, 1}, {5, 40, 0, 4}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.address << ".." << c.end << " loop " << c.loop << " x" << c.samples_per_frame);
    Fixture f;
    for (u32 i = 0; i < 0x100; i++)
      f.rom[i] = static_cast<u8>(i);
    StartVoice(f, 7, c.address, c.end, c.loop, static_cast<u16>(c.samples_per_frame * 0x1000));
    const std::vector<s16> left = f.Left(60);
    for (u32 k = 0; k < left.size(); k++)
    {
      // Position after k frames: past the end it goes back by the loop, or a one-shot is silent.
      u32 position = c.address + k * c.samples_per_frame;
      s16 expected = 0;
      if (position >= c.end && c.loop != 0)
        position = c.end - c.loop + (position - c.end) % c.loop;
      if (position < c.end)
        expected = static_cast<s16>(position * 256);
      ASSERT_EQ(left[k], expected) << "frame " << k;
    }
    EXPECT_EQ(f.ctx.state.voices[7][VOICE_KEY] != 0, c.loop != 0);
  }
}

TEST(QSoundDSPMix, PanIsConstantPowerWithCentreAtMinusThreeDecibels)
{
  struct Case
  {
    u16 pan;
    double left_db, right_db; // -inf as silence
  };
  const double silent = -INFINITY;
  const double centre = 20 * std::log10(std::sqrt(0.5));
  const Case cases[] = {{0, 0.0, silent}, {PAN_CENTRE, centre, centre}, {PAN_MAX, silent, 0.0}, {PAN_MAX + 40, silent, 0.0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.pan);
    Fixture f;
    f.rom.assign(f.rom.size(), 0x40);
    StartVoice(f, 0, 0, 0x1000, 0x1000, 0x1000);
    f.Write(REG_PAN_BASE, c.pan);
    const auto [l, r] = f.Frame();
    const double full = 0x40 * 256;
    for (const auto& [level, db] : {std::pair{l, c.left_db}, std::pair{r, c.right_db}})
    {
      if (std::isinf(db))
        EXPECT_EQ(level, 0);
      else
        EXPECT_NEAR(20 * std::log10(level / full), db, 0.1);
    }
  }

  // Between the ends the power stays that of the voice.
  for (const u16 pan : {u16{8}, u16{21}, u16{50}})
  {
    Fixture f;
    f.rom.assign(f.rom.size(), 0x40);
    StartVoice(f, 0, 0, 0x1000, 0x1000, 0x1000);
    f.Write(REG_PAN_BASE, pan);
    const auto [l, r] = f.Frame();
    const double full = 0x40 * 256;
    EXPECT_NEAR(10 * std::log10((l * l + r * r) / (full * full)), 0.0, 0.1) << pan;
  }
}

// Encodes with the decoder's own step table, tracking the decoded signal as the chip will.
struct Encoder
{
  s32 signal = 0;
  u32 index = 0;

  u8 Encode(s32 target)
  {
    const s32 step = ADPCMStepTable()[index];
    const s32 delta = target - signal;
    u8 best = 0;
    s32 best_error = INT32_MAX;
    for (u8 m = 0; m < 8; m++)
    {
      const s32 diff = step * (2 * m + 1) / 8;
      const s32 candidate = std::clamp(delta < 0 ? signal - diff : signal + diff, -32768, 32767);
      if (std::abs(candidate - target) < best_error)
      {
        best_error = std::abs(candidate - target);
        best = m;
      }
    }
    const u8 nibble = static_cast<u8>(best | (delta < 0 ? 8 : 0));
    const s32 diff = step * (2 * best + 1) / 8;
    signal = std::clamp(delta < 0 ? signal - diff : signal + diff, -32768, 32767);
    index = static_cast<u32>(std::clamp<s32>(static_cast<s32>(index) + ADPCM_INDEX_MOVES[best], 0, ADPCM_STEPS - 1));
    return nibble;
  }
};

TEST(QSoundDSPADPCM, DecodesWhatOurEncoderWrote)
{
  constexpr u32 BANK = 1, START = 0x0200, BYTES = 1500;
  Fixture f;
  Encoder encoder;
  std::vector<s32> source, expected;
  for (u32 i = 0; i < 2 * BYTES; i++)
  {
    source.push_back(static_cast<s32>(12000 * std::sin(2 * M_PI * i / 75.0) + 5000 * std::sin(2 * M_PI * i / 13.0)));
    const u8 nibble = encoder.Encode(source.back());
    expected.push_back(encoder.signal);
    u8& byte = f.rom[BANK * 0x10000 + START + i / 2];
    byte = static_cast<u8>((i % 2 == 0) ? (nibble << 4) : (byte | nibble));
  }

  f.WriteADPCM(1, ADPCM_BANK, BANK);
  f.WriteADPCM(1, ADPCM_START, START);
  f.WriteADPCM(1, ADPCM_END, START + BYTES);
  f.WriteADPCM(1, ADPCM_VOLUME, UNITY_VOLUME);
  f.Write(REG_PAN_BASE + NUM_VOICES + 1, 0);
  f.WriteADPCM(1, ADPCM_KEY, ADPCM_KEY_START);
  const std::vector<s16> left = f.Left(2 * BYTES + 10);

  double error = 0;
  for (u32 i = 0; i < 2 * BYTES; i++)
  {
    ASSERT_EQ(left[i], expected[i]) << "nibble " << i;
    error += std::pow(left[i] - source[i], 2);
  }
  EXPECT_LT(std::sqrt(error / (2 * BYTES)), 600.0);
  for (u32 i = 2 * BYTES; i < left.size(); i++)
    EXPECT_EQ(left[i], 0);
  EXPECT_EQ(f.ctx.state.adpcm[1][ADPCM_KEY], 0);
}

TEST(QSoundDSPSequence, ReadyFlagReturnsAfterTheCommandSequence)
{
  Fixture f;
  EXPECT_EQ(f.ctx.state.ready_flag, 0u);
  EXPECT_EQ(f.Settle(), BOOT_FRAMES);

  // Mapped or not, a register write clears the flag; the DSP sets it again on its own.
  for (const u8 reg : {REG_ECHO_LENGTH, u8{0x05}, u8{0x95}, u8{0xA5}, u8{0xFF}})
  {
    SCOPED_TRACE(static_cast<int>(reg));
    f.Write(reg, 0x123);
    for (u32 i = 0; i + 1 < UPDATE_FRAMES; i++)
    {
      f.Frame();
      EXPECT_EQ(f.ctx.state.ready_flag, 0u);
    }
    f.Frame();
    EXPECT_EQ(f.ctx.state.ready_flag, 1u);
  }
  for (const u8 reg : {u8{0x95}, u8{0xA5}, u8{0xBD}, u8{0xCC}, u8{0xFF}})
    EXPECT_EQ(f.ctx.register_map[reg], nullptr) << static_cast<int>(reg);

  // The echo length takes effect at the end of the sequence.
  EXPECT_EQ(f.ctx.state.echo.end_position, 0x122);
}

TEST(QSoundDSPEcho, RepeatsAfterItsLengthScaledByFeedback)
{
  constexpr u16 LENGTH = 300;
  Fixture f;
  f.rom[0] = 0x20;
  f.Write(REG_ECHO_LENGTH, LENGTH);
  f.Write(REG_ECHO_FEEDBACK, 0x4000);
  f.Settle();
  StartVoice(f, 0, 0, 1, 0, 0x1000);

  const std::vector<s16> both = f.Frames(3 * LENGTH + 5);
  const s16 dry = 0x20 * 256;
  // The echo hears the mono mix (half the hard-left voice) and plays on both sides.
  // Each repeat comes back halved.
  const s16 first = (dry / 2) / 2;
  for (u32 k = 0; k < both.size() / 2; k++)
  {
    const s16 wet = (k > 0 && k % LENGTH == 0) ? static_cast<s16>(first >> (k / LENGTH - 1)) : 0;
    ASSERT_EQ(both[2 * k], (k == 0 ? dry : 0) + wet) << k;
    ASSERT_EQ(both[2 * k + 1], wet) << k;
  }
}

} // namespace
