// A synthetic Capcom ZN-1 set booted through its real handler and board: its BIOS sends the QSound
// board a command, the board's Z80 program keys a voice and the SPU's output stream carries it; the
// machine saves and loads with QSound ROMs and with empty QSound sockets.
#include "core/arcade/sony_zn_sound_test_util.h"

#include "core/arcade_save_state.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/spu_private.h"
#include "core/system.h"

#include "support/audio_test_stream.h"
#include "support/gpu_frames.h"
#include "support/zn_machine.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ZNCapcomMachineTest : public ::testing::Test
{
protected:
  void Boot(bool qsound)
  {
    m_machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
    Error error;
    std::vector<u8> sine = ArcadeTest::SineSampleROM(ArcadeTest::SINE_OFFSET + ArcadeTest::SINE_LENGTH);
    sine.erase(sine.begin(), sine.begin() + ArcadeTest::SINE_OFFSET);
    ASSERT_TRUE(m_machine.Boot(TestSupport::MakeZNCapcomSet(qsound, sine), &error)) << error.GetDescription();
  }

  static void RunFrames(u32 frames) { TestSupport::ZNMachine::RunFrames(frames); }
  static std::vector<u8> MachineBytes() { return TestSupport::ZNMachine::MachineBytes(); }

  // A slot save, a run, and a load of that save: the run after the load matches the one after the save.
  void SaveLoadContinuesIdentically()
  {
    const std::string path = m_machine.SaveSlot(1);
    RunFrames(30);
    const std::vector<u8> after_save = MachineBytes();
    RunFrames(20);
    Error error;
    ASSERT_TRUE(System::LoadState(path.c_str(), &error, true)) << error.GetDescription();
    RunFrames(30);
    EXPECT_EQ(MachineBytes(), after_save);
  }

  TestSupport::ZNMachine m_machine;
};

TEST_F(ZNCapcomMachineTest, TheGuestsCommandPlaysAVoiceInTheOutputStream)
{
  Boot(true);
  AudioStreamParameters params;
  params.stretch_mode = AudioStretchMode::None;
  g_settings.audio_stream_parameters = params;
  SPU::SetOutputStreamForTest(TestAudioStream::Create(params));
  SPU::UpdateEventInterval(true);
  auto* stream = static_cast<TestAudioStream*>(SPU::GetOutputStream());

  // A few frames for the Z80 to program the voice, then one second of sound.
  RunFrames(10);
  SPU::GeneratePendingSamples();
  stream->Read(stream->GetBufferedFrames());
  std::vector<s32> left, right;
  while (left.size() < 44100)
  {
    RunFrames(1);
    SPU::GeneratePendingSamples();
    const std::vector<s16> part = stream->Read(stream->GetBufferedFrames());
    for (size_t i = 0; i + 1 < part.size(); i += 2)
    {
      left.push_back(part[i]);
      right.push_back(part[i + 1]);
    }
  }
  left.resize(44100);
  right.resize(44100);
  EXPECT_EQ(left, right) << "the voice sits at the centre pan";
  // The board's pair joins the mix without scaling: the SPU's own output is the part at 350 per mille.
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse(left);
  const double expected_hz = 24038.0 / 44.1;
  EXPECT_NEAR(s.peakHz, expected_hz, expected_hz * 0.005);
  const double expected_rms = ArcadeTest::SINE_AMPLITUDE * 256.0 * std::sqrt(0.5) / std::sqrt(2.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, expected_rms), 0.0, 0.2);
}

// With QSound ROMs the board's section is in the state; with empty sockets no QSound board runs.
class ZNCapcomStateTest : public ZNCapcomMachineTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ZNCapcomStateTest, AStateLoadsBackTheSameMachine)
{
  Boot(GetParam());
  EXPECT_EQ(SonyZN::QSound::IsActive(), GetParam());
  RunFrames(10);
  SaveLoadContinuesIdentically();
}

INSTANTIATE_TEST_SUITE_P(QSoundSockets, ZNCapcomStateTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Filled" : "Empty"; });

} // namespace
