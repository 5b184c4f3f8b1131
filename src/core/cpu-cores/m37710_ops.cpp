// M37710 instructions: addressing modes, data, bit, control, stack and mode instructions,
// the prefix pages, and the mode pages built from the handler-sharing descriptions. Every
// handler is one template built for its accumulator (A or B) and its widths.
#include "core/cpu-cores/m37710.h"
#include "core/cpu-cores/m37710_private.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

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
  // The enumerator value is the index into the CYCLES_ rows below, so inserting or reordering a
  // mode means editing each of those rows in step. Imm is the one entry without an address: EA
  // refuses it at compile time, and ReadOperand and FetchImmediate take the value from the
  // instruction stream.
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
// Marks a mode that an instruction group does not have. Nothing rejects it at compile time: a
// handler built for such a mode would charge 0 cycles, or -1 after NARROW_SAVING, so the Fill
// functions must place only modes with a real entry in the row.
constexpr u8 NONE = 0;

// Base cycles per addressing mode (order of AM), before the direct-page and page-crossing
// rules add theirs.
constexpr u8 CYCLES_ACC[NUM_AM] = {3, 4, 5, NONE, 7, 6, 6, 7, 7, 5, 5, 5, 6, 6, 5, 8};
// Same as CYCLES_ACC except that there is no immediate form and a,X and a,Y start at 6 instead of
// 5. EA still adds the page-crossing cycle on top of that 6.
constexpr u8 CYCLES_STA[NUM_AM] = {NONE, 4, 5, NONE, 7, 6, 6, 7, 7, 5, 6, 6, 6, 6, 5, 8};
constexpr u8 CYCLES_INDEX[NUM_AM] = {3, 4, 5, 5, NONE, NONE, NONE, NONE, NONE, 5, 5, 5, NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_STORE_INDEX[NUM_AM] = {NONE, 4, 5, 5, NONE, NONE, NONE, NONE, NONE, 5, NONE, NONE,
                                           NONE, NONE, NONE, NONE};
// One entry pays for the read and the write back, which is why d costs 7 here against 4 for a
// plain load.
constexpr u8 CYCLES_RMW[NUM_AM] = {NONE, 7, 8, NONE, NONE, NONE, NONE, NONE, NONE, 8, 9, NONE, NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_SEB_CLB[NUM_AM] = {NONE, 7, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 8, NONE, NONE,
                                       NONE, NONE, NONE, NONE};
// Cost of a branch that is not taken; OpBranchOnBits adds BRANCH_TAKEN_EXTRA when it is.
constexpr u8 CYCLES_BBS_BBC[NUM_AM] = {NONE, 4, NONE, NONE, NONE, NONE, NONE, NONE, NONE, 5, NONE, NONE,
                                       NONE, NONE, NONE, NONE};
constexpr u8 CYCLES_LDM[NUM_AM] = {NONE, 4, 5, NONE, NONE, NONE, NONE, NONE, NONE, 5, 5, NONE, NONE, NONE, NONE, NONE};

// Used by BBS and BBC only. The condition branches in OpBranch add a single cycle when taken.
constexpr s32 BRANCH_TAKEN_EXTRA = 3;

// With 8-bit data, the accumulator groups, the index-register loads, stores and compares,
// BBS, BBC and LDM cost one cycle less than the rows above; the memory shifts, SEB and CLB
// two less.
constexpr s32 NARROW_SAVING = 1;
// Example: ASL d costs 7 cycles at m = 0 and 5 at m = 1, plus one in either case when the low byte
// of DPR is not zero.
constexpr s32 NARROW_RMW_SAVING = 2;
constexpr s32 IMPLIED_CYCLES = 2;

// Address in the direct page, which always lies in bank 0: the sum wraps at 16 bits, so DPR 0xFFF8
// with d = 0x10 gives 0x0008. A DPR that is not aligned to 256 bytes costs one cycle. The d,X, d,Y
// and (d,X) modes compute their sum in EA without this call and so do not pay that cycle.
ALWAYS_INLINE u32 DirectBase(M37710& cpu, u32 d)
{
  const Registers& r = R(cpu);
  if (r.dpr & 0xFF)
    Charge(cpu, 1);
  return (r.dpr + d) & 0xFFFF;
}

// Adds an index to a 24-bit base and may carry into the next bank. The extra cycle is due when
// bits 8-15 change: 0x0120F0 + 0x20 = 0x012110 pays it, 0x012000 + 0x20 does not.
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
  // Each branch fetches its own operand bytes and so moves PC, and some read a pointer from
  // memory. A handler must therefore call EA exactly once, keep the result for a later write, and
  // call it before fetching a mask or immediate that follows the address in the instruction.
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
    // Y cannot leave the data bank here: a pointer of 0xFFF0 with Y = 0x20 gives offset 0x0010 in
    // the same bank, whereas (d),Y and a,Y would carry into the next one.
    return r.dt | ((ptr + r.y) & 0xFFFF);
  }
  else
    static_assert(am == AM::Imm, "no effective address");
}

// The 16-bit operand of a reading instruction: immediate or the word at EA.
// ---- widths ----------------------------------------------------------------------------

// What a handler is built for: the accumulator it works on (A, or B on the 0x42 page) and
// whether the accumulators (m) and the index registers (x) are 8 bits wide.
template<bool UseB, bool M, bool X>
struct Cfg
{
  // A handler may use only the settings its slot is selected by. The by-m groups are built with x
  // = false and the by-x group for x = 1 with m = false, so a by-m handler that read C::x would
  // see a value unrelated to the running mode.
  static constexpr bool b = UseB;
  static constexpr bool m = M;
  static constexpr bool x = X;
};

// Returns a reference, so callers update A or B in place. Multiply and Divide do not use it,
// because they work on the fixed pair of A and B.
template<class C>
ALWAYS_INLINE u32& AccOf(M37710& cpu)
{
  return C::b ? R(cpu).b : R(cpu).a;
}

// The held high byte sits in bits 8-15, not shifted down, so OR with the 8-bit register gives the
// full 16-bit value. It has meaning only while m = 1; at m = 0 the main word holds all 16 bits.
template<class C>
ALWAYS_INLINE u32& AccHighOf(M37710& cpu)
{
  return C::b ? R(cpu).b_high : R(cpu).a_high;
}

// N and Z of a result one or two bytes wide.
template<bool narrow>
ALWAYS_INLINE void SetNZ(M37710& cpu, u32 value)
{
  // The flag words keep raw data, and readers look only at bit 7 of N and at zero or non-zero for
  // Z. The 16-bit form moves bit 15 down to bit 7: 0x8000 stores 0x80 in flag_n and 0x8000 in
  // flag_z, so N is set and Z is clear.
  Registers& r = R(cpu);
  if constexpr (narrow)
  {
    r.flag_n = value;
    r.flag_z = value & 0xFF;
  }
  else
  {
    r.flag_n = value >> 8;
    r.flag_z = value;
  }
}

// The registers are kept in 32-bit words, so every result that can carry beyond its width has to
// pass through this mask before it is stored.
template<bool narrow>
constexpr u32 WidthMask()
{
  return narrow ? 0xFF : 0xFFFF;
}

// The operand of a reading instruction: immediate or data at EA, one or two bytes.
template<bool narrow, AM am>
ALWAYS_INLINE u32 ReadOperand(M37710& cpu)
{
  // An immediate is as long as the data, so the same opcode is one byte longer at 16 bits.
  // Choosing the wrong width would also put PC in the wrong place for the next instruction.
  if constexpr (am == AM::Imm)
    return narrow ? Ops::Fetch8(cpu) : Ops::Fetch16(cpu);
  else if constexpr (narrow)
    return cpu.Read8(EA<am>(cpu));
  else
    return cpu.Read16(EA<am>(cpu));
}

template<bool narrow>
ALWAYS_INLINE u32 ReadData(M37710& cpu, u32 ea)
{
  return narrow ? cpu.Read8(ea) : cpu.Read16(ea);
}

template<bool narrow>
ALWAYS_INLINE void WriteData(M37710& cpu, u32 ea, u32 value)
{
  if constexpr (narrow)
    cpu.Write8(ea, static_cast<u8>(value));
  else
    cpu.Write16(ea, static_cast<u16>(value));
}

// For the masks and constants that follow an address. They take the width of the data, so LDM,
// SEB, CLB, BBS and BBC are a byte longer at m = 0 than at m = 1.
template<bool narrow>
ALWAYS_INLINE u32 FetchImmediate(M37710& cpu)
{
  return narrow ? Ops::Fetch8(cpu) : Ops::Fetch16(cpu);
}

template<bool narrow>
ALWAYS_INLINE void PushData(M37710& cpu, u32 value)
{
  if constexpr (narrow)
    Ops::Push8(cpu, value);
  else
    Ops::Push16(cpu, value);
}

template<bool narrow>
ALWAYS_INLINE u32 PullData(M37710& cpu)
{
  return narrow ? Ops::Pull8(cpu) : Ops::Pull16(cpu);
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

template<bool narrow>
void Add(M37710& cpu, u32& acc, u32 operand)
{
  Registers& r = R(cpu);
  const u32 a = acc;
  // Only bit 8 of flag_c is the carry. The other bits may hold leftovers of earlier results, so
  // they have to be masked off here.
  const u32 carry = (r.flag_c >> 8) & 1;
  u32 result;
  if constexpr (narrow)
  {
    u32 sum = a + operand + carry;
    if (r.flag_d)
      sum = static_cast<u32>(DecimalAdjustAdd(static_cast<s32>(sum)));
    r.flag_c = sum & 0x100;
    // V is set when both inputs have the same sign and the sum has the other one: 0x50 + 0x50 =
    // 0xA0 gives 0xF0 & 0xF0 & 0x80, which is 0x80. The comparison needs the inputs, so acc must
    // not be overwritten before this point.
    r.flag_v = (a ^ sum) & (operand ^ sum) & 0x80;
    result = sum & 0xFF;
  }
  else
  {
    if (!r.flag_d)
    {
      const u32 sum = a + operand + carry;
      result = sum & 0xFFFF;
      // Moves bit 16 of the sum to bit 8: 0xFFFF + 1 = 0x10000 leaves 0x100. Lower bits of the sum
      // come along and are ignored by readers of the flag.
      r.flag_c = sum >> 8;
    }
    else
    {
      const s32 lo = DecimalAdjustAdd(static_cast<s32>((a & 0xFF) + (operand & 0xFF) + carry));
      // The low byte goes first because bit 8 of its adjusted sum is the carry into the high byte.
      const s32 hi = DecimalAdjustAdd(static_cast<s32>((a >> 8) + (operand >> 8) + ((lo >> 8) & 1)));
      result = static_cast<u32>((lo & 0xFF) | ((hi & 0xFF) << 8));
      r.flag_c = static_cast<u32>(hi) & 0x100;
    }
    // Bit 15 decides the overflow of a 16-bit sum; the shift brings it to bit 7, where the V word
    // is read.
    r.flag_v = (((a ^ result) & (operand ^ result)) >> 8) & 0x80;
  }
  acc = result;
  SetNZ<narrow>(cpu, result);
}

template<bool narrow>
void Subtract(M37710& cpu, u32& acc, u32 operand)
{
  Registers& r = R(cpu);
  const u32 a = acc;
  // C works inverted for subtraction: C set means nothing to borrow. A chain of SBC therefore
  // starts with C set, and each step leaves C clear when the next one has to borrow.
  const u32 borrow = 1 - ((r.flag_c >> 8) & 1);
  u32 result;
  if constexpr (narrow)
  {
    // V comes from the difference before the decimal adjustment.
    s32 difference = static_cast<s32>(a) - static_cast<s32>(operand) - static_cast<s32>(borrow);
    r.flag_v = (a ^ static_cast<u32>(difference)) & (a ^ operand) & 0x80;
    if (r.flag_d)
      difference = DecimalAdjustSubtract(difference);
    // The signed difference keeps its sign through the adjustment, which only subtracts from it.
    // Example: 0x10 - 0x20 = -16, so C is cleared and the result is 0xF0.
    r.flag_c = (difference >= 0) ? 0x100 : 0;
    result = static_cast<u32>(difference) & 0xFF;
  }
  else
  {
    if (!r.flag_d)
    {
      const u32 difference = a - operand - borrow;
      result = difference & 0xFFFF;
      // The subtraction wraps in 32 bits, so a borrow shows as bit 16 set: 0x0000 - 0x0001 =
      // 0xFFFFFFFF clears C and leaves 0xFFFF.
      r.flag_c = (difference & 0x10000) ? 0 : 0x100;
    }
    else
    {
      const s32 lo = DecimalAdjustSubtract(static_cast<s32>(a & 0xFF) - static_cast<s32>(operand & 0xFF) -
                                           static_cast<s32>(borrow));
      // A negative low-byte difference has bit 8 set in two's complement, so this bit is the
      // borrow taken from the high byte.
      const s32 hi = DecimalAdjustSubtract(static_cast<s32>(a >> 8) - static_cast<s32>(operand >> 8) -
                                           ((lo >> 8) & 1));
      result = static_cast<u32>((lo & 0xFF) | ((hi & 0xFF) << 8));
      r.flag_c = (hi & 0x100) ? 0 : 0x100;
    }
    r.flag_v = (((a ^ operand) & (a ^ result)) >> 8) & 0x80;
  }
  acc = result;
  SetNZ<narrow>(cpu, result);
}

// Subtracts without storing. It takes no borrow from C, ignores decimal mode and leaves V alone.
// Serves CMP, CPX and CPY.
template<bool narrow>
void Compare(M37710& cpu, u32 reg, u32 operand)
{
  Registers& r = R(cpu);
  const u32 difference = reg - operand;
  if constexpr (narrow)
  {
    r.flag_n = difference & 0x80;
    r.flag_z = difference & 0xFF;
  }
  else
  {
    r.flag_n = (difference >> 8) & 0x80;
    r.flag_z = difference & 0xFFFF;
  }
  // An unsigned comparison of the whole words, so at 8 bits the register must hold nothing above
  // bit 7. Equal values set C together with Z.
  r.flag_c = (reg >= operand) ? 0x100 : 0;
}

// ---- data instructions ---------------------------------------------------------------

enum class Acc : u8
{
  // MPY and DIV are in this list because they use the same addressing-mode columns and base
  // cycles. They differ in ignoring the selected accumulator and always using A and B.
  ORA,
  AND,
  EOR,
  ADC,
  LDA,
  CMP,
  SBC,
  MPY,
  DIV,
};

// Extra cycles of multiply and divide over the accumulator group's charge, and of a divide
// whose divisor is not zero.
constexpr s32 MPY_EXTRA_16 = 22;
constexpr s32 MPY_EXTRA_8 = 14;
// Example with an immediate operand: DIV costs 3 + 17 + 23 = 43 cycles at m = 0 and 2 + 17 + 8 =
// 27 at m = 1. A zero divisor stops at 20 or 19 before the exception, since Divide charges the
// finish part only after a real division.
constexpr s32 DIV_EXTRA = 17;
constexpr s32 DIV_FINISH_16 = 23;
constexpr s32 DIV_FINISH_8 = 8;

// Multiplies A by the operand, unsigned, and leaves the low half in A and the high half in B. The
// largest case, 0xFFFF * 0xFFFF = 0xFFFE0001, still fits in 32 bits.
template<class C>
void Multiply(M37710& cpu, u32 operand)
{
  Registers& r = R(cpu);
  if constexpr (C::m)
  {
    const u32 product = r.a * operand;
    r.a = product & 0xFF;
    r.b = product >> 8;
    r.flag_n = product >> 8;
    // Z covers the whole product and not just A: 0x80 * 0x04 = 0x0200 leaves A = 0 and B = 2 with
    // Z clear. N likewise comes from the top bit of the product, bit 15 here and bit 31 in the
    // 16-bit form.
    r.flag_z = product;
  }
  else
  {
    const u32 product = r.a * operand;
    r.a = product & 0xFFFF;
    r.b = product >> 16;
    r.flag_n = product >> 24;
    r.flag_z = product;
  }
  r.flag_c = 0;
}

template<class C>
void Divide(M37710& cpu, u32 dividend, u32 divisor)
{
  Registers& r = R(cpu);
  // Must come before the division below, which is undefined for zero. A, B and the arithmetic
  // flags keep their values on this path, and PC is already past the operand.
  if (divisor == 0)
  {
    cpu.TakeException(M37710::DIVIDE_VECTOR);
    return;
  }
  constexpr u32 bits = C::m ? 8 : 16;
  const u32 quotient = dividend / divisor;
  // The quotient of a double-width dividend may not fit in A. Example at m = 1: 0x1234 / 0x10 =
  // 0x123, so V and C are set, A takes the low byte 0x23, B takes the remainder 4 and N keeps its
  // earlier value.
  const bool overflow = (quotient >> bits) != 0;
  r.flag_v = overflow ? 0x80 : 0;
  r.flag_c = overflow ? 0x100 : 0;
  if (!overflow)
    r.flag_n = quotient >> (bits - 8);
  r.a = quotient & WidthMask<C::m>();
  r.flag_z = r.a;
  // The remainder is smaller than the divisor, so it fits the register width without a mask.
  r.b = dividend % divisor;
  Charge(cpu, C::m ? DIV_FINISH_8 : DIV_FINISH_16);
}

template<class C, Acc op, AM am>
void OpAcc(M37710& cpu)
{
  // Cycles common to the group. EA adds the address-dependent ones later, when ReadOperand runs.
  constexpr s32 base = CYCLES_ACC[static_cast<u32>(am)] - (C::m ? NARROW_SAVING : 0);
  if constexpr (op == Acc::MPY)
    Charge(cpu, base + (C::m ? MPY_EXTRA_8 : MPY_EXTRA_16));
  else if constexpr (op == Acc::DIV)
    Charge(cpu, base + DIV_EXTRA);
  else
    Charge(cpu, base);
  if constexpr (op == Acc::DIV)
  {
    // The dividend is taken before the divisor is fetched.
    const Registers& r = R(cpu);
    // B is the high half: at m = 1, B = 0x01 and A = 0x90 give a dividend of 0x0190.
    const u32 dividend = (r.b << (C::m ? 8 : 16)) | r.a;
    Divide<C>(cpu, dividend, ReadOperand<C::m, am>(cpu));
    return;
  }
  // Read once for all the remaining operations, CMP included, since the read moves PC and may
  // reach a device register.
  const u32 v = ReadOperand<C::m, am>(cpu);
  u32& acc = AccOf<C>(cpu);
  if constexpr (op == Acc::ORA)
    SetNZ<C::m>(cpu, acc |= v);
  else if constexpr (op == Acc::AND)
    SetNZ<C::m>(cpu, acc &= v);
  else if constexpr (op == Acc::EOR)
    SetNZ<C::m>(cpu, acc ^= v);
  else if constexpr (op == Acc::ADC)
    Add<C::m>(cpu, acc, v);
  else if constexpr (op == Acc::LDA)
    SetNZ<C::m>(cpu, acc = v);
  else if constexpr (op == Acc::CMP)
    Compare<C::m>(cpu, acc, v);
  else if constexpr (op == Acc::SBC)
    Subtract<C::m>(cpu, acc, v);
  else
    Multiply<C>(cpu, v);
}

template<class C, AM am>
void OpSTA(M37710& cpu)
{
  Charge(cpu, CYCLES_STA[static_cast<u32>(am)] - (C::m ? NARROW_SAVING : 0));
  // No flags are touched by a store; only the width and the chosen accumulator matter.
  const u32 ea = EA<am>(cpu);
  WriteData<C::m>(cpu, ea, AccOf<C>(cpu));
}

template<class C>
void OpXAB(M37710& cpu)
{
  Charge(cpu, 6);
  Registers& r = R(cpu);
  // Swaps only the working words. At m = 1 these are the low bytes, and the high bytes held in
  // a_high and b_high stay with their own accumulator. N and Z then describe the new A.
  std::swap(r.a, r.b);
  SetNZ<C::m>(cpu, r.a);
}

// Rotates A left by the count, bit 15 (bit 7 at m = 1) going round; 6 cycles per step.
template<class C>
void OpRLA(M37710& cpu)
{
  const u32 count = FetchImmediate<C::m>(cpu);
  if (count == 0)
    return;
  constexpr u32 bits = C::m ? 8 : 16;
  Registers& r = R(cpu);
  // Whole turns change nothing, so only the remainder is rotated, yet the full count is charged: a
  // count of 20 at m = 0 rotates by 4 and costs 120 cycles.
  const u32 n = count % bits;
  // Example at m = 0: 0x8001 by 1 gives 0x10002 | 0x0001, masked to 0x0003. The second modulo
  // keeps the right shift below the register width when n is 0, where both halves are A itself. No
  // flag changes.
  r.a = ((r.a << n) | (r.a >> ((bits - n) % bits))) & WidthMask<C::m>();
  Charge(cpu, 6 * static_cast<s32>(count));
}

void OpLDT(M37710& cpu)
{
  Charge(cpu, 2);
  // Bank registers are stored already shifted by 16, so EA can OR them onto a 16-bit offset.
  // Unlike PLT, this load leaves N and Z alone.
  R(cpu).dt = Ops::Fetch8(cpu) << 16;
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

template<class C, Index reg, AM am>
void OpLoadIndex(M37710& cpu)
{
  Charge(cpu, CYCLES_INDEX[static_cast<u32>(am)] - (C::x ? NARROW_SAVING : 0));
  // The width follows x, not m, so an index immediate can differ in length from an accumulator
  // immediate in the same mode.
  const u32 v = ReadOperand<C::x, am>(cpu);
  IndexRegister(cpu, reg) = v;
  SetNZ<C::x>(cpu, v);
}

template<class C, Index reg, AM am>
void OpCompareIndex(M37710& cpu)
{
  Charge(cpu, CYCLES_INDEX[static_cast<u32>(am)] - (C::x ? NARROW_SAVING : 0));
  const u32 v = ReadOperand<C::x, am>(cpu);
  Compare<C::x>(cpu, IndexRegister(cpu, reg), v);
}

template<class C, Index reg, AM am>
void OpStoreIndex(M37710& cpu)
{
  Charge(cpu, CYCLES_STORE_INDEX[static_cast<u32>(am)] - (C::x ? NARROW_SAVING : 0));
  const u32 ea = EA<am>(cpu);
  WriteData<C::x>(cpu, ea, IndexRegister(cpu, reg));
}

enum class Shift : u8
{
  // DEC and INC are here because they share the read, modify and write path of the shifts. They
  // set N and Z but leave C unchanged.
  ASL,
  ROL,
  LSR,
  ROR,
  DEC,
  INC,
};

template<bool narrow, Shift op>
ALWAYS_INLINE u32 ShiftValue(M37710& cpu, u32 value)
{
  Registers& r = R(cpu);
  constexpr u32 mask = WidthMask<narrow>();
  constexpr u32 top = narrow ? 7 : 15;
  u32 result;
  if constexpr (op == Shift::ASL)
  {
    result = (value << 1) & mask;
    // Puts the bit shifted out at bit 8 in either width: 0x80 << 8 >> 7 and 0x8000 << 8 >> 15 are
    // both 0x100.
    r.flag_c = (value << 8) >> top;
  }
  else if constexpr (op == Shift::ROL)
  {
    // The old carry enters at bit 0, so the result has to be formed before the next line replaces
    // flag_c. ROR depends on the same order.
    result = ((value << 1) | ((r.flag_c >> 8) & 1)) & mask;
    r.flag_c = (value << 8) >> top;
  }
  else if constexpr (op == Shift::LSR)
  {
    result = value >> 1;
    r.flag_c = (value & 1) << 8;
  }
  else if constexpr (op == Shift::ROR)
  {
    result = (((r.flag_c >> 8) & 1) << top) | (value >> 1);
    r.flag_c = (value & 1) << 8;
  }
  else if constexpr (op == Shift::DEC)
    result = (value - 1) & mask;
  else
    result = (value + 1) & mask;
  SetNZ<narrow>(cpu, result);
  return result;
}

template<class C, Shift op>
void OpShiftAcc(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  u32& acc = AccOf<C>(cpu);
  acc = ShiftValue<C::m, op>(cpu, acc);
}

template<class C, Shift op, AM am>
void OpShiftMemory(M37710& cpu)
{
  Charge(cpu, CYCLES_RMW[static_cast<u32>(am)] - (C::m ? NARROW_RMW_SAVING : 0));
  // The address is worked out once and used for both the read and the write. A second EA call
  // would fetch further operand bytes and charge its extra cycles twice.
  const u32 ea = EA<am>(cpu);
  const u32 value = ReadData<C::m>(cpu, ea);
  WriteData<C::m>(cpu, ea, ShiftValue<C::m, op>(cpu, value));
}

template<class C, Index reg, bool increment>
void OpStepIndex(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  u32& value = IndexRegister(cpu, reg);
  // Adding 0xFFFF and masking is a decrement in either width: 0 becomes 0xFFFF at x = 0 and 0xFF
  // at x = 1.
  value = (value + (increment ? 1 : 0xFFFF)) & WidthMask<C::x>();
  SetNZ<C::x>(cpu, value);
}

// Transfers: a destination and source register, with or without N and Z. The accumulator
// is the configuration's, read whole (with its held high byte) at m = 1.
enum class Reg : u8
{
  Acc,
  X,
  Y,
  S,
  DPR,
};

template<class C, Reg reg>
ALWAYS_INLINE u32 ReadWhole(M37710& cpu)
{
  // At m = 1 with a_high = 0x1200 and a = 0x34, the source is 0x1234. This lets TAX at m = 1 and x
  // = 0 move 16 bits, and TAS and TAD always take a full word.
  Registers& r = R(cpu);
  if constexpr (reg == Reg::Acc)
    return C::m ? (AccHighOf<C>(cpu) | AccOf<C>(cpu)) : AccOf<C>(cpu);
  else if constexpr (reg == Reg::X)
    return r.x;
  else if constexpr (reg == Reg::Y)
    return r.y;
  else if constexpr (reg == Reg::S)
    return r.s;
  else
    return r.dpr;
}

// The flags argument matters only when the destination is X or Y. A transfer into an accumulator
// always sets N and Z, and one into S or DPR never does.
template<class C, Reg to, Reg from, bool flags>
void OpTransfer(M37710& cpu)
{
  Charge(cpu, IMPLIED_CYCLES);
  Registers& r = R(cpu);
  const u32 value = ReadWhole<C, from>(cpu);
  if constexpr (to == Reg::Acc && C::m && (from == Reg::S || from == Reg::DPR))
  {
    // A 16-bit source fills the accumulator and its held high byte.
    AccOf<C>(cpu) = value & 0xFF;
    AccHighOf<C>(cpu) = value & 0xFF00;
    // N and Z describe the full 16-bit source here although m = 1: a value of 0x0100 leaves A = 0
    // with Z clear.
    SetNZ<false>(cpu, value);
  }
  else if constexpr (to == Reg::Acc)
  {
    // TXA and TYA at m = 1 replace the low byte only; the held high byte survives.
    AccOf<C>(cpu) = value & WidthMask<C::m>();
    SetNZ<C::m>(cpu, value & WidthMask<C::m>());
  }
  else if constexpr (to == Reg::X || to == Reg::Y)
  {
    // The destination width rules: at x = 1 only the low byte of S or of the accumulator arrives,
    // and N and Z are taken from that byte.
    const u32 narrowed = value & WidthMask<C::x>();
    (to == Reg::X ? r.x : r.y) = narrowed;
    if constexpr (flags)
      SetNZ<C::x>(cpu, narrowed);
  }
  else
  {
    (to == Reg::S ? r.s : r.dpr) = value;
  }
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

template<class C, bool set, AM am>
void OpSetClearBits(M37710& cpu)
{
  Charge(cpu, CYCLES_SEB_CLB[static_cast<u32>(am)] - (C::m ? NARROW_RMW_SAVING : 0));
  const u32 ea = EA<am>(cpu);
  const u32 value = ReadData<C::m>(cpu, ea);
  // The mask follows the address bytes in the instruction, so it can be fetched only after EA has
  // consumed them. At m = 0 both the mask and the memory operand are words.
  const u32 mask = FetchImmediate<C::m>(cpu);
  WriteData<C::m>(cpu, ea, set ? (value | mask) : (value & ~mask));
}

template<class C, bool set, AM am>
void OpBranchOnBits(M37710& cpu)
{
  Charge(cpu, CYCLES_BBS_BBC[static_cast<u32>(am)] - (C::m ? NARROW_SAVING : 0));
  const u32 ea = EA<am>(cpu);
  const u32 value = ReadData<C::m>(cpu, ea);
  const u32 mask = FetchImmediate<C::m>(cpu);
  // Fetched before the test on purpose: PC has to move past the displacement even when the branch
  // is not taken.
  const s8 displacement = static_cast<s8>(Ops::Fetch8(cpu));
  // All masked bits must agree. With mask 0x03 and value 0x01 neither BBS (1 is not 3) nor BBC (1
  // is not 0) branches; with an empty mask both do.
  const bool taken = set ? ((value & mask) == mask) : ((value & mask) == 0);
  if (!taken)
    return;
  Registers& r = R(cpu);
  // The displacement counts from the next instruction and the sum wraps within the program bank:
  // PC 0x8005 with byte 0xFB (-5) gives 0x8000.
  r.pc = (r.pc + static_cast<u32>(static_cast<s32>(displacement))) & 0xFFFF;
  Charge(cpu, BRANCH_TAKEN_EXTRA);
}

template<class C, AM am>
void OpLDM(M37710& cpu)
{
  Charge(cpu, CYCLES_LDM[static_cast<u32>(am)] - (C::m ? NARROW_SAVING : 0));
  // Has to stay a separate statement. Both EA and FetchImmediate advance PC, and C++ leaves the
  // order of function arguments open, so folding them into one call could read the constant before
  // the address.
  const u32 ea = EA<am>(cpu);
  WriteData<C::m>(cpu, ea, FetchImmediate<C::m>(cpu));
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
  // Tests single bits because the flag words may carry other bits of the last result; only Z is
  // judged by its whole word.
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
  // Taken branches cost 3 cycles in total and others 2, with no page-crossing charge.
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
  // The 16-bit displacement needs no sign extension, as the sum is cut to 16 bits: PC 0x9003 +
  // 0xFFFD gives 0x9000, three bytes back. PG does not change.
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
  // The pointer is read from bank 0, while the target stays in the current program bank.
  R(cpu).pc = cpu.Read16(pointer);
}

ALWAYS_INLINE u32 ReadIndexedIndirect(M37710& cpu)
{
  Registers& r = R(cpu);
  const u32 a = Ops::Fetch16(cpu);
  // Here the pointer table lies in the program bank, and a + X wraps inside it. The fetch comes
  // first, so on return PC is past the operand; OpJSRIndexedIndirect depends on that for its
  // return address.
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
  // The three-byte pointer also lies in bank 0; its third byte becomes the new program bank.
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
  // With the operand fetched, PC is the address of the next instruction. It is pushed as it is,
  // and OpRTS loads it back without adding anything, so the two have to change together.
  Ops::Push16(cpu, r.pc);
  r.pc = target;
}

void OpJSRLong(M37710& cpu)
{
  Charge(cpu, 8);
  const u32 target = Ops::Fetch24(cpu);
  Registers& r = R(cpu);
  // The bank goes first so that OpRTL finds the 16-bit PC on top and the bank below it.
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
template<bool M, bool X>
void PullPS(M37710& cpu)
{
  // This may change m and x and with them the table set. The handler goes on in its old build, so
  // anything after it that depends on a width must read the flag words and not M or X.
  Ops::SetPSIn<M, X>(cpu, Ops::Pull8(cpu));
  R(cpu).ipl = Ops::Pull8(cpu) & 0x07;
}

void PushPS(M37710& cpu)
{
  const Registers& r = R(cpu);
  // IPL goes first so that the PS low byte lies on top, matching the order in PullPS.
  Ops::Push8(cpu, r.ipl);
  Ops::Push8(cpu, Ops::PackPS(r));
}

template<bool M, bool X>
void OpRTI(M37710& cpu)
{
  Charge(cpu, 8);
  PullPS<M, X>(cpu);
  Registers& r = R(cpu);
  r.pc = Ops::Pull16(cpu);
  r.pg = Ops::Pull8(cpu) << 16;
  // Comes last so that an interrupt taken here finds PC, PG, PS and IPL fully restored. Any
  // earlier, it would save a half-restored return address.
  cpu.UpdateIRQ();
}

// ---- pushes and pulls ----------------------------------------------------------------

// Pushes and pulls of A or B, X, Y and DPR: 4 and 5 cycles for a word, one less for a byte.
template<class C, Reg reg>
constexpr bool NarrowRegister()
{
  // DPR is 16 bits in every mode, which is why one handler each for pushing and pulling it serves
  // all four.
  return reg == Reg::Acc ? C::m : (reg == Reg::DPR ? false : C::x);
}

template<class C, Reg reg>
ALWAYS_INLINE u32& StackRegister(M37710& cpu)
{
  Registers& r = R(cpu);
  if constexpr (reg == Reg::Acc)
    return AccOf<C>(cpu);
  else if constexpr (reg == Reg::X)
    return r.x;
  else if constexpr (reg == Reg::Y)
    return r.y;
  else
    return r.dpr;
}

template<class C, Reg reg>
void OpPush(M37710& cpu)
{
  constexpr bool narrow = NarrowRegister<C, reg>();
  Charge(cpu, narrow ? 3 : 4);
  PushData<narrow>(cpu, StackRegister<C, reg>(cpu));
}

template<class C, Reg reg>
void OpPull(M37710& cpu)
{
  constexpr bool narrow = NarrowRegister<C, reg>();
  Charge(cpu, narrow ? 4 : 5);
  const u32 value = PullData<narrow>(cpu);
  StackRegister<C, reg>(cpu) = value;
  // DPR is the one register here that is pulled without setting N and Z. A byte pulled into an
  // accumulator leaves its held high byte as it was.
  if constexpr (reg != Reg::DPR)
    SetNZ<narrow>(cpu, value);
}

void OpPHP(M37710& cpu)
{
  Charge(cpu, 3);
  PushPS(cpu);
}

template<bool M, bool X>
void OpPLP(M37710& cpu)
{
  Charge(cpu, 4);
  PullPS<M, X>(cpu);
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
  // The unshifted byte is used for the flags: N is bit 7 of the bank number, and bank 0 sets Z.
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
  // Pushes the word stored at the direct-page address, not the address itself. A DPR with a
  // non-zero low byte adds its usual cycle.
  const u32 address = DirectBase(cpu, Ops::Fetch8(cpu));
  Ops::Push16(cpu, cpu.Read16(address));
}

void OpPER(M37710& cpu)
{
  Charge(cpu, 6);
  const u32 displacement = Ops::Fetch16(cpu);
  // PC is read after the displacement has been fetched, so the pushed address is relative to the
  // next instruction.
  Ops::Push16(cpu, (R(cpu).pc + displacement) & 0xFFFF);
}

// One register of PSH when its mask bit is set: 2 cycles for a byte or word, 1 for a bank.
template<bool narrow>
ALWAYS_INLINE void PushIfMasked(M37710& cpu, u32 mask, u32 bit, u32 value, s32 cycles = 2)
{
  if (!(mask & bit))
    return;
  Charge(cpu, cycles);
  PushData<narrow>(cpu, value);
}

// PSH pushes A, B, X, Y, DPR, DT, PG, PS for mask bits 0 to 7.
template<bool M, bool X>
void OpPSH(M37710& cpu)
{
  // Base cost; each chosen register adds its own. A mask of 0xFF costs 12 + 5 * 2 + 2 * 1 + 2 = 26
  // cycles.
  Charge(cpu, 12);
  const u32 mask = Ops::Fetch8(cpu);
  Registers& r = R(cpu);
  PushIfMasked<M>(cpu, mask, 0x01, r.a);
  PushIfMasked<M>(cpu, mask, 0x02, r.b);
  PushIfMasked<X>(cpu, mask, 0x04, r.x);
  PushIfMasked<X>(cpu, mask, 0x08, r.y);
  PushIfMasked<false>(cpu, mask, 0x10, r.dpr);
  PushIfMasked<true>(cpu, mask, 0x20, r.dt >> 16, 1);
  PushIfMasked<true>(cpu, mask, 0x40, r.pg >> 16, 1);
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
template<bool M, bool X>
void OpPUL(M37710& cpu)
{
  Charge(cpu, 14);
  const u32 mask = Ops::Fetch8(cpu);
  Registers& r = R(cpu);
  // PS was pushed last and comes off first. It also decides how many bytes the registers below it
  // take.
  if (mask & 0x80)
  {
    Charge(cpu, 3);
    PullPS<M, X>(cpu);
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
  // Read from the flag words after PS was pulled, and not from M and X, which are the widths on
  // entry. If the pull turns m from 1 to 0, A and B must take two bytes each.
  const bool narrow_index = r.flag_x != 0;
  const bool narrow_acc = r.flag_m != 0;
  u32* const regs[4] = {&r.a, &r.b, &r.x, &r.y};
  // Counts down from bit 3, so the registers come off as Y, X, B, A. Each costs 3 cycles whatever
  // its width.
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
template<bool X, bool increment>
void OpBlockMove(M37710& cpu)
{
  Registers& r = R(cpu);
  // The destination bank is the first operand byte and the source bank the second. DT is left at
  // the destination bank even when the count is zero and nothing is copied.
  const u32 destination = Ops::Fetch8(cpu) << 16;
  const u32 source = Ops::Fetch8(cpu) << 16;
  r.dt = destination;
  Charge(cpu, 7);

  // Tested at run time because the slot is shared by x, and the template therefore knows nothing
  // of m.
  const bool split = r.flag_m != 0;
  u32 count = split ? (r.a_high | r.a) : r.a;
  // The count is the exact number of bytes, so zero copies none and A stays zero.
  if (count == 0)
    return;

  cpu.Write8(destination | r.y, cpu.Read8(source | r.x));
  const u32 step = increment ? 1 : 0xFFFF;
  // The indexes wrap at their own width, so at x = 1 the move stays within the first 256 bytes of
  // each bank.
  r.x = (r.x + step) & WidthMask<X>();
  r.y = (r.y + step) & WidthMask<X>();

  count = (count - 1) & 0xFFFF;
  // Steps back over the opcode and the two bank bytes so that the same instruction runs again for
  // the next byte. All progress is in A, X and Y. Example: a count of 2 copies a byte and repeats
  // with 1, then copies the second and ends with the 16-bit accumulator at 0xFFFF.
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

template<bool M, bool X>
void OpSEP(M37710& cpu)
{
  Charge(cpu, 3);
  const u32 bits = Ops::Fetch8(cpu);
  Ops::SetPSIn<M, X>(cpu, Ops::PackPS(R(cpu)) | bits);
}

template<bool M, bool X>
void OpCLP(M37710& cpu)
{
  Charge(cpu, 3);
  const u32 bits = Ops::Fetch8(cpu);
  Ops::SetPSIn<M, X>(cpu, Ops::PackPS(R(cpu)) & ~bits);
  cpu.UpdateIRQ();
}

template<bool M, bool X>
void OpSEM(M37710& cpu)
{
  Charge(cpu, 3);
  // Goes through the whole PS and not flag_m directly, because a change of m also has to convert
  // the accumulators and select another table set.
  Ops::SetPSIn<M, X>(cpu, Ops::PackPS(R(cpu)) | M37710::FLAG_M);
}

template<bool M, bool X>
void OpCLM(M37710& cpu)
{
  Charge(cpu, 3);
  Ops::SetPSIn<M, X>(cpu, Ops::PackPS(R(cpu)) & ~M37710::FLAG_M);
}

void OpBRK(M37710& cpu)
{
  Registers& r = R(cpu);
  // PC is already past the opcode and now skips the byte after it. For a BRK at 0x8000 the message
  // shows 8002, the same PC that the exception starts from.
  r.pc = (r.pc + 1) & 0xFFFF;
  Charge(cpu, 2);
  std::fprintf(stderr, "error M37710: BRK at PC=%06x\n", r.pg | r.pc);
  cpu.TakeException(M37710::BRK_VECTOR);
}

void OpWIT(M37710& cpu)
{
  Registers& r = R(cpu);
  // Charges nothing; the cycle counter is cleared outright. The wait and stop states are separate
  // bits, so setting one keeps the other.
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

template<bool page42>
void OpPrefix(M37710& cpu)
{
  // The cost of the 0x42 prefix comes on top of the plain instruction, so ADC B with a 16-bit
  // immediate takes 2 + 3 = 5 cycles. The 0x89 page charges its whole cost in its own handlers.
  if constexpr (page42)
    Charge(cpu, 2);
  Registers& r = R(cpu);
  const u32 opcode = cpu.Read8(r.pg | r.pc);
  // From here the recorded opcode is the second byte, not the prefix.
  r.opcode = opcode;
  r.pc = (r.pc + 1) & 0xFFFF;
  // Looked up at run time from the tables in use, which is why one prefix handler can serve all
  // four modes.
  const M37710::ModeTableSet& tables = cpu.GetCurrentTableSet();
  (*(page42 ? tables.page42 : tables.page89))[opcode](cpu);
}

// ---- the pages -----------------------------------------------------------------------

using Description = M37710Pages::PageDescription;

using M0X0 = Cfg<false, false, false>;

// Gives a slot the handler of one group.
constexpr void Put(Description& d, u32 slot, u32 group, Handler handler)
{
  // Both fields have to be set together: BuildPage ignores a handler whose built flag is missing.
  // A second Put for the same slot and group silently replaces the first.
  d[slot].handlers[group] = handler;
  d[slot].built[group] = true;
}

// The accumulator instructions share one column layout in the rows of their opcode.
template<class C, Acc op>
constexpr void FillAccumulator(Description& d, u32 g, u32 base)
{
  // The layout covers two rows of 16. With ADC at base 0x60, the immediate form is 0x69 and a,X is
  // 0x7D.
  Put(d, base + 0x01, g, &OpAcc<C, op, AM::DirIndX>);
  Put(d, base + 0x03, g, &OpAcc<C, op, AM::SR>);
  Put(d, base + 0x05, g, &OpAcc<C, op, AM::Dir>);
  Put(d, base + 0x07, g, &OpAcc<C, op, AM::DirIndLong>);
  Put(d, base + 0x09, g, &OpAcc<C, op, AM::Imm>);
  Put(d, base + 0x0D, g, &OpAcc<C, op, AM::Abs>);
  Put(d, base + 0x0F, g, &OpAcc<C, op, AM::Long>);
  Put(d, base + 0x11, g, &OpAcc<C, op, AM::DirIndY>);
  Put(d, base + 0x12, g, &OpAcc<C, op, AM::DirInd>);
  Put(d, base + 0x13, g, &OpAcc<C, op, AM::SRIndY>);
  Put(d, base + 0x15, g, &OpAcc<C, op, AM::DirX>);
  Put(d, base + 0x17, g, &OpAcc<C, op, AM::DirIndLongY>);
  Put(d, base + 0x19, g, &OpAcc<C, op, AM::AbsY>);
  Put(d, base + 0x1D, g, &OpAcc<C, op, AM::AbsX>);
  Put(d, base + 0x1F, g, &OpAcc<C, op, AM::LongX>);
}

// Slots that depend on m alone and use the accumulator: the same on the main page (A) and
// on the 0x42 page (B).
template<class C>
constexpr void FillAccumulatorSlots(Description& d, u32 g)
{
  FillAccumulator<C, Acc::ORA>(d, g, 0x00);
  FillAccumulator<C, Acc::AND>(d, g, 0x20);
  FillAccumulator<C, Acc::EOR>(d, g, 0x40);
  FillAccumulator<C, Acc::ADC>(d, g, 0x60);
  FillAccumulator<C, Acc::LDA>(d, g, 0xA0);
  FillAccumulator<C, Acc::CMP>(d, g, 0xC0);
  FillAccumulator<C, Acc::SBC>(d, g, 0xE0);

  // STA follows the same columns from base 0x80 but has no immediate form. That slot would be
  // 0x89, which is a prefix on the main page, so FillAccumulator cannot be used here.
  Put(d, 0x81, g, &OpSTA<C, AM::DirIndX>);
  Put(d, 0x83, g, &OpSTA<C, AM::SR>);
  Put(d, 0x85, g, &OpSTA<C, AM::Dir>);
  Put(d, 0x87, g, &OpSTA<C, AM::DirIndLong>);
  Put(d, 0x8D, g, &OpSTA<C, AM::Abs>);
  Put(d, 0x8F, g, &OpSTA<C, AM::Long>);
  Put(d, 0x91, g, &OpSTA<C, AM::DirIndY>);
  Put(d, 0x92, g, &OpSTA<C, AM::DirInd>);
  Put(d, 0x93, g, &OpSTA<C, AM::SRIndY>);
  Put(d, 0x95, g, &OpSTA<C, AM::DirX>);
  Put(d, 0x97, g, &OpSTA<C, AM::DirIndLongY>);
  Put(d, 0x99, g, &OpSTA<C, AM::AbsY>);
  Put(d, 0x9D, g, &OpSTA<C, AM::AbsX>);
  Put(d, 0x9F, g, &OpSTA<C, AM::LongX>);

  // LSR is absent from this list because its slot, 0x4A, takes a single handler for all modes and
  // is filled separately.
  Put(d, 0x0A, g, &OpShiftAcc<C, Shift::ASL>);
  Put(d, 0x2A, g, &OpShiftAcc<C, Shift::ROL>);
  Put(d, 0x6A, g, &OpShiftAcc<C, Shift::ROR>);
  Put(d, 0x1A, g, &OpShiftAcc<C, Shift::DEC>);
  Put(d, 0x3A, g, &OpShiftAcc<C, Shift::INC>);

  Put(d, 0x8A, g, &OpTransfer<C, Reg::Acc, Reg::X, true>);   // TXA
  Put(d, 0x98, g, &OpTransfer<C, Reg::Acc, Reg::Y, true>);   // TYA
  Put(d, 0x3B, g, &OpTransfer<C, Reg::Acc, Reg::S, true>);   // TSA
  Put(d, 0x7B, g, &OpTransfer<C, Reg::Acc, Reg::DPR, true>); // TDA
  Put(d, 0x1B, g, &OpTransfer<C, Reg::S, Reg::Acc, false>);  // TAS
  Put(d, 0x5B, g, &OpTransfer<C, Reg::DPR, Reg::Acc, false>); // TAD

  Put(d, 0x48, g, &OpPush<C, Reg::Acc>);
  Put(d, 0x68, g, &OpPull<C, Reg::Acc>);
}

template<class C, Shift op>
constexpr void FillShiftMemory(Description& d, u32 g, u32 direct, u32 absolute)
{
  Put(d, direct, g, &OpShiftMemory<C, op, AM::Dir>);
  Put(d, absolute, g, &OpShiftMemory<C, op, AM::Abs>);
  // The indexed form of each is 0x10 above the plain one: ASL is 0x06 and 0x0E, with 0x16 and 0x1E
  // indexed by X.
  Put(d, direct + 0x10, g, &OpShiftMemory<C, op, AM::DirX>);
  Put(d, absolute + 0x10, g, &OpShiftMemory<C, op, AM::AbsX>);
}

// Main-page slots that depend on m alone.
template<class C>
constexpr void FillMainByM(Description& d, u32 g)
{
  FillAccumulatorSlots<C>(d, g);
  FillShiftMemory<C, Shift::ASL>(d, g, 0x06, 0x0E);
  FillShiftMemory<C, Shift::ROL>(d, g, 0x26, 0x2E);
  FillShiftMemory<C, Shift::LSR>(d, g, 0x46, 0x4E);
  FillShiftMemory<C, Shift::ROR>(d, g, 0x66, 0x6E);
  FillShiftMemory<C, Shift::DEC>(d, g, 0xC6, 0xCE);
  FillShiftMemory<C, Shift::INC>(d, g, 0xE6, 0xEE);

  Put(d, 0x04, g, &OpSetClearBits<C, true, AM::Dir>);
  Put(d, 0x0C, g, &OpSetClearBits<C, true, AM::Abs>);
  Put(d, 0x14, g, &OpSetClearBits<C, false, AM::Dir>);
  Put(d, 0x1C, g, &OpSetClearBits<C, false, AM::Abs>);
  Put(d, 0x24, g, &OpBranchOnBits<C, true, AM::Dir>);
  Put(d, 0x2C, g, &OpBranchOnBits<C, true, AM::Abs>);
  Put(d, 0x34, g, &OpBranchOnBits<C, false, AM::Dir>);
  Put(d, 0x3C, g, &OpBranchOnBits<C, false, AM::Abs>);
  Put(d, 0x64, g, &OpLDM<C, AM::Dir>);
  Put(d, 0x74, g, &OpLDM<C, AM::DirX>);
  Put(d, 0x9C, g, &OpLDM<C, AM::Abs>);
  Put(d, 0x9E, g, &OpLDM<C, AM::AbsX>);
}

// Main-page slots that depend on x alone.
template<class C>
constexpr void FillMainByX(Description& d, u32 g)
{
  Put(d, 0xA0, g, &OpLoadIndex<C, Index::Y, AM::Imm>);
  Put(d, 0xA4, g, &OpLoadIndex<C, Index::Y, AM::Dir>);
  Put(d, 0xAC, g, &OpLoadIndex<C, Index::Y, AM::Abs>);
  Put(d, 0xB4, g, &OpLoadIndex<C, Index::Y, AM::DirX>);
  Put(d, 0xBC, g, &OpLoadIndex<C, Index::Y, AM::AbsX>);
  Put(d, 0xA2, g, &OpLoadIndex<C, Index::X, AM::Imm>);
  Put(d, 0xA6, g, &OpLoadIndex<C, Index::X, AM::Dir>);
  Put(d, 0xAE, g, &OpLoadIndex<C, Index::X, AM::Abs>);
  // LDX, and STX below, index by Y, since X is the register being loaded or stored. Y uses X in
  // the same way.
  Put(d, 0xB6, g, &OpLoadIndex<C, Index::X, AM::DirY>);
  Put(d, 0xBE, g, &OpLoadIndex<C, Index::X, AM::AbsY>);
  Put(d, 0xC0, g, &OpCompareIndex<C, Index::Y, AM::Imm>);
  Put(d, 0xC4, g, &OpCompareIndex<C, Index::Y, AM::Dir>);
  Put(d, 0xCC, g, &OpCompareIndex<C, Index::Y, AM::Abs>);
  Put(d, 0xE0, g, &OpCompareIndex<C, Index::X, AM::Imm>);
  Put(d, 0xE4, g, &OpCompareIndex<C, Index::X, AM::Dir>);
  Put(d, 0xEC, g, &OpCompareIndex<C, Index::X, AM::Abs>);
  Put(d, 0x84, g, &OpStoreIndex<C, Index::Y, AM::Dir>);
  Put(d, 0x8C, g, &OpStoreIndex<C, Index::Y, AM::Abs>);
  Put(d, 0x94, g, &OpStoreIndex<C, Index::Y, AM::DirX>);
  Put(d, 0x86, g, &OpStoreIndex<C, Index::X, AM::Dir>);
  Put(d, 0x8E, g, &OpStoreIndex<C, Index::X, AM::Abs>);
  Put(d, 0x96, g, &OpStoreIndex<C, Index::X, AM::DirY>);

  Put(d, 0xC8, g, &OpStepIndex<C, Index::Y, true>);
  Put(d, 0xE8, g, &OpStepIndex<C, Index::X, true>);
  Put(d, 0x88, g, &OpStepIndex<C, Index::Y, false>);
  Put(d, 0xCA, g, &OpStepIndex<C, Index::X, false>);

  Put(d, 0x9B, g, &OpTransfer<C, Reg::Y, Reg::X, true>);  // TXY
  Put(d, 0xBB, g, &OpTransfer<C, Reg::X, Reg::Y, true>);  // TYX
  Put(d, 0xBA, g, &OpTransfer<C, Reg::X, Reg::S, true>);  // TSX
  Put(d, 0x9A, g, &OpTransfer<C, Reg::S, Reg::X, false>); // TXS

  Put(d, 0xDA, g, &OpPush<C, Reg::X>);
  Put(d, 0x5A, g, &OpPush<C, Reg::Y>);
  Put(d, 0xFA, g, &OpPull<C, Reg::X>);
  Put(d, 0x7A, g, &OpPull<C, Reg::Y>);

  // 0x54 steps the addresses up and 0x44 steps them down, which decides whether overlapping blocks
  // are copied correctly.
  Put(d, 0x54, g, &OpBlockMove<C::x, true>);
  Put(d, 0x44, g, &OpBlockMove<C::x, false>);
}

// Main-page slots with a handler per mode; the group is the mode index.
template<bool M, bool X>
constexpr void FillMainPerMode(Description& d)
{
  using C = Cfg<false, M, X>;
  // Must give the same number as the Mode enum: m = 1 and x = 0 give 2, which is MODE_M1X0.
  constexpr u32 g = (M ? 2 : 0) | (X ? 1 : 0);
  Put(d, 0x28, g, &OpPLP<M, X>);
  Put(d, 0x40, g, &OpRTI<M, X>);
  // Needs both flags: m tells whether the source is split into two words, and x gives the width of
  // the destination.
  Put(d, 0xA8, g, &OpTransfer<C, Reg::Y, Reg::Acc, true>); // TAY
  Put(d, 0xAA, g, &OpTransfer<C, Reg::X, Reg::Acc, true>); // TAX
  Put(d, 0xC2, g, &OpCLP<M, X>);
  Put(d, 0xD8, g, &OpCLM<M, X>);
  Put(d, 0xE2, g, &OpSEP<M, X>);
  Put(d, 0xEB, g, &OpPSH<M, X>);
  Put(d, 0xF8, g, &OpSEM<M, X>);
  Put(d, 0xFB, g, &OpPUL<M, X>);
}

// Main-page slots with one handler in every mode.
constexpr void FillMainAllModes(Description& d)
{
  // The 16-bit build also fits m = 1. An 8-bit A shifted right is at most 0x7F, so N is clear in
  // either width, and the result, Z and C come out the same. ASL, ROL and ROR need a handler per
  // width because their top bit moves.
  Put(d, 0x4A, 0, &OpShiftAcc<M0X0, Shift::LSR>);

  Put(d, 0x18, 0, &OpCLC);
  Put(d, 0x38, 0, &OpSEC);
  Put(d, 0xB8, 0, &OpCLV);
  Put(d, 0x58, 0, &OpCLI);
  Put(d, 0x78, 0, &OpSEI);
  Put(d, 0xEA, 0, &OpNOP);
  Put(d, 0x02, 0, &OpNOP);

  Put(d, 0x10, 0, &OpBranch<Cond::PL>);
  Put(d, 0x30, 0, &OpBranch<Cond::MI>);
  Put(d, 0x50, 0, &OpBranch<Cond::VC>);
  Put(d, 0x70, 0, &OpBranch<Cond::VS>);
  Put(d, 0x90, 0, &OpBranch<Cond::CC>);
  Put(d, 0xB0, 0, &OpBranch<Cond::CS>);
  Put(d, 0xD0, 0, &OpBranch<Cond::NE>);
  Put(d, 0xF0, 0, &OpBranch<Cond::EQ>);
  Put(d, 0x80, 0, &OpBRA);
  Put(d, 0x82, 0, &OpBRL);

  Put(d, 0x4C, 0, &OpJMP);
  Put(d, 0x5C, 0, &OpJMPLong);
  Put(d, 0x6C, 0, &OpJMPIndirect);
  Put(d, 0x7C, 0, &OpJMPIndexedIndirect);
  Put(d, 0xDC, 0, &OpJMPIndirectLong);
  Put(d, 0x20, 0, &OpJSR);
  Put(d, 0x22, 0, &OpJSRLong);
  Put(d, 0xFC, 0, &OpJSRIndexedIndirect);
  Put(d, 0x60, 0, &OpRTS);
  Put(d, 0x6B, 0, &OpRTL);

  // The configuration is only a placeholder here, as DPR is a word in every mode.
  Put(d, 0x0B, 0, &OpPush<M0X0, Reg::DPR>);
  Put(d, 0x2B, 0, &OpPull<M0X0, Reg::DPR>);
  Put(d, 0x08, 0, &OpPHP);
  Put(d, 0x4B, 0, &OpPHG);
  Put(d, 0x8B, 0, &OpPHT);
  Put(d, 0xAB, 0, &OpPLT);
  Put(d, 0xF4, 0, &OpPEA);
  Put(d, 0xD4, 0, &OpPEI);
  Put(d, 0x62, 0, &OpPER);

  Put(d, 0x00, 0, &OpBRK);
  Put(d, 0xCB, 0, &OpWIT);
  Put(d, 0xDB, 0, &OpSTP);

  Put(d, 0x42, 0, &OpPrefix<true>);
  Put(d, 0x89, 0, &OpPrefix<false>);
}

constexpr void FillMainSharing(Description& d)
{
  constexpr u8 all_modes[] = {0x00, 0x02, 0x08, 0x0B, 0x10, 0x18, 0x20, 0x22, 0x2B, 0x30, 0x38, 0x42, 0x4A, 0x4B,
                              0x4C, 0x50, 0x58, 0x5C, 0x60, 0x62, 0x6B, 0x6C, 0x70, 0x78, 0x7C, 0x80, 0x82, 0x89,
                              0x8B, 0x90, 0xAB, 0xB0, 0xB8, 0xCB, 0xD0, 0xD4, 0xDB, 0xDC, 0xEA, 0xF0, 0xF4, 0xFC};
  constexpr u8 by_x[] = {0x44, 0x54, 0x5A, 0x7A, 0x84, 0x86, 0x88, 0x8C, 0x8E, 0x94, 0x96, 0x9A,
                         0x9B, 0xA0, 0xA2, 0xA4, 0xA6, 0xAC, 0xAE, 0xB4, 0xB6, 0xBA, 0xBB, 0xBC,
                         0xBE, 0xC0, 0xC4, 0xC8, 0xCA, 0xCC, 0xDA, 0xE0, 0xE4, 0xE8, 0xEC, 0xFA};
  constexpr u8 per_mode[] = {0x28, 0x40, 0xA8, 0xAA, 0xC2, 0xD8, 0xE2, 0xEB, 0xF8, 0xFB};
  // Slots default to by-m, and the lists name the exceptions. The lists have to match the Fill
  // functions: a slot filled by x but not listed would be selected by m instead, and nothing here
  // reports it.
  for (SlotDescription& slot : d)
    slot.sharing = Sharing::ByM;
  for (u8 s : all_modes)
    d[s].sharing = Sharing::AllModes;
  for (u8 s : by_x)
    d[s].sharing = Sharing::ByX;
  for (u8 s : per_mode)
    d[s].sharing = Sharing::PerMode;
}

constexpr Description BuildMainDescription()
{
  // The lists name 42, 36 and 10 slots, and FillMainByM fills the other 168, so all 256 main-page
  // slots have a handler and no step for empty ones is needed.
  Description d{};
  FillMainSharing(d);
  FillMainAllModes(d);
  FillMainByM<M0X0>(d, 0);
  FillMainByM<Cfg<false, true, false>>(d, 1);
  FillMainByX<M0X0>(d, 0);
  FillMainByX<Cfg<false, false, true>>(d, 1);
  FillMainPerMode<false, false>(d);
  FillMainPerMode<false, true>(d);
  FillMainPerMode<true, false>(d);
  FillMainPerMode<true, true>(d);
  return d;
}

// Prefix pages: implemented slots share by m unless a list says otherwise; every empty slot
// reports itself in all modes.
constexpr void FinishPrefixPage(Description& d, std::initializer_list<u8> all_modes, std::initializer_list<u8> per_mode)
{
  // Has to run after all Put calls for the page, because it takes a slot without a group 0 handler
  // as empty. A handler placed only in a higher group would be lost behind OpUnimplemented.
  for (SlotDescription& slot : d)
  {
    slot.sharing = Sharing::ByM;
    if (!slot.built[0])
    {
      slot.sharing = Sharing::AllModes;
      slot.handlers[0] = &M37710::OpUnimplemented;
      slot.built[0] = true;
    }
  }
  // The lists come after the loop because the loop resets the sharing of every slot.
  for (u8 s : all_modes)
    d[s].sharing = Sharing::AllModes;
  for (u8 s : per_mode)
    d[s].sharing = Sharing::PerMode;
}

// The 0x42 page: the accumulator slots of the main page on B, and TBY and TBX per mode.
template<bool M, bool X>
constexpr void FillPage42PerMode(Description& d)
{
  using C = Cfg<true, M, X>;
  constexpr u32 g = (M ? 2 : 0) | (X ? 1 : 0);
  Put(d, 0xA8, g, &OpTransfer<C, Reg::Y, Reg::Acc, true>); // TBY
  Put(d, 0xAA, g, &OpTransfer<C, Reg::X, Reg::Acc, true>); // TBX
}

constexpr Description BuildPage42Description()
{
  Description d{};
  FillAccumulatorSlots<Cfg<true, false, false>>(d, 0);
  FillAccumulatorSlots<Cfg<true, true, false>>(d, 1);
  // One build for both widths, for the same reason as the main page's LSR: the shifted byte has a
  // clear top bit either way.
  Put(d, 0x4A, 0, &OpShiftAcc<Cfg<true, false, false>, Shift::LSR>);
  FillPage42PerMode<false, false>(d);
  FillPage42PerMode<false, true>(d);
  FillPage42PerMode<true, false>(d);
  FillPage42PerMode<true, true>(d);
  FinishPrefixPage(d, {0x4A}, {0xA8, 0xAA});
  return d;
}

// The 0x89 page: MPY and DIV in the accumulator groups' modes, XAB, RLA and LDT.
template<class C>
constexpr void FillPage89ByM(Description& d, u32 g)
{
  // MPY takes rows 0x00 and 0x10, DIV rows 0x20 and 0x30, so MPY with an immediate is 0x09 and DIV
  // is 0x29. XAB at 0x28 fits in because the shared layout leaves column 8 free.
  FillAccumulator<C, Acc::MPY>(d, g, 0x00);
  FillAccumulator<C, Acc::DIV>(d, g, 0x20);
  Put(d, 0x28, g, &OpXAB<C>);
  Put(d, 0x49, g, &OpRLA<C>);
}

constexpr Description BuildPage89Description()
{
  Description d{};
  FillPage89ByM<M0X0>(d, 0);
  FillPage89ByM<Cfg<false, true, false>>(d, 1);
  Put(d, 0xC2, 0, &OpLDT);
  FinishPrefixPage(d, {0xC2}, {});
  return d;
}

// Being constexpr, the descriptions and the pages built from them are computed at compile time, so
// no start-up order has to be kept before the first instruction.
constexpr Description s_main_description = BuildMainDescription();
constexpr Description s_page42_description = BuildPage42Description();
constexpr Description s_page89_description = BuildPage89Description();

constexpr M37710::Page BuildPage(const Description& description, u32 mode)
{
  M37710::Page page{};
  for (u32 slot = 0; slot < 256; slot++)
  {
    const SlotDescription& desc = description[slot];
    const u32 group = M37710Pages::GroupOf(desc.sharing, mode);
    // Turns the sharing rule into one plain pointer per slot, so that dispatch needs no mode test.
    // A group that was not built falls back to group 0.
    page[slot] = desc.built[group] ? desc.handlers[group] : desc.handlers[0];
  }
  return page;
}

constexpr std::array<M37710::Page, M37710::NUM_MODES> BuildPages(const Description& description)
{
  return {BuildPage(description, 0), BuildPage(description, 1), BuildPage(description, 2),
          BuildPage(description, 3)};
}

// Named arrays with static storage are needed because s_mode_tables stores their addresses in a
// constant expression.
constexpr std::array<M37710::Page, M37710::NUM_MODES> s_main_pages = BuildPages(s_main_description);
constexpr std::array<M37710::Page, M37710::NUM_MODES> s_page42_pages = BuildPages(s_page42_description);
constexpr std::array<M37710::Page, M37710::NUM_MODES> s_page89_pages = BuildPages(s_page89_description);

// The 24 entries, kind by kind and within a kind by mode.
struct ModeTables
{
  std::array<const M37710::Page*, M37710::NUM_MODES> main_page;
  std::array<const M37710::Page*, M37710::NUM_MODES> page42;
  std::array<const M37710::Page*, M37710::NUM_MODES> page89;
  std::array<M37710::RegisterRead, M37710::NUM_MODES> get_register;
  std::array<M37710::RegisterWrite, M37710::NUM_MODES> set_register;
  std::array<M37710::InstructionLoop, M37710::NUM_MODES> execute;
};

// Each row is indexed by the Mode value, so the order within a row is fixed. Only the pages and
// the register writer differ by mode; reading a register and the instruction loop are the same
// function in all four.
constexpr ModeTables s_mode_tables = {
  {&s_main_pages[0], &s_main_pages[1], &s_main_pages[2], &s_main_pages[3]},
  {&s_page42_pages[0], &s_page42_pages[1], &s_page42_pages[2], &s_page42_pages[3]},
  {&s_page89_pages[0], &s_page89_pages[1], &s_page89_pages[2], &s_page89_pages[3]},
  {&M37710::GetRegister, &M37710::GetRegister, &M37710::GetRegister, &M37710::GetRegister},
  {&M37710::SetRegisterM0X0, &M37710::SetRegisterM0X1, &M37710::SetRegisterM1X0, &M37710::SetRegisterM1X1},
  {&M37710::ExecuteInstructions, &M37710::ExecuteInstructions, &M37710::ExecuteInstructions,
   &M37710::ExecuteInstructions},
};

constexpr M37710::ModeTableSet MakeSet(u32 mode)
{
  // Turns the rows round: collects the six entries of one mode, so that a mode switch only has to
  // change one pointer. The field order must match ModeTableSet.
  return {s_mode_tables.main_page[mode], s_mode_tables.page42[mode], s_mode_tables.page89[mode],
          s_mode_tables.get_register[mode], s_mode_tables.set_register[mode], s_mode_tables.execute[mode]};
}

constexpr M37710::ModeTableSet s_mode_sets[M37710::NUM_MODES] = {MakeSet(0), MakeSet(1), MakeSet(2), MakeSet(3)};

} // namespace

// Empty slots of the prefix pages report themselves and act as two-byte instructions.
void M37710::OpUnimplemented(M37710& cpu)
{
  // Prints the address where the instruction started, since PC has already moved past the prefix
  // and the second byte. Registers and flags are left as they were, and execution goes on with the
  // next instruction.
  const Registers& r = R(cpu);
  std::fprintf(stderr, "error M37710: UNIMPLEMENTED OPCODE!  K=%x PC=%x\n", r.pg, r.instruction_address);
}

const M37710Pages::PageDescription& M37710Pages::GetMainPageDescription()
{
  // The descriptions are local to this translation unit; these three accessors give others a
  // read-only view of how each slot is shared.
  return s_main_description;
}

const M37710Pages::PageDescription& M37710Pages::GetPage42Description()
{
  return s_page42_description;
}

const M37710Pages::PageDescription& M37710Pages::GetPage89Description()
{
  return s_page89_description;
}

const M37710::ModeTableSet& M37710::GetModeTableSet(u32 mode)
{
  // The mask keeps the index within the four sets for any argument. The returned set is a constant
  // with static storage, so a pointer to it stays valid for the whole run.
  return s_mode_sets[mode & 3];
}
