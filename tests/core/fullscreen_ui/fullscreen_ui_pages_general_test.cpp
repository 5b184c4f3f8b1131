// The general settings pages (game list, folders, system link, interface, audio, advanced) drawn as
// the settings window draws them: what each shows for an empty settings file, globally and per game,
// the rows that come and go with other settings, and the actions of the directory, language and
// address dialogs as the host sees them.
#include "fullscreen_ui_page_rows.h"

#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "util/imgui_icons.h"

#include "common/path.h"

#include "support/host_notifications.h"
#include "support/imgui_drawn_text.h"

#include <filesystem>

namespace {

using FullscreenUI::Internal::s_state;
using TestSupport::ExpectedRow;
using TestSupport::FindRow;
using TestSupport::RowsMatch;
using ImGuiManager::Key;

// Draws each general settings page through the page-row fixture and checks the rows recorded in
// m_rows, the values written to the base layer (m_settings) or the open game's layer, and the
// requests that reached the host. Presses go in as controller, keyboard or mouse events spread
// over several frames; dialogs are drawn at the frame's end, so their rows land in m_dialog_rows.
// Some requests are only posted and show up after RunPostedEmuThreadTasks has run. Folder paths,
// theme, language list and fullscreen query live outside the fixture, so the tests reset them.
std::string T(const char* icon, const char* text)
{
  return fmt::format("{} {}", icon, text);
}

class FullscreenGeneralPagesTest : public TestSupport::FullscreenPageRowsFixture
{
protected:
  void SetUp() override
  {
    FullscreenPageRowsFixture::SetUp();
    // Discards what was notified before the test body, so the first Requests() call reports only
    // what the test itself caused.
    TestSupport::TakeHostNotifications();
    // Saved by position: TearDown walks a pointer array in this same order, so a folder added here
    // must be added at the same place there.
    m_saved_folders = {EmuFolders::Cache,      EmuFolders::Covers,      EmuFolders::Bezels, EmuFolders::Crosshairs,
                       EmuFolders::SaveStates, EmuFolders::Screenshots, EmuFolders::Videos};
  }

  void TearDown() override
  {
    // Only one test installs a query, but it is removed here so that a failed ASSERT, which leaves
    // the test body early, cannot leave it installed.
    Host::SetFullscreenQuery(nullptr);
    std::string* folders[] = {&EmuFolders::Cache,      &EmuFolders::Covers,      &EmuFolders::Bezels,
                              &EmuFolders::Crosshairs, &EmuFolders::SaveStates, &EmuFolders::Screenshots,
                              &EmuFolders::Videos};
    for (size_t i = 0; i < std::size(folders); i++)
      *folders[i] = m_saved_folders[i];
    // The directory list is global state that the content directory test fills; left alone, its
    // temporary paths would show up as rows in a later test.
    s_state.game_list_folders.clear();
    FullscreenPageRowsFixture::TearDown();
  }

  // Returns a pointer that s_state still owns, so it is good only while that game stays open. A
  // failed switch is recorded without stopping the test, which is why callers assert that the
  // result is not null.
  SettingsInterface* OpenGame()
  {
    EXPECT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
    return s_state.game_settings_interface.get();
  }

  // The host requests of the pages since the last call, in order; other notifications left out.
  static std::vector<std::string> Requests()
  {
    // Taking the notifications empties the host's list, so each call covers only the time since
    // the last one, and those that match no prefix are dropped for good.
    std::vector<std::string> requests;
    for (std::string& text : TestSupport::TakeHostNotifications())
    {
      // The names are compared as prefixes because the recorded text goes on with the arguments,
      // as in "RefreshGameListAsync(0)". The bracket in "SetFullscreen(" keeps out longer names
      // that begin the same way.
      for (const char* prefix :
           {"RefreshGameListAsync", "OpenURL", "SetFullscreen(", "OnCoverDownloaderOpenRequested", "ChangeLanguage"})
      {
        if (text.starts_with(prefix))
          requests.push_back(std::move(text));
      }
    }
    return requests;
  }

  // The keyboard counterpart of PressPad: the key is down for one whole frame, since ImGui acts on
  // the change between frames, and two more frames let the release and whatever it started be
  // drawn.
  void PressKey(const TestSupport::PageFunction& page, Key key)
  {
    ImGuiManager::AddKeyEvent(key, true);
    DrawPage(page);
    ImGuiManager::AddKeyEvent(key, false);
    DrawPageFrames(page, 2);
  }

  // The large-font lines of a dialog window drawn in the last frame (spaces left out, icons '?').
  static std::vector<TestSupport::ImGuiDrawnLine> DialogLines(const std::string& name)
  {
    const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    // ImGui keeps a window's record after the window stops being drawn, so finding it by name is
    // not enough; Active tells whether the dialog was drawn in the last frame.
    if (!window || !window->Active)
      return {};
    return TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font);
  }

  // Clicks the line of the dialog that ends in `text`.
  void ClickDialogLine(const TestSupport::PageFunction& page, const std::string& name, std::string_view text)
  {
    for (const TestSupport::ImGuiDrawnLine& line : DialogLines(name))
    {
      // Matching the end skips the icon: the line for the apply button reads "?Apply". As spaces
      // are left out of the lines, a text containing a space would never match.
      if (line.text.ends_with(text))
      {
        // The offset puts the pointer inside the text rather than on its edge. The move gets a
        // frame of its own so that the button is already hovered when the mouse goes down, and
        // press and release are separate frames because a click needs both.
        ImGuiManager::AddMousePositionEvent(line.x + 2.0f, line.y + 5.0f);
        DrawPage(page);
        ImGuiManager::AddMouseButtonEvent(0, true);
        DrawPage(page);
        ImGuiManager::AddMouseButtonEvent(0, false);
        DrawPageFrames(page, 2);
        // Stops at the first match, because the click may have closed the dialog and the remaining
        // lines describe an older frame.
        return;
      }
    }
    ADD_FAILURE() << "no line " << text << " in " << name;
  }

  std::vector<std::string> m_saved_folders;
};

const TestSupport::PageFunction GAME_LIST_PAGE = &FullscreenUI::DrawGameListSettingsPage;
const TestSupport::PageFunction FOLDERS_PAGE = &FullscreenUI::DrawFoldersSettingsPage;
const TestSupport::PageFunction SYSTEM_LINK_PAGE = &FullscreenUI::DrawSystemLinkSettingsPage;
const TestSupport::PageFunction INTERFACE_PAGE = &FullscreenUI::DrawInterfaceSettingsPage;
const TestSupport::PageFunction AUDIO_PAGE = &FullscreenUI::DrawAudioSettingsPage;
const TestSupport::PageFunction ADVANCED_PAGE = &FullscreenUI::DrawAdvancedSettingsPage;

// --- Game list and folders --------------------------------------------------------------------------

TEST_F(FullscreenGeneralPagesTest, GameListAndFoldersPagesShowTheirRowsAndTheFoldersInForce)
{
  // Set before the first draw, because the covers row shows the folder in force as its summary
  // while its value stays empty.
  EmuFolders::Covers = "/data/covers";
  // No directories: "Add Content Directory", then the list settings at once.
  DrawPage(GAME_LIST_PAGE);
  EXPECT_TRUE(RowsMatch(m_rows, {{"Content Directories", "", false},
                                 {T(ICON_FA_FOLDER_PLUS, "Add Content Directory"), ""},
                                 {"List Settings", "", false},
                                 {T(ICON_FA_BORDER_ALL, "Default View"), "Game Grid"},
                                 {T(ICON_FA_SORT, "Sort By"), "Title"},
                                 {T(ICON_FA_SORT_ALPHA_DOWN, "Sort Reversed"), "false"},
                                 {"Artwork Settings", "", false},
                                 {T(ICON_FA_FOLDER, "Covers Directory"), ""},
                                 {T(ICON_FA_DOWNLOAD, "Download Artwork"), ""},
                                 {"Operations", "", false},
                                 {T(ICON_FA_SEARCH, "Scan For New Games"), ""},
                                 {T(ICON_FA_SEARCH_PLUS, "Rescan All Games"), ""}}));
  EXPECT_EQ(FindRow(m_rows, T(ICON_FA_FOLDER, "Covers Directory"))->summary, "/data/covers");

  const std::pair<const char*, std::string*> folders[] = {
    {"Cache Directory", &EmuFolders::Cache},           {"Covers Directory", &EmuFolders::Covers},
    {"Bezels Directory", &EmuFolders::Bezels},         {"Crosshairs Directory", &EmuFolders::Crosshairs},
    {"Save States Directory", &EmuFolders::SaveStates}, {"Screenshots Directory", &EmuFolders::Screenshots},
    {"Videos Directory", &EmuFolders::Videos}};
  // Each folder gets a path made from its own title, for example "/data/Cache Directory", so two
  // rows with their folders swapped would fail.
  for (const auto& [title, folder] : folders)
    *folder = std::string("/data/") + title;
  DrawPage(FOLDERS_PAGE);
  // One heading plus one row per folder. This has to be an ASSERT, since the loop below indexes
  // m_rows up to that size.
  ASSERT_EQ(m_rows.size(), std::size(folders) + 1);
  EXPECT_EQ(m_rows[0].title, "Folders");
  for (size_t i = 0; i < std::size(folders); i++)
  {
    EXPECT_EQ(m_rows[i + 1].title, T(ICON_FA_FOLDER, folders[i].first));
    EXPECT_EQ(m_rows[i + 1].summary, *folders[i].second);
    EXPECT_TRUE(m_rows[i + 1].enabled);
  }

  // The operations reach the host.
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, T(ICON_FA_SEARCH, "Scan For New Games")));
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, T(ICON_FA_SEARCH_PLUS, "Rescan All Games")));
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, T(ICON_FA_DOWNLOAD, "Download Artwork")));
  // The requests come back in the order of the presses; the argument is what separates a scan for
  // new games (0) from a full rescan (1).
  EXPECT_EQ(Requests(), (std::vector<std::string>{"RefreshGameListAsync(0)", "RefreshGameListAsync(1)",
                                                  "OnCoverDownloaderOpenRequested"}));
}

TEST_F(FullscreenGeneralPagesTest, ContentDirectoriesAreAddedRecursiveToggledRemovedAndOpened)
{
  TestSupport::TempDir root;
  const std::string flat = root.File("flat");
  const std::string deep = root.File("deep");
  // Only the flat directory is created, because the file selector is opened on it later; the deep
  // one exists as a settings entry alone and is still listed.
  std::filesystem::create_directory(flat);
  m_settings.SetStringList("GameList", "Paths", {flat});
  m_settings.SetStringList("GameList", "RecursivePaths", {deep});
  // The lists were written straight into the settings, so the page's directory list is built from
  // them by hand before the first draw.
  FullscreenUI::GetGameListDirectories(m_settings);
  const std::string flat_row = T(ICON_FA_FOLDER, flat.c_str());
  const std::string deep_row = T(ICON_FA_FOLDER, deep.c_str());

  DrawPage(GAME_LIST_PAGE);
  // Rows 0 and 1 are the heading and "Add Content Directory"; the directories follow, first those
  // of "Paths", then those of "RecursivePaths". A directory therefore changes its row when it
  // changes its list.
  ASSERT_EQ(m_rows[2].title, flat_row);
  EXPECT_EQ(m_rows[2].summary, "Not Scanning Subdirectories");
  ASSERT_EQ(m_rows[3].title, deep_row);
  EXPECT_EQ(m_rows[3].summary, "Scanning Subdirectories");

  // Adding a directory listed as flat moves it to the recursive list: listed once, scanned deep.
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, T(ICON_FA_FOLDER_PLUS, "Add Content Directory")));
  ASSERT_TRUE(ImGuiFullscreen::IsFileSelectorOpen());
  // Points the open selector straight at the directory instead of walking there through parent
  // folders, which would depend on where the temporary directory lies.
  ImGuiFullscreen::PopulateFileSelectorItems(flat);
  DrawPageFrames(GAME_LIST_PAGE, 2);
  // Down and then up leaves the focus on the first entry whether or not an entry was focused
  // before; ChooseOption relies on the same pair of presses.
  PressPad(GAME_LIST_PAGE, StandardPadControl::DPadDown);
  PressPad(GAME_LIST_PAGE, StandardPadControl::DPadUp);
  // The selector's first entry chooses the directory shown.
  PressPad(GAME_LIST_PAGE, StandardPadControl::FaceBottom);
  EXPECT_FALSE(ImGuiFullscreen::IsFileSelectorOpen());
  EXPECT_TRUE(m_settings.GetStringList("GameList", "Paths").empty());
  // The directory is appended, so the list is deep, then flat. With "Paths" now empty, deep takes
  // row 2 and flat row 3.
  EXPECT_EQ(m_settings.GetStringList("GameList", "RecursivePaths"), (std::vector<std::string>{deep, flat}));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"RefreshGameListAsync(0)"}));
  ASSERT_EQ(m_rows[3].title, flat_row);
  EXPECT_EQ(m_rows[3].summary, "Scanning Subdirectories");

  // Its menu: subdirectory scanning off, then removed.
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, flat_row));
  // The four entries are the ones this test picks in turn: open in the file browser, switch
  // subdirectory scanning, remove, and close.
  EXPECT_EQ(m_dialog_rows.size(), 4u);
  ASSERT_TRUE(ChooseOption(GAME_LIST_PAGE, T(ICON_FA_FOLDER_MINUS, "Disable Subdirectory Scanning")));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EXPECT_EQ(m_settings.GetStringList("GameList", "Paths"), (std::vector<std::string>{flat}));
  EXPECT_EQ(m_settings.GetStringList("GameList", "RecursivePaths"), (std::vector<std::string>{deep}));
  // Back in "Paths", the directory is listed ahead of the recursive ones again, which is row 2.
  EXPECT_EQ(m_rows[2].summary, "Not Scanning Subdirectories");
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, flat_row));
  ASSERT_TRUE(ChooseOption(GAME_LIST_PAGE, T(ICON_FA_TIMES, "Remove From List")));
  EXPECT_TRUE(m_settings.GetStringList("GameList", "Paths").empty());
  EXPECT_EQ(m_settings.GetStringList("GameList", "RecursivePaths"), (std::vector<std::string>{deep}));
  EXPECT_EQ(FindRow(m_rows, flat_row), nullptr);
  // One refresh for the scanning switch and one for the removal.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"RefreshGameListAsync(0)", "RefreshGameListAsync(0)"}));

  // A directory the base layer no longer holds: both lists stay as they are, the refresh still comes.
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, deep_row));
  // The settings change while the menu for the deep directory is already open, so its action runs
  // with a path that neither list contains.
  m_settings.DeleteValue("GameList", "RecursivePaths");
  m_settings.SetStringList("GameList", "Paths", {flat});
  ASSERT_TRUE(ChooseOption(GAME_LIST_PAGE, T(ICON_FA_TIMES, "Remove From List")));
  // The other directory survives, which shows that removal looks for the path itself and does not
  // clear or shorten the list blindly.
  EXPECT_EQ(m_settings.GetStringList("GameList", "Paths"), (std::vector<std::string>{flat}));
  EXPECT_TRUE(m_settings.GetStringList("GameList", "RecursivePaths").empty());
  EXPECT_EQ(Requests(), (std::vector<std::string>{"RefreshGameListAsync(0)"}));

  // Open in File Browser while fullscreen: out of fullscreen first, after the frame.
  Host::SetFullscreenQuery(+[] { return true; });
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, flat_row));
  ASSERT_TRUE(ChooseOption(GAME_LIST_PAGE, T(ICON_FA_FOLDER_OPEN, "Open in File Browser")));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  // Nothing has reached the host yet: the action is only posted during the frame, and it takes
  // effect when the posted tasks run below.
  EXPECT_TRUE(Requests().empty());
  TestSupport::RunPostedEmuThreadTasks();
  // The order matters as much as the content, since the window has to leave fullscreen before the
  // browser is opened.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"SetFullscreen(0|1)", "OpenURL(" + Path::CreateFileURL(flat) + ")"}));

  // "Close Menu" and a cancel change nothing.
  ASSERT_TRUE(ActivateRow(GAME_LIST_PAGE, flat_row));
  ASSERT_TRUE(ChooseOption(GAME_LIST_PAGE, T(ICON_FA_WINDOW_CLOSE, "Close Menu")));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EXPECT_EQ(m_settings.GetStringList("GameList", "Paths"), (std::vector<std::string>{flat}));
  // The posted tasks are run first, because a request that was wrongly posted would otherwise
  // still be waiting and the check would pass.
  TestSupport::RunPostedEmuThreadTasks();
  EXPECT_TRUE(Requests().empty());
}

// --- System link -------------------------------------------------------------------------------------

TEST_F(FullscreenGeneralPagesTest, SystemLinkRowsFollowTheEditedFilesOwnSwitchAndTheAddressIsStoredAsTyped)
{
  const std::string address_title = T(ICON_FA_DESKTOP, "Host IPv4 Address");
  // Enabled in the base layer only: a game's rows stay disabled.
  m_settings.SetBoolValue("SystemLink", "Enabled", true);
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  DrawPage(SYSTEM_LINK_PAGE);
  const std::string global = FullscreenUI::GetUseGlobalSettingText();
  EXPECT_TRUE(RowsMatch(m_rows, {{"Network", "", false},
                                 {T(ICON_FA_NETWORK_WIRED, "Enable System Link"), ""},
                                 {T(ICON_FA_HASHTAG, "Cabinet ID"), global, false},
                                 {address_title, "127.0.0.1", false},
                                 {T(ICON_FA_PLUG, "Port"), global, false}}));

  // Switched on for the game: the rows are enabled from the next frame, not in the frame of the press
  // (which draws the switch as it was).
  std::vector<TestSupport::PageRows> frames;
  // Keeps a copy of the rows of every frame, including those inside ActivateRow that would
  // otherwise be overwritten. This works because the recorder writes into m_rows while the page
  // draws, so the rows are complete when the draw function returns.
  const TestSupport::PageFunction page = [&] {
    FullscreenUI::DrawSystemLinkSettingsPage();
    frames.push_back(m_rows);
  };
  ASSERT_TRUE(ActivateRow(page, T(ICON_FA_NETWORK_WIRED, "Enable System Link")));
  EXPECT_EQ(game->GetOptionalBoolValue("SystemLink", "Enabled"), std::optional<bool>(true));
  // Row 1 is the switch. The last frame must show it on, or the loop below would only have
  // compared frames from before the press.
  ASSERT_EQ(frames.back()[1].value, "true");
  for (const TestSupport::PageRows& rows : frames)
  {
    // Rows 2 to 4 are compared with the switch value of their own frame, so a frame showing the
    // old switch with enabled rows, or the new one with disabled rows, would fail.
    for (size_t row = 2; row < 5; row++)
      EXPECT_EQ(rows[row].enabled, rows[1].value == "true") << row;
  }

  // The address dialog starts with "127.0.0.1"; emptied, it cannot be applied.
  const std::string apply = T(ICON_FA_CHECK, "Apply");
  ASSERT_TRUE(ActivateRow(SYSTEM_LINK_PAGE, address_title));
  std::vector<TestSupport::ImGuiDrawnLine> lines = DialogLines(address_title);
  // Dialog lines come without spaces and with icons replaced, but an address has neither, so it
  // can be compared exactly.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.text == "127.0.0.1"; }));
  ASSERT_NE(FindRow(m_dialog_rows, apply), nullptr);
  EXPECT_TRUE(FindRow(m_dialog_rows, apply)->enabled);
  // Enter edits the focused field with its text selected.
  PressKey(SYSTEM_LINK_PAGE, Key::DownArrow);
  PressKey(SYSTEM_LINK_PAGE, Key::UpArrow);
  PressKey(SYSTEM_LINK_PAGE, Key::Enter);
  PressKey(SYSTEM_LINK_PAGE, Key::Backspace);
  EXPECT_FALSE(FindRow(m_dialog_rows, apply)->enabled);

  // Typed text goes to the game's file as it is, under its change mark.
  s_state.game_settings_changed = false;
  // The last number is above 255, so this is no valid IPv4 address; that it is stored anyway shows
  // the text is not checked beyond being empty.
  ImGuiManager::AddTextInput("10.0.0.300");
  DrawPageFrames(SYSTEM_LINK_PAGE, 2);
  // Typing alone stores nothing: the value stays in the dialog until "Apply" is pressed.
  EXPECT_FALSE(game->ContainsValue("SystemLink", "ServerAddress"));
  ClickDialogLine(SYSTEM_LINK_PAGE, address_title, "Apply");
  EXPECT_EQ(game->GetStringValue("SystemLink", "ServerAddress", ""), "10.0.0.300");
  // The base layer has the switch on but must not receive the address, since the page edits the
  // game's layer.
  EXPECT_FALSE(m_settings.ContainsValue("SystemLink", "ServerAddress"));
  EXPECT_TRUE(s_state.game_settings_changed);
  EXPECT_EQ(FindRow(m_rows, address_title)->value, "10.0.0.300");

  // The next dialog starts with the stored address.
  ASSERT_TRUE(ActivateRow(SYSTEM_LINK_PAGE, address_title));
  lines = DialogLines(address_title);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.text == "10.0.0.300"; }));
}

// --- Interface ---------------------------------------------------------------------------------------

TEST_F(FullscreenGeneralPagesTest, InterfacePageRowsGloballyAndPerGame)
{
  const std::string global = FullscreenUI::GetUseGlobalSettingText();
  // Builds the golden table for both modes from one list, so the order of the rows is written down
  // once. The scale is a parameter because it is the one value that varies between the checks.
  const auto table = [](bool per_game, const std::string& osd_scale) {
    // For a game, an unset toggle has an empty value in place of the default, so the default
    // passed in counts only globally.
    const auto on = [per_game](bool value) { return per_game ? std::string() : std::string(value ? "true" : "false"); };
    std::vector<ExpectedRow> rows = {
      {"Behavior", "", false},
      {T(ICON_FA_PAUSE, "Pause On Start"), on(false)},
      {T(ICON_FA_VIDEO, "Pause On Focus Loss"), on(false)},
      {T(ICON_FA_GAMEPAD, "Pause On Controller Disconnection"), on(false)},
      {T(ICON_FA_POWER_OFF, "Confirm Power Off"), on(true)},
      {T(ICON_FA_WINDOW_MAXIMIZE, "Start Fullscreen"), on(false)},
      {T(ICON_FA_MOUSE, "Double-Click Toggles Fullscreen"), on(true)},
      {T(ICON_FA_MOUSE_POINTER, "Hide Cursor In Fullscreen"), on(true)},
      {T(ICON_FA_WAND_MAGIC, "Inhibit Screensaver"), on(true)},
      {T(ICON_FA_PAINT_BRUSH, "Use Light Theme"), on(false)},
      {T(ICON_FA_LANGUAGE, "UI Language"), "English"},
      {"Integration", "", false},
      {T(ICON_FA_CHARGING_STATION, "Enable Discord Presence"), on(false)},
      {"On-Screen Display", "", false},
      {T(ICON_FA_SEARCH, "OSD Scale"), osd_scale},
      {T(ICON_FA_LIST, "Show OSD Messages"), on(true)},
      {T(ICON_FA_CLOCK, "Show Speed"), on(false)},
      {T(ICON_FA_RULER, "Show FPS"), on(false)},
      {T(ICON_FA_BARS, "Show GPU Statistics"), on(false)},
      {T(ICON_FA_STOPWATCH, "Show Latency Statistics"), on(false)},
      {T(ICON_FA_BATTERY_HALF, "Show CPU Usage"), on(false)},
      {T(ICON_FA_SPINNER, "Show GPU Usage"), on(false)},
      {T(ICON_FA_RULER_HORIZONTAL, "Show Frame Times"), on(false)},
      {T(ICON_FA_RULER_VERTICAL, "Show Resolution"), on(false)},
    };
    // Index 5 is "Start Fullscreen", which a game's page does not have. The index counts the
    // heading as 0, so a row inserted above it must move this number too.
    if (per_game)
      rows.erase(rows.begin() + 5);
    return rows;
  };
  const auto matches = [&](bool per_game, const std::string& osd_scale) {
    return RowsMatch(m_rows, table(per_game, osd_scale));
  };

  DrawPage(INTERFACE_PAGE);
  EXPECT_TRUE(matches(false, "100%"));
  EXPECT_EQ(m_rows[1].kind, ImGuiFullscreen::MenuRowKind::Toggle);
  // A stored scale the settings do not take shows the scale in use; one they take shows as stored.
  for (const auto& [stored, shown] : {std::pair{"1500", "100%"}, std::pair{"x", "100%"}, std::pair{"250", "250%"}})
  {
    m_settings.SetStringValue("Display", "OSDScale", stored);
    DrawPage(INTERFACE_PAGE);
    EXPECT_TRUE(matches(false, shown)) << stored;
  }
  // The loop left "250" in the base layer; it is removed so that the game's page is compared
  // against an unset scale in both layers.
  m_settings.DeleteValue("Display", "OSDScale");
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  DrawPage(INTERFACE_PAGE);
  EXPECT_TRUE(matches(true, global));
  // A game's toggle needs a third state for "not set here", so the same row is of another kind
  // than on the global page.
  EXPECT_EQ(m_rows[1].kind, ImGuiFullscreen::MenuRowKind::ThreeWayToggle);
}

TEST_F(FullscreenGeneralPagesTest, LightThemeIsAppliedFromTheEditedLayerInTheFrameOfTheChange)
{
  const std::string title = T(ICON_FA_PAINT_BRUSH, "Use Light Theme");
  // The theme is a global, so the test starts from a known dark one; otherwise a light theme left
  // set would make the check in the press frame pass for nothing.
  ImGuiFullscreen::SetTheme(false);
  // The frame of the press draws the switch as it was and ends with the light theme.
  bool applied_in_press_frame = false;
  const TestSupport::PageFunction page = [&] {
    FullscreenUI::DrawInterfaceSettingsPage();
    // The row was recorded before the press took effect, so it still reads "false" while the
    // global theme is already light once the page returns. The result is gathered over all frames
    // because only one of them shows this pair.
    applied_in_press_frame |= ImGuiFullscreen::g_light_theme && FindRow(m_rows, title)->value == "false";
  };
  ASSERT_TRUE(ActivateRow(page, title));
  EXPECT_TRUE(applied_in_press_frame);
  EXPECT_TRUE(ImGuiFullscreen::g_light_theme);
  EXPECT_EQ(m_settings.GetOptionalBoolValue("Main", "UseLightFullscreenUITheme"), std::optional<bool>(true));

  // Per game: on, off, then back to the global setting, which reads as dark whatever the global value.
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  // The three presses take the game's value from unset to true, to false and back to unset. The
  // base layer still holds true from the first part, so the last dark result is not the global
  // value showing through.
  for (const bool expected : {true, false, false})
  {
    ASSERT_TRUE(ActivateRow(INTERFACE_PAGE, title));
    EXPECT_EQ(ImGuiFullscreen::g_light_theme, expected);
  }
  EXPECT_FALSE(game->ContainsValue("Main", "UseLightFullscreenUITheme"));
  // Leaves the dark theme for the tests that follow, as the theme is not part of the fixture.
  ImGuiFullscreen::SetTheme(false);
}

TEST_F(FullscreenGeneralPagesTest, OnlyLanguagesWithATranslationAreOfferedAndTheCurrentOneShown)
{
  const std::string title = T(ICON_FA_LANGUAGE, "UI Language");

  // A fresh install translates nothing: English alone, shown and checked.
  DrawPage(INTERFACE_PAGE);
  EXPECT_EQ(FindRow(m_rows, title)->value, "English");
  ASSERT_TRUE(ActivateRow(INTERFACE_PAGE, title));
  // ActivateRow ends with frames in which the dialog is already drawn, so its rows can be read
  // without drawing again.
  ASSERT_EQ(m_dialog_rows.size(), 1u);
  EXPECT_EQ(m_dialog_rows[0].title, "English [en]");
  // The entry for the current language is marked by a check icon in its value; the other entries
  // have an empty value.
  EXPECT_EQ(m_dialog_rows[0].value, ICON_FA_CHECK);
  // A cancel posts nothing.
  PressPad(INTERFACE_PAGE, StandardPadControl::FaceRight);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  // The number of tasks run is the evidence here: zero means that the cancel posted nothing at
  // all, not merely nothing that the host noticed.
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);

  // With more translations: a stored code that matches exactly is shown; any other (no translation,
  // another letter case, a name) shows English, which the program then speaks.
  static constexpr Host::LanguageInfo LANGUAGES[] = {
    {"en", "English"}, {"de", "Deutsch"}, {"ru", "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"}};
  TestSupport::SetAvailableLanguages(LANGUAGES);
  struct Case
  {
    const char* stored;
    const char* shown;
  };
  for (const Case& c : {Case{"de", "Deutsch"}, Case{"EN", "English"}, Case{"", "English"}, Case{"pt-BR", "English"},
                        Case{"Deutsch", "English"}})
  {
    m_settings.SetStringValue("Main", "Language", c.stored);
    DrawPage(INTERFACE_PAGE);
    EXPECT_EQ(FindRow(m_rows, title)->value, c.shown) << c.stored;
  }
  m_settings.SetStringValue("Main", "Language", "de");
  ASSERT_TRUE(ActivateRow(INTERFACE_PAGE, title));
  ASSERT_EQ(m_dialog_rows.size(), 3u);
  EXPECT_EQ(m_dialog_rows[1].title, "Deutsch [de]");
  EXPECT_EQ(m_dialog_rows[1].value, ICON_FA_CHECK);
  EXPECT_EQ(m_dialog_rows[0].value, "");
  // Closes the dialog before the game is opened, so that it does not take the presses meant for
  // the game's page.
  PressPad(INTERFACE_PAGE, StandardPadControl::FaceRight);

  // Chosen on a game's page: posted to the emulation thread, never written to the game's file; the
  // page shows the global language there too.
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  DrawPage(INTERFACE_PAGE);
  // The base layer still holds "de", so the row names that language and not the global-setting
  // text that other rows show for a game.
  EXPECT_EQ(FindRow(m_rows, title)->value, "Deutsch");
  ASSERT_TRUE(ActivateRow(INTERFACE_PAGE, title));
  ASSERT_TRUE(ChooseOption(INTERFACE_PAGE, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 [ru]"));
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  // Choosing changes nothing in the frame itself; the single posted task below carries the
  // language code to the host.
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 1u);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"ChangeLanguage(ru)"}));
  EXPECT_FALSE(game->ContainsValue("Main", "Language"));
  EXPECT_FALSE(s_state.game_settings_changed);
  // The language list is not a fixture member and the TearDown above does not touch it, so the
  // test clears it itself.
  TestSupport::SetAvailableLanguages({});
}

// --- Audio -------------------------------------------------------------------------------------------

TEST_F(FullscreenGeneralPagesTest, AudioPageRowsAndTheRowsThatDependOnOtherSettings)
{
  DrawPage(AUDIO_PAGE);
  EXPECT_TRUE(RowsMatch(m_rows, {{"Audio Control", "", false},
                                 {"Output Volume", "100%"},
                                 {"Fast Forward Volume", "100%"},
                                 {"Arcade Gain Adjustment", "0 dB"},
                                 {"Mute All Sound", "false"},
                                 {"Backend Settings", "", false},
                                 {"Audio Backend", "Cubeb"},
                                 {"Expansion Mode", "Disabled (Stereo)"},
                                 {"Stretch Mode", "Low Latency (Tight Sync)"},
                                 {"Buffer Size", "50 ms"},
                                 {"Low Latency Target", "10 ms"}}));

  // Resampling brings both latency rows from the next frame; minimal latency hides "Output Latency".
  ASSERT_TRUE(ActivateRow(AUDIO_PAGE, "Stretch Mode"));
  ASSERT_TRUE(ChooseOption(AUDIO_PAGE, "Resampling (Pitch Shift)"));
  EXPECT_EQ(m_settings.GetStringValue("Audio", "StretchMode", ""), "Resample");
  // The 11 rows of the first table plus the two latency rows, which take indexes 11 and 12.
  ASSERT_EQ(m_rows.size(), 13u);
  EXPECT_EQ(m_rows[11].title, "Output Latency");
  EXPECT_EQ(m_rows[11].value, "20 ms");
  EXPECT_EQ(m_rows[12].title, "Minimal Output Latency");
  // This press also stores the switch in the base layer, where the check of the game's page
  // further down finds it.
  ASSERT_TRUE(ActivateRow(AUDIO_PAGE, "Minimal Output Latency"));
  EXPECT_EQ(FindRow(m_rows, "Output Latency"), nullptr);
  EXPECT_EQ(FindRow(m_rows, "Minimal Output Latency")->value, "true");

  // Per game the effective values decide: the game's own unset minimal latency falls back to the global
  // "on". Cubeb has no WASAPI here: no back end shows "WASAPI RAW Output".
  m_settings.SetStringValue("Audio", "Backend", "SDL");
  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  DrawPage(AUDIO_PAGE);
  const std::string global = FullscreenUI::GetUseGlobalSettingText();
  // Twelve rows: the base layer's resampling brings in "Minimal Output Latency" although the game
  // stores no stretch mode, and the base layer's switch keeps "Output Latency" hidden although the
  // game's own row is empty.
  EXPECT_TRUE(RowsMatch(m_rows, {{"Audio Control", "", false},
                                 {"Output Volume", global},
                                 {"Fast Forward Volume", global},
                                 {"Arcade Gain Adjustment", global},
                                 {"Mute All Sound", ""},
                                 {"Backend Settings", "", false},
                                 {"Audio Backend", global},
                                 {"Expansion Mode", global},
                                 {"Stretch Mode", global},
                                 {"Buffer Size", global},
                                 {"Low Latency Target", global},
                                 {"Minimal Output Latency", ""}}));
  ASSERT_TRUE(ActivateRow(AUDIO_PAGE, "Audio Backend"));
  ASSERT_TRUE(ChooseOption(AUDIO_PAGE, "Cubeb"));
  EXPECT_EQ(game->GetStringValue("Audio", "Backend", ""), "Cubeb");
  EXPECT_EQ(m_settings.GetStringValue("Audio", "Backend", ""), "SDL");
  EXPECT_EQ(FindRow(m_rows, "WASAPI RAW Output"), nullptr);
}

// --- Advanced ----------------------------------------------------------------------------------------

TEST_F(FullscreenGeneralPagesTest, AdvancedPageRowsAndItsEnumerationNames)
{
  DrawPage(ADVANCED_PAGE);
  EXPECT_TRUE(RowsMatch(m_rows, {{"Logging Settings", "", false},
                                 {"Log Level", "Information"},
                                 {"Enable Detailed Debug Logging", "false"},
                                 {"Log To System Console", "false"},
                                 {"Log To Debug Console", "false"},
                                 {"Log To File", "false"},
                                 {"Debugging Settings", "", false},
                                 {"Use Debug GPU Device", "false"},
                                 {"Increase Timer Resolution", "true"},
                                 {"Display Settings", "", false},
                                 {"Show Status Indicators", "true"},
                                 {"Show Enhancement Settings", "false"},
                                 {"Wireframe Rendering", "Disabled"},
                                 {"CPU Emulation", "", false},
                                 {"Enable Recompiler Memory Exceptions", "false"},
                                 {"Enable Recompiler Block Linking", "true"},
                                 {"Recompiler Fast Memory Access", "MMap (Hardware, Fastest, 64-Bit Only)"}}));

  ASSERT_TRUE(ActivateRow(ADVANCED_PAGE, "Log Level"));
  ASSERT_TRUE(ChooseOption(ADVANCED_PAGE, "Developer"));
  // The file gets the level's short name "Dev", not the label "Developer" that the dialog shows.
  EXPECT_EQ(m_settings.GetStringValue("Logging", "LogLevel", ""), "Dev");
  EXPECT_TRUE(s_state.settings_changed);

  struct Case
  {
    const char* stored;
    const char* shown;
  };
  // A lower-case "info" is still recognised. A name that matches no level reads as the
  // global-setting text, although this is the base layer and has nothing above it.
  for (const Case& c : {Case{"info", "Information"}, Case{"Bogus", FullscreenUI::GetUseGlobalSettingText()}})
  {
    m_settings.SetStringValue("Logging", "LogLevel", c.stored);
    DrawPage(ADVANCED_PAGE);
    EXPECT_EQ(FindRow(m_rows, "Log Level")->value, c.shown) << c.stored;
  }
}

} // namespace
