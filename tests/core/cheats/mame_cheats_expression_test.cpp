/*
 * Tests the cheat expression language from text to value along two routes: a walk over the parse
 * tree, and a compiled program that must behave the same. ExpressionFixture supplies variables,
 * functions and a recording memory. ExpectProgramMatchesTree runs a text through both routes on
 * separate fixtures and compares the value, the error and the side effects; the table cases go
 * through it after their fixed result is checked, and so do random texts near the end. Numbers
 * inside expressions are hexadecimal unless marked otherwise, which matters when reading the
 * expected values.
 */
#include "core/cheats/mame_cheats_expression.h"

#include "support/recording_memory_access.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using MAMECheats::Expression;
using MAMECheats::ExpressionError;
using MAMECheats::ExpressionSymbolTable;
using TestSupport::RecordingMemoryAccess;

// A symbol table with chosen values, a read-only "frame", a counting function "f" taking 0 to 20
// arguments and "one" taking exactly one.
class ExpressionFixture
{
public:
  // The table is given the addresses of this object's members, and f captures this, so a fixture
  // must stay where it was built. The name lt is also an operator word: the text "lt" alone is a
  // syntax error although the variable exists, so the operator wins.
  ExpressionFixture()
  {
    symbols.AddValue("a", &a);
    symbols.AddValue("b", &b);
    symbols.AddValue("c", &c);
    symbols.AddValue("x", &x);
    symbols.AddValue("y", &y);
    symbols.AddValue("z", &z);
    symbols.AddValue("TEMP0", &temp0);
    symbols.AddValue("lt", &lt);
    // The empty setter makes frame readable but not assignable.
    symbols.AddSymbolValue("frame", [] { return u64{60}; }, {});
    symbols.AddFunction("f", 0, 20, [this](u32 count, const u64* args) {
      f_calls++;
      u64 sum = 0;
      for (u32 i = 0; i < count; i++)
        sum += args[i];
      return sum;
    });
    symbols.AddFunction("one", 1, 1, [](u32, const u64* args) { return args[0]; });
    memory.bytes[0x80001000] = 0x41;
  }

  // Null, with the parser's error in `record`, when the text does not parse.
  std::unique_ptr<MAMECheats::ExpressionNode> Parse(std::string_view text, ExpressionError* record)
  {
    // NextToken has to load the first token before the tree is built. A finished tree with a token
    // left over is a syntax error at that token, so "1 2" fails at offset 2.
    MAMECheats::ExpressionParser parser(text, &symbols, &memory);
    parser.NextToken();
    auto root = parser.BuildParseTree(0);
    if (root && parser.GetToken().kind != MAMECheats::TokenKind::End)
      parser.SetError(ExpressionError::Syntax, parser.GetToken().offset);
    if (parser.GetError().set)
    {
      *record = parser.GetError();
      return nullptr;
    }
    return root;
  }

  // Parses and evaluates by the tree walk; the record holds the first error of either step.
  u64 Evaluate(std::string_view text, ExpressionError* record)
  {
    // A text that does not parse gives 0, so a caller must look at the record to tell this from a
    // real zero.
    const auto root = Parse(text, record);
    return root ? root->Execute(&memory, *record) : 0;
  }

  // The tables rest on these values. For instance, x & y is 0xC & 0xA = 8, so "x & y and z" gives
  // 1 because "and" is logical; a bitwise one would give 8 & 1 = 0.
  u64 a = 5, b = 3, c = 6, x = 0xC, y = 0xA, z = 1, temp0 = 0, lt = 7;
  int f_calls = 0;
  ExpressionSymbolTable symbols;
  RecordingMemoryAccess memory;
};

// What an evaluation did besides its value: every variable, call and provider access.
void ExpectSameEffects(const ExpressionFixture& tree, const ExpressionFixture& program, std::string_view text)
{
  SCOPED_TRACE(text);
  const auto variables = [](const ExpressionFixture& f) {
    return std::vector<u64>{f.a, f.b, f.c, f.x, f.y, f.z, f.temp0, f.lt};
  };
  const auto accesses = [](const std::vector<RecordingMemoryAccess::Access>& list) {
    // Tuples compare field by field, so the order, address, size, value and operator form of the
    // accesses must agree, not just the bytes left in memory.
    std::vector<std::tuple<std::string, u8, u32, u32, u64, bool>> out;
    for (const RecordingMemoryAccess::Access& access : list)
      out.emplace_back(access.name, access.space, access.address, access.size, access.value, access.at_form);
    return out;
  };
  EXPECT_EQ(variables(tree), variables(program));
  EXPECT_EQ(tree.f_calls, program.f_calls);
  EXPECT_EQ(accesses(tree.memory.reads), accesses(program.memory.reads));
  EXPECT_EQ(accesses(tree.memory.writes), accesses(program.memory.writes));
  EXPECT_EQ(tree.memory.bytes, program.memory.bytes);
}

void ExpectSameError(const ExpressionError& tree, const ExpressionError& program, std::string_view text)
{
  ASSERT_EQ(tree.set, program.set) << text;
  // With no error on either side there is no code, offset or parameter to compare.
  if (!tree.set)
    return;
  EXPECT_EQ(tree.code, program.code) << text;
  EXPECT_EQ(tree.offset, program.offset) << text;
  EXPECT_EQ(tree.param, program.param) << text;
}

// Evaluates the text by the tree walk and by its compiled program, each on a fresh fixture, and
// expects the same outcome. Returns whether the text parsed and compiled.
bool ExpectProgramMatchesTree(std::string_view text)
{
  // A run can change variables, the call count and memory, so the two runs cannot share a fixture.
  ExpressionFixture tree_side, program_side;
  ExpressionError tree_error, program_error;
  const auto tree = tree_side.Parse(text, &tree_error);
  const auto root = program_side.Parse(text, &program_error);
  // Text that does not parse, or a tree that does not compile, gives false without failing the
  // test. A caller that relies on the comparison having taken place must check the result.
  if (!tree)
    return false;
  const u64 tree_value = tree->Execute(&tree_side.memory, tree_error);

  MAMECheats::ExpressionProgram program;
  if (!program.Compile(*root, &program_side.memory))
    return false;
  const u64 program_value = program.Execute(&program_side.memory, {}, program_error);
  EXPECT_EQ(tree_value, program_value) << text;
  ExpectSameError(tree_error, program_error, text);
  ExpectSameEffects(tree_side, program_side, text);
  return true;
}

struct Case
{
  const char* text;
  u64 value = 0;
  // Without a code the text must evaluate to value; with one it must fail with that code at
  // offset. A code is the index of its message in the ErrorMessages test, so 7 is a division by
  // zero.
  std::optional<u8> code = std::nullopt;
  u64 offset = 0;
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of Case. A
// failing case is then shown by its text rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
  *os << '"' << c.text << '"';
}

Case Fails(const char* text, u8 code, u64 offset)
{
  return {text, 0, code, offset};
}

class ExpressionCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(ExpressionCases, ParsesAndEvaluates)
{
  const Case& c = GetParam();
  ExpressionFixture fixture;
  ExpressionError record;
  const u64 value = fixture.Evaluate(c.text, &record);
  if (c.code)
  {
    ASSERT_TRUE(record.set);
    EXPECT_EQ(record.code, *c.code);
    EXPECT_EQ(record.offset, c.offset);
    EXPECT_EQ(value, 0u);
  }
  else
  {
    ASSERT_FALSE(record.set) << "code " << int(record.code) << " at " << record.offset;
    EXPECT_EQ(value, c.value);
  }
  // The result is ignored because many cases are not meant to parse.
  ExpectProgramMatchesTree(c.text);
}

// "0b12" is not binary, as 2 is no binary digit, and is read as hex B12; "0b" alone is hex 0B, or
// 11. Too many digits keep the low 64 bits, so a leading f drops out of "ffffffffffffffff1". Nine
// quoted characters likewise keep the last eight, and a doubled quote stands for one. A string in
// double quotes parses but has no numeric value, hence code 1.
INSTANTIATE_TEST_SUITE_P(
  NumberForms, ExpressionCases,
  ::testing::Values(Case{"10", 16}, Case{"#10", 10}, Case{"$ff", 255}, Case{"0xff", 255}, Case{"FF", 255},
                    Case{"0o17", 15}, Case{"0b101", 5}, Case{"0b12", 0xB12}, Case{"0b", 11},
                    Case{"ffffffffffffffff1", 0xFFFFFFFFFFFFFFF1}, Fails("0x", 4, 0), Fails("$", 4, 0),
                    Fails("#1a", 4, 0), Fails("0o8", 4, 0), Fails("12g", 3, 0), Fails("1 + 0bz", 4, 4),
                    Case{"'A'", 0x41}, Case{"'it''s'", 0x69742773}, Case{"'abcdefghi'", 0x6263646566676869},
                    Fails("1 + 'ab", 11, 4), Fails("\"abc", 11, 0), Fails("\"a\"\"b\"", 1, 0)));

// An error at the end of the text is placed just past it: "1 +" is three characters long and fails
// at offset 3. A function name needs its brackets even without arguments, so "f()" gives 0 where
// "f" is a syntax error.
INSTANTIATE_TEST_SUITE_P(
  Syntax, ExpressionCases,
  ::testing::Values(Fails("1 2", 2, 2), Fails("(1", 6, 0), Fails(")", 2, 0), Fails("1 +", 2, 3), Fails("f", 2, 0),
                    Fails("f(1 2)", 6, 0), Fails("f(1,", 2, 4), Case{"f()", 0}, Fails("one", 2, 0),
                    Fails("1 ? 2", 5, 2), Fails("and 1", 2, 0)));

// Values are chosen so that a wrong grouping changes the result. "1 | 2 ^ 3 & 6" goes 3 & 6 = 2, 2
// ^ 2 = 0, 1 | 0 = 1. "a and b | c" is (5 and 3) | 6 = 1 | 6 = 7, while "a && b | c" groups the |
// first and gives 1.
INSTANTIATE_TEST_SUITE_P(
  Grouping, ExpressionCases,
  ::testing::Values(Case{"a = b = 3", 3}, Case{"1 - 2 - 3", static_cast<u64>(-4)}, Case{"-a*b", static_cast<u64>(-15)},
                    Case{"!temp0*b", 3}, Case{"a and b | c", 7}, Case{"a && b | c", 1}, Case{"x & y and z", 1},
                    Case{"1 + 2 * 3 << 1", 14}, Case{"1 | 2 ^ 3 & 6", 1}, Case{"2 < 3 == 1", 1},
                    Case{"minus 5", static_cast<u64>(-5)}, Case{"7 MOD 4 times 2", 6}, Case{"not 0", 1},
                    Case{"1 lt 2", 1}, Fails("lt", 2, 0), Case{"A + Temp0", 5}, Case{"f(1, a = 2, 3)", 6}));

// After a memory name '!' is the memory operator, so "maincpu.pb!=5" fails at the '=' at offset
// 11, whereas "temp0!=5" is a comparison. The nested case reads 0x41 from 80001000 and then uses
// 0x41 as the next address, where the byte is 0.
INSTANTIATE_TEST_SUITE_P(
  Memory, ExpressionCases,
  ::testing::Values(Case{"maincpu.pb@80001000 + 1", 0x42}, Case{"MAINCPU.PB@80001000", 0x41},
                    Fails("b@1000", 5, 1), Case{"temp0!=5", 1}, Fails("maincpu.pb!=5", 2, 11),
                    Fails("1 + other.pb@0", 15, 4), Fails("maincpu.xb@0", 3, 0), Fails(".b@0", 3, 0),
                    Case{"maincpu.pb!80001000", 0x41}, Case{"maincpu.pb@(80000fff + 1)", 0x41},
                    Case{"maincpu.pb@maincpu.pb@80001000", 0}, Fails("maincpu.pb@80001000 / 0", 7, 22)));

// Shift counts are hex too: "1 << 63" shifts by 99 and gives 0, while "1 << #63" sets the top bit.
// Arithmetic is unsigned and wraps, so -1 > 0 holds and 5 - 6 is all ones. A division error points
// into the divisor, at offset 4 for "7 / 0". Seventeen arguments are refused with code 8 even
// though f is registered for up to 20.
INSTANTIATE_TEST_SUITE_P(
  Evaluation, ExpressionCases,
  ::testing::Values(Fails("7 / 0", 7, 4), Fails("7 % (1 - 1)", 7, 7), Fails("x %= 0", 7, 5), Case{"1 << #64", 0},
                    Case{"1 << #63", u64{1} << 63}, Case{"1 << 63", 0}, Case{"1 >> #64", 0}, Case{"-1 > 0", 1}, Case{"~0", ~u64{0}},
                    Case{"0xffffffffffffffff + 2", 1}, Case{"0 && f(1)", 0}, Case{"1 || (temp0 = 5)", 1},
                    Fails("frame = 3", 0, 0), Fails("3 = 4", 0, 0), Fails("(a + b) = 1", 0, 3), Fails("f++", 2, 0),
                    Fails("++frame", 0, 2), Case{"temp0++", 0}, Case{"++temp0", 1}, Case{"temp0--", 0},
                    Case{"--temp0", ~u64{0}}, Fails("one()", 9, 0), Fails("one(1, 2)", 10, 0),
                    Fails("f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", 8, 0), Case{"(temp0 = 1), temp0 + 1", 2},
                    Case{"a += 2", 7}, Case{"a <<= 64", 0}, Case{"a -= 6", ~u64{0}}, Fails("\"text\" + 1", 1, 0)));

TEST(ExpressionEvaluation, SideEffectsFollowTheRules)
{
  struct Effect
  {
    const char* text;
    u64 temp0;
    int f_calls;
  };
  // Logical operators do not short-circuit: "0 && f(1)" still calls f, and "1 || (temp0 = 5)"
  // still stores 5. A change that skips the right side would alter what existing expressions do,
  // even where their value stays the same.
  static constexpr Effect effects[] = {
    {"0 && f(1)", 0, 1},      {"0 and f(1)", 0, 1},           {"1 || (temp0 = 5)", 5, 0},
    {"temp0++", 1, 0},        {"temp0 = 7, 1 / 0, temp0 = 9", 7, 0}, // the first error stops, earlier writes stay
    {"temp0 %= 0", 0, 0},     {"(temp0 = 3) + \"s\"", 3, 0},  {"temp0 = f(f(2))", 2, 2},
  };
  for (const Effect& effect : effects)
  {
    ExpressionFixture fixture;
    ExpressionError record;
    fixture.Evaluate(effect.text, &record);
    EXPECT_EQ(fixture.temp0, effect.temp0) << effect.text;
    EXPECT_EQ(fixture.f_calls, effect.f_calls) << effect.text;
    // Here the result is checked, so texts that fail while running must still parse and compile.
    EXPECT_TRUE(ExpectProgramMatchesTree(effect.text)) << effect.text;
  }
}

TEST(ExpressionEvaluation, MemoryOperatorsReachTheProviderAsWritten)
{
  ExpressionFixture fixture;
  ExpressionError record;
  // The assignment yields the full 0x12345 and hands it on uncut, though the size is two bytes.
  // Memory then holds 45 23, and the third byte is not touched.
  EXPECT_EQ(fixture.Evaluate("maincpu.pw@80001000 = 0x12345", &record), 0x12345u);
  ASSERT_FALSE(record.set);
  ASSERT_EQ(fixture.memory.writes.size(), 1u);
  const RecordingMemoryAccess::Access& write = fixture.memory.writes[0];
  EXPECT_EQ(write.name, "maincpu");
  EXPECT_EQ(write.space, 0);
  EXPECT_EQ(write.address, 0x80001000u);
  EXPECT_EQ(write.size, 2u);
  EXPECT_EQ(write.value, 0x12345u);
  EXPECT_TRUE(write.at_form);
  EXPECT_EQ(fixture.memory.bytes[0x80001000], 0x45);
  EXPECT_EQ(fixture.memory.bytes[0x80001001], 0x23);
  EXPECT_EQ(fixture.memory.bytes.count(0x80001002), 0u);

  // Addresses pass as their low 32 bits; a compound assignment reads once and writes once.
  fixture.memory.writes.clear();
  // The address 180001000 loses its top bit and becomes 80001000. The four bytes there read as
  // 0x2345 after the store above, so adding 1 gives 0x2346.
  EXPECT_EQ(fixture.Evaluate("maincpu.pd!180001000 += 1", &record), 0x2346u);
  ASSERT_EQ(fixture.memory.reads.size(), 1u);
  EXPECT_EQ(fixture.memory.reads[0].address, 0x80001000u);
  EXPECT_FALSE(fixture.memory.reads[0].at_form);
  ASSERT_EQ(fixture.memory.writes.size(), 1u);
  EXPECT_EQ(fixture.memory.writes[0].size, 4u);

  // Shifting by 64 or more and dividing by zero never read.
  fixture.memory.reads.clear();
  // Hex 40 is a shift by 64, so the result is known to be 0 without a read, but that 0 is still
  // stored.
  EXPECT_EQ(fixture.Evaluate("maincpu.pb@0 <<= 40", &record), 0u);
  EXPECT_TRUE(fixture.memory.reads.empty());
  EXPECT_EQ(fixture.Evaluate("maincpu.pb@0 /= 0", &record), 0u);
  EXPECT_TRUE(fixture.memory.reads.empty());
  // One write comes from the += above and one from the shift; the failed division adds none.
  EXPECT_EQ(fixture.memory.writes.size(), 2u);

  // A plain store writes the value it computed, and nothing when computing it fails.
  fixture.memory.writes.clear();
  // A fresh record is needed, because the other one still holds the division error.
  ExpressionError store_error;
  EXPECT_EQ(fixture.Evaluate("maincpu.pb@10 = a + 2", &store_error), 7u);
  EXPECT_EQ(fixture.Evaluate("maincpu.pb@11 = 1 / 0", &store_error), 0u);
  EXPECT_EQ(store_error.offset, 20u);
  ASSERT_EQ(fixture.memory.writes.size(), 1u);
  EXPECT_EQ(fixture.memory.writes[0].address, 0x10u);
  EXPECT_EQ(fixture.memory.writes[0].value, 7u);

  // A tree run without a provider stops at its first memory operator with code 15.
  for (const char* text :
       {"1 + (maincpu.pb@10 = 1)", "1 + (maincpu.pb@10 = a)", "1 + maincpu.pb@10", "1 + (maincpu.pb@10 < 5)"})
  {
    // Parsing gets a provider and so accepts the memory operator; running the tree with null then
    // reaches the check made at execution.
    Expression expression(&fixture.symbols, &fixture.memory);
    Error error;
    ASSERT_TRUE(expression.Parse(text, &error)) << text;
    ExpressionError no_provider;
    EXPECT_EQ(expression.GetRoot()->Execute(nullptr, no_provider), 0u) << text;
    EXPECT_EQ(no_provider.code, ExpressionError::UnsupportedMemory) << text;
    // The error points at the start of the memory operand, one character later when a bracket
    // comes first.
    EXPECT_EQ(no_provider.offset, text[4] == '(' ? 5u : 4u) << text;
  }
}

TEST(ExpressionTokenizer, MemorySpecsGiveSpaceAndSize)
{
  struct Spec
  {
    const char* spec;
    u8 space;
    u32 size;
  };
  // The last letter gives the size: b, w, d and q are 1, 2, 4 and 8 bytes. The rest gives the
  // space, where p, d, i and 3 are 0 to 3. A leading l leaves that number alone and a leading p
  // adds 4, so "p3q" is space 4 + 3 = 7 with 8 bytes. A bare size letter means space 0.
  static constexpr Spec specs[] = {
    {"b", 0, 1},   {"w", 0, 2},   {"d", 0, 4},   {"q", 0, 8},   {"pb", 0, 1},  {"db", 1, 1},  {"ib", 2, 1},
    {"3b", 3, 1},  {"rw", 8, 2},  {"od", 9, 4},  {"mq", 10, 8}, {"sb", 11, 1}, {"lpb", 0, 1}, {"ldw", 1, 2},
    {"lib", 2, 1}, {"l3b", 3, 1}, {"ppb", 4, 1}, {"pdb", 5, 1}, {"pib", 6, 1}, {"p3q", 7, 8},
  };
  for (const Spec& spec : specs)
  {
    ExpressionFixture fixture;
    ExpressionError record;
    // The name itself contains a dot, so the spec has to be taken from after the last one.
    fixture.Evaluate(std::string("main.cpu.") + spec.spec + "@10", &record);
    ASSERT_TRUE(record.set) << spec.spec; // "main.cpu" is not served
    EXPECT_EQ(record.code, ExpressionError::UnsupportedMemory) << spec.spec;

    RecordingMemoryAccess memory;
    const std::string text = std::string("maincpu.") + spec.spec + "@10";
    // Reading a single token exposes the decoded name, space and size without evaluating anything.
    MAMECheats::ExpressionParser parser(text, &fixture.symbols, &memory);
    parser.NextToken();
    ASSERT_EQ(parser.GetToken().kind, MAMECheats::TokenKind::Memory) << spec.spec;
    EXPECT_EQ(parser.GetToken().memory.name, "maincpu");
    EXPECT_EQ(parser.GetToken().memory.space, spec.space) << spec.spec;
    EXPECT_EQ(parser.GetToken().memory.size, spec.size) << spec.spec;
  }
  // Not specs: the word stays a word and the '@' starts no token.
  for (const char* text : {"maincpu.rpb@1", "maincpu.xpb@1", "maincpu.pbq@1", "maincpu.@1", "maincpu.pbb@1"})
  {
    ExpressionFixture fixture;
    ExpressionError record;
    fixture.Evaluate(text, &record);
    ASSERT_TRUE(record.set) << text;
    EXPECT_EQ(record.code, ExpressionError::UnknownSymbol) << text;
  }
}

TEST(ExpressionParse, ReportsErrorsAndKeepsNoTree)
{
  ExpressionFixture fixture;
  Expression expression(&fixture.symbols, &fixture.memory);
  Error error;
  EXPECT_TRUE(expression.Parse("a + 1", &error));
  ASSERT_NE(expression.GetRoot(), nullptr);

  // A failed parse drops the tree of the earlier success but keeps the new text.
  EXPECT_FALSE(expression.Parse("12g", &error));
  EXPECT_EQ(expression.GetRoot(), nullptr);
  EXPECT_EQ(expression.GetText(), "12g");
  EXPECT_EQ(error.GetDescription(), "Expression error at offset 0: unknown symbol");

  // Blank text parses successfully yet leaves no tree, so a true result does not mean that GetRoot
  // is non-null.
  for (const char* blank : {"", "  \t\n"})
  {
    EXPECT_TRUE(expression.Parse(blank, &error));
    EXPECT_EQ(expression.GetRoot(), nullptr);
  }

  // The error output is optional; a null pointer must not stop the failure from being reported.
  EXPECT_FALSE(expression.Parse("1 +", nullptr));

  Expression orphan(nullptr, nullptr);
  EXPECT_FALSE(orphan.Parse("1", &error));
  EXPECT_EQ(error.GetDescription(), "Expression has no symbol table");

  // Without a provider every memory operator is refused.
  Expression no_memory(&fixture.symbols, nullptr);
  EXPECT_FALSE(no_memory.Parse("maincpu.pb@0", &error));
  EXPECT_EQ(error.GetDescription(), "Expression error at offset 0: unsupported memory source or address space");
}

TEST(ExpressionParse, ErrorMessages)
{
  // The position in this list is the error code, so an entry inserted in the middle shifts the
  // codes used in the case tables. The last entry is the general text for a code beyond the
  // specific ones.
  static constexpr const char* messages[] = {
    "Expression error at offset 3: not an lvalue",
    "Expression error at offset 3: not an rvalue",
    "Expression error at offset 3: syntax error",
    "Expression error at offset 3: unknown symbol",
    "Expression error at offset 3: invalid number",
    "Expression error at offset 3: invalid token",
    "Expression error at offset 3: unbalanced parentheses",
    "Expression error at offset 3: divide by zero",
    "Expression error at offset 3: invalid number of parameters",
    "Expression error at offset 3: too few parameters (at least 2 required)",
    "Expression error at offset 3: too many parameters (no more than 2 accepted)",
    "Expression error at offset 3: unbalanced quotes",
    "Expression error at offset 3: invalid memory size",
    "Expression error at offset 3: invalid memory space",
    "Expression error at offset 3: invalid memory name",
    "Expression error at offset 3: unsupported memory source or address space",
    "Expression error at offset 3: expression nested too deeply",
    "Expression error at offset 3: expression error",
  };
  for (u8 code = 0; code < std::size(messages); code++)
  {
    ExpressionError record;
    // Offset 3 appears in each message, while the parameter 2 shows up just in the two about too
    // few and too many arguments.
    record.Set(code, 3, 2);
    Error error;
    Expression::GetErrorString(&error, record);
    EXPECT_EQ(error.GetDescription(), messages[code]);
  }
  Expression::GetErrorString(nullptr, ExpressionError{});
}

TEST(ExpressionSymbolTable, NamesAreCaseInsensitiveAndReplacedWhole)
{
  ExpressionFixture fixture;
  ExpressionError record;
  fixture.symbols.AddValue("MixedCase", &fixture.temp0);
  fixture.temp0 = 9;
  EXPECT_EQ(fixture.Evaluate("mixedcase + MIXEDCASE", &record), 18u);

  // A value replaced by a function is a function, and the reverse.
  fixture.symbols.AddFunction("a", 0, 0, [](u32, const u64*) { return u64{4}; });
  EXPECT_EQ(fixture.Evaluate("A()", &record), 4u);
  // Once a is a function, its bare name is a syntax error before the question of assigning to it
  // arises.
  fixture.Evaluate("a = 1", &record);
  EXPECT_EQ(record.code, ExpressionError::Syntax);
  fixture.symbols.AddSymbolValue("one", [] { return u64{8}; }, {});
  // The record still holds the syntax error, so it is cleared before the next successful
  // evaluation.
  record = {};
  EXPECT_EQ(fixture.Evaluate("one + 1", &record), 9u);
  fixture.Evaluate("one = 1", &record);
  EXPECT_EQ(record.code, ExpressionError::NotLValue);

  // A tree parsed before the replacement reads the new entry, not the old variable.
  Expression tree(&fixture.symbols, &fixture.memory);
  Error error;
  ASSERT_TRUE(tree.Parse("b", &error));
  // The tree was parsed while b was a plain variable holding 3. Reading 21 shows that the symbol
  // is consulted when the tree or program runs, not fixed at parse time.
  fixture.symbols.AddSymbolValue("b", [] { return u64{21}; }, {});
  record = {};
  EXPECT_EQ(tree.GetRoot()->Execute(&fixture.memory, record), 21u);
  EXPECT_EQ(tree.Execute(&fixture.memory, {}, record), 21u) << "compiled";

  // So does a store: a variable that became read-only is no lvalue, one with a setter gets the value.
  Expression store(&fixture.symbols, &fixture.memory);
  ASSERT_TRUE(store.Parse("c = 4", &error));
  fixture.symbols.AddSymbolValue("c", [] { return u64{0}; }, {});
  for (bool compiled : {false, true})
  {
    // The previous pass left a symbol with a setter, so the read-only one is put back before the
    // compiled route is tried.
    fixture.symbols.AddSymbolValue("c", [] { return u64{0}; }, {});
    record = {};
    EXPECT_EQ(compiled ? store.Execute(&fixture.memory, {}, record) : store.GetRoot()->Execute(&fixture.memory, record),
              0u);
    EXPECT_EQ(record.code, ExpressionError::NotLValue);
    u64 stored = 0;
    fixture.symbols.AddSymbolValue("c", [] { return u64{0}; }, [&stored](u64 value) { stored = value; });
    record = {};
    EXPECT_EQ(compiled ? store.Execute(&fixture.memory, {}, record) : store.GetRoot()->Execute(&fixture.memory, record),
              4u);
    EXPECT_FALSE(record.set);
    EXPECT_EQ(stored, 4u);
  }
  EXPECT_EQ(fixture.c, 6u) << "the old variable is left alone";
}

TEST(ExpressionDepth, DeepTextFailsWithoutExhaustingTheStack)
{
  const auto repeat = [](std::string_view part, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++)
      text += part;
    return text;
  };
  std::string sum = "1";
  // A long sum has no brackets, yet each + takes the sum so far as its left operand, so the tree
  // grows by one level per term.
  for (int i = 1; i < 100000; i++)
    sum += "+1";

  // Each text nests in another way: brackets, prefix operators, left operands, steps, calls,
  // assignments and memory addresses. A depth check missing from one of these paths could overflow
  // the stack. The space in "- " keeps two signs from being read as "--".
  const std::string deep[] = {
    repeat("(", 300) + "1" + repeat(")", 300),
    repeat("- ", 300) + "1",
    sum,
    repeat("a", 1) + repeat("++", 300),
    repeat("f(", 300) + repeat(")", 300),
    repeat("a", 1) + repeat("=a", 300),
    repeat("maincpu.pb@", 300) + "0",
  };
  ExpressionFixture fixture;
  for (const std::string& text : deep)
  {
    Expression expression(&fixture.symbols, &fixture.memory);
    Error error;
    EXPECT_FALSE(expression.Parse(text, &error)) << text.substr(0, 20);
    EXPECT_EQ(expression.GetRoot(), nullptr);
    // The offset where the limit is hit differs between texts, so only the words after it are
    // compared.
    EXPECT_NE(error.GetDescription().find(": expression nested too deeply"), std::string::npos) << text.substr(0, 20);
  }

  Expression nested(&fixture.symbols, &fixture.memory);
  Error error;
  // 200 levels must still work where 300 must not, so the limit may move only between those two.
  ASSERT_TRUE(nested.Parse(repeat("(", 200) + "2" + repeat(")", 200), &error)) << error.GetDescription();
  ExpressionError record;
  EXPECT_EQ(nested.GetRoot()->Execute(&fixture.memory, record), 2u);
  ASSERT_TRUE(nested.Parse(repeat("- ", 200) + "2", &error)) << error.GetDescription();
  // An even number of negations gives back 2.
  EXPECT_EQ(nested.GetRoot()->Execute(&fixture.memory, record), 2u);
  EXPECT_FALSE(record.set);
}

} // namespace

namespace {

// Random texts over the fixture's symbols and provider: every operator, assignment and step, calls
// with good and bad counts, memory items at constant and computed addresses, and the error paths
// (division by zero, no lvalue, strings).
class RandomExpressions
{
public:
  // A fixed seed repeats the same texts on each run of a given build, so a failure can be
  // reproduced.
  explicit RandomExpressions(u32 seed) : m_random(seed) {}

  std::string Next() { return Expression(4); }

private:
  template<size_t N>
  const char* Choose(const char* const (&items)[N])
  {
    return items[m_random() % N];
  }
  bool OneIn(u32 n) { return m_random() % n == 0; }

  std::string Atom()
  {
    // "#64" and "40" are both 64, the first shift count that clears a value, and
    // "ffffffffffffffff" makes additions wrap.
    static constexpr const char* atoms[] = {"0", "1", "2", "7", "10", "#64", "40", "ffffffffffffffff", "'A'",
                                            "a", "b", "temp0", "frame"};
    return OneIn(4) ? Memory(0) : Choose(atoms);
  }

  std::string Memory(u32 depth)
  {
    static constexpr const char* items[] = {"maincpu.pb@", "maincpu.pw@", "maincpu.pd!", "maincpu.pq@", "maincpu.db@"};
    // 180001000 and 80001000 share their low 32 bits, so both name one location. An eight-byte
    // access at fffffffe runs past the top of the 32-bit range.
    static constexpr const char* addresses[] = {"0", "10", "80001000", "80001001", "fffffffe", "180001000"};
    std::string text = Choose(items);
    // The depth test comes first because depth is unsigned: 0 - 1 would wrap to a huge depth and
    // the recursion would not end.
    return text + ((depth > 0 && OneIn(3)) ? "(" + Expression(depth - 1) + ")" : Choose(addresses));
  }

  std::string Target(u32 depth)
  {
    // frame, "(a + 1)" and "5" cannot be assigned to, which brings in the errors for bad targets.
    static constexpr const char* symbols[] = {"a", "b", "temp0", "frame", "(a + 1)", "5"};
    return OneIn(2) ? Memory(depth) : Choose(symbols);
  }

  std::string Expression(u32 depth)
  {
    static constexpr const char* unary[] = {"-", "~", "!", "not ", "+"};
    static constexpr const char* binary[] = {"+", "-",  "*",  "/",  "%",  "<<", ">>", "<",   "<=", ">",
                                             ">=", "==", "!=", "&", "and", "^", "|",  "&&", "||", ","};
    static constexpr const char* assign[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "^=", "|="};
    if (depth == 0)
      return Atom();
    // Computed after the return for depth 0, so it cannot wrap.
    const u32 below = depth - 1;
    // Of ten equal draws, binary operators and assignments get two each and the other forms one.
    switch (m_random() % 10)
    {
      case 0:
        return Atom();
      case 1:
        return Choose(unary) + Expression(below);
      case 2:
      case 3:
        return "(" + Expression(below) + " " + Choose(binary) + " " + Expression(below) + ")";
      case 4:
      case 5:
        return "(" + Target(below) + " " + Choose(assign) + " " + Expression(below) + ")";
      case 6:
        return OneIn(2) ? (std::string(OneIn(2) ? "++" : "--") + Target(below)) :
                          ("(" + Target(below) + (OneIn(2) ? "++" : "--") + ")");
      case 7:
      {
        // Up to three arguments suit f but are mostly wrong for one, which accepts exactly one, so
        // count errors occur as well.
        std::string text = OneIn(3) ? "one(" : "f(";
        const u32 count = m_random() % 4;
        for (u32 i = 0; i < count; i++)
          text += (i ? ", " : "") + Expression(below);
        return text + ")";
      }
      case 8:
        return Memory(below);
      default:
        return OneIn(4) ? "\"s\"" : Atom();
    }
  }

  // All choices draw from this one engine, so an added or removed draw changes the texts that
  // follow.
  std::mt19937 m_random;
};

TEST(ExpressionProgram, MatchesTheTreeWalkOnRandomExpressions)
{
  RandomExpressions texts(117);
  u32 compiled = 0;
  constexpr u32 TEXTS = 4000;
  for (u32 i = 0; i < TEXTS; i++)
    compiled += ExpectProgramMatchesTree(texts.Next()) ? 1 : 0;
  // Texts that do not parse or compile are passed over silently, so more than 3600 of the 4000
  // must have been compared for the test to mean anything.
  EXPECT_GT(compiled, TEXTS * 9 / 10) << "the texts should mostly parse";
}

// A script's program against its entries run one by one, as the cheat runtime runs them without
// one: a zero or failing condition skips its entry, an error ends only its entry, the first error
// is kept, and the result says whether any entry took effect.
TEST(ExpressionProgram, ScriptsMatchTheirEntriesRunOneByOne)
{
  RandomExpressions texts(2117);
  for (u32 script = 0; script < 600; script++)
  {
    struct Entry
    {
      std::string condition, action;
    };
    // Scripts have one to five entries in rotation.
    std::vector<Entry> entries(1 + script % 5);
    std::string description;
    for (Entry& entry : entries)
    {
      // The first text is used only for its length: a multiple of three leaves the condition out,
      // otherwise a second text is drawn as the condition.
      entry.condition = (texts.Next().size() % 3 == 0) ? "" : texts.Next();
      // Every seventh script has no actions, so entries with just a condition, or with nothing at
      // all, are covered too.
      entry.action = (script % 7 == 0) ? "" : texts.Next();
      description += "[" + entry.condition + " ? " + entry.action + "] ";
    }

    ExpressionFixture tree_side, program_side;
    // These vectors own the trees. The steps and the entry pairs hold plain pointers into them, so
    // the vectors must live until both runs are finished.
    std::vector<std::unique_ptr<MAMECheats::ExpressionNode>> tree_nodes, program_nodes;
    std::vector<MAMECheats::ExpressionProgram::ScriptStep> steps;
    bool parsed = true;
    const auto parse = [&](const std::string& text, const MAMECheats::ExpressionNode** tree,
                           const MAMECheats::ExpressionNode** root) {
      // An absent condition or action adds no tree and leaves its pointers as they were.
      if (text.empty())
        return;
      ExpressionError ignored;
      tree_nodes.push_back(tree_side.Parse(text, &ignored));
      program_nodes.push_back(program_side.Parse(text, &ignored));
      parsed = parsed && tree_nodes.back();
      *tree = tree_nodes.back().get();
      *root = program_nodes.back().get();
    };
    std::vector<std::pair<const MAMECheats::ExpressionNode*, const MAMECheats::ExpressionNode*>> tree_entries;
    for (const Entry& entry : entries)
    {
      // The references are used within this pass alone, because the next emplace_back may move the
      // elements.
      auto& [condition, action] = tree_entries.emplace_back(nullptr, nullptr);
      MAMECheats::ExpressionProgram::ScriptStep& step = steps.emplace_back();
      parse(entry.condition, &condition, &step.condition);
      parse(entry.action, &action, &step.action);
    }
    // One text that does not parse drops the whole script, as an entry cannot be compared without
    // its tree.
    if (!parsed)
      continue;

    bool tree_result = false;
    ExpressionError tree_error;
    for (const auto& [condition, action] : tree_entries)
    {
      ExpressionError error;
      // Execute must come first, since it fills error. A condition that fails is treated like one
      // that gives 0, and its error is kept if it is the first.
      if (condition && (condition->Execute(&tree_side.memory, error) == 0 || error.set))
      {
        if (error.set && !tree_error.set)
          tree_error = error;
        continue;
      }
      if (action)
        action->Execute(&tree_side.memory, error);
      if (error.set && !tree_error.set)
        tree_error = error;
      // An entry takes effect when nothing in it failed, even if it has no action to run.
      tree_result = tree_result || !error.set;
    }

    MAMECheats::ExpressionProgram program;
    // A script the compiler refuses has no program to compare, so it is skipped.
    if (!program.CompileScript(steps, &program_side.memory))
      continue;
    ExpressionError program_error;
    const bool program_result = program.Execute(&program_side.memory, {}, program_error) != 0;
    EXPECT_EQ(tree_result, program_result) << description;
    ExpectSameError(tree_error, program_error, description);
    ExpectSameEffects(tree_side, program_side, description);
  }
}

// A tree deeper than the program's stack keeps no program; the expression still evaluates.
TEST(ExpressionProgram, TooDeepForItsStackFallsBackToTheTree)
{
  std::string text = "1";
  // Nesting on the right makes each left-hand 1 wait until the bracket is worked out, so pending
  // values pile up beyond MAX_STACK. The same sum grouped from the left would not need the room.
  for (u32 i = 0; i < MAMECheats::ExpressionProgram::MAX_STACK + 5; i++)
    text = "1 + (" + text + ")";
  ExpressionFixture fixture;
  ExpressionError record;
  const auto root = fixture.Parse(text, &record);
  ASSERT_TRUE(root);
  MAMECheats::ExpressionProgram program;
  EXPECT_FALSE(program.Compile(*root, &fixture.memory));
  EXPECT_TRUE(program.IsEmpty());

  Expression expression(&fixture.symbols, &fixture.memory);
  Error error;
  ASSERT_TRUE(expression.Parse(text, &error));
  // The loop adds MAX_STACK + 5 ones to the first, so the sum is MAX_STACK + 6. Getting it without
  // an error shows that Execute works even when no program could be built.
  EXPECT_EQ(expression.Execute(&fixture.memory, {}, record), MAMECheats::ExpressionProgram::MAX_STACK + 6u);
  EXPECT_FALSE(record.set);
}

} // namespace
