/*
 * Turns JSON text into a tree of JsonValue by recursive descent, in one pass and with one
 * character of lookahead. ParseJson creates a Parser for the call, and its methods share the
 * cursor `m_pos`: each one moves it past what it accepted or returns false, which ends the whole
 * parse. The first failure stores its message and offset, and ParseJson hands that text to the
 * caller. Callers then look up object members with Find, which scans them in file order.
 */
#include "json_reader.h"

#include <cstdlib>

namespace CPUVectors {

// The scan is linear and stops at the first match, so of two members with the same name the
// earlier one is returned. A value that is not an object has no members and gives nullptr, which
// lets callers search without testing the kind. The pointer refers into this value and is valid
// only while the value is alive and unchanged.
const JsonValue* JsonValue::Find(std::string_view name) const
{
  for (const auto& [key, value] : members)
  {
    if (key == name)
      return &value;
  }
  return nullptr;
}

namespace {

class Parser
{
public:
  explicit Parser(std::string_view text) : m_text(text) {}

  // Only whitespace may follow the root value: "[1] x" fails with "trailing characters at offset
  // 4".
  bool ParseDocument(JsonValue* out)
  {
    if (!ParseValue(out, 0))
      return false;
    SkipSpace();
    return m_pos == m_text.size() || Fail("trailing characters");
  }

  const std::string& Error() const { return m_error; }

private:
  // The root has depth 0, so a value at depth 64 is still read and one at depth 65 is refused.
  // This bounds the recursion of ParseValue, and with it the stack.
  static constexpr int MAX_DEPTH = 64;

  std::string_view m_text;
  size_t m_pos = 0;
  std::string m_error;

  // Keeps only the first message, which comes from the innermost method and is the most exact:
  // when ParseString reports "expected string", the later "expected member" is dropped. The
  // constant false result lets callers write `return Fail(...)` or `|| Fail(...)`.
  bool Fail(const char* what)
  {
    if (m_error.empty())
      m_error = std::string(what) + " at offset " + std::to_string(m_pos);
    return false;
  }

  void SkipSpace()
  {
    while (m_pos < m_text.size() &&
           (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' || m_text[m_pos] == '\t'))
      m_pos++;
  }

  // Leading whitespace stays skipped even when the character does not match, so a failed Consume
  // can be followed by another attempt or by Fail with the offset of the offending character.
  bool Consume(char ch)
  {
    SkipSpace();
    if (m_pos < m_text.size() && m_text[m_pos] == ch)
    {
      m_pos++;
      return true;
    }
    return false;
  }

  bool Literal(std::string_view word)
  {
    if (m_text.substr(m_pos, word.size()) != word)
      return Fail("bad literal");
    m_pos += word.size();
    return true;
  }

  bool ParseString(std::string* out)
  {
    if (!Consume('"'))
      return Fail("expected string");
    while (m_pos < m_text.size() && m_text[m_pos] != '"')
    {
      char ch = m_text[m_pos++];
      if (ch == '\\')
      {
        // A backslash as the last character leaves the loop with the cursor at the end, where the
        // check below reports the string as unterminated.
        if (m_pos >= m_text.size())
          break;
        const char esc = m_text[m_pos++];
        switch (esc)
        {
          case 'n':
            ch = '\n';
            break;
          case 't':
            ch = '\t';
            break;
          case 'u':
            // Vector names are ASCII; other code points are kept as '?'.
            if (m_text.size() - m_pos < 4)
              return Fail("bad escape");
            m_pos += 4;
            ch = '?';
            break;
          default:
            ch = esc;
            break;
        }
      }
      out->push_back(ch);
    }
    if (m_pos >= m_text.size())
      return Fail("unterminated string");
    m_pos++;
    return true;
  }

  bool ParseNumber(double* out)
  {
    // strtod needs a terminated string, which a string_view does not promise, so a piece of the
    // text is copied. The limit of 40 characters keeps the copy short instead of duplicating the
    // rest of the file for each number.
    const std::string token(m_text.substr(m_pos, 40));
    char* end = nullptr;
    *out = std::strtod(token.c_str(), &end);
    if (end == token.c_str())
      return Fail("bad number");
    m_pos += static_cast<size_t>(end - token.c_str());
    return true;
  }

  bool ParseValue(JsonValue* out, int depth)
  {
    if (depth > MAX_DEPTH)
      return Fail("nesting too deep");
    SkipSpace();
    if (m_pos >= m_text.size())
      return Fail("unexpected end");
    const char ch = m_text[m_pos];
    if (ch == '{')
    {
      m_pos++;
      out->kind = JsonValue::Kind::Object;
      // The empty object is handled first because the loop below demands a member on each round.
      // For the same reason a comma before the closing brace fails.
      if (Consume('}'))
        return true;
      do
      {
        std::string key;
        if (!ParseString(&key) || !Consume(':'))
          return Fail("expected member");
        JsonValue value;
        if (!ParseValue(&value, depth + 1))
          return false;
        out->members.emplace_back(std::move(key), std::move(value));
      } while (Consume(','));
      return Consume('}') || Fail("expected '}'");
    }
    if (ch == '[')
    {
      m_pos++;
      out->kind = JsonValue::Kind::Array;
      if (Consume(']'))
        return true;
      do
      {
        JsonValue value;
        if (!ParseValue(&value, depth + 1))
          return false;
        out->items.push_back(std::move(value));
      } while (Consume(','));
      return Consume(']') || Fail("expected ']'");
    }
    if (ch == '"')
    {
      out->kind = JsonValue::Kind::String;
      return ParseString(&out->text);
    }
    // `out` still has its default kind, which is Null, so only the word has to be checked.
    if (ch == 'n')
      return Literal("null");
    if (ch == 't' || ch == 'f')
    {
      out->kind = JsonValue::Kind::Bool;
      out->boolean = (ch == 't');
      return Literal(ch == 't' ? "true" : "false");
    }
    // Whatever starts with no other known character is tried as a number, and ParseNumber rejects
    // it if strtod can use none of it.
    out->kind = JsonValue::Kind::Number;
    return ParseNumber(&out->number);
  }
};

} // namespace

std::optional<JsonValue> ParseJson(std::string_view text, std::string* error)
{
  Parser parser(text);
  JsonValue value;
  if (!parser.ParseDocument(&value))
  {
    if (error)
      *error = parser.Error();
    return std::nullopt;
  }
  return value;
}

} // namespace CPUVectors
