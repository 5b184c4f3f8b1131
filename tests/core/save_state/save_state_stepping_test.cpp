// A run in every CPU engine is the same machine however the host steps it: after a state load it goes on
// byte for byte as the saved run did, and frames run one at a time (as the audio dump steps them) end
// where the same frames run at once end.
#include "save_state_fixture.h"

#include <string>
#include <tuple>

namespace {

// The engine, and the guest loop's program: in RAM or in the ROM.
using SteppingCase = std::tuple<const char*, const char*>;

class SteppingTest : public SaveStateMachineTest, public ::testing::WithParamInterface<SteppingCase>
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    UseBIOSProgram((std::string(std::get<1>(GetParam())) + ".bin").c_str());
    SetSetting("CPU", "ExecutionMode", std::get<0>(GetParam()));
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
  for (const u32 save_frame : {20u, 23u})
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
                         ::testing::Combine(::testing::Values("Interpreter", "CachedInterpreter", "Recompiler", "NewRec"),
                                            ::testing::Values("state_idle_loop", "state_idle_loop_rom")),
                         [](const ::testing::TestParamInfo<SteppingCase>& info) {
                           return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

} // namespace
