#include "core/host.h"

#include <QtCore/QMetaEnum>
#include <QtGui/QImage>
#include <QtGui/QRawFont>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(QtKeyNames, EveryNameIsQtsKeyOfThatName)
{
  const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
  size_t checked = 0;
  for (int i = 0; i < keys.keyCount(); i++)
  {
    const std::string name = std::string(keys.key(i)).substr(4); // "Key_"
    const std::optional<u32> code = Host::ConvertKeyStringToKeyCode(name);
    if (!code.has_value())
      continue;
    checked++;
    EXPECT_EQ(code.value(), static_cast<u32>(keys.value(i))) << name;
  }
  EXPECT_EQ(checked, Host::GetKeyNameCount());
}

TEST(QtKeyNames, Conversions)
{
  EXPECT_EQ(Host::ConvertKeyCodeToString(0x20), "Space"); // Space comes before Any
  EXPECT_EQ(Host::ConvertKeyCodeToString(0x35 | 0x20000000u), "Numpad5");
  EXPECT_EQ(Host::ConvertKeyStringToKeyCode("Numpad5"), 0x35 | 0x20000000u);
  EXPECT_EQ(Host::ConvertKeyCodeToString(static_cast<u32>(Qt::Key_F11) | static_cast<u32>(Qt::ShiftModifier)), "F11");
  EXPECT_EQ(Host::ConvertKeyCodeToString(0x01FFFFFE), std::nullopt);
  EXPECT_EQ(Host::ConvertKeyStringToKeyCode("NoSuchKey"), std::nullopt);
  EXPECT_STREQ(Host::ConvertKeyCodeToIcon(Qt::Key_A), "\xef\xbc\xa1"); // U+FF21
  EXPECT_STREQ(Host::ConvertKeyCodeToIcon(Qt::Key_Escape), "\xe2\x90\xaf"); // U+242F
  EXPECT_EQ(Host::ConvertKeyCodeToIcon(Qt::Key_F13), nullptr);
}

char32_t FirstCodePoint(const char* utf8)
{
  const QList<uint> code_points = QString::fromUtf8(utf8).toUcs4();
  return code_points.isEmpty() ? 0 : code_points.front();
}

// Where an arrow key's glyph points: the column (or row) through the arrow's head, the widest part of
// the arrow cut out of the key cap's face, against the middle of the face.
enum class Pointing
{
  Left,
  Right,
  Up,
  Down,
};
Pointing PointingOf(const QRawFont& font, char32_t code_point)
{
  const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&code_point, 1));
  const QImage cap = font.alphaMapForGlyph(glyphs.value(0), QRawFont::PixelAntialiasing);
  const auto coverage = [&cap](int x, int y) {
    return (cap.format() == QImage::Format_Indexed8) ? cap.pixelIndex(x, y) : qAlpha(cap.pixel(x, y));
  };
  // The arrow is the uncovered part of the cap's face, above the gap to its base.
  const int x0 = cap.width() / 8, x1 = cap.width() - x0, y0 = cap.height() / 10, y1 = cap.height() * 7 / 10;
  std::vector<int> columns(cap.width()), rows(cap.height());
  for (int y = y0; y < y1; y++)
  {
    for (int x = x0; x < x1; x++)
    {
      if (coverage(x, y) < 128)
      {
        columns[x]++;
        rows[y]++;
      }
    }
  }
  const int head_x = static_cast<int>(std::max_element(columns.begin(), columns.end()) - columns.begin());
  const int head_y = static_cast<int>(std::max_element(rows.begin(), rows.end()) - rows.begin());
  const int width = *std::max_element(rows.begin(), rows.end());
  const int height = *std::max_element(columns.begin(), columns.end());
  // A horizontal arrow's shaft is its longest row, and its head its tallest column.
  if (width > height)
    return (head_x < (x0 + x1) / 2) ? Pointing::Left : Pointing::Right;
  return (head_y < (y0 + y1) / 2) ? Pointing::Up : Pointing::Down;
}

// The key names' glyphs are drawn by the shipped prompt font, and the arrow keys' glyphs point the key's
// way (the font's glyph list names U+23F5 and U+23F6 the other way round from their drawings).
TEST(QtKeyNames, GlyphsAreThePromptFontsDrawingsOfTheirKeys)
{
  const QRawFont font(QStringLiteral(VORLAX_RESOURCES_DIR "/fonts/promptfont.otf"), 64.0);
  ASSERT_TRUE(font.isValid());
  EXPECT_EQ(font.familyName(), QStringLiteral("PromptFont"));

  const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
  size_t glyphs = 0;
  for (int i = 0; i < keys.keyCount(); i++)
  {
    if (const char* icon = Host::ConvertKeyCodeToIcon(static_cast<u32>(keys.value(i))))
    {
      glyphs++;
      EXPECT_TRUE(font.supportsCharacter(FirstCodePoint(icon))) << keys.key(i);
    }
  }
  EXPECT_GT(glyphs, 60u);

  const std::pair<Qt::Key, Pointing> arrows[] = {
    {Qt::Key_Left, Pointing::Left}, {Qt::Key_Right, Pointing::Right}, {Qt::Key_Up, Pointing::Up},
    {Qt::Key_Down, Pointing::Down}};
  for (const auto& [key, pointing] : arrows)
    EXPECT_EQ(PointingOf(font, FirstCodePoint(Host::ConvertKeyCodeToIcon(key))), pointing) << key;
}

} // namespace
