// Streaming draw data on the Vulkan device (lavapipe): a 64-byte uniform block through MapUniformBuffer against a
// 64-byte copy into mapped memory, and a frame of 5,000 small vertex maps against copying the same bytes in one
// block (the one-copy benchmark reports the ratio). Allocations made by the streaming path are counted and reported.

#include "support/allocation_counter.h"
#include "support/vulkan_test_device.h"

#include "common/error.h"
#include "common/timer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 VERTEX_SIZE = 20;
constexpr u32 VERTICES_PER_MAP = 3;
constexpr u32 MAPS_PER_FRAME = 5000;

// Seconds of one frame of maps, for the ratio the one-copy benchmark reports.
double s_frame_of_maps_seconds = 0.0;

void BM_UniformThroughStreamBuffer(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  const u8 block[64] = {1, 2, 3};
  u32 since_frame = 0;
  u64 allocations = 0;
  for (auto _ : state)
  {
    const u64 before = TestSupport::g_allocation_count.load(std::memory_order_relaxed);
    void* p = device->MapUniformBuffer(sizeof(block));
    std::memcpy(p, block, sizeof(block));
    device->UnmapUniformBuffer(sizeof(block));
    allocations += TestSupport::g_allocation_count.load(std::memory_order_relaxed) - before;
    // A frame's worth of draws, then the frame goes to the GPU.
    if (++since_frame == 4096)
    {
      state.PauseTiming();
      device->BeginPresent(false, 0xFF000000u);
      since_frame = 0;
      state.ResumeTiming();
    }
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_UniformThroughStreamBuffer);

void BM_UniformCopyIntoMappedMemory(benchmark::State& state)
{
  std::vector<u8> mapped(8 * 1024 * 1024);
  const u8 block[64] = {1, 2, 3};
  size_t offset = 0;
  for (auto _ : state)
  {
    std::memcpy(mapped.data() + offset, block, sizeof(block));
    benchmark::DoNotOptimize(mapped.data());
    offset = (offset + 256) % mapped.size();
  }
}
BENCHMARK(BM_UniformCopyIntoMappedMemory);

void BM_FrameOfVertexMaps(benchmark::State& state)
{
  TestSupport::LavapipeDevice device;
  if (!device.ReadyOrSkip(state))
    return;
  u8 vertices[VERTEX_SIZE * VERTICES_PER_MAP] = {};
  u64 allocations = 0;
  double seconds = 0.0;
  for (auto _ : state)
  {
    const Timer timer;
    const u64 before = TestSupport::g_allocation_count.load(std::memory_order_relaxed);
    for (u32 i = 0; i < MAPS_PER_FRAME; i++)
    {
      void* p;
      u32 space, base;
      device->MapVertexBuffer(VERTEX_SIZE, VERTICES_PER_MAP, &p, &space, &base);
      std::memcpy(p, vertices, sizeof(vertices));
      device->UnmapVertexBuffer(VERTEX_SIZE, VERTICES_PER_MAP);
    }
    allocations += TestSupport::g_allocation_count.load(std::memory_order_relaxed) - before;
    seconds += timer.GetTimeSeconds();
    state.PauseTiming();
    device->BeginPresent(false, 0xFF000000u);
    state.ResumeTiming();
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  s_frame_of_maps_seconds = seconds / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_FrameOfVertexMaps)->Unit(benchmark::kMicrosecond);

void BM_FrameOfVerticesInOneCopy(benchmark::State& state)
{
  constexpr size_t FRAME_BYTES = VERTEX_SIZE * VERTICES_PER_MAP * MAPS_PER_FRAME;
  std::vector<u8> source(FRAME_BYTES, 7);
  std::vector<u8> mapped(FRAME_BYTES);
  const Timer timer;
  for (auto _ : state)
  {
    std::memcpy(mapped.data(), source.data(), FRAME_BYTES);
    benchmark::DoNotOptimize(mapped.data());
  }
  // The frame of maps above against this copy; the goal is at most 5.
  const double seconds =
    timer.GetTimeSeconds() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  if (s_frame_of_maps_seconds > 0.0 && seconds > 0.0)
    state.counters["maps_ratio"] = s_frame_of_maps_seconds / seconds;
}
BENCHMARK(BM_FrameOfVerticesInOneCopy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
