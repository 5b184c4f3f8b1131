// The fullscreen save-state lists over a temporary save folder and a small arcade database, on a
// graphics device without a GPU: which entries each kind of list shows, and the actions of the tiles,
// their popups and the resume prompt, driven by the fake controller.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include "core/arcade/arcade_test_util.h"
#include "core/save_state/arcade/arcade_save_files.h"
#include "fullscreen_ui_machine.h"
#include "support/host_achievements.h"
#include "support/host_error_reports.h"
#include "support/host_notifications.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <utime.h>

namespace {

using FullscreenUI::MainWindowType;
using FullscreenUI::SaveStateListEntry;
using FullscreenUI::Internal::s_state;
using TestSupport::CountPixelsNear;

// 2023-11-14 22:13:20 UTC, and how the C locale shows it.
constexpr s64 SAVE_TIME = 1700000000;
constexpr const char* SAVED_TEXT = "Saved Tue Nov 14 22:13:20 2023";
constexpr const char* CONSOLE_SERIAL = "SLUS-00001";

void SetModificationTime(const std::string& path, s64 time)
{
  utimbuf times{static_cast<time_t>(time), static_cast<time_t>(time)};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// A console state of `serial` with an 8 x 6 screenshot of one colour (RGBA8, red in the low byte).
void WriteConsoleState(const std::string& path, std::string_view serial, u32 color, u32 width = 8, u32 height = 6)
{
  SaveStateBuffer buffer;
  buffer.screenshot = Image(width, height, std::vector<u32>(width * height, color));
  ArcadeTest::WriteStateBufferFile(path, buffer);
  // The writer records the running game's serial; with no machine the test writes its own.
  char field[SaveStateHeader::SERIAL_SIZE] = {};
  std::memcpy(field, serial.data(), std::min<size_t>(serial.size(), sizeof(field) - 1));
  std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "r+b", nullptr);
  ASSERT_NE(fp, nullptr);
  std::fseek(fp, offsetof(SaveStateHeader, serial), SEEK_SET);
  std::fwrite(field, 1, sizeof(field), fp);
  std::fclose(fp);
  SetModificationTime(path, SAVE_TIME);
}

std::string WithoutSpaces(std::string_view text)
{
  std::string out;
  for (const char c : text)
  {
    if (c != ' ')
      out.push_back(c);
  }
  return out;
}

// The medium-font text of the open frame's foreground list, where the frame end draws the footer
// legend and then the toast; without spaces.
std::string ForegroundText()
{
  const ImDrawList* list = ImGui::GetForegroundDrawList();
  std::string text;
  for (const TestSupport::ImGuiDrawnLine& line :
       TestSupport::ReadImGuiDrawListLines(list, ImGuiFullscreen::g_medium_font))
    text += line.text;
  return text;
}

// Whether the window named `name` was drawn by the frame before.
bool WasDrawn(const std::string& name)
{
  const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
  return window && window->WasActive;
}

struct Row
{
  std::string title;
  std::string summary;
  bool preview;
};

std::vector<Row> Rows()
{
  std::vector<Row> rows;
  for (const SaveStateListEntry& entry : s_state.save_state_list_entries)
    rows.push_back({entry.title, entry.summary, entry.preview_texture != nullptr});
  return rows;
}

class SaveStateListTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    setenv("TZ", "UTC", 1);
    tzset();
    Arcade::InstallCoreHooks();
    ASSERT_TRUE(m_database.Load(ArcadeTest::MakeDocument("  game1: {" + ArcadeTest::GameFields() + "}\n")));
    EmuFolders::SaveStates = m_states.Path();
    ASSERT_TRUE(TestSupport::StartShellMachineProcess(m_bios_folder, m_settings));
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    Drain();
  }

  void TearDown() override
  {
    ImGuiFullscreen::CloseInputDialog();
    FullscreenUI::Shutdown();
    TestSupport::StopShellMachineProcess();
    Drain();
    EmuFolders::SaveStates.clear();
  }

  static void Drain()
  {
    TestSupport::RunPostedEmuThreadTasks();
    TestSupport::TakeHostNotifications();
    TestSupport::TakeAchievementsNotifications();
    TestSupport::TakeHostErrorReports();
  }

  // One fullscreen frame; the tasks it posted stay queued.
  void Frame()
  {
    FullscreenUI::Render();
    m_foreground_text = ForegroundText();
    m_frame.StepFrame();
  }

  // A button's press and release; and a frame after, which draws what the press opened.
  void Press(StandardPadControl control)
  {
    ImGuiManager::AddGamepadEvent(control, true);
    Frame();
    ImGuiManager::AddGamepadEvent(control, false);
    Frame();
    Frame();
  }

  // Whether the last frame's toast (drawn after the footer legend) ends with `message`.
  bool ToastShows(std::string_view message) const
  {
    const std::string text = WithoutSpaces(message);
    return m_foreground_text.size() >= text.size() &&
           m_foreground_text.compare(m_foreground_text.size() - text.size(), text.size(), text) == 0;
  }

  // A list of `serial` opened as the game list's launch option would, over no machine.
  static u32 OpenList(const std::string& serial, bool loading, std::string game_path = "/roms/game1.zip")
  {
    FullscreenUI::CloseSaveStateList();
    s_state.save_state_list_loading = loading;
    const u32 count = FullscreenUI::PopulateSaveStateListEntries(serial);
    s_state.save_state_list_open = count > 0;
    s_state.save_state_list_game_path = std::move(game_path);
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
    return count;
  }

  std::string ArcadeSave(const std::string& file_name, s32 slot, s64 time, std::string_view name = {})
  {
    const std::string path = m_states.File(file_name);
    ArcadeTest::WriteSaveFile(path, ArcadeTest::MakeSaveMetadata("game1", slot, time, name));
    return path;
  }

  ArcadeTest::DatabaseFixture m_database;
  TestSupport::TempDir m_bios_folder;
  TestSupport::TempDir m_states;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
  std::string m_foreground_text;
};

TEST_F(SaveStateListTest, ConsoleGameListsItsReadableSlots)
{
  // No states: a save list has ten game slots, then ten global ones, all empty.
  ASSERT_EQ(OpenList(CONSOLE_SERIAL, false), 20u);
  const std::vector<Row> empty = Rows();
  for (s32 i = 0; i < 20; i++)
  {
    const s32 slot = i % 10 + 1;
    EXPECT_EQ(empty[i].title, (i < 10) ? fmt::format("Game Slot {0}##game_slot_{0}", slot) :
                                         fmt::format("Global Slot {0}##global_slot_{0}", slot));
    EXPECT_EQ(empty[i].summary, "No save present in this slot.");
    EXPECT_FALSE(empty[i].preview);
  }
  // A load list has nothing to show.
  EXPECT_EQ(OpenList(CONSOLE_SERIAL, true), 0u);

  // One state in global slot 3, recorded by another game: titled with that game's serial.
  WriteConsoleState(System::GetGlobalSaveStateFileName(3), "SLPS-99999", TestSupport::RGB(255, 0, 0));
  ASSERT_EQ(OpenList(CONSOLE_SERIAL, true), 1u);
  EXPECT_EQ(Rows()[0].title, "Global Slot 3 - SLPS-99999##global_slot_3");
  EXPECT_EQ(Rows()[0].summary, SAVED_TEXT);
  EXPECT_TRUE(Rows()[0].preview);
  EXPECT_EQ(s_state.save_state_list_entries[0].path, System::GetGlobalSaveStateFileName(3));

  // A state whose header cannot be read: not in a load list, an empty slot in a save list.
  const std::string damaged = System::GetGameSaveStateFileName(CONSOLE_SERIAL, 2);
  ASSERT_TRUE(FileSystem::WriteStringToFile(damaged.c_str(), "not a save state at all", nullptr));
  ASSERT_EQ(OpenList(CONSOLE_SERIAL, true), 1u);
  ASSERT_EQ(OpenList(CONSOLE_SERIAL, false), 20u);
  EXPECT_EQ(Rows()[1].title, "Game Slot 2##game_slot_2");
  EXPECT_EQ(Rows()[1].summary, "No save present in this slot.");
  EXPECT_TRUE(s_state.save_state_list_entries[1].path.empty());
  EXPECT_TRUE(Rows()[12].preview);

  // Closing empties the list and forgets the game.
  FullscreenUI::CloseSaveStateList();
  EXPECT_TRUE(s_state.save_state_list_entries.empty());
  EXPECT_FALSE(s_state.save_state_list_open);
  EXPECT_TRUE(s_state.save_state_list_game_path.empty());
}

TEST_F(SaveStateListTest, ArcadeSetListsItsSavesAndSaveAs)
{
  ArcadeSave("game1.resume.sav", -1, SAVE_TIME);
  ArcadeSave("game1.slot02.sav", 2, SAVE_TIME - 100);
  ArcadeSave("game1-2.sav", 2, SAVE_TIME);
  ArcadeSave("game1.alpha.sav", 0, SAVE_TIME - 50, "Alpha");
  ArcadeSave("game1.beta.sav", 0, SAVE_TIME);
  // Another set's save and a console state of the same name are not the set's.
  ArcadeTest::WriteSaveFile(m_states.File("game2.slot01.sav"), ArcadeTest::MakeSaveMetadata("game2", 1, SAVE_TIME));
  WriteConsoleState(System::GetGlobalSaveStateFileName(1), "game1", TestSupport::RGB(0, 255, 0));

  const char* duplicate = "More than one save claims this slot. Convert one to a named save or delete it.";
  ASSERT_EQ(OpenList("game1", true), 5u);
  const std::vector<Row> rows = Rows();
  const std::vector<std::pair<std::string, std::string>> expected = {
    {"Game Quick Save", SAVED_TEXT},
    {"Game Slot 2 (duplicate) - game1-2.sav##dup_game1-2.sav", duplicate},
    {"Game Slot 2 (duplicate) - game1.slot02.sav##dup_game1.slot02.sav", duplicate},
    {"game1.beta##named_game1.beta.sav", SAVED_TEXT},
    {"Alpha##named_game1.alpha.sav", "Saved Tue Nov 14 22:12:30 2023"},
  };
  for (size_t i = 0; i < expected.size(); i++)
  {
    EXPECT_EQ(rows[i].title, expected[i].first) << i;
    EXPECT_EQ(rows[i].summary, expected[i].second) << i;
    EXPECT_EQ(s_state.save_state_list_entries[i].duplicate, i == 1 || i == 2) << i;
  }

  // Saving: "Save As..." first, then the set's ten slots; no global slots.
  ASSERT_EQ(OpenList("game1", false), 11u);
  EXPECT_EQ(Rows()[0].title, "Save As...");
  EXPECT_EQ(Rows()[0].summary, "Creates an independent named save that does not use a slot.");
  EXPECT_EQ(s_state.save_state_list_entries[0].slot, -2);
  EXPECT_EQ(Rows()[1].title, "Game Slot 1##game_slot_1");
  EXPECT_EQ(Rows()[1].summary, "No save present in this slot.");
  EXPECT_EQ(Rows()[2].title, "Game Slot 2##game_slot_2");
  EXPECT_EQ(Rows()[10].title, "Game Slot 10##game_slot_10");
}

TEST_F(SaveStateListTest, ChoosingAStateWithoutAMachineBootsTheGameWithIt)
{
  const std::string state = ArcadeSave("game1.slot01.sav", 1, SAVE_TIME);
  ASSERT_EQ(OpenList("game1", true, m_states.File("game1.zip")), 1u);
  Frame();
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(s_state.save_state_list_open);
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);

  // The load task, after the frame, asks for the boot; the boot runs after that and fails on the
  // missing file, naming the game it was given and not the state.
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
  TestSupport::RunPostedEmuThreadTasks();
  TestSupport::RunPostedEmuThreadTasks();
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Error");
  EXPECT_NE(reports[0].message.find("Failed to boot system: "), std::string::npos) << reports[0].message;
  EXPECT_NE(reports[0].message.find(m_states.File("game1.zip")), std::string::npos) << reports[0].message;
  EXPECT_TRUE(FileSystem::FileExists(state.c_str()));
}

TEST_F(SaveStateListTest, PopupDeletesSavesAndTheLastDeleteClosesTheList)
{
  const std::string resume = ArcadeSave("game1.resume.sav", -1, SAVE_TIME);
  const std::string slot = ArcadeSave("game1.slot01.sav", 1, SAVE_TIME);
  ASSERT_EQ(OpenList("game1", true), 2u);
  Frame();

  // The controller's left face button opens the highlighted tile's popup: Load State, Delete Save,
  // Close Menu.
  Press(StandardPadControl::FaceLeft);
  ASSERT_TRUE(WasDrawn("Game Quick Save"));

  // The file vanished: said with the visible title, and the popup stays.
  ASSERT_TRUE(FileSystem::DeleteFile(resume.c_str(), nullptr));
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::FaceBottom);
  EXPECT_TRUE(ToastShows("Game Quick Save does not exist.")) << m_foreground_text;
  EXPECT_TRUE(WasDrawn("Game Quick Save"));
  EXPECT_EQ(s_state.save_state_list_entries.size(), 2u);

  // Deleted: the tile goes at once, the next one takes its place and the list stays.
  ArcadeSave("game1.resume.sav", -1, SAVE_TIME);
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(FileSystem::FileExists(resume.c_str()));
  EXPECT_TRUE(ToastShows("Game Quick Save deleted.")) << m_foreground_text;
  ASSERT_EQ(s_state.save_state_list_entries.size(), 1u);
  EXPECT_EQ(s_state.save_state_list_entries[0].path, slot);
  EXPECT_TRUE(s_state.save_state_list_open);
  EXPECT_FALSE(WasDrawn("Game Quick Save"));

  // The highlight is back on the tile in the deleted one's place. Deleting the last one ends the list
  // as any action would.
  Press(StandardPadControl::FaceLeft);
  ASSERT_TRUE(WasDrawn("Game Slot 1##game_slot_1"));
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(FileSystem::FileExists(slot.c_str()));
  EXPECT_FALSE(s_state.save_state_list_open);
  EXPECT_TRUE(s_state.save_state_list_entries.empty());
  EXPECT_EQ(s_state.current_main_window, MainWindowType::Landing);
}

TEST_F(SaveStateListTest, ConvertedDuplicateKeepsItsFileAndListsAsANamedSave)
{
  ArcadeSave("game1.resume.sav", -1, SAVE_TIME);
  ArcadeSave("game1.slot02.sav", 2, SAVE_TIME - 100);
  const std::string newer = ArcadeSave("game1-2.sav", 2, SAVE_TIME);
  ASSERT_EQ(OpenList("game1", true), 3u);
  Frame();
  const std::string title = s_state.save_state_list_entries[1].title;
  ASSERT_EQ(title, "Game Slot 2 (duplicate) - game1-2.sav##dup_game1-2.sav");

  // Another save's popup has three rows (Load State, Delete Save, Close Menu); its last one closes it.
  Press(StandardPadControl::FaceLeft);
  ASSERT_TRUE(WasDrawn("Game Quick Save"));
  const float popup_height = ImGui::FindWindowByName("Game Quick Save")->Size.y;
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(WasDrawn("Game Quick Save"));

  // The highlight is back on the tile; a duplicate's popup is a row taller: Load State, Convert to
  // Named Save, Delete Save, Close Menu.
  Press(StandardPadControl::DPadRight);
  Press(StandardPadControl::FaceLeft);
  ASSERT_TRUE(WasDrawn(title));
  EXPECT_EQ(ImGui::FindWindowByName(title.c_str())->Size.y, popup_height + 46.0f);
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::FaceBottom);
  EXPECT_TRUE(ToastShows("game1-2.sav is now a named save.")) << m_foreground_text;
  EXPECT_FALSE(s_state.save_state_list_open);
  EXPECT_TRUE(FileSystem::FileExists(newer.c_str()));

  // Listed afresh: a named save under its file title, and the other save alone in its slot.
  ASSERT_EQ(OpenList("game1", true), 3u);
  EXPECT_EQ(Rows()[1].title, "Game Slot 2##game_slot_2");
  EXPECT_EQ(Rows()[2].title, "game1-2##named_game1-2.sav");
  EXPECT_FALSE(s_state.save_state_list_entries[1].duplicate);
}

// The explanations of the Save As, undo and duplicate entries are longer than a tile is wide: they wrap
// inside the tile instead of being cut.
TEST_F(SaveStateListTest, LongSummariesWrapInsideTheirTile)
{
  ASSERT_EQ(OpenList("game1", false), 11u);
  Frame();
  Frame();
  std::vector<TestSupport::ImGuiDrawnLine> lines;
  for (const ImGuiWindow* window : GImGui->Windows)
  {
    if (window->WasActive && std::string_view(window->Name).find("state_list") != std::string_view::npos)
      lines = TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_medium_font);
  }
  ASSERT_GE(lines.size(), 2u);
  // The first tile's lines, one below the other.
  EXPECT_EQ(lines[0].text + lines[1].text, WithoutSpaces("Creates an independent named save that does not use a slot."));
  EXPECT_EQ(lines[1].x, lines[0].x);
  EXPECT_EQ(lines[1].y - lines[0].y, ImGuiFullscreen::g_medium_font->FontSize);
}

TEST_F(SaveStateListTest, SaveAsAsksForANameAndWritesNothingByItself)
{
  ASSERT_EQ(OpenList("game1", false), 11u);
  Frame();
  // The highlighted first tile is "Save As...": the list ends and the name dialog opens.
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(s_state.save_state_list_open);
  Frame();
  EXPECT_TRUE(WasDrawn("\xEF\x83\x87 Save As"));
  TestSupport::RunPostedEmuThreadTasks();
  std::vector<FileSystem::FindResult> files;
  EXPECT_FALSE(FileSystem::FindFiles(m_states.Path().c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles, &files));
}

TEST_F(SaveStateListTest, BackLeavesTheGameListInPlace)
{
  ArcadeSave("game1.slot01.sav", 1, SAVE_TIME);
  struct Case
  {
    MainWindowType under;
    MainWindowType after;
  };
  for (const Case& c : {Case{MainWindowType::GameList, MainWindowType::GameList},
                        Case{MainWindowType::Exit, MainWindowType::Landing}})
  {
    s_state.current_main_window = c.under;
    ASSERT_EQ(OpenList("game1", true), 1u);
    Frame();
    Press(StandardPadControl::FaceRight);
    EXPECT_FALSE(s_state.save_state_list_open);
    EXPECT_EQ(s_state.current_main_window, c.after);
    EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);
  }
}

TEST_F(SaveStateListTest, RunningMachineListsAndUndo)
{
  Error error;
  ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
  Drain();

  // A load list over a machine without states or an undo state does not open.
  EXPECT_FALSE(FullscreenUI::OpenSaveStateList(true));
  EXPECT_FALSE(s_state.save_state_list_open);
  // A toast fades in from its first frame.
  Frame();
  Frame();
  EXPECT_TRUE(ToastShows("No save states found.")) << m_foreground_text;

  // The undo entry's load, with nothing to undo.
  FullscreenUI::DoLoadState({});
  Frame();
  EXPECT_GT(TestSupport::RunPostedEmuThreadTasks(), 0u);
  Frame();
  Frame();
  EXPECT_TRUE(ToastShows("Failed to undo load state.")) << m_foreground_text;
  EXPECT_TRUE(System::IsValid());
}

TEST_F(SaveStateListTest, ResumePromptOffersOnlyWhatItCanBoot)
{
  const std::string resume = ArcadeSave("game1.resume.sav", -1, SAVE_TIME);
  const auto open_prompt = [&](std::string game_path, std::string state_path) {
    FullscreenUI::CloseSaveStateList();
    SaveStateListEntry entry;
    ASSERT_TRUE(FullscreenUI::InitializeSaveStateListEntry(&entry, resume, -1, false));
    entry.path = std::move(state_path);
    s_state.save_state_list_entries.push_back(std::move(entry));
    s_state.save_state_list_loading = true;
    s_state.save_state_list_resuming = true;
    s_state.save_state_list_open = true;
    s_state.save_state_list_game_path = std::move(game_path);
  };
  const auto drawn = []() {
    std::string text;
    if (const ImGuiWindow* window = ImGui::FindWindowByName("Load Resume State"); window && window->WasActive)
    {
      for (const TestSupport::ImGuiDrawnLine& line :
           TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
        text += line.text;
    }
    return text;
  };

  // From the landing page, without the set's file: nothing to boot, so only Cancel.
  open_prompt({}, resume);
  Frame();
  std::string text = drawn();
  EXPECT_NE(text.find(WithoutSpaces("A resume save state created at Tue Nov 14 22:13:20 2023 was found.")),
            std::string::npos)
    << text;
  EXPECT_NE(text.find("Cancel"), std::string::npos) << text;
  for (const char* absent : {"LoadState", "CleanBoot", "DeleteState"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(s_state.save_state_list_open);
  EXPECT_TRUE(FileSystem::FileExists(resume.c_str()));
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);

  // With the set's file all four; a state that cannot be deleted keeps the prompt and boots nothing.
  const std::string folder = m_states.File("undeletable");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string game_path = m_states.File("game1.zip");
  open_prompt(game_path, folder);
  Frame();
  text = drawn();
  for (const char* button : {"LoadState", "CleanBoot", "DeleteState", "Cancel"})
    EXPECT_NE(text.find(button), std::string::npos) << button;
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::DPadDown);
  Press(StandardPadControl::FaceBottom);
  EXPECT_TRUE(ToastShows("Failed to delete save state.")) << m_foreground_text;
  EXPECT_TRUE(s_state.save_state_list_open);
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);

  // "Clean Boot" closes the prompt and boots the set's file without the state.
  Press(StandardPadControl::DPadUp);
  Press(StandardPadControl::FaceBottom);
  EXPECT_FALSE(s_state.save_state_list_open);
  EXPECT_TRUE(s_state.save_state_list_entries.empty());
  TestSupport::RunPostedEmuThreadTasks();
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].message.find(game_path), std::string::npos) << reports[0].message;
}

// The column count comes from the rounded pitch: at 1366 x 768 it rounds up to 342 pixels and only
// three fit, so three presses to the right end on the third tile; at 1920 x 1080 on the fourth.
TEST(SaveStateListColumns, FollowTheRoundedPitch)
{
  TestSupport::TempDir states;
  EmuFolders::SaveStates = states.Path();
  for (s32 slot = 1; slot <= 4; slot++)
    WriteConsoleState(System::GetGameSaveStateFileName(CONSOLE_SERIAL, slot), CONSOLE_SERIAL, 0xFF808080u);
  struct Case
  {
    u32 width, height;
    int last_tile;
  };
  for (const Case& c : {Case{1366, 768, 2}, Case{1920, 1080, 3}})
  {
    SCOPED_TRACE(c.width);
    TestSupport::ImGuiTestFrame frame;
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    options.width = c.width;
    options.height = c.height;
    Error error;
    ASSERT_TRUE(frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    s_state.save_state_list_loading = true;
    ASSERT_EQ(FullscreenUI::PopulateSaveStateListEntries(CONSOLE_SERIAL), 4u);
    s_state.save_state_list_open = true;
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
    const auto step = [&frame] {
      FullscreenUI::Render();
      frame.StepFrame();
    };
    step();
    for (int i = 0; i < 3; i++)
    {
      ImGuiManager::AddGamepadEvent(StandardPadControl::DPadRight, true);
      step();
      ImGuiManager::AddGamepadEvent(StandardPadControl::DPadRight, false);
      step();
    }
    step();
    ASSERT_NE(GImGui->NavWindow, nullptr);
    EXPECT_EQ(GImGui->NavId, GImGui->NavWindow->GetID(c.last_tile));
    FullscreenUI::Shutdown();
  }
  EmuFolders::SaveStates.clear();
}

// An entry's popup is as tall as its rows, at every layout scale: no scroll bar for three rows.
TEST(SaveStateListPopup, ThreeRowsNeedNoScrollBar)
{
  TestSupport::TempDir states;
  EmuFolders::SaveStates = states.Path();
  WriteConsoleState(System::GetGameSaveStateFileName(CONSOLE_SERIAL, 1), CONSOLE_SERIAL, 0xFF808080u);
  for (const ImVec2 size : {ImVec2(1280, 720), ImVec2(1216, 684), ImVec2(1300, 731), ImVec2(1920, 1080)})
  {
    SCOPED_TRACE(size.x);
    TestSupport::ImGuiTestFrame frame;
    TestSupport::ImGuiTestFrame::Options options;
    options.width = static_cast<u32>(size.x);
    options.height = static_cast<u32>(size.y);
    Error error;
    ASSERT_TRUE(frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
    s_state.save_state_list_loading = true;
    ASSERT_EQ(FullscreenUI::PopulateSaveStateListEntries(CONSOLE_SERIAL), 1u);
    s_state.save_state_list_open = true;
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
    const auto step = [&frame] {
      FullscreenUI::Render();
      frame.StepFrame();
    };
    for (int i = 0; i < 3; i++)
      step();
    // The left face button opens the highlighted tile's popup.
    ImGuiManager::AddGamepadEvent(StandardPadControl::FaceLeft, true);
    step();
    ImGuiManager::AddGamepadEvent(StandardPadControl::FaceLeft, false);
    for (int i = 0; i < 4; i++)
      step();
    const ImGuiWindow* popup = ImGui::FindWindowByName(s_state.save_state_list_entries[0].title.c_str());
    EXPECT_TRUE(popup && popup->WasActive);
    if (popup)
      EXPECT_FALSE(popup->ScrollbarY) << "content " << popup->ContentSize.y << " in " << popup->Size.y;
    FullscreenUI::CloseSaveStateList();
    FullscreenUI::Shutdown();
  }
  EmuFolders::SaveStates.clear();
}

// The list drawn for real on llvmpipe at 1920 x 1080 (layout scale 1.5).
class SaveStateListRenderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EmuFolders::SaveStates = m_states.Path();
    m_settings.SetStringValue("GPU", "Renderer", "OpenGL");
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    TestSupport::ImGuiTestFrame::Options options;
    options.width = 1920;
    options.height = 1080;
    Error error;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(FullscreenUI::Initialize());
  }

  void TearDown() override
  {
    FullscreenUI::Shutdown();
    TestSupport::RunPostedEmuThreadTasks();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::SaveStates.clear();
  }

  Image Frame()
  {
    FullscreenUI::Render();
    return m_frame.RenderFrameToImage();
  }

  TestSupport::TempDir m_states;
  MemorySettingsInterface m_settings;
  TestSupport::ImGuiTestFrame m_frame;
};

TEST_F(SaveStateListRenderTest, PreviewsFillTheFourColumnGridAndTheHighlightFollowsThePad)
{
  const u32 colors[] = {TestSupport::RGB(255, 0, 0), TestSupport::RGB(0, 255, 0), TestSupport::RGB(0, 0, 255),
                        TestSupport::RGB(255, 255, 0)};
  for (s32 slot = 1; slot <= 4; slot++)
    WriteConsoleState(System::GetGameSaveStateFileName(CONSOLE_SERIAL, slot), CONSOLE_SERIAL, colors[slot - 1], 320, 240);
  s_state.current_main_window = MainWindowType::Landing;
  s_state.save_state_list_loading = true;
  ASSERT_EQ(FullscreenUI::PopulateSaveStateListEntries(CONSOLE_SERIAL), 4u);
  s_state.save_state_list_open = true;
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);

  Image image;
  for (int i = 0; i < 30; i++)
    image = Frame();
  ASSERT_TRUE(image.IsValid());

  // Pitch 480 pixels: four columns from x = 0; the body starts below the 72-pixel heading. A tile's
  // picture starts 23 pixels in and 15 down, 404 pixels wide and 303 high for a 4:3 screenshot.
  constexpr u32 PITCH = 480, PICTURE_X = 23, PICTURE_Y = 72 + 15, PICTURE_W = 404, PICTURE_H = 303;
  for (u32 i = 0; i < 4; i++)
  {
    const u32 x = i * PITCH + PICTURE_X;
    EXPECT_EQ(CountPixelsNear(image, x + 2, PICTURE_Y + 2, x + PICTURE_W - 2, PICTURE_Y + PICTURE_H - 2, colors[i]),
              (PICTURE_W - 4) * (PICTURE_H - 4))
      << "tile " << i;
    // Nothing of it spills past the picture.
    EXPECT_EQ(CountPixelsNear(image, x + PICTURE_W + 2, PICTURE_Y, x + PICTURE_W + 10, PICTURE_Y + PICTURE_H, colors[i]),
              0u)
      << "tile " << i;
  }

  // The highlight: in the tile's padding left of its picture, first on tile 0, then on tile 1.
  const ImVec4& c = ImGuiFullscreen::ColorBackgroundHighlight;
  const u32 highlight = TestSupport::RGB(static_cast<u8>(c.x * 255.0f + 0.5f), static_cast<u8>(c.y * 255.0f + 0.5f),
                                         static_cast<u8>(c.z * 255.0f + 0.5f));
  const auto highlighted = [&](const Image& img, u32 tile) {
    const u32 x = tile * PITCH;
    return CountPixelsNear(img, x + 6, PICTURE_Y + 20, x + PICTURE_X - 4, PICTURE_Y + 200, highlight) >
           (PICTURE_X - 10) * 150;
  };
  EXPECT_TRUE(highlighted(image, 0));
  EXPECT_FALSE(highlighted(image, 1));
  ImGuiManager::AddGamepadEvent(StandardPadControl::DPadRight, true);
  Frame();
  ImGuiManager::AddGamepadEvent(StandardPadControl::DPadRight, false);
  for (int i = 0; i < 60; i++)
    image = Frame();
  EXPECT_FALSE(highlighted(image, 0));
  EXPECT_TRUE(highlighted(image, 1));
  TestSupport::SaveImageIfFailed(image, "fullscreen_save_state_list");
  FullscreenUI::CloseSaveStateList();
}

} // namespace
