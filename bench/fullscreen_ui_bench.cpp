// The fullscreen interface's frame with no window open (as over a running game) against an empty frame
// of the same ImGui context, on a graphics device without a GPU: what the interface adds to every
// presented frame once it has been started. And the landing page's frame (heading, four tiles,
// footer) against an empty fullscreen layout (begun and ended, nothing in it) on llvmpipe at
// 1280 x 720; the frames are built and handed to ImGui, not drawn.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "util/imgui_fullscreen.h"

#include "support/imgui_test_frame.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

enum class Content
{
  Empty,       // the ImGui frame alone
  NoWindow,    // the interface started, no window open
  EmptyLayout, // the toolkit's layout, nothing in it
  Landing,     // the interface's landing page
};

void Frame(benchmark::State& state, Content content, RenderAPI api)
{
  TestSupport::ImGuiTestFrame frame;
  TestSupport::ImGuiTestFrame::Options options;
  options.api = api;
  Error error;
  if (!frame.Create(options, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  if (content != Content::Empty)
  {
    if (!FullscreenUI::Initialize())
    {
      state.SkipWithError("The fullscreen interface did not start.");
      return;
    }
    if (content == Content::NoWindow)
      FullscreenUI::Internal::s_state.current_main_window = FullscreenUI::MainWindowType::None;
  }

  const auto one_frame = [&frame, content] {
    if (content == Content::EmptyLayout)
    {
      ImGuiFullscreen::BeginLayout();
      ImGuiFullscreen::EndLayout();
    }
    else
    {
      FullscreenUI::Render();
    }
    ImGui::Render();
    frame.StepFrame(1.0 / 60.0);
  };
  // Pictures loaded, highlights settled.
  for (int i = 0; i < 60; i++)
    one_frame();
  for (auto _ : state)
    one_frame();
  FullscreenUI::Shutdown();
}

BENCHMARK_CAPTURE(Frame, empty, Content::Empty, RenderAPI::None);
BENCHMARK_CAPTURE(Frame, fullscreen_ui_no_window, Content::NoWindow, RenderAPI::None);
BENCHMARK_CAPTURE(Frame, empty_layout_llvmpipe, Content::EmptyLayout, RenderAPI::OpenGL)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, landing_page_llvmpipe, Content::Landing, RenderAPI::OpenGL)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
