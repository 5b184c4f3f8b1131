#include "util/fx/fx_lexer.h"

#include <array>


namespace FX {

namespace {

constexpr int END = -1;

// Punctuators: the single characters; "<<=", ">>=" and "..."; "X=" for the first characters of
// s_assignment_firsts, "XX" for those of s_doubled_punctuators and "<<", ">>"; and "->".
constexpr std::string_view s_one_char_punctuators = "{}[]()<>;:,.?~!+-*/%^&|=#";
constexpr std::string_view s_assignment_firsts = "<>=!+-*/%&|^";
constexpr std::string_view s_doubled_punctuators = ":&|+-#";

// Character classes by byte: one look-up instead of a chain of range compares on every character.
enum : u8
{
  CLASS_IDENTIFIER_START = 1,
  CLASS_DIGIT = 2,
  CLASS_PUNCTUATOR = 4,          // of s_one_char_punctuators
  CLASS_ASSIGNMENT_FIRST = 8,    // of s_assignment_firsts
  CLASS_DOUBLED_PUNCTUATOR = 16, // of s_doubled_punctuators
};

constexpr std::array<u8, 256> MakeCharClasses()
{
  std::array<u8, 256> classes{};
  for (int c = 'a'; c <= 'z'; c++)
    classes[c] = CLASS_IDENTIFIER_START;
  for (int c = 'A'; c <= 'Z'; c++)
    classes[c] = CLASS_IDENTIFIER_START;
  classes['_'] = CLASS_IDENTIFIER_START;
  for (int c = '0'; c <= '9'; c++)
    classes[c] = CLASS_DIGIT;
  for (const char c : s_one_char_punctuators)
    classes[static_cast<u8>(c)] |= CLASS_PUNCTUATOR;
  for (const char c : s_assignment_firsts)
    classes[static_cast<u8>(c)] |= CLASS_ASSIGNMENT_FIRST;
  for (const char c : s_doubled_punctuators)
    classes[static_cast<u8>(c)] |= CLASS_DOUBLED_PUNCTUATOR;
  return classes;
}

constexpr std::array<u8, 256> s_char_classes = MakeCharClasses();

// `c` is a byte or END, which falls on byte 0xFF: no class.
u8 CharClass(int c)
{
  return s_char_classes[static_cast<u8>(c)];
}

bool IsIdentifierStart(int c)
{
  return (CharClass(c) & CLASS_IDENTIFIER_START) != 0;
}

bool IsDigit(int c)
{
  return (CharClass(c) & CLASS_DIGIT) != 0;
}

bool IsIdentifierChar(int c)
{
  return (CharClass(c) & (CLASS_IDENTIFIER_START | CLASS_DIGIT)) != 0;
}

} // namespace

void AppendMessagePosition(std::string& messages, const std::string* file, u32 line, u32 column)
{
  if (messages.empty())
    messages.reserve(4096);
  messages.append(file ? std::string_view(*file) : std::string_view("unknown"))
    .append("(")
    .append(std::to_string(line))
    .append(", ")
    .append(std::to_string(column))
    .append("): ");
}

Lexer::Lexer(std::string_view source, const std::string* file, bool emit_newlines)
  : m_source(source), m_file(file), m_emit_newlines(emit_newlines)
{
  // Editors on Windows save effects with a UTF-8 byte-order mark.
  if (m_source.starts_with("\xEF\xBB\xBF"))
    m_pos = 3;
}

void Lexer::SetNextLine(u32 line, const std::string* file)
{
  m_line = line;
  if (file)
    m_file = file;
}

// Moves past backslash-newline pairs, which join two physical lines into one.
void Lexer::SkipSplices()
{
  while (m_pos + 1 < m_source.size() && m_source[m_pos] == '\\' &&
         (m_source[m_pos + 1] == '\n' || m_source[m_pos + 1] == '\r'))
  {
    m_pos += (m_source[m_pos + 1] == '\r' && m_pos + 2 < m_source.size() && m_source[m_pos + 2] == '\n') ? 3 : 2;
    m_line++;
    m_column = 1;
  }
}

// Moves past a run of comment text with no line end or splice in it (nor a '*', when it may end the comment).
void Lexer::SkipPlainRun(bool stop_at_star)
{
  size_t end = m_pos;
  while (end < m_source.size())
  {
    const char c = m_source[end];
    if (c == '\n' || c == '\r' || c == '\\' || (c == '*' && stop_at_star))
      break;
    end++;
  }
  m_column += static_cast<u32>(end - m_pos);
  m_pos = end;
}

int Lexer::Peek(size_t ahead)
{
  // Most characters are neither a splice nor a CR.
  if (m_pos + ahead < m_source.size())
  {
    size_t i = 0;
    while (i <= ahead && m_source[m_pos + i] != '\\' && m_source[m_pos + i] != '\r')
      i++;
    if (i > ahead)
      return static_cast<u8>(m_source[m_pos + ahead]);
  }
  SkipSplices();
  size_t p = m_pos;
  for (;;)
  {
    while (p + 1 < m_source.size() && m_source[p] == '\\' && (m_source[p + 1] == '\n' || m_source[p + 1] == '\r'))
      p += (m_source[p + 1] == '\r' && p + 2 < m_source.size() && m_source[p + 2] == '\n') ? 3 : 2;
    if (p >= m_source.size())
      return END;
    const char c = m_source[p];
    if (ahead == 0)
      return c == '\r' ? '\n' : static_cast<u8>(c);
    ahead--;
    p += (c == '\r' && p + 1 < m_source.size() && m_source[p + 1] == '\n') ? 2 : 1;
  }
}

int Lexer::Get()
{
  if (m_pos < m_source.size() && m_source[m_pos] != '\\' && m_source[m_pos] != '\r' && m_source[m_pos] != '\n')
  {
    m_column++;
    return static_cast<u8>(m_source[m_pos++]);
  }
  SkipSplices();
  if (m_pos >= m_source.size())
    return END;
  const char c = m_source[m_pos++];
  if (c == '\r' || c == '\n')
  {
    if (c == '\r' && m_pos < m_source.size() && m_source[m_pos] == '\n')
      m_pos++;
    m_line++;
    m_column = 1;
    return '\n';
  }
  m_column++;
  return static_cast<u8>(c);
}

// False when a block comment runs to the end of the text; `token` then holds its position.
bool Lexer::SkipWhitespaceAndComments(Token& token)
{
  for (;;)
  {
    // Runs of blanks are never a splice: they are passed at once.
    size_t blanks = m_pos;
    while (blanks < m_source.size() && (m_source[blanks] == ' ' || m_source[blanks] == '\t'))
      blanks++;
    if (blanks != m_pos)
    {
      m_column += static_cast<u32>(blanks - m_pos);
      m_pos = blanks;
      token.leading_space = true;
    }
    const int c = Peek();
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || (c == '\n' && !m_emit_newlines))
    {
      Get();
      token.leading_space = true;
    }
    else if (c == '/' && Peek(1) == '/')
    {
      for (;;)
      {
        SkipPlainRun(false);
        const int d = Peek();
        if (d == '\n' || d == END)
          break;
        Get();
      }
      token.leading_space = true;
    }
    else if (c == '/' && Peek(1) == '*')
    {
      token.line = m_line;
      token.column = m_column;
      Get();
      Get();
      for (;;)
      {
        SkipPlainRun(true);
        const int d = Get();
        if (d == END)
          return false;
        if (d == '*' && Peek() == '/')
        {
          Get();
          break;
        }
      }
      token.leading_space = true;
    }
    else
    {
      return true;
    }
  }
}

std::string Lexer::InvalidTokenMessage(const Token& token)
{
  if (token.text == "/*")
    return "unterminated comment";
  if (!token.text.empty() && token.text[0] == '"')
    return "unterminated string literal";
  if (token.text == "->")
    return "'->' is not supported";
  const u8 c = token.text.empty() ? 0 : static_cast<u8>(token.text[0]);
  if (c >= 0x20 && c < 0x7F)
    return std::string("unexpected character '") + token.text + "'";
  return "unexpected byte in source text";
}

Token Lexer::Next()
{
  Token token;
  token.file = m_file;
  if (!SkipWhitespaceAndComments(token))
  {
    token.kind = TokenKind::Invalid;
    token.text = "/*";
    return token;
  }
  token.line = m_line;
  token.column = m_column;

  const int c = Peek();
  if (c == END)
  {
    token.kind = TokenKind::EndOfFile;
  }
  else if (c == '\n')
  {
    Get();
    token.kind = TokenKind::Newline;
    token.text.push_back('\n');
  }
  else if (IsIdentifierStart(c))
  {
    token.kind = TokenKind::Identifier;
    for (;;)
    {
      // Identifier characters are never a splice, CR or LF: the run on this line is taken at once.
      size_t end = m_pos;
      while (end < m_source.size() && IsIdentifierChar(static_cast<u8>(m_source[end])))
        end++;
      token.text.append(m_source.substr(m_pos, end - m_pos));
      m_column += static_cast<u32>(end - m_pos);
      m_pos = end;
      if (!IsIdentifierChar(Peek())) // a splice may join the name to the next line
        break;
      token.text.push_back(static_cast<char>(Get()));
    }
  }
  else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1))))
  {
    LexNumber(token);
  }
  else if (c == '"')
  {
    LexString(token);
  }
  else
  {
    LexPunctuator(token);
  }
  return token;
}

// A preprocessing number: digits, letters, '_', '.' and signs after an exponent letter.
void Lexer::LexNumber(Token& token)
{
  for (;;)
  {
    const int c = Peek();
    if ((c == 'e' || c == 'E' || c == 'p' || c == 'P') && (Peek(1) == '+' || Peek(1) == '-'))
    {
      token.text.push_back(static_cast<char>(Get()));
      token.text.push_back(static_cast<char>(Get()));
    }
    else if (IsIdentifierChar(c) || c == '.')
    {
      token.text.push_back(static_cast<char>(Get()));
    }
    else
    {
      break;
    }
  }

  const std::string& t = token.text;
  const bool hex = t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  bool is_float = t.find('.') != std::string::npos;
  if (!hex)
  {
    const char last = t.back();
    is_float |= t.find_first_of("eE") != std::string::npos || last == 'f' || last == 'F' || last == 'h' ||
                last == 'H';
  }
  token.kind = is_float ? TokenKind::FloatLiteral : TokenKind::IntLiteral;
}

void Lexer::LexString(Token& token)
{
  token.text.push_back(static_cast<char>(Get()));
  for (;;)
  {
    const int c = Peek();
    if (c == END || c == '\n')
    {
      token.kind = TokenKind::Invalid;
      return;
    }
    token.text.push_back(static_cast<char>(Get()));
    if (c == '"')
      break;
    if (c == '\\' && Peek() != END && Peek() != '\n')
      token.text.push_back(static_cast<char>(Get()));
  }
  token.kind = TokenKind::StringLiteral;
}

// The longest punctuator the characters here spell, decided from the first one: most tokens
// need one or two compares instead of one per punctuator.
void Lexer::LexPunctuator(Token& token)
{
  const int first = Peek();
  if ((CharClass(first) & CLASS_PUNCTUATOR) == 0)
  {
    token.kind = TokenKind::Invalid;
    token.text.push_back(static_cast<char>(Get()));
    return;
  }
  const int second = Peek(1);
  size_t length = 1;
  if (first == '.')
    length = (second == '.' && Peek(2) == '.') ? 3 : 1; // ".." is two dots
  else if (second == first && (first == '<' || first == '>'))
    length = (Peek(2) == '=') ? 3 : 2;
  else if (second == '=' && (CharClass(first) & CLASS_ASSIGNMENT_FIRST) != 0)
    length = 2;
  else if (second == first && (CharClass(first) & CLASS_DOUBLED_PUNCTUATOR) != 0)
    length = 2;
  else if (first == '-' && second == '>')
    length = 2;

  for (size_t i = 0; i < length; i++)
    token.text.push_back(static_cast<char>(Get()));
  token.kind = TokenKind::Punctuator;
  token.punct = PunctuatorCode(token.text);
  if (token.punct == PunctuatorCode("->"))
    token.kind = TokenKind::Invalid;
}

} // namespace FX
