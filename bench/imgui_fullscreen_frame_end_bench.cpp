// The fullscreen frame end with 10 notifications, a toast and a footer legend against an empty
// fullscreen frame end, on a context without a GPU (the frame's draw data built).
#include "support/imgui_test_frame.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

namespace {

void FrameEnd(benchmark::State& state, bool busy)
{
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  if (!frame.Create(options, &error) || !ImGuiManager::AddFullscreenFontsIfMissing())
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  ImGuiFullscreen::SetTheme(false);
  if (busy)
  {
    for (int i = 0; i < 10; i++)
    {
      ImGuiFullscreen::AddNotification(fmt::format("note_{}", i), 1.0e6f, fmt::format("Achievement {} unlocked", i),
                                       "Finish the first stage without losing a life.", {});
    }
    ImGuiFullscreen::ShowToast({}, "No save states found.", 1.0e6f);
  }

  const auto one_frame = [&frame, busy] {
    ImGuiFullscreen::BeginLayout();
    if (busy)
      ImGuiFullscreen::SetFooterText("\xE2\x87\x93 Select    \xE2\x87\x92 Back");
    ImGuiFullscreen::EndLayout();
    ImGui::Render();
    frame.StepFrame(1.0 / 60.0);
  };
  // Past the fades, with the draw lists at their full size.
  for (int i = 0; i < 120; i++)
    one_frame();
  for (auto _ : state)
    one_frame();

  ImGuiFullscreen::ShowToast({}, {}, 0.0f);
  ImGuiFullscreen::Shutdown();
}

BENCHMARK_CAPTURE(FrameEnd, empty, false);
BENCHMARK_CAPTURE(FrameEnd, notifications_toast_footer, true);

} // namespace

BENCHMARK_MAIN();
