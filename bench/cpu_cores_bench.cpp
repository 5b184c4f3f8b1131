// Emulated cycles per second of the sound CPUs on a sound-driver-like loop. The
// "times_realtime" counter divides by the boards' clocks (Z80 8 MHz as on QSound,
// 68000 12 MHz as on Eighting/Raizing); the target is 20 or more for each.
#include "core/cpu-cores/m68000_core.h"
#include "core/cpu-cores/m68k_test_bus.h"
#include "core/cpu-cores/z80_core.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr double Z80_CLOCK_HZ = 8000000.0;
constexpr double M68K_CLOCK_HZ = 12000000.0;

std::vector<u8> LoadGuest(const char* name)
{
  std::ifstream file(TestSupport::GuestProgramPath(name), std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::array<u8, 0x10000> s_z80_ram;

void BM_Z80DriverLoop(benchmark::State& state)
{
  const std::vector<u8> program = LoadGuest("z80_driver.bin");
  if (program.empty())
  {
    state.SkipWithError("z80_driver.bin missing");
    return;
  }
  s_z80_ram.fill(0);
  std::copy(program.begin(), program.end(), s_z80_ram.begin());
  Z80Core::Context ctx;
  ctx.read_memory = [](void*, u16 a) { return s_z80_ram[a]; };
  ctx.write_memory = [](void*, u16 a, u8 v) { s_z80_ram[a] = v; };
  ctx.read_port = [](void*, u16) { return u8{0xFF}; };
  ctx.write_port = [](void*, u16, u8) {};
  Z80Core::Reset(&ctx);

  u64 cycles = 0;
  for (auto _ : state)
  {
    // One board grant: steps until 10,000 cycles have run.
    u32 run = 0;
    while (run < 10000)
      run += Z80Core::Step(&ctx);
    cycles += run;
  }
  state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["times_realtime"] =
    benchmark::Counter(static_cast<double>(cycles) / Z80_CLOCK_HZ, benchmark::Counter::kIsRate);
}

std::array<u8, 0x100000> s_m68k_ram;
using M68KBus = TestSupport::M68KTestBus<s_m68k_ram, 0xFFFFF>;

void BM_M68000DriverLoop(benchmark::State& state)
{
  const std::vector<u8> program = LoadGuest("m68k_driver.bin");
  if (program.empty())
  {
    state.SkipWithError("m68k_driver.bin missing");
    return;
  }
  s_m68k_ram.fill(0);
  std::copy(program.begin(), program.end(), s_m68k_ram.begin());
  M68KBus::Install();
  M68KCore::PulseReset();

  u64 cycles = 0;
  for (auto _ : state)
    cycles += static_cast<u64>(M68KCore::Execute(10000)); // one slice as the boards grant it
  M68KCore::SetMemoryCallbacks({});
  state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["times_realtime"] =
    benchmark::Counter(static_cast<double>(cycles) / M68K_CLOCK_HZ, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Z80DriverLoop);
BENCHMARK(BM_M68000DriverLoop);

} // namespace

BENCHMARK_MAIN();
