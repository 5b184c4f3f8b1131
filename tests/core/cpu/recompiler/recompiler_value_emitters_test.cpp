// The value emitters: exact instructions for each operand shape, and the arithmetic sequences run on
// real inputs against C++.

#include "recompiler_fixture.h"
#include "x64_disassembly.h"

#include "core/cpu/cpu_core.h"

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

namespace {

using namespace RecompilerTest;
using namespace CPU::Recompiler;
using namespace CPU::X64;
using Lines = std::vector<std::string>;

// Wraps a register number in a 32-bit Value without claiming it from the cache: the three-argument
// call below passes R8 this way and expects no push for it. A case that needs the register to
// count as in use has to allocate it first.
Value Reg32(CodeGenerator& cg, HostReg reg)
{
  return Value::FromHostReg(&cg.GetRegisterCache(), reg, RegSize_32);
}

class RecompilerValueEmitters : public RecompilerFixture
{
};

// Close enough to the code buffers for a RIP-relative operand. The listing needs just its address,
// so the value does not matter.
u16 s_global;
// Never dereferenced: far below the program and its code buffers.
void* const FAR_GLOBAL = reinterpret_cast<void*>(0x10000);

TEST_F(RecompilerValueEmitters, EmitExactInstructions)
{
  // The offset comes from offsetof, so the expected text follows the layout of CPU::State.
  const std::string pending_ticks = StateField(offsetof(CPU::State, pending_ticks));
  const void* callee = reinterpret_cast<const void*>(&CPU::ExitExecution);
  struct Case
  {
    const char* name;
    Emit emit;
    // The complete listing in program order, so a surplus or missing instruction fails as well as
    // a wrong one.
    Lines expected;
  };
  // A case may leave registers claimed. R8 stays claimed at the end of the first call case, yet
  // the three-argument case expects no push of it, so each case relies on starting with an empty
  // register cache.
  const Case cases[] = {
    {"32-bit zero clears the whole register",
     [](CodeGenerator& cg) { cg.EmitCopyValue(R8, Value::FromConstantU32(0)); },
     {"xor r8d, r8d"}},
    {"8-bit zero", [](CodeGenerator& cg) { cg.EmitCopyValue(R9, Value::FromConstantU8(0)); }, {"xor r9b, r9b"}},
    {"a register copies also onto itself",
     [](CodeGenerator& cg) { cg.EmitCopyValue(R8, Reg32(cg, R8)); },
     {"mov r8d, r8d"}},
    {"2^32 goes through a scratch, released afterwards",
     [](CodeGenerator& cg) {
       // A 64-bit ADD takes at most a sign-extended 32-bit immediate, which 2^32 does not fit, so
       // the constant needs a register. RBX is expected because it heads the allocation order.
       cg.EmitAdd(R8, R8, Value::FromConstantU64(u64(1) << 32));
       EXPECT_FALSE(cg.GetRegisterCache().IsHostRegInUse(RBX));
     },
     {"mov rbx, 0x100000000", "add r8, rbx"}},
    {"-1 is a sign-extended immediate",
     [](CodeGenerator& cg) { cg.EmitAdd(R8, R8, Value::FromConstantU64(~u64(0))); },
     {"add r8, 0xFFFFFFFFFFFFFFFF"}},
    {"no move when to = from", [](CodeGenerator& cg) { cg.EmitSub(R8, R8, Reg32(cg, R9)); }, {"sub r8d, r9d"}},
    {"a move when to != from",
     [](CodeGenerator& cg) { cg.EmitXor(R10, R8, Value::FromConstantU32(0x80000000)); },
     {"mov r10d, r8d", "xor r10d, 0x80000000"}},
    {"8-bit constants of the logic family are zero-extended",
     [](CodeGenerator& cg) { cg.EmitAnd(RSI, RSI, Value::FromConstantU8(0x80)); },
     {"and sil, 0x80"}},
    {"shift by SIL with RCX in use saves RCX",
     [](CodeGenerator& cg) {
       // SHL takes a variable count in CL, so RCX must be overwritten. Claiming it first forces
       // the push, and the pop has to follow the shift, once CL has been read.
       cg.GetRegisterCache().AllocateSpecificHostReg(HostReg(RCX));
       cg.EmitShl(R8, R9, RegSize_32, Value::FromHostReg(&cg.GetRegisterCache(), RSI, RegSize_8));
     },
     {"push rcx", "mov cl, sil", "mov r8d, r9d", "shl r8d, cl", "pop rcx"}},
    {"shift by a register with RCX free",
     [](CodeGenerator& cg) {
       cg.EmitSar(R8, R8, RegSize_32, Value::FromHostReg(&cg.GetRegisterCache(), R9, RegSize_8));
     },
     {"mov cl, r9b", "sar r8d, cl"}},
    {"shift by a constant", [](CodeGenerator& cg) { cg.EmitShr(R8, R8, RegSize_32, Value::FromConstantU8(7)); },
     {"shr r8d, 0x07"}},
    {"multiply into RDX:RAX needs no save",
     [](CodeGenerator& cg) { cg.EmitMul(RDX, RAX, Reg32(cg, R8), Reg32(cg, R9), false); },
     {"mov eax, r9d", "mul r8d"}},
    {"multiply into RSI:RDI saves RAX and RDX",
     [](CodeGenerator& cg) { cg.EmitMul(RSI, RDI, Reg32(cg, R8), Reg32(cg, R9), true); },
     {"push rax", "push rdx", "mov eax, r9d", "imul r8d", "mov rdi, rax", "mov rsi, rdx", "pop rdx", "pop rax"}},
    {"multiply into RAX:RDX exchanges",
     [](CodeGenerator& cg) { cg.EmitMul(RAX, RDX, Value::FromConstantU32(3), Reg32(cg, R9), false); },
     {"mov eax, 0x03", "mul r9d", "xchg rdx, rax"}},
    {"divide with targets outside RAX and RDX",
     [](CodeGenerator& cg) { cg.EmitDiv(R10, R11, R8, R9, RegSize_32, false); },
     {"push rax", "push rdx", "mov eax, r8d", "xor edx, edx", "div r9d", "mov r10, rax", "mov r11, rdx", "pop rdx",
      "pop rax"}},
    {"signed divide into RAX and RDX",
     [](CodeGenerator& cg) { cg.EmitDiv(RAX, RDX, R8, R9, RegSize_32, true); },
     {"mov eax, r8d", "cdq", "idiv r9d"}},
    {"Always is a move of 1, then widened",
     [](CodeGenerator& cg) { cg.EmitSetConditionResult(R8, RegSize_32, Condition::Always); },
     {"mov r8b, 0x01", "movzx r8d, r8b"}},
    {"a condition into SIL", [](CodeGenerator& cg) { cg.EmitSetConditionResult(RSI, RegSize_8, Condition::Below); },
     {"setb sil"}},
    {"sign extension of SIL", [](CodeGenerator& cg) { cg.EmitSignExtend(R8, RegSize_32, RSI, RegSize_8); },
     {"movsx r8d, sil"}},
    {"adding 1 to a field increments it",
     [](CodeGenerator& cg) {
       cg.EmitAddCPUStructField(offsetof(CPU::State, pending_ticks), Value::FromConstantU32(1));
     },
     {"inc dword ptr " + pending_ticks}},
    {"adding 0 still adds",
     [](CodeGenerator& cg) {
       cg.EmitAddCPUStructField(offsetof(CPU::State, pending_ticks), Value::FromConstantU32(0));
     },
     {"add dword ptr " + pending_ticks + ", 0x00"}},
    {"a wide 64-bit constant is stored through a scratch",
     [](CodeGenerator& cg) {
       // A store to memory has no 64-bit immediate form, and 0x123456789 needs 33 bits. The far
       // global below takes all ones directly, because that fits as a sign-extended 32-bit
       // immediate.
       cg.EmitStoreCPUStructField(offsetof(CPU::State, fastmem_base), Value::FromConstantU64(0x123456789));
     },
     {"mov rbx, 0x123456789", "mov qword ptr " + StateField(offsetof(CPU::State, fastmem_base)) + ", rbx"}},
    {"a global in reach is addressed off RIP",
     [](CodeGenerator& cg) { cg.EmitLoadGlobal(R8, RegSize_16, &s_global); },
     {"mov r8w, word ptr " + RipOperand(&s_global)}},
    {"a global out of reach goes through a scratch",
     [](CodeGenerator& cg) { cg.EmitStoreGlobal(FAR_GLOBAL, Value::FromConstantU64(~u64(0))); },
     {"mov ebx, 0x10000", "mov qword ptr [rbx], 0xFFFFFFFFFFFFFFFF"}},
    {"a call with one register saved realigns by 8",
     [callee](CodeGenerator& cg) {
       // R8 is caller-saved under System V, so once claimed it must be pushed around the call. One
       // push moves RSP by 8 and breaks the 16-byte alignment a call requires, hence the further
       // 8. That padding is removed before the pop, which would otherwise read it instead of R8.
       cg.GetRegisterCache().AllocateSpecificHostReg(HostReg(R8));
       cg.EmitFunctionCall(nullptr, callee, Reg32(cg, R8), Value::FromConstantU32(0));
     },
     {"push r8", "sub rsp, 0x08", "mov edi, r8d", "xor esi, esi", "call " + Target(callee), "add rsp, 0x08",
      "pop r8"}},
    {"a call with two registers saved needs no adjustment",
     [callee](CodeGenerator& cg) {
       cg.GetRegisterCache().AllocateSpecificHostReg(HostReg(R8));
       // Two pushes move RSP by 16 and keep the alignment. The pops run in reverse order so that
       // each register gets its own value back.
       cg.GetRegisterCache().AllocateSpecificHostReg(HostReg(R11));
       cg.EmitFunctionCall(nullptr, callee);
     },
     {"push r8", "push r11", "call " + Target(callee), "pop r11", "pop r8"}},
    {"three arguments go to RDI, RSI and RDX",
     [callee](CodeGenerator& cg) {
       cg.EmitFunctionCall(nullptr, callee, Reg32(cg, R8), Value::FromConstantU32(5),
                           Value::FromConstantU64(0x123456789));
     },
     {"mov edi, r8d", "mov esi, 0x05", "mov rdx, 0x123456789", "call " + Target(callee)}},
    {"a function out of reach is called through RAX",
     [](CodeGenerator& cg) { cg.EmitFunctionCall(nullptr, FAR_GLOBAL); },
     {"mov eax, 0x10000", "call rax"}},
    {"OR with a 16-bit constant",
     [](CodeGenerator& cg) { cg.EmitOr(R8, R9, Value::FromConstantU16(0x8001)); },
     {"mov r8w, r9w", "or r8w, 0x8001"}},
    {"a 16-bit constant with its top bit set, in every operation that takes one",
     [](CodeGenerator& cg) {
       // One Value runs through five emitters, and the expected lines follow the order of these
       // calls. 0x8000 is -32768 as a signed 16-bit number, and it must still appear with the same
       // four digits in each instruction.
       const Value value = Value::FromConstantU16(0x8000);
       cg.EmitAdd(R8, R8, value);
       cg.EmitCmp(R8, value);
       // The access width follows the Value, not the field: this is a word access to pc, while a
       // later case stores a 32-bit register into the same field as a dword.
       cg.EmitAddCPUStructField(offsetof(CPU::State, pc), value);
       cg.EmitStoreCPUStructField(offsetof(CPU::State, pc), value);
       cg.EmitCopyValue(R9, value);
     },
     {"add r8w, 0x8000", "cmp r8w, 0x8000", "add word ptr " + StateField(offsetof(CPU::State, pc)) + ", 0x8000",
      "mov word ptr " + StateField(offsetof(CPU::State, pc)) + ", 0x8000", "mov r9w, 0x8000"}},
    {"TEST with a constant", [](CodeGenerator& cg) { cg.EmitTest(R10, Value::FromConstantU32(0x100)); },
     {"test r10d, 0x100"}},
    {"CMP with a 64-bit constant beyond a sign-extended imm32",
     [](CodeGenerator& cg) { cg.EmitCmp(R8, Value::FromConstantU64(0x80000000)); },
     {"mov ebx, 0x80000000", "cmp r8, rbx"}},
    {"NOT", [](CodeGenerator& cg) { cg.EmitNot(R11, RegSize_32); }, {"not r11d"}},
    {"every extension of the width table",
     [](CodeGenerator& cg) {
       // The first element names std::pair and fixes the list's type, so the others can be plain
       // braces. Each pair emits its sign extension before its zero extension, which gives six
       // lines.
       for (const auto& [to, from] : {std::pair{RegSize_32, RegSize_16}, {RegSize_32, RegSize_8}, {RegSize_16, RegSize_8}})
       {
         cg.EmitSignExtend(R8, to, R9, from);
         cg.EmitZeroExtend(R8, to, R9, from);
       }
     },
     {"movsx r8d, r9w", "movzx r8d, r9w", "movsx r8d, r9b", "movzx r8d, r9b", "movsx r8w, r9b", "movzx r8w, r9b"}},
    {"a field loads at its width",
     [](CodeGenerator& cg) { cg.EmitLoadCPUStructField(R8, RegSize_8, offsetof(CPU::State, delayed_load_reg)); },
     {"mov r8b, byte ptr " + StateField(offsetof(CPU::State, delayed_load_reg))}},
    {"a register and a 16-bit constant stored into fields",
     [](CodeGenerator& cg) {
       cg.EmitStoreCPUStructField(offsetof(CPU::State, pc), Reg32(cg, R9));
       cg.EmitStoreCPUStructField(offsetof(CPU::State, pc), Value::FromConstantU16(0xFFFF));
     },
     {"mov dword ptr " + StateField(offsetof(CPU::State, pc)) + ", r9d",
      "mov word ptr " + StateField(offsetof(CPU::State, pc)) + ", 0xFFFF"}},
    {"a call's result register is neither saved nor restored",
     [callee](CodeGenerator& cg) {
       // R9 is caller-saved, so a claimed R9 would otherwise be pushed. As the result it is
       // overwritten anyway, and a pop after the call would destroy the value just copied from
       // EAX.
       Value result = cg.GetRegisterCache().AllocateScratch(RegSize_32, R9);
       cg.EmitFunctionCall(&result, callee);
     },
     {"call " + Target(callee), "mov r9d, eax"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Listing(c.emit), c.expected);
  }
}

TEST_F(RecompilerValueEmitters, ConditionResultsSetAsTheirTableSays)
{
  struct Case
  {
    Condition condition;
    const char* set;
  };
  // The spellings are the disassembler's choice among synonyms: setnbe is the same instruction as
  // seta, and setnl the same as setge. Always tests no flag and has its own case above.
  static constexpr Case cases[] = {
    {Condition::NotEqual, "setnz"}, {Condition::Equal, "setz"},        {Condition::Overflow, "seto"},
    {Condition::Greater, "setnle"}, {Condition::GreaterEqual, "setnl"}, {Condition::LessEqual, "setle"},
    {Condition::Less, "setl"},      {Condition::Negative, "sets"},      {Condition::PositiveOrZero, "setns"},
    {Condition::Above, "setnbe"},   {Condition::AboveEqual, "setnb"},   {Condition::Below, "setb"},
    {Condition::BelowEqual, "setbe"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.condition));
    // SETcc writes a single byte, so the 16-bit result needs the MOVZX after it; the 8-bit case
    // above ends at the SETcc.
    EXPECT_EQ(Listing([&](CodeGenerator& cg) { cg.EmitSetConditionResult(RDI, RegSize_16, c.condition); }),
              (Lines{std::string(c.set) + " dil", "movzx di, dil"}));
  }
}

TEST_F(RecompilerValueEmitters, MisuseIsReported)
{
  // The last member of each entry is a regular expression, hence the escaped parentheses. Both
  // kinds of extension share one message, so the zero extension also expects the sign-extend
  // wording.
  ExpectEachDies({
    {"a zero extension outside the width table",
     [](CodeGenerator& cg) { cg.EmitZeroExtend(R8, RegSize_8, R9, RegSize_16); }, "Unknown sign-extend combination"},
    {"a sign extension outside it", [](CodeGenerator& cg) { cg.EmitSignExtend(R8, RegSize_64, R9, RegSize_32); },
     "Unknown sign-extend combination"},
    {"RAX by number", [](CodeGenerator& cg) { cg.GetRegisterCache().AllocateScratch(RegSize_32, RAX); },
     "Failed to allocate specific host register"},
    {"while inhibited",
     [](CodeGenerator& cg) {
       cg.GetRegisterCache().InhibitAllocation();
       cg.GetRegisterCache().AllocateScratch(RegSize_32);
     },
     "Allocating when inhibited"},
    {"none left",
     [](CodeGenerator& cg) {
       // Keeps each scratch alive, since a destroyed one gives its register back. The pool holds
       // nine registers, so the tenth request, at i = 9, finds none free and no guest register to
       // evict.
       std::vector<Value> held;
       for (u32 i = 0; i < 10; i++)
         held.push_back(cg.GetRegisterCache().AllocateScratch(RegSize_32));
     },
     "Failed to evict guest register for new allocation"},
    {"a named register in use",
     [](CodeGenerator& cg) {
       // Has to outlive the next line: as a discarded temporary it would free R8 at once, and the
       // second request would succeed.
       const Value held = cg.GetRegisterCache().AllocateScratch(RegSize_32, R8);
       cg.GetRegisterCache().AllocateScratch(RegSize_32, R8);
     },
     "Assertion failed: '!IsHostRegInUse\\(reg\\)'"},
    {"a scratch value copied",
     [](CodeGenerator& cg) {
       // A scratch Value owns its register and frees it when destroyed. Two copies would free the
       // same register twice, so copying is refused.
       const Value held = cg.GetRegisterCache().AllocateScratch(RegSize_32);
       const Value copy(held);
     },
     "Assertion failed: 'Can't copy a temporary register'"},
    {"more uninhibits than inhibits", [](CodeGenerator& cg) { cg.GetRegisterCache().UninhibitAllocation(); },
     "Assertion failed: 'm_state.allocator_inhibit_count > 0'"},
    {"a state popped that was never pushed", [](CodeGenerator& cg) { cg.GetRegisterCache().PopState(); },
     "Assertion failed: '!m_state_stack.empty\\(\\)'"},
  });
}

TEST_F(RecompilerValueEmitters, AllocationFollowsTheSystemVOrder)
{
  // Called for the generator it supplies. The checks run inside the lambda, and the returned lines
  // are dropped.
  Listing([](CodeGenerator& cg) {
    // RBP is the block's state pointer; nothing that carries a call argument is ever handed out.
    std::vector<HostReg> order;
    // Holds the scratches until the lambda ends; without it each request would get RBX again.
    std::vector<Value> held;
    for (u32 i = 0; i < 9; i++)
    {
      held.push_back(cg.GetRegisterCache().AllocateScratch(RegSize_32));
      order.push_back(held.back().host_reg);
    }
    // RBX and R12 to R15 come first because System V functions preserve them, so values there
    // survive an emitted call without a push. R8 to R11 are caller-saved and are used once those
    // run out.
    EXPECT_EQ(order, (std::vector<HostReg>{RBX, R12, R13, R14, R15, R8, R9, R10, R11}));
    EXPECT_FALSE(cg.GetRegisterCache().HasFreeHostRegister());
    held.pop_back();
    EXPECT_TRUE(cg.GetRegisterCache().HasFreeHostRegister()) << "a scratch value frees its register";
  });
}

TEST_F(RecompilerValueEmitters, SidePathsLeaveTheAllocationAsItWas)
{
  Listing([](CodeGenerator& cg) {
    RegisterCache& cache = cg.GetRegisterCache();
    const Value kept = cache.AllocateScratch(RegSize_32);
    // Whatever is claimed or freed from here on must be undone by PopState, in both directions:
    // one register is claimed below and another is freed.
    cache.PushState();
    // A bare register number with no Value to release it, so PopState is what makes it free again.
    const HostReg side = cache.AllocateHostReg();
    // Frees the register while kept still owns it. PopState has to bring the claim back, or the
    // destructor of kept would later free a register that is not in use.
    cache.FreeHostReg(kept.host_reg);
    cache.PopState();
    EXPECT_TRUE(cache.IsHostRegInUse(kept.host_reg));
    EXPECT_FALSE(cache.IsHostRegInUse(side));
  });
}

// Operands and results of the snippets below.
struct Io
{
  u32 a, b;
  // The first holds the high half, the quotient or the shift result; the second holds the low half
  // or the remainder.
  u32 out_first, out_second;
};
// The emitted code refers to this very object by address, so inputs are written here before each
// run and results are read back from here.
Io s_io;

// Emits a load, so the operand is read when the snippet runs and not when it is built. That lets
// one snippet serve many inputs. The returned Value does not claim the register.
Value LoadOperand(CodeGenerator& cg, HostReg reg, u32* source)
{
  cg.EmitLoadGlobal(reg, RegSize_32, source);
  return Value::FromHostReg(&cg.GetRegisterCache(), reg, RegSize_32);
}

// HostReg_Invalid stands for a result the caller does not want. Nothing is emitted for it, so the
// target keeps what it held before the run.
void StoreResult(CodeGenerator& cg, HostReg reg, u32* target)
{
  if (reg != HostReg_Invalid)
    cg.EmitStoreGlobal(target, Value::FromHostReg(&cg.GetRegisterCache(), reg, RegSize_32));
}

// Values around zero and around the 16-bit and 32-bit sign boundaries. The bit patterns serve both
// signs: 0xFFFFFFFF is 4294967295 unsigned and -1 signed.
constexpr u32 EXTREMES[] = {0, 1, 2, 7, 0x7FFF, 0x8000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};

TEST_F(RecompilerValueEmitters, MultiplyMatchesCPlusPlus)
{
  struct Targets
  {
    HostReg hi, lo;
  };
  // MUL leaves the high half in EDX and the low half in EAX. The pairs cover that placement, its
  // mirror image, which needs an exchange, and targets elsewhere, for which RAX and RDX are saved.
  static constexpr Targets targets[] = {{RDX, RAX}, {RAX, RDX}, {RSI, RDI}, {R10, R11}};
  for (const bool is_signed : {false, true})
  {
    for (const Targets& t : targets)
    {
      SCOPED_TRACE(testing::Message() << "signed " << is_signed << " hi " << t.hi << " lo " << t.lo);
      // Built once for each sign and target pair, then run for every operand pair.
      const Snippet run = MakeSnippet([&](CodeGenerator& cg) {
        const Value lhs = LoadOperand(cg, R8, &s_io.a);
        const Value rhs = LoadOperand(cg, R9, &s_io.b);
        cg.EmitMul(t.hi, t.lo, lhs, rhs, is_signed);
        StoreResult(cg, t.hi, &s_io.out_first);
        StoreResult(cg, t.lo, &s_io.out_second);
      });
      for (const u32 a : EXTREMES)
      {
        for (const u32 b : EXTREMES)
        {
          s_io = {a, b, 0, 0};
          run();
          // Going through s32 to s64 sign-extends before the multiplication, and the product of
          // two 32-bit values fits in 64 bits. For 0xFFFFFFFF squared, signed gives 1 (halves 0
          // and 1), while unsigned gives 0xFFFFFFFE00000001 (halves 0xFFFFFFFE and 1).
          const u64 expected = is_signed ? static_cast<u64>(s64(s32(a)) * s64(s32(b))) : u64(a) * u64(b);
          ASSERT_EQ(s_io.out_first, static_cast<u32>(expected >> 32)) << a << " * " << b;
          ASSERT_EQ(s_io.out_second, static_cast<u32>(expected)) << a << " * " << b;
        }
      }
    }
  }
}

TEST_F(RecompilerValueEmitters, DivideMatchesCPlusPlus)
{
  struct Targets
  {
    HostReg quotient, remainder;
  };
  // DIV leaves the quotient in EAX and the remainder in EDX. The pairs cover that placement, its
  // reverse, both targets elsewhere, one result discarded, and one result in place with the other
  // moved.
  static constexpr Targets targets[] = {
    {RAX, RDX}, {RDX, RAX}, {R10, R11}, {R10, HostReg_Invalid}, {HostReg_Invalid, R11}, {RAX, R11}, {R10, RDX}};
  for (const bool is_signed : {false, true})
  {
    for (const Targets& t : targets)
    {
      SCOPED_TRACE(testing::Message() << "signed " << is_signed << " q " << t.quotient << " r " << t.remainder);
      const Snippet run = MakeSnippet([&](CodeGenerator& cg) {
        // EmitDiv takes register numbers, so the Values returned by these two loads are not
        // needed.
        LoadOperand(cg, R8, &s_io.a);
        LoadOperand(cg, R9, &s_io.b);
        cg.EmitDiv(t.quotient, t.remainder, R8, R9, RegSize_32, is_signed);
        StoreResult(cg, t.quotient, &s_io.out_first);
        StoreResult(cg, t.remainder, &s_io.out_second);
      });
      for (const u32 a : EXTREMES)
      {
        // The two skipped kinds of input raise a divide error on the host and are undefined in C++
        // as well, so neither side has a result to compare.
        for (const u32 b : EXTREMES)
        {
          // The callers branch around both of these.
          if (b == 0 || (is_signed && a == 0x80000000 && b == 0xFFFFFFFF))
            continue;
          // The markers show that a discarded result is not stored: where the target is
          // HostReg_Invalid, its marker must still be there after the run.
          s_io = {a, b, 0xDEAD, 0xBEEF};
          run();
          // C++ and IDIV both truncate toward zero. For 0xFFFFFFFE by 7, signed is -2 / 7, giving
          // 0 remainder -2 (0xFFFFFFFE); unsigned gives 0x24924924 remainder 2.
          const u32 quotient = is_signed ? u32(s32(a) / s32(b)) : a / b;
          const u32 remainder = is_signed ? u32(s32(a) % s32(b)) : a % b;
          ASSERT_EQ(s_io.out_first, t.quotient != HostReg_Invalid ? quotient : 0xDEAD) << a << " / " << b;
          ASSERT_EQ(s_io.out_second, t.remainder != HostReg_Invalid ? remainder : 0xBEEF) << a << " % " << b;
        }
      }
    }
  }
}

TEST_F(RecompilerValueEmitters, ShiftsMatchCPlusPlus)
{
  enum Kind
  {
    Left,
    RightLogical,
    RightArithmetic
  };
  for (const Kind kind : {Left, RightLogical, RightArithmetic})
  {
    // The count must travel through CL, so this switches between the path that saves RCX and the
    // one that overwrites it.
    for (const bool rcx_in_use : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " rcx in use " << rcx_in_use);
      const Snippet run = MakeSnippet([&](CodeGenerator& cg) {
        if (rcx_in_use)
          cg.GetRegisterCache().AllocateSpecificHostReg(HostReg(RCX));
        const Value value = LoadOperand(cg, R8, &s_io.a);
        LoadOperand(cg, RSI, &s_io.b);
        // A second, 8-bit view of RSI, because the count is taken from SIL while the load filled
        // all 32 bits.
        const Value amount = Value::FromHostReg(&cg.GetRegisterCache(), RSI, RegSize_8);
        if (kind == Left)
          cg.EmitShl(R10, R8, RegSize_32, amount);
        else if (kind == RightLogical)
          cg.EmitShr(R10, R8, RegSize_32, amount);
        else
          cg.EmitSar(R10, R8, RegSize_32, amount);
        StoreResult(cg, R10, &s_io.out_first);
      });
      for (const u32 value : EXTREMES)
      {
        // The last three exceed the operand width: 32 acts as 0, 33 as 1 and 0xFF as 31. x86 masks
        // the count of a 32-bit shift in the same way.
        for (const u32 amount : {0u, 1u, 15u, 31u, 32u, 33u, 0xFFu})
        {
          s_io = {value, amount, 0, 0};
          run();
          // The C++ side needs the mask too, since shifting a 32-bit value by 32 or more is
          // undefined.
          const u32 count = amount & 31; // the guest's rule
          // The cast to s32 makes the right shift copy the sign bit: 0x80000000 by 1 gives
          // 0xC0000000, against 0x40000000 for the logical shift.
          const u32 expected = (kind == Left)         ? (value << count) :
                               (kind == RightLogical) ? (value >> count) :
                                                        u32(s32(value) >> count);
          ASSERT_EQ(s_io.out_first, expected) << value << " by " << amount;
        }
      }
    }
  }
}

} // namespace
