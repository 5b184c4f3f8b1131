// States of a synthetic Capcom ZN-1 machine booted through its real handler and board: with QSound
// ROMs the board's section goes with the machine, with empty QSound sockets no QSound board runs.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/system.h"

#include "support/zn_machine.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TestSupport::ZNMachine;

class ZNCapcomStateTest : public ::testing::TestWithParam<bool>
{
protected:
  ZNMachine m_machine;
};

TEST_P(ZNCapcomStateTest, AStateLoadsBackTheSameMachine)
{
  m_machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
  Error error;
  ASSERT_TRUE(m_machine.Boot(TestSupport::MakeZNCapcomSet(GetParam()), &error)) << error.GetDescription();
  EXPECT_EQ(SonyZN::QSound::IsActive(), GetParam());
  ZNMachine::RunFrames(10);

  const std::string path = m_machine.SaveSlot(1);
  ZNMachine::RunFrames(30);
  const std::vector<u8> after_save = ZNMachine::MachineBytes();
  ZNMachine::RunFrames(20);
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, true)) << error.GetDescription();
  ZNMachine::RunFrames(30);
  EXPECT_EQ(ZNMachine::MachineBytes(), after_save);
}

INSTANTIATE_TEST_SUITE_P(QSoundSockets, ZNCapcomStateTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Filled" : "Empty"; });

} // namespace
