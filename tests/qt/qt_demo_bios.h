// Settings that boot the demo BIOS image as every region's BIOS, running as fast as it can, and
// the process started with them.
#pragma once

#include "qt/qtemuthread.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/path.h"
#include "common/settings_interface.h"

class Error;

#include <string>

inline void UseDemoBIOS(SettingsInterface& settings, const std::string& image)
{
  EmuFolders::Bios = std::string(Path::GetDirectory(image));
  for (const char* key : {"PathNTSCJ", "PathNTSCU", "PathPAL"})
    settings.SetStringValue("BIOS", key, std::string(Path::GetFileName(image)).c_str());
  settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
}

// `settings` with the demo image becomes the base settings layer (it must outlive the machine) and
// the process starts; false with the reason when it cannot.
inline bool StartDemoProcess(SettingsInterface& settings, const std::string& image, Error* error)
{
  UseDemoBIOS(settings, image);
  Host::Internal::SetBaseSettingsLayer(&settings);
  QtHost::RegisterMetaTypes();
  return System::ProcessStartup(error);
}
