// H8/300H data-transfer, arithmetic, logic, shift, multiply and divide instructions,
// and the dispatch table by first opcode byte.

#include "core/cpu-cores/h8_300h.h"
#include "core/cpu-cores/h8_300h_private.h"

#include <array>
#include <utility>

namespace H8 {

namespace {

// Executes H8/300H data instructions by having a table indexed by the first opcode byte point at
// handlers stamped out from templates. A handler expects core.ir to hold the opcode word, takes
// register numbers from its low byte, and fetches extension words itself; FetchWord replaces
// core.ir, so fields needed later must be copied out first. Register handlers pass destination and
// source values to an operation such as Add or Move, which returns the result and updates
// core.ccr, and the handler then decides whether to write it back. Memory moves all end in
// Transfer, which picks Load or Store. Encodings that a handler rejects go to H8_FAIL, and costs
// beyond those of memory accesses are added to core.states.
constexpr u32 MULDIV_BYTE_STATES = 12;
constexpr u32 MULDIV_WORD_STATES = 20;
// Charged once for each pre-decrement or post-increment move, whatever the operand size.
constexpr u32 INCDEC_ADDRESSING_STATES = 2;

template<typename T>
constexpr u32 SignExtend16(T value)
{
  // Going through s16 copies bit 15 upward, and the u32 result lets address sums wrap: 0xFFFE
  // becomes 0xFFFFFFFE, so adding it to a register subtracts 2.
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(value)));
}

// ---------------------------------------------------------------------------------
// Flag arithmetic, all in unsigned types.

template<typename T>
ALWAYS_INLINE void SetResultFlags(u8& ccr, T result)
{
  // Flags are only ever set here, so the caller must have cleared N and Z in its copy of ccr
  // beforehand.
  if ((result & Width<T>::SIGN) != 0)
    ccr |= CCR_N;
  if (result == 0)
    ccr |= CCR_Z;
}

template<typename T>
T Move(H8Core& core, T, T s)
{
  // The old destination value is ignored but stays in the signature, so that Move fits the same OP
  // template parameter as Add or Sub. Or, Xor and And also finish here and thus share the flag
  // rules of a move.
  SetMoveFlags<T>(core, s);
  return s;
}

template<typename T>
T Add(H8Core& core, T d, T s)
{
  const T r = static_cast<T>(d + s);
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_H | CCR_N | CCR_Z | CCR_V | CCR_C));
  // An unsigned sum that wrapped is smaller than either operand, so this comparison finds the
  // carry without a wider type.
  if (r < d)
    ccr |= CCR_C;
  // XOR of both operands with the result leaves the carry that entered each bit, so one mask test
  // yields H.
  if (((d ^ s ^ r) & Width<T>::HALF_CARRY) != 0)
    ccr |= CCR_H;
  // Overflow means the operands agree in sign and the result differs. For bytes, 0x7F + 0x01 =
  // 0x80: ~(d ^ s) is 0x81 and d ^ r is 0xFF, so the sign bit survives and V is set. The cast
  // drops the upper bits that integer promotion and ~ bring in.
  if ((static_cast<T>(~(d ^ s) & (d ^ r)) & Width<T>::SIGN) != 0)
    ccr |= CCR_V;
  SetResultFlags<T>(ccr, r);
  core.ccr = ccr;
  return r;
}

template<typename T>
T Sub(H8Core& core, T d, T s)
{
  const T r = static_cast<T>(d - s);
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_H | CCR_N | CCR_Z | CCR_V | CCR_C));
  // C acts as a borrow, set when the unsigned destination is smaller than the source.
  if (d < s)
    ccr |= CCR_C;
  if (((d ^ s ^ r) & Width<T>::HALF_CARRY) != 0)
    ccr |= CCR_H;
  // Subtraction overflows only when the operands differ in sign and the result leaves the sign of
  // d, as in 0x80 - 0x01 = 0x7F.
  if ((static_cast<T>((d ^ s) & (d ^ r)) & Width<T>::SIGN) != 0)
    ccr |= CCR_V;
  SetResultFlags<T>(ccr, r);
  core.ccr = ccr;
  return r;
}

// ADDX/SUBX: a zero result keeps Z, so a multi-byte chain tests zero over all bytes.
template<bool SUBTRACT>
u8 AddSubWithCarry(H8Core& core, u8 d, u8 s)
{
  // Used below both as a number and as a truth value, which requires CCR_C to be bit 0.
  const u32 carry_in = core.ccr & CCR_C;
  const u8 r = SUBTRACT ? static_cast<u8>(d - s - carry_in) : static_cast<u8>(d + s + carry_in);
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_H | CCR_N | CCR_V | CCR_C));
  // The equality case covers a full wrap caused by the incoming carry: 0x12 + 0xFF + 1 gives 0x12
  // again, and r < d alone would miss that carry. Likewise 0x20 - 0x20 - 1 borrows although d is
  // not below s.
  const bool carry = SUBTRACT ? (d < s || (d == s && carry_in)) : (r < d || (r == d && carry_in));
  if (carry)
    ccr |= CCR_C;
  // Bit 4 of the XOR is the carry out of the low nibble: 0x0F ^ 0x01 ^ 0x10 = 0x1E has it set.
  if (((d ^ s ^ r) & 0x10) != 0)
    ccr |= CCR_H;
  const u8 overflow = SUBTRACT ? static_cast<u8>((d ^ s) & (d ^ r)) : static_cast<u8>(~(d ^ s) & (d ^ r));
  if ((overflow & 0x80) != 0)
    ccr |= CCR_V;
  if (r != 0)
  {
    // Z can be cleared here but never set, so code starting a chain must make Z set beforehand if
    // it wants to test the whole number for zero.
    ccr &= static_cast<u8>(~CCR_Z);
    if (r & 0x80)
      ccr |= CCR_N;
  }
  core.ccr = ccr;
  return r;
}

template<typename T>
T Or(H8Core& core, T d, T s)
{
  return Move<T>(core, d, static_cast<T>(d | s));
}
template<typename T>
T Xor(H8Core& core, T d, T s)
{
  return Move<T>(core, d, static_cast<T>(d ^ s));
}
template<typename T>
T And(H8Core& core, T d, T s)
{
  return Move<T>(core, d, static_cast<T>(d & s));
}

// INC/DEC: only N, Z and V change; V is the sign flipping the wrong way.
template<typename T, bool DECREMENT>
T IncDec(H8Core& core, T d, T amount)
{
  const T r = DECREMENT ? static_cast<T>(d - amount) : static_cast<T>(d + amount);
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_N | CCR_Z | CCR_V));
  // Counting up overflows when the sign bit goes from 0 to 1, counting down when it goes from 1 to
  // 0. A word 0x7FFF incremented by 2 becomes 0x8001 and sets V.
  const T overflow = DECREMENT ? static_cast<T>(d & ~r) : static_cast<T>(~d & r);
  if ((overflow & Width<T>::SIGN) != 0)
    ccr |= CCR_V;
  SetResultFlags<T>(ccr, r);
  core.ccr = ccr;
  return r;
}

// ---------------------------------------------------------------------------------
// Memory operands.

u8 StoreModifier(H8Core& core, u8, u8 value)
{
  // Serves as the callback for ReadModifyWrite8: the old memory byte is ignored and the new value
  // is returned for writing, with the flags updated between the read and the write.
  SetMoveFlags<u8>(core, value);
  return value;
}

// Stores read their destination first (same size, states included), then write; in quiet pages
// only the read's states remain.
template<typename T>
void Store(H8Core& core, u32 address, T value)
{
  if (core.ReadIsQuiet<sizeof(T)>(address))
  {
    // Stands in for the states of the skipped destination read, 4 for a longword and 2 otherwise;
    // the write is still performed below.
    core.states += (sizeof(T) == 4) ? 4 : 2;
    SetMoveFlags<T>(core, value);
    if constexpr (sizeof(T) == 1)
      core.WriteMemory8(address, value);
    else if constexpr (sizeof(T) == 2)
      core.WriteMemory16(address, value);
    else
      core.WriteMemory32(address, value);
    return;
  }
  if constexpr (sizeof(T) == 1)
  {
    core.ReadModifyWrite8(value, address, StoreModifier);
  }
  else if constexpr (sizeof(T) == 2)
  {
    // The value read is discarded on purpose; the access itself is what matters, for its states
    // and for any effect that reading the address has.
    core.ReadMemory16(address);
    SetMoveFlags<u16>(core, value);
    core.WriteMemory16(address, value);
  }
  else
  {
    core.StoreLong(value, address);
  }
}

template<typename T>
void Load(H8Core& core, u32 address, u32 reg)
{
  if constexpr (sizeof(T) == 4)
  {
    core.LoadLong(address, reg);
  }
  else
  {
    // Both arms must compile for byte and word, hence the casts to T; only the access matching the
    // operand size runs.
    const T value = (sizeof(T) == 1) ? static_cast<T>(core.ReadMemory8(address)) : static_cast<T>(core.ReadMemory16(address));
    SetMoveFlags<T>(core, value);
    SetReg<T>(core, reg, value);
  }
}

template<typename T>
void Transfer(H8Core& core, bool store, u32 address, u32 reg)
{
  // The source register is read here, after the caller has worked out the address, so any change
  // the addressing mode made to that register is already visible.
  if (store)
    Store<T>(core, address, GetReg<T>(core, reg));
  else
    Load<T>(core, address, reg);
}

// Second byte 0sss dddd (load) / 1ddd ssss (store): the address register in bits 4-6.
template<typename T>
void MovIndirect(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  // Bit 7 of the second byte is the store flag, and masking with 7 keeps it out of the address
  // register number.
  Transfer<T>(core, b & 0x80, core.er[(b >> 4) & 7], b & 0xF);
}

template<typename T>
void MovPostIncPreDec(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  // A reference, so the update below changes the address register in place.
  u32& ern = core.er[(b >> 4) & 7];
  const u32 reg = b & 0xF;
  core.states += INCDEC_ADDRESSING_STATES;
  if (b & 0x80)
  {
    // The source is read after the decrement: PUSH of ER7 stores the new value.
    ern -= sizeof(T);
    Store<T>(core, ern, GetReg<T>(core, reg));
  }
  else
  {
    const u32 address = ern;
    // The increment comes before the load so that, if the destination is the address register
    // itself, the loaded value wins. With ER1 = 0x1000 and a word operand, the read uses 0x1000
    // and ER1 becomes 0x1002 unless the load overwrites it.
    ern += sizeof(T);
    Load<T>(core, address, reg);
  }
}

template<typename T>
void MovDisplacement16(H8Core& core)
{
  // Copied before FetchWord puts the displacement into core.ir.
  const u32 b = core.ir & 0xFF;
  core.FetchWord();
  Transfer<T>(core, b & 0x80, core.er[(b >> 4) & 7] + SignExtend16(core.ir), b & 0xF);
}

// Absolute forms: mode nibble 0/8 = @aa:16, 2/A = @aa:24; bit 3 selects the store.
template<typename T>
void MovAbsolute(H8Core& core, u32 mode, u32 reg)
{
  // Callers must pass mode and reg taken from the opcode word before this fetch, and must have
  // checked mode with IsAbsoluteMode. Only bits 1 and 3 are looked at here, so mode 4 would be
  // treated like mode 0.
  u32 address;
  core.FetchWord();
  if (mode & 2)
  {
    const u32 high = core.ir;
    core.FetchWord();
    // Two words form the address, high part first: 0x0012 then 0x3456 give 0x123456. The mask
    // discards the top byte of the first word.
    address = ((high << 16) | core.ir) & 0xFFFFFFu;
  }
  else
  {
    // Sign extension makes the 16-bit form reach both ends of the 24-bit space: 0x7F00 stays
    // 0x007F00, while 0xFF00 becomes 0xFFFF00.
    address = SignExtend16(core.ir) & 0xFFFFFFu;
  }
  Transfer<T>(core, mode & 8, address, reg);
}

constexpr bool IsAbsoluteMode(u32 mode)
{
  return mode == 0x0 || mode == 0x2 || mode == 0x8 || mode == 0xA;
}

// ---------------------------------------------------------------------------------
// Register operands.

// Second byte: source in the high nibble, destination in the low nibble.
template<typename T, T (*OP)(H8Core&, T, T), bool STORE>
void RegReg(H8Core& core)
{
  const u32 s = (core.ir >> 4) & 0xF;
  const u32 d = core.ir & 0xF;
  // Destination goes first, so Sub computes d - s.
  const T r = OP(core, GetReg<T>(core, d), GetReg<T>(core, s));
  // With STORE false only the flags remain, which turns Sub into a compare.
  if constexpr (STORE)
    SetReg<T>(core, d, r);
}

// Byte immediate families: the register is part of the first byte.
template<u8 (*OP)(H8Core&, u8, u8), bool STORE>
struct Immediate8
{
  // FillFamily supplies REG as a template argument, giving each of the sixteen first bytes its own
  // function. For the family based at 0x80, byte 0x83 runs Op<3>.
  template<u32 REG>
  static void Op(H8Core& core)
  {
    // The cast keeps the low byte of the opcode word, which is the immediate itself, so nothing
    // more is fetched.
    const u8 r = OP(core, GetR8(core, REG), static_cast<u8>(core.ir));
    if constexpr (STORE)
      SetR8(core, REG, r);
  }
};

struct LoadShortAbsolute
{
  template<u32 REG>
  static void Op(H8Core& core)
  {
    // The register comes from the first opcode byte, leaving the whole second byte for the short
    // address.
    Load<u8>(core, ShortAbsolute(core, core.ir & 0xFF), REG);
  }
};

struct StoreShortAbsolute
{
  template<u32 REG>
  static void Op(H8Core& core)
  {
    Store<u8>(core, ShortAbsolute(core, core.ir & 0xFF), GetR8(core, REG));
  }
};

// Word and longword immediates: 79/7A, operation in the high nibble of the second byte.
template<typename T>
void ImmediateWide(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  // Tested before any fetch, so a rejected opcode does not consume immediate words. It also means
  // the default case below can only be operation 6, AND.
  if (b >= 0x70)
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  const u32 reg = b & 0xF;
  core.FetchWord();
  T imm = core.ir;
  if constexpr (sizeof(T) == 4)
  {
    core.FetchWord();
    // The high word comes first in the instruction stream: 0x0001 then 0x8000 give 0x00018000.
    imm = (imm << 16) | core.ir;
  }
  const T d = GetReg<T>(core, reg);
  switch (b >> 4)
  {
    case 0x0: SetReg<T>(core, reg, Move<T>(core, d, imm)); break;
    case 0x1: SetReg<T>(core, reg, Add<T>(core, d, imm)); break;
    // The compare form: Sub is run for its flags and the difference is dropped.
    case 0x2: Sub<T>(core, d, imm); break;
    case 0x3: SetReg<T>(core, reg, Sub<T>(core, d, imm)); break;
    case 0x4: SetReg<T>(core, reg, Or<T>(core, d, imm)); break;
    case 0x5: SetReg<T>(core, reg, Xor<T>(core, d, imm)); break;
    default: SetReg<T>(core, reg, And<T>(core, d, imm)); break;
  }
}

// 0A/1A/0F/1F: a second byte below 0x10 is the byte form, 0x80 and up the longword
// register pair 1sss0ddd; anything between is no instruction.
template<void (*BYTE_FORM)(H8Core&), u32 (*LONG_OP)(H8Core&, u32, u32), bool STORE>
void ByteOrLongPair(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  if (b < 0x10)
  {
    BYTE_FORM(core);
    return;
  }
  if (b < 0x80)
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  // The mask removes bit 7, which only marks the longword form, so 0x9 in the high nibble means
  // ER1.
  const u32 s = (b >> 4) & 7;
  const u32 d = b & 7;
  const u32 r = LONG_OP(core, core.er[d], core.er[s]);
  if constexpr (STORE)
    core.er[d] = r;
}

template<bool DECREMENT>
void IncDecByte(H8Core& core)
{
  const u32 d = core.ir & 0xF;
  SetR8(core, d, IncDec<u8, DECREMENT>(core, GetR8(core, d), 1));
}

void Daa(H8Core& core)
{
  // Corrects a byte after a BCD addition, relying on the C and H that the addition left. 0x19 +
  // 0x28 gives 0x41 with H set; adding 6 makes it 0x47, the decimal sum.
  const u32 d = core.ir & 0xF;
  const u8 v = GetR8(core, d);
  const u8 low = ((v & 0x0F) >= 0x0A || GetFlag(core, CCR_H)) ? 0x06 : 0x00;
  // Tested on the original value, before the low correction is added. 0x9A needs both corrections:
  // 0x9A + 0x66 is 0x100, which leaves 0x00 with C set.
  const u8 high = (GetFlag(core, CCR_C) || v > 0x99) ? 0x60 : 0x00;
  const u8 r = static_cast<u8>(v + low + high);
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_H | CCR_N | CCR_Z | CCR_V | CCR_C));
  if (high)
    ccr |= CCR_C;
  if (low)
    ccr |= CCR_H;
  SetResultFlags<u8>(ccr, r);
  core.ccr = ccr;
  SetR8(core, d, r);
}

void Das(H8Core& core)
{
  H8_FAIL(core, Unimplemented);
}

// ADDS/SUBS and INC/DEC word and longword: 0B/1B, form in the high nibble.
template<bool DECREMENT>
void AddsIncWide(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  const u32 reg = b & 0xF;
  // Longword forms use only three register bits; the word forms below pass all four bits of reg,
  // since sixteen word registers can be named.
  u32& er = core.er[reg & 7];
  switch (b >> 4)
  {
    // The first three cases are plain address arithmetic and leave every flag alone. The others go
    // through IncDec and update N, Z and V.
    case 0x0: er = DECREMENT ? er - 1 : er + 1; break;
    case 0x8: er = DECREMENT ? er - 2 : er + 2; break;
    case 0x9: er = DECREMENT ? er - 4 : er + 4; break;
    case 0x5: SetR16(core, reg, IncDec<u16, DECREMENT>(core, GetR16(core, reg), 1)); break;
    case 0xD: SetR16(core, reg, IncDec<u16, DECREMENT>(core, GetR16(core, reg), 2)); break;
    case 0x7: er = IncDec<u32, DECREMENT>(core, er, 1); break;
    case 0xF: er = IncDec<u32, DECREMENT>(core, er, 2); break;
    default: H8_FAIL(core, InvalidInstruction); break;
  }
}

template<typename T>
T Negate(H8Core& core, T v)
{
  // Subtracting from zero gives the flags as well: C is set for every nonzero value, and the byte
  // 0x80 stays 0x80 with V set.
  return Sub<T>(core, 0, v);
}

template<typename T>
T ZeroExtend(H8Core& core, T v)
{
  // Half the operand width in bits: 8 for a word, 16 for a longword.
  constexpr u32 half = sizeof(T) * 4;
  const T r = static_cast<T>(v & ((T(1) << half) - 1));
  // N is cleared and never set again, because the upper half of the result is always zero. C and H
  // are kept.
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_N | CCR_Z | CCR_V));
  if (r == 0)
    ccr |= CCR_Z;
  core.ccr = ccr;
  return r;
}

template<typename T>
T SignExtend(H8Core& core, T v)
{
  constexpr u32 half = sizeof(T) * 4;
  const T low_mask = static_cast<T>((T(1) << half) - 1);
  // The top bit of the lower half is copied into the whole upper half, whatever was there before:
  // the word 0x1280 becomes 0xFF80 and 0x127F becomes 0x007F.
  const T r = (v & (T(1) << (half - 1))) ? static_cast<T>(v | ~low_mask) : static_cast<T>(v & low_mask);
  SetMoveFlags<T>(core, r);
  return r;
}

template<typename T>
T Not(H8Core& core, T v)
{
  const T r = static_cast<T>(~v);
  SetMoveFlags<T>(core, r);
  return r;
}

template<typename T, T (*OP)(H8Core&, T)>
void UnaryOn(H8Core& core, u32 reg)
{
  // The same register is source and destination, and OP updates the flags before the result is
  // written back.
  SetReg<T>(core, reg, OP(core, GetReg<T>(core, reg)));
}

// 17: NOT, EXTU, NEG, EXTS.
void Unary(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  const u32 reg = b & 0xF;
  switch (b >> 4)
  {
    case 0x0: UnaryOn<u8, Not<u8>>(core, reg); break;
    case 0x1: UnaryOn<u16, Not<u16>>(core, reg); break;
    case 0x3: UnaryOn<u32, Not<u32>>(core, reg); break;
    case 0x5: UnaryOn<u16, ZeroExtend<u16>>(core, reg); break;
    case 0x7: UnaryOn<u32, ZeroExtend<u32>>(core, reg); break;
    case 0x8: UnaryOn<u8, Negate<u8>>(core, reg); break;
    case 0x9: UnaryOn<u16, Negate<u16>>(core, reg); break;
    case 0xB: UnaryOn<u32, Negate<u32>>(core, reg); break;
    case 0xD: UnaryOn<u16, SignExtend<u16>>(core, reg); break;
    case 0xF: UnaryOn<u32, SignExtend<u32>>(core, reg); break;
    default: H8_FAIL(core, InvalidInstruction); break;
  }
}

// ---------------------------------------------------------------------------------
// Shifts and rotates: first byte 10-13 picks the family, bit 7 of the second byte
// the second mnemonic of the pair.

enum class ShiftKind : u8
{
  // The values mirror the first opcode bytes, but the code compares enumerators only; the link to
  // the opcodes is made by the dispatch table entries.
  Left = 0x10,
  Right = 0x11,
  RotateLeft = 0x12,
  RotateRight = 0x13,
};

template<typename T, ShiftKind KIND>
T ShiftValue(H8Core& core, T v, bool alternate)
{
  constexpr T sign = static_cast<T>(Width<T>::SIGN);
  // Both end bits and the old carry are captured before shifting, because the shift discards one
  // end bit and C is rewritten at the end.
  const bool old_top = (v & sign) != 0;
  const bool old_bottom = (v & 1) != 0;
  const bool carry_in = GetFlag(core, CCR_C);
  T r;
  bool carry;
  bool overflow = false;
  if constexpr (KIND == ShiftKind::Left)
  {
    r = static_cast<T>(v << 1);
    carry = old_top;
    // Only the arithmetic form reports overflow, when the sign is about to change: the byte 0x40
    // becomes 0x80 and sets V. The logical form gives the same result with V clear.
    overflow = alternate && (old_top != ((v & (sign >> 1)) != 0));
  }
  else if constexpr (KIND == ShiftKind::Right)
  {
    // The arithmetic form refills the top bit with the old sign, so the byte 0x82 becomes 0xC1;
    // the logical form gives 0x41.
    r = static_cast<T>((v >> 1) | ((alternate && old_top) ? sign : 0));
    carry = old_bottom;
  }
  else if constexpr (KIND == ShiftKind::RotateLeft)
  {
    // The alternate form rotates the operand on its own; the other goes through C, which acts as
    // one extra bit. For the byte 0x80 with C clear, the first gives 0x01 and the second 0x00,
    // both leaving C set.
    const bool in = alternate ? old_top : carry_in;
    r = static_cast<T>((v << 1) | (in ? 1 : 0));
    carry = old_top;
  }
  else
  {
    const bool in = alternate ? old_bottom : carry_in;
    r = static_cast<T>((v >> 1) | (in ? sign : 0));
    carry = old_bottom;
  }
  // V is cleared for every kind and set again only by an overflowing arithmetic left shift. H is
  // kept.
  u8 ccr = core.ccr & static_cast<u8>(~(CCR_N | CCR_Z | CCR_V | CCR_C));
  if (carry)
    ccr |= CCR_C;
  if (overflow)
    ccr |= CCR_V;
  SetResultFlags<T>(ccr, r);
  core.ccr = ccr;
  return r;
}

template<typename T, ShiftKind KIND>
void ShiftOn(H8Core& core, u32 reg, bool alternate)
{
  SetReg<T>(core, reg, ShiftValue<T, KIND>(core, GetReg<T>(core, reg), alternate));
}

template<ShiftKind KIND>
void Shift(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  const u32 reg = b & 0xF;
  const bool alternate = (b & 0x80) != 0;
  if (b >= 0xC0)
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  // Masking with 7 removes the alternate bit, so one case per operand size serves both mnemonics.
  switch ((b >> 4) & 7)
  {
    case 0: ShiftOn<u8, KIND>(core, reg, alternate); break;
    case 1: ShiftOn<u16, KIND>(core, reg, alternate); break;
    case 3: ShiftOn<u32, KIND>(core, reg, alternate); break;
    default: H8_FAIL(core, InvalidInstruction); break;
  }
}

// ---------------------------------------------------------------------------------
// Multiply and divide.

void MulxuByte(H8Core& core)
{
  const u32 d = core.ir & 0xF;
  // Only the low byte of the destination is a factor, but the product fills the full word. The
  // largest case, 0xFF * 0xFF = 0xFE01, fits, and no flags change.
  SetR16(core, d, static_cast<u16>((GetR16(core, d) & 0xFF) * GetR8(core, core.ir >> 4)));
  core.states += MULDIV_BYTE_STATES;
}

void MulxuWord(H8Core& core)
{
  const u32 d = core.ir & 0xF;
  // The destination is a full longword register, so a register number with bit 3 set is rejected
  // before anything is changed.
  if (d & 8)
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  // The u32 left operand keeps the multiplication unsigned; two u16 values would be promoted to
  // signed int and could overflow. The maximum, 0xFFFE0001, fits.
  core.er[d] = (core.er[d] & 0xFFFFu) * GetR16(core, (core.ir >> 4) & 0xF);
  core.states += MULDIV_WORD_STATES;
}

void SetDivideFlags(H8Core& core, bool negative, bool zero_divisor)
{
  // Z reports a zero divisor, not a zero quotient. N comes from the divisor's top bit in the
  // unsigned divides and from the quotient's in the signed ones.
  SetFlag(core, CCR_N, negative);
  SetFlag(core, CCR_Z, zero_divisor);
}

// A zero divisor leaves the destination unchanged.
void DivxuByte(H8Core& core)
{
  const u32 d = core.ir & 0xF;
  const u8 divisor = GetR8(core, core.ir >> 4);
  // Set outside the guard so that a zero divisor is still reported through Z; the guard then keeps
  // the host from dividing by zero.
  SetDivideFlags(core, divisor & 0x80, divisor == 0);
  if (divisor != 0)
  {
    const u16 dividend = GetR16(core, d);
    // Remainder goes in the high byte, quotient in the low: 0x0107 / 0x10 gives 0x0710. A quotient
    // above 0xFF loses its upper bits.
    SetR16(core, d, static_cast<u16>(((dividend % divisor) << 8) | ((dividend / divisor) & 0xFF)));
  }
  core.states += MULDIV_BYTE_STATES;
}

void DivxuWord(H8Core& core)
{
  const u32 d = core.ir & 7;
  const u16 divisor = GetR16(core, (core.ir >> 4) & 0xF);
  SetDivideFlags(core, divisor & 0x8000, divisor == 0);
  if (divisor != 0)
  {
    const u32 dividend = core.er[d];
    // The same layout with 16-bit halves: 100000 / 7 is 14285 remainder 5, stored as 0x000537CD.
    core.er[d] = ((dividend % divisor) << 16) | ((dividend / divisor) & 0xFFFF);
  }
  core.states += MULDIV_WORD_STATES;
}

void MulxsByte(H8Core& core)
{
  const u32 d = core.ir & 0xF;
  // Both bytes are sign-extended before multiplying, so 0xFE * 0x03 is -2 * 3 = -6, stored as
  // 0xFFFA.
  const s32 product = static_cast<s8>(GetR16(core, d) & 0xFF) * static_cast<s8>(GetR8(core, core.ir >> 4));
  const u16 r = static_cast<u16>(product);
  SetMoveFlags<u16>(core, r);
  SetR16(core, d, r);
  core.states += MULDIV_BYTE_STATES;
}

void MulxsWord(H8Core& core)
{
  const u32 d = core.ir & 7;
  // The most extreme product, -32768 * -32768 = 0x40000000, still fits in s32.
  const s32 product = static_cast<s16>(core.er[d] & 0xFFFF) * static_cast<s16>(GetR16(core, (core.ir >> 4) & 0xF));
  const u32 r = static_cast<u32>(product);
  SetMoveFlags<u32>(core, r);
  core.er[d] = r;
  core.states += MULDIV_WORD_STATES;
}

// Signed divides truncate toward zero and keep the low bits of quotient and remainder.
// The quotient is formed in 64 bits, so 0x80000000 / -1 gives quotient 0x0000 and
// remainder 0 instead of trapping on the host; a zero divisor clears the destination.
void DivxsByte(H8Core& core)
{
  const u32 d = core.ir & 0xF;
  const s32 divisor = static_cast<s8>(GetR8(core, core.ir >> 4));
  if (divisor == 0)
  {
    SetR16(core, d, 0);
    SetDivideFlags(core, false, true);
  }
  else
  {
    // Held in 32 bits, so -32768 / -1 = 32768 is representable on the host; the low byte kept from
    // it is 0x00.
    const s32 dividend = static_cast<s16>(GetR16(core, d));
    const u32 quotient = static_cast<u32>(dividend / divisor);
    const u32 remainder = static_cast<u32>(dividend % divisor);
    // For -7 / 2 the quotient is -3 and the remainder -1, giving 0xFFFD: the remainder has the
    // sign of the dividend.
    SetR16(core, d, static_cast<u16>(((remainder & 0xFF) << 8) | (quotient & 0xFF)));
    SetDivideFlags(core, quotient & 0x80, false);
  }
  core.states += MULDIV_BYTE_STATES;
}

void DivxsWord(H8Core& core)
{
  const u32 d = core.ir & 7;
  const s64 divisor = static_cast<s16>(GetR16(core, (core.ir >> 4) & 0xF));
  if (divisor == 0)
  {
    core.er[d] = 0;
    SetDivideFlags(core, false, true);
  }
  else
  {
    const s64 dividend = static_cast<s32>(core.er[d]);
    const u32 quotient = static_cast<u32>(static_cast<u64>(dividend / divisor));
    const u32 remainder = static_cast<u32>(static_cast<u64>(dividend % divisor));
    core.er[d] = ((remainder & 0xFFFF) << 16) | (quotient & 0xFFFF);
    SetDivideFlags(core, quotient & 0x8000, false);
  }
  core.states += MULDIV_WORD_STATES;
}

// ---------------------------------------------------------------------------------
// First bytes 68-6F, 78 and the 01 prefix.

void MovByteAbsolute(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  const u32 mode = b >> 4;
  if (b <= 0xCF && (mode == 0x4 || mode == 0xC))
  {
    // MOVFPE / MOVTPE: moves synchronised to the peripheral clock.
    H8_FAIL(core, Unimplemented);
    return;
  }
  if (b > 0xCF || !IsAbsoluteMode(mode))
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  MovAbsolute<u8>(core, mode, b & 0xF);
}

void MovWordAbsolute(H8Core& core)
{
  const u32 b = core.ir & 0xFF;
  if (!IsAbsoluteMode(b >> 4))
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  MovAbsolute<u16>(core, b >> 4, b & 0xF);
}

// 78 r0, then 6A/6B 2d or Ad, then a 32-bit displacement read at the PC.
void MovDisplacement24(H8Core& core)
{
  // The address register is named in the first word, so it is saved before the second word
  // replaces core.ir.
  const u32 ern = (core.ir >> 4) & 7;
  core.FetchWord();
  const u32 op = core.ir >> 8;
  const u32 b = core.ir & 0xFF;
  const u32 mode = b >> 4;
  if ((op != 0x6A && op != 0x6B) || (mode != 0x2 && mode != 0xA))
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  // Read directly from memory instead of through FetchWord, so core.ir still holds the second
  // word, but the PC has to be advanced by hand and wrapped to 24 bits.
  const u32 displacement = core.ReadMemory32(core.pc);
  core.pc = (core.pc + 4) & 0xFFFFFFu;
  const u32 address = core.er[ern] + displacement;
  if (op == 0x6A)
    Transfer<u8>(core, mode & 8, address, b & 0xF);
  else
    Transfer<u16>(core, mode & 8, address, b & 0xF);
}

// 01 00: MOV.L memory forms, the second word selecting the addressing mode.
void MovLongMemory(H8Core& core)
{
  // The second word has the same layout as the word-sized moves, so once it is in core.ir the
  // shared handlers can run with a longword operand.
  core.FetchWord();
  const u32 b = core.ir & 0xFF;
  switch (core.ir >> 8)
  {
    case 0x69: MovIndirect<u32>(core); break;
    case 0x6D: MovPostIncPreDec<u32>(core); break;
    case 0x6F: MovDisplacement16<u32>(core); break;
    case 0x6B:
      if (!IsAbsoluteMode(b >> 4))
        H8_FAIL(core, InvalidInstruction);
      else
        MovAbsolute<u32>(core, b >> 4, b & 7);
      break;
    case 0x78: H8_FAIL(core, Unimplemented); break;
    default: H8_FAIL(core, InvalidInstruction); break;
  }
}

// 01 C0 (MULXS) and 01 D0 (DIVXS): the second word's first byte picks byte or word.
template<u8 BYTE_OPCODE, void (*BYTE_FORM)(H8Core&), u8 WORD_OPCODE, void (*WORD_FORM)(H8Core&)>
void SignedMultiplyDivide(H8Core& core)
{
  // Leaves the register fields in the low byte of core.ir, where BYTE_FORM and WORD_FORM expect
  // them.
  core.FetchWord();
  const u32 op = core.ir >> 8;
  if (op == BYTE_OPCODE)
    BYTE_FORM(core);
  else if (op == WORD_OPCODE)
    WORD_FORM(core);
  else
    H8_FAIL(core, InvalidInstruction);
}

// 01 F0 64-66 0sss0ddd: OR.L, XOR.L, AND.L between registers.
void LogicLong(H8Core& core)
{
  core.FetchWord();
  const u32 s = (core.ir >> 4) & 7;
  const u32 d = core.ir & 7;
  switch (core.ir >> 8)
  {
    case 0x64: core.er[d] = Or<u32>(core, core.er[d], core.er[s]); break;
    case 0x65: core.er[d] = Xor<u32>(core, core.er[d], core.er[s]); break;
    case 0x66: core.er[d] = And<u32>(core, core.er[d], core.er[s]); break;
    default: H8_FAIL(core, InvalidInstruction); break;
  }
}

void Prefix01(H8Core& core)
{
  // Selects on the prefix word alone; MovLongMemory, SignedMultiplyDivide and LogicLong each fetch
  // the second word themselves.
  switch (core.ir & 0xFF)
  {
    case 0x00: MovLongMemory(core); break;
    case 0x40: OpLdcStcMemory(core); break;
    case 0x80: OpSleep(core); break;
    case 0xC0: SignedMultiplyDivide<0x50, MulxsByte, 0x52, MulxsWord>(core); break;
    case 0xD0: SignedMultiplyDivide<0x51, DivxsByte, 0x53, DivxsWord>(core); break;
    case 0xF0: LogicLong(core); break;
    default: H8_FAIL(core, InvalidInstruction); break;
  }
}

// ---------------------------------------------------------------------------------
// Dispatch table.

using Table = std::array<Handler, 256>;

// The fold expression writes one entry per index N, pairing table slot base + N with the function
// compiled for register N.
template<typename FAMILY, size_t... N>
constexpr void FillFamily(Table& t, u32 base, std::index_sequence<N...>)
{
  ((t[base + N] = &FAMILY::template Op<N>), ...);
}

template<typename FAMILY>
constexpr void FillFamily(Table& t, u32 base)
{
  FillFamily<FAMILY>(t, base, std::make_index_sequence<16>());
}

constexpr Table MakeDispatchTable()
{
  Table t{};
  t[0x00] = OpNop;
  t[0x01] = Prefix01;
  t[0x02] = OpStcReg;
  t[0x03] = OpLdcReg;
  t[0x04] = OpOrc;
  t[0x05] = OpXorc;
  t[0x06] = OpAndc;
  t[0x07] = OpLdcImm;
  t[0x08] = RegReg<u8, Add<u8>, true>;
  t[0x09] = RegReg<u16, Add<u16>, true>;
  // A second byte below 0x10 runs the byte increment, while 0x80 and up adds longword registers.
  t[0x0A] = ByteOrLongPair<IncDecByte<false>, Add<u32>, true>;
  t[0x0B] = AddsIncWide<false>;
  t[0x0C] = RegReg<u8, Move<u8>, true>;
  t[0x0D] = RegReg<u16, Move<u16>, true>;
  t[0x0E] = RegReg<u8, AddSubWithCarry<false>, true>;
  t[0x0F] = ByteOrLongPair<Daa, Move<u32>, true>;
  t[0x10] = Shift<ShiftKind::Left>;
  t[0x11] = Shift<ShiftKind::Right>;
  t[0x12] = Shift<ShiftKind::RotateLeft>;
  t[0x13] = Shift<ShiftKind::RotateRight>;
  t[0x14] = RegReg<u8, Or<u8>, true>;
  t[0x15] = RegReg<u8, Xor<u8>, true>;
  t[0x16] = RegReg<u8, And<u8>, true>;
  t[0x17] = Unary;
  t[0x18] = RegReg<u8, Sub<u8>, true>;
  t[0x19] = RegReg<u16, Sub<u16>, true>;
  t[0x1A] = ByteOrLongPair<IncDecByte<true>, Sub<u32>, true>;
  t[0x1B] = AddsIncWide<true>;
  // Entries 0x1C and 0x1D reuse Sub with STORE false, which makes them compares; 0x1F does the
  // same for longwords.
  t[0x1C] = RegReg<u8, Sub<u8>, false>;
  t[0x1D] = RegReg<u16, Sub<u16>, false>;
  t[0x1E] = RegReg<u8, AddSubWithCarry<true>, true>;
  t[0x1F] = ByteOrLongPair<Das, Sub<u32>, false>;
  FillFamily<LoadShortAbsolute>(t, 0x20);
  FillFamily<StoreShortAbsolute>(t, 0x30);
  for (u32 i = 0x40; i <= 0x4F; i++)
    t[i] = OpBccShort;
  t[0x50] = MulxuByte;
  t[0x51] = DivxuByte;
  t[0x52] = MulxuWord;
  t[0x53] = DivxuWord;
  t[0x54] = OpRts;
  t[0x55] = OpBsrShort;
  t[0x56] = OpRte;
  t[0x58] = OpBccLong;
  t[0x59] = OpJmpRegister;
  t[0x5A] = OpJmpAbsolute;
  t[0x5B] = OpJmpIndirect;
  t[0x5C] = OpBsrLong;
  t[0x5D] = OpJsrRegister;
  t[0x5E] = OpJsrAbsolute;
  t[0x60] = OpBsetReg;
  t[0x61] = OpBnotReg;
  t[0x62] = OpBclrReg;
  t[0x63] = OpBtstReg;
  t[0x64] = RegReg<u16, Or<u16>, true>;
  t[0x65] = RegReg<u16, Xor<u16>, true>;
  t[0x66] = RegReg<u16, And<u16>, true>;
  t[0x67] = OpBstImm;
  t[0x68] = MovIndirect<u8>;
  t[0x69] = MovIndirect<u16>;
  t[0x6A] = MovByteAbsolute;
  t[0x6B] = MovWordAbsolute;
  t[0x6C] = MovPostIncPreDec<u8>;
  t[0x6D] = MovPostIncPreDec<u16>;
  t[0x6E] = MovDisplacement16<u8>;
  t[0x6F] = MovDisplacement16<u16>;
  t[0x70] = OpBsetImm;
  t[0x71] = OpBnotImm;
  t[0x72] = OpBclrImm;
  t[0x73] = OpBtstImm;
  t[0x74] = OpBorImm;
  t[0x75] = OpBxorImm;
  t[0x76] = OpBandImm;
  t[0x77] = OpBldImm;
  t[0x78] = MovDisplacement24;
  t[0x79] = ImmediateWide<u16>;
  t[0x7A] = ImmediateWide<u32>;
  t[0x7C] = OpBitTestRegisterIndirect;
  t[0x7D] = OpBitChangeRegisterIndirect;
  t[0x7E] = OpBitTestAbsolute;
  t[0x7F] = OpBitChangeAbsolute;
  // From here on the high nibble of the first byte selects the operation and the low nibble the
  // register. The 0xA0 family is the compare, so it alone has STORE false.
  FillFamily<Immediate8<Add<u8>, true>>(t, 0x80);
  FillFamily<Immediate8<AddSubWithCarry<false>, true>>(t, 0x90);
  FillFamily<Immediate8<Sub<u8>, false>>(t, 0xA0);
  FillFamily<Immediate8<AddSubWithCarry<true>, true>>(t, 0xB0);
  FillFamily<Immediate8<Or<u8>, true>>(t, 0xC0);
  FillFamily<Immediate8<Xor<u8>, true>>(t, 0xD0);
  FillFamily<Immediate8<And<u8>, true>>(t, 0xE0);
  FillFamily<Immediate8<Move<u8>, true>>(t, 0xF0);
  return t;
}

} // namespace

// constinit forces the table to be built at compile time, so it is ready before any dynamic
// initialiser runs.
constinit const std::array<Handler, 256> g_dispatch = MakeDispatchTable();

} // namespace H8
