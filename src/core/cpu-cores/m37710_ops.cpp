// M37710 main page: addressing modes, data, bit, control, stack and mode instructions, the
// two prefix entries, and the mode pages built from the handler-sharing description.
#include "core/cpu-cores/m37710.h"
#include "core/cpu-cores/m37710_private.h"

#include <cstdio>

using M37710Pages::Sharing;
using M37710Pages::SlotDescription;

namespace {

using Registers = M37710::Registers;
using Handler = M37710::Handler;
using Ops = M37710Ops;

ALWAYS_INLINE Registers& R(M37710& cpu)
{
  return Ops::Regs(cpu);
}

ALWAYS_INLINE void Charge(M37710& cpu, s32 cycles)
{
  Ops::Charge(cpu, cycles);
}

// ---- addressing ----------------------------------------------------------------------

enum class AM : u8
{
  Imm,
  Dir,         // d
  DirX,        // d,X
  DirY,        // d,Y
  DirIndX,     // (d,X)
  DirInd,      // (d)
  DirIndY,     // (d),Y
  DirIndLong,  // [d]
  DirIndLongY, // [d],Y
  Abs,         // a
  AbsX,        // a,X
  AbsY,        // a,Y
  Long,        // al
  LongX,       // al,X
  SR,          // sr
  SRIndY,      // (sr),Y
  Count,
};

constexpr u32 NUM_AM = static_cast<u32>(AM::Count);
constexpr u8 NONE = 0;

// Base cycles per addressing mode (order of AM), before the direct-page and page-crossing
// rules add theirs.
constexpr u8 CYCLES_ACC[NUM_AM] = {3, 4, 5, NONE, 7, 6, 6, 7, 7, 5, 5, 5, 6, 6, 5, 8};
constexpr u8 CYCLES_STA[NUM_AM] = {NONE, 4, 5, NONE, 7, 6, 6, 7, 7, 5, 6, 6, 6, 6, 5, 8};
constexpr u8 CYCLES_INDEX[NUM_AM] = {3, 4, 5, 5, NONE, NONE, NONE, NONE, NONE, 5, 5, 5, NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_STORE_INDEX[NUM_AM] = {NONE, 4, 5, 5, NONE, NONE, NONE, NONE, NONE, 5, NONE, NONE,
                                           NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_RMW[NUM_AM] = {NONE, 7, 8, NONE, NONE, NONE, NONE, NONE, NONE, 8, 9, NONE, NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_SEB_CLB[NUM_AM] = {NONE, 7, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 8, NONE, NONE,
                                       NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_BBS_BBC[NUM_AM] = {NONE, 4, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 5, NONE, NONE,
                                       NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_LDM[NUM_AM] = {NONE, 4, 5, NONE, NONE, NONE, NONE, NONE, NONE, 5, 5, NONE, NONE, NONE, NONE, NONE};

constexpr s32 BRANCH_TAKEN_EXTRA = 3;
constexpr s32 IMPLIED_CYCLES = 2;

ALWAYS_INLINE u32 DirectBase(M37710& cpu, u32 d)
{
  const Registers& r = R(cpu);
  if (r.dpr & 0xFF)
    Charge(cpu, 1);
  return (r.dpr + d) & 0xFFFF;
}

ALWAYS_INLINE u32 Indexed(M37710& cpu, u32 base, u32 index)
{
  const u32 ea = (base + index) & 0xFFFFFF;
  if ((base ^ ea) & 0xFF00)
    Charge(cpu, 1);
  return ea;
}

// Effective address of a memory mode, charging the extra cycles of its rules.
template<AM am>
ALWAYS_INLINE u32 EA(M37710& cpu)
{
  Registers& r = R(cpu);
  if constexpr (am == AM::Dir)
    return DirectBase(cpu, Ops::Fetch8(cpu));
  else if constexpr (am == AM::DirX)
    return (r.dpr + Ops::Fetch8(cpu) + r.x) & 0xFFFF;
  else if constexpr (am == AM::DirY)
    return (r.dpr + Ops::Fetch8(cpu) + r.y) & 0xFFFF;
  else if constexpr (am == AM::DirIndX)
    return r.dt | cpu.Read16((r.dpr + Ops::Fetch8(cpu) + r.x) & 0xFFFF);
  else if constexpr (am == AM::DirInd)
    return r.dt | cpu.Read16(DirectBase(cpu, Ops::Fetch8(cpu)));
  else if constexpr (am == AM::DirIndY)
    return Indexed(cpu, r.dt | cpu.Read16(DirectBase(cpu, Ops::Fetch8(cpu))), r.y);
  else if constexpr (am == AM::DirIndLong)
    return Ops::ReadSplit24(cpu, DirectBase(cpu, Ops::Fetch8(cpu)));
  else if constexpr (am == AM::DirIndLongY)
    return (Ops::ReadSplit24(cpu, DirectBase(cpu, Ops::Fetch8(cpu))) + r.y) & 0xFFFFFF;
  else if constexpr (am == AM::Abs)
    return r.dt | Ops::Fetch16(cpu);
  else if constexpr (am == AM::AbsX)
    return Indexed(cpu, r.dt | Ops::Fetch16(cpu), r.x);
  else if constexpr (am == AM::AbsY)
    return Indexed(cpu, r.dt | Ops::Fetch16(cpu), r.y);
  else if constexpr (am == AM::Long)
    return Ops::Fetch24(cpu);
  else if constexpr (am == AM::LongX)
    return (Ops::Fetch24(cpu) + r.x) & 0xFFFFFF;
  else if constexpr (am == AM::SR)
    return (r.s + Ops::Fetch8(cpu)) & 0xFFFF;
  else if constexpr (am == AM::SRIndY)
  {
    // The pointer is read at S + d without wrapping; the index wraps within the data bank.
    const u32 ptr = cpu.Read16(r.s + Ops::Fetch8(cpu));
    return r.dt | ((ptr + r.y) & 0xFFFF);
  }
  else
    static_assert(am == AM::Imm, "no effective address");
}

// The 16-bit operand of a reading instruction: immediate or the word at EA.
template<AM am>
ALWAYS_INLINE u32 ReadOperand(M37710& cpu)
{
  if constexpr (am == AM::Imm)
    return Ops::Fetch16(cpu);
  else
    return cpu.Read16(EA<am>(cpu));
}

ALWAYS_INLINE void SetNZ(M37710& cpu, u32 value)
{
  Registers& r = R(cpu);
  r.flag_n = value >> 8;
  r.flag_z = value;
}

// ---- arithmetic ----------------------------------------------------------------------

// Decimal adjustment looks at bits 0-7 of each byte sum only.
ALWAYS_INLINE s32 DecimalAdjustAdd(s32 sum)
{
  if ((sum & 0x0F) > 9)
    sum += 6;
  if ((sum & 0xF0) > 0x90)
    sum += 0x60;
  return sum;
}

ALWAYS_INLINE s32 DecimalAdjustSubtract(s32 difference)
{
  if ((difference & 0x0F) > 9)
    difference -= 6;
  if ((difference & 0xF0) > 0x90)
    difference -= 0x60;
  return difference;
}

void Add16(M37710& cpu, u32 operand)
{
  Registers& r = R(cpu);
  const u32 a = r.a;
  const u32 carry = (r.flag_c >> 8) & 1;
  u32 result;
  if (!r.flag_d)
  {
    const u32 sum = a + operand + carry;
    result = sum & 0xFFFF;
    r.flag_c = sum >> 8;
  }
  else
  {
    const s32 lo = DecimalAdjustAdd(static_cast<s32>((a & 0xFF) + (operand & 0xFF) + carry));
    const s32 hi = DecimalAdjustAdd(static_cast<s32>((a >> 8) + (operand >> 8) + ((lo >> 8) & 1)));
    result = static_cast<u32>((lo & 0xFF) | ((hi & 0xFF) << 8));
    r.flag_c = static_cast<u32>(hi) & 0x100;
  }
  r.flag_v = (((a ^ result) & (operand ^ result)) >> 8) & 0x80;
  r.a = result;
  SetNZ(cpu, result);
}

void Subtract16(M37710& cpu, u32 operand)
{
  Registers& r = R(cpu);
  const u32 a = r.a;
  const u32 borrow = 1 - ((r.flag_c >> 8) & 1);
  u32 result;
  if (!r.flag_d)
  {
    const u32 difference = a - operand - borrow;
    result = difference & 0xFFFF;
    r.flag_c = (difference & 0x10000) ? 0 : 0x100;
  }
  else
  {
    const s32 lo = DecimalAdjustSubtract(static_cast<s32>(a & 0xFF) - static_cast<s32>(operand & 0xFF) -
                                         static_cast<s32>(borrow));
    const s32 hi = DecimalAdjustSubtract(static_cast<s32>(a >> 8) - static_cast<s32>(operand >> 8) -
                                         ((lo >> 8) & 1));
    result = static_cast<u32>((lo & 0xFF) | ((hi & 0xFF) << 8));
    r.flag_c = (hi & 0x100) ? 0 : 0x100;
  }
  r.flag_v = (((a ^ operand) & (a ^ result)) >> 8) & 0x80;
  r.a = result;
  SetNZ(cpu, result);
}

void Compare16(M37710& cpu, u32 reg, u32 operand)
{
  Registers& r = R(cpu);
  const u32 difference = reg - operand;
  r.flag_n = (difference >> 8) & 0x80;
  r.flag_z = difference & 0xFFFF;
  r.flag_c = (reg >= operand) ? 0x100 : 0;
}

// ---- data instructions ---------------------------------------------------------------

enum class Acc : u8
{
  ORA,
  AND,
  EOR,
  ADC,
  LDA,
  CMP,
  SBC,
};

template<Acc op, AM am>
void OpAcc(M37710& cpu)
{
  Charge(cpu, CYCLES_ACC[static_cast<u32>(am)]);
  const u32 v = ReadOperand<am>(cpu);
  Registers& r = R(cpu);
  if constexpr (op == Acc::ORA)
    SetNZ(cpu, r.a |= v);
  else if constexpr (op == Acc::AND)
    SetNZ(cpu, r.a &= v);
  else if constexpr (op == Acc::EOR)
    SetNZ(cpu, r.a ^= v);
  else if constexpr (op == Acc::ADC)
    Add16(cpu, v);
  else if constexpr (op == Acc::LDA)
    SetNZ(cpu, r.a = v);
  else if constexpr (op == Acc::CMP)
    Compare16(cpu, r.a, v);
  else
    Subtract16(cpu, v);
}

template<AM am>
void OpSTA(M37710& cpu)
{
  Charge(cpu, CYCLES_STA[static_cast<u32>(am)]);
  cpu.Write16(EA<am>(cpu), static_cast<u16>(R(cpu).a));
}

enum class Index : u8
{
  X,
  Y,
};

ALWAYS_INLINE u32& IndexRegister(M37710& cpu, Index reg)
{
  return reg == Index::X ? R(cpu).x : R(cpu).y;
}

template<Index reg, AM am>
void OpLoadIndex(M37710& cpu)
{
  Charge(cpu, CYCLES_INDEX[static_cast<u32>(am)]);
  const u32 v = ReadOperand<am>(cpu);
  IndexRegister(cpu, reg) = v;
  SetNZ(cpu, v);
}

template<Index reg, AM am>
void OpCompareIndex(M37710& cpu)
{
  Charge(cpu, CYCLES_INDEX[static_cast<u32>(am)]);
  const u32 v = ReadOperand<am>(cpu);
  Compare16(cpu, IndexRegister(cpu, reg), v);
}

template<Index reg, AM am>
void OpStoreIndex(M37710& cpu)
{
  Charge(cpu, CYCLES_STORE_INDEX[static_cast<u32>(am)]);
  const u32 ea = EA<am>(cpu);
  cpu.Write16(ea, static_cast<u16>(IndexRegister(cpu, reg)));
}

enum class Shift : u8
{
  ASL,
  ROL,
  LSR,
  ROR,
  DEC,
  INC,
};

template<Shift op>
ALWAYS_INLINE u32 ShiftValue(M37710& cpu, u32 value)
{
  Registers& r = R(cpu);
  u32 result;
  if constexpr (op == Shift::ASL)
  {
    result = (value << 1) & 0xFFFF;
    r.flag_c = value >> 7;
  }
  else if constexpr (op == Shift::ROL)
  {
    result = ((value << 1) | ((r.flag_c >> 8) & 1)) & 0xFFFF;
    r.flag_c = value >> 7;
  }
  else if constexpr (op == Shift::LSR)
  {
    result = value >> 1;
    r.flag_c = (value & 1) << 8;
  }
  else if constexpr (op == Shift::ROR)
  {
    result = (((r.flag_c >> 8) & 1) << 15) | (value >> 1);
    r.flag_c = (value & 1) << 8;
  }
  else if constexpr (op == Shift::DEC)
    result = (value - 1) & 0xFFFF;
  else
    result = (value + 1) & 0xFFFF;
  SetNZ(cpu, result);
  return result;
}

template<Shift op>
void OpShiftA(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  Registers& r = R(cpu);
  r.a = ShiftValue<op>(cpu, r.a);
}

template<Shift op, AM am>
void OpShiftMemory(M37710& cpu)
{
  Charge(cpu, CYCLES_RMW[static_cast<u32>(am)]);
  const u32 ea = EA<am>(cpu);
  const u32 value = cpu.Read16(ea);
  cpu.Write16(ea, static_cast<u16>(ShiftValue<op>(cpu, value)));
}

template<Index reg, bool increment>
void OpStepIndex(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  u32& value = IndexRegister(cpu, reg);
  value = (value + (increment ? 1 : 0xFFFF)) & 0xFFFF;
  SetNZ(cpu, value);
}

// Transfers: a destination and source register, with or without N and Z.
enum class Reg : u8
{
  A,
  X,
  Y,
  S,
  DPR,
};

ALWAYS_INLINE u32& RegisterOf(M37710& cpu, Reg reg)
{
  Registers& r = R(cpu);
  switch (reg)
  {
    case Reg::A:
      return r.a;
    case Reg::X:
      return r.x;
    case Reg::Y:
      return r.y;
    case Reg::S:
      return r.s;
    case Reg::DPR:
    default:
      return r.dpr;
  }
}

template<Reg to, Reg from, bool flags>
void OpTransfer(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  const u32 value = RegisterOf(cpu, from);
  RegisterOf(cpu, to) = value;
  if constexpr (flags)
    SetNZ(cpu, value);
}

// Single-flag instructions.
void OpCLC(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  R(cpu).flag_c = 0;
}

void OpSEC(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  R(cpu).flag_c = 0x100;
}

void OpCLV(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  R(cpu).flag_v = 0;
}

void OpCLI(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  R(cpu).flag_i = 0;
  cpu.UpdateIRQ();
}

void OpSEI(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  R(cpu).flag_i = M37710::FLAG_I;
}

void OpNOP(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
}

// ---- bit instructions ----------------------------------------------------------------

template<bool set, AM am>
void OpSetClearBits(M37710& cpu)
{
  Charge(cpu, CYCLES_SEB_CLB[static_cast<u32>(am)]);
  const u32 ea = EA<am>(cpu);
  const u32 value = cpu.Read16(ea);
  const u32 mask = Ops::Fetch16(cpu);
  cpu.Write16(ea, static_cast<u16>(set ? (value | mask) : (value & ~mask)));
}

template<bool set, AM am>
void OpBranchOnBits(M37710& cpu)
{
  Charge(cpu, CYCLES_BBS_BBC[static_cast<u32>(am)]);
  const u32 ea = EA<am>(cpu);
  const u32 value = cpu.Read16(ea);
  const u32 mask = Ops::Fetch16(cpu);
  const s8 displacement = static_cast<s8>(Ops::Fetch8(cpu));
  const bool taken = set ? ((value & mask) == mask) : ((value & mask) == 0);
  if (!taken)
    return;
  Registers& r = R(cpu);
  r.pc = (r.pc + static_cast<u32>(static_cast<s32>(displacement))) & 0xFFFF;
  Charge(cpu, BRANCH_TAKEN_EXTRA);
}

template<AM am>
void OpLDM(M37710& cpu)
{
  Charge(cpu, CYCLES_LDM[static_cast<u32>(am)]);
  const u32 ea = EA<am>(cpu);
  cpu.Write16(ea, static_cast<u16>(Ops::Fetch16(cpu)));
}

// ---- branches, jumps, calls, returns -------------------------------------------------

enum class Cond : u8
{
  PL,
  MI,
  VC,
  VS,
  CC,
  CS,
  NE,
  EQ,
};

template<Cond cond>
ALWAYS_INLINE bool Test(const Registers& r)
{
  if constexpr (cond == Cond::PL)
    return !(r.flag_n & 0x80);
  else if constexpr (cond == Cond::MI)
    return (r.flag_n & 0x80) != 0;
  else if constexpr (cond == Cond::VC)
    return !(r.flag_v & 0x80);
  else if constexpr (cond == Cond::VS)
    return (r.flag_v & 0x80) != 0;
  else if constexpr (cond == Cond::CC)
    return !(r.flag_c & 0x100);
  else if constexpr (cond == Cond::CS)
    return (r.flag_c & 0x100) != 0;
  else if constexpr (cond == Cond::NE)
    return r.flag_z != 0;
  else
    return r.flag_z == 0;
}

template<Cond cond>
void OpBranch(M37710& cpu)
{
  Charge(cpu, 2);
  const s8 displacement = static_cast<s8>(Ops::Fetch8(cpu));
  Registers& r = R(cpu);
  if (!Test<cond>(r))
    return;
  r.pc = (r.pc + static_cast<u32>(static_cast<s32>(displacement))) & 0xFFFF;
  Charge(cpu, 1);
}

void OpBRA(M37710& cpu)
{
  Charge(cpu, 3);
  const s8 displacement = static_cast<s8>(Ops::Fetch8(cpu));
  Registers& r = R(cpu);
  r.pc = (r.pc + static_cast<u32>(static_cast<s32>(displacement))) & 0xFFFF;
}

void OpBRL(M37710& cpu)
{
  Charge(cpu, 4);
  const u32 displacement = Ops::Fetch16(cpu);
  Registers& r = R(cpu);
  r.pc = (r.pc + displacement) & 0xFFFF;
}

void OpJMP(M37710& cpu)
{
  Charge(cpu, 3);
  R(cpu).pc = Ops::Fetch16(cpu);
}

void OpJMPLong(M37710& cpu)
{
  Charge(cpu, 4);
  const u32 target = Ops::Fetch24(cpu);
  Registers& r = R(cpu);
  r.pg = target & 0xFF0000;
  r.pc = target & 0xFFFF;
}

void OpJMPIndirect(M37710& cpu)
{
  Charge(cpu, 5);
  const u32 pointer = Ops::Fetch16(cpu);
  R(cpu).pc = cpu.Read16(pointer);
}

ALWAYS_INLINE u32 ReadIndexedIndirect(M37710& cpu)
{
  Registers& r = R(cpu);
  const u32 a = Ops::Fetch16(cpu);
  return cpu.Read16(r.pg | ((a + r.x) & 0xFFFF));
}

void OpJMPIndexedIndirect(M37710& cpu)
{
  Charge(cpu, 5);
  R(cpu).pc = ReadIndexedIndirect(cpu);
}

void OpJMPIndirectLong(M37710& cpu)
{
  Charge(cpu, 6);
  const u32 pointer = Ops::Fetch16(cpu);
  const u32 target = Ops::ReadSplit24(cpu, pointer);
  Registers& r = R(cpu);
  r.pg = target & 0xFF0000;
  r.pc = target & 0xFFFF;
}

void OpJSR(M37710& cpu)
{
  Charge(cpu, 5);
  const u32 target = Ops::Fetch16(cpu);
  Registers& r = R(cpu);
  Ops::Push16(cpu, r.pc);
  r.pc = target;
}

void OpJSRLong(M37710& cpu)
{
  Charge(cpu, 8);
  const u32 target = Ops::Fetch24(cpu);
  Registers& r = R(cpu);
  Ops::Push8(cpu, r.pg >> 16);
  Ops::Push16(cpu, r.pc);
  r.pg = target & 0xFF0000;
  r.pc = target & 0xFFFF;
}

void OpJSRIndexedIndirect(M37710& cpu)
{
  Charge(cpu, 7);
  const u32 target = ReadIndexedIndirect(cpu);
  Registers& r = R(cpu);
  Ops::Push16(cpu, r.pc);
  r.pc = target;
}

void OpRTS(M37710& cpu)
{
  Charge(cpu, 6);
  R(cpu).pc = Ops::Pull16(cpu);
}

void OpRTL(M37710& cpu)
{
  Charge(cpu, 6);
  Registers& r = R(cpu);
  r.pc = Ops::Pull16(cpu);
  r.pg = Ops::Pull8(cpu) << 16;
}

// PS comes off the stack as its low byte (with the mode switch), then the IPL byte.
void PullPS(M37710& cpu)
{
  Ops::SetPS(cpu, Ops::Pull8(cpu));
  R(cpu).ipl = Ops::Pull8(cpu) & 0x07;
}

void PushPS(M37710& cpu)
{
  const Registers& r = R(cpu);
  Ops::Push8(cpu, r.ipl);
  Ops::Push8(cpu, Ops::PackPS(r));
}

void OpRTI(M37710& cpu)
{
  Charge(cpu, 8);
  PullPS(cpu);
  Registers& r = R(cpu);
  r.pc = Ops::Pull16(cpu);
  r.pg = Ops::Pull8(cpu) << 16;
  cpu.UpdateIRQ();
}

// ---- pushes and pulls ----------------------------------------------------------------

template<Reg reg>
void OpPush(M37710& cpu)
{
  Charge(cpu, 4);
  Ops::Push16(cpu, RegisterOf(cpu, reg));
}

template<Reg reg>
void OpPull(M37710& cpu)
{
  Charge(cpu, 5);
  const u32 value = Ops::Pull16(cpu);
  RegisterOf(cpu, reg) = value;
  if constexpr (reg != Reg::DPR)
    SetNZ(cpu, value);
}

void OpPHP(M37710& cpu)
{
  Charge(cpu, 3);
  PushPS(cpu);
}

void OpPLP(M37710& cpu)
{
  Charge(cpu, 4);
  PullPS(cpu);
  cpu.UpdateIRQ();
}

void OpPHG(M37710& cpu)
{
  Charge(cpu, 3);
  Ops::Push8(cpu, R(cpu).pg >> 16);
}

void OpPHT(M37710& cpu)
{
  Charge(cpu, 3);
  Ops::Push8(cpu, R(cpu).dt >> 16);
}

void OpPLT(M37710& cpu)
{
  Charge(cpu, 4);
  const u32 bank = Ops::Pull8(cpu);
  Registers& r = R(cpu);
  r.dt = bank << 16;
  r.flag_n = bank;
  r.flag_z = bank;
}

void OpPEA(M37710& cpu)
{
  Charge(cpu, 5);
  Ops::Push16(cpu, Ops::Fetch16(cpu));
}

void OpPEI(M37710& cpu)
{
  Charge(cpu, 6);
  const u32 address = DirectBase(cpu, Ops::Fetch8(cpu));
  Ops::Push16(cpu, cpu.Read16(address));
}

void OpPER(M37710& cpu)
{
  Charge(cpu, 6);
  const u32 displacement = Ops::Fetch16(cpu);
  Ops::Push16(cpu, (R(cpu).pc + displacement) & 0xFFFF);
}

// PSH pushes A, B, X, Y, DPR, DT, PG, PS for mask bits 0 to 7.
void OpPSH(M37710& cpu)
{
  Charge(cpu, 12);
  const u32 mask = Ops::Fetch8(cpu);
  Registers& r = R(cpu);
  const u32 words[5] = {r.a, r.b, r.x, r.y, r.dpr};
  for (u32 bit = 0; bit < 5; bit++)
  {
    if (mask & (1u << bit))
    {
      Charge(cpu, 2);
      Ops::Push16(cpu, words[bit]);
    }
  }
  if (mask & 0x20)
  {
    Charge(cpu, 1);
    Ops::Push8(cpu, r.dt >> 16);
  }
  if (mask & 0x40)
  {
    Charge(cpu, 1);
    Ops::Push8(cpu, r.pg >> 16);
  }
  if (mask & 0x80)
  {
    Charge(cpu, 2);
    PushPS(cpu);
  }
}

// A pulled register takes the width its flag has after PS was pulled: 16-bit registers take
// two bytes, 8-bit ones their low byte only.
ALWAYS_INLINE void PullRegister(M37710& cpu, u32& reg, bool narrow)
{
  reg = narrow ? Ops::Pull8(cpu) : Ops::Pull16(cpu);
}

// PUL pulls in the reverse order of PSH; PG (bit 6) is never pulled.
void OpPUL(M37710& cpu)
{
  Charge(cpu, 14);
  const u32 mask = Ops::Fetch8(cpu);
  Registers& r = R(cpu);
  if (mask & 0x80)
  {
    Charge(cpu, 3);
    PullPS(cpu);
  }
  if (mask & 0x20)
  {
    Charge(cpu, 3);
    r.dt = Ops::Pull8(cpu) << 16;
  }
  if (mask & 0x10)
  {
    Charge(cpu, 4);
    r.dpr = Ops::Pull16(cpu);
  }
  const bool narrow_index = r.flag_x != 0;
  const bool narrow_acc = r.flag_m != 0;
  u32* const regs[4] = {&r.a, &r.b, &r.x, &r.y};
  for (u32 bit = 4; bit-- > 0;)
  {
    if (mask & (1u << bit))
    {
      Charge(cpu, 3);
      PullRegister(cpu, *regs[bit], bit >= 2 ? narrow_index : narrow_acc);
    }
  }
  cpu.UpdateIRQ();
}

// ---- block moves ---------------------------------------------------------------------

// One byte per execution; the count is the 16-bit accumulator, held split while m = 1.
template<bool increment>
void OpBlockMove(M37710& cpu)
{
  Registers& r = R(cpu);
  const u32 destination = Ops::Fetch8(cpu) << 16;
  const u32 source = Ops::Fetch8(cpu) << 16;
  r.dt = destination;
  Charge(cpu, 7);

  const bool split = r.flag_m != 0;
  u32 count = split ? (r.a_high | r.a) : r.a;
  if (count == 0)
    return;

  cpu.Write8(destination | r.y, cpu.Read8(source | r.x));
  const u32 step = increment ? 1 : 0xFFFF;
  const u32 index_mask = r.flag_x ? 0xFF : 0xFFFF;
  r.x = (r.x + step) & index_mask;
  r.y = (r.y + step) & index_mask;

  count = (count - 1) & 0xFFFF;
  if (count != 0)
    r.pc = (r.pc - 3) & 0xFFFF;
  else
    count = 0xFFFF;
  if (split)
  {
    r.a = count & 0xFF;
    r.a_high = count & 0xFF00;
  }
  else
  {
    r.a = count;
  }
}

// ---- PS instructions, BRK, WIT, STP ---------------------------------------------------

void OpSEP(M37710& cpu)
{
  Charge(cpu, 3);
  const u32 bits = Ops::Fetch8(cpu);
  Ops::SetPS(cpu, Ops::PackPS(R(cpu)) | bits);
}

void OpCLP(M37710& cpu)
{
  Charge(cpu, 3);
  const u32 bits = Ops::Fetch8(cpu);
  Ops::SetPS(cpu, Ops::PackPS(R(cpu)) & ~bits);
  cpu.UpdateIRQ();
}

void OpSEM(M37710& cpu)
{
  Charge(cpu, 3);
  Ops::SetPS(cpu, Ops::PackPS(R(cpu)) | M37710::FLAG_M);
}

void OpCLM(M37710& cpu)
{
  Charge(cpu, 3);
  Ops::SetPS(cpu, Ops::PackPS(R(cpu)) & ~M37710::FLAG_M);
}

void OpBRK(M37710& cpu)
{
  Registers& r = R(cpu);
  r.pc = (r.pc + 1) & 0xFFFF;
  Charge(cpu, 2);
  std::fprintf(stderr, "error M37710: BRK at PC=%06x\n", r.pg | r.pc);
  cpu.TakeException(M37710::BRK_VECTOR);
}

void OpWIT(M37710& cpu)
{
  Registers& r = R(cpu);
  r.cycle_counter = 0;
  r.stop_state |= M37710::STOP_WAIT;
}

void OpSTP(M37710& cpu)
{
  Registers& r = R(cpu);
  r.cycle_counter = 0;
  r.stop_state |= M37710::STOP_STOP;
}

// ---- prefixes ------------------------------------------------------------------------

// Empty slots of the prefix pages report themselves and act as two-byte instructions.
void OpUnimplemented(M37710& cpu)
{
  const Registers& r = R(cpu);
  std::fprintf(stderr, "error M37710: UNIMPLEMENTED OPCODE!  K=%x PC=%x\n", r.pg, r.instruction_address);
}

template<bool page42>
void OpPrefix(M37710& cpu)
{
  if constexpr (page42)
    Charge(cpu, 2);
  Registers& r = R(cpu);
  const u32 opcode = cpu.Read8(r.pg | r.pc);
  r.opcode = opcode;
  r.pc = (r.pc + 1) & 0xFFFF;
  const M37710::ModeTableSet& tables = cpu.GetCurrentTableSet();
  (*(page42 ? tables.page42 : tables.page89))[opcode](cpu);
}

// ---- the main page -------------------------------------------------------------------

using Description = M37710Pages::MainPageDescription;

// The accumulator instructions share one column layout in the rows of their opcode.
template<Acc op>
constexpr void FillAccumulator(Description& d, u32 base)
{
  d[base + 0x01].handlers[0] = &OpAcc<op, AM::DirIndX>;
  d[base + 0x03].handlers[0] = &OpAcc<op, AM::SR>;
  d[base + 0x05].handlers[0] = &OpAcc<op, AM::Dir>;
  d[base + 0x07].handlers[0] = &OpAcc<op, AM::DirIndLong>;
  d[base + 0x09].handlers[0] = &OpAcc<op, AM::Imm>;
  d[base + 0x0D].handlers[0] = &OpAcc<op, AM::Abs>;
  d[base + 0x0F].handlers[0] = &OpAcc<op, AM::Long>;
  d[base + 0x11].handlers[0] = &OpAcc<op, AM::DirIndY>;
  d[base + 0x12].handlers[0] = &OpAcc<op, AM::DirInd>;
  d[base + 0x13].handlers[0] = &OpAcc<op, AM::SRIndY>;
  d[base + 0x15].handlers[0] = &OpAcc<op, AM::DirX>;
  d[base + 0x17].handlers[0] = &OpAcc<op, AM::DirIndLongY>;
  d[base + 0x19].handlers[0] = &OpAcc<op, AM::AbsY>;
  d[base + 0x1D].handlers[0] = &OpAcc<op, AM::AbsX>;
  d[base + 0x1F].handlers[0] = &OpAcc<op, AM::LongX>;
}

template<Shift op>
constexpr void FillShift(Description& d, u32 base)
{
  d[base + 0x06].handlers[0] = &OpShiftMemory<op, AM::Dir>;
  d[base + 0x0A].handlers[0] = &OpShiftA<op>;
  d[base + 0x0E].handlers[0] = &OpShiftMemory<op, AM::Abs>;
  d[base + 0x16].handlers[0] = &OpShiftMemory<op, AM::DirX>;
  d[base + 0x1E].handlers[0] = &OpShiftMemory<op, AM::AbsX>;
}

constexpr void FillSharing(Description& d)
{
  constexpr u8 all_modes[] = {0x00, 0x02, 0x08, 0x0B, 0x10, 0x18, 0x20, 0x22, 0x2B, 0x30, 0x38, 0x42, 0x4A, 0x4B,
                              0x4C, 0x50, 0x58, 0x5C, 0x60, 0x62, 0x6B, 0x6C, 0x70, 0x78, 0x7C, 0x80, 0x82, 0x89,
                              0x8B, 0x90, 0xAB, 0xB0, 0xB8, 0xCB, 0xD0, 0xD4, 0xDB, 0xDC, 0xEA, 0xF0, 0xF4, 0xFC};
  constexpr u8 by_x[] = {0x44, 0x54, 0x5A, 0x7A, 0x84, 0x86, 0x88, 0x8C, 0x8E, 0x94, 0x96, 0x9A,
                         0x9B, 0xA0, 0xA2, 0xA4, 0xA6, 0xAC, 0xAE, 0xB4, 0xB6, 0xBA, 0xBB, 0xBC,
                         0xBE, 0xC0, 0xC4, 0xC8, 0xCA, 0xCC, 0xDA, 0xE0, 0xE4, 0xE8, 0xEC, 0xFA};
  constexpr u8 per_mode[] = {0x28, 0x40, 0xA8, 0xAA, 0xC2, 0xD8, 0xE2, 0xEB, 0xF8, 0xFB};
  for (SlotDescription& slot : d)
    slot.sharing = Sharing::ByM;
  for (u8 s : all_modes)
    d[s].sharing = Sharing::AllModes;
  for (u8 s : by_x)
    d[s].sharing = Sharing::ByX;
  for (u8 s : per_mode)
    d[s].sharing = Sharing::PerMode;
}

// Handlers of group 0 (the M0X0 ones); the groups of the other modes are not built yet.
constexpr void FillM0X0(Description& d)
{
  FillAccumulator<Acc::ORA>(d, 0x00);
  FillAccumulator<Acc::AND>(d, 0x20);
  FillAccumulator<Acc::EOR>(d, 0x40);
  FillAccumulator<Acc::ADC>(d, 0x60);
  FillAccumulator<Acc::LDA>(d, 0xA0);
  FillAccumulator<Acc::CMP>(d, 0xC0);
  FillAccumulator<Acc::SBC>(d, 0xE0);

  d[0x81].handlers[0] = &OpSTA<AM::DirIndX>;
  d[0x83].handlers[0] = &OpSTA<AM::SR>;
  d[0x85].handlers[0] = &OpSTA<AM::Dir>;
  d[0x87].handlers[0] = &OpSTA<AM::DirIndLong>;
  d[0x8D].handlers[0] = &OpSTA<AM::Abs>;
  d[0x8F].handlers[0] = &OpSTA<AM::Long>;
  d[0x91].handlers[0] = &OpSTA<AM::DirIndY>;
  d[0x92].handlers[0] = &OpSTA<AM::DirInd>;
  d[0x93].handlers[0] = &OpSTA<AM::SRIndY>;
  d[0x95].handlers[0] = &OpSTA<AM::DirX>;
  d[0x97].handlers[0] = &OpSTA<AM::DirIndLongY>;
  d[0x99].handlers[0] = &OpSTA<AM::AbsY>;
  d[0x9D].handlers[0] = &OpSTA<AM::AbsX>;
  d[0x9F].handlers[0] = &OpSTA<AM::LongX>;

  d[0xA0].handlers[0] = &OpLoadIndex<Index::Y, AM::Imm>;
  d[0xA4].handlers[0] = &OpLoadIndex<Index::Y, AM::Dir>;
  d[0xAC].handlers[0] = &OpLoadIndex<Index::Y, AM::Abs>;
  d[0xB4].handlers[0] = &OpLoadIndex<Index::Y, AM::DirX>;
  d[0xBC].handlers[0] = &OpLoadIndex<Index::Y, AM::AbsX>;
  d[0xA2].handlers[0] = &OpLoadIndex<Index::X, AM::Imm>;
  d[0xA6].handlers[0] = &OpLoadIndex<Index::X, AM::Dir>;
  d[0xAE].handlers[0] = &OpLoadIndex<Index::X, AM::Abs>;
  d[0xB6].handlers[0] = &OpLoadIndex<Index::X, AM::DirY>;
  d[0xBE].handlers[0] = &OpLoadIndex<Index::X, AM::AbsY>;
  d[0xC0].handlers[0] = &OpCompareIndex<Index::Y, AM::Imm>;
  d[0xC4].handlers[0] = &OpCompareIndex<Index::Y, AM::Dir>;
  d[0xCC].handlers[0] = &OpCompareIndex<Index::Y, AM::Abs>;
  d[0xE0].handlers[0] = &OpCompareIndex<Index::X, AM::Imm>;
  d[0xE4].handlers[0] = &OpCompareIndex<Index::X, AM::Dir>;
  d[0xEC].handlers[0] = &OpCompareIndex<Index::X, AM::Abs>;
  d[0x84].handlers[0] = &OpStoreIndex<Index::Y, AM::Dir>;
  d[0x8C].handlers[0] = &OpStoreIndex<Index::Y, AM::Abs>;
  d[0x94].handlers[0] = &OpStoreIndex<Index::Y, AM::DirX>;
  d[0x86].handlers[0] = &OpStoreIndex<Index::X, AM::Dir>;
  d[0x8E].handlers[0] = &OpStoreIndex<Index::X, AM::Abs>;
  d[0x96].handlers[0] = &OpStoreIndex<Index::X, AM::DirY>;

  FillShift<Shift::ASL>(d, 0x00);
  FillShift<Shift::ROL>(d, 0x20);
  FillShift<Shift::LSR>(d, 0x40);
  FillShift<Shift::ROR>(d, 0x60);
  d[0xC6].handlers[0] = &OpShiftMemory<Shift::DEC, AM::Dir>;
  d[0xCE].handlers[0] = &OpShiftMemory<Shift::DEC, AM::Abs>;
  d[0xD6].handlers[0] = &OpShiftMemory<Shift::DEC, AM::DirX>;
  d[0xDE].handlers[0] = &OpShiftMemory<Shift::DEC, AM::AbsX>;
  d[0xE6].handlers[0] = &OpShiftMemory<Shift::INC, AM::Dir>;
  d[0xEE].handlers[0] = &OpShiftMemory<Shift::INC, AM::Abs>;
  d[0xF6].handlers[0] = &OpShiftMemory<Shift::INC, AM::DirX>;
  d[0xFE].handlers[0] = &OpShiftMemory<Shift::INC, AM::AbsX>;
  d[0x1A].handlers[0] = &OpShiftA<Shift::DEC>;
  d[0x3A].handlers[0] = &OpShiftA<Shift::INC>;
  d[0xC8].handlers[0] = &OpStepIndex<Index::Y, true>;
  d[0xE8].handlers[0] = &OpStepIndex<Index::X, true>;
  d[0x88].handlers[0] = &OpStepIndex<Index::Y, false>;
  d[0xCA].handlers[0] = &OpStepIndex<Index::X, false>;

  d[0xAA].handlers[0] = &OpTransfer<Reg::X, Reg::A, true>;  // TAX
  d[0xA8].handlers[0] = &OpTransfer<Reg::Y, Reg::A, true>;  // TAY
  d[0x8A].handlers[0] = &OpTransfer<Reg::A, Reg::X, true>;  // TXA
  d[0x98].handlers[0] = &OpTransfer<Reg::A, Reg::Y, true>;  // TYA
  d[0x9B].handlers[0] = &OpTransfer<Reg::Y, Reg::X, true>;  // TXY
  d[0xBB].handlers[0] = &OpTransfer<Reg::X, Reg::Y, true>;  // TYX
  d[0xBA].handlers[0] = &OpTransfer<Reg::X, Reg::S, true>;  // TSX
  d[0x3B].handlers[0] = &OpTransfer<Reg::A, Reg::S, true>;  // TSA
  d[0x7B].handlers[0] = &OpTransfer<Reg::A, Reg::DPR, true>; // TDA
  d[0x9A].handlers[0] = &OpTransfer<Reg::S, Reg::X, false>; // TXS
  d[0x1B].handlers[0] = &OpTransfer<Reg::S, Reg::A, false>; // TAS
  d[0x5B].handlers[0] = &OpTransfer<Reg::DPR, Reg::A, false>; // TAD

  d[0x18].handlers[0] = &OpCLC;
  d[0x38].handlers[0] = &OpSEC;
  d[0xB8].handlers[0] = &OpCLV;
  d[0x58].handlers[0] = &OpCLI;
  d[0x78].handlers[0] = &OpSEI;
  d[0xEA].handlers[0] = &OpNOP;
  d[0x02].handlers[0] = &OpNOP;

  d[0x04].handlers[0] = &OpSetClearBits<true, AM::Dir>;
  d[0x0C].handlers[0] = &OpSetClearBits<true, AM::Abs>;
  d[0x14].handlers[0] = &OpSetClearBits<false, AM::Dir>;
  d[0x1C].handlers[0] = &OpSetClearBits<false, AM::Abs>;
  d[0x24].handlers[0] = &OpBranchOnBits<true, AM::Dir>;
  d[0x2C].handlers[0] = &OpBranchOnBits<true, AM::Abs>;
  d[0x34].handlers[0] = &OpBranchOnBits<false, AM::Dir>;
  d[0x3C].handlers[0] = &OpBranchOnBits<false, AM::Abs>;
  d[0x64].handlers[0] = &OpLDM<AM::Dir>;
  d[0x74].handlers[0] = &OpLDM<AM::DirX>;
  d[0x9C].handlers[0] = &OpLDM<AM::Abs>;
  d[0x9E].handlers[0] = &OpLDM<AM::AbsX>;

  d[0x10].handlers[0] = &OpBranch<Cond::PL>;
  d[0x30].handlers[0] = &OpBranch<Cond::MI>;
  d[0x50].handlers[0] = &OpBranch<Cond::VC>;
  d[0x70].handlers[0] = &OpBranch<Cond::VS>;
  d[0x90].handlers[0] = &OpBranch<Cond::CC>;
  d[0xB0].handlers[0] = &OpBranch<Cond::CS>;
  d[0xD0].handlers[0] = &OpBranch<Cond::NE>;
  d[0xF0].handlers[0] = &OpBranch<Cond::EQ>;
  d[0x80].handlers[0] = &OpBRA;
  d[0x82].handlers[0] = &OpBRL;

  d[0x4C].handlers[0] = &OpJMP;
  d[0x5C].handlers[0] = &OpJMPLong;
  d[0x6C].handlers[0] = &OpJMPIndirect;
  d[0x7C].handlers[0] = &OpJMPIndexedIndirect;
  d[0xDC].handlers[0] = &OpJMPIndirectLong;
  d[0x20].handlers[0] = &OpJSR;
  d[0x22].handlers[0] = &OpJSRLong;
  d[0xFC].handlers[0] = &OpJSRIndexedIndirect;
  d[0x60].handlers[0] = &OpRTS;
  d[0x6B].handlers[0] = &OpRTL;
  d[0x40].handlers[0] = &OpRTI;

  d[0x48].handlers[0] = &OpPush<Reg::A>;
  d[0xDA].handlers[0] = &OpPush<Reg::X>;
  d[0x5A].handlers[0] = &OpPush<Reg::Y>;
  d[0x0B].handlers[0] = &OpPush<Reg::DPR>;
  d[0x68].handlers[0] = &OpPull<Reg::A>;
  d[0xFA].handlers[0] = &OpPull<Reg::X>;
  d[0x7A].handlers[0] = &OpPull<Reg::Y>;
  d[0x2B].handlers[0] = &OpPull<Reg::DPR>;
  d[0x08].handlers[0] = &OpPHP;
  d[0x28].handlers[0] = &OpPLP;
  d[0x4B].handlers[0] = &OpPHG;
  d[0x8B].handlers[0] = &OpPHT;
  d[0xAB].handlers[0] = &OpPLT;
  d[0xF4].handlers[0] = &OpPEA;
  d[0xD4].handlers[0] = &OpPEI;
  d[0x62].handlers[0] = &OpPER;
  d[0xEB].handlers[0] = &OpPSH;
  d[0xFB].handlers[0] = &OpPUL;

  d[0x54].handlers[0] = &OpBlockMove<true>;
  d[0x44].handlers[0] = &OpBlockMove<false>;

  d[0xE2].handlers[0] = &OpSEP;
  d[0xC2].handlers[0] = &OpCLP;
  d[0xF8].handlers[0] = &OpSEM;
  d[0xD8].handlers[0] = &OpCLM;
  d[0x00].handlers[0] = &OpBRK;
  d[0xCB].handlers[0] = &OpWIT;
  d[0xDB].handlers[0] = &OpSTP;

  d[0x42].handlers[0] = &OpPrefix<true>;
  d[0x89].handlers[0] = &OpPrefix<false>;
}

constexpr Description BuildDescription()
{
  Description d{};
  FillSharing(d);
  FillM0X0(d);
  for (SlotDescription& slot : d)
    slot.built[0] = true;
  return d;
}

constexpr Description s_description = BuildDescription();

constexpr M37710::Page BuildMainPage(u32 mode)
{
  M37710::Page page{};
  for (u32 slot = 0; slot < 256; slot++)
  {
    const SlotDescription& desc = s_description[slot];
    const u32 group = M37710Pages::GroupOf(desc.sharing, mode);
    page[slot] = desc.built[group] ? desc.handlers[group] : desc.handlers[0];
  }
  return page;
}

constexpr M37710::Page BuildPrefixPage()
{
  M37710::Page page{};
  for (Handler& handler : page)
    handler = &OpUnimplemented;
  return page;
}

constexpr M37710::Page s_main_pages[M37710::NUM_MODES] = {BuildMainPage(0), BuildMainPage(1), BuildMainPage(2),
                                                           BuildMainPage(3)};
constexpr M37710::Page s_prefix_page = BuildPrefixPage();

// The 24 entries, kind by kind and within a kind by mode. The prefix pages hold only the
// report of an empty slot so far; the three modes other than M0X0 write registers as M0X0.
struct ModeTables
{
  std::array<const M37710::Page*, M37710::NUM_MODES> main_page;
  std::array<const M37710::Page*, M37710::NUM_MODES> page42;
  std::array<const M37710::Page*, M37710::NUM_MODES> page89;
  std::array<M37710::RegisterRead, M37710::NUM_MODES> get_register;
  std::array<M37710::RegisterWrite, M37710::NUM_MODES> set_register;
  std::array<M37710::InstructionLoop, M37710::NUM_MODES> execute;
};

constexpr ModeTables s_mode_tables = {
  {&s_main_pages[0], &s_main_pages[1], &s_main_pages[2], &s_main_pages[3]},
  {&s_prefix_page, &s_prefix_page, &s_prefix_page, &s_prefix_page},
  {&s_prefix_page, &s_prefix_page, &s_prefix_page, &s_prefix_page},
  {&M37710::GetRegister, &M37710::GetRegister, &M37710::GetRegister, &M37710::GetRegister},
  {&M37710::SetRegisterM0X0, &M37710::SetRegisterM0X0, &M37710::SetRegisterM0X0, &M37710::SetRegisterM0X0},
  {&M37710::ExecuteInstructions, &M37710::ExecuteInstructions, &M37710::ExecuteInstructions,
   &M37710::ExecuteInstructions},
};

constexpr M37710::ModeTableSet MakeSet(u32 mode)
{
  return {s_mode_tables.main_page[mode], s_mode_tables.page42[mode], s_mode_tables.page89[mode],
          s_mode_tables.get_register[mode], s_mode_tables.set_register[mode], s_mode_tables.execute[mode]};
}

constexpr M37710::ModeTableSet s_mode_sets[M37710::NUM_MODES] = {MakeSet(0), MakeSet(1), MakeSet(2), MakeSet(3)};

} // namespace

const M37710Pages::MainPageDescription& M37710Pages::GetMainPageDescription()
{
  return s_description;
}

const M37710::ModeTableSet& M37710::GetModeTableSet(u32 mode)
{
  return s_mode_sets[mode & 3];
}
