// The software renderer for read-backs on its own thread: every transfer stream reaches it through the
// ring, and read-backs and state saves wait for it. Built a second time with ThreadSanitizer.
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_streams.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"
#include "support/null_gpu_device.h"

#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/save_state.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

namespace {

using namespace GPUHWTests;

class GPUHWReadbackThreadTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    ResetHardwareSettings();
  }
  void TearDown() override
  {
    g_gpu.reset();
    g_gpu_device.reset();
    GPUTest::TearDown();
  }
};

// Plays each stream twice from the same starting pattern, first on the plain software renderer for
// the expected VRAM, then on the hardware renderer with its software mirror.
TEST_F(GPUHWReadbackThreadTest, MirrorMatchesTheSoftwareRendererAfterEveryStream)
{
  const std::vector<u16> base = BasePattern();
  for (const TransferCase& c : TransferCases())
  {
    SCOPED_TRACE(c.name);
    Error error;
    g_gpu_device.reset();
    g_gpu = CreateSoftwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr);
    g_gpu->Reset(true);
    g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, base.data(), false, false);
    Replay(c.stream);
    g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
    // Copied out, because g_vram is shared and the hardware run writes over it.
    const std::vector<u16> expected(g_vram, g_vram + VRAM_PIXELS);

    // Has to be set before CreateHardwareGPU, which decides at startup whether to run the mirror.
    g_settings.gpu_use_software_renderer_for_readbacks = true;
    g_gpu.reset();
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>();
    ASSERT_TRUE(static_cast<TestSupport::NullGPUDevice&>(*g_gpu_device).CreateForTest());
    g_gpu = CreateHardwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
    // Without a backend thread the comparison would not exercise the ring at all.
    ASSERT_NE(g_gpu->GetBackendThread(), nullptr);
    g_gpu->Reset(true);
    g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, base.data(), false, false);
    Replay(c.stream);
    // A state save waits for the thread too.
    std::vector<u8> state(8 * 1024 * 1024);
    // The saved bytes are not looked at. No ReadVRAM is called on this side, so the save alone has
    // to bring g_vram up to date before Compare.
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, SAVE_STATE_VERSION);
    ASSERT_TRUE(g_gpu->DoState(sw, nullptr, false));
    const Mismatch m = Compare(expected);
    // The index is turned back into a position: with rows of 1024 pixels, 2051 is (3, 2).
    EXPECT_EQ(m.count, 0u) << "first at (" << m.first % VRAM_WIDTH << ", " << m.first / VRAM_WIDTH << ")";
    g_settings.gpu_use_software_renderer_for_readbacks = false;
  }
}

} // namespace
