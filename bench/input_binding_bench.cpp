// What a running binding capture costs each input event: InputManager::InvokeEvents of 10,000 axis
// events while the fullscreen interface's capture hook is installed and capturing (a hotkey chord of
// four axes held, so every event takes the settings lock and searches the observed and captured
// lists), against the same events with no hook. Both run on the emulation thread, as input does.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/system.h"

#include "util/input_manager.h"

#include "common/memory_settings_interface.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr int EVENTS = 10000;
constexpr u32 AXES = 4;

std::array<InputBindingKey, AXES> MakeAxes()
{
  std::array<InputBindingKey, AXES> keys;
  for (u32 i = 0; i < AXES; i++)
    keys[i] = InputManager::MakeSourceKey(InputSourceKind::SDL, 0, InputSubtype::Axis, i);
  return keys;
}

void AxisEvents(benchmark::State& state, bool capturing)
{
  MemorySettingsInterface si;
  Host::Internal::SetBaseSettingsLayer(&si);
  if (!System::CPUThreadInitialize(nullptr))
  {
    state.SkipWithError("No emulation thread.");
    return;
  }

  const std::array<InputBindingKey, AXES> axes = MakeAxes();
  if (capturing)
  {
    FullscreenUI::BeginInputBinding(&si, InputBindingInfo::Type::Axis, "Hotkeys", "Screenshot", "Save Screenshot");
    // Each axis pushed past half way joins the chord; held there, none completes it.
    for (const InputBindingKey& key : axes)
      InputManager::InvokeEvents(key, 0.2f);
    for (const InputBindingKey& key : axes)
      InputManager::InvokeEvents(key, 0.9f);
  }

  for (auto _ : state)
  {
    for (int i = 0; i < EVENTS; i++)
    {
      const float value = 0.6f + 0.0001f * static_cast<float>(i % 1000);
      benchmark::DoNotOptimize(InputManager::InvokeEvents(axes[i % AXES], value));
    }
  }
  state.SetItemsProcessed(state.iterations() * EVENTS);

  if (capturing && (!InputManager::HasHook() || si.ContainsValue("Hotkeys", "Screenshot")))
    state.SkipWithError("The capture ended during the run.");
  FullscreenUI::CancelInputBinding();
  System::CPUThreadShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

void BM_AxisEventsWithoutHook(benchmark::State& state)
{
  AxisEvents(state, false);
}
void BM_AxisEventsWhileCapturing(benchmark::State& state)
{
  AxisEvents(state, true);
}

BENCHMARK(BM_AxisEventsWithoutHook)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AxisEventsWhileCapturing)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
