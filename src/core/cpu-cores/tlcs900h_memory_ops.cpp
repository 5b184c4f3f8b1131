// TLCS-900/H memory-source and memory-destination instructions. (mem) is the operand at
// the effective address; R the register of the second byte's field.
#include "core/cpu-cores/tlcs900h_private.h"

#include <utility>

namespace TLCS900H {

namespace {

// Carries out the instructions chosen by the second byte after a memory prefix, on the operand
// whose address a decoder has already left in s_effectiveAddress. Source handlers take their width
// from s_operandSize, while destination handlers fix it themselves. Many are thin entries that
// pass an operation to a shared helper for arithmetic, shifts, block transfers or carry-bit work.
// Handlers set s_cycles without the addressing cost, which Step adds. The tables at the end bind
// second bytes to handlers.
template<typename T>
ALWAYS_INLINE T ReadEa()
{
  return ReadMem<T>(s_effectiveAddress);
}

template<typename T>
ALWAYS_INLINE void WriteEa(T value)
{
  WriteMem<T>(s_effectiveAddress, value);
}

// Byte and word operands only; longs run `otherwise` instead.
template<typename Fn, typename Other>
ALWAYS_INLINE void ByteOrWord(Fn&& fn, Other&& otherwise)
{
  switch (s_operandSize)
  {
    case 0: fn.template operator()<u8>(); break;
    case 1: fn.template operator()<u16>(); break;
    default: otherwise(); break;
  }
}

// For handlers without a long form. Their immediates are fetched inside the sized body, so a long
// operand leaves memory alone and PC just after the second byte.
constexpr auto NOTHING = [] {};

// R = R op (mem): 4/4/6 states.
ALWAYS_INLINE void AluToRegister(Alu op)
{
  BySize([op]<typename T>() SIZED_BODY {
    const T result = RunAlu<T>(op, GetR<T>(), ReadEa<T>());
    // CP runs the subtraction for its flags only and must not store the result.
    if (op != Alu::Cp)
      SetR<T>(result);
    s_cycles = sizeof(T) == 4 ? 6 : 4;
  });
}

// (mem) = (mem) op R: 6/6/10 states (CP 6 for all).
ALWAYS_INLINE void AluToMemory(Alu op)
{
  BySize([op]<typename T>() SIZED_BODY {
    // Memory is the left operand here, so SUB gives (mem) - R, the reverse of AluToRegister.
    const T result = RunAlu<T>(op, ReadEa<T>(), GetR<T>());
    if (op != Alu::Cp)
      WriteEa<T>(result);
    s_cycles = (sizeof(T) == 4 && op != Alu::Cp) ? 10 : 6;
  });
}

// ADD/ADC/SUB/SBC (mem),#: the immediate is fetched before (mem) is read.
ALWAYS_INLINE void ArithmeticImmediate(Alu op)
{
  ByteOrWord(
    [op]<typename T>() SIZED_BODY {
      // Callbacks can observe the order of accesses, so this fetch stays ahead of the operand
      // read.
      const T imm = Fetch<T>();
      WriteEa<T>(RunAlu<T>(op, ReadEa<T>(), imm));
      s_cycles = sizeof(T) == 1 ? 7 : 8;
    },
    NOTHING);
}

// AND/XOR/OR (mem),#: (mem) is read before the immediate is fetched.
ALWAYS_INLINE void LogicImmediate(Alu op)
{
  // With a long operand no immediate is fetched and memory is not touched; only H, N and C change,
  // H being set for AND and cleared for XOR and OR.
  ByteOrWord(
    [op]<typename T>() SIZED_BODY {
      const T value = ReadEa<T>();
      WriteEa<T>(RunAlu<T>(op, value, Fetch<T>()));
      s_cycles = sizeof(T) == 1 ? 7 : 8;
    },
    [op] { SetFlags(FLAG_H | FLAG_N | FLAG_C, op == Alu::And ? FLAG_H : 0); });
}

ALWAYS_INLINE void MulDivMemory(MulDiv op)
{
  if (s_operandSize == 0)
  {
    // Byte operands need an odd field: WA, BC, DE or HL.
    if (s_regField & 1)
      RunMulDiv<u8>(op, s_regByField16[s_bank][s_regField >> 1], ReadEa<u8>());
  }
  else if (s_operandSize == 1)
  {
    // A word operand works on a full 32-bit register, so all eight fields are usable here.
    RunMulDiv<u16>(op, RegRef{s_regByField32[s_bank][s_regField], 0}, ReadEa<u16>());
  }
}

void IncDecMemory(bool increment)
{
  s_cycles = 6;
  // A field of 0 stands for 8, giving steps of 1-8.
  const u32 n = s_regField == 0 ? 8 : s_regField;
  ByteOrWord(
    [increment, n]<typename T>() {
      const T value = ReadEa<T>();
      WriteEa<T>(increment ? AluInc<T>(value, static_cast<T>(n)) : AluDec<T>(value, static_cast<T>(n)));
    },
    NOTHING);
}

ALWAYS_INLINE void ShiftMemory(Shift op)
{
  // Set outside the sized body so that long operands are charged as well.
  s_cycles = 8;
  ByteOrWord([op]<typename T>() SIZED_BODY { WriteEa<T>(AluShift<T>(op, ReadEa<T>(), 1)); },
             [op] {
               // Long operands: RL and RR do nothing, the others clear H and N.
               if (op != Shift::Rl && op != Shift::Rr)
                 SetFlags(FLAG_H | FLAG_N, 0);
             });
}

// LDI/LDIR/LDD/LDDR: XDE <- XHL, or XIX <- XIY after a prefix whose low nibble is 5.
void BlockMove(bool up, bool repeat)
{
  // Prefix 0x83 moves through XHL and XDE, 0x85 through XIY and XIX.
  const bool indexPair = (s_opcode & 0x0F) == 5;
  // References, so stepping the pointers below updates the CPU registers directly.
  u32& dst = indexPair ? s_commonRegs[REG_XIX] : *s_regByField32[s_bank][2];
  u32& src = indexPair ? s_commonRegs[REG_XIY] : *s_regByField32[s_bank][3];
  const RegRef& bc = s_regByField16[s_bank][1];
  s_cycles = 10;
  // A repeating move finishes inside one Step call, so the caller sees the whole transfer as a
  // single long instruction.
  for (;;)
  {
    if (s_operandSize == 0)
    {
      WriteMem<u8>(dst, ReadMem<u8>(src));
      dst += up ? 1 : -1;
      src += up ? 1 : -1;
    }
    else if (s_operandSize == 1)
    {
      WriteMem<u16>(dst, ReadMem<u16>(src));
      dst += up ? 2 : -2;
      src += up ? 2 : -2;
    }
    // Counts down after the move, so BC = 0 wraps to 0xFFFF and a repeat moves 65536 units.
    const u16 count = static_cast<u16>(GetRef<u16>(bc) - 1);
    SetRef<u16>(bc, count);
    if (!repeat)
    {
      // V tells the program whether units remain: set while BC is not yet zero.
      SetFlags(FLAG_H | FLAG_N | FLAG_V, count != 0 ? FLAG_V : 0);
      return;
    }
    // Each round adds 14 to the base of 10, so BC = 3 costs 52 states.
    s_cycles += 14;
    if (count == 0)
      break;
  }
  SetFlags(FLAG_H | FLAG_N | FLAG_V, 0);
}

// CPI/CPIR/CPD/CPDR: A or WA against the unit at the pointer of the prefix's field.
void BlockCompare(bool up, bool repeat)
{
  // Works on the register itself instead of s_effectiveAddress, because the pointer has to move on
  // after each unit.
  u32& ptr = *s_regByField32[s_bank][s_opcode & 7];
  const RegRef& bc = s_regByField16[s_bank][1];
  s_cycles = repeat ? 10 : 8;
  // A repeat ends with the 16-bit count at the latest. A byte CPIR whose pointer is XBC itself steps
  // the count back up each round, so it stops after as many rounds as the count can hold.
  for (u32 round = 0;; round++)
  {
    if (s_operandSize == 0)
    {
      // Byte field 1 is A. The difference is dropped; only the flags matter.
      AluSub<u8>(GetField<u8>(1), ReadMem<u8>(ptr), 0);
      ptr += up ? 1 : -1;
    }
    else if (s_operandSize == 1)
    {
      AluSub<u16>(GetField<u16>(0), ReadMem<u16>(ptr), 0);
      ptr += up ? 2 : -2;
    }
    const u16 count = static_cast<u16>(GetRef<u16>(bc) - 1);
    SetRef<u16>(bc, count);
    // Has to follow the compare, which sets V for its own result; from here on V means that count
    // remains.
    SetFlag(FLAG_V, count != 0);
    if (!repeat)
      return;
    s_cycles += 14;
    // Stops when the count runs out, on a match, or after 65536 rounds. Two byte rounds without a
    // match from BC = 2 cost 10 + 28 = 38 states.
    if (!TestFlag(FLAG_V) || TestFlag(FLAG_Z) || round == 0xFFFF)
      return;
  }
}

// Bit b of the byte at EA against C; `b` above 7 leaves C alone.
ALWAYS_INLINE void CarryFromMemory(CarryOp op, u32 b)
{
  s_cycles = 8;
  // Bit numbers taken from A can reach 15, those from the instruction field stop at 7.
  const bool valid = b < 8;
  if (op == CarryOp::Ld || op == CarryOp::St)
  {
    // LDCF and STCF leave here without any memory access.
    if (!valid)
      return;
    const u8 value = ReadEa<u8>();
    // STCF rewrites one bit from C: value 0x10 with b = 3 and C set is stored as 0x18.
    if (op == CarryOp::St)
      WriteEa<u8>(static_cast<u8>((value & ~(1u << b)) | (TestFlag(FLAG_C) ? (1u << b) : 0)));
    else
      SetFlag(FLAG_C, (value >> b) & 1);
    return;
  }
  // ANDCF, ORCF and XORCF read the byte even when the bit number is out of range.
  const u8 value = ReadEa<u8>();
  if (valid)
    SetFlag(FLAG_C, CombineCarry(op, TestFlag(FLAG_C), (value >> b) & 1));
}

} // namespace

// ---- memory source ----------------------------------------------------------------------

void SrcPush()
{
  s_cycles = 7;
  // The operand is read before Push moves the stack pointer, so an operand on top of the stack is
  // read intact.
  ByteOrWord([]<typename T>() { Push<T>(ReadEa<T>()); }, NOTHING);
}

// Rotates decimal digits left through A's low nibble: A = 0x12 and (mem) = 0x34 become 0x13 and
// 0x42. The flags describe the new A, and C is kept.
void SrcRld()
{
  const u8 a = GetA();
  const u8 m = ReadEa<u8>();
  const u8 result = static_cast<u8>((a & 0xF0) | (m >> 4));
  WriteEa<u8>(static_cast<u8>((m << 4) | (a & 0x0F)));
  SetA(result);
  SetFlags(FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_N, SignZero(result) | ParityFlag(result));
  s_cycles = 12;
}

// The same rotation to the right: A = 0x12 and (mem) = 0x34 become 0x14 and 0x23.
void SrcRrd()
{
  const u8 a = GetA();
  const u8 m = ReadEa<u8>();
  const u8 result = static_cast<u8>((a & 0xF0) | (m & 0x0F));
  WriteEa<u8>(static_cast<u8>(((a & 0x0F) << 4) | (m >> 4)));
  SetA(result);
  SetFlags(FLAG_S | FLAG_Z | FLAG_H | FLAG_V | FLAG_N, SignZero(result) | ParityFlag(result));
  s_cycles = 12;
}

void SrcLdi()
{
  BlockMove(true, false);
}

void SrcLdir()
{
  BlockMove(true, true);
}

void SrcLdd()
{
  BlockMove(false, false);
}

void SrcLddr()
{
  BlockMove(false, true);
}

void SrcCpi()
{
  BlockCompare(true, false);
}

void SrcCpir()
{
  BlockCompare(true, true);
}

void SrcCpd()
{
  BlockCompare(false, false);
}

void SrcCpdr()
{
  BlockCompare(false, true);
}

void SrcLdToDirect()
{
  s_cycles = 8;
  ByteOrWord(
    []<typename T>() {
      // Reads the source before fetching the destination address. That address is 16 bits wide, so
      // the target lies in the first 64 KiB.
      const T value = ReadEa<T>();
      WriteMem<T>(Fetch<u16>(), value);
    },
    NOTHING);
}

void SrcLdReg()
{
  BySize([]<typename T>() {
    SetR<T>(ReadEa<T>());
    s_cycles = sizeof(T) == 4 ? 6 : 4;
  });
}

void SrcExReg()
{
  s_cycles = 6;
  ByteOrWord(
    []<typename T>() {
      // Both values are read before either is written, or one side would be lost. R may also be
      // the address register, since the address was fixed during decoding.
      const T value = ReadEa<T>();
      const T old = GetR<T>();
      SetR<T>(value);
      WriteEa<T>(old);
    },
    NOTHING);
}

void SrcAddImm()
{
  ArithmeticImmediate(Alu::Add);
}

void SrcAdcImm()
{
  ArithmeticImmediate(Alu::Adc);
}

void SrcSubImm()
{
  ArithmeticImmediate(Alu::Sub);
}

void SrcSbcImm()
{
  ArithmeticImmediate(Alu::Sbc);
}

void SrcAndImm()
{
  LogicImmediate(Alu::And);
}

void SrcXorImm()
{
  LogicImmediate(Alu::Xor);
}

void SrcOrImm()
{
  LogicImmediate(Alu::Or);
}

void SrcCpImm()
{
  s_cycles = 6;
  ByteOrWord(
    []<typename T>() {
      // Compares (mem) with the immediate and writes nothing back.
      const T imm = Fetch<T>();
      AluSub<T>(ReadEa<T>(), imm, 0);
    },
    NOTHING);
}

void SrcMul()
{
  MulDivMemory(MulDiv::Mul);
}

void SrcMuls()
{
  MulDivMemory(MulDiv::Muls);
}

void SrcDiv()
{
  MulDivMemory(MulDiv::Div);
}

void SrcDivs()
{
  MulDivMemory(MulDiv::Divs);
}

void SrcInc()
{
  IncDecMemory(true);
}

void SrcDec()
{
  IncDecMemory(false);
}

void SrcRlc()
{
  ShiftMemory(Shift::Rlc);
}

void SrcRrc()
{
  ShiftMemory(Shift::Rrc);
}

void SrcRl()
{
  ShiftMemory(Shift::Rl);
}

void SrcRr()
{
  ShiftMemory(Shift::Rr);
}

void SrcSla()
{
  ShiftMemory(Shift::Sla);
}

void SrcSra()
{
  ShiftMemory(Shift::Sra);
}

void SrcSrl()
{
  ShiftMemory(Shift::Srl);
}

void SrcAddToReg()
{
  AluToRegister(Alu::Add);
}

void SrcAddToMem()
{
  AluToMemory(Alu::Add);
}

void SrcAdcToReg()
{
  AluToRegister(Alu::Adc);
}

void SrcAdcToMem()
{
  AluToMemory(Alu::Adc);
}

void SrcSubToReg()
{
  AluToRegister(Alu::Sub);
}

void SrcSubToMem()
{
  AluToMemory(Alu::Sub);
}

void SrcSbcToReg()
{
  AluToRegister(Alu::Sbc);
}

void SrcSbcToMem()
{
  AluToMemory(Alu::Sbc);
}

void SrcAndToReg()
{
  AluToRegister(Alu::And);
}

void SrcAndToMem()
{
  AluToMemory(Alu::And);
}

void SrcXorToReg()
{
  AluToRegister(Alu::Xor);
}

void SrcXorToMem()
{
  AluToMemory(Alu::Xor);
}

void SrcOrToReg()
{
  AluToRegister(Alu::Or);
}

void SrcOrToMem()
{
  AluToMemory(Alu::Or);
}

void SrcCpRegMem()
{
  AluToRegister(Alu::Cp);
}

// Computes (mem) - R, so the ordering conditions read the other way round from SrcCpRegMem.
void SrcCpMemReg()
{
  AluToMemory(Alu::Cp);
}

// ---- memory destination -----------------------------------------------------------------

void DstLdImm8()
{
  WriteEa<u8>(Fetch<u8>());
  s_cycles = 5;
}

void DstLdImm16()
{
  WriteEa<u16>(Fetch<u16>());
  s_cycles = 6;
}

void DstPop8()
{
  // The address was decoded before the pop, so one based on XSP uses the stack pointer from before
  // it.
  WriteEa<u8>(Pop<u8>());
  s_cycles = 6;
}

void DstPop16()
{
  WriteEa<u16>(Pop<u16>());
  s_cycles = 6;
}

void DstLdFromDirect8()
{
  // A zero-extended 16-bit source address; it must be fetched even though the destination is
  // already known, as it is part of the instruction.
  const u16 address = Fetch<u16>();
  WriteEa<u8>(ReadMem<u8>(address));
  s_cycles = 8;
}

void DstLdFromDirect16()
{
  const u16 address = Fetch<u16>();
  WriteEa<u16>(ReadMem<u16>(address));
  s_cycles = 8;
}

// Loads the address itself without touching memory, cut to 16 bits: 0x123456 gives 0x3456.
void DstLda16()
{
  SetR<u16>(static_cast<u16>(s_effectiveAddress));
  s_cycles = 4;
}

void DstLda32()
{
  SetR<u32>(s_effectiveAddress);
  s_cycles = 4;
}

void DstAndcfA()
{
  // Four bits of A are used, so 8-15 are possible; CarryFromMemory then leaves C unchanged.
  CarryFromMemory(CarryOp::And, GetA() & 0xF);
}

void DstOrcfA()
{
  CarryFromMemory(CarryOp::Or, GetA() & 0xF);
}

void DstXorcfA()
{
  CarryFromMemory(CarryOp::Xor, GetA() & 0xF);
}

void DstLdcfA()
{
  CarryFromMemory(CarryOp::Ld, GetA() & 0xF);
}

void DstStcfA()
{
  // With 8-15 in A's low nibble nothing is stored.
  CarryFromMemory(CarryOp::St, GetA() & 0xF);
}

void DstLdReg8()
{
  WriteEa<u8>(GetR<u8>());
  s_cycles = 4;
}

void DstLdReg16()
{
  WriteEa<u16>(GetR<u16>());
  s_cycles = 4;
}

void DstLdReg32()
{
  WriteEa<u32>(GetR<u32>());
  s_cycles = 6;
}

void DstAndcf()
{
  // A 3-bit field cannot exceed 7, so the range check in CarryFromMemory always passes for these
  // forms.
  CarryFromMemory(CarryOp::And, s_regField);
}

void DstOrcf()
{
  CarryFromMemory(CarryOp::Or, s_regField);
}

void DstXorcf()
{
  CarryFromMemory(CarryOp::Xor, s_regField);
}

void DstLdcf()
{
  CarryFromMemory(CarryOp::Ld, s_regField);
}

void DstStcf()
{
  CarryFromMemory(CarryOp::St, s_regField);
}

void DstTset()
{
  const u32 mask = 1u << s_regField;
  // Z reports the bit as it was before being set, so this test must come before the write.
  const bool bit = (ReadEa<u8>() & mask) != 0;
  // Memory is read a second time and the stored byte is built from this value, so a callback sees
  // two reads and one write.
  const u8 second = ReadEa<u8>();
  WriteEa<u8>(static_cast<u8>(second | mask));
  SetFlags(FLAG_Z | FLAG_H | FLAG_N, (bit ? 0 : FLAG_Z) | FLAG_H);
  s_cycles = 10;
}

void DstRes()
{
  // Field 3 clears mask 0x08, turning 0xFF into 0xF7. RES, SET and CHG leave the flags alone.
  WriteEa<u8>(static_cast<u8>(ReadEa<u8>() & ~(1u << s_regField)));
  s_cycles = 8;
}

void DstSet()
{
  WriteEa<u8>(static_cast<u8>(ReadEa<u8>() | (1u << s_regField)));
  s_cycles = 8;
}

void DstChg()
{
  WriteEa<u8>(static_cast<u8>(ReadEa<u8>() ^ (1u << s_regField)));
  s_cycles = 8;
}

void DstBit()
{
  const bool bit = (ReadEa<u8>() >> s_regField) & 1;
  // Z is the inverse of the tested bit: a clear bit sets Z.
  SetFlags(FLAG_Z | FLAG_H | FLAG_N, (bit ? 0 : FLAG_Z) | FLAG_H);
  s_cycles = 8;
}

// The condition is the low nibble of the second byte. A failed test skips the jump, but any
// register update made by the address decoder has already happened.
void DstJp()
{
  if (!TestCondition(s_opcode2 & 0xF))
  {
    s_cycles = 6;
    return;
  }
  s_pc = s_effectiveAddress;
  s_cycles = 9;
}

void DstCall()
{
  if (!TestCondition(s_opcode2 & 0xF))
  {
    s_cycles = 6;
    return;
  }
  // All operand bytes are consumed by now, so s_pc is the return address; it must be pushed before
  // being replaced.
  Push<u32>(s_pc);
  s_pc = s_effectiveAddress;
  s_cycles = 12;
}

// Uses only the condition and the stack; the decoded address plays no part.
void DstRet()
{
  if (!TestCondition(s_opcode2 & 0xF))
  {
    s_cycles = 6;
    return;
  }
  s_pc = Pop<u32>();
  s_cycles = 12;
}

// ---- tables ---------------------------------------------------------------------------

namespace {

// Entries that match one exact second byte. 0x7C and 0x7E both run SrcSla.
constexpr Entry SOURCE_SINGLES[] = {
  {0x04, SrcPush},   {0x06, SrcRld},    {0x07, SrcRrd},    {0x10, SrcLdi},    {0x11, SrcLdir},   {0x12, SrcLdd},
  {0x13, SrcLddr},   {0x14, SrcCpi},    {0x15, SrcCpir},   {0x16, SrcCpd},    {0x17, SrcCpdr},   {0x19, SrcLdToDirect},
  {0x38, SrcAddImm}, {0x39, SrcAdcImm}, {0x3A, SrcSubImm}, {0x3B, SrcSbcImm}, {0x3C, SrcAndImm}, {0x3D, SrcXorImm},
  {0x3E, SrcOrImm},  {0x3F, SrcCpImm},  {0x78, SrcRlc},    {0x79, SrcRrc},    {0x7A, SrcRl},     {0x7B, SrcRr},
  {0x7C, SrcSla},    {0x7D, SrcSra},    {0x7E, SrcSla},    {0x7F, SrcSrl},
};

// Each entry starts a run of eight second bytes whose low three bits arrive as s_regField.
constexpr Entry SOURCE_ROWS[] = {
  {0x20, SrcLdReg},    {0x30, SrcExReg},    {0x40, SrcMul},      {0x48, SrcMuls},     {0x50, SrcDiv},
  {0x58, SrcDivs},     {0x60, SrcInc},      {0x68, SrcDec},      {0x80, SrcAddToReg}, {0x88, SrcAddToMem},
  {0x90, SrcAdcToReg}, {0x98, SrcAdcToMem}, {0xA0, SrcSubToReg}, {0xA8, SrcSubToMem}, {0xB0, SrcSbcToReg},
  {0xB8, SrcSbcToMem}, {0xC0, SrcAndToReg}, {0xC8, SrcAndToMem}, {0xD0, SrcXorToReg}, {0xD8, SrcXorToMem},
  {0xE0, SrcOrToReg},  {0xE8, SrcOrToMem},  {0xF0, SrcCpRegMem}, {0xF8, SrcCpMemReg},
};

constexpr Entry DESTINATION_SINGLES[] = {
  {0x00, DstLdImm8}, {0x02, DstLdImm16}, {0x04, DstPop8},    {0x06, DstPop16},  {0x14, DstLdFromDirect8},
  {0x16, DstLdFromDirect16}, {0x28, DstAndcfA}, {0x29, DstOrcfA}, {0x2A, DstXorcfA}, {0x2B, DstLdcfA},
  {0x2C, DstStcfA},
};

// JP, CALL and RET take two rows each because their condition needs four bits: 0xD0-0xD7 hold
// conditions 0-7 and 0xD8-0xDF hold 8-15.
constexpr Entry DESTINATION_ROWS[] = {
  {0x20, DstLda16}, {0x30, DstLda32}, {0x40, DstLdReg8}, {0x50, DstLdReg16}, {0x60, DstLdReg32}, {0x80, DstAndcf},
  {0x88, DstOrcf},  {0x90, DstXorcf}, {0x98, DstLdcf},   {0xA0, DstStcf},    {0xA8, DstTset},    {0xB0, DstRes},
  {0xB8, DstSet},   {0xC0, DstChg},   {0xC8, DstBit},    {0xD0, DstJp},      {0xD8, DstJp},      {0xE0, DstCall},
  {0xE8, DstCall},  {0xF0, DstRet},   {0xF8, DstRet},
};

} // namespace

// Built at compile time, so the tables are ready before any run-time initialiser could execute an
// instruction.
constexpr std::array<Handler, 256> s_sourceTable = MakeTable(SOURCE_SINGLES, SOURCE_ROWS);
constexpr std::array<Handler, 256> s_destinationTable = MakeTable(DESTINATION_SINGLES, DESTINATION_ROWS);

} // namespace TLCS900H
