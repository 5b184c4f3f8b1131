// TMP95C061 running a loop of real instructions with a timer pair and one serial channel busy,
// in emulated states per second against the MEM(P3) board's rate (50,745,600 Hz / 2); and the
// cost of swapping the processor context between two instances per Execute call.
#include "core/cpu-cores/tmp95c061.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double MEMP3_STATES_PER_SECOND = 25372800.0;
constexpr u32 WINDOW_BASE = 0x800000;
constexpr u32 WINDOW_SIZE = 0x800000;

const std::vector<u8> LOOP = {
  0x43, 0x00, 0x00, 0x90, 0x00, // LD XHL,0x900000
  0x21, 0x05,                   // loop: LD A,5
  0xC9, 0xC8, 0x01,             // ADD A,1
  0x08, 0x50, 0x41,             // LD (SC0BUF),0x41
  0x83, 0x21,                   // LD A,(XHL)
  0xB3, 0x41,                   // LD (XHL),A
  0x68, 0xF2,                   // JR T,loop
};

// A MEM(P3)-like board: 8 MiB of memory in the direct window, the loop at its start.
struct Board
{
  Board() : memory(WINDOW_SIZE, 0)
  {
    for (size_t i = 0; i < LOOP.size(); i++)
      memory[i] = LOOP[i];
    const u32 vector = 0xFFFF00 - WINDOW_BASE;
    memory[vector + 0] = 0x00;
    memory[vector + 1] = 0x00;
    memory[vector + 2] = 0x80;
    dev.config.window = memory.data();
    dev.config.window_base = WINDOW_BASE;
    dev.config.window_size = WINDOW_SIZE;
    dev.SetReset(false);
    dev.WriteRegister(0x24, 0x01); // timer 0 from the divide-by-8 prescaler
    dev.WriteRegister(0x23, 0x10); // timer 1 cascaded
    dev.WriteRegister(0x20, 0x83);
    dev.WriteRegister(0x52, 0x09); // serial 0: 8-bit UART
  }

  std::vector<u8> memory;
  TMP95C061 dev;
};

void TMP95C061Loop(benchmark::State& state)
{
  Board board;
  constexpr u32 GRANT = 10000;
  u64 states = 0;
  for (auto _ : state)
  {
    board.dev.Execute(GRANT);
    states += GRANT;
  }
  state.counters["states_per_s"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
  state.counters["x_memp3"] =
    benchmark::Counter(static_cast<double>(states) / MEMP3_STATES_PER_SECOND, benchmark::Counter::kIsRate);
  TMP95C061::s_active = nullptr;
}

// Execute calls of 100 states, on one instance or alternating between two: the difference per
// call is the context swap.
void TMP95C061Execute(benchmark::State& state)
{
  const bool alternate = state.range(0) != 0;
  auto a = std::make_unique<Board>();
  auto b = std::make_unique<Board>();
  u64 calls = 0;
  for (auto _ : state)
  {
    a->dev.Execute(100);
    (alternate ? b : a)->dev.Execute(100);
    calls += 2;
  }
  state.counters["s_per_execute"] =
    benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  TMP95C061::s_active = nullptr;
}

BENCHMARK(TMP95C061Loop);
BENCHMARK(TMP95C061Execute)->Arg(0)->ArgName("alternate");
BENCHMARK(TMP95C061Execute)->Arg(1)->ArgName("alternate");

} // namespace

BENCHMARK_MAIN();
