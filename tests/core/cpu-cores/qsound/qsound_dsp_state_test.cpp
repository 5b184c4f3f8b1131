#include "qsound_dsp_support.h"

#include <cstring>
#include <random>

namespace {

using namespace QSoundTest;

// Byte offsets in the saved words of the positions a load checks.
constexpr size_t ECHO_POSITION = 2442;
constexpr size_t FIRST_FILTER = 2444;
constexpr size_t FILTER_SIZE = 390;
constexpr size_t FIRST_DELAY_LINE = FIRST_FILTER + NUM_FILTERS * FILTER_SIZE;
constexpr size_t DELAY_LINE_SIZE = 55 * 2;

// Every voice and ADPCM channel playing, echo on, the delay lines delayed and a write in flight.
void StartEverything(Fixture& f)
{
  std::mt19937 rng(106);
  for (u8& b : f.rom)
    b = static_cast<u8>(rng());
  f.Write(REG_ECHO_LENGTH, 700);
  f.Write(REG_ECHO_FEEDBACK, 0x5000);
  for (u8 i = 0; i < NUM_DELAY_LINES; i++)
  {
    f.Write(static_cast<u8>(REG_DELAY_BASE + i), static_cast<u16>(7 * i + 3));
    f.Write(static_cast<u8>(REG_DELAY_VOLUME_BASE + i), 0x3000);
  }
  f.Settle();
  for (u32 v = 0; v < NUM_VOICES; v++)
  {
    f.WriteVoice(v, VOICE_BANK, static_cast<u16>(v & 1));
    f.WriteVoice(v, VOICE_ADDRESS, static_cast<u16>(v * 0x800));
    f.WriteVoice(v, VOICE_END, static_cast<u16>(v * 0x800 + 0x600));
    f.WriteVoice(v, VOICE_LOOP, static_cast<u16>((v % 3) * 0x100));
    f.WriteVoice(v, VOICE_PITCH, static_cast<u16>(0x300 + v * 0x1D1));
    f.WriteVoice(v, VOICE_VOLUME, 0x0800);
    f.Write(static_cast<u8>(REG_PAN_BASE + v), static_cast<u16>(v * 4));
    f.WriteVoice(v, VOICE_KEY, 1);
  }
  for (u32 c = 0; c < NUM_ADPCM; c++)
  {
    f.WriteADPCM(c, ADPCM_BANK, 1);
    f.WriteADPCM(c, ADPCM_START, static_cast<u16>(c * 0x3000));
    f.WriteADPCM(c, ADPCM_END, static_cast<u16>(c * 0x3000 + 0x2000));
    f.WriteADPCM(c, ADPCM_VOLUME, 0x1000);
    f.WriteADPCM(c, ADPCM_KEY, ADPCM_KEY_START);
  }
}

TEST(QSoundDSPState, RoundTripMidNoteContinuesIdentically)
{
  Fixture f;
  StartEverything(f);
  f.Frames(1500);
  f.Write(REG_ECHO_LENGTH, 512);
  f.Frame();
  const std::vector<u8> saved = f.Save();
  const std::vector<s16> expected = f.Frames(6000);

  Fixture g;
  g.rom = f.rom;
  g.ctx.sample_rom = g.rom.data();
  ASSERT_TRUE(g.Load(saved));
  EXPECT_EQ(g.Frames(6000), expected);
  EXPECT_EQ(g.Save(), f.Save());
}

TEST(QSoundDSPState, InitializeClearsAPlayingDSP)
{
  Fixture f;
  StartEverything(f);
  f.Frames(700);
  const u32 rate = Initialize(&f.ctx, DSP_CLOCK);

  Fixture fresh;
  EXPECT_EQ(rate, 24038u);
  EXPECT_EQ(f.Save(), fresh.Save());
  f.WriteVoice(2, VOICE_KEY, 1);
  EXPECT_EQ(f.ctx.state.voices[2][VOICE_KEY], 1);
}

TEST(QSoundDSPState, DamagedPositionsAndShortStatesAreRefusedWithoutChange)
{
  struct Case
  {
    const char* what;
    size_t offset;
    u32 width;
    u32 value;
    bool loads;
  };
  const Case cases[] = {
    {"FIR tap count", FIRST_FILTER + 2 * FILTER_SIZE, 4, 95, true},
    {"FIR tap count", FIRST_FILTER + 2 * FILTER_SIZE, 4, 96, false},
    {"FIR tap count", FIRST_FILTER, 4, 0x80000000u, false},
    {"FIR delay position", FIRST_FILTER + 3 * FILTER_SIZE + 4, 4, 94, true},
    {"FIR delay position", FIRST_FILTER + 3 * FILTER_SIZE + 4, 4, 95, false},
    {"echo position", ECHO_POSITION, 2, 1023, true},
    {"echo position", ECHO_POSITION, 2, 1024, false},
    {"delay-line write position", FIRST_DELAY_LINE + 1 * DELAY_LINE_SIZE + 4, 2, 50, true},
    {"delay-line write position", FIRST_DELAY_LINE + 1 * DELAY_LINE_SIZE + 4, 2, 51, false},
    {"delay-line read position", FIRST_DELAY_LINE + 3 * DELAY_LINE_SIZE + 6, 2, 50, true},
    {"delay-line read position", FIRST_DELAY_LINE + 3 * DELAY_LINE_SIZE + 6, 2, 0xFFFF, false},
  };

  Fixture f;
  StartEverything(f);
  f.Frames(900);
  const std::vector<u8> good = f.Save();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.what << " = " << c.value);
    std::vector<u8> damaged = good;
    std::memcpy(&damaged[c.offset], &c.value, c.width);

    Fixture g;
    g.rom = f.rom;
    g.ctx.sample_rom = g.rom.data();
    const std::vector<u8> before = g.Save();
    EXPECT_EQ(g.Load(damaged), c.loads);
    if (!c.loads)
    {
      EXPECT_EQ(g.Save(), before);
    }
    g.Frames(3000);
  }

  Fixture g;
  const std::vector<u8> before = g.Save();
  EXPECT_FALSE(g.Load(std::vector<u8>(good.begin(), good.end() - 1)));
  EXPECT_EQ(g.Save(), before);
}

// Damage anywhere else is taken as it comes: the DSP plays on without reading out of bounds.
TEST(QSoundDSPState, RandomDamageIsRefusedOrPlaysOn)
{
  Fixture f;
  StartEverything(f);
  f.Frames(400);
  const std::vector<u8> good = f.Save();
  std::mt19937 rng(2496);
  u32 loaded = 0;
  for (u32 trial = 0; trial < 200; trial++)
  {
    std::vector<u8> damaged = good;
    for (u32 i = 0; i < 8; i++)
      damaged[std::uniform_int_distribution<size_t>(0, damaged.size() - 1)(rng)] = static_cast<u8>(rng());
    Fixture g;
    g.rom = f.rom;
    g.ctx.sample_rom = g.rom.data();
    if (!g.Load(damaged))
      continue;
    loaded++;
    g.Frames(1500);
  }
  EXPECT_GT(loaded, 0u);
}

} // namespace
