// One fullscreen frame of each general settings page (game list, folders, system link, interface,
// audio, advanced) over a base layer in memory with the settings lock held, against one frame of the
// same rows (as the page drew them) drawn by the toolkit with fixed values, on a device without a GPU.
// Both frames alternate in each iteration; "page_us", "fixed_us" and their "ratio" are per frame.
#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"
#include "common/timer.h"

#include "support/imgui_test_frame.h"

#include "fullscreen_bench_frame.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ImGuiFullscreen::MenuRowKind;
using ImGuiFullscreen::MenuRowRecord;

// The rows recorded from the page, drawn with the values they showed and no settings reads.
void DrawFixedRows(const std::vector<MenuRowRecord>& rows)
{
  // The caller must already have the menu open. The rows are drawn in recorded order, and an empty
  // list draws nothing.
  for (const MenuRowRecord& row : rows)
  {
    // A row recorded with an empty summary is passed on as a null pointer, not as an empty text.
    const char* summary = row.summary.empty() ? nullptr : row.summary.c_str();
    switch (row.kind)
    {
      case MenuRowKind::Heading: ImGuiFullscreen::MenuHeading(row.title.c_str()); break;
      case MenuRowKind::Value:
        ImGuiFullscreen::MenuButtonWithValue(row.title.c_str(), summary, row.value.c_str(), row.enabled);
        break;
      case MenuRowKind::Toggle:
      {
        // The record keeps the state as text, so it is turned back into a bool. The toolkit gets
        // the address of a local, so a change made through it ends with this row.
        bool value = (row.value == "true");
        ImGuiFullscreen::ToggleButton(row.title.c_str(), summary, &value, row.enabled);
        break;
      }
      case MenuRowKind::ThreeWayToggle:
      {
        // One text carries three states: empty leaves the optional unset, "true" gives true and
        // other text gives false.
        std::optional<bool> value;
        if (!row.value.empty())
          value = (row.value == "true");
        ImGuiFullscreen::ThreeWayToggleButton(row.title.c_str(), summary, &value, row.enabled);
        break;
      }
      case MenuRowKind::Button:
      case MenuRowKind::Binding: ImGuiFullscreen::MenuButton(row.title.c_str(), summary, row.enabled); break;
    }
  }
}

// The steps depend on their order: settle the page, record its rows, settle the replay, then time
// both. The flag `fixed` selects what the shared one_frame lambda draws, so both sides go through
// the same window, layout and frame step.
void PageFrame(benchmark::State& state, void (*page)())
{
  TestSupport::ImGuiTestFrame frame;
  // Returning here is before the settings layer is installed, so there is nothing to undo.
  if (!CreateFullscreenBenchFrame(frame, state))
    return;

  MemorySettingsInterface si;
  Host::Internal::SetBaseSettingsLayer(&si);
  si.SetStringList("GameList", "Paths", {"/games/arcade", "/games/namco"});
  si.SetStringList("GameList", "RecursivePaths", {"/media/roms"});
  si.SetStringValue("Audio", "StretchMode", "TimeStretch");
  si.SetBoolValue("SystemLink", "Enabled", true);
  // Reads the layer, so the path lists above have to be stored first.
  FullscreenUI::GetGameListDirectories(si);
  // These folders are globals. One fixed path for all of them keeps the row texts the same on
  // every machine.
  for (std::string* folder : {&EmuFolders::Cache, &EmuFolders::Covers, &EmuFolders::Bezels, &EmuFolders::Crosshairs,
                              &EmuFolders::SaveStates, &EmuFolders::Screenshots, &EmuFolders::Videos})
  {
    *folder = "/home/user/.local/share/vorlax/folder";
  }

  std::vector<MenuRowRecord> rows;
  bool fixed = false;
  const auto one_frame = [&]() {
    ImGuiFullscreen::BeginLayout();
    if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, "bench_page",
                                               ImGuiFullscreen::ColorBackground))
    {
      // The recorded list holds rows alone, so the replay opens and closes the menu itself. It
      // takes no settings lock, which leaves the cost of locking on the page's side of the ratio.
      if (fixed)
      {
        ImGuiFullscreen::BeginMenuButtons();
        DrawFixedRows(rows);
        ImGuiFullscreen::EndMenuButtons();
      }
      else
      {
        const auto lock = Host::GetSettingsLock();
        page();
      }
    }
    ImGuiFullscreen::EndFullscreenWindow();
    ImGuiFullscreen::EndLayout();
    frame.StepFrame(1.0 / 60.0);
  };

  // The rows the page draws, taken from a settled frame.
  for (int i = 0; i < 30; i++)
    one_frame();
  // The recorder is on for a single frame; left on for more, the list would hold the page's rows
  // several times over and the replay would draw too many.
  ImGuiFullscreen::SetMenuRowRecorder(&rows);
  one_frame();
  // Detached before the replay, which walks this same vector, and before the vector goes out of
  // scope.
  ImGuiFullscreen::SetMenuRowRecorder(nullptr);
  fixed = true;
  // The replay gets its own untimed frames, so its first draws do not count against it.
  for (int i = 0; i < 30; i++)
    one_frame();

  u64 page_ticks = 0, fixed_ticks = 0;
  // The benchmark's own time per iteration covers a page frame and a fixed frame together, so the
  // two are also timed separately here. Alternating them spreads a slow spell of the machine over
  // both sums.
  for (auto _ : state)
  {
    fixed = false;
    u64 start = Timer::GetCurrentValue();
    one_frame();
    page_ticks += Timer::GetCurrentValue() - start;
    fixed = true;
    start = Timer::GetCurrentValue();
    one_frame();
    fixed_ticks += Timer::GetCurrentValue() - start;
  }
  const double iterations = static_cast<double>(state.iterations());
  // Ticks summed over the run become microseconds per frame: 3,000,000 ns over 100 iterations is
  // 3000 us in total, or 30 us a frame.
  const double page_us = Timer::ConvertValueToNanoseconds(page_ticks) / 1000.0 / iterations;
  const double fixed_us = Timer::ConvertValueToNanoseconds(fixed_ticks) / 1000.0 / iterations;
  state.counters["rows"] = static_cast<double>(rows.size());
  state.counters["page_us"] = page_us;
  state.counters["fixed_us"] = fixed_us;
  state.counters["ratio"] = page_us / fixed_us;

  // This state is global and outlives the run, so the list is emptied before the next page's
  // benchmark starts.
  FullscreenUI::Internal::s_state.game_list_folders.clear();
  // The layer is a local of this function and has to be uninstalled before it is destroyed.
  Host::Internal::SetBaseSettingsLayer(nullptr);
  ImGuiFullscreen::Shutdown();
}

BENCHMARK_CAPTURE(PageFrame, game_list, &FullscreenUI::DrawGameListSettingsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, folders, &FullscreenUI::DrawFoldersSettingsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, system_link, &FullscreenUI::DrawSystemLinkSettingsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, interface, &FullscreenUI::DrawInterfaceSettingsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, audio, &FullscreenUI::DrawAudioSettingsPage)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, advanced, &FullscreenUI::DrawAdvancedSettingsPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
