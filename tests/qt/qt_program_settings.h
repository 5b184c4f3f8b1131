// The settings file a spawned program starts with: of the current version, with its user folders
// inside the test's folder and no game-controller input, so that nothing of the host is touched.
#pragma once

#include "common/file_system.h"

#include "support/temp_dir.h"

#include <fmt/format.h>

#include <string>
#include <string_view>

// Writes "settings.ini" into `dir` and returns its path; `extra` is appended as written.
inline std::string WriteProgramSettings(const TestSupport::TempDir& dir, std::string_view extra = {})
{
  const std::string path = dir.File("settings.ini");
  const std::string text = fmt::format("[Main]\nSettingsVersion = 3\n\n[InputSources]\nSDL = false\n\n"
                                       "[Folders]\nSaveStates = {}\nCache = {}\n\n{}",
                                       dir.File("savestates"), dir.File("cache"), extra);
  FileSystem::WriteStringToFile(path.c_str(), text, nullptr);
  return path;
}
