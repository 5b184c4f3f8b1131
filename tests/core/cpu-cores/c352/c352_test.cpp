// The C352 voice core: step rates and the first fetch, the end of a one-shot sample, loop, link and
// ping-pong addresses, the key pass and the active voices, noise and µ-law, the output's 16-bit
// cut and an interpolated, ramped sine checked against the phase formula.
#include "core/cpu-cores/c352.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct VoiceSetup
{
  u16 flags = 0;
  u16 frequency = 0xFFFF;
  u16 bank = 0;
  u16 start = 0;
  u16 end = 0;
  u16 loop = 0;
  u16 volume_front = 0;
};

// A voice programmed through the register file and keyed by the key register.
C352::Voice& Key(C352& chip, u32 n, const VoiceSetup& setup)
{
  const u32 base = n * C352::REGISTERS_PER_VOICE;
  chip.WriteRegister(base + C352::REG_VOLUME_FRONT, setup.volume_front);
  chip.WriteRegister(base + C352::REG_FREQUENCY, setup.frequency);
  chip.WriteRegister(base + C352::REG_WAVE_BANK, setup.bank);
  chip.WriteRegister(base + C352::REG_WAVE_START, setup.start);
  chip.WriteRegister(base + C352::REG_WAVE_END, setup.end);
  chip.WriteRegister(base + C352::REG_WAVE_LOOP, setup.loop);
  chip.WriteRegister(base + C352::REG_FLAGS, static_cast<u16>(setup.flags | C352::KEYON));
  chip.WriteRegister(C352::KEY_REGISTER, 0);
  return chip.voices[n];
}

std::vector<u8> CountingROM(u32 size)
{
  std::vector<u8> rom(size);
  for (u32 i = 0; i < size; i++)
    rom[i] = static_cast<u8>(i & 0x7F);
  return rom;
}

} // namespace

TEST(C352, StepRateFollowsTheFrequency)
{
  const std::vector<u8> rom = CountingROM(0x20000);
  // The counter starts at 0xFFFF: the first sample of any non-zero frequency fetches, and after n
  // samples the voice has stepped (0xFFFF + n × f) >> 16 times.
  struct Case
  {
    u16 frequency;
    u32 samples;
    u32 steps;
  };
  for (const Case& c : {Case{0x0001, 3, 1}, Case{0x8000, 1000, 500}, Case{0xFFFF, 65536, 65535}, Case{0, 100, 0}})
  {
    SCOPED_TRACE(c.frequency);
    C352 chip;
    C352::Voice& v =
      Key(chip, 3, {.flags = C352::FILTER | C352::LOOP, .frequency = c.frequency, .bank = 1, .start = 0x20, .end = 0xFFFF});
    EXPECT_EQ(v.position, 0x10020u);
    EXPECT_EQ(v.counter, 0xFFFFu);
    const s32 first = chip.StepVoice(v, rom);
    EXPECT_EQ(first, c.frequency ? 0x20 * 256 : 0);
    u32 steps = (v.position != 0x10020u) ? 1 : 0;
    bool alternating = true;
    for (u32 n = 1; n < c.samples; n++)
    {
      const u32 before = v.position;
      chip.StepVoice(v, rom);
      alternating &= (v.position != before) == (n % 2 == 0);
      steps += (v.position != before) ? 1 : 0;
    }
    EXPECT_EQ(steps, c.steps);
    if (c.frequency == 0x8000)
    {
      EXPECT_TRUE(alternating);
    }
  }
}

TEST(C352, SamplesEndLoopAndLinkAtTheirAddresses)
{
  // Each step fetches (frequency 0xFFFF); the position after each step is the next byte read.
  struct Case
  {
    const char* name;
    u16 flags;
    u16 bank, start, end, loop;
    std::vector<u32> positions;
    bool loop_history;
  };
  const Case cases[] = {
    {"one-shot", 0, 2, 0x0100, 0x0102, 0x0000, {0x20101, 0x20102, 0x20102}, false},
    {"reverse", C352::REVERSE, 2, 0x0102, 0x0100, 0x0000, {0x20101, 0x20100, 0x20100}, false},
    {"loop", C352::LOOP, 2, 0x0100, 0x0102, 0x0101, {0x20101, 0x20102, 0x20101, 0x20102, 0x20101}, true},
    {"link", C352::LOOP | C352::LINK, 2, 0x0307, 0x0309, 0x0050, {0x20308, 0x20309, 0x70050, 0x70051}, true},
    {"ping-pong", C352::LOOP | C352::REVERSE, 0, 0x0010, 0x0013, 0x0011,
     {0x11, 0x12, 0x13, 0x12, 0x11, 0x12, 0x13, 0x12, 0x11, 0x12}, false},
    {"wraps in 24 bits", C352::REVERSE, 0, 0x0000, 0x8000, 0x0000, {0xFFFFFF, 0xFFFFFE}, false},
  };
  const std::vector<u8> rom = CountingROM(0x1000000);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    C352 chip;
    C352::Voice& v = Key(chip, 0, {.flags = static_cast<u16>(c.flags | C352::FILTER), .bank = c.bank, .start = c.start,
                                   .end = c.end, .loop = c.loop});
    for (size_t i = 0; i < c.positions.size(); i++)
    {
      const u32 read = v.position;
      const s32 s = chip.StepVoice(v, rom);
      EXPECT_EQ(v.position, c.positions[i]) << i;
      const bool ended = !(v.flags & C352::BUSY);
      EXPECT_EQ(s, ended ? 0 : rom[read] * 256) << i;
    }
    EXPECT_EQ((v.flags & C352::LOOPHIST) != 0, c.loop_history);
  }

  // A one-shot voice at its end stops, sets key off, drops loop and noise, stays silent and leaves
  // the active voices at that sample.
  C352 chip;
  C352::Voice& v = Key(chip, 5, {.flags = C352::FILTER, .start = 0x40, .end = 0x42, .volume_front = 0xFFFF});
  ASSERT_EQ(chip.active_voices, 1u << 5);
  std::vector<s32> fetched;
  for (u32 n = 0; n < 5; n++)
  {
    s16 left, right;
    chip.GenerateSample(rom, left, right);
    fetched.push_back(v.sample >> 8);
    EXPECT_EQ(chip.active_voices, n < 2 ? 1u << 5 : 0u) << n;
  }
  EXPECT_EQ(fetched, (std::vector<s32>{0x40, 0x41, 0, 0, 0}));
  EXPECT_EQ(v.flags, C352::KEYOFF | C352::FILTER);
  EXPECT_EQ(v.position, 0x42u);
  EXPECT_EQ(chip.StepVoice(v, rom), 0);
}

TEST(C352, KeyPassStartsThenStopsEachVoice)
{
  C352 chip;
  C352::Voice& started = chip.voices[0];
  started.flags = C352::KEYON | C352::LOOPHIST | C352::LOOP;
  started.wave_bank = 0x0105; // the bank's low byte forms address bits 16-23
  started.wave_start = 0x1234;
  started.sample = started.last_sample = 99;
  started.current_volume = {1, 2, 3, 4};
  C352::Voice& both = chip.voices[1];
  both.flags = C352::KEYON | C352::KEYOFF;
  both.wave_bank = 3;
  both.wave_start = 0x44;
  both.current_volume = {9, 9, 9, 9};
  C352::Voice& stopped = chip.voices[2];
  stopped.flags = C352::BUSY | C352::KEYOFF | C352::MULAW;
  stopped.counter = 5;
  stopped.position = 0x777;
  chip.active_voices = 1u << 2;

  chip.WriteRegister(C352::KEY_REGISTER, 0x5555);
  EXPECT_EQ(started.flags, C352::BUSY | C352::LOOP);
  EXPECT_EQ(started.position, 0x051234u);
  EXPECT_EQ(started.counter, 0xFFFFu);
  EXPECT_EQ(started.sample, 0);
  EXPECT_EQ(started.last_sample, 0);
  EXPECT_EQ(started.current_volume, (std::array<u8, 4>{}));
  EXPECT_EQ(both.flags, 0);
  EXPECT_EQ(both.position, 0x30044u);
  EXPECT_EQ(both.counter, 0xFFFFu);
  EXPECT_EQ(both.current_volume, (std::array<u8, 4>{}));
  EXPECT_EQ(stopped.flags, C352::MULAW);
  EXPECT_EQ(stopped.position, 0x777u);
  EXPECT_EQ(chip.active_voices, 1u << 0);

  // A busy bit written without the key pass does not make a voice take part.
  const std::vector<u8> rom(0x1000000, 0x40);
  chip.WriteRegister(8 * 1 + C352::REG_FREQUENCY, 0x8000);
  chip.WriteRegister(8 * 1 + C352::REG_FLAGS, C352::BUSY);
  s16 left = 1, right = 1;
  chip.GenerateSample(rom, left, right);
  EXPECT_EQ(both.position, 0x30044u);
  EXPECT_EQ(started.position, 0x051234u); // frequency 0
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
  EXPECT_EQ(chip.BusyVoices(), 0b11u);

  // Register words 8v + r and the control word; other words read 0 and ignore writes.
  chip.WriteRegister(8 * 5 + C352::REG_WAVE_END, 0xBEEF);
  chip.WriteRegister(C352::CONTROL_REGISTER, 0x1357);
  chip.WriteRegister(0x201, 0x2468);
  EXPECT_EQ(chip.voices[5].wave_end, 0xBEEF);
  EXPECT_EQ(chip.ReadRegister(8 * 1 + C352::REG_WAVE_START), 0x44);
  EXPECT_EQ(chip.ReadRegister(C352::CONTROL_REGISTER), 0x1357);
  EXPECT_EQ(chip.ReadRegister(0x201), 0);
  EXPECT_EQ(chip.ReadRegister(C352::KEY_REGISTER), 0);
}

TEST(C352, NoiseAndMulawFollowTheirRules)
{
  C352 chip;
  C352::Voice& v = Key(chip, 0, {.flags = C352::NOISE | C352::FILTER});
  std::vector<s32> samples;
  for (int i = 0; i < 3; i++)
    samples.push_back(chip.StepVoice(v, {}));
  EXPECT_EQ(samples, (std::vector<s32>{0x091A, 0x048D, static_cast<s16>(0xFDB0)}));
  EXPECT_EQ(chip.noise, 0xFDB0);
  EXPECT_EQ(v.position, 0u) << "noise does not move the position";

  struct Entry
  {
    u32 index;
    s16 value;
  };
  for (const Entry e : {Entry{0, 0}, Entry{1, 32}, Entry{16, 512}, Entry{17, 576}, Entry{127, 31232},
                        Entry{128, -32}, Entry{255, -31264}})
    EXPECT_EQ(C352::MULAW_TABLE[e.index], e.value) << e.index;

  std::vector<u8> rom = {0x7F, 0x80};
  C352::Voice& m = Key(chip, 1, {.flags = C352::MULAW | C352::FILTER, .end = 1});
  EXPECT_EQ(chip.StepVoice(m, rom), 31232);
  rom[0] = 0x80;
  C352::Voice& linear = Key(chip, 2, {.flags = C352::FILTER, .end = 1});
  EXPECT_EQ(chip.StepVoice(linear, rom), -32768);
  // A byte past the ROM's end reads 0.
  C352::Voice& past = Key(chip, 3, {.flags = C352::FILTER, .start = 5, .end = 9});
  past.last_sample = 1;
  EXPECT_EQ(chip.StepVoice(past, rom), 0);
}

TEST(C352, LoudMixesWrapAtSixteenBits)
{
  const std::vector<u8> rom = {0x7F};
  C352 chip;
  for (u32 n = 0; n < C352::NUM_VOICES; n++)
  {
    const u16 invert = (n == 0) ? C352::INVERT_FRONT_RIGHT : 0;
    Key(chip, n, {.flags = static_cast<u16>(C352::LOOP | C352::FILTER | invert), .volume_front = 0xFFFF});
    chip.voices[n].current_volume = {255, 255, 0, 0};
  }
  s16 left, right;
  chip.GenerateSample(rom, left, right);
  const s32 one = (0x7F00 * 255) >> 8;
  EXPECT_EQ(left, static_cast<s16>(static_cast<u16>((32 * one) >> 3)));
  EXPECT_EQ(right, static_cast<s16>(static_cast<u16>((30 * one) >> 3)));
  EXPECT_LT(left, 0); // 129,540 wrapped
}

// One cycle of a sine in 64 signed bytes, looped at 1 kHz of 88.2 kHz output. The expected output
// comes from the phase alone: after n steps the phase is 0xFFFF + n * f, whose whole turns count
// the fetches; each step that enters another half turn moves the volumes by one.
TEST(C352, LoopedSineMatchesThePhaseFormula)
{
  constexpr u32 LENGTH = 64;
  const u16 frequency = static_cast<u16>(std::lround(LENGTH * 1000.0 * 65536.0 / 88200.0));
  std::vector<u8> rom(0x10000);
  for (u32 i = 0; i < LENGTH; i++)
    rom[0x100 + i] = static_cast<u8>(static_cast<s8>(std::lround(127.0 * std::sin(2.0 * std::numbers::pi * i / LENGTH))));

  C352 chip;
  Key(chip, 7,
      {.flags = C352::LOOP | C352::INVERT_FRONT_RIGHT, .frequency = frequency, .start = 0x100,
       .end = 0x100 + LENGTH - 1, .loop = 0x100, .volume_front = 0xC040});

  const auto byte = [&](s64 fetch) -> s32 {
    return fetch < 1 ? 0 : static_cast<s8>(rom[0x100 + (fetch - 1) % LENGTH]) * 256;
  };
  s64 ramps = 0;
  for (s64 n = 1; n <= 4000; n++)
  {
    const s64 phase = 0xFFFF + n * frequency;
    const s64 fetches = phase >> 16;
    const s64 counter = phase & 0xFFFF;
    ramps += (phase >> 15) != ((phase - frequency) >> 15);
    const s32 sample = byte(fetches);
    const s32 last = byte(fetches - 1);
    const s32 s = last + static_cast<s32>((counter * (sample - last)) >> 16);
    const s32 vl = static_cast<s32>(std::min<s64>(ramps, 0xC0));
    const s32 vr = static_cast<s32>(std::min<s64>(ramps, 0x40));
    s16 left, right;
    chip.GenerateSample(rom, left, right);
    ASSERT_EQ(left, ((s * vl) >> 8) >> 3) << n;
    ASSERT_EQ(right, ((-s * vr) >> 8) >> 3) << n;
  }
}
