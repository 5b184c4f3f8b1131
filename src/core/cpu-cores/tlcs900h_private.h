// Internals shared by the TLCS-900/H decoder and instruction files.
#pragma once

#include "core/cpu-cores/tlcs900h.h"

#include <bit>
#include <cstring>
#include <utility>
#include <type_traits>

namespace TLCS900H {

// Pages hold guest memory in the guest's byte order.
static_assert(std::endian::native == std::endian::little);

// A byte or word view onto one of the 32-bit registers: the register and the bit
// position of the view's lowest bit.
struct RegRef
{
  u32* reg;
  u32 shift;
};

// Per-bank register views: by the 3-bit field of an opcode and by register code.
extern const std::array<std::array<RegRef, 8>, 4> s_regByField8;
extern const std::array<std::array<RegRef, 8>, 4> s_regByField16;
extern const std::array<std::array<u32*, 8>, 4> s_regByField32;
extern const std::array<std::array<RegRef, 256>, 4> s_regByCode8;
extern const std::array<std::array<RegRef, 128>, 4> s_regByCode16;
extern const std::array<std::array<u32*, 64>, 4> s_regByCode32;

constexpr u8 s_fieldToCode8[8] = {0xE1, 0xE0, 0xE5, 0xE4, 0xE9, 0xE8, 0xED, 0xEC};
constexpr u8 s_fieldToCode32[8] = {0xE0, 0xE4, 0xE8, 0xEC, 0xF0, 0xF4, 0xF8, 0xFC};

// ---- register access -------------------------------------------------------------

template<typename T>
ALWAYS_INLINE T GetRef(const RegRef& r)
{
  return static_cast<T>(*r.reg >> r.shift);
}

template<typename T>
ALWAYS_INLINE void SetRef(const RegRef& r, T value)
{
  constexpr u32 mask = static_cast<T>(~T(0));
  *r.reg = (*r.reg & ~(mask << r.shift)) | (static_cast<u32>(value) << r.shift);
}

// Register of field r at the width of T, current bank.
template<typename T>
ALWAYS_INLINE T GetField(u32 r)
{
  if constexpr (sizeof(T) == 1)
    return GetRef<u8>(s_regByField8[s_bank][r]);
  else if constexpr (sizeof(T) == 2)
    return GetRef<u16>(s_regByField16[s_bank][r]);
  else
    return *s_regByField32[s_bank][r];
}

template<typename T>
ALWAYS_INLINE void SetField(u32 r, T value)
{
  if constexpr (sizeof(T) == 1)
    SetRef<u8>(s_regByField8[s_bank][r], value);
  else if constexpr (sizeof(T) == 2)
    SetRef<u16>(s_regByField16[s_bank][r], value);
  else
    *s_regByField32[s_bank][r] = value;
}

// Register named by code c at the width of T, current bank.
template<typename T>
ALWAYS_INLINE T GetCode(u8 c)
{
  if constexpr (sizeof(T) == 1)
    return GetRef<u8>(s_regByCode8[s_bank][c]);
  else if constexpr (sizeof(T) == 2)
    return GetRef<u16>(s_regByCode16[s_bank][c >> 1]);
  else
    return *s_regByCode32[s_bank][c >> 2];
}

template<typename T>
ALWAYS_INLINE void SetCode(u8 c, T value)
{
  if constexpr (sizeof(T) == 1)
    SetRef<u8>(s_regByCode8[s_bank][c], value);
  else if constexpr (sizeof(T) == 2)
    SetRef<u16>(s_regByCode16[s_bank][c >> 1], value);
  else
    *s_regByCode32[s_bank][c >> 2] = value;
}

// The register of the second byte's field.
template<typename T>
ALWAYS_INLINE T GetR()
{
  return GetField<T>(s_regField);
}

template<typename T>
ALWAYS_INLINE void SetR(T value)
{
  SetField<T>(s_regField, value);
}

ALWAYS_INLINE u32& XSP()
{
  return s_commonRegs[REG_XSP];
}

ALWAYS_INLINE u8 GetA()
{
  return GetField<u8>(1);
}

ALWAYS_INLINE void SetA(u8 value)
{
  SetField<u8>(1, value);
}

// ---- flags -------------------------------------------------------------------------

ALWAYS_INLINE u8 GetF()
{
  return static_cast<u8>(s_status);
}

ALWAYS_INLINE bool TestFlag(u8 flag)
{
  return (s_status & flag) != 0;
}

// Replaces the flags in mask with those of value.
ALWAYS_INLINE void SetFlags(u8 mask, u8 value)
{
  s_status = static_cast<u16>((s_status & ~static_cast<u16>(mask)) | (value & mask));
}

ALWAYS_INLINE void SetFlag(u8 flag, bool on)
{
  SetFlags(flag, on ? flag : 0);
}

ALWAYS_INLINE void SetBank(u32 bank)
{
  s_status = static_cast<u16>((s_status & ~SR_RFP_MASK) | ((bank & 3) << 8));
  s_bank = static_cast<u8>(bank & 3);
}

template<typename T>
constexpr T TOP_BIT = static_cast<T>(T(1) << (sizeof(T) * 8 - 1));

template<typename T>
ALWAYS_INLINE u8 SignZero(T r)
{
  return static_cast<u8>(((r & TOP_BIT<T>) ? FLAG_S : 0) | (r == 0 ? FLAG_Z : 0));
}

// V for even parity of a byte or word; longs leave V as it is (the caller masks it out).
template<typename T>
ALWAYS_INLINE u8 ParityFlag(T r)
{
  return (std::popcount(static_cast<u32>(r)) & 1) ? 0 : FLAG_V;
}

template<typename T>
constexpr u8 PARITY_MASK = sizeof(T) == 4 ? 0 : FLAG_V;
template<typename T>
constexpr u8 HALF_MASK = sizeof(T) == 4 ? 0 : FLAG_H;

template<typename T>
T AluAdd(T a, T b, u32 carry)
{
  const u64 full = u64(a) + u64(b) + carry;
  const T r = static_cast<T>(full);
  u8 f = SignZero(r);
  if (((a & 0xF) + (b & 0xF) + carry) > 0xF)
    f |= FLAG_H;
  if ((~(a ^ b) & (a ^ r)) & TOP_BIT<T>)
    f |= FLAG_V;
  if (full >> (sizeof(T) * 8))
    f |= FLAG_C;
  SetFlags(FLAG_S | FLAG_Z | HALF_MASK<T> | FLAG_V | FLAG_N | FLAG_C, f);
  return r;
}

template<typename T>
T AluSub(T a, T b, u32 carry)
{
  const T r = static_cast<T>(u64(a) - u64(b) - carry);
  u8 f = SignZero(r) | FLAG_N;
  if (u32(a & 0xF) < u32(b & 0xF) + carry)
    f |= FLAG_H;
  if (((a ^ b) & (a ^ r)) & TOP_BIT<T>)
    f |= FLAG_V;
  if (u64(a) < u64(b) + carry)
    f |= FLAG_C;
  SetFlags(FLAG_S | FLAG_Z | HALF_MASK<T> | FLAG_V | FLAG_N | FLAG_C, f);
  return r;
}

enum class Logic
{
  And,
  Xor,
  Or
};

template<typename T>
T AluLogic(Logic op, T a, T b)
{
  const T r = op == Logic::And ? T(a & b) : op == Logic::Xor ? T(a ^ b) : T(a | b);
  const u8 f = SignZero(r) | (op == Logic::And ? FLAG_H : 0) | ParityFlag(r);
  SetFlags(FLAG_S | FLAG_Z | FLAG_H | PARITY_MASK<T> | FLAG_N | FLAG_C, f);
  return r;
}

// INC/DEC with flags (C unchanged, H from the low nibble for every width).
template<typename T>
T AluInc(T a, T n)
{
  const T r = static_cast<T>(a + n);
  u8 f = SignZero(r);
  if ((a & 0xF) + n > 0xF)
    f |= FLAG_H;
  if (!(a & TOP_BIT<T>) && (r & TOP_BIT<T>))
    f |= FLAG_V;
  SetFlags(FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_N, f);
  return r;
}

template<typename T>
T AluDec(T a, T n)
{
  const T r = static_cast<T>(a - n);
  u8 f = SignZero(r) | FLAG_N;
  if ((a & 0xF) < n)
    f |= FLAG_H;
  if ((a & TOP_BIT<T>) && !(r & TOP_BIT<T>))
    f |= FLAG_V;
  SetFlags(FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_N, f);
  return r;
}

// One-position rotates and shifts, in the order of their opcodes (RLC RRC RL RR SLA SRA SLL SRL).
enum class Shift : u32
{
  Rlc,
  Rrc,
  Rl,
  Rr,
  Sla,
  Sra,
  Sll,
  Srl
};

// Runs `count` one-position steps and sets S, Z, H=0, N=0, V (byte/word parity) and C.
template<typename T>
T AluShift(Shift op, T a, u32 count)
{
  constexpr u32 bits = sizeof(T) * 8;
  bool c = TestFlag(FLAG_C);
  for (u32 i = 0; i < count; i++)
  {
    const bool top = (a & TOP_BIT<T>) != 0;
    const bool low = (a & 1) != 0;
    switch (op)
    {
      case Shift::Rlc: a = static_cast<T>((a << 1) | T(top)); c = top; break;
      case Shift::Rrc: a = static_cast<T>((a >> 1) | (T(low) << (bits - 1))); c = low; break;
      case Shift::Rl: a = static_cast<T>((a << 1) | T(c)); c = top; break;
      case Shift::Rr: a = static_cast<T>((a >> 1) | (T(c) << (bits - 1))); c = low; break;
      case Shift::Sla:
      case Shift::Sll: a = static_cast<T>(a << 1); c = top; break;
      case Shift::Sra: a = static_cast<T>((a >> 1) | (a & TOP_BIT<T>)); c = low; break;
      case Shift::Srl: a = static_cast<T>(a >> 1); c = low; break;
    }
  }
  const u8 f = SignZero(a) | ParityFlag(a) | (c ? FLAG_C : 0);
  SetFlags(FLAG_S | FLAG_Z | FLAG_H | PARITY_MASK<T> | FLAG_N | FLAG_C, f);
  return a;
}

bool TestCondition(u32 cc);

// Multiply and divide shared by the memory and register forms; T is the operand width
// (u8: 16-bit P, u16: 32-bit P).
template<typename T>
using Wide = std::conditional_t<sizeof(T) == 1, u16, u32>;

template<typename T>
Wide<T> MulUnsigned(Wide<T> p, T factor)
{
  return static_cast<Wide<T>>(u32(static_cast<T>(p)) * u32(factor));
}

template<typename T>
Wide<T> MulSigned(Wide<T> p, T factor)
{
  using S = std::make_signed_t<T>;
  return static_cast<Wide<T>>(s32(static_cast<S>(p)) * s32(static_cast<S>(factor)));
}

template<typename T>
Wide<T> DivUnsigned(Wide<T> p, T d)
{
  constexpr u32 bits = sizeof(T) * 8;
  constexpr u32 mask = static_cast<T>(~T(0));
  if (d == 0)
  {
    SetFlag(FLAG_V, true);
    return static_cast<Wide<T>>(((p & mask) << bits) | (~(u32(p) >> bits) & mask));
  }
  const u32 q = u32(p) / d;
  const u32 m = u32(p) % d;
  SetFlag(FLAG_V, q > mask);
  return static_cast<Wide<T>>((m << bits) | (q & mask));
}

template<typename T>
Wide<T> DivSigned(Wide<T> p, T d)
{
  using SW = std::make_signed_t<Wide<T>>;
  using S = std::make_signed_t<T>;
  constexpr u32 bits = sizeof(T) * 8;
  constexpr u32 mask = static_cast<T>(~T(0));
  const s64 dividend = static_cast<SW>(p);
  if (d == 0)
  {
    SetFlag(FLAG_V, true);
    const u32 high = dividend < 0 ? mask : (u32(p) & mask);
    return static_cast<Wide<T>>((high << bits) | (~(u32(p) >> bits) & mask));
  }
  // 64-bit arithmetic: 0x80000000 / -1 has no 32-bit quotient.
  const s64 divisor = static_cast<S>(d);
  const s64 q = dividend / divisor;
  const s64 m = dividend - q * divisor;
  if constexpr (sizeof(T) == 1)
    SetFlag(FLAG_V, static_cast<s16>(q) >= 256);
  else
    SetFlag(FLAG_V, q >= 0x10000);
  return static_cast<Wide<T>>(((u32(m) & mask) << bits) | (u32(q) & mask));
}

enum class MulDiv
{
  Mul,
  Muls,
  Div,
  Divs
};

// Runs MUL, MULS, DIV or DIVS on the product register p (16 bits for byte operands,
// 32 bits for word operands) and stores the instruction's states.
template<typename T>
void RunMulDiv(MulDiv op, const RegRef& p, T operand)
{
  constexpr bool byte = sizeof(T) == 1;
  const Wide<T> value = GetRef<Wide<T>>(p);
  switch (op)
  {
    case MulDiv::Mul:
      SetRef<Wide<T>>(p, MulUnsigned<T>(value, operand));
      s_cycles = byte ? 18 : 26;
      break;
    case MulDiv::Muls:
      SetRef<Wide<T>>(p, MulSigned<T>(value, operand));
      s_cycles = byte ? 18 : 26;
      break;
    case MulDiv::Div:
      SetRef<Wide<T>>(p, DivUnsigned<T>(value, operand));
      s_cycles = byte ? 22 : 30;
      break;
    case MulDiv::Divs:
      SetRef<Wide<T>>(p, DivSigned<T>(value, operand));
      s_cycles = byte ? 24 : 32;
      break;
  }
}

// Carry-flag bit transfers shared by the memory and register forms.
enum class CarryOp : u32
{
  And,
  Or,
  Xor,
  Ld,
  St
};

ALWAYS_INLINE bool CombineCarry(CarryOp op, bool c, bool bit)
{
  switch (op)
  {
    case CarryOp::And: return c && bit;
    case CarryOp::Or: return c || bit;
    case CarryOp::Xor: return c != bit;
    default: return bit;
  }
}

// Two-operand arithmetic and logic; CP returns its first operand unchanged.
enum class Alu : u32
{
  Add,
  Adc,
  Sub,
  Sbc,
  And,
  Xor,
  Or,
  Cp
};

template<typename T>
ALWAYS_INLINE T RunAlu(Alu op, T a, T b)
{
  const u32 carry = TestFlag(FLAG_C) ? 1 : 0;
  switch (op)
  {
    case Alu::Add: return AluAdd<T>(a, b, 0);
    case Alu::Adc: return AluAdd<T>(a, b, carry);
    case Alu::Sub: return AluSub<T>(a, b, 0);
    case Alu::Sbc: return AluSub<T>(a, b, carry);
    case Alu::And: return AluLogic<T>(Logic::And, a, b);
    case Alu::Xor: return AluLogic<T>(Logic::Xor, a, b);
    case Alu::Or: return AluLogic<T>(Logic::Or, a, b);
    case Alu::Cp: AluSub<T>(a, b, 0); return a;
  }
  return a;
}

// ---- memory ---------------------------------------------------------------------------

// The page holding `address` (already 24 bits) when a T there lies wholly inside it, else null.
template<typename T>
ALWAYS_INLINE u8* PageFor(u32 address)
{
  if ((address & (PAGE_SIZE - 1)) > PAGE_SIZE - sizeof(T))
    return nullptr;
  return s_pages[address >> PAGE_SHIFT];
}

template<typename T>
ALWAYS_INLINE T ReadMem(u32 address)
{
  address &= ADDRESS_MASK;
  if (const u8* page = PageFor<T>(address)) [[likely]]
  {
    T value;
    std::memcpy(&value, page + (address & (PAGE_SIZE - 1)), sizeof(T));
    return value;
  }
  if constexpr (sizeof(T) == 1)
    return s_read8(s_memContext, address);
  else if constexpr (sizeof(T) == 2)
    return s_read16(s_memContext, address);
  else
    return s_read32(s_memContext, address);
}

template<typename T>
ALWAYS_INLINE void WriteMem(u32 address, T value)
{
  address &= ADDRESS_MASK;
  if (u8* page = PageFor<T>(address)) [[likely]]
  {
    std::memcpy(page + (address & (PAGE_SIZE - 1)), &value, sizeof(T));
    return;
  }
  if constexpr (sizeof(T) == 1)
    s_write8(s_memContext, address, value);
  else if constexpr (sizeof(T) == 2)
    s_write16(s_memContext, address, value);
  else
    s_write32(s_memContext, address, value);
}

// Operand fetch at PC; a 24-bit fetch is a word then the high byte.
template<typename T>
ALWAYS_INLINE T Fetch()
{
  const T value = ReadMem<T>(s_pc);
  s_pc += sizeof(T);
  return value;
}

ALWAYS_INLINE u32 Fetch24()
{
  const u32 low = ReadMem<u16>(s_pc);
  const u32 high = ReadMem<u8>(s_pc + 2);
  s_pc += 3;
  return ((high << 16) | low) & ADDRESS_MASK;
}

template<typename T>
ALWAYS_INLINE void Push(T value)
{
  XSP() -= sizeof(T);
  WriteMem<T>(XSP(), value);
}

template<typename T>
ALWAYS_INLINE T Pop()
{
  const T value = ReadMem<T>(XSP());
  XSP() += sizeof(T);
  return value;
}

// For the sized bodies below: inlined into their handler, so a captured operation is a constant.
#define SIZED_BODY __attribute__((always_inline))

// Calls fn.template operator()<T>() with T = u8, u16 or u32 by the operand size; a size
// other than 0-2 runs nothing.
template<typename Fn>
ALWAYS_INLINE void BySize(Fn&& fn)
{
  switch (s_operandSize)
  {
    case 0: fn.template operator()<u8>(); break;
    case 1: fn.template operator()<u16>(); break;
    case 2: fn.template operator()<u32>(); break;
    default: break;
  }
}

void OpUndefined();

// A second-level table: undefined entries, single opcodes, then rows of eight.
using Entry = std::pair<u32, Handler>;

template<size_t N, size_t M>
constexpr std::array<Handler, 256> MakeTable(const Entry (&singles)[N], const Entry (&rows)[M])
{
  std::array<Handler, 256> t{};
  for (Handler& h : t)
    h = OpUndefined;
  for (const auto& [op, handler] : singles)
    t[op] = handler;
  for (const auto& [base, handler] : rows)
    for (u32 i = 0; i < 8; i++)
      t[base + i] = handler;
  return t;
}

// ---- handlers -------------------------------------------------------------------------

// Addressing decoders.
void DecodeIndirect();
void DecodeIndirectDisp8();
void DecodeAbsolute8();
void DecodeAbsolute16();
void DecodeAbsolute24();
void DecodeRegisterMode();
void DecodePreDecrement();
void DecodePostIncrement();
void DecodeRegisterCode();

// Memory-source table.
void SrcPush();
void SrcRld();
void SrcRrd();
void SrcLdi();
void SrcLdir();
void SrcLdd();
void SrcLddr();
void SrcCpi();
void SrcCpir();
void SrcCpd();
void SrcCpdr();
void SrcLdToDirect();
void SrcLdReg();
void SrcExReg();
void SrcAddImm();
void SrcAdcImm();
void SrcSubImm();
void SrcSbcImm();
void SrcAndImm();
void SrcXorImm();
void SrcOrImm();
void SrcCpImm();
void SrcMul();
void SrcMuls();
void SrcDiv();
void SrcDivs();
void SrcInc();
void SrcDec();
void SrcRlc();
void SrcRrc();
void SrcRl();
void SrcRr();
void SrcSla();
void SrcSra();
void SrcSrl();
void SrcAddToReg();
void SrcAddToMem();
void SrcAdcToReg();
void SrcAdcToMem();
void SrcSubToReg();
void SrcSubToMem();
void SrcSbcToReg();
void SrcSbcToMem();
void SrcAndToReg();
void SrcAndToMem();
void SrcXorToReg();
void SrcXorToMem();
void SrcOrToReg();
void SrcOrToMem();
void SrcCpRegMem();
void SrcCpMemReg();

// Memory-destination table.
void DstLdImm8();
void DstLdImm16();
void DstPop8();
void DstPop16();
void DstLdFromDirect8();
void DstLdFromDirect16();
void DstLda16();
void DstAndcfA();
void DstOrcfA();
void DstXorcfA();
void DstLdcfA();
void DstStcfA();
void DstLda32();
void DstLdReg8();
void DstLdReg16();
void DstLdReg32();
void DstAndcf();
void DstOrcf();
void DstXorcf();
void DstLdcf();
void DstStcf();
void DstTset();
void DstRes();
void DstSet();
void DstChg();
void DstBit();
void DstJp();
void DstCall();
void DstRet();

// Register table.
void RegLdImm();
void RegPush();
void RegPop();
void RegCpl();
void RegNeg();
void RegMulImm();
void RegMulsImm();
void RegDivImm();
void RegDivsImm();
void RegLink();
void RegUnlk();
void RegBs1f();
void RegBs1b();
void RegDaa();
void RegExtz();
void RegExts();
void RegPaa();
void RegMirr();
void RegMula();
void RegDjnz();
void RegAndcfImm();
void RegOrcfImm();
void RegXorcfImm();
void RegLdcfImm();
void RegStcfImm();
void RegAndcfA();
void RegOrcfA();
void RegXorcfA();
void RegLdcfA();
void RegStcfA();
void RegLdcToControl();
void RegLdcFromControl();
void RegRes();
void RegSet();
void RegChg();
void RegBit();
void RegTset();
void RegMinc1();
void RegMinc2();
void RegMinc4();
void RegMdec1();
void RegMdec2();
void RegMdec4();
void RegMul();
void RegMuls();
void RegDiv();
void RegDivs();
void RegInc();
void RegDec();
void RegScc();
void RegAdd();
void RegLdToField();
void RegAdc();
void RegLdFromField();
void RegSub();
void RegLdImm3();
void RegSbc();
void RegEx();
void RegAnd();
void RegAddImm();
void RegAdcImm();
void RegSubImm();
void RegSbcImm();
void RegAndImm();
void RegXorImm();
void RegOrImm();
void RegCpImm();
void RegXor();
void RegCpImm3();
void RegOr();
void RegCp();
void RegRlcImm();
void RegRrcImm();
void RegRlImm();
void RegRrImm();
void RegSlaImm();
void RegSraImm();
void RegSllImm();
void RegSrlImm();
void RegRlcA();
void RegRrcA();
void RegRlA();
void RegRrA();
void RegSlaA();
void RegSraA();
void RegSllA();
void RegSrlA();

} // namespace TLCS900H
