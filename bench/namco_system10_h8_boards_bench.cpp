// The System 10 H8 boards running their test firmware with the on-chip peripherals busy, in emulated
// states per second against the H8's 14,745,600 Hz, and each firmware stepped on a bare H8Core over
// a flat memory for the board's own cost. Run with --benchmark_enable_random_interleaving on a
// shared machine, so that each pair is measured under the same load.
#include "core/arcade/namco_system10/namco_system10_mgexio.h"
#include "core/arcade/namco_system10/namco_system10_pdrive.h"

#include "support/mgexio_firmware.h"
#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr u32 TICKS_PER_SECOND = 33868800;
constexpr double H8_CLOCK = 14745600.0;
constexpr u8 PDRIVE_BUSY_MODE = 5;
constexpr u32 PDRIVE_SLICE_TICKS = TICKS_PER_SECOND / 4000;
constexpr u32 MGEXIO_SLICE_TICKS = TICKS_PER_SECOND / 2000;

using Firmware = TestSupport::MGEXIOFirmware;

std::vector<u8> PDriveFirmware()
{
  std::ifstream file(TestSupport::GuestProgramPath("ns10_pdrive.bin"), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Every timer counting and interrupting now and then, so that the board and the bare core run nearly
// the same instructions: 16-bit channel 0 every 10,000 states, channel 1 overflowing every 65,536, the
// refresh timer and 8-bit channel 0 every 12,800, the watchdog every 32,768; the main loop reads and
// writes ports.
const Firmware::Script MGEXIO_BUSY = {
  {0xFFF68, 0x20}, {0xFFF6C, 0x27}, {0xFFF6D, 0x0F}, {0xFFF64, 0x10}, {0xFFF70, 0x00}, {0xFFF66, 0x20},
  {0xEE02A, 99},   {0xEE028, 0x60}, {0xFFF84, 199},  {0xFFF80, 0x4A}, {0xFFF8C, 0xA5}, {0xFFF8D, 0x23},
  {0xFFF60, 0x03},
};

void PDriveBusy(benchmark::State& state)
{
  NamcoSystem10::PDriveHostInterface host;
  host.read_port7 = [](void*, u64) { return PDRIVE_BUSY_MODE; };
  std::unique_ptr<NamcoSystem10::PDriveBoard> board = NamcoSystem10::PDriveBoard::Initialize(PDriveFirmware(), host);
  const u64 start = board->GetBoardTime();
  for (auto _ : state)
    board->Execute(PDRIVE_SLICE_TICKS);
  const double states = static_cast<double>(board->GetBoardTime() - start);
  state.counters["states_per_s"] = benchmark::Counter(states, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(states / H8_CLOCK, benchmark::Counter::kIsRate);
}

void MGEXIOBusy(benchmark::State& state)
{
  // A cabinet that reads its pins and takes its outputs, as the wiring does.
  NamcoSystem10::MGEXIOHostInterface host;
  static u8 last_output = 0;
  host.read_port = [](void*, u8 port) { return static_cast<u8>(0xF0 | port); };
  host.write_port = [](void*, u8, u8 value) { last_output = value; };
  std::unique_ptr<NamcoSystem10::MGEXIOBoard> board = NamcoSystem10::MGEXIOBoard::Initialize(host);
  const std::vector<u8> image = Firmware::Image(MGEXIO_BUSY, Firmware::PORT_LOOP);
  for (u32 i = 0; i < image.size(); i++)
    board->WriteHost(i * 2, image[i]);
  board->WriteHost(0x10000, 1);
  board->Start();
  u64 slices = 0;
  for (auto _ : state)
  {
    board->Execute(MGEXIO_SLICE_TICKS);
    slices++;
  }
  benchmark::DoNotOptimize(last_output);
  if (!board->IsRunning())
    state.SkipWithError("the firmware stopped");
  const double states = static_cast<double>(slices) * MGEXIO_SLICE_TICKS * H8_CLOCK / TICKS_PER_SECOND;
  state.counters["states_per_s"] = benchmark::Counter(states, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(states / H8_CLOCK, benchmark::Counter::kIsRate);
}

// The firmware on a core with 16 MiB of plain memory; writes to `frozen` are dropped.
struct FlatH8
{
  std::vector<u8> memory = std::vector<u8>(0x1000000, 0);
  u32 frozen = ~0u;
  H8Core core;
};

void RunBare(benchmark::State& state, const std::vector<u8>& image, u32 fetch_size, u32 slice_ticks,
             void (*prepare)(FlatH8&))
{
  auto flat = std::make_unique<FlatH8>();
  std::copy(image.begin(), image.end(), flat->memory.begin());
  prepare(*flat);
  H8Core& core = flat->core;
  std::memset(&core, 0, sizeof(core));
  core.callback_user = flat.get();
  core.read_callback = [](void* u, u32 a, u8* v) {
    *v = static_cast<FlatH8*>(u)->memory[a & 0xFFFFFF];
    return true;
  };
  core.write_callback = [](void* u, u32 a, u8 v) {
    FlatH8* f = static_cast<FlatH8*>(u);
    if ((a & 0xFFFFFF) != f->frozen)
      f->memory[a & 0xFFFFFF] = v;
    return true;
  };
  core.Reset();
  core.fetch_window = flat->memory.data();
  core.fetch_size = fetch_size;
  const u32 slice_states = static_cast<u32>(u64{slice_ticks} * 14745600 / TICKS_PER_SECOND);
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

void PDriveBareH8CoreStep(benchmark::State& state)
{
  const std::vector<u8> firmware = PDriveFirmware();
  RunBare(state, firmware, static_cast<u32>(firmware.size()), PDRIVE_SLICE_TICKS, [](FlatH8& flat) {
    flat.memory[0xFFFFCE] = PDRIVE_BUSY_MODE;
    // TDRE stays set, so the loop keeps sending as on the board.
    flat.memory[0xFFFFB4] = 0x80;
    flat.frozen = 0xFFFFB4;
  });
}

void MGEXIOBareH8CoreStep(benchmark::State& state)
{
  RunBare(state, Firmware::Image(MGEXIO_BUSY, Firmware::PORT_LOOP), NamcoSystem10::MGEXIOBoard::MEMORY_SIZE,
          MGEXIO_SLICE_TICKS, [](FlatH8&) {});
}

BENCHMARK(PDriveBusy);
BENCHMARK(PDriveBareH8CoreStep);
BENCHMARK(MGEXIOBusy);
BENCHMARK(MGEXIOBareH8CoreStep);

} // namespace

BENCHMARK_MAIN();
