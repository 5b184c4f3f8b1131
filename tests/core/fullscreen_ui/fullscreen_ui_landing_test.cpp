// The landing page and exit menu over a small arcade database, on a graphics device without a GPU:
// their back key and keys from a fake controller and keyboard, the heading's clock, booting a set,
// the controls summary, the game folders, the cover lookup and the resume of the last session.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/achievements/achievements.h"
#include "core/achievements/achievements_private.h"
#include "core/arcade/arcade_core_hooks.h"
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_data.h"
#include "core/arcade/game_list_private.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "core/arcade/arcade_test_util.h"
#include "fullscreen_ui_machine.h"
#include "support/fake_achievements_server.h"
#include "support/host_achievements.h"
#include "support/host_error_reports.h"
#include "support/host_notifications.h"
#include "support/host_translator.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::Internal::s_state;
using ImGuiManager::Key;

constexpr const char* NO_RESUME_TOAST = "Noresumesavestatefound."; // drawn text has no spaces

// The clock's format translated into a fixed text, everything else as written, until the guard goes.
TestSupport::ScopedTranslator ShowClockAs(const char* shown)
{
  Host::ClearTranslationCache();
  return TestSupport::ScopedTranslator([shown](std::string_view, std::string_view msg, char* buffer, size_t size) -> s32 {
    const std::string_view text = (msg == "{:%H:%M}") ? std::string_view(shown) : msg;
    if (text.size() > size)
      return -1;
    std::memcpy(buffer, text.data(), text.size());
    return static_cast<s32>(text.size());
  });
}

class FullscreenLandingTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Arcade::InstallCoreHooks();
    ASSERT_TRUE(m_database.Load(ArcadeTest::MakeDocument("  game1: {" + ArcadeTest::GameFields() +
                                                         "}\n  game2: {" + ArcadeTest::GameFields() + "}\n")));
    EmuFolders::SaveStates = m_save_folder.Path();
    EmuFolders::Covers = m_covers_folder.Path();
    ASSERT_TRUE(TestSupport::StartShellMachineProcess(m_bios_folder, m_settings));
    Error error;
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    Drain();
  }

  void TearDown() override
  {
    FullscreenUI::Shutdown();
    TestSupport::StopShellMachineProcess();
    Drain();
    GameList::Internal::ResetForTest();
    EmuFolders::SaveStates.clear();
    EmuFolders::Covers.clear();
  }

  static void Drain()
  {
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeHostNotifications();
    TestSupport::TakeAchievementsNotifications();
    TestSupport::TakeHostErrorReports();
  }

  // Opens the next frame, which takes the queued input, and draws the interface into it; its draw
  // lists stay readable until the next call. Returns the number of tasks the frame posted.
  size_t Frame()
  {
    m_frame.StepFrame();
    FullscreenUI::Render();
    return TestSupport::RunPostedEmuThreadTasks();
  }

  // A press seen by one frame, then the release.
  void Press(std::initializer_list<Key> keys)
  {
    for (Key key : keys)
      ImGuiManager::AddKeyEvent(key, true);
    Frame();
    for (Key key : keys)
      ImGuiManager::AddKeyEvent(key, false);
    Frame();
  }

  static bool ToastShown()
  {
    for (const TestSupport::ImGuiDrawnLine& line :
         TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), ImGuiFullscreen::g_medium_font))
    {
      if (line.text == NO_RESUME_TOAST)
        return true;
    }
    return false;
  }

  ArcadeTest::DatabaseFixture m_database;
  TestSupport::TempDir m_bios_folder;
  TestSupport::TempDir m_save_folder;
  TestSupport::TempDir m_covers_folder;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

TEST_F(FullscreenLandingTest, BackOpensExitOnlyWithNothingOverTheLandingPage)
{
  ASSERT_EQ(s_state.current_main_window, MainWindowType::Landing);
  struct Overlay
  {
    const char* name;
    std::function<void(bool)> set;
  };
  const Overlay overlays[] = {
    {"save-state list", [](bool open) { s_state.save_state_list_open = open; }},
    {"about window", [](bool open) { s_state.about_window_open = open; }},
    {"binding prompt",
     [](bool open) {
       s_state.input_binding_type = open ? InputBindingInfo::Type::Button : InputBindingInfo::Type::Unknown;
       // Started now: it times out five seconds later.
       s_state.input_binding_start_time = ImGuiManager::GetCurrentTime();
     }},
    {"choice dialog",
     [](bool open) {
       if (open)
         ImGuiFullscreen::OpenChoiceDialog("Pick", false, {{"A", false}}, [](int, const std::string&, bool) {});
       else
         ImGuiFullscreen::CloseChoiceDialog();
     }},
    {"file selector",
     [](bool open) {
       if (open)
         ImGuiFullscreen::OpenFileSelector("Select", true, [](const std::string&) {}, {}, "/");
       else
         ImGuiFullscreen::CloseFileSelector();
     }},
  };
  for (const Overlay& overlay : overlays)
  {
    SCOPED_TRACE(overlay.name);
    overlay.set(true);
    Frame();
    Press({Key::Escape});
    EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
    overlay.set(false);
  }

  // The controller's back button, with nothing open.
  Frame();
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, true);
  Frame();
  ImGuiManager::AddGamepadEvent(StandardPadControl::FaceRight, false);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Exit);
  Frame();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Exit);

  // In the exit menu back returns; a window open over it takes the key first and closes.
  s_state.about_window_open = true;
  Frame();
  Press({Key::Escape});
  EXPECT_FALSE(s_state.about_window_open);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Exit);
  Press({Key::Escape});
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
}

// An on-screen message starts below the landing page's heading bar, and at the top of the display
// once no screen with a heading is shown.
TEST_F(FullscreenLandingTest, MessagesStartBelowTheHeading)
{
  const float heading = ImGuiFullscreen::LayoutScale(2.0f) + 2.0f * ImGuiFullscreen::LayoutScale(10.0f) +
                        ImGuiFullscreen::LayoutScale(26.0f);
  ImGuiManager::ShowOSDMessage("Saved", 30.0f);
  const auto message_top = [&]() {
    std::optional<float> top;
    for (int i = 0; i < 3; i++)
    {
      m_frame.StepFrame(0.5);
      FullscreenUI::Render();
      ImGuiManager::RenderOSDMessages();
    }
    for (const TestSupport::ImGuiDrawnLine& line : TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList()))
    {
      if (line.text == "Saved")
        top = line.y;
    }
    return top;
  };
  const std::optional<float> on_landing = message_top();
  ASSERT_TRUE(on_landing.has_value());
  EXPECT_GT(*on_landing, heading);

  s_state.current_main_window = MainWindowType::None;
  const std::optional<float> without = message_top();
  ASSERT_TRUE(without.has_value());
  EXPECT_LT(*without, heading);
}

TEST_F(FullscreenLandingTest, OnePressActsOnceAndAMissingResumeOnlyToasts)
{
  // F1 and F3 in one frame: the about window only, and no toast.
  Press({Key::F1, Key::F3});
  EXPECT_TRUE(s_state.about_window_open);
  EXPECT_FALSE(ToastShown());
  s_state.about_window_open = false;

  // No resume state: the controller's and the keyboard's key only toast.
  const std::function<void(bool)> presses[] = {
    [](bool down) { ImGuiManager::AddGamepadEvent(StandardPadControl::FaceLeft, down); },
    [](bool down) { ImGuiManager::AddKeyEvent(Key::F3, down); },
  };
  for (const auto& press : presses)
  {
    press(true);
    Frame();
    press(false);
    Frame(); // a toast fades in from its first frame
    EXPECT_TRUE(ToastShown());
    EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
    EXPECT_FALSE(s_state.save_state_list_open);
    EXPECT_FALSE(s_state.about_window_open);
    EXPECT_TRUE(TestSupport::TakeHostNotifications().empty());
    ImGuiFullscreen::ShowToast({}, {}, 0.0f);
    Frame();
  }

  // The fullscreen toggle is posted to the host.
  Press({Key::F11});
  EXPECT_EQ(TestSupport::TakeHostNotifications(), (std::vector<std::string>{"SetFullscreen(1|1)"}));
}

TEST_F(FullscreenLandingTest, TheClockBoxKeepsTheWidthOfFourZeros)
{
  const ImFont* font = ImGuiFullscreen::g_large_font;
  const float box = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "00:00").x;
  for (const char* shown : {"11:11", "00:00", "0:00"})
  {
    SCOPED_TRACE(shown);
    const TestSupport::ScopedTranslator translator = ShowClockAs(shown);
    Frame();
    const ImGuiWindow* heading = ImGui::FindWindowByName("landing_heading");
    ASSERT_TRUE(heading && heading->Active);
    std::vector<TestSupport::ImGuiDrawnLine> lines =
      TestSupport::ReadImGuiDrawListLines(heading->DrawList, ImGuiFullscreen::g_large_font);
    ASSERT_FALSE(lines.empty());
    // The clock is the last text of the heading, drawn from the box's left edge.
    EXPECT_EQ(lines.back().text, shown);
    EXPECT_FLOAT_EQ(lines.back().x, 1280.0f - 15.0f - box);
    EXPECT_FLOAT_EQ(lines.back().y, 10.0f);
    EXPECT_FLOAT_EQ(heading->Size.y, 48.0f);
  }
  Host::ClearTranslationCache();
}

TEST_F(FullscreenLandingTest, TheUserIsShownOnlyWhileLoggedInAndStaysPut)
{
  // The clock's text alone: the last line of the heading, whatever the time.
  const auto heading_lines = [this]() {
    Frame();
    const ImGuiWindow* heading = ImGui::FindWindowByName("landing_heading");
    return (heading && heading->Active) ?
             TestSupport::ReadImGuiDrawListLines(heading->DrawList, ImGuiFullscreen::g_large_font) :
             std::vector<TestSupport::ImGuiDrawnLine>();
  };
  const size_t logged_out_lines = heading_lines().size();

  TestSupport::FakeAchievementsServer server;
  TestSupport::FakeAchievementsServer::UserDef user;
  user.token = "tok";
  user.display_name = "Ann Player";
  server.AddUser("ann", user);
  TestSupport::TempDir cache;
  EmuFolders::Cache = cache.Path();
  m_settings.SetStringValue("Cheevos", "Host", server.Host().c_str());
  m_settings.SetStringValue("Cheevos", "ImageHost", server.Host().c_str());
  m_settings.SetBoolValue("Cheevos", "Enabled", true);
  m_settings.SetStringValue("Cheevos", "Username", "ann");
  m_settings.SetStringValue("Cheevos", "Token", "tok");
  System::LoadSettings(false);
  ASSERT_TRUE(Achievements::Initialize());
  ASSERT_TRUE(TestSupport::PumpUntil(&Achievements::IdleUpdate,
                                     [] { return Achievements::s_state.login_request == nullptr; }));

  const ImFont* font = ImGuiFullscreen::g_large_font;
  const float clock_left = 1280.0f - 15.0f - font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "00:00").x;
  const float name_left = clock_left - 15.0f - font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, "Ann Player").x;
  for (const char* shown : {"11:11", "0:00"})
  {
    SCOPED_TRACE(shown);
    const TestSupport::ScopedTranslator translator = ShowClockAs(shown);
    const std::vector<TestSupport::ImGuiDrawnLine> lines = heading_lines();
    ASSERT_EQ(lines.size(), logged_out_lines + 1);
    EXPECT_EQ(lines.back().text, "AnnPlayer");
    EXPECT_FLOAT_EQ(lines.back().x, name_left);
  }
  Host::ClearTranslationCache();

  m_settings.SetBoolValue("Cheevos", "Enabled", false);
  Achievements::Shutdown();
  TestSupport::RunPostedEmuThreadTasks();
  EXPECT_EQ(heading_lines().size(), logged_out_lines);
  EmuFolders::Cache.clear();
}

TEST_F(FullscreenLandingTest, StartingAPathBootsAfterTheFrame)
{
  const std::string archive = m_database.Dir().File("game1.zip");
  ASSERT_TRUE(FileSystem::WriteStringToFile(archive.c_str(), "not a zip", nullptr));

  // A set the database knows is posted; the boot is a public arcade launch of the given game.
  FullscreenUI::DoStartPath(archive, {}, "nosuch");
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Error");
  EXPECT_EQ(reports[0].message, "Failed to boot system: Arcade game 'nosuch' is not present in dedarevo.yaml.");

  // Unknown to the database: only the toast.
  FullscreenUI::DoStartPath(m_database.Dir().File("unknown.zip"));
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);
  Frame();
  bool toast = false;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), ImGuiFullscreen::g_medium_font))
  {
    toast |= (line.text == "TheselectedfileisnotarecognizedVorlaxset.");
  }
  EXPECT_TRUE(toast);
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());

  // With a state the check is left to the boot, which refuses a path that does not exist.
  FullscreenUI::DoStartPath(m_database.Dir().File("unknown.zip"), m_save_folder.File("x.sav"));
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message.rfind("Failed to boot system: Arcade launch path '", 0), 0u) << reports[0].message;

  // A request made while a machine runs is dropped, and so is a task that finds one running.
  FullscreenUI::DoStartPath(archive);
  Error error;
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  TestSupport::TakeHostErrorReports(); // the test host has no audio output
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  FullscreenUI::DoStartPath(archive);
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
  EXPECT_TRUE(System::IsRunning());
}

TEST(FullscreenControlsSummary, GroupsEqualPortsInPortOrder)
{
  using Ports = std::array<ArcadeInput::PortDefault, ArcadeInput::NUM_PORTS>;
  struct Case
  {
    const char* name;
    Ports ports;
    const char* summary;
  };
  const Case cases[] = {
    {"two equal, one different",
     {{{1, 2, {}}, {2, 0, {}}, {1, 2, {}}, {0, 0, {}}}},
     "2 x Arcade Controls / 8-Way, Trackball"},
    {"nothing connected", {{{0, 0, {}}, {0, 0, {}}, {0, 0, {}}, {0, 0, {}}}}, ""},
    {"mahjong panel, unknown type", {{{6, 2, {}}, {9, 0, {}}, {0, 0, {}}, {0, 0, {}}}}, "Mahjong Panel"},
    {"light guns, joystick ignored", {{{3, 1, {}}, {3, 2, {}}, {0, 0, {}}, {0, 0, {}}}}, "2 x Lightgun"},
    {"joystick modes differ", {{{1, 1, {}}, {1, 2, {}}, {1, 0, {}}, {4, 0, {}}}},
     "Arcade Controls / 4-Way, Arcade Controls / 8-Way, Arcade Controls, Driving / Racing"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FullscreenUI::FormatControlsSummary(std::span<const ArcadeInput::PortDefault>(c.ports)), c.summary)
      << c.name;
}

TEST_F(FullscreenLandingTest, GameFoldersKeepOrderAndDuplicates)
{
  s_state.game_list_folders = {{"stale", true}};
  MemorySettingsInterface si;
  FullscreenUI::GetGameListDirectories(si);
  EXPECT_TRUE(s_state.game_list_folders.empty());

  si.SetStringList("GameList", "Paths", {"/b", "/a"});
  si.SetStringList("GameList", "RecursivePaths", {"/a", "/c"});
  FullscreenUI::GetGameListDirectories(si);
  EXPECT_EQ(s_state.game_list_folders,
            (std::vector<std::pair<std::string, bool>>{{"/b", false}, {"/a", false}, {"/a", true}, {"/c", true}}));

  // Entering the game list reads the base layer's folders and the default view.
  m_settings.SetStringList("GameList", "Paths", {"/games"});
  m_settings.SetIntValue("Main", "DefaultFullscreenUIGameView", 1);
  FullscreenUI::SwitchToGameList();
  EXPECT_EQ(s_state.current_main_window, MainWindowType::GameList);
  EXPECT_EQ(s_state.game_list_view, 1u);
  EXPECT_EQ(s_state.game_list_folders, (std::vector<std::pair<std::string, bool>>{{"/games", false}}));
}

TEST_F(FullscreenLandingTest, CoverPathsAreProbedOnceUntilInvalidated)
{
  GameList::Entry found;
  found.path = "/games/game1.zip";
  found.serial = "game1";
  found.title = "Title One";
  GameList::Entry missing = found;
  missing.path = "/games/game2.zip";
  missing.serial = "game2";
  missing.title = "Title Two";
  const std::string cover = m_covers_folder.File("game1.png");
  ASSERT_TRUE(FileSystem::WriteStringToFile(cover.c_str(), "png", nullptr));

  FullscreenUI::GetGameListCover(&found);
  FullscreenUI::GetGameListCover(&missing);
  EXPECT_EQ(s_state.game_list_cover_paths.at(found.path), cover);
  EXPECT_EQ(s_state.game_list_cover_paths.at(missing.path), "");
  EXPECT_EQ(FullscreenUI::GetGameListCover(&missing), s_state.fallback_cover_texture.get());

  // A cover added later is not seen until the cache is invalidated and its task has run.
  const std::string later = m_covers_folder.File("game2.png");
  ASSERT_TRUE(FileSystem::WriteStringToFile(later.c_str(), "png", nullptr));
  FullscreenUI::GetGameListCover(&missing);
  EXPECT_EQ(s_state.game_list_cover_paths.at(missing.path), "");
  FullscreenUI::InvalidateCoverCache();
  EXPECT_EQ(s_state.game_list_cover_paths.size(), 2u);
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  EXPECT_TRUE(s_state.game_list_cover_paths.empty());
  FullscreenUI::GetGameListCover(&missing);
  EXPECT_EQ(s_state.game_list_cover_paths.at(missing.path), later);
}

TEST_F(FullscreenLandingTest, AResumeStateLeadsToTheLibraryFileOfItsSet)
{
  // A state's header names its set; an arcade save records no media path.
  const auto write_state = [this](const char* name, const char* serial) {
    SaveStateHeader header = {};
    header.magic = SaveStateHeader::ARCADE_MAGIC;
    header.version = SAVE_STATE_VERSION;
    header.data_uncompressed_size = 1;
    std::strncpy(header.title, "Title", sizeof(header.title) - 1);
    std::strncpy(header.serial, serial, sizeof(header.serial) - 1);
    const std::string path = m_save_folder.File(name);
    EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), &header, sizeof(header), nullptr));
    return path;
  };
  const std::string listed = write_state("Title.resume.sav", "GAME1");
  const std::string unlisted = write_state("Other.resume.sav", "game2");

  {
    const auto lock = GameList::LockEntries();
    GameList::Entry entry;
    entry.path = "/games/game1.zip";
    entry.serial = "game1";
    GameList::Internal::ReplaceOrAppendEntry(entry);
  }
  EXPECT_EQ(FullscreenUI::GetGamePathForSaveState(listed), "/games/game1.zip");
  EXPECT_EQ(FullscreenUI::GetGamePathForSaveState(unlisted), "");
  EXPECT_EQ(FullscreenUI::GetGamePathForSaveState(m_save_folder.File("missing.sav")), "");
}

} // namespace
