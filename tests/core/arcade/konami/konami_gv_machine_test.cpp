// The synthetic Konami GV set booted in this process through its real handler and board: the CD
// audio tone reaches the console's sound output on the routed side, MODE SELECT from the game swaps
// the sides, and the machine continues identically after a state load.
#include "core/bus.h"
#include "core/gpu/gpu.h"
#include "core/save_state.h"
#include "core/spu.h"
#include "core/spu_private.h"
#include "core/system.h"

#include "support/audio_test_stream.h"
#include "support/gpu_frames.h"
#include "support/gv_machine.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Words the game keeps in RAM (gv_game.s).
constexpr u32 MODE_SELECT_REQUEST = 0xF0008;
constexpr u32 MODE_SELECT_STATUS = 0xF000C;
constexpr u32 MODE_SELECT_PARAMETERS = 0x104100;

class GVMachineTest : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    m_machine.Settings().SetStringValue("CPU", "ExecutionMode", GetParam());
    m_machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
    Error error;
    ASSERT_TRUE(m_machine.Boot(&error)) << error.GetDescription();
  }

  static u32 RAMWord(u32 address)
  {
    u32 word;
    std::memcpy(&word, Bus::g_ram_base + address, sizeof(word));
    return word;
  }

  static void SetRAMWord(u32 address, u32 word) { std::memcpy(Bus::g_ram_base + address, &word, sizeof(word)); }

  TestSupport::GVMachine m_machine;
};

using TestSupport::ListenFromHere;
using TestSupport::ToneSide;

std::vector<s16> RunFrames(u32 frames)
{
  return TestSupport::RunFramesRecording(frames);
}

ToneSide Measure(const std::vector<s16>& audio, u32 channel)
{
  return TestSupport::MeasureTone(audio, channel, TestSupport::GV_AUDIO_RATE);
}

TEST_P(GVMachineTest, CDAudioPlaysOnTheRoutedSideAndModeSelectSwapsTheSides)
{
  ListenFromHere();
  RunFrames(30); // the BIOS loads the game, which starts track 2
  const std::vector<s16> straight = RunFrames(20);
  const ToneSide left = Measure(straight, 0);
  EXPECT_GT(left.rms, 1000.0);
  EXPECT_NEAR(left.hz, TestSupport::GV_TONE_HZ, 20.0);
  EXPECT_LT(Measure(straight, 1).rms, 1.0);

  // Header, block descriptor, page 0x0E: port 0 takes channel 2 (right), port 1 channel 1 (left).
  const u8 parameters[28] = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0, 0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 2, 0xFF, 1, 0xFF};
  std::memcpy(Bus::g_ram_base + MODE_SELECT_PARAMETERS, parameters, sizeof(parameters));
  SetRAMWord(MODE_SELECT_STATUS, 0xFF);
  SetRAMWord(MODE_SELECT_REQUEST, 1);
  RunFrames(2);
  EXPECT_EQ(RAMWord(MODE_SELECT_REQUEST), 0u);
  EXPECT_EQ(RAMWord(MODE_SELECT_STATUS), 0u) << "MODE SELECT ended GOOD";

  const std::vector<s16> swapped = RunFrames(20);
  EXPECT_LT(Measure(swapped, 0).rms, 1.0);
  const ToneSide right = Measure(swapped, 1);
  EXPECT_NEAR(right.rms, left.rms, left.rms * 0.05);
  EXPECT_NEAR(right.hz, TestSupport::GV_TONE_HZ, 20.0);
}

TEST_P(GVMachineTest, ContinuesIdenticallyAfterAStateLoad)
{
  ListenFromHere();
  RunFrames(60);
  const std::string path = m_machine.StatePath();
  Error error;
  ASSERT_TRUE(System::SaveState(path, &error, false)) << error.GetDescription();

  const auto run_to_frame_120 = []() {
    ListenFromHere();
    const std::vector<s16> audio = RunFrames(60);
    EXPECT_GT(Measure(audio, 0).rms, 1000.0) << "the tone plays";
    return TestSupport::DigestMachine(audio);
  };
  const TestSupport::MachineDigests first = run_to_frame_120();

  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  const TestSupport::MachineDigests second = run_to_frame_120();
  EXPECT_EQ(second.ram, first.ram);
  EXPECT_EQ(second.vram, first.vram);
  EXPECT_EQ(second.audio, first.audio);
}

INSTANTIATE_TEST_SUITE_P(Modes, GVMachineTest, ::testing::Values("Interpreter", "CachedInterpreter"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
