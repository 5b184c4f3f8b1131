// MN10200 speed on a sound-driver-like loop (RAM reads and writes through the board's
// handlers, ALU work, branches, a timer interrupt) against the 12.5 MHz of the ZOOM board.
// The same loop with every timer stopped shows what the per-instruction countdown costs, and with
// the program's pages mapped what the handler calls of the instruction fetches cost.
#include "core/cpu-cores/mn10200.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double BOARD_CLOCK_HZ = 12500000.0;
constexpr s32 SLICE = 10000;

// clang-format off
const std::vector<u8> ENTRY = {0xFC, 0xFD, 0x00};       // jmp 0x080100
const std::vector<u8> HANDLER = {0xC7, 0x42, 0xFC,      // movb d3,(0xFC42): clear the timer requests
                                 0xEB};                 // rti
const std::vector<u8> LOOP = {
  0x30,             // movbu (a0),d0
  0x91,             // add d0,d1
  0x41, 0x02,       // mov d1,(2,a0)
  0xD0, 0x01,       // add 1,a0
  0xEC, 0x00, 0x20, // cmp 0x2000,a0
  0xE9, 0x03,       // bne +3
  0xDC, 0x00, 0x10, // mov 0x1000,a0
  0xD6, 0x03,       // add 3,d2
  0xF3, 0x22,       // xor d0,d2
  0xEA, 0xEC,       // bra loop
};
// clang-format on

struct SoundBoard
{
  std::vector<u8> memory = std::vector<u8>(1u << 20, 0);
  MN10200 cpu;

  SoundBoard(bool timers, bool mapped)
  {
    std::copy(ENTRY.begin(), ENTRY.end(), memory.begin() + 0x80000);
    std::copy(HANDLER.begin(), HANDLER.end(), memory.begin() + 0x80008);
    std::copy(LOOP.begin(), LOOP.end(), memory.begin() + 0x80100);
    cpu.SetPortHandlers([this](u32 a) { return memory[a & 0xFFFFF]; },
                        [this](u32 a) { return static_cast<u16>(memory[a & 0xFFFFF] | (memory[(a + 1) & 0xFFFFF] << 8)); },
                        [this](u32 a, u8 v) { memory[a & 0xFFFFF] = v; },
                        [this](u32 a, u16 v) {
                          memory[a & 0xFFFFF] = static_cast<u8>(v);
                          memory[(a + 1) & 0xFFFFF] = static_cast<u8>(v >> 8);
                        },
                        {}, {});
    // Pages 1-15 hold the program; the data and the stack stay in page 0, behind the handlers.
    if (mapped)
      cpu.MapMemory(MN10200::PAGE_SIZE, 15 * MN10200::PAGE_SIZE, memory.data() + MN10200::PAGE_SIZE, true);
    MN10200::Registers& regs = cpu.GetRegisters();
    regs.a[0] = 0x1000;
    regs.a[3] = 0x8000;
    regs.psw = 0x0F00;
    if (!timers)
      return;

    // Timer 0 interrupts every 2048 cycles; the other nine count at assorted rates.
    cpu.Write8(0xFE1A, 0);
    cpu.Write8(0xFE1B, 3);
    cpu.Write8(0xFE2A, 0x80);
    cpu.Write8(0xFE2B, 0x80);
    cpu.Write8(0xFC43, 0x01);
    for (u32 i = 0; i < 10; i++)
    {
      cpu.Write8(0xFE10 + i, static_cast<u8>(i == 0 ? 255 : 17 * i));
      cpu.Write8(0xFE20 + i, static_cast<u8>((i == 0) ? 0xC3 : (0xC2 | (i & 1))));
    }
  }
};

void Run(benchmark::State& state, bool timers, bool mapped = false)
{
  SoundBoard board(timers, mapped);
  s64 cycles = 0;
  for (auto _ : state)
    cycles += board.cpu.Execute(SLICE);
  state.counters["realtime_x"] =
    benchmark::Counter(static_cast<double>(cycles) / BOARD_CLOCK_HZ, benchmark::Counter::kIsRate);
}

void BM_MN10200SoundLoop(benchmark::State& state)
{
  Run(state, true);
}

void BM_MN10200SoundLoopTimersStopped(benchmark::State& state)
{
  Run(state, false);
}

void BM_MN10200SoundLoopProgramMapped(benchmark::State& state)
{
  Run(state, true, true);
}

} // namespace

BENCHMARK(BM_MN10200SoundLoop);
BENCHMARK(BM_MN10200SoundLoopTimersStopped);
BENCHMARK(BM_MN10200SoundLoopProgramMapped);
BENCHMARK_MAIN();
