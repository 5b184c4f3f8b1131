/*
 * Turns key, button, axis and pointer events into calls of the handlers bound to them, and
 * translates between binding texts such as "Keyboard/A" and the packed keys that events carry. One
 * state object holds it all: the input sources in an array, and the bindings in a map from a key
 * without its direction to the bindings that use it. An event meets the intercept hook first, then
 * the interface, then the bindings, and either of the first two can keep it from pressing
 * anything. Pointer motion is added up in atomics and joins that path when the sources are polled.
 * Sources must be live before bindings are loaded, because only a live source can parse its
 * devices' key texts.
 */
#include "util/input_manager.h"
#include "util/input_source.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <memory>
#include <unordered_map>

LOG_CHANNEL(InputManager);

namespace InputManager {
namespace {

// One bound text, a single key or a chord. The same object is filed in the map under each key it
// uses, so an event of any of them updates the one shared mask.
struct InputBinding
{
  // Entry n owns bit n of both masks, which limits MAX_CHORD_KEYS to 8 while the masks are u8. A
  // two-key chord has full_mask 3; holding only its second key gives current_mask 2, and it is
  // active when the two masks are equal.
  InputBindingKey keys[MAX_CHORD_KEYS] = {};
  // The alternatives are told apart by index(): 0 is an AxisHandler, 1 a ButtonHandler. Reordering
  // them in the variant would break those tests.
  BindingHandler handler;
  u8 num_keys = 0;
  u8 full_mask = 0;
  u8 current_mask = 0;
};
using BindingPtr = std::shared_ptr<InputBinding>;

// Keys map to their bindings in registration order.
using BindingMap = std::unordered_map<u64, std::vector<BindingPtr>>;

// Indexed by InputSourceKind, so the order must follow the enum.
constexpr std::array<const char*, static_cast<size_t>(InputSourceKind::Count)> s_source_names = {
  {"Keyboard", "Pointer", "Sensor", "DInput", "XInput", "SDL", "RawInput"}};
// Indexed by InputPointerAxis. The names are part of saved binding texts and of the setting names
// PointerXScale, PointerYScale and so on, and ParsePointerKey spells them out once more, so a
// rename has to reach all three.
constexpr std::array<const char*, static_cast<size_t>(InputPointerAxis::Count)> s_pointer_axis_names = {
  {"X", "Y", "WheelX", "WheelY"}};
// The position is the button code: LeftButton is 0, RightButton 1, MiddleButton 2.
constexpr std::array<const char*, 3> s_pointer_button_names = {{"LeftButton", "RightButton", "MiddleButton"}};
constexpr std::array<const char*, 3> s_sensor_accelerometer_names = {{"Turn", "Tilt", "Rotate"}};

// Loops over the sources start here. The kinds before it, Keyboard and Pointer, have no source
// object, so their slots in the array stay empty.
constexpr u32 FIRST_SOURCE_KIND = static_cast<u32>(InputSourceKind::Sensor);
constexpr u32 SOURCE_KIND_COUNT = static_cast<u32>(InputSourceKind::Count);
constexpr u32 AXIS_COUNT = static_cast<u32>(InputPointerAxis::Count);
using SourceArray = std::array<std::shared_ptr<InputSource>, SOURCE_KIND_COUNT>;

// Each mutex guards the fields around it and none is recursive. ReloadBindings holds bindings_lock
// while key parsing takes registry_lock inside it, so code that needs both has to take them in
// that order.
struct State
{
  Hooks hooks;

  // Written on the emulation thread under the registry lock; other threads copy it under the
  // lock and use their copy, so a source being replaced stays alive while they use it.
  SourceArray sources;
  std::mutex registry_lock;
  // Mirrors whether the RawInput slot is filled, so that InvokeEvents can ask for each pointer
  // button event without taking registry_lock.
  std::atomic<bool> raw_input_live{false};
  SourceFactory source_factory = &CreateDefaultSource;

  BindingMap bindings;
  // Callbacks for "Pointer-N" devices, fed by DeliverPointerAxis. The list below it holds those of
  // other devices by name, which are reached only through InvokePointerAxisCallbacks.
  std::vector<std::pair<u32, PointerMoveCallback>> pointer_axis_by_number;
  std::vector<std::pair<std::string, PointerMoveCallback>> pointer_axis_by_device;
  std::vector<std::pair<std::string, DevicePointerCallback>> device_pointer_callbacks;
  std::mutex bindings_lock;

  InputInterceptHook::Callback hook;
  std::mutex hook_lock;

  // Motion not yet dispatched, as fixed point with 16 fraction bits: 1.5 pixels is stored as
  // 98304. Integers allow a plain atomic add on one thread and an atomic take on another.
  std::array<std::array<std::atomic<s32>, AXIS_COUNT>, POINTER_SLOT_COUNT> pointer_delta = {};
  // The last clamped value sent to the bindings for each axis; DeliverPointerAxis compares with it
  // to leave out repeats.
  std::array<std::array<float, AXIS_COUNT>, POINTER_SLOT_COUNT> last_pointer_value = {};
  // The pointer's position in window pixels for the first two axes, and a running sum for the
  // wheel axes.
  std::array<std::array<std::atomic<float>, AXIS_COUNT>, POINTER_SLOT_COUNT> host_position = {};
  std::atomic<u32> pointer_count{1};
  // Factors from motion to axis value, replaced by ReloadBindings. With 1/8, a move of 4 pixels
  // gives 0.5 and 8 pixels or more give a full deflection.
  std::array<float, AXIS_COUNT> move_scale = {{1.0f / 8.0f, 1.0f / 8.0f, 1.0f, 1.0f}};

  // A position as a fraction of the window, 0 to 1 inside it. Writers clamp it to -0.25..1.25, so
  // a pointer can leave the window by a quarter of its size and no further.
  struct NormalizedPosition
  {
    float x, y;
    // False until the slot is first moved or set, which lets GetNormalizedPointerPosition tell
    // "never used" from a real position.
    bool known;
  };
  std::array<NormalizedPosition, POINTER_SLOT_COUNT> normalized = {};
  float pixel_ratio = 1.0f;
  std::mutex pointer_lock;

  std::atomic<float> display_width{0.0f};
  std::atomic<float> display_height{0.0f};
  std::array<float, 4> window_rect = {};
  std::mutex rect_lock;

  // What the bindings and the cursor image ask for. The active pair below is the same request
  // limited to the time a machine runs.
  bool relative_wanted = false;
  bool hide_wanted = false;
  // Read by the UI thread when it accumulates motion.
  std::atomic<bool> relative_active{false};
  std::atomic<bool> hide_active{false};
};

State s_state;

SourceArray SnapshotSources()
{
  // Copies the shared pointers, not the sources. The caller can then use them without holding the
  // lock, and a source removed meanwhile lives until the last copy is gone.
  std::unique_lock lock(s_state.registry_lock);
  return s_state.sources;
}

bool IsSystemRunning()
{
  // A hook that is not installed counts as "not running", so motion is dropped rather than
  // delivered.
  return s_state.hooks.is_system_running && s_state.hooks.is_system_running();
}

bool UIExists()
{
  return s_state.hooks.ui_exists && s_state.hooks.ui_exists();
}

// Calls fn for every non-empty, trimmed part of a chord text.
template<typename F>
void ForEachChordPart(std::string_view binding, F&& fn)
{
  // The loop admits pos equal to the size, which is where a trailing '&' leaves it; substr is
  // still valid there and yields an empty part, which is skipped. "A && B" therefore gives the
  // same two parts as "A & B".
  size_t pos = 0;
  while (pos <= binding.size())
  {
    const size_t amp = binding.find('&', pos);
    const std::string_view part =
      TrimWhitespace(binding.substr(pos, (amp == std::string_view::npos) ? std::string_view::npos : (amp - pos)));
    if (!part.empty() && !fn(part))
      return;
    if (amp == std::string_view::npos)
      break;
    pos = amp + 1;
  }
}

std::optional<u32> ParseHostKeyCode(std::string_view control)
{
  // Only the text after "Numpad" is looked up, and the flag is added to the result: "Numpad5" is
  // the code of "5" with KEYPAD_FLAG set, so it stays a different key from the 5 of the main
  // block.
  u32 flag = 0;
  if (control.starts_with("Numpad"))
  {
    flag = KEYPAD_FLAG;
    control.remove_prefix(6);
  }
  if (!s_state.hooks.convert_key_string_to_code)
    return std::nullopt;
  const std::optional<u32> code = s_state.hooks.convert_key_string_to_code(control);
  if (!code.has_value())
    return std::nullopt;
  return *code | flag;
}

std::optional<InputBindingKey> ParsePointerKey(std::string_view device, std::string_view control)
{
  // The number starts after the eight characters of "Pointer-"; a bare "Pointer" or "Pointer-" has
  // no index and is refused.
  const std::optional<u32> index = (device.size() > 8) ? ParseNonNegativeNumber(device.substr(8)) : std::nullopt;
  if (!index.has_value())
    return std::nullopt;

  InputBindingKey key = {};
  key.kind = InputSourceKind::Pointer;
  key.device_index = *index & 0xFFu;

  // Numbered buttons and named ones meet in the same codes: "Button0" and "LeftButton" give equal
  // keys. ConvertInputBindingKeyToString writes the name for codes 0 to 2, so the text may change
  // on a round trip while the binding does not.
  if (control.size() >= 6 && control.starts_with("Button"))
  {
    const std::optional<u32> button = ParseNonNegativeNumber(control.substr(6));
    if (!button.has_value())
      return std::nullopt;
    key.control_type = InputSubtype::Button;
    key.code = *button;
    return key;
  }
  if (control.empty())
    return std::nullopt;

  // '+' is stored as no modifier and '-' as NegativeHalf. A missing or different sign makes the
  // whole text invalid.
  const auto axis_key = [&key](u32 axis, char sign) -> std::optional<InputBindingKey> {
    if (sign != '+' && sign != '-')
      return std::nullopt;
    key.control_type = InputSubtype::Axis;
    key.code = axis;
    key.range = (sign == '-') ? InputModifier::NegativeHalf : InputModifier::None;
    return key;
  };

  if (control[0] == 'X' || control[0] == 'Y')
  {
    if (control.size() != 2)
      return std::nullopt;
    return axis_key((control[0] == 'X') ? 0 : 1, control[1]);
  }
  if (control.size() < 6)
    return std::nullopt;
  if (control.starts_with("WheelX") || control.starts_with("WheelY"))
  {
    if (control.size() != 7)
      return std::nullopt;
    return axis_key((control[5] == 'X') ? 2 : 3, control[6]);
  }
  for (u32 i = 0; i < s_pointer_button_names.size(); i++)
  {
    if (control == s_pointer_button_names[i])
    {
      key.control_type = InputSubtype::Button;
      key.code = i;
      return key;
    }
  }
  return std::nullopt;
}

std::optional<InputBindingKey> ParseSensorKey(std::string_view control)
{
  for (u32 i = 0; i < s_sensor_accelerometer_names.size(); i++)
  {
    const std::string_view name = s_sensor_accelerometer_names[i];
    // The text must be exactly a name and one sign: "Tilt-" becomes code 1 with NegativeHalf,
    // while "Tilt" alone matches nothing.
    if (control.size() != name.size() + 1 || !control.starts_with(name))
      continue;
    const char sign = control.back();
    if (sign != '+' && sign != '-')
      return std::nullopt;
    InputBindingKey key = {};
    key.kind = InputSourceKind::Sensor;
    key.code = i;
    key.range = (sign == '-') ? InputModifier::NegativeHalf : InputModifier::None;
    return key;
  }
  return std::nullopt;
}

// Offers a device text to the sources in kind order; the first key found and its source.
std::optional<std::pair<InputBindingKey, std::shared_ptr<InputSource>>>
ParseSourceKey(std::string_view device, std::string_view control)
{
  // Sources that are not live are not asked, so a binding of a disabled source does not parse. The
  // source is returned as a shared pointer so that the caller can go on using it even if it is
  // replaced in the meantime.
  const SourceArray sources = SnapshotSources();
  for (u32 i = FIRST_SOURCE_KIND; i < SOURCE_KIND_COUNT; i++)
  {
    if (!sources[i])
      continue;
    if (std::optional<InputBindingKey> key = sources[i]->ParseKeyString(device, control))
      return std::make_pair(*key, sources[i]);
  }
  return std::nullopt;
}

std::string SourceKeyToString(InputBindingKey key)
{
  // Empty for Keyboard and Pointer keys and for a kind whose source is not live. Callers treat
  // empty as "no text".
  const u32 kind = static_cast<u32>(key.kind);
  if (kind < FIRST_SOURCE_KIND || kind >= SOURCE_KIND_COUNT)
    return {};
  const SourceArray sources = SnapshotSources();
  if (!sources[kind])
    return {};
  return std::string(sources[kind]->ConvertKeyToString(key).view());
}

constexpr std::array<const char*, 5> s_pointer_button_glyphs = {
  {"\xE2\x9E\x8A", "\xE2\x9E\x8B", "\xE2\x9E\x8C", "\xE2\x9E\x8D", "\xE2\x9E\x8E"}}; // U+278A..U+278E

// Appends the display form of one key text; true when it differs from the text.
bool AppendDisplayForm(SmallStringBase& out, std::string_view part)
{
  // A part without a slash adds nothing. Any other part without an icon or display text is added
  // unchanged and reported as false.
  const auto split = SplitBinding(part);
  if (!split.has_value())
    return false;
  const auto [device, control] = *split;

  if (device == "Keyboard")
  {
    // Keypad keys skip the icon lookup and keep their text, so "Numpad5" is not shown with the
    // icon of the main block's 5.
    const std::optional<u32> code = ParseHostKeyCode(control);
    if (code.has_value() && !(*code & KEYPAD_FLAG) && s_state.hooks.convert_key_code_to_icon)
    {
      if (const char* icon = s_state.hooks.convert_key_code_to_icon(*code))
      {
        out.append(icon);
        return true;
      }
    }
  }
  else if (device.starts_with("Pointer"))
  {
    const std::optional<InputBindingKey> key = ParsePointerKey(device, control);
    if (key.has_value() && key->control_type == InputSubtype::Button && key->code < s_pointer_button_glyphs.size())
    {
      out.append(s_pointer_button_glyphs[key->code]);
      return true;
    }
  }
  else if (!device.starts_with("Keyboard") && !device.starts_with("Sensor"))
  {
    if (const auto found = ParseSourceKey(device, control))
    {
      const TinyString text = found->second->ConvertKeyToDisplayText(found->first);
      if (!text.empty())
      {
        out.append(text.view());
        return true;
      }
    }
  }

  out.append(part);
  return false;
}

void InstallSource(InputSourceKind kind, std::shared_ptr<InputSource> source)
{
  // The flag is recomputed from the array inside the lock on every installation, whatever the
  // kind, so it cannot disagree with the RawInput slot once the lock is free.
  std::unique_lock lock(s_state.registry_lock);
  s_state.sources[static_cast<u32>(kind)] = std::move(source);
  s_state.raw_input_live.store(static_cast<bool>(s_state.sources[static_cast<u32>(InputSourceKind::RawInput)]),
                               std::memory_order_release);
}

void ShutdownAndDestroySource(InputSourceKind kind)
{
  // This copy keeps the source alive past InstallSource, so its destructor does not run under
  // registry_lock. Another thread may hold a snapshot taken earlier; the object then goes away
  // with that last copy.
  std::shared_ptr<InputSource> source = s_state.sources[static_cast<u32>(kind)];
  source->Shutdown();
  InstallSource(kind, nullptr);
}

void UpdateSourceState(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock, InputSourceKind kind,
                       bool wanted)
{
  // Four cases: wanted and live updates the settings, wanted and not live creates it, live and not
  // wanted shuts it down, neither does nothing.
  InputSource* live = s_state.sources[static_cast<u32>(kind)].get();
  if (wanted && live)
  {
    live->UpdateSettings(si, settings_lock);
    return;
  }
  if (wanted)
  {
    // The source enters the array only after Initialize has succeeded, so other threads cannot
    // pick up a half-started one. After a failure the slot stays empty, and the next settings
    // update tries again.
    std::unique_ptr<InputSource> source = s_state.source_factory(kind);
    if (!source || !source->Initialize(si, settings_lock))
    {
      ERROR_LOG("Source '{}' failed to initialize.", InputSourceToString(kind));
      return;
    }
    InstallSource(kind, std::shared_ptr<InputSource>(std::move(source)));
    return;
  }
  if (live)
    ShutdownAndDestroySource(kind);
}

bool IsRawInputWanted(SettingsInterface& si)
{
  // A single port set to this mode is enough to start the source, even when the RawInput setting
  // itself is off.
  for (u32 port = 1; port <= 4; port++)
  {
    const std::string section = fmt::format("ArcadeControllerPort{}", port);
    std::string mode;
    if (si.GetStringValue(section.c_str(), "InputMode", &mode) && mode == "NativeRawInputDevice")
      return true;
  }
  return si.GetBoolValue("InputSources", "RawInput", false);
}

// Value of an event in a key's direction.
float ValueInKeyDirection(InputBindingKey key, float value)
{
  // Examples: with NegativeHalf, -0.75 gives 0.75 and +0.75 gives 0; with WholeAxis, -1, 0 and 1
  // give 0, 0.5 and 1. Inversion comes last, so an inverted key without a modifier turns 0.25 into
  // 0.75 and rests at 1.
  float v;
  switch (key.range)
  {
    case InputModifier::None:
      v = (value > 0.0f) ? value : 0.0f;
      break;
    case InputModifier::NegativeHalf:
      v = (value < 0.0f) ? -value : 0.0f;
      break;
    case InputModifier::WholeAxis:
      v = value * 0.5f + 0.5f;
      break;
    default:
      v = 0.0f;
      break;
  }
  return key.inverted ? (1.0f - v) : v;
}

// Cancels the shorter button bindings sharing a key with a chord that has just completed.
void CancelShorterBindings(const InputBinding& chord)
{
  // Looks under every key of the chord, not only the one just pressed. When "A & B" completes, a
  // plain "A" that has been held since before is cancelled along with a plain "B".
  for (u32 i = 0; i < chord.num_keys; i++)
  {
    const auto it = s_state.bindings.find(chord.keys[i].MaskDirection().bits);
    if (it == s_state.bindings.end())
      continue;
    for (const BindingPtr& other : it->second)
    {
      // Axis bindings are left alone, and so are chords of the same length or longer: completing
      // "A & B" does not disturb "A & C".
      if (other.get() == &chord || other->handler.index() != 1 || other->num_keys >= chord.num_keys)
        continue;
      // -1 means cancelled, as opposed to 0 for released. InvokeEvents sends the same value when
      // the interface takes the key, so button handlers have to expect all three.
      if (other->current_mask == other->full_mask)
        std::get<ButtonHandler>(other->handler)(-1);
      // With the mask empty, letting go of the key later changes nothing for this binding and its
      // handler gets no extra 0. It needs a new press to become active again.
      other->current_mask = 0;
    }
  }
}

bool IsStickOrGuide(StandardPadControl c)
{
  switch (c)
  {
    case StandardPadControl::LeftStickUp:
    case StandardPadControl::LeftStickRight:
    case StandardPadControl::LeftStickDown:
    case StandardPadControl::LeftStickLeft:
    case StandardPadControl::RightStickUp:
    case StandardPadControl::RightStickRight:
    case StandardPadControl::RightStickDown:
    case StandardPadControl::RightStickLeft:
    case StandardPadControl::Guide:
      return true;
    default:
      return false;
  }
}

// Offers the event to the UI layer; true when the UI takes it from the bindings.
bool PassEventToUI(InputBindingKey key, float value, StandardPadControl pad_control)
{
  // The return value only holds back the bindings. Mouse and pad events are handed to the
  // interface in either case; its "wants" answer then decides whether the bindings may act on
  // them.
  const Hooks& h = s_state.hooks;
  if (key.kind == InputSourceKind::Keyboard)
    return h.ui_process_host_key_event && h.ui_process_host_key_event(key, value);

  if (key.kind == InputSourceKind::Pointer && key.control_type == InputSubtype::Button)
  {
    // Only buttons 0 to 4 are passed to the interface; higher ones belong to the bindings alone.
    if (!UIExists() || key.code > 4)
      return false;
    if (h.ui_add_mouse_button_event)
      h.ui_add_mouse_button_event(key.code, value != 0.0f);
    return h.ui_wants_mouse_input && h.ui_wants_mouse_input();
  }

  // Stick directions, the guide button and any control ordered after RightTrigger are not offered
  // to the interface. The comparison relies on the order of StandardPadControl.
  if (pad_control == StandardPadControl::Unknown || !UIExists() ||
      static_cast<u8>(pad_control) > static_cast<u8>(StandardPadControl::RightTrigger) ||
      IsStickOrGuide(pad_control))
  {
    return false;
  }
  if (h.ui_add_gamepad_key_event)
    h.ui_add_gamepad_key_event(pad_control, value > 0.0f, value);
  // A release, with value 0, is never claimed. A button pressed before a menu opened can therefore
  // still be released in its binding.
  return value != 0.0f && h.ui_wants_keyboard_input && h.ui_wants_keyboard_input();
}

void SetUIMousePosition(u32 index)
{
  // The interface has a single mouse, which follows pointer 0; the other slots move without
  // telling it.
  if (index != 0 || !UIExists() || !s_state.hooks.ui_add_mouse_position_event)
    return;
  s_state.hooks.ui_add_mouse_position_event(s_state.host_position[0][0].load(std::memory_order_relaxed),
                                            s_state.host_position[0][1].load(std::memory_order_relaxed));
}

float DrainPointerDelta(u32 index, u32 axis)
{
  // The exchange reads and clears in one step, so motion added by another thread at the same
  // moment is either part of this result or waits for the next poll.
  return static_cast<float>(s_state.pointer_delta[index][axis].exchange(0, std::memory_order_acq_rel)) / 65536.0f;
}

void DeliverPointerAxis(u32 index, u32 axis, float delta, float scaled)
{
  const InputBindingKey key = MakePointerAxisKey(index, static_cast<InputPointerAxis>(axis));
  // Bindings and axis callbacks see different numbers. A move of 20 pixels with a factor of 1/8 is
  // 2.5, sent to the bindings as 1.0, while the callbacks below receive the full 20.
  const float clamped = std::clamp(scaled, -1.0f, 1.0f);
  if (clamped != s_state.last_pointer_value[index][axis])
  {
    s_state.last_pointer_value[index][axis] = clamped;
    InvokeEvents(key, clamped);
  }
  // These run even when the clamped value did not change: two equal moves in a row are one event
  // for the bindings but two deltas here.
  for (const auto& [number, callback] : s_state.pointer_axis_by_number)
  {
    if (number == index)
      callback(key, delta);
  }
}

void DispatchPointerMotion()
{
  const u32 count = s_state.pointer_count.load(std::memory_order_acquire);
  for (u32 i = 0; i < count; i++)
  {
    const bool running = IsSystemRunning();
    for (u32 axis = 0; axis < 2; axis++)
    {
      const float d = DrainPointerDelta(i, axis);
      if (d == 0.0f)
        continue;
      // Motion made while no machine runs is thrown away, not saved up, so the picture does not
      // jump on resume. When X moved, Y is drained here too, because the break skips its turn.
      if (!running)
      {
        if (axis == 0)
          DrainPointerDelta(i, 1);
        break;
      }
      DeliverPointerAxis(i, axis, d, d * s_state.move_scale[axis]);
    }

    for (u32 axis = 2; axis < AXIS_COUNT; axis++)
    {
      const float d = DrainPointerDelta(i, axis);
      if (d == 0.0f)
        continue;
      const float w = d * s_state.move_scale[axis];
      // The wheel goes to the interface even while no machine runs, so menus can scroll. The
      // bindings get it only if the interface does not want the mouse and a machine is running.
      bool ui_wants_mouse = false;
      if (UIExists())
      {
        if (s_state.hooks.ui_add_mouse_wheel_event)
          s_state.hooks.ui_add_mouse_wheel_event((axis == 2) ? w : 0.0f, (axis == 3) ? w : 0.0f);
        ui_wants_mouse = s_state.hooks.ui_wants_mouse_input && s_state.hooks.ui_wants_mouse_input();
      }
      if (ui_wants_mouse || !running)
        continue;
      DeliverPointerAxis(i, axis, d, w);
    }
  }
}

} // namespace

void InstallHooks(const Hooks& hooks)
{
  // The whole set is replaced, so a hook left empty in the new set is gone. Most uses test for an
  // empty hook and fall back to doing nothing.
  s_state.hooks = hooks;
}

const Hooks& GetHooks()
{
  return s_state.hooks;
}

void OnInputDeviceConnected(std::string_view identifier, std::string_view display_name)
{
  INFO_LOG("Device '{}' connected: '{}'", identifier, display_name);
  if (s_state.hooks.on_device_connected)
    s_state.hooks.on_device_connected(identifier, display_name);
}

void OnInputDeviceDisconnected(InputBindingKey key, std::string_view identifier)
{
  INFO_LOG("Device '{}' disconnected", identifier);
  if (s_state.hooks.on_device_disconnected)
    s_state.hooks.on_device_disconnected(key, identifier);
}

InputBindingKey MakeHostKeyboardKey(u32 code)
{
  InputBindingKey key = {};
  key.kind = InputSourceKind::Keyboard;
  key.code = code;
  return key;
}

InputBindingKey MakePointerButtonKey(u32 index, u32 button)
{
  return MakeSourceKey(InputSourceKind::Pointer, index, InputSubtype::Button, button);
}

InputBindingKey MakePointerAxisKey(u32 index, InputPointerAxis axis)
{
  return MakeSourceKey(InputSourceKind::Pointer, index, InputSubtype::Axis, static_cast<u32>(axis));
}

InputBindingKey MakeSourceKey(InputSourceKind kind, u32 index, InputSubtype subtype, u32 code)
{
  InputBindingKey key = {};
  key.kind = kind;
  // The index is cut to eight bits, the same width that ParsePointerKey uses, so a key built from
  // an event compares equal to one read from text.
  key.device_index = index & 0xFFu;
  key.control_type = subtype;
  key.code = code;
  return key;
}

std::string_view TrimWhitespace(std::string_view text)
{
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

const char* InputSourceToString(InputSourceKind kind)
{
  const u32 i = static_cast<u32>(kind);
  return (i < s_source_names.size()) ? s_source_names[i] : "";
}

const char* PointerAxisName(InputPointerAxis axis)
{
  const u32 i = static_cast<u32>(axis);
  return (i < s_pointer_axis_names.size()) ? s_pointer_axis_names[i] : "";
}

std::optional<u32> ParseNonNegativeNumber(std::string_view text)
{
  // Reads leading digits and ignores what follows: "12abc" is 12. An empty text or one that starts
  // with no digit is refused, and so is any negative number, though "-0" passes as 0.
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && text[pos] == '-')
  {
    negative = true;
    pos++;
  }
  const size_t first_digit = pos;
  s64 value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
  {
    value = value * 10 + (text[pos] - '0');
    // Testing after every digit keeps value far from the limits of s64, however long the text is;
    // 2147483647 is the largest number accepted.
    if (value > (negative ? 2147483648ll : 2147483647ll))
      return std::nullopt;
    pos++;
  }
  if (pos == first_digit || (negative && value != 0))
    return std::nullopt;
  return static_cast<u32>(value);
}

std::optional<std::pair<std::string_view, std::string_view>> SplitBinding(std::string_view binding)
{
  // Only the first slash divides, so a control name may contain more of them. Both halves are
  // views into the argument and must not outlive its text.
  const size_t slash = binding.find('/');
  if (binding.empty() || slash == std::string_view::npos)
  {
    WARNING_LOG("Malformed binding: '{}'", binding);
    return std::nullopt;
  }
  return std::make_pair(binding.substr(0, slash), binding.substr(slash + 1));
}

std::optional<InputBindingKey> KeyFromBindingText(std::string_view binding)
{
  const auto split = SplitBinding(binding);
  if (!split.has_value())
    return std::nullopt;
  const auto [device, control] = *split;

  // The exact names are tested before the prefixes, and a device such as "Keyboard2" is refused at
  // once. No source can thus claim a device whose name begins with Keyboard, Pointer or Sensor.
  if (device == "Keyboard")
  {
    const std::optional<u32> code = ParseHostKeyCode(control);
    return code.has_value() ? std::optional<InputBindingKey>(MakeHostKeyboardKey(*code)) : std::nullopt;
  }
  if (device.starts_with("Keyboard"))
    return std::nullopt;
  if (device.starts_with("Pointer"))
    return ParsePointerKey(device, control);
  if (device == "Sensor")
    return ParseSensorKey(control);
  if (device.starts_with("Sensor"))
    return std::nullopt;

  const auto found = ParseSourceKey(device, control);
  return found.has_value() ? std::optional<InputBindingKey>(found->first) : std::nullopt;
}

std::string ConvertInputBindingKeyToString(InputBindingInfo::Type binding_type, InputBindingKey key)
{
  // A Pointer binding names a device, not a control: host pointers give "Pointer-0", and a
  // source's text is cut at its slash. AddPointerAxisBinding and AddDevicePointerCallback take
  // this form.
  if (binding_type == InputBindingInfo::Type::Pointer)
  {
    if (key.kind == InputSourceKind::Pointer)
      return fmt::format("Pointer-{}", static_cast<u32>(key.device_index));
    std::string text = SourceKeyToString(key);
    if (const size_t slash = text.find('/'); slash != std::string::npos)
      text.resize(slash);
    return text;
  }

  switch (key.kind)
  {
    case InputSourceKind::Keyboard:
    {
      if (!s_state.hooks.convert_key_code_to_string)
        return {};
      const std::optional<std::string> name = s_state.hooks.convert_key_code_to_string(key.code);
      return name.has_value() ? fmt::format("Keyboard/{}", *name) : std::string();
    }

    case InputSourceKind::Pointer:
    {
      const u32 index = key.device_index;
      if (key.control_type == InputSubtype::Axis)
      {
        if (key.code >= AXIS_COUNT)
          return {};
        return fmt::format("Pointer-{}/{}{:c}", index, s_pointer_axis_names[key.code],
                           (key.range == InputModifier::NegativeHalf) ? '-' : '+');
      }
      if (key.control_type == InputSubtype::Button)
      {
        if (key.code < s_pointer_button_names.size())
          return fmt::format("Pointer-{}/{}", index, s_pointer_button_names[key.code]);
        return fmt::format("Pointer-{}/Button{}", index, key.code);
      }
      return {};
    }

    default:
      return SourceKeyToString(key);
  }
}

std::string ConvertInputBindingKeysToString(InputBindingInfo::Type binding_type, const InputBindingKey* keys,
                                            size_t num_keys)
{
  // A device cannot form a chord, so only the first captured key counts.
  if (binding_type == InputBindingInfo::Type::Pointer && num_keys > 0)
    return ConvertInputBindingKeyToString(binding_type, keys[0]);

  std::string result;
  for (size_t i = 0; i < num_keys; i++)
  {
    const std::string text = ConvertInputBindingKeyToString(binding_type, keys[i]);
    // One key without a text voids the whole result; a chord with a part missing would be a
    // different binding. The " & " written below is what ForEachChordPart splits and trims.
    if (text.empty())
      return {};
    if (i > 0)
      result.append(" & ");
    result.append(text);
  }
  return result;
}

bool PrettifyInputBinding(SmallStringBase& binding)
{
  // The new text is built apart and copied back only if some part gained an icon or display text.
  // Otherwise the binding keeps its original spelling, " & " included.
  SmallString out;
  bool changed = false;
  ForEachChordPart(binding.view(), [&](std::string_view part) {
    if (!out.empty())
      out.append(" + ");
    changed |= AppendDisplayForm(out, part);
    return true;
  });
  if (changed)
    binding.assign_view(out.view());
  return changed;
}

// --- Sources ---------------------------------------------------------------------------------

void SetSourceFactory(SourceFactory factory)
{
  // Null restores the default factory, so the pointer is never null when UpdateSourceState calls
  // it.
  s_state.source_factory = factory ? factory : &CreateDefaultSource;
}

void UpdateInputSourceState(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock)
{
  UpdateSourceState(si, settings_lock, InputSourceKind::DInput, si.GetBoolValue("InputSources", "DInput", false));
  UpdateSourceState(si, settings_lock, InputSourceKind::XInput, si.GetBoolValue("InputSources", "XInput", false));
  UpdateSourceState(si, settings_lock, InputSourceKind::RawInput, IsRawInputWanted(si));
  UpdateSourceState(si, settings_lock, InputSourceKind::SDL, si.GetBoolValue("InputSources", "SDL", true));
  // Must come after the RawInput update, since the count is taken from that source.
  UpdatePointerCount();
}

void CloseSources()
{
  for (u32 i = FIRST_SOURCE_KIND; i < SOURCE_KIND_COUNT; i++)
  {
    if (s_state.sources[i])
      ShutdownAndDestroySource(static_cast<InputSourceKind>(i));
  }
}

void ReloadDevices()
{
  for (u32 i = FIRST_SOURCE_KIND; i < SOURCE_KIND_COUNT; i++)
  {
    // Runs on the live sources without the lock, which is allowed on the emulation thread because
    // it is the only one that replaces them.
    if (s_state.sources[i])
      s_state.sources[i]->ReloadDevices();
  }
  UpdatePointerCount();
}

void PollSources()
{
  for (u32 i = FIRST_SOURCE_KIND; i < SOURCE_KIND_COUNT; i++)
  {
    if (s_state.sources[i])
      s_state.sources[i]->PollEvents();
  }
  // Comes after the polling, so motion that a source adds while it is polled goes out in the same
  // call.
  DispatchPointerMotion();
}

void UpdatePointerCount()
{
  // Without raw input there is one pointer, the host mouse. With it, each listed device gets a
  // slot up to POINTER_SLOT_COUNT, and DispatchPointerMotion looks at no slot beyond this count.
  const std::shared_ptr<InputSource>& raw = s_state.sources[static_cast<u32>(InputSourceKind::RawInput)];
  const u32 count = raw ? std::min<u32>(static_cast<u32>(raw->EnumeratePointerDevices().size()), POINTER_SLOT_COUNT) : 1;
  s_state.pointer_count.store(count, std::memory_order_release);
}

u32 GetPointerCount()
{
  return s_state.pointer_count.load(std::memory_order_acquire);
}

std::vector<std::pair<std::string, std::string>> EnumerateDevices()
{
  std::vector<std::pair<std::string, std::string>> result = {{"Keyboard", "Keyboard"}, {"Mouse", "Mouse"}};
  for (const std::shared_ptr<InputSource>& source : SnapshotSources())
  {
    if (!source)
      continue;
    for (auto& entry : source->EnumerateDevices())
      result.push_back(std::move(entry));
  }
  return result;
}

std::vector<InputBindingKey> EnumerateMotors()
{
  std::vector<InputBindingKey> result;
  for (const std::shared_ptr<InputSource>& source : SnapshotSources())
  {
    if (!source)
      continue;
    const std::vector<InputBindingKey> motors = source->EnumerateMotors();
    result.insert(result.end(), motors.begin(), motors.end());
  }
  return result;
}

bool GetStandardPadMapping(std::string_view device, StandardPadMapping* mapping)
{
  for (const std::shared_ptr<InputSource>& source : SnapshotSources())
  {
    if (source && source->GetStandardPadMapping(device, mapping))
      return true;
  }
  return false;
}

void SetPadMotorIntensity(InputBindingKey large_key, InputBindingKey small_key, float large_intensity,
                          float small_intensity)
{
  // The source is chosen by the large motor's key and receives both keys, so the two motors must
  // belong to the same kind. A key whose source is not live is ignored.
  const u32 kind = static_cast<u32>(large_key.kind);
  if (kind < SOURCE_KIND_COUNT && s_state.sources[kind])
    s_state.sources[kind]->SetMotorIntensity(large_key, small_key, large_intensity, small_intensity);
}

std::vector<std::string> GetInputProfileNames()
{
  std::vector<std::string> names;
  if (!s_state.hooks.get_input_profile_folder)
    return names;
  const std::string folder = s_state.hooks.get_input_profile_folder();
  std::vector<FileSystem::FindResult> results;
  FileSystem::FindFiles(folder.c_str(), "*.ini",
                        FileSystem::Files | FileSystem::HiddenFiles | FileSystem::Sorted, &results);
  for (const FileSystem::FindResult& fr : results)
    names.emplace_back(Path::GetFileTitle(fr.file_name));
  return names;
}

// --- Bindings --------------------------------------------------------------------------------

std::unique_lock<std::mutex> GetBindingsLock()
{
  // Hands the lock to the caller. While holding it, the caller must not use ReloadBindings or the
  // two HasAnyBindings functions, which lock the same mutex and would deadlock.
  return std::unique_lock<std::mutex>(s_state.bindings_lock);
}

void ReloadBindings(SettingsInterface& binding_si, SettingsInterface& hotkey_si)
{
  // Held to the end, through the arcade hook and the hotkeys. AddBinding and the other Add
  // functions take no lock for that reason, and the hook must not call anything that locks the
  // bindings.
  std::unique_lock lock(s_state.bindings_lock);
  s_state.bindings.clear();
  s_state.pointer_axis_by_number.clear();
  s_state.pointer_axis_by_device.clear();
  s_state.device_pointer_callbacks.clear();

  if (s_state.hooks.register_arcade_bindings)
    s_state.hooks.register_arcade_bindings(binding_si);

  // The table ends at the entry with a null name. A hotkey may have several texts, and each
  // becomes a binding of its own.
  for (const HotkeyInfo* hk = s_state.hooks.hotkeys; hk && hk->name; hk++)
  {
    for (const std::string& text : hotkey_si.GetStringList("Hotkeys", hk->name))
    {
      // Copies the function pointer, so the binding does not refer back to the table entry.
      void (*handler)(s32) = hk->handler;
      AddBinding(text, ButtonHandler([handler](s32 value) { handler(value); }));
    }
  }

  for (u32 axis = 0; axis < AXIS_COUNT; axis++)
  {
    const std::string key = fmt::format("Pointer{}Scale", s_pointer_axis_names[axis]);
    const float value = binding_si.GetFloatValue("Pointer", key.c_str(), (axis < 2) ? 8.0f : 1.0f);
    // Settings below 1 count as 1, which rules out a division by zero and a factor above 1. The
    // default of 8 gives 0.125 for the two motion axes; the wheel axes default to 1.
    s_state.move_scale[axis] = 1.0f / std::max(1.0f, value);
  }

  // Comes last because it looks at the bindings just loaded; the lock is still held, so it takes
  // none itself.
  UpdateRelativeMouseMode();
}

void AddBinding(std::string_view binding, const BindingHandler& handler)
{
  // Created at the first valid part. It stays null for a text with no parts, and nothing is
  // registered then.
  std::shared_ptr<InputBinding> ibinding;
  bool failed = false;
  ForEachChordPart(binding, [&](std::string_view part) {
    const std::optional<InputBindingKey> key = KeyFromBindingText(part);
    if (!key.has_value())
    {
      ERROR_LOG("Invalid binding: '{}'", binding);
      // One bad part rejects the whole text. Keeping the rest would turn "A & Bad" into a plain
      // "A", which fires far more often.
      failed = true;
      return false;
    }
    if (!ibinding)
    {
      ibinding = std::make_shared<InputBinding>();
      ibinding->handler = handler;
    }
    if (ibinding->num_keys == MAX_CHORD_KEYS)
    {
      ERROR_LOG("Too many chord parts, max is {} ({})", MAX_CHORD_KEYS, binding);
      failed = true;
      return false;
    }
    ibinding->keys[ibinding->num_keys] = *key;
    ibinding->full_mask |= static_cast<u8>(1u << ibinding->num_keys);
    ibinding->num_keys++;
    return true;
  });
  if (failed || !ibinding)
    return;

  // Filed without direction, because events are looked up the same way: the X axis has one entry
  // that serves both "X+" and "X-", and InvokeEvents sorts out the sign.
  for (u32 i = 0; i < ibinding->num_keys; i++)
    s_state.bindings[ibinding->keys[i].MaskDirection().bits].push_back(ibinding);
}

void AddPointerAxisBinding(std::string_view device, PointerMoveCallback callback)
{
  // "Pointer-1" is stored under the number 1. A name with that prefix but no valid number falls
  // through and is kept as an ordinary device name.
  if (device.starts_with("Pointer-"))
  {
    if (const std::optional<u32> number = ParseNonNegativeNumber(device.substr(8)))
    {
      s_state.pointer_axis_by_number.emplace_back(*number, std::move(callback));
      return;
    }
  }
  if (!device.empty())
    s_state.pointer_axis_by_device.emplace_back(std::string(device), std::move(callback));
}

void AddDevicePointerCallback(std::string_view device, DevicePointerCallback callback)
{
  if (!device.empty())
    s_state.device_pointer_callbacks.emplace_back(std::string(device), std::move(callback));
}

bool HasAnyBindingsForKey(InputBindingKey key)
{
  std::unique_lock lock(s_state.bindings_lock);
  return s_state.bindings.contains(key.MaskDirection().bits);
}

bool HasAnyBindingsForDevice(InputBindingKey key)
{
  // Two keys belong to the same device when their low 15 bits agree. The mask depends on the bit
  // layout of InputBindingKey and is repeated in ReleaseDeviceBindings, so all three have to
  // change together.
  constexpr u64 device_mask = (1ull << 15) - 1;
  std::unique_lock lock(s_state.bindings_lock);
  return std::any_of(s_state.bindings.begin(), s_state.bindings.end(),
                     [&key](const auto& entry) { return (entry.first & device_mask) == (key.bits & device_mask); });
}

// --- Events ----------------------------------------------------------------------------------

bool InvokeEvents(InputBindingKey key, float value, StandardPadControl pad_control)
{
  // While raw input is live, buttons of the Pointer kind are dropped before the hook and the
  // interface see them.
  if (key.kind == InputSourceKind::Pointer && key.control_type == InputSubtype::Button &&
      s_state.raw_input_live.load(std::memory_order_acquire))
  {
    return false;
  }

  {
    std::unique_lock lock(s_state.hook_lock);
    if (s_state.hook)
    {
      // Called with hook_lock held, so the hook must not call SetHook, RemoveHook, HasHook or
      // InvokeEvents. It removes itself through its result: the two Unhook values clear it, and
      // the two Consume values end the event here.
      const InputInterceptHook::CallbackResult result = s_state.hook(key, value);
      if (result == InputInterceptHook::CallbackResult::UnhookAndConsume ||
          result == InputInterceptHook::CallbackResult::UnhookAndPass)
      {
        s_state.hook = {};
      }
      if (result == InputInterceptHook::CallbackResult::ConsumeEvent ||
          result == InputInterceptHook::CallbackResult::UnhookAndConsume)
      {
        return true;
      }
    }
  }

  // The result does not end the event. The bindings are still walked so that held ones can be
  // cancelled and axes can return to zero.
  const bool ui_consumed = PassEventToUI(key, value, pad_control);

  const InputBindingKey masked = key.MaskDirection();
  // False here means that no binding uses the key, even if the interface took the event.
  const auto it = s_state.bindings.find(masked.bits);
  if (it == s_state.bindings.end())
    return false;

  // Indexing, not iterators: a handler may not add bindings, but the vector is re-read each turn.
  const std::vector<BindingPtr>& entries = it->second;
  // Set to the length of a chord completed by this event, so shorter button bindings later in the
  // list are skipped. Those earlier in the list have already run and are undone by
  // CancelShorterBindings. With "F1" and "Shift & F1", the chord wins in either order of
  // registration.
  u32 chord_floor = 0;
  for (size_t n = 0; n < entries.size(); n++)
  {
    InputBinding* binding = entries[n].get();
    // Finds the key's place in this chord, which is also its bit in the mask.
    u32 i = 0;
    while (i < binding->num_keys && binding->keys[i].MaskDirection() != masked)
      i++;
    if (i == binding->num_keys)
      continue;
    const InputBindingKey bkey = binding->keys[i];
    const float v = ValueInKeyDirection(bkey, value);
    // There is no threshold: any value on the key's side of zero counts as pressed.
    const bool pressed = (bkey.range == InputModifier::NegativeHalf) ? (value < 0.0f) : (value > 0.0f);

    if (binding->handler.index() == 0)
    {
      // Zero always passes, so an axis held when a menu opens can still return to rest; other
      // values are kept back while the interface has the input. A negative v, such as -0.25 from a
      // WholeAxis value of -1.5, is dropped.
      if (v >= 0.0f && (v == 0.0f || !ui_consumed))
        std::get<AxisHandler>(binding->handler)(v);
      continue;
    }

    if (binding->num_keys < chord_floor)
      continue;
    const u8 prev = binding->current_mask;
    const u8 bit = static_cast<u8>(1u << i);
    // A press taken by the interface clears the bit instead of setting it, so a binding that was
    // active ends now rather than staying held behind the menu.
    const u8 now = (pressed && !ui_consumed) ? (prev | bit) : (prev & ~bit);
    binding->current_mask = now;

    // Tests for the moment of completion, so a repeated press of a key that is already held does
    // not cancel the shorter bindings again.
    if (binding->num_keys > 1 && now == binding->full_mask && prev != binding->full_mask)
    {
      CancelShorterBindings(*binding);
      chord_floor = binding->num_keys;
    }

    // The handler is called only when the binding becomes active or stops being active. For a
    // two-key chord the mask goes 0, 1, 3 and the call comes at 3; the first release, back to 2 or
    // 1, brings the next call.
    if ((prev == binding->full_mask) != (now == binding->full_mask))
      std::get<ButtonHandler>(binding->handler)(ui_consumed ? -1 : ((v > 0.0f) ? 1 : 0));
  }
  return true;
}

void ReleaseDeviceBindings(InputBindingKey key)
{
  constexpr u64 device_mask = (1ull << 15) - 1;
  const auto same_device = [&key](u64 bits) { return (bits & device_mask) == (key.bits & device_mask); };

  // Axis handlers hold no state here that shows whether they are deflected, so every one bound to
  // the device is sent 0.
  for (const auto& [bits, entries] : s_state.bindings)
  {
    if (!same_device(bits))
      continue;
    for (const BindingPtr& binding : entries)
    {
      if (binding->handler.index() == 0)
        std::get<AxisHandler>(binding->handler)(0.0f);
    }
  }

  // After each handler call the search starts again from the beginning. Each restart follows the
  // clearing of a held bit, so the loop ends when no active binding of the device is left.
  bool restart = true;
  while (restart)
  {
    restart = false;
    for (const auto& [bits, entries] : s_state.bindings)
    {
      if (!same_device(bits))
        continue;
      for (const BindingPtr& binding : entries)
      {
        if (binding->handler.index() != 1)
          continue;
        for (u32 i = 0; i < binding->num_keys && !restart; i++)
        {
          const u8 bit = static_cast<u8>(1u << i);
          // Clears only bits of keys on this device. In a chord across two devices, the part held
          // on the other one stays set, and plugging this one back in and pressing its key
          // completes the chord again.
          if (binding->keys[i].MaskDirection().bits != bits || !(binding->current_mask & bit))
            continue;
          const bool was_active = (binding->current_mask == binding->full_mask);
          binding->current_mask &= ~bit;
          if (was_active)
          {
            std::get<ButtonHandler>(binding->handler)(0);
            restart = true;
          }
        }
        if (restart)
          break;
      }
      if (restart)
        break;
    }
  }
}

void SetHook(InputInterceptHook::Callback callback)
{
  std::unique_lock lock(s_state.hook_lock);
  s_state.hook = std::move(callback);
}

void RemoveHook()
{
  std::unique_lock lock(s_state.hook_lock);
  s_state.hook = {};
}

bool HasHook()
{
  std::unique_lock lock(s_state.hook_lock);
  return static_cast<bool>(s_state.hook);
}

// --- Pointers --------------------------------------------------------------------------------

void AccumulatePointerDelta(u32 index, InputPointerAxis axis, float delta)
{
  const u32 a = static_cast<u32>(axis);
  if (index >= POINTER_SLOT_COUNT || a >= AXIS_COUNT)
    return;
  // Relative X and Y count only while relative mode is active; the wheel is accepted at all times.
  if (a < 2 && !s_state.relative_active)
    return;

  float pos = s_state.host_position[index][a].load(std::memory_order_relaxed) + delta;
  // The full delta is queued even when the position below is stopped at the window's edge, so
  // bindings keep turning after the cursor can go no further.
  s_state.pointer_delta[index][a].fetch_add(static_cast<s32>(delta * 65536.0f), std::memory_order_acq_rel);
  if (a < 2)
  {
    const float size = (a == 0 ? s_state.display_width : s_state.display_height).load(std::memory_order_relaxed);
    pos = std::clamp(pos, 0.0f, size);
  }
  s_state.host_position[index][a].store(pos, std::memory_order_relaxed);
  SetUIMousePosition(index);
}

void UpdatePointerAbsolutePosition(u32 index, float x, float y)
{
  if (index >= POINTER_SLOT_COUNT)
    return;
  const float values[2] = {x, y};
  for (u32 a = 0; a < 2; a++)
  {
    // Absolute positions are turned into motion too: going from 100 to 103.5 queues 3.5. The
    // position is then stored unclamped, unlike in AccumulatePointerDelta.
    const float diff = values[a] - s_state.host_position[index][a].load(std::memory_order_relaxed);
    if (diff != 0.0f)
      s_state.pointer_delta[index][a].fetch_add(static_cast<s32>(diff * 65536.0f), std::memory_order_acq_rel);
    s_state.host_position[index][a].store(values[a], std::memory_order_relaxed);
  }
  SetUIMousePosition(index);
}

std::pair<float, float> GetPointerAbsolutePosition(u32 index)
{
  if (index >= POINTER_SLOT_COUNT)
    return {0.0f, 0.0f};
  return {s_state.host_position[index][0].load(std::memory_order_relaxed),
          s_state.host_position[index][1].load(std::memory_order_relaxed)};
}

std::pair<float, float> ApplyPointerMotion(u32 index, float dx, float dy)
{
  if (index >= POINTER_SLOT_COUNT)
    return {0.5f, 0.5f};

  std::unique_lock lock(s_state.pointer_lock);
  State::NormalizedPosition& pos = s_state.normalized[index];
  // The first use of a slot starts from the middle of the window.
  if (!pos.known)
    pos = {0.5f, 0.5f, true};
  const float width = s_state.display_width.load(std::memory_order_relaxed);
  const float height = s_state.display_height.load(std::memory_order_relaxed);
  // Written as a negated test so that a NaN size is caught as well as zero. Until the window size
  // is known the position is returned unmoved.
  if (!(width > 0.0f) || !(height > 0.0f))
    return {pos.x, pos.y};
  // With a ratio of 2 and a width of 1000, dx = 25 moves the pointer by 0.05, from 0.5 to 0.55.
  pos.x = std::clamp(pos.x + dx * s_state.pixel_ratio / width, -0.25f, 1.25f);
  pos.y = std::clamp(pos.y + dy * s_state.pixel_ratio / height, -0.25f, 1.25f);
  return {pos.x, pos.y};
}

void SetNormalizedPointerPosition(u32 index, float x, float y)
{
  if (index >= POINTER_SLOT_COUNT)
    return;
  std::unique_lock lock(s_state.pointer_lock);
  s_state.normalized[index] = {std::clamp(x, -0.25f, 1.25f), std::clamp(y, -0.25f, 1.25f), true};
}

std::optional<std::pair<float, float>> GetNormalizedPointerPosition(u32 index)
{
  if (index >= POINTER_SLOT_COUNT)
    return std::nullopt;
  std::unique_lock lock(s_state.pointer_lock);
  const State::NormalizedPosition& pos = s_state.normalized[index];
  return pos.known ? std::optional<std::pair<float, float>>(std::make_pair(pos.x, pos.y)) : std::nullopt;
}

void UpdateDevicePointerPosition(std::string_view device, float x, float y)
{
  {
    std::unique_lock lock(s_state.rect_lock);
    const auto [left, top, right, bottom] = s_state.window_rect;
    // Turns desktop coordinates into window fractions: with left 100 and right 900, x = 500 gives
    // 0.5 and x = 1000 gives 1.125, as nothing is clamped. With an empty rectangle, the state
    // before the first SetDisplayWindowRect, the values pass through as they came.
    if (right > left && bottom > top)
    {
      x = (x - left) / (right - left);
      y = (y - top) / (bottom - top);
    }
  }
  // Outside the block above, so rect_lock is free again and a callback may call
  // SetDisplayWindowRect.
  InvokeDevicePointerCallbacks(device, x, y);
}

bool SetDevicePointerPosition(std::string_view device, float x, float y)
{
  for (const std::shared_ptr<InputSource>& source : SnapshotSources())
  {
    if (source && source->SetPointerPosition(device, x, y))
      return true;
  }
  return false;
}

void InvokePointerAxisCallbacks(std::string_view device, InputBindingKey key, float delta)
{
  for (const auto& [name, callback] : s_state.pointer_axis_by_device)
  {
    if (name == device)
      callback(key, delta);
  }
}

void InvokeDevicePointerCallbacks(std::string_view device, float x, float y)
{
  for (const auto& [name, callback] : s_state.device_pointer_callbacks)
  {
    if (name == device)
      callback(x, y);
  }
}

void SetDisplayWindowSize(float width, float height)
{
  s_state.display_width.store(width, std::memory_order_relaxed);
  s_state.display_height.store(height, std::memory_order_relaxed);
}

void SetDisplayWindowRect(float left, float top, float right, float bottom)
{
  std::unique_lock lock(s_state.rect_lock);
  s_state.window_rect = {left, top, right, bottom};
}

void SetDisplayPixelRatio(float ratio)
{
  std::unique_lock lock(s_state.pointer_lock);
  // The floor keeps motion from being scaled to nothing or reversed by a zero or negative ratio.
  s_state.pixel_ratio = std::max(ratio, 0.01f);
}

bool HasRawInputSource()
{
  return s_state.raw_input_live.load(std::memory_order_acquire);
}

std::vector<PointerDeviceInfo> EnumerateRawInputPointerDevices()
{
  if (const std::shared_ptr<InputSource> running = SnapshotSources()[static_cast<u32>(InputSourceKind::RawInput)])
    return running->EnumeratePointerDevices();
  // Without a running source, one is made just for this list and destroyed again without
  // Initialize, so the RawInput source has to be able to list its devices uninitialized.
  const std::unique_ptr<InputSource> listing = s_state.source_factory(InputSourceKind::RawInput);
  return listing ? listing->EnumeratePointerDevices() : std::vector<PointerDeviceInfo>{};
}

void UpdateRelativeMouseMode()
{
  // Relative mode is wanted as soon as a pointer's X or Y drives something, by callback or by
  // binding. Wheel axes, codes 2 and 3, do not count.
  bool relative = !s_state.pointer_axis_by_number.empty();
  for (const auto& [bits, entries] : s_state.bindings)
  {
    InputBindingKey key;
    // The map's key is the packed key itself, so it can be turned back into its fields.
    key.bits = bits;
    if (key.kind == InputSourceKind::Pointer && key.control_type == InputSubtype::Axis && key.code <= 1)
      relative = true;
  }
  const bool hide =
    relative || (s_state.hooks.ui_software_cursor_has_image && s_state.hooks.ui_software_cursor_has_image());
  if (relative == s_state.relative_wanted && hide == s_state.hide_wanted)
    return;
  s_state.relative_wanted = relative;
  s_state.hide_wanted = hide;
  UpdateHostMouseMode();
}

void UpdateHostMouseMode()
{
  // The request takes effect only while a machine runs, so this has to be called again whenever
  // one starts, pauses or stops. The host is told only about an actual change.
  const bool running = IsSystemRunning();
  const bool relative = s_state.relative_wanted && running;
  const bool hide = s_state.hide_wanted && running;
  if (relative == s_state.relative_active && hide == s_state.hide_active)
    return;
  // Stored before the host is called, so the hook already sees the new mode through
  // GetMouseModeActive.
  s_state.relative_active = relative;
  s_state.hide_active = hide;
  if (s_state.hooks.mouse_mode_requested)
    s_state.hooks.mouse_mode_requested(relative, hide);
}

std::pair<bool, bool> GetMouseModeActive()
{
  return {s_state.relative_active, s_state.hide_active};
}

std::vector<const HotkeyInfo*> GetHotkeyList()
{
  std::vector<const HotkeyInfo*> list;
  for (const HotkeyInfo* hk = s_state.hooks.hotkeys; hk && hk->name; hk++)
    list.push_back(hk);
  return list;
}

} // namespace InputManager

// --- Source defaults ---------------------------------------------------------------------------

InputSource::~InputSource() = default;

std::vector<PointerDeviceInfo> InputSource::EnumeratePointerDevices()
{
  // The defaults from here on describe a source without pointers, motors or a standard pad
  // mapping; a source overrides those it supports.
  return {};
}

bool InputSource::SetPointerPosition(std::string_view, float, float)
{
  return false;
}

std::vector<InputBindingKey> InputSource::EnumerateMotors()
{
  return {};
}

bool InputSource::GetStandardPadMapping(std::string_view, StandardPadMapping*)
{
  return false;
}

void InputSource::SetMotorIntensity(InputBindingKey, InputBindingKey, float, float)
{
}

void InputSource::SetMotorIntensity(InputBindingKey, float)
{
}

const char* InputSource::AxisPrefix(InputBindingKey key)
{
  // WholeAxis is written as "Full"; every range other than the two named here gets "+".
  switch (key.range)
  {
    case InputModifier::NegativeHalf:
      return "-";
    case InputModifier::WholeAxis:
      return "Full";
    default:
      return "+";
  }
}

std::optional<InputBindingKey> InputSource::ParseMotorKey(InputBindingKey base, std::string_view binding)
{
  // base is a copy, so the caller's key keeps its type. Large is code 0 and small is code 1; any
  // other name is not a motor.
  base.control_type = InputSubtype::Motor;
  if (binding == "LargeMotor")
    base.code = 0;
  else if (binding == "SmallMotor")
    base.code = 1;
  else
    return std::nullopt;
  return base;
}

std::optional<u32> InputSource::ParseDeviceIndex(std::string_view device, std::string_view prefix)
{
  // With the prefix "SDL-", the device "SDL-2" gives 2, while "SDL-" alone or another source's
  // name gives nothing.
  if (!device.starts_with(prefix))
    return std::nullopt;
  return InputManager::ParseNonNegativeNumber(device.substr(prefix.size()));
}
