// The System 12 HSC ring on cabinet 1: four boards passing the tests' token without end
// (s12_hsc_token, no hop limit) over an in-process link, against one board alone running the same
// program, in the ring's 1 ms events of 256-state slices; one iteration is one emulated millisecond.
// Goals: cost per board (time / boards) at most 1.3 times the lone board's, and the four together
// at least 3 times real time ("realtime": states run over 4 x 14,745,600 a second).
#include "core/arcade/namco_system12/namco_system12_hsc.h"
#include "core/system.h"

#include "common/log.h"

#include "support/fake_cabinet_link.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace
{

using Arcade::Namco::System12HSC;

constexpr u32 BOARD_CLOCK_HZ = 14'745'600;

void Load(System12HSC& ring, bool starter)
{
  std::ifstream file(TestSupport::GuestProgramPath("s12_hsc_token.bin"), std::ios::binary);
  const std::vector<u8> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::copy(program.begin(), program.end(), ring.window_ram.begin());
  ring.window_ram[0x0F00] = starter ? 1 : 0;
  ring.window_ram[0x0F01] = 0;
}

void Report(benchmark::State& state, u32 boards, u64 hops)
{
  const double states = static_cast<double>(state.iterations()) * BOARD_CLOCK_HZ / 1000.0 * boards;
  state.counters["board_states_per_s"] = benchmark::Counter(states, benchmark::Counter::kIsRate);
  state.counters["realtime"] = benchmark::Counter(states / (4.0 * BOARD_CLOCK_HZ), benchmark::Counter::kIsRate);
  state.counters["hops"] = static_cast<double>(hops);
}

void BM_HSCFourBoardRing(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  FakeCabinetLink link;
  link.record = false;
  std::vector<std::unique_ptr<System12HSC>> cabinets;
  for (u8 c = 1; c <= 4; c++)
  {
    cabinets.push_back(System12HSC::Create(link.Join(c)));
    Load(*cabinets.back(), c == 1);
  }
  const u32 ms = System::GetTicksPerSecond() / 1000;
  for (u8 c = 2; c <= 4; c++)
    cabinets[c - 1]->SetResetLine(false);
  cabinets[0]->Run(ms);
  cabinets[0]->SetResetLine(false);
  const u16 start = cabinets[0]->window_ram[0x0F10] << 8 | cabinets[0]->window_ram[0x0F11];
  for (auto _ : state)
  {
    for (auto& cabinet : cabinets)
      cabinet->Run(ms);
  }
  const u16 end = cabinets[0]->window_ram[0x0F10] << 8 | cabinets[0]->window_ram[0x0F11];
  Report(state, 4, static_cast<u16>(end - start));
}
BENCHMARK(BM_HSCFourBoardRing)->Unit(benchmark::kMicrosecond);

void BM_HSCOneBoardAlone(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  std::unique_ptr<System12HSC> ring = System12HSC::Create(std::unique_ptr<Arcade::Link::Transport>());
  Load(*ring, true);
  ring->SetResetLine(false);
  const u32 ms = System::GetTicksPerSecond() / 1000;
  for (auto _ : state)
    ring->Run(ms);
  Report(state, 1, 0);
}
BENCHMARK(BM_HSCOneBoardAlone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
