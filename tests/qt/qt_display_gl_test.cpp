// An OpenGL device on a real X server (Xvfb) draws into the main window's display widget.
// Mesa's drivers keep allocations until exit, so this runs without leak checks.
#include "qt_test_support.h"

#include "qt/displaywidget.h"
#include "qt/mainwindow.h"

#include "core/host.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/null_gpu_device.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// The graphics device draws into the embedded display widget's X11 window through EGL, follows the
// display into a window of its own and resizes with it.
TEST(X11DisplayGLTest, OpenGLDevicePresentsIntoTheEmbeddedDisplay)
{
  std::unique_ptr<GPUDevice> device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
  if (!device)
    GTEST_SKIP() << "This build has no OpenGL device.";
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);

  MainWindow window;
  window.resize(480, 360);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::optional<WindowInfo> wi;
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "acquireRenderWindow", Qt::DirectConnection,
                                        Q_RETURN_ARG(std::optional<WindowInfo>, wi), Q_ARG(bool, true),
                                        Q_ARG(bool, false), Q_ARG(bool, true), Q_ARG(bool, false),
                                        Q_ARG(bool, true)));
  ASSERT_TRUE(wi.has_value());
  ASSERT_EQ(wi->type, WindowInfo::Type::X11);
  DisplayWidget* display = window.displayWidget();
  ASSERT_TRUE(display);
  QApplication::sync();
  QTest::qWait(50);

  // The device asks the host for its window while it is created.
  TestSupport::SetRenderWindow(wi);
  Error error;
  ASSERT_TRUE(device->Create({}, {}, 0, false, GPUVSyncMode::Disabled, false, false, std::nullopt, {}, &error))
    << error.GetDescription();
  EXPECT_EQ(device->GetWindowInfo().window_handle, wi->window_handle);

  // Opaque green: each channel byte that is not zero clears to full intensity.
  const QColor green(0, 255, 0);
  QColor shown;
  QElapsedTimer timer;
  timer.start();
  while (shown != green && timer.elapsed() < 5000)
  {
    ASSERT_TRUE(device->BeginPresent(false, 0xFF00FF00u));
    device->EndPresent(false);
    QTest::qWait(20);
    const QImage image = display->screen()->grabWindow(display->winId()).toImage();
    ASSERT_FALSE(image.isNull());
    shown = QColor(image.pixel(image.width() / 2, image.height() / 2));
  }
  EXPECT_EQ(shown, green);

  // The display moves to a window of its own: the device takes the new window's surface.
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "acquireRenderWindow", Qt::DirectConnection,
                                        Q_RETURN_ARG(std::optional<WindowInfo>, wi), Q_ARG(bool, false),
                                        Q_ARG(bool, false), Q_ARG(bool, false), Q_ARG(bool, false),
                                        Q_ARG(bool, false)));
  ASSERT_TRUE(wi.has_value());
  DisplayWidget* separate = window.displayWidget();
  ASSERT_TRUE(separate && separate != display && separate->isWindow());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(separate));
  TestSupport::SetRenderWindow(wi);
  ASSERT_TRUE(device->UpdateWindow());
  EXPECT_EQ(device->GetWindowInfo().window_handle, wi->window_handle);

  // Resized with the window.
  separate->resize(320, 240);
  QApplication::sync();
  QTest::qWait(50);
  device->ResizeWindow(320, 240, 1.0f);
  EXPECT_EQ(device->GetWindowWidth(), 320u);
  EXPECT_EQ(device->GetWindowHeight(), 240u);

  const QColor blue(0, 0, 255);
  shown = QColor();
  timer.restart();
  while (shown != blue && timer.elapsed() < 5000)
  {
    ASSERT_TRUE(device->BeginPresent(false, 0xFFFF0000u));
    device->EndPresent(false);
    QTest::qWait(20);
    const QImage image = separate->screen()->grabWindow(separate->winId()).toImage();
    ASSERT_FALSE(image.isNull());
    shown = QColor(image.pixel(image.width() / 2, image.height() / 2));
  }
  EXPECT_EQ(shown, blue);

  device->Destroy();
  device.reset();
  TestSupport::SetRenderWindow(WindowInfo{});
  QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

} // namespace
