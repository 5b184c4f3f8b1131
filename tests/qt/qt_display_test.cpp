// Runs on a real X server (xvfb-run).
#include "qt/qtutils.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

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
  XSync(display, False);
  XWindowAttributes attributes = {};
  ASSERT_NE(XGetWindowAttributes(display, static_cast<Window>(surface.window_handle), &attributes), 0);
  EXPECT_EQ(attributes.width, 320);
  EXPECT_EQ(attributes.height, 200);
  EXPECT_EQ(surface.width, 320u);
  EXPECT_EQ(surface.height, 200u);
}

} // namespace
