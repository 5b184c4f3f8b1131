// A fullscreen screen drawn for real: a screen window over the top half, two columns over the bottom
// half with a cached cover in the right one, in the dark and the light theme.
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"
#include "util/image.h"
#include "util/imgui_fullscreen.h"

#include "common/error.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fmt/format.h>

namespace {

using TestSupport::CountPixelsNear;
using TestSupport::ImGuiTestFrame;
using TestSupport::RGB;

class FullscreenRenderTest : public ::testing::TestWithParam<RenderAPI>
{
};

u32 ToRGB(const ImVec4& c)
{
  return RGB(static_cast<u8>(c.x * 255.0f + 0.5f), static_cast<u8>(c.y * 255.0f + 0.5f),
             static_cast<u8>(c.z * 255.0f + 0.5f));
}

void DrawScreen(GPUTexture* cover)
{
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGuiFullscreen::BeginLayout();
  if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0, 0), ImVec2(display.x, display.y * 0.5f), "screen",
                                             ImGuiFullscreen::ColorBackground))
  {
    ImGui::TextUnformatted("heading");
  }
  ImGuiFullscreen::EndFullscreenWindow();

  if (ImGuiFullscreen::BeginColumns(nullptr, display.y * 0.5f, true, false))
  {
    if (ImGuiFullscreen::BeginColumn(0.0f, -530.0f, "list", ImGuiFullscreen::ColorPrimaryDark))
      ImGui::TextUnformatted("list");
    ImGuiFullscreen::EndColumn();
    if (ImGuiFullscreen::BeginColumn(-530.0f, 0.0f, "info", ImGuiFullscreen::ColorBackground))
      ImGui::Image(cover, ImVec2(200.0f, 200.0f));
    ImGuiFullscreen::EndColumn();
  }
  ImGuiFullscreen::EndColumns();
  ImGuiFullscreen::EndLayout();
}

TEST_P(FullscreenRenderTest, WindowColumnsAndCoverDrawAtTheirBoundsInBothThemes)
{
  ImGuiTestFrame frame;
  ImGuiTestFrame::Options options;
  options.api = GetParam();
  options.width = 1920;
  options.height = 1080;
  Error error;
  if (!frame.Create(options, &error))
    GTEST_SKIP() << "No device: " << error.GetDescription();

  TestSupport::TempDir dir;
  const std::string cover_path = dir.File("cover.png");
  ASSERT_TRUE(Image(64, 64, std::vector<u32>(64 * 64, RGB(200, 30, 60))).SaveToFileName(cover_path.c_str()));

  ImGuiFullscreen::UpdateLayoutScale();
  ASSERT_EQ(ImGuiFullscreen::g_layout_scale, 1.5f);
  ASSERT_TRUE(ImGuiFullscreen::Initialize("images/placeholder.png"));
  GPUTexture* cover = ImGuiFullscreen::GetCachedTexture(cover_path);
  ASSERT_TRUE(cover && cover->GetWidth() == 64);

  // The right column starts at 1920 - ceil(530 x 1.5) = 1125, the columns at y = 540.
  constexpr u32 CLEAR = RGB(0, 255, 0);
  for (const bool light : {false, true})
  {
    SCOPED_TRACE(light ? "light" : "dark");
    ImGuiFullscreen::SetTheme(light);
    DrawScreen(cover);
    const Image image = frame.RenderFrameToImage(1.0 / 60.0, CLEAR);
    ASSERT_TRUE(image.IsValid());
    const std::string name = fmt::format("fullscreen_{}_{}", light ? "light" : "dark", GetRenderAPIName(GetParam()));

    const u32 background = ToRGB(ImGuiFullscreen::ColorBackground);
    const u32 list = ToRGB(ImGuiFullscreen::ColorPrimaryDark);
    EXPECT_EQ(background, light ? RGB(200, 200, 200) : RGB(33, 33, 33));
    // The screen window: clear of its text, up to the columns.
    EXPECT_EQ(CountPixelsNear(image, 200, 100, 1900, 530, background, 2), 1700u * 430u);
    // The left column, up to x = 1125.
    EXPECT_EQ(CountPixelsNear(image, 0, 600, 1125, 1080, list, 2), 1125u * 480u);
    // The cover at the right column's top left, the column's background beside and below it.
    EXPECT_EQ(CountPixelsNear(image, 1125, 540, 1325, 740, RGB(200, 30, 60), 2), 200u * 200u);
    EXPECT_EQ(CountPixelsNear(image, 1325, 540, 1920, 1080, background, 2), 595u * 540u);
    EXPECT_EQ(CountPixelsNear(image, 1125, 740, 1325, 1080, background, 2), 200u * 340u);
    // Nothing left uncovered.
    EXPECT_EQ(CountPixelsNear(image, 0, 0, 1920, 1080, CLEAR, 2), 0u);
    TestSupport::SaveImageIfFailed(image, name);
  }

  ImGuiFullscreen::Shutdown();
  ImGuiFullscreen::SetTheme(false);
}

INSTANTIATE_TEST_SUITE_P(Devices, FullscreenRenderTest, ::testing::Values(RenderAPI::OpenGL, RenderAPI::Vulkan),
                         [](const auto& info) { return std::string(GetRenderAPIName(info.param)); });

} // namespace
