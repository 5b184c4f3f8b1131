/*
 * Checks how the emulated CRTC turns elapsed CPU cycles into frames, fields, scanlines, interrupts
 * and root counter input, and how the GP1 display registers become a display area. Tests program
 * the registers through SetDisplay, advance time with RunCycles, often in units taken from
 * FrameCycles, then read the CRTC state, GPUSTAT, the counters or the ordered log of the test GPU.
 * The vertical blank hook writes into that same log, so its order relative to the display update
 * can be compared.
 */
#include "gpu_fixture.h"

#include "core/board_hooks.h"
#include "core/interrupt_controller.h"

#include <cmath>

namespace {

class GPUCRTCTest : public GPUTest
{
protected:
  void SetUp() override
  {
    // The base fixture has to create the GPU first, since the address of its log is taken next.
    // The hook captures nothing and reaches the log through the static pointer.
    GPUTest::SetUp();
    s_log = &m_gpu->log;
    m_board.set_vblank = [](bool state) { s_log->push_back(state ? "VBlank 1" : "VBlank 0"); };
    BoardHooks::Install(&m_board);
  }

  void TearDown() override
  {
    BoardHooks::RemoveAll();
    GPUTest::TearDown();
  }

  // CPU cycles of one frame at the current timing, rounded up.
  static u32 FrameCycles()
  {
    const GPU::CRTCState& cs = g_gpu->GetCRTCState();
    const u64 clock = g_gpu->IsConsolePAL() ? GPU::PAL_GPU_CLOCK_PER_75 : GPU::NTSC_GPU_CLOCK_PER_75;
    // Rounding up makes a run of this length cover the whole frame. NTSC has 3413 x 263 = 897,619
    // GPU ticks per frame, and the products are formed in 64 bits because multiplying that by the
    // CPU clock exceeds 32.
    return static_cast<u32>((u64{cs.horizontal_total} * cs.vertical_total * GPU::CPU_CLOCK_PER_75 + clock - 1) / clock);
  }

  static void SetDisplay(u32 mode, u32 x1, u32 x2, u32 y1, u32 y2)
  {
    GP1(0x08000000 | mode);
    GP1(0x06000000 | x1 | (x2 << 12));
    GP1(0x07000000 | y1 | (y2 << 10));
  }

  static inline std::vector<std::string>* s_log = nullptr;
  BoardHooks::NamcoSystem12 m_board{};
};

TEST_F(GPUCRTCTest, EveryFrameEndsWithOneVBlankAfterTheDisplayUpdate)
{
  InterruptController::WriteRegister(4, 1);
  constexpr u32 frames = 5;
  RunCycles(FrameCycles() * frames);
  EXPECT_EQ(s_frames, frames);
  EXPECT_EQ(m_gpu->CountLog("VBlank 1"), frames);
  EXPECT_EQ(m_gpu->CountLog("UpdateDisplay"), frames);
  for (size_t i = 0; i < m_gpu->log.size(); i++)
  {
    if (m_gpu->log[i] != "VBlank 1")
      continue;
    ASSERT_GE(i, 2u);
    EXPECT_EQ(m_gpu->log[i - 2], "FlushRender");
    EXPECT_EQ(m_gpu->log[i - 1], "UpdateDisplay");
  }
  EXPECT_EQ(InterruptController::ReadRegister(0) & 1, 1u);
}

TEST_F(GPUCRTCTest, FrameRateFollowsTheVideoMode)
{
  EXPECT_NEAR(s_frame_rate, 715909.0 * 75 / (263.0 * 3413), 1e-3);
  EXPECT_NEAR(s_frame_rate, 59.817, 1e-3);
  CreateGPU(true);
  EXPECT_NEAR(s_frame_rate, 49.747, 1e-3);
}

TEST_F(GPUCRTCTest, ConsoleDisplayArea)
{
  struct Case
  {
    DisplayCropMode crop;
    u16 width, origin_left, vram_width, height, vram_height;
  };
  static constexpr Case cases[] = {
    {DisplayCropMode::None, 350, 15, 320, 240, 240},
    {DisplayCropMode::Borders, 320, 0, 320, 240, 240},
  };
  for (const Case& c : cases)
  {
    g_settings.display_crop_mode = c.crop;
    // X2 - X1 is 3168 - 608 = 2560 ticks, which at 8 ticks per dot gives the 320 dots of video
    // memory; without cropping, 15 border dots on each side make 350.
    SetDisplay(0x01, 0x260, 0xC60, 16, 256);
    g_gpu->UpdateCRTCDisplayParameters();
    const GPU::CRTCState& cs = g_gpu->GetCRTCState();
    EXPECT_EQ(cs.dot_clock_divider, 8);
    EXPECT_EQ(cs.display_width, c.width);
    EXPECT_EQ(cs.display_origin_left, c.origin_left);
    EXPECT_EQ(cs.display_vram_width, c.vram_width);
    EXPECT_EQ(cs.display_height, c.height);
    EXPECT_EQ(cs.display_vram_height, c.vram_height);
  }
}

TEST_F(GPUCRTCTest, NTSCTimingOverrideOnAPALConsole)
{
  g_settings.gpu_force_ntsc_timings = true;
  CreateGPU(true);
  SetDisplay(0x08, 0x260, 0xC60, 20, 308);
  const GPU::CRTCState& cs = g_gpu->GetCRTCState();
  EXPECT_EQ(cs.horizontal_total, 3413);
  EXPECT_EQ(cs.vertical_total, 263);
  EXPECT_EQ(cs.vertical_display_end, 258);
  EXPECT_EQ(cs.vertical_display_start, 16);
}

TEST_F(GPUCRTCTest, ArcadeDisplayArea)
{
  SystemHooks::g_installed.is_arcade_video_timing = [] { return true; };
  struct Case
  {
    DisplayCropMode crop;
    u32 x1;
    u16 width, origin_left, vram_width;
  };
  // Starting at 688 instead of 608 is 80 ticks late, or 10 dots: uncropped these stay as a left
  // border, cropped they leave the width.
  static constexpr Case cases[] = {
    {DisplayCropMode::None, 608, 320, 0, 320},
    {DisplayCropMode::None, 688, 320, 10, 310},
    {DisplayCropMode::Overscan, 688, 310, 0, 310},
  };
  for (const Case& c : cases)
  {
    g_settings.display_crop_mode = c.crop;
    SetDisplay(0x01, c.x1, 3168, 16, 256);
    g_gpu->UpdateCRTCDisplayParameters();
    const GPU::CRTCState& cs = g_gpu->GetCRTCState();
    EXPECT_EQ(cs.display_width, c.width) << c.x1;
    EXPECT_EQ(cs.display_origin_left, c.origin_left) << c.x1;
    EXPECT_EQ(cs.display_vram_width, c.vram_width) << c.x1;
    EXPECT_EQ(cs.display_vram_height, 240) << c.x1;
  }
}

TEST_F(GPUCRTCTest, InterlaceFieldAlternatesEveryFrame)
{
  SetDisplay(0x25, 0x260, 0xC60, 16, 256);
  std::vector<bool> fields;
  for (u32 frame = 0; frame < 4; frame++)
  {
    const u32 before = s_frames;
    while (s_frames == before)
      RunCycles(1000);
    RunCycles(20000); // into the next frame's blanking
    fields.push_back(GPUSTAT() & BIT(13));
  }
  for (size_t i = 1; i < fields.size(); i++)
    EXPECT_NE(fields[i], fields[i - 1]) << i;
}

TEST_F(GPUCRTCTest, OddLineBitAlternatesPerScanlineIn240LineMode)
{
  SetDisplay(0x01, 0x260, 0xC60, 16, 256);
  RunCycles(FrameCycles() / 2);
  const u32 line_cycles = static_cast<u32>(u64{3413} * GPU::CPU_CLOCK_PER_75 / GPU::NTSC_GPU_CLOCK_PER_75 + 1);
  const bool first = GPUSTAT() & BIT(31);
  RunCycles(line_cycles);
  EXPECT_NE(static_cast<bool>(GPUSTAT() & BIT(31)), first);
}

TEST_F(GPUCRTCTest, ALongCallbackRaisesVBlankForEveryFrameCrossed)
{
  const u32 frames = 3;
  // The callback is called directly with the ticks of three frames, like one very late event. A
  // blank is raised for each frame crossed, but the frame end is reported once.
  GPU::CRTCTickEventCallback(nullptr, FrameCycles() * frames, 0);
  EXPECT_EQ(m_gpu->CountLog("VBlank 1"), frames);
  EXPECT_EQ(s_frames, 1u) << "one frame end per callback";
}

TEST_F(GPUCRTCTest, DisplayTimingFeedsTheRootCounters)
{
  struct Case
  {
    u32 mode_register;
    u32 timer;
    u32 lines;
    double expected; // counts after that many lines
    double tolerance;
  };
  // 320-pixel mode: a dot every 8 GPU ticks; counter 1 counts one hblank per line.
  static constexpr Case cases[] = {
    {0x04, 0, 10, 10 * 3413 / 8.0, 2.0},
    {0x14, 1, 100, 100, 1.0},
  };
  for (const Case& c : cases)
  {
    GP1(0x08000001);
    Timers::WriteRegister(c.mode_register, 0x100);
    RunCycles(static_cast<u32>(u64{c.lines} * 3413 * GPU::CPU_CLOCK_PER_75 / GPU::NTSC_GPU_CLOCK_PER_75));
    // Brings the CRTC up to the present cycle so that the counter holds the dots and blanks of the
    // time just run.
    GPU::SynchronizeCRTC(true);
    EXPECT_NEAR(static_cast<double>(Timers::GetCounter(c.timer)), c.expected, c.tolerance) << c.timer;
    Timers::WriteRegister(c.mode_register, 0);
  }
}

TEST_F(GPUCRTCTest, VBlankGatesRootCounterOne)
{
  static u32 counter_at_vblank;
  // Set again on each run, and so large that the check below fails if the hook is not called.
  counter_at_vblank = 0xFFFFFFFF;
  SystemHooks::g_installed.frame_done = [] { counter_at_vblank = Timers::ReadRegister(0x10); };
  Timers::WriteRegister(0x14, 0x0005); // system clock, reset and run when the gate rises
  RunCycles(FrameCycles() + 100);
  EXPECT_LT(counter_at_vblank, 16u) << "the counter restarted at the start of vertical blank";
  EXPECT_GT(Timers::ReadRegister(0x10), 0u);
}

} // namespace
