/*
 * Runs the real SDL source against virtual joysticks that SDL itself provides, covering binding
 * texts, input events, rumble, LED colours and player numbering. Attach creates a device and polls
 * so the source opens it; a test then sets virtual buttons, axes or hats, and TakeEvents polls
 * again and hands over what reached the intercept hook. Output goes the other way, through SDL's
 * device callbacks into a VirtualPad. Opening a device can itself produce events, so tests call
 * TakeEvents once before they inject input.
 */
#include "input_test_fakes.h"

#include "util/sdl_input_source.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

using namespace InputTest;

namespace {

struct VirtualPad
{
  std::vector<std::pair<u16, u16>> rumbles;
  std::vector<u32> leds;
};

// SDL passes back the userdata set in the device description, here the pad's address. Returning 0
// tells SDL that the call succeeded.
int RecordRumble(void* userdata, Uint16 low, Uint16 high)
{
  static_cast<VirtualPad*>(userdata)->rumbles.emplace_back(low, high);
  return 0;
}

int RecordLED(void* userdata, Uint8 r, Uint8 g, Uint8 b)
{
  // Packs the colour as 0xRRGGBB, the form the settings use: 0x12, 0x34 and 0x56 become 0x123456.
  static_cast<VirtualPad*>(userdata)->leds.push_back((u32(r) << 16) | (u32(g) << 8) | b);
  return 0;
}

class SDLSourceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetInputManager();
    InputManager::SetHook([this](InputBindingKey key, float value) {
      events.emplace_back(std::string(source.ConvertKeyToString(key).view()), value);
      return InputInterceptHook::CallbackResult::ConsumeEvent;
    });
    // Initialize takes the settings lock by reference and expects it to be held, as UpdateSettings
    // does.
    std::unique_lock lock(settings_mutex);
    ASSERT_TRUE(source.Initialize(settings, lock));
  }

  void TearDown() override
  {
    InputManager::RemoveHook();
    // The source closes its devices before they are detached below, and the hook that uses the
    // source is already gone by then.
    source.Shutdown();
    for (const int index : attached)
      SDL_JoystickDetachVirtual(index);
  }

  // Attaches a virtual device and polls so that the source opens it; returns SDL's handle to it.
  SDL_Joystick* Attach(bool game_controller, int axes, int buttons, int hats, VirtualPad* pad,
                       int player_index = -2)
  {
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = game_controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_ARCADE_STICK;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.name = game_controller ? "Virtual Pad" : "Virtual Stick";
    desc.userdata = pad;
    // Without a pad both callbacks stay null, and the device has no rumble or LED for the source
    // to use.
    desc.Rumble = pad ? RecordRumble : nullptr;
    desc.SetLED = pad ? RecordLED : nullptr;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    attached.push_back(index);
    // -2 means that the index is left alone, since -1 is a value SDL itself uses for "no player".
    // The index is set on an opened joystick and before the poll, so that the source already finds
    // it when it opens the device.
    if (player_index != -2)
      SDL_JoystickSetPlayerIndex(SDL_JoystickOpen(index), player_index);
    source.PollEvents();
    SDL_Joystick* joy = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    EXPECT_NE(joy, nullptr);
    return joy;
  }

  // Returns the events gathered since the last call and leaves the list empty, so successive
  // checks don't see each other's input.
  std::vector<std::pair<std::string, float>> TakeEvents()
  {
    source.PollEvents();
    return std::exchange(events, {});
  }

  std::mutex settings_mutex;
  MemorySettingsInterface settings;
  SDLInputSource source;
  std::vector<int> attached;
  // SDL calls a device's callbacks until it is closed in TearDown, so the records outlive the test body.
  std::deque<VirtualPad> pads;
  std::vector<std::pair<std::string, float>> events;
};

using Events = std::vector<std::pair<std::string, float>>;

TEST_F(SDLSourceTest, BindingTextRoundTrips)
{
  struct Case
  {
    const char* device;
    const char* binding;
    std::optional<u64> bits; // kind 5, index in bits 4-11
  };
  // The control code fills the upper 32 bits. Raw controls are numbered after the controller's
  // own: axis 3 is 6 + 3 = 9, and button 4 is 21 + 4 = 25, or 0x19. Hats take four codes apiece,
  // so hat 12 west is 12 * 4 + 3 = 51, or 0x33. The device index has eight bits, so 256 wraps to
  // 0.
  const Case cases[] = {
    {"SDL-0", "-Axis3~", 0x0000000900029005ull}, // raw axis 3, negative half, inverted
    {"SDL-0", "Hat12West", 0x0000003300002005ull},
    {"SDL-0", "LargeMotor", 0x0000000000003005ull},
    {"SDL-1", "SmallMotor", 0x0000000100003015ull},
    {"SDL-0", "AnyHaptic", 0x0000000000004005ull},
    {"SDL-0", "FullRightTrigger", 0x0000000500011005ull},
    {"SDL-0", "+LeftY", 0x0000000100001005ull},
    {"SDL-0", "Button4", 0x0000001900000005ull},
    {"SDL-0", "Touchpad", 0x0000001400000005ull},
    {"SDL-256", "A", 0x0000000000000005ull},
    {"SDL-0", "XMotor", std::nullopt},
    {"SDL--1", "A", std::nullopt},
    {"SDL-", "A", std::nullopt},
    {"SDL-0", "Hat1", std::nullopt},
    {"SDL-0", "Hat1Northx", std::nullopt},
    {"SDL-0", "+Nope", std::nullopt},
    {"SDL-0", "", std::nullopt},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.device) + "/" + c.binding);
    const std::optional<InputBindingKey> key = source.ParseKeyString(c.device, c.binding);
    ASSERT_EQ(key.has_value(), c.bits.has_value());
    if (!key)
      continue;
    EXPECT_EQ(key->bits, *c.bits);
    // "SDL-256" is stored as device 0 and can't print its original text, so it is left out of the
    // way back, as is "AnyHaptic".
    if (std::string_view(c.binding) != "AnyHaptic" && std::string_view(c.device) != "SDL-256")
    {
      EXPECT_EQ(source.ConvertKeyToString(*key).view(), std::string(c.device) + "/" + c.binding);
    }
  }

  // Display texts: buttons and axis halves with glyphs, nothing for a trigger's negative half.
  EXPECT_EQ(source.ConvertKeyToDisplayText(*source.ParseKeyString("SDL-2", "A")).view(), "SDL-2  \xE2\x87\x93");
  EXPECT_EQ(source.ConvertKeyToDisplayText(*source.ParseKeyString("SDL-0", "-LeftX")).view(), "SDL-0  \xE2\x86\xBC");
  EXPECT_TRUE(source.ConvertKeyToDisplayText(*source.ParseKeyString("SDL-0", "-LeftTrigger")).empty());
  EXPECT_TRUE(source.ConvertKeyToDisplayText(*source.ParseKeyString("SDL-0", "FullLeftX")).empty());
}

TEST_F(SDLSourceTest, PlayerLEDColours)
{
  MemorySettingsInterface si;
  si.SetStringValue("SDLExtra", "Player0LED", "zz");
  si.SetStringValue("SDLExtra", "Player1LED", "ff00");
  si.SetStringValue("SDLExtra", "Player2LED", "1ffffffff");
  // "zz" isn't a number, so player 0 gets its default blue. "ff00" is read as hexadecimal and
  // needs no leading zeros. "1ffffffff" doesn't fit 32 bits and falls back to player 2's default,
  // and player 3 has no setting at all.
  EXPECT_EQ(SDLInputSource::GetPlayerLEDColour(si, 0), 0x0000ffu);
  EXPECT_EQ(SDLInputSource::GetPlayerLEDColour(si, 1), 0x00ff00u);
  EXPECT_EQ(SDLInputSource::GetPlayerLEDColour(si, 2), 0x00ff00u);
  EXPECT_EQ(SDLInputSource::GetPlayerLEDColour(si, 3), 0xffff00u);
}

TEST_F(SDLSourceTest, GameControllerEventsRumbleAndLED)
{
  // SDL keeps the pad's address, so it must not move; a deque leaves its elements in place when
  // more are added at the end.
  VirtualPad& pad = pads.emplace_back();
  SDL_Joystick* joy = Attach(true, 6, 15, 0, &pad);
  ASSERT_NE(joy, nullptr);
  ASSERT_EQ(source.EnumerateDevices().size(), 1u);
  EXPECT_EQ(source.EnumerateDevices()[0].first, "SDL-0");
  // Opening the pad already sets the colour once, to the default of player 0.
  EXPECT_EQ(pad.leds, std::vector<u32>({0x0000ff}));
  TakeEvents();

  SDL_JoystickSetVirtualButton(joy, 0, 1);
  SDL_JoystickSetVirtualAxis(joy, 1, -32768);
  SDL_JoystickSetVirtualAxis(joy, 0, 32767);
  const Events events = TakeEvents();
  // Mapped joystick controls report only through the game-controller events.
  for (const auto& [name, value] : events)
  {
    EXPECT_EQ(name.find("Axis"), std::string::npos) << name;
    EXPECT_EQ(name.find("Button"), std::string::npos) << name;
  }
  // Searched for one by one, because the order of the events and the presence of others aren't
  // part of the check.
  EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(std::string("SDL-0/A"), 1.0f)), events.end());
  // An event key carries no half, so it prints with "+" even for a negative deflection; the
  // direction is in the value, -32768 becoming -1.0.
  EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(std::string("SDL-0/+LeftY"), -1.0f)),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(std::string("SDL-0/+LeftX"), 1.0f)),
            events.end());

  // Game-controller rumble: both motors in one call.
  const std::vector<InputBindingKey> motors = source.EnumerateMotors();
  ASSERT_EQ(motors.size(), 2u);
  // Drops rumble calls made up to here, so that the comparison sees only the one that follows.
  pad.rumbles.clear();
  source.SetMotorIntensity(motors[0], motors[1], 1.0f, 0.5f);
  // Intensity is scaled to 16 bits and truncated: 0.5 * 65535 = 32767.5 gives 32767.
  EXPECT_EQ(pad.rumbles, (std::vector<std::pair<u16, u16>>{{65535, 32767}}));

  StandardPadMapping mapping;
  ASSERT_TRUE(source.GetStandardPadMapping("SDL-0", &mapping));
  EXPECT_EQ(mapping.front(), std::make_pair(StandardPadControl::LeftStickLeft, std::string("SDL-0/-LeftX")));
  EXPECT_EQ(mapping.back(), std::make_pair(StandardPadControl::LargeMotor, std::string("SDL-0/LargeMotor")));

  // LED colour changes apply at once.
  MemorySettingsInterface si;
  si.SetStringValue("SDLExtra", "Player0LED", "123456");
  std::unique_lock lock(settings_mutex);
  source.UpdateSettings(si, lock);
  EXPECT_EQ(pad.leds.back(), 0x123456u);
}

TEST_F(SDLSourceTest, UnmappedJoystickControlsOfAGameControllerReportRaw)
{
  // SDL maps 21 buttons and 6 axes of a virtual pad; the extra ones stay raw joystick controls,
  // and the mapped ones report only as controller controls.
  SDL_Joystick* joy = Attach(true, 7, 22, 0, nullptr);
  ASSERT_NE(joy, nullptr);
  TakeEvents();
  // Button 16 is a mapped one, Paddle1. Button 21 and axis 6 are the first past the mapped 21 and
  // 6, so both keep their raw numbers.
  SDL_JoystickSetVirtualButton(joy, 16, 1);
  SDL_JoystickSetVirtualButton(joy, 21, 1);
  SDL_JoystickSetVirtualAxis(joy, 6, 32767);
  Events events = TakeEvents();
  // Raw and controller events may be interleaved in different ways, so the comparison is made on
  // sorted lists.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, Events({{"SDL-0/+Axis6", 1.0f}, {"SDL-0/Button21", 1.0f}, {"SDL-0/Paddle1", 1.0f}}));
}

TEST_F(SDLSourceTest, DuplicatePlayerIdsAreRenumbered)
{
  TestSupport::LogRecorder log;
  // The first reports no player index and gets 0; the second reports 0, which is in use.
  Attach(false, 2, 2, 0, nullptr, -1);
  Attach(false, 2, 2, 0, nullptr, 0);
  const auto devices = source.EnumerateDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].first, "SDL-0");
  EXPECT_EQ(devices[1].first, "SDL-1");
  const auto logged = [&log](std::string_view text) {
    const auto messages = log.Messages();
    return std::any_of(messages.begin(), messages.end(),
                       [text](const std::string& m) { return m.find(text) != std::string::npos; });
  };
  // The replacement is the lowest free number: 0 for the first device, then 1 for the second, as 0
  // is taken.
  EXPECT_TRUE(logged("returned player ID -1, which is invalid or in use. Using ID 0 instead."));
  EXPECT_TRUE(logged("returned player ID 0, which is invalid or in use. Using ID 1 instead."));
  EXPECT_EQ(GetRecorder().connected.size(), 2u);
}

// Without a controller database (the test has no data folder), a source says so once, as information:
// a restart of the subsystem for a changed setting says nothing more.
TEST_F(SDLSourceTest, AMissingControllerDatabaseIsToldOnceAsInformation)
{
  TestSupport::LogRecorder log;
  // A second source is needed because the fixture's own was initialised before the recorder
  // existed, and its message isn't in the log.
  SDLInputSource other;
  std::unique_lock lock(settings_mutex);
  ASSERT_TRUE(other.Initialize(settings, lock));
  MemorySettingsInterface enhanced;
  // Changing this setting makes UpdateSettings restart the subsystem, the step that could log the
  // message again.
  enhanced.SetBoolValue("InputSources", "SDLControllerEnhancedMode", true);
  other.UpdateSettings(enhanced, lock);
  lock.unlock();
  other.Shutdown();

  std::vector<LOGLEVEL> levels;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    if (entry.message == "Controller DB not found, it should be named 'gamecontrollerdb.txt'")
      levels.push_back(entry.level);
  }
  // Comparing the whole list checks the count along with the level: a repeated message would add
  // an entry.
  EXPECT_EQ(levels, std::vector<LOGLEVEL>({LOGLEVEL::Info}));
}

TEST_F(SDLSourceTest, JoystickHatsAxesAndButtons)
{
  SDL_Joystick* joy = Attach(false, 4, 2, 1, nullptr);
  ASSERT_NE(joy, nullptr);
  TakeEvents();

  SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_UP);
  EXPECT_EQ(TakeEvents(), Events({{"SDL-0/Hat0North", 1.0f}}));
  SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_RIGHTUP);
  // Up is still held on the diagonal, so only the newly added direction is reported.
  EXPECT_EQ(TakeEvents(), Events({{"SDL-0/Hat0East", 1.0f}}));
  SDL_JoystickSetVirtualHat(joy, 0, SDL_HAT_DOWN);
  // Going from up-right to down releases two directions and presses one, reported in the order
  // north, east, south.
  EXPECT_EQ(TakeEvents(),
            Events({{"SDL-0/Hat0North", 0.0f}, {"SDL-0/Hat0East", 0.0f}, {"SDL-0/Hat0South", 1.0f}}));

  SDL_JoystickSetVirtualAxis(joy, 3, -32768);
  SDL_JoystickSetVirtualButton(joy, 1, 1);
  EXPECT_EQ(TakeEvents(), Events({{"SDL-0/+Axis3", -1.0f}, {"SDL-0/Button1", 1.0f}}));

  // Removal reports the device with its key and identifier.
  SDL_JoystickDetachVirtual(attached.back());
  // Already detached, so TearDown must not try it again.
  attached.pop_back();
  TakeEvents();
  EXPECT_TRUE(source.EnumerateDevices().empty());
  ASSERT_EQ(GetRecorder().disconnected.size(), 1u);
  // The key holds just the kind, 5, with device index 0, and no control code.
  EXPECT_EQ(GetRecorder().disconnected[0], std::make_pair(u64(0x5), std::string("SDL-0")));
}

} // namespace
