// The expression language of MAME cheat XML files: unsigned 64-bit values, hexadecimal by default,
// memory operators such as "maincpu.pb@80001000", assignments and registered functions. An
// expression is parsed once into a tree and evaluated as often as needed.
#pragma once

#include "common/types.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Error;

namespace MAMECheats {

struct SymbolEntry
{
  enum class Kind : u8
  {
    Value = 0,
    Function = 1,
  };

  Kind kind = Kind::Value;
  std::function<u64()> getter;
  std::function<void(u64)> setter; // empty: read-only
  std::function<u64(u32 count, const u64* args)> function;
  // A variable registered with AddValue, which evaluation reads and writes without the callables.
  u64* variable = nullptr;
  u32 min_params = 0;
  u32 max_params = 0;
};

// Names are case-insensitive. Registering a name again replaces its whole entry; entries stay at
// their address, so parsed trees keep pointing at the current one.
class ExpressionSymbolTable
{
public:
  void AddSymbolValue(std::string_view name, std::function<u64()> getter, std::function<void(u64)> setter);
  // The variable must outlive every use of the table.
  void AddValue(std::string_view name, u64* value);
  void AddFunction(std::string_view name, u32 min_params, u32 max_params,
                   std::function<u64(u32 count, const u64* args)> function);

  const SymbolEntry* Find(std::string_view name) const;

private:
  SymbolEntry& Replace(std::string_view name);

  std::unordered_map<std::string, SymbolEntry> m_entries;
};

// Host bytes a provider lets a compiled expression read and write in place, as its own Read and
// Write would: an aligned item of 1, 2 or 4 bytes at an address whose top three bits name an enabled
// segment and whose `address_mask` bits fall below `end` lives at base[(address & address_mask) &
// offset_mask]. A store writes only a changed value, then reports the item's first byte to `changed`.
struct DirectMemory
{
  u8* base = nullptr;
  void (*changed)(const u8* item) = nullptr;
  u32 address_mask = 0;
  u32 end = 0;
  u32 offset_mask = 0;
  u8 segments = 0; // bit n: addresses with n in bits 29 to 31

  u8* Find(u32 address, u32 size) const
  {
    const u32 low = address & address_mask;
    if ((address & (size - 1)) != 0 || ((segments >> (address >> 29)) & 1) == 0 || low >= end)
      return nullptr;
    return base + (low & offset_mask);
  }
};

// Memory reached by the memory operators. The engine passes name, space and at-form flag on as
// written and never interprets them.
class ExpressionMemoryAccess
{
public:
  virtual ~ExpressionMemoryAccess();
  virtual bool IsValidSpace(std::string_view name, u8 space) = 0;
  virtual u64 Read(std::string_view name, u8 space, u32 address, u32 size, bool at_form) = 0;
  virtual void Write(std::string_view name, u8 space, u32 address, u32 size, u64 value, bool at_form) = 0;

  // Whether items of this source and space may be reached through GetDirectMemory's bytes.
  virtual bool ServesInPlace(std::string_view name, u8 space);
  // The bytes as they are now; valid until the provider's memory is set up anew.
  virtual DirectMemory GetDirectMemory();
};

struct ExpressionError
{
  enum Code : u8
  {
    NotLValue = 0,
    NotRValue = 1,
    Syntax = 2,
    UnknownSymbol = 3,
    InvalidNumber = 4,
    InvalidToken = 5,
    UnbalancedParentheses = 6,
    DivideByZero = 7,
    WrongParameterCount = 8,
    TooFewParameters = 9,
    TooManyParameters = 10,
    UnbalancedQuotes = 11,
    InvalidMemorySize = 12,
    InvalidMemorySpace = 13,
    InvalidMemoryName = 14,
    UnsupportedMemory = 15,
    TooDeep = 16,
  };

  u8 code = 0;
  u64 offset = 0;
  u32 param = 0;
  bool set = false;

  // Only the first error counts.
  void Set(u8 error_code, u64 error_offset, u32 error_param = 0)
  {
    if (set)
      return;
    code = error_code;
    offset = error_offset;
    param = error_param;
    set = true;
  }
};

enum class TokenKind : u8
{
  End,
  Number,
  String,
  ValueSymbol,
  FunctionSymbol,
  Memory,
  LeftParen,
  RightParen,
  Comma,
  Increment,
  Decrement,
  LogicalNot,
  BitwiseNot,
  // Infix operators.
  Multiply,
  Divide,
  Modulo,
  Add,
  Subtract,
  ShiftLeft,
  ShiftRight,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Equal,
  NotEqual,
  BitwiseAnd,
  WordAnd, // "and": logical, at the binding power of '&'
  BitwiseXor,
  BitwiseOr,
  LogicalAnd,
  LogicalOr,
  Assign,
  MultiplyAssign,
  DivideAssign,
  ModuloAssign,
  AddAssign,
  SubtractAssign,
  ShiftLeftAssign,
  ShiftRightAssign,
  AndAssign,
  XorAssign,
  OrAssign,
};

// Where a memory operator reads: source name, space code, size in bytes (1, 2, 4 or 8), and
// whether it was written with '@' rather than '!'.
struct MemoryOperand
{
  u8 space = 0;
  bool at_form = false;
  u32 size = 0;
  std::string name;
};

struct ExpressionToken
{
  TokenKind kind = TokenKind::End;
  u64 offset = 0;
  u64 value = 0;
  std::string text;
  const SymbolEntry* symbol = nullptr;
  MemoryOperand memory;
};

class ExpressionNode
{
public:
  enum class Kind : u8
  {
    Number,
    String,
    Symbol,
    Memory,
    Call,
    Unary,
    Binary,
    PreIncrement,
    PreDecrement,
    PostIncrement,
    PostDecrement,
    Assign,
  };

  using Handler = u64 (*)(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error);

  // Returns 0 at once when `error` is already set, and 0 after any error.
  u64 Execute(ExpressionMemoryAccess* memory, ExpressionError& error) const
  {
    return error.set ? 0 : handler(*this, memory, error);
  }

  // Evaluates any node by its kind; the parser gives most nodes a handler of their own kind and
  // operator instead, which keeps the evaluator's indirect branches predictable.
  static u64 Dispatch(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error);
  // Picks that handler once the node's kind and operator are set.
  void SelectHandler();

  // The fields evaluation touches come first, to share a cache line.
  Handler handler = &Dispatch;
  Kind kind = Kind::Number;
  // Unary: LogicalNot, BitwiseNot, Add (plus) or Subtract (minus); Binary and Assign: the operator.
  TokenKind op = TokenKind::End;
  u32 depth = 1; // levels of the subtree rooted here
  u64 value = 0; // Number: its value; Memory, Binary, Assign: a constant address or right operand
  const SymbolEntry* symbol = nullptr;
  std::unique_ptr<ExpressionNode> left;
  std::unique_ptr<ExpressionNode> right;
  u64 offset = 0;
  MemoryOperand memory;
  std::string text;
  std::vector<std::unique_ptr<ExpressionNode>> arguments;
};

// Bounds both the parser's recursion and the depth of a finished tree, so that neither parsing nor
// evaluation of hostile text can exhaust the stack.
inline constexpr u32 MAX_EXPRESSION_DEPTH = 256;

// Lives for one parse.
class ExpressionParser
{
public:
  ExpressionParser(std::string_view text, const ExpressionSymbolTable* symbols, ExpressionMemoryAccess* memory);

  void NextToken();
  std::unique_ptr<ExpressionNode> BuildParseTree(u32 min_binding_power);

  const ExpressionToken& GetToken() const { return m_token; }
  const ExpressionError& GetError() const { return m_error; }
  void SetError(u8 code, u64 offset) { m_error.Set(code, offset); }

private:
  void ReadQuoted(char quote);
  void ReadWord();
  bool ReadMemoryOperator(std::string_view word, size_t start);
  void ReadNumber(std::string_view word, size_t start);
  std::unique_ptr<ExpressionNode> ParsePrefix();
  std::unique_ptr<ExpressionNode> ParseCall(const ExpressionToken& name);
  bool CheckDepth(const ExpressionNode& node, u64 offset);

  ExpressionError m_error;
  std::string_view m_text;
  const ExpressionSymbolTable* m_symbols;
  ExpressionMemoryAccess* m_memory;
  size_t m_position = 0;
  u32 m_recursion = 0;
  ExpressionToken m_token;
};

// A tree compiled into a flat list of operations that one loop runs in order, a value stack between
// them: the same reads, writes, calls, results and first error as the tree walk. Memory items of a
// source the provider serves in place are read and written through its DirectMemory.
struct ExpressionOp
{
  enum class Code : u8
  {
    Constant,
    Fail,
    Symbol,
    Read,
    ReadBinary, // a memory item at a constant address against a constant
    CheckCall,
    Call,
    Unary,
    Binary,
    CheckTarget,
    StoreSymbol, // a plain assignment
    AssignSymbol, // a compound one
    StoreMemory,
    AssignMemory,
    StepSymbol,
    StepMemory,
    End,
    // Scripts: a run of entries, each an optional condition and an optional action, and always
    // ending with one Effect or Taken (an error resumes after it).
    SkipIfZero, // pops the condition; `address`: the next entry's first operation
    Effect,     // pops the action's value: the entry took effect
    Taken,      // the entry, which has no action, took effect
    Finish,
  };
  static constexpr u8 CONSTANT_ADDRESS = 1;
  static constexpr u8 CONSTANT_RIGHT = 2;
  static constexpr u8 IN_PLACE = 4;
  static constexpr u8 RETURN_NEW = 8;

  Code code = Code::Constant;
  TokenKind op = TokenKind::End;
  u8 flags = 0;
  u8 size = 0;      // memory items
  u32 address = 0;  // a constant address; calls: the argument count
  u64 value = 0;    // a constant, a step, or Fail's error code
  const void* pointer = nullptr; // the SymbolEntry or MemoryOperand
  u64 offset = 0;   // where an error is reported
};

class ExpressionProgram
{
public:
  // Values the loop holds at once; a tree that needs more keeps no program.
  static constexpr u32 MAX_STACK = 64;

  struct ScriptStep
  {
    const ExpressionNode* condition = nullptr; // none: the entry always runs
    const ExpressionNode* action = nullptr;    // none: the entry takes effect when it runs
  };

  // The trees must outlive the program. False, leaving it empty, when a tree needs too much stack
  // or there is no provider.
  bool Compile(const ExpressionNode& root, ExpressionMemoryAccess* memory);
  // A script's entries in order: an entry whose condition is zero or fails is skipped, and an error
  // ends only its own entry.
  bool CompileScript(const std::vector<ScriptStep>& steps, ExpressionMemoryAccess* memory);
  void Clear()
  {
    m_ops.clear();
    m_memory = nullptr;
    m_script = false;
  }
  bool IsEmpty() const { return m_ops.empty(); }
  ExpressionMemoryAccess* GetMemory() const { return m_memory; }

  // `memory` must be the provider the program was compiled with, `direct` its bytes. An expression
  // gives its value (0 after an error, which `error` receives); a script 1 when an entry took effect
  // and 0 otherwise, `error` receiving the first error of any entry.
  u64 Execute(ExpressionMemoryAccess* memory, const DirectMemory& direct, ExpressionError& error) const;

private:
  std::vector<ExpressionOp> m_ops;
  ExpressionMemoryAccess* m_memory = nullptr;
  bool m_script = false;
};

class Expression
{
public:
  Expression(const ExpressionSymbolTable* symbols, ExpressionMemoryAccess* memory);

  bool Parse(std::string_view text, Error* error);
  static void GetErrorString(Error* error, const ExpressionError& record);

  const std::string& GetText() const { return m_text; }
  const ExpressionNode* GetRoot() const { return m_root.get(); }
  ExpressionMemoryAccess* GetMemory() const { return m_memory; }

  // Evaluates a parsed, non-empty expression: by its compiled program when `memory` is the provider
  // it was parsed with, else by the tree. `direct` holds that provider's in-place bytes.
  u64 Execute(ExpressionMemoryAccess* memory, const DirectMemory& direct, ExpressionError& error) const
  {
    if (memory && memory == m_memory && !m_program.IsEmpty())
      return m_program.Execute(memory, direct, error);
    return m_root->Execute(memory, error);
  }

private:
  const ExpressionSymbolTable* m_symbols;
  ExpressionMemoryAccess* m_memory;
  std::string m_text;
  std::unique_ptr<ExpressionNode> m_root;
  ExpressionProgram m_program;
};

} // namespace MAMECheats
