// ZN machines with a sound board, booted from synthetic sets through their real handlers and boards:
// the guest sends a command through EXP3 and the board's tone comes out of the machine's audio stream.
#include "sony_zn_sound_test_util.h"

#include "support/machine_audio.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

namespace {

TEST(ZNSoundMachine, TheAtlusBoardPlaysTheGuestsCommandIntoTheAudioStream)
{
  TestSupport::ZNMachine machine;
  Error error;
  const TestSupport::ZNSet set = TestSupport::MakeZNAtlusSet("zn_sound_game_loop.bin", "zn_atlus_sound.bin",
                                                             ArcadeTest::SineSampleROM(8 * 1024 * 1024));
  ASSERT_FALSE(set.roms.empty());
  ASSERT_TRUE(machine.Boot(set, &error)) << error.GetDescription();

  const std::vector<s32> left = TestSupport::RecordMachineAudio(4410 + 44100).left;
  ASSERT_GE(left.size(), 44100u + 4410u);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({left.end() - 44100, left.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, TestSupport::YMZ280BSineRMS()), 0.0, 0.5);
}

TEST(ZNSoundMachine, TheCapcomQSoundBoardPlaysTheGuestsCommandIntoTheAudioStream)
{
  TestSupport::ZNMachine machine;
  Error error;
  std::vector<u8> sine = ArcadeTest::SineSampleROM(ArcadeTest::SINE_OFFSET + ArcadeTest::SINE_LENGTH);
  sine.erase(sine.begin(), sine.begin() + ArcadeTest::SINE_OFFSET);
  ASSERT_TRUE(machine.Boot(TestSupport::MakeZNCapcomSet(true, sine), &error)) << error.GetDescription();

  const TestSupport::MachineAudio audio = TestSupport::RecordMachineAudio(4410 + 44100);
  ASSERT_GE(audio.left.size(), 44100u + 4410u);
  const std::vector<s32> left(audio.left.end() - 44100, audio.left.end());
  EXPECT_EQ(left, std::vector<s32>(audio.right.end() - 44100, audio.right.end())) << "the voice sits at the centre";
  // One sine sample per DSP frame at 24,038 Hz, 44.1 samples per period; the board's pair joins the
  // mix unscaled (the SPU's own output is the part at 350 per mille), centre pan at -3 dB per side.
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse(left);
  const double expected_hz = 24038.0 / 44.1;
  EXPECT_NEAR(s.peakHz, expected_hz, expected_hz * 0.005);
  const double expected_rms = ArcadeTest::SINE_AMPLITUDE * 256.0 * std::sqrt(0.5) / std::sqrt(2.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, expected_rms), 0.0, 0.2);
}

} // namespace
