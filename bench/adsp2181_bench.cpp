// ADSP-2181 speed on a 32-tap FIR filter (dual-read MACs in a DO loop over circular
// buffers, rounding, saturation and a circular output write), run in slices of one
// 44.1 kHz output frame, against the RAX board's 16,670,000 cycles per second.
#include "core/cpu-cores/adsp2181.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr double RAX_CYCLES_PER_SECOND = 16670000.0;
constexpr s32 SLICE = 378; // one output frame

constexpr u32 LoadReg(u32 group, u32 reg, u32 value)
{
  return 0x300000 | (group << 18) | ((value & 0x3FFF) << 4) | reg;
}
constexpr u32 LoadData(u32 reg, u32 value)
{
  return 0x400000 | ((value & 0xFFFF) << 4) | reg;
}
constexpr u32 AluMac(u32 amf, u32 xop, u32 yop, u32 cond)
{
  return 0x200000 | (amf << 13) | (yop << 11) | (xop << 8) | cond;
}
// MAC amf with MX0 = DM(I0, M0), MY0 = PM(I4, M4).
constexpr u32 MacDual(u32 amf, u32 yop)
{
  return 0xC00000 | (2u << 20) | (2u << 18) | (amf << 13) | (yop << 11);
}

constexpr u32 FIR_PROGRAM[] = {
  LoadReg(1, 8, 32), LoadReg(1, 0, 0x100), LoadReg(1, 4, 1),        // L0, I0, M0
  LoadReg(2, 8, 32), LoadReg(2, 0, 0x2000), LoadReg(2, 4, 1),       // L4, I4, M4
  LoadReg(1, 9, 64), LoadReg(1, 1, 0x200), LoadReg(1, 5, 1),        // L1, I1, M1
  LoadReg(3, 5, 31),                                                // 9: CNTR = 31
  MacDual(0x04, 3),                                                 // MR = 0 with reads
  0x140000 | (0x0C << 4) | 14,                                      // DO 0x0C UNTIL CE
  MacDual(0x08, 0),                                                 // MR += MX0 * MY0
  AluMac(0x02, 0, 0, 1),                                            // IF NE MR = MR + MX0 * MY0 (RND)
  0x050000,                                                         // SAT MR
  0x600000 | 0x80000 | (12u << 4) | (1u << 2) | 1u,                 // DM(I1, M1) = MR1
  AluMac(0x13, 0, 0, 15),                                           // AR = AX0 + AY0
  LoadData(0, 0x1234),                                              // AX0 = 0x1234
  0x180000 | (9 << 4) | 15,                                         // JUMP 9
};

void BM_FirSlices(benchmark::State& state)
{
  std::unique_ptr<ADSP2181> core = ADSP2181::Create();
  u32* pm = core->GetProgramMemory();
  u16* dm = core->GetDataMemory();
  for (u32 n = 0; n < std::size(FIR_PROGRAM); n++)
    pm[n] = FIR_PROGRAM[n];
  for (u32 n = 0; n < 32; n++)
  {
    pm[0x2000 + n] = ((n * 0x0813u) & 0xFFFF) << 8;
    dm[0x100 + n] = static_cast<u16>(n * 0x0411u);
  }

  u64 cycles = 0;
  for (auto _ : state)
    cycles += core->Execute(SLICE);
  benchmark::DoNotOptimize(core->GetMR());

  state.counters["dsp_cycles_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["x_rax_realtime"] =
    benchmark::Counter(static_cast<double>(cycles) / RAX_CYCLES_PER_SECOND, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FirSlices);

} // namespace

BENCHMARK_MAIN();
