// Write faults handled per second on code that keeps rewriting its own page: fault, invalidation
// and the block read that protects the page again. (The engines' speeds are in the interpreter and
// system benchmarks.)

#include "core/bus.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/system_hooks.h"

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Each pass protects the page again by reading a block there, then a store through the protected
// RAM view faults and invalidates it. A new 60-frame window every pass keeps write protection on.
u32 s_frame = 0;

void BM_WriteFaultsOnSelfModifyingCode(benchmark::State& state)
{
  using namespace CPU::CodeCache;
  TestSupport::CPUHarness harness(CPUExecutionMode::CachedInterpreter);
  const SystemHooks::Hooks saved_hooks = SystemHooks::g_installed;
  SystemHooks::g_installed.get_frame_number = [] { return s_frame; };

  constexpr u32 JR_RA = 0x03E00008;
  harness.WriteRAMWord(0x10000, JR_RA);
  harness.WriteRAMWord(0x10004, 0);
  u64 faults = 0;
  for (auto _ : state)
  {
    s_frame += 60;
    BlockReadInfo info;
    ReadBlockInstructions(0x80010000, &info);
    CreateBlock(0x80010000, info);
    const u32 word = 0;
    std::memcpy(Bus::g_ram_base + 0x10004, &word, sizeof(word));
    faults++;
  }
  SystemHooks::g_installed = saved_hooks;
  state.counters["write_faults_per_second"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteFaultsOnSelfModifyingCode);

} // namespace

BENCHMARK_MAIN();
