// A small host key table, a recording UI layer and a scriptable input source.
#pragma once

#include "util/input_manager.h"
#include "util/input_source.h"

#include "common/memory_settings_interface.h"

#include <string>
#include <vector>

namespace InputTest {

struct HostKeyRow
{
  u32 code;
  const char* name;
  const char* icon;
};

// Rows in the host toolkit's numbering; F1 has an icon glyph.
inline constexpr HostKeyRow HOST_KEYS[] = {
  {0x01000030u, "F1", "\xEF\x80\x81"}, {0x01000031u, "F2", nullptr}, {0x41u, "A", nullptr},
  {0x42u, "B", nullptr},               {0x35u, "5", nullptr},        {0x01000020u, "Shift", nullptr},
};

struct Recorder
{
  bool system_running = true;
  bool ui_exists = false;
  bool ui_wants_keyboard = false;
  bool ui_wants_mouse = false;
  std::vector<std::pair<float, float>> ui_wheel;
  std::vector<std::pair<bool, bool>> mouse_modes;
  std::vector<std::pair<std::string, std::string>> connected;
  std::vector<std::pair<u64, std::string>> disconnected;
};

Recorder& GetRecorder();

// Installs the fake hooks and clears every binding, hook and source.
void ResetInputManager();

class FakeSource final : public InputSource
{
public:
  explicit FakeSource(InputSourceKind kind, std::string prefix) : m_kind(kind), m_prefix(std::move(prefix)) {}

  bool Initialize(SettingsInterface&, std::unique_lock<std::mutex>&) override { return init_result; }
  void UpdateSettings(SettingsInterface&, std::unique_lock<std::mutex>&) override { updates++; }
  bool ReloadDevices() override { return false; }
  void Shutdown() override { shut_down = true; }
  void PollEvents() override {}

  std::optional<InputBindingKey> ParseKeyString(std::string_view device, std::string_view binding) override;
  TinyString ConvertKeyToString(InputBindingKey key) override;
  TinyString ConvertKeyToDisplayText(InputBindingKey key) override;
  std::vector<std::pair<std::string, std::string>> EnumerateDevices() override
  {
    return {{m_prefix + "0", "Fake"}};
  }
  std::vector<PointerDeviceInfo> EnumeratePointerDevices() override { return pointers; }

  bool init_result = true;
  bool shut_down = false;
  int updates = 0;
  std::vector<PointerDeviceInfo> pointers;

private:
  InputSourceKind m_kind;
  std::string m_prefix;
};

// Controls for the factory: whether a made source initialises, and the sources made so far.
struct FactoryLog
{
  bool init_result = true;
  std::vector<InputSourceKind> created;
};
FactoryLog& GetFactoryLog();
std::unique_ptr<InputSource> MakeFakeSource(InputSourceKind kind);

InputBindingKey Key(const char* text);

} // namespace InputTest
