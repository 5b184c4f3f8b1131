/*
 * Turns effect source into a Module record and a typed syntax tree, with the messages collected in
 * one string. Parser::Parse clears its results and hands them to a Checker, which splits the text
 * into a token list and then parses it in one pass by recursive descent. Names, types, implicit
 * conversions and constants are settled as each construct is read, so a name must be declared
 * before its use. Syntax errors are recovered from at the next statement or declaration, while a
 * wrong expression becomes an invalid marker that travels on without further messages. The call
 * graph is checked for cycles last.
 */
#include "util/fx/fx_parser.h"
#include "util/fx/fx_lexer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace FX {

namespace {

// A trailing 'N' stands for a size: ParseCall expands such a row with N from 1 to 4, the same N
// throughout, so "floatN" becomes float, float2, float3 and float4. The prefixes "out " and "inout
// " mark arguments that are written to. An Intrinsic expression keeps the row's position in
// `symbol`, and Intrinsics() hands out this same array, so positions agree on both sides.
constexpr IntrinsicSignature INTRINSICS[] = {
  {"abs", "floatN", {"floatN"}},
  {"abs", "intN", {"intN"}},
  {"acos", "floatN", {"floatN"}},
  {"all", "bool", {"boolN"}},
  {"any", "bool", {"boolN"}},
  {"asfloat", "floatN", {"intN"}},
  {"asfloat", "floatN", {"uintN"}},
  {"asin", "floatN", {"floatN"}},
  {"asint", "intN", {"floatN"}},
  {"asuint", "uintN", {"floatN"}},
  {"atan", "floatN", {"floatN"}},
  {"atan2", "floatN", {"floatN", "floatN"}},
  {"ceil", "floatN", {"floatN"}},
  {"clamp", "floatN", {"floatN", "floatN", "floatN"}},
  {"clamp", "intN", {"intN", "intN", "intN"}},
  {"clamp", "uintN", {"uintN", "uintN", "uintN"}},
  {"cos", "floatN", {"floatN"}},
  {"cosh", "floatN", {"floatN"}},
  {"countbits", "uintN", {"uintN"}},
  {"cross", "float3", {"float3", "float3"}},
  {"ddx", "floatN", {"floatN"}},
  {"ddy", "floatN", {"floatN"}},
  {"ddx_coarse", "floatN", {"floatN"}},
  {"ddx_fine", "floatN", {"floatN"}},
  {"ddy_coarse", "floatN", {"floatN"}},
  {"ddy_fine", "floatN", {"floatN"}},
  {"degrees", "floatN", {"floatN"}},
  {"determinant", "float", {"float2x2"}},
  {"determinant", "float", {"float3x3"}},
  {"determinant", "float", {"float4x4"}},
  {"distance", "float", {"floatN", "floatN"}},
  {"dot", "float", {"floatN", "floatN"}},
  {"dot", "int", {"intN", "intN"}},
  {"exp", "floatN", {"floatN"}},
  {"exp2", "floatN", {"floatN"}},
  {"f16tof32", "floatN", {"uintN"}},
  {"f32tof16", "uintN", {"floatN"}},
  {"faceforward", "floatN", {"floatN", "floatN", "floatN"}},
  {"firstbithigh", "uintN", {"uintN"}},
  {"firstbitlow", "uintN", {"uintN"}},
  {"floor", "floatN", {"floatN"}},
  {"fmod", "floatN", {"floatN", "floatN"}},
  {"frac", "floatN", {"floatN"}},
  {"frexp", "floatN", {"floatN", "out floatN"}},
  {"fwidth", "floatN", {"floatN"}},
  {"isinf", "boolN", {"floatN"}},
  {"isnan", "boolN", {"floatN"}},
  {"ldexp", "floatN", {"floatN", "floatN"}},
  {"length", "float", {"floatN"}},
  {"lerp", "floatN", {"floatN", "floatN", "floatN"}},
  {"log", "floatN", {"floatN"}},
  {"log10", "floatN", {"floatN"}},
  {"log2", "floatN", {"floatN"}},
  {"mad", "floatN", {"floatN", "floatN", "floatN"}},
  {"max", "floatN", {"floatN", "floatN"}},
  {"max", "intN", {"intN", "intN"}},
  {"max", "uintN", {"uintN", "uintN"}},
  {"min", "floatN", {"floatN", "floatN"}},
  {"min", "intN", {"intN", "intN"}},
  {"min", "uintN", {"uintN", "uintN"}},
  {"modf", "floatN", {"floatN", "out floatN"}},
  {"mul", "floatN", {"float", "floatN"}},
  {"mul", "floatN", {"floatN", "float"}},
  {"mul", "float2", {"float2x2", "float2"}},
  {"mul", "float2", {"float2", "float2x2"}},
  {"mul", "float3", {"float3x3", "float3"}},
  {"mul", "float3", {"float3", "float3x3"}},
  {"mul", "float4", {"float4x4", "float4"}},
  {"mul", "float4", {"float4", "float4x4"}},
  {"mul", "float3", {"float3x4", "float4"}},
  {"mul", "float4", {"float3", "float3x4"}},
  {"mul", "float2x2", {"float2x2", "float2x2"}},
  {"mul", "float3x3", {"float3x3", "float3x3"}},
  {"mul", "float4x4", {"float4x4", "float4x4"}},
  {"normalize", "floatN", {"floatN"}},
  {"pow", "floatN", {"floatN", "floatN"}},
  {"radians", "floatN", {"floatN"}},
  {"rcp", "floatN", {"floatN"}},
  {"reflect", "floatN", {"floatN", "floatN"}},
  {"refract", "floatN", {"floatN", "floatN", "float"}},
  {"reversebits", "uintN", {"uintN"}},
  {"round", "floatN", {"floatN"}},
  {"rsqrt", "floatN", {"floatN"}},
  {"saturate", "floatN", {"floatN"}},
  {"sign", "intN", {"floatN"}},
  {"sign", "intN", {"intN"}},
  {"sin", "floatN", {"floatN"}},
  {"sincos", "void", {"floatN", "out floatN", "out floatN"}},
  {"sinh", "floatN", {"floatN"}},
  {"smoothstep", "floatN", {"floatN", "floatN", "floatN"}},
  {"sqrt", "floatN", {"floatN"}},
  {"step", "floatN", {"floatN", "floatN"}},
  {"tan", "floatN", {"floatN"}},
  {"tanh", "floatN", {"floatN"}},
  {"transpose", "float2x2", {"float2x2"}},
  {"transpose", "float3x3", {"float3x3"}},
  {"transpose", "float4x4", {"float4x4"}},
  {"trunc", "floatN", {"floatN"}},
  {"tex1D", "float4", {"sampler1D", "float"}},
  {"tex1Dlod", "float4", {"sampler1D", "float4"}},
  {"tex1Dfetch", "float4", {"sampler1D", "int"}},
  {"tex1Dsize", "int", {"sampler1D"}},
  {"tex2D", "float4", {"sampler2D", "float2"}},
  {"tex2D", "float4", {"sampler2D", "float2", "int2"}},
  {"tex2Dbias", "float4", {"sampler2D", "float4"}},
  {"tex2Dfetch", "float4", {"sampler2D", "int2"}},
  {"tex2Dfetch", "float4", {"sampler2D", "int2", "int"}},
  {"tex2Dgather", "float4", {"sampler2D", "float2", "int"}},
  {"tex2DgatherR", "float4", {"sampler2D", "float2"}},
  {"tex2DgatherG", "float4", {"sampler2D", "float2"}},
  {"tex2DgatherB", "float4", {"sampler2D", "float2"}},
  {"tex2DgatherA", "float4", {"sampler2D", "float2"}},
  {"tex2Dgrad", "float4", {"sampler2D", "float2", "float2", "float2"}},
  {"tex1Dgrad", "float4", {"sampler1D", "float", "float", "float"}},
  {"tex3Dgrad", "float4", {"sampler3D", "float3", "float3", "float3"}},
  {"tex2Dlod", "float4", {"sampler2D", "float4"}},
  {"tex2Dlod", "float4", {"sampler2D", "float4", "int2"}},
  {"tex2Doffset", "float4", {"sampler2D", "float2", "int2"}},
  {"tex2Dlodoffset", "float4", {"sampler2D", "float4", "int2"}},
  {"tex2Dsize", "int2", {"sampler2D"}},
  {"tex2Dsize", "int2", {"sampler2D", "int"}},
  {"tex2Dstore", "void", {"storage2D", "int2", "float4"}},
  {"tex3D", "float4", {"sampler3D", "float3"}},
  {"tex3Dlod", "float4", {"sampler3D", "float4"}},
  {"tex3Dfetch", "float4", {"sampler3D", "int3"}},
  {"tex3Dsize", "int3", {"sampler3D"}},
  {"barrier", "void", {}},
  {"memoryBarrier", "void", {}},
  {"groupMemoryBarrier", "void", {}},
  {"atomicAdd", "int", {"inout int", "int"}},
  {"atomicAdd", "uint", {"inout uint", "uint"}},
};

// Thrown after a syntax error has been reported, or by Report once the error limit is passed. The
// handlers in ParseStatement and ParseTopLevel tell the two apart by m_error_count: up to the
// limit they skip ahead and go on, beyond it they rethrow to Run.
struct AbortParse
{
};

// A statement broken off at the end of the text: every construct around it gives up, up to the declaration.
struct AbortAtEnd
{
};

// An operator's spelling as the number tokens and expressions are matched by.
constexpr u32 Op(std::string_view spelling)
{
  return PunctuatorCode(spelling);
}

// Far above any real effect; keeps offsets and the total within 32 bits.
constexpr u64 MAX_UNIFORM_BUFFER_SIZE = 1u << 30;

// What a name in a scope stands for: `kind` chooses the tree's list of variables, functions or
// structs, and `index` is the position in it. For a function name it is the first overload; the
// others are found through m_overloads.
struct Symbol
{
  enum Kind : u8
  {
    VariableSymbol,
    FunctionSymbol,
    StructSymbol,
  } kind;
  u32 index;
};

// In the order of TextureFormat after Unknown. ParseTextureProperties adds 1 to the position, so
// "R8" at 0 becomes 1 and "RGB10A2" at 14 becomes 15; a new format needs its name at the matching
// place.
constexpr const char* FORMAT_NAMES[] = {"R8",      "R16",   "R16F",   "R32I",    "R32U",    "R32F",
                                         "RG8",     "RG16",  "RG16F",  "RG32F",   "RGBA8",   "RGBA16",
                                         "RGBA16F", "RGBA32F", "RGB10A2"};
// In the order of BlendFactor, which starts at 0, so the position is the value: "SRCALPHA" at 6 is
// SourceAlpha.
constexpr const char* BLEND_NAMES[] = {"ZERO",     "ONE",         "SRCCOLOR", "INVSRCCOLOR", "DESTCOLOR",
                                        "INVDESTCOLOR", "SRCALPHA", "INVSRCALPHA", "DESTALPHA", "INVDESTALPHA"};
// BlendOp and PrimitiveTopology count from 1, so ParsePass adds 1 to the positions in this list
// and the next: "ADD" at 0 gives 1 and "MAX" at 4 gives 5.
constexpr const char* BLEND_OP_NAMES[] = {"ADD", "SUBTRACT", "REVSUBTRACT", "MIN", "MAX"};
constexpr const char* TOPOLOGY_NAMES[] = {"POINTLIST", "LINELIST", "LINESTRIP", "TRIANGLELIST", "TRIANGLESTRIP"};
constexpr const char* BOOL_NAMES[] = {"FALSE", "TRUE"};
// ParsePass reads the values of these states and drops them. A state that is neither handled there
// nor listed here is an error and fails the effect.
constexpr const char* IGNORED_STATES[] = {
  "StencilEnable",  "StencilReadMask",    "StencilWriteMask", "StencilFunc",    "StencilPassOp",
  "StencilPass",    "StencilFailOp",      "StencilFail",      "StencilDepthFailOp", "StencilDepthFail",
  "StencilRef",     "StencilZFailOp",     "StencilZFail",     "DispatchSizeX",  "DispatchSizeY",
  "DispatchSizeZ"};

// The sizes are compared first because std::equal walks `b` for the length of `a` and would run
// past the end of a shorter one.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Gives the position of the first name equal to `text` ignoring case, or -1. N is deduced from the
// array, so a list can grow without a count to keep in step; callers turn the position into an
// enum value, which makes the order of the lists matter.
template<size_t N>
int FindName(const char* const (&names)[N], std::string_view text)
{
  for (size_t i = 0; i < N; i++)
  {
    if (EqualsNoCase(names[i], text))
      return static_cast<int>(i);
  }
  return -1;
}

// Cuts off the fraction like a cast, but has a result for every float, where casting a value out
// of range is undefined behaviour in C++. NaN gives 0 and large values stop at the ends: 3e9f
// gives 2147483647.
s32 FloatToInt(float f)
{
  if (!(f == f))
    return 0;
  // 2147483647 has no exact float and rounds to 2147483648.0f, the first value that no longer
  // fits. The next float below it is 2147483520, which the cast can take.
  if (f >= 2147483647.0f)
    return std::numeric_limits<s32>::max();
  if (f <= -2147483648.0f)
    return std::numeric_limits<s32>::min();
  return static_cast<s32>(f);
}

// Like FloatToInt for the unsigned range: NaN and anything negative give 0, 2.9f gives 2, and
// values from 4294967296.0f up give 4294967295.
u32 FloatToUint(float f)
{
  if (!(f == f) || f <= 0.0f)
    return 0;
  if (f >= 4294967295.0f)
    return std::numeric_limits<u32>::max();
  return static_cast<u32>(f);
}

// Rank for the usual arithmetic conversions.
int Rank(BaseType b)
{
  // Type::Full comes first so that the min16 types share the rank of their full-width types.
  // MakeBinary and ParseTernary take the side of higher rank, so int with uint is uint and
  // anything numeric with float is float; -1 is for types without arithmetic.
  switch (Type::Full(b))
  {
    case BaseType::Bool:
      return 0;
    case BaseType::Int:
      return 1;
    case BaseType::Uint:
      return 2;
    case BaseType::Float:
      return 3;
    default:
      return -1;
  }
}

// The token list of the last effect parsed on this thread, kept for its memory.
thread_local std::vector<Token> t_token_buffer;
// 65536 tokens. It also caps the first reserve in Tokenize, so the room set aside up front stays
// bounded whatever the size of the source.
constexpr size_t MAX_KEPT_TOKENS = 1u << 16;

// Serves a single parse and writes into the module, tree and error string it gets by reference,
// which must outlive it. References to tokens stay valid while parsing, since m_tokens does not
// change after Tokenize; references into the tree's lists do not survive an addition to that list,
// which is why indices are kept instead.
class Checker
{
public:
  Checker(Module& module, Tree& tree, std::string& errors) : m_module(module), m_tree(tree), m_errors(errors)
  {
    // Takes over the memory left by the last parse. A second Checker alive on the same thread
    // would find the buffer empty and allocate its own, so the two never share tokens.
    m_tokens.swap(t_token_buffer);
  }
  ~Checker()
  {
    // The list's memory serves the next effect parsed on this thread, unless a huge text made it grow.
    m_tokens.clear();
    if (m_tokens.capacity() <= MAX_KEPT_TOKENS)
      t_token_buffer.swap(m_tokens);
  }

  bool Run(std::string_view source, const std::string& file_name);

private:
  using ExprPtr = std::unique_ptr<Expr>;
  using StmtPtr = std::unique_ptr<Stmt>;

  // Tokens
  void Tokenize(std::string_view source, const std::string& file_name);
  // The list ends with an EndOfFile token and positions past it are clamped to it, so looking
  // ahead near the end reads as end of file. The list must not be empty, as size() - 1 would wrap
  // around.
  const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
  // Stays on the EndOfFile token once it is reached, so a loop that consumes tokens has to test
  // AtEnd to stop.
  const Token& Next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }
  bool AtEnd() const { return Peek().kind == TokenKind::EndOfFile; }
  bool Accept(std::string_view punct);
  bool AcceptWord(std::string_view word);
  void Expect(std::string_view punct);
  Token ExpectIdentifier();
  // Like the two above, but a syntax error is reported and false returned, for callers that recover at once.
  bool Require(std::string_view punct);
  bool RequireIdentifier(Token* token);
  bool PeekWord(std::string_view word, size_t ahead = 0) const
  {
    // Keywords are plain identifiers to the lexer and are told by their spelling here.
    return Peek(ahead).kind == TokenKind::Identifier && Peek(ahead).text == word;
  }
  static Location LocationOf(const Token& token) { return {token.file, token.line, token.column}; }
  // A token as a message names it: quoted, or "end of file", whose spelling is empty.
  static std::string Spelling(const Token& token)
  {
    return token.kind == TokenKind::EndOfFile ? std::string("end of file") : "'" + token.text + "'";
  }
  Location Here() const { return LocationOf(Peek()); }

  // Messages
  void Report(const Location& where, u32 code, const std::string& message, bool warning = false);
  void Error(const Location& where, u32 code, const std::string& message) { Report(where, code, message); }
  void Warning(const Location& where, u32 code, const std::string& message) { Report(where, code, message, true); }
  [[noreturn]] void SyntaxError(const Location& where, const std::string& message);
  void SkipDeclaration();
  void SkipStatement();

  // Names
  std::string Qualified(const std::string& name) const { return m_namespace + name; }
  const Symbol* Lookup(const std::string& name) const;
  void Declare(const std::string& name, const Symbol& symbol, const Location& where);
  std::string ParseQualifiedName(Token* first);
  std::string StructName(const Type& type) const
  {
    return type.IsStruct() && type.struct_index < m_tree.structs.size() ? m_tree.structs[type.struct_index].name :
                                                                          std::string();
  }
  std::string Text(const Type& type) const { return "'" + TypeText(type, StructName(type)) + "'"; }

  // Types
  bool IsTypeStart(size_t ahead = 0) const;
  u32 ParseQualifiers();
  bool ParseType(Type* type);
  static bool TypeFromName(std::string_view name, Type* type);
  void ParseArraySize(Type* type, bool allow_unsized);
  u32 ParseConstantUint(const char* what, u32 min, u32 max);

  // Declarations
  void ParseTopLevel();
  void ParseNamespace();
  void ParseStruct();
  bool ParseGlobalDeclaration();
  void ParseFunction(const Type& return_type, const Token& name);
  void ParseGlobalVariable(Type type, const Token& name);
  std::vector<Annotation> ParseAnnotations();
  void ParseTextureProperties(TextureInfo& texture);
  void ParseSamplerProperties(SamplerInfo& sampler, const Location& where);
  void ParseStorageProperties(StorageInfo& storage, const Location& where);
  std::string ParseObjectReference(BaseType low, BaseType high, const char* what);
  void AddUniform(Variable& variable, std::vector<Annotation> annotations, const std::string& initializer_text);
  void ParseTechnique();
  void ParsePass(PassInfo& pass);
  void CheckRecursion();

  // Statements
  StmtPtr ParseStatement();
  StmtPtr ParseBlock(bool new_scope);
  StmtPtr ParseDeclarationStatement();
  std::vector<u32> ParseLocalVariables(Type type);
  void ParseInitializer(Variable& variable);

  // Expressions
  ExprPtr ParseExpression();
  ExprPtr ParseAssignment();
  ExprPtr ParseTernary();
  ExprPtr ParseBinary(int min_precedence);
  ExprPtr ParseUnary();
  ExprPtr ParsePostfix(ExprPtr expr);
  ExprPtr ParsePrimary();
  ExprPtr ParseInitList(const Type& type);
  bool ParseArguments(std::vector<ExprPtr>* args); // false when one of them is invalid
  ExprPtr ParseCall(const std::string& name, const Location& where);
  ExprPtr ParseConstructor(const Type& type, const Location& where);
  ExprPtr ParseSwizzleOrMember(ExprPtr base, const Token& name);
  ExprPtr MakeBinary(std::string op, ExprPtr left, ExprPtr right, const Location& where);
  ExprPtr Invalid(const Location& where) const;
  static bool IsInvalid(const Expr& e)
  {
    // The marker made by Invalid(): a void constant with "!" in `op`. No literal looks like that,
    // since literals have a type other than void.
    return e.kind == ExprKind::Constant && e.type.IsVoid() && PunctuatorCode(e.op) == Op("!");
  }
  ExprPtr Convert(ExprPtr expr, const Type& to, bool explicit_cast, const Location& where);
  int ConversionCost(const Type& from, const Type& to) const;
  Constant FoldConversion(const Constant& value, const Type& from, const Type& to) const;
  void FoldUnary(Expr& e);
  void FoldBinary(Expr& e);
  bool ConstantInt(const Expr& e, s64* value);
  void CheckAssignable(const Expr& target, const Location& where);
  // Keeps deeply nested text from using up the stack of the recursive descent. An Unnest is
  // declared right after each call, so that the count falls again when the construct ends and also
  // when an exception passes through it.
  void Nest(const Location& where)
  {
    if (++m_depth > Parser::MAX_NESTING)
      SyntaxError(where, "nesting too deep");
  }
  struct Unnest
  {
    u32& depth;
    ~Unnest() { depth--; }
  };

  Module& m_module;
  Tree& m_tree;
  std::string& m_errors;
  std::vector<Token> m_tokens;
  size_t m_pos = 0;
  // Errors only, without warnings. Once it is above Parser::MAX_ERRORS the handlers stop
  // recovering.
  u32 m_error_count = 0;
  bool m_failed = false;

  std::string m_namespace; // "A::B::" inside namespace A { namespace B {
  // Element 0 holds the globals under their qualified names; the elements after it are the nested
  // local scopes under plain names, innermost last. The initial 1 makes one empty scope, and that
  // one stays for the whole parse.
  std::vector<std::unordered_map<std::string, Symbol>> m_scopes{1};
  std::unordered_map<std::string, std::vector<u32>> m_overloads; // by unique name
  // -1 outside of function bodies, by which ParseCall tells a call in a body from one in a global
  // initializer.
  s32 m_function = -1; // being defined
  // How many loops surround the current statement, for checking `break` and `continue`; m_switches
  // does the same for `break`. ParseStatement puts both back after an error.
  u32 m_loops = 0;
  u32 m_switches = 0;
  // One count for namespaces, statements, assignments, unary operators and initializer lists
  // together, since they all draw on the same stack.
  u32 m_depth = 0;
  // While set, '>' is no operator but ends the expression. The arguments of vector<> and matrix<>
  // use it too, and parentheses clear it for what they hold.
  bool m_in_annotation = false;
  u32 m_uniform_offset = 0;
  // One entry for each call site, with its place for the message of CheckRecursion; `callees` in
  // the tree lists a called function just once.
  struct Call
  {
    u32 caller, callee;
    Location where;
  };
  std::vector<Call> m_calls;
};

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Tokens and messages

void Checker::Tokenize(std::string_view source, const std::string& file_name)
{
  // Tokens and locations point at the name stored in the tree's set, not at the argument, so they
  // stay usable after this call as long as the tree lives. Names added later by #line directives
  // must not move it.
  const std::string* file = &*m_tree.file_names.insert(file_name).first;
  // Newlines are asked for because '#' starts a directive only as the first token of a line, and a
  // directive ends with its line. They are not passed on to m_tokens.
  Lexer lexer(source, file, true);
  // Room for a token in every three characters (dense text); a huge text grows the list as it goes.
  m_tokens.reserve(std::min<size_t>(source.size() / 3, MAX_KEPT_TOKENS) + 1);
  bool line_start = true;
  for (;;)
  {
    Token token = lexer.Next();
    if (token.kind == TokenKind::Newline)
    {
      line_start = true;
      continue;
    }
    if (line_start && token.Is("#"))
    {
      std::vector<Token> line;
      // Collects the rest of the directive's line and consumes its line end as well. If the text
      // ends here, the lexer gives EndOfFile again on the next call, so the outer loop still sees
      // it.
      for (Token t = lexer.Next(); t.kind != TokenKind::Newline && t.kind != TokenKind::EndOfFile; t = lexer.Next())
        line.push_back(std::move(t));
      if (line.size() >= 2 && line[0].text == "line" && line[1].kind == TokenKind::IntLiteral)
      {
        const std::string* next_file = nullptr;
        if (line.size() >= 3 && line[2].kind == TokenKind::StringLiteral)
        {
          std::string name;
          const std::string& q = line[2].text;
          // The token's text includes its quotes, so the walk leaves out the first and last
          // character. A backslash is dropped and the character after it kept: two backslashes
          // give one.
          for (size_t i = 1; i + 1 < q.size(); i++)
          {
            if (q[i] == '\\' && i + 2 < q.size())
              i++;
            name.push_back(q[i]);
          }
          next_file = &*m_tree.file_names.insert(name).first;
        }
        // Capped before it is cut to 32 bits, as unsigned long has 64 bits on some platforms. The
        // line end of the directive has already been read, so the number goes to the line after
        // it.
        const unsigned long n = std::strtoul(line[1].text.c_str(), nullptr, 10);
        lexer.SetNextLine(static_cast<u32>(std::min<unsigned long>(n, 0xFFFFFFFFu)), next_file);
      }
      else
      {
        Error(LocationOf(token), 3000, "unexpected preprocessor directive");
      }
      line_start = true;
      continue;
    }
    line_start = false;
    if (token.kind == TokenKind::Invalid)
    {
      // The invalid token is reported and left out of the list, so the parser continues as if it
      // were not in the text.
      Error(LocationOf(token), 3000, Lexer::InvalidTokenMessage(token));
      continue;
    }
    // Read before the token is moved away. EndOfFile is stored like the others, since Peek and
    // Next depend on it being the last entry.
    const bool end = token.kind == TokenKind::EndOfFile;
    m_tokens.push_back(std::move(token));
    if (end)
      break;
  }
}

// Steps over the token only when it matches. EndOfFile is no punctuator, so the plain m_pos++
// cannot leave the list; other places that step on directly have checked their token in the same
// way.
bool Checker::Accept(std::string_view punct)
{
  if (!Peek().Is(punct))
    return false;
  m_pos++;
  return true;
}

bool Checker::AcceptWord(std::string_view word)
{
  if (!PeekWord(word))
    return false;
  m_pos++;
  return true;
}

bool Checker::Require(std::string_view punct)
{
  if (Accept(punct))
    return true;
  // The unexpected token stays unread, so that recovery can still see a '}' or ';' that was found
  // in place of `punct`.
  Error(Here(), 3000, "syntax error: unexpected " + Spelling(Peek()) + ", expected '" + std::string(punct) + "'");
  return false;
}

bool Checker::RequireIdentifier(Token* token)
{
  if (Peek().kind == TokenKind::Identifier)
  {
    *token = Next();
    return true;
  }
  Error(Here(), 3000, "syntax error: unexpected " + Spelling(Peek()) + ", expected identifier");
  return false;
}

void Checker::Expect(std::string_view punct)
{
  if (!Require(punct))
    throw AbortParse{};
}

Token Checker::ExpectIdentifier()
{
  Token token;
  if (!RequireIdentifier(&token))
    throw AbortParse{};
  return token;
}

// An error makes the whole parse fail, a warning does not. The first error above the limit throws
// before its text is added, and Run then closes the messages with "too many errors, stopped".
void Checker::Report(const Location& where, u32 code, const std::string& message, bool warning)
{
  if (!warning)
  {
    m_failed = true;
    if (++m_error_count > Parser::MAX_ERRORS)
      throw AbortParse{};
  }
  // Appended piece by piece: most inputs that fail fail with many errors.
  AppendMessagePosition(m_errors, where.file, where.line, where.column);
  m_errors.append(warning ? "warning X" : "error X")
    .append(std::to_string(code))
    .append(": ")
    .append(message)
    .append("\n");
}

// Does not return, on which ParsePrimary relies: its last statement is a call of this method, with
// no value after it.
void Checker::SyntaxError(const Location& where, const std::string& message)
{
  Error(where, 3000, message);
  throw AbortParse{};
}

// Reads on from wherever the error left m_pos. With no brace open a ';' ends the skip; otherwise
// the '}' of the outermost one does, together with a ';' after it. At least one token is consumed
// before the end of the text, so the loop in Run goes forward.
void Checker::SkipDeclaration()
{
  int depth = 0;
  while (!AtEnd())
  {
    const Token& t = Next();
    if (t.Is("{"))
      depth++;
    else if (t.Is("}") && --depth <= 0)
    {
      Accept(";");
      return;
    }
    else if (t.Is(";") && depth <= 0)
      return;
  }
}

// Unlike SkipDeclaration this stops before a '}' that it did not see opened, so the enclosing
// block or property list can close on it. After an error in `x = );` the ';' is consumed, while in
// `x = ) }` the '}' is left.
void Checker::SkipStatement()
{
  int depth = 0;
  while (!AtEnd())
  {
    if (Peek().Is("}") && depth == 0)
      return;
    const Token& t = Next();
    if (t.Is("{"))
      depth++;
    else if (t.Is("}") && --depth == 0)
      return;
    else if (t.Is(";") && depth == 0)
      return;
  }
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Names

const Symbol* Checker::Lookup(const std::string& name) const
{
  // A leading "::" asks for the global scope alone, where names are stored without it.
  if (name.rfind("::", 0) == 0)
  {
    const auto it = m_scopes[0].find(name.substr(2));
    return it == m_scopes[0].end() ? nullptr : &it->second;
  }
  // Local scopes from the innermost outwards, so a local hides what lies further out. Element 0 is
  // left to the search below, because its keys carry the namespace.
  for (size_t i = m_scopes.size(); i-- > 1;)
  {
    const auto it = m_scopes[i].find(name);
    if (it != m_scopes[i].end())
      return &it->second;
  }
  // Tries the current namespace, then each one around it, then the global level: inside A::B the
  // name `x` is looked up as "A::B::x", "A::x" and "x".
  std::string prefix = m_namespace;
  for (;;)
  {
    const auto it = m_scopes[0].find(prefix + name);
    if (it != m_scopes[0].end())
      return &it->second;
    if (prefix.empty())
      return nullptr;
    // Takes off the last namespace: "A::B::" becomes "A::B", whose last "::" is at 1, so three
    // characters remain, "A::". For "A::" none is found and the prefix becomes empty, which makes
    // the next round the last one.
    prefix.resize(prefix.size() - 2);
    const size_t cut = prefix.rfind("::");
    prefix.resize(cut == std::string::npos ? 0 : cut + 2);
  }
}

// A name that is already there keeps its first meaning, since emplace does not replace it; the
// redefinition is only reported. Just the innermost scope is checked, so a local may hide a name
// from further out.
void Checker::Declare(const std::string& name, const Symbol& symbol, const Location& where)
{
  auto& scope = m_scopes.back();
  const std::string key = m_scopes.size() == 1 ? Qualified(name) : name;
  if (!scope.emplace(key, symbol).second)
    Error(where, 3003, "redefinition of '" + name + "'");
}

// `first` receives the first identifier, for the place of later messages. A "::" is consumed only
// with an identifier behind it, and a leading "::" stays in the result because Lookup gives it a
// meaning.
std::string Checker::ParseQualifiedName(Token* first)
{
  std::string name;
  if (Accept("::"))
    name = "::";
  *first = ExpectIdentifier();
  name += first->text;
  while (Peek().Is("::") && Peek(1).kind == TokenKind::Identifier)
  {
    m_pos++;
    name += "::" + Next().text;
  }
  return name;
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Types

bool Checker::TypeFromName(std::string_view name, Type* type)
{
  // Splits a name into a scalar type and its dimensions: "float3" has 3 rows, "float3x4" has 3
  // rows and 4 columns. *type may be written even when the result is false, so callers can use it
  // only after true.
  static constexpr std::pair<std::string_view, BaseType> numeric[] = {
    {"min16float", BaseType::Min16Float}, {"min16uint", BaseType::Min16Uint}, {"min16int", BaseType::Min16Int},
    {"float", BaseType::Float},           {"uint", BaseType::Uint},           {"int", BaseType::Int},
    {"bool", BaseType::Bool}};
  for (const auto& [text, base] : numeric)
  {
    if (!name.starts_with(text))
      continue;
    const std::string_view rest = name.substr(text.size());
    *type = Type::Scalar(base);
    if (rest.empty())
      return true;
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
    {
      type->rows = static_cast<u8>(rest[0] - '0');
      return true;
    }
    if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4')
    {
      type->rows = static_cast<u8>(rest[0] - '0');
      type->cols = static_cast<u8>(rest[2] - '0');
      return true;
    }
    // No name in this list begins with another one, and none in the list below begins with one of
    // these, so a bad tail as in "float5" settles the matter.
    return false;
  }
  static constexpr std::pair<std::string_view, BaseType> others[] = {
    {"void", BaseType::Void},           {"string", BaseType::String},       {"texture", BaseType::Texture2D},
    {"texture1D", BaseType::Texture1D}, {"texture2D", BaseType::Texture2D}, {"texture3D", BaseType::Texture3D},
    {"sampler", BaseType::Sampler2D},   {"sampler1D", BaseType::Sampler1D}, {"sampler2D", BaseType::Sampler2D},
    {"sampler3D", BaseType::Sampler3D}, {"storage", BaseType::Storage2D},   {"storage1D", BaseType::Storage1D},
    {"storage2D", BaseType::Storage2D}, {"storage3D", BaseType::Storage3D}};
  for (const auto& [text, base] : others)
  {
    if (name == text)
    {
      *type = Type{base, 0, 0};
      return true;
    }
  }
  return false;
}

// Decides from one token, without consuming it, whether a declaration or a cast may follow. True
// is no promise that ParseType will succeed: a qualifier counts as well, and ParseType does not
// read those.
bool Checker::IsTypeStart(size_t ahead) const
{
  const Token& t = Peek(ahead);
  if (t.kind != TokenKind::Identifier)
    return false;
  static constexpr std::string_view words[] = {
    "vector", "matrix",  "struct",  "const",       "static",          "uniform", "extern",        "in",
    "out",    "inout",   "precise", "groupshared", "nointerpolation", "linear",  "noperspective", "centroid"};
  for (const std::string_view w : words)
  {
    if (t.text == w)
      return true;
  }
  Type type;
  if (TypeFromName(t.text, &type))
    return true;
  // Lookup finds the nearest meaning, so where a local variable has the name of a struct, the name
  // starts an expression.
  const Symbol* symbol = Lookup(t.text);
  return symbol && symbol->kind == Symbol::StructSymbol;
}

// Takes any number of qualifiers in any order: the table is gone through again as long as the last
// round found one. A repeated qualifier sets the same bit once more.
u32 Checker::ParseQualifiers()
{
  static constexpr std::pair<std::string_view, u32> words[] = {
    {"extern", QualExtern},           {"static", QualStatic},
    {"uniform", QualUniform},         {"const", QualConst},
    {"in", QualIn},                   {"out", QualOut},
    {"inout", QualInOut},             {"precise", QualPrecise},
    {"groupshared", QualGroupShared}, {"nointerpolation", QualNoInterpolation},
    {"linear", QualLinear},           {"noperspective", QualNoPerspective},
    {"centroid", QualCentroid}};
  u32 qualifiers = 0;
  for (bool found = Peek().kind == TokenKind::Identifier; found;)
  {
    found = false;
    for (const auto& [word, bit] : words)
    {
      if (PeekWord(word))
      {
        m_pos++;
        qualifiers |= bit;
        found = true;
      }
    }
  }
  return qualifiers;
}

// Returns false with nothing consumed when no type stands here, so the caller can name the token
// in its message or try another reading. Once the '<' of a template argument list has begun,
// errors throw instead.
bool Checker::ParseType(Type* type)
{
  const Token& t = Peek();
  if (t.kind != TokenKind::Identifier)
    return false;
  const Location where = Here();
  if (t.text == "vector" || t.text == "matrix")
  {
    const bool matrix = t.text == "matrix";
    m_pos++;
    Expect("<");
    const bool old = m_in_annotation;
    m_in_annotation = true; // '>' ends the template arguments
    const Token base = ExpectIdentifier();
    Type element;
    if (!TypeFromName(base.text, &element) || !element.IsScalar())
      SyntaxError(LocationOf(base), "expected a scalar type");
    Expect(",");
    const u32 rows = ParseConstantUint("dimension", 1, 4);
    u32 cols = 1;
    if (matrix)
    {
      Expect(",");
      cols = ParseConstantUint("dimension", 1, 4);
    }
    // Put back before the '>' is expected. An exception from the lines above skips this, but the
    // handlers in ParseTopLevel and ParseStatement clear the flag themselves.
    m_in_annotation = old;
    Expect(">");
    *type = Type::Matrix(element.base, static_cast<u8>(rows), static_cast<u8>(cols));
    return true;
  }
  if (TypeFromName(t.text, type))
  {
    m_pos++;
    if (type->IsObject() && Accept("<"))
    {
      // The element type stays with the object: `storage2D<float4>` keeps float as `element` and 4
      // as `element_rows`.
      const Token element = ExpectIdentifier();
      Type e;
      if (!TypeFromName(element.text, &e) || !(e.IsScalar() || e.IsVector()))
        SyntaxError(LocationOf(element), "expected a scalar or vector element type");
      type->element = e.base;
      type->element_rows = e.rows;
      Expect(">");
    }
    return true;
  }
  size_t save = m_pos;
  Token first;
  const std::string name = ParseQualifiedName(&first);
  const Symbol* symbol = Lookup(name);
  if (symbol && symbol->kind == Symbol::StructSymbol)
  {
    *type = Type{BaseType::Struct, 1, 1};
    type->struct_index = symbol->index;
    return true;
  }
  (void)where;
  m_pos = save;
  return false;
}

// Reads a constant expression and checks it against both bounds. After an error it returns `min`,
// so the caller goes on with a usable number. ParseTernary is enough here, as a ',' or ']' behind
// the value belongs to the caller.
u32 Checker::ParseConstantUint(const char* what, u32 min, u32 max)
{
  const Location where = Here();
  ExprPtr e = ParseTernary();
  s64 value = 0;
  if (!ConstantInt(*e, &value))
  {
    // An invalid expression was reported where it went wrong, so a second message would only
    // repeat the first. The same test guards the messages in many places below.
    if (!IsInvalid(*e))
      Error(where, 3058, std::string(what) + " must be a literal scalar expression");
    return min;
  }
  // `value` has 64 bits and the u32 bounds widen to it, so a negative value fails here instead of
  // turning into a large positive one.
  if (value < min || value > max)
  {
    Error(where, 3059, std::string(what) + " must be between " + std::to_string(min) + " and " + std::to_string(max));
    return min;
  }
  return static_cast<u32>(value);
}

// Does nothing when no '[' follows. `[]` gives Type::UNSIZED, and the initializer must then supply
// the length: `float a[] = {1, 2, 3};` ends up with 3 elements.
void Checker::ParseArraySize(Type* type, bool allow_unsized)
{
  if (!Peek().Is("["))
    return;
  const Location where = Here();
  m_pos++;
  if (Accept("]"))
  {
    if (!allow_unsized)
      Error(where, 3072, "array dimensions must be given here");
    type->array_length = Type::UNSIZED;
  }
  else
  {
    type->array_length = static_cast<s32>(ParseConstantUint("array dimension", 1, Parser::MAX_ARRAY_LENGTH));
    Expect("]");
  }
  if (Peek().Is("["))
    SyntaxError(Here(), "multi-dimensional arrays are not supported");
}

// Reads a constant scalar into 64 bits, where the int and the uint range both fit: uint 4294967295
// stays positive and int -1 stays negative. A float loses its fraction, 2.7 giving 2. False means
// there is no constant scalar, and *value is left alone.
bool Checker::ConstantInt(const Expr& e, s64* value)
{
  if (!e.is_constant || !e.type.IsScalar())
    return false;
  switch (Type::Full(e.type.base))
  {
    case BaseType::Float:
      *value = FloatToInt(e.value.words[0].as_float);
      return true;
    case BaseType::Uint:
      *value = e.value.words[0].as_uint;
      return true;
    default:
      *value = e.value.words[0].as_int;
      return true;
  }
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Declarations

bool Checker::Run(std::string_view source, const std::string& file_name)
{
  // ParseTopLevel deals with the errors of its own item, so an exception arrives here only when
  // the error limit has been passed, be it in Tokenize, in a declaration or in CheckRecursion.
  try
  {
    Tokenize(source, file_name);
    while (!AtEnd())
      ParseTopLevel();
    // Done last, because a function declared early may get its body, and with it its calls,
    // further down in the text.
    CheckRecursion();
  }
  catch (const AbortParse&)
  {
    m_failed = true;
    // Tokenize can fail before it has stored any token, and Here() needs at least one.
    const Location where = m_tokens.empty() ? Location{} : Here();
    m_errors += (where.file ? *where.file : file_name) + "(" + std::to_string(where.line) + ", " +
                std::to_string(where.column) + "): error X3000: too many errors, stopped\n";
  }
  // Rounds up to a multiple of 16 by adding 15 and clearing the low four bits: 20 becomes 32, and
  // 32 stays 32.
  m_module.total_uniform_size = (m_uniform_offset + 15u) & ~15u;
  return !m_failed;
}

void Checker::ParseTopLevel()
{
  // AbortParse within the error limit, AbortAtEnd and a false from ParseGlobalDeclaration all lead
  // to the clean-up after the handlers. ParseNamespace calls this method again for its members, so
  // an error inside a namespace costs one member and not the whole of it.
  try
  {
    if (Accept(";"))
      return;
    if (PeekWord("namespace"))
      return ParseNamespace();
    if (PeekWord("struct"))
      return ParseStruct();
    if (PeekWord("technique"))
      return ParseTechnique();
    if (ParseGlobalDeclaration())
      return;
  }
  catch (const AbortParse&)
  {
    if (m_error_count > Parser::MAX_ERRORS)
      throw;
  }
  catch (const AbortAtEnd&)
  {
  }
  // A syntax error: the rest of the declaration is skipped.
  m_scopes.resize(1);
  // The exception may have come out of the middle of a function, a loop or an annotation, whose
  // closing lines did not run, so the state they would have restored is reset here.
  m_function = -1;
  m_loops = m_switches = 0;
  m_in_annotation = false;
  SkipDeclaration();
}

// Lengthens the prefix while the body is read: within `namespace A { namespace B {` Declare stores
// `x` as "A::B::x". The namespace itself is entered nowhere, so the same one can be opened again
// later.
void Checker::ParseNamespace()
{
  m_pos++;
  const Token name = ExpectIdentifier();
  Expect("{");
  const std::string outer = m_namespace;
  m_namespace += name.text + "::";
  Nest(LocationOf(name));
  Unnest unnest{m_depth};
  while (!AtEnd() && !Peek().Is("}"))
    ParseTopLevel();
  // Restored before the '}' is demanded, since a missing one throws and the prefix would otherwise
  // stay on the declarations that follow.
  m_namespace = outer;
  Expect("}");
}

// The struct is declared only after its body, so a member cannot have the struct's own type. Its
// symbol gets the size of the list as index, which is the place the push right after it fills.
void Checker::ParseStruct()
{
  m_pos++;
  const Token name = ExpectIdentifier();
  StructInfo info;
  info.name = name.text;
  info.unique_name = Qualified(name.text);
  Expect("{");
  while (!Accept("}"))
  {
    // At the end of the text this Expect reports the missing brace and throws, without which the
    // loop could run on. The other loops over braces do the same.
    if (AtEnd())
      Expect("}");
    ParseQualifiers();
    Type type;
    if (!ParseType(&type))
      SyntaxError(Here(), "syntax error: expected struct member type");
    do
    {
      const Token member = ExpectIdentifier();
      // A copy for each name, since an array size belongs to one member: in `float a[2], b;` b
      // stays a plain float.
      Type member_type = type;
      ParseArraySize(&member_type, false);
      std::string semantic;
      if (Accept(":"))
        semantic = ExpectIdentifier().text;
      if (member_type.IsVoid() || member_type.IsObject() || member_type.IsString())
        Error(LocationOf(member), 3038, "struct members cannot be of type " + Text(member_type));
      for (const StructMember& m : info.members)
      {
        if (m.name == member.text)
          Error(LocationOf(member), 3003, "redefinition of '" + member.text + "'");
      }
      info.members.push_back({member.text, member_type, std::move(semantic)});
    } while (Accept(","));
    Expect(";");
  }
  Accept(";");
  Declare(name.text, {Symbol::StructSymbol, static_cast<u32>(m_tree.structs.size())}, LocationOf(name));
  m_tree.structs.push_back(std::move(info));
}

// False after a syntax error from which the declaration is to be skipped.
bool Checker::ParseGlobalDeclaration()
{
  const u32 qualifiers = ParseQualifiers();
  Type type;
  if (!ParseType(&type))
  {
    // ParseType consumed nothing, so this is the token that should have been a type. A plain
    // identifier most likely names one that was not declared, hence the different message.
    const Token& t = Peek();
    Error(Here(), 3000,
          t.kind == TokenKind::Identifier ? "undeclared identifier or unknown type '" + t.text + "'" :
                                            "syntax error: unexpected " + Spelling(t));
    return false;
  }
  type.qualifiers = qualifiers;
  Token name;
  if (!RequireIdentifier(&name))
    return false;
  if (Peek().Is("("))
  {
    ParseFunction(type, name);
    return true;
  }
  ParseGlobalVariable(type, name);
  while (Accept(","))
  {
    if (!RequireIdentifier(&name))
      return false;
    ParseGlobalVariable(type, name);
  }
  return Require(";");
}

// Handles prototypes and definitions. The parameters get a scope that the body shares, so a local
// with a parameter's name is a redefinition. The function enters the tree before its body is read,
// so the body can already call it by name; CheckRecursion reports such calls later.
void Checker::ParseFunction(const Type& return_type, const Token& name)
{
  Function function;
  function.name = name.text;
  function.unique_name = Qualified(name.text);
  function.return_type = return_type;
  function.location = LocationOf(name);
  if (return_type.IsArray() || return_type.IsObject() || return_type.IsString())
    Error(function.location, 3038, "function cannot return " + Text(return_type));

  m_scopes.emplace_back();
  Expect("(");
  if (!Accept(")"))
  {
    if (PeekWord("void") && Peek(1).Is(")"))
      m_pos++;
    else
    {
      do
      {
        Variable param;
        u32 qualifiers = ParseQualifiers();
        if (!ParseType(&param.type))
          SyntaxError(Here(), "syntax error: expected parameter type");
        // A parameter without any direction is an input. Spelling that out here means later code
        // can rely on a direction being set.
        if ((qualifiers & QualInOut) == 0)
          qualifiers |= QualIn;
        param.type.qualifiers = qualifiers;
        const Token pname = ExpectIdentifier();
        param.name = param.unique_name = pname.text;
        param.location = LocationOf(pname);
        ParseArraySize(&param.type, false);
        if (Accept(":"))
          param.semantic = ExpectIdentifier().text;
        if (param.type.IsVoid() || param.type.IsString())
          Error(param.location, 3038, "parameters cannot be of type " + Text(param.type));
        // The place the parameter is about to take in the list, so nothing may be added to it
        // between here and the push.
        const u32 index = static_cast<u32>(m_tree.variables.size());
        Declare(pname.text, {Symbol::VariableSymbol, index}, param.location);
        m_tree.variables.push_back(std::move(param));
        function.parameters.push_back(index);
      } while (Accept(","));
      Expect(")");
    }
  }
  if (Accept(":"))
    function.return_semantic = ExpectIdentifier().text;

  // An earlier declaration of the same signature is completed, not repeated.
  auto& overloads = m_overloads[function.unique_name];
  // Overloads differ in the number and types of their parameters. The return type plays no part in
  // the comparison, so a declaration that differs in it alone is reported below instead of
  // becoming a new overload.
  s32 index = -1;
  for (u32 other : overloads)
  {
    const Function& f = m_tree.functions[other];
    bool same = f.parameters.size() == function.parameters.size();
    for (size_t i = 0; same && i < f.parameters.size(); i++)
      same = m_tree.variables[f.parameters[i]].type.SameAs(m_tree.variables[function.parameters[i]].type);
    if (same)
      index = static_cast<s32>(other);
  }
  const bool has_body = Peek().Is("{");
  if (index >= 0)
  {
    if (has_body && m_tree.functions[index].body)
      Error(function.location, 3003, "redefinition of '" + function.name + "'");
    else if (!m_tree.functions[index].return_type.SameAs(return_type))
      Error(function.location, 3003, "'" + function.name + "': function return type differs from earlier declaration");
    if (has_body)
    {
      // The body refers to parameters by the variable indices made for this declaration, so those
      // must replace the ones from the prototype.
      m_tree.functions[index].parameters = function.parameters;
      m_tree.functions[index].location = function.location;
      m_tree.functions[index].return_semantic = function.return_semantic;
    }
  }
  else
  {
    index = static_cast<s32>(m_tree.functions.size());
    overloads.push_back(static_cast<u32>(index));
    if (overloads.size() == 1)
    {
      // Written into the global scope directly, because Declare would use the parameter scope that
      // is on top now. Only the first overload makes a symbol. Emplace changes nothing when a
      // variable or struct already has the name, which the test of `kind` then shows.
      m_scopes[0].emplace(function.unique_name, Symbol{Symbol::FunctionSymbol, static_cast<u32>(index)});
      const auto it = m_scopes[0].find(function.unique_name);
      if (it->second.kind != Symbol::FunctionSymbol)
        Error(function.location, 3003, "redefinition of '" + function.name + "'");
    }
    m_tree.functions.push_back(std::move(function));
  }
  if (!has_body)
  {
    m_scopes.pop_back();
    Expect(";");
    return;
  }
  // Set for the body alone: `return` finds the expected type through it, and ParseCall records it
  // as the caller.
  m_function = index;
  StmtPtr body = ParseBlock(false);
  m_function = -1;
  m_scopes.pop_back();
  m_tree.functions[index].body = std::move(body);
}

// Returns an empty list when no '<' follows. Inside, each entry is a name with or without a type,
// a constant value and a ';'. m_in_annotation keeps a '>' from being taken as an operator while
// the values are read.
std::vector<Annotation> Checker::ParseAnnotations()
{
  std::vector<Annotation> annotations;
  if (!Accept("<"))
    return annotations;
  const bool old = m_in_annotation;
  m_in_annotation = true;
  while (!Accept(">"))
  {
    if (AtEnd())
      Expect(">");
    Annotation annotation;
    // Effects in the wild leave the type out ("ui_min = 0.0;"): the value's type is the annotation's.
    const bool untyped = Peek().kind == TokenKind::Identifier && Peek(1).Is("=");
    if (!untyped && !ParseType(&annotation.type))
      SyntaxError(Here(), "syntax error: expected annotation type");
    const Token name = ExpectIdentifier();
    annotation.name = name.text;
    Expect("=");
    const Location where = Here();
    if (untyped)
    {
      ExprPtr value = Peek().kind == TokenKind::StringLiteral ? ParsePrimary() : ParseTernary();
      const Type& type = value->type;
      if (IsInvalid(*value))
        ;
      else if (!type.IsString() && (!type.IsNumeric() || type.IsArray() || type.Components() > 16))
        Error(LocationOf(name), 3038, "annotations cannot be of type " + Text(type));
      else if (!value->is_constant)
        Error(where, 3011, "value must be a literal expression");
      else
      {
        // Built anew from base and dimensions, so the `const` that a literal's type carries does
        // not end up on the annotation.
        annotation.type = Type::Matrix(type.base, type.rows, type.cols);
        annotation.value = std::move(value->value);
      }
    }
    else if (annotation.type.IsString())
    {
      if (Peek().kind != TokenKind::StringLiteral)
        SyntaxError(where, "expected string literal");
      ExprPtr value = ParsePrimary();
      annotation.value = std::move(value->value);
    }
    else
    {
      ExprPtr value = ParseTernary();
      if (!annotation.type.IsNumeric() || annotation.type.IsArray() || annotation.type.Components() > 16)
        Error(LocationOf(name), 3038, "annotations cannot be of type " + Text(annotation.type));
      else if (!IsInvalid(*value))
      {
        // Convert folds constants as it goes, so `int x = 1.5;` is stored as 1, with a warning
        // about the loss.
        value = Convert(std::move(value), annotation.type, false, where);
        if (!value->is_constant)
        {
          if (!IsInvalid(*value))
            Error(where, 3011, "value must be a literal expression");
        }
        else
          annotation.value = std::move(value->value);
      }
    }
    Expect(";");
    annotations.push_back(std::move(annotation));
  }
  m_in_annotation = old;
  return annotations;
}

// Reads the name of an object whose type lies between `low` and `high`. This compares BaseType
// values, so the types of one family must stand next to each other in that enum. Returns the
// qualified name, however the reference was written, or an empty string after an error.
std::string Checker::ParseObjectReference(BaseType low, BaseType high, const char* what)
{
  Token first;
  const std::string name = ParseQualifiedName(&first);
  const Symbol* symbol = Lookup(name);
  if (!symbol)
  {
    Error(LocationOf(first), 3004, "undeclared identifier '" + name + "'");
    return {};
  }
  if (symbol->kind != Symbol::VariableSymbol || m_tree.variables[symbol->index].type.base < low ||
      m_tree.variables[symbol->index].type.base > high)
  {
    Error(LocationOf(first), 3020, std::string("type mismatch, expected ") + what);
    return {};
  }
  return m_tree.variables[symbol->index].unique_name;
}

void Checker::ParseTextureProperties(TextureInfo& texture)
{
  while (!Accept("}"))
  {
    if (AtEnd())
      Expect("}");
    const Token property = ExpectIdentifier();
    Expect("=");
    if (property.text == "Format")
    {
      const Token value = ExpectIdentifier();
      const int format = FindName(FORMAT_NAMES, value.text);
      if (format < 0)
        Error(LocationOf(value), 3004, "unknown texture format '" + value.text + "'");
      else
        texture.format = static_cast<TextureFormat>(format + 1);
    }
    else if (property.text == "Width")
      texture.width = ParseConstantUint("texture width", 1, Parser::MAX_TEXTURE_SIZE);
    else if (property.text == "Height")
      texture.height = ParseConstantUint("texture height", 1, Parser::MAX_TEXTURE_SIZE);
    else if (property.text == "Depth")
      texture.depth = ParseConstantUint("texture depth", 1, Parser::MAX_TEXTURE_SIZE);
    else if (property.text == "MipLevels")
      texture.levels = ParseConstantUint("mip level count", 1, 15);
    else
    {
      Error(LocationOf(property), 3004, "unrecognized property '" + property.text + "'");
      // Skips the value with its ';' but not a closing '}', so the loop goes on and can report
      // further properties of the same block.
      SkipStatement();
      continue;
    }
    Expect(";");
  }
}

void Checker::ParseSamplerProperties(SamplerInfo& sampler, const Location& where)
{
  bool has_texture = false;
  int filters[3] = {1, 1, 1}; // min, mag, mip: 0 point, 1 linear, 2 anisotropic
  while (!Accept("}"))
  {
    if (AtEnd())
      Expect("}");
    const Token property = ExpectIdentifier();
    Expect("=");
    const std::string& p = property.text;
    if (p == "Texture")
    {
      has_texture = true;
      sampler.texture_name = ParseObjectReference(BaseType::Texture1D, BaseType::Texture3D, "texture");
    }
    else if (p == "AddressU" || p == "AddressV" || p == "AddressW")
    {
      // Two lists in step, since WRAP and REPEAT mean the same mode and the position alone cannot
      // serve as the value.
      static constexpr const char* names[] = {"WRAP", "REPEAT", "MIRROR", "CLAMP", "BORDER"};
      static constexpr AddressMode modes[] = {AddressMode::Wrap, AddressMode::Wrap, AddressMode::Mirror,
                                              AddressMode::Clamp, AddressMode::Border};
      const Token value = ExpectIdentifier();
      const int i = FindName(names, value.text);
      if (i < 0)
        Error(LocationOf(value), 3004, "unknown address mode '" + value.text + "'");
      else
        (p == "AddressU" ? sampler.address_u : p == "AddressV" ? sampler.address_v : sampler.address_w) = modes[i];
    }
    else if (p == "MinFilter" || p == "MagFilter" || p == "MipFilter")
    {
      static constexpr const char* names[] = {"POINT", "LINEAR", "ANISOTROPIC"};
      const Token value = ExpectIdentifier();
      const int i = FindName(names, value.text);
      if (i < 0)
        Error(LocationOf(value), 3004, "unknown filter mode '" + value.text + "'");
      else
        filters[p == "MinFilter" ? 0 : p == "MagFilter" ? 1 : 2] = i;
    }
    else if (p == "SRGBTexture" && Peek().kind == TokenKind::Identifier && FindName(BOOL_NAMES, Peek().text) >= 0)
    {
      // Takes TRUE and FALSE in any mix of cases, where ParsePrimary knows only the lower-case
      // words as literals. Other constants go to the branch below.
      sampler.srgb = FindName(BOOL_NAMES, Next().text) == 1;
    }
    else if (p == "MinLOD" || p == "MaxLOD" || p == "MipLODBias" || p == "SRGBTexture")
    {
      const Location at = Here();
      const Type target = p == "SRGBTexture" ? Type::Scalar(BaseType::Bool) : Type::Scalar(BaseType::Float);
      // An explicit conversion, so values of other numeric types are taken without a warning:
      // `SRGBTexture = 1` gives true.
      ExprPtr value = Convert(ParseTernary(), target, true, at);
      if (!value->is_constant)
      {
        if (!IsInvalid(*value))
          Error(at, 3011, "value must be a literal expression");
      }
      else if (p == "SRGBTexture")
        sampler.srgb = value->value.words[0].as_uint != 0;
      else
        (p == "MinLOD" ? sampler.min_lod : p == "MaxLOD" ? sampler.max_lod : sampler.lod_bias) =
          value->value.words[0].as_float;
    }
    else
    {
      Error(LocationOf(property), 3004, "unrecognized property '" + p + "'");
      SkipStatement();
      continue;
    }
    Expect(";");
  }
  // The modes pack into a D3D11 filter number, min at bit 4, mag at bit 2 and mip at bit 0:
  // linear, point, linear gives 0x10 | 0 | 1 = 0x11, MinLinearMagPointMipLinear. This works for 0
  // and 1 only, so the value 2 in any place selects the one anisotropic mode for all.
  if (filters[0] == 2 || filters[1] == 2 || filters[2] == 2)
    sampler.filter = FilterMode::Anisotropic;
  else
    sampler.filter = static_cast<FilterMode>((filters[0] << 4) | (filters[1] << 2) | filters[2]);
  if (!has_texture)
    Error(where, 3012, "missing 'Texture' property for '" + sampler.name + "'");
}

void Checker::ParseStorageProperties(StorageInfo& storage, const Location& where)
{
  bool has_texture = false;
  while (!Accept("}"))
  {
    if (AtEnd())
      Expect("}");
    const Token property = ExpectIdentifier();
    Expect("=");
    // The assignment is evaluated only after the name has matched, and its value is true, so it
    // does nothing but note that the property was seen.
    if (property.text == "Texture" && (has_texture = true))
      storage.texture_name = ParseObjectReference(BaseType::Texture1D, BaseType::Texture3D, "texture");
    else if (property.text == "MipLevel")
      storage.level = ParseConstantUint("mip level", 0, 14);
    else
    {
      Error(LocationOf(property), 3004, "unrecognized property '" + property.text + "'");
      SkipStatement();
      continue;
    }
    Expect(";");
  }
  if (!has_texture)
    Error(where, 3012, "missing 'Texture' property for '" + storage.name + "'");
}

// Reads what follows a global's name in fixed order: array size, semantic, annotations, then a
// property block or an initializer. Textures, samplers and storages go into the module's lists,
// and `object` keeps the position there; numeric globals that count as uniforms pass through
// AddUniform. `type` is a copy, so the changes made for one name do not reach the next.
void Checker::ParseGlobalVariable(Type type, const Token& name)
{
  Variable variable;
  variable.name = name.text;
  variable.unique_name = Qualified(name.text);
  variable.location = LocationOf(name);
  variable.global = true;
  ParseArraySize(&type, true);
  if (Accept(":"))
    variable.semantic = ExpectIdentifier().text;
  std::vector<Annotation> annotations = ParseAnnotations();

  const bool is_static = type.Has(QualStatic);
  if (type.IsVoid() || type.IsString())
    Error(variable.location, 3038, "variables cannot be of type " + Text(type));
  // Globals are uniforms unless static, objects or shared by a compute group.
  if (!type.IsObject() && !is_static && !type.Has(QualGroupShared))
    type.qualifiers |= QualUniform;
  variable.type = type;

  std::string initializer_text;
  if (type.IsTexture())
  {
    TextureInfo texture;
    texture.name = variable.name;
    texture.unique_name = variable.unique_name;
    texture.semantic = variable.semantic;
    texture.annotations = std::move(annotations);
    if (Accept("{"))
      ParseTextureProperties(texture);
    if (type.IsArray())
      Error(variable.location, 3038, "texture arrays are not supported");
    // Both `texture` and `texture2D` read as Texture2D; a Depth above 1 makes the variable a 3D
    // texture.
    if (type.base == BaseType::Texture2D && texture.depth > 1)
      variable.type.base = BaseType::Texture3D;
    variable.object = static_cast<s32>(m_module.textures.size());
    m_module.textures.push_back(std::move(texture));
  }
  else if (type.IsSampler())
  {
    SamplerInfo sampler;
    sampler.name = variable.name;
    sampler.unique_name = variable.unique_name;
    sampler.annotations = std::move(annotations);
    // The block is required here and for storages, as both must name their texture, while a
    // texture can do without one and keep the default properties.
    Expect("{");
    ParseSamplerProperties(sampler, variable.location);
    if (type.IsArray())
      Error(variable.location, 3038, "sampler arrays are not supported");
    variable.object = static_cast<s32>(m_module.samplers.size());
    m_module.samplers.push_back(std::move(sampler));
  }
  else if (type.IsStorage())
  {
    StorageInfo storage;
    storage.name = variable.name;
    storage.unique_name = variable.unique_name;
    Expect("{");
    ParseStorageProperties(storage, variable.location);
    variable.object = static_cast<s32>(m_module.storages.size());
    m_module.storages.push_back(std::move(storage));
  }
  else if (Peek().Is("="))
  {
    // Remembers the spelling when the initializer is one identifier and nothing more: `= NAME;`
    // keeps "NAME", while `= NAME + 1;` leaves the text empty.
    if (Peek(1).kind == TokenKind::Identifier && (Peek(2).Is(";") || Peek(2).Is(",")))
      initializer_text = Peek(1).text;
    ParseInitializer(variable);
  }
  // ParseInitializer has given `[]` its length if there was a fitting value. After the error a
  // length of 1 keeps the size computations below usable.
  if (variable.type.array_length == Type::UNSIZED)
  {
    Error(variable.location, 3074, "implicit array missing initial value");
    variable.type.array_length = 1;
  }

  const u32 index = static_cast<u32>(m_tree.variables.size());
  if (variable.type.Has(QualUniform))
  {
    if (!variable.type.IsNumeric())
      Error(variable.location, 3038, "uniforms cannot be of type " + Text(variable.type));
    else
      AddUniform(variable, std::move(annotations), initializer_text);
  }
  else if (variable.type.Has(QualConst) && !variable.initializer && !variable.type.IsObject())
    Error(variable.location, 3012, "missing initial value for '" + variable.name + "'");
  // Declared after the initializer has been read, so the initializer cannot mean this variable.
  // The index was taken above and must still be the size of the list at the push.
  Declare(variable.name, {Symbol::VariableSymbol, index}, variable.location);
  m_tree.variables.push_back(std::move(variable));
  m_tree.globals.push_back(index);
}

// Places the variable behind the uniforms before it, by its std140 size and alignment, in the
// order of declaration. One that does not fit is reported and leaves the offset and the module
// unchanged.
void Checker::AddUniform(Variable& variable, std::vector<Annotation> annotations, const std::string& initializer_text)
{
  UniformInfo uniform;
  uniform.name = variable.unique_name;
  uniform.type = variable.type;
  uniform.size = Std140Size(variable.type);
  const u32 align = Std140Alignment(variable.type);
  // Rounds up to a multiple of `align`, which must be a power of two: with 20 bytes used and an
  // alignment of 16, (20 + 15) & ~15 = 32. The 64 bits keep this sum and the one below from
  // wrapping before the limit is tested.
  const u64 offset = (static_cast<u64>(m_uniform_offset) + align - 1) & ~static_cast<u64>(align - 1);
  if (offset + uniform.size > MAX_UNIFORM_BUFFER_SIZE)
  {
    Error(variable.location, 3059, "uniforms exceed the uniform buffer's " +
                                     std::to_string(MAX_UNIFORM_BUFFER_SIZE) + " bytes");
    return;
  }
  uniform.offset = static_cast<u32>(offset);
  m_uniform_offset = uniform.offset + uniform.size;
  uniform.annotations = std::move(annotations);
  if (variable.initializer)
  {
    const Expr& init = *variable.initializer;
    if (!init.is_constant)
    {
      if (!IsInvalid(init))
        Error(variable.location, 3011, "initial value must be a literal expression");
    }
    else
    {
      uniform.has_initializer_value = true;
      uniform.initializer_text = initializer_text;
      const u32 components = variable.type.Components();
      // Copies the components without padding, so the values of a float3 array of two are six
      // words in a row, whatever their spacing in the buffer.
      auto append = [&](const Constant& c) {
        for (u32 i = 0; i < components && i < 16; i++)
          uniform.initializer_value.push_back(c.words[i].as_uint);
      };
      if (variable.type.IsArray())
      {
        for (const Constant& element : init.value.elements)
          append(element);
      }
      else
        append(init.value);
    }
  }
  variable.uniform = static_cast<s32>(m_module.uniforms.size());
  m_module.uniforms.push_back(std::move(uniform));
}

// The technique joins the module only after its closing brace, so an error that throws on the way
// leaves it out as a whole.
void Checker::ParseTechnique()
{
  m_pos++;
  TechniqueInfo technique;
  const Token name = ExpectIdentifier();
  technique.name = name.text;
  technique.annotations = ParseAnnotations();
  Expect("{");
  while (!Accept("}"))
  {
    if (AtEnd())
      Expect("}");
    const Token pass_word = ExpectIdentifier();
    if (pass_word.text != "pass")
      SyntaxError(LocationOf(pass_word), "syntax error: expected 'pass'");
    PassInfo pass;
    if (Peek().kind == TokenKind::Identifier)
      pass.name = Next().text;
    const Location where = LocationOf(pass_word);
    Expect("{");
    ParsePass(pass);
    // A pass with a compute shader needs no other; without one it must name both a vertex and a
    // pixel shader.
    if (pass.cs_entry_point.empty() && (pass.vs_entry_point.empty() || pass.ps_entry_point.empty()))
      Error(where, 3012, "pass is missing 'VertexShader' or 'PixelShader' property");
    technique.passes.push_back(std::move(pass));
  }
  m_module.techniques.push_back(std::move(technique));
}

// State names are matched ignoring case, unlike the property names of textures and samplers. A
// state that is given twice keeps the later value.
void Checker::ParsePass(PassInfo& pass)
{
  while (!Accept("}"))
  {
    if (AtEnd())
      Expect("}");
    const Token state = ExpectIdentifier();
    const std::string& s = state.text;
    Expect("=");
    const Location where = Here();
    // Takes one of `names`, whose position plus `base` is the value, or else a constant
    // expression: with BLEND_OP_NAMES and base 1, both MAX and 5 give 5. An identifier that is not
    // in the list is read as an expression and may name a constant. *out is left alone after an
    // error.
    auto enum_or_value = [&](const auto& names, int base, u32* out) {
      if (Peek().kind == TokenKind::Identifier)
      {
        const int i = FindName(names, Peek().text);
        if (i >= 0)
        {
          m_pos++;
          *out = static_cast<u32>(i + base);
          return;
        }
      }
      ExprPtr value = ParseTernary();
      s64 v = 0;
      if (!ConstantInt(*value, &v))
      {
        if (!IsInvalid(*value))
          Error(where, 3011, "value must be a literal expression or one of the state's names");
        return;
      }
      *out = static_cast<u32>(v);
    };
    // Stores the qualified name, whichever way the function was referred to, so functions of one
    // name in different namespaces stay apart.
    auto entry_point = [&](std::string* out) {
      Token first;
      const std::string name = ParseQualifiedName(&first);
      const Symbol* symbol = Lookup(name);
      if (!symbol || symbol->kind != Symbol::FunctionSymbol)
        Error(LocationOf(first), 3004, "undeclared identifier '" + name + "', expected function name");
      else
        *out = m_tree.functions[symbol->index].unique_name;
    };
    if (EqualsNoCase(s, "VertexShader"))
      entry_point(&pass.vs_entry_point);
    else if (EqualsNoCase(s, "PixelShader"))
      entry_point(&pass.ps_entry_point);
    else if (EqualsNoCase(s, "ComputeShader"))
      entry_point(&pass.cs_entry_point);
    else if (EqualsNoCase(s.substr(0, std::min<size_t>(s.size(), 12)), "RenderTarget") &&
             (s.size() == 12 || (s.size() == 13 && s[12] >= '0' && s[12] <= '7')))
    {
      // `RenderTarget` alone has 12 characters and means target 0; in `RenderTarget3` the digit at
      // position 12 is the target.
      const size_t target = s.size() == 12 ? 0 : static_cast<size_t>(s[12] - '0');
      const std::string name = ParseObjectReference(BaseType::Texture1D, BaseType::Texture3D, "texture");
      // Marks the texture itself as well, because the module's record has to say that it is
      // rendered to. An empty name comes from a reference already reported and matches nothing.
      for (TextureInfo& t : m_module.textures)
      {
        if (t.unique_name == name && !name.empty())
        {
          if (!t.semantic.empty())
            Error(where, 3020, "cannot use texture with semantic '" + t.semantic + "' as a render target");
          t.render_target = true;
        }
      }
      pass.render_target_names[target] = name;
    }
    else
    {
      u32 value = 0;
      // enum_or_value needs a list of names, so states that take plain numbers are given this one
      // too.
      const auto& none = BOOL_NAMES;
      if (EqualsNoCase(s, "ClearRenderTargets") || EqualsNoCase(s, "SRGBWriteEnable") ||
          EqualsNoCase(s, "BlendEnable"))
      {
        enum_or_value(none, 0, &value);
        (EqualsNoCase(s, "ClearRenderTargets") ? pass.clear_render_targets :
         EqualsNoCase(s, "SRGBWriteEnable")    ? pass.srgb_write_enable :
                                                 pass.blend_enable) = value != 0;
      }
      else if (EqualsNoCase(s, "SrcBlend") || EqualsNoCase(s, "DestBlend") || EqualsNoCase(s, "SrcBlendAlpha") ||
               EqualsNoCase(s, "DestBlendAlpha"))
      {
        enum_or_value(BLEND_NAMES, 0, &value);
        // Tested before the cast, since a plain number need not be a value of the enum. A negative
        // one has become large in the unsigned `value` and fails as well.
        if (value > 9)
          Error(where, 3059, "blend factor must be between 0 and 9");
        else
          (EqualsNoCase(s, "SrcBlend")      ? pass.src_blend :
           EqualsNoCase(s, "DestBlend")     ? pass.dest_blend :
           EqualsNoCase(s, "SrcBlendAlpha") ? pass.src_blend_alpha :
                                              pass.dest_blend_alpha) = static_cast<BlendFactor>(value);
      }
      else if (EqualsNoCase(s, "BlendOp") || EqualsNoCase(s, "BlendOpAlpha"))
      {
        enum_or_value(BLEND_OP_NAMES, 1, &value);
        if (value < 1 || value > 5)
          Error(where, 3059, "blend operation must be between 1 and 5");
        else
          (EqualsNoCase(s, "BlendOp") ? pass.blend_op : pass.blend_op_alpha) = static_cast<BlendOp>(value);
      }
      else if (EqualsNoCase(s, "RenderTargetWriteMask") || EqualsNoCase(s, "ColorWriteMask"))
      {
        enum_or_value(none, 0, &value);
        pass.color_write_mask = static_cast<u8>(value & 0xF);
      }
      else if (EqualsNoCase(s, "PrimitiveTopology"))
      {
        enum_or_value(TOPOLOGY_NAMES, 1, &value);
        if (value < 1 || value > 5)
          Error(where, 3059, "primitive topology must be between 1 and 5");
        else
          pass.topology = static_cast<PrimitiveTopology>(value);
      }
      else if (EqualsNoCase(s, "VertexCount"))
      {
        enum_or_value(none, 0, &value);
        pass.num_vertices = value;
      }
      else if (FindName(IGNORED_STATES, s) >= 0)
      {
        // A single name is dropped without a look-up: a word such as KEEP is in none of the lists
        // and would be reported as undeclared.
        if (Peek().kind == TokenKind::Identifier && Peek(1).Is(";"))
          m_pos++;
        else
          enum_or_value(none, 0, &value);
      }
      else
      {
        Error(LocationOf(state), 3004, "unrecognized pass state '" + s + "'");
        SkipStatement();
        continue;
      }
    }
    Expect(";");
  }
}

void Checker::CheckRecursion()
{
  // Depth-first search over the call graph; a call reaching a function still on the path closes a cycle.
  const size_t n = m_tree.functions.size();
  // The edges point into m_calls, which no longer grows by the time this runs.
  std::vector<std::vector<const Call*>> edges(n);
  for (const Call& call : m_calls)
    edges[call.caller].push_back(&call);
  std::vector<u8> state(n, 0); // 0 unseen, 1 on path, 2 done
  // The path is kept in a vector instead of the call stack, so a long chain of calls in the effect
  // cannot exhaust the latter. `next` is the first edge of the function that has not been
  // followed.
  struct Frame
  {
    u32 function;
    size_t next;
  };
  for (u32 root = 0; root < n; root++)
  {
    if (state[root] != 0)
      continue;
    std::vector<Frame> stack{{root, 0}};
    state[root] = 1;
    while (!stack.empty())
    {
      Frame& top = stack.back();
      // Every call of this function has been followed. It leaves the path, and state 2 spares
      // later callers a second visit.
      if (top.next == edges[top.function].size())
      {
        state[top.function] = 2;
        stack.pop_back();
        continue;
      }
      // `next` is moved on at once, because the push below may relocate the frames and `top` must
      // not be used after it.
      const Call* call = edges[top.function][top.next++];
      // If f calls g and g calls f, the search from f puts g on the path and then meets f in state
      // 1, so the call inside g is the one reported.
      if (state[call->callee] == 1)
        Error(call->where, 3500, "recursive function calls are not allowed");
      else if (state[call->callee] == 0)
      {
        state[call->callee] = 1;
        stack.push_back({call->callee, 0});
      }
    }
  }
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Statements

Checker::StmtPtr Checker::ParseBlock(bool new_scope)
{
  // Without `new_scope` the caller has made the scope, as ParseFunction does for the parameters.
  // Statements that come back null, being empty or skipped after an error, are left out of the
  // block.
  auto block = std::make_unique<Stmt>();
  block->kind = StmtKind::Block;
  block->location = Here();
  Expect("{");
  if (new_scope)
    m_scopes.emplace_back();
  while (!Accept("}"))
  {
    if (AtEnd())
      Expect("}");
    if (StmtPtr s = ParseStatement())
      block->body.push_back(std::move(s));
  }
  if (new_scope)
    m_scopes.pop_back();
  return block;
}

// Returns null for an empty statement and for one skipped after a syntax error. An exception can
// come from any depth inside, so the number of scopes and the loop and switch counts are noted
// first and `recover` returns to them.
Checker::StmtPtr Checker::ParseStatement()
{
  const Location where = Here();
  // Stands outside of the try block, so the error for nesting too deeply is handled by the
  // construct around this statement.
  Nest(where);
  Unnest unnest{m_depth};
  const size_t scopes = m_scopes.size();
  const u32 loops = m_loops, switches = m_switches;
  // After a syntax error the statement is skipped; at the end of the text the enclosing construct gives up too.
  const auto recover = [&]() -> StmtPtr {
    m_scopes.resize(scopes);
    m_loops = loops;
    m_switches = switches;
    m_in_annotation = false;
    if (AtEnd())
      throw AbortAtEnd{};
    SkipStatement();
    return nullptr;
  };
  try
  {
    u32 attributes = 0, unroll = 0;
    // Several attributes may follow one another, each in its own brackets. An unknown one only
    // draws a warning, and any argument is read as a constant whatever the attribute.
    while (Peek().Is("["))
    {
      m_pos++;
      static constexpr std::pair<const char*, u32> names[] = {{"unroll", AttrUnroll},   {"loop", AttrLoop},
                                                              {"flatten", AttrFlatten}, {"branch", AttrBranch},
                                                              {"forcecase", AttrForceCase},
                                                              {"fastopt", AttrFastOpt}};
      const Token attribute = ExpectIdentifier();
      bool known = false;
      for (const auto& [name, bit] : names)
      {
        if (attribute.text == name)
        {
          attributes |= bit;
          known = true;
        }
      }
      if (!known)
        Warning(LocationOf(attribute), 3554, "unknown attribute '" + attribute.text + "'");
      if (Accept("("))
      {
        unroll = ParseConstantUint("unroll count", 0, 65536);
        Expect(")");
      }
      Expect("]");
    }

    auto s = std::make_unique<Stmt>();
    s->location = where;
    s->attributes = attributes;
    s->unroll_count = unroll;
    if (Peek().Is("{"))
    {
      // A block is a statement of its own and takes the attributes over; the one prepared in `s`
      // is dropped.
      StmtPtr block = ParseBlock(true);
      block->attributes = attributes;
      return block;
    }
    if (Accept(";"))
      return nullptr;
    // Reads the parenthesized condition of if, while and do as a bool. An invalid one is handed
    // back without another message, so the statement is still built and the errors in its body are
    // found in the same run.
    auto condition = [&]() {
      Expect("(");
      const Location at = Here();
      ExprPtr e = ParseExpression();
      Expect(")");
      if (IsInvalid(*e))
        return e;
      if (!e->type.IsScalar())
      {
        Error(at, 3019, "if statement conditional expressions must evaluate to a scalar");
        return Invalid(at);
      }
      return Convert(std::move(e), Type::Scalar(BaseType::Bool), false, at);
    };
    if (AcceptWord("if"))
    {
      s->kind = StmtKind::If;
      s->expr = condition();
      // The first entry of `body` is the branch for true, the second, when present, the one for
      // `else`. Either may be null for an empty statement.
      s->body.push_back(ParseStatement());
      if (AcceptWord("else"))
        s->body.push_back(ParseStatement());
      return s;
    }
    if (AcceptWord("while"))
    {
      s->kind = StmtKind::While;
      s->expr = condition();
      m_loops++;
      s->body.push_back(ParseStatement());
      m_loops--;
      return s;
    }
    if (AcceptWord("do"))
    {
      s->kind = StmtKind::DoWhile;
      m_loops++;
      s->body.push_back(ParseStatement());
      m_loops--;
      if (!AcceptWord("while"))
        SyntaxError(Here(), "syntax error: expected 'while'");
      s->expr = condition();
      if (!Require(";"))
        return recover();
      return s;
    }
    if (AcceptWord("for"))
    {
      s->kind = StmtKind::For;
      // One scope for header and body, so the loop variable ends with the loop. A missing first
      // part puts a null in its place, which keeps body[0] the initialization and body[1] the loop
      // body.
      m_scopes.emplace_back();
      Expect("(");
      if (Accept(";"))
        s->body.push_back(nullptr);
      else if (IsTypeStart())
        s->body.push_back(ParseDeclarationStatement());
      else
      {
        auto init = std::make_unique<Stmt>();
        init->kind = StmtKind::Expression;
        init->location = Here();
        init->expr = ParseExpression();
        Expect(";");
        s->body.push_back(std::move(init));
      }
      // The condition and the step may each be left out; `expr` and `step` then stay null.
      if (!Peek().Is(";"))
      {
        const Location at = Here();
        ExprPtr e = ParseExpression();
        if (!IsInvalid(*e) && !e->type.IsScalar())
          Error(at, 3019, "for statement conditional expressions must evaluate to a scalar");
        else if (!IsInvalid(*e))
          e = Convert(std::move(e), Type::Scalar(BaseType::Bool), false, at);
        s->expr = std::move(e);
      }
      Expect(";");
      if (!Peek().Is(")"))
        s->step = ParseExpression();
      Expect(")");
      m_loops++;
      s->body.push_back(ParseStatement());
      m_loops--;
      m_scopes.pop_back();
      return s;
    }
    if (AcceptWord("switch"))
    {
      s->kind = StmtKind::Switch;
      Expect("(");
      const Location at = Here();
      ExprPtr e = ParseExpression();
      Expect(")");
      if (!IsInvalid(*e) && !(e->type.IsScalar() && e->type.IsIntegral()))
        Error(at, 3019, "switch statement expression must evaluate to an integer scalar");
      s->expr = std::move(e);
      Expect("{");
      m_switches++;
      // The cases share one scope, so a variable declared under one label is known under those
      // after it.
      m_scopes.emplace_back();
      bool has_default = false;
      while (!Accept("}"))
      {
        if (AtEnd())
          Expect("}");
        if (!PeekWord("case") && !PeekWord("default"))
        {
          // Statements are added to the last case read, so one before the first label has nowhere
          // to go.
          if (s->cases.empty())
            SyntaxError(Here(), "syntax error: expected 'case' or 'default'");
          if (StmtPtr body = ParseStatement())
            s->cases.back().body.push_back(std::move(body));
          continue;
        }
        // Labels in a row make one case: `case 1: case 2: a; default: b;` gives two entries, the
        // first with the labels 1 and 2, the second marked as default.
        SwitchCase c;
        while (PeekWord("case") || PeekWord("default"))
        {
          const Location label_at = Here();
          if (AcceptWord("default"))
          {
            if (has_default)
              Error(label_at, 3532, "duplicate default label in switch statement");
            has_default = true;
            c.is_default = true;
          }
          else
          {
            m_pos++;
            const Location value_at = Here();
            ExprPtr value = ParseTernary();
            s64 v = 0;
            if (!ConstantInt(*value, &v))
              Error(value_at, 3020, "non-literal case expression");
            Constant label;
            // Kept in 32 bits as an int, so a uint label of 4294967295 keeps its bits and reads as
            // -1.
            label.words[0].as_int = static_cast<s32>(v);
            c.labels.push_back(label);
          }
          Expect(":");
        }
        s->cases.push_back(std::move(c));
      }
      m_scopes.pop_back();
      m_switches--;
      return s;
    }
    if (AcceptWord("break"))
    {
      s->kind = StmtKind::Break;
      if (m_loops == 0 && m_switches == 0)
        Error(where, 3518, "break must be inside loop or switch");
      if (!Require(";"))
        return recover();
      return s;
    }
    if (AcceptWord("continue"))
    {
      s->kind = StmtKind::Continue;
      if (m_loops == 0)
        Error(where, 3519, "continue must be inside loop");
      if (!Require(";"))
        return recover();
      return s;
    }
    if (AcceptWord("discard"))
    {
      s->kind = StmtKind::Discard;
      if (!Require(";"))
        return recover();
      return s;
    }
    if (AcceptWord("return"))
    {
      s->kind = StmtKind::Return;
      // Statements are parsed inside function bodies only, so m_function is a valid index. The
      // reference holds through the expression below, as no function is added while a body is
      // read.
      const Type& expected = m_tree.functions[m_function].return_type;
      if (!Peek().Is(";"))
      {
        const Location at = Here();
        // Parsed in a void function as well, so that its tokens are consumed and its own errors
        // reported.
        ExprPtr e = ParseExpression();
        if (expected.IsVoid())
        {
          if (!IsInvalid(*e))
            Error(at, 3079, "void functions cannot return a value");
        }
        else if (!IsInvalid(*e))
          e = Convert(std::move(e), expected, false, at);
        s->expr = std::move(e);
      }
      else if (!expected.IsVoid())
        Error(where, 3080, "function must return a value");
      if (!Require(";"))
        return recover();
      return s;
    }
    // The keywords are dealt with by now. A qualifier or type begins a declaration, and anything
    // else is read as an expression.
    if (IsTypeStart())
      return ParseDeclarationStatement();
    s->kind = StmtKind::Expression;
    s->expr = ParseExpression();
    if (!Require(";"))
      return recover();
    return s;
  }
  catch (const AbortParse&)
  {
    // Beyond the error limit the whole parse ends; otherwise this one statement is skipped and the
    // block goes on behind it.
    if (m_error_count > Parser::MAX_ERRORS)
      throw;
  }
  return recover();
}

Checker::StmtPtr Checker::ParseDeclarationStatement()
{
  auto s = std::make_unique<Stmt>();
  s->kind = StmtKind::Declaration;
  s->location = Here();
  const u32 qualifiers = ParseQualifiers();
  if (PeekWord("struct"))
    SyntaxError(Here(), "local structs are not supported");
  Type type;
  if (!ParseType(&type))
    SyntaxError(Here(), "syntax error: expected type");
  type.qualifiers = qualifiers;
  // Reported without throwing, so the names are still declared and their later uses do not count
  // as undeclared.
  if (type.IsVoid() || type.IsObject() || type.IsString())
    Error(s->location, 3038, "local variables cannot be of type " + Text(type));
  s->variables = ParseLocalVariables(type);
  Expect(";");
  return s;
}

// Every variable of the effect lives in the tree's one list; a declaration keeps the indices of
// its own. `type` is copied for each name, as array size and initializer belong to that name
// alone.
std::vector<u32> Checker::ParseLocalVariables(Type type)
{
  std::vector<u32> indices;
  do
  {
    const Token name = ExpectIdentifier();
    Variable variable;
    variable.name = variable.unique_name = name.text;
    variable.location = LocationOf(name);
    variable.type = type;
    ParseArraySize(&variable.type, true);
    if (Accept(":"))
      variable.semantic = ExpectIdentifier().text;
    if (Peek().Is("="))
      ParseInitializer(variable);
    if (variable.type.array_length == Type::UNSIZED)
    {
      Error(variable.location, 3074, "implicit array missing initial value");
      variable.type.array_length = 1;
    }
    if (variable.type.Has(QualConst) && !variable.initializer)
      Error(variable.location, 3012, "missing initial value for '" + variable.name + "'");
    // Taken and declared after the initializer, so in `float x = x;` the right side means an x
    // from further out.
    const u32 index = static_cast<u32>(m_tree.variables.size());
    Declare(name.text, {Symbol::VariableSymbol, index}, variable.location);
    m_tree.variables.push_back(std::move(variable));
    indices.push_back(index);
  } while (Accept(","));
  return indices;
}

// Fills in the variable itself: the initializer, converted to the variable's type, and the length
// of an array written as `[]`. An invalid value leaves the initializer null.
void Checker::ParseInitializer(Variable& variable)
{
  Expect("=");
  const Location where = Here();
  ExprPtr init;
  if (Peek().Is("{"))
    init = ParseInitList(variable.type);
  else
    init = ParseAssignment();
  if (IsInvalid(*init))
    return;
  // Must come before the conversion, which would otherwise have a target without a length.
  if (variable.type.array_length == Type::UNSIZED && init->type.IsArray() && init->type.array_length > 0)
    variable.type.array_length = init->type.array_length;
  Type target = variable.type;
  target.qualifiers = 0;
  variable.initializer = Convert(std::move(init), target, false, where);
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Expressions

Checker::ExprPtr Checker::Invalid(const Location& where) const
{
  // Stands in for an expression whose error has been reported. An operator that gets one as an
  // operand gives an invalid expression in turn without a message, so one mistake does not set off
  // a chain of them. Kind and type are left at their defaults, by which IsInvalid knows it
  // together with the "!".
  auto e = std::make_unique<Expr>();
  e->location = where;
  e->op = "!";
  return e;
}

// Adds the comma operator, grouping to the left and taking the type of the last operand. Where a
// ',' separates items, as in arguments, initializer lists and declarations, ParseAssignment must
// be called instead.
Checker::ExprPtr Checker::ParseExpression()
{
  ExprPtr e = ParseAssignment();
  while (Peek().Is(","))
  {
    const Location where = Here();
    m_pos++;
    auto comma = std::make_unique<Expr>();
    comma->kind = ExprKind::Comma;
    comma->location = where;
    ExprPtr right = ParseAssignment();
    const bool bad = IsInvalid(*e) || IsInvalid(*right);
    comma->type = right->type;
    comma->operands.push_back(std::move(e));
    comma->operands.push_back(std::move(right));
    e = bad ? Invalid(where) : std::move(comma);
  }
  return e;
}

// The right side is read by this same method, so `a = b = c` groups as a = (b = c). The left side
// is parsed as an ordinary ternary and is tested for being assignable only once an assignment
// operator follows it.
Checker::ExprPtr Checker::ParseAssignment()
{
  const Location where = Here();
  Nest(where);
  Unnest unnest{m_depth};
  ExprPtr left = ParseTernary();
  // "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=": the punctuators ending in '='
  // but the comparisons.
  const Token& t = Peek();
  if (t.kind == TokenKind::Punctuator && t.text.back() == '=' && t.punct != Op("==") && t.punct != Op("!=") &&
      t.punct != Op("<=") && t.punct != Op(">="))
  {
    const std::string_view op = t.text;
    const Location at = Here();
    m_pos++;
    ExprPtr right = ParseAssignment();
    if (IsInvalid(*left) || IsInvalid(*right))
      return Invalid(at);
    CheckAssignable(*left, at);
    const std::string oper(op);
    if (PunctuatorCode(oper) != Op("="))
    {
      // The operation must be valid between the two sides.
      const std::string binary = oper.substr(0, oper.size() - 1);
      // `binary` is the operator without its '=', so "<<=" gives "<<". These five work on bits and
      // need integers on both sides.
      const bool integral_only = binary == "&" || binary == "|" || binary == "^" || binary == "<<" || binary == ">>";
      if (integral_only && (!left->type.IsIntegral() || !right->type.IsIntegral()))
      {
        Error(at, 3082, "int or unsigned int type required");
        return Invalid(at);
      }
      if (!left->type.IsNumeric() || !right->type.IsNumeric())
      {
        Error(at, 3020, "type mismatch");
        return Invalid(at);
      }
    }
    // The expression has the type of its left side without the qualifiers, and the right side is
    // converted to that: with a float3 v, `v = 1` gets a Cast from int to float3.
    Type target = left->type;
    target.qualifiers = 0;
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Assign;
    e->op = oper;
    e->location = at;
    e->type = target;
    e->operands.push_back(std::move(left));
    e->operands.push_back(Convert(std::move(right), target, false, at));
    return e;
  }
  return left;
}

// Only reports, so the caller still builds its expression. Members, swizzles and indexed parts
// take const and uniform over from their base, so writing to one component of a uniform is found
// here too.
void Checker::CheckAssignable(const Expr& target, const Location& where)
{
  if (!target.is_lvalue)
    Error(where, 3025, "l-value specifies const object");
  else if (target.type.Has(QualConst) || target.type.Has(QualUniform))
    Error(where, 3025, "l-value specifies const object");
}

// Brings both values to one type: the base of higher rank, the shape of the other value where one
// is a scalar, and the smaller dimensions otherwise. A vector condition chooses for each
// component, so a bool3 condition with two scalars gives three components.
Checker::ExprPtr Checker::ParseTernary()
{
  ExprPtr condition = ParseBinary(1);
  if (!Peek().Is("?"))
    return condition;
  const Location where = Here();
  m_pos++;
  ExprPtr then_value = ParseAssignment();
  Expect(":");
  ExprPtr else_value = ParseAssignment();
  if (IsInvalid(*condition) || IsInvalid(*then_value) || IsInvalid(*else_value))
    return Invalid(where);
  if (!condition->type.IsScalar() && !condition->type.IsVector())
  {
    Error(where, 3020, "ternary condition must be a scalar or vector");
    return Invalid(where);
  }
  Type result = then_value->type;
  if (then_value->type.IsNumeric() && else_value->type.IsNumeric())
  {
    result.base = Rank(then_value->type.base) >= Rank(else_value->type.base) ? then_value->type.base :
                                                                               else_value->type.base;
    if (then_value->type.IsScalar())
    {
      result.rows = else_value->type.rows;
      result.cols = else_value->type.cols;
    }
    else if (!else_value->type.IsScalar())
    {
      result.rows = std::min(then_value->type.rows, else_value->type.rows);
      result.cols = std::min(then_value->type.cols, else_value->type.cols);
    }
    if (condition->type.IsVector())
    {
      // Widens scalar values to the size of the condition. After this a value with more rows than
      // the condition fails the test, and one with fewer, other than a scalar, is refused by
      // Convert below.
      result.rows = std::max<u8>(result.rows, condition->type.rows);
      if (result.rows != condition->type.rows || result.cols != 1)
      {
        Error(where, 3020, "dimension of conditional does not match value");
        return Invalid(where);
      }
    }
  }
  else if (!then_value->type.SameAs(else_value->type))
  {
    Error(where, 3020, "type mismatch between conditional values");
    return Invalid(where);
  }
  result.qualifiers = 0;
  Type cond_type = Type::Vector(BaseType::Bool, condition->type.rows);
  auto e = std::make_unique<Expr>();
  e->kind = ExprKind::Ternary;
  e->location = where;
  e->type = result;
  e->operands.push_back(Convert(std::move(condition), cond_type, false, where));
  e->operands.push_back(Convert(std::move(then_value), result, false, where));
  e->operands.push_back(Convert(std::move(else_value), result, false, where));
  if (e->operands[0]->is_constant && e->operands[1]->is_constant && e->operands[2]->is_constant)
  {
    e->is_constant = true;
    for (u32 i = 0; i < result.Components() && i < 16; i++)
    {
      // A scalar condition decides for all components, a vector one for each by itself.
      const u32 c = cond_type.rows == 1 ? 0 : i;
      e->value.words[i] = e->operands[0]->value.words[c].as_uint ? e->operands[1]->value.words[i] :
                                                                   e->operands[2]->value.words[i];
    }
  }
  return e;
}

namespace {
// Binding strength of a binary operator as in C, from 1 for || up to 10 for *, / and %; 0 for a
// token that is no binary operator. Compound assignments give 0 too and are left to
// ParseAssignment: "<<=" has three characters, and "+=" is neither single nor a comparison.
int Precedence(const Token& t, bool in_annotation)
{
  if (t.kind != TokenKind::Punctuator)
    return 0;
  const std::string_view op = t.text;
  const bool one = op.size() == 1;
  const bool doubled = op.size() == 2 && op[1] == op[0];
  const bool then_equals = op.size() == 2 && op[1] == '=';
  switch (op[0])
  {
    case '|':
      return doubled ? 1 : one ? 3 : 0;
    case '&':
      return doubled ? 2 : one ? 5 : 0;
    case '^':
      return one ? 4 : 0;
    case '=':
    case '!':
      return then_equals ? 6 : 0;
    case '<':
      return (one || then_equals) ? 7 : doubled ? 8 : 0;
    case '>':
      // In an annotation, '>' ends it.
      return in_annotation ? (then_equals ? 7 : 0) : (one || then_equals) ? 7 : doubled ? 8 : 0;
    case '+':
    case '-':
      return one ? 9 : 0;
    case '*':
    case '/':
    case '%':
      return one ? 10 : 0;
    default:
      return 0;
  }
}
} // namespace

// Precedence climbing: the right side takes only operators that bind tighter, so equal ones group
// to the left. In `a - b * c - d` the inner call asks for at least 10 and takes b * c, then
// returns at the second '-' with 9, giving (a - b * c) - d.
Checker::ExprPtr Checker::ParseBinary(int min_precedence)
{
  ExprPtr left = ParseUnary();
  for (;;)
  {
    const int precedence = Precedence(Peek(), m_in_annotation);
    if (precedence < min_precedence || precedence == 0)
      return left;
    const Location where = Here();
    const std::string op = Next().text;
    ExprPtr right = ParseBinary(precedence + 1);
    left = MakeBinary(op, std::move(left), std::move(right), where);
  }
}

// Finds the common operand type, converts both sides to it and folds the result if they are
// constant. A scalar takes the shape of the other side, and two vectors are cut to the shorter:
// float4 + float3 is a float3, with a truncation warning from Convert.
Checker::ExprPtr Checker::MakeBinary(std::string op, ExprPtr left, ExprPtr right, const Location& where)
{
  if (IsInvalid(*left) || IsInvalid(*right))
    return Invalid(where);
  const Type& a = left->type;
  const Type& b = right->type;
  if (!a.IsNumeric() || !b.IsNumeric() || a.IsArray() || b.IsArray())
  {
    Error(where, 3020, "binary '" + op + "': type mismatch between " + Text(a) + " and " + Text(b));
    return Invalid(where);
  }
  const u32 code = PunctuatorCode(op);
  const bool logical = code == Op("&&") || code == Op("||");
  const bool comparison = code == Op("==") || code == Op("!=") || code == Op("<") || code == Op(">") ||
                          code == Op("<=") || code == Op(">=");
  const bool integral_only =
    code == Op("&") || code == Op("|") || code == Op("^") || code == Op("<<") || code == Op(">>");
  if (integral_only && (!a.IsIntegral() || !b.IsIntegral()))
  {
    Error(where, 3082, "binary '" + op + "': int or unsigned int type required");
    return Invalid(where);
  }
  Type operand = a;
  operand.qualifiers = 0;
  operand.base = Rank(a.base) >= Rank(b.base) ? a.base : b.base;
  // Two types of the same rank but different width, such as min16float and float, meet in the
  // full-width one. The >= above alone would have taken the left side's.
  if (a.base != b.base && Type::Full(a.base) == Type::Full(b.base))
    operand.base = Type::Full(a.base);
  if (a.IsScalar())
  {
    operand.rows = b.rows;
    operand.cols = b.cols;
  }
  else if (!b.IsScalar())
  {
    if ((a.IsMatrix() != b.IsMatrix()) && !(a.Components() == b.Components()))
    {
      Error(where, 3020, "binary '" + op + "': type mismatch between " + Text(a) + " and " + Text(b));
      return Invalid(where);
    }
    operand.rows = std::min(a.rows, b.rows);
    operand.cols = std::min(a.cols, b.cols);
  }
  // && and || work on bools. Arithmetic on two bools is done in int, so true + true is 2.
  if (logical)
    operand.base = BaseType::Bool;
  else if (!comparison && operand.base == BaseType::Bool)
    operand.base = BaseType::Int;
  // The left side alone decides the type of a shift, so int << uint stays int. This has to come
  // after the lines above, which choose by rank.
  if (code == Op("<<") || code == Op(">>"))
    operand.base = Type::Full(a.base) == BaseType::Bool ? BaseType::Int : a.base;

  auto e = std::make_unique<Expr>();
  e->kind = ExprKind::Binary;
  e->op = std::move(op);
  e->location = where;
  e->type = operand;
  // Only the result becomes bool. Converting the operands to it as well would make 2 == 1 true.
  if (comparison)
    e->type.base = BaseType::Bool;
  Type right_type = operand;
  e->operands.push_back(Convert(std::move(left), operand, false, where));
  e->operands.push_back(Convert(std::move(right), right_type, false, where));
  FoldBinary(*e);
  return e;
}

// Prefix operators and casts read their operand with this same method, so they group to the right:
// `-(int)x` negates the result of the cast. Anything else is a primary expression with its postfix
// operators.
Checker::ExprPtr Checker::ParseUnary()
{
  const Location where = Here();
  const Token& t = Peek();
  if (t.kind == TokenKind::Punctuator &&
      (t.punct == Op("-") || t.punct == Op("+") || t.punct == Op("!") || t.punct == Op("~") || t.punct == Op("++") ||
       t.punct == Op("--")))
  {
    const std::string op = Next().text;
    const u32 code = PunctuatorCode(op);
    Nest(where);
    Unnest unnest{m_depth};
    ExprPtr operand = ParseUnary();
    if (IsInvalid(*operand))
      return operand;
    if (!operand->type.IsNumeric() || operand->type.IsArray())
    {
      Error(where, 3020, "unary '" + op + "': invalid operand type " + Text(operand->type));
      return Invalid(where);
    }
    if (code == Op("~") && !operand->type.IsIntegral())
    {
      Error(where, 3082, "unary '~': int or unsigned int type required");
      return Invalid(where);
    }
    if (code == Op("++") || code == Op("--"))
      CheckAssignable(*operand, where);
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Unary;
    e->op = op;
    e->location = where;
    e->type = operand->type;
    e->type.qualifiers = 0;
    // `!` gives a bool but tests the operand in its own type. The other operators turn a bool into
    // an int first, so -true is -1; ++ and -- keep the type of the variable they change.
    if (code == Op("!"))
      e->type.base = BaseType::Bool;
    else if (e->type.base == BaseType::Bool && code != Op("++") && code != Op("--"))
      e->type.base = BaseType::Int;
    Type operand_type = e->type;
    if (code == Op("!"))
      operand_type = operand->type;
    // ++ and -- get their operand as it is, because a Cast around it would be a value and not a
    // place to write to.
    e->operands.push_back(code == Op("++") || code == Op("--") ? std::move(operand) :
                                                     Convert(std::move(operand), operand_type, false, where));
    FoldUnary(*e);
    return e;
  }
  // A cast: '(' type ')' unary
  if (t.Is("(") && IsTypeStart(1))
  {
    // `(float3)x` and `(float3(1, 2, 3))` start alike. A '(' after the type means a constructor in
    // parentheses, so the position goes back and the text is read as a primary expression.
    const size_t save = m_pos;
    m_pos++;
    Type type;
    if (ParseType(&type) && !Peek().Is("("))
    {
      ParseArraySize(&type, false);
      if (Accept(")"))
      {
        Nest(where);
        Unnest unnest{m_depth};
        ExprPtr operand = ParseUnary();
        if (IsInvalid(*operand))
          return operand;
        return ParsePostfix(Convert(std::move(operand), type, true, where));
      }
    }
    m_pos = save;
  }
  return ParsePostfix(ParsePrimary());
}

// Applies indexing, member access and postfix operators in the order written, each wrapping the
// expression so far. After an error the loop goes on with an invalid expression, so the rest of a
// chain such as `a[9].xy` is consumed without more messages.
Checker::ExprPtr Checker::ParsePostfix(ExprPtr e)
{
  for (;;)
  {
    const Location where = Here();
    if (Accept("["))
    {
      ExprPtr index = ParseExpression();
      Expect("]");
      if (IsInvalid(*e) || IsInvalid(*index))
      {
        e = Invalid(where);
        continue;
      }
      if (!index->type.IsScalar() || !index->type.IsNumeric())
      {
        Error(where, 3120, "invalid type for index - index must be a scalar");
        e = Invalid(where);
        continue;
      }
      // One index takes off one level: an array gives its element, a matrix a row with as many
      // components as it has columns, a vector a scalar.
      Type result;
      if (e->type.IsArray())
        result = e->type.ElementType();
      else if (e->type.IsMatrix())
        result = Type::Vector(e->type.base, e->type.cols);
      else if (e->type.IsVector())
        result = Type::Scalar(e->type.base);
      else
      {
        Error(where, 3121, "array, matrix, vector, or indexable object type expected in index expression");
        e = Invalid(where);
        continue;
      }
      result.qualifiers = e->type.qualifiers;
      s64 constant_index = 0;
      const bool known = ConstantInt(*index, &constant_index);
      const s64 bound = e->type.IsArray() ? e->type.array_length : e->type.IsMatrix() ? e->type.rows : e->type.rows;
      // Only an index known while parsing can be tested; others pass through unchecked by this
      // method.
      if (known && (constant_index < 0 || constant_index >= bound))
      {
        Error(where, 3504, "array index out of bounds");
        e = Invalid(where);
        continue;
      }
      auto indexed = std::make_unique<Expr>();
      indexed->kind = ExprKind::Index;
      indexed->location = where;
      indexed->type = result;
      indexed->is_lvalue = e->is_lvalue;
      if (known && e->is_constant && e->type.IsArray() && static_cast<size_t>(constant_index) < e->value.elements.size())
      {
        indexed->is_constant = true;
        indexed->value = e->value.elements[static_cast<size_t>(constant_index)];
      }
      else if (known && e->is_constant && !e->type.IsArray())
      {
        indexed->is_constant = true;
        // Matrix words lie row after row, so row r starts at r * n: row 1 of a float2x3 is words
        // 3, 4 and 5. For a vector n is 1, and the index is the word itself.
        const u32 n = result.Components();
        for (u32 i = 0; i < n; i++)
          indexed->value.words[i] = e->value.words[static_cast<size_t>(constant_index) * n + i];
      }
      indexed->operands.push_back(std::move(e));
      indexed->operands.push_back(Convert(std::move(index), Type::Scalar(BaseType::Int), false, where));
      e = std::move(indexed);
      continue;
    }
    if (Accept("."))
    {
      const Token name = ExpectIdentifier();
      e = IsInvalid(*e) ? std::move(e) : ParseSwizzleOrMember(std::move(e), name);
      continue;
    }
    if (Peek().Is("++") || Peek().Is("--"))
    {
      // The prefix tells x++ from ++x, which are both Unary expressions. substr(4) takes it off
      // again for the message.
      const std::string op = "post" + Next().text;
      if (IsInvalid(*e))
        continue;
      if (!e->type.IsNumeric() || e->type.IsArray())
      {
        Error(where, 3020, "invalid operand type for '" + op.substr(4) + "'");
        e = Invalid(where);
        continue;
      }
      CheckAssignable(*e, where);
      auto post = std::make_unique<Expr>();
      post->kind = ExprKind::Unary;
      post->op = op;
      post->location = where;
      post->type = e->type;
      post->type.qualifiers = 0;
      post->operands.push_back(std::move(e));
      e = std::move(post);
      continue;
    }
    return e;
  }
}

// What follows a '.' has three readings: a member of a struct, groups such as "_m00" or "_11" of a
// matrix, and letters for the components of a vector or scalar. A Member expression keeps the
// member's position in `symbol`, not its name.
Checker::ExprPtr Checker::ParseSwizzleOrMember(ExprPtr base, const Token& name)
{
  const Location where = LocationOf(name);
  const std::string& text = name.text;
  if (base->type.IsStruct() && !base->type.IsArray())
  {
    const StructInfo& info = m_tree.structs[base->type.struct_index];
    for (u32 i = 0; i < info.members.size(); i++)
    {
      if (info.members[i].name != text)
        continue;
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::Member;
      e->location = where;
      e->symbol = i;
      e->type = info.members[i].type;
      e->type.qualifiers |= base->type.qualifiers & (QualConst | QualUniform);
      e->is_lvalue = base->is_lvalue;
      if (base->is_constant && i < base->value.elements.size())
      {
        e->is_constant = true;
        e->value = base->value.elements[i];
      }
      e->operands.push_back(std::move(base));
      return e;
    }
    Error(where, 3018, "invalid subscript '" + text + "'");
    return Invalid(where);
  }
  if (!base->type.IsNumeric() || base->type.IsArray())
  {
    Error(where, 3018, "invalid subscript '" + text + "'");
    return Invalid(where);
  }
  s8 components[4];
  u32 count = 0;
  bool ok = true;
  if (base->type.IsMatrix())
  {
    // "_m00" (zero-based) or "_11" (one-based) forms, repeated.
    size_t i = 0;
    while (ok && i < text.size())
    {
      if (count == 4 || text[i] != '_')
      {
        ok = false;
        break;
      }
      // Two digits follow, row and then column, so "_m01" and "_12" both mean row 0, column 1.
      // After each group `i` stands at the next '_' or at the end.
      const bool zero_based = i + 1 < text.size() && text[i + 1] == 'm';
      const size_t digits = i + (zero_based ? 2 : 1);
      if (digits + 2 > text.size())
      {
        ok = false;
        break;
      }
      int row = text[digits] - (zero_based ? '0' : '1');
      int col = text[digits + 1] - (zero_based ? '0' : '1');
      if (row < 0 || row >= base->type.rows || col < 0 || col >= base->type.cols)
      {
        ok = false;
        break;
      }
      // Packed as row * 4 + column whatever the width of the matrix, so row 1, column 2 is 6 in a
      // float2x3 as well as in a float4x4.
      components[count++] = static_cast<s8>(row * 4 + col);
      i = digits + 2;
    }
    ok = ok && count > 0;
  }
  else
  {
    static constexpr const char* sets[] = {"xyzw", "rgba"};
    int set = -1;
    ok = !text.empty() && text.size() <= 4;
    for (size_t i = 0; ok && i < text.size(); i++)
    {
      int found = -1;
      for (int s = 0; s < 2 && found < 0; s++)
      {
        // strchr also finds the terminating zero of the set, which the test of *p rules out.
        const char* p = std::strchr(sets[s], text[i]);
        if (p && *p)
        {
          // The first letter chooses the set and the others must come from it: "xy" and "rg" are
          // valid, "xg" is not.
          if (set >= 0 && set != s)
            break;
          set = s;
          found = static_cast<int>(p - sets[s]);
        }
      }
      // A scalar has one row, so `f.xxx` spreads it over three components while `f.y` is refused.
      if (found < 0 || found >= base->type.rows)
        ok = false;
      else
        components[count++] = static_cast<s8>(found);
    }
  }
  if (!ok)
  {
    Error(where, 3018, "invalid subscript '" + text + "'");
    return Invalid(where);
  }
  auto e = std::make_unique<Expr>();
  e->kind = ExprKind::Swizzle;
  e->location = where;
  e->type = Type::Vector(base->type.base, static_cast<u8>(count));
  e->type.qualifiers = base->type.qualifiers & (QualConst | QualUniform);
  bool repeated = false;
  for (u32 i = 0; i < count; i++)
  {
    e->swizzle[i] = components[i];
    for (u32 j = 0; j < i; j++)
      repeated |= components[i] == components[j];
  }
  // With a repeated component, as in `v.xx`, an assignment would write the same place twice, so
  // the result cannot be assigned to.
  e->is_lvalue = base->is_lvalue && !repeated;
  if (base->is_constant)
  {
    e->is_constant = true;
    for (u32 i = 0; i < count; i++)
    {
      const int c = components[i];
      // Goes from the packed form to the position among the words, which lie row after row: in a
      // float2x3, row 1 and column 2 are packed as 6, and 6 / 4 * 3 + 6 % 4 = 5.
      const u32 flat = base->type.IsMatrix() ? static_cast<u32>((c / 4) * base->type.cols + c % 4) :
                                               static_cast<u32>(c);
      e->value.words[i] = base->value.words[flat];
    }
  }
  e->operands.push_back(std::move(base));
  return e;
}

Checker::ExprPtr Checker::ParsePrimary()
{
  const Location where = Here();
  const Token& t = Peek();
  auto constant = [&](const Type& type) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Constant;
    e->location = where;
    e->type = type;
    e->type.qualifiers = QualConst;
    e->is_constant = true;
    return e;
  };
  if (t.kind == TokenKind::IntLiteral)
  {
    const std::string text = Next().text;
    const bool is_unsigned = text.find_first_of("uU") != std::string::npos;
    // strtoull reports overflow through errno but does not clear it, so an earlier value must not
    // remain. With base 0 the prefix decides, 0x10 being 16 and 010 being 8, and the parse stops
    // at a suffix such as 'u'.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 0);
    if (errno == ERANGE || v > 0xFFFFFFFFull)
      Warning(where, 3078, "integer literal is too large and was truncated");
    // The value is stored by its low 32 bits for both types: 0xFFFFFFFF without a suffix is an int
    // and reads as -1, and 4294967296 becomes 0 after the warning.
    ExprPtr e = constant(Type::Scalar(is_unsigned ? BaseType::Uint : BaseType::Int));
    e->value.words[0].as_uint = static_cast<u32>(v);
    return e;
  }
  if (t.kind == TokenKind::FloatLiteral)
  {
    std::string text = Next().text;
    while (!text.empty() && std::strchr("fFhHlL", text.back()))
      text.pop_back();
    ExprPtr e = constant(Type::Scalar(BaseType::Float));
    e->value.words[0].as_float = std::strtof(text.c_str(), nullptr);
    return e;
  }
  if (t.kind == TokenKind::StringLiteral)
  {
    ExprPtr e = constant(Type{BaseType::String, 0, 0});
    // Adjacent literals join.
    while (Peek().kind == TokenKind::StringLiteral)
    {
      const std::string& q = Next().text;
      // Walks the text between the quotes and resolves the escapes. Up to three octal digits make
      // one character, so \101 is 1 * 64 + 0 * 8 + 1 = 65, 'A'; a character without a special
      // meaning stands for itself. The tests against i + 2 keep the closing quote out of an
      // escape.
      for (size_t i = 1; i + 1 < q.size(); i++)
      {
        if (q[i] != '\\' || i + 2 >= q.size())
        {
          e->value.string_data.push_back(q[i]);
          continue;
        }
        const char c = q[++i];
        switch (c)
        {
          case 'n':
            e->value.string_data.push_back('\n');
            break;
          case 't':
            e->value.string_data.push_back('\t');
            break;
          case 'r':
            e->value.string_data.push_back('\r');
            break;
          case 'x':
          {
            unsigned value = 0;
            // Takes hex digits for as long as they come and keeps the low eight bits, so \x141
            // gives the character 0x41.
            while (i + 2 < q.size() && std::isxdigit(static_cast<u8>(q[i + 1])))
              value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, q[++i]), nullptr, 16));
            e->value.string_data.push_back(static_cast<char>(value & 0xFF));
            break;
          }
          default:
            if (c >= '0' && c <= '7')
            {
              unsigned value = static_cast<unsigned>(c - '0');
              for (int n = 0; n < 2 && i + 2 < q.size() && q[i + 1] >= '0' && q[i + 1] <= '7'; n++)
                value = value * 8 + static_cast<unsigned>(q[++i] - '0');
              e->value.string_data.push_back(static_cast<char>(value & 0xFF));
            }
            else
              e->value.string_data.push_back(c);
            break;
        }
      }
    }
    return e;
  }
  if (t.Is("("))
  {
    m_pos++;
    // Inside parentheses a '>' compares again, even within an annotation, because the ')' now
    // marks the end.
    const bool old = m_in_annotation;
    m_in_annotation = false;
    ExprPtr e = ParseExpression();
    m_in_annotation = old;
    Expect(")");
    return e;
  }
  if (t.kind == TokenKind::Identifier && (t.text == "true" || t.text == "false"))
  {
    ExprPtr e = constant(Type::Scalar(BaseType::Bool));
    e->value.words[0].as_uint = Next().text == "true" ? 1 : 0;
    return e;
  }
  if (t.kind == TokenKind::Identifier || t.Is("::"))
  {
    // Constructors of numeric types.
    Type type;
    // A built-in type name inside an expression can only begin a constructor such as float3(x, 1,
    // 0), so it must be numeric and have a '(' behind it.
    const size_t save = m_pos;
    if (t.kind == TokenKind::Identifier && (TypeFromName(t.text, &type) || t.text == "vector" || t.text == "matrix") &&
        ParseType(&type))
    {
      if (!type.IsNumeric())
        SyntaxError(where, "syntax error: unexpected type " + Text(type));
      if (!Peek().Is("("))
        SyntaxError(Here(), "syntax error: expected '('");
      return ParseConstructor(type, where);
    }
    m_pos = save;
    Token first;
    const std::string name = ParseQualifiedName(&first);
    // Resolved there and not by the look-up below, since intrinsics are in no scope.
    if (Peek().Is("("))
      return ParseCall(name, where);
    const Symbol* symbol = Lookup(name);
    if (!symbol)
    {
      Error(where, 3004, "undeclared identifier '" + name + "'");
      return Invalid(where);
    }
    if (symbol->kind != Symbol::VariableSymbol)
    {
      Error(where, 3005, "'" + name + "' is not a variable");
      return Invalid(where);
    }
    const Variable& variable = m_tree.variables[symbol->index];
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Variable;
    e->location = where;
    e->symbol = symbol->index;
    e->type = variable.type;
    e->is_lvalue = true;
    // A const with a known value turns into a constant on the spot, which lets it serve as an
    // array size or a case label. A uniform is left out, as its initializer is only its starting
    // value.
    if (variable.type.Has(QualConst) && variable.initializer && variable.initializer->is_constant &&
        !variable.type.Has(QualUniform))
    {
      e->is_constant = true;
      e->value = variable.initializer->value;
    }
    return e;
  }
  SyntaxError(where, "syntax error: unexpected " + Spelling(t));
}

// Reads a braced list for `type` and converts each item as it comes; nested braces recurse with
// the type of their item. An array without a length takes the number of items, any other type
// needs its exact count, and an empty list is refused.
Checker::ExprPtr Checker::ParseInitList(const Type& type)
{
  const Location where = Here();
  Expect("{");
  Nest(where);
  Unnest unnest{m_depth};
  auto list = std::make_unique<Expr>();
  list->kind = ExprKind::InitList;
  list->location = where;
  list->type = type;
  list->type.qualifiers = 0;
  list->is_constant = true;
  bool bad = false;
  const Type element = type.ElementType();
  std::vector<ExprPtr> items;
  while (!Peek().Is("}"))
  {
    const Location at = Here();
    const size_t index = items.size();
    Type item_type = element;
    if (type.IsStruct() && !type.IsArray())
    {
      const StructInfo& info = m_tree.structs[type.struct_index];
      if (index < info.members.size())
        item_type = info.members[index].type;
    }
    ExprPtr item;
    if (Peek().Is("{"))
      item = ParseInitList(item_type);
    else
      item = ParseAssignment();
    bad |= IsInvalid(*item);
    if (!IsInvalid(*item))
      items.push_back(Convert(std::move(item), (type.IsArray() || type.IsStruct()) ? item_type :
                                                 Type::Scalar(type.base), false, at));
    // A ',' before the '}' is allowed, since the loop then finds the brace and stops.
    if (!Accept(","))
      break;
  }
  Expect("}");
  // Must come before the count is compared, which is short by the invalid items that were left
  // out.
  if (bad)
    return Invalid(where);
  size_t expected = 0;
  if (type.IsArray())
    expected = type.array_length > 0 ? static_cast<size_t>(type.array_length) : items.size();
  else if (type.IsStruct())
    expected = m_tree.structs[type.struct_index].members.size();
  else if (type.IsNumeric())
    expected = type.Components();
  if (items.size() != expected || expected == 0)
  {
    Error(where, 3017, "initializer does not match type " + Text(type));
    return Invalid(where);
  }
  if (type.IsArray())
    list->type.array_length = static_cast<s32>(items.size());
  for (size_t i = 0; i < items.size(); i++)
  {
    list->is_constant &= items[i]->is_constant;
    // Arrays and structs keep one constant for each item in `elements`, vectors and matrices one
    // word for each component. Indexing, member access and AddUniform read them back in this form.
    if (type.IsArray() || type.IsStruct())
      list->value.elements.push_back(items[i]->value);
    else
      list->value.words[i] = items[i]->value.words[0];
    list->operands.push_back(std::move(items[i]));
  }
  return list;
}

bool Checker::ParseArguments(std::vector<ExprPtr>* args)
{
  Expect("(");
  bool ok = true;
  if (!Peek().Is(")"))
  {
    do
    {
      ExprPtr arg = ParseAssignment();
      ok &= !IsInvalid(*arg);
      args->push_back(std::move(arg));
    } while (Accept(","));
  }
  Expect(")");
  return ok;
}

// A single scalar fills the whole type, so float3(1) is (1, 1, 1). Otherwise the components of the
// arguments must add up exactly: float4(v.xy, 0, 1) has 2 + 1 + 1 = 4.
Checker::ExprPtr Checker::ParseConstructor(const Type& type, const Location& where)
{
  std::vector<ExprPtr> args;
  const bool bad = !ParseArguments(&args);
  if (bad)
    return Invalid(where);
  if (args.size() == 1 && args[0]->type.IsScalar())
    return Convert(std::move(args[0]), type, true, where);
  u32 components = 0;
  for (const ExprPtr& arg : args)
  {
    if (!arg->type.IsNumeric() || arg->type.IsArray())
    {
      Error(arg->location, 3014, "incorrect number of arguments to numeric-type constructor");
      return Invalid(where);
    }
    components += arg->type.Components();
  }
  if (components != type.Components())
  {
    Error(where, 3014, "incorrect number of arguments to numeric-type constructor");
    return Invalid(where);
  }
  auto e = std::make_unique<Expr>();
  e->kind = ExprKind::Constructor;
  e->location = where;
  e->type = type;
  e->is_constant = true;
  u32 next = 0;
  for (ExprPtr& arg : args)
  {
    Type target = arg->type;
    target.base = type.base;
    target.qualifiers = 0;
    ExprPtr converted = Convert(std::move(arg), target, true, where);
    e->is_constant &= converted->is_constant;
    // Copied for arguments that are not constant as well; is_constant says whether the words mean
    // anything. The count was checked above, so `next` ends at the size of the type.
    for (u32 i = 0; i < target.Components(); i++)
      e->value.words[next++] = converted->value.words[i];
    e->operands.push_back(std::move(converted));
  }
  return e;
}

// The arguments are read before the name is looked up, so their tokens are consumed and their
// errors reported whatever the name turns out to be. Of the candidates with the right number of
// parameters the one with the lowest sum of conversion costs is called; a tie is an error.
Checker::ExprPtr Checker::ParseCall(const std::string& name, const Location& where)
{
  std::vector<ExprPtr> args;
  const bool bad = !ParseArguments(&args);

  // Candidates: the user functions of that name (nearest namespace first), then the intrinsics.
  struct Candidate
  {
    bool intrinsic;
    u32 index;
    Type result;
    std::vector<Type> parameters;
  };
  std::vector<Candidate> candidates;
  const Symbol* symbol = Lookup(name);
  // Intrinsics are considered only when the look-up finds nothing, so a function of the effect
  // hides the intrinsic of the same name in all its forms.
  if (symbol && symbol->kind == Symbol::FunctionSymbol)
  {
    // All overloads share the qualified name that Lookup found first; functions of that name in an
    // outer namespace do not compete.
    for (u32 f : m_overloads[m_tree.functions[symbol->index].unique_name])
    {
      Candidate c{false, f, m_tree.functions[f].return_type, {}};
      for (u32 p : m_tree.functions[f].parameters)
        c.parameters.push_back(m_tree.variables[p].type);
      candidates.push_back(std::move(c));
    }
  }
  else if (symbol)
  {
    Error(where, 3005, "'" + name + "' is not a function");
    return Invalid(where);
  }
  else
  {
    const std::string plain = name.rfind("::", 0) == 0 ? name.substr(2) : name;
    // Turns a spelling from INTRINSICS into a type of size n: "out floatN" with n = 3 gives float3
    // with QualOut. A parameter without a prefix gets QualIn.
    auto parse = [](std::string_view text, u8 n, Type* type) {
      u32 qualifiers = 0;
      if (text.substr(0, 4) == "out ")
      {
        qualifiers = QualOut;
        text.remove_prefix(4);
      }
      else if (text.substr(0, 6) == "inout ")
      {
        qualifiers = QualInOut;
        text.remove_prefix(6);
      }
      std::string spelled(text);
      if (!spelled.empty() && spelled.back() == 'N')
      {
        spelled.pop_back();
        if (n > 1)
          spelled += static_cast<char>('0' + n);
      }
      const bool ok = TypeFromName(spelled, type);
      type->qualifiers = qualifiers ? qualifiers : QualIn;
      return ok;
    };
    for (u32 i = 0; i < std::size(INTRINSICS); i++)
    {
      const IntrinsicSignature& s = INTRINSICS[i];
      if (plain != s.name)
        continue;
      // An 'N' anywhere in the row makes four candidates, one for each size; a row of fixed types,
      // as for cross, makes one.
      bool generic = std::string_view(s.result).back() == 'N';
      for (const char* p : s.parameters)
        generic |= p && std::string_view(p).back() == 'N';
      for (u8 n = 1; n <= (generic ? 4 : 1); n++)
      {
        Candidate c{true, i, {}, {}};
        parse(s.result, n, &c.result);
        c.result.qualifiers = 0;
        for (const char* p : s.parameters)
        {
          // Places that a row does not use are null and come after its parameters.
          if (!p)
            break;
          Type t;
          parse(p, n, &t);
          c.parameters.push_back(t);
        }
        candidates.push_back(std::move(c));
      }
    }
    if (candidates.empty())
    {
      Error(where, 3004, "undeclared identifier '" + name + "'");
      return Invalid(where);
    }
  }
  // Waits until here so that an unknown name is reported too, but goes no further: the types of
  // invalid arguments would match nothing and bring a misleading message.
  if (bad)
    return Invalid(where);

  bool any_count = false;
  int best_cost = std::numeric_limits<int>::max();
  std::vector<const Candidate*> best;
  for (const Candidate& c : candidates)
  {
    if (c.parameters.size() != args.size())
      continue;
    any_count = true;
    int cost = 0;
    for (size_t i = 0; i < args.size() && cost >= 0; i++)
    {
      // An argument that is written to must have the parameter's type exactly, as no conversion
      // stands between the two. Other arguments may be converted at a cost.
      const int arg_cost = c.parameters[i].Has(QualOut) ? (args[i]->type.SameAs(c.parameters[i]) ? 0 : -1) :
                                                          ConversionCost(args[i]->type, c.parameters[i]);
      cost = arg_cost < 0 ? -1 : cost + arg_cost;
    }
    if (cost < 0)
      continue;
    // A cheaper candidate discards those before it, an equally cheap one joins them. The pointers
    // stay valid because `candidates` is complete.
    if (cost < best_cost)
    {
      best_cost = cost;
      best.clear();
    }
    if (cost == best_cost)
      best.push_back(&c);
  }
  if (!any_count)
  {
    Error(where, 3013, "'" + name + "': no overloaded function takes " + std::to_string(args.size()) + " arguments");
    return Invalid(where);
  }
  if (best.empty())
  {
    std::string types;
    for (const ExprPtr& arg : args)
      types += (types.empty() ? "" : ", ") + TypeText(arg->type, StructName(arg->type));
    Error(where, 3013, "'" + name + "': no matching " + std::to_string(args.size()) + " parameter function (" +
                         types + ")");
    return Invalid(where);
  }
  if (best.size() > 1)
  {
    Error(where, 3067, "'" + name + "': ambiguous function call");
    return Invalid(where);
  }
  const Candidate& chosen = *best[0];
  auto e = std::make_unique<Expr>();
  e->kind = chosen.intrinsic ? ExprKind::Intrinsic : ExprKind::Call;
  e->location = where;
  // A position in INTRINSICS for an Intrinsic and one in the tree's functions for a Call, so it
  // has to be read together with `kind`.
  e->symbol = chosen.index;
  e->type = chosen.result;
  e->type.qualifiers = 0;
  for (size_t i = 0; i < args.size(); i++)
  {
    if (chosen.parameters[i].Has(QualOut))
    {
      CheckAssignable(*args[i], args[i]->location);
      e->operands.push_back(std::move(args[i]));
    }
    else
    {
      Type target = chosen.parameters[i];
      target.qualifiers = 0;
      e->operands.push_back(Convert(std::move(args[i]), target, false, where));
    }
  }
  if (!chosen.intrinsic)
  {
    // The call graph joins functions only. A global initializer has no caller to record and may
    // use nothing but intrinsics.
    if (m_function >= 0)
    {
      m_calls.push_back({static_cast<u32>(m_function), chosen.index, where});
      auto& callees = m_tree.functions[m_function].callees;
      if (std::find(callees.begin(), callees.end(), chosen.index) == callees.end())
        callees.push_back(chosen.index);
    }
    else
    {
      Error(where, 3011, "function calls are not allowed in global initializers");
      return Invalid(where);
    }
  }
  return e;
}

// Lower is better, 0 needs no conversion and -1 means there is none. For clamp(float3, 0, 1) with
// int literals the float3 form costs 0 + 6 + 6 = 12, int3 costs 8 + 4 + 4 = 16 and float costs 16
// + 2 + 2 = 20, so float3 wins.
int Checker::ConversionCost(const Type& from, const Type& to) const
{
  if (from.SameAs(to))
    return 0;
  if (from.IsArray() || to.IsArray() || from.IsStruct() || to.IsStruct())
    return -1;
  if (from.IsObject() || to.IsObject())
  {
    // Samplers and storages of the same dimension match whatever their element types.
    return from.base == to.base ? 0 : -1;
  }
  if (!from.IsNumeric() || !to.IsNumeric())
    return -1;
  int cost = 0;
  if (Type::Full(from.base) != Type::Full(to.base))
    cost += Rank(from.base) > Rank(to.base) ? 8 : 2; // clamp(float3, 0, 1) stays float
  else if (from.base != to.base)
    cost += 1;
  if (from.rows == to.rows && from.cols == to.cols)
    return cost;
  if (from.IsScalar())
    return cost + 4;
  // Truncating one argument costs more than widening two scalars, so clamp(float3, float, float) is float3.
  if (from.rows >= to.rows && from.cols >= to.cols && (from.IsMatrix() == to.IsMatrix() || to.IsScalar()))
    return cost + 16;
  return -1;
}

// Computes the words of a converted constant for a pair of types that Convert has accepted. Only
// `words` are filled, which is enough because arrays and structs convert to no other type.
Constant Checker::FoldConversion(const Constant& value, const Type& from, const Type& to) const
{
  Constant result;
  const u32 n = std::min<u32>(to.Components(), 16);
  const BaseType f = Type::Full(from.base), t = Type::Full(to.base);
  for (u32 i = 0; i < n; i++)
  {
    // The word of the source that belongs to word i of the result. Cutting a float3x3 to float2x2
    // keeps its upper left part: i = 2 is row 1, column 0, and comes from 2 / 2 * 3 + 2 % 2 = 3.
    u32 src;
    if (from.IsScalar())
      src = 0;
    else if (from.Components() == to.Components())
      src = i;
    else if (from.IsMatrix())
      src = (i / to.cols) * from.cols + i % to.cols;
    else
      src = i;
    const Constant::Word w = value.words[std::min<u32>(src, 15)];
    Constant::Word& out = result.words[i];
    if (f == t)
      out = w;
    else if (t == BaseType::Float)
      out.as_float = f == BaseType::Int ? static_cast<float>(w.as_int) : static_cast<float>(w.as_uint);
    else if (t == BaseType::Bool)
      out.as_uint = f == BaseType::Float ? (w.as_float != 0.0f) : (w.as_uint != 0);
    else if (f == BaseType::Float)
    {
      if (t == BaseType::Int)
        out.as_int = FloatToInt(w.as_float);
      else
        out.as_uint = FloatToUint(w.as_float);
    }
    else
      out = w; // int, uint and bool share their bits
  }
  return result;
}

// Returns the expression itself when its type fits and wraps it in a Cast otherwise, with the
// value folded if it is constant. An explicit cast gives no warnings and may also change the shape
// when the number of components is the same, as from float4 to float2x2. What cannot be converted
// is reported and becomes invalid.
Checker::ExprPtr Checker::Convert(ExprPtr expr, const Type& to, bool explicit_cast, const Location& where)
{
  if (IsInvalid(*expr))
    return expr;
  Type target = to;
  target.qualifiers = 0;
  if (expr->type.SameAs(target))
    return expr;
  const Type& from = expr->type;
  int cost = ConversionCost(from, target);
  if (explicit_cast && cost < 0 && from.IsNumeric() && target.IsNumeric() && !from.IsArray() && !target.IsArray() &&
      from.Components() == target.Components())
    cost = 1;
  if (cost < 0)
  {
    Error(where, 3017, "cannot " + std::string(explicit_cast ? "convert" : "implicitly convert") + " from " +
                         Text(from) + " to " + Text(target));
    return Invalid(where);
  }
  if (!explicit_cast)
  {
    if (from.Components() > target.Components())
      Warning(where, 3206, "implicit truncation of vector type");
    else if (from.IsFloating() && target.IsIntegral() && !target.IsBoolean())
      Warning(where, 3205, "conversion from larger type to smaller, possible loss of data");
  }
  auto cast = std::make_unique<Expr>();
  cast->kind = ExprKind::Cast;
  cast->location = where;
  cast->type = target;
  if (expr->is_constant)
  {
    cast->is_constant = true;
    cast->value = FoldConversion(expr->value, from, target);
  }
  cast->operands.push_back(std::move(expr));
  return cast;
}

// Leaves the expression alone unless its operand is constant; ++ and -- are not folded, since they
// change a variable. Integers are negated as unsigned, where -2147483648 wraps to itself, while
// the signed negation would overflow.
void Checker::FoldUnary(Expr& e)
{
  const u32 code = PunctuatorCode(e.op);
  const Expr& operand = *e.operands[0];
  if (!operand.is_constant || code == Op("++") || code == Op("--"))
    return;
  e.is_constant = true;
  const BaseType base = Type::Full(operand.type.base);
  for (u32 i = 0; i < e.type.Components() && i < 16; i++)
  {
    const Constant::Word w = operand.value.words[i];
    Constant::Word& out = e.value.words[i];
    if (code == Op("!"))
      out.as_uint = base == BaseType::Float ? (w.as_float == 0.0f) : (w.as_uint == 0);
    else if (code == Op("~"))
      out.as_uint = ~w.as_uint;
    else if (code == Op("-"))
    {
      if (base == BaseType::Float)
        out.as_float = -w.as_float;
      else
        out.as_uint = 0u - w.as_uint;
    }
    else
      out = w;
  }
}

// Expects operands that MakeBinary has brought to one type, so the base of the left one holds for
// both. The value is stored only at the end: an early return, as for an integer division by zero,
// leaves the expression without a constant value.
void Checker::FoldBinary(Expr& e)
{
  const Expr& a = *e.operands[0];
  const Expr& b = *e.operands[1];
  if (!a.is_constant || !b.is_constant)
    return;
  const BaseType base = Type::Full(a.type.base);
  const u32 code = PunctuatorCode(e.op);
  const u32 n = std::min<u32>(e.type.Components(), 16);
  Constant result;
  for (u32 i = 0; i < n; i++)
  {
    const Constant::Word x = a.value.words[i], y = b.value.words[i];
    Constant::Word& out = result.words[i];
    if (base == BaseType::Float)
    {
      // A float division by zero follows the usual float rules and gives infinity or NaN without a
      // message, unlike the integer one below. fmod keeps the sign of the left side.
      const float l = x.as_float, r = y.as_float;
      if (code == Op("+")) out.as_float = l + r;
      else if (code == Op("-")) out.as_float = l - r;
      else if (code == Op("*")) out.as_float = l * r;
      else if (code == Op("/")) out.as_float = l / r;
      else if (code == Op("%")) out.as_float = std::fmod(l, r);
      else if (code == Op("==")) out.as_uint = l == r;
      else if (code == Op("!=")) out.as_uint = l != r;
      else if (code == Op("<")) out.as_uint = l < r;
      else if (code == Op(">")) out.as_uint = l > r;
      else if (code == Op("<=")) out.as_uint = l <= r;
      else if (code == Op(">=")) out.as_uint = l >= r;
      else return;
      continue;
    }
    const bool is_signed = base == BaseType::Int;
    // Sums, differences and products are taken on the unsigned values, where wrapping is defined:
    // 5 - 7 gives 4294967294, the bits of -2. Signed division and comparison use the 64-bit
    // copies. Shift counts are cut to five bits, so 1 << 33 is 1 << 1 = 2.
    const u32 l = x.as_uint, r = y.as_uint;
    const s64 sl = x.as_int, sr = y.as_int;
    if (code == Op("+")) out.as_uint = l + r;
    else if (code == Op("-")) out.as_uint = l - r;
    else if (code == Op("*")) out.as_uint = l * r;
    else if (code == Op("/") || code == Op("%"))
    {
      if (r == 0)
      {
        Error(e.location, 4008, "integer division by zero");
        return;
      }
      // In 64 bits so that INT_MIN / -1 wraps instead of trapping.
      if (is_signed)
        out.as_uint = static_cast<u32>(code == Op("/") ? sl / sr : sl % sr);
      else
        out.as_uint = code == Op("/") ? l / r : l % r;
    }
    else if (code == Op("<<")) out.as_uint = l << (r & 31);
    else if (code == Op(">>")) out.as_uint = is_signed ? static_cast<u32>(x.as_int >> (r & 31)) : l >> (r & 31);
    else if (code == Op("&")) out.as_uint = l & r;
    else if (code == Op("|")) out.as_uint = l | r;
    else if (code == Op("^")) out.as_uint = l ^ r;
    else if (code == Op("&&")) out.as_uint = (l != 0) && (r != 0);
    else if (code == Op("||")) out.as_uint = (l != 0) || (r != 0);
    else if (code == Op("==")) out.as_uint = l == r;
    else if (code == Op("!=")) out.as_uint = l != r;
    else if (code == Op("<")) out.as_uint = is_signed ? sl < sr : l < r;
    else if (code == Op(">")) out.as_uint = is_signed ? sl > sr : l > r;
    else if (code == Op("<=")) out.as_uint = is_signed ? sl <= sr : l <= r;
    else if (code == Op(">=")) out.as_uint = is_signed ? sl >= sr : l >= r;
    else return;
  }
  e.is_constant = true;
  e.value = result;
}

} // namespace

// Clears the results of an earlier call first, so one Parser can take several texts in turn. The
// Checker lives for this call only, and its destructor keeps the token list's memory for the next
// one.
bool Parser::Parse(std::string_view source, const std::string& file_name)
{
  m_module = {};
  m_tree = {};
  m_errors.clear();
  Checker checker(m_module, m_tree, m_errors);
  return checker.Run(source, file_name);
}

// The span views a constant array that lives as long as the program, so it can be kept.
std::span<const IntrinsicSignature> Intrinsics()
{
  return INTRINSICS;
}

} // namespace FX
