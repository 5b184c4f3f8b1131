// The synthetic Konami GQ set booted in this process through its real handler and board: the
// firmware loads the game from the hard disk, the game releases the sound CPU, steps the volumes up
// and sends a command, on which the sound program keys a K054539 channel on its 1 kHz sine; the
// tone reaches the console's sound output at the level the volume steps give, and the machine
// continues identically after a state load.
#include "core/arcade/konami/konami_gq_pcm.h"
#include "core/bus.h"
#include "core/gpu/gpu.h"
#include "core/save_state.h"
#include "core/system.h"

#include "support/gq_machine.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace {

using TestSupport::ListenFromHere;
using TestSupport::MeasureTone;
using TestSupport::RunFramesRecording;

class GQMachineTest : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    m_machine.Settings().SetStringValue("CPU", "ExecutionMode", GetParam());
    m_machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
    Error error;
    ASSERT_TRUE(m_machine.Boot(&error)) << error.GetDescription();
  }

  TestSupport::GQMachine m_machine;
};

// The sine's peak at the chip's send (volume 0, full send weight), the K056800's applied volume and
// the mix's factor 4.
double ExpectedAmplitude()
{
  return TestSupport::GQ_SINE_AMPLITUDE * (32767.0 / 131072.0) * TestSupport::GQ_VOLUME_STEPS / 256.0 * 4.0;
}

TEST_P(GQMachineTest, TheToneSoundsAtTheLevelOfTheVolumeSteps)
{
  ListenFromHere();
  RunFramesRecording(30); // firmware, game start-up and the command
  const std::vector<s16> audio = RunFramesRecording(20);
  for (u32 side = 0; side < 2; side++)
  {
    const TestSupport::ToneSide tone = MeasureTone(audio, side);
    EXPECT_NEAR(tone.rms, ExpectedAmplitude() / std::sqrt(2.0), ExpectedAmplitude() * 0.02) << side;
    EXPECT_NEAR(tone.hz, TestSupport::GQ_TONE_HZ, 10.0) << side;
  }
}

TEST_P(GQMachineTest, ContinuesIdenticallyAfterAStateLoad)
{
  ListenFromHere();
  RunFramesRecording(60);
  const std::string path = m_machine.StatePath();
  Error error;
  ASSERT_TRUE(System::SaveState(path, &error, false)) << error.GetDescription();

  struct Digests
  {
    TestSupport::MachineDigests machine;
    std::string pcm;
  };
  const auto run_to_frame_120 = []() {
    ListenFromHere();
    const std::vector<s16> audio = RunFramesRecording(60);
    EXPECT_GT(MeasureTone(audio, 0).rms, ExpectedAmplitude() / 2) << "the tone plays";
    return Digests{TestSupport::DigestMachine(audio),
                   TestSupport::DigestText(std::span<const u8>(KonamiGQPCM::GetWindow()->data, KonamiGQPCM::SIZE))};
  };
  const Digests first = run_to_frame_120();

  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  const Digests second = run_to_frame_120();
  EXPECT_EQ(second.machine.ram, first.machine.ram);
  EXPECT_EQ(second.machine.vram, first.machine.vram);
  EXPECT_EQ(second.pcm, first.pcm);
  EXPECT_EQ(second.machine.audio, first.machine.audio);
}

INSTANTIATE_TEST_SUITE_P(Modes, GQMachineTest, ::testing::Values("Interpreter", "CachedInterpreter"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
