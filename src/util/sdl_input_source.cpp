/*
 * Turns SDL2 game controllers and plain joysticks into bindings named "SDL-N/...", and drives
 * their rumble and LEDs. PollEvents drains SDL's queue into HandleEvent, which opens and closes
 * devices and passes axis, button and hat changes to InputManager under the device's player id.
 * The list m_controllers links that id to SDL's instance id and holds the open handles.
 * ParseKeyString and ConvertKeyToString translate between text and the key codes that the events
 * use, so all three must agree. Hints have to be set before the SDL subsystem starts, and devices
 * closed before it stops.
 */
#include "util/sdl_input_source.h"
#include "util/sdl_library.h"
#include "util/gamepad_axes.h"
#include "util/input_manager.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/settings_interface.h"

#include <algorithm>
#include <cmath>

LOG_CHANNEL(SDLInputSource);

namespace {

// SDL counts references per subsystem, so the start and the stop must use the same flags.
constexpr u32 SDL_INIT_FLAGS = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC;
constexpr const char* CONTROLLER_DB_FILENAME = "gamecontrollerdb.txt";
constexpr u32 NUM_AXES = SDL_CONTROLLER_AXIS_MAX;     // 6
constexpr u32 NUM_BUTTONS = SDL_CONTROLLER_BUTTON_MAX; // 21
// Raw joystick codes follow the game controller codes, so the number alone tells them apart: axis
// code 5 is a named controller axis, code 8 is raw axis 2. Likewise raw button 3 has code 24.
constexpr u32 FIRST_JOYSTICK_AXIS = NUM_AXES;
constexpr u32 FIRST_JOYSTICK_BUTTON = NUM_BUTTONS;
constexpr u32 DEFAULT_LED_COLORS[SDLInputSource::MAX_LED_COLORS] = {0x0000ff, 0xff0000, 0x00ff00, 0xffff00};
// Text forms of the colours above, used when the setting is missing; the numbers serve when its
// text can't be parsed. Both arrays must stay in step.
constexpr const char* DEFAULT_LED_TEXTS[SDLInputSource::MAX_LED_COLORS] = {"0000ff", "ff0000", "00ff00", "ffff00"};
// The name tables and key codes rest on these counts, so SDL headers with other counts stop the
// build instead of shifting the codes.
static_assert(NUM_AXES == 6 && NUM_BUTTONS == 21);

// Indexed by SDL's button number. These names are the binding text, so bindings written with an
// old name no longer parse once it is changed.
constexpr const char* s_button_names[NUM_BUTTONS] = {
  "A",         "B",          "X",            "Y",             "Back",   "Guide",   "Start",
  "LeftStick", "RightStick", "LeftShoulder", "RightShoulder", "DPadUp", "DPadDown", "DPadLeft",
  "DPadRight", "Misc1",      "Paddle1",      "Paddle2",       "Paddle3", "Paddle4", "Touchpad"};
// In the order of SDL's hat bits: up is 1, right 2, down 4 and left 8, so the bit number is the
// index.
constexpr const char* s_hat_directions[4] = {"North", "East", "South", "West"};

using SPC = StandardPadControl;
// Parallel to s_button_names. The buttons marked Unknown, from Misc1 on, still send events but are
// left out of the standard pad mapping.
constexpr SPC s_button_pad_controls[NUM_BUTTONS] = {
  SPC::FaceBottom,    SPC::FaceRight,      SPC::FaceLeft,    SPC::FaceTop,      SPC::Back,     SPC::Guide,
  SPC::Start,         SPC::LeftStickClick, SPC::RightStickClick, SPC::LeftShoulder, SPC::RightShoulder,
  SPC::DPadUp,        SPC::DPadDown,       SPC::DPadLeft,    SPC::DPadRight,    SPC::Unknown,  SPC::Unknown,
  SPC::Unknown,       SPC::Unknown,        SPC::Unknown,     SPC::Unknown};

// Covers the first 15 buttons, A to DPadRight.
constexpr const char* s_button_icons[15] = {
  "\xE2\x87\x93", "\xE2\x87\x92", "\xE2\x87\x90", "\xE2\x87\x91", "\xE2\x87\xBA", "\xEE\x80\x81",
  "\xE2\x87\xBB", "\xE2\x86\xBA", "\xE2\x86\xBB", "\xE2\x86\x98", "\xE2\x86\x99", "\xE2\x89\xBB",
  "\xE2\x89\xBD", "\xE2\x89\xBA", "\xE2\x89\xBC"};

// Leading hexadecimal digits as a 32-bit number; nothing without a digit or on overflow.
std::optional<u32> ParseLeadingHex(std::string_view text)
{
  // Wider than the result so that overflow shows: the value is at most 0xFFFFFFFF before each
  // step, and 16 times that plus 15 still fits.
  u64 value = 0;
  size_t digits = 0;
  for (const char ch : text)
  {
    u32 d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      break;
    value = value * 16 + d;
    if (value > 0xFFFFFFFFull)
      return std::nullopt;
    digits++;
  }
  // "ff8000 zz" yields 0xff8000, while "#ff8000" doesn't start with a digit and yields nothing.
  return (digits > 0) ? std::optional<u32>(static_cast<u32>(value)) : std::nullopt;
}

// An unsigned decimal number at the start of the text, and the text after its digits.
std::optional<std::pair<u32, std::string_view>> ParseLeadingUInt(std::string_view text)
{
  u64 value = 0;
  size_t pos = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
  {
    value = value * 10 + (text[pos] - '0');
    if (value > 0xFFFFFFFFull)
      return std::nullopt;
    pos++;
  }
  // Tells a missing number from zero: "Axis" has none, "Axis0" is valid.
  if (pos == 0)
    return std::nullopt;
  // "1East" gives 1 and "East"; the caller decides what the rest means.
  return std::make_pair(static_cast<u32>(value), text.substr(pos));
}

float ScaleAxis(s32 raw)
{
  return InputSource::NormalizeS16Axis(raw);
}

// Compares whole names with exact case. The index it returns doubles as the key code or the hat
// direction.
std::optional<u32> FindName(const char* const* names, u32 count, std::string_view name)
{
  for (u32 i = 0; i < count; i++)
  {
    if (name == names[i])
      return i;
  }
  return std::nullopt;
}

} // namespace

SDLInputSource::SDLInputSource() = default;

SDLInputSource::~SDLInputSource()
{
  // Shutdown must have run by now, as the destructor closes no device handles.
  Assert(m_controllers.empty());
}

// player_id must be below MAX_LED_COLORS, because it indexes both default tables.
u32 SDLInputSource::GetPlayerLEDColour(const SettingsInterface& si, u32 player_id)
{
  const std::string key = fmt::format("Player{}LED", player_id);
  const std::string text = si.GetStringValue("SDLExtra", key.c_str(), DEFAULT_LED_TEXTS[player_id]);
  return ParseLeadingHex(text).value_or(DEFAULT_LED_COLORS[player_id]);
}

void SDLInputSource::ReadSettings(const SettingsInterface& si)
{
  for (u32 i = 0; i < MAX_LED_COLORS; i++)
  {
    const u32 colour = GetPlayerLEDColour(si, i);
    // An unchanged colour is skipped, so a change to other settings sends nothing to the LEDs.
    if (colour == m_led_colors[i])
      continue;
    m_led_colors[i] = colour;
    const auto it = GetControllerDataForPlayerId(static_cast<int>(i));
    // On the first Initialize no controller is listed yet, so the search fails and g_sdl isn't
    // called before the library is loaded.
    if (it != m_controllers.end() && it->game_controller && g_sdl.SDL_GameControllerHasLED(it->game_controller))
      SetControllerLED(*it);
  }
  m_controller_enhanced_mode = si.GetBoolValue("InputSources", "SDLControllerEnhancedMode", false);
  m_controller_ps5_player_led = si.GetBoolValue("InputSources", "SDLPS5PlayerLED", false);
  m_sdl_hints = si.GetKeyValueList("SDLHints");
}

// The caller must have checked that the controller has an LED and that its player id is below
// MAX_LED_COLORS.
void SDLInputSource::SetControllerLED(DeviceRecord& cd)
{
  const u32 colour = m_led_colors[static_cast<u32>(cd.player_id)];
  // Splits 0xRRGGBB into bytes: 0xffff00 becomes 255, 255, 0.
  g_sdl.SDL_GameControllerSetLED(cd.game_controller, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

bool SDLInputSource::Initialize(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock)
{
  ReadSettings(si);
  // The lock is released while SDL loads and starts, so si must not be read from here on. Both
  // exits take it again, so the caller gets it back locked.
  settings_lock.unlock();
  Error error;
  if (!SDLLibrary::Load(&error))
  {
    ERROR_LOG("{}", error.GetDescription());
    settings_lock.lock();
    return false;
  }
  SetHints();
  const bool result = InitializeSubsystem();
  settings_lock.lock();
  return result;
}

void SDLInputSource::UpdateSettings(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock)
{
  const bool old_enhanced = m_controller_enhanced_mode;
  const bool old_ps5_led = m_controller_ps5_player_led;
  ReadSettings(si);
  // These two options reach SDL as hints, so a change means closing the devices and starting the
  // subsystem again. LED colours need no restart, as ReadSettings has already applied them.
  if (old_enhanced == m_controller_enhanced_mode && old_ps5_led == m_controller_ps5_player_led)
    return;

  settings_lock.unlock();
  ShutdownSubsystem();
  SetHints();
  // The restarted subsystem reports connected devices as added again, and the next poll opens
  // them.
  InitializeSubsystem();
  settings_lock.lock();
}

void SDLInputSource::SetHints()
{
  const InputManager::Hooks& hooks = InputManager::GetHooks();
  // A missing hook gives an empty path, which counts as no file below.
  const std::string user_db =
    hooks.get_data_root ? Path::Combine(hooks.get_data_root(), CONTROLLER_DB_FILENAME) : std::string();
  const std::string resource_db =
    hooks.get_overridable_resource_path ? hooks.get_overridable_resource_path(CONTROLLER_DB_FILENAME) : std::string();
  // The user's own file wins over the one in the resources; the two are not combined here.
  if (!user_db.empty() && FileSystem::FileExists(user_db.c_str()))
  {
    INFO_LOG("Using Controller DB from user directory: '{}'", user_db);
    g_sdl.SDL_SetHint(SDL_HINT_GAMECONTROLLERCONFIG_FILE, user_db.c_str());
  }
  else if (!resource_db.empty() && FileSystem::FileExists(resource_db.c_str()))
  {
    INFO_LOG("Using Controller DB from resources.");
    g_sdl.SDL_SetHint(SDL_HINT_GAMECONTROLLERCONFIG_FILE, resource_db.c_str());
  }
  else if (!m_missing_db_reported)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Info, "SetHints", "Controller DB not found, it should be named '{}'",
                       CONTROLLER_DB_FILENAME);
    // SetHints runs again on each restart, and this keeps the message from repeating.
    m_missing_db_reported = true;
  }

  g_sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, m_controller_enhanced_mode ? "1" : "0");
  g_sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, m_controller_enhanced_mode ? "1" : "0");
  g_sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_PLAYER_LED, m_controller_ps5_player_led ? "1" : "0");
  g_sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_WII, "1");
  g_sdl.SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS3, "1");
  // Applied last, so that entries from the settings can replace the values set above.
  for (const auto& [key, value] : m_sdl_hints)
    g_sdl.SDL_SetHint(key.c_str(), value.c_str());
}

bool SDLInputSource::InitializeSubsystem()
{
  if (g_sdl.SDL_InitSubSystem(SDL_INIT_FLAGS) < 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "InitializeSubsystem",
                       "SDL_InitSubSystem(SDL_INIT_JOYSTICK |SDL_INIT_GAMECONTROLLER | SDL_INIT_HAPTIC) failed");
    return false;
  }
  g_sdl.SDL_LogSetOutputFunction(&SDLInputSource::ForwardSDLLog, nullptr);
  g_sdl.SDL_LogSetAllPriority(SDL_LOG_PRIORITY_INFO);
  // ShutdownSubsystem checks this, so a failed start isn't followed by an unmatched quit.
  m_sdl_subsystem_initialized = true;
  INFO_LOG("{} controller mappings are loaded.", g_sdl.SDL_GameControllerNumMappings());
  return true;
}

void SDLInputSource::ShutdownSubsystem()
{
  // RemoveDevice erases the record it finds, so the front changes on each pass until the list is
  // empty. The handles must be closed while the subsystem is still running.
  while (!m_controllers.empty())
    RemoveDevice(m_controllers.front().joystick_id);
  if (m_sdl_subsystem_initialized)
  {
    g_sdl.SDL_QuitSubSystem(SDL_INIT_FLAGS);
    m_sdl_subsystem_initialized = false;
  }
}

void SDLInputSource::ForwardSDLLog(void*, int, SDL_LogPriority priority, const char* message)
{
  LOGLEVEL level;
  switch (priority)
  {
    case SDL_LOG_PRIORITY_VERBOSE:
    case SDL_LOG_PRIORITY_DEBUG:
      level = LOGLEVEL::Debug;
      break;
    case SDL_LOG_PRIORITY_INFO:
      level = LOGLEVEL::Info;
      break;
    case SDL_LOG_PRIORITY_WARN:
      level = LOGLEVEL::Warning;
      break;
    default:
      level = LOGLEVEL::Error;
      break;
  }
  // Levels grow with detail, so this drops messages more detailed than the current log level.
  if (level <= Log::GetLogLevel())
    Log::WriteWithFunction("SDL", "SDL", level, message);
}

bool SDLInputSource::ReloadDevices()
{
  SDL_Event ev;
  while (g_sdl.SDL_PollEvent(&ev))
    HandleEvent(&ev);
  // Device changes are handled through the events above, and the result is false even if some
  // arrived.
  return false;
}

void SDLInputSource::Shutdown()
{
  ShutdownSubsystem();
}

void SDLInputSource::PollEvents()
{
  SDL_Event ev;
  while (g_sdl.SDL_PollEvent(&ev))
    HandleEvent(&ev);
}

SDLInputSource::ControllerList::iterator SDLInputSource::GetControllerDataForJoystickId(int id)
{
  // SDL gives a replugged device a new instance id, so this id can't be used as a lasting name for
  // it.
  return std::find_if(m_controllers.begin(), m_controllers.end(),
                      [id](const DeviceRecord& cd) { return cd.joystick_id == id; });
}

SDLInputSource::ControllerList::iterator SDLInputSource::GetControllerDataForPlayerId(int id)
{
  return std::find_if(m_controllers.begin(), m_controllers.end(),
                      [id](const DeviceRecord& cd) { return cd.player_id == id; });
}

int SDLInputSource::GetFreePlayerId() const
{
  // Finds the lowest gap: with ids 0 and 2 in use it returns 1. The list is finite, so the loop
  // ends.
  for (int id = 0;; id++)
  {
    if (std::none_of(m_controllers.begin(), m_controllers.end(),
                     [id](const DeviceRecord& cd) { return cd.player_id == id; }))
    {
      return id;
    }
  }
}

bool SDLInputSource::HandleEvent(const SDL_Event* ev)
{
  switch (ev->type)
  {
    case SDL_CONTROLLERDEVICEADDED:
      INFO_LOG("Controller {} inserted", ev->cdevice.which);
      // Added events carry a device index, whereas removal and input events carry the instance id.
      OpenDevice(ev->cdevice.which, true);
      return true;

    case SDL_CONTROLLERDEVICEREMOVED:
      INFO_LOG("Controller {} removed", ev->cdevice.which);
      RemoveDevice(ev->cdevice.which);
      return true;

    case SDL_JOYDEVICEADDED:
      // SDL announces game controllers through this event too. They are opened by the controller
      // event, and opening them here as well would list them twice.
      if (g_sdl.SDL_IsGameController(ev->jdevice.which))
        return false;
      INFO_LOG("Joystick {} inserted", ev->jdevice.which);
      OpenDevice(ev->jdevice.which, false);
      return true;

    case SDL_JOYDEVICEREMOVED:
    {
      const auto it = GetControllerDataForJoystickId(ev->jdevice.which);
      // A game controller is dropped by its own removal event. If that came first, the record is
      // gone and RemoveDevice finds nothing.
      if (it != m_controllers.end() && it->game_controller)
        return false;
      INFO_LOG("Joystick {} removed", ev->jdevice.which);
      RemoveDevice(ev->jdevice.which);
      return true;
    }

    case SDL_CONTROLLERAXISMOTION:
    {
      // Events from a device that isn't in the list, such as one that failed to open, are ignored.
      const auto it = GetControllerDataForJoystickId(ev->caxis.which);
      if (it == m_controllers.end())
        return false;
      InputManager::InvokeEvents(
        InputManager::MakeSourceKey(InputSourceKind::SDL, it->player_id, InputSubtype::Axis, ev->caxis.axis),
        ScaleAxis(ev->caxis.value));
      return true;
    }

    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    {
      const auto it = GetControllerDataForJoystickId(ev->cbutton.which);
      if (it == m_controllers.end())
        return false;
      const u32 button = ev->cbutton.button;
      InputManager::InvokeEvents(
        InputManager::MakeSourceKey(InputSourceKind::SDL, it->player_id, InputSubtype::Button, button),
        (ev->type == SDL_CONTROLLERBUTTONDOWN) ? 1.0f : 0.0f,
        (button < NUM_BUTTONS) ? s_button_pad_controls[button] : StandardPadControl::Unknown);
      return true;
    }

    case SDL_JOYAXISMOTION:
    {
      // Mapped axes already arrive as controller axis events, so they are dropped here to avoid
      // double input. The map is empty for plain joysticks, which lets their axes through.
      const auto it = GetControllerDataForJoystickId(ev->jaxis.which);
      if (it == m_controllers.end() ||
          (ev->jaxis.axis < it->axis_used_in_gc_map.size() && it->axis_used_in_gc_map[ev->jaxis.axis]))
      {
        return false;
      }
      InputManager::InvokeEvents(InputManager::MakeSourceKey(InputSourceKind::SDL, it->player_id, InputSubtype::Axis,
                                                             FIRST_JOYSTICK_AXIS + ev->jaxis.axis),
                                 ScaleAxis(ev->jaxis.value));
      return true;
    }

    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    {
      // Same filter as for axes: extra buttons that the controller mapping doesn't use still come
      // through as raw ones.
      const auto it = GetControllerDataForJoystickId(ev->jbutton.which);
      if (it == m_controllers.end() ||
          (ev->jbutton.button < it->button_used_in_gc_map.size() && it->button_used_in_gc_map[ev->jbutton.button]))
      {
        return false;
      }
      InputManager::InvokeEvents(InputManager::MakeSourceKey(InputSourceKind::SDL, it->player_id,
                                                             InputSubtype::Button,
                                                             FIRST_JOYSTICK_BUTTON + ev->jbutton.button),
                                 (ev->type == SDL_JOYBUTTONDOWN) ? 1.0f : 0.0f);
      return true;
    }

    case SDL_JOYHATMOTION:
    {
      // last_hat_state is filled for plain joysticks alone, so hat events of game controllers stop
      // here.
      const auto it = GetControllerDataForJoystickId(ev->jhat.which);
      if (it == m_controllers.end() || ev->jhat.hat >= it->last_hat_state.size())
        return false;
      const u8 old_bits = it->last_hat_state[ev->jhat.hat];
      const u8 new_bits = ev->jhat.value;
      it->last_hat_state[ev->jhat.hat] = new_bits;
      // SDL reports the whole hat state, so XOR finds what changed. Moving hat 0 from up (1) to
      // up-right (3) changes bit 1 and sends a press for code 1, "Hat0East", while North stays
      // held.
      const u8 changed = old_bits ^ new_bits;
      for (u32 bit = 0; bit < 4; bit++)
      {
        if (!(changed & (1u << bit)))
          continue;
        InputManager::InvokeEvents(InputManager::MakeSourceKey(InputSourceKind::SDL, it->player_id, InputSubtype::Hat,
                                                               ev->jhat.hat * 4u + bit),
                                   (old_bits & (1u << bit)) ? 0.0f : 1.0f);
      }
      return true;
    }

    default:
      return false;
  }
}

bool SDLInputSource::OpenDevice(int index, bool is_gamecontroller)
{
  SDL_GameController* gcontroller = nullptr;
  SDL_Joystick* joystick;
  if (is_gamecontroller)
  {
    gcontroller = g_sdl.SDL_GameControllerOpen(index);
    // This joystick handle belongs to the game controller, so RemoveDevice closes one or the
    // other, never both.
    joystick = gcontroller ? g_sdl.SDL_GameControllerGetJoystick(gcontroller) : nullptr;
  }
  else
  {
    joystick = g_sdl.SDL_JoystickOpen(index);
  }
  if (!gcontroller && !joystick)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "OpenDevice", "Failed to open controller {}", index);
    return false;
  }

  const int joystick_id = g_sdl.SDL_JoystickInstanceID(joystick);
  int player_id =
    gcontroller ? g_sdl.SDL_GameControllerGetPlayerIndex(gcontroller) : g_sdl.SDL_JoystickGetPlayerIndex(joystick);
  // The player id becomes the N in "SDL-N", so two devices must not share it. If a second pad also
  // reports 0, it gets the lowest free id, 1.
  if (player_id < 0 || GetControllerDataForPlayerId(player_id) != m_controllers.end())
  {
    const int free_id = GetFreePlayerId();
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "OpenDevice",
                       "Controller {} (joystick {}) returned player ID {}, which is invalid or in use. Using ID {} "
                       "instead.",
                       index, joystick_id, player_id, free_id);
    player_id = free_id;
  }

  const char* sdl_name = gcontroller ? g_sdl.SDL_GameControllerName(gcontroller) : g_sdl.SDL_JoystickName(joystick);
  const std::string name = sdl_name ? sdl_name : "Unknown Device";
  VERBOSE_LOG("Opened {} {} (instance id {}, player id {}): {}", is_gamecontroller ? "game controller" : "joystick",
              index, joystick_id, player_id, name);

  DeviceRecord cd;
  cd.player_id = player_id;
  cd.joystick_id = joystick_id;
  cd.game_controller = gcontroller;
  cd.joystick = joystick;

  if (gcontroller)
  {
    const int num_axes = g_sdl.SDL_JoystickNumAxes(joystick);
    const int num_buttons = g_sdl.SDL_JoystickNumButtons(joystick);
    // SDL returns a negative count on error, which must not reach resize.
    cd.axis_used_in_gc_map.resize(std::max(num_axes, 0), false);
    cd.button_used_in_gc_map.resize(std::max(num_buttons, 0), false);
    // Marks the raw inputs that the mapping uses, so that HandleEvent can skip them. The type is
    // tested first because bind.value is a union, and the range because the number indexes the
    // vectors.
    const auto mark = [&cd, num_axes, num_buttons](const SDL_GameControllerButtonBind& bind) {
      if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS && bind.value.axis >= 0 && bind.value.axis < num_axes)
        cd.axis_used_in_gc_map[bind.value.axis] = true;
      else if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON && bind.value.button >= 0 &&
               bind.value.button < num_buttons)
        cd.button_used_in_gc_map[bind.value.button] = true;
    };
    for (u32 i = 0; i < NUM_AXES; i++)
      mark(g_sdl.SDL_GameControllerGetBindForAxis(gcontroller, static_cast<SDL_GameControllerAxis>(i)));
    for (u32 i = 0; i < NUM_BUTTONS; i++)
      mark(g_sdl.SDL_GameControllerGetBindForButton(gcontroller, static_cast<SDL_GameControllerButton>(i)));
    VERBOSE_LOG("Controller {} has {} axes and {} buttons", player_id, num_axes, num_buttons);

    // A rumble of zero strength can't be felt, but its result tells whether the controller
    // supports rumble.
    cd.use_game_controller_rumble = (g_sdl.SDL_GameControllerRumble(gcontroller, 0, 0, 0) == 0);
    if (cd.use_game_controller_rumble)
      VERBOSE_LOG("Rumble is supported on '{}' via gamecontroller", name);
  }
  else
  {
    const int num_hats = g_sdl.SDL_JoystickNumHats(joystick);
    cd.last_hat_state.resize(std::max(num_hats, 0), 0);
    VERBOSE_LOG("Joystick {} has {} axes, {} buttons and {} hats", player_id, g_sdl.SDL_JoystickNumAxes(joystick),
                g_sdl.SDL_JoystickNumButtons(joystick), num_hats);
  }

  // The fallback is SDL's haptic interface: first a left/right effect with two strengths, then
  // simple rumble with one.
  if (!cd.use_game_controller_rumble)
  {
    SDL_Haptic* haptic = g_sdl.SDL_HapticOpenFromJoystick(joystick);
    if (haptic)
    {
      SDL_HapticEffect ef = {};
      ef.leftright.type = SDL_HAPTIC_LEFTRIGHT;
      // A starting value: SendRumbleUpdate sets the length and both magnitudes before it runs the
      // effect.
      ef.leftright.length = 1000;
      const int ef_id = g_sdl.SDL_HapticNewEffect(haptic, &ef);
      // Zero is a valid effect id; a negative one means failure.
      if (ef_id >= 0)
      {
        cd.haptic = haptic;
        cd.haptic_left_right_effect = ef_id;
      }
      else
      {
        NAMED_FUNCTION_LOG(LOGLEVEL::Error, "OpenDevice", "Failed to create haptic left/right effect: {}",
                           g_sdl.SDL_GetError());
        if (g_sdl.SDL_HapticRumbleSupported(haptic) && g_sdl.SDL_HapticRumbleInit(haptic) == 0)
        {
          // The handle is kept without an effect id, and that selects simple rumble in
          // SendRumbleUpdate.
          cd.haptic = haptic;
        }
        else
        {
          NAMED_FUNCTION_LOG(LOGLEVEL::Error, "OpenDevice", "No haptic rumble supported: {}", g_sdl.SDL_GetError());
          // cd doesn't hold this handle, so RemoveDevice would not close it.
          g_sdl.SDL_HapticClose(haptic);
        }
      }
    }
    if (cd.haptic)
      VERBOSE_LOG("Rumble is supported on '{}' via haptic", name);
  }
  if (!cd.haptic && !cd.use_game_controller_rumble)
    VERBOSE_LOG("Rumble is not supported on '{}'", name);

  // Player ids can go past the colour table, and SetControllerLED indexes it without a check.
  if (gcontroller && player_id >= 0 && static_cast<u32>(player_id) < MAX_LED_COLORS &&
      g_sdl.SDL_GameControllerHasLED(gcontroller))
  {
    SetControllerLED(cd);
  }

  // cd is moved from here, so the call below uses the local player_id and name.
  m_controllers.push_back(std::move(cd));
  InputManager::OnInputDeviceConnected(fmt::format("SDL-{}", player_id), name);
  return true;
}

bool SDLInputSource::RemoveDevice(int joystick_index)
{
  const auto it = GetControllerDataForJoystickId(joystick_index);
  if (it == m_controllers.end())
    return false;

  // Has to come before the erase, as it takes the player id from the record.
  InputManager::OnInputDeviceDisconnected(
    InputManager::MakeSourceKey(InputSourceKind::SDL, it->player_id, InputSubtype::Button, 0),
    fmt::format("SDL-{}", it->player_id));

  // The haptic device was opened from the joystick, so it is closed first.
  if (it->haptic)
    g_sdl.SDL_HapticClose(it->haptic);
  if (it->game_controller)
    g_sdl.SDL_GameControllerClose(it->game_controller);
  else
    g_sdl.SDL_JoystickClose(it->joystick);
  m_controllers.erase(it);
  return true;
}

// Suffixes are tested before prefixes, and the button table comes last. Text that matches nothing
// gives no key.
std::optional<InputBindingKey> SDLInputSource::ParseKeyString(std::string_view device, std::string_view binding)
{
  const std::optional<u32> player_id = ParseDeviceIndex(device, "SDL-");
  // An empty binding has to stop here, since binding[0] is read below.
  if (!player_id.has_value() || binding.empty())
    return std::nullopt;

  // Starts as button 0. The button paths below set just the code, while the others also replace
  // the type.
  InputBindingKey key = InputManager::MakeSourceKey(InputSourceKind::SDL, *player_id, InputSubtype::Button, 0);

  if (binding.ends_with("Motor"))
    return ParseMotorKey(key, binding);
  if (binding.ends_with("Haptic"))
  {
    key.control_type = InputSubtype::Haptic;
    return key;
  }

  const auto parse_axis = [&key](std::string_view rest, InputModifier range) -> std::optional<InputBindingKey> {
    key.control_type = InputSubtype::Axis;
    key.range = range;
    if (rest.starts_with("Axis"))
    {
      // "-Axis2~" gives code 6 + 2 = 8 with the negative half and the inverted flag.
      const auto number = ParseLeadingUInt(rest.substr(4));
      if (!number.has_value())
        return std::nullopt;
      key.code = FIRST_JOYSTICK_AXIS + number->first;
      key.inverted = (number->second == "~") ? 1 : 0;
      return key;
    }
    const std::optional<u32> axis = FindName(GamepadAxes::NAMES, NUM_AXES, rest);
    if (!axis.has_value())
      return std::nullopt;
    key.code = *axis;
    return key;
  };

  if (binding[0] == '+' || binding[0] == '-')
    return parse_axis(binding.substr(1), (binding[0] == '-') ? InputModifier::NegativeHalf : InputModifier::None);
  if (binding.starts_with("Full"))
    return parse_axis(binding.substr(4), InputModifier::WholeAxis);

  if (binding.starts_with("Hat"))
  {
    const auto number = ParseLeadingUInt(binding.substr(3));
    if (!number.has_value())
      return std::nullopt;
    const std::optional<u32> dir = FindName(s_hat_directions, 4, number->second);
    if (!dir.has_value())
      return std::nullopt;
    key.control_type = InputSubtype::Hat;
    // "Hat1East" becomes 1 * 4 + 1 = 5, the code that HandleEvent sends for that direction.
    key.code = number->first * 4 + *dir;
    return key;
  }

  if (binding.starts_with("Button"))
  {
    // "Button3" gets code 21 + 3 = 24. A bare "Button" falls through to the name table and isn't
    // found there.
    if (const auto number = ParseLeadingUInt(binding.substr(6)))
    {
      key.code = FIRST_JOYSTICK_BUTTON + number->first;
      return key;
    }
  }

  if (const std::optional<u32> button = FindName(s_button_names, NUM_BUTTONS, binding))
  {
    key.code = *button;
    return key;
  }
  return std::nullopt;
}

// The inverse of ParseKeyString, so a change to the format here needs the same change there. Keys
// of another source or an unlisted type give an empty string.
TinyString SDLInputSource::ConvertKeyToString(InputBindingKey key)
{
  TinyString ret;
  if (key.kind != InputSourceKind::SDL)
    return ret;

  const u32 player = key.device_index;
  switch (key.control_type)
  {
    case InputSubtype::Button:
      if (key.code < NUM_BUTTONS)
        ret.format("SDL-{}/{}", player, s_button_names[key.code]);
      else
        ret.format("SDL-{}/Button{}", player, key.code - FIRST_JOYSTICK_BUTTON);
      break;
    case InputSubtype::Axis:
      if (key.code < NUM_AXES)
        ret.format("SDL-{}/{}{}", player, AxisPrefix(key), GamepadAxes::NAMES[key.code]);
      else
        ret.format("SDL-{}/{}Axis{}{}", player, AxisPrefix(key), key.code - FIRST_JOYSTICK_AXIS,
                   key.inverted ? "~" : "");
      break;
    case InputSubtype::Hat:
      // Code 5 splits into hat 1 and direction 1, "Hat1East".
      ret.format("SDL-{}/Hat{}{}", player, key.code / 4, s_hat_directions[key.code % 4]);
      break;
    case InputSubtype::Motor:
      // Motor code 0 is the large motor and 1 the small one, the same order as in
      // rumble_intensity.
      ret.format("SDL-{}/{}Motor", player, key.code ? "Small" : "Large");
      break;
    case InputSubtype::Haptic:
      ret.format("SDL-{}/Haptic", player);
      break;
    default:
      break;
  }
  return ret;
}

TinyString SDLInputSource::ConvertKeyToDisplayText(InputBindingKey key)
{
  TinyString ret;
  if (key.kind != InputSourceKind::SDL)
    return ret;
  const char* icon = nullptr;
  // The size check keeps buttons 15 to 20 and raw ones from reading past the icon table; their
  // text stays empty.
  if (key.control_type == InputSubtype::Button && key.code < std::size(s_button_icons))
    icon = s_button_icons[key.code];
  else if (key.control_type == InputSubtype::Axis)
    icon = GamepadAxes::GetHalfAxisIcon(key);
  if (icon)
    ret.format("SDL-{}  {}", static_cast<u32>(key.device_index), icon);
  return ret;
}

std::vector<std::pair<std::string, std::string>> SDLInputSource::EnumerateDevices()
{
  std::vector<std::pair<std::string, std::string>> ret;
  for (const DeviceRecord& cd : m_controllers)
  {
    const char* name =
      cd.game_controller ? g_sdl.SDL_GameControllerName(cd.game_controller) : g_sdl.SDL_JoystickName(cd.joystick);
    ret.emplace_back(fmt::format("SDL-{}", cd.player_id), name ? name : "Unknown Device");
  }
  return ret;
}

std::vector<InputBindingKey> SDLInputSource::EnumerateMotors()
{
  std::vector<InputBindingKey> ret;
  for (const DeviceRecord& cd : m_controllers)
  {
    // Devices with two separate strengths offer two motor keys, one with simple rumble a single
    // haptic key, and one without rumble none.
    if (cd.use_game_controller_rumble || cd.haptic_left_right_effect >= 0)
    {
      ret.push_back(InputManager::MakeSourceKey(InputSourceKind::SDL, cd.player_id, InputSubtype::Motor, 0));
      ret.push_back(InputManager::MakeSourceKey(InputSourceKind::SDL, cd.player_id, InputSubtype::Motor, 1));
    }
    else if (cd.haptic)
    {
      ret.push_back(InputManager::MakeSourceKey(InputSourceKind::SDL, cd.player_id, InputSubtype::Haptic, 0));
    }
  }
  return ret;
}

bool SDLInputSource::GetStandardPadMapping(std::string_view device, StandardPadMapping* mapping)
{
  const std::optional<u32> player_id = ParseDeviceIndex(device, "SDL-");
  if (!player_id.has_value())
    return false;
  const auto it = GetControllerDataForPlayerId(static_cast<int>(*player_id));
  // A plain joystick has no mapping that says which input is which, so no standard pad can be
  // derived from it.
  if (it == m_controllers.end() || !it->game_controller)
    return false;

  GamepadAxes::AppendAxisMapping(mapping, fmt::format("SDL-{}", *player_id));
  for (u32 i = 0; i < NUM_BUTTONS; i++)
  {
    if (s_button_pad_controls[i] != SPC::Unknown)
      mapping->emplace_back(s_button_pad_controls[i], fmt::format("SDL-{}/{}", *player_id, s_button_names[i]));
  }
  // The same test as in EnumerateMotors for a device with two separate strengths.
  const bool motors = it->use_game_controller_rumble || it->haptic_left_right_effect >= 0;
  mapping->emplace_back(SPC::SmallMotor, fmt::format("SDL-{}/{}", *player_id, motors ? "SmallMotor" : "Haptic"));
  mapping->emplace_back(SPC::LargeMotor, fmt::format("SDL-{}/{}", *player_id, motors ? "LargeMotor" : "Haptic"));
  return true;
}

void SDLInputSource::SetMotorIntensity(InputBindingKey key, float intensity)
{
  // Other keys are ignored, which lets the overload below pass its two keys on unchecked.
  if (key.kind != InputSourceKind::SDL ||
      (key.control_type != InputSubtype::Motor && key.control_type != InputSubtype::Haptic))
  {
    return;
  }
  const auto it = GetControllerDataForPlayerId(key.device_index);
  if (it == m_controllers.end())
    return;
  // intensity must lie between 0 and 1 to fit 16 bits: 0.5 becomes 32767. The other motor's stored
  // strength is sent along unchanged.
  it->rumble_intensity[std::min<u32>(key.code, 1)] = static_cast<u16>(intensity * 65535.0f);
  SendRumbleUpdate(&*it);
}

void SDLInputSource::SetMotorIntensity(InputBindingKey large_key, InputBindingKey small_key, float large_intensity,
                                       float small_intensity)
{
  // Two motors of one device are both stored before a single update, so no half-changed state is
  // sent in between.
  if (large_key.kind == InputSourceKind::SDL && small_key.kind == InputSourceKind::SDL &&
      large_key.control_type == InputSubtype::Motor && small_key.control_type == InputSubtype::Motor &&
      large_key.device_index == small_key.device_index)
  {
    const auto it = GetControllerDataForPlayerId(large_key.device_index);
    if (it == m_controllers.end())
      return;
    it->rumble_intensity[std::min<u32>(large_key.code, 1)] = static_cast<u16>(large_intensity * 65535.0f);
    it->rumble_intensity[std::min<u32>(small_key.code, 1)] = static_cast<u16>(small_intensity * 65535.0f);
    SendRumbleUpdate(&*it);
    return;
  }
  SetMotorIntensity(large_key, large_intensity);
  SetMotorIntensity(small_key, small_intensity);
}

void SDLInputSource::SendRumbleUpdate(DeviceRecord* cd)
{
  // Tested in the same order as OpenDevice sets them up; the first that applies is used.
  if (cd->use_game_controller_rumble)
  {
    // Two zero strengths stop the rumble, so this branch needs no separate stop call.
    g_sdl.SDL_GameControllerRumble(cd->game_controller, cd->rumble_intensity[0], cd->rumble_intensity[1], 65535);
    return;
  }
  if (cd->haptic_left_right_effect >= 0)
  {
    // The effect below is run with an infinite repeat count, so zero has to stop it explicitly.
    if (cd->rumble_intensity[0] == 0 && cd->rumble_intensity[1] == 0)
    {
      g_sdl.SDL_HapticStopEffect(cd->haptic, cd->haptic_left_right_effect);
      return;
    }
    SDL_HapticEffect ef = {};
    ef.leftright.type = SDL_HAPTIC_LEFTRIGHT;
    ef.leftright.length = 65535;
    ef.leftright.large_magnitude = cd->rumble_intensity[0];
    ef.leftright.small_magnitude = cd->rumble_intensity[1];
    // Changes the effect made in OpenDevice instead of creating another, so its id stays valid for
    // later updates.
    g_sdl.SDL_HapticUpdateEffect(cd->haptic, cd->haptic_left_right_effect, &ef);
    g_sdl.SDL_HapticRunEffect(cd->haptic, cd->haptic_left_right_effect, SDL_HAPTIC_INFINITY);
    return;
  }
  if (cd->haptic)
  {
    // Simple rumble has one strength from 0 to 1, so the stronger motor decides: 16384 and 65535
    // give 1.0.
    const float strength =
      static_cast<float>(std::max(cd->rumble_intensity[0], cd->rumble_intensity[1])) / 65535.0f;
    if (strength > 0.0f)
      g_sdl.SDL_HapticRumblePlay(cd->haptic, strength, 65535);
    else
      g_sdl.SDL_HapticRumbleStop(cd->haptic);
  }
}
