// The pause menu, the cheat list, the about window and the binding prompt over a machine on the BIOS
// shell, on a graphics device without a GPU, driven by a fake keyboard and the fake clock.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/achievements/achievements.h"
#include "core/achievements/achievements_private.h"
#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade_database.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/cheats/mame_cheats.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/timer.h"

#include "fullscreen_ui_machine.h"

#include "support/cheat_test_game.h"
#include "support/host_achievements.h"
#include "support/host_notifications.h"
#include "support/imgui_drawn_text.h"
#include "support/log_recorder.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::PauseSubmenuType;
using FullscreenUI::Internal::s_state;
using ImGuiManager::Key;
using Calls = std::vector<std::string>;

// The large-font text of a window drawn by the last frame, its lines joined (spaces are not drawn).
std::string DrawnText(const char* name)
{
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (!window || !window->WasActive)
    return {};
  std::string text;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
    text += line.text + "|";
  return text;
}

class FullscreenPauseMenuTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_cheats_folder.File("cheatbase.xml").c_str(),
                                              TestSupport::CHEAT_GAME_CHEATS, nullptr));
    EmuFolders::Cheats = m_cheats_folder.Path();
    // The arcade layer's screens and hooks (covers, play times), then the cheat game's lookups.
    Arcade::InstallCoreHooks();
    TestSupport::CheatTestGame::InstallLookups();
    ASSERT_TRUE(TestSupport::StartShellMachineProcess(m_bios_folder, m_settings));
    Error error;
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    Drain();
  }

  void TearDown() override
  {
    FullscreenUI::Shutdown();
    TestSupport::StopShellMachineProcess();
    Drain();
    ArcadeDatabase::InstallCoreLookups();
    Host::SetFullscreenQuery(nullptr);
    EmuFolders::Cheats.clear();
  }

  static void Drain()
  {
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeHostNotifications();
    TestSupport::TakeAchievementsNotifications();
  }

  // Opens the next frame, which takes the queued input, and draws the interface into it; then runs
  // the tasks the frame posted, as the emulation thread would after it. The count run.
  size_t Frame()
  {
    m_frame.StepFrame();
    FullscreenUI::Render();
    return TestSupport::RunPostedEmuThreadTasks();
  }

  // A controller button's press seen by one frame, then the release; the tasks both frames posted.
  size_t Press(StandardPadControl control)
  {
    ImGuiManager::AddGamepadEvent(control, true);
    size_t tasks = Frame();
    ImGuiManager::AddGamepadEvent(control, false);
    return tasks + Frame();
  }

  static bool Notified(std::string_view call)
  {
    const Calls calls = TestSupport::TakeHostNotifications();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  static void EnterCheatGame()
  {
    const ArcadeDatabase::GameEntry game = TestSupport::CheatTestGame::MakeEntry();
    System::UpdateRunningGame("/roms/cheattest.zip", nullptr, false, &game);
    ASSERT_NE(System::GetMAMECheatRuntime(), nullptr);
    System::GetMAMECheatRuntime()->m_enabled = true;
  }

  static bool IsOn(u32 index)
  {
    return System::GetMAMECheatRuntime()->m_entries.at(index)->GetImpl().m_state == MAMECheats::ScriptState::Run;
  }

  TestSupport::TempDir m_bios_folder;
  TestSupport::TempDir m_cheats_folder;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

// The pause-menu hotkey acts on the key's release, and the key's press and release are still queued for
// the interface then: a tap, and a key held over frames, open the menu and leave it open.
TEST_F(FullscreenPauseMenuTest, TheKeyThatOpensTheMenuDoesNotCloseIt)
{
  for (const bool held : {false, true})
  {
    SCOPED_TRACE(held ? "held" : "tap");
    ImGuiManager::AddKeyEvent(ImGuiManager::Key::Escape, true);
    if (held)
      Frame();
    ImGuiManager::AddKeyEvent(ImGuiManager::Key::Escape, false);
    FullscreenUI::OpenPauseMenu();
    for (int i = 0; i < 4; i++)
      Frame();
    EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
    EXPECT_TRUE(System::IsPaused());

    // The next press and release of the key close it.
    ImGuiManager::AddKeyEvent(ImGuiManager::Key::Escape, true);
    Frame();
    ImGuiManager::AddKeyEvent(ImGuiManager::Key::Escape, false);
    Frame();
    Frame();
    EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
    EXPECT_TRUE(System::IsRunning());
  }
}

TEST_F(FullscreenPauseMenuTest, MainPageWrapsAndPowersOffAMachineWithoutASetAtOnce)
{
  // The shell machine has no set name: the set's rows are disabled, and powering off does not ask.
  FullscreenUI::OpenPauseMenu();
  Frame();
  Frame();
  const std::string rows = DrawnText("pause_menu");
  EXPECT_NE(rows.find("ResumeArcadeSet"), std::string::npos) << rows;
  EXPECT_NE(rows.find("PowerOffArcadeSet"), std::string::npos) << rows;

  // Up from the first row wraps to the last.
  Press(StandardPadControl::DPadUp);
  TestSupport::TakeHostNotifications();
  Press(StandardPadControl::FaceBottom);
  EXPECT_EQ(s_state.current_pause_submenu, 0u);
  EXPECT_TRUE(Notified("RequestSystemShutdown(0|1|0)"));

  // The back key resumes the game.
  Press(StandardPadControl::FaceRight);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
  EXPECT_TRUE(System::IsRunning());
}

TEST_F(FullscreenPauseMenuTest, PagesOfASetAndTheirBackKey)
{
  EnterCheatGame();
  FullscreenUI::OpenPauseMenu();
  Frame();
  Frame();

  // Up wraps to "Power Off Arcade Set", which opens the Exit page on its default row.
  Press(StandardPadControl::DPadUp);
  Press(StandardPadControl::FaceBottom);
  EXPECT_EQ(s_state.current_pause_submenu, static_cast<u32>(PauseSubmenuType::Exit));
  Frame();
  Frame();
  // Down from "Power Off Without Saving" reaches "Exit Vorlax", and no further.
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::DPadDown);
  TestSupport::TakeHostNotifications();
  Press(StandardPadControl::FaceBottom);
  // Exiting shuts the machine down: the question is asked here, in the fullscreen interface, and
  // the desktop asks no second one.
  EXPECT_FALSE(Notified("RequestExitApplication(0)"));
  Press(StandardPadControl::FaceBottom);
  EXPECT_TRUE(Notified("RequestExitApplication(0)"));

  Press(StandardPadControl::FaceRight);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);
  EXPECT_EQ(s_state.current_pause_submenu, 0u);

  // The console machine has save states: power off saving one.
  ASSERT_TRUE(System::AreSaveStatesSupported());
  s_state.current_pause_submenu = static_cast<u32>(PauseSubmenuType::Exit);
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
  Frame();
  Frame();
  Press(StandardPadControl::DPadUp);
  TestSupport::TakeHostNotifications();
  Press(StandardPadControl::FaceBottom);
  EXPECT_TRUE(Notified("RequestSystemShutdown(0|1|1)"));
  EXPECT_EQ(s_state.current_main_window, MainWindowType::PauseMenu);

  // The Achievements page goes back the same way.
  s_state.current_pause_submenu = static_cast<u32>(PauseSubmenuType::Achievements);
  Frame();
  Press(StandardPadControl::FaceRight);
  EXPECT_EQ(s_state.current_pause_submenu, 0u);
}

TEST_F(FullscreenPauseMenuTest, HeaderNamesTheFileAndTimesOnlyASet)
{
  struct Case
  {
    const char* path;
    bool set;
    const char* subtitle; // as drawn, without spaces
  };
  static constexpr Case cases[] = {
    {"C:\\roms\\cheattest.zip", true, "cheattest-cheattest.zip"},
    {"/roms/cheattest.zip", true, "cheattest-cheattest.zip"},
    {"cheattest.zip", true, "cheattest-cheattest.zip"},
    {"/media/unknown.bin", false, "unknown.bin"},
  };
  FullscreenUI::OpenPauseMenu();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    const ArcadeDatabase::GameEntry game = TestSupport::CheatTestGame::MakeEntry();
    System::UpdateRunningGame(c.path, nullptr, false, c.set ? &game : nullptr);
    Frame();
    std::vector<std::string> lines;
    for (const TestSupport::ImGuiDrawnLine& line :
         TestSupport::ReadImGuiDrawListLines(ImGui::GetBackgroundDrawList(), ImGuiFullscreen::g_medium_font))
      lines.push_back(line.text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.subtitle), lines.end()) << ::testing::PrintToString(lines);
    const bool timed = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Session:"); });
    EXPECT_EQ(timed, c.set) << ::testing::PrintToString(lines);
  }
}

TEST_F(FullscreenPauseMenuTest, SessionTimeRoundsHalvesUp)
{
  static Timer::Value s_now = 0;
  System::SetPacingClock({[]() { return s_now; }, [](Timer::Value, bool) {}});
  EnterCheatGame(); // the session starts with the set
  const Timer::Value start = s_now;
  struct Case
  {
    double seconds;
    u64 expected;
  };
  for (const Case& c : {Case{89.5, 90}, Case{89.4, 89}, Case{0.0, 0}})
  {
    s_now = start + Timer::ConvertSecondsToValue(c.seconds);
    EXPECT_EQ(System::GetSessionPlayedSeconds(), c.expected) << c.seconds;
  }
  System::ResetPacingClock();
}

TEST_F(FullscreenPauseMenuTest, AchievementsOffIsToldWhateverTheMachineState)
{
  TestSupport::LogRecorder log;
  for (const bool paused : {false, true})
  {
    System::PauseSystem(paused);
    EXPECT_FALSE(FullscreenUI::OpenAchievementsWindow());
    EXPECT_FALSE(FullscreenUI::OpenLeaderboardsWindow());
  }
  System::ShutdownSystem(false);
  EXPECT_FALSE(FullscreenUI::OpenAchievementsWindow());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
  EXPECT_EQ(log.CountContaining("Achievements are not enabled."), 3u);
  EXPECT_EQ(log.CountContaining("Leaderboards are not enabled."), 2u);
}

TEST_F(FullscreenPauseMenuTest, HardcoreModeDisablesTheCheatRow)
{
  TestSupport::TempDir screenshots;
  EmuFolders::Screenshots = screenshots.Path();
  EnterCheatGame();
  // Four rows below "Resume Arcade Set" is "Cheat List". In hardcore mode navigation passes over it,
  // and over the disabled "Achievements", so five rows down is "Save Screenshot", which closes the menu.
  struct Case
  {
    bool hardcore;
    int downs;
    MainWindowType opened;
  };
  for (const Case& c : {Case{false, 4, MainWindowType::CheatList}, Case{true, 5, MainWindowType::None}})
  {
    SCOPED_TRACE(c.hardcore);
    Achievements::SetHardcoreMode(c.hardcore, false);
    s_state.current_main_window = MainWindowType::None;
    FullscreenUI::OpenPauseMenu();
    Frame();
    Frame();
    for (int i = 0; i < c.downs; i++)
      Press(StandardPadControl::DPadDown);
    Press(StandardPadControl::FaceBottom);
    EXPECT_EQ(s_state.current_main_window, c.opened);
    FullscreenUI::ReturnToPreviousWindow();
    FullscreenUI::ClosePauseMenu();
    Frame();
  }
  Achievements::SetHardcoreMode(false, false);
  Frame();
  EmuFolders::Screenshots.clear();
}

TEST_F(FullscreenPauseMenuTest, CheatRowsPressesAndStepKeys)
{
  EnterCheatGame();
  FullscreenUI::OpenCheatMenu();
  Frame();
  Frame();
  const std::string rows = DrawnText("cheat_list");
  EXPECT_NE(rows.find("Infinitelives"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Broken"), std::string::npos) << rows;

  // The first row, an on/off cheat: a press turns it on, the next one off.
  ASSERT_FALSE(IsOn(TestSupport::INFINITE_LIVES));
  Press(StandardPadControl::FaceBottom);
  EXPECT_TRUE(IsOn(TestSupport::INFINITE_LIVES));
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(IsOn(TestSupport::INFINITE_LIVES));
  // Off, it cannot step back: left does nothing.
  EXPECT_EQ(Press(StandardPadControl::DPadLeft), 0u);
  // A press whose task runs after hardcore mode came on changes nothing.
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceBottom, true);
  m_frame.StepFrame();
  FullscreenUI::Render();
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceBottom, false);
  Achievements::SetHardcoreMode(true, false);
  EXPECT_GE(TestSupport::RunPostedEmuThreadTasks(), 1u);
  Achievements::SetHardcoreMode(false, false);
  EXPECT_FALSE(IsOn(TestSupport::INFINITE_LIVES));
  Frame();

  // A held right arrow on the value cheat posts one step per key repeat.
  Press(StandardPadControl::DPadDown);
  ImGuiManager::AddKeyEvent(Key::RightArrow, true);
  size_t steps = 0;
  for (int i = 0; i < 60; i++)
  {
    // Not run: the value stays where a further step is possible.
    m_frame.StepFrame();
    FullscreenUI::Render();
    steps += TestSupport::DropPostedEmuThreadTasks();
  }
  ImGuiManager::AddKeyEvent(Key::RightArrow, false);
  Frame();
  const float rate = ImGui::GetIO().KeyRepeatRate;
  const float delay = ImGui::GetIO().KeyRepeatDelay;
  // One press, then repeats over the second that follows the delay.
  EXPECT_GT(steps, 1u);
  EXPECT_LE(steps, 1u + static_cast<size_t>((1.0f - delay) / rate) + 1u);

  // A task for a cheat that no longer exists does nothing; the back key returns to the game.
  FullscreenUI::ReturnToPreviousWindow();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
}

TEST_F(FullscreenPauseMenuTest, SameNamesAreTwoRowsAndBlankTextIsALine)
{
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_cheats_folder.File("cheatbase.xml").c_str(), R"(<mamecheat version="1">
  <cheat desc="Same"><script state="run"><action>temp0 = 1</action></script></cheat>
  <cheat desc="Same"><script state="run"><action>temp0 = 2</action></script></cheat>
  <cheat desc="  "/>
  <cheat desc="Caption"/>
</mamecheat>
)", nullptr));
  EnterCheatGame();
  FullscreenUI::OpenCheatMenu();
  Frame();
  Frame();
  EXPECT_EQ(DrawnText("cheat_list"), "Same|Off|Same|Off|Caption|");

  // The second row is its own: pressing it switches only that cheat.
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(IsOn(0));
  EXPECT_TRUE(IsOn(1));

  // A posted step whose cheat went away with the set does nothing.
  ImGuiManager::AddKeyEvent(Key::LeftArrow, true);
  m_frame.StepFrame();
  FullscreenUI::Render();
  ImGuiManager::AddKeyEvent(Key::LeftArrow, false);
  System::UpdateRunningGame("/roms/other.zip", nullptr, false, nullptr);
  ASSERT_EQ(System::GetMAMECheatRuntime(), nullptr);
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  Frame();
  EXPECT_NE(DrawnText("cheat_list").find("NoMAMEcheatsareavailable"), std::string::npos);
}

TEST_F(FullscreenPauseMenuTest, EmptyCheatList)
{
  FullscreenUI::OpenCheatMenu();
  Frame();
  Frame();
  EXPECT_NE(DrawnText("cheat_list").find("NoMAMEcheatsareavailableforthisarcadeset."), std::string::npos);
  Press(StandardPadControl::FaceRight);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);
}

TEST_F(FullscreenPauseMenuTest, BindingPromptTimesOutLeavingTheSetting)
{
  s_state.input_binding_type = InputBindingInfo::Type::Button;
  s_state.input_binding_section = "Pad1";
  s_state.input_binding_key = "Up";
  s_state.input_binding_display_name = "Up";
  s_state.input_binding_start_time = ImGuiManager::GetCurrentTime();
  InputManager::SetHook([](InputBindingKey, float) { return InputInterceptHook::CallbackResult::ConsumeEvent; });

  // A window fitting its content is drawn from its second frame.
  Frame();
  Frame();
  const std::string title = DrawnText("\xEF\x84\x9B Set Input Binding");
  // The count goes through the plural forms; without a translator, as the source text has them.
  EXPECT_NE(title.find("Timingoutin5second(s)..."), std::string::npos) << title;
  // The back key does not end it.
  Press(StandardPadControl::FaceRight);
  EXPECT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Button);

  m_frame.Advance(5.0);
  Frame();
  EXPECT_EQ(s_state.input_binding_type, InputBindingInfo::Type::Unknown);
  EXPECT_TRUE(s_state.input_binding_section.empty());
  EXPECT_FALSE(InputManager::HasHook());
  EXPECT_FALSE(m_settings.ContainsValue("Pad1", "Up"));
}

TEST_F(FullscreenPauseMenuTest, AchievementIndicatorsInGameAndActiveChallengesOverThePauseMenu)
{
  // A game's challenge, as the achievements event handler records it.
  RCClient::Achievement cheevo = {};
  cheevo.title = "Hold On";
  auto& achievements = Achievements::s_state;
  achievements.game_id = 1;
  achievements.active_challenge_indicators.push_back({&cheevo, "/no/badge.png", ImGuiManager::GetCurrentTime(), true});
  const auto background_lines = [] {
    std::string text;
    for (const TestSupport::ImGuiDrawnLine& line :
         TestSupport::ReadImGuiDrawListLines(ImGui::GetBackgroundDrawList(), ImGuiFullscreen::g_medium_font))
      text += line.text + "|";
    return text;
  };
  const auto badge_drawn = [] {
    const ImTextureID placeholder = static_cast<ImTextureID>(ImGuiFullscreen::GetPlaceholderTexture());
    for (const ImDrawCmd& cmd : ImGui::GetBackgroundDrawList()->CmdBuffer)
    {
      if (cmd.TextureId == placeholder && cmd.ElemCount != 0)
        return true;
    }
    return false;
  };

  // With no window shown the frame draws the badge in the corner.
  s_state.current_main_window = MainWindowType::None;
  m_frame.StepFrame(1.0);
  FullscreenUI::Render();
  EXPECT_TRUE(badge_drawn());
  EXPECT_EQ(background_lines(), "");

  // The pause menu hides the corner and lists the challenge instead.
  FullscreenUI::OpenPauseMenu();
  Frame();
  EXPECT_EQ(background_lines(), "ActiveChallengeAchievements|HoldOn|");
  EXPECT_TRUE(badge_drawn());
  FullscreenUI::ClosePauseMenu();

  achievements.active_challenge_indicators.clear();
  achievements.game_id = 0;
}

TEST_F(FullscreenPauseMenuTest, AboutWindowClosesAndLeavesFullscreenBeforeALink)
{
  s_state.current_main_window = MainWindowType::None;
  s_state.about_window_open = true;
  Frame();
  Frame();
  EXPECT_NE(DrawnText("About Vorlax").find("GitHubRepository"), std::string::npos);
  Press(StandardPadControl::FaceRight);
  EXPECT_FALSE(s_state.about_window_open);

  Host::SetFullscreenQuery([]() { return true; });
  TestSupport::TakeHostNotifications();
  FullscreenUI::ExitFullscreenAndOpenURL("https://example.org/support");
  EXPECT_TRUE(TestSupport::TakeHostNotifications().empty());
  TestSupport::RunPostedEmuThreadTasks();
  EXPECT_EQ(TestSupport::TakeHostNotifications(),
            (Calls{"SetFullscreen(0|1)", "OpenURL(https://example.org/support)"}));
  Host::SetFullscreenQuery([]() { return false; });
  FullscreenUI::ExitFullscreenAndOpenURL("https://example.org/a");
  TestSupport::RunPostedEmuThreadTasks();
  EXPECT_EQ(TestSupport::TakeHostNotifications(), (Calls{"OpenURL(https://example.org/a)"}));
}

} // namespace
