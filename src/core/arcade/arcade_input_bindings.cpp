/*
 * Turns stored settings into live input handlers and keeps the state they feed. RegisterBindings
 * wipes the ports, settles each port's type and settings, and hands one handler per binding to the
 * input manager. From then on device events run those handlers, which update g_input_state and
 * forward some changes to the emulated cabinet. The state's mutex is not recursive, so a handler
 * either locks it or calls a function that does, and functions ending in Locked expect it to be
 * held.
 */
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cabinet_latches.h"

#include "util/input_manager.h"

#include "common/settings_interface.h"

#include <algorithm>
#include <cmath>

namespace ArcadeInput {
namespace {

using ArcadeDatabase::ControllerType;

// Digital names offered on every port, in registration order.
constexpr std::string_view BINDABLE_DIGITAL_NAMES[] = {
  "Up",        "Down",      "Left",       "Right",       "Button1",   "Button2",       "Button3",   "Button4",
  "Button5",   "Button6",   "Coin",       "Start",       "Trigger",   "Reload",        "GSRIncrease", "GSRDecrease",
  "GearUp",    "GearDown",  "Handbrake",  "View",        "Horn",      "MusicNext",     "MusicPrevious", "Select",
  "SelectUp",  "SelectDown", "SelectLeft", "SelectRight", "Enter",    "Sensor",        "MahjongA",  "MahjongB",
  "MahjongC",  "MahjongD",  "Button7",    "Button8",     "MahjongE",  "MahjongF",      "MahjongG",  "MahjongH",
  "MahjongI",  "MahjongJ",  "MahjongK",   "MahjongL",    "MahjongM",  "MahjongN",      "MahjongKan", "MahjongPon",
  "MahjongChi", "MahjongReach", "MahjongRon",
};
static_assert(std::size(BINDABLE_DIGITAL_NAMES) == 51);

const InputManagerCalls& IM()
{
  return Internal::GetInputManagerCalls();
}

// Neither keyboard, pointer nor sensor, and an axis.
bool IsControllerAxis(const InputBindingKey& key)
{
  // The test relies on enumerator order: a kind declared after Sensor counts as a controller, so a
  // new kind of another sort has to come before it.
  return static_cast<u32>(key.kind) > static_cast<u32>(InputSourceKind::Sensor) &&
         key.control_type == InputSubtype::Axis;
}

std::optional<InputBindingKey> ParseControllerAxis(std::string_view binding)
{
  const std::optional<InputBindingKey> key = IM().parse_binding(binding);
  return (key.has_value() && IsControllerAxis(*key)) ? key : std::nullopt;
}

// Widens a controller axis to its whole travel, so that one binding covers both directions; other
// text comes back unchanged.
std::string MakeFullAxisBinding(std::string_view binding)
{
  std::optional<InputBindingKey> key = ParseControllerAxis(binding);
  if (!key.has_value())
    return std::string(binding);
  key->range = InputModifier::WholeAxis;
  return IM().binding_to_string(InputBindingInfo::Type::Axis, *key);
}

template<typename F>
void ForEachBinding(const SettingsInterface& si, const char* section, std::string_view name, F&& f)
{
  for (const std::string& binding : si.GetStringList(section, std::string(name).c_str()))
    f(binding);
}

// Counts presses instead of storing a flag, so with two keys bound to one control, releasing the
// first leaves it pressed. A release without a matching press is ignored, which keeps the count
// from going negative.
void SetOperatorInputLocked(OperatorControl control, s32 value)
{
  InputState& state = g_input_state;
  s32& holds = state.operator_holds[static_cast<u32>(control)];
  if (value > 0)
  {
    holds++;
    // Each Service press, even one made while another key holds it, sets a new deadline. The cast
    // makes the product 64 bits wide: 200 ms at 1,000,000 ticks per second gives 200,000 ticks.
    if (control == OperatorControl::Service && state.service_pulse_duration != 0)
    {
      const Clock& clock = Internal::GetClock();
      state.service_pulse_deadline =
        clock.current_ticks() + static_cast<u64>(state.service_pulse_duration) * clock.ticks_per_second() / 1000;
    }
  }
  else if (holds > 0)
  {
    holds--;
  }
  if (control == OperatorControl::Service || control == OperatorControl::Test)
    ForwardOperatorInput(control, holds > 0);
}

void AddOperatorBinding(const SettingsInterface& si, const char* section, const char* key, OperatorControl control)
{
  ForEachBinding(si, section, key, [control](const std::string& binding) {
    // The input manager must not run the handler from inside add_binding, because RegisterBindings
    // holds the same mutex at that point.
    IM().add_binding(binding, InputManager::ButtonHandler([control](s32 value) {
      std::lock_guard lock(g_input_state.mutex);
      SetOperatorInputLocked(control, value);
    }));
  });
}

// Requires the mutex and a valid port and row. The actions below run when the count goes from 0 to
// 1, so a second key on the same row neither renews the press order nor steps the heart level
// again.
void SetDigitalInputLocked(u32 port, u8 row, s32 value)
{
  PortState& state = g_input_state.ports[port];
  s32& holds = state.holds[row];
  if (value > 0)
  {
    if (holds++ == 0)
    {
      // The order array has four entries, so the rows up to ROW_DOWN must stay below 4. The
      // sequence is raised before it is stored: the first press gets 1, and 0 keeps meaning never
      // pressed. With Left at 1 and Up at 2, Up is the most recent.
      if (row <= ROW_DOWN)
        state.direction_press_order[row] = ++state.press_sequence;
      else if ((row == ROW_GSR_INCREASE || row == ROW_GSR_DECREASE) &&
               state.IsType(ControllerType::Tokimeki))
        StepHeartLevel(row == ROW_GSR_INCREASE);
    }
  }
  else if (holds > 0)
  {
    holds--;
  }
  SyncBoardCabinetInputs(port);
}

void AddDigitalBindings(const SettingsInterface& si, const char* section, u32 port, std::string_view name)
{
  const std::optional<u8> row = FindDigitalRow(name);
  if (!row.has_value())
    return;

  ForEachBinding(si, section, name, [port, row = *row](const std::string& binding) {
    if (ParseControllerAxis(binding).has_value())
    {
      // On at 0.5 or more while off; stays on while above 0.4.
      IM().add_binding(binding, InputManager::AxisHandler([port, row, on = false](float value) mutable {
        std::lock_guard lock(g_input_state.mutex);
        // At 0.45 the result depends on the past: rising from rest it stays off, falling from 0.6
        // it stays on. A value hovering around one threshold therefore gives no stream of presses.
        const bool next = on ? (value > 0.4f) : (value >= 0.5f);
        // An axis reports many values per push; without this return each would add a hold, and one
        // release could not bring the count back to zero.
        if (next == on)
          return;
        on = next;
        SetDigitalInputLocked(port, row, on ? 1 : 0);
      }));
    }
    else
    {
      // SetDigitalInput takes the mutex itself, so this lambda must not lock it.
      IM().add_binding(binding,
                       InputManager::ButtonHandler([port, row](s32 value) { SetDigitalInput(port, row, value); }));
    }
  });
}

void AddStickAxisBindings(const SettingsInterface& si, const char* section, u32 port, std::string_view name,
                          StickAxis axis)
{
  ForEachBinding(si, section, name, [port, axis](const std::string& binding) {
    IM().add_binding(MakeFullAxisBinding(binding), InputManager::AxisHandler([port, axis](float value) {
                       std::lock_guard lock(g_input_state.mutex);
                       g_input_state.ports[port].sticks[static_cast<u32>(axis)] = std::clamp(value, 0.0f, 1.0f);
                     }));
  });
}

bool GunMovesByAxes(u32 port, const PortState& state)
{
  return state.IsType(ControllerType::Lightgun) && state.input_mode == INPUT_MODE_BOUND_AXIS &&
         port < (IsGQGunCabinetRunning() ? 3u : 2u);
}

// Turns axes from -1 to 1, with 0 in the centre, into picture fractions from 0 to 1. The result is
// clamped to the picture, so a gun moved this way never counts as offscreen.
void UpdateGunFromAxes(u32 port, PortState& state)
{
  float x = state.pointer_axis[0];
  float y = state.pointer_axis[1];
  if (state.pointer_full_axis[0] && state.pointer_full_axis[1])
  {
    // A stick covers a circle; stretch it onto the square of the picture.
    const float t = std::max(std::abs(x), std::abs(y));
    if (t > 0.0f)
    {
      // On the diagonal, x = y = 0.707 has length 1 and t = 0.707, so the scale is 1.414 and both
      // reach 1, the corner. Along one axis, x = 0.5 and y = 0 give scale 1 and no change.
      const float scale = std::min(1.0f, std::sqrt(x * x + y * y)) / t;
      x *= scale;
      y *= scale;
    }
  }
  state.gun_x = std::clamp(x * 0.5f * (state.invert_x ? -1.0f : 1.0f) + 0.5f, 0.0f, 1.0f);
  state.gun_y = std::clamp(y * 0.5f * (state.invert_y ? -1.0f : 1.0f) + 0.5f, 0.0f, 1.0f);
  state.gun_offscreen = false;
  ForwardGunPosition(port);
}

// Serves gun and trackball axes alike. Each axis records whether it comes from a controller, since
// UpdateGunFromAxes stretches the position when both do. On a trackball port the values are stored
// and nothing is forwarded.
void AddAxisBindings(const SettingsInterface& si, const char* section, u32 port, std::string_view name, bool is_x)
{
  ForEachBinding(si, section, name, [port, is_x](const std::string& binding) {
    const bool full_axis = ParseControllerAxis(binding).has_value();
    const std::string text = full_axis ? MakeFullAxisBinding(binding) : binding;
    IM().add_binding(text, InputManager::AxisHandler([port, is_x, full_axis](float value) {
                       std::lock_guard lock(g_input_state.mutex);
                       PortState& state = g_input_state.ports[port];
                       const u32 axis = is_x ? 0 : 1;
                       // A whole controller axis arrives as 0 to 1 and is spread to -1 to 1, so
                       // 0.75 becomes 0.5; other sources are used as delivered.
                       if (full_axis)
                         value = value * 2.0f - 1.0f;
                       state.pointer_full_axis[axis] = full_axis;
                       state.pointer_axis[axis] = std::clamp(value, -1.0f, 1.0f);
                       if (GunMovesByAxes(port, state))
                         UpdateGunFromAxes(port, state);
                     }));
  });
}

// Held buttons override the wheel, and both together mean straight ahead. The wheel's latest value
// stays in steering_analog, so steering returns to it once the buttons are released.
void UpdateCombinedSteering(PortState& state)
{
  const bool left = state.steering_holds[0] != 0;
  const bool right = state.steering_holds[1] != 0;
  if (left && right)
    state.steering = 0.5f;
  else if (left)
    state.steering = 0.0f;
  else if (right)
    state.steering = 1.0f;
  else
    state.steering = state.steering_analog;
}

float ApplySteeringCurve(float c, const PortState::Curve& curve)
{
  if (curve.sensitivity == 1.0f && curve.dead_zone <= 0.0f)
    return c;
  const float e = (c - 0.5f) * 2.0f;
  const float a = std::abs(e);
  if (curve.dead_zone >= a)
    return 0.5f;
  float m = std::clamp((a - curve.dead_zone) / (1.0f - curve.dead_zone), 0.0f, 1.0f);
  // A sensitivity above 1 lifts small deflections: at 2 the exponent is 0.5 and 0.25 becomes 0.5.
  // The ends 0 and 1 stay put.
  if (curve.sensitivity != 1.0f)
    m = std::pow(m, 1.0f / curve.sensitivity);
  return std::copysign(m, e) * 0.5f + 0.5f;
}

// Shapes like the steering curve, but measures from the released end instead of the centre. With
// dead zone 0.2, c = 0.6 gives 0.4 / 0.8 = 0.5, and 0.2 or less gives 0.
float ApplyPedalCurve(float c, const PortState::Curve& curve)
{
  if (curve.sensitivity == 1.0f && curve.dead_zone <= 0.0f)
    return c;
  if (curve.dead_zone >= c)
    return 0.0f;
  float m = std::clamp((c - curve.dead_zone) / (1.0f - curve.dead_zone), 0.0f, 1.0f);
  if (curve.sensitivity != 1.0f)
    m = std::pow(m, 1.0f / curve.sensitivity);
  return m;
}

void AddDrivingAxisBindings(const SettingsInterface& si, const char* section, u32 port, std::string_view name,
                            DrivingAxis axis)
{
  ForEachBinding(si, section, name, [port, axis](const std::string& binding) {
    const std::string text = (axis == DrivingAxis::Steering) ? MakeFullAxisBinding(binding) : binding;
    IM().add_binding(text, InputManager::AxisHandler([port, axis](float value) {
                       std::lock_guard lock(g_input_state.mutex);
                       PortState& state = g_input_state.ports[port];
                       const float c = std::clamp(value, 0.0f, 1.0f);
                       const u32 index = static_cast<u32>(axis);
                       if (axis == DrivingAxis::Steering)
                       {
                         state.steering_analog = ApplySteeringCurve(c, state.curves[index]);
                         UpdateCombinedSteering(state);
                       }
                       else
                       {
                         // The curves start with steering and the pedals do not, hence index - 1:
                         // the accelerator is curve 1 and pedal 0.
                         state.pedals[index - 1] = ApplyPedalCurve(c, state.curves[index]);
                       }
                     }));
  });
}

void AddDrivingSteeringButtonBindings(const SettingsInterface& si, const char* section, u32 port,
                                      std::string_view name, bool right)
{
  ForEachBinding(si, section, name, [port, right](const std::string& binding) {
    IM().add_binding(binding, InputManager::ButtonHandler([port, right](s32 value) {
                       std::lock_guard lock(g_input_state.mutex);
                       PortState& state = g_input_state.ports[port];
                       s32& holds = state.steering_holds[right ? 1 : 0];
                       if (value > 0)
                         holds++;
                       else if (holds > 0)
                         holds--;
                       UpdateCombinedSteering(state);
                     }));
  });
}

void OnRawTrackballMotion(u32 port, InputBindingKey key, float value)
{
  if (key.code > 1)
    return;
  std::lock_guard lock(g_input_state.mutex);
  PortState& state = g_input_state.ports[port];
  const bool is_x = (key.code == 0);
  const float scaled = value * (is_x ? state.x_sensitivity : state.y_sensitivity) *
                       ((is_x ? state.invert_x : state.invert_y) ? -1.0f : 1.0f);
  if (!state.IsType(ControllerType::Trackball))
    return;
  // Counts are whole numbers: a move of 4 at sensitivity 1.5 on an inverted axis adds -6.
  const s32 count = static_cast<s32>(scaled);
  const s32 dx = is_x ? count : 0;
  const s32 dy = is_x ? 0 : count;
  state.trackball_counts[0] += dx;
  state.trackball_counts[1] += dy;
  if (port < 2)
    ForwardTrackballMotion(port, dx, dy);
}

void OnRawLightgunPosition(u32 port, float x, float y)
{
  std::lock_guard lock(g_input_state.mutex);
  PortState& state = g_input_state.ports[port];
  if (!state.IsType(ControllerType::Lightgun) || port >= (IsGQGunCabinetRunning() ? 3u : 2u))
    return;

  DisplayArea area = g_input_state.display_area;
  // The border is taken off when that leaves a positive width and height; otherwise it is ignored
  // on both axes.
  if (area.left + area.border_x < area.right - area.border_x && area.top + area.border_y < area.bottom - area.border_y)
  {
    area.left += area.border_x;
    area.right -= area.border_x;
    area.top += area.border_y;
    area.bottom -= area.border_y;
  }
  // Judged in screen coordinates, before inversion and clamping. In an area of 0 to 1 with a
  // border of 0.05, x = 0.02 is offscreen, while gun_x without inversion still gets the nearest
  // edge, 0.
  state.gun_offscreen = y > area.bottom || x > area.right || y < area.top || x < area.left;
  float gx = (x - area.left) / (area.right - area.left);
  float gy = (y - area.top) / (area.bottom - area.top);
  if (state.invert_x)
    gx = 1.0f - gx;
  if (state.invert_y)
    gy = 1.0f - gy;
  state.gun_x = std::clamp(gx, 0.0f, 1.0f);
  state.gun_y = std::clamp(gy, 0.0f, 1.0f);
  state.pointer_axis = {state.gun_x, state.gun_y};
  ForwardGunPosition(port);
  SyncBoardCabinetInputs(port);
}

// A database row wins over the settings. Without one, the joystick mode comes from the layout, or
// is 0 when the layout is unknown.
void ReadPortType(const SettingsInterface& si, const char* section, const GamePortDefaults* row, u32 port,
                  PortState& state)
{
  if (row)
  {
    const PortDefault& entry = row->ports[port];
    state.controller_type = (entry.controller_type <= static_cast<u8>(ControllerType::Mahjong)) ? entry.controller_type : 0;
    state.joystick_mode = entry.joystick_mode;
    state.layout = entry.layout;
    return;
  }
  state.controller_type = ParseControllerTypeSetting(si.GetStringValue(section, "Type", "none"));
  state.layout = si.GetStringValue(section, "Layout", "");
  const LayoutInfo* layout = FindControlLayout(state.layout);
  state.joystick_mode = layout ? layout->joystick_mode : 0;
}

void RegisterPort(const SettingsInterface& si, u32 port, const GamePortDefaults* row)
{
  const std::string section_name = PortSection(port);
  const char* section = section_name.c_str();
  PortState& state = g_input_state.ports[port];

  ReadPortType(si, section, row, port, state);
  if (state.controller_type == 0)
    return;
  // Must come before the bindings, since input_mode decides below whether raw-device callbacks are
  // added.
  ReadPortSettings(si, section, state);

  // A layout narrows the names to the digital controls it lists. A layout of another type, or none
  // found, is no filter, so all names are offered; Coin and Start are offered in any case.
  const LayoutInfo* filter = FindControlLayout(state.layout);
  if (filter && filter->controller_type != state.controller_type)
    filter = nullptr;
  for (std::string_view name : BINDABLE_DIGITAL_NAMES)
  {
    if (!filter || name == "Coin" || name == "Start" || filter->HasControl(name, 0))
      AddDigitalBindings(si, section, port, name);
  }

  const bool raw = (state.input_mode == INPUT_MODE_RAW_DEVICE);
  switch (static_cast<ControllerType>(state.controller_type))
  {
    case ControllerType::Arcade:
      AddStickAxisBindings(si, section, port, "LeftStickX", StickAxis::LeftStickX);
      AddStickAxisBindings(si, section, port, "LeftStickY", StickAxis::LeftStickY);
      AddStickAxisBindings(si, section, port, "RightStickX", StickAxis::RightStickX);
      AddStickAxisBindings(si, section, port, "RightStickY", StickAxis::RightStickY);
      break;

    case ControllerType::Driving:
      AddDrivingAxisBindings(si, section, port, "Steering", DrivingAxis::Steering);
      if (si.GetBoolValue(section, "UseButtonsAsAxis", false))
      {
        AddDrivingSteeringButtonBindings(si, section, port, "SteeringLeft", false);
        AddDrivingSteeringButtonBindings(si, section, port, "SteeringRight", true);
      }
      AddDrivingAxisBindings(si, section, port, "Accelerator", DrivingAxis::Accelerator);
      AddDrivingAxisBindings(si, section, port, "Brake", DrivingAxis::Brake);
      AddDrivingAxisBindings(si, section, port, "Clutch", DrivingAxis::Clutch);
      break;

    case ControllerType::Lightgun:
      AddAxisBindings(si, section, port, "GunX", true);
      AddAxisBindings(si, section, port, "GunY", false);
      break;

    case ControllerType::Trackball:
      // Four direction buttons can stand in for the ball when no raw device drives it; these names
      // bypass the layout filter above.
      state.trackball_buttons_as_axis = !raw && si.GetBoolValue(section, "UseButtonsAsAxis", false);
      if (state.trackball_buttons_as_axis)
      {
        for (std::string_view name : {"TrackballLeft", "TrackballRight", "TrackballUp", "TrackballDown"})
          AddDigitalBindings(si, section, port, name);
      }
      else
      {
        AddAxisBindings(si, section, port, "TrackballX", true);
        AddAxisBindings(si, section, port, "TrackballY", false);
      }
      break;

    default:
      break;
  }

  if (!raw)
    return;
  const std::string device = si.GetStringValue(section, "PhysicalDevice", "");
  if (state.IsType(ControllerType::Trackball))
  {
    IM().add_pointer_axis_binding(
      device, [port](InputBindingKey key, float value) { OnRawTrackballMotion(port, key, value); });
  }
  else if (state.IsType(ControllerType::Lightgun))
  {
    IM().add_device_pointer_callback(device, [port](float x, float y) { OnRawLightgunPosition(port, x, y); });
  }
}

} // namespace

// Entry point for callers without the mutex; out-of-range ports and rows are dropped before they
// can index the arrays.
void SetDigitalInput(u32 port, u8 row, s32 value)
{
  if (port >= NUM_PORTS || row >= NUM_DIGITAL_CONTROLS)
    return;
  std::lock_guard lock(g_input_state.mutex);
  SetDigitalInputLocked(port, row, value);
}

// Holds the mutex throughout, so handlers on other threads wait and never see a half-built port.
// The lookups may take the layout tables' build_mutex inside it, so code under build_mutex must
// not take the input mutex.
void RegisterBindings(const SettingsInterface& si, const SettingsInterface& base_si, std::string_view game_set_name,
                      const SettingsInterface* game_si)
{
  std::lock_guard lock(g_input_state.mutex);
  InputState& state = g_input_state;

  // The game's own settings replace the global ones for the ports as a whole, not key by key; the
  // Test and Service keys still come from base_si.
  const SettingsInterface& port_si =
    (game_si && game_si->GetBoolValue("ArcadeProfiles", "UseGameSettingsForArcadeInput", false)) ? *game_si : si;

  if (Konami::g_gq_cabinet.active.load(std::memory_order_relaxed))
    Konami::ResetGQCabinetState();
  Konami::ResetTrackballState();

  // Counts start again at zero, since a key held across the change may not report its release to
  // the new handlers. The Service pulse fields and the display area keep their values.
  state.ports = {};
  state.operator_holds = {};
  state.sinden_border = port_si.GetBoolValue("ArcadeControllerPort1", "SindenBorder", false);
  state.sinden_border_width = ClampSindenBorderWidth(port_si.GetIntValue("ArcadeControllerPort1", "SindenBorderWidth", 4));

  AddOperatorBinding(base_si, "ArcadeOperator", "Test", OperatorControl::Test);
  AddOperatorBinding(base_si, "ArcadeOperator", "Service", OperatorControl::Service);
  if (game_si)
  {
    AddOperatorBinding(*game_si, "ArcadeMachine", "NamcoSystem12CyberLeadLEDModeA", OperatorControl::CyberLeadModeA);
    AddOperatorBinding(*game_si, "ArcadeMachine", "NamcoSystem12CyberLeadLEDModeB", OperatorControl::CyberLeadModeB);
  }

  const GamePortDefaults* row = game_set_name.empty() ? nullptr : FindGamePortDefaults(game_set_name);
  for (u32 port = 0; port < NUM_PORTS; port++)
    RegisterPort(port_si, port, row);
}

} // namespace ArcadeInput
