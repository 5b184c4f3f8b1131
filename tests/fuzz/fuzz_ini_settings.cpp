// The settings file: parse, read every key the settings record knows, and save it again.
#include "core/settings.h"

#include "common/file_system.h"
#include "common/ini_settings_interface.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct WorkFolder
{
  std::string path;

  WorkFolder()
  {
    char folder[] = "/tmp/vorlax-fuzz-ini-XXXXXX";
    if (!mkdtemp(folder))
      std::abort();
    path = folder;
  }
  ~WorkFolder() { FileSystem::RecursiveDeleteDirectory(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const WorkFolder folder;
  const std::string path = folder.path + "/settings.ini";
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
