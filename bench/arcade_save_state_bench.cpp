// Arcade states of the synthetic ZN machine running a game-like guest (zn_game_loop): a save to a
// file plus its load (checks, copy of the machine, restore) as a multiple of one emulated frame's
// wall time, and listing a folder of 200 saves against reading their headers alone.

#include "core/arcade_save_state.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/zn_machine.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"
#include "common/timer.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

// The synthetic Video System ZN-1 machine at the default compression, past its boot.
bool Boot(benchmark::State& state, TestSupport::ZNMachine& machine)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  machine.Settings().SetStringValue("Main", "SaveStateCompression", "ZstDefault");
  Error error;
  if (!machine.Boot("zn_game_loop.bin", &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return false;
  }
  TestSupport::GPUFrames::Run(10, TestSupport::GPUFrames::AtEnd::Pause);
  return true;
}

// Wall time of one emulated frame of this machine, running flat out, over about half a second.
double MeasureFrameSeconds()
{
  constexpr u32 FRAMES = 240;
  const Timer timer;
  System::PauseSystem(false);
  TestSupport::GPUFrames::Run(FRAMES, TestSupport::GPUFrames::AtEnd::Pause);
  return timer.GetTimeSeconds() / FRAMES;
}

void BM_ArcadeStateSaveAndLoad(benchmark::State& state)
{
  TestSupport::ZNMachine machine;
  if (!Boot(state, machine))
    return;

  const double frame_seconds = MeasureFrameSeconds();
  const std::string path = Path::Combine(EmuFolders::SaveStates, machine.Set().set_name + ".slot01.sav");
  double save_seconds = 0.0, load_seconds = 0.0;
  for (auto _ : state)
  {
    Timer timer;
    Error error;
    if (!System::SaveArcadeState(path, 1, {}, false, &error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      break;
    }
    save_seconds += timer.GetTimeSeconds();
    timer.Reset();
    if (!System::LoadState(path.c_str(), &error, false))
    {
      state.SkipWithError(error.GetDescription().c_str());
      break;
    }
    load_seconds += timer.GetTimeSeconds();
  }
  // Save plus load in emulated frames; the goal is at most 3. The two halves and the frame in
  // milliseconds show where the time goes.
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["frames"] = (save_seconds + load_seconds) / iterations / frame_seconds;
  state.counters["save_ms"] = save_seconds / iterations * 1000.0;
  state.counters["load_ms"] = load_seconds / iterations * 1000.0;
  state.counters["frame_ms"] = frame_seconds * 1000.0;
}
BENCHMARK(BM_ArcadeStateSaveAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArcadeSaveListOf200Files(benchmark::State& state)
{
  TestSupport::ZNMachine machine;
  if (!Boot(state, machine))
    return;

  const std::string first = Path::Combine(EmuFolders::SaveStates, "first.sav");
  Error error;
  if (!System::SaveArcadeState(first, 0, "first", false, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  for (u32 i = 1; i < 200; i++)
    FileSystem::CopyFilePath(first.c_str(),
                             Path::Combine(EmuFolders::SaveStates, fmt::format("copy{:03d}.sav", i)).c_str(), false);

  double list_seconds = 0.0, header_seconds = 0.0;
  for (auto _ : state)
  {
    const Timer list_timer;
    benchmark::DoNotOptimize(ArcadeSaveState::GetSaveList(machine.Set().set_name));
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
