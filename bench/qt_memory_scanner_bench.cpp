// The memory scanner's refresh tick on a running guest (the posted call, the re-read of every
// result and watch, the changed cells rewritten) with 5,000 results, against an empty round trip to
// the emulation thread: the goal is a ratio of at most 3. Also the tick with 2,097,152 results (a
// byte search for any value over 2 MiB), goal at most 25 ms.
#include "qt_fill_machine.h"

#include "qt/mainwindow.h"
#include "qt/memoryscannerwindow.h"
#include "qt/qtemuthread.h"

#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

namespace {

MemoryScannerWindow* s_scanner = nullptr;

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

// A byte search for any value over [start, end).
bool SearchAnyByte(const char* start, const char* end, u32 expected)
{
  s_scanner->onSystemStarted();
  s_scanner->findChild<QLineEdit*>(QStringLiteral("scanStartAddress"))->setText(QString::fromLatin1(start));
  s_scanner->findChild<QLineEdit*>(QStringLiteral("scanEndAddress"))->setText(QString::fromLatin1(end));
  s_scanner->findChild<QComboBox*>(QStringLiteral("scanSize"))->setCurrentIndex(0);
  s_scanner->findChild<QComboBox*>(QStringLiteral("scanOperator"))->setCurrentIndex(0);
  s_scanner->findChild<QPushButton*>(QStringLiteral("scanNewSearch"))->click();
  // The window's own timer would interleave ticks with the measured ones.
  s_scanner->onSystemDestroyed();
  return s_scanner->scan().GetResultCount() == expected;
}

void BM_EmptyRoundTrip(benchmark::State& state)
{
  for (auto _ : state)
    g_emu_thread->runOnEmuThreadAndWait([]() {});
}
BENCHMARK(BM_EmptyRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_RefreshTick5000(benchmark::State& state)
{
  // The guest's counter word lies in the range, so some cells change on every tick.
  if (!SearchAnyByte("0x00010000", "0x00011388", 5000))
  {
    state.SkipWithError("the search did not give 5000 results");
    return;
  }
  for (auto _ : state)
    s_scanner->updateScanUi();
}
BENCHMARK(BM_RefreshTick5000)->Unit(benchmark::kMicrosecond);

void BM_RefreshTick2MiB(benchmark::State& state)
{
  if (!SearchAnyByte("0x00000000", "0x00200000", 2097152))
  {
    state.SkipWithError("the search did not give 2,097,152 results");
    return;
  }
  for (auto _ : state)
    s_scanner->updateScanUi();
}
BENCHMARK(BM_RefreshTick2MiB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  TestSupport::TempDir bios_folder;
  MemorySettingsInterface settings;
  Error error;
  if (!StartFillMachineProcess(bios_folder, settings, &error, "qt_scanner_guest.bin"))
  {
    std::fprintf(stderr, "%s\n", error.GetDescription().c_str());
    return 1;
  }
  EmuThread::start(false);
  TestSupport::SetRenderWindowProvider(
    [](bool recreate_window) { return g_emu_thread->acquireRenderWindow(recreate_window); });
  TestSupport::SetCanCreateRenderWindow(true);
  TestSupport::SetHostNotificationHandler([](const std::string& what) {
    if (what == "PumpMessagesOnCPUThread")
      g_emu_thread->pumpEvents();
  });
  int result = 1;
  {
    MainWindow window;
    g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
    if (Wait([]() { return System::IsValid(); }))
    {
      MemoryScannerWindow scanner;
      s_scanner = &scanner;
      benchmark::RunSpecifiedBenchmarks();
      s_scanner = nullptr;
      result = 0;
    }
    else
    {
      std::fprintf(stderr, "the machine did not start\n");
    }
    EmuThread::stop();
    QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  StopFillMachineProcess();
  benchmark::Shutdown();
  return result;
}
