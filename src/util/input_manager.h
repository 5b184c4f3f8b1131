// Where host input meets bindings: the live input sources, the registered bindings and chords,
// the intercept hook and the pointer state.
#pragma once

#include "util/input_types.h"

#include "common/small_string.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class InputSource;
class SettingsInterface;

// One row of the hotkey table. The table itself belongs to the system core.
struct HotkeyInfo
{
  const char* name;
  const char* category;
  const char* display_name;
  u64 flags;
  void (*handler)(s32 pressed);
};

namespace InputManager {

// What the input manager needs from the layers above it (host, system core, UI layer). The
// system core installs them at start-up; without it each call does nothing or answers "no".
struct Hooks
{
  // Host key table.
  std::optional<u32> (*convert_key_string_to_code)(std::string_view name) = nullptr;
  std::optional<std::string> (*convert_key_code_to_string)(u32 code) = nullptr;
  const char* (*convert_key_code_to_icon)(u32 code) = nullptr;

  void (*on_device_connected)(std::string_view identifier, std::string_view display_name) = nullptr;
  void (*on_device_disconnected)(InputBindingKey key, std::string_view identifier) = nullptr;

  // The system state is Running.
  bool (*is_system_running)() = nullptr;
  void (*mouse_mode_requested)(bool relative, bool hide_cursor) = nullptr;

  // Registers the arcade controls; runs inside ReloadBindings with the bindings lock held.
  void (*register_arcade_bindings)(SettingsInterface& binding_si) = nullptr;
  // The hotkey table, ended by a row whose name is null.
  const HotkeyInfo* hotkeys = nullptr;

  // Folders for the sources' data files.
  std::string (*get_data_root)() = nullptr;
  std::string (*get_overridable_resource_path)(std::string_view name) = nullptr;
  std::string (*get_input_profile_folder)() = nullptr;

  // The UI layer (ImGuiManager).
  bool (*ui_exists)() = nullptr;
  bool (*ui_process_host_key_event)(InputBindingKey key, float value) = nullptr;
  void (*ui_add_mouse_button_event)(u32 button, bool down) = nullptr;
  void (*ui_add_mouse_wheel_event)(float x, float y) = nullptr;
  void (*ui_add_mouse_position_event)(float x, float y) = nullptr;
  void (*ui_add_gamepad_key_event)(StandardPadControl control, bool pressed, float value) = nullptr;
  bool (*ui_wants_mouse_input)() = nullptr;
  bool (*ui_wants_keyboard_input)() = nullptr;
  bool (*ui_software_cursor_has_image)() = nullptr;
};

void InstallHooks(const Hooks& hooks);
const Hooks& GetHooks();

// Logs "Device '{}' connected: '{}'" / "Device '{}' disconnected" and tells the host.
void OnInputDeviceConnected(std::string_view identifier, std::string_view display_name);
void OnInputDeviceDisconnected(InputBindingKey key, std::string_view identifier);

// Texts of bindings.
std::optional<std::pair<std::string_view, std::string_view>> SplitBinding(std::string_view binding);
std::optional<InputBindingKey> KeyFromBindingText(std::string_view binding);
std::string ConvertInputBindingKeyToString(InputBindingInfo::Type binding_type, InputBindingKey key);
std::string ConvertInputBindingKeysToString(InputBindingInfo::Type binding_type, const InputBindingKey* keys,
                                            size_t num_keys);
bool PrettifyInputBinding(SmallStringBase& binding);

// Reads an optional '-' and decimal digits as a non-negative 32-bit number (trailing text ignored).
std::optional<u32> ParseNonNegativeNumber(std::string_view text);

// The text without white space (isspace) at either end.
std::string_view TrimWhitespace(std::string_view text);

const char* InputSourceToString(InputSourceKind kind);
const char* PointerAxisName(InputPointerAxis axis);

// Sources.
void UpdateInputSourceState(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock);
void CloseSources();
void ReloadDevices();
void PollSources();
void UpdatePointerCount();
u32 GetPointerCount();
std::vector<std::pair<std::string, std::string>> EnumerateDevices();
std::vector<InputBindingKey> EnumerateMotors();
std::vector<std::string> GetInputProfileNames();
bool GetStandardPadMapping(std::string_view device, StandardPadMapping* mapping);
void SetPadMotorIntensity(InputBindingKey large_key, InputBindingKey small_key, float large_intensity,
                          float small_intensity);

// Makes the source of each kind; tests replace it with fakes. A null factory result counts as a
// failed initialisation.
using SourceFactory = std::unique_ptr<InputSource> (*)(InputSourceKind kind);
void SetSourceFactory(SourceFactory factory);
std::unique_ptr<InputSource> CreateDefaultSource(InputSourceKind kind);

// Bindings.
void ReloadBindings(SettingsInterface& binding_si, SettingsInterface& hotkey_si);
void AddBinding(std::string_view binding, const BindingHandler& handler);
void AddPointerAxisBinding(std::string_view device, PointerMoveCallback callback);
void AddDevicePointerCallback(std::string_view device, DevicePointerCallback callback);
bool HasAnyBindingsForKey(InputBindingKey key);
// Any binding on the device of `key` (its kind, device index and control type).
bool HasAnyBindingsForDevice(InputBindingKey key);
std::unique_lock<std::mutex> GetBindingsLock();

// Events.
bool InvokeEvents(InputBindingKey key, float value, StandardPadControl pad_control = StandardPadControl::Unknown);
void ReleaseDeviceBindings(InputBindingKey key);
void SetHook(InputInterceptHook::Callback callback);
void RemoveHook();
bool HasHook();

// Pointers and the display.
void UpdatePointerAbsolutePosition(u32 index, float x, float y);
void AccumulatePointerDelta(u32 index, InputPointerAxis axis, float delta);
std::pair<float, float> GetPointerAbsolutePosition(u32 index);
std::pair<float, float> ApplyPointerMotion(u32 index, float dx, float dy);
void UpdateDevicePointerPosition(std::string_view device, float x, float y);
bool SetDevicePointerPosition(std::string_view device, float x, float y);
// Stores a normalised position (clamped to -0.25..1.25) under the pointer lock and marks it known.
void SetNormalizedPointerPosition(u32 index, float x, float y);
std::optional<std::pair<float, float>> GetNormalizedPointerPosition(u32 index);
void SetDisplayWindowSize(float width, float height);
void SetDisplayWindowRect(float left, float top, float right, float bottom);
void SetDisplayPixelRatio(float ratio);

// Callbacks the Raw Input source calls for a device name.
void InvokePointerAxisCallbacks(std::string_view device, InputBindingKey key, float delta);
void InvokeDevicePointerCallbacks(std::string_view device, float x, float y);

// A Raw Input source is open (per-device mice read directly).
bool HasRawInputSource();
// The pointer devices of the running Raw Input source; while none runs, of a source made by the
// source factory for the listing alone and never initialised.
std::vector<PointerDeviceInfo> EnumerateRawInputPointerDevices();

void UpdateRelativeMouseMode();
void UpdateHostMouseMode();
std::pair<bool, bool> GetMouseModeActive();

std::vector<const HotkeyInfo*> GetHotkeyList();

} // namespace InputManager
