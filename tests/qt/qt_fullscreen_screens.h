// The fullscreen interface's screens in grabs of a real display: colours compared in the places the
// layout puts things, and the footer legend's glyphs matched against the prompt font's drawings.
#pragma once

#include "util/imgui_fullscreen.h"

#include "common/types.h"

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QRawFont>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace QtFullscreenScreens {

inline bool IsNear(const QColor& shown, const QColor& expected, int tolerance = 8)
{
  return std::abs(shown.red() - expected.red()) <= tolerance && std::abs(shown.green() - expected.green()) <= tolerance &&
         std::abs(shown.blue() - expected.blue()) <= tolerance;
}

inline int CountNear(const QImage& image, const QRect& area, const QColor& expected, bool near = true)
{
  int count = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
      count += (IsNear(image.pixelColor(x, y), expected) == near) ? 1 : 0;
  }
  return count;
}

// How many pixels of `area` differ by more than `tolerance` in a channel between two grabs of one size.
inline int CountChanged(const QImage& before, const QImage& after, const QRect& area, int tolerance = 24)
{
  int count = 0;
  const QRect clipped = area.intersected(before.rect()).intersected(after.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); y++)
  {
    for (int x = clipped.left(); x <= clipped.right(); x++)
      count += IsNear(before.pixelColor(x, y), after.pixelColor(x, y), tolerance) ? 0 : 1;
  }
  return count;
}

// Whether the highlight of the focused tile or row moved between two grabs of a window: it fills a
// whole tile or row, where the pulse of its border and a menu bar's title change thin lines only. The
// rows of a dialog (`in_dialog`) are smaller and filled only a little lighter than the dialog.
inline bool FocusMoved(const QImage& before, const QImage& after, bool in_dialog = false)
{
  const int area = before.width() * before.height();
  return in_dialog ? CountChanged(before, after, before.rect(), 8) > area / 80 :
                     CountChanged(before, after, before.rect()) > area / 40;
}

inline QColor ToQColor(const ImVec4& c)
{
  return QColor::fromRgbF(c.x, c.y, c.z);
}

// The layout scale of a display of this size (1280 x 720 layout units fitted in it).
inline float LayoutScaleOf(const QSize& size)
{
  const float w = static_cast<float>(size.width()), h = static_cast<float>(size.height());
  return std::max(0.1f, (w / h > 1280.0f / 720.0f) ? h / 720.0f : w / 1280.0f);
}

// The landing page in a grab of the display: each tile's picture shows a colour of its drawing, and
// the heading bar holds the program's name.
inline bool ShowsLandingPage(const QImage& image)
{
  if (image.isNull())
    return false;
  const float w = static_cast<float>(image.width()), h = static_cast<float>(image.height());
  const float scale = LayoutScaleOf(image.size());
  const auto ls = [scale](float v) { return std::ceil(v * scale); };
  const float heading = ls(2.0f) + 2.0f * ls(10.0f) + ls(26.0f);
  const float menu_height = h - heading - ls(36.0f);
  const float pitch = ls(250.0f) + ls(30.0f);
  const float row_left = (w - (pitch * 4.0f - ls(30.0f))) * 0.5f;
  const float picture_top = heading + (menu_height - ls(320.0f)) * 0.5f + ls(30.0f);
  const float picture = ls(150.0f);

  // A colour that fills much of each drawing: the red set box, the green play mark, the gear, the door.
  const std::array<QColor, 4> marks = {QColor(0xeb, 0x57, 0x57), QColor(0x27, 0xae, 0x60), QColor(0x8a, 0x96, 0xa3),
                                       QColor(0xa0, 0x64, 0x3c)};
  for (int i = 0; i < 4; i++)
  {
    const float left = row_left + pitch * static_cast<float>(i) + ls(30.0f) + (ls(250.0f) - 2.0f * ls(30.0f) - picture) * 0.5f;
    const QRect area(static_cast<int>(left), static_cast<int>(picture_top), static_cast<int>(picture),
                     static_cast<int>(picture));
    if (CountNear(image, area, marks[i]) < area.width() * area.height() / 20)
      return false;
  }

  // The name's glyphs stand out of the heading's colour, right of the icon.
  const QRect name(static_cast<int>(ls(56.0f)), static_cast<int>(ls(10.0f)), static_cast<int>(ls(100.0f)),
                   static_cast<int>(ls(26.0f)));
  const QColor primary = ToQColor(ImGuiFullscreen::ColorPrimary);
  return CountNear(image, QRect(0, 0, image.width(), static_cast<int>(heading) - 1), primary) >
           image.width() * static_cast<int>(heading) / 2 &&
         CountNear(image, name, primary, false) > name.width() * name.height() / 20;
}

// The footer bar of the interface in a grab of a window that shows it: the lowest band of rows filled
// with the primary colour across (nearly) the whole width.
inline std::optional<QRect> FindFooterBar(const QImage& image)
{
  const QColor primary = ToQColor(ImGuiFullscreen::ColorPrimary);
  const auto filled = [&](int y) { return CountNear(image, QRect(0, y, image.width(), 1), primary) > image.width() / 2; };
  int bottom = image.height() - 1;
  while (bottom >= 0 && !filled(bottom))
    bottom--;
  int top = bottom;
  while (top > 0 && filled(top - 1))
    top--;
  if (bottom < 0 || bottom - top < 8)
    return std::nullopt;
  return QRect(0, top, image.width(), bottom - top + 1);
}

// The display inside a grab of the main window on a screen with a heading bar (the landing page, the
// game list): as wide as the window, from the heading bar, which the interface fills with the primary
// colour, down to the end of the footer bar.
inline std::optional<QRect> FindDisplay(const QImage& window)
{
  const std::optional<QRect> footer = FindFooterBar(window);
  if (!footer)
    return std::nullopt;
  const QColor primary = ToQColor(ImGuiFullscreen::ColorPrimary);
  for (int top = 0; top < footer->top(); top++)
  {
    if (CountNear(window, QRect(0, top, window.width(), 1), primary) > window.width() * 9 / 10)
      return QRect(0, top, window.width(), footer->bottom() + 1 - top);
  }
  return std::nullopt;
}

// The footer legend's text in a grab, white on the bar: how much of each pixel is text, 0 to 1.
struct FooterText
{
  QRect footer;
  std::vector<float> ink;
  float At(int x, int y) const { return ink[static_cast<size_t>(y) * footer.width() + x]; }
};

inline FooterText ReadFooterText(const QImage& window, const QRect& footer)
{
  const float bar = static_cast<float>(qGray(ToQColor(ImGuiFullscreen::ColorPrimary).rgb()));
  FooterText text{footer, std::vector<float>(static_cast<size_t>(footer.width()) * footer.height())};
  for (int y = 0; y < footer.height(); y++)
  {
    for (int x = 0; x < footer.width(); x++)
    {
      const float gray = static_cast<float>(qGray(window.pixel(footer.left() + x, footer.top() + y)));
      text.ink[static_cast<size_t>(y) * footer.width() + x] = std::clamp((gray - bar) / (255.0f - bar), 0.0f, 1.0f);
    }
  }
  return text;
}

enum class LegendArrow
{
  Left,
  Right,
  Up,
  Down
};

// The arrow keys the footer legend shows, left to right, told by their shape: a key cap is a run of
// columns crossed by rows of its light face (longer than a letter's stroke), as wide as it is tall
// (Enter's and the shift keys' caps are narrower); its mark is an arrow when the mark's weight lies
// well off the face's middle, towards the head, where a key's name (F1, ESC) sits in the middle.
inline std::vector<LegendArrow> ReadFooterArrows(const QImage& window, const QRect& footer)
{
  const FooterText text = ReadFooterText(window, footer);
  const int width = footer.width(), height = footer.height();
  const auto light = [&](int x, int y) { return text.At(x, y) > 0.6f; };

  // How many rows cross each column in a light run of a cap's length.
  std::vector<int> face_rows(static_cast<size_t>(width), 0);
  for (int y = 0; y < height; y++)
  {
    for (int x = 0; x < width;)
    {
      int end = x;
      while (end < width && light(end, y))
        end++;
      if (end - x >= height / 4 && end - x <= height * 2 / 3)
      {
        for (int i = x; i < end; i++)
          face_rows[static_cast<size_t>(i)]++;
      }
      x = std::max(end, x + 1);
    }
  }

  std::vector<LegendArrow> arrows;
  for (int left = 0; left < width;)
  {
    if (face_rows[static_cast<size_t>(left)] < 2)
    {
      left++;
      continue;
    }
    int right = left;
    while (right < width && face_rows[static_cast<size_t>(right)] >= 2)
      right++;
    const int face_w = right - left;
    const int x0 = left;
    left = right;

    // The face: from its first light row in the middle down to the dark gap across above the cap's
    // lower edge.
    const int middle = x0 + face_w / 2;
    int top = 0;
    while (top < height && !light(middle, top))
      top++;
    const auto dark_across = [&](int y) {
      int dark = 0;
      for (int x = x0 + 1; x < x0 + face_w - 1; x++)
        dark += light(x, y) ? 0 : 1;
      return dark * 10 >= (face_w - 2) * 7;
    };
    int bottom = top;
    while (bottom < height && !dark_across(bottom))
      bottom++;
    const int face_h = bottom - top;
    if (face_h <= 2 || face_w * 10 < face_h * 8 || face_w * 10 > face_h * 14)
      continue;

    double weight = 0.0, sum_x = 0.0, sum_y = 0.0;
    for (int y = 1; y < face_h - 1; y++)
    {
      for (int x = 1; x < face_w - 1; x++)
      {
        const float ink = text.At(x0 + x, top + y);
        if (ink >= 0.8f)
          continue;
        weight += 1.0 - ink;
        sum_x += (1.0 - ink) * (x - (face_w - 1) * 0.5);
        sum_y += (1.0 - ink) * (y - (face_h - 1) * 0.5);
      }
    }
    if (weight < 2.0)
      continue;
    const double dx = sum_x / weight / face_w, dy = sum_y / weight / face_h;
    if (std::max(std::abs(dx), std::abs(dy)) < 0.08)
      continue;
    if (std::abs(dx) >= std::abs(dy))
      arrows.push_back(dx < 0.0 ? LegendArrow::Left : LegendArrow::Right);
    else
      arrows.push_back(dy < 0.0 ? LegendArrow::Up : LegendArrow::Down);
  }
  return arrows;
}

// The prompt font's drawing of one code point at one pixel size: its coverage, 0 to 1.
struct GlyphMask
{
  QSize size;
  std::vector<float> ink;
  float At(int x, int y) const { return ink[static_cast<size_t>(y) * size.width() + x]; }
};

inline std::optional<GlyphMask> DrawGlyph(const QString& font_path, int pixel_size, char32_t code_point)
{
  const QRawFont font(font_path, pixel_size);
  const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&code_point, 1));
  if (glyphs.isEmpty() || glyphs.front() == 0)
    return std::nullopt;
  const QImage map = font.alphaMapForGlyph(glyphs.front(), QRawFont::PixelAntialiasing);
  GlyphMask mask{map.size(), std::vector<float>(static_cast<size_t>(map.width()) * map.height())};
  for (int y = 0; y < map.height(); y++)
  {
    for (int x = 0; x < map.width(); x++)
    {
      const int coverage = (map.format() == QImage::Format_Indexed8) ? map.pixelIndex(x, y) : qAlpha(map.pixel(x, y));
      mask.ink[static_cast<size_t>(y) * map.width() + x] = static_cast<float>(coverage) / 255.0f;
    }
  }
  return mask;
}

// How alike the legend and the glyph are over the glyph's box at `at`: 1 less the mean difference of
// their ink.
inline double Agreement(const FooterText& text, const GlyphMask& glyph, const QPoint& at)
{
  double difference = 0.0;
  for (int y = 0; y < glyph.size.height(); y++)
  {
    for (int x = 0; x < glyph.size.width(); x++)
      difference += std::abs(text.At(at.x() + x, at.y() + y) - glyph.At(x, y));
  }
  return 1.0 - difference / static_cast<double>(glyph.size.width() * glyph.size.height());
}

// Where the legend best shows the prompt font's drawing of `code_point`, over the pixel sizes near the
// legend's (the prompts are merged into the 16-unit medium font at 1.2 times its size); whether it is
// that glyph there, not one of `others` (the drawings of other keys, caps alike), and its agreement.
inline bool FooterShowsGlyph(const QImage& window, const QRect& footer, const QString& font_path, char32_t code_point,
                             const std::vector<char32_t>& others, double* agreement = nullptr)
{
  const FooterText text = ReadFooterText(window, footer);
  const float medium = std::ceil(16.0f * static_cast<float>(footer.height()) / 36.0f);
  double best = 0.0;
  int best_size = 0;
  QPoint best_at;
  for (int size = static_cast<int>(medium * 0.7f); size <= static_cast<int>(medium * 1.6f); size++)
  {
    const std::optional<GlyphMask> glyph = DrawGlyph(font_path, size, code_point);
    if (!glyph || glyph->size.width() > footer.width() || glyph->size.height() > footer.height())
      continue;
    for (int oy = 0; oy + glyph->size.height() <= footer.height(); oy++)
    {
      for (int ox = 0; ox + glyph->size.width() <= footer.width(); ox++)
      {
        const double a = Agreement(text, *glyph, QPoint(ox, oy));
        if (a > best)
        {
          best = a;
          best_size = size;
          best_at = QPoint(ox, oy);
        }
      }
    }
  }
  if (agreement)
    *agreement = best;
  if (best_size == 0)
    return false;
  for (const char32_t other : others)
  {
    const std::optional<GlyphMask> glyph = DrawGlyph(font_path, best_size, other);
    if (glyph && best_at.x() + glyph->size.width() <= footer.width() &&
        best_at.y() + glyph->size.height() <= footer.height() && Agreement(text, *glyph, best_at) >= best)
    {
      return false;
    }
  }
  return true;
}

} // namespace QtFullscreenScreens
