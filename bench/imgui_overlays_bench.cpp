// The attached Cyber Lead LED panel (a black fill and 1536 dots) against a plain loop of as many
// filled rectangles, and a progress job of 10,000 steps over 1.5 s of fake time on the loading-screen
// callback against the null callback, with the redraws it made.
#include "support/allocation_counter.h"
#include "support/imgui_test_frame.h"
#include "support/null_gpu_device.h"

#include "core/host_interface_progress_callback.h"
#include "core/imgui_manager.h"

#include "common/error.h"
#include "common/progress_callback.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace {

// With the 96 columns and 16 rows of dots used below, this size gives each dot a square cell of 10
// by 10 pixels.
constexpr s32 PANEL_WIDTH = 960, PANEL_HEIGHT = 160;

// On failure the benchmark state is already marked as skipped with the error text, so a caller
// only has to return before it enters its timing loop.
bool CreateFrame(TestSupport::ImGuiTestFrame& frame, benchmark::State& state, bool presents)
{
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  options.null_device_presents = presents;
  Error error;
  if (frame.Create(options, &error))
    return true;
  state.SkipWithError(error.GetDescription().c_str());
  return false;
}

// Both draw into a list of their own, emptied before each panel.
template<typename Draw>
void DrawLoop(benchmark::State& state, Draw draw)
{
  TestSupport::ImGuiTestFrame frame;
  if (!CreateFrame(frame, state, false))
    return;
  ImDrawList list(ImGui::GetDrawListSharedData());
  const auto one = [&] {
    // The reset also clears the clip and texture stacks, so both are pushed again before anything
    // is drawn. The font atlas is the texture because filled shapes sample its white pixel.
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    draw(&list);
  };
  // An untimed first panel lets the list's buffers grow to full size. The reset keeps their
  // capacity, so the count that starts below leaves out this one-time growth.
  one();
  const u64 before = TestSupport::g_allocation_count.load(std::memory_order_relaxed);
  u64 panels = 0;
  for (auto _ : state)
  {
    one();
    panels++;
  }
  state.counters["allocations_per_panel"] = benchmark::Counter(
    static_cast<double>(TestSupport::g_allocation_count.load(std::memory_order_relaxed) - before) /
    static_cast<double>(panels));
  // Each panel starts by emptying the list, so this is the size of the last panel alone and shows
  // whether both benchmarks draw comparable geometry.
  state.counters["vertices"] = static_cast<double>(list.VtxBuffer.Size);
}

void BM_AttachedLEDPanel(benchmark::State& state)
{
  ImGuiManager::CyberLeadLEDSnapshot snapshot;
  // Row plus column parity picks the level: entry 1 (row 0, column 1) gives 3, and entry 96 (row
  // 1, column 0) also gives 3, where the index parity alone would give 0.
  for (u32 i = 0; i < snapshot.levels.size(); i++)
    snapshot.levels[i] = static_cast<u8>((((i / 96) + (i % 96)) & 1) * 3); // levels 0 and 3, a checkerboard
  snapshot.active = true;
  DrawLoop(state, [&snapshot](ImDrawList* list) {
    ImGuiManager::DrawCyberLeadLEDPanel(list, 0, 0, PANEL_WIDTH, PANEL_HEIGHT, snapshot, 0);
  });
}
BENCHMARK(BM_AttachedLEDPanel)->Unit(benchmark::kMicrosecond);

// The same rectangles and rounding from a table, without the panel's arithmetic and palette.
void BM_PlainFilledRectangles(benchmark::State& state)
{
  // Entry 0 is the black background and the 16 * 96 = 1536 dots follow in row order, computed here
  // so that the timed loop only reads them.
  std::vector<ImVec4> rects;
  rects.push_back(ImVec4(0, 0, PANEL_WIDTH, PANEL_HEIGHT));
  const s32 gap = ImGuiManager::GetCyberLeadLEDDotGap(PANEL_WIDTH, PANEL_HEIGHT);
  for (u32 r = 0; r < 16; r++)
  {
    for (u32 c = 0; c < 96; c++)
    {
      const auto dot = ImGuiManager::GetCyberLeadLEDDot(0, 0, PANEL_WIDTH, PANEL_HEIGHT, gap, r, c);
      rects.push_back(ImVec4(dot.left, dot.top, dot.right, dot.bottom));
    }
  }
  DrawLoop(state, [&rects](ImDrawList* list) {
    list->AddRectFilled(ImVec2(rects[0].x, rects[0].y), ImVec2(rects[0].z, rects[0].w), IM_COL32(0, 0, 0, 0xFF));
    // Starts at 1 to pass over the background. With 96 dots to a row, odd entries are the even
    // columns, so 768 dots get each colour, as many as the panel has at each level.
    for (size_t i = 1; i < rects.size(); i++)
    {
      list->AddRectFilled(ImVec2(rects[i].x, rects[i].y), ImVec2(rects[i].z, rects[i].w),
                          (i & 1) ? IM_COL32(0xFF, 0xD2, 0x40, 0xFF) : IM_COL32(0x14, 0x10, 0x08, 0xFF), 1.0f);
    }
  });
}
BENCHMARK(BM_PlainFilledRectangles)->Unit(benchmark::kMicrosecond);

constexpr u32 PROGRESS_STEPS = 10000;
constexpr double PROGRESS_SECONDS = 1.5;

// The factory may return anything whose operator* yields a ProgressCallback. A new object is made
// for each iteration, so its construction and destruction are part of the measured time.
template<typename MakeCallback>
void ProgressJob(benchmark::State& state, MakeCallback make_callback)
{
  TestSupport::ImGuiTestFrame frame;
  if (!CreateFrame(frame, state, true))
    return;
  // The cast relies on CreateFrame having asked for RenderAPI::None.
  auto& device = static_cast<TestSupport::NullGPUDevice&>(*g_gpu_device);
  u32 redraws = 0;
  for (auto _ : state)
  {
    const u32 before = device.GetPresentCount();
    auto callback = make_callback();
    ProgressCallback& progress = *callback;
    progress.SetStatusText("Loading...");
    progress.SetProgressRange(PROGRESS_STEPS);
    for (u32 i = 1; i <= PROGRESS_STEPS; i++)
    {
      // Moves the fake clock 1.5 s / 10,000 = 0.15 ms before each report.
      frame.Advance(PROGRESS_SECONDS / PROGRESS_STEPS);
      progress.SetProgressValue(i);
    }
    // Overwritten by each iteration, so the counter reports the last job and not a sum. It is read
    // before the callback is destroyed.
    redraws = device.GetPresentCount() - before;
  }
  state.counters["redraws"] = redraws;
}

void BM_ProgressJobOnTheLoadingScreen(benchmark::State& state)
{
  ProgressJob(state, [] { return std::make_unique<HostInterfaceProgressCallback>(); });
}
BENCHMARK(BM_ProgressJobOnTheLoadingScreen)->Unit(benchmark::kMillisecond);

void BM_ProgressJobOnTheNullCallback(benchmark::State& state)
{
  // Lends out the shared null callback through the same operator* as a unique_ptr, but without
  // owning it, so nothing is deleted when a job ends.
  struct Null
  {
    ProgressCallback* callback = ProgressCallback::NullProgressCallback;
    ProgressCallback& operator*() const { return *callback; }
  };
  ProgressJob(state, [] { return Null(); });
}
BENCHMARK(BM_ProgressJobOnTheNullCallback)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
