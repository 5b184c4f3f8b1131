// Runs on a real X server (Xvfb): the artwork download and login dialogs as drawn.
#include "qt_screen_grab.h"
#include "qt_test_support.h"

#include "qt/achievementlogindialog.h"
#include "qt/coverdownloaddialog.h"

#include "core/host.h"

#include "common/memory_settings_interface.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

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
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  // Pixels of the button's text area in the colour its palette gives enabled (or disabled) text.
  static int TextPixels(const QImage& grab, QPushButton* button, QPalette::ColorGroup group)
  {
    const QColor text = button->palette().color(group, QPalette::ButtonText);
    const QRect area = button->rect().adjusted(4, 4, -4, -4);
    const QRect in_window(button->mapTo(button->window(), area.topLeft()), area.size());
    int count = 0;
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
  ASSERT_NE(enabled, disabled);

  QTest::qWait(50);
  QImage grab = QtTestSupport::GrabWindow(&dialog);
  EXPECT_EQ(TextPixels(grab, login, QPalette::Active), 0);
  EXPECT_GT(TextPixels(grab, login, QPalette::Disabled), 0);

  dialog.findChild<QLineEdit*>(QStringLiteral("userName"))->setText(QStringLiteral("player"));
  dialog.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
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

} // namespace
