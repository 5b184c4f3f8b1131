// The fullscreen game list over a small arcade database and library, on a graphics device without a
// GPU: its display order and search, the grid titles and information lines, starting a set, and the
// launch options chosen from their dialog with a fake controller.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_input_private.h"
#include "core/fullscreen_ui/arcade/fullscreen_ui_game_list.h"
#include "core/arcade/game_list.h"
#include "core/arcade/game_list_private.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include "core/arcade/archive_writer.h"
#include "core/arcade/arcade_test_util.h"
#include "core/save_state/arcade/arcade_save_files.h"
#include "fullscreen_ui_machine.h"
#include "support/host_achievements.h"
#include "support/host_error_reports.h"
#include "support/host_notifications.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using FullscreenUI::GameListSortItem;
using FullscreenUI::MainWindowType;
using FullscreenUI::Internal::s_state;

struct Set
{
  const char* name;
  const char* title;
  const char* fields;
};

// Four sets whose keys order differently: set names in byte order put "Zgame" first, titles ignoring
// case put "Alpha" first; two share a year, two a manufacturer, two a controls summary.
constexpr Set SETS[] = {
  {"Zgame", "beta", "system: gnet, manufacturer: Maker, year: 1998, genre: Fighting, "
                    "controls: {ports: [{type: arcade, joystick: eight_way}]}"},
  {"agame", "Alpha", "system: gnet, manufacturer: Maker, year: 1998, genre: Shooter, "
                     "controls: {ports: [{type: trackball}]}"},
  {"mgame", "Charlie", "system: other, manufacturer: Acme, year: 1995, genre: Fighting"},
  {"ngame", "delta", "system: other, manufacturer: Zed, year: 2001, genre: Puzzle, "
                     "controls: {ports: [{type: arcade, joystick: eight_way}]}"},
};
constexpr u64 PLAYED[] = {100, 10, 100, 0};
constexpr s64 LAST[] = {50, 500, 0, 50};

std::string GameYaml(const char* name, std::string_view fields, std::string_view extra = {})
{
  const std::string_view maker = (fields.find("manufacturer:") == std::string_view::npos) ? ", manufacturer: Maker" : "";
  const std::string_view year = (fields.find("year:") == std::string_view::npos) ? ", year: 2000" : "";
  return fmt::format("  {}: {{title: {}, {}{}{}, hardwareProfile: p, setFormat: non_merged, status: working{}}}\n",
                     name, name, fields, maker, year, extra);
}

class GameListScreenTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Arcade::InstallCoreHooks();
    EmuFolders::SaveStates = m_save_folder.Path();
    m_saved_data_root = std::exchange(EmuFolders::DataRoot, m_data_folder.Path());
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
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    EmuFolders::SaveStates.clear();
    EmuFolders::DataRoot = m_saved_data_root;
  }

  void LoadDatabase(const std::string& games, std::string_view systems = {})
  {
    // The machine's start looked for a database already and remembered that it found none; the frame
    // pointed the resources folder at the program's fonts.
    ArcadeDatabase::Internal::ResetForTest();
    const std::string resources = std::exchange(EmuFolders::Resources, m_database.Dir().Path());
    const bool loaded = m_database.Load(ArcadeTest::MakeDocument(games, systems));
    EmuFolders::Resources = resources;
    ASSERT_TRUE(loaded);
    ArcadeInput::Internal::ResetLayoutTablesForTest();
  }

  // The four sets of SETS listed with their titles and play times, and one file the database does not know.
  void LoadSortLibrary()
  {
    std::string games;
    for (const Set& set : SETS)
      games += GameYaml(set.name, set.fields);
    LoadDatabase(games);
    const auto lock = GameList::LockEntries();
    for (size_t i = 0; i < std::size(SETS); i++)
      AddEntry(SETS[i].name, SETS[i].title, PLAYED[i], LAST[i]);
    AddEntry("unknown", "Unknown", 0, 0);
  }

  GameList::Entry AddEntry(const std::string& serial, const std::string& title, u64 played = 0, s64 last = 0,
                           std::string path = {})
  {
    GameList::Entry entry;
    entry.path = path.empty() ? ("/games/" + serial + ".zip") : std::move(path);
    entry.serial = serial;
    entry.title = title;
    entry.total_played_time = played;
    entry.last_played_time = last;
    const auto lock = GameList::LockEntries();
    GameList::Internal::ReplaceOrAppendEntry(entry);
    return entry;
  }

  static std::vector<std::string> DisplayedSets()
  {
    const auto lock = GameList::LockEntries();
    FullscreenUI::SortGameList();
    std::vector<std::string> sets;
    for (const GameList::Entry* entry : s_state.game_list_sorted_entries)
      sets.push_back(entry->serial);
    return sets;
  }

  static void Drain()
  {
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeHostNotifications();
    TestSupport::TakeAchievementsNotifications();
    TestSupport::TakeHostErrorReports();
  }

  size_t Frame()
  {
    m_frame.StepFrame();
    FullscreenUI::Render();
    return TestSupport::RunPostedEmuThreadTasks();
  }

  size_t PressPad(StandardPadControl control)
  {
    ImGuiManager::AddGamepadEvent(control, true);
    size_t tasks = Frame();
    ImGuiManager::AddGamepadEvent(control, false);
    tasks += Frame();
    return tasks;
  }

  // The medium-font lines drawn over everything, the toasts, one of which holds `text`.
  static bool ToastShown(const char* text)
  {
    for (const TestSupport::ImGuiDrawnLine& line :
         TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), ImGuiFullscreen::g_medium_font))
    {
      if (line.text.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

  static std::vector<std::string> DialogRows(const std::string& title)
  {
    std::vector<std::string> rows;
    const ImGuiWindow* window = ImGui::FindWindowByName((title + "##choice_dialog").c_str());
    if (window && window->Active)
    {
      for (const TestSupport::ImGuiDrawnLine& line :
           TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
        rows.push_back(line.text);
    }
    return rows;
  }

  // Opens the entry's launch options and picks the option at `index` with the controller; -1 cancels.
  size_t ChooseOption(const std::string& path, int index)
  {
    {
      const auto lock = GameList::LockEntries();
      FullscreenUI::HandleGameListOptions(GameList::GetEntryForPath(path));
    }
    size_t tasks = Frame() + Frame() + Frame();
    EXPECT_TRUE(ImGuiFullscreen::IsChoiceDialogOpen());
    if (index < 0)
      return tasks + PressPad(StandardPadControl::FaceRight);
    for (int i = 0; i < index; i++)
      tasks += PressPad(StandardPadControl::DPadDown);
    tasks += PressPad(StandardPadControl::FaceBottom);
    EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
    return tasks;
  }

  static std::string WriteState(const char* serial, s32 slot)
  {
    const std::string path = System::GetGameSaveStateFileName(serial, slot);
    ArcadeTest::WriteSaveFile(path, ArcadeTest::MakeSaveMetadata(serial, slot, 1700000000));
    return path;
  }

  ArcadeTest::DatabaseFixture m_database;
  TestSupport::TempDir m_bios_folder;
  TestSupport::TempDir m_save_folder;
  TestSupport::TempDir m_data_folder;
  std::string m_saved_data_root;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

TEST_F(GameListScreenTest, EveryKeyOrdersForwardAndReverseWithTitlesBreakingTies)
{
  LoadSortLibrary();
  struct Case
  {
    s32 key;
    std::vector<std::string> order;
  };
  const Case cases[] = {
    {0, {"agame", "Zgame", "mgame", "ngame"}},  // titles ignoring case
    {1, {"Zgame", "agame", "mgame", "ngame"}},  // set names byte by byte
    {2, {"mgame", "agame", "Zgame", "ngame"}},  // manufacturers, equal ones by title
    {3, {"mgame", "agame", "Zgame", "ngame"}},  // years, 1998 twice
    {4, {"Zgame", "mgame", "ngame", "agame"}},  // genres
    {5, {"agame", "Zgame", "mgame", "ngame"}},  // systems
    {6, {"mgame", "Zgame", "ngame", "agame"}},  // controls: none, 8-way twice, trackball
    {7, {"ngame", "agame", "Zgame", "mgame"}},  // least played first
    {8, {"agame", "Zgame", "ngame", "mgame"}},  // most recently played first
    {-1, {"agame", "Zgame", "mgame", "ngame"}}, // out of range: by title
    {9, {"agame", "Zgame", "mgame", "ngame"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.key);
    m_settings.SetIntValue("Main", "FullscreenUIGameSort", c.key);
    m_settings.SetBoolValue("Main", "FullscreenUIGameSortReverse", false);
    EXPECT_EQ(DisplayedSets(), c.order);
    m_settings.SetBoolValue("Main", "FullscreenUIGameSortReverse", true);
    EXPECT_EQ(DisplayedSets(), std::vector<std::string>(c.order.rbegin(), c.order.rend()));

    // A strict weak order over every pair and triple, both ways round.
    std::vector<GameListSortItem> items;
    const auto lock = GameList::LockEntries();
    FullscreenUI::BuildGameListSortItems({}, true, &items);
    ASSERT_EQ(items.size(), 4u);
    for (bool reverse : {false, true})
    {
      const auto less = [&](size_t a, size_t b) {
        return FullscreenUI::CompareGameListItems(items[a], items[b], c.key, reverse);
      };
      for (size_t a = 0; a < items.size(); a++)
      {
        EXPECT_FALSE(less(a, a));
        for (size_t b = 0; b < items.size(); b++)
        {
          EXPECT_FALSE(less(a, b) && less(b, a));
          for (size_t d = 0; d < items.size(); d++)
          {
            if (less(a, b) && less(b, d))
            {
              EXPECT_TRUE(less(a, d));
            }
            const bool ab = !less(a, b) && !less(b, a), bd = !less(b, d) && !less(d, b);
            if (ab && bd)
            {
              EXPECT_TRUE(!less(a, d) && !less(d, a));
            }
          }
        }
      }
    }
  }
}

TEST_F(GameListScreenTest, SearchKeepsSetsByAnyFieldAndAnEmptyTextClearsIt)
{
  LoadSortLibrary();
  struct Case
  {
    std::string text;
    std::vector<std::string> sets;
  };
  const Case cases[] = {
    {"8-WAY", {"Zgame", "ngame"}},        // only in the controls summary, in another case
    {"199", {"agame", "Zgame", "mgame"}}, // digits of the years
    {"aCmE", {"mgame"}},                  // the manufacturer
    {"ngame.ZIP", {"ngame"}},             // the library path
    {std::string(300, 'x'), {}},          // longer than every field
    {"", {"agame", "Zgame", "mgame", "ngame"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    s_state.game_list_search_text = c.text;
    EXPECT_EQ(DisplayedSets(), c.sets);
  }

  // The dialog's OK with nothing typed clears a search that was set.
  s_state.current_main_window = MainWindowType::None;
  s_state.game_list_search_text = "8-way";
  FullscreenUI::OpenGameListSearch();
  Frame();
  Frame();
  const std::string title = std::string(ICON_FA_SEARCH) + " Search Arcade Sets";
  const ImGuiWindow* dialog = ImGui::FindWindowByName(title.c_str());
  ASSERT_TRUE(dialog && dialog->Active);
  bool clicked = false;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(dialog->DrawList, ImGuiFullscreen::g_large_font))
  {
    if (line.text != "?Apply")
      continue;
    ImGuiManager::AddMousePositionEvent(line.x + 2.0f, line.y + 5.0f);
    Frame();
    ImGuiManager::AddMouseButtonEvent(0, true);
    Frame();
    ImGuiManager::AddMouseButtonEvent(0, false);
    Frame();
    clicked = true;
    break;
  }
  ASSERT_TRUE(clicked);
  EXPECT_EQ(s_state.game_list_search_text, "");
  EXPECT_EQ(ImGuiFullscreen::GetQueuedFocusResetType(), ImGuiFullscreen::FocusResetType::ViewChanged);
  EXPECT_EQ(DisplayedSets().size(), 4u);
}

TEST_F(GameListScreenTest, OneKeyActsPerFrameAndTheViewKeyComesFirst)
{
  LoadSortLibrary();
  FullscreenUI::SwitchToGameList();
  Frame();
  const auto press = [this](std::initializer_list<ImGuiManager::Key> keys) {
    for (ImGuiManager::Key key : keys)
      ImGuiManager::AddKeyEvent(key, true);
    Frame();
    for (ImGuiManager::Key key : keys)
      ImGuiManager::AddKeyEvent(key, false);
    Frame();
  };
  const auto heading_title = []() {
    const ImGuiWindow* heading = ImGui::FindWindowByName("gamelist_view");
    std::vector<std::string> lines;
    if (heading && heading->Active)
    {
      for (const TestSupport::ImGuiDrawnLine& line :
           TestSupport::ReadImGuiDrawListLines(heading->DrawList, ImGuiFullscreen::g_large_font))
        lines.push_back(line.text);
    }
    // One line: the back icon, the title and the three view icons.
    return lines.empty() ? std::string() : lines[0];
  };

  EXPECT_EQ(heading_title(), "?GameGrid???");
  press({ImGuiManager::Key::F1, ImGuiManager::Key::F2, ImGuiManager::Key::F4});
  EXPECT_EQ(s_state.game_list_view, 1u);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::GameList);
  EXPECT_EQ(ImGui::FindWindowByName((std::string(ICON_FA_SEARCH) + " Search Arcade Sets").c_str()), nullptr);
  EXPECT_EQ(heading_title(), "?GameList???");
  const ImGuiWindow* columns = ImGui::FindWindowByName("fullscreen_ui_columns_parent");
  EXPECT_TRUE(columns && columns->Active);

  // A view the settings file names but this screen does not know is drawn as the grid.
  s_state.game_list_view = 7;
  Frame();
  EXPECT_EQ(heading_title(), "?GameGrid???");
  const ImGuiWindow* grid = ImGui::FindWindowByName("game_grid");
  EXPECT_TRUE(grid && grid->Active);
  EXPECT_FALSE(columns->Active);

  press({ImGuiManager::Key::F2});
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Settings);
  EXPECT_EQ(s_state.settings_page, FullscreenUI::SettingsPageId::GameList);
}

// Measured as one unit a byte: a title that fits is whole, a longer one is cut on a character
// boundary to the longest part that fits with the dots.
TEST(GameListGridTitle, CutsToWhatFitsTheTileOnACharacterBoundary)
{
  const auto bytes = [](std::string_view text) { return static_cast<float>(text.size()); };
  const std::string exact(40, 'a');
  EXPECT_EQ(FullscreenUI::GetGridTitle(exact, 40.0f, bytes), exact);
  EXPECT_EQ(FullscreenUI::GetGridTitle(std::string(41, 'b'), 40.0f, bytes), std::string(37, 'b') + "...");
  // A three-byte character across the cut is left out whole; one that ends at it is kept.
  const std::string across = std::string(36, 'c') + "\xE2\x82\xAC" + "dd";
  EXPECT_EQ(FullscreenUI::GetGridTitle(across, 40.0f, bytes), std::string(36, 'c') + "...");
  const std::string ending = std::string(34, 'e') + "\xE2\x82\xAC" + "ffff";
  EXPECT_EQ(FullscreenUI::GetGridTitle(ending, 40.0f, bytes), std::string(34, 'e') + "\xE2\x82\xAC" + "...");
  // Nothing fits but the dots.
  EXPECT_EQ(FullscreenUI::GetGridTitle("long", 3.0f, bytes), "...");
}

TEST(GameListFolder, IsThePathUpToItsLastSlash)
{
  EXPECT_EQ(FullscreenUI::GetContainingFolder("/games/zn/set.zip"), "/games/zn");
  EXPECT_EQ(FullscreenUI::GetContainingFolder("/games/a\\b.zip"), "/games");
  EXPECT_EQ(FullscreenUI::GetContainingFolder("/set.zip"), "/");
  EXPECT_EQ(FullscreenUI::GetContainingFolder("set.zip"), "");
}

TEST_F(GameListScreenTest, InformationLinesLeaveOutUnknownValues)
{
  LoadDatabase(GameYaml("game1", "system: gnet, manufacturer: Maker, year: 0") +
               GameYaml("game2", "system: other, region: Japan, genre: Puzzle, year: 1999, "
                                 "controls: {ports: [{type: trackball}]}"));
  // A size of -1 is unknown; 0 is a measured size.
  GameList::Entry entry;
  entry.serial = "game1";
  entry.size = -1;
  EXPECT_EQ(FullscreenUI::FormatGameListInfoLines(entry, *ArcadeDatabase::GetGame("game1")),
            (std::vector<std::string>{"Arcade System: G-Net", "Hardware: zn", "Time Played: None",
                                      "Last Played: Never"}));
  entry.size = 0;
  EXPECT_EQ(FullscreenUI::FormatGameListInfoLines(entry, *ArcadeDatabase::GetGame("game1")).back(),
            "File Size: 0.00 MB");

  entry.serial = "game2";
  entry.size = 1048576;
  entry.raw_size = 3 * 524288;
  entry.total_played_time = 3600;
  EXPECT_EQ(FullscreenUI::FormatGameListInfoLines(entry, *ArcadeDatabase::GetGame("game2")),
            (std::vector<std::string>{"Arcade System: Other", "Hardware: zn", "Region: Japan", "Genre: Puzzle",
                                      "Release Year: 1999", "Controllers: Trackball",
                                      "Time Played: " + GameList::FormatTimespan(3600, false), "Last Played: Never",
                                      "File Size: 1.00 MB", "Uncompressed Size: 1.50 MB"}));
}

// The list view's information column ends its lines above the footer even when it is too short for
// them below the full cover: the cover shrinks and the lines move up.
TEST_F(GameListScreenTest, InformationLinesEndInsideTheColumn)
{
  LoadDatabase(GameYaml("game2", "system: other, manufacturer: Maker, region: Japan, genre: Puzzle, year: 1999, "
                                 "controls: {ports: [{type: trackball}]}"));
  GameList::Entry entry = AddEntry("game2", "Two", 3600);
  entry.size = 1048576;
  entry.raw_size = 3 * 524288;
  {
    const auto lock = GameList::LockEntries();
    GameList::Internal::ReplaceOrAppendEntry(entry);
  }
  FullscreenUI::SwitchToGameList();
  s_state.game_list_view = 1;
  Frame();
  PressPad(StandardPadControl::DPadDown);
  PressPad(StandardPadControl::DPadUp);
  Frame();

  // The information column: the right-hand child of the columns window.
  const ImGuiWindow* column = nullptr;
  for (const ImGuiWindow* window : GImGui->Windows)
  {
    const bool in_columns =
      window->ParentWindow && std::string_view(window->ParentWindow->Name) == "fullscreen_ui_columns_parent";
    if (window->Active && in_columns && (!column || window->Pos.x > column->Pos.x))
      column = window;
  }
  ASSERT_NE(column, nullptr);
  std::optional<float> last_bottom;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(column->DrawList, ImGuiFullscreen::g_medium_font))
  {
    if (line.text.starts_with("Uncompressed"))
      last_bottom = line.y + ImGuiFullscreen::g_medium_font->FontSize;
  }
  ASSERT_TRUE(last_bottom.has_value());
  EXPECT_LE(*last_bottom, column->Pos.y + column->Size.y);
}

TEST_F(GameListScreenTest, StartingOffersAReadableResumeStateOnlyWhenTheHandlerSupportsTheSet)
{
  LoadDatabase(GameYaml("game1", "system: gnet") + GameYaml("game2", "system: other"));
  AddEntry("game1", "One");
  AddEntry("game2", "Two");
  AddEntry("stranger", "Stranger", 0, 0, "/games/stranger.bin");
  s_state.current_main_window = MainWindowType::None;

  const auto start = [](const char* path) {
    const auto lock = GameList::LockEntries();
    FullscreenUI::StartGameListEntry(GameList::GetEntryForPath(path));
    return TestSupport::RunPostedEmuThreadTasks();
  };

  // Without a resume state the set boots; the boot of the fake file fails and is reported.
  EXPECT_EQ(start("/games/game1.zip"), 1u);
  EXPECT_EQ(TestSupport::TakeHostErrorReports().size(), 1u);
  EXPECT_FALSE(s_state.save_state_list_open);

  // With one, the resume prompt opens over the list with that state alone.
  const std::string state = WriteState("game1", -1);
  EXPECT_EQ(start("/games/game1.zip"), 0u);
  EXPECT_TRUE(s_state.save_state_list_open && s_state.save_state_list_resuming && s_state.save_state_list_loading);
  ASSERT_EQ(s_state.save_state_list_entries.size(), 1u);
  EXPECT_EQ(s_state.save_state_list_entries[0].path, state);
  EXPECT_EQ(s_state.save_state_list_game_path, "/games/game1.zip");
  EXPECT_EQ(ImGuiFullscreen::GetQueuedFocusResetType(), ImGuiFullscreen::FocusResetType::PopupOpened);
  FullscreenUI::CloseSaveStateList();

  // A set whose system has no handler boots at once, whatever states it has.
  WriteState("game2", -1);
  EXPECT_EQ(start("/games/game2.zip"), 1u);
  EXPECT_FALSE(s_state.save_state_list_open);
  Drain();

  // An entry the database does not know only shows a toast.
  EXPECT_EQ(start("/games/stranger.bin"), 0u);
  Frame();
  Frame();
  EXPECT_TRUE(ToastShown("ThislibraryentryisnotarecognizedVorlaxset."));
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
}

// A parent with three clones: one whose ROM is in the parent's archive, one whose ROM is not, and a
// G-Net clone that the library has no image for.
class GameListOptionsTest : public GameListScreenTest
{
protected:
  void SetUp() override
  {
    GameListScreenTest::SetUp();
    const std::vector<u8> parent_rom = ArcadeTest::Bytes(64, 1);
    const std::vector<u8> clone_rom = ArcadeTest::Bytes(64, 2);
    const std::vector<u8> missing_rom = ArcadeTest::Bytes(64, 3);
    const auto rom = [](const char* name, const std::vector<u8>& data) {
      return fmt::format(", roms: [{{role: program, name: {}, size: {}, crc32: {:08x}, sha1: "
                         "1111111111111111111111111111111111111111}}]",
                         name, data.size(), static_cast<u32>(crc32_z(0, data.data(), data.size())));
    };
    LoadDatabase(GameYaml("par", "system: zn", rom("p.bin", parent_rom)) +
                   GameYaml("kida", "parent: par, system: zn, region: Japan, revision: B", rom("a.bin", clone_rom)) +
                   GameYaml("kidb", "parent: par, system: zn", rom("b.bin", missing_rom)) +
                   GameYaml("gpar", "system: gnet") + GameYaml("gkid", "parent: gpar, system: gnet") +
                   GameYaml("lone", "system: other"),
                 "  zn: {name: ZN, manufacturer: Sony, hardwareFamily: zn, machineHandler: capcom_zn1, maxPlayers: 2}\n");
    m_parent_zip = m_database.Dir().File("par.zip");
    ASSERT_TRUE(ArcadeTest::WriteZip(m_parent_zip, {{"p.bin", parent_rom}, {"a.bin", clone_rom}}));
    AddEntry("par", "Parent", 7200, 1000, m_parent_zip);
    AddEntry("kida", "Clone", 0, 0, m_database.Dir().File("kida.zip"));
    AddEntry("gpar", "G-Net Parent", 0, 0, "/games/gpar.chd");
    AddEntry("lone", "Lone", 0, 0, "/games/lone.zip");
    s_state.current_main_window = MainWindowType::None;
  }

  std::vector<std::string> OptionRows(const std::string& path, const char* title)
  {
    {
      const auto lock = GameList::LockEntries();
      FullscreenUI::HandleGameListOptions(GameList::GetEntryForPath(path));
    }
    Frame();
    Frame();
    std::vector<std::string> rows = DialogRows(title);
    ImGuiFullscreen::CloseChoiceDialog();
    Frame();
    return rows;
  }

  std::string m_parent_zip;
};

TEST_F(GameListOptionsTest, ClonesAreOfferedOnlyFromAParentWithTheirROMs)
{
  // Spaces are not drawn and icons read '?'.
  const std::vector<std::string> fixed = {"?SetProperties", "?OpenContainingDirectory", "?ResumeArcadeSet",
                                          "?LoadState", "?StartArcadeSet"};
  std::vector<std::string> parent = fixed;
  parent.insert(parent.end(), {"?StartClone:kida-Japan-B[kida]", "?CloneProperties:kida-Japan-B[kida]",
                               "?ResetPlayTime", "?CloseMenu"});
  parent.insert(parent.begin(), "par");
  EXPECT_EQ(OptionRows(m_parent_zip, "par"), parent);

  std::vector<std::string> plain = fixed;
  plain.insert(plain.end(), {"?ResetPlayTime", "?CloseMenu"});
  plain.insert(plain.begin(), "kida");
  EXPECT_EQ(OptionRows(m_database.Dir().File("kida.zip"), "kida"), plain);
  plain[0] = "gpar";
  EXPECT_EQ(OptionRows("/games/gpar.chd", "gpar"), plain);

  // Nothing opens for an unknown entry.
  FullscreenUI::HandleGameListOptions(nullptr);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
}

TEST_F(GameListOptionsTest, EveryIndexDoesItsOwnThing)
{
  // Cancel: nothing.
  EXPECT_EQ(ChooseOption(m_parent_zip, -1), 0u);
  EXPECT_TRUE(TestSupport::TakeHostNotifications().empty());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::None);

  // 4 and 5 boot the parent and the clone; the boots of the test's archive fail and are reported.
  EXPECT_EQ(ChooseOption(m_parent_zip, 4), 1u);
  EXPECT_EQ(TestSupport::TakeHostErrorReports().size(), 1u);
  EXPECT_EQ(ChooseOption(m_parent_zip, 5), 1u);
  EXPECT_EQ(TestSupport::TakeHostErrorReports().size(), 1u);

  // 2 resumes: the boot carries the set's resume state, which is missing.
  EXPECT_EQ(ChooseOption(m_parent_zip, 2), 1u);
  EXPECT_EQ(TestSupport::TakeHostErrorReports().size(), 1u);

  // 3 with no states: a toast and no list.
  ChooseOption(m_parent_zip, 3);
  EXPECT_FALSE(s_state.save_state_list_open);
  Frame();
  EXPECT_TRUE(ToastShown("Nosavestatesfound."));
  // With one, the list of the set's states opens over the game list.
  WriteState("par", 1);
  ChooseOption(m_parent_zip, 3);
  EXPECT_TRUE(s_state.save_state_list_open && s_state.save_state_list_loading);
  EXPECT_FALSE(s_state.save_state_list_resuming);
  EXPECT_EQ(s_state.save_state_list_game_path, m_parent_zip);
  FullscreenUI::CloseSaveStateList();

  // 1 opens the folder's URL.
  EXPECT_EQ(ChooseOption(m_parent_zip, 1), 1u);
  EXPECT_EQ(TestSupport::TakeHostNotifications(),
            (std::vector<std::string>{"OpenURL(" + Path::CreateFileURL(m_database.Dir().Path()) + ")"}));

  // 7 resets the play time in the library.
  EXPECT_EQ(ChooseOption(m_parent_zip, 7), 0u);
  {
    const auto lock = GameList::LockEntries();
    EXPECT_EQ(GameList::GetEntryForPath(m_parent_zip)->total_played_time, 0u);
    EXPECT_EQ(GameList::GetEntryForPath(m_parent_zip)->last_played_time, 0);
  }

  // 6 edits the clone's own settings, from the parent's archive.
  ChooseOption(m_parent_zip, 6);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Settings);
  ASSERT_TRUE(s_state.game_settings_entry);
  EXPECT_EQ(s_state.game_settings_entry->serial, "kida");
  EXPECT_EQ(s_state.game_settings_entry->path, m_parent_zip);

  // 0 edits the set's settings with a copy of its library entry.
  s_state.current_main_window = MainWindowType::None;
  ChooseOption(m_parent_zip, 0);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Settings);
  ASSERT_TRUE(s_state.game_settings_entry);
  EXPECT_EQ(s_state.game_settings_entry->serial, "par");
  EXPECT_EQ(s_state.game_settings_entry->title, "Parent");
  EXPECT_EQ(s_state.game_settings_entry->path, m_parent_zip);
}

TEST_F(GameListOptionsTest, SaveStateOptionsOfASetWithoutAHandlerOnlyToast)
{
  for (int index : {2, 3})
  {
    SCOPED_TRACE(index);
    EXPECT_EQ(ChooseOption("/games/lone.zip", index), 0u);
    Frame();
    EXPECT_TRUE(ToastShown("Savestatesarenotyetimplemented"));
    EXPECT_FALSE(s_state.save_state_list_open);
    ImGuiFullscreen::ShowToast({}, {}, 0.0f);
    Frame();
  }
}

} // namespace
