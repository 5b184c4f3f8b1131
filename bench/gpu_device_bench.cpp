// Graphics device services: a shader from the cache (lookup, read, decompress) against compiling the same
// shader through shaderc, and read-back conversion of a 1024x512 RGB5551 image to RGBA8 against copying
// the same number of output bytes.

#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_shader_cache.h"
#include "util/gpu_texture.h"
#include "util/shadergen.h"

#include "common/error.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

std::string BenchShaderSource()
{
  return ShaderGen(RenderAPI::Vulkan, GPUShaderLanguage::GLSLVK, false, false).GenerateCopyFragmentShader();
}

// The SPIR-V shaderc makes of the benchmark's source, or false with the run marked as failed.
bool CompileBenchShader(benchmark::State& state, GPUDevice& dev, DynamicHeapArray<u8>* spv)
{
  Error error;
  if (dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, BenchShaderSource(),
                                       "main", true, false, spv, &error))
  {
    return true;
  }
  state.SkipWithError(("shaderc is not usable: " + error.GetDescription()).c_str());
  return false;
}

void BM_ShaderCompileShaderc(benchmark::State& state)
{
  TestSupport::NullGPUDevice dev;
  const std::string source = BenchShaderSource();
  DynamicHeapArray<u8> spv;
  if (!CompileBenchShader(state, dev, &spv))
    return;
  for (auto _ : state)
  {
    dev.CompileGLSLShaderToVulkanSpv(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, source, "main", true, false,
                                     &spv, nullptr);
    benchmark::DoNotOptimize(spv.data());
  }
}
BENCHMARK(BM_ShaderCompileShaderc)->Unit(benchmark::kMicrosecond);

void BM_ShaderCacheLookup(benchmark::State& state)
{
  TestSupport::TempDir dir;
  GPUShaderCache cache;
  cache.Open(dir.File("bench_shaders"), 18);
  cache.Create();
  const std::string source = BenchShaderSource();
  // The binary shaderc makes of the same source, as the device stores it.
  TestSupport::NullGPUDevice dev;
  DynamicHeapArray<u8> binary;
  if (!CompileBenchShader(state, dev, &binary))
    return;
  const auto key =
    GPUShaderCache::GetCacheKey(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, source, "main");
  cache.Insert(key, binary.data(), static_cast<u32>(binary.size()));
  for (auto _ : state)
  {
    const auto found = cache.Lookup(
      GPUShaderCache::GetCacheKey(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, source, "main"));
    benchmark::DoNotOptimize(found->data());
  }
}
BENCHMARK(BM_ShaderCacheLookup)->Unit(benchmark::kMicrosecond);

constexpr u32 WIDTH = 1024;
constexpr u32 HEIGHT = 512;

void BM_ConvertRGB5551ToRGBA8(benchmark::State& state)
{
  std::vector<u32> source(WIDTH * HEIGHT / 2);
  for (size_t i = 0; i < source.size(); i++)
    source[i] = static_cast<u32>(i * 2654435761u);
  for (auto _ : state)
  {
    // The conversion replaces its input: each round starts from a fresh copy, outside the timing.
    state.PauseTiming();
    std::vector<u32> data = source;
    state.ResumeTiming();
    u32 pitch = WIDTH * sizeof(u16);
    GPUTexture::ConvertTextureDataToRGBA8(WIDTH, HEIGHT, data, pitch, GPUTexture::Format::RGB5551);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * WIDTH * HEIGHT * 4);
}
BENCHMARK(BM_ConvertRGB5551ToRGBA8)->Unit(benchmark::kMicrosecond);

void BM_CopyRGBA8(benchmark::State& state)
{
  std::vector<u32> dest(WIDTH * HEIGHT);
  std::vector<u32> output(WIDTH * HEIGHT);
  for (auto _ : state)
  {
    std::memcpy(dest.data(), output.data(), output.size() * sizeof(u32));
    benchmark::DoNotOptimize(dest.data());
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations()) * WIDTH * HEIGHT * 4);
}
BENCHMARK(BM_CopyRGBA8)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
