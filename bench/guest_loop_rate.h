// Guest instructions per second of a loop that counts its iterations in $t3, run by the CPU
// harness in slices of `ticks_per_run` for the benchmark's iterations.
#pragma once

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace Bench {

inline double MeasureGuestLoopRate(benchmark::State& state, TestSupport::CPUHarness& harness,
                                   u64 instructions_per_iteration, u64 ticks_per_run)
{
  u64 iterations_before = 0;
  u64 instructions = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    harness.RunFor(ticks_per_run);
    const u64 iterations = harness.GetReg(CPU::Reg::t3);
    instructions += (iterations - iterations_before) * instructions_per_iteration;
    iterations_before = iterations;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = static_cast<double>(instructions) / seconds;
  state.counters["guest_instructions_per_second"] = rate;
  return rate;
}

} // namespace Bench
