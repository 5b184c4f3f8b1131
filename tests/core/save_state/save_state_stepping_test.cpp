// A run in every CPU engine is the same machine however the host steps it: after a state load it goes on
// byte for byte as the saved run did, and frames run one at a time (as the audio dump steps them) end
// where the same frames run at once end.
#include "save_state_fixture.h"

#include <string>

namespace {

class SteppingTest : public SaveStateMachineTest, public ::testing::WithParamInterface<const char*>
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    UseBIOSProgram("state_idle_loop.bin");
    SetSetting("CPU", "ExecutionMode", GetParam());
  }

  // The guest's frame count, kept by its vertical-blank handler.
  static u32 GuestFrames()
  {
    u32 value;
    std::memcpy(&value, Bus::g_unprotected_ram_base + 0x20004, sizeof(value));
    return value;
  }
};

// The state is saved where a run stops; the machine it is compared with ran on through that point.
TEST_P(SteppingTest, ALoadedStateRunsOnAsTheSavedRunDid)
{
  constexpr u32 FRAMES_AFTER = 30;
  // Each frame ends at another point of the guest's loop.
  for (const u32 save_frame : {20u, 21u, 23u})
  {
    SCOPED_TRACE(save_frame);
    Boot();
    RunFrames(save_frame + FRAMES_AFTER);
    const std::vector<u8> continuous = MachineBytes();
    ASSERT_GE(GuestFrames(), save_frame + FRAMES_AFTER - 2) << "the guest's interrupts are taken";
    System::ShutdownSystem(false);

    Boot();
    RunFrames(save_frame);
    const std::string path = m_state_folder.File("idle.sav");
    Error error;
    ASSERT_TRUE(System::SaveStateToFile(path, &error, false)) << error.GetDescription();
    System::MemorySaveState memory;
    ASSERT_TRUE(System::SaveMemoryState(&memory));

    // A file load starts with an empty code cache; a memory load keeps the blocks outside RAM.
    ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
    RunFrames(FRAMES_AFTER);
    EXPECT_EQ(FirstDifference(MachineBytes(), continuous), -1) << "after the file load";

    ASSERT_TRUE(System::LoadMemoryState(memory));
    RunFrames(FRAMES_AFTER);
    EXPECT_EQ(FirstDifference(MachineBytes(), continuous), -1) << "after the memory load";

    // As the headless harness resumes a state.
    System::ShutdownSystem(false);
    SystemBootParameters parameters;
    parameters.save_state = path;
    ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
    RunFrames(FRAMES_AFTER);
    EXPECT_EQ(FirstDifference(MachineBytes(), continuous), -1) << "after a boot with the state";
    System::ShutdownSystem(false);
  }
}

TEST_P(SteppingTest, FramesRunOneByOneEndAsTheSameFramesRunAtOnce)
{
  Boot();
  for (u32 i = 0; i < 60; i++)
    RunFrames(1);
  const std::vector<u8> one_by_one = MachineBytes();
  System::ShutdownSystem(false);

  Boot();
  RunFrames(60);
  EXPECT_EQ(FirstDifference(MachineBytes(), one_by_one), -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, SteppingTest,
                         ::testing::Values("Interpreter", "CachedInterpreter", "Recompiler", "NewRec"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
