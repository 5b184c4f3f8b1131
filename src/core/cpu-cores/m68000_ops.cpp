// MC68000 instruction handlers, their timings and the opcode decode table.
#include "core/cpu-cores/m68000_private.h"

#include <utility>

namespace M68KCore {

// Indexed by the whole opcode word. BuildDecodeTable leaves no entry null, so Execute calls
// through it without a test.
Handler g_decode_table[0x10000];

namespace {

State& S = g_state;

// Effective-address kinds: modes 0-6, then mode 7 by its register field.
enum EACode : u32
{
  EA_DN,
  EA_AN,
  EA_IND,
  EA_POSTINC,
  EA_PREDEC,
  EA_DISP,
  EA_INDEX,
  EA_ABSW,
  EA_ABSL,
  EA_PCDISP,
  EA_PCINDEX,
  EA_IMM,
  // Value 12 lies outside EA_ALL and past the end of the twelve-entry cycle tables, so the decoder
  // has to refuse it for every handler that uses an effective address.
  EA_INVALID,
};

constexpr u32 Bit(u32 code)
{
  return 1u << code;
}

// Addressing-mode categories.
constexpr u32 EA_ALL = 0xFFF;
constexpr u32 EA_DATA = EA_ALL & ~Bit(EA_AN);
// Bits 0 to 8, Dn up to absolute long; the PC-relative and immediate kinds are left out because
// they cannot be written. Without An the mask is 0x1FD, and without Dn as well 0x1FC.
constexpr u32 EA_ALTERABLE = 0x1FF;
constexpr u32 EA_DATA_ALT = EA_ALTERABLE & ~Bit(EA_AN);
constexpr u32 EA_MEM_ALT = EA_DATA_ALT & ~Bit(EA_DN);
constexpr u32 EA_CONTROL = Bit(EA_IND) | Bit(EA_DISP) | Bit(EA_INDEX) | Bit(EA_ABSW) | Bit(EA_ABSL) |
                           Bit(EA_PCDISP) | Bit(EA_PCINDEX);
constexpr u32 EA_CONTROL_ALT = EA_CONTROL & ~(Bit(EA_PCDISP) | Bit(EA_PCINDEX));

// Effective-address calculation times, byte/word and long.
constexpr u8 s_ea_cycles_bw[12] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
// Each non-zero entry is 4 above the byte/word row, the price of a second 16-bit bus access.
constexpr u8 s_ea_cycles_l[12] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};

// Control-mode instruction times by EA kind.
constexpr u8 s_jmp_cycles[12] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
// Each non-zero entry is 8 above its JMP counterpart, the cost of pushing a long word; PEA relates
// to LEA in the same way. A zero marks a kind that the decoder refuses for that instruction,
// except in columns 0 and 1, where register operands are refused or belong to another instruction.
constexpr u8 s_jsr_cycles[12] = {0, 0, 16, 0, 0, 18, 22, 18, 20, 18, 22, 0};
constexpr u8 s_lea_cycles[12] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
constexpr u8 s_pea_cycles[12] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0};
constexpr u8 s_movem_to_reg_cycles[12] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18, 0};
constexpr u8 s_movem_to_mem_cycles[12] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};

constexpr u32 EACodeOf(u32 mode, u32 reg)
{
  // Mode 7 uses the register field as a sub-mode: register 4 gives 7 + 4 = 11, EA_IMM, while
  // registers 5 to 7 give EA_INVALID.
  return mode < 7 ? mode : (reg < 5 ? EA_ABSW + reg : static_cast<u32>(EA_INVALID));
}

ALWAYS_INLINE u32 SourceEA(u32 op)
{
  return EACodeOf((op >> 3) & 7, op & 7);
}

template<u32 SZ>
constexpr u32 Mask = SZ == 1 ? 0xFFu : (SZ == 2 ? 0xFFFFu : 0xFFFFFFFFu);
template<u32 SZ>
constexpr u32 Sign = SZ == 1 ? 0x80u : (SZ == 2 ? 0x8000u : 0x80000000u);

// The cast drops the bits above the operand size, so callers may pass a whole opcode or extension
// word: SignExtend<1>(0x60FE) is 0xFFFFFFFE.
template<u32 SZ>
ALWAYS_INLINE u32 SignExtend(u32 v)
{
  if constexpr (SZ == 1)
    return static_cast<u32>(static_cast<s32>(static_cast<s8>(v)));
  else if constexpr (SZ == 2)
    return static_cast<u32>(static_cast<s32>(static_cast<s16>(v)));
  else
    return v;
}

template<u32 SZ>
ALWAYS_INLINE void SetD(u32 reg, u32 v)
{
  // Byte and word results leave the upper part of a data register alone: writing byte 0xFF into
  // 0x12345678 gives 0x123456FF. Address registers do not go through here, as they are changed as
  // a whole.
  S.d[reg] = (S.d[reg] & ~Mask<SZ>) | (v & Mask<SZ>);
}

template<u32 SZ>
ALWAYS_INLINE u32 ReadMem(u32 address)
{
  if constexpr (SZ == 1)
    return Read8(address);
  else if constexpr (SZ == 2)
    return Read16(address);
  else
    return Read32(address);
}

template<u32 SZ>
ALWAYS_INLINE void WriteMem(u32 address, u32 v)
{
  if constexpr (SZ == 1)
    Write8(address, v);
  else if constexpr (SZ == 2)
    Write16(address, v);
  else
    Write32(address, v);
}

template<u32 SZ>
ALWAYS_INLINE u32 EACycles(u32 code)
{
  return SZ == 4 ? s_ea_cycles_l[code] : s_ea_cycles_bw[code];
}

template<u32 SZ>
ALWAYS_INLINE u32 FetchImmediate()
{
  if constexpr (SZ == 4)
    return Fetch32();
  else
    return Fetch16() & Mask<SZ>;
}

u32 IndexAddress(u32 base)
{
  // The caller evaluates base before this fetch, so a PC base is the address of the extension word
  // itself. With word 0x10FE, D1 = 0x00018000 and base 0x20000, the index is the sign-extended low
  // word 0xFFFF8000 and the displacement -2, which gives 0x17FFE.
  const u32 ext = Fetch16();
  const u32 r = (ext >> 12) & 7;
  u32 index = (ext & 0x8000) ? S.a[r] : S.d[r];
  if (!(ext & 0x0800))
    index = SignExtend<2>(index);
  return base + index + SignExtend<1>(ext);
}

// Address of a memory operand; no cycles counted.
template<u32 SZ>
u32 Address(u32 code, u32 reg)
{
  // A call can consume extension words and move An, so it is made once per operand, and
  // read-modify-write handlers reuse the returned address for the write.
  switch (code)
  {
    case EA_IND:
      return S.a[reg];
    case EA_POSTINC:
    {
      const u32 address = S.a[reg];
      S.a[reg] += (SZ == 1 && reg == 7) ? 2 : SZ; // A7 stays word-aligned
      return address;
    }
    case EA_PREDEC:
      S.a[reg] -= (SZ == 1 && reg == 7) ? 2 : SZ;
      return S.a[reg];
    case EA_DISP:
    {
      const u32 base = S.a[reg];
      return base + SignExtend<2>(Fetch16());
    }
    case EA_INDEX:
      return IndexAddress(S.a[reg]);
    case EA_ABSW:
      return SignExtend<2>(Fetch16());
    case EA_ABSL:
      return Fetch32();
    case EA_PCDISP:
    {
      // Taken before Fetch16 advances PC, because the displacement counts from its own extension
      // word and not from the word after it.
      const u32 base = S.pc;
      return base + SignExtend<2>(Fetch16());
    }
    default:
      // What remains is PC with index. Dn, An and immediate operands have no address and must not
      // be passed in.
      return IndexAddress(S.pc);
  }
}

struct Operand
{
  u32 code;
  u32 reg;
  u32 address;
};

template<u32 SZ>
ALWAYS_INLINE Operand Locate(u32 code, u32 reg)
{
  Use(EACycles<SZ>(code));
  Operand o{code, reg, 0};
  // An immediate is not fetched here but in ReadOperand, which therefore moves PC for that kind
  // and may be called just once per operand.
  if (code >= EA_IND && code != EA_IMM)
    o.address = Address<SZ>(code, reg);
  return o;
}

template<u32 SZ>
ALWAYS_INLINE u32 ReadOperand(const Operand& o)
{
  switch (o.code)
  {
    case EA_DN:
      return S.d[o.reg] & Mask<SZ>;
    case EA_AN:
      return S.a[o.reg] & Mask<SZ>;
    case EA_IMM:
      return FetchImmediate<SZ>();
    default:
      return ReadMem<SZ>(o.address);
  }
}

template<u32 SZ>
ALWAYS_INLINE void WriteOperand(const Operand& o, u32 v)
{
  if (o.code == EA_DN)
    SetD<SZ>(o.reg, v);
  else
    WriteMem<SZ>(o.address, v);
}

template<u32 SZ>
ALWAYS_INLINE u32 ReadEA(u32 code, u32 reg)
{
  return ReadOperand<SZ>(Locate<SZ>(code, reg));
}

// Flags.
template<u32 SZ>
ALWAYS_INLINE void SetNZ(u32 r)
{
  S.n = (r & Sign<SZ>) ? 1 : 0;
  // Holds the masked result itself instead of a flag, so zero means that Z is set. Readers must
  // compare with 0 and not expect 1.
  S.not_z = r & Mask<SZ>;
}

template<u32 SZ>
ALWAYS_INLINE void Logic(u32 r)
{
  SetNZ<SZ>(r);
  S.v = 0;
  S.c = 0;
}

template<u32 SZ>
ALWAYS_INLINE u32 AddWithFlags(u32 src, u32 dst, u32 carry_in, bool sticky_z)
{
  const u32 r = (src + dst + carry_in) & Mask<SZ>;
  S.n = (r & Sign<SZ>) ? 1 : 0;
  // In a multi-word chain, Z has to describe the whole number: once one part is non-zero, a later
  // zero part must not set Z again.
  S.not_z = sticky_z ? (S.not_z | r) : r;
  // Carry and overflow are rebuilt from the sign bits, so no wider type is needed for longs. As
  // bytes, 0xFF + 0x01 gives 0x00 with C = 1 and V = 0, and 0x7F + 0x01 gives 0x80 with C = 0 and
  // V = 1.
  S.c = (((src & dst) | (~r & (src | dst))) & Sign<SZ>) ? 1 : 0;
  S.v = ((src ^ r) & (dst ^ r) & Sign<SZ>) ? 1 : 0;
  return r;
}

template<u32 SZ>
ALWAYS_INLINE u32 SubWithFlags(u32 src, u32 dst, u32 borrow_in, bool sticky_z)
{
  const u32 r = (dst - src - borrow_in) & Mask<SZ>;
  S.n = (r & Sign<SZ>) ? 1 : 0;
  S.not_z = sticky_z ? (S.not_z | r) : r;
  // C is the borrow out of the top bit. As bytes, 0x00 - 0x01 gives 0xFF with C = 1 and V = 0, and
  // 0x80 - 0x01 gives 0x7F with C = 0 and V = 1.
  S.c = (((src & ~dst) | (r & ~dst) | (src & r)) & Sign<SZ>) ? 1 : 0;
  S.v = ((src ^ dst) & (r ^ dst) & Sign<SZ>) ? 1 : 0;
  return r;
}

enum AluKind : u32
{
  ALU_OR,
  ALU_AND,
  ALU_SUB,
  ALU_ADD,
  ALU_EOR,
  ALU_CMP,
};

// The logical kinds leave X unchanged, while ADD and SUB copy the carry into it for a later ADDX,
// SUBX or ROX. For CMP the destination comes back as it was and callers skip the write.
template<u32 SZ, u32 KIND>
ALWAYS_INLINE u32 Alu(u32 src, u32 dst)
{
  u32 r;
  switch (KIND)
  {
    case ALU_OR:
      r = src | dst;
      Logic<SZ>(r);
      return r;
    case ALU_AND:
      r = src & dst;
      Logic<SZ>(r);
      return r;
    case ALU_EOR:
      r = src ^ dst;
      Logic<SZ>(r);
      return r;
    case ALU_ADD:
      r = AddWithFlags<SZ>(src, dst, 0, false);
      S.x = S.c;
      return r;
    case ALU_SUB:
      r = SubWithFlags<SZ>(src, dst, 0, false);
      S.x = S.c;
      return r;
    default: // CMP leaves X alone
      SubWithFlags<SZ>(src, dst, 0, false);
      return dst;
  }
}

// Neighbouring codes are a test and its opposite. The signed tests compare N with V, so they hold
// even after an overflow: byte 0x80 minus 0x01 leaves N = 0 and V = 1, which code 13 still reports
// as less than.
bool Condition(u32 cc)
{
  const bool z = S.not_z == 0;
  switch (cc)
  {
    case 0:
      return true;
    case 1:
      // DBcc with this code loops on its counter alone. OpBranch treats it as BSR before it would
      // ask here.
      return false;
    case 2:
      return !S.c && !z;
    case 3:
      return S.c || z;
    case 4:
      return !S.c;
    case 5:
      return S.c;
    case 6:
      return !z;
    case 7:
      return z;
    case 8:
      return !S.v;
    case 9:
      return S.v;
    case 10:
      return !S.n;
    case 11:
      return S.n;
    case 12:
      return S.n == S.v;
    case 13:
      return S.n != S.v;
    case 14:
      return !z && S.n == S.v;
    default:
      return z || S.n != S.v;
  }
}

// Exceptions raised instead of executing the instruction stack its own address; an
// instruction that never ran is not traced.
void InstructionException(u32 vector)
{
  S.trace_pending = 0;
  // The opcode fetch has already moved PC on, so it goes back to the start. An RTE from the
  // handler runs the same instruction again unless the handler changes the stacked PC.
  S.pc = S.ppc;
  Exception(vector, 34);
}

// On a false result the privilege exception has already been taken and PC points at its handler,
// so the caller must return at once without fetching operands or charging cycles.
bool RequireSupervisor()
{
  if (S.s)
    return true;
  InstructionException(VECTOR_PRIVILEGE);
  return false;
}

void OpIllegal(u32)
{
  InstructionException(VECTOR_ILLEGAL);
}

void OpLineA(u32)
{
  InstructionException(VECTOR_LINE_A);
}

void OpLineF(u32)
{
  InstructionException(VECTOR_LINE_F);
}

// ORI/ANDI/SUBI/ADDI/EORI/CMPI #imm,<ea>
template<u32 SZ, u32 KIND>
void OpImmediate(u32 op)
{
  // The immediate comes before the extension words of the effective address in the stream, so it
  // has to be fetched before Locate.
  const u32 imm = FetchImmediate<SZ>();
  const u32 code = SourceEA(op);
  const u32 reg = op & 7;
  if (code == EA_DN)
  {
    const u32 r = Alu<SZ, KIND>(imm, S.d[reg] & Mask<SZ>);
    if (KIND != ALU_CMP)
      SetD<SZ>(reg, r);
    Use(KIND == ALU_CMP ? (SZ == 4 ? 14 : 8) : (SZ == 4 ? 16 : 8));
    return;
  }
  const Operand o = Locate<SZ>(code, reg);
  const u32 r = Alu<SZ, KIND>(imm, ReadMem<SZ>(o.address));
  if (KIND != ALU_CMP)
    WriteMem<SZ>(o.address, r);
  Use(KIND == ALU_CMP ? (SZ == 4 ? 12 : 8) : (SZ == 4 ? 20 : 12));
}

template<u32 KIND>
u32 CombineStatus(u32 current, u32 imm)
{
  if (KIND == ALU_OR)
    return current | imm;
  if (KIND == ALU_AND)
    return current & imm;
  return current ^ imm;
}

template<u32 KIND>
void OpImmediateToCCR(u32)
{
  const u32 imm = Fetch16() & 0x1F;
  SetCCR(CombineStatus<KIND>(GetSR() & 0x1F, imm));
  Use(20);
}

template<u32 KIND>
void OpImmediateToSR(u32)
{
  if (!RequireSupervisor())
    return;
  const u32 imm = Fetch16();
  SetSR(CombineStatus<KIND>(GetSR(), imm));
  Use(20);
}

enum BitKind : u32
{
  BIT_TST,
  BIT_CHG,
  BIT_CLR,
  BIT_SET,
};

template<u32 KIND>
ALWAYS_INLINE u32 ApplyBit(u32 v, u32 mask)
{
  // Z reports the bit as it was before the change; no other flag is touched. For BIT_TST the
  // returned value has the bit set and must be discarded, as OpBit does.
  S.not_z = v & mask;
  if (KIND == BIT_CHG)
    return v ^ mask;
  if (KIND == BIT_CLR)
    return v & ~mask;
  return v | mask;
}

// BTST/BCHG/BCLR/BSET: long on a data register, byte in memory.
template<u32 KIND, bool DYNAMIC>
void OpBit(u32 op)
{
  // The static form keeps the bit number in a word ahead of the address extension words. Bit
  // number 12 means bit 12 of a data register but, taken modulo 8, bit 4 of a memory byte.
  const u32 number = DYNAMIC ? S.d[(op >> 9) & 7] : Fetch16();
  const u32 code = SourceEA(op);
  const u32 reg = op & 7;
  if (code == EA_DN)
  {
    const u32 r = ApplyBit<KIND>(S.d[reg], 1u << (number & 31));
    if (KIND != BIT_TST)
      S.d[reg] = r;
    static constexpr u32 dynamic_cycles[4] = {6, 8, 10, 8};
    static constexpr u32 static_cycles[4] = {10, 12, 14, 12};
    Use(DYNAMIC ? dynamic_cycles[KIND] : static_cycles[KIND]);
    return;
  }
  const Operand o = Locate<1>(code, reg);
  // ReadOperand and not ReadMem, because BTST Dn,#imm is a valid form whose operand has no
  // address.
  const u32 r = ApplyBit<KIND>(ReadOperand<1>(o), 1u << (number & 7));
  if (KIND != BIT_TST)
    WriteMem<1>(o.address, r);
  Use(DYNAMIC ? (KIND == BIT_TST ? 4 : 8) : (KIND == BIT_TST ? 8 : 12));
}

// MOVEP: every other byte, high byte first.
void OpMovep(u32 op)
{
  const u32 dreg = (op >> 9) & 7;
  const u32 address = S.a[op & 7] + SignExtend<2>(Fetch16());
  const u32 bytes = (op & 0x40) ? 4 : 2;
  if (op & 0x80)
  {
    // Byte accesses at a stride of two reach an 8-bit device on one half of the bus. Storing the
    // long 0x11223344 at 0x1000 puts 0x11 at 0x1000, 0x22 at 0x1002, 0x33 at 0x1004 and 0x44 at
    // 0x1006.
    for (u32 i = 0; i < bytes; i++)
      Write8(address + 2 * i, S.d[dreg] >> (8 * (bytes - 1 - i)));
  }
  else
  {
    u32 v = 0;
    for (u32 i = 0; i < bytes; i++)
      v = (v << 8) | Read8(address + 2 * i);
    if (bytes == 4)
      S.d[dreg] = v;
    else
      SetD<2>(dreg, v);
  }
  Use(bytes == 4 ? 24 : 16);
}

template<u32 SZ>
void OpMove(u32 op)
{
  // The source is read completely, with its extension words and any change to An, before the
  // destination is worked out. The destination field has its register in bits 9 to 11 and its mode
  // in bits 6 to 8, the reverse of the source field.
  const u32 src = ReadEA<SZ>(SourceEA(op), op & 7);
  const u32 dreg = (op >> 9) & 7;
  const u32 dcode = EACodeOf((op >> 6) & 7, dreg);
  if (dcode == EA_DN)
  {
    SetD<SZ>(dreg, src);
  }
  else
  {
    // A predecrementing destination costs no more than (An).
    Use(EACycles<SZ>(dcode == EA_PREDEC ? static_cast<u32>(EA_IND) : dcode));
    WriteMem<SZ>(Address<SZ>(dcode, dreg), src);
  }
  Logic<SZ>(src);
  Use(4);
}

template<u32 SZ>
void OpMovea(u32 op)
{
  // A word source fills all 32 bits and no flag changes. The assignment comes last, so MOVEA.L
  // (A0)+,A0 keeps the value read and not the incremented address.
  S.a[(op >> 9) & 7] = SignExtend<SZ>(ReadEA<SZ>(SourceEA(op), op & 7));
  Use(4);
}

enum SingleKind : u32
{
  SINGLE_NEGX,
  SINGLE_CLR,
  SINGLE_NEG,
  SINGLE_NOT,
};

template<u32 SZ, u32 KIND>
ALWAYS_INLINE u32 ApplySingle(u32 v)
{
  switch (KIND)
  {
    case SINGLE_NEGX:
    {
      const u32 r = SubWithFlags<SZ>(v, 0, S.x, true);
      S.x = S.c;
      return r;
    }
    case SINGLE_CLR:
      Logic<SZ>(0);
      return 0;
    case SINGLE_NEG:
    {
      // Negation is 0 - v, so C and X are set for any non-zero v. Byte 0x80 has no positive
      // counterpart: it stays 0x80 and sets V.
      const u32 r = SubWithFlags<SZ>(v, 0, 0, false);
      S.x = S.c;
      return r;
    }
    default:
      Logic<SZ>(~v);
      return ~v & Mask<SZ>;
  }
}

template<u32 SZ, u32 KIND>
void OpSingle(u32 op)
{
  const u32 code = SourceEA(op);
  const u32 reg = op & 7;
  if (code == EA_DN)
  {
    SetD<SZ>(reg, ApplySingle<SZ, KIND>(S.d[reg] & Mask<SZ>));
    Use(SZ == 4 ? 6 : 4);
    return;
  }
  const Operand o = Locate<SZ>(code, reg);
  const u32 v = (KIND == SINGLE_CLR) ? 0 : ReadMem<SZ>(o.address);
  WriteMem<SZ>(o.address, ApplySingle<SZ, KIND>(v));
  Use(SZ == 4 ? 12 : 8);
}

// Reading SR is not privileged on the MC68000, so there is no RequireSupervisor call as in
// OpMoveToSR.
void OpMoveFromSR(u32 op)
{
  const u32 code = SourceEA(op);
  if (code == EA_DN)
  {
    SetD<2>(op & 7, GetSR());
    Use(6);
    return;
  }
  const Operand o = Locate<2>(code, op & 7);
  WriteMem<2>(o.address, GetSR());
  Use(8);
}

void OpMoveToCCR(u32 op)
{
  SetCCR(ReadEA<2>(SourceEA(op), op & 7) & 0x1F);
  Use(12);
}

void OpMoveToSR(u32 op)
{
  if (!RequireSupervisor())
    return;
  SetSR(ReadEA<2>(SourceEA(op), op & 7));
  Use(12);
}

void OpChk(u32 op)
{
  const s32 bound = static_cast<s16>(ReadEA<2>(SourceEA(op), op & 7));
  const s32 value = static_cast<s16>(S.d[(op >> 9) & 7]);
  if (value < 0 || value > bound)
  {
    // N tells the handler which bound failed, 1 for below zero and 0 for above the limit. It is
    // set before Exception so that the stacked SR carries it.
    S.n = value < 0 ? 1 : 0;
    Exception(VECTOR_CHK, 40);
    return;
  }
  Use(10);
}

void OpLea(u32 op)
{
  const u32 code = SourceEA(op);
  // The size argument has no effect here, since the decoder admits control modes only and those do
  // not step An. The same holds for PEA, JSR and JMP.
  S.a[(op >> 9) & 7] = Address<4>(code, op & 7);
  Use(s_lea_cycles[code]);
}

void OpPea(u32 op)
{
  const u32 code = SourceEA(op);
  Push32(Address<4>(code, op & 7));
  Use(s_pea_cycles[code]);
}

void OpSwap(u32 op)
{
  const u32 v = S.d[op & 7];
  const u32 r = (v >> 16) | (v << 16);
  S.d[op & 7] = r;
  Logic<4>(r);
  Use(4);
}

template<u32 SZ>
void OpExt(u32 op)
{
  u32& d = S.d[op & 7];
  if constexpr (SZ == 2)
  {
    // The upper word survives in the word form: 0x123400F0 becomes 0x1234FFF0. d refers to the
    // register that SetD has just changed, so the flags below see the new value.
    SetD<2>(op & 7, SignExtend<1>(d));
    Logic<2>(d);
  }
  else
  {
    d = SignExtend<2>(d);
    Logic<4>(d);
  }
  Use(4);
}

// Decimal add and subtract of bytes with X; Z only ever cleared.
template<bool SUBTRACT>
u32 DecimalOp(u32 src, u32 dst)
{
  u32 r;
  if (SUBTRACT)
  {
    // A borrow wraps the unsigned value far above 9, so one comparison catches it. For 0x12 - 0x05
    // the digits give -3, corrected to -9, and adding 0x10 yields 0x07. For 0x00 - 0x01 the result
    // stays wrapped, which sets C, and adding 0xA0 yields 0x99.
    r = (dst & 0x0F) - (src & 0x0F) - S.x;
    if (r > 9)
      r -= 6;
    r += (dst & 0xF0) - (src & 0xF0);
    S.c = (r > 0x99) ? 1 : 0;
    if (S.c)
      r += 0xA0;
  }
  else
  {
    // For 0x48 + 0x35 the low digits give 13, corrected to 0x13, and the tens bring it to 0x83.
    // For 0x99 + 0x01 the sum is 0xA0, above 0x99, so C is set and 0x00 remains.
    r = (src & 0x0F) + (dst & 0x0F) + S.x;
    if (r > 9)
      r += 6;
    r += (src & 0xF0) + (dst & 0xF0);
    S.c = (r > 0x99) ? 1 : 0;
    if (S.c)
      r -= 0xA0;
  }
  r &= 0xFF;
  S.x = S.c;
  S.n = (r >> 7) & 1;
  S.v = 0;
  S.not_z |= r;
  return r;
}

void OpNbcd(u32 op)
{
  const u32 code = SourceEA(op);
  if (code == EA_DN)
  {
    // The operand is subtracted from zero together with X: 0x25 with X clear gives 0x75 and sets
    // C, its ten's complement.
    SetD<1>(op & 7, DecimalOp<true>(S.d[op & 7] & 0xFF, 0));
    Use(6);
    return;
  }
  const Operand o = Locate<1>(code, op & 7);
  WriteMem<1>(o.address, DecimalOp<true>(ReadMem<1>(o.address), 0));
  Use(8);
}

template<bool SUBTRACT>
void OpDecimalReg(u32 op)
{
  const u32 ry = (op >> 9) & 7;
  SetD<1>(ry, DecimalOp<SUBTRACT>(S.d[op & 7] & 0xFF, S.d[ry] & 0xFF));
  Use(6);
}

template<bool SUBTRACT>
void OpDecimalMem(u32 op)
{
  // Predecrement lets a loop walk a packed number from its last, least significant byte upward in
  // weight. The source steps first, so when both fields name one register the destination is the
  // byte just below the source.
  const u32 src = Read8(Address<1>(EA_PREDEC, op & 7));
  const u32 dst_address = Address<1>(EA_PREDEC, (op >> 9) & 7);
  Write8(dst_address, DecimalOp<SUBTRACT>(src, Read8(dst_address)));
  Use(18);
}

template<u32 SZ>
void OpTst(u32 op)
{
  Logic<SZ>(ReadEA<SZ>(SourceEA(op), op & 7));
  Use(4);
}

void OpTas(u32 op)
{
  const u32 code = SourceEA(op);
  if (code == EA_DN)
  {
    Logic<1>(S.d[op & 7]);
    S.d[op & 7] |= 0x80;
    Use(4);
    return;
  }
  const Operand o = Locate<1>(code, op & 7);
  const u32 v = ReadMem<1>(o.address);
  // The flags describe the byte before bit 7 is set; N clear therefore means that this instruction
  // was the one to set it.
  Logic<1>(v);
  WriteMem<1>(o.address, v | 0x80);
  Use(14);
}

u32& RegisterByIndex(u32 index)
{
  // This is the order of the MOVEM mask bits, D0 to D7 and then A0 to A7. A reference is returned
  // so that the load form can assign through it.
  return index < 8 ? S.d[index] : S.a[index - 8];
}

template<u32 SZ>
void OpMovemToMemory(u32 op)
{
  const u32 mask = Fetch16();
  const u32 code = SourceEA(op);
  const u32 reg = op & 7;
  u32 count = 0;
  if (code == EA_PREDEC)
  {
    // The list is reversed: bit 0 is A7. A stored An is its value before the instruction.
    u32 address = S.a[reg];
    for (u32 i = 0; i < 16; i++)
    {
      if (!(mask & (1u << i)))
        continue;
      // With mask 0x8001, A7 goes to the higher address and D0 to the lower. The registers thus
      // lie in memory in the same ascending order as with the other modes, and a postincrement
      // MOVEM reads them back.
      address -= SZ;
      WriteMem<SZ>(address, RegisterByIndex(15 - i));
      count++;
    }
    S.a[reg] = address;
  }
  else
  {
    u32 address = Address<SZ>(code, reg);
    for (u32 i = 0; i < 16; i++)
    {
      if (!(mask & (1u << i)))
        continue;
      WriteMem<SZ>(address, RegisterByIndex(i));
      address += SZ;
      count++;
    }
  }
  Use(s_movem_to_mem_cycles[code] + count * (SZ == 4 ? 8 : 4));
}

template<u32 SZ>
void OpMovemToRegisters(u32 op)
{
  const u32 mask = Fetch16();
  const u32 code = SourceEA(op);
  const u32 reg = op & 7;
  u32 address = (code == EA_POSTINC) ? S.a[reg] : Address<SZ>(code, reg);
  u32 count = 0;
  for (u32 i = 0; i < 16; i++)
  {
    if (!(mask & (1u << i)))
      continue;
    // A word load is sign-extended over the whole register, for data registers too, unlike a plain
    // word move to Dn.
    RegisterByIndex(i) = SignExtend<SZ>(ReadMem<SZ>(address));
    address += SZ;
    count++;
  }
  // Written after the loop, so if An is in the list too, the final address replaces the value
  // loaded for it.
  if (code == EA_POSTINC)
    S.a[reg] = address;
  Use(s_movem_to_reg_cycles[code] + count * (SZ == 4 ? 8 : 4));
}

void OpTrap(u32 op)
{
  Exception(VECTOR_TRAP_BASE + (op & 15), 34);
}

void OpLink(u32 op)
{
  const u32 displacement = SignExtend<2>(Fetch16());
  u32& an = S.a[op & 7];
  // With A7 = 0x1000, LINK A6,#-8 stores the old A6 at 0xFFC, makes A6 = 0xFFC and leaves A7 =
  // 0xFF4, which opens 8 bytes of locals below the saved pointer.
  Push32(an);
  an = S.a[7];
  S.a[7] += displacement;
  Use(16);
}

void OpUnlk(u32 op)
{
  // Resetting A7 first discards the locals in one step, whatever was pushed since LINK. An is
  // written last, so UNLK A7 ends with the popped value.
  S.a[7] = S.a[op & 7];
  S.a[op & 7] = Pop32();
  Use(12);
}

void OpMoveUsp(u32 op)
{
  if (!RequireSupervisor())
    return;
  // The privilege check has passed, so the user stack pointer is in its saved copy and A7 is the
  // supervisor one.
  if (op & 8)
    S.a[op & 7] = S.usp;
  else
    S.usp = S.a[op & 7];
  Use(4);
}

void OpReset(u32)
{
  if (!RequireSupervisor())
    return;
  Use(132);
}

void OpNop(u32)
{
  Use(4);
}

void OpStop(u32)
{
  if (!RequireSupervisor())
    return;
  // The new SR decides which interrupts can end the stop, because Execute keeps comparing the
  // input level with this mask. PC is already past the operand, so an interrupt handler returns to
  // the next instruction.
  SetSR(Fetch16());
  S.stopped |= STOPPED_BY_INSTRUCTION;
  Use(4);
}

void OpRte(u32)
{
  if (!RequireSupervisor())
    return;
  const u32 sr = Pop16();
  // Both pops have to finish before SetSR, since a cleared S bit switches A7 to the user stack.
  S.pc = Pop32();
  SetSR(sr);
  Use(20);
}

void OpRts(u32)
{
  S.pc = Pop32();
  Use(16);
}

void OpTrapv(u32)
{
  if (S.v)
    Exception(VECTOR_TRAPV, 34);
  else
    Use(4);
}

void OpRtr(u32)
{
  const u32 ccr = Pop16();
  S.pc = Pop32();
  SetCCR(ccr & 0x1F);
  Use(20);
}

void OpJsr(u32 op)
{
  const u32 code = SourceEA(op);
  // The target comes before the push for two reasons: its extension words must be consumed so that
  // PC is the return address, and a target based on A7 must use the value from before the push.
  const u32 target = Address<4>(code, op & 7);
  Push32(S.pc);
  S.pc = target;
  Use(s_jsr_cycles[code]);
}

void OpJmp(u32 op)
{
  const u32 code = SourceEA(op);
  S.pc = Address<4>(code, op & 7);
  Use(s_jmp_cycles[code]);
}

template<u32 SZ, bool SUBTRACT>
void OpQuick(u32 op)
{
  // The three-bit field cannot hold 8, so 0 stands for it.
  const u32 data = ((op >> 9) & 7) ? ((op >> 9) & 7) : 8;
  const u32 code = SourceEA(op);
  const u32 reg = op & 7;
  if (code == EA_AN)
  {
    S.a[reg] = SUBTRACT ? S.a[reg] - data : S.a[reg] + data; // whole register, flags untouched
    Use(8);
    return;
  }
  constexpr u32 kind = SUBTRACT ? ALU_SUB : ALU_ADD;
  if (code == EA_DN)
  {
    SetD<SZ>(reg, Alu<SZ, kind>(data, S.d[reg] & Mask<SZ>));
    Use(SZ == 4 ? 8 : 4);
    return;
  }
  const Operand o = Locate<SZ>(code, reg);
  WriteMem<SZ>(o.address, Alu<SZ, kind>(data, ReadMem<SZ>(o.address)));
  Use(SZ == 4 ? 12 : 8);
}

void OpScc(u32 op)
{
  const bool taken = Condition((op >> 8) & 15);
  const u32 code = SourceEA(op);
  if (code == EA_DN)
  {
    SetD<1>(op & 7, taken ? 0xFF : 0);
    Use(taken ? 6 : 4);
    return;
  }
  const Operand o = Locate<1>(code, op & 7);
  WriteMem<1>(o.address, taken ? 0xFF : 0);
  Use(8);
}

void OpDbcc(u32 op)
{
  if (Condition((op >> 8) & 15))
  {
    // When the condition holds, the counter is left alone and the unread displacement word is
    // skipped.
    S.pc += 2;
    Use(12);
    return;
  }
  const u32 reg = op & 7;
  const u32 count = (S.d[reg] - 1) & 0xFFFF;
  SetD<2>(reg, count);
  // The loop ends when the low word passes from 0 to 0xFFFF, so a start value of 3 runs the body
  // four times. The upper word of Dn takes no part.
  if (count == 0xFFFF)
  {
    S.pc += 2;
    Use(14);
    return;
  }
  const u32 base = S.pc;
  S.pc = base + SignExtend<2>(Fetch16());
  Use(10);
}

void OpBranch(u32 op)
{
  const u32 cc = (op >> 8) & 15;
  // Both displacement sizes count from the word after the opcode, so this is saved before a word
  // displacement is fetched. Opcode 0x60FE has displacement -2 and branches to itself.
  const u32 base = S.pc;
  u32 displacement = SignExtend<1>(op);
  const bool word = (op & 0xFF) == 0;
  if (word)
    displacement = SignExtend<2>(Fetch16());
  if (cc == 1) // BSR
  {
    // By now a word displacement has been fetched, so the pushed PC is the return address for
    // either length.
    Push32(S.pc);
    S.pc = base + displacement;
    Use(18);
    return;
  }
  if (Condition(cc))
  {
    S.pc = base + displacement;
    Use(10);
    return;
  }
  Use(word ? 12 : 8);
}

void OpMoveq(u32 op)
{
  const u32 v = SignExtend<1>(op);
  S.d[(op >> 9) & 7] = v;
  Logic<4>(v);
  Use(4);
}

// OR/AND/SUB/ADD/CMP <ea>,Dn
template<u32 SZ, u32 KIND>
void OpToRegister(u32 op)
{
  const u32 code = SourceEA(op);
  const u32 src = ReadEA<SZ>(code, op & 7);
  const u32 dn = (op >> 9) & 7;
  const u32 r = Alu<SZ, KIND>(src, S.d[dn] & Mask<SZ>);
  if (KIND != ALU_CMP)
    SetD<SZ>(dn, r);
  if (SZ != 4)
    Use(4);
  else if (KIND == ALU_CMP)
    Use(6);
  else
    Use((code == EA_DN || code == EA_AN || code == EA_IMM) ? 8 : 6);
}

// OR/AND/SUB/ADD/EOR Dn,<ea>
template<u32 SZ, u32 KIND>
void OpToEA(u32 op)
{
  const u32 src = S.d[(op >> 9) & 7] & Mask<SZ>;
  const u32 code = SourceEA(op);
  const u32 reg = op & 7;
  // Of the kinds that use this handler, only EOR is decoded with a data register as destination;
  // for the others that encoding belongs to ADDX, SUBX, ABCD, SBCD or EXG, or to no instruction.
  if (code == EA_DN)
  {
    SetD<SZ>(reg, Alu<SZ, KIND>(src, S.d[reg] & Mask<SZ>));
    Use(SZ == 4 ? 8 : 4);
    return;
  }
  const Operand o = Locate<SZ>(code, reg);
  WriteMem<SZ>(o.address, Alu<SZ, KIND>(src, ReadMem<SZ>(o.address)));
  Use(SZ == 4 ? 12 : 8);
}

// ADDA/SUBA/CMPA: the source is sign-extended and the whole address register used.
template<u32 SZ, u32 KIND>
void OpAddressArith(u32 op)
{
  const u32 code = SourceEA(op);
  // The source is read before the register is used, so ADDA.L (A0)+,A0 adds to the already
  // incremented A0. CMPA.W compares all 32 bits after the extension and is the only kind here,
  // with CMPA.L, to change flags.
  const u32 src = SignExtend<SZ>(ReadEA<SZ>(code, op & 7));
  u32& an = S.a[(op >> 9) & 7];
  if (KIND == ALU_ADD)
    an += src;
  else if (KIND == ALU_SUB)
    an -= src;
  else
    SubWithFlags<4>(src, an, 0, false);
  if (KIND == ALU_CMP)
    Use(6);
  else if (SZ == 2)
    Use(8);
  else
    Use((code == EA_DN || code == EA_AN || code == EA_IMM) ? 8 : 6);
}

template<u32 SZ, bool SUBTRACT>
u32 ExtendedOp(u32 src, u32 dst)
{
  // X carries between the parts of a long number: 0xFFFFFFFF + 1 leaves 0 with X = 1, and the next
  // higher pair 0 + 0 then becomes 1. Z is only cleared along the way, so a program sets it before
  // the first step.
  const u32 r = SUBTRACT ? SubWithFlags<SZ>(src, dst, S.x, true) : AddWithFlags<SZ>(src, dst, S.x, true);
  S.x = S.c;
  return r;
}

template<u32 SZ, bool SUBTRACT>
void OpExtendedReg(u32 op)
{
  const u32 ry = (op >> 9) & 7;
  SetD<SZ>(ry, ExtendedOp<SZ, SUBTRACT>(S.d[op & 7] & Mask<SZ>, S.d[ry] & Mask<SZ>));
  Use(SZ == 4 ? 8 : 4);
}

template<u32 SZ, bool SUBTRACT>
void OpExtendedMem(u32 op)
{
  const u32 src = ReadMem<SZ>(Address<SZ>(EA_PREDEC, op & 7));
  const u32 dst_address = Address<SZ>(EA_PREDEC, (op >> 9) & 7);
  WriteMem<SZ>(dst_address, ExtendedOp<SZ, SUBTRACT>(src, ReadMem<SZ>(dst_address)));
  Use(SZ == 4 ? 30 : 18);
}

template<u32 SZ>
void OpCmpm(u32 op)
{
  // The two reads are separate statements because each one steps its register. If both fields name
  // the same register, two consecutive elements are compared.
  const u32 src = ReadMem<SZ>(Address<SZ>(EA_POSTINC, op & 7));
  const u32 dst = ReadMem<SZ>(Address<SZ>(EA_POSTINC, (op >> 9) & 7));
  SubWithFlags<SZ>(src, dst, 0, false);
  Use(SZ == 4 ? 20 : 12);
}

void OpMulu(u32 op)
{
  const u32 src = ReadEA<2>(SourceEA(op), op & 7);
  u32& d = S.d[(op >> 9) & 7];
  // The largest product, 0xFFFF * 0xFFFF = 0xFFFE0001, fits 32 bits, so V and C can simply be
  // cleared. The time grows by 2 for each set bit of the source: 0x0005 costs 42 beyond the
  // operand fetch.
  d = (d & 0xFFFF) * src;
  Logic<4>(d);
  Use(38 + 2 * static_cast<u32>(__builtin_popcount(src)));
}

void OpMuls(u32 op)
{
  const u32 src = ReadEA<2>(SourceEA(op), op & 7);
  u32& d = S.d[(op >> 9) & 7];
  // Both factors fit 16 bits, so the product of their extensions is exact in 32.
  d = SignExtend<2>(src) * SignExtend<2>(d);
  Logic<4>(d);
  // Two cycles per 01 or 10 pair in the multiplier with a 0 appended.
  Use(38 + 2 * static_cast<u32>(__builtin_popcount((src ^ (src << 1)) & 0xFFFF)));
}

// Quotient too large: V set, the register unchanged.
void DivideOverflow()
{
  // Z keeps its earlier value, and X is not affected by division at all.
  S.v = 1;
  S.n = 1;
  S.c = 0;
}

void OpDivu(u32 op)
{
  const u32 divisor = ReadEA<2>(SourceEA(op), op & 7);
  if (divisor == 0)
  {
    Exception(VECTOR_ZERO_DIVIDE, 38);
    return;
  }
  u32& d = S.d[(op >> 9) & 7];
  const u32 quotient = d / divisor;
  // Charged before the range check, so an overflowing division costs the same as a successful one.
  Use(140);
  if (quotient > 0xFFFF)
  {
    DivideOverflow();
    return;
  }
  // The remainder goes in the high word and the quotient in the low one: 0x00010003 / 2 gives
  // quotient 0x8001 and remainder 1, stored as 0x00018001. N follows bit 15 of the quotient even
  // though the division is unsigned.
  d = ((d % divisor) << 16) | quotient;
  Logic<2>(quotient);
}

// Worked on magnitudes in unsigned arithmetic, so 0x80000000 / -1 is an ordinary overflow.
void OpDivs(u32 op)
{
  const u32 divisor = SignExtend<2>(ReadEA<2>(SourceEA(op), op & 7));
  if (divisor == 0)
  {
    Exception(VECTOR_ZERO_DIVIDE, 38);
    return;
  }
  u32& d = S.d[(op >> 9) & 7];
  const bool dividend_negative = (d >> 31) != 0;
  const bool divisor_negative = (divisor >> 31) != 0;
  const u32 dividend_magnitude = dividend_negative ? 0u - d : d;
  const u32 divisor_magnitude = divisor_negative ? 0u - divisor : divisor;
  const u32 quotient_magnitude = dividend_magnitude / divisor_magnitude;
  const u32 remainder_magnitude = dividend_magnitude % divisor_magnitude;
  const bool quotient_negative = dividend_negative != divisor_negative;
  Use(158);
  // The signed word range is lopsided: -32768 fits but +32768 does not, so the limit on the
  // magnitude depends on the sign of the quotient.
  if (quotient_magnitude > (quotient_negative ? 0x8000u : 0x7FFFu))
  {
    DivideOverflow();
    return;
  }
  const u32 quotient = quotient_negative ? 0u - quotient_magnitude : quotient_magnitude;
  // The remainder takes the sign of the dividend: -7 / 2 gives quotient -3 and remainder -1,
  // stored as 0xFFFFFFFD.
  const u32 remainder = dividend_negative ? 0u - remainder_magnitude : remainder_magnitude;
  d = (remainder << 16) | (quotient & 0xFFFF);
  Logic<2>(quotient);
}

void OpExg(u32 op)
{
  const u32 rx = (op >> 9) & 7;
  const u32 ry = op & 7;
  // 0x08 exchanges two data registers, 0x09 two address registers, and the one other value the
  // decoder admits, 0x11, a data register with an address register.
  switch ((op >> 3) & 0x1F)
  {
    case 0x08:
      std::swap(S.d[rx], S.d[ry]);
      break;
    case 0x09:
      std::swap(S.a[rx], S.a[ry]);
      break;
    default:
      std::swap(S.d[rx], S.a[ry]);
      break;
  }
  Use(6);
}

enum ShiftKind : u32
{
  SHIFT_AS,
  SHIFT_LS,
  SHIFT_ROX,
  SHIFT_RO,
};

// Shifts and rotates by any count 0-63; sets every flag.
template<u32 SZ, u32 KIND, bool LEFT>
u32 Shift(u32 v, u32 count)
{
  constexpr u32 bits = SZ * 8;
  constexpr u64 mask = Mask<SZ>;
  u32 r = v;
  u32 carry = 0;
  u32 overflow = 0;
  if (KIND == SHIFT_ROX)
  {
    u32 x = S.x;
    // X is an extra bit in the ring, so a byte comes back to its start after 9 steps and not 8.
    // With a count of 0 the loop does not run and C becomes a copy of X.
    for (u32 i = count % (bits + 1); i > 0; i--)
    {
      const u32 out = LEFT ? (r >> (bits - 1)) & 1 : r & 1;
      r = LEFT ? static_cast<u32>(((static_cast<u64>(r) << 1) | x) & mask) : (r >> 1) | (x << (bits - 1));
      x = out;
    }
    S.x = x;
    carry = x;
  }
  else if (KIND == SHIFT_RO)
  {
    const u32 n = count % bits;
    // Skipping n = 0 avoids shifting a long by 32, which C++ leaves undefined. A byte rotated by 8
    // is unchanged but still sets C from the bit that moved last; a count of 0 clears C. X is not
    // touched.
    if (n != 0)
    {
      r = LEFT ? static_cast<u32>(((static_cast<u64>(v) << n) | (v >> (bits - n))) & mask)
               : static_cast<u32>(((v >> n) | (static_cast<u64>(v) << (bits - n))) & mask);
    }
    if (count != 0)
      carry = LEFT ? (r & 1) : (r >> (bits - 1)) & 1;
  }
  else if (count != 0)
  {
    if (LEFT)
    {
      r = count < bits ? static_cast<u32>((static_cast<u64>(v) << count) & mask) : 0;
      // A count equal to the operand width still pushes the lowest bit out into C; beyond that
      // only zeroes leave.
      carry = count <= bits ? (v >> (bits - count)) & 1 : 0;
      if (KIND == SHIFT_AS)
      {
        // V: the sign changed at some point: the top count+1 bits were not all equal, or,
        // once every bit has passed the sign, any bit was set.
        if (count < bits)
        {
          // For a byte shifted by 1 the mask is 0xC0. 0x40 has just one of those two bits set and
          // becomes 0x80, so V is set; 0xC0 has both, becomes 0x80 and leaves V clear.
          const u32 top = static_cast<u32>((mask << (bits - count - 1)) & mask);
          overflow = ((v & top) != 0 && (v & top) != top) ? 1 : 0;
        }
        else
        {
          overflow = (v != 0) ? 1 : 0;
        }
      }
    }
    else if (KIND == SHIFT_AS)
    {
      const s64 sv = static_cast<s32>(SignExtend<SZ>(v));
      // Limiting the shift gives the right answer for larger counts too, since by then just copies
      // of the sign remain. The 64-bit value makes a shift by 32 well defined, and the count is at
      // least 1 here, so shift - 1 is not negative.
      const u32 shift = count < bits ? count : bits;
      r = static_cast<u32>((sv >> shift) & static_cast<s64>(mask));
      carry = static_cast<u32>((sv >> (shift - 1)) & 1);
    }
    else
    {
      r = count < bits ? v >> count : 0;
      carry = count <= bits ? (v >> (count - 1)) & 1 : 0;
    }
    // Reached for a non-zero count only, so a shift by 0 clears C but keeps X.
    S.x = carry;
  }
  SetNZ<SZ>(r);
  S.v = overflow;
  S.c = carry;
  return r;
}

template<u32 SZ, u32 KIND, bool LEFT>
void OpShiftRegister(u32 op)
{
  const u32 field = (op >> 9) & 7;
  // A count from a register is taken modulo 64, so 70 shifts by 6. An immediate field of 0 means
  // 8.
  const u32 count = (op & 0x20) ? (S.d[field] & 63) : (field ? field : 8);
  const u32 reg = op & 7;
  SetD<SZ>(reg, Shift<SZ, KIND, LEFT>(S.d[reg] & Mask<SZ>, count));
  // The time follows the count before any reduction to the operand width: a byte rotated by 40 is
  // charged 6 + 80 although the result is that of a rotation by 0.
  Use((SZ == 4 ? 8 : 6) + 2 * count);
}

template<u32 KIND, bool LEFT>
void OpShiftMemory(u32 op)
{
  const Operand o = Locate<2>(SourceEA(op), op & 7);
  WriteMem<2>(o.address, Shift<2, KIND, LEFT>(ReadMem<2>(o.address), 1));
  Use(8);
}

// Decoding.

#define BY_SIZE(size, fn, ...) ((size) == 1 ? &fn<1, ##__VA_ARGS__> : (size) == 2 ? &fn<2, ##__VA_ARGS__> : &fn<4, ##__VA_ARGS__>)

constexpr u32 SizeFromBits(u32 bits)
{
  // The pattern 3 is no size and also comes out as 4, so callers have to sort out what it means in
  // their group before using the result.
  return bits == 0 ? 1 : (bits == 1 ? 2 : 4);
}

template<u32 KIND>
Handler ImmediateBySize(u32 size)
{
  return BY_SIZE(size, OpImmediate, KIND);
}

template<u32 KIND>
Handler BitOp(bool dynamic)
{
  return dynamic ? &OpBit<KIND, true> : &OpBit<KIND, false>;
}

Handler BitOpByKind(u32 kind, bool dynamic)
{
  switch (kind)
  {
    case BIT_TST:
      return BitOp<BIT_TST>(dynamic);
    case BIT_CHG:
      return BitOp<BIT_CHG>(dynamic);
    case BIT_CLR:
      return BitOp<BIT_CLR>(dynamic);
    default:
      return BitOp<BIT_SET>(dynamic);
  }
}

Handler DecodeGroup0(u32 op, u32 code, auto ea_ok)
{
  // These words carry the immediate kind in their address field, which the general ORI, ANDI and
  // EORI check would refuse, so they are matched first.
  switch (op)
  {
    case 0x003C:
      return &OpImmediateToCCR<ALU_OR>;
    case 0x007C:
      return &OpImmediateToSR<ALU_OR>;
    case 0x023C:
      return &OpImmediateToCCR<ALU_AND>;
    case 0x027C:
      return &OpImmediateToSR<ALU_AND>;
    case 0x0A3C:
      return &OpImmediateToCCR<ALU_EOR>;
    case 0x0A7C:
      return &OpImmediateToSR<ALU_EOR>;
    default:
      break;
  }
  const u32 size_bits = (op >> 6) & 3;
  if (op & 0x0100)
  {
    // An address register cannot be the target of a bit operation, and MOVEP takes over that slot.
    if (code == EA_AN)
      return &OpMovep;
    // size_bits doubles as the BitKind. A plain test writes nothing, so it also accepts
    // PC-relative operands, and in this dynamic form an immediate too.
    if (!ea_ok(size_bits == BIT_TST ? EA_DATA : EA_DATA_ALT))
      return nullptr;
    return BitOpByKind(size_bits, true);
  }
  const u32 kind = (op >> 9) & 7;
  if (kind == 4)
  {
    if (!ea_ok(size_bits == BIT_TST ? (EA_DATA & ~Bit(EA_IMM)) : EA_DATA_ALT))
      return nullptr;
    return BitOpByKind(size_bits, false);
  }
  if (size_bits == 3 || !ea_ok(EA_DATA_ALT))
    return nullptr;
  const u32 size = SizeFromBits(size_bits);
  switch (kind)
  {
    case 0:
      return ImmediateBySize<ALU_OR>(size);
    case 1:
      return ImmediateBySize<ALU_AND>(size);
    case 2:
      return ImmediateBySize<ALU_SUB>(size);
    case 3:
      return ImmediateBySize<ALU_ADD>(size);
    case 5:
      return ImmediateBySize<ALU_EOR>(size);
    case 6:
      return ImmediateBySize<ALU_CMP>(size);
    default:
      return nullptr;
  }
}

Handler DecodeMove(u32 op, u32 code)
{
  // MOVE has its own size code in the top bits: 1 is byte, 3 is word and 2 is long. Entry 0 is not
  // reached, since group 0 has its own decoder.
  static constexpr u32 sizes[4] = {0, 1, 4, 2};
  const u32 size = sizes[op >> 12];
  const u32 dcode = EACodeOf((op >> 6) & 7, (op >> 9) & 7);
  if (code == EA_INVALID || (size == 1 && code == EA_AN))
    return nullptr;
  if (dcode == EA_AN)
    return size == 1 ? nullptr : (size == 2 ? &OpMovea<2> : &OpMovea<4>);
  if (dcode == EA_INVALID || !(EA_DATA_ALT & Bit(dcode)))
    return nullptr;
  return BY_SIZE(size, OpMove);
}

Handler DecodeSpecial4E(u32 op)
{
  // Dropping the low three bits matches a register number at once. TRAP needs two such rows for
  // its 16 vectors, and MOVE USP has one row for each direction.
  switch (op & 0xFFF8)
  {
    case 0x4E40:
    case 0x4E48:
      return &OpTrap;
    case 0x4E50:
      return &OpLink;
    case 0x4E58:
      return &OpUnlk;
    case 0x4E60:
    case 0x4E68:
      return &OpMoveUsp;
    default:
      break;
  }
  switch (op)
  {
    case 0x4E70:
      return &OpReset;
    case 0x4E71:
      return &OpNop;
    case 0x4E72:
      return &OpStop;
    case 0x4E73:
      return &OpRte;
    case 0x4E75:
      return &OpRts;
    case 0x4E76:
      return &OpTrapv;
    case 0x4E77:
      return &OpRtr;
    default:
      return nullptr;
  }
}

template<u32 KIND>
Handler SingleBySize(u32 size)
{
  return BY_SIZE(size, OpSingle, KIND);
}

Handler DecodeGroup4(u32 op, u32 code, auto ea_ok)
{
  const u32 size_bits = (op >> 6) & 3;
  if ((op & 0x01C0) == 0x01C0)
    return ea_ok(EA_CONTROL) ? &OpLea : nullptr;
  if ((op & 0x01C0) == 0x0180)
    return ea_ok(EA_DATA) ? &OpChk : nullptr;
  // LEA and CHK have been taken out above; the other words with bit 8 set in this group are
  // illegal.
  if (op & 0x0100)
    return nullptr;
  const u32 size = SizeFromBits(size_bits);
  switch ((op >> 8) & 0xF)
  {
    case 0x0:
      if (!ea_ok(EA_DATA_ALT))
        return nullptr;
      return size_bits == 3 ? &OpMoveFromSR : SingleBySize<SINGLE_NEGX>(size);
    case 0x2:
      if (size_bits == 3 || !ea_ok(EA_DATA_ALT))
        return nullptr;
      return SingleBySize<SINGLE_CLR>(size);
    case 0x4:
      if (size_bits == 3)
        return ea_ok(EA_DATA) ? &OpMoveToCCR : nullptr;
      return ea_ok(EA_DATA_ALT) ? SingleBySize<SINGLE_NEG>(size) : nullptr;
    case 0x6:
      if (size_bits == 3)
        return ea_ok(EA_DATA) ? &OpMoveToSR : nullptr;
      return ea_ok(EA_DATA_ALT) ? SingleBySize<SINGLE_NOT>(size) : nullptr;
    case 0x8:
      switch (size_bits)
      {
        case 0:
          return ea_ok(EA_DATA_ALT) ? &OpNbcd : nullptr;
        case 1:
          // Register forms share the encoding of memory forms: SWAP sits in the Dn slot of PEA,
          // and EXT in that of MOVEM, where bit 6 chooses word or long.
          if (code == EA_DN)
            return &OpSwap;
          return ea_ok(EA_CONTROL) ? &OpPea : nullptr;
        default:
          if (code == EA_DN)
            return size_bits == 2 ? &OpExt<2> : &OpExt<4>;
          if (!ea_ok(EA_CONTROL_ALT | Bit(EA_PREDEC)))
            return nullptr;
          return size_bits == 2 ? &OpMovemToMemory<2> : &OpMovemToMemory<4>;
      }
    case 0xA:
      if (op == 0x4AFC)
        return &OpIllegal;
      if (!ea_ok(EA_DATA_ALT))
        return nullptr;
      return size_bits == 3 ? &OpTas : BY_SIZE(size, OpTst);
    case 0xC:
      if (size_bits < 2 || !ea_ok(EA_CONTROL | Bit(EA_POSTINC)))
        return nullptr;
      return size_bits == 2 ? &OpMovemToRegisters<2> : &OpMovemToRegisters<4>;
    case 0xE:
      if (size_bits == 1)
        return DecodeSpecial4E(op);
      if (size_bits == 2)
        return ea_ok(EA_CONTROL) ? &OpJsr : nullptr;
      if (size_bits == 3)
        return ea_ok(EA_CONTROL) ? &OpJmp : nullptr;
      return nullptr;
    default:
      return nullptr;
  }
}

Handler DecodeGroup5(u32 op, u32 code, auto ea_ok)
{
  const u32 size_bits = (op >> 6) & 3;
  if (size_bits == 3)
  {
    // Scc cannot write an address register, so that slot encodes DBcc.
    if (code == EA_AN)
      return &OpDbcc;
    return ea_ok(EA_DATA_ALT) ? &OpScc : nullptr;
  }
  const u32 size = SizeFromBits(size_bits);
  if (!ea_ok(EA_ALTERABLE) || (size == 1 && code == EA_AN))
    return nullptr;
  if (op & 0x0100)
    return BY_SIZE(size, OpQuick, true);
  return BY_SIZE(size, OpQuick, false);
}

template<u32 KIND>
Handler DecodeArithmetic(u32 op, u32 code, auto ea_ok)
{
  const u32 opmode = (op >> 6) & 7;
  const u32 size = SizeFromBits(opmode & 3);
  if (opmode < 3)
  {
    // An address register can be a source for ADD, SUB and CMP, but not for the logical operations
    // and not as a byte.
    const u32 allowed = (KIND == ALU_OR || KIND == ALU_AND) ? EA_DATA : EA_ALL;
    if (!ea_ok(allowed) || (size == 1 && code == EA_AN))
      return nullptr;
    return BY_SIZE(size, OpToRegister, KIND);
  }
  if (KIND == ALU_EOR)
    return ea_ok(EA_DATA_ALT) ? BY_SIZE(size, OpToEA, KIND) : nullptr;
  // Dn is refused as a destination because the register form is encoded the other way round, with
  // <ea> as the source.
  return ea_ok(EA_MEM_ALT) ? BY_SIZE(size, OpToEA, KIND) : nullptr;
}

template<bool SUBTRACT>
Handler DecodeAddSub(u32 op, u32 code, auto ea_ok)
{
  constexpr u32 kind = SUBTRACT ? ALU_SUB : ALU_ADD;
  const u32 opmode = (op >> 6) & 7;
  if (opmode == 3 || opmode == 7)
  {
    if (!ea_ok(EA_ALL))
      return nullptr;
    return opmode == 3 ? &OpAddressArith<2, kind> : &OpAddressArith<4, kind>;
  }
  // These slots are ADDX and SUBX and must be picked out first: DecodeArithmetic would reject both
  // kinds and make them illegal.
  if (opmode >= 4 && (code == EA_DN || code == EA_AN))
  {
    const u32 size = SizeFromBits(opmode & 3);
    if (code == EA_DN)
      return BY_SIZE(size, OpExtendedReg, SUBTRACT);
    return BY_SIZE(size, OpExtendedMem, SUBTRACT);
  }
  return DecodeArithmetic<kind>(op, code, ea_ok);
}

Handler DecodeGroup8(u32 op, u32 code, auto ea_ok)
{
  const u32 opmode = (op >> 6) & 7;
  if (opmode == 3)
    return ea_ok(EA_DATA) ? &OpDivu : nullptr;
  if (opmode == 7)
    return ea_ok(EA_DATA) ? &OpDivs : nullptr;
  if (opmode == 4 && code == EA_DN)
    return &OpDecimalReg<true>;
  if (opmode == 4 && code == EA_AN)
    return &OpDecimalMem<true>;
  return DecodeArithmetic<ALU_OR>(op, code, ea_ok);
}

Handler DecodeGroupB(u32 op, u32 code, auto ea_ok)
{
  const u32 opmode = (op >> 6) & 7;
  if (opmode == 3 || opmode == 7)
  {
    if (!ea_ok(EA_ALL))
      return nullptr;
    return opmode == 3 ? &OpAddressArith<2, ALU_CMP> : &OpAddressArith<4, ALU_CMP>;
  }
  // Dn to <ea> has no address-register form, so those slots hold CMPM; the remaining opmodes from
  // 4 up are EOR.
  if (opmode >= 4 && code == EA_AN)
    return BY_SIZE(SizeFromBits(opmode & 3), OpCmpm);
  if (opmode < 3)
    return DecodeArithmetic<ALU_CMP>(op, code, ea_ok);
  return DecodeArithmetic<ALU_EOR>(op, code, ea_ok);
}

Handler DecodeGroupC(u32 op, u32 code, auto ea_ok)
{
  const u32 opmode = (op >> 6) & 7;
  if (opmode == 3)
    return ea_ok(EA_DATA) ? &OpMulu : nullptr;
  if (opmode == 7)
    return ea_ok(EA_DATA) ? &OpMuls : nullptr;
  if (opmode == 4 && code == EA_DN)
    return &OpDecimalReg<false>;
  if (opmode == 4 && code == EA_AN)
    return &OpDecimalMem<false>;
  // The slots that AND cannot use as destinations hold EXG. Opmode 6 with a data register is not
  // one of its forms and falls through to be refused below.
  if ((opmode == 5 && (code == EA_DN || code == EA_AN)) || (opmode == 6 && code == EA_AN))
    return &OpExg;
  return DecodeArithmetic<ALU_AND>(op, code, ea_ok);
}

template<u32 KIND>
Handler ShiftRegisterBySize(u32 size, bool left)
{
  return left ? BY_SIZE(size, OpShiftRegister, KIND, true) : BY_SIZE(size, OpShiftRegister, KIND, false);
}

template<u32 KIND>
Handler ShiftMemory(bool left)
{
  return left ? &OpShiftMemory<KIND, true> : &OpShiftMemory<KIND, false>;
}

Handler DecodeGroupE(u32 op, auto ea_ok)
{
  const u32 size_bits = (op >> 6) & 3;
  const bool left = (op & 0x0100) != 0;
  if (size_bits == 3)
  {
    // Bit 11 has to be clear for memory shifts, which leaves two bits, 9 and 10, for the kind.
    // Register shifts keep the kind in bits 3 and 4, and both fields follow the order of
    // ShiftKind.
    if ((op & 0x0800) || !ea_ok(EA_MEM_ALT))
      return nullptr;
    switch ((op >> 9) & 3)
    {
      case SHIFT_AS:
        return ShiftMemory<SHIFT_AS>(left);
      case SHIFT_LS:
        return ShiftMemory<SHIFT_LS>(left);
      case SHIFT_ROX:
        return ShiftMemory<SHIFT_ROX>(left);
      default:
        return ShiftMemory<SHIFT_RO>(left);
    }
  }
  const u32 size = SizeFromBits(size_bits);
  switch ((op >> 3) & 3)
  {
    case SHIFT_AS:
      return ShiftRegisterBySize<SHIFT_AS>(size, left);
    case SHIFT_LS:
      return ShiftRegisterBySize<SHIFT_LS>(size, left);
    case SHIFT_ROX:
      return ShiftRegisterBySize<SHIFT_ROX>(size, left);
    default:
      return ShiftRegisterBySize<SHIFT_RO>(size, left);
  }
}

#undef BY_SIZE

Handler Decode(u32 op)
{
  const u32 code = SourceEA(op);
  // The test for EA_INVALID is made here, so the group decoders need to name just the category
  // they accept.
  const auto ea_ok = [code](u32 allowed) { return code != EA_INVALID && (allowed & Bit(code)) != 0; };
  switch (op >> 12)
  {
    case 0x0:
      return DecodeGroup0(op, code, ea_ok);
    case 0x1:
    case 0x2:
    case 0x3:
      return DecodeMove(op, code);
    case 0x4:
      return DecodeGroup4(op, code, ea_ok);
    case 0x5:
      return DecodeGroup5(op, code, ea_ok);
    case 0x6:
      return &OpBranch;
    case 0x7:
      return (op & 0x0100) ? nullptr : &OpMoveq;
    case 0x8:
      return DecodeGroup8(op, code, ea_ok);
    case 0x9:
      return DecodeAddSub<true>(op, code, ea_ok);
    case 0xA:
      return &OpLineA;
    case 0xB:
      return DecodeGroupB(op, code, ea_ok);
    case 0xC:
      return DecodeGroupC(op, code, ea_ok);
    case 0xD:
      return DecodeAddSub<false>(op, code, ea_ok);
    case 0xE:
      return DecodeGroupE(op, ea_ok);
    default:
      return &OpLineF;
  }
}

} // namespace

void BuildDecodeTable()
{
  for (u32 op = 0; op < 0x10000; op++)
  {
    const Handler handler = Decode(op);
    // A null from any decoder ends up as the illegal-instruction exception, so a decoder refuses
    // an encoding simply by returning nullptr.
    g_decode_table[op] = handler ? handler : &OpIllegal;
  }
}

} // namespace M68KCore
