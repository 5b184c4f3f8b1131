/*
 * Interprets one Z80 instruction per Step call on a Context that the caller supplies. Step builds
 * a temporary Executor, which fetches an opcode, sends it to the decoder for its prefix group and
 * adds up the cycles; pending interrupts are looked at only after that. Memory and port accesses
 * go through the callbacks in the Context. The main decoder takes the index register as a template
 * parameter, so one body serves HL, IX and IY. Arithmetic records its flags through SetF for the
 * sake of SCF and CCF, and MEMPTR is tracked because BIT on memory exposes its high byte.
 */
#include "core/cpu-cores/z80_core.h"

#include "common/state_wrapper.h"

#include <array>

namespace Z80Core {

namespace {

constexpr u8 FC = 0x01;
constexpr u8 FN = 0x02;
constexpr u8 FP = 0x04;
constexpr u8 FX = 0x08;
constexpr u8 FH = 0x10;
constexpr u8 FY = 0x20;
constexpr u8 FZ = 0x40;
constexpr u8 FS = 0x80;
constexpr u8 FXY = FX | FY;

// Sign, zero and bits 3/5 of a result; the second table adds even parity.
constexpr std::array<u8, 256> MakeFlagTable(bool with_parity)
{
  std::array<u8, 256> table{};
  for (u32 v = 0; v < 256; v++)
  {
    u8 flags = static_cast<u8>(v & (FS | FXY));
    if (v == 0)
      flags |= FZ;
    // Zero counts as even parity, so its entry in the second table is FZ | FP = 0x44, while 0x03
    // gives FP alone.
    if (with_parity && (__builtin_popcount(v) & 1) == 0)
      flags |= FP;
    table[v] = flags;
  }
  return table;
}

constexpr std::array<u8, 256> s_sz = MakeFlagTable(false);
constexpr std::array<u8, 256> s_szp = MakeFlagTable(true);

constexpr u8 Hi(u16 v)
{
  return static_cast<u8>(v >> 8);
}
constexpr u8 Lo(u16 v)
{
  return static_cast<u8>(v);
}
constexpr u16 SetHi(u16 pair, u8 v)
{
  return static_cast<u16>((pair & 0x00FF) | (v << 8));
}
constexpr u16 SetLo(u16 pair, u8 v)
{
  return static_cast<u16>((pair & 0xFF00) | v);
}

// Index selection for the DD/FD forms: 0 = HL, 1 = IX, 2 = IY.
enum Index : int
{
  USE_HL = 0,
  USE_IX = 1,
  USE_IY = 2,
};

class Executor
{
public:
  explicit Executor(Context& ctx) : c(ctx) {}

  u32 Instruction()
  {
    BeginInstruction();
    const u8 op = FetchOpcode();
    Dispatch(op);
    return t;
  }

  // Interrupt mode 0: the byte on the bus runs as an opcode without being fetched.
  u32 Opcode(u8 op)
  {
    BeginInstruction();
    Dispatch(op);
    return t;
  }

  // Bit 7 of R keeps what LD R,A put there and only the low seven bits count: 0x7F goes to 0x00,
  // and 0xFF goes to 0x80.
  void IncR() { c.r = static_cast<u8>((c.r & 0x80) | ((c.r + 1) & 0x7F)); }
  u8 Rd(u16 a) { return c.read_memory(c.user, a); }
  u16 Rd16(u16 a) { return static_cast<u16>(Rd(a) | (Rd(static_cast<u16>(a + 1)) << 8)); }
  void Push(u16 v)
  {
    // The high byte goes in first, at the higher address, so that Pop can read the pair back with
    // Rd16.
    c.sp--;
    Wr(c.sp, Hi(v));
    c.sp--;
    Wr(c.sp, Lo(v));
  }

private:
  Context& c;
  u32 t = 0;
  u8 prev_q = 0;

  void BeginInstruction()
  {
    t = 0;
    // The flags written by the previous instruction must be saved before the record is cleared,
    // because SCF and CCF use them. An instruction that never calls SetF then leaves q at 0.
    // Clearing ei_delay ends the hold set by an earlier EI; EI itself sets it after this point.
    prev_q = c.q;
    c.q = 0;
    c.ei_delay = 0;
  }

  void Dispatch(u8 op)
  {
    switch (op)
    {
      case 0xCB:
        OpCB();
        break;
      case 0xDD:
        IndexPrefix<USE_IX>();
        break;
      case 0xED:
        OpED();
        break;
      case 0xFD:
        IndexPrefix<USE_IY>();
        break;
      default:
        Op<USE_HL>(op);
        break;
    }
  }

  // Memory and ports.
  void Wr(u16 a, u8 v) { c.write_memory(c.user, a, v); }
  void Wr16(u16 a, u16 v)
  {
    Wr(a, Lo(v));
    Wr(static_cast<u16>(a + 1), Hi(v));
  }
  u8 In(u16 port) { return c.read_port(c.user, port); }
  void Out(u16 port, u8 v) { c.write_port(c.user, port, v); }
  u8 Fetch() { return Rd(c.pc++); }
  u8 FetchOpcode()
  {
    IncR();
    return Rd(c.pc++);
  }
  u16 Fetch16()
  {
    // The low byte is read in a statement of its own because Fetch moves PC and C++ does not fix
    // the order in which the two sides of an or are evaluated.
    const u8 lo = Fetch();
    return static_cast<u16>(lo | (Fetch() << 8));
  }
  u16 Pop()
  {
    const u16 v = Rd16(c.sp);
    c.sp += 2;
    return v;
  }
  void SetF(u8 f)
  {
    // SCF and CCF treat an instruction as flag-writing only if it came through here. POP AF and EX
    // AF,AF' set c.f directly, so q stays 0 after them.
    c.f = f;
    c.q = f;
  }

  template<int X>
  u16& IdxReg()
  {
    if constexpr (X == USE_HL)
      return c.hl;
    else if constexpr (X == USE_IX)
      return c.ix;
    else
      return c.iy;
  }

  // Register by its 3-bit code (6, the memory operand, is handled by the callers).
  template<int X>
  u8 GetR(u32 code)
  {
    switch (code)
    {
      case 0:
        return Hi(c.bc);
      case 1:
        return Lo(c.bc);
      case 2:
        return Hi(c.de);
      case 3:
        return Lo(c.de);
      case 4:
        return Hi(IdxReg<X>());
      case 5:
        return Lo(IdxReg<X>());
      default:
        return c.a;
    }
  }

  // With X as IX or IY, codes 4 and 5 mean the halves of the index register. Callers that also
  // have a memory operand pass USE_HL, so that H and L keep their plain meaning.
  template<int X>
  void SetR(u32 code, u8 v)
  {
    switch (code)
    {
      case 0:
        c.bc = SetHi(c.bc, v);
        break;
      case 1:
        c.bc = SetLo(c.bc, v);
        break;
      case 2:
        c.de = SetHi(c.de, v);
        break;
      case 3:
        c.de = SetLo(c.de, v);
        break;
      case 4:
        IdxReg<X>() = SetHi(IdxReg<X>(), v);
        break;
      case 5:
        IdxReg<X>() = SetLo(IdxReg<X>(), v);
        break;
      default:
        c.a = v;
        break;
    }
  }

  // Register pair by its 2-bit code, SP for 3.
  template<int X>
  u16& Pair(u32 code)
  {
    switch (code)
    {
      case 0:
        return c.bc;
      case 1:
        return c.de;
      case 2:
        return IdxReg<X>();
      default:
        return c.sp;
    }
  }

  // Address of the memory operand: HL, or IX/IY plus a displacement (8 more cycles).
  template<int X>
  u16 MemOperand()
  {
    if constexpr (X == USE_HL)
    {
      return c.hl;
    }
    else
    {
      // The displacement is signed, -128 to 127, and the sum wraps at 16 bits. Reading it advances
      // PC, so this must run once per instruction and before any immediate byte is fetched.
      const s8 d = static_cast<s8>(Fetch());
      const u16 addr = static_cast<u16>(IdxReg<X>() + d);
      c.memptr = addr;
      t += 8;
      return addr;
    }
  }

  bool Condition(u32 cc) const
  {
    // Codes come in pairs, the even one wanting the flag clear and the odd one wanting it set, for
    // Z, C, P/V and S in turn.
    switch (cc)
    {
      case 0:
        return !(c.f & FZ);
      case 1:
        return (c.f & FZ) != 0;
      case 2:
        return !(c.f & FC);
      case 3:
        return (c.f & FC) != 0;
      case 4:
        return !(c.f & FP);
      case 5:
        return (c.f & FP) != 0;
      case 6:
        return !(c.f & FS);
      default:
        return (c.f & FS) != 0;
    }
  }

  // 8-bit arithmetic.
  void Add8(u8 v, u32 carry)
  {
    // The sum is wider than 8 bits, so its bit 8 is the carry. a ^ v ^ res shows the carry into
    // each bit, and its bit 4 is the half-carry. Overflow means equal operand signs with a
    // different result sign; that bit 7 moves down by 5 to FP. 0x7F + 0x01 gives 0x80 with S, H
    // and P/V set, so F is 0x94.
    const u32 r = c.a + v + carry;
    const u8 res = static_cast<u8>(r);
    SetF(static_cast<u8>(s_sz[res] | ((c.a ^ v ^ res) & FH) | ((((c.a ^ ~v) & (c.a ^ res)) & 0x80) >> 5) |
                         ((r >> 8) & FC)));
    c.a = res;
  }

  u8 Sub8(u8 v, u32 carry)
  {
    // A borrow wraps the 32-bit difference, so bit 8 is set and becomes the carry flag. The result
    // is returned and not stored, because CP needs the flags without a change to A.
    const u32 r = static_cast<u32>(c.a) - v - carry;
    const u8 res = static_cast<u8>(r);
    SetF(static_cast<u8>(s_sz[res] | FN | ((c.a ^ v ^ res) & FH) | ((((c.a ^ v) & (c.a ^ res)) & 0x80) >> 5) |
                         ((r >> 8) & FC)));
    return res;
  }

  void Alu(u32 kind, u8 v)
  {
    switch (kind)
    {
      case 0:
        Add8(v, 0);
        break;
      case 1:
        Add8(v, c.f & FC);
        break;
      case 2:
        c.a = Sub8(v, 0);
        break;
      case 3:
        c.a = Sub8(v, c.f & FC);
        break;
      case 4:
        c.a &= v;
        SetF(s_szp[c.a] | FH);
        break;
      case 5:
        c.a ^= v;
        SetF(s_szp[c.a]);
        break;
      case 6:
        c.a |= v;
        SetF(s_szp[c.a]);
        break;
      default:
        Sub8(v, 0);
        SetF(static_cast<u8>((c.f & ~FXY) | (v & FXY))); // CP takes bits 3/5 from the operand
        break;
    }
  }

  u8 Inc8(u8 v)
  {
    const u8 r = static_cast<u8>(v + 1);
    // Carry is left alone. Overflow happens only from 0x7F to 0x80, hence the test of the result;
    // Dec8 tests the old value because its only case is 0x80 to 0x7F.
    SetF(static_cast<u8>((c.f & FC) | s_sz[r] | ((v ^ r) & FH) | (r == 0x80 ? FP : 0)));
    return r;
  }

  u8 Dec8(u8 v)
  {
    const u8 r = static_cast<u8>(v - 1);
    SetF(static_cast<u8>((c.f & FC) | FN | s_sz[r] | ((v ^ r) & FH) | (v == 0x80 ? FP : 0)));
    return r;
  }

  u16 Add16(u16 a, u16 b)
  {
    const u32 r = static_cast<u32>(a) + b;
    c.memptr = static_cast<u16>(a + 1);
    // S, Z and P/V keep their old values. Shifting by 8 brings the carry into bit 12 down to FH:
    // 0x0FFF + 0x0001 gives 0x1000 with H set and C clear.
    SetF(static_cast<u8>((c.f & (FS | FZ | FP)) | ((r >> 8) & FXY) | (((a ^ b ^ r) >> 8) & FH) | (r >> 16)));
    return static_cast<u16>(r);
  }

  void Adc16(u16 v)
  {
    const u16 hl = c.hl;
    const u32 r = static_cast<u32>(hl) + v + (c.f & FC);
    c.memptr = static_cast<u16>(hl + 1);
    // Unlike Add16, this replaces all the flags. Z looks at all 16 bits, and the overflow in bit
    // 15 moves down by 13 to FP.
    SetF(static_cast<u8>(((r >> 8) & (FS | FXY)) | ((r & 0xFFFF) ? 0 : FZ) | (((hl ^ v ^ r) >> 8) & FH) |
                         (((~(hl ^ v) & (hl ^ r)) & 0x8000) >> 13) | ((r >> 16) & FC)));
    c.hl = static_cast<u16>(r);
  }

  void Sbc16(u16 v)
  {
    const u16 hl = c.hl;
    const u32 r = static_cast<u32>(hl) - v - (c.f & FC);
    c.memptr = static_cast<u16>(hl + 1);
    SetF(static_cast<u8>(((r >> 8) & (FS | FXY)) | ((r & 0xFFFF) ? 0 : FZ) | (((hl ^ v ^ r) >> 8) & FH) |
                         ((((hl ^ v) & (hl ^ r)) & 0x8000) >> 13) | FN | ((r >> 16) & FC)));
    c.hl = static_cast<u16>(r);
  }

  void Daa()
  {
    // Corrects A to packed BCD after an add or, with FN set, after a subtract; both tests look at
    // A before any correction. 0x15 + 0x27 leaves 0x3C, whose low digit exceeds 9, so 0x06 is
    // added to give 0x42. After 0x42 - 0x15 = 0x2D the half-carry is set, so 0x06 is taken away to
    // give 0x27.
    const u8 a = c.a;
    u8 correction = 0;
    u8 carry = c.f & FC;
    if ((c.f & FH) || (a & 0x0F) > 9)
      correction |= 0x06;
    if (carry || a > 0x99)
    {
      correction |= 0x60;
      carry = FC;
    }
    u8 half;
    if (c.f & FN)
    {
      half = ((c.f & FH) && (a & 0x0F) < 6) ? FH : 0;
      c.a = static_cast<u8>(a - correction);
    }
    else
    {
      half = ((a & 0x0F) > 9) ? FH : 0;
      c.a = static_cast<u8>(a + correction);
    }
    SetF(static_cast<u8>(s_szp[c.a] | (c.f & FN) | half | carry));
  }

  // CB-group rotates, shifts, RES and SET (BIT is separate).
  u8 RotateOrBit(u8 op, u8 v)
  {
    const u32 n = (op >> 3) & 7;
    // RES and SET return before SetF, so they leave the flags alone. BIT has op >> 6 equal to 1
    // and would run as a rotate here, so callers must send it to Bit instead.
    switch (op >> 6)
    {
      case 2:
        return static_cast<u8>(v & ~(1u << n));
      case 3:
        return static_cast<u8>(v | (1u << n));
      default:
        break;
    }
    u8 r;
    u8 carry;
    switch (n)
    {
      case 0: // RLC
        carry = v >> 7;
        r = static_cast<u8>((v << 1) | carry);
        break;
      case 1: // RRC
        carry = v & 1;
        r = static_cast<u8>((v >> 1) | (carry << 7));
        break;
      case 2: // RL
        carry = v >> 7;
        r = static_cast<u8>((v << 1) | (c.f & FC));
        break;
      case 3: // RR
        carry = v & 1;
        r = static_cast<u8>((v >> 1) | ((c.f & FC) << 7));
        break;
      case 4: // SLA
        carry = v >> 7;
        r = static_cast<u8>(v << 1);
        break;
      case 5: // SRA
        carry = v & 1;
        r = static_cast<u8>((v >> 1) | (v & 0x80));
        break;
      case 6: // SLL: shifts a 1 in
        carry = v >> 7;
        r = static_cast<u8>((v << 1) | 1);
        break;
      default: // SRL
        carry = v & 1;
        r = static_cast<u8>(v >> 1);
        break;
    }
    SetF(static_cast<u8>(s_szp[r] | carry));
    return r;
  }

  // BIT n: bits 3 and 5 come from `xy` (the register, or MEMPTR's high byte for memory).
  void Bit(u32 n, u8 v, u8 xy)
  {
    // Carry survives. Only a test of bit 7 can set S, and a clear bit sets both Z and P/V.
    u8 f = static_cast<u8>((c.f & FC) | FH | (xy & FXY));
    if (v & (1u << n))
      f |= (n == 7) ? FS : 0;
    else
      f |= FZ | FP;
    SetF(f);
  }

  void RotateA(u8 r, u8 carry) // RLCA, RRCA, RLA, RRA
  {
    c.a = r;
    // S, Z and P/V survive here, unlike in the CB forms, which take them from s_szp.
    SetF(static_cast<u8>((c.f & (FS | FZ | FP)) | (r & FXY) | carry));
  }

  void JumpRelative()
  {
    const s8 d = static_cast<s8>(Fetch());
    // The displacement counts from the byte after it, since Fetch has already moved PC. A
    // displacement of -2 jumps back to the instruction itself.
    c.pc = static_cast<u16>(c.pc + d);
    c.memptr = c.pc;
  }

  void Call(u16 target)
  {
    // PC must already be past the operand bytes, because it is the return address.
    Push(c.pc);
    c.pc = target;
    c.memptr = target;
  }

  template<int X>
  void IndexPrefix()
  {
    t += 4;
    // A further prefix cancels this one: the pair counts as a 4-cycle no-op.
    const u8 next = Rd(c.pc);
    // The byte was only looked at, so PC still points at it and R has not counted it; the next
    // Step begins with that prefix.
    if (next == 0xDD || next == 0xFD || next == 0xED)
      return;
    const u8 op = FetchOpcode();
    if (op == 0xCB)
      IndexedCB<X>();
    else
      Op<X>(op);
  }

  template<int X>
  void IndexedCB()
  {
    // The displacement comes before the operation byte here, so it has to be fetched first. With
    // the 4 cycles of the prefix, the totals are 20 for BIT and 23 for the rest.
    const u16 addr = static_cast<u16>(IdxReg<X>() + static_cast<s8>(Fetch()));
    c.memptr = addr;
    const u8 op = Fetch(); // not an opcode fetch: R is not counted
    const u8 v = Rd(addr);
    if ((op & 0xC0) == 0x40)
    {
      Bit((op >> 3) & 7, v, Hi(addr));
      t += 16;
      return;
    }
    const u8 r = RotateOrBit(op, v);
    Wr(addr, r);
    // Undocumented: the result is also copied to the register named by the low bits.
    if ((op & 7) != 6)
      SetR<USE_HL>(op & 7, r);
    t += 19;
  }

  void OpCB()
  {
    const u8 op = FetchOpcode();
    const u32 code = op & 7;
    const bool is_bit = (op & 0xC0) == 0x40;
    if (code == 6)
    {
      const u8 v = Rd(c.hl);
      if (is_bit)
      {
        // These bits come from MEMPTR as an earlier instruction left it, not from HL.
        Bit((op >> 3) & 7, v, Hi(c.memptr));
        t += 12;
      }
      else
      {
        Wr(c.hl, RotateOrBit(op, v));
        t += 15;
      }
      return;
    }
    const u8 v = GetR<USE_HL>(code);
    if (is_bit)
      Bit((op >> 3) & 7, v, v);
    else
      SetR<USE_HL>(code, RotateOrBit(op, v));
    t += 8;
  }

  template<int X>
  void Op(u8 op)
  {
    // LD r,r' and the ALU block share their operand decoding.
    if (op >= 0x40 && op < 0xC0)
    {
      // By its bit pattern 0x76 would be a load from memory to memory. PC already points past
      // HALT, so an interrupt taken while halted returns to the next instruction.
      if (op == 0x76)
      {
        c.status |= STATUS_HALTED;
        t += 4;
        return;
      }
      const u32 src = op & 7;
      if (op < 0x80)
      {
        const u32 dst = (op >> 3) & 7;
        if (src == 6)
        {
          // A memory operand uses up the index register, so the other side is plain H or L: DD 66
          // loads H from (IX+d), while DD 60 copies B into the high half of IX.
          SetR<USE_HL>(dst, Rd(MemOperand<X>()));
          t += 7;
        }
        else if (dst == 6)
        {
          const u16 addr = MemOperand<X>();
          Wr(addr, GetR<USE_HL>(src));
          t += 7;
        }
        else
        {
          SetR<X>(dst, GetR<X>(src));
          t += 4;
        }
        return;
      }
      if (src == 6)
      {
        Alu((op >> 3) & 7, Rd(MemOperand<X>()));
        t += 7;
      }
      else
      {
        Alu((op >> 3) & 7, GetR<X>(src));
        t += 4;
      }
      return;
    }

    switch (op)
    {
      case 0x00: // NOP
        t += 4;
        break;

      case 0x01:
      case 0x11:
      case 0x21:
      case 0x31: // LD rr,nn
        Pair<X>(op >> 4) = Fetch16();
        t += 10;
        break;

      case 0x02:
      case 0x12: // LD (BC),A / LD (DE),A
      {
        const u16 addr = (op == 0x02) ? c.bc : c.de;
        Wr(addr, c.a);
        // Stores of A leave A in the high byte of MEMPTR and the low byte of address + 1 below it,
        // with no carry between them; the matching loads use the full address + 1.
        c.memptr = static_cast<u16>(((addr + 1) & 0xFF) | (c.a << 8));
        t += 7;
        break;
      }

      case 0x0A:
      case 0x1A: // LD A,(BC) / LD A,(DE)
      {
        const u16 addr = (op == 0x0A) ? c.bc : c.de;
        c.a = Rd(addr);
        c.memptr = static_cast<u16>(addr + 1);
        t += 7;
        break;
      }

      case 0x22: // LD (nn),HL
      {
        const u16 addr = Fetch16();
        Wr16(addr, IdxReg<X>());
        c.memptr = static_cast<u16>(addr + 1);
        t += 16;
        break;
      }

      case 0x2A: // LD HL,(nn)
      {
        const u16 addr = Fetch16();
        IdxReg<X>() = Rd16(addr);
        c.memptr = static_cast<u16>(addr + 1);
        t += 16;
        break;
      }

      case 0x32: // LD (nn),A
      {
        const u16 addr = Fetch16();
        Wr(addr, c.a);
        c.memptr = static_cast<u16>(((addr + 1) & 0xFF) | (c.a << 8));
        t += 13;
        break;
      }

      case 0x3A: // LD A,(nn)
      {
        const u16 addr = Fetch16();
        c.a = Rd(addr);
        c.memptr = static_cast<u16>(addr + 1);
        t += 13;
        break;
      }

      case 0x03:
      case 0x13:
      case 0x23:
      case 0x33: // INC rr
        Pair<X>(op >> 4)++;
        t += 6;
        break;

      case 0x0B:
      case 0x1B:
      case 0x2B:
      case 0x3B: // DEC rr
        Pair<X>(op >> 4)--;
        t += 6;
        break;

      case 0x04:
      case 0x0C:
      case 0x14:
      case 0x1C:
      case 0x24:
      case 0x2C:
      case 0x3C: // INC r
        SetR<X>(op >> 3, Inc8(GetR<X>(op >> 3)));
        t += 4;
        break;

      case 0x05:
      case 0x0D:
      case 0x15:
      case 0x1D:
      case 0x25:
      case 0x2D:
      case 0x3D: // DEC r
        SetR<X>(op >> 3, Dec8(GetR<X>(op >> 3)));
        t += 4;
        break;

      case 0x34: // INC (HL)
      {
        const u16 addr = MemOperand<X>();
        Wr(addr, Inc8(Rd(addr)));
        t += 11;
        break;
      }

      case 0x35: // DEC (HL)
      {
        const u16 addr = MemOperand<X>();
        Wr(addr, Dec8(Rd(addr)));
        t += 11;
        break;
      }

      case 0x06:
      case 0x0E:
      case 0x16:
      case 0x1E:
      case 0x26:
      case 0x2E:
      case 0x3E: // LD r,n
        SetR<X>(op >> 3, Fetch());
        t += 7;
        break;

      case 0x36: // LD (HL),n: the displacement and the value overlap, 5 cycles more
      {
        u16 addr = MemOperand<X>();
        // MemOperand has charged 8 cycles; taking 3 back gives 4 + 5 + 10 = 19 with the prefix.
        // The address must be worked out before the value is fetched, because the displacement
        // comes first.
        if constexpr (X != USE_HL)
          t -= 3;
        Wr(addr, Fetch());
        t += 10;
        break;
      }

      case 0x07: // RLCA
        RotateA(static_cast<u8>((c.a << 1) | (c.a >> 7)), c.a >> 7);
        t += 4;
        break;

      case 0x0F: // RRCA
        RotateA(static_cast<u8>((c.a >> 1) | (c.a << 7)), c.a & 1);
        t += 4;
        break;

      case 0x17: // RLA
        RotateA(static_cast<u8>((c.a << 1) | (c.f & FC)), c.a >> 7);
        t += 4;
        break;

      case 0x1F: // RRA
        RotateA(static_cast<u8>((c.a >> 1) | ((c.f & FC) << 7)), c.a & 1);
        t += 4;
        break;

      case 0x08: // EX AF,AF'
        std::swap(c.a, c.a_alt);
        std::swap(c.f, c.f_alt);
        t += 4;
        break;

      case 0x09:
      case 0x19:
      case 0x29:
      case 0x39: // ADD HL,rr
        IdxReg<X>() = Add16(IdxReg<X>(), Pair<X>(op >> 4));
        t += 11;
        break;

      case 0x10: // DJNZ
        // B is decremented without touching the flags, and a B of 0 wraps to 255, which gives 256
        // passes. When the loop ends, the displacement is skipped without being read.
        c.bc = SetHi(c.bc, static_cast<u8>(Hi(c.bc) - 1));
        if (Hi(c.bc) != 0)
        {
          JumpRelative();
          t += 13;
        }
        else
        {
          c.pc++;
          t += 8;
        }
        break;

      case 0x18: // JR
        JumpRelative();
        t += 12;
        break;

      case 0x20:
      case 0x28:
      case 0x30:
      case 0x38: // JR cc
        if (Condition((op >> 3) & 3))
        {
          JumpRelative();
          t += 12;
        }
        else
        {
          c.pc++;
          t += 7;
        }
        break;

      case 0x27: // DAA
        Daa();
        t += 4;
        break;

      case 0x2F: // CPL
        c.a = static_cast<u8>(~c.a);
        SetF(static_cast<u8>((c.f & (FS | FZ | FP | FC)) | FH | FN | (c.a & FXY)));
        t += 4;
        break;

      case 0x37: // SCF
        // If the last instruction wrote flags, prev_q equals F and bits 3 and 5 come from A alone.
        // Otherwise prev_q is 0 and they come from F or-ed with A.
        SetF(static_cast<u8>((c.f & (FS | FZ | FP)) | FC | (((prev_q ^ c.f) | c.a) & FXY)));
        t += 4;
        break;

      case 0x3F: // CCF
        // The old carry moves from bit 0 up to H in bit 4, and C is inverted.
        SetF(static_cast<u8>((c.f & (FS | FZ | FP)) | ((c.f & FC) << 4) | ((c.f & FC) ^ FC) |
                             (((prev_q ^ c.f) | c.a) & FXY)));
        t += 4;
        break;

      case 0xC0:
      case 0xC8:
      case 0xD0:
      case 0xD8:
      case 0xE0:
      case 0xE8:
      case 0xF0:
      case 0xF8: // RET cc
        if (Condition((op >> 3) & 7))
        {
          c.pc = Pop();
          c.memptr = c.pc;
          t += 11;
        }
        else
        {
          t += 5;
        }
        break;

      case 0xC9: // RET
        c.pc = Pop();
        c.memptr = c.pc;
        t += 10;
        break;

      case 0xC1:
      case 0xD1:
      case 0xE1: // POP rr
        Pair<X>((op >> 4) & 3) = Pop();
        t += 10;
        break;

      case 0xF1: // POP AF
      {
        const u16 v = Pop();
        c.a = Hi(v);
        c.f = Lo(v);
        t += 10;
        break;
      }

      case 0xC5:
      case 0xD5:
      case 0xE5: // PUSH rr
        Push(Pair<X>((op >> 4) & 3));
        t += 11;
        break;

      case 0xF5: // PUSH AF
        Push(static_cast<u16>((c.a << 8) | c.f));
        t += 11;
        break;

      case 0xC2:
      case 0xCA:
      case 0xD2:
      case 0xDA:
      case 0xE2:
      case 0xEA:
      case 0xF2:
      case 0xFA: // JP cc,nn
      {
        const u16 target = Fetch16();
        // MEMPTR takes the target even when the jump is not taken; CALL cc does the same.
        c.memptr = target;
        if (Condition((op >> 3) & 7))
          c.pc = target;
        t += 10;
        break;
      }

      case 0xC3: // JP nn
        c.pc = Fetch16();
        c.memptr = c.pc;
        t += 10;
        break;

      case 0xC4:
      case 0xCC:
      case 0xD4:
      case 0xDC:
      case 0xE4:
      case 0xEC:
      case 0xF4:
      case 0xFC: // CALL cc,nn
      {
        const u16 target = Fetch16();
        c.memptr = target;
        if (Condition((op >> 3) & 7))
        {
          Call(target);
          t += 17;
        }
        else
        {
          t += 10;
        }
        break;
      }

      case 0xCD: // CALL nn
        Call(Fetch16());
        t += 17;
        break;

      case 0xC6:
      case 0xCE:
      case 0xD6:
      case 0xDE:
      case 0xE6:
      case 0xEE:
      case 0xF6:
      case 0xFE: // ALU A,n
        Alu((op >> 3) & 7, Fetch());
        t += 7;
        break;

      case 0xC7:
      case 0xCF:
      case 0xD7:
      case 0xDF:
      case 0xE7:
      case 0xEF:
      case 0xF7:
      case 0xFF: // RST
        // Bits 3 to 5 of the opcode are the target address itself: 0xD7 calls 0x0010.
        Call(op & 0x38);
        t += 11;
        break;

      case 0xD3: // OUT (n),A
      {
        const u8 n = Fetch();
        Out(static_cast<u16>((c.a << 8) | n), c.a);
        c.memptr = static_cast<u16>(((n + 1) & 0xFF) | (c.a << 8));
        t += 11;
        break;
      }

      case 0xDB: // IN A,(n)
      {
        // A supplies the upper port byte and is then overwritten by the read, so the port has to
        // be worked out first and kept for MEMPTR.
        const u16 port = static_cast<u16>((c.a << 8) | Fetch());
        c.a = In(port);
        c.memptr = static_cast<u16>(port + 1);
        t += 11;
        break;
      }

      case 0xD9: // EXX
        std::swap(c.bc, c.bc_alt);
        std::swap(c.de, c.de_alt);
        std::swap(c.hl, c.hl_alt);
        t += 4;
        break;

      case 0xE3: // EX (SP),HL
      {
        const u16 v = Rd16(c.sp);
        Wr16(c.sp, IdxReg<X>());
        IdxReg<X>() = v;
        c.memptr = v;
        t += 19;
        break;
      }

      case 0xE9: // JP (HL)
        // Despite the mnemonic no memory is read: the pair itself becomes PC, and MEMPTR is left
        // alone.
        c.pc = IdxReg<X>();
        t += 4;
        break;

      case 0xEB: // EX DE,HL (never IX/IY)
        std::swap(c.de, c.hl);
        t += 4;
        break;

      case 0xF3: // DI
        c.status &= static_cast<u8>(~(STATUS_IFF1 | STATUS_IFF2));
        t += 4;
        break;

      case 0xFB: // EI
        c.status |= STATUS_IFF1 | STATUS_IFF2;
        // Step refuses a maskable interrupt while this is set, so the instruction after EI runs
        // first. This lets a handler that ends in EI and RET return before the next interrupt is
        // taken.
        c.ei_delay = 1;
        t += 4;
        break;

      case 0xF9: // LD SP,HL
        c.sp = IdxReg<X>();
        t += 6;
        break;

      default: // prefixes never reach here
        t += 4;
        break;
    }
  }

  // Bits 3/5 of a repeating block instruction come from the high byte of its own address.
  void RepeatBlock()
  {
    // PC goes back over the ED prefix and the opcode, so each pass is a separate Step and an
    // interrupt can come in between. A repeating pass costs 16 + 5 = 21 cycles and the last one
    // 16.
    c.pc -= 2;
    c.memptr = static_cast<u16>(c.pc + 1);
    SetF(static_cast<u8>((c.f & ~FXY) | (Hi(c.pc) & FXY)));
    t += 5;
  }

  void BlockLoad(int dir, bool repeat)
  {
    const u8 v = Rd(c.hl);
    Wr(c.de, v);
    c.hl = static_cast<u16>(c.hl + dir);
    c.de = static_cast<u16>(c.de + dir);
    c.bc--;
    // Bits 3 and 5 come from the byte plus A: bit 3 of the sum goes to FX, and bit 1, shifted up
    // by 4, goes to FY. P/V tells whether BC is still non-zero. A BC of 0 on entry wraps, so the
    // repeating form moves 65536 bytes.
    const u8 n = static_cast<u8>(v + c.a);
    SetF(static_cast<u8>((c.f & (FS | FZ | FC)) | (c.bc ? FP : 0) | (n & FX) | ((n << 4) & FY)));
    t += 16;
    if (repeat && c.bc != 0)
      RepeatBlock();
  }

  void BlockCompare(int dir, bool repeat)
  {
    const u8 v = Rd(c.hl);
    const u8 r = static_cast<u8>(c.a - v);
    const u8 half = (c.a ^ v ^ r) & FH;
    // FX and FY use the result less the half-borrow, while S and Z use the plain result. The
    // repeat stops on a match or when BC runs out, and Z and P/V tell the program which it was.
    const u8 n = static_cast<u8>(r - (half ? 1 : 0));
    c.hl = static_cast<u16>(c.hl + dir);
    c.bc--;
    c.memptr = static_cast<u16>(c.memptr + dir);
    SetF(static_cast<u8>((c.f & FC) | FN | (s_sz[r] & (FS | FZ)) | half | (c.bc ? FP : 0) | (n & FX) |
                         ((n << 4) & FY)));
    t += 16;
    if (repeat && c.bc != 0 && r != 0)
      RepeatBlock();
  }

  // INI/IND/OUTI/OUTD flags from the byte moved and k = byte + the adjusted C or L.
  void BlockIoFlags(u8 v, u32 k, bool repeat)
  {
    // Both callers have already decremented B, so b == 0 marks the last pass and sets Z.
    const u8 b = Hi(c.bc);
    u8 f = static_cast<u8>(s_sz[b] | ((v & 0x80) ? FN : 0) | (k > 0xFF ? (FH | FC) : 0) |
                           (s_szp[static_cast<u8>((k & 7) ^ b)] & FP));
    t += 16;
    if (!repeat || b == 0)
    {
      SetF(f);
      return;
    }
    // A repeating step also leaves the half-carry and parity of the next B update.
    c.pc -= 2;
    c.memptr = static_cast<u16>(c.pc + 1);
    t += 5;
    f = static_cast<u8>((f & ~(FXY | FH)) | (Hi(c.pc) & FXY));
    u8 parity_of;
    if (k > 0xFF)
    {
      if (v & 0x80)
      {
        // When k carries, B is adjusted by one, down or up according to bit 7 of the byte. H is
        // set when that adjustment crosses the low digit, as with b = 0x10 going down or b = 0x0F
        // going up.
        parity_of = static_cast<u8>((b - 1) & 7);
        f |= ((b & 0x0F) == 0x00) ? FH : 0;
      }
      else
      {
        parity_of = static_cast<u8>((b + 1) & 7);
        f |= ((b & 0x0F) == 0x0F) ? FH : 0;
      }
    }
    else
    {
      parity_of = b & 7;
    }
    // Flips P/V when parity_of has an odd number of set bits and leaves it alone when the number
    // is even.
    f ^= static_cast<u8>((s_szp[parity_of] & FP) ^ FP);
    SetF(f);
  }

  void BlockIn(int dir, bool repeat)
  {
    const u8 v = In(c.bc);
    // The port and MEMPTR both use BC before B is decremented. BlockOut decrements B first, so
    // there the device sees the new count.
    c.memptr = static_cast<u16>(c.bc + dir);
    Wr(c.hl, v);
    c.hl = static_cast<u16>(c.hl + dir);
    c.bc = SetHi(c.bc, static_cast<u8>(Hi(c.bc) - 1));
    BlockIoFlags(v, static_cast<u32>(v) + static_cast<u8>(Lo(c.bc) + dir), repeat);
  }

  void BlockOut(int dir, bool repeat)
  {
    const u8 v = Rd(c.hl);
    c.bc = SetHi(c.bc, static_cast<u8>(Hi(c.bc) - 1));
    Out(c.bc, v);
    c.memptr = static_cast<u16>(c.bc + dir);
    c.hl = static_cast<u16>(c.hl + dir);
    // L is read after HL has moved, so the update of HL has to stay above this call.
    BlockIoFlags(v, static_cast<u32>(v) + Lo(c.hl), repeat);
  }

  void OpED()
  {
    const u8 op = FetchOpcode();
    t += 4;
    const u32 y = (op >> 3) & 7;
    if (op >= 0x40 && op < 0x80)
    {
      switch (op & 7)
      {
        case 0: // IN r,(C); code 6 only sets the flags
        {
          const u8 v = In(c.bc);
          c.memptr = static_cast<u16>(c.bc + 1);
          if (y != 6)
            SetR<USE_HL>(y, v);
          SetF(static_cast<u8>((c.f & FC) | s_szp[v]));
          t += 8;
          return;
        }
        case 1: // OUT (C),r; code 6 writes 0
          Out(c.bc, (y == 6) ? 0 : GetR<USE_HL>(y));
          c.memptr = static_cast<u16>(c.bc + 1);
          t += 8;
          return;
        case 2: // SBC/ADC HL,rr
          // The low bit of y selects the operation and the upper two bits the pair: 0x5A has y = 3
          // and is ADC HL,DE, while 0x52 has y = 2 and is SBC HL,DE.
          if (y & 1)
            Adc16(Pair<USE_HL>(y >> 1));
          else
            Sbc16(Pair<USE_HL>(y >> 1));
          t += 11;
          return;
        case 3: // LD (nn),rr / LD rr,(nn)
        {
          const u16 addr = Fetch16();
          if (y & 1)
            Pair<USE_HL>(y >> 1) = Rd16(addr);
          else
            Wr16(addr, Pair<USE_HL>(y >> 1));
          c.memptr = static_cast<u16>(addr + 1);
          t += 16;
          return;
        }
        case 4: // NEG
        {
          const u8 v = c.a;
          // Works out 0 - A, so carry is set unless A was 0, and 0x80 stays 0x80 with P/V set.
          c.a = 0;
          c.a = Sub8(v, 0);
          t += 4;
          return;
        }
        case 5: // RETN / RETI
          c.pc = Pop();
          c.memptr = c.pc;
          // Copies IFF2 back to IFF1, which the NMI path in Step clears. A plain RET does not do
          // this.
          c.status = static_cast<u8>((c.status & ~STATUS_IFF1) | ((c.status & STATUS_IFF2) ? STATUS_IFF1 : 0));
          t += 10;
          return;
        case 6: // IM
        {
          static constexpr u8 modes[8] = {0, 0, 1, 2, 0, 0, 1, 2};
          c.im = modes[y];
          t += 4;
          return;
        }
        default:
          break;
      }
      switch (op)
      {
        case 0x47: // LD I,A
          c.i = c.a;
          t += 5;
          return;
        case 0x4F: // LD R,A
          c.r = c.a;
          t += 5;
          return;
        case 0x57: // LD A,I
        case 0x5F: // LD A,R
          c.a = (op == 0x57) ? c.i : c.r;
          // P/V shows IFF2, so a program can learn whether interrupts were enabled. For LD A,R,
          // both opcode fetches have already advanced R.
          SetF(static_cast<u8>((c.f & FC) | s_sz[c.a] | ((c.status & STATUS_IFF2) ? FP : 0)));
          t += 5;
          return;
        case 0x67: // RRD
        {
          const u8 v = Rd(c.hl);
          // The digits rotate through the low half of A: with A = 0x12 and memory 0x34, RRD leaves
          // memory 0x23 and A 0x14, and RLD leaves memory 0x42 and A 0x13.
          Wr(c.hl, static_cast<u8>((c.a << 4) | (v >> 4)));
          c.a = static_cast<u8>((c.a & 0xF0) | (v & 0x0F));
          SetF(static_cast<u8>((c.f & FC) | s_szp[c.a]));
          c.memptr = static_cast<u16>(c.hl + 1);
          t += 14;
          return;
        }
        case 0x6F: // RLD
        {
          const u8 v = Rd(c.hl);
          Wr(c.hl, static_cast<u8>((v << 4) | (c.a & 0x0F)));
          c.a = static_cast<u8>((c.a & 0xF0) | (v >> 4));
          SetF(static_cast<u8>((c.f & FC) | s_szp[c.a]));
          c.memptr = static_cast<u16>(c.hl + 1);
          t += 14;
          return;
        }
        default: // ED 77, ED 7F
          t += 4;
          return;
      }
    }

    const bool repeat = (op & 0x10) != 0;
    const int dir = (op & 0x08) ? -1 : 1;
    if (op >= 0xA0 && op < 0xC0 && (op & 7) < 4)
    {
      // The block functions charge the full 16 cycles themselves, so the 4 already added for the
      // prefix are taken back.
      t -= 4;
      switch (op & 3)
      {
        case 0:
          BlockLoad(dir, repeat);
          break;
        case 1:
          BlockCompare(dir, repeat);
          break;
        case 2:
          BlockIn(dir, repeat);
          break;
        default:
          BlockOut(dir, repeat);
          break;
      }
      return;
    }
    t += 4; // every other ED opcode is an 8-cycle no-op
  }
};

} // namespace

const char* GetName()
{
  return "Vorlax Z80";
}

const char* GetRevision()
{
  return "1.0";
}

void Reset(Context* ctx)
{
  // Clearing the status below drops the halt, pending interrupts and both IFF bits. The cycle
  // count and the callbacks are not touched here.
  ctx->pc = 0;
  ctx->sp = 0xFFFF;
  ctx->ix = 0;
  ctx->iy = 0;
  ctx->memptr = 0;
  ctx->a = 0xFF;
  ctx->f = 0xFF;
  ctx->bc = ctx->de = ctx->hl = 0;
  ctx->a_alt = ctx->f_alt = 0;
  ctx->bc_alt = ctx->de_alt = ctx->hl_alt = 0;
  ctx->i = ctx->r = 0;
  ctx->im = 0;
  ctx->ei_delay = 0;
  ctx->int_data = 0;
  ctx->status = 0;
  ctx->q = 0;
}

u32 Step(Context* ctx)
{
  Executor exec(*ctx);
  u32 t;
  if (ctx->status & STATUS_HALTED)
  {
    // A halted CPU keeps running internal no-ops until an interrupt arrives.
    ctx->ei_delay = 0;
    ctx->q = 0;
    // PC stays where it is and no memory is read, but R still counts. Without an NMI or an enabled
    // interrupt the CPU stays here, using 4 cycles per call.
    exec.IncR();
    t = 4;
  }
  else
  {
    t = exec.Instruction();
  }

  if (ctx->status & STATUS_NMI_PENDING)
  {
    // NMI is tested first, so it wins over a maskable interrupt, which stays pending. It ignores
    // IFF1 and ei_delay. Only IFF1 is cleared, so IFF2 keeps the earlier setting for RETN to
    // restore.
    ctx->status &= static_cast<u8>(~(STATUS_NMI_PENDING | STATUS_HALTED | STATUS_IFF1));
    exec.IncR();
    exec.Push(ctx->pc);
    ctx->pc = 0x0066;
    ctx->memptr = ctx->pc;
    t += 11;
  }
  else if ((ctx->status & (STATUS_INT_PENDING | STATUS_IFF1)) == (STATUS_INT_PENDING | STATUS_IFF1) &&
           ctx->ei_delay == 0)
  {
    // Acceptance clears the request as well as both IFF bits, so another interrupt needs a new
    // SetIntPending call and an EI.
    ctx->status &= static_cast<u8>(~(STATUS_INT_PENDING | STATUS_IFF1 | STATUS_IFF2 | STATUS_HALTED));
    exec.IncR();
    switch (ctx->im)
    {
      case 1:
        exec.Push(ctx->pc);
        ctx->pc = 0x0038;
        ctx->memptr = ctx->pc;
        t += 13;
        break;
      case 2:
        exec.Push(ctx->pc);
        ctx->pc = exec.Rd16(static_cast<u16>((ctx->i << 8) | ctx->int_data));
        ctx->memptr = ctx->pc;
        t += 19;
        break;
      default:
        // Nothing is pushed here. A return address is saved only if the opcode does so itself, as
        // RST does through Call with the current PC.
        t += 11 + exec.Opcode(ctx->int_data);
        break;
    }
  }

  ctx->cycles += t;
  return t;
}

void SetIntPending(Context* ctx, bool pending)
{
  if (pending)
    ctx->status |= STATUS_INT_PENDING;
  else
    ctx->status &= static_cast<u8>(~STATUS_INT_PENDING);
}

void SetIntData(Context* ctx, u8 data)
{
  ctx->int_data = data;
}

void SetNmiPending(Context* ctx, bool pending)
{
  if (pending)
    ctx->status |= STATUS_NMI_PENDING;
  else
    ctx->status &= static_cast<u8>(~STATUS_NMI_PENDING);
}

namespace {

// Pairs pass through the state as two separate bytes, so the format does not depend on the byte
// order of the host.
void DoHigh(StateWrapper& sw, u16* pair)
{
  u8 v = Hi(*pair);
  sw.Do(&v);
  *pair = SetHi(*pair, v);
}

void DoLow(StateWrapper& sw, u16* pair)
{
  u8 v = Lo(*pair);
  sw.Do(&v);
  *pair = SetLo(*pair, v);
}

} // namespace

bool DoState(StateWrapper& sw, Context* ctx)
{
  u64 cycles = ctx->cycles;
  sw.Do(&cycles);

  sw.Do(&ctx->pc);
  sw.Do(&ctx->sp);
  sw.Do(&ctx->ix);
  sw.Do(&ctx->iy);
  sw.Do(&ctx->memptr);

  sw.Do(&ctx->a);
  DoHigh(sw, &ctx->bc);
  DoLow(sw, &ctx->bc);
  DoHigh(sw, &ctx->de);
  DoLow(sw, &ctx->de);
  DoHigh(sw, &ctx->hl);
  DoLow(sw, &ctx->hl);
  sw.Do(&ctx->a_alt);
  DoHigh(sw, &ctx->bc_alt);
  DoLow(sw, &ctx->bc_alt);
  DoHigh(sw, &ctx->de_alt);
  DoLow(sw, &ctx->de_alt);
  DoHigh(sw, &ctx->hl_alt);
  DoLow(sw, &ctx->hl_alt);
  sw.Do(&ctx->f_alt);
  sw.Do(&ctx->i);
  sw.Do(&ctx->r);

  sw.Do(&ctx->ei_delay);
  sw.Do(&ctx->im);
  sw.Do(&ctx->int_data);

  // F sits in the low byte and the saved status bits in the high one. Status bits outside
  // STATUS_SAVED_MASK are left out and keep their current value on load.
  u16 packed = static_cast<u16>(ctx->f | ((ctx->status & STATUS_SAVED_MASK) << 8));
  sw.Do(&packed);

  if (sw.IsReading())
  {
    // The limit leaves room for five status bits above F. The cycle count, F and the status are
    // assigned only after this test has passed.
    if (sw.HasError() || packed > 0x1FFF)
      return false;
    ctx->cycles = static_cast<u32>(cycles);
    ctx->f = Lo(packed);
    ctx->status = static_cast<u8>((ctx->status & ~STATUS_SAVED_MASK) | (packed >> 8));
    return true;
  }
  return !sw.HasError();
}

} // namespace Z80Core
