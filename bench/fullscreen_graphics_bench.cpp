// One fullscreen frame of the Graphics settings page in its longest form (a hardware renderer with PGXP
// on) over a base layer in memory with the settings lock held, against one frame of the same rows
// (recorded from the page) drawn by the toolkit with fixed values and no settings reads, on a device
// without a GPU. The page's run reports its time over the fixed rows' ("ratio"); the rows' conditions
// are read once per frame, so it stays within 2.
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"

#include "util/imgui_fullscreen.h"

#include "common/memory_settings_interface.h"

#include "support/imgui_test_frame.h"

#include "fullscreen_bench_frame.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

// Per-frame time of the fixed rows, for the page's ratio; the fixed run comes first.
double s_fixed_frame_ns = 0.0;

void GraphicsPage(benchmark::State& state, bool through_settings)
{
  TestSupport::ImGuiTestFrame frame;
  if (!CreateFullscreenBenchFrame(frame, state))
    return;

  MemorySettingsInterface si;
  si.SetStringValue("GPU", "Renderer", "Vulkan");
  si.SetBoolValue("GPU", "PGXPEnable", true);
  si.SetUIntValue("GPU", "ResolutionScale", 4);
  si.SetStringValue("GPU", "DownsampleMode", "Box");
  Host::Internal::SetBaseSettingsLayer(&si);

  const auto draw = [&](const std::function<void()>& page) {
    ImGuiFullscreen::BeginLayout();
    if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, "bench_page",
                                               ImGuiFullscreen::ColorBackground))
    {
      const auto lock = Host::GetSettingsLock();
      page();
    }
    ImGuiFullscreen::EndFullscreenWindow();
    ImGuiFullscreen::EndLayout();
    frame.StepFrame(1.0 / 60.0);
  };

  // The page's rows as it draws them, replayed with the same texts and fixed values.
  std::vector<ImGuiFullscreen::MenuRowRecord> rows;
  ImGuiFullscreen::SetMenuRowRecorder(&rows);
  draw(&FullscreenUI::DrawGraphicsSettingsPage);
  ImGuiFullscreen::SetMenuRowRecorder(nullptr);
  const auto fixed_rows = [&rows]() {
    using ImGuiFullscreen::MenuRowKind;
    ImGuiFullscreen::BeginMenuButtons();
    for (const ImGuiFullscreen::MenuRowRecord& row : rows)
    {
      switch (row.kind)
      {
        case MenuRowKind::Heading:
          ImGuiFullscreen::MenuHeading(row.title.c_str());
          break;
        case MenuRowKind::Toggle:
        {
          bool value = (row.value == "true");
          ImGuiFullscreen::ToggleButton(row.title.c_str(), row.summary.c_str(), &value, row.enabled);
          break;
        }
        default:
          ImGuiFullscreen::MenuButtonWithValue(row.title.c_str(), row.summary.c_str(), row.value.c_str(),
                                               row.enabled);
          break;
      }
    }
    ImGuiFullscreen::EndMenuButtons();
  };
  const std::function<void()> page =
    through_settings ? std::function<void()>(&FullscreenUI::DrawGraphicsSettingsPage) : fixed_rows;

  for (int i = 0; i < 60; i++)
    draw(page);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    draw(page);
  const double frame_ns =
    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
    static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows.size());
  if (!through_settings)
    s_fixed_frame_ns = frame_ns;
  else if (s_fixed_frame_ns > 0.0)
    state.counters["ratio"] = frame_ns / s_fixed_frame_ns;

  Host::Internal::SetBaseSettingsLayer(nullptr);
  ImGuiFullscreen::Shutdown();
}

BENCHMARK_CAPTURE(GraphicsPage, fixed_rows, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GraphicsPage, graphics_page, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
