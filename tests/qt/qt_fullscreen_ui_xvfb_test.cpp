// The fullscreen interface started from the main window on a real X server (Xvfb): the emulation
// thread makes its graphics device on the render window the main window hands out, its idle loop
// draws the interface into the display (first the landing page), and stopping it releases the
// device again.
// Mesa's drivers keep allocations until exit, so this runs without leak checks.
#include "qt_fill_machine.h"
#include "qt_fullscreen_screens.h"
#include "qt_test_support.h"

#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"

#include "core/emu_folders.h"
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/host.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"
#include "util/imgui_fullscreen.h"

#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

using QtFullscreenScreens::ShowsLandingPage;

TEST(QtFullscreenUI, StartMakesADeviceAndStopReleasesIt)
{
  TestSupport::TempDir bios_folder;
  TestSupport::TempDir data_folder;
  EmuFolders::DataRoot = data_folder.Path();
  EmuFolders::SaveStates = data_folder.File("savestates");
  EmuFolders::Covers = data_folder.File("covers");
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

    // The Big Picture action opens on the landing page.
    ASSERT_TRUE(WaitFor([&]() { return window.displayWidget() != nullptr; }));
    EXPECT_TRUE(WaitFor([&]() {
      DisplayWidget* display = window.displayWidget();
      return ShowsLandingPage(display->screen()->grabWindow(display->winId()).toImage());
    }));

    // The idle loop draws the interface into the display: the settings window's background fills it.
    g_emu_thread->runOnEmuThread([]() { FullscreenUI::SwitchToSettings(); });
    ASSERT_TRUE(WaitFor([&]() { return window.displayWidget() != nullptr; }));
    const ImVec4& background = ImGuiFullscreen::ColorBackground;
    const QColor expected = QColor::fromRgbF(background.x, background.y, background.z);
    EXPECT_TRUE(WaitFor([&]() {
      DisplayWidget* display = window.displayWidget();
      const QImage image = display->screen()->grabWindow(display->winId()).toImage();
      if (image.isNull())
        return false;
      const QColor shown(image.pixel(image.width() / 2, image.height() / 2));
      return std::abs(shown.red() - expected.red()) <= 8 && std::abs(shown.green() - expected.green()) <= 8 &&
             std::abs(shown.blue() - expected.blue()) <= 8;
    }));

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
  EmuFolders::DataRoot.clear();
  EmuFolders::SaveStates.clear();
  EmuFolders::Covers.clear();
}

} // namespace
