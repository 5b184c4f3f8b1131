// The C352 voice engine with all 32 voices looping interpolated 8-bit samples: output samples made
// per second against the chip's 88,200 per second ("x_realtime").
#include "core/cpu-cores/c352.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Fills a 16 MiB ROM with a byte pattern, sets up voices that differ in bank, pitch and loop
// length, keys them on together, then times batches of 8820 output samples.
constexpr double C352_RATE = 88200.0;

void BM_C352ThirtyTwoLoopingVoices(benchmark::State& state)
{
  std::vector<u8> rom(0x1000000);
  for (size_t i = 0; i < rom.size(); i++)
    rom[i] = static_cast<u8>(i * 37);
  C352 chip;
  for (u32 n = 0; n < C352::NUM_VOICES; n++)
  {
    C352::Voice& v = chip.voices[n];
    v.flags = C352::KEYON | C352::LOOP | ((n & 3) == 3 ? C352::MULAW : 0);
    v.wave_bank = static_cast<u16>(n);
    v.wave_start = 0x100;
    // The loop length grows with the voice number, so the voices wrap at different times: voice 0
    // loops from 0x120 to 0x140, voice 31 from 0x120 to 0x2D3.
    v.wave_end = static_cast<u16>(0x100 + 64 + n * 13);
    v.wave_loop = 0x120;
    v.frequency = static_cast<u16>(20000 + n * 1500);
    v.volume_front = 0x8040;
  }
  chip.KeyVoices();
  constexpr u32 SAMPLES = 8820;
  s32 sum = 0;
  for (auto _ : state)
  {
    for (u32 i = 0; i < SAMPLES; i++)
    {
      s16 left, right;
      chip.GenerateSample(rom, left, right);
      sum += left ^ right;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * SAMPLES);
  // One iteration makes 8820 / 88200 = 0.1 s of sound, which the counter scales by iterations per
  // second.
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(SAMPLES) / C352_RATE, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_C352ThirtyTwoLoopingVoices);

} // namespace

BENCHMARK_MAIN();
