// A recording stand-in for the input manager and a settable clock for the arcade input tests: the
// registered callbacks are kept by binding text and the tests call them directly.
#pragma once

#include "arcade_test_util.h"

#include "core/arcade/arcade_input_private.h"
#include "core/arcade/cabinet_latches.h"

#include "util/input_manager.h"

#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ArcadeTest {

struct FakeInputManager
{
  std::map<std::string, std::vector<InputManager::BindingHandler>> bindings;
  std::vector<std::pair<std::string, InputManager::PointerMoveCallback>> pointer_axes;
  std::vector<std::pair<std::string, InputManager::DevicePointerCallback>> device_pointers;
  std::vector<std::tuple<std::string, float, float>> pointer_positions;

  u64 ticks = 0;
  u32 ticks_per_second = 1000;
  double frame_rate = 60.0;
};

FakeInputManager& Fake();

// "Key/<name>" is a keyboard key; "Pad/+AxisN", "Pad/-AxisN", "Pad/FullAxisN" and "Pad/ButtonN" are
// controller inputs.
std::optional<InputBindingKey> ParseFakeBinding(std::string_view binding);
std::string FakeBindingText(InputBindingInfo::Type type, InputBindingKey key);
const ArcadeInput::InputManagerCalls& FakeInputManagerCalls();
const ArcadeInput::Clock& FakeClock();

// Sends a value to every callback registered for the text; fails the test when there is none.
void Send(const std::string& binding, float value);
inline void Press(const std::string& binding)
{
  Send(binding, 1.0f);
}
inline void Release(const std::string& binding)
{
  Send(binding, 0.0f);
}

// Fresh ports, latches, fake input manager and clock around each test.
class ArcadeInputTest : public testing::Test
{
protected:
  void SetUp() override;
  void TearDown() override;

  // Registers from `si` as the bindings, with an empty base layer and no game.
  void Register(const SettingsInterface& si, std::string_view set_name = {}, const SettingsInterface* game = nullptr);

  MemorySettingsInterface m_si;
  MemorySettingsInterface m_base;
};

// A database with the control layouts and games the layout and binding tests use.
std::string MakeLayoutDatabase();

} // namespace ArcadeTest
