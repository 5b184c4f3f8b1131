/*
 * Plays a DSP with all its voices, ADPCM channels, echo and delay lines running, saves it partway,
 * and checks what a load does with the saved bytes. An intact save must play on exactly as its
 * source did, while bytes altered at known offsets must be accepted or refused as a table says.
 * The offsets form a chain in which each section starts where the one before it ends, so a change
 * to the saved layout has to be carried through them. Sample ROM is not part of a save, so a test
 * that compares or continues playback first gives the second fixture the same ROM.
 */
#include "qsound_dsp_support.h"

#include "support/spectrum.h"
#include "support/test_paths.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace QSoundTest;

// Byte offsets in the saved words of the values a load checks.
constexpr size_t FIRST_ADPCM_STEP = 262 + 2 * ADPCM_STEP;
constexpr size_t ADPCM_SIZE = 16;
constexpr size_t ECHO_END = 386;
constexpr size_t ECHO_POSITION = 2442;
constexpr size_t FIRST_FILTER = 2444;
constexpr size_t FILTER_SIZE = 390;
// Works out to 4004: four filters of 390 bytes follow 2444, and four delay lines of 110 then bring
// SEQUENCE to 4444.
constexpr size_t FIRST_DELAY_LINE = FIRST_FILTER + NUM_FILTERS * FILTER_SIZE;
constexpr size_t DELAY_LINE_SIZE = 55 * 2;
constexpr size_t SEQUENCE = FIRST_DELAY_LINE + NUM_DELAY_LINES * DELAY_LINE_SIZE;
constexpr size_t NEXT_SEQUENCE = SEQUENCE + 2;
constexpr size_t DELAY_UPDATE = SEQUENCE + 4;
constexpr size_t SEQUENCE_COUNTER = SEQUENCE + 6;
constexpr size_t READY_FLAG = SEQUENCE + 10;
// 4454 + 4 = 4458. This catches a changed total size, but not two fields that trade places.
static_assert(READY_FLAG + 4 == STATE_SIZE);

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
  // Every write clears the ready flag, so this renders until the DSP sets it again, giving up
  // after 1000 frames. The voice and ADPCM writes below are not followed by a settle, so the flag
  // is still clear on return.
  f.Settle();
  for (u32 v = 0; v < NUM_VOICES; v++)
  {
    f.WriteVoice(v, VOICE_BANK, static_cast<u16>(v & 1));
    f.WriteVoice(v, VOICE_ADDRESS, static_cast<u16>(v * 0x800));
    f.WriteVoice(v, VOICE_END, static_cast<u16>(v * 0x800 + 0x600));
    // Loop lengths cycle through 0, 0x100 and 0x200, so voices without a loop length are covered
    // too.
    f.WriteVoice(v, VOICE_LOOP, static_cast<u16>((v % 3) * 0x100));
    f.WriteVoice(v, VOICE_RATE, static_cast<u16>(0x300 + v * 0x1D1));
    // 0xFC00 is -0x400 as a signed word, so even and odd voices get opposite signs.
    f.WriteVoice(v, VOICE_VOLUME, static_cast<u16>(v % 2 ? 0x0400 : 0xFC00));
    f.Write(static_cast<u8>(REG_PAN_BASE + v), static_cast<u16>(PAN_LEFT + 2 * v));
  }
  for (u32 c = 0; c < NUM_ADPCM; c++)
  {
    f.WriteADPCM(c, ADPCM_BANK, 1);
    f.WriteADPCM(c, ADPCM_START, static_cast<u16>(c * 0x3000));
    f.WriteADPCM(c, ADPCM_END, static_cast<u16>(c * 0x3000 + 0x2000));
    f.WriteADPCM(c, ADPCM_VOLUME, 0x1000);
    // The key comes last, when the channel's bank, range and volume are already in place.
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
  // Must be taken before f plays on, since both runs have to start from this moment.
  const std::vector<u8> saved = f.Save();
  const std::vector<s16> expected = f.Frames(6000);

  Fixture g;
  g.rom = f.rom;
  // The vector assignment may move the buffer, so the pointer is set again. The mask still fits
  // because both ROMs have the default size.
  g.ctx.sample_rom = g.rom.data();
  ASSERT_TRUE(g.Load(saved));
  EXPECT_EQ(g.Frames(6000), expected);
  // Equal samples could hide a difference not yet heard, so the end states are compared as well.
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
  // A save holds the state but not the register map, so the map is checked by writing through it
  // and reading the state directly.
  f.WriteVoice(2, VOICE_VOLUME, 0x1234);
  EXPECT_EQ(f.ctx.state.voices[2][VOICE_VOLUME], 0x1234) << "the register map still reaches the state";
}

// Each value the DSP keeps in range, at its last reachable value and one beyond.
TEST(QSoundDSPState, ValuesTheDSPNeverReachesAreRefusedWithoutChange)
{
  struct Case
  {
    const char* what;
    size_t offset;
    u32 width;
    u32 value;
    bool loads;
  };
  // Some limits depend on other saved values: an echo length of 700 gives an end of 699, so
  // position 699 loads and 700 does not. Values with the top bit set are negative when read as
  // signed, which a check of the upper limit alone would miss. The ADPCM step word may carry 0x100
  // beside its index, but not 0x200.
  const Case cases[] = {
    {"FIR tap count", FIRST_FILTER + 2 * FILTER_SIZE, 4, 95, true},
    {"FIR tap count", FIRST_FILTER + 2 * FILTER_SIZE, 4, 96, false},
    {"FIR tap count", FIRST_FILTER, 4, 0x80000000u, false},
    {"FIR delay position", FIRST_FILTER + 3 * FILTER_SIZE + 4, 4, 94, true},
    {"FIR delay position", FIRST_FILTER + 3 * FILTER_SIZE + 4, 4, 95, false},
    {"echo position (end 699)", ECHO_POSITION, 2, 699, true},
    {"echo position (end 699)", ECHO_POSITION, 2, 700, false},
    {"echo position (end 699)", ECHO_POSITION, 2, 1024, false},
    {"echo end", ECHO_END, 2, 1023, true},
    {"echo end", ECHO_END, 2, 1024, false},
    {"delay-line write position", FIRST_DELAY_LINE + 1 * DELAY_LINE_SIZE + 4, 2, 50, true},
    {"delay-line write position", FIRST_DELAY_LINE + 1 * DELAY_LINE_SIZE + 4, 2, 51, false},
    {"delay-line read position", FIRST_DELAY_LINE + 3 * DELAY_LINE_SIZE + 6, 2, 50, true},
    {"delay-line read position", FIRST_DELAY_LINE + 3 * DELAY_LINE_SIZE + 6, 2, 0xFFFF, false},
    {"ADPCM step index", FIRST_ADPCM_STEP + 2 * ADPCM_SIZE, 2, 0x100 | (ADPCM_STEPS - 1), true},
    {"ADPCM step index", FIRST_ADPCM_STEP + 2 * ADPCM_SIZE, 2, ADPCM_STEPS, false},
    {"ADPCM step word", FIRST_ADPCM_STEP, 2, 0x200, false},
    {"sequence", SEQUENCE, 2, SEQUENCE_WAIT, true},
    {"sequence", SEQUENCE, 2, SEQUENCE_WAIT + 1, false},
    {"next sequence", NEXT_SEQUENCE, 2, 0x8000, false},
    {"delay update", DELAY_UPDATE, 2, 2, false},
    {"sequence counter", SEQUENCE_COUNTER, 4, BOOT_FRAMES, true},
    {"sequence counter", SEQUENCE_COUNTER, 4, BOOT_FRAMES + 1, false},
    {"sequence counter", SEQUENCE_COUNTER, 4, 0xFFFFFFFF, false},
    {"ready flag", READY_FLAG, 4, 2, false},
  };

  Fixture f;
  StartEverything(f);
  f.Frames(900);
  const std::vector<u8> good = f.Save();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.what << " = " << c.value);
    std::vector<u8> damaged = good;
    // Copies the low bytes on a little-endian host: 700 with width 2 becomes BC 02, and the
    // neighbouring fields keep their good values.
    std::memcpy(&damaged[c.offset], &c.value, c.width);

    Fixture g;
    g.rom = f.rom;
    g.ctx.sample_rom = g.rom.data();
    const std::vector<u8> before = g.Save();
    Error error;
    EXPECT_EQ(g.Load(damaged, &error), c.loads) << error.GetDescription();
    if (!c.loads)
    {
      EXPECT_EQ(g.Save(), before);
      EXPECT_NE(error.GetDescription().find("QSound DSP "), std::string::npos) << error.GetDescription();
    }
    // Runs after refused loads too. Nothing is asserted here, so a bad index would show only as a
    // crash or in a sanitizer build.
    g.Frames(3000);
  }

  Fixture g;
  const std::vector<u8> before = g.Save();
  Error error;
  EXPECT_FALSE(g.Load(std::vector<u8>(good.begin(), good.end() - 1), &error));
  EXPECT_EQ(error.GetDescription(), "QSound DSP state is truncated.");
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
    // Positions may repeat, so up to eight bytes change.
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
  // If every trial were refused, the playing-on half would never have been tested.
  EXPECT_GT(loaded, 0u);
}

// The section kept the words at the register numbers a program wrote before the voices and pans
// followed the chip, so a state of that time loads as those registers (tests/data/qsound).
TEST(QSoundDSPState, ASectionSavedBeforeTheChipLayoutPlaysTheRegistersItHolds)
{
  std::ifstream file(TestSupport::TestDataPath("qsound/pre_chip_layout_dsp.bin"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that fails
  // to open gives an empty vector, which the size check below stops.
  const std::vector<u8> saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(saved.size(), STATE_SIZE);

  // Voice 2 loops a 25-sample sine in bank 3, voice 5 a 20-sample one in bank 1.
  Fixture f(0x400000);
  // 100 samples hold four whole periods of 25 and five of 20, so both tables end on a period
  // boundary. Bank 3 lies beyond the default ROM size, hence the larger one.
  for (u32 i = 0; i < 100; i++)
  {
    f.rom[0x30200 + i] = static_cast<u8>(static_cast<s8>(std::lround(90 * std::sin(2 * M_PI * i / 25))));
    f.rom[0x10400 + i] = static_cast<u8>(static_cast<s8>(std::lround(90 * std::sin(2 * M_PI * i / 20))));
  }
  Error error;
  ASSERT_TRUE(f.Load(saved, &error)) << error.GetDescription();
  // The bank that voice 2 plays from is expected in the entry of voice 3.
  EXPECT_EQ(f.ctx.state.voices[3][VOICE_BANK], 0x8003);
  EXPECT_EQ(f.ctx.state.pan[5], PAN_RIGHT);

  const std::vector<s16> both = f.Frames(32768);
  std::vector<s32> left, right;
  for (size_t i = 0; i < both.size(); i += 2)
  {
    left.push_back(both[i]);
    right.push_back(both[i + 1]);
  }
  // At one sample per frame, 24038 / 25 gives about 961.5 Hz on the left. Voice 5 advances two
  // samples per frame, giving about 2403.8 Hz on the right. Each may be off by half a percent.
  EXPECT_NEAR(TestSupport::Analyse(left, FRAME_RATE).peakHz, FRAME_RATE / 25.0, FRAME_RATE / 25.0 * 0.005);
  EXPECT_NEAR(TestSupport::Analyse(right, FRAME_RATE).peakHz, 2.0 * FRAME_RATE / 20.0, 2.0 * FRAME_RATE / 20.0 * 0.005);
}

} // namespace
