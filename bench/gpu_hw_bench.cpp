// Hardware renderer pipeline compilation on Mesa's llvmpipe (surfaceless EGL, desktop GL), default
// settings, Mesa's own shader disk cache off: CompilePipelines after the renderer started on a device
// without a program cache (every program linked from source) against the same on a device whose
// program cache holds the programs (read back from their binaries). "x_cached" is the first time over
// the cached one; the goal is 5 or more.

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

// Seconds of one CompilePipelines (all pipelines released first) on a new device over `cache_path`,
// after the renderer's own start; the pipeline count through `count`.
double TimeRecompile(const std::string& cache_path, u32* count)
{
  if (!CreateDevice(cache_path))
    return -1.0;
  Error error;
  g_gpu = CreateHardwareGPU(&error);
  if (!g_gpu)
  {
    std::fprintf(stderr, "Renderer creation failed: %s\n", error.GetDescription().c_str());
    DestroyDevice();
    return -1.0;
  }
  GPU_HWTestAccess hw(static_cast<GPU_HW&>(*g_gpu));
  const auto start = std::chrono::steady_clock::now();
  const bool compiled = hw.Recompile(&error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *count = hw.CountPipelines();
  DestroyDevice();
  return compiled ? seconds : -1.0;
}

void BM_CompilePipelinesFirstAndCached(benchmark::State& state)
{
  g_settings.gpu_use_software_renderer_for_readbacks = false;
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  Timers::Reset();
  double first = 0.0, cached = 0.0;
  u32 pipelines = 0;
  for (auto _ : state)
  {
    TestSupport::TempDir cache;
    first = TimeRecompile({}, &pipelines);
    cached = TimeRecompile(cache.Path(), &pipelines);
    if (first < 0.0 || cached < 0.0)
    {
      state.SkipWithError("no OpenGL device or renderer");
      return;
    }
  }
  state.counters["first_s"] = first;
  state.counters["cached_s"] = cached;
  state.counters["x_cached"] = first / cached;
  state.counters["pipelines"] = pipelines;
}
BENCHMARK(BM_CompilePipelinesFirstAndCached)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
