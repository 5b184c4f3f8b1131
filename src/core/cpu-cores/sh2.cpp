// SH-2 interpreter: memory routing, stepping, exceptions, interrupts and the
// instruction set.

#include "core/cpu-cores/sh2.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <limits>

LOG_CHANNEL(SH2Interpreter);

namespace Vorlax::SH2 {

namespace {

constexpr u32 RegN(u16 opcode)
{
  return (opcode >> 8) & 0xF;
}
constexpr u32 RegM(u16 opcode)
{
  return (opcode >> 4) & 0xF;
}
constexpr u32 SignExtend8(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s8>(value)));
}
constexpr u32 SignExtend16(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(value)));
}
constexpr u32 SignExtend12(u32 value)
{
  return (value & 0x800) ? (value | 0xFFFFF000u) : (value & 0xFFFu);
}

constexpr s64 MAC_L_MAX = 0x00007FFFFFFFFFFFll;
constexpr s64 MAC_L_MIN = -0x0000800000000000ll;

} // namespace

void CPU::Initialize(Bus bus)
{
  m_bus = std::move(bus);
  windows = {};
  R = {};
  PC = PR = GBR = VBR = MACH = MACL = SR = 0;
  delayed_branch_pending = false;
  delayed_branch_target = 0;
  in_delay_slot = false;
  sleeping = false;
  illegal_logged = false;
  interrupt_pending = false;
  interrupt_level = 0;
  interrupt_vector = 0;
  current_opcode = 0;
  current_instruction_address = 0;
  cycle_count = 0;
  cycle_limit = 0;
}

// ---------------------------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------------------------

template<typename T>
ALWAYS_INLINE T CPU::ReadMemory(u32 address)
{
  constexpr u32 size = sizeof(T);
  for (const Window& w : windows)
  {
    if (!w.data || address < w.base || w.size < size || address - w.base > w.size - size)
      continue;
    const u8* p = w.data + (address - w.base);
    if constexpr (size == 1)
      return p[0];
    else if constexpr (size == 2)
      return static_cast<u16>((p[0] << 8) | p[1]);
    else
      return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
  }

  if constexpr (size == 1)
    return m_bus.read8 ? m_bus.read8(address) : u8{0xFF};
  else if constexpr (size == 2)
    return m_bus.read16 ? m_bus.read16(address) : u16{0xFFFF};
  else
    return m_bus.read32 ? m_bus.read32(address) : 0xFFFFFFFFu;
}

template<typename T>
ALWAYS_INLINE void CPU::WriteMemory(u32 address, T value)
{
  constexpr u32 size = sizeof(T);
  for (const Window& w : windows)
  {
    if (!w.data || address < w.base || w.size < size || address - w.base > w.size - size)
      continue;
    u8* p = w.data + (address - w.base);
    for (u32 i = 0; i < size; i++)
      p[i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
    return;
  }

  if constexpr (size == 1)
  {
    if (m_bus.write8)
      m_bus.write8(address, value);
  }
  else if constexpr (size == 2)
  {
    if (m_bus.write16)
      m_bus.write16(address, value);
  }
  else
  {
    if (m_bus.write32)
      m_bus.write32(address, value);
  }
}

u8 CPU::ReadMemory8(u32 address)
{
  return ReadMemory<u8>(address);
}
u16 CPU::ReadMemory16(u32 address)
{
  return ReadMemory<u16>(address);
}
u32 CPU::ReadMemory32(u32 address)
{
  return ReadMemory<u32>(address);
}
void CPU::WriteMemory8(u32 address, u8 value)
{
  WriteMemory<u8>(address, value);
}
void CPU::WriteMemory16(u32 address, u16 value)
{
  WriteMemory<u16>(address, value);
}
void CPU::WriteMemory32(u32 address, u32 value)
{
  WriteMemory<u32>(address, value);
}

// ---------------------------------------------------------------------------------------------
// Stepping, exceptions and interrupts
// ---------------------------------------------------------------------------------------------

ALWAYS_INLINE u16 CPU::Fetch(u32 address)
{
  const Window& w0 = windows[0];
  if (w0.data && address >= w0.base && w0.size >= 2 && address - w0.base <= w0.size - 2) [[likely]]
  {
    const u8* p = w0.data + (address - w0.base);
    return static_cast<u16>((p[0] << 8) | p[1]);
  }
  return ReadMemory16(address);
}

// Fetches at PC, moves PC past the instruction and executes it.
ALWAYS_INLINE u32 CPU::ExecuteNext()
{
  const u32 address = PC;
  const u16 opcode = Fetch(address);
  current_opcode = opcode;
  current_instruction_address = address;
  PC = address + 2;

  u32 cycles = 1;
  ExecuteOp(opcode, address, cycles);
  return cycles;
}

ALWAYS_INLINE u32 CPU::StepOnce()
{
  if (interrupt_pending && CheckInterrupts())
    return INTERRUPT_CYCLES;
  if (sleeping)
    return SLEEP_CYCLES;
  if (delayed_branch_pending || in_delay_slot) [[unlikely]]
    return StepDelaySlot();

  return ExecuteNext();
}

// The instruction after a delayed branch (or a step begun with the slot flag left set).
u32 CPU::StepDelaySlot()
{
  const bool branch_pending = delayed_branch_pending;
  const u32 branch_target = delayed_branch_target;
  in_delay_slot = branch_pending;
  delayed_branch_pending = false;

  const u32 cycles = ExecuteNext();
  if (branch_pending && in_delay_slot)
    PC = branch_target;
  in_delay_slot = false;
  return cycles;
}

u32 CPU::Step()
{
  return StepOnce();
}

u32 CPU::Run()
{
  u32 cycles;
  do
  {
    // Nothing but an interrupt ends a sleep, and none can arrive before the limit: one jump.
    if (sleeping && !interrupt_pending)
    {
      cycle_count = std::max(cycle_count + SLEEP_CYCLES, cycle_limit);
      return SLEEP_CYCLES;
    }
    cycles = StepOnce();
    cycle_count += cycles;
  } while (cycle_count < cycle_limit);
  return cycles;
}

bool CPU::CheckInterrupts()
{
  if (!interrupt_pending || delayed_branch_pending || in_delay_slot || interrupt_level <= GetIMask())
    return false;

  PushExceptionFrame(PC);
  SR = (SR & ~SR_I) | ((u32{interrupt_level} & 0xF) << 4);
  PC = ReadMemory32(VBR + u32{interrupt_vector} * 4);
  sleeping = false;
  return true;
}

void CPU::PushExceptionFrame(u32 return_address)
{
  R[15] -= 4;
  WriteMemory32(R[15], SR & SR_MASK);
  R[15] -= 4;
  WriteMemory32(R[15], return_address);
}

void CPU::EnterException(u8 vector, u32 return_address)
{
  PushExceptionFrame(return_address);
  PC = ReadMemory32(VBR + u32{vector} * 4);
  delayed_branch_pending = false;
  in_delay_slot = false;
  sleeping = false;
}

bool CPU::DelayedBranch(u32 target)
{
  if (in_delay_slot)
  {
    EnterException(VECTOR_SLOT_ILLEGAL, current_instruction_address);
    return false;
  }
  delayed_branch_pending = true;
  delayed_branch_target = target;
  return true;
}

// Instructions that may not sit in a delay slot and do not branch through DelayedBranch.
bool CPU::SlotIllegal(u32 address)
{
  if (!in_delay_slot)
    return false;
  EnterException(VECTOR_SLOT_ILLEGAL, address);
  return true;
}

void CPU::IllegalInstruction(u16 opcode, u32 address)
{
  if (!illegal_logged)
  {
    // Logged as Execute's own message: the decoder is where the fault shows.
    if (LOGLEVEL::Warning <= Log::GetLogLevel())
    {
      Log::WriteFormattedWithFunction(
        vorlax_log_channel, "Execute", LOGLEVEL::Warning,
        "SH2 FIRST-ILLEGAL pc={:08X} opcode={:04X} delay_slot={} sp={:08X} pr={:08X} vbr={:08X} sr={:08X} "
        "r0={:08X} r1={:08X} r2={:08X} r3={:08X} r4={:08X} r5={:08X} r6={:08X} r7={:08X} r8={:08X} r9={:08X} "
        "r10={:08X} r11={:08X} r12={:08X} r13={:08X} r14={:08X}",
        address, opcode, in_delay_slot, R[15], PR, VBR, SR, R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7], R[8],
        R[9], R[10], R[11], R[12], R[13], R[14]);
    }
    illegal_logged = true;
  }
  EnterException(in_delay_slot ? VECTOR_SLOT_ILLEGAL : VECTOR_ILLEGAL, address);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic helpers
// ---------------------------------------------------------------------------------------------

void CPU::Div1(u32 n, u32 m)
{
  const bool old_q = (SR & SR_Q) != 0;
  const bool mflag = (SR & SR_M) != 0;
  const bool s = (R[n] >> 31) != 0;
  const u32 shifted = (R[n] << 1) | (GetT() ? 1u : 0u);
  bool q;
  if (old_q == mflag)
  {
    const u32 result = shifted - R[m];
    const bool borrow = result > shifted;
    R[n] = result;
    q = old_q ? (s != !borrow) : (s != borrow);
  }
  else
  {
    const u32 result = shifted + R[m];
    const bool carry = result < shifted;
    R[n] = result;
    q = old_q ? (s != carry) : (s != !carry);
  }
  SR = (SR & ~SR_Q) | (q ? SR_Q : 0u);
  SetT(q == mflag);
}

void CPU::MacL(u32 n, u32 m)
{
  const s32 a = static_cast<s32>(ReadMemory32(R[m]));
  R[m] += 4;
  const s32 b = static_cast<s32>(ReadMemory32(R[n]));
  R[n] += 4;
  const u64 product = static_cast<u64>(static_cast<s64>(a) * static_cast<s64>(b));
  s64 sum = static_cast<s64>(GetMAC() + product);
  if (SR & SR_S)
    sum = std::clamp(sum, MAC_L_MIN, MAC_L_MAX);
  SetMAC(static_cast<u64>(sum));
}

void CPU::MacW(u32 n, u32 m)
{
  const s16 a = static_cast<s16>(ReadMemory16(R[m]));
  R[m] += 2;
  const s16 b = static_cast<s16>(ReadMemory16(R[n]));
  R[n] += 2;
  const s64 product = static_cast<s64>(a) * static_cast<s64>(b);
  if (SR & SR_S)
  {
    const s64 sum = static_cast<s64>(static_cast<s32>(MACL)) + product;
    MACL = static_cast<u32>(static_cast<s32>(std::clamp<s64>(sum, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max())));
  }
  else
  {
    SetMAC(GetMAC() + static_cast<u64>(product));
  }
}

// ---------------------------------------------------------------------------------------------
// Decoder: every opcode maps to one operation through a table built at compile time, so an
// instruction costs one table load and one jump.
// ---------------------------------------------------------------------------------------------

namespace {

enum Op : u8
{
  ILLEGAL,
  // 0 group
  STC_SR, STC_GBR, STC_VBR, BSRF, BRAF, MOVB_S_R0N, MOVW_S_R0N, MOVL_S_R0N, MUL_L, CLRT, SETT, CLRMAC, NOP, DIV0U,
  MOVT, STS_MACH, STS_MACL, STS_PR, RTS, SLEEP, RTE, MOVB_L_R0M, MOVW_L_R0M, MOVL_L_R0M, MAC_L,
  // 1, 5
  MOVL_S_DISP, MOVL_L_DISP,
  // 2 group
  MOVB_S, MOVW_S, MOVL_S, MOVB_M, MOVW_M, MOVL_M, DIV0S, TST, AND, XOR, OR, CMP_STR, XTRCT, MULU_W, MULS_W,
  // 3 group
  CMP_EQ, CMP_HS, CMP_GE, DIV1, DMULU_L, CMP_HI, CMP_GT, SUB, SUBC, SUBV, ADD, DMULS_L, ADDC, ADDV,
  // 4 group
  SHLL, SHLR, SHAR, ROTL, ROTR, ROTCL, ROTCR, SHLL2, SHLL8, SHLL16, SHLR2, SHLR8, SHLR16, STSL_MACH, STSL_MACL,
  STSL_PR, STCL_SR, STCL_GBR, STCL_VBR, LDSL_MACH, LDSL_MACL, LDSL_PR, LDCL_SR, LDCL_GBR, LDCL_VBR, LDS_MACH,
  LDS_MACL, LDS_PR, LDC_SR, LDC_GBR, LDC_VBR, JSR, JMP, DT, CMP_PZ, CMP_PL, TAS_B, MAC_W,
  // 6 group
  MOVB_L, MOVW_L, MOVL_L, MOV, MOVB_P, MOVW_P, MOVL_P, NOT, SWAP_B, SWAP_W, NEGC, NEG, EXTU_B, EXTU_W, EXTS_B,
  EXTS_W,
  // 7, 8, 9, A, B
  ADD_I, MOVB_S_R0_DISP, MOVW_S_R0_DISP, MOVB_L_R0_DISP, MOVW_L_R0_DISP, CMP_EQ_I, BT, BF, BT_S, BF_S, MOVW_L_PC,
  BRA, BSR,
  // C group
  MOVB_S_GBR, MOVW_S_GBR, MOVL_S_GBR, TRAPA, MOVB_L_GBR, MOVW_L_GBR, MOVL_L_GBR, MOVA, TST_I, AND_I, XOR_I, OR_I,
  TST_B, AND_B, XOR_B, OR_B,
  // D, E
  MOVL_L_PC, MOV_I,
};

constexpr Op DecodeGroup0(u32 opcode)
{
  const u32 n = (opcode >> 8) & 0xF;
  const u32 m = (opcode >> 4) & 0xF;
  switch (opcode & 0xF)
  {
    case 0x2:
      return m == 0 ? STC_SR : m == 1 ? STC_GBR : m == 2 ? STC_VBR : ILLEGAL;
    case 0x3:
      return m == 0 ? BSRF : m == 2 ? BRAF : ILLEGAL;
    case 0x4:
      return MOVB_S_R0N;
    case 0x5:
      return MOVW_S_R0N;
    case 0x6:
      return MOVL_S_R0N;
    case 0x7:
      return MUL_L;
    case 0x8:
      if (n != 0)
        return ILLEGAL;
      return m == 0 ? CLRT : m == 1 ? SETT : m == 2 ? CLRMAC : ILLEGAL;
    case 0x9:
      if (m == 2)
        return MOVT;
      if (n != 0)
        return ILLEGAL;
      return m == 0 ? NOP : m == 1 ? DIV0U : ILLEGAL;
    case 0xA:
      return m == 0 ? STS_MACH : m == 1 ? STS_MACL : m == 2 ? STS_PR : ILLEGAL;
    case 0xB:
      if (n != 0)
        return ILLEGAL;
      return m == 0 ? RTS : m == 1 ? SLEEP : m == 2 ? RTE : ILLEGAL;
    case 0xC:
      return MOVB_L_R0M;
    case 0xD:
      return MOVW_L_R0M;
    case 0xE:
      return MOVL_L_R0M;
    case 0xF:
      return MAC_L;
    default:
      return ILLEGAL;
  }
}

constexpr Op DecodeGroup4(u32 opcode)
{
  if ((opcode & 0xF) == 0xF)
    return MAC_W;
  switch (opcode & 0xFF)
  {
    case 0x00: return SHLL;
    case 0x20: return SHLL; // SHAL
    case 0x01: return SHLR;
    case 0x21: return SHAR;
    case 0x04: return ROTL;
    case 0x05: return ROTR;
    case 0x24: return ROTCL;
    case 0x25: return ROTCR;
    case 0x08: return SHLL2;
    case 0x18: return SHLL8;
    case 0x28: return SHLL16;
    case 0x09: return SHLR2;
    case 0x19: return SHLR8;
    case 0x29: return SHLR16;
    case 0x02: return STSL_MACH;
    case 0x12: return STSL_MACL;
    case 0x22: return STSL_PR;
    case 0x03: return STCL_SR;
    case 0x13: return STCL_GBR;
    case 0x23: return STCL_VBR;
    case 0x06: return LDSL_MACH;
    case 0x16: return LDSL_MACL;
    case 0x26: return LDSL_PR;
    case 0x07: return LDCL_SR;
    case 0x17: return LDCL_GBR;
    case 0x27: return LDCL_VBR;
    case 0x0A: return LDS_MACH;
    case 0x1A: return LDS_MACL;
    case 0x2A: return LDS_PR;
    case 0x0E: return LDC_SR;
    case 0x1E: return LDC_GBR;
    case 0x2E: return LDC_VBR;
    case 0x0B: return JSR;
    case 0x2B: return JMP;
    case 0x10: return DT;
    case 0x11: return CMP_PZ;
    case 0x15: return CMP_PL;
    case 0x1B: return TAS_B;
    default: return ILLEGAL;
  }
}

constexpr Op Decode(u32 opcode)
{
  constexpr Op group2[16] = {MOVB_S, MOVW_S, MOVL_S, ILLEGAL, MOVB_M, MOVW_M, MOVL_M, DIV0S,
                             TST,    AND,    XOR,    OR,      CMP_STR, XTRCT, MULU_W, MULS_W};
  constexpr Op group3[16] = {CMP_EQ, ILLEGAL, CMP_HS, CMP_GE, DIV1, DMULU_L, CMP_HI, CMP_GT,
                             SUB,    ILLEGAL, SUBC,   SUBV,   ADD,  DMULS_L, ADDC,   ADDV};
  constexpr Op group6[16] = {MOVB_L, MOVW_L, MOVL_L, MOV,    MOVB_P, MOVW_P, MOVL_P, NOT,
                             SWAP_B, SWAP_W, NEGC,   NEG,    EXTU_B, EXTU_W, EXTS_B, EXTS_W};
  constexpr Op group8[16] = {MOVB_S_R0_DISP, MOVW_S_R0_DISP, ILLEGAL, ILLEGAL, MOVB_L_R0_DISP, MOVW_L_R0_DISP,
                             ILLEGAL,        ILLEGAL,        CMP_EQ_I, BT,     ILLEGAL,        BF,
                             ILLEGAL,        BT_S,           ILLEGAL,  BF_S};
  constexpr Op groupC[16] = {MOVB_S_GBR, MOVW_S_GBR, MOVL_S_GBR, TRAPA, MOVB_L_GBR, MOVW_L_GBR, MOVL_L_GBR, MOVA,
                             TST_I,      AND_I,      XOR_I,      OR_I,  TST_B,      AND_B,      XOR_B,      OR_B};
  switch (opcode >> 12)
  {
    case 0x0: return DecodeGroup0(opcode);
    case 0x1: return MOVL_S_DISP;
    case 0x2: return group2[opcode & 0xF];
    case 0x3: return group3[opcode & 0xF];
    case 0x4: return DecodeGroup4(opcode);
    case 0x5: return MOVL_L_DISP;
    case 0x6: return group6[opcode & 0xF];
    case 0x7: return ADD_I;
    case 0x8: return group8[(opcode >> 8) & 0xF];
    case 0x9: return MOVW_L_PC;
    case 0xA: return BRA;
    case 0xB: return BSR;
    case 0xC: return groupC[(opcode >> 8) & 0xF];
    case 0xD: return MOVL_L_PC;
    case 0xE: return MOV_I;
    default: return ILLEGAL;
  }
}

constexpr std::array<u8, 0x10000> BuildDecodeTable()
{
  std::array<u8, 0x10000> table{};
  for (u32 opcode = 0; opcode < table.size(); opcode++)
    table[opcode] = Decode(opcode);
  return table;
}

constexpr std::array<u8, 0x10000> DECODE_TABLE = BuildDecodeTable();

} // namespace

void CPU::Execute(u16 opcode, u32 address, u32& cycles)
{
  ExecuteOp(opcode, address, cycles);
}

ALWAYS_INLINE void CPU::ExecuteOp(u16 opcode, u32 address, u32& cycles)
{
  const u32 n = RegN(opcode);
  const u32 m = RegM(opcode);
  const u32 imm = opcode & 0xFF;
  const u32 disp4 = opcode & 0xF;
  u32& rn = R[n];
  const u32 rm = R[m];

  switch (static_cast<Op>(DECODE_TABLE[opcode]))
  {
    // --- data transfer ---------------------------------------------------------------------
    case MOV_I: rn = SignExtend8(imm); return;
    case MOVW_L_PC: rn = SignExtend16(ReadMemory<u16>(address + 4 + imm * 2)); return;
    case MOVL_L_PC: rn = ReadMemory<u32>((address & ~3u) + 4 + imm * 4); return;
    case MOV: rn = rm; return;
    case MOVB_S: WriteMemory<u8>(rn, static_cast<u8>(rm)); return;
    case MOVW_S: WriteMemory<u16>(rn, static_cast<u16>(rm)); return;
    case MOVL_S: WriteMemory<u32>(rn, rm); return;
    case MOVB_L: rn = SignExtend8(ReadMemory<u8>(rm)); return;
    case MOVW_L: rn = SignExtend16(ReadMemory<u16>(rm)); return;
    case MOVL_L: rn = ReadMemory<u32>(rm); return;
    // Pre-decrement stores the value from before the decrement (matters when n = m).
    case MOVB_M: rn -= 1; WriteMemory<u8>(rn, static_cast<u8>(rm)); return;
    case MOVW_M: rn -= 2; WriteMemory<u16>(rn, static_cast<u16>(rm)); return;
    case MOVL_M: rn -= 4; WriteMemory<u32>(rn, rm); return;
    // Post-increment with n = m keeps the loaded value.
    case MOVB_P: { const u32 v = SignExtend8(ReadMemory<u8>(rm)); if (n != m) R[m] += 1; rn = v; return; }
    case MOVW_P: { const u32 v = SignExtend16(ReadMemory<u16>(rm)); if (n != m) R[m] += 2; rn = v; return; }
    case MOVL_P: { const u32 v = ReadMemory<u32>(rm); if (n != m) R[m] += 4; rn = v; return; }
    case MOVB_S_R0N: WriteMemory<u8>(R[0] + rn, static_cast<u8>(rm)); return;
    case MOVW_S_R0N: WriteMemory<u16>(R[0] + rn, static_cast<u16>(rm)); return;
    case MOVL_S_R0N: WriteMemory<u32>(R[0] + rn, rm); return;
    case MOVB_L_R0M: rn = SignExtend8(ReadMemory<u8>(R[0] + rm)); return;
    case MOVW_L_R0M: rn = SignExtend16(ReadMemory<u16>(R[0] + rm)); return;
    case MOVL_L_R0M: rn = ReadMemory<u32>(R[0] + rm); return;
    case MOVL_S_DISP: WriteMemory<u32>(rn + disp4 * 4, rm); return;
    case MOVL_L_DISP: rn = ReadMemory<u32>(rm + disp4 * 4); return;
    case MOVB_S_R0_DISP: WriteMemory<u8>(rm + disp4, static_cast<u8>(R[0])); return;
    case MOVW_S_R0_DISP: WriteMemory<u16>(rm + disp4 * 2, static_cast<u16>(R[0])); return;
    case MOVB_L_R0_DISP: R[0] = SignExtend8(ReadMemory<u8>(rm + disp4)); return;
    case MOVW_L_R0_DISP: R[0] = SignExtend16(ReadMemory<u16>(rm + disp4 * 2)); return;
    case MOVB_S_GBR: WriteMemory<u8>(GBR + imm, static_cast<u8>(R[0])); return;
    case MOVW_S_GBR: WriteMemory<u16>(GBR + imm * 2, static_cast<u16>(R[0])); return;
    case MOVL_S_GBR: WriteMemory<u32>(GBR + imm * 4, R[0]); return;
    case MOVB_L_GBR: R[0] = SignExtend8(ReadMemory<u8>(GBR + imm)); return;
    case MOVW_L_GBR: R[0] = SignExtend16(ReadMemory<u16>(GBR + imm * 2)); return;
    case MOVL_L_GBR: R[0] = ReadMemory<u32>(GBR + imm * 4); return;
    case MOVA: R[0] = (address & ~3u) + 4 + imm * 4; return;
    case MOVT: rn = GetT() ? 1 : 0; return;
    case SWAP_B: rn = (rm & 0xFFFF0000u) | ((rm & 0xFF) << 8) | ((rm >> 8) & 0xFF); return;
    case SWAP_W: rn = (rm << 16) | (rm >> 16); return;
    case XTRCT: rn = (rm << 16) | (rn >> 16); return;

    // --- arithmetic --------------------------------------------------------------------------
    case ADD: rn += rm; return;
    case ADD_I: rn += SignExtend8(imm); return;
    case ADDC: { const u64 r = u64{rn} + rm + (GetT() ? 1u : 0u); rn = static_cast<u32>(r); SetT((r >> 32) != 0); return; }
    case ADDV: { const u32 r = rn + rm; SetT((((rn ^ r) & (rm ^ r)) >> 31) != 0); rn = r; return; }
    case SUB: rn -= rm; return;
    case SUBC: { const u64 r = u64{rn} - rm - (GetT() ? 1u : 0u); rn = static_cast<u32>(r); SetT(((r >> 32) & 1) != 0); return; }
    case SUBV: { const u32 r = rn - rm; SetT((((rn ^ rm) & (rn ^ r)) >> 31) != 0); rn = r; return; }
    case NEG: rn = 0u - rm; return;
    case NEGC: { const u64 r = u64{0} - rm - (GetT() ? 1u : 0u); rn = static_cast<u32>(r); SetT(((r >> 32) & 1) != 0); return; }
    case CMP_EQ_I: SetT(R[0] == SignExtend8(imm)); return;
    case CMP_EQ: SetT(rn == rm); return;
    case CMP_HS: SetT(rn >= rm); return;
    case CMP_GE: SetT(static_cast<s32>(rn) >= static_cast<s32>(rm)); return;
    case CMP_HI: SetT(rn > rm); return;
    case CMP_GT: SetT(static_cast<s32>(rn) > static_cast<s32>(rm)); return;
    case CMP_PZ: SetT(static_cast<s32>(rn) >= 0); return;
    case CMP_PL: SetT(static_cast<s32>(rn) > 0); return;
    case CMP_STR:
    {
      const u32 x = rn ^ rm;
      SetT((x & 0xFF000000u) == 0 || (x & 0x00FF0000u) == 0 || (x & 0x0000FF00u) == 0 || (x & 0xFFu) == 0);
      return;
    }
    case DT: rn -= 1; SetT(rn == 0); return;
    case EXTU_B: rn = rm & 0xFF; return;
    case EXTU_W: rn = rm & 0xFFFF; return;
    case EXTS_B: rn = SignExtend8(rm); return;
    case EXTS_W: rn = SignExtend16(rm); return;
    case DIV0U: SR &= ~(SR_M | SR_Q | SR_T); return;
    case DIV0S:
    {
      const bool q = (rn >> 31) != 0;
      const bool mflag = (rm >> 31) != 0;
      SR = (SR & ~(SR_Q | SR_M)) | (q ? SR_Q : 0u) | (mflag ? SR_M : 0u);
      SetT(q != mflag);
      return;
    }
    case DIV1: Div1(n, m); return;
    case MUL_L: MACL = rn * rm; cycles = 2; return;
    case MULU_W: MACL = (rn & 0xFFFF) * (rm & 0xFFFF); cycles = 2; return;
    case MULS_W:
      MACL = static_cast<u32>(static_cast<s32>(static_cast<s16>(rn)) * static_cast<s32>(static_cast<s16>(rm)));
      cycles = 2;
      return;
    case DMULU_L: SetMAC(u64{rn} * u64{rm}); cycles = 2; return;
    case DMULS_L:
      SetMAC(static_cast<u64>(static_cast<s64>(static_cast<s32>(rn)) * static_cast<s64>(static_cast<s32>(rm))));
      cycles = 2;
      return;
    case MAC_L: MacL(n, m); cycles = 3; return;
    case MAC_W: MacW(n, m); cycles = 3; return;

    // --- logic -------------------------------------------------------------------------------
    case AND: rn &= rm; return;
    case OR: rn |= rm; return;
    case XOR: rn ^= rm; return;
    case NOT: rn = ~rm; return;
    case TST: SetT((rn & rm) == 0); return;
    case AND_I: R[0] &= imm; return;
    case OR_I: R[0] |= imm; return;
    case XOR_I: R[0] ^= imm; return;
    case TST_I: SetT((R[0] & imm) == 0); return;
    case TST_B: SetT((ReadMemory<u8>(GBR + R[0]) & imm) == 0); return;
    case AND_B: { const u32 ea = GBR + R[0]; WriteMemory<u8>(ea, static_cast<u8>(ReadMemory<u8>(ea) & imm)); return; }
    case OR_B: { const u32 ea = GBR + R[0]; WriteMemory<u8>(ea, static_cast<u8>(ReadMemory<u8>(ea) | imm)); return; }
    case XOR_B: { const u32 ea = GBR + R[0]; WriteMemory<u8>(ea, static_cast<u8>(ReadMemory<u8>(ea) ^ imm)); return; }
    case TAS_B:
    {
      const u8 value = ReadMemory<u8>(rn);
      SetT(value == 0);
      WriteMemory<u8>(rn, static_cast<u8>(value | 0x80));
      cycles = 4;
      return;
    }

    // --- shifts ------------------------------------------------------------------------------
    case SHLL: SetT((rn >> 31) != 0); rn <<= 1; return;
    case SHLR: SetT((rn & 1) != 0); rn >>= 1; return;
    case SHAR: SetT((rn & 1) != 0); rn = static_cast<u32>(static_cast<s32>(rn) >> 1); return;
    case ROTL: SetT((rn >> 31) != 0); rn = (rn << 1) | (rn >> 31); return;
    case ROTR: SetT((rn & 1) != 0); rn = (rn >> 1) | (rn << 31); return;
    case ROTCL: { const bool t = (rn >> 31) != 0; rn = (rn << 1) | (GetT() ? 1u : 0u); SetT(t); return; }
    case ROTCR: { const bool t = (rn & 1) != 0; rn = (rn >> 1) | (GetT() ? 0x80000000u : 0u); SetT(t); return; }
    case SHLL2: rn <<= 2; return;
    case SHLL8: rn <<= 8; return;
    case SHLL16: rn <<= 16; return;
    case SHLR2: rn >>= 2; return;
    case SHLR8: rn >>= 8; return;
    case SHLR16: rn >>= 16; return;

    // --- system and control registers ------------------------------------------------------
    case CLRT: SetT(false); return;
    case SETT: SetT(true); return;
    case CLRMAC: MACH = MACL = 0; return;
    case NOP: return;
    case SLEEP: sleeping = true; return;
    case STC_SR: rn = SR & SR_MASK; return;
    case STC_GBR: rn = GBR; return;
    case STC_VBR: rn = VBR; return;
    case STS_MACH: rn = MACH; return;
    case STS_MACL: rn = MACL; return;
    case STS_PR: rn = PR; return;
    case LDC_SR: SR = rn & SR_MASK; return;
    case LDC_GBR: GBR = rn; return;
    case LDC_VBR: VBR = rn; return;
    case LDS_MACH: MACH = rn; return;
    case LDS_MACL: MACL = rn; return;
    case LDS_PR: PR = rn; return;
    case STCL_SR: rn -= 4; WriteMemory<u32>(rn, SR & SR_MASK); return;
    case STCL_GBR: rn -= 4; WriteMemory<u32>(rn, GBR); return;
    case STCL_VBR: rn -= 4; WriteMemory<u32>(rn, VBR); return;
    case STSL_MACH: rn -= 4; WriteMemory<u32>(rn, MACH); return;
    case STSL_MACL: rn -= 4; WriteMemory<u32>(rn, MACL); return;
    case STSL_PR: rn -= 4; WriteMemory<u32>(rn, PR); return;
    case LDCL_SR: SR = ReadMemory<u32>(rn) & SR_MASK; rn += 4; return;
    case LDCL_GBR: GBR = ReadMemory<u32>(rn); rn += 4; return;
    case LDCL_VBR: VBR = ReadMemory<u32>(rn); rn += 4; return;
    case LDSL_MACH: MACH = ReadMemory<u32>(rn); rn += 4; return;
    case LDSL_MACL: MACL = ReadMemory<u32>(rn); rn += 4; return;
    case LDSL_PR: PR = ReadMemory<u32>(rn); rn += 4; return;

    // --- branches ----------------------------------------------------------------------------
    case BRA: DelayedBranch(address + 4 + SignExtend12(opcode) * 2); cycles = 2; return;
    case BSR: PR = address + 4; DelayedBranch(address + 4 + SignExtend12(opcode) * 2); cycles = 2; return;
    case BRAF: DelayedBranch(address + 4 + rn); cycles = 2; return;
    case BSRF: PR = address + 4; DelayedBranch(address + 4 + rn); cycles = 2; return;
    case JMP: DelayedBranch(rn); cycles = 2; return;
    case JSR: PR = address + 4; DelayedBranch(rn); cycles = 2; return;
    case BT:
    case BF:
      if (SlotIllegal(address))
        return;
      if (GetT() == (DECODE_TABLE[opcode] == BT))
        PC = address + 4 + SignExtend8(imm) * 2;
      return;
    case BT_S:
    case BF_S:
      if (SlotIllegal(address))
        return;
      if (GetT() == (DECODE_TABLE[opcode] == BT_S))
      {
        DelayedBranch(address + 4 + SignExtend8(imm) * 2);
        cycles = 2;
      }
      return;
    case RTS:
      if (SlotIllegal(address))
        return;
      DelayedBranch(PR);
      cycles = 2;
      return;
    case RTE:
    {
      if (SlotIllegal(address))
        return;
      const u32 target = ReadMemory<u32>(R[15]);
      SR = ReadMemory<u32>(R[15] + 4) & SR_MASK;
      R[15] += 8;
      DelayedBranch(target);
      cycles = 4;
      return;
    }
    case TRAPA:
      if (SlotIllegal(address))
        return;
      PushExceptionFrame(address + 2);
      PC = ReadMemory<u32>(VBR + imm * 4);
      cycles = 8;
      return;

    case ILLEGAL:
    default:
      IllegalInstruction(opcode, address);
      return;
  }
}

// ---------------------------------------------------------------------------------------------
// Save state
// ---------------------------------------------------------------------------------------------

bool CPU::DoState(StateWrapper& sw)
{
  for (u32& reg : R)
    sw.Do(&reg);
  sw.Do(&PC);
  sw.Do(&PR);
  sw.Do(&GBR);
  sw.Do(&VBR);
  sw.Do(&MACH);
  sw.Do(&MACL);
  sw.Do(&SR);
  sw.Do(&delayed_branch_pending);
  sw.Do(&delayed_branch_target);
  sw.Do(&in_delay_slot);
  sw.Do(&sleeping);
  sw.Do(&illegal_logged);
  sw.Do(&interrupt_pending);
  sw.Do(&interrupt_level);
  sw.Do(&interrupt_vector);
  sw.Do(&current_opcode);
  sw.Do(&current_instruction_address);

  // The core never holds SR bits outside the mask; a damaged state must not bring them in.
  if (sw.IsReading())
    SR &= SR_MASK;
  return !sw.HasError();
}

} // namespace Vorlax::SH2
