// A synthetic ZN set booted in this process through the system core (by default the Video System
// ZN-1 set: the given BIOS guest program with the end-to-end tests' fixed and banked ROMs), with a
// database, ROM folder and data folder of its own, the software renderer, unthrottled.
#pragma once

#include "core/arcade/arcade_test_util.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade_save_state.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
    return Boot(std::move(set), error);
  }

  // Boots another synthetic set.
  bool Boot(ZNSet set, Error* error)
  {
    Arcade::InstallCoreHooks();
    m_set = std::move(set);
    const std::string roms = m_dir.File("roms");
    if (m_set.bios.empty() || !FileSystem::CreateDirectory(roms.c_str(), false, error) ||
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

  // Saves the machine into a slot of the set; returns the file's path.
  std::string SaveSlot(s32 slot) const
  {
    const std::string path = ArcadeSaveState::GetSavePathForSlot(m_set.set_name, m_set.set_name, slot, nullptr);
    Error error;
    EXPECT_TRUE(System::SaveState(path, &error, false)) << error.GetDescription();
    return path;
  }

  // Runs whole frames and stops paused.
  static void RunFrames(u32 frames)
  {
    System::PauseSystem(false);
    GPUFrames::Run(frames, GPUFrames::AtEnd::Pause);
  }

  // Everything a state holds of the machine, as bytes.
  static std::vector<u8> MachineBytes()
  {
    SaveStateBuffer buffer;
    Error error;
    EXPECT_TRUE(System::SaveStateToBuffer(&buffer, &error, 0)) << error.GetDescription();
    return std::vector<u8>(buffer.state_data.data(), buffer.state_data.data() + buffer.state_size);
  }
  std::string EEPROMPath() const { return EmuFolders::DataRoot + "/nvram/" + m_set.set_name + "/at28c16"; }

private:
  ArcadeTest::DatabaseFixture m_db;
  TempDir m_dir;
  MemorySettingsInterface m_settings;
  ZNSet m_set;
  bool m_started = false;
};

} // namespace TestSupport
