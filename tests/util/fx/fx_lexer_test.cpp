/*
 * Runs the FX lexer over short source strings and compares the tokens with hand-written tables.
 * LexAll pulls tokens until the end-of-file token and returns the ones before it, so each test
 * works on a finished list. From that list the tests check kind, text, position or error message.
 * Malformed input appears as a token of kind Invalid inside the list, so the pulling loop needs no
 * error path.
 */
#include "util/fx/fx_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FX::Lexer;
using FX::Token;
using FX::TokenKind;

std::vector<Token> LexAll(std::string_view source, bool newlines = false)
{
  // Tokens keep a pointer to the file name, which a test dereferences after this function has
  // returned. A non-static local string would leave that pointer dangling.
  static const std::string file = "test.fx";
  Lexer lexer(source, &file, newlines);
  std::vector<Token> tokens;
  for (Token token = lexer.Next(); token.kind != TokenKind::EndOfFile; token = lexer.Next())
    tokens.push_back(std::move(token));
  return tokens;
}

TEST(FXLexer, ClassifiesLiteralsAndPunctuators)
{
  struct Case
  {
    const char* source;
    TokenKind kind;
    const char* text;
  };
  static constexpr Case cases[] = {
    {"name_1", TokenKind::Identifier, "name_1"},
    {"42", TokenKind::IntLiteral, "42"},
    {"0x1Fu", TokenKind::IntLiteral, "0x1Fu"},
    {"017", TokenKind::IntLiteral, "017"},
    {"10U", TokenKind::IntLiteral, "10U"},
    {"1.", TokenKind::FloatLiteral, "1."},
    {".5", TokenKind::FloatLiteral, ".5"},
    {"1e-3", TokenKind::FloatLiteral, "1e-3"},
    {"2.5f", TokenKind::FloatLiteral, "2.5f"},
    {"1.0h", TokenKind::FloatLiteral, "1.0h"},
    {"3.0L", TokenKind::FloatLiteral, "3.0L"},
    {R"("a\"b\\c\n")", TokenKind::StringLiteral, R"("a\"b\\c\n")"},
    {"::", TokenKind::Punctuator, "::"},
    {"<<=", TokenKind::Punctuator, "<<="},
    {">>=", TokenKind::Punctuator, ">>="},
    {"##", TokenKind::Punctuator, "##"},
    {"&&", TokenKind::Punctuator, "&&"},
    {"->", TokenKind::Invalid, "->"},
    {"@", TokenKind::Invalid, "@"},
  };
  for (const Case& c : cases)
  {
    const std::vector<Token> tokens = LexAll(c.source);
    ASSERT_EQ(tokens.size(), 1u) << c.source;
    EXPECT_EQ(tokens[0].kind, c.kind) << c.source;
    EXPECT_EQ(tokens[0].text, c.text) << c.source;
  }
}

// Each punctuator is the longest spelling that starts where it does, a continuation inside one too.
TEST(FXLexer, PunctuatorsTakeTheLongestSpelling)
{
  std::vector<std::string> seen;
  for (const Token& token : LexAll("<<<=>>>=<=>=<>..... :::!!=!==++++=--->&&&=|||=^^=##### %=*=/=?~<\\\n<="))
    seen.push_back(token.text);
  // "<<<=" splits into "<<" and "<=" because no spelling covers its first three characters. In the
  // same way "--->" gives "--" and then "->", whose Invalid kind does not matter here since texts
  // alone are compared.
  const std::vector<std::string> expected = {
    "<<", "<=", ">>", ">=", "<=", ">=", "<", ">", "...", ".", ".", "::", ":", "!", "!=", "!=", "=", "++", "++", "=",
    "--", "->", "&&", "&=", "||", "|=", "^", "^=", "##", "##", "#", "%=", "*=", "/=", "?", "~", "<<="};
  EXPECT_EQ(seen, expected);
}

TEST(FXLexer, TracksLinesAcrossLineEndsCommentsAndContinuations)
{
  const std::vector<Token> tokens = LexAll("a /* one\r\ntwo */ b\rc // d \\\n still comment\nx\\\ny z", true);
  std::vector<std::string> seen;
  for (const Token& token : tokens)
  {
    seen.push_back(token.kind == TokenKind::Newline ?
                     "NL" :
                     token.text + "@" + std::to_string(token.line) + ":" + std::to_string(token.column));
  }
  const std::vector<std::string> expected = {"a@1:1", "b@2:8", "NL", "c@3:1", "NL", "xy@5:1", "z@6:3"};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(tokens[1].leading_space);
  EXPECT_EQ(*tokens[0].file, "test.fx");
}

TEST(FXLexer, UnterminatedCommentsAndStringsAreInvalidTokensAtTheirStart)
{
  struct Case
  {
    const char* source;
    const char* message;
    u32 line, column;
  };
  static constexpr Case cases[] = {
    {"a\n  /* never closed", "unterminated comment", 2, 3},
    {"x = \"open\nnext", "unterminated string literal", 1, 5},
    {"p->q", "'->' is not supported", 1, 2},
  };
  for (const Case& c : cases)
  {
    const std::vector<Token> tokens = LexAll(c.source);
    // Valid tokens may come before the bad one, as with x and = ahead of the open string, so the
    // test searches for it by kind.
    const auto invalid = std::find_if(tokens.begin(), tokens.end(),
                                      [](const Token& t) { return t.kind == TokenKind::Invalid; });
    ASSERT_NE(invalid, tokens.end()) << c.source;
    EXPECT_EQ(Lexer::InvalidTokenMessage(*invalid), c.message);
    EXPECT_EQ(invalid->line, c.line) << c.source;
    EXPECT_EQ(invalid->column, c.column) << c.source;
  }
}

} // namespace
