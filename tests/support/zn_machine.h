// The synthetic Video System ZN-1 set (or another synthetic set) booted in this process through the
// system core: the given BIOS guest program with the end-to-end tests' fixed and banked ROMs, a
// database, ROM folder and data folder of its own, the software renderer, unthrottled.
#pragma once

#include "core/arcade/arcade_test_util.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <string>
#include <utility>

namespace TestSupport {

class ZNMachine
{
public:
  ZNMachine()
  {
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    m_settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  }

  ~ZNMachine()
  {
    if (m_started)
    {
      System::ShutdownSystem(false);
      System::ProcessShutdown();
    }
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::SaveStates.clear();
    EmuFolders::DataRoot.clear();
    EmuFolders::Bios.clear();
  }

  // Settings the boot reads, to be changed before `Boot`.
  MemorySettingsInterface& Settings() { return m_settings; }

  bool Boot(const char* bios_program, Error* error)
  {
    ZNSet set = MakeZNBootSet();
    set.bios = ReadGuestProgram(bios_program);
    if (set.bios.empty())
    {
      Error::SetStringView(error, "The synthetic ZN set could not be written.");
      return false;
    }
    return BootSet(std::move(set), error);
  }

  // Boots another synthetic set of the same shape (a System 10 set has no BIOS).
  bool BootSet(ZNSet set, Error* error)
  {
    Arcade::InstallCoreHooks();
    m_set = std::move(set);
    const std::string roms = m_dir.File("roms");
    if (m_set.roms.empty() || !FileSystem::CreateDirectory(roms.c_str(), false, error) ||
        !WriteZNArchives(m_set, roms, roms) || !m_db.Load(MakeZNDatabase(m_set)))
    {
      Error::SetStringView(error, "The synthetic ZN set could not be written.");
      return false;
    }
    EmuFolders::Bios = roms;
    EmuFolders::DataRoot = m_dir.File("data");
    EmuFolders::SaveStates = m_dir.File("savestates");
    if (!FileSystem::CreateDirectory(EmuFolders::DataRoot.c_str(), false, error) ||
        !FileSystem::CreateDirectory(EmuFolders::SaveStates.c_str(), false, error))
    {
      return false;
    }
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);

    SystemBootParameters parameters;
    parameters.filename = roms + "/" + m_set.set_name + ".zip";
    parameters.force_software_renderer = true;
    m_started = System::ProcessStartup(error);
    return m_started && System::BootSystem(parameters, error);
  }

  const ZNSet& Set() const { return m_set; }
  std::string EEPROMPath() const { return NVRAMPath("at28c16"); }
  std::string NVRAMPath(const std::string& name) const
  {
    return EmuFolders::DataRoot + "/nvram/" + m_set.set_name + "/" + name;
  }

private:
  ArcadeTest::DatabaseFixture m_db;
  TempDir m_dir;
  MemorySettingsInterface m_settings;
  ZNSet m_set;
  bool m_started = false;
};

} // namespace TestSupport
