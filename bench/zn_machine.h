// A synthetic Video System ZN-1 machine booted through the system core, for the benchmarks: the
// given BIOS guest program, the end-to-end tests' fixed and banked ROMs, a database and data folder
// of its own.
#pragma once

#include "core/arcade/arcade_test_util.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/temp_dir.h"
#include "support/zn_boot_set.h"

#include "common/error.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"

#include <benchmark/benchmark.h>

#include <string>

namespace Bench {

class ZNMachine
{
public:
  // Boots the set with `bios_program` as its BIOS, unthrottled, in the given CPU execution mode;
  // false, with the benchmark skipped, when it does not boot.
  bool Boot(benchmark::State& state, const char* bios_program, const char* execution_mode)
  {
    Log::SetLogLevel(LOGLEVEL::Warning);
    Arcade::InstallCoreHooks();
    TestSupport::ZNSet set = TestSupport::MakeZNBootSet();
    set.bios = TestSupport::ReadGuestProgram(bios_program);
    const std::string roms = m_dir.File("roms");
    if (set.bios.empty() || !FileSystem::CreateDirectory(roms.c_str(), false, nullptr) ||
        !TestSupport::WriteZNArchives(set, roms, roms) || !m_db.Load(TestSupport::MakeZNDatabase(set)))
    {
      state.SkipWithError("synthetic ZN set");
      return false;
    }
    EmuFolders::Bios = roms;
    EmuFolders::DataRoot = m_dir.File("data");
    FileSystem::CreateDirectory(EmuFolders::DataRoot.c_str(), false, nullptr);
    EmuFolders::SaveStates = m_dir.File("savestates");
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    m_settings.SetStringValue("CPU", "ExecutionMode", execution_mode);
    m_settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);

    SystemBootParameters parameters;
    parameters.filename = roms + "/" + set.set_name + ".zip";
    parameters.force_software_renderer = true;
    Error error;
    m_started = System::ProcessStartup(&error);
    if (!m_started || !System::BootSystem(parameters, &error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      return false;
    }
    return true;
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
    EmuFolders::Bios.clear();
  }

  const TestSupport::TempDir& Folder() const { return m_dir; }

private:
  ArcadeTest::DatabaseFixture m_db;
  TestSupport::TempDir m_dir;
  MemorySettingsInterface m_settings;
  bool m_started = false;
};

} // namespace Bench
