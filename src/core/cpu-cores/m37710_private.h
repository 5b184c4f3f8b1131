// Internals shared by the M37710 core and its instruction pages: operand fetch, the stack,
// the PS byte and the mode switch, and the description the mode pages are built from.
#pragma once

#include "core/cpu-cores/m37710.h"

class M37710Ops
{
public:
  using Registers = M37710::Registers;

  static ALWAYS_INLINE Registers& Regs(M37710& cpu) { return cpu.m_regs; }
  static ALWAYS_INLINE std::array<u8, M37710::NUM_INTERRUPT_CONTROLS>& InterruptControls(M37710& cpu)
  {
    return cpu.m_sfr.interrupt_control;
  }

  static ALWAYS_INLINE void Charge(M37710& cpu, s32 cycles) { cpu.m_regs.cycle_counter -= cycles; }

  // A word of the instruction stream or of a long pointer is read as one Read16 only at an
  // even address; an odd one is read byte by byte.
  static ALWAYS_INLINE u32 ReadSplit16(M37710& cpu, u32 p)
  {
    if ((p & 1) == 0)
      return cpu.Read16(p);
    return cpu.Read8(p) | (static_cast<u32>(cpu.Read8(p + 1)) << 8);
  }
  static ALWAYS_INLINE u32 ReadSplit24(M37710& cpu, u32 p)
  {
    if ((p & 1) == 0)
      return cpu.Read16(p) | (static_cast<u32>(cpu.Read8(p + 2)) << 16);
    return cpu.Read8(p) | (static_cast<u32>(cpu.Read16(p + 1)) << 8);
  }

  // Operands are read at PG:PC; PC wraps within its bank.
  static ALWAYS_INLINE u32 Fetch8(M37710& cpu)
  {
    Registers& r = cpu.m_regs;
    const u32 p = r.pg | r.pc;
    r.pc = (r.pc + 1) & 0xFFFF;
    return cpu.Read8(p);
  }
  static ALWAYS_INLINE u32 Fetch16(M37710& cpu)
  {
    Registers& r = cpu.m_regs;
    const u32 p = r.pg | r.pc;
    r.pc = (r.pc + 2) & 0xFFFF;
    return ReadSplit16(cpu, p);
  }
  static ALWAYS_INLINE u32 Fetch24(M37710& cpu)
  {
    Registers& r = cpu.m_regs;
    const u32 p = r.pg | r.pc;
    r.pc = (r.pc + 3) & 0xFFFF;
    return ReadSplit24(cpu, p);
  }

  // The stack lies in bank 0; words go high byte first so they sit little-endian.
  static ALWAYS_INLINE void Push8(M37710& cpu, u32 value)
  {
    Registers& r = cpu.m_regs;
    cpu.Write8(r.s, static_cast<u8>(value));
    r.s = (r.s - 1) & 0xFFFF;
  }
  static ALWAYS_INLINE void Push16(M37710& cpu, u32 value)
  {
    Push8(cpu, value >> 8);
    Push8(cpu, value);
  }
  static ALWAYS_INLINE u32 Pull8(M37710& cpu)
  {
    Registers& r = cpu.m_regs;
    r.s = (r.s + 1) & 0xFFFF;
    return cpu.Read8(r.s);
  }
  static ALWAYS_INLINE u32 Pull16(M37710& cpu)
  {
    const u32 low = Pull8(cpu);
    return low | (Pull8(cpu) << 8);
  }

  static ALWAYS_INLINE u32 PackPS(const Registers& r)
  {
    return (r.flag_n & 0x80) | ((r.flag_v >> 1) & 0x40) | r.flag_m | r.flag_x | r.flag_d | r.flag_i |
           (r.flag_z == 0 ? 0x02 : 0) | ((r.flag_c >> 8) & 1);
  }

  // Entering 8-bit width moves the high bytes of a register pair into their held words;
  // leaving it puts them back.
  static ALWAYS_INLINE void SplitOrFold(bool narrow, bool was_narrow, u32& first, u32& first_high, u32& second,
                                        u32& second_high)
  {
    if (narrow && !was_narrow)
    {
      first_high = first & 0xFF00;
      first &= 0xFF;
      second_high = second & 0xFF00;
      second &= 0xFF;
    }
    else if (!narrow && was_narrow)
    {
      first |= first_high;
      second |= second_high;
      first_high = second_high = 0;
    }
  }

  // Gives PS a new low byte in a mode whose m and x are known: the flags, the fold or split
  // of the held high bytes (accumulators first), the table set of the new mode, then I. IPL
  // is left alone.
  template<bool M, bool X>
  static void SetPSIn(M37710& cpu, u32 value)
  {
    Registers& r = cpu.m_regs;
    r.flag_n = value & 0x80;
    r.flag_v = (value << 1) & 0x80;
    r.flag_d = value & M37710::FLAG_D;
    r.flag_z = (value & 0x02) ? 0 : 1;
    r.flag_c = (value & 1) << 8;

    const u32 m = value & M37710::FLAG_M;
    const u32 x = value & M37710::FLAG_X;
    if ((m != 0) != M)
      SplitOrFold(m != 0, M, r.a, r.a_high, r.b, r.b_high);
    if ((x != 0) != X)
      SplitOrFold(x != 0, X, r.x, r.x_high, r.y, r.y_high);
    r.flag_m = m;
    r.flag_x = x;
    cpu.m_tables = &M37710::GetModeTableSet((m | x) >> 4);
    r.flag_i = value & M37710::FLAG_I;
  }

  // The same from whatever mode the core is in.
  static void SetPS(M37710& cpu, u32 value)
  {
    const Registers& r = cpu.m_regs;
    switch ((r.flag_m | r.flag_x) >> 4)
    {
      case M37710::MODE_M0X0:
        SetPSIn<false, false>(cpu, value);
        break;
      case M37710::MODE_M0X1:
        SetPSIn<false, true>(cpu, value);
        break;
      case M37710::MODE_M1X0:
        SetPSIn<true, false>(cpu, value);
        break;
      default:
        SetPSIn<true, true>(cpu, value);
        break;
    }
  }

  // Register write by index with the widths of a mode.
  template<bool M, bool X>
  static void SetRegisterIn(M37710& cpu, u32 index, u32 value)
  {
    Registers& r = cpu.m_regs;
    switch (index)
    {
      case M37710::REG_PS:
        SetPSIn<M, X>(cpu, value & 0xFF);
        break;
      case M37710::REG_A:
      case M37710::REG_B:
      {
        u32& reg = (index == M37710::REG_A) ? r.a : r.b;
        u32& high = (index == M37710::REG_A) ? r.a_high : r.b_high;
        if constexpr (M)
        {
          reg = value & 0xFF;
          high = value & 0xFF00;
        }
        else
        {
          reg = value & 0xFFFF;
        }
        break;
      }
      case M37710::REG_X:
      case M37710::REG_Y:
        ((index == M37710::REG_X) ? r.x : r.y) = value & (X ? 0xFF : 0xFFFF);
        break;
      default:
        cpu.SetCommonRegister(index, value);
        break;
    }
  }
};

namespace M37710Pages {

// How the four modes share a slot's handler; the mode's group picks the handler.
enum class Sharing : u8
{
  AllModes, // one handler
  ByM,      // M0X0 = M0X1, M1X0 = M1X1
  ByX,      // M0X0 = M1X0, M0X1 = M1X1
  PerMode,  // four handlers
};

constexpr u32 GroupOf(Sharing sharing, u32 mode)
{
  switch (sharing)
  {
    case Sharing::AllModes:
      return 0;
    case Sharing::ByM:
      return mode >> 1;
    case Sharing::ByX:
      return mode & 1;
    case Sharing::PerMode:
    default:
      return mode;
  }
}

// One slot: its sharing and a handler per group. A group not marked built falls back to
// group 0, the M0X0 handler.
struct SlotDescription
{
  Sharing sharing = Sharing::ByM;
  std::array<M37710::Handler, 4> handlers{};
  std::array<bool, 4> built{};
};

using PageDescription = std::array<SlotDescription, 256>;
using MainPageDescription = PageDescription;

// The main page and the pages behind prefixes 0x42 and 0x89.
const PageDescription& GetMainPageDescription();
const PageDescription& GetPage42Description();
const PageDescription& GetPage89Description();

} // namespace M37710Pages
