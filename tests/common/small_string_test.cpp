/*
 * Pins how the small strings grow, resize, format and assign. Text stays in an inline buffer while
 * it fits and moves to the heap afterwards.
 */
#include "common/small_string.h"

#include <gtest/gtest.h>

#include <string>

TEST(SmallString, StaysInlineUntilFullThenDoublesOntoTheHeap)
{
  TinyString str;
  // 64 characters and the terminator fill the 65 inline bytes exactly; the next character forces 2
  // * 65 + 1 = 131 bytes.
  str.append(std::string(64, 'x'));
  EXPECT_FALSE(str.on_heap());
  EXPECT_EQ(str.buffer_size(), 65u);

  str.append('y');
  EXPECT_TRUE(str.on_heap());
  EXPECT_EQ(str.buffer_size(), 131u);
  EXPECT_EQ(str.view(), std::string(64, 'x') + "y");
  EXPECT_EQ(str.c_str()[65], '\0');

  // Clearing drops the text but keeps the heap buffer.
  str.clear();
  EXPECT_TRUE(str.on_heap());
  EXPECT_TRUE(str.empty());
  EXPECT_STREQ(str.c_str(), "");
}

TEST(SmallString, ResizeTruncatesOrFills)
{
  TinyString str("abc");
  // Without a fill character, resize pads with spaces.
  str.resize(6);
  EXPECT_EQ(str.view(), "abc   ");
  EXPECT_EQ(str.length(), 6u);
  str.resize(2);
  EXPECT_EQ(str.view(), "ab");
  EXPECT_EQ(str.c_str()[2], '\0');

  str.resize(300, '-');
  EXPECT_EQ(str.view(), "ab" + std::string(298, '-'));
}

TEST(SmallString, FormattingAppendsAnyLength)
{
  SmallString str("[");
  str.append_format("{}:{:04X}", "reg", 0xBEEF);
  str.append_sprintf("|%d|", -5);
  EXPECT_EQ(str.view(), "[reg:BEEF|-5|");

  // Longer than both the fmt staging buffer and the printf stack buffer.
  const std::string long_text(3000, 'q');
  TinyString formatted;
  formatted.append_format("<{}>", long_text);
  EXPECT_EQ(formatted.view(), "<" + long_text + ">");
  TinyString printed;
  printed.sprintf("%s!", long_text.c_str());
  EXPECT_EQ(printed.view(), long_text + "!");

  EXPECT_EQ(fmt::format("{}", TinyString("fmt")), "fmt");
}

TEST(SmallString, AssignmentCopiesIntoOwnBuffer)
{
  TinyString heap_source(std::string(100, 'h'));
  SmallString copy;
  copy = heap_source;
  // 100 characters exceed the 64 that TinyString holds inline but fit in SmallString, so the copy
  // does not inherit the heap state of its source.
  EXPECT_FALSE(copy.on_heap());
  EXPECT_NE(copy.c_str(), heap_source.c_str());
  EXPECT_EQ(copy, heap_source);

  const std::string forty = "0123456789012345678901234567890123456789";
  TinyString doubled(forty);
  // The argument views the string's own buffer, which is replaced while growing to 80 characters;
  // the source text must survive that.
  doubled.append(doubled.view());
  EXPECT_TRUE(doubled.on_heap());
  EXPECT_EQ(doubled.view(), forty + forty);

  TinyString from_wide;
  from_wide.assign_wide(u"h\u00e9llo");
  EXPECT_EQ(from_wide.view(), "h\xc3\xa9llo");
}
