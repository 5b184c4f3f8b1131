// Emulated seconds per wall-clock second of a console booted from a BIOS busy loop that keeps
// the root counters and DMA busy, run by the system core's loop with the interpreter and with the
// cached interpreter (also as a multiple of the interpreter in the same run); the unthrottled
// loop's frame work against the CPU and timing events alone; and how late the throttle wakes up
// at full speed on the real clock.

#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"
#include "core/system_hooks.h"
#include "core/timers.h"
#include "core/timing_event.h"

#include "emulated_seconds.h"

#include "support/gpu_frames.h"
#include "support/test_paths.h"

#include "common/error.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr u32 FRAMES_PER_ITERATION = 60; // one emulated second
constexpr u32 ORDERING_TABLE_END = 0x100000 - 0x3FF * 4;
constexpr u32 TIMER_REACHED_TARGET = 1u << 11;

double s_interpreter_real_time = 0.0;

// Boots the busy-loop BIOS with the bench's settings over `settings`; false, with the benchmark
// skipped, when it does not boot.
bool BootBIOSBusyLoop(benchmark::State& state, MemorySettingsInterface& settings, const char* execution_mode)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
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
    return false;
  }
  return true;
}

void ShutdownBIOSBusyLoop()
{
  System::ShutdownSystem(false);
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

// Unthrottled: the wall-clock multiple of real time (with the speed limiter on, both engines would
// show 1.0).
double RunBIOSBusyLoop(benchmark::State& state, const char* execution_mode)
{
  MemorySettingsInterface settings;
  settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  if (!BootBIOSBusyLoop(state, settings, execution_mode))
    return 0.0;

  Bench::RunEmulatedSeconds(state);
  const double real_time = state.counters["multiple_of_real_time"].value;

  // The guest's DMA clears the ordering table: its last entry holds the end marker.
  u32 table_end;
  std::memcpy(&table_end, Bus::g_ram_base + ORDERING_TABLE_END, sizeof(table_end));
  const u32 timer_mode = Timers::GetMode(2);
  ShutdownBIOSBusyLoop();

  if (table_end != 0x00FFFFFF || !(timer_mode & TIMER_REACHED_TARGET))
    state.SkipWithError("the guest did not keep DMA and the root counters busy");
  return real_time;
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

// Frames of the CPU and the timing events alone: the GPU's frame end only sets the frame-done flag,
// skipping the system core's frame work (audio, presenting, pacing, counters).
u32 s_bare_frames_left = 0;

void BareFrameDone()
{
  if (s_bare_frames_left > 0 && --s_bare_frames_left == 0)
    System::PauseSystem(true);
  TimingEvents::SetFrameDone();
}

double TimeFrames(bool full_loop)
{
  const auto start = std::chrono::steady_clock::now();
  System::PauseSystem(false);
  if (full_loop)
  {
    TestSupport::GPUFrames::Run(FRAMES_PER_ITERATION, TestSupport::GPUFrames::AtEnd::Pause);
  }
  else
  {
    s_bare_frames_left = FRAMES_PER_ITERATION;
    const auto installed = SystemHooks::g_installed.frame_done;
    SystemHooks::g_installed.frame_done = &BareFrameDone;
    while (System::IsRunning())
      System::Execute();
    SystemHooks::g_installed.frame_done = installed;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Unthrottled, the full loop should keep at least 95 % of the speed of the CPU and events alone.
void BM_SystemFullLoopVsCPUAndEvents(benchmark::State& state)
{
  MemorySettingsInterface settings;
  settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  if (!BootBIOSBusyLoop(state, settings, "CachedInterpreter"))
    return;

  double full_seconds = 0.0;
  double bare_seconds = 0.0;
  for (auto _ : state)
  {
    bare_seconds += TimeFrames(false);
    full_seconds += TimeFrames(true);
  }
  ShutdownBIOSBusyLoop();
  if (full_seconds > 0.0)
    state.counters["full_loop_speed_of_cpu_and_events"] = bare_seconds / full_seconds;
}
BENCHMARK(BM_SystemFullLoopVsCPUAndEvents)->Unit(benchmark::kMillisecond);

// Throttle wake-ups on the real clock: how far past its deadline each sleep returned.
std::vector<double> s_lateness_ms;

void SleepAndMeasure(Timer::Value deadline, bool exact)
{
  Timer::SleepUntil(deadline, exact);
  const Timer::Value now = Timer::GetCurrentValue();
  s_lateness_ms.push_back(now > deadline ? Timer::ConvertValueToMilliseconds(now - deadline) : 0.0);
}

// Speed 1.0 with optimal frame pacing for 600 frames; the goal is a p99 lateness of at most 2 % of
// the frame period.
void BM_SystemPacingWakeUpLateness(benchmark::State& state)
{
  constexpr u32 FRAMES = 600;
  MemorySettingsInterface settings;
  settings.SetFloatValue("Main", "EmulationSpeed", 1.0f);
  settings.SetBoolValue("Display", "OptimalFramePacing", true);
  if (!BootBIOSBusyLoop(state, settings, "CachedInterpreter"))
    return;

  s_lateness_ms.clear();
  System::SetPacingClock({&Timer::GetCurrentValue, &SleepAndMeasure});
  for (auto _ : state)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(FRAMES, TestSupport::GPUFrames::AtEnd::Pause);
  }
  const double period_ms = Timer::ConvertValueToMilliseconds(System::GetPacingInfo().frame_period);
  System::ResetPacingClock();
  ShutdownBIOSBusyLoop();
  if (s_lateness_ms.empty())
  {
    state.SkipWithError("the throttle never slept");
    return;
  }

  std::sort(s_lateness_ms.begin(), s_lateness_ms.end());
  const size_t p99_index = (s_lateness_ms.size() * 99 + 99) / 100 - 1;
  state.counters["sleeps"] = static_cast<double>(s_lateness_ms.size());
  state.counters["median_lateness_ms"] = s_lateness_ms[s_lateness_ms.size() / 2];
  state.counters["p99_lateness_ms"] = s_lateness_ms[p99_index];
  state.counters["p99_lateness_percent_of_period"] = s_lateness_ms[p99_index] * 100.0 / period_ms;
}
BENCHMARK(BM_SystemPacingWakeUpLateness)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
