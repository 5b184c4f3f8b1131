// Runs on a real X server (xvfb-run, 1280 x 1024): the settings windows open for real, fit the
// screen, and draw their category icons, help text and pages.
#include "qt_screen_grab.h"
#include "qt_settings_window_fixture.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

namespace {

using SettingsWindowOnX11 = SettingsWindowFixture;

using QtTestSupport::CountDrawnPixels;
using QtTestSupport::GrabWindow;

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
    const QRect band(item.left(), item.top(), 40, item.height());
    const QPalette& palette = list->palette();
    EXPECT_GT(CountDrawnPixels(image, list->viewport(), band,
                               {palette.color(QPalette::Base), palette.color(QPalette::Highlight),
                                palette.color(QPalette::AlternateBase)}),
              400);

    // The general pages and the audio page draw their controls over the page area.
    const QString title = list->item(row)->text();
    if (title == "Interface" || title == "Game List" || title == "Folders" || title == "Advanced" ||
        title == "Audio")
    {
      QWidget* page = window->pageContainer();
      EXPECT_GT(CountDrawnPixels(image, page, page->rect(), {page->palette().color(QPalette::Window)}), 2000);
    }

    QTextEdit* help = window->helpText();
    EXPECT_GT(CountDrawnPixels(image, help->viewport(), help->viewport()->rect(),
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
