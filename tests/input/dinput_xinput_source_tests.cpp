/*
 * Runs the two evdev-backed gamepad sources, DInputSource and XInputSource, against a scripted
 * device layer and checks the events, names and bindings they produce. A test fills the layer's
 * device list, calls Start() to initialize the source, queues input with Report() and then
 * compares what Poll() returns. Events reach the test through an InputManager hook that turns each
 * key back into text and consumes it, so no bindings are needed. Device numbers depend on which
 * devices are present, so most expectations rest on the order of plugging, polling and removal.
 */
#include "fake_evdev_layer.h"
#include "input_test_fakes.h"

#include "util/dinput_source.h"
#include "util/xinput_source.h"

#include <gtest/gtest.h>

using namespace InputTest;

namespace {

using Events = std::vector<std::pair<std::string, float>>;

// Button codes run upward without gaps from BTN_TRIGGER, so 12 buttons cover BTN_TRIGGER to
// BTN_TRIGGER + 11. Two sticks built with the same id_path share their stable name as well and
// differ only by devnode, which is how a test makes two nodes of one device.
Evdev::DeviceInfo MakeJoystick(std::string devnode, std::string id_path, u32 buttons, bool hat)
{
  Evdev::DeviceInfo info;
  info.devnode = std::move(devnode);
  info.id_path = std::move(id_path);
  // Reads info.id_path because the parameter has already been moved from.
  info.stable_name = info.id_path + "-event-joystick";
  info.name = "Arcade Stick";
  for (u32 i = 0; i < buttons; i++)
    info.keys.set(BTN_TRIGGER + i);
  info.abs.set(ABS_X).set(ABS_Y).set(ABS_RZ).set(ABS_THROTTLE);
  for (const u16 a : {ABS_X, ABS_Y, ABS_RZ, ABS_THROTTLE})
    info.abs_range[a] = {0, 255};
  if (hat)
  {
    info.abs.set(ABS_HAT0X).set(ABS_HAT0Y);
    info.abs_range[ABS_HAT0X] = info.abs_range[ABS_HAT0Y] = {-1, 1};
  }
  return info;
}

// The stable name is the devnode, so pads with different nodes count as different devices. Sticks
// are signed 16-bit and triggers run from 0 to 1023, which gives the source two different ranges
// to normalise.
Evdev::DeviceInfo MakeXboxPad(std::string devnode)
{
  Evdev::DeviceInfo info;
  info.devnode = std::move(devnode);
  info.stable_name = info.devnode;
  info.name = "Xbox Wireless Controller";
  for (const u16 b : {BTN_SOUTH, BTN_EAST, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL,
                      BTN_THUMBR})
  {
    info.keys.set(b);
  }
  for (const u16 a : {ABS_X, ABS_Y, ABS_RX, ABS_RY})
  {
    info.abs.set(a);
    info.abs_range[a] = {-32768, 32767};
  }
  for (const u16 a : {ABS_Z, ABS_RZ})
  {
    info.abs.set(a);
    info.abs_range[a] = {0, 1023};
  }
  info.has_rumble = true;
  return info;
}

template<typename Source>
class EvdevSourceTest : public ::testing::Test
{
protected:
  // The raw layer pointer is taken before ownership moves into the source, since the unique_ptr is
  // empty afterwards. Consuming every event in the hook keeps the hook installed for the whole
  // test.
  void SetUp() override
  {
    ResetInputManager();
    auto fake = std::make_unique<FakeEvdevLayer>();
    layer = fake.get();
    source = std::make_unique<Source>(std::move(fake));
    InputManager::SetHook([this](InputBindingKey key, float value) {
      // The key text is copied into a std::string, so a stored event does not depend on the object
      // that ConvertKeyToString returned.
      events.emplace_back(std::string(source->ConvertKeyToString(key).view()), value);
      return InputInterceptHook::CallbackResult::ConsumeEvent;
    });
  }
  // The hook uses both the source and the event list, so it goes before the source shuts down and
  // nothing sent during shutdown is recorded.
  void TearDown() override
  {
    InputManager::RemoveHook();
    source->Shutdown();
  }
  // Initialize() wants a held settings lock; a local mutex is enough because no other thread uses
  // these settings. A failed ASSERT leaves this helper only, not the test that called it.
  void Start()
  {
    std::mutex m;
    std::unique_lock lock(m);
    MemorySettingsInterface si;
    ASSERT_TRUE(source->Initialize(si, lock));
  }
  // Emptying the list on return means each expectation sees just the events sent since the
  // previous Poll().
  Events Poll()
  {
    source->PollEvents();
    return std::exchange(events, {});
  }

  // Not owned: the source holds the layer, so this pointer is valid only as long as the source is.
  FakeEvdevLayer* layer = nullptr;
  std::unique_ptr<Source> source;
  Events events;
};

using DInputTest = EvdevSourceTest<DInputSource>;
using XInputTest = EvdevSourceTest<XInputSource>;

TEST_F(DInputTest, HatsAxesAndButtons)
{
  // A 12-button stick: hat 0 up is delivered as button 12.
  layer->devices = {MakeJoystick("/dev/input/event4", "pci-0:1-usb-0:1", 12, true),
                    MakeJoystick("/dev/input/event5", "pci-0:1-usb-0:1", 12, true), // same instance
                    MakeXboxPad("/dev/input/event6")};
  Start();
  // Three nodes give one device: event4 and event5 share an id_path, and the Xbox pad is not
  // listed by this source.
  ASSERT_EQ(source->EnumerateDevices().size(), 1u);

  layer->Report("/dev/input/event4", {{EV_ABS, ABS_HAT0Y, -1}, {EV_ABS, ABS_HAT0X, 1}}); // POV 4500
  // Hat directions are numbered up, down, left, right after the real buttons, so with 12 buttons
  // up is 12 + 0 and right is 12 + 3 = 15.
  EXPECT_EQ(Poll(), Events({{"DInput-0/Button12", 1.0f}, {"DInput-0/Button15", 1.0f}}));
  layer->Report("/dev/input/event4", {{EV_ABS, ABS_HAT0Y, 0}}); // 9000: up released only
  EXPECT_EQ(Poll(), Events({{"DInput-0/Button12", 0.0f}}));
  layer->Report("/dev/input/event4", {{EV_ABS, ABS_HAT0X, 0}}); // centred
  EXPECT_EQ(Poll(), Events({{"DInput-0/Button15", 0.0f}}));

  // Axes in search order (X, Y, RZ, throttle), buttons in code order.
  layer->Report("/dev/input/event4", {{EV_ABS, ABS_THROTTLE, 255}, {EV_ABS, ABS_X, 0}, {EV_KEY, BTN_TRIGGER + 2, 1}});
  // The key keeps its "+Axis0" name even for a negative value; the sign travels in the value. On
  // the range 0 to 255, 0 becomes -1 and 255 becomes 1.
  EXPECT_EQ(Poll(), Events({{"DInput-0/+Axis0", -1.0f}, {"DInput-0/+Axis3", 1.0f}, {"DInput-0/Button2", 1.0f}}));

  const std::array<bool, 4> up_right = DInputSource::GetHatButtons(4500);
  EXPECT_EQ(up_right, (std::array<bool, 4>{true, false, false, true}));
  // The all-ones angle is the centred hat, so no direction is set.
  EXPECT_EQ(DInputSource::GetHatButtons(0xFFFFFFFFu), (std::array<bool, 4>{}));
}

TEST_F(DInputTest, RemovalRenumbers)
{
  layer->devices = {MakeJoystick("/dev/input/event4", "pci-0:1-usb-0:1", 4, false),
                    MakeJoystick("/dev/input/event5", "pci-0:1-usb-0:2", 4, false)};
  Start();
  ASSERT_EQ(source->EnumerateDevices().size(), 2u);
  // The node stays in the device list and no change is flagged, so the source can learn of the
  // loss only from the Gone result of a read.
  layer->gone.insert("/dev/input/event4");
  layer->Report("/dev/input/event5", {{EV_KEY, BTN_TRIGGER, 1}});
  // The second stick was DInput-1. Its button arrives in the same poll that drops the first stick,
  // already under the new number 0.
  EXPECT_EQ(Poll(), Events({{"DInput-0/Button0", 1.0f}}));
  ASSERT_EQ(GetRecorder().disconnected.size(), 1u);
  // The disconnect carries the number the lost stick had, which the surviving stick has now taken
  // over.
  EXPECT_EQ(GetRecorder().disconnected[0].second, "DInput-0");
  EXPECT_EQ(source->EnumerateDevices(), (std::vector<std::pair<std::string, std::string>>{{"DInput-0", "Arcade Stick"}}));
}

TEST_F(DInputTest, BindingText)
{
  struct Case
  {
    const char* binding;
    std::optional<u64> bits;
    // Null means the key prints back exactly as it was written.
    const char* printed;
  };
  // The upper 32 bits hold the index: 3 for Axis3, 0x0c for Button12. Hat directions start at 32
  // with four per hat, so Hat3Right is 32 + 3 * 4 + 3 = 47 = 0x2f. A hat number takes one digit,
  // and an axis needs a sign or "Full" in front.
  const Case cases[] = {
    {"-Axis3~", 0x0000000300029003ull, nullptr},
    {"+Axis12~", 0x0000000c00001003ull, "+Axis12"}, // the invert mark needs a one-digit axis
    {"FullAxis2~", 0x0000000200031003ull, nullptr},
    {"Hat0Up", 0x0000002000000003ull, nullptr},
    {"Hat3Right", 0x0000002f00000003ull, nullptr},
    {"Hat10Up", std::nullopt, nullptr},
    {"Button12", 0x0000000c00000003ull, nullptr},
    {"Axis1", std::nullopt, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.binding);
    const std::optional<InputBindingKey> key = source->ParseKeyString("DInput-0", c.binding);
    // Must be an ASSERT: the lines below dereference both optionals once the key is known to
    // exist.
    ASSERT_EQ(key.has_value(), c.bits.has_value());
    if (!key)
      continue;
    EXPECT_EQ(key->bits, *c.bits);
    EXPECT_EQ(source->ConvertKeyToString(*key).view(), std::string("DInput-0/") + (c.printed ? c.printed : c.binding));
  }
  // A negative device number is refused even though the binding part is valid.
  EXPECT_FALSE(source->ParseKeyString("DInput--1", "Button0").has_value());
}

TEST_F(XInputTest, StateChangesAndOrder)
{
  layer->devices = {MakeJoystick("/dev/input/event4", "pci-0:1-usb-0:1", 4, false), MakeXboxPad("/dev/input/event7")};
  Start();
  // The joystick comes first in the list but takes no slot, so the pad is XInput-0.
  ASSERT_EQ(source->EnumerateDevices(),
            (std::vector<std::pair<std::string, std::string>>{{"XInput-0", "XInput Controller 0"}}));

  // A and Guide in one report: A first.
  layer->Report("/dev/input/event7", {{EV_KEY, BTN_MODE, 1}, {EV_KEY, BTN_SOUTH, 1}});
  EXPECT_EQ(Poll(), Events({{"XInput-0/A", 1.0f}, {"XInput-0/Guide", 1.0f}}));

  // Stick fully up gives LeftY = -1; trigger fully pressed 1.
  layer->Report("/dev/input/event7", {{EV_ABS, ABS_Y, -32768}, {EV_ABS, ABS_Z, 1023}});
  EXPECT_EQ(Poll(), Events({{"XInput-0/+LeftY", -1.0f}, {"XInput-0/+LeftTrigger", 1.0f}}));

  // A report that changes nothing keeps the packet number: nothing is sent.
  layer->Report("/dev/input/event7", {{EV_ABS, ABS_Y, -32768}});
  EXPECT_EQ(Poll(), Events());

  StandardPadMapping mapping;
  ASSERT_TRUE(source->GetStandardPadMapping("XInput-0", &mapping));
  EXPECT_EQ(mapping[2], std::make_pair(StandardPadControl::LeftStickUp, std::string("XInput-0/-LeftY")));
  // A connected pad with rumble ends its mapping with the motors. XInput-3 below has no pad, so
  // its mapping stops at Guide, yet the call still succeeds; index 4 is past the last slot and
  // fails.
  EXPECT_EQ(mapping.back(), std::make_pair(StandardPadControl::LargeMotor, std::string("XInput-0/LargeMotor")));
  mapping.clear();
  ASSERT_TRUE(source->GetStandardPadMapping("XInput-3", &mapping));
  EXPECT_EQ(mapping.back().first, StandardPadControl::Guide);
  EXPECT_FALSE(source->GetStandardPadMapping("XInput-4", &mapping));
}

TEST_F(XInputTest, MotorsAndHotPlug)
{
  Start();
  EXPECT_TRUE(source->EnumerateDevices().empty());
  layer->Plug(MakeXboxPad("/dev/input/event7"));
  layer->Plug(MakeXboxPad("/dev/input/event8"));
  Poll();
  // One poll picks up both pads, and each offers two motors.
  ASSERT_EQ(source->EnumerateMotors().size(), 4u);

  const InputBindingKey large = *source->ParseKeyString("XInput-1", "LargeMotor");
  const InputBindingKey small = *source->ParseKeyString("XInput-1", "SmallMotor");
  EXPECT_EQ(source->ConvertKeyToString(large).view(), "XInput-1/LargeMotor");
  source->SetMotorIntensity(large, small, 1.0f, 0.5f);
  source->SetMotorIntensity(small, 0.0f);
  // 0.5 * 65535 is 32767.5, cut to 32767. The second call changes the small motor alone, and the
  // large one is sent again at its remembered 65535.
  EXPECT_EQ(layer->rumbles, (std::vector<std::tuple<std::string, u16, u16>>{
                              {"/dev/input/event8", 65535, 32767}, {"/dev/input/event8", 65535, 0}}));

  layer->Unplug("/dev/input/event7");
  Poll();
  // Unlike the DInput numbers, an XInput slot is kept: the second pad stays XInput-1 after the
  // first one leaves.
  EXPECT_EQ(source->EnumerateDevices(),
            (std::vector<std::pair<std::string, std::string>>{{"XInput-1", "XInput Controller 1"}}));
  EXPECT_EQ(GetRecorder().disconnected.back().second, "XInput-0");
  EXPECT_FALSE(source->ParseKeyString("XInput-0", "XMotor").has_value());
  // XInput-0 is unplugged by now, but its bindings must still parse and display.
  EXPECT_EQ(source->ConvertKeyToDisplayText(*source->ParseKeyString("XInput-0", "-LeftX")).view(),
            "XInput-0  \xE2\x86\xBC");
  // A trigger has no icon for its negative half, so the text is empty although the key itself
  // parses.
  EXPECT_TRUE(source->ConvertKeyToDisplayText(*source->ParseKeyString("XInput-0", "-LeftTrigger")).empty());
}

} // namespace
