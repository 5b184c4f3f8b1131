/*
 * Connects the input manager and the hotkeys to the rest of the emulator through two tables of
 * callbacks, so that they reach the machine, the UI and the host without calling them directly.
 * One function fills both tables and installs each when it is complete. Most entries forward a
 * call or read a current value; a few add an order of steps, a null check or a rule of their own.
 */
#include "core/input_hooks.h"
#include "core/achievements/achievements.h"
#include "core/cpu/cpu_code_cache.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui.h"
#include "core/gpu/gpu.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/hotkeys.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/post_processing/post_processing.h"
#include "core/save_state.h"
#include "core/save_state_selector.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system.h"

#include "util/audio_stream.h"
#include "util/media_capture.h"

#include "common/file_system.h"
#include "common/layered_settings_interface.h"

namespace InputHooks {

// Has to run before input or hotkeys rely on these callbacks. The lambdas capture nothing, so they
// hold no state and look up settings, streams and machine state anew at each call.
void InstallCoreHooks()
{
  // Starts from the table already in place, so entries that are not set here survive.
  InputManager::Hooks hooks = InputManager::GetHooks();
  hooks.is_system_running = [] { return System::IsRunning(); };
  hooks.hotkeys = Hotkeys::GetTable();
  // Read at call time, so a folder that is changed later is picked up without installing again.
  hooks.get_data_root = [] { return EmuFolders::DataRoot; };
  hooks.get_overridable_resource_path = [](std::string_view name) {
    return GetOverridableResourcePath(name);
  };
  hooks.get_input_profile_folder = [] { return EmuFolders::InputProfiles; };
  // The ImGui layer.
  hooks.ui_exists = &ImGuiManager::HasContext;
  hooks.ui_process_host_key_event = &ImGuiManager::ProcessHostKeyEvent;
  hooks.ui_add_mouse_button_event = &ImGuiManager::AddMouseButtonEvent;
  hooks.ui_add_mouse_wheel_event = &ImGuiManager::AddMouseWheelEvent;
  hooks.ui_add_mouse_position_event = &ImGuiManager::AddMousePositionEvent;
  // The hook also passes a float, which the ImGui side has no use for; only pressed or not is
  // forwarded.
  hooks.ui_add_gamepad_key_event = [](StandardPadControl control, bool pressed, float) {
    ImGuiManager::AddGamepadEvent(control, pressed);
  };
  hooks.ui_wants_mouse_input = &ImGuiManager::WantsMouseInput;
  hooks.ui_wants_keyboard_input = &ImGuiManager::WantsKeyboardInput;
  hooks.ui_software_cursor_has_image = &ImGuiManager::HasSoftwareCursorImage;
  // The changes so far were made to a local copy; this call puts them into effect.
  InputManager::InstallHooks(hooks);

  // Entries that are not assigned below keep the default of the type.
  Hotkeys::Facade facade;
  // Handed over as a plain number, which must be compared with the values of System::State.
  facade.get_system_state = [] { return static_cast<s32>(System::GetState()); };
  facade.pause_system = [](bool paused) { System::PauseSystem(paused); };
  facade.reset_system = [] { System::ResetSystem(); };
  facade.update_cpu_clock_ratio = [] { System::UpdateCPUClockRatio(); };
  facade.interrupt_execution = [] { System::RequestExecutionExit(); };
  facade.pgxp_initialize = &CPU::PGXP::Initialize;
  facade.pgxp_shutdown = &CPU::PGXP::Shutdown;
  facade.get_game_serial = [] { return System::GetGameSerial(); };
  // The running machine's pacing, frame step, rewind and display actions.
  facade.update_speed_limiter_state = &System::UpdateSpeedLimiterState;
  facade.set_fast_forward = &System::SetFastForwardEnabled;
  // Reads the current pacing on each call, as does the turbo query below.
  facade.is_fast_forward = [] { return System::GetPacingInfo().fast_forward_enabled; };
  facade.set_turbo = &System::SetTurboEnabled;
  facade.is_turbo = [] { return System::GetPacingInfo().turbo_enabled; };
  facade.request_frame_step = &System::DoFrameStep;
  facade.set_rewind_state = &System::SetRewindState;
  facade.toggle_software_rendering = &System::ToggleSoftwareRendering;
  facade.is_hardware_renderer_running = &GPU::IsRunningHardwareRenderer;
  facade.toggle_widescreen = &System::ToggleWidescreen;
  // Takes mode, format and quality from the settings at the moment of the call, not from when the
  // hooks were installed.
  facade.save_screenshot = [] {
    System::SaveScreenshot(nullptr, g_settings.display_screenshot_mode, g_settings.display_screenshot_format,
                           g_settings.display_screenshot_quality, true);
  };
  // The global capture object exists only during a capture, so testing it for null answers the
  // question.
  facade.is_media_capture_active = [] { return static_cast<bool>(g_media_capture); };
  facade.start_media_capture = [] { System::StartMediaCapture({}); };
  facade.stop_media_capture = &System::StopMediaCapture;
  // The order matters: the running device's context is restored before the GPU settings are
  // applied, and the memory save states are dropped afterwards, as they were taken under the old
  // settings. The caller passes the settings from before its change.
  facade.apply_gpu_settings = [](const Settings& old_settings) {
    GPU::RestoreRunningDeviceContext();
    System::UpdateGPUSettings(old_settings);
    System::ClearMemorySaveStates();
  };
  facade.reset_code_cache = &CPU::CodeCache::Reset;
  facade.reload_texture_replacements = &TextureReplacements::FindTextures;
  facade.toggle_post_processing = [](bool internal_chain) {
    (internal_chain ? PostProcessing::InternalChain : PostProcessing::DisplayChain).Toggle();
  };
  facade.reload_post_processing_shaders = [] { PostProcessing::ReloadShaders(); };
  facade.is_arcade_machine_active = &System::IsArcadeMachineActive;
  facade.file_exists = [](const char* path) { return FileSystem::FileExists(path); };
  facade.get_stored_bool = [](const char* section, const char* key, bool default_value) {
    return Host::GetBoolSettingValue(section, key, default_value);
  };
  facade.show_keyed_osd = [](std::string_view key, std::string_view text, float seconds) {
    ImGuiManager::ShowKeyedOSDMessage(key, text, seconds);
  };
  facade.show_icon_osd = [](std::string_view key, const char* icon, std::string_view text, float seconds) {
    ImGuiManager::ShowIconOSDMessage(key, icon, text, seconds);
  };
  facade.hide_keyed_osd = [](std::string_view key) { ImGuiManager::HideKeyedOSDMessage(key); };
  // Changes the volume of the live stream only and writes no setting. Without an output stream the
  // call does nothing.
  facade.set_output_volume = [](u32 volume) {
    AudioStream* stream = SPU::GetOutputStream();
    if (!stream)
      return;
    u32 settings_volume;
    s32 gain_db;
    // Fetches both values, but only the gain is used: the caller's volume replaces the configured
    // one, while the gain in force is kept.
    SPU::GetOutputVolumeAndGain(&settings_volume, &gain_db);
    stream->SetOutputVolume(volume, gain_db);
  };
  // Save states, hardcore mode and the host services every front end has. The desktop host
  // adds its window's entries (fullscreen, shutdown, exit) and its own emulation-thread queue.
  facade.machine_supports_save_states = &System::AreSaveStatesSupported;
  facade.get_global_state_path = &System::GetGlobalSaveStateFileName;
  facade.get_game_state_path = &System::GetGameSaveStateFileName;
  // Besides the result, tells the caller whether a failure has already been shown to the user, so
  // that it is not announced twice. The flag is written on success too, as false, and its pointer
  // must not be null.
  facade.load_state = [](const char* path, Error* error, bool save_undo_state, bool* reported) {
    // Must run before the query below, which asks about this very load.
    const bool loaded = System::LoadState(path, error, save_undo_state);
    *reported = !loaded && System::WasLoadStateFailureReported();
    return loaded;
  };
  // The wrapper passes its arguments and the result through unchanged.
  facade.save_state = [](const char* path, Error* error, bool create_backup) {
    return System::SaveState(path, error, create_backup);
  };
  facade.undo_load_state = [] { System::UndoLoadState(); };
  facade.get_stored_float = [](const char* section, const char* key, float default_value) {
    // A stored value the settings record does not take reads as its default, as the record has it.
    const auto lock = Host::GetSettingsLock();
    // The reference is used only while the settings lock is held, so the check and the read see
    // the same state of the settings.
    const SettingsInterface& si = *Host::Internal::GetLayeredSettingsInterface();
    return Settings::IsStoredValueTaken(si, section, key) ? si.GetFloatValue(section, key, default_value) :
                                                            default_value;
  };
  facade.open_pause_menu = &FullscreenUI::OpenPauseMenu;
  facade.open_cheat_menu = &FullscreenUI::OpenCheatMenu;
  facade.open_achievements = [] { FullscreenUI::OpenAchievementsWindow(); };
  facade.open_leaderboards = [] { FullscreenUI::OpenLeaderboardsWindow(); };
  facade.is_hardcore_mode_active = &Achievements::IsHardcoreModeActive;
  // The answer arrives through the callback, not as a return value, so code that depends on it
  // belongs in there. The callback is moved on, since it is not needed here again.
  facade.confirm_hardcore_mode_disable = [](const char* reason, std::function<void(bool)> callback) {
    Achievements::ConfirmHardcoreModeDisableAsync(reason, std::move(callback));
  };
  facade.selector_slot = &SaveStateSelectorUI::GetCurrentSlot;
  facade.selector_global = &SaveStateSelectorUI::IsCurrentSlotGlobal;
  facade.selector_set = &SaveStateSelectorUI::SetCurrentSlot;
  facade.selector_is_open = &SaveStateSelectorUI::IsOpen;
  facade.selector_open = [](float seconds) { SaveStateSelectorUI::Open(seconds); };
  facade.selector_reset_timer = &SaveStateSelectorUI::ResetOpenTimer;
  facade.selector_load_current = &SaveStateSelectorUI::LoadCurrentSlot;
  facade.selector_save_current = &SaveStateSelectorUI::SaveCurrentSlot;
  facade.selector_show_slot_osd = &SaveStateSelectorUI::ShowSlotOSDMessage;
  // This and the next entry come from the host, so each front end supplies its own behaviour
  // behind them.
  facade.run_on_emu_thread = &Host::RunOnEmuThread;
  facade.is_fullscreen = &Host::IsFullscreen;
  // The host picks the plural form for the number of seconds and puts it in place of %n.
  facade.translate_cooldown = [](s32 seconds) {
    return Host::TranslatePluralToString("Hotkeys", "You cannot pause until another %n second(s) have passed.", "",
                                         seconds);
  };
  // Comes last, after every entry above is set, so a hotkey never meets a half-filled table.
  Hotkeys::InstallFacade(facade);
}

} // namespace InputHooks
