// The program's own bindable actions: the hotkey table and the neighbours its rows act on.
#pragma once

#include "util/input_manager.h"

#include "common/types.h"

#include <functional>
#include <string>
#include <string_view>

class Error;
struct Settings;

namespace Hotkeys {

// What the rows call outside the settings record. The core installs the subsystems that exist and
// the host adds its window's entries. A row whose own action is missing logs once that it is not
// available; a missing helper entry does nothing (or answers "no").
struct Facade
{
  // System state: 0 Shutdown, 1 Starting, 2 Running, 3 Paused, 4 Stopping.
  s32 (*get_system_state)() = nullptr;
  void (*pause_system)(bool paused) = nullptr;
  void (*reset_system)() = nullptr;
  void (*update_speed_limiter_state)() = nullptr;
  void (*set_fast_forward)(bool enabled) = nullptr;
  bool (*is_fast_forward)() = nullptr;
  void (*set_turbo)(bool enabled) = nullptr;
  bool (*is_turbo)() = nullptr;
  void (*request_frame_step)() = nullptr;
  void (*set_rewind_state)(bool enabled) = nullptr;
  void (*toggle_software_rendering)() = nullptr;
  // False while the software renderer draws (none chosen or the hardware one switched off).
  bool (*is_hardware_renderer_running)() = nullptr;
  void (*toggle_widescreen)() = nullptr;
  void (*save_screenshot)() = nullptr;
  bool (*is_media_capture_active)() = nullptr;
  void (*start_media_capture)() = nullptr;
  void (*stop_media_capture)() = nullptr;
  void (*update_cpu_clock_ratio)() = nullptr;
  // Restores the device context, updates the GPU from the old settings and empties the rewind
  // and run-ahead queues.
  void (*apply_gpu_settings)(const Settings& old_settings) = nullptr;
  void (*pgxp_initialize)() = nullptr;
  void (*pgxp_shutdown)() = nullptr;
  void (*reset_code_cache)() = nullptr;
  void (*interrupt_execution)() = nullptr;
  // The SPU output stream's volume; the SPU adds the arcade gain adjustment itself.
  void (*set_output_volume)(u32 volume) = nullptr;
  bool (*is_arcade_machine_active)() = nullptr;
  bool (*machine_supports_save_states)() = nullptr;
  std::string (*get_game_serial)() = nullptr;
  std::string (*get_global_state_path)(s32 slot) = nullptr;
  std::string (*get_game_state_path)(std::string_view serial, s32 slot) = nullptr;
  bool (*file_exists)(const char* path) = nullptr;
  // *reported is set when the system core already told the user.
  bool (*load_state)(const char* path, Error* error, bool save_undo_state, bool* reported) = nullptr;
  bool (*save_state)(const char* path, Error* error, bool create_backup) = nullptr;
  void (*undo_load_state)() = nullptr;
  bool (*get_stored_bool)(const char* section, const char* key, bool default_value) = nullptr;
  float (*get_stored_float)(const char* section, const char* key, float default_value) = nullptr;

  // Host.
  void (*run_on_emu_thread)(std::function<void()> function) = nullptr;
  bool (*is_fullscreen)() = nullptr;
  void (*set_fullscreen)(bool fullscreen, bool allow_render_to_main) = nullptr;
  void (*request_shutdown)(bool allow_confirm, bool allow_save_to_state, bool save_state) = nullptr;
  void (*request_exit)(bool allow_confirm) = nullptr;
  // The pause cool-down text for n seconds, translated with plural handling.
  std::string (*translate_cooldown)(s32 seconds) = nullptr;

  // UI layer.
  void (*open_pause_menu)() = nullptr;
  void (*open_cheat_menu)() = nullptr;
  void (*open_achievements)() = nullptr;
  void (*open_leaderboards)() = nullptr;
  void (*toggle_post_processing)(bool internal_chain) = nullptr;
  void (*reload_post_processing_shaders)() = nullptr;
  void (*reload_texture_replacements)() = nullptr;
  bool (*is_hardcore_mode_active)() = nullptr;
  void (*confirm_hardcore_mode_disable)(const char* reason, std::function<void(bool)> callback) = nullptr;
  void (*show_keyed_osd)(std::string_view key, std::string_view text, float seconds) = nullptr;
  void (*show_icon_osd)(std::string_view key, const char* icon, std::string_view text, float seconds) = nullptr;
  void (*hide_keyed_osd)(std::string_view key) = nullptr;

  // Save-state selector.
  s32 (*selector_slot)() = nullptr;
  bool (*selector_global)() = nullptr;
  void (*selector_set)(s32 slot, bool global) = nullptr;
  bool (*selector_is_open)() = nullptr;
  void (*selector_open)(float seconds) = nullptr;
  void (*selector_reset_timer)() = nullptr;
  void (*selector_load_current)() = nullptr;
  void (*selector_save_current)() = nullptr;
  void (*selector_show_slot_osd)() = nullptr;
};

void InstallFacade(const Facade& facade);
// What is installed, for a host that adds its own entries.
const Facade& GetFacade();

// The 86 rows, ended by a row whose name is null; what InputManager's hooks point at.
const HotkeyInfo* GetTable();

// Moves the selector by delta slots, flipping between per-game and global slots at either end
// (never to global for an arcade set or to per-game without a serial); opens it when asked.
void StepSaveSlot(s32 delta, bool open_selector);
void LoadNumberedSlot(bool global, s32 slot);
void SaveNumberedSlot(bool global, s32 slot);

// Copies the hotkey bindings of src into dest (an empty list deletes the key).
void CopyHotkeyConfig(SettingsInterface* dest, const SettingsInterface& src, bool copy_hotkey_bindings);

} // namespace Hotkeys
