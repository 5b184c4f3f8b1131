// Runs on a real X server (Xvfb): the artwork download and login dialogs as drawn.
#include "qt_screen_grab.h"
#include "qt_test_support.h"

#include "qt/achievementlogindialog.h"
#include "qt/coverdownloaddialog.h"
#include "qt/qtdialogs.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include "support/temp_dir.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

namespace {

// Shows real dialogs on an X server and judges them by the pixels of a window grab or by measured
// geometry. The fixture loads the program icons and installs an in-memory settings layer before a
// test and takes the layer away afterwards; its tests tell enabled from disabled buttons by
// counting text pixels of the matching palette colour. The last test stands outside the fixture:
// it opens a blocking file dialog and measures its columns from a callback that runs inside the
// dialog's own event loop.
class DialogsOnX11 : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(UseProgramIcons(VORLAX_QT_RCC_PATH));
    Host::Internal::SetBaseSettingsLayer(&m_settings);
  }
  void TearDown() override
  {
    // m_settings is destroyed with the fixture right after this, so the host has to let go of its
    // address first.
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  // Pixels of the button's text area in the colour its palette gives enabled (or disabled) text.
  static int TextPixels(const QImage& grab, QPushButton* button, QPalette::ColorGroup group)
  {
    const QColor text = button->palette().color(group, QPalette::ButtonText);
    const QRect area = button->rect().adjusted(4, 4, -4, -4);
    // The button's area is in its own coordinates and the grab in those of the window, so the
    // corner is mapped while the size stays. Image pixels and widget units are taken to be the
    // same size.
    const QRect in_window(button->mapTo(button->window(), area.topLeft()), area.size());
    int count = 0;
    // QRect::bottom() and right() name the last row and column inside the area, hence <=: a top of
    // 10 and a height of 16 visits rows 10 to 25.
    for (int y = in_window.top(); y <= in_window.bottom(); y++)
    {
      for (int x = in_window.left(); x <= in_window.right(); x++)
        count += (grab.pixelColor(x, y) == text) ? 1 : 0;
    }
    return count;
  }

  MemorySettingsInterface m_settings;
};

TEST_F(DialogsOnX11, LoginButtonIsDrawnEnabledOnceBothFieldsHoldText)
{
  AchievementLoginDialog dialog(nullptr, Achievements::LoginRequestReason::UserInitiated);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QDialogButtonBox* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_NE(box, nullptr);
  QPushButton* login = nullptr;
  for (QAbstractButton* button : box->buttons())
  {
    if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
      login = static_cast<QPushButton*>(button);
  }
  ASSERT_NE(login, nullptr);
  const QColor enabled = login->palette().color(QPalette::Active, QPalette::ButtonText);
  const QColor disabled = login->palette().color(QPalette::Disabled, QPalette::ButtonText);
  // With equal colours the pixel counts below could not tell the two states apart.
  ASSERT_NE(enabled, disabled);

  QTest::qWait(50);
  QImage grab = QtTestSupport::GrabWindow(&dialog);
  EXPECT_EQ(TextPixels(grab, login, QPalette::Active), 0);
  EXPECT_GT(TextPixels(grab, login, QPalette::Disabled), 0);

  dialog.findChild<QLineEdit*>(QStringLiteral("userName"))->setText(QStringLiteral("player"));
  dialog.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
  // The repaint comes through the event loop some time after setText, so the grab is repeated. It
  // is stored in the outer variable, which lets the checks below look at the same picture that
  // ended the wait.
  ASSERT_TRUE(WaitFor([&]() {
    grab = QtTestSupport::GrabWindow(&dialog);
    return TextPixels(grab, login, QPalette::Active) > 0;
  }));
  EXPECT_EQ(TextPixels(grab, login, QPalette::Disabled), 0);

  // The person emblem is drawn.
  const QLabel* picture = dialog.findChild<QLabel*>(QStringLiteral("label"));
  EXPECT_GT(QtTestSupport::CountDrawnPixels(grab, picture, picture->rect(),
                                            {dialog.palette().color(QPalette::Window)}),
            100);
}

TEST_F(DialogsOnX11, CoverDialogShowsItsIconAndControls)
{
  CoverDownloadDialog dialog(nullptr);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTest::qWait(50);
  const QImage grab = QtTestSupport::GrabWindow(&dialog);
  const QColor window = dialog.palette().color(QPalette::Window);
  const QLabel* icon = dialog.findChild<QLabel*>(QStringLiteral("coverIcon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_GT(QtTestSupport::CountDrawnPixels(grab, icon, QRect(0, 0, 32, 32), {window}), 20);
  QPushButton* start = dialog.findChild<QPushButton*>(QStringLiteral("start"));
  ASSERT_NE(start, nullptr);
  EXPECT_GT(TextPixels(grab, start, QPalette::Active), 0);
}

// The file dialog of Start Arcade Set and the other open prompts, at its first size: once the folder is
// listed, the size, type and date columns are as wide as their headings and what they show, and in view.
TEST(QtDialogsOpenFile, DetailColumnsShowTheirWholeTexts)
{
  // The dialog as a new user first sees it: none of the columns it keeps in Qt's settings file.
  QStandardPaths::setTestModeEnabled(true);
  QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
  TestSupport::TempDir dir;
  ASSERT_TRUE(FileSystem::WriteStringToFile(dir.File("a rather long set name for the list.zip").c_str(), "zip", nullptr));
  std::vector<std::pair<int, int>> short_columns;
  bool listed = false;
  // GetOpenFileName blocks until the dialog closes, so the measuring is queued beforehand and runs
  // from the dialog's event loop. The locals captured by reference are still alive then.
  QTimer::singleShot(0, [&]() {
    QFileDialog* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTreeView* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    QElapsedTimer timer;
    timer.start();
    // The folder's rows arrive through events, so the wait must keep processing them; it gives up
    // after ten seconds.
    while (details->model()->rowCount(details->rootIndex()) == 0 && timer.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    listed = details->model()->rowCount(details->rootIndex()) > 0;
    QCoreApplication::processEvents();
    // A cell's text with the style's margin on each side, or the heading.
    const int text_margins = 2 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1);
    QHeaderView* header = details->header();
    for (int column = 1; column < header->count(); column++)
    {
      int needed = header->sectionSizeHint(column);
      for (int row = 0; row < details->model()->rowCount(details->rootIndex()); row++)
      {
        const QString text = details->model()->index(row, column, details->rootIndex()).data().toString();
        // With a focus margin of 2 the margins are 2 * (2 + 1) = 6, so a text 80 wide needs 86,
        // unless the heading or an earlier row already needs more.
        needed = std::max(needed, details->fontMetrics().horizontalAdvance(text) + text_margins);
      }
      // This is the first position past the column, so being equal to the viewport width still
      // fits: a column at 500 that is 100 wide ends at 600.
      const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
      if (header->sectionSize(column) < needed || right > details->viewport()->width())
        short_columns.emplace_back(column, header->sectionSize(column));
    }
    // Ends the modal loop, which lets GetOpenFileName return with no file chosen.
    dialog->reject();
  });
  EXPECT_TRUE(QtDialogs::GetOpenFileName(nullptr, QStringLiteral("Select Arcade Set"), QString::fromStdString(dir.Path()),
                                         QStringLiteral("Arcade Sets (*.zip)"))
                .isEmpty());
  EXPECT_TRUE(listed);
  EXPECT_EQ(short_columns, (std::vector<std::pair<int, int>>{}));
}

} // namespace
