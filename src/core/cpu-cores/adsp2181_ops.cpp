// ADSP-2181 execute loop, instruction decode, computation units and address generators.

#include "core/cpu-cores/adsp2181.h"

#include "common/log.h"

#include <algorithm>
#include <bit>

LOG_CHANNEL(ADSP2181);

namespace {

// Operand fields to data-register indexes.
constexpr u8 ALU_X[8] = {ADSP2181::AX0, ADSP2181::AX1, ADSP2181::AR,  ADSP2181::MR0,
                         ADSP2181::MR1, ADSP2181::MR2, ADSP2181::SR0, ADSP2181::SR1};
constexpr u8 MAC_X[8] = {ADSP2181::MX0, ADSP2181::MX1, ADSP2181::AR,  ADSP2181::MR0,
                         ADSP2181::MR1, ADSP2181::MR2, ADSP2181::SR0, ADSP2181::SR1};
constexpr u8 SHIFT_X[8] = {ADSP2181::SI,  ADSP2181::ZERO, ADSP2181::AR,  ADSP2181::MR0,
                           ADSP2181::MR1, ADSP2181::MR2,  ADSP2181::SR0, ADSP2181::SR1};
constexpr u8 ALU_Y[4] = {ADSP2181::AY0, ADSP2181::AY1, ADSP2181::AF, ADSP2181::ZERO};
constexpr u8 MAC_Y[4] = {ADSP2181::MY0, ADSP2181::MY1, ADSP2181::MF, ADSP2181::ZERO};
// Multifunction DM and PM load targets.
constexpr u8 DUAL_DM[4] = {ADSP2181::AX0, ADSP2181::AX1, ADSP2181::MX0, ADSP2181::MX1};
constexpr u8 DUAL_PM[4] = {ADSP2181::AY0, ADSP2181::AY1, ADSP2181::MY0, ADSP2181::MY1};

constexpr u32 TERM_CE = 14;
constexpr u32 TERM_FOREVER = 15;

u16 Reverse14(u16 v)
{
  u16 r = 0;
  for (u32 n = 0; n < 14; n++)
    r |= static_cast<u16>(((v >> n) & 1) << (13 - n));
  return r;
}

// Leading bits of v (from bit 15 down) equal to sign.
u32 LeadingSignBits(u16 v, bool sign)
{
  const u16 x = sign ? static_cast<u16>(~v) : v;
  return static_cast<u32>(std::countl_zero(x));
}

} // namespace

ALWAYS_INLINE void ADSP2181::LoopEnd()
{
  const u32 term = m_s.loop_term[m_s.loop_sp - 1];
  bool done;
  if (term == TERM_CE)
  {
    done = (m_s.cntr == 1);
    if (!done)
      m_s.cntr = (m_s.cntr - 1) & 0x3FFF;
  }
  else
  {
    done = (term != TERM_FOREVER) && Condition(term);
  }

  if (!done)
  {
    m_s.pc = m_s.pc_sp ? m_s.pc_stack[m_s.pc_sp - 1] : m_s.pc_stack[0];
    return;
  }
  PopPC();
  PopLoop();
  if (term == TERM_CE)
    PopCount();
}

ALWAYS_INLINE bool ADSP2181::Condition(u32 cond)
{
  const u16 a = m_s.astat;
  const bool az = a & AZ;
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
  u16 value = m_s.dm[address];
  if (((address < 0x2000 && m_s.dmovlay != 0) || address >= 0x3FE0) && m_hooks.dm_read)
    value = m_hooks.dm_read(m_hooks.user, address, value);
  return value;
}

ALWAYS_INLINE void ADSP2181::WriteDM(u16 address, u16 value)
{
  if (((address < 0x2000 && m_s.dmovlay != 0) || address >= 0x3FE0) && m_hooks.dm_write)
    m_hooks.dm_write(m_hooks.user, address, value);
  else
    m_s.dm[address] = value;
}

ALWAYS_INLINE u32 ADSP2181::ReadPM(u16 address)
{
  if (address >= 0x2000 && m_s.pmovlay != 0)
    return m_hooks.pm_overlay_read ? (m_hooks.pm_overlay_read(m_hooks.user, address) & 0xFFFFFF) : 0;
  return m_s.pm[address];
}

void ADSP2181::WritePM(u16 address, u32 value)
{
  // The external PM overlay is the board's and this board has none.
  if (address >= 0x2000 && m_s.pmovlay != 0)
    return;
  m_s.pm[address] = value & 0xFFFFFF;
}

ALWAYS_INLINE u16 ADSP2181::DagAddress(u32 i, u32 m)
{
  u16 address = m_s.i[i];
  if (i < 4 && (m_s.mstat & MSTAT_BIT_REV))
    address = Reverse14(address);

  s32 next = static_cast<s32>(m_s.i[i]) + m_s.m[m];
  const s32 length = m_s.l[i];
  if (length != 0)
  {
    const s32 base = m_s.base[i];
    if (next >= base + length)
      next -= length;
    else if (next < base)
      next += length;
  }
  m_s.i[i] = static_cast<u16>(next) & 0x3FFF;
  return address;
}

ALWAYS_INLINE void ADSP2181::Alu(u32 amf, u16 x, u16 y, bool to_af)
{
  u32 result;
  bool carry = false;
  bool overflow = false;
  const u32 c = (m_s.astat & AC) ? 1 : 0;
  u16 astat = m_s.astat & ~(AZ | AN | AC) & ((m_s.mstat & MSTAT_AV_LATCH) ? 0xFF : ~AV);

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

  if (!to_af && overflow && (m_s.mstat & MSTAT_AR_SAT))
    result = carry ? 0x8000 : 0x7FFF;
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
  // amf 1-3 round (signed operands); 4-15 pick the operation by bits 2-3 and the
  // signedness of X and Y by bits 1 and 0 (set = unsigned).
  bool round = false;
  u32 op;
  bool x_signed = true;
  bool y_signed = true;
  if (amf <= 3)
  {
    round = true;
    op = amf - 1; // 0 set, 1 add, 2 subtract
  }
  else
  {
    op = (amf >> 2) - 1;
    x_signed = !(amf & 2);
    y_signed = !(amf & 1);
  }

  const s64 xv = x_signed ? static_cast<s16>(x) : static_cast<s64>(x);
  const s64 yv = y_signed ? static_cast<s16>(y) : static_cast<s64>(y);
  s64 product = xv * yv;
  if (!(m_s.mstat & MSTAT_M_MODE))
    product *= 2; // fractional mode aligns the binary point

  s64 result = (op == 0) ? product : (op == 1) ? GetMR() + product : GetMR() - product;
  if (round)
  {
    result += 0x8000;
    if ((result & 0xFFFF) == 0)
      result &= ~static_cast<s64>(0x10000); // unbiased: a tie rounds to even
  }
  result = static_cast<s64>(static_cast<u64>(result) << 24) >> 24;

  if (to_mf)
  {
    m_s.r[MF] = static_cast<u16>(result >> 16);
    return;
  }
  m_s.r[MR0] = static_cast<u16>(result);
  m_s.r[MR1] = static_cast<u16>(result >> 16);
  m_s.r[MR2] = static_cast<u16>(static_cast<s16>(static_cast<s8>(result >> 32)));
  m_s.astat = (m_s.astat & ~MV) | ((result != static_cast<s32>(result)) ? MV : 0);
}

ALWAYS_INLINE void ADSP2181::AluMac(u32 amf, u32 xop, u32 yop, bool z)
{
  if (amf == 0)
    return;
  if (amf & 0x10)
    Alu(amf, m_s.r[ALU_X[xop]], m_s.r[ALU_Y[yop]], z);
  else
    Mac(amf, m_s.r[MAC_X[xop]], m_s.r[MAC_Y[yop]], z);
}

void ADSP2181::Shift(u32 sf, u16 x, s32 count)
{
  const bool hi = !(sf & 2);
  const bool or_result = (sf & 1) != 0;
  const u32 old = (static_cast<u32>(m_s.r[SR1]) << 16) | m_s.r[SR0];
  u32 result;

  switch (sf >> 2)
  {
    case 0: // LSHIFT
    {
      const u32 in = hi ? (static_cast<u32>(x) << 16) : x;
      if (count >= 0)
        result = (count >= 32) ? 0 : (in << count);
      else
        result = (-count >= 32) ? 0 : (in >> -count);
      break;
    }

    case 1: // ASHIFT
    {
      const s32 in = hi ? static_cast<s32>(static_cast<u32>(x) << 16) : static_cast<s16>(x);
      if (count >= 0)
        result = (count >= 32) ? 0 : (static_cast<u32>(in) << count);
      else
        result = static_cast<u32>((-count >= 32) ? (in >> 31) : (in >> -count));
      break;
    }

    case 2: // NORM shifts left by -SE; a right shift brings AC in from the top
    {
      const u32 in = hi ? (static_cast<u32>(x) << 16) : x;
      const s32 left = -count;
      if (left >= 0)
      {
        result = (left >= 32) ? 0 : (in << left);
      }
      else
      {
        const s32 right = std::min(-left, 32);
        result = (right >= 32) ? 0 : (in >> right);
        if (hi && (m_s.astat & AC))
          result |= (right >= 32) ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> right);
      }
      break;
    }

    default: // EXP and EXPADJ
    {
      const bool sign = (x & 0x8000) != 0;
      const s32 exponent = 1 - static_cast<s32>(LeadingSignBits(x, sign));
      switch (sf & 3)
      {
        case 0: // EXP (HI)
          m_s.r[SE] = static_cast<u16>(exponent);
          m_s.astat = (m_s.astat & ~SS) | (sign ? SS : 0);
          break;
        case 1: // EXP (HIX): after an ALU overflow the true sign is the carry
          if (m_s.astat & AV)
          {
            m_s.r[SE] = 1;
            m_s.astat = (m_s.astat & ~SS) | ((m_s.astat & AC) ? SS : 0);
          }
          else
          {
            m_s.r[SE] = static_cast<u16>(exponent);
            m_s.astat = (m_s.astat & ~SS) | (sign ? SS : 0);
          }
          break;
        case 2: // EXP (LO) continues only when the high word was all sign bits
          if (static_cast<s16>(m_s.r[SE]) == -15)
          {
            const u32 more = LeadingSignBits(x, (m_s.astat & SS) != 0);
            m_s.r[SE] = static_cast<u16>(-15 - static_cast<s32>(more));
          }
          break;
        default: // EXPADJ keeps the largest exponent in SB
          if (exponent > static_cast<s16>(m_s.r[SB]))
            m_s.r[SB] = static_cast<u16>(exponent);
          break;
      }
      return;
    }
  }

  if (or_result)
    result |= old;
  m_s.r[SR0] = static_cast<u16>(result);
  m_s.r[SR1] = static_cast<u16>(result >> 16);
}

void ADSP2181::DivS(u16 x, u16 y)
{
  const bool q = ((x ^ y) & 0x8000) != 0;
  m_s.r[AF] = static_cast<u16>((y << 1) | (m_s.r[AY0] >> 15));
  m_s.r[AY0] = static_cast<u16>((m_s.r[AY0] << 1) | (q ? 1 : 0));
  m_s.astat = (m_s.astat & ~AQ) | (q ? AQ : 0);
}

void ADSP2181::DivQ(u16 x)
{
  const u16 partial = static_cast<u16>((m_s.astat & AQ) ? (m_s.r[AF] + x) : (m_s.r[AF] - x));
  const bool q = ((partial ^ x) & 0x8000) != 0;
  m_s.r[AF] = static_cast<u16>((partial << 1) | (m_s.r[AY0] >> 15));
  m_s.r[AY0] = static_cast<u16>((m_s.r[AY0] << 1) | (q ? 0 : 1));
  m_s.astat = (m_s.astat & ~AQ) | (q ? AQ : 0);
}

NEVER_INLINE void ADSP2181::Unbuilt(u32 op)
{
  if (!m_unbuilt_logged)
  {
    m_unbuilt_logged = true;
    DEV_LOG("ADSP-2181 encoding 0x{:06X} at 0x{:04X} is not built; it runs as NOP.", op, (m_s.pc - 1) & 0x3FFF);
  }
}

ALWAYS_INLINE void ADSP2181::ExecuteOp(u32 op)
{
  const u32 amf = (op >> 13) & 0x1F;
  const u32 yop = (op >> 11) & 3;
  const u32 xop = (op >> 8) & 7;
  const u32 sf = (op >> 11) & 15;

  switch (op >> 16)
  {
    case 0xC0 ... 0xFF: // ALU/MAC with DM and PM reads
    {
      AluMac(amf, xop, yop, false);
      const u16 dm = ReadDM(DagAddress((op >> 2) & 3, op & 3));
      const u32 pm = ReadPM(DagAddress(4 + ((op >> 6) & 3), 4 + ((op >> 4) & 3)));
      m_s.r[DUAL_DM[(op >> 18) & 3]] = dm;
      m_s.r[DUAL_PM[(op >> 20) & 3]] = static_cast<u16>(pm >> 8);
      m_s.px = pm & 0xFF;
      return;
    }

    case 0xA0 ... 0xBF: // DM(I, M) = immediate
    {
      const u32 dag = (op & 0x100000) ? 4 : 0;
      WriteDM(DagAddress(dag + ((op >> 2) & 3), dag + (op & 3)), static_cast<u16>(op >> 4));
      return;
    }

    case 0x80 ... 0x9F: // register <-> DM(address)
    {
      const u16 address = (op >> 4) & 0x3FFF;
      const u32 group = (op >> 18) & 3;
      if (op & 0x100000)
        WriteDM(address, ReadReg(group, op & 15));
      else
        WriteReg(group, op & 15, ReadDM(address));
      return;
    }

    case 0x60 ... 0x7F: // ALU/MAC with a DM read or write
    {
      const u32 dag = (op & 0x100000) ? 4 : 0;
      const u32 dreg = (op >> 4) & 15;
      const bool z = (op & 0x40000) != 0;
      if (op & 0x80000)
      {
        const u16 value = ReadData(dreg);
        AluMac(amf, xop, yop, z);
        WriteDM(DagAddress(dag + ((op >> 2) & 3), dag + (op & 3)), value);
      }
      else
      {
        AluMac(amf, xop, yop, z);
        WriteData(dreg, ReadDM(DagAddress(dag + ((op >> 2) & 3), dag + (op & 3))));
      }
      return;
    }

    case 0x50 ... 0x5F: // ALU/MAC with a PM read or write
    {
      const u32 dreg = (op >> 4) & 15;
      const bool z = (op & 0x40000) != 0;
      if (op & 0x80000)
      {
        const u16 value = ReadData(dreg);
        AluMac(amf, xop, yop, z);
        WritePM(DagAddress(4 + ((op >> 2) & 3), 4 + (op & 3)), (static_cast<u32>(value) << 8) | m_s.px);
      }
      else
      {
        AluMac(amf, xop, yop, z);
        const u32 pm = ReadPM(DagAddress(4 + ((op >> 2) & 3), 4 + (op & 3)));
        WriteData(dreg, static_cast<u16>(pm >> 8));
        m_s.px = pm & 0xFF;
      }
      return;
    }

    case 0x40 ... 0x4F: // data register = 16-bit immediate
      WriteData(op & 15, static_cast<u16>(op >> 4));
      return;

    case 0x30 ... 0x3F: // any register = 14-bit immediate
      WriteReg((op >> 18) & 3, op & 15, (op >> 4) & 0x3FFF);
      return;

    case 0x28 ... 0x2F: // ALU/MAC with a data-register move
    {
      const u16 value = ReadData(op & 15);
      AluMac(amf, xop, yop, (op & 0x40000) != 0);
      WriteData((op >> 4) & 15, value);
      return;
    }

    case 0x20 ... 0x27: // conditional ALU/MAC, optionally with a constant Y
    {
      const u32 constant_form = (op >> 4) & 15;
      if (constant_form != 0 && ((op >> 4) & 3) != 1 && ((op >> 4) & 3) != 3)
      {
        Unbuilt(op);
        return;
      }
      if (constant_form != 0 && !(amf & 0x10))
      {
        Unbuilt(op);
        return;
      }
      if (!Condition(op & 15))
        return;
      if (constant_form == 0)
      {
        AluMac(amf, xop, yop, (op & 0x40000) != 0);
        return;
      }
      const u32 bit = (yop << 2) | ((op >> 6) & 3);
      const u16 constant = static_cast<u16>(((op >> 4) & 3) == 1 ? (1u << bit) : ~(1u << bit));
      Alu(amf, m_s.r[ALU_X[xop]], constant, (op & 0x40000) != 0);
      return;
    }

    case 0x18 ... 0x1F: // conditional JUMP or CALL to an address
      if (Condition(op & 15))
      {
        if (op & 0x40000)
          PushPC(m_s.pc);
        m_s.pc = (op >> 4) & 0x3FFF;
      }
      return;

    case 0x14 ... 0x17: // DO address UNTIL term
      PushPC(m_s.pc);
      PushLoop((op >> 4) & 0x3FFF, op & 15);
      return;

    case 0x12 ... 0x13: // shift with a DM read or write
    {
      const u32 dag = (op & 0x10000) ? 4 : 0;
      const u32 dreg = (op >> 4) & 15;
      const u16 value = ReadData(dreg);
      Shift(sf, m_s.r[SHIFT_X[xop]], static_cast<s16>(m_s.r[SE]));
      const u16 address = DagAddress(dag + ((op >> 2) & 3), dag + (op & 3));
      if (op & 0x8000)
        WriteDM(address, value);
      else
        WriteData(dreg, ReadDM(address));
      return;
    }

    case 0x11: // shift with a PM read or write
    {
      const u32 dreg = (op >> 4) & 15;
      const u16 value = ReadData(dreg);
      Shift(sf, m_s.r[SHIFT_X[xop]], static_cast<s16>(m_s.r[SE]));
      const u16 address = DagAddress(4 + ((op >> 2) & 3), 4 + (op & 3));
      if (op & 0x8000)
      {
        WritePM(address, (static_cast<u32>(value) << 8) | m_s.px);
      }
      else
      {
        const u32 pm = ReadPM(address);
        WriteData(dreg, static_cast<u16>(pm >> 8));
        m_s.px = pm & 0xFF;
      }
      return;
    }

    case 0x10: // shift with a data-register move
    {
      const u16 value = ReadData(op & 15);
      Shift(sf, m_s.r[SHIFT_X[xop]], static_cast<s16>(m_s.r[SE]));
      WriteData((op >> 4) & 15, value);
      return;
    }

    case 0x0F: // shift by an immediate
      Shift(sf, m_s.r[SHIFT_X[xop]], static_cast<s8>(op & 0xFF));
      return;

    case 0x0E: // conditional shift
      if (Condition(op & 15))
        Shift(sf, m_s.r[SHIFT_X[xop]], static_cast<s16>(m_s.r[SE]));
      return;

    case 0x0D: // register move between groups
      WriteReg((op >> 10) & 3, (op >> 4) & 15, ReadReg((op >> 8) & 3, op & 15));
      return;

    case 0x0C: // mode control: each field 11 enables, 10 disables
    {
      static constexpr u16 fields[7] = {MSTAT_TIMER,    MSTAT_M_MODE,  MSTAT_AR_SAT, MSTAT_AV_LATCH,
                                        MSTAT_BIT_REV, MSTAT_SEC_REG, MSTAT_GO_MODE};
      u16 mstat = m_s.mstat;
      for (u32 n = 0; n < 7; n++)
      {
        const u32 field = (op >> (14 - 2 * n)) & 3;
        if (field == 3)
          mstat |= fields[n];
        else if (field == 2)
          mstat &= ~fields[n];
      }
      SetMSTAT(mstat);
      if ((op & 3) >= 2)
      {
        m_s.ints_enabled = (op & 3) == 3;
        CheckInterrupts();
      }
      return;
    }

    case 0x0B: // conditional JUMP or CALL through I4-I7
      if (Condition(op & 15))
      {
        if (op & 0x10)
          PushPC(m_s.pc);
        m_s.pc = m_s.i[4 + ((op >> 6) & 3)];
      }
      return;

    case 0x0A: // conditional RTS or RTI
      if (Condition(op & 15))
      {
        m_s.pc = PopPC();
        if (op & 0x10)
          PopStatus();
      }
      return;

    case 0x09: // MODIFY (I, M)
    {
      const u32 dag = (op & 0x10) ? 4 : 0;
      DagAddress(dag + ((op >> 2) & 3), dag + (op & 3));
      return;
    }

    case 0x07: // DIVQ
      if ((op & 0xF800) != 0x1000)
        break;
      DivQ(m_s.r[ALU_X[xop]]);
      return;

    case 0x06: // DIVS
      DivS(m_s.r[ALU_X[xop]], m_s.r[ALU_Y[yop]]);
      return;

    case 0x05: // SAT MR (IF MV)
      if (m_s.astat & MV)
      {
        const bool negative = (m_s.r[MR2] & 0x80) != 0;
        m_s.r[MR2] = negative ? 0xFFFF : 0;
        m_s.r[MR1] = negative ? 0x8000 : 0x7FFF;
        m_s.r[MR0] = negative ? 0x0000 : 0xFFFF;
      }
      return;

    case 0x04: // stack control
      if (op & 0x10)
        PopPC();
      if (op & 0x08)
        PopLoop();
      if (op & 0x04)
        PopCount();
      if ((op & 3) == 2)
        PushStatus();
      else if ((op & 3) == 3)
        PopStatus();
      return;

    case 0x03: // JUMP or CALL on FLAG_IN; the pin reads low on this board
    {
      const bool flag_in = false;
      if (flag_in == ((op & 2) != 0))
      {
        if (op & 1)
          PushPC(m_s.pc);
        m_s.pc = static_cast<u16>(((op >> 4) & 0xFFF) | ((op & 0xC) << 10));
      }
      return;
    }

    case 0x02:
      if (op & 0x8000)
      {
        m_s.idle = 1;
        return;
      }
      if (Condition(op & 15))
      {
        // FLAG_OUT, FL0, FL1, FL2: 01 toggles, 10 clears, 11 sets.
        for (u32 n = 0; n < 4; n++)
        {
          const u32 field = (op >> (4 + 2 * n)) & 3;
          const u8 bit = static_cast<u8>(1u << n);
          if (field == 1)
            m_s.flag_out ^= bit;
          else if (field == 2)
            m_s.flag_out &= ~bit;
          else if (field == 3)
            m_s.flag_out |= bit;
        }
      }
      return;

    case 0x01: // IO(address) read or write
    {
      const u16 port = (op >> 4) & 0x7FF;
      if (op & 0x8000)
      {
        if (m_hooks.io_write)
          m_hooks.io_write(m_hooks.user, port, ReadData(op & 15));
      }
      else
      {
        WriteData(op & 15, m_hooks.io_read ? m_hooks.io_read(m_hooks.user, port, 0) : 0);
      }
      return;
    }

    case 0x00:
      if (op == 0)
        return;
      break;

    default:
      break;
  }
  Unbuilt(op);
}

u32 ADSP2181::Execute(s32 budget)
{
  const u64 start = m_cycles;
  m_budget = budget;
  while (m_budget > 0)
  {
    if (m_interrupt_ready)
      TakeInterrupt();
    if (m_s.idle)
      break;

    const u16 pc = m_s.pc;
    const u16 next = (pc + 1) & 0x3FFF;
    m_s.pc = next;
    ExecuteOp(m_s.pm[pc]);
    m_cycles++;
    m_budget--;
    if (static_cast<s32>(pc) == m_loop_end && m_s.pc == next)
      LoopEnd();
  }
  return static_cast<u32>(m_cycles - start);
}
