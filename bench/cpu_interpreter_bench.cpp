// Guest speed of the plain and the cached interpreter, as a multiple of the console's 33.8688 MHz
// clock and, for the cached interpreter, of the plain interpreter in the same run: on an
// ALU/branch/load loop, and on compiled C shaped like a game's frame (calls, stores, data-dependent
// branches, a table walk, a copy loop).

#include "guest_loop_rate.h"

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double CONSOLE_CLOCK_HZ = 33'868'800.0;
constexpr u64 INSTRUCTIONS_PER_ITERATION = 10;
constexpr u64 TICKS_PER_RUN = 33'868'800 / 10;

double s_interpreter_instructions_per_second = 0.0;
double s_interpreter_workout_passes_per_second = 0.0;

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

// The workout's passes per wall-clock second; the emulated time it covers, as a multiple of real time.
double RunCompiledWorkout(benchmark::State& state, CPUExecutionMode mode)
{
  TestSupport::CPUHarness harness(mode);
  if (!harness.LoadProgram("cpu_workout"))
  {
    state.SkipWithError("cpu_workout guest program missing");
    return 0.0;
  }
  harness.WriteRAMWord(TestSupport::CPUHarness::RESULTS_ADDRESS, 0);
  harness.WriteRAMWord(0x20000, 0); // no pass limit

  u64 ticks = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    ticks += harness.RunFor(TICKS_PER_RUN);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const u32 passes = harness.ReadRAMWord(TestSupport::CPUHarness::RESULTS_ADDRESS);
  const double passes_per_second = passes / seconds;
  state.counters["passes"] = passes;
  state.counters["passes_per_second"] = passes_per_second;
  state.counters["multiple_of_real_time"] = static_cast<double>(ticks) / CONSOLE_CLOCK_HZ / seconds;
  return passes_per_second;
}

void BM_InterpreterCompiledWorkout(benchmark::State& state)
{
  s_interpreter_workout_passes_per_second = RunCompiledWorkout(state, CPUExecutionMode::Interpreter);
}
BENCHMARK(BM_InterpreterCompiledWorkout)->Unit(benchmark::kMillisecond);

void BM_CachedInterpreterCompiledWorkout(benchmark::State& state)
{
  const double rate = RunCompiledWorkout(state, CPUExecutionMode::CachedInterpreter);
  if (s_interpreter_workout_passes_per_second > 0.0)
    state.counters["multiple_of_interpreter"] = rate / s_interpreter_workout_passes_per_second;
}
BENCHMARK(BM_CachedInterpreterCompiledWorkout)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
