// The fullscreen toolkit on a device without a GPU for the settings page benchmarks: fonts loaded,
// dark theme, layout scale set.
#pragma once

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include "support/imgui_test_frame.h"

#include <benchmark/benchmark.h>

// False, with the benchmark skipped, when the frame cannot be made.
inline bool CreateFullscreenBenchFrame(TestSupport::ImGuiTestFrame& frame, benchmark::State& state)
{
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  if (!frame.Create(options, &error) || !ImGuiManager::AddFullscreenFontsIfMissing())
  {
    state.SkipWithError("No ImGui frame.");
    return false;
  }
  ImGuiFullscreen::SetTheme(false);
  ImGuiFullscreen::UpdateLayoutScale();
  return true;
}
