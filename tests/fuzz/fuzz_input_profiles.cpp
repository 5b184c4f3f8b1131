// Input profiles, which users share: the input is the profile's settings file. Its bindings are
// loaded the way a reload does (the arcade ports, the hotkeys and the pointer scales), every value
// of every key is read as binding texts by the input manager and its sources (keyboard, pointer,
// sensor, SDL, DInput, XInput and Raw Input), each key found that prints as a text that parses must
// read back as the same key, and every key found is pressed and released through the bindings. The port
// sections are then copied as a profile load copies them.
#include "core/arcade/arcade_input.h"
#include "core/hotkeys.h"

#include "util/dinput_source.h"
#include "util/input_manager.h"
#include "util/raw_input_source.h"
#include "util/sdl_input_source.h"
#include "util/xinput_source.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/small_string.h"

#include "input/fake_evdev_layer.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A host key table in the toolkit's numbering.
constexpr std::array<std::pair<u32, std::string_view>, 10> HOST_KEYS = {{{0x41, "A"},
                                                                          {0x42, "B"},
                                                                          {0x35, "5"},
                                                                          {0x20, "Space"},
                                                                          {0x01000000, "Escape"},
                                                                          {0x01000004, "Return"},
                                                                          {0x01000020, "Shift"},
                                                                          {0x01000030, "F1"},
                                                                          {0x01000031, "F2"},
                                                                          {0x01000013, "Up"}}};

std::optional<u32> KeyCodeOf(std::string_view name)
{
  for (const auto& [code, text] : HOST_KEYS)
  {
    if (text == name)
      return code;
  }
  return std::nullopt;
}

std::optional<std::string> KeyNameOf(u32 code)
{
  for (const auto& [key, text] : HOST_KEYS)
  {
    if (key == code)
      return std::string(text);
  }
  return std::nullopt;
}

// The real sources; those that read evdev see a device layer without devices.
std::unique_ptr<InputSource> MakeSource(InputSourceKind kind)
{
  switch (kind)
  {
    case InputSourceKind::SDL:
      return std::make_unique<SDLInputSource>();
    case InputSourceKind::DInput:
      return std::make_unique<DInputSource>(std::make_unique<InputTest::FakeEvdevLayer>());
    case InputSourceKind::XInput:
      return std::make_unique<XInputSource>(std::make_unique<InputTest::FakeEvdevLayer>());
    case InputSourceKind::RawInput:
      return std::make_unique<Win32RawInputSource>(std::make_unique<InputTest::FakeEvdevLayer>());
    default:
      return {};
  }
}

const TestSupport::TempDir& Folder()
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  return *folder;
}

// Each key of the binding's chord; a printed text of one that parses must read back as that key.
std::vector<InputBindingKey> ReadBinding(std::string_view binding)
{
  std::vector<InputBindingKey> keys;
  size_t start = 0;
  for (;;)
  {
    const size_t amp = binding.find('&', start);
    const std::string_view part =
      InputManager::TrimWhitespace(binding.substr(start, amp == std::string_view::npos ? amp : amp - start));
    if (!part.empty())
    {
      if (const std::optional<InputBindingKey> key = InputManager::KeyFromBindingText(part))
      {
        // Some keys print as texts that do not parse (a DInput button number of 72 or more prints as a
        // two-digit hat); a printed text that parses names the same key.
        const std::string text = InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Button, *key);
        const std::optional<InputBindingKey> again =
          text.empty() ? std::nullopt : InputManager::KeyFromBindingText(text);
        if (again.has_value() && again->bits != key->bits)
          std::abort();
        keys.push_back(*key);
      }
    }
    if (amp == std::string_view::npos)
      return keys;
    start = amp + 1;
  }
}

// The section names of an INI text, as its "[name]" lines give them.
std::vector<std::string> SectionNames(std::string_view text)
{
  std::vector<std::string> names;
  while (!text.empty())
  {
    const size_t end = text.find('\n');
    const std::string_view line = InputManager::TrimWhitespace(text.substr(0, end));
    text = (end == std::string_view::npos) ? std::string_view() : text.substr(end + 1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      names.emplace_back(InputManager::TrimWhitespace(line.substr(1, line.size() - 2)));
  }
  return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  InputManager::Hooks hooks;
  hooks.convert_key_string_to_code = &KeyCodeOf;
  hooks.convert_key_code_to_string = &KeyNameOf;
  hooks.hotkeys = Hotkeys::GetTable();
  InputManager::InstallHooks(hooks);
  ArcadeInput::InstallInputHooks();
  InputManager::SetSourceFactory(&MakeSource);

  MemorySettingsInterface sources;
  for (const char* kind : {"SDL", "DInput", "XInput", "RawInput"})
    sources.SetBoolValue("InputSources", kind, true);
  std::mutex mutex;
  std::unique_lock lock(mutex);
  InputManager::UpdateInputSourceState(sources, lock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string path = Folder().File("profile.ini");
  if (!FileSystem::WriteBinaryFile(path.c_str(), data, size, nullptr))
    std::abort();
  INISettingsInterface profile(path);
  if (!profile.Load())
    return 0;

  InputManager::ReloadBindings(profile, profile);

  std::vector<InputBindingKey> keys;
  for (const std::string& section : SectionNames(std::string_view(reinterpret_cast<const char*>(data), size)))
  {
    for (const auto& [key, value] : profile.GetKeyValueList(section.c_str()))
    {
      SmallString pretty(value);
      InputManager::PrettifyInputBinding(pretty);
      for (const InputBindingKey found : ReadBinding(value))
        keys.push_back(found);
    }
  }
  // Every key pressed in turn, then released in turn, so that chords complete.
  for (const InputBindingKey key : keys)
    InputManager::InvokeEvents(key, 1.0f);
  for (const InputBindingKey key : keys)
    InputManager::InvokeEvents(key, 0.0f);

  MemorySettingsInterface copied;
  ArcadeInput::LoadPortConfig(copied, profile, nullptr);
  Hotkeys::CopyHotkeyConfig(&copied, profile, true);
  return 0;
}
