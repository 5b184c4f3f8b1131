// A QSound DSP with its own sample ROM, registers written as the board writes them.
#pragma once

#include "core/cpu-cores/qsound_dsp.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace QSoundTest {

using namespace QSoundDSP;

constexpr u32 DSP_CLOCK = 60000000;
constexpr u32 FRAME_RATE = DSP_CLOCK / CLOCKS_PER_FRAME;
constexpr size_t STATE_SIZE = 4458;

struct Fixture
{
  explicit Fixture(size_t rom_size = 0x20000) : rom(rom_size, 0)
  {
    EXPECT_EQ(Initialize(&ctx, DSP_CLOCK), 24038u);
    ctx.sample_rom = rom.data();
    ctx.sample_mask = static_cast<u32>(rom_size - 1);
  }

  // Latch, register write and ready flag cleared, as the board does.
  void Write(u8 reg, u16 value)
  {
    ctx.state.data_latch = value;
    if (u16* word = ctx.register_map[reg])
      *word = ctx.state.data_latch;
    ctx.state.ready_flag = 0;
  }

  void WriteVoice(u32 voice, VoiceWord word, u16 value) { Write(VoiceRegister(voice, word), value); }
  void WriteADPCM(u32 channel, ADPCMWord word, u16 value) { Write(static_cast<u8>(REG_ADPCM_BASE + channel * 8 + word), value); }

  // Frames until the ready flag is back; returns how many it took.
  u32 Settle()
  {
    u32 frames = 0;
    while (ctx.state.ready_flag == 0 && frames < 1000)
    {
      Frame();
      frames++;
    }
    return frames;
  }

  std::pair<s16, s16> Frame()
  {
    s16 l = 0, r = 0;
    RenderFrame(&ctx, &l, &r);
    return {l, r};
  }

  // Left then right for each frame.
  std::vector<s16> Frames(u32 count)
  {
    std::vector<s16> left(count), right(count), both;
    Render(&ctx, left.data(), right.data(), count);
    both.reserve(2 * count);
    for (u32 i = 0; i < count; i++)
      both.insert(both.end(), {left[i], right[i]});
    return both;
  }

  std::vector<s16> Left(u32 count)
  {
    std::vector<s16> left;
    for (u32 i = 0; i < count; i++)
      left.push_back(Frame().first);
    return left;
  }

  std::vector<u8> Save()
  {
    std::vector<u8> buffer(STATE_SIZE);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(DoState(sw, &ctx.state, nullptr));
    EXPECT_EQ(sw.GetPosition(), STATE_SIZE);
    return buffer;
  }

  // Into a copy, taken only when the whole load succeeds, as the board does.
  bool Load(std::vector<u8> buffer, Error* error = nullptr)
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    State loaded = ctx.state;
    if (!DoState(sw, &loaded, error))
      return false;
    ctx.state = loaded;
    return true;
  }

  std::vector<u8> rom;
  Context ctx;
};

} // namespace QSoundTest
