// Screen grabs for the real-display tests: what the X server shows of a window, and how much of
// an area in it is drawn (colours compared in the widgets' rectangles, no golden images).
#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <initializer_list>

namespace QtTestSupport {

inline QImage GrabWindow(QWidget* window)
{
  return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of `area`, in `widget`'s coordinates, whose colour in the grab of its window is none of
// `backgrounds`.
inline int CountDrawnPixels(const QImage& window_image, const QWidget* widget, const QRect& area,
                            std::initializer_list<QColor> backgrounds)
{
  const QRect in_window(widget->mapTo(widget->window(), area.topLeft()), area.size());
  const QRect clipped = in_window.intersected(window_image.rect());
  int count = 0;
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
    {
      const QColor colour = window_image.pixelColor(x, y);
      if (std::none_of(backgrounds.begin(), backgrounds.end(), [&](const QColor& c) { return c == colour; }))
        count++;
    }
  }
  return count;
}

} // namespace QtTestSupport
