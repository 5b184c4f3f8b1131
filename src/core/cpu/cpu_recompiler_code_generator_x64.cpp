// The first recompiler's x86-64 emitters: the block frame, values, and control flow.

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_recompiler_code_generator.h"

#include "core/settings.h"

#include "common/assert.h"

#include <cstddef>
#include <cstring>

namespace CPU::Recompiler {

namespace {

using namespace Xbyak::util;

// Emits the x86-64 code of a guest block through two Xbyak assemblers, a near one for the straight
// path and a far one for rare cases, with m_emit pointing at the one in use. Operands arrive as
// Values, either constants that become immediates or host registers tracked by m_register_cache,
// and the guest state is addressed from RBP. Cycles gather in m_pending_cycles at emission time
// and reach the state's pending_ticks later. EmitBeginBlock has to precede fastmem accesses, whose
// base it loads, and FinalizeBlock comes last because it resets both buffers. The constant here
// marks an empty load delay slot.
constexpr u8 NO_LOAD_DELAY_REG = static_cast<u8>(Reg::count);

// Returns the view of a host register at the given width; a size other than 8, 16 or 32 bits
// yields the 64-bit register.
Xbyak::Reg GetHostReg(HostReg reg, RegSize size)
{
  switch (size)
  {
    case RegSize_8:
      // SPL..DIL through REX, never AH..BH.
      return Xbyak::Reg8(static_cast<int>(reg), reg >= 4 && reg < 8);
    case RegSize_16:
      return Xbyak::Reg16(static_cast<int>(reg));
    case RegSize_32:
      return Xbyak::Reg32(static_cast<int>(reg));
    default:
      return Xbyak::Reg64(static_cast<int>(reg));
  }
}

// Without the second argument, numbers 4 to 7 would encode AH, CH, DH and BH, which are parts of
// other registers.
Xbyak::Reg8 GetHostReg8(HostReg reg)
{
  return Xbyak::Reg8(static_cast<int>(reg), reg >= 4 && reg < 8);
}

Xbyak::Reg32 GetHostReg32(HostReg reg)
{
  return Xbyak::Reg32(static_cast<int>(reg));
}

Xbyak::Reg64 GetHostReg64(HostReg reg)
{
  return Xbyak::Reg64(static_cast<int>(reg));
}

// Memory operands carry their width here, because an instruction such as a store of an immediate
// has no register from which the assembler could infer it.
template<typename AddressExpression>
Xbyak::Address SizedAddress(RegSize size, const AddressExpression& address)
{
  switch (size)
  {
    case RegSize_8:
      return byte[address];
    case RegSize_16:
      return word[address];
    case RegSize_32:
      return dword[address];
    default:
      return qword[address];
  }
}

// RBP holds the address of g_state throughout a block, so a field is reached with a plain
// displacement and no address load.
Xbyak::RegExp StateField(u32 offset)
{
  return rbp + offset;
}

// True when the low 32 bits, sign-extended, give the value back. 0xFFFFFFFF80000000 passes, while
// 0x80000000 does not: as an immediate it would become the former.
bool IsSignExtended32(u64 value)
{
  return static_cast<u64>(static_cast<s64>(static_cast<s32>(value))) == value;
}

// A constant as an immediate at its own width (a 64-bit one only when it sign-extends from 32 bits).
// The assembler takes immediates sign-extended: a 16-bit 0x8001 passed as 0x8001 would read as too
// wide for a 16-bit operation, and the instruction would be dropped with only the error code set.
u64 Immediate(const Value& value)
{
  return static_cast<u64>(value.GetS64ConstantValue());
}

// Keeps just the bits that a store of this size writes, so a constant 0xFFFF8001 stored as a
// halfword is emitted as 0x8001. Unlike Immediate, the result is zero-extended.
u64 MaskedConstant(const Value& value, RegSize size)
{
  switch (size)
  {
    case RegSize_8:
      return value.constant_value & 0xFFu;
    case RegSize_16:
      return value.constant_value & 0xFFFFu;
    default:
      return value.constant_value & 0xFFFFFFFFu;
  }
}

constexpr u32 StateOffset(size_t offset)
{
  return static_cast<u32>(offset);
}

// The 64-byte margin covers the instruction itself: a rel32 displacement counts from the end of
// the instruction, whereas the distance here is taken from the position before it is emitted.
bool InRel32Reach(const void* from, const void* to)
{
  const s64 distance = reinterpret_cast<intptr_t>(to) - reinterpret_cast<intptr_t>(from);
  return distance > INT32_MIN + 64 && distance < INT32_MAX - 64;
}

// Selects the instruction in EmitShift, which takes the kind as a plain int. The arithmetic shift
// is handled there by the default case.
enum ShiftKind
{
  SHIFT_LEFT,
  SHIFT_RIGHT_LOGICAL,
  SHIFT_RIGHT_ARITHMETIC,
};

// A label of the current emitter, or an address (rel32).
template<typename Target>
void EmitJumpTo(Xbyak::CodeGenerator* emit, Condition condition, bool invert, const Target& l)
{
  // Inverting selects the exact complement on the same flags, so Less inverted is jge and Below
  // inverted is jae. Greater and Less read the signed flags, Above and Below the unsigned ones.
  // Always has no complement and jumps whatever invert says.
  switch (condition)
  {
    case Condition::Always:
      emit->jmp(l);
      break;
    case Condition::NotEqual:
      invert ? emit->je(l) : emit->jne(l);
      break;
    case Condition::Equal:
      invert ? emit->jne(l) : emit->je(l);
      break;
    case Condition::Overflow:
      invert ? emit->jno(l) : emit->jo(l);
      break;
    case Condition::Greater:
      invert ? emit->jle(l) : emit->jg(l);
      break;
    case Condition::GreaterEqual:
      invert ? emit->jl(l) : emit->jge(l);
      break;
    case Condition::LessEqual:
      invert ? emit->jg(l) : emit->jle(l);
      break;
    case Condition::Less:
      invert ? emit->jge(l) : emit->jl(l);
      break;
    case Condition::Negative:
      invert ? emit->jns(l) : emit->js(l);
      break;
    case Condition::PositiveOrZero:
      invert ? emit->js(l) : emit->jns(l);
      break;
    case Condition::Above:
      invert ? emit->jbe(l) : emit->ja(l);
      break;
    case Condition::AboveEqual:
      invert ? emit->jb(l) : emit->jae(l);
      break;
    case Condition::Below:
      invert ? emit->jae(l) : emit->jb(l);
      break;
    case Condition::BelowEqual:
      invert ? emit->ja(l) : emit->jbe(l);
      break;
    case Condition::NotZero:
      invert ? emit->jz(l) : emit->jnz(l);
      break;
    case Condition::Zero:
      invert ? emit->jnz(l) : emit->jz(l);
      break;
  }
}

} // namespace

// --- Buffers -------------------------------------------------------------------------------------

const void* CodeGenerator::GetCurrentCodePointer() const
{
  // m_emit must point at one of the two member emitters; the comparison by address is how the
  // active buffer is recognised.
  if (m_emit == &m_near_emitter)
    return m_near_emitter.getCurr();
  if (m_emit == &m_far_emitter)
    return m_far_emitter.getCurr();
  Panic("unknown emitter");
}

// Gives the near position even while far code is being emitted, which is how far code finds the
// place to jump back to.
const void* CodeGenerator::GetCurrentNearCodePointer() const
{
  return m_near_emitter.getCurr();
}

// A near jump to this address has to be emitted before anything else is added to far code, or it
// would land past the start of its handler.
const void* CodeGenerator::GetCurrentFarCodePointer() const
{
  return m_far_emitter.getCurr();
}

// Redirects later emission only: neither buffer's position moves and no jump is emitted, so
// callers connect the two paths themselves.
void CodeGenerator::SwitchToFarCode()
{
  m_emit = &m_far_emitter;
}

void CodeGenerator::SwitchToNearCode()
{
  m_emit = &m_near_emitter;
}

// --- Block frame ---------------------------------------------------------------------------------

const void* CodeGenerator::FinalizeBlock(u32* out_host_code_size, u32* out_host_far_code_size)
{
  *out_host_code_size = 0;
  *out_host_far_code_size = 0;
  // Both sizes are already zero at this point, so a block that fails the check reports null with
  // no code, and nothing is committed to the code cache.
  if (!X64::CheckBlockEncoding(m_near_emitter, m_far_emitter, m_pc))
    return nullptr;

  // The pointer and sizes must be read before the resets below, which return both emitters to an
  // empty buffer.
  const void* code = m_near_emitter.getCode();
  const u32 near_size = static_cast<u32>(m_near_emitter.getSize());
  const u32 far_size = static_cast<u32>(m_far_emitter.getSize());
  // An empty buffer has nothing to commit; far code in particular is often empty when a block has
  // no rare paths.
  if (near_size != 0)
    CodeCache::CommitCode(near_size);
  if (far_size != 0)
    CodeCache::CommitFarCode(far_size);
  *out_host_code_size = near_size;
  *out_host_far_code_size = far_size;

  m_near_emitter.reset();
  m_far_emitter.reset();
  return code;
}

// Prepares the register cache before any instruction is emitted. With allocate_registers false it
// emits and reserves nothing.
void CodeGenerator::EmitBeginBlock(bool allocate_registers)
{
  if (!allocate_registers)
    return;

  // The block emits no saves of its own for callee-saved registers, so whatever enters it must
  // already have saved them.
  m_register_cache.AssumeCalleeSavedRegistersAreSaved();
  m_register_cache.ReserveHostReg(X64::STATE_REGISTER);
  // RBX is taken from the allocator only in blocks that access memory; elsewhere it stays free for
  // guest values. EmitFastmemAccess relies on the base loaded here still being in RBX.
  if (m_block && (m_block->flags & CodeCache::BlockFlags::HasMemoryAccess))
  {
    m_register_cache.ReserveHostReg(X64::FASTMEM_REGISTER);
    m_emit->mov(rbx, qword[StateField(offsetof(State, fastmem_base))]);
  }
}

// Emits one tag comparison for each instruction cache line the block spans. The tag stored is the
// guest address of the line, so equality means that this very line is cached.
void CodeGenerator::EmitICacheCheckAndUpdate()
{
  const Xbyak::Address pending_ticks = dword[StateField(offsetof(State, pending_ticks))];
  if (m_block->flags & CodeCache::BlockFlags::UsesICache)
  {
    // Exactly what the cached interpreter charges: every line tagged, a fill charged per miss.
    const u32 fill_ticks = CodeCache::GetICacheLineFillTicks(m_pc);
    // Rounds down to the start of the line, so a block entered in the middle of a line checks that
    // whole line: with 16-byte lines, 0x80010014 gives 0x80010010.
    u32 address = m_pc & ~(ICACHE_LINE_SIZE - 1);
    for (u32 i = 0; i < m_block->icache_lines; i++, address += ICACHE_LINE_SIZE)
    {
      const Xbyak::Address tag =
        dword[StateField(offsetof(State, icache_tags) + GetICacheLine(address) * sizeof(u32))];
      // A fill is charged in far code: a line already tagged runs on without a taken jump.
      m_emit->cmp(tag, address);
      // The far position is sampled anew for each line, since the previous line's miss handler has
      // moved it on.
      m_emit->jne(GetCurrentFarCodePointer());
      // Taken right after the jne, this is the address at which both the hit and the finished fill
      // carry on.
      const void* tagged = GetCurrentNearCodePointer();
      SwitchToFarCode();
      m_emit->mov(tag, address);
      if (fill_ticks > 0)
        m_emit->add(pending_ticks, fill_ticks);
      m_emit->jmp(tagged);
      SwitchToNearCode();
    }
    return;
  }

  // Uncached code is charged its fetches per instruction, in the instruction prologue: a block left
  // early pays only what ran, as in the interpreter.
}

// Compares the guest code in RAM with the copy saved at compile time and leaves through the
// discard stub on any difference. It overwrites RCX, RDX, XMM0, XMM1 and the stub scratch
// register, so it must run before those hold anything. The size has to be a multiple of 4: 44
// bytes are checked as two blocks of 16, then 8, then 4.
void CodeGenerator::EmitBlockProtectCheck(const u8* ram_ptr, const u8* shadow_ptr, u32 size)
{
  const void* discard = CodeCache::g_stub_discard_block;
  const Xbyak::Reg64 scratch(X64::STUB_SCRATCH_REGISTER);
  const Xbyak::Reg32 scratch32(X64::STUB_SCRATCH_REGISTER);
  m_emit->mov(rcx, reinterpret_cast<size_t>(ram_ptr));
  m_emit->mov(rdx, reinterpret_cast<size_t>(shadow_ptr));

  // The saved copy is 16-byte aligned and a memory operand of PCMPEQD; the guest side may not be.
  u32 offset = 0;
  // The first 16 bytes start the accumulated result in XMM0; later blocks are compared in XMM1 and
  // ANDed in, so that the whole vector part needs a single branch.
  bool first = true;
  for (; size - offset >= 16; offset += 16)
  {
    if (first)
    {
      m_emit->movups(xmm0, ptr[rcx + offset]);
      m_emit->pcmpeqd(xmm0, ptr[rdx + offset]);
      first = false;
      continue;
    }
    m_emit->movups(xmm1, ptr[rcx + offset]);
    m_emit->pcmpeqd(xmm1, ptr[rdx + offset]);
    m_emit->pand(xmm0, xmm1);
  }
  if (!first)
  {
    // PCMPEQD sets every bit of each equal 32-bit lane, and MOVMSKPS collects the four sign bits.
    // 0xF therefore means that all lanes of all blocks matched, and one differing word clears its
    // bit.
    m_emit->movmskps(scratch32, xmm0);
    m_emit->cmp(scratch32, 0xF);
    m_emit->jne(discard);
  }
  // At most 15 bytes are left here, so one 8-byte and one 4-byte comparison cover what remains of
  // a size divisible by 4.
  if (size - offset >= 8)
  {
    m_emit->mov(scratch, qword[rcx + offset]);
    m_emit->cmp(scratch, qword[rdx + offset]);
    m_emit->jne(discard);
    offset += 8;
  }
  if (size - offset >= 4)
  {
    m_emit->mov(scratch32, dword[rcx + offset]);
    m_emit->cmp(scratch32, dword[rdx + offset]);
    m_emit->jne(discard);
  }
}

// Sets the tick at which the multiplier's result is ready, counted from the state's current
// pending_ticks. EmitStallUntilMulDivCompletion later waits for it. EAX is overwritten, and ECX
// too when rs is not a constant.
void CodeGenerator::EmitMultiplyTiming(const Value& rs, bool is_signed)
{
  const Xbyak::Address completion = dword[StateField(offsetof(State, muldiv_completion_tick))];
  if (rs.IsConstant())
  {
    // With rs known the duration is computed at emission time, leaving a single addition at run
    // time.
    m_emit->mov(eax, dword[StateField(offsetof(State, pending_ticks))]);
    m_emit->add(eax, GetMultiplyTicks(is_signed, static_cast<u32>(rs.constant_value)));
    m_emit->mov(completion, eax);
    return;
  }

  // 14 ticks, 4 fewer below 2^20 and 3 fewer again below 2^11 (the magnitude: ~rs for a negative rs).
  m_emit->mov(eax, GetHostReg32(rs.host_reg));
  // The shift spreads the sign over ECX, and the XOR then inverts negative values only: -5 becomes
  // 4, while 5 stays 5.
  if (is_signed)
  {
    m_emit->mov(ecx, eax);
    m_emit->sar(ecx, 31);
    m_emit->xor_(eax, ecx);
  }
  // The comparison sets carry when the operand is below the limit, and SBB of a register with
  // itself turns carry into 0 or -1, which the AND scales. For 0x100 the two steps give -3 and -4,
  // so 14 - 7 = 7 ticks; 0x1000 gets only the -4 and takes 10; 0x200000 takes the full 14.
  m_emit->cmp(eax, 0x800);
  m_emit->sbb(ecx, ecx);
  m_emit->and_(ecx, -3);
  m_emit->cmp(eax, 0x100000);
  // EAX can be reused for the mask only now, since both comparisons have read the operand.
  m_emit->sbb(eax, eax);
  m_emit->and_(eax, -4);
  m_emit->add(eax, ecx);
  m_emit->add(eax, dword[StateField(offsetof(State, pending_ticks))]);
  m_emit->add(eax, 14);
  m_emit->mov(completion, eax);
}

// A division takes a fixed time whatever its operands, so the completion tick is the current time
// plus a constant.
void CodeGenerator::EmitDivideTiming()
{
  m_emit->mov(eax, dword[StateField(offsetof(State, pending_ticks))]);
  m_emit->add(eax, DIVIDE_TICKS);
  m_emit->mov(dword[StateField(offsetof(State, muldiv_completion_tick))], eax);
}

// Advances time to the later of now and the completion tick. With pending_ticks at 100 and
// completion at 107 the result is 107; at 120 it stays 120. It works on the ticks already in the
// state, without those still counted in m_pending_cycles.
void CodeGenerator::EmitStallUntilMulDivCompletion()
{
  const Xbyak::Address pending_ticks = dword[StateField(offsetof(State, pending_ticks))];
  m_emit->mov(eax, pending_ticks);
  m_emit->mov(ecx, dword[StateField(offsetof(State, muldiv_completion_tick))]);
  m_emit->cmp(ecx, eax);
  // An unsigned maximum without a branch; the unconditional store afterwards writes the old value
  // back when there was nothing to wait for.
  m_emit->cmova(eax, ecx);
  m_emit->mov(pending_ticks, eax);
}

// Waits for the GTE as the multiplier's version does for its unit, but first brings the time up to
// date with the cycles counted since the last write to the state.
void CodeGenerator::EmitStallUntilGTECompletion()
{
  const Xbyak::Address pending_ticks = dword[StateField(offsetof(State, pending_ticks))];
  m_emit->mov(eax, pending_ticks);
  m_emit->mov(ecx, dword[StateField(offsetof(State, gte_completion_tick))]);
  if (m_pending_cycles > 0)
  {
    // The cycles are part of the value stored below, so the counter is cleared here; otherwise a
    // later EmitAddPendingTicks would charge them twice.
    m_emit->add(eax, m_pending_cycles);
    m_pending_cycles = 0;
  }
  m_emit->cmp(ecx, eax);
  m_emit->cmova(eax, ecx);
  m_emit->mov(pending_ticks, eax);
}

// Writes a load left pending in the state to its guest register and empties the slot. The
// after_write callback runs at emission time, and what it emits executes only when a load was
// pending.
void CodeGenerator::EmitFlushInterpreterLoadDelay(const std::function<void()>& after_write)
{
  // Rarely pending: the near path is a test and a jump not taken, the write in far code. RAX and RCX
  // hold no guest value between instructions.
  const Xbyak::Address load_delay_reg = byte[StateField(offsetof(State, delayed_load_reg))];
  const auto emit_flush = [&]() {
    // Zero-extending the register number lets RAX index the array of 32-bit guest registers
    // directly.
    m_emit->movzx(eax, load_delay_reg);
    m_emit->mov(ecx, dword[StateField(offsetof(State, delayed_load_value))]);
    m_emit->mov(dword[rbp + rax * 4 + offsetof(State, r)], ecx);
    m_emit->mov(load_delay_reg, NO_LOAD_DELAY_REG);
    if (after_write)
      after_write();
  };

  // When far code is already being emitted there is no further buffer to move the rare part to, so
  // it is skipped with a local label instead.
  if (m_emit != &m_near_emitter)
  {
    Xbyak::Label skip;
    m_emit->cmp(load_delay_reg, NO_LOAD_DELAY_REG);
    m_emit->je(skip);
    emit_flush();
    m_emit->L(skip);
    return;
  }

  m_emit->cmp(load_delay_reg, NO_LOAD_DELAY_REG);
  EmitJump(Condition::NotEqual, false, GetCurrentFarCodePointer());
  // Sampled after the jump has been emitted, so that far code returns to the instruction following
  // it.
  const void* const resume = GetCurrentNearCodePointer();
  SwitchToFarCode();
  emit_flush();
  EmitBranch(resume);
  SwitchToNearCode();
}

// Ages the interpreter's delay slots by one instruction: the next pending load becomes the current
// one. The old current slot is overwritten, so it must have been flushed beforehand.
void CodeGenerator::EmitMoveNextInterpreterLoadDelay()
{
  Value reg = m_register_cache.AllocateScratch(RegSize_8);
  Value value = m_register_cache.AllocateScratch(RegSize_32);
  const Xbyak::Address next_load_delay_reg = byte[StateField(offsetof(State, next_delayed_load_reg))];

  // An empty next slot simply becomes an empty slot.
  m_emit->mov(GetHostReg32(value.host_reg), dword[StateField(offsetof(State, next_delayed_load_value))]);
  m_emit->mov(GetHostReg8(reg.host_reg), next_load_delay_reg);
  m_emit->mov(dword[StateField(offsetof(State, delayed_load_value))], GetHostReg32(value.host_reg));
  m_emit->mov(byte[StateField(offsetof(State, delayed_load_reg))], GetHostReg8(reg.host_reg));
  // Emptying the next slot keeps the same load from being moved, and written, a second time.
  m_emit->mov(next_load_delay_reg, NO_LOAD_DELAY_REG);
}

// Drops a pending load whose target is being written by a newer instruction; otherwise the later
// flush would put the older value over the new one. Nothing is emitted when m_load_delay_dirty
// shows that no interpreter load can be pending.
void CodeGenerator::EmitCancelInterpreterLoadDelayForReg(Reg reg)
{
  if (!m_load_delay_dirty)
    return;

  const Xbyak::Address load_delay_reg = byte[StateField(offsetof(State, delayed_load_reg))];
  Xbyak::Label skip;
  m_emit->cmp(load_delay_reg, static_cast<u8>(reg));
  m_emit->jne(skip);
  m_emit->mov(load_delay_reg, NO_LOAD_DELAY_REG);
  m_emit->L(skip);
}

// Replaces the contents of host_reg by the pending value if the delayed load targets this guest
// register. Otherwise host_reg is left alone, so it must already hold the register's ordinary
// value. The slot itself stays pending.
void CodeGenerator::EmitTakeInterpreterLoadDelayValueForReg(HostReg host_reg, Reg reg)
{
  Xbyak::Label skip;
  m_emit->cmp(byte[StateField(offsetof(State, delayed_load_reg))], static_cast<u8>(reg));
  m_emit->jne(skip);
  m_emit->mov(GetHostReg32(host_reg), dword[StateField(offsetof(State, delayed_load_value))]);
  m_emit->L(skip);
}

// Adds the cycles counted at emission time to the state. With commit false the counters are kept,
// which suits a side exit: the exit charges its cycles, and the path that continues still charges
// its own later.
void CodeGenerator::EmitAddPendingTicks(bool commit)
{
  if (m_pending_cycles == 0 && m_gte_ready_cycle == 0)
    return;

  const Xbyak::Address pending_ticks = dword[StateField(offsetof(State, pending_ticks))];
  // With 3 pending cycles and the GTE ready at cycle 8, pending_ticks grows by 3 and the
  // completion tick becomes that sum plus 5. If the command would already be done, no completion
  // tick is written.
  if (m_gte_ready_cycle > m_pending_cycles)
  {
    // A GTE command of this block still runs: its completion tick is published with the ticks.
    m_emit->mov(eax, pending_ticks);
    if (m_pending_cycles > 0)
    {
      m_emit->add(eax, m_pending_cycles);
      m_emit->mov(pending_ticks, eax);
      m_emit->add(eax, m_gte_ready_cycle - m_pending_cycles);
    }
    else
    {
      m_emit->add(eax, m_gte_ready_cycle);
    }
    m_emit->mov(dword[StateField(offsetof(State, gte_completion_tick))], eax);
  }
  else if (m_pending_cycles > 0)
  {
    m_emit->add(pending_ticks, m_pending_cycles);
  }

  if (commit)
  {
    // The ready cycle is made relative to the new zero point, so 8 with 3 committed becomes 5. It
    // has to be computed before m_pending_cycles is cleared.
    m_gte_ready_cycle = (m_gte_ready_cycle > m_pending_cycles) ? (m_gte_ready_cycle - m_pending_cycles) : 0;
    m_pending_cycles = 0;
  }
}

// Leaves for the event stub once the ticks reach the downcount, equality included; otherwise
// execution falls through. EAX is overwritten.
void CodeGenerator::EmitPendingEventsExit()
{
  m_emit->mov(eax, dword[StateField(offsetof(State, pending_ticks))]);
  m_emit->cmp(eax, dword[StateField(offsetof(State, downcount))]);
  m_emit->jge(CodeCache::g_stub_run_events);
}

// Ends a block by jumping straight to the code for the pc in the state, without passing through a
// shared dispatcher.
void CodeGenerator::EmitDispatcherInLine()
{
  // As the check-events stub and the dispatcher after it; every guest register is in the state here.
  m_emit->mov(ecx, dword[StateField(offsetof(State, pending_ticks))]);
  m_emit->cmp(ecx, dword[StateField(offsetof(State, downcount))]);
  m_emit->jge(CodeCache::g_stub_run_events);

  const Xbyak::Reg64 scratch(X64::STUB_SCRATCH_REGISTER);
  const Xbyak::Reg32 scratch32(X64::STUB_SCRATCH_REGISTER);
  // The lookup table is addressed relative to g_state, which RBP already holds; the distance
  // between the two must therefore fit a signed 32-bit displacement.
  const s64 table_distance =
    reinterpret_cast<intptr_t>(CodeCache::g_host_code_table) - reinterpret_cast<intptr_t>(&g_state);
  m_emit->mov(ecx, dword[StateField(offsetof(State, pc))]);
  m_emit->lea(rdx, ptr[rbp + static_cast<s32>(table_distance)]);
  m_emit->mov(scratch32, ecx);
  m_emit->shr(scratch32, CodeCache::LUT_TABLE_SHIFT);
  // The upper bits of pc select one of the second-level tables.
  m_emit->mov(rdx, qword[rdx + scratch * 8]);
  // Each 4-byte guest instruction has an 8-byte host pointer, hence pc * 2. The pc is not reduced
  // to an offset within its table: 0x80010008 adds 0x100020010, so the table pointers must be
  // biased to allow for it. The 32-bit load of ECX clears the upper half of RCX, and the product
  // is formed in 64 bits without wrapping.
  m_emit->jmp(qword[rdx + rcx * 2]);
}

// Returns the value at another width, truncating or extending it. Constants are folded without
// emitting anything; a register value is copied to a new scratch register, so the original stays
// intact.
Value CodeGenerator::ConvertValueSize(const Value& value, RegSize size, bool sign_extend)
{
  if (value.IsConstant())
  {
    const auto extend = [sign_extend](u64 v, RegSize from) -> u64 {
      switch (from)
      {
        case RegSize_8:
          return sign_extend ? static_cast<u64>(static_cast<s64>(static_cast<s8>(v))) : (v & 0xFFu);
        case RegSize_16:
          return sign_extend ? static_cast<u64>(static_cast<s64>(static_cast<s16>(v))) : (v & 0xFFFFu);
        default:
          return v;
      }
    };
    // A sign-extended byte 0x80 becomes 0xFF80 as a halfword and 0xFFFFFF80 as a word;
    // zero-extended, it stays 0x80.
    switch (size)
    {
      case RegSize_8:
        return Value::FromConstantU8(static_cast<u8>(value.constant_value));
      case RegSize_16:
        return Value::FromConstantU16(
          static_cast<u16>(value.size == RegSize_8 ? extend(value.constant_value, RegSize_8) : value.constant_value));
      default:
        return Value::FromConstantU32(static_cast<u32>(extend(value.constant_value, value.size)));
    }
  }

  Value result = m_register_cache.AllocateScratch(size);
  // Equal or smaller targets need no extension, only a view of the low bits.
  if (value.size >= size)
    EmitCopyValue(result.host_reg, value.ViewAsSize(size));
  else if (sign_extend)
    EmitSignExtend(result.host_reg, size, value.host_reg, value.size);
  else
    EmitZeroExtend(result.host_reg, size, value.host_reg, value.size);
  return result;
}

// --- Host calls ----------------------------------------------------------------------------------

void CodeGenerator::EmitCall(const void* ptr)
{
  // The direct call is shorter and needs no register. Out of reach the address goes through RAX,
  // which therefore must not hold an argument or a live value.
  if (InRel32Reach(GetCurrentCodePointer(), ptr))
  {
    m_emit->call(ptr);
    return;
  }
  m_emit->mov(rax, reinterpret_cast<size_t>(ptr));
  m_emit->call(rax);
}

// Common part of the call emitters: saves the caller-saved registers, aligns the stack, loads the
// arguments, calls, and undoes it all in reverse order. A null return_value means the result is
// ignored.
void CodeGenerator::EmitFunctionCallImpl(Value* return_value, const void* ptr, const Value* const* args,
                                         u32 arg_count)
{
  // The old contents of the result register are about to be replaced, so it is marked as discarded
  // while the other registers are saved and restored.
  if (return_value)
    m_register_cache.DiscardHostReg(return_value->host_reg);

  // Pushes made earlier for callee-saved registers count as well, because both kinds move RSP away
  // from the alignment the ABI demands at a call.
  const u32 pushed = m_register_cache.PushCallerSavedRegisters() + m_register_cache.GetCalleeSavedPushedCount();
  const u32 adjustment = X64::CallAlignmentAdjustment(pushed);
  if (adjustment != 0)
    m_emit->sub(rsp, adjustment);

  // Arguments are loaded in order, so a later one must not live in an argument register that an
  // earlier copy has already written.
  for (u32 i = 0; i < arg_count; i++)
    EmitCopyValue(X64::ARGUMENT_REGISTERS[i], *args[i]);

  EmitCall(ptr);

  if (adjustment != 0)
    m_emit->add(rsp, adjustment);
  m_register_cache.PopCallerSavedRegisters();

  if (return_value)
  {
    m_register_cache.UndiscardHostReg(return_value->host_reg);
    // Copied after the pops so that they cannot overwrite the result in its final register; the
    // return register itself has to come through them unchanged.
    EmitCopyValue(return_value->host_reg,
                  Value::FromHostReg(&m_register_cache, X64::RETURN_REGISTER, return_value->size));
  }
}

// The overloads differ only in how many arguments they gather into an array of pointers; the array
// has to live just until the call has been emitted.
void CodeGenerator::EmitFunctionCall(Value* return_value, const void* ptr)
{
  EmitFunctionCallImpl(return_value, ptr, nullptr, 0);
}

void CodeGenerator::EmitFunctionCall(Value* return_value, const void* ptr, const Value& arg1)
{
  const Value* args[] = {&arg1};
  EmitFunctionCallImpl(return_value, ptr, args, 1);
}

void CodeGenerator::EmitFunctionCall(Value* return_value, const void* ptr, const Value& arg1, const Value& arg2)
{
  const Value* args[] = {&arg1, &arg2};
  EmitFunctionCallImpl(return_value, ptr, args, 2);
}

void CodeGenerator::EmitFunctionCall(Value* return_value, const void* ptr, const Value& arg1, const Value& arg2,
                                     const Value& arg3)
{
  const Value* args[] = {&arg1, &arg2, &arg3};
  EmitFunctionCallImpl(return_value, ptr, args, 3);
}

// --- Values --------------------------------------------------------------------------------------

void CodeGenerator::EmitPushHostReg(HostReg reg)
{
  // Pushes and pops use the full 64-bit register, since long mode has no 32-bit form and each
  // entry must count as 8 bytes in the alignment sum.
  m_emit->push(GetHostReg64(reg));
}

void CodeGenerator::EmitPopHostReg(HostReg reg)
{
  m_emit->pop(GetHostReg64(reg));
}

// Copies at the value's own size. For 8 and 16 bits a register move leaves the upper bits of the
// target as they were, so the caller must not rely on them.
void CodeGenerator::EmitCopyValue(HostReg to_reg, const Value& value)
{
  const Xbyak::Reg to = GetHostReg(to_reg, value.size);
  if (!value.IsConstant())
  {
    m_emit->mov(to, GetHostReg(value.host_reg, value.size));
    return;
  }
  if (value.constant_value == 0)
  {
    // The short form for zero changes the flags, unlike the MOVs, so a copy must not be placed
    // between a comparison and the jump that uses it.
    m_emit->xor_(to, to);
    return;
  }
  m_emit->mov(to, Immediate(value));
}

void CodeGenerator::EmitSignExtend(HostReg to_reg, RegSize to_size, HostReg from_reg, RegSize from_size)
{
  // Only real widening to 16 or 32 bits is supported. Equal sizes and 64-bit targets end in the
  // panic, so callers filter them out first, as ConvertValueSize does for equal sizes.
  if ((to_size == RegSize_32 && (from_size == RegSize_16 || from_size == RegSize_8)) ||
      (to_size == RegSize_16 && from_size == RegSize_8))
  {
    m_emit->movsx(GetHostReg(to_reg, to_size), GetHostReg(from_reg, from_size));
    return;
  }
  Panic("Unknown sign-extend combination");
}

void CodeGenerator::EmitZeroExtend(HostReg to_reg, RegSize to_size, HostReg from_reg, RegSize from_size)
{
  // Accepts the same combinations as EmitSignExtend. A 32-bit target also has the upper half of
  // its 64-bit register cleared by the processor.
  if ((to_size == RegSize_32 && (from_size == RegSize_16 || from_size == RegSize_8)) ||
      (to_size == RegSize_16 && from_size == RegSize_8))
  {
    m_emit->movzx(GetHostReg(to_reg, to_size), GetHostReg(from_reg, from_size));
    return;
  }
  Panic("Unknown sign-extend combination");
}

// `op target, value` at the value's size: a register, an immediate, or (for a 64-bit constant that is
// no sign-extended 32-bit value) a scratch register loaded with it.
template<typename Operation>
void EmitWithValue(Xbyak::CodeGenerator* emit, RegisterCache& cache, const Xbyak::Operand& target, const Value& value,
                   const Operation& op)
{
  if (!value.IsConstant())
  {
    op(target, GetHostReg(value.host_reg, value.size));
    return;
  }
  // Most 64-bit instructions take only a sign-extended 32-bit immediate. All ones can be encoded
  // that way, but 0x80000000 as a 64-bit value cannot and takes the scratch register.
  if (value.size != RegSize_64 || IsSignExtended32(value.constant_value))
  {
    op(target, Immediate(value));
    return;
  }
  Value temp = cache.AllocateScratch(RegSize_64);
  emit->mov(GetHostReg64(temp.host_reg), value.constant_value);
  op(target, GetHostReg64(temp.host_reg));
}

// The two-operand family: to = from (op) value.
template<typename Operation>
void EmitTwoOperand(Xbyak::CodeGenerator* emit, RegisterCache& cache, HostReg to_reg, HostReg from_reg,
                    const Value& value, const Operation& op)
{
  const Xbyak::Reg to = GetHostReg(to_reg, value.size);
  // This copy comes before the operation, so a register value must not live in to_reg when to_reg
  // and from_reg differ: it would be overwritten before being used.
  if (to_reg != from_reg)
    emit->mov(to, GetHostReg(from_reg, value.size));
  EmitWithValue(emit, cache, to, value, op);
}

// The lambda takes its second operand generically because EmitWithValue passes either a register
// or an immediate. The operation is emitted after every move, so the flags it leaves describe its
// result.
void CodeGenerator::EmitAdd(HostReg to_reg, HostReg from_reg, const Value& value)
{
  EmitTwoOperand(m_emit, m_register_cache, to_reg, from_reg, value,
                 [this](const Xbyak::Operand& a, const auto& b) { m_emit->add(a, b); });
}

void CodeGenerator::EmitSub(HostReg to_reg, HostReg from_reg, const Value& value)
{
  EmitTwoOperand(m_emit, m_register_cache, to_reg, from_reg, value,
                 [this](const Xbyak::Operand& a, const auto& b) { m_emit->sub(a, b); });
}

void CodeGenerator::EmitAnd(HostReg to_reg, HostReg from_reg, const Value& value)
{
  EmitTwoOperand(m_emit, m_register_cache, to_reg, from_reg, value,
                 [this](const Xbyak::Operand& a, const auto& b) { m_emit->and_(a, b); });
}

void CodeGenerator::EmitOr(HostReg to_reg, HostReg from_reg, const Value& value)
{
  EmitTwoOperand(m_emit, m_register_cache, to_reg, from_reg, value,
                 [this](const Xbyak::Operand& a, const auto& b) { m_emit->or_(a, b); });
}

void CodeGenerator::EmitXor(HostReg to_reg, HostReg from_reg, const Value& value)
{
  EmitTwoOperand(m_emit, m_register_cache, to_reg, from_reg, value,
                 [this](const Xbyak::Operand& a, const auto& b) { m_emit->xor_(a, b); });
}

// Writes no register; the result is the flags, which EmitJump or EmitSetConditionResult must
// consume before another instruction changes them.
void CodeGenerator::EmitCmp(HostReg to_reg, const Value& value)
{
  EmitWithValue(m_emit, m_register_cache, GetHostReg(to_reg, value.size), value,
                [this](const Xbyak::Operand& a, const auto& b) { m_emit->cmp(a, b); });
}

// Sets the flags from the AND of both operands and discards the result, so testing a register with
// itself shows whether it is zero or negative.
void CodeGenerator::EmitTest(HostReg to_reg, const Value& value)
{
  EmitWithValue(m_emit, m_register_cache, GetHostReg(to_reg, value.size), value,
                [this](const Xbyak::Operand& a, const auto& b) { m_emit->test(a, b); });
}

// Inverts the bits in place. Unlike the other logical instructions, NOT leaves the flags
// unchanged.
void CodeGenerator::EmitNot(HostReg to_reg, RegSize size)
{
  m_emit->not_(GetHostReg(to_reg, size));
}

// Emits to = from shifted by a constant or by a register count. The processor uses only the low 5
// bits of the count for operands of up to 32 bits, so a register count of 33 shifts by 1.
void CodeGenerator::EmitShift(int kind, HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value)
{
  // A register count must be in CL.
  bool pushed_rcx = false;
  if (!amount_value.IsConstant())
  {
    // RCX is saved only if something else lives there. When it holds the count itself, the move
    // below is a harmless CL to CL.
    if (amount_value.host_reg != X64::RCX && m_register_cache.IsHostRegInUse(X64::RCX))
    {
      m_emit->push(rcx);
      pushed_rcx = true;
    }
    m_emit->mov(cl, GetHostReg8(amount_value.host_reg));
  }

  const Xbyak::Reg to = GetHostReg(to_reg, size);
  if (to_reg != from_reg)
    m_emit->mov(to, GetHostReg(from_reg, size));

  // A constant count is encoded in the instruction and leaves RCX out of it altogether.
  if (amount_value.IsConstant())
  {
    const int amount = static_cast<int>(amount_value.constant_value & 0xFF);
    switch (kind)
    {
      case SHIFT_LEFT:
        m_emit->shl(to, amount);
        break;
      case SHIFT_RIGHT_LOGICAL:
        m_emit->shr(to, amount);
        break;
      default:
        m_emit->sar(to, amount);
        break;
    }
  }
  else
  {
    switch (kind)
    {
      case SHIFT_LEFT:
        m_emit->shl(to, cl);
        break;
      case SHIFT_RIGHT_LOGICAL:
        m_emit->shr(to, cl);
        break;
      default:
        m_emit->sar(to, cl);
        break;
    }
  }

  if (pushed_rcx)
    m_emit->pop(rcx);
}

void CodeGenerator::EmitShl(HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value)
{
  EmitShift(SHIFT_LEFT, to_reg, from_reg, size, amount_value);
}

void CodeGenerator::EmitShr(HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value)
{
  EmitShift(SHIFT_RIGHT_LOGICAL, to_reg, from_reg, size, amount_value);
}

void CodeGenerator::EmitSar(HostReg to_reg, HostReg from_reg, RegSize size, const Value& amount_value)
{
  EmitShift(SHIFT_RIGHT_ARITHMETIC, to_reg, from_reg, size, amount_value);
}

// Multiplies two values and places the halves of the double-width product in any two registers.
// The one-operand MUL and IMUL work on RAX and RDX, so most of the code brings operands there
// without losing one and then moves the halves out.
void CodeGenerator::EmitMul(HostReg to_reg_hi, HostReg to_reg_lo, const Value& lhs, const Value& rhs,
                            bool signed_multiply)
{
  // RAX and RDX are preserved only when they are not destinations; restoring a destination would
  // wipe out its half of the product.
  const bool save_rax = (to_reg_hi != X64::RAX && to_reg_lo != X64::RAX);
  const bool save_rdx = (to_reg_hi != X64::RDX && to_reg_lo != X64::RDX);
  if (save_rax)
    m_emit->push(rax);
  if (save_rdx)
    m_emit->push(rdx);

  // RDX:RAX = RAX * operand, at the width of lhs.
  const auto multiply = [&](HostReg reg) {
    const Xbyak::Reg operand = GetHostReg(reg, lhs.size);
    if (signed_multiply)
      m_emit->imul(operand);
    else
      m_emit->mul(operand);
  };

  if (lhs.IsConstant())
  {
    // The one-operand form takes no immediate, so with two constants one goes to RAX and the other
    // to RDX.
    if (rhs.IsConstant())
    {
      EmitCopyValue(X64::RAX, lhs);
      EmitCopyValue(X64::RDX, rhs);
      multiply(X64::RDX);
    }
    else if (rhs.host_reg == X64::RAX)
    {
      // Multiplication commutes: the register operand is already in RAX, so the constant takes the
      // other place. RDX is free for this, being overwritten by the product anyway.
      EmitCopyValue(X64::RDX, lhs);
      multiply(X64::RDX);
    }
    else
    {
      EmitCopyValue(X64::RAX, lhs);
      multiply(rhs.host_reg);
    }
  }
  else if (!rhs.IsConstant() && lhs.host_reg == rhs.host_reg)
  {
    // For a square, one copy in RAX serves as both factors.
    if (lhs.host_reg != X64::RAX)
      EmitCopyValue(X64::RAX, lhs);
    multiply(X64::RAX);
  }
  else if (lhs.host_reg == X64::RAX)
  {
    if (rhs.IsConstant())
    {
      EmitCopyValue(X64::RDX, rhs);
      multiply(X64::RDX);
    }
    else
    {
      multiply(rhs.host_reg);
    }
  }
  else
  {
    // The copy is skipped when rhs is already in RAX. The lhs register cannot be RAX here, so
    // loading rhs does not destroy it.
    if (rhs.IsConstant() || rhs.host_reg != X64::RAX)
      EmitCopyValue(X64::RAX, rhs);
    multiply(lhs.host_reg);
  }

  if (to_reg_lo == X64::RAX && to_reg_hi == X64::RDX)
  {
  }
  else if (to_reg_hi == X64::RAX && to_reg_lo == X64::RDX)
  {
    // With the halves wanted in exactly the opposite registers, two plain moves would lose one of
    // them.
    m_emit->xchg(rax, rdx);
  }
  else if (save_rax && save_rdx)
  {
    m_emit->mov(GetHostReg64(to_reg_lo), rax);
    m_emit->mov(GetHostReg64(to_reg_hi), rdx);
  }
  else
  {
    // One destination is RAX or RDX and the other is not. Passing both halves through the stack
    // avoids overwriting one before it is read: with the low half wanted in RDX, a direct move
    // would lose the high half.
    m_emit->push(rdx);
    m_emit->push(rax);
    m_emit->pop(GetHostReg64(to_reg_lo));
    m_emit->pop(GetHostReg64(to_reg_hi));
  }

  // Restored in the reverse order of the pushes, after the product has been moved out.
  if (save_rdx)
    m_emit->pop(rdx);
  if (save_rax)
    m_emit->pop(rax);
}

// Divides num by denom, with HostReg_Invalid standing for a result that is not wanted. The
// processor raises a fault for a zero divisor, and for a signed quotient that does not fit, such
// as 0x80000000 / -1; no test is emitted here, so the caller has to handle those cases first.
void CodeGenerator::EmitDiv(HostReg to_reg_quotient, HostReg to_reg_remainder, HostReg num, HostReg denom,
                            RegSize size, bool signed_divide)
{
  AssertMsg(num != X64::RDX && num != X64::RAX, "num != Xbyak::Operand::RDX && num != Xbyak::Operand::RAX");

  const bool save_rax = (to_reg_quotient != X64::RAX && to_reg_remainder != X64::RAX);
  const bool save_rdx = (to_reg_quotient != X64::RDX && to_reg_remainder != X64::RDX);
  if (save_rax)
    m_emit->push(rax);
  if (save_rdx)
    m_emit->push(rdx);

  EmitCopyValue(X64::RAX, Value::FromHostReg(&m_register_cache, num, size));
  const Xbyak::Reg divisor = GetHostReg(denom, size);
  if (signed_divide)
  {
    // The dividend is EDX:EAX, twice the operand size, so its upper half must repeat the sign. For
    // -7 / 2, EDX becomes 0xFFFFFFFF, and the quotient is -3 with remainder -1.
    if (size == RegSize_16)
      m_emit->cwd();
    else
      m_emit->cdq();
    m_emit->idiv(divisor);
  }
  else
  {
    // An unsigned dividend needs a zero upper half; anything left in EDX would change the quotient
    // or make it overflow.
    m_emit->xor_(edx, edx);
    m_emit->div(divisor);
  }

  const bool want_quotient = (to_reg_quotient != HostReg_Invalid);
  const bool want_remainder = (to_reg_remainder != HostReg_Invalid);
  const auto is_rax_or_rdx = [](HostReg reg) { return reg == X64::RAX || reg == X64::RDX; };
  if (to_reg_quotient == X64::RAX && to_reg_remainder == X64::RDX)
  {
  }
  else if (to_reg_quotient == X64::RDX && to_reg_remainder == X64::RAX)
  {
    m_emit->xchg(rax, rdx);
  }
  else if (!is_rax_or_rdx(to_reg_quotient) && !is_rax_or_rdx(to_reg_remainder))
  {
    // Neither destination is RAX or RDX, so plain moves cannot disturb the other result, and an
    // unwanted one is simply not moved.
    if (want_quotient)
      m_emit->mov(GetHostReg64(to_reg_quotient), rax);
    if (want_remainder)
      m_emit->mov(GetHostReg64(to_reg_remainder), rdx);
  }
  else
  {
    if (want_quotient)
    {
      m_emit->push(rax);
      m_emit->pop(GetHostReg64(to_reg_quotient));
    }
    if (want_remainder)
    {
      m_emit->push(rdx);
      m_emit->pop(GetHostReg64(to_reg_remainder));
    }
  }

  if (save_rdx)
    m_emit->pop(rdx);
  if (save_rax)
    m_emit->pop(rax);
}

// Turns the current flags into 0 or 1 in to_reg. Nothing that alters the flags may come between
// the comparison and this call. Zero and NotZero are not accepted; Equal and NotEqual test the
// same flag.
void CodeGenerator::EmitSetConditionResult(HostReg to_reg, RegSize to_size, Condition condition)
{
  const Xbyak::Reg8 to = GetHostReg8(to_reg);
  switch (condition)
  {
    case Condition::Always:
      m_emit->mov(to, 1);
      break;
    case Condition::NotEqual:
      m_emit->setne(to);
      break;
    case Condition::Equal:
      m_emit->sete(to);
      break;
    case Condition::Overflow:
      m_emit->seto(to);
      break;
    case Condition::Greater:
      m_emit->setg(to);
      break;
    case Condition::GreaterEqual:
      m_emit->setge(to);
      break;
    case Condition::LessEqual:
      m_emit->setle(to);
      break;
    case Condition::Less:
      m_emit->setl(to);
      break;
    case Condition::Negative:
      m_emit->sets(to);
      break;
    case Condition::PositiveOrZero:
      m_emit->setns(to);
      break;
    case Condition::Above:
      m_emit->seta(to);
      break;
    case Condition::AboveEqual:
      m_emit->setae(to);
      break;
    case Condition::Below:
      m_emit->setb(to);
      break;
    case Condition::BelowEqual:
      m_emit->setbe(to);
      break;
    default:
      Panic("Unsupported condition result");
  }

  // SETcc writes only 8 bits, so the rest of the register is cleared afterwards. Clearing it
  // beforehand with XOR would destroy the flags being read.
  if (to_size == RegSize_16 || to_size == RegSize_32)
    EmitZeroExtend(to_reg, to_size, to_reg, RegSize_8);
  else if (to_size != RegSize_8)
    Panic("Unsupported condition result");
}

void CodeGenerator::EmitLoadCPUStructField(HostReg host_reg, RegSize size, u32 offset)
{
  m_emit->mov(GetHostReg(host_reg, size), SizedAddress(size, StateField(offset)));
}

// A constant goes to memory as an immediate without passing through a register, unless it is a
// 64-bit one that needs the scratch.
void CodeGenerator::EmitStoreCPUStructField(u32 offset, const Value& value)
{
  EmitWithValue(m_emit, m_register_cache, SizedAddress(value.size, StateField(offset)), value,
                [this](const Xbyak::Operand& a, const auto& b) { m_emit->mov(a, b); });
}

// The register is the left operand: after this, Less means that the register is below the field.
void CodeGenerator::EmitCmpCPUStructField(HostReg host_reg, RegSize size, u32 offset)
{
  m_emit->cmp(GetHostReg(host_reg, size), SizedAddress(size, StateField(offset)));
}

// Jumps when comparing take_branch with zero does not satisfy taken_when; falling through means
// the branch is taken. take_branch has to be in a host register.
void CodeGenerator::EmitBranchIfNotTaken(const Value& take_branch, Condition taken_when, LabelType* not_taken)
{
  EmitConditionalBranch(taken_when, true, take_branch.host_reg, Value::FromConstant(0, take_branch.size), not_taken);
}

// The host address of the RAM word at a known address; outside RAM, of the state's copy, which then
// always equals itself.
static uintptr_t FetchedWordHostAddress(u32 address)
{
  // Mirrors and segments of the same RAM fold onto one host address through the mask, and clearing
  // the low two bits keeps the access on a word boundary.
  if (CodeCache::IsRewritableCodeAddress(address))
    return reinterpret_cast<uintptr_t>(Bus::g_ram_base + (address & Bus::g_ram_address_mask & ~3u));
  return reinterpret_cast<uintptr_t>(&g_state.prefetched_instruction);
}

void CodeGenerator::EmitFetchedWordPointer(HostReg pointer, LabelType* outside_ram)
{
  const Xbyak::Reg64 pointer64 = GetHostReg64(pointer);
  const Xbyak::Reg32 pointer32 = GetHostReg32(pointer);
  // Outside a delay slot the instruction fetched next is the one at pc + 4, which is known now, so
  // the pointer is a constant.
  if (!m_current_instruction.info->in_branch_delay_slot)
  {
    m_emit->mov(pointer64, FetchedWordHostAddress(m_current_instruction.info->pc + 4));
    return;
  }
  // In a slot whose branch is linked, the outcome is one of at most two known addresses. Without a
  // take_branch value only the target is possible.
  if (m_linked_slot_outcome)
  {
    const LinkedSlotOutcome& outcome = *m_linked_slot_outcome;
    if (!outcome.take_branch)
    {
      m_emit->mov(pointer64, FetchedWordHostAddress(outcome.target));
      return;
    }
    LabelType not_taken;
    // The not-taken address is loaded first and replaced if the branch is taken, so the pointer is
    // valid on both ways. It needs a register other than take_branch's, which is read in between.
    m_emit->mov(pointer64, FetchedWordHostAddress(outcome.next));
    EmitBranchIfNotTaken(*outcome.take_branch, outcome.taken_when, &not_taken);
    m_emit->mov(pointer64, FetchedWordHostAddress(outcome.target));
    EmitBindLabel(&not_taken);
    return;
  }
  // Allocated before the jumps out: an allocation that spills a guest register emits code.
  Value base = m_register_cache.AllocateScratch(RegSize_64);
  // Otherwise the destination is known only at run time, through the pc in the state.
  m_emit->mov(pointer32, dword[StateField(offsetof(State, pc))]);
  // This test has to precede the masking: 0xC0001000 would otherwise be reduced to 0x00001000 and
  // pass for RAM, just as 0xA0012344 rightly becomes 0x00012344.
  m_emit->cmp(pointer32, 0xC0000000u);
  // The near form is requested explicitly because the label is bound by the caller, after an
  // amount of code not known here.
  m_emit->jae(*outside_ram, Xbyak::CodeGenerator::T_NEAR);
  m_emit->and_(pointer32, 0x1FFFFFFFu);
  m_emit->cmp(pointer32, Bus::g_ram_mirror_end);
  m_emit->jae(*outside_ram, Xbyak::CodeGenerator::T_NEAR);
  m_emit->and_(pointer32, Bus::g_ram_address_mask & ~3u);
  m_emit->mov(GetHostReg64(base.host_reg), reinterpret_cast<uintptr_t>(Bus::g_ram_base));
  m_emit->add(pointer64, GetHostReg64(base.host_reg));
}

// Refreshes the state's copy of the prefetched instruction from RAM. Outside RAM the copy keeps
// its value, either through the jump to the label or because the pointer refers to the copy
// itself.
void CodeGenerator::EmitReadFetchedWord()
{
  Value pointer = m_register_cache.AllocateScratch(RegSize_64);
  LabelType outside_ram;
  EmitFetchedWordPointer(pointer.host_reg, &outside_ram);
  // The pointer is not needed again, so its register takes the word.
  m_emit->mov(GetHostReg32(pointer.host_reg), dword[GetHostReg64(pointer.host_reg)]);
  m_emit->mov(dword[StateField(offsetof(State, prefetched_instruction))], GetHostReg32(pointer.host_reg));
  m_emit->L(outside_ram);
}

// Leaves the flags for the caller: equal means that RAM still holds the word prefetched earlier. A
// run-time address outside RAM jumps to unchanged without comparing.
void CodeGenerator::EmitCompareFetchedWord(LabelType* unchanged)
{
  Value pointer = m_register_cache.AllocateScratch(RegSize_64);
  EmitFetchedWordPointer(pointer.host_reg, unchanged);
  m_emit->mov(GetHostReg32(pointer.host_reg), dword[GetHostReg64(pointer.host_reg)]);
  m_emit->cmp(GetHostReg32(pointer.host_reg), dword[StateField(offsetof(State, prefetched_instruction))]);
}

void CodeGenerator::EmitCmpCPUStructByteWithZero(u32 offset)
{
  m_emit->cmp(byte[StateField(offset)], 0);
}

// Adds directly in memory. INC is the shorter form for 1 but leaves the carry flag as it was, so
// carry must not be read after this.
void CodeGenerator::EmitAddCPUStructField(u32 offset, const Value& value)
{
  const Xbyak::Address field = SizedAddress(value.size, StateField(offset));
  if (value.IsConstant() && value.constant_value == 1)
  {
    m_emit->inc(field);
    return;
  }
  EmitWithValue(m_emit, m_register_cache, field, value,
                [this](const Xbyak::Operand& a, const auto& b) { m_emit->add(a, b); });
}

// Reads a host variable relative to RIP when it is near enough to the code being emitted, and
// otherwise through a scratch register holding its address. The test uses the active emitter, so
// near and far code may choose differently.
void CodeGenerator::EmitLoadGlobal(HostReg host_reg, RegSize size, const void* ptr)
{
  const Xbyak::Reg to = GetHostReg(host_reg, size);
  if (InRel32Reach(GetCurrentCodePointer(), ptr))
  {
    m_emit->mov(to, SizedAddress(size, rip + ptr));
    return;
  }
  Value address = m_register_cache.AllocateScratch(RegSize_64);
  m_emit->mov(GetHostReg64(address.host_reg), reinterpret_cast<size_t>(ptr));
  m_emit->mov(to, SizedAddress(size, GetHostReg64(address.host_reg)));
}

// Chooses the addressing as EmitLoadGlobal does; the value may be a constant or a register.
void CodeGenerator::EmitStoreGlobal(void* ptr, const Value& value)
{
  const auto store = [this](const Xbyak::Operand& a, const auto& b) { m_emit->mov(a, b); };
  if (InRel32Reach(GetCurrentCodePointer(), ptr))
  {
    EmitWithValue(m_emit, m_register_cache, SizedAddress(value.size, rip + ptr), value, store);
    return;
  }
  Value address = m_register_cache.AllocateScratch(RegSize_64);
  m_emit->mov(GetHostReg64(address.host_reg), reinterpret_cast<size_t>(ptr));
  EmitWithValue(m_emit, m_register_cache, SizedAddress(value.size, GetHostReg64(address.host_reg)), value, store);
}

// --- Guest memory --------------------------------------------------------------------------------

namespace {

// The checked routines report a guest exception through their return value, the unchecked ones
// return just the data. The fallback case is the word access.
const void* ReadRoutine(RegSize size, bool checked)
{
  switch (size)
  {
    case RegSize_8:
      return checked ? reinterpret_cast<const void*>(&ReadMemoryByteChecked) :
                       reinterpret_cast<const void*>(&ReadMemoryByteUnchecked);
    case RegSize_16:
      return checked ? reinterpret_cast<const void*>(&ReadMemoryHalfWordChecked) :
                       reinterpret_cast<const void*>(&ReadMemoryHalfWordUnchecked);
    default:
      return checked ? reinterpret_cast<const void*>(&ReadMemoryWordChecked) :
                       reinterpret_cast<const void*>(&ReadMemoryWordUnchecked);
  }
}

// A checked write returns an exception code, with zero for success.
const void* WriteRoutine(RegSize size, bool checked)
{
  switch (size)
  {
    case RegSize_8:
      return checked ? reinterpret_cast<const void*>(&WriteMemoryByteChecked) :
                       reinterpret_cast<const void*>(&WriteMemoryByteUnchecked);
    case RegSize_16:
      return checked ? reinterpret_cast<const void*>(&WriteMemoryHalfWordChecked) :
                       reinterpret_cast<const void*>(&WriteMemoryHalfWordUnchecked);
    default:
      return checked ? reinterpret_cast<const void*>(&WriteMemoryWordChecked) :
                       reinterpret_cast<const void*>(&WriteMemoryWordUnchecked);
  }
}

// The CAUSE bits of the faulting instruction besides its exception code.
u32 CauseBase(u32 word, const CodeCache::InstructionInfo& info)
{
  // Bit 31 marks a fault in a delay slot. Bits 26 and 27 of the instruction move to bits 28 and
  // 29, the coprocessor number field: 0x48000000 gives 0x20000000, which is coprocessor 2.
  return (info.in_branch_delay_slot ? 0x80000000u : 0u) | ((word & 0x0C000000u) << 2);
}

} // namespace

// Evaluated when code is emitted, so blocks already compiled keep the kind of access they were
// given.
bool CodeGenerator::IsFastmemActive()
{
  return g_settings.cpu_execution_mode == CPUExecutionMode::Recompiler &&
         Bus::g_fastmem_mode != CPUFastmemMode::Disabled;
}

// Emits the direct access in near code and a complete slow path, the thunk, in far code, then
// records the pair with AddLoadStoreInfo. The access and slow_path callbacks emit the two
// variants, which must leave the same registers behind because both continue at the same near
// address. A register address needs its upper 32 bits clear, since it is added as a 64-bit value.
void CodeGenerator::EmitFastmemAccess(const CodeCache::InstructionInfo& info, const Value& address,
                                      HostReg constant_index, bool charge_read,
                                      const std::function<void(const Xbyak::RegExp&)>& access,
                                      const std::function<void()>& slow_path)
{
  // The slow path starts at the next 16-byte boundary of far code: nothing is emitted there before it.
  constexpr uintptr_t THUNK_ALIGNMENT = 16;
  // The address is computed ahead because the scratchpad test jumps to the thunk before the thunk
  // exists.
  const void* const thunk = reinterpret_cast<const void*>(
    (reinterpret_cast<uintptr_t>(GetCurrentFarCodePointer()) + THUNK_ALIGNMENT - 1) & ~(THUNK_ALIGNMENT - 1));

  // The scratchpad (also with bit 31 set) is not in the fastmem mapping: it takes the slow path.
  const bool register_address = !address.IsConstant();
  if (register_address)
  {
    Value test = m_register_cache.AllocateScratch(RegSize_32);
    const Xbyak::Reg32 test32 = GetHostReg32(test.host_reg);
    m_emit->mov(test32, GetHostReg32(address.host_reg));
    // The mask ignores bit 31 and the offset within 1 KB: 0x1F800010 and 0x9F800010 both give
    // 0x1F800000 and take the slow path, while 0x1F800400 does not match.
    m_emit->and_(test32, 0x7FFFFC00);
    m_emit->cmp(test32, 0x1F800000);
    EmitJump(Condition::Equal, false, thunk);
  }

  Xbyak::Reg64 base = rbx;
  if (Bus::g_fastmem_mode == CPUFastmemMode::LUT)
  {
    // The table is indexed by 4 KB page, and the entry is added to the whole guest address below,
    // so it holds the host page address less the guest page address. RCX is overwritten and must
    // not hold the address or a value to store.
    EmitCopyValue(X64::RCX, address.ViewAsSize(RegSize_32));
    m_emit->shr(rcx, 12);
    m_emit->mov(rcx, qword[rbx + rcx * 8]);
    base = rcx;
  }

  Xbyak::RegExp host_address = base;
  if (register_address)
  {
    host_address = base + GetHostReg64(address.host_reg);
  }
  else
  {
    const u32 constant = static_cast<u32>(address.constant_value);
    if (constant >= 0x80000000u)
    {
      // Beyond a signed displacement.
      m_emit->mov(GetHostReg32(constant_index), constant);
      host_address = base + GetHostReg64(constant_index);
    }
    else
    {
      host_address = base + constant;
    }
  }

  u8* const region = const_cast<u8*>(static_cast<const u8*>(GetCurrentNearCodePointer()));
  // From here both paths must see the same register assignment. An allocation could spill a
  // register in one of them and leave the other with a stale view.
  m_register_cache.InhibitAllocation();
  access(host_address);
  // Five bytes are the length of a jmp rel32, so the recorded region can always hold a jump to the
  // thunk.
  while (static_cast<const u8*>(GetCurrentNearCodePointer()) - region < 5)
    m_emit->nop(1, false);
  const u32 region_size = static_cast<u32>(static_cast<const u8*>(GetCurrentNearCodePointer()) - region);

  // The slow path, with the exact time for the memory routine. A read's RAM time is counted with the
  // cycles still to be added: the slow path takes it back from the routine's.
  m_far_emitter.align(THUNK_ALIGNMENT, true);
  // Confirms that the alignment padding led exactly to the address already used by the jump above
  // and recorded below.
  AssertMsg(GetCurrentFarCodePointer() == thunk, "GetCurrentFarCodePointer() == thunk");
  SwitchToFarCode();
  // The memory routine sees the time as of this instruction. The cycles are taken off again
  // afterwards because m_pending_cycles still holds them for the common path.
  EmitAddCPUStructField(StateOffset(offsetof(State, pending_ticks)), Value::FromConstantU32(m_pending_cycles));
  slow_path();
  const u32 read_ticks = charge_read ? Bus::RAM_READ_TICKS : 0;
  // The subtraction relies on unsigned wraparound. With 3 cycles pending, 3 is added before the
  // routine and 3 plus RAM_READ_TICKS removed after it; the common path then charges both, so only
  // the routine's own cost remains.
  EmitAddCPUStructField(StateOffset(offsetof(State, pending_ticks)),
                        Value::FromConstantU32(0u - m_pending_cycles - read_ticks));
  // Near code has already been emitted up to the end of the access region, so its current position
  // is the instruction after it.
  EmitBranch(GetCurrentNearCodePointer());
  SwitchToNearCode();
  m_register_cache.UninhibitAllocation();
  // Raised only after the slow path has been emitted, which must use the count without this read.
  m_pending_cycles += charge_read ? Bus::RAM_READ_TICKS : 0;

  CodeCache::AddLoadStoreInfo(region, region_size, info.pc, thunk);
}

void CodeGenerator::EmitLoadGuestMemoryFastmem(u32 word, const CodeCache::InstructionInfo& info, const Value& address,
                                               RegSize size, Value& result, LoadExtension extension)
{
  const HostReg result_reg = result.host_reg;
  // A word fills the whole result, so only bytes and halfwords have anything to extend.
  const bool extend = (extension != LoadExtension::None && size != RegSize_32);
  EmitFastmemAccess(
    info, address, result_reg, true,
    [&](const Xbyak::RegExp& host_address) {
      // Without extension a narrow load changes just the low bits of the result; the other two
      // forms extend within the load itself.
      if (!extend)
        m_emit->mov(GetHostReg(result_reg, size), SizedAddress(size, host_address));
      else if (extension == LoadExtension::Sign)
        m_emit->movsx(GetHostReg32(result_reg), SizedAddress(size, host_address));
      else
        m_emit->movzx(GetHostReg32(result_reg), SizedAddress(size, host_address));
    },
    [&]() {
      // The routine's result is extended separately here, so that both paths deliver the same 32
      // bits.
      EmitLoadGuestMemorySlowmem(word, info, address, size, result, true);
      EmitLoadExtension(result, size, extension);
    });
}

// Extends in place after a slow load. Nothing is emitted for words or when the caller asked for no
// extension.
void CodeGenerator::EmitLoadExtension(const Value& result, RegSize size, LoadExtension extension)
{
  if (extension == LoadExtension::None || size == RegSize_32)
    return;
  if (extension == LoadExtension::Sign)
    EmitSignExtend(result.host_reg, RegSize_32, result.host_reg, size);
  else
    EmitZeroExtend(result.host_reg, RegSize_32, result.host_reg, size);
}

void CodeGenerator::EmitStoreGuestMemoryFastmem(u32 word, const CodeCache::InstructionInfo& info,
                                                const Value& address, RegSize size, const Value& value)
{
  // A store charges no read time. RAX serves as the index for constant addresses from 0x80000000
  // up, so the value must not be there in that case.
  EmitFastmemAccess(
    info, address, X64::RAX, false,
    [&](const Xbyak::RegExp& host_address) {
      if (value.IsConstant())
        m_emit->mov(SizedAddress(size, host_address), static_cast<u32>(MaskedConstant(value, size)));
      else
        m_emit->mov(SizedAddress(size, host_address), GetHostReg(value.host_reg, size));
    },
    [&]() { EmitStoreGuestMemorySlowmem(word, info, address, size, value, true); });
}

void CodeGenerator::EmitLoadGuestMemorySlowmem(u32 word, const CodeCache::InstructionInfo& info,
                                               const Value& address, RegSize size, Value& result, bool in_far_code)
{
  // Without memory exceptions nothing can fail: the routine's result is the data and no check
  // follows.
  if (!g_settings.cpu_recompiler_memory_exceptions)
  {
    result.size = RegSize_32;
    EmitFunctionCall(&result, ReadRoutine(size, false), address);
    return;
  }

  // All 64 bits are kept because every 32-bit pattern is valid data. A loaded 0x80000000 is still
  // positive as a 64-bit number, and only a negative result signals an exception.
  result.size = RegSize_64;
  EmitFunctionCall(&result, ReadRoutine(size, true), address);
  const Xbyak::Reg64 result64 = GetHostReg64(result.host_reg);
  const Xbyak::Reg32 result32 = GetHostReg32(result.host_reg);
  m_emit->test(result64, result64);
  m_emit->js(GetCurrentFarCodePointer());

  // The exit code flushes registers, which changes the cache's records. Saving and restoring them
  // lets the near path continue as if the far code had not been emitted.
  m_register_cache.PushState();
  if (!in_far_code)
    SwitchToFarCode();
  // The routine returns the exception code negated, and CAUSE keeps it from bit 2 upward: -4
  // becomes 4, then 0x10.
  m_emit->neg(result32);
  m_emit->shl(result32, 2);
  EmitOr(result.host_reg, result.host_reg, Value::FromConstantU32(CauseBase(word, info)));
  EmitOrBranchTakenBit(result.host_reg, info);
  EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&RaiseException),
                   Value::FromHostReg(&m_register_cache, result.host_reg, RegSize_32),
                   Value::FromConstantU32(info.pc));
  EmitExceptionExit();
  if (!in_far_code)
    SwitchToNearCode();
  m_register_cache.PopState();
}

void CodeGenerator::EmitStoreGuestMemorySlowmem(u32 word, const CodeCache::InstructionInfo& info,
                                                const Value& address, RegSize size, const Value& value,
                                                bool in_far_code)
{
  // The whole register: a narrow store to an I/O register may write all of it.
  const Value sized =
    value.IsConstant() ? Value::FromConstantU32(static_cast<u32>(value.constant_value)) : value.ViewAsSize(RegSize_32);
  // The unchecked write returns nothing to test, so the call is all there is.
  if (!g_settings.cpu_recompiler_memory_exceptions)
  {
    EmitFunctionCall(nullptr, WriteRoutine(size, false), address, sized);
    return;
  }

  AssertMsg(!in_far_code, "!in_far_code");
  Value code = m_register_cache.AllocateScratch(RegSize_32);
  // A write has no data to return, so its exception code comes back positive and any nonzero
  // result means failure.
  EmitFunctionCall(&code, WriteRoutine(size, true), address, sized);
  m_register_cache.PushState();
  const Xbyak::Reg32 code32 = GetHostReg32(code.host_reg);
  m_emit->test(code32, code32);
  m_emit->jnz(GetCurrentFarCodePointer());
  SwitchToFarCode();
  // No negation is needed here, unlike for loads: code 5 becomes 0x14 directly.
  m_emit->shl(code32, 2);
  EmitOr(code.host_reg, code.host_reg, Value::FromConstantU32(CauseBase(word, info)));
  EmitOrBranchTakenBit(code.host_reg, info);
  EmitFunctionCall(nullptr, reinterpret_cast<const void*>(&RaiseException), code, Value::FromConstantU32(info.pc));
  EmitExceptionExit();
  SwitchToNearCode();
  m_register_cache.PopState();
}

// Adds bit 30 to the CAUSE value for an instruction in a delay slot; elsewhere it emits nothing.
void CodeGenerator::EmitOrBranchTakenBit(HostReg cause_reg, const CodeCache::InstructionInfo& info)
{
  if (!info.in_branch_delay_slot)
    return;
  // The branch left its outcome in the state: BT from branch_taken, and JUMPDEST comes from pc.
  Value taken = m_register_cache.AllocateScratch(RegSize_32);
  const Xbyak::Reg32 taken32 = GetHostReg32(taken.host_reg);
  m_emit->movzx(taken32, byte[StateField(offsetof(State, branch_taken))]);
  // branch_taken has to be exactly 0 or 1, so that the shift gives 0 or 0x40000000 and touches no
  // other bit of CAUSE.
  m_emit->shl(taken32, 30);
  m_emit->or_(GetHostReg32(cause_reg), taken32);
}

// --- Control flow --------------------------------------------------------------------------------

void CodeGenerator::EmitBranch(const void* address, bool allow_scratch)
{
  // Always E9 rel32: block links are rewritten in exactly this form.
  if (InRel32Reach(GetCurrentCodePointer(), address))
  {
    m_emit->jmp(address, Xbyak::CodeGenerator::T_NEAR);
    return;
  }

  // An indirect jump is possible only where a register may be used. Callers that pass false must
  // guarantee that the target is within reach.
  AssertMsg(allow_scratch, "allow_scratch");
  Value temp = m_register_cache.AllocateScratch(RegSize_64);
  m_emit->mov(GetHostReg64(temp.host_reg), reinterpret_cast<size_t>(address));
  m_emit->jmp(GetHostReg64(temp.host_reg));
}

// The label has to belong to the emitter active now; to pass between near and far code, use the
// overload taking an address.
void CodeGenerator::EmitJump(Condition condition, bool invert, LabelType* label)
{
  EmitJumpTo(m_emit, condition, invert, *label);
}

void CodeGenerator::EmitJump(Condition condition, bool invert, const void* address)
{
  EmitJumpTo(m_emit, condition, invert, address);
}

// Uses the flags as they are, so the comparison must have been emitted directly before.
void CodeGenerator::EmitConditionalBranch(Condition condition, bool invert, LabelType* label)
{
  EmitJump(condition, invert, label);
}

// Handles the conditions that depend on one value alone; the others need something to compare with
// and panic here.
void CodeGenerator::EmitConditionalBranch(Condition condition, bool invert, HostReg value, RegSize size,
                                          LabelType* label)
{
  switch (condition)
  {
    case Condition::Negative:
    case Condition::PositiveOrZero:
    case Condition::NotZero:
    case Condition::Zero:
    {
      const Xbyak::Reg reg = GetHostReg(value, size);
      // ANDing a register with itself sets the zero and sign flags without changing it, and is
      // shorter than comparing with zero.
      m_emit->test(reg, reg);
      EmitJump(condition, invert, label);
      return;
    }
    case Condition::Always:
      m_emit->jmp(*label);
      return;
    default:
      Panic("Needs a comparison value");
  }
}

// Compares and jumps. The sign and zero conditions go to the overload above, where rhs supplies
// only the width, so it must be zero or invalid.
void CodeGenerator::EmitConditionalBranch(Condition condition, bool invert, HostReg lhs, const Value& rhs,
                                          LabelType* label)
{
  switch (condition)
  {
    case Condition::Always:
      m_emit->jmp(*label);
      return;
    case Condition::Negative:
    case Condition::PositiveOrZero:
    case Condition::NotZero:
    case Condition::Zero:
      AssertMsg(!rhs.IsValid() || (rhs.IsConstant() && rhs.GetS64ConstantValue() == 0),
                "!rhs.IsValid() || (rhs.IsConstant() && rhs.GetS64ConstantValue() == 0)");
      EmitConditionalBranch(condition, invert, lhs, rhs.size, label);
      return;
    default:
      EmitCmp(lhs, rhs);
      EmitJump(condition, invert, label);
      return;
  }
}

// For targets outside the current emitter's labels. It compares in every case, so the sign and
// zero conditions describe lhs - rhs here.
void CodeGenerator::EmitConditionalBranch(Condition condition, bool invert, HostReg lhs, const Value& rhs,
                                          const void* address)
{
  EmitCmp(lhs, rhs);
  EmitJump(condition, invert, address);
}

// Jumps when the given bit of the register is 0.
void CodeGenerator::EmitBranchIfBitClear(HostReg reg, RegSize size, u8 bit, LabelType* label)
{
  const Xbyak::Reg operand = GetHostReg(reg, (size == RegSize_32 || size == RegSize_16) ? size : RegSize_8);
  // A low bit fits a TEST mask of one byte, so bit 3 is tested with 8. Higher bits use BT, which
  // copies the bit to carry.
  if (bit < 8)
  {
    m_emit->test(operand, 1u << bit);
    m_emit->je(*label);
    return;
  }
  // Carry clear: the bit is clear.
  m_emit->bt(operand, bit);
  m_emit->jae(*label);
}

// Reads the field as 32 bits, so the bit number must be below 32.
void CodeGenerator::EmitBranchIfStateBitSet(u32 offset, u8 bit, LabelType* label)
{
  m_emit->test(dword[StateField(offset)], 1u << bit);
  m_emit->jnz(*label);
}

// Must be called with the same emitter selected as for the jumps to the label, because an offset
// within one buffer means nothing in the other.
void CodeGenerator::EmitBindLabel(LabelType* label)
{
  m_emit->L(*label);
}

// Leaves the block after an exception has been raised. The counters and cached registers are
// written out without being given up, since the code that did not fault still needs them.
void CodeGenerator::EmitExceptionExit()
{
  // The raising routine set pc to the vector. The near path goes on with its own bookkeeping.
  EmitAddPendingTicks(false);
  // Guest registers are written back before the callee-saved host registers are popped, as a pop
  // replaces whatever value the host register was holding.
  m_register_cache.FlushAllGuestRegisters(false, false);
  m_register_cache.FlushLoadDelay(false);
  m_register_cache.PopCalleeSavedRegisters(false);
  EmitBranch(CodeCache::g_stub_check_events);
}

// Emits an exit taken when a routine returned true. The value must be in a register: only its low
// byte is tested, because a bool defines no more than that.
void CodeGenerator::EmitExceptionExitOnBool(const Value& value)
{
  AssertMsg(!value.IsConstant() && value.IsInHostRegister(), "!value.IsConstant() && value.IsInHostRegister()");

  const Xbyak::Reg8 flag = GetHostReg8(value.host_reg);
  m_emit->test(flag, flag);
  m_emit->jnz(GetCurrentFarCodePointer());

  // As in the slow memory paths, the flush in the exit must not alter what the cache records for
  // the near path.
  m_register_cache.PushState();
  SwitchToFarCode();
  EmitExceptionExit();
  SwitchToNearCode();
  m_register_cache.PopState();
}

} // namespace CPU::Recompiler
