// The synthetic System 12 game set booted in this process through its machine handler: after the
// feed and the warm boot its program commands the I/O CPU, whose program keys a C352 voice on a
// 1 kHz sine; the tone reaches the console's output at the level of the voice's volume, and the
// machine continues identically after a state load.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/bus.h"
#include "core/system.h"

#include "support/s12_boot_set.h"
#include "support/spectrum.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>

namespace
{

using TestSupport::ListenFromHere;
using TestSupport::RunFramesRecording;

// The sine's peak through the front volume (>> 8) and the chip's mix (>> 3).
constexpr double EXPECTED_AMPLITUDE = TestSupport::S12_SINE_AMPLITUDE * 256.0 * TestSupport::S12_FRONT_VOLUME / 256.0 / 8.0;
constexpr u32 MAX_BOOT_FRAMES = 300;

u32 GameFrame()
{
  u32 frame;
  std::memcpy(&frame, Bus::g_unprotected_ram_base + TestSupport::S12_FRAME_COUNT, sizeof(frame));
  return frame;
}

std::vector<s32> Side(const std::vector<s16>& audio, u32 side)
{
  std::vector<s32> samples;
  for (size_t i = side; i < audio.size(); i += 2)
    samples.push_back(audio[i]);
  return samples;
}

class NamcoSystem12GameTest : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    m_machine.Settings().SetStringValue("CPU", "ExecutionMode", GetParam());
    m_machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
    Error error;
    ASSERT_TRUE(m_machine.Boot(TestSupport::MakeSystem12GameSet(), &error)) << error.GetDescription();
    // Through the feed and the warm boot to the game's first frames.
    for (u32 frame = 0; frame < MAX_BOOT_FRAMES && GameFrame() < 2; frame++)
      m_machine.RunFrames(1);
    ASSERT_GE(GameFrame(), 2u);
  }

  TestSupport::ZNMachine m_machine;
};

TEST_P(NamcoSystem12GameTest, TheToneSoundsAtTheLevelOfTheVoiceVolume)
{
  ListenFromHere();
  RunFramesRecording(10); // the volume ramps up
  const std::vector<s16> audio = RunFramesRecording(30);
  for (u32 side = 0; side < 2; side++)
  {
    const TestSupport::Spectrum spectrum = TestSupport::Analyse(Side(audio, side));
    const double bin = 44100.0 / static_cast<double>(audio.size() / 2);
    EXPECT_NEAR(spectrum.peakHz, TestSupport::S12_TONE_HZ, bin) << side;
    EXPECT_NEAR(spectrum.rms, EXPECTED_AMPLITUDE / std::sqrt(2.0), EXPECTED_AMPLITUDE * 0.02) << side;
  }
}

TEST_P(NamcoSystem12GameTest, ContinuesIdenticallyAfterAStateLoad)
{
  ListenFromHere();
  RunFramesRecording(60);
  const std::string path = m_machine.SaveSlot(1);

  struct Digests
  {
    TestSupport::MachineDigests machine;
    std::string shared_ram;
    u32 frame;
  };
  const auto run_to_frame_120 = [] {
    ListenFromHere();
    const std::vector<s16> audio = RunFramesRecording(60);
    EXPECT_GT(TestSupport::MeasureTone(audio, 0).rms, EXPECTED_AMPLITUDE / 2) << "the tone plays";
    const auto& shared = NamcoSystem12::GetBoard()->shared_memory;
    return Digests{TestSupport::DigestMachine(audio), TestSupport::DigestText(std::span<const u8>(shared)),
                   GameFrame()};
  };
  const Digests first = run_to_frame_120();

  Error error;
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  const Digests second = run_to_frame_120();
  EXPECT_EQ(second.frame, first.frame);
  EXPECT_EQ(second.machine.ram, first.machine.ram);
  EXPECT_EQ(second.machine.vram, first.machine.vram);
  EXPECT_EQ(second.shared_ram, first.shared_ram);
  EXPECT_EQ(second.machine.audio, first.machine.audio);
}

INSTANTIATE_TEST_SUITE_P(Modes, NamcoSystem12GameTest, ::testing::Values("Interpreter", "CachedInterpreter"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
