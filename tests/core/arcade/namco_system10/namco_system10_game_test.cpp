// The synthetic System 10 MP3 game booted in this process through its real handler and board: the
// song its cartridge program uploads plays at 1 kHz at the level its volumes give, and the sound of
// the second after a state load is the uninterrupted run's, sample for sample.
#include "core/arcade/namco_system10/namco_system10_mem_p3.h"
#include "core/save_state.h"
#include "core/system.h"

#include "support/machine_audio.h"
#include "support/namco_system10_game_set.h"
#include "support/spectrum.h"
#include "support/temp_dir.h"
#include "support/zn_machine.h"
#include "util/mp3_fixtures.h"

#include "common/error.h"
#include "common/log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr u8 LEFT_VOLUME = 4;
constexpr u8 RIGHT_VOLUME = 12;
constexpr size_t SECOND = 44100;

class NamcoSystem10GameTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Warning);
    const std::vector<u8> song =
      MP3Test::EncodeWithLame(m_dir.Path(), {44100, 2, 4.5, MP3Test::SignalKind::Tone1kHz}, {"-b", "128"});
    ASSERT_FALSE(song.empty()) << "lame failed";
    // The song's own level, as the reference decoder gives its second second.
    const MP3Test::Decoded decoded = MP3Test::DecodeWithReference(song);
    ASSERT_GE(decoded.pcm.size(), 4 * SECOND);
    std::vector<s32> reference;
    for (size_t i = 2 * SECOND; i < 4 * SECOND; i += 2)
      reference.push_back(decoded.pcm[i]);
    m_song_rms = TestSupport::Analyse(reference).rms;
    m_machine.Settings().SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
    m_machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
    Error error;
    ASSERT_TRUE(m_machine.Boot(TestSupport::MakeNS10GameSet(song, LEFT_VOLUME, RIGHT_VOLUME), &error))
      << error.GetDescription();
  }
  void TearDown() override
  {
    m_machine.Stop();
    Log::SetLogLevel(m_saved_level);
  }

  TestSupport::TempDir m_dir;
  TestSupport::ZNMachine m_machine;
  LOGLEVEL m_saved_level = LOGLEVEL::Info;
  double m_song_rms = 0.0;
};

TEST_F(NamcoSystem10GameTest, TheSongPlaysAtItsFrequencyAndLevel)
{
  TestSupport::RecordMachineAudio(SECOND / 2); // the program uploads the song, the decoder syncs
  const TestSupport::MachineAudio audio = TestSupport::RecordMachineAudio(SECOND);
  const std::vector<s32> left(audio.left.end() - SECOND, audio.left.end());
  const std::vector<s32> right(audio.right.end() - SECOND, audio.right.end());
  for (const auto& [samples, volume] : {std::pair{left, LEFT_VOLUME}, std::pair{right, RIGHT_VOLUME}})
  {
    const TestSupport::Spectrum spectrum = TestSupport::Analyse(samples);
    EXPECT_NEAR(spectrum.peakHz, 1000.0, 10.0) << int{volume};
    const double expected = m_song_rms * NamcoSystem10::LC82310::VolumeTable[volume];
    EXPECT_NEAR(spectrum.rms, expected, expected * 0.02) << int{volume};
  }
}

TEST_F(NamcoSystem10GameTest, TheSecondAfterAStateLoadSoundsTheSame)
{
  TestSupport::RecordMachineAudio(SECOND);
  const std::string path = m_machine.SaveSlot(1);
  const TestSupport::MachineAudio first = TestSupport::RecordMachineAudio(SECOND);
  ASSERT_GT(TestSupport::Analyse(first.left).rms, 1000.0) << "the song plays";

  Error error;
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  const TestSupport::MachineAudio second = TestSupport::RecordMachineAudio(SECOND);
  ASSERT_EQ(second.left.size(), first.left.size());
  EXPECT_EQ(second.left, first.left);
  EXPECT_EQ(second.right, first.right);
}

} // namespace
