/*
 * Parses an XML text into a tree of XMLElement objects by recursive descent, and converts
 * attribute text into numbers. ParseDocument is the entry point; ParseElement reads a start tag
 * and ParseContent its inside, calling each other for nested elements. They share one position and
 * line counter, which move forward through Advance. On failure a method stores a message with
 * document name and line and returns false, which callers pass straight up. Only a subset of XML
 * is read: document type declarations, for example, are refused.
 */
#include "core/cheats/mame_cheats_file.h"

#include "common/error.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace MAMECheats {

namespace {

bool IsWhitespace(char ch)
{
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

bool IsAsciiLetter(char ch)
{
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

// Names are limited to ASCII, so a name containing a UTF-8 multi-byte character is refused.
bool IsNameStart(char ch)
{
  return IsAsciiLetter(ch) || ch == ':' || ch == '_';
}

bool IsNameByte(char ch)
{
  return IsNameStart(ch) || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
}

// Value of one digit in `base` (10 or 16), or -1.
int DigitValue(char ch, u32 base)
{
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (base == 16 && ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  if (base == 16 && ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  return -1;
}

// One or more digits of `base` and nothing else, up to `limit`.
bool ParseDigits(std::string_view digits, u32 base, u64 limit, u64* out)
{
  if (digits.empty())
    return false;
  u64 value = 0;
  for (const char ch : digits)
  {
    const int digit = DigitValue(ch, base);
    // Tests for overflow before it can happen, by solving value * base + digit <= limit for value.
    // With limit 255 and value 25, digit 5 gives 250 / 10 = 25 and passes, while digit 6 gives 249
    // / 10 = 24 and fails. The limit must be at least as large as any digit, or the subtraction
    // wraps.
    if (digit < 0 || value > (limit - static_cast<u64>(digit)) / base)
      return false;
    value = value * base + static_cast<u64>(digit);
  }
  *out = value;
  return true;
}

// Writes the leading byte first and then six bits per further byte: 0xE9 becomes C3 A9. It does no
// checking itself; ParseReference has already refused surrogates and values above 0x10FFFF.
void AppendUTF8(std::string* out, u32 code_point)
{
  if (code_point < 0x80)
  {
    out->push_back(static_cast<char>(code_point));
  }
  else if (code_point < 0x800)
  {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  else if (code_point < 0x10000)
  {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  else
  {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

struct NamedEntity
{
  std::string_view name;
  char value;
};
// The five entities predefined by XML. As no document type is read, a document cannot declare
// others.
constexpr NamedEntity s_named_entities[] = {
  {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''},
};

} // namespace

std::string TrimmedCopy(std::string_view text)
{
  size_t start = 0;
  size_t end = text.size();
  while (start < end && IsWhitespace(text[start]))
    start++;
  while (end > start && IsWhitespace(text[end - 1]))
    end--;
  return std::string(text.substr(start, end - start));
}

// Accepts "16", "#16", "$10" and "0x10", all with the value 16, and records which notation was
// used. Signs and surrounding blanks are refused, so callers trim first. The output is written
// only on success.
bool ParseAttributeNumber(std::string_view text, FormattedNumber* out)
{
  if (text.empty())
    return false;

  NumberFormat format = NumberFormat::Decimal;
  u32 base = 10;
  std::string_view digits = text;
  if (text[0] == '#')
  {
    format = NumberFormat::HashDecimal;
    digits = text.substr(1);
  }
  else if (text[0] == '$')
  {
    format = NumberFormat::DollarHex;
    base = 16;
    // The length test leaves a bare "0x" to the decimal branch, where the 'x' makes it fail. A
    // lone "$" or "#" fails because no digits remain.
    digits = text.substr(1);
  }
  else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
  {
    format = NumberFormat::ZeroXHex;
    base = 16;
    digits = text.substr(2);
  }

  u64 value;
  if (!ParseDigits(digits, base, std::numeric_limits<u64>::max(), &value))
    return false;
  out->value = value;
  out->format = format;
  return true;
}

// The result points into the attributes vector, so it is valid only until that vector changes.
const XMLAttribute* XMLElement::FindAttribute(std::string_view attribute_name) const
{
  const auto it = std::find_if(attributes.begin(), attributes.end(),
                               [attribute_name](const XMLAttribute& attr) { return attr.name == attribute_name; });
  return (it != attributes.end()) ? &*it : nullptr;
}

// A missing attribute is a success and yields the default. One that is present but empty or
// malformed is an error, and never falls back to the default.
bool XMLElement::GetNumberAttribute(std::string_view attribute_name, const FormattedNumber& default_value,
                                    FormattedNumber* out, Error* error, std::string_view document_name) const
{
  const XMLAttribute* attr = FindAttribute(attribute_name);
  if (!attr)
  {
    *out = default_value;
    return true;
  }

  FormattedNumber number;
  if (!ParseAttributeNumber(TrimmedCopy(attr->value), &number))
  {
    Error::SetStringFmt(error, "{}({}): invalid '{}' value '{}'", document_name, line, attribute_name, attr->value);
    return false;
  }
  *out = number;
  return true;
}

bool XMLElement::GetU32Attribute(std::string_view attribute_name, u32 default_value, u32* out, Error* error,
                                 std::string_view document_name) const
{
  FormattedNumber number;
  if (!GetNumberAttribute(attribute_name, FormattedNumber{default_value, NumberFormat::Decimal}, &number, error,
                          document_name))
  {
    return false;
  }
  if (number.value > std::numeric_limits<u32>::max())
  {
    // The lookup cannot return null here: the default is itself a u32, so a larger value must have
    // come from an attribute that exists.
    Error::SetStringFmt(error, "{}({}): invalid '{}' value '{}'", document_name, line, attribute_name,
                        FindAttribute(attribute_name)->value);
    return false;
  }
  *out = static_cast<u32>(number.value);
  return true;
}

XMLReader::XMLReader(std::string_view document_name, std::string_view text, Error* error)
  : m_document_name(document_name), m_text(text), m_error(error)
{
}

// Always returns false, so that a parsing method can report and leave in a single return
// statement.
bool XMLReader::SetErrorAtLine(s32 line, std::string_view message)
{
  Error::SetStringFmt(m_error, "{}({}): {}", m_document_name, line, message);
  return false;
}

bool XMLReader::SetError(std::string_view message)
{
  return SetErrorAtLine(m_line, message);
}

// Moving the position through here keeps m_line right, since the newlines passed over are counted.
// The end is clamped to the text, so a count that is too large stops at the end.
void XMLReader::Advance(size_t count)
{
  const size_t end = std::min(m_position + count, m_text.size());
  m_line += static_cast<s32>(std::count(m_text.begin() + m_position, m_text.begin() + end, '\n'));
  m_position = end;
}

bool XMLReader::StartsWith(std::string_view literal) const
{
  return m_text.substr(m_position).starts_with(literal);
}

void XMLReader::SkipWhitespace()
{
  size_t count = 0;
  while (m_position + count < m_text.size() && IsWhitespace(m_text[m_position + count]))
    count++;
  Advance(count);
}

bool XMLReader::ParseDocument(XMLElement* root)
{
  // Skips a UTF-8 byte order mark. Setting the position directly is fine because these bytes hold
  // no newline to count.
  if (m_text.size() > 2 && m_text.substr(0, 3) == "\xEF\xBB\xBF")
    m_position = 3;
  if (!SkipMisc())
    return false;
  if (AtEnd())
    return SetError("missing root element");
  // Exactly one root is allowed, with only whitespace, comments and processing instructions before
  // and after it.
  if (!ParseElement(root) || !SkipMisc())
    return false;
  if (!AtEnd())
    return SetError("unexpected content after root element");
  return true;
}

// The XML declaration is passed over as a processing instruction, so its encoding is not looked
// at. Anything unknown ends the loop with success and without being consumed; the caller decides
// whether it is allowed there.
bool XMLReader::SkipMisc()
{
  for (;;)
  {
    SkipWhitespace();
    if (Remaining() >= 4 && StartsWith("<!--"))
    {
      if (!SkipComment())
        return false;
    }
    else if (Remaining() >= 2 && StartsWith("<?"))
    {
      if (!SkipProcessingInstruction())
        return false;
    }
    else
    {
      return true;
    }
  }
}

bool XMLReader::SkipComment()
{
  // Searching starts behind the four characters of the opener, so its own dashes cannot serve as
  // the end: "<!-->" does not close itself.
  const size_t end = m_text.find("-->", m_position + 4);
  if (end == std::string_view::npos)
    return SetError("unterminated XML comment");
  Advance(end + 3 - m_position);
  return true;
}

bool XMLReader::SkipProcessingInstruction()
{
  const size_t end = m_text.find("?>", m_position + 2);
  if (end == std::string_view::npos)
    return SetError("unterminated XML processing instruction");
  Advance(end + 2 - m_position);
  return true;
}

// The caller has already matched the opener. The content is appended as it stands, so '&' and '<'
// inside are plain characters and no entity is decoded.
bool XMLReader::ParseCDATA(std::string* text)
{
  constexpr std::string_view opener = "<![CDATA[";
  const size_t start = m_position + opener.size();
  const size_t end = m_text.find("]]>", start);
  if (end == std::string_view::npos)
    return SetError("unterminated CDATA section");
  text->append(m_text.substr(start, end - start));
  Advance(end + 3 - m_position);
  return true;
}

bool XMLReader::ParseName(std::string* out)
{
  if (AtEnd() || !IsNameStart(m_text[m_position]))
    return SetError("expected XML name");
  size_t count = 1;
  while (m_position + count < m_text.size() && IsNameByte(m_text[m_position + count]))
    count++;
  out->assign(m_text.substr(m_position, count));
  Advance(count);
  return true;
}

// Expects the position on the '&'. It moves on only after success, so an error carries the line of
// the '&' and not that of a semicolon found much further on.
bool XMLReader::ParseReference(std::string* out)
{
  const size_t semicolon = m_text.find(';', m_position + 1);
  if (semicolon == std::string_view::npos)
    return SetError("unterminated XML entity");

  const std::string_view name = m_text.substr(m_position + 1, semicolon - m_position - 1);
  if (name.starts_with('#'))
  {
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    u64 code_point;
    // "&#65;" and "&#x41;" both give 'A'. Missing digits, surrogates (0xD800 to 0xDFFF) and values
    // past the end of Unicode are refused, as none of them can be encoded as UTF-8.
    if (!ParseDigits(name.substr(hex ? 2 : 1), hex ? 16 : 10, std::numeric_limits<u32>::max(), &code_point) ||
        code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
    {
      return SetError("invalid numeric XML entity");
    }
    AppendUTF8(out, static_cast<u32>(code_point));
  }
  else
  {
    const auto it = std::find_if(std::begin(s_named_entities), std::end(s_named_entities),
                                 [name](const NamedEntity& entity) { return entity.name == name; });
    if (it == std::end(s_named_entities))
      return SetError("unsupported XML entity");
    out->push_back(it->value);
  }
  Advance(semicolon + 1 - m_position);
  return true;
}

// Appends text with entities decoded up to the terminator, which is a quote or '<' and is left for
// the caller. Running out of input also returns true: ParseAttribute and ParseContent each report
// that with a message of their own.
bool XMLReader::ParseText(std::string* out, char terminator)
{
  while (!AtEnd())
  {
    // This array has no terminating zero, hence the explicit length of 2 on the next line.
    const char stops[] = {terminator, '&'};
    size_t stop = m_text.find_first_of(std::string_view(stops, 2), m_position);
    if (stop == std::string_view::npos)
      stop = m_text.size();
    out->append(m_text.substr(m_position, stop - m_position));
    Advance(stop - m_position);
    if (AtEnd() || m_text[m_position] == terminator)
      return true;
    if (!ParseReference(out))
      return false;
  }
  return true;
}

bool XMLReader::ParseAttribute(XMLElement* element)
{
  XMLAttribute attribute;
  if (!ParseName(&attribute.name))
    return false;
  SkipWhitespace();
  if (AtEnd() || m_text[m_position] != '=')
    return SetError("expected '=' after XML attribute name");
  Advance(1);
  SkipWhitespace();
  if (AtEnd() || (m_text[m_position] != '"' && m_text[m_position] != '\''))
    return SetError("expected quoted XML attribute value");
  // Only the same quote character ends the value, so a value in double quotes may contain
  // apostrophes and the other way round.
  const char quote = m_text[m_position];
  Advance(1);
  if (!ParseText(&attribute.value, quote))
    return false;
  // ParseText returns true at the end of input as well, so the closing quote has to be checked for
  // before it is skipped.
  if (AtEnd())
    return SetError("unterminated XML attribute value");
  Advance(1);
  if (element->FindAttribute(attribute.name))
    return SetError("duplicate XML attribute");
  element->attributes.push_back(std::move(attribute));
  return true;
}

bool XMLReader::ParseElement(XMLElement* element)
{
  // Turns away closing tags, comments, CDATA and document types, which also begin with '<', so
  // that they get this message and not one about a bad name.
  if (AtEnd() || m_text[m_position] != '<' ||
      (Remaining() > 1 && (m_text[m_position + 1] == '/' || m_text[m_position + 1] == '!' ||
                           m_text[m_position + 1] == '?')))
  {
    return SetError("expected XML element");
  }
  // Recorded at the '<', so that a missing or mismatched closing tag is reported where the element
  // begins, not where the text ran out.
  element->line = m_line;
  // Each nested element adds two stack frames, so this limit keeps a deeply nested document from
  // exhausting the stack.
  if (m_depth >= MaxDepth)
    return SetError("XML elements nested too deeply");

  Advance(1);
  if (!ParseName(&element->name))
    return false;

  for (;;)
  {
    SkipWhitespace();
    if (AtEnd())
      return SetErrorAtLine(element->line, "unterminated XML element");
    if (StartsWith("/>"))
    {
      Advance(2);
      return true;
    }
    if (m_text[m_position] == '>')
    {
      Advance(1);
      m_depth++;
      const bool result = ParseContent(element);
      // Undone on failure too, so the depth is always balanced on return.
      m_depth--;
      return result;
    }
    if (!ParseAttribute(element))
      return false;
  }
}

// Text from all places directly inside the element is joined into one string: "a<b/>c" leaves the
// text "ac" and one child.
bool XMLReader::ParseContent(XMLElement* element)
{
  while (!AtEnd())
  {
    if (StartsWith("</"))
    {
      Advance(2);
      std::string closing_name;
      if (!ParseName(&closing_name))
        return false;
      SkipWhitespace();
      if (AtEnd() || m_text[m_position] != '>')
        return SetError("expected '>' after XML closing element");
      Advance(1);
      if (closing_name != element->name)
        return SetErrorAtLine(element->line, "mismatched XML closing element");
      return true;
    }

    bool ok;
    // The order matters: a comment, CDATA section or processing instruction also starts with '<'
    // and must be recognised before the general element case. A child is added to the tree before
    // it is parsed, so after a failure the tree may hold an incomplete element.
    if (Remaining() >= 4 && StartsWith("<!--"))
      ok = SkipComment();
    else if (StartsWith("<![CDATA["))
      ok = ParseCDATA(&element->text);
    else if (StartsWith("<?"))
      ok = SkipProcessingInstruction();
    else if (m_text[m_position] == '<')
      ok = ParseElement(&element->children.emplace_back());
    else
      ok = ParseText(&element->text, '<');
    if (!ok)
      return false;
  }
  // Reached only when the text ends before the closing tag.
  return SetErrorAtLine(element->line, "unterminated XML element");
}

} // namespace MAMECheats
