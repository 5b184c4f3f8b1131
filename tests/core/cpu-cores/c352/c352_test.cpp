// The C352 voice core through its register file: stepping rates, loop modes, the key pass, noise,
// and the 16-bit wrap of a full-scale mix.
#include "core/cpu-cores/c352.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Registers of voice v: word 8v + r.
enum Register : u32
{
  VOLUME_FRONT = 0,
  VOLUME_REAR = 1,
  FREQUENCY = 2,
  FLAGS = 3,
  WAVE_BANK = 4,
  WAVE_START = 5,
  WAVE_END = 6,
  WAVE_LOOP = 7,
};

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

void Program(C352& chip, u32 v, const VoiceSetup& setup)
{
  const u32 base = v * C352::REGISTERS_PER_VOICE;
  chip.WriteRegister(base + VOLUME_FRONT, setup.volume_front);
  chip.WriteRegister(base + FREQUENCY, setup.frequency);
  chip.WriteRegister(base + WAVE_BANK, setup.bank);
  chip.WriteRegister(base + WAVE_START, setup.start);
  chip.WriteRegister(base + WAVE_END, setup.end);
  chip.WriteRegister(base + WAVE_LOOP, setup.loop);
  chip.WriteRegister(base + FLAGS, static_cast<u16>(setup.flags | C352::KEYON));
  chip.WriteRegister(C352::KEY_REGISTER, 0);
}

// Byte i of the ROM is i: a fetched linear sample shows where it came from.
std::vector<u8> RampROM()
{
  std::vector<u8> rom(0x10000);
  for (u32 i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>(i);
  return rom;
}

TEST(C352, StepRateFollowsTheFrequency)
{
  const std::vector<u8> rom = RampROM();
  struct Case
  {
    u16 frequency;
    u32 samples;
    u32 steps;
  };
  // The counter starts at 0xFFFF: after n samples it has stepped (0xFFFF + n × f) >> 16 times.
  const Case cases[] = {{0x8000, 1000, 500}, {0xFFFF, 65536, 65535}, {0x0001, 3, 1}, {0x0000, 100, 0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.frequency);
    C352 chip;
    Program(chip, 0, {.flags = C352::LOOP, .frequency = c.frequency, .end = 0xFFFF});
    u32 steps = 0;
    bool alternating = true;
    u32 previous = chip.voices[0].position;
    for (u32 n = 0; n < c.samples; n++)
    {
      chip.StepVoice(chip.voices[0], rom);
      const bool stepped = chip.voices[0].position != previous;
      if (c.frequency == 0x8000)
        alternating &= stepped == (n % 2 == 0);
      steps += stepped ? 1 : 0;
      previous = chip.voices[0].position;
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_TRUE(alternating);
  }
}

TEST(C352, OneShotVoiceStopsAtItsEndAndLeavesTheActiveSet)
{
  const std::vector<u8> rom = RampROM();
  C352 chip;
  Program(chip, 5, {.flags = C352::FILTER, .start = 0x40, .end = 0x43, .volume_front = 0xFFFF});
  ASSERT_EQ(chip.active_voices, 1u << 5);
  std::vector<s32> fetched;
  for (u32 n = 0; n < 6; n++)
  {
    s16 left, right;
    chip.GenerateSample(rom, left, right);
    fetched.push_back(chip.voices[5].sample >> 8);
  }
  EXPECT_EQ(fetched, (std::vector<s32>{0x40, 0x41, 0x42, 0, 0, 0}));
  const u16 flags = chip.voices[5].flags;
  EXPECT_EQ(flags & (C352::KEYOFF | C352::BUSY), C352::KEYOFF);
  EXPECT_EQ(chip.active_voices, 0u);
  EXPECT_EQ(chip.StepVoice(chip.voices[5], rom), 0);
}

TEST(C352, KeyOnAndKeyOffTogetherLeaveTheVoiceLoadedAndStopped)
{
  C352 chip;
  C352Voice& voice = chip.voices[3];
  voice.current_volume = {9, 9, 9, 9};
  voice.flags = C352::LOOPHIST;
  chip.WriteRegister(3 * 8 + WAVE_BANK, 0x1234);
  chip.WriteRegister(3 * 8 + WAVE_START, 0x5678);
  chip.WriteRegister(3 * 8 + FLAGS, C352::KEYON | C352::KEYOFF | C352::LOOP);
  chip.WriteRegister(C352::KEY_REGISTER, 0);
  EXPECT_EQ(voice.position, 0x345678u);
  EXPECT_EQ(voice.flags, C352::LOOP);
  EXPECT_EQ(voice.counter, 0xFFFFu);
  EXPECT_EQ(voice.current_volume, (std::array<u8, 4>{}));
  EXPECT_EQ(chip.active_voices, 0u);
  EXPECT_EQ(chip.ReadRegister(3 * 8 + WAVE_BANK), 0x1234);
  EXPECT_EQ(chip.ReadRegister(0x201), 0);
}

TEST(C352, PingPongTurnsAtBothEndsWithoutRepeatingThem)
{
  const std::vector<u8> rom = RampROM();
  C352 chip;
  Program(chip, 0, {.flags = C352::LOOP | C352::REVERSE, .start = 0x10, .end = 0x20, .loop = 0x10});
  std::vector<u32> fetched;
  for (u32 n = 0; n < 70; n++)
  {
    chip.StepVoice(chip.voices[0], rom);
    fetched.push_back(static_cast<u8>(chip.voices[0].sample >> 8));
  }
  for (u32 n = 0; n < fetched.size(); n++)
  {
    // Up from 0x10 to 0x20 in 16 steps, down again in 16: a triangle of period 32.
    const u32 phase = n % 32;
    EXPECT_EQ(fetched[n], phase <= 16 ? 0x10 + phase : 0x30 - phase) << n;
  }
  EXPECT_EQ(chip.voices[0].flags & C352::LOOPHIST, 0);
}

TEST(C352, LoopsJumpWithinTheBankOrToTheLinkedOne)
{
  const std::vector<u8> rom(0x30000);
  C352 chip;
  Program(chip, 0, {.flags = C352::LOOP, .bank = 1, .start = 0x0100, .end = 0x0101, .loop = 0x0080});
  Program(chip, 1, {.flags = C352::LOOP | C352::LINK, .bank = 1, .start = 0x0002, .end = 0x0001, .loop = 0x0040});
  chip.voices[1].position = 0x010001;
  for (u32 n = 0; n < 2; n++)
  {
    chip.StepVoice(chip.voices[0], rom);
    chip.StepVoice(chip.voices[1], rom);
  }
  EXPECT_EQ(chip.voices[0].position, 0x010080u);
  EXPECT_EQ(chip.voices[1].position, 0x020041u);
  EXPECT_NE(chip.voices[0].flags & C352::LOOPHIST, 0);
  EXPECT_NE(chip.voices[1].flags & C352::LOOPHIST, 0);
}

TEST(C352, NoiseAndMuLaw)
{
  C352 chip;
  Program(chip, 0, {.flags = C352::NOISE | C352::FILTER});
  std::vector<u16> noise;
  for (u32 n = 0; n < 3; n++)
  {
    chip.StepVoice(chip.voices[0], {});
    noise.push_back(static_cast<u16>(chip.voices[0].sample));
  }
  EXPECT_EQ(noise, (std::vector<u16>{0x091A, 0x048D, 0xFDB0}));
  EXPECT_EQ(chip.voices[0].position, 0u) << "noise does not move the position";

  EXPECT_EQ(C352::MU_LAW[0], 0);
  EXPECT_EQ(C352::MU_LAW[16], 16 * 32);
  EXPECT_EQ(C352::MU_LAW[127], 31232);
  EXPECT_EQ(C352::MU_LAW[128], -32);
  EXPECT_EQ(C352::MU_LAW[255], -31264);
}

TEST(C352, InterpolatesBetweenSamplesAndRampsItsVolumes)
{
  std::vector<u8> rom(4);
  rom[0] = 0x40;
  rom[1] = 0x80;
  C352 chip;
  Program(chip, 0, {.flags = C352::LOOP, .frequency = 0x4000, .end = 3, .volume_front = 0x0203});
  // The first sample steps at once (counter 0xFFFF); later ones every fourth sample.
  std::vector<s32> outputs;
  for (u32 n = 0; n < 5; n++)
    outputs.push_back(chip.StepVoice(chip.voices[0], rom));
  const s32 first = 0x40 * 256;
  const s32 second = -0x80 * 256;
  EXPECT_EQ(outputs[0], (first * 0x3FFF) >> 16);
  EXPECT_EQ(outputs[3], (first * 0xFFFF) >> 16);
  EXPECT_EQ(outputs[4], first + static_cast<s32>((s64{second - first} * 0x3FFF) >> 16));
  // The phase crossed 0x8000 or 0x10000 on samples 0, 2 and 4: three ramp steps, capped at 2 and 3.
  EXPECT_EQ(chip.voices[0].current_volume, (std::array<u8, 4>{2, 3, 0, 0}));
}

TEST(C352, FullScaleMixWrapsTo16Bits)
{
  const std::vector<u8> rom(1, 0x80); // -32768
  for (const bool invert : {false, true})
  {
    C352 chip;
    for (u32 v = 0; v < C352::NUM_VOICES; v++)
    {
      const u16 flags = static_cast<u16>(C352::FILTER | C352::LOOP | (invert ? C352::INVERT_FRONT_LEFT : 0));
      Program(chip, v, {.flags = flags, .volume_front = 0xFFFF});
      chip.voices[v].current_volume = {0xFF, 0xFF, 0, 0};
    }
    s16 left, right;
    chip.GenerateSample(rom, left, right);
    const s32 per_voice_left = ((invert ? 32768 : -32768) * 255) >> 8;
    const s32 per_voice_right = (-32768 * 255) >> 8;
    EXPECT_EQ(left, static_cast<s16>(static_cast<u16>((32 * per_voice_left) >> 3))) << invert;
    EXPECT_EQ(right, static_cast<s16>(static_cast<u16>((32 * per_voice_right) >> 3))) << invert;
  }
}

} // namespace
