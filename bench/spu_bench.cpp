// SPU sample pipeline speed: 24 looping voices with pitch modulation, reverb on and CD audio fed.
// "x_realtime" is the rate as a multiple of the 44,100 samples a second the console plays.
// The IRQ-armed mode also runs idle voices (the event then fires once per sample, not measured here).

#include "core/cdrom/cdrom.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/spu_private.h"
#include "core/timing_event.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr u32 FRAMES = 1024;

void StoreRAM(u32 byte_address, const std::vector<u16>& halfwords)
{
  SPU::WriteRegister(0x1A6, static_cast<u16>(byte_address / 8));
  for (u16 value : halfwords)
    SPU::WriteRegister(0x1A8, value);
}

void SetUpMachine(bool irq_armed)
{
  TimingEvents::Reset();
  MachineClock::SetEffectiveRatio({1, 1});
  g_settings.audio_backend = AudioBackend::Null;
  SPU::Initialize();
  SPU::SetOutputStreamForTest(nullptr);

  // Two looping blocks: loop start, then loop end with repeat.
  StoreRAM(0x10000, {0x0442, 0x1F2E, 0x3D4C, 0x5B6A, 0x7988, 0x97A6, 0xB5C4, 0xD3E2});
  StoreRAM(0x10010, {0x0331, 0xE1F0, 0xC3D2, 0xA5B4, 0x8796, 0x6978, 0x4B5A, 0x2D3C});
  for (u32 v = 0; v < SPU::NUM_VOICES; v++)
  {
    const u32 base = v * 16;
    SPU::WriteRegister(base + 0x0, 0x1000);
    SPU::WriteRegister(base + 0x2, 0x1000);
    SPU::WriteRegister(base + 0x4, static_cast<u16>(0x0800 + v * 0x100));
    SPU::WriteRegister(base + 0x6, 0x10000 / 8);
    SPU::WriteRegister(base + 0x8, 0x000F);
    SPU::WriteRegister(base + 0xA, 0x1FC0);
  }
  SPU::WriteRegister(0x190, 0xAAAA);
  SPU::WriteRegister(0x192, 0x00AA);
  SPU::WriteRegister(0x198, 0xFFFF);
  SPU::WriteRegister(0x19A, 0x00FF);

  // Reverb in the top 64 KiB.
  SPU::WriteRegister(0x1A2, 0xE000);
  const u16 regs[32] = {0x1D, 0x13, 0x7000, 0x5000, 0x4C00, 0xB800, 0xBC00, 0xC000, 0x6000, 0x5C00,
                        0x15B, 0xBA,  0x1F0,  0x1C0,  0x190,  0x180,  0x150,  0x130,  0x1A0,  0x170,
                        0x160, 0x140, 0x120,  0x110,  0x100,  0xF0,   0x90,   0x80,   0x40,   0x30,
                        0x8000, 0x8000};
  for (u32 i = 0; i < 32; i++)
    SPU::WriteRegister(0x1C0 + i * 2, regs[i]);
  SPU::WriteRegister(0x184, 0x3000);
  SPU::WriteRegister(0x186, 0x3000);
  SPU::WriteRegister(0x180, 0x3FFF);
  SPU::WriteRegister(0x182, 0x3FFF);
  SPU::WriteRegister(0x1B0, 0x7FFF);
  SPU::WriteRegister(0x1B2, 0x7FFF);
  SPU::WriteRegister(0x1A4, 0xFFF0); // far from anything played
  SPU::WriteRegister(0x1AA, static_cast<u16>(0xC085 | (irq_armed ? 0x40 : 0)));
  SPU::WriteRegister(0x188, 0xFFFF);
  SPU::WriteRegister(0x18A, 0x00FF);
}

void FeedCD()
{
  while (CDROM::s_cd_audio_fifo.GetSize() < FRAMES)
    CDROM::s_cd_audio_fifo.Push(0x10002000u + CDROM::s_cd_audio_fifo.GetSize());
}

void BM_SPUSamples(benchmark::State& state)
{
  SetUpMachine(state.range(0) != 0);
  std::vector<s16> frames(FRAMES * 2);
  for (auto _ : state)
  {
    FeedCD();
    SPU::GenerateFrames(frames.data(), FRAMES);
    benchmark::DoNotOptimize(frames.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * FRAMES / 44100.0,
                                                    benchmark::Counter::kIsRate);
  SPU::Shutdown();
  CDROM::s_cd_audio_fifo.Clear();
}
BENCHMARK(BM_SPUSamples)->ArgName("irq_armed")->Arg(0)->Arg(1);

} // namespace
BENCHMARK_MAIN();
