// An input source without devices: it starts, reads no binding and lists nothing. Fakes override
// what they serve.
#pragma once

#include "util/input_source.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TestSupport {

class IdleInputSource : public InputSource
{
public:
  bool Initialize(SettingsInterface&, std::unique_lock<std::mutex>&) override { return true; }
  void UpdateSettings(SettingsInterface&, std::unique_lock<std::mutex>&) override {}
  bool ReloadDevices() override { return false; }
  void Shutdown() override {}
  void PollEvents() override {}
  std::optional<InputBindingKey> ParseKeyString(std::string_view, std::string_view) override { return std::nullopt; }
  TinyString ConvertKeyToString(InputBindingKey) override { return {}; }
  TinyString ConvertKeyToDisplayText(InputBindingKey) override { return {}; }
  std::vector<std::pair<std::string, std::string>> EnumerateDevices() override { return {}; }
};

} // namespace TestSupport
