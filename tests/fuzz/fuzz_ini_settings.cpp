// The settings file: parse, read every key the settings record knows, and save it again.
#include "core/settings.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  const std::string path = folder->File("settings.ini");
  if (!FileSystem::WriteBinaryFile(path.c_str(), data, size, nullptr))
    return 0;

  INISettingsInterface ini(path);
  if (!ini.Load())
    return 0;

  Settings settings;
  settings.Load(ini);
  std::string value;
  ini.GetStringValue("Main", "SettingsVersion", &value);
  ini.Save();
  return 0;
}
