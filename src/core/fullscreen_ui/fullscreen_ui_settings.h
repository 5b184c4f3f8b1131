// The rows of the fullscreen settings pages: each binds one key of the edited settings interface,
// shows its value and writes what the user picks. In a game's own file an absent key means the global
// value applies: it is shown as "Use Global Setting", and choosing that deletes the key. Pages draw
// with the settings lock held; choice and folder callbacks run later in the frame and take it
// themselves. Emulation thread only.
#pragma once

#include "util/imgui_fullscreen.h"
#include "util/input_types.h"

#include "common/types.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class SettingsInterface;

namespace FullscreenUI {

// The game's file when one is open and `game_settings` asks for it, otherwise the base layer.
SettingsInterface* GetEditingSettingsInterface(bool game_settings);
// True when `si` is the open game's file: the rows then work per game.
bool IsEditingGameSettings(SettingsInterface* si);
// Marks the interface written, for the commit at the end of the fullscreen frame.
void SetSettingsChanged(SettingsInterface* si);

// Translated in the context "FullscreenUI".
const char* GetUseGlobalSettingText();

// The callback of a choice dialog opened by a row: a picked option index is written by `store`, under
// the settings lock, to the layer the row edited (the base layer once the game's file has closed),
// which is then marked changed and the dialog closed. A cancelled dialog writes nothing.
using StoreSettingChoice = std::function<void(SettingsInterface* si, int index)>;
ImGuiFullscreen::ChoiceDialogCallback MakeSettingChoiceCallback(bool game_settings, StoreSettingChoice store);

// The integer range popup's type-in: an optional '-' and decimal digits up to the first other
// character; nothing without a digit or past the 32-bit range.
std::optional<s32> ParseIntRangeText(const char* text);

// The modal value editor of a row, named by the row's title, 500 layout units wide. OpenSettingPopup
// opens it from the row's press, with the focus on its first control. BeginSettingPopup is false while
// it is not open. When open, its contents follow inside a row list, and EndSettingPopup draws the "OK"
// button that closes it, as the back key does, sets its legend (`four_way` when its controls stand in
// a row) and ends it. Closed, the focus is back on the row.
void OpenSettingPopup(const char* title);
bool BeginSettingPopup(const char* title, float height = 192.0f);
void EndSettingPopup(bool four_way = false);
// A value editor was drawn in this frame: it sets the legend.
bool WasSettingPopupDrawn();

bool DrawToggleSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                       const char* key, bool default_value, bool enabled = true,
                       ImFont* font = ImGuiFullscreen::g_large_font,
                       ImFont* summary_font = ImGuiFullscreen::g_medium_font);
// An on/off switch also in a game's file: an absent key shows the default there as well.
void DrawTwoStateToggleSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                               const char* key, bool default_value);
void DrawIntRangeSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                         const char* key, int default_value, int min_value, int max_value, const char* format = "%d",
                         bool enabled = true, ImFont* font = ImGuiFullscreen::g_large_font,
                         ImFont* summary_font = ImGuiFullscreen::g_medium_font);
void DrawIntSliderSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                          const char* key, int default_value, int min_value, int max_value, const char* format = "%d",
                          ImFont* font = ImGuiFullscreen::g_large_font,
                          ImFont* summary_font = ImGuiFullscreen::g_medium_font);
void DrawFloatRangeSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                           const char* key, float default_value, float min_value, float max_value,
                           const char* format = "%f", bool enabled = true, ImFont* font = ImGuiFullscreen::g_large_font,
                           ImFont* summary_font = ImGuiFullscreen::g_medium_font);
// The stored integer is the chosen option's index plus `option_offset`.
void DrawIntListSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                        const char* key, int default_value, const char* const* options, size_t option_count,
                        bool translate_options = true, int option_offset = 0, bool enabled = true,
                        float height = ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT,
                        ImFont* font = ImGuiFullscreen::g_large_font,
                        ImFont* summary_font = ImGuiFullscreen::g_medium_font,
                        const char* translation_context = "FullscreenUI");
// Shows `current_folder`; a chosen folder is stored relative to the user data folder.
void DrawFolderSetting(SettingsInterface* si, const char* title, const char* section, const char* key,
                       const std::string& current_folder, float height = ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT,
                       ImFont* font = ImGuiFullscreen::g_large_font,
                       ImFont* summary_font = ImGuiFullscreen::g_medium_font);

// A binding row: the inputs bound to section/key, on one line (two for a chord of three or more
// inputs). Activating it starts a capture; right-click, or the gamepad's left face button, on the
// hovered row deletes the key. `show_type` puts the button or axis glyph before the name.
void DrawInputBindingSetting(SettingsInterface* bsi, InputBindingInfo::Type type, const char* section,
                             const char* key, const char* display_name, bool show_type = true);
// Starts capturing the next input for section/key of `bsi` (an earlier capture ends unwritten). The
// input manager's hook collects it; the render pass shows the prompt and ends it after five seconds.
void BeginInputBinding(SettingsInterface* bsi, InputBindingInfo::Type type, std::string_view section,
                       std::string_view key, std::string_view display_name);

// Makes the four arcade port sections and the pointer keys of `dest` equal to those of `src`.
// Callers hold the settings lock and have migrated legacy input keys in `dest`.
void CopyArcadeControllerConfig(SettingsInterface* dest, const SettingsInterface& src);

// The input-profile actions of the controls page, on the game's file when one is open, else on the
// base layer (decided when the action runs). Their dialogs run after the page, outside its lock.
void DoLoadInputProfile();
void DoSaveInputProfile();
void DoSaveNewInputProfile();
// Writes the controls of the edited layer into the profile `name` as a new file, with a toast.
void SaveInputProfileAs(const std::string& name);

namespace Internal {

// What an enumeration row needs of its type, by option index.
struct EnumRowNames
{
  // The option index of a stored name; negative when it does not parse.
  std::function<int(const char*)> parse;
  std::function<const char*(int)> name;
  std::function<const char*(int)> display_name;
  // Whether the choice dialog offers a value (all when empty); a stored value it does not offer still
  // shows as the row's value.
  std::function<bool(int)> offered;
};
void DrawEnumSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                     const char* key, int default_index, const EnumRowNames& names, int option_count, bool enabled,
                     float height, ImFont* font, ImFont* summary_font);

} // namespace Internal

// The stored name of the chosen value of an enumeration whose values are 0 .. option_count - 1.
template<typename DataType, typename SettingDataType = DataType>
void DrawEnumSetting(SettingsInterface* si, const char* title, const char* summary, const char* section,
                     const char* key, DataType default_value,
                     std::optional<DataType> (*from_string_function)(const char* str),
                     const char* (*to_string_function)(DataType value),
                     const char* (*to_display_string_function)(DataType value), SettingDataType option_count,
                     bool enabled = true, float height = ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT,
                     ImFont* font = ImGuiFullscreen::g_large_font, ImFont* summary_font = ImGuiFullscreen::g_medium_font)
{
  const Internal::EnumRowNames names{
    [from_string_function](const char* str) {
      const std::optional<DataType> value = from_string_function(str);
      return value ? static_cast<int>(*value) : -1;
    },
    [to_string_function](int index) { return to_string_function(static_cast<DataType>(index)); },
    [to_display_string_function](int index) { return to_display_string_function(static_cast<DataType>(index)); },
    {}};
  Internal::DrawEnumSetting(si, title, summary, section, key, static_cast<int>(default_value), names,
                            static_cast<int>(option_count), enabled, height, font, summary_font);
}

// The alpha of the window's backgrounds: 1 without a running or paused machine, else 0.5 on the
// post-processing page and 0.9 on the others.
float GetSettingsWindowBackgroundAlpha();

// The pages of the settings window, one drawn per frame for the current page.
void DrawInterfaceSettingsPage();
void DrawGameListSettingsPage();
void DrawFoldersSettingsPage();
void DrawMachineSettingsPage();
void DrawControlsSettingsPage();
void DrawOperatorSettingsPage();
void DrawSystemLinkSettingsPage();
void DrawHotkeysSettingsPage();
void DrawGraphicsSettingsPage();
void DrawPostProcessingSettingsPage();
void DrawAudioSettingsPage();
void DrawAdvancedSettingsPage();

} // namespace FullscreenUI
