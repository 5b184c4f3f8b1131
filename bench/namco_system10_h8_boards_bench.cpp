// The System 10 P-DRIVE board running its test firmware with channel 1's overflow interrupt and
// SCI0 busy, in emulated states per second against the H8's 14,745,600 Hz, and the same firmware
// stepped on a bare H8Core over a flat memory.
#include "core/arcade/namco_system10_pdrive.h"

#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr u32 TICKS_PER_SECOND = 33868800;
constexpr u32 SLICE_TICKS = TICKS_PER_SECOND / 4000;
constexpr double H8_CLOCK = 14745600.0;
constexpr u8 BUSY_MODE = 5;

std::vector<u8> Firmware()
{
  std::ifstream file(TestSupport::GuestProgramPath("ns10_pdrive.bin"), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void PDriveBusy(benchmark::State& state)
{
  NamcoSystem10::PDriveHostInterface host;
  host.read_port7 = [](void*, u64) { return BUSY_MODE; };
  std::unique_ptr<NamcoSystem10::PDriveBoard> board = NamcoSystem10::PDriveBoard::Initialize(Firmware(), host);
  const u64 start = board->GetBoardTime();
  for (auto _ : state)
    board->Execute(SLICE_TICKS);
  const double states = static_cast<double>(board->GetBoardTime() - start);
  state.counters["states_per_s"] = benchmark::Counter(states, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(states / H8_CLOCK, benchmark::Counter::kIsRate);
}

struct FlatH8
{
  std::vector<u8> memory = std::vector<u8>(0x1000000, 0);
  H8Core core;
};

void BareH8CoreStep(benchmark::State& state)
{
  auto flat = std::make_unique<FlatH8>();
  const std::vector<u8> firmware = Firmware();
  std::copy(firmware.begin(), firmware.end(), flat->memory.begin());
  flat->memory[0xFFFFCE] = BUSY_MODE;
  flat->memory[0xFFFFB4] = 0x80;
  H8Core& core = flat->core;
  std::memset(&core, 0, sizeof(core));
  core.callback_user = flat.get();
  core.read_callback = [](void* u, u32 a, u8* v) {
    *v = static_cast<FlatH8*>(u)->memory[a & 0xFFFFFF];
    return true;
  };
  core.write_callback = [](void* u, u32 a, u8 v) {
    // TDRE stays set, so the loop keeps sending as on the board.
    if ((a & 0xFFFFFF) != 0xFFFFB4)
      static_cast<FlatH8*>(u)->memory[a & 0xFFFFFF] = v;
    return true;
  };
  core.Reset();
  core.fetch_window = flat->memory.data();
  core.fetch_size = static_cast<u32>(firmware.size());
  const u32 slice_states = static_cast<u32>(u64{SLICE_TICKS} * 14745600 / TICKS_PER_SECOND);
  u64 states = 0;
  for (auto _ : state)
  {
    for (u32 done = 0; done < slice_states;)
    {
      core.Step();
      const u32 step = core.states > 0 ? core.states : 2;
      done += step;
      states += step;
    }
  }
  state.counters["states_per_s"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
}

BENCHMARK(PDriveBusy);
BENCHMARK(BareH8CoreStep);

} // namespace

BENCHMARK_MAIN();
