// The ImGui host layer's frame with 20 live on-screen messages against an empty frame of the same
// context (messages drawn, draw data built), and the heap allocations of a steady frame: operator new
// and Dear ImGui's own allocator together.
#include "support/imgui_allocation_counter.h"
#include "support/imgui_test_frame.h"

#include "util/imgui_manager.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

namespace {

void OSDFrame(benchmark::State& state, int messages)
{
  TestSupport::CountImGuiAllocations();
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  if (!frame.Create(options, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  for (int i = 0; i < messages; i++)
    ImGuiManager::ShowOSDMessage(fmt::format("Message {}: state saved to slot {}.", i, i % 10), 1.0e6f);

  const auto one_frame = [&frame] {
    ImGuiManager::RenderOSDMessages();
    ImGui::Render();
    frame.StepFrame(1.0 / 60.0);
  };
  // Past the fade-in and the slides, with the draw lists at their full size.
  for (int i = 0; i < 120; i++)
    one_frame();

  const u64 before = TestSupport::AllocationsWithImGui();
  u64 frames = 0;
  for (auto _ : state)
  {
    one_frame();
    frames++;
  }
  state.counters["allocations_per_frame"] =
    benchmark::Counter(static_cast<double>(TestSupport::AllocationsWithImGui() - before) /
                       static_cast<double>(frames));
}

BENCHMARK_CAPTURE(OSDFrame, empty, 0);
BENCHMARK_CAPTURE(OSDFrame, twenty_messages, 20);

} // namespace

BENCHMARK_MAIN();
