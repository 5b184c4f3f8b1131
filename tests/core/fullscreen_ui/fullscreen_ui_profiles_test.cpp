// Arcade control configurations moved as a whole: the copy between settings interfaces, the input
// profiles saved and loaded through their dialogs in a temporary profile folder, and the running
// system taking a game's controls from the profile it names.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "core/arcade/arcade_input.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/input_hooks.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"
#include "util/input_manager.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include "support/imgui_drawn_text.h"
#include "support/temp_dir.h"

#include "fullscreen_ui_page_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using FullscreenUI::Internal::s_state;
using KeyValueList = std::vector<std::pair<std::string, std::string>>;

constexpr const char* PORT1 = "ArcadeControllerPort1";

KeyValueList Section(const SettingsInterface& si, const char* section)
{
  return si.GetKeyValueList(section);
}

std::optional<std::string> Text(const SettingsInterface& si, const char* section, const char* key)
{
  std::string value;
  return si.GetStringValue(section, key, &value) ? std::optional<std::string>(value) : std::nullopt;
}

bool NoPortKeys(const SettingsInterface& si)
{
  for (u32 port = 1; port <= 4; port++)
  {
    if (!si.GetKeyValueList(fmt::format("ArcadeControllerPort{}", port).c_str()).empty())
      return false;
  }
  return true;
}

// A driving port bound the way this interface's controls page and the desktop write it.
void WriteDrivingPort(SettingsInterface& si)
{
  si.SetStringValue(PORT1, "Type", "driving");
  si.SetStringList(PORT1, "Coin", {"Pad-0/Button6"});
  si.SetStringList(PORT1, "Accelerator", {"Pad-0/+Axis5", "Pad-0/Button0"});
  si.SetBoolValue(PORT1, "UseButtonsAsAxis", true);
  si.SetStringList(PORT1, "SteeringLeft", {"Pad-0/Button13"});
  si.SetStringList(PORT1, "SteeringRight", {"Pad-0/Button14"});
  si.SetIntValue(PORT1, "SteeringDeadzone", 12);
  si.SetIntValue(PORT1, "BrakeSensitivity", 150);
}

TEST(FullscreenControllerCopy, PortsAndPointerKeysFollowTheSource)
{
  MemorySettingsInterface src, dest;
  WriteDrivingPort(src);
  src.SetStringValue(PORT1, "TrackballLeft", "Pad-0/Button2");
  src.SetIntValue(PORT1, "CrosshairSize", 3);
  src.SetStringValue(PORT1, "Mystery", "dropped");
  src.SetStringValue("Pointer", "PointerXScale", "2.5");
  src.SetStringValue("Pointer", "PointerYScale", "abc");
  src.SetStringValue("Pointer", "PointerXInvert", "true");
  src.SetStringValue("Pointer", "PointerYInvert", "sideways");
  src.SetStringValue("Hotkeys", "Screenshot", "Pad-0/Button9");

  // What the destination held before: stale keys, a port the source lacks, its own profile flags.
  dest.SetStringValue(PORT1, "ClutchDeadzone", "40");
  dest.SetStringValue(PORT1, "Stale", "x");
  dest.SetStringValue("ArcadeControllerPort3", "Button1", "Pad-1/Button0");
  dest.SetStringValue("Pointer", "PointerYScale", "3");
  dest.SetStringValue("Pointer", "PointerYInvert", "true");
  dest.SetStringValue("Pointer", "Other", "kept");
  dest.SetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", true);
  dest.SetStringValue("ArcadeProfiles", "InputProfileName", "pads");
  dest.SetStringList("Hotkeys", "TogglePause", {"Pad-0/Button8", "Pad-0/Button7"});
  dest.SetStringValue("InputSources", "SDL", "true");
  const KeyValueList profiles = Section(dest, "ArcadeProfiles");
  const KeyValueList hotkeys = Section(dest, "Hotkeys");
  const KeyValueList sources = Section(dest, "InputSources");

  FullscreenUI::CopyArcadeControllerConfig(&dest, src);

  struct Expected
  {
    const char* key;
    std::optional<std::string> text;
  };
  for (const Expected& e : {Expected{"Type", "driving"}, Expected{"UseButtonsAsAxis", "true"},
                            Expected{"SteeringLeft", "Pad-0/Button13"}, Expected{"SteeringRight", "Pad-0/Button14"},
                            Expected{"SteeringDeadzone", "12"}, Expected{"BrakeSensitivity", "150"},
                            Expected{"TrackballLeft", "Pad-0/Button2"}, Expected{"CrosshairSize", "3"},
                            Expected{"ClutchDeadzone", std::nullopt}, Expected{"Stale", std::nullopt},
                            Expected{"Mystery", std::nullopt}})
  {
    EXPECT_EQ(Text(dest, PORT1, e.key), e.text) << e.key;
  }
  // Alternatives stay in their order.
  EXPECT_EQ(dest.GetStringList(PORT1, "Accelerator"), (std::vector<std::string>{"Pad-0/+Axis5", "Pad-0/Button0"}));
  EXPECT_TRUE(Section(dest, "ArcadeControllerPort3").empty());

  // Pointer numbers and switches are re-typed; unreadable ones go; other keys of the section stay.
  EXPECT_EQ(dest.GetFloatValue("Pointer", "PointerXScale", 0.0f), 2.5f);
  EXPECT_FALSE(dest.ContainsValue("Pointer", "PointerYScale"));
  EXPECT_EQ(Text(dest, "Pointer", "PointerXInvert"), "true");
  EXPECT_FALSE(dest.ContainsValue("Pointer", "PointerYInvert"));
  EXPECT_EQ(Text(dest, "Pointer", "Other"), "kept");

  EXPECT_EQ(Section(dest, "ArcadeProfiles"), profiles);
  EXPECT_EQ(Section(dest, "Hotkeys"), hotkeys);
  EXPECT_EQ(Section(dest, "InputSources"), sources);

  // A source with no ports leaves none.
  FullscreenUI::CopyArcadeControllerConfig(&dest, MemorySettingsInterface());
  EXPECT_TRUE(NoPortKeys(dest));
  EXPECT_EQ(Text(dest, "Pointer", "Other"), "kept");
}

class FullscreenProfilesTest : public TestSupport::FullscreenPageRowsFixture
{
protected:
  void SetUp() override
  {
    FullscreenPageRowsFixture::SetUp();
    if (HasFatalFailure())
      return;
    m_saved_hooks = InputManager::GetHooks();
    InputHooks::InstallCoreHooks();
    ASSERT_TRUE(std::filesystem::create_directory(m_profiles));
    EmuFolders::InputProfiles = m_profiles;
  }

  void TearDown() override
  {
    ImGuiFullscreen::CloseInputDialog();
    ImGuiFullscreen::CloseChoiceDialog();
    EmuFolders::InputProfiles.clear();
    InputManager::InstallHooks(m_saved_hooks);
    FullscreenPageRowsFixture::TearDown();
  }

  // The frame's dialogs and toast over an empty page.
  void Frames(int count) { DrawPageFrames(NO_PAGE, count); }

  void Press(StandardPadControl control) { PressPad(NO_PAGE, control); }
  bool Choose(std::string_view title) { return ChooseOption(NO_PAGE, title); }

  // Whether the last frame's toast reads `message` (spaces are not drawn).
  static bool ToastShows(std::string_view message)
  {
    std::string drawn;
    for (const TestSupport::ImGuiDrawnLine& line :
         TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), ImGuiFullscreen::g_medium_font))
      drawn += line.text;
    std::string wanted(message);
    wanted.erase(std::remove(wanted.begin(), wanted.end(), ' '), wanted.end());
    return drawn.find(wanted) != std::string::npos;
  }

  std::vector<std::string> DialogTitles() const
  {
    std::vector<std::string> titles;
    for (const ImGuiFullscreen::MenuRowRecord& row : m_dialog_rows)
      titles.push_back(row.title);
    return titles;
  }

  // Types a profile name into the open name dialog, whose field takes the typing at once, and confirms
  // it with the controller.
  void EnterName(std::string_view name)
  {
    Frames(2);
    ImGuiManager::AddTextInput(name);
    Frames(2);
    Press(StandardPadControl::DPadDown);
    Press(StandardPadControl::FaceBottom);
  }

  std::string ProfilePath(const char* name) const { return Path::Combine(m_profiles, fmt::format("{}.ini", name)); }

  static void WriteFile(const std::string& path, std::string_view text)
  {
    ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), text.data(), text.size(), nullptr));
  }

  std::unique_ptr<INISettingsInterface> ReadProfile(const char* name) const
  {
    auto profile = std::make_unique<INISettingsInterface>(ProfilePath(name));
    EXPECT_TRUE(profile->Load(nullptr)) << name;
    return profile;
  }

  SettingsInterface* OpenGame()
  {
    EXPECT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
    return s_state.game_settings_interface.get();
  }

  inline static const TestSupport::PageFunction NO_PAGE = [] {};
  InputManager::Hooks m_saved_hooks;
  // The profile folder inside a folder of the test's, so that a name escaping it stays in there too.
  TestSupport::TempDir m_root;
  const std::string m_profiles = Path::Combine(m_root.Path(), "inputprofiles");
};

TEST_F(FullscreenProfilesTest, WithoutProfilesLoadSaysSoAndSaveAsksForAName)
{
  FullscreenUI::DoLoadInputProfile();
  Frames(1);
  EXPECT_TRUE(ToastShows("No input profiles available."));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());

  FullscreenUI::DoSaveInputProfile();
  Frames(2);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  const std::vector<std::string> titles = DialogTitles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "\xEF\x99\x9E Create"), titles.end())
    << ::testing::PrintToString(titles);

  // With no name the create button is off: the controller passes over it to cancel, which writes
  // nothing. Then a name saves the base layer's controls without hotkeys.
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::FaceBottom);
  EXPECT_TRUE(std::filesystem::is_empty(m_profiles));
  WriteDrivingPort(m_settings);
  m_settings.SetStringValue("Hotkeys", "Screenshot", "Pad-0/Button9");
  FullscreenUI::DoSaveNewInputProfile();
  EnterName("Cab");
  EXPECT_TRUE(ToastShows("Input profile 'Cab' saved."));
  const auto profile = ReadProfile("Cab");
  EXPECT_EQ(Text(*profile, PORT1, "SteeringLeft"), "Pad-0/Button13");
  EXPECT_TRUE(Section(*profile, "Hotkeys").empty());
  EXPECT_TRUE(Section(*profile, "ArcadeProfiles").empty());
}

TEST_F(FullscreenProfilesTest, SavingReplacesTheWholeFileWithTheEditedLayersControls)
{
  WriteFile(ProfilePath("Old"), "[ArcadeControllerPort1]\nStale = 1\nButton1 = Pad-0/Button1\n[Other]\nKey = 1\n"
                                "[ArcadeProfiles]\nUseProfileHotkeyBindings = true\n");
  m_settings.SetStringValue(PORT1, "Type", "arcade");
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  WriteDrivingPort(*game);
  game->SetStringList("Hotkeys", "Screenshot", {"Pad-0/Button9", "Pad-0/Button10"});

  FullscreenUI::DoSaveInputProfile();
  Frames(2);
  EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"Create New...", "Old"}));
  ASSERT_TRUE(Choose("Old"));
  EXPECT_TRUE(ToastShows("Input profile 'Old' saved."));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());

  // The game's controls and, saved per game, its hotkeys; nothing of the old file survives.
  const auto profile = ReadProfile("Old");
  EXPECT_EQ(Text(*profile, PORT1, "Type"), "driving");
  EXPECT_EQ(profile->GetStringList(PORT1, "Accelerator"), game->GetStringList(PORT1, "Accelerator"));
  EXPECT_EQ(profile->GetStringList("Hotkeys", "Screenshot"),
            (std::vector<std::string>{"Pad-0/Button9", "Pad-0/Button10"}));
  EXPECT_FALSE(profile->ContainsValue(PORT1, "Stale"));
  EXPECT_FALSE(profile->ContainsValue(PORT1, "Button1"));
  EXPECT_TRUE(Section(*profile, "Other").empty());
  EXPECT_TRUE(Section(*profile, "ArcadeProfiles").empty());

  // "Create New..." leads to the name dialog.
  FullscreenUI::DoSaveInputProfile();
  ASSERT_TRUE(Choose("Create New..."));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EnterName("Second");
  EXPECT_TRUE(ToastShows("Input profile 'Second' saved."));
  EXPECT_EQ(Text(*ReadProfile("Second"), PORT1, "SteeringLeft"), "Pad-0/Button13");
}

TEST_F(FullscreenProfilesTest, LoadingReplacesPortsAndPerGameTheHotkeys)
{
  WriteFile(ProfilePath("Pads"), "[ArcadeControllerPort1]\nType = arcade\nButton1 = Pad-0/Button3\n"
                                 "Button1 = Pad-0/Button4\n[Hotkeys]\nScreenshot = Pad-0/Button9\n");
  m_settings.SetStringValue(PORT1, "Type", "driving");
  m_settings.SetStringValue(PORT1, "Stale", "1");
  m_settings.SetStringValue("Hotkeys", "TogglePause", "Pad-0/Button8");

  // Globally: the port section becomes the profile's, the hotkeys stay.
  FullscreenUI::DoLoadInputProfile();
  ASSERT_TRUE(Choose("Pads"));
  EXPECT_TRUE(ToastShows("Input profile 'Pads' loaded."));
  EXPECT_EQ(Section(m_settings, PORT1),
            (KeyValueList{{"Type", "arcade"}, {"Button1", "Pad-0/Button3"}, {"Button1", "Pad-0/Button4"}}));
  EXPECT_EQ(Text(m_settings, "Hotkeys", "TogglePause"), "Pad-0/Button8");
  EXPECT_FALSE(m_settings.ContainsValue("Hotkeys", "Screenshot"));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());

  // The layer is the one edited when the entry is chosen: the game's file, opened after the dialog.
  m_settings.SetStringValue(PORT1, "Stale", "1");
  s_state.settings_changed = false;
  FullscreenUI::DoLoadInputProfile();
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  game->SetStringValue("Hotkeys", "TogglePause", "Pad-0/Button7");
  ASSERT_TRUE(Choose("Pads"));
  EXPECT_EQ(game->GetStringList(PORT1, "Button1"), (std::vector<std::string>{"Pad-0/Button3", "Pad-0/Button4"}));
  EXPECT_EQ(Text(*game, "Hotkeys", "Screenshot"), "Pad-0/Button9");
  EXPECT_FALSE(game->ContainsValue("Hotkeys", "TogglePause"));
  EXPECT_TRUE(s_state.game_settings_changed);
  EXPECT_FALSE(s_state.settings_changed);
  EXPECT_EQ(Text(m_settings, PORT1, "Stale"), "1");
}

TEST_F(FullscreenProfilesTest, FailuresCancelsAndUnsafeNamesChangeNothing)
{
  WriteFile(ProfilePath("Gone"), "[ArcadeControllerPort1]\nType = arcade\n");
  m_settings.SetStringValue(PORT1, "Type", "driving");
  const KeyValueList port = Section(m_settings, PORT1);

  // Cancelled: no change and no message.
  FullscreenUI::DoLoadInputProfile();
  Frames(2);
  Press(StandardPadControl::FaceRight);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EXPECT_FALSE(ToastShows("'Gone'"));
  EXPECT_EQ(Section(m_settings, PORT1), port);

  // The file vanished between the list and the choice.
  FullscreenUI::DoLoadInputProfile();
  Frames(2);
  ASSERT_TRUE(FileSystem::DeleteFile(ProfilePath("Gone").c_str(), nullptr));
  ASSERT_TRUE(Choose("Gone"));
  EXPECT_TRUE(ToastShows("Failed to load 'Gone'."));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EXPECT_EQ(Section(m_settings, PORT1), port);
  EXPECT_FALSE(s_state.settings_changed);

  // Names that would leave the profile folder are refused, typed or passed on.
  FullscreenUI::DoSaveNewInputProfile();
  EnterName("../x");
  EXPECT_TRUE(ToastShows("Failed to save input profile '../x'."));
  for (const char* name : {"a/b", ".", "..", ""})
  {
    FullscreenUI::SaveInputProfileAs(name);
    Frames(1);
    EXPECT_TRUE(ToastShows(fmt::format("Failed to save input profile '{}'.", name))) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(m_profiles));
  EXPECT_FALSE(std::filesystem::exists(Path::Combine(m_root.Path(), "x.ini")));
}

// The desktop reads a profile through arcade input's port copy: one saved here must carry every
// key of the driving port that the desktop keeps.
TEST_F(FullscreenProfilesTest, AProfileSavedHereLoadsOnTheDesktopUnchanged)
{
  WriteDrivingPort(m_settings);
  FullscreenUI::SaveInputProfileAs("Wheel");
  const auto profile = ReadProfile("Wheel");
  MemorySettingsInterface desktop;
  ArcadeInput::LoadPortConfig(desktop, *profile, nullptr);
  for (const char* key : {"Type", "Coin", "UseButtonsAsAxis", "SteeringLeft", "SteeringRight", "SteeringDeadzone",
                          "BrakeSensitivity"})
    EXPECT_EQ(desktop.GetStringList(PORT1, key), m_settings.GetStringList(PORT1, key)) << key;
}

// The running system: a game naming a profile takes its controls from it, one with its own
// configuration from its own file.
TEST_F(FullscreenProfilesTest, ARunningGameUsesTheProfileItNamesUnlessItHasItsOwnControls)
{
  WriteDrivingPort(m_settings);
  FullscreenUI::SaveInputProfileAs("Wheel");
  m_settings.SetStringValue(PORT1, "SteeringLeft", "Pad-0/Base");

  static std::string s_seen;
  InputManager::Hooks hooks = InputManager::GetHooks();
  hooks.register_arcade_bindings = [](SettingsInterface& si) { s_seen = si.GetStringValue(PORT1, "SteeringLeft", ""); };
  InputManager::InstallHooks(hooks);
  System::UpdateRunningGame("/roms/game1.zip", nullptr, false, nullptr);

  struct Case
  {
    const char* game_file;
    const char* expected;
  };
  for (const Case& c :
       {Case{"[ArcadeProfiles]\nInputProfileName = Wheel\n[ArcadeControllerPort1]\nSteeringLeft = Pad-0/Game\n",
             "Pad-0/Button13"},
        Case{"[ArcadeProfiles]\nUseGameSettingsForArcadeInput = true\nInputProfileName = Wheel\n"
             "[ArcadeControllerPort1]\nSteeringLeft = Pad-0/Game\n",
             "Pad-0/Game"}})
  {
    WriteFile(System::GetGameSettingsPath("game1"), c.game_file);
    System::UpdateGameSettingsLayer();
    s_seen.clear();
    System::LoadSettings(false);
    EXPECT_EQ(s_seen, c.expected) << c.game_file;
  }

  System::ClearRunningGame();
  System::UpdateGameSettingsLayer();
  g_settings = Settings();
}

} // namespace
