// Display presentation on Mesa's llvmpipe (surfaceless EGL): a 640x480 picture drawn into a 1280x960
// offscreen target with Nearest and FSR1, each frame finished before the next. "x_59_94" is the frame
// rate as a multiple of the NTSC field rate; the goal for Nearest is 2 or more.
// Texture replacement keys: the XXH3-128 of a 2 MiB VRAM upload (1024 x 1024 pixels) against a
// memcpy of the same bytes in the same run. "x_memcpy" is the hash's byte rate over memcpy's; the
// goal is 0.5 or more.

#include "gl_display_fixture.h"

#include "core/gpu/gpu.h"
#include "core/gpu/gpu_texture_replacements.h"
#include "core/settings.h"
#include "support/gl_device.h"
#include "support/test_gpu.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 SOURCE_WIDTH = 640;
constexpr u32 SOURCE_HEIGHT = 480;
constexpr u32 TARGET_WIDTH = 1280;
constexpr u32 TARGET_HEIGHT = 960;
constexpr double NTSC_FIELD_RATE = 59.94;

// One device and console GPU for the presentation benchmarks.
struct Presenter : GLDisplayFixture
{
  bool Init() { return GLDisplayFixture::Init(SOURCE_WIDTH, SOURCE_HEIGHT, TARGET_WIDTH, TARGET_HEIGHT, 3); }

  // The target's pixel at an upright position; OpenGL keeps the top row last in memory.
  u32 ReadTarget(u32 x, u32 y) const
  {
    std::unique_ptr<GPUDownloadTexture> download = g_gpu_device->CreateDownloadTexture(1, 1, target->GetFormat());
    if (!download)
      return 0;
    download->CopyFromTexture(0, 0, target.get(), x, TARGET_HEIGHT - 1 - y, 1, 1, 0, 0);
    download->Flush();
    u32 pixel = 0;
    if (download->Map(0, 0, 1, 1))
    {
      std::memcpy(&pixel, download->GetMapPointer(), sizeof(pixel));
      download->Unmap();
    }
    return pixel;
  }
};

Presenter* s_presenter = nullptr;

void BM_Present640x480To1280x960(benchmark::State& state, DisplayScalingMode scaling)
{
  if (!s_presenter)
  {
    state.SkipWithError("No OpenGL device");
    return;
  }

  g_settings.display_scaling = scaling;
  Error error;
  if (!g_gpu->CompileDisplayPipelines(true, false, false, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  g_gpu->SetDisplayTexture(s_presenter->source.get(), nullptr, 0, 0, SOURCE_WIDTH, SOURCE_HEIGHT);
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(TARGET_WIDTH), static_cast<s32>(TARGET_HEIGHT)};

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    if (!g_gpu->RenderDisplay(s_presenter->target.get(), rect, rect, false))
    {
      state.SkipWithError("RenderDisplay failed");
      break;
    }
    glFinish();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Nearest doubles every source pixel: the frame really was drawn.
  if (scaling == DisplayScalingMode::Nearest &&
      s_presenter->ReadTarget(641, 483) != s_presenter->pixels[241 * SOURCE_WIDTH + 320])
  {
    state.SkipWithError("The presented picture differs from the source");
  }
  const double fps = static_cast<double>(state.iterations()) / seconds;
  state.counters["fps"] = fps;
  state.counters["x_59_94"] = fps / NTSC_FIELD_RATE;
}
BENCHMARK_CAPTURE(BM_Present640x480To1280x960, Nearest, DisplayScalingMode::Nearest)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();
BENCHMARK_CAPTURE(BM_Present640x480To1280x960, FSR1, DisplayScalingMode::FSR1)
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();

constexpr u32 UPLOAD_WIDTH = 1024;
constexpr u32 UPLOAD_HEIGHT = 1024;
constexpr size_t UPLOAD_BYTES = size_t(UPLOAD_WIDTH) * UPLOAD_HEIGHT * sizeof(u16);

double BytesPerSecond(auto&& work, u32 repeats)
{
  const auto start = std::chrono::steady_clock::now();
  for (u32 i = 0; i < repeats; i++)
    work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(UPLOAD_BYTES) * repeats / seconds;
}

void BM_HashUpload(benchmark::State& state)
{
  std::vector<u16> upload(size_t(UPLOAD_WIDTH) * UPLOAD_HEIGHT);
  std::mt19937 random(7);
  for (u16& pixel : upload)
    pixel = static_cast<u16>(random());
  std::vector<u16> copy(upload.size());

  double hash_rate = 0, copy_rate = 0;
  for (auto _ : state)
  {
    hash_rate += BytesPerSecond(
      [&] {
        benchmark::DoNotOptimize(TextureReplacements::HashVRAMWrite(UPLOAD_WIDTH, UPLOAD_HEIGHT, upload.data()));
      },
      8);
    copy_rate += BytesPerSecond(
      [&] {
        std::memcpy(copy.data(), upload.data(), UPLOAD_BYTES);
        benchmark::ClobberMemory();
      },
      8);
  }
  state.counters["hash_GiB_per_s"] = hash_rate / static_cast<double>(state.iterations()) / (1u << 30);
  state.counters["x_memcpy"] = hash_rate / copy_rate;
}
BENCHMARK(BM_HashUpload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  Presenter presenter;
  if (presenter.Init())
    s_presenter = &presenter;
  benchmark::RunSpecifiedBenchmarks();
  s_presenter = nullptr;
  presenter.Shutdown();
  benchmark::Shutdown();
  return 0;
}
