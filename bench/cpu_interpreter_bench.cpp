// Guest instructions per second of the plain and the cached interpreter on an
// ALU/branch/load loop, reported as a multiple of the console's 33.8688 MHz clock
// and, for the cached interpreter, of the plain interpreter in the same run.

#include "guest_loop_rate.h"

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double CONSOLE_CLOCK_HZ = 33'868'800.0;
constexpr u64 INSTRUCTIONS_PER_ITERATION = 10;
constexpr u64 TICKS_PER_RUN = 33'868'800 / 10;

double s_interpreter_instructions_per_second = 0.0;

double RunALUBranchLoadLoop(benchmark::State& state, CPUExecutionMode mode)
{
  TestSupport::CPUHarness harness(mode);
  if (!harness.LoadProgram("cpu_bench"))
  {
    state.SkipWithError("cpu_bench guest program missing");
    return 0.0;
  }

  const double instructions_per_second =
    Bench::MeasureGuestLoopRate(state, harness, INSTRUCTIONS_PER_ITERATION, TICKS_PER_RUN);
  state.counters["multiple_of_33.8688MHz"] = instructions_per_second / CONSOLE_CLOCK_HZ;
  return instructions_per_second;
}

void BM_InterpreterALUBranchLoadLoop(benchmark::State& state)
{
  s_interpreter_instructions_per_second = RunALUBranchLoadLoop(state, CPUExecutionMode::Interpreter);
}
BENCHMARK(BM_InterpreterALUBranchLoadLoop)->Unit(benchmark::kMillisecond);

void BM_CachedInterpreterALUBranchLoadLoop(benchmark::State& state)
{
  const double rate = RunALUBranchLoadLoop(state, CPUExecutionMode::CachedInterpreter);
  if (s_interpreter_instructions_per_second > 0.0)
    state.counters["multiple_of_interpreter"] = rate / s_interpreter_instructions_per_second;
}
BENCHMARK(BM_CachedInterpreterALUBranchLoadLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
