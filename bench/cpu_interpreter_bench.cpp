// Guest instructions per second of the plain interpreter on an ALU/branch/load
// loop, reported as a multiple of the console's 33.8688 MHz clock.

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double CONSOLE_CLOCK_HZ = 33'868'800.0;
constexpr u64 INSTRUCTIONS_PER_ITERATION = 10;
constexpr u64 TICKS_PER_RUN = 33'868'800 / 10;

void BM_InterpreterALUBranchLoadLoop(benchmark::State& state)
{
  TestSupport::CPUHarness harness;
  if (!harness.LoadProgram("cpu_bench"))
  {
    state.SkipWithError("cpu_bench guest program missing");
    return;
  }

  u64 iterations_before = 0;
  u64 instructions = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    harness.RunFor(TICKS_PER_RUN);
    const u64 iterations = harness.GetReg(CPU::Reg::t3);
    instructions += (iterations - iterations_before) * INSTRUCTIONS_PER_ITERATION;
    iterations_before = iterations;
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double instructions_per_second = static_cast<double>(instructions) / seconds;
  state.counters["guest_instructions_per_second"] = instructions_per_second;
  state.counters["multiple_of_33.8688MHz"] = instructions_per_second / CONSOLE_CLOCK_HZ;
}
BENCHMARK(BM_InterpreterALUBranchLoadLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
