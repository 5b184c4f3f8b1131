// The Machine, Operator and Hotkeys pages of the settings window.
#include "fullscreen_ui_controls_fixture.h"

#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/input_hooks.h"

#include "util/input_manager.h"

namespace {

using FullscreenUI::Internal::s_state;
using ImGuiFullscreen::MenuRowKind;

using TestSupport::IconTitle;

// Draws the three pages one frame at a time and compares the rows recorded in m_rows with golden
// tables, then presses rows with the controller and checks which settings layer took the change.
// m_settings is the base layer; a game's layer appears in s_state once SwitchToGameSettings has
// run, so checks of what the base layer shows come before that call. The page callables are handed
// to the base fixture's helpers, which redraw the page for each step of a press.
class FullscreenMachinePagesTest : public TestSupport::FullscreenControlsPagesFixture
{
protected:
  void SetUp() override
  {
    // The hotkey table reaches the input manager through the core's hooks, read when the interface starts.
    InputHooks::InstallCoreHooks();
    FullscreenControlsPagesFixture::SetUp();
  }

  TestSupport::PageFunction machine = [] { FullscreenUI::DrawMachineSettingsPage(); };
  TestSupport::PageFunction operator_page = [] { FullscreenUI::DrawOperatorSettingsPage(); };
  TestSupport::PageFunction hotkeys = [] { FullscreenUI::DrawHotkeysSettingsPage(); };
};

// Row titles carry their icon, and FindRow compares the whole title while ActivateRow hashes it,
// so a lookup needs icon and text together.
const std::string EXECUTION_MODE = IconTitle(0xF0E7, "Execution Mode");
const std::string BOARD_INFORMATION = IconTitle(0xF2DB, "Board configuration is selected by the arcade database.");

TEST_F(FullscreenMachinePagesTest, MachinePageRowsAndTheExecutionModeShown)
{
  DrawPage(machine);
  EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {{"Machine", "", false},
                                              {BOARD_INFORMATION, "", false},
                                              {IconTitle(0xF0D0, "Disable All Enhancements"), "false"},
                                              {"CPU Emulation", "", false},
                                              {EXECUTION_MODE, "Recompiler (Fastest)"}}));
  // The information line is never focused, so never pressed.
  EXPECT_FALSE(ActivateRow(machine, BOARD_INFORMATION));

  struct Case
  {
    bool game;
    const char* stored;
    const char* shown;
  };
  // The base-layer cases must come first, because the loop switches to the game once and never
  // back. The lower-case "interpreter" is still recognised, and an unknown name such as "Turbo"
  // reads as the global-setting text even in the base layer.
  for (const Case& c : {Case{false, "interpreter", "Interpreter (Slowest)"}, Case{false, "NewRec", "New Recompiler (Experimental)"},
                        Case{false, "Turbo", "Use Global Setting"}, Case{true, nullptr, "Use Global Setting"},
                        Case{true, "CachedInterpreter", "Cached Interpreter (Faster)"}})
  {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    if (c.game && !s_state.game_settings_interface)
    {
      ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
    }
    SettingsInterface* si = FullscreenUI::GetEditingSettingsInterface(c.game);
    // A null stored value means the key is absent, which is how a game's layer says it has no
    // choice of its own.
    if (c.stored)
      si->SetStringValue("CPU", "ExecutionMode", c.stored);
    else
      si->DeleteValue("CPU", "ExecutionMode");
    DrawPage(machine);
    EXPECT_EQ(TestSupport::FindRow(m_rows, EXECUTION_MODE)->value, c.shown);
  }

  // The game's choice is stored by name in its own file.
  ASSERT_TRUE(ActivateRow(machine, EXECUTION_MODE));
  ASSERT_TRUE(ChooseOption(machine, "Interpreter (Slowest)"));
  EXPECT_EQ(s_state.game_settings_interface->GetStringValue("CPU", "ExecutionMode", ""), "Interpreter");
  // The last base-layer case left "Turbo" here, so finding it again proves the press did not write
  // to the base layer.
  EXPECT_EQ(m_settings.GetStringValue("CPU", "ExecutionMode", ""), "Turbo");
}

TEST_F(FullscreenMachinePagesTest, OperatorPageEditsTheBaseLayerAlsoForAGame)
{
  DrawPage(operator_page);
  EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {{"Operator Controls", "", false},
                                              {"Test Switch", "-"},
                                              {"Service Button", "-"},
                                              {"Arcade Firmware", "", false},
                                              {IconTitle(0xF07C, "Arcade Firmware Directory"), ""}}));
  EXPECT_EQ(TestSupport::FindRow(m_rows, IconTitle(0xF07C, "Arcade Firmware Directory"))->summary, EmuFolders::Bios);

  ASSERT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
  SettingsInterface* game = s_state.game_settings_interface.get();
  // Both layers hold the same two keys, so the copy in the layer that is not edited shows that it
  // was spared.
  for (SettingsInterface* si : {static_cast<SettingsInterface*>(&m_settings), game})
  {
    si->SetStringValue("ArcadeOperator", "Test", "Keyboard/F2");
    si->SetStringValue("ArcadeOperator", "Service", "Keyboard/F3");
  }
  // The marks are cleared after the switch and the direct writes, so a mark found later comes from
  // the press alone.
  s_state.settings_changed = false;
  s_state.game_settings_changed = false;

  // Clearing the focused row deletes the base layer's key and marks the base layer.
  ASSERT_TRUE(PressRowWithId(operator_page, "ArcadeOperator/Test", std::nullopt, StandardPadControl::FaceLeft));
  EXPECT_FALSE(m_settings.ContainsValue("ArcadeOperator", "Test"));
  EXPECT_TRUE(game->ContainsValue("ArcadeOperator", "Test"));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_FALSE(s_state.game_settings_changed);

  // A capture started there is for the base layer's key.
  ASSERT_TRUE(PressRowWithId(operator_page, "ArcadeOperator/Service", std::nullopt));
  EXPECT_EQ(s_state.input_binding_section, "ArcadeOperator");
  EXPECT_EQ(s_state.input_binding_key, "Service");
  // The press left a capture waiting for input in the global state; it is ended here so that it
  // does not outlast the test.
  FullscreenUI::CancelInputBinding();
}

TEST_F(FullscreenMachinePagesTest, HotkeysAreGroupedUnderTheirCategories)
{
  DrawPage(hotkeys);
  std::vector<std::string> headings;
  size_t bindings = 0;
  for (const ImGuiFullscreen::MenuRowRecord& row : m_rows)
  {
    if (row.kind == MenuRowKind::Heading)
      headings.push_back(row.title);
    else if (row.kind == MenuRowKind::Binding)
      bindings++;
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"General", "Graphics", "Audio", "Save States"}));
  // The count and the titles checked below follow the program's real hotkey table, so adding or
  // removing a listed hotkey changes this number.
  EXPECT_EQ(bindings, 29u);
  ASSERT_GE(m_rows.size(), 2u);
  EXPECT_EQ(m_rows[1].title, "Open Pause Menu");
  EXPECT_EQ(m_rows.back().title, "Select Next Save Slot");

  // Unlisted rows between two listed ones of a category leave them under one heading; a category
  // met again after another starts a new heading.
  static const HotkeyInfo table[] = {
    {"A", "General", "First", 1, nullptr},  {"B", "General", "Hidden", 0, nullptr},
    {"C", "System", "Hidden", 0, nullptr},  {"D", "General", "Second", 1, nullptr},
    {"E", "Audio", "Third", 1, nullptr},    {"F", "General", "Fourth", 1, nullptr},
  };
  // The cache holds pointers, so saving it copies no hotkey; the substitute table is static, which
  // keeps the pointers to its entries valid.
  const std::vector<const HotkeyInfo*> saved = s_state.hotkey_list_cache;
  s_state.hotkey_list_cache.clear();
  for (const HotkeyInfo& info : table)
    s_state.hotkey_list_cache.push_back(&info);
  DrawPage(hotkeys);
  s_state.hotkey_list_cache = saved;
  // A opens "General"; B and C, with 0 in their fourth field, draw nothing, not even a "System"
  // heading; D joins A; E opens "Audio"; F opens "General" again. That makes four bindings under
  // three headings, seven rows.
  EXPECT_TRUE(TestSupport::RowsMatch(m_rows, {{"General", "", false},
                                              {"First", "-"},
                                              {"Second", "-"},
                                              {"Audio", "", false},
                                              {"Third", "-"},
                                              {"General", "", false},
                                              {"Fourth", "-"}}));
}

} // namespace
