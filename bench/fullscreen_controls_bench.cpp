// One fullscreen frame of the Controls page with four configured ports of 20 controls each, every
// control bound, against one frame of the settings window's Advanced page, on a device without a GPU
// with the settings lock held. "time_per_row" is the frame's time over the rows it drew: the Controls
// page's layout lookups and effective-value reads should keep it within twice the Advanced page's.
#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_input_private.h"
#include "core/arcade/arcade_test_util.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"

#include "util/imgui_fullscreen.h"

#include "common/memory_settings_interface.h"

#include "fullscreen_bench_frame.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int CONTROLS_PER_LAYOUT = 20;

// Four layouts of 20 controls: two sticks, a wheel (its Steering an axis) and a mahjong panel.
std::string MakeLayouts()
{
  static constexpr std::array<const char*, 4> LAYOUTS = {"stick_a: {displayName: Stick A, controllerType: arcade",
                                                         "stick_b: {displayName: Stick B, controllerType: arcade",
                                                         "wheel: {displayName: Wheel, controllerType: driving",
                                                         "panel: {displayName: Panel, controllerType: mahjong"};
  std::string yaml = "controlLayouts:\n";
  for (const char* layout : LAYOUTS)
  {
    yaml += fmt::format("  {}, bindings: [", layout);
    for (int i = 0; i < CONTROLS_PER_LAYOUT; i++)
    {
      if (i == 0 && std::string_view(layout).starts_with("wheel"))
        yaml += "{key: Steering, displayName: Steering, kind: axis}";
      else
        yaml += fmt::format("{}{{key: Control{}, displayName: Control {}}}", (i == 0) ? "" : ", ", i, i);
    }
    yaml += "]}\n";
  }
  return yaml;
}

void ConfigurePorts(SettingsInterface& si)
{
  static constexpr std::array<std::pair<const char*, const char*>, 4> PORTS = {
    {{"arcade", "stick_a"}, {"arcade", "stick_b"}, {"driving", "wheel"}, {"mahjong", "panel"}}};
  for (size_t port = 0; port < PORTS.size(); port++)
  {
    const std::string section = fmt::format("ArcadeControllerPort{}", port + 1);
    si.SetStringValue(section.c_str(), "Type", PORTS[port].first);
    si.SetStringValue(section.c_str(), "Layout", PORTS[port].second);
    si.SetStringValue(section.c_str(), "Steering", "Keyboard/Left");
    for (int i = 1; i < CONTROLS_PER_LAYOUT; i++)
      si.SetStringValue(section.c_str(), fmt::format("Control{}", i).c_str(), fmt::format("Keyboard/F{}", i).c_str());
  }
  si.SetBoolValue("ArcadeControllerPort3", "UseButtonsAsAxis", true);
}

void PageFrame(benchmark::State& state, bool controls)
{
  TestSupport::ImGuiTestFrame frame;
  MemorySettingsInterface si;
  if (!CreateFullscreenBenchFrame(frame, state))
    return;
  Host::Internal::SetBaseSettingsLayer(&si);

  Arcade::InstallCoreHooks();
  ArcadeTest::DatabaseFixture database;
  ArcadeInput::Internal::ResetLayoutTablesForTest();
  if (!database.Load(ArcadeTest::MakeDocument("  game1: {" + ArcadeTest::GameFields() + "}\n", MakeLayouts())))
  {
    state.SkipWithError("The arcade database did not load.");
    Host::Internal::SetBaseSettingsLayer(nullptr);
    return;
  }
  ConfigurePorts(si);

  std::vector<ImGuiFullscreen::MenuRowRecord> rows;
  const auto one_frame = [&]() {
    ImGuiFullscreen::BeginLayout();
    if (ImGuiFullscreen::BeginFullscreenWindow(ImVec2(0.0f, 0.0f), ImGui::GetIO().DisplaySize, "bench_page",
                                               ImGuiFullscreen::ColorBackground))
    {
      const auto lock = Host::GetSettingsLock();
      if (controls)
        FullscreenUI::DrawControlsSettingsPage();
      else
        FullscreenUI::DrawAdvancedSettingsPage();
    }
    ImGuiFullscreen::EndFullscreenWindow();
    ImGuiFullscreen::EndLayout();
    frame.StepFrame(1.0 / 60.0);
  };

  for (int i = 0; i < 60; i++)
    one_frame();
  // The rows one frame draws, counted outside the timed frames.
  ImGuiFullscreen::SetMenuRowRecorder(&rows);
  one_frame();
  ImGuiFullscreen::SetMenuRowRecorder(nullptr);

  for (auto _ : state)
    one_frame();

  state.counters["rows"] = static_cast<double>(rows.size());
  state.counters["time_per_row"] = benchmark::Counter(static_cast<double>(state.iterations()) * rows.size(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Host::Internal::SetBaseSettingsLayer(nullptr);
  ArcadeInput::Internal::ResetLayoutTablesForTest();
  ImGuiFullscreen::Shutdown();
}

BENCHMARK_CAPTURE(PageFrame, advanced_page, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PageFrame, controls_four_ports, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
