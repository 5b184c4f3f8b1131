// The R3000A interpreter: instruction semantics, the plain execution loop and
// the branch-and-delay-slot interpreter used by compiled code.

#include "core/cpu/cpu_code_cache_private.h"
#include "core/cpu/cpu_core_private.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/cpu/gte.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include "common/log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

LOG_CHANNEL(CPU::Core);

namespace CPU {
namespace {

ALWAYS_INLINE u32 ReadReg(Reg reg)
{
  return g_state.r[static_cast<u8>(reg)];
}

// Immediate register write: a pending load to the same register is cancelled
// so the older loaded value never overwrites this result.
ALWAYS_INLINE void WriteReg(Reg reg, u32 value)
{
  g_state.r[static_cast<u8>(reg)] = value;
  g_state.delayed_load_reg = (g_state.delayed_load_reg == reg) ? Reg::count : g_state.delayed_load_reg;
  g_state.r[0] = 0;
}

// Load-delayed register write: the value lands after the next instruction.
ALWAYS_INLINE void WriteRegDelayed(Reg reg, u32 value)
{
  if (reg == Reg::zero)
    return;

  if (g_state.delayed_load_reg == reg)
    g_state.delayed_load_reg = Reg::count;
  g_state.next_delayed_load_reg = reg;
  g_state.next_delayed_load_value = value;
}

ALWAYS_INLINE void RaiseAddressError(Exception code, u32 address)
{
  g_state.BadVAddr = address;
  RaiseInstructionException(static_cast<u8>(code));
}

// Taken branch or jump: a misaligned target faults at the target itself.
ALWAYS_INLINE void Branch(u32 target)
{
  if (target & 3u) [[unlikely]]
  {
    g_state.BadVAddr = target;
    RaiseException(CauseBits::Make(Exception::AdEL, false, false, 0), target);
    return;
  }

  g_state.npc = target;
  g_state.branch_taken = true;
}

ALWAYS_INLINE void ConditionalBranch(bool taken, const Instruction inst)
{
  g_state.next_in_delay_slot = true;
  if (taken)
    Branch(g_state.pc + (inst.imm_sext32() << 2));
}

ALWAYS_INLINE bool AddOverflows(u32 a, u32 b, u32 result)
{
  return (((a ^ result) & (b ^ result)) & 0x80000000u) != 0;
}

ALWAYS_INLINE bool SubOverflows(u32 a, u32 b, u32 result)
{
  return (((a ^ result) & (a ^ b)) & 0x80000000u) != 0;
}

ALWAYS_INLINE void StallUntilGTEComplete()
{
  g_state.pending_ticks = std::max(g_state.pending_ticks, g_state.gte_completion_tick);
}

ALWAYS_INLINE void StallUntilMulDivDone()
{
  g_state.pending_ticks = std::max(g_state.pending_ticks, g_state.muldiv_completion_tick);
}

// Calls the read handler; a bus error raises DBE and fails the access.
template<Bus::MemoryAccessSize size>
ALWAYS_INLINE bool ReadMemory(u32 address, u32* value)
{
  *value = CallReadHandler<size>(address);
  if (g_state.bus_error_pending) [[unlikely]]
  {
    g_state.bus_error_pending = false;
    RaiseInstructionException(static_cast<u8>(Exception::DBE));
    return false;
  }
  return true;
}

template<Bus::MemoryAccessSize size>
ALWAYS_INLINE bool WriteMemory(u32 address, u32 value)
{
  CallWriteHandler<size>(address, value);
  if (g_state.bus_error_pending) [[unlikely]]
  {
    g_state.bus_error_pending = false;
    RaiseInstructionException(static_cast<u8>(Exception::DBE));
    return false;
  }
  return true;
}

// Value that an unaligned-load merge starts from: a load to the same register
// still in its delay slot takes part in the merge.
ALWAYS_INLINE u32 GetMergeBase(Reg rt)
{
  return (g_state.delayed_load_reg == rt) ? g_state.delayed_load_value : ReadReg(rt);
}

ALWAYS_INLINE void CheckForPendingInterrupt()
{
  if ((g_state.SR & SRBits::IEc) && (g_state.SR & g_state.CAUSE & CauseBits::IP_MASK))
    g_state.downcount = 0;
}

u32 ReadCop0Reg(u32 reg)
{
  switch (static_cast<Cop0Reg>(reg))
  {
    case Cop0Reg::BPC:
      return g_state.BPC;
    case Cop0Reg::BDA:
      return g_state.BDA;
    case Cop0Reg::JUMPDEST:
      return g_state.JUMPDEST;
    case Cop0Reg::DCIC:
      return g_state.DCIC;
    case Cop0Reg::BadVAddr:
      return g_state.BadVAddr;
    case Cop0Reg::BDAM:
      return g_state.BDAM;
    case Cop0Reg::BPCM:
      return g_state.BPCM;
    case Cop0Reg::SR:
      return g_state.SR;
    case Cop0Reg::CAUSE:
      return g_state.CAUSE;
    case Cop0Reg::EPC:
      return g_state.EPC;
    case Cop0Reg::PRID:
      return g_state.PRID;
    default:
      return 0;
  }
}

// A write to DCIC or BPCM can change whether breakpoints must be tested; the
// running loop is then left at once so the matching loop is entered. The write
// ends its instruction: a load pending before it lands, so the next instruction
// reads the loaded value whichever loop runs it.
void ReevaluateDebugDispatcher()
{
  if (UpdateDebugDispatcherFlag())
  {
    CommitLoadDelay();
    ExitExecution();
  }
}

void WriteCop0Reg(u32 reg, u32 value)
{
  switch (static_cast<Cop0Reg>(reg))
  {
    case Cop0Reg::BPC:
      g_state.BPC = value;
      DEV_LOG("COP0 BPC <- {:08X}", value);
      break;

    case Cop0Reg::BDA:
      g_state.BDA = value;
      DEV_LOG("COP0 BDA <- {:08X}", value);
      break;

    case Cop0Reg::BDAM:
      g_state.BDAM = value;
      DEV_LOG("COP0 BDAM <- {:08X}", value);
      break;

    case Cop0Reg::BPCM:
      g_state.BPCM = value;
      DEV_LOG("COP0 BPCM <- {:08X}", value);
      break;

    case Cop0Reg::DCIC:
      g_state.DCIC = (g_state.DCIC & ~DCICBits::WRITE_MASK) | (value & DCICBits::WRITE_MASK);
      DEV_LOG("COP0 DCIC <- {:08X} (now {:08X})", value, g_state.DCIC);
      break;

    case Cop0Reg::JUMPDEST:
      WARNING_LOG("Ignoring write to Cop0 JUMPDEST");
      break;

    case Cop0Reg::SR:
      g_state.SR = (g_state.SR & ~SRBits::WRITE_MASK) | (value & SRBits::WRITE_MASK);
      UpdateMemoryPointers();
      CheckForPendingInterrupt();
      break;

    case Cop0Reg::CAUSE:
      g_state.CAUSE = (g_state.CAUSE & ~CauseBits::SOFTWARE_IP_MASK) | (value & CauseBits::SOFTWARE_IP_MASK);
      CheckForPendingInterrupt();
      break;

    default:
      DEV_LOG("Unknown COP0 reg write {} ({:08X})", reg, value);
      break;
  }
}

void LogUnhandledInstruction()
{
  ERROR_LOG("Unhandled instruction at {:08X}: {:08X}", g_state.executing_pc, g_state.executing_instruction);
}

// An undecodable word may be a stale icache copy of code that memory has since
// replaced: when memory holds another word, that word is executed instead.
NEVER_INLINE bool ReplaceStaleInstruction()
{
  const u32 segment = GetSegment(g_state.executing_pc);
  if (segment != 0 && segment != 4 && segment != 5)
    return false;

  u32 memory_word;
  if (!SafeReadInstruction(g_state.executing_pc, &memory_word) || memory_word == g_state.executing_instruction)
    return false;

  ERROR_LOG("Stale icache at 0x{:08X} - ICache: {:08X} RAM: {:08X}", g_state.executing_pc,
            g_state.executing_instruction, memory_word);
  g_state.executing_instruction = memory_word;
  return true;
}

template<PGXPMode pgxp_mode>
ALWAYS_INLINE void ExecuteCop0Instruction(const Instruction inst)
{
  if ((g_state.SR & (SRBits::CU0 | SRBits::KUc)) == SRBits::KUc)
  {
    WARNING_LOG("Coprocessor 0 not present in user mode");
    RaiseInstructionException(static_cast<u8>(Exception::CpU));
    return;
  }

  if (inst.cop_is_command())
  {
    switch (static_cast<Cop0Instruction>(inst.funct_bits()))
    {
      case Cop0Instruction::rfe:
        // Pop the KU/IE stack; the old pair (bits 4-5) stays.
        g_state.SR = (g_state.SR & ~0xFu) | ((g_state.SR >> 2) & 0xFu);
        CheckForPendingInterrupt();
        break;

      case Cop0Instruction::tlbr:
      case Cop0Instruction::tlbwi:
      case Cop0Instruction::tlbwr:
      case Cop0Instruction::tlbp:
        RaiseInstructionException(static_cast<u8>(Exception::RI));
        break;

      default:
        LogUnhandledInstruction();
        break;
    }
    return;
  }

  switch (inst.cop_common_op())
  {
    case CopCommonInstruction::mfcn:
    {
      const u32 value = ReadCop0Reg(inst.cop_reg());
      WriteRegDelayed(inst.rt(), value);
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackMFC0(inst.bits, value);
    }
    break;

    case CopCommonInstruction::mtcn:
    {
      const u32 value = ReadReg(inst.rt());
      WriteCop0Reg(inst.cop_reg(), value);
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackMTC0(inst.bits, ReadCop0Reg(inst.cop_reg()), value);
      if (inst.cop_reg() == static_cast<u32>(Cop0Reg::DCIC) || inst.cop_reg() == static_cast<u32>(Cop0Reg::BPCM))
        ReevaluateDebugDispatcher();
    }
    break;

    default:
      LogUnhandledInstruction();
      break;
  }
}

ALWAYS_INLINE bool CheckCop2Usable()
{
  if (g_state.SR & SRBits::CU2) [[likely]]
    return true;

  WARNING_LOG("Coprocessor 2 not enabled");
  RaiseInstructionException(static_cast<u8>(Exception::CpU));
  return false;
}

template<PGXPMode pgxp_mode>
ALWAYS_INLINE void ExecuteCop2Instruction(const Instruction inst)
{
  if (!CheckCop2Usable())
    return;

  StallUntilGTEComplete();
  if (inst.cop_is_command())
  {
    GTE::ExecuteInstruction(inst.bits);
    return;
  }

  const u32 reg = inst.cop_reg();
  switch (inst.cop_common_op())
  {
    case CopCommonInstruction::mfcn:
    case CopCommonInstruction::cfcn:
    {
      const u32 value = GTE::ReadRegister(inst.cop_common_op() == CopCommonInstruction::cfcn ? reg + 32 : reg);
      WriteRegDelayed(inst.rt(), value);
      if constexpr (pgxp_mode != PGXPMode::Disabled)
        PGXP::TrackMFC2(inst.bits, value);
    }
    break;

    case CopCommonInstruction::mtcn:
    case CopCommonInstruction::ctcn:
    {
      const u32 value = ReadReg(inst.rt());
      GTE::WriteRegister(inst.cop_common_op() == CopCommonInstruction::ctcn ? reg + 32 : reg, value);
      if constexpr (pgxp_mode != PGXPMode::Disabled)
        PGXP::TrackMTC2(inst.bits, value);
    }
    break;

    default:
      LogUnhandledInstruction();
      break;
  }
}

// CPU-mode precision tracking of the arithmetic that cannot trap: the hook sees the operands
// before the instruction's register write.
#define VX_TRACK(hook, ...)                                                                                          \
  if constexpr (pgxp_mode == PGXPMode::CPU)                                                                          \
  PGXP::hook(inst.bits, __VA_ARGS__)

// Memory mode tracks only the register copies among the arithmetic: an add or OR with r0.
ALWAYS_INLINE void TrackSpecialMove(const Instruction inst)
{
  switch (inst.funct())
  {
    case InstructionFunct::add:
    case InstructionFunct::addu:
    case InstructionFunct::or_:
    case InstructionFunct::xor_:
    {
      const u32 rd = static_cast<u32>(inst.rd());
      if (inst.rs() == Reg::zero)
        PGXP::TrackMove((rd << 8) | static_cast<u32>(inst.rt()), ReadReg(inst.rt()));
      else if (inst.rt() == Reg::zero)
        PGXP::TrackMove((rd << 8) | static_cast<u32>(inst.rs()), ReadReg(inst.rs()));
    }
    break;

    default:
      break;
  }
}

ALWAYS_INLINE void TrackImmediateMove(const Instruction inst)
{
  switch (inst.op())
  {
    case InstructionOp::addi:
    case InstructionOp::addiu:
    case InstructionOp::ori:
    case InstructionOp::xori:
      if (inst.imm_zext32() == 0)
        PGXP::TrackMove((static_cast<u32>(inst.rt()) << 8) | static_cast<u32>(inst.rs()), ReadReg(inst.rs()));
      break;

    default:
      break;
  }
}

template<PGXPMode pgxp_mode>
ALWAYS_INLINE void ExecuteSpecialInstruction(const Instruction inst)
{
  if constexpr (pgxp_mode == PGXPMode::Memory)
    TrackSpecialMove(inst);

  const Reg rd = inst.rd();
  const u32 rs = ReadReg(inst.rs());
  const u32 rt = ReadReg(inst.rt());
  switch (inst.funct())
  {
    case InstructionFunct::sll:
      VX_TRACK(TrackSLL, rt);
      WriteReg(rd, rt << inst.shamt());
      break;

    case InstructionFunct::srl:
      VX_TRACK(TrackSRL, rt);
      WriteReg(rd, rt >> inst.shamt());
      break;

    case InstructionFunct::sra:
      VX_TRACK(TrackSRA, rt);
      WriteReg(rd, static_cast<u32>(static_cast<s32>(rt) >> inst.shamt()));
      break;

    case InstructionFunct::sllv:
      VX_TRACK(TrackSLLV, rt, rs);
      WriteReg(rd, rt << (rs & 31u));
      break;

    case InstructionFunct::srlv:
      VX_TRACK(TrackSRLV, rt, rs);
      WriteReg(rd, rt >> (rs & 31u));
      break;

    case InstructionFunct::srav:
      VX_TRACK(TrackSRAV, rt, rs);
      WriteReg(rd, static_cast<u32>(static_cast<s32>(rt) >> (rs & 31u)));
      break;

    case InstructionFunct::jr:
      g_state.next_in_delay_slot = true;
      Branch(ReadReg(inst.rs()));
      break;

    case InstructionFunct::jalr:
    {
      const u32 target = ReadReg(inst.rs());
      WriteReg(rd, g_state.npc);
      g_state.next_in_delay_slot = true;
      Branch(target);
    }
    break;

    case InstructionFunct::syscall:
      RaiseInstructionException(static_cast<u8>(Exception::Syscall));
      break;

    case InstructionFunct::break_:
      RaiseInstructionException(static_cast<u8>(Exception::BP));
      break;

    case InstructionFunct::mfhi:
      StallUntilMulDivDone();
      WriteReg(rd, ReadReg(Reg::hi));
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackMove((static_cast<u32>(rd) << 8) | 32u, ReadReg(Reg::hi));
      break;

    case InstructionFunct::mthi:
      g_state.hi() = ReadReg(inst.rs());
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackMove((32u << 8) | static_cast<u32>(inst.rs()), g_state.hi());
      break;

    case InstructionFunct::mflo:
      StallUntilMulDivDone();
      WriteReg(rd, ReadReg(Reg::lo));
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackMove((static_cast<u32>(rd) << 8) | 33u, ReadReg(Reg::lo));
      break;

    case InstructionFunct::mtlo:
      g_state.lo() = ReadReg(inst.rs());
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackMove((33u << 8) | static_cast<u32>(inst.rs()), g_state.lo());
      break;

    case InstructionFunct::mult:
    {
      VX_TRACK(TrackMULT, rs, rt);
      const u64 product =
        static_cast<u64>(static_cast<s64>(static_cast<s32>(rs)) * static_cast<s64>(static_cast<s32>(rt)));
      g_state.hi() = static_cast<u32>(product >> 32);
      g_state.lo() = static_cast<u32>(product);
      g_state.muldiv_completion_tick = g_state.pending_ticks + GetMultiplyTicks(true, rs);
    }
    break;

    case InstructionFunct::multu:
    {
      VX_TRACK(TrackMULTU, rs, rt);
      const u64 product = static_cast<u64>(rs) * static_cast<u64>(rt);
      g_state.hi() = static_cast<u32>(product >> 32);
      g_state.lo() = static_cast<u32>(product);
      g_state.muldiv_completion_tick = g_state.pending_ticks + GetMultiplyTicks(false, rs);
    }
    break;

    case InstructionFunct::div:
    {
      VX_TRACK(TrackDIV, rs, rt);
      if (rt == 0)
      {
        g_state.lo() = (static_cast<s32>(rs) >= 0) ? 0xFFFFFFFFu : 1u;
        g_state.hi() = rs;
      }
      else if (rs == 0x80000000u && rt == 0xFFFFFFFFu)
      {
        g_state.lo() = 0x80000000u;
        g_state.hi() = 0;
      }
      else
      {
        g_state.lo() = static_cast<u32>(static_cast<s32>(rs) / static_cast<s32>(rt));
        g_state.hi() = static_cast<u32>(static_cast<s32>(rs) % static_cast<s32>(rt));
      }
      g_state.muldiv_completion_tick = g_state.pending_ticks + DIVIDE_TICKS;
    }
    break;

    case InstructionFunct::divu:
    {
      VX_TRACK(TrackDIVU, rs, rt);
      g_state.lo() = (rt == 0) ? 0xFFFFFFFFu : (rs / rt);
      g_state.hi() = (rt == 0) ? rs : (rs % rt);
      g_state.muldiv_completion_tick = g_state.pending_ticks + DIVIDE_TICKS;
    }
    break;

    case InstructionFunct::add:
    {
      const u32 a = ReadReg(inst.rs());
      const u32 b = ReadReg(inst.rt());
      const u32 result = a + b;
      if (AddOverflows(a, b, result)) [[unlikely]]
      {
        RaiseInstructionException(static_cast<u8>(Exception::Ov));
        break;
      }
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackADD(inst.bits, a, b);
      WriteReg(rd, result);
    }
    break;

    case InstructionFunct::addu:
      VX_TRACK(TrackADD, rs, rt);
      WriteReg(rd, rs + rt);
      break;

    case InstructionFunct::sub:
    {
      const u32 a = ReadReg(inst.rs());
      const u32 b = ReadReg(inst.rt());
      const u32 result = a - b;
      if (SubOverflows(a, b, result)) [[unlikely]]
      {
        RaiseInstructionException(static_cast<u8>(Exception::Ov));
        break;
      }
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackSUB(inst.bits, a, b);
      WriteReg(rd, result);
    }
    break;

    case InstructionFunct::subu:
      VX_TRACK(TrackSUB, rs, rt);
      WriteReg(rd, rs - rt);
      break;

    case InstructionFunct::and_:
      VX_TRACK(TrackAND, rs, rt);
      WriteReg(rd, rs & rt);
      break;

    case InstructionFunct::or_:
      VX_TRACK(TrackOR, rs, rt);
      WriteReg(rd, rs | rt);
      break;

    case InstructionFunct::xor_:
      VX_TRACK(TrackXOR, rs, rt);
      WriteReg(rd, rs ^ rt);
      break;

    case InstructionFunct::nor:
      VX_TRACK(TrackNOR, rs, rt);
      WriteReg(rd, ~(rs | rt));
      break;

    case InstructionFunct::slt:
      VX_TRACK(TrackSLT, rs, rt);
      WriteReg(rd, static_cast<u32>(static_cast<s32>(rs) < static_cast<s32>(rt)));
      break;

    case InstructionFunct::sltu:
      VX_TRACK(TrackSLTU, rs, rt);
      WriteReg(rd, static_cast<u32>(rs < rt));
      break;

    default:
      RaiseInstructionException(static_cast<u8>(Exception::RI));
      break;
  }
}

// LB, LBU, LH, LHU, LW: alignment, access, then the load-delayed hand-over.
template<PGXPMode pgxp_mode, bool debug, Bus::MemoryAccessSize size, u32 alignment_mask, typename Extend>
ALWAYS_INLINE void ExecuteLoad(const Instruction inst, Extend extend)
{
  const u32 address = ReadReg(inst.rs()) + inst.imm_sext32();
  if constexpr (debug)
    DebugCheckLoad(address);
  if (address & alignment_mask) [[unlikely]]
  {
    RaiseAddressError(Exception::AdEL, address);
    return;
  }

  u32 value;
  if (!ReadMemory<size>(address, &value))
    return;

  const u32 loaded = extend(value);
  WriteRegDelayed(inst.rt(), loaded);
  if constexpr (pgxp_mode != PGXPMode::Disabled)
  {
    if constexpr (size == Bus::MemoryAccessSize::Word)
      PGXP::TrackLW(inst.bits, address, loaded);
    else if constexpr (size == Bus::MemoryAccessSize::HalfWord)
      (extend(0x8000u) != 0x8000u) ? PGXP::TrackLH(inst.bits, address, loaded) :
                                     PGXP::TrackLHU(inst.bits, address, loaded);
    else
      PGXP::TrackLB(inst.bits);
  }
}

template<PGXPMode pgxp_mode, bool debug, Bus::MemoryAccessSize size, u32 alignment_mask>
ALWAYS_INLINE void ExecuteStore(const Instruction inst)
{
  const u32 address = ReadReg(inst.rs()) + inst.imm_sext32();
  if constexpr (debug)
    DebugCheckStore(address);
  if (address & alignment_mask) [[unlikely]]
  {
    RaiseAddressError(Exception::AdES, address);
    return;
  }

  const u32 value = ReadReg(inst.rt());
  if (!WriteMemory<size>(address, value))
    return;
  if constexpr (pgxp_mode != PGXPMode::Disabled)
  {
    if constexpr (size == Bus::MemoryAccessSize::Word)
      PGXP::TrackSW(inst.bits, address, value);
    else if constexpr (size == Bus::MemoryAccessSize::HalfWord)
      PGXP::TrackSH(inst.bits, address, value);
    else
      PGXP::TrackSB(inst.bits, address);
  }
}

template<PGXPMode pgxp_mode, bool debug, bool is_left>
ALWAYS_INLINE void ExecuteUnalignedLoad(const Instruction inst)
{
  const u32 address = ReadReg(inst.rs()) + inst.imm_sext32();
  if constexpr (debug)
    DebugCheckLoad(address);
  u32 mem;
  if (!ReadMemory<Bus::MemoryAccessSize::Word>(address & ~3u, &mem))
    return;

  const Reg rt = inst.rt();
  const u32 base = GetMergeBase(rt);
  const u32 shift = (address & 3u) * 8u;
  const u32 value = is_left ? ((base & (0x00FFFFFFu >> shift)) | (mem << (24u - shift))) :
                              ((base & (0xFFFFFF00u << (24u - shift))) | (mem >> shift));
  WriteRegDelayed(rt, value);
  if constexpr (pgxp_mode != PGXPMode::Disabled)
    is_left ? PGXP::TrackLWL(inst.bits, address, value) : PGXP::TrackLWR(inst.bits, address, value);
}

template<PGXPMode pgxp_mode, bool debug, bool is_left>
ALWAYS_INLINE void ExecuteUnalignedStore(const Instruction inst)
{
  const u32 address = ReadReg(inst.rs()) + inst.imm_sext32();
  const u32 aligned_address = address & ~3u;
  if constexpr (debug)
    DebugCheckStore(aligned_address);
  u32 mem;
  if (!ReadMemory<Bus::MemoryAccessSize::Word>(aligned_address, &mem))
    return;

  const u32 rt = ReadReg(inst.rt());
  const u32 shift = (address & 3u) * 8u;
  const u32 value = is_left ? ((mem & (0xFFFFFF00u << shift)) | (rt >> (24u - shift))) :
                              ((mem & (0x00FFFFFFu >> (24u - shift))) | (rt << shift));
  if (!WriteMemory<Bus::MemoryAccessSize::Word>(aligned_address, value))
    return;
  if constexpr (pgxp_mode != PGXPMode::Disabled)
    is_left ? PGXP::TrackSWL(inst.bits, address, value) : PGXP::TrackSWR(inst.bits, address, value);
}

template<PGXPMode pgxp_mode>
ALWAYS_INLINE void ExecuteLWC2(const Instruction inst)
{
  if (!CheckCop2Usable())
    return;

  const u32 address = ReadReg(inst.rs()) + inst.imm_sext32();
  if (address & 3u) [[unlikely]]
  {
    RaiseAddressError(Exception::AdEL, address);
    return;
  }

  u32 value;
  if (!ReadMemory<Bus::MemoryAccessSize::Word>(address, &value))
    return;

  StallUntilGTEComplete();
  GTE::WriteRegister(static_cast<u32>(inst.rt()), value);
  if constexpr (pgxp_mode != PGXPMode::Disabled)
    PGXP::TrackLWC2(inst.bits, address, value);
}

template<PGXPMode pgxp_mode>
ALWAYS_INLINE void ExecuteSWC2(const Instruction inst)
{
  if (!CheckCop2Usable())
    return;

  StallUntilGTEComplete();
  const u32 address = ReadReg(inst.rs()) + inst.imm_sext32();
  if (address & 3u) [[unlikely]]
  {
    RaiseAddressError(Exception::AdES, address);
    return;
  }

  const u32 value = GTE::ReadRegister(static_cast<u32>(inst.rt()));
  if (!WriteMemory<Bus::MemoryAccessSize::Word>(address, value))
    return;
  if constexpr (pgxp_mode != PGXPMode::Disabled)
    PGXP::TrackSWC2(inst.bits, address, value);
}

constexpr auto SignExtend8 = [](u32 v) { return static_cast<u32>(static_cast<s32>(static_cast<s8>(v))); };
constexpr auto ZeroExtend8 = [](u32 v) { return v & 0xFFu; };
constexpr auto SignExtend16 = [](u32 v) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(v))); };
constexpr auto ZeroExtend16 = [](u32 v) { return v & 0xFFFFu; };
constexpr auto WholeWord = [](u32 v) { return v; };

// Executes executing_instruction. The caller advanced the pipeline and
// pending_ticks and performs the load-delay commit afterwards. The debug build
// tests data breakpoints at every load and store.
template<PGXPMode pgxp_mode, bool debug>
ALWAYS_INLINE void ExecuteInstruction()
{
restart:
  const Instruction inst{g_state.executing_instruction};
  if (inst.bits == 0)
    return;

  if constexpr (pgxp_mode == PGXPMode::Memory)
    TrackImmediateMove(inst);

  switch (inst.op())
  {
    case InstructionOp::funct:
      ExecuteSpecialInstruction<pgxp_mode>(inst);
      break;

    case InstructionOp::b:
    {
      // Bit 16 alone picks BLTZ/BGEZ; rt 16 and 17 also link, taken or not.
      const s32 rs = static_cast<s32>(ReadReg(inst.rs()));
      const u32 rt = static_cast<u32>(inst.rt());
      const bool taken = (rt & 1u) ? (rs >= 0) : (rs < 0);
      if ((rt & 0x1Eu) == 0x10u)
        WriteReg(Reg::ra, g_state.npc);
      ConditionalBranch(taken, inst);
    }
    break;

    case InstructionOp::j:
      g_state.next_in_delay_slot = true;
      Branch((g_state.pc & 0xF0000000u) | (inst.target() << 2));
      break;

    case InstructionOp::jal:
      WriteReg(Reg::ra, g_state.npc);
      g_state.next_in_delay_slot = true;
      Branch((g_state.pc & 0xF0000000u) | (inst.target() << 2));
      break;

    case InstructionOp::beq:
      ConditionalBranch(ReadReg(inst.rs()) == ReadReg(inst.rt()), inst);
      break;

    case InstructionOp::bne:
      ConditionalBranch(ReadReg(inst.rs()) != ReadReg(inst.rt()), inst);
      break;

    case InstructionOp::blez:
      ConditionalBranch(static_cast<s32>(ReadReg(inst.rs())) <= 0, inst);
      break;

    case InstructionOp::bgtz:
      ConditionalBranch(static_cast<s32>(ReadReg(inst.rs())) > 0, inst);
      break;

    case InstructionOp::addi:
    {
      const u32 a = ReadReg(inst.rs());
      const u32 b = inst.imm_sext32();
      const u32 result = a + b;
      if (AddOverflows(a, b, result)) [[unlikely]]
      {
        RaiseInstructionException(static_cast<u8>(Exception::Ov));
        break;
      }
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackADDI(inst.bits, a);
      WriteReg(inst.rt(), result);
    }
    break;

    case InstructionOp::addiu:
    {
      const u32 rs = ReadReg(inst.rs());
      VX_TRACK(TrackADDI, rs);
      WriteReg(inst.rt(), rs + inst.imm_sext32());
    }
    break;

    case InstructionOp::slti:
    {
      const u32 rs = ReadReg(inst.rs());
      VX_TRACK(TrackSLTI, rs);
      WriteReg(inst.rt(), static_cast<u32>(static_cast<s32>(rs) < static_cast<s32>(inst.imm_sext32())));
    }
    break;

    case InstructionOp::sltiu:
    {
      const u32 rs = ReadReg(inst.rs());
      VX_TRACK(TrackSLTIU, rs);
      WriteReg(inst.rt(), static_cast<u32>(rs < inst.imm_sext32()));
    }
    break;

    case InstructionOp::andi:
    {
      const u32 rs = ReadReg(inst.rs());
      VX_TRACK(TrackANDI, rs);
      WriteReg(inst.rt(), rs & inst.imm_zext32());
    }
    break;

    case InstructionOp::ori:
    {
      const u32 rs = ReadReg(inst.rs());
      VX_TRACK(TrackORI, rs);
      WriteReg(inst.rt(), rs | inst.imm_zext32());
    }
    break;

    case InstructionOp::xori:
    {
      const u32 rs = ReadReg(inst.rs());
      VX_TRACK(TrackXORI, rs);
      WriteReg(inst.rt(), rs ^ inst.imm_zext32());
    }
    break;

    case InstructionOp::lui:
      if constexpr (pgxp_mode == PGXPMode::CPU)
        PGXP::TrackLUI(inst.bits);
      WriteReg(inst.rt(), inst.imm_zext32() << 16);
      break;

    case InstructionOp::cop0:
      ExecuteCop0Instruction<pgxp_mode>(inst);
      break;

    case InstructionOp::cop2:
      ExecuteCop2Instruction<pgxp_mode>(inst);
      break;

    case InstructionOp::lb:
      ExecuteLoad<pgxp_mode, debug, Bus::MemoryAccessSize::Byte, 0>(inst, SignExtend8);
      break;

    case InstructionOp::lbu:
      ExecuteLoad<pgxp_mode, debug, Bus::MemoryAccessSize::Byte, 0>(inst, ZeroExtend8);
      break;

    case InstructionOp::lh:
      ExecuteLoad<pgxp_mode, debug, Bus::MemoryAccessSize::HalfWord, 1>(inst, SignExtend16);
      break;

    case InstructionOp::lhu:
      ExecuteLoad<pgxp_mode, debug, Bus::MemoryAccessSize::HalfWord, 1>(inst, ZeroExtend16);
      break;

    case InstructionOp::lw:
      ExecuteLoad<pgxp_mode, debug, Bus::MemoryAccessSize::Word, 3>(inst, WholeWord);
      break;

    case InstructionOp::lwl:
      ExecuteUnalignedLoad<pgxp_mode, debug, true>(inst);
      break;

    case InstructionOp::lwr:
      ExecuteUnalignedLoad<pgxp_mode, debug, false>(inst);
      break;

    case InstructionOp::sb:
      ExecuteStore<pgxp_mode, debug, Bus::MemoryAccessSize::Byte, 0>(inst);
      break;

    case InstructionOp::sh:
      ExecuteStore<pgxp_mode, debug, Bus::MemoryAccessSize::HalfWord, 1>(inst);
      break;

    case InstructionOp::sw:
      ExecuteStore<pgxp_mode, debug, Bus::MemoryAccessSize::Word, 3>(inst);
      break;

    case InstructionOp::swl:
      ExecuteUnalignedStore<pgxp_mode, debug, true>(inst);
      break;

    case InstructionOp::swr:
      ExecuteUnalignedStore<pgxp_mode, debug, false>(inst);
      break;

    case InstructionOp::lwc2:
      ExecuteLWC2<pgxp_mode>(inst);
      break;

    case InstructionOp::swc2:
      ExecuteSWC2<pgxp_mode>(inst);
      break;

    // Coprocessors 1 and 3 do not exist and COP0 has no load/store path: with the coprocessor's
    // usable bit set these opcodes do nothing, with it clear they fault (kernel mode included).
    case InstructionOp::cop1:
    case InstructionOp::cop3:
    case InstructionOp::lwc0:
    case InstructionOp::lwc1:
    case InstructionOp::lwc3:
    case InstructionOp::swc0:
    case InstructionOp::swc1:
    case InstructionOp::swc3:
      if (!(g_state.SR & (SRBits::CU0 << inst.cop_n())))
        RaiseInstructionException(static_cast<u8>(Exception::CpU));
      break;

    default:
      if (ReplaceStaleInstruction())
        goto restart;
      RaiseInstructionException(static_cast<u8>(Exception::RI));
      break;
  }
}

#undef VX_TRACK

template<PGXPMode pgxp_mode, bool debug>
[[noreturn]] void ExecuteImpl()
{
  if (g_state.pending_ticks >= g_state.downcount)
    TimingEvents::RunEvents();

  for (;;)
  {
    if constexpr (debug)
      DebugBeforeInstruction();

    g_state.pending_ticks++;

    g_state.executing_instruction = g_state.prefetched_instruction;
    g_state.executing_pc = g_state.pc;
    g_state.executing_in_delay_slot = g_state.next_in_delay_slot;
    g_state.executing_after_taken_branch = g_state.branch_taken;
    g_state.next_in_delay_slot = false;
    g_state.branch_taken = false;
    g_state.exception_taken = false;

    // A failed fetch has already entered the exception handler; the
    // instruction in hand is abandoned.
    if (PrefetchInstruction()) [[likely]]
    {
      if constexpr (debug)
        DebugOnExecutingInstruction();

      ExecuteInstruction<pgxp_mode, debug>();
      CommitLoadDelay();

      if constexpr (debug)
        DebugAfterInstruction();
    }

    if (g_state.pending_ticks >= g_state.downcount)
      TimingEvents::RunEvents();
  }
}

using CodeCache::ReadWordFetchedAhead;
using CodeCache::WordFetchedAhead;
using CodeCache::WordFetchedAheadRewritten;

// Each word's fetch is charged by the word's own segment, with the instruction before it: the branch
// pays the slot's word and the slot the word after it.
template<PGXPMode pgxp_mode>
void InterpretBranchAndDelaySlotImpl(u32 branch_pc, u32 branch_word, u32 delay_slot_word)
{
  g_state.pc = branch_pc;
  g_state.npc = branch_pc + 4;
  g_state.executing_in_delay_slot = false;
  g_state.executing_after_taken_branch = false;
  g_state.next_in_delay_slot = false;
  g_state.branch_taken = false;
  g_state.exception_taken = false;

  if (g_state.pending_ticks >= g_state.downcount)
  {
    TimingEvents::RunEvents();
    return;
  }

  g_state.pending_ticks++;
  g_state.pending_ticks += CodeCache::GetWordFetchTicks(branch_pc + 4);
  g_state.executing_instruction = branch_word;
  g_state.executing_pc = branch_pc;
  g_state.prefetched_instruction = delay_slot_word;
  g_state.pc = branch_pc + 4;
  g_state.npc = branch_pc + 8;
  ExecuteInstruction<pgxp_mode, false>();
  CommitLoadDelay();
  if (g_state.exception_taken)
    return;

  if (g_state.pending_ticks >= g_state.downcount)
  {
    // A frame end must wait until the delay slot has run.
    TimingEvents::g_running_events_inside_block = true;
    TimingEvents::RunEvents();
    TimingEvents::g_running_events_inside_block = false;
    if (g_state.exception_taken)
      return;
  }

  g_state.pending_ticks++;
  g_state.pending_ticks += CodeCache::GetWordFetchTicks(g_state.npc);
  g_state.executing_instruction = delay_slot_word;
  g_state.executing_pc = branch_pc + 4;
  g_state.executing_in_delay_slot = true;
  g_state.executing_after_taken_branch = g_state.branch_taken;
  g_state.next_in_delay_slot = false;
  g_state.branch_taken = false;
  g_state.exception_taken = false;
  g_state.pc = g_state.npc;
  g_state.npc += 4;
  const bool store = CodeCache::IsStoreWord(delay_slot_word);
  const WordFetchedAhead fetched = store ? ReadWordFetchedAhead() : WordFetchedAhead{0, false};
  ExecuteInstruction<pgxp_mode, false>();
  CommitLoadDelay();
  if (store && !g_state.exception_taken && WordFetchedAheadRewritten(fetched)) [[unlikely]]
    CodeCache::RunFetchedWord(fetched.word);
}

} // namespace

// Precision tracking is not built yet, so only the untracked build exists;
// the other builds are further instances of the same templates.
[[noreturn]] void ExecuteNoPGXP()
{
  ExecuteImpl<PGXPMode::Disabled, false>();
}

[[noreturn]] void ExecutePGXPMemory()
{
  ExecuteImpl<PGXPMode::Memory, false>();
}

[[noreturn]] void ExecutePGXPCPU()
{
  ExecuteImpl<PGXPMode::CPU, false>();
}

[[noreturn]] void ExecuteDebugNoPGXP()
{
  ExecuteImpl<PGXPMode::Disabled, true>();
}

[[noreturn]] void ExecuteDebugPGXPMemory()
{
  ExecuteImpl<PGXPMode::Memory, true>();
}

[[noreturn]] void ExecuteDebugPGXPCPU()
{
  ExecuteImpl<PGXPMode::CPU, true>();
}

void InterpretBranchAndDelaySlotNoPGXP(u32 branch_pc, u32 branch_word, u32 delay_slot_word)
{
  InterpretBranchAndDelaySlotImpl<PGXPMode::Disabled>(branch_pc, branch_word, delay_slot_word);
}

void InterpretBranchAndDelaySlotPGXPMemory(u32 branch_pc, u32 branch_word, u32 delay_slot_word)
{
  InterpretBranchAndDelaySlotImpl<PGXPMode::Memory>(branch_pc, branch_word, delay_slot_word);
}

void InterpretBranchAndDelaySlotPGXPCPU(u32 branch_pc, u32 branch_word, u32 delay_slot_word)
{
  InterpretBranchAndDelaySlotImpl<PGXPMode::CPU>(branch_pc, branch_word, delay_slot_word);
}

template<PGXPMode pgxp_mode>
void InterpretExecutingInstruction()
{
  ExecuteInstruction<pgxp_mode, false>();
}

// --- Cached interpreter: decoded blocks ----------------------------------------------------------

namespace {

// What the block executor dispatches on. The register-only kinds run without touching the pipeline
// fields; the others go through the full instruction start.
enum class DecodedKind : u8
{
  Nop,
  Sll,
  Srl,
  Sra,
  Sllv,
  Srlv,
  Srav,
  Addu,
  Subu,
  And,
  Or,
  Xor,
  Nor,
  Slt,
  Sltu,
  Addiu,
  Slti,
  Sltiu,
  Andi,
  Ori,
  Xori,
  Lui,
  LastRegisterOnly = Lui,

  Lb,
  Lbu,
  Lh,
  Lhu,
  Lw,
  // The same loads writing their register at once: the next instruction in the block neither reads
  // nor writes it and cannot fault, so it sees what the delayed write would have left it.
  LbNow,
  LbuNow,
  LhNow,
  LhuNow,
  LwNow,
  Sb,
  Sh,
  Sw,
  Beq,
  Bne,
  Blez,
  Bgtz,
  J,
  Jal,
  Jr,
  Jalr,
  Bltz,
  Bgez,
  // Multiply and divide, and the reads of their results (which wait for them), never faulting.
  Mult,
  Multu,
  Div,
  Divu,
  Mfhi,
  Mflo,
  Generic,
  End, // after the block's last instruction
};

constexpr bool IsMemoryAccessKind(DecodedKind kind)
{
  return kind >= DecodedKind::Lb && kind <= DecodedKind::Sw;
}

// Branches and jumps to a target that cannot fault: they set the pipeline fields they change and
// need no start of their own.
// A decoded kind plus this is the same kind taking the full pipeline step first.
constexpr u8 STARTING_KIND = 64;

constexpr bool IsMulDivKind(DecodedKind kind)
{
  return kind >= DecodedKind::Mult && kind <= DecodedKind::Mflo;
}

constexpr bool IsQuietBranchKind(DecodedKind kind)
{
  return (kind >= DecodedKind::Beq && kind <= DecodedKind::Jal) || kind == DecodedKind::Bltz ||
         kind == DecodedKind::Bgez;
}

DecodedKind DecodeSpecialKind(const Instruction inst)
{
  if (inst.funct() == InstructionFunct::jr)
    return DecodedKind::Jr;
  if (inst.funct() == InstructionFunct::jalr)
    return DecodedKind::Jalr;
  switch (inst.funct())
  {
    // clang-format off
    case InstructionFunct::mult: return DecodedKind::Mult;
    case InstructionFunct::multu: return DecodedKind::Multu;
    case InstructionFunct::div: return DecodedKind::Div;
    case InstructionFunct::divu: return DecodedKind::Divu;
    case InstructionFunct::mfhi: return (inst.rd() == Reg::zero) ? DecodedKind::Generic : DecodedKind::Mfhi;
    case InstructionFunct::mflo: return (inst.rd() == Reg::zero) ? DecodedKind::Generic : DecodedKind::Mflo;
    default: break;
      // clang-format on
  }
  if (inst.rd() == Reg::zero)
  {
    // Writes to r0 are lost; only the arithmetic that can overflow and the non-arithmetic
    // functions keep their full path.
    switch (inst.funct())
    {
      case InstructionFunct::sll:
      case InstructionFunct::srl:
      case InstructionFunct::sra:
      case InstructionFunct::sllv:
      case InstructionFunct::srlv:
      case InstructionFunct::srav:
      case InstructionFunct::addu:
      case InstructionFunct::subu:
      case InstructionFunct::and_:
      case InstructionFunct::or_:
      case InstructionFunct::xor_:
      case InstructionFunct::nor:
      case InstructionFunct::slt:
      case InstructionFunct::sltu:
        return DecodedKind::Nop;
      default:
        return DecodedKind::Generic;
    }
  }

  switch (inst.funct())
  {
    // clang-format off
    case InstructionFunct::sll: return DecodedKind::Sll;
    case InstructionFunct::srl: return DecodedKind::Srl;
    case InstructionFunct::sra: return DecodedKind::Sra;
    case InstructionFunct::sllv: return DecodedKind::Sllv;
    case InstructionFunct::srlv: return DecodedKind::Srlv;
    case InstructionFunct::srav: return DecodedKind::Srav;
    case InstructionFunct::addu: return DecodedKind::Addu;
    case InstructionFunct::subu: return DecodedKind::Subu;
    case InstructionFunct::and_: return DecodedKind::And;
    case InstructionFunct::or_: return DecodedKind::Or;
    case InstructionFunct::xor_: return DecodedKind::Xor;
    case InstructionFunct::nor: return DecodedKind::Nor;
    case InstructionFunct::slt: return DecodedKind::Slt;
    case InstructionFunct::sltu: return DecodedKind::Sltu;
    default: return DecodedKind::Generic;
      // clang-format on
  }
}

DecodedKind DecodeKind(const Instruction inst)
{
  if (inst.bits == 0)
    return DecodedKind::Nop;

  const bool to_r0 = (inst.rt() == Reg::zero);
  switch (inst.op())
  {
    // clang-format off
    case InstructionOp::funct: return DecodeSpecialKind(inst);
    case InstructionOp::addiu: return to_r0 ? DecodedKind::Nop : DecodedKind::Addiu;
    case InstructionOp::slti: return to_r0 ? DecodedKind::Nop : DecodedKind::Slti;
    case InstructionOp::sltiu: return to_r0 ? DecodedKind::Nop : DecodedKind::Sltiu;
    case InstructionOp::andi: return to_r0 ? DecodedKind::Nop : DecodedKind::Andi;
    case InstructionOp::ori: return to_r0 ? DecodedKind::Nop : DecodedKind::Ori;
    case InstructionOp::xori: return to_r0 ? DecodedKind::Nop : DecodedKind::Xori;
    case InstructionOp::lui: return to_r0 ? DecodedKind::Nop : DecodedKind::Lui;
    case InstructionOp::lb: return DecodedKind::Lb;
    case InstructionOp::lbu: return DecodedKind::Lbu;
    case InstructionOp::lh: return DecodedKind::Lh;
    case InstructionOp::lhu: return DecodedKind::Lhu;
    case InstructionOp::lw: return DecodedKind::Lw;
    case InstructionOp::sb: return DecodedKind::Sb;
    case InstructionOp::sh: return DecodedKind::Sh;
    case InstructionOp::sw: return DecodedKind::Sw;
    case InstructionOp::beq: return DecodedKind::Beq;
    case InstructionOp::bne: return DecodedKind::Bne;
    case InstructionOp::blez: return DecodedKind::Blez;
    case InstructionOp::bgtz: return DecodedKind::Bgtz;
    case InstructionOp::j: return DecodedKind::J;
    case InstructionOp::jal: return DecodedKind::Jal;
    // The linking forms keep the full path.
    case InstructionOp::b:
      if ((static_cast<u32>(inst.rt()) & 0x1Eu) == 0x10u)
        return DecodedKind::Generic;
      return (static_cast<u32>(inst.rt()) & 1u) ? DecodedKind::Bgez : DecodedKind::Bltz;
    default: return DecodedKind::Generic;
      // clang-format on
  }
}

u32 DecodeImmediate(const Instruction inst, DecodedKind kind)
{
  switch (kind)
  {
    case DecodedKind::Sll:
    case DecodedKind::Srl:
    case DecodedKind::Sra:
      return inst.shamt();
    case DecodedKind::Andi:
    case DecodedKind::Ori:
    case DecodedKind::Xori:
      return inst.imm_zext32();
    case DecodedKind::Lui:
      return inst.imm_zext32() << 16;
    default:
      return inst.imm_sext32();
  }
}

// Register write of the register-only kinds (never r0): a pending load of the same register is
// cancelled, as WriteReg does. Where no load delay is to be committed none is pending either.
ALWAYS_INLINE void WriteDecodedReg(u8 reg, u32 value, bool commit_load)
{
  g_state.r[reg] = value;
  if (commit_load)
  {
    if (static_cast<u8>(g_state.delayed_load_reg) == reg)
      g_state.delayed_load_reg = Reg::count;
    CommitLoadDelay();
  }
}

// The pipeline step of CodeCache::StartInstruction, with pc and npc taken from the record: after
// register-only instructions they are not kept up to date. Only a delay slot follows a change of
// npc (its branch, which sets npc whether it starts in full or not).
ALWAYS_INLINE void StartDecodedInstruction(const CodeCache::DecodedInstruction& d)
{
  const bool in_delay_slot = (d.flags & CodeCache::DecodedFlags::InDelaySlot) != 0;
  g_state.executing_instruction = d.bits;
  g_state.executing_pc = d.pc;
  g_state.executing_in_delay_slot = in_delay_slot;
  g_state.executing_after_taken_branch = g_state.branch_taken;
  g_state.branch_taken = false;
  g_state.exception_taken = false;
  if (in_delay_slot)
  {
    g_state.pc = g_state.npc;
    g_state.npc += 4;
  }
  else
  {
    g_state.pc = d.pc + 4;
    g_state.npc = d.pc + 8;
  }
}

// Leaving the block after an instruction that started quietly: the fields a full start would have
// left. Outside a delay slot nothing since the block's first instruction has set branch_taken or
// exception_taken; a delay slot finds its branch's npc and branch_taken still in place.
ALWAYS_INLINE void CompleteDecodedInstruction(const CodeCache::DecodedInstruction& d, u8 flags)
{
  if (flags & CodeCache::DecodedFlags::FullStart)
    return;
  g_state.executing_instruction = d.bits;
  g_state.executing_pc = d.pc;
  if (flags & CodeCache::DecodedFlags::InDelaySlot)
  {
    g_state.executing_in_delay_slot = true;
    g_state.executing_after_taken_branch = g_state.branch_taken;
    g_state.branch_taken = false;
    g_state.pc = g_state.npc;
    g_state.npc += 4;
    return;
  }
  g_state.executing_in_delay_slot = false;
  g_state.executing_after_taken_branch = false;
  g_state.pc = d.pc + 4;
  g_state.npc = d.pc + 8;
}

// Runs the events between a branch and its delay slot; false when an interrupt was taken.
ALWAYS_INLINE bool RunEventsBeforeDelaySlot()
{
  // The delay slot still runs: a frame end raised here waits until after it.
  TimingEvents::g_running_events_inside_block = 1;
  TimingEvents::RunEvents();
  TimingEvents::g_running_events_inside_block = 0;
  return !g_state.exception_taken;
}

// The RAM word a store wrote lies in the block's instructions.
ALWAYS_INLINE bool StoreHitsBlock(u32 address, const CodeCache::Block* block)
{
  const u32 offset = ((address & 0x1FFFFFFFu) - (block->pc & 0x1FFFFFFFu)) & Bus::g_ram_address_mask;
  return offset < block->size * sizeof(u32);
}

// A store may have rewritten the block's own words: RAM under blocks changed (a write-protected page
// faulted, a device wrote a page checked by hand), or, on a page checked by hand (no protection to
// fault), it wrote into the block.
ALWAYS_INLINE bool StoreMayRewriteBlock(u32 address, const CodeCache::Block* block)
{
  return g_state.code_rewritten || (block->protection == CodeCache::PageProtectionMode::ManualProtection &&
                                    StoreHitsBlock(address, block));
}

// Leaving the block after such a store, whose next instruction `next` (the block's own copy of it) was
// fetched before the store ran: it runs as fetched, and the words after it as memory now holds them.
// Without a word ahead in the block there is nothing fetched to keep.
ALWAYS_INLINE void LeaveAfterRewritingStore(const u32* next)
{
  if (next)
    CodeCache::RunFetchedWord(*next);
  else
    g_state.code_rewritten = false;
}

// Blocks fetched uncached and the PGXP variants: every instruction through the full start and the
// instruction switch.
template<PGXPMode pgxp_mode>
void ExecuteBlockWords(const CodeCache::Block* block)
{
  const u32* word = block->Instructions();
  const u32* const end = word + block->size;
  const CodeCache::InstructionInfo* info = block->Infos();
  const bool uncached_fetch = !(block->flags & CodeCache::BlockFlags::UsesICache);

  g_state.npc = block->pc + 4;
  for (;;)
  {
    g_state.pending_ticks++;
    // A delay slot fetches the word after it from the branch's outcome, by that word's own segment.
    if (info->in_branch_delay_slot)
      g_state.pending_ticks += CodeCache::GetWordFetchTicks(g_state.npc);
    else if (uncached_fetch)
      g_state.pending_ticks += CodeCache::GetUncachedFetchTicks(g_state.npc);

    CodeCache::StartInstruction(*word, info->pc, info->in_branch_delay_slot);
    const Instruction inst{*word};
    const u32 store_address = info->is_store ? (ReadReg(inst.rs()) + inst.imm_sext32()) : 0;
    const bool nothing_ahead = info->is_store && (info->in_branch_delay_slot || word + 1 == end);
    const WordFetchedAhead fetched = nothing_ahead ? ReadWordFetchedAhead() : WordFetchedAhead{0, false};
    ExecuteInstruction<pgxp_mode, false>();
    CommitLoadDelay();
    if (g_state.exception_taken)
      break;
    // A store that may have rewritten the block's words ahead: the word fetched before it runs, then
    // the loop goes on with the code as it now stands.
    if (info->is_store && StoreMayRewriteBlock(store_address, block)) [[unlikely]]
    {
      LeaveAfterRewritingStore(nothing_ahead ? (WordFetchedAheadRewritten(fetched) ? &fetched.word : nullptr) :
                                               word + 1);
      break;
    }
    if (nothing_ahead && WordFetchedAheadRewritten(fetched)) [[unlikely]]
    {
      LeaveAfterRewritingStore(&fetched.word);
      break;
    }
    if (block->state != CodeCache::BlockState::Current && !info->is_branch) [[unlikely]]
      break;

    if (g_state.pending_ticks >= g_state.downcount)
    {
      if (!info->is_branch || !RunEventsBeforeDelaySlot())
        break;
    }

    ++word;
    ++info;
    if (word == end)
      break;
  }

  g_state.next_in_delay_slot = false;
}

// What the executor knows of a block that may idle since the end of its last pass onto itself: a
// pass that read only RAM and quiet I/O registers, ran no event and left the registers it writes, the
// load delay and branch_taken as the pass before found them is followed by identical passes until an
// event runs, since nothing else changes what they read.
struct IdleWatch
{
  const CodeCache::Block* block; // null: no pass recorded
  u32 ticks;                     // at the recorded pass's end
  bool quiet;                    // the pass since then read nothing else and ran no event
  bool branch_taken;
  Reg delayed_load_reg;
  Reg next_delayed_load_reg;
  u32 delayed_load_value;
  u32 next_delayed_load_value;
  u32 regs[NUM_REG_WORDS];
};

// At the end of a pass of a block that may idle, with `ticks` below `downcount`: the ticks of the
// whole identical passes that still end before the downcount, to be added at once (0 when the pass
// changed something). Records the state for the next pass.
NEVER_INLINE u32 CountIdlePasses(IdleWatch& watch, const CodeCache::Block* block, u32 ticks, u32 downcount)
{
  const u32 mask = block->idle_written_regs;
  // A load's value stays behind once committed; it counts only while its register is pending.
  bool unchanged =
    watch.block == block && watch.quiet && watch.branch_taken == g_state.branch_taken &&
    watch.delayed_load_reg == g_state.delayed_load_reg &&
    (g_state.delayed_load_reg == Reg::count || watch.delayed_load_value == g_state.delayed_load_value) &&
    watch.next_delayed_load_reg == g_state.next_delayed_load_reg &&
    (g_state.next_delayed_load_reg == Reg::count || watch.next_delayed_load_value == g_state.next_delayed_load_value);
  for (u32 bits = mask; unchanged && bits != 0; bits &= bits - 1)
  {
    const u32 reg = static_cast<u32>(std::countr_zero(bits));
    unchanged = watch.regs[reg] == g_state.r[reg];
  }

  u32 skipped = 0;
  if (unchanged && ticks < downcount)
  {
    const u32 pass = ticks - watch.ticks;
    if (pass != 0)
      skipped = (downcount - 1 - ticks) / pass * pass;
    block->idle_misses = 0;
  }
  else
  {
    // Passes that keep changing something are no wait: the block stops being watched.
    constexpr u8 IDLE_MISS_LIMIT = 16;
    if (watch.block == block && ++block->idle_misses == IDLE_MISS_LIMIT)
      block->may_idle = false;
    for (u32 bits = mask; bits != 0; bits &= bits - 1)
    {
      const u32 reg = static_cast<u32>(std::countr_zero(bits));
      watch.regs[reg] = g_state.r[reg];
    }
    watch.block = block;
    watch.branch_taken = g_state.branch_taken;
    watch.delayed_load_reg = g_state.delayed_load_reg;
    watch.delayed_load_value = g_state.delayed_load_value;
    watch.next_delayed_load_reg = g_state.next_delayed_load_reg;
    watch.next_delayed_load_value = g_state.next_delayed_load_value;
  }
  watch.ticks = ticks + skipped;
  watch.quiet = true;
  return skipped;
}

// Cached blocks without PGXP: threaded dispatch on the decoded kind (every instruction's handler
// jumps straight to the next one's), register-only instructions without the pipeline bookkeeping.
// With `chain`, a block that ends with time left goes on into the current block at the new pc, as the
// cached interpreter's loop would after its lookup and instruction-cache charge.
template<bool chain>
void ExecuteDecodedBlock(const CodeCache::Block* block)
{
  using CodeCache::DecodedFlags::CommitLoad;
  using CodeCache::DecodedFlags::FullStart;
  using CodeCache::DecodedFlags::InDelaySlot;
  using CodeCache::DecodedFlags::IsBranch;
  using CodeCache::DecodedFlags::StartsQuietly;
  using CodeCache::DecodedFlags::StoreWithNothingAhead;
  constexpr PGXPMode mode = PGXPMode::Disabled;

  // Entries from STARTING_KIND on take the pipeline step first, then run the kind's handler: the
  // step is chosen by the dispatch, with no test of its own.
#define VX_KINDS(X)                                                                                                  \
  X(nop) X(sll) X(srl) X(sra) X(sllv) X(srlv) X(srav) X(addu) X(subu) X(and_) X(or_) X(xor_) X(nor) X(slt) X(sltu)   \
    X(addiu) X(slti) X(sltiu) X(andi) X(ori) X(xori) X(lui) X(lb) X(lbu) X(lh) X(lhu) X(lw) X(lb_now) X(lbu_now)     \
      X(lh_now) X(lhu_now) X(lw_now) X(sb) X(sh) X(sw)                                                               \
      X(beq) X(bne) X(blez) X(bgtz) X(j) X(jal) X(jr) X(jalr) X(bltz) X(bgez) X(mult) X(multu) X(div) X(divu) X(mfhi) X(mflo)   \
        X(generic) X(end_marker)
#define VX_HANDLER(name) &&name,
#define VX_STARTING_HANDLER(name) &&start_##name,
  static constexpr u32 KIND_COUNT = static_cast<u32>(DecodedKind::End) + 1;
  static const void* const handlers[] = {VX_KINDS(VX_HANDLER)};
  static const void* const starting_handlers[] = {VX_KINDS(VX_STARTING_HANDLER)};
  static_assert(std::size(handlers) == KIND_COUNT, "one handler per decoded kind");
  static_assert(KIND_COUNT <= STARTING_KIND, "starting kinds follow the plain ones");
  static const auto dispatch = [] {
    std::array<const void*, 2 * STARTING_KIND> table{};
    for (u32 i = 0; i < KIND_COUNT; i++)
    {
      table[i] = handlers[i];
      table[STARTING_KIND + i] = starting_handlers[i];
    }
    return table;
  }();
#undef VX_STARTING_HANDLER
#undef VX_HANDLER

  const CodeCache::DecodedInstruction* d = block->Decoded();
  u32* const r = g_state.r;
  u8 flags;
  // The tick count and downcount live in registers while only register-only instructions run;
  // everything that can call out sees them stored and reloads them afterwards.
  u32 ticks = g_state.pending_ticks;
  u32 downcount = g_state.downcount;
  // The last access that took its pipeline step late: a delay slot's step must not be repeated when
  // the block ends after it.
  const CodeCache::DecodedInstruction* started_late = nullptr;
  IdleWatch idle;
  idle.block = nullptr;
  idle.quiet = false;

#define VX_BEGIN_INSTRUCTION()                                                                                       \
  ticks++;                                                                                                           \
  flags = d->flags;                                                                                                  \
  goto* dispatch[d->kind]

  // Entering a block from the one before, which ended with no branch pending and no exception: the
  // pipeline fields are as a full start would leave them for a first instruction that starts quietly.
#define VX_BEGIN_FOLLOWING_BLOCK()                                                                                   \
  ticks++;                                                                                                           \
  flags = d->flags;                                                                                                  \
  if ((flags & StartsQuietly) && !g_state.branch_taken)                                                              \
  {                                                                                                                  \
    flags &= ~FullStart;                                                                                             \
    goto* dispatch[d->kind - STARTING_KIND];                                                                         \
  }                                                                                                                  \
  goto* dispatch[d->kind]

#define VX_RELOAD_TICKS()                                                                                            \
  ticks = g_state.pending_ticks;                                                                                     \
  downcount = g_state.downcount

#define VX_COMMIT_LOAD_DELAY()                                                                                       \
  if (flags & CommitLoad)                                                                                            \
  CommitLoadDelay()

#define VX_NEXT_INSTRUCTION()                                                                                        \
  ++d;                                                                                                               \
  VX_BEGIN_INSTRUCTION()

  // After an instruction that raised nothing, called nothing and did not branch.
#define VX_END_QUIET_INSTRUCTION()                                                                                   \
  if (ticks >= downcount)                                                                                            \
  {                                                                                                                  \
    CompleteDecodedInstruction(*d, flags);                                                                           \
    goto done;                                                                                                       \
  }                                                                                                                  \
  VX_NEXT_INSTRUCTION()

#define VX_END_REGISTER_ONLY(value)                                                                                  \
  WriteDecodedReg(d->rd, (value), (flags & CommitLoad) != 0);                                                        \
  VX_END_QUIET_INSTRUCTION()

  // Multiply and divide: hi, lo and the tick their result is ready.
#define VX_END_MULDIV(HI, LO, COMPLETION_TICK)                                                                       \
  {                                                                                                                  \
    r[static_cast<u8>(Reg::hi)] = static_cast<u32>(HI);                                                              \
    r[static_cast<u8>(Reg::lo)] = static_cast<u32>(LO);                                                              \
    g_state.muldiv_completion_tick = (COMPLETION_TICK);                                                              \
    VX_COMMIT_LOAD_DELAY();                                                                                          \
    VX_END_QUIET_INSTRUCTION();                                                                                      \
  }

#define VX_END_INSTRUCTION() VX_END_INSTRUCTION_CHECKED((void)0)

  // CHECK runs after an instruction that raised nothing and may leave the block.
#define VX_END_INSTRUCTION_CHECKED(CHECK)                                                                            \
  VX_RELOAD_TICKS();                                                                                                 \
  CommitLoadDelay();                                                                                                 \
  if (g_state.exception_taken)                                                                                       \
    goto done;                                                                                                       \
  CHECK;                                                                                                             \
  if (ticks >= downcount)                                                                                            \
  {                                                                                                                  \
    if (!(flags & IsBranch))                                                                                         \
    {                                                                                                                \
      CompleteDecodedInstruction(*d, flags);                                                                         \
      goto done;                                                                                                     \
    }                                                                                                                \
    idle.quiet = false;                                                                                              \
    const bool delay_slot_runs = RunEventsBeforeDelaySlot();                                                         \
    VX_RELOAD_TICKS();                                                                                               \
    if (!delay_slot_runs)                                                                                            \
      goto done;                                                                                                     \
  }                                                                                                                  \
  if (flags & IsBranch)                                                                                              \
    VX_CHARGE_FETCH_AFTER_DELAY_SLOT();                                                                              \
  VX_NEXT_INSTRUCTION()

  // As the delay slot starts, the word after it is fetched from the branch's outcome: cached code pays
  // nothing for it unless the outcome lies in uncached memory.
#define VX_CHARGE_FETCH_AFTER_DELAY_SLOT()                                                                           \
  if (GetSegment(g_state.npc) == 5) [[unlikely]]                                                                     \
  ticks += CodeCache::GetUncachedFetchTicks(g_state.npc)

  // After a load or store served from RAM directly.
#define VX_END_FAST_ACCESS()                                                                                         \
  VX_COMMIT_LOAD_DELAY();                                                                                            \
  VX_END_QUIET_INSTRUCTION()

  // Loads and stores start without the pipeline step: where the page's handler is the RAM handler
  // they read or write RAM themselves; anything else takes the step and the full access.
#define VX_SLOW_ACCESS_START()                                                                                       \
  if (!(flags & FullStart))                                                                                          \
  {                                                                                                                  \
    g_state.pending_ticks = ticks;                                                                                   \
    StartDecodedInstruction(*d);                                                                                     \
    flags |= FullStart;                                                                                              \
    started_late = d;                                                                                                \
  }

  // AT_ONCE: the value lands now (see DecodedKind::LwNow), after what was pending from before.
#define VX_LOAD(SIZE, ALIGNMENT, HOST_TYPE, EXTEND, AT_ONCE)                                                         \
  {                                                                                                                  \
    const u32 address = VX_RS + d->imm;                                                                              \
    if (!(address & ALIGNMENT) &&                                                                                    \
        Bus::GetReadHandler(g_state.memory_handler_table, SIZE, address) ==                                          \
          Bus::g_ram_read_handlers[static_cast<u32>(SIZE)])                                                          \
    {                                                                                                                \
      HOST_TYPE value;                                                                                               \
      std::memcpy(&value, &Bus::g_ram_base[address & Bus::g_ram_address_mask], sizeof(value));                       \
      ticks += Bus::RAM_READ_TICKS;                                                                                  \
      if constexpr (AT_ONCE)                                                                                         \
      {                                                                                                              \
        VX_COMMIT_LOAD_DELAY();                                                                                      \
        r[d->rt] = EXTEND(value);                                                                                    \
        VX_END_QUIET_INSTRUCTION();                                                                                  \
      }                                                                                                              \
      WriteRegDelayed(static_cast<Reg>(d->rt), EXTEND(value));                                                       \
      VX_END_FAST_ACCESS();                                                                                          \
    }                                                                                                                \
    if (block->may_idle && !Bus::IsQuietIORead(g_state.memory_handler_table, SIZE, address))                         \
      idle.quiet = false;                                                                                            \
    VX_SLOW_ACCESS_START();                                                                                          \
    ExecuteLoad<mode, false, SIZE, ALIGNMENT>(Instruction{d->bits}, EXTEND);                                         \
    if (AT_ONCE && !g_state.exception_taken)                                                                         \
      CommitLoadDelay();                                                                                             \
    VX_END_INSTRUCTION();                                                                                            \
  }

  // A store that may have rewritten the words of this block still ahead: the copy is left after the
  // store and the word fetched before it, and the loop goes on with the code as it now stands.
#define VX_LEAVE_IF_BLOCK_REWRITTEN(address)                                                                         \
  if (StoreMayRewriteBlock(address, block)) [[unlikely]]                                                             \
  {                                                                                                                  \
    CompleteDecodedInstruction(*d, flags);                                                                           \
    g_state.pending_ticks = ticks;                                                                                   \
    LeaveAfterRewritingStore((!(flags & InDelaySlot) && d + 1 != block->Decoded() + block->size) ?                   \
                               &block->Instructions()[d + 1 - block->Decoded()] :                                    \
                               nullptr);                                                                             \
    VX_RELOAD_TICKS();                                                                                               \
    goto done;                                                                                                       \
  }

  // The same for a store with nothing of the block ahead, when it rewrote the word fetched before it.
#define VX_LEAVE_IF_FETCHED_WORD_REWRITTEN(address, fetched)                                                         \
  if (StoreMayRewriteBlock(address, block) || WordFetchedAheadRewritten(fetched)) [[unlikely]]                       \
  {                                                                                                                  \
    CompleteDecodedInstruction(*d, flags);                                                                           \
    g_state.pending_ticks = ticks;                                                                                   \
    LeaveAfterRewritingStore(WordFetchedAheadRewritten(fetched) ? &fetched.word : nullptr);                          \
    VX_RELOAD_TICKS();                                                                                               \
    goto done;                                                                                                       \
  }

#define VX_STORE(SIZE, ALIGNMENT, HOST_TYPE)                                                                         \
  {                                                                                                                  \
    if (flags & StoreWithNothingAhead) [[unlikely]]                                                                  \
      goto store_with_nothing_ahead;                                                                                 \
    const u32 address = VX_RS + d->imm;                                                                              \
    if (!(address & ALIGNMENT) &&                                                                                    \
        Bus::GetWriteHandler(g_state.memory_handler_table, SIZE, address) ==                                         \
          Bus::g_ram_write_handlers[static_cast<u32>(SIZE)])                                                         \
    {                                                                                                                \
      const HOST_TYPE value = static_cast<HOST_TYPE>(VX_RT);                                                         \
      std::memcpy(&Bus::g_ram_base[address & Bus::g_ram_address_mask], &value, sizeof(value));                       \
      VX_COMMIT_LOAD_DELAY();                                                                                        \
      VX_LEAVE_IF_BLOCK_REWRITTEN(address);                                                                          \
      VX_END_QUIET_INSTRUCTION();                                                                                    \
    }                                                                                                                \
    VX_SLOW_ACCESS_START();                                                                                          \
    ExecuteStore<mode, false, SIZE, ALIGNMENT>(Instruction{d->bits});                                                \
    VX_END_INSTRUCTION_CHECKED(VX_LEAVE_IF_BLOCK_REWRITTEN(address));                                                \
  }

  // A branch that started without the pipeline step: npc is set whether taken or not. Before the
  // events between it and its delay slot run, the fields a full start would have left are filled.
#define VX_QUIET_BRANCH(TAKEN, TARGET)                                                                               \
  {                                                                                                                  \
    const bool taken = (TAKEN);                                                                                      \
    g_state.next_in_delay_slot = true;                                                                               \
    g_state.branch_taken = taken;                                                                                    \
    g_state.npc = taken ? (TARGET) : (d->pc + 8);                                                                    \
    VX_COMMIT_LOAD_DELAY();                                                                                          \
    if (ticks >= downcount)                                                                                          \
    {                                                                                                                \
      if (!(flags & FullStart))                                                                                      \
      {                                                                                                              \
        g_state.executing_instruction = d->bits;                                                                     \
        g_state.executing_pc = d->pc;                                                                                \
        g_state.executing_in_delay_slot = false;                                                                     \
        g_state.executing_after_taken_branch = false;                                                                \
        g_state.pc = d->pc + 4;                                                                                      \
      }                                                                                                              \
      g_state.pending_ticks = ticks;                                                                                 \
      idle.quiet = false;                                                                                            \
      const bool delay_slot_runs = RunEventsBeforeDelaySlot();                                                       \
      VX_RELOAD_TICKS();                                                                                             \
      if (!delay_slot_runs)                                                                                          \
        goto done;                                                                                                   \
    }                                                                                                                \
    VX_CHARGE_FETCH_AFTER_DELAY_SLOT();                                                                              \
    VX_NEXT_INSTRUCTION();                                                                                           \
  }

#define VX_BRANCH_TARGET (d->pc + 4 + (d->imm << 2))
#define VX_JUMP_TARGET (((d->pc + 4) & 0xF0000000u) | (Instruction{d->bits}.target() << 2))

#define VX_RS r[d->rs]
#define VX_RT r[d->rt]

  g_state.npc = block->pc + 4;
  VX_BEGIN_INSTRUCTION();

  // clang-format off
nop:
  VX_COMMIT_LOAD_DELAY();
  VX_END_QUIET_INSTRUCTION();
sll: VX_END_REGISTER_ONLY(VX_RT << d->imm);
srl: VX_END_REGISTER_ONLY(VX_RT >> d->imm);
sra: VX_END_REGISTER_ONLY(static_cast<u32>(static_cast<s32>(VX_RT) >> d->imm));
sllv: VX_END_REGISTER_ONLY(VX_RT << (VX_RS & 31u));
srlv: VX_END_REGISTER_ONLY(VX_RT >> (VX_RS & 31u));
srav: VX_END_REGISTER_ONLY(static_cast<u32>(static_cast<s32>(VX_RT) >> (VX_RS & 31u)));
addu: VX_END_REGISTER_ONLY(VX_RS + VX_RT);
subu: VX_END_REGISTER_ONLY(VX_RS - VX_RT);
and_: VX_END_REGISTER_ONLY(VX_RS & VX_RT);
or_: VX_END_REGISTER_ONLY(VX_RS | VX_RT);
xor_: VX_END_REGISTER_ONLY(VX_RS ^ VX_RT);
nor: VX_END_REGISTER_ONLY(~(VX_RS | VX_RT));
slt: VX_END_REGISTER_ONLY(static_cast<u32>(static_cast<s32>(VX_RS) < static_cast<s32>(VX_RT)));
sltu: VX_END_REGISTER_ONLY(static_cast<u32>(VX_RS < VX_RT));
addiu: VX_END_REGISTER_ONLY(VX_RS + d->imm);
slti: VX_END_REGISTER_ONLY(static_cast<u32>(static_cast<s32>(VX_RS) < static_cast<s32>(d->imm)));
sltiu: VX_END_REGISTER_ONLY(static_cast<u32>(VX_RS < d->imm));
andi: VX_END_REGISTER_ONLY(VX_RS & d->imm);
ori: VX_END_REGISTER_ONLY(VX_RS | d->imm);
xori: VX_END_REGISTER_ONLY(VX_RS ^ d->imm);
lui: VX_END_REGISTER_ONLY(d->imm);
lb: VX_LOAD(Bus::MemoryAccessSize::Byte, 0, u8, SignExtend8, false);
lbu: VX_LOAD(Bus::MemoryAccessSize::Byte, 0, u8, ZeroExtend8, false);
lh: VX_LOAD(Bus::MemoryAccessSize::HalfWord, 1, u16, SignExtend16, false);
lhu: VX_LOAD(Bus::MemoryAccessSize::HalfWord, 1, u16, ZeroExtend16, false);
lw: VX_LOAD(Bus::MemoryAccessSize::Word, 3, u32, WholeWord, false);
lb_now: VX_LOAD(Bus::MemoryAccessSize::Byte, 0, u8, SignExtend8, true);
lbu_now: VX_LOAD(Bus::MemoryAccessSize::Byte, 0, u8, ZeroExtend8, true);
lh_now: VX_LOAD(Bus::MemoryAccessSize::HalfWord, 1, u16, SignExtend16, true);
lhu_now: VX_LOAD(Bus::MemoryAccessSize::HalfWord, 1, u16, ZeroExtend16, true);
lw_now: VX_LOAD(Bus::MemoryAccessSize::Word, 3, u32, WholeWord, true);
sb: VX_STORE(Bus::MemoryAccessSize::Byte, 0, u8);
sh: VX_STORE(Bus::MemoryAccessSize::HalfWord, 1, u16);
sw: VX_STORE(Bus::MemoryAccessSize::Word, 3, u32);
beq: VX_QUIET_BRANCH(VX_RS == VX_RT, VX_BRANCH_TARGET);
bne: VX_QUIET_BRANCH(VX_RS != VX_RT, VX_BRANCH_TARGET);
blez: VX_QUIET_BRANCH(static_cast<s32>(VX_RS) <= 0, VX_BRANCH_TARGET);
bgtz: VX_QUIET_BRANCH(static_cast<s32>(VX_RS) > 0, VX_BRANCH_TARGET);
j: VX_QUIET_BRANCH(true, VX_JUMP_TARGET);
jal:
  WriteReg(Reg::ra, d->pc + 8);
  VX_QUIET_BRANCH(true, VX_JUMP_TARGET);
jr:
  g_state.next_in_delay_slot = true;
  Branch(VX_RS);
  VX_END_INSTRUCTION();
jalr:
{
  const u32 target = VX_RS;
  WriteReg(static_cast<Reg>(d->rd), g_state.npc);
  g_state.next_in_delay_slot = true;
  Branch(target);
  VX_END_INSTRUCTION();
}
bltz: VX_QUIET_BRANCH(static_cast<s32>(VX_RS) < 0, VX_BRANCH_TARGET);
bgez: VX_QUIET_BRANCH(static_cast<s32>(VX_RS) >= 0, VX_BRANCH_TARGET);
mult:
{
  const u32 a = VX_RS;
  const u64 product = static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s64>(static_cast<s32>(VX_RT)));
  VX_END_MULDIV(product >> 32, product, ticks + GetMultiplyTicks(true, a));
}
multu:
{
  const u32 a = VX_RS;
  const u64 product = static_cast<u64>(a) * static_cast<u64>(VX_RT);
  VX_END_MULDIV(product >> 32, product, ticks + GetMultiplyTicks(false, a));
}
div:
{
  const u32 a = VX_RS;
  const u32 b = VX_RT;
  if (b == 0)
    VX_END_MULDIV(a, (static_cast<s32>(a) >= 0) ? 0xFFFFFFFFu : 1u, ticks + DIVIDE_TICKS);
  if (a == 0x80000000u && b == 0xFFFFFFFFu)
    VX_END_MULDIV(0, 0x80000000u, ticks + DIVIDE_TICKS);
  VX_END_MULDIV(static_cast<s32>(a) % static_cast<s32>(b), static_cast<s32>(a) / static_cast<s32>(b), ticks + DIVIDE_TICKS);
}
divu:
{
  const u32 a = VX_RS;
  const u32 b = VX_RT;
  if (b == 0)
    VX_END_MULDIV(a, 0xFFFFFFFFu, ticks + DIVIDE_TICKS);
  VX_END_MULDIV(a % b, a / b, ticks + DIVIDE_TICKS);
}
mfhi:
  ticks = std::max(ticks, g_state.muldiv_completion_tick);
  VX_END_REGISTER_ONLY(r[static_cast<u8>(Reg::hi)]);
mflo:
  ticks = std::max(ticks, g_state.muldiv_completion_tick);
  VX_END_REGISTER_ONLY(r[static_cast<u8>(Reg::lo)]);
generic:
{
  // The partial-word and coprocessor stores run here too; the address is taken before they run.
  const u32 op = d->bits >> 26;
  const bool store = (op >= 40 && op <= 46) || op == 58;
  if (flags & StoreWithNothingAhead)
    goto store_with_nothing_ahead;
  const u32 address = VX_RS + d->imm;
  ExecuteInstruction<mode, false>();
  VX_END_INSTRUCTION_CHECKED(if (store) VX_LEAVE_IF_BLOCK_REWRITTEN(address));
}
store_with_nothing_ahead:
{
  VX_SLOW_ACCESS_START();
  const u32 address = VX_RS + d->imm;
  const WordFetchedAhead fetched = ReadWordFetchedAhead();
  ExecuteInstruction<mode, false>();
  VX_END_INSTRUCTION_CHECKED(VX_LEAVE_IF_FETCHED_WORD_REWRITTEN(address, fetched));
}
  // clang-format on

  // The pipeline step, then the kind's own handler.
#define VX_STARTING_LABEL(name)                                                                                      \
  start_##name:                                                                                                      \
  g_state.pending_ticks = ticks;                                                                                     \
  StartDecodedInstruction(*d);                                                                                       \
  goto name;
  VX_KINDS(VX_STARTING_LABEL)
#undef VX_STARTING_LABEL
#undef VX_KINDS

end_marker:
  // The marker is no instruction: its tick is taken back.
  ticks--;

  // Going on into a block, the last instruction's completion is left out: the next block's first
  // start or completion writes every field it would. Only where execution goes on and branch_taken
  // (which a delay slot's start takes over) are needed; leaving the executor completes in full.
  {
    const CodeCache::DecodedInstruction* const last = d - 1;
    const bool completed = (last->flags & FullStart) || started_late == last;
    started_late = nullptr;
    // As after a return to the caller: the branch's delay slot has run.
    g_state.next_in_delay_slot = false;
    u32 next_pc;
    bool after_taken_branch;
    if (completed)
    {
      next_pc = g_state.pc;
      after_taken_branch = g_state.executing_after_taken_branch;
    }
    else if (last->flags & InDelaySlot)
    {
      next_pc = g_state.npc;
      after_taken_branch = g_state.branch_taken;
    }
    else
    {
      next_pc = last->pc + 4;
      after_taken_branch = false;
    }

#define VX_ENTER_BLOCK_WITHOUT_COMPLETION()                                                                          \
  if (!completed)                                                                                                    \
    g_state.branch_taken = false;                                                                                    \
  g_state.npc = block->pc + 4;                                                                                       \
  d = block->Decoded();                                                                                              \
  VX_BEGIN_FOLLOWING_BLOCK()

    // A block that loops onto itself runs again at once while it stays current and needs no compare
    // or instruction-cache charge; the caller's loop handles everything else.
    if (next_pc == block->pc && block->keeps_icache_tags && block->state == CodeCache::BlockState::Current &&
        block->protection != CodeCache::PageProtectionMode::ManualProtection)
    {
      if (block->may_idle)
        ticks += CountIdlePasses(idle, block, ticks, downcount);
      VX_ENTER_BLOCK_WITHOUT_COMPLETION();
    }
    if constexpr (chain)
    {
      // Only a current block that needs no compare and runs decoded: anything else is the loop's.
      const CodeCache::Block*& remembered = block->next_blocks[after_taken_branch];
      const CodeCache::Block* next = remembered;
      if (!next || next->pc != next_pc) [[unlikely]]
      {
        next = CodeCache::LookupBlock(next_pc);
        remembered = next;
      }
      if (next && next->state == CodeCache::BlockState::Current &&
          next->protection != CodeCache::PageProtectionMode::ManualProtection &&
          (next->flags & CodeCache::BlockFlags::UsesICache))
      {
        block = next;
        idle.block = nullptr;
        // Lines already tagged cost nothing: a block of one or two lines is checked without the loop.
        const u32 line = block->pc & ~(ICACHE_LINE_SIZE - 1);
        const u32* const tags = g_state.icache_tags;
        if (block->icache_lines > 2 || tags[GetICacheLine(line)] != line ||
            (block->icache_lines == 2 && tags[GetICacheLine(line + ICACHE_LINE_SIZE)] != line + ICACHE_LINE_SIZE))
          [[unlikely]]
        {
          g_state.pending_ticks = ticks;
          CodeCache::ChargeICache(block);
          ticks = g_state.pending_ticks;
        }
        VX_ENTER_BLOCK_WITHOUT_COMPLETION();
      }
    }
#undef VX_ENTER_BLOCK_WITHOUT_COMPLETION
    if (!completed)
      CompleteDecodedInstruction(*last, last->flags);
  }
  goto done;

#undef VX_RT
#undef VX_RS
#undef VX_JUMP_TARGET
#undef VX_BRANCH_TARGET
#undef VX_QUIET_BRANCH
#undef VX_STORE
#undef VX_LOAD
#undef VX_SLOW_ACCESS_START
#undef VX_END_FAST_ACCESS
#undef VX_END_QUIET_INSTRUCTION
#undef VX_END_INSTRUCTION_CHECKED
#undef VX_CHARGE_FETCH_AFTER_DELAY_SLOT
#undef VX_END_INSTRUCTION
#undef VX_END_REGISTER_ONLY
#undef VX_END_MULDIV
#undef VX_NEXT_INSTRUCTION
#undef VX_COMMIT_LOAD_DELAY
#undef VX_RELOAD_TICKS
#undef VX_BEGIN_INSTRUCTION
#undef VX_BEGIN_FOLLOWING_BLOCK

done:
  g_state.pending_ticks = ticks;
  g_state.next_in_delay_slot = false;
}

} // namespace

void CodeCache::DecodeBlockInstructions(Block* block)
{
  const u32* words = block->Instructions();
  const InstructionInfo* infos = block->Infos();
  DecodedInstruction* decoded = block->Decoded();
  block->keeps_icache_tags = (block->icache_lines <= ICACHE_LINES);
  constexpr u32 MAX_IDLE_BLOCK_SIZE = 8;
  block->may_idle = (block->size <= MAX_IDLE_BLOCK_SIZE);
  block->idle_misses = 0;
  block->idle_written_regs = 0;
  for (u32 i = 0; i < block->size; i++)
  {
    const Instruction inst{words[i]};
    DecodedKind kind = DecodeKind(inst);
    if (kind >= DecodedKind::Lb && kind <= DecodedKind::Lw && inst.rt() != Reg::zero && i + 1 < block->size)
    {
      const Instruction next{words[i + 1]};
      if (DecodeKind(next) <= DecodedKind::LastRegisterOnly && next.rs() != inst.rt() && next.rt() != inst.rt() &&
          (next.op() != InstructionOp::funct || next.rd() != inst.rt()))
      {
        kind = static_cast<DecodedKind>(static_cast<u8>(kind) + static_cast<u8>(DecodedKind::LbNow) -
                                        static_cast<u8>(DecodedKind::Lb));
      }
    }
    const bool register_only = (kind <= DecodedKind::LastRegisterOnly);
    DecodedInstruction& d = decoded[i];
    d.bits = inst.bits;
    d.pc = infos[i].pc;
    d.kind = static_cast<u8>(kind);
    d.imm = DecodeImmediate(inst, kind);
    d.rs = static_cast<u8>(inst.rs());
    d.rt = static_cast<u8>(inst.rt());
    d.rd = static_cast<u8>((inst.op() == InstructionOp::funct) ? inst.rd() : inst.rt());
    d.flags = 0;
    if ((kind >= DecodedKind::Sb && kind <= DecodedKind::Sw) || kind == DecodedKind::Generic)
      block->keeps_icache_tags = false;
    if (register_only)
      block->idle_written_regs |= (kind != DecodedKind::Nop) ? (1u << d.rd) : 0u;
    else if (kind >= DecodedKind::Lb && kind <= DecodedKind::LwNow)
      block->idle_written_regs |= 1u << d.rt;
    else if (kind == DecodedKind::Jal || !IsQuietBranchKind(kind))
      block->may_idle = false;
    // The first instruction follows whatever ran before the block. A delay slot finds its branch's
    // npc and branch_taken in place and needs no start either. Loads and stores take the pipeline
    // step themselves when they leave RAM; quiet branches need none unless the block ends before
    // their delay slot.
    const bool own_start = register_only || IsMemoryAccessKind(kind) || IsMulDivKind(kind) ||
                           (IsQuietBranchKind(kind) && i + 1 < block->size);
    if (!own_start || i == 0)
      d.flags |= DecodedFlags::FullStart;
    if (own_start && i == 0 && block->size > 1)
      d.flags |= DecodedFlags::StartsQuietly;
    if (d.flags & DecodedFlags::FullStart)
      d.kind += STARTING_KIND;
    if (infos[i].in_branch_delay_slot)
      d.flags |= DecodedFlags::InDelaySlot;
    if (infos[i].is_branch)
      d.flags |= DecodedFlags::IsBranch;
    if (infos[i].is_store && i + 1 == block->size)
      d.flags |= DecodedFlags::StoreWithNothingAhead;
    // A delayed load hands its value on at its own end and lands at the end of the next instruction;
    // after that the hand-over changes nothing and is left out. The first instruction follows
    // whatever ran before, which may have loaded.
    const auto leaves_load_pending = [](DecodedKind at) {
      return (at >= DecodedKind::Lb && at <= DecodedKind::Lw) || at == DecodedKind::Generic;
    };
    if (i == 0 || leaves_load_pending(kind) ||
        leaves_load_pending(static_cast<DecodedKind>(decoded[i - 1].kind % STARTING_KIND)))
    {
      d.flags |= DecodedFlags::CommitLoad;
    }
  }
  decoded[block->size] = DecodedInstruction{};
  decoded[block->size].kind = static_cast<u8>(DecodedKind::End);
}

namespace {
template<PGXPMode pgxp_mode, bool chain>
ALWAYS_INLINE void ExecuteBlocks(const CodeCache::Block* block)
{
  if constexpr (pgxp_mode == PGXPMode::Disabled)
  {
    if (block->flags & CodeCache::BlockFlags::UsesICache) [[likely]]
    {
      ExecuteDecodedBlock<chain>(block);
      return;
    }
  }
  ExecuteBlockWords<pgxp_mode>(block);
}
} // namespace

// The cached interpreter's block executor: the instruction semantics inline, as in the loops above.
template<PGXPMode pgxp_mode>
void CodeCache::ExecuteBlockInstructions(const CodeCache::Block* block)
{
  ExecuteBlocks<pgxp_mode, false>(block);
}

template<PGXPMode pgxp_mode>
void CodeCache::ExecuteBlockChain(const CodeCache::Block* block)
{
  ExecuteBlocks<pgxp_mode, true>(block);
}

template void CodeCache::ExecuteBlockInstructions<PGXPMode::Disabled>(const CodeCache::Block*);
template void CodeCache::ExecuteBlockInstructions<PGXPMode::Memory>(const CodeCache::Block*);
template void CodeCache::ExecuteBlockInstructions<PGXPMode::CPU>(const CodeCache::Block*);
template void CodeCache::ExecuteBlockChain<PGXPMode::Disabled>(const CodeCache::Block*);
template void CodeCache::ExecuteBlockChain<PGXPMode::Memory>(const CodeCache::Block*);
template void CodeCache::ExecuteBlockChain<PGXPMode::CPU>(const CodeCache::Block*);

template void InterpretExecutingInstruction<PGXPMode::Disabled>();
template void InterpretExecutingInstruction<PGXPMode::Memory>();
template void InterpretExecutingInstruction<PGXPMode::CPU>();

void ExecuteMultTiming(bool is_signed, u32 rs)
{
  g_state.muldiv_completion_tick = g_state.pending_ticks + GetMultiplyTicks(is_signed, rs);
}

void ExecuteDivTiming()
{
  g_state.muldiv_completion_tick = g_state.pending_ticks + DIVIDE_TICKS;
}

void StallUntilMulDivComplete()
{
  StallUntilMulDivDone();
}

} // namespace CPU
