// The emulation thread with the demo BIOS running unthrottled, as the program runs it (its own
// host functions, Qt's offscreen platform). Two latencies, both as 99th percentiles:
// - a request queued with runOnEmuThread runs within two emulated frames; a sample is the frame
//   count between two requests where each is queued from the UI thread only after the previous one
//   ran (an upper bound of the request's own latency);
// - a 1 ms timer on the UI thread is late by at most 2 ms.
#include "qt/qtemuthread.h"
#include "qt_demo_bios.h"

#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

double Percentile(std::vector<double> values, double fraction)
{
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// Queues the next frame-count request from the UI thread once the previous one has run; the
// requests in flight keep it alive.
struct FramePinger : std::enable_shared_from_this<FramePinger>
{
  std::vector<double> frames;
  u32 last_frame = 0;
  bool stopped = false;

  void Queue()
  {
    g_emu_thread->runOnEmuThread([self = shared_from_this()]() {
      const u32 frame = System::GetFrameNumber();
      QMetaObject::invokeMethod(qApp, [self, frame]() {
        if (self->stopped)
          return;
        if (self->last_frame != 0)
          self->frames.push_back(static_cast<double>(frame - self->last_frame));
        self->last_frame = frame;
        self->Queue();
      });
    });
  }
};

void BM_DemoUnthrottledLatencies(benchmark::State& state)
{
  MemorySettingsInterface settings;
  settings.SetBoolValue("InputSources", "SDL", false);
  Error error;
  if (!StartDemoProcess(settings, VORLAX_DEMO_BIOS, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  EmuThread::start(false);
  g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
  QElapsedTimer wait;
  wait.start();
  while (!System::IsRunning() && wait.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  std::vector<double> frames, late_ms;
  for (auto _ : state)
  {
    if (!System::IsRunning())
    {
      state.SkipWithError("The demo BIOS did not start.");
      break;
    }
    const std::shared_ptr<FramePinger> pinger = std::make_shared<FramePinger>();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QElapsedTimer clock;
    qint64 last_ns = 0;
    QObject::connect(&timer, &QTimer::timeout, [&]() {
      const qint64 now = clock.nsecsElapsed();
      if (last_ns != 0)
        late_ms.push_back(std::max<double>(0.0, static_cast<double>(now - last_ns) / 1e6 - 1.0));
      last_ns = now;
    });
    clock.start();
    timer.start();
    pinger->Queue();
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    timer.stop();
    pinger->stopped = true;
    frames.insert(frames.end(), pinger->frames.begin(), pinger->frames.end());
  }

  state.counters["requests"] = static_cast<double>(frames.size());
  state.counters["request_p99_frames"] = Percentile(frames, 0.99);
  state.counters["timer_ticks"] = static_cast<double>(late_ms.size());
  state.counters["timer_p99_late_ms"] = Percentile(late_ms, 0.99);

  EmuThread::stop();
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}
BENCHMARK(BM_DemoUnthrottledLatencies)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
