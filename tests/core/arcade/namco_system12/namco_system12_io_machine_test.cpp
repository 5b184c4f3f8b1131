// The System 12 I/O CPU running its assembled sub ROM beside the main CPU in a booted machine: the
// main program copies what the sub ROM counts and reads into RAM through the EXP1 window.
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/bus.h"
#include "core/timing_event.h"

#include "support/s12_boot_set.h"
#include "support/zn_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

constexpr u32 COPY_RAM = 0x10000;
constexpr double TIMER_PERIOD_STATES = 0x2000 * 8; // GRA 0x1FFF + 1 counts of φ/8
constexpr double SLICE_STATES = 16934;

// The sub ROM's report as the main program copied it: its halfwords are the sub ROM's words.
struct Report
{
  u16 vblanks;
  u16 timer_matches;
  u16 ports01;
  u16 ports23;
  std::array<u16, 3> addr;
  u16 marker;
};

Report ReadCopy()
{
  Report report;
  std::memcpy(&report, Bus::g_unprotected_ram_base + COPY_RAM, sizeof(report));
  return report;
}

Report ReadThroughEXP1()
{
  Report report;
  u16* words = reinterpret_cast<u16*>(&report);
  for (u32 i = 0; i < sizeof(report) / 2; i++)
    words[i] = static_cast<u16>(NamcoSystem12::ReadEXP1(2, 0x080000 + 2 * i));
  return report;
}

struct Sample
{
  Report report;
  u64 io_states;
  u64 ticks;
};

Sample Take()
{
  return {ReadThroughEXP1(), NamcoSystem12::GetBoard()->io.timers.now, TimingEvents::GetGlobalTickCounter()};
}

class NamcoSystem12IOMachineTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ArcadeInput::Internal::ResetStateForTest();
    Error error;
    TestSupport::ZNSet set = TestSupport::MakeSystem12Set("s12_io_main.bin", TestSupport::ReadGuestProgram("s12_io_sub.bin"),
                                                          "truckk", "coh700");
    ASSERT_TRUE(m_machine.Boot(std::move(set), &error)) << error.GetDescription();
    ASSERT_NE(NamcoSystem12::GetBoard(), nullptr);
  }
  void TearDown() override
  {
    m_machine.Stop();
    ArcadeInput::Internal::ResetStateForTest();
  }

  TestSupport::ZNMachine m_machine;
};

TEST_F(NamcoSystem12IOMachineTest, SubROMCountsVerticalBlanksAndTimerMatchesInStepWithTheMainCPU)
{
  ArcadeInput::PortState& port = ArcadeInput::g_input_state.ports[0];
  port.holds[*ArcadeInput::FindDigitalRow("MusicNext")] = 1;
  port.holds[*ArcadeInput::FindDigitalRow("View")] = 1;
  port.holds[*ArcadeInput::FindDigitalRow("Coin")] = 1;
  port.steering = 0.5f;
  port.pedals = {0.25f, 1.0f, 0.0f}; // accelerator, brake

  m_machine.RunFrames(30);
  const Sample first = Take();
  ASSERT_EQ(first.report.marker, 0x5A5A);
  m_machine.RunFrames(60);
  const Sample second = Take();

  EXPECT_EQ(second.report.vblanks - first.report.vblanks, 60);
  const double states = static_cast<double>(second.io_states - first.io_states);
  const double matches = states / TIMER_PERIOD_STATES;
  const int counted = second.report.timer_matches - first.report.timer_matches;
  EXPECT_GE(counted, static_cast<int>(std::floor(matches)));
  EXPECT_LE(counted, static_cast<int>(std::ceil(matches)));
  // One I/O CPU state per two main-CPU ticks, never more than a slice behind.
  EXPECT_NEAR(states, static_cast<double>(second.ticks - first.ticks) / 2.0, SLICE_STATES);

  // What the main CPU copied through EXP1.
  const Report copy = ReadCopy();
  EXPECT_EQ(copy.vblanks, second.report.vblanks);
  EXPECT_EQ(copy.ports01, 0xEE7F) << "MusicNext, then View";
  EXPECT_EQ(copy.ports23, 0xDFFF) << "coin of port 0";
  EXPECT_EQ(copy.addr[0] >> 6, 512) << "steering";
  EXPECT_EQ(copy.addr[1] >> 6, 0) << "brake pressed";
  EXPECT_EQ(copy.addr[2] >> 6, 767) << "accelerator";
}

} // namespace
