// Console GPU core speed. "x_emulated" on the decode benchmark is the emulated time of the
// stream's command ticks (67.7376 MHz) per second of decoding: the goal is 20 or more. The ring
// benchmarks compare records executed through the GPU thread with the same records run inline,
// and time one Sync round trip.

#include "core/gpu/gpu.h"
#include "core/gpu/gpu_backend.h"
#include "core/settings.h"
#include "support/test_gpu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

namespace {

constexpr double COMMAND_TICKS_PER_SECOND = 67737600.0;

// A frame-like mix: state changes, flat and textured polygons, rectangles, fills and small uploads.
std::vector<u32> MakeStream()
{
  std::mt19937 random(1234);
  std::vector<u32> words;
  for (u32 i = 0; i < 2000; i++)
  {
    // A vertex has y in the high half and x in the low half, both 0 to 255 here. Adding 0x10 moves
    // it 16 pixels right and 0x100000 moves it 16 down; the sum never carries from x into y.
    const u32 xy = static_cast<u32>(random() & 0x00FF00FF);
    switch (random() % 8)
    {
      case 0:
        words.insert(words.end(), {0xE1000000 | static_cast<u32>(random() & 0x1FF), 0xE2000000, 0xE5000000});
        break;
      case 1:
        words.insert(words.end(), {0x20808080, xy, xy + 0x10, xy + 0x100000});
        break;
      case 2:
        words.insert(words.end(), {0x2C808080, xy, 0x12340000, xy + 0x10, 0x00050000, xy + 0x100000, 0, xy + 0x100010,
                                   0});
        break;
      case 3:
        words.insert(words.end(), {0x38808080, xy, 0x00FF00, xy + 0x10, 0xFF, xy + 0x100000, 0x808080, xy + 0x100010});
        break;
      case 4:
        words.insert(words.end(), {0x64808080, xy, 0x12340000, 0x00100010});
        break;
      case 5:
        words.insert(words.end(), {0x02000000, xy & 0x00FF00F0, 0x00080010});
        break;
      case 6:
        // The size word 0x00020004 means 4 x 2 pixels of 16 bits, which is 16 bytes, hence the
        // four data words. A different size needs a matching number of words.
        words.insert(words.end(), {0xA0000000, xy, 0x00020004, 1, 2, 3, 4});
        break;
      default:
        words.insert(words.end(), {0x40FFFFFF, xy, xy + 0x200020});
        break;
    }
  }
  return words;
}

void BM_DecodeMixedStream(benchmark::State& state)
{
  g_settings.gpu_fifo_size = 16;
  g_settings.gpu_max_run_ahead = INT_MAX;
  auto gpu = std::make_unique<TestSupport::TestGPU>();
  // Keeps access to the test class's logs after g_gpu takes ownership; valid until the reset at
  // the end.
  TestSupport::TestGPU* test_gpu = gpu.get();
  test_gpu->recording = false;
  g_gpu = std::move(gpu);
  g_gpu->Initialize(nullptr);
  g_gpu->Reset(true);
  const std::vector<u32> stream = MakeStream();

  double command_ticks = 0;
  for (auto _ : state)
  {
    // DMA-sized blocks, as games send their command lists.
    for (size_t i = 0; i < stream.size(); i += 16)
      GPU::DMAWrite(&stream[i], static_cast<u32>(std::min<size_t>(16, stream.size() - i)), 0, 4);
    // The ticks are read before the register write below, which resets the command buffer so that
    // the next iteration starts at a command boundary.
    command_ticks += g_gpu->GetPendingCommandTicks();
    GPU::WriteRegister(4, 0x01000000);
    // Emptied each time, so that they cannot grow over the iterations.
    test_gpu->log.clear();
    test_gpu->renders.clear();
  }
  // kIsRate divides by the elapsed time: ticks worth 10 emulated seconds, decoded in 0.5 s, show
  // as 20.
  state.counters["x_emulated"] = benchmark::Counter(command_ticks / COMMAND_TICKS_PER_SECOND, benchmark::Counter::kIsRate);
  g_gpu.reset();
}
BENCHMARK(BM_DecodeMixedStream);

// The drawing calls do nothing, so what is measured is the cost of passing records. Fills add up
// their colours, which gives each executed record a visible effect.
class NullBackend final : public GPUBackend
{
public:
  // Stops the thread while this class is still whole, as it could otherwise call an override on a
  // partly destroyed object. The benchmarks stop it themselves too, so a second stop has to be
  // harmless.
  ~NullBackend() override { StopGPUThread(); }
  void FillVRAM(u32, u32, u32, u32, u32 color, GPUBackendCommandParameters) override { sum += color; }
  void UpdateVRAM(u32, u32, u32, u32, const void*, GPUBackendCommandParameters) override {}
  void CopyVRAM(u32, u32, u32, u32, u32, u32, GPUBackendCommandParameters) override {}
  void DrawPolygon(const GPUBackendDrawPolygonCommand*) override {}
  void DrawRectangle(const GPUBackendDrawRectangleCommand*) override {}
  void DrawLine(const GPUBackendDrawLineCommand*) override {}
  void FlushRender() override {}
  void SetDrawingArea(const GPUDrawingArea&, const GPUClampedDrawingArea&) override {}
  void UpdateCLUT(u16, bool) override {}
  // 64 bits wide because one batch of 100,000 records already adds 0 + 1 + ... + 99,999 =
  // 4,999,950,000, more than 32 bits hold.
  u64 sum = 0;
};

void PushRecords(GPUBackend& backend, u32 count)
{
  for (u32 i = 0; i < count; i++)
  {
    auto* cmd = static_cast<GPUBackendFillVRAMCommand*>(
      backend.AllocateCommand(GPUBackendCommandType::FillVRAM, sizeof(GPUBackendFillVRAMCommand)));
    cmd->x = cmd->y = 0;
    cmd->width = cmd->height = 16;
    cmd->color = i;
    // The record has to be complete by now, because the GPU thread may execute it as soon as it is
    // pushed.
    backend.PushCommand(cmd);
  }
}

void BM_Ring(benchmark::State& state)
{
  constexpr u32 RECORDS = 100000;
  NullBackend backend;
  backend.Initialize(state.range(0) != 0);
  for (auto _ : state)
  {
    PushRecords(backend, RECORDS);
    // Inside the timing, so a batch counts as done when its records have been executed and not
    // when they are merely queued.
    backend.Sync(false);
  }
  state.SetItemsProcessed(static_cast<s64>(state.iterations()) * RECORDS);
  backend.StopGPUThread();
}
BENCHMARK(BM_Ring)->ArgName("threaded")->Arg(0)->Arg(1);

void BM_SyncRoundTrip(benchmark::State& state)
{
  NullBackend backend;
  backend.Initialize(true);
  for (auto _ : state)
    backend.Sync(false);
  backend.StopGPUThread();
}
BENCHMARK(BM_SyncRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
