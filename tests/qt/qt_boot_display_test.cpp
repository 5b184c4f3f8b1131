// A machine booted through the emulation thread shows its picture in the main window on a real X server
// (Xvfb): the core creates the OpenGL device on the render window the main window hands out.
// A changed separate-window setting moves the running display into a window of its own, and closing
// that window through the X server asks to shut the machine down.
// Mesa's drivers keep allocations until exit, so this runs without leak checks.
#include "qt_fill_machine.h"
#include "qt_test_support.h"
#include "qt_window_close.h"

#include "qt/displaywidget.h"
#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/host_notifications.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// The colour at the middle of what the X server shows for the display widget.
QColor ShownColour(DisplayWidget* display)
{
  const QImage image = display->screen()->grabWindow(display->winId()).toImage();
  return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
}

// The guest's 15-bit green (0, 31, 0), within what the display's scaling may round.
bool IsGreen(const QColor& c)
{
  return c.isValid() && c.red() <= 8 && c.green() >= 240 && c.blue() <= 8;
}

// Whether the display shows green within the wait (a window change may show a cleared frame in between).
bool ShowsGreen(DisplayWidget* display)
{
  bool seen = false;
  return WaitFor([&]() { return seen = seen || IsGreen(ShownColour(display)); });
}

TEST(QtBootDisplay, BootedMachineShowsInTheEmbeddedDisplayAndFullscreen)
{
  TestSupport::TempDir bios_folder;
  MemorySettingsInterface settings;
  Error error;
  ASSERT_TRUE(StartFillMachineProcess(bios_folder, settings, &error)) << error.GetDescription();

  // The program's host asks the main window for the render window through the emulation thread.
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

    g_emu_thread->bootSystem(std::make_shared<SystemBootParameters>());
    ASSERT_TRUE(WaitFor([&]() { return window.displayWidget() != nullptr; }));
    DisplayWidget* display = window.displayWidget();
    EXPECT_FALSE(display->isWindow()) << "embedded in the main window";

    // The guest filled the visible VRAM with pure green.
    EXPECT_TRUE(ShowsGreen(display)) << ShownColour(display).name().toStdString();

    // Fullscreen covers the screen and shows the picture; leaving it returns to the main window.
    g_emu_thread->setFullscreen(true, true);
    ASSERT_TRUE(WaitFor([&]() {
      DisplayWidget* w = window.displayWidget();
      return w && w->isWindow() && w->geometry() == w->screen()->geometry();
    })) << (window.displayWidget() ? window.displayWidget()->isWindow() : -1) << " "
        << (window.displayWidget() ? window.displayWidget()->width() : -1) << "x"
        << (window.displayWidget() ? window.displayWidget()->height() : -1);
    display = window.displayWidget();
    EXPECT_TRUE(ShowsGreen(display)) << ShownColour(display).name().toStdString();
    EXPECT_TRUE(Host::IsFullscreen()) << "the core sees the thread's fullscreen flag";

    g_emu_thread->setFullscreen(false, true);
    ASSERT_TRUE(WaitFor([&]() {
      DisplayWidget* w = window.displayWidget();
      return w && !w->isWindow() && w->window() == &window;
    }));
    display = window.displayWidget();
    EXPECT_TRUE(ShowsGreen(display)) << ShownColour(display).name().toStdString();

    // The separate-window setting applied while running moves the display out of the main window.
    settings.SetBoolValue("Main", "RenderToSeparateWindow", true);
    g_emu_thread->applySettings();
    ASSERT_TRUE(WaitFor([&]() {
      DisplayWidget* w = window.displayWidget();
      return w && w->isWindow() && w->isVisible();
    }));
    display = window.displayWidget();
    EXPECT_TRUE(System::IsValid()) << "the game keeps running";
    EXPECT_TRUE(ShowsGreen(display)) << ShownColour(display).name().toStdString();

    // Closing that window asks whether to shut down; Yes ends the machine and releases the device the
    // boot brought.
    DialogQueue dialogs;
    dialogs.PushButton(QMessageBox::Yes);
    ASSERT_TRUE(SendDeleteWindow(display->winId()));
    ASSERT_TRUE(WaitFor([]() { return System::IsShutdown(); })) << dialogs.Requests().size();
    ASSERT_FALSE(dialogs.Requests().empty());
    EXPECT_EQ(dialogs.Requests().back().title, QStringLiteral("Confirm Shutdown"));
    EXPECT_EQ(g_gpu_device, nullptr);
    EmuThread::stop();
    QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  StopFillMachineProcess();
}

} // namespace
