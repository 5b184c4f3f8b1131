/*
 * Supplies the doubles that stand around the real InputManager in these tests: a host key table
 * behind the key conversion hooks, a recorder of UI calls, and a factory of scripted sources.
 * ResetInputManager wires them in, after which the manager calls back into the hooks and
 * MakeFakeSource, and tests read the results from the two function-local singletons. That state is
 * shared by the whole process, so a test calls the reset before anything else.
 */
#include "input_test_fakes.h"

#include <gtest/gtest.h>

namespace InputTest {

Recorder& GetRecorder()
{
  static Recorder r;
  return r;
}

FactoryLog& GetFactoryLog()
{
  static FactoryLog log;
  return log;
}

static std::optional<u32> KeyNameToCode(std::string_view name)
{
  for (const HostKeyRow& row : HOST_KEYS)
  {
    if (name == row.name)
      return row.code;
  }
  return std::nullopt;
}

// The mask keeps the low 25 bits, enough for codes such as 0x01000030, and drops modifier bits
// above them before the table is searched. Code 0x35 gives "5", and the same code with the keypad
// flag above the mask gives "Numpad5".
static std::optional<std::string> KeyCodeToName(u32 code)
{
  for (const HostKeyRow& row : HOST_KEYS)
  {
    if (row.code == (code & 0x1FFFFFFu))
      return (code & InputManager::KEYPAD_FLAG) ? ("Numpad" + std::string(row.name)) : std::string(row.name);
  }
  return std::nullopt;
}

static const char* KeyCodeToIcon(u32 code)
{
  for (const HostKeyRow& row : HOST_KEYS)
  {
    if (row.code == (code & 0x1FFFFFFu))
      return row.icon;
  }
  return nullptr;
}

void ResetInputManager()
{
  InputManager::CloseSources();
  // Runs after CloseSources, so whatever the closing sources report through hooks still installed
  // from an earlier test is wiped too. Assigning a fresh value keeps the object in place, and
  // references from GetRecorder stay valid.
  GetRecorder() = Recorder();
  GetFactoryLog() = FactoryLog();
  InputManager::Hooks hooks;
  hooks.convert_key_string_to_code = KeyNameToCode;
  hooks.convert_key_code_to_string = KeyCodeToName;
  hooks.convert_key_code_to_icon = KeyCodeToIcon;
  // The hooks look the recorder up at call time, so a test can change these flags after the reset
  // and the manager sees the new value.
  hooks.is_system_running = [] { return GetRecorder().system_running; };
  hooks.ui_exists = [] { return GetRecorder().ui_exists; };
  hooks.ui_process_host_key_event = [](InputBindingKey, float) {
    return GetRecorder().ui_exists && GetRecorder().ui_wants_keyboard;
  };
  hooks.ui_wants_keyboard_input = [] { return GetRecorder().ui_wants_keyboard; };
  hooks.ui_wants_mouse_input = [] { return GetRecorder().ui_wants_mouse; };
  hooks.ui_add_mouse_wheel_event = [](float x, float y) { GetRecorder().ui_wheel.emplace_back(x, y); };
  hooks.mouse_mode_requested = [](bool rel, bool hide) { GetRecorder().mouse_modes.emplace_back(rel, hide); };
  hooks.on_device_connected = [](std::string_view id, std::string_view name) {
    GetRecorder().connected.emplace_back(std::string(id), std::string(name));
  };
  hooks.on_device_disconnected = [](InputBindingKey key, std::string_view id) {
    GetRecorder().disconnected.emplace_back(key.bits, std::string(id));
  };
  InputManager::InstallHooks(hooks);
  InputManager::SetSourceFactory(&MakeFakeSource);
  InputManager::RemoveHook();
  MemorySettingsInterface empty;
  InputManager::ReloadBindings(empty, empty);
  InputManager::UpdatePointerCount();
}

std::unique_ptr<InputSource> MakeFakeSource(InputSourceKind kind)
{
  GetFactoryLog().created.push_back(kind);
  // Indexed by the numeric value of the kind, so the order must follow the enumerators; "SDL-"
  // sits at 5, the kind number the SDL tests expect in their keys.
  static constexpr const char* prefixes[] = {"", "", "Sensor-", "DInput-", "XInput-", "SDL-", "RawInput-"};
  auto source = std::make_unique<FakeSource>(kind, prefixes[static_cast<u32>(kind)]);
  // Copied when the source is made: changing the log's flag later affects sources made afterwards,
  // not this one.
  source->init_result = GetFactoryLog().init_result;
  return source;
}

// Texts "<prefix><n>/Button<m>" name button m of device n (button 7 has a display text);
// "+Axis<m>", "-Axis<m>", "FullAxis<m>" name axis halves and whole axes, "~" after them inverts.
std::optional<InputBindingKey> FakeSource::ParseKeyString(std::string_view device, std::string_view binding)
{
  const std::optional<u32> index = ParseDeviceIndex(device, m_prefix);
  if (!index.has_value())
    return std::nullopt;
  for (const auto& [prefix, range] : {std::pair<std::string_view, InputModifier>{"+Axis", InputModifier::None},
                                      {"-Axis", InputModifier::NegativeHalf},
                                      {"FullAxis", InputModifier::WholeAxis}})
  {
    if (!binding.starts_with(prefix))
      continue;
    // For "-Axis3~" the text passed on is "3~", so inversion depends on the number parser
    // accepting what follows the digits.
    const std::optional<u32> axis = InputManager::ParseNonNegativeNumber(binding.substr(prefix.size()));
    if (!axis.has_value())
      return std::nullopt;
    InputBindingKey key = InputManager::MakeSourceKey(m_kind, *index, InputSubtype::Axis, *axis);
    key.range = range;
    key.inverted = binding.ends_with("~") ? 1 : 0;
    return key;
  }
  if (!binding.starts_with("Button"))
    return std::nullopt;
  const std::optional<u32> button = InputManager::ParseNonNegativeNumber(binding.substr(6));
  if (!button.has_value())
    return std::nullopt;
  return InputManager::MakeSourceKey(m_kind, *index, InputSubtype::Button, *button);
}

TinyString FakeSource::ConvertKeyToString(InputBindingKey key)
{
  if (key.kind != m_kind)
    return {};
  return TinyString::from_format("{}{}/Button{}", m_prefix, static_cast<u32>(key.device_index), key.code);
}

TinyString FakeSource::ConvertKeyToDisplayText(InputBindingKey key)
{
  return (key.code == 7) ? TinyString("B7") : TinyString();
}

// A text that doesn't parse marks the test as failed but doesn't stop it; the caller goes on with
// a default key.
InputBindingKey Key(const char* text)
{
  const std::optional<InputBindingKey> key = InputManager::KeyFromBindingText(text);
  EXPECT_TRUE(key.has_value()) << text;
  return key.value_or(InputBindingKey{});
}

} // namespace InputTest
