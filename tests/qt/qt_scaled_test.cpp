// Runs with QT_SCALE_FACTOR=1.5.
#include "qt/qtutils.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace {

TEST(QtScaledTest, SurfaceSizeFollowsTheScreenScale)
{
  QWidget widget;
  widget.resize(200, 101);
  const QtUtils::WidgetSurface surface = QtUtils::GetWidgetSurface(&widget);
  EXPECT_EQ(surface.type, QtUtils::WidgetSurface::Type::Surfaceless);
  EXPECT_FLOAT_EQ(surface.scale, 1.5f);

  const std::optional<WindowInfo> wi = QtUtils::GetWindowInfoForWidget(&widget);
  ASSERT_TRUE(wi.has_value());
  EXPECT_EQ(wi->surface_width, 300u);
  // 101 * 1.5 is 151.5, and the half pixel is cut off, giving 151. The even width has no such
  // remainder: 200 * 1.5 is 300. An odd height is needed to show the truncation.
  EXPECT_EQ(wi->surface_height, 151u);
  EXPECT_FLOAT_EQ(wi->surface_scale, 1.5f);
}

} // namespace
