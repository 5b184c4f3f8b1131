// MDEC decode speed: whole macroblocks through the device (input FIFO, coefficient decoding,
// inverse DCT, colour conversion, output packing, output FIFO). "x_fmv" is the rate as a
// multiple of what a 320x240 stream at 30 frames per second needs: 9000 macroblocks a second.

#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/dma.h"
#include "core/mdec.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr double FMV_MACROBLOCKS_PER_SECOND = 9000.0;
constexpr u32 MACROBLOCKS = 64;
constexpr u32 DATA_OUT_EMPTY = 1u << 31;
constexpr u32 DATA_IN_REQUEST = 1u << 28;
constexpr u32 COMMAND_BUSY = 1u << 29;
constexpr u32 CONTROL_DMA_IN_ENABLE = 1u << 30;

// Run-length data shaped like video: a DC term and a dozen AC codes per block.
std::vector<u32> MakeStream(u32 depth)
{
  std::mt19937 random(1234);
  std::vector<u16> halfwords;
  for (u32 mb = 0; mb < MACROBLOCKS; mb++)
  {
    for (u32 block = 0; block < 6; block++)
    {
      halfwords.push_back(static_cast<u16>((8u << 10) | (random() & 0x3FF)));
      u32 index = 0;
      for (u32 code = 0; code < 12; code++)
      {
        const u32 run = random() % 4;
        index += run + 1;
        if (index > 62)
          break;
        halfwords.push_back(static_cast<u16>((run << 10) | ((static_cast<u32>(random() % 64) - 32) & 0x3FF)));
      }
      halfwords.push_back(0xFE00);
    }
  }
  if (halfwords.size() & 1)
    halfwords.push_back(0xFE00);

  std::vector<u32> words;
  words.push_back((1u << 29) | (depth << 27) | static_cast<u32>(halfwords.size() / 2));
  for (size_t i = 0; i < halfwords.size(); i += 2)
    words.push_back(halfwords[i] | (static_cast<u32>(halfwords[i + 1]) << 16));
  return words;
}

void UploadTables()
{
  MDEC::WriteRegister(0, 0x40000001);
  for (u32 i = 0; i < 32; i++)
    MDEC::WriteRegister(0, 0x10101010 + i * 0x01010101);
  MDEC::WriteRegister(0, 0x60000000);
  for (u32 i = 0; i < 32; i++)
    MDEC::WriteRegister(0, (0x5A82u + i * 0x111u) | ((0x7D8Au - i * 0x123u) << 16));
}

void MDECDecode(benchmark::State& state)
{
  const u32 depth = static_cast<u32>(state.range(0));
  g_settings.use_old_mdec_routines = state.range(1) != 0;
  CPU::g_state = {};
  TimingEvents::Reset();
  DMA::Reset();
  MDEC::Reset();
  UploadTables();
  MDEC::WriteRegister(4, CONTROL_DMA_IN_ENABLE);

  const std::vector<u32> stream = MakeStream(depth);
  const u32 words_per_macroblock = (depth == 2) ? 192 : 128;
  std::vector<u32> output(words_per_macroblock);
  u64 macroblocks = 0;

  for (auto _ : state)
  {
    // Feed while the decoder asks for data and has no output waiting, then drain the
    // macroblock, as the two DMA channels would.
    size_t fed = 0;
    for (u32 mb = 0; mb < MACROBLOCKS; mb++)
    {
      while (fed < stream.size() && (MDEC::ReadRegister(4) & (DATA_OUT_EMPTY | DATA_IN_REQUEST)) ==
                                      (DATA_OUT_EMPTY | DATA_IN_REQUEST))
      {
        const size_t chunk = std::min<size_t>(32, stream.size() - fed);
        MDEC::DMAWrite(&stream[fed], static_cast<u32>(chunk));
        fed += chunk;
      }
      output[0] = MDEC::ReadRegister(0); // runs the pending copy-out
      MDEC::DMARead(&output[1], words_per_macroblock - 1);
      benchmark::DoNotOptimize(output.data());
    }
    if (MDEC::ReadRegister(4) & COMMAND_BUSY)
    {
      state.SkipWithError("the stream did not decode to exactly its macroblocks");
      break;
    }
    macroblocks += MACROBLOCKS;
    if (CPU::g_state.pending_ticks > (1u << 30))
      TimingEvents::RunEvents();
  }

  state.counters["x_fmv"] =
    benchmark::Counter(static_cast<double>(macroblocks) / FMV_MACROBLOCKS_PER_SECOND, benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<int64_t>(macroblocks));
  MDEC::Reset();
}

} // namespace

BENCHMARK(MDECDecode)->ArgNames({"depth", "old"})->Args({3, 0})->Args({2, 0})->Args({3, 1});

BENCHMARK_MAIN();
