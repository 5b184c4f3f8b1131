/*
 * Stands in for the input manager and the clock so that arcade input can be tested without devices
 * or real time. Registration goes through the fake call table, which stores handlers and callbacks
 * in the single Fake object. Send finds the handlers by binding text and runs them, which
 * completes the path from a test to the input state. The fixture resets that object and the
 * cabinet globals before each test, and MakeLayoutDatabase supplies the layouts and game rows the
 * tests rely on.
 */
#include "arcade_input_test_util.h"

namespace ArcadeTest {
namespace {

// Read in both directions: parsing turns a prefix into a range, and FakeBindingText turns the
// range back into the prefix.
constexpr std::pair<std::string_view, InputModifier> AXIS_PREFIXES[] = {
  {"+Axis", InputModifier::None}, {"-Axis", InputModifier::NegativeHalf}, {"FullAxis", InputModifier::WholeAxis}};

} // namespace

// One shared instance, because the callbacks below are plain functions without captures and have
// no other way to reach it.
FakeInputManager& Fake()
{
  static FakeInputManager fake;
  return fake;
}

std::optional<InputBindingKey> ParseFakeBinding(std::string_view binding)
{
  // Only the character after the slash makes the key, so Key/U1 and Key/U2 parse to the same one.
  // They remain separate bindings because handlers are filed by text.
  if (binding.starts_with("Key/") && binding.size() > 4)
    return InputManager::MakeHostKeyboardKey(static_cast<u8>(binding[4]));
  if (!binding.starts_with("Pad/"))
    return std::nullopt;
  binding.remove_prefix(4);
  for (const auto& [prefix, range] : AXIS_PREFIXES)
  {
    if (!binding.starts_with(prefix))
      continue;
    const std::optional<u32> axis = InputManager::ParseNonNegativeNumber(binding.substr(prefix.size()));
    if (!axis.has_value())
      return std::nullopt;
    InputBindingKey key = InputManager::MakeSourceKey(InputSourceKind::SDL, 0, InputSubtype::Axis, *axis);
    key.range = range;
    return key;
  }
  if (!binding.starts_with("Button"))
    return std::nullopt;
  const std::optional<u32> button = InputManager::ParseNonNegativeNumber(binding.substr(6));
  if (!button.has_value())
    return std::nullopt;
  return InputManager::MakeSourceKey(InputSourceKind::SDL, 0, InputSubtype::Button, *button);
}

// Picks the prefix from the range alone, so it suits axis keys only: code 2 with the whole-axis
// range becomes "Pad/FullAxis2".
std::string FakeBindingText(InputBindingInfo::Type, InputBindingKey key)
{
  for (const auto& [prefix, range] : AXIS_PREFIXES)
  {
    if (range == key.range)
      return fmt::format("Pad/{}{}", prefix, key.code);
  }
  return {};
}

const ArcadeInput::InputManagerCalls& FakeInputManagerCalls()
{
  // Static because the installer is handed its address, which must stay valid after this function
  // returns. The entries are positional and must follow the order of the struct's members.
  static const ArcadeInput::InputManagerCalls calls = {
    &ParseFakeBinding,
    &FakeBindingText,
    [](std::string_view binding, const InputManager::BindingHandler& handler) {
      // Appends, so two controls bound to the same text both receive its events.
      Fake().bindings[std::string(binding)].push_back(handler);
    },
    [](std::string_view device, InputManager::PointerMoveCallback callback) {
      Fake().pointer_axes.emplace_back(device, std::move(callback));
    },
    [](std::string_view device, InputManager::DevicePointerCallback callback) {
      Fake().device_pointers.emplace_back(device, std::move(callback));
    },
    [](std::string_view device, float x, float y) {
      Fake().pointer_positions.emplace_back(device, x, y);
      return true;
    },
  };
  return calls;
}

// Reads the fake on each call, so a test moves time just by assigning Fake().ticks.
const ArcadeInput::Clock& FakeClock()
{
  static const ArcadeInput::Clock clock = {
    [] { return Fake().ticks; },
    [] { return Fake().ticks_per_second; },
    [] { return Fake().frame_rate; },
  };
  return clock;
}

void Send(const std::string& binding, float value)
{
  const auto it = Fake().bindings.find(binding);
  // A failed assertion here leaves only Send; the calling test records the failure and carries on.
  ASSERT_NE(it, Fake().bindings.end()) << "no callback for " << binding;
  for (const InputManager::BindingHandler& handler : it->second)
  {
    if (const auto* axis = std::get_if<InputManager::AxisHandler>(&handler))
      (*axis)(value);
    else
      std::get<InputManager::ButtonHandler>(handler)(static_cast<s32>(value));
  }
}

void ArcadeInputTest::SetUp()
{
  // Replaces the whole fake, which clears handlers, recorded positions and ticks left by the
  // previous test.
  Fake() = FakeInputManager();
  ArcadeInput::Internal::SetInputManagerCalls(&FakeInputManagerCalls());
  ArcadeInput::Internal::SetClock(&FakeClock());
  ArcadeInput::Internal::ResetStateForTest();
  ArcadeInput::Internal::ResetLayoutTablesForTest();
  Konami::g_gq_cabinet.active = 0;
  Konami::g_gq_cabinet.gunCabinet = 0;
  Konami::g_gv_cabinet.active = 0;
  Konami::g_gv_cabinet.controlLatch = 0;
  Konami::g_gv_cabinet.heartSensor = 0;
  // All ones is the idle state, as a pressed control clears its bit.
  for (std::atomic<u32>& word : Konami::g_gv_cabinet.inputWords)
    word = 0xFFFFFFFFu;
  Konami::g_gv_cabinet.heartLevel = 0;
  Konami::g_gv_cabinet.heartLevelChanged = false;
  SonyZN::g_trackball_counters = {};
}

void ArcadeInputTest::TearDown()
{
  // Null removes the fakes again, so code that runs after the test does not call into them.
  ArcadeInput::Internal::SetInputManagerCalls(nullptr);
  ArcadeInput::Internal::SetClock(nullptr);
  ArcadeInput::Internal::ResetStateForTest();
  ArcadeInput::Internal::ResetLayoutTablesForTest();
  Konami::g_gq_cabinet.active = 0;
  Konami::g_gv_cabinet.active = 0;
}

void ArcadeInputTest::Register(const SettingsInterface& si, std::string_view set_name, const SettingsInterface* game)
{
  // Handlers are appended on registration, so without clearing, Send would also run the ones from
  // the previous call. Ticks and recorded pointer positions are kept.
  Fake().bindings.clear();
  Fake().pointer_axes.clear();
  Fake().device_pointers.clear();
  ArcadeInput::RegisterBindings(si, m_base, set_name, game);
}

// Tests depend on details here: the order of the layouts, glpracr2 having no bindings, and the
// plain game having no controls. Changing them breaks checks by index and by count.
std::string MakeLayoutDatabase()
{
  const std::string layouts =
    "controlLayouts:\n"
    "  sfex: {displayName: EX, controllerType: arcade, joystickMode: eight_way, bindings: [{key: Button1, "
    "displayName: A}, {key: Button2, displayName: B}, {key: LeftStickX, displayName: X, kind: axis}]}\n"
    "  glpracr: {displayName: GP, controllerType: driving, bindings: [{key: Steering, displayName: S, kind: axis}, "
    "{key: GearUp, displayName: U}]}\n"
    "  glpracr2: {displayName: GP2, controllerType: driving}\n"
    "  fourway: {displayName: F, controllerType: arcade, joystickMode: four_way, bindings: [{key: Up, displayName: "
    "U}, {key: Down, displayName: D}, {key: Left, displayName: L}, {key: Right, displayName: R}]}\n"
    "  gun: {displayName: G, controllerType: lightgun, bindings: [{key: Trigger, displayName: T}, {key: GunX, "
    "displayName: X, kind: axis}, {key: GunY, displayName: Y, kind: axis}]}\n"
    "  weddingr: {displayName: W, controllerType: arcade, bindings: [{key: Button1, displayName: 1}, {key: Button2, "
    "displayName: 2}, {key: Button3, displayName: 3}, {key: Button4, displayName: 4}]}\n";
  const std::string games =
    "  gungame: {" + GameFields() + ", controls: {ports: [{type: lightgun, layout: gun}, {type: arcade, joystick: "
    "four_way, layout: fourway}]}}\n" +
    "  plain: {" + GameFields() + "}\n";
  return MakeDocument(games, layouts);
}

} // namespace ArcadeTest
