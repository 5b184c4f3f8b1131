// What the screens of the fullscreen interface share: the window shown, its state, and the entry
// points of each screen. Emulation thread only, except `initialized`.
#pragma once

#include "core/game_list_entry.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/host.h"
#include "core/post_processing/post_processing_shader.h"

#include "util/gpu_device.h"
#include "util/input_binding_collector.h"
#include "util/input_types.h"

#include "common/ini_settings_interface.h"
#include "common/small_string.h"
#include "common/types.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class GPUTexture;
class SettingsInterface;
struct HotkeyInfo;
struct ImVec2;

namespace FullscreenUI {

// A text of the fullscreen interface, translated in its context (the English text when none).
inline std::string_view Translate(std::string_view text)
{
  return Host::LookupTranslationString("FullscreenUI", text);
}
// The lookup's views need not end in a NUL; the widgets take C strings.
inline std::string TranslateString(std::string_view text)
{
  return std::string(Translate(text));
}
// A menu row's label: the icon, a blank and the translated text.
inline std::string IconText(const char* icon, std::string_view text)
{
  return fmt::format("{} {}", icon, Translate(text));
}

// The window drawn full screen; any other value draws none.
enum class MainWindowType : u32
{
  None = 0,
  Landing = 1,
  Exit = 2,
  GameList = 3,
  Settings = 4,
  PauseMenu = 5,
  CheatList = 6,
  Achievements = 7,
  Leaderboards = 8,
};

// The pause menu's pages.
enum class PauseSubmenuType : u32
{
  None = 0,
  Exit = 1,
  Achievements = 2,
};

// The settings window's pages; the number is part of the page area's window name.
enum class SettingsPageId : u32
{
  Interface = 1,
  GameList = 2,
  Folders = 3,
  Machine = 4,
  Controls = 6,
  Operator = 7,
  SystemLink = 8,
  Hotkeys = 9,
  Graphics = 10,
  PostProcessing = 11,
  Audio = 12,
  Advanced = 14,
};

// One row of the save-state lists; it owns its preview.
struct SaveStateListEntry
{
  std::string title;
  std::string summary;
  std::string path;
  std::unique_ptr<GPUTexture> preview_texture;
  s64 timestamp = 0;
  s32 slot = 0; // 1..10 a slot, 0 a named arcade save, -1 the resume save, -2 the "Save As" entry
  bool global = false;
  bool duplicate = false;
};

// One stage of the display's post-processing chain, as its settings section holds it.
struct PostProcessingStageInfo
{
  std::string name;
  std::vector<PostProcessing::ShaderOption> options;
};

namespace Internal {

struct UIState
{
  // Read by the desktop host's threads for its poll interval.
  std::atomic_bool initialized{false};
  bool tried_to_initialize = false;
  // Shut down for a device change: the next Initialize opens the interface as it was.
  bool kept_for_new_device = false;
  // Frames still to draw after the last window closed: ImGui holds the keys for two more frames, and a
  // paused machine's hotkeys reach it only once a frame has let them go.
  u32 closing_frames = 0;

  MainWindowType current_main_window = MainWindowType::None;
  MainWindowType settings_previous_window = MainWindowType::Landing;
  SettingsPageId settings_page = SettingsPageId::Interface;
  u32 current_pause_submenu = 0; // 0: the pause menu's main level
  bool pause_menu_was_open = false;
  bool was_paused_on_menu_open = false;
  bool about_window_open = false;

  bool save_state_list_open = false;
  bool save_state_list_loading = true;
  bool save_state_list_resuming = false;
  std::string save_state_list_game_path; // empty: the running machine
  std::vector<SaveStateListEntry> save_state_list_entries;

  // The capture of the input-binding prompt; type Unknown: no prompt.
  InputBindingInfo::Type input_binding_type = InputBindingInfo::Type::Unknown;
  std::string input_binding_section;
  std::string input_binding_key;
  std::string input_binding_display_name;
  InputBindingCollector input_binding_collector;
  u64 input_binding_start_time = 0;
  // The window the capture was started from, which takes the keyboard back when the capture ends (the
  // prompt took it); 0 for none.
  u32 input_binding_return_window = 0;

  bool settings_changed = false;
  bool game_settings_changed = false;

  u32 game_list_view = 0;
  std::unordered_map<std::string, std::string> game_list_cover_paths;
  std::vector<const GameList::Entry*> game_list_sorted_entries;
  std::string game_list_search_text;
  // The game folders and whether each is searched recursively.
  std::vector<std::pair<std::string, bool>> game_list_folders;

  std::shared_ptr<GPUTexture> app_icon_texture;
  std::shared_ptr<GPUTexture> fallback_cover_texture;
  std::vector<const HotkeyInfo*> hotkey_list_cache;

  // The per-game settings being edited and their game; both null while the base settings are.
  std::unique_ptr<INISettingsInterface> game_settings_interface;
  std::unique_ptr<GameList::Entry> game_settings_entry;
  GPUDevice::AdapterInfoList graphics_adapter_list;
  std::vector<PostProcessingStageInfo> post_processing_stage_list;
};

extern UIState s_state;

} // namespace Internal

// Pausing and window changes.
void PauseForMenuOpen(bool set_pause_menu_open);
void ClosePauseMenu();
// Makes the navigation highlight show at once: ImGui's mouse sources become the keyboard.
void ForceKeyboardNavigation();
// Ends a running input-binding capture: removes its hook and forgets what it collected.
void CancelInputBinding();
// Once a capture has ended: closes the prompt and gives the keyboard back to the row's window.
void RestoreFocusAfterInputBinding();

// The host's requests, posted to run after the frame.
void DoToggleFullscreen();
void DoRequestExit();
void DoDesktopMode();
// The pause menu's deferred actions: fast forward flipped, and the main window asked to shut the machine
// down (never asking the user; saving a state when `save_state`). Both do nothing once no machine runs.
void DoToggleFastForward();
void RequestShutdown(bool save_state);
// Leaves fullscreen when the display is fullscreen, then opens the address in the browser; after the frame.
void ExitFullscreenAndOpenURL(std::string_view url);

// The settings window on the base settings, or on one arcade set's own file (false when the set is
// unknown or its file cannot be opened; the latter is shown in a dialog).
void SwitchToSettings();
bool SwitchToGameSettings(std::string_view serial, std::string path);
// The graphics API whose adapters the settings window lists for a renderer name ("Automatic",
// "Software" and unknown names: the one a boot tries first).
RenderAPI GetRenderAPIForRendererName(const char* name);
// Refills the game folders from "GameList/Paths" (not recursive), then "GameList/RecursivePaths".
void GetGameListDirectories(const SettingsInterface& si);
// Replaces the stage list with the display chain stored in `si` (that interface alone).
void PopulatePostProcessingChain(SettingsInterface* si);
// The per-game value when `si` is the edited per-game file and holds the key, else the base layer's.
TinyString GetEffectiveStringSetting(SettingsInterface* si, const char* section, const char* key,
                                     const char* default_value);

// The toolkit's message dialog titled "Error" with a Close button.
void ShowErrorDialog(std::string message);
// A screen that this build does not have yet logs, once per name, that it draws nothing.
void LogScreenUnavailable(bool* logged, const char* screen);

// Boots a set after the frame: the archive (or G-Net image), a save state to load (empty: none) and the
// logical game inside the archive (empty: its own). Dropped while a machine runs; without a state, a
// path the database does not know only shows a toast.
void DoStartPath(std::string path, std::string state_path = {}, std::string arcade_game = {});
// Offers the newest resume save state in the one-entry resume prompt; a toast when there is none.
void ResumeLastSession();
// The library file of the set that a save state was made of; empty when the set is not listed.
std::string GetGamePathForSaveState(const std::string& state_path);
void SwitchToGameList();
// The heading bar of the landing page and exit menu; gives the area below it, above the footer.
void DrawLandingHeading(ImVec2* menu_pos, ImVec2* menu_size);

// Screens, each drawn by Render while it is shown.
void DrawLandingWindow();
void DrawExitWindow();
void DrawGameListWindow();
void DrawSettingsWindow();
void DrawPauseMenu();
void DrawCheatList();
void DrawSaveStateListWindow();
void DrawResumeStatePrompt();
void DrawAboutWindow();
void DrawInputBindingWindow();
// The save-state lists: opened from the pause menu (false when there is nothing to show, with a
// toast), filled for a serial in the current mode (the entry count), one entry from a slot or a file
// (false when it holds no readable state), emptied (previews back to the device) and closed.
bool OpenSaveStateList(bool loading);
u32 PopulateSaveStateListEntries(const std::string& serial);
bool InitializeSlotSaveStateListEntry(SaveStateListEntry* entry, const std::string& serial, s32 slot, bool global);
bool InitializeSaveStateListEntry(SaveStateListEntry* entry, std::string path, s32 slot, bool global);
void ClearSaveStateListEntries();
void CloseSaveStateList();
// The actions of the lists. Loading and saving are posted to run after the frame; an empty path
// undoes the last load.
void DoLoadState(std::string path);
void DoSaveState(s32 slot, bool global);
void DoSaveNamedState();

// What the screens reading the arcade layer (game list, port table, ROM loader) provide; the layer
// above the core installs them. Without them those screens draw nothing.
struct ArcadeHooks
{
  void (*draw_game_list_window)() = nullptr;
  // Under the game list's lock: the listed file of a set (first serial equal ignoring case, else its
  // G-Net image); empty when none.
  std::string (*get_library_path_for_serial)(std::string_view serial) = nullptr;
  // Under the game list's lock: the cover of the first entry whose path equals `path` ignoring case;
  // null when none is listed.
  GPUTexture* (*get_cover_for_path)(const std::string& path) = nullptr;
  // The listed play time of a set in seconds, and a span of seconds as the game list writes it.
  u64 (*get_cached_played_time)(std::string_view serial) = nullptr;
  std::string (*format_timespan)(s64 seconds, bool long_format) = nullptr;
  // The settings window's Controls page, which lists the database's control layouts.
  void (*draw_controls_settings_page)() = nullptr;
};
void InstallArcadeHooks(const ArcadeHooks& hooks);
const ArcadeHooks& GetArcadeHooks();

} // namespace FullscreenUI
