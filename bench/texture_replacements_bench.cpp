// Texture replacement keys: the XXH3-128 of a 2 MiB VRAM upload (1024 x 1024 pixels) against a
// memcpy of the same bytes in the same run. "x_memcpy" is the hash's byte rate over memcpy's; the
// goal is 0.5 or more.

#include "core/gpu_texture_replacements.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 WIDTH = 1024;
constexpr u32 HEIGHT = 1024;
constexpr size_t BYTES = size_t(WIDTH) * HEIGHT * sizeof(u16);

double BytesPerSecond(auto&& work, u32 repeats)
{
  const auto start = std::chrono::steady_clock::now();
  for (u32 i = 0; i < repeats; i++)
    work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(BYTES) * repeats / seconds;
}

void BM_HashUpload(benchmark::State& state)
{
  std::vector<u16> upload(size_t(WIDTH) * HEIGHT);
  std::mt19937 random(7);
  for (u16& pixel : upload)
    pixel = static_cast<u16>(random());
  std::vector<u16> copy(upload.size());

  double hash_rate = 0, copy_rate = 0;
  for (auto _ : state)
  {
    hash_rate += BytesPerSecond(
      [&] { benchmark::DoNotOptimize(TextureReplacements::HashVRAMWrite(WIDTH, HEIGHT, upload.data())); }, 8);
    copy_rate += BytesPerSecond(
      [&] {
        std::memcpy(copy.data(), upload.data(), BYTES);
        benchmark::ClobberMemory();
      },
      8);
  }
  state.counters["hash_GiB_per_s"] = hash_rate / static_cast<double>(state.iterations()) / (1u << 30);
  state.counters["x_memcpy"] = hash_rate / copy_rate;
}

} // namespace

BENCHMARK(BM_HashUpload)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
