// Binding dispatch cost: InvokeEvents over 200 bindings (20 of them chords), fed the events of a
// 1000 Hz pad whose 32 controls all change every report (32,000 events a second).
#include "util/input_manager.h"

#include "common/memory_settings_interface.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <vector>

namespace {

constexpr double PAD_EVENTS_PER_SECOND = 32000.0;

// The handlers keep the raw pointer, so sink has to outlive every event dispatched to these
// bindings.
void RegisterBindings(s32* sink)
{
  MemorySettingsInterface empty;
  InputManager::ReloadBindings(empty, empty);
  const InputManager::ButtonHandler handler = [sink](s32 v) { *sink += v; };
  // Fills buttons 0 to 63 of pointers 0 and 1, then 0 to 51 of pointer 2. Only pointer 0 receives
  // events, so the rest are there to be searched past.
  for (u32 i = 0; i < 180; i++)
    InputManager::AddBinding(fmt::format("Pointer-{}/Button{}", i / 64, i % 64), handler);
  // Neighbouring chords share a button: Button1 belongs to 0 & 1 and to 1 & 2, besides its single
  // binding.
  for (u32 i = 0; i < 20; i++)
    InputManager::AddBinding(fmt::format("Pointer-0/Button{} & Pointer-0/Button{}", i, i + 1), handler);
}

void BM_InvokeEvents(benchmark::State& state)
{
  s32 sink = 0;
  RegisterBindings(&sink);
  std::vector<InputBindingKey> keys;
  for (u32 i = 0; i < 32; i++)
    keys.push_back(InputManager::MakePointerButtonKey(0, i));

  u64 events = 0;
  float value = 1.0f;
  for (auto _ : state)
  {
    for (const InputBindingKey key : keys)
      benchmark::DoNotOptimize(InputManager::InvokeEvents(key, value));
    // Alternates 1 and 0, so each pass presses or releases all 32 buttons and no event repeats the
    // previous value.
    value = 1.0f - value;
    events += keys.size();
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(static_cast<s64>(events));
  // A rate of 3,200,000 events a second would show as 100.
  state.counters["x_realtime"] =
    benchmark::Counter(static_cast<double>(events) / PAD_EVENTS_PER_SECOND, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InvokeEvents);

} // namespace

BENCHMARK_MAIN();
