// Boot of a machine through the emulation thread to its first frame visible in the main window on an X
// server, against the same boot onto a surfaceless OpenGL device to its first present, in the same run.
// The goal is a ratio of at most 3. Needs an X server: run it under tests/tools/with_xvfb.sh.
#include "qt_fill_machine.h"

#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"

#include "core/host.h"
#include "core/system.h"
#include "core/system_hooks.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

MainWindow* s_window = nullptr;
// Raised by the frame hook and polled by the waiting main thread, hence atomic; TimeBoot resets it
// before each boot.
std::atomic<u32> s_frames{0};
// Mean boot times, kept across the two benchmarks for the ratio. Zero means that benchmark has not
// produced a result, for example because a filter left it out.
double s_visible_seconds = 0.0;
double s_surfaceless_seconds = 0.0;

// Every frame end presents; the count says a present happened.
void CountFrame()
{
  // The frame is finished before it is counted, so a waiter that sees the count knows FrameDone
  // has returned.
  System::FrameDone();
  s_frames.fetch_add(1, std::memory_order_release);
}

// Polls `condition` while running this thread's Qt events, which the window and calls queued to it
// depend on. A condition that already holds returns at once; after 30 s without success the result
// is false.
bool Wait(const std::function<bool()>& condition)
{
  QElapsedTimer timer;
  timer.start();
  while (!condition())
  {
    if (timer.elapsed() > 30000)
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Reads the centre pixel back from the screen, so a frame counts only once it can be seen there. A
// missing display or an empty grab is just "not yet", and Wait asks again. The grabs are part of
// the measured time.
bool ShowsGreen()
{
  DisplayWidget* display = s_window->displayWidget();
  if (!display)
    return false;
  // The guest's 15-bit green, within what the display's scaling may round.
  const QImage image = display->screen()->grabWindow(display->winId()).toImage();
  if (image.isNull())
    return false;
  const QColor c(image.pixel(image.width() / 2, image.height() / 2));
  // Full 5-bit green, 31, becomes 248 or 255 depending on how it is widened, and both pass.
  return c.red() <= 8 && c.green() >= 240 && c.blue() <= 8;
}

// One boot to `done`, then the machine is shut down and the display released.
double TimeBoot(const std::function<bool()>& done, benchmark::State& state)
{
  // A count left over from the previous boot would end the surfaceless wait immediately.
  s_frames.store(0);
  const auto start = std::chrono::steady_clock::now();
  g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
  // A timeout marks the benchmark as failed but does not return, so the machine is still shut down
  // below.
  if (!Wait(done))
    state.SkipWithError("no frame within 30 s");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The time is already taken, so shutdown is not measured. The wait keeps the next boot from
  // starting while this machine is still up.
  g_emu_thread->shutdownSystem(false);
  Wait([]() { return System::IsShutdown(); });
  QMetaObject::invokeMethod(s_window, "releaseRenderWindow", Qt::DirectConnection);
  // Destroys objects released with deleteLater now, so the next boot does not begin with the old
  // ones pending.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return seconds;
}

void BM_BootToVisibleFrame(benchmark::State& state)
{
  TestSupport::SetRenderWindowProvider(
    [](bool recreate_window) { return g_emu_thread->acquireRenderWindow(recreate_window); });
  double total = 0.0;
  for (auto _ : state)
  {
    const double seconds = TimeBoot(&ShowsGreen, state);
    // With UseManualTime only this value is reported, which leaves the shutdown inside TimeBoot
    // out of the result.
    state.SetIterationTime(seconds);
    total += seconds;
  }
  s_visible_seconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BootToVisibleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BootToFirstSurfacelessPresent(benchmark::State& state)
{
  // An empty WindowInfo gives the device no window to present to.
  TestSupport::SetRenderWindowProvider([](bool) { return std::optional<WindowInfo>(WindowInfo{}); });
  double total = 0.0;
  for (auto _ : state)
  {
    const double seconds = TimeBoot([]() { return s_frames.load(std::memory_order_acquire) > 0; }, state);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  s_surfaceless_seconds = total / static_cast<double>(state.iterations());
  // Relies on the visible benchmark being registered, and so run, first; without its result the
  // counter is left out.
  if (s_visible_seconds > 0.0)
    state.counters["visible_over_surfaceless"] = s_visible_seconds / s_surfaceless_seconds;
}
BENCHMARK(BM_BootToFirstSurfacelessPresent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
  // Must be set before QApplication is constructed, which picks the platform. A value already in
  // the environment is kept, so the platform is checked afterwards.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
  {
    std::fprintf(stderr, "qt_boot_bench needs an X server (run it under tests/tools/with_xvfb.sh).\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);

  TestSupport::TempDir bios_folder;
  MemorySettingsInterface settings;
  Error error;
  if (!StartFillMachineProcess(bios_folder, settings, &error))
  {
    std::fprintf(stderr, "%s\n", error.GetDescription().c_str());
    return 1;
  }
  // CountFrame calls System::FrameDone itself, so taking over the hook still completes each frame.
  SystemHooks::g_installed.frame_done = &CountFrame;
  TestSupport::SetCanCreateRenderWindow(true);
  TestSupport::SetHostNotificationHandler([](const std::string& what) {
    if (what == "PumpMessagesOnCPUThread")
      g_emu_thread->pumpEvents();
  });

  EmuThread::start(false);
  {
    MainWindow window;
    s_window = &window;
    window.resize(480, 360);
    window.show();
    Wait([&]() { return window.isVisible(); });
    benchmark::RunSpecifiedBenchmarks();
    // The thread stops while the window still exists, since the window is destroyed at the end of
    // this block.
    EmuThread::stop();
    s_window = nullptr;
  }
  if (s_visible_seconds > 0.0 && s_surfaceless_seconds > 0.0)
    std::printf("Visible frame / surfaceless present: %.2fx (goal <= 3x)\n", s_visible_seconds / s_surfaceless_seconds);

  // Cleared only after the emulation thread has stopped, so it is no longer running when these
  // handlers go away.
  TestSupport::SetRenderWindowProvider(nullptr);
  TestSupport::SetCanCreateRenderWindow(false);
  TestSupport::SetHostNotificationHandler({});
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  benchmark::Shutdown();
  return 0;
}
