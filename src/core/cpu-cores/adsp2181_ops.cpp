// ADSP-2181 word-by-word instruction decode, the shifter and the divide steps.

#include "core/cpu-cores/adsp2181_private.h"

#include "common/log.h"

#include <algorithm>
#include <bit>

// Runs ADSP-2181 instruction words one at a time: ExecuteOp picks a case from the top eight bits
// and cuts the operand fields out of the rest. Arithmetic goes to AluMac, Shift, DivS and DivQ;
// indexed memory operands go through DagAddress, which also steps the index register; results land
// in the shared state m_s. Run moves m_s.pc to the next word before the case runs, so a jump
// replaces it and a call pushes it as the return address. Where one word both computes and moves
// data, statement order keeps the old register values visible to both halves.
LOG_CHANNEL(ADSP2181);

using namespace ADSP2181Units;

namespace {

// Leading bits of v (from bit 15 down) equal to sign.
u32 LeadingSignBits(u16 v, bool sign)
{
  // Inverting a negative value turns its sign bits into zeros that can be counted: 0xF000 becomes
  // 0x0FFF, giving 4. A word made up of sign bits alone gives 16.
  const u16 x = sign ? static_cast<u16>(~v) : v;
  return static_cast<u32>(std::countl_zero(x));
}

} // namespace

// Bit 1 of sf clear places x in the upper half of a 32-bit field, set in the lower half; bit 0 ORs
// the outcome into SR. A positive count shifts left. LSHIFT of 0x1234 (HI) by -4 gives 0x01234000,
// so SR1 = 0x0123 and SR0 = 0x4000.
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
      // Counts of 32 and more are handled apart because C++ leaves such shifts of a 32-bit value
      // undefined.
      if (count >= 0)
        result = (count >= 32) ? 0 : (in << count);
      else
        result = (-count >= 32) ? 0 : (in >> -count);
      break;
    }

    case 1: // ASHIFT
    {
      // Sign extension to 32 bits lets the right shift below fill with copies of the sign; from 32
      // places on, only the sign remains.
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
      // EXP leaves a negative SE for a value with spare sign bits, hence the negation: 0x0800 has
      // SE = -3 and moves left by 3 to 0x4000.
      const s32 left = -count;
      if (left >= 0)
      {
        result = (left >= 32) ? 0 : (in << left);
      }
      else
      {
        const s32 right = std::min(-left, 32);
        result = (right >= 32) ? 0 : (in >> right);
        // The carry stands in for the bit lost above the word. With SE = 1 and x = 0x8000 (HI),
        // the shift gives 0x40000000 and a set AC makes it 0xC0000000. The LO form leaves those
        // bits zero, so that an OR cannot disturb the high part.
        if (hi && (m_s.astat & AC))
          result |= (right >= 32) ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> right);
      }
      break;
    }

    default: // EXP and EXPADJ
    {
      const bool sign = (x & 0x8000) != 0;
      // One sign bit has to stay, so 0x4000 gives 0, 0x0800 gives -3 and a word of sign bits alone
      // gives -15, the value that EXP (LO) tests for.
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
            // The value needs 17 bits, so NORM must later shift it right by one, with AC as the
            // new top bit.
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
            // The count goes on with the sign that the high word left in SS, so EXP (HI or HIX)
            // has to run first. High 0x0000 and low 0x00FF give 8 more bits and SE = -23.
            const u32 more = LeadingSignBits(x, (m_s.astat & SS) != 0);
            m_s.r[SE] = static_cast<u16>(-15 - static_cast<s32>(more));
          }
          break;
        default: // EXPADJ keeps the largest exponent in SB
          if (exponent > static_cast<s16>(m_s.r[SB]))
            m_s.r[SB] = static_cast<u16>(exponent);
          break;
      }
      // The exponent forms write SE, SB or SS and must leave SR alone.
      return;
    }
  }

  // Merging with the old SR lets a 32-bit value be shifted in two instructions, one half plain and
  // the other with OR.
  if (or_result)
    result |= old;
  m_s.r[SR0] = static_cast<u16>(result);
  m_s.r[SR1] = static_cast<u16>(result >> 16);
}

// First step of a signed division by x, with the dividend's upper word in y and its lower word in
// AY0. AY0 loses dividend bits at the top while quotient bits enter at the bottom, so DivS and 15
// DivQ steps replace all 16 bits.
void ADSP2181::DivS(u16 x, u16 y)
{
  const bool q = ((x ^ y) & 0x8000) != 0;
  // AF must take bit 15 of AY0 before the next line shifts it out.
  m_s.r[AF] = static_cast<u16>((y << 1) | (m_s.r[AY0] >> 15));
  m_s.r[AY0] = static_cast<u16>((m_s.r[AY0] << 1) | (q ? 1 : 0));
  m_s.astat = (m_s.astat & ~AQ) | (q ? AQ : 0);
}

// Non-restoring step: AQ from the previous step selects adding or subtracting the divisor, so a
// wrong guess is corrected by the next step instead of undone. With AF = 5, x = 3, AQ clear and
// AY0 = 0, the partial is 2, AF becomes 4 and AY0 becomes 1.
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
  // One message is enough; a loop over such a word would otherwise flood the log. The address is
  // pc - 1, masked to 14 bits, because Run has already advanced pc.
  if (!m_unbuilt_logged)
  {
    m_unbuilt_logged = true;
    DEV_LOG("ADSP-2181 encoding 0x{:06X} at 0x{:04X} is not built; it runs as NOP.", op, (m_s.pc - 1) & 0x3FFF);
  }
}

void ADSP2181::ExecuteOp(u32 op)
{
  // The fields overlap (sf shares bits with amf and yop), so each case uses just those that its
  // encoding defines.
  const u32 amf = (op >> 13) & 0x1F;
  const u32 yop = (op >> 11) & 3;
  const u32 xop = (op >> 8) & 7;
  const u32 sf = (op >> 11) & 15;

  switch (op >> 16)
  {
    case 0xC0 ... 0xFF: // ALU/MAC with DM and PM reads
    {
      // The computation comes first because the two loads may overwrite its operand registers.
      AluMac(amf, xop, yop, false);
      const u16 dm = ReadDM(DagAddress((op >> 2) & 3, op & 3));
      const u32 pm = ReadPM(DagAddress(4 + ((op >> 6) & 3), 4 + ((op >> 4) & 3)));
      m_s.r[DUAL_DM[(op >> 18) & 3]] = dm;
      // A 24-bit program word splits into 16 bits for the register and 8 for PX: 0x123456 loads
      // 0x1234 and leaves 0x56 in PX.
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
        // Read before the computation, so that storing AR or an MR register writes its old value.
        const u16 value = ReadData(dreg);
        AluMac(amf, xop, yop, z);
        WriteDM(DagAddress(dag + ((op >> 2) & 3), dag + (op & 3)), value);
      }
      else
      {
        // The load comes second: the computation works on the old register, and if both write the
        // same one, the loaded value stays.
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
      // A constant Y exists here for ALU functions only. Both rejections precede Condition, which
      // can count CNTR down, so a rejected word changes no state.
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
      // The constant is a single set bit or its complement: yop = 2 with 1 in bits 6-7 selects bit
      // 9, so 0x0200 or 0xFDFF.
      const u32 bit = (yop << 2) | ((op >> 6) & 3);
      const u16 constant = static_cast<u16>(((op >> 4) & 3) == 1 ? (1u << bit) : ~(1u << bit));
      Alu(amf, m_s.r[ALU_X[xop]], constant, (op & 0x40000) != 0);
      return;
    }

    case 0x18 ... 0x1F: // conditional JUMP or CALL to an address
      if (Condition(op & 15))
      {
        // The push must precede the jump, while pc still holds the return address.
        if (op & 0x40000)
          PushPC(m_s.pc);
        m_s.pc = (op >> 4) & 0x3FFF;
      }
      return;

    case 0x14 ... 0x17: // DO address UNTIL term
      StartLoop((op >> 4) & 0x3FFF, op & 15);
      return;

    case 0x12 ... 0x13: // shift with a DM read or write
    {
      const u32 dag = (op & 0x10000) ? 4 : 0;
      const u32 dreg = (op >> 4) & 15;
      // Fetched before the shift, so that a store of SR0 or SR1 writes the value from before this
      // instruction.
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
      // The count is a signed byte in the word itself, so 0xFC shifts right by 4, and SE is not
      // read.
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
      // The lowest field switches interrupts instead of an MSTAT bit; codes 0 and 1 leave them as
      // they are.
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
        // The condition has been decided by now, so restoring the status for RTI cannot affect it.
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
      SaturateMR();
      return;

    case 0x04: // stack control
      // Each stack has its own bit. Leaving a DO loop early takes the pops that LoopEnd would do:
      // PC, loop and, for a counter loop, count.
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
        // The address is split: bits 4-15 hold its low 12 bits, and bits 2-3 its top two.
        m_s.pc = static_cast<u16>(((op >> 4) & 0xFFF) | ((op & 0xC) << 10));
      }
      return;
    }

    case 0x02:
      if (op & 0x8000)
      {
        // Run checks this flag before each fetch and stops; pc already points behind the IDLE.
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
        // Without a hook, writes are dropped and reads give 0.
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
      // Only the all-zero word is a NOP; other words of this group are reported.
      if (op == 0)
        return;
      break;

    default:
      break;
  }
  Unbuilt(op);
}

u32 ADSP2181::ExecuteUncached(s32 budget)
{
  // Fetches each word straight from program memory, without the decoded table.
  return Run<false>(budget);
}
