// Arcade controls: four player ports configured from the settings, fed by the input manager's
// bindings and read by the boards by control name. The control layouts of the database say which
// controls a game's panel has.
#pragma once

#include "core/arcade_input.h"
#include "core/board_hooks.h"

#include "common/types.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class SettingsInterface;

namespace ArcadeInput {

static constexpr u32 NUM_PORTS = 4;
static constexpr u32 NUM_DIGITAL_CONTROLS = 55;

// Every digital control by its row in a port's hold counts; the bindings, the board queries and
// the cabinet latches share these numbers.
inline constexpr std::array<std::string_view, NUM_DIGITAL_CONTROLS> DIGITAL_CONTROL_NAMES = {
  "Left",          "Right",      "Up",          "Down",        "Button1",     "Button2",     "Button3",
  "Button4",       "Button5",    "Button6",     "Coin",        "Start",       "Trigger",     "Reload",
  "GSRIncrease",   "GSRDecrease", "GearUp",     "GearDown",    "Handbrake",   "View",        "Horn",
  "MusicNext",     "MusicPrevious", "Select",   "SelectUp",    "SelectDown",  "SelectLeft",  "SelectRight",
  "Enter",         "Sensor",     "MahjongA",    "MahjongB",    "MahjongC",    "MahjongD",    "MahjongE",
  "MahjongF",      "MahjongG",   "MahjongH",    "MahjongI",    "MahjongJ",    "MahjongK",    "MahjongL",
  "MahjongM",      "MahjongN",   "MahjongKan",  "MahjongPon",  "MahjongChi",  "MahjongReach", "MahjongRon",
  "Button7",       "Button8",    "TrackballLeft", "TrackballRight", "TrackballUp", "TrackballDown",
};

// Rows the input code itself needs by number.
enum DigitalRow : u8
{
  ROW_LEFT = 0,
  ROW_RIGHT = 1,
  ROW_UP = 2,
  ROW_DOWN = 3,
  ROW_BUTTON1 = 4,
  ROW_BUTTON2 = 5,
  ROW_BUTTON3 = 6,
  ROW_BUTTON4 = 7,
  ROW_COIN = 10,
  ROW_START = 11,
  ROW_TRIGGER = 12,
  ROW_RELOAD = 13,
  ROW_GSR_INCREASE = 14,
  ROW_GSR_DECREASE = 15,
  ROW_TRACKBALL_LEFT = 51,
  ROW_TRACKBALL_RIGHT = 52,
  ROW_TRACKBALL_UP = 53,
  ROW_TRACKBALL_DOWN = 54,
};

std::optional<u8> FindDigitalRow(std::string_view name);

// Analog controls the boards read: the sticks, the combined steering and the pedals.
inline constexpr std::array<std::string_view, 8> AXIS_NAMES = {
  "LeftStickX", "LeftStickY", "RightStickX", "RightStickY", "Steering", "Accelerator", "Brake", "Clutch",
};

enum class OperatorControl : u8
{
  Service = 0,
  Test = 1,
  CyberLeadModeA = 2,
  CyberLeadModeB = 3,
};

enum class StickAxis : u8
{
  LeftStickX = 0,
  LeftStickY = 1,
  RightStickX = 2,
  RightStickY = 3,
};

enum class DrivingAxis : u8
{
  Steering = 0,
  Accelerator = 1,
  Brake = 2,
  Clutch = 3,
};

// --- Control layouts ---------------------------------------------------------------------------
// Views into the loaded database, which lives until the process ends.

struct LayoutControl
{
  std::string_view key;
  std::string_view display_name;
  u8 kind; // 0 button, 1 axis
};

struct LayoutInfo
{
  std::string_view id;
  std::string_view display_name;
  u8 controller_type; // ArcadeDatabase::ControllerType
  u8 joystick_mode;   // ArcadeDatabase::JoystickMode
  const LayoutControl* controls;
  u32 control_count;

  std::span<const LayoutControl> Controls() const { return {controls, control_count}; }
  bool HasControl(std::string_view key, u8 kind) const;
};

struct PortDefault
{
  u8 controller_type;
  u8 joystick_mode;
  std::string_view layout;
};

struct GamePortDefaults
{
  std::string_view set_name;
  std::array<PortDefault, NUM_PORTS> ports;
};

// The first call of any of these builds both tables from the database, once per process; a
// database that fails to load leaves them empty.
std::span<const LayoutInfo> GetControlLayouts();
const LayoutInfo* FindControlLayout(std::string_view name);
const GamePortDefaults* FindGamePortDefaults(std::string_view set_name);

// --- Port settings -----------------------------------------------------------------------------

// The stored name of a port's "Type": "none", "arcade", ... "mahjong"; "none" for a type above 6.
std::string_view GetControllerTypeSettingName(u8 controller_type);
// The type of a stored name, compared exactly; none for anything not recognised.
u8 ParseControllerTypeSetting(std::string_view text);

// The 44 binding keys of a port section, in their fixed order.
std::span<const char* const> GetPortBindingKeys();

// Rewrites the four "ArcadeControllerPortN" sections of `destination` from `source`; with a row the
// port types and layouts come from the row. Touches no live input state.
void LoadPortConfig(SettingsInterface& destination, const SettingsInterface& source, const GamePortDefaults* defaults);

// Brings port 1's Raw Input light gun into step with the host pointer (fractions of the window).
void UpdatePointerPosition(float x, float y);

// Where the game picture lies in the host window and the Sinden border's thickness, as fractions.
void SetLightgunDisplayArea(float left, float top, float right, float bottom, float border_x, float border_y);

// --- Bindings ----------------------------------------------------------------------------------

// Starts the ports over and registers one callback per binding. Runs inside the input manager's
// reload with its bindings lock held. `game_si` is the running game's layer, or null.
void RegisterBindings(const SettingsInterface& si, const SettingsInterface& base_si, std::string_view game_set_name,
                      const SettingsInterface* game_si);

// The common target of every digital binding: a press (value > 0) adds a holder, a release drops one.
void SetDigitalInput(u32 port, u8 row, s32 value);

// --- Board queries -----------------------------------------------------------------------------
// `port` is 0 to 3; any other port answers false or 0.

bool IsButtonPressed(u32 port, std::string_view name);
// Several controls under one lock: bit i of the answer is set when queries[i] reads pressed, by the
// rules of IsButtonPressed. At most 32 queries; rows come from FindDigitalRow.
struct ButtonQuery
{
  u32 port;
  u8 row;
};
u32 ArePressed(std::span<const ButtonQuery> queries);
bool LayoutHasButton(u32 port, std::string_view name);
float GetAxisValue(u32 port, std::string_view name);
bool LayoutHasAxis(u32 port, std::string_view name);

// A non-zero duration makes each Service press read as held for at least that long.
void SetServicePulseDuration(u32 milliseconds);
bool IsOperatorInputActive(std::string_view name);

// The X and Y trackball counters of ports 0-3, in that order, read together.
std::array<s32, 2 * NUM_PORTS> GetTrackballCounters();

// Light guns of ports 1 to 3 and the Sinden border, the record the presentation reads as well.
using LightgunState = BoardHooks::Lightguns::State;
LightgunState GetLightgunState();

// Per-frame trackball motion: ArcadeInput::UpdateTrackballs() of the core header reaches it once
// the hooks are installed.

// Fills the input manager's arcade registration, the core's arcade input hooks and the light-gun
// record the presentation reads. Called once at start-up, before the first binding reload.
void InstallInputHooks();

} // namespace ArcadeInput
