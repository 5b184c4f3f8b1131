// The rows of the fullscreen settings pages, each drawn alone in a frame with the settings lock held
// as the window holds it, pressed with the mouse, their dialogs driven with a controller: what they
// show, write and delete, globally and in a game's own file, and the change marks they set.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"

#include "util/audio_stream.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "core/arcade/arcade_test_util.h"
#include "support/host_achievements.h"
#include "support/host_translator.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include "fullscreen_ui_settings_fixture.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <type_traits>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using FullscreenUI::Internal::s_state;
using Row = std::function<void(SettingsInterface* si)>;

// Drives settings rows through real frames and checks what is drawn and what ends up in the
// settings layer. Rows are passed as callbacks that Frame draws; Click, PressPad and Choose queue
// input and then draw the frames that consume it, so a row's function runs several times for one
// press. Results are read back from the last frame's draw lists, from the layer handed to the row,
// and from the change marks in s_state. Those marks persist between steps, so they are cleared
// before a later step is checked for its own.
class FullscreenSettingsRowsTest : public TestSupport::FullscreenSettingsFixture
{
protected:
  // The pointer is borrowed: s_state keeps ownership of the game's layer, so it must not be
  // deleted or kept past the page. A failed switch is recorded but does not stop the test, which
  // is why a caller may still want to check for null.
  SettingsInterface* OpenGame()
  {
    EXPECT_TRUE(FullscreenUI::SwitchToGameSettings("game1", "/roms/game1.zip"));
    return s_state.game_settings_interface.get();
  }

  // One fullscreen frame drawing the row as a page does: in a list, with the settings lock held. The
  // dialogs' callbacks run at the layout's end, after the lock is released.
  void Frame(SettingsInterface* si, const Row& row)
  {
    m_frame.StepFrame();
    ImGuiFullscreen::BeginLayout();
    if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(1280.0f, 600.0f), "rows",
                                               ImGuiFullscreen::ColorBackground))
    {
      ImGuiFullscreen::ApplyPendingFocusReset();
      ImGuiFullscreen::BeginMenuButtons();
      // Scoped to this block, so the lock is released before EndLayout, where the dialogs'
      // callbacks run.
      const auto lock = Host::GetSettingsLock();
      row(si);
      ImGuiFullscreen::EndMenuButtons();
    }
    ImGuiFullscreen::EndFullscreenWindow();
    ImGuiFullscreen::EndLayout();
  }

  void Frames(SettingsInterface* si, const Row& row, int count)
  {
    for (int i = 0; i < count; i++)
      Frame(si, row);
  }

  // Position, press and release go into separate frames, so the target is hovered before the
  // button goes down and the release arrives as a change of its own. With the two frames after the
  // release, one click draws the row four times, and a dialog it opens is already in the last
  // frame.
  void Click(SettingsInterface* si, const Row& row, const ImVec2& pos)
  {
    ImGuiManager::AddMousePositionEvent(pos.x, pos.y);
    Frame(si, row);
    ImGuiManager::AddMouseButtonEvent(0, true);
    Frame(si, row);
    ImGuiManager::AddMouseButtonEvent(0, false);
    Frames(si, row, 2);
  }

  // The first row of the list.
  void ClickRow(SettingsInterface* si, const Row& row) { Click(si, row, ImVec2(640.0f, 30.0f)); }

  // Works like Click: the press and the release each reach a frame of their own, and one more
  // frame shows the outcome.
  void PressPad(SettingsInterface* si, const Row& row, StandardPadControl control)
  {
    ImGuiManager::AddGamepadEvent(control, true);
    Frame(si, row);
    ImGuiManager::AddGamepadEvent(control, false);
    Frames(si, row, 2);
  }

  // Picks the dialog's entry at `index` with the d-pad and the confirm button.
  void Choose(SettingsInterface* si, const Row& row, int index)
  {
    // Lets a dialog that has just opened settle before it receives input.
    Frames(si, row, 2);
    // Down and then up leaves the focus on the first entry, which makes `index` count from there:
    // index 3 takes three more presses down before the confirm. The count covers entries only, not
    // the title that DialogRows returns first.
    PressPad(si, row, StandardPadControl::DPadDown);
    PressPad(si, row, StandardPadControl::DPadUp);
    for (int i = 0; i < index; i++)
      PressPad(si, row, StandardPadControl::DPadDown);
    PressPad(si, row, StandardPadControl::FaceBottom);
  }

  // The large-font text the window drew in the last frame, spaces left out.
  static std::string Drawn(const char* window_name)
  {
    // Each line ends in '|', so text from neighbouring lines cannot run together into a false
    // match. A window that was never created gives an empty string.
    std::string text;
    if (const ImGuiWindow* window = ImGui::FindWindowByName(window_name))
    {
      for (const TestSupport::ImGuiDrawnLine& line :
           TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
        text += line.text + "|";
    }
    return text;
  }

  // Failure output only: lists the windows ImGui knows, '+' for active and '-' for inactive, with
  // the text and position of each large-font line, to show where a popup or a glyph really was.
  static std::string DebugPopup()
  {
    std::string out;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    {
      out += std::string(w->Name) + (w->Active ? "+" : "-") + ": ";
      for (const auto& line : TestSupport::ReadImGuiDrawListLines(w->DrawList, ImGuiFullscreen::g_large_font))
        out += line.text + "@" + std::to_string(line.x) + "," + std::to_string(line.y) + " ";
      out += "\n";
    }
    return out;
  }

  // The dialog's entries in the last frame (a checked one ends in '?', the check glyph).
  static std::vector<std::string> DialogRows(const std::string& title)
  {
    std::vector<std::string> rows;
    const ImGuiWindow* window = ImGui::FindWindowByName((title + "##choice_dialog").c_str());
    // ImGui keeps a closed window together with its last draw list, so finding it by name is not
    // enough; an inactive dialog counts as having no rows.
    if (!window || !window->Active)
      return rows;
    for (const TestSupport::ImGuiDrawnLine& line :
         TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
      rows.push_back(line.text);
    return rows;
  }

  // A mark stays set until something resets it, so without this a check could pass on the mark of
  // an earlier step.
  void ClearMarks()
  {
    s_state.settings_changed = false;
    s_state.game_settings_changed = false;
  }

};

TEST_F(FullscreenSettingsRowsTest, ToggleStepsThroughTheGlobalSettingPerGame)
{
  bool changed = false;
  const Row row = [&](SettingsInterface* si) {
    // The |= keeps a true from any of the frames a click draws; a plain assignment would leave
    // only the answer of the last one.
    changed |= FullscreenUI::DrawToggleSetting(si, "Toggle", "Summary", "Main", "Flag", true);
  };

  // Global, absent: the default shows, the first press stores its opposite.
  Frames(&m_settings, row, 2);
  ClickRow(&m_settings, row);
  EXPECT_TRUE(changed);
  EXPECT_EQ(m_settings.GetOptionalBoolValue("Main", "Flag"), std::optional<bool>(false));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_FALSE(s_state.game_settings_changed);

  SettingsInterface* game = OpenGame();
  ASSERT_NE(game, nullptr);
  // The game's file starts without the key, and each pass continues from what the one before left:
  // absent, true, false, absent again. The last step matters because only a missing key lets the
  // game follow the global value; the false stored globally above does not enter into the
  // sequence.
  for (const std::optional<bool> expected : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()})
  {
    ClearMarks();
    changed = false;
    ClickRow(game, row);
    EXPECT_TRUE(changed);
    EXPECT_EQ(game->GetOptionalBoolValue("Main", "Flag"), expected);
    EXPECT_TRUE(s_state.game_settings_changed);
    EXPECT_FALSE(s_state.settings_changed);
  }
  // Without a press nothing is written or marked.
  ClearMarks();
  changed = false;
  Frames(game, row, 3);
  EXPECT_FALSE(changed);
  EXPECT_FALSE(s_state.game_settings_changed);
}

TEST_F(FullscreenSettingsRowsTest, TypedNumbersParseUpToTheFirstOtherCharacter)
{
  struct Case
  {
    const char* text;
    std::optional<s32> value;
  };
  // An optional minus and the digits after it are read, and the rest is dropped: "12.5" gives 12
  // and "007x" gives 7, while "-", "" and "x7" offer no number at the start. The s32 limits parse
  // exactly, but one step past either, 2147483648 or -2147483649, gives nothing instead of a
  // wrapped or clamped value.
  for (const Case& c : {Case{"-", std::nullopt}, Case{"", std::nullopt}, Case{"99999999999", std::nullopt},
                        Case{"2147483648", std::nullopt}, Case{"2147483647", 2147483647},
                        Case{"-2147483648", std::numeric_limits<s32>::min()}, Case{"-2147483649", std::nullopt},
                        Case{"12.5", 12}, Case{"-7", -7}, Case{"007x", 7}, Case{"x7", std::nullopt}})
  {
    // The quotes make the empty text visible in a failure message.
    EXPECT_EQ(FullscreenUI::ParseIntRangeText(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST_F(FullscreenSettingsRowsTest, IntRangePopupStepsResetsAndClamps)
{
  const Row row = [](SettingsInterface* si) {
    FullscreenUI::DrawIntRangeSetting(si, "Range", "Summary", "Main", "Value", 5, 0, 10, "%d units");
  };
  // The popup's buttons, right to left: up, down, type-in, reset; each drawn as one icon glyph.
  const auto buttons = [&]() {
    std::vector<ImVec2> found;
    const ImGuiWindow* popup = ImGui::FindWindowByName("Range");
    // The popup's window object survives its closing, so only an active one may supply buttons.
    if (popup && popup->Active)
    {
      for (const TestSupport::ImGuiDrawnLine& line :
           TestSupport::ReadImGuiDrawListLines(popup->DrawList, ImGuiFullscreen::g_large_font))
      {
        // An icon glyph reads back as '?', which tells the buttons from the value text. The offset
        // of 4 moves the click from the glyph's corner to inside it.
        if (line.text == "?")
          found.emplace_back(line.x + 4.0f, line.y + 4.0f);
      }
    }
    // Draw order is not relied on; sorting by falling x gives the order that the Button values
    // index.
    std::sort(found.begin(), found.end(), [](const ImVec2& a, const ImVec2& b) { return a.x > b.x; });
    return found;
  };
  const auto open = [&](SettingsInterface* si) {
    ClickRow(si, row);
    Frames(si, row, 2);
    std::vector<ImVec2> b = buttons();
    // Only records a failure, since a lambda returning a value cannot use ASSERT; callers check
    // the size themselves before indexing.
    EXPECT_EQ(b.size(), 4u) << DebugPopup();
    return b;
  };
  const auto close = [&](SettingsInterface* si) {
    // Closes the whole popup stack directly, without pressing a button that could change the
    // value, so the next case starts from the bare row.
    ImGui::ClosePopupToLevel(0, true);
    Frames(si, row, 2);
  };
  // The values index the result of buttons() directly and so must follow its right-to-left order:
  // Up is 0, the rightmost, and Reset is 3, the leftmost.
  enum Button { Up, Down, TypeIn, Reset };

  struct Case
  {
    bool per_game;
    std::optional<s32> start;
    Button button;
    std::optional<s32> stored;
  };
  // With a default of 5, down from 6 lands on the default: globally 5 is stored, but in a game's
  // file the key is deleted, just as reset does. An absent key counts as the default, so up gives
  // 6. Results are clamped to 0..10 after the step: up from 10 stays 10, down from 0 stays 0, and
  // down from 42 makes 41, which becomes 10.
  for (const Case& c : {Case{true, 6, Reset, std::nullopt}, Case{true, 6, Down, std::nullopt},
                        Case{false, 6, Reset, 5}, Case{false, 6, Down, 5}, Case{false, 10, Up, 10},
                        Case{false, std::nullopt, Up, 6}, Case{false, 0, Down, 0}, Case{false, 42, Down, 10}})
  {
    // An absent start prints as -1, which no case uses as a real value.
    SCOPED_TRACE(testing::Message() << (c.per_game ? "per game " : "global ") << c.start.value_or(-1) << " button "
                                    << c.button);
    SettingsInterface* si = c.per_game ? OpenGame() : &m_settings;
    // The per-game cases come first and leave the game's page open, so a global case has to switch
    // back before its row is drawn.
    if (!c.per_game)
      FullscreenUI::SwitchToSettings();
    // The global cases share one layer, so each sets its own start or removes what the case before
    // it stored.
    if (c.start)
      si->SetIntValue("Main", "Value", *c.start);
    else
      si->DeleteValue("Main", "Value");
    const std::vector<ImVec2> b = open(si);
    // open() has already recorded the failure; a shorter list must not be indexed with c.button.
    if (b.size() != 4)
      continue;
    ClearMarks();
    Click(si, row, b[c.button]);
    EXPECT_EQ(si->GetOptionalIntValue("Main", "Value"), c.stored);
    // The mark is expected even where clamping gives back the same number, as with up at 10: the
    // press counts, not a difference in value.
    EXPECT_TRUE(c.per_game ? s_state.game_settings_changed : s_state.settings_changed);
    close(si);
  }

  // The type-in button shows the text field from the next frame on; the popup opens with the buttons.
  FullscreenUI::SwitchToSettings();
  m_settings.SetIntValue("Main", "Value", 3);
  std::vector<ImVec2> b = open(&m_settings);
  ASSERT_EQ(b.size(), 4u);
  Click(&m_settings, row, b[TypeIn]);
  EXPECT_TRUE(buttons().empty());
  EXPECT_NE(ImGui::FindWindowByName("Range"), nullptr);
  close(&m_settings);
  EXPECT_EQ(open(&m_settings).size(), 4u);
  close(&m_settings);
}

TEST_F(FullscreenSettingsRowsTest, SlidersShowStoredValuesUnclamped)
{
  // Both values lie outside their sliders' ranges, 0..100 and 0.0..2.0, yet the rows must print
  // them as stored: "500%" and "-3.0x". The clamping seen in the popup's steps applies to a
  // change, not to display.
  m_settings.SetIntValue("Main", "Int", 500);
  m_settings.SetFloatValue("Main", "Float", -3.0f);
  Frames(&m_settings, [](SettingsInterface* si) {
    FullscreenUI::DrawIntSliderSetting(si, "IntSlider", "Summary", "Main", "Int", 50, 0, 100, "%d%%");
    FullscreenUI::DrawFloatRangeSetting(si, "FloatSlider", "Summary", "Main", "Float", 1.0f, 0.0f, 2.0f, "%.1fx");
  }, 2);
  const std::string drawn = Drawn("rows");
  EXPECT_NE(drawn.find("500%"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("-3.0x"), std::string::npos) << drawn;

  // The game's file has no Float key, so the row names the global setting as its source and does
  // not print the inherited -3.0.
  SettingsInterface* game = OpenGame();
  Frames(game, [](SettingsInterface* si) {
    FullscreenUI::DrawFloatRangeSetting(si, "FloatSlider", "Summary", "Main", "Float", 1.0f, 0.0f, 2.0f, "%.1fx");
  }, 2);
  EXPECT_NE(Drawn("rows").find("UseGlobalSetting"), std::string::npos) << Drawn("rows");
}

TEST_F(FullscreenSettingsRowsTest, PerGameSliderAtTheDefaultDeletesTheKey)
{
  // The default 0.0 is also the lower end of the range, so the slider's far left lands exactly on
  // it.
  const Row row = [](SettingsInterface* si) {
    FullscreenUI::DrawFloatRangeSetting(si, "Scale", "Summary", "Main", "Scale", 0.0f, 0.0f, 2.0f, "%.1fx");
  };
  SettingsInterface* game = OpenGame();
  // Halfway between the ends, so both clicks below are real changes, and "1.0x" is the text to
  // look for in the popup.
  game->SetFloatValue("Main", "Scale", 1.0f);
  ClickRow(game, row);
  Frames(game, row, 2);
  // The slider's value text gives its line; it spans the popup's working width.
  std::optional<float> slider_y;
  if (const ImGuiWindow* popup = ImGui::FindWindowByName("Scale"); popup && popup->Active)
  {
    for (const TestSupport::ImGuiDrawnLine& line :
         TestSupport::ReadImGuiDrawListLines(popup->DrawList, ImGuiFullscreen::g_large_font))
    {
      // The text position is the top of the line; 8 further down is inside the slider.
      if (line.text == "1.0x")
        slider_y = line.y + 8.0f;
    }
  }
  ASSERT_TRUE(slider_y.has_value()) << DebugPopup();

  // Dragged to the far right: stored; to the far left, the default: deleted.
  Click(game, row, ImVec2(865.0f, *slider_y));
  // An exact comparison works because a click at the slider's right end gives the maximum itself.
  // The two x positions lie 225 to either side of the screen's middle, 640.
  EXPECT_EQ(game->GetOptionalFloatValue("Main", "Scale"), std::optional<float>(2.0f));
  // Storing 2.0 has set the mark already; cleared, it can show that a deletion marks the game's
  // settings as well.
  ClearMarks();
  Click(game, row, ImVec2(415.0f, *slider_y));
  EXPECT_FALSE(game->ContainsValue("Main", "Scale"));
  EXPECT_TRUE(s_state.game_settings_changed);
  // Neither the store nor the deletion may reach the global layer.
  EXPECT_FALSE(m_settings.ContainsValue("Main", "Scale"));
}

TEST_F(FullscreenSettingsRowsTest, IntListShowsUnknownAndStoresPastTheGlobalEntry)
{
  // Static storage lets the row's lambda use the array without capturing it.
  static constexpr const char* OPTIONS[] = {"Zero", "One", "Two", "Three", "Four"};
  const Row row = [](SettingsInterface* si) {
    FullscreenUI::DrawIntListSetting(si, "List", "Summary", "Main", "Index", 1, OPTIONS, std::size(OPTIONS));
  };

  // An index past the list: "Unknown", nothing checked.
  m_settings.SetIntValue("Main", "Index", 7);
  Frames(&m_settings, row, 2);
  EXPECT_NE(Drawn("rows").find("Unknown"), std::string::npos) << Drawn("rows");
  ClickRow(&m_settings, row);
  // The title comes first. No entry ends in '?', since a stored 7 matches none of the indices 0 to
  // 4.
  EXPECT_EQ(DialogRows("List"), (std::vector<std::string>{"List", "Zero", "One", "Two", "Three", "Four"}));
  Choose(&m_settings, row, 4);
  // Globally there is no extra entry at the top, so the dialog index and the stored value are the
  // same number.
  EXPECT_EQ(m_settings.GetOptionalIntValue("Main", "Index"), std::optional<s32>(4));
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());

  // Per game: "Use Global Setting" first and checked; dialog index 3 is the third option text.
  SettingsInterface* game = OpenGame();
  ClickRow(game, row);
  EXPECT_EQ(DialogRows("List"),
            (std::vector<std::string>{"List", "UseGlobalSetting?", "Zero", "One", "Two", "Three", "Four"}));
  Choose(game, row, 3);
  // The leading "Use Global Setting" shifts the options down by one, so dialog index 3 stores 3 -
  // 1 = 2.
  EXPECT_EQ(game->GetOptionalIntValue("Main", "Index"), std::optional<s32>(2));
  EXPECT_TRUE(s_state.game_settings_changed);

  // Cancelling writes nothing; "Use Global Setting" deletes the key.
  ClearMarks();
  ClickRow(game, row);
  Frames(game, row, 2);
  // The right face button cancels the dialog. The checks after it need both the closed dialog and
  // the untouched 2, because closing alone would look the same after a pick.
  PressPad(game, row, StandardPadControl::FaceRight);
  EXPECT_FALSE(ImGuiFullscreen::IsChoiceDialogOpen());
  EXPECT_EQ(game->GetOptionalIntValue("Main", "Index"), std::optional<s32>(2));
  EXPECT_FALSE(s_state.game_settings_changed);
  ClickRow(game, row);
  Choose(game, row, 0);
  EXPECT_FALSE(game->ContainsValue("Main", "Index"));
  EXPECT_TRUE(s_state.game_settings_changed);
  // Dropping the game's key leaves the 4 picked globally at the start in place, and the game falls
  // back to it.
  EXPECT_EQ(m_settings.GetOptionalIntValue("Main", "Index"), std::optional<s32>(4));
}

TEST_F(FullscreenSettingsRowsTest, EnumRowStoresNamesAndShowsUnknownNamesAsGlobal)
{
  const Row row = [](SettingsInterface* si) {
    // The three functions keep stored and shown text apart: one parses the stored name, one gives
    // the name to write, one gives the text to display, so picking "All Borders" writes "Borders".
    // Count is the end of the list and not an entry itself.
    FullscreenUI::DrawEnumSetting(si, "Crop", "Summary", "Display", "CropMode", DisplayCropMode::Overscan,
                                  &Settings::ParseDisplayCropMode, &Settings::GetDisplayCropModeName,
                                  &Settings::GetDisplayCropModeDisplayName, DisplayCropMode::Count);
  };

  // Global, absent: the default's display name.
  Frames(&m_settings, row, 2);
  EXPECT_NE(Drawn("rows").find("OnlyOverscanArea"), std::string::npos) << Drawn("rows");

  // A name this build does not know: "Use Global Setting" in global mode too, nothing checked.
  m_settings.SetStringValue("Display", "CropMode", "Sideways");
  Frames(&m_settings, row, 2);
  EXPECT_NE(Drawn("rows").find("UseGlobalSetting"), std::string::npos) << Drawn("rows");
  ClickRow(&m_settings, row);
  // The row's text says "Use Global Setting", but the global dialog does not offer it as an entry;
  // picking a real one replaces the unknown name.
  EXPECT_EQ(DialogRows("Crop"), (std::vector<std::string>{"Crop", "None", "OnlyOverscanArea", "AllBorders"}));
  Choose(&m_settings, row, 2);
  EXPECT_EQ(m_settings.GetStringValue("Display", "CropMode", ""), "Borders");

  SettingsInterface* game = OpenGame();
  // Written in lower case on purpose: the parse ignores case, so the dialog still finds and checks
  // "None".
  game->SetStringValue("Display", "CropMode", "none");
  ClickRow(game, row);
  EXPECT_EQ(DialogRows("Crop"),
            (std::vector<std::string>{"Crop", "UseGlobalSetting", "None?", "OnlyOverscanArea", "AllBorders"}));
  Choose(game, row, 2);
  // With the global entry at 0 and "None" at 1, index 2 is the overscan entry, and its stored name
  // is written, not its display text.
  EXPECT_EQ(game->GetStringValue("Display", "CropMode", ""), "Overscan");
  ClickRow(game, row);
  Choose(game, row, 0);
  EXPECT_FALSE(game->ContainsValue("Display", "CropMode"));
  EXPECT_EQ(m_settings.GetStringValue("Display", "CropMode", ""), "Borders");
}

TEST_F(FullscreenSettingsRowsTest, FolderRowStoresPathsRelativeToTheDataFolder)
{
  TestSupport::TempDir data;
  // DataRoot is a global, so the test empties it again at its end; otherwise later tests would
  // resolve folders against a temporary one.
  EmuFolders::DataRoot = data.Path();
  const std::string inside = data.File("covers");
  const Row row = [](SettingsInterface* si) {
    FullscreenUI::DrawFolderSetting(si, "Covers", "Folders", "Covers", "covers");
  };
  // The selector needs a real directory to open and list, so it must exist before the row is
  // pressed.
  std::filesystem::create_directory(inside);

  // The selector opens at the folder the row shows, relative to the data folder.
  ClickRow(&m_settings, row);
  // Everything after this drives the selector, so there is no point in going on without it.
  ASSERT_TRUE(ImGuiFullscreen::IsFileSelectorOpen());
  EXPECT_EQ(ImGuiFullscreen::GetFileSelectorDirectory(), inside);
  // The selector's own navigation is the toolkit's; choose its folders through a fresh listing.
  ImGuiFullscreen::PopulateFileSelectorItems(inside);
  Frames(&m_settings, row, 2);
  // Down and then up puts the focus on the first entry, as in Choose.
  PressPad(&m_settings, row, StandardPadControl::DPadDown);
  PressPad(&m_settings, row, StandardPadControl::DPadUp);
  // The first entry selects the directory shown.
  PressPad(&m_settings, row, StandardPadControl::FaceBottom);
  // The chosen path is the data folder plus "covers"; the data folder's part is taken off before
  // storing, which keeps the setting valid if the data folder moves.
  EXPECT_EQ(m_settings.GetStringValue("Folders", "Covers", ""), "covers");
  EXPECT_TRUE(s_state.settings_changed);
  EXPECT_FALSE(ImGuiFullscreen::IsFileSelectorOpen());
  // Posted: the folders reloaded from the settings, and the covers forgotten.
  s_state.game_list_cover_paths.emplace("/roms/game1.zip", "/covers/game1.png");
  // Picking a folder only posts the follow-up work, so the state can still be prepared here.
  // Emptied now, the path checked below can come only from the reload.
  EmuFolders::Covers.clear();
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 2u);
  EXPECT_EQ(EmuFolders::Covers, inside);
  EXPECT_TRUE(s_state.game_list_cover_paths.empty());

  // Cancelled: nothing stored, nothing posted.
  m_settings.DeleteValue("Folders", "Covers");
  // Removes what the first half stored, so that a write made by a cancelled selector would show.
  ClearMarks();
  ClickRow(&m_settings, row);
  Frames(&m_settings, row, 2);
  PressPad(&m_settings, row, StandardPadControl::FaceRight);
  EXPECT_FALSE(ImGuiFullscreen::IsFileSelectorOpen());
  EXPECT_FALSE(m_settings.ContainsValue("Folders", "Covers"));
  EXPECT_FALSE(s_state.settings_changed);
  // Zero is meaningful because the queue was emptied by the earlier run.
  EXPECT_EQ(TestSupport::RunPostedEmuThreadTasks(), 0u);
  EmuFolders::DataRoot.clear();
}

TEST_F(FullscreenSettingsRowsTest, EnumerationNamesRoundTripWithTheirDisplayNames)
{
  // One row per enumeration. The functions work on int in place of the enumeration's own type,
  // which lets a single table and loop cover them all.
  struct Case
  {
    const char* stored;
    const char* typed; // how a user may have written it; null: the parse is exact
    std::function<std::optional<int>(const char*)> parse;
    std::function<const char*(int)> name;
    std::function<const char*(int)> display;
    const char* display_name;
    const char* context;
  };
// Wraps the typed functions in lambdas on int. The enumeration type is taken from parse's result
// inside decltype, which is never evaluated, so parse("") is not called and its empty optional
// does no harm. remove_cvref_t strips the reference that value() adds, leaving a type to cast to.
#define ENUM_CASE(stored, typed, parse, name, display, display_name, context)                                         \
  Case{stored, typed,                                                                                                  \
       [](const char* s) -> std::optional<int> {                                                                      \
         const auto v = parse(s);                                                                                      \
         return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;                                          \
       },                                                                                                              \
       [](int i) { return name(static_cast<std::remove_cvref_t<decltype(parse("").value())>>(i)); },                                      \
       [](int i) { return display(static_cast<std::remove_cvref_t<decltype(parse("").value())>>(i)); }, display_name, context}
  // Stored and shown names differ in many rows, and a stored name need not be unique: "Adaptive"
  // occurs for downsampling and for deinterlacing, with other display texts and contexts. Rotation
  // and the two screenshot rows use the shared "Settings" context. The three audio rows have no
  // typed form because their parse is exact.
  const Case cases[] = {
    ENUM_CASE("NewRec", "newrec", Settings::ParseCPUExecutionMode, Settings::GetCPUExecutionModeName,
              Settings::GetCPUExecutionModeDisplayName, "New Recompiler (Experimental)", "CPUExecutionMode"),
    ENUM_CASE("D3D11", "d3d11", Settings::ParseRendererName, Settings::GetRendererName,
              Settings::GetRendererDisplayName, "Direct3D 11", "GPURenderer"),
    ENUM_CASE("Adaptive", "ADAPTIVE", Settings::ParseDownsampleModeName, Settings::GetDownsampleModeName,
              Settings::GetDownsampleModeDisplayName, "Adaptive (Preserve 3D/Smooth 2D)", "GPUDownsampleMode"),
    ENUM_CASE("JINC2BinAlpha", "jinc2binalpha", Settings::ParseTextureFilterName, Settings::GetTextureFilterName,
              Settings::GetTextureFilterDisplayName, "JINC2 (Slow, No Edge Blending)", "GPUTextureFilter"),
    ENUM_CASE("PAR 1:1", "par 1:1", Settings::ParseDisplayAspectRatio, Settings::GetDisplayAspectRatioName,
              Settings::GetDisplayAspectRatioDisplayName, "PAR 1:1", "DisplayAspectRatio"),
    ENUM_CASE("Adaptive", "adaptive", Settings::ParseDisplayDeinterlacingMode,
              Settings::GetDisplayDeinterlacingModeName, Settings::GetDisplayDeinterlacingModeDisplayName,
              "Adaptive (FastMAD)", "DisplayDeinterlacingMode"),
    ENUM_CASE("Overscan", "OVERSCAN", Settings::ParseDisplayCropMode, Settings::GetDisplayCropModeName,
              Settings::GetDisplayCropModeDisplayName, "Only Overscan Area", "DisplayCropMode"),
    ENUM_CASE("FSR1", "fsr1", Settings::ParseDisplayScaling, Settings::GetDisplayScalingName,
              Settings::GetDisplayScalingDisplayName, "AMD FidelityFX Super Resolution 1 (FSR1)",
              "DisplayScalingMode"),
    ENUM_CASE("RightOrBottom", "rightorbottom", Settings::ParseDisplayAlignment, Settings::GetDisplayAlignmentName,
              Settings::GetDisplayAlignmentDisplayName, "Right / Bottom", "DisplayAlignment"),
    ENUM_CASE("Rotate90", "ROTATE90", Settings::ParseDisplayRotation, Settings::GetDisplayRotationName,
              Settings::GetDisplayRotationDisplayName, "Rotate 90\u00b0 (Clockwise)", "Settings"),
    ENUM_CASE("BasicTriangles", "basictriangles", Settings::ParseLineDetectModeName,
              Settings::GetLineDetectModeName, Settings::GetLineDetectModeDisplayName, "Triangles (Basic)",
              "GPULineDetectMode"),
    ENUM_CASE("UncorrectedInternalResolution", "uncorrectedinternalresolution", Settings::ParseDisplayScreenshotMode,
              Settings::GetDisplayScreenshotModeName, Settings::GetDisplayScreenshotModeDisplayName,
              "Internal Resolution (Aspect Uncorrected)", "Settings"),
    ENUM_CASE("WebP", "webp", Settings::ParseDisplayScreenshotFormat, Settings::GetDisplayScreenshotFormatName,
              Settings::GetDisplayScreenshotFormatDisplayName, "WebP", "Settings"),
    ENUM_CASE("SDL", nullptr, AudioStream::ParseBackendName, AudioStream::GetBackendName,
              AudioStream::GetBackendDisplayName, "SDL", "AudioStream"),
    ENUM_CASE("LowLatency", nullptr, AudioStream::ParseStretchMode, AudioStream::GetStretchModeName,
              AudioStream::GetStretchModeDisplayName, "Low Latency (Tight Sync)", "AudioStream"),
    ENUM_CASE("Disabled", nullptr, AudioStream::ParseExpansionMode, AudioStream::GetExpansionModeName,
              AudioStream::GetExpansionModeDisplayName, "Disabled (Stereo)", "AudioStream"),
    ENUM_CASE("Info", "info", Settings::ParseLogLevelName, Settings::GetLogLevelName, Settings::GetLogLevelDisplayName,
              "Information", "LogLevel"),
    ENUM_CASE("OnlyWireframe", "onlywireframe", Settings::ParseGPUWireframeMode, Settings::GetGPUWireframeModeName,
              Settings::GetGPUWireframeModeDisplayName, "Only Wireframe", "GPUWireframeMode"),
    ENUM_CASE("MMap", "mmap", Settings::ParseCPUFastmemMode, Settings::GetCPUFastmemModeName,
              Settings::GetCPUFastmemModeDisplayName, "MMap (Hardware, Fastest, 64-Bit Only)", "CPUFastmemMode"),
  };
#undef ENUM_CASE

  // Display names come from their own contexts: a translator that names the context shows it.
  TestSupport::ScopedTranslator translator([](std::string_view context, std::string_view msg, char* buffer,
                                              size_t size) -> s32 {
    const std::string text = std::string(context) + ":" + std::string(msg);
    // A negative result reports that the text does not fit. Otherwise the length returned marks
    // the end of the text, as no terminating null is written.
    if (text.size() > size)
      return -1;
    std::copy(text.begin(), text.end(), buffer);
    return static_cast<s32>(text.size());
  });
  // A translation cached earlier would be returned without asking the translator, and the context
  // would be missing from it.
  Host::ClearTranslationCache();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.stored);
    const std::optional<int> value = c.parse(c.stored);
    // The value is dereferenced below, so an unknown name has to end the test here.
    ASSERT_TRUE(value.has_value());
    EXPECT_STREQ(c.name(*value), c.stored);
    if (c.typed)
      EXPECT_EQ(c.parse(c.typed), value);
    else
    {
      // For an exact parse the same name in lower case must be refused: "SDL" is accepted, "sdl"
      // is not.
      std::string lower(c.stored);
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) { return std::tolower(ch); });
      EXPECT_EQ(c.parse(lower.c_str()), std::nullopt);
    }
    // For the crop mode row this expects "DisplayCropMode:Only Overscan Area", so a right text
    // looked up under a wrong context fails too.
    EXPECT_EQ(c.display(*value), std::string(c.context) + ":" + c.display_name);
    // An unknown name gives no value, not a default; choosing a fallback is left to the caller.
    EXPECT_EQ(c.parse("NoSuchName"), std::nullopt);
  }
  // Drops the "context:text" strings, which later tests would otherwise get from the cache.
  Host::ClearTranslationCache();
}

} // namespace
