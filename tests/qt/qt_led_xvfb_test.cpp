// Runs on a real X server (Xvfb): the LED window on screen shows the picture it paints.
#include "qt/cyberleadledwindow.h"

#include "core/imgui_manager.h"
#include "support/led_panel_publisher.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// Publishes a patterned LED frame, opens the window at preset 2 and compares the widget's own grab
// with what the X server holds for that window. Both pictures are brought to RGB32 first, so that
// a differing pixel format cannot fail the comparison.
TEST(QtLEDWindowOnX11, ScreenShowsTheWidgetsPicture)
{
  TestSupport::PublishLEDFrame(true, [](u32 row, u32 column) {
    return static_cast<u8>(((row * ImGuiManager::CyberLeadLEDSnapshot::COLUMNS + column) / 3) & 3);
  });

  CyberLeadLEDWindow* window = nullptr;
  CyberLeadLEDWindow::CreateOrUpdate(&window, {2, "", false}, QGuiApplication::primaryScreen(), QIcon());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(100);

  const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown =
    window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), own.size());
  EXPECT_EQ(shown, own);
  // Preset 2 is 768 x 128, so a cell is 8 pixels and (3, 3) lies inside the first dot. This rules
  // out two equally black pictures.
  EXPECT_NE(own.pixelColor(3, 3), QColor(Qt::black));

  CyberLeadLEDWindow::Destroy(&window);
}

} // namespace
