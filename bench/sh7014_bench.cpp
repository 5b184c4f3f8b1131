// The SH7014 running a firmware-like loop (area 1 RAM through the core's windows,
// one timer interrupting, a DMA channel copying on DREQ) in the CD-XA board's
// time slices with its stepping rule (SH7014::Execute). "realtime" is emulated time
// over host time at the board's 14.7456 MHz clock (target: at least 5). The
// core-only variants run the same loop with the peripherals never advanced, one
// Step at a time or through the core's Run.
#include "core/cpu-cores/sh7014.h"

#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr u32 FIRMWARE_LOOP = 0x800;
constexpr u32 SLICE_CYCLES = Arcade::SH7014::CLOCK_HZ / 1000; // one board time slice per emulated millisecond

std::unique_ptr<Arcade::SH7014> MakeDevice()
{
  auto device = std::make_unique<Arcade::SH7014>();
  std::ifstream file(TestSupport::GuestProgramPath("sh7014_firmware.bin"), std::ios::binary);
  const std::vector<u8> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::copy(image.begin(), image.begin() + std::min(image.size(), device->area0.size()), device->area0.begin());
  device->Reset(true);
  device->cpu.PC = FIRMWARE_LOOP;
  return device;
}

void ReportRates(benchmark::State& state, u64 cycles)
{
  state.counters["emulated_cycles_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["realtime"] =
    benchmark::Counter(static_cast<double>(cycles) / Arcade::SH7014::CLOCK_HZ, benchmark::Counter::kIsRate);
}

void BM_SH7014BoardStepping(benchmark::State& state)
{
  auto device = MakeDevice();
  Arcade::SH7014& d = *device;
  const u64 data_every = static_cast<u64>(state.range(0));
  u64 slice_number = 0;
  u64 cycles = 0;
  for (auto _ : state)
  {
    // The board sets the drive's data-ready line at the start of each slice: one slice in
    // `data_every` delivers a burst (48: about a double-speed drive's data rate).
    d.SetDMARequest(1, (slice_number++ % data_every) == 0);
    d.Execute(SLICE_CYCLES);
    cycles += d.cpu.cycle_count;
  }
  ReportRates(state, cycles);
}
BENCHMARK(BM_SH7014BoardStepping)->ArgName("data_every")->Arg(48)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_SH2CoreOnly(benchmark::State& state)
{
  auto device = MakeDevice();
  Vorlax::SH2::CPU& cpu = device->cpu;
  u64 cycles = 0;
  for (auto _ : state)
  {
    u64 slice = 0;
    while (slice < SLICE_CYCLES)
      slice += cpu.Step();
    cycles += slice;
  }
  ReportRates(state, cycles);
}
BENCHMARK(BM_SH2CoreOnly)->Unit(benchmark::kMicrosecond);

// The same through the core's own loop, as Execute drives it.
void BM_SH2CoreOnlyRun(benchmark::State& state)
{
  auto device = MakeDevice();
  Vorlax::SH2::CPU& cpu = device->cpu;
  u64 cycles = 0;
  for (auto _ : state)
  {
    cpu.cycle_count = 0;
    cpu.cycle_limit = SLICE_CYCLES;
    cpu.Run();
    cycles += cpu.cycle_count;
  }
  ReportRates(state, cycles);
}
BENCHMARK(BM_SH2CoreOnlyRun)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
