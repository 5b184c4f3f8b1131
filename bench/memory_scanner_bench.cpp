// A first memory-scanner search as a user starts one: halfwords equal to 0 over the 2 MiB of RAM and
// the scratchpad, through the console's address map, against a plain loop comparing the same
// halfwords in RAM and the scratchpad and collecting the matches.
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cheats/memory_scanner.h"

#include "support/cpu_harness.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 RAM_WINDOW = 0x200000;
constexpr u32 SCRATCHPAD_BASE = 0x1F800000;

struct Fixture
{
  Fixture()
  {
    TestSupport::CPUHarness::SetRAMSizeRegister(0xB88);
    // A game's RAM: runs of zeros (cleared buffers, unused tables) between runs of data.
    std::mt19937 random(118);
    for (u32 offset = 0; offset < RAM_WINDOW;)
    {
      const u32 run = 2 + random() % 256;
      const bool zeros = (random() % 3) == 0;
      for (u32 i = 0; i < run && offset < RAM_WINDOW; i++, offset++)
        Bus::g_unprotected_ram_base[offset] = zeros ? 0 : static_cast<u8>(random());
    }
    for (u8& byte : CPU::g_state.scratchpad)
      byte = static_cast<u8>(random() % 4);
  }

  TestSupport::CPUHarness harness{CPUExecutionMode::CachedInterpreter};
};

Fixture& GetFixture()
{
  static Fixture fixture;
  return fixture;
}

constexpr s64 ITEMS = (RAM_WINDOW + Bus::SCRATCHPAD_SIZE) / 2;

void BM_FirstHalfWordSearch(benchmark::State& state)
{
  GetFixture();
  MemoryScan ram, scratchpad;
  scratchpad.SetStartAddress(SCRATCHPAD_BASE);
  scratchpad.SetEndAddress(SCRATCHPAD_BASE + Bus::SCRATCHPAD_SIZE);
  for (auto _ : state)
  {
    ram.Search();
    scratchpad.Search();
    benchmark::DoNotOptimize(ram.GetResultCount() + scratchpad.GetResultCount());
  }
  state.counters["matches"] = ram.GetResultCount() + scratchpad.GetResultCount();
  state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_FirstHalfWordSearch)->Unit(benchmark::kMillisecond);

void CollectZeros(const u8* memory, u32 base, u32 size, std::vector<MemoryScan::Result>* results)
{
  for (u32 offset = 0; offset < size; offset += 2)
  {
    u16 value;
    std::memcpy(&value, memory + offset, sizeof(value));
    if (value == 0)
      results->push_back({base + offset, value, value, false});
  }
}

void BM_PlainLoopOverTheSameHalfWords(benchmark::State& state)
{
  GetFixture();
  std::vector<MemoryScan::Result> results;
  for (auto _ : state)
  {
    results.clear();
    CollectZeros(Bus::g_unprotected_ram_base, 0, RAM_WINDOW, &results);
    CollectZeros(CPU::g_state.scratchpad, SCRATCHPAD_BASE, Bus::SCRATCHPAD_SIZE, &results);
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["matches"] = static_cast<double>(results.size());
  state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_PlainLoopOverTheSameHalfWords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
