// TLCS-900/H instruction core on flat memory: emulated states per second against the MEM(P3)
// board's sub-CPU rate (50,745,600 Hz / 2), and host time per instruction.
#include "core/cpu-cores/tlcs900h.h"
#include "support/tlcs900_flat_bus.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double MEMP3_STATES_PER_SECOND = 25372800.0;
constexpr u32 CODE = 0x1000;
constexpr u32 STEPS_PER_ITERATION = 4096;

const std::vector<u8> LOOP = {
  0x43, 0x00, 0x20, 0x00, 0x00, // LD XHL,0x2000
  0x42, 0x00, 0x30, 0x00, 0x00, // LD XDE,0x3000
  0x31, 0x10, 0x00,             // LD BC,16
  0x83, 0x11,                   // LDIR
  0x21, 0x05,                   // LD A,5
  0xC9, 0x08, 0x03,             // MUL WA,3
  0x83, 0x81,                   // ADD A,(XHL)
  0xC9, 0xC8, 0x01,             // ADD A,1
  0xB3, 0x41,                   // LD (XHL),A
  0x8C, 0x04, 0x21,             // LD A,(XIX+4)
  0x68, 0xE0,                   // JR T,loop
};

void TLCS900HLoop(benchmark::State& state)
{
  TestSupport::TLCS900FlatBus bus;
  bus.tracing = false;
  bus.Install();
  for (size_t i = 0; i < LOOP.size(); i++)
    bus.memory[CODE + i] = LOOP[i];
  TLCS900H::Reset(CODE);

  u64 states = 0;
  u64 instructions = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < STEPS_PER_ITERATION; i++)
      states += TLCS900H::Step();
    instructions += STEPS_PER_ITERATION;
    benchmark::DoNotOptimize(TLCS900H::s_pc);
  }
  state.counters["states_per_s"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
  state.counters["x_memp3"] =
    benchmark::Counter(static_cast<double>(states) / MEMP3_STATES_PER_SECOND, benchmark::Counter::kIsRate);
  state.counters["s_per_instruction"] =
    benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(TLCS900HLoop);

} // namespace

BENCHMARK_MAIN();
