// Sample-chip render speed, as a multiple of real time: the ZSG-2 with all 48 channels playing
// (ramps and low-pass moving) against its 32,552 Hz frame rate, and the YMZ280B with eight
// looping ADPCM voices against its 88,200 Hz output rate.

#include "core/cpu-cores/ymz280b.h"
#include "core/cpu-cores/zsg2.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr double ZSG2_FRAME_RATE = 32552.0;
constexpr double YMZ280B_OUTPUT_RATE = 88200.0;
constexpr u32 FRAMES_PER_RUN = 4096;
constexpr u32 BOARD_CLOCK = 10000000;

std::vector<u8> RandomBytes(size_t size)
{
  // A fixed seed keeps the sample data, and so the work done, the same from run to run.
  std::mt19937 random(99);
  std::vector<u8> bytes(size);
  for (u8& b : bytes)
    b = static_cast<u8>(random());
  return bytes;
}

// run does one iteration's work and returns how many frames or samples it made. The caller sets up
// the chip first, so that setup stays outside the timed span.
template<typename Run>
void Measure(benchmark::State& state, double real_rate, Run run)
{
  u64 produced = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    produced += run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["x_realtime"] = static_cast<double>(produced) / seconds / real_rate;
}

void BM_ZSG2FortyEightChannels(benchmark::State& state)
{
  // Declared before chip, so the buffer behind the raw pointer outlives the chip.
  const std::vector<u8> rom = RandomBytes(256 * 1024);
  ZSG2 chip;
  chip.Initialize(rom.data(), rom.size());
  for (u32 ch = 0; ch < ZSG2::NUM_CHANNELS; ch++)
  {
    // Channels start 1024 units apart and end 1000 units on, so they do not overlap; channel 47
    // runs from 0xBC00 to 0xBFE8, still within 16 bits.
    const u16 start = static_cast<u16>(ch * 1024);
    // The start is split over two registers: channel 5 starts at 0x1400, so register 0 gets 0x0000
    // and register 1 gets 0x0014.
    chip.WriteChannelRegister(ch, 0, static_cast<u16>(start << 8));
    chip.WriteChannelRegister(ch, 1, static_cast<u16>(start >> 8));
    chip.WriteChannelRegister(ch, 4, static_cast<u16>(0x3000 + ch * 0x100));
    // The loop point, start + 16, is split between the low bytes of registers 5 and 7: channel 5
    // loops at 0x1410, which gives 0x1C10 and 0x9F14.
    chip.WriteChannelRegister(ch, 5, static_cast<u16>(0x1C00 | ((start + 16) & 0xFF)));
    chip.WriteChannelRegister(ch, 6, static_cast<u16>(start + 1000));
    chip.WriteChannelRegister(ch, 7, static_cast<u16>(0x9F00 | ((start + 16) >> 8)));
    chip.WriteChannelRegister(ch, 8, 0x1000);
    chip.WriteChannelRegister(ch, 12, 0xF000);
    chip.WriteChannelRegister(ch, 13, 0x1F31);
    chip.WriteChannelRegister(ch, 14, 0xFFFF);
    chip.WriteChannelRegister(ch, 15, 0x1F00);
  }
  // Each key register holds one bit for each of 16 channels, so three writes start all 48, after
  // their registers are filled.
  for (u32 reg = 0; reg < 3; reg++)
    chip.KeyOnOff(reg, 0xFFFF);

  s32 out[ZSG2::NUM_OUTPUTS];
  Measure(state, ZSG2_FRAME_RATE, [&]() {
    for (u32 i = 0; i < FRAMES_PER_RUN; i++)
      chip.GenerateFrame(out);
    benchmark::DoNotOptimize(out);
    return FRAMES_PER_RUN;
  });
}
BENCHMARK(BM_ZSG2FortyEightChannels)->Unit(benchmark::kMillisecond);

void BM_YMZ280BEightAdpcmVoices(benchmark::State& state)
{
  YMZ280B chip;
  chip.SetSampleROM(RandomBytes(1024 * 1024));
  chip.SetClock(16934400, 88200);
  chip.Reset();
  // Enables key-on for the whole chip before the loop keys the voices.
  chip.WriteRegister(0xFF, 0x80);
  for (u32 v = 0; v < YMZ280B::NUM_VOICES; v++)
  {
    // Start, loop start, loop end and end, as nibble addresses in three register bytes each.
    const u32 base = v * 0x40000;
    // Each voice has 0x40000 nibbles, or 128 KiB, to itself, so eight voices fit the 1 MiB ROM
    // without overlap.
    const u32 addresses[4] = {base, base + 0x1000, base + 0x30000, base + 0x38000};
    for (u32 k = 0; k < 4; k++)
    {
      // The shift by one turns nibbles into bytes, and the high byte goes first. Voice 1's loop
      // start 0x41000 is byte 0x20800, so registers 0x25, 0x45 and 0x65 get 0x02, 0x08 and 0x00.
      chip.WriteRegister(static_cast<u8>(0x20 + 4 * v + k), static_cast<u8>(addresses[k] >> 17));
      chip.WriteRegister(static_cast<u8>(0x40 + 4 * v + k), static_cast<u8>(addresses[k] >> 9));
      chip.WriteRegister(static_cast<u8>(0x60 + 4 * v + k), static_cast<u8>(addresses[k] >> 1));
    }
    chip.WriteRegister(static_cast<u8>(4 * v), static_cast<u8>(0x40 + 0x10 * v));
    chip.WriteRegister(static_cast<u8>(4 * v + 2), 0xFF);
    chip.WriteRegister(static_cast<u8>(4 * v + 3), static_cast<u8>(v * 2));
    // Written last, so the voice starts with its addresses, pitch, level and pan already set.
    chip.WriteRegister(static_cast<u8>(4 * v + 1), 0xB0); // key, ADPCM, loop
  }

  // One board slice of 10 MHz cycles per run, about 4096 output samples.
  constexpr u32 CYCLES = 464400;
  Measure(state, YMZ280B_OUTPUT_RATE, [&]() {
    chip.GenerateSamples(CYCLES, BOARD_CLOCK);
    benchmark::DoNotOptimize(chip.GetLeftOutput());
    // 464400 * 88200 / 10000000 is 4096.008, cut to 4096; the product does not fit in 32 bits,
    // hence the cast.
    return static_cast<u64>(CYCLES) * 88200 / BOARD_CLOCK;
  });
}
BENCHMARK(BM_YMZ280BEightAdpcmVoices)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
