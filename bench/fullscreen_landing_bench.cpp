// The landing page's frame (heading, four tiles, footer) against an empty fullscreen frame (the
// toolkit's layout begun and ended, nothing in it), on llvmpipe at 1280 x 720: what the landing page
// costs to build each frame. The frames are built and handed to ImGui, not drawn.
#include "core/fullscreen_ui_private.h"

#include "util/imgui_fullscreen.h"

#include "support/imgui_test_frame.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

void Frame(benchmark::State& state, bool landing)
{
  TestSupport::ImGuiTestFrame frame;
  Error error;
  if (!frame.Create({}, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  if (!FullscreenUI::Initialize())
  {
    state.SkipWithError("The fullscreen interface did not start.");
    return;
  }

  const auto one_frame = [&frame, landing] {
    if (landing)
    {
      FullscreenUI::Render();
    }
    else
    {
      ImGuiFullscreen::BeginLayout();
      ImGuiFullscreen::EndLayout();
    }
    ImGui::Render();
    frame.StepFrame(1.0 / 60.0);
  };
  // The tile pictures are loaded and the highlight has settled.
  for (int i = 0; i < 60; i++)
    one_frame();
  for (auto _ : state)
    one_frame();
  FullscreenUI::Shutdown();
}

BENCHMARK_CAPTURE(Frame, empty_layout, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, landing_page, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
