/*
 * Presents Xbox-class evdev pads as XInput controllers, folding kernel events into an XINPUT_STATE
 * per slot and passing the differences between polls to the input manager. GetState, SetState and
 * GetCapabilities act as the XInput calls over m_slot_devices, while m_controllers holds what was
 * announced and last sent; both arrays share slot numbers. Initialize must succeed first, because
 * the device scan uses m_layer unchecked. From then on PollEvents rescans on device changes,
 * drains the connected slots and sends what changed. Button and axis table positions double as key
 * codes, so parsing, naming and sending must agree on their order.
 */
#include "util/xinput_source.h"
#include "util/gamepad_axes.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <cstring>

LOG_CHANNEL(XInputSource);

namespace {

using SPC = StandardPadControl;
// Axis codes 0 to 5 are left X, left Y, right X, right Y, left trigger and right trigger, as sent
// by CheckForStateChanges; GamepadAxes::NAMES is indexed with the same codes.
constexpr u32 NUM_AXES = 6;
constexpr u32 NUM_BUTTONS = 15;


// A row's position is the button's key code, while `bit` is its mask in wButtons. `name` is both
// written into and matched against binding strings, so renaming one stops older strings from
// parsing.
struct ButtonRow
{
  const char* name;
  u16 bit;
  SPC pad_control;
  const char* icon;
};
// In code order, which is also the order changes are sent in (the guide button last).
constexpr ButtonRow s_buttons[NUM_BUTTONS] = {
  {"DPadUp", 0x0001, SPC::DPadUp, "\xE2\x89\xBB"},
  {"DPadDown", 0x0002, SPC::DPadDown, "\xE2\x89\xBD"},
  {"DPadLeft", 0x0004, SPC::DPadLeft, "\xE2\x89\xBA"},
  {"DPadRight", 0x0008, SPC::DPadRight, "\xE2\x89\xBC"},
  {"Start", 0x0010, SPC::Start, "\xE2\x87\xBB"},
  {"Back", 0x0020, SPC::Back, "\xE2\x87\xBA"},
  {"LeftStick", 0x0040, SPC::LeftStickClick, "\xE2\x86\xBA"},
  {"RightStick", 0x0080, SPC::RightStickClick, "\xE2\x86\xBB"},
  {"LeftShoulder", 0x0100, SPC::LeftShoulder, "\xE2\x86\x98"},
  {"RightShoulder", 0x0200, SPC::RightShoulder, "\xE2\x86\x99"},
  {"A", 0x1000, SPC::FaceBottom, "\xE2\x87\x93"},
  {"B", 0x2000, SPC::FaceRight, "\xE2\x87\x92"},
  {"X", 0x4000, SPC::FaceLeft, "\xE2\x87\x90"},
  {"Y", 0x8000, SPC::FaceTop, "\xE2\x87\x91"},
  {"Guide", 0x0400, SPC::Guide, "\xEE\x80\x81"},
};

// evdev key codes of the Xbox layout and the XInput button bits they set.
constexpr std::pair<u16, u16> s_key_bits[] = {
  {BTN_SOUTH, 0x1000},       {BTN_EAST, 0x2000},         {BTN_X, 0x4000},           {BTN_Y, 0x8000},
  {BTN_TL, 0x0100},          {BTN_TR, 0x0200},           {BTN_SELECT, 0x0020},      {BTN_START, 0x0010},
  {BTN_MODE, 0x0400},        {BTN_THUMBL, 0x0040},       {BTN_THUMBR, 0x0080},      {BTN_DPAD_UP, 0x0001},
  {BTN_DPAD_DOWN, 0x0002},   {BTN_DPAD_LEFT, 0x0004},    {BTN_DPAD_RIGHT, 0x0008},  {BTN_TRIGGER_HAPPY1, 0x0004},
  {BTN_TRIGGER_HAPPY2, 0x0008}, {BTN_TRIGGER_HAPPY3, 0x0001}, {BTN_TRIGGER_HAPPY4, 0x0002}};

// Must keep the "XInput-" prefix that ParseKeyString and GetStandardPadMapping hand to
// ParseDeviceIndex.
std::string Identifier(u32 index)
{
  return fmt::format("XInput-{}", index);
}

// Y up is positive in XInput and negative in evdev.
s16 FlipY(s32 value)
{
  // The complement equals -value - 1, so -32768 becomes 32767 and 32767 becomes -32768. Plain
  // negation would turn -32768 into 32768, which does not fit in an s16. The centre moves by one
  // step, from 0 to -1.
  return static_cast<s16>(~value);
}

// Maps the device's own range onto 0 to 255, rounding down: with a range of 0 to 1023, a value of
// 512 gives 512 * 255 / 1023 = 127.
u8 ScaleTrigger(s32 value, const Evdev::AbsRange& range)
{
  // An empty or reversed range would divide by zero or break the precondition of std::clamp, so
  // such a trigger reads as released.
  if (range.maximum <= range.minimum)
    return 0;
  const s64 v = std::clamp<s64>(value, range.minimum, range.maximum);
  // The 64-bit arithmetic keeps both the product and the width of a very large range from
  // overflowing.
  return static_cast<u8>((v - range.minimum) * 255 / (s64(range.maximum) - range.minimum));
}

} // namespace

XInputSource::XInputSource(std::unique_ptr<Evdev::DeviceLayer> layer) : m_layer(std::move(layer))
{
}

// Sends no disconnection notices; Shutdown does that.
XInputSource::~XInputSource() = default;

bool XInputSource::Initialize(SettingsInterface&, std::unique_lock<std::mutex>&)
{
  if (!Evdev::EnsureSystemLayer(m_layer))
    return false;
  // The result tells whether a pad came or went, not whether the scan failed, so starting with no
  // pads still counts as success.
  ReloadDevices();
  return true;
}

void XInputSource::UpdateSettings(SettingsInterface&, std::unique_lock<std::mutex>&)
{
}

// Matches pads to slots by device node, so a pad keeps its number while others come and go. If the
// pad in slot 0 leaves, the one in slot 1 stays there and the next new pad takes slot 0.
void XInputSource::AssignSlotDevices()
{
  std::vector<Evdev::DeviceInfo> pads = m_layer->EnumerateDevices();
  std::erase_if(pads, [](const Evdev::DeviceInfo& d) { return !d.IsXboxClass(); });

  // Departed pads are dropped first, so that their slots can be filled again in the same call.
  for (std::optional<SlotDevice>& slot : m_slot_devices)
  {
    if (slot.has_value() && std::none_of(pads.begin(), pads.end(), [&slot](const Evdev::DeviceInfo& d) {
          return d.devnode == slot->info.devnode;
        }))
    {
      m_layer->CloseDevice(slot->handle);
      slot.reset();
    }
  }
  for (Evdev::DeviceInfo& info : pads)
  {
    // Without this check, a pad that already has a slot would be opened again and take a second
    // one.
    if (std::any_of(m_slot_devices.begin(), m_slot_devices.end(),
                    [&info](const std::optional<SlotDevice>& s) { return s && s->info.devnode == info.devnode; }))
    {
      continue;
    }
    const auto free_slot =
      std::find_if(m_slot_devices.begin(), m_slot_devices.end(), [](const auto& s) { return !s.has_value(); });
    // With every slot taken, no later pad can fit either; those left over get another chance at
    // the next scan.
    if (free_slot == m_slot_devices.end())
      break;
    Error error;
    const int handle = m_layer->OpenDevice(info, &error);
    // The slot stays free for the next pad in the list, and this one is tried again at the next
    // scan.
    if (handle < 0)
    {
      WARNING_LOG("Leaving out '{}': {}", info.devnode, error.GetDescription());
      continue;
    }
    // `info` is moved from only here, after its last use. The pad starts with a zeroed state and
    // nothing pending.
    free_slot->emplace(SlotDevice{std::move(info), handle, {}, false});
  }
}

// Applies one kernel event to the slot's state. Values change at once, but the packet number waits
// for the SYN_REPORT that ends a group of events, so one report with several changes counts as one
// packet.
void XInputSource::ApplyEvent(SlotDevice& dev, const input_event& ev)
{
  XINPUT_GAMEPAD& pad = dev.state.Gamepad;
  const XINPUT_GAMEPAD before = pad;
  // Value 2 is the kernel's auto-repeat for a held key and carries no change.
  if (ev.type == EV_KEY && ev.value != 2)
  {
    // Some codes share a bit: BTN_DPAD_LEFT and BTN_TRIGGER_HAPPY1 both drive 0x0004, so pads that
    // report the D-pad either way end up with the same buttons.
    for (const auto& [code, bit] : s_key_bits)
    {
      if (code == ev.code)
        pad.wButtons = ev.value ? (pad.wButtons | bit) : (pad.wButtons & ~bit);
    }
  }
  else if (ev.type == EV_ABS)
  {
    const Evdev::AbsRange& range = dev.info.abs_range[ev.code];
    switch (ev.code)
    {
      case ABS_X:
        pad.sThumbLX = static_cast<s16>(Evdev::ScaleToS16(ev.value, range));
        break;
      case ABS_Y:
        pad.sThumbLY = FlipY(Evdev::ScaleToS16(ev.value, range));
        break;
      case ABS_RX:
        pad.sThumbRX = static_cast<s16>(Evdev::ScaleToS16(ev.value, range));
        break;
      case ABS_RY:
        pad.sThumbRY = FlipY(Evdev::ScaleToS16(ev.value, range));
        break;
      case ABS_Z:
        pad.bLeftTrigger = ScaleTrigger(ev.value, range);
        break;
      case ABS_RZ:
        pad.bRightTrigger = ScaleTrigger(ev.value, range);
        break;
      case ABS_HAT0X:
        // Both directions are cleared before one is set, so a hat that jumps from -1 to 1 does not
        // leave left and right held together. A value of 0 releases both.
        pad.wButtons = (pad.wButtons & ~0x000Cu) | (ev.value < 0 ? 0x0004 : 0) | (ev.value > 0 ? 0x0008 : 0);
        break;
      case ABS_HAT0Y:
        // Negative is up on the evdev hat, hence 0x0001 for values below zero.
        pad.wButtons = (pad.wButtons & ~0x0003u) | (ev.value < 0 ? 0x0001 : 0) | (ev.value > 0 ? 0x0002 : 0);
        break;
      default:
        break;
    }
  }
  else if (ev.type == EV_SYN && ev.code == SYN_REPORT && dev.changed)
  {
    dev.state.dwPacketNumber++;
    dev.changed = false;
  }
  // Accumulates with |= so that a later event in the same report cannot hide an earlier change. An
  // event that repeats the current value leaves the flag alone.
  dev.changed |= (std::memcmp(&before, &pad, sizeof(pad)) != 0);
}

// Reads all waiting events before copying the state out, and writes `state` only on success.
// `slot` must be below NUM_SLOTS, as it is not checked here.
u32 XInputSource::GetState(u32 slot, XINPUT_STATE* state)
{
  std::optional<SlotDevice>& dev = m_slot_devices[slot];
  if (!dev.has_value())
    return ERROR_DEVICE_NOT_CONNECTED;
  input_event ev;
  Evdev::ReadResult result;
  while ((result = m_layer->ReadEvent(dev->handle, &ev)) == Evdev::ReadResult::Event)
    ApplyEvent(*dev, ev);
  // Frees the slot for a later scan. The entry in m_controllers remains connected until the caller
  // acts on the returned error.
  if (result == Evdev::ReadResult::Gone)
  {
    m_layer->CloseDevice(dev->handle);
    dev.reset();
    return ERROR_DEVICE_NOT_CONNECTED;
  }
  *state = dev->state;
  return 0;
}

// Returns 0 on success, 1 when the rumble request fails, and the not-connected error for an empty
// slot.
u32 XInputSource::SetState(u32 slot, u16 left_speed, u16 right_speed)
{
  const std::optional<SlotDevice>& dev = m_slot_devices[slot];
  if (!dev.has_value())
    return ERROR_DEVICE_NOT_CONNECTED;
  return m_layer->SetRumble(dev->handle, left_speed, right_speed) ? 0 : 1;
}

// The device info has a single rumble flag, so both motors are reported together. The outputs are
// left untouched when the slot is empty.
u32 XInputSource::GetCapabilities(u32 slot, bool* has_large_motor, bool* has_small_motor)
{
  const std::optional<SlotDevice>& dev = m_slot_devices[slot];
  if (!dev.has_value())
    return ERROR_DEVICE_NOT_CONNECTED;
  *has_large_motor = dev->info.has_rumble;
  *has_small_motor = dev->info.has_rumble;
  return 0;
}

// Rescans the devices, then compares each slot with what was announced. Input read along the way
// is not lost: it stays in the slot's state, and the next poll notices it by the packet number.
bool XInputSource::ReloadDevices()
{
  AssignSlotDevices();
  bool changed = false;
  for (u32 i = 0; i < NUM_SLOTS; i++)
  {
    XINPUT_STATE new_state;
    const u32 result = GetState(i, &new_state);
    if (result == ERROR_DEVICE_NOT_CONNECTED && m_controllers[i].connected)
    {
      HandleControllerDisconnection(i);
      changed = true;
    }
    else if (result == 0 && !m_controllers[i].connected)
    {
      HandleControllerConnection(i);
      changed = true;
    }
  }
  return changed;
}

// Announces disconnections before closing handles. The two checks are separate because a device
// can be open without having been announced.
void XInputSource::Shutdown()
{
  for (u32 i = 0; i < NUM_SLOTS; i++)
  {
    if (m_controllers[i].connected)
      HandleControllerDisconnection(i);
    if (m_slot_devices[i].has_value())
    {
      m_layer->CloseDevice(m_slot_devices[i]->handle);
      m_slot_devices[i].reset();
    }
  }
}

void XInputSource::PollEvents()
{
  // No host device-change message on this platform: the hot-plug monitor stands in for it.
  if (m_layer->CheckForDeviceChanges())
    ReloadDevices();

  // Runs after the rescan, so a pad that was just connected is polled in the same call.
  for (u32 i = 0; i < NUM_SLOTS; i++)
  {
    if (!m_controllers[i].connected)
      continue;
    XINPUT_STATE new_state;
    const u32 result = GetState(i, &new_state);
    if (result == 0)
      CheckForStateChanges(i, new_state);
    else
      HandleControllerDisconnection(i);
  }
}

void XInputSource::HandleControllerConnection(u32 index)
{
  INFO_LOG("XInput controller {} connected.", index);
  PadSlot& pad = m_controllers[index];
  // Starts from a blank record, so no motor speeds or last state carry over from an earlier pad in
  // this slot.
  pad = PadSlot();
  // Failure only costs the motor information; the pad is still announced.
  if (GetCapabilities(index, &pad.has_large_motor, &pad.has_small_motor) != 0)
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "HandleControllerConnection",
                       "Failed to get XInput capabilities for controller {}", index);
  // Set before the notification, so that a device listing requested during it already includes
  // this pad.
  pad.connected = true;
  InputManager::OnInputDeviceConnected(Identifier(index), fmt::format("XInput Controller {}", index));
}

void XInputSource::HandleControllerDisconnection(u32 index)
{
  INFO_LOG("XInput controller {} disconnected.", index);
  InputManager::OnInputDeviceDisconnected(
    InputManager::MakeSourceKey(InputSourceKind::XInput, index, InputSubtype::Button, 0), Identifier(index));
  // Also clears `connected`, which takes the slot out of polling.
  m_controllers[index] = PadSlot();
}

void XInputSource::CheckForStateChanges(u32 index, const XINPUT_STATE& new_state)
{
  PadSlot& pad = m_controllers[index];
  // An equal packet number means no completed report brought a change. This also holds back a
  // half-read report until its SYN_REPORT arrives.
  if (new_state.dwPacketNumber == pad.last_state.dwPacketNumber)
    return;

  // `o` refers into pad.last_state, so that must not be overwritten until all comparisons are
  // done.
  const XINPUT_GAMEPAD& o = pad.last_state.Gamepad;
  const XINPUT_GAMEPAD& n = new_state.Gamepad;
  const auto send_axis = [index](u32 axis, float value) {
    InputManager::InvokeEvents(InputManager::MakeSourceKey(InputSourceKind::XInput, index, InputSubtype::Axis, axis),
                               value);
  };
  if (o.sThumbLX != n.sThumbLX)
    send_axis(0, NormalizeS16Axis(n.sThumbLX));
  // Sent with down as positive, the reverse of XInput: a stick pushed fully up holds 32767 here
  // and goes out negative.
  if (o.sThumbLY != n.sThumbLY)
    send_axis(1, -NormalizeS16Axis(n.sThumbLY));
  if (o.sThumbRX != n.sThumbRX)
    send_axis(2, NormalizeS16Axis(n.sThumbRX));
  if (o.sThumbRY != n.sThumbRY)
    send_axis(3, -NormalizeS16Axis(n.sThumbRY));
  // Triggers go out as 0 to 1, so 51 is sent as 0.2.
  if (o.bLeftTrigger != n.bLeftTrigger)
    send_axis(4, static_cast<float>(n.bLeftTrigger) / 255.0f);
  if (o.bRightTrigger != n.bRightTrigger)
    send_axis(5, static_cast<float>(n.bRightTrigger) / 255.0f);

  // Keeps only the bits that differ. Going from 0x1000 to 0x3000 leaves 0x2000, so code 11 (B) is
  // sent as 1.0 while A, still held, is not repeated.
  const u16 changed = o.wButtons ^ n.wButtons;
  for (u32 code = 0; changed && code < NUM_BUTTONS; code++)
  {
    if (!(changed & s_buttons[code].bit))
      continue;
    InputManager::InvokeEvents(InputManager::MakeSourceKey(InputSourceKind::XInput, index, InputSubtype::Button, code),
                               (n.wButtons & s_buttons[code].bit) ? 1.0f : 0.0f, s_buttons[code].pad_control);
  }
  pad.last_state = new_state;
}

// Turns text such as "XInput-0" and "B" into a key, or returns nullopt when a part is unknown. The
// index is not compared with NUM_SLOTS here, so code that uses it to reach a slot has to check.
std::optional<InputBindingKey> XInputSource::ParseKeyString(std::string_view device, std::string_view binding)
{
  const std::optional<u32> index = ParseDeviceIndex(device, "XInput-");
  if (!index.has_value() || binding.empty())
    return std::nullopt;

  InputBindingKey key = InputManager::MakeSourceKey(InputSourceKind::XInput, *index, InputSubtype::Button, 0);
  if (binding.ends_with("Motor"))
    return ParseMotorKey(key, binding);

  // Fills in the shared key only when the name matches.
  const auto axis_key = [&key](std::string_view name, InputModifier range) -> std::optional<InputBindingKey> {
    for (u32 i = 0; i < NUM_AXES; i++)
    {
      if (name == GamepadAxes::NAMES[i])
      {
        key.control_type = InputSubtype::Axis;
        key.code = i;
        key.range = range;
        return key;
      }
    }
    return std::nullopt;
  };
  // A sign settles that this is an axis, so an unknown name after it fails without trying the
  // buttons. "+" maps to no modifier and "-" to the negative half.
  if (binding[0] == '+' || binding[0] == '-')
    return axis_key(binding.substr(1), (binding[0] == '-') ? InputModifier::NegativeHalf : InputModifier::None);
  if (binding.starts_with("Full"))
    return axis_key(binding.substr(4), InputModifier::WholeAxis);

  for (u32 i = 0; i < NUM_BUTTONS; i++)
  {
    if (binding == s_buttons[i].name)
    {
      key.code = i;
      return key;
    }
  }
  return std::nullopt;
}

// The reverse of ParseKeyString: button code 10 on device 0 gives "XInput-0/A". Another source's
// key or an out-of-range axis or button code gives an empty string.
TinyString XInputSource::ConvertKeyToString(InputBindingKey key)
{
  TinyString ret;
  if (key.kind != InputSourceKind::XInput)
    return ret;
  const u32 index = key.device_index;
  if (key.control_type == InputSubtype::Motor)
    ret.format("XInput-{}/{}Motor", index, key.code ? "Small" : "Large");
  else if (key.control_type == InputSubtype::Axis && key.code < NUM_AXES)
    ret.format("XInput-{}/{}{}", index, AxisPrefix(key), GamepadAxes::NAMES[key.code]);
  else if (key.control_type == InputSubtype::Button && key.code < NUM_BUTTONS)
    ret.format("XInput-{}/{}", index, s_buttons[key.code].name);
  return ret;
}

// Returns an empty string when there is no icon, as for motors, so callers need another text for
// those keys.
TinyString XInputSource::ConvertKeyToDisplayText(InputBindingKey key)
{
  TinyString ret;
  if (key.kind != InputSourceKind::XInput)
    return ret;
  const char* icon = nullptr;
  if (key.control_type == InputSubtype::Button && key.code < NUM_BUTTONS)
    icon = s_buttons[key.code].icon;
  else if (key.control_type == InputSubtype::Axis)
    icon = GamepadAxes::GetHalfAxisIcon(key);
  if (icon)
    ret.format("XInput-{}  {}", static_cast<u32>(key.device_index), icon);
  return ret;
}

std::vector<std::pair<std::string, std::string>> XInputSource::EnumerateDevices()
{
  std::vector<std::pair<std::string, std::string>> ret;
  for (u32 i = 0; i < NUM_SLOTS; i++)
  {
    if (m_controllers[i].connected)
      ret.emplace_back(Identifier(i), fmt::format("XInput Controller {}", i));
  }
  return ret;
}

// Motor code 0 is the large motor and 1 the small one, as ConvertKeyToString and SetMotorIntensity
// also assume.
std::vector<InputBindingKey> XInputSource::EnumerateMotors()
{
  std::vector<InputBindingKey> ret;
  for (u32 i = 0; i < NUM_SLOTS; i++)
  {
    if (!m_controllers[i].connected)
      continue;
    if (m_controllers[i].has_large_motor)
      ret.push_back(InputManager::MakeSourceKey(InputSourceKind::XInput, i, InputSubtype::Motor, 0));
    if (m_controllers[i].has_small_motor)
      ret.push_back(InputManager::MakeSourceKey(InputSourceKind::XInput, i, InputSubtype::Motor, 1));
  }
  return ret;
}

// Buttons and axes are mapped for any valid slot, even with no pad connected, while motors depend
// on the capabilities read at connection. An invalid device name leaves `mapping` untouched.
bool XInputSource::GetStandardPadMapping(std::string_view device, StandardPadMapping* mapping)
{
  const std::optional<u32> index = ParseDeviceIndex(device, "XInput-");
  if (!index.has_value() || *index >= NUM_SLOTS)
    return false;
  GamepadAxes::AppendAxisMapping(mapping, fmt::format("XInput-{}", *index));
  for (u32 i = 0; i < NUM_BUTTONS; i++)
    mapping->emplace_back(s_buttons[i].pad_control, fmt::format("XInput-{}/{}", *index, s_buttons[i].name));
  if (m_controllers[*index].has_small_motor)
    mapping->emplace_back(SPC::SmallMotor, fmt::format("XInput-{}/SmallMotor", *index));
  if (m_controllers[*index].has_large_motor)
    mapping->emplace_back(SPC::LargeMotor, fmt::format("XInput-{}/LargeMotor", *index));
  return true;
}

// `intensity` must lie between 0 and 1, since a larger product would not fit in a u16; 0.5 gives
// 32767.
void XInputSource::SetMotorIntensity(InputBindingKey key, float intensity)
{
  if (key.kind != InputSourceKind::XInput || key.control_type != InputSubtype::Motor ||
      key.device_index >= NUM_SLOTS || !m_controllers[key.device_index].connected)
  {
    return;
  }
  PadSlot& pad = m_controllers[key.device_index];
  (key.code == 0 ? pad.left_motor_speed : pad.right_motor_speed) = static_cast<u16>(intensity * 65535.0f);
  // Each request carries both speeds, so the other motor's stored value is sent along to keep it
  // running.
  SetState(key.device_index, pad.left_motor_speed, pad.right_motor_speed);
}

void XInputSource::SetMotorIntensity(InputBindingKey large_key, InputBindingKey small_key, float large_intensity,
                                     float small_intensity)
{
  // When both keys name motors of the same pad, one request sets both speeds, where separate calls
  // would send two. The large key sets the left speed and the small key the right, whatever their
  // codes.
  if (large_key.kind == InputSourceKind::XInput && small_key.kind == InputSourceKind::XInput &&
      large_key.control_type == InputSubtype::Motor && small_key.control_type == InputSubtype::Motor &&
      large_key.device_index == small_key.device_index && large_key.device_index < NUM_SLOTS)
  {
    PadSlot& pad = m_controllers[large_key.device_index];
    if (!pad.connected)
      return;
    pad.left_motor_speed = static_cast<u16>(large_intensity * 65535.0f);
    pad.right_motor_speed = static_cast<u16>(small_intensity * 65535.0f);
    SetState(large_key.device_index, pad.left_motor_speed, pad.right_motor_speed);
    return;
  }
  // Otherwise each key is handled alone, and one that is not an XInput motor on a connected pad is
  // ignored there.
  SetMotorIntensity(large_key, large_intensity);
  SetMotorIntensity(small_key, small_intensity);
}
