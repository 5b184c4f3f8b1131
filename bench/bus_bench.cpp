// Cost of the process start-up's memory set-up (code tables, shared memory map with its filled
// handler tables, fastmem arena) and its release; of a guest access through the handler tables,
// the software fastmem table and the mapped fastmem arena; and of one scheduler pass with 16
// active events.
#include "core/bus.h"
#include "core/core_types.h"
#include "core/cpu/cpu_core.h"
#include "core/host.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr u32 ACCESS_COUNT = 4096;

// A machine with 2 MiB RAM, allocated once for every benchmark of this program.
struct BusMachine
{
  BusMachine()
  {
    Error error;
    if (!Bus::AllocateMemory(false, &error) || !Bus::SetRAMSize(Bus::RAM_2MB_SIZE))
    {
      std::fprintf(stderr, "Bus set-up failed: %s\n", error.GetDescription().c_str());
      std::abort();
    }
  }
  ~BusMachine()
  {
    Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
    Bus::Shutdown();
    Bus::ReleaseMemory();
  }
};

BusMachine& Machine()
{
  static BusMachine machine;
  return machine;
}

// Addresses spread over RAM in KSEG0, word aligned.
std::array<u32, ACCESS_COUNT> MakeAddresses()
{
  std::array<u32, ACCESS_COUNT> addresses{};
  u32 x = 0x12345678;
  for (u32& address : addresses)
  {
    x = x * 1664525u + 1013904223u;
    address = 0x80000000u | (x & (Bus::RAM_2MB_SIZE - 4));
  }
  return addresses;
}

// Runs before the shared machine exists: start-up allocates the one process-wide map.
void BM_ProcessStartupAndShutdown(benchmark::State& state)
{
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  for (auto _ : state)
  {
    Error error;
    if (!System::ProcessStartup(&error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      break;
    }
    System::ProcessShutdown();
  }
  Host::Internal::SetBaseSettingsLayer(nullptr);
}
BENCHMARK(BM_ProcessStartupAndShutdown)->Unit(benchmark::kMillisecond);

// The shared memory map alone: its objects and views, and the default fill of the handler tables.
void BM_MemoryMapAllocateAndRelease(benchmark::State& state)
{
  for (auto _ : state)
  {
    Error error;
    if (!Bus::AllocateMemoryMap(false, &error))
    {
      state.SkipWithError(error.GetDescription().c_str());
      break;
    }
    Bus::ReleaseMemory();
  }
}
BENCHMARK(BM_MemoryMapAllocateAndRelease)->Unit(benchmark::kMillisecond);

void BM_WordReadThroughHandlers(benchmark::State& state)
{
  Machine();
  const auto addresses = MakeAddresses();
  const Bus::MemoryHandlerTable table = Bus::GetMemoryHandlers(false);
  u32 sum = 0;
  for (auto _ : state)
  {
    for (const u32 address : addresses)
      sum += Bus::GetReadHandler(table, Bus::MemoryAccessSize::Word, address)(address);
    CPU::g_state.pending_ticks = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * ACCESS_COUNT);
}
BENCHMARK(BM_WordReadThroughHandlers);

void BM_WordReadThroughLUT(benchmark::State& state)
{
  Machine();
  Bus::UpdateFastmemViews(CPUFastmemMode::LUT);
  const auto addresses = MakeAddresses();
  const uintptr_t* lut = reinterpret_cast<const uintptr_t*>(Bus::GetFastmemBase(false));
  u32 sum = 0;
  for (auto _ : state)
  {
    for (const u32 address : addresses)
    {
      u32 value;
      std::memcpy(&value, reinterpret_cast<const u8*>(lut[address >> 12] + address), sizeof(value));
      sum += value;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * ACCESS_COUNT);
  Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
}
BENCHMARK(BM_WordReadThroughLUT);

void BM_WordReadThroughMappedArena(benchmark::State& state)
{
  Machine();
  Bus::UpdateFastmemViews(CPUFastmemMode::MMap);
  const auto addresses = MakeAddresses();
  const u8* base = Bus::GetFastmemBase(false);
  u32 sum = 0;
  for (auto _ : state)
  {
    for (const u32 address : addresses)
    {
      u32 value;
      std::memcpy(&value, base + address, sizeof(value));
      sum += value;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * ACCESS_COUNT);
  Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
}
BENCHMARK(BM_WordReadThroughMappedArena);

void CountRun(void* parameter, u32, u32)
{
  ++*static_cast<u64*>(parameter);
}

// One RunEvents call per iteration, each with one event due, 16 events active.
void BM_RunEventsWith16ActiveEvents(benchmark::State& state)
{
  constexpr u32 EVENT_COUNT = 16;
  CPU::g_state = {};
  TimingEvents::Reset();
  u64 runs = 0;
  std::array<std::string, EVENT_COUNT> names;
  std::array<std::unique_ptr<TimingEvent>, EVENT_COUNT> events;
  for (u32 i = 0; i < EVENT_COUNT; i++)
  {
    names[i] = "Event " + std::to_string(i);
    const s32 interval = static_cast<s32>(100 + 37 * i);
    events[i] = std::make_unique<TimingEvent>(names[i], 1, interval, &CountRun, &runs);
    events[i]->Activate();
  }

  for (auto _ : state)
  {
    CPU::g_state.pending_ticks = CPU::g_state.downcount;
    TimingEvents::RunEvents();
  }

  for (auto& event : events)
    event->Deactivate();
  state.counters["runs_per_call"] = static_cast<double>(runs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunEventsWith16ActiveEvents);

} // namespace

BENCHMARK_MAIN();
