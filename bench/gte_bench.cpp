// Time per GTE command on random register contents, against a target of one tenth of the time the
// console's GTE takes (the command's cycles at 33.8688 MHz).
#include "core/cpu/cpu_core.h"
#include "core/cpu/gte.h"

#include <benchmark/benchmark.h>

#include <array>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

constexpr double CPU_CLOCK_HZ = 33868800.0;
constexpr u32 INPUT_SETS = 1024;

struct CommandUnderTest
{
  u32 opcode;
  u32 console_cycles;
  std::initializer_list<u32> varying; // registers given fresh random words before each command, as by MTC2
};

void RunCommand(benchmark::State& state, const CommandUnderTest& command)
{
  std::mt19937 rng(0x00C0FFEE);
  for (u32 i = 0; i < GTE::NUM_REGISTERS; i++)
    GTE::WriteRegister(i, rng());

  // Command words with random sf, lm and (for mvmva) selectors.
  std::vector<u32> words(INPUT_SETS);
  std::vector<u32> inputs(INPUT_SETS * command.varying.size());
  for (u32 i = 0; i < INPUT_SETS; i++)
    words[i] = 0x4A000000u | (rng() & 0x7E400u) | command.opcode;
  // Store the words as the transfer rules would, so the loop can place them directly.
  for (u32 i = 0; i < inputs.size(); i++)
  {
    const u32 reg = command.varying.begin()[i % command.varying.size()];
    GTE::WriteRegister(reg, rng());
    inputs[i] = GTE::ReadRegister(reg);
  }

  u32 cycles;
  const GTE::InstructionImpl impl = GTE::GetInstructionImpl(command.opcode, &cycles);

  u32 set = 0;
  const u32* input = inputs.data();
  for (auto _ : state)
  {
    for (const u32 reg : command.varying)
      CPU::g_state.gte_regs[reg] = *input++;
    impl(words[set] & 0xFFFFF);
    if (++set == INPUT_SETS)
    {
      set = 0;
      input = inputs.data();
    }
  }
  benchmark::DoNotOptimize(GTE::ReadRegister(GTE::FLAG));

  state.counters["target_ns"] = command.console_cycles / CPU_CLOCK_HZ * 1e9 / 10.0;
}

using namespace GTE;

void BM_RTPS(benchmark::State& state)
{
  RunCommand(state, {0x01, 16, {V0_XY, V0_Z}});
}
void BM_RTPT(benchmark::State& state)
{
  RunCommand(state, {0x30, 24, {V0_XY, V0_Z, V1_XY, V1_Z, V2_XY, V2_Z}});
}
void BM_NCLIP(benchmark::State& state)
{
  RunCommand(state, {0x06, 9, {SXY0, SXY1, SXY2}});
}
void BM_MVMVA(benchmark::State& state)
{
  RunCommand(state, {0x12, 9, {V0_XY, V0_Z, IR1, IR2, IR3}});
}
void BM_NCCT(benchmark::State& state)
{
  RunCommand(state, {0x3F, 40, {V0_XY, V0_Z, V1_XY, V1_Z, V2_XY, V2_Z}});
}
void BM_DPCT(benchmark::State& state)
{
  RunCommand(state, {0x2A, 18, {RGB0, RGB1, RGB2, IR0}});
}

BENCHMARK(BM_RTPS);
BENCHMARK(BM_RTPT);
BENCHMARK(BM_NCLIP);
BENCHMARK(BM_MVMVA);
BENCHMARK(BM_NCCT);
BENCHMARK(BM_DPCT);

} // namespace

BENCHMARK_MAIN();
