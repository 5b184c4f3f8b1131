// The C352 voice engine: the first fetch, the end of a one-shot sample, loop, link and ping-pong
// addresses, the key strobe, the noise generator, the µ-law table, the output's 16-bit cut and an
// interpolated sine checked against the phase formula.
#include "core/cpu-cores/c352.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A voice keyed through the strobe with its registers set.
C352::Voice& Key(C352::Voices& voices, u32 n, u16 flags, u16 bank, u16 start, u16 end, u16 loop, u16 frequency)
{
  C352::Voice& v = voices[n];
  v.flags = static_cast<u16>(flags | C352::FLAG_KEY_ON);
  v.wave_bank = bank;
  v.wave_start = start;
  v.wave_end = end;
  v.wave_loop = loop;
  v.frequency = frequency;
  C352::KeyVoices(voices);
  return v;
}

std::vector<u8> CountingROM(u32 size)
{
  std::vector<u8> rom(size);
  for (u32 i = 0; i < size; i++)
    rom[i] = static_cast<u8>(i & 0x7F);
  return rom;
}

} // namespace

TEST(C352, FirstFetchComesWithTheFirstStepOfAnyFrequency)
{
  const std::vector<u8> rom = CountingROM(0x20000);
  for (const u16 frequency : {u16{1}, u16{0x8000}, u16{0xFFFF}, u16{0}})
  {
    SCOPED_TRACE(frequency);
    C352::Voices voices = {};
    u16 noise = C352::NOISE_SEED;
    C352::Voice& v = Key(voices, 3, C352::FLAG_NO_INTERPOLATION, 1, 0x0020, 0x0100, 0, frequency);
    EXPECT_EQ(v.position, 0x10020u);
    EXPECT_EQ(v.counter, 0xFFFFu);
    const s32 s = C352::StepVoice(v, noise, rom);
    if (frequency == 0)
    {
      EXPECT_EQ(v.position, 0x10020u);
      EXPECT_EQ(s, 0);
    }
    else
    {
      EXPECT_EQ(v.position, 0x10021u);
      EXPECT_EQ(s, 0x20 * 256);
      EXPECT_EQ(v.counter, frequency - 1u);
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
    {"reverse", C352::FLAG_REVERSE, 2, 0x0102, 0x0100, 0x0000, {0x20101, 0x20100, 0x20100}, false},
    {"loop", C352::FLAG_LOOP, 2, 0x0100, 0x0102, 0x0101, {0x20101, 0x20102, 0x20101, 0x20102, 0x20101}, true},
    {"link", C352::FLAG_LOOP | C352::FLAG_LINK, 2, 0x0307, 0x0309, 0x0050, {0x20308, 0x20309, 0x70050, 0x70051}, true},
    {"ping-pong", C352::FLAG_LOOP | C352::FLAG_REVERSE, 0, 0x0010, 0x0013, 0x0011,
     {0x11, 0x12, 0x13, 0x12, 0x11, 0x12, 0x13, 0x12, 0x11, 0x12}, false},
    {"wraps in 24 bits", C352::FLAG_REVERSE, 0, 0x0000, 0x8000, 0x0000, {0xFFFFFF, 0xFFFFFE}, false},
  };
  const std::vector<u8> rom = CountingROM(0x1000000);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    C352::Voices voices = {};
    u16 noise = C352::NOISE_SEED;
    C352::Voice& v = Key(voices, 0, c.flags | C352::FLAG_NO_INTERPOLATION, c.bank, c.start, c.end, c.loop, 0xFFFF);
    for (size_t i = 0; i < c.positions.size(); i++)
    {
      const u32 read = v.position & 0xFFFFFF;
      const s32 s = C352::StepVoice(v, noise, rom);
      EXPECT_EQ(v.position, c.positions[i]) << i;
      const bool ended = !(v.flags & C352::FLAG_BUSY);
      EXPECT_EQ(s, ended ? 0 : rom[read] * 256) << i;
    }
    EXPECT_EQ((v.flags & C352::FLAG_LOOP_HISTORY) != 0, c.loop_history);
  }

  // A one-shot voice at its end stops, sets key off, drops loop and noise, and stays silent.
  C352::Voices voices = {};
  u16 noise = C352::NOISE_SEED;
  C352::Voice& v = Key(voices, 0, C352::FLAG_NO_INTERPOLATION, 0, 0x10, 0x11, 0, 0xFFFF);
  C352::StepVoice(v, noise, rom);
  EXPECT_EQ(C352::StepVoice(v, noise, rom), 0);
  EXPECT_EQ(v.flags, C352::FLAG_KEY_OFF | C352::FLAG_NO_INTERPOLATION);
  EXPECT_EQ(v.sample, 0);
  EXPECT_EQ(C352::StepVoice(v, noise, rom), 0);
  EXPECT_EQ(v.position, 0x11u);
}

TEST(C352, KeyStrobeStartsThenStopsEachVoice)
{
  C352::Voices voices = {};
  C352::Voice& started = voices[0];
  started.flags = C352::FLAG_KEY_ON | C352::FLAG_LOOP_HISTORY | C352::FLAG_LOOP;
  started.wave_bank = 0x0105; // the bank's high byte lies above the 24 address bits
  started.wave_start = 0x1234;
  started.sample = started.last_sample = 99;
  started.current_volume = {1, 2, 3, 4};
  C352::Voice& both = voices[1];
  both.flags = C352::FLAG_KEY_ON | C352::FLAG_KEY_OFF;
  both.wave_bank = 3;
  both.wave_start = 0x44;
  C352::Voice& stopped = voices[2];
  stopped.flags = C352::FLAG_BUSY | C352::FLAG_KEY_OFF | C352::FLAG_MULAW;
  stopped.counter = 5;
  stopped.position = 0x777;

  C352::KeyVoices(voices);
  EXPECT_EQ(started.flags, C352::FLAG_BUSY | C352::FLAG_LOOP);
  EXPECT_EQ(started.position, 0x1051234u);
  EXPECT_EQ(started.counter, 0xFFFFu);
  EXPECT_EQ(started.sample, 0);
  EXPECT_EQ(started.last_sample, 0);
  EXPECT_EQ(started.current_volume, (std::array<u8, 4>{}));
  EXPECT_EQ(both.flags, 0);
  EXPECT_EQ(both.position, 0x30044u);
  EXPECT_EQ(both.counter, 0xFFFFu);
  EXPECT_EQ(stopped.flags, C352::FLAG_MULAW);
  EXPECT_EQ(stopped.position, 0x777u);

  const std::vector<u8> rom(0x1000000, 0x40);
  u16 noise = C352::NOISE_SEED;
  s32 left = 1, right = 1;
  both.frequency = 0x8000;
  C352::RenderSample(voices, noise, rom, &left, &right);
  EXPECT_EQ(both.position, 0x30044u);
  EXPECT_EQ(started.position, 0x1051234u); // frequency 0
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);

  // Register words 8v + r.
  C352::WriteVoiceRegister(voices, 8 * 5 + C352::REG_WAVE_END, 0xBEEF);
  EXPECT_EQ(voices[5].wave_end, 0xBEEF);
  EXPECT_EQ(C352::ReadVoiceRegister(voices, 8 * 1 + C352::REG_WAVE_START), 0x44);
}

TEST(C352, NoiseAndMulawFollowTheirRules)
{
  C352::Voices voices = {};
  u16 noise = C352::NOISE_SEED;
  C352::Voice& v = Key(voices, 0, C352::FLAG_NOISE | C352::FLAG_NO_INTERPOLATION, 0, 0, 0, 0, 0xFFFF);
  std::vector<s32> samples;
  for (int i = 0; i < 3; i++)
    samples.push_back(C352::StepVoice(v, noise, {}));
  EXPECT_EQ(samples, (std::vector<s32>{0x091A, 0x048D, static_cast<s16>(0xFDB0)}));
  EXPECT_EQ(noise, 0xFDB0);
  EXPECT_EQ(v.position, 0u);

  struct Entry
  {
    u32 index;
    s16 value;
  };
  for (const Entry e : {Entry{0, 0}, Entry{1, 32}, Entry{16, 512}, Entry{17, 576}, Entry{127, 31232},
                        Entry{128, -32}, Entry{255, -31264}})
    EXPECT_EQ(C352::MULAW_TABLE[e.index], e.value) << e.index;

  std::vector<u8> rom = {0x7F, 0x80};
  C352::Voice& m = Key(voices, 1, C352::FLAG_MULAW | C352::FLAG_NO_INTERPOLATION, 0, 0, 1, 0, 0xFFFF);
  EXPECT_EQ(C352::StepVoice(m, noise, rom), 31232);
  rom[0] = 0x80;
  C352::Voice& linear = Key(voices, 2, C352::FLAG_NO_INTERPOLATION, 0, 0, 1, 0, 0xFFFF);
  EXPECT_EQ(C352::StepVoice(linear, noise, rom), -32768);
  // A byte past the ROM's end reads 0.
  C352::Voice& past = Key(voices, 3, C352::FLAG_NO_INTERPOLATION, 0, 5, 9, 0, 0xFFFF);
  past.last_sample = 1;
  EXPECT_EQ(C352::StepVoice(past, noise, rom), 0);
}

TEST(C352, LoudMixesWrapAtSixteenBits)
{
  C352::Voices voices = {};
  const std::vector<u8> rom = {0x7F};
  for (C352::Voice& v : voices)
  {
    v.flags = C352::FLAG_BUSY | C352::FLAG_LOOP | C352::FLAG_NO_INTERPOLATION;
    v.frequency = 0xFFFF;
    v.counter = 0xFFFF;
    v.volume_front = 0xFFFF;
    v.current_volume = {255, 255, 0, 0};
  }
  voices[0].flags |= C352::FLAG_INVERT_FRONT_RIGHT;
  u16 noise = C352::NOISE_SEED;
  s32 left, right;
  C352::RenderSample(voices, noise, rom, &left, &right);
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

  C352::Voices voices = {};
  C352::Voice& v = Key(voices, 7, C352::FLAG_LOOP | C352::FLAG_INVERT_FRONT_RIGHT, 0, 0x100, 0x100 + LENGTH - 1, 0x100,
                       frequency);
  v.volume_front = 0xC040;
  u16 noise = C352::NOISE_SEED;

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
    s32 left, right;
    C352::RenderSample(voices, noise, rom, &left, &right);
    ASSERT_EQ(left, ((s * vl) >> 8) >> 3) << n;
    ASSERT_EQ(right, ((-s * vr) >> 8) >> 3) << n;
  }
}
