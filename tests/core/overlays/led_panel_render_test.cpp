// The attached LED panel drawn for real (OpenGL on llvmpipe) in the strip the presentation leaves
// above the game of a System 12 Cyber Lead board.
#include "led_panel_fixture.h"
#include "support/imgui_test_frame.h"
#include "support/test_gpu.h"

#include "core/board_hooks.h"
#include "core/gpu/gpu.h"

#include "common/error.h"

#include <fmt/format.h>

namespace {

using TestSupport::CountPixelsNear;
using TestSupport::RGB;

TEST_F(LEDPanelPublisherTest, AttachedPanelShowsTheCheckerboardInAmberAtTheCellCentres)
{
  // The panel's rectangle is worked out by g_gpu, so a GPU has to exist before the window is
  // drawn, and the expected dot positions below come from the same object.
  g_gpu = std::make_unique<TestSupport::TestGPU>();
  ASSERT_TRUE(g_gpu->Initialize(nullptr));
  g_gpu->Reset(true);
  BoardHooks::NamcoSystem12 board = {};
  board.cyber_lead_cabinet_support = 1;
  BoardHooks::Install(&board);
  g_settings.arcade_namco_system12_cyber_lead_led_mode = 1; // above the game
  g_settings.arcade_namco_system12_cyber_lead_led_size = 3;
  g_settings.arcade_namco_system12_cyber_lead_led_color = 0;

  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::OpenGL;
  Error error;
  if (!frame.Create(options, &error))
  {
    // GTEST_SKIP returns from the test at once, so the installed hooks and the global GPU are
    // undone here, before the local board goes out of scope.
    BoardHooks::RemoveAll();
    g_gpu.reset();
    GTEST_SKIP() << "No device: " << error.GetDescription();
  }

  SetFrame(1);
  // Overwrites all 1536 levels, including the single lit dot SetFrame leaves at index 5. Cells
  // with an odd row plus column get level 3, the others level 0.
  for (u32 r = 0; r < 16; r++)
  {
    for (u32 c = 0; c < 96; c++)
      Frame().pixels[r * 96 + c] = ((r + c) & 1) ? 3 : 0;
  }
  ImGuiManager::RenderCyberLeadLEDWindow();
  const Image image = frame.RenderFrameToImage();

  GPUDisplayRect panel;
  ASSERT_TRUE(g_gpu->CalculateCyberLeadPanelRect(1280, 720, true, &panel));
  EXPECT_EQ(panel.top, 0);
  ASSERT_TRUE(image.IsValid());
  const s32 gap = ImGuiManager::GetCyberLeadLEDDotGap(panel.Width(), panel.Height());
  u32 wrong = 0;
  // Both steps are odd, so the parity flips from one sample to the next and both colours are
  // tested: 4 rows by 14 columns, 56 dots in all.
  for (u32 r = 0; r < 16; r += 5)
  {
    for (u32 c = 0; c < 96; c += 7)
    {
      const auto dot = ImGuiManager::GetCyberLeadLEDDot(panel.left, panel.top, panel.Width(), panel.Height(), gap, r, c);
      const u32 x = static_cast<u32>((dot.left + dot.right) / 2), y = static_cast<u32>((dot.top + dot.bottom) / 2);
      const u32 expected = ((r + c) & 1) ? RGB(0xFF, 0xD2, 0x40) : RGB(0x14, 0x10, 0x08);
      // The rectangle is one pixel, so the count is 1 on a match within the tolerance of 4 and 0
      // otherwise.
      if (CountPixelsNear(image, x, y, x + 1, y + 1, expected, 4) != 1)
        wrong++;
    }
  }
  EXPECT_EQ(wrong, 0u);
  TestSupport::SaveImageIfFailed(image, "led_panel_attached");

  BoardHooks::RemoveAll();
  g_gpu.reset();
}

} // namespace
