#include "util/fx/fx_preprocessor.h"

#include "common/file_system.h"
#include "common/path.h"

#include <algorithm>
#include <limits>

namespace FX {

namespace {

// An operator's spelling as the number tokens are matched by.
constexpr u32 Op(std::string_view spelling)
{
  return PunctuatorCode(spelling);
}

// Counts files pushed by #include within one AppendString call, repeats included. The depth limit
// alone would not bound the work: files that each include the next one twice pass this number
// after a dozen levels.
constexpr u32 MAX_INCLUDED_FILES = 4096;
// The number of Unary calls that may be open at once. Each prefix operator and each '(' opens
// another, so this keeps inputs such as a long run of '(' from using up the stack.
constexpr u32 MAX_EXPRESSION_DEPTH = 256;

// Escapes only the quote and the backslash, so a\b.fx becomes "a\\b.fx". Other characters are
// copied as they are.
std::string Quote(std::string_view text)
{
  std::string quoted = "\"";
  for (char c : text)
  {
    if (c == '"' || c == '\\')
      quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// Spellings joined with single spaces where the source had whitespace.
std::string JoinSpellings(const std::vector<Token>& tokens, size_t first = 0)
{
  // The space before the first joined token is dropped, since it separates that token from
  // something outside the result.
  std::string text;
  for (size_t i = first; i < tokens.size(); i++)
  {
    if (i > first && tokens[i].leading_space)
      text.push_back(' ');
    text += tokens[i].text;
  }
  return text;
}

// The '#' operator: the argument's spelling as a string literal, quotes and backslashes escaped.
std::string Stringize(const std::vector<Token>& arg)
{
  // An argument that is itself the string "x" comes out as "\"x\"", because the quotes are part of
  // the token's spelling. Line breaks inside the argument have already become a leading space in
  // CollectArguments.
  std::string text;
  for (size_t k = 0; k < arg.size(); k++)
  {
    if (k > 0 && arg[k].leading_space)
      text.push_back(' ');
    text += arg[k].text;
  }
  return Quote(text);
}

// The punctuator code and the no_expand mark keep their defaults, which suits the literals this is
// used for. The position comes from `where`, so messages and __LINE__ still refer to the source.
Token MakeToken(TokenKind kind, std::string text, const Token& where)
{
  Token token;
  token.kind = kind;
  token.text = std::move(text);
  token.file = where.file;
  token.line = where.line;
  token.column = where.column;
  token.leading_space = where.leading_space;
  return token;
}

// Integer expressions of #if: C's operators on intmax_t/uintmax_t, evaluated while parsed.
class ExpressionParser
{
public:
  // Keeps a reference, so the token list has to outlive the parser. A parser is good for one
  // expression, as m_pos and m_error are not reset.
  explicit ExpressionParser(const std::vector<Token>& tokens) : m_tokens(tokens) {}

  // Tokens left over after a complete expression are an error: "1 2" stops after 1 and complains
  // about the 2. On failure *result is written too but means nothing; the return value decides.
  bool Evaluate(bool* result, std::string* error)
  {
    if (m_tokens.empty())
    {
      *error = "#if with no expression";
      return false;
    }
    const Value value = Conditional(true);
    if (m_error.empty() && m_pos < m_tokens.size())
      m_error = "missing binary operator before token \"" + m_tokens[m_pos].text + "\"";
    *error = m_error;
    *result = value.v != 0;
    return m_error.empty();
  }

private:
  // The bits are always kept in v, and is_unsigned tells how to read them. An unsigned 2^64-1 is
  // therefore stored as -1.
  struct Value
  {
    s64 v = 0;
    bool is_unsigned = false;
  };

  bool Accept(std::string_view punctuator)
  {
    if (m_pos >= m_tokens.size() || !m_tokens[m_pos].Is(punctuator))
      return false;
    m_pos++;
    return true;
  }

  // Keeps the first message only, since errors found after it tend to be consequences of it.
  // Parsing code does not unwind at once; the loops test m_error and stop.
  bool Fail(std::string message)
  {
    if (m_error.empty())
      m_error = std::move(message);
    return false;
  }

  // Both branches are parsed, as their tokens have to be consumed, but the one not chosen gets
  // eval = false. That makes "1 ? 2 : 1 / 0" give 2 without an error. The result is unsigned if
  // either branch is, so "(1 ? -1 : 0u) > 0" holds.
  Value Conditional(bool eval)
  {
    const Value condition = Binary(1, eval);
    if (!m_error.empty() || !Accept("?"))
      return condition;
    const Value a = Conditional(eval && condition.v != 0);
    if (!Accept(":"))
    {
      Fail("expected ':' in #if expression");
      return {};
    }
    const Value b = Conditional(eval && condition.v == 0);
    Value result = condition.v != 0 ? a : b;
    result.is_unsigned = a.is_unsigned || b.is_unsigned;
    return result;
  }

  // Higher numbers bind tighter. 0 means the token is no binary operator, which is how '?', ':'
  // and ')' end the loop in Binary and are left for its callers.
  static int Precedence(const Token& token)
  {
    static constexpr std::pair<u32, int> table[] = {
      {Op("||"), 1}, {Op("&&"), 2}, {Op("|"), 3},  {Op("^"), 4},  {Op("&"), 5},  {Op("=="), 6},
      {Op("!="), 6}, {Op("<"), 7},  {Op(">"), 7},  {Op("<="), 7}, {Op(">="), 7}, {Op("<<"), 8},
      {Op(">>"), 8}, {Op("+"), 9},  {Op("-"), 9},  {Op("*"), 10}, {Op("/"), 10}, {Op("%"), 10}};
    if (token.kind != TokenKind::Punctuator)
      return 0;
    for (const auto& [op, precedence] : table)
    {
      if (token.punct == op)
        return precedence;
    }
    return 0;
  }

  // Precedence climbing: takes operators that bind at least as tightly as min_precedence. The
  // right side is parsed one level higher, which groups to the left: in "10 - 4 - 3" the first
  // right side stops at the second '-', giving 6 and then 3.
  Value Binary(int min_precedence, bool eval)
  {
    Value lhs = Unary(eval);
    while (m_error.empty() && m_pos < m_tokens.size())
    {
      const int precedence = Precedence(m_tokens[m_pos]);
      if (precedence == 0 || precedence < min_precedence)
        break;
      const u32 op = m_tokens[m_pos++].punct;
      // The right side of a decided && or || is still parsed but not evaluated, so "0 && 1 / 0" is
      // 0 and not an error.
      const bool rhs_eval = eval && !(op == Op("&&") && lhs.v == 0) && !(op == Op("||") && lhs.v != 0);
      const Value rhs = Binary(precedence + 1, rhs_eval);
      lhs = Apply(op, lhs, rhs, eval);
    }
    return lhs;
  }

  // One unsigned operand makes the operation unsigned, as in C: "-1 < 0u" compares 2^64-1 with 0
  // and is false. Comparisons and logical operators themselves give a signed 0 or 1.
  Value Apply(u32 op, Value a, Value b, bool eval)
  {
    const bool is_unsigned = a.is_unsigned || b.is_unsigned;
    // Sums, differences and products are computed on these unsigned copies, where overflow wraps;
    // on s64 it would be undefined behaviour.
    const u64 ua = static_cast<u64>(a.v), ub = static_cast<u64>(b.v);
    auto make = [](u64 v, bool u) { return Value{static_cast<s64>(v), u}; };
    auto flag = [](bool v) { return Value{v ? 1 : 0, false}; };
    if (op == Op("||"))
      return flag(a.v != 0 || b.v != 0);
    if (op == Op("&&"))
      return flag(a.v != 0 && b.v != 0);
    if (op == Op("|"))
      return make(ua | ub, is_unsigned);
    if (op == Op("^"))
      return make(ua ^ ub, is_unsigned);
    if (op == Op("&"))
      return make(ua & ub, is_unsigned);
    if (op == Op("=="))
      return flag(a.v == b.v);
    if (op == Op("!="))
      return flag(a.v != b.v);
    if (op == Op("<"))
      return flag(is_unsigned ? ua < ub : a.v < b.v);
    if (op == Op(">"))
      return flag(is_unsigned ? ua > ub : a.v > b.v);
    if (op == Op("<="))
      return flag(is_unsigned ? ua <= ub : a.v <= b.v);
    if (op == Op(">="))
      return flag(is_unsigned ? ua >= ub : a.v >= b.v);
    if (op == Op("+"))
      return make(ua + ub, is_unsigned);
    if (op == Op("-"))
      return make(ua - ub, is_unsigned);
    if (op == Op("*"))
      return make(ua * ub, is_unsigned);
    // The two tests agree for "<<" with a count of zero or more and for ">>" with a negative one,
    // and both of those shift left. So "8 >> -1" gives 16 and "1 << -1" gives 0.
    if (op == Op("<<") || op == Op(">>"))
      return Shift(a, (op == Op("<<")) == (b.is_unsigned || b.v >= 0), b);
    // Division and remainder.
    if (b.v == 0)
    {
      // In a part that is not evaluated, a zero divisor yields 0 quietly. The return has to come
      // before the divisions below either way.
      if (eval)
        Fail("division by zero in #if");
      return {};
    }
    if (is_unsigned)
      return make(op == Op("/") ? ua / ub : ua % ub, true);
    // The quotient 2^63 does not fit in s64 and dividing would be undefined, so the quotient wraps
    // to the minimum itself and the remainder is 0.
    if (a.v == std::numeric_limits<s64>::min() && b.v == -1)
      return Value{op == Op("/") ? a.v : 0, false};
    return Value{op == Op("/") ? a.v / b.v : a.v % b.v, false};
  }

  // A negative count shifts the other way, as GNU cpp does.
  static Value Shift(Value a, bool left, Value count)
  {
    // Counts of 64 or more are undefined for the built-in operators, so they are answered here: 0,
    // or -1 for a negative signed value shifted right. "-1 >> 70" is -1.
    u64 n = static_cast<u64>(count.v);
    // Negating in u64 gives the magnitude even for the smallest s64, which has no positive
    // counterpart.
    if (!count.is_unsigned && count.v < 0)
      n = 0 - n;
    if (left)
      return Value{n >= 64 ? 0 : static_cast<s64>(static_cast<u64>(a.v) << n), a.is_unsigned};
    if (a.is_unsigned)
      return Value{n >= 64 ? 0 : static_cast<s64>(static_cast<u64>(a.v) >> n), true};
    return Value{n >= 64 ? (a.v < 0 ? -1 : 0) : (a.v >> n), false};
  }

  // Wraps UnaryInner to count the nesting. The early return leaves m_depth raised, which has no
  // effect on the result because the expression has failed by then.
  Value Unary(bool eval)
  {
    if (++m_depth > MAX_EXPRESSION_DEPTH)
    {
      Fail("#if expression nested too deeply");
      return {};
    }
    Value result = UnaryInner(eval);
    m_depth--;
    return result;
  }

  // Parses one operand with its prefix operators. The operand of a prefix operator is again a
  // Unary, so "-~1" and "!!X" work, and a parenthesis starts over at Conditional, the loosest
  // level.
  Value UnaryInner(bool eval)
  {
    if (m_pos >= m_tokens.size())
    {
      Fail("#if expression ends early");
      return {};
    }
    const Token& token = m_tokens[m_pos++];
    if (token.Is("+"))
      return Unary(eval);
    if (token.Is("-"))
    {
      const Value v = Unary(eval);
      // Negated as u64 so that the smallest s64 wraps to itself instead of overflowing.
      return Value{static_cast<s64>(0 - static_cast<u64>(v.v)), v.is_unsigned};
    }
    if (token.Is("~"))
    {
      const Value v = Unary(eval);
      return Value{static_cast<s64>(~static_cast<u64>(v.v)), v.is_unsigned};
    }
    if (token.Is("!"))
      return Value{Unary(eval).v == 0 ? 1 : 0, false};
    if (token.Is("("))
    {
      const Value v = Conditional(eval);
      if (m_error.empty() && !Accept(")"))
        Fail("missing ')' in #if expression");
      return v;
    }
    // Names still here after macro replacement count as 0, so "#if UNKNOWN" is false rather than
    // an error.
    if (token.kind == TokenKind::Identifier)
      return {};
    if (token.kind == TokenKind::IntLiteral)
      return Integer(token.text);
    if (token.kind == TokenKind::FloatLiteral)
      Fail("floating constant in #if expression");
    else
      Fail("token \"" + token.text + "\" is not valid in #if expressions");
    return {};
  }

  // Reads the digits, then the suffix, and fails if anything else remains. A leading 0 means
  // octal: 010 is 8. A lone 0 also takes that path and its digit gives 0.
  Value Integer(const std::string& text)
  {
    size_t pos = 0;
    u32 base = 10;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
      base = 16;
      pos = 2;
    }
    else if (text[0] == '0')
    {
      base = 8;
    }
    u64 value = 0;
    bool overflow = false;
    size_t digits = 0;
    for (; pos < text.size(); pos++, digits++)
    {
      const char c = text[pos];
      u32 digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<u32>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<u32>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<u32>(c - 'A' + 10);
      else
        break;
      // A digit too large for the base ends the number and lands in the suffix, where it is
      // rejected: in 08 the 8 is left over and the constant is invalid.
      if (digit >= base)
        break;
      // Tests before multiplying whether value * base + digit would pass the maximum. With value
      // 1844674407370955161 and base 10, a digit 5 gives exactly 2^64-1 and is accepted, while for
      // a digit 6 the limit drops to 1844674407370955160 and overflow is set.
      overflow |= value > (std::numeric_limits<u64>::max() - digit) / base;
      value = value * base + digit;
    }
    const std::string_view suffix = std::string_view(text).substr(pos);
    bool is_unsigned = false;
    u32 longs = 0;
    // 99 marks an invalid suffix, being over the limit of two l's tested below. A second u falls
    // through to it as well, so 1uu is rejected.
    for (char c : suffix)
    {
      if ((c == 'u' || c == 'U') && !is_unsigned)
        is_unsigned = true;
      else if (c == 'l' || c == 'L')
        longs++;
      else
        longs = 99;
    }
    if ((base == 16 && digits == 0) || longs > 2)
      Fail("invalid integer constant \"" + text + "\" in #if expression");
    else if (overflow)
      Fail("integer constant \"" + text + "\" is too large");
    // A constant above the largest s64 is unsigned even without a suffix, otherwise
    // 0xFFFFFFFFFFFFFFFF would compare as -1.
    return Value{static_cast<s64>(value), is_unsigned || value > static_cast<u64>(std::numeric_limits<s64>::max())};
  }

  const std::vector<Token>& m_tokens;
  size_t m_pos = 0;
  u32 m_depth = 0;
  std::string m_error;
};

} // namespace

// A definition, shared between m_macros and the contexts that hold its expansion, so a context can
// still reset `disabled` through its own pointer.
struct Preprocessor::Macro
{
  enum class Builtin : u8
  {
    None,
    File,
    Line
  };

  std::string name;
  bool function_like = false;
  bool disabled = false; // being rescanned: its own name is not replaced again
  Builtin builtin = Builtin::None;
  std::vector<std::string> params;
  // Runs in parallel with body_param: both have the same length, and Substitute looks up the same
  // index in each.
  std::vector<Token> body;
  std::vector<s32> body_param; // per body token, the parameter it names or -1

  // Decides whether a second #define is a harmless repeat. Whether there is space between tokens
  // matters: "a+b" and "a + b" differ. Space before the first token does not, and neither do
  // source positions.
  bool SameDefinition(const Macro& other) const
  {
    if (function_like != other.function_like || params != other.params || body.size() != other.body.size())
      return false;
    for (size_t i = 0; i < body.size(); i++)
    {
      if (body[i].text != other.body[i].text || (i > 0 && body[i].leading_space != other.body[i].leading_space))
        return false;
    }
    return true;
  }
};

// A layer of tokens that is read before anything beneath it. `macro` is null for layers that are
// not a macro's body: tokens given back, a list under ExpandList, or the value of __FILE__ or
// __LINE__.
struct Preprocessor::Context
{
  std::vector<Token> tokens;
  size_t pos = 0;
  std::shared_ptr<Macro> macro; // enabled again once the context is left
  // Line ends and a leading '#' have their special meaning only for tokens from a file. A '#' that
  // a macro produces must not start a directive.
  bool from_file = false;       // tokens given back to the file's stream
};

struct Preprocessor::SourceFile
{
  // Members are initialised in the order they are declared, so `text` has to stay above `lexer`,
  // which is built on the member and not on the parameter.
  SourceFile(std::string path_, std::string text_, const std::string* name, size_t depth)
    : path(std::move(path_)), text(std::move(text_)), lexer(text, name, true), conditional_depth(depth)
  {
  }

  std::string path; // as found, for relative includes and #pragma once
  std::string text;
  Lexer lexer;
  // How many conditionals were open when the file was entered. Those above this index in
  // m_conditionals belong to the file.
  size_t conditional_depth;
};

// One open #if with its branches. For "#if 0", "#elif 1", "#else" it starts with active and taken
// false, the #elif sets both, and the #else is then inactive because taken is set.
struct Preprocessor::Conditional
{
  bool active;        // this branch's lines are kept
  bool taken;         // some branch was chosen already
  bool seen_else;
  // Whether the lines around the #if are kept; without it an #else inside a skipped region would
  // become active.
  bool parent_active;
  std::string directive;
  Token where;
};

Preprocessor::Preprocessor()
{
  // Looking up and reading files goes through these three function members; the defaults set here
  // use the real file system.
  m_file_exists = [](const std::string& path) { return FileSystem::FileExists(path.c_str()); };
  m_read_file = [](const std::string& path) { return FileSystem::ReadFileToString(path.c_str(), nullptr); };
  m_list_folder = &ListFolder;
  // The built-in names sit in m_macros with the others, so "defined(__LINE__)" is 1, and #undef or
  // #define acts on them too.
  for (auto [name, builtin] : {std::pair{"__FILE__", Macro::Builtin::File}, std::pair{"__LINE__", Macro::Builtin::Line}})
  {
    auto macro = std::make_shared<Macro>();
    macro->name = name;
    macro->builtin = builtin;
    m_macros.emplace(name, std::move(macro));
  }
}

// Defined here because destroying the owned SourceFile objects needs the complete type, which this
// file provides.
Preprocessor::~Preprocessor() = default;

void Preprocessor::AddIncludePath(std::string path)
{
  // FindInclude adds the separator itself. The size test keeps a lone "/" intact.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  m_include_paths.push_back(std::move(path));
}

// Defines an object-like macro from outside the source. The name has to be read as one whole
// identifier, so "F(x)" is refused, as its first token is just F. An earlier definition is
// replaced without a warning, and an empty value gives a macro that expands to nothing.
bool Preprocessor::AddMacroDefinition(const std::string& name, const std::string& value)
{
  Lexer name_lexer(name, nullptr, false);
  const Token name_token = name_lexer.Next();
  if (name_token.kind != TokenKind::Identifier || name_token.text != name || name == "defined")
    return false;

  auto macro = std::make_shared<Macro>();
  macro->name = name;
  Lexer lexer(value, InternFileName("<command line>"), false);
  for (Token token = lexer.Next(); token.kind != TokenKind::EndOfFile; token = lexer.Next())
  {
    if (token.kind == TokenKind::Invalid)
      return false;
    macro->body.push_back(std::move(token));
    macro->body_param.push_back(-1);
  }
  if (!macro->body.empty())
    macro->body.front().leading_space = false;
  m_macros[name] = std::move(macro);
  return true;
}

// Failing to read the file adds a message and returns before any state of the last run is reset.
bool Preprocessor::AppendFile(const std::string& path)
{
  std::optional<std::string> text = m_read_file(path);
  if (!text.has_value())
  {
    m_errors += path + "(1, 1): preprocessor error: could not open file\n";
    return false;
  }
  return AppendString(*text, path);
}

bool Preprocessor::AppendString(const std::string& code, const std::string& path)
{
  // Errors and included files are counted afresh in each call, so one failed text does not use up
  // the allowance of the next.
  m_failed = false;
  m_fatal = false;
  m_error_count = 0;
  m_included_files = 0;
  // The output is about as long as the text (and grows on for its includes).
  m_output.reserve(m_output.size() + std::min(code.size(), MAX_OUTPUT_SIZE) + 256);
  PushFile(path, code, path);
  Run();

  // After a fatal error the streams are abandoned where they stand.
  m_files.clear();
  m_contexts.clear();
  m_conditionals.clear();
  m_reading_file = true;
  m_nesting = 0;
  // Contexts dropped by the clear above never reached the point where NextToken enables their
  // macros again. Left disabled, those names would stay unexpanded in later calls.
  for (auto& [name, macro] : m_macros)
    macro->disabled = false;
  if (!m_output.empty() && m_output.back() != '\n')
    m_output.push_back('\n');
  m_output_line_start = m_output.size();
  // No token carries this null file, so the next one emitted starts with a #line that names its
  // file.
  m_output_file = nullptr;
  m_output_line_empty = true;
  return !m_failed;
}

// Ends when the last file has been popped or m_fatal is set. at_line_start stays true after a
// directive, since HandleDirective has consumed the line's end, and so the next line may start
// with '#' as well.
void Preprocessor::Run()
{
  bool at_line_start = true;
  while (!m_fatal && !m_files.empty())
  {
    // The size limit applies to one outermost expansion with all that it contains. Resetting the
    // sum earlier would let a macro that keeps growing escape it.
    if (m_contexts.empty())
      m_expansion_size = 0;

    Token token = NextToken();
    const bool from_file = m_last_from_file;
    if (token.kind == TokenKind::EndOfFile)
    {
      PopFile();
      at_line_start = true;
      continue;
    }
    if (from_file && token.kind == TokenKind::Newline)
    {
      at_line_start = true;
      continue;
    }
    if (from_file && at_line_start && token.Is("#"))
    {
      HandleDirective(token);
      continue;
    }
    at_line_start = false;

    if (token.kind == TokenKind::Invalid)
    {
      if (!Skipping() || token.text == "/*")
        Report(token, Lexer::InvalidTokenMessage(token));
      continue;
    }
    if (!Skipping())
      ExpandInto(std::move(token), nullptr);
  }
}

// Also records where the token came from: m_last_from_lexer for a direct read, which cannot be
// undone by moving pos back, and m_last_from_file for file tokens including those given back. Both
// describe the latest call only, so read them before calling again.
Token Preprocessor::NextToken()
{
  while (!m_contexts.empty())
  {
    Context& context = m_contexts.back();
    if (context.pos < context.tokens.size())
    {
      m_last_from_lexer = false;
      m_last_from_file = context.from_file;
      return context.tokens[context.pos++];
    }
    // The macro's tokens are used up, so its name may be replaced again from here on.
    if (context.macro)
      context.macro->disabled = false;
    m_contexts.pop_back();
  }
  // Under ExpandList the file is out of reach, and the default token returned below serves as the
  // end of the list.
  m_last_from_lexer = m_reading_file && !m_files.empty();
  m_last_from_file = m_last_from_lexer;
  if (!m_last_from_lexer)
    return Token();
  return m_files.back()->lexer.Next();
}

// The given tokens become the next ones read, ahead of whatever is on the stack. They keep
// counting as file tokens, so a line end and a '#' among them still work as a directive's start.
void Preprocessor::PushBack(std::vector<Token> tokens)
{
  if (tokens.empty())
    return;
  Context context;
  context.tokens = std::move(tokens);
  context.from_file = true;
  m_contexts.push_back(std::move(context));
}

// With `out` null the token goes to the output text, otherwise to the list that ExpandList is
// collecting. When ExpandMacro returns true nothing is written here: the replacement waits in a
// context and comes back through the caller's loop.
void Preprocessor::ExpandInto(Token token, std::vector<Token>* out)
{
  if (token.kind == TokenKind::Identifier && !token.no_expand)
  {
    const auto it = m_macros.find(token.text);
    if (it != m_macros.end())
    {
      // The mark stays with the token after the macro is enabled again. With "#define x x + 1" the
      // inner x is marked and is never replaced, which ends the recursion.
      if (it->second->disabled)
        token.no_expand = true;
      else if (ExpandMacro(it->second, token))
        return;
    }
  }
  if (out)
    out->push_back(std::move(token));
  else
    Emit(token);
}

// False when a function-like macro's name is not followed by '(' (the name then stands for itself).
bool Preprocessor::ExpandMacro(const std::shared_ptr<Macro>& macro, const Token& name)
{
  // m_nesting stands for the contexts set aside by enclosing ExpandList calls, so the sum limits
  // the recursion as well as the stack. Returning true drops the name, which no longer matters
  // once m_fatal is set.
  if (m_nesting + m_contexts.size() >= MAX_EXPANSION_NESTING)
  {
    Fatal(name, "macro expansion too large");
    return true;
  }

  if (macro->builtin != Macro::Builtin::None)
  {
    Context context;
    context.tokens.push_back(Builtin(*macro, name));
    m_contexts.push_back(std::move(context));
    return true;
  }

  std::vector<std::vector<Token>> args;
  if (macro->function_like)
  {
    // The '(' may follow on a later line; what is read past while looking is given back.
    std::vector<Token> skipped;
    Token next;
    for (;;)
    {
      next = NextToken();
      if (!(next.kind == TokenKind::Newline && m_last_from_file))
        break;
      skipped.push_back(std::move(next));
    }
    if (!next.Is("("))
    {
      // A token from a context is unread by stepping back in it, as that context is still on top.
      // One straight from the lexer has to be stored instead, after the line ends that preceded
      // it. The end of the file needs neither, since the lexer reports it again.
      if (!m_last_from_lexer && next.kind != TokenKind::EndOfFile)
        m_contexts.back().pos--;
      else if (next.kind != TokenKind::EndOfFile)
        skipped.push_back(std::move(next));
      PushBack(std::move(skipped));
      return false;
    }
    // The error is already reported. Returning true drops the name along with the arguments read
    // so far.
    if (!CollectArguments(*macro, name, &args))
      return true;
  }

  // Runs while the macro is still enabled, so that arguments may use it too: in MAX(1, MAX(2, 3))
  // the inner call is expanded in here.
  std::vector<Token> tokens = Substitute(*macro, args);
  if (m_fatal || !ChargeExpansion(tokens, name))
    return true;
  // The whole expansion takes the position of the name. Messages then point at the use, and a
  // __LINE__ in a macro's body gives the line of the call and not of the #define.
  for (Token& token : tokens)
  {
    token.file = name.file;
    token.line = name.line;
    token.column = name.column;
  }
  if (!tokens.empty())
    tokens.front().leading_space = name.leading_space;

  Context context;
  context.tokens = std::move(tokens);
  context.macro = macro;
  macro->disabled = true;
  m_contexts.push_back(std::move(context));
  return true;
}

// Reads from after the '(' to the matching ')'. Commas split only at depth 0, so "f((a, b), c)"
// has two arguments. Returns false after reporting an error or on a fatal one, and `args` is then
// not usable.
bool Preprocessor::CollectArguments(const Macro& macro, const Token& name,
                                    std::vector<std::vector<Token>>* args)
{
  args->emplace_back();
  u32 depth = 0;
  bool pending_space = false;
  for (;;)
  {
    Token token = NextToken();
    if (m_fatal)
      return false;
    if (token.kind == TokenKind::EndOfFile)
    {
      Report(name, "unterminated argument list invoking macro \"" + macro.name + "\"");
      return false;
    }
    if (token.kind == TokenKind::Newline)
    {
      // Line ends inside a call are not kept as tokens; they become a space before the next one.
      pending_space = true;
      continue;
    }
    if (token.kind == TokenKind::Invalid)
    {
      Report(token, Lexer::InvalidTokenMessage(token));
      continue;
    }
    // Nested calls copy their arguments at every level: that counts against the expansion.
    if (!ChargeExpansion(sizeof(Token) + token.text.size(), name))
      return false;
    token.leading_space |= pending_space;
    pending_space = false;
    if (token.Is("("))
    {
      depth++;
    }
    else if (token.Is(")"))
    {
      if (depth == 0)
        break;
      depth--;
    }
    else if (token.Is(",") && depth == 0)
    {
      args->emplace_back();
      continue;
    }
    else if (token.kind == TokenKind::Identifier)
    {
      const auto it = m_macros.find(token.text);
      // The mark has to be set now: the context that disabled the macro may end while the
      // arguments are read, and the name would then be replaced when the argument is expanded.
      if (it != m_macros.end() && it->second->disabled)
        token.no_expand = true;
    }
    args->back().push_back(std::move(token));
  }

  const size_t wanted = macro.params.size();
  // "f()" is collected as one empty argument. For a macro without parameters that means none; for
  // one with a single parameter it stays an empty argument.
  if (wanted == 0 && args->size() == 1 && args->front().empty())
    args->clear();
  if (args->size() < wanted)
  {
    Report(name, "macro \"" + macro.name + "\" requires " + std::to_string(wanted) + " arguments, but only " +
                   std::to_string(args->size()) + " given");
    return false;
  }
  if (args->size() > wanted)
  {
    Report(name, "macro \"" + macro.name + "\" passed " + std::to_string(args->size()) + " arguments, but takes just " +
                   std::to_string(wanted));
    return false;
  }
  return true;
}

// Replaces every macro in `tokens`, on their own: an argument before it is put into the body.
std::vector<Token> Preprocessor::ExpandList(std::vector<Token> tokens)
{
  // Sets the current contexts aside so that the list is read by itself and cannot run on into what
  // follows it. Macros of the saved contexts stay disabled meanwhile.
  std::vector<Context> saved = std::move(m_contexts);
  m_contexts.clear();
  const bool saved_reading_file = m_reading_file;
  // The extra 1 stands for this call, so nested calls add up even when no contexts were open.
  const u32 added_nesting = static_cast<u32>(saved.size()) + 1;
  m_reading_file = false;
  m_nesting += added_nesting;

  Context context;
  context.tokens = std::move(tokens);
  m_contexts.push_back(std::move(context));
  std::vector<Token> out;
  while (!m_fatal)
  {
    Token token = NextToken();
    if (token.kind == TokenKind::EndOfFile)
      break;
    ExpandInto(std::move(token), &out);
  }

  // Contexts remain here only when the loop stopped on a fatal error; normally NextToken has
  // popped them all.
  for (const Context& left : m_contexts)
  {
    if (left.macro)
      left.macro->disabled = false;
  }
  m_contexts = std::move(saved);
  m_reading_file = saved_reading_file;
  m_nesting -= added_nesting;
  return out;
}

// Builds the macro's body with arguments put in and '#' and '##' carried out. The result is not
// expanded yet; that happens when ExpandMacro's context is read.
std::vector<Token> Preprocessor::Substitute(const Macro& macro, const std::vector<std::vector<Token>>& args)
{
  // Each argument is expanded at most once, when first needed, however often its parameter occurs
  // in the body.
  std::vector<std::optional<std::vector<Token>>> expanded(args.size());
  std::vector<Token> result;
  bool paste = false;
  // Set when there is nothing to the left of a coming '##'. In "a x ## y" with x empty, y must not
  // be joined to a.
  bool left_empty = false;
  const std::vector<Token>& body = macro.body;
  for (size_t i = 0; i < body.size() && !m_fatal; i++)
  {
    const Token& token = body[i];
    const s32 param = macro.body_param[i];
    // Only a '##' in the body is an operator. One that arrives in an argument is copied like other
    // tokens.
    if (token.Is("##") && param < 0)
    {
      paste = true;
      continue;
    }

    std::vector<Token> operand;
    // In an object-like macro '#' is an ordinary token. The increment of i below steps over the
    // parameter, which the string literal replaces.
    if (macro.function_like && token.Is("#") && i + 1 < body.size() && macro.body_param[i + 1] >= 0)
    {
      const std::vector<Token>& arg = args[static_cast<size_t>(macro.body_param[++i])];
      operand.push_back(MakeToken(TokenKind::StringLiteral, Stringize(arg), token));
    }
    else if (param >= 0)
    {
      const size_t p = static_cast<size_t>(param);
      // Next to '##' the argument goes in unexpanded: with "#define N 1" and a body "a##b", CAT(N,
      // 2) gives N2 and not 12.
      const bool raw = (i > 0 && body[i - 1].Is("##")) || (i + 1 < body.size() && body[i + 1].Is("##"));
      if (raw)
      {
        operand = args[p];
      }
      else
      {
        if (!expanded[p].has_value())
          expanded[p] = ExpandList(args[p]);
        operand = *expanded[p];
      }
      if (!operand.empty())
        operand.front().leading_space = token.leading_space;
    }
    else
    {
      operand.push_back(token);
    }

    const bool was_paste = paste;
    paste = false;
    size_t first = 0;
    // Joins only the two tokens that touch: "x y" ## "z w" gives x, yz, w. The joined one already
    // sits in result.back(), so it is skipped below. If the paste fails, both stay as separate
    // tokens.
    if (was_paste && !left_empty && !operand.empty() && !result.empty())
      first = Paste(&result.back(), operand.front()) ? 1 : 0;
    // An empty operand after '##' leaves the earlier left side in place: in "x ## y ## z" with y
    // empty, z is joined to x. If x is empty too, the flag stays set and z stands alone.
    left_empty = operand.empty() && (!was_paste || left_empty);
    result.insert(result.end(), std::make_move_iterator(operand.begin() + static_cast<std::ptrdiff_t>(first)),
                  std::make_move_iterator(operand.end()));
  }
  return result;
}

// The joined spelling must read back as exactly one token: "x" and "1" make x1, while "x" and "+"
// are refused and *left is unchanged.
bool Preprocessor::Paste(Token* left, const Token& right)
{
  const std::string text = left->text + right.text;
  Lexer lexer(text, nullptr, false);
  Token pasted = lexer.Next();
  if (pasted.kind == TokenKind::Invalid || pasted.kind == TokenKind::EndOfFile || pasted.leading_space ||
      lexer.Next().kind != TokenKind::EndOfFile)
  {
    Report(*left, "pasting \"" + left->text + "\" and \"" + right.text +
                    "\" does not give a valid preprocessing token");
    return false;
  }
  left->kind = pasted.kind;
  left->punct = pasted.punct;
  left->text = std::move(pasted.text);
  // The new name is a different token, so it may be replaced when the expansion is rescanned.
  // Position and spacing remain those of the left token.
  left->no_expand = false;
  return true;
}

Token Preprocessor::Builtin(const Macro& macro, const Token& name)
{
  if (macro.builtin == Macro::Builtin::File)
    return MakeToken(TokenKind::StringLiteral, Quote(name.file ? *name.file : std::string()), name);
  return MakeToken(TokenKind::IntLiteral, std::to_string(name.line), name);
}

bool Preprocessor::ChargeExpansion(const std::vector<Token>& tokens, const Token& where)
{
  size_t size = 0;
  for (const Token& token : tokens)
    size += sizeof(Token) + token.text.size();
  return ChargeExpansion(size, where);
}

// Adds bytes to the sum for the current outermost expansion. Tokens already used up are not
// subtracted, so it limits the total work and not just what is held at one time.
bool Preprocessor::ChargeExpansion(size_t size, const Token& where)
{
  m_expansion_size += size;
  if (m_expansion_size <= MAX_EXPANSION_SIZE)
    return true;
  Fatal(where, "macro expansion too large");
  return false;
}

std::vector<Token> Preprocessor::ReadDirectiveLine()
{
  std::vector<Token> line;
  line.reserve(8); // most directives are a few tokens long
  for (;;)
  {
    Token token = NextToken();
    // The lexer gives the end of the file again to the next reader.
    if (token.kind == TokenKind::Newline || token.kind == TokenKind::EndOfFile)
      return line;
    line.push_back(std::move(token));
  }
}

void Preprocessor::HandleDirective(const Token& hash)
{
  std::vector<Token> line = ReadDirectiveLine();
  // A '#' alone on its line is a valid directive that does nothing.
  if (line.empty())
    return;
  const Token directive = line.front();
  line.erase(line.begin());
  const std::string name = directive.kind == TokenKind::Identifier ? directive.text : std::string();

  const bool conditional =
    name == "if" || name == "ifdef" || name == "ifndef" || name == "elif" || name == "else" || name == "endif";
  // Skipped regions still have to follow #if and #endif to find their end; other directives there
  // have no effect, not even an unknown one.
  if (Skipping() && !conditional)
  {
    for (const Token& token : line)
    {
      if (token.kind == TokenKind::Invalid && token.text == "/*")
        Report(token, Lexer::InvalidTokenMessage(token));
    }
    return;
  }

  // Handled before the check for bad tokens, because the message is free text: the apostrophe in
  // "don't" must not cause an error of its own.
  if (name == "error" || name == "warning")
  {
    if (!Skipping())
      Report(hash, JoinSpellings(line), name == "warning");
    return;
  }
  for (const Token& token : line)
  {
    if (token.kind == TokenKind::Invalid && (!Skipping() || token.text == "/*"))
    {
      Report(token, Lexer::InvalidTokenMessage(token));
      return;
    }
  }

  if (conditional)
    HandleConditional(name, std::move(line), directive);
  else if (name == "define")
    HandleDefine(line, directive);
  else if (name == "undef")
    HandleUndef(line, directive);
  else if (name == "include")
    HandleInclude(std::move(line), directive);
  else if (name == "line")
    HandleLine(std::move(line), directive);
  else if (name == "pragma")
    HandlePragma(line, directive);
  else
    Report(directive, "invalid preprocessing directive #" + directive.text);
}

void Preprocessor::HandleDefine(const std::vector<Token>& line, const Token& where)
{
  if (line.empty() || line[0].kind != TokenKind::Identifier)
  {
    Report(where, "macro names must be identifiers");
    return;
  }
  const std::string& name = line[0].text;
  if (name == "defined")
  {
    Report(line[0], "\"defined\" cannot be used as a macro name");
    return;
  }

  auto macro = std::make_shared<Macro>();
  macro->name = name;
  size_t i = 1;
  // The '(' has to touch the name. "#define F (x)" defines an object-like macro whose body is (x).
  if (i < line.size() && line[i].Is("(") && !line[i].leading_space)
  {
    macro->function_like = true;
    i++;
    if (i < line.size() && line[i].Is(")"))
    {
      i++;
    }
    else
    {
      for (;;)
      {
        if (i >= line.size() || line[i].kind != TokenKind::Identifier)
        {
          Report(line[0], "expected parameter name in macro \"" + name + "\"");
          return;
        }
        if (std::find(macro->params.begin(), macro->params.end(), line[i].text) != macro->params.end())
        {
          Report(line[i], "duplicate macro parameter \"" + line[i].text + "\"");
          return;
        }
        macro->params.push_back(line[i++].text);
        if (i < line.size() && line[i].Is(","))
        {
          i++;
          continue;
        }
        if (i < line.size() && line[i].Is(")"))
        {
          i++;
          break;
        }
        Report(line[0], "expected ',' or ')' in the parameters of macro \"" + name + "\"");
        return;
      }
    }
  }

  macro->body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
  // Parameters are resolved to indices once, here, so that Substitute need not compare names at
  // each use.
  for (const Token& token : macro->body)
  {
    const auto it = std::find(macro->params.begin(), macro->params.end(), token.text);
    const bool is_param = token.kind == TokenKind::Identifier && it != macro->params.end();
    macro->body_param.push_back(is_param ? static_cast<s32>(it - macro->params.begin()) : -1);
  }
  if (!macro->body.empty())
  {
    macro->body.front().leading_space = false;
    // '##' needs an operand on both sides, and Substitute relies on this having been checked.
    if (macro->body.front().Is("##") || macro->body.back().Is("##"))
    {
      Report(line[0], "'##' cannot appear at either end of a macro expansion");
      return;
    }
  }
  for (size_t k = 0; macro->function_like && k < macro->body.size(); k++)
  {
    if (macro->body[k].Is("#") && (k + 1 >= macro->body.size() || macro->body_param[k + 1] < 0))
    {
      Report(line[0], "'#' is not followed by a macro parameter");
      return;
    }
  }

  // A differing redefinition is only a warning, and the new definition takes effect.
  const auto it = m_macros.find(name);
  if (it != m_macros.end() && !it->second->SameDefinition(*macro))
    Report(line[0], "\"" + name + "\" redefined", true);
  m_macros[name] = std::move(macro);
}

void Preprocessor::HandleUndef(const std::vector<Token>& line, const Token& where)
{
  if (line.empty() || line[0].kind != TokenKind::Identifier)
  {
    Report(where, "macro names must be identifiers");
    return;
  }
  // Undefining an unknown name is no error.
  m_macros.erase(line[0].text);
}

// The name must not be empty, which both callers check. An exact spelling in any folder wins over
// one that differs in case, even if the latter's folder comes earlier, because the first loop
// finishes before the second starts.
std::optional<std::string> Preprocessor::FindInclude(const std::string& name, bool angled)
{
  // Folders in search order: beside the including file for quoted names, then the include paths.
  std::vector<std::string> folders;
  std::string relative = name;
  // An absolute name is split into the root and the rest, so that both loops can treat it like the
  // others; include paths are not searched for it.
  if (name.front() == '/')
  {
    folders.push_back("/");
    relative.erase(0, 1);
  }
  else
  {
    if (!angled)
      folders.emplace_back(Path::GetDirectory(m_files.back()->path));
    folders.insert(folders.end(), m_include_paths.begin(), m_include_paths.end());
  }
  const auto join = [&](const std::string& folder) {
    return folder.empty() ? relative : (folder.back() == '/' ? folder + relative : folder + "/" + relative);
  };

  for (const std::string& folder : folders)
  {
    if (std::string candidate = join(folder); m_file_exists(candidate))
      return candidate;
  }
  for (const std::string& folder : folders)
  {
    std::optional<std::string> candidate = FindIgnoringCase(folder, relative, m_list_folder);
    if (candidate.has_value() && m_file_exists(*candidate))
      return candidate;
  }
  return std::nullopt;
}

void Preprocessor::HandleInclude(std::vector<Token> line, const Token& where)
{
  // Macros are replaced only when the line does not already start like a file name, as in
  // "#include HEADER". A name in <> is therefore taken as written even if part of it is also a
  // macro.
  if (!line.empty() && line[0].kind != TokenKind::StringLiteral && !line[0].Is("<"))
    line = ExpandList(std::move(line));
  if (m_fatal)
    return;

  std::string name;
  bool angled = false;
  if (line.size() == 1 && line[0].kind == TokenKind::StringLiteral)
  {
    // Only the quotes are removed; backslashes in a file name are not treated as escapes.
    name = line[0].text.substr(1, line[0].text.size() - 2);
  }
  else if (!line.empty() && line[0].Is("<") && line.back().Is(">") && line.size() > 2)
  {
    angled = true;
    name = JoinSpellings(std::vector<Token>(line.begin() + 1, line.end() - 1));
  }
  else
  {
    Report(where, "#include expects \"FILENAME\" or <FILENAME>");
    return;
  }
  if (name.empty())
  {
    Report(where, "empty file name in #include");
    return;
  }

  const std::optional<std::string> found = FindInclude(name, angled);
  if (!found.has_value())
  {
    Report(where, "could not find include file \"" + name + "\"");
    return;
  }
  const std::string path = Path::Canonicalize(*found);
  if (m_once_files.contains(path))
    return;
  if (m_files.size() >= MAX_INCLUDE_DEPTH)
  {
    Fatal(where, "#include nested too deeply");
    return;
  }
  if (++m_included_files > MAX_INCLUDED_FILES)
  {
    Fatal(where, "too many files included");
    return;
  }
  std::optional<std::string> text = m_read_file(*found);
  if (!text.has_value())
  {
    Report(where, "could not read include file \"" + *found + "\"");
    return;
  }
  // Nothing is read here: the new file is on top of m_files, so Run's next token comes from it,
  // and the including file goes on after it is popped.
  PushFile(path, std::move(*text), *found);
}

void Preprocessor::HandleLine(std::vector<Token> line, const Token& where)
{
  if (!line.empty() && line[0].kind != TokenKind::IntLiteral)
    line = ExpandList(std::move(line));
  if (m_fatal)
    return;

  // Nine digits at most, so the value, up to 999999999, fits in u32 and stoul cannot throw.
  const bool digits_only = !line.empty() && line[0].kind == TokenKind::IntLiteral &&
                           line[0].text.find_first_not_of("0123456789") == std::string::npos &&
                           line[0].text.size() <= 9;
  if (!digits_only || line.size() > 2 || (line.size() == 2 && line[1].kind != TokenKind::StringLiteral))
  {
    Report(where, "#line expects a line number and an optional file name");
    return;
  }
  const std::string* file = nullptr;
  if (line.size() == 2)
    file = InternFileName(line[1].text.substr(1, line[1].text.size() - 2));
  m_files.back()->lexer.SetNextLine(static_cast<u32>(std::stoul(line[0].text)), file);
}

void Preprocessor::HandlePragma(const std::vector<Token>& line, const Token& where)
{
  if (line.size() == 1 && line[0].text == "once")
  {
    m_once_files.insert(m_files.back()->path);
    return;
  }
  m_pragmas.push_back(Pragma{where.file ? *where.file : std::string(), where.line, JoinSpellings(line)});
}

void Preprocessor::HandleConditional(const std::string& name, std::vector<Token> line, const Token& where)
{
  const bool active = !Skipping();
  // An included file cannot continue or close an #if of the file that includes it.
  const bool own = m_conditionals.size() > m_files.back()->conditional_depth;
  if (name == "if" || name == "ifdef" || name == "ifndef")
  {
    bool value = false;
    if (active && name == "if")
    {
      value = EvaluateCondition(std::move(line), where);
    }
    else if (active)
    {
      if (line.empty() || line[0].kind != TokenKind::Identifier)
        Report(where, "no macro name given in #" + name + " directive");
      else
        value = m_macros.contains(line[0].text) == (name == "ifdef");
    }
    // Inside a skipped region `taken` starts out true, so that no later #elif is evaluated and no
    // branch becomes active.
    m_conditionals.push_back(Conditional{value, value || !active, false, active, name, where});
    return;
  }

  if (!own)
  {
    Report(where, "#" + name + " without #if");
    return;
  }
  Conditional& top = m_conditionals.back();
  if (name == "endif")
  {
    m_conditionals.pop_back();
    return;
  }
  if (top.seen_else)
  {
    Report(where, "#" + name + " after #else");
    return;
  }
  if (name == "else")
  {
    top.seen_else = true;
    top.active = top.parent_active && !top.taken;
    top.taken = true;
    return;
  }
  // #elif
  top.active = false;
  // Once a branch was chosen, later expressions are not evaluated: "#elif 1 / 0" after a taken #if
  // gives no error.
  if (top.taken)
    return;
  const bool value = EvaluateCondition(std::move(line), where);
  top.active = value;
  top.taken = value;
}

// Works in three steps: `defined` and `exists` become 0 or 1, then macros are replaced, then the
// expression is evaluated. The order matters: with "#define A 0", expanding first would turn
// "defined(A)" into "defined(0)". An error is reported and counts as false.
bool Preprocessor::EvaluateCondition(std::vector<Token> line, const Token& where)
{
  std::vector<Token> replaced;
  for (size_t i = 0; i < line.size(); i++)
  {
    if (line[i].kind == TokenKind::Identifier && line[i].text == "exists" && !m_macros.contains("exists"))
    {
      // exists "file" or exists("file"): whether #include "file" would find it.
      const bool parenthesised = i + 1 < line.size() && line[i + 1].Is("(");
      const size_t name_index = i + (parenthesised ? 2 : 1);
      if (name_index >= line.size() || line[name_index].kind != TokenKind::StringLiteral ||
          line[name_index].text.size() < 3 ||
          (parenthesised && (name_index + 1 >= line.size() || !line[name_index + 1].Is(")"))))
      {
        Report(where, "operator \"exists\" requires a file name in quotes");
        return false;
      }
      const std::string& quoted = line[name_index].text;
      const bool found = FindInclude(quoted.substr(1, quoted.size() - 2), false).has_value();
      replaced.push_back(MakeToken(TokenKind::IntLiteral, found ? "1" : "0", line[i]));
      // Moves to the last token of the operator, and the loop's own increment then goes past it.
      i = name_index + (parenthesised ? 1 : 0);
      continue;
    }
    if (line[i].kind != TokenKind::Identifier || line[i].text != "defined")
    {
      replaced.push_back(std::move(line[i]));
      continue;
    }
    const bool parenthesised = i + 1 < line.size() && line[i + 1].Is("(");
    const size_t name_index = i + (parenthesised ? 2 : 1);
    if (name_index >= line.size() || line[name_index].kind != TokenKind::Identifier ||
        (parenthesised && (name_index + 1 >= line.size() || !line[name_index + 1].Is(")"))))
    {
      Report(where, "operator \"defined\" requires an identifier");
      return false;
    }
    replaced.push_back(MakeToken(TokenKind::IntLiteral, m_macros.contains(line[name_index].text) ? "1" : "0",
                                 line[i]));
    i = name_index + (parenthesised ? 1 : 0);
  }

  const std::vector<Token> expanded = ExpandList(std::move(replaced));
  if (m_fatal)
    return false;
  bool result = false;
  std::string error;
  if (!ExpressionParser(expanded).Evaluate(&result, &error))
  {
    Report(where, error);
    return false;
  }
  return result;
}

// Records the number of open conditionals, so PopFile can tell which ones the file left open. Each
// SourceFile is allocated on its own and stays put when m_files grows, along with the text its
// lexer was built on.
void Preprocessor::PushFile(const std::string& path, std::string text, const std::string& display_name)
{
  m_files.push_back(
    std::make_unique<SourceFile>(path, std::move(text), InternFileName(display_name), m_conditionals.size()));
}

void Preprocessor::PopFile()
{
  const size_t depth = m_files.back()->conditional_depth;
  // Each one left open is reported at its own directive, innermost first, and removed so that it
  // does not affect the including file.
  while (m_conditionals.size() > depth)
  {
    Report(m_conditionals.back().where, "unterminated #" + m_conditionals.back().directive);
    m_conditionals.pop_back();
  }
  // Tokens given back at the file's end belong to it.
  for (const Context& context : m_contexts)
  {
    if (context.macro)
      context.macro->disabled = false;
  }
  m_contexts.clear();
  m_files.pop_back();
}

bool Preprocessor::Skipping() const
{
  // Looking at the innermost one is enough, because a conditional opened in a skipped region is
  // never active.
  return !m_conditionals.empty() && !m_conditionals.back().active;
}

void Preprocessor::Emit(const Token& token)
{
  // Checked before writing, with 4096 set aside for the widest column padding used below.
  if (m_output.size() + token.text.size() + 4096 + 64 > MAX_OUTPUT_SIZE)
  {
    Fatal(token, "macro expansion too large");
    return;
  }

  if (token.file != m_output_file || token.line < m_output_line || token.line > m_output_line + 8)
  {
    if (!m_output_line_empty)
      m_output.push_back('\n');
    m_output.append("#line ").append(std::to_string(token.line));
    if (token.file != m_output_file)
      m_output.append(" ").append(Quote(token.file ? std::string_view(*token.file) : std::string_view()));
    m_output.push_back('\n');
    m_output_line_start = m_output.size();
    m_output_file = token.file;
    m_output_line = token.line;
    m_output_line_empty = true;
  }
  else if (token.line > m_output_line)
  {
    m_output.append(token.line - m_output_line, '\n');
    m_output_line_start = m_output.size();
    m_output_line = token.line;
    m_output_line_empty = true;
  }
  // Tokens keep their column where the line has room, so the front end's messages point into the source.
  const size_t column = m_output.size() - m_output_line_start + 1;
  // Tokens of an expansion all carry the column of the macro's name, so after the first they are
  // behind the output's column and get a single space at most.
  if (token.column > column && token.column - column <= 4096)
    m_output.append(token.column - column, ' ');
  else if (!m_output_line_empty && !(token.column == column && Adjacent(m_output_last, token)))
    m_output.push_back(' ');
  m_output += token.text;
  m_output_last = token.kind;
  m_output_line_empty = false;
}

// Whether `next` written right after a token of kind `previous` (the end of the output) reads back as the same
// two tokens.
bool Preprocessor::Adjacent(TokenKind previous, const Token& next) const
{
  const auto is_bracket = [](char c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ';' || c == ',';
  };
  // Called only when the current line holds a token already, so the output is not empty.
  const char last = m_output.back();
  const char first = next.text.empty() ? ' ' : next.text[0];
  if (is_bracket(last) || is_bracket(first))
    return true;
  const bool next_word = next.kind == TokenKind::Identifier || next.kind == TokenKind::IntLiteral ||
                         next.kind == TokenKind::FloatLiteral;
  // Two words would merge into one, and a string directly after a name could be read as a prefixed
  // literal.
  if (previous == TokenKind::Identifier)
    return !next_word && next.kind != TokenKind::StringLiteral;
  // A number takes in a following '.', and after an e also a sign: 0xE and + written together
  // would read as one malformed number.
  if (previous == TokenKind::IntLiteral || previous == TokenKind::FloatLiteral)
    return next.kind == TokenKind::Punctuator && first != '.' && !((last == 'e' || last == 'E') && (first == '+' || first == '-'));
  // Two punctuators are kept apart, since + and + would become ++. A '.' before a number is too,
  // as it would turn 5 into .5.
  if (previous == TokenKind::Punctuator)
    return next.kind == TokenKind::Identifier || (next_word && last != '.');
  return false;
}

void Preprocessor::Report(const Token& where, const std::string& message, bool warning)
{
  if (!warning)
  {
    m_failed = true;
    // Up to MAX_ERRORS messages are written; the next error is dropped and ends the run. Warnings
    // neither count nor make the call fail.
    if (++m_error_count > MAX_ERRORS)
    {
      m_fatal = true;
      return;
    }
  }
  AppendMessagePosition(m_errors, where.file, where.line, where.column);
  m_errors.append(warning ? "preprocessor warning: " : "preprocessor error: ").append(message).append("\n");
}

// The caller still has to return by itself; the flag stops the loops of Run, ExpandList,
// Substitute and CollectArguments.
void Preprocessor::Fatal(const Token& where, const std::string& message)
{
  Report(where, message);
  m_fatal = true;
}

const std::string* Preprocessor::InternFileName(const std::string& name)
{
  // Equal names yield the same address, which tokens carry as their file and Emit compares.
  return &*m_file_names.insert(name).first;
}

} // namespace FX
