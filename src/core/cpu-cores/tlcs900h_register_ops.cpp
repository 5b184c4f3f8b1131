// TLCS-900/H register-prefixed instructions. r is the register the prefix names (by
// register code), R the register of the second byte's field, both at the operand size.
#include "core/cpu-cores/tlcs900h_private.h"

#include <utility>

namespace TLCS900H {

namespace {

// The code keeps its low bits for bytes only: words index their table with code >> 1 and longs
// with code >> 2. Code 0xE1 therefore gives word entry 0x70 and long entry 0x38, the wider
// register that holds that byte.
template<typename T>
ALWAYS_INLINE T GetRc()
{
  return GetCode<T>(s_regCode);
}

template<typename T>
ALWAYS_INLINE void SetRc(T value)
{
  SetCode<T>(s_regCode, value);
}

// Byte and word 4 states, long `longStates`.
template<typename T>
ALWAYS_INLINE void SetStates(s32 longStates)
{
  s_cycles = sizeof(T) == 4 ? longStates : 4;
}

// R op r into R.
ALWAYS_INLINE void AluFieldCode(Alu op)
{
  BySize([op]<typename T>() SIZED_BODY {
    // R is the first operand, so SUB and CP compute R - r, not r - R. RunAlu has already set the
    // flags from the full result, and CP skips the write because it is run for those flags alone.
    const T result = RunAlu<T>(op, GetR<T>(), GetRc<T>());
    if (op != Alu::Cp)
      SetR<T>(result);
    SetStates<T>(7);
  });
}

// r op # into r.
ALWAYS_INLINE void AluImmediate(Alu op)
{
  BySize([op]<typename T>() SIZED_BODY {
    // The immediate has the operand's own width, so PC moves on by 1, 2 or 4 bytes here.
    const T result = RunAlu<T>(op, GetRc<T>(), Fetch<T>());
    if (op != Alu::Cp)
      SetRc<T>(result);
    SetStates<T>(7);
  });
}

// #3 with 0 meaning 8.
ALWAYS_INLINE u32 SmallCount()
{
  // Only INC and DEC count this way. LD and CP with a 3-bit immediate use s_regField directly, so
  // there 0 stays 0.
  return s_regField == 0 ? 8 : s_regField;
}

// The product register of MUL/MULS/DIV/DIVS by k: WA..HL for odd k or the scratch
// register for even k with byte operands, XWA..XSP with word operands.
template<typename T>
RegRef ProductRegister(u32 k)
{
  // For bytes, k = 3 gives entry 1 of the word registers, BC. An even k still runs the whole
  // operation with its flags and states, but the result lands in s_scratchReg and no guest
  // register changes.
  if constexpr (sizeof(T) == 1)
    return (k & 1) ? s_regByField16[s_bank][k >> 1] : RegRef{&s_scratchReg, 0};
  else
    return RegRef{s_regByField32[s_bank][k], 0};
}

// The product register comes from the low three bits of the prefix byte, since the second byte is
// used up by the operation itself. The immediate is fetched only for byte and word operands; with
// a long, PC, flags and s_cycles stay as they were.
ALWAYS_INLINE void MulDivImmediate(MulDiv op)
{
  switch (s_operandSize)
  {
    case 0:
    {
      // 0xC7 names the register by code: the product goes to the 16-bit half holding it.
      const RegRef p = s_opcode == 0xC7 ? s_regByCode16[s_bank][s_regCode >> 1] : ProductRegister<u8>(s_opcode & 7);
      RunMulDiv<u8>(op, p, Fetch<u8>());
      break;
    }
    case 1: RunMulDiv<u16>(op, ProductRegister<u16>(s_opcode & 7), Fetch<u16>()); break;
    default: break;
  }
}

// Here the second byte's field selects the product register and r supplies the factor or divisor.
// A multiply reads just the low half of the product register: with byte operands and field 3, BC
// becomes C times r.
ALWAYS_INLINE void MulDivRegister(MulDiv op)
{
  switch (s_operandSize)
  {
    case 0: RunMulDiv<u8>(op, ProductRegister<u8>(s_regField), GetRc<u8>()); break;
    case 1: RunMulDiv<u16>(op, ProductRegister<u16>(s_regField), GetRc<u16>()); break;
    default: break;
  }
}

// Steps a word register inside an aligned ring buffer. The immediate v holds the modulus minus the
// step, which is also the offset of the last element. With step 2 and v = 6 the modulus is 8:
// incrementing 0x1002 gives 0x1004 and 0x1006 wraps to 0x1000, while decrementing 0x1000 wraps to
// 0x1006. Flags are not touched.
void ModuloStep(bool increment, u32 step)
{
  const u16 v = Fetch<u16>();
  s_cycles = increment ? 8 : 7;
  // Checked after the fetch, so PC passes the immediate at every operand size.
  if (s_operandSize != 1)
    return;
  const u32 modulus = (v + step) & 0xFFFF;
  // v = 0xFFFF with step 1 wraps to a modulus of 0, which would divide by zero below.
  if (modulus == 0)
    return;
  const u16 r = GetRc<u16>();
  const u32 rem = r % modulus;
  // Subtracting rem returns to the start of the block, and adding v to a block start reaches its
  // last element, so the bits above the ring are kept.
  if (increment)
    SetRc<u16>(static_cast<u16>(rem == modulus - step ? r - rem : r + step));
  else
    SetRc<u16>(static_cast<u16>(rem == 0 ? r + v : r - step));
}

// Both callers mask the count to 0-15, and 0 stands for 16. The states follow the adjusted count:
// a byte shifted by 4 takes 6 + 8 = 14, and by 0 takes 6 + 32 = 38.
ALWAYS_INLINE void ShiftBy(Shift op, u32 count)
{
  if (count == 0)
    count = 16;
  BySize([op, count]<typename T>() SIZED_BODY {
    SetRc<T>(AluShift<T>(op, GetRc<T>(), count));
    s_cycles = static_cast<s32>((sizeof(T) == 4 ? 8 : 6) + 2 * count);
  });
}

ALWAYS_INLINE void ShiftImmediate(Shift op)
{
  ShiftBy(op, Fetch<u8>() & 0xF);
}

ALWAYS_INLINE void ShiftByA(Shift op)
{
  // The count is taken from A before r is written, so shifting A by itself uses the old value.
  ShiftBy(op, GetA() & 0xF);
}

// Bit b of a byte or word register exists; longs have no bit operations.
template<typename T>
constexpr bool HasBit(u32 b)
{
  return sizeof(T) < 4 && b < sizeof(T) * 8;
}

ALWAYS_INLINE void CarryTransfer(CarryOp op, u32 b)
{
  // Set before the size dispatch because a missing bit returns early and must still cost its
  // states.
  s_cycles = 4;
  BySize([op, b]<typename T>() SIZED_BODY {
    // Bits 8-15 of a byte and every bit of a long end here, with both the carry and the register
    // unchanged. The test also keeps the shifts below within the operand's width.
    if (!HasBit<T>(b))
      return;
    const T value = GetRc<T>();
    const bool c = TestFlag(FLAG_C);
    // Only the store form writes the register, and it leaves the flags alone; the others change
    // nothing but C. Storing C = 1 into bit 2 of 0xF0 gives 0xF4.
    if (op == CarryOp::St)
      SetRc<T>(static_cast<T>((value & ~T(1u << b)) | (T(c) << b)));
    else
      SetFlag(FLAG_C, CombineCarry(op, c, (value >> b) & 1));
  });
}

enum class BitOp
{
  Res,
  Set,
  Chg
};

void ModifyBit(BitOp op)
{
  // The bit number is consumed first, so PC is right even when the operand has no such bit.
  const u32 b = Fetch<u8>() & 0xF;
  s_cycles = 4;
  BySize([op, b]<typename T>() SIZED_BODY {
    if (!HasBit<T>(b))
      return;
    const T mask = static_cast<T>(1u << b);
    const T value = GetRc<T>();
    // With b = 3 and value 0x0F, Res gives 0x07, Set leaves 0x0F and Chg gives 0x07. The flags are
    // not affected.
    SetRc<T>(static_cast<T>(op == BitOp::Res ? (value & ~mask) : op == BitOp::Set ? (value | mask) : (value ^ mask)));
  });
}

// BIT and TSET: Z = the bit inverted (a missing bit of a byte reads 0), H = 1, N = 0.
void TestBit(bool setAfter)
{
  const u32 b = Fetch<u8>() & 0xF;
  s_cycles = setAfter ? 6 : 4;
  // A long operand sets H and clears N but leaves Z as it was.
  if (s_operandSize >= 2)
  {
    SetFlags(FLAG_H | FLAG_N, FLAG_H);
    return;
  }
  BySize([b, setAfter]<typename T>() {
    if constexpr (sizeof(T) < 4)
    {
      const T value = GetRc<T>();
      // HasBit comes first so that bit 9 of a byte, say, reads as 0 and sets Z.
      const bool bit = HasBit<T>(b) && ((value >> b) & 1);
      SetFlags(FLAG_Z | FLAG_H | FLAG_N, (bit ? 0 : FLAG_Z) | FLAG_H);
      // The write follows the test, so Z reports the bit as it was before TSET set it.
      if (setAfter && HasBit<T>(b))
        SetRc<T>(static_cast<T>(value | (1u << b)));
    }
  });
}

} // namespace

// ---- transfers and arithmetic -----------------------------------------------------------

void RegLdImm()
{
  BySize([]<typename T>() {
    SetRc<T>(Fetch<T>());
    SetStates<T>(6);
  });
}

void RegPush()
{
  BySize([]<typename T>() {
    // The register is read before Push lowers XSP, so pushing XSP itself stores its old value.
    Push<T>(GetRc<T>());
    s_cycles = sizeof(T) == 4 ? 7 : 5;
  });
}

void RegPop()
{
  BySize([]<typename T>() {
    // Pop raises XSP before the register is written, so when r is XSP the popped value is the one
    // that remains.
    const T value = Pop<T>();
    SetRc<T>(value);
    s_cycles = sizeof(T) == 4 ? 8 : 6;
  });
}

// H and N are set even for a long operand, whose register is left unchanged.
void RegCpl()
{
  BySize([]<typename T>() {
    if constexpr (sizeof(T) < 4)
      SetRc<T>(static_cast<T>(~GetRc<T>()));
  });
  SetFlags(FLAG_H | FLAG_N, FLAG_H | FLAG_N);
  s_cycles = 4;
}

// Computes 0 - r with the flags of that subtraction. Byte 0x01 becomes 0xFF with S, H, N and C;
// 0x80 stays 0x80 and sets S, V, N and C, as its negative does not fit. A long operand changes
// neither register nor flags.
void RegNeg()
{
  s_cycles = 5;
  BySize([]<typename T>() {
    if constexpr (sizeof(T) < 4)
    {
      const T v = GetRc<T>();
      const T r = static_cast<T>(0u - v);
      SetRc<T>(r);
      u8 f = ((r & TOP_BIT<T>) ? FLAG_S : 0) | (v == 0 ? FLAG_Z : 0) | FLAG_N;
      if (v & 0xF)
        f |= FLAG_H;
      if (v == TOP_BIT<T>)
        f |= FLAG_V;
      if (v != 0)
        f |= FLAG_C;
      SetFlags(FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_N | FLAG_C, f);
    }
  });
}

// Turns the binary result of a BCD add or subtract back into two decimal digits, using the C, H
// and N that operation left. It works on the byte register whatever the operand size is.
void RegDaa()
{
  const u8 b = GetCode<u8>(s_regCode);
  const u32 lo = b & 0x0F;
  const u32 hi = b & 0xF0;
  const bool c = TestFlag(FLAG_C);
  const bool h = TestFlag(FLAG_H);
  // k adds 6 for each digit that needs correcting. After 0x15 + 0x27 = 0x3C the low digit is 12,
  // so k = 0x06 and the result is 0x42. After 0x42 - 0x15 = 0x2D, H is set, so k = 0x06 is
  // subtracted and gives 0x27.
  u32 k;
  if (c)
    k = (h || lo >= 10) ? 0x66 : 0x60;
  else if (h)
    k = b < 0x9A ? 0x06 : 0x66;
  else if (lo >= 10)
    k = b < 0x90 ? 0x06 : 0x66;
  else
    k = hi >= 0xA0 ? 0x60 : 0x00;

  const bool subtract = TestFlag(FLAG_N);
  const u8 result = static_cast<u8>(subtract ? b - k : b + k);
  const s32 nibble = subtract ? s32(lo) - s32(k & 6) : s32(lo) + s32(k & 6);
  // A carry already set stays set; otherwise the 8-bit wrap reveals it. 0x9A + 0x66 wraps to 0x00,
  // which is below 0x9A, so C is set.
  const bool carry = c || (!subtract && result < b) || (subtract && result > b);
  const u8 f = SignZero(result) | ParityFlag(result) | ((nibble < 0 || nibble > 15) ? FLAG_H : 0) | (carry ? FLAG_C : 0);
  // N is left out of the mask, so it keeps the direction of the preceding operation.
  SetFlags(FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_C, f);
  SetCode<u8>(s_regCode, result);
  s_cycles = 6;
}

void RegExtz()
{
  s_cycles = 4;
  if (s_operandSize == 1)
    SetRc<u16>(GetRc<u16>() & 0xFF);
  else if (s_operandSize == 2)
    SetRc<u32>(GetRc<u32>() & 0xFFFF);
}

// Extends the sign of the low half over the upper half: word 0x0080 becomes 0xFF80 and long
// 0x00018000 becomes 0xFFFF8000. A byte operand only costs the states.
void RegExts()
{
  s_cycles = 5;
  if (s_operandSize == 1)
    SetRc<u16>(static_cast<u16>(static_cast<s8>(GetRc<u16>())));
  else if (s_operandSize == 2)
    SetRc<u32>(static_cast<u32>(s32(static_cast<s16>(GetRc<u32>()))));
}

// Rounds an odd word or long up to the next even value, so 0x1001 becomes 0x1002 and word 0xFFFF
// wraps to 0.
void RegPaa()
{
  s_cycles = 4;
  if (s_operandSize == 1 && (GetRc<u16>() & 1))
    SetRc<u16>(static_cast<u16>(GetRc<u16>() + 1));
  else if (s_operandSize == 2 && (GetRc<u32>() & 1))
    SetRc<u32>(GetRc<u32>() + 1);
}

// Only the byte form sets flags; words and longs are stepped with every flag kept.
void RegInc()
{
  const u32 m = SmallCount();
  BySize([m]<typename T>() {
    if constexpr (sizeof(T) == 1)
      SetRc<T>(AluInc<T>(GetRc<T>(), static_cast<T>(m)));
    else
      SetRc<T>(static_cast<T>(GetRc<T>() + m));
  });
  s_cycles = 4;
}

void RegDec()
{
  const u32 m = SmallCount();
  BySize([m]<typename T>() {
    if constexpr (sizeof(T) == 1)
      SetRc<T>(AluDec<T>(GetRc<T>(), static_cast<T>(m)));
    else
      SetRc<T>(static_cast<T>(GetRc<T>() - m));
    SetStates<T>(5);
  });
}

// The condition is the low four bits of the second byte, which is why this handler fills both rows
// 0x70 and 0x78 of the table.
void RegScc()
{
  s_cycles = 6;
  BySize([]<typename T>() {
    if constexpr (sizeof(T) < 4)
      SetRc<T>(TestCondition(s_opcode2 & 0xF) ? 1 : 0);
  });
}

void RegAdd()
{
  AluFieldCode(Alu::Add);
}

void RegAdc()
{
  AluFieldCode(Alu::Adc);
}

void RegSub()
{
  AluFieldCode(Alu::Sub);
}

void RegSbc()
{
  AluFieldCode(Alu::Sbc);
}

void RegAnd()
{
  AluFieldCode(Alu::And);
}

void RegXor()
{
  AluFieldCode(Alu::Xor);
}

void RegOr()
{
  AluFieldCode(Alu::Or);
}

void RegCp()
{
  AluFieldCode(Alu::Cp);
}

void RegLdToField()
{
  BySize([]<typename T>() { SetR<T>(GetRc<T>()); });
  s_cycles = 4;
}

void RegLdFromField()
{
  BySize([]<typename T>() { SetRc<T>(GetR<T>()); });
  s_cycles = 4;
}

void RegLdImm3()
{
  BySize([]<typename T>() { SetRc<T>(static_cast<T>(s_regField)); });
  s_cycles = 4;
}

void RegEx()
{
  BySize([]<typename T>() {
    // Both registers are read before either is written, otherwise one value would be lost.
    const T field = GetR<T>();
    const T code = GetRc<T>();
    SetR<T>(code);
    SetRc<T>(field);
  });
  s_cycles = 5;
}

void RegAddImm()
{
  AluImmediate(Alu::Add);
}

void RegAdcImm()
{
  AluImmediate(Alu::Adc);
}

void RegSubImm()
{
  AluImmediate(Alu::Sub);
}

void RegSbcImm()
{
  AluImmediate(Alu::Sbc);
}

void RegAndImm()
{
  AluImmediate(Alu::And);
}

void RegXorImm()
{
  AluImmediate(Alu::Xor);
}

void RegOrImm()
{
  AluImmediate(Alu::Or);
}

void RegCpImm()
{
  AluImmediate(Alu::Cp);
}

void RegCpImm3()
{
  BySize([]<typename T>() {
    if constexpr (sizeof(T) < 4)
      AluSub<T>(GetRc<T>(), static_cast<T>(s_regField), 0);
  });
  s_cycles = 4;
}

// ---- multiply, divide, modulo steps, shifts -------------------------------------------

void RegMulImm()
{
  MulDivImmediate(MulDiv::Mul);
}

void RegMulsImm()
{
  MulDivImmediate(MulDiv::Muls);
}

void RegDivImm()
{
  MulDivImmediate(MulDiv::Div);
}

void RegDivsImm()
{
  MulDivImmediate(MulDiv::Divs);
}

void RegMul()
{
  MulDivRegister(MulDiv::Mul);
}

void RegMuls()
{
  MulDivRegister(MulDiv::Muls);
}

void RegDiv()
{
  MulDivRegister(MulDiv::Div);
}

void RegDivs()
{
  MulDivRegister(MulDiv::Divs);
}

// Adds the signed product of the words at XDE and XHL to the long register rr. The product always
// fits: even -32768 times -32768 is 0x40000000. H, N and C keep their values.
void RegMula()
{
  u32& rr = *s_regByCode32[s_bank][s_regCode >> 2];
  const s32 x = static_cast<s16>(ReadMem<u16>(*s_regByField32[s_bank][2]));
  const s32 y = static_cast<s16>(ReadMem<u16>(*s_regByField32[s_bank][3]));
  const u32 product = static_cast<u32>(x * y);
  const u32 sum = rr + product;
  u8 f = SignZero(sum);
  // Overflow means both addends share a sign that the sum lacks: 0x7FFFFFFF plus 1 gives
  // 0x80000000 and sets V.
  if ((~(rr ^ product) & (rr ^ sum)) & 0x80000000u)
    f |= FLAG_V;
  SetFlags(FLAG_S | FLAG_Z | FLAG_V, f);
  rr = sum;
  s_cycles = 31;
}

void RegMinc1()
{
  ModuloStep(true, 1);
}

void RegMinc2()
{
  ModuloStep(true, 2);
}

void RegMinc4()
{
  ModuloStep(true, 4);
}

void RegMdec1()
{
  ModuloStep(false, 1);
}

void RegMdec2()
{
  ModuloStep(false, 2);
}

void RegMdec4()
{
  ModuloStep(false, 4);
}

void RegRlcImm()
{
  ShiftImmediate(Shift::Rlc);
}

void RegRrcImm()
{
  ShiftImmediate(Shift::Rrc);
}

void RegRlImm()
{
  ShiftImmediate(Shift::Rl);
}

void RegRrImm()
{
  ShiftImmediate(Shift::Rr);
}

void RegSlaImm()
{
  ShiftImmediate(Shift::Sla);
}

void RegSraImm()
{
  ShiftImmediate(Shift::Sra);
}

void RegSllImm()
{
  ShiftImmediate(Shift::Sll);
}

void RegSrlImm()
{
  ShiftImmediate(Shift::Srl);
}

void RegRlcA()
{
  ShiftByA(Shift::Rlc);
}

void RegRrcA()
{
  ShiftByA(Shift::Rrc);
}

void RegRlA()
{
  ShiftByA(Shift::Rl);
}

void RegRrA()
{
  ShiftByA(Shift::Rr);
}

void RegSlaA()
{
  ShiftByA(Shift::Sla);
}

void RegSraA()
{
  ShiftByA(Shift::Sra);
}

void RegSllA()
{
  ShiftByA(Shift::Sll);
}

void RegSrlA()
{
  ShiftByA(Shift::Srl);
}

// ---- bits, searches, frames, control registers, loops ---------------------------------

void RegLink()
{
  // Builds a stack frame: saves rr, points rr at the saved copy, then moves XSP by the signed
  // displacement. With XSP = 0x1000 and -8, the old rr goes to 0xFFC, rr becomes 0xFFC and XSP
  // ends at 0xFF4.
  u32& rr = *s_regByCode32[s_bank][s_regCode >> 2];
  const s16 disp = static_cast<s16>(Fetch<u16>());
  Push<u32>(rr);
  rr = XSP();
  XSP() += static_cast<u32>(s32(disp));
  s_cycles = 10;
}

void RegUnlk()
{
  // Undoes RegLink: XSP returns to the saved copy, dropping the locals, and the pop restores rr
  // and leaves XSP as it was before the link.
  u32& rr = *s_regByCode32[s_bank][s_regCode >> 2];
  XSP() = rr;
  rr = Pop<u32>();
  s_cycles = 8;
}

namespace {

// Puts the number of the lowest (forward) or highest set bit of a word register into A. For 0x0050
// forward gives 4 and backward gives 15 - 9 = 6. A zero word sets V and leaves A alone, as there
// is no bit to report.
void BitSearch(bool forward)
{
  const u16 x = GetRef<u16>(s_regByCode16[s_bank][s_regCode >> 1]);
  s_cycles = 4;
  SetFlag(FLAG_V, x == 0);
  if (x != 0)
    SetA(static_cast<u8>(forward ? std::countr_zero(x) : 15 - std::countl_zero(x)));
}

} // namespace

void RegBs1f()
{
  BitSearch(true);
}

void RegBs1b()
{
  BitSearch(false);
}

void RegMirr()
{
  const RegRef& ref = s_regByCode16[s_bank][s_regCode >> 1];
  const u16 x = GetRef<u16>(ref);
  u16 mirrored = 0;
  // Bit i moves to bit 15 - i, so 0x0013 becomes 0xC800.
  for (u32 i = 0; i < 16; i++)
    mirrored |= static_cast<u16>(((x >> i) & 1) << (15 - i));
  SetRef<u16>(ref, mirrored);
  s_cycles = 4;
}

void RegDjnz()
{
  // Fetched before the branch, so the displacement counts from the next instruction.
  const s8 disp = static_cast<s8>(Fetch<u8>());
  s_cycles = 7;
  BySize([disp]<typename T>() {
    if constexpr (sizeof(T) < 4)
    {
      // The decrement comes before the test, so a byte counter of 0 becomes 0xFF and branches,
      // making 256 passes. No flags change, and a long operand neither counts nor branches.
      const T value = static_cast<T>(GetRc<T>() - 1);
      SetRc<T>(value);
      if (value != 0)
      {
        s_pc += static_cast<u32>(s32(disp));
        s_cycles = 11;
      }
    }
  });
}

void RegAndcfImm()
{
  CarryTransfer(CarryOp::And, Fetch<u8>() & 0xF);
}

void RegOrcfImm()
{
  CarryTransfer(CarryOp::Or, Fetch<u8>() & 0xF);
}

void RegXorcfImm()
{
  CarryTransfer(CarryOp::Xor, Fetch<u8>() & 0xF);
}

void RegLdcfImm()
{
  CarryTransfer(CarryOp::Ld, Fetch<u8>() & 0xF);
}

void RegStcfImm()
{
  CarryTransfer(CarryOp::St, Fetch<u8>() & 0xF);
}

void RegAndcfA()
{
  // Only the low four bits of A count: A = 0x1B selects bit 11.
  CarryTransfer(CarryOp::And, GetA() & 0xF);
}

void RegOrcfA()
{
  CarryTransfer(CarryOp::Or, GetA() & 0xF);
}

void RegXorcfA()
{
  CarryTransfer(CarryOp::Xor, GetA() & 0xF);
}

void RegLdcfA()
{
  CarryTransfer(CarryOp::Ld, GetA() & 0xF);
}

void RegStcfA()
{
  CarryTransfer(CarryOp::St, GetA() & 0xF);
}

void RegLdcToControl()
{
  const u8 code = Fetch<u8>();
  // The control register is named by the fetched code, and the operand width in bytes is passed
  // along with it.
  BySize([code]<typename T>() { s_writeControl(s_memContext, code, sizeof(T), GetRc<T>()); });
  s_cycles = 8;
}

void RegLdcFromControl()
{
  const u8 code = Fetch<u8>();
  BySize([code]<typename T>() { SetRc<T>(static_cast<T>(s_readControl(s_memContext, code, sizeof(T)))); });
  s_cycles = 8;
}

void RegRes()
{
  ModifyBit(BitOp::Res);
}

void RegSet()
{
  ModifyBit(BitOp::Set);
}

void RegChg()
{
  ModifyBit(BitOp::Chg);
}

void RegBit()
{
  TestBit(false);
}

void RegTset()
{
  TestBit(true);
}

// ---- table ----------------------------------------------------------------------------

namespace {

// Second bytes that have a handler of their own. Values found neither here nor in the rows stay at
// OpUndefined.
constexpr Entry REGISTER_SINGLES[] = {
    {0x03, RegLdImm},    {0x04, RegPush},      {0x05, RegPop},       {0x06, RegCpl},      {0x07, RegNeg},
    {0x08, RegMulImm},   {0x09, RegMulsImm},   {0x0A, RegDivImm},    {0x0B, RegDivsImm},  {0x0C, RegLink},
    {0x0D, RegUnlk},     {0x0E, RegBs1f},      {0x0F, RegBs1b},      {0x10, RegDaa},      {0x12, RegExtz},
    {0x13, RegExts},     {0x14, RegPaa},       {0x16, RegMirr},      {0x19, RegMula},     {0x1C, RegDjnz},
    {0x20, RegAndcfImm}, {0x21, RegOrcfImm},   {0x22, RegXorcfImm},  {0x23, RegLdcfImm},  {0x24, RegStcfImm},
    {0x28, RegAndcfA},   {0x29, RegOrcfA},     {0x2A, RegXorcfA},    {0x2B, RegLdcfA},    {0x2C, RegStcfA},
    {0x2E, RegLdcToControl}, {0x2F, RegLdcFromControl}, {0x30, RegRes}, {0x31, RegSet},   {0x32, RegChg},
    {0x33, RegBit},      {0x34, RegTset},      {0x38, RegMinc1},     {0x39, RegMinc2},    {0x3A, RegMinc4},
    {0x3C, RegMdec1},    {0x3D, RegMdec2},     {0x3E, RegMdec4},     {0xC8, RegAddImm},   {0xC9, RegAdcImm},
    {0xCA, RegSubImm},   {0xCB, RegSbcImm},    {0xCC, RegAndImm},    {0xCD, RegXorImm},   {0xCE, RegOrImm},
    {0xCF, RegCpImm},    {0xE8, RegRlcImm},    {0xE9, RegRrcImm},    {0xEA, RegRlImm},    {0xEB, RegRrImm},
    {0xEC, RegSlaImm},   {0xED, RegSraImm},    {0xEE, RegSllImm},    {0xEF, RegSrlImm},   {0xF8, RegRlcA},
    {0xF9, RegRrcA},     {0xFA, RegRlA},       {0xFB, RegRrA},       {0xFC, RegSlaA},     {0xFD, RegSraA},
    {0xFE, RegSllA},     {0xFF, RegSrlA},
  };
// Each base covers eight values, whose low three bits are the field or part of the condition: 0x80
// fills 0x80-0x87. MakeTable writes rows after singles, so a row laid over a single would replace
// it; 0xC8, 0xE8 and 0xF8 are therefore not rows.
constexpr Entry REGISTER_ROWS[] = {
    {0x40, RegMul}, {0x48, RegMuls}, {0x50, RegDiv},       {0x58, RegDivs}, {0x60, RegInc},         {0x68, RegDec},
    {0x70, RegScc}, {0x78, RegScc},  {0x80, RegAdd},       {0x88, RegLdToField}, {0x90, RegAdc},    {0x98, RegLdFromField},
    {0xA0, RegSub}, {0xA8, RegLdImm3}, {0xB0, RegSbc},     {0xB8, RegEx},   {0xC0, RegAnd},         {0xD0, RegXor},
    {0xD8, RegCpImm3}, {0xE0, RegOr}, {0xF0, RegCp},
  };
} // namespace

// Built at compile time and indexed by the second opcode byte, so it is ready before any run-time
// initialisation.
constexpr std::array<Handler, 256> s_registerTable = MakeTable(REGISTER_SINGLES, REGISTER_ROWS);

} // namespace TLCS900H
