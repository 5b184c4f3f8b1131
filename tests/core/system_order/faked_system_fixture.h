// A system core whose neighbours are all recording fakes: a BIOS file of 0x42 bytes in a temporary
// folder, settings from a memory layer, recorders and host notifications emptied around each test.
#pragma once

#include "neighbour_fakes.h"

#include "core/bios.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "support/host_notifications.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <vector>

class FakedSystemTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const std::vector<u8> image(BIOS::BIOS_SIZE, 0x42);
    ASSERT_TRUE(FileSystem::WriteBinaryFile(m_bios_folder.File("bios.bin").c_str(), image.data(), image.size(),
                                            nullptr));
    EmuFolders::Bios = m_bios_folder.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    NeighbourFakes::Reset();
    TestSupport::TakeHostNotifications();
  }

  void TearDown() override
  {
    System::ShutdownSystem(false);
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Bios.clear();
    NeighbourFakes::Reset();
  }

  // Boots the BIOS and forgets what the boot recorded.
  void BootShell()
  {
    Error error;
    ASSERT_TRUE(System::BootSystem(SystemBootParameters(), &error)) << error.GetDescription();
    NeighbourFakes::TakeCalls();
    TestSupport::TakeHostNotifications();
  }

  TestSupport::TempDir m_bios_folder;
  MemorySettingsInterface m_settings;
};
