// The first recompiler's integer instructions: the value helpers that fold constants, and the
// handlers of the arithmetic, logical, shift and hi/lo move instructions.
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/cpu_recompiler_code_generator.h"
#include "core/settings.h"

#include "common/assert.h"

#include <cstddef>
#include <utility>

namespace CPU::Recompiler {

namespace {

// Turns the guest's integer instructions into host code, one handler for each group of
// instructions. A handler reads its operands from the register cache as constants or host
// registers, gives them to a value helper that folds the result or emits host instructions, and
// writes the result back before its epilogue. Beside the cached values runs a second set of
// speculative constants, updated with each destination written. Instructions that can trap on
// overflow test the host flags right after the arithmetic, before the destination changes. Calls
// to the precision trackers are woven in when the settings ask for them.
u64 MaskToSize(u64 value, RegSize size)
{
  switch (size)
  {
    case RegSize_8:
      return value & 0xFFu;
    case RegSize_16:
      return value & 0xFFFFu;
    case RegSize_32:
      return value & 0xFFFFFFFFu;
    default:
      return value;
  }
}

} // namespace

using namespace InstructionFields;

// --- Value helpers -------------------------------------------------------------------------------

namespace {

// True for a zero known at compile time. A host register that will hold zero at run time gives
// false, so the shortcuts below rest on what the cache knows.
bool IsConstantZero(const Value& value)
{
  return value.IsConstant() && value.constant_value == 0;
}

// The same operand, owning nothing.
Value CopyOf(const Value& value)
{
  // A scratch value owns its host register. The view returned here names the same register without
  // owning it, so it holds good only while the original scratch is alive and unchanged.
  return value.IsScratch() ? Value::FromHostReg(value.regcache, value.host_reg, value.size) : value;
}

// Masking after 64-bit arithmetic gives the wrap of the operand's size: at 32 bits 0xFFFFFFFF + 1
// is 0x100000000 and folds to 0, while 0 - 1 folds to 0xFFFFFFFF.
Value Folded(u64 value, RegSize size)
{
  return Value::FromConstant(MaskToSize(value, size), size);
}

} // namespace

// Copies lhs into a new scratch register and lets the emitter work on that copy, so both operands
// keep their values; handlers still pass them to the tracking hooks afterwards. The arithmetic is
// the last thing emitted, which leaves its host flags for a caller that wants to branch on them.
Value CodeGenerator::EmitBinaryValues(const Value& lhs, const Value& rhs, BinaryEmitter emit)
{
  Value result = m_register_cache.AllocateScratch(lhs.size);
  EmitCopyValue(result.host_reg, lhs);
  (this->*emit)(result.host_reg, result.host_reg, rhs);
  return result;
}

Value CodeGenerator::AddValues(const Value& lhs, const Value& rhs, bool set_flags)
{
  // With set_flags even two constants go through a real host instruction: the caller branches on
  // the host's overflow flag, and a fold at compile time would leave that flag unset.
  if (!set_flags && lhs.IsConstant() && rhs.IsConstant())
    return Folded(lhs.constant_value + rhs.constant_value, lhs.size);
  // Adding zero emits nothing. The result can then be a view of the other operand's register, so a
  // caller must not modify it in place.
  if (!set_flags && (IsConstantZero(lhs) || IsConstantZero(rhs)))
    return CopyOf(IsConstantZero(lhs) ? rhs : lhs);
  return EmitBinaryValues(lhs, rhs, &CodeGenerator::EmitAdd);
}

Value CodeGenerator::SubValues(const Value& lhs, const Value& rhs, bool set_flags)
{
  if (!set_flags && lhs.IsConstant() && rhs.IsConstant())
    return Folded(lhs.constant_value - rhs.constant_value, lhs.size);
  // Zero is an identity only on the right. 0 - x still has to be emitted, unless x is a constant
  // too.
  if (!set_flags && IsConstantZero(rhs))
    return CopyOf(lhs);
  return EmitBinaryValues(lhs, rhs, &CodeGenerator::EmitSub);
}

// Shifts left for kind 0, logically right for 1 and arithmetically right for anything else. Two
// constants are folded, a known amount of zero yields the operand itself, and the rest is emitted
// on a copy of lhs.
Value CodeGenerator::ShiftValues(int kind, const Value& lhs, const Value& rhs)
{
  if (lhs.IsConstant() && rhs.IsConstant())
  {
    // The guest uses the low five bits of the amount, so a constant 33 shifts by 1 and a constant
    // 32 leaves the value as it is.
    const u32 amount = static_cast<u32>(rhs.constant_value) & 31u;
    const u64 value = MaskToSize(lhs.constant_value, lhs.size);
    switch (kind)
    {
      case 0:
        return Value::FromConstant(MaskToSize(value << amount, lhs.size), lhs.size);
      case 1:
        return Value::FromConstant(value >> amount, lhs.size);
      default:
        // The sign has to come down from the operand's own top bit, hence the signed 64-bit
        // reading: 0x80000000 shifted by 4 is 0xFFFFFFFFF8000000 and is masked to 0xF8000000.
        return Value::FromConstant(MaskToSize(static_cast<u64>(lhs.GetS64ConstantValue() >> amount), lhs.size),
                                   lhs.size);
    }
  }
  if (rhs.IsConstant() && (rhs.constant_value & 31u) == 0)
    return CopyOf(lhs);

  Value result = m_register_cache.AllocateScratch(lhs.size);
  EmitCopyValue(result.host_reg, lhs);
  // A known amount is reduced here and passed as a byte. An amount in a register is passed
  // unreduced, so taking it modulo 32 is left to the emitted shift.
  const Value amount =
    rhs.IsConstant() ? Value::FromConstantU8(static_cast<u8>(rhs.constant_value & 31u)) : CopyOf(rhs);
  switch (kind)
  {
    case 0:
      EmitShl(result.host_reg, result.host_reg, lhs.size, amount);
      break;
    case 1:
      EmitShr(result.host_reg, result.host_reg, lhs.size, amount);
      break;
    default:
      EmitSar(result.host_reg, result.host_reg, lhs.size, amount);
      break;
  }
  return result;
}

Value CodeGenerator::ShlValues(const Value& lhs, const Value& rhs)
{
  return ShiftValues(0, lhs, rhs);
}

Value CodeGenerator::ShrValues(const Value& lhs, const Value& rhs)
{
  return ShiftValues(1, lhs, rhs);
}

Value CodeGenerator::OrValues(const Value& lhs, const Value& rhs)
{
  if (lhs.IsConstant() && rhs.IsConstant())
    return Folded(lhs.constant_value | rhs.constant_value, lhs.size);
  if (IsConstantZero(lhs) || IsConstantZero(rhs))
    return CopyOf(IsConstantZero(lhs) ? rhs : lhs);
  return EmitBinaryValues(lhs, rhs, &CodeGenerator::EmitOr);
}

Value CodeGenerator::XorValues(const Value& lhs, const Value& rhs)
{
  if (lhs.IsConstant() && rhs.IsConstant())
    return Folded(lhs.constant_value ^ rhs.constant_value, lhs.size);
  if (IsConstantZero(lhs) || IsConstantZero(rhs))
    return CopyOf(IsConstantZero(lhs) ? rhs : lhs);
  return EmitBinaryValues(lhs, rhs, &CodeGenerator::EmitXor);
}

Value CodeGenerator::AndValues(const Value& lhs, const Value& rhs)
{
  if (lhs.IsConstant() && rhs.IsConstant())
    return Folded(lhs.constant_value & rhs.constant_value, lhs.size);
  // The result is zero whatever the other operand holds, but it is delivered in a scratch register
  // cleared by XOR with itself. A caller that checks IsConstant() gets false on this path.
  if (IsConstantZero(lhs) || IsConstantZero(rhs))
  {
    Value result = m_register_cache.AllocateScratch(lhs.size);
    EmitXor(result.host_reg, result.host_reg, result);
    return result;
  }
  return EmitBinaryValues(lhs, rhs, &CodeGenerator::EmitAnd);
}

// --- Handlers ------------------------------------------------------------------------------------

void CodeGenerator::GenerateExceptionExit(u32 word, const CodeCache::InstructionInfo& info, Exception code,
                                          Condition condition)
{
  // Builds the CAUSE bits known at compile time: the delay slot flag in bit 31, the exception code
  // from bit 2, and the opcode's low two bits moved from 26-27 to 28-29. For opcode 0x12 that part
  // is 0x08000000 << 2 = 0x20000000, coprocessor 2.
  const u32 cause = (info.in_branch_delay_slot ? 0x80000000u : 0u) | ((word & 0x0C000000u) << 2) |
                    (static_cast<u32>(code) << 2);
  const Value pc_value = Value::FromConstantU32(info.pc);
  const auto raise = [&]() {
    if (!info.in_branch_delay_slot)
    {
      EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&RaiseException), Value::FromConstantU32(cause),
                       pc_value);
      return;
    }
    // In a delay slot the cause also tells whether the branch was taken, which is known only at
    // run time. The constant therefore goes into a register where that bit can be ORed in before
    // the call.
    Value cause_value = m_register_cache.AllocateScratch(RegSize_32);
    EmitCopyValue(cause_value.host_reg, Value::FromConstantU32(cause));
    EmitOrBranchTakenBit(cause_value.host_reg, info);
    EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&RaiseException), cause_value, pc_value);
  };
  if (condition == Condition::Always)
  {
    // The exit is certain here, so cached registers and pending loads are written out in the near
    // code and no far code is needed.
    m_register_cache.FlushAllGuestRegisters(true, true);
    m_register_cache.FlushLoadDelay(true);
    raise();
    // Nothing after it runs: the rest of the block is never reached.
    EmitExceptionExit();
    return;
  }

  LabelType skip;
  // The condition is inverted: the ordinary case jumps over the exit. For overflow this must
  // directly follow the arithmetic, because the test reads the flags it left.
  EmitConditionalBranch(condition, true, &skip);
  // The far code runs on the exception path alone. Saving and restoring the register cache around
  // it keeps whatever the exit does to the cache out of the code that continues at skip.
  m_register_cache.PushState();
  EmitBranch(GetCurrentFarCodePointer());
  SwitchToFarCode();
  raise();
  EmitExceptionExit();
  SwitchToNearCode();
  m_register_cache.PopState();
  EmitBindLabel(&skip);
}

namespace {

// The two tracking modes exclude each other: with the tracker enabled, gpu_pgxp_cpu selects this
// one or the memory mode below, and with it disabled both answers are false.
bool TracksCPU()
{
  return g_settings.gpu_pgxp_enable && g_settings.gpu_pgxp_cpu;
}

bool TracksMemory()
{
  return g_settings.gpu_pgxp_enable && !g_settings.gpu_pgxp_cpu;
}

} // namespace

// The setting is read while compiling, so a block either contains the call or has no trace of it.
// The hook receives the instruction word and decodes the registers itself; the operands are passed
// as values.
void CodeGenerator::EmitCPUTrackingHook(const void* hook, u32 word, const Value& a)
{
  if (TracksCPU())
    EmitFunctionCall(nullptr, hook, Value::FromConstantU32(word), a);
}

void CodeGenerator::EmitCPUTrackingHook(const void* hook, u32 word, const Value& a, const Value& b)
{
  if (TracksCPU())
    EmitFunctionCall(nullptr, hook, Value::FromConstantU32(word), a, b);
}

void CodeGenerator::EmitMemoryModeMoveTracking(u32 word)
{
  // The interpreter's rule in memory mode, before the instruction: an add, OR or XOR of a register
  // with zero (or with r0) copies that register's precision record.
  if (!TracksMemory())
    return;
  const u32 op = word >> 26;
  const u32 rs = (word >> 21) & 31;
  const u32 rt = (word >> 16) & 31;
  const u32 rd = (word >> 11) & 31;
  // The tracker takes both register numbers in one word, destination from bit 8 and source below
  // it: addiu r5, r4, 0 passes 0x504 along with the value of r4.
  const auto move = [this](u32 to, u32 from) {
    const Value value = m_register_cache.ReadGuestRegister(static_cast<Reg>(from));
    EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackMove), Value::FromConstantU32((to << 8) | from), value);
  };
  // These are addi, addiu, ori and xori. andi is left out because an AND with zero yields zero,
  // not a copy of the source.
  if (op == 8 || op == 9 || op == 13 || op == 14)
  {
    if ((word & 0xFFFF) == 0)
      move(rt, rs);
    return;
  }
  const u32 funct = word & 0x3F;
  if (op == 0 && (funct == 32 || funct == 33 || funct == 37 || funct == 38))
  {
    // When both sources are r0 this first case wins, and the record of r0 itself is moved.
    if (rs == 0)
      move(rd, rt);
    else if (rt == 0)
      move(rd, rs);
  }
}

// Keeps the cache and the speculative constants in step. An empty speculative value matters as
// much as a known one: it replaces what was believed about the destination's old contents.
void CodeGenerator::WriteIntegerResult(Reg dest, Value&& result, const SpeculativeValue& speculative)
{
  m_register_cache.WriteGuestRegister(dest, std::move(result));
  SpeculativeWriteRegister(dest, speculative);
}

// Hands back a copy of what is known about the register at this point. Handlers must fetch it
// before writing the result, since in addu r2, r2, r3 the source and the destination are the same
// entry.
CodeGenerator::SpeculativeValue CodeGenerator::SpeculativeRegister(Reg reg) const
{
  return m_speculative_constants.regs[static_cast<u8>(reg)];
}

void CodeGenerator::Compile_lui(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);
  if (TracksCPU())
    EmitFunctionCall(nullptr, CodeCache::HostFunction(&PGXP::TrackLUI), Value::FromConstantU32(word));
  const u32 value = (word & 0xFFFF) << 16;
  // The result needs no source register and is known in full, so it enters both the cache and the
  // speculation as a constant: 0x3C088001 sets r8 to 0x80010000.
  WriteIntegerResult(Rt(word), Value::FromConstantU32(value), value);
  InstructionEpilogue();
}

// Handles andi, ori and xori (opcodes 12 to 14) and and, or, xor and nor (functions 36 to 39).
// Both ranges are reduced to the same kind from 0 to 3, which also indexes the hook tables, so
// other instructions must not be routed here. Immediates are zero-extended, unlike those of the
// additions.
void CodeGenerator::Compile_Bitwise(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);

  EmitMemoryModeMoveTracking(word);
  const u32 op = word >> 26;
  const bool immediate = (op != 0);
  const Reg dest = immediate ? Rt(word) : Rd(word);
  const Value lhs = m_register_cache.ReadGuestRegister(Rs(word));
  const Value rhs = immediate ? Value::FromConstantU32(word & 0xFFFF) : m_register_cache.ReadGuestRegister(Rt(word));
  static constexpr void (*IMMEDIATE_HOOKS[])(u32, u32) = {&PGXP::TrackANDI, &PGXP::TrackORI, &PGXP::TrackXORI};
  static constexpr void (*REGISTER_HOOKS[])(u32, u32, u32) = {&PGXP::TrackAND, &PGXP::TrackOR, &PGXP::TrackXOR,
                                                              &PGXP::TrackNOR};
  // The hook is emitted before the result is written, so it gets the sources' old values even if
  // the destination is one of them.
  if (immediate)
    EmitCPUTrackingHook(CodeCache::HostFunction(IMMEDIATE_HOOKS[op - 12]), word, lhs);
  else
    EmitCPUTrackingHook(CodeCache::HostFunction(REGISTER_HOOKS[(word & 0x3F) - 36]), word, lhs, rhs);
  const SpeculativeValue lhs_spec = SpeculativeRegister(Rs(word));
  const SpeculativeValue rhs_spec = immediate ? SpeculativeValue(word & 0xFFFF) : SpeculativeRegister(Rt(word));
  const u32 kind = immediate ? (op - 12) : ((word & 0x3F) - 36); // and, or, xor, nor

  Value result;
  SpeculativeValue speculative;
  const bool known = lhs_spec.has_value() && rhs_spec.has_value();
  switch (kind)
  {
    case 0:
      result = AndValues(lhs, rhs);
      if (known)
        speculative = *lhs_spec & *rhs_spec;
      break;
    case 1:
      result = OrValues(lhs, rhs);
      if (known)
        speculative = *lhs_spec | *rhs_spec;
      break;
    case 2:
      result = XorValues(lhs, rhs);
      if (known)
        speculative = *lhs_spec ^ *rhs_spec;
      break;
    default:
    {
      Value ored = OrValues(lhs, rhs);
      if (ored.IsConstant())
      {
        result = Value::FromConstantU32(~static_cast<u32>(ored.constant_value));
      }
      else
      {
        // The OR may be a mere view of an operand, as in nor rd, rs, r0. Inverting that register
        // in place would corrupt the guest register cached in it, so the NOT works on a copy.
        result = m_register_cache.AllocateScratch(RegSize_32);
        EmitCopyValue(result.host_reg, ored);
        EmitNot(result.host_reg, RegSize_32);
      }
      if (known)
        speculative = ~(*lhs_spec | *rhs_spec);
      break;
    }
  }
  WriteIntegerResult(dest, std::move(result), speculative);
  InstructionEpilogue();
}

void CodeGenerator::Compile_Shift(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);

  const u32 funct = word & 0x3F;
  // Functions 0, 2 and 3 take the amount from bits 6 to 10 of the word; 4, 6 and 7 take it from
  // rs.
  const bool variable = (funct >= 4);
  const Value value = m_register_cache.ReadGuestRegister(Rt(word));
  const Value amount =
    variable ? m_register_cache.ReadGuestRegister(Rs(word)) : Value::FromConstantU32((word >> 6) & 31);
  const SpeculativeValue value_spec = SpeculativeRegister(Rt(word));
  const SpeculativeValue amount_spec = variable ? SpeculativeRegister(Rs(word)) : SpeculativeValue((word >> 6) & 31);
  // The low two bits of the function pick the direction in both forms: srl is 2 and srlv is 6, and
  // both give kind 1.
  const u32 kind = (funct & 3) == 0 ? 0 : ((funct & 3) == 2 ? 1 : 2); // left, logical right, arithmetic right
  static constexpr void (*IMMEDIATE_HOOKS[])(u32, u32) = {&PGXP::TrackSLL, &PGXP::TrackSRL, &PGXP::TrackSRA};
  static constexpr void (*VARIABLE_HOOKS[])(u32, u32, u32) = {&PGXP::TrackSLLV, &PGXP::TrackSRLV, &PGXP::TrackSRAV};
  if (variable)
    EmitCPUTrackingHook(CodeCache::HostFunction(VARIABLE_HOOKS[kind]), word, value, amount);
  else
    EmitCPUTrackingHook(CodeCache::HostFunction(IMMEDIATE_HOOKS[kind]), word, value);

  Value result = ShiftValues(static_cast<int>(kind), value, amount);
  SpeculativeValue speculative;
  if (value_spec.has_value() && amount_spec.has_value())
  {
    // The guest's reduction to five bits is repeated for the speculative result. It is also needed
    // in C++, where shifting a 32-bit value by 32 or more is undefined.
    const u32 a = *amount_spec & 31u;
    speculative = (kind == 0) ? (*value_spec << a) :
                                ((kind == 1) ? (*value_spec >> a) : static_cast<u32>(static_cast<s32>(*value_spec) >> a));
  }
  WriteIntegerResult(Rd(word), std::move(result), speculative);
  InstructionEpilogue();
}

// Serves addi, addiu, add and addu. Opcode 8 and function 32 trap on signed overflow; the other
// two wrap. For the trapping forms AddValues, the overflow exit and the write must stay in this
// order.
void CodeGenerator::Compile_Add(u32 word, const CodeCache::InstructionInfo& info)
{
  const u32 op = word >> 26;
  const bool immediate = (op != 0);
  const bool check_overflow = immediate ? (op == 8) : ((word & 0x3F) == 32);
  AssertMsg(immediate || (word & 0x3F) == 32 || (word & 0x3F) == 33,
            "instruction.r.funct == InstructionFunct::add || instruction.r.funct == InstructionFunct::addu");
  InstructionPrologue(word, info, false);
  EmitMemoryModeMoveTracking(word);

  const Reg dest = immediate ? Rt(word) : Rd(word);
  const Value lhs = m_register_cache.ReadGuestRegister(Rs(word));
  const Value rhs = immediate ? Value::FromConstantU32(SignExtendedImmediate(word)) :
                                m_register_cache.ReadGuestRegister(Rt(word));
  const SpeculativeValue lhs_spec = SpeculativeRegister(Rs(word));
  const SpeculativeValue rhs_spec = immediate ? SpeculativeValue(SignExtendedImmediate(word)) : SpeculativeRegister(Rt(word));
  Value result = AddValues(lhs, rhs, check_overflow);
  // Before the write: on overflow the destination keeps its old value.
  if (check_overflow)
    GenerateExceptionExit(word, info, Exception::Ov, Condition::Overflow);
  // Placed after the overflow exit, so an addition that traps reports nothing to the tracker. The
  // operands can still be used because the sum was built in a register of its own or is only a
  // view.
  if (immediate)
    EmitCPUTrackingHook(CodeCache::HostFunction(&PGXP::TrackADDI), word, lhs);
  else
    EmitCPUTrackingHook(CodeCache::HostFunction(&PGXP::TrackADD), word, lhs, rhs);
  SpeculativeValue speculative;
  // The unsigned sum wraps as the guest's does. For a trapping form, code past this point is
  // reached only when no overflow occurred, so the value is right wherever it is used.
  if (lhs_spec.has_value() && rhs_spec.has_value())
    speculative = *lhs_spec + *rhs_spec;
  WriteIntegerResult(dest, std::move(result), speculative);
  InstructionEpilogue();
}

void CodeGenerator::Compile_Subtract(u32 word, const CodeCache::InstructionInfo& info)
{
  AssertMsg((word >> 26) == 0, "instruction.op == InstructionOp::funct");
  const bool check_overflow = ((word & 0x3F) == 34);
  InstructionPrologue(word, info, false);

  const Value lhs = m_register_cache.ReadGuestRegister(Rs(word));
  const Value rhs = m_register_cache.ReadGuestRegister(Rt(word));
  const SpeculativeValue lhs_spec = SpeculativeRegister(Rs(word));
  const SpeculativeValue rhs_spec = SpeculativeRegister(Rt(word));
  // The function 34 form forces an emitted subtraction whose flags feed the exit below: 0x80000000
  // - 1 gives 0x7FFFFFFF with overflow set, and rd then keeps its old value.
  Value result = SubValues(lhs, rhs, check_overflow);
  if (check_overflow)
    GenerateExceptionExit(word, info, Exception::Ov, Condition::Overflow);
  EmitCPUTrackingHook(CodeCache::HostFunction(&PGXP::TrackSUB), word, lhs, rhs);
  SpeculativeValue speculative;
  if (lhs_spec.has_value() && rhs_spec.has_value())
    speculative = *lhs_spec - *rhs_spec;
  WriteIntegerResult(Rd(word), std::move(result), speculative);
  InstructionEpilogue();
}

void CodeGenerator::Compile_SetLessThan(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);

  const u32 op = word >> 26;
  const bool immediate = (op != 0);
  const bool is_signed = immediate ? (op == 10) : ((word & 0x3F) == 42);
  const Reg dest = immediate ? Rt(word) : Rd(word);
  // The compare below uses lhs.host_reg without checking for a constant, so this read asks for the
  // operand in a host register. The right side may remain a constant.
  const Value lhs = m_register_cache.ReadGuestRegister(Rs(word), true, true);
  // The immediate is sign-extended for the unsigned compare too: sltiu with 0xFFFF compares
  // against 0xFFFFFFFF and yields 1 for everything except that value.
  const Value rhs = immediate ? Value::FromConstantU32(SignExtendedImmediate(word)) :
                                m_register_cache.ReadGuestRegister(Rt(word));
  const SpeculativeValue lhs_spec = SpeculativeRegister(Rs(word));
  const SpeculativeValue rhs_spec = immediate ? SpeculativeValue(SignExtendedImmediate(word)) : SpeculativeRegister(Rt(word));

  if (immediate)
    EmitCPUTrackingHook(CodeCache::HostFunction(is_signed ? &PGXP::TrackSLTI : &PGXP::TrackSLTIU), word, lhs);
  else
    EmitCPUTrackingHook(CodeCache::HostFunction(is_signed ? &PGXP::TrackSLT : &PGXP::TrackSLTU), word, lhs, rhs);

  // The old value of a destination that is no source is dead: its register goes before the result's.
  if (dest != Rs(word) && (immediate || dest != Rt(word)) && dest != Reg::zero)
    m_register_cache.InvalidateGuestRegister(dest);

  // The result register is taken before the compare, so that no allocation can put code between
  // the compare and the instruction that reads its flags.
  Value result = m_register_cache.AllocateScratch(RegSize_32);
  EmitCmp(lhs.host_reg, rhs);
  EmitSetConditionResult(result.host_reg, RegSize_32, is_signed ? Condition::Less : Condition::Below);

  SpeculativeValue speculative;
  if (lhs_spec.has_value() && rhs_spec.has_value())
    speculative = is_signed ? static_cast<u32>(static_cast<s32>(*lhs_spec) < static_cast<s32>(*rhs_spec)) :
                              static_cast<u32>(*lhs_spec < *rhs_spec);
  WriteIntegerResult(dest, std::move(result), speculative);
  InstructionEpilogue();
}

void CodeGenerator::Compile_Multiply(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);

  const bool is_signed = ((word & 0x3F) == 24);
  // Cycles counted so far are added first, so the multiply's timing starts from an up-to-date tick
  // count. The timing code is emitted even when the product itself can be folded.
  AddPendingTicks(true);
  const Value lhs = m_register_cache.ReadGuestRegister(Rs(word));
  const Value rhs = m_register_cache.ReadGuestRegister(Rt(word));
  EmitMultiplyTiming(lhs, is_signed);
  EmitCPUTrackingHook(CodeCache::HostFunction(is_signed ? &PGXP::TrackMULT : &PGXP::TrackMULTU), word, lhs, rhs);

  Value hi, lo;
  if (lhs.IsConstant() && rhs.IsConstant())
  {
    // The low word is the same for both forms, the high word is not: 0xFFFFFFFE times 3 gives hi
    // 0xFFFFFFFF signed (-2 * 3 = -6) but hi 2 unsigned, with lo 0xFFFFFFFA either way.
    const u64 product =
      is_signed ? static_cast<u64>(static_cast<s64>(static_cast<s32>(lhs.constant_value)) *
                                   static_cast<s64>(static_cast<s32>(rhs.constant_value))) :
                  static_cast<u64>(static_cast<u32>(lhs.constant_value)) * static_cast<u32>(rhs.constant_value);
    hi = Value::FromConstantU32(static_cast<u32>(product >> 32));
    lo = Value::FromConstantU32(static_cast<u32>(product));
  }
  else
  {
    hi = m_register_cache.AllocateScratch(RegSize_32);
    lo = m_register_cache.AllocateScratch(RegSize_32);
    EmitMul(hi.host_reg, lo.host_reg, lhs, rhs, is_signed);
  }

  const SpeculativeValue lhs_spec = SpeculativeRegister(Rs(word));
  const SpeculativeValue rhs_spec = SpeculativeRegister(Rt(word));
  SpeculativeValue hi_spec, lo_spec;
  // The speculation is worked out separately from the cached values, as it can know both operands
  // while the cache holds them in registers.
  if (lhs_spec.has_value() && rhs_spec.has_value())
  {
    const u64 product = is_signed ? static_cast<u64>(static_cast<s64>(static_cast<s32>(*lhs_spec)) *
                                                     static_cast<s64>(static_cast<s32>(*rhs_spec))) :
                                    static_cast<u64>(*lhs_spec) * *rhs_spec;
    hi_spec = static_cast<u32>(product >> 32);
    lo_spec = static_cast<u32>(product);
  }
  WriteIntegerResult(Reg::hi, std::move(hi), hi_spec);
  WriteIntegerResult(Reg::lo, std::move(lo), lo_spec);
  InstructionEpilogue();
}

namespace {

// lo and hi of a division as the R3000A gives them, division by zero and overflow included.
std::pair<u32, u32> DivideConstants(u32 num, u32 den, bool is_signed)
{
  // An unsigned division by zero gives a quotient of all ones and leaves the dividend as the
  // remainder: 7 / 0 is lo 0xFFFFFFFF, hi 7.
  if (!is_signed)
    return (den == 0) ? std::pair{0xFFFFFFFFu, num} : std::pair{num / den, num % den};
  const s32 n = static_cast<s32>(num);
  const s32 d = static_cast<s32>(den);
  // The signed quotient depends on the dividend's sign: 5 / 0 gives -1 and -5 / 0 gives 1, each
  // with the dividend as remainder.
  if (d == 0)
    return {(n < 0) ? 1u : 0xFFFFFFFFu, num};
  // The true quotient, 2^31, does not fit in 32 signed bits, and the C++ division below would be
  // undefined for it.
  if (num == 0x80000000u && d == -1)
    return {0x80000000u, 0};
  return {static_cast<u32>(n / d), static_cast<u32>(n % d)};
}

} // namespace

// Folds the division when both operands are constants. Otherwise it emits a host division with
// branches around the cases the host cannot compute: an x86 divide faults on a zero divisor and on
// 0x80000000 / -1, where the guest gets fixed results. The emitted results must match
// DivideConstants, which supplies the speculative values for the same instruction.
void CodeGenerator::Compile_Divide(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);

  const bool is_signed = ((word & 0x3F) == 26);
  AddPendingTicks(true);
  EmitDivideTiming();
  const Value num = m_register_cache.ReadGuestRegister(Rs(word));
  const Value den = m_register_cache.ReadGuestRegister(Rt(word));
  EmitCPUTrackingHook(CodeCache::HostFunction(is_signed ? &PGXP::TrackDIV : &PGXP::TrackDIVU), word, num, den);

  const SpeculativeValue num_spec = SpeculativeRegister(Rs(word));
  const SpeculativeValue den_spec = SpeculativeRegister(Rt(word));
  SpeculativeValue lo_spec, hi_spec;
  if (num_spec.has_value() && den_spec.has_value())
  {
    const auto [q, r] = DivideConstants(*num_spec, *den_spec, is_signed);
    lo_spec = q;
    hi_spec = r;
  }

  if (num.IsConstant() && den.IsConstant())
  {
    const auto [q, r] = DivideConstants(static_cast<u32>(num.constant_value), static_cast<u32>(den.constant_value),
                                        is_signed);
    WriteIntegerResult(Reg::lo, Value::FromConstantU32(q), lo_spec);
    WriteIntegerResult(Reg::hi, Value::FromConstantU32(r), hi_spec);
    InstructionEpilogue();
    return;
  }

  // Both operands in registers; the old hi and lo are dead.
  const auto in_register = [this](const Value& value) {
    // A value already in a register is used through a view that owns nothing; a constant is loaded
    // into a scratch, since the divide and the compares name their operands by host register.
    if (!value.IsConstant())
      return Value::FromHostReg(&m_register_cache, value.host_reg, RegSize_32);
    Value copy = m_register_cache.AllocateScratch(RegSize_32);
    EmitCopyValue(copy.host_reg, value);
    return copy;
  };
  const Value num_reg = in_register(num);
  const Value den_reg = in_register(den);
  // Dropping the old hi and lo before allocating frees any host registers they occupied. Their old
  // contents need no saving because both are overwritten below.
  m_register_cache.InvalidateGuestRegister(Reg::hi);
  m_register_cache.InvalidateGuestRegister(Reg::lo);
  Value lo = m_register_cache.AllocateScratch(RegSize_32);
  Value hi = m_register_cache.AllocateScratch(RegSize_32);

  // From here to done the code has several paths. A register allocated inside one of them could
  // emit a spill that the others skip, so everything needed is taken beforehand.
  m_register_cache.InhibitAllocation();
  // A divisor known to be nonzero makes the zero test and its fixed results unnecessary. The -1
  // test stays, since such a constant can still be -1.
  const bool den_nonzero_constant = den.IsConstant() && den.constant_value != 0;
  LabelType done, divide;
  if (!is_signed)
  {
    if (!den_nonzero_constant)
    {
      EmitConditionalBranch(Condition::NotEqual, false, den_reg.host_reg, Value::FromConstantU32(0), &divide);
      EmitCopyValue(lo.host_reg, Value::FromConstantU32(0xFFFFFFFFu));
      EmitCopyValue(hi.host_reg, num_reg);
      EmitConditionalBranch(Condition::Always, false, &done);
      EmitBindLabel(&divide);
    }
    EmitDiv(lo.host_reg, hi.host_reg, num_reg.host_reg, den_reg.host_reg, RegSize_32, false);
  }
  else
  {
    // Loaded early because it serves twice: as the dividend to compare with in the overflow test,
    // and as the finished quotient if that test succeeds. The divide path overwrites it.
    EmitCopyValue(lo.host_reg, Value::FromConstantU32(0x80000000u));
    LabelType next, not_negative;
    if (!den_nonzero_constant)
    {
      EmitConditionalBranch(Condition::NotEqual, false, den_reg.host_reg, Value::FromConstantU32(0), &next);
      EmitCopyValue(hi.host_reg, num_reg);
      EmitCmp(num_reg.host_reg, Value::FromConstantU32(0));
      EmitCopyValue(lo.host_reg, Value::FromConstantU32(0xFFFFFFFFu)); // a MOV: the flags stay
      // Tests the dividend compared two lines earlier. For -5 / 0 the jump is not made and lo
      // becomes 1; for 5 / 0 lo stays 0xFFFFFFFF.
      EmitConditionalBranch(Condition::GreaterEqual, false, &not_negative);
      EmitCopyValue(lo.host_reg, Value::FromConstantU32(1));
      EmitBindLabel(&not_negative);
      EmitConditionalBranch(Condition::Always, false, &done);
      EmitBindLabel(&next);
    }
    // Both tests must fail to branch before the overflow result is used: divisor -1 and dividend
    // 0x80000000. Then hi is cleared and lo already holds the quotient.
    EmitConditionalBranch(Condition::NotEqual, false, den_reg.host_reg, Value::FromConstantU32(0xFFFFFFFFu), &divide);
    EmitConditionalBranch(Condition::NotEqual, false, num_reg.host_reg, lo, &divide);
    EmitCopyValue(hi.host_reg, Value::FromConstantU32(0));
    EmitConditionalBranch(Condition::Always, false, &done);
    EmitBindLabel(&divide);
    EmitDiv(lo.host_reg, hi.host_reg, num_reg.host_reg, den_reg.host_reg, RegSize_32, true);
  }
  EmitBindLabel(&done);
  m_register_cache.UninhibitAllocation();

  WriteIntegerResult(Reg::lo, std::move(lo), lo_spec);
  WriteIntegerResult(Reg::hi, std::move(hi), hi_spec);
  InstructionEpilogue();
}

// Moves between hi or lo and a general register, carrying the speculative constant and the
// tracker's record along with the value. Only reads of hi and lo wait for the multiply/divide
// unit.
void CodeGenerator::Compile_MoveHiLo(u32 word, const CodeCache::InstructionInfo& info)
{
  InstructionPrologue(word, info, false);

  const u32 funct = word & 0x3F;
  switch (funct)
  {
    case 16: // mfhi
    case 18: // mflo
    {
      // The interlock: wait for a multiply or divide still running.
      AddPendingTicks(true);
      EmitStallUntilMulDivCompletion();
      // The stall changes the tick count at run time by an amount unknown here, so the GTE timing
      // worked out at compile time no longer applies and is marked for an update.
      m_gte_ready_cycle = 0;
      m_gte_busy_cycles_dirty = true;
      const Reg source = (funct == 16) ? Reg::hi : Reg::lo;
      const Value value = m_register_cache.ReadGuestRegister(source);
      // The write consumes its argument, so it is given a copy; the original is still needed for
      // the tracking call below.
      WriteIntegerResult(Rd(word), Value(value), SpeculativeRegister(source));
      // TrackMove expects packed register numbers instead of an instruction word, destination from
      // bit 8. The same call in the other case has hi or lo as the destination.
      EmitCPUTrackingHook(CodeCache::HostFunction(&PGXP::TrackMove), (static_cast<u32>(Rd(word)) << 8) | static_cast<u32>(source),
                          value);
      break;
    }
    default: // mthi, mtlo
    {
      const Reg dest = (funct == 17) ? Reg::hi : Reg::lo;
      const Value value = m_register_cache.ReadGuestRegister(Rs(word));
      WriteIntegerResult(dest, Value(value), SpeculativeRegister(Rs(word)));
      EmitCPUTrackingHook(CodeCache::HostFunction(&PGXP::TrackMove), (static_cast<u32>(dest) << 8) | static_cast<u32>(Rs(word)), value);
      break;
    }
  }
  InstructionEpilogue();
}

} // namespace CPU::Recompiler
