// The fullscreen frame end drawn for real on llvmpipe at 1280 x 720: a choice dialog over a screen,
// a toast and a notification, read back as pixels.
#include "imgui_fullscreen_fixture.h"

#include "util/image.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using TestSupport::CountPixelsNear;
using TestSupport::RGB;

class FullscreenFrameEndRenderTest : public ImGuiFullscreenTest::FullscreenFrameTest
{
protected:
  void SetUp() override { CreateFrame(RenderAPI::OpenGL); }

  // A screen window under the frame end, as every fullscreen screen draws one.
  void ScreenFrame()
  {
    Frame(1.0 / 60.0, [] { DrawScreen(); });
  }

  static void DrawScreen()
  {
    ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, "screen",
                                           ImGuiFullscreen::ColorBackground);
    ImGui::TextUnformatted("Screen");
    ImGuiFullscreen::EndFullscreenWindow();
  }

  // Draws one more fullscreen frame and reads it back.
  Image Render(bool with_screen)
  {
    m_frame.StepFrame();
    ImGuiFullscreen::BeginLayout();
    if (with_screen)
      DrawScreen();
    ImGuiFullscreen::EndLayout();
    return m_frame.RenderFrameToImage();
  }

  static u32 ToRGB(const ImVec4& c)
  {
    return RGB(static_cast<u8>(std::lround(c.x * 255.0f)), static_cast<u8>(std::lround(c.y * 255.0f)),
               static_cast<u8>(std::lround(c.z * 255.0f)));
  }

  // `top` blended over `bottom` by top's alpha.
  static u32 Blend(const ImVec4& top, u32 bottom)
  {
    const auto channel = [&](float t, u32 shift) {
      const float b = static_cast<float>((bottom >> shift) & 0xFF);
      return static_cast<u8>(std::lround(t * 255.0f * top.w + b * (1.0f - top.w)));
    };
    return RGB(channel(top.x, 0), channel(top.y, 8), channel(top.z, 16));
  }
};

struct SaveOnFailure
{
  const Image& image;
  const char* name;
  ~SaveOnFailure() { TestSupport::SaveImageIfFailed(image, name); }
};

TEST_F(FullscreenFrameEndRenderTest, ChoiceDialogDimsTheScreenAndHighlightsTheSelectedRow)
{
  ImGuiFullscreen::OpenChoiceDialog("Pick", false, {{"One", true}, {"Two", false}, {"Three", false}, {"Four", false}},
                                    [](int, const std::string&, bool) {});
  for (int i = 0; i < 3; i++)
    ScreenFrame();
  for (StandardPadControl control : {StandardPadControl::DPadDown, StandardPadControl::DPadDown,
                                     StandardPadControl::DPadUp})
  {
    ImGuiManager::AddGamepadEvent(control, true);
    ScreenFrame();
    ImGuiManager::AddGamepadEvent(control, false);
    ScreenFrame();
  }
  // The highlight slides for about a quarter of a second.
  for (int i = 0; i < 40; i++)
    ScreenFrame();
  const Image image = Render(true);
  ASSERT_TRUE(image.IsValid());
  const SaveOnFailure save{image, "fullscreen_choice_dialog"};

  // 600 x (16 + 20 + 26 + 4 x 46) units, centred above the footer bar.
  const u32 height = 246, left = 640 - 300, top = 342 - height / 2;
  const u32 dimmed = Blend(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg], ToRGB(ImGuiFullscreen::ColorBackground));
  EXPECT_GT(CountPixelsNear(image, 0, 0, 300, 200, dimmed, 3), 300u * 200u * 9 / 10);
  EXPECT_GT(CountPixelsNear(image, 1000, 500, 1280, 700, dimmed, 3), 280u * 200u * 9 / 10);

  // The active title bar, right of the title and left of the close button.
  const u32 title_bar = ToRGB(ImGuiFullscreen::ColorPrimary);
  EXPECT_GT(CountPixelsNear(image, left + 200, top + 5, left + 500, top + 40, title_bar, 3), 300u * 35u * 9 / 10);

  // Row 2 (index 1) holds the opaque highlight, right of its text and inside its border; row 1 not.
  const u32 highlight = ToRGB(ImGuiFullscreen::ColorBackgroundHighlight);
  const u32 row1 = top + 46 + 8, row2 = row1 + 46;
  EXPECT_GT(CountPixelsNear(image, left + 300, row2 + 8, left + 550, row2 + 38, highlight, 6), 250u * 30u * 9 / 10);
  EXPECT_EQ(CountPixelsNear(image, left + 300, row1 + 8, left + 550, row1 + 38, highlight, 6), 0u);
}

TEST_F(FullscreenFrameEndRenderTest, ToastIsCentredAtItsMarginAndNotificationBoxesAreDarkGrey)
{
  ImGuiFullscreen::ShowToast({}, "Centred toast message", 10.0f);
  ImGuiFullscreen::AddNotification({}, 10.0f, "Notification", "Text", {});
  for (int i = 0; i < 30; i++)
    Frame();
  const Image image = Render(false);
  ASSERT_TRUE(image.IsValid());
  const SaveOnFailure save{image, "fullscreen_toast_notification"};

  // The toast ends 20 units above the bottom (no footer legend), centred.
  const u32 box = ToRGB(ImGuiFullscreen::ColorPrimary);
  const u32 y = 720 - 20 - 5;
  EXPECT_EQ(CountPixelsNear(image, 640, y, 641, y + 1, box, 2), 1u);
  EXPECT_EQ(CountPixelsNear(image, 640, 720 - 19, 641, 720 - 18, box, 2), 0u);
  u32 box_left = 640, box_right = 640;
  while (box_left > 0 && CountPixelsNear(image, box_left - 1, y, box_left, y + 1, box, 2) == 1)
    box_left--;
  while (box_right < 1279 && CountPixelsNear(image, box_right + 1, y, box_right + 2, y + 1, box, 2) == 1)
    box_right++;
  EXPECT_GT(box_right - box_left, 100u);
  EXPECT_NEAR(static_cast<float>(box_left + box_right + 1) / 2.0f, 640.0f, 1.0f);

  // The notification's box left of its (empty) image area: #212121.
  const u32 first_y = static_cast<u32>(720 * 0.15f + 10.0f);
  EXPECT_GT(CountPixelsNear(image, 14, first_y + 8, 28, first_y + 60, RGB(0x21, 0x21, 0x21), 1), 14u * 52u * 9 / 10);
}

} // namespace
