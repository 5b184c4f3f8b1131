// Emulated seconds per second of a booted machine, run unthrottled one emulated second (60 of the
// console GPU's frames) per benchmark iteration; the machine is left paused.
#pragma once

#include "core/system.h"

#include "support/gpu_frames.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace Bench {

// Seconds of CPU time the calling thread has used.
inline double ThreadCPUSeconds()
{
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Counters: "multiple_of_real_time" per wall second, the figure a player sees; it also holds the
// waits for the GPU thread at each frame's display, which grow with the machine's load.
// "emulation_thread_multiple" per second of the emulation thread's own CPU time, which a loaded
// machine changes little. The second is returned: comparisons between machines use it.
inline double RunEmulatedSeconds(benchmark::State& state)
{
  constexpr u32 FRAMES_PER_SECOND = 60;
  u64 emulated_seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = ThreadCPUSeconds();
  for (auto _ : state)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(FRAMES_PER_SECOND, TestSupport::GPUFrames::AtEnd::Pause);
    emulated_seconds++;
  }
  const double cpu_seconds = ThreadCPUSeconds() - cpu_start;
  const double wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double emulated = static_cast<double>(emulated_seconds);
  state.counters["multiple_of_real_time"] = emulated / wall_seconds;
  state.counters["emulation_thread_multiple"] = emulated / cpu_seconds;
  return emulated / cpu_seconds;
}

} // namespace Bench
