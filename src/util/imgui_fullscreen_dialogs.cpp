// The fullscreen toolkit's modal dialogs: choice list, file and folder selector, text input and
// message box. One instance of each; the frame end draws them and runs their callbacks.
#include "util/gpu_device.h"
#include "util/imgui_fullscreen_frame_end_private.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/file_system.h"
#include "common/path.h"
#include "common/string_util.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <variant>

namespace ImGuiFullscreen {
namespace {

// In layout units and without the vertical padding that BeginMenuButtons adds, so a row takes up
// 26 + 2 x 10 = 46 units on the screen.
constexpr float ROW_HEIGHT = LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY;

// The checked flags inside options are the live state of the list: the draw function changes them
// in place before the callback hears of a press.
struct ChoiceDialog
{
  bool open = false;
  bool checkable = false;
  std::string title;
  ChoiceDialogOptions options;
  ChoiceDialogCallback callback;
  // Like the popup_id of the other dialogs, 0 until the first draw opens the popup, which
  // ClosePopupIfOpen takes as nothing to close.
  ImGuiID popup_id = 0;
};

struct FileSelector
{
  bool open = false;
  bool select_folder = false;
  std::string title;
  FileSelectorCallback callback;
  // Wildcard patterns a file name is matched against, one match being enough. With no patterns no
  // file is listed, which leaves a folders-only view.
  std::vector<std::string> filters;
  std::string current_directory; // empty: the top level
  std::vector<FileSelectorItem> items;
  ImGuiID popup_id = 0;
};

struct InputDialog
{
  bool open = false;
  bool allow_empty = false;
  std::string title;
  std::string message;
  std::string caption;
  std::string text;
  std::string ok_button_text;
  InputDialogCallback callback;
  ImGuiID popup_id = 0;
  // The field takes the keyboard in the dialog's first frame: what the user types goes in at once.
  bool activate_field = false;
};

// Buttons are identified by their index, and an empty text means that the slot is not drawn. Index
// 0 is the confirming button.
struct MessageDialog
{
  bool open = false;
  std::string title;
  std::string message;
  std::array<std::string, 3> buttons;
  Internal::MessageDialogCallback callback;
  ImGuiID popup_id = 0;
};

struct State
{
  ChoiceDialog choice;
  FileSelector file_selector;
  InputDialog input;
  // Input and message dialogs need no serial, because their draw functions clear the state before
  // they run the callback. A choice or file-selector callback runs while its dialog is still open.
  MessageDialog message;
  // Bumped by every open, so that a callback's caller can tell its dialog from one the callback opened.
  u32 choice_serial = 0;
  u32 file_selector_serial = 0;
};

State s_state;

std::string_view TR(std::string_view text)
{
  return Host::LookupTranslationString("FullscreenUI", text);
}

// Also serves as the mark of the parent entry: DrawFileSelector compares the first item's display
// name with this text to decide whether the go-up key applies.
std::string ParentDirectoryLabel()
{
  return fmt::format("{}  {}", ICON_FA_FOLDER_OPEN, TR("<Parent Directory>"));
}

// The id of the popup named `name`, in the frame end's window scope, as it opens it.
ImGuiID OpenPopupNamed(const std::string& name)
{
  const ImGuiID id = ImGui::GetID(name.c_str());
  ImGui::OpenPopupEx(id);
  return id;
}

// Closes the popup (and any popup above it), if it is open.
void ClosePopupIfOpen(ImGuiID id)
{
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // A dialog can be closed when there is no ImGui context, or before it was ever drawn; in both
  // cases there is no popup to look for.
  if (!ctx || id == 0)
    return;
  for (int i = 0; i < ctx->OpenPopupStack.Size; i++)
  {
    if (ctx->OpenPopupStack[i].PopupId == id)
    {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
  }
}

// The frame end's order of the dialogs. While several are open only the last of them is drawn: ImGui
// keeps one modal popup per level, and each would take the other's place every frame. The ones under
// it keep their state and come back when it closes. Nothing is drawn before the fullscreen fonts
// exist.
enum class Step
{
  FileSelector,
  Choice,
  Input,
  Message,
};

bool CanDraw(Step step)
{
  if (!g_large_font || !g_medium_font)
    return false;
  const bool open[] = {s_state.file_selector.open, s_state.choice.open, s_state.input.open, s_state.message.open};
  // Looks just at the dialogs later in the order. With the choice list and the message box open,
  // Step::Choice (1) finds open[3] set and is held back, while Step::Message (3) starts at 4,
  // checks nothing and is drawn.
  for (size_t i = static_cast<size_t>(step) + 1; i < std::size(open); i++)
  {
    if (open[i])
      return false;
  }
  return true;
}

// Every dialog: the size given (height 0 fits the content), centred in the area above the footer bar.
void SetNextDialogPlacement(const ImVec2& size)
{
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowSize(size);
  // The pivot of 0.5, 0.5 makes this position the window's centre. On a 1280 x 720 display at
  // scale 1 it is (640, 342), half of the 684 units left above a 36-unit footer.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, (io.DisplaySize.y - LayoutScale(36.0f)) * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// The font, colours and style variables around every dialog's popup; the message dialog also pads
// its window.
void PushDialogStyle(bool window_padding)
{
  ImGui::PushFont(g_large_font);
  ImGui::PushStyleColor(ImGuiCol_Text, ColorPrimaryText);
  ImGui::PushStyleColor(ImGuiCol_TitleBg, ColorPrimaryDark);
  ImGui::PushStyleColor(ImGuiCol_TitleBgActive, ColorPrimary);
  if (window_padding)
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, LayoutScale(20.0f, 20.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, LayoutScale(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(15.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
}

void PopDialogStyle(bool window_padding)
{
  ImGui::PopStyleVar(window_padding ? 4 : 3);
  ImGui::PopStyleColor(3);
  ImGui::PopFont();
}

// Clears a dialog's state and closes its popup; false when it was not open.
template<typename Dialog>
bool CloseDialogState(Dialog& dialog)
{
  if (!dialog.open)
    return false;
  // Comes before the reset below, which sets popup_id back to 0. The reset also destroys the
  // stored callback without calling it, so a caller that still needs it must move it out first.
  ClosePopupIfOpen(dialog.popup_id);
  dialog = Dialog();
  return true;
}

// Steps 1 to 3 of the choice and file-selector frame; the caller ends with EndListDialog.
bool BeginListDialog(const std::string& title, const ImVec2& size, bool* is_open, ImGuiID* popup_id)
{
  SetNextDialogPlacement(size);
  *popup_id = OpenPopupNamed(title);
  PushDialogStyle(false);

  if (!ImGui::BeginPopupModal(title.c_str(), is_open,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
  {
    // Closed from its title bar, or gone: a cancel.
    *is_open = false;
    return false;
  }
  // Pushed after the popup has begun, so that the title bar keeps the primary text colour and just
  // the rows inside get the secondary one.
  ImGui::PushStyleColor(ImGuiCol_Text, ColorSecondaryText);
  ApplyPendingFocusReset();
  BeginMenuButtons(0, 0.0f, 15.0f, 10.0f);
  return true;
}

void EndListDialog(bool drawn)
{
  // Undoes what BeginListDialog did after its popup began; the dialog style below was pushed
  // before that and is popped in any case.
  if (drawn)
  {
    EndMenuButtons();
    ImGui::PopStyleColor();
    ImGui::EndPopup();
  }
  PopDialogStyle(false);
}

// The callback is moved out while it runs, so that closing its own dialog from inside leaves it
// alive; it goes back only while that same dialog is still open.
template<typename Callback, typename... Args>
void RunCallback(Callback& slot, const bool& open, const u32& serial, Args&&... args)
{
  Callback callback = std::move(slot);
  const u32 running_serial = serial;
  slot = {};
  if (callback)
    callback(std::forward<Args>(args)...);
  if (open && serial == running_serial && !slot)
    slot = std::move(callback);
}

// Takes the path by value because the caller's string may belong to an item, and filling the list
// clears the items. The focus reset is needed as rows are identified by index: row 5 of the new
// directory would otherwise inherit the focus of row 5 of the old one.
void ChangeFileSelectorDirectory(std::string path)
{
  PopulateFileSelectorItems(std::move(path));
  QueueResetFocus(FocusResetType::ContentChanged);
}

void AddTopLevelItems(std::vector<FileSelectorItem>* items)
{
  items->push_back({fmt::format("{} /", ICON_FA_FOLDER), "/", false});
  const char* home = std::getenv("HOME");
  // The home folder is left out when it is unset, empty or missing, and when it is the root, which
  // is already listed above.
  if (home && home[0] != '\0' && std::string_view(home) != "/" && FileSystem::DirectoryExists(home))
    items->push_back({fmt::format("{} {}", ICON_FA_FOLDER, home), home, false});
}

// Going up from "/home/user" gives "/home", from "/home" gives "/", and from "/" gives the empty
// string, which stands for the top level. A path without any slash also leads to the top level.
std::string ParentDirectory(const std::string& directory)
{
  if (directory == "/")
    return {};
  const std::string::size_type pos = directory.rfind('/');
  if (pos == std::string::npos)
    return {};
  if (pos == 0)
    return "/";
  return Path::Canonicalize(std::string_view(directory).substr(0, pos));
}

// ImGui needs a non-empty name to identify the popup, and text after "##" is not displayed. The
// result may refer to the dialog's own title, so it must not be used after the dialog is closed.
const std::string& MessageDialogPopupName()
{
  static const std::string untitled = "##messagedialog";
  return s_state.message.title.empty() ? untitled : s_state.message.title;
}

// A row drawing `label` in the large font at the top left of its padded rectangle.
bool LabelRow(const char* label)
{
  bool visible, hovered;
  ImRect bb;
  const bool pressed = MenuButtonFrame(label, true, ROW_HEIGHT, &visible, &hovered, &bb.Min, &bb.Max);
  if (visible)
  {
    ImGui::PushFont(g_large_font);
    ImGui::RenderTextClipped(bb.Min, bb.Max, label, nullptr, nullptr, ImVec2(0.0f, 0.0f), &bb);
    ImGui::PopFont();
  }
  return pressed;
}

} // namespace

// --- Choice dialog ---------------------------------------------------------------------------------

void OpenChoiceDialog(std::string_view title, bool checkable, ChoiceDialogOptions options,
                      ChoiceDialogCallback callback)
{
  // Drops an open choice dialog without calling its callback. Its PopupClosed request is queued
  // before the PopupOpened one below, so the opening is the later of the two.
  CloseChoiceDialog();
  ChoiceDialog& d = s_state.choice;
  d.open = true;
  d.checkable = checkable;
  // The suffix is hidden from the title bar but is part of the popup's id, so a file selector with
  // the same title gets a different popup.
  d.title = fmt::format("{}##choice_dialog", title);
  d.options = std::move(options);
  d.callback = std::move(callback);
  s_state.choice_serial++;
  QueueResetFocus(FocusResetType::PopupOpened);
}

void CloseChoiceDialog()
{
  if (CloseDialogState(s_state.choice))
    QueueResetFocus(FocusResetType::PopupClosed);
}

bool IsChoiceDialogOpen()
{
  return s_state.choice.open;
}

void Internal::DrawChoiceDialog()
{
  ChoiceDialog& d = s_state.choice;
  if (!d.open || !CanDraw(Step::Choice))
    return;

  const float window_padding_y = ImGui::GetStyle().WindowPadding.y;
  // Height of one row with its padding, which has to agree with the 10 units given to
  // BeginMenuButtons. At scale 1 the title bar and a row take 46 pixels each: five options need 46
  // + 5 x 46 = 276 plus the window padding, while ten would need at least 506, so the window stays
  // at 480 and the list scrolls.
  const float row_height = LayoutScale(ROW_HEIGHT) + 2.0f * LayoutScale(10.0f);
  const float height = std::min(LayoutScale(480.0f), 2.0f * window_padding_y + 2.0f * LayoutScale(10.0f) +
                                                       g_large_font->FontSize +
                                                       static_cast<float>(d.options.size()) * row_height);

  bool is_open = true;
  int chosen = -1;
  const bool drawn = BeginListDialog(d.title, ImVec2(LayoutScale(600.0f), height), &is_open, &d.popup_id);
  if (drawn)
  {
    for (int i = 0; i < static_cast<int>(d.options.size()); i++)
    {
      auto& [option_title, option_checked] = d.options[i];
      // Options may have equal titles, so the index keeps their widget ids apart.
      ImGui::PushID(i);
      if (d.checkable)
      {
        // The id leaves out the box, which changes with every press and would lose the focus.
        const std::string label =
          fmt::format("{} {}###option", option_checked ? ICON_FA_CHECK_SQUARE : ICON_FA_SQUARE, option_title);
        if (MenuButton(label.c_str(), nullptr, true, ROW_HEIGHT, g_large_font, g_medium_font))
        {
          option_checked = !option_checked;
          chosen = i;
        }
      }
      else if (ActiveButton(option_title.c_str(), option_checked ? ICON_FA_CHECK : nullptr, option_checked, true,
                            ROW_HEIGHT, g_large_font))
      {
        // In a plain choice list one option is marked at a time. Pressing the marked option again
        // leaves it marked and still counts as a choice, so the callback gets true for checked
        // here.
        for (auto& other : d.options)
          other.second = false;
        option_checked = true;
        chosen = i;
      }
      ImGui::PopID();
    }
  }
  EndListDialog(drawn);
  is_open = is_open && !Internal::DialogWantsToClose();

  // Callbacks run after the popup has ended and the style is popped, so they can open or close
  // dialogs without disturbing the ImGui stacks. A choice takes precedence over a close in the
  // same frame.
  if (chosen >= 0)
  {
    // Copies: the callback may close the dialog and free its options.
    const std::string title = d.options[chosen].first;
    const bool checked = d.options[chosen].second;
    RunCallback(d.callback, d.open, s_state.choice_serial, chosen, title, checked);
  }
  else if (is_open)
  {
    FullscreenUI::SetStandardSelectionFooterText(g_footer_text, false);
  }
  else
  {
    // The cancel callback may open a new choice dialog. That raises the serial, and closing here
    // would then shut the new dialog instead of the cancelled one. If the callback closed the
    // dialog itself, the close below does nothing.
    const u32 serial = s_state.choice_serial;
    RunCallback(d.callback, d.open, s_state.choice_serial, -1, std::string(), false);
    if (s_state.choice_serial == serial)
      CloseChoiceDialog();
  }
}

// --- File selector ---------------------------------------------------------------------------------

void OpenFileSelector(std::string_view title, bool select_folder, FileSelectorCallback callback,
                      std::vector<std::string> filters, std::string initial_directory)
{
  // A start directory that is empty or does not exist falls back to the working directory, so the
  // selector does not open at the top level.
  if (initial_directory.empty() || !FileSystem::DirectoryExists(initial_directory.c_str()))
    initial_directory = FileSystem::GetWorkingDirectory();
  CloseFileSelector();

  FileSelector& fs = s_state.file_selector;
  fs.open = true;
  fs.select_folder = select_folder;
  fs.title = fmt::format("{}##file_selector", title);
  fs.callback = std::move(callback);
  fs.filters = std::move(filters);
  s_state.file_selector_serial++;
  PopulateFileSelectorItems(std::move(initial_directory));
  QueueResetFocus(FocusResetType::PopupOpened);
}

void CloseFileSelector()
{
  if (CloseDialogState(s_state.file_selector))
    QueueResetFocus(FocusResetType::PopupClosed);
}

bool IsFileSelectorOpen()
{
  return s_state.file_selector.open;
}

void PopulateFileSelectorItems(std::string directory)
{
  // No trailing '/', except the root itself.
  while (directory.size() > 1 && directory.back() == '/')
    directory.pop_back();

  FileSelector& fs = s_state.file_selector;
  fs.current_directory = std::move(directory);
  fs.items.clear();
  if (fs.current_directory.empty())
  {
    AddTopLevelItems(&fs.items);
    return;
  }

  // Listed before the parent entry goes in, which is there even when the listing fails.
  std::vector<FileSystem::FindResult> results;
  FileSystem::FindFiles(fs.current_directory.c_str(), "*",
                        FileSystem::RelativePaths | FileSystem::HiddenFiles | FileSystem::Folders |
                          FileSystem::Files | FileSystem::Sorted,
                        &results);
  // First in the list of every directory, which the go-up key in DrawFileSelector relies on; the
  // top level returned earlier and has no such entry.
  fs.items.push_back({ParentDirectoryLabel(), ParentDirectory(fs.current_directory), false});

  // The root already ends in a slash: "/" and "etc" give "/etc", while "/home" and "user" need one
  // between them to give "/home/user".
  const std::string_view separator = (fs.current_directory == "/") ? "" : "/";
  for (const FileSystem::FindResult& result : results)
  {
    std::string full_path = fmt::format("{}{}{}", fs.current_directory, separator, result.file_name);
    if (result.attributes & FileSystem::Directory)
    {
      fs.items.push_back({fmt::format("{} {}", ICON_FA_FOLDER, result.file_name), std::move(full_path), false});
      continue;
    }
    // Filters apply to files alone; folders were added above whatever their name, so that the user
    // can walk through them.
    const bool matches = std::any_of(fs.filters.begin(), fs.filters.end(), [&result](const std::string& filter) {
      return StringUtil::WildcardMatch(result.file_name.c_str(), filter.c_str(), false);
    });
    if (matches)
      fs.items.push_back({fmt::format("{} {}", ICON_FA_FILE, result.file_name), std::move(full_path), true});
  }
}

const std::string& GetFileSelectorDirectory()
{
  return s_state.file_selector.current_directory;
}

const std::vector<FileSelectorItem>& GetFileSelectorItems()
{
  return s_state.file_selector.items;
}

void Internal::DrawFileSelector()
{
  FileSelector& fs = s_state.file_selector;
  if (!fs.open || !CanDraw(Step::FileSelector))
    return;

  // Read before the popup begins: when it is already false, BeginPopupModal draws no rows, so a
  // close cannot coincide with a chosen entry.
  bool is_open = !Internal::DialogWantsToClose();
  int chosen = -1;
  bool use_directory = false;
  const bool drawn = BeginListDialog(fs.title, LayoutScale(1000.0f, 650.0f), &is_open, &fs.popup_id);
  if (drawn)
  {
    if (!fs.current_directory.empty())
    {
      const std::string label = fmt::format("{} {}", ICON_FA_FOLDER_OPEN, fs.current_directory);
      // A disabled row that just shows where the user is; it takes no focus and cannot be pressed.
      MenuButton(label.c_str(), nullptr, false, ROW_HEIGHT, g_large_font, g_medium_font);
      if (fs.select_folder)
      {
        const std::string use_label = fmt::format("{} {}", ICON_FA_FOLDER_PLUS, TR("<Use This Directory>"));
        use_directory = MenuButton(use_label.c_str(), nullptr, true, ROW_HEIGHT, g_large_font, g_medium_font);
      }
    }
    for (int i = 0; i < static_cast<int>(fs.items.size()); i++)
    {
      ImGui::PushID(i);
      if (MenuButton(fs.items[i].display_name.c_str(), nullptr, true, ROW_HEIGHT, g_large_font, g_medium_font))
        chosen = i;
      ImGui::PopID();
    }
  }
  EndListDialog(drawn);

  if (is_open)
    FullscreenUI::SetFileSelectorFooterText(g_footer_text);

  const u32 serial = s_state.file_selector_serial;
  if (chosen >= 0)
  {
    // A copy, because entering a folder clears the item list, and a callback may close the
    // selector or fill it anew.
    FileSelectorItem item = fs.items[chosen];
    if (item.is_file)
      RunCallback(fs.callback, fs.open, s_state.file_selector_serial, item.full_path);
    else
      ChangeFileSelectorDirectory(std::move(item.full_path));
  }
  else if (use_directory)
  {
    const std::string directory = fs.current_directory;
    RunCallback(fs.callback, fs.open, s_state.file_selector_serial, directory);
  }
  else if (!is_open)
  {
    // An empty path tells the callback about the cancel. As in the choice dialog, the serial check
    // spares a selector that the callback has opened in the meantime.
    RunCallback(fs.callback, fs.open, s_state.file_selector_serial, std::string());
    if (s_state.file_selector_serial == serial)
      CloseFileSelector();
  }
  else if ((ImGuiManager::IsKeyPressed(ImGuiManager::Key::Backspace, false) ||
            ImGuiManager::IsKeyPressed(ImGuiManager::Key::GamepadFaceLeft, false)) &&
           !fs.items.empty() && fs.items.front().display_name == ParentDirectoryLabel())
  {
    ChangeFileSelectorDirectory(fs.items.front().full_path);
  }
}

// --- Input dialog ----------------------------------------------------------------------------------

void OpenInputDialog(std::string title, std::string message, std::string caption, std::string ok_button_text,
                     InputDialogCallback callback, std::string initial_text, bool allow_empty)
{
  InputDialog& d = s_state.input;
  d.open = true;
  d.allow_empty = allow_empty;
  d.title = std::move(title);
  d.message = std::move(message);
  d.caption = std::move(caption);
  d.ok_button_text = std::move(ok_button_text);
  d.callback = std::move(callback);
  // An open input dialog is overwritten in place rather than closed first, so with an empty
  // initial_text what the user has typed so far stays. After a close the text is empty, since
  // closing resets the whole struct.
  if (!initial_text.empty())
    d.text = std::move(initial_text);
  d.activate_field = true;
  QueueResetFocus(FocusResetType::PopupOpened);
}

void CloseInputDialog()
{
  // Unlike the others, no focus reset.
  CloseDialogState(s_state.input);
}

void Internal::DrawInputDialog()
{
  InputDialog& d = s_state.input;
  if (!d.open || !CanDraw(Step::Input))
    return;

  SetNextDialogPlacement(ImVec2(LayoutScale(700.0f), 0.0f));
  d.popup_id = OpenPopupNamed(d.title);
  PushDialogStyle(false);

  bool is_open = true;
  bool ok = false;
  bool cancel = false;
  if (ImGui::BeginPopupModal(d.title.c_str(), &is_open,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                               ImGuiWindowFlags_NoTitleBar))
  {
    ApplyPendingFocusReset();
    // Without a title bar the title heads the dialog, so that the user knows what is asked.
    const char* title_end = ImGui::FindRenderedTextEnd(d.title.c_str(), d.title.c_str() + d.title.size());
    ImGui::TextUnformatted(d.title.c_str(), title_end);
    ImGui::Separator();
    ImGui::TextWrapped("%s", d.message.c_str());
    BeginMenuButtons(0, 0.0f, 15.0f, 10.0f);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + LayoutScale(10.0f));
    // The caption goes on its own lines, wrapped at the dialog's edge; the field always spans the work
    // width.
    if (!d.caption.empty())
    {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(d.caption.c_str(), d.caption.c_str() + d.caption.size());
      ImGui::PopTextWrapPos();
    }
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // Applies to the next widget, so it must stay directly before the field. The exchange clears
    // the flag, as asking in every frame would keep pulling the focus back from the buttons.
    if (std::exchange(d.activate_field, false))
      ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##input", &d.text);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + LayoutScale(10.0f));

    // Evaluated after the field, so it reflects what was typed in this very frame.
    const bool ok_enabled = d.allow_empty || !d.text.empty();
    if (ActiveButton(d.ok_button_text.c_str(), nullptr, false, ok_enabled, ROW_HEIGHT, g_large_font) && ok_enabled)
    {
      ok = true;
      ImGui::CloseCurrentPopup();
    }
    const std::string cancel_label = fmt::format("{} {}", ICON_FA_TIMES, TR("Cancel"));
    if (LabelRow(cancel_label.c_str()))
    {
      cancel = true;
      ImGui::CloseCurrentPopup();
    }
    EndMenuButtons();
    ImGui::EndPopup();
  }
  else
  {
    is_open = false;
  }
  PopDialogStyle(false);

  // Closed by the user, the focus goes back to the row that opened the dialog, unless the callback moves it.
  if (ok)
  {
    // Callback and text are moved out first because closing wipes both. The callback runs last,
    // with the dialog gone, so it may open another input dialog at once.
    InputDialogCallback callback = std::move(d.callback);
    std::string text = std::move(d.text);
    CloseInputDialog();
    QueueResetFocus(FocusResetType::PopupClosed);
    if (callback)
      callback(std::move(text));
  }
  else if (cancel || !is_open || Internal::DialogWantsToClose())
  {
    CloseInputDialog();
    QueueResetFocus(FocusResetType::PopupClosed);
  }
  else
  {
    FullscreenUI::SetInputDialogFooterText(g_footer_text);
  }
}

// --- Message dialog --------------------------------------------------------------------------------

void Internal::OpenMessageDialog(std::string title, std::string message, MessageDialogCallback callback,
                                 std::string button1, std::string button2)
{
  CloseMessageDialog();
  MessageDialog& d = s_state.message;
  d.open = true;
  d.title = std::move(title);
  d.message = std::move(message);
  d.callback = std::move(callback);
  // The third slot stays empty and is skipped when drawing, as is the second for an information
  // message.
  d.buttons = {std::move(button1), std::move(button2), std::string()};
  QueueResetFocus(FocusResetType::PopupOpened);
}

void OpenInfoMessageDialog(std::string title, std::string message, InfoMessageDialogCallback callback,
                           std::string button_text)
{
  Internal::OpenMessageDialog(std::move(title), std::move(message), std::move(callback), std::move(button_text), {});
}

void CloseMessageDialog()
{
  if (CloseDialogState(s_state.message))
    QueueResetFocus(FocusResetType::PopupClosed);
}

void Internal::DrawMessageDialog()
{
  MessageDialog& d = s_state.message;
  if (!d.open || !CanDraw(Step::Message))
    return;

  // A reference that can point at the dialog's title; it is last used before the dialog is closed
  // further down.
  const std::string& name = MessageDialogPopupName();
  SetNextDialogPlacement(ImVec2(LayoutScale(700.0f), 0.0f));
  d.popup_id = OpenPopupNamed(name);
  PushDialogStyle(true);

  ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
  if (d.title.empty())
    flags |= ImGuiWindowFlags_NoTitleBar;
  bool is_open = true;
  int pressed = -1;
  if (ImGui::BeginPopupModal(name.c_str(), &is_open, flags))
  {
    ApplyPendingFocusReset();
    BeginMenuButtons(0, 0.0f, 15.0f, 10.0f);
    ImGui::TextWrapped("%s", d.message.c_str());
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + LayoutScale(20.0f));
    for (int i = 0; i < static_cast<int>(d.buttons.size()); i++)
    {
      if (d.buttons[i].empty())
        continue;
      ImGui::PushID(i);
      if (LabelRow(d.buttons[i].c_str()))
      {
        // The index is just noted here, and the callback waits until the popup and the style are
        // off the stacks.
        pressed = i;
        ImGui::CloseCurrentPopup();
      }
      ImGui::PopID();
    }
    EndMenuButtons();
    ImGui::EndPopup();
  }
  else
  {
    is_open = false;
  }
  PopDialogStyle(true);

  // The close key is the dialog's close button.
  is_open = is_open && !Internal::DialogWantsToClose();
  if (pressed < 0 && is_open)
  {
    FullscreenUI::SetStandardSelectionFooterText(g_footer_text, false);
    return;
  }

  // Moved out before the close destroys it. With the state already cleared, the callback can open
  // the next message dialog without having it closed behind its back.
  Internal::MessageDialogCallback callback = std::move(d.callback);
  CloseMessageDialog();
  if (auto* confirm = std::get_if<ConfirmMessageDialogCallback>(&callback))
  {
    // Index 0 is the yes button. The no button gives 1 and a dismissal without a button leaves -1,
    // so both report false.
    if (*confirm)
      (*confirm)(pressed == 0);
  }
  else if (auto* info = std::get_if<InfoMessageDialogCallback>(&callback); info && *info)
  {
    (*info)();
  }
}

bool IsAnyDialogOpen()
{
  return s_state.file_selector.open || s_state.choice.open || s_state.input.open || s_state.message.open;
}

// --- Shutdown --------------------------------------------------------------------------------------

void Internal::ResetDialogs()
{
  CloseInputDialog();
  CloseMessageDialog();
  s_state.choice = ChoiceDialog();
  s_state.file_selector = FileSelector();
  s_state.message = MessageDialog();
}

} // namespace ImGuiFullscreen
