// H8/300H interpreter speed on an ALU, load/store and branch loop with callbacks that
// answer RAM, as a multiple of the H8/3002's own clock. Target: at least 10x, since
// several boards run an H8 beside the main CPU on one thread.
#include "core/cpu-cores/h8_300h.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double H8_3002_CLOCK_HZ = 14745600.0;
constexpr u32 STEPS_PER_ITERATION = 1000;
constexpr u32 LOOP_ADDRESS = 0x100;

// loop: mov.b @er1,r2l / add.b #1,r2l / mov.b r2l,@er1 / inc.l #1,er3 / shll.w r2 /
//       cmp.w r2,r3 / bne skip / nop / skip: bra loop
constexpr u8 LOOP[] = {0x68, 0x1A, 0x8A, 0x01, 0x68, 0x9A, 0x0B, 0x73, 0x10, 0x12,
                       0x1D, 0x23, 0x46, 0x02, 0x00, 0x00, 0x40, 0xEE};

struct RamBus
{
  std::vector<u8> ram = std::vector<u8>(0x10000);

  static bool Read(void* user, u32 address, u8* value)
  {
    RamBus* bus = static_cast<RamBus*>(user);
    if (address >= bus->ram.size())
      return false;
    *value = bus->ram[address];
    return true;
  }

  static bool Write(void* user, u32 address, u8 value)
  {
    RamBus* bus = static_cast<RamBus*>(user);
    if (address >= bus->ram.size())
      return false;
    bus->ram[address] = value;
    return true;
  }
};

void RunLoop(benchmark::State& state, bool fetch_window)
{
  RamBus bus;
  std::copy(std::begin(LOOP), std::end(LOOP), bus.ram.begin() + LOOP_ADDRESS);
  bus.ram[2] = LOOP_ADDRESS >> 8; // reset vector
  bus.ram[3] = LOOP_ADDRESS & 0xFF;

  auto core = std::make_unique<H8Core>();
  core->callback_user = &bus;
  core->read_callback = &RamBus::Read;
  core->write_callback = &RamBus::Write;
  core->Reset();
  if (fetch_window)
  {
    core->fetch_window = bus.ram.data();
    core->fetch_base = 0;
    core->fetch_size = static_cast<u32>(bus.ram.size());
  }
  core->er[1] = 0x2000;

  u64 states = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < STEPS_PER_ITERATION; i++)
    {
      core->Step();
      states += core->states;
    }
  }
  if (core->error_code != H8Core::None)
    state.SkipWithError("the loop stopped the core");
  state.counters["states_per_second"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
  state.counters["times_h8_3002"] =
    benchmark::Counter(static_cast<double>(states) / H8_3002_CLOCK_HZ, benchmark::Counter::kIsRate);
}

void BM_H8LoopFromFetchWindow(benchmark::State& state)
{
  RunLoop(state, true);
}
BENCHMARK(BM_H8LoopFromFetchWindow);

void BM_H8LoopThroughCallbacks(benchmark::State& state)
{
  RunLoop(state, false);
}
BENCHMARK(BM_H8LoopThroughCallbacks);

} // namespace

BENCHMARK_MAIN();
