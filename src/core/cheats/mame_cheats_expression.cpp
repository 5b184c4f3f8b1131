/*
 * Turns cheat expression text into a tree and evaluates it, either by walking the tree or by
 * running a flat list of stack operations. Expression::Parse drives a tokenizer and a precedence
 * parser; each finished node picks a handler suited to its shape, and the tree is then compiled
 * into operations. Both evaluators work on unsigned 64-bit values, keep the same order of
 * evaluation and report failures through an ExpressionError, so a change to one has to be matched
 * in the other. Nodes point into the symbol table, and operations into both the table and the
 * tree, so those have to outlive them.
 */
#include "core/cheats/mame_cheats_expression.h"

#include "core/arcade_database.h"

#include "common/error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <limits>
#include <cstring>
#include <fmt/format.h>
#include <utility>

namespace MAMECheats {

namespace {

// One above the tightest infix operator (13), so a prefix operand takes no infix operator with it:
// -2 * 3 parses as (-2) * 3. Postfix ++ and -- are handled ahead of this limit and still bind to
// the operand, so -temp0++ is -(temp0++).
constexpr u32 PREFIX_BINDING_POWER = 14;
// Sizes the argument array in ExecuteCall. Both evaluators refuse a longer call before evaluating
// its arguments, even where the function's own max_params would allow it.
constexpr u32 MAX_CALL_ARGUMENTS = 16;

// Indexed by error code in GetErrorString, so the order has to follow the codes of
// ExpressionError. The texts for too few and too many parameters are passed over there in favour
// of ones that state the limit.
constexpr std::array<const char*, 17> ERROR_MESSAGES = {
  "not an lvalue",
  "not an rvalue",
  "syntax error",
  "unknown symbol",
  "invalid number",
  "invalid token",
  "unbalanced parentheses",
  "divide by zero",
  "invalid number of parameters",
  "too few parameters",
  "too many parameters",
  "unbalanced quotes",
  "invalid memory size",
  "invalid memory space",
  "invalid memory name",
  "unsupported memory source or address space",
  "expression nested too deeply",
};

struct WordOperator
{
  std::string_view word;
  TokenKind kind;
};

// Entries have to be lower case, as words are lowercased before the lookup. ReadWord searches this
// table ahead of the symbols, so a symbol with one of these names is hidden. "and" has a kind of
// its own because it binds like & but yields 0 or 1: 4 and 3 gives 1, while 4 band 3 gives 0.
constexpr std::array<WordOperator, 21> WORD_OPERATORS = {{
  {"mul", TokenKind::Multiply},       {"times", TokenKind::Multiply},   {"div", TokenKind::Divide},
  {"mod", TokenKind::Modulo},         {"plus", TokenKind::Add},         {"minus", TokenKind::Subtract},
  {"lshift", TokenKind::ShiftLeft},   {"rshift", TokenKind::ShiftRight}, {"lt", TokenKind::Less},
  {"le", TokenKind::LessEqual},       {"gt", TokenKind::Greater},       {"ge", TokenKind::GreaterEqual},
  {"eq", TokenKind::Equal},           {"ne", TokenKind::NotEqual},      {"band", TokenKind::BitwiseAnd},
  {"bxor", TokenKind::BitwiseXor},    {"bor", TokenKind::BitwiseOr},    {"or", TokenKind::LogicalOr},
  {"not", TokenKind::LogicalNot},     {"bnot", TokenKind::BitwiseNot},  {"and", TokenKind::WordAnd},
}};

// 0 for tokens that are no infix operator.
u32 BindingPower(TokenKind kind)
{
  // A higher number binds tighter. ParseCall relies on the comma being below the assignments: it
  // asks for at least 3, which lets an assignment into an argument but stops at the separating
  // comma.
  switch (kind)
  {
    case TokenKind::Multiply:
    case TokenKind::Divide:
    case TokenKind::Modulo:
      return 13;
    case TokenKind::Add:
    case TokenKind::Subtract:
      return 12;
    case TokenKind::ShiftLeft:
    case TokenKind::ShiftRight:
      return 11;
    case TokenKind::Less:
    case TokenKind::LessEqual:
    case TokenKind::Greater:
    case TokenKind::GreaterEqual:
      return 10;
    case TokenKind::Equal:
    case TokenKind::NotEqual:
      return 9;
    case TokenKind::BitwiseAnd:
    case TokenKind::WordAnd:
      return 8;
    case TokenKind::BitwiseXor:
      return 7;
    case TokenKind::BitwiseOr:
      return 6;
    case TokenKind::LogicalAnd:
      return 5;
    case TokenKind::LogicalOr:
      return 4;
    case TokenKind::Assign:
    case TokenKind::MultiplyAssign:
    case TokenKind::DivideAssign:
    case TokenKind::ModuloAssign:
    case TokenKind::AddAssign:
    case TokenKind::SubtractAssign:
    case TokenKind::ShiftLeftAssign:
    case TokenKind::ShiftRightAssign:
    case TokenKind::AndAssign:
    case TokenKind::XorAssign:
    case TokenKind::OrAssign:
      return 3;
    case TokenKind::Comma:
      return 2;
    default:
      return 0;
  }
}

// Relies on the enum's order: Assign and the compound assignments have to come last, since a kind
// added after them would count as an assignment too.
bool IsAssignment(TokenKind kind)
{
  return kind >= TokenKind::Assign;
}

// The operator a compound assignment combines with.
TokenKind CompoundOperator(TokenKind kind)
{
  switch (kind)
  {
    case TokenKind::MultiplyAssign:
      return TokenKind::Multiply;
    case TokenKind::DivideAssign:
      return TokenKind::Divide;
    case TokenKind::ModuloAssign:
      return TokenKind::Modulo;
    case TokenKind::AddAssign:
      return TokenKind::Add;
    case TokenKind::SubtractAssign:
      return TokenKind::Subtract;
    case TokenKind::ShiftLeftAssign:
      return TokenKind::ShiftLeft;
    case TokenKind::ShiftRightAssign:
      return TokenKind::ShiftRight;
    case TokenKind::AndAssign:
      return TokenKind::BitwiseAnd;
    case TokenKind::XorAssign:
      return TokenKind::BitwiseXor;
    case TokenKind::OrAssign:
      return TokenKind::BitwiseOr;
    // Plain Assign comes back unchanged, which ExecuteAssign uses to tell that no old value is
    // needed.
    default:
      return kind;
  }
}

bool IsWordCharacter(char ch)
{
  return std::isalnum(static_cast<unsigned char>(ch)) || ch == '#' || ch == '$' || ch == '.' || ch == ':' || ch == '_';
}

// Knows lower-case letters only, which is enough for words that ReadWord has lowercased. 99 is
// above each base in use, so ParseDigits rejects such a character with its one range test.
int DigitValue(char ch)
{
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  return 99;
}

// Wraps modulo 2^64. False when the digits are empty or one is not of the base.
bool ParseDigits(std::string_view digits, u32 base, u64* value)
{
  // The output is written only on success, so ReadNumber can try a second base with the same
  // variable.
  if (digits.empty())
    return false;
  u64 result = 0;
  for (const char ch : digits)
  {
    const int digit = DigitValue(ch);
    if (digit >= static_cast<int>(base))
      return false;
    // In base 16, "1f" gives 1, then 1 * 16 + 15 = 31.
    result = result * base + static_cast<u64>(digit);
  }
  *value = result;
  return true;
}

// Division by zero is the caller's to catch.
[[gnu::always_inline]] inline u64 ApplyOperator(TokenKind op, u64 left, u64 right)
{
  // Everything is unsigned and wraps modulo 2^64, comparisons included: 0 - 1 < 5 compares 2^64 -
  // 1 with 5 and gives 0. Where the operator is a template argument, the switch reduces to a
  // single case.
  switch (op)
  {
    case TokenKind::Comma:
      return right;
    case TokenKind::Multiply:
      return left * right;
    case TokenKind::Divide:
      return left / right;
    case TokenKind::Modulo:
      return left % right;
    case TokenKind::Add:
      return left + right;
    case TokenKind::Subtract:
      return left - right;
    case TokenKind::ShiftLeft:
      // C++ leaves a shift by the full width or more undefined, so such a shift is given the
      // result 0 here.
      return (right >= 64) ? 0 : (left << right);
    case TokenKind::ShiftRight:
      return (right >= 64) ? 0 : (left >> right);
    case TokenKind::Less:
      return left < right;
    case TokenKind::LessEqual:
      return left <= right;
    case TokenKind::Greater:
      return left > right;
    case TokenKind::GreaterEqual:
      return left >= right;
    case TokenKind::Equal:
      return left == right;
    case TokenKind::NotEqual:
      return left != right;
    case TokenKind::BitwiseAnd:
      return left & right;
    case TokenKind::BitwiseXor:
      return left ^ right;
    case TokenKind::BitwiseOr:
      return left | right;
    case TokenKind::LogicalAnd:
    case TokenKind::WordAnd:
      return (left != 0 && right != 0);
    case TokenKind::LogicalOr:
      return (left != 0 || right != 0);
    default:
      return 0;
  }
}

// A variable registered with AddValue is read and written directly, without its callables.
u64 GetSymbolValue(const SymbolEntry& symbol)
{
  return symbol.variable ? *symbol.variable : symbol.getter();
}

// Calls the setter without testing it, and an empty std::function would throw. Callers check
// first, through ResolveLValue or the CheckTarget operation.
void SetSymbolValue(const SymbolEntry& symbol, u64 value)
{
  if (symbol.variable)
    *symbol.variable = value;
  else
    symbol.setter(value);
}

// A resolved target: either symbol is set, or memory_node together with the evaluated address.
// Reading and writing through one LValue means the address expression runs once, so
// maincpu.pb@(temp0++) += 1 steps temp0 a single time.
struct LValue
{
  const SymbolEntry* symbol = nullptr;
  const ExpressionNode* memory_node = nullptr;
  u64 address = 0;
};

// Memory operators need a provider: without one evaluation stops at the operator.
bool HasMemory(const ExpressionMemoryAccess* memory, const ExpressionNode& operand, ExpressionError& error)
{
  if (memory)
    return true;
  error.Set(ExpressionError::UnsupportedMemory, operand.offset);
  return false;
}

// Whether a node can be assigned to is decided on evaluation, not by the parser: 5 = 3 parses and
// fails here. A symbol without a setter is read-only and fails the same way.
bool ResolveLValue(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error, LValue* lvalue)
{
  if (node.kind == ExpressionNode::Kind::Memory)
  {
    // Evaluated ahead of the provider check, so an error within the address expression is the one
    // reported.
    lvalue->address = node.left->Execute(memory, error);
    if (error.set || !HasMemory(memory, node, error))
      return false;
    lvalue->memory_node = &node;
    return true;
  }
  if (node.kind == ExpressionNode::Kind::Symbol && node.symbol->setter)
  {
    lvalue->symbol = node.symbol;
    return true;
  }
  error.Set(ExpressionError::NotLValue, node.offset);
  return false;
}

// The address is cut to 32 bits here and in WriteLValue, so 0x100000010 names the item at 0x10. A
// memory item needs a provider, which the callers have checked by now.
u64 ReadLValue(const LValue& lvalue, ExpressionMemoryAccess* memory)
{
  if (lvalue.symbol)
    return GetSymbolValue(*lvalue.symbol);
  const MemoryOperand& operand = lvalue.memory_node->memory;
  return memory->Read(operand.name, operand.space, static_cast<u32>(lvalue.address), operand.size, operand.at_form);
}

void WriteLValue(const LValue& lvalue, ExpressionMemoryAccess* memory, const ExpressionError& error, u64 value)
{
  if (error.set)
    return;
  if (lvalue.symbol)
  {
    SetSymbolValue(*lvalue.symbol, value);
    return;
  }
  const MemoryOperand& operand = lvalue.memory_node->memory;
  memory->Write(operand.name, operand.space, static_cast<u32>(lvalue.address), operand.size, value, operand.at_form);
}

// The argument count is checked on each evaluation and ahead of the arguments, so a call with a
// wrong count has no side effects. Arguments run from left to right, and the first error ends the
// call before the function is reached.
[[gnu::noinline]] u64 ExecuteCall(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  const SymbolEntry& entry = *node.symbol;
  const size_t count = node.arguments.size();
  if (count < entry.min_params)
  {
    error.Set(ExpressionError::TooFewParameters, node.offset, entry.min_params);
    return 0;
  }
  if (count > entry.max_params)
  {
    error.Set(ExpressionError::TooManyParameters, node.offset, entry.max_params);
    return 0;
  }
  if (count > MAX_CALL_ARGUMENTS)
  {
    error.Set(ExpressionError::WrongParameterCount, node.offset);
    return 0;
  }
  std::array<u64, MAX_CALL_ARGUMENTS> args = {};
  for (size_t i = 0; i < count; i++)
  {
    args[i] = node.arguments[i]->Execute(memory, error);
    if (error.set)
      return 0;
  }
  return entry.function(static_cast<u32>(count), args.data());
}

// The step is 1 or -1. The cast turns -1 into 2^64 - 1, and adding that takes one away modulo
// 2^64: 5 becomes 4, and 0 becomes 2^64 - 1. The target is resolved once for both the read and the
// write.
[[gnu::noinline]] u64 ExecuteStep(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error, s64 step,
                bool return_new)
{
  LValue lvalue;
  if (!ResolveLValue(*node.left, memory, error, &lvalue))
    return 0;
  const u64 old_value = ReadLValue(lvalue, memory);
  const u64 new_value = old_value + static_cast<u64>(step);
  WriteLValue(lvalue, memory, error, new_value);
  if (error.set)
    return 0;
  return return_new ? new_value : old_value;
}

// Resolves the target first, then runs the right side, and only then reads the old value for a
// compound assignment. With temp0 at 1, temp0 += temp0++ has a right side of 1 and an old value of
// 2 by then, so it stores 3.
[[gnu::noinline]] u64 ExecuteAssign(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  LValue lvalue;
  if (!ResolveLValue(*node.left, memory, error, &lvalue))
    return 0;
  const u64 right = node.right->Execute(memory, error);
  if (error.set)
    return 0;

  u64 result = right;
  const TokenKind op = CompoundOperator(node.op);
  if ((op == TokenKind::Divide || op == TokenKind::Modulo) && right == 0)
  {
    error.Set(ExpressionError::DivideByZero, node.right->offset);
    return 0;
  }
  // No bit of the old value would survive, so the target isn't read at all.
  if ((op == TokenKind::ShiftLeft || op == TokenKind::ShiftRight) && right > 63)
    result = 0;
  else if (op != TokenKind::Assign)
    result = ApplyOperator(op, ReadLValue(lvalue, memory), right);

  WriteLValue(lvalue, memory, error, result);
  return error.set ? 0 : result;
}

u64 ExecuteNumber(const ExpressionNode& node, ExpressionMemoryAccess*, ExpressionError&)
{
  return node.value;
}

// A string literal is accepted by the parser but has no numeric value, so it fails once something
// evaluates it.
u64 ExecuteString(const ExpressionNode& node, ExpressionMemoryAccess*, ExpressionError& error)
{
  error.Set(ExpressionError::NotRValue, node.offset);
  return 0;
}

u64 ExecuteSymbol(const ExpressionNode& node, ExpressionMemoryAccess*, ExpressionError&)
{
  return GetSymbolValue(*node.symbol);
}

// Goes through the same resolution as an assignment, so reads and writes share the order of checks
// and the 32-bit address.
u64 ExecuteMemory(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  LValue lvalue;
  if (!ResolveLValue(node, memory, error, &lvalue))
    return 0;
  return ReadLValue(lvalue, memory);
}

// OP is known at compile time, leaving one operation in each instance. Unary plus gives its
// operand back unchanged.
template<TokenKind OP>
u64 ExecuteUnary(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  const u64 operand = node.left->Execute(memory, error);
  if (error.set)
    return 0;
  if constexpr (OP == TokenKind::LogicalNot)
    return operand == 0;
  else if constexpr (OP == TokenKind::BitwiseNot)
    return ~operand;
  else if constexpr (OP == TokenKind::Subtract)
    return 0 - operand;
  else
    return operand;
}

// A constant address or right operand is read in place, saving a call per node for the most
// common cheat forms ("maincpu.pb@1234 == 5").
u64 ExecuteMemoryAtConstant(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  // The address is in the node's own value, where SelectHandler copied it. This handler is wrong
  // for a memory node that hasn't been prepared that way.
  if (!HasMemory(memory, node, error))
    return 0;
  return ReadLValue(LValue{nullptr, &node, node.value}, memory);
}

// A plain store to a constant address ("maincpu.pb@1234 = 9"), the most common cheat action: the
// address, and a constant value, are read in place.
template<bool CONSTANT_RIGHT>
u64 ExecuteStoreAtConstant(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  const ExpressionNode& target = *node.left;
  if (!HasMemory(memory, target, error))
    return 0;
  // Each node keeps the constant of its own operand: this node's value is the right side, while
  // target.value is the address.
  const u64 value = CONSTANT_RIGHT ? node.value : node.right->Execute(memory, error);
  if (error.set)
    return 0;
  WriteLValue(LValue{nullptr, &target, target.value}, memory, error, value);
  return value;
}

// A plain store to a variable ("temp0 = ..."): the value goes straight into it. A symbol that is no
// variable (any more) takes the general path.
template<bool CONSTANT_RIGHT>
u64 ExecuteStoreVariable(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  // Looked up on each evaluation, because registering the name again resets the entry in place and
  // can leave it without a variable.
  u64* const variable = node.left->symbol->variable;
  if (!variable)
    return ExecuteAssign(node, memory, error);
  const u64 value = CONSTANT_RIGHT ? node.value : node.right->Execute(memory, error);
  if (error.set)
    return 0;
  *variable = value;
  return value;
}

// The zero test is compiled in for / and % only, where a zero divisor would be undefined in C++.
// The error points at the divisor rather than at the operator.
template<TokenKind OP>
u64 CheckedOperator(const ExpressionNode& node, ExpressionError& error, u64 lhs, u64 rhs)
{
  if constexpr (OP == TokenKind::Divide || OP == TokenKind::Modulo)
  {
    if (rhs == 0)
    {
      error.Set(ExpressionError::DivideByZero, node.right->offset);
      return 0;
    }
  }
  return ApplyOperator(OP, lhs, rhs);
}

// Both sides are evaluated whatever the left one gives, so && and || don't short-circuit: 0 &&
// temp0++ still steps temp0. Only an error on the left keeps the right side from running.
template<TokenKind OP, bool CONSTANT_RIGHT>
u64 ExecuteBinary(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  const u64 lhs = node.left->Execute(memory, error);
  if (error.set)
    return 0;
  const u64 rhs = CONSTANT_RIGHT ? node.value : node.right->Execute(memory, error);
  if (error.set)
    return 0;
  return CheckedOperator<OP>(node, error, lhs, rhs);
}

// A memory item at a constant address against a constant ("maincpu.pb@1234 < 10"), the most common
// condition: the item is read here, without a visit to its node's handler.
template<TokenKind OP>
u64 ExecuteBinaryOfMemoryAtConstant(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  // Two constants from two nodes: operand.value is the address and node.value the right side. For
  // maincpu.pb@1234 < 10 they are 0x1234 and 0x10, since bare digits are hexadecimal.
  const ExpressionNode& operand = *node.left;
  if (!HasMemory(memory, operand, error))
    return 0;
  return CheckedOperator<OP>(node, error, ReadLValue(LValue{nullptr, &operand, operand.value}, memory), node.value);
}

// Wraps a handler template in a type, so that BinaryHandlerFor can be given a whole family of
// handlers as one template argument.
template<bool CONSTANT_RIGHT>
struct BinaryHandlers
{
  template<TokenKind OP>
  static constexpr ExpressionNode::Handler handler = &ExecuteBinary<OP, CONSTANT_RIGHT>;
};

struct BinaryOfMemoryAtConstantHandlers
{
  template<TokenKind OP>
  static constexpr ExpressionNode::Handler handler = &ExecuteBinaryOfMemoryAtConstant<OP>;
};

// Turns an operator known only at run time into a template argument, by listing each one in a
// switch. A new infix operator needs a case here as well as in BindingPower and ApplyOperator.
template<typename Handlers>
ExpressionNode::Handler BinaryHandlerFor(TokenKind op)
{
  switch (op)
  {
#define BINARY_CASE(OP)                                                                                                \
  case TokenKind::OP:                                                                                                  \
    return Handlers::template handler<TokenKind::OP>;
    BINARY_CASE(Comma)
    BINARY_CASE(Multiply)
    BINARY_CASE(Divide)
    BINARY_CASE(Modulo)
    BINARY_CASE(Add)
    BINARY_CASE(Subtract)
    BINARY_CASE(ShiftLeft)
    BINARY_CASE(ShiftRight)
    BINARY_CASE(Less)
    BINARY_CASE(LessEqual)
    BINARY_CASE(Greater)
    BINARY_CASE(GreaterEqual)
    BINARY_CASE(Equal)
    BINARY_CASE(NotEqual)
    BINARY_CASE(BitwiseAnd)
    BINARY_CASE(WordAnd)
    BINARY_CASE(BitwiseXor)
    BINARY_CASE(BitwiseOr)
    BINARY_CASE(LogicalAnd)
    BINARY_CASE(LogicalOr)
#undef BINARY_CASE
    default:
      // Evaluates its operands and then gives 0, through the default case of ApplyOperator.
      return Handlers::template handler<TokenKind::End>;
  }
}

bool IsConstant(const std::unique_ptr<ExpressionNode>& operand)
{
  return operand && operand->kind == ExpressionNode::Kind::Number;
}

// `in_place`: the node holds its constant operand in its own value (SelectHandler copied it there).
ExpressionNode::Handler HandlerFor(const ExpressionNode& node, bool in_place)
{
  using Kind = ExpressionNode::Kind;
  // Without in_place the node's value hasn't been filled, so the handlers that read a constant
  // from it must not be chosen.
  const auto is_constant = [in_place](const std::unique_ptr<ExpressionNode>& operand) {
    return in_place && IsConstant(operand);
  };
  switch (node.kind)
  {
    case Kind::Number:
      return &ExecuteNumber;
    case Kind::String:
      return &ExecuteString;
    case Kind::Symbol:
      return &ExecuteSymbol;
    case Kind::Memory:
      return is_constant(node.left) ? &ExecuteMemoryAtConstant : &ExecuteMemory;
    case Kind::Call:
      return &ExecuteCall;
    case Kind::Unary:
      switch (node.op)
      {
        case TokenKind::LogicalNot:
          return &ExecuteUnary<TokenKind::LogicalNot>;
        case TokenKind::BitwiseNot:
          return &ExecuteUnary<TokenKind::BitwiseNot>;
        case TokenKind::Subtract:
          return &ExecuteUnary<TokenKind::Subtract>;
        default:
          return &ExecuteUnary<TokenKind::Add>;
      }
    case Kind::Binary:
      if (!is_constant(node.right))
        return BinaryHandlerFor<BinaryHandlers<false>>(node.op);
      // Comparing handlers, not kinds, tells that the left node already has its address in value.
      // Children therefore have to select their handlers before the parent does; the parser
      // ensures this by building from the leaves up.
      if (node.left->handler == &ExecuteMemoryAtConstant)
        return BinaryHandlerFor<BinaryOfMemoryAtConstantHandlers>(node.op);
      return BinaryHandlerFor<BinaryHandlers<true>>(node.op);
    case Kind::PreIncrement:
      return [](const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error) {
        return ExecuteStep(node, memory, error, 1, true);
      };
    case Kind::PreDecrement:
      return [](const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error) {
        return ExecuteStep(node, memory, error, -1, true);
      };
    case Kind::PostIncrement:
      return [](const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error) {
        return ExecuteStep(node, memory, error, 1, false);
      };
    case Kind::PostDecrement:
      return [](const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error) {
        return ExecuteStep(node, memory, error, -1, false);
      };
    case Kind::Assign:
      // Only a plain store qualifies, as compound assignments need the old value and go to
      // ExecuteAssign.
      if (node.op == TokenKind::Assign && node.left->handler == &ExecuteMemoryAtConstant)
        return is_constant(node.right) ? &ExecuteStoreAtConstant<true> : &ExecuteStoreAtConstant<false>;
      if (node.op == TokenKind::Assign && node.left->kind == Kind::Symbol)
        return is_constant(node.right) ? &ExecuteStoreVariable<true> : &ExecuteStoreVariable<false>;
      return &ExecuteAssign;
  }
  return &ExecuteNumber;
}


// Turns a tree into operations in the order the tree walk evaluates it, tracking the stack's depth.
class ProgramBuilder
{
public:
  using Code = ExpressionOp::Code;

  ProgramBuilder(std::vector<ExpressionOp>* ops, ExpressionMemoryAccess* memory) : m_ops(ops), m_memory(memory) {}

  u32 GetMaxDepth() const { return m_max_depth; }

  // Appends an operation that takes no part in the value stack's accounting, giving its index.
  size_t Control(const ExpressionOp& op, u32 pops)
  {
    m_ops->push_back(op);
    // These operations push nothing, so the highest depth can't rise here and only the current one
    // is lowered.
    m_depth -= pops;
    return m_ops->size() - 1;
  }

  // Leaves the node's value on the stack.
  void Value(const ExpressionNode& node)
  {
    using Kind = ExpressionNode::Kind;
    switch (node.kind)
    {
      case Kind::Number:
        Emit({.code = Code::Constant, .value = node.value}, 0, 1);
        return;
      case Kind::String:
        // Counted as a push although running it leaves no value, so that the depth stays right for
        // the operations that follow.
        Emit({.code = Code::Fail, .value = ExpressionError::NotRValue, .offset = node.offset}, 0, 1);
        return;
      case Kind::Symbol:
        Emit({.code = Code::Symbol, .pointer = node.symbol}, 0, 1);
        return;
      case Kind::Memory:
      {
        // Built first but emitted after the address operations, because it pops the address they
        // leave.
        ExpressionOp read = MemoryItem(Code::Read, node);
        if (!IsConstant(node.left))
          Value(*node.left);
        Emit(read, IsConstant(node.left) ? 0 : 1, 1);
        return;
      }
      case Kind::Call:
      {
        const u32 count = static_cast<u32>(node.arguments.size());
        // Placed ahead of the arguments, so a wrong count stops the call before they run, as in
        // ExecuteCall.
        Emit({.code = Code::CheckCall, .address = count, .pointer = node.symbol, .offset = node.offset}, 0, 0);
        for (const std::unique_ptr<ExpressionNode>& argument : node.arguments)
          Value(*argument);
        Emit({.code = Code::Call, .address = count, .pointer = node.symbol}, count, 1);
        return;
      }
      case Kind::Unary:
        Value(*node.left);
        Emit({.code = Code::Unary, .op = node.op}, 1, 1);
        return;
      case Kind::Binary:
        // maincpu.pb@1234 == 5 becomes one operation, with 0x1234 in address and 5 in value,
        // instead of a Read and a Binary. The offset becomes that of the right operand, where a
        // division by zero is reported.
        if (IsConstant(node.right) && node.left->kind == Kind::Memory && IsConstant(node.left->left))
        {
          ExpressionOp op = MemoryItem(Code::ReadBinary, *node.left);
          op.op = node.op;
          op.value = node.right->value;
          op.offset = node.right->offset;
          Emit(op, 0, 1);
          return;
        }
        Value(*node.left);
        // The constant travels inside the operation, so the right side never takes up a stack
        // slot.
        if (IsConstant(node.right))
        {
          Emit({.code = Code::Binary, .op = node.op, .flags = ExpressionOp::CONSTANT_RIGHT, .value = node.right->value,
                .offset = node.right->offset},
               1, 1);
          return;
        }
        Value(*node.right);
        Emit({.code = Code::Binary, .op = node.op, .offset = node.right->offset}, 2, 1);
        return;
      case Kind::PreIncrement:
      case Kind::PreDecrement:
      case Kind::PostIncrement:
      case Kind::PostDecrement:
      {
        ExpressionOp step;
        u32 pops = 0;
        // Target has already emitted a Fail that counts as this node's value, so nothing more is
        // added.
        if (!Target(*node.left, Code::StepSymbol, Code::StepMemory, &step, &pops))
          return;
        const bool increment = (node.kind == Kind::PreIncrement || node.kind == Kind::PostIncrement);
        // ~0 is 2^64 - 1, so one wrapping addition serves both directions when the step is run.
        step.value = increment ? 1 : ~u64{0};
        if (node.kind == Kind::PreIncrement || node.kind == Kind::PreDecrement)
          step.flags |= ExpressionOp::RETURN_NEW;
        Emit(step, pops, 1);
        return;
      }
      case Kind::Assign:
      {
        ExpressionOp assign;
        u32 pops = 0;
        const bool plain = (node.op == TokenKind::Assign);
        // The order is fixed: first the target's address or setter check, then the right side,
        // then the store. The right side thus lies above the address on the stack, and Execute has
        // to pop it first.
        if (!Target(*node.left, plain ? Code::StoreSymbol : Code::AssignSymbol,
                    plain ? Code::StoreMemory : Code::AssignMemory, &assign, &pops))
          return;
        assign.op = node.op;
        assign.offset = node.right->offset;
        if (IsConstant(node.right))
        {
          assign.flags |= ExpressionOp::CONSTANT_RIGHT;
          assign.value = node.right->value;
        }
        else
        {
          Value(*node.right);
          pops++;
        }
        Emit(assign, pops, 1);
        return;
      }
    }
  }

private:
  // Follows what the operation will do to the stack without running it. temp0 + temp1 * temp2
  // pushes three symbols before its first Binary, for a highest depth of 3, while temp0 + 2 stays
  // at 1.
  void Emit(const ExpressionOp& op, u32 pops, u32 pushes)
  {
    m_ops->push_back(op);
    m_depth = m_depth - pops + pushes;
    m_max_depth = std::max(m_max_depth, m_depth);
  }

  // The operation points at the node's own MemoryOperand, so the tree must stay alive and in place
  // for as long as the operations are used.
  ExpressionOp MemoryItem(Code code, const ExpressionNode& node) const
  {
    ExpressionOp op{.code = code, .size = static_cast<u8>(node.memory.size), .pointer = &node.memory,
                    .offset = node.offset};
    if (IsConstant(node.left))
    {
      op.flags |= ExpressionOp::CONSTANT_ADDRESS;
      op.address = static_cast<u32>(node.left->value);
    }
    // Allows the shortcut past Read and Write for items of up to 4 bytes; 8-byte items go without
    // it. It's a permission only: ReadItem and WriteItem fall back to the provider when Find gives
    // null.
    if (node.memory.size <= 4 && m_memory->ServesInPlace(node.memory.name, node.memory.space))
      op.flags |= ExpressionOp::IN_PLACE;
    return op;
  }

  // Resolves an assignment's or step's target as the tree walk does, filling `op` for a symbol or a
  // memory item (its address evaluated first unless constant). False, after a Fail, for no lvalue.
  bool Target(const ExpressionNode& node, Code symbol_code, Code memory_code, ExpressionOp* op, u32* pops)
  {
    if (node.kind == ExpressionNode::Kind::Memory)
    {
      *op = MemoryItem(memory_code, node);
      if (!IsConstant(node.left))
      {
        Value(*node.left);
        *pops = 1;
      }
      return true;
    }
    if (node.kind == ExpressionNode::Kind::Symbol)
    {
      // Tests for a setter before the right side runs, so an assignment to a read-only symbol has
      // none of the right side's effects.
      Emit({.code = Code::CheckTarget, .pointer = node.symbol, .offset = node.offset}, 0, 0);
      *op = ExpressionOp{.code = symbol_code, .pointer = node.symbol};
      return true;
    }
    Emit({.code = Code::Fail, .value = ExpressionError::NotLValue, .offset = node.offset}, 0, 1);
    return false;
  }

  std::vector<ExpressionOp>* m_ops;
  ExpressionMemoryAccess* m_memory;
  // Values on the stack after the operations emitted so far.
  u32 m_depth = 0;
  // Held against MAX_STACK by Compile and CompileScript, because Execute pushes without a bounds
  // check.
  u32 m_max_depth = 0;
};

// An item found directly is zero-extended to 64 bits and read in the host's byte order; memcpy
// lets it lie at an unaligned address.
[[gnu::always_inline]] inline u64 ReadItem(const ExpressionOp& op, ExpressionMemoryAccess* memory,
                                           const DirectMemory& direct, u32 address)
{
  if (op.flags & ExpressionOp::IN_PLACE)
  {
    if (const u8* item = direct.Find(address, op.size))
    {
      switch (op.size)
      {
        case 1:
          return *item;
        case 2:
        {
          u16 value;
          std::memcpy(&value, item, sizeof(value));
          return value;
        }
        // This is size 4: the parser makes sizes 1, 2, 4 and 8, and MemoryItem flags nothing above
        // 4.
        default:
        {
          u32 value;
          std::memcpy(&value, item, sizeof(value));
          return value;
        }
      }
    }
  }
  const MemoryOperand& operand = *static_cast<const MemoryOperand*>(op.pointer);
  return memory->Read(operand.name, operand.space, address, operand.size, operand.at_form);
}

// Skips a store that would alter nothing, so changed() is called only when bytes differ, and after
// they have been written. Storing 0x1FF in a one-byte item narrows it to 0xFF; if the item already
// holds 0xFF, nothing happens.
template<typename T>
[[gnu::always_inline]] inline void StoreChanged(const DirectMemory& direct, u8* item, u64 value)
{
  const T narrowed = static_cast<T>(value);
  if (std::memcmp(item, &narrowed, sizeof(T)) == 0)
    return;
  std::memcpy(item, &narrowed, sizeof(T));
  direct.changed(item);
}

[[gnu::always_inline]] inline void WriteItem(const ExpressionOp& op, ExpressionMemoryAccess* memory,
                                             const DirectMemory& direct, u32 address, u64 value)
{
  if (op.flags & ExpressionOp::IN_PLACE)
  {
    if (u8* item = direct.Find(address, op.size))
    {
      switch (op.size)
      {
        case 1:
          return StoreChanged<u8>(direct, item, value);
        case 2:
          return StoreChanged<u16>(direct, item, value);
        default:
          return StoreChanged<u32>(direct, item, value);
      }
    }
  }
  const MemoryOperand& operand = *static_cast<const MemoryOperand*>(op.pointer);
  memory->Write(operand.name, operand.space, address, operand.size, value, operand.at_form);
}

} // namespace

ExpressionMemoryAccess::~ExpressionMemoryAccess() = default;

// With this default, operations get no IN_PLACE flag, so ReadItem and WriteItem send each access
// through Read and Write and don't consult the DirectMemory.
bool ExpressionMemoryAccess::ServesInPlace(std::string_view, u8)
{
  return false;
}

DirectMemory ExpressionMemoryAccess::GetDirectMemory()
{
  return {};
}

// Gives false without a provider, or when the expression would need more than MAX_STACK values at
// once. root has to outlive the program, which points at its memory operands.
bool ExpressionProgram::Compile(const ExpressionNode& root, ExpressionMemoryAccess* memory)
{
  Clear();
  if (!memory)
    return false;
  ProgramBuilder builder(&m_ops, memory);
  builder.Value(root);
  m_ops.push_back({.code = ExpressionOp::Code::End});
  if (builder.GetMaxDepth() > MAX_STACK)
  {
    m_ops.clear();
    return false;
  }
  m_ops.shrink_to_fit();
  // The provider whose ServesInPlace answers are now built into the operations.
  m_memory = memory;
  return true;
}

// Lays the steps out one after another: condition, SkipIfZero, action, Effect. A step without an
// action ends in Taken instead, and one without a condition has no SkipIfZero and runs each time.
// Each step leaves the stack as empty as it found it, which is what lets Execute clear it after a
// failure. The trees of the steps have to outlive the program.
bool ExpressionProgram::CompileScript(const std::vector<ScriptStep>& steps, ExpressionMemoryAccess* memory)
{
  using Code = ExpressionOp::Code;
  Clear();
  if (!memory)
    return false;
  ProgramBuilder builder(&m_ops, memory);
  for (const ScriptStep& step : steps)
  {
    // An index rather than a pointer, because adding operations can move the vector's storage.
    size_t skip = 0;
    if (step.condition)
    {
      builder.Value(*step.condition);
      skip = builder.Control({.code = Code::SkipIfZero}, 1);
    }
    if (step.action)
    {
      builder.Value(*step.action);
      builder.Control({.code = Code::Effect}, 1);
    }
    else
    {
      builder.Control({.code = Code::Taken}, 0);
    }
    // Filled in late, as the target lies just past this step's Effect or Taken. For the last step
    // it is the Finish added below.
    if (step.condition)
      m_ops[skip].address = static_cast<u32>(m_ops.size());
  }
  m_ops.push_back({.code = Code::Finish});
  // The second test is there because skip targets are stored in 32 bits.
  if (builder.GetMaxDepth() > MAX_STACK || m_ops.size() > std::numeric_limits<u32>::max())
  {
    m_ops.clear();
    return false;
  }
  m_ops.shrink_to_fit();
  m_memory = memory;
  // Makes a failure in Execute end the current step instead of the whole run.
  m_script = true;
  return true;
}

// Each operation jumps straight to the next one's code (a jump per operation kind keeps them
// predictable); an expression ends with End, a script with Finish.
u64 ExpressionProgram::Execute(ExpressionMemoryAccess* memory, const DirectMemory& direct,
                               ExpressionError& first_error) const
{
  using Code = ExpressionOp::Code;
  // An error left by an earlier evaluation stops this one before its first operation.
  if (first_error.set)
    return 0;

  // Indexed by ExpressionOp::Code, so the labels have to stand in exactly the enum's order. The
  // assertion below notices a missing or extra label but not two that are swapped.
  static constexpr void* CODE_LABELS[] = {
    &&constant,     &&fail,          &&symbol,       &&read,         &&read_binary,  &&check_call,
    &&call,         &&unary,         &&binary,       &&check_target, &&store_symbol, &&assign_symbol,
    &&store_memory, &&assign_memory, &&step_symbol,  &&step_memory,  &&end,          &&skip_if_zero,
    &&effect,       &&taken,         &&finish,
  };
  static_assert(std::size(CODE_LABELS) == static_cast<size_t>(Code::Finish) + 1);

  // Left uninitialised and unchecked: the builder has kept the depth within MAX_STACK, and a slot
  // is written before it is read.
  u64 stack[MAX_STACK];
  u64* top = stack; // the next free slot
  const ExpressionOp* const ops = m_ops.data();
  const ExpressionOp* op = ops;
  ExpressionError error;                // the current expression's
  bool took_effect = false;

  const auto symbol_of = [](const ExpressionOp& item) -> const SymbolEntry& {
    return *static_cast<const SymbolEntry*>(item.pointer);
  };
  // Pops the address unless it is constant. Where an operation also has a right side, right_of has
  // to be called first, since that value was pushed last.
  const auto address_of = [&top](const ExpressionOp& item) -> u32 {
    return (item.flags & ExpressionOp::CONSTANT_ADDRESS) ? item.address : static_cast<u32>(*--top);
  };
  const auto right_of = [&top](const ExpressionOp& item) -> u64 {
    return (item.flags & ExpressionOp::CONSTANT_RIGHT) ? item.value : *--top;
  };
  // Compound assignments: the new value from the old one, or false after a division by zero.
  const auto combine = [&](const ExpressionOp& item, u64 right, auto read_old, u64* result) {
    const TokenKind with = CompoundOperator(item.op);
    if ((with == TokenKind::Divide || with == TokenKind::Modulo) && right == 0)
    {
      error.Set(ExpressionError::DivideByZero, item.offset);
      return false;
    }
    // The old value is read only on the other path, so neither an oversized shift nor a division
    // by zero touches the target here.
    if ((with == TokenKind::ShiftLeft || with == TokenKind::ShiftRight) && right > 63)
      *result = 0;
    else
      *result = ApplyOperator(with, read_old(), right);
    return true;
  };

// Advances before it jumps, so op is the running operation within each handler. A jump to a given
// index must not use it, as it would step past the target.
#define NEXT() goto* CODE_LABELS[static_cast<size_t>((++op)->code)]
  goto* CODE_LABELS[static_cast<size_t>(op->code)];

constant:
  *top++ = op->value;
  NEXT();

fail:
  {
    // The builder stored the error code in the operation's value.
    error.Set(static_cast<u8>(op->value), op->offset);
    goto failed;
  }

symbol:
  *top++ = GetSymbolValue(symbol_of(*op));
  NEXT();

read:
{
  const u32 address = address_of(*op);
  *top++ = ReadItem(*op, memory, direct, address);
  NEXT();
}

read_binary:
{
  // The item is read even if the divisor turns out to be zero, in keeping with the tree walk.
  const u64 left = ReadItem(*op, memory, direct, op->address);
  if ((op->op == TokenKind::Divide || op->op == TokenKind::Modulo) && op->value == 0)
    {
      error.Set(ExpressionError::DivideByZero, op->offset);
      goto failed;
    }
  *top++ = ApplyOperator(op->op, left, op->value);
  NEXT();
}

check_call:
{
  const SymbolEntry& entry = symbol_of(*op);
  if (op->address < entry.min_params)
    {
      error.Set(ExpressionError::TooFewParameters, op->offset, entry.min_params);
      goto failed;
    }
  if (op->address > entry.max_params)
    {
      error.Set(ExpressionError::TooManyParameters, op->offset, entry.max_params);
      goto failed;
    }
  if (op->address > MAX_CALL_ARGUMENTS)
    {
      error.Set(ExpressionError::WrongParameterCount, op->offset);
      goto failed;
    }
  NEXT();
}

call:
{
  // The arguments already lie in order on the stack, so the function reads them there without a
  // copy. The pointer is good only during the call: the result then takes the first argument's
  // slot.
  top -= op->address;
  const u64 result = symbol_of(*op).function(op->address, top);
  *top++ = result;
  NEXT();
}

unary:
  // Replaces the top value in place; unary plus falls to the default and leaves it as it is.
  switch (op->op)
  {
    case TokenKind::LogicalNot:
      top[-1] = (top[-1] == 0);
      break;
    case TokenKind::BitwiseNot:
      top[-1] = ~top[-1];
      break;
    case TokenKind::Subtract:
      top[-1] = 0 - top[-1];
      break;
    default:
      break;
  }
  NEXT();

binary:
{
  const u64 right = right_of(*op);
  if ((op->op == TokenKind::Divide || op->op == TokenKind::Modulo) && right == 0)
    {
      error.Set(ExpressionError::DivideByZero, op->offset);
      goto failed;
    }
  top[-1] = ApplyOperator(op->op, top[-1], right);
  NEXT();
}

check_target:
  if (!symbol_of(*op).setter)
    {
      error.Set(ExpressionError::NotLValue, op->offset);
      goto failed;
    }
  NEXT();

store_symbol:
{
  const u64 right = right_of(*op);
  // The value stored is also pushed as the value of the assignment itself, which lets temp0 =
  // temp1 = 5 set both.
  SetSymbolValue(symbol_of(*op), right);
  *top++ = right;
  NEXT();
}

assign_symbol:
{
  const u64 right = right_of(*op);
  const SymbolEntry& target = symbol_of(*op);
  u64 result;
  if (!combine(*op, right, [&] { return GetSymbolValue(target); }, &result))
    goto failed;
  SetSymbolValue(target, result);
  *top++ = result;
  NEXT();
}

store_memory:
{
  const u64 right = right_of(*op);
  const u32 address = address_of(*op);
  WriteItem(*op, memory, direct, address, right);
  *top++ = right;
  NEXT();
}

assign_memory:
{
  const u64 right = right_of(*op);
  // Popped once and used for both the read of the old value and the write.
  const u32 address = address_of(*op);
  u64 result;
  if (!combine(*op, right, [&] { return ReadItem(*op, memory, direct, address); }, &result))
    goto failed;
  WriteItem(*op, memory, direct, address, result);
  *top++ = result;
  NEXT();
}

step_symbol:
{
  const SymbolEntry& target = symbol_of(*op);
  const u64 old_value = GetSymbolValue(target);
  // Adds 1 or 2^64 - 1 and wraps, so a step down from 5 gives 4.
  const u64 new_value = old_value + op->value;
  SetSymbolValue(target, new_value);
  *top++ = (op->flags & ExpressionOp::RETURN_NEW) ? new_value : old_value;
  NEXT();
}

step_memory:
{
  const u32 address = address_of(*op);
  const u64 old_value = ReadItem(*op, memory, direct, address);
  const u64 new_value = old_value + op->value;
  // An item written in place takes the low bytes, while the pushed result keeps all 64 bits: ++ on
  // a one-byte item holding 0xFF stores 0, and with RETURN_NEW it gives 0x100.
  WriteItem(*op, memory, direct, address, new_value);
  *top++ = (op->flags & ExpressionOp::RETURN_NEW) ? new_value : old_value;
  NEXT();
}

end:
  // One value is left by now, the value of the root node.
  return top[-1];

skip_if_zero:
  // The condition is popped on both paths, so the stack has the same depth after the step whether
  // or not its action ran.
  if (*--top == 0)
  {
    op = ops + op->address;
    goto* CODE_LABELS[static_cast<size_t>(op->code)];
  }
  NEXT();

effect:
  // Drops the action's value: in a script, an action counts for what it changes.
  --top;
  took_effect = true;
  NEXT();

taken:
  took_effect = true;
  NEXT();

finish:
  // 1 if at least one step completed its action or, having none, passed its condition; otherwise
  // 0.
  return took_effect;

failed:
  // The failure is handed over from a local record, which can then be cleared without losing what
  // the caller gets.
  first_error.Set(error.code, error.offset, error.param);
  if (!m_script)
    return 0;
  // The entry ends here: the script goes on after its Effect or Taken.
  while (op->code != Code::Effect && op->code != Code::Taken)
    op++;
  // The failed step can leave operands behind: in temp0 + 1 / 0 both temp0 and 1 are still on the
  // stack. Record and stack are therefore reset before the next step starts.
  error = ExpressionError();
  top = stack;
  NEXT();
#undef NEXT
}

// Clears an existing entry in place instead of making a new one, so nodes that already point at it
// see the new registration. Nothing of the old one, such as its variable, carries over.
SymbolEntry& ExpressionSymbolTable::Replace(std::string_view name)
{
  SymbolEntry& entry = m_entries[ArcadeDatabase::MakeLowercaseKey(name)];
  entry = SymbolEntry();
  return entry;
}

// An empty setter makes the symbol read-only: assigning to it fails with NotLValue.
void ExpressionSymbolTable::AddSymbolValue(std::string_view name, std::function<u64()> getter,
                                           std::function<void(u64)> setter)
{
  SymbolEntry& entry = Replace(name);
  entry.getter = std::move(getter);
  entry.setter = std::move(setter);
}

// The variable has to outlive its entry, as only its address is kept. The setter is still needed
// even though direct access bypasses it, because ResolveLValue and CheckTarget look for one to
// tell whether the symbol can be assigned to.
void ExpressionSymbolTable::AddValue(std::string_view name, u64* value)
{
  SymbolEntry& entry = Replace(name);
  entry.getter = [value]() { return *value; };
  entry.setter = [value](u64 new_value) { *value = new_value; };
  entry.variable = value;
}

// The limits are enforced when the call is evaluated, not here or in the parser. A max_params
// above MAX_CALL_ARGUMENTS is accepted but can't be used to the full.
void ExpressionSymbolTable::AddFunction(std::string_view name, u32 min_params, u32 max_params,
                                        std::function<u64(u32 count, const u64* args)> function)
{
  SymbolEntry& entry = Replace(name);
  entry.kind = SymbolEntry::Kind::Function;
  entry.function = std::move(function);
  entry.min_params = min_params;
  entry.max_params = max_params;
}

// Lowercases the name just as Replace does, so lookups ignore case. Null tells ReadWord to go on
// and try the word as a number.
const SymbolEntry* ExpressionSymbolTable::Find(std::string_view name) const
{
  const auto it = m_entries.find(ArcadeDatabase::MakeLowercaseKey(name));
  return (it != m_entries.end()) ? &it->second : nullptr;
}

// Works for a node on which SelectHandler hasn't run, as it picks the handler anew on each call.
// The false keeps it to handlers that don't expect a constant in the node's value.
u64 ExpressionNode::Dispatch(const ExpressionNode& node, ExpressionMemoryAccess* memory, ExpressionError& error)
{
  return HandlerFor(node, false)(node, memory, error);
}

// Has to run once the operands are attached and have selected their own handlers. Running it again
// does no harm, as happens to the inner node of a parenthesised expression.
void ExpressionNode::SelectHandler()
{
  // A constant address or right operand is copied into the node, sparing evaluation a visit to the
  // operand's node.
  if (kind == Kind::Memory && IsConstant(left))
    value = left->value;
  else if ((kind == Kind::Binary || kind == Kind::Assign) && IsConstant(right))
    value = right->value;
  handler = HandlerFor(*this, true);
}

ExpressionParser::ExpressionParser(std::string_view text, const ExpressionSymbolTable* symbols,
                                   ExpressionMemoryAccess* memory)
  : m_text(text), m_symbols(symbols), m_memory(memory)
{
}

// Leaves the next token in m_token. After an error it does nothing, so the error and its position
// stay as they were, and callers check m_error afterwards. At the end of the text it gives End
// each time it is called.
void ExpressionParser::NextToken()
{
  if (m_error.set)
    return;

  while (m_position < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_position])))
    m_position++;

  m_token = ExpressionToken();
  m_token.offset = m_position;
  if (m_position >= m_text.size())
  {
    m_token.kind = TokenKind::End;
    return;
  }

  const char ch = m_text[m_position];
  const auto next_is = [this](size_t ahead, char expected) {
    return (m_position + ahead < m_text.size() && m_text[m_position + ahead] == expected);
  };
  // Consumes `length` characters as a token of `kind`.
  const auto take = [this](TokenKind kind, size_t length) {
    m_token.kind = kind;
    m_position += length;
  };

  // The longest operator wins: >>= is tried before >>, and >> before >. So 5--3 reads as 5, -- and
  // 3 and ends in a syntax error, while 5 - -3 gives 8.
  switch (ch)
  {
    case '(':
      return take(TokenKind::LeftParen, 1);
    case ')':
      return take(TokenKind::RightParen, 1);
    case ',':
      return take(TokenKind::Comma, 1);
    case '~':
      return take(TokenKind::BitwiseNot, 1);
    case '!':
      return next_is(1, '=') ? take(TokenKind::NotEqual, 2) : take(TokenKind::LogicalNot, 1);
    case '=':
      return next_is(1, '=') ? take(TokenKind::Equal, 2) : take(TokenKind::Assign, 1);
    case '<':
      if (next_is(1, '<'))
        return next_is(2, '=') ? take(TokenKind::ShiftLeftAssign, 3) : take(TokenKind::ShiftLeft, 2);
      return next_is(1, '=') ? take(TokenKind::LessEqual, 2) : take(TokenKind::Less, 1);
    case '>':
      if (next_is(1, '>'))
        return next_is(2, '=') ? take(TokenKind::ShiftRightAssign, 3) : take(TokenKind::ShiftRight, 2);
      return next_is(1, '=') ? take(TokenKind::GreaterEqual, 2) : take(TokenKind::Greater, 1);
    case '+':
      if (next_is(1, '+'))
        return take(TokenKind::Increment, 2);
      return next_is(1, '=') ? take(TokenKind::AddAssign, 2) : take(TokenKind::Add, 1);
    case '-':
      if (next_is(1, '-'))
        return take(TokenKind::Decrement, 2);
      return next_is(1, '=') ? take(TokenKind::SubtractAssign, 2) : take(TokenKind::Subtract, 1);
    case '*':
      return next_is(1, '=') ? take(TokenKind::MultiplyAssign, 2) : take(TokenKind::Multiply, 1);
    case '/':
      return next_is(1, '=') ? take(TokenKind::DivideAssign, 2) : take(TokenKind::Divide, 1);
    case '%':
      return next_is(1, '=') ? take(TokenKind::ModuloAssign, 2) : take(TokenKind::Modulo, 1);
    case '^':
      return next_is(1, '=') ? take(TokenKind::XorAssign, 2) : take(TokenKind::BitwiseXor, 1);
    case '&':
      if (next_is(1, '&'))
        return take(TokenKind::LogicalAnd, 2);
      return next_is(1, '=') ? take(TokenKind::AndAssign, 2) : take(TokenKind::BitwiseAnd, 1);
    case '|':
      if (next_is(1, '|'))
        return take(TokenKind::LogicalOr, 2);
      return next_is(1, '=') ? take(TokenKind::OrAssign, 2) : take(TokenKind::BitwiseOr, 1);
    case '"':
    case '\'':
      return ReadQuoted(ch);
    default:
      return ReadWord();
  }
}

// A doubled quote stands for one. A character constant shifts each byte in, keeping the last eight.
void ExpressionParser::ReadQuoted(char quote)
{
  // 'AB' gives 0x41 * 256 + 0x42 = 0x4142, and four single quotes give 0x27, one quote character.
  // The text isn't lowercased. If the closing quote is missing, the error points at the opening
  // one.
  const size_t start = m_position;
  size_t pos = start + 1;
  std::string text;
  u64 value = 0;
  for (;;)
  {
    if (pos >= m_text.size())
    {
      m_error.Set(ExpressionError::UnbalancedQuotes, start);
      return;
    }
    const char ch = m_text[pos];
    if (ch == quote)
    {
      if (pos + 1 < m_text.size() && m_text[pos + 1] == quote)
        pos++;
      else
        break;
    }
    if (quote == '"')
      text.push_back(ch);
    else
      value = (value << 8) | static_cast<u8>(ch);
    pos++;
  }
  m_position = pos + 1;
  if (quote == '"')
  {
    m_token.kind = TokenKind::String;
    m_token.text = std::move(text);
  }
  else
  {
    m_token.kind = TokenKind::Number;
    m_token.value = value;
  }
}

void ExpressionParser::ReadWord()
{
  const size_t start = m_position;
  size_t end = start;
  while (end < m_text.size() && IsWordCharacter(m_text[end]))
    end++;
  if (end == start)
  {
    m_error.Set(ExpressionError::InvalidToken, start);
    return;
  }
  // Case is folded once here for everything below: word operators, symbols, memory names and
  // digits.
  m_position = end;
  const std::string word = ArcadeDatabase::MakeLowercaseKey(m_text.substr(start, end - start));

  // False has two meanings, told apart by the test of m_error that follows: the word is no memory
  // operator, or it is one that failed.
  if (end < m_text.size() && (m_text[end] == '@' || m_text[end] == '!') && ReadMemoryOperator(word, start))
    return;
  if (m_error.set)
    return;

  for (const WordOperator& op : WORD_OPERATORS)
  {
    if (op.word == word)
    {
      m_token.kind = op.kind;
      return;
    }
  }

  // Symbols come ahead of numbers, so a symbol named a hides the hexadecimal digit a, while $a can
  // still give the number.
  if (m_symbols)
  {
    if (const SymbolEntry* entry = m_symbols->Find(word))
    {
      m_token.kind = (entry->kind == SymbolEntry::Kind::Function) ? TokenKind::FunctionSymbol : TokenKind::ValueSymbol;
      m_token.symbol = entry;
      return;
    }
  }

  ReadNumber(word, start);
}

// False when the word is no memory operator (it then goes on as an ordinary word) or on error.
bool ExpressionParser::ReadMemoryOperator(std::string_view word, size_t start)
{
  // Splits at the last dot, so the name may contain dots itself: a.b.pw has the name a.b and the
  // suffix pw.
  const size_t dot = word.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return false;
  const std::string_view name = word.substr(0, dot);
  std::string_view suffix = word.substr(dot + 1);

  // Gives 0 to 3 for p, d, i and 3, and 8 to 11 for r, o, m and s, which are accepted in the
  // two-letter form only. -1 means the letter names no space.
  const auto space_code = [](char letter, bool three_form) -> int {
    switch (letter)
    {
      case 'p':
        return 0;
      case 'd':
        return 1;
      case 'i':
        return 2;
      case '3':
        return 3;
      case 'r':
        return three_form ? -1 : 8;
      case 'o':
        return three_form ? -1 : 9;
      case 'm':
        return three_form ? -1 : 10;
      case 's':
        return three_form ? -1 : 11;
      default:
        return -1;
    }
  };

  int space = 0;
  // The suffix ends in a size letter, which may follow a space letter, which in turn may follow l
  // or p. So b is space 0 with 1 byte, rw is space 8 with 2 bytes, lpb is space 0, and ppb is 0 +
  // 4 = space 4. Codes 4 to 7 come only from a leading p.
  if (suffix.size() == 3)
  {
    if (suffix[0] != 'l' && suffix[0] != 'p')
      return false;
    space = space_code(suffix[1], true);
    if (space < 0)
      return false;
    if (suffix[0] == 'p')
      space += 4;
    suffix.remove_prefix(2);
  }
  else if (suffix.size() == 2)
  {
    space = space_code(suffix[0], false);
    if (space < 0)
      return false;
    suffix.remove_prefix(1);
  }
  else if (suffix.size() != 1)
  {
    return false;
  }

  u32 size;
  switch (suffix[0])
  {
    case 'b':
      size = 1;
      break;
    case 'w':
      size = 2;
      break;
    case 'd':
      size = 4;
      break;
    case 'q':
      size = 8;
      break;
    default:
      return false;
  }

  // The provider is asked while parsing, so an unknown name or space fails at once instead of on
  // the first evaluation.
  if (!m_memory || !m_memory->IsValidSpace(name, static_cast<u8>(space)))
  {
    m_error.Set(ExpressionError::UnsupportedMemory, start);
    return false;
  }

  m_token.kind = TokenKind::Memory;
  m_token.memory = MemoryOperand{static_cast<u8>(space), m_text[m_position] == '@', size, std::string(name)};
  // Consumes the @ or !, at which ReadWord had left the position. The address that follows is
  // parsed as the operator's operand.
  m_position++;
  return true;
}

// Bare digits are hexadecimal: 10 is 16, #10 is 10 and 0o10 is 8. The word has at least one
// character, as ReadWord rejects an empty one.
void ExpressionParser::ReadNumber(std::string_view word, size_t start)
{
  u64 value = 0;
  bool valid;
  u8 failure = ExpressionError::InvalidNumber;
  if (word[0] == '$')
  {
    valid = ParseDigits(word.substr(1), 16, &value);
  }
  else if (word[0] == '#')
  {
    valid = ParseDigits(word.substr(1), 10, &value);
  }
  else if (word.starts_with("0x"))
  {
    valid = ParseDigits(word.substr(2), 16, &value);
  }
  else if (word.starts_with("0o"))
  {
    valid = ParseDigits(word.substr(2), 8, &value);
  }
  else if (word.starts_with("0b"))
  {
    // 0b also begins valid hexadecimal numbers, so a failed binary reading is tried again on the
    // whole word: 0b101 is 5, while 0b12 is 0xb12, or 2834.
    valid = ParseDigits(word.substr(2), 2, &value) || ParseDigits(word, 16, &value);
  }
  else
  {
    valid = ParseDigits(word, 16, &value);
    // The symbol lookup has already failed by now, so a bare word that isn't hexadecimal is
    // reported as an unknown symbol.
    failure = ExpressionError::UnknownSymbol;
  }

  if (!valid)
  {
    m_error.Set(failure, start);
    return;
  }
  m_token.kind = TokenKind::Number;
  m_token.value = value;
}

// Limits the height of the tree, which m_recursion alone can't do. In 1+1+1+... each operator adds
// a level from within one loop, with hardly any recursion, whereas nested parentheses recurse
// without adding a level. Evaluation and destruction recurse over the tree, so both need a limit.
bool ExpressionParser::CheckDepth(const ExpressionNode& node, u64 offset)
{
  if (node.depth <= MAX_EXPRESSION_DEPTH)
    return true;
  m_error.Set(ExpressionError::TooDeep, offset);
  return false;
}

// Precedence climbing: parses one operand, then keeps folding in operators that bind at least as
// tightly as min_binding_power. It stops at the first token that is too weak or no operator, and
// leaves that token in m_token for the caller. Null always comes with m_error set.
std::unique_ptr<ExpressionNode> ExpressionParser::BuildParseTree(u32 min_binding_power)
{
  if (m_error.set)
    return nullptr;
  if (m_recursion >= MAX_EXPRESSION_DEPTH)
  {
    m_error.Set(ExpressionError::TooDeep, m_token.offset);
    return nullptr;
  }
  m_recursion++;
  // Restores the count on each way out of the function, including the early returns.
  struct Leave
  {
    u32& counter;
    ~Leave() { counter--; }
  } leave{m_recursion};

  std::unique_ptr<ExpressionNode> node = ParsePrefix();
  if (!node)
    return nullptr;
  node->SelectHandler();

  for (;;)
  {
    const TokenKind kind = m_token.kind;
    const u64 op_offset = m_token.offset;
    // Postfix operators are applied whatever the minimum is, which makes them bind tighter than
    // prefix and infix ones.
    if (kind == TokenKind::Increment || kind == TokenKind::Decrement)
    {
      auto post = std::make_unique<ExpressionNode>();
      post->kind = (kind == TokenKind::Increment) ? ExpressionNode::Kind::PostIncrement :
                                                    ExpressionNode::Kind::PostDecrement;
      post->offset = op_offset;
      post->depth = node->depth + 1;
      post->left = std::move(node);
      post->SelectHandler();
      node = std::move(post);
      if (!CheckDepth(*node, op_offset))
        return nullptr;
      NextToken();
      if (m_error.set)
        return nullptr;
      continue;
    }

    const u32 power = BindingPower(kind);
    if (power == 0 || power < min_binding_power)
      return node;

    NextToken();
    // Assignments pass on their own power and so group to the right: a = b = 5 is a = (b = 5). The
    // others ask for one more and group to the left: 8 - 3 - 2 is (8 - 3) - 2 = 3. An error from
    // NextToken just above is caught at the start of the nested call.
    std::unique_ptr<ExpressionNode> right = BuildParseTree(IsAssignment(kind) ? power : power + 1);
    if (!right)
      return nullptr;

    auto binary = std::make_unique<ExpressionNode>();
    binary->kind = IsAssignment(kind) ? ExpressionNode::Kind::Assign : ExpressionNode::Kind::Binary;
    binary->op = kind;
    binary->offset = op_offset;
    binary->depth = std::max(node->depth, right->depth) + 1;
    binary->left = std::move(node);
    binary->right = std::move(right);
    binary->SelectHandler();
    node = std::move(binary);
    if (!CheckDepth(*node, op_offset))
      return nullptr;
  }
}

std::unique_ptr<ExpressionNode> ExpressionParser::ParsePrefix()
{
  // From here token is the one being interpreted and m_token the one after it, which is what
  // BuildParseTree expects on return.
  ExpressionToken token = std::move(m_token);
  NextToken();
  if (m_error.set)
    return nullptr;

  auto node = std::make_unique<ExpressionNode>();
  node->offset = token.offset;

  // Finishes a node with one operand, which is parsed tightly enough to leave infix operators to
  // the caller.
  const auto with_operand = [&](ExpressionNode::Kind kind, TokenKind op) -> std::unique_ptr<ExpressionNode> {
    node->kind = kind;
    node->op = op;
    node->left = BuildParseTree(PREFIX_BINDING_POWER);
    if (!node->left)
      return nullptr;
    node->depth = node->left->depth + 1;
    if (!CheckDepth(*node, token.offset))
      return nullptr;
    return std::move(node);
  };

  switch (token.kind)
  {
    case TokenKind::Memory:
      node->memory = std::move(token.memory);
      // The operand is the address, so maincpu.pb@10 + 1 adds 1 to the item at 0x10, while
      // maincpu.pb@(10 + 1) reads the one at 0x11.
      return with_operand(ExpressionNode::Kind::Memory, TokenKind::End);
    case TokenKind::Increment:
      return with_operand(ExpressionNode::Kind::PreIncrement, TokenKind::End);
    case TokenKind::Decrement:
      return with_operand(ExpressionNode::Kind::PreDecrement, TokenKind::End);
    case TokenKind::LogicalNot:
    case TokenKind::BitwiseNot:
    case TokenKind::Add:
    case TokenKind::Subtract:
      return with_operand(ExpressionNode::Kind::Unary, token.kind);

    case TokenKind::Number:
      node->kind = ExpressionNode::Kind::Number;
      node->value = token.value;
      return node;
    case TokenKind::String:
      node->kind = ExpressionNode::Kind::String;
      node->text = std::move(token.text);
      return node;
    case TokenKind::ValueSymbol:
      node->kind = ExpressionNode::Kind::Symbol;
      node->symbol = token.symbol;
      return node;

    case TokenKind::FunctionSymbol:
      return ParseCall(token);

    case TokenKind::LeftParen:
    {
      // A minimum of 0 takes in each infix operator, the comma included. The parentheses get no
      // node of their own, and a missing closing one is reported at the opening one.
      std::unique_ptr<ExpressionNode> inner = BuildParseTree(0);
      if (!inner)
        return nullptr;
      if (m_token.kind != TokenKind::RightParen)
      {
        m_error.Set(ExpressionError::UnbalancedParentheses, token.offset);
        return nullptr;
      }
      NextToken();
      if (m_error.set)
        return nullptr;
      return inner;
    }

    // Reached by a token that can't start an operand, such as the end of the text after "1 +" or
    // the closing parenthesis of "()".
    default:
      m_error.Set(ExpressionError::Syntax, token.offset);
      return nullptr;
  }
}

// The current token follows the function name.
std::unique_ptr<ExpressionNode> ExpressionParser::ParseCall(const ExpressionToken& name)
{
  if (m_token.kind != TokenKind::LeftParen)
  {
    m_error.Set(ExpressionError::Syntax, name.offset);
    return nullptr;
  }
  NextToken();
  if (m_error.set)
    return nullptr;

  auto node = std::make_unique<ExpressionNode>();
  node->kind = ExpressionNode::Kind::Call;
  node->offset = name.offset;
  node->symbol = name.symbol;
  if (m_token.kind == TokenKind::RightParen)
  {
    NextToken();
    return m_error.set ? nullptr : std::move(node);
  }

  for (;;)
  {
    // 3 is the power of the assignments and above the comma's 2, so f(1, 2) has two arguments,
    // while f((1, 2)) has one with the value 2.
    std::unique_ptr<ExpressionNode> argument = BuildParseTree(3);
    if (!argument)
      return nullptr;
    node->depth = std::max(node->depth, argument->depth + 1);
    node->arguments.push_back(std::move(argument));
    if (!CheckDepth(*node, name.offset))
      return nullptr;

    const TokenKind kind = m_token.kind;
    if (kind != TokenKind::Comma && kind != TokenKind::RightParen)
    {
      m_error.Set(ExpressionError::UnbalancedParentheses, name.offset);
      return nullptr;
    }
    NextToken();
    if (m_error.set)
      return nullptr;
    // Tested only after NextToken, so that the closing parenthesis is consumed before the node is
    // returned.
    if (kind == TokenKind::RightParen)
      return node;
  }
}

Expression::Expression(const ExpressionSymbolTable* symbols, ExpressionMemoryAccess* memory)
  : m_symbols(symbols), m_memory(memory)
{
}

bool Expression::Parse(std::string_view text, Error* error)
{
  m_text = std::string(text);
  // Cleared ahead of the tree, because its operations point at memory operands inside the nodes.
  m_program.Clear();
  m_root.reset();
  if (!m_symbols)
  {
    Error::SetStringView(error, "Expression has no symbol table");
    return false;
  }

  ExpressionParser parser(m_text, m_symbols, m_memory);
  parser.NextToken();
  // Empty or blank text is accepted and leaves the expression without a tree.
  if (!parser.GetError().set && parser.GetToken().kind == TokenKind::End)
    return true;

  std::unique_ptr<ExpressionNode> root = parser.BuildParseTree(0);
  // The parser stops at a token it can't use, so anything left over, as in "1 2", is an error
  // here.
  if (root && parser.GetToken().kind != TokenKind::End)
    parser.SetError(ExpressionError::Syntax, parser.GetToken().offset);

  if (parser.GetError().set)
  {
    GetErrorString(error, parser.GetError());
    return false;
  }
  m_root = std::move(root);
  // Compiling can decline, for want of a provider or of stack space. That doesn't fail the parse,
  // as the tree is kept either way.
  m_program.Compile(*m_root, m_memory);
  return true;
}

void Expression::GetErrorString(Error* error, const ExpressionError& record)
{
  if (!error)
    return;
  if (record.code == ExpressionError::TooFewParameters)
  {
    error->SetString(fmt::format("Expression error at offset {}: too few parameters (at least {} required)",
                                 record.offset, record.param));
    return;
  }
  if (record.code == ExpressionError::TooManyParameters)
  {
    error->SetString(fmt::format("Expression error at offset {}: too many parameters (no more than {} accepted)",
                                 record.offset, record.param));
    return;
  }
  // The range test guards the table against a code it has no text for.
  const char* message = (record.code < ERROR_MESSAGES.size()) ? ERROR_MESSAGES[record.code] : "expression error";
  error->SetString(fmt::format("Expression error at offset {}: {}", record.offset, message));
}

} // namespace MAMECheats
