// Save states of a booted 2 MiB console: a memory state saved and loaded back (as used by rewind and
// run-ahead) and a state file at the default compression written and loaded, each as a fraction of
// one emulated frame (1/60 s).

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double FRAME_SECONDS = 1.0 / 60.0;

// Boots the shell and runs a few frames; false (with the benchmark skipped) on failure.
bool BootMachine(benchmark::State& state, MemorySettingsInterface& settings)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("BIOS", "PathNTSCU", "system_shell.bin");
  settings.SetStringValue("Main", "SaveStateCompression", "ZstDefault");
  EmuFolders::Bios = std::string(Path::GetDirectory(TestSupport::GuestProgramPath("system_shell.bin")));
  Host::Internal::SetBaseSettingsLayer(&settings);
  System::LoadSettings(false);

  Error error;
  if (!System::ProcessStartup(&error) || !System::BootSystem(SystemBootParameters(), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    Host::Internal::SetBaseSettingsLayer(nullptr);
    return false;
  }
  TestSupport::GPUFrames::Run(10, TestSupport::GPUFrames::AtEnd::Pause);
  return true;
}

void ShutdownMachine()
{
  System::ShutdownSystem(false);
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

void ReportFrames(benchmark::State& state)
{
  // Seconds per iteration divided by a frame: the fraction of a frame one save and load take.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()) * FRAME_SECONDS,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MemoryStateSaveAndLoad(benchmark::State& state)
{
  MemorySettingsInterface settings;
  if (!BootMachine(state, settings))
    return;

  System::MemorySaveState memory;
  for (auto _ : state)
  {
    if (!System::SaveMemoryState(&memory) || !System::LoadMemoryState(memory))
    {
      state.SkipWithError("memory state failed");
      break;
    }
  }
  ShutdownMachine();
  ReportFrames(state);
}
BENCHMARK(BM_MemoryStateSaveAndLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FileStateSaveAndLoad(benchmark::State& state)
{
  MemorySettingsInterface settings;
  if (!BootMachine(state, settings))
    return;

  TestSupport::TempDir folder;
  const std::string path = folder.File("bench.sav");
  for (auto _ : state)
  {
    Error error;
    if (!System::SaveStateToFile(path, &error, false) || !System::LoadState(path.c_str(), &error, false))
    {
      state.SkipWithError(error.GetDescription().c_str());
      break;
    }
  }
  ShutdownMachine();
  ReportFrames(state);
}
BENCHMARK(BM_FileStateSaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
