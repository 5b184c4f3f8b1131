// The fullscreen settings window (header with its tabs, the current page, the legend) and the rows
// its pages are made of.
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/arcade_database.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_legends.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/path.h"
#include "common/settings_interface.h"
#include "common/small_string.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

using ImGuiFullscreen::LayoutScale;

// Shows the step buttons (false) or the text field (true) in the one integer range popup open.
bool s_int_range_text_entry = false;
// A value editor was drawn in this frame.
bool s_setting_popup_drawn = false;

const char* Translate(const char* text)
{
  return Host::LookupTranslationString("FullscreenUI", text).data();
}

// The stored number, none when it is absent or the settings record does not take it (outside its key's range,
// or not a number): the row then shows the default that is in use.
template<typename T>
bool ReadTakenNumber(const SettingsInterface* si, const char* section, const char* key, T* value)
{
  T read;
  // Only the getter differs between the two types: float goes to GetFloatValue, and any other T
  // must be something GetIntValue can fill, which here is s32.
  if constexpr (std::is_same_v<T, float>)
  {
    if (!si->GetFloatValue(section, key, &read))
      return false;
  }
  else if (!si->GetIntValue(section, key, &read))
  {
    return false;
  }
  if (!Settings::IsStoredValueTaken(*si, section, key))
    return false;
  *value = read;
  return true;
}

// The callback of a choice row: the chosen option index (less the "Use Global Setting" entry in a
// game's file) is stored by `store`; that entry deletes the key. Runs outside the page's lock.
using StoreChoice = std::function<void(SettingsInterface* si, const char* section, const char* key, int index)>;
ImGuiFullscreen::ChoiceDialogCallback MakeChoiceCallback(bool game_settings, const char* section, const char* key,
                                                         StoreChoice store)
{
  // The callback runs after the row that built it has returned, so section and key are copied into
  // TinyStrings and `store` is moved in. Capturing the bare pointers would tie the dialog to the
  // lifetime of the caller's strings.
  return MakeSettingChoiceCallback(
    game_settings, [game_settings, section = TinyString(section), key = TinyString(key),
                    store = std::move(store)](SettingsInterface* si, int index) {
      // In a game's file the dialog has one extra entry on top. Picking entry 0 removes the key,
      // and picking entry 3 calls `store` with 2. In the base settings, entry 3 calls it with 3.
      if (game_settings && index == 0)
        si->DeleteValue(section.c_str(), key.c_str());
      else
        store(si, section.c_str(), key.c_str(), game_settings ? index - 1 : index);
    });
}

} // namespace

// Wraps `store` with what a choice needs around it: the settings lock, the lookup of the
// interface, the change mark and the closing of the dialog. `store` gets the raw dialog index,
// including any extra entry the caller put in the list, and must not take the lock itself.
ImGuiFullscreen::ChoiceDialogCallback MakeSettingChoiceCallback(bool game_settings, StoreSettingChoice store)
{
  return [game_settings, store = std::move(store)](int index, const std::string&, bool) {
    // A cancelled dialog closes itself.
    if (index < 0)
      return;
    {
      // The dialog stays open over many frames, so the interface is looked up again at the moment
      // of the choice, under the lock, from the captured mode flag. A pointer kept from the frame
      // that opened the dialog could be stale by then. The inner braces release the lock before
      // CloseChoiceDialog runs.
      const auto lock = Host::GetSettingsLock();
      SettingsInterface* si = GetEditingSettingsInterface(game_settings);
      if (!si)
        return;
      store(si, index);
      SetSettingsChanged(si);
    }
    ImGuiFullscreen::CloseChoiceDialog();
  };
}

// --- The value editors ---------------------------------------------------------------------------

void OpenSettingPopup(const char* title)
{
  ImGui::OpenPopup(title);
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupOpened);
}

// Reads the flag and clears it in one step, so a second call in the same frame returns false. It
// has to run once per frame, after the page is drawn, or a true left from an earlier frame would
// be taken for the current one.
bool WasSettingPopupDrawn()
{
  return std::exchange(s_setting_popup_drawn, false);
}

// Returns true only while the popup with this title is open. The font and the four style variables
// are pushed before that is known, because the modal window takes its rounding and padding from
// them when it begins. After true the caller must finish with EndSettingPopup, which pops them;
// after false they are already popped and EndSettingPopup must not be called.
bool BeginSettingPopup(const char* title, float height)
{
  ImGui::SetNextWindowSize(LayoutScale(500.0f, height));
  // The pivot of (0.5, 0.5) puts the window's middle, not its corner, at the middle of the
  // display. ImGuiCond_Always repeats this each frame, so the popup stays centred when the display
  // size changes.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushFont(ImGuiFullscreen::g_large_font);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, LayoutScale(10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, LayoutScale(15.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, LayoutScale(20.0f, 20.0f));
  bool is_open = true;
  if (ImGui::BeginPopupModal(title, &is_open,
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove))
  {
    // A row queues its focus reset and then reaches this line in the same call, so the reset lands
    // in the popup that has just opened and not in the page behind it.
    ImGuiFullscreen::ApplyPendingFocusReset();
    ImGuiFullscreen::BeginMenuButtons(0, 0.0f, ImGuiFullscreen::LAYOUT_MENU_BUTTON_X_PADDING,
                                      ImGuiFullscreen::LAYOUT_MENU_BUTTON_Y_PADDING,
                                      ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT);
    s_setting_popup_drawn = true;
    return true;
  }
  // The title bar's close button clears is_open and makes BeginPopupModal return false.
  // EndSettingPopup does not run in that frame, so the focus reset for this way of closing is
  // queued here.
  if (!is_open)
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupClosed);
  ImGui::PopStyleVar(4);
  ImGui::PopFont();
  return false;
}

// Closes what BeginSettingPopup opened, in reverse order: menu buttons, popup, four style
// variables, font. The count of four must stay equal to the pushes there. `four_way` is only
// handed on to the footer text.
void EndSettingPopup(bool four_way)
{
  // A slider that Enter activated takes Left and Right until Enter again.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool adjusting = (g.ActiveId != 0 && g.ActiveIdSource == ImGuiInputSource_Nav);
  // The back key is the close button: every change is already written.
  if (ImGuiFullscreen::MenuButtonWithoutSummary(Translate("OK"), true,
                                                ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY,
                                                ImGuiFullscreen::g_large_font, ImVec2(0.5f, 0.0f)) ||
      ImGuiFullscreen::WantsToCloseMenu())
  {
    ImGui::CloseCurrentPopup();
    ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::PopupClosed);
  }
  else
  {
    // Skipped in the frame that closes the popup. The drawn flag is already set by then, so
    // DrawSettingsWindow leaves the footer alone in that frame too, and its own legend comes back
    // with the next one.
    SetValueEditorFooterText(ImGuiFullscreen::g_footer_text, four_way, adjusting);
  }
  ImGuiFullscreen::EndMenuButtons();
  ImGui::EndPopup();
  ImGui::PopStyleVar(4);
  ImGui::PopFont();
}

// --- The edited interface and the change marks ----------------------------------------------------

SettingsInterface* GetEditingSettingsInterface(bool game_settings)
{
  if (game_settings && s_state.game_settings_interface)
    return s_state.game_settings_interface.get();
  return Host::Internal::GetBaseSettingsLayer();
}

// Tells the mode by pointer identity, so `si` has to be the pointer GetEditingSettingsInterface
// gave out. The null test matters: with no game loaded the held pointer is null as well, and a
// null `si` would otherwise compare equal and count as a game's file.
bool IsEditingGameSettings(SettingsInterface* si)
{
  return si && si == s_state.game_settings_interface.get();
}

// Every write or key removal made by a row has to be followed by this call with the same
// interface. It picks which of the two flags is raised, one for the game's file and one for the
// base settings.
void SetSettingsChanged(SettingsInterface* si)
{
  if (IsEditingGameSettings(si))
    s_state.game_settings_changed = true;
  else
    s_state.settings_changed = true;
}

// Serves both as the value text of a row whose key is absent in a game's file and as the first
// entry of the choice dialogs there, so the two always read the same.
const char* GetUseGlobalSettingText()
{
  return Translate("Use Global Setting");
}

// Parses an optional minus and the digits after it, and stops at the first other character: "12.5"
// gives 12 and "3+4" gives 3. An empty text, a lone "-" or a leading "+" has no digit where one is
// needed and gives none, as does a number outside the 32-bit range.
std::optional<s32> ParseIntRangeText(const char* text)
{
  const bool negative = (*text == '-');
  if (negative)
    text++;
  // The negative side reaches one further: "-2147483648" is accepted while "2147483648" is not.
  // Since the limit is tested after each digit, `value` is at most 2147483648 before the next
  // multiplication by ten, so the u64 cannot overflow however long the text is.
  const u64 limit = negative ? 2147483648ull : 2147483647ull;
  u64 value = 0;
  bool digits = false;
  for (; *text >= '0' && *text <= '9'; text++)
  {
    value = value * 10 + static_cast<u64>(*text - '0');
    if (value > limit)
      return std::nullopt;
    digits = true;
  }
  if (!digits)
    return std::nullopt;
  // The sign is applied in 64 bits because 2147483648 does not fit a positive s32. Only the
  // finished result, which the limit has already bounded, is narrowed.
  return static_cast<s32>(negative ? -static_cast<s64>(value) : static_cast<s64>(value));
}

// --- Rows -----------------------------------------------------------------------------------------

namespace {

// Writes only when the user flips the switch, so showing a default does not store it. It returns
// true after a write and leaves the change mark to the caller.
bool DrawTwoStateToggle(SettingsInterface* si, const char* title, const char* summary, const char* section,
                        const char* key, bool default_value, bool enabled, ImFont* font, ImFont* summary_font)
{
  bool value = si->GetBoolValue(section, key, default_value);
  if (!ImGuiFullscreen::ToggleButton(title, summary, &value, enabled, ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT, font,
                                     summary_font))
  {
    return false;
  }
  si->SetBoolValue(section, key, value);
  return true;
}

} // namespace

// Stays two-state even when `si` is a game's file: an absent key shows as default_value, and
// flipping the switch stores true or false without a way back to an absent key. DrawToggleSetting
// is the row that offers that third state.
void DrawTwoStateToggleSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                               const char* key, bool default_value)
{
  if (DrawTwoStateToggle(si, title, summary, section, key, default_value, true, ImGuiFullscreen::g_large_font,
                         ImGuiFullscreen::g_medium_font))
  {
    SetSettingsChanged(si);
  }
}

// Returns true when the user changed the value in this frame, after the write and the change mark
// are done, so a caller can react to it directly.
bool DrawToggleSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                       const char* key, bool default_value, bool enabled, ImFont* font, ImFont* summary_font)
{
  const float height = ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT;
  if (!IsEditingGameSettings(si))
  {
    if (!DrawTwoStateToggle(si, title, summary, section, key, default_value, enabled, font, summary_font))
      return false;
  }
  else
  {
    // In a game's file an absent key is a state of its own, carried as an empty optional.
    // default_value plays no part here: the button shows true, false or unset, and cycling to
    // unset deletes the key.
    bool stored;
    std::optional<bool> value;
    if (si->GetBoolValue(section, key, &stored))
      value = stored;
    if (!ImGuiFullscreen::ThreeWayToggleButton(title, summary, &value, enabled, height, font, summary_font))
      return false;
    if (value.has_value())
      si->SetBoolValue(section, key, *value);
    else
      si->DeleteValue(section, key);
  }
  SetSettingsChanged(si);
  return true;
}

// Draws the row and, while it is open, its popup, so it must be called on each frame the editor
// should stay up. `format` must take exactly one int. Like the other rows it reads and writes `si`
// without locking, relying on the caller to hold the settings lock.
void DrawIntRangeSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                         const char* key, int default_value, int min_value, int max_value, const char* format,
                         bool enabled, ImFont* font, ImFont* summary_font)
{
  const bool game_settings = IsEditingGameSettings(si);
  s32 stored;
  const bool has_value = ReadTakenNumber(si, section, key, &stored);
  const s32 value = has_value ? stored : default_value;
  TinyString text;
  // Only the row's text tells an absent key apart. The popup has no such state and starts from
  // default_value, so the first press of the up button on an absent key gives default_value + 1.
  if (game_settings && !has_value)
    text.assign(GetUseGlobalSettingText());
  else
    text.sprintf(format, value);

  if (ImGuiFullscreen::MenuButtonWithValue(title, summary, text.c_str(), enabled,
                                           ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT, font, summary_font))
  {
    // The text entry flag is shared by all integer range rows, so it is reset on opening;
    // otherwise a popup could come up in the mode the last one was left in.
    OpenSettingPopup(title);
    s_int_range_text_entry = false;
  }

  if (!BeginSettingPopup(title))
    return;

  // Widened: one step past the 32-bit range must still clamp.
  std::optional<s64> new_value;
  char buffer[32];
  if (!s_int_range_text_entry)
  {
    std::snprintf(buffer, sizeof(buffer), format, value);
    const float line_height = LayoutScale(ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY);
    const ImVec2 text_size = ImGui::CalcTextSize(buffer);
    const float line_y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(line_y + (line_height - text_size.y) * 0.5f);
    ImGui::TextUnformatted(buffer);

    const float gap = ImGui::GetStyle().FramePadding.x;
    // Right edge of the next button, from the window's right edge.
    float right = ImGui::GetStyle().WindowPadding.x;
    ImVec2 position;
    // Places the buttons from right to left. Each call measures from the window's right edge and
    // then moves `right` past the button just drawn, using the position FloatingButton reports.
    // The order of the calls is thus the order on screen: up at the far right, then down, keyboard
    // and trash. Only up and down repeat while held.
    const auto button = [&](const char* icon, bool repeat) {
      const bool pressed = ImGuiFullscreen::FloatingButton(icon, -right, line_y, -1.0f, -1.0f, 1.0f, 0.0f, true,
                                                           ImGuiFullscreen::g_large_font, &position, repeat);
      right = ImGui::GetWindowWidth() - position.x + gap;
      return pressed;
    };
    const bool increase = button(ICON_FA_CHEVRON_UP, true);
    const bool decrease = button(ICON_FA_CHEVRON_DOWN, true);
    // Takes effect in the next frame, since the branch for this one is already chosen.
    if (button(ICON_FA_KEYBOARD, false))
      s_int_range_text_entry = true;
    const bool reset = button(ICON_FA_TRASH, false);
    // With value 10 in a range of 0 to 10, up gives 11, which the clamp below turns back into 10.
    // If both steps fire at once, down wins. If reset fires together with a step, the step counts
    // from default_value.
    if (increase || decrease)
      new_value = static_cast<s64>(reset ? default_value : value) + (decrease ? -1 : 1);
    else if (reset)
      new_value = default_value;
    ImGui::SetCursorPosY(line_y + LayoutScale(36.0f) + ImGui::GetStyle().FramePadding.y * 2.0f);
  }
  else
  {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // Refilled from the stored value on each frame. This does not disturb typing, because ImGui
    // edits its own copy while the field is active. Plain "%d" is used here since a unit or prefix
    // from `format` would not parse back.
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    // Text that does not parse, such as an emptied field or a lone "-", falls back to the current
    // value, so deleting the digits to type new ones does not turn the setting into zero.
    if (ImGui::InputText("##value", buffer, sizeof(buffer), ImGuiInputTextFlags_CharsDecimal))
      new_value = ParseIntRangeText(buffer).value_or(value);
    ImGui::Dummy(ImVec2(0.0f, LayoutScale(10.0f)));
  }

  if (new_value.has_value())
  {
    // The clamp runs in 64 bits before the narrowing. At a max_value of 2147483647 a step up gives
    // 2147483648, which is clamped here instead of wrapping to a negative number.
    const s32 clamped = static_cast<s32>(std::clamp<s64>(*new_value, min_value, max_value));
    // In a game's file a result equal to default_value removes the key. With default 5 and stored
    // 6, one step down deletes it: the row then reads "Use Global Setting", while the popup goes
    // on showing 5.
    if (game_settings && clamped == default_value)
      si->DeleteValue(section, key);
    else
      si->SetIntValue(section, key, clamped);
    SetSettingsChanged(si);
  }

  // The flag is read again here, after the keyboard button may have set it. In that one frame the
  // footer already gets the argument for the text field, although the step buttons were drawn.
  EndSettingPopup(!s_int_range_text_entry);
}

namespace {

// The slider rows: `T` is s32 or float.
template<typename T>
void DrawSliderSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                       const char* key, T default_value, T min_value, T max_value, const char* format, bool enabled,
                       ImFont* font, ImFont* summary_font)
{
  constexpr bool is_float = std::is_same_v<T, float>;
  const bool game_settings = IsEditingGameSettings(si);
  T stored;
  const bool has_value = ReadTakenNumber(si, section, key, &stored);
  T value = has_value ? stored : default_value;

  SmallString text;
  // The chain uses `if constexpr` so that each instantiation compiles only the call for its own
  // type. The float is widened to double because that is what a printf-style argument list
  // carries.
  if (game_settings && !has_value)
    text.assign(GetUseGlobalSettingText());
  else if constexpr (is_float)
    text.sprintf(format, static_cast<double>(value));
  else
    text.sprintf(format, value);

  if (ImGuiFullscreen::MenuButtonWithValue(title, summary, text.c_str(), enabled,
                                           ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT, font, summary_font))
  {
    OpenSettingPopup(title);
  }

  if (!BeginSettingPopup(title))
    return;

  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  // The slider edits the local copy and returns true on each change, so a drag writes many times
  // before it ends. It also rounds to what `format` shows: with "%.1f", 1.26 becomes 1.3, and the
  // comparison with default_value below sees the rounded number. NoInput turns off typing a number
  // into the slider, so values stay within its ends.
  if (ImGui::SliderScalar("##value", is_float ? ImGuiDataType_Float : ImGuiDataType_S32, &value, &min_value,
                          &max_value, format, ImGuiSliderFlags_NoInput))
  {
    // An unordered float (NaN) never equals the default and is stored.
    if (game_settings && value == default_value)
      si->DeleteValue(section, key);
    else if constexpr (is_float)
      si->SetFloatValue(section, key, value);
    else
      si->SetIntValue(section, key, value);
    SetSettingsChanged(si);
  }
  ImGui::Dummy(ImVec2(0.0f, LayoutScale(10.0f)));

  EndSettingPopup();
}

} // namespace

// The integer slider row has no enabled parameter; it is always drawn enabled.
void DrawIntSliderSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                          const char* key, int default_value, int min_value, int max_value, const char* format,
                          ImFont* font, ImFont* summary_font)
{
  DrawSliderSetting<s32>(si, title, summary, section, key, default_value, min_value, max_value, format, true, font,
                         summary_font);
}

void DrawFloatRangeSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                           const char* key, float default_value, float min_value, float max_value,
                           const char* format, bool enabled, ImFont* font, ImFont* summary_font)
{
  DrawSliderSetting<float>(si, title, summary, section, key, default_value, min_value, max_value, format, enabled,
                           font, summary_font);
}

// The setting holds a number and the dialog works with positions; option_offset links them. With
// an offset of 1, a stored 3 shows options[2], and choosing options[2] stores 3 again. `options`
// is read only while the row and the list are built, since the callback needs nothing but the
// offset.
void DrawIntListSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                        const char* key, int default_value, const char* const* options, size_t option_count,
                        bool translate_options, int option_offset, bool enabled, float height, ImFont* font,
                        ImFont* summary_font, const char* translation_context)
{
  const bool game_settings = IsEditingGameSettings(si);
  const auto option_text = [&](const char* text) {
    return translate_options ? Host::LookupTranslationString(translation_context, text).data() : text;
  };

  s32 stored;
  // Empty only in a game's file without a usable number. In the base settings the default takes
  // its place, so one entry is normally marked there.
  std::optional<s32> index;
  if (ReadTakenNumber(si, section, key, &stored))
    index = stored - option_offset;
  else if (!game_settings)
    index = default_value - option_offset;

  const char* value_text;
  if (!index.has_value())
    value_text = GetUseGlobalSettingText();
  else if (*index >= 0 && static_cast<size_t>(*index) < option_count)
    value_text = option_text(options[*index]);
  else
    value_text = option_text("Unknown");

  if (!ImGuiFullscreen::MenuButtonWithValue(title, summary, value_text, enabled, height, font, summary_font))
    return;

  ImGuiFullscreen::ChoiceDialogOptions choices;
  choices.reserve(option_count + 1);
  if (game_settings)
    choices.emplace_back(GetUseGlobalSettingText(), !index.has_value());
  for (size_t i = 0; i < option_count; i++)
    choices.emplace_back(option_text(options[i]), index.has_value() && static_cast<size_t>(*index) == i);
  ImGuiFullscreen::OpenChoiceDialog(
    title, false, std::move(choices),
    MakeChoiceCallback(game_settings, section, key,
                       [option_offset](SettingsInterface* target, const char* section, const char* key, int i) {
                         target->SetIntValue(section, key, i + option_offset);
                       }));
}

// Enums are stored by name, so this row works on three numberings: the stored string, the enum
// index that names.parse and names.name convert, and the position in the dialog, which differs
// from the index as soon as an option is not offered.
void Internal::DrawEnumSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                               const char* key, int default_index, const EnumRowNames& names, int option_count,
                               bool enabled, float height, ImFont* font, ImFont* summary_font)
{
  const bool game_settings = IsEditingGameSettings(si);
  SmallString stored;
  const bool has_value = si->GetSmallStringValue(section, key, &stored);
  int index = -1;
  if (has_value)
    index = names.parse(stored.c_str());
  else if (!game_settings)
    index = names.parse(names.name(default_index));

  // A name this build does not know shows as the global setting, in either mode.
  const char* value_text = (index >= 0 && index < option_count) ? names.display_name(index) : GetUseGlobalSettingText();
  if (!ImGuiFullscreen::MenuButtonWithValue(title, summary, value_text, enabled, height, font, summary_font))
    return;

  std::vector<int> values;
  values.reserve(static_cast<size_t>(option_count));
  for (int i = 0; i < option_count; i++)
  {
    // Options that are not offered are left out, so `values` maps a dialog position to the enum
    // index. With four options and index 1 left out it holds 0, 2, 3, and position 1 means index
    // 2. A current value that is not offered still shows in the row, but no entry is marked for
    // it.
    if (!names.offered || names.offered(i))
      values.push_back(i);
  }
  ImGuiFullscreen::ChoiceDialogOptions choices;
  choices.reserve(values.size() + 1);
  // Marked by the absence of the key, not by the text in the row. A stored name that does not
  // parse shows the same words there, yet this entry stays unmarked because the key exists.
  if (game_settings)
    choices.emplace_back(GetUseGlobalSettingText(), !has_value);
  for (const int value : values)
    choices.emplace_back(names.display_name(value), value == index);
  ImGuiFullscreen::OpenChoiceDialog(
    title, false, std::move(choices),
    MakeChoiceCallback(game_settings, section, key,
                       [to_string = names.name, values = std::move(values)](SettingsInterface* target,
                                                                           const char* section, const char* key,
                                                                           int i) {
                         if (static_cast<size_t>(i) < values.size())
                           target->SetStringValue(section, key, to_string(values[static_cast<size_t>(i)]));
                       }));
}

// The row shows current_folder as the caller passes it and stores the choice later from the
// selector's callback. That callback, like the choice callbacks, keeps only the mode and copies of
// the strings and looks the interface up again under the lock.
void DrawFolderSetting(SettingsInterface* si, const char* title, const char* section, const char* key,
                       const std::string& current_folder, float height, ImFont* font, ImFont* summary_font)
{
  if (!ImGuiFullscreen::MenuButton(title, current_folder.c_str(), true, height, font, summary_font))
    return;

  ImGuiFullscreen::OpenFileSelector(
    title, true,
    [game_settings = IsEditingGameSettings(si), section = TinyString(section),
     key = TinyString(key)](const std::string& dir) {
      // The selector closed without a choice.
      if (dir.empty())
        return;
      const auto lock = Host::GetSettingsLock();
      SettingsInterface* target = GetEditingSettingsInterface(game_settings);
      if (target)
      {
        // Folders are stored relative to the data root, which is also how a relative
        // current_folder is resolved when the selector opens below. The two must keep using the
        // same root.
        const std::string relative = Path::MakeRelative(dir, EmuFolders::DataRoot);
        target->SetStringValue(section.c_str(), key.c_str(), relative.c_str());
        SetSettingsChanged(target);
        // The folder update is queued for the emulation thread, not run here, so the new paths may
        // not be in effect yet when this callback returns.
        Host::RunOnEmuThread(&EmuFolders::Update);
        InvalidateCoverCache();
      }
      ImGuiFullscreen::CloseFileSelector();
    },
    // The selector opens at the folder the row shows.
    {}, Path::IsAbsolute(current_folder) ? current_folder : Path::Combine(EmuFolders::DataRoot, current_folder));
}

// --- The window -----------------------------------------------------------------------------------

namespace {

// `icon` is both the texture path and the button's name in the bar, so it should differ between
// the tabs of one list. `title` is the untranslated text, which is looked up when it is drawn.
struct SettingsTab
{
  SettingsPageId page;
  const char* icon;
  const char* title;
};

constexpr SettingsTab TAB_INTERFACE{SettingsPageId::Interface, "fullscreenui/settings/settings-3-line.png",
                                    "Interface"};
constexpr SettingsTab TAB_GAME_LIST{SettingsPageId::GameList, "fullscreenui/settings/folder-open-line.png",
                                    "Game List"};
constexpr SettingsTab TAB_FOLDERS{SettingsPageId::Folders, "fullscreenui/settings/folder-settings-line.png",
                                  "Folders"};
constexpr SettingsTab TAB_MACHINE{SettingsPageId::Machine, "fullscreenui/settings/chip-2-line.png", "Machine"};
constexpr SettingsTab TAB_OPERATOR{SettingsPageId::Operator, "fullscreenui/settings/chip-line.png", "Operator"};
constexpr SettingsTab TAB_CONTROLS{SettingsPageId::Controls, "fullscreenui/settings/arcade-cabinet-100.png",
                                   "Controls"};
constexpr SettingsTab TAB_SYSTEM_LINK{SettingsPageId::SystemLink, "fullscreenui/settings/global-line.png",
                                      "System Link"};
constexpr SettingsTab TAB_HOTKEYS{SettingsPageId::Hotkeys, "fullscreenui/settings/keyboard-line.png", "Hotkeys"};
constexpr SettingsTab TAB_GRAPHICS{SettingsPageId::Graphics, "fullscreenui/settings/image-fill.png", "Graphics"};
constexpr SettingsTab TAB_POST_PROCESSING{SettingsPageId::PostProcessing, "fullscreenui/settings/sun-fill.png",
                                          "Post-Processing"};
constexpr SettingsTab TAB_AUDIO{SettingsPageId::Audio, "fullscreenui/settings/volume-up-line.png", "Audio"};
constexpr SettingsTab TAB_ADVANCED{SettingsPageId::Advanced, "fullscreenui/settings/alert-line.png", "Advanced"};

// The order in each list is the order on screen and the order in which Left and Right step. The
// first entry is also the page shown when the current one is not in the list, so no list may be
// empty.
constexpr std::array GLOBAL_TABS = {TAB_INTERFACE, TAB_GAME_LIST, TAB_FOLDERS,  TAB_MACHINE,
                                    TAB_OPERATOR,  TAB_CONTROLS,  TAB_HOTKEYS,  TAB_GRAPHICS,
                                    TAB_POST_PROCESSING, TAB_AUDIO, TAB_ADVANCED};
// A game's window leaves out Game List, Folders, Hotkeys and Advanced. The list below is the same
// with System Link added after Controls.
constexpr std::array GAME_TABS = {TAB_INTERFACE, TAB_MACHINE,         TAB_OPERATOR, TAB_CONTROLS,
                                  TAB_GRAPHICS,  TAB_POST_PROCESSING, TAB_AUDIO};
constexpr std::array GAME_LINK_TABS = {TAB_INTERFACE, TAB_MACHINE,  TAB_OPERATOR,        TAB_CONTROLS,
                                       TAB_SYSTEM_LINK, TAB_GRAPHICS, TAB_POST_PROCESSING, TAB_AUDIO};

// The entry's serial is tried as a set name first, and its path is used only when that finds
// nothing. Without an edited entry, or when neither lookup knows the game, the answer is false.
bool EditedGameSupportsSystemLink()
{
  const GameList::Entry* game = s_state.game_settings_entry.get();
  if (!game)
    return false;
  const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGameForSetName(game->serial);
  if (!entry)
    entry = ArcadeDatabase::GetGameForPath(game->path);
  return entry && entry->supportsSystemLink;
}

std::span<const SettingsTab> GetSettingsTabs()
{
  // The spans point at the constant arrays above, so they stay valid after the return. The casts
  // below are needed because the two arrays differ in length and thus in type, which leaves the
  // conditional operator no common type.
  if (!s_state.game_settings_interface && Host::Internal::GetBaseSettingsLayer())
    return GLOBAL_TABS;
  return EditedGameSupportsSystemLink() ? std::span<const SettingsTab>(GAME_LINK_TABS) :
                                          std::span<const SettingsTab>(GAME_TABS);
}

// A page listed in a tab array needs a case here as well; one without it would show an empty
// window.
void DrawSettingsPage(SettingsPageId page)
{
  switch (page)
  {
    case SettingsPageId::Interface: DrawInterfaceSettingsPage(); break;
    case SettingsPageId::GameList: DrawGameListSettingsPage(); break;
    case SettingsPageId::Folders: DrawFoldersSettingsPage(); break;
    case SettingsPageId::Machine: DrawMachineSettingsPage(); break;
    case SettingsPageId::Controls: DrawControlsSettingsPage(); break;
    case SettingsPageId::Operator: DrawOperatorSettingsPage(); break;
    case SettingsPageId::SystemLink: DrawSystemLinkSettingsPage(); break;
    case SettingsPageId::Hotkeys: DrawHotkeysSettingsPage(); break;
    case SettingsPageId::Graphics: DrawGraphicsSettingsPage(); break;
    case SettingsPageId::PostProcessing: DrawPostProcessingSettingsPage(); break;
    case SettingsPageId::Audio: DrawAudioSettingsPage(); break;
    case SettingsPageId::Advanced: DrawAdvancedSettingsPage(); break;
  }
}

// Covers ImGui popups at any level, which includes the value editors, plus the choice dialog and
// the file selector. The window uses it to keep Left and Right from changing the page while a
// dialog needs them.
bool IsAnyDialogOpen()
{
  return ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
         ImGuiFullscreen::IsChoiceDialogOpen() || ImGuiFullscreen::IsFileSelectorOpen();
}

void SelectTab(SettingsPageId page)
{
  s_state.settings_page = page;
  // Also forgets a held back key.
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ContentChanged);
}

void SetSettingsFooterText()
{
  // The two arrows are joined byte by byte at compile time. Each icon is taken as exactly three
  // bytes, the UTF-8 length of code points U+0800 to U+FFFF, so an icon of another length would
  // come out broken here.
  static constexpr char KEYBOARD_CHANGE_PAGE[] = {ICON_PF_ARROW_LEFT[0],  ICON_PF_ARROW_LEFT[1],
                                                  ICON_PF_ARROW_LEFT[2],  ' ',
                                                  ICON_PF_ARROW_RIGHT[0], ICON_PF_ARROW_RIGHT[1],
                                                  ICON_PF_ARROW_RIGHT[2], '\0'};
  static constexpr char KEYBOARD_NAVIGATE[] = {ICON_PF_ARROW_UP[0],   ICON_PF_ARROW_UP[1],   ICON_PF_ARROW_UP[2], ' ',
                                               ICON_PF_ARROW_DOWN[0], ICON_PF_ARROW_DOWN[1], ICON_PF_ARROW_DOWN[2],
                                               '\0'};
  const bool gamepad = ImGuiFullscreen::IsGamepadNavigation();
  const std::array<ImGuiFullscreen::FooterItem, 4> items = {{
    {gamepad ? ICON_PF_DPAD_LEFT_RIGHT : KEYBOARD_CHANGE_PAGE, Translate("Change Page")},
    {gamepad ? ICON_PF_DPAD_UP_DOWN : KEYBOARD_NAVIGATE, Translate("Navigate")},
    {gamepad ? ICON_PF_BUTTON_A : ICON_PF_ENTER, Translate("Select")},
    {gamepad ? ICON_PF_BUTTON_B : ICON_PF_ESC, Translate("Back")},
  }};
  ImGuiFullscreen::SetFooterText(items);
}

} // namespace

// Opaque unless a system is running or paused, so any other state also gives 1.0. Over a game the
// window lets the picture through, and more of it on the post-processing page, where the effect of
// a change can then be seen.
float GetSettingsWindowBackgroundAlpha()
{
  const System::State state = System::GetState();
  if (state != System::State::Running && state != System::State::Paused)
    return 1.0f;
  return (s_state.settings_page == SettingsPageId::PostProcessing) ? 0.5f : 0.9f;
}

// Draws the header first and the page second, so a tab chosen in the header already decides which
// page is drawn in the same frame. The background alpha is computed before that and follows one
// frame later.
void DrawSettingsWindow()
{
  using namespace ImGuiFullscreen;
  using ImGuiManager::Key;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The page window below starts at this height and is shortened by it, so the header's row,
  // paddings and extra margin are counted once for both.
  const float heading_height = LayoutScale(LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY) +
                               2.0f * LayoutScale(LAYOUT_MENU_BUTTON_Y_PADDING) + LayoutScale(2.0f);
  const float alpha = GetSettingsWindowBackgroundAlpha();
  bool leave = false;

  if (BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImVec2(display.x, heading_height), "settings_category",
                            ImVec4(ColorPrimary.x, ColorPrimary.y, ColorPrimary.z, alpha), 0.0f, ImVec2(0.0f, 0.0f)))
  {
    const std::span<const SettingsTab> tabs = GetSettingsTabs();
    size_t index = 0;
    while (index < tabs.size() && tabs[index].page != s_state.settings_page)
      index++;
    // The current page can be missing from the list, for example Folders when a game's settings
    // are opened. Falling back to the first tab also keeps the uses of tabs[index] below within
    // bounds.
    if (index == tabs.size())
    {
      index = 0;
      s_state.settings_page = tabs[0].page;
    }

    BeginNavBar(LAYOUT_MENU_BUTTON_X_PADDING, LAYOUT_MENU_BUTTON_Y_PADDING);
    if (!IsAnyDialogOpen())
    {
      if (ImGuiManager::IsKeyPressed(Key::GamepadDpadLeft) || ImGuiManager::IsKeyPressed(Key::GamepadL1) ||
          ImGuiManager::IsKeyPressed(Key::LeftArrow))
      {
        // Wraps around at both ends. With 7 tabs, Left at index 0 gives 7 - 1 = 6, and Right at 6
        // finds 6 + 1 == 7 and gives 0.
        index = ((index == 0) ? tabs.size() : index) - 1;
        SelectTab(tabs[index].page);
      }
      else if (ImGuiManager::IsKeyPressed(Key::GamepadDpadRight) || ImGuiManager::IsKeyPressed(Key::GamepadR1) ||
               ImGuiManager::IsKeyPressed(Key::RightArrow))
      {
        index = (index + 1 == tabs.size()) ? 0 : (index + 1);
        SelectTab(tabs[index].page);
      }
    }

    if (NavButton(ICON_FA_BACKWARD, true, true, -1.0f, LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY, g_large_font))
      leave = true;

    const char* title = s_state.game_settings_entry ? s_state.game_settings_entry->title.c_str() :
                                                      Translate(tabs[index].title);
    NavTitle(title, LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY, g_large_font);

    // The tabs end at the bar's right edge: each takes its width, its padding, the frame border and the
    // spacing to the next (none after the last).
    constexpr float TAB_WIDTH = 25.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    // With a scaled tab width of 25, a padding of 10 on each side, no border and a spacing of 5, a
    // tab advances by 50, and eight tabs take 8 * 50 - 5 = 395.
    const float tab_advance =
      LayoutScale(TAB_WIDTH) + style.FramePadding.x * 2.0f + style.FrameBorderSize + style.ItemSpacing.x;
    const float tabs_width = static_cast<float>(tabs.size()) * tab_advance - style.ItemSpacing.x;
    // The larger of the two positions is taken, so a long game title pushes the tabs to the right
    // and they do not overlap it.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowWidth() - tabs_width));
    for (size_t i = 0; i < tabs.size(); i++)
    {
      if (NavTabButton(tabs[i].icon, GetCachedTexture(tabs[i].icon), i == index, true, TAB_WIDTH,
                       LAYOUT_MENU_BUTTON_HEIGHT_NO_SUMMARY))
      {
        SelectTab(tabs[i].page);
      }
    }
    EndNavBar();
  }
  EndFullscreenWindow();

  // The page number is part of the window name, so ImGui treats each page as a window of its own,
  // with its own scroll position and focus.
  const TinyString page_name = TinyString::from_format("settings_page_{}", static_cast<u32>(s_state.settings_page));
  if (BeginFullscreenWindow(ImVec2(0.0f, heading_height),
                            ImVec2(display.x, display.y - heading_height - LayoutScale(LAYOUT_FOOTER_HEIGHT)),
                            page_name.c_str(), ImVec4(ColorBackground.x, ColorBackground.y, ColorBackground.z, alpha),
                            0.0f, ImVec2(12.0f, 0.0f)))
  {
    // Applies the reset that SelectTab may have queued in the header just above, so the focus
    // moves into the new page.
    ApplyPendingFocusReset();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // The back key counts for the page only while the page itself has the navigation focus. With a
    // value editor open the focus is in the popup, and EndSettingPopup handles the key there.
    if (g.NavWindow == ImGui::GetCurrentWindow() && WantsToCloseMenu())
      leave = true;

    // Held while the whole page is drawn, because the rows read and write the interface directly.
    // It is released at the end of this block, before ReturnToPreviousWindow can run.
    const auto lock = Host::GetSettingsLock();
    DrawSettingsPage(s_state.settings_page);
  }
  EndFullscreenWindow();

  // Has to come after the page, which sets the flag when it draws an editor. An open editor has
  // written its own footer by then, and this one would replace it.
  if (!WasSettingPopupDrawn())
    SetSettingsFooterText();
  // Leaving waits until both windows are ended and the lock is released, so the state they draw
  // from does not change halfway through a frame.
  if (leave)
    ReturnToPreviousWindow();
}

} // namespace FullscreenUI
