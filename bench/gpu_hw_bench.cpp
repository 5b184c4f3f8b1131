// Hardware renderer start-up (CompilePipelines with every program) on Mesa's llvmpipe (surfaceless EGL,
// desktop GL), default settings: the first start, with Mesa's shader cache and the device's program cache
// both empty, against a second start that finds both filled, as a second run of the program does
// ("x_cached", goal 5 or more). "device_cache_s" is a start with only the device's program cache filled.
// (With Mesa's cache disabled the driver offers no program binaries, so that cache would stay empty.)
// The same three starts on Vulkan (lavapipe), where the device's caches are the shader cache and the
// pipeline cache file; "pipeline_cache_bytes" is the pipeline cache data the first start left in its file.
// Full-VRAM round trips: UpdateVRAM of 1024 x 512 pixels then ReadVRAM of the whole VRAM, at 1x and 4x,
// uploading through the texel buffer or through a texture (texture buffers turned off), and the same
// with the software renderer for read-backs. "x_60" is round trips per second over 60; the goal is 1
// or more at 4x.
// Primitives: GP0 streams of one kind each (flat, Gouraud and textured triangles, textured 16 x 16
// rectangles, flat lines), 1024 small primitives a pass, decoded by the GPU core and batched by the
// renderer on the recording device (calls not recorded) and flushed; the same stream through the
// software front end, whose records go to its GPU thread (drained outside the timed part), times its
// record building alone. "x_console" is the renderer's primitives per second (its share of the fastest
// pass: the pass less the GPU core's fastest decoding of the same stream for a renderer that only takes
// the words)
// over the console's peak rate for the kind (360,000 untextured, 180,000 textured a second); the goal
// is 100 or more for both renderers. "x_console_decoded" is the same for the whole pass.
// Replay: the transparency capture's 64 frames on llvmpipe at 1x and 4x, the display built at each
// frame, finished with a small read-back; "fps" is frames per second.
// Scale step: a resolution-scale step and back on lavapipe after a few draws (see below).

#include "core/gpu/gpu_hw/gpu_hw_test_access.h"
#include "core/gpu/gpu_hw/gpu_hw_test_settings.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"
#include "support/test_gpu.h"
#include "support/test_paths.h"
#include "support/vulkan_test_device.h"

#include "core/gpu/gpu_hw.h"
#include "core/gpu/gpu_sw.h"
#include "core/settings.h"
#include "core/timers.h"

#include "util/gpu_device.h"

#include "common/compression.h"
#include "common/error.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool CreateDevice(RenderAPI api, const std::string& cache_path)
{
  if (api == RenderAPI::Vulkan)
    setenv("VK_ICD_FILENAMES", TestSupport::LAVAPIPE_ICD, 1);
  g_gpu_device = GPUDevice::CreateDeviceForAPI(api);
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
double TimeStart(RenderAPI api, const std::string& cache_path, const std::string& mesa_cache, u32* count)
{
  unsetenv("MESA_SHADER_CACHE_DISABLE");
  setenv("MESA_SHADER_CACHE_DIR", mesa_cache.c_str(), 1);
  if (!CreateDevice(api, cache_path))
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

void BM_CompilePipelinesFirstAndCached(benchmark::State& state, RenderAPI api)
{
  g_settings.gpu_use_software_renderer_for_readbacks = false;
  Timers::Reset();
  double first = 0.0, cached = 0.0, device_cache = 0.0;
  u32 pipelines = 0;
  u64 pipeline_cache_bytes = 0;
  for (auto _ : state)
  {
    TestSupport::TempDir cache, mesa_cache, empty_mesa_cache;
    first = TimeStart(api, cache.Path(), mesa_cache.Path(), &pipelines);
    if (api == RenderAPI::Vulkan)
    {
      const Compression::OptionalByteBuffer data = Compression::DecompressFile(
        Compression::CompressType::Zstandard, cache.File("vulkan_pipelines.bin").c_str(), std::nullopt, nullptr);
      pipeline_cache_bytes = data.has_value() ? data->size() : 0;
    }
    cached = TimeStart(api, cache.Path(), mesa_cache.Path(), &pipelines);
    device_cache = TimeStart(api, cache.Path(), empty_mesa_cache.Path(), &pipelines);
    if (first < 0.0 || cached < 0.0 || device_cache < 0.0)
    {
      state.SkipWithError("no device or renderer for the API");
      return;
    }
  }
  state.counters["first_s"] = first;
  state.counters["cached_s"] = cached;
  state.counters["device_cache_s"] = device_cache;
  state.counters["x_cached"] = first / cached;
  state.counters["pipelines"] = pipelines;
  if (api == RenderAPI::Vulkan)
    state.counters["pipeline_cache_bytes"] = static_cast<double>(pipeline_cache_bytes);
}
BENCHMARK_CAPTURE(BM_CompilePipelinesFirstAndCached, opengl, RenderAPI::OpenGL)
  ->Iterations(1)
  ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompilePipelinesFirstAndCached, vulkan, RenderAPI::Vulkan)
  ->Iterations(1)
  ->Unit(benchmark::kMillisecond);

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

enum class Primitive
{
  FlatTriangle,
  GouraudTriangle,
  TexturedTriangle,
  Rectangle,
  Line,
};

constexpr u32 PRIMITIVES_PER_PASS = 1024;
// Texture page 10 of the lower half (x 640, y 256), 4-bit, and its CLUT at (640, 480): away from the
// drawn area, so no draw meets a texture hazard.
constexpr u32 TEXTURE_PAGE = 10 | (1 << 4);
constexpr u32 CLUT = (480 << 6) | (640 / 16);

double ConsoleRate(Primitive p)
{
  return (p == Primitive::TexturedTriangle || p == Primitive::Rectangle) ? 180000.0 : 360000.0;
}

// The drawing state, then primitives about 16 pixels across spread over a 512 x 256 drawing area.
std::vector<u32> MakePrimitiveStream(Primitive p)
{
  std::vector<u32> w = {0xE1000000u | TEXTURE_PAGE, 0xE3000000u, 0xE403FDFFu, 0xE5000000u};
  for (u32 i = 0; i < PRIMITIVES_PER_PASS; i++)
  {
    const u32 x = (i * 37) % 480, y = (i * 23) % 224;
    const u32 xy = (y << 16) | x;
    const u32 colour = (i * 0x010203u) & 0xFFFFFFu;
    switch (p)
    {
      case Primitive::FlatTriangle:
        w.insert(w.end(), {0x20000000u | colour, xy, xy + 16, xy + (16u << 16)});
        break;
      case Primitive::GouraudTriangle:
        w.insert(w.end(), {0x30000000u | colour, xy, 0x00FF00u, xy + 16, 0x0000FFu, xy + (16u << 16)});
        break;
      case Primitive::TexturedTriangle:
        w.insert(w.end(), {0x24000000u | colour, xy, (CLUT << 16) | 0x0000u, xy + 16, (TEXTURE_PAGE << 16) | 0x0010u,
                           xy + (16u << 16), 0x1000u});
        break;
      case Primitive::Rectangle:
        w.insert(w.end(), {0x64000000u | colour, xy, (CLUT << 16) | (i & 0xFF), 0x00100010u});
        break;
      case Primitive::Line:
        w.insert(w.end(), {0x40000000u | colour, xy, xy + (5u << 16) + 16});
        break;
    }
  }
  return w;
}

// DMA-sized blocks, as games send their command lists; then the command state (and its drawing time) is
// dropped, so that the pending time never grows past a pass. Returns the pass's seconds.
double SendPass(const std::vector<u32>& stream)
{
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < stream.size(); i += 16)
    GPU::DMAWrite(&stream[i], static_cast<u32>(std::min<size_t>(16, stream.size() - i)), 0, 4);
  g_gpu->FlushRender();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  GPU::WriteRegister(4, 0x01000000u);
  return seconds;
}

// The GPU core's share of a pass: the same stream decoded for a renderer that only takes the words (the
// fastest of 5000 passes; taken before and after the renderer's passes, the faster counts).
double DecodeOnlyPassSeconds(const std::vector<u32>& stream)
{
  auto gpu = std::make_unique<TestSupport::TestGPU>();
  gpu->recording = false;
  g_gpu = std::move(gpu);
  g_gpu->Initialize(nullptr);
  g_gpu->Reset(true);
  double best = 1e9;
  for (u32 i = 0; i < 5000; i++)
    best = std::min(best, SendPass(stream));
  g_gpu.reset();
  return best;
}

// "x_console" is the renderer's share (the fastest pass less the fastest decoding, so that other work on
// the machine counts in neither) in primitives per second over the console's rate; "x_console_decoded"
// counts the whole pass.
void ReportPrimitives(benchmark::State& state, Primitive p, double decode_seconds, double pass)
{
  state.counters["ns_decode"] = decode_seconds * 1e9 / PRIMITIVES_PER_PASS;
  state.counters["ns_renderer"] = (pass - decode_seconds) * 1e9 / PRIMITIVES_PER_PASS;
  state.counters["x_console"] = PRIMITIVES_PER_PASS / (pass - decode_seconds) / ConsoleRate(p);
  state.counters["x_console_decoded"] = PRIMITIVES_PER_PASS / pass / ConsoleRate(p);
}

void BM_HardwarePrimitives(benchmark::State& state, Primitive p)
{
  GPUHWTests::ResetHardwareSettings();
  g_settings.gpu_max_run_ahead = INT_MAX;
  Timers::Reset();
  const std::vector<u32> stream = MakePrimitiveStream(p);
  const double decode = DecodeOnlyPassSeconds(stream);
  TestSupport::NullGPUDevice::Options options;
  options.features.dual_source_blend = options.features.noperspective_interpolation = true;
  options.features.texture_buffers = options.features.texture_copy_to_self = true;
  options.record_calls = false;
  auto device = std::make_unique<TestSupport::NullGPUDevice>(options);
  TestSupport::NullGPUDevice* null_device = device.get();
  g_gpu_device = std::move(device);
  Error error;
  if (!null_device->CreateForTest({}, false, &error) || !(g_gpu = CreateHardwareGPU(&error)))
  {
    state.SkipWithError(error.GetDescription().c_str());
    DestroyDevice();
    return;
  }
  g_gpu->Reset(true);
  double fastest = 1e9;
  for (auto _ : state)
    fastest = std::min(fastest, SendPass(stream));
  g_gpu.reset();
  g_gpu_device.reset();
  ReportPrimitives(state, p, std::min(decode, DecodeOnlyPassSeconds(stream)), fastest);
}

void BM_SoftwareFrontEndPrimitives(benchmark::State& state, Primitive p)
{
  g_settings.gpu_max_run_ahead = INT_MAX;
  Timers::Reset();
  const std::vector<u32> stream = MakePrimitiveStream(p);
  const double decode = DecodeOnlyPassSeconds(stream);
  g_settings.gpu_use_thread = true;
  Error error;
  g_gpu = CreateSoftwareGPU(&error);
  if (!g_gpu)
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  g_gpu->Reset(true);
  GPU_SW_Backend& backend = static_cast<GPU_SW&>(*g_gpu).GetBackend();
  double fastest = 1e9;
  for (auto _ : state)
  {
    fastest = std::min(fastest, SendPass(stream));
    state.PauseTiming();
    backend.Sync(false);
    state.ResumeTiming();
  }
  g_gpu.reset();
  g_settings.gpu_use_thread = false;
  ReportPrimitives(state, p, std::min(decode, DecodeOnlyPassSeconds(stream)), fastest);
}

#define PRIMITIVE_BENCHMARKS(name, kind)                                                                          \
  BENCHMARK_CAPTURE(BM_HardwarePrimitives, name, Primitive::kind);                                              \
  BENCHMARK_CAPTURE(BM_SoftwareFrontEndPrimitives, name, Primitive::kind)
PRIMITIVE_BENCHMARKS(flat_triangle, FlatTriangle);
PRIMITIVE_BENCHMARKS(gouraud_triangle, GouraudTriangle);
PRIMITIVE_BENCHMARKS(textured_triangle, TexturedTriangle);
PRIMITIVE_BENCHMARKS(rectangle, Rectangle);
PRIMITIVE_BENCHMARKS(line, Line);

// Argument: resolution scale.
void BM_ReplayOnLlvmpipe(benchmark::State& state)
{
  std::ifstream file(TestSupport::TestDataPath("ps1-hw/gpu/transparency/gp0.txt"));
  std::vector<std::pair<u32, u32>> words; // register offset, value; offset 8 marks a frame end
  u32 frames = 0;
  for (std::string line; std::getline(file, line);)
  {
    if (line.starts_with("# frame "))
    {
      frames++;
      words.emplace_back(8, 0);
    }
    if (line.size() < 12 || line[0] == '#')
      continue;
    words.emplace_back(line[2] == '0' ? 0 : 4, static_cast<u32>(std::stoul(line.substr(4, 8), nullptr, 16)));
  }
  if (frames == 0)
  {
    state.SkipWithError("recording not found");
    return;
  }

  GPUHWTests::ResetHardwareSettings();
  g_settings.gpu_resolution_scale = static_cast<u8>(state.range(0));
  g_settings.gpu_max_run_ahead = INT_MAX;
  g_settings.gpu_use_thread = false;
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  Timers::Reset();
  Error error;
  if (!CreateDevice(RenderAPI::OpenGL, {}) || !(g_gpu = CreateHardwareGPU(&error)))
  {
    state.SkipWithError("no OpenGL device or renderer");
    DestroyDevice();
    return;
  }
  for (auto _ : state)
  {
    g_gpu->Reset(true);
    for (const auto& [offset, value] : words)
    {
      if (offset == 8)
        g_gpu->UpdateDisplay();
      else
        GPU::WriteRegister(offset, value);
    }
    g_gpu->FlushRender();
    g_gpu->ReadVRAM(0, 0, 16, 16);
    benchmark::DoNotOptimize(g_vram[0]);
  }
  state.counters["fps"] =
    benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  DestroyDevice();
}
BENCHMARK(BM_ReplayOnLlvmpipe)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A resolution-scale step on Vulkan (lavapipe, caches empty and Mesa's disabled): the renderer drew the
// five primitive streams at 1x, then steps to 2x, draws them again and steps back. "step_s" is the step
// alone, "step_and_draw_s" the step with the first draws at the new scale (pipelines built then count
// there), "back_s" the step back to 1x with its draws; "pipelines_after_step" the pipelines that exist
// right after the step.
void BM_ResolutionScaleStepOnLavapipe(benchmark::State& state)
{
  GPUHWTests::ResetHardwareSettings();
  g_settings.gpu_max_run_ahead = INT_MAX;
  g_settings.gpu_use_thread = false;
  g_settings.gpu_use_software_renderer_for_readbacks = false;
  Timers::Reset();
  std::vector<std::vector<u32>> streams;
  for (Primitive p : {Primitive::FlatTriangle, Primitive::GouraudTriangle, Primitive::TexturedTriangle,
                      Primitive::Rectangle, Primitive::Line})
  {
    streams.push_back(MakePrimitiveStream(p));
  }
  const auto draw_all = [&streams]() {
    for (const std::vector<u32>& stream : streams)
      SendPass(stream);
    g_gpu->UpdateDisplay();
    g_gpu->ReadVRAM(0, 0, 16, 16);
  };
  const auto step_to = [](u8 scale) {
    const Settings old = g_settings;
    g_settings.gpu_resolution_scale = scale;
    return g_gpu->UpdateSettings(old);
  };
  const auto seconds_since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  double step = 0.0, step_and_draw = 0.0, back = 0.0;
  u32 pipelines = 0;
  for (auto _ : state)
  {
    state.PauseTiming();
    g_settings.gpu_resolution_scale = 1;
    TestSupport::TempDir cache;
    Error error;
    if (!CreateDevice(RenderAPI::Vulkan, cache.Path()) || !(g_gpu = CreateHardwareGPU(&error)))
    {
      state.SkipWithError("no Vulkan device or renderer");
      DestroyDevice();
      return;
    }
    g_gpu->Reset(true);
    draw_all();
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    const bool stepped = step_to(2);
    step = seconds_since(start);
    pipelines = GPU_HWTestAccess(static_cast<GPU_HW&>(*g_gpu)).CountPipelines();
    draw_all();
    step_and_draw = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const bool returned = step_to(1);
    draw_all();
    back = seconds_since(start);

    state.PauseTiming();
    DestroyDevice();
    state.ResumeTiming();
    if (!stepped || !returned)
    {
      state.SkipWithError("the scale step failed");
      return;
    }
  }
  unsetenv("MESA_SHADER_CACHE_DISABLE");
  state.counters["step_s"] = step;
  state.counters["step_and_draw_s"] = step_and_draw;
  state.counters["back_s"] = back;
  state.counters["pipelines_after_step"] = pipelines;
}
BENCHMARK(BM_ResolutionScaleStepOnLavapipe)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
