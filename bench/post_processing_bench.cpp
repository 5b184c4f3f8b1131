// Post-processing on Mesa's llvmpipe (surfaceless EGL), each draw finished before the next:
// - GLSLStageApply: a one-option GLSL stage drawing a 640x480 picture into a 640x480 target, against the
//   display's plain (Nearest) copy draw of the same size in the same run. "x_copy" is the stage's time
//   over the copy's; the goal is 1.5 or less.
// - CheckTargetsUnchanged: the per-frame target check of a compiled two-stage chain against an empty
//   function called through the same pointer. "x_empty" is the ratio; the goal is 20 or less.
// - DisplayChainFrame: a 640x480 picture presented into a 1280x720 target through a two-stage display
//   chain, against the same frame without post-processing. "x_plain" is reported; the target is 3 or less.
//   DisplayChainFrameVulkan: the same on the Vulkan device (lavapipe).
// - ReShadeFXUniformUpdate: the per-frame uniform update of a ReShade FX effect with 40 options and 10
//   source uniforms (map, write, unmap of the device's uniform stream), against a memcpy of the same
//   number of bytes into the mapped stream. "x_memcpy" is the ratio; the goal is 20 or less.
// - ReShadeFXTwoPassApply: a two-pass ReShade FX effect (scale into its back buffer, then swap into the
//   target) applied to a 640x480 picture, against the same two operations as two GLSL stages through an
//   intermediate target, in the same run. "x_glsl" is the ratio; the goal is 1.3 or less.

#include "gl_display_fixture.h"

#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/emu_folders.h"
#include "core/post_processing/post_processing.h"
#include "core/post_processing/post_processing_shader_fx.h"
#include "core/post_processing/post_processing_shader_glsl.h"
#include "core/settings.h"
#include "support/gl_device.h"
#include "support/test_gpu.h"
#include "support/null_gpu_device.h"
#include "support/vulkan_test_device.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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

void FinishOpenGL()
{
  glFinish();
}

// Seconds per call of `draw`, each finished on the device by `finish`.
template<typename Draw>
double SecondsPerDraw(Draw&& draw, u32 repeats, void (*finish)() = &FinishOpenGL)
{
  const auto start = std::chrono::steady_clock::now();
  for (u32 i = 0; i < repeats; i++)
  {
    draw();
    finish();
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

constexpr u32 FRAME_WIDTH = 1280;
constexpr u32 FRAME_HEIGHT = 720;

// A two-stage display chain loaded from settings, for the target size of the frame benchmarks.
struct TwoStageChain
{
  TestSupport::TempDir folder;
  MemorySettingsInterface settings;
  std::string saved_shaders = EmuFolders::Shaders;

  bool Load()
  {
    EmuFolders::Shaders = folder.Path();
    FileSystem::WriteStringToFile(folder.File("gain.glsl").c_str(),
                                  "void main() { SetOutput(Sample() * 0.75); }\n", nullptr);
    FileSystem::WriteStringToFile(folder.File("swap.glsl").c_str(), "void main() { SetOutput(Sample().bgra); }\n",
                                  nullptr);
    settings.SetBoolValue("PostProcessing", "Enabled", true);
    settings.SetUIntValue("PostProcessing", "StageCount", 2);
    settings.SetStringValue("PostProcessing/Stage1", "ShaderName", "gain");
    settings.SetStringValue("PostProcessing/Stage2", "ShaderName", "swap");
    Host::Internal::SetBaseSettingsLayer(&settings);
    PostProcessing::Initialize();
    return PostProcessing::DisplayChain.GetStageCount() == 2 &&
           PostProcessing::DisplayChain.CheckTargets(GPUTexture::Format::RGBA8, FRAME_WIDTH, FRAME_HEIGHT);
  }

  ~TwoStageChain()
  {
    PostProcessing::Shutdown();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::Shaders = saved_shaders;
  }
};

using TargetCheck = bool (*)(PostProcessing::Chain* chain, GPUTexture::Format format, u32 width, u32 height);

bool CheckTargets(PostProcessing::Chain* chain, GPUTexture::Format format, u32 width, u32 height)
{
  return chain->CheckTargets(format, width, height);
}

bool EmptyCheck(PostProcessing::Chain*, GPUTexture::Format, u32, u32)
{
  return true;
}

double NanosecondsPerCall(TargetCheck check, u32 calls)
{
  // Through a volatile pointer, so that neither call is inlined.
  TargetCheck volatile pointer = check;
  const auto start = std::chrono::steady_clock::now();
  for (u32 i = 0; i < calls; i++)
  {
    benchmark::DoNotOptimize(
      pointer(&PostProcessing::DisplayChain, GPUTexture::Format::RGBA8, FRAME_WIDTH, FRAME_HEIGHT));
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / calls;
}

void BM_CheckTargetsUnchanged(benchmark::State& state)
{
  if (!s_device)
  {
    state.SkipWithError("No OpenGL device");
    return;
  }
  TwoStageChain chain;
  if (!chain.Load())
  {
    state.SkipWithError("The chain did not load");
    return;
  }

  double check_ns = 0, empty_ns = 0;
  for (auto _ : state)
  {
    check_ns += NanosecondsPerCall(&CheckTargets, 1u << 16);
    empty_ns += NanosecondsPerCall(&EmptyCheck, 1u << 16);
  }
  state.counters["check_ns"] = check_ns / static_cast<double>(state.iterations());
  state.counters["empty_ns"] = empty_ns / static_cast<double>(state.iterations());
  state.counters["x_empty"] = check_ns / empty_ns;
}
BENCHMARK(BM_CheckTargetsUnchanged)->Unit(benchmark::kMillisecond);

// The frame benchmark on g_gpu_device and g_gpu: `source` presented into a new 1280x720 target with and without the
// chain, each frame finished by `finish`.
void MeasureChainFrame(benchmark::State& state, GPUTexture* source, void (*finish)())
{
  TwoStageChain chain;
  Error error;
  g_settings.display_scaling = DisplayScalingMode::Nearest;
  std::unique_ptr<GPUTexture> frame = g_gpu_device->CreateTexture(FRAME_WIDTH, FRAME_HEIGHT, 1, 1, 1,
                                                                  GPUTexture::Type::RenderTarget,
                                                                  GPUTexture::Format::RGBA8);
  if (!chain.Load() || !frame || !g_gpu->CompileDisplayPipelines(true, false, false, &error))
  {
    state.SkipWithError("The chain did not load");
    return;
  }
  g_gpu->SetDisplayTexture(source, nullptr, 0, 0, WIDTH, HEIGHT);
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(FRAME_WIDTH), static_cast<s32>(FRAME_HEIGHT)};

  double chain_seconds = 0, plain_seconds = 0;
  for (auto _ : state)
  {
    chain_seconds += SecondsPerDraw([&] { g_gpu->RenderDisplay(frame.get(), rect, rect, true); }, 8, finish);
    plain_seconds += SecondsPerDraw([&] { g_gpu->RenderDisplay(frame.get(), rect, rect, false); }, 8, finish);
  }
  g_gpu->ClearDisplayTexture();
  state.counters["chain_ms"] = chain_seconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plain_seconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["x_plain"] = chain_seconds / plain_seconds;
}

void BM_DisplayChainFrame(benchmark::State& state)
{
  if (!s_device)
  {
    state.SkipWithError("No OpenGL device");
    return;
  }
  MeasureChainFrame(state, s_device->source.get(), &FinishOpenGL);
}
BENCHMARK(BM_DisplayChainFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames on the Vulkan device (lavapipe, surfaceless) made as the program makes it; the OpenGL device and
// its GPU step aside meanwhile.
void BM_DisplayChainFrameVulkan(benchmark::State& state)
{
  std::unique_ptr<GPUDevice> gl_device = std::move(g_gpu_device);
  std::unique_ptr<GPU> gl_gpu = std::move(g_gpu);
  setenv("VK_ICD_FILENAMES", TestSupport::LAVAPIPE_ICD, 1);
  TestSupport::SetRenderWindow(WindowInfo{});
  g_gpu_device = GPUDevice::CreateDeviceForAPI(RenderAPI::Vulkan);
  Error error;
  auto gpu = std::make_unique<TestSupport::TestGPU>();
  gpu->recording = false;
  g_gpu = std::move(gpu);
  std::unique_ptr<GPUTexture> source;
  if (g_gpu_device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled, false, false,
                           std::nullopt, GPUDevice::FeatureMask(0), &error) &&
      g_gpu->Initialize(&error))
  {
    source = g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8,
                                         s_device ? s_device->pixels.data() : nullptr, WIDTH * sizeof(u32));
    MeasureChainFrame(state, source.get(), [] { g_gpu_device->FlushCommands(); });
  }
  else
  {
    state.SkipWithError(("No Vulkan device: " + error.GetDescription()).c_str());
  }

  source.reset();
  g_gpu.reset();
  g_gpu_device->Destroy();
  g_gpu_device = std::move(gl_device);
  g_gpu = std::move(gl_gpu);
  TestSupport::SetRenderWindow(std::nullopt);
}
BENCHMARK(BM_DisplayChainFrameVulkan)->Unit(benchmark::kMillisecond)->UseRealTime();

// 40 options of one to four components and 10 uniforms the program fills.
std::string UniformUpdateEffect()
{
  std::string code;
  for (u32 i = 0; i < 40; i++)
  {
    static constexpr const char* types[] = {"float", "float2", "float3", "float4", "int", "bool"};
    code += fmt::format("uniform {} option{} < string ui_category = \"C{}\"; >;\n", types[i % 6], i, i % 3);
  }
  static constexpr const char* sources[] = {
    "float timer < string source = \"timer\"; >",
    "float frametime < string source = \"frametime\"; >",
    "int frames < string source = \"framecount\"; >",
    "float random < string source = \"random\"; >",
    "float2 pingpong < string source = \"pingpong\"; float2 step = float2(0.5, 2); > = float2(0, 1)",
    "float2 mouse < string source = \"mousepoint\"; >",
    "float2 viewport < string source = \"viewportsize\"; >",
    "uint width < string source = \"bufferwidth\"; >",
    "float2 pixel < string source = \"internal_pixel_size\"; >",
    "bool depth < string source = \"has_depth\"; >",
  };
  for (const char* source : sources)
    code += fmt::format("uniform {};\n", source);
  return code + "float4 PS(float4 pos : SV_Position) : SV_Target { return 0; }\n"
                "void VS(uint id : SV_VertexID, out float4 pos : SV_Position) { pos = 0; }\n"
                "technique T { pass { VertexShader = VS; PixelShader = PS; } }\n";
}

void BM_ReShadeFXUniformUpdate(benchmark::State& state)
{
  if (!s_device)
  {
    state.SkipWithError("No OpenGL device");
    return;
  }
  PostProcessing::ReShadeFXShader stage;
  Error error;
  if (!stage.LoadFromString("uniforms", "uniforms.fx", UniformUpdateEffect(), true, &error) ||
      stage.GetOptions().size() != 40 || stage.GetSourceOptions().size() != 10)
  {
    state.SkipWithError("The effect did not load");
    return;
  }
  const u32 size = stage.GetUniformsSize();
  const std::vector<u8> bytes(size, 0x5A);
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};

  constexpr u32 CALLS = 1u << 14;
  double update_ns = 0, memcpy_ns = 0;
  for (auto _ : state)
  {
    auto start = std::chrono::steady_clock::now();
    for (u32 i = 0; i < CALLS; i++)
    {
      stage.Apply(s_device->source.get(), nullptr, s_device->target.get(), rect, WIDTH, HEIGHT, WIDTH / 2,
                  HEIGHT / 2, WIDTH, HEIGHT);
    }
    update_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / CALLS;

    start = std::chrono::steady_clock::now();
    for (u32 i = 0; i < CALLS; i++)
    {
      void* map = g_gpu_device->MapUniformBuffer(size);
      std::memcpy(map, bytes.data(), size);
      benchmark::ClobberMemory();
      g_gpu_device->UnmapUniformBuffer(size);
    }
    memcpy_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / CALLS;
  }
  state.counters["bytes"] = size;
  state.counters["update_ns"] = update_ns / static_cast<double>(state.iterations());
  state.counters["memcpy_ns"] = memcpy_ns / static_cast<double>(state.iterations());
  state.counters["x_memcpy"] = update_ns / memcpy_ns;
}
BENCHMARK(BM_ReShadeFXUniformUpdate)->Unit(benchmark::kMillisecond);

void BM_ReShadeFXTwoPassApply(benchmark::State& state)
{
  if (!s_device)
  {
    state.SkipWithError("No OpenGL device");
    return;
  }
  TestSupport::TempDir dir;
  const std::string path = dir.File("twopass.fx");
  FileSystem::WriteStringToFile(path.c_str(), R"(
void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD) {
  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
texture BackBufferTex : COLOR;
sampler BackBuffer { Texture = BackBufferTex; MinFilter = POINT; MagFilter = POINT; };
float4 Scale(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv) * 0.75; }
float4 Swap(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return tex2D(BackBuffer, uv).bgra; }
technique T { pass A { VertexShader = VS; PixelShader = Scale; } pass B { VertexShader = VS; PixelShader = Swap; } }
)", nullptr);
  PostProcessing::ReShadeFXShader fx;
  PostProcessing::GLSLShader scale, swap;
  Error error;
  scale.LoadFromString("scale", "void main() { SetOutput(Sample() * 0.75); }\n");
  swap.LoadFromString("swap", "void main() { SetOutput(Sample().bgra); }\n");
  std::unique_ptr<GPUTexture> between = g_gpu_device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                                                    GPUTexture::Format::RGBA8);
  if (!fx.LoadFromFile("twopass", path, false, &error) ||
      !fx.CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr) ||
      !fx.ResizeOutput(GPUTexture::Format::RGBA8, WIDTH, HEIGHT) ||
      !scale.CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr) ||
      !swap.CompilePipeline(GPUTexture::Format::RGBA8, WIDTH, HEIGHT, nullptr) || !between)
  {
    state.SkipWithError("Compilation failed");
    return;
  }
  const GPUDisplayRect rect = {0, 0, static_cast<s32>(WIDTH), static_cast<s32>(HEIGHT)};

  double fx_seconds = 0, glsl_seconds = 0;
  for (auto _ : state)
  {
    fx_seconds += SecondsPerDraw(
      [&] {
        fx.Apply(s_device->source.get(), nullptr, s_device->target.get(), rect, WIDTH, HEIGHT, WIDTH, HEIGHT, WIDTH,
                 HEIGHT);
      },
      16);
    glsl_seconds += SecondsPerDraw(
      [&] {
        scale.Apply(s_device->source.get(), nullptr, between.get(), rect, WIDTH, HEIGHT, WIDTH, HEIGHT, WIDTH, HEIGHT);
        swap.Apply(between.get(), nullptr, s_device->target.get(), rect, WIDTH, HEIGHT, WIDTH, HEIGHT, WIDTH, HEIGHT);
      },
      16);
  }
  state.counters["fx_ms"] = fx_seconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["glsl_ms"] = glsl_seconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["x_glsl"] = fx_seconds / glsl_seconds;
  PostProcessing::Shutdown();
}
BENCHMARK(BM_ReShadeFXTwoPassApply)->Unit(benchmark::kMillisecond)->UseRealTime();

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
