/*
 * Boots and tears down a machine whose BIOS is a guest program built with the tests. The start
 * copies the guest into the caller's folder, sets the BIOS folder and the settings layer, and only
 * then starts the core. The stop goes the other way, shutting the core down before it drops both,
 * so the calls belong in pairs.
 */
#include "qt_fill_machine.h"

#include "qt/qtemuthread.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

bool StartFillMachineProcess(const TestSupport::TempDir& bios_folder, MemorySettingsInterface& settings,
                             Error* error, const char* program)
{
  QtHost::RegisterMetaTypes();
  const auto bios = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath(program).c_str(), nullptr);
  // An unreadable guest and a failed copy give the same error, before the BIOS folder or settings
  // layer is touched.
  if (!bios.has_value() ||
      !FileSystem::WriteBinaryFile(bios_folder.File("fill.bin").c_str(), bios->data(), bios->size(), nullptr))
  {
    Error::SetStringFmt(error, "The guest program {} is missing.", program);
    return false;
  }
  EmuFolders::Bios = bios_folder.Path();

  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("GPU", "Renderer", "Software");
  Host::Internal::SetBaseSettingsLayer(&settings);
  System::LoadSettings(false);
  return System::ProcessStartup(error);
}

void StopFillMachineProcess()
{
  TestSupport::SetCanCreateRenderWindow(false);
  TestSupport::SetRenderWindowProvider(nullptr);
  TestSupport::SetHostNotificationHandler({});
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
}
