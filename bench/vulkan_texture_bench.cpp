// Textures on the Vulkan device (lavapipe): a 1024x512 RGBA8 upload per frame through the upload ring against a
// memcpy of the same 2 MiB, and a read-back of the same size into the caller's own (imported) memory against one
// into the download texture's own buffer.

#include "support/vulkan_test_device.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 WIDTH = 1024;
constexpr u32 HEIGHT = 512;
constexpr u32 PITCH = WIDTH * 4;

void BM_TextureUpdatePerFrame(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  const std::vector<u32> pixels(WIDTH * HEIGHT, 0x80402010u);
  std::unique_ptr<GPUTexture> tex =
    device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8);
  for (auto _ : state)
  {
    tex->Update(0, 0, WIDTH, HEIGHT, pixels.data(), PITCH);
    // The frame goes to the GPU, which copies while the next frame is filled.
    device->BeginPresent(false, 0xFF000000u);
  }
  tex.reset();
  device->FlushCommands();
}
BENCHMARK(BM_TextureUpdatePerFrame)->Unit(benchmark::kMicrosecond);

void BM_CopyOfTheSameBytes(benchmark::State& state)
{
  const std::vector<u32> pixels(WIDTH * HEIGHT, 0x80402010u);
  std::vector<u32> destination(WIDTH * HEIGHT);
  for (auto _ : state)
  {
    std::memcpy(destination.data(), pixels.data(), PITCH * HEIGHT);
    benchmark::DoNotOptimize(destination.data());
  }
}
BENCHMARK(BM_CopyOfTheSameBytes)->Unit(benchmark::kMicrosecond);

void ReadBack(benchmark::State& state, bool imported)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  if (imported && !device->GetFeatures().memory_import)
  {
    state.SkipWithError("The driver cannot import host memory.");
    return;
  }
  const std::vector<u32> pixels(WIDTH * HEIGHT, 0x80402010u);
  std::unique_ptr<GPUTexture> tex = device->CreateTexture(WIDTH, HEIGHT, 1, 1, 1, GPUTexture::Type::Texture,
                                                          GPUTexture::Format::RGBA8, pixels.data(), PITCH);
  void* memory = std::aligned_alloc(4096, PITCH * HEIGHT);
  std::unique_ptr<GPUDownloadTexture> dl =
    imported ? device->CreateDownloadTexture(WIDTH, HEIGHT, GPUTexture::Format::RGBA8, memory, PITCH * HEIGHT, PITCH) :
               device->CreateDownloadTexture(WIDTH, HEIGHT, GPUTexture::Format::RGBA8);
  std::vector<u32> result(WIDTH * HEIGHT);
  for (auto _ : state)
  {
    dl->CopyFromTexture(0, 0, tex.get(), 0, 0, WIDTH, HEIGHT, 0, 0);
    dl->Flush();
    dl->Map(0, 0, WIDTH, HEIGHT);
    // The owned buffer's bytes still have to reach the caller's memory; imported ones are already there.
    if (!imported)
      std::memcpy(memory, dl->GetMapPointer(), PITCH * HEIGHT);
    benchmark::DoNotOptimize(memory);
    dl->Unmap();
  }
  dl.reset();
  tex.reset();
  device->FlushCommands();
  std::free(memory);
}

void BM_ReadBackIntoImportedMemory(benchmark::State& state)
{
  ReadBack(state, true);
}
BENCHMARK(BM_ReadBackIntoImportedMemory)->Unit(benchmark::kMicrosecond);

void BM_ReadBackThroughOwnBuffer(benchmark::State& state)
{
  ReadBack(state, false);
}
BENCHMARK(BM_ReadBackThroughOwnBuffer)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
