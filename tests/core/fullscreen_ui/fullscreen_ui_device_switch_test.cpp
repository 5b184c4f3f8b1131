// A renderer picked on the fullscreen Graphics page of a paused machine, with a controller as a user
// does: the device is replaced, the machine goes on, and the interface comes back on the page the user
// was on, from which the back key and "Resume Arcade Set" work as before.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "fullscreen_ui_machine.h"

#include "support/host_notifications.h"
#include "support/imgui_test_frame.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::SettingsPageId;
using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::MenuRowRecord;

// The devices the core asks for. They report Vulkan whatever was asked: a device without a GPU cannot
// pose as OpenGL, whose shaders need a real context.
struct DeviceRequests
{
  static inline std::vector<RenderAPI> apis;

  static std::unique_ptr<GPUDevice> Make(RenderAPI api)
  {
    apis.push_back(api);
    return std::make_unique<TestSupport::NullGPUDevice>(TestSupport::NullGPUDevice::Options{});
  }
};

class FullscreenDeviceSwitchTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Arcade::InstallCoreHooks();
    ASSERT_TRUE(TestSupport::StartShellMachineProcess(m_bios_folder, m_settings));
    Error error;
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    Host::Internal::SetGPUDeviceFactory(&DeviceRequests::Make);
    DeviceRequests::apis.clear();
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    Drain();
  }

  void TearDown() override
  {
    ImGuiFullscreen::SetMenuRowRecorder(nullptr);
    FullscreenUI::Shutdown();
    TestSupport::StopShellMachineProcess();
    Drain();
    Host::Internal::SetGPUDeviceFactory(nullptr);
  }

  static void Drain()
  {
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeHostNotifications();
  }

  // One frame of the interface with its rows recorded, then the tasks it posted, as the emulation
  // thread runs them after it.
  void Frame()
  {
    m_rows.clear();
    m_frame.StepFrame();
    ImGuiFullscreen::SetMenuRowRecorder(&m_rows);
    FullscreenUI::Render();
    ImGuiFullscreen::SetMenuRowRecorder(nullptr);
    TestSupport::RunPostedEmuThreadTasks();
  }

  void Press(StandardPadControl control, int times = 1)
  {
    for (int i = 0; i < times; i++)
    {
      ImGuiManager::AddGamepadEvent(control, true);
      Frame();
      ImGuiManager::AddGamepadEvent(control, false);
      Frame();
    }
  }

  void PressKey(ImGuiManager::Key key)
  {
    ImGuiManager::AddKeyEvent(key, true);
    Frame();
    ImGuiManager::AddKeyEvent(key, false);
    Frame();
  }

  // The titles of the open choice dialog's entries, in order, as the last frame drew them.
  std::vector<std::string> RendererChoices() const
  {
    static constexpr const char* NAMES[] = {"Automatic", "Direct3D 11", "Direct3D 12", "Vulkan", "OpenGL", "Software"};
    std::vector<std::string> titles;
    for (const MenuRowRecord& row : m_rows)
    {
      if (std::find(std::begin(NAMES), std::end(NAMES), row.title) != std::end(NAMES))
        titles.push_back(row.title);
    }
    return titles;
  }

  TestSupport::TempDir m_bios_folder;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
  std::vector<MenuRowRecord> m_rows;
};

TEST_F(FullscreenDeviceSwitchTest, APickedRendererKeepsTheInterfaceOnItsPageAndResumeResumes)
{
  // The pause menu; up wraps to "Power Off Arcade Set", once more reaches "Settings".
  FullscreenUI::OpenPauseMenu();
  Frame();
  Frame();
  ASSERT_TRUE(System::IsPaused());
  Press(StandardPadControl::DPadUp, 2);
  Press(StandardPadControl::FaceBottom);
  ASSERT_EQ(s_state.current_main_window, MainWindowType::Settings);

  // Four tabs to the left of Interface is Graphics; its first row is "GPU Renderer".
  Press(StandardPadControl::DPadLeft, 4);
  ASSERT_EQ(s_state.settings_page, SettingsPageId::Graphics);
  Press(StandardPadControl::FaceBottom);
  ASSERT_TRUE(ImGuiFullscreen::IsChoiceDialogOpen());
  Frame();
  // Only the back ends this build has. Down and up settle on the first entry; OpenGL is the third.
  ASSERT_EQ(RendererChoices(), (std::vector<std::string>{"Automatic", "Vulkan", "OpenGL", "Software"}));
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::DPadUp);
  Press(StandardPadControl::DPadDown, 2);
  Press(StandardPadControl::FaceBottom);
  EXPECT_EQ(m_settings.GetStringValue("GPU", "Renderer", ""), "OpenGL");
  for (int i = 0; i < 3; i++)
    Frame();

  // The device was replaced for the new renderer; the machine and the interface are still there.
  EXPECT_EQ(DeviceRequests::apis, std::vector<RenderAPI>{RenderAPI::OpenGL});
  EXPECT_EQ(g_settings.gpu_renderer, GPURenderer::OpenGL);
  ASSERT_TRUE(System::IsValid());
  EXPECT_TRUE(System::IsPaused());
  ASSERT_TRUE(FullscreenUI::IsInitialized());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Settings);
  EXPECT_EQ(s_state.settings_page, SettingsPageId::Graphics);
  EXPECT_TRUE(FullscreenUI::HasActiveWindow());

  // Escape leaves the settings for the pause menu, whose first row resumes the machine.
  PressKey(ImGuiManager::Key::Escape);
  ASSERT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
  Frame();
  Press(StandardPadControl::FaceBottom);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  EXPECT_TRUE(System::IsRunning());
}

} // namespace
