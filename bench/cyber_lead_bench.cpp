// The Cyber Lead LED board's C77 running the tests' pattern firmware with its timer, serial echo and
// display active, against the same firmware on the bare H8/300H core (a flat 64 KiB bus, no
// peripherals). Goals: the board at least 0.6x the bare core's clocks per second, and at least 10x
// the 14,745,600 clocks per second it needs.
#include "core/arcade/cyber_lead/led_board.h"

#include "common/file_system.h"

#include "support/test_paths.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

constexpr u32 CLOCKS_PER_ITERATION = 245'760; // one panel frame

std::vector<u8> Firmware()
{
  std::vector<u8> image(CyberLead::LED_FLASH_SIZE, 0xFF);
  const std::string path = TestSupport::GuestProgramPath("cyber_lead_led_pattern.bin");
  if (const std::optional<HeapByteArray> program = FileSystem::ReadBinaryFile(path.c_str(), nullptr))
    std::copy_n(program->begin(), std::min<size_t>(program->size(), image.size()), image.begin());
  return image;
}

void Report(benchmark::State& state, u64 clocks)
{
  state.counters["c77_clocks_per_second"] = benchmark::Counter(static_cast<double>(clocks), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(clocks) / CyberLead::LED_CPU_CLOCK_HZ, benchmark::Counter::kIsRate);
}

void BM_CyberLeadBoard(benchmark::State& state)
{
  const std::vector<u8> image = Firmware();
  auto board = std::make_unique<CyberLead::LEDBoard>();
  std::copy(image.begin(), image.end(), board->flash.begin());
  board->present = true;
  CyberLead::ResetLEDCPU(board.get());
  const std::array<u8, 16> traffic = {0xE0, 0x01, 0x10, 0x71, 0x01, 0x02, 0x03, 0x04,
                                      0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
  std::array<u8, 64> replies;
  u64 clocks = 0;
  for (auto _ : state)
  {
    // About 30 bytes a frame keep the receiver and transmitter busy, as the link does.
    CyberLead::QueueLEDReceive(*board, traffic);
    CyberLead::AdvanceLEDClocks(*board, CLOCKS_PER_ITERATION / 2);
    CyberLead::QueueLEDReceive(*board, traffic);
    CyberLead::AdvanceLEDClocks(*board, CLOCKS_PER_ITERATION / 2);
    while (CyberLead::TakeLEDReplies(*board, replies) != 0)
    {
    }
    clocks += CLOCKS_PER_ITERATION;
  }
  if (board->core.error_code != H8Core::None || board->statistics.bytes_transmitted == 0)
    state.SkipWithError(fmt::format("the firmware did not run as expected: error {} pc {:04X} sent {}", board->core.error_code, board->core.pc, board->statistics.bytes_transmitted).c_str());
  Report(state, clocks);
}
BENCHMARK(BM_CyberLeadBoard)->Unit(benchmark::kMillisecond);

struct FlatBus
{
  std::array<u8, 0x10000> memory = {};

  static bool Read(void* user, u32 address, u8* value)
  {
    *value = static_cast<FlatBus*>(user)->memory[address & 0xFFFF];
    return true;
  }
  static bool Write(void* user, u32 address, u8 value)
  {
    static_cast<FlatBus*>(user)->memory[address & 0xFFFF] = value;
    return true;
  }
};

void BM_BareCore(benchmark::State& state)
{
  const std::vector<u8> image = Firmware();
  auto bus = std::make_unique<FlatBus>();
  std::copy_n(image.begin(), 0x4000, bus->memory.begin());
  auto core = std::make_unique<H8Core>();
  core->normal_mode = 1;
  core->callback_user = bus.get();
  core->read_callback = &FlatBus::Read;
  core->write_callback = &FlatBus::Write;
  core->Reset();
  core->fetch_window = bus->memory.data();
  core->fetch_size = 0x4000;
  u64 clocks = 0;
  for (auto _ : state)
  {
    s64 budget = CLOCKS_PER_ITERATION;
    while (budget > 0)
    {
      core->Step();
      budget -= core->states;
    }
    clocks += CLOCKS_PER_ITERATION;
  }
  if (core->error_code != H8Core::None)
    state.SkipWithError("the firmware stopped");
  Report(state, clocks);
}
BENCHMARK(BM_BareCore)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
