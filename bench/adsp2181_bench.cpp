// ADSP-2181 speed on a 32-tap FIR filter (dual-read MACs in a DO loop over circular
// buffers, rounding, saturation and a circular output write), run in slices of one
// 44.1 kHz output frame, against the RAX board's 16,670,000 cycles per second. The same
// filter unrolled (no loop: each MAC a word of its own) shows the speed of code that is
// not a one-word loop.
#include "core/cpu-cores/adsp2181.h"

#include "support/adsp2181_encoder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <vector>

namespace {

constexpr double RAX_CYCLES_PER_SECOND = 16670000.0;
constexpr s32 SLICE = 378; // one output frame

using namespace Dsp;

// MAC with MX0 = DM(I0, M0), MY0 = PM(I4, M4).
constexpr u32 MacDual(u32 amf, u32 yop)
{
  return DualRead(amf, 0, yop, 2, 0, 0, 2, 4, 4);
}

constexpr u32 FIR_PROGRAM[] = {
  LoadReg(G_DAG1, LReg(0), 32), LoadReg(G_DAG1, IReg(0), 0x100), LoadReg(G_DAG1, MReg(0), 1),
  LoadReg(G_DAG2, LReg(4), 32), LoadReg(G_DAG2, IReg(4), 0x2000), LoadReg(G_DAG2, MReg(4), 1),
  LoadReg(G_DAG1, LReg(1), 64), LoadReg(G_DAG1, IReg(1), 0x200), LoadReg(G_DAG1, MReg(1), 1),
  LoadReg(G_MISC, CNTR, 31),                                        // 9: CNTR = 31
  MacDual(MAC_SS, Y_ZERO),                                          // MR = 0 with reads
  Do(0x0C, CE),                                                     // DO 0x0C UNTIL CE
  MacDual(MAC_ADD_SS, 0),                                           // MR += MX0 * MY0
  AluMac(MAC_ADD_RND, 0, 0, false, NE),                             // IF NE MR = MR + MX0 * MY0 (RND)
  SatMr(),                                                          // SAT MR
  DmWrite(R::MR1, 1, 1),                                            // DM(I1, M1) = MR1
  AluMac(ALU_ADD, 0, 0),                                            // AR = AX0 + AY0
  LoadData(R::AX0, 0x1234),                                         // AX0 = 0x1234
  Jump(9),                                                          // JUMP 9
};

// The filter with its taps written out: MR = 0, 32 MACs, SAT MR, the output write.
std::vector<u32> UnrolledFirProgram()
{
  std::vector<u32> code(FIR_PROGRAM, FIR_PROGRAM + 9);
  code.push_back(MacDual(MAC_SS, Y_ZERO));
  for (u32 n = 0; n < 32; n++)
    code.push_back(MacDual(MAC_ADD_SS, 0));
  code.push_back(SatMr());
  code.push_back(DmWrite(R::MR1, 1, 1));
  code.push_back(Jump(9));
  return code;
}

void RunFir(benchmark::State& state, std::span<const u32> program)
{
  std::unique_ptr<ADSP2181> core = ADSP2181::Create();
  u16* dm = core->GetDataMemory();
  for (u32 n = 0; n < program.size(); n++)
    core->WriteProgramMemory(static_cast<u16>(n), program[n]);
  for (u32 n = 0; n < 32; n++)
  {
    core->WriteProgramMemory(static_cast<u16>(0x2000 + n), ((n * 0x0813u) & 0xFFFF) << 8);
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

void BM_FirSlices(benchmark::State& state)
{
  RunFir(state, FIR_PROGRAM);
}

void BM_UnrolledFirSlices(benchmark::State& state)
{
  RunFir(state, UnrolledFirProgram());
}

BENCHMARK(BM_FirSlices);
BENCHMARK(BM_UnrolledFirSlices);

} // namespace

BENCHMARK_MAIN();
