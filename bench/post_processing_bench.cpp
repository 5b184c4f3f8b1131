// Post-processing on Mesa's llvmpipe (surfaceless EGL), each draw finished before the next:
// - GLSLStageApply: a one-option GLSL stage drawing a 640x480 picture into a 640x480 target, against the
//   display's plain (Nearest) copy draw of the same size in the same run. "x_copy" is the stage's time
//   over the copy's; the goal is 1.5 or less.

#include "gl_display_fixture.h"

#include "core/gpu.h"
#include "core/post_processing_shader_glsl.h"
#include "core/settings.h"
#include "support/gl_device.h"
#include "support/test_gpu.h"

#include "util/gpu_device.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr u32 WIDTH = 640;
constexpr u32 HEIGHT = 480;

struct Device : GLDisplayFixture
{
  bool Init() { return GLDisplayFixture::Init(WIDTH, HEIGHT, WIDTH, HEIGHT, 5); }
};

Device* s_device = nullptr;

// Seconds per call of `draw`, each finished on the device.
template<typename Draw>
double SecondsPerDraw(Draw&& draw, u32 repeats)
{
  const auto start = std::chrono::steady_clock::now();
  for (u32 i = 0; i < repeats; i++)
  {
    draw();
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_GLSLStageApply(benchmark::State& state)
{
  if (!s_device)
  {
    state.SkipWithError("No OpenGL device");
    return;
  }

  PostProcessing::GLSLShader stage;
  stage.LoadFromString("gain", "/*\n[configuration]\n[OptionRangeFloat]\nOptionName = GAIN\nDefaultValue = 0.75\n"
                               "[/configuration]\n*/\nvoid main() { SetOutput(Sample() * GetOption(GAIN)); }\n");
  g_settings.display_scaling = DisplayScalingMode::Nearest;
  Error error;
  if (!stage.CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr) ||
      !g_gpu->CompileDisplayPipelines(true, false, false, &error))
  {
    state.SkipWithError("Pipeline compilation failed");
    return;
  }
  g_gpu->SetDisplayTexture(s_device->source.get(), nullptr, 0, 0, WIDTH, HEIGHT);
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};

  double stage_seconds = 0, copy_seconds = 0;
  for (auto _ : state)
  {
    stage_seconds += SecondsPerDraw(
      [&] {
        stage.Apply(s_device->source.get(), nullptr, s_device->target.get(), rect, WIDTH, HEIGHT, WIDTH, HEIGHT,
                    WIDTH, HEIGHT);
      },
      16);
    copy_seconds += SecondsPerDraw([&] { g_gpu->RenderDisplay(s_device->target.get(), rect, rect, false); }, 16);
  }
  state.counters["stage_ms"] = stage_seconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["copy_ms"] = copy_seconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["x_copy"] = stage_seconds / copy_seconds;
}
BENCHMARK(BM_GLSLStageApply)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;

  Device device;
  if (device.Init())
    s_device = &device;
  benchmark::RunSpecifiedBenchmarks();
  s_device = nullptr;
  device.Shutdown();
  benchmark::Shutdown();
  return 0;
}
