// The Sony ZN board's hot paths: code run from its banked EXP1 ROM against the same loop in RAM
// (cached interpreter), the EXP1 read against the bus's RAM read, and 1,000 EXP3 input reads
// against one 60 Hz frame.

#include "core/arcade/sony_zn/sony_zn_board.h"

#include "core/arcade_boards.h"
#include "core/cpu/cpu_core.h"

#include "guest_loop_rate.h"

#include "support/cpu_harness.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace {

// The guest loop's 40 bytes sit at 0x1000 in the program file and run both there in RAM and from
// the ROM window. It has to branch relatively: an absolute jump keeps only the top four PC bits,
// so one encoded for 0x80001000 would go from 0x9F400000 to 0x90001000.
constexpr u32 LOOP_OFFSET = 0x1000;
constexpr u32 LOOP_SIZE = 40;
// Has to match LOOP_SIZE: 40 bytes of 4-byte instructions make 10.
constexpr u64 INSTRUCTIONS_PER_ITERATION = 10;
// A tenth of a second of the console's 33.8688 MHz CPU clock, 3,386,880 ticks.
constexpr u64 TICKS_PER_RUN = 33'868'800 / 10;
constexpr double FRAME_SECONDS = 1.0 / 60.0;

// Left by BM_LoopFromRAM for BM_LoopFromBankedEXP1ROM, so the RAM benchmark has to stay registered
// first. It is 0 when that one was filtered out or skipped.
double s_ram_instructions_per_second = 0.0;

// A Capcom board whose upper EXP1 window shows the loop in bank 0.
void InstallLoopBoard()
{
  std::ifstream file(TestSupport::GuestProgramPath("zn_exp1_loop.bin"), std::ios::binary);
  const std::vector<u8> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  SonyZN::BoardState state;
  state.boardType = SonyZN::KIND_CAPCOM_ZN1;
  state.bankedRom.assign(0x800000, 0);
  // A missing or short file leaves the ROM all zeros without an error here; RunLoop reports a
  // missing program through LoadProgram.
  if (program.size() >= LOOP_OFFSET + LOOP_SIZE)
    std::copy_n(&program[LOOP_OFFSET], LOOP_SIZE, &state.bankedRom[0x400000]);
  SonyZN::InstallContent(std::move(state));
}

// The board and program are set up alike for both runs, so only `start_pc` decides which copy of
// the loop is measured.
double RunLoop(benchmark::State& state, u32 start_pc)
{
  TestSupport::CPUHarness harness(CPUExecutionMode::CachedInterpreter);
  InstallLoopBoard();
  if (!harness.LoadProgram("zn_exp1_loop"))
  {
    state.SkipWithError("zn_exp1_loop guest program missing");
    // A zero rate also keeps the ROM benchmark from dividing by it.
    return 0.0;
  }
  CPU::SetPC(start_pc);

  const double rate = Bench::MeasureGuestLoopRate(state, harness, INSTRUCTIONS_PER_ITERATION, TICKS_PER_RUN);
  SonyZN::Shutdown();
  return rate;
}

void BM_LoopFromRAM(benchmark::State& state)
{
  s_ram_instructions_per_second = RunLoop(state, 0x80000000 + LOOP_OFFSET);
}
BENCHMARK(BM_LoopFromRAM)->Unit(benchmark::kMillisecond);

void BM_LoopFromBankedEXP1ROM(benchmark::State& state)
{
  // The cached mirror of physical 0x1F400000, which is 0x400000 into EXP1: the offset
  // InstallLoopBoard copies the loop to.
  const double rate = RunLoop(state, 0x9F400000);
  if (s_ram_instructions_per_second > 0.0)
    state.counters["ratio_to_RAM"] = rate / s_ram_instructions_per_second;
}
BENCHMARK(BM_LoopFromBankedEXP1ROM)->Unit(benchmark::kMillisecond);

constexpr u32 READS = 4096;

void BM_BusRAMRead(benchmark::State& state)
{
  TestSupport::CPUHarness harness(CPUExecutionMode::Interpreter);
  u32 sum = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < READS; i++)
    {
      u32 value = 0;
      // The offsets run from 0 to 0x3FFC, so the 1 MiB mask would only matter with a larger READS.
      CPU::SafeReadMemoryWord(0x80000000 + ((i * 4) & 0xFFFFF), &value);
      sum += value;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * READS);
}
BENCHMARK(BM_BusRAMRead);

void BM_SonyZNReadEXP1(benchmark::State& state)
{
  InstallLoopBoard();
  u32 sum = 0;
  for (auto _ : state)
  {
    // The same walk as BM_BusRAMRead, moved to the upper window and calling the board directly
    // with no CPU harness, so the two item rates compare.
    for (u32 i = 0; i < READS; i++)
      sum += SonyZN::ReadEXP1(4, 0x400000 + ((i * 4) & 0xFFFFF));
  }
  benchmark::DoNotOptimize(sum);
  SonyZN::Shutdown();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * READS);
}
BENCHMARK(BM_SonyZNReadEXP1);

// 1,000 reads of the player-1 register through the arcade input's queries.
void BM_ThousandEXP3InputReads(benchmark::State& state)
{
  SonyZN::BoardState board;
  board.boardType = SonyZN::KIND_ATLUS;
  SonyZN::InstallContent(std::move(board));
  u32 sum = 0;
  // Timed by hand because the counter needs the seconds themselves: 100 us per iteration would
  // give 0.6 % of a frame.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    for (u32 i = 0; i < 1000; i++)
      sum += SonyZN::ReadEXP3(4, 0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(sum);
  SonyZN::Shutdown();
  state.counters["percent_of_frame"] = 100.0 * seconds / static_cast<double>(state.iterations()) / FRAME_SECONDS;
}
BENCHMARK(BM_ThousandEXP3InputReads)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
