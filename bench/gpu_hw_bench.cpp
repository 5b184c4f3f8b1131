// Hardware renderer start-up (CompilePipelines with every program) on Mesa's llvmpipe (surfaceless EGL,
// desktop GL), default settings: the first start, with Mesa's shader cache and the device's program cache
// both empty, against a second start that finds both filled, as a second run of the program does
// ("x_cached", goal 5 or more). "device_cache_s" is a start with only the device's program cache filled.
// (With Mesa's cache disabled the driver offers no program binaries, so that cache would stay empty.)
// Full-VRAM round trips: UpdateVRAM of 1024 x 512 pixels then ReadVRAM of the whole VRAM, at 1x and 4x,
// uploading through the texel buffer or through a texture (texture buffers turned off), and the same
// with the software renderer for read-backs. "x_60" is round trips per second over 60; the goal is 1
// or more at 4x.

#include "core/gpu_hw/gpu_hw_test_access.h"
#include "support/temp_dir.h"
#include "support/test_gpu.h"

#include "core/gpu_hw.h"
#include "core/settings.h"
#include "core/timers.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool CreateDevice(const std::string& cache_path)
{
  g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
  Error error;
  if (!g_gpu_device || !g_gpu_device->Create({}, cache_path, GPUDevice::SHADER_CACHE_VERSION, false,
                                             GPUVSyncMode::Disabled, false, false, std::nullopt,
                                             GPUDevice::FeatureMask(0), &error))
  {
    std::fprintf(stderr, "Device creation failed: %s\n", error.GetDescription().c_str());
    g_gpu_device.reset();
    return false;
  }
  return true;
}

void DestroyDevice()
{
  g_gpu.reset();
  if (g_gpu_device)
    g_gpu_device->Destroy();
  g_gpu_device.reset();
}

// Seconds of the renderer's start (its CompilePipelines included) on a new device over `cache_path`, with
// Mesa's shader cache in `mesa_cache`; the pipeline count through `count`.
double TimeStart(const std::string& cache_path, const std::string& mesa_cache, u32* count)
{
  unsetenv("MESA_SHADER_CACHE_DISABLE");
  setenv("MESA_SHADER_CACHE_DIR", mesa_cache.c_str(), 1);
  if (!CreateDevice(cache_path))
    return -1.0;
  Error error;
  const auto start = std::chrono::steady_clock::now();
  g_gpu = CreateHardwareGPU(&error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!g_gpu)
  {
    std::fprintf(stderr, "Renderer creation failed: %s\n", error.GetDescription().c_str());
    DestroyDevice();
    return -1.0;
  }
  *count = GPU_HWTestAccess(static_cast<GPU_HW&>(*g_gpu)).CountPipelines();
  DestroyDevice();
  return seconds;
}

void BM_CompilePipelinesFirstAndCached(benchmark::State& state)
{
  g_settings.gpu_use_software_renderer_for_readbacks = false;
  Timers::Reset();
  double first = 0.0, cached = 0.0, device_cache = 0.0;
  u32 pipelines = 0;
  for (auto _ : state)
  {
    TestSupport::TempDir cache, mesa_cache, empty_mesa_cache;
    first = TimeStart(cache.Path(), mesa_cache.Path(), &pipelines);
    cached = TimeStart(cache.Path(), mesa_cache.Path(), &pipelines);
    device_cache = TimeStart(cache.Path(), empty_mesa_cache.Path(), &pipelines);
    if (first < 0.0 || cached < 0.0 || device_cache < 0.0)
    {
      state.SkipWithError("no OpenGL device or renderer");
      return;
    }
  }
  state.counters["first_s"] = first;
  state.counters["cached_s"] = cached;
  state.counters["device_cache_s"] = device_cache;
  state.counters["x_cached"] = first / cached;
  state.counters["pipelines"] = pipelines;
}
BENCHMARK(BM_CompilePipelinesFirstAndCached)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arguments: resolution scale, upload through texel buffers (1) or textures (0), software renderer for
// read-backs (1) or not (0).
void BM_VRAMRoundTrip(benchmark::State& state)
{
  const u8 scale = static_cast<u8>(state.range(0));
  const bool texel_buffers = state.range(1) != 0;
  g_settings.gpu_resolution_scale = scale;
  g_settings.gpu_use_software_renderer_for_readbacks = state.range(2) != 0;
  g_settings.gpu_pgxp_enable = g_settings.gpu_pgxp_depth_buffer = false;
  g_settings.gpu_multisamples = 1;
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  Timers::Reset();
  g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
  Error error;
  const GPUDevice::FeatureMask disabled =
    texel_buffers ? GPUDevice::FeatureMask(0) : GPUDevice::FEATURE_MASK_TEXTURE_BUFFERS;
  if (!g_gpu_device || !g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled,
                                             false, false, std::nullopt, disabled, &error) ||
      !(g_gpu = CreateHardwareGPU(&error)))
  {
    state.SkipWithError(error.GetDescription().c_str());
    DestroyDevice();
    return;
  }
  if (g_gpu_device->GetFeatures().texture_buffers != texel_buffers)
  {
    state.SkipWithError("upload path not available");
    DestroyDevice();
    return;
  }

  std::vector<u16> pixels(VRAM_WIDTH * 512);
  for (size_t i = 0; i < pixels.size(); i++)
    pixels[i] = static_cast<u16>(i * 2654435761u >> 9);
  for (auto _ : state)
  {
    g_gpu->UpdateVRAM(0, 0, VRAM_WIDTH, 512, pixels.data(), false, false);
    g_gpu->FlushRender();
    g_gpu->ReadVRAM(0, 0, VRAM_WIDTH, 512);
    benchmark::DoNotOptimize(g_vram[12345]);
  }
  state.counters["x_60"] = benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
  state.counters["fbfetch"] = g_gpu_device->GetFeatures().framebuffer_fetch;
  state.counters["dual_source"] = g_gpu_device->GetFeatures().dual_source_blend;
  DestroyDevice();
  g_settings.gpu_use_software_renderer_for_readbacks = false;
}
BENCHMARK(BM_VRAMRoundTrip)
  ->ArgNames({"scale", "texel_buffer", "sw_readback"})
  ->Args({1, 1, 0})
  ->Args({4, 1, 0})
  ->Args({1, 0, 0})
  ->Args({4, 0, 0})
  ->Args({4, 1, 1})
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
