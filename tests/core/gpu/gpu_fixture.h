// A reset console GPU (TestGPU) installed as g_gpu on the peripheral fixture, NTSC unless a test
// asks otherwise, with the frame-done hook counting frames.
#pragma once

#include "core/peripheral_fixture.h"
#include "support/test_gpu.h"

#include "core/gpu/gpu.h"
#include "core/settings.h"
#include "core/system_hooks.h"
#include "core/timers.h"

// Tests send commands through the register helpers, call Drain to let them finish, then look at
// VRAM, the GPU's log or the values the hooks recorded.
class GPUTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    s_frames = 0;
    s_pal = false;
    s_frame_rate = 0.0f;
    m_saved_hooks = SystemHooks::g_installed;
    // Clears the hooks first, so that only the three set here are installed during a test.
    SystemHooks::g_installed = {};
    SystemHooks::g_installed.frame_done = [] { s_frames++; };
    SystemHooks::g_installed.is_pal_video_standard = [] { return s_pal; };
    SystemHooks::g_installed.set_video_frame_rate = [](float rate) { s_frame_rate = rate; };
    m_saved_settings = g_settings;
    g_settings.gpu_fifo_size = 16;
    g_settings.gpu_max_run_ahead = 128;
    g_settings.gpu_disable_interlacing = false;
    g_settings.gpu_force_ntsc_timings = false;
    g_settings.display_crop_mode = DisplayCropMode::None;
    g_gpu_layout = {};
    Timers::Reset();
    // Comes last because the GPU starts up under the hooks, settings and timers prepared above.
    CreateGPU(false);
  }

  void TearDown() override
  {
    g_gpu.reset();
    Timers::Shutdown();
    g_settings = m_saved_settings;
    g_gpu_layout = {};
    SystemHooks::g_installed = m_saved_hooks;
    PeripheralTest::TearDown();
  }

  // Replaces the GPU, so a test can call it again to change standard. s_pal is set before
  // Initialize and Reset so that the hook already answers for the new machine. Clearing the log
  // drops what start-up recorded.
  void CreateGPU(bool pal)
  {
    g_gpu.reset();
    s_pal = pal;
    auto gpu = std::make_unique<TestSupport::TestGPU>();
    m_gpu = gpu.get();
    g_gpu = std::move(gpu);
    ASSERT_TRUE(g_gpu->Initialize(nullptr));
    g_gpu->Reset(true);
    m_gpu->log.clear();
  }

  static void GP0(u32 value) { GPU::WriteRegister(0, value); }
  static void GP0(std::initializer_list<u32> values)
  {
    for (u32 value : values)
      GPU::WriteRegister(0, value);
  }
  static void GP1(u32 value) { GPU::WriteRegister(4, value); }
  static u32 GPUSTAT() { return GPU::ReadRegister(4); }
  static u32 GPUREAD() { return GPU::ReadRegister(0); }
  // Runs the machine until the queued commands are decoded and their ticks paid.
  static void Drain()
  {
    // Runs about half the pending ticks per round: 100 pending give 101 / 2 + 1 = 51 cycles. The
    // final + 1 keeps time moving when only the FIFO holds words, and 64 rounds bound the wait if
    // the GPU never goes idle.
    for (int i = 0; i < 64 && (g_gpu->GetPendingCommandTicks() > 0 || g_gpu->GetFIFOCount() > 0); i++)
      RunCycles(static_cast<u32>(g_gpu->GetPendingCommandTicks() + 1) / 2 + 1);
  }
  static u16& VRAM(u32 x, u32 y) { return g_vram[y * VRAM_WIDTH + x]; }

  // Not owning: g_gpu holds the object, so this dangles once g_gpu is reset.
  TestSupport::TestGPU* m_gpu = nullptr;
  static inline u32 s_frames = 0;
  static inline bool s_pal = false;
  static inline float s_frame_rate = 0.0f;

private:
  SystemHooks::Hooks m_saved_hooks;
  Settings m_saved_settings;
};
