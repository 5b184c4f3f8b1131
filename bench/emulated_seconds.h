// Emulated seconds per wall second of a booted machine, run unthrottled one emulated second (60 of
// the console GPU's frames) per benchmark iteration; the machine is left paused.
#pragma once

#include "core/system.h"

#include "support/gpu_frames.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace Bench {

inline double RunEmulatedSeconds(benchmark::State& state)
{
  constexpr u32 FRAMES_PER_SECOND = 60;
  u64 emulated_seconds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(FRAMES_PER_SECOND, TestSupport::GPUFrames::AtEnd::Pause);
    emulated_seconds++;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A rate counter would be divided by this thread's CPU time, not by the wall time.
  const double multiple = static_cast<double>(emulated_seconds) / seconds;
  state.counters["multiple_of_real_time"] = multiple;
  return multiple;
}

} // namespace Bench
