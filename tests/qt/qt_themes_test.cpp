/*
 * Switches the application between themes through the settings and checks the resulting palette,
 * style, style sheet and icon theme. The fixture installs an in-memory settings layer, and
 * ApplyTheme writes the theme key there before asking QtHost to update. The look belongs to the
 * one QApplication that all tests share, so each test ends by going back to the native theme.
 */
#include "qt/qthost.h"

#include "common/memory_settings_interface.h"
#include "core/host.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <gtest/gtest.h>

namespace {

class QtThemesTest : public ::testing::Test
{
protected:
  void SetUp() override { Host::Internal::SetBaseSettingsLayer(&m_settings); }

  void TearDown() override
  {
    // The look is reset while the layer is still installed, since the update follows a setting
    // stored in it. The layer is then removed before m_settings, which it points to, is destroyed.
    ApplyTheme("");
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  void ApplyTheme(const char* key)
  {
    // The key has to be stored first; the update call takes no theme of its own.
    m_settings.SetStringValue("UI", "Theme", key);
    QtHost::UpdateApplicationTheme();
  }

  MemorySettingsInterface m_settings;
};

// One palette entry to sample: a theme, a colour group and role, and the colour expected there.
struct ColourCase
{
  const char* theme;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  QColor expected;
};

TEST_F(QtThemesTest, PalettesCarryTheirTablesColours)
{
  const QColor white(Qt::white);
  // Derived colours are written as the derivation: darker(200) halves the brightness and
  // lighter(150) raises it by half, so (18, 18, 18) becomes (27, 27, 27). The two darkfusionblue
  // Button rows differ by group, which shows that active and inactive colours are kept apart.
  const ColourCase cases[] = {
    {"darkfusion", QPalette::Active, QPalette::Window, QColor(53, 53, 53)},
    {"darkfusion", QPalette::Inactive, QPalette::Base, QColor(25, 25, 25)},
    {"darkfusion", QPalette::Disabled, QPalette::Text, QColor(128, 128, 128)},
    {"darkfusion", QPalette::Active, QPalette::PlaceholderText, white.darker(200)},
    {"darkfusionblue", QPalette::Active, QPalette::Button, QColor(128, 128, 128).darker(200)},
    {"darkfusionblue", QPalette::Inactive, QPalette::Button, QColor(53, 53, 53)},
    {"darkfusionblue", QPalette::Active, QPalette::ToolTipBase, QColor(0, 88, 208)},
    {"cobaltsky", QPalette::Active, QPalette::Base, QColor(29, 41, 81).lighter(150)},
    {"cobaltsky", QPalette::Disabled, QPalette::Light, QColor(150, 150, 150)},
    {"cobaltsky", QPalette::Active, QPalette::Link, QColor(0, 202, 255)},
    {"greymatter", QPalette::Active, QPalette::Highlight, QColor(59, 66, 82).darker(200)},
    {"greymatter", QPalette::Disabled, QPalette::WindowText, QColor(111, 111, 111).lighter(150)},
    {"darkruby", QPalette::Active, QPalette::AlternateBase, QColor(18, 18, 18).lighter(150)},
    {"darkruby", QPalette::Active, QPalette::Highlight, QColor(172, 21, 31)},
    {"purplerain", QPalette::Active, QPalette::Window, QColor(73, 41, 121)},
    {"purplerain", QPalette::Active, QPalette::HighlightedText, QColor(Qt::black)},
    {"purplerain", QPalette::Disabled, QPalette::ButtonText, QColor(73, 41, 121).lighter(150)},
    {"purplerain", QPalette::Active, QPalette::Link, QColor(250, 207, 0)},
  };

  for (const ColourCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.theme << " group " << c.group << " role " << c.role);
    ApplyTheme(c.theme);
    EXPECT_EQ(QGuiApplication::palette().color(c.group, c.role), c.expected);
    // A style sheet puts a proxy style, without a name, in front of the theme's style.
    if (qApp->styleSheet().isEmpty())
    {
      EXPECT_EQ(QApplication::style()->objectName(), QStringLiteral("fusion"));
    }
  }
}

TEST_F(QtThemesTest, UnsetPlaceholderKeepsTheDefaultPalettesColour)
{
  // Read before either theme is applied, so the reference holds nothing of theirs.
  const QColor unset = QPalette().color(QPalette::Active, QPalette::PlaceholderText);
  for (const char* theme : {"cobaltsky", "darkruby"})
  {
    ApplyTheme(theme);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Active, QPalette::PlaceholderText), unset) << theme;
  }
}

TEST_F(QtThemesTest, DefaultIsPurpleRainWithItsToolTipSheetAndWhiteIcons)
{
  // The key is removed, not emptied: a missing key selects the default theme, while an empty one
  // selects the native look.
  m_settings.DeleteValue("UI", "Theme");
  QtHost::UpdateApplicationTheme();
  EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(73, 41, 121));
  EXPECT_EQ(qApp->styleSheet(),
            QStringLiteral("QToolTip { color: #ffffff; background-color: #505a70; border: 1px solid white; }"));
  EXPECT_EQ(QIcon::themeName(), QStringLiteral("white"));
}

TEST_F(QtThemesTest, NativeAndUnknownThemesRestoreTheStartUpLook)
{
  // The reference is captured at run time because the native look depends on the platform the
  // tests run on.
  ApplyTheme("");
  const QPalette native = QGuiApplication::palette();
  const QString native_style = QApplication::style()->objectName();
  const QString native_icons = QIcon::themeName();

  // Without a style of that name, "windowsvista" keeps the start-up style as well.
  for (const char* theme : {"nonsense", "qdarkstyle", "windowsvista"})
  {
    SCOPED_TRACE(theme);
    // Two themes are applied in a row before the switch back. If the look to restore were saved at
    // each change and not at start-up, darkruby's would come back here.
    ApplyTheme("darkruby");
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("white"));
    ApplyTheme("purplerain");
    ApplyTheme(theme);
    EXPECT_EQ(QGuiApplication::palette(), native);
    EXPECT_EQ(QApplication::style()->objectName(), native_style);
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QIcon::themeName(), native_icons);
  }
}

TEST_F(QtThemesTest, LightPaletteTakesBlackIcons)
{
  ApplyTheme("fusion");
  // Checks the premise first: the window colour is brighter than its text, so this palette really
  // is a light one.
  ASSERT_GT(QGuiApplication::palette().color(QPalette::Window).value(),
            QGuiApplication::palette().color(QPalette::WindowText).value());
  EXPECT_EQ(QIcon::themeName(), QStringLiteral("black"));
}

} // namespace
