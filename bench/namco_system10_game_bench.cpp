// The whole Namco System 10 machine on a synthetic MEM(N) set whose game-like loop (RAM sums and
// table updates, the base-board interrupt acknowledged as it comes) is fetched from the cartridge
// through the boot window, against the same loop copied to RAM; with the cached interpreter and the
// interpreter, unthrottled, in emulated seconds per wall second. The cartridge run reports its
// ratio to the RAM run of the same mode.

#include "emulated_seconds.h"

#include "support/namco_system10_boot_set.h"
#include "support/zn_machine.h"

#include "core/bus.h"

#include "common/error.h"
#include "common/log.h"

#include <cstring>

namespace {

constexpr u32 PASS_COUNT_ADDRESS = 0xF0000;

double s_ram_rate[2] = {};

double RunLoop(benchmark::State& state, TestSupport::NS10BootMode mode, const char* execution_mode)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", execution_mode);
  Error error;
  if (!machine.Boot(TestSupport::MakeNS10BootSet(mode), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return 0.0;
  }
  const double rate = Bench::RunEmulatedSeconds(state);
  u32 passes;
  std::memcpy(&passes, Bus::g_ram_base + PASS_COUNT_ADDRESS, sizeof(passes));
  state.counters["loop_passes"] = passes;
  if (passes == 0)
    state.SkipWithError("the guest's loop did not run");
  return rate;
}

void RunPair(benchmark::State& state, TestSupport::NS10BootMode mode, const char* execution_mode, int slot)
{
  const double rate = RunLoop(state, mode, execution_mode);
  if (mode == TestSupport::NS10BootMode::LoopInRAM)
    s_ram_rate[slot] = rate;
  else if (s_ram_rate[slot] > 0.0)
    state.counters["cartridge_to_ram_ratio"] = rate / s_ram_rate[slot];
}

void BM_LoopInRAMCachedInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInRAM, "CachedInterpreter", 0);
}
BENCHMARK(BM_LoopInRAMCachedInterpreter)->Unit(benchmark::kMillisecond);

void BM_LoopInCartridgeCachedInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInCartridge, "CachedInterpreter", 0);
}
BENCHMARK(BM_LoopInCartridgeCachedInterpreter)->Unit(benchmark::kMillisecond);

void BM_LoopInRAMInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInRAM, "Interpreter", 1);
}
BENCHMARK(BM_LoopInRAMInterpreter)->Unit(benchmark::kMillisecond);

void BM_LoopInCartridgeInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInCartridge, "Interpreter", 1);
}
BENCHMARK(BM_LoopInCartridgeInterpreter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
