// Runs on a real X server (Xvfb).
#include "qt/qthost.h"
#include "qt/qtutils.h"

#include "common/memory_settings_interface.h"
#include "core/host.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

// Checks that a Qt widget and its native X11 window agree, and that each listed theme gives a
// window its background colour. The first test passes the reported handle to Xlib, compares the
// sizes, and then compares the handle with the one in the WindowInfo. The second writes a theme
// name to in-memory settings, applies it and reads the centre pixel of a new window back from the
// screen.
TEST(QtDisplayTest, WidgetIsAnX11WindowOfItsSize)
{
  QWidget widget;
  widget.resize(320, 200);
  widget.show();
  QApplication::processEvents();

  const QtUtils::WidgetSurface surface = QtUtils::GetWidgetSurface(&widget);
  ASSERT_EQ(surface.type, QtUtils::WidgetSurface::Type::X11);
  ASSERT_NE(surface.display_connection, nullptr);
  ASSERT_NE(surface.window_handle, 0u);

  Display* display = static_cast<Display*>(surface.display_connection);
  // Sends the requests still buffered on this connection and waits until the server has handled
  // them, before the size is read.
  XSync(display, False);
  XWindowAttributes attributes = {};
  ASSERT_NE(XGetWindowAttributes(display, static_cast<Window>(surface.window_handle), &attributes), 0);
  EXPECT_EQ(attributes.width, 320);
  EXPECT_EQ(attributes.height, 200);
  EXPECT_EQ(surface.width, 320u);
  EXPECT_EQ(surface.height, 200u);

  const std::optional<WindowInfo> wi = QtUtils::GetWindowInfoForWidget(&widget);
  ASSERT_TRUE(wi.has_value());
  EXPECT_EQ(wi->type, WindowInfo::Type::X11);
  EXPECT_EQ(wi->display_connection, surface.display_connection);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wi->window_handle), surface.window_handle);
}

TEST(QtDisplayTest, GrabbedWindowShowsEachThemesWindowColour)
{
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);

  const std::pair<const char*, QColor> themes[] = {
    {"darkfusion", QColor(53, 53, 53)},  {"darkfusionblue", QColor(53, 53, 53)}, {"cobaltsky", QColor(29, 41, 81)},
    {"greymatter", QColor(46, 52, 64)},  {"darkruby", QColor(18, 18, 18)},       {"purplerain", QColor(73, 41, 121)},
  };
  for (const auto& [theme, colour] : themes)
  {
    SCOPED_TRACE(theme);
    settings.SetStringValue("UI", "Theme", theme);
    QtHost::UpdateApplicationTheme();

    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(64, 48);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The X server shows the window once it has been painted; give it up to two seconds.
    QColor shown;
    // A default QColor is invalid and equals none of the theme colours, so at least one grab is
    // made.
    for (int i = 0; i < 100 && shown != colour; i++)
    {
      QTest::qWait(20);
      const QImage image = window.screen()->grabWindow(window.winId()).toImage();
      ASSERT_FALSE(image.isNull());
      shown = QColor(image.pixel(image.width() / 2, image.height() / 2));
    }
    EXPECT_EQ(shown, colour);
  }

  // The theme is applied again while the settings layer is still installed; only then is the layer
  // cleared, before the local settings object goes away.
  settings.SetStringValue("UI", "Theme", "");
  QtHost::UpdateApplicationTheme();
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

} // namespace
