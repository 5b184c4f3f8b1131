#include "util/fx/fx_preprocessor.h"

#include "common/file_system.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FX::Preprocessor;

// Token spellings joined by single spaces, with our #line markers left out.
std::string Normalise(const std::string& text)
{
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
  {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // "#line" further along a line is kept.
    if (line.rfind("#line", 0) != 0)
      kept += line + "\n";
  }
  // Lexing again hides spacing, so "(1)" equals "( 1 )", but still shows a wrong paste, since "x
  // 7" and "x7" split into different tokens.
  FX::Lexer lexer(kept, nullptr, false);
  std::string tokens;
  for (FX::Token token = lexer.Next(); token.kind != FX::TokenKind::EndOfFile; token = lexer.Next())
    tokens += (tokens.empty() ? "" : " ") + token.text;
  return tokens;
}

std::string RunGnuCpp(const TestSupport::TempDir& dir, const std::string& source)
{
  const std::string input = dir.File("oracle.c");
  const std::string output = dir.File("oracle.out");
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failure the
  // function carries on and returns what it can read, or an empty string.
  EXPECT_TRUE(FileSystem::WriteStringToFile(input.c_str(), source, nullptr));
  // -P leaves out cpp's own "# 1" line markers, which Normalise would not drop as they don't begin
  // with "#line". -undef and -nostdinc keep predefined macros and system headers from changing the
  // result.
  const pid_t pid = TestSupport::SpawnWithOutput({CPP_PROGRAM, "-P", "-undef", "-nostdinc", input}, output);
  EXPECT_EQ(TestSupport::WaitForExit(pid, 30), 0) << source;
  return FileSystem::ReadFileToString(output.c_str(), nullptr).value_or("");
}

TEST(FXPreprocessor, MatchesGnuCppOnMacrosAndConditionals)
{
  // Each entry is a whole source file. For example, STR(V) gives "V" but XSTR(V) gives "3",
  // because an operand of # is not expanded first. CAT(x, N) gives xN and XCAT(x, N) gives x7 for
  // the same reason. The C standard leaves the result of f(2)(9) open, so there cpp's choice is
  // what must be matched. In the conditions, -1 > 0u holds because -1 converts to unsigned, and 1
  // / 0 must cause no error where && or || skips it.
  static constexpr const char* cases[] = {
    "#define A 1 + 2\n#define B (A) * A\nx = B;\n",
    "#define F(a, b) a + b\n#define G(x) F(x, x) * F((x), 1)\nG(F(1, 2)) F(,) F( ( a , b ) , c )\n",
    "#define STR(x) #x\n#define XSTR(x) STR(x)\n#define V 3\nSTR(V) XSTR(V) STR( a  +   \"q\\\"\" ) STR()\n",
    "#define CAT(a, b) a ## b\n#define XCAT(a, b) CAT(a, b)\n#define N 7\nCAT(x, N) XCAT(x, N) CAT(, y) CAT(z, ) CAT(1, 2)\n",
    "#define foo foo + 1\n#define bar baz\n#define baz bar\nfoo bar baz\n",
    "#define f(a) a*g\n#define g(a) f(a)\nf(2)(9)\n",
    "#define h(x) x\n#define i h\ni(1) i (2) h\n(3) h\nend\n",
    "#define OBJ (\nOBJ 1 )\n#define E()\nE() E( ) q\n",
    "#if 1 + 2 * 3 == 7 && (8 / 3) == 2 && 8 % 3 == 2 && (1 << 4) == 16 && (-16 >> 2) == -4\nok1\n#endif\n"
    "#if (5 & 3) == 1 && (5 | 3) == 7 && (5 ^ 3) == 6 && ~0 == -1 && !0 && -1 < 0 && 2 > 1 && 2 >= 2 && 1 <= 1 && 1 != 2\nok2\n#endif\n"
    "#if (0 ? 1 : 2) == 2 && (1 ? 3 : 4) == 3 && (0 || 5) && -1 > 0u && 0x10 == 16 && 010 == 8 && +3 == 3\nok3\n#endif\n"
    "#if 0 && 1 / 0\nno\n#elif 1 || 1 / 0\nok4\n#endif\n",
    "#define D\n#if defined D && defined(D) && !defined E && !defined ( E )\nyes\n#endif\n#ifdef D\nd\n#endif\n"
    "#ifndef D\nnot\n#else\nelse\n#endif\n#if UNKNOWN\nbad\n#elif UNKNOWN + 1\nelif\n#else\nnope\n#endif\n",
    "#define V 2\n#if V == 1\none\n#elif V == 2\ntwo\n#elif V == 3\nthree\n#else\nother\n#endif\n"
    "#if 0\n#if 1\nin\n#else\nin2\n#endif\n#elif 0\nx\n#else\nlast\n#endif\n",
    "#define U 1\n#undef U\n#ifdef U\ndefined\n#endif\nU\n#define U 2\nU\n",
    "#define LONG a \\\n  b \\\n  c\nLONG li\\\nne\n",
    "/* c1 */ # /* c2 */ define /* c3 */ X /* c4 */ 1 // c5\nX /* mid */ X\n#define Y(a) /* c */ a\nY(/* x */ 2)\n",
    "#define CALL(f, x) f(x)\n#define SQ(x) ((x) * (x))\nCALL(SQ, 3) CALL(CALL, SQ)\n",
    "#define M(x, y) x y\nM(\n  1,\n  2\n)\n#define N(x, y) <x|y>\nN(\n  1,\n  2\n)\n",
    "#define LINEAR(a,b) a##b##a\nLINEAR(p,q) LINEAR(,)\n#define HASH(a) # a\nHASH(\"s\\\\n\")\n",
  };

  TestSupport::TempDir dir;
  for (const char* source : cases)
  {
    // A new instance per case keeps macros apart: V is 3 in one case and 2 in another.
    Preprocessor pp;
    ASSERT_TRUE(pp.AppendString(source, "case.fx")) << source << "\n" << pp.Errors();
    EXPECT_EQ(Normalise(pp.Output()), Normalise(RunGnuCpp(dir, source))) << source;
  }
}

TEST(FXPreprocessor, OutputCarriesLineMarkersAndBuiltins)
{
  Preprocessor pp;
  ASSERT_TRUE(pp.AppendString("a\n\n\n\n\n\n\n\n\n\n\nb __LINE__ __FILE__\n#line 40 \"other.fx\"\nc __LINE__\n", "dir/main.fx"))
    << pp.Errors();
  // Tokens keep their source columns: "__FILE__" stood in column 12.
  EXPECT_EQ(pp.Output(),
            "#line 1 \"dir/main.fx\"\na\n#line 12\nb 12       \"dir/main.fx\"\n#line 40 \"other.fx\"\nc 40\n");
}

TEST(FXPreprocessor, KeepsPragmasForTheFrontEnd)
{
  Preprocessor pp;
  ASSERT_TRUE(pp.AppendString("#pragma reshade showfps\nx\n#pragma warning(disable: 3571)\n", "p.fx"));
  ASSERT_EQ(pp.Pragmas().size(), 2u);
  EXPECT_EQ(pp.Pragmas()[0].text, "reshade showfps");
  EXPECT_EQ(pp.Pragmas()[1].text, "warning(disable: 3571)");
  EXPECT_EQ(pp.Pragmas()[1].line, 3u);
  EXPECT_EQ(Normalise(pp.Output()), "x");
}

TEST(FXPreprocessor, CallerMacrosPassThrough)
{
  Preprocessor pp;
  ASSERT_TRUE(pp.AddMacroDefinition("__RESHADE__", "50901"));
  ASSERT_TRUE(pp.AddMacroDefinition("BUFFER_RCP_WIDTH", "0.00052083336"));
  ASSERT_TRUE(pp.AddMacroDefinition("__RENDERER__", "0x0B000"));
  // A name can't begin with a digit. The refusal must not spoil the instance, as the append below
  // still has to succeed.
  EXPECT_FALSE(pp.AddMacroDefinition("1bad", "x"));
  // 0x0B000 is 11 * 4096 = 45056, so the condition holds only if hexadecimal caller values are
  // evaluated as numbers.
  ASSERT_TRUE(pp.AppendString("#if __RESHADE__ >= 50000 && __RENDERER__ == 45056\nfloat w = BUFFER_RCP_WIDTH;\n#endif\n",
                              "m.fx"));
  EXPECT_EQ(Normalise(pp.Output()), "float w = 0.00052083336 ;");
}

class FXPreprocessorFiles : public ::testing::Test
{
protected:
  // A failed ASSERT in here leaves only this helper; the calling test goes on with the file
  // absent.
  void Write(const std::string& name, const std::string& text)
  {
    const std::string path = m_dir.File(name);
    // Cuts the path at its last slash, so "fx/sub/deep.fxh" gets its directory "fx/sub" before the
    // write.
    FileSystem::CreateDirectory(std::string(path, 0, path.rfind('/')).c_str(), true, nullptr);
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), text, nullptr));
  }

  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // seen through another's m_dir.
  TestSupport::TempDir m_dir;
};

TEST_F(FXPreprocessorFiles, QuotedIncludesLookBesideTheFileFirstThenInTheDirectoriesInOrder)
{
  // The quoted near.fxh is found in fx. far.fxh isn't there, so inc1 supplies it ahead of inc2.
  // The angle brackets pass over fx and give near_inc1.
  Write("fx/main.fx", "#include \"near.fxh\"\n#include \"far.fxh\"\n#include <near.fxh>\n#include \"sub/deep.fxh\"\n");
  Write("fx/near.fxh", "near_local\n");
  // The directive ends at the end of the file, with no newline. sibling.fxh lies only in fx/sub,
  // so it is found only by looking beside deep.fxh, not beside main.fx.
  Write("fx/sub/deep.fxh", "#include \"sibling.fxh\"");
  Write("fx/sub/sibling.fxh", "sibling\n");
  Write("inc1/near.fxh", "near_inc1\n");
  Write("inc1/far.fxh", "far_inc1\n");
  Write("inc2/far.fxh", "far_inc2\n");
  Preprocessor pp;
  pp.AddIncludePath(m_dir.File("inc1"));
  pp.AddIncludePath(m_dir.File("inc2"));
  ASSERT_TRUE(pp.AppendFile(m_dir.File("fx/main.fx"))) << pp.Errors();
  EXPECT_EQ(Normalise(pp.Output()), "near_local far_inc1 near_inc1 sibling");
  EXPECT_NE(pp.Output().find("#line 1 \"" + m_dir.File("fx/sub/sibling.fxh") + "\""), std::string::npos);
}

TEST_F(FXPreprocessorFiles, PragmaOnceIncludesAFileOnce)
{
  Write("once.fxh", "#pragma once\nonce\n");
  Write("twice.fxh", "twice\n");
  Write("main.fx", "#include \"once.fxh\"\n#include \"twice.fxh\"\n#include \"./once.fxh\"\n#include \"twice.fxh\"\n");
  Preprocessor pp;
  ASSERT_TRUE(pp.AppendFile(m_dir.File("main.fx"))) << pp.Errors();
  EXPECT_EQ(Normalise(pp.Output()), "once twice twice");
}

// Effects are written on file systems that ignore case.
TEST_F(FXPreprocessorFiles, NamesThatNoFolderHoldsAsWrittenMatchTheOneFileIgnoringCase)
{
  Write("Shaders/ReShade.fxh", "reshade\n");
  Write("Shaders/Sub/Deep.fxh", "deep\n");
  // The pairs differing only in case need a file system that tells case apart. "exact.fxh" has a
  // match as written, which wins over EXACT.fxh; "twin.fxh" has none, and its two candidates make
  // it count as not found.
  Write("Shaders/exact.fxh", "lower\n");
  Write("Shaders/EXACT.fxh", "upper\n");
  Write("Shaders/Twin.fxh", "twin1\n");
  Write("Shaders/TWIN.fxh", "twin2\n");
  Write("fx/Near.fxh", "near\n");
  const std::string main = m_dir.File("fx/main.fx");
  Preprocessor pp;
  pp.AddIncludePath(m_dir.File("Shaders"));
  // main.fx is never written to disk: its path only names the source and gives the directory in
  // which near.fxh is looked up.
  ASSERT_TRUE(pp.AppendString("#include \"Reshade.fxh\"\n#include \"sub/deep.FXH\"\n#include \"exact.fxh\"\n"
                              "#include \"near.fxh\"\n"
                              "#if exists \"RESHADE.fxh\" && exists(\"Sub/Deep.fxh\") && exists \"NEAR.fxh\"\nyes\n#endif\n"
                              "#if exists(\"missing.fxh\") || exists \"twin.fxh\"\nno\n#endif\n",
                              main))
    << pp.Errors();
  EXPECT_EQ(Normalise(pp.Output()), "reshade deep lower near yes");

  // No file or several files matching ignoring case: not found.
  const std::pair<const char*, const char*> failures[] = {
    {"#include \"twin.fxh\"\n", "(1, 2): preprocessor error: could not find include file \"twin.fxh\"\n"},
    {"#include \"none.fxh\"\n", "(1, 2): preprocessor error: could not find include file \"none.fxh\"\n"},
    {"#if exists NAME\n#endif\n", "(1, 2): preprocessor error: operator \"exists\" requires a file name in quotes\n"},
    {"#if exists(\"a.fxh\"\n#endif\n", "(1, 2): preprocessor error: operator \"exists\" requires a file name in quotes\n"},
  };
  for (const auto& [source, error] : failures)
  {
    Preprocessor failing;
    failing.AddIncludePath(m_dir.File("Shaders"));
    EXPECT_FALSE(failing.AppendString(source, main));
    // Comparing the whole text also rejects any further message after the expected one.
    EXPECT_EQ(failing.Errors(), main + error) << source;
  }
}

TEST_F(FXPreprocessorFiles, ByteOrderMarksAreSkippedInEveryFile)
{
  Write("lib/bom.fxh", "\xEF\xBB\xBF#define B 2\nB\n");
  Preprocessor pp;
  pp.AddIncludePath(m_dir.File("lib"));
  ASSERT_TRUE(pp.AppendString("\xEF\xBB\xBF#include \"bom.fxh\"\nB\n", "main.fx")) << pp.Errors();
  EXPECT_EQ(Normalise(pp.Output()), "2 2");

  Preprocessor bad;
  EXPECT_FALSE(bad.AppendString("\xEF\xBB\xBF#bogus\n", "main.fx"));
  // Column 2 is the b of "bogus": the three bytes of the mark are not counted.
  EXPECT_EQ(bad.Errors(), "main.fx(1, 2): preprocessor error: invalid preprocessing directive #bogus\n");
}

TEST(FXPreprocessor, HooksServeIncludesFromMemory)
{
  const std::map<std::string, std::string> files = {{"shaders/reshade/Shaders/ReShade.fxh", "#define RES 1\nres\n"}};
  Preprocessor pp;
  // The hooks hold a reference to the map, which therefore has to outlive pp. They see the include
  // directory and the name joined by a slash, exactly as the key is spelled.
  pp.SetFileExistsHook([&](const std::string& path) { return files.contains(path); });
  pp.SetReadFileHook([&](const std::string& path) -> std::optional<std::string> {
    const auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  pp.AddIncludePath("shaders/reshade/Shaders");
  // The second include takes its name from a macro and reads the file again, so the identical
  // definition of RES must be accepted twice.
  ASSERT_TRUE(pp.AppendString("#include \"ReShade.fxh\"\nRES\n#define NAME <ReShade.fxh>\n#include NAME\n",
                              "/abs/effect.fx"))
    << pp.Errors();
  EXPECT_EQ(Normalise(pp.Output()), "res 1 res");
}

TEST_F(FXPreprocessorFiles, ErrorsNameTheFileLineAndColumn)
{
  Write("inc.fxh", "ok\n\n#error Boom here\n");
  Write("bad.fxh", "\n  #include \"missing.fxh\"\n");
  struct Case
  {
    std::string source;
    std::string errors;
  };
  const std::string main = m_dir.File("main.fx");
  const std::string inc = m_dir.File("inc.fxh");
  const Case cases[] = {
    {"#include \"inc.fxh\"\n", inc + "(3, 1): preprocessor error: Boom here\n"},
    {"x\n#include \"bad.fxh\"\n", m_dir.File("bad.fxh") + "(2, 4): preprocessor error: could not find include file \"missing.fxh\"\n"},
    {"#if 1\nx\n", main + "(1, 2): preprocessor error: unterminated #if\n"},
    {"#if 1 +\n#endif\n", main + "(1, 2): preprocessor error: #if expression ends early\n"},
    {"#if 1 / (2 - 2)\n#endif\n", main + "(1, 2): preprocessor error: division by zero in #if\n"},
    {"\nx = \"open\n", main + "(2, 5): preprocessor error: unterminated string literal\n"},
    {"a /* never\n closed\n", main + "(1, 3): preprocessor error: unterminated comment\n"},
    {"#define F(a) a\nF(1,\n2\n", main + "(2, 1): preprocessor error: unterminated argument list invoking macro \"F\"\n"},
    {"#endif\n", main + "(1, 2): preprocessor error: #endif without #if\n"},
    {"#bogus\n", main + "(1, 2): preprocessor error: invalid preprocessing directive #bogus\n"},
  };
  for (const Case& c : cases)
  {
    Preprocessor pp;
    EXPECT_FALSE(pp.AppendString(c.source, main)) << c.source;
    EXPECT_EQ(pp.Errors(), c.errors) << c.source;
  }

  Preprocessor pp;
  // A warning lands in Errors() although the call succeeds, so text there does not by itself mean
  // failure.
  EXPECT_TRUE(pp.AppendString("#warning careful\nx\n", main));
  EXPECT_EQ(pp.Errors(), main + "(1, 1): preprocessor warning: careful\n");
  EXPECT_EQ(Normalise(pp.Output()), "x");
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs `work` in a child whose address space is capped at 256 MiB; true when it exited with 0.
bool RunsWithinMemoryLimit(const std::function<bool()>& work)
{
  // The limit is set in the child alone, leaving the test process unrestricted. Failures recorded
  // by EXPECT in the child would not reach the parent, so the work reports through its return
  // value and the exit status.
  const pid_t child = fork();
  if (child == 0)
  {
    const rlimit limit = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    bool ok = false;
    try
    {
      // Running out of memory throws std::bad_alloc, which leaves ok false and becomes exit status
      // 1.
      ok = work();
    }
    catch (...)
    {
    }
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // The order matters: after a failed fork child is -1, and waitpid would take that as any child.
  // Death by a signal, such as a stack overflow, fails WIFEXITED and gives false.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST(FXPreprocessor, HostileInputsEndInBoundedErrors)
{
  std::map<std::string, std::string> files;
  files["self.fxh"] = "#include \"self.fxh\"\n";
  // chain99 names chain100, which isn't in the map, so the depth limit has to be reached before
  // the chain runs out.
  for (int i = 0; i < 100; i++)
    files["chain" + std::to_string(i) + ".fxh"] = "#include \"chain" + std::to_string(i + 1) + ".fxh\"\n";
  // A0 is two tokens and each level doubles it, so A40 would come to 2^41 tokens. The nested F
  // calls below double one y forty times, to 2^40.
  std::string exponential = "#define A0 x x\n";
  for (int i = 1; i <= 40; i++)
    exponential += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
  std::string exponential_calls = "#define F(x) x x\n";
  for (int i = 0; i < 40; i++)
    exponential_calls += "F(";
  exponential_calls += "y" + std::string(40, ')') + "\n";
  // A1200 would end as a single 0, and the 5000 nested G calls below as nothing at all. Their
  // error therefore can't come from the size of the result; the nesting has to be bounded too.
  std::string nested_arguments = "#define F(x) x\n#define A0 0\n";
  for (int i = 1; i <= 1200; i++)
    nested_arguments += "#define A" + std::to_string(i) + " F(A" + std::to_string(i - 1) + ")\n";
  std::string deep_recursion = "#define G(x) x\n";
  for (int i = 0; i < 5000; i++)
    deep_recursion += "G(";
  deep_recursion += std::string(5000, ')') + "\n";

  struct Case
  {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
    {"#include \"self.fxh\"\n", "#include nested too deeply"},
    {"#include \"chain0.fxh\"\n", "#include nested too deeply"},
    {exponential + "A40\n", "macro expansion too large"},
    {exponential_calls, "macro expansion too large"},
    {deep_recursion, "macro expansion too large"},
    {nested_arguments + "A1200\n", "macro expansion too large"},
    {"#if " + std::string(10000, '(') + "1\n#endif\n", "#if expression nested too deeply"},
  };
  for (const Case& c : cases)
  {
    auto run = [&] {
      Preprocessor pp;
      pp.SetFileExistsHook([&](const std::string& path) { return files.contains(path); });
      pp.SetReadFileHook([&](const std::string& path) { return std::optional<std::string>(files.at(path)); });
      // The output is measured after the failure as well, so what was written before the error
      // must also stay within the limit.
      return !pp.AppendString(c.source, "main.fx") && pp.Errors().find(c.error) != std::string::npos &&
             pp.Output().size() <= Preprocessor::MAX_OUTPUT_SIZE;
    };
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's reservations exceed any small address-space limit.
    EXPECT_TRUE(run()) << c.error;
#else
    EXPECT_TRUE(RunsWithinMemoryLimit(run)) << c.error;
#endif
  }
}

} // namespace
