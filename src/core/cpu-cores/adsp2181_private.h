// Computation units, address generators and memory access of the ADSP-2181, shared by the
// word-by-word decoder and the decode cache's handlers so that both run the same code.
#pragma once

#include "core/cpu-cores/adsp2181.h"

#include <cstring>

namespace ADSP2181Units {

// Operand fields to data-register indexes.
inline constexpr u8 ALU_X[8] = {ADSP2181::AX0, ADSP2181::AX1, ADSP2181::AR,  ADSP2181::MR0,
                                ADSP2181::MR1, ADSP2181::MR2, ADSP2181::SR0, ADSP2181::SR1};
// Same as ALU_X except for the first two entries, which are the multiplier's own input registers.
inline constexpr u8 MAC_X[8] = {ADSP2181::MX0, ADSP2181::MX1, ADSP2181::AR,  ADSP2181::MR0,
                                ADSP2181::MR1, ADSP2181::MR2, ADSP2181::SR0, ADSP2181::SR1};
inline constexpr u8 SHIFT_X[8] = {ADSP2181::SI,  ADSP2181::ZERO, ADSP2181::AR,  ADSP2181::MR0,
                                  ADSP2181::MR1, ADSP2181::MR2,  ADSP2181::SR0, ADSP2181::SR1};
// The last entry names the ZERO register, so functions such as negate or pass need no special case
// for a zero operand.
inline constexpr u8 ALU_Y[4] = {ADSP2181::AY0, ADSP2181::AY1, ADSP2181::AF, ADSP2181::ZERO};
inline constexpr u8 MAC_Y[4] = {ADSP2181::MY0, ADSP2181::MY1, ADSP2181::MF, ADSP2181::ZERO};
// Multifunction DM and PM load targets.
inline constexpr u8 DUAL_DM[4] = {ADSP2181::AX0, ADSP2181::AX1, ADSP2181::MX0, ADSP2181::MX1};
inline constexpr u8 DUAL_PM[4] = {ADSP2181::AY0, ADSP2181::AY1, ADSP2181::MY0, ADSP2181::MY1};

inline constexpr u32 TERM_CE = 14;
// Condition returns true for 15, which would end a loop at once, so LoopEnd has to test for this
// code first.
inline constexpr u32 TERM_FOREVER = 15;

// The X and Y operand registers of an ALU (amf 16-31) or MAC function.
constexpr u8 OperandX(u32 amf, u32 xop)
{
  // Bit 4 of amf separates the ALU functions from the MAC functions.
  return (amf & 0x10) ? ALU_X[xop & 7] : MAC_X[xop & 7];
}
constexpr u8 OperandY(u32 amf, u32 yop)
{
  return (amf & 0x10) ? ALU_Y[yop & 3] : MAC_Y[yop & 3];
}

// Next I after a step of M through the circular buffer of length L at base (L = 0: none).
ALWAYS_INLINE u16 DagStep(u16 i, s16 m, u16 length, u16 base)
{
  // Computed in 32 signed bits, so that a step below zero is still seen as below base.
  s32 next = static_cast<s32>(i) + m;
  if (length != 0)
  {
    // With base 0x100 and length 8, a step of 3 from 0x106 reaches 0x109 and wraps to 0x101; a
    // step of -2 from 0x101 wraps to 0x107. One correction is made, so a step must not exceed the
    // length.
    if (next >= base + length)
      next -= length;
    else if (next < base)
      next += length;
  }
  return static_cast<u16>(next) & 0x3FFF;
}

// A MAC function code (1-15) taken apart: 1-3 round with signed operands; 4-15 pick the
// operation by bits 2-3 and the signedness of X and Y by bits 1 and 0 (set = unsigned).
enum MacOp : u8
{
  // MacFunctionOf casts computed numbers to this enum, so the order SET, ADD, SUB must stay.
  MAC_SET,
  MAC_ADD,
  MAC_SUB
};
struct MacFunction
{
  MacOp op;
  bool round;
  bool x_signed;
  bool y_signed;
};
// Takes 1-15; Compute filters out 0. For example, 9 (binary 1001) gives (9 >> 2) - 1 = 1, MAC_ADD,
// with X signed and Y unsigned.
constexpr MacFunction MacFunctionOf(u32 amf)
{
  if (amf <= 3)
    return {static_cast<MacOp>(amf - 1), true, true, true};
  return {static_cast<MacOp>((amf >> 2) - 1), false, !(amf & 2), !(amf & 1)};
}

// Fractional mode doubles the product to align the binary point.
ALWAYS_INLINE s64 MacProduct(MacFunction f, u16 x, u16 y, bool fractional)
{
  const s64 xv = f.x_signed ? static_cast<s16>(x) : static_cast<s64>(x);
  const s64 yv = f.y_signed ? static_cast<s16>(y) : static_cast<s64>(y);
  // In fractional mode 0x4000 is 0.5: 0x4000 * 0x4000 * 2 = 0x20000000, whose upper word 0x2000 is
  // 0.25.
  return fractional ? xv * yv * 2 : xv * yv;
}

constexpr s64 SignExtend40(s64 v)
{
  // The left shift is done unsigned to drop bits 40 and up; the signed right shift then copies bit
  // 39 downwards.
  return static_cast<s64>(static_cast<u64>(v) << 24) >> 24;
}

// Bit 0 trades places with bit 13, and so on inwards: 0x0001 becomes 0x2000.
inline u16 Reverse14(u16 v)
{
  u16 r = 0;
  for (u32 n = 0; n < 14; n++)
    r |= static_cast<u16>(((v >> n) & 1) << (13 - n));
  return r;
}

} // namespace ADSP2181Units


// Run calls this after the last instruction of the innermost loop, if that did not jump. It either
// goes back to the loop's start or drops the loop's stack entries and lets pc run on.
ALWAYS_INLINE void ADSP2181::LoopEnd()
{
  const u32 term = m_s.loop_term[m_s.loop_sp - 1];
  bool done;
  if (term == ADSP2181Units::TERM_CE)
  {
    // The body runs CNTR times: 3 counts to 2, then 1, and the third pass ends the loop. A start
    // at 0 wraps to 0x3FFF and gives 16,384 passes. Condition(14) is not used here, since it is
    // true while the counter has not expired.
    done = (m_s.cntr == 1);
    if (!done)
      m_s.cntr = (m_s.cntr - 1) & 0x3FFF;
  }
  else
  {
    done = (term != ADSP2181Units::TERM_FOREVER) && Condition(term);
  }

  if (!done)
  {
    // The start address that StartLoop pushed is read but stays on the stack for the next pass.
    m_s.pc = m_s.pc_sp ? m_s.pc_stack[m_s.pc_sp - 1] : m_s.pc_stack[0];
    return;
  }
  PopPC();
  PopLoop();
  if (term == ADSP2181Units::TERM_CE)
    PopCount();
}

// Code 14 changes CNTR, so an instruction must evaluate its condition exactly once.
ALWAYS_INLINE bool ADSP2181::Condition(u32 cond)
{
  const u16 a = m_s.astat;
  const bool az = a & AZ;
  // Signed "less than zero": an overflow inverts the sign bit, so AN counts only after comparison
  // with AV.
  const bool lt = ((a & AN) != 0) != ((a & AV) != 0);
  switch (cond & 15)
  {
    case 0:
      return az;
    case 1:
      return !az;
    case 2:
      return !lt && !az;
    case 3:
      return lt || az;
    case 4:
      return lt;
    case 5:
      return !lt;
    case 6:
      return a & AV;
    case 7:
      return !(a & AV);
    case 8:
      return a & AC;
    case 9:
      return !(a & AC);
    case 10:
      return a & AS;
    case 11:
      return !(a & AS);
    case 12:
      return a & MV;
    case 13:
      return !(a & MV);
    case 14:
      // NOT CE counts the counter down while it has not expired.
      if (m_s.cntr == 1)
        return false;
      m_s.cntr = (m_s.cntr - 1) & 0x3FFF;
      return true;
    default:
      return true;
  }
}

ALWAYS_INLINE u16 ADSP2181::ReadDM(u16 address)
{
  // The hook receives the stored word as well and decides the final value. It covers the low 8K
  // while an overlay is selected, and the top 32 addresses.
  u16 value = m_s.dm[address];
  if (((address < 0x2000 && m_s.dmovlay != 0) || address >= 0x3FE0) && m_hooks.dm_read)
    value = m_hooks.dm_read(m_hooks.user, address, value);
  return value;
}

ALWAYS_INLINE void ADSP2181::WriteDM(u16 address, u16 value)
{
  // A hooked write does not reach m_s.dm; the hook has to keep the value.
  if (((address < 0x2000 && m_s.dmovlay != 0) || address >= 0x3FE0) && m_hooks.dm_write)
    m_hooks.dm_write(m_hooks.user, address, value);
  else
    m_s.dm[address] = value;
}

ALWAYS_INLINE u32 ADSP2181::ReadPM(u16 address)
{
  // An overlay without a hook reads as 0, not as the internal memory beneath it.
  if (address >= 0x2000 && m_s.pmovlay != 0)
    return m_hooks.pm_overlay_read ? (m_hooks.pm_overlay_read(m_hooks.user, address) & 0xFFFFFF) : 0;
  return m_s.pm[address];
}

template<u32 DAG>
ALWAYS_INLINE u16 ADSP2181::DagAddress(u32 i, u32 m)
{
  // Only DAG1 (I0-I3) reverses its output.
  u16 address = m_s.i[i];
  // A nonzero DAG argument settles the generator at compile time; 0 decides by the register
  // number.
  const bool dag1 = (DAG == 1) || (DAG == 0 && i < 4);
  if (dag1 && (m_s.mstat & MSTAT_BIT_REV)) [[unlikely]]
    address = ADSP2181Units::Reverse14(address);

  m_s.i[i] = ADSP2181Units::DagStep(m_s.i[i], m_s.m[m], m_s.l[i], m_s.base[i]);
  return address;
}

ALWAYS_INLINE void ADSP2181::Alu(u32 amf, u16 x, u16 y, bool to_af)
{
  u32 result;
  bool carry = false;
  bool overflow = false;
  const u32 c = (m_s.astat & AC) ? 1 : 0;
  // AS and MV carry over, and AV does too in latch mode, where it stays set until something else
  // clears it.
  u16 astat = m_s.astat & ~(AZ | AN | AC) & ((m_s.mstat & MSTAT_AV_LATCH) ? 0xFF : ~AV);

  // Subtractions also come here, as adding the complement plus one, so AC means "no borrow": 5 - 3
  // is 5 + 0xFFFC + 1 = 0x10002, result 2 with AC set.
  const auto add = [&](u16 a, u16 b, u32 cin) {
    const u32 sum = static_cast<u32>(a) + b + cin;
    carry = (sum >> 16) != 0;
    overflow = ((~(a ^ b) & (a ^ sum)) & 0x8000) != 0;
    return sum & 0xFFFF;
  };

  switch (amf & 15)
  {
    case 0x0:
      result = y;
      break;
    case 0x1:
      result = add(y, 1, 0);
      break;
    case 0x2:
      result = add(x, y, c);
      break;
    case 0x3:
      result = add(x, y, 0);
      break;
    case 0x4:
      result = static_cast<u16>(~y);
      break;
    case 0x5:
      result = add(0, static_cast<u16>(~y), 1);
      break;
    case 0x6:
      result = add(x, static_cast<u16>(~y), c);
      break;
    case 0x7:
      result = add(x, static_cast<u16>(~y), 1);
      break;
    case 0x8:
      result = add(y, 0xFFFF, 0);
      break;
    case 0x9:
      result = add(y, static_cast<u16>(~x), 1);
      break;
    case 0xA:
      result = add(y, static_cast<u16>(~x), c);
      break;
    case 0xB:
      result = static_cast<u16>(~x);
      break;
    case 0xC:
      result = x & y;
      break;
    case 0xD:
      result = x | y;
      break;
    case 0xE:
      result = x ^ y;
      break;
    default:
      // ABS: AS keeps the input's sign; -0x8000 stays 0x8000 with AV set.
      astat &= ~AS;
      if (x & 0x8000)
      {
        astat |= AS;
        result = static_cast<u16>(-static_cast<s32>(static_cast<s16>(x)));
        overflow = (x == 0x8000);
      }
      else
      {
        result = x;
      }
      break;
  }

  // Two negative operands that overflow produce a carry, two positive ones do not, so the carry
  // tells the direction: 0x7FFF + 1 becomes 0x7FFF. AF is not saturated.
  if (!to_af && overflow && (m_s.mstat & MSTAT_AR_SAT))
    result = carry ? 0x8000 : 0x7FFF;
  // AZ and AN describe the saturated result, so this must follow the clamp.
  if (result == 0)
    astat |= AZ;
  if (result & 0x8000)
    astat |= AN;
  if (carry)
    astat |= AC;
  if (overflow)
    astat |= AV;
  m_s.astat = astat;
  m_s.r[to_af ? AF : AR] = static_cast<u16>(result);
}

ALWAYS_INLINE void ADSP2181::Mac(u32 amf, u16 x, u16 y, bool to_mf)
{
  using namespace ADSP2181Units;
  const MacFunction f = MacFunctionOf(amf);
  const s64 product = MacProduct(f, x, y, !(m_s.mstat & MSTAT_M_MODE));
  s64 result = (f.op == MAC_SET) ? product : (f.op == MAC_ADD) ? GetMR() + product : GetMR() - product;
  if (f.round)
  {
    // Adds half of MR1's lowest bit. The tie 0x8000 becomes 0x10000 and is cleared to 0; 0x18000
    // becomes 0x20000 and stays.
    result += 0x8000;
    if ((result & 0xFFFF) == 0)
      result &= ~static_cast<s64>(0x10000); // unbiased: a tie rounds to even
  }
  result = SignExtend40(result);

  if (to_mf)
  {
    // MF takes bits 16-31; MR and MV stay unchanged.
    m_s.r[MF] = static_cast<u16>(result >> 16);
    return;
  }
  SetMRResult(result);
}

ALWAYS_INLINE void ADSP2181::SetMRResult(s64 result)
{
  m_s.r[MR0] = static_cast<u16>(result);
  m_s.r[MR1] = static_cast<u16>(result >> 16);
  m_s.r[MR2] = static_cast<u16>(static_cast<s16>(static_cast<s8>(result >> 32)));
  // MV reports that the value needs more than 32 bits, meaning MR2 holds more than sign copies.
  m_s.astat = (m_s.astat & ~MV) | ((result != static_cast<s32>(result)) ? MV : 0);
}

ALWAYS_INLINE void ADSP2181::SaturateMR()
{
  if (!(m_s.astat & MV))
    return;
  // The sign comes from bit 7 of MR2, the top of the 40-bit value, since bit 31 is unreliable
  // after an overflow.
  const bool negative = (m_s.r[MR2] & 0x80) != 0;
  m_s.r[MR2] = negative ? 0xFFFF : 0;
  m_s.r[MR1] = negative ? 0x8000 : 0x7FFF;
  m_s.r[MR0] = negative ? 0x0000 : 0xFFFF;
}

ALWAYS_INLINE void ADSP2181::StartLoop(u16 end, u32 term)
{
  // pc already points at the first instruction of the body, which is where LoopEnd returns.
  PushPC(m_s.pc);
  PushLoop(end, static_cast<u8>(term));
}

ALWAYS_INLINE void ADSP2181::Compute(u32 amf, u32 x, u32 y, bool z)
{
  // Function 0 means no computation: registers and flags keep their values.
  if (amf == 0)
    return;
  if (amf & 0x10)
    Alu(amf, m_s.r[x], m_s.r[y], z);
  else
    Mac(amf, m_s.r[x], m_s.r[y], z);
}

ALWAYS_INLINE void ADSP2181::AluMac(u32 amf, u32 xop, u32 yop, bool z)
{
  Compute(amf, ADSP2181Units::OperandX(amf, xop), ADSP2181Units::OperandY(amf, yop), z);
}

// The sequencer loop of both paths; CACHED runs the decode cache's handlers.
template<bool CACHED>
ALWAYS_INLINE u32 ADSP2181::Run(s32 budget)
{
  const u64 start = m_cycles;
  m_slice = m_budget = budget;
  while (m_budget > 0)
  {
    if (m_interrupt_ready)
      TakeInterrupt();
    // Tested after a ready interrupt has been taken, and before anything is fetched.
    if (m_s.idle)
      break;

    const u16 pc = m_s.pc;
    const u16 next = (pc + 1) & 0x3FFF;
    m_s.pc = next;
    if constexpr (CACHED)
    {
      const Decoded& d = m_decoded[pc];
      d.run(*this, d);
    }
    else
    {
      ExecuteOp(m_s.pm[pc]);
    }
    m_budget--;
    // A taken jump out of the last instruction skips the loop check, except that a jump to the
    // following address looks like no jump.
    if (static_cast<s32>(pc) == m_loop_end && m_s.pc == next)
      LoopEnd();
  }
  // Must come before the subtraction, as the loop itself counts in m_budget and not in m_cycles.
  EndTimeslice();
  return static_cast<u32>(m_cycles - start);
}
