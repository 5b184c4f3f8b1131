#include "core/cpu-cores/zsg2.h"

#include "core/cpu-cores/zsg2_ymz280b_ymf271_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Frame = std::array<s32, 4>;

std::vector<u8> ToBytes(const std::vector<u32>& words)
{
  std::vector<u8> bytes(words.size() * 4);
  for (size_t i = 0; i < words.size(); i++)
    for (u32 b = 0; b < 4; b++)
      bytes[i * 4 + b] = static_cast<u8>(words[i] >> (8 * b));
  return bytes;
}

// Loud blocks with varied shifts, every eighth one zero.
std::vector<u32> MakeRom(u32 count)
{
  std::vector<u32> words(count);
  u32 seed = 0x1234567u;
  for (u32 i = 0; i < count; i++)
  {
    seed = seed * 1664525u + 1013904223u;
    const u32 shift = (seed >> 28) & 3;
    words[i] = (i % 8 == 7) ? 0 : ((seed & 0xFFFFFF0Fu) | (shift << 4));
  }
  return words;
}

s64 Floor16(s64 value)
{
  return value >> 16;
}

s64 Wrap32(s64 value)
{
  return static_cast<s32>(static_cast<u32>(static_cast<u64>(value)));
}

s64 GainFormula(u32 i)
{
  return i == 0 ? 0 : static_cast<s64>(std::floor(65535.0 * std::pow(10.0, -static_cast<double>(31 - i) / 20.0)));
}

struct Config
{
  u32 start = 0;
  u32 end = 8;
  u32 loop = 2;
  u8 page = 0;
  u16 step_reg = 0x3FFF;
  u16 cutoff_initial = 0xFFFF;
  u16 cutoff_target = 0xFFFF;
  u8 cutoff_ramp = 0;
  u16 volume = 0xFFFF;
  u16 volume_target = 0xFFFF;
  std::optional<u8> volume_ramp = std::nullopt; // empty: keep the key-on ramp
  std::array<u8, 4> gains = {31, 31, 31, 31};
};

// One channel worked out from the frame steps, in wide arithmetic.
struct Reference
{
  const std::vector<u32>* rom;
  Config cfg;
  bool playing = false;
  u32 pos = 0, acc = 0, step = 0;
  s64 volume = 0, vol_delta = 0, cutoff = 0, cut_delta = 0;
  s64 emph = 0, filt = 0;
  s64 s[5] = {};

  void KeyOn()
  {
    playing = true;
    pos = cfg.start - 1;
    acc = 0x10000;
    volume = cfg.volume;
    vol_delta = cfg.volume_ramp ? ZSG2::RampCode(*cfg.volume_ramp) : 0x400;
    cutoff = cfg.cutoff_initial;
    cut_delta = ZSG2::RampCode(cfg.cutoff_ramp);
    step = cfg.step_reg + 1u;
    filt = 0;
  }

  static s64 Ramp(s64 value, s64 delta, s64 target)
  {
    return delta < 0 ? std::max(value + delta, target) : std::min(value + delta, target);
  }

  void Step(u32 counter, s64* out)
  {
    if (!playing)
      return;
    acc += step;
    if (acc >= 0x10000)
    {
      pos++;
      if (pos >= cfg.end)
      {
        pos = cfg.loop;
        if (cfg.loop + 1 >= cfg.end)
        {
          playing = false;
          volume = 0;
          return;
        }
      }
      if (pos == cfg.start)
        emph = 0;
      acc &= 0xFFFF;
      const u32 addr = pos | (static_cast<u32>(cfg.page) << 16);
      s16 block[4] = {};
      if (addr < rom->size() && (*rom)[addr] != 0)
        ZSG2::DecodeBlock((*rom)[addr], block);
      s[0] = s[4];
      for (u32 i = 0; i < 4; i++)
      {
        emph = emph + block[i] - ((emph + 32) >> 6);
        s[i + 1] = std::clamp<s64>(emph >> 1, -32768, 32767);
      }
    }
    const u32 j = acc >> 14;
    const s64 fraction = (acc * 4) & 0xFFFF;
    const s64 d = ((s[j + 1] - s[j] + 32768) & 0xFFFF) - 32768;
    const s64 x = s[j] + Floor16(d * fraction);
    const s64 t = Wrap32(filt + (x - Floor16(filt)) * cutoff);
    const s64 y = Floor16(t);
    filt = cutoff != 0 ? t : (filt >> 1);
    const s64 v = Floor16(volume * y);
    for (u32 o = 0; o < 4; o++)
    {
      const u8 g = cfg.gains[o];
      out[o] += Floor16(GainFormula(g & 0x1F) * ((g & 0x80) ? -v : v));
    }
    if (counter & 1)
    {
      volume = Ramp(volume, vol_delta, cfg.volume_target);
      cutoff = Ramp(cutoff, cut_delta, cfg.cutoff_target);
    }
  }
};

void Program(ZSG2& chip, u32 ch, const Config& c)
{
  chip.WriteChannelRegister(ch, 0, static_cast<u16>((c.start & 0xFF) << 8));
  chip.WriteChannelRegister(ch, 1, static_cast<u16>((c.page << 8) | (c.start >> 8)));
  chip.WriteChannelRegister(ch, 4, c.step_reg);
  chip.WriteChannelRegister(ch, 5, static_cast<u16>((c.gains[3] << 8) | (c.loop & 0xFF)));
  chip.WriteChannelRegister(ch, 6, static_cast<u16>(c.end));
  chip.WriteChannelRegister(ch, 7, static_cast<u16>((c.gains[2] << 8) | (c.loop >> 8)));
  chip.WriteChannelRegister(ch, 8, c.cutoff_initial);
  chip.WriteChannelRegister(ch, 12, c.cutoff_target);
  chip.WriteChannelRegister(ch, 13, static_cast<u16>((c.gains[1] << 8) | c.cutoff_ramp));
  chip.WriteChannelRegister(ch, 14, c.volume_target);
  chip.WriteChannelRegister(ch, 15, static_cast<u16>((c.gains[0] << 8) | c.volume_ramp.value_or(0)));
}

void KeyOn(ZSG2& chip, u32 ch, const Config& c)
{
  chip.KeyOnOff(ch / 16, static_cast<u16>(1u << (ch % 16)));
  chip.WriteChannelRegister(ch, 11, c.volume);
  if (c.volume_ramp)
    chip.WriteChannelRegister(ch, 15, static_cast<u16>((c.gains[0] << 8) | *c.volume_ramp));
}

Frame Render(ZSG2& chip)
{
  Frame f{};
  chip.GenerateFrame(f.data());
  return f;
}

class ZSG2Test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    rom_words = MakeRom(0x200);
    rom_bytes = ToBytes(rom_words);
    ASSERT_TRUE(chip.Initialize(rom_bytes.data(), rom_bytes.size()));
  }

  // Marker ("ZSG2" after its length), control registers, 48 channels of 100 bytes, two words.
  static std::vector<u8> SaveState(ZSG2& from) { return SoundChipState::Save(from, 8 + 64 + 48 * 100 + 8); }
  static bool LoadState(ZSG2& into, std::vector<u8> buffer) { return SoundChipState::Load(into, std::move(buffer)); }

  std::vector<u32> rom_words;
  std::vector<u8> rom_bytes;
  ZSG2 chip;
};

TEST(ZSG2Tables, GainsRampCodesAndBlocksFollowTheirFormulas)
{
  ZSG2 chip;
  const u8 one_word[4] = {};
  ASSERT_TRUE(chip.Initialize(one_word, 4));
  for (u32 i = 0; i < 32; i++)
    EXPECT_EQ(chip.GetGain(i), GainFormula(i)) << i;
  EXPECT_EQ(chip.GetGain(1), 2072);
  EXPECT_EQ(chip.GetGain(16), 11653);
  EXPECT_EQ(chip.GetGain(30), 58408);
  EXPECT_EQ(chip.GetGain(31), 65535);

  struct RampCase
  {
    u8 code;
    s16 delta;
  };
  for (const RampCase& c : {RampCase{0x00, 0}, RampCase{0x0F, -1}, RampCase{0x10, 1}, RampCase{0xB0, 1024},
                            RampCase{0xB7, 1920}, RampCase{0xB8, -2048}, RampCase{0xC0, -2048}, RampCase{0xC8, 0},
                            RampCase{0xF0, 0}, RampCase{0xF1, -2048}, RampCase{0x28, -4}})
    EXPECT_EQ(ZSG2::RampCode(c.code), c.delta) << std::hex << +c.code;

  struct BlockCase
  {
    u32 word;
    std::array<s16, 4> samples;
  };
  const BlockCase blocks[] = {
    {0x00000000, {0, 0, 0, 0}},
    // Shift 0: codes 0x3F, 0x40 (-64), 0x01; code 3 = 0x05 from b0 alone.
    {0x01403F05, {0x3F * 512, -64 * 512, 512, 5 * 512}},
    // Shift 15 leaves only the sign.
    {0x40017FF0, {-1, 0, -1, 0}},
    // Code 3 gathers b1 bit 7 (bit 6), b2 bit 7 (bit 5), b3 bit 7 (bit 4) and b0 bits 0-3.
    {0x80008009, {0, 0, 0, static_cast<s16>(static_cast<s16>((0x40 | 0x10 | 0x09) << 9))}},
    {0x00800003, {0, 0, 0, static_cast<s16>(static_cast<s16>((0x20 | 0x03) << 9))}},
    {0x0000FF22, {static_cast<s16>(0x7F * 512) >> 2, 0, 0, static_cast<s16>(static_cast<s16>(0x42 << 9) >> 2)}},
  };
  for (const BlockCase& c : blocks)
  {
    std::array<s16, 4> got{};
    ZSG2::DecodeBlock(c.word, got.data());
    EXPECT_EQ(got, c.samples) << std::hex << c.word;
  }
}

TEST(ZSG2Init, RefusesEmptyAndRaggedImages)
{
  ZSG2 chip;
  const u8 bytes[8] = {};
  EXPECT_FALSE(chip.Initialize(bytes, 0));
  EXPECT_FALSE(chip.Initialize(bytes, 6));
  EXPECT_TRUE(chip.Initialize(bytes, 8));
  s32* no_output = nullptr;
  chip.GenerateFrame(no_output);
}

TEST_F(ZSG2Test, SingleChannelMatchesFrameSteps)
{
  struct Case
  {
    const char* name;
    Config cfg;
    u32 frames;
    bool playing_after;
    u32 rekey_frame = 0;
  };
  const Case cases[] = {
    {"sends with inversion and gain steps", Config{.gains = {31, 16, 0x80 | 31, 0x60 | 31}}, 40, true},
    {"slow pitch, both ramps up",
     Config{.step_reg = 0x0FFF, .cutoff_initial = 0x2000, .cutoff_target = 0xF000, .cutoff_ramp = 0xB3, .volume = 0,
            .volume_target = 0xC000},
     80, true},
    {"fast pitch with restart", Config{.end = 30, .loop = 3, .step_reg = 0xBFFF}, 60, true, 17},
    {"cut-off zero decays", Config{.cutoff_initial = 0, .cutoff_target = 0}, 40, true},
    {"volume ramps down",
     Config{.volume_target = 0x1000, .volume_ramp = 0xA8, .gains = {0, 0x20 | 20, 0x40 | 20, 20}}, 40, true},
    {"ramp above target drops at once", Config{.volume = 0xF000, .volume_target = 0x2000, .volume_ramp = 0x10}, 8,
     true},
    {"loop of two blocks", Config{.end = 6, .loop = 4, .step_reg = 0xFFFF}, 30, true},
    {"loop of one block stops", Config{.end = 6, .loop = 5, .step_reg = 0xFFFF}, 12, false},
    {"end before start stops at once", Config{.start = 5, .end = 3, .loop = 2}, 4, false},
    {"page beyond the rom is silent", Config{.page = 1}, 12, true},
    {"start at block 0x1F0 of a 16-bit position", Config{.start = 0x1F0, .end = 0x1F8, .loop = 0x1F2}, 12, true},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    chip.Reset();
    Program(chip, 5, c.cfg);
    KeyOn(chip, 5, c.cfg);
    Reference ref{&rom_words, c.cfg};
    ref.KeyOn();
    for (u32 frame = 0; frame < c.frames; frame++)
    {
      if (c.rekey_frame != 0 && frame == c.rekey_frame)
      {
        KeyOn(chip, 5, c.cfg);
        ref.KeyOn();
      }
      s64 expected[4] = {};
      ref.Step(frame, expected);
      const Frame got = Render(chip);
      for (u32 o = 0; o < 4; o++)
        ASSERT_EQ(got[o], std::clamp<s64>(expected[o], -32768, 32767)) << "frame " << frame << " output " << o;
    }
    EXPECT_EQ(chip.IsChannelPlaying(5), c.playing_after);
    EXPECT_EQ(ref.playing, c.playing_after);
  }
}

TEST_F(ZSG2Test, SendsIgnoreBitsFiveAndSixAndIndexZeroIsSilent)
{
  Config cfg{.gains = {0, 0x20 | 20, 0x40 | 20, 0x60 | 20}};
  Program(chip, 0, cfg);
  KeyOn(chip, 0, cfg);
  bool heard = false;
  for (u32 i = 0; i < 20; i++)
  {
    const Frame f = Render(chip);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], f[2]);
    EXPECT_EQ(f[1], f[3]);
    heard |= f[1] != 0;
  }
  EXPECT_TRUE(heard);
}

TEST_F(ZSG2Test, InterpolationWrapsTheSixteenBitDifference)
{
  // Channel 0 holds -30000 and 30000 as its first two samples, phase half-way between them.
  Config cfg{.end = 0x100, .step_reg = 0};
  Program(chip, 0, cfg);
  KeyOn(chip, 0, cfg);
  std::vector<u8> state = SaveState(chip);
  const size_t channel0 = 8 + 64;
  const u32 step_acc = 0x6000 - 1;
  std::memcpy(&state[channel0 + 38], &step_acc, 4);
  const s16 samples[5] = {0, -30000, 30000, 0, 0};
  std::memcpy(&state[channel0 + 90], samples, sizeof(samples));
  ASSERT_TRUE(LoadState(chip, state));

  // d = 60000 wraps to -5536: x = -30000 - 2768; the filter at 0xFFFF and full volume and gain
  // leave -32768, where an unwrapped difference would give 0.
  const Frame f = Render(chip);
  EXPECT_EQ(f[0], -32768);
}

TEST_F(ZSG2Test, RampsAdvanceOnOddFramesOnly)
{
  Config cfg{.cutoff_initial = 0x100, .cutoff_target = 0x8000, .cutoff_ramp = 0x60, .volume = 0,
             .volume_target = 0x8000};
  Program(chip, 47, cfg);
  KeyOn(chip, 47, cfg);
  const u16 expected_volume[] = {0, 0x400, 0x400, 0x800, 0x800, 0xC00};
  const u16 expected_cutoff[] = {0x100, 0x120, 0x120, 0x140, 0x140, 0x160};
  for (u32 i = 0; i < 6; i++)
  {
    Render(chip);
    EXPECT_EQ(chip.ReadChannelRegister(47, 11), expected_volume[i]) << i;
    EXPECT_EQ(chip.ReadChannelRegister(47, 9), expected_cutoff[i]) << i;
  }
  EXPECT_EQ(chip.ReadChannelRegister(47, 3), 0x8000);
  chip.WriteChannelRegister(47, 3, 0xFFFF);
  EXPECT_EQ(chip.ReadChannelRegister(47, 3), 0xFFFF);
  chip.KeyOnOff(6, 0x8000);
  EXPECT_EQ(chip.ReadChannelRegister(47, 3), 0x7FFF);
  EXPECT_EQ(chip.ReadChannelRegister(47, 11), 0);
  EXPECT_EQ(chip.ReadChannelRegister(47, 2), 0);
}

TEST_F(ZSG2Test, FortyEightLoudChannelsClamp)
{
  Config cfg{.gains = {31, 0x80 | 31, 31, 31}};
  for (u32 ch = 0; ch < 48; ch++)
    Program(chip, ch, cfg);
  for (u32 reg = 0; reg < 3; reg++)
    chip.KeyOnOff(reg, 0xFFFF);
  for (u32 ch = 0; ch < 48; ch++)
    chip.WriteChannelRegister(ch, 11, cfg.volume);

  Reference ref{&rom_words, cfg};
  ref.KeyOn();
  bool clamped = false;
  for (u32 frame = 0; frame < 30; frame++)
  {
    s64 one[4] = {};
    ref.Step(frame, one);
    const Frame got = Render(chip);
    for (u32 o = 0; o < 4; o++)
      ASSERT_EQ(got[o], std::clamp<s64>(48 * one[o], -32768, 32767)) << frame;
    clamped |= (got[0] == 32767 || got[0] == -32768);
  }
  EXPECT_TRUE(clamped);
}

TEST_F(ZSG2Test, ControlRegistersReadBackAndReadPort)
{
  chip.KeyOnOff(3, 0x1234);
  chip.KeyOnOff(20, 0x5555);
  chip.KeyOnOff(31, 0x7777);
  chip.KeyOnOff(32, 0x9999);
  EXPECT_EQ(chip.ReadControlRegister(3), 0x1234);
  EXPECT_EQ(chip.ReadControlRegister(20), 0);

  struct ReadCase
  {
    u32 word_address;
    u16 low, high;
  };
  const ReadCase reads[] = {
    {0, static_cast<u16>(rom_words[0]), static_cast<u16>(rom_words[0] >> 16)},
    {0x1FF, static_cast<u16>(rom_words[0x1FF]), static_cast<u16>(rom_words[0x1FF] >> 16)},
    {0x200, 0, 0},
    {0x3FFFFFFF, 0, 0},
  };
  for (const ReadCase& r : reads)
  {
    chip.KeyOnOff(28, static_cast<u16>((r.word_address & 0x3FFF) << 2));
    chip.KeyOnOff(29, static_cast<u16>(r.word_address >> 14));
    EXPECT_EQ(chip.ReadControlRegister(30), r.low) << r.word_address;
    EXPECT_EQ(chip.ReadControlRegister(31), r.high) << r.word_address;
  }
  EXPECT_EQ(chip.ReadControlRegister(28), 0);
  EXPECT_EQ(chip.ReadControlRegister(29), 0);
}

TEST_F(ZSG2Test, StateRoundTripContinuesIdentically)
{
  const Config a{.end = 20, .loop = 4, .step_reg = 0x2FFF, .cutoff_initial = 0x3000, .cutoff_ramp = 0x31,
                 .volume = 0x4000, .volume_target = 0xFFFF, .gains = {31, 0x80 | 25, 12, 3}};
  const Config b{.start = 9, .end = 40, .loop = 10, .step_reg = 0x7FFF, .gains = {20, 20, 0x80 | 31, 31}};
  Program(chip, 2, a);
  KeyOn(chip, 2, a);
  Program(chip, 33, b);
  KeyOn(chip, 33, b);
  for (u32 i = 0; i < 11; i++)
    Render(chip);
  const std::vector<u8> state = SaveState(chip);

  ZSG2 restored;
  ASSERT_TRUE(restored.Initialize(rom_bytes.data(), rom_bytes.size()));
  ASSERT_TRUE(LoadState(restored, state));
  for (u32 i = 0; i < 50; i++)
    ASSERT_EQ(Render(restored), Render(chip)) << i;
}

TEST_F(ZSG2Test, DamagedStatesAreRefused)
{
  const std::vector<u8> good = SaveState(chip);
  std::vector<u8> bad_marker = good;
  bad_marker[4] = 'X';
  EXPECT_FALSE(LoadState(chip, bad_marker));
  EXPECT_FALSE(LoadState(chip, std::vector<u8>(good.begin(), good.end() - 1)));
  EXPECT_FALSE(LoadState(chip, std::vector<u8>(good.begin(), good.begin() + 7)));
  EXPECT_TRUE(LoadState(chip, good));
}

} // namespace
