// CD-ROM speed: (1) a double-speed ReadN stream from an in-memory disc, driven by the scheduler,
// each sector taken by DMA into a RAM buffer; "x_realtime" is emulated seconds per wall second.
// (2) XA-ADPCM 4-bit stereo 37.8 kHz decode and resample; "x_realtime" is sectors per second
// over the 75 / 4 sectors a second such a stream plays.

#include "core/cdrom/cdrom.h"
#include "core/cdrom/cdrom_xa.h"
#include "core/core_types.h"
#include "core/cpu/cpu_core.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "common/log.h"

#include "core/cdrom/cdrom_test_disc.h"
#include "support/cpu_clock.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Drives the drive through its register ports as a game would: select an index, push parameters,
// write the command, let emulated time pass, then collect and acknowledge the interrupt. The
// stream benchmark sets the mode and the position before it starts the read, then alternates short
// CPU runs with interrupt polls that move sector data to RAM. The audio benchmark bypasses the
// registers and feeds one prepared sector repeatedly through the decoder and the resampler,
// carrying their state from pass to pass.
void WriteCommand(u8 command, std::initializer_list<u8> params)
{
  CDROM::WriteRegister(0, 0);
  for (u8 p : params)
    CDROM::WriteRegister(2, p);
  CDROM::WriteRegister(1, command);
}

// Returns the pending interrupt number, or 0 at once if there is none. Otherwise it empties the
// response FIFO, fetches the sector if the number is 1 (data ready), and acknowledges last.
u8 TakeInterrupt(std::vector<u32>* ram)
{
  CDROM::WriteRegister(0, 1);
  const u8 flag = CDROM::ReadRegister(3) & 0x1F;
  if (flag == 0)
    return 0;
  while (CDROM::ReadRegister(0) & 0x20)
    CDROM::ReadRegister(1);
  if (flag == 1)
  {
    // Register 3 depends on the index: under index 0 it takes the data request, under index 1 the
    // acknowledge. The index must therefore be back at 1 before 0x1F is written.
    CDROM::WriteRegister(0, 0);
    CDROM::WriteRegister(3, 0x80);
    CDROM::DMARead(ram->data(), 512);
    CDROM::WriteRegister(0, 1);
  }
  CDROM::WriteRegister(3, 0x1F);
  return flag;
}

void BM_ReadNStream(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::None);
  MachineClock::SetEffectiveRatio({1, 1});
  g_settings.cdrom_readahead_sectors = 0;
  g_settings.cdrom_read_speedup = 1;
  g_settings.cdrom_seek_speedup = 1;
  CPU::g_state = {};
  TimingEvents::Reset();
  InterruptController::Reset();
  CDROM::Initialize();
  CDROM::InsertMedia(std::make_unique<TestDisc>(75 * 60 * 70), ConsoleRegion::NTSC_U);
  TestSupport::RunCPUCycles(MachineClock::MASTER_CLOCK);
  std::vector<u32> ram(512);

  // Mode 0x80 selects double speed with 2048-byte sectors, which matches the 512 words taken by
  // DMA. The position is BCD 00:02:00. Each answer is taken before the next command is sent; the
  // answer to the read command is left to the timed loop.
  WriteCommand(0x0E, {0x80});
  TestSupport::RunCPUCycles(MachineClock::MASTER_CLOCK);
  TakeInterrupt(&ram);
  WriteCommand(0x02, {0x00, 0x02, 0x00});
  TestSupport::RunCPUCycles(100000);
  TakeInterrupt(&ram);
  WriteCommand(0x06, {});

  // A step is one emulated millisecond. Sectors arrive about every 6.7 ms, so one poll per step
  // keeps up with them.
  constexpr u32 STEP = MachineClock::MASTER_CLOCK / 1000;
  u64 emulated = 0;
  for (auto _ : state)
  {
    TestSupport::RunCPUCycles(STEP);
    TakeInterrupt(&ram);
    emulated += STEP;
  }
  benchmark::DoNotOptimize(ram.data());
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(emulated) / MachineClock::MASTER_CLOCK, benchmark::Counter::kIsRate);
  CDROM::Shutdown();
}
BENCHMARK(BM_ReadNStream);

void BM_XADecodeResample(benchmark::State& state)
{
  std::vector<u8> audio(CDROM::XA::GROUPS_PER_SECTOR * CDROM::XA::GROUP_SIZE);
  for (size_t i = 0; i < audio.size(); i++)
    audio[i] = static_cast<u8>(i * 37 + (i >> 7));
  // This must run after the fill, as it replaces the first 16 bytes of each group, the sound
  // parameters. The values 0x24 to 0x27 select filter 2 with shifts 4 to 7, so the headers stay in
  // the valid range.
  for (u32 g = 0; g < CDROM::XA::GROUPS_PER_SECTOR; g++)
    for (u32 j = 0; j < 16; j++)
      audio[g * CDROM::XA::GROUP_SIZE + j] = static_cast<u8>(0x24 + (j & 3));
  std::array<s32, 4> history{};
  CDROM::XA::ResamplerState resampler;
  std::vector<s16> decoded(CDROM::XA::MAX_DECODED_SAMPLES);
  u64 sink = 0;
  for (auto _ : state)
  {
    // Coding 0x01 is 4-bit stereo at 37.8 kHz. History and resampler state outlive the iteration,
    // so each pass continues the previous one as a real stream does.
    const u32 count = CDROM::XA::DecodeSector(audio.data(), 0x01, history, decoded.data());
    CDROM::XA::Resample(
      decoded.data(), count, 0x01, resampler, [](void* opaque, u32 frame) { *static_cast<u64*>(opaque) += frame; },
      &sink);
  }
  benchmark::DoNotOptimize(sink);
  // A 4-bit stereo 37.8 kHz sector plays for 2016 / 37800 s.
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(state.iterations()) * 2016.0 / 37800.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_XADecodeResample);

} // namespace

BENCHMARK_MAIN();
