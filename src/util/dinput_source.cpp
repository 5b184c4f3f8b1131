/*
 * Presents evdev joysticks as numbered "DInput-N" devices and reports their changes as
 * InputManager events. Initialize makes sure a device layer exists, and ReloadDevices opens new
 * joysticks as PadSlots. PollEvents then drains pending events into a slot's current_state and
 * reports the values that differ from last_state. A device's number is its position in
 * m_controllers, so removing one renumbers those behind it. ReloadDevices uses m_layer without a
 * check, so Initialize must have succeeded first. Parsing and printing of binding text does not
 * touch the open devices.
 */
#include "util/dinput_source.h"
#include "util/input_manager.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>

LOG_CHANNEL(DInputSource);

namespace {

struct AxisSlot
{
  u16 code;
  // A byte position in DIJOYSTATE, whose axes are four bytes wide, so dividing by 4 gives the
  // index into axes: ABS_RZ at 20 lands in axes[5].
  u32 offset;
};
// The order axes are searched in; each one present becomes the next axis number.
constexpr AxisSlot s_axis_search[] = {{ABS_X, 0},   {ABS_Y, 4},   {ABS_Z, 8},         {ABS_RZ, 20},
                                      {ABS_RX, 12}, {ABS_RY, 16}, {ABS_THROTTLE, 24}, {ABS_RUDDER, 28}};
// Must stay in the order of the array GetHatButtons returns, because one index d is used for both.
constexpr const char* s_hat_directions[4] = {"Up", "Down", "Left", "Right"};

// Hundredths of a degree clockwise from up, for a hat's X and Y signs.
u32 HatToPOV(s32 x, s32 y)
{
  // Each sign is -1, 0 or 1 and is moved up by one to pick the row by y and the column by x. Right
  // and up, x = 1 and y = -1, selects row 0, column 2, which is 4500.
  static constexpr u32 table[3][3] = {
    {31500, 0, 4500},      // y < 0: up-left, up, up-right
    {27000, 0xFFFFFFFFu, 9000}, // y = 0
    {22500, 18000, 13500}, // y > 0
  };
  return table[(y > 0) - (y < 0) + 1][(x > 0) - (x < 0) + 1];
}

std::string Identifier(size_t index)
{
  return fmt::format("DInput-{}", index);
}

} // namespace

DInputSource::DInputSource(std::unique_ptr<Evdev::DeviceLayer> layer) : m_layer(std::move(layer))
{
}

DInputSource::~DInputSource() = default;

std::array<bool, 4> DInputSource::GetHatButtons(u32 pov)
{
  // Just the low 16 bits are compared, so 0xFFFF counts as centred as well as POV_CENTERED.
  // Without this test 0xFFFFFFFF would pass two of the comparisons below and read as up and left.
  if ((pov & 0xFFFFu) == 0xFFFFu)
    return {};
  // Each range takes in the diagonals next to its direction, so 4500 gives up and right together
  // while 9000 gives right alone.
  return {pov < 9000 || pov >= 31500, pov >= 13500 && pov < 27000, pov >= 22500, pov >= 4500 && pov < 18000};
}

bool DInputSource::Initialize(SettingsInterface&, std::unique_lock<std::mutex>&)
{
  if (!Evdev::EnsureSystemLayer(m_layer))
    return false;
  ReloadDevices();
  return true;
}

void DInputSource::UpdateSettings(SettingsInterface&, std::unique_lock<std::mutex>&)
{
}

bool DInputSource::ReloadDevices()
{
  // Polling first drops pads that have gone, so a device plugged in again under the same instance
  // is not skipped below as already open.
  PollDevices();

  std::vector<Evdev::DeviceInfo> devices = m_layer->EnumerateDevices();
  std::erase_if(devices, [](const Evdev::DeviceInfo& d) { return !d.IsJoystickClass() || d.IsXboxClass(); });
  VERBOSE_LOG("Enumerated {} devices", devices.size());

  bool changed = false;
  for (Evdev::DeviceInfo& info : devices)
  {
    // Must be the same choice of identity as in AddDevice, or an open device would not be
    // recognised and would be added twice.
    const std::string instance = info.id_path.empty() ? info.devnode : info.id_path;
    if (std::any_of(m_controllers.begin(), m_controllers.end(),
                    [&instance](const PadSlot& pad) { return pad.instance == instance; }))
    {
      continue;
    }
    // The |= still calls AddDevice when changed is already true, so one new device does not keep
    // the next from being opened.
    changed |= AddDevice(std::move(info));
  }
  return changed;
}

bool DInputSource::AddDevice(Evdev::DeviceInfo info)
{
  PadSlot pad;
  pad.instance = info.id_path.empty() ? info.devnode : info.id_path;
  pad.name = info.product.empty() ? info.name : info.product;

  Error error;
  pad.handle = m_layer->OpenDevice(info, &error);
  if (pad.handle < 0)
  {
    WARNING_LOG("Failed to create instance of device [{}, {}]: {}", pad.name, pad.instance, error.GetDescription());
    return false;
  }

  // An axis number is a position in these two parallel vectors, not an evdev code. A stick with
  // ABS_X, ABS_Y and ABS_THROTTLE gets axes 0, 1 and 2, the last stored at offset 24.
  for (const AxisSlot& axis : s_axis_search)
  {
    if (!info.abs.test(axis.code))
      continue;
    pad.axis_codes.push_back(axis.code);
    pad.axis_offsets.push_back(axis.offset);
  }
  // Buttons are numbered by rising key code. Starting at BTN_MISC leaves out keyboard keys, and
  // stopping at MAX_BUTTONS keeps each number inside the buttons array.
  for (u32 code = BTN_MISC; code < KEY_CNT && pad.button_codes.size() < MAX_BUTTONS; code++)
  {
    if (info.keys.test(code))
      pad.button_codes.push_back(static_cast<u16>(code));
  }
  for (u32 hat = 0; hat < MAX_HATS; hat++)
  {
    // One half is enough to make a hat. Gaps are closed, so a device whose one hat is ABS_HAT1X
    // gets POV 0 with hat_numbers[0] = 1.
    if (info.abs.test(ABS_HAT0X + hat * 2) || info.abs.test(ABS_HAT0Y + hat * 2))
      pad.hat_numbers.push_back(hat);
  }
  pad.num_buttons = static_cast<u32>(pad.button_codes.size());
  pad.num_hats = static_cast<u32>(pad.hat_numbers.size());
  // A POV of zero means up, so the zeroed state has to be set to centred before events are
  // applied.
  pad.current_state.pov.fill(POV_CENTERED);
  pad.info = std::move(info);
  ReadDeviceState(pad);
  // Values read while opening become the baseline and raise no event at the next poll.
  pad.last_state = pad.current_state;
  INFO_LOG("{} has {} buttons, {} axes, {} hats", pad.name, pad.num_buttons, pad.axis_offsets.size(), pad.num_hats);

  // The slot is not stored in this case, so its handle has to be closed here.
  if (pad.num_buttons == 0 && pad.axis_offsets.empty() && pad.num_hats == 0)
  {
    m_layer->CloseDevice(pad.handle);
    return false;
  }

  const std::string name = pad.name.empty() ? std::string("Unknown") : pad.name;
  m_controllers.push_back(std::move(pad));
  // The number announced is that of the slot just added, which is why the push comes first.
  InputManager::OnInputDeviceConnected(Identifier(m_controllers.size() - 1), name);
  return true;
}

// Applies every pending event to the current state; false when the device went away.
bool DInputSource::ReadDeviceState(PadSlot& pad)
{
  input_event ev;
  Evdev::ReadResult result;
  std::array<std::array<s32, 2>, MAX_HATS> hat_xy = {};
  std::array<bool, MAX_HATS> hat_moved = {};
  while ((result = m_layer->ReadEvent(pad.handle, &ev)) == Evdev::ReadResult::Event)
  {
    // Value 2 is the autorepeat of a held key and changes no state.
    if (ev.type == EV_KEY && ev.value != 2)
    {
      const auto it = std::find(pad.button_codes.begin(), pad.button_codes.end(), ev.code);
      if (it != pad.button_codes.end())
        pad.current_state.buttons[it - pad.button_codes.begin()] = ev.value ? 0x80 : 0;
    }
    else if (ev.type == EV_ABS && ev.code >= ABS_HAT0X && ev.code <= ABS_HAT3Y)
    {
      // Hat codes come in X, Y pairs: ABS_HAT1Y is ABS_HAT0X + 3, which gives hat 1 here and, from
      // the low bit, the Y half below.
      const u32 hat = (ev.code - ABS_HAT0X) / 2;
      const auto it = std::find(pad.hat_numbers.begin(), pad.hat_numbers.end(), hat);
      if (it == pad.hat_numbers.end())
        continue;
      const size_t pov = it - pad.hat_numbers.begin();
      if (!hat_moved[pov])
      {
        // Start from the current direction so that a report moving one half keeps the other.
        const u32 cur = pad.current_state.pov[pov];
        const auto dirs = GetHatButtons(cur);
        // The directions are up, down, left, right, so the last two give x and the first two give
        // y. At 4500 this restores x = 1, y = -1; a report of x = 0 then leaves straight up.
        hat_xy[pov] = {dirs[3] ? 1 : (dirs[2] ? -1 : 0), dirs[1] ? 1 : (dirs[0] ? -1 : 0)};
        hat_moved[pov] = true;
      }
      hat_xy[pov][(ev.code - ABS_HAT0X) & 1] = ev.value;
      pad.current_state.pov[pov] = HatToPOV(hat_xy[pov][0], hat_xy[pov][1]);
    }
    else if (ev.type == EV_ABS)
    {
      for (size_t i = 0; i < pad.axis_codes.size(); i++)
      {
        if (pad.axis_codes[i] == ev.code)
          pad.current_state.axes[pad.axis_offsets[i] / 4] = Evdev::ScaleToS16(ev.value, pad.info.abs_range[ev.code]);
      }
    }
  }
  return result != Evdev::ReadResult::Gone;
}

void DInputSource::RemoveDevice(size_t index)
{
  // The disconnect is reported while the slot still holds this index. The erase then moves later
  // slots down by one, which changes their device numbers.
  InputManager::OnInputDeviceDisconnected(
    InputManager::MakeSourceKey(InputSourceKind::DInput, static_cast<u32>(index), InputSubtype::Button, 0),
    Identifier(index));
  m_layer->CloseDevice(m_controllers[index].handle);
  m_controllers.erase(m_controllers.begin() + static_cast<ptrdiff_t>(index));
}

void DInputSource::Shutdown()
{
  // Going from the back leaves the numbers of the remaining devices unchanged.
  while (!m_controllers.empty())
    RemoveDevice(m_controllers.size() - 1);
}

// ReloadDevices polls the open pads itself before it enumerates, so both branches read input.
void DInputSource::PollEvents()
{
  // No host device-change message on this platform: the hot-plug monitor stands in for it.
  if (m_layer && m_layer->CheckForDeviceChanges())
    ReloadDevices();
  else
    PollDevices();
}

void DInputSource::PollDevices()
{
  for (size_t index = 0; index < m_controllers.size();)
  {
    PadSlot& pad = m_controllers[index];
    if (!ReadDeviceState(pad))
    {
      // The next pad has moved into this index, so the loop goes on without advancing.
      RemoveDevice(index);
      continue;
    }

    const u32 device_index = static_cast<u32>(index);
    for (size_t n = 0; n < pad.axis_offsets.size(); n++)
    {
      const u32 slot = pad.axis_offsets[n] / 4;
      if (pad.current_state.axes[slot] == pad.last_state.axes[slot])
        continue;
      pad.last_state.axes[slot] = pad.current_state.axes[slot];
      InputManager::InvokeEvents(InputManager::MakeSourceKey(InputSourceKind::DInput, device_index,
                                                             InputSubtype::Axis, static_cast<u32>(n)),
                                 NormalizeS16Axis(pad.current_state.axes[slot]));
    }
    for (u32 b = 0; b < pad.num_buttons; b++)
    {
      if (pad.current_state.buttons[b] == pad.last_state.buttons[b])
        continue;
      pad.last_state.buttons[b] = pad.current_state.buttons[b];
      InputManager::InvokeEvents(
        InputManager::MakeSourceKey(InputSourceKind::DInput, device_index, InputSubtype::Button, b),
        pad.current_state.buttons[b] ? 1.0f : 0.0f);
    }
    for (u32 h = 0; h < pad.num_hats; h++)
    {
      if (pad.current_state.pov[h] == pad.last_state.pov[h])
        continue;
      // Both readings are split into directions before last_state is overwritten, so a direction
      // held throughout stays quiet: going from 0 to 4500 reports right and leaves up alone.
      const auto old_dirs = GetHatButtons(pad.last_state.pov[h]);
      const auto new_dirs = GetHatButtons(pad.current_state.pov[h]);
      pad.last_state.pov[h] = pad.current_state.pov[h];
      for (u32 d = 0; d < 4; d++)
      {
        if (old_dirs[d] == new_dirs[d])
          continue;
        InputManager::InvokeEvents(InputManager::MakeSourceKey(InputSourceKind::DInput, device_index,
                                                               InputSubtype::Button, pad.num_buttons + h * 4 + d),
                                   new_dirs[d] ? 1.0f : 0.0f);
      }
    }
    index++;
  }
}

std::optional<InputBindingKey> DInputSource::ParseKeyString(std::string_view device, std::string_view binding)
{
  const std::optional<u32> index = ParseDeviceIndex(device, "DInput-");
  if (!index.has_value() || binding.empty())
    return std::nullopt;

  InputBindingKey key = InputManager::MakeSourceKey(InputSourceKind::DInput, *index, InputSubtype::Button, 0);
  if ((binding[0] == '+' || binding[0] == '-') && binding.substr(1).starts_with("Axis"))
  {
    // The sign and "Axis" take five characters. "-Axis2~" therefore gives code 2, the negative
    // half and, through its seventh character, inversion.
    const std::optional<u32> axis = InputManager::ParseNonNegativeNumber(binding.substr(5));
    if (!axis.has_value() || binding.substr(5).starts_with("-"))
      return std::nullopt;
    key.control_type = InputSubtype::Axis;
    key.code = *axis;
    key.range = (binding[0] == '-') ? InputModifier::NegativeHalf : InputModifier::None;
    key.inverted = (binding.size() == 7 && binding.back() == '~') ? 1 : 0;
    return key;
  }
  if (binding.starts_with("FullAxis"))
  {
    const std::string_view rest = binding.substr(8);
    const std::optional<u32> axis = InputManager::ParseNonNegativeNumber(rest);
    if (!axis.has_value() || rest.starts_with("-"))
      return std::nullopt;
    const size_t digits = rest.find_first_not_of("0123456789");
    key.control_type = InputSubtype::Axis;
    key.code = *axis;
    key.range = InputModifier::WholeAxis;
    key.inverted = (digits != std::string_view::npos && rest.substr(digits) == "~") ? 1 : 0;
    return key;
  }
  if (binding.starts_with("Hat") && binding.size() > 4 && binding[3] >= '0' && binding[3] <= '9')
  {
    for (u32 d = 0; d < 4; d++)
    {
      if (binding.substr(4) == s_hat_directions[d])
      {
        key.code = MAX_BUTTONS + (binding[3] - '0') * 4 + d;
        return key;
      }
    }
    return std::nullopt;
  }
  if (binding.starts_with("Button"))
  {
    const std::optional<u32> button = InputManager::ParseNonNegativeNumber(binding.substr(6));
    if (button.has_value() && !binding.substr(6).starts_with("-"))
    {
      key.code = *button;
      return key;
    }
  }
  return std::nullopt;
}

TinyString DInputSource::ConvertKeyToString(InputBindingKey key)
{
  TinyString ret;
  // A key that belongs to another source gives an empty string.
  if (key.kind != InputSourceKind::DInput)
    return ret;
  const u32 index = key.device_index;
  if (key.control_type == InputSubtype::Axis)
    ret.format("DInput-{}/{}Axis{}{}", index, AxisPrefix(key), key.code, key.inverted ? "~" : "");
  else if (key.control_type == InputSubtype::Button && key.code < MAX_BUTTONS)
    ret.format("DInput-{}/Button{}", index, key.code);
  else if (key.control_type == InputSubtype::Button)
    ret.format("DInput-{}/Hat{}{}", index, (key.code - MAX_BUTTONS) / 4, s_hat_directions[key.code % 4]);
  return ret;
}

TinyString DInputSource::ConvertKeyToDisplayText(InputBindingKey)
{
  return {};
}

std::vector<std::pair<std::string, std::string>> DInputSource::EnumerateDevices()
{
  std::vector<std::pair<std::string, std::string>> ret;
  for (size_t i = 0; i < m_controllers.size(); i++)
    ret.emplace_back(Identifier(i), m_controllers[i].name.empty() ? std::string("Unknown") : m_controllers[i].name);
  return ret;
}
