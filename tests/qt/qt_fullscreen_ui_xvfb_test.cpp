// The fullscreen interface started from the main window on a real X server (xvfb-run): the emulation
// thread makes its graphics device on the render window the main window hands out, and stopping it
// releases the device again.
// Mesa's drivers keep allocations until exit, so this runs without leak checks.
#include "qt_fill_machine.h"
#include "qt_test_support.h"

#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"

#include "core/fullscreen_ui.h"
#include "core/host.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(QtFullscreenUI, StartMakesADeviceAndStopReleasesIt)
{
  TestSupport::TempDir bios_folder;
  MemorySettingsInterface settings;
  Error error;
  ASSERT_TRUE(StartFillMachineProcess(bios_folder, settings, &error)) << error.GetDescription();

  EmuThread::start(false);
  TestSupport::SetRenderWindowProvider(
    [](bool recreate_window) { return g_emu_thread->acquireRenderWindow(recreate_window); });
  TestSupport::SetCanCreateRenderWindow(true);
  TestSupport::SetHostNotificationHandler(&ForwardHostNotificationToEmuThread);
  {
    MainWindow window;
    window.resize(480, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy changes(g_emu_thread, &EmuThread::fullscreenUIStateChange);

    g_emu_thread->startFullscreenUI();
    ASSERT_TRUE(WaitFor([&]() { return changes.count() > 0; }));
    EXPECT_TRUE(changes.takeFirst().at(0).toBool());
    EXPECT_TRUE(FullscreenUI::IsInitialized());
    EXPECT_TRUE(g_emu_thread->isFullscreenUIRequested());
    EXPECT_NE(g_gpu_device, nullptr);

    // From the UI thread the call returns once the device is gone.
    g_emu_thread->stopFullscreenUI();
    EXPECT_EQ(g_gpu_device, nullptr);
    ASSERT_TRUE(WaitFor([&]() { return changes.count() > 0; }));
    EXPECT_FALSE(changes.takeFirst().at(0).toBool());
    EXPECT_FALSE(FullscreenUI::IsInitialized());

    EmuThread::stop();
    QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  StopFillMachineProcess();
}

} // namespace
