// Instruction encoder for ADSP-2181 guest programs, one function per instruction format
// (24-bit words): no cross assembler for the DSP is packaged.
#pragma once

#include "core/cpu-cores/adsp2181.h"

#include "common/types.h"

namespace Dsp {

using R = ADSP2181::DataReg;

// ALU/MAC function codes.
enum Amf : u32
{
  MAC_RND = 0x01,
  MAC_ADD_RND = 0x02,
  MAC_SUB_RND = 0x03,
  MAC_SS = 0x04,
  MAC_SU = 0x05,
  MAC_US = 0x06,
  MAC_UU = 0x07,
  MAC_ADD_SS = 0x08,
  MAC_ADD_UU = 0x0B,
  MAC_SUB_SS = 0x0C,
  ALU_PASS_Y = 0x10,
  ALU_INC_Y = 0x11,
  ALU_ADD_C = 0x12,
  ALU_ADD = 0x13,
  ALU_NOT_Y = 0x14,
  ALU_NEG_Y = 0x15,
  ALU_SUB_C = 0x16,
  ALU_SUB = 0x17,
  ALU_DEC_Y = 0x18,
  ALU_RSUB = 0x19,
  ALU_NOT_X = 0x1B,
  ALU_AND = 0x1C,
  ALU_OR = 0x1D,
  ALU_XOR = 0x1E,
  ALU_ABS = 0x1F,
};

// Shifter function codes.
enum Sf : u32
{
  LSHIFT_HI = 0x0,
  LSHIFT_HI_OR = 0x1,
  LSHIFT_LO = 0x2,
  ASHIFT_HI = 0x4,
  ASHIFT_LO = 0x6,
  ASHIFT_LO_OR = 0x7,
  NORM_HI = 0x8,
  NORM_LO = 0xA,
  EXP_HI = 0xC,
  EXP_HIX = 0xD,
  EXP_LO = 0xE,
  EXPADJ = 0xF,
};

enum Cond : u32
{
  EQ = 0, NE = 1, GT = 2, LE = 3, LT = 4, GE = 5, AV = 6, NOT_AV = 7,
  AC = 8, NOT_AC = 9, NEG = 10, POS = 11, MV = 12, NOT_MV = 13, NOT_CE = 14, ALWAYS = 15,
  CE = 14, FOREVER = 15 // termination codes of DO UNTIL
};

// Operand fields: X is AX0/MX0 (0), AX1/MX1 (1), AR (2), MR0-MR2 (3-5), SR0/SR1 (6, 7);
// Y is AY0/MY0 (0), AY1/MY1 (1), AF/MF (2), zero (3).
constexpr u32 Y_ZERO = 3;

// Register groups for the 14-bit loads and moves.
constexpr u32 G_DATA = 0, G_DAG1 = 1, G_DAG2 = 2, G_MISC = 3;
constexpr u32 ASTAT = 0, MSTAT = 1, SSTAT = 2, IMASK = 3, ICNTL = 4, CNTR = 5, SB_REG = 6, PX = 7, TX0 = 9,
              IFC = 12, OWRCNTR = 13;
constexpr u32 DMOVLAY = 15;
// Index of I, M or L register n within its DAG group.
constexpr u32 IReg(u32 n) { return n & 3; }
constexpr u32 MReg(u32 n) { return 4 + (n & 3); }
constexpr u32 LReg(u32 n) { return 8 + (n & 3); }
constexpr u32 DagGroup(u32 n) { return n < 4 ? G_DAG1 : G_DAG2; }

constexpr u32 Nop() { return 0; }
constexpr u32 LoadData(u32 reg, u16 value) { return 0x400000 | (u32{value} << 4) | reg; }
constexpr u32 LoadReg(u32 group, u32 reg, u32 value) { return 0x300000 | (group << 18) | ((value & 0x3FFF) << 4) | reg; }
constexpr u32 AluMac(u32 amf, u32 xop, u32 yop, bool z = false, u32 cond = ALWAYS)
{
  return 0x200000 | (z ? 0x40000u : 0u) | (amf << 13) | (yop << 11) | (xop << 8) | cond;
}
// ALU op whose Y is the constant 1 << bit (complemented when inverted).
constexpr u32 AluConst(u32 amf, u32 xop, u32 bit, bool inverted, u32 cond = ALWAYS)
{
  return 0x200000 | (amf << 13) | ((bit >> 2) << 11) | (xop << 8) | ((bit & 3) << 6) | ((inverted ? 3u : 1u) << 4) |
         cond;
}
constexpr u32 AluMacMove(u32 amf, u32 xop, u32 yop, u32 dst, u32 src)
{
  return 0x280000 | (amf << 13) | (yop << 11) | (xop << 8) | (dst << 4) | src;
}
constexpr u32 Move(u32 dst, u32 src) { return AluMacMove(0, 0, 0, dst, src); }
constexpr u32 RegMove(u32 dst_group, u32 dst, u32 src_group, u32 src)
{
  return 0x0D0000 | (dst_group << 10) | (src_group << 8) | (dst << 4) | src;
}
// ALU/MAC with a DM transfer through I/M register numbers 0-7 (both of one DAG).
constexpr u32 AluMacDm(u32 amf, u32 xop, u32 yop, bool write, u32 reg, u32 i, u32 m)
{
  return 0x600000 | ((i >= 4) ? 0x100000u : 0u) | (write ? 0x80000u : 0u) | (amf << 13) | (yop << 11) | (xop << 8) |
         (reg << 4) | ((i & 3) << 2) | (m & 3);
}
constexpr u32 DmRead(u32 reg, u32 i, u32 m) { return AluMacDm(0, 0, 0, false, reg, i, m); }
constexpr u32 DmWrite(u32 reg, u32 i, u32 m) { return AluMacDm(0, 0, 0, true, reg, i, m); }
constexpr u32 PmRead(u32 reg, u32 i, u32 m) { return 0x500000 | (reg << 4) | ((i & 3) << 2) | (m & 3); }
constexpr u32 PmWrite(u32 reg, u32 i, u32 m) { return PmRead(reg, i, m) | 0x80000; }
constexpr u32 DmStoreImm(u32 i, u32 m, u16 value)
{
  return 0xA00000 | ((i >= 4) ? 0x100000u : 0u) | (u32{value} << 4) | ((i & 3) << 2) | (m & 3);
}
constexpr u32 DmDirectRead(u32 group, u32 reg, u32 address) { return 0x800000 | (group << 18) | (address << 4) | reg; }
constexpr u32 DmDirectWrite(u32 group, u32 reg, u32 address) { return DmDirectRead(group, reg, address) | 0x100000; }
// dd: AX0, AX1, MX0, MX1; pd: AY0, AY1, MY0, MY1; DM through I0-I3, PM through I4-I7.
constexpr u32 DualRead(u32 amf, u32 xop, u32 yop, u32 dd, u32 dmi, u32 dmm, u32 pd, u32 pmi, u32 pmm)
{
  return 0xC00000 | (pd << 20) | (dd << 18) | (amf << 13) | (yop << 11) | (xop << 8) | ((pmi & 3) << 6) |
         ((pmm & 3) << 4) | ((dmi & 3) << 2) | (dmm & 3);
}
constexpr u32 Jump(u32 address, u32 cond = ALWAYS) { return 0x180000 | (address << 4) | cond; }
constexpr u32 Call(u32 address, u32 cond = ALWAYS) { return 0x1C0000 | (address << 4) | cond; }
constexpr u32 JumpI(u32 i, u32 cond = ALWAYS) { return 0x0B0000 | ((i & 3) << 6) | cond; }
constexpr u32 Do(u32 end, u32 term) { return 0x140000 | (end << 4) | term; }
constexpr u32 Rts(u32 cond = ALWAYS) { return 0x0A0000 | cond; }
constexpr u32 Rti(u32 cond = ALWAYS) { return 0x0A0010 | cond; }
constexpr u32 Modify(u32 i, u32 m) { return 0x090000 | ((i >= 4) ? 0x10u : 0u) | ((i & 3) << 2) | (m & 3); }
constexpr u32 ShiftImm(u32 sf, u32 xop, s8 count) { return 0x0F0000 | (sf << 11) | (xop << 8) | static_cast<u8>(count); }
constexpr u32 ShiftSe(u32 sf, u32 xop, u32 cond = ALWAYS) { return 0x0E0000 | (sf << 11) | (xop << 8) | cond; }
constexpr u32 Divs(u32 xop, u32 yop) { return 0x060000 | (yop << 11) | (xop << 8); }
constexpr u32 Divq(u32 xop) { return 0x071000 | (xop << 8); }
constexpr u32 SatMr() { return 0x050000; }
constexpr u32 PushSts() { return 0x040002; }
constexpr u32 PopSts() { return 0x040003; }
constexpr u32 Idle() { return 0x028000; }
constexpr u32 IoRead(u32 reg, u32 port) { return 0x010000 | (port << 4) | reg; }
constexpr u32 IoWrite(u32 reg, u32 port) { return IoRead(reg, port) | 0x8000; }
// Mode control: ENA (true) or DIS (false) of one MSTAT mode, fields as the opcode orders them.
enum Mode : u32 { M_TIMER = 14, M_M_MODE = 12, M_AR_SAT = 10, M_AV_LATCH = 8, M_BIT_REV = 6, M_SEC_REG = 4, M_GO = 2, M_INTS = 0 };
constexpr u32 SetMode(Mode mode, bool enable) { return 0x0C0000 | ((enable ? 3u : 2u) << mode); }

} // namespace Dsp
