// The CPU debugger's Step Into round trip (the request, the machine's pause after one instruction,
// the window's refresh) against a bare round trip to the emulation thread and back, on the
// debugger tests' guest, with the program's own host functions and Qt's offscreen platform.
// Medians of 200 trips each, and their ratio (goal: at most 3); beside them a second bare trip, made
// once the emulation thread has settled after the step, its ratio, and the window's refresh alone.
#include "qt/debuggerwindow.h"
#include "qt/qtemuthread.h"
#include "qt_demo_bios.h"

#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int TRIPS = 200;

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

bool WaitUntil(const std::function<bool()>& condition)
{
  QElapsedTimer wait;
  wait.start();
  while (!condition())
  {
    if (wait.elapsed() > 30000)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

void BM_StepIntoRoundTrip(benchmark::State& state)
{
  MemorySettingsInterface settings;
  settings.SetBoolValue("InputSources", "SDL", false);
  Error error;
  if (!StartDemoProcess(settings, VORLAX_DEBUGGER_BIOS, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  EmuThread::start(false);
  g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
  if (!WaitUntil([]() { return System::IsRunning(); }))
  {
    state.SkipWithError("The guest did not start.");
    return;
  }

  std::vector<double> step_ms, bare_ms, settled_ms, refresh_ms;
  {
    auto window = std::make_unique<DebuggerWindow>();
    int pauses = 0;
    QObject::connect(g_emu_thread, &EmuThread::systemPaused, window.get(), [&pauses]() { pauses++; });
    g_emu_thread->setSystemPaused(true, true);
    WaitUntil([&]() { return pauses > 0; });
    QAction* step = window->findChild<QAction*>(QStringLiteral("actionStepInto"));

    for (auto _ : state)
    {
      for (int i = 0; i < TRIPS; i++)
      {
        QElapsedTimer clock;
        const int before = pauses;
        clock.start();
        step->trigger();
        WaitUntil([&]() { return pauses > before; });
        step_ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);

        const auto bare_trip = [&clock]() {
          bool back = false;
          clock.restart();
          g_emu_thread->runOnEmuThread([&back]() { QMetaObject::invokeMethod(qApp, [&back]() { back = true; }); });
          WaitUntil([&]() { return back; });
          return static_cast<double>(clock.nsecsElapsed()) / 1e6;
        };
        // Right after the step the emulation thread may still be finishing it (the core leaves its
        // single-step loop after the pause is announced); a second trip finds it idle.
        bare_ms.push_back(bare_trip());
        settled_ms.push_back(bare_trip());

        clock.restart();
        window->refreshAll();
        refresh_ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
      }
    }
    window->close();
  }

  const double step = Median(step_ms), bare = Median(bare_ms), settled = Median(settled_ms);
  state.counters["step_into_ms"] = step;
  state.counters["bare_round_trip_ms"] = bare;
  state.counters["settled_round_trip_ms"] = settled;
  state.counters["refresh_all_ms"] = Median(refresh_ms);
  state.counters["ratio"] = bare > 0.0 ? step / bare : 0.0;
  state.counters["settled_ratio"] = settled > 0.0 ? step / settled : 0.0;

  EmuThread::stop();
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}
BENCHMARK(BM_StepIntoRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
