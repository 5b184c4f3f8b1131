// 100,000 Info lines logged on a worker thread: the cost per line on the logging thread with the log
// window as the only sink (copy and post) against the log file as the only sink; and the time the UI
// thread then takes to draw them into the window.
#include "qt/logwindow.h"

#include "core/host.h"
#include "core/settings.h"

#include "common/ini_settings_interface.h"
#include "common/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int LINES = 100000;

// Seconds the worker thread spends logging the lines.
double LogOnWorker()
{
  double seconds = 0.0;
  std::thread worker([&seconds]() {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < LINES; i++)
      Log::WriteFormatted("System", LOGLEVEL::Info, "line {} of the benchmark's log", i);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  worker.join();
  return seconds;
}

void BM_LogWindowSink(benchmark::State& state)
{
  QTemporaryDir dir;
  INISettingsInterface base((dir.path() + QStringLiteral("/settings.ini")).toStdString());
  base.SetBoolValue("Logging", "LogToWindow", true);
  Host::Internal::SetBaseSettingsLayer(&base);
  g_settings.log_timestamps = true;
  Log::SetLogLevel(LOGLEVEL::Info);
  LogWindow::updateSettings();
  for (auto _ : state)
  {
    const double logging = LogOnWorker();
    const auto drain_start = std::chrono::steady_clock::now();
    QCoreApplication::sendPostedEvents(g_log_window);
    const double drain = std::chrono::duration<double>(std::chrono::steady_clock::now() - drain_start).count();
    state.SetIterationTime(logging);
    state.counters["ns_per_line"] = logging * 1e9 / LINES;
    state.counters["ui_drain_ms"] = drain * 1e3;
  }
  base.SetBoolValue("Logging", "LogToWindow", false);
  LogWindow::updateSettings();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Host::Internal::SetBaseSettingsLayer(nullptr);
}
BENCHMARK(BM_LogWindowSink)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_LogFileSink(benchmark::State& state)
{
  QTemporaryDir dir;
  Log::SetLogLevel(LOGLEVEL::Info);
  Log::SetFileOutputParams(true, (dir.path() + QStringLiteral("/bench.log")).toUtf8().constData());
  for (auto _ : state)
  {
    const double logging = LogOnWorker();
    state.SetIterationTime(logging);
    state.counters["ns_per_line"] = logging * 1e9 / LINES;
  }
  Log::SetFileOutputParams(false, nullptr);
}
BENCHMARK(BM_LogFileSink)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
