// A mouse button on an evdev device, through the real input manager, to a board query and a latch.
#include "arcade_input_test_util.h"

#include "input/fake_evdev_layer.h"

#include "util/raw_input_source.h"

#include "common/layered_settings_interface.h"

using namespace ArcadeInput;

namespace {

// Borrowed: the source built by MakeSource owns the layer, so this is usable only while that
// source lives.
InputTest::FakeEvdevLayer* s_layer = nullptr;

std::unique_ptr<InputSource> MakeSource(InputSourceKind kind)
{
  if (kind != InputSourceKind::RawInput)
    return nullptr;
  auto layer = std::make_unique<InputTest::FakeEvdevLayer>();
  s_layer = layer.get();
  s_layer->devices = {InputTest::MakeMouse("/dev/input/event3", "pci-0:1-usb-0:1-event-mouse", 1, 2, "Acme", "Stick")};
  return std::make_unique<Win32RawInputSource>(std::move(layer));
}

class DeviceTest : public ArcadeTest::ArcadeInputTest
{
protected:
  void SetUp() override
  {
    ArcadeInputTest::SetUp();
    // The base SetUp installed the fake calls; null puts the real input manager back, so this must
    // come second.
    Internal::SetInputManagerCalls(nullptr);
    m_saved_hooks = InputManager::GetHooks();
    InstallInputHooks();
    // Must precede UpdateInputSourceState, which creates the sources through this factory.
    InputManager::SetSourceFactory(&MakeSource);
    MemorySettingsInterface sources;
    sources.SetBoolValue("InputSources", "RawInput", true);
    sources.SetBoolValue("InputSources", "SDL", false);
    // The call wants a held lock; nothing else shares this mutex, so a local one will do.
    std::mutex m;
    std::unique_lock lock(m);
    InputManager::UpdateInputSourceState(sources, lock);
  }

  void TearDown() override
  {
    InputManager::CloseSources();
    InputManager::SetSourceFactory(nullptr);
    MemorySettingsInterface empty;
    // Reloading from empty settings drops the bindings this test made before the saved hooks
    // return.
    InputManager::ReloadBindings(empty, empty);
    InputManager::InstallHooks(m_saved_hooks);
    ArcadeInputTest::TearDown();
  }

  InputManager::Hooks m_saved_hooks;
};

TEST_F(DeviceTest, MouseButtonReachesTheBoardAndTheGVLatch)
{
  ASSERT_NE(s_layer, nullptr);
  Konami::g_gv_cabinet.active = 1;
  Konami::g_gv_cabinet.controlLatch = 1;
  const std::string device = Win32RawInputSource::GetDeviceIdentifier("RawInput:pci-0:1-usb-0:1-event-mouse");
  m_si.SetStringValue("ArcadeControllerPort1", "Type", "arcade");
  m_si.SetStringList("ArcadeControllerPort1", "Button1", {device + "/Button0"});
  // Registration runs through the installed hooks here, not through the fixture's Register.
  InputManager::ReloadBindings(m_si, m_si);

  s_layer->Report("/dev/input/event3", {{EV_KEY, BTN_LEFT, 1}});
  // Report only queues the event; polling delivers it to the handlers.
  InputManager::PollSources();
  EXPECT_TRUE(IsButtonPressed(0, "Button1"));
  // The latch is active low: a press clears bit 4 and a release sets it again.
  EXPECT_EQ(Konami::g_gv_cabinet.inputWords[0].load() & (1u << 4), 0u);

  s_layer->Report("/dev/input/event3", {{EV_KEY, BTN_LEFT, 0}});
  InputManager::PollSources();
  EXPECT_FALSE(IsButtonPressed(0, "Button1"));
  EXPECT_NE(Konami::g_gv_cabinet.inputWords[0].load() & (1u << 4), 0u);
}

} // namespace
