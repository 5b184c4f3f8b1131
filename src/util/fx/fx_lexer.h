// Tokens of the effect language, shared by the preprocessor and the front end.
#pragma once

#include "common/types.h"

#include <string>
#include <string_view>

namespace FX {

enum class TokenKind : u8
{
  EndOfFile,
  Newline,
  Identifier,
  IntLiteral,
  FloatLiteral,
  StringLiteral,
  Punctuator,
  Invalid, // text holds the offending spelling; InvalidTokenMessage() says what is wrong
};

// A punctuator's spelling (at most three characters) packed into one number, so that a token or operator
// is matched by one compare instead of a string compare; 0 for anything longer or empty.
constexpr u32 PunctuatorCode(std::string_view spelling)
{
  if (spelling.empty() || spelling.size() > 3)
    return 0;
  u32 code = 0;
  for (size_t i = 0; i < spelling.size(); i++)
    code |= static_cast<u32>(static_cast<u8>(spelling[i])) << (8 * i);
  return code;
}

struct Token
{
  TokenKind kind = TokenKind::EndOfFile;
  bool leading_space = false; // whitespace or a comment stood before it on its line
  bool no_expand = false;     // an identifier that may never again be replaced as a macro
  u32 line = 0;
  u32 column = 0;
  u32 punct = 0; // PunctuatorCode(text) of a punctuator
  const std::string* file = nullptr;
  std::string text;

  bool Is(std::string_view punctuator) const
  {
    return kind == TokenKind::Punctuator && punct == PunctuatorCode(punctuator);
  }
};

// Appends "{file}({line}, {column}): ", with which every message about effect text begins, to `messages`
// (reserving room for a good many of them at the first).
void AppendMessagePosition(std::string& messages, const std::string* file, u32 line, u32 column);

// Splits source text into tokens. Backslash-newline joins lines; CR LF and lone CR end lines like LF.
// A UTF-8 byte-order mark at the start is skipped.
// Newline tokens are produced only when asked for (the preprocessor needs them, the front end not).
class Lexer
{
public:
  Lexer(std::string_view source, const std::string* file, bool emit_newlines);

  Token Next();

  static std::string InvalidTokenMessage(const Token& token);

  // Makes the line about to be read carry this number (and file, when not null).
  void SetNextLine(u32 line, const std::string* file);
  const std::string* File() const { return m_file; }

private:
  int Peek(size_t ahead = 0);
  int Get();
  void SkipSplices();
  void SkipPlainRun(bool stop_at_star);
  bool SkipWhitespaceAndComments(Token& token);
  void LexNumber(Token& token);
  void LexString(Token& token);
  void LexPunctuator(Token& token);

  std::string_view m_source;
  size_t m_pos = 0;
  u32 m_line = 1;
  u32 m_column = 1;
  const std::string* m_file;
  bool m_emit_newlines;
};

} // namespace FX
