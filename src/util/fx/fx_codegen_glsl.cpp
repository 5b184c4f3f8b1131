/*
 * Turns a checked effect tree into GLSL source, one shader per entry point of a pass. Generate
 * must run first: it settles the GLSL names, finds the entry points of the passes and hands out
 * binding slots, which it also writes into its own copy of the module. GetEntryPointCode then
 * makes a StageWriter, which walks the functions reachable from the entry point and gathers text
 * in separate buffers for helpers, globals, functions and main. Write joins these in the order
 * GLSL needs. An unsupported construct throws Failure, which Write turns into an error message and
 * a false result.
 */
#include "util/fx/fx_codegen_glsl.h"
#include "util/fx/fx_codegen_glsl_intrinsics.h"
#include "util/fx/fx_lexer.h"
#include "util/fx/fx_parser.h"

#include "common/error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_set>

// Matrices: an effect floatRxC is held as the GLSL matRxC, i.e. R columns of C components, so that GLSL's
// m[i] is the effect's row i and constructors fill in the effect's row-major order. That GLSL matrix is the
// transpose of the effect's, so mul(a, b) becomes b * a, and a uniform stored column-major (each effect
// column padded to 16 bytes) is declared row_major.

namespace FX {

namespace {

// GLSL keywords, reserved words, built-in types and the built-in functions the generated code calls.
constexpr const char* RESERVED_NAMES[] = {
  "active", "asm", "atomic_uint", "attribute", "bool", "break", "buffer", "bvec2", "bvec3", "bvec4", "case", "cast",
  "centroid", "class", "coherent", "common", "const", "continue", "default", "discard", "dmat2", "dmat3", "dmat4",
  "do", "double", "dvec2", "dvec3", "dvec4", "else", "enum", "extern", "external", "false", "filter", "fixed",
  "flat", "float", "for", "fvec2", "fvec3", "fvec4", "goto", "half", "highp", "hvec2", "hvec3", "hvec4", "if",
  "iimage1D", "iimage2D", "iimage3D", "image1D", "image2D", "image3D", "in", "inline", "inout", "input", "int",
  "interface", "invariant", "isampler1D", "isampler2D", "isampler3D", "ivec2", "ivec3", "ivec4", "layout", "long",
  "lowp", "main", "mat2", "mat2x2", "mat2x3", "mat2x4", "mat3", "mat3x2", "mat3x3", "mat3x4", "mat4", "mat4x2",
  "mat4x3", "mat4x4", "mediump", "namespace", "noinline", "noperspective", "out", "output", "partition", "patch",
  "precise", "precision", "public", "readonly", "resource", "restrict", "return", "sample", "sampler1D",
  "sampler2D", "sampler3D", "sampler", "samplerCube", "shared", "short", "sizeof", "smooth", "static", "struct",
  "subroutine", "superp", "switch", "template", "texture1D", "texture2D", "texture3D", "this", "true", "typedef",
  "uimage1D", "uimage2D", "uimage3D", "uint", "uniform", "union", "unsigned", "usampler1D", "usampler2D",
  "usampler3D", "using", "uvec2", "uvec3", "uvec4", "varying", "vec2", "vec3", "vec4", "void", "volatile", "while",
  "writeonly", "abs", "acos", "all", "any", "asin", "atan", "atomicAdd", "barrier", "bitCount", "bitfieldReverse",
  "ceil", "clamp", "cos", "cosh", "cross", "dFdx", "dFdxCoarse", "dFdxFine", "dFdy", "dFdyCoarse", "dFdyFine",
  "degrees", "determinant", "distance", "dot", "equal", "exp", "exp2", "faceforward", "findLSB", "findMSB",
  "floatBitsToInt", "floatBitsToUint", "floor", "fract", "frexp", "fwidth", "greaterThan", "greaterThanEqual",
  "groupMemoryBarrier", "imageStore", "intBitsToFloat", "inversesqrt", "isinf", "isnan", "ldexp", "length",
  "lessThan", "lessThanEqual", "log", "log2", "matrixCompMult", "max", "memoryBarrier", "min", "mix", "mod",
  "modf", "normalize", "not", "notEqual", "packHalf2x16", "pow", "radians", "reflect", "refract", "round",
  "roundEven", "sign", "sin", "sinh", "smoothstep", "sqrt", "step", "tan", "tanh", "texelFetch", "texture",
  "textureGather", "textureGrad", "textureLod", "textureLodOffset", "textureOffset", "textureSize", "transpose",
  "trunc", "uintBitsToFloat", "unpackHalf2x16", "_Globals",
};

// Source names beginning with vx_ are refused so that they cannot clash with the vx_ names made up
// in this file. Names beginning with gl_ or holding two underscores in a row are reserved by GLSL
// itself.
bool IsLegalName(const std::string& name)
{
  static const std::unordered_set<std::string> reserved(std::begin(RESERVED_NAMES), std::end(RESERVED_NAMES));
  return !name.empty() && !reserved.contains(name) && name.find("__") == std::string::npos &&
         name.rfind("gl_", 0) != 0 && name.rfind("vx_", 0) != 0;
}

// "Ns::Name" as "Ns_Name".
std::string Flatten(const std::string& name)
{
  // A leading "::" is dropped and a run of underscores in the source name shrinks to one, so
  // "::Ns::a__b" becomes "Ns_a_b".
  std::string out;
  for (size_t i = 0; i < name.size(); i++)
  {
    if (name.compare(i, 2, "::") == 0)
    {
      if (!out.empty())
        out += '_';
      i++;
    }
    else if (name[i] != '_' || out.empty() || out.back() != '_')
      out += name[i];
  }
  return out;
}

std::string Prefixed(const char* kind, size_t index, const std::string& name)
{
  // Kind and index make the result unique whatever the tail is; the tail just keeps the output
  // readable. Its leading underscores are cut because one is added after the number: kind "g",
  // index 3 and "::Ns::sample" give "vx_g3_Ns_sample", and an empty tail gives "vx_g3".
  std::string tail = Flatten(name);
  while (!tail.empty() && tail.front() == '_')
    tail.erase(tail.begin());
  return "vx_" + std::string(kind) + std::to_string(index) + (tail.empty() ? "" : "_" + tail);
}

std::string Upper(std::string_view s)
{
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits "TEXCOORD3" into "TEXCOORD" and 3; "TEXCOORD" gives index 0.
std::pair<std::string, u32> SplitSemantic(std::string_view semantic)
{
  // The base is returned in upper case, so callers can compare it without regard to the spelling
  // in the effect: "SV_Target1" gives "SV_TARGET" and 1. Reading at most four digits keeps the
  // index from overflowing.
  std::string upper = Upper(semantic);
  size_t digits = upper.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1])))
    digits--;
  u32 index = 0;
  for (size_t i = digits; i < upper.size() && i < digits + 4; i++)
    index = index * 10 + static_cast<u32>(upper[i] - '0');
  upper.resize(digits);
  return {upper, index};
}

std::string FloatLiteral(float f)
{
  // GLSL has no literals for NaN and infinity, so they are written as their bit patterns.
  if (std::isnan(f))
    return "uintBitsToFloat(0x7fc00000u)";
  if (std::isinf(f))
    return f > 0 ? "uintBitsToFloat(0x7f800000u)" : "uintBitsToFloat(0xff800000u)";
  char buf[64];
  // to_chars gives the shortest text that reads back as the same float, independent of the locale.
  // It writes 1.0f as "1", which GLSL would take for an int, hence the added ".0"; "1e+20" already
  // reads as a float and is left alone.
  const auto result = std::to_chars(buf, buf + sizeof(buf), f);
  std::string text(buf, result.ptr);
  if (text.find_first_of(".e") == std::string::npos)
    text += ".0";
  // Negative values, negative zero included, are put in parentheses so that a minus written in
  // front of them cannot join theirs into "--".
  return f < 0 || (f == 0 && std::signbit(f)) ? "(" + text + ")" : text;
}

std::string ScalarLiteral(BaseType base, Constant::Word w)
{
  switch (Type::Full(base))
  {
    case BaseType::Bool:
      return w.as_uint ? "true" : "false";
    case BaseType::Int:
      // The literal 2147483648 does not fit an int, so the lowest int has to be written as a
      // subtraction.
      if (w.as_int == INT32_MIN)
        return "(-2147483647 - 1)";
      return w.as_int < 0 ? "(" + std::to_string(w.as_int) + ")" : std::to_string(w.as_int);
    case BaseType::Uint:
      return std::to_string(w.as_uint) + "u";
    default:
      return FloatLiteral(w.as_float);
  }
}

// The texture format's image layout qualifier.
const char* ImageFormat(TextureFormat format)
{
  switch (format)
  {
    case TextureFormat::R8:
      return "r8";
    case TextureFormat::R16:
      return "r16";
    case TextureFormat::R16F:
      return "r16f";
    case TextureFormat::R32I:
      return "r32i";
    case TextureFormat::R32U:
      return "r32ui";
    case TextureFormat::R32F:
      return "r32f";
    case TextureFormat::RG8:
      return "rg8";
    case TextureFormat::RG16:
      return "rg16";
    case TextureFormat::RG16F:
      return "rg16f";
    case TextureFormat::RG32F:
      return "rg32f";
    case TextureFormat::RGBA16:
      return "rgba16";
    case TextureFormat::RGBA16F:
      return "rgba16f";
    case TextureFormat::RGBA32F:
      return "rgba32f";
    case TextureFormat::RGB10A2:
      return "rgb10_a2";
    // Formats without a case of their own are declared as rgba8.
    default:
      return "rgba8";
  }
}

// Walks expressions and statements of a function body, calling visit for every expression.
template<typename F>
void VisitExpr(const Expr* e, const F& visit)
{
  if (!e)
    return;
  visit(*e);
  for (const auto& o : e->operands)
    VisitExpr(o.get(), visit);
}

template<typename F>
void VisitStmt(const Tree& tree, const Stmt* s, const F& visit)
{
  if (!s)
    return;
  // Expressions sit in several places of a statement, and initializers are not in it at all but in
  // Tree::variables, reached through the indices. Leaving out one of these places would hide the
  // samplers named there from MarkObjects, and they would get neither a slot nor a declaration.
  VisitExpr(s->expr.get(), visit);
  VisitExpr(s->step.get(), visit);
  for (u32 v : s->variables)
    VisitExpr(tree.variables[v].initializer.get(), visit);
  for (const auto& b : s->body)
    VisitStmt(tree, b.get(), visit);
  for (const SwitchCase& c : s->cases)
  {
    for (const auto& b : c.body)
      VisitStmt(tree, b.get(), visit);
  }
}

// Marks the samplers and storages a function body names.
void MarkObjects(const Tree& tree, const Stmt* body, std::vector<u8>* samplers, std::vector<u8>* storages)
{
  // A sampler parameter is not global and is passed over; the global object behind it is named in
  // the caller's argument and is marked when that body is walked. Calls are not followed, so the
  // users of this function go through the reachable functions themselves. Marks are set and not
  // cleared, which lets the results of several bodies add up.
  VisitStmt(tree, body, [&](const Expr& e) {
    if (e.kind != ExprKind::Variable)
      return;
    const Variable& v = tree.variables[e.symbol];
    if (v.global && v.object >= 0 && v.type.IsSampler())
      samplers->at(static_cast<size_t>(v.object)) = 1;
    else if (v.global && v.object >= 0 && v.type.IsStorage())
      storages->at(static_cast<size_t>(v.object)) = 1;
  });
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// One shader of one pass.

class GLSLGenerator::StageWriter
{
public:
  // Keeps references to the generator and the pass, so it must not outlive them. The text buffers
  // are not reset, so one writer serves a single Write call.
  StageWriter(const GLSLGenerator& gen, const PassEntries& pass, EntryPointStage stage)
    : m_gen(gen), m_tree(*gen.m_tree), m_pass(pass), m_stage(stage)
  {
  }

  bool Write(std::string* out, Error* error);

private:
  // Carries no data: Fail leaves the message in m_error before throwing, and Write picks it up
  // there.
  struct Failure
  {
  };

  [[noreturn]] void Fail(const Location& where, const std::string& message);

  // Types
  std::string TypeName(const Type& type, const Location& where) const;
  std::string Declarator(const Type& type, const std::string& name, const Location& where) const;
  static std::string BaseName(BaseType base, u32 rows);

  // Expressions
  std::string Expression(const Expr& e);
  std::string Literal(const Type& type, const Constant& value, const Location& where);
  std::string VariableRead(const Expr& e);
  std::string Unary(const Expr& e);
  std::string Binary(const std::string& op, const Expr& left, const Expr& right, const Type& type,
                     const Location& where);
  std::string Assign(const Expr& e);
  std::string Ternary(const Expr& e);
  std::string Cast(const Expr& e);
  std::string Swizzle(const Expr& e);
  std::string Index(const Expr& e);
  std::string Intrinsic(const Expr& e);
  std::string Helper(const char* name, const Type& type, const Location& where);
  const UniformInfo* SpecialUniform(const Expr& e) const;

  // Statements and functions
  void Statement(const Stmt& s, int depth);
  void LineMarker(const Location& where, int depth);
  void EmitFunction(u32 index);
  void Globals();
  void EntryPoint(u32 index);
  std::string Interface(bool input, const Type& type, const std::string& semantic, const Location& where);
  void ReadInputs(const std::string& target, const Type& type, const std::string& semantic, const Location& where);
  void WriteOutputs(const std::string& source, const Type& type, const std::string& semantic,
                    const Location& where);
  std::vector<u32> ReachableFunctions(u32 entry) const;
  std::map<std::string, u32> VaryingLocations() const;

  const GLSLGenerator& m_gen;
  const Tree& m_tree;
  const PassEntries& m_pass;
  EntryPointStage m_stage;

  std::string m_body;     // functions and main
  std::string m_globals;  // interface variables and static globals
  // Helper functions in the order they were first needed, each behind the helpers it calls.
  std::string m_helpers;
  // Remembers what has been declared. Helpers, render targets and interface variables share the
  // set under keys of different form, such as "vx_div(ivec2)", "target vx_target0" and "interface
  // vx_in0".
  std::unordered_set<std::string> m_helper_keys;
  // Location by upper-case semantic and index, such as "TEXCOORD0". For a pixel shader it starts
  // out with the result of VaryingLocations; for a vertex shader it starts empty and fills up as
  // outputs are written.
  std::map<std::string, u32> m_varyings;
  u32 m_next_varying = 0;
  u32 m_next_input = 0;
  // Assignments for global variables whose initializers GLSL does not accept at the declaration.
  // Write puts them at the start of main, so the entry point finds the values in place.
  std::string m_main_prologue;
  std::string m_main_body;
  std::string m_error;
};

void GLSLGenerator::StageWriter::Fail(const Location& where, const std::string& message)
{
  // Throwing leaves the expression walk from whatever depth it has reached, so the methods that
  // return text need no error result. The text gathered so far is simply dropped.
  m_error.clear();
  AppendMessagePosition(m_error, where.file, where.line, where.column);
  m_error.append(message);
  throw Failure{};
}

std::string GLSLGenerator::StageWriter::BaseName(BaseType base, u32 rows)
{
  const char* scalar;
  const char* vector;
  // A base that is not bool, int or uint falls through to float, so structs and objects have to be
  // sorted out before this is called, as TypeName does.
  switch (Type::Full(base))
  {
    case BaseType::Bool:
      scalar = "bool", vector = "bvec";
      break;
    case BaseType::Int:
      scalar = "int", vector = "ivec";
      break;
    case BaseType::Uint:
      scalar = "uint", vector = "uvec";
      break;
    default:
      scalar = "float", vector = "vec";
      break;
  }
  return rows <= 1 ? std::string(scalar) : vector + std::to_string(rows);
}

std::string GLSLGenerator::StageWriter::TypeName(const Type& type, const Location& where) const
{
  auto element_prefix = [&] {
    return type.element == BaseType::Int || type.element == BaseType::Min16Int   ? "i" :
           type.element == BaseType::Uint || type.element == BaseType::Min16Uint ? "u" :
                                                                                    "";
  };
  std::string text;
  switch (type.base)
  {
    case BaseType::Void:
      text = "void";
      break;
    case BaseType::Struct:
      text = m_gen.m_struct_names.at(type.struct_index);
      break;
    case BaseType::Sampler1D:
    case BaseType::Sampler2D:
    case BaseType::Sampler3D:
      // The dimension is the distance from the 1D value, so the three sampler values of the enum
      // must stay consecutive and in rising order, and the storage values likewise. A Sampler2D
      // with int texels gives "i", "sampler", 2 and "D".
      text = std::string(element_prefix()) + "sampler" + std::to_string(static_cast<int>(type.base) -
                                                                        static_cast<int>(BaseType::Sampler1D) + 1) +
             "D";
      break;
    case BaseType::Storage1D:
    case BaseType::Storage2D:
    case BaseType::Storage3D:
      text = std::string(element_prefix()) + "image" + std::to_string(static_cast<int>(type.base) -
                                                                      static_cast<int>(BaseType::Storage1D) + 1) +
             "D";
      break;
    case BaseType::String:
    case BaseType::Texture1D:
    case BaseType::Texture2D:
    case BaseType::Texture3D:
      // Fail writes m_error, so this const method has to cast. That is legal because the writer
      // itself is a non-const local of GetEntryPointCode.
      const_cast<StageWriter*>(this)->Fail(where, "'" + TypeText(type) + "' values are not supported in GLSL code");
    default:
      // More than one column makes a matrix; a vector keeps its size in rows and has one column. A
      // float3x4 becomes mat3x4, which GLSL reads as three columns of four, one for each row of
      // the effect. GLSL has no integer or boolean matrices, and none with a single column.
      if (type.cols > 1)
      {
        if (!type.IsFloating())
          const_cast<StageWriter*>(this)->Fail(where, "integer and boolean matrices ('" + TypeText(type) +
                                                        "') are not supported in GLSL code");
        if (type.rows < 2)
          const_cast<StageWriter*>(this)->Fail(where, "matrices with one row ('" + TypeText(type) +
                                                        "') are not supported in GLSL code");
        text = type.rows == type.cols ? "mat" + std::to_string(type.rows) :
                                        "mat" + std::to_string(type.rows) + "x" + std::to_string(type.cols);
      }
      else
        text = BaseName(type.base, type.rows);
      break;
  }
  return text;
}

std::string GLSLGenerator::StageWriter::Declarator(const Type& type, const std::string& name,
                                                   const Location& where) const
{
  // The array size goes behind the name, so the type in front has to be that of one element.
  std::string text = TypeName(type.ElementType(), where) + " " + name;
  if (type.array_length > 0)
    text += "[" + std::to_string(type.array_length) + "]";
  return text;
}

std::string GLSLGenerator::StageWriter::Literal(const Type& type, const Constant& value, const Location& where)
{
  if (type.IsArray())
  {
    const Type element = type.ElementType();
    std::string text = TypeName(element, where) + "[" + std::to_string(type.array_length) + "](";
    for (s32 i = 0; i < type.array_length; i++)
    {
      // A GLSL array constructor needs exactly as many arguments as the array has elements, so
      // those the constant does not supply are written from an empty Constant. Struct members
      // below are filled up in the same way.
      const Constant empty;
      text += (i ? ", " : "") + Literal(element, static_cast<size_t>(i) < value.elements.size() ?
                                                   value.elements[static_cast<size_t>(i)] : empty, where);
    }
    return text + ")";
  }
  if (type.IsStruct())
  {
    const StructInfo& info = m_tree.structs.at(type.struct_index);
    std::string text = TypeName(type, where) + "(";
    for (size_t i = 0; i < info.members.size(); i++)
    {
      const Constant empty;
      text += (i ? ", " : "") + Literal(info.members[i].type, i < value.elements.size() ? value.elements[i] : empty,
                                        where);
    }
    return text + ")";
  }
  // Words are written in their stored order. A float2x3 holding 1 to 6 becomes mat2x3(1.0, 2.0,
  // 3.0, 4.0, 5.0, 6.0), whose first GLSL column, 1 2 3, is the first row of the effect.
  const u32 n = type.Components();
  if (n == 1)
    return ScalarLiteral(type.base, value.words[0]);
  std::string text = TypeName(type, where) + "(";
  for (u32 i = 0; i < n && i < 16; i++)
    text += (i ? ", " : "") + ScalarLiteral(type.base, value.words[i]);
  return text + ")";
}

// Uniforms the block cannot hold as the effect's type: booleans (held as uint) and integer matrices (held as
// arrays of columns).
const UniformInfo* GLSLGenerator::StageWriter::SpecialUniform(const Expr& e) const
{
  // Recognises a plain variable reference and nothing around it. Index and Swizzle therefore ask
  // about their base operand before they turn it into text.
  if (e.kind != ExprKind::Variable)
    return nullptr;
  const Variable& v = m_tree.variables.at(e.symbol);
  if (v.uniform < 0)
    return nullptr;
  const UniformInfo& u = m_gen.m_module.uniforms.at(static_cast<size_t>(v.uniform));
  return (u.type.IsBoolean() || (u.type.cols > 1 && !u.type.IsFloating())) ? &u : nullptr;
}

std::string GLSLGenerator::StageWriter::VariableRead(const Expr& e)
{
  const Variable& v = m_tree.variables.at(e.symbol);
  const std::string& name = m_gen.m_variable_names.at(e.symbol);
  if (const UniformInfo* u = SpecialUniform(e))
  {
    // One constructor cannot convert a whole array or an integer matrix, so those are readable
    // only through Index and Swizzle. A bool2 uniform named b is read as bvec2(b).
    if (u->type.IsArray() || u->type.cols > 1)
      Fail(e.location, "uniform '" + v.name + "' can only be read by element here");
    return BaseName(BaseType::Bool, u->type.rows) + "(" + name + ")";
  }
  return name;
}

std::string GLSLGenerator::StageWriter::Expression(const Expr& e)
{
  // A value known at compile time is written as a literal whatever tree it was folded from, so
  // operations in that tree need no GLSL form. An lvalue is left out because the target of an
  // assignment has to stay a name.
  if (e.is_constant && !e.is_lvalue && (e.type.IsNumeric() || e.type.IsStruct()) && e.kind != ExprKind::InitList)
    return Literal(e.type, e.value, e.location);
  // Operators come back from the methods below in parentheses or as function calls, so pieces of
  // text can be joined without thinking of GLSL's precedence. A new case has to keep to this.
  switch (e.kind)
  {
    case ExprKind::Constant:
      if (!e.type.IsNumeric() && !e.type.IsStruct())
        Fail(e.location, "string values are not supported in GLSL code");
      return Literal(e.type, e.value, e.location);
    case ExprKind::Variable:
      return VariableRead(e);
    case ExprKind::Unary:
      return Unary(e);
    case ExprKind::Binary:
      return Binary(e.op, *e.operands[0], *e.operands[1], e.type, e.location);
    case ExprKind::Assign:
      return Assign(e);
    case ExprKind::Ternary:
      return Ternary(e);
    case ExprKind::Call:
    {
      const Function& f = m_tree.functions.at(e.symbol);
      if (!f.body)
        Fail(e.location, "function '" + f.name + "' is declared but never defined");
      std::string text = m_gen.m_function_names.at(e.symbol) + "(";
      for (size_t i = 0; i < e.operands.size(); i++)
        text += (i ? ", " : "") + Expression(*e.operands[i]);
      return text + ")";
    }
    case ExprKind::Intrinsic:
      return Intrinsic(e);
    case ExprKind::Constructor:
    {
      std::string text = TypeName(e.type, e.location) + "(";
      for (size_t i = 0; i < e.operands.size(); i++)
        text += (i ? ", " : "") + Expression(*e.operands[i]);
      return text + ")";
    }
    case ExprKind::Cast:
      return Cast(e);
    case ExprKind::Swizzle:
      return Swizzle(e);
    case ExprKind::Member:
    {
      const Expr& base = *e.operands[0];
      return "(" + Expression(base) + ")." + m_gen.m_member_names.at(base.type.struct_index).at(e.symbol);
    }
    case ExprKind::Index:
      return Index(e);
    case ExprKind::Comma:
      return "(" + Expression(*e.operands[0]) + ", " + Expression(*e.operands[1]) + ")";
    case ExprKind::InitList:
    {
      std::string text;
      // GLSL builds an array from its element type and length, as in float[3](...), and a struct
      // from its name.
      if (e.type.IsArray())
        text = TypeName(e.type.ElementType(), e.location) + "[" + std::to_string(e.type.array_length) + "](";
      else
        text = TypeName(e.type, e.location) + "(";
      for (size_t i = 0; i < e.operands.size(); i++)
        text += (i ? ", " : "") + Expression(*e.operands[i]);
      return text + ")";
    }
  }
  Fail(e.location, "unknown expression");
}

std::string GLSLGenerator::StageWriter::Unary(const Expr& e)
{
  const Expr& operand = *e.operands[0];
  const std::string x = Expression(operand);
  // Removing the four letters of "post" leaves the operator, which then goes behind the operand:
  // "post++" on i gives (i++).
  if (e.op == "post++" || e.op == "post--")
    return "(" + x + e.op.substr(4) + ")";
  if (e.op == "!")
  {
    // GLSL's ! takes a single bool and not() takes a bvec, so numeric operands are converted
    // first: for an int3 v the result is not(bvec3(v)).
    const std::string b = operand.type.IsBoolean() ? x : BaseName(BaseType::Bool, operand.type.rows) + "(" + x + ")";
    return operand.type.IsVector() ? "not(" + b + ")" : "(!" + b + ")";
  }
  if (operand.type.IsMatrix() && e.op == "~")
    Fail(e.location, "'~' on a matrix is not supported in GLSL code");
  return "(" + e.op + x + ")";
}

std::string GLSLGenerator::StageWriter::Binary(const std::string& op, const Expr& left, const Expr& right,
                                               const Type& type, const Location& where)
{
  const std::string a = Expression(left);
  const std::string b = Expression(right);
  // The shape is taken from the left operand alone. This relies on the tree having brought both
  // operands to a common shape.
  const Type& operand = left.type;
  const bool vector = operand.IsVector();
  // In GLSL the operators < and > do not accept vectors, and == on vectors gives a single bool.
  // The effect wants one bool per component, which these functions return.
  static constexpr std::pair<const char*, const char*> comparisons[] = {
    {"<", "lessThan"},       {">", "greaterThan"}, {"<=", "lessThanEqual"},
    {">=", "greaterThanEqual"}, {"==", "equal"},    {"!=", "notEqual"}};
  for (const auto& [spelling, function] : comparisons)
  {
    if (op != spelling)
      continue;
    if (operand.IsMatrix())
      Fail(where, "matrix comparisons are not supported in GLSL code");
    return vector ? std::string(function) + "(" + a + ", " + b + ")" : "(" + a + " " + op + " " + b + ")";
  }
  if ((op == "&&" || op == "||") && vector)
  {
    // Vector logic works component-wise in the effect language.
    const std::string u = BaseName(BaseType::Uint, operand.rows);
    // GLSL has & and | for unsigned vectors but not for bvec, hence the way through uvec and back:
    // for two bool3 operands this gives bvec3(uvec3(a) & uvec3(b)). Unlike the scalar operators,
    // this form evaluates both sides in every case.
    return BaseName(BaseType::Bool, operand.rows) + "(" + u + "(" + a + ") " + (op == "&&" ? "&" : "|") + " " + u +
           "(" + b + "))";
  }
  // Between matrices GLSL's * is the linear-algebra product, while the effect's * multiplies
  // component by component.
  if (op == "*" && operand.IsMatrix())
    return "matrixCompMult(" + a + ", " + b + ")";
  // GLSL leaves % undefined for negative operands, so signed integers go through helpers that fix
  // the result. Unsigned operands keep the plain operator.
  if ((op == "/" || op == "%") && Type::Full(operand.base) == BaseType::Int)
    return Helper(op == "/" ? "vx_div" : "vx_rem", type, where) + "(" + a + ", " + b + ")";
  if (op == "%" && operand.IsFloating())
    return Helper("vx_fmod", type, where) + "(" + a + ", " + b + ")";
  if (op == "%" && operand.IsMatrix())
    Fail(where, "'%' on matrices is not supported in GLSL code");
  return "(" + a + " " + op + " " + b + ")";
}

std::string GLSLGenerator::StageWriter::Assign(const Expr& e)
{
  const Expr& target = *e.operands[0];
  const Expr& value = *e.operands[1];
  if (SpecialUniform(target))
    Fail(e.location, "uniforms cannot be assigned");
  // One matrix component is written as m[r][c], which can be assigned. Several would come out of
  // Swizzle as a constructor call, which cannot.
  if (target.kind == ExprKind::Swizzle && target.operands[0]->type.IsMatrix() && target.swizzle[1] >= 0)
    Fail(e.location, "assigning several matrix components at once is not supported in GLSL code");
  const std::string t = Expression(target);
  if (e.op == "=")
    return "(" + t + " = " + Expression(value) + ")";
  // Dropping the final "=" leaves the plain operator, so "<<=" gives "<<".
  const std::string op = e.op.substr(0, e.op.size() - 1);
  // These compound forms would not mean the same in GLSL: *= on matrices is the linear-algebra
  // product, and % and signed integer division need their helpers. They are written as an
  // assignment of the Binary result instead, so i /= 3 becomes (i = vx_div(i, 3)).
  const bool rewrite = (op == "*" && target.type.IsMatrix()) || op == "%" ||
                       (op == "/" && Type::Full(target.type.base) == BaseType::Int);
  if (!rewrite)
    return "(" + t + " " + e.op + " " + Expression(value) + ")";
  return "(" + t + " = " + Binary(op, target, value, e.type, e.location) + ")";
}

std::string GLSLGenerator::StageWriter::Ternary(const Expr& e)
{
  const Expr& condition = *e.operands[0];
  const std::string c = Expression(condition);
  const std::string a = Expression(*e.operands[1]);
  const std::string b = Expression(*e.operands[2]);
  // A scalar condition keeps the ?: operator, which evaluates just the chosen side. The vector
  // forms below evaluate both sides. mix() returns its second value argument where the condition
  // is true, which is why b is passed ahead of a.
  if (!condition.type.IsVector())
    return "(" + c + " ? " + a + " : " + b + ")";
  // A vector condition selects per component.
  if (e.type.IsFloating())
    return "mix(" + b + ", " + a + ", " + c + ")";
  // In GLSL 4.30 the mix() with a boolean selector exists for floating-point values only, so the
  // other types use a helper.
  return Helper("vx_select", e.type, e.location) + "(" + c + ", " + a + ", " + b + ")";
}

std::string GLSLGenerator::StageWriter::Cast(const Expr& e)
{
  const Expr& operand = *e.operands[0];
  const Type& from = operand.type;
  const Type& to = e.type;
  const std::string x = Expression(operand);
  // GLSL's mat2(x) sets the diagonal alone, while the effect sets every component to x. Scaling a
  // matrix of ones does that: 3 cast to float2x2 gives (float(3) * mat2(1.0, 1.0, 1.0, 1.0)).
  if (to.IsMatrix() && from.IsScalar())
  {
    std::string ones;
    for (u32 i = 0; i < to.Components(); i++)
      ones += i ? ", 1.0" : "1.0";
    return "(float(" + x + ") * " + TypeName(to, e.location) + "(" + ones + "))";
  }
  // A matrix cut down to a scalar keeps its first component, picked by index before the
  // conversion.
  if (to.IsScalar() && from.IsMatrix())
    return TypeName(to, e.location) + "((" + x + ")[0][0])";
  if (from.IsMatrix() && !from.IsFloating())
    Fail(e.location, "integer and boolean matrices ('" + TypeText(from) + "') are not supported in GLSL code");
  return TypeName(to, e.location) + "(" + x + ")";
}

std::string GLSLGenerator::StageWriter::Swizzle(const Expr& e)
{
  const Expr& base = *e.operands[0];
  u32 count = 0;
  // Unused entries are -1, so the first negative one ends the swizzle.
  while (count < 4 && e.swizzle[count] >= 0)
    count++;
  if (base.type.IsMatrix())
  {
    std::vector<std::string> parts;
    const UniformInfo* u = SpecialUniform(base);
    if (u && u->type.IsBoolean())
      Fail(e.location, "boolean matrices are not supported in GLSL code");
    // An integer matrix uniform is used by its bare name, because going through Expression would
    // end in VariableRead, which refuses to read it whole.
    const std::string m = u ? m_gen.m_variable_names.at(base.symbol) : "(" + Expression(base) + ")";
    for (u32 i = 0; i < count; i++)
    {
      // Index 6 is row 1, column 2. An ordinary matrix is held by rows and gives m[1][2]; an
      // integer matrix uniform gives m[2][1].
      const int row = e.swizzle[i] / 4, col = e.swizzle[i] % 4;
      // Integer matrix uniforms are arrays of the effect's columns.
      parts.push_back(u ? m + "[" + std::to_string(col) + "][" + std::to_string(row) + "]" :
                          m + "[" + std::to_string(row) + "][" + std::to_string(col) + "]");
    }
    if (count == 1)
      return parts[0];
    std::string text = TypeName(e.type, e.location) + "(";
    for (u32 i = 0; i < count; i++)
      text += (i ? ", " : "") + parts[i];
    return text + ")";
  }
  const std::string x = Expression(base);
  // The one component a scalar has can only be repeated, so f.xxx is written as the constructor
  // vec3(f), and f.x as f itself.
  if (base.type.IsScalar())
    return count == 1 ? x : TypeName(e.type, e.location) + "(" + x + ")";
  std::string text = "(" + x + ").";
  for (u32 i = 0; i < count; i++)
    text += "xyzw"[e.swizzle[i]];
  return text;
}

std::string GLSLGenerator::StageWriter::Index(const Expr& e)
{
  const Expr& base = *e.operands[0];
  const std::string index = Expression(*e.operands[1]);
  if (const UniformInfo* u = SpecialUniform(base))
  {
    const std::string& name = m_gen.m_variable_names.at(base.symbol);
    // The block holds the flags as uint, so the element is picked first and converted afterwards:
    // for bool2 flags[4], flags[i] becomes bvec2(flags[i]).
    if (u->type.IsBoolean() && u->type.IsArray() && u->type.cols == 1)
      return BaseName(BaseType::Bool, u->type.rows) + "(" + name + "[" + index + "])";
    if (u->type.IsBoolean() && u->type.IsVector())
      return "bool(" + name + "[" + index + "])";
    if (!u->type.IsBoolean() && !u->type.IsArray())
    {
      // A row of an integer matrix held as columns.
      std::string text = TypeName(e.type, e.location) + "(";
      // An int2x3 uniform u is declared as ivec2 u[3], so row i has to be gathered from the three
      // columns: ivec3(u[0][i], u[1][i], u[2][i]).
      for (u32 c = 0; c < u->type.cols; c++)
        text += (c ? ", " : "") + name + "[" + std::to_string(c) + "][" + index + "]";
      return text + ")";
    }
    Fail(e.location, "uniform '" + m_tree.variables.at(base.symbol).name + "' cannot be indexed in GLSL code");
  }
  return "(" + Expression(base) + ")[" + index + "]";
}

std::string GLSLGenerator::StageWriter::Intrinsic(const Expr& e)
{
  const IntrinsicSignature& signature = Intrinsics()[e.symbol];
  const std::string_view name = signature.name;
  std::vector<std::string> args;
  for (const auto& o : e.operands)
    args.push_back(Expression(*o));
  const Type first = e.operands.empty() ? Type{} : e.operands[0]->type;

  if (name == "mul")
  {
    // With a scalar on either side the order does not matter and the text stays as written.
    // Otherwise the operands change places, so mul(v, m) becomes (m * v).
    if (e.operands[0]->type.IsScalar() || e.operands[1]->type.IsScalar())
      return "(" + args[0] + " * " + args[1] + ")";
    return "(" + args[1] + " * " + args[0] + ")";
  }
  if (name == "asfloat")
    return std::string(first.base == BaseType::Uint ? "uintBitsToFloat(" : "intBitsToFloat(") + args[0] + ")";
  if (name == "tex2Dstore")
  {
    // imageStore() takes a four-component value of the image's own base type, so integer images
    // need the colour converted to ivec4 or uvec4.
    const BaseType element = Type::Full(first.element);
    const std::string value = element == BaseType::Int ? "ivec4(" + args[2] + ")" :
                              element == BaseType::Uint ? "uvec4(" + args[2] + ")" :
                                                          args[2];
    return "imageStore(" + args[0] + ", " + args[1] + ", " + value + ")";
  }

  const unsigned count = static_cast<unsigned>(args.size());
  const char* code = nullptr;
  // The tables are asked from the most specific to the most general: first the one for a
  // non-constant third argument, then the one by name and argument count, and last the one by name
  // alone. In another order a general entry would hide a specific one.
  if (count == 3 && !e.operands[2]->is_constant)
    code = FindIntrinsicOverloadCode(VARYING_OFFSET_CODES, name, count);
  if (!code)
    code = FindIntrinsicOverloadCode(INTRINSIC_OVERLOAD_CODES, name, count);
  // Stays null when an overload was found, so the scalar form and the helper of the general entry
  // are used only together with that entry's own template.
  const IntrinsicCode* entry = code ? nullptr : FindIntrinsicCode(name);
  if (entry)
    code = first.IsScalar() && entry->scalar_code ? entry->scalar_code : entry->code;
  if (!code)
    Fail(e.location, "intrinsic '" + std::string(name) + "' is not supported in GLSL code");
  // Called for its side effect of declaring the helper, here for the type of the first argument.
  // The template has to contain the call itself.
  if (entry && entry->helper)
    Helper(entry->helper, first, e.location);

  std::string text;
  for (const char* p = code; *p; p++)
  {
    if (*p != '$')
    {
      text += *p;
      continue;
    }
    const char c = *++p;
    if (c >= '0' && c <= '3')
      text += args.at(static_cast<size_t>(c - '0'));
    else if (c == 'R')
      text += TypeName(e.type, e.location);
    else if (c == 'I')
      text += BaseName(BaseType::Int, first.rows);
    else if (c == 'Y')
      text += m_gen.m_options.flip_vertex_y ? "" : "-";
    else if (c == 'C' || c == 'F')
      text += !m_gen.m_options.vulkan_semantics ? "" : c == 'C' ? "Coarse" : "Fine";
  }
  // Integer samplers give integer texels; the effect reads them as float4.
  const bool integer_texels = Type::Full(first.element) != BaseType::Float;
  if (first.IsSampler() && integer_texels && e.type.SameAs(Type::Vector(BaseType::Float, 4)))
    text = "vec4(" + text + ")";
  return text;
}

// Declares a helper function for the type once and returns its name.
std::string GLSLGenerator::StageWriter::Helper(const char* name, const Type& type, const Location& where)
{
  Type t = type;
  t.qualifiers = 0;
  const std::string tn = TypeName(t, where);
  // The type is part of the key because GLSL allows overloads: vx_div can be declared for int and
  // again for ivec3, and both are called by the same name.
  const std::string key = std::string(name) + "(" + tn + ")";
  if (m_helper_keys.contains(key))
    return name;
  const u32 n = t.rows;
  const std::string_view h = name;
  std::string text;
  // Builds a function that works on one component at a time. For three components each "$" becomes
  // "[i]" inside a loop that fills r; for a scalar, which cannot be indexed, it vanishes and the
  // body is a single return. The variable r gets the argument type tn, which a helper with another
  // result type has to replace.
  auto per_component = [&](const std::string& signature, const std::string& expression) {
    // expression uses "$" for the component index
    std::string body = tn + " r;\n  for (int i = 0; i < " + std::to_string(n) + "; i++)\n    r[i] = ";
    std::string e = expression;
    for (size_t p; (p = e.find('$')) != std::string::npos;)
      e.replace(p, 1, n > 1 ? "[i]" : "");
    if (n == 1)
      return signature + "\n{\n  return " + e + ";\n}\n";
    return signature + "\n{\n  " + body + e + ";\n  return r;\n}\n";
  };
  // The result takes the sign of x, where GLSL's mod() would follow y. For -5.5 and 2.0,
  // trunc(-2.75) is -2, so the result is -5.5 + 4.0 = -1.5.
  if (h == "vx_fmod")
    text = tn + " vx_fmod(" + tn + " x, " + tn + " y)\n{\n  return x - y * trunc(x / y);\n}\n";
  else if (h == "vx_div")
  {
    // Truncating division whatever the sign, as the effect language defines it.
    text = per_component(tn + " vx_div(" + tn + " a, " + tn + " b)",
                         "int(uint(abs(a$)) / uint(abs(b$))) * (((a$ ^ b$) < 0) ? -1 : 1)");
  }
  else if (h == "vx_rem")
  {
    // vx_div has to be declared first, because the text of vx_rem calls it. For -7 and 2 it
    // divides 7 by 2, gets 3 and negates it since the signs differ; the remainder is then -7 - 2 *
    // -3 = -1.
    Helper("vx_div", t, where);
    text = tn + " vx_rem(" + tn + " a, " + tn + " b)\n{\n  return a - b * vx_div(a, b);\n}\n";
  }
  else if (h == "vx_frexp")
  {
    // GLSL's frexp() hands back the exponent as integers, while this helper returns it in the
    // float type of x, so it needs an integer variable in between.
    const std::string it = BaseName(BaseType::Int, n);
    text = tn + " vx_frexp(" + tn + " x, out " + tn + " e)\n{\n  " + it + " i;\n  " + tn +
           " m = frexp(x, i);\n  e = " + tn + "(i);\n  return m;\n}\n";
  }
  else if (h == "vx_f16tof32")
  {
    const std::string rt = BaseName(BaseType::Float, n);
    text = per_component(rt + " vx_f16tof32(" + tn + " x)", "unpackHalf2x16(x$ & 0xFFFFu).x");
    // The argument is unsigned but the result is float, so the declaration of r is changed to the
    // result type. The scalar version has no r to change.
    if (n > 1)
      text.replace(text.find(tn + " r;"), tn.size(), rt);
  }
  else if (h == "vx_f32tof16")
  {
    const std::string rt = BaseName(BaseType::Uint, n);
    text = per_component(rt + " vx_f32tof16(" + tn + " x)", "packHalf2x16(vec2(x$, 0.0))");
    if (n > 1)
      text.replace(text.find(tn + " r;"), tn.size(), rt);
  }
  else if (h == "vx_select")
  {
    // Every operand is indexed in the loop, so this works for vectors and not for scalars. Ternary
    // asks for it only when the condition is a vector.
    const std::string bt = BaseName(BaseType::Bool, n);
    text = tn + " vx_select(" + bt + " c, " + tn + " a, " + tn + " b)\n{\n  " + tn + " r;\n  for (int i = 0; i < " +
           std::to_string(n) + "; i++)\n    r[i] = c[i] ? a[i] : b[i];\n  return r;\n}\n";
  }
  m_helper_keys.insert(key);
  m_helpers += text;
  return name;
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Statements

void GLSLGenerator::StageWriter::LineMarker(const Location& where, int depth)
{
  // With #line in place, messages of the GLSL compiler refer to lines of the effect source. A
  // location whose line is 0 has no source position and gets no marker.
  if (m_gen.m_options.debug_info && where.line > 0)
    m_body += std::string(static_cast<size_t>(depth) * 2, ' ') + "#line " + std::to_string(where.line) + "\n";
}

void GLSLGenerator::StageWriter::Statement(const Stmt& s, int depth)
{
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  // Puts the body of a branch or loop in braces whatever it consists of. Without them an else
  // could attach itself to an inner if, and a missing body would leave the condition without a
  // statement to govern.
  auto nested = [&](const Stmt* body) {
    if (!body)
    {
      m_body += indent + "{\n" + indent + "}\n";
      return;
    }
    if (body->kind == StmtKind::Block)
      Statement(*body, depth);
    else
    {
      m_body += indent + "{\n";
      Statement(*body, depth + 1);
      m_body += indent + "}\n";
    }
  };
  // A block needs no marker of its own, as the statements inside it write theirs.
  if (s.kind != StmtKind::Block)
    LineMarker(s.location, depth);
  switch (s.kind)
  {
    case StmtKind::Block:
      m_body += indent + "{\n";
      for (const auto& b : s.body)
        Statement(*b, depth + 1);
      m_body += indent + "}\n";
      return;
    case StmtKind::Declaration:
      for (u32 v : s.variables)
      {
        const Variable& var = m_tree.variables.at(v);
        m_body += indent + Declarator(var.type, m_gen.m_variable_names.at(v), var.location);
        if (var.initializer)
          m_body += " = " + Expression(*var.initializer);
        m_body += ";\n";
      }
      return;
    case StmtKind::Expression:
      if (s.expr)
        m_body += indent + Expression(*s.expr) + ";\n";
      return;
    case StmtKind::If:
      m_body += indent + "if (" + Expression(*s.expr) + ")\n";
      nested(s.body.empty() ? nullptr : s.body[0].get());
      if (s.body.size() > 1 && s.body[1])
      {
        m_body += indent + "else\n";
        nested(s.body[1].get());
      }
      return;
    case StmtKind::For:
    {
      // The initializer goes in a block of its own so that its variables keep their scope.
      m_body += indent + "{\n";
      if (!s.body.empty() && s.body[0])
        Statement(*s.body[0], depth + 1);
      // The initializer has already been written above, so the header starts with an empty clause.
      // A missing condition is left empty as well, which GLSL takes as true.
      m_body += indent + "  for (; " + (s.expr ? Expression(*s.expr) : std::string()) + "; " +
                (s.step ? Expression(*s.step) : std::string()) + ")\n";
      const Stmt* body = s.body.size() > 1 ? s.body[1].get() : nullptr;
      if (body && body->kind == StmtKind::Block)
        Statement(*body, depth + 1);
      else
      {
        m_body += indent + "  {\n";
        if (body)
          Statement(*body, depth + 2);
        m_body += indent + "  }\n";
      }
      m_body += indent + "}\n";
      return;
    }
    case StmtKind::While:
      m_body += indent + "while (" + Expression(*s.expr) + ")\n";
      nested(s.body.empty() ? nullptr : s.body[0].get());
      return;
    case StmtKind::DoWhile:
      m_body += indent + "do\n";
      nested(s.body.empty() ? nullptr : s.body[0].get());
      m_body += indent + "while (" + Expression(*s.expr) + ");\n";
      return;
    case StmtKind::Switch:
    {
      std::string selector = Expression(*s.expr);
      // GLSL wants the labels' type, int here, in the selector.
      if (!s.expr->type.IsScalar() || Type::Full(s.expr->type.base) != BaseType::Int)
        selector = "int(" + selector + ")";
      m_body += indent + "switch (" + selector + ")\n" + indent + "{\n";
      // No break is added between cases, so control falls from one body into the next unless the
      // tree holds a break. Several labels with one body need no special care for the same reason.
      for (size_t i = 0; i < s.cases.size(); i++)
      {
        const SwitchCase& c = s.cases[i];
        for (const Constant& label : c.labels)
          m_body += indent + "  case " + std::to_string(label.words[0].as_int) + ":\n";
        if (c.is_default)
          m_body += indent + "  default:\n";
        for (const auto& b : c.body)
          Statement(*b, depth + 2);
        // GLSL wants a statement after the last label.
        if (c.body.empty() && i + 1 == s.cases.size())
          m_body += indent + "    break;\n";
      }
      m_body += indent + "}\n";
      return;
    }
    case StmtKind::Break:
      m_body += indent + "break;\n";
      return;
    case StmtKind::Continue:
      m_body += indent + "continue;\n";
      return;
    case StmtKind::Return:
      m_body += indent + (s.expr ? "return " + Expression(*s.expr) + ";\n" : "return;\n");
      return;
    case StmtKind::Discard:
      m_body += indent + "discard;\n";
      return;
  }
}

void GLSLGenerator::StageWriter::EmitFunction(u32 index)
{
  const Function& f = m_tree.functions.at(index);
  if (!f.body)
    Fail(f.location, "function '" + f.name + "' is declared but never defined");
  LineMarker(f.location, 0);
  m_body += TypeName(f.return_type, f.location) + " " + m_gen.m_function_names.at(index) + "(";
  for (size_t i = 0; i < f.parameters.size(); i++)
  {
    const Variable& p = m_tree.variables.at(f.parameters[i]);
    const char* qualifier = p.type.Has(QualInOut) ? "inout " : p.type.Has(QualOut) ? "out " : "in ";
    // GLSL does not allow samplers and images as out or inout parameters, so they are written
    // without a direction.
    if (p.type.IsSampler() || p.type.IsStorage())
      qualifier = "";
    m_body += (i ? ", " : "") + std::string(qualifier) +
              Declarator(p.type, m_gen.m_variable_names.at(f.parameters[i]), p.location);
  }
  m_body += ")\n";
  Statement(*f.body, 0);
  m_body += "\n";
}

std::vector<u32> GLSLGenerator::StageWriter::ReachableFunctions(u32 entry) const
{
  // Callees before callers; the front end refused recursion.
  std::vector<u32> order;
  // Depth-first walk with a stack of its own; a function is added once its callees are done. If
  // the entry calls A and B, and A calls C, the result is C, A, B, entry. GLSL needs this order,
  // since a function must be declared before it is called.
  std::vector<u8> seen(m_tree.functions.size(), 0);
  struct Frame
  {
    u32 function;
    size_t next;
  };
  std::vector<Frame> stack{{entry, 0}};
  seen[entry] = 1;
  while (!stack.empty())
  {
    Frame& top = stack.back();
    const auto& callees = m_tree.functions[top.function].callees;
    if (top.next == callees.size())
    {
      order.push_back(top.function);
      stack.pop_back();
      continue;
    }
    // The position is advanced before the push below, because push_back can move the frames and
    // leave top dangling.
    const u32 callee = callees[top.next++];
    if (!seen[callee])
    {
      seen[callee] = 1;
      stack.push_back({callee, 0});
    }
  }
  return order;
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////
// Entry points

namespace {

u32 LocationCount(const Type& type)
{
  // Counts interface locations. A matrix takes one for each GLSL column, which is one per row of
  // the effect, so an array of two float4x3 needs 4 * 2 = 8. Scalars and vectors take one each.
  const u32 element = type.IsMatrix() ? type.rows : 1;
  return element * static_cast<u32>(type.array_length > 0 ? type.array_length : 1);
}

bool IsTargetSemantic(const std::string& base)
{
  // Expects the upper-case base from SplitSemantic. Interface asks this for pixel shader outputs
  // alone, so COLOR on a vertex output or pixel input remains an ordinary varying.
  return base == "SV_TARGET" || base == "COLOR";
}

bool IsPositionSemantic(const std::string& base)
{
  return base == "SV_POSITION" || base == "POSITION" || base == "VPOS";
}

} // namespace

// Varying locations by semantic, as the pass's vertex entry point writes them in declaration order, so that
// both shaders of the pass agree.
std::map<std::string, u32> GLSLGenerator::StageWriter::VaryingLocations() const
{
  std::map<std::string, u32> locations;
  // A pass without a vertex entry point gives an empty map, and the pixel inputs are then numbered
  // as they are met.
  if (m_pass.vertex < 0)
    return locations;
  u32 next = 0;
  // The lambda is handed to itself as self, because it cannot refer to its own name while it goes
  // down into nested structs.
  auto add = [&](const Type& type, const std::string& semantic, const auto& self) -> void {
    if (type.IsStruct())
    {
      for (const StructMember& m : m_tree.structs.at(type.struct_index).members)
        self(m.type, m.semantic, self);
      return;
    }
    if (semantic.empty())
      return;
    const auto [base, index] = SplitSemantic(semantic);
    // These go to built-in variables or are refused by Interface, so they must not use up a
    // location.
    if (base.rfind("SV_", 0) == 0 || IsPositionSemantic(base) || base == "PSIZE")
      return;
    const std::string key = base + std::to_string(index);
    // A semantic met again keeps its first location and takes no further room. With a float2
    // TEXCOORD0, a float3x3 TEXCOORD1 and a float4 TEXCOORD2, the locations are 0, 1 and 4.
    if (locations.emplace(key, next).second)
      next += LocationCount(type);
  };
  const Function& vs = m_tree.functions.at(static_cast<size_t>(m_pass.vertex));
  // Out parameters come before the return value, as in EntryPoint. The vertex shader does not use
  // this map but numbers its outputs while writing them, so a change of order in one place alone
  // would connect the wrong varyings.
  for (u32 p : vs.parameters)
  {
    const Variable& v = m_tree.variables.at(p);
    if (v.type.Has(QualOut))
      add(v.type, v.semantic, add);
  }
  add(vs.return_type, vs.return_semantic, add);
  return locations;
}

// The GLSL expression or variable of one entry-point input or output; declares it on first use.
std::string GLSLGenerator::StageWriter::Interface(bool input, const Type& type, const std::string& semantic,
                                                  const Location& where)
{
  const auto [base, index] = SplitSemantic(semantic);
  const bool vk = m_gen.m_options.vulkan_semantics;
  switch (m_stage)
  {
    case EntryPointStage::Vertex:
      // GLSL for Vulkan has gl_VertexIndex and gl_InstanceIndex in place of the OpenGL names.
      if (input && base == "SV_VERTEXID")
        return vk ? "gl_VertexIndex" : "gl_VertexID";
      if (input && base == "SV_INSTANCEID")
        return vk ? "gl_InstanceIndex" : "gl_InstanceID";
      if (!input && IsPositionSemantic(base))
        return "gl_Position";
      if (!input && base == "PSIZE")
        return "gl_PointSize";
      break;
    case EntryPointStage::Pixel:
      if (input && IsPositionSemantic(base))
        return "gl_FragCoord";
      if (input && (base == "SV_ISFRONTFACE" || base == "VFACE"))
        return "gl_FrontFacing";
      if (!input && (base == "SV_DEPTH" || base == "DEPTH"))
        return "gl_FragDepth";
      if (!input && IsTargetSemantic(base))
      {
        if (index > 7)
          Fail(where, "render target semantic '" + semantic + "' is beyond the eight targets");
        const std::string name = "vx_target" + std::to_string(index);
        // The insert succeeds on the first use only, so a target is declared once however often it
        // is written.
        if (m_helper_keys.insert("target " + name).second)
          m_globals += "layout(location = " + std::to_string(index) + ") out " + TypeName(type, where) + " " + name +
                       ";\n";
        return name;
      }
      break;
    case EntryPointStage::Compute:
      if (input && base == "SV_DISPATCHTHREADID")
        return "gl_GlobalInvocationID";
      if (input && base == "SV_GROUPTHREADID")
        return "gl_LocalInvocationID";
      if (input && base == "SV_GROUPID")
        return "gl_WorkGroupID";
      if (input && base == "SV_GROUPINDEX")
        return "gl_LocalInvocationIndex";
      Fail(where, "semantic '" + semantic + "' is not supported in compute entry points");
  }
  // A system value not taken by a case above has no GLSL variable here, and must not slip through
  // as an ordinary varying.
  if (base.rfind("SV_", 0) == 0)
    Fail(where, "semantic '" + semantic + "' is not supported in GLSL code");

  u32 location;
  // Vertex inputs get fresh locations in the order they are read, whatever their semantics. The
  // rest is looked up by semantic, which is how a pixel input finds the location the vertex shader
  // wrote.
  if (m_stage == EntryPointStage::Vertex && input)
    location = m_next_input, m_next_input += LocationCount(type);
  else
  {
    const std::string key = base + std::to_string(index);
    const auto it = m_varyings.find(key);
    if (it != m_varyings.end())
      location = it->second;
    else
    {
      location = m_next_varying;
      m_varyings.emplace(key, location);
      m_next_varying += LocationCount(type);
    }
  }
  const std::string name = std::string(input ? "vx_in" : "vx_out") + std::to_string(location);
  // The two shaders of a pass are matched by location and not by name, so vx_out0 of one feeds
  // vx_in0 of the other.
  if (!m_helper_keys.insert("interface " + name).second)
    return name;
  // Integers are not interpolated.
  const bool varying = (m_stage == EntryPointStage::Vertex) != input;
  // The flag above is true for vertex outputs and pixel inputs, the two ends of an interpolated
  // value; vertex inputs and pixel outputs take no such qualifier. Integral types are tested first
  // because GLSL demands flat for them, whatever else the effect asks for.
  std::string interpolation;
  if (varying && (type.IsIntegral() || type.Has(QualNoInterpolation)))
    interpolation = "flat ";
  else if (varying && type.Has(QualNoPerspective))
    interpolation = "noperspective ";
  else if (varying && type.Has(QualCentroid))
    interpolation = "centroid ";
  if (type.IsBoolean())
    Fail(where, "boolean shader inputs and outputs are not supported in GLSL code");
  Type plain = type;
  plain.qualifiers = 0;
  m_globals += "layout(location = " + std::to_string(location) + ") " + interpolation + (input ? "in " : "out ") +
               Declarator(plain, name, where) + ";\n";
  return name;
}

namespace {

// The GLSL type of a built-in variable, for conversions to and from the effect's types.
Type BuiltinType(std::string_view name)
{
  // The general gl_ test near the end stands for the three-component compute variables and would
  // swallow the names above it if it came earlier. A name that is no built-in gives a default
  // Type, which the callers recognise with IsVoid() and take as a sign that nothing needs
  // converting.
  if (name == "gl_Position" || name == "gl_FragCoord")
    return Type::Vector(BaseType::Float, 4);
  if (name == "gl_PointSize" || name == "gl_FragDepth")
    return Type::Scalar(BaseType::Float);
  if (name == "gl_VertexIndex" || name == "gl_VertexID" || name == "gl_InstanceIndex" || name == "gl_InstanceID")
    return Type::Scalar(BaseType::Int);
  if (name == "gl_FrontFacing")
    return Type::Scalar(BaseType::Bool);
  if (name == "gl_LocalInvocationIndex")
    return Type::Scalar(BaseType::Uint);
  if (name.rfind("gl_", 0) == 0)
    return Type::Vector(BaseType::Uint, 3);
  return Type{};
}

} // namespace

void GLSLGenerator::StageWriter::ReadInputs(const std::string& target, const Type& type, const std::string& semantic,
                                            const Location& where)
{
  if (type.IsStruct())
  {
    // A struct is filled member by member, each with its own semantic, by extending the target
    // text: vx_p0 becomes vx_p0 followed by a dot and the member's GLSL name.
    const StructInfo& info = m_tree.structs.at(type.struct_index);
    for (size_t i = 0; i < info.members.size(); i++)
    {
      ReadInputs(target + "." + m_gen.m_member_names.at(type.struct_index).at(i), info.members[i].type,
                 info.members[i].semantic, where);
    }
    return;
  }
  // Without a semantic there is nothing to read from, so the local stays unassigned.
  if (semantic.empty())
    return;
  const std::string source = Interface(true, type, semantic, where);
  const Type builtin = BuiltinType(source);
  Type plain = type;
  plain.qualifiers = 0;
  // Built-in variables have fixed types that can differ from the effect's. A uint parameter for
  // SV_VertexID is set to uint(gl_VertexID), while an int one takes the variable as it is.
  const bool convert = !builtin.IsVoid() && !builtin.SameAs(plain);
  m_main_body += "  " + target + " = " + (convert ? TypeName(plain, where) + "(" + source + ")" : source) + ";\n";
}

void GLSLGenerator::StageWriter::WriteOutputs(const std::string& source, const Type& type,
                                              const std::string& semantic, const Location& where)
{
  if (type.IsStruct())
  {
    const StructInfo& info = m_tree.structs.at(type.struct_index);
    for (size_t i = 0; i < info.members.size(); i++)
    {
      WriteOutputs(source + "." + m_gen.m_member_names.at(type.struct_index).at(i), info.members[i].type,
                   info.members[i].semantic, where);
    }
    return;
  }
  if (semantic.empty() || type.IsVoid())
    return;
  const std::string target = Interface(false, type, semantic, where);
  const Type builtin = BuiltinType(target);
  Type plain = type;
  plain.qualifiers = 0;
  // The conversion goes the other way than in ReadInputs: the value is brought to the type of the
  // built-in that receives it.
  const bool convert = !builtin.IsVoid() && !builtin.SameAs(plain);
  m_main_body += "  " + target + " = " + (convert ? TypeName(builtin, where) + "(" + source + ")" : source) + ";\n";
}

void GLSLGenerator::StageWriter::EntryPoint(u32 index)
{
  // The effect's entry function is emitted like any other function, and main wraps it: declare a
  // local per parameter, read the inputs, call, write the outputs. This builds the text in
  // m_main_body; Write adds the prologue and the braces.
  const Function& f = m_tree.functions.at(index);
  if (m_stage == EntryPointStage::Pixel)
  {
    // Has to be in place before the parameters are read, because Interface looks up pixel inputs
    // in it.
    m_varyings = VaryingLocations();
    for (const auto& [key, location] : m_varyings)
      m_next_varying = std::max(m_next_varying, location + 1);
  }
  std::string call = m_gen.m_function_names.at(index) + "(";
  std::string locals;
  for (size_t i = 0; i < f.parameters.size(); i++)
  {
    const Variable& p = m_tree.variables.at(f.parameters[i]);
    // Even a plain input goes through a local, since struct members are assigned one by one and
    // out arguments need a variable to write to.
    const std::string local = "vx_p" + std::to_string(i);
    Type plain = p.type;
    plain.qualifiers = 0;
    locals += "  " + Declarator(plain, local, p.location) + ";\n";
    if (p.type.Has(QualIn))
      ReadInputs(local, p.type, p.semantic, p.location);
    call += (i ? ", " : "") + local;
  }
  call += ")";
  // ReadInputs has already appended assignments to these locals, so their declarations are put in
  // front.
  m_main_body = locals + m_main_body;
  if (f.return_type.IsVoid())
    m_main_body += "  " + call + ";\n";
  else
    m_main_body += "  " + TypeName(f.return_type, f.location) + " vx_result = " + call + ";\n";
  // Outputs are copied once the call has filled the locals, in parameter order and ahead of the
  // return value. VaryingLocations depends on this order.
  for (size_t i = 0; i < f.parameters.size(); i++)
  {
    const Variable& p = m_tree.variables.at(f.parameters[i]);
    if (p.type.Has(QualOut))
      WriteOutputs("vx_p" + std::to_string(i), p.type, p.semantic, p.location);
  }
  if (!f.return_type.IsVoid())
  {
    // The effect language takes a pixel shader's plain return value without a semantic as its colour.
    std::string semantic = f.return_semantic;
    if (semantic.empty() && !f.return_type.IsStruct() && m_stage == EntryPointStage::Pixel)
      semantic = "SV_TARGET";
    if (!f.return_type.IsStruct() && semantic.empty())
      Fail(f.location, "entry point '" + f.name + "' returns a value without a semantic");
    WriteOutputs("vx_result", f.return_type, semantic, f.location);
  }
  // Comes after the outputs, since gl_Position has to be written before it can be negated.
  if (m_stage == EntryPointStage::Vertex && m_gen.m_options.flip_vertex_y)
    m_main_body += "  gl_Position.y = -gl_Position.y;\n";
}

void GLSLGenerator::StageWriter::Globals()
{
  const bool compute = m_stage == EntryPointStage::Compute;
  for (u32 index : m_tree.globals)
  {
    const Variable& v = m_tree.variables.at(index);
    // Samplers, storages and uniforms are declared by Write, with their bindings and offsets.
    if (v.type.IsObject() || v.uniform >= 0 || v.type.Has(QualUniform))
      continue;
    // GLSL knows shared variables in compute shaders only.
    if (v.type.Has(QualGroupShared) && !compute)
      continue;
    Type plain = v.type;
    plain.qualifiers = 0;
    const std::string& name = m_gen.m_variable_names.at(index);
    // GLSL does not accept an initializer on a shared variable, so a constant one is assigned in
    // the prologue too.
    std::string line = std::string(v.type.Has(QualGroupShared) ? "shared " : "") + Declarator(plain, name, v.location);
    // Global initializers must be constant in GLSL; others are assigned when main starts.
    if (v.initializer && v.initializer->is_constant && !v.type.Has(QualGroupShared))
      line = (v.type.Has(QualConst) ? "const " : "") + line + " = " + Expression(*v.initializer);
    else if (v.initializer)
      m_main_prologue += "  " + name + " = " + Expression(*v.initializer) + ";\n";
    m_globals += line + ";\n";
  }
}

bool GLSLGenerator::StageWriter::Write(std::string* out, Error* error)
{
  const s32 entry = m_stage == EntryPointStage::Vertex ? m_pass.vertex :
                    m_stage == EntryPointStage::Pixel  ? m_pass.pixel :
                                                         m_pass.compute;
  // Generate stores -1 for a stage the pass does not name, so asking for that stage is reported as
  // an error here.
  if (entry < 0)
  {
    Error::SetStringView(error, "The pass has no entry point for this shader stage.");
    return false;
  }
  try
  {
    const Module& module = m_gen.m_module;
    const std::vector<u32> functions = ReachableFunctions(static_cast<u32>(entry));

    std::string head = m_gen.m_options.vulkan_semantics ? "#version 450\n" : "#version 430\n";
    // The uniform block gives its members explicit offsets. Version 450 has this built in, while
    // 430 needs the extension.
    if (!m_gen.m_options.vulkan_semantics && !module.uniforms.empty())
      head += "#extension GL_ARB_enhanced_layouts : require\n";
    if (m_stage == EntryPointStage::Compute)
      head += "layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;\n";

    // Structs, in declaration order so that members of struct type come first.
    std::string decls;
    for (size_t s = 0; s < m_tree.structs.size(); s++)
    {
      const StructInfo& info = m_tree.structs[s];
      decls += "struct " + m_gen.m_struct_names[s] + "\n{\n";
      for (size_t i = 0; i < info.members.size(); i++)
      {
        Type plain = info.members[i].type;
        plain.qualifiers = 0;
        decls += "  " + Declarator(plain, m_gen.m_member_names[s][i], {}) + ";\n";
      }
      decls += "};\n";
    }

    if (!module.uniforms.empty())
    {
      decls += "layout(std140, column_major, binding = 0) uniform _Globals {\n";
      for (u32 index : m_tree.globals)
      {
        const Variable& v = m_tree.variables[index];
        if (v.uniform < 0)
          continue;
        const UniformInfo& u = module.uniforms.at(static_cast<size_t>(v.uniform));
        const std::string& name = m_gen.m_variable_names[index];
        // The module has already fixed the byte offset of each uniform, so it is stated here and
        // not left to the placement rules of std140.
        std::string layout = "layout(offset = " + std::to_string(u.offset) + ")";
        std::string declaration;
        // An int3x2 uniform becomes ivec3 name[2], one element per column. std140 places array
        // elements 16 bytes apart, which agrees with the padded columns in the buffer.
        if (u.type.cols > 1 && !u.type.IsFloating())
        {
          if (u.type.IsArray())
            Fail(v.location, "arrays of integer matrices are not supported in GLSL code");
          declaration = BaseName(u.type.IsBoolean() ? BaseType::Uint : u.type.base, u.type.rows) + " " + name + "[" +
                        std::to_string(u.type.cols) + "]";
        }
        else if (u.type.IsBoolean())
        {
          Type t = u.type;
          t.base = BaseType::Uint;
          t.qualifiers = 0;
          declaration = Declarator(t, name, v.location);
        }
        else
        {
          Type t = u.type;
          t.qualifiers = 0;
          if (t.IsMatrix())
            layout = "layout(row_major, offset = " + std::to_string(u.offset) + ")";
          declaration = Declarator(t, name, v.location);
        }
        decls += "  " + layout + " " + declaration + ";\n";
      }
      decls += "};\n";
    }

    // Samplers and storages used by this shader, at the pass's slots.
    std::vector<u8> used_samplers(module.samplers.size(), 0), used_storages(module.storages.size(), 0);
    for (u32 f : functions)
      MarkObjects(m_tree, m_tree.functions[f].body.get(), &used_samplers, &used_storages);
    for (u32 index : m_tree.globals)
    {
      const Variable& v = m_tree.variables[index];
      if (v.object < 0)
        continue;
      const size_t object = static_cast<size_t>(v.object);
      // Just the objects this shader uses are declared, but their slots were counted over the
      // whole pass. A sampler used by both the vertex and the pixel shader therefore has the same
      // binding in each.
      if (v.type.IsSampler() && used_samplers[object])
      {
        decls += "layout(binding = " + std::to_string(m_pass.sampler_slots.at(object)) + ") uniform " +
                 TypeName(v.type, v.location) + " " + m_gen.m_variable_names[index] + ";\n";
      }
      else if (v.type.IsStorage() && used_storages[object])
      {
        const StorageInfo& storage = module.storages[object];
        // A storage has no format of its own and takes that of the texture it names; RGBA8 remains
        // when none matches.
        TextureFormat format = TextureFormat::RGBA8;
        for (const TextureInfo& t : module.textures)
        {
          if (t.unique_name == storage.texture_name)
            format = t.format;
        }
        decls += "layout(binding = " + std::to_string(m_pass.storage_slots.at(object)) + ", " + ImageFormat(format) +
                 ") uniform " + TypeName(v.type, v.location) + " " + m_gen.m_variable_names[index] + ";\n";
      }
    }

    // This call and the next two can each ask for more helpers while they produce text. The
    // helpers go ahead of that text in the result, so the parts can be joined only after the three
    // have run.
    Globals();
    for (u32 f : functions)
      EmitFunction(f);
    EntryPoint(static_cast<u32>(entry));
    // The output string is assigned below as the last step, so a shader that fails leaves the
    // caller's string as it was.
    m_body += "void main()\n{\n" + m_main_prologue + m_main_body + "}\n";

    *out = head + decls + m_helpers + m_globals + "\n" + m_body;
    return true;
  }
  catch (const Failure&)
  {
    Error::SetStringView(error, m_error);
    return false;
  }
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////////

GLSLGenerator::GLSLGenerator(const Options& options) : m_options(options)
{
}

GLSLGenerator::~GLSLGenerator() = default;

bool GLSLGenerator::Generate(const Tree& tree, const Module& module, Error* error)
{
  // The tree is kept by pointer and has to stay alive for the later GetEntryPointCode calls. The
  // module is copied, because the binding lists of its passes are filled in below.
  m_tree = &tree;
  m_module = module;
  m_passes.clear();

  // Names: globals, functions and structs share GLSL's one namespace; locals must not hide any of them.
  std::unordered_set<std::string> global_names;
  auto global_name = [&](const char* kind, size_t index, const std::string& unique) {
    // A name that is illegal or already taken is replaced by a made-up one. That cannot collide in
    // turn: source names starting with vx_ count as illegal, and kind and index differ for each
    // declaration.
    std::string name = Flatten(unique);
    if (!IsLegalName(name) || global_names.contains(name))
      name = Prefixed(kind, index, unique);
    global_names.insert(name);
    return name;
  };
  m_struct_names.clear();
  m_member_names.clear();
  for (size_t i = 0; i < tree.structs.size(); i++)
  {
    m_struct_names.push_back(global_name("s", i, tree.structs[i].unique_name));
    std::vector<std::string> members;
    for (size_t m = 0; m < tree.structs[i].members.size(); m++)
    {
      // Members live in the scope of their struct, so a legal name is enough here and they are not
      // entered in global_names.
      const std::string& n = tree.structs[i].members[m].name;
      members.push_back(IsLegalName(n) ? n : Prefixed("m", m, n));
    }
    m_member_names.push_back(std::move(members));
  }
  m_variable_names.assign(tree.variables.size(), {});
  for (u32 index : tree.globals)
    m_variable_names[index] = global_name("g", index, tree.variables[index].unique_name);
  m_function_names.clear();
  for (size_t i = 0; i < tree.functions.size(); i++)
    m_function_names.push_back(global_name("f", i, tree.functions[i].unique_name));
  // Runs last because locals are checked against the finished global_names. An entry that is
  // already filled belongs to a global and is passed over.
  for (size_t i = 0; i < tree.variables.size(); i++)
  {
    if (!m_variable_names[i].empty())
      continue;
    const std::string& n = tree.variables[i].name;
    m_variable_names[i] = (IsLegalName(n) && !global_names.contains(n)) ? n : Prefixed("l", i, n);
  }

  // A pass names its entry point without a signature: of the overloads, the one a shader stage can run, which
  // takes no samplers or storages (those are helpers the entry point calls with global objects).
  // -1 for no entry point; -2 (with the error) for none defined that can run.
  const auto takes_objects = [&tree](const Function& f) {
    return std::any_of(f.parameters.begin(), f.parameters.end(),
                       [&tree](u32 p) { return tree.variables[p].type.IsObject(); });
  };
  auto find_function = [&](const std::string& name, const std::string& pass_name) -> s32 {
    if (name.empty())
      return -1;
    const Function* declaration = nullptr;
    const Function* helper = nullptr;
    // Overloads share a unique_name, so the search goes on past those that cannot run. It
    // remembers them for the error message, where a defined function that takes objects is
    // reported in preference to a bare declaration.
    for (size_t i = 0; i < tree.functions.size(); i++)
    {
      const Function& f = tree.functions[i];
      if (f.unique_name != name)
        continue;
      if (f.body && !takes_objects(f))
        return static_cast<s32>(i);
      (f.body ? helper : declaration) = &f;
    }
    const Function* reported = helper ? helper : declaration;
    const Location where = reported ? reported->location : Location{};
    std::string message;
    AppendMessagePosition(message, where.file, where.line, where.column);
    Error::SetStringView(error, message.append("entry point '" + name + "' of pass '" + pass_name +
                                               (helper ? "' takes a sampler or storage, which no shader stage can" :
                                                         "' is declared but never defined")));
    return -2;
  };

  for (TechniqueInfo& technique : m_module.techniques)
  {
    for (PassInfo& pass : technique.passes)
    {
      PassEntries entries;
      entries.vertex = find_function(pass.vs_entry_point, pass.name);
      if (entries.vertex == -2)
        return false;
      entries.pixel = find_function(pass.ps_entry_point, pass.name);
      if (entries.pixel == -2)
        return false;
      entries.compute = find_function(pass.cs_entry_point, pass.name);
      if (entries.compute == -2)
        return false;

      // Every sampler and storage reachable from the pass's entry points gets the next slot, in declaration order.
      std::vector<u8> used_samplers(m_module.samplers.size(), 0), used_storages(m_module.storages.size(), 0);
      std::vector<u8> seen(tree.functions.size(), 0);
      std::vector<u32> pending;
      // The three stages are walked together because they share the slots of the pass. The order
      // in which functions leave pending does not matter, as the walk does no more than set marks.
      for (s32 e : {entries.vertex, entries.pixel, entries.compute})
      {
        if (e >= 0 && !seen[static_cast<size_t>(e)])
          seen[static_cast<size_t>(e)] = 1, pending.push_back(static_cast<u32>(e));
      }
      while (!pending.empty())
      {
        const u32 f = pending.back();
        pending.pop_back();
        for (u32 callee : tree.functions[f].callees)
        {
          if (!seen[callee])
            seen[callee] = 1, pending.push_back(callee);
        }
        MarkObjects(tree, tree.functions[f].body.get(), &used_samplers, &used_storages);
      }
      entries.sampler_slots.assign(m_module.samplers.size(), -1);
      entries.storage_slots.assign(m_module.storages.size(), -1);
      pass.texture_bindings.clear();
      pass.sampler_bindings.clear();
      pass.storage_bindings.clear();
      u32 slot = 0;
      // Texture and sampler get the same slot, since GLSL declares the two as one combined
      // sampler. If samplers 1 and 3 of four are used, sampler_slots becomes {-1, 0, -1, 1}.
      for (u32 s = 0; s < m_module.samplers.size(); s++)
      {
        if (!used_samplers[s])
          continue;
        entries.sampler_slots[s] = static_cast<s32>(slot);
        pass.texture_bindings.push_back({s, slot});
        pass.sampler_bindings.push_back({s, slot});
        slot++;
      }
      slot = 0;
      for (u32 s = 0; s < m_module.storages.size(); s++)
      {
        if (!used_storages[s])
          continue;
        entries.storage_slots[s] = static_cast<s32>(slot);
        pass.storage_bindings.push_back({s, slot});
        slot++;
      }
      // The passes of all techniques go into one list, and the pass_index of GetEntryPointCode
      // counts through it: after a first technique of two passes, the second begins at index 2.
      m_passes.push_back(std::move(entries));
    }
  }
  return true;
}

std::string GLSLGenerator::GetEntryPointCode(u32 pass_index, EntryPointStage stage, Error* error) const
{
  if (!m_tree || pass_index >= m_passes.size())
  {
    Error::SetStringView(error, "Pass " + std::to_string(pass_index) + " does not exist.");
    return {};
  }
  std::string code;
  // Each call builds its shader from scratch and changes nothing in the generator, so stages can
  // be asked for in whatever order. On failure the result is an empty string and Write has filled
  // in the error.
  StageWriter writer(*this, m_passes[pass_index], stage);
  if (!writer.Write(&code, error))
    return {};
  return code;
}

} // namespace FX
