// A frame of a 30-row settings-like list of the fullscreen toolkit (headings, switches, value rows,
// with the highlight on one row) against a frame of 30 plain ImGui selectables in the same window:
// the rows should cost at most three times as much. Every row is on screen; draw data is built.
#include "support/imgui_test_frame.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 30;

enum class List
{
  FullscreenRows,
  Selectables,
};

void ListFrame(benchmark::State& state, List list)
{
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  options.width = 1280;
  options.height = 2200; // 30 rows of 70 pixels
  Error error;
  if (!frame.Create(options, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  ImGuiFullscreen::UpdateLayoutScale();
  if (!ImGuiManager::AddFullscreenFontsIfMissing())
  {
    state.SkipWithError("no fullscreen fonts");
    return;
  }
  ImGuiFullscreen::SetTheme(false);

  std::vector<std::string> titles, values;
  for (int i = 0; i < ROWS; i++)
  {
    titles.push_back(fmt::format("Setting {}", i));
    values.push_back(fmt::format("{} %", i * 10));
  }
  bool switches[ROWS] = {};

  const auto one_frame = [&] {
    ImGuiFullscreen::BeginLayout();
    ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, "list",
                                           ImGuiFullscreen::ColorBackground);
    ImGuiFullscreen::ApplyPendingFocusReset();
    if (list == List::FullscreenRows)
    {
      ImGuiFullscreen::BeginMenuButtons();
      for (int i = 0; i < ROWS; i++)
      {
        if (i % 10 == 0)
          ImGuiFullscreen::MenuHeading(titles[i].c_str());
        else if (i % 2 == 0)
          ImGuiFullscreen::ToggleButton(titles[i].c_str(), "Turns the setting on or off.", &switches[i]);
        else
          ImGuiFullscreen::MenuButtonWithValue(titles[i].c_str(), "Chooses a value.", values[i].c_str());
      }
      ImGuiFullscreen::EndMenuButtons();
    }
    else
    {
      for (int i = 0; i < ROWS; i++)
        ImGui::Selectable(titles[i].c_str());
    }
    ImGuiFullscreen::EndFullscreenWindow();
    ImGuiFullscreen::EndLayout();
    ImGui::Render();
    frame.StepFrame(1.0 / 60.0);
  };

  // The keyboard focus on a row, so that the highlight is drawn and animated.
  ImGuiFullscreen::QueueResetFocus(ImGuiFullscreen::FocusResetType::ViewChanged);
  ImGuiManager::AddKeyEvent(ImGuiManager::Key::DownArrow, true);
  ImGuiManager::AddKeyEvent(ImGuiManager::Key::DownArrow, false);
  for (int i = 0; i < 60; i++)
    one_frame();

  for (auto _ : state)
    one_frame();
}

// On a shared machine the fastest of several repetitions is the figure to compare
// (--benchmark_repetitions=10 --benchmark_enable_random_interleaving=true).
double Fastest(const std::vector<double>& times)
{
  return *std::min_element(times.begin(), times.end());
}

BENCHMARK_CAPTURE(ListFrame, selectables, List::Selectables)->ComputeStatistics("min", Fastest);
BENCHMARK_CAPTURE(ListFrame, fullscreen_rows, List::FullscreenRows)->ComputeStatistics("min", Fastest);

} // namespace

BENCHMARK_MAIN();
