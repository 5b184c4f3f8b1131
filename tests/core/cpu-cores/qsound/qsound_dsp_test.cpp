#include "qsound_dsp_support.h"

#include "support/spectrum.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace QSoundTest;

// A voice started at unity volume, alone in the left channel (hard-left pan), as a game starts it:
// bank, address, rate, phase, loop, end, then the volume.
void StartVoice(Fixture& f, u32 voice, u16 address, u16 end, u16 loop, u16 rate, u16 phase = 0)
{
  f.WriteVoice(voice, VOICE_BANK, 0x8000);
  f.WriteVoice(voice, VOICE_ADDRESS, address);
  f.WriteVoice(voice, VOICE_RATE, rate);
  f.WriteVoice(voice, VOICE_PHASE, phase);
  f.WriteVoice(voice, VOICE_LOOP, loop);
  f.WriteVoice(voice, VOICE_END, end);
  f.Write(static_cast<u8>(REG_PAN_BASE + voice), PAN_LEFT);
  f.WriteVoice(voice, VOICE_VOLUME, VOICE_UNITY_VOLUME);
}

double PeakFrequency(const std::vector<s16>& signal)
{
  return TestSupport::Analyse({signal.begin(), signal.end()}, FRAME_RATE).peakHz;
}

TEST(QSoundDSPVoice, RateSetsTheFrequencyOfALoopedSine)
{
  constexpr u32 PERIOD = 64;
  constexpr u32 FFT_SIZE = 65536;
  for (const u16 rate : {u16{0x0400}, u16{0x1000}, u16{0x1C00}, u16{0x2000}, u16{0x5800}})
  {
    SCOPED_TRACE(rate);
    Fixture f;
    for (u32 i = 0; i < PERIOD; i++)
      f.rom[0x100 + i] = static_cast<u8>(static_cast<s8>(std::lround(100 * std::sin(2 * M_PI * i / PERIOD))));
    StartVoice(f, 3, 0x100, 0x100 + PERIOD, PERIOD, rate, 0x8000);
    const double expected = rate / 4096.0 * FRAME_RATE / PERIOD;
    EXPECT_NEAR(PeakFrequency(f.Left(FFT_SIZE)), expected, expected * 0.005);
  }
}

// The sample ROM holds its own address's low byte, so each frame shows where the voice reads.
TEST(QSoundDSPVoice, TheAddressMovesByTheRateAndGoesBackByTheLoopAtTheEnd)
{
  struct Case
  {
    u16 address, end, loop, rate, phase;
  };
  const Case cases[] = {
    {10, 20, 6, 0x1000, 0},       {10, 20, 10, 0x1000, 0},     {0, 30, 7, 0x3000, 0},
    {5, 40, 12, 0x0800, 0x8000},  {5, 40, 12, 0x0800, 0},      {100, 120, 20, 0x4C00, 0x8000},
    {50, 60, 0, 0x1000, 0}, // no loop: the voice plays on past its end
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.address << ".." << c.end << " loop " << c.loop << " rate " << c.rate
                                    << " phase " << c.phase);
    Fixture f;
    for (u32 i = 0; i < 0x100; i++)
      f.rom[i] = static_cast<u8>(i & 0x7F);
    StartVoice(f, 7, c.address, c.end, c.loop, c.rate, c.phase);
    // 16.16 position: each frame plays the sample at its whole part, then moves on by the rate and
    // at the end goes back by the loop.
    u32 position = (u32{c.address} << 16) | c.phase;
    for (u32 k = 0; k < 60; k++)
    {
      ASSERT_EQ(f.Frame().first, static_cast<s16>(((position >> 16) & 0x7F) * 256)) << "frame " << k;
      position += u32{c.rate} << 4;
      if ((position >> 16) >= c.end)
        position -= u32{c.loop} << 16;
    }
    EXPECT_EQ(f.ctx.state.voices[7][VOICE_ADDRESS], position >> 16) << "the address is the playing position";
    EXPECT_EQ(f.ctx.state.voices[7][VOICE_PHASE], position & 0xFFFF);
  }
}

// A voice's bank is the low byte of the bank word in the next voice's slot (slot 0 for voice 15).
TEST(QSoundDSPVoice, EachVoiceTakesItsBankFromTheNextSlot)
{
  struct Case
  {
    u32 voice;
    u8 slot_register;
  };
  for (const Case c : {Case{0, 0x08}, Case{1, 0x10}, Case{6, 0x38}, Case{15, 0x00}})
  {
    SCOPED_TRACE(c.voice);
    Fixture f(0x100000);
    for (u32 bank = 0; bank < 16; bank++)
      f.rom[bank * 0x10000 + 0x40] = static_cast<u8>(bank + 1);
    StartVoice(f, c.voice, 0x40, 0x41, 1, 0x1000);
    EXPECT_EQ(VoiceRegister(c.voice, VOICE_BANK), c.slot_register);
    f.Write(c.slot_register, 0x8005);
    f.Write(static_cast<u8>(REG_VOICE_BASE + c.voice * 8 + VOICE_BANK), 0x8009);
    EXPECT_EQ(f.Frame().first, 6 * 256) << "bank 5; bit 15 and the voice's own slot play no part";
  }
}

// There is no key: a voice plays all the time at its signed volume, silent at 0.
TEST(QSoundDSPVoice, VolumeIsSignedWithUnityAt0x2000)
{
  struct Case
  {
    u16 volume;
    s16 expected;
  };
  const Case cases[] = {
    {0x0000, 0}, {0x1000, 50 * 256}, {0x1FFF, 100 * 256 * 0x1FFF / 0x2000}, {0x2000, 100 * 256},
    {0xE000, -100 * 256}, {0x4000, 32767}, // twice the sample clips
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.volume);
    Fixture f;
    f.rom.assign(f.rom.size(), 100);
    StartVoice(f, 9, 0, 0x1000, 0x1000, 0x1000);
    f.WriteVoice(9, VOICE_VOLUME, c.volume);
    EXPECT_EQ(f.Frame().first, c.expected);
    EXPECT_EQ(f.ctx.state.voices[9][VOICE_ADDRESS], 1) << "it plays at every volume";
  }
}

TEST(QSoundDSPMix, PanRunsFromLeftAt0x110ToRightAt0x130WithCentreAtMinusThreeDecibels)
{
  struct Case
  {
    u16 pan;
    double left_db, right_db; // -inf as silence
  };
  const double silent = -INFINITY;
  const double centre = 20 * std::log10(std::sqrt(0.5));
  const Case cases[] = {{PAN_LEFT, 0.0, silent},   {PAN_CENTRE, centre, centre}, {PAN_RIGHT, silent, 0.0},
                        {0x0000, 0.0, silent},     {0x0100, 0.0, silent},       {0x0131, silent, 0.0},
                        {0xFFFF, silent, 0.0}};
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
  for (const u16 pan : {u16{0x114}, u16{0x11B}, u16{0x12C}})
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
  f.Write(REG_PAN_BASE + NUM_VOICES + 1, PAN_LEFT);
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
  for (u32 reg = REG_VOICE_BASE; reg <= REG_ECHO_LENGTH; reg++)
    EXPECT_NE(f.ctx.register_map[reg], nullptr) << "voices, pans and echo: " << reg;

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
