// The synthetic System 11 set booted in this process through its handler and board: the C352's
// tone in the machine's audio stream, the audio after a state load, and the C76's reset request
// carried out by the frame-end handler.
#include "core/arcade/sony_zn/sony_zn_sound_test_util.h"

#include "core/arcade/namco_system11/namco_system11_board.h"

#include "support/log_recorder.h"
#include "support/machine_audio.h"
#include "support/namco_system11_boot_set.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

namespace {

class NamcoSystem11MachineTest : public ::testing::Test
{
protected:
  void Boot()
  {
    const TestSupport::ZNSet set = TestSupport::MakeS11BootSet();
    ASSERT_FALSE(set.roms.empty());
    Error error;
    ASSERT_TRUE(m_machine.Boot(set, &error)) << error.GetDescription();
    ASSERT_NE(NamcoSystem11::GetBoard(), nullptr);
  }

  TestSupport::ZNMachine m_machine;
};

TEST_F(NamcoSystem11MachineTest, TheC76KeysA1kHzToneIntoTheAudioStream)
{
  Boot();
  const std::vector<s32> left = TestSupport::RecordMachineAudio(4410 + 44100).left;
  ASSERT_GE(left.size(), 44100u + 4410u);
  const ArcadeTest::Spectrum s = ArcadeTest::Analyse({left.end() - 44100, left.end()});
  EXPECT_NEAR(s.peakHz, 1000.0, 10.0);
  // The sine at front volume 0xC0, shifted by 3, averaged over the SPU's two calls.
  const double expected_rms = 127.0 * 256.0 * 0xC0 / 256.0 / 8.0 / std::sqrt(2.0);
  EXPECT_NEAR(ArcadeTest::DecibelsBetween(s.rms, expected_rms), 0.0, 0.5);
}

TEST_F(NamcoSystem11MachineTest, AudioAfterAStateLoadIsTheUninterruptedRunsSampleForSample)
{
  Boot();
  TestSupport::ZNMachine::RunFrames(20);
  const std::string slot = m_machine.SaveSlot(1);
  const TestSupport::MachineAudio expected = TestSupport::RecordMachineAudio(8000);
  const auto expected_ram = NamcoSystem11::GetBoard()->shared_ram;

  Error error;
  ASSERT_TRUE(System::LoadState(slot.c_str(), &error, false)) << error.GetDescription();
  const TestSupport::MachineAudio continued = TestSupport::RecordMachineAudio(8000);
  ASSERT_EQ(continued.left.size(), expected.left.size());
  EXPECT_EQ(continued.left, expected.left);
  EXPECT_EQ(continued.right, expected.right);
  EXPECT_EQ(NamcoSystem11::GetBoard()->shared_ram, expected_ram);
  EXPECT_NE(std::count(expected.left.begin(), expected.left.end(), 0), static_cast<long>(expected.left.size()));
}

TEST_F(NamcoSystem11MachineTest, APort8EdgeResetsTheMachineOnceAtTheFrameEnd)
{
  Boot();
  TestSupport::ZNMachine::RunFrames(10);
  NamcoSystem11::BoardState& board = *NamcoSystem11::GetBoard();
  ASSERT_EQ(board.eeprom_image[0], 1) << "the first boot counted itself";
  const u64 callbacks = board.c76_callbacks;

  // Two falling edges written as the firmware writes them, before the frame ends.
  const LOGLEVEL level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Dev);
  TestSupport::LogRecorder log;
  M37710& core = *board.c76_core;
  core.Write8(0x14, 0x02);
  for (int i = 0; i < 2; i++)
  {
    core.Write8(0x12, 0x02);
    core.Write8(0x12, 0x00);
  }
  ASSERT_TRUE(board.c76_reset_requested);
  TestSupport::ZNMachine::RunFrames(1);
  EXPECT_EQ(log.CountContaining("Namco System 11 full board reset requested by C76."), 1u);
  EXPECT_TRUE(log.Contains("System 11 C76 full-board reset completed; C76 restarted at pc=0x00C000."));
  EXPECT_FALSE(board.c76_reset_requested);
  EXPECT_LT(board.c76_callbacks, callbacks) << "the C76's counts started again";

  Log::SetLogLevel(level);

  // The main program ran again from its start and counted a second boot, once: the write cycle of
  // the first boot's count does not outlast the reset of the tick count.
  TestSupport::ZNMachine::RunFrames(10);
  EXPECT_EQ(board.eeprom_image[0], 2);
  EXPECT_EQ(log.CountContaining("full board reset requested"), 1u);
}

// The reset runs inside the frame-end event: the scheduler must stop at the restarted clock, so that
// a state saved at that frame end loads, and the machine boots on from it.
TEST_F(NamcoSystem11MachineTest, AStateSavedAtTheResetFrameEndLoads)
{
  Boot();
  TestSupport::ZNMachine::RunFrames(3);
  NamcoSystem11::BoardState& board = *NamcoSystem11::GetBoard();
  M37710& core = *board.c76_core;
  core.Write8(0x14, 0x02);
  core.Write8(0x12, 0x02);
  core.Write8(0x12, 0x00);
  TestSupport::ZNMachine::RunFrames(1);
  ASSERT_FALSE(board.c76_reset_requested);

  const std::string slot = m_machine.SaveSlot(1);
  Error error;
  ASSERT_TRUE(System::LoadState(slot.c_str(), &error, false)) << error.GetDescription();
  TestSupport::ZNMachine::RunFrames(10);
  EXPECT_EQ(board.eeprom_image[0], 2) << "the main program ran again from its start";
}

} // namespace
