// The hardware renderer's display output on the recording device: which texture and which part of it
// the frame shows, for the direct view, the extraction, "ShowVRAM" and downsampling.
#include "core/gpu/gpu_fixture.h"
#include "core/gpu/gpu_hw/gpu_hw_test_access.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"

#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_shadergen_display.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using NullDevice = TestSupport::NullGPUDevice;

// Checks which texture and rectangle the hardware renderer hands out for the screen, using a
// device that records calls instead of drawing. A test sets g_settings, then Start creates device
// and renderer, programs the display registers and calls UpdateDisplay. The result is read with
// GetDisplayView and, for passes that draw, from the recorded calls or uniforms. A later register
// or setting change shows in the view only after another UpdateDisplay.
class GPUHWDisplayTest : public GPUTest
{
protected:
  void SetUp() override
  {
    GPUTest::SetUp();
    GPUHWTests::ResetHardwareSettings();
    // No renderer is made here, because each test first chooses the settings that Start creates it
    // with.
    g_gpu.reset();
  }

  void TearDown() override
  {
    // The renderer's textures belong to the device, so the renderer is released first.
    g_gpu.reset();
    g_gpu_device.reset();
    GPUTest::TearDown();
  }

  // A renderer at the settings as they are, showing 320 x 240 from VRAM (x, y) in 15 or 24 bits.
  static void Start(u32 x, u32 y, bool color_24bit, NullDevice::Options options = {})
  {
    // Tests call Start repeatedly, so the old renderer must be gone before its device is replaced
    // below.
    g_gpu.reset();
    g_gpu_device = std::make_unique<NullDevice>(options);
    ASSERT_TRUE(static_cast<NullDevice&>(*g_gpu_device).CreateForTest());
    Error error;
    g_gpu = CreateHardwareGPU(&error);
    ASSERT_NE(g_gpu, nullptr) << error.GetDescription();
    g_gpu->Reset(true);
    // The position packs y above ten bits of x, so x must stay below 1024: (100, 50) gives
    // 0x0500C864. The last word turns the display on.
    for (const u32 gp1 : {0x06C60260u, 0x07040010u, 0x08000001u | (color_24bit ? 0x10u : 0u), 0x05000000u | (y << 10) | x,
                          0x03000000u})
      GPU::WriteRegister(4, gp1);
    // An empty picture would make the later size checks meaningless.
    ASSERT_GT(g_gpu->GetCRTCState().display_vram_width, 0u);
    g_gpu->UpdateDisplay();
  }

  // Comparing a view's texture with this pointer tells whether VRAM is shown directly or through
  // another target.
  static GPUTexture* VRAMTarget() { return GPU_HWTestAccess(static_cast<GPU_HW&>(*g_gpu)).VRAMTexture(); }
};

TEST_F(GPUHWDisplayTest, DirectViewOrExtraction)
{
  struct Case
  {
    const char* name;
    u32 x, y;
    bool color_24bit;
    u32 multisamples;
    bool direct;
  };
  // A direct view needs 15-bit pixels, one sample and a picture within the row. From x = 900, 320
  // pixels would end at 1220, past column 1024.
  const Case cases[] = {
    {"15-bit inside VRAM", 100, 50, false, 1, true},
    {"24-bit", 100, 50, true, 1, false},
    {"past the right edge", 900, 50, false, 1, false},
    {"multisampled", 100, 50, false, 2, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    g_settings.gpu_resolution_scale = 2;
    g_settings.gpu_multisamples = static_cast<u8>(c.multisamples);
    Start(c.x, c.y, c.color_24bit);
    const GPUDisplayView view = g_gpu->GetDisplayView();
    const auto& cs = g_gpu->GetCRTCState();
    // 24-bit extraction yields native size, the other cases twice that: 320 pixels become 640.
    const s32 scale = c.color_24bit ? 1 : 2;
    ASSERT_NE(view.texture, nullptr);
    EXPECT_EQ(view.texture == VRAMTarget(), c.direct);
    EXPECT_EQ(view.width, cs.display_vram_width * scale);
    EXPECT_EQ(view.height, cs.display_vram_height * scale);
    if (c.direct)
    {
      EXPECT_EQ(view.x, cs.display_vram_left * scale);
      EXPECT_EQ(view.y, cs.display_vram_top * scale);
    }
    else
    {
      // An extracted picture fills its own target from the corner, so the VRAM position no longer
      // appears in the view.
      EXPECT_EQ(view.x, 0);
      EXPECT_EQ(view.y, 0);
      EXPECT_EQ(view.texture->GetWidth(), static_cast<u32>(view.width));
    }
  }
}

TEST_F(GPUHWDisplayTest, DisabledDisplayAndShowVRAM)
{
  g_settings.gpu_resolution_scale = 2;
  Start(100, 50, false);
  GPU::WriteRegister(4, 0x03000001u);
  g_gpu->UpdateDisplay();
  EXPECT_EQ(g_gpu->GetDisplayView().texture, nullptr);

  // The display is still switched off here; showing VRAM works regardless and covers all of it,
  // 512 * 2 = 1024 rows high.
  g_settings.debugging_show_vram = true;
  g_gpu->UpdateDisplay();
  const GPUDisplayView view = g_gpu->GetDisplayView();
  EXPECT_EQ(view.texture, VRAMTarget());
  EXPECT_EQ(view.x, 0);
  EXPECT_EQ(view.y, 0);
  EXPECT_EQ(view.width, static_cast<s32>(VRAM_WIDTH * 2));
  EXPECT_EQ(view.height, 1024);
  g_settings.debugging_show_vram = false;
}

TEST_F(GPUHWDisplayTest, BoxDownsamplingHalvesTheViewOrKeepsItWhenTheTargetFails)
{
  g_settings.gpu_resolution_scale = 4;
  g_settings.gpu_downsample_mode = GPUDownsampleMode::Box;
  // The 4x picture is reduced to 2x, so 320 pixels are 1280 before and 640 after.
  g_settings.gpu_downsample_scale = 2;
  Start(100, 50, false);
  const auto& cs = g_gpu->GetCRTCState();
  GPUDisplayView view = g_gpu->GetDisplayView();
  ASSERT_NE(view.texture, nullptr);
  EXPECT_NE(view.texture, VRAMTarget());
  EXPECT_EQ(view.width, cs.display_vram_width * 2);
  EXPECT_EQ(view.height, cs.display_vram_height * 2);

  // A device that cannot make the half-size target.
  NullDevice::Options options;
  // The width of the downsampled view is the one refused, so the wider VRAM target can still be
  // created.
  options.refused_texture_width = static_cast<u32>(view.width);
  TestSupport::LogRecorder log;
  Start(100, 50, false, options);
  view = g_gpu->GetDisplayView();
  EXPECT_EQ(view.texture, VRAMTarget()) << "the undownsampled picture stays";
  // Start has replaced the renderer, so the state is fetched again; cs belonged to the old one.
  EXPECT_EQ(view.width, g_gpu->GetCRTCState().display_vram_width * 4);
  EXPECT_EQ(log.CountContaining("RT for box downsampling"), 1u);
}

TEST_F(GPUHWDisplayTest, AdaptiveDownsamplingBuildsItsLevelsAndCompositesTheWholeView)
{
  g_settings.gpu_resolution_scale = 4;
  g_settings.gpu_downsample_mode = GPUDownsampleMode::Adaptive;
  Start(100, 50, false);
  GPU_HWTestAccess access(static_cast<GPU_HW&>(*g_gpu));
  // 4x, 2x and 1x make three levels.
  ASSERT_EQ(access.DownsampleScaleOrLevels(), 3u);
  NullDevice& device = static_cast<NullDevice&>(*g_gpu_device);
  // Start has already updated the display once; its calls are dropped so that only the next update
  // is counted.
  device.TakeCalls();
  g_gpu->UpdateDisplay();
  u32 draws = 0, copies = 0;
  for (const std::string& call : device.TakeCalls())
  {
    // The bracket keeps DrawIndexed calls out of the count.
    draws += call.starts_with("Draw(");
    copies += call.starts_with("CopyTextureRegion");
  }
  // The view into level 0, then levels 1 and 2 drawn and copied in; the blur and the composite.
  EXPECT_EQ(copies, 3u);
  EXPECT_EQ(draws, 4u);
  const GPUDisplayView view = g_gpu->GetDisplayView();
  EXPECT_NE(view.texture, VRAMTarget());
  EXPECT_EQ(view.width, g_gpu->GetCRTCState().display_vram_width * 4);
  EXPECT_EQ(view.height, g_gpu->GetCRTCState().display_vram_height * 4);
}

TEST_F(GPUHWDisplayTest, InterlacedBlendAt4xTakesEachFieldFourRowsApartInBandsOfFour)
{
  g_settings.gpu_resolution_scale = 4;
  g_settings.display_deinterlacing_mode = DisplayDeinterlacingMode::Blend;
  Start(0, 0, false);
  GPU::WriteRegister(4, 0x08000025u); // 320 wide, 480 lines, interlaced
  const auto& cs = g_gpu->GetCRTCState();
  NullDevice& device = static_cast<NullDevice&>(*g_gpu_device);
  bool seen[2] = {};
  for (u32 frame = 0; frame < 3; frame++)
  {
    const u32 frames = s_frames;
    // Runs until the frame counter moves, but at most 200 steps, or 2,000,000 cycles, so a stalled
    // display fails the check below instead of hanging.
    for (u32 i = 0; i < 200 && s_frames == frames; i++)
      RunCycles(10000);
    ASSERT_GT(s_frames, frames);
    // Read before UpdateDisplay, so it names the field that the update is about to extract.
    const u32 field = cs.interlaced_display_field;
    seen[field & 1] = true;
    g_gpu->UpdateDisplay();
    // The field's rows of the direct view go to the deinterlacer: from row 4 x field, 4 rows a line.
    GPUDisplayUniforms::DeinterlaceExtract uniforms;
    // The device keeps only the last uniforms, so they are read right after the update, and the
    // size is checked before the copy.
    ASSERT_EQ(device.GetLastUniforms().size(), sizeof(uniforms));
    std::memcpy(&uniforms, device.GetLastUniforms().data(), sizeof(uniforms));
    SCOPED_TRACE(field);
    EXPECT_EQ(uniforms.src_offset[0], 0u);
    // Field 0 starts at row 0 and field 1 at row 4, one native line down at 4x.
    EXPECT_EQ(uniforms.src_offset[1], 4u * field);
    EXPECT_EQ(uniforms.line_skip, 1u);
    EXPECT_EQ(uniforms.line_band, 4u);
    // One field has half the lines: 480 * 4 / 2 = 960 rows.
    EXPECT_EQ(g_gpu->GetDisplayView().height, static_cast<s32>(cs.display_vram_height * 4 / 2));
  }
  // Three frames must include both fields, or one of the two offsets was left untested.
  EXPECT_TRUE(seen[0] && seen[1]);
}

} // namespace
