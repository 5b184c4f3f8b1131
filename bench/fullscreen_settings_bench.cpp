// One fullscreen frame of a settings page of 30 rows (10 toggles, 10 enumerations, 10 integer ranges)
// drawn by the setting rows over a base layer in memory with the settings lock held, against the same
// 30 rows drawn by the toolkit with fixed values and no settings reads, on a device without a GPU. The
// rows' frame reports the time the settings lock is held per frame ("lock_ns").
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/settings.h"

#include "util/imgui_fullscreen.h"

#include "common/memory_settings_interface.h"
#include "common/timer.h"

#include "support/imgui_test_frame.h"

#include "fullscreen_bench_frame.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <optional>
#include <string>

namespace {

// The row number gives the kind: with 10 per kind, rows 0 to 9 are toggles, 10 to 19 enumerations
// and 20 to 29 integer ranges.
constexpr int ROWS_PER_KIND = 10;

// Titles and keys are formatted once, before the frames run, so text formatting here adds nothing
// to the timed loop. The C strings handed to the rows stay valid because the object is const and
// outlives the frames.
struct RowNames
{
  std::array<std::string, ROWS_PER_KIND * 3> titles;
  std::array<std::string, ROWS_PER_KIND * 3> keys;
  RowNames()
  {
    for (int i = 0; i < ROWS_PER_KIND * 3; i++)
    {
      titles[i] = fmt::format("Row {}", i);
      keys[i] = fmt::format("Key{}", i);
    }
  }
};

// Both variants run the same page lambda with the same titles and summaries; `through_settings`
// decides whether a row gets the layer and a key or a ready value.
void SettingsRows(benchmark::State& state, bool through_settings)
{
  TestSupport::ImGuiTestFrame frame;
  if (!CreateFullscreenBenchFrame(frame, state))
    return;

  MemorySettingsInterface si;
  Host::Internal::SetBaseSettingsLayer(&si);
  const RowNames names;
  // Each pass stores one value of each kind. For i = 3, Key3 is true, Key13 is "Borders" and Key23
  // is 3.
  for (int i = 0; i < ROWS_PER_KIND; i++)
  {
    si.SetBoolValue("Bench", names.keys[i].c_str(), (i & 1) != 0);
    si.SetStringValue("Bench", names.keys[ROWS_PER_KIND + i].c_str(), "Borders");
    si.SetIntValue("Bench", names.keys[ROWS_PER_KIND * 2 + i].c_str(), i);
  }

  u64 lock_ticks = 0;
  const auto page = [&]() {
    for (int i = 0; i < ROWS_PER_KIND; i++)
    {
      const char* title = names.titles[i].c_str();
      const char* key = names.keys[i].c_str();
      if (through_settings)
      {
        FullscreenUI::DrawToggleSetting(&si, title, "A toggle row.", "Bench", key, false);
      }
      else
      {
        // Follows the stored pattern, odd rows on and even rows off, so both variants show the
        // same toggles.
        bool value = (i & 1) != 0;
        ImGuiFullscreen::ToggleButton(title, "A toggle row.", &value);
      }
    }
    for (int i = ROWS_PER_KIND; i < ROWS_PER_KIND * 2; i++)
    {
      const char* title = names.titles[i].c_str();
      if (through_settings)
      {
        FullscreenUI::DrawEnumSetting(&si, title, "An enumeration row.", "Bench", names.keys[i].c_str(),
                                      DisplayCropMode::Overscan, &Settings::ParseDisplayCropMode,
                                      &Settings::GetDisplayCropModeName, &Settings::GetDisplayCropModeDisplayName,
                                      DisplayCropMode::Count);
      }
      else
      {
        // The label is ready-made, so this side does no parsing or name lookup.
        ImGuiFullscreen::MenuButtonWithValue(title, "An enumeration row.", "All Borders");
      }
    }
    for (int i = ROWS_PER_KIND * 2; i < ROWS_PER_KIND * 3; i++)
    {
      const char* title = names.titles[i].c_str();
      if (through_settings)
      {
        FullscreenUI::DrawIntRangeSetting(&si, title, "A range row.", "Bench", names.keys[i].c_str(), 0, 0, 100,
                                          "%d frames");
      }
      else
      {
        ImGuiFullscreen::MenuButtonWithValue(title, "A range row.", "5 frames");
      }
    }
  };

  const auto one_frame = [&]() {
    ImGuiFullscreen::BeginLayout();
    if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, "bench_page",
                                               ImGuiFullscreen::ColorBackground))
    {
      ImGuiFullscreen::BeginMenuButtons();
      if (through_settings)
      {
        // The clock starts once the lock is held, so waiting for it is not counted. The lock is
        // released at the end of this block, before the menu is closed.
        const auto lock = Host::GetSettingsLock();
        const u64 start = Timer::GetCurrentValue();
        page();
        lock_ticks += Timer::GetCurrentValue() - start;
      }
      else
      {
        page();
      }
      ImGuiFullscreen::EndMenuButtons();
    }
    ImGuiFullscreen::EndFullscreenWindow();
    ImGuiFullscreen::EndLayout();
    frame.StepFrame(1.0 / 60.0);
  };

  // Sixty untimed frames, one second at the 1/60 step, let the page settle before measuring.
  for (int i = 0; i < 60; i++)
    one_frame();
  // The warm-up frames went through the same lambda and added their ticks. Without this reset they
  // would be divided among the timed iterations and raise the result.
  lock_ticks = 0;
  for (auto _ : state)
    one_frame();
  // The fixed variant takes no lock, so its sum stays zero and is not reported.
  if (through_settings)
  {
    // A plain counter is reported as given, so the division by iterations is done here: 60,000 ns
    // over 20 iterations gives 3000 ns a frame.
    state.counters["lock_ns"] = benchmark::Counter(
      Timer::ConvertValueToNanoseconds(lock_ticks) / static_cast<double>(state.iterations()));
  }
  // Uninstalled while `si` still exists, since it is destroyed when this function returns.
  Host::Internal::SetBaseSettingsLayer(nullptr);
  ImGuiFullscreen::Shutdown();
}

BENCHMARK_CAPTURE(SettingsRows, toolkit_fixed_values, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SettingsRows, setting_rows, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
