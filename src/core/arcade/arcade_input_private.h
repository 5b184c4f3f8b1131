// The arcade input's shared state and what its tests reach besides the public calls.
#pragma once

#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_input.h"

#include "util/input_types.h"

#include <mutex>
#include <optional>

namespace ArcadeInput {

inline constexpr std::string_view INPUT_MODE_BOUND_AXIS = "BoundAxis";
inline constexpr std::string_view INPUT_MODE_RAW_DEVICE = "NativeRawInputDevice";

struct PortState
{
  struct ButtonRamp
  {
    s32 direction = 0;
    float ramp = 0.0f;
    float carry = 0.0f; // fractional count owed to the next frame
  };

  struct Curve
  {
    float dead_zone = 0.0f;
    float sensitivity = 1.0f;
  };

  u8 controller_type = 0;
  u8 joystick_mode = 0;
  std::string layout;
  std::string input_mode;
  std::string physical_device;
  float x_sensitivity = 1.0f;
  float y_sensitivity = 1.0f;
  bool invert_x = false;
  bool invert_y = false;
  bool offscreen_reload = true;
  bool crosshair_enabled = false;
  s32 crosshair_scale = 100;
  std::string crosshair_image_path;
  float gun_x = 0.5f;
  float gun_y = 0.5f;
  bool gun_offscreen = false;
  std::array<bool, 2> pointer_full_axis = {};
  std::array<float, 2> pointer_axis = {};
  std::array<s32, 2> trackball_counts = {};
  bool trackball_buttons_as_axis = false;
  std::array<ButtonRamp, 2> trackball_ramp = {};
  std::array<float, 4> sticks = {0.5f, 0.5f, 0.5f, 0.5f};
  float steering = 0.5f;
  float steering_analog = 0.5f;
  std::array<s32, 2> steering_holds = {}; // left, right
  std::array<float, 3> pedals = {};       // accelerator, brake, clutch
  std::array<Curve, 4> curves = {};       // steering, accelerator, brake, clutch
  u64 press_sequence = 0;
  std::array<u64, 4> direction_press_order = {};
  std::array<s32, NUM_DIGITAL_CONTROLS> holds = {};

  bool IsHeld(u8 row) const { return holds[row] != 0; }
  bool IsType(ArcadeDatabase::ControllerType type) const { return controller_type == static_cast<u8>(type); }
};

struct DisplayArea
{
  float left = 0.0f;
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
  float border_x = 0.0f;
  float border_y = 0.0f;
};

struct InputState
{
  std::mutex mutex; // guards everything below
  std::array<PortState, NUM_PORTS> ports;
  std::array<s32, 4> operator_holds = {};
  u32 service_pulse_duration = 0; // milliseconds
  u64 service_pulse_deadline = 0; // system clock ticks
  bool sinden_border = false;
  s32 sinden_border_width = 4;
  DisplayArea display_area;
};

extern InputState g_input_state;

// Settings of a port section as the registration reads them.
std::string PortSection(u32 port);
void ReadPortSettings(const SettingsInterface& si, const char* section, PortState& port);
s32 ClampSindenBorderWidth(s32 width);
std::string ResolveCrosshairImagePath(std::string_view path);

// A direction reads pressed when held and, on a four-way port, it is the most recent press.
bool IsDirectionActive(const PortState& port, u8 row);

// Cabinet latches (called with the input mutex held).
void SyncBoardCabinetInputs(u32 port);
void ForwardOperatorInput(OperatorControl control, bool pressed);
void ForwardGunPosition(u32 port);
void ForwardTrackballMotion(u32 port, s32 dx, s32 dy);
void StepHeartLevel(bool increase);
bool IsGQGunCabinetRunning();

// Per-frame trackball motion, installed as the core's update_trackballs hook.
void UpdateTrackballsForFrame();

// The services the input code calls outside itself; tests replace them.
struct InputManagerCalls
{
  std::optional<InputBindingKey> (*parse_binding)(std::string_view binding);
  std::string (*binding_to_string)(InputBindingInfo::Type type, InputBindingKey key);
  void (*add_binding)(std::string_view binding, const InputManager::BindingHandler& handler);
  void (*add_pointer_axis_binding)(std::string_view device, InputManager::PointerMoveCallback callback);
  void (*add_device_pointer_callback)(std::string_view device, InputManager::DevicePointerCallback callback);
  bool (*set_device_pointer_position)(std::string_view device, float x, float y);
};

struct Clock
{
  u64 (*current_ticks)();
  u32 (*ticks_per_second)();
  double (*video_frame_rate)();
};

namespace Internal {
// Null arguments restore the real input manager and the system clock.
void SetInputManagerCalls(const InputManagerCalls* calls);
void SetClock(const Clock* clock);
const InputManagerCalls& GetInputManagerCalls();
const Clock& GetClock();

// Every port, operator count, pulse and display area back to the start-up defaults.
void ResetStateForTest();
// Forgets the layout tables so that the next lookup builds them again from the database.
void ResetLayoutTablesForTest();
} // namespace Internal

} // namespace ArcadeInput
