/*
 * Checks the text helpers mostly with tables of inputs and results: parsing of booleans, wildcard
 * masks, hex, shortening, and conversion between UTF-8 and UTF-16. Many rows fix how odd input is
 * treated, such as incomplete hex pairs or ill-formed sequences, so a change there is a change of
 * behaviour and not just of detail.
 */
#include "common/string_util.h"

#include <gtest/gtest.h>

#include <array>

TEST(StringUtil, ParseBoolAcceptsLeadingPartsOfWords)
{
  // Beginnings of a word count, ignoring case: "Ye" and "of" are accepted. "truth" leaves the word
  // and "enabledx" runs past its end, so neither gives a value.
  const std::pair<const char*, std::optional<bool>> cases[] = {
    {"TRUE", true},  {"Off", false},   {"e", true},           {"", true},    {"Ye", true},
    {"of", false},   {"0", false},     {"disabled", false},   {"truth", {}}, {"2", {}},
    {"enabledx", {}}, {"n", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(StringUtil::ParseBool(text), expected) << '"' << text << '"';
}

TEST(StringUtil, WildcardMatch)
{
  struct Case
  {
    const char* subject;
    const char* mask;
    bool fold_case;
    bool expected;
  };
  // '?' stands for exactly one character, so "a?" leaves the 'c' of "abc" over. For "a*bd" against
  // "abcbd" the star must first try the 'b' at index 1, fail on the 'c', and stretch on to the
  // second 'b'.
  const Case cases[] = {
    {"settings.ini", "*.ini", false, true},   {"settings.ini", "s?ttings.*", false, true},
    {"settings.ini", "*.INI", false, false},  {"settings.ini", "*.INI", true, true},
    {"abc", "a*c*", false, true},             {"abc", "a?", false, false},
    {"abcbd", "a*bd", false, true},           {"", "*", false, true},
    {"", "", false, true},                    {"a", "", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringUtil::WildcardMatch(c.subject, c.mask, c.fold_case), c.expected) << c.subject << " ~ " << c.mask;
}

TEST(StringUtil, HexDecodeAndEncode)
{
  using Bytes = std::vector<u8>;
  // Only a pair whose first character is no hex digit is refused. "0g" counts as 0x00, and a lone
  // last digit is dropped, so "abc" gives 0xAB.
  const std::pair<const char*, std::optional<Bytes>> cases[] = {
    {"0aff", Bytes{0x0A, 0xFF}}, {"0g", Bytes{0x00}}, {"g0", std::nullopt},
    {"abc", Bytes{0xAB}},        {"a", Bytes{}},      {"", Bytes{}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(StringUtil::DecodeHex(text), expected) << text;

  const u8 data[] = {0x0A, 0xFF};
  EXPECT_EQ(StringUtil::EncodeHex(data, 2), "0aff");
  EXPECT_EQ(StringUtil::EncodeHex(data, 0), "");
  // A negative length is treated like zero.
  EXPECT_EQ(StringUtil::EncodeHex(data, -1), "");
}

TEST(StringUtil, FindHexPatternReturnsLastMatchAndNeverTheFinalOffset)
{
  const std::array<u8, 6> data = {0x00, 0x12, 0x34, 0x12, 0x54, 0x99};
  // "12 ?4" fits at offsets 1 (12 34) and 3 (12 54); the later one is returned.
  EXPECT_EQ(StringUtil::FindHexPattern(data, "12 ?4"), 3u);
  EXPECT_EQ(StringUtil::FindHexPattern(data, "A?"), std::nullopt);
  EXPECT_EQ(StringUtil::FindHexPattern(data, "00\r\n12"), 0u);
  // The bytes are there at offset 4, but that is 6 - 2, the last offset where two bytes fit, and
  // it is not tried.
  EXPECT_EQ(StringUtil::FindHexPattern(data, "54 99"), std::nullopt);
  EXPECT_EQ(StringUtil::FindHexPattern(data, "1"), std::nullopt);
  EXPECT_EQ(StringUtil::FindHexPattern(data, ""), std::nullopt);
  EXPECT_EQ(StringUtil::FindHexPattern(data, "12x34"), 3u);

  const std::array<u8, 2> exact = {0x12, 0x34};
  // A pattern as long as the data has offset 0 as its only and final place, so it is not found.
  EXPECT_EQ(StringUtil::FindHexPattern(exact, "12 34"), std::nullopt);
  EXPECT_EQ(StringUtil::FindHexPattern(exact, "12 34 56"), std::nullopt);
}

TEST(StringUtil, EllipsiseCutsToTheMaximum)
{
  // The ellipsis counts towards the maximum: 125 + 3 = 128. A text exactly at the maximum stays
  // whole.
  const std::string text(130, 'x');
  const std::string result = StringUtil::Ellipsise(text, 128, "...");
  EXPECT_EQ(result, std::string(125, 'x') + "...");
  EXPECT_EQ(StringUtil::Ellipsise("short", 128, "..."), "short");
  EXPECT_EQ(StringUtil::Ellipsise("abcd", 4, "..."), "abcd");
}

TEST(StringUtil, EncodeAndAppendUTF8)
{
  // A surrogate such as 0xD800 is encoded as three bytes like other values of its size, although
  // the result is not well-formed UTF-8. Values above 0x10FFFF become U+FFFD.
  const std::pair<u32, std::string> cases[] = {
    {0x41, "A"},
    {0xE9, "\xC3\xA9"},
    {0x20AC, "\xE2\x82\xAC"},
    {0xD800, "\xED\xA0\x80"},
    {0x1F600, "\xF0\x9F\x98\x80"},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& [cp, expected] : cases)
  {
    // The leading character proves that the bytes are appended and do not replace the text.
    std::string out = ">";
    StringUtil::EncodeAndAppendUTF8(out, cp);
    EXPECT_EQ(out, ">" + expected) << std::hex << cp;
  }
}

TEST(StringUtil, FindInvalidUTF8)
{
  constexpr size_t npos = std::string_view::npos;
  const struct
  {
    std::string_view text;
    // Points to the first byte of the bad sequence, not to where the fault shows: the cut-off
    // "ab\xC3" gives 2, the text's length being 3.
    size_t offset;
  } cases[] = {
    {"", npos},
    {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", npos},
    {"ok \xEF\xBF\xBD", npos}, // a written U+FFFD is well-formed
    {"%\x84", 1},
    {"ab\xC3", 2},         // cut short
    {"\xC0\x80", 0},      // overlong
    {"x\xED\xA0\x80", 1}, // surrogate
    {"\xF4\x90\x80\x80", 0}, // beyond U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringUtil::FindInvalidUTF8(c.text), c.offset) << c.text;
}

TEST(StringUtil, ToValidUTF8ReplacesEachIllFormedSequence)
{
  // One replacement can stand for one byte only: C0 80 gives two and the surrogate ED A0 80 three.
  // The literals are split before 'b' because it would otherwise be read as part of the hex
  // escape.
  const struct
  {
    std::string_view text;
    std::string_view valid;
  } cases[] = {
    {"", ""},
    {"A\xC3\xA9\xF0\x9F\x98\x80", "A\xC3\xA9\xF0\x9F\x98\x80"},
    {"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    {"\xC0\x80z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"x\xED\xA0\x80", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(StringUtil::ToValidUTF8(c.text), c.valid) << c.text;
    // The result must pass the module's own check.
    EXPECT_EQ(StringUtil::FindInvalidUTF8(StringUtil::ToValidUTF8(c.text)), std::string_view::npos) << c.text;
  }
}

TEST(StringUtil, UTF16RoundTripsAndReplacesIllFormedInput)
{
  // Characters of one, two, three and four UTF-8 bytes; the last needs a surrogate pair, so the
  // wide text has five units.
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string wide = StringUtil::UTF8StringToWideString(text);
  EXPECT_EQ(wide, u"A\u00e9\u20ac\U0001F600");
  EXPECT_EQ(StringUtil::WideStringToUTF8String(wide), text);

  EXPECT_EQ(StringUtil::UTF8StringToWideString("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(StringUtil::UTF8StringToWideString("\xC0\x80"), u"\uFFFD\uFFFD");
  // The closing 0 ends the text, as the array is passed without a length.
  const char16_t lone_surrogate[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(StringUtil::WideStringToUTF8String(lone_surrogate), "x\xEF\xBF\xBDy");

  // The old content must go: this conversion overwrites its output, where EncodeAndAppendUTF8
  // extends it.
  std::string out = "stale";
  EXPECT_TRUE(StringUtil::ConvertWideStringToUTF8(out, u""));
  EXPECT_EQ(out, "");
}
