// Footer legends of the fullscreen screens and dialogs.
#include "util/imgui_fullscreen_legends.h"
#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_icons.h"

#include <array>

namespace FullscreenUI {
namespace {

// Builds the button-prompt line for each kind of screen. Every public function lists its actions
// in display order, each as a pair of glyphs and an English label, and the list ends up in
// FormatLegend, which picks one glyph per action, translates the label and hands the row to
// ImGuiFullscreen::FormatFooterText. Nothing is kept between calls, so a screen has to call again
// before its text can follow a change of input device or language.
std::string_view Translate(std::string_view text)
{
  // The English label itself is the lookup key, so rewording a label changes which translation is
  // looked up.
  return Host::LookupTranslationString("FullscreenUI", text);
}

// The glyphs of one action: the gamepad's and the keyboard's.
struct LegendIcon
{
  const char* gamepad;
  const char* keyboard;
};

constexpr LegendIcon CHANGE_SELECTION = {ICON_PF_DPAD_UP_DOWN, ICON_PF_ARROWS_UP_DOWN};
// A row of tiles moves left and right.
constexpr LegendIcon CHANGE_SELECTION_IN_ROW = {ICON_PF_DPAD_LEFT_RIGHT, ICON_PF_ARROWS_LEFT_RIGHT};
constexpr LegendIcon SELECT = {ICON_PF_BUTTON_A, ICON_PF_ENTER};
constexpr LegendIcon CANCEL = {ICON_PF_BUTTON_B, ICON_PF_ESC};
constexpr LegendIcon PARENT_DIRECTORY = {ICON_PF_BUTTON_Y, ICON_PF_BACKSPACE};
constexpr LegendIcon ENTER_VALUE = {ICON_PF_KEYBOARD, ICON_PF_KEYBOARD};

// A grid moves in four directions.
constexpr LegendIcon SELECT_IN_GRID = {ICON_PF_DPAD, ICON_PF_ARROWS};
constexpr LegendIcon CHANGE_VALUE = {ICON_PF_DPAD_LEFT_RIGHT, ICON_PF_ARROWS_LEFT_RIGHT};
constexpr LegendIcon STATE_MENU = {ICON_PF_BUTTON_Y, ICON_PF_F1};

struct LegendAction
{
  LegendIcon icon;
  // English text, translated only when FormatLegend runs.
  std::string_view text;
};

// N is the length of the caller's array, so each action yields exactly one footer item, in the
// same order.
template<size_t N>
void FormatLegend(SmallStringBase& dest, const std::array<LegendAction, N>& actions)
{
  // Read once before the loop, so one legend cannot mix gamepad and keyboard glyphs.
  const bool gamepad = ImGuiFullscreen::IsGamepadNavigation();
  std::array<ImGuiFullscreen::FooterItem, N> items;
  for (size_t i = 0; i < N; i++)
    items[i] = {gamepad ? actions[i].icon.gamepad : actions[i].icon.keyboard, Translate(actions[i].text)};
  ImGuiFullscreen::FormatFooterText(dest, items);
}

void FormatSelectionLegend(SmallStringBase& dest, const LegendIcon& change_selection, bool back_instead_of_cancel)
{
  // The outermost braces open the std::array, the next its inner array, and then each action has
  // its own pair. `back_instead_of_cancel` changes only the label; the glyph stays that of CANCEL.
  FormatLegend(dest, std::array<LegendAction, 3>{{{change_selection, "Change Selection"},
                                                  {SELECT, "Select"},
                                                  {CANCEL, back_instead_of_cancel ? "Back" : "Cancel"}}});
}

} // namespace

void SetStandardSelectionFooterText(SmallStringBase& dest, bool back_instead_of_cancel)
{
  FormatSelectionLegend(dest, CHANGE_SELECTION, back_instead_of_cancel);
}

void SetHorizontalSelectionFooterText(SmallStringBase& dest, bool back_instead_of_cancel)
{
  FormatSelectionLegend(dest, CHANGE_SELECTION_IN_ROW, back_instead_of_cancel);
}

void SetFileSelectorFooterText(SmallStringBase& dest)
{
  FormatLegend(dest, std::array<LegendAction, 4>{{{CHANGE_SELECTION, "Change Selection"},
                                                  {PARENT_DIRECTORY, "Parent Directory"},
                                                  {SELECT, "Select"},
                                                  {CANCEL, "Cancel"}}});
}

void SetSaveStateListFooterText(SmallStringBase& dest, bool loading)
{
  FormatLegend(dest, std::array<LegendAction, 4>{{{SELECT_IN_GRID, "Select State"},
                                                  {STATE_MENU, "State Options"},
                                                  {SELECT, loading ? "Load State" : "Save State"},
                                                  {CANCEL, "Cancel"}}});
}

void SetValueEditorFooterText(SmallStringBase& dest, bool four_way, bool adjusting)
{
  // Adjusting is tested first because left and right then change the value instead of moving the
  // selection; `four_way` has no effect in this state.
  if (adjusting)
  {
    FormatLegend(dest, std::array<LegendAction, 3>{{{CHANGE_VALUE, "Change Value"}, {SELECT, "Done"}, {CANCEL, "Close"}}});
    return;
  }
  FormatLegend(dest, std::array<LegendAction, 3>{{{four_way ? SELECT_IN_GRID : CHANGE_SELECTION, "Change Selection"},
                                                  {SELECT, "Select"},
                                                  {CANCEL, "Close"}}});
}

void SetInputDialogFooterText(SmallStringBase& dest)
{
  FormatLegend(dest, std::array<LegendAction, 3>{{{ENTER_VALUE, "Enter Value"}, {SELECT, "Select"}, {CANCEL, "Cancel"}}});
}

} // namespace FullscreenUI
