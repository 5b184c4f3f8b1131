// Guest instructions per second of the plain interpreter on an ALU/branch/load
// loop, reported as a multiple of the console's 33.8688 MHz clock.

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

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
  for (auto _ : state)
  {
    harness.RunFor(TICKS_PER_RUN);
    const u64 iterations = harness.GetReg(CPU::Reg::t3);
    instructions += (iterations - iterations_before) * INSTRUCTIONS_PER_ITERATION;
    iterations_before = iterations;
  }

  state.counters["guest_instructions"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  state.counters["multiple_of_33.8688MHz"] =
    benchmark::Counter(static_cast<double>(instructions) / CONSOLE_CLOCK_HZ, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpreterALUBranchLoadLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
