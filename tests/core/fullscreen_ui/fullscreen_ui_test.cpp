// The fullscreen interface's spine over a console machine on the BIOS shell, on a graphics device
// without a GPU: which window it shows as the machine starts, pauses and stops, the pause menu's
// pausing, leaving windows, saving changed settings and entering the settings window.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "core/arcade/arcade_test_util.h"
#include "fullscreen_ui_machine.h"
#include "support/host_achievements.h"
#include "support/host_notifications.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::Internal::s_state;
using Calls = std::vector<std::string>;

bool Contains(const Calls& calls, std::string_view call)
{
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The large-font lines of the window named `name` when the frame before drew it (spaces are not drawn).
std::optional<std::string> DrawnLastFrame(const char* name)
{
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (!window || !window->WasActive)
    return std::nullopt;
  std::string text;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
    text += line.text;
  return text;
}

class FullscreenUITest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EmuFolders::GameSettings = m_game_settings_folder.Path();
    ASSERT_TRUE(TestSupport::StartShellMachineProcess(m_bios_folder, m_settings));
    Error error;
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    Drain();
  }

  void TearDown() override
  {
    FullscreenUI::Shutdown();
    TestSupport::StopShellMachineProcess();
    Drain();
    EmuFolders::GameSettings.clear();
  }

  // Forgets the posted tasks and what the hosts recorded.
  static void Drain()
  {
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeHostNotifications();
    TestSupport::TakeAchievementsNotifications();
  }

  // One presented frame, then the tasks it posted, as the emulation thread's queue would run them.
  static size_t Frame()
  {
    System::PresentDisplay(false, false);
    return TestSupport::RunPostedEmuThreadTasks();
  }

  static void Boot()
  {
    Error error;
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
    ASSERT_TRUE(System::IsRunning());
  }

  static void ReleaseHotkey(std::string_view name)
  {
    for (const HotkeyInfo* hotkey : InputManager::GetHotkeyList())
    {
      if (name == hotkey->name)
        hotkey->handler(0);
    }
  }

  TestSupport::TempDir m_bios_folder;
  TestSupport::TempDir m_game_settings_folder;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

TEST_F(FullscreenUITest, InitialisingFollowsTheMachineState)
{
  // No machine: the landing page, and the idle loop is woken to draw it.
  ASSERT_TRUE(FullscreenUI::Initialize());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
  EXPECT_TRUE(FullscreenUI::HasActiveWindow());
  EXPECT_TRUE(Contains(TestSupport::TakeHostNotifications(), "WakeEmuThreadEventLoop"));

  // Once initialised, another call changes nothing.
  s_state.current_main_window = MainWindowType::Exit;
  EXPECT_TRUE(FullscreenUI::Initialize());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Exit);
  FullscreenUI::Shutdown();
  EXPECT_FALSE(FullscreenUI::IsInitialized());

  // A running machine: no window, the machine runs on and the loop is not woken.
  Boot();
  TestSupport::TakeHostNotifications();
  ASSERT_TRUE(FullscreenUI::Initialize());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  EXPECT_FALSE(FullscreenUI::HasActiveWindow());
  EXPECT_TRUE(System::IsRunning());
  EXPECT_FALSE(Contains(TestSupport::TakeHostNotifications(), "WakeEmuThreadEventLoop"));
  FullscreenUI::Shutdown();

  // A paused machine: no window, and the loop is woken.
  System::PauseSystem(true);
  TestSupport::TakeHostNotifications();
  ASSERT_TRUE(FullscreenUI::Initialize());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  EXPECT_TRUE(Contains(TestSupport::TakeHostNotifications(), "WakeEmuThreadEventLoop"));

  // Destroying the machine goes back to the landing page.
  System::ShutdownSystem(false);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
}

TEST_F(FullscreenUITest, AFailedStartIsNotRetriedUntilShutdown)
{
  // Without the resources the placeholder image cannot be read.
  TestSupport::TempDir empty_resources;
  const std::string resources = EmuFolders::Resources;
  EmuFolders::Resources = empty_resources.Path();
  EXPECT_FALSE(FullscreenUI::Initialize());
  EmuFolders::Resources = resources;
  EXPECT_FALSE(FullscreenUI::Initialize());
  EXPECT_FALSE(FullscreenUI::IsInitialized());

  FullscreenUI::Shutdown();
  EXPECT_TRUE(FullscreenUI::Initialize());
}

// The achievements client asks before any device exists; the later start on a device must work.
TEST(FullscreenUIWithoutDevice, AnEarlyCallIsNotAFailedStart)
{
  EXPECT_FALSE(FullscreenUI::Initialize());
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  ASSERT_TRUE(frame.Create(options, &error)) << error.GetDescription();
  EXPECT_TRUE(FullscreenUI::Initialize());
  FullscreenUI::Shutdown();
}

TEST_F(FullscreenUITest, PauseMenuResumesOnlyWhatItPaused)
{
  Boot();
  ASSERT_TRUE(FullscreenUI::Initialize());

  // The hotkey opens the menu over the running machine, which pauses after the frame.
  ReleaseHotkey("OpenPauseMenu");
  EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
  EXPECT_TRUE(System::IsRunning());
  Frame();
  EXPECT_TRUE(System::IsPaused());
  FullscreenUI::ClosePauseMenu();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  Frame();
  EXPECT_TRUE(System::IsRunning());

  // Over a machine paused already, closing leaves it paused.
  System::PauseSystem(true);
  FullscreenUI::OpenPauseMenu();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
  FullscreenUI::ClosePauseMenu();
  Frame();
  EXPECT_TRUE(System::IsPaused());

  // Resuming the machine from elsewhere closes the menu.
  FullscreenUI::OpenPauseMenu();
  System::PauseSystem(false);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);

  // Nothing opens over the settings window or the game list.
  for (const MainWindowType window : {MainWindowType::Settings, MainWindowType::GameList})
  {
    s_state.current_main_window = window;
    FullscreenUI::OpenPauseMenu();
    FullscreenUI::OpenCheatMenu();
    EXPECT_EQ(s_state.current_main_window, window);
    Frame();
    EXPECT_TRUE(System::IsRunning());
  }

  // The cheat hotkey's list pauses too, and leaving it resumes the game without a pause menu.
  s_state.current_main_window = MainWindowType::None;
  ReleaseHotkey("OpenCheatMenu");
  EXPECT_EQ(s_state.current_main_window, MainWindowType::CheatList);
  Frame();
  EXPECT_TRUE(System::IsPaused());
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  Frame();
  EXPECT_TRUE(System::IsRunning());
}

TEST_F(FullscreenUITest, LeavingAWindowReturnsToWhereItWasEntered)
{
  ASSERT_TRUE(FullscreenUI::Initialize());

  // Settings from the landing page.
  FullscreenUI::SwitchToSettings();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Settings);
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);

  // A machine started from the landing page shows no window; settings from its pause menu, then out
  // of the pause menu.
  Boot();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  FullscreenUI::OpenPauseMenu();
  Frame();
  FullscreenUI::SwitchToSettings();
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
  FullscreenUI::OpenCheatMenu(); // not over the pause menu
  EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
  s_state.current_main_window = MainWindowType::CheatList;
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
  FullscreenUI::ReturnToPreviousWindow();
  // Leaving the pause menu's windows leaves no window and resumes what the menu paused.
  s_state.pause_menu_was_open = false;
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  Frame();
  EXPECT_TRUE(System::IsRunning());

  // Without a machine a window never leaves to no window.
  System::ShutdownSystem(false);
  s_state.current_main_window = MainWindowType::GameList;
  s_state.pause_menu_was_open = true;
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
}

TEST_F(FullscreenUITest, SettingsBackgroundsLetARunningGameShowThrough)
{
  ASSERT_TRUE(FullscreenUI::Initialize());
  FullscreenUI::SwitchToSettings();
  EXPECT_EQ(FullscreenUI::GetSettingsWindowBackgroundAlpha(), 1.0f);

  Boot();
  for (const auto& [page, alpha] : {std::pair{FullscreenUI::SettingsPageId::Interface, 0.9f},
                                    std::pair{FullscreenUI::SettingsPageId::PostProcessing, 0.5f}})
  {
    s_state.settings_page = page;
    EXPECT_EQ(FullscreenUI::GetSettingsWindowBackgroundAlpha(), alpha);
  }
  System::PauseSystem(true);
  EXPECT_EQ(FullscreenUI::GetSettingsWindowBackgroundAlpha(), 0.5f);
  System::ShutdownSystem(false);
  EXPECT_EQ(FullscreenUI::GetSettingsWindowBackgroundAlpha(), 1.0f);
}

TEST_F(FullscreenUITest, PostedWorkRunsAfterTheFrame)
{
  Boot();
  ASSERT_TRUE(FullscreenUI::Initialize());
  FullscreenUI::OpenPauseMenu();
  // The pause waits for the queue: the frame itself sees a running machine.
  System::PresentDisplay(false, false);
  EXPECT_TRUE(System::IsRunning());
  EXPECT_GT(TestSupport::RunPostedEmuThreadTasks(), 0u);
  EXPECT_TRUE(System::IsPaused());

  // Host requests go through the queue too.
  TestSupport::TakeHostNotifications();
  FullscreenUI::DoToggleFullscreen();
  FullscreenUI::DoRequestExit();
  FullscreenUI::DoDesktopMode();
  EXPECT_TRUE(TestSupport::TakeHostNotifications().empty());
  TestSupport::RunPostedEmuThreadTasks();
  // With a machine running, the exit waits for the interface's own confirmation.
  EXPECT_EQ(TestSupport::TakeHostNotifications(), (Calls{"SetFullscreen(1|1)", "StopFullscreenUI"}));
}

TEST_F(FullscreenUITest, BaseSettingsChangeIsCommittedOnceAndAppliedAfterTheFrame)
{
  ASSERT_TRUE(FullscreenUI::Initialize());
  m_settings.SetBoolValue("Display", "ShowFPS", true);
  s_state.settings_changed = true;
  System::PresentDisplay(false, false);
  EXPECT_EQ(TestSupport::TakeAchievementsNotifications(), (Calls{"CommitBaseSettingChanges"}));
  EXPECT_FALSE(g_settings.display_show_fps);
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  EXPECT_TRUE(g_settings.display_show_fps);
  EXPECT_FALSE(s_state.settings_changed);

  // Nothing changed: nothing saved.
  Frame();
  EXPECT_TRUE(TestSupport::TakeAchievementsNotifications().empty());
}

TEST_F(FullscreenUITest, GameSettingsAreSavedOrDeleted)
{
  Boot();
  ASSERT_TRUE(FullscreenUI::Initialize());
  TestSupport::TempDir dir;
  ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("not_a_folder").c_str(), "x", nullptr));

  struct Case
  {
    const char* name;
    std::string path;
    bool file_before;
    bool key_left;
    bool file_after;
    bool error;
  };
  const Case cases[] = {
    {"changed key", dir.File("game.ini"), false, true, true, false},
    {"last key removed", dir.File("emptied.ini"), true, false, false, false},
    {"no file, no key", dir.File("never.ini"), false, false, false, false},
    // A file where a folder of the path should be: even root cannot write there.
    {"unwritable", dir.File("not_a_folder/game.ini"), false, true, false, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    if (c.file_before)
    {
      ASSERT_TRUE(FileSystem::WriteStringToFile(c.path.c_str(), "[Main]\nKey = 1\n", nullptr));
    }
    s_state.game_settings_interface = std::make_unique<INISettingsInterface>(c.path);
    if (c.key_left)
      s_state.game_settings_interface->SetIntValue("Main", "Key", 2);
    else
      s_state.game_settings_interface->SetStringList("Empty", "List", {});
    s_state.game_settings_changed = true;

    // The layer is rebuilt after the frame whether or not the file could be written.
    EXPECT_EQ(Frame(), 1u);
    EXPECT_FALSE(s_state.game_settings_changed);
    EXPECT_EQ(FileSystem::FileExists(c.path.c_str()), c.file_after);
    if (c.file_after)
    {
      EXPECT_NE(FileSystem::ReadFileToString(c.path.c_str(), nullptr).value_or("").find("Key = 2"),
                std::string::npos);
    }
    Frame();
    const std::optional<std::string> error = DrawnLastFrame("Error");
    EXPECT_EQ(error.has_value(), c.error);
    if (error)
    {
      EXPECT_NE(error->find("Anerroroccurredwhilesavinggamesettings:"), std::string::npos) << *error;
    }
    ImGuiFullscreen::CloseMessageDialog();
  }
  s_state.game_settings_interface.reset();
}

TEST_F(FullscreenUITest, AShutdownDuringABindingCaptureGivesTheInputBack)
{
  ASSERT_TRUE(FullscreenUI::Initialize());
  s32 bound_presses = 0;
  static constexpr const char* BUTTON = "Pointer-0/LeftButton";
  const std::optional<InputBindingKey> key = InputManager::KeyFromBindingText(BUTTON);
  ASSERT_TRUE(key.has_value());
  InputManager::AddBinding(BUTTON, InputManager::ButtonHandler([&bound_presses](s32 pressed) {
                             bound_presses += pressed;
                           }));
  // A capture in progress: its hook would write what it sees as the binding.
  s_state.input_binding_type = InputBindingInfo::Type::Button;
  s_state.input_binding_section = "Pad1";
  s_state.input_binding_key = "Up";
  InputManager::SetHook([this](InputBindingKey, float) {
    m_settings.SetStringValue(s_state.input_binding_section.c_str(), s_state.input_binding_key.c_str(), "captured");
    return InputInterceptHook::CallbackResult::ConsumeEvent;
  });

  FullscreenUI::Shutdown();
  EXPECT_FALSE(InputManager::HasHook());
  EXPECT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Unknown);

  InputManager::InvokeEvents(*key, 1.0f);
  EXPECT_EQ(bound_presses, 1);
  EXPECT_FALSE(m_settings.ContainsValue("Pad1", "Up"));
  EXPECT_FALSE(m_settings.ContainsValue("", ""));
}

} // namespace
