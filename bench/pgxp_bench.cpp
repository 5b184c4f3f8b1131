// Guest instructions per second of the interpreter with precision tracking off, in memory mode
// and in CPU mode, on the interpreter's ALU/branch/load loop and on a GTE loop (rtps, MFC2, SW),
// as a multiple of the console's 33.8688 MHz clock and of tracking off in the same run; and the
// cost of one precise-vertex lookup.

#include "guest_loop_rate.h"

#include "support/cpu_harness.h"

#include "core/cpu/cpu_pgxp.h"
#include "core/settings.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double CONSOLE_CLOCK_HZ = 33'868'800.0;
constexpr u64 TICKS_PER_RUN = 33'868'800 / 10;

enum class Tracking
{
  Off,
  Memory,
  CPU,
};

double s_off_rate[2] = {};

void RunLoop(benchmark::State& state, u32 loop, Tracking tracking)
{
  static constexpr const char* programs[2] = {"cpu_bench", "pgxp_gte_loop"};
  static constexpr u64 instructions_per_iteration[2] = {10, 7};
  TestSupport::CPUHarness harness(CPUExecutionMode::Interpreter);
  g_settings.gpu_pgxp_enable = (tracking != Tracking::Off);
  g_settings.gpu_pgxp_cpu = (tracking == Tracking::CPU);
  g_settings.gpu_pgxp_vertex_cache = false;
  if (g_settings.gpu_pgxp_enable)
    CPU::PGXP::Initialize();
  if (!harness.LoadProgram(programs[loop]))
  {
    state.SkipWithError("guest program missing");
    return;
  }

  const double rate = Bench::MeasureGuestLoopRate(state, harness, instructions_per_iteration[loop], TICKS_PER_RUN);
  state.counters["multiple_of_33.8688MHz"] = rate / CONSOLE_CLOCK_HZ;
  if (tracking == Tracking::Off)
    s_off_rate[loop] = rate;
  else if (s_off_rate[loop] > 0.0)
    state.counters["multiple_of_pgxp_off"] = rate / s_off_rate[loop];

  CPU::PGXP::Shutdown();
  g_settings.gpu_pgxp_enable = false;
  g_settings.gpu_pgxp_cpu = false;
}

void BM_Loop(benchmark::State& state)
{
  RunLoop(state, static_cast<u32>(state.range(0)), static_cast<Tracking>(state.range(1)));
}
BENCHMARK(BM_Loop)
  ->ArgNames({"gte_loop", "pgxp"})
  ->Args({0, 0})
  ->Args({0, 1})
  ->Args({0, 2})
  ->Args({1, 0})
  ->Args({1, 1})
  ->Args({1, 2})
  ->Unit(benchmark::kMillisecond);

void BM_GetPreciseVertex(benchmark::State& state)
{
  TestSupport::CPUHarness harness(CPUExecutionMode::Interpreter);
  g_settings.gpu_pgxp_enable = true;
  g_settings.gpu_pgxp_tolerance = -1.0f;
  CPU::PGXP::Initialize();
  const u32 word = (50u << 16) | 100u;
  *CPU::PGXP::GetMemoryIndex(0x80010000u) = {100.5f, 50.25f, 1000.0f, word, CPU::PGXP::FLAG_VALID_ALL};
  float x, y, w;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(CPU::PGXP::GetPreciseVertex(0x80010000u, word, 100, 50, 0, 0, &x, &y, &w));
    benchmark::DoNotOptimize(x);
  }
  CPU::PGXP::Shutdown();
  g_settings.gpu_pgxp_enable = false;
}
BENCHMARK(BM_GetPreciseVertex)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
