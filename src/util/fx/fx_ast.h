// The checked tree of an effect: every expression carries its type, constants are folded, names are
// resolved to the declarations they mean. The code generator walks it.
#pragma once

#include "util/fx/fx_module.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace FX {

struct Location
{
  const std::string* file = nullptr;
  u32 line = 0;
  u32 column = 0;
};

enum class ExprKind : u8
{
  Constant,    // value holds the folded components
  Variable,    // symbol: index into Tree::variables
  Unary,       // op: "-", "+", "!", "~", "++", "--" (prefix), "post++", "post--"
  Binary,      // op: the operator's spelling
  Assign,      // op: "=", "+=", ...
  Ternary,     // operands: condition, then, else
  Call,        // symbol: index into Tree::functions
  Intrinsic,   // symbol: index into the intrinsic table
  Constructor, // operands: the components, in order
  Cast,        // operands[0] converted to type
  Swizzle,     // swizzle: component indices (matrix forms: row * 4 + column)
  Member,      // symbol: member index of the struct
  Index,       // operands: the indexed value, the index
  Comma,
  InitList,
};

struct Expr
{
  ExprKind kind = ExprKind::Constant;
  Type type;
  Location location;
  std::string op;
  u32 symbol = 0;
  s8 swizzle[4] = {-1, -1, -1, -1};
  bool is_constant = false; // value is known at compile time
  bool is_lvalue = false;
  Constant value;
  std::vector<std::unique_ptr<Expr>> operands;
};

enum class StmtKind : u8
{
  Block,
  Declaration, // variables: indices into Tree::variables declared here, in order
  Expression,
  If,          // expr: condition; body[0] then, body[1] else (may be absent)
  For,         // body[0] init (may be null), expr condition (may be null), step; body[1] loop body
  While,
  DoWhile,
  Switch,      // expr: selector; cases
  Break,
  Continue,
  Return,      // expr may be null
  Discard,
};

enum Attribute : u32
{
  AttrUnroll = 1u << 0,
  AttrLoop = 1u << 1,
  AttrFlatten = 1u << 2,
  AttrBranch = 1u << 3,
  AttrForceCase = 1u << 4,
  AttrFastOpt = 1u << 5,
};

struct Stmt;

struct SwitchCase
{
  std::vector<Constant> labels; // int values; empty with is_default
  bool is_default = false;
  std::vector<std::unique_ptr<Stmt>> body;
};

struct Stmt
{
  StmtKind kind = StmtKind::Block;
  Location location;
  u32 attributes = 0;
  u32 unroll_count = 0; // [unroll(n)]
  std::unique_ptr<Expr> expr;
  std::unique_ptr<Expr> step;
  std::vector<std::unique_ptr<Stmt>> body;
  std::vector<u32> variables;
  std::vector<SwitchCase> cases;
};

struct Variable
{
  std::string name;
  std::string unique_name;
  Type type;
  std::string semantic;
  Location location;
  std::unique_ptr<Expr> initializer;
  bool global = false;
  s32 uniform = -1;  // index into Module::uniforms
  s32 object = -1;   // index into the module's textures, samplers or storages, by the type
};

struct StructMember
{
  std::string name;
  Type type;
  std::string semantic;
};

struct StructInfo
{
  std::string name;
  std::string unique_name;
  std::vector<StructMember> members;
};

struct Function
{
  std::string name;
  std::string unique_name;
  Type return_type;
  std::string return_semantic;
  std::vector<u32> parameters; // indices into Tree::variables; their types carry in/out
  std::unique_ptr<Stmt> body;  // null for a declaration without definition
  Location location;
  std::vector<u32> callees;    // user functions called from the body
};

struct Tree
{
  std::vector<StructInfo> structs;
  std::vector<Variable> variables;
  std::vector<Function> functions;
  std::vector<u32> globals; // global variables in declaration order
  std::unordered_set<std::string> file_names; // what every Location::file points to
};

} // namespace FX
