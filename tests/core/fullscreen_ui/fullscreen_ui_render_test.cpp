// The fullscreen interface drawn for real on llvmpipe at 1280 x 720: the settings window entered from
// the landing page, and a controller's back press.
#include "core/fullscreen_ui_private.h"

#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/imgui_test_frame.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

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
    ASSERT_TRUE(m_frame.Create({}, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
  }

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

  // The heading's text, top left, on the window's background; the footer bar along the bottom.
  const u32 heading = ToRGB(ImGuiFullscreen::ColorDisabled);
  EXPECT_GT(CountPixelsNear(image, 0, 0, 400, 50, heading, 24), 20u);
  EXPECT_GT(CountPixelsNear(image, 0, 100, 1280, 600, ToRGB(ImGuiFullscreen::ColorBackground)), 1280u * 400u);
  EXPECT_GT(CountPixelsNear(image, 0, 720 - 36, 1280, 720, ToRGB(ImGuiFullscreen::ColorPrimary)), 1280u * 30u);
  TestSupport::SaveImageIfFailed(image, "fullscreen_settings_window");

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

} // namespace
