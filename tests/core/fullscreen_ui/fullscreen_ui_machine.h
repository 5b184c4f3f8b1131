// The console machine on the BIOS shell that the fullscreen interface's tests start and stop under
// it: the shell as the BIOS, the software renderer, no screensaver inhibition.
#pragma once

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/host_achievements.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace TestSupport {

// Writes the shell into `bios_folder`, makes `settings` the base layer and starts the system's
// process and emulation-thread parts.
inline ::testing::AssertionResult StartShellMachineProcess(const TempDir& bios_folder, MemorySettingsInterface& settings)
{
  const auto shell = FileSystem::ReadBinaryFile(GuestProgramPath("system_shell.bin").c_str(), nullptr);
  if (!shell.has_value() ||
      !FileSystem::WriteBinaryFile(bios_folder.File("shell.bin").c_str(), shell->data(), shell->size(), nullptr))
  {
    return ::testing::AssertionFailure() << "The guest program system_shell.bin is missing.";
  }
  EmuFolders::Bios = bios_folder.Path();
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("GPU", "Renderer", "Software");
  Host::Internal::SetBaseSettingsLayer(&settings);
  Error error;
  if (!System::ProcessStartup(&error) || !System::CPUThreadInitialize(&error))
    return ::testing::AssertionFailure() << error.GetDescription();
  return ::testing::AssertionSuccess();
}

// Destroys the machine, runs what that posted, and ends the system's parts.
inline void StopShellMachineProcess()
{
  System::ShutdownSystem(false);
  RunPostedEmuThreadTasks();
  System::CPUThreadShutdown();
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
  System::LoadSettings(false);
}

} // namespace TestSupport
