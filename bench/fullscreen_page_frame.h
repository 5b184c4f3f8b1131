// The frame the fullscreen page benchmarks draw in: ImGui on a device without a GPU with the
// fullscreen fonts and the dark theme, one full-display window per frame.
#pragma once

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include "support/imgui_test_frame.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace BenchSupport {

class FullscreenPageFrame
{
public:
  // False, with the benchmark skipped, when there is no frame to draw in.
  bool Create(benchmark::State& state)
  {
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    if (!m_frame.Create(options, &error) || !ImGuiManager::AddFullscreenFontsIfMissing())
    {
      state.SkipWithError("No ImGui frame.");
      return false;
    }
    ImGuiFullscreen::SetTheme(false);
    ImGuiFullscreen::UpdateLayoutScale();
    return true;
  }

  // One frame at 60 Hz with `body` drawn inside the window.
  template<typename Body>
  void Draw(const Body& body)
  {
    ImGuiFullscreen::BeginLayout();
    if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, "bench_page",
                                               ImGuiFullscreen::ColorBackground))
    {
      body();
    }
    ImGuiFullscreen::EndFullscreenWindow();
    ImGuiFullscreen::EndLayout();
    m_frame.StepFrame(1.0 / 60.0);
  }

private:
  TestSupport::ImGuiTestFrame m_frame;
};

} // namespace BenchSupport
