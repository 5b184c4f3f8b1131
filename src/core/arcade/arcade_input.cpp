/*
 * Keeps the live state of the arcade controls in one mutex-guarded record and answers the boards'
 * questions about it by control name. Names are turned into fixed indices first, then the state is
 * read under the lock; helpers that receive a port or state reference expect the caller to hold
 * it. Once per frame, held buttons or bound axes become trackball counts that add up in per-port
 * counters. The input manager and the clock are reached through replaceable tables, and
 * InstallInputHooks connects these functions to the input manager, the core and the light-gun
 * presentation.
 */
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cabinet_latches.h"
#include "core/board_hooks.h"
#include "core/host.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "util/input_manager.h"

#include "common/layered_settings_interface.h"
#include "common/memory_settings_interface.h"

#include <algorithm>
#include <cmath>

namespace ArcadeInput {

InputState g_input_state;

namespace {

// The position of a name is its index into operator_holds and its OperatorControl value, so both
// orders must stay the same.
constexpr const char* OPERATOR_NAMES[] = {"Service", "Test", "CyberLeadModeA", "CyberLeadModeB"};

const InputManagerCalls REAL_INPUT_MANAGER = {
  &InputManager::KeyFromBindingText,
  &InputManager::ConvertInputBindingKeyToString,
  &InputManager::AddBinding,
  &InputManager::AddPointerAxisBinding,
  &InputManager::AddDevicePointerCallback,
  &InputManager::SetDevicePointerPosition,
};

const Clock SYSTEM_CLOCK = {
  &TimingEvents::GetGlobalTickCounter,
  &System::GetTicksPerSecond,
  &System::GetVideoFrameRate,
};

// Neither pointer is ever null, because the setters put the real table back when given null. The
// state mutex does not guard these pointers.
struct Seams
{
  const InputManagerCalls* input_manager = &REAL_INPUT_MANAGER;
  const Clock* clock = &SYSTEM_CLOCK;
};
Seams s_seams;

// The index carries meaning for GetAxisValue: 0 to 3 are sticks, 4 is steering and 5 to 7 are
// pedals.
std::optional<u32> FindAxisIndex(std::string_view name)
{
  const auto it = std::find(AXIS_NAMES.begin(), AXIS_NAMES.end(), name);
  return (it != AXIS_NAMES.end()) ? std::optional<u32>(static_cast<u32>(it - AXIS_NAMES.begin())) : std::nullopt;
}

// The deadline is in clock ticks, and the pulse is already over on the tick that equals it.
bool IsServicePulseActive(const InputState& state)
{
  return state.service_pulse_duration != 0 && Internal::GetClock().current_ticks() < state.service_pulse_deadline;
}

// Button-driven trackball axis: the speed ramps from 2 to 127 counts per frame over about a second.
s32 StepButtonRamp(PortState::ButtonRamp& ramp, s32 direction, float sensitivity, bool invert, float step)
{
  // A release or reversal restarts the ramp and drops the leftover fraction, so old motion does
  // not leak into the new direction.
  if (direction != ramp.direction)
  {
    ramp.direction = direction;
    ramp.ramp = 0.0f;
    ramp.carry = 0.0f;
  }
  if (direction == 0)
    return 0;

  // The speed uses the ramp from before this frame's step, so the first frame moves 2 counts at
  // sensitivity 1.
  const float r = ramp.ramp;
  ramp.ramp = std::min(1.0f, r + step);
  const float v = sensitivity * ((std::min(1.0f, r) * 125.0f + 2.0f) * static_cast<float>(direction)) *
                    (invert ? -1.0f : 1.0f) +
                  ramp.carry;
  // The cast drops the fraction and the carry saves it for the next frame. At sensitivity 1 and 60
  // frames per second the first three frames give 2, 4.083 and 6.25 with the carry included, so 2,
  // 4 and 6 are counted and 0.25 remains.
  const s32 count = static_cast<s32>(v);
  ramp.carry = v - static_cast<float>(count);
  return count;
}

// Full deflection at sensitivity 1 gives 127 counts per frame, the top speed of the button ramp.
// The fraction is cut without a carry: 0.5 gives 63.
s32 BoundAxisMotion(float value, float sensitivity, bool invert)
{
  return static_cast<s32>(value * sensitivity * (invert ? -127.0f : 127.0f));
}

const BoardHooks::Lightguns LIGHTGUN_HOOKS = {&GetLightgunState, &SetLightgunDisplayArea};

// RegisterBindings takes the base layer by reference, so an empty one stands in when there is
// none; the game layer may stay null.
void RegisterFromHost(SettingsInterface& binding_si)
{
  LayeredSettingsInterface* layered = Host::Internal::GetLayeredSettingsInterface();
  const SettingsInterface* game_si = layered ? layered->GetLayer(LayeredSettingsInterface::LAYER_GAME) : nullptr;
  const SettingsInterface* base_si = Host::Internal::GetBaseSettingsLayer();
  const MemorySettingsInterface empty;
  RegisterBindings(binding_si, base_si ? *base_si : empty, System::GetGameSerial(), game_si);
}

void CopyPortsWithGameDefaults(SettingsInterface& destination, const SettingsInterface& source,
                               std::string_view set_name)
{
  LoadPortConfig(destination, source, FindGamePortDefaults(set_name));
}

} // namespace

// The match is exact and case-sensitive. An empty name is refused outright, since an unfilled slot
// in the table would compare equal to it.
std::optional<u8> FindDigitalRow(std::string_view name)
{
  const auto it = std::find(DIGITAL_CONTROL_NAMES.begin(), DIGITAL_CONTROL_NAMES.end(), name);
  if (name.empty() || it == DIGITAL_CONTROL_NAMES.end())
    return std::nullopt;
  return static_cast<u8>(it - DIGITAL_CONTROL_NAMES.begin());
}

// Expects a row from 0 to 3. Outside four-way mode directions are independent; in four-way mode at
// most one of the held directions reads active. With Left pressed first and Up later, only Up is
// active, and releasing Up makes a still-held Left active again.
bool IsDirectionActive(const PortState& port, u8 row)
{
  if (!port.IsHeld(row))
    return false;
  if (port.joystick_mode != static_cast<u8>(ArcadeDatabase::JoystickMode::FourWay))
    return true;

  // Most recent press wins; a tie goes to the later of Left, Right, Up, Down.
  u8 winner = row;
  // Starting at zero and comparing with >= lets a held direction of order 0 win, and lets the
  // later row take a tie.
  u64 best = 0;
  for (u8 dir = ROW_LEFT; dir <= ROW_DOWN; dir++)
  {
    if (port.IsHeld(dir) && port.direction_press_order[dir] >= best)
    {
      best = port.direction_press_order[dir];
      winner = dir;
    }
  }
  return winner == row;
}

namespace {

bool IsRowActive(const PortState& state, u8 row)
{
  return (row <= ROW_DOWN) ? IsDirectionActive(state, row) : state.IsHeld(row);
}

} // namespace

bool IsButtonPressed(u32 port, std::string_view name)
{
  const std::optional<u8> row = FindDigitalRow(name);
  if (port >= NUM_PORTS || !row.has_value())
    return false;

  std::lock_guard lock(g_input_state.mutex);
  return IsRowActive(g_input_state.ports[port], *row);
}

u32 ArePressed(std::span<const ButtonQuery> queries)
{
  u32 pressed = 0;
  std::lock_guard lock(g_input_state.mutex);
  // Queries past the 32nd are ignored: the result has no bit for them, and shifting a 32-bit value
  // by 32 is undefined.
  for (u32 i = 0; i < queries.size() && i < 32; i++)
  {
    const ButtonQuery& query = queries[i];
    // Rows arrive as plain numbers, so they are range-checked here; a bad port or row leaves its
    // bit clear.
    if (query.port < NUM_PORTS && query.row < NUM_DIGITAL_CONTROLS && IsRowActive(g_input_state.ports[query.port], query.row))
      pressed |= 1u << i;
  }
  return pressed;
}

bool LayoutHasButton(u32 port, std::string_view name)
{
  if (port >= NUM_PORTS)
    return false;
  std::lock_guard lock(g_input_state.mutex);
  // This refers to the string inside the port, so the lock must last until the lookup is done.
  const std::string& layout_id = g_input_state.ports[port].layout;
  if (layout_id.empty())
    return false;
  const LayoutInfo* layout = FindControlLayout(layout_id);
  return layout && layout->HasControl(name, 0);
}

float GetAxisValue(u32 port, std::string_view name)
{
  const std::optional<u32> axis = FindAxisIndex(name);
  if (port >= NUM_PORTS || !axis.has_value())
    return 0.0f;

  std::lock_guard lock(g_input_state.mutex);
  const PortState& state = g_input_state.ports[port];
  if (*axis < state.sticks.size())
    return state.sticks[*axis];
  if (*axis == 4)
    return state.steering;
  // Accelerator, Brake and Clutch have indices 5 to 7 and so land on pedals 0 to 2.
  return state.pedals[*axis - 5];
}

bool LayoutHasAxis(u32 port, std::string_view name)
{
  if (port >= NUM_PORTS)
    return false;
  std::lock_guard lock(g_input_state.mutex);
  const PortState& state = g_input_state.ports[port];
  // Ports of another type answer false even for a stick name that GetAxisValue would read.
  if (!state.IsType(ArcadeDatabase::ControllerType::Driving))
    return false;
  const LayoutInfo* layout = FindControlLayout(state.layout);
  return layout && layout->HasControl(name, 1);
}

void SetServicePulseDuration(u32 milliseconds)
{
  std::lock_guard lock(g_input_state.mutex);
  g_input_state.service_pulse_duration = milliseconds;
  // Clearing the deadline ends a pulse in progress, so a new duration does not affect an earlier
  // press.
  g_input_state.service_pulse_deadline = 0;
}

bool IsOperatorInputActive(std::string_view name)
{
  const auto it = std::find(std::begin(OPERATOR_NAMES), std::end(OPERATOR_NAMES), name);
  if (it == std::end(OPERATOR_NAMES))
    return false;
  const size_t control = static_cast<size_t>(it - std::begin(OPERATOR_NAMES));

  std::lock_guard lock(g_input_state.mutex);
  // A physical hold counts by itself, so holding Service longer than the pulse keeps it active.
  if (g_input_state.operator_holds[control] != 0)
    return true;
  return control == static_cast<size_t>(OperatorControl::Service) && IsServicePulseActive(g_input_state);
}

void UpdateTrackballsForFrame()
{
  std::lock_guard lock(g_input_state.mutex);
  // The step is the ramp's share per frame, 1/60 at 60 frames per second. The lower limit of 1
  // avoids dividing by a zero rate and keeps the step at 1 or below.
  const float step = static_cast<float>(1.0 / std::max(1.0, Internal::GetClock().video_frame_rate()));
  for (u32 i = 0; i < NUM_PORTS; i++)
  {
    PortState& port = g_input_state.ports[i];
    if (!port.IsType(ArcadeDatabase::ControllerType::Trackball) || port.input_mode == INPUT_MODE_RAW_DEVICE)
      continue;

    s32 dx, dy;
    if (port.trackball_buttons_as_axis)
    {
      // Right and down are positive. Opposite buttons held together cancel to 0, which also
      // restarts the ramp.
      const s32 dir_x = (port.IsHeld(ROW_TRACKBALL_RIGHT) ? 1 : 0) - (port.IsHeld(ROW_TRACKBALL_LEFT) ? 1 : 0);
      const s32 dir_y = (port.IsHeld(ROW_TRACKBALL_DOWN) ? 1 : 0) - (port.IsHeld(ROW_TRACKBALL_UP) ? 1 : 0);
      dx = StepButtonRamp(port.trackball_ramp[0], dir_x, port.x_sensitivity, port.invert_x, step);
      dy = StepButtonRamp(port.trackball_ramp[1], dir_y, port.y_sensitivity, port.invert_y, step);
    }
    else
    {
      dx = BoundAxisMotion(port.pointer_axis[0], port.x_sensitivity, port.invert_x);
      dy = BoundAxisMotion(port.pointer_axis[1], port.y_sensitivity, port.invert_y);
    }
    // Counters accumulate motion over frames rather than holding the last frame's movement.
    port.trackball_counts[0] += dx;
    port.trackball_counts[1] += dy;
    // Only the first two ports are forwarded, with the state lock held; the other two just add to
    // their counters here.
    if (i < 2)
      ForwardTrackballMotion(i, dx, dy);
  }
}

// Port i has X at 2 * i and Y at 2 * i + 1, so port 1 uses elements 2 and 3. The loop fills every
// element, which is why the array starts uninitialised.
std::array<s32, 2 * NUM_PORTS> GetTrackballCounters()
{
  std::array<s32, 2 * NUM_PORTS> counters;
  std::lock_guard lock(g_input_state.mutex);
  for (u32 i = 0; i < NUM_PORTS; i++)
  {
    counters[2 * i] = g_input_state.ports[i].trackball_counts[0];
    counters[2 * i + 1] = g_input_state.ports[i].trackball_counts[1];
  }
  return counters;
}

LightgunState GetLightgunState()
{
  LightgunState out;
  std::lock_guard lock(g_input_state.mutex);
  for (u32 i = 0; i < std::size(out.players); i++)
  {
    const PortState& port = g_input_state.ports[i];
    BoardHooks::Lightguns::Player& player = out.players[i];
    player.is_lightgun = port.IsType(ArcadeDatabase::ControllerType::Lightgun);
    player.crosshair_enabled = port.crosshair_enabled;
    // With offscreen reload enabled, holding Reload reports the gun as off screen wherever it
    // points; x and y still carry the stored position.
    player.offscreen = port.gun_offscreen || (port.offscreen_reload && port.IsHeld(ROW_RELOAD));
    player.x = port.gun_x;
    player.y = port.gun_y;
    player.crosshair_scale = port.crosshair_scale;
    player.crosshair_image_path = port.crosshair_image_path;
  }
  out.border_enabled = g_input_state.sinden_border;
  out.border_size = g_input_state.sinden_border_width;
  return out;
}

void InstallInputHooks()
{
  // The current hooks are fetched and one entry is changed, so those installed by others survive.
  InputManager::Hooks input_hooks = InputManager::GetHooks();
  input_hooks.register_arcade_bindings = &RegisterFromHost;
  InputManager::InstallHooks(input_hooks);

  Hooks hooks;
  hooks.update_trackballs = &UpdateTrackballsForFrame;
  hooks.copy_port_settings = &CopyPortsWithGameDefaults;
  hooks.reset_service_pulse = [] { SetServicePulseDuration(0); };
  InstallHooks(hooks);

  // The table is passed by address and therefore has static storage.
  BoardHooks::Install(&LIGHTGUN_HOOKS);
}

// The table is kept by pointer, not copied, so it must outlive its use; null restores the real
// input manager.
void Internal::SetInputManagerCalls(const InputManagerCalls* calls)
{
  s_seams.input_manager = calls ? calls : &REAL_INPUT_MANAGER;
}

// A replacement must also stay alive until it is swapped out. Its functions are called with the
// state mutex held.
void Internal::SetClock(const Clock* clock)
{
  s_seams.clock = clock ? clock : &SYSTEM_CLOCK;
}

const InputManagerCalls& Internal::GetInputManagerCalls()
{
  return *s_seams.input_manager;
}

const Clock& Internal::GetClock()
{
  return *s_seams.clock;
}

// Fields are reset one by one because the record contains the mutex being held, so a new field
// needs its own line here. The replaceable tables and installed hooks stay as they are.
void Internal::ResetStateForTest()
{
  std::lock_guard lock(g_input_state.mutex);
  g_input_state.ports = {};
  g_input_state.operator_holds = {};
  g_input_state.service_pulse_duration = 0;
  g_input_state.service_pulse_deadline = 0;
  g_input_state.sinden_border = false;
  g_input_state.sinden_border_width = 4;
  g_input_state.display_area = DisplayArea();
}

} // namespace ArcadeInput
