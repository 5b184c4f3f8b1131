// Block exits per second on a ring of generated one-instruction blocks: through the event test and
// the dispatcher, against linked 5-byte jumps (each after the block's own event test). The same
// instructions run straight through, with one linked exit per lap, give the cost of the blocks' own
// work: an exit costs its ring's time per block less that.
// Compilation cost: every block of a guest program compiled from an empty code cache, in
// microseconds per guest instruction, beside the cached interpreter's creation of the same blocks.

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/timing_event.h"

#include "common/log.h"

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using namespace CPU::Recompiler;
using CPU::CodeCache::g_stub_check_events;

constexpr u32 RING_BLOCKS = 256;
constexpr u32 BLOCKS_PER_RUN = 1000000;

// Two 64 KiB pages, so the dispatcher's first-level lookup changes along the ring.
u32 RingPC(u32 index)
{
  return 0x80100000u + (index % 2) * 0x10000u + (index / 2) * 16u;
}

Value Reg32(CodeGenerator& cg, HostReg reg)
{
  return Value::FromHostReg(&cg.GetRegisterCache(), reg, RegSize_32);
}

// One guest instruction's worth of work: a register increment and its cycle.
void EmitBlockBody(CodeGenerator& cg)
{
  cg.EmitBeginBlock();
  cg.EmitAddCPUStructField(offsetof(CPU::State, r) + 8 * sizeof(u32), Value::FromConstantU32(1));
  cg.EmitAddCPUStructField(offsetof(CPU::State, pending_ticks), Value::FromConstantU32(1));
}

const void* Finalize(CodeGenerator& cg)
{
  u32 near_size, far_size;
  return cg.FinalizeBlock(&near_size, &far_size);
}

// Each block sets pc to its successor and leaves through the event test and the dispatcher.
void BuildDispatchedRing()
{
  for (u32 i = 0; i < RING_BLOCKS; i++)
  {
    CodeGenerator cg;
    EmitBlockBody(cg);
    cg.EmitStoreCPUStructField(offsetof(CPU::State, pc), Value::FromConstantU32(RingPC((i + 1) % RING_BLOCKS)));
    cg.EmitBranch(g_stub_check_events);
    CPU::CodeCache::SetHostCodeEntry(RingPC(i), Finalize(cg));
  }
}

// A linked block end as the branch compiler emits it: the new pc stored, the block's own event
// test, a 5-byte jump to the successor, and the run-events stub when events are due. Returns the
// jump site.
u8* EmitLinkedExit(CodeGenerator& cg, u32 next_pc, const void* successor)
{
  LabelType events_due;
  cg.EmitLoadCPUStructField(CPU::X64::R8, RegSize_32, offsetof(CPU::State, pending_ticks));
  cg.EmitLoadCPUStructField(CPU::X64::R9, RegSize_32, offsetof(CPU::State, downcount));
  cg.EmitStoreCPUStructField(offsetof(CPU::State, pc), Value::FromConstantU32(next_pc));
  cg.EmitConditionalBranch(Condition::GreaterEqual, false, CPU::X64::R8, Reg32(cg, CPU::X64::R9), &events_due);
  u8* site = static_cast<u8*>(const_cast<void*>(cg.GetCurrentCodePointer()));
  cg.EmitBranch(successor);
  cg.EmitBindLabel(&events_due);
  cg.EmitBranch(CPU::CodeCache::g_stub_run_events);
  return site;
}

// Every block's work in one block, run in a loop.
void BuildStraightLine()
{
  CodeGenerator cg;
  const void* start = cg.GetCurrentCodePointer();
  for (u32 i = 0; i < RING_BLOCKS; i++)
    EmitBlockBody(cg);
  EmitLinkedExit(cg, RingPC(0), start);
  CPU::CodeCache::SetHostCodeEntry(RingPC(0), Finalize(cg));
}

// Each block jumps straight to its successor; the jump sites are linked once every block exists.
void BuildLinkedRing()
{
  std::vector<const void*> code(RING_BLOCKS);
  std::vector<u8*> sites(RING_BLOCKS);
  for (u32 i = 0; i < RING_BLOCKS; i++)
  {
    CodeGenerator cg;
    EmitBlockBody(cg);
    sites[i] = EmitLinkedExit(cg, RingPC((i + 1) % RING_BLOCKS), g_stub_check_events);
    code[i] = Finalize(cg);
    CPU::CodeCache::SetHostCodeEntry(RingPC(i), code[i]);
  }
  for (u32 i = 0; i < RING_BLOCKS; i++)
  {
    const s32 displacement = static_cast<s32>(static_cast<const u8*>(code[(i + 1) % RING_BLOCKS]) - (sites[i] + 5));
    std::memcpy(sites[i] + 1, &displacement, sizeof(displacement));
  }
}

void StopRing(void*, u32, u32)
{
  TimingEvents::CancelRunningEvent();
  CPU::ExitExecution();
}

void RunRing(benchmark::State& state, void (*build)())
{
  TestSupport::CPUHarness harness(CPUExecutionMode::Recompiler);
  build();
  TimingEvent stop("Ring stop", BLOCKS_PER_RUN, BLOCKS_PER_RUN, &StopRing, nullptr);
  for (auto _ : state)
  {
    CPU::g_state.pending_ticks = 0;
    stop.Schedule(BLOCKS_PER_RUN);
    CPU::g_state.pc = RingPC(0);
    if (setjmp(CPU::g_exit_jump_buffer) == 0)
      reinterpret_cast<void (*)()>(const_cast<void*>(CPU::CodeCache::g_stub_enter))();
  }
  stop.Deactivate();
  state.counters["blocks_per_second"] =
    benchmark::Counter(BLOCKS_PER_RUN, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["seconds_per_block"] =
    benchmark::Counter(BLOCKS_PER_RUN, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DispatchedBlockExits(benchmark::State& state)
{
  RunRing(state, &BuildDispatchedRing);
}
BENCHMARK(BM_DispatchedBlockExits)->Unit(benchmark::kMillisecond);

void BM_LinkedBlockExits(benchmark::State& state)
{
  RunRing(state, &BuildLinkedRing);
}
BENCHMARK(BM_LinkedBlockExits)->Unit(benchmark::kMillisecond);

void BM_BlockWorkWithoutExits(benchmark::State& state)
{
  RunRing(state, &BuildStraightLine);
}
BENCHMARK(BM_BlockWorkWithoutExits)->Unit(benchmark::kMillisecond);

// The blocks the cpu_alu test program runs through (every arithmetic instruction and its corner
// cases, straight-line), found by running it in the recompiler mode.
struct ProgramBlocks
{
  std::vector<u32> pcs;
  u64 instructions = 0;
};

ProgramBlocks FindProgramBlocks(TestSupport::CPUHarness& harness)
{
  ProgramBlocks blocks;
  if (!harness.LoadProgram("cpu_alu"))
    return blocks;
  harness.RunUntilHalt();
  for (const CPU::CodeCache::Block* block : CPU::CodeCache::GetBlocks())
  {
    if (block->size == 0)
      continue;
    blocks.pcs.push_back(block->pc);
    blocks.instructions += block->size;
  }
  return blocks;
}

void RunBlockCompilation(benchmark::State& state, bool compile)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  TestSupport::CPUHarness harness(CPUExecutionMode::Recompiler);
  const ProgramBlocks blocks = FindProgramBlocks(harness);
  if (blocks.pcs.empty())
  {
    state.SkipWithError("cpu_alu guest program missing");
    return;
  }
  for (auto _ : state)
  {
    state.PauseTiming();
    CPU::CodeCache::Reset();
    state.ResumeTiming();
    for (const u32 pc : blocks.pcs)
    {
      if (compile)
      {
        CPU::CodeCache::CompileOrRevalidateBlock(pc);
        continue;
      }
      CPU::CodeCache::BlockReadInfo info;
      CPU::CodeCache::ReadBlockInstructions(pc, &info);
      benchmark::DoNotOptimize(CPU::CodeCache::CreateBlock(pc, info));
    }
  }
  state.counters["blocks"] = static_cast<double>(blocks.pcs.size());
  state.counters["instructions"] = static_cast<double>(blocks.instructions);
  state.counters["us_per_instruction"] = benchmark::Counter(
    static_cast<double>(blocks.instructions) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RecompilerBlockCompilation(benchmark::State& state)
{
  RunBlockCompilation(state, true);
}
BENCHMARK(BM_RecompilerBlockCompilation)->Unit(benchmark::kMicrosecond);

void BM_CachedInterpreterBlockCreation(benchmark::State& state)
{
  RunBlockCompilation(state, false);
}
BENCHMARK(BM_CachedInterpreterBlockCreation)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
