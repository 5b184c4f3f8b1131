/*
 * Drives the real raw input source over a fake evdev layer, so that mice can be plugged, unplugged
 * and made to report without hardware. A test fills the layer's device list, calls Start, then
 * queues reports or hot-plug changes that take effect when the source is polled. Button events
 * come back through the intercept hook as text and value pairs, while motion arrives through
 * pointer callbacks on InputManager. The last test uses the system's own layer instead and checks
 * only what holds on any machine.
 */
#include "fake_evdev_layer.h"
#include "input_test_fakes.h"

#include "util/raw_input_source.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace InputTest;

namespace {

class RawInputTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetInputManager();
    auto fake = std::make_unique<FakeEvdevLayer>();
    // The source takes ownership of the layer, so this plain pointer is good only as long as the
    // source lives.
    layer = fake.get();
    source = std::make_unique<Win32RawInputSource>(std::move(fake));
    // Keys are stored as text, which makes expected values readable. The hook captures the fixture
    // and uses its source, so it must be gone before either is destroyed.
    InputManager::SetHook([this](InputBindingKey key, float value) {
      events.emplace_back(std::string(source->ConvertKeyToString(key).view()), value);
      return InputInterceptHook::CallbackResult::ConsumeEvent;
    });
  }
  void TearDown() override
  {
    InputManager::RemoveHook();
    source->Shutdown();
  }
  // Call it after filling the layer's devices, since the first enumeration belongs to
  // initialisation. The assertion returns from this helper only; the calling test carries on.
  void Start()
  {
    std::mutex m;
    std::unique_lock lock(m);
    MemorySettingsInterface si;
    ASSERT_TRUE(source->Initialize(si, lock));
  }
  std::vector<std::string> Names()
  {
    std::vector<std::string> names;
    for (const auto& [id, name] : source->EnumerateDevices())
      names.push_back(name);
    return names;
  }

  FakeEvdevLayer* layer = nullptr;
  std::unique_ptr<Win32RawInputSource> source;
  std::vector<std::pair<std::string, float>> events;
};

TEST_F(RawInputTest, DisplayNames)
{
  layer->devices = {
    MakeMouse("/dev/input/event5", "pci-0:1-usb-0:2-event-mouse", 0x1234, 0xabcd, "", "P"),
    MakeMouse("/dev/input/event3", "pci-0:1-usb-0:1-event-mouse", 0x1234, 0xabcd, "", "P"),
    MakeMouse("/dev/input/event7", "pci-0:1-usb-0:3-event-mouse", 0x0001, 0x0002, "", "HID-compliant mouse"),
    MakeMouse("/dev/input/event8", "pci-0:1-usb-0:4-event-mouse", 0x0001, 0x0003, "acme", "ACME Gun"),
    MakeMouse("/dev/input/event9", "pci-0:1-usb-0:5-event-mouse", 0x0001, 0x0004, "Acme", "Light Gun"),
  };
  // Without USB strings the evdev name stands in for the product.
  layer->devices.push_back(MakeMouse("/dev/input/event10", "platform-i8042-serio-1-event-mouse", 0, 0, "", ""));
  layer->devices.back().name = "  PS/2 Trackball ";
  Start();
  // Two mice with equal names and ids are told apart by a number, and the one on usb-0:1 gets (1)
  // although it is listed second. The generic product name gives way to "evdev Raw Mouse". A maker
  // already present in the product, compared without case, isn't repeated: "acme" and "ACME Gun"
  // give "ACME Gun". With ids of zero the bracketed part is dropped, and the evdev name is
  // trimmed.
  EXPECT_EQ(Names(), (std::vector<std::string>{
                       "P [1234:ABCD] (1)", "P [1234:ABCD] (2)", "evdev Raw Mouse [0001:0002]",
                       "ACME Gun [0001:0003]", "Acme Light Gun [0001:0004]", "PS/2 Trackball"}));

  const auto pointers = source->EnumeratePointerDevices();
  ASSERT_EQ(pointers.size(), 6u);
  EXPECT_EQ(pointers[0].identifier, "RawInput:pci-0:1-usb-0:1-event-mouse");
  EXPECT_EQ(pointers[0].description, "evdev Raw Input pointer");
}

TEST_F(RawInputTest, IdentityAndButtonsSurviveReplugOntoAnotherNode)
{
  layer->devices = {MakeMouse("/dev/input/event3", "pci-0:1-usb-0:1-event-mouse", 1, 2, "Acme", "Mouse One"),
                    MakeMouse("/dev/input/event4", "pci-0:1-usb-0:2-event-mouse", 1, 3, "Acme", "Mouse Two")};
  Start();
  // The identifier is built from the stable port name and not from the event node, which is why it
  // can outlive a change from event4 to event9.
  const std::string id2 = Win32RawInputSource::GetDeviceIdentifier("RawInput:pci-0:1-usb-0:2-event-mouse");
  const InputBindingKey key2 = *source->ParseKeyString(id2, "Button1");
  EXPECT_EQ(key2.device_index, 1u);
  EXPECT_EQ(source->ConvertKeyToString(key2).view(), id2 + "/Button1");
  EXPECT_EQ(source->ConvertKeyToDisplayText(key2).view(), "Button 2 - Acme Mouse Two [0001:0003]");

  // Two notifications in one burst: one refresh; the first mouse comes back as event9.
  layer->Unplug("/dev/input/event3");
  layer->Unplug("/dev/input/event4");
  source->PollEvents();
  // The key outlives its device: it still converts to a text while nothing is attached.
  EXPECT_EQ(source->ConvertKeyToDisplayText(key2).view(), "Button 2 - Disconnected Raw Input device");
  layer->Plug(MakeMouse("/dev/input/event9", "pci-0:1-usb-0:2-event-mouse", 1, 3, "Acme", "Mouse Two"));
  source->PollEvents();
  // The returning mouse gets its old index 1 back, so existing bindings keep working. "RawMouse-0"
  // counts attached mice instead, and with one attached it leads to the same key.
  EXPECT_EQ(source->ParseKeyString(id2, "Button1")->bits, key2.bits);
  EXPECT_EQ(source->ParseKeyString("RawMouse-0", "Button1")->bits, key2.bits);

  // Transitions: a press reported twice fires once; press then release.
  layer->Report("/dev/input/event9", {{EV_KEY, BTN_LEFT, 1}});
  layer->Report("/dev/input/event9", {{EV_REL, REL_X, 3}});
  // The right press comes first in this report, yet the release of Button0 is expected before the
  // press of Button1: changes are delivered in button order.
  layer->Report("/dev/input/event9", {{EV_KEY, BTN_RIGHT, 1}, {EV_KEY, BTN_LEFT, 0}});
  layer->Report("/dev/input/event9", {{EV_REL, REL_WHEEL, 1}});
  source->PollEvents();
  EXPECT_EQ(events, (std::vector<std::pair<std::string, float>>{
                      {id2 + "/Button0", 1.0f}, {id2 + "/Button0", 0.0f}, {id2 + "/Button1", 1.0f}}));

  const auto connected = GetRecorder().connected;
  // Two connections at the start and one for the replug, which is therefore entry 2.
  ASSERT_EQ(connected.size(), 3u);
  EXPECT_EQ(connected[2].first, id2);
  EXPECT_EQ(GetRecorder().disconnected.size(), 2u);
}

TEST_F(RawInputTest, PointerMotionAndAbsoluteScaling)
{
  Evdev::DeviceInfo gun = MakeMouse("/dev/input/event6", "pci-0:1-usb-0:6-event-mouse", 1, 9, "Acme", "Gun");
  // Without relative axes, and with absolute X and Y and their ranges, the device is handled as a
  // light gun that reports positions.
  gun.rel.reset();
  gun.abs.set(ABS_X).set(ABS_Y);
  gun.abs_range[ABS_X] = {0, 1023};
  gun.abs_range[ABS_Y] = {-100, 100};
  layer->devices = {MakeMouse("/dev/input/event3", "pci-0:1-usb-0:1-event-mouse", 1, 2, "Acme", "Ball"), gun};
  Start();
  // The window size turns counts into normalised distance: at 100 by 100, one count moves the
  // pointer by 0.01.
  InputManager::SetDisplayWindowSize(100.0f, 100.0f);

  std::vector<std::tuple<u64, float>> moves;
  std::vector<std::pair<float, float>> ball_positions, gun_positions;
  const std::string ball = "RawInput:pci-0:1-usb-0:1-event-mouse";
  const std::string gun_path = "RawInput:pci-0:1-usb-0:6-event-mouse";
  InputManager::AddPointerAxisBinding(ball, [&](InputBindingKey k, float d) { moves.emplace_back(k.bits, d); });
  InputManager::AddDevicePointerCallback(ball, [&](float x, float y) { ball_positions.emplace_back(x, y); });
  InputManager::AddDevicePointerCallback(gun_path, [&](float x, float y) { gun_positions.emplace_back(x, y); });

  layer->Report("/dev/input/event3", {{EV_REL, REL_X, 10}, {EV_REL, REL_X, 10}, {EV_REL, REL_Y, -5}});
  layer->Report("/dev/input/event6", {{EV_ABS, ABS_X, 1023}, {EV_ABS, ABS_Y, 0}});
  layer->Report("/dev/input/event6", {{EV_ABS, ABS_X, 0}});
  source->PollEvents();

  // Motion within one report is summed per axis, so 10 and 10 arrive as a single 20. The Y key
  // differs from the X key by 1 in the upper 32 bits, where the axis code lies.
  EXPECT_EQ(moves, (std::vector<std::tuple<u64, float>>{{0x1001, 20.0f}, {0x100001001ull, -5.0f}}));
  // One report gives one position, however many axes it moves. From the centre, X is 0.5 + 20/100
  // = 0.7 and Y is 0.5 - 5/100 = 0.45.
  ASSERT_EQ(ball_positions.size(), 1u);
  EXPECT_FLOAT_EQ(ball_positions[0].first, 0.7f);
  EXPECT_FLOAT_EQ(ball_positions[0].second, 0.45f);
  ASSERT_EQ(gun_positions.size(), 2u);
  EXPECT_FLOAT_EQ(gun_positions[0].first, 1.0f);
  // Absolute values scale over their own range: 0 within -100 to 100 is 100/200 = 0.5, and 1023
  // within 0 to 1023 is 1.0.
  EXPECT_NEAR(gun_positions[0].second, 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(gun_positions[1].first, 0.0f);

  // A position offered by the host for the gun is stored (clamped) for its pointer.
  EXPECT_TRUE(source->SetPointerPosition(gun_path, 2.0f, 0.25f));
  // The gun is pointer 1, after the ball. The limit lies somewhat outside the window, so 2.0
  // becomes 1.25 while 0.25 is kept.
  EXPECT_EQ(InputManager::GetNormalizedPointerPosition(1), std::make_pair(1.25f, 0.25f));
  EXPECT_FALSE(source->SetPointerPosition("RawInput:none", 0.0f, 0.0f));
}

TEST_F(RawInputTest, BindingTextRules)
{
  Start();
  // No device is attached in this test: a well-formed identifier parses all the same, so bindings
  // can be read before their mouse is plugged in.
  const std::string good = Win32RawInputSource::GetDeviceIdentifier("RawInput:x");
  struct Case
  {
    std::string device;
    const char* binding;
    bool parses;
  };
  const Case cases[] = {
    {good, "Button4", true},
    {good, "Button5", false},
    {good, "Button-0", false},
    {good.substr(0, good.size() - 1), "Button0", false}, // odd digit count
    {Win32RawInputSource::GetDeviceIdentifier("RawInputX"), "Button0", false},
    {"RawInput-00", "Button0", false},
    {"RawMouse-0", "Button0", false}, // no attached mouse
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.device + "/" + c.binding);
    EXPECT_EQ(source->ParseKeyString(c.device, c.binding).has_value(), c.parses);
  }
  // Upper-case digits name the same identity.
  std::string upper = good;
  // The first nine characters are the prefix "RawInput-", which must keep its case; only the
  // digits after it are changed.
  std::transform(upper.begin() + 9, upper.end(), upper.begin() + 9, ::toupper);
  EXPECT_EQ(source->ParseKeyString(upper, "Button0")->bits, source->ParseKeyString(good, "Button0")->bits);
}

TEST_F(RawInputTest, UnreadableNodeIsLeftOutWithAWarning)
{
  layer->devices = {MakeMouse("/dev/input/event3", "pci-0:1-usb-0:1-event-mouse", 1, 2, "Acme", "Ball")};
  layer->unreadable.insert("/dev/input/event3");
  // Must exist before Start, because the warning is logged during initialisation. Start also
  // asserts that one unreadable node doesn't make the whole source fail.
  TestSupport::LogRecorder log;
  Start();
  EXPECT_TRUE(source->EnumerateDevices().empty());
  EXPECT_TRUE(log.Contains("Leaving out '/dev/input/event3': open() failed: errno 13: Permission denied"));
}

} // namespace

namespace {

// The host's layer on a machine without input devices (or without access to them): enumeration and
// the hot-plug check return at once and name only event nodes.
TEST(EvdevSystemLayer, EnumeratesWithoutBlocking)
{
  Error error;
  std::unique_ptr<Evdev::DeviceLayer> layer = Evdev::CreateSystemLayer(&error);
  // Failing to create the layer is a property of the machine, so the test is skipped rather than
  // failed.
  if (!layer)
    GTEST_SKIP() << error.GetDescription();
  for (const Evdev::DeviceInfo& info : layer->EnumerateDevices())
  {
    EXPECT_TRUE(info.devnode.starts_with("/dev/input/event")) << info.devnode;
    EXPECT_FALSE(info.stable_name.empty());
  }
  layer->CheckForDeviceChanges();
}

} // namespace
