// Arcade states saved just after a reset of the machine, of synthetic sets whose daughterboards run
// on timing events of their own: the reset restarts the clock under those events, and a slot saved
// then loads back, with each board's event due within its interval of the restarted clock.
#include "core/save_state.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/namco_system10_boot_set.h"
#include "support/s12_boot_set.h"
#include "support/zn_machine.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Case
{
  const char* name;
  TestSupport::ZNSet (*make_set)();
  // The set's program resets the machine itself; otherwise the user's Reset does.
  bool program_resets;
  std::vector<const char*> events;

  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

TestSupport::ZNSet PDriveSet()
{
  return TestSupport::MakeNS10PDriveSet(TestSupport::NS10BootMode::Boot);
}
TestSupport::ZNSet CDXASet()
{
  return TestSupport::MakeSystem12CDXAGameSet();
}

class BoardResetStateTest : public ::testing::TestWithParam<Case>
{
};

// Runs frames until the machine's clock restarts; false when it never did.
bool RunToTheProgramsReset()
{
  for (u32 frame = 0; frame < 200; frame++)
  {
    const u64 before = TimingEvents::GetGlobalTickCounter();
    TestSupport::ZNMachine::RunFrames(1);
    if (TimingEvents::GetGlobalTickCounter() < before)
      return true;
  }
  return false;
}

TEST_P(BoardResetStateTest, ASlotSavedAfterTheResetLoadsAndItsBoardsRunOn)
{
  const Case& c = GetParam();
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
  Error error;
  ASSERT_TRUE(machine.Boot(c.make_set(), &error)) << error.GetDescription();
  if (c.program_resets)
  {
    ASSERT_TRUE(RunToTheProgramsReset());
  }
  else
  {
    TestSupport::ZNMachine::RunFrames(10);
    System::ResetSystem();
  }

  const u64 now = TimingEvents::GetGlobalTickCounter();
  for (const char* name : c.events)
  {
    const TimingEvent* event = TimingEvents::FindActiveEvent(name);
    ASSERT_NE(event, nullptr) << name;
    EXPECT_LE(event->GetNextRunTime(), now + static_cast<u64>(event->GetInterval())) << name;
  }
  const std::string path = machine.SaveSlot(1);
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  TestSupport::ZNMachine::RunFrames(2);
  EXPECT_TRUE(System::IsValid());
}

INSTANTIATE_TEST_SUITE_P(
  Boards, BoardResetStateTest,
  ::testing::Values(Case{"System10PDriveEXIOAndCDROM", PDriveSet, false,
                         {"Namco System 10 P-DRIVE", "Namco System 10 EXIO"}},
                    Case{"System12CDXAWarmBoot", CDXASet, true, {"Namco System 12 CDXA SH7014"}}),
  [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
