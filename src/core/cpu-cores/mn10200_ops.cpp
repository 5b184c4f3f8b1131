// MN10200 execution loop and instruction set: one-byte opcodes and the prefix pages F0-F5 and F7. Every
// instruction charges its total cost minus the cycle of the opcode fetch.
#include "core/cpu-cores/mn10200.h"

#include <algorithm>
#include <limits>

namespace {

constexpr u32 MASK24 = 0xFFFFFF;

// PSW flag bits: the low nibble for 16-bit results, the next one for 24-bit results.
constexpr u16 FLAG_Z = 0x01;
constexpr u16 FLAG_N = 0x02;
constexpr u16 FLAG_C = 0x04;
constexpr u16 FLAG_V = 0x08;
constexpr u16 FLAG_ZX = 0x10;
constexpr u16 FLAG_NX = 0x20;
constexpr u16 FLAG_CX = 0x40;
constexpr u16 FLAG_VX = 0x80;

ALWAYS_INLINE constexpr u32 S8(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s8>(static_cast<u8>(value))));
}

ALWAYS_INLINE constexpr u32 S16(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(static_cast<u16>(value))));
}

ALWAYS_INLINE constexpr u32 Bit(u32 value, u32 bit)
{
  return (value >> bit) & 1;
}

// Flags of an add or subtract result r, given the 16-bit carry and the overflow bits.
ALWAYS_INLINE constexpr u16 ArithmeticFlags(u32 r, u32 carry16, u32 overflow)
{
  u32 flags = 0;
  flags |= ((r & 0xFFFF) == 0) ? FLAG_Z : 0;
  flags |= Bit(r, 15) ? FLAG_N : 0;
  flags |= carry16 ? FLAG_C : 0;
  flags |= Bit(overflow, 15) ? FLAG_V : 0;
  flags |= ((r & MASK24) == 0) ? FLAG_ZX : 0;
  flags |= Bit(r, 23) ? FLAG_NX : 0;
  flags |= Bit(r, 24) ? FLAG_CX : 0;
  flags |= Bit(overflow, 23) ? FLAG_VX : 0;
  return static_cast<u16>(flags);
}

} // namespace

ALWAYS_INLINE u32 MN10200::Add(u32 a, u32 b, u32 carry)
{
  const u32 r = (a & MASK24) + (b & MASK24) + carry;
  const u32 carry16 = Bit((a & 0xFFFF) + (b & 0xFFFF) + carry, 16);
  m_regs.psw = static_cast<u16>((m_regs.psw & 0xFF00) | ArithmeticFlags(r, carry16, (a ^ r) & (b ^ r)));
  return r;
}

ALWAYS_INLINE u32 MN10200::Subtract(u32 a, u32 b, u32 borrow)
{
  const u32 r = (a & MASK24) - borrow - (b & MASK24);
  const u32 carry16 = Bit((a & 0xFFFF) - borrow - (b & 0xFFFF), 16);
  m_regs.psw = static_cast<u16>((m_regs.psw & 0xFF00) | ArithmeticFlags(r, carry16, (a ^ r) & (a ^ b)));
  return r;
}

ALWAYS_INLINE void MN10200::SetLogicFlags(u32 result)
{
  const u16 flags = ((result & 0xFFFF) == 0) ? FLAG_Z : (Bit(result, 15) ? FLAG_N : 0);
  m_regs.psw = static_cast<u16>((m_regs.psw & 0xFFF0) | flags);
}

void MN10200::SetShiftFlags(u32 result, bool carry)
{
  const u16 flags = ((result & 0xFFFF) == 0) ? FLAG_Z : (Bit(result, 15) ? FLAG_N : 0);
  m_regs.psw = static_cast<u16>((m_regs.psw & 0xFFF0) | flags | (carry ? FLAG_C : 0));
}

// Bit tests and byte ANDs: only Z, from the tested bits.
void MN10200::SetBitTestFlags(bool zero)
{
  m_regs.psw = static_cast<u16>((m_regs.psw & 0xFFF0) | (zero ? FLAG_Z : 0));
}

ALWAYS_INLINE bool MN10200::Condition(u32 cc, u32 flags)
{
  // flags is a PSW nibble: Z, N, C, V from bit 0 up.
  const bool z = Bit(flags, 0), n = Bit(flags, 1), c = Bit(flags, 2), v = Bit(flags, 3);
  switch (cc)
  {
    case 0x0: return n != v;
    case 0x1: return !z && n == v;
    case 0x2: return n == v;
    case 0x3: return z || n != v;
    case 0x4: return c;
    case 0x5: return !c && !z;
    case 0x6: return !c;
    case 0x7: return c || z;
    case 0x8: return z;
    case 0x9: return !z;
    case 0xC: return !v;
    case 0xD: return v;
    case 0xE: return !n;
    case 0xF: return n;
    default: return true;
  }
}

void MN10200::BranchIf(bool condition, u32 target)
{
  if (!condition)
    return;
  Charge(1);
  m_regs.pc = target & MASK24;
}

void MN10200::CallSubroutine(u32 target, u32 next)
{
  m_regs.a[3] -= 4;
  const u32 sp = m_regs.a[3] & ~1u;
  Write16(sp, static_cast<u16>(next));
  Write8(sp + 2, static_cast<u8>(next >> 16));
  m_regs.pc = target & MASK24;
}

void MN10200::ReturnFromSubroutine()
{
  const u32 sp = m_regs.a[3] & ~1u;
  const u32 low = Read16(sp);
  m_regs.pc = low | (static_cast<u32>(Read8(sp + 2)) << 16);
  m_regs.a[3] += 4;
}

void MN10200::ReturnFromInterrupt()
{
  const u32 sp = m_regs.a[3] & ~1u;
  m_regs.psw = Read16(sp);
  const u32 low = Read16(sp + 2);
  m_regs.pc = low | (static_cast<u32>(Read8(sp + 4)) << 16);
  m_regs.a[3] += 6;
  m_check_interrupts = true;
}

void MN10200::Multiply(u32 n, u32 m, bool is_signed)
{
  u32& dn = m_regs.d[n];
  u32 p;
  u16 flags;
  if (is_signed)
  {
    const s32 product = static_cast<s32>(static_cast<s16>(dn)) * static_cast<s32>(static_cast<s16>(m_regs.d[m]));
    p = static_cast<u32>(product);
    flags = (product < 0) ? FLAG_N : ((product == 0) ? FLAG_Z : 0);
  }
  else
  {
    p = (dn & 0xFFFF) * (m_regs.d[m] & 0xFFFF);
    flags = (p == 0) ? FLAG_Z : 0;
  }
  dn = p & MASK24;
  m_regs.mdr = static_cast<u16>(p >> 16);
  m_regs.psw = static_cast<u16>((m_regs.psw & 0xFF00) | flags);
}

void MN10200::Divide(u32 n, u32 m)
{
  u32& dn = m_regs.d[n];
  m_regs.psw &= 0xFF00;
  const u32 dividend = (static_cast<u32>(m_regs.mdr) << 16) | (dn & 0xFFFF);
  const u32 divisor = m_regs.d[m] & 0xFFFF;
  if (divisor == 0 || dividend / divisor > 0xFFFF)
  {
    m_regs.psw |= FLAG_V;
    return;
  }
  const u32 quotient = dividend / divisor;
  dn = quotient;
  m_regs.mdr = static_cast<u16>(dividend % divisor);
  if (quotient > 0x7FFF)
    m_regs.psw |= FLAG_N;
  if (dividend < divisor)
    m_regs.psw |= FLAG_Z | FLAG_ZX;
}

ALWAYS_INLINE void MN10200::ExecuteInstruction()
{
  Charge(1);
  const u8 op = FetchByte();
  const u32 n = op & 3;
  const u32 m = (op >> 2) & 3;
  Registers& r = m_regs;

  switch (op >> 4)
  {
    case 0x0: // mov dn,(am)
      Write16(r.a[m], static_cast<u16>(r.d[n]));
      return;
    case 0x1: // movb dn,(am)
      Write8(r.a[m], static_cast<u8>(r.d[n]));
      return;
    case 0x2: // mov (am),dn
      r.d[n] = S16(Read16(r.a[m]));
      return;
    case 0x3: // movbu (am),dn
      r.d[n] = Read8(r.a[m]);
      return;
    case 0x4: // mov dn,(d8,am)
    {
      const u32 address = r.a[m] + S8(FetchByte());
      Write16(address, static_cast<u16>(r.d[n]));
      return;
    }
    case 0x5: // mov an,(d8,am)
    {
      const u32 address = r.a[m] + S8(FetchByte());
      Charge(1);
      Write24(address, r.a[n]);
      return;
    }
    case 0x6: // mov (d8,am),dn
    {
      const u32 address = r.a[m] + S8(FetchByte());
      r.d[n] = S16(Read16(address));
      return;
    }
    case 0x7: // mov (d8,am),an
    {
      const u32 address = r.a[m] + S8(FetchByte());
      Charge(1);
      r.a[n] = Read24(address);
      return;
    }
    case 0x8: // mov imm8,dn when n == m, else mov dm,dn
      r.d[n] = (n == m) ? S8(FetchByte()) : r.d[m];
      return;
    case 0x9: // add dm,dn
      r.d[n] = Add(r.d[n], r.d[m], 0);
      return;
    case 0xA: // sub dm,dn
      r.d[n] = Subtract(r.d[n], r.d[m], 0);
      return;
    case 0xB: // extx, extxu, extxb, extxbu
      switch (op & 0xC)
      {
        case 0x0: r.d[n] = S16(r.d[n]); return;
        case 0x4: r.d[n] &= 0xFFFF; return;
        case 0x8: r.d[n] = S8(r.d[n]); return;
        default: r.d[n] &= 0xFF; return;
      }
    case 0xC: // mov/movb/movbu with abs16
    {
      const u32 address = FetchImmediate16();
      switch (op & 0xC)
      {
        case 0x0: Write16(address, static_cast<u16>(r.d[n])); return;
        case 0x4: Write8(address, static_cast<u8>(r.d[n])); return;
        case 0x8: r.d[n] = S16(Read16(address)); return;
        default: r.d[n] = Read8(address); return;
      }
    }
    case 0xD:
      switch (op & 0xC)
      {
        case 0x0: r.a[n] = Add(r.a[n], S8(FetchByte()), 0); return;   // add imm8,an
        case 0x4: r.d[n] = Add(r.d[n], S8(FetchByte()), 0); return;   // add imm8,dn
        case 0x8: Subtract(r.d[n], S8(FetchByte()), 0); return;       // cmp imm8,dn
        default: r.a[n] = FetchImmediate16(); return;                 // mov imm16,an
      }
    case 0xE:
      if (op <= 0xEA) // bcc d8
      {
        const u32 displacement = S8(FetchByte());
        BranchIf(Condition(op & 0xF, r.psw), r.pc + displacement);
      }
      else if (op == 0xEB) // rti
      {
        Charge(5);
        ReturnFromInterrupt();
      }
      else // cmp imm16,an
      {
        Subtract(r.a[n], FetchImmediate16(), 0);
      }
      return;
    default:
      break;
  }

  switch (op)
  {
    case 0xF0: ExecutePrefixF0(); return;
    case 0xF1: ExecutePrefixF1(); return;
    case 0xF2: ExecutePrefixF2(); return;
    case 0xF3: ExecutePrefixF3(); return;
    case 0xF4: ExecutePrefixF4(); return;
    case 0xF5: ExecutePrefixF5(); return;
    case 0xF7: ExecutePrefixF7(); return;
    case 0xF6: // nop
      return;
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB: // mov imm16,dn
      r.d[n] = S16(FetchImmediate16());
      return;
    case 0xFC: // jmp d16
    {
      const u32 displacement = S16(FetchImmediate16());
      Charge(1);
      r.pc = (r.pc + displacement) & MASK24;
      return;
    }
    case 0xFD: // jsr d16
    {
      const u32 displacement = S16(FetchImmediate16());
      Charge(3);
      CallSubroutine(r.pc + displacement, r.pc);
      return;
    }
    case 0xFE: // rts
      Charge(4);
      ReturnFromSubroutine();
      return;
    default:
      UndefinedInstruction(1);
      return;
  }
}

void MN10200::ExecutePrefixF0()
{
  const u8 u = FetchByte();
  const u32 n = u & 3, m = (u >> 2) & 3, i = (u >> 4) & 3;
  Registers& r = m_regs;

  if (u < 0x10 && n == 0) // jmp (am)
  {
    Charge(2);
    r.pc = r.a[m] & MASK24;
  }
  else if (u < 0x10 && n == 1) // jsr (am)
  {
    Charge(4);
    CallSubroutine(r.a[m], r.pc);
  }
  else if (u < 0x20)
  {
    UndefinedInstruction(2);
  }
  else if (u < 0x40) // bset dn,(am) / bclr dn,(am)
  {
    Charge(4);
    const u8 value = Read8(r.a[m]);
    const u8 bits = static_cast<u8>(r.d[n]);
    SetBitTestFlags((value & bits) == 0);
    Write8(r.a[m], (u < 0x30) ? static_cast<u8>(value | bits) : static_cast<u8>(value & ~bits));
  }
  else
  {
    Charge(1);
    const u32 address = r.d[i] + r.a[m];
    if (u < 0x80) // movb (di,am),dn
      r.d[n] = S8(Read8(address));
    else if (u < 0xC0) // movbu (di,am),dn
      r.d[n] = Read8(address);
    else // movb dn,(di,am)
      Write8(address, static_cast<u8>(r.d[n]));
  }
}

void MN10200::ExecutePrefixF1()
{
  const u8 u = FetchByte();
  const u32 n = u & 3, m = (u >> 2) & 3, i = (u >> 4) & 3;
  Registers& r = m_regs;
  const u32 address = r.d[i] + r.a[m];

  switch (u >> 6)
  {
    case 0: // mov (di,am),an
      Charge(2);
      r.a[n] = Read24(address);
      return;
    case 1: // mov (di,am),dn
      Charge(1);
      r.d[n] = S16(Read16(address));
      return;
    case 2: // mov an,(di,am)
      Charge(2);
      Write24(address, r.a[n]);
      return;
    default: // mov dn,(di,am)
      Charge(1);
      Write16(address, static_cast<u16>(r.d[n]));
      return;
  }
}

void MN10200::ExecutePrefixF2()
{
  const u8 u = FetchByte();
  const u32 n = u & 3, m = (u >> 2) & 3;
  Registers& r = m_regs;

  if ((u >> 4) == 0xA || (u >> 4) == 0xB)
  {
    UndefinedInstruction(2);
    return;
  }

  Charge(1);
  switch (u >> 4)
  {
    case 0x0: r.a[n] = Add(r.a[n], r.d[m], 0); return;      // add dm,an
    case 0x1: r.a[n] = Subtract(r.a[n], r.d[m], 0); return; // sub dm,an
    case 0x2: Subtract(r.a[n], r.d[m], 0); return;          // cmp dm,an
    case 0x3: r.a[n] = r.d[m]; return;                      // mov dm,an
    case 0x4: r.a[n] = Add(r.a[n], r.a[m], 0); return;      // add am,an
    case 0x5: r.a[n] = Subtract(r.a[n], r.a[m], 0); return; // sub am,an
    case 0x6: Subtract(r.a[n], r.a[m], 0); return;          // cmp am,an
    case 0x7: r.a[n] = r.a[m]; return;                      // mov am,an
    case 0x8:                                               // addc dm,dn
    case 0x9:                                               // subc dm,dn
    {
      // Z can only stay set across a chain of adds with carry.
      const u16 old_z = r.psw & FLAG_Z;
      const u32 carry = Bit(r.psw, 2);
      r.d[n] = ((u >> 4) == 0x8) ? Add(r.d[n], r.d[m], carry) : Subtract(r.d[n], r.d[m], carry);
      r.psw &= static_cast<u16>(~FLAG_Z | old_z);
      return;
    }
    case 0xC: r.d[n] = Add(r.d[n], r.a[m], 0); return;      // add am,dn
    case 0xD: r.d[n] = Subtract(r.d[n], r.a[m], 0); return; // sub am,dn
    case 0xE: Subtract(r.d[n], r.a[m], 0); return;          // cmp am,dn
    default: r.d[n] = r.a[m]; return;                       // mov am,dn
  }
}

void MN10200::ExecutePrefixF3()
{
  const u8 u = FetchByte();
  const u32 n = u & 3, m = (u >> 2) & 3;
  Registers& r = m_regs;
  u32& dn = r.d[n];

  if (u < 0x30)
  {
    Charge(1);
    if (u < 0x10) // and dm,dn
      dn &= r.d[m] | 0xFF0000;
    else if (u < 0x20) // or dm,dn
      dn |= r.d[m] & 0xFFFF;
    else // xor dm,dn
      dn ^= r.d[m] & 0xFFFF;
    SetLogicFlags(dn);
    return;
  }
  if (u < 0x40)
  {
    // Shifts and rotates of the low 16 bits.
    Charge(1);
    const u32 old = dn;
    const bool carry = Bit(r.psw, 2) != 0;
    switch (u & 0xC)
    {
      case 0x0: // rol dn
        dn = (old & 0xFF0000) | ((old & 0x7FFF) << 1) | (carry ? 1u : 0u);
        SetShiftFlags(dn, Bit(old, 15) != 0);
        return;
      case 0x4: // ror dn
        dn = (old & 0xFF0000) | ((old & 0xFFFF) >> 1) | (carry ? 0x8000u : 0u);
        break;
      case 0x8: // asr dn
        dn = (old & 0xFF8000) | ((old & 0xFFFF) >> 1);
        break;
      default: // lsr dn
        dn = (old & 0xFF0000) | ((old & 0xFFFF) >> 1);
        break;
    }
    SetShiftFlags(dn, Bit(old, 0) != 0);
    return;
  }
  if (u < 0x60) // mul dm,dn / mulu dm,dn
  {
    Charge(11);
    Multiply(n, m, u < 0x50);
    return;
  }
  if (u < 0x70) // divu dm,dn
  {
    Charge(12);
    Divide(n, m);
    return;
  }
  if (u >= 0x90 && u < 0xA0) // cmp dm,dn
  {
    Charge(1);
    Subtract(dn, r.d[m], 0);
    return;
  }

  switch (u & 0xF3)
  {
    case 0xC0: // mov dm,mdr
      Charge(1);
      r.mdr = static_cast<u16>(r.d[m]);
      return;
    case 0xC1: // ext dm
      Charge(2);
      r.mdr = Bit(r.d[m], 15) ? 0xFFFF : 0;
      return;
    case 0xD0: // mov dm,psw
      Charge(2);
      r.psw = static_cast<u16>(r.d[m]);
      m_check_interrupts = true;
      return;
    default:
      break;
  }
  switch (u & 0xFC)
  {
    case 0xE0: // mov mdr,dn
      Charge(1);
      dn = r.mdr;
      return;
    case 0xE4: // not dn
      Charge(1);
      dn ^= 0xFFFF;
      SetLogicFlags(dn);
      return;
    case 0xF0: // mov psw,dn
      Charge(1);
      dn = r.psw;
      return;
    default:
      UndefinedInstruction(2);
      return;
  }
}

void MN10200::ExecutePrefixF4()
{
  const u8 u = FetchByte();
  const u32 imm = FetchImmediate24();
  const u32 n = u & 3, m = (u >> 2) & 3;
  Registers& r = m_regs;
  const u32 indexed = r.a[m] + imm;

  switch (u >> 4)
  {
    case 0x0: Charge(2); Write16(indexed, static_cast<u16>(r.d[n])); return; // mov dn,(d24,am)
    case 0x1: Charge(3); Write24(indexed, r.a[n]); return;                   // mov an,(d24,am)
    case 0x2: Charge(2); Write8(indexed, static_cast<u8>(r.d[n])); return;   // movb dn,(d24,am)
    case 0x3: Charge(3); Write24(indexed, r.d[n]); return;                   // movx dn,(d24,am)
    case 0x4:
      if (u < 0x44) { Charge(2); Write16(imm, static_cast<u16>(r.d[n])); return; } // mov dn,(abs24)
      if (u < 0x48) { Charge(2); Write8(imm, static_cast<u8>(r.d[n])); return; }  // movb dn,(abs24)
      break;
    case 0x5:
      if (u < 0x54) { Charge(3); Write24(imm, r.a[n]); return; } // mov an,(abs24)
      break;
    case 0x6:
      Charge(2);
      switch (u & 0xC)
      {
        case 0x0: r.d[n] = Add(r.d[n], imm, 0); return;      // add imm24,dn
        case 0x4: r.a[n] = Add(r.a[n], imm, 0); return;      // add imm24,an
        case 0x8: r.d[n] = Subtract(r.d[n], imm, 0); return; // sub imm24,dn
        default: r.a[n] = Subtract(r.a[n], imm, 0); return;  // sub imm24,an
      }
    case 0x7:
      Charge(2);
      switch (u & 0xC)
      {
        case 0x0: r.d[n] = imm; return;              // mov imm24,dn
        case 0x4: r.a[n] = imm; return;              // mov imm24,an
        case 0x8: Subtract(r.d[n], imm, 0); return;  // cmp imm24,dn
        default: Subtract(r.a[n], imm, 0); return;   // cmp imm24,an
      }
    case 0x8: Charge(2); r.d[n] = S16(Read16(indexed)); return; // mov (d24,am),dn
    case 0x9: Charge(2); r.d[n] = Read8(indexed); return;       // movbu (d24,am),dn
    case 0xA: Charge(2); r.d[n] = S8(Read8(indexed)); return;   // movb (d24,am),dn
    case 0xB: Charge(3); r.d[n] = Read24(indexed); return;      // movx (d24,am),dn
    case 0xC:
      if (u < 0xC4) { Charge(2); r.d[n] = S16(Read16(imm)); return; } // mov (abs24),dn
      if (u < 0xC8) { Charge(2); r.d[n] = S8(Read8(imm)); return; }   // movb (abs24),dn
      if (u < 0xCC) { Charge(2); r.d[n] = Read8(imm); return; }       // movbu (abs24),dn
      break;
    case 0xD:
      if (u < 0xD4) { Charge(3); r.a[n] = Read24(imm); return; } // mov (abs24),an
      break;
    case 0xE:
      if (u == 0xE0) { Charge(3); r.pc = (r.pc + imm) & MASK24; return; } // jmp d24
      if (u == 0xE1) { Charge(4); CallSubroutine(r.pc + imm, r.pc); return; } // jsr d24
      break;
    default: Charge(3); r.a[n] = Read24(indexed); return; // mov (d24,am),an
  }
  UndefinedInstruction(3);
}

void MN10200::ExecutePrefixF5()
{
  const u8 u = FetchByte();
  const u8 imm = FetchByte();
  const u32 n = u & 3, m = (u >> 2) & 3;
  Registers& r = m_regs;
  const u32 indexed = r.a[m] + S8(imm);

  switch (u >> 4)
  {
    case 0x0:
      Charge(1);
      switch (u & 0xC)
      {
        case 0x0: // and imm8,dn
          r.d[n] &= 0xFF0000 | imm;
          SetBitTestFlags((r.d[n] & 0xFF) == 0);
          return;
        case 0x4: // btst imm8,dn
          SetBitTestFlags((r.d[n] & imm & 0xFF) == 0);
          return;
        case 0x8: // or imm8,dn
          r.d[n] |= imm;
          SetLogicFlags(r.d[n]);
          return;
        default: // add imm8,an without flags
          r.a[n] += S8(imm);
          return;
      }
    case 0x1: Charge(1); Write8(indexed, static_cast<u8>(r.d[n])); return; // movb dn,(d8,am)
    case 0x2: Charge(1); r.d[n] = S8(Read8(indexed)); return;              // movb (d8,am),dn
    case 0x3: Charge(1); r.d[n] = Read8(indexed); return;                  // movbu (d8,am),dn
    case 0x5: Charge(2); Write24(indexed, r.d[n]); return;                 // movx dn,(d8,am)
    case 0x7: Charge(2); r.d[n] = Read24(indexed); return;                 // movx (d8,am),dn
    case 0xE:
      if (u != 0xEA && u != 0xEB) // bccx d8
      {
        Charge(1);
        BranchIf(Condition(u & 0xF, r.psw >> 4), r.pc + S8(imm));
        return;
      }
      break;
    case 0xF:
      if (u >= 0xFC) // bvc, bvs, bnc, bns d8
      {
        Charge(1);
        BranchIf(Condition(u & 0xF, r.psw), r.pc + S8(imm));
        return;
      }
      break;
    default:
      break;
  }
  UndefinedInstruction(2);
}

void MN10200::ExecutePrefixF7()
{
  const u8 u = FetchByte();
  const u16 imm = FetchImmediate16();
  const u32 n = u & 3, m = (u >> 2) & 3;
  Registers& r = m_regs;
  const u32 indexed = r.a[m] + S16(imm);

  switch (u >> 4)
  {
    case 0x0:
      Charge(1);
      switch (u & 0xC)
      {
        case 0x0: r.d[n] &= 0xFF0000 | imm; SetLogicFlags(r.d[n]); return;   // and imm16,dn
        case 0x4: SetLogicFlags(r.d[n] & imm); return;                        // btst imm16,dn
        case 0x8: r.a[n] = Add(r.a[n], S16(imm), 0); return;                  // add imm16,an
        default: r.a[n] = Subtract(r.a[n], S16(imm), 0); return;              // sub imm16,an
      }
    case 0x1:
      if (u == 0x10) { Charge(2); r.psw &= imm; return; } // and imm16,psw
      if (u == 0x14) // or imm16,psw
      {
        Charge(2);
        r.psw |= imm;
        m_check_interrupts = true;
        return;
      }
      if (u >= 0x18)
      {
        Charge(1);
        if (u < 0x1C)
          r.d[n] = Add(r.d[n], S16(imm), 0); // add imm16,dn
        else
          r.d[n] = Subtract(r.d[n], S16(imm), 0); // sub imm16,dn
        return;
      }
      break;
    case 0x2:
      if (u < 0x24) { Charge(2); Write24(imm, r.a[n]); return; } // mov an,(abs16)
      break;
    case 0x3:
      if (u < 0x34) { Charge(2); r.a[n] = Read24(imm); return; } // mov (abs16),an
      break;
    case 0x4:
      if ((u & 0xC) == 0x4)
        break;
      Charge(1);
      switch (u & 0xC)
      {
        case 0x0: r.d[n] |= imm; SetLogicFlags(r.d[n]); return;   // or imm16,dn
        case 0x8: Subtract(r.d[n], S16(imm), 0); return;          // cmp imm16,dn
        default: r.d[n] ^= imm; SetLogicFlags(r.d[n]); return;    // xor imm16,dn
      }
    case 0x5: Charge(1); r.d[n] = Read8(indexed); return;                   // movbu (d16,am),dn
    case 0x6: Charge(2); Write24(indexed, r.d[n]); return;                  // movx dn,(d16,am)
    case 0x7: Charge(2); r.d[n] = Read24(indexed); return;                  // movx (d16,am),dn
    case 0x8: Charge(1); Write16(indexed, static_cast<u16>(r.d[n])); return; // mov dn,(d16,am)
    case 0x9: Charge(1); Write8(indexed, static_cast<u8>(r.d[n])); return;  // movb dn,(d16,am)
    case 0xA: Charge(2); Write24(indexed, r.a[n]); return;                  // mov an,(d16,am)
    case 0xB: Charge(2); r.a[n] = Read24(indexed); return;                  // mov (d16,am),an
    case 0xC: Charge(1); r.d[n] = S16(Read16(indexed)); return;             // mov (d16,am),dn
    case 0xD: Charge(1); r.d[n] = S8(Read8(indexed)); return;               // movb (d16,am),dn
    default: break;
  }
  UndefinedInstruction(2);
}

s32 MN10200::Execute(s32 cycles)
{
  if (cycles < 1 || !m_read8 || !m_write8)
    return 0;

  // The board may have changed the PSW or the requests since the last call.
  if (m_timer_skipped != 0)
    FlushTimers();

  // The check asked for by an underflow counted in closed form during the last instruction stays
  // due past the call (after a flush nothing counted in closed form is behind).
  m_budget = cycles;
  s32 start;
  do
  {
    start = m_budget;
    if (m_check_interrupts)
      CheckInterrupts();
    ExecuteInstruction();

    m_timer_pending += start - m_budget;
    if (m_timer_pending >= m_timer_deadline)
    {
      if (m_budget <= 0 && m_timer_skipped != 0 &&
          SkippedTimerUnderflowedAfter(m_timer_pending - (start - m_budget)))
        m_check_interrupts = true;
      FlushTimers();
    }
  } while (m_budget > 0);
  if (m_timer_skipped != 0 && SkippedTimerUnderflowedAfter(m_timer_pending - (start - m_budget)))
    m_check_interrupts = true;

  const s64 spent = static_cast<s64>(cycles) - m_budget;
  return static_cast<s32>(std::min<s64>(spent, std::numeric_limits<s32>::max()));
}
