/*
 * Runs the gpu_io guest program on the emulated CPU against a test GPU, then checks the four words
 * it stored, the frames counted by the hook and the pixels left in VRAM. The globals are set up by
 * hand, without a fixture, and the GPU must exist before the program starts.
 */
#include "support/cpu_harness.h"
#include "support/test_gpu.h"

#include "core/dma.h"
#include "core/interrupt_controller.h"
#include "core/settings.h"
#include "core/system_hooks.h"
#include "core/timers.h"

#include <gtest/gtest.h>

namespace {

TEST(GPUGuest, ProgramDrivesTheGPUThroughCPUStoresAndDMA)
{
  TestSupport::CPUHarness harness;
  const SystemHooks::Hooks saved_hooks = SystemHooks::g_installed;
  static u32 frames = 0;
  SystemHooks::g_installed = {};
  SystemHooks::g_installed.frame_done = [] { frames++; };
  g_gpu_layout = {};
  InterruptController::Reset();
  DMA::Reset();
  Timers::Reset();
  g_gpu = std::make_unique<TestSupport::TestGPU>();
  ASSERT_TRUE(g_gpu->Initialize(nullptr));
  g_gpu->Reset(true);

  ASSERT_TRUE(harness.LoadProgram("gpu_io"));
  harness.RunUntilHalt(10'000'000);
  EXPECT_TRUE(harness.Halted());
  const std::vector<u32> results = harness.ReadResults(4);
  EXPECT_TRUE(results[0] & BIT(26));
  EXPECT_EQ(results[0] & 0x7FF, 5u) << "draw mode";
  EXPECT_EQ(results[1], 0x12345u);
  EXPECT_TRUE(results[2] & BIT(11)) << "mask bit from the linked list";
  EXPECT_EQ(results[3], 3u);
  EXPECT_GE(frames, 3u);
  // (32, 16) and (47, 19) are opposite corners of a 16x4 area, both full red.
  EXPECT_EQ(g_vram[16 * VRAM_WIDTH + 32], 0x1F);
  EXPECT_EQ(g_vram[19 * VRAM_WIDTH + 47], 0x1F);

  g_gpu.reset();
  Timers::Shutdown();
  DMA::Reset();
  SystemHooks::g_installed = saved_hooks;
}

} // namespace
