// TMS57002 speed: one sample period (Sync, then Execute(384)) of a 256-word mixed
// program with a warm cache, against the Taito FX-1B's 12.5 million instructions per
// second (384 per 32,552 Hz frame); and the cost of decoding the whole program again.
#include "core/cpu-cores/tms57002.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double FX1B_INSTRUCTIONS_PER_SECOND = 12500000.0;
constexpr s32 FRAME_CYCLES = 384;

constexpr u32 Word(u32 cat1, u32 cat2, u32 addr, u32 operand = 0)
{
  return (cat1 << 18) | (cat2 << 11) | ((addr & 0xf) << 7) | (operand & 0x7f);
}

// Addressing bits 7-10: C through CA and D through ID, both stepping; D direct; C direct.
constexpr u32 BOTH_STEP = 0x5;
constexpr u32 D_DIRECT = 0x2;
constexpr u32 C_DIRECT = 0xa;

std::vector<u32> MixedProgram()
{
  std::vector<u32> program(256);
  for (u32 i = 0; i < 256; i++)
  {
    switch (i % 8)
    {
      case 0: program[i] = Word(36, 16, BOTH_STEP); break;          // MAC, D <- SI0
      case 1: program[i] = Word(36, 3, BOTH_STEP); break;           // MAC, D <- MACC output
      case 2: program[i] = Word(5, 0, BOTH_STEP); break;            // ACC <- D + MACC output
      case 3: program[i] = Word(41, 34, BOTH_STEP); break;          // unsigned MAC, SO2 <- MACC output
      case 4: program[i] = Word(12, 2, BOTH_STEP); break;           // ACC <- C - MACC output, D <- ACC
      case 5: program[i] = Word(38, 0, BOTH_STEP); break;           // MAC C x ACC
      case 6: program[i] = (i % 32 == 6) ? Word(56, 0, D_DIRECT, i) : Word(37, 5, BOTH_STEP); break;
      default: program[i] = (i % 32 == 7) ? Word(57, 15, C_DIRECT, i) : Word(49, 33, BOTH_STEP); break;
    }
  }
  return program;
}

std::unique_ptr<TMS57002> MakeLoadedDsp()
{
  auto dsp = std::make_unique<TMS57002>();
  dsp->Reset();
  dsp->SetResetLine(1);
  dsp->SetProgramLoadLine(true);
  const auto send = [&](u32 value) {
    for (u32 shift : {16u, 8u, 0u})
      dsp->WriteHostData(static_cast<u8>(value >> shift));
  };
  send(TMS57002::ST0_EXT_WORD24 | TMS57002::ST0_EXT_BYTE_BUS);
  send(0);
  for (u32 word : MixedProgram())
    send(word);
  dsp->SetProgramLoadLine(false);
  for (u32 i = 0; i < 256; i++)
    dsp->m_coef[i] = static_cast<s32>(i * 0x01010101u);
  return dsp;
}

void BM_SamplePeriod(benchmark::State& state)
{
  auto dsp = MakeLoadedDsp();
  dsp->Sync();
  dsp->Execute(FRAME_CYCLES); // warm the cache

  s32 sample = 0;
  for (auto _ : state)
  {
    dsp->SetSerialInput(0, sample++);
    dsp->Sync();
    benchmark::DoNotOptimize(dsp->Execute(FRAME_CYCLES));
  }
  benchmark::DoNotOptimize(dsp->m_serialOut[2]);

  const double instructions = static_cast<double>(state.iterations()) * FRAME_CYCLES;
  state.counters["instructions_per_s"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
  state.counters["x_fx1b_realtime"] =
    benchmark::Counter(instructions / FX1B_INSTRUCTIONS_PER_SECOND, benchmark::Counter::kIsRate);
}

void BM_FullCacheRebuild(benchmark::State& state)
{
  auto dsp = MakeLoadedDsp();
  for (auto _ : state)
  {
    dsp->ClearCache();
    dsp->Sync();
    dsp->Execute(1); // one decode run covers the whole program
  }
  benchmark::DoNotOptimize(dsp->m_opCount);
  state.counters["ops_decoded"] = static_cast<double>(dsp->m_opCount);
}

BENCHMARK(BM_SamplePeriod);
BENCHMARK(BM_FullCacheRebuild);

} // namespace

BENCHMARK_MAIN();
