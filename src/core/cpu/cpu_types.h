// Types shared by every part of the R3000A core: register indices, the
// instruction word, exception codes and the COP0 register layout.
#pragma once

#include "common/types.h"

namespace CPU {

// General registers 0..31, then hi and lo. `count` in a load-delay field means
// "no register"; the register array has one spare word at that index.
enum class Reg : u8
{
  zero,
  at,
  v0,
  v1,
  a0,
  a1,
  a2,
  a3,
  t0,
  t1,
  t2,
  t3,
  t4,
  t5,
  t6,
  t7,
  s0,
  s1,
  s2,
  s3,
  s4,
  s5,
  s6,
  s7,
  t8,
  t9,
  k0,
  k1,
  gp,
  sp,
  fp,
  ra,
  hi,
  lo,
  count
};

inline constexpr u32 NUM_GENERAL_REGS = 32;
inline constexpr const char* GPR_NAMES[NUM_GENERAL_REGS] = {
  "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
  "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
inline constexpr u32 NUM_SAVED_REGS = static_cast<u32>(Reg::count); // r0..r31, hi, lo
inline constexpr u32 NUM_REG_WORDS = NUM_SAVED_REGS + 1;             // plus the load-delay spare

// R3000A exception codes as they appear in CAUSE.ExcCode.
enum class Exception : u8
{
  INT = 0x00,  // interrupt
  MOD = 0x01,  // TLB modification (no TLB on this CPU)
  TLBL = 0x02, // TLB load
  TLBS = 0x03, // TLB store
  AdEL = 0x04, // address error on load or instruction fetch
  AdES = 0x05, // address error on store
  IBE = 0x06,  // instruction bus error
  DBE = 0x07,  // data bus error
  Syscall = 0x08,
  BP = 0x09,  // BREAK
  RI = 0x0A,  // reserved instruction
  CpU = 0x0B, // coprocessor unusable
  Ov = 0x0C,  // arithmetic overflow
};

// Primary opcodes (bits 26..31).
enum class InstructionOp : u8
{
  funct = 0x00,
  b = 0x01, // REGIMM
  j = 0x02,
  jal = 0x03,
  beq = 0x04,
  bne = 0x05,
  blez = 0x06,
  bgtz = 0x07,
  addi = 0x08,
  addiu = 0x09,
  slti = 0x0A,
  sltiu = 0x0B,
  andi = 0x0C,
  ori = 0x0D,
  xori = 0x0E,
  lui = 0x0F,
  cop0 = 0x10,
  cop1 = 0x11,
  cop2 = 0x12,
  cop3 = 0x13,
  lb = 0x20,
  lh = 0x21,
  lwl = 0x22,
  lw = 0x23,
  lbu = 0x24,
  lhu = 0x25,
  lwr = 0x26,
  sb = 0x28,
  sh = 0x29,
  swl = 0x2A,
  sw = 0x2B,
  swr = 0x2E,
  lwc0 = 0x30,
  lwc1 = 0x31,
  lwc2 = 0x32,
  lwc3 = 0x33,
  swc0 = 0x38,
  swc1 = 0x39,
  swc2 = 0x3A,
  swc3 = 0x3B,
};

// SPECIAL function codes (bits 0..5 when op is 0).
enum class InstructionFunct : u8
{
  sll = 0x00,
  srl = 0x02,
  sra = 0x03,
  sllv = 0x04,
  srlv = 0x06,
  srav = 0x07,
  jr = 0x08,
  jalr = 0x09,
  syscall = 0x0C,
  break_ = 0x0D,
  mfhi = 0x10,
  mthi = 0x11,
  mflo = 0x12,
  mtlo = 0x13,
  mult = 0x18,
  multu = 0x19,
  div = 0x1A,
  divu = 0x1B,
  add = 0x20,
  addu = 0x21,
  sub = 0x22,
  subu = 0x23,
  and_ = 0x24,
  or_ = 0x25,
  xor_ = 0x26,
  nor = 0x27,
  slt = 0x2A,
  sltu = 0x2B,
};

// Coprocessor transfer selectors (bits 21..24 when bit 25 is clear).
enum class CopCommonInstruction : u8
{
  mfcn = 0b0000,
  cfcn = 0b0010,
  mtcn = 0b0100,
  ctcn = 0b0110,
};

// COP0 command functions (bits 0..5 when bit 25 is set).
enum class Cop0Instruction : u8
{
  tlbr = 0x01,
  tlbwi = 0x02,
  tlbwr = 0x04,
  tlbp = 0x08,
  rfe = 0x10,
};

// One instruction word with named field accessors.
struct Instruction
{
  u32 bits;

  constexpr InstructionOp op() const { return static_cast<InstructionOp>(bits >> 26); }
  constexpr u32 op_bits() const { return bits >> 26; }
  constexpr Reg rs() const { return static_cast<Reg>((bits >> 21) & 0x1F); }
  constexpr Reg rt() const { return static_cast<Reg>((bits >> 16) & 0x1F); }
  constexpr Reg rd() const { return static_cast<Reg>((bits >> 11) & 0x1F); }
  constexpr u32 shamt() const { return (bits >> 6) & 0x1F; }
  constexpr InstructionFunct funct() const { return static_cast<InstructionFunct>(bits & 0x3F); }
  constexpr u32 funct_bits() const { return bits & 0x3F; }
  constexpr u32 imm_zext32() const { return bits & 0xFFFF; }
  constexpr u32 imm_sext32() const { return static_cast<u32>(static_cast<s32>(static_cast<s16>(bits & 0xFFFF))); }
  constexpr u32 target() const { return bits & 0x03FFFFFF; }

  // Coprocessor words.
  constexpr bool cop_is_command() const { return (bits & (1u << 25)) != 0; }
  constexpr u32 cop_n() const { return (bits >> 26) & 3; }
  constexpr CopCommonInstruction cop_common_op() const
  {
    return static_cast<CopCommonInstruction>((bits >> 21) & 0xF);
  }
  constexpr u32 cop_common_op_bits() const { return (bits >> 21) & 0xF; }
  constexpr u32 cop_reg() const { return (bits >> 11) & 0x1F; }

  // A GTE command: COP2 with bit 25 set.
  constexpr bool IsGTECommand() const { return (bits & 0xFE000000u) == 0x4A000000u; }
};

// COP0 register numbers as MFC0/MTC0 address them.
enum class Cop0Reg : u8
{
  BPC = 3,
  BDA = 5,
  JUMPDEST = 6,
  DCIC = 7,
  BadVAddr = 8,
  BDAM = 9,
  BPCM = 11,
  SR = 12,
  CAUSE = 13,
  EPC = 14,
  PRID = 15,
};

// Status register bits.
namespace SRBits {
inline constexpr u32 IEc = 1u << 0;
inline constexpr u32 KUc = 1u << 1;
inline constexpr u32 IEp = 1u << 2;
inline constexpr u32 KUp = 1u << 3;
inline constexpr u32 IEo = 1u << 4;
inline constexpr u32 KUo = 1u << 5;
inline constexpr u32 IM_MASK = 0xFF00u;
inline constexpr u32 IsC = 1u << 16;
inline constexpr u32 BEV = 1u << 22;
inline constexpr u32 CU0 = 1u << 28;
inline constexpr u32 CU1 = 1u << 29;
inline constexpr u32 CU2 = 1u << 30;
inline constexpr u32 CU3 = 1u << 31;

inline constexpr u32 WRITE_MASK = 0xF27FFF3Fu;
} // namespace SRBits

// Cause register bits and the CAUSE value passed to CPU::RaiseException.
namespace CauseBits {
inline constexpr u32 EXCCODE_SHIFT = 2;
inline constexpr u32 EXCCODE_MASK = 0x1Fu << EXCCODE_SHIFT;
inline constexpr u32 IP_MASK = 0xFF00u;
inline constexpr u32 SOFTWARE_IP_MASK = 0x0300u;
inline constexpr u32 CE_SHIFT = 28;
inline constexpr u32 BT = 1u << 30;
inline constexpr u32 BD = 1u << 31;

constexpr u32 Make(Exception code, bool bd, bool bt, u32 ce)
{
  return (static_cast<u32>(bd) << 31) | (static_cast<u32>(bt) << 30) | ((ce & 3u) << CE_SHIFT) |
         ((static_cast<u32>(code) & 0x1Fu) << EXCCODE_SHIFT);
}
} // namespace CauseBits

namespace DCICBits {
inline constexpr u32 WRITE_MASK = 0xFF80F03Fu;
}

// Instruction cache geometry.
inline constexpr u32 ICACHE_SIZE = 0x1000;
inline constexpr u32 ICACHE_LINE_SIZE = 16;
inline constexpr u32 ICACHE_LINES = ICACHE_SIZE / ICACHE_LINE_SIZE;
inline constexpr u32 ICACHE_WORDS_PER_LINE = ICACHE_LINE_SIZE / sizeof(u32);
inline constexpr u32 ICACHE_INVALID_TAG = 0x0000000Fu;
inline constexpr u32 SCRATCHPAD_SIZE = 0x400;

constexpr u32 GetICacheLine(u32 address)
{
  return (address >> 4) & (ICACHE_LINES - 1);
}
constexpr u32 GetICacheLineWord(u32 address)
{
  return (address >> 2) & (ICACHE_WORDS_PER_LINE - 1);
}
constexpr u32 GetICacheTagForAddress(u32 address)
{
  return address & ~(ICACHE_LINE_SIZE - 1);
}

// Address segments by bits 29..31: 0 KUSEG, 4 KSEG0, 5 KSEG1, 6/7 KSEG2;
// 1..3 are the upper KUSEG that this machine does not decode.
constexpr u32 GetSegment(u32 address)
{
  return address >> 29;
}
constexpr u32 VirtualAddressToPhysical(u32 address)
{
  return address & 0x1FFFFFFFu;
}

// Precision tracking of the geometry pipeline: one record per register or memory word.
namespace PGXP {
struct PreciseValue
{
  float x;
  float y;
  float z;
  u32 value;
  u32 flags;
};
} // namespace PGXP

} // namespace CPU
