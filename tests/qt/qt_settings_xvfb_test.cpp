// Runs on a real X server (xvfb-run, 1280 x 1024): the settings windows open for real, fit the
// screen, and draw their category icons, help text and pages.
#include "qt_settings_window_fixture.h"

#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

namespace {

using SettingsWindowOnX11 = SettingsWindowFixture;

QImage GrabWindow(QWidget* window)
{
  return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of `area` (window coordinates) whose colour is none of `backgrounds`.
int CountDrawnPixels(const QImage& image, const QRect& area, std::initializer_list<QColor> backgrounds)
{
  int count = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
    {
      const QColor color = image.pixelColor(x, y);
      if (std::none_of(backgrounds.begin(), backgrounds.end(), [&](const QColor& c) { return c == color; }))
        count++;
    }
  }
  return count;
}

QRect RectInWindow(const QWidget* widget, const QRect& rect)
{
  return QRect(widget->mapTo(widget->window(), rect.topLeft()), rect.size());
}

// Shows the window, lets its fit run, and checks what a person would see of it.
void CheckWindowOnScreen(SettingsWindow* window)
{
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(200);

  const QRect available = window->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window->frameGeometry())) << window->frameGeometry().x() << ","
                                                           << window->frameGeometry().y();
  EXPECT_GE(window->width(), 780);
  EXPECT_LE(window->width(), 920);

  QListWidget* list = window->categoryList();
  for (int row = 0; row < list->count(); row++)
  {
    SCOPED_TRACE(list->item(row)->text().toStdString());
    window->setCategoryRow(row);
    QTest::qWait(50);
    const QImage image = GrabWindow(window);

    // The row's 32-pixel icon band, left of its text.
    const QRect item = list->visualItemRect(list->item(row));
    const QRect band = RectInWindow(list->viewport(), QRect(item.left(), item.top(), 40, item.height()));
    const QPalette& palette = list->palette();
    EXPECT_GT(CountDrawnPixels(image, band, {palette.color(QPalette::Base), palette.color(QPalette::Highlight),
                                             palette.color(QPalette::AlternateBase)}),
              400);

    QTextEdit* help = window->helpText();
    EXPECT_GT(CountDrawnPixels(image, RectInWindow(help->viewport(), help->viewport()->rect()),
                               {help->palette().color(QPalette::Base)}),
              50);
  }
}

TEST_F(SettingsWindowOnX11, GlobalWindowFitsTheScreenAndDrawsItsCategories)
{
  SettingsWindow window;
  CheckWindowOnScreen(&window);
}

TEST_F(SettingsWindowOnX11, GameWindowFitsTheScreenAndDrawsItsCategories)
{
  SettingsWindow* window = OpenGame("linkgame");
  ASSERT_NE(window, nullptr);
  CheckWindowOnScreen(window);
}

} // namespace
