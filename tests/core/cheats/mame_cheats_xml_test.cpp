/*
 * Pins down the XML subset that cheat files are read with: the exact text and line of each fault,
 * the tree built from a good document, the nesting limit and the reading of numeric attributes.
 * The document tests go through ParseDocument, which names its input doc.xml, the prefix of the
 * expected messages. The numeric tests build an XMLElement by hand instead and pass their own line
 * and name.
 */
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using MAMECheats::FormattedNumber;
using MAMECheats::NumberFormat;
using MAMECheats::XMLElement;
using MAMECheats::XMLReader;

bool ParseDocument(std::string_view text, XMLElement* root, Error* error)
{
  // The reader gets the error holder when it is built, so parsing itself only returns success or
  // failure. The holder may be null.
  XMLReader reader("doc.xml", text, error);
  return reader.ParseDocument(root);
}

struct FaultCase
{
  const char* document;
  const char* expected;
};

TEST(CheatXMLReader, EveryFaultNamesDocumentAndLine)
{
  const FaultCase cases[] = {
    {"\xEF\xBB\xBF  \n <!-- c --> <?pi?>\n", "doc.xml(3): missing root element"},
    {"<a/>\n<b/>", "doc.xml(2): unexpected content after root element"},
    {"<!DOCTYPE a>\n<a/>", "doc.xml(1): expected XML element"},
    {"<a>\n</ a>", "doc.xml(2): expected XML name"},
    {"<a\nb>", "doc.xml(2): expected '=' after XML attribute name"},
    {"<a b=\nc/>", "doc.xml(2): expected quoted XML attribute value"},
    // An LF inside a value counts; CR LF counts once.
    {"<a\r\nb='x\ny", "doc.xml(3): unterminated XML attribute value"},
    {"<a b='1'\nb=\"2\"/>", "doc.xml(2): duplicate XML attribute"},
    {"\n<a b='1'\n", "doc.xml(2): unterminated XML element"},
    {"\n<a>\n<b/>\n", "doc.xml(2): unterminated XML element"},
    {"<a>\n</a\nx>", "doc.xml(3): expected '>' after XML closing element"},
    {"<a>\n<b>\n</c>", "doc.xml(2): mismatched XML closing element"},
    {"<a>\n<!-->\n", "doc.xml(2): unterminated XML comment"},
    {"\n<?>", "doc.xml(2): unterminated XML processing instruction"},
    {"<a>\n<![CDATA[x\n", "doc.xml(2): unterminated CDATA section"},
    {"<a>\nx &amp\n", "doc.xml(2): unterminated XML entity"},
    {"<a>\n&#xD800;</a>", "doc.xml(2): invalid numeric XML entity"},
    {"<a>&#x110000;</a>", "doc.xml(1): invalid numeric XML entity"},
    {"<a>&#;</a>", "doc.xml(1): invalid numeric XML entity"},
    {"<a>&#x;</a>", "doc.xml(1): invalid numeric XML entity"},
    {"<a>&#12a;</a>", "doc.xml(1): invalid numeric XML entity"},
    {"<a>&#4294967296;</a>", "doc.xml(1): invalid numeric XML entity"},
    {"<a>\n\n&nbsp;</a>", "doc.xml(3): unsupported XML entity"},
    {"<a>&;</a>", "doc.xml(1): unsupported XML entity"},
  };
  for (const FaultCase& c : cases)
  {
    SCOPED_TRACE(c.document);
    XMLElement root;
    Error error;
    EXPECT_FALSE(ParseDocument(c.document, &root, &error));
    EXPECT_EQ(error.GetDescription(), c.expected);
  }
}

TEST(CheatXMLReader, FailsSilentlyWithoutAnErrorHolder)
{
  XMLElement root;
  EXPECT_FALSE(ParseDocument("<a>", &root, nullptr));
}

TEST(CheatXMLReader, BuildsTheTreeOfTheAcceptedSubset)
{
  XMLElement root;
  Error error;
  // Shows what the reader lets pass: no space between two attributes, blanks before the end of a
  // closing tag, an upper-case X in a numeric entity, and character 0.
  ASSERT_TRUE(ParseDocument("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
                            "<root a='1'b=\"x'y\" c='&lt;&gt;&amp;&quot;&apos;'>\n"
                            "  <child v=\"&#65;&#x42;&#X43;&#xE9;&#x20AC;&#x1F600;&#0;\"/>\n"
                            "  <![CDATA[&lt;]]><!-- note -->t&#10;\n"
                            "  <empty></empty >\n"
                            "</root >\n<!-- trailing -->\n",
                            &root, &error))
    << error.GetDescription();

  EXPECT_EQ(root.name, "root");
  EXPECT_EQ(root.line, 2);
  ASSERT_EQ(root.attributes.size(), 3u);
  EXPECT_EQ(root.attributes[1].value, "x'y");
  EXPECT_EQ(root.attributes[2].value, "<>&\"'");
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].line, 3);
  // The characters take 3 + 2 + 3 + 4 = 12 bytes in UTF-8. The length is given so that the NUL
  // from '&#0;' can be added as a character of its own.
  EXPECT_EQ(root.children[0].attributes[0].value,
            std::string("ABC\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 12) + std::string(1, '\0'));
  EXPECT_EQ(root.children[1].name, "empty");
  EXPECT_EQ(root.children[1].line, 5);
  // Text between children stays, CDATA is kept raw and comments drop out.
  EXPECT_EQ(root.text, "\n  \n  &lt;t\n\n  \n");
}

TEST(CheatXMLReader, RootMayBeAnEmptyElementTag)
{
  XMLElement root;
  ASSERT_TRUE(ParseDocument("<a/>", &root, nullptr));
  EXPECT_EQ(root.name, "a");
  EXPECT_TRUE(root.children.empty());
}

// Puts each opening tag on a new line after an empty first one, so the element at depth n stands
// on line n + 1. The innermost is an empty-element tag and needs no closing.
std::string NestedDocument(size_t depth)
{
  std::string text;
  for (size_t i = 0; i < depth; i++)
    text += (i == depth - 1) ? "\n<e/>" : "\n<e>";
  for (size_t i = 1; i < depth; i++)
    text += "</e>";
  return text;
}

TEST(CheatXMLReader, BoundsTheNestingDepth)
{
  XMLElement root;
  Error error;
  EXPECT_TRUE(ParseDocument(NestedDocument(XMLReader::MaxDepth), &root, &error)) << error.GetDescription();

  for (const size_t depth : {size_t{65}, size_t{100000}})
  {
    XMLElement deep;
    EXPECT_FALSE(ParseDocument(NestedDocument(depth), &deep, &error));
    EXPECT_EQ(error.GetDescription(), "doc.xml(66): XML elements nested too deeply");
  }
}

struct NumberCase
{
  const char* value;
  bool number_ok;
  FormattedNumber number;
  // Kept apart from number_ok because a value can fit 64 bits but not 32, such as 4294967296.
  bool u32_ok;
};

TEST(CheatXMLReader, ReadsNumericAttributesInFourForms)
{
  // Blanks around a number are dropped, but not inside it, and a prefix without digits or a sign
  // is refused. The last two cases are 2^64 - 1, the largest value held, and one more.
  const NumberCase cases[] = {
    {" 0x1F ", true, {0x1F, NumberFormat::ZeroXHex}, true},
    {"0X1f", true, {0x1F, NumberFormat::ZeroXHex}, true},
    {"0x", false, {}, false},
    {"$ff", true, {0xFF, NumberFormat::DollarHex}, true},
    {"#12", true, {12, NumberFormat::HashDecimal}, true},
    {"42", true, {42, NumberFormat::Decimal}, true},
    {"#", false, {}, false},
    {"$", false, {}, false},
    {"-1", false, {}, false},
    {"1 2", false, {}, false},
    {"  ", false, {}, false},
    {"4294967296", true, {4294967296ull, NumberFormat::Decimal}, false},
    {"18446744073709551615", true, {~0ull, NumberFormat::Decimal}, false},
    {"18446744073709551616", false, {}, false},
  };
  for (const NumberCase& c : cases)
  {
    SCOPED_TRACE(c.value);
    XMLElement element;
    element.line = 7;
    element.attributes.push_back({"n", c.value});
    // Quotes the value as it was written, blanks included.
    const std::string message = std::string("x.xml(7): invalid 'n' value '") + c.value + "'";

    // Filled with a value no case expects, so a failed read that touched it would show; the 5
    // below serves the same end.
    FormattedNumber number{99, NumberFormat::DollarHex};
    Error error;
    EXPECT_EQ(element.GetNumberAttribute("n", {}, &number, &error, "x.xml"), c.number_ok);
    const FormattedNumber untouched{99, NumberFormat::DollarHex};
    EXPECT_EQ(number, c.number_ok ? c.number : untouched);
    EXPECT_EQ(error.GetDescription(), c.number_ok ? "" : message);

    u32 value = 5;
    Error u32_error;
    EXPECT_EQ(element.GetU32Attribute("n", 0, &value, &u32_error, "x.xml"), c.u32_ok);
    EXPECT_EQ(value, c.u32_ok ? static_cast<u32>(c.number.value) : 5u);
    EXPECT_EQ(u32_error.GetDescription(), c.u32_ok ? "" : message);
  }
}

TEST(CheatXMLReader, AbsentNumericAttributeGivesItsDefault)
{
  XMLElement element;
  Error error;
  FormattedNumber number;
  EXPECT_TRUE(element.GetNumberAttribute("n", {3, NumberFormat::HashDecimal}, &number, &error, "x.xml"));
  // The default is handed over with its format, and an absent attribute is no error.
  EXPECT_EQ(number, (FormattedNumber{3, NumberFormat::HashDecimal}));
  u32 value = 0;
  EXPECT_TRUE(element.GetU32Attribute("n", 10, &value, &error, "x.xml"));
  EXPECT_EQ(value, 10u);
  EXPECT_EQ(error.GetDescription(), "");
}

TEST(CheatXMLReader, TrimmedCopyDropsXMLWhitespaceOnly)
{
  EXPECT_EQ(MAMECheats::TrimmedCopy(" \t\r\n a b\n"), "a b");
  EXPECT_EQ(MAMECheats::TrimmedCopy(" \n "), "");
  // Vertical tab counts as space for isspace but not in XML, so it must stay.
  EXPECT_EQ(MAMECheats::TrimmedCopy("\va\v"), "\va\v");
}

} // namespace
