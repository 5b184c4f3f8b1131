// Emulated seconds per wall-clock second of a console booted from a BIOS busy loop that keeps
// the root counters and DMA busy, run by the system core's loop with the interpreter and with the
// cached interpreter (also as a multiple of the interpreter in the same run).

#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"
#include "core/timers.h"

#include "support/gpu_frames.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

constexpr u32 FRAMES_PER_ITERATION = 60; // one emulated second
constexpr u32 ORDERING_TABLE_END = 0x100000 - 0x3FF * 4;
constexpr u32 TIMER_REACHED_TARGET = 1u << 11;

double s_interpreter_real_time = 0.0;

double RunBIOSBusyLoop(benchmark::State& state, const char* execution_mode)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  MemorySettingsInterface settings;
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("CPU", "ExecutionMode", execution_mode);
  settings.SetBoolValue("CPU", "RecompilerICache", true);
  settings.SetStringValue("BIOS", "PathNTSCU", "system_bench.bin");
  EmuFolders::Bios = std::string(Path::GetDirectory(TestSupport::GuestProgramPath("system_bench.bin")));
  Host::Internal::SetBaseSettingsLayer(&settings);
  System::LoadSettings(false);

  Error error;
  if (!System::ProcessStartup(&error) || !System::BootSystem(SystemBootParameters(), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    Host::Internal::SetBaseSettingsLayer(nullptr);
    return 0.0;
  }

  u64 emulated_seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(FRAMES_PER_ITERATION, TestSupport::GPUFrames::AtEnd::Pause);
    emulated_seconds++;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The guest's DMA clears the ordering table: its last entry holds the end marker.
  u32 table_end;
  std::memcpy(&table_end, Bus::g_ram_base + ORDERING_TABLE_END, sizeof(table_end));
  const u32 timer_mode = Timers::GetMode(2);

  System::ShutdownSystem(false);
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);

  if (table_end != 0x00FFFFFF || !(timer_mode & TIMER_REACHED_TARGET))
    state.SkipWithError("the guest did not keep DMA and the root counters busy");

  state.counters["multiple_of_real_time"] =
    benchmark::Counter(static_cast<double>(emulated_seconds), benchmark::Counter::kIsRate);
  return static_cast<double>(emulated_seconds) / seconds;
}

void BM_SystemBIOSBusyLoop(benchmark::State& state)
{
  s_interpreter_real_time = RunBIOSBusyLoop(state, "Interpreter");
}
BENCHMARK(BM_SystemBIOSBusyLoop)->Unit(benchmark::kMillisecond);

void BM_SystemBIOSBusyLoopCachedInterpreter(benchmark::State& state)
{
  const double real_time = RunBIOSBusyLoop(state, "CachedInterpreter");
  if (s_interpreter_real_time > 0.0)
    state.counters["multiple_of_interpreter"] = real_time / s_interpreter_real_time;
}
BENCHMARK(BM_SystemBIOSBusyLoopCachedInterpreter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
