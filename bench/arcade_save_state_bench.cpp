// Arcade states of a booted arcade machine: a save to a file plus its load (checks, copy of the
// machine, restore) as a multiple of one emulated frame's wall time, and listing a folder of 200
// saves against reading their headers alone.

#include "core/arcade/arcade_test_util.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/machine_handler_registry.h"
#include "core/arcade_machine_handler.h"
#include "core/arcade_save_state.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/state_wrapper.h"
#include "common/timer.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

// A board with one 2 KiB EEPROM whose file never changes.
struct Board
{
  std::vector<u8> eeprom = std::vector<u8>(2048, 0x3c);
  Arcade::NVRAMPersistenceState persistence;
  u32 board_register = 0;
};
Board s_board;

class BenchHandler final : public Arcade::MachineHandler
{
public:
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry&) const override { return true; }
  void AppendNVRAMComponents(std::vector<Arcade::NVRAMComponent>& components) const override
  {
    components.push_back({"at28c16", s_board.eeprom.data(), s_board.eeprom.size(), &s_board.persistence});
  }
  bool DoState(StateWrapper& sw) override
  {
    sw.Do(&s_board.board_register);
    return !sw.HasError();
  }
  bool Prepare(const Arcade::MachineBootContext&, Error*) override { return true; }
  bool Boot(const Arcade::MachineBootContext&, Error*) override { return true; }
};

std::unique_ptr<Arcade::MachineHandler> CreateHandler(std::string_view)
{
  return std::make_unique<BenchHandler>();
}

void NoArchiveCache()
{
}

class ArcadeMachine
{
public:
  bool Boot(benchmark::State& state)
  {
    Log::SetLogLevel(LOGLEVEL::Warning);
    Arcade::InstallCoreHooks();
    Arcade::InstallMachineHandlerRegistry({&CreateHandler, &NoArchiveCache});
    if (!m_db.Load(ArcadeTest::MakeDocument("  sfex: {archive: sfex.zip, " + ArcadeTest::GameFields() + "}\n")))
    {
      state.SkipWithError("database");
      return false;
    }
    EmuFolders::SaveStates = m_saves.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    m_settings.SetStringValue("Main", "SaveStateCompression", "ZstDefault");
    m_settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);

    s_board.persistence.path = m_data.File("at28c16.bin");
    FileSystem::WriteBinaryFile(s_board.persistence.path.c_str(), s_board.eeprom.data(), s_board.eeprom.size(),
                                nullptr);
    s_board.persistence.contents_hash = ArcadeSaveState::HashBytes(s_board.eeprom);
    s_board.persistence.recorded = true;
    s_board.persistence.file_existed = true;

    SystemBootParameters parameters;
    parameters.filename = "/roms/sfex.zip";
    parameters.force_software_renderer = true;
    Error error;
    if (!System::ProcessStartup(&error) || !System::BootSystem(parameters, &error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      Host::Internal::SetBaseSettingsLayer(nullptr);
      return false;
    }
    TestSupport::GPUFrames::Run(10, TestSupport::GPUFrames::AtEnd::Pause);
    return true;
  }

  ~ArcadeMachine()
  {
    System::ShutdownSystem(false);
    System::ProcessShutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::SaveStates.clear();
    Arcade::InstallMachineHandlers();
  }

  const TestSupport::TempDir& Saves() const { return m_saves; }

private:
  ArcadeTest::DatabaseFixture m_db;
  TestSupport::TempDir m_saves;
  TestSupport::TempDir m_data;
  MemorySettingsInterface m_settings;
};

// Wall time of one emulated frame of this machine, running flat out.
double MeasureFrameSeconds()
{
  constexpr u32 FRAMES = 60;
  const Timer timer;
  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(FRAMES, TestSupport::GPUFrames::AtEnd::Pause);
  return timer.GetTimeSeconds() / FRAMES;
}

void BM_ArcadeStateSaveAndLoad(benchmark::State& state)
{
  ArcadeMachine machine;
  if (!machine.Boot(state))
    return;

  const double frame_seconds = MeasureFrameSeconds();
  const std::string path = machine.Saves().File("sfex.slot01.sav");
  double seconds = 0.0;
  for (auto _ : state)
  {
    const Timer timer;
    Error error;
    if (!System::SaveArcadeState(path, 1, {}, false, &error) || !System::LoadState(path.c_str(), &error, false))
    {
      state.SkipWithError(error.GetDescription().c_str());
      break;
    }
    seconds += timer.GetTimeSeconds();
  }
  // Save plus load in emulated frames; the goal is at most 3.
  state.counters["frames"] = seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) /
                             frame_seconds;
}
BENCHMARK(BM_ArcadeStateSaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArcadeSaveListOf200Files(benchmark::State& state)
{
  ArcadeMachine machine;
  if (!machine.Boot(state))
    return;

  const std::string first = machine.Saves().File("first.sav");
  Error error;
  if (!System::SaveArcadeState(first, 0, "first", false, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  for (u32 i = 1; i < 200; i++)
    FileSystem::CopyFilePath(first.c_str(), machine.Saves().File(fmt::format("copy{:03d}.sav", i)).c_str(), false);

  double list_seconds = 0.0, header_seconds = 0.0;
  for (auto _ : state)
  {
    const Timer list_timer;
    benchmark::DoNotOptimize(ArcadeSaveState::GetSaveList("sfex"));
    list_seconds += list_timer.GetTimeSeconds();

    const Timer header_timer;
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(EmuFolders::SaveStates.c_str(), "*.sav", FileSystem::FindFlags::Files | FileSystem::Sorted,
                          &files);
    for (const FileSystem::FindResult& file : files)
    {
      SaveStateHeader header;
      if (std::FILE* fp = FileSystem::OpenCFile(file.file_name.c_str(), "rb", nullptr))
      {
        benchmark::DoNotOptimize(std::fread(&header, sizeof(header), 1, fp));
        std::fclose(fp);
      }
    }
    header_seconds += header_timer.GetTimeSeconds();
  }
  // Listing against reading the 216-byte headers alone; the goal is at most 1.5.
  state.counters["ratio"] = list_seconds / std::max(header_seconds, 1e-12);
}
BENCHMARK(BM_ArcadeSaveListOf200Files)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
