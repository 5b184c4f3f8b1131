// Guest speed of the plain and the cached interpreter and of both recompilers, as a multiple of the
// console's 33.8688 MHz clock and, for the code-cache engines, of the plain interpreter in the same
// run: on an ALU/branch/load loop, on an ALU/branch loop without memory accesses, and on compiled C
// shaped like a game's frame (calls, stores, data-dependent branches, a table walk, a copy loop; calls
// through a table of function pointers with multiply and divide; and a table of twenty small integer
// functions called in a loop).

#include "guest_loop_rate.h"

#include "support/cpu_harness.h"

#include "core/settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>

namespace {

constexpr double CONSOLE_CLOCK_HZ = 33'868'800.0;
constexpr u64 TICKS_PER_RUN = 33'868'800 / 10;

struct Engine
{
  CPUExecutionMode mode;
  CPUFastmemMode fastmem;
  const char* name;
};

constexpr Engine ENGINES[] = {
  {CPUExecutionMode::Interpreter, CPUFastmemMode::Disabled, "Interpreter"},
  {CPUExecutionMode::CachedInterpreter, CPUFastmemMode::Disabled, "CachedInterpreter"},
  {CPUExecutionMode::Recompiler, CPUFastmemMode::MMap, "Recompiler"},
  {CPUExecutionMode::Recompiler, CPUFastmemMode::LUT, "RecompilerLUT"},
  {CPUExecutionMode::Recompiler, CPUFastmemMode::Disabled, "RecompilerNoFastmem"},
  // Every load and store is compiled, inline through the fastmem base where the mode has one.
  {CPUExecutionMode::NewRec, CPUFastmemMode::MMap, "NewRec"},
  {CPUExecutionMode::NewRec, CPUFastmemMode::LUT, "NewRecLUT"},
  {CPUExecutionMode::NewRec, CPUFastmemMode::Disabled, "NewRecNoFastmem"},
};

// The engine's fastmem mode for the life of one harness.
class FastmemScope
{
public:
  explicit FastmemScope(const Engine& engine) : m_saved(g_settings.cpu_fastmem_mode)
  {
    g_settings.cpu_fastmem_mode = engine.fastmem;
  }
  ~FastmemScope() { g_settings.cpu_fastmem_mode = m_saved; }
  FastmemScope(const FastmemScope&) = delete;
  FastmemScope& operator=(const FastmemScope&) = delete;

private:
  CPUFastmemMode m_saved;
};

// Registers `run` once per engine, the interpreter first: the others are measured against it.
bool RegisterEngines(const char* name, void (*run)(benchmark::State&, const Engine&))
{
  for (const Engine& engine : ENGINES)
  {
    benchmark::RegisterBenchmark((std::string(name) + "/" + engine.name).c_str(), run, engine)
      ->Unit(benchmark::kMillisecond);
  }
  return true;
}

// A guest loop counting its passes in $t3, as a multiple of the clock; the interpreter's rate is kept
// in `interpreter_rate` for the code-cache engines that run the loop after it.
void RunGuestLoop(benchmark::State& state, const Engine& engine, const char* program,
                  u64 instructions_per_iteration, double& interpreter_rate)
{
  const FastmemScope fastmem(engine);
  TestSupport::CPUHarness harness(engine.mode);
  if (!harness.LoadProgram(program))
  {
    state.SkipWithError("guest program missing");
    return;
  }

  const double rate = Bench::MeasureGuestLoopRate(state, harness, instructions_per_iteration, TICKS_PER_RUN);
  state.counters["multiple_of_33.8688MHz"] = rate / CONSOLE_CLOCK_HZ;
  if (engine.mode == CPUExecutionMode::Interpreter)
    interpreter_rate = rate;
  else if (interpreter_rate > 0.0)
    state.counters["multiple_of_interpreter"] = rate / interpreter_rate;
}

// Ten instructions a pass, two of them loads.
double s_interpreter_load_loop_rate = 0.0;
void BM_ALUBranchLoadLoop(benchmark::State& state, const Engine& engine)
{
  RunGuestLoop(state, engine, "cpu_bench", 10, s_interpreter_load_loop_rate);
}
[[maybe_unused]] const bool s_alu_branch_load_loop = RegisterEngines("BM_ALUBranchLoadLoop", BM_ALUBranchLoadLoop);

// Shifts, adds, slt, multiply and divide, an untaken and a taken branch: seventeen instructions a
// pass, no memory access.
double s_interpreter_alu_loop_rate = 0.0;
void BM_ALUBranchLoop(benchmark::State& state, const Engine& engine)
{
  RunGuestLoop(state, engine, "cpu_alu_bench", 17, s_interpreter_alu_loop_rate);
}
[[maybe_unused]] const bool s_alu_branch_loop = RegisterEngines("BM_ALUBranchLoop", BM_ALUBranchLoop);

// A compiled workout's passes per wall-clock second; the emulated time it covers, as a multiple of
// real time.
void RunWorkout(benchmark::State& state, const Engine& engine, const char* program,
                double& interpreter_passes_per_second)
{
  const FastmemScope fastmem(engine);
  TestSupport::CPUHarness harness(engine.mode);
  if (!harness.LoadProgram(program))
  {
    state.SkipWithError("guest program missing");
    return;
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
  if (engine.mode == CPUExecutionMode::Interpreter)
    interpreter_passes_per_second = passes_per_second;
  else if (interpreter_passes_per_second > 0.0)
    state.counters["multiple_of_interpreter"] = passes_per_second / interpreter_passes_per_second;
}

double s_interpreter_workout_passes_per_second = 0.0;
void BM_CompiledWorkout(benchmark::State& state, const Engine& engine)
{
  RunWorkout(state, engine, "cpu_workout", s_interpreter_workout_passes_per_second);
}
[[maybe_unused]] const bool s_compiled_workout = RegisterEngines("BM_CompiledWorkout", BM_CompiledWorkout);

// Calls through a table of function pointers, multiply and divide, shifts, compare-and-branch loops
// over small arrays and stores into them.
double s_interpreter_dispatch_passes_per_second = 0.0;
void BM_DispatchWorkout(benchmark::State& state, const Engine& engine)
{
  RunWorkout(state, engine, "cpu_dispatch_workout", s_interpreter_dispatch_passes_per_second);
}
[[maybe_unused]] const bool s_dispatch_workout = RegisterEngines("BM_DispatchWorkout", BM_DispatchWorkout);

// A loop calling a table of twenty small integer functions through a pointer: signed and unsigned
// divides and remainders, high words of 64-bit products, shifts, and a running hash of the results.
double s_interpreter_function_table_passes_per_second = 0.0;
void BM_FunctionTableWorkout(benchmark::State& state, const Engine& engine)
{
  RunWorkout(state, engine, "cpu_function_table_workout", s_interpreter_function_table_passes_per_second);
}
[[maybe_unused]] const bool s_function_table_workout =
  RegisterEngines("BM_FunctionTableWorkout", BM_FunctionTableWorkout);

} // namespace

BENCHMARK_MAIN();
