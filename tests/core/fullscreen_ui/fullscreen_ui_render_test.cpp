// The fullscreen interface drawn for real on llvmpipe at 1280 x 720: the settings window entered from
// the landing page, a controller's back press, and the landing page's tiles and their highlight.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <filesystem>
#include <vector>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::Internal::s_state;
using TestSupport::CountPixelsNear;

u32 ToRGB(const ImVec4& c)
{
  return TestSupport::RGB(static_cast<u8>(c.x * 255.0f + 0.5f), static_cast<u8>(c.y * 255.0f + 0.5f),
                          static_cast<u8>(c.z * 255.0f + 0.5f));
}

class FullscreenRenderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // OpenGL lists no adapters: the settings window loads no Vulkan driver.
    m_settings.SetStringValue("GPU", "Renderer", "OpenGL");
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    Error error;
    ASSERT_TRUE(m_frame.Create(FrameOptions(), &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
  }

  virtual TestSupport::ImGuiTestFrame::Options FrameOptions() { return {}; }

  void TearDown() override
  {
    FullscreenUI::Shutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  Image Frame()
  {
    FullscreenUI::Render();
    return m_frame.RenderFrameToImage();
  }

  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

TEST_F(FullscreenRenderTest, SettingsWindowFromTheLandingPageAndBack)
{
  ASSERT_EQ(s_state.current_main_window, MainWindowType::Landing);
  FullscreenUI::SwitchToSettings();
  Image image;
  for (int i = 0; i < 3; i++)
    image = Frame();
  ASSERT_TRUE(image.IsValid());

  // The header bar (48 pixels at scale 1) in the primary colour, opaque without a machine, over the
  // page's background; the footer bar along the bottom.
  EXPECT_GT(CountPixelsNear(image, 0, 0, 1280, 48, ToRGB(ImGuiFullscreen::ColorPrimary)), 1280u * 30u);
  EXPECT_LT(CountPixelsNear(image, 0, 52, 1280, 100, ToRGB(ImGuiFullscreen::ColorPrimary)), 1280u);
  EXPECT_GT(CountPixelsNear(image, 0, 100, 1280, 600, ToRGB(ImGuiFullscreen::ColorBackground)), 1280u * 400u);
  EXPECT_GT(CountPixelsNear(image, 0, 720 - 36, 1280, 720, ToRGB(ImGuiFullscreen::ColorPrimary)), 1280u * 30u);
  TestSupport::SaveImageIfFailed(image, "fullscreen_settings_window");
  // The tabs' icons are the program's own pictures, not the placeholder.
  for (const char* icon : {"settings-3-line", "folder-open-line", "folder-settings-line", "chip-2-line", "chip-line",
                           "arcade-cabinet-100", "global-line", "keyboard-line", "image-fill", "sun-fill",
                           "volume-up-line", "alert-line"})
  {
    EXPECT_NE(ImGuiFullscreen::GetCachedTexture(fmt::format("fullscreenui/settings/{}.png", icon)),
              ImGuiFullscreen::GetPlaceholderTexture())
      << icon;
  }

  // The controller's back button leaves it for the landing page.
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, true);
  for (int i = 0; i < 3 && s_state.current_main_window == MainWindowType::Settings; i++)
    Frame();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, false);
  Frame();
}

TEST_F(FullscreenRenderTest, ABackPressIsSeenByOneFrame)
{
  // No window of this build asks for it, so the test asks, as a screen would, in the press's frame.
  s_state.current_main_window = MainWindowType::None;
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, true);
  Frame();
  EXPECT_TRUE(ImGuiFullscreen::WantsToCloseMenu());
  Frame();
  // Still held, but the press belonged to the frame before.
  EXPECT_FALSE(ImGuiFullscreen::WantsToCloseMenu());
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, false);
  Frame();
}

TEST_F(FullscreenRenderTest, AnUnknownWindowStillDrawsTheFrameEnd)
{
  s_state.current_main_window = static_cast<MainWindowType>(9);
  EXPECT_TRUE(FullscreenUI::HasActiveWindow());
  ImGuiFullscreen::SetFooterText(std::string_view("legend"));
  Image image = Frame();
  ASSERT_TRUE(image.IsValid());
  EXPECT_GT(CountPixelsNear(image, 0, 720 - 36, 1280, 720, ToRGB(ImGuiFullscreen::ColorPrimary)), 1280u * 30u);
  // No window covers the display.
  EXPECT_GT(CountPixelsNear(image, 0, 0, 1280, 600, TestSupport::RGB(0, 0, 0)), 1280u * 590u);
  TestSupport::SaveImageIfFailed(image, "fullscreen_unknown_window");

  // The toolkit's dialogs are drawn over it.
  ImGuiFullscreen::OpenInfoMessageDialog("Note", "Over no window.", {}, "Close");
  Frame();
  Frame();
  const ImGuiWindow* dialog = ImGui::FindWindowByName("Note");
  EXPECT_TRUE(dialog && dialog->WasActive);
  ImGuiFullscreen::CloseMessageDialog();
}

TEST_F(FullscreenRenderTest, AnOpenDialogKeepsTheInterfaceActive)
{
  s_state.current_main_window = MainWindowType::None;
  EXPECT_FALSE(FullscreenUI::HasActiveWindow());
  ImGuiFullscreen::OpenChoiceDialog("Pick", false, {{"A", false}}, [](int, const std::string&, bool) {});
  EXPECT_TRUE(FullscreenUI::HasActiveWindow());
  ImGuiFullscreen::CloseChoiceDialog();
  ImGuiFullscreen::OpenFileSelector("Select", true, [](const std::string&) {}, {}, "/");
  EXPECT_TRUE(FullscreenUI::HasActiveWindow());
  ImGuiFullscreen::CloseFileSelector();
  EXPECT_FALSE(FullscreenUI::HasActiveWindow());
}

// The landing page over a resources folder whose tile pictures are plain colours.
class FullscreenLandingRenderTest : public FullscreenRenderTest
{
protected:
  static constexpr std::array<const char*, 4> TILES = {"address-book-new", "start-file", "applications-system",
                                                       "exit"};
  static constexpr std::array<u32, 4> COLORS = {TestSupport::RGB(255, 0, 0), TestSupport::RGB(0, 255, 0),
                                                TestSupport::RGB(0, 0, 255), TestSupport::RGB(255, 255, 0)};

  TestSupport::ImGuiTestFrame::Options FrameOptions() override
  {
    namespace fs = std::filesystem;
    const fs::path built(VORLAX_RESOURCES_DIR);
    fs::create_directory_symlink(built / "fonts", fs::path(m_resources.Path()) / "fonts");
    fs::create_directory_symlink(built / "images", fs::path(m_resources.Path()) / "images");
    fs::create_directory(fs::path(m_resources.Path()) / "fullscreenui");
    for (size_t i = 0; i < TILES.size(); i++)
    {
      const Image picture(16, 16, std::vector<u32>(16 * 16, COLORS[i]));
      EXPECT_TRUE(picture.SaveToFileName(m_resources.File(fmt::format("fullscreenui/{}.png", TILES[i])).c_str()));
    }
    TestSupport::ImGuiTestFrame::Options options;
    options.resources_dir = m_resources.Path();
    return options;
  }

  TestSupport::TempDir m_resources;
};

TEST_F(FullscreenLandingRenderTest, TilesShowTheirPicturesAndTheControllerMovesTheHighlight)
{
  ASSERT_EQ(s_state.current_main_window, MainWindowType::Landing);
  // Four 250 x 320 tiles 30 apart, centred in the area between the 48-unit heading and the 36-unit
  // footer; each picture is 150 units square, 30 below the tile's top and centred.
  const auto tile_x = [](u32 i) { return 95u + 280u * i; };
  constexpr u32 tile_y = 48 + (720 - 48 - 36 - 320) / 2;
  const u32 highlight = ToRGB(ImGuiFullscreen::ColorBackgroundHighlight);
  const auto highlighted_tiles = [&](const Image& image) {
    std::vector<u32> tiles;
    for (u32 i = 0; i < 4; i++)
    {
      // The strip between the tile's top and its picture.
      if (CountPixelsNear(image, tile_x(i) + 20, tile_y + 5, tile_x(i) + 230, tile_y + 25, highlight) > 200u * 15u)
        tiles.push_back(i);
    }
    return tiles;
  };

  Image image;
  for (int i = 0; i < 20; i++)
    image = Frame();
  ASSERT_TRUE(image.IsValid());
  for (u32 i = 0; i < 4; i++)
  {
    SCOPED_TRACE(TILES[i]);
    const u32 x = tile_x(i) + 50, y = tile_y + 30;
    EXPECT_GT(CountPixelsNear(image, x + 10, y + 10, x + 140, y + 140, COLORS[i]), 120u * 120u);
  }
  EXPECT_EQ(highlighted_tiles(image), (std::vector<u32>{0}));
  // The heading bar along the top.
  EXPECT_GT(CountPixelsNear(image, 200, 0, 1000, 48, ToRGB(ImGuiFullscreen::ColorPrimary)), 700u * 40u);
  TestSupport::SaveImageIfFailed(image, "fullscreen_landing_tiles");

  for (int press = 0; press < 2; press++)
  {
    ImGuiManager::AddGamepadEvent(StandardPadControl::DPadRight, true);
    Frame();
    ImGuiManager::AddGamepadEvent(StandardPadControl::DPadRight, false);
    Frame();
  }
  for (int i = 0; i < 20; i++)
    image = Frame();
  EXPECT_EQ(highlighted_tiles(image), (std::vector<u32>{2}));
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
  TestSupport::SaveImageIfFailed(image, "fullscreen_landing_highlight");
}


// The pause menu over a game of one colour, its fallback cover a picture of another.
class FullscreenPauseMenuRenderTest : public FullscreenRenderTest
{
protected:
  static constexpr u32 GAME = TestSupport::RGB(250, 250, 40);
  static constexpr u32 COVER = TestSupport::RGB(0, 200, 0);

  TestSupport::ImGuiTestFrame::Options FrameOptions() override
  {
    namespace fs = std::filesystem;
    const fs::path built(VORLAX_RESOURCES_DIR);
    const fs::path resources(m_resources.Path());
    fs::create_directory_symlink(built / "fonts", resources / "fonts");
    fs::create_directory(resources / "images");
    for (const fs::directory_entry& file : fs::directory_iterator(built / "images"))
    {
      if (file.path().filename() != "quib.png")
        fs::create_symlink(file.path(), resources / "images" / file.path().filename());
    }
    const Image cover(16, 16, std::vector<u32>(16 * 16, COVER));
    EXPECT_TRUE(cover.SaveToFileName(m_resources.File("images/quib.png").c_str()));
    TestSupport::ImGuiTestFrame::Options options;
    options.resources_dir = m_resources.Path();
    return options;
  }

  Image GameFrame()
  {
    FullscreenUI::Render();
    return m_frame.RenderFrameToImage(1.0 / 60.0, GAME);
  }

  // The mean row of the highlight's pixels in the menu's column; -1 without any.
  static double HighlightCentre(const Image& image)
  {
    const u32 highlight = ToRGB(ImGuiFullscreen::ColorBackgroundHighlight);
    double sum = 0.0;
    u32 count = 0;
    for (u32 y = 0; y < 684; y++)
    {
      for (u32 x = 40; x < 460; x++)
      {
        if (CountPixelsNear(image, x, y, x + 1, y + 1, highlight, 4) == 1)
        {
          sum += y;
          count++;
        }
      }
    }
    return (count > 1000) ? sum / count : -1.0;
  }

  TestSupport::TempDir m_resources;
};

TEST_F(FullscreenPauseMenuRenderTest, DimmedGameCoverAndTheControllerMovingTheHighlight)
{
  s_state.current_main_window = MainWindowType::PauseMenu;
  s_state.current_pause_submenu = 0;
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
  FullscreenUI::ForceKeyboardNavigation();
  Image image;
  for (int i = 0; i < 20; i++)
    image = GameFrame();
  ASSERT_TRUE(image.IsValid());

  // The backdrop: the background colour at 200 of 255 over the game.
  const ImVec4& bg = ImGuiFullscreen::ColorBackground;
  const auto blend = [](float over, u32 under) {
    return static_cast<u8>(over * 255.0f * (200.0f / 255.0f) + static_cast<float>(under) * (55.0f / 255.0f) + 0.5f);
  };
  const u32 dimmed = TestSupport::RGB(blend(bg.x, GAME & 0xFF), blend(bg.y, (GAME >> 8) & 0xFF),
                                      blend(bg.z, (GAME >> 16) & 0xFF));
  EXPECT_GT(CountPixelsNear(image, 600, 150, 1100, 450, dimmed, 6), 500u * 290u);
  // The cover fills its 60-unit box above the footer at the right.
  EXPECT_GT(CountPixelsNear(image, 1212, 616, 1268, 672, COVER, 6), 50u * 50u);

  // The highlight starts on the first row, at the top of the block of ten rows that ends above the footer. Without a running set the five rows from "Load State" to
  // "Achievements" are disabled: two presses down pass over them to "Save Screenshot", seven rows of
  // 46 units below.
  const double first = HighlightCentre(image);
  // (the second row's centre would be about 272).
  EXPECT_GT(first, 190.0);
  EXPECT_LT(first, 250.0);
  for (int press = 0; press < 2; press++)
  {
    ImGuiManager::AddGamepadEvent(StandardPadControl::DPadDown, true);
    GameFrame();
    ImGuiManager::AddGamepadEvent(StandardPadControl::DPadDown, false);
    GameFrame();
  }
  for (int i = 0; i < 20; i++)
    image = GameFrame();
  const double eighth = HighlightCentre(image);
  EXPECT_NEAR(eighth - first, 7.0 * 46.0, 8.0) << first << " " << eighth;
  TestSupport::SaveImageIfFailed(image, "fullscreen_pause_menu");
}

} // namespace
