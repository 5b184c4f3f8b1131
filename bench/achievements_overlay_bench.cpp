// One fullscreen frame of the achievement indicators (5 challenge badges, a progress indicator and 4
// leaderboard trackers, all faded in) against one fullscreen frame of five plain text lines in the same
// ImGui harness without a GPU (layout begun and ended, draw data built), and the heap allocations of a
// steady frame: operator new and Dear ImGui's own allocator together.
#include "support/imgui_allocation_counter.h"
#include "support/imgui_test_frame.h"

#include "core/achievements/achievements_private.h"
#include "core/settings.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// The harness with the fullscreen fonts and the toolkit, whose placeholder every badge shows.
class OverlayHarness
{
public:
  OverlayHarness()
  {
    TestSupport::CountImGuiAllocations();
    TestSupport::ImGuiTestFrame::Options options;
    options.api = RenderAPI::None;
    Error error;
    if (!m_frame.Create(options, &error))
    {
      m_error = error.GetDescription();
      return;
    }
    if (!ImGuiManager::AddFullscreenFontsIfMissing() || !ImGuiFullscreen::Initialize("images/placeholder.png"))
    {
      m_error = "The fullscreen fonts or the placeholder image are missing.";
      return;
    }
    ImGuiFullscreen::UpdateLayoutScale();
    m_ready = true;
  }

  ~OverlayHarness()
  {
    auto& state = Achievements::s_state;
    state.active_challenge_indicators.clear();
    state.active_progress_indicator.reset();
    state.active_leaderboard_trackers.clear();
    state.game_id = 0;
    ImGuiFullscreen::Shutdown();
  }

  bool Ready(benchmark::State& state) const
  {
    if (!m_ready)
      state.SkipWithError(m_error.c_str());
    return m_ready;
  }

  // The indicators of a game with challenges, a measured achievement and running leaderboards.
  void ShowIndicators()
  {
    auto& state = Achievements::s_state;
    state.game_id = 1;
    g_settings.achievements_overlays = true;
    const Timer::Value shown = ImGuiManager::GetCurrentTime();
    for (u32 i = 0; i < m_cheevos.size(); i++)
    {
      RCClient::Achievement& cheevo = m_cheevos[i];
      cheevo.title = "Challenge";
      cheevo.description = "";
      std::snprintf(cheevo.badge_name, sizeof(cheevo.badge_name), "%u", 100 + i);
      std::strcpy(cheevo.measured_progress, "1,234/5,000");
      cheevo.id = 100 + i;
      if (i < 5)
        state.active_challenge_indicators.push_back({&cheevo, fmt::format("/bench/badge_{}.png", i), shown, true});
    }
    state.active_progress_indicator = Achievements::ProgressIndicator{&m_cheevos[5], "/bench/badge_5.png", shown, true};
    for (u32 i = 0; i < 4; i++)
      state.active_leaderboard_trackers.push_back({i, fmt::format("{}:{:02}.{:02}", i, 10 + i, 20 + i), shown, true});
  }

  void Frame(const std::function<void()>& body)
  {
    m_frame.StepFrame(1.0 / 60.0);
    ImGuiFullscreen::BeginLayout();
    body();
    ImGuiFullscreen::EndLayout();
    ImGui::Render();
  }

  template<typename Body>
  void Run(benchmark::State& state, Body body)
  {
    // Past the fade-in, with the draw lists at their full size.
    for (int i = 0; i < 120; i++)
      Frame(body);
    const u64 before = TestSupport::AllocationsWithImGui();
    u64 frames = 0;
    for (auto _ : state)
    {
      Frame(body);
      frames++;
    }
    state.counters["allocations_per_frame"] =
      benchmark::Counter(static_cast<double>(TestSupport::AllocationsWithImGui() - before) /
                       static_cast<double>(frames));
    // What the indicators put into the background list of the last frame.
    state.counters["background_vertices"] = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
  }

private:
  TestSupport::ImGuiTestFrame m_frame;
  std::array<RCClient::Achievement, 6> m_cheevos = {};
  std::string m_error;
  bool m_ready = false;
};

void PlainTextLines(benchmark::State& state)
{
  OverlayHarness harness;
  if (!harness.Ready(state))
    return;
  harness.Run(state, [] {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), display, "bench_lines",
                                               ImVec4(0.0f, 0.0f, 0.0f, 0.0f)))
    {
      ImGui::PushFont(ImGuiFullscreen::g_medium_font);
      for (const char* line : {"First line of text", "Second line of text", "Third line of text",
                               "Fourth line of text", "Fifth line of text"})
        ImGui::TextUnformatted(line);
      ImGui::PopFont();
    }
    ImGuiFullscreen::EndFullscreenWindow();
  });
}

void GameOverlays(benchmark::State& state)
{
  OverlayHarness harness;
  if (!harness.Ready(state))
    return;
  harness.ShowIndicators();
  harness.Run(state, [] { Achievements::DrawGameOverlays(); });
}

BENCHMARK(PlainTextLines);
BENCHMARK(GameOverlays);

} // namespace

BENCHMARK_MAIN();
