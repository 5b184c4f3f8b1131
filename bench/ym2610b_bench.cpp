// YM2610B render speed as a multiple of its 55,555 Hz frame rate at 8 MHz: six FM channels
// with LFO, the SSG with tone, noise and envelope, six ADPCM-A channels and ADPCM-B, all playing.

#include "core/cpu-cores/ym2610b.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

constexpr double FRAME_RATE = 8000000.0 / 144.0;
constexpr u32 FRAMES_PER_RUN = 4096;

class BenchInterface : public OPN::YM2610BInterface
{
public:
  BenchInterface() : rom(4 * 1024 * 1024)
  {
    // The fixed seed gives each run the same sample bytes, so timings stay comparable.
    std::mt19937 random(7);
    for (u8& b : rom)
      b = static_cast<u8>(random());
  }
  void SetTimer(u32, s32) override {}
  void SetBusyEnd(u32) override {}
  bool IsBusy() override { return false; }
  void UpdateIRQ(bool) override {}
  // The access class is ignored, so ADPCM-A and ADPCM-B read the same ROM; an address past its end
  // reads 0xFF.
  u8 ExternalRead(OPN::AccessClass, u32 address) override { return address < rom.size() ? rom[address] : 0xFF; }
  void ExternalWrite(OPN::AccessClass, u32, u8) override {}

  std::vector<u8> rom;
};

// Each bank has an address port and a data port, ports 2 and 3 for bank 1, and the register has to
// be selected before its value is written.
void Write(OPN::YM2610B& chip, u32 bank, u8 reg, u8 value)
{
  chip.Write(2 * bank, reg);
  chip.Write(2 * bank + 1, value);
}

void SetUpEverything(OPN::YM2610B& chip)
{
  Write(chip, 0, 0x22, 0x0C);
  for (u32 ch = 0; ch < 6; ch++)
  {
    const u32 bank = ch / 3, sub = ch % 3;
    for (u32 op = 0; op < 4; op++)
    {
      // A channel's operators lie four registers apart: channel 4 is bank 1, sub 1, so its op 2
      // has offset 9 and uses registers 0x39, 0x49 and so on.
      const u8 offset = static_cast<u8>(sub + 4 * op);
      Write(chip, bank, static_cast<u8>(0x30 + offset), static_cast<u8>(0x11 + op));
      Write(chip, bank, static_cast<u8>(0x40 + offset), static_cast<u8>(op * 6));
      Write(chip, bank, static_cast<u8>(0x50 + offset), 0x5A);
      Write(chip, bank, static_cast<u8>(0x60 + offset), 0x88);
      Write(chip, bank, static_cast<u8>(0x70 + offset), 0x04);
      Write(chip, bank, static_cast<u8>(0x80 + offset), 0x46);
    }
    Write(chip, bank, static_cast<u8>(0xB0 + sub), static_cast<u8>(0x28 + ch));
    Write(chip, bank, static_cast<u8>(0xB4 + sub), 0xF5);
    // The chip latches the high frequency byte until the low byte arrives, so 0xA4 goes before
    // 0xA0.
    Write(chip, bank, static_cast<u8>(0xA4 + sub), static_cast<u8>(0x20 + ch));
    Write(chip, bank, static_cast<u8>(0xA0 + sub), static_cast<u8>(0x40 * ch));
    // Key-on goes through bank 0 for all six channels, and the channel codes skip 3: channel 3 is
    // written as 0xF4, whose upper four bits key its four operators.
    Write(chip, 0, 0x28, static_cast<u8>(0xF0 | (ch < 3 ? ch : ch + 1)));
  }

  // The mixer bits in register 7 are active low: 0x30 leaves tone on in all three channels and
  // noise in the first alone.
  const u8 ssg[][2] = {{0x00, 0x80}, {0x02, 0x33}, {0x04, 0x99}, {0x06, 0x09}, {0x07, 0x30},
                       {0x08, 0x10}, {0x09, 0x0C}, {0x0A, 0x0A}, {0x0B, 0x40}, {0x0D, 0x0E}};
  for (const auto& [reg, value] : ssg)
    Write(chip, 0, reg, value);

  for (u8 ch = 0; ch < 6; ch++)
  {
    Write(chip, 1, static_cast<u8>(0x08 + ch), 0xDF);
    // Addresses count 256-byte blocks, so channel 2 plays 0x1000 to 0x17FF. Those 2 KiB hold 4096
    // samples, played at one per three frames, which outlasts a run of 4096 frames.
    Write(chip, 1, static_cast<u8>(0x18 + ch), static_cast<u8>(ch * 0x08));
    Write(chip, 1, static_cast<u8>(0x28 + ch), static_cast<u8>(ch * 0x08 + 0x07));
  }
  Write(chip, 1, 0x01, 0x3F);
  Write(chip, 1, 0x00, 0x3F);

  Write(chip, 0, 0x13, 0x30);
  Write(chip, 0, 0x15, 0x38);
  Write(chip, 0, 0x1A, 0x60);
  Write(chip, 0, 0x1B, 0xFF);
  Write(chip, 0, 0x11, 0xC0);
  // Starts ADPCM-B with repeat once its addresses, rate and level are in place, so it needs no new
  // key between runs.
  Write(chip, 0, 0x10, 0x90);
}

void BM_YM2610BEverythingPlaying(benchmark::State& state)
{
  BenchInterface intf;
  OPN::YM2610B chip(intf);
  chip.Reset();
  SetUpEverything(chip);

  u64 frames = 0;
  OPN::YM2610B::Output out{};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    for (u32 i = 0; i < FRAMES_PER_RUN; i++)
    {
      chip.Generate(&out);
      benchmark::DoNotOptimize(out);
    }
    frames += FRAMES_PER_RUN;
    // Key the ADPCM-A samples again so every run plays all six.
    Write(chip, 1, 0x00, 0x3F);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["x_realtime"] = static_cast<double>(frames) / seconds / FRAME_RATE;
}
BENCHMARK(BM_YM2610BEverythingPlaying)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
