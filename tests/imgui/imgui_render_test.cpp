// Frames of the ImGui host layer drawn for real: OpenGL on llvmpipe and Vulkan on lavapipe.
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include "util/image.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

namespace {

using TestSupport::CountPixelsNear;
using TestSupport::ImGuiTestFrame;
using TestSupport::RGB;

class ImGuiRenderTest : public ::testing::TestWithParam<RenderAPI>
{
};

// Saves the image when the test has failed by the end of the scope.
struct SaveOnFailure
{
  SaveOnFailure(const Image& image_, std::string name_) : image(image_), name(std::move(name_)) {}
  ~SaveOnFailure() { TestSupport::SaveImageIfFailed(image, name); }
  const Image& image;
  std::string name;
};

struct BoxRun
{
  u32 top;
  u32 bottom; // exclusive
};

// Vertical runs of box grey down column x.
std::vector<BoxRun> BoxRuns(const Image& image, u32 x)
{
  std::vector<BoxRun> runs;
  bool inside = false;
  for (u32 y = 0; y < image.GetHeight(); y++)
  {
    const bool box = CountPixelsNear(image, x, y, x + 1, y + 1, RGB(0x21, 0x21, 0x21), 4) == 1;
    if (box && !inside)
      runs.push_back({y, y});
    if (box)
      runs.back().bottom = y + 1;
    inside = box;
  }
  return runs;
}

TEST_P(ImGuiRenderTest, ThreeStackedMessagesDrawThreeBoxesWithWhiteText)
{
  ImGuiTestFrame frame;
  ImGuiTestFrame::Options options;
  options.api = GetParam();
  Error error;
  if (!frame.Create(options, &error))
    GTEST_SKIP() << "No device: " << error.GetDescription();

  ImGuiManager::ShowOSDMessage("First message", 10.0f);
  ImGuiManager::ShowOSDMessage("Second message", 10.0f);
  ImGuiManager::ShowOSDMessage("Third message", 10.0f);
  frame.Advance(0.2);
  ImGuiManager::RenderOSDMessages();
  const Image image = frame.RenderFrameToImage();
  ASSERT_TRUE(image.IsValid());
  const SaveOnFailure save(image, fmt::format("imgui_three_messages_{}", GetRenderAPIName(GetParam())));

  // Left of the boxes the display stays black; the boxes begin at x = 12.
  EXPECT_EQ(CountPixelsNear(image, 0, 0, 11, 200, RGB(0, 0, 0), 2), 11u * 200u);
  // Left of the text, clear of the rounded corners.
  const std::vector<BoxRun> runs = BoxRuns(image, 18);
  ASSERT_EQ(runs.size(), 3u);
  // Top to bottom from the margin, so not upside down.
  EXPECT_NEAR(runs[0].top, 13, 2);
  for (size_t i = 0; i < runs.size(); i++)
  {
    SCOPED_TRACE(i);
    if (i > 0)
    {
      EXPECT_GT(runs[i].top, runs[i - 1].bottom);
    }
    EXPECT_GT(runs[i].bottom - runs[i].top, 20u);
    EXPECT_GT(CountPixelsNear(image, 12, runs[i].top, 12 + 2, runs[i].bottom, RGB(0x21, 0x21, 0x21), 16) +
                CountPixelsNear(image, 12, runs[i].top, 12 + 2, runs[i].bottom, RGB(0x48, 0x48, 0x48), 16),
              0u);
    // White glyph pixels inside the box.
    EXPECT_GT(CountPixelsNear(image, 22, runs[i].top, 300, runs[i].bottom, RGB(0xFF, 0xFF, 0xFF), 24), 20u);
  }
}

TEST_P(ImGuiRenderTest, AnEmptyFrameLeavesTheTargetAsCleared)
{
  ImGuiTestFrame frame;
  ImGuiTestFrame::Options options;
  options.api = GetParam();
  options.width = 320;
  options.height = 240;
  Error error;
  if (!frame.Create(options, &error))
    GTEST_SKIP() << "No device: " << error.GetDescription();
  const Image image = frame.RenderFrameToImage(1.0 / 60.0, 0xFF332211u);
  ASSERT_TRUE(image.IsValid());
  const SaveOnFailure save(image, fmt::format("imgui_empty_{}", GetRenderAPIName(GetParam())));
  EXPECT_EQ(CountPixelsNear(image, 0, 0, 320, 240, RGB(0x11, 0x22, 0x33), 1), 320u * 240u);
}

// A bezel with an opaque red border and a transparent middle over the game (the cleared target).
TEST_P(ImGuiRenderTest, BezelShowsItsBorderAndTheGameThroughItsMiddle)
{
  ImGuiTestFrame frame;
  ImGuiTestFrame::Options options;
  options.api = GetParam();
  Error error;
  if (!frame.Create(options, &error))
    GTEST_SKIP() << "No device: " << error.GetDescription();

  constexpr u32 SIZE = 64, BORDER = 8;
  std::vector<u32> pixels(SIZE * SIZE, 0x00000000u);
  for (u32 y = 0; y < SIZE; y++)
  {
    for (u32 x = 0; x < SIZE; x++)
    {
      if (x < BORDER || y < BORDER || x >= SIZE - BORDER || y >= SIZE - BORDER)
        pixels[y * SIZE + x] = RGB(0xFF, 0, 0);
    }
  }
  TestSupport::TempDir dir;
  const std::string path = dir.File("bezel.png");
  ASSERT_TRUE(Image(SIZE, SIZE, std::move(pixels)).SaveToFileName(path.c_str()));

  ImGuiManager::LoadBezelOverlayTexture(true, path);
  const u32 game = RGB(0x20, 0x40, 0xC0);
  const Image image = frame.RenderFrameToImage(1.0 / 60.0, game);
  ASSERT_TRUE(image.IsValid());
  const SaveOnFailure save(image, fmt::format("imgui_bezel_{}", GetRenderAPIName(GetParam())));
  // 1280 x 720 from 64 x 64: the border is 160 x 90 pixels.
  EXPECT_EQ(CountPixelsNear(image, 0, 0, 100, 60, RGB(0xFF, 0, 0)), 100u * 60u);
  EXPECT_EQ(CountPixelsNear(image, 1200, 680, 1280, 720, RGB(0xFF, 0, 0)), 80u * 40u);
  EXPECT_EQ(CountPixelsNear(image, 600, 320, 680, 400, game), 80u * 80u);
  ImGuiManager::LoadBezelOverlayTexture(false, {});
}

// A modal window dims what lies behind it over the whole target: ImGui clips that backdrop a pixel
// outside the target, which the device must still draw (inside the target).
TEST_P(ImGuiRenderTest, AModalWindowDimsTheWholeTargetBehindIt)
{
  ImGuiTestFrame frame;
  ImGuiTestFrame::Options options;
  options.api = GetParam();
  options.width = 320;
  options.height = 240;
  Error error;
  if (!frame.Create(options, &error))
    GTEST_SKIP() << "No device: " << error.GetDescription();

  // The dimming fades in over a sixth of a second: a few frames with the popup open.
  const u32 background = RGB(0x11, 0x22, 0x33);
  Image image;
  for (int i = 0; i < 20; i++)
  {
    ImGui::OpenPopup("modal");
    ImGui::SetNextWindowPos(ImVec2(100.0f, 80.0f));
    ImGui::SetNextWindowSize(ImVec2(120.0f, 80.0f));
    if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_NoSavedSettings))
      ImGui::EndPopup();
    image = frame.RenderFrameToImage(1.0 / 60.0, 0xFF332211u);
  }
  ASSERT_TRUE(image.IsValid());
  const SaveOnFailure save(image, fmt::format("imgui_modal_{}", GetRenderAPIName(GetParam())));
  // The corners, far from the window, are no longer the cleared colour, and all alike.
  const u32 corner = image.GetPixels()[0];
  EXPECT_EQ(CountPixelsNear(image, 0, 0, 320, 40, background, 2), 0u);
  EXPECT_EQ(CountPixelsNear(image, 0, 0, 320, 40, corner, 2), 320u * 40u);
  EXPECT_EQ(CountPixelsNear(image, 0, 200, 320, 240, corner, 2), 320u * 40u);
}

INSTANTIATE_TEST_SUITE_P(Devices, ImGuiRenderTest, ::testing::Values(RenderAPI::OpenGL, RenderAPI::Vulkan),
                         [](const auto& info) { return std::string(GetRenderAPIName(info.param)); });

} // namespace
