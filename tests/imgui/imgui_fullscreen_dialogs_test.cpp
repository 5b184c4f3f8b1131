// The fullscreen dialogs driven through the host layer's keyboard, mouse and controller input, their
// rows read back from the popup windows' draw lists.
#include "imgui_fullscreen_fixture.h"

#include "support/imgui_drawn_text.h"
#include "support/temp_dir.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ImGuiFullscreenTest::FullscreenFrameTest;
using ImGuiManager::Key;
using TestSupport::ImGuiDrawnLine;

// Tests queue input events, run frames so that the dialogs react, then read the rows drawn in the
// latest frame. Dialog results arrive through callbacks during those frames, so a check is
// meaningful only after enough of them have run.
class FullscreenDialogTest : public FullscreenFrameTest
{
protected:
  // Calls this class's Frame, not the base one, so the close key is reset after each of these
  // frames too.
  void Frames(int count)
  {
    for (int i = 0; i < count; i++)
      Frame();
  }

  // A fullscreen frame as the interface draws it: the close key is forgotten at its end.
  void Frame()
  {
    FullscreenFrameTest::Frame();
    ImGuiFullscreen::ResetCloseMenuIfNeeded();
  }

  // A whole key press: one frame with the key down, then two with it up, so a dialog opened or
  // closed by it has settled on return. Tests that must look at the frame of the press itself send
  // the two events by hand.
  void PressKey(Key key)
  {
    ImGuiManager::AddKeyEvent(key, true);
    Frame();
    ImGuiManager::AddKeyEvent(key, false);
    Frames(2);
  }

  // Focus starts on a dialog's first row with no navigation highlight, which activation needs: down
  // and back up (popups wrap around) shows it, as the key that opened the dialog would.
  void ShowHighlight(bool gamepad = false)
  {
    // The highlight is shown with the same kind of device that will activate the row afterwards.
    if (gamepad)
    {
      PressPad(StandardPadControl::DPadDown);
      PressPad(StandardPadControl::DPadUp);
    }
    else
    {
      PressKey(Key::DownArrow);
      PressKey(Key::UpArrow);
    }
  }

  void PressPad(StandardPadControl control)
  {
    ImGuiManager::AddGamepadEvent(control, true);
    Frame();
    ImGuiManager::AddGamepadEvent(control, false);
    Frames(2);
  }

  void Click(const ImVec2& pos)
  {
    // The pointer gets a frame of its own before the button goes down, so the item under it is
    // already hovered when the click arrives.
    ImGuiManager::AddMousePositionEvent(pos.x, pos.y);
    Frame();
    ImGuiManager::AddMouseButtonEvent(0, true);
    Frame();
    ImGuiManager::AddMouseButtonEvent(0, false);
    Frames(2);
  }

  // The popup window named `name`, when it was drawn in this frame.
  static ImGuiWindow* Shown(const std::string& name)
  {
    ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    // ImGui keeps a window's record after it has closed, so finding the name is not enough. The
    // window must also be active and have been drawn in the current frame.
    return (window && window->Active && window->LastFrameActive == ImGui::GetFrameCount()) ? window : nullptr;
  }

  // Its large-font lines, the title bar's first; spaces are not drawn and other glyphs read '?'.
  static std::vector<std::string> Rows(const std::string& name)
  {
    std::vector<std::string> rows;
    // A window that is not shown gives an empty list, so comparing rows fails with a readable
    // message instead of a null access.
    if (ImGuiWindow* window = Shown(name))
    {
      for (const ImGuiDrawnLine& line : TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
        rows.push_back(line.text);
    }
    return rows;
  }

  // Clicks the row whose drawn label is `text`.
  void ClickRow(const std::string& name, const std::string& text)
  {
    ImGuiWindow* window = Shown(name);
    ASSERT_NE(window, nullptr) << name;
    for (const ImGuiDrawnLine& line : TestSupport::ReadImGuiDrawListLines(window->DrawList, ImGuiFullscreen::g_large_font))
    {
      // Needs the drawn form of the label: no spaces, and '?' for an icon. The first matching row
      // is clicked, slightly inside the start of its text.
      if (line.text == text)
        return Click(ImVec2(line.x + 2.0f, line.y + 5.0f));
    }
    FAIL() << "no row " << text << " in " << name;
  }

  // The close button at the right of the title bar.
  void ClickCloseButton(const std::string& name)
  {
    ImGuiWindow* window = Shown(name);
    ASSERT_NE(window, nullptr) << name;
    const ImRect bar = window->TitleBarRect();
    // The target lies 28 pixels left of the bar's right edge, at half its height.
    Click(ImVec2(bar.Max.x - 15.0f - 13.0f, bar.GetCenter().y));
  }
};

// --- Choice dialog ---------------------------------------------------------------------------------

using Choice = std::tuple<int, std::string, bool>;

// The size before the append is the new entry's index, so checked = 2 marks the third title. The
// default of -1 matches no index and leaves all entries unchecked.
ImGuiFullscreen::ChoiceDialogOptions Options(std::initializer_list<const char*> titles, int checked = -1)
{
  ImGuiFullscreen::ChoiceDialogOptions options;
  for (const char* title : titles)
    options.emplace_back(title, static_cast<int>(options.size()) == checked);
  return options;
}

TEST_F(FullscreenDialogTest, PlainChoiceByControllerChecksOnlyTheChosenEntryAndStaysOpen)
{
  std::vector<Choice> choices;
  ImGuiFullscreen::OpenChoiceDialog("Pick", false, Options({"One", "Two", "Three", "Four"}, 0),
                                    [&](int i, const std::string& t, bool c) { choices.emplace_back(i, t, c); });
  Frames(3);
  // The '?' after "One" is the check mark, drawn as an icon glyph at the end of the row.
  EXPECT_EQ(Rows("Pick##choice_dialog"), (std::vector<std::string>{"Pick", "One?", "Two", "Three", "Four"}));
  // Focus begins on "One", so two steps down reach "Three", which is index 2.
  PressPad(StandardPadControl::DPadDown);
  PressPad(StandardPadControl::DPadDown);
  PressPad(StandardPadControl::FaceBottom);
  EXPECT_EQ(choices, (std::vector<Choice>{{2, "Three", true}}));
  // The check mark moved before the callback ran; nothing closed the dialog.
  EXPECT_EQ(Rows("Pick##choice_dialog"), (std::vector<std::string>{"Pick", "One", "Two", "Three?", "Four"}));
}

TEST_F(FullscreenDialogTest, ChecklistByKeyboardInvertsOneEntryAndStaysOpen)
{
  std::vector<Choice> choices;
  ImGuiFullscreen::OpenChoiceDialog("Tick", true, Options({"One", "Two", "Three"}, 2),
                                    [&](int i, const std::string& t, bool c) { choices.emplace_back(i, t, c); });
  Frames(3);
  // One step down reaches "Two", where the two presses of Space switch it on and off again.
  // "Three" began checked, so its single press reports false.
  PressKey(Key::DownArrow);
  PressKey(Key::Space);
  PressKey(Key::Space);
  PressKey(Key::DownArrow);
  PressKey(Key::Space);
  EXPECT_EQ(choices, (std::vector<Choice>{{1, "Two", true}, {1, "Two", false}, {2, "Three", false}}));
  EXPECT_NE(Shown("Tick##choice_dialog"), nullptr);
}

TEST_F(FullscreenDialogTest, EveryCancelCallsBackOnceAndCloses)
{
  enum class Way
  {
    Escape,
    GamepadCancel,
    CloseButton,
  };
  for (Way way : {Way::Escape, Way::GamepadCancel, Way::CloseButton})
  {
    SCOPED_TRACE(static_cast<int>(way));
    std::vector<Choice> choices;
    ImGuiFullscreen::OpenChoiceDialog("Pick", false, Options({"One", "Two"}),
                                      [&](int i, const std::string& t, bool c) { choices.emplace_back(i, t, c); });
    Frames(3);
    ASSERT_NE(Shown("Pick##choice_dialog"), nullptr);
    if (way == Way::Escape)
      PressKey(Key::Escape);
    else if (way == Way::GamepadCancel)
      PressPad(StandardPadControl::FaceRight);
    else
      ClickCloseButton("Pick##choice_dialog");
    Frames(2);
    // A cancel is reported as index -1 with an empty title and false, exactly once whichever way
    // it was given.
    EXPECT_EQ(choices, (std::vector<Choice>{{-1, "", false}}));
    EXPECT_EQ(Shown("Pick##choice_dialog"), nullptr);
    // The popup must also leave ImGui's own stack, or it would still count as open although
    // nothing is drawn.
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
  }
}

TEST_F(FullscreenDialogTest, ReopeningReplacesTheDialogWithoutCallingTheFirst)
{
  int first_calls = 0;
  std::vector<Choice> second;
  ImGuiFullscreen::OpenChoiceDialog("First", false, Options({"A"}), [&](int, const std::string&, bool) { first_calls++; });
  Frames(2);
  // Opened while the first dialog is still up. The first one's callback is dropped uncalled, so
  // the Escape below reaches the second alone.
  ImGuiFullscreen::OpenChoiceDialog("Second", false, Options({"B"}),
                                    [&](int i, const std::string& t, bool c) { second.emplace_back(i, t, c); });
  Frames(2);
  EXPECT_EQ(Shown("First##choice_dialog"), nullptr);
  PressKey(Key::Escape);
  EXPECT_EQ(first_calls, 0);
  EXPECT_EQ(second, (std::vector<Choice>{{-1, "", false}}));
}

TEST_F(FullscreenDialogTest, HeightFitsTheOptionsUpTo480Units)
{
  const float base_padding_y = 8.0f; // the layout's window padding
  for (int count : {3, 20})
  {
    ImGuiFullscreen::ChoiceDialogOptions options;
    for (int i = 0; i < count; i++)
      options.emplace_back("Option " + std::to_string(i), false);
    ImGuiFullscreen::OpenChoiceDialog("Sized", false, std::move(options), [](int, const std::string&, bool) {});
    Frames(2);
    ImGuiWindow* window = Shown("Sized##choice_dialog");
    ASSERT_NE(window, nullptr);
    // Everything but the rows takes 16 + 20 + 26 = 62 and each row 46. Three options need 62 + 138
    // = 200, while twenty would need 982 and are cut to 480, which is why just that case can
    // scroll.
    const float expected = std::min(480.0f, 2.0f * base_padding_y + 2.0f * 10.0f + 26.0f + count * (26.0f + 20.0f));
    EXPECT_FLOAT_EQ(window->Size.y, expected) << count;
    EXPECT_FLOAT_EQ(window->Size.x, 600.0f);
    EXPECT_EQ(window->ScrollMax.y > 0.0f, count == 20);
  }
}

TEST_F(FullscreenDialogTest, ACallbackMayCloseItsOwnDialogAndStillReadItsCaptures)
{
  const std::string capture(64, 'x'); // on the heap, freed with a destroyed callback
  std::vector<std::string> seen;
  ImGuiFullscreen::OpenChoiceDialog("Close", false, Options({"Only option"}),
                                    [capture, &seen](int index, const std::string& title, bool) {
                                      // Closing comes before the captures are used on purpose. If
                                      // closing destroyed the function that is still running, the
                                      // next line would read a freed string.
                                      ImGuiFullscreen::CloseChoiceDialog();
                                      seen.push_back(capture + title + std::to_string(index));
                                    });
  Frames(3);
  ShowHighlight();
  PressKey(Key::Space);
  EXPECT_EQ(seen, (std::vector<std::string>{capture + "Only option0"}));
  EXPECT_EQ(Shown("Close##choice_dialog"), nullptr);
}

// A callback's dialog of a later step is drawn in the same frame, of an earlier step from the next.
TEST_F(FullscreenDialogTest, DialogsOpenedByCallbacksFollowTheFrameEndOrder)
{
  std::optional<bool> answer;
  ImGuiFullscreen::OpenChoiceDialog("Pick", false, Options({"Delete"}), [&](int index, const std::string&, bool) {
    // A cancel also arrives here, with index -1, and must not lead to the confirmation.
    if (index < 0)
      return;
    // A choice does not close the dialog by itself, so the callback does it before opening the
    // next one.
    ImGuiFullscreen::CloseChoiceDialog();
    ImGuiFullscreen::OpenConfirmMessageDialog("Sure?", "Really delete?", [&](bool yes) {
      answer = yes;
      ImGuiFullscreen::OpenChoiceDialog("Again", false, Options({"A"}), [](int, const std::string&, bool) {});
    }, "Yes", "No");
  });
  Frames(3);
  ShowHighlight();
  // The key goes down by hand and exactly one frame follows, because PressKey would run three and
  // hide in which frame the new dialog appeared.
  ImGuiManager::AddKeyEvent(Key::Space, true);
  Frame();
  EXPECT_NE(Shown("Sure?"), nullptr);
  ImGuiManager::AddKeyEvent(Key::Space, false);
  Frames(3);
  ShowHighlight();
  ImGuiManager::AddKeyEvent(Key::Space, true);
  Frame();
  EXPECT_EQ(answer, true);
  // The choice dialog's step in this frame was already over when the confirmation's callback
  // opened it, so it has to wait for the next frame.
  EXPECT_EQ(Shown("Again##choice_dialog"), nullptr);
  Frame();
  EXPECT_NE(Shown("Again##choice_dialog"), nullptr);
  // Released so that the key is not left held down when the test ends.
  ImGuiManager::AddKeyEvent(Key::Space, false);
}

// A checklist whose callback asks for a confirmation keeps its state under it and comes back after.
TEST_F(FullscreenDialogTest, ADialogOpenedOverAnotherIsTheOneShownUntilItCloses)
{
  std::vector<Choice> choices;
  std::vector<bool> answers;
  ImGuiFullscreen::OpenChoiceDialog("Tick", true, Options({"One", "Two"}), [&](int i, const std::string& t, bool c) {
    choices.emplace_back(i, t, c);
    // Without the index check, cancelling the checklist would open a confirmation too.
    if (i >= 0)
      ImGuiFullscreen::OpenConfirmMessageDialog("Sure?", "Apply?", [&](bool yes) { answers.push_back(yes); }, "Yes", "No");
  });
  Frames(3);
  ShowHighlight();
  PressKey(Key::Space);
  // Several frames are checked, since the two dialogs could otherwise take turns and still pass a
  // single look.
  for (int i = 0; i < 3; i++)
  {
    Frame();
    EXPECT_NE(Shown("Sure?"), nullptr);
    EXPECT_EQ(Shown("Tick##choice_dialog"), nullptr);
  }
  // Escape is the confirmation's, its close button; the checklist under it does not see it.
  PressKey(Key::Escape);
  Frames(2);
  // Escape gives the confirmation one "no" and adds no -1 entry to the choices, which shows that
  // the checklist did not take the same key press as its own cancel.
  EXPECT_EQ(answers, (std::vector<bool>{false}));
  EXPECT_EQ(choices, (std::vector<Choice>{{0, "One", true}}));
  EXPECT_NE(Shown("Tick##choice_dialog"), nullptr);
}

// --- File selector ---------------------------------------------------------------------------------

class FileSelectorTest : public FullscreenDialogTest
{
protected:
  void SetUp() override
  {
    FullscreenDialogTest::SetUp();
    games = m_dir.Path() + "/games";
    // The empty name stands for the games folder itself and comes first, because the others are
    // created inside it.
    for (const char* folder : {"", "/a_dir", "/B_dir", "/removed"})
      ASSERT_TRUE(FileSystem::CreateDirectory((games + folder).c_str(), false, nullptr));
    // "game.zip" and "GAME.ZIP" differ just in case, so that a filter of "*.zip" can be seen to
    // take one and leave the other. This needs a file system that tells the two names apart.
    for (const char* file : {"game.zip", "GAME.ZIP", "a.7z", ".cfg", "notes.txt"})
      ASSERT_TRUE(FileSystem::WriteStringToFile((games + "/" + file).c_str(), "x", nullptr));
  }

  // Opening again within a test replaces the selector, but picked keeps what earlier ones
  // returned, so expected lists cover the whole test.
  void Open(bool select_folder, std::string directory, std::vector<std::string> filters = {"*.zip", "*.7z"})
  {
    ImGuiFullscreen::OpenFileSelector("Select", select_folder, [this](const std::string& path) { picked.push_back(path); },
                                      std::move(filters), std::move(directory));
    Frames(3);
  }

  std::vector<std::string> FileRows() { return Rows("Select##file_selector"); }

  static constexpr const char* PARENT = "?<ParentDirectory>";

  TestSupport::TempDir m_dir;
  std::string games;
  // Paths in the order the callback received them. A cancelled selector adds an empty string.
  std::vector<std::string> picked;
};

TEST_F(FileSelectorTest, ListsFoldersFirstAndOnlyFilesMatchingTheFiltersWithTheirCase)
{
  // The trailing slash does not appear in the directory row. Folders are sorted without regard to
  // case: a plain byte order would put "B_dir" before "a_dir".
  Open(false, games + "/");
  EXPECT_EQ(FileRows(), (std::vector<std::string>{"Select", std::string("?") + games, PARENT, "?a_dir", "?B_dir", "?removed",
                                                  "?a.7z", "?game.zip"}));
  // No filters: folders only.
  Open(false, games, {});
  EXPECT_EQ(FileRows(), (std::vector<std::string>{"Select", std::string("?") + games, PARENT, "?a_dir", "?B_dir", "?removed"}));
  // A missing folder falls back to the working directory.
  Open(false, games + "/missing");
  // Row 0 is the title, so row 1 is the directory being shown.
  EXPECT_EQ(FileRows().at(1), std::string("?") + FileSystem::GetWorkingDirectory());
}

TEST_F(FileSelectorTest, ChoosingAFilePassesItsPathAndStaysOpenAndFoldersAreEntered)
{
  Open(false, games);
  ClickRow("Select##file_selector", "?game.zip");
  EXPECT_EQ(picked, (std::vector<std::string>{games + "/game.zip"}));
  ASSERT_NE(Shown("Select##file_selector"), nullptr);

  ClickRow("Select##file_selector", "?a_dir");
  EXPECT_EQ(FileRows(), (std::vector<std::string>{"Select", std::string("?") + games + "/a_dir", PARENT}));
  // A folder that went away after it was listed shows only its parent entry.
  ClickRow("Select##file_selector", PARENT);
  ASSERT_TRUE(FileSystem::DeleteDirectory((games + "/removed").c_str()));
  // The list was read before the folder was deleted, so its row is still there to click.
  ClickRow("Select##file_selector", "?removed");
  EXPECT_EQ(FileRows(), (std::vector<std::string>{"Select", std::string("?") + games + "/removed", PARENT}));
  // Still just the zip file: entering folders does not call the callback.
  EXPECT_EQ(picked.size(), 1u);
}

TEST_F(FileSelectorTest, FolderModeOffersTheCurrentDirectoryExceptAtTheTopLevel)
{
  Open(true, games, {});
  // Folder mode adds a row for choosing the current directory, placed above the parent entry.
  // Files are absent because no filters are given.
  EXPECT_EQ(FileRows(), (std::vector<std::string>{"Select", std::string("?") + games, "?<UseThisDirectory>", PARENT, "?a_dir",
                                                  "?B_dir", "?removed"}));
  ClickRow("Select##file_selector", "?<UseThisDirectory>");
  EXPECT_EQ(picked, (std::vector<std::string>{games}));

  // The rows expected above the root: "/" itself, and the home directory if it is set, exists and
  // is not "/" as well. Neither the parent entry nor the one for using the directory is offered
  // there.
  std::vector<std::string> top{"Select", "?/"};
  const char* home = std::getenv("HOME");
  if (home && std::string_view(home) != "/" && FileSystem::DirectoryExists(home))
    top.push_back(std::string("?") + home);
  Open(true, "/", {});
  EXPECT_EQ(FileRows().at(1), "?/");
  // Going up from "/" leads to the list of starting points, which is not a real directory.
  ClickRow("Select##file_selector", PARENT);
  EXPECT_EQ(FileRows(), top);
  ClickRow("Select##file_selector", "?/");
  EXPECT_EQ(FileRows().at(1), "?/");
}

TEST_F(FileSelectorTest, BackspaceAndTheLeftFaceButtonGoUpUntilTheTopLevel)
{
  Open(false, games);
  PressKey(Key::Backspace);
  EXPECT_EQ(FileRows().at(1), std::string("?") + m_dir.Path());
  PressPad(StandardPadControl::FaceLeft);
  // Cuts off the last path component: "/tmp/x" gives "/tmp". For a folder directly under the root,
  // such as "/x", nothing is left, and the selector shows "/".
  const std::string parent = m_dir.Path().substr(0, m_dir.Path().rfind('/'));
  EXPECT_EQ(FileRows().at(1), std::string("?") + (parent.empty() ? std::string("/") : parent));

  Open(false, "/");
  PressKey(Key::Backspace);
  const std::vector<std::string> top = FileRows();
  EXPECT_EQ(top.at(1), "?/");
  // There is nothing above the top level, so another Backspace must leave the rows as they were
  // and must not cancel the selector.
  PressKey(Key::Backspace);
  EXPECT_EQ(FileRows(), top);
  EXPECT_TRUE(picked.empty());
}

TEST_F(FileSelectorTest, CancelCallsBackWithNothingOnceAndCloses)
{
  Open(false, games);
  PressKey(Key::Escape);
  Frames(2);
  // A single empty path is how the caller learns of a cancel.
  EXPECT_EQ(picked, (std::vector<std::string>{""}));
  EXPECT_EQ(Shown("Select##file_selector"), nullptr);
}

// --- Input dialog ----------------------------------------------------------------------------------

class InputDialogTest : public FullscreenDialogTest
{
protected:
  // Runs enough frames for the dialog to appear. Texts collect in entered across all dialogs of a
  // test, and a cancelled dialog adds nothing.
  void Open(std::string initial_text = {}, bool allow_empty = false)
  {
    ImGuiFullscreen::OpenInputDialog("Name", "Enter a name for this save.", "Current: none", "OK",
                                     [this](std::string text) { entered.push_back(std::move(text)); },
                                     std::move(initial_text), allow_empty);
    Frames(3);
  }

  std::vector<std::string> entered;
};

TEST_F(InputDialogTest, OkIsDisabledUntilTheTextIsNotEmpty)
{
  Open();
  EXPECT_EQ(Rows("Name"), (std::vector<std::string>{"Name", "Enteranameforthissave.", "Current:none", "OK", "?Cancel"}));
  // The button is drawn but disabled, so this click must neither call back nor close the dialog.
  ClickRow("Name", "OK");
  EXPECT_TRUE(entered.empty());
  ASSERT_NE(Shown("Name"), nullptr);
  ClickRow("Name", "?Cancel");
  // The field takes typing as soon as the dialog opens; one typed character enables OK.
  Open();
  // Typed without clicking the field first, so the text arrives only if the field already has the
  // focus.
  ImGuiManager::AddTextInput("x");
  Frames(2);
  ClickRow("Name", "OK");
  EXPECT_EQ(entered, (std::vector<std::string>{"x"}));
  EXPECT_EQ(Shown("Name"), nullptr);
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

TEST_F(InputDialogTest, InitialTextAndAllowEmptyAndCancel)
{
  Open("slot one");
  // The field gives a row of its own when it holds text. In an empty dialog, row 3 is the OK
  // button instead.
  EXPECT_EQ(Rows("Name").at(3), "slotone");
  ClickRow("Name", "OK");
  EXPECT_EQ(entered, (std::vector<std::string>{"slot one"}));

  // With allow_empty the same click that was refused for an empty field is accepted and returns an
  // empty string.
  Open({}, true);
  ClickRow("Name", "OK");
  EXPECT_EQ(entered, (std::vector<std::string>{"slot one", ""}));

  // Cancel, Escape and the gamepad's cancel close it uncalled, and the next one is empty.
  const std::function<void()> cancels[] = {[&] { ClickRow("Name", "?Cancel"); }, [&] { PressKey(Key::Escape); },
                                           [&] { PressPad(StandardPadControl::FaceRight); }};
  for (const auto& cancel : cancels)
  {
    Open("draft");
    ASSERT_NE(Shown("Name"), nullptr);
    cancel();
    Frame();
    EXPECT_EQ(Shown("Name"), nullptr);
  }
  // If "draft" had survived one of the cancels, OK would be enabled and add a third entry. The
  // count stays at 2 because the field is empty and the click is ignored.
  Open();
  ClickRow("Name", "OK");
  EXPECT_EQ(entered.size(), 2u);
}

// --- Message dialog --------------------------------------------------------------------------------

TEST_F(FullscreenDialogTest, ConfirmationReportsWhichButtonOrTheTitleBarClosed)
{
  struct Case
  {
    // Also the name under which the popup window is looked up, so each case needs a title that is
    // not empty.
    const char* title;
    int downs; // button 1 has the focus first
    bool close_button;
    bool expected;
    bool escape = false; // closed by the close key instead
  };
  // Just the first button answers true. The second button, the title bar's close button and Escape
  // all count as a "no".
  for (const Case& c : {Case{"Yes", 0, false, true}, Case{"No", 1, false, false}, Case{"Closed", 0, true, false},
                        Case{"Escaped", 0, false, false, true}})
  {
    SCOPED_TRACE(c.title);
    std::vector<bool> answers;
    ImGuiFullscreen::OpenConfirmMessageDialog(c.title, "Overwrite?", [&](bool yes) { answers.push_back(yes); },
                                              "Yes", "No");
    Frames(3);
    ASSERT_NE(Shown(c.title), nullptr);
    if (c.close_button)
    {
      ClickCloseButton(c.title);
    }
    else if (c.escape)
    {
      PressKey(Key::Escape);
    }
    else
    {
      // Brings the focus back to button 1 with the highlight showing, so zero further steps choose
      // "Yes" and one chooses "No".
      ShowHighlight(true);
      for (int i = 0; i < c.downs; i++)
        PressPad(StandardPadControl::DPadDown);
      PressPad(StandardPadControl::FaceBottom);
    }
    Frames(2);
    EXPECT_EQ(answers, (std::vector<bool>{c.expected}));
    EXPECT_EQ(Shown(c.title), nullptr);
  }
}

TEST_F(FullscreenDialogTest, InformationBoxReportsOnceAndIsDroppedByAConfirmation)
{
  int info_calls = 0;
  ImGuiFullscreen::OpenInfoMessageDialog({}, "Failed to save settings.", [&] { info_calls++; }, "Close");
  Frames(3);
  // With an empty title the window has a fixed name whose "##" part ImGui does not display, and it
  // is drawn without a title bar.
  ASSERT_NE(Shown("##messagedialog"), nullptr);
  EXPECT_EQ(Shown("##messagedialog")->Flags & ImGuiWindowFlags_NoTitleBar, ImGuiWindowFlags_NoTitleBar);
  ShowHighlight();
  PressKey(Key::Space);
  Frames(2);
  EXPECT_EQ(info_calls, 1);
  EXPECT_EQ(Shown("##messagedialog"), nullptr);

  ImGuiFullscreen::OpenInfoMessageDialog("Error", "Failed to load state.", [&] { info_calls++; }, "Close");
  Frames(3);
  std::vector<bool> answers;
  // Opened over an information box that nobody has answered. That box is replaced without its
  // callback, so info_calls stays at 1 from the first box.
  ImGuiFullscreen::OpenConfirmMessageDialog("Confirm", "Reset?", [&](bool yes) { answers.push_back(yes); }, "Yes",
                                            "No");
  Frames(3);
  EXPECT_EQ(Shown("Error"), nullptr);
  ClickCloseButton("Confirm");
  EXPECT_EQ(info_calls, 1);
  EXPECT_EQ(answers, (std::vector<bool>{false}));
}

TEST_F(FullscreenDialogTest, AMessageCallbackOpeningAnotherGetsItDrawnNextFrame)
{
  int second_calls = 0;
  ImGuiFullscreen::OpenInfoMessageDialog("First", "One", [&] {
    // Opens a message while the first one is being closed. Closing must not wipe out the state
    // just set up for the second.
    ImGuiFullscreen::OpenInfoMessageDialog("Second", "Two", [&] { second_calls++; }, "Close");
  }, "Close");
  Frames(3);
  ShowHighlight();
  ImGuiManager::AddKeyEvent(Key::Space, true);
  // Exactly one frame with the key down: the callback has run, but the new box is not drawn yet.
  Frame();
  EXPECT_EQ(Shown("Second"), nullptr);
  ImGuiManager::AddKeyEvent(Key::Space, false);
  Frame();
  EXPECT_EQ(Shown("First"), nullptr);
  EXPECT_NE(Shown("Second"), nullptr);
  EXPECT_EQ(second_calls, 0);
}

// --- Shutdown --------------------------------------------------------------------------------------

TEST_F(FullscreenDialogTest, ShutdownClosesDialogsAndNotificationsButKeepsTheToast)
{
  int calls = 0;
  ImGuiFullscreen::OpenChoiceDialog("Pick", false, Options({"A"}), [&](int, const std::string&, bool) { calls++; });
  ImGuiFullscreen::OpenInputDialog("Name", "Text", {}, "OK", [&](std::string) { calls++; }, "typed");
  ImGuiFullscreen::OpenInfoMessageDialog("Info", "Text", [&] { calls++; }, "Close");
  ImGuiFullscreen::OpenFileSelector("Select", true, [&](const std::string&) { calls++; }, {}, "/");
  ImGuiFullscreen::AddNotification({}, 10.0f, "Note", "Text", {});
  ImGuiFullscreen::ShowToast({}, "Kept", 10.0f);
  // One frame lets the dialogs, the notification and the toast become active before they are shut
  // down.
  Frame();
  ImGuiFullscreen::Shutdown();
  // The fonts are set again before more frames run, because drawing and the row readers below use
  // these globals.
  ImGuiFullscreen::g_large_font = ImGuiManager::GetLargeFont();
  ImGuiFullscreen::g_medium_font = ImGuiManager::GetMediumFont();
  Frames(2);
  for (const char* name : {"Pick##choice_dialog", "Name", "Info", "Select##file_selector"})
    EXPECT_EQ(Shown(name), nullptr) << name;
  // Shutdown drops all four callbacks instead of reporting a cancel through them.
  EXPECT_EQ(calls, 0);
  const std::vector<ImGuiDrawnLine> lines =
    TestSupport::ReadImGuiDrawListLines(ImGui::GetForegroundDrawList(), ImGuiFullscreen::g_medium_font);
  // The notification used the foreground list as well, so a single remaining line means that it is
  // gone and the toast is not.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Kept");
  // A new input dialog starts empty; its title heads it.
  ImGuiFullscreen::OpenInputDialog("Name", "Text", {}, "OK", [&](std::string) { calls++; });
  Frames(2);
  // A leftover "typed" from the dialog that was shut down would appear as an extra row before OK.
  EXPECT_EQ(Rows("Name"), (std::vector<std::string>{"Name", "Text", "OK", "?Cancel"}));
}

} // namespace
