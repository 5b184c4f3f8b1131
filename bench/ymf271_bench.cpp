// YMF271 render speed as a multiple of its 44,100 Hz output rate: all twelve groups as 4-op FM
// voices with LFO, and twelve PCM slots (8- and 12-bit, with vibrato) over independent groups.

#include "core/cpu-cores/ymf271.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr u32 CLOCK = 16934400;
constexpr double SAMPLE_RATE = 44100.0;
constexpr u32 SAMPLES_PER_RUN = 4096;
// Numbers whose low two bits are both set are skipped, so index 3 maps to nibble 4 and index 11 to
// 14.
constexpr u8 GROUP_NIBBLE[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};

// The even port selects and the odd port writes: register 12 of group 5 in bank 0 is 0xC6 on port
// 0, then the value on port 1.
void WriteFm(YMF271& chip, u32 bank, u32 group, u32 reg, u8 value)
{
  chip.WriteRegister(2 * bank, static_cast<u8>((reg << 4) | GROUP_NIBBLE[group]));
  chip.WriteRegister(2 * bank + 1, value);
}

void WriteGroup(YMF271& chip, u32 group, u8 value)
{
  chip.WriteRegister(12, GROUP_NIBBLE[group]);
  chip.WriteRegister(13, value);
}

void WritePcm(YMF271& chip, u32 group, u32 reg, u8 value)
{
  chip.WriteRegister(8, static_cast<u8>((reg << 4) | GROUP_NIBBLE[group]));
  chip.WriteRegister(9, value);
}

std::vector<u8> RandomRom()
{
  std::mt19937 random(5);
  std::vector<u8> rom(512 * 1024);
  for (u8& b : rom)
    b = static_cast<u8>(random());
  return rom;
}

void Measure(benchmark::State& state, YMF271& chip)
{
  u64 samples = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    // One sample per call's worth of cycles keeps the timer path in the loop too.
    chip.Update(SAMPLES_PER_RUN, static_cast<u32>(SAMPLE_RATE));
    benchmark::DoNotOptimize(chip.GetLeftOutput());
    samples += SAMPLES_PER_RUN;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["x_realtime"] = static_cast<double>(samples) / seconds / SAMPLE_RATE;
}

void BM_YMF271FourOpFmWithLfo(benchmark::State& state)
{
  YMF271 chip;
  chip.Initialize(RandomRom(), CLOCK);
  for (u32 g = 0; g < 12; g++)
  {
    WriteGroup(chip, g, 0x00);
    WriteFm(chip, 0, g, 12, static_cast<u8>(g));
    // Groups 8 to 11 repeat the pitches of 0 to 3: at g = 8 the mask gives 0x30 and 0x20 * 8 wraps
    // to 0x00, the same pair as at g = 0.
    WriteFm(chip, 0, g, 10, static_cast<u8>(0x30 + (g & 7)));
    WriteFm(chip, 0, g, 9, static_cast<u8>(0x20 * g));
    WriteFm(chip, 0, g, 13, 0x22);
    for (u32 bank = 0; bank < 4; bank++)
    {
      WriteFm(chip, bank, g, 1, static_cast<u8>(0xD0 + g));
      // The low two bits pick the LFO waveform and the others its pitch and amplitude depth; the
      // four banks get 0x59, 0x5A, 0x5B and 0x59.
      WriteFm(chip, bank, g, 2, static_cast<u8>(0x40 | (3 << 3) | (1 + bank % 3)));
      WriteFm(chip, bank, g, 3, static_cast<u8>(0x01 + bank));
      WriteFm(chip, bank, g, 4, static_cast<u8>(bank * 8));
      WriteFm(chip, bank, g, 5, 0x1A);
      WriteFm(chip, bank, g, 6, 0x08);
      WriteFm(chip, bank, g, 7, 0x02);
      WriteFm(chip, bank, g, 8, 0x45);
      WriteFm(chip, bank, g, 11, static_cast<u8>(0x50 | (bank % 6)));
    }
    // Keyed last, once the four operators have their envelopes and levels, and through bank 0
    // alone.
    WriteFm(chip, 0, g, 0, 0x01);
  }
  Measure(state, chip);
}
BENCHMARK(BM_YMF271FourOpFmWithLfo)->Unit(benchmark::kMillisecond);

void BM_YMF271PcmSlots(benchmark::State& state)
{
  YMF271 chip;
  chip.Initialize(RandomRom(), CLOCK);
  for (u32 g = 0; g < 12; g++)
  {
    // Slot 4g sits in group g mod 12's bank g / 3.
    const u32 slot = 4 * g;
    // Only groups 0, 4 and 8 come up, each in all four banks: g = 5 is slot 20, so group 8 in bank
    // 1. The PCM registers are indexed by g itself.
    const u32 group = slot % 12;
    const u32 bank = slot / 12;
    WriteGroup(chip, group, 0x03);
    // End and loop count from the start, so they are the same for each slot. The last start,
    // 0x58000, leaves 0x28000 bytes of the ROM, enough for 0x6000 samples even at 12 bits.
    const u32 start = g * 0x8000, end = 0x6000, loop = 0x100;
    const u32 values[3] = {start, end, loop};
    // Each address fills three registers, low byte first: for g = 3 the start 0x18000 goes out as
    // 0x00, 0x80, 0x01.
    for (u32 i = 0; i < 3; i++)
      for (u32 b = 0; b < 3; b++)
        WritePcm(chip, g, 3 * i + b, static_cast<u8>(values[i] >> (8 * b)));
    // Bit 2 selects 12-bit samples, so odd g plays 12-bit data and even g 8-bit.
    WritePcm(chip, g, 9, static_cast<u8>((g & 1) << 2));
    // Waveform 7 makes the slot play samples from the ROM instead of an internal wave.
    WriteFm(chip, bank, group, 11, 0x07);
    WriteFm(chip, bank, group, 4, 0x04);
    WriteFm(chip, bank, group, 5, 0x1F);
    WriteFm(chip, bank, group, 1, 0xE0);
    WriteFm(chip, bank, group, 2, static_cast<u8>((g & 1) ? 0x0A : 0x00));
    WriteFm(chip, bank, group, 13, 0x11);
    WriteFm(chip, bank, group, 10, static_cast<u8>(0x18 + (g & 3)));
    WriteFm(chip, bank, group, 9, static_cast<u8>(g * 17));
    WriteFm(chip, bank, group, 0, 0x01);
  }
  Measure(state, chip);
}
BENCHMARK(BM_YMF271PcmSlots)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
