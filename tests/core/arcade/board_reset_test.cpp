// A board reset after several emulated seconds, on each board family with a sub-CPU, booted from
// its synthetic set: the sub-CPU runs again within one of its slices, whatever time the reset came
// at. (The reset restarts the machine's clock; a slice left due on the old count would stall the
// sub-CPU for as long as the machine had run.)
#include "core/system.h"
#include "core/timing_event.h"

#include "support/gq_machine.h"
#include "support/machine_audio.h"
#include "support/namco_system10_game_set.h"
#include "support/namco_system11_boot_set.h"
#include "support/s12_boot_set.h"
#include "support/spectrum.h"
#include "support/temp_dir.h"
#include "support/zn_machine.h"
#include "support/zn_sound_samples.h"
#include "util/mp3_fixtures.h"

#include "common/error.h"
#include "common/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr u32 FRAMES_BEFORE_THE_RESET = 180;

class BoardResetTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Warning);
  }
  void TearDown() override { Log::SetLogLevel(m_saved_level); }

  static void RunFrames(u32 frames) { TestSupport::ZNMachine::RunFrames(frames); }

  // Resets the machine and analyses the half second of its left channel that starts `skip` samples
  // after the reset.
  static TestSupport::Spectrum ResetAndAnalyseHalfASecondAfter(size_t skip)
  {
    constexpr size_t HALF_A_SECOND = 22050;
    System::ResetSystem();
    const std::vector<s32> left = TestSupport::RecordMachineAudio(skip + HALF_A_SECOND).left;
    EXPECT_GE(left.size(), skip + HALF_A_SECOND);
    if (left.size() < skip + HALF_A_SECOND)
      return {};
    return TestSupport::Analyse(std::vector<s32>(left.begin() + skip, left.begin() + skip + HALF_A_SECOND));
  }

  TestSupport::TempDir m_dir;
  LOGLEVEL m_saved_level = LOGLEVEL::Info;
};

// Each family's sub-CPU runs in slices of one timing event: after the reset the slice is due within
// its interval, and once the machine has run that long it has run.
TEST_F(BoardResetTest, EachSubCPUSliceRunsWithinItsIntervalAfterAReset)
{
  const std::vector<u8> song =
    MP3Test::EncodeWithLame(m_dir.Path(), {44100, 2, 2.0, MP3Test::SignalKind::Tone1kHz}, {"-b", "128"});
  ASSERT_FALSE(song.empty()) << "lame failed";

  struct Case
  {
    const char* family;
    const char* event;
    std::function<bool(Error*)> boot;
  };
  std::unique_ptr<TestSupport::ZNMachine> zn_shape;
  std::unique_ptr<TestSupport::GQMachine> gq;
  const auto boot_set = [&zn_shape](TestSupport::ZNSet set, Error* error) {
    zn_shape = std::make_unique<TestSupport::ZNMachine>();
    return zn_shape->Boot(std::move(set), error);
  };
  const Case cases[] = {
    {"Namco System 10 with the MEM(P3) board", "Namco System 10 MEM(P3)",
     [&](Error* error) { return boot_set(TestSupport::MakeNS10GameSet(song, 8, 8), error); }},
    {"Namco System 11", "Namco System 11 C76",
     [&](Error* error) { return boot_set(TestSupport::MakeS11BootSet(), error); }},
    {"Namco System 12", "Namco System 12 H8/3002",
     [&](Error* error) { return boot_set(TestSupport::MakeSystem12GameSet(), error); }},
    {"Konami GQ", "Konami GQ Sound CPU",
     [&](Error* error) {
       gq = std::make_unique<TestSupport::GQMachine>();
       return gq->Boot(error);
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.family);
    Error error;
    ASSERT_TRUE(c.boot(&error)) << error.GetDescription();
    RunFrames(FRAMES_BEFORE_THE_RESET);
    const TimingEvent* slice = TimingEvents::FindActiveEvent(c.event);
    ASSERT_TRUE(slice) << "no slice event before the reset";
    const u64 interval = static_cast<u64>(std::max(slice->GetInterval(), slice->GetPeriod()));
    ASSERT_LT(interval, System::GetTicksPerSecond() / 60) << "a slice shorter than a frame";

    // A board that holds its sub-CPU until the restarted program starts it (the Konami GQ sound CPU)
    // gets its slice back then.
    System::ResetSystem();
    for (u32 frame = 0; frame < 60 && !TimingEvents::FindActiveEvent(c.event); frame++)
      RunFrames(1);
    slice = TimingEvents::FindActiveEvent(c.event);
    ASSERT_TRUE(slice) << "no slice event after the reset";
    const u64 now = TimingEvents::GetGlobalTickCounter();
    EXPECT_LE(slice->GetNextRunTime(), now + interval) << "the slice is due on the old clock";

    // The first frame after a reset can be shorter than a slice.
    for (u32 frame = 0; frame < 4 && TimingEvents::GetGlobalTickCounter() <= now + interval; frame++)
      RunFrames(1);
    slice = TimingEvents::FindActiveEvent(c.event);
    ASSERT_TRUE(slice);
    EXPECT_GT(slice->GetLastRunTime(), now) << "the slice has not run since the reset";
    EXPECT_LE(slice->GetTicksSinceLastExecution(), interval);

    zn_shape.reset();
    gq.reset();
  }
}

// The MEM(P3) set as a player hears it: the cartridge program starts the board again after the
// reset and the song comes back within a second, not after as long as the machine ran before.
TEST_F(BoardResetTest, TheMP3BoardPlaysAgainSoonAfterAReset)
{
  const std::vector<u8> song =
    MP3Test::EncodeWithLame(m_dir.Path(), {44100, 2, 6.0, MP3Test::SignalKind::Tone1kHz}, {"-b", "128"});
  ASSERT_FALSE(song.empty()) << "lame failed";
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
  Error error;
  ASSERT_TRUE(machine.Boot(TestSupport::MakeNS10GameSet(song, 8, 8), &error)) << error.GetDescription();
  RunFrames(FRAMES_BEFORE_THE_RESET);

  const TestSupport::Spectrum spectrum = ResetAndAnalyseHalfASecondAfter(44100);
  EXPECT_NEAR(spectrum.peakHz, 1000.0, 10.0) << "no tone in the second half-second after the reset";
  EXPECT_GT(spectrum.rms, 100.0);
}

// The ZN sound boards run by catch-up against the machine's clock rather than by an event: after a
// reset the board's processor plays the command the restarted game sends again.
TEST_F(BoardResetTest, AZNSoundBoardPlaysAgainAfterAReset)
{
  TestSupport::ZNMachine machine;
  Error error;
  ASSERT_TRUE(machine.Boot(TestSupport::MakeZNAtlusSet("zn_sound_game_loop.bin", "zn_atlus_sound.bin",
                                                       TestSupport::SineSampleROM(8 * 1024 * 1024)),
                           &error))
    << error.GetDescription();
  RunFrames(FRAMES_BEFORE_THE_RESET);

  const TestSupport::Spectrum spectrum = ResetAndAnalyseHalfASecondAfter(4410);
  EXPECT_NEAR(spectrum.peakHz, 1000.0, 5.0);
  EXPECT_GT(spectrum.rms, 100.0);
}

} // namespace
