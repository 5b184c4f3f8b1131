// The fullscreen interface's frame with no window open (as over a running game) against an empty frame
// of the same ImGui context, on a graphics device without a GPU: what the interface adds to every
// presented frame once it has been started.
#include "core/fullscreen_ui_private.h"

#include "support/imgui_test_frame.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

void Frame(benchmark::State& state, bool fullscreen_ui)
{
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  if (!frame.Create(options, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  if (fullscreen_ui)
  {
    if (!FullscreenUI::Initialize())
    {
      state.SkipWithError("The fullscreen interface did not start.");
      return;
    }
    FullscreenUI::Internal::s_state.current_main_window = FullscreenUI::MainWindowType::None;
  }

  const auto one_frame = [&frame] {
    FullscreenUI::Render();
    ImGui::Render();
    frame.StepFrame(1.0 / 60.0);
  };
  for (int i = 0; i < 60; i++)
    one_frame();
  for (auto _ : state)
    one_frame();
  FullscreenUI::Shutdown();
}

BENCHMARK_CAPTURE(Frame, empty, false);
BENCHMARK_CAPTURE(Frame, fullscreen_ui_no_window, true);

} // namespace

BENCHMARK_MAIN();
