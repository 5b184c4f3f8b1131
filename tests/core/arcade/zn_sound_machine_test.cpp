// A ZN machine with a sound board, booted from a synthetic set through its real handler and board:
// the guest sends a command through EXP3 and the board's tone comes out of the machine's audio stream.
#include "sony_zn_sound_test_util.h"

#include "core/spu.h"
#include "core/spu_private.h"

#include "support/audio_test_stream.h"
#include "support/gpu_frames.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

namespace {

// The left channel of the machine's stream over `frame_count` video frames, drained after each.
std::vector<s32> RecordLeftChannel(TestAudioStream& stream, u32 frame_count)
{
  std::vector<s32> left;
  for (u32 frame = 0; frame < frame_count; frame++)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(1, TestSupport::GPUFrames::AtEnd::Pause);
    const std::vector<s16> stereo = stream.Read(stream.GetBufferedFrames());
    for (size_t i = 0; i < stereo.size(); i += 2)
      left.push_back(stereo[i]);
  }
  return left;
}

TEST(ZNSoundMachine, TheAtlusBoardPlaysTheGuestsCommandIntoTheAudioStream)
{
  TestSupport::ZNMachine machine;
  Error error;
  const TestSupport::ZNSet set = TestSupport::MakeZNAtlusSet("zn_sound_game_loop.bin", "zn_atlus_sound.bin",
                                                             ArcadeTest::SineSampleROM(8 * 1024 * 1024));
  ASSERT_FALSE(set.roms.empty());
  ASSERT_TRUE(machine.Boot(set, &error)) << error.GetDescription();

  AudioStreamParameters params;
  params.stretch_mode = AudioStretchMode::None;
  std::unique_ptr<TestAudioStream> owned = TestAudioStream::Create(params);
  TestAudioStream* const stream = owned.get();
  SPU::SetOutputStreamForTest(std::move(owned));

  const std::vector<s32> left = RecordLeftChannel(*stream, 75);
  ASSERT_GT(left.size(), 44100u + 4410u);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({left.end() - 44100, left.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  // The program's sine through voice 0 at full level and centre pan, as the board mixes it.
  const double expected_rms = ArcadeTest::SINE_AMPLITUDE * 256.0 * 255.0 / 512.0 / std::sqrt(2.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, expected_rms), 0.0, 0.5);
}

} // namespace
