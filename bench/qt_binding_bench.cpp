// A listening binding button's intercept hook on the dispatching thread, its queued call
// included, against a bare queued call of an empty function to the same button. Posted calls are
// delivered every 256 events in both, so neither queue grows without bound.
#include "qt/inputbindingwidgets.h"

#include "util/input_manager.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int DRAIN_EVERY = 256;

void BM_HookEvent(benchmark::State& state)
{
  InputBindingWidget button(nullptr, nullptr, InputBindingInfo::Type::Button, "Bench", "Key");
  button.click();
  // Below the press threshold: every event reaches the button and none ends listening.
  const InputBindingKey key = InputManager::MakePointerAxisKey(0, InputPointerAxis::WheelX);
  int n = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(InputManager::InvokeEvents(key, 0.1f));
    if (++n == DRAIN_EVERY)
    {
      n = 0;
      QCoreApplication::sendPostedEvents();
    }
  }
  QCoreApplication::sendPostedEvents();
  if (!button.isListeningForInput())
    state.SkipWithError("the button stopped listening");
  button.click();
}
BENCHMARK(BM_HookEvent);

void BM_BareQueuedCall(benchmark::State& state)
{
  InputBindingWidget button(nullptr, nullptr, InputBindingInfo::Type::Button, "Bench", "Key");
  int n = 0;
  for (auto _ : state)
  {
    QMetaObject::invokeMethod(&button, []() {}, Qt::QueuedConnection);
    if (++n == DRAIN_EVERY)
    {
      n = 0;
      QCoreApplication::sendPostedEvents();
    }
  }
  QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_BareQueuedCall);

} // namespace
