// One emulated second of the Cyber Lead cabinet with the LED board's link firmware answering the
// I/O board's polls: driven in System 12's 230,400 slices a second, and in one call. Goals: the
// sliced second costs at most 1.5x the single call, and runs at least 10x real time.
#include "core/arcade/cyber_lead/cabinet.h"

#include "common/file_system.h"

#include "support/test_paths.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr u32 IO_CPU_CLOCK_HZ = 16'934'400;
constexpr u32 SLICES_PER_SECOND = 230'400;

std::unique_ptr<CyberLead::CabinetState> StartCabinet(benchmark::State& state)
{
  std::vector<u8> image(CyberLead::LED_FLASH_SIZE, 0xFF);
  const std::string path = TestSupport::GuestProgramPath("cyber_lead_led_link.bin");
  if (const std::optional<HeapByteArray> program = FileSystem::ReadBinaryFile(path.c_str(), nullptr))
    std::copy_n(program->begin(), std::min<size_t>(program->size(), image.size()), image.begin());
  auto cabinet = std::make_unique<CyberLead::CabinetState>();
  if (!CyberLead::InitializeLEDFlash(*cabinet, image, ""))
    state.SkipWithError("the link firmware did not start");
  const std::vector<u8> assign = {0xFF, 0x03, 0xF1, 0x01, 0xF4};
  Arcade::JVS::Response response;
  CyberLead::ReadIOBoard(*cabinet, response, assign);
  return cabinet;
}

void Finish(benchmark::State& state, const CyberLead::CabinetState& cabinet)
{
  if (cabinet.led_board->statistics.bytes_transmitted == 0 || cabinet.led_board->core.error_code != H8Core::None)
    state.SkipWithError("the LED board did not answer the polls");
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CabinetSecondInSlices(benchmark::State& state)
{
  const auto cabinet = StartCabinet(state);
  for (auto _ : state)
  {
    for (u32 i = 0; i < SLICES_PER_SECOND; i++)
    {
      const u32 ticks = static_cast<u32>(static_cast<u64>(IO_CPU_CLOCK_HZ) * (i + 1) / SLICES_PER_SECOND -
                                         static_cast<u64>(IO_CPU_CLOCK_HZ) * i / SLICES_PER_SECOND);
      CyberLead::UpdateCabinet(*cabinet, ticks, IO_CPU_CLOCK_HZ);
    }
  }
  Finish(state, *cabinet);
}
BENCHMARK(BM_CabinetSecondInSlices)->Unit(benchmark::kMillisecond);

void BM_CabinetSecondInOneCall(benchmark::State& state)
{
  const auto cabinet = StartCabinet(state);
  for (auto _ : state)
    CyberLead::UpdateCabinet(*cabinet, IO_CPU_CLOCK_HZ, IO_CPU_CLOCK_HZ);
  Finish(state, *cabinet);
}
BENCHMARK(BM_CabinetSecondInOneCall)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
