// What saving and loading do around the data: the screenshot of a file state, the code cache after
// memory and file loads, the clock of states made before the overclock was kept apart and of states made
// at another overclock.
#include "save_state_fixture.h"

#include "support/null_gpu_device.h"

#include "core/cpu/cpu_code_cache_private.h"
#include "core/gpu/gpu.h"
#include "core/machine_clock.h"

#include "util/gpu_device.h"

#include "common/state_wrapper.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using CPU::CodeCache::Block;
using CPU::CodeCache::BlockState;

TEST_F(SaveStateMachineTest, FileStatesCarryTheScreenshotOfTheGraphicsDevice)
{
  // Without a device the state has no screenshot and its header says so; with one the picture is
  // fitted into 256 x 256 with the 4:3 shape kept.
  struct Case
  {
    bool device;
    u32 width, height;
  };
  for (const Case c : {Case{false, 0, 0}, Case{true, 256, 192}})
  {
    SCOPED_TRACE(c.device);
    if (c.device)
    {
      g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>();
      ASSERT_TRUE(static_cast<TestSupport::NullGPUDevice&>(*g_gpu_device).CreateForTest());
    }
    SetSetting("Display", "AspectRatio", "4:3");
    // The software renderer keeps the device whatever its API.
    SetSetting("GPU", "Renderer", "Software");
    Boot();
    RunFrames(2);

    const std::string path = m_state_folder.File("shot.sav");
    Error error;
    ASSERT_TRUE(System::SaveStateToFile(path, &error, false)) << error.GetDescription();
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    SaveStateHeader header;
    ASSERT_EQ(std::fread(&header, sizeof(header), 1, fp), 1u);
    std::fclose(fp);
    EXPECT_EQ(header.screenshot_width, c.width);
    EXPECT_EQ(header.screenshot_height, c.height);

    const std::optional<ExtendedSaveStateInfo> info = System::GetExtendedSaveStateInfo(path.c_str());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->screenshot.GetWidth(), c.width);
    EXPECT_EQ(info->screenshot.GetHeight(), c.height);
    if (c.device)
    {
      EXPECT_EQ(info->screenshot.GetPixels().size(), size_t{c.width} * c.height);

      // The undo state keeps a screenshot too.
      ASSERT_TRUE(System::LoadState(path.c_str(), &error, true)) << error.GetDescription();
      const std::optional<ExtendedSaveStateInfo> undo = System::GetUndoSaveStateInfo();
      ASSERT_TRUE(undo.has_value());
      EXPECT_EQ(undo->screenshot.GetWidth(), c.width);
    }

    System::ShutdownSystem(false);
    g_gpu_device.reset();
  }
}

class CodeCacheStateTest : public SaveStateMachineTest
{
protected:
  static constexpr u32 ROM_LOOP_PC = 0xBFC00028;
  static constexpr u32 RAM_ROUTINE_PC = 0x80010000;

  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    UseBIOSProgram("state_ram_code.bin");
    SetSetting("CPU", "ExecutionMode", "CachedInterpreter");
  }

  static u32 Counter()
  {
    u32 value;
    std::memcpy(&value, Bus::g_unprotected_ram_base, sizeof(value));
    return value;
  }

  static const Block* Current(u32 pc)
  {
    const Block* block = CPU::CodeCache::LookupBlock(pc);
    return (block && block->state == BlockState::Current) ? block : nullptr;
  }
};

TEST_F(CodeCacheStateTest, MemoryLoadsInvalidateOnlyRAMBlocksFileLoadsResetTheCache)
{
  Boot();
  RunFrames(2);
  const Block* rom_block = Current(ROM_LOOP_PC);
  ASSERT_NE(rom_block, nullptr);
  ASSERT_NE(Current(RAM_ROUTINE_PC), nullptr);

  System::MemorySaveState memory;
  ASSERT_TRUE(System::SaveMemoryState(&memory));
  const std::string path = m_state_folder.File("code.sav");
  Error error;
  ASSERT_TRUE(System::SaveStateToFile(path, &error, false)) << error.GetDescription();
  RunFrames(1);

  ASSERT_TRUE(System::LoadMemoryState(memory));
  EXPECT_EQ(Current(ROM_LOOP_PC), rom_block) << "the BIOS block stays compiled";
  const Block* ram_block = CPU::CodeCache::LookupBlock(RAM_ROUTINE_PC);
  ASSERT_NE(ram_block, nullptr);
  EXPECT_NE(ram_block->state, BlockState::Current);

  // The routine is still found and run after the load.
  const u32 counter = Counter();
  RunFrames(1);
  EXPECT_NE(Counter(), counter);
  EXPECT_NE(Current(RAM_ROUTINE_PC), nullptr);

  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  EXPECT_EQ(CPU::CodeCache::LookupBlock(ROM_LOOP_PC), nullptr);
  EXPECT_EQ(CPU::CodeCache::LookupBlock(RAM_ROUTINE_PC), nullptr);
}

// States before version 72 keep their tick counts in the clock of their own overclock, so loading
// one sets that clock; later states leave the running clock alone.
TEST_F(SaveStateMachineTest, StatesBeforeVersion72BringTheirOverclockClock)
{
  Boot();
  RunFrames(1);
  Error error;
  for (const u32 version : {71u, 72u})
  {
    SCOPED_TRACE(version);
    // The machine in that version's layout.
    SaveStateBuffer state;
    ASSERT_TRUE(System::SaveStateToBuffer(&state, &error, 0)) << error.GetDescription();
    StateWrapper sw(state.state_data.data(), state.state_data.size(), StateWrapper::Mode::Write, version);
    ASSERT_TRUE(System::DoState(sw, false, false));
    state.state_size = sw.GetPosition();
    state.version = version;

    // A clock that neither the settings nor the state would give.
    MachineClock::SetEffectiveRatio({5, 1});
    ASSERT_TRUE(System::LoadStateFromBuffer(state, &error)) << error.GetDescription();
    const u32 expected = (version < 72) ? 1 : 5;
    EXPECT_EQ(MachineClock::GetRatioNumerator(), expected);
    EXPECT_EQ(MachineClock::GetRatioDenominator(), 1u);
  }
  System::UpdateCPUClockRatio();
}

// A state keeps the tick counts of the overclock it was made at, and loads at the running one with a
// warning: the events the devices timed at four times the clock (the frame's end, the root counters'
// slice) lie farther ahead than the devices reach at the running clock, and must not be refused for it.
TEST_F(SaveStateMachineTest, AStateSavedAtAFasterOverclockLoadsAtTheRunningClock)
{
  SetSetting("CPU", "OverclockEnable", "true");
  SetSetting("CPU", "OverclockNumerator", "4");
  Boot();
  ASSERT_EQ(MachineClock::GetRatioNumerator(), 4u);
  RunFrames(3);
  Error error;
  SaveStateBuffer state;
  ASSERT_TRUE(System::SaveStateToBuffer(&state, &error, 0)) << error.GetDescription();

  SetSetting("CPU", "OverclockEnable", "false");
  System::UpdateCPUClockRatio();
  ASSERT_EQ(MachineClock::GetRatioNumerator(), 1u);
  EXPECT_TRUE(System::LoadStateFromBuffer(state, &error)) << error.GetDescription();
  RunFrames(2);
  EXPECT_TRUE(System::IsValid());
}

} // namespace
