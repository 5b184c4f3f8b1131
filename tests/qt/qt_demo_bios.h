// Settings that boot the demo BIOS image as every region's BIOS, running as fast as it can.
#pragma once

#include "core/emu_folders.h"

#include "common/path.h"
#include "common/settings_interface.h"

#include <string>

inline void UseDemoBIOS(SettingsInterface& settings, const std::string& image)
{
  EmuFolders::Bios = std::string(Path::GetDirectory(image));
  for (const char* key : {"PathNTSCJ", "PathNTSCU", "PathPAL"})
    settings.SetStringValue("BIOS", key, std::string(Path::GetFileName(image)).c_str());
  settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
}
