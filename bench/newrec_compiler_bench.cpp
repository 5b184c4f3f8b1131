// Guest instructions per second through the NewRec compiler base alone (a back end that emits
// nothing), beside the code cache's register-use analysis of the same blocks, which the base relies
// on. Goal: the base costs at most ten times the analysis.

#include "core/cpu/newrec/recording_compiler.h"

#include "support/test_paths.h"

#include "common/file_system.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace NewRecTest;

// The blocks of the compiled workout, cut once so that both measurements see the same records.
std::vector<BlockPtr>& WorkoutBlocks(u64* instructions)
{
  static std::vector<BlockPtr> blocks;
  static u64 count = 0;
  if (blocks.empty())
  {
    const auto data = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("cpu_workout.bin").c_str(), nullptr);
    if (data.has_value())
    {
      std::vector<u32> words(data->size() / 4);
      std::memcpy(words.data(), data->data(), words.size() * 4);
      blocks = SplitIntoBlocks(0x80000000u, words);
      RecordingCompiler rc(RecordingCompiler::SystemV(), false);
      for (BlockPtr& block : blocks)
      {
        rc.Compile(block.get());
        count += block->size;
      }
    }
  }
  *instructions = count;
  return blocks;
}

void BM_NewRecBase(benchmark::State& state)
{
  u64 per_pass = 0;
  std::vector<BlockPtr>& blocks = WorkoutBlocks(&per_pass);
  if (blocks.empty())
  {
    state.SkipWithError("cpu_workout.bin is missing");
    return;
  }
  RecordingCompiler rc(RecordingCompiler::SystemV(), false);
  u64 instructions = 0;
  for (auto _ : state)
  {
    for (BlockPtr& block : blocks)
      rc.Compile(block.get());
    instructions += per_pass;
  }
  state.counters["guest_instructions_per_second"] =
    benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NewRecBase);

void BM_FillBlockRegInfo(benchmark::State& state)
{
  u64 per_pass = 0;
  std::vector<BlockPtr>& blocks = WorkoutBlocks(&per_pass);
  if (blocks.empty())
  {
    state.SkipWithError("cpu_workout.bin is missing");
    return;
  }
  u64 instructions = 0;
  for (auto _ : state)
  {
    for (BlockPtr& block : blocks)
      CPU::CodeCache::FillBlockRegInfo(block.get());
    instructions += per_pass;
  }
  state.counters["guest_instructions_per_second"] =
    benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillBlockRegInfo);

} // namespace

BENCHMARK_MAIN();
