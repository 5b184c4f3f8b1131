// ZN machines with a sound board, booted from synthetic sets through their real handlers and boards:
// the guest sends a command through EXP3 and the board's tone comes out of the machine's audio stream.
#include "sony_zn_sound_test_util.h"

#include "support/machine_audio.h"
#include "support/zn_machine.h"
#include "support/zn_qsound_tones.h"
#include "support/zn_zoom_tone.h"

#include <gtest/gtest.h>

namespace {

// The last second of the machine's left channel after a tenth of a second to start; empty when the
// set could not boot.
std::vector<s32> PlaySet(const TestSupport::ZNSet& set)
{
  TestSupport::ZNMachine machine;
  Error error;
  EXPECT_FALSE(set.roms.empty());
  const bool booted = !set.roms.empty() && machine.Boot(set, &error);
  EXPECT_TRUE(booted) << error.GetDescription();
  if (!booted)
    return {};
  const std::vector<s32> left = TestSupport::RecordMachineAudio(4410 + 44100).left;
  if (left.size() < 44100 + 4410)
    return {};
  return {left.end() - 44100, left.end()};
}

// Each board's test program keys its sine on the command the game loop sends at boot; the stream
// carries it at the level the board's gains give (the SPU's own output, which the board kind's level
// scales, is silent here).
TEST(ZNSoundMachine, EachBoardPlaysTheGuestsCommandIntoTheAudioStream)
{
  const std::vector<u8> ymz_samples = ArcadeTest::SineSampleROM(8 * 1024 * 1024);
  struct Case
  {
    const char* board;
    TestSupport::ZNSet set;
    double hz;
    double rms;
  };
  const Case cases[] = {
    {"Atlus", TestSupport::MakeZNAtlusSet("zn_sound_game_loop.bin", "zn_atlus_sound.bin", ymz_samples), 1000.0,
     TestSupport::YMZ280BSineRMS()},
    {"Tecmo CBAJ", TestSupport::MakeZNTecmoCBAJSet("zn_sound_game_loop.bin", "zn_cbaj_sound.bin", ymz_samples),
     1000.0, TestSupport::YMZ280BSineRMS()},
    {"Eighting/Raizing",
     TestSupport::MakeZNEightingSet("zn_eighting_game_loop.bin", "zn_eighting_sound.bin",
                                    ArcadeTest::SineSampleROM(4 * 1024 * 1024)),
     1000.0, TestSupport::YMF271SineRMS()},
    {"Taito FX-1B ZOOM", TestSupport::MakeZNFX1BSet("zn_zoom_game_loop.bin"), TestSupport::ZoomTone::TONE_HZ,
     TestSupport::ZoomTone::SendAmplitude() / std::sqrt(2.0)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.board);
    const std::vector<s32> left = PlaySet(c.set);
    ASSERT_FALSE(left.empty());
    const ArcadeTest::Spectrum s = ArcadeTest::Analyse(left);
    EXPECT_NEAR(s.peakHz, c.hz, c.hz * 0.005);
    EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, c.rms), 0.0, 0.5);
  }
}

// The Capcom set's BIOS sends command 1 and the Z80 starts its first tone, hard left: the board's
// pair joins the mix unscaled (the SPU's own output is the part at 350 per mille, silent here).
TEST(ZNSoundMachine, TheCapcomQSoundBoardPlaysTheGuestsCommandIntoTheAudioStream)
{
  using namespace TestSupport::QSoundTones;
  TestSupport::ZNMachine machine;
  Error error;
  ASSERT_TRUE(machine.Boot(TestSupport::MakeZNCapcomSet(true), &error)) << error.GetDescription();

  const TestSupport::MachineAudio audio = TestSupport::RecordMachineAudio(static_cast<u32>(0.45 * OUTPUT_RATE));
  const Tone tone = MeasureTone(audio.left, audio.right, 0.1, 0.45);
  EXPECT_NEAR(tone.hz, FIRST_HZ, FIRST_HZ * 0.02);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(tone.rms, TONE_RMS), 0.0, 0.2);
  EXPECT_EQ(tone.otherPeak, 0);
}

} // namespace
