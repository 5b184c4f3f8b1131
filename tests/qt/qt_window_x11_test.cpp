// The main window and the display widget on a real X server (Xvfb): the 16:9 size hint that
// the window manager reads, and the relative-mouse mode.
#include "qt_test_support.h"

#include "qt/displaywidget.h"
#include "qt/mainwindow.h"

#include "core/host.h"

#include "util/gpu_device.h"
#include "util/input_manager.h"

#include "common/memory_settings_interface.h"

#include "support/null_gpu_device.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QCursor>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// Text as xprop prints it. A hint that is absent stays an empty string, which is what the tests
// compare with when no lock is expected.
struct SizeHints
{
  QString aspect;     // "16/9" for both bounds, else empty
  QString base_size;  // "W by H", else empty
};

// What `xprop` reads from the window's WM_NORMAL_HINTS.
SizeHints ReadSizeHints(WId window)
{
  // A separate process with its own connection sees only what has reached the X server, so callers
  // run Settle() first. If xprop cannot be run the test is marked failed, yet the function still
  // returns empty hints.
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NORMAL_HINTS")});
  EXPECT_TRUE(xprop.waitForFinished(10000));
  const QString output = QString::fromUtf8(xprop.readAllStandardOutput());
  SizeHints hints;
  const QRegularExpressionMatch min =
    QRegularExpression(QStringLiteral("minimum aspect ratio: (\\d+/\\d+)")).match(output);
  const QRegularExpressionMatch max =
    QRegularExpression(QStringLiteral("maximum aspect ratio: (\\d+/\\d+)")).match(output);
  // The ratio is locked only when both bounds agree; a minimum of 16/9 with a maximum of 4/3
  // leaves the field empty.
  if (min.hasMatch() && max.hasMatch() && min.captured(1) == max.captured(1))
    hints.aspect = min.captured(1);
  const QRegularExpressionMatch base = QRegularExpression(QStringLiteral("base size: (\\d+ by \\d+)")).match(output);
  if (base.hasMatch())
    hints.base_size = base.captured(1);
  return hints;
}

// Synchronizes with the window system, then runs the event loop for about 50 ms, so that the
// window manager's answers are handled before a test looks at the result.
void Settle()
{
  QApplication::sync();
  for (int i = 0; i < 5; i++)
    QTest::qWait(10);
}

// Gives up silently after 5 seconds, so callers check the condition again with an EXPECT. Waiting
// through qWait keeps events flowing, without which the awaited change would not reach the widget.
void WaitUntil(const std::function<bool()>& condition)
{
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < 5000)
    QTest::qWait(10);
}

// Gives each test its own settings and a null GPU device. TearDown takes both out of the globals
// again and resets the MainWindow statics, so that no test inherits another's running game.
class X11WindowTest : public testing::Test
{
protected:
  void SetUp() override
  {
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>();
  }

  void TearDown() override
  {
    g_gpu_device.reset();
    // The global layer points at a member of this fixture and must be cleared before that member
    // is destroyed.
    Host::Internal::SetBaseSettingsLayer(nullptr);
    MainWindow::s_machine_exists = false;
    MainWindow::s_current_game_serial.clear();
  }

  MemorySettingsInterface m_settings;
};

TEST_F(X11WindowTest, BezelLockKeepsTheAspectHint)
{
  MainWindow window;
  window.resize(800, 655);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The direct connection runs the method before the next line needs its display widget.
  // invokeMethod returns false when no method matches the name and argument types.
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "acquireRenderWindow", Qt::DirectConnection, Q_ARG(bool, false),
                                        Q_ARG(bool, false), Q_ARG(bool, true), Q_ARG(bool, false),
                                        Q_ARG(bool, true)));
  ASSERT_TRUE(window.displayWidget());
  Settle();
  EXPECT_EQ(ReadSizeHints(window.winId()).aspect, QString());

  // Stands for a running game whose serial matches the one passed to the bezel update.
  MainWindow::s_machine_exists = true;
  MainWindow::s_current_game_serial = QStringLiteral("GAME");
  window.updateRunningGameBezel("GAME", true);
  Settle();
  // A window manager subtracts the base size before it applies the ratio, so the base must equal
  // everything around the picture. A 640x360 display in a 640x415 window needs "0 by 55": 415 - 55
  // = 360, and 640:360 is 16:9.
  const auto expect_locked = [&window](const char* step) {
    SCOPED_TRACE(step);
    const SizeHints hints = ReadSizeHints(window.winId());
    EXPECT_EQ(hints.aspect, QStringLiteral("16/9"));
    const QSize frame = window.size() - window.displayWidget()->size();
    EXPECT_EQ(hints.base_size, QStringLiteral("%1 by %2").arg(frame.width()).arg(frame.height()));
  };
  expect_locked("lock on");

  // Qt rewrites the whole size hint on each of these; the aspect must survive them.
  window.fitWindowToBezelAspect();
  Settle();
  expect_locked("fitWindowToBezelAspect");
  // Computed from the sizes the window ended up with, so the check holds for whatever height the
  // fit chose.
  EXPECT_EQ(window.width(), MainWindow::GetBezelFitWidth(window.width() - window.displayWidget()->width(),
                                                        window.displayWidget()->height()));

  // 640x360 is exactly 16:9, so the lock has no reason to alter the requested size.
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "displayResizeRequested", Qt::DirectConnection, Q_ARG(int, 640),
                                        Q_ARG(int, 360)));
  Settle();
  expect_locked("displayResizeRequested");
  EXPECT_EQ(window.displayWidget()->size(), QSize(640, 360));

  // Switched on and back off, because the change in either direction must leave the aspect in
  // place.
  m_settings.SetBoolValue("Main", "DisableWindowResize", true);
  window.updateWindowState(false);
  Settle();
  expect_locked("SetWindowResizable");
  m_settings.SetBoolValue("Main", "DisableWindowResize", false);
  window.updateWindowState(false);
  Settle();
  expect_locked("SetWindowResizable back");

  window.updateRunningGameBezel("GAME", false);
  Settle();
  EXPECT_EQ(ReadSizeHints(window.winId()).aspect, QString());
  // A later resize must not bring the dropped aspect back.
  window.resize(700, 500);
  Settle();
  EXPECT_EQ(ReadSizeHints(window.winId()).aspect, QString());

  QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
  // Objects passed to deleteLater() are destroyed here, while the window still exists, as no event
  // loop runs again in this test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A display widget that is its own top-level window has nothing around the picture, hence a base
// of 0 by 0.
TEST_F(X11WindowTest, SeparateDisplayWindowHintHasNoBase)
{
  DisplayWidget widget;
  widget.resize(320, 180);
  // Set before the first show, so the hint must also reach a window that is mapped later; the
  // resize to 400x225, again 16:9, then checks that it stays.
  widget.setFixed16x9(true);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  widget.resize(400, 225);
  Settle();
  SizeHints hints = ReadSizeHints(widget.winId());
  EXPECT_EQ(hints.aspect, QStringLiteral("16/9"));
  EXPECT_EQ(hints.base_size, QStringLiteral("0 by 0"));

  widget.setFixed16x9(false);
  Settle();
  EXPECT_EQ(ReadSizeHints(widget.winId()).aspect, QString());
  widget.setDestroying();
}

TEST_F(X11WindowTest, FullscreenCoversTheScreenAndReturns)
{
  MainWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The return value can be collected only because the connection is direct; a queued call would
  // have nothing to give back yet.
  const auto acquire = [&window](bool fullscreen) {
    std::optional<WindowInfo> wi;
    EXPECT_TRUE(QMetaObject::invokeMethod(&window, "acquireRenderWindow", Qt::DirectConnection,
                                          Q_RETURN_ARG(std::optional<WindowInfo>, wi), Q_ARG(bool, false),
                                          Q_ARG(bool, fullscreen), Q_ARG(bool, false), Q_ARG(bool, false),
                                          Q_ARG(bool, false)));
    Settle();
    return wi;
  };

  const std::optional<WindowInfo> windowed = acquire(false);
  ASSERT_TRUE(windowed.has_value());
  EXPECT_EQ(windowed->type, WindowInfo::Type::X11);
  DisplayWidget* display = window.displayWidget();
  ASSERT_TRUE(display);
  EXPECT_EQ(display->size(), QSize(640, 480));

  const std::optional<WindowInfo> fullscreen = acquire(true);
  ASSERT_TRUE(fullscreen.has_value());
  // Switching modes must keep the same widget, which the pointer taken above relies on for the
  // rest of the test.
  EXPECT_EQ(window.displayWidget(), display);
  EXPECT_TRUE(display->isFullScreen());
  // The window manager applies fullscreen in its own time, so the state flag can be set before the
  // geometry follows.
  WaitUntil([display]() { return display->geometry() == display->screen()->geometry(); });
  EXPECT_EQ(display->geometry(), display->screen()->geometry());

  acquire(false);
  EXPECT_EQ(window.displayWidget(), display);
  EXPECT_FALSE(display->isFullScreen());
  WaitUntil([display]() { return display->size() == QSize(640, 480); });
  EXPECT_EQ(display->size(), QSize(640, 480));

  // Surfaceless still names the X server, where the device's context has to find its next window.
  std::optional<WindowInfo> surfaceless;
  ASSERT_TRUE(QMetaObject::invokeMethod(&window, "acquireRenderWindow", Qt::DirectConnection,
                                        Q_RETURN_ARG(std::optional<WindowInfo>, surfaceless), Q_ARG(bool, false),
                                        Q_ARG(bool, false), Q_ARG(bool, false), Q_ARG(bool, true),
                                        Q_ARG(bool, false)));
  ASSERT_TRUE(surfaceless.has_value());
  EXPECT_EQ(surfaceless->type, WindowInfo::Type::Surfaceless);
  EXPECT_EQ(surfaceless->display_connection, windowed->display_connection);
  EXPECT_EQ(surfaceless->window_handle, nullptr);

  QMetaObject::invokeMethod(&window, "releaseRenderWindow", Qt::DirectConnection);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Cursor moves pass through the X server and are not visible at once. The position is read once
// more after the loop, so a move that lands during the last wait still counts.
bool WaitForCursorAt(const QPoint& point)
{
  QElapsedTimer timer;
  timer.start();
  while (QCursor::pos() != point && timer.elapsed() < 5000)
    QTest::qWait(10);
  return QCursor::pos() == point;
}

TEST_F(X11WindowTest, RelativeModeParksAndRestoresTheCursor)
{
  DisplayWidget widget;
  widget.setGeometry(100, 100, 400, 300);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  Settle();

  // Outside the widget, so a restored cursor cannot be confused with a parked one.
  const QPoint start(30, 40);
  QCursor::setPos(start);
  ASSERT_TRUE(WaitForCursorAt(start));

  widget.updateRelativeMode(true);
  EXPECT_TRUE(widget.isRelativeMode());
  const QPoint anchor = widget.cursorAnchor();
  const QRect rect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
  // The centre of the widget on the screen: at (100, 100) with 400x300 it is (300, 250). It is
  // taken from the mapped position because a window manager may place the window elsewhere.
  EXPECT_EQ(anchor, QPoint(rect.left() + rect.width() / 2, rect.top() + rect.height() / 2));
  ASSERT_TRUE(WaitForCursorAt(anchor));

  // A move away from the anchor is parked back there.
  const QPoint moved = anchor + QPoint(25, -10);
  // The move comes from another process, so the widget learns of it through the X server as it
  // would for a real mouse.
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(moved.x()),
                                            QString::number(moved.y())});
  ASSERT_TRUE(xdotool.waitForFinished(10000));
  EXPECT_EQ(xdotool.exitCode(), 0);
  // Without this pause the cursor might be read at the anchor before the move has taken effect,
  // and the check would pass without any parking.
  QTest::qWait(100);
  EXPECT_TRUE(WaitForCursorAt(anchor));

  widget.updateRelativeMode(false);
  EXPECT_FALSE(widget.isRelativeMode());
  EXPECT_TRUE(WaitForCursorAt(start));
  widget.setDestroying();
}

} // namespace
