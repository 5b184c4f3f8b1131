// Emits the few TLCS-900/H instructions the sub-CPU test programs need: loads and stores between
// registers, memory and the on-chip I/O registers, compares, logic with an immediate, increments,
// jumps and relative branches to labels.
#pragma once

#include "common/types.h"

#include <cassert>
#include <vector>

namespace TestSupport {

class TLCS900Emitter
{
public:
  enum R8 : u8
  {
    W = 0,
    A = 1,
    B = 2,
    C = 3,
    D = 4,
    E = 5,
    H = 6,
    L = 7,
  };
  enum R32 : u8
  {
    XWA = 0,
    XBC = 1,
    XDE = 2,
    XHL = 3,
    XIX = 4,
    XIY = 5,
    XIZ = 6,
    XSP = 7,
  };
  enum Cond : u8
  {
    ALWAYS_FALSE = 0x0,
    EQ = 0x6, // Z
    CARRY = 0x7,
    ALWAYS = 0x8,
    NE = 0xE, // NZ
    NO_CARRY = 0xF,
  };

  // A position in the program; a label bound later patches the branches taken to it.
  struct Label
  {
    s64 at = -1;
    std::vector<size_t> uses;
  };

  explicit TLCS900Emitter(u32 origin) : m_origin(origin) {}

  u32 Here() const { return m_origin + static_cast<u32>(m_code.size()); }
  const std::vector<u8>& Bytes() const { return m_code; }

  void Bind(Label& label)
  {
    label.at = Here();
    for (size_t use : label.uses)
      Patch(use, label);
  }

  void Nop() { Emit({0x00}); }
  void Halt() { Emit({0x05}); }
  void Ei(u8 level) { Emit({0x06, level}); }
  void Di() { Emit({0x06, 0x07}); }
  void Reti() { Emit({0x07}); }

  // LD (n),# on an address below 0x100 (the I/O registers).
  void StoreIO(u8 address, u8 value) { Emit({0x08, address, value}); }
  // LD r,(n) / LD (n),r.
  void LoadIO(R8 r, u8 address) { Emit({0xC0, address, static_cast<u8>(0x20 + r)}); }
  void StoreIO(u8 address, R8 r) { Emit({0xF0, address, static_cast<u8>(0x40 + r)}); }

  // LD r,# / LD xrr,#.
  void Load(R8 r, u8 value) { Emit({static_cast<u8>(0x20 + r), value}); }
  void Load(R32 r, u32 value)
  {
    Emit({static_cast<u8>(0x40 + r)});
    Put32(value);
  }

  // LD r,(nnn) / LD (nnn),r / LD (nnn),#.
  void LoadAbsolute(R8 r, u32 address)
  {
    Emit({0xC2});
    Put24(address);
    Emit({static_cast<u8>(0x20 + r)});
  }
  void StoreAbsolute(u32 address, R8 r)
  {
    Emit({0xF2});
    Put24(address);
    Emit({static_cast<u8>(0x40 + r)});
  }
  void StoreAbsolute(u32 address, u8 value)
  {
    Emit({0xF2});
    Put24(address);
    Emit({0x00, value});
  }

  // LD r,(xrr) / LD (xrr),r.
  void LoadIndirect(R8 r, R32 base) { Emit({static_cast<u8>(0x80 + base), static_cast<u8>(0x20 + r)}); }
  void StoreIndirect(R32 base, R8 r) { Emit({static_cast<u8>(0xB0 + base), static_cast<u8>(0x40 + r)}); }

  // AND / OR / CP r,#.
  void And(R8 r, u8 value) { Emit({static_cast<u8>(0xC8 + r), 0xCC, value}); }
  void Or(R8 r, u8 value) { Emit({static_cast<u8>(0xC8 + r), 0xCE, value}); }
  void Compare(R8 r, u8 value) { Emit({static_cast<u8>(0xC8 + r), 0xCF, value}); }
  void Compare(R32 r, u32 value)
  {
    Emit({static_cast<u8>(0xE8 + r), 0xCF});
    Put32(value);
  }

  // INC / DEC #n,r with n from 1 to 8.
  void Increment(R8 r, u8 n) { Emit({static_cast<u8>(0xC8 + r), static_cast<u8>(0x60 + (n & 7))}); }
  void Increment(R32 r, u8 n) { Emit({static_cast<u8>(0xE8 + r), static_cast<u8>(0x60 + (n & 7))}); }
  void Decrement(R8 r, u8 n) { Emit({static_cast<u8>(0xC8 + r), static_cast<u8>(0x68 + (n & 7))}); }

  // JP nnn.
  void Jump(u32 target)
  {
    Emit({0x1B});
    Put24(target);
  }
  // JR cc,label: the label within 128 bytes.
  void Branch(Cond cond, Label& label)
  {
    Emit({static_cast<u8>(0x60 + cond), 0x00});
    label.uses.push_back(m_code.size() - 1);
    if (label.at >= 0)
      Patch(m_code.size() - 1, label);
  }

private:
  void Emit(std::initializer_list<u8> bytes) { m_code.insert(m_code.end(), bytes); }
  void Put24(u32 value) { Emit({static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16)}); }
  void Put32(u32 value)
  {
    Put24(value);
    Emit({static_cast<u8>(value >> 24)});
  }
  void Patch(size_t use, const Label& label)
  {
    const s64 displacement = label.at - static_cast<s64>(m_origin + use + 1);
    assert(displacement >= -128 && displacement <= 127);
    m_code[use] = static_cast<u8>(displacement);
  }

  u32 m_origin;
  std::vector<u8> m_code;
};

} // namespace TestSupport
