// NewRec's x86-64 back end: block entry, exits and links, the interpreter fall-back, arithmetic,
// branches and the coprocessor instructions.

#include "core/cpu/cpu_newrec_compiler_x64.h"
#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/gte.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

LOG_CHANNEL(CPU::NewRec);

namespace CPU::NewRec {

using namespace Xbyak::util;

namespace {

X64Compiler s_compiler;

constexpr u32 Rt(u32 bits)
{
  return (bits >> 16) & 31;
}
constexpr u32 Rd(u32 bits)
{
  return (bits >> 11) & 31;
}
constexpr u32 SImm(u32 bits)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(bits & 0xFFFF)));
}

s32 StateOffset(const void* field)
{
  return static_cast<s32>(static_cast<const u8*>(field) - reinterpret_cast<const u8*>(&g_state));
}

Xbyak::Address StateDword(const void* field)
{
  return dword[rbp + StateOffset(field)];
}

Xbyak::Address StateByte(const void* field)
{
  return byte[rbp + StateOffset(field)];
}

Xbyak::Reg32 R32(u32 reg)
{
  return Xbyak::Reg32(static_cast<int>(reg));
}

Xbyak::Reg64 R64(u32 reg)
{
  return Xbyak::Reg64(static_cast<int>(reg));
}

Xbyak::Reg8 R8b(u32 reg)
{
  return Xbyak::Reg8(static_cast<int>(reg), reg >= 4);
}

bool FastmemInUse()
{
  return g_settings.cpu_fastmem_mode != CPUFastmemMode::Disabled;
}

// The template allows fastmem and the bus has a fastmem view: the access goes inline.
bool InlineAccess(bool use_fastmem)
{
  return use_fastmem && Bus::g_fastmem_mode != CPUFastmemMode::Disabled;
}

// Each instruction pays the fetch of the word after it, as the interpreter's does: the branch the slot's,
// the slot the one the branch leads to.
const void* BranchInterpreter()
{
  if (!g_settings.gpu_pgxp_enable)
    return CodeCache::HostFunction(&InterpretBranchAndDelaySlotNoPGXP);
  return CodeCache::HostFunction(g_settings.gpu_pgxp_cpu ? &InterpretBranchAndDelaySlotPGXPCPU :
                                                           &InterpretBranchAndDelaySlotPGXPMemory);
}

// The fetch time of the word after a delay slot, when both ways out of the branch at `pc` are known
// when compiling and cost the same: a jump through a register in cached code is taken as cached (a
// target in KSEG1 is charged and tested for events at the exit).
std::optional<u32> SlotOutcomeFetchTicks(u32 bits, u32 pc, bool cached_block)
{
  const auto ticks = [](u32 address) { return ((address >> 29) == 5) ? CodeCache::GetUncachedFetchTicks(address) : 0u; };
  const u32 op = bits >> 26;
  if (op == 0x02u || op == 0x03u)
    return ticks(((pc + 4) & 0xF0000000u) | ((bits & 0x03FFFFFFu) << 2));
  if (op == 0x00u)
    return cached_block ? std::optional<u32>(0) : std::nullopt;
  const u32 taken = ticks(pc + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(bits & 0xFFFFu))) << 2));
  return (taken == ticks(pc + 8)) ? std::optional<u32>(taken) : std::nullopt;
}

constexpr u32 NO_LOAD = NO_GUEST_REG;
// An inline fastmem access spans at least a JMP rel32, which a backpatch writes over it.
constexpr u32 BACKPATCH_JUMP_SIZE = 5;
constexpr u32 EXCEPTION_INT = 0;
constexpr u32 EXCEPTION_ADEL = 4;
constexpr u32 EXCEPTION_CPU = 11;
constexpr u32 EXCEPTION_OV = 12;

// Cop0 registers with a state word.
const Cop0Reg* LookupCop0Reg(u32 reg)
{
  return (reg < std::size(Cop0RegTable) && Cop0RegTable[reg].field) ? &Cop0RegTable[reg] : nullptr;
}

constexpr u32 GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14;

u32 GteIndex(u32 bits)
{
  return Rd(bits) + ((bits & (1u << 22)) ? 32 : 0);
}

} // namespace

Compiler* g_compiler = &s_compiler;

bool CanCompileBlocks()
{
  return true;
}

// Runs in the fault handler, with the block stopped at the access: the thunk goes to the free far
// code, and the access's first five bytes become a jump to it.
void BackpatchLoadStore(void* host_pc, const CodeCache::LoadStoreBackpatchInfo& info)
{
  const s32 cycles = info.cycles;
  const s32 ticks_before = info.is_load ? (cycles - static_cast<s32>(Bus::RAM_READ_TICKS)) : cycles;
  u8* const thunk = CodeCache::GetFreeFarCodePointer();
  const u32 size = CompileLoadStoreThunk(thunk, CodeCache::GetFreeFarCodeSpace(), host_pc, info.code_size,
                                         ticks_before, cycles, info.saved_host_regs, info.address_reg, info.data_reg,
                                         static_cast<Bus::MemoryAccessSize>(info.access_size), info.is_signed,
                                         info.is_load);

  u8* const code = static_cast<u8*>(host_pc);
  const s32 displacement =
    static_cast<s32>(reinterpret_cast<intptr_t>(thunk) - reinterpret_cast<intptr_t>(code + 5));
  code[0] = 0xE9;
  std::memcpy(code + 1, &displacement, sizeof(displacement));
  if (size != 0)
    CodeCache::CommitFarCode(size);
}

X64Compiler::X64Compiler() = default;
X64Compiler::~X64Compiler() = default;

// --- Emitters and simple operations ----------------------------------------------------------------

const void* X64Compiler::GetCurrentCodePointer()
{
  return m_emit->getCurr();
}

void X64Compiler::Reset(CodeCache::Block* block, u8* code_buffer, u32 code_buffer_space, u8* far_code_buffer,
                        u32 far_code_space)
{
  Compiler::Reset(block, code_buffer, code_buffer_space, far_code_buffer, far_code_space);
  m_near = std::make_unique<Xbyak::CodeGenerator>(code_buffer_space, code_buffer);
  m_far = std::make_unique<Xbyak::CodeGenerator>(far_code_space, far_code_buffer);
  m_emit = m_near.get();
  const CodeCache::InstructionInfo* infos = block->Infos();
  m_block_stores =
    std::any_of(infos, infos + block->size, [](const CodeCache::InstructionInfo& info) { return info.is_store; });
  m_branch_checked_through_delay_slot = false;

  // RAX, RCX, RDX and R8 are scratch, RSI and RDI call arguments; RBX is the fastmem base when in use.
  const bool fastmem = FastmemInUse();
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    const bool usable = (i == X64::RBX && !fastmem) || (i >= X64::R9);
    SetHostRegProperties(i, usable, usable && X64::IsCalleeSaved(static_cast<u8>(i)));
  }
}

void X64Compiler::SwitchToFarCode()
{
  m_emit = m_far.get();
}

void X64Compiler::SwitchToNearCode()
{
  m_emit = m_near.get();
}

const char* X64Compiler::GetHostRegName(u32 reg) const
{
  static constexpr const char* names[NUM_HOST_REGS] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                                       "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  return (reg < NUM_HOST_REGS) ? names[reg] : "UNKNOWN";
}

void X64Compiler::LoadHostRegWithConstant(u32 reg, u32 value)
{
  m_emit->mov(R32(reg), value);
}

void X64Compiler::LoadHostRegFromState(u32 reg, const void* field)
{
  m_emit->mov(R32(reg), StateDword(field));
}

void X64Compiler::StoreConstantToState(u32 value, const void* field)
{
  m_emit->mov(StateDword(field), value);
}

void X64Compiler::StoreHostRegToState(u32 reg, const void* field)
{
  m_emit->mov(StateDword(field), R32(reg));
}

void X64Compiler::CopyHostReg(u32 dst, u32 src)
{
  if (dst != src)
    m_emit->mov(R32(dst), R32(src));
}

Xbyak::Address X64Compiler::GuestRegAddress(u32 guest_reg) const
{
  return StateDword(&g_state.r[guest_reg]);
}

std::optional<u32> X64Compiler::GuestHostReg(u32 guest_reg) const
{
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    const HostRegSlot& slot = m_host_regs[i];
    if ((slot.state & HostRegState::Busy) && slot.role == HostRegRole::GuestReg && slot.guest_reg == guest_reg)
      return i;
  }
  return std::nullopt;
}

void X64Compiler::MoveGuestRegToReg(const Xbyak::Reg32& dst, u32 guest_reg)
{
  if (const std::optional<u32> host = GuestHostReg(guest_reg))
    m_emit->mov(dst, R32(*host));
  else if (IsConstant(guest_reg))
    m_emit->mov(dst, GetConstant(guest_reg));
  else
    m_emit->mov(dst, GuestRegAddress(guest_reg));
}

// From the operand's host register (nothing when it is dst), its known constant, or the CPU state.
void X64Compiler::MoveOperandToReg(const Xbyak::Reg32& dst, bool in_host, u32 host_reg, bool is_const, u32 guest_reg)
{
  if (in_host)
  {
    if (static_cast<u32>(dst.getIdx()) != host_reg)
      m_emit->mov(dst, R32(host_reg));
  }
  else if (is_const)
  {
    const u32 value = GetConstant(guest_reg);
    if (value == 0)
      m_emit->xor_(dst, dst);
    else
      m_emit->mov(dst, value);
  }
  else
  {
    m_emit->mov(dst, GuestRegAddress(guest_reg));
  }
}

void X64Compiler::MoveSToReg(const Xbyak::Reg32& dst, CompileOperands cf)
{
  MoveOperandToReg(dst, cf.s_in_host, cf.host_s, cf.s_const, cf.guest_s);
}

void X64Compiler::MoveTToReg(const Xbyak::Reg32& dst, CompileOperands cf)
{
  MoveOperandToReg(dst, cf.t_in_host, cf.host_t, cf.t_const, cf.guest_t);
}

Xbyak::Reg32 X64Compiler::MoveSToT(CompileOperands cf)
{
  const Xbyak::Reg32 t = R32(cf.host_t);
  MoveSToReg(t, cf);
  return t;
}

u32 X64Compiler::NextPC() const
{
  return (m_in_delay_slot && m_delay_slot_taken) ? m_delay_slot_target : m_compiler_pc;
}

u32 X64Compiler::CauseBits(u32 code) const
{
  u32 cause = (code << 2) | ((GetInstructionBits() & 0x0C000000u) << 2);
  if (m_in_delay_slot)
    cause |= 0x80000000u | (m_delay_slot_taken ? 0x40000000u : 0u);
  return cause;
}

// --- Block prologue --------------------------------------------------------------------------------

void X64Compiler::EmitBlockCodeCheck(const void* ram_ptr, const void* shadow_ptr, u32 size)
{
  const void* discard = CodeCache::g_stub_discard_block;
  m_emit->mov(rcx, reinterpret_cast<size_t>(ram_ptr));
  m_emit->mov(rdx, reinterpret_cast<size_t>(shadow_ptr));

  u32 offset = 0;
  if (size >= 16)
  {
    for (; size - offset >= 16; offset += 16)
    {
      if (offset == 0)
      {
        m_emit->movups(xmm0, ptr[rcx + offset]);
        m_emit->pcmpeqd(xmm0, ptr[rdx + offset]);
        continue;
      }
      m_emit->movups(xmm1, ptr[rcx + offset]);
      m_emit->pcmpeqd(xmm1, ptr[rdx + offset]);
      m_emit->pand(xmm0, xmm1);
    }
    m_emit->movmskps(eax, xmm0);
    m_emit->cmp(eax, 0xF);
    m_emit->jne(discard);
  }
  if (size - offset >= 8)
  {
    m_emit->mov(r8, qword[rcx + offset]);
    m_emit->cmp(r8, qword[rdx + offset]);
    m_emit->jne(discard);
    offset += 8;
  }
  if (size - offset >= 4)
  {
    m_emit->mov(r8d, dword[rcx + offset]);
    m_emit->cmp(r8d, dword[rdx + offset]);
    m_emit->jne(discard);
  }
}

void X64Compiler::EmitFetchTiming()
{
  const Xbyak::Address pending_ticks = StateDword(&g_state.pending_ticks);
  if (m_block->flags & CodeCache::BlockFlags::UsesICache)
  {
    if (m_block->icache_lines == 0)
      return;
    m_emit->lea(rcx, ptr[rbp + StateOffset(&g_state.icache_tags)]);
    u32 address = m_block->pc & ~(ICACHE_LINE_SIZE - 1);
    for (u32 i = 0; i < m_block->icache_lines; i++, address += ICACHE_LINE_SIZE)
    {
      const s32 fill_ticks = static_cast<s32>(CodeCache::GetICacheLineFillTicks(address));
      if (fill_ticks <= 0)
        continue;
      // A fill is charged in far code: a line already tagged runs on without a taken jump.
      const Xbyak::Address tag = dword[rcx + ((address >> 4) & 0xFF) * 4];
      m_emit->cmp(tag, address);
      m_emit->jne(m_far->getCurr());
      const u8* tagged = m_near->getCurr();
      m_far->mov(tag, address);
      m_far->add(pending_ticks, fill_ticks);
      m_far->jmp(tagged);
    }
    return;
  }

  // Uncached code pays each fetch with its instruction: BIOS code at the word time it reads as it runs,
  // other code with its instruction's cycle.
}

void X64Compiler::EmitBiosFetchCharge()
{
  const void* access_time = GetFetchMemoryAccessTimePtr();
  if (!access_time)
    return;
  m_emit->mov(eax, dword[rip + access_time]);
  m_emit->add(StateDword(&g_state.pending_ticks), eax);
}

// --- Calls, timing hooks and the flush -------------------------------------------------------------

void X64Compiler::EmitCall(const void* func, s32 arg1, s32 arg2, s32 arg3)
{
  const s32 args[] = {arg1, arg2, arg3};
  for (u32 i = 0; i < std::size(args); i++)
  {
    if (args[i] >= 0 && static_cast<u8>(args[i]) != X64::ARGUMENT_REGISTERS[i])
      m_emit->mov(Xbyak::Reg64(X64::ARGUMENT_REGISTERS[i]), Xbyak::Reg64(args[i]));
  }
  m_emit->call(func);
}

// A delay slot whose only cost is its own cycle, known when the block is compiled: register arithmetic,
// shifts, compares and immediates. Memory accesses, stalls, coprocessor moves and calls may add ticks
// or move the next event while they run.
bool X64Compiler::DelaySlotHasFixedTiming() const
{
  if (m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming)
    return false;
  const u32 bits = m_inst[1];
  const u32 op = bits >> 26;
  if (op != 0)
    return op >= 0x08u && op <= 0x0Fu; // addi .. lui
  const u32 funct = bits & 0x3Fu;
  const bool shift = funct <= 0x07u && funct != 0x01u && funct != 0x05u;
  const bool alu = (funct >= 0x20u && funct <= 0x27u) || funct == 0x2Au || funct == 0x2Bu; // add .. nor, slt, sltu
  return shift || alu;
}

void X64Compiler::EmitBranchEventCheck()
{
  // With a delay slot of fixed timing the check looks one cycle further: an event due at the slot is
  // run by the interpreter there, as one due at the branch, and the exits after the slot need no test.
  const std::optional<u32> outcome_ticks = SlotOutcomeFetchTicks(
    GetInstructionBits(), m_current_pc, (m_block->flags & CodeCache::BlockFlags::UsesICache) != 0);
  m_branch_checked_through_delay_slot = DelaySlotHasFixedTiming() && outcome_ticks.has_value();
  const s32 checked_cycles =
    m_cycles + (m_branch_checked_through_delay_slot ? 1 + static_cast<s32>(*outcome_ticks) : 0);
  m_emit->mov(ecx, StateDword(&g_state.pending_ticks));
  if (checked_cycles == 1)
    m_emit->inc(ecx);
  else if (checked_cycles > 1)
    m_emit->add(ecx, checked_cycles);
  m_emit->cmp(ecx, StateDword(&g_state.downcount));

  // The interpreter runs the branch and its delay slot, charging the branch's cycle itself; in far code,
  // so that the block runs on without a taken jump.
  m_emit->jge(m_far->getCurr());
  SwitchToFarCode();
  PushHostState();
  // The branch's cycle and the slot's fetch are the interpreter's to charge.
  m_cycles -= 1 + static_cast<s32>(FetchTicks(m_current_pc + 4));
  Flush(FlushFlag::GteDoneCycle | FlushFlag::LoadDelay | FlushFlag::Cycles | FlushFlag::GuestRegs);
  // BIOS code paid the slot's fetch as the branch started: the interpreter pays it again.
  if (m_block->flags & CodeCache::BlockFlags::DynamicBiosFetchTiming)
  {
    if (const void* access_time = GetFetchMemoryAccessTimePtr())
    {
      m_emit->mov(eax, dword[rip + access_time]);
      m_emit->sub(StateDword(&g_state.pending_ticks), eax);
    }
  }
  m_emit->mov(edi, m_current_pc);
  m_emit->mov(esi, GetInstructionBits());
  m_emit->mov(edx, m_inst[1]);
  m_emit->call(BranchInterpreter());
  m_emit->jmp(CodeCache::g_stub_check_events, Xbyak::CodeGenerator::T_NEAR);
  PopHostState();
  SwitchToNearCode();
}

void X64Compiler::EmitDueEventExit()
{
  EmitEventTestExit(0, CodeCache::g_stub_run_events);
}

void X64Compiler::EmitRunEventTest(u32 run_ticks, bool at_entry)
{
  if (!at_entry)
  {
    EmitEventTestExit(run_ticks, CodeCache::g_stub_check_events);
    return;
  }
  EmitEventTest(run_ticks);
  SwitchToFarCode();
  m_emit->mov(rdi, reinterpret_cast<uintptr_t>(m_block));
  m_emit->call(CodeCache::HostFunction(CodeCache::GetExecuteBlockFunction()));
  m_emit->jmp(CodeCache::g_stub_check_events, Xbyak::CodeGenerator::T_NEAR);
  SwitchToNearCode();
}

void X64Compiler::EmitEventTest(u32 ticks_ahead)
{
  const s32 ticks = m_cycles + static_cast<s32>(ticks_ahead);
  m_emit->mov(ecx, StateDword(&g_state.pending_ticks));
  if (ticks > 0)
    m_emit->add(ecx, ticks);
  m_emit->cmp(ecx, StateDword(&g_state.downcount));
  m_emit->jge(m_far->getCurr());
}

void X64Compiler::EmitEventTestExit(u32 ticks_ahead, const void* events_stub)
{
  EmitEventTest(ticks_ahead);
  SwitchToFarCode();
  PushHostState();
  if (m_dirty_pc)
    m_emit->mov(StateDword(&g_state.pc), m_compiler_pc);
  m_dirty_pc = false;
  Flush(0xFFFFE31Fu & ~static_cast<u32>(FlushFlag::LoadDelayFromState));
  EmitBlockExit(m_compiler_pc, false, events_stub);
  PopHostState();
  SwitchToNearCode();
}

// The multiplier's completion tick, inline: 7, 10 or 14 ticks by the magnitude of rs (its complement
// when negative and signed), counted from the instruction's tick.
void X64Compiler::EmitMultTiming(bool sign, u32 guest_reg)
{
  const Xbyak::Address completion = StateDword(&g_state.muldiv_completion_tick);
  if (IsConstant(guest_reg) && !GuestHostReg(guest_reg).has_value())
  {
    m_emit->mov(ecx, StateDword(&g_state.pending_ticks));
    m_emit->add(ecx, static_cast<u32>(std::max(m_cycles, 0)) + GetMultiplyTicks(sign, GetConstant(guest_reg)));
    m_emit->mov(completion, ecx);
    return;
  }

  MoveGuestRegToReg(r8d, guest_reg);
  if (sign)
  {
    m_emit->mov(edx, r8d);
    m_emit->sar(edx, 31);
    m_emit->xor_(r8d, edx);
  }
  m_emit->mov(ecx, 7);
  m_emit->mov(edx, 10);
  m_emit->cmp(r8d, 0x800);
  m_emit->cmovae(ecx, edx);
  m_emit->mov(edx, 14);
  m_emit->cmp(r8d, 0x100000);
  m_emit->cmovae(ecx, edx);
  m_emit->add(ecx, StateDword(&g_state.pending_ticks));
  if (m_cycles > 0)
    m_emit->add(ecx, static_cast<u32>(m_cycles));
  m_emit->mov(completion, ecx);
}

void X64Compiler::EmitDivTiming()
{
  m_emit->mov(ecx, StateDword(&g_state.pending_ticks));
  m_emit->add(ecx, static_cast<u32>(std::max(m_cycles, 0)) + DIVIDE_TICKS);
  m_emit->mov(StateDword(&g_state.muldiv_completion_tick), ecx);
}

// pending_ticks = max(pending_ticks, muldiv_completion_tick), compared unsigned as the interpreter does.
void X64Compiler::EmitMulDivStall()
{
  Flush(FlushFlag::GteDoneCycle);
  const Xbyak::Address pending_ticks = StateDword(&g_state.pending_ticks);
  m_emit->mov(ecx, pending_ticks);
  if (m_cycles == 1)
    m_emit->inc(ecx);
  else if (m_cycles > 1)
    m_emit->add(ecx, m_cycles);
  if (m_cycles >= 1)
  {
    m_gte_done_cycle = std::max(m_gte_done_cycle - m_cycles, 0);
    m_cycles = 0;
  }
  m_emit->mov(edx, StateDword(&g_state.muldiv_completion_tick));
  m_emit->cmp(edx, ecx);
  m_emit->cmova(ecx, edx);
  m_emit->mov(pending_ticks, ecx);
}

void X64Compiler::EmitCallWithGuestRegs(const void* func, u32 arg1, u32 arg2_reg, u32 arg3_reg)
{
  Flush(FlushFlag::FreeCallerSaved);
  if (arg2_reg != NO_GUEST_REG)
    MoveGuestRegToReg(esi, arg2_reg);
  if (arg3_reg != NO_GUEST_REG)
    MoveGuestRegToReg(edx, arg3_reg);
  m_emit->mov(edi, arg1);
  m_emit->call(func);
}

void X64Compiler::Flush(u32 flags)
{
  Compiler::Flush(flags);
  const Xbyak::Address pending_ticks = StateDword(&g_state.pending_ticks);

  if ((flags & FlushFlag::Pc) && m_dirty_pc)
  {
    m_emit->mov(StateDword(&g_state.pc), NextPC());
    m_dirty_pc = false;
  }

  if (flags & FlushFlag::InstructionBits)
  {
    m_emit->mov(StateDword(&g_state.executing_instruction), GetInstructionBits());
    m_emit->mov(StateDword(&g_state.executing_pc), m_current_pc);
    m_emit->mov(StateByte(&g_state.executing_in_delay_slot), m_in_delay_slot ? 1 : 0);
    m_emit->mov(StateByte(&g_state.executing_after_taken_branch), (m_in_delay_slot && m_delay_slot_taken) ? 1 : 0);
  }

  if ((flags & FlushFlag::LoadDelayFromState) && m_load_delay_in_state)
  {
    // The slot is empty on nearly every block entry: the landing goes to far code.
    const bool in_far_code = (m_emit == m_far.get());
    const void* resume = nullptr;
    if (!in_far_code)
    {
      m_emit->cmp(StateByte(&g_state.delayed_load_reg), NO_LOAD);
      m_emit->jne(m_far->getCurr());
      resume = m_near->getCurr();
      SwitchToFarCode();
    }
    m_emit->movzx(ecx, StateByte(&g_state.delayed_load_reg));
    m_emit->mov(edx, StateDword(&g_state.delayed_load_value));
    m_emit->mov(dword[rbp + rcx * 4 + StateOffset(&g_state.r)], edx);
    m_emit->mov(StateByte(&g_state.delayed_load_reg), NO_LOAD);
    // The load may have landed in a register held clean in a host register.
    for (u32 i = 0; i < NUM_HOST_REGS; i++)
    {
      const HostRegSlot& slot = m_host_regs[i];
      if ((slot.state & (HostRegState::Busy | HostRegState::Loaded | HostRegState::Dirty)) ==
            (HostRegState::Busy | HostRegState::Loaded) &&
          slot.role == HostRegRole::GuestReg)
        m_emit->mov(R32(i), GuestRegAddress(slot.guest_reg));
    }
    if (!in_far_code)
    {
      m_emit->jmp(resume);
      SwitchToNearCode();
    }
    m_load_delay_in_state = false;
  }

  if ((flags & FlushFlag::LoadDelay) && m_load_delay_register != NO_GUEST_REG)
  {
    if (m_load_delay_value_register != NO_HOST_REG)
    {
      const u32 h = m_load_delay_value_register;
      FlushHostReg(h);
      FreeHostReg(h);
      m_load_delay_value_register = NO_HOST_REG;
    }
    m_emit->mov(StateByte(&g_state.delayed_load_reg), m_load_delay_register);
    m_load_delay_register = NO_GUEST_REG;
    m_load_delay_in_state = true;
  }

  if ((flags & FlushFlag::GteStallFromState) && m_gte_completion_in_state)
  {
    m_emit->mov(ecx, pending_ticks);
    m_emit->mov(edx, StateDword(&g_state.gte_completion_tick));
    if (m_cycles == 1)
      m_emit->inc(ecx);
    else if (m_cycles > 1)
      m_emit->add(ecx, m_cycles);
    m_cycles = 0;
    m_emit->cmp(edx, ecx);
    m_emit->cmova(ecx, edx);
    m_emit->mov(pending_ticks, ecx);
    m_gte_completion_in_state = false;
  }

  if ((flags & FlushFlag::GteDoneCycle) && m_cycles < m_gte_done_cycle)
  {
    m_emit->mov(ecx, pending_ticks);
    if ((flags & FlushFlag::Cycles) && m_cycles > 0)
    {
      m_emit->add(ecx, m_cycles);
      m_emit->mov(pending_ticks, ecx);
      m_gte_done_cycle -= m_cycles;
      m_cycles = 0;
    }
    if (m_gte_done_cycle == 1)
      m_emit->inc(ecx);
    else
      m_emit->add(ecx, m_gte_done_cycle);
    m_emit->mov(StateDword(&g_state.gte_completion_tick), ecx);
    m_gte_done_cycle = 0;
    m_gte_completion_in_state = true;
  }

  if ((flags & FlushFlag::Cycles) && m_cycles >= 1)
  {
    if (m_cycles == 1)
      m_emit->inc(pending_ticks);
    else
      m_emit->add(pending_ticks, m_cycles);
    m_gte_done_cycle = std::max(m_gte_done_cycle - m_cycles, 0);
    m_cycles = 0;
  }
}

// The interpreter's pipeline step after an instruction: the pending load lands (an empty slot
// writes the spare word), and the instruction's own load takes its place.
void X64Compiler::EmitCommitLoadDelay()
{
  m_emit->movzx(ecx, StateByte(&g_state.delayed_load_reg));
  m_emit->mov(edx, StateDword(&g_state.delayed_load_value));
  m_emit->mov(dword[rbp + rcx * 4 + StateOffset(&g_state.r)], edx);
  m_emit->movzx(ecx, StateByte(&g_state.next_delayed_load_reg));
  m_emit->mov(edx, StateDword(&g_state.next_delayed_load_value));
  m_emit->mov(StateByte(&g_state.delayed_load_reg), cl);
  m_emit->mov(StateDword(&g_state.delayed_load_value), edx);
  m_emit->mov(StateByte(&g_state.next_delayed_load_reg), NO_LOAD);
}

void X64Compiler::Compile_Fallback()
{
  DEBUG_LOG("Compiling instruction fallback at PC=0x{:08X}, instruction=0x{:08X}", m_current_pc,
            GetInstructionBits());
  Flush(FlushFlag::ForgetSpeculation | FlushFlag::GteDoneCycle | FlushFlag::LoadDelay | FlushFlag::Cycles |
        FlushFlag::InstructionBits | FlushFlag::Pc | FlushFlag::FreeCallerSaved | FlushFlag::DropGuestRegs |
        FlushFlag::GuestRegs);
  m_emit->call(CodeCache::HostFunction(GetInterpretExecutingInstructionFunction()));
  EmitCommitLoadDelay();

  // An exception moved pc to its vector: the rest of the block must not run.
  m_emit->test(al, al);
  m_emit->jnz(m_far->getCurr());
  SwitchToFarCode();
  PushHostState();
  m_dirty_pc = false;
  EmitBlockExit(std::nullopt, true);
  PopHostState();
  SwitchToNearCode();

  m_load_delay_in_state = false;
  m_state_load_waits = true;
}

// --- Exits -----------------------------------------------------------------------------------------

// KUSEG, KSEG0 and KSEG1: other segments fail the fetch.
bool X64Compiler::IsFetchableSegment(u32 pc)
{
  const u32 segment = pc >> 29;
  return segment == 0 || segment == 4 || segment == 5;
}

// A block that stores can rewrite its own code, through the interpreter, which only invalidates it:
// its loop back to itself is a link then, which the invalidation redirects.
bool X64Compiler::BlockStores() const
{
  return m_block_stores;
}

void X64Compiler::EndBlock(const std::optional<u32>& newpc, bool do_event_test)
{
  if (newpc.has_value() && (m_dirty_pc || *newpc != m_compiler_pc))
    m_emit->mov(StateDword(&g_state.pc), *newpc);
  m_dirty_pc = false;

  // A target that cannot be fetched faults in the delay slot, as the interpreter's fetch reports it:
  // the slot's pipeline fields say so.
  if (m_info && m_info->in_branch_delay_slot && (!newpc.has_value() || !IsFetchableSegment(*newpc)))
  {
    const bool taken = !newpc.has_value() || *newpc != m_info->pc + 4;
    m_emit->mov(StateDword(&g_state.executing_pc), m_info->pc);
    m_emit->mov(StateByte(&g_state.executing_in_delay_slot), 1);
    m_emit->mov(StateByte(&g_state.executing_after_taken_branch), taken ? 1 : 0);
  }

  // A load left in the state's slot belongs to the last instruction: the next block lands it.
  Flush(0xFFFFE31Fu & ~static_cast<u32>(FlushFlag::LoadDelayFromState));
  EmitBlockExit(newpc, do_event_test && (m_exit_tests_events ||
                                         (!m_branch_checked_through_delay_slot && !EventsTestedAfterCurrentInstruction())));
}

void X64Compiler::EmitExceptionExit(u32 cause, u32 epc, bool cause_in_edi)
{
  // An exception in the delay slot of a taken branch reports the target.
  if (cause & 0x40000000u)
    Flush(FlushFlag::Pc);
  if (!cause_in_edi)
    m_emit->mov(edi, cause);
  m_emit->mov(esi, epc);
  m_emit->call(CodeCache::HostFunction(&RaiseException));
  m_dirty_pc = false;
  EmitBlockExit(std::nullopt, true);
}

void X64Compiler::EndBlockWithException(u32 exception_code, const std::optional<u32>& exception_pc)
{
  Flush(0xFFFFE79Fu);
  if (exception_pc.has_value())
    EmitExceptionExit(exception_code << 2, *exception_pc);
  else
    EmitExceptionExit(CauseBits(exception_code), m_current_pc);
}

void X64Compiler::EmitBlockExit(const std::optional<u32>& newpc, bool do_event_test, const void* events_stub)
{
  const s32 c = m_cycles;
  const s32 g = m_gte_done_cycle;
  m_cycles = 0;
  m_gte_done_cycle = 0;
  m_block_ended = true;

  const Xbyak::Address pending_ticks = StateDword(&g_state.pending_ticks);
  if (do_event_test || c < g)
  {
    m_emit->mov(ecx, pending_ticks);
    if (c > 0)
      m_emit->add(ecx, c);
    if (c < g)
    {
      m_emit->mov(edx, ecx);
      if (g - c == 1)
        m_emit->inc(edx);
      else
        m_emit->add(edx, g - c);
      m_emit->mov(StateDword(&g_state.gte_completion_tick), edx);
    }
    if (do_event_test)
      m_emit->cmp(ecx, StateDword(&g_state.downcount));
    if (c > 0)
      m_emit->mov(pending_ticks, ecx);
    if (do_event_test)
      m_emit->jge(CodeCache::g_stub_run_events);
  }
  else if (c == 1)
  {
    m_emit->inc(pending_ticks);
  }
  else if (c > 1)
  {
    m_emit->add(pending_ticks, c);
  }
  if (events_stub)
  {
    m_emit->jmp(events_stub, Xbyak::CodeGenerator::T_NEAR);
    return;
  }

  if (!newpc.has_value())
  {
    // An exit to a pc known only at run time (a return, a call through a pointer) jumps through its
    // own copy of the dispatcher, so that each has its own prediction; far code and the seldom run exit
    // to a KSEG1 target share one.
    if (m_emit == m_near.get() && !m_exit_tests_events)
      X64::EmitDispatch(*m_emit);
    else
      m_emit->jmp(CodeCache::g_stub_dispatch);
  }
  else if (*newpc == m_block->pc && !BlockStores())
  {
    m_emit->jmp(m_near->getCode());
  }
  else if (g_settings.cpu_recompiler_block_linking)
  {
    void* site = const_cast<u8*>(m_emit->getCurr());
    const void* destination = CodeCache::AddBlockLink(m_block, site, *newpc);
    m_emit->jmp(destination, Xbyak::CodeGenerator::T_NEAR);
  }
  else
  {
    m_emit->jmp(CodeCache::g_stub_dispatch, Xbyak::CodeGenerator::T_NEAR);
  }
}

const void* X64Compiler::EndCompile(u32* code_size, u32* far_code_size)
{
  const void* code = m_near->getCode();
  *code_size = static_cast<u32>(m_near->getSize());
  *far_code_size = static_cast<u32>(m_far->getSize());
  if (!X64::CheckBlockEncoding(*m_near, *m_far, m_block->pc))
  {
    CodeCache::RemoveBlockLinks(m_block);
    code = nullptr;
    *code_size = 0;
    *far_code_size = 0;
  }
  m_emit = nullptr;
  m_near.reset();
  m_far.reset();
  return code;
}

// --- Arithmetic ------------------------------------------------------------------------------------

namespace {

enum AluKind
{
  ALU_ADD,
  ALU_SUB,
  ALU_AND,
  ALU_OR,
  ALU_XOR,
};

void EmitAlu(Xbyak::CodeGenerator* e, AluKind kind, const Xbyak::Operand& d, const Xbyak::Operand& s)
{
  switch (kind)
  {
    case ALU_ADD: e->add(d, s); break;
    case ALU_SUB: e->sub(d, s); break;
    case ALU_AND: e->and_(d, s); break;
    case ALU_OR: e->or_(d, s); break;
    case ALU_XOR: e->xor_(d, s); break;
  }
}

void EmitAluImm(Xbyak::CodeGenerator* e, AluKind kind, const Xbyak::Operand& d, u32 imm)
{
  switch (kind)
  {
    case ALU_ADD: e->add(d, imm); break;
    case ALU_SUB: e->sub(d, imm); break;
    case ALU_AND: e->and_(d, imm); break;
    case ALU_OR: e->or_(d, imm); break;
    case ALU_XOR: e->xor_(d, imm); break;
  }
}

} // namespace

template<typename RegOp, typename ImmOp>
void X64Compiler::Compile_two_operand(CompileOperands cf, bool commutative, bool overflow, RegOp reg_op, ImmOp imm_op)
{
  const Xbyak::Reg32 d = R32(cf.host_d);
  bool emitted = true;
  if (cf.s_in_host && cf.t_in_host)
  {
    const Xbyak::Reg32 s = R32(cf.host_s), t = R32(cf.host_t);
    if (cf.host_d == cf.host_s)
    {
      reg_op(d, t);
    }
    else if (cf.host_d != cf.host_t)
    {
      m_emit->mov(d, s);
      reg_op(d, t);
    }
    else if (commutative)
    {
      reg_op(d, s);
    }
    else
    {
      m_emit->mov(ecx, t);
      m_emit->mov(d, s);
      reg_op(d, ecx);
    }
  }
  else if (commutative && (cf.s_const || cf.t_const))
  {
    u32 value;
    if (cf.s_const)
    {
      MoveTToReg(d, cf);
      value = GetConstant(cf.guest_s);
    }
    else
    {
      MoveSToReg(d, cf);
      value = GetConstant(cf.guest_t);
    }
    if (value != 0)
      imm_op(d, value);
    else
      emitted = false;
  }
  else if (cf.t_const)
  {
    MoveSToReg(d, cf);
    const u32 value = GetConstant(cf.guest_t);
    if (value != 0)
      imm_op(d, value);
    else
      emitted = false;
  }
  else
  {
    // S constant or in the state, T in a register or in the state: S goes to D first.
    if (cf.t_in_host && cf.host_d == cf.host_t)
    {
      m_emit->mov(ecx, R32(cf.host_t));
      MoveSToReg(d, cf);
      reg_op(d, ecx);
    }
    else
    {
      MoveSToReg(d, cf);
      if (cf.t_in_host)
        reg_op(d, R32(cf.host_t));
      else
        reg_op(d, GuestRegAddress(cf.guest_t));
    }
  }
  if (overflow && emitted)
    EmitOverflowTrap(cf.host_d);
}

void X64Compiler::Compile_addsub_op(CompileOperands cf, bool is_sub, bool overflow)
{
  const AluKind kind = is_sub ? ALU_SUB : ALU_ADD;
  Compile_two_operand(
    cf, !is_sub, overflow, [&](const Xbyak::Reg32& d, const Xbyak::Operand& s) { EmitAlu(m_emit, kind, d, s); },
    [&](const Xbyak::Reg32& d, u32 imm) { EmitAluImm(m_emit, kind, d, imm); });
}

void X64Compiler::Compile_logical_op(CompileOperands cf, int kind)
{
  const AluKind alu = static_cast<AluKind>(kind);
  Compile_two_operand(
    cf, true, false, [&](const Xbyak::Reg32& d, const Xbyak::Operand& s) { EmitAlu(m_emit, alu, d, s); },
    [&](const Xbyak::Reg32& d, u32 imm) { EmitAluImm(m_emit, alu, d, imm); });
}

void X64Compiler::EmitOverflowTrap(u32 result_reg)
{
  m_emit->jo(m_far->getCurr());
  SwitchToFarCode();
  PushHostState();
  // The overflowed value never reaches the guest register.
  FreeHostReg(result_reg);
  Flush(0xFFFFE79Fu);
  EmitExceptionExit(CauseBits(EXCEPTION_OV), m_current_pc);
  PopHostState();
  SwitchToNearCode();
}

void X64Compiler::Compile_add(CompileOperands cf)
{
  Compile_addsub_op(cf, false, true);
}

void X64Compiler::Compile_addu(CompileOperands cf)
{
  Compile_addsub_op(cf, false, false);
}

void X64Compiler::Compile_sub(CompileOperands cf)
{
  Compile_addsub_op(cf, true, true);
}

void X64Compiler::Compile_subu(CompileOperands cf)
{
  Compile_addsub_op(cf, true, false);
}

void X64Compiler::Compile_and(CompileOperands cf)
{
  const Xbyak::Reg32 d = R32(cf.host_d);
  if (cf.guest_s == cf.guest_t)
    MoveSToReg(d, cf);
  else if ((cf.s_const && GetConstant(cf.guest_s) == 0) || (cf.t_const && GetConstant(cf.guest_t) == 0))
    m_emit->xor_(d, d);
  else
    Compile_logical_op(cf, ALU_AND);
}

void X64Compiler::Compile_or(CompileOperands cf)
{
  const Xbyak::Reg32 d = R32(cf.host_d);
  if (cf.s_const && GetConstant(cf.guest_s) == 0)
    MoveTToReg(d, cf);
  else if ((cf.t_const && GetConstant(cf.guest_t) == 0) || cf.guest_s == cf.guest_t)
    MoveSToReg(d, cf);
  else
    Compile_logical_op(cf, ALU_OR);
}

void X64Compiler::Compile_xor(CompileOperands cf)
{
  const Xbyak::Reg32 d = R32(cf.host_d);
  if (cf.guest_s == cf.guest_t)
    m_emit->xor_(d, d);
  else if (cf.s_const && GetConstant(cf.guest_s) == 0)
    MoveTToReg(d, cf);
  else if (cf.t_const && GetConstant(cf.guest_t) == 0)
    MoveSToReg(d, cf);
  else
    Compile_logical_op(cf, ALU_XOR);
}

void X64Compiler::Compile_nor(CompileOperands cf)
{
  Compile_or(cf);
  m_emit->not_(R32(cf.host_d));
}

void X64Compiler::Compile_shift(CompileOperands cf, int kind, bool variable)
{
  const Xbyak::Reg32 d = R32(cf.host_d);
  const auto shift = [&](const auto& amount) {
    switch (kind)
    {
      case 0: m_emit->shl(d, amount); break;
      case 1: m_emit->shr(d, amount); break;
      default: m_emit->sar(d, amount); break;
    }
  };
  if (!variable)
  {
    MoveTToReg(d, cf);
    const int amount = static_cast<int>((GetInstructionBits() >> 6) & 31);
    if (amount != 0)
      shift(amount);
    return;
  }
  if (cf.s_const)
  {
    MoveTToReg(d, cf);
    shift(static_cast<int>(GetConstant(cf.guest_s) & 0xFF));
    return;
  }
  MoveSToReg(ecx, cf);
  MoveTToReg(d, cf);
  shift(cl);
}

void X64Compiler::Compile_sll(CompileOperands cf)
{
  Compile_shift(cf, 0, false);
}

void X64Compiler::Compile_srl(CompileOperands cf)
{
  Compile_shift(cf, 1, false);
}

void X64Compiler::Compile_sra(CompileOperands cf)
{
  Compile_shift(cf, 2, false);
}

void X64Compiler::Compile_sllv(CompileOperands cf)
{
  Compile_shift(cf, 0, true);
}

void X64Compiler::Compile_srlv(CompileOperands cf)
{
  Compile_shift(cf, 1, true);
}

void X64Compiler::Compile_srav(CompileOperands cf)
{
  Compile_shift(cf, 2, true);
}

void X64Compiler::Compile_mult_op(CompileOperands cf, bool sign)
{
  MoveSToReg(eax, cf);
  const auto multiply = [&](const Xbyak::Operand& t) {
    if (sign)
      m_emit->imul(t);
    else
      m_emit->mul(t);
  };
  if (cf.t_in_host)
  {
    multiply(R32(cf.host_t));
  }
  else if (cf.t_const)
  {
    m_emit->mov(edx, GetConstant(cf.guest_t));
    multiply(edx);
  }
  else
  {
    multiply(GuestRegAddress(cf.guest_t));
  }
  if (cf.lo_in_host)
  {
    m_emit->mov(R32(cf.host_lo), eax);
    m_emit->mov(R32(cf.host_hi), edx);
  }
  else
  {
    m_emit->mov(GuestRegAddress(GUEST_LO), eax);
    m_emit->mov(GuestRegAddress(GUEST_HI), edx);
  }
}

void X64Compiler::Compile_mult(CompileOperands cf)
{
  Compile_mult_op(cf, true);
}

void X64Compiler::Compile_multu(CompileOperands cf)
{
  Compile_mult_op(cf, false);
}

void X64Compiler::Compile_div(CompileOperands cf)
{
  Xbyak::Reg32 q = ecx;
  if (cf.t_in_host)
    q = R32(cf.host_t);
  else
    MoveTToReg(ecx, cf);
  MoveSToReg(eax, cf);
  const Xbyak::Reg32 lo = R32(cf.host_lo), hi = R32(cf.host_hi);
  constexpr auto SHORT = Xbyak::CodeGenerator::T_SHORT;

  // Neither a zero divisor nor 0x80000000 / -1 reaches the host divide, which would fault.
  Xbyak::Label nonzero, normal, done;
  m_emit->cdq();
  m_emit->test(q, q);
  m_emit->jnz(nonzero, SHORT);
  m_emit->test(eax, eax);
  m_emit->mov(hi, eax);
  m_emit->mov(lo, 1);
  m_emit->mov(eax, -1);
  m_emit->cmovns(lo, eax);
  m_emit->jmp(done, SHORT);
  m_emit->L(nonzero);
  m_emit->cmp(eax, 0x80000000u);
  m_emit->jne(normal, SHORT);
  m_emit->cmp(q, -1);
  m_emit->jne(normal, SHORT);
  m_emit->mov(lo, 0x80000000u);
  m_emit->xor_(hi, hi);
  m_emit->jmp(done, SHORT);
  m_emit->L(normal);
  m_emit->idiv(q);
  m_emit->mov(lo, eax);
  m_emit->mov(hi, edx);
  m_emit->L(done);
}

void X64Compiler::Compile_divu(CompileOperands cf)
{
  Xbyak::Reg32 q = ecx;
  if (cf.t_in_host)
    q = R32(cf.host_t);
  else
    MoveTToReg(ecx, cf);
  MoveSToReg(eax, cf);
  const Xbyak::Reg32 lo = R32(cf.host_lo), hi = R32(cf.host_hi);
  constexpr auto SHORT = Xbyak::CodeGenerator::T_SHORT;

  Xbyak::Label nonzero, done;
  m_emit->xor_(edx, edx);
  m_emit->test(q, q);
  m_emit->jnz(nonzero, SHORT);
  m_emit->mov(lo, 0xFFFFFFFFu);
  m_emit->mov(hi, eax);
  m_emit->jmp(done, SHORT);
  m_emit->L(nonzero);
  m_emit->div(q);
  m_emit->mov(lo, eax);
  m_emit->mov(hi, edx);
  m_emit->L(done);
}

void X64Compiler::Compile_slt_op(CompileOperands cf, bool sign)
{
  const Xbyak::Reg32 d = R32(cf.host_d);
  Xbyak::Reg32 r = ecx;
  if (cf.s_in_host)
    r = R32(cf.host_s);
  else
    MoveSToReg(ecx, cf);

  const bool d_is_operand = (static_cast<u32>(r.getIdx()) == cf.host_d) || (cf.t_in_host && cf.host_t == cf.host_d);
  if (!d_is_operand)
    m_emit->xor_(d, d);
  if (cf.t_in_host)
    m_emit->cmp(r, R32(cf.host_t));
  else if (cf.t_const)
    m_emit->cmp(r, GetConstant(cf.guest_t));
  else
    m_emit->cmp(r, GuestRegAddress(cf.guest_t));
  // MOV keeps the flags of the compare.
  if (d_is_operand)
    m_emit->mov(d, 0);
  if (sign)
    m_emit->setl(R8b(cf.host_d));
  else
    m_emit->setb(R8b(cf.host_d));
}

void X64Compiler::Compile_slt(CompileOperands cf)
{
  Compile_slt_op(cf, true);
}

void X64Compiler::Compile_sltu(CompileOperands cf)
{
  Compile_slt_op(cf, false);
}

void X64Compiler::Compile_slti_op(CompileOperands cf, bool sign)
{
  const bool same = cf.s_in_host && cf.t_in_host && cf.host_s == cf.host_t;
  const u32 q = cf.t_in_host ? cf.host_t : static_cast<u32>(X64::RCX);
  if (!cf.t_in_host)
    m_emit->xor_(ecx, ecx);
  else if (!same)
    m_emit->xor_(R32(q), R32(q));

  const u32 imm = SImm(GetInstructionBits());
  if (cf.s_in_host)
    m_emit->cmp(R32(cf.host_s), imm);
  else
    m_emit->cmp(GuestRegAddress(cf.guest_s), imm);
  if (same)
    m_emit->mov(R32(q), 0);
  if (sign)
    m_emit->setl(R8b(q));
  else
    m_emit->setb(R8b(q));
  if (!cf.t_in_host)
    m_emit->mov(GuestRegAddress(cf.guest_t), ecx);
}

void X64Compiler::Compile_slti(CompileOperands cf)
{
  Compile_slti_op(cf, true);
}

void X64Compiler::Compile_sltiu(CompileOperands cf)
{
  Compile_slti_op(cf, false);
}

void X64Compiler::Compile_addi(CompileOperands cf)
{
  const Xbyak::Reg32 t = MoveSToT(cf);
  const u32 imm = SImm(GetInstructionBits());
  if (imm == 0)
    return;
  m_emit->add(t, imm);
  EmitOverflowTrap(cf.host_t);
}

void X64Compiler::Compile_addiu(CompileOperands cf)
{
  const Xbyak::Reg32 t = MoveSToT(cf);
  const u32 imm = SImm(GetInstructionBits());
  if (imm != 0)
    m_emit->add(t, imm);
}

void X64Compiler::Compile_andi(CompileOperands cf)
{
  const Xbyak::Reg32 t = R32(cf.host_t);
  const u32 imm = GetInstructionBits() & 0xFFFF;
  if (imm == 0)
  {
    m_emit->xor_(t, t);
    return;
  }
  MoveSToT(cf);
  m_emit->and_(t, imm);
}

void X64Compiler::Compile_ori(CompileOperands cf)
{
  const Xbyak::Reg32 t = MoveSToT(cf);
  const u32 imm = GetInstructionBits() & 0xFFFF;
  if (imm != 0)
    m_emit->or_(t, imm);
}

void X64Compiler::Compile_xori(CompileOperands cf)
{
  const Xbyak::Reg32 t = MoveSToT(cf);
  const u32 imm = GetInstructionBits() & 0xFFFF;
  if (imm != 0)
    m_emit->xor_(t, imm);
}

// --- Branches --------------------------------------------------------------------------------------

void X64Compiler::EmitJumpTargetAlignmentCheck(const Xbyak::Reg32& target)
{
  // Checked whatever the memory-exception setting: a misaligned pc would reach the dispatcher. The
  // fault is the interpreter's: an address error on fetch at the target, BadVAddr the target.
  m_emit->test(target, 3);
  m_emit->jnz(m_far->getCurr());
  SwitchToFarCode();
  PushHostState();
  m_emit->mov(StateDword(&g_state.BadVAddr), target);
  m_emit->mov(esi, target);
  Flush(0xFFFFE79Fu);
  m_emit->mov(edi, EXCEPTION_ADEL << 2);
  m_emit->call(CodeCache::HostFunction(&RaiseException));
  m_dirty_pc = false;
  EmitBlockExit(std::nullopt, true);
  PopHostState();
  SwitchToNearCode();
}

void X64Compiler::CompileJumpRegister(CompileOperands cf, bool link)
{
  Xbyak::Reg32 target = ecx;
  if (cf.s_in_host)
    target = R32(cf.host_s);
  else
    m_emit->mov(ecx, GuestRegAddress(cf.guest_s));

  const u32 rd = Rd(GetInstructionBits());
  if (link && rd != 0)
    SetGuestConstant(rd, cf.delay_slot_hoisted ? m_compiler_pc : m_compiler_pc + 4);

  EmitJumpTargetAlignmentCheck(target);
  m_emit->mov(StateDword(&g_state.pc), target);
  // pc holds the target already; the slot only needs to know the jump is taken. The word there is paid
  // by its own segment, known only now.
  if (!(m_block->flags & CodeCache::BlockFlags::UsesICache))
  {
    EmitTargetFetchCharge();
    if (!cf.delay_slot_hoisted)
      CompileJumpDelaySlot();
    EndBlock(std::nullopt, true);
    return;
  }

  // Cached code goes on to cached code, which costs nothing to fetch: a KSEG1 target takes its own
  // copy of the slot and exit, which pays the target's fetch and tests events there.
  m_emit->lea(edx, ptr[Xbyak::Reg64(target.getIdx()) + 0x60000000]);
  m_emit->cmp(edx, 0x20000000u);
  if (cf.delay_slot_hoisted)
  {
    // The slot ran: that copy is only an exit, in far code.
    m_emit->jb(m_far->getCurr());
    SwitchToFarCode();
    PushHostState();
    EmitTargetFetchCharge();
    m_exit_tests_events = true;
    EndBlock(std::nullopt, true);
    m_exit_tests_events = false;
    PopHostState();
    SwitchToNearCode();
    EndBlock(std::nullopt, true);
    return;
  }
  Xbyak::Label uncached_target;
  m_emit->jb(uncached_target, Xbyak::CodeGenerator::T_NEAR);
  PushHostState();
  CompileJumpDelaySlot();
  EndBlock(std::nullopt, true);

  m_emit->L(uncached_target);
  PopHostState();
  EmitTargetFetchCharge();
  CompileJumpDelaySlot();
  m_exit_tests_events = true;
  EndBlock(std::nullopt, true);
  m_exit_tests_events = false;
}

void X64Compiler::CompileJumpDelaySlot()
{
  m_slot_fetch_by_exits = true;
  m_delay_slot_outcome_in_pc = true;
  CompileDelaySlot(false, 0u);
  m_delay_slot_outcome_in_pc = false;
  m_slot_fetch_by_exits = false;
}

// Adds the fetch time of the word at pc (a jump's target) when it lies in KSEG1: its region's.
void X64Compiler::EmitTargetFetchCharge()
{
  const Xbyak::Address pending_ticks = StateDword(&g_state.pending_ticks);
  Xbyak::Label done, not_ram, not_exp1, not_exp3;
  m_emit->mov(eax, StateDword(&g_state.pc));
  m_emit->mov(edx, eax);
  m_emit->shr(edx, 29);
  m_emit->cmp(edx, 5);
  m_emit->jne(done, Xbyak::CodeGenerator::T_NEAR);
  m_emit->and_(eax, 0x1FFFFFFFu);
  m_emit->cmp(eax, dword[rip + &Bus::g_ram_mirror_end]);
  m_emit->jae(not_ram);
  m_emit->add(pending_ticks, 6);
  m_emit->jmp(done, Xbyak::CodeGenerator::T_NEAR);
  m_emit->L(not_ram);
  m_emit->mov(edx, eax);
  m_emit->and_(edx, 0x1F800000u);
  m_emit->cmp(edx, 0x1F000000u);
  m_emit->jne(not_exp1);
  m_emit->mov(edx, dword[rip + &Bus::g_exp1_access_time[2]]);
  m_emit->add(pending_ticks, edx);
  m_emit->jmp(done, Xbyak::CodeGenerator::T_NEAR);
  m_emit->L(not_exp1);
  m_emit->mov(edx, eax);
  m_emit->and_(edx, 0x1FE00000u);
  m_emit->cmp(edx, 0x1FA00000u);
  m_emit->jne(not_exp3);
  m_emit->mov(edx, dword[rip + &Bus::g_exp3_access_time[2]]);
  m_emit->add(pending_ticks, edx);
  m_emit->jmp(done, Xbyak::CodeGenerator::T_NEAR);
  m_emit->L(not_exp3);
  m_emit->cmp(eax, 0x1FC00000u);
  m_emit->jb(done, Xbyak::CodeGenerator::T_NEAR);
  m_emit->mov(edx, dword[rip + &Bus::g_bios_access_time[2]]);
  m_emit->add(pending_ticks, edx);
  m_emit->L(done);
}

void X64Compiler::Compile_jr(CompileOperands cf)
{
  CompileJumpRegister(cf, false);
}

void X64Compiler::Compile_jalr(CompileOperands cf)
{
  CompileJumpRegister(cf, true);
}

void X64Compiler::Compile_bxx(CompileOperands cf, BranchCondition cond)
{
  const u32 taken_pc = m_compiler_pc + (SImm(GetInstructionBits()) << 2) - (cf.delay_slot_hoisted ? 4 : 0);
  Compiler::Flush(FlushFlag::GuestRegs);

  const Xbyak::Reg32 s = R32(cf.host_s);
  Xbyak::Label taken;
  constexpr auto NEAR = Xbyak::CodeGenerator::T_NEAR;
  switch (cond)
  {
    case BranchCondition::Equal:
    case BranchCondition::NotEqual:
      if (cf.t_in_host)
        m_emit->cmp(s, R32(cf.host_t));
      else if (cf.t_const)
        m_emit->cmp(s, GetConstant(cf.guest_t));
      else
        m_emit->cmp(s, GuestRegAddress(cf.guest_t));
      if (cond == BranchCondition::Equal)
        m_emit->je(taken, NEAR);
      else
        m_emit->jne(taken, NEAR);
      break;
    case BranchCondition::GreaterThanZero:
      m_emit->cmp(s, 0);
      m_emit->jg(taken, NEAR);
      break;
    case BranchCondition::LessEqualZero:
      m_emit->cmp(s, 0);
      m_emit->jle(taken, NEAR);
      break;
    case BranchCondition::GreaterEqualZero:
      m_emit->test(s, s);
      m_emit->jns(taken, NEAR);
      break;
    case BranchCondition::LessThanZero:
      m_emit->test(s, s);
      m_emit->js(taken, NEAR);
      break;
  }

  PushHostState();
  if (!cf.delay_slot_hoisted)
    CompileDelaySlot(true);
  else
    ChargeWordFetch(m_compiler_pc);
  EndBlock(m_compiler_pc, true);

  m_emit->L(taken);
  PopHostState();
  if (!cf.delay_slot_hoisted)
    CompileDelaySlot(true, taken_pc);
  else
    ChargeWordFetch(taken_pc);
  EndBlock(taken_pc, true);
}

// --- Loads and stores ------------------------------------------------------------------------------

namespace {

const void* ReadRoutine(Bus::MemoryAccessSize size, bool checked)
{
  switch (size)
  {
    case Bus::MemoryAccessSize::Byte:
      return checked ? CodeCache::HostFunction(&ReadMemoryByteChecked) :
                       CodeCache::HostFunction(&ReadMemoryByteUnchecked);
    case Bus::MemoryAccessSize::HalfWord:
      return checked ? CodeCache::HostFunction(&ReadMemoryHalfWordChecked) :
                       CodeCache::HostFunction(&ReadMemoryHalfWordUnchecked);
    default:
      return checked ? CodeCache::HostFunction(&ReadMemoryWordChecked) :
                       CodeCache::HostFunction(&ReadMemoryWordUnchecked);
  }
}

const void* WriteRoutine(Bus::MemoryAccessSize size, bool checked)
{
  switch (size)
  {
    case Bus::MemoryAccessSize::Byte:
      return checked ? CodeCache::HostFunction(&WriteMemoryByteChecked) :
                       CodeCache::HostFunction(&WriteMemoryByteUnchecked);
    case Bus::MemoryAccessSize::HalfWord:
      return checked ? CodeCache::HostFunction(&WriteMemoryHalfWordChecked) :
                       CodeCache::HostFunction(&WriteMemoryHalfWordUnchecked);
    default:
      return checked ? CodeCache::HostFunction(&WriteMemoryWordChecked) :
                       CodeCache::HostFunction(&WriteMemoryWordUnchecked);
  }
}

// A read routine's result in EAX, extended into dst.
void MoveReadResult(Xbyak::CodeGenerator& e, const Xbyak::Reg32& dst, Bus::MemoryAccessSize size, bool sign)
{
  switch (size)
  {
    case Bus::MemoryAccessSize::Byte:
      if (sign)
        e.movsx(dst, al);
      else
        e.movzx(dst, al);
      break;
    case Bus::MemoryAccessSize::HalfWord:
      if (sign)
        e.movsx(dst, ax);
      else
        e.movzx(dst, ax);
      break;
    default:
      if (dst.getIdx() != Xbyak::Operand::EAX)
        e.mov(dst, eax);
      break;
  }
}

} // namespace

Xbyak::Reg32 X64Compiler::ComputeLoadStoreAddress(CompileOperands cf, const std::optional<u32>& address,
                                                  const Xbyak::Reg32& dst)
{
  if (address.has_value())
  {
    m_emit->mov(dst, *address);
    return dst;
  }
  const u32 imm = SImm(GetInstructionBits());
  if (cf.s_in_host && imm != 0)
  {
    // The sum wraps at 32 bits: the register's upper half is zero and only the low half is kept.
    m_emit->lea(dst, ptr[R64(cf.host_s) + static_cast<s32>(imm)]);
    return dst;
  }
  MoveSToReg(dst, cf);
  if (imm != 0)
    m_emit->add(dst, imm);
  return dst;
}

// S's register itself when the offset is 0, else ECX.
Xbyak::Reg32 X64Compiler::ComputeFastmemAddress(CompileOperands cf, const std::optional<u32>& address)
{
  if (!address.has_value() && cf.s_in_host && SImm(GetInstructionBits()) == 0)
    return R32(cf.host_s);
  return ComputeLoadStoreAddress(cf, address, ecx);
}

// The memory routine's result in EAX is an exception (a read's negated code, a write's code): it is
// raised at this instruction and the block is left.
void X64Compiler::EmitMemoryExceptionExit(bool read)
{
  const u32 cause_bits = CauseBits(0);
  m_emit->mov(edi, eax);
  if (read)
    m_emit->neg(edi);
  m_emit->shl(edi, 2);
  m_emit->or_(edi, cause_bits);
  Flush(0xFFFFE79Fu);
  EmitExceptionExit(cause_bits, m_current_pc, true);
}

// The inline access through the fastmem base: one host instruction, padded with NOPs to the 5 bytes a
// backpatch jump needs, and recorded. In LUT mode the page's entry (R8) is the base; it is looked up
// before the patchable bytes. A read charges the RAM read time now.
void X64Compiler::EmitFastmemAccess(const Xbyak::Reg32& addr, const Xbyak::Reg32& data, Bus::MemoryAccessSize size,
                                    bool sign, bool is_load)
{
  if (is_load)
    m_cycles += Bus::RAM_READ_TICKS;

  Xbyak::Reg64 base = rbx;
  if (Bus::g_fastmem_mode == CPUFastmemMode::LUT)
  {
    m_emit->mov(r8d, addr);
    m_emit->shr(r8, Bus::HOST_PAGE_SHIFT);
    m_emit->mov(r8, qword[rbx + r8 * 8]);
    base = r8;
  }

  const u8* const start = m_emit->getCurr();
  const Xbyak::RegExp host = base + addr.cvt64();
  switch (size)
  {
    case Bus::MemoryAccessSize::Byte:
      if (!is_load)
        m_emit->mov(byte[host], R8b(data.getIdx()));
      else if (sign)
        m_emit->movsx(data, byte[host]);
      else
        m_emit->movzx(data, byte[host]);
      break;
    case Bus::MemoryAccessSize::HalfWord:
      if (!is_load)
        m_emit->mov(word[host], data.cvt16());
      else if (sign)
        m_emit->movsx(data, word[host]);
      else
        m_emit->movzx(data, word[host]);
      break;
    default:
      if (is_load)
        m_emit->mov(data, dword[host]);
      else
        m_emit->mov(dword[host], data);
      break;
  }
  while (m_emit->getCurr() - start < BACKPATCH_JUMP_SIZE)
    m_emit->nop(1, false);

  RecordFastmemAccess(start, static_cast<u32>(m_emit->getCurr() - start), addr.getIdx(), data.getIdx(), size, sign,
                      is_load);
}

// The interpreter drops a load still waiting for rt in the state's slot.
void X64Compiler::CancelStateLoad(u32 rt)
{
  if (!m_load_delay_in_state)
    return;
  Xbyak::Label kept;
  m_emit->cmp(StateByte(&g_state.delayed_load_reg), rt);
  m_emit->jne(kept);
  m_emit->mov(StateByte(&g_state.delayed_load_reg), NO_LOAD);
  m_emit->L(kept);
}

// The distance of the stored address from the next instruction, in RAM and its mirrors as the code
// cache measures it, is below the length of the words ahead: the store hit them.
void X64Compiler::EmitNoteStoreIntoBlock(u32 rs, u32 offset)
{
  const u32 ahead = m_current_pc + 4;
  const u32 length = m_block->pc + m_block->size * 4 - ahead;
  const HostRegSlot* held = nullptr;
  for (const HostRegSlot& slot : m_host_regs)
  {
    if ((slot.state & HostRegState::Busy) && (slot.state & (HostRegState::Loaded | HostRegState::Dirty)) &&
        slot.role == HostRegRole::GuestReg && slot.guest_reg == rs)
      held = &slot;
  }
  if (held)
  {
    m_emit->lea(ecx, dword[R32(static_cast<u32>(held - m_host_regs)) + static_cast<s32>(offset - ahead)]);
  }
  else
  {
    m_emit->mov(ecx, GuestRegAddress(rs));
    m_emit->add(ecx, offset - ahead);
  }
  m_emit->and_(ecx, Bus::g_ram_address_mask);
  m_emit->cmp(ecx, length);
  Xbyak::Label missed;
  m_emit->jae(missed);
  m_emit->mov(StateByte(&g_state.code_rewritten), 1);
  m_emit->L(missed);
}

void X64Compiler::EmitFetchedWordPointer(Xbyak::Label& outside_ram)
{
  if (const std::optional<u32> address = FetchedWordAddress())
  {
    const u8* word = Bus::g_ram_base + (*address & 0x1FFFFFFFu & Bus::g_ram_address_mask);
    m_emit->mov(rcx, reinterpret_cast<uintptr_t>(word));
    return;
  }
  m_emit->mov(eax, StateDword(&g_state.pc));
  m_emit->cmp(eax, 0xC0000000u);
  m_emit->jae(outside_ram, Xbyak::CodeGenerator::T_NEAR);
  m_emit->and_(eax, 0x1FFFFFFFu);
  m_emit->cmp(eax, Bus::g_ram_mirror_end);
  m_emit->jae(outside_ram, Xbyak::CodeGenerator::T_NEAR);
  m_emit->and_(eax, Bus::g_ram_address_mask & ~3u);
  m_emit->mov(rcx, reinterpret_cast<uintptr_t>(Bus::g_ram_base));
  m_emit->add(rcx, rax);
}

void X64Compiler::EmitReadFetchedWord()
{
  Xbyak::Label outside_ram;
  EmitFetchedWordPointer(outside_ram);
  m_emit->mov(ecx, dword[rcx]);
  m_emit->mov(StateDword(&g_state.prefetched_instruction), ecx);
  m_emit->L(outside_ram);
}

void X64Compiler::EmitRunFetchedWordAndLeave(const std::optional<u32>& word, const std::optional<u32>& pc)
{
  if (pc.has_value())
    m_emit->mov(StateDword(&g_state.pc), *pc);
  m_dirty_pc = false;
  Flush((0xFFFFE31Fu & ~static_cast<u32>(FlushFlag::LoadDelayFromState)) | FlushFlag::Cycles | FlushFlag::GteDoneCycle);
  if (word.has_value())
    m_emit->mov(edi, *word);
  else
    m_emit->mov(edi, StateDword(&g_state.prefetched_instruction));
  m_emit->call(CodeCache::HostFunction(&CodeCache::RunFetchedWord));
  // The word may have isolated the cache or ended it.
  if (FastmemInUse())
    m_emit->mov(rbx, qword[rbp + StateOffset(&g_state.fastmem_base)]);
  m_emit->jmp(CodeCache::g_stub_check_events, Xbyak::CodeGenerator::T_NEAR);
  m_cycles = 0;
  m_gte_done_cycle = 0;
  m_block_ended = true;
}

// Through the event test and the dispatcher: far exits take no links, which a block has only a few of.
void X64Compiler::EmitLeaveIfCodeRewritten()
{
  m_emit->cmp(StateByte(&g_state.code_rewritten), 0);
  m_emit->jne(m_far->getCurr());
  SwitchToFarCode();
  PushHostState();
  EmitRunFetchedWordAndLeave(m_inst[1], m_compiler_pc);
  PopHostState();
  SwitchToNearCode();
}

void X64Compiler::EmitFetchedWordExit()
{
  EmitRunFetchedWordAndLeave(std::nullopt, m_compiler_pc);
}

// The word stays as fetched: RAM under other blocks may have changed, which is no concern of this one.
// After a delay slot the word runs at the branch's outcome.
void X64Compiler::EmitLeaveIfFetchedWordRewritten()
{
  Xbyak::Label unchanged;
  EmitFetchedWordPointer(unchanged);
  m_emit->mov(ecx, dword[rcx]);
  m_emit->cmp(ecx, StateDword(&g_state.prefetched_instruction));
  m_emit->jne(m_far->getCurr());
  m_emit->L(unchanged);
  m_emit->mov(StateByte(&g_state.code_rewritten), 0);
  SwitchToFarCode();
  PushHostState();
  EmitRunFetchedWordAndLeave(std::nullopt, m_in_delay_slot ? FetchedWordAddress() : std::optional<u32>(m_compiler_pc));
  PopHostState();
  SwitchToNearCode();
}

// The value lands in rt's next load-delay slot. Fastmem reads through S's register itself when the
// offset is 0, else through ECX; the slow form calls the memory routine with the address in EDI. With
// PGXP the address and the value are kept in callee-saved registers for the hook after the access.
void X64Compiler::Compile_load(CompileOperands cf, Bus::MemoryAccessSize size, bool sign, bool use_fastmem,
                               const std::optional<u32>& address)
{
  const bool pgxp = g_settings.gpu_pgxp_enable;
  const u32 rt = cf.guest_t;
  const u32 dst_mode = HostRegState::Dirty | (pgxp ? HostRegState::Preserved : 0);
  const std::optional<u32> pgxp_addr =
    pgxp ? std::optional<u32>(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch)) : std::nullopt;

  Xbyak::Reg32 addr = edi;
  Xbyak::Reg32 dst = eax;
  if (InlineAccess(use_fastmem))
  {
    addr = pgxp_addr.has_value() ? ComputeLoadStoreAddress(cf, address, R32(*pgxp_addr)) :
                                   ComputeFastmemAddress(cf, address);
    if (rt != 0)
    {
      CancelStateLoad(rt);
      dst = R32(AllocateHostReg(dst_mode, HostRegRole::NextLoadDelayValue, rt));
    }
    EmitFastmemAccess(addr, dst, size, sign, true);
  }
  else
  {
    addr = ComputeLoadStoreAddress(cf, address, pgxp_addr.has_value() ? R32(*pgxp_addr) : edi);
    Flush(FlushFlag::FreeCallerSaved | FlushFlag::Cycles);
    if (addr.getIdx() != edi.getIdx())
      m_emit->mov(edi, addr);
    EmitMemoryCall(size, true);
    if (rt != 0)
    {
      CancelStateLoad(rt);
      dst = R32(AllocateHostReg(dst_mode, HostRegRole::NextLoadDelayValue, rt));
      MoveReadResult(*m_emit, dst, size, sign);
    }
    else if (pgxp)
    {
      MoveReadResult(*m_emit, eax, size, sign);
    }
  }

  if (!pgxp_addr.has_value())
    return;
  // As the interpreter, also for r0: the precise record of rt follows the load.
  if (size == Bus::MemoryAccessSize::Byte)
  {
    Flush(FlushFlag::FreeCallerSaved);
    m_emit->mov(edi, GetInstructionBits());
    m_emit->call(CodeCache::HostFunction(&PGXP::TrackLB));
  }
  else
  {
    EmitPgxpMemoryHook(size == Bus::MemoryAccessSize::Word ? CodeCache::HostFunction(&PGXP::TrackLW) :
                       sign                                 ? CodeCache::HostFunction(&PGXP::TrackLH) :
                                                              CodeCache::HostFunction(&PGXP::TrackLHU),
                       addr, dst);
  }
  FreeHostReg(*pgxp_addr);
}

// System V: the live caller-saved registers are kept in a frame of 8 bytes each, rounded up to 16 so
// that RSP stays aligned at the call; a load's destination is not kept, the thunk writes it.
u32 CompileLoadStoreThunk(void* thunk_code, u32 thunk_space, void* code, u32 code_size, s32 ticks_before,
                          s32 ticks_after, u32 live_mask, u32 address_reg, u32 data_reg, Bus::MemoryAccessSize size,
                          bool is_signed, bool is_load)
{
  Xbyak::ClearError();
  Xbyak::CodeGenerator e(thunk_space, thunk_code);

  u32 saved[NUM_HOST_REGS];
  u32 count = 0;
  for (u32 i = 0; i < NUM_HOST_REGS; i++)
  {
    if ((live_mask & (1u << i)) && !X64::IsCalleeSaved(static_cast<u8>(i)) && !(is_load && i == data_reg))
      saved[count++] = i;
  }
  const u32 frame = (count * 8 + 15) & ~15u;
  if (frame != 0)
    e.sub(rsp, frame);
  for (u32 k = 0; k < count; k++)
    e.mov(qword[rsp + k * 8], Xbyak::Reg64(static_cast<int>(saved[k])));

  const Xbyak::Address pending_ticks = StateDword(&g_state.pending_ticks);
  if (ticks_before != 0)
    e.add(pending_ticks, ticks_before);
  if (address_reg != X64::RDI)
    e.mov(edi, R32(address_reg));
  if (!is_load && data_reg != X64::RSI)
    e.mov(esi, R32(data_reg));
  e.call(is_load ? ReadRoutine(size, false) : WriteRoutine(size, false));

  if (is_load)
    MoveReadResult(e, R32(data_reg), size, is_signed);
  if (ticks_after != 0)
    e.sub(pending_ticks, ticks_after);

  for (u32 k = 0; k < count; k++)
    e.mov(Xbyak::Reg64(static_cast<int>(saved[k])), qword[rsp + k * 8]);
  if (frame != 0)
    e.add(rsp, frame);
  e.jmp(static_cast<const u8*>(code) + code_size, Xbyak::CodeGenerator::T_NEAR);

  // Beyond the space: the far code commit reports it.
  if (Xbyak::GetError() != 0)
  {
    Xbyak::ClearError();
    return thunk_space + 1;
  }

  u8* const bytes = static_cast<u8*>(code);
  for (u32 i = BACKPATCH_JUMP_SIZE; i < code_size; i++)
    bytes[i] = 0x90;
  return static_cast<u32>(e.getSize());
}

// The address of LWL, LWR, SWL and SWR in a callee-saved scratch register, which outlives the read
// call; the aligned word is read into EAX (inline through ECX with fastmem).
u32 X64Compiler::ComputeUnalignedAddress(CompileOperands cf, const std::optional<u32>& address, bool fastmem)
{
  const u32 addr = AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch);
  ComputeLoadStoreAddress(cf, address, R32(addr));
  if (fastmem)
  {
    m_emit->mov(ecx, R32(addr));
    m_emit->and_(ecx, 0xFFFFFFFCu);
    EmitFastmemAccess(ecx, eax, Bus::MemoryAccessSize::Word, false, true);
  }
  else
  {
    Flush(FlushFlag::FreeCallerSaved | FlushFlag::Cycles);
    m_emit->mov(edi, R32(addr));
    m_emit->and_(edi, 0xFFFFFFFCu);
    EmitMemoryCall(Bus::MemoryAccessSize::Word, true);
  }
  // ECX = the byte offset's shift.
  m_emit->mov(ecx, R32(addr));
  m_emit->and_(ecx, 3);
  m_emit->shl(ecx, 3);
  return addr;
}

// The aligned word is merged into rt's value: the one still arriving through the load delay when rt
// is loaded by the instruction before (also one the state's slot holds), otherwise rt itself.
void X64Compiler::Compile_lwlr(CompileOperands cf, Bus::MemoryAccessSize, bool, bool use_fastmem,
                               const std::optional<u32>& address)
{
  const bool pgxp = g_settings.gpu_pgxp_enable;
  const u32 bits = GetInstructionBits();
  const u32 rt = Rt(bits);
  const u32 addr = ComputeUnalignedAddress(cf, address, InlineAccess(use_fastmem));
  if (!pgxp)
    FreeHostReg(addr);
  if (rt == 0 && !pgxp)
    return;

  // With PGXP the merged value stays in a callee-saved register through the record's call; r0's
  // record takes the word merged into zero.
  const u32 preserved = pgxp ? HostRegState::Preserved : 0;
  u32 value;
  if (rt == 0)
  {
    value = AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch);
    m_emit->xor_(R32(value), R32(value));
  }
  else if (m_load_delay_register == rt)
  {
    value = AllocateHostReg(HostRegState::Loaded | preserved, HostRegRole::LoadDelayValue, rt);
    m_load_delay_register = NO_GUEST_REG;
    m_load_delay_value_register = NO_HOST_REG;
    RetypeHostReg(value, HostRegState::Dirty, HostRegRole::NextLoadDelayValue, rt);
  }
  else
  {
    value = AllocateHostReg(HostRegState::Dirty | preserved, HostRegRole::NextLoadDelayValue, rt);
    MoveGuestRegToReg(R32(value), rt);
    if (m_load_delay_in_state)
    {
      Xbyak::Label kept;
      m_emit->cmp(StateByte(&g_state.delayed_load_reg), rt);
      m_emit->jne(kept);
      m_emit->mov(R32(value), StateDword(&g_state.delayed_load_value));
      m_emit->mov(StateByte(&g_state.delayed_load_reg), NO_LOAD);
      m_emit->L(kept);
    }
  }

  // LWL: (value & (0x00FFFFFF >> shift)) | (word << (24 - shift));
  // LWR: (value & (0xFFFFFF00 << (24 - shift))) | (word >> shift).
  const Xbyak::Reg32 v = R32(value);
  m_emit->mov(edx, 24);
  m_emit->sub(edx, ecx);
  if ((bits >> 26) == 0x22)
  {
    m_emit->mov(r8d, 0x00FFFFFFu);
    m_emit->shr(r8d, cl);
    m_emit->and_(v, r8d);
    m_emit->mov(ecx, edx);
    m_emit->shl(eax, cl);
  }
  else
  {
    m_emit->shr(eax, cl);
    m_emit->mov(r8d, 0xFFFFFF00u);
    m_emit->mov(ecx, edx);
    m_emit->shl(r8d, cl);
    m_emit->and_(v, r8d);
  }
  m_emit->or_(v, eax);
  if (pgxp)
  {
    EmitPgxpMemoryHook((bits >> 26) == 0x22 ? CodeCache::HostFunction(&PGXP::TrackLWL) :
                                              CodeCache::HostFunction(&PGXP::TrackLWR),
                       R32(addr), v);
    FreeHostReg(addr);
    if (rt == 0)
      FreeHostReg(value);
  }
}

// The GTE register is written at once, by its class; there is no load delay. Fastmem reads through
// S's register itself when the offset is 0, else through ECX, into EAX.
void X64Compiler::Compile_lwc2(CompileOperands cf, Bus::MemoryAccessSize, bool, bool use_fastmem,
                               const std::optional<u32>& address)
{
  // With PGXP the address and the loaded word wait in callee-saved registers for the record.
  const bool pgxp = g_settings.gpu_pgxp_enable;
  const bool fastmem = InlineAccess(use_fastmem);
  EmitCop2UsableCheck();
  const u32 index = Rt(GetInstructionBits());
  const auto [word, access] = LookupGteRegister(index, true);
  const Xbyak::Reg32 addr =
    pgxp    ? ComputeLoadStoreAddress(cf, address, R32(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch))) :
    fastmem ? ComputeFastmemAddress(cf, address) :
              ComputeLoadStoreAddress(cf, address, edi);
  const Xbyak::Reg32 value = pgxp ? R32(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch)) : eax;
  if (fastmem)
  {
    EmitFastmemAccess(addr, value, Bus::MemoryAccessSize::Word, false, true);
  }
  else
  {
    Flush(FlushFlag::FreeCallerSaved | FlushFlag::Cycles);
    if (addr.getIdx() != edi.getIdx())
      m_emit->mov(edi, addr);
    EmitMemoryCall(Bus::MemoryAccessSize::Word, true);
    if (pgxp)
      m_emit->mov(value, eax);
  }
  switch (access)
  {
    case GteRegAccess::Discard:
      break;
    case GteRegAccess::Plain:
      m_emit->mov(StateDword(word), value);
      break;
    case GteRegAccess::ZeroExtend16:
      m_emit->movzx(r8d, value.cvt16());
      m_emit->mov(StateDword(word), r8d);
      break;
    case GteRegAccess::SignExtend16:
      m_emit->movsx(r8d, value.cvt16());
      m_emit->mov(StateDword(word), r8d);
      break;
    case GteRegAccess::ViaHandler:
      Flush(FlushFlag::FreeCallerSaved);
      m_emit->mov(esi, value);
      m_emit->mov(edi, index);
      m_emit->call(CodeCache::HostFunction(&GTE::WriteRegister));
      break;
    case GteRegAccess::PushScreenFifo:
      m_emit->mov(ecx, StateDword(&g_state.gte_regs.r[GTE_SXY1]));
      m_emit->mov(edx, StateDword(&g_state.gte_regs.r[GTE_SXY2]));
      m_emit->mov(StateDword(&g_state.gte_regs.r[GTE_SXY0]), ecx);
      m_emit->mov(StateDword(&g_state.gte_regs.r[GTE_SXY1]), edx);
      m_emit->mov(StateDword(&g_state.gte_regs.r[GTE_SXY2]), value);
      break;
    default:
      Panic("Unknown action");
  }
  if (pgxp)
  {
    EmitPgxpMemoryHook(CodeCache::HostFunction(&PGXP::TrackLWC2), addr, value);
    FreeHostReg(addr.getIdx());
    FreeHostReg(value.getIdx());
  }
}

// A memory routine with the address in EDI (and a write's value in ESI); checked routines leave
// through the exception exit when they report one.
void X64Compiler::EmitMemoryCall(Bus::MemoryAccessSize size, bool read)
{
  const bool checked = g_settings.cpu_recompiler_memory_exceptions;
  m_emit->call(read ? ReadRoutine(size, checked) : WriteRoutine(size, checked));
  if (!checked)
    return;
  if (read)
  {
    m_emit->test(rax, rax);
    m_emit->js(m_far->getCurr());
  }
  else
  {
    m_emit->test(eax, eax);
    m_emit->jnz(m_far->getCurr());
  }
  SwitchToFarCode();
  PushHostState();
  EmitMemoryExceptionExit(read);
  PopHostState();
  SwitchToNearCode();
}

// Fastmem writes through S's register itself when the offset is 0, else through ECX, from T's register
// or EDX; the slow form calls the memory routine with the address in EDI and the value in ESI. With
// PGXP the address and value wait in callee-saved registers for the record after the access (a
// patched access's thunk keeps only the live registers).
void X64Compiler::Compile_store(CompileOperands cf, Bus::MemoryAccessSize size, bool, bool use_fastmem,
                                const std::optional<u32>& address)
{
  const bool pgxp = g_settings.gpu_pgxp_enable;
  const bool fastmem = InlineAccess(use_fastmem);
  Xbyak::Reg32 addr = edi;
  Xbyak::Reg32 value = esi;
  if (pgxp)
  {
    addr = R32(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch));
    value = R32(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch));
    ComputeLoadStoreAddress(cf, address, addr);
    MoveTToReg(value, cf);
  }
  else if (fastmem)
  {
    addr = ComputeFastmemAddress(cf, address);
    value = cf.t_in_host ? R32(cf.host_t) : edx;
    if (!cf.t_in_host)
      MoveTToReg(value, cf);
  }
  else
  {
    ComputeLoadStoreAddress(cf, address, addr);
    MoveTToReg(value, cf);
  }

  if (fastmem)
  {
    EmitFastmemAccess(addr, value, size, false, false);
  }
  else
  {
    Flush(FlushFlag::FreeCallerSaved | FlushFlag::Cycles);
    if (pgxp)
    {
      m_emit->mov(edi, addr);
      m_emit->mov(esi, value);
    }
    EmitMemoryCall(size, false);
  }
  if (!pgxp)
    return;
  const void* const hooks[] = {CodeCache::HostFunction(&PGXP::TrackSB), CodeCache::HostFunction(&PGXP::TrackSH),
                               CodeCache::HostFunction(&PGXP::TrackSW)};
  EmitPgxpMemoryHook(hooks[static_cast<u32>(size)], addr, value);
  FreeHostReg(addr.getIdx());
  FreeHostReg(value.getIdx());
}

// The precise record of an access that did not raise: instruction word, address, value.
void X64Compiler::EmitPgxpMemoryHook(const void* hook, const Xbyak::Reg32& addr, const Xbyak::Reg32& value)
{
  Flush(FlushFlag::FreeCallerSaved);
  m_emit->mov(edi, GetInstructionBits());
  m_emit->mov(esi, addr);
  m_emit->mov(edx, value);
  m_emit->call(hook);
}

// The aligned word is read, rt merged into it and the word written back.
void X64Compiler::Compile_swlr(CompileOperands cf, Bus::MemoryAccessSize, bool, bool use_fastmem,
                               const std::optional<u32>& address)
{
  // With PGXP the merged word waits in a callee-saved register for the record after the write. With
  // fastmem both the read and the write are inline, each with its own record.
  const bool pgxp = g_settings.gpu_pgxp_enable;
  const bool fastmem = InlineAccess(use_fastmem);
  const u32 bits = GetInstructionBits();
  const u32 addr = ComputeUnalignedAddress(cf, address, fastmem);
  const Xbyak::Reg32 data = pgxp ? R32(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch)) : edx;
  MoveGuestRegToReg(data, Rt(bits));

  // SWL: (word & (0xFFFFFF00 << shift)) | (rt >> (24 - shift));
  // SWR: (word & (0x00FFFFFF >> (24 - shift))) | (rt << shift).
  if ((bits >> 26) == 0x2A)
  {
    m_emit->mov(r8d, 0xFFFFFF00u);
    m_emit->shl(r8d, cl);
    m_emit->and_(eax, r8d);
    m_emit->mov(r8d, 24);
    m_emit->sub(r8d, ecx);
    m_emit->mov(ecx, r8d);
    m_emit->shr(data, cl);
  }
  else
  {
    m_emit->shl(data, cl);
    m_emit->mov(r8d, 24);
    m_emit->sub(r8d, ecx);
    m_emit->mov(ecx, r8d);
    m_emit->mov(r8d, 0x00FFFFFFu);
    m_emit->shr(r8d, cl);
    m_emit->and_(eax, r8d);
  }
  m_emit->or_(data, eax);
  const Xbyak::Reg32 aligned = fastmem ? ecx : edi;
  m_emit->mov(aligned, R32(addr));
  m_emit->and_(aligned, 0xFFFFFFFCu);
  if (!pgxp)
    FreeHostReg(addr);
  if (fastmem)
  {
    EmitFastmemAccess(aligned, data, Bus::MemoryAccessSize::Word, false, false);
  }
  else
  {
    m_emit->mov(esi, data);
    EmitMemoryCall(Bus::MemoryAccessSize::Word, false);
  }
  if (pgxp)
  {
    EmitPgxpMemoryHook((bits >> 26) == 0x2A ? CodeCache::HostFunction(&PGXP::TrackSWL) :
                                              CodeCache::HostFunction(&PGXP::TrackSWR),
                       R32(addr), data);
    FreeHostReg(addr);
    FreeHostReg(data.getIdx());
  }
}

// IRGB and ORGB are read through the GTE's routine; the address is computed after that call, from
// wherever rs is then. Fastmem writes inline from the same registers.
void X64Compiler::Compile_swc2(CompileOperands cf, Bus::MemoryAccessSize, bool, bool use_fastmem,
                               const std::optional<u32>& address)
{
  // With PGXP the address and the stored word wait in callee-saved registers for the record.
  const bool pgxp = g_settings.gpu_pgxp_enable;
  EmitCop2UsableCheck();
  const u32 bits = GetInstructionBits();
  const u32 index = Rt(bits);
  const auto [word, access] = LookupGteRegister(index, false);
  const Xbyak::Reg32 addr = pgxp ? R32(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch)) : edi;
  const Xbyak::Reg32 value = pgxp ? R32(AllocateHostReg(HostRegState::Preserved, HostRegRole::Scratch)) : esi;
  if (access == GteRegAccess::ViaHandler)
  {
    Flush(FlushFlag::FreeCallerSaved);
    m_emit->mov(edi, index);
    m_emit->call(CodeCache::HostFunction(&GTE::ReadRegister));
    m_emit->mov(value, eax);
    if (address.has_value())
    {
      m_emit->mov(addr, *address);
    }
    else
    {
      MoveGuestRegToReg(addr, cf.guest_s);
      if (const u32 imm = SImm(bits); imm != 0)
        m_emit->add(addr, imm);
    }
  }
  else
  {
    m_emit->mov(value, StateDword(word));
    ComputeLoadStoreAddress(cf, address, addr);
  }
  if (InlineAccess(use_fastmem))
  {
    EmitFastmemAccess(addr, value, Bus::MemoryAccessSize::Word, false, false);
  }
  else
  {
    Flush(FlushFlag::FreeCallerSaved | FlushFlag::Cycles);
    if (pgxp)
    {
      m_emit->mov(edi, addr);
      m_emit->mov(esi, value);
    }
    EmitMemoryCall(Bus::MemoryAccessSize::Word, false);
  }
  if (!pgxp)
    return;
  EmitPgxpMemoryHook(CodeCache::HostFunction(&PGXP::TrackSWC2), addr, value);
  FreeHostReg(addr.getIdx());
  FreeHostReg(value.getIdx());
}

// --- Coprocessors ----------------------------------------------------------------------------------

void X64Compiler::TestInterrupts(const Xbyak::Reg32& sr)
{
  Xbyak::Label done;
  m_emit->test(sr, 1);
  m_emit->jz(done, Xbyak::CodeGenerator::T_NEAR);
  m_emit->and_(sr, StateDword(&g_state.CAUSE));
  m_emit->test(sr, 0xFF00);
  m_emit->jnz(m_far->getCurr());

  SwitchToFarCode();
  PushHostState();
  AdvanceLoadDelay();
  Flush(0xFFFFE79Fu);
  if (!m_info->is_last)
  {
    const u32 cause = ((m_inst[1] & 0x0C000000u) << 2) | (EXCEPTION_INT << 2);
    m_emit->mov(edi, cause);
    m_emit->mov(esi, NextPC());
    m_emit->call(CodeCache::HostFunction(&RaiseException));
    m_dirty_pc = false;
    EmitBlockExit(std::nullopt, true);
  }
  else
  {
    // What follows is the block's exit: the event dispatch takes the interrupt there.
    if (m_dirty_pc)
      m_emit->mov(StateDword(&g_state.pc), NextPC());
    m_dirty_pc = false;
    m_emit->mov(StateDword(&g_state.downcount), 0);
    EmitBlockExit(std::nullopt, false, CodeCache::g_stub_run_events);
  }
  PopHostState();
  SwitchToNearCode();

  m_emit->L(done);
}

void X64Compiler::Compile_mtc0(CompileOperands cf)
{
  const u32 reg = Rd(GetInstructionBits());
  const Cop0Reg* const cop0 = LookupCop0Reg(reg);
  // DCIC and BPCM decide whether the debug loop must run: the interpreter's write leaves execution
  // when that changes.
  if (!cop0 || reg == 7 || reg == 11)
  {
    Compile_Fallback();
    return;
  }
  EmitCop0UsableCheck();
  const u32 mask = cop0->write_mask;
  const Xbyak::Address field = StateDword(cop0->field);
  if (g_settings.gpu_pgxp_enable && g_settings.gpu_pgxp_cpu)
  {
    // The precise record takes the register's new value and the written one, as the interpreter's.
    Flush(FlushFlag::FreeCallerSaved);
    MoveGuestRegToReg(edx, cf.guest_t);
    m_emit->mov(esi, edx);
    m_emit->and_(esi, mask);
    m_emit->mov(eax, field);
    m_emit->and_(eax, ~mask);
    m_emit->or_(esi, eax);
    m_emit->mov(edi, GetInstructionBits());
    m_emit->call(CodeCache::HostFunction(&PGXP::TrackMTC0));
  }
  if (mask == 0)
    return;

  const bool is_sr = (reg == 12);
  if (!cf.t_const)
  {
    MoveGuestRegToReg(ecx, cf.guest_t);
    m_emit->mov(edx, field);
    m_emit->and_(ecx, mask);
    if (is_sr)
    {
      m_emit->mov(r8d, edx);
      m_emit->xor_(r8d, ecx);
    }
    m_emit->and_(edx, ~mask);
    m_emit->or_(edx, ecx);
  }
  else
  {
    const u32 value = GetConstant(cf.guest_t) & mask;
    m_emit->mov(edx, field);
    if (is_sr)
    {
      m_emit->mov(r8d, edx);
      m_emit->xor_(r8d, value);
    }
    m_emit->and_(edx, ~mask);
    m_emit->or_(edx, value);
  }
  m_emit->mov(field, edx);

  if (is_sr)
  {
    // Cache isolation changed: the memory pointers follow. RSP stays 16-byte aligned at the call;
    // the new SR waits in the slot.
    Flush(FlushFlag::FreeCallerSaved);
    m_emit->test(r8d, 0x10000);
    m_emit->jnz(m_far->getCurr());
    const u8* back = m_near->getCurr();
    SwitchToFarCode();
    m_emit->sub(rsp, 16);
    m_emit->mov(dword[rsp], edx);
    m_emit->call(CodeCache::HostFunction(&UpdateMemoryPointers));
    m_emit->mov(edx, dword[rsp]);
    m_emit->add(rsp, 16);
    if (FastmemInUse())
      m_emit->mov(rbx, qword[rbp + StateOffset(&g_state.fastmem_base)]);
    m_emit->jmp(back, Xbyak::CodeGenerator::T_NEAR);
    SwitchToNearCode();
    TestInterrupts(edx);
  }
  else if (reg == 13)
  {
    m_emit->mov(ecx, StateDword(&g_state.SR));
    TestInterrupts(ecx);
  }
}

void X64Compiler::Compile_rfe(CompileOperands)
{
  EmitCop0UsableCheck();
  const Xbyak::Address sr = StateDword(&g_state.SR);
  m_emit->mov(ecx, sr);
  m_emit->mov(edx, ecx);
  m_emit->shr(edx, 2);
  m_emit->and_(ecx, 0xFFFFFFF0u);
  m_emit->and_(edx, 0xF);
  m_emit->or_(ecx, edx);
  m_emit->mov(sr, ecx);
  TestInterrupts(ecx);
}

// The far-code exit of a coprocessor-unusable check's jump.
void X64Compiler::EmitCoprocessorUnusableExit()
{
  SwitchToFarCode();
  PushHostState();
  Flush(0xFFFFE79Fu);
  EmitExceptionExit(CauseBits(EXCEPTION_CPU), m_current_pc);
  PopHostState();
  SwitchToNearCode();
}

// With CU2 clear the interpreter raises coprocessor-unusable: so does compiled code.
void X64Compiler::EmitCop2UsableCheck()
{
  m_emit->test(StateDword(&g_state.SR), 1u << 30);
  m_emit->jz(m_far->getCurr());
  EmitCoprocessorUnusableExit();
}

// In user mode (KUc) with CU0 clear, so does COP0.
void X64Compiler::EmitCop0UsableCheck()
{
  m_emit->mov(ecx, StateDword(&g_state.SR));
  m_emit->and_(ecx, (1u << 28) | 2u);
  m_emit->cmp(ecx, 2);
  m_emit->je(m_far->getCurr());
  EmitCoprocessorUnusableExit();
}

void X64Compiler::Compile_mfc2(CompileOperands)
{
  EmitCop2UsableCheck();
  const u32 bits = GetInstructionBits();
  const u32 index = GteIndex(bits);
  const u32 rt = Rt(bits);
  const u32 mode = HostRegState::Dirty | (g_settings.gpu_pgxp_enable ? HostRegState::Preserved : 0);
  const auto [word, access] = LookupGteRegister(index, false);
  CancelStateLoad(rt);
  u32 dst;
  if (access == GteRegAccess::ViaHandler)
  {
    Flush(FlushFlag::FreeCallerSaved);
    m_emit->mov(edi, index);
    m_emit->call(CodeCache::HostFunction(&GTE::ReadRegister));
    dst = AllocateHostReg(mode, HostRegRole::NextLoadDelayValue, rt);
    m_emit->mov(R32(dst), eax);
  }
  else
  {
    dst = AllocateHostReg(mode, HostRegRole::NextLoadDelayValue, rt);
    m_emit->mov(R32(dst), StateDword(word));
  }

  if (g_settings.gpu_pgxp_enable)
  {
    Flush(FlushFlag::FreeCallerSaved);
    m_emit->mov(edi, bits);
    m_emit->mov(esi, R32(dst));
    m_emit->call(CodeCache::HostFunction(&PGXP::TrackMFC2));
  }
}

void X64Compiler::Compile_mtc2(CompileOperands cf)
{
  EmitCop2UsableCheck();
  const u32 bits = GetInstructionBits();
  const u32 index = GteIndex(bits);
  const Xbyak::Address field = StateDword(&g_state.gte_regs.r[index]);
  const u32 rt = Rt(bits);
  const GteRegAccess access = LookupGteRegister(index, true).second;
  switch (access)
  {
    case GteRegAccess::Discard:
      break;

    case GteRegAccess::Plain:
      if (cf.t_const)
      {
        m_emit->mov(field, GetConstant(cf.guest_t));
      }
      else if (cf.t_in_host)
      {
        m_emit->mov(field, R32(cf.host_t));
      }
      else
      {
        m_emit->mov(ecx, GuestRegAddress(rt));
        m_emit->mov(field, ecx);
      }
      break;

    case GteRegAccess::ZeroExtend16:
    case GteRegAccess::SignExtend16:
    {
      const bool sign = access == GteRegAccess::SignExtend16;
      if (cf.t_const)
      {
        const u32 value = GetConstant(cf.guest_t);
        m_emit->mov(field, sign ? static_cast<u32>(static_cast<s32>(static_cast<s16>(value))) : (value & 0xFFFF));
        break;
      }
      if (cf.t_in_host)
      {
        const Xbyak::Reg16 t(static_cast<int>(cf.host_t));
        if (sign)
          m_emit->movsx(ecx, t);
        else
          m_emit->movzx(ecx, t);
      }
      else
      {
        if (sign)
          m_emit->movsx(ecx, word[rbp + StateOffset(&g_state.r[rt])]);
        else
          m_emit->movzx(ecx, word[rbp + StateOffset(&g_state.r[rt])]);
      }
      m_emit->mov(field, ecx);
      break;
    }

    case GteRegAccess::ViaHandler:
      Flush(FlushFlag::FreeCallerSaved);
      m_emit->mov(edi, index);
      MoveTToReg(esi, cf);
      m_emit->call(CodeCache::HostFunction(&GTE::WriteRegister));
      break;

    case GteRegAccess::PushScreenFifo:
    {
      m_emit->mov(ecx, StateDword(&g_state.gte_regs.r[GTE_SXY1]));
      m_emit->mov(edx, StateDword(&g_state.gte_regs.r[GTE_SXY2]));
      if (!cf.t_const && !cf.t_in_host)
        m_emit->mov(r8d, GuestRegAddress(rt));
      m_emit->mov(StateDword(&g_state.gte_regs.r[GTE_SXY0]), ecx);
      m_emit->mov(StateDword(&g_state.gte_regs.r[GTE_SXY1]), edx);
      const Xbyak::Address sxy2 = StateDword(&g_state.gte_regs.r[GTE_SXY2]);
      if (cf.t_const)
        m_emit->mov(sxy2, GetConstant(cf.guest_t));
      else if (cf.t_in_host)
        m_emit->mov(sxy2, R32(cf.host_t));
      else
        m_emit->mov(sxy2, r8d);
      break;
    }

    default:
      Panic("Unknown action");
  }

  if (g_settings.gpu_pgxp_enable)
  {
    Flush(FlushFlag::FreeCallerSaved);
    m_emit->mov(edi, bits);
    MoveGuestRegToReg(esi, rt);
    m_emit->call(CodeCache::HostFunction(&PGXP::TrackMTC2));
  }
}

void X64Compiler::Compile_cop2(CompileOperands)
{
  EmitCop2UsableCheck();
  const u32 bits = GetInstructionBits();
  u32 cycles = 0;
  const GTE::InstructionImpl impl = GTE::GetInstructionImpl(bits, &cycles);
  Flush(FlushFlag::FreeCallerSaved);
  m_emit->mov(edi, bits & 0xFFFFF);
  m_emit->call(CodeCache::HostFunction(impl));
  m_gte_done_cycle = m_cycles + static_cast<s32>(cycles);
}

} // namespace CPU::NewRec
