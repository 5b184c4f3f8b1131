// H8/300H branches, calls and returns, bit manipulation, condition-code and system
// instructions.

#include "core/cpu-cores/h8_300h.h"
#include "core/cpu-cores/h8_300h_private.h"

#include <array>

namespace H8 {

namespace {

// Executes branches, calls, returns, bit operations and CCR instructions by changing pc, the
// registers, CCR and memory. A handler starts with its first word in ir and pc just behind it.
// FetchWord replaces ir and advances pc, so a two-word instruction takes what it needs from the
// first word before the fetch, and a call pushes its return address after it. The bit handlers
// build an operand byte and hand it to ChangeBit or TestBit, for a register or through a memory
// access. Fetches and memory accesses count their own states; handlers add just the internal ones.
constexpr u32 BRANCH_INTERNAL_STATES = 2;
constexpr u32 RETURN_INTERNAL_STATES = 4;
constexpr u8 RETURN_SECOND_BYTE = 0x70;

// Branch conditions by number: bit (CCR & 0xF) of entry n is set when branch n is taken.
constexpr std::array<u16, 16> MakeConditionTable()
{
  std::array<u16, 16> table{};
  for (u32 n = 0; n < 16; n++)
  {
    for (u32 flags = 0; flags < 16; flags++)
    {
      // The index is the low nibble of CCR, which holds C, V, Z and N.
      const bool c = flags & CCR_C, v = flags & CCR_V, z = flags & CCR_Z, neg = flags & CCR_N;
      bool taken = false;
      switch (n)
      {
        case 0: taken = true; break;
        case 1: taken = false; break;
        case 2: taken = !c && !z; break;
        case 3: taken = c || z; break;
        case 4: taken = !c; break;
        case 5: taken = c; break;
        case 6: taken = !z; break;
        case 7: taken = z; break;
        case 8: taken = !v; break;
        case 9: taken = v; break;
        case 10: taken = !neg; break;
        case 11: taken = neg; break;
        // Conditions 12-15 are the signed comparisons, where N differing from V means less than.
        // Comparing byte 0x80 with 0x01 leaves 0x7F, with N clear and V set: -128 is less than 1.
        case 12: taken = neg == v; break;
        case 13: taken = neg != v; break;
        case 14: taken = !z && neg == v; break;
        default: taken = z || neg != v; break;
      }
      // Entry 7, taken when Z (bit 2) is set, collects the flag values 4-7 and 12-15 and becomes
      // 0xF0F0.
      if (taken)
        table[n] |= static_cast<u16>(1u << flags);
    }
  }
  return table;
}

constexpr std::array<u16, 16> s_conditions = MakeConditionTable();

// The condition number must be 0-15; both callers mask it to four bits.
ALWAYS_INLINE bool ConditionHolds(const H8Core& core, u32 n)
{
  return (s_conditions[n] >> (core.ccr & 0xF)) & 1;
}

// Only the low byte counts, so callers can pass the whole instruction word: 0x46FE gives
// 0xFFFFFFFE, which is -2.
constexpr u32 SignExtend8(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s8>(value)));
}

constexpr u32 SignExtend16(u32 value)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(value)));
}

// Conditional branches wrap at 24 bits in both modes; the PC check of the next step
// catches a normal-mode branch past 0xFFFF.
ALWAYS_INLINE void BranchRelative(H8Core& core, u32 displacement)
{
  // The displacement counts from behind the instruction. A short branch at 0x100 has pc at 0x102
  // here, so a displacement of -2 leads back to the branch itself.
  core.pc = (core.pc + displacement) & 0xFFFFFFu;
}

// JMP/JSR @ERn: a word register in normal mode, the low 24 bits of ERn in advanced mode.
u32 RegisterTarget(const H8Core& core, u32 field)
{
  return core.normal_mode ? GetR16(core, field) : (core.er[field & 7] & 0xFFFFFFu);
}

// The second instruction word must be in ir. High byte 0x01 and ir 0x2345 give 0x012345; normal
// mode ignores the high byte.
u32 AbsoluteTarget(const H8Core& core, u32 high_byte)
{
  return core.normal_mode ? core.ir : ((high_byte << 16) | core.ir);
}

// ---------------------------------------------------------------------------------
// Bit operations, shared by the register and memory forms. The operand byte packs the
// bit number (bits 0-2) and the invert flag (bit 7).

enum class BitChange : u8
{
  Set,
  Invert,
  Clear,
  // Writes C, or its complement if the operand has the invert flag, into the bit.
  StoreCarry,
};

// These operations leave the operand unchanged and alter a single flag: Z for Test, C for the
// others.
enum class BitTest : u8
{
  Test,
  Or,
  Xor,
  And,
  Load,
};

constexpr u8 INVERT = 0x80;

// The signature is that of H8Core::Modifier, so an instance can be given to ReadModifyWrite8 as
// well as being called for a register.
template<BitChange OP>
u8 ChangeBit(H8Core& core, u8 old_value, u8 operand)
{
  const u8 mask = static_cast<u8>(1u << (operand & 7));
  switch (OP)
  {
    case BitChange::Set: return old_value | mask;
    case BitChange::Invert: return old_value ^ mask;
    case BitChange::Clear: return old_value & static_cast<u8>(~mask);
    default:
    {
      // Carry and invert flag are combined by exclusive or: with C set, operand 0x83 clears bit 3,
      // while operand 0x03 sets it.
      const bool level = GetFlag(core, CCR_C) != ((operand & INVERT) != 0);
      return level ? static_cast<u8>(old_value | mask) : static_cast<u8>(old_value & ~mask);
    }
  }
}

template<BitTest OP>
void TestBit(H8Core& core, u8 value, u8 operand)
{
  const bool bit = ((value >> (operand & 7)) & 1) != 0;
  // For value 0x08 and operand 0x83, bit 3 is 1 and the inverted operand bit is 0, so And clears C
  // and Or leaves it alone.
  const bool operand_bit = bit != ((operand & INVERT) != 0);
  const bool c = GetFlag(core, CCR_C);
  switch (OP)
  {
    // Z receives the complement of the bit itself; the invert flag has no part in this test.
    case BitTest::Test: SetFlag(core, CCR_Z, !bit); break;
    case BitTest::Or: SetFlag(core, CCR_C, c || operand_bit); break;
    case BitTest::Xor: SetFlag(core, CCR_C, c != operand_bit); break;
    case BitTest::And: SetFlag(core, CCR_C, c && operand_bit); break;
    default: SetFlag(core, CCR_C, operand_bit); break;
  }
}

// Operand bytes: the bit number from a register (high nibble) or from bits 4-6 with
// the invert flag in bit 7.
u8 RegisterBitOperand(const H8Core& core, u32 b)
{
  // The register's value is cut to 0-7, so 9 selects bit 1 and the invert flag can never be set by
  // the register's contents.
  return GetR8(core, b >> 4) & 7;
}

// From 0xB0 this makes 0x83 with the invert flag and 0x03 without it.
u8 ImmediateBitOperand(u32 b, bool with_invert)
{
  return static_cast<u8>(((b >> 4) & 7) | (with_invert ? (b & INVERT) : 0));
}

// The target register is in the low nibble of the instruction word, beside the bit number in the
// nibble above it.
template<BitChange OP>
void ChangeRegisterBit(H8Core& core, u8 operand)
{
  const u32 d = core.ir & 0xF;
  SetR8(core, d, ChangeBit<OP>(core, GetR8(core, d), operand));
}

template<BitTest OP>
void TestRegisterBit(H8Core& core, u8 operand)
{
  TestBit<OP>(core, GetR8(core, core.ir & 0xF), operand);
}

// Memory forms: the second word selects the operation as the register forms do.
void BitTestMemory(H8Core& core, u32 address)
{
  // The fetch overwrites ir, so the caller must have worked out the address from the first word
  // already.
  core.FetchWord();
  const u32 op = core.ir >> 8;
  const u32 b = core.ir & 0xFF;
  if (op == 0x63)
  {
    const u8 operand = RegisterBitOperand(core, b);
    TestBit<BitTest::Test>(core, core.ReadMemory8(address), operand);
    return;
  }
  const u32 kind = op & 0xF;
  // The second word is checked before memory is read, so a rejected one causes no read callback or
  // register hook to run.
  if (op < 0x70 || kind < 3 || kind > 7)
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  const u8 value = core.ReadMemory8(address);
  switch (kind)
  {
    case 3: TestBit<BitTest::Test>(core, value, ImmediateBitOperand(b, false)); break;
    case 4: TestBit<BitTest::Or>(core, value, ImmediateBitOperand(b, true)); break;
    case 5: TestBit<BitTest::Xor>(core, value, ImmediateBitOperand(b, true)); break;
    case 6: TestBit<BitTest::And>(core, value, ImmediateBitOperand(b, true)); break;
    // After the check above, kind 7 is what remains here.
    default: TestBit<BitTest::Load>(core, value, ImmediateBitOperand(b, true)); break;
  }
}

// Each valid form reads the byte, changes it and writes it back, which costs 4 states besides the
// fetches. An unknown second word touches no memory.
void BitChangeMemory(H8Core& core, u32 address)
{
  core.FetchWord();
  const u32 b = core.ir & 0xFF;
  switch (core.ir >> 8)
  {
    case 0x60: core.ReadModifyWrite8(RegisterBitOperand(core, b), address, ChangeBit<BitChange::Set>); break;
    case 0x61: core.ReadModifyWrite8(RegisterBitOperand(core, b), address, ChangeBit<BitChange::Invert>); break;
    case 0x62: core.ReadModifyWrite8(RegisterBitOperand(core, b), address, ChangeBit<BitChange::Clear>); break;
    // This is the one change that takes the invert flag, since it stores either C or its
    // complement.
    case 0x67:
      core.ReadModifyWrite8(ImmediateBitOperand(b, true), address, ChangeBit<BitChange::StoreCarry>);
      break;
    case 0x70: core.ReadModifyWrite8(ImmediateBitOperand(b, false), address, ChangeBit<BitChange::Set>); break;
    case 0x71: core.ReadModifyWrite8(ImmediateBitOperand(b, false), address, ChangeBit<BitChange::Invert>); break;
    case 0x72: core.ReadModifyWrite8(ImmediateBitOperand(b, false), address, ChangeBit<BitChange::Clear>); break;
    default: H8_FAIL(core, InvalidInstruction); break;
  }
}

} // namespace

// Callers must have fetched the whole instruction, so that pc is the return address, and must set
// the target afterwards. Normal mode pushes 2 bytes and wraps the stack pointer at 16 bits;
// advanced mode pushes 4 bytes.
void PushReturnAddress(H8Core& core)
{
  u32& sp = core.er[7];
  if (core.normal_mode)
  {
    sp = (sp - 2) & 0xFFFFu;
    core.WriteMemory16(sp, static_cast<u16>(core.pc));
  }
  else
  {
    sp -= 4;
    core.WriteMemory32(sp, core.pc & 0xFFFFFFu);
  }
}

void OpNop(H8Core&)
{
}

// The flag is all that changes. pc is already behind the instruction, so the exception that wakes
// the core pushes the address of the next one.
void OpSleep(H8Core& core)
{
  core.sleeping = 1;
}

void OpStcReg(H8Core& core)
{
  SetR8(core, core.ir & 0xF, core.ccr);
}

void OpLdcReg(H8Core& core)
{
  core.ccr = GetR8(core, core.ir & 0xF);
}

// The cast drops the opcode byte and leaves the immediate, here and in the three handlers that
// follow.
void OpOrc(H8Core& core)
{
  core.ccr |= static_cast<u8>(core.ir);
}

void OpXorc(H8Core& core)
{
  core.ccr ^= static_cast<u8>(core.ir);
}

void OpAndc(H8Core& core)
{
  core.ccr &= static_cast<u8>(core.ir);
}

void OpLdcImm(H8Core& core)
{
  core.ccr = static_cast<u8>(core.ir);
}

// 01 40 69: LDC @ERs,CCR and STC CCR,@ERd. The store writes without reading first.
void OpLdcStcMemory(H8Core& core)
{
  core.FetchWord();
  if ((core.ir >> 8) != 0x69)
  {
    H8_FAIL(core, Unimplemented);
    return;
  }
  // The address register comes from the second word, whose bit 7 selects the store.
  const u32 address = core.er[(core.ir >> 4) & 7];
  if (core.ir & 0x80)
    core.WriteMemory8(address, core.ccr);
  else
    core.ccr = core.ReadMemory8(address);
}

// The 2 extra states of a short branch are added by H8Core::Step, so they must not be counted here
// too.
void OpBccShort(H8Core& core)
{
  if (ConditionHolds(core, (core.ir >> 8) & 0xF))
    BranchRelative(core, SignExtend8(core.ir));
}

void OpBccLong(H8Core& core)
{
  // Taken before the fetch, which replaces ir with the displacement.
  const u32 condition = (core.ir >> 4) & 0xF;
  core.FetchWord();
  // Added whether or not the branch is taken.
  core.states += BRANCH_INTERNAL_STATES;
  if (ConditionHolds(core, condition))
    BranchRelative(core, SignExtend16(core.ir));
}

void OpBsrShort(H8Core& core)
{
  const u32 displacement = SignExtend8(core.ir);
  // The push must come before pc changes, as it stores pc as the return address.
  PushReturnAddress(core);
  core.states += BRANCH_INTERNAL_STATES;
  // Unlike a conditional branch, a call wraps at 16 bits in normal mode.
  core.pc = (core.pc + displacement) & core.AddressMask();
}

void OpBsrLong(H8Core& core)
{
  // Fetching the displacement first moves pc behind both words, so the pushed address is that of
  // the next instruction.
  core.FetchWord();
  const u32 displacement = SignExtend16(core.ir);
  PushReturnAddress(core);
  core.states += BRANCH_INTERNAL_STATES;
  core.pc = (core.pc + displacement) & core.AddressMask();
}

void OpJmpRegister(H8Core& core)
{
  core.pc = RegisterTarget(core, (core.ir >> 4) & 0xF);
  core.states += BRANCH_INTERNAL_STATES;
}

void OpJsrRegister(H8Core& core)
{
  const u32 field = (core.ir >> 4) & 0xF;
  PushReturnAddress(core);
  // The push has already lowered er[7], so a call through register 7 goes to the new stack pointer
  // value.
  core.pc = RegisterTarget(core, field);
  core.states += BRANCH_INTERNAL_STATES;
}

void OpJmpAbsolute(H8Core& core)
{
  // Bits 16-23 of the target are in the first word and would be lost in the fetch.
  const u32 high = core.ir & 0xFF;
  core.FetchWord();
  core.pc = AbsoluteTarget(core, high);
  core.states += BRANCH_INTERNAL_STATES;
}

void OpJsrAbsolute(H8Core& core)
{
  const u32 high = core.ir & 0xFF;
  core.FetchWord();
  // Pushing leaves ir alone, so the low 16 bits of the target are still there for AbsoluteTarget.
  PushReturnAddress(core);
  core.pc = AbsoluteTarget(core, high);
  core.states += BRANCH_INTERNAL_STATES;
}

// JMP @@aa:8: the target is read from the vector area at aa.
void OpJmpIndirect(H8Core& core)
{
  const u32 aa = core.ir & 0xFF;
  // The entry is a word in normal mode and a long in advanced mode, of which the low 24 bits are
  // used.
  core.pc = core.normal_mode ? core.ReadMemory16(aa) : (core.ReadMemory32(aa) & 0xFFFFFFu);
}

void OpRts(H8Core& core)
{
  // The second byte is checked before the stack is read, so a malformed return leaves pc and the
  // stack pointer as they were.
  if ((core.ir & 0xFF) != RETURN_SECOND_BYTE)
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  u32& sp = core.er[7];
  // Mirrors PushReturnAddress: 2 bytes come off the stack in normal mode and 4 in advanced mode.
  if (core.normal_mode)
  {
    core.pc = core.ReadMemory16(sp);
    sp = (sp + 2) & 0xFFFFu;
  }
  else
  {
    core.pc = core.ReadMemory32(sp) & 0xFFFFFFu;
    sp += 4;
  }
  core.states += RETURN_INTERNAL_STATES;
}

void OpRte(H8Core& core)
{
  if ((core.ir & 0xFF) != RETURN_SECOND_BYTE)
  {
    H8_FAIL(core, InvalidInstruction);
    return;
  }
  u32& sp = core.er[7];
  // Takes back the frame of EnterException, 4 bytes in both modes: 0x8001 and 0x2345 restore CCR
  // 0x80 and pc 0x012345. Normal mode ignores the low byte of the first word.
  const u16 first = core.ReadMemory16(sp);
  const u16 second = core.ReadMemory16(sp + 2);
  core.ccr = static_cast<u8>(first >> 8);
  core.pc = core.normal_mode ? second : ((static_cast<u32>(first & 0xFF) << 16) | second);
  sp = (sp + 4) & core.AddressMask();
  core.states += RETURN_INTERNAL_STATES;
}

void OpBsetReg(H8Core& core)
{
  ChangeRegisterBit<BitChange::Set>(core, RegisterBitOperand(core, core.ir & 0xFF));
}
void OpBnotReg(H8Core& core)
{
  ChangeRegisterBit<BitChange::Invert>(core, RegisterBitOperand(core, core.ir & 0xFF));
}
void OpBclrReg(H8Core& core)
{
  ChangeRegisterBit<BitChange::Clear>(core, RegisterBitOperand(core, core.ir & 0xFF));
}
void OpBtstReg(H8Core& core)
{
  TestRegisterBit<BitTest::Test>(core, RegisterBitOperand(core, core.ir & 0xFF));
}
// The immediate's bit 7 selects the complement of C as the value stored.
void OpBstImm(H8Core& core)
{
  ChangeRegisterBit<BitChange::StoreCarry>(core, ImmediateBitOperand(core.ir & 0xFF, true));
}
// Bit 7 of the second byte is dropped for set, invert, clear and test, which have no inverted form
// here.
void OpBsetImm(H8Core& core)
{
  ChangeRegisterBit<BitChange::Set>(core, ImmediateBitOperand(core.ir & 0xFF, false));
}
void OpBnotImm(H8Core& core)
{
  ChangeRegisterBit<BitChange::Invert>(core, ImmediateBitOperand(core.ir & 0xFF, false));
}
void OpBclrImm(H8Core& core)
{
  ChangeRegisterBit<BitChange::Clear>(core, ImmediateBitOperand(core.ir & 0xFF, false));
}
void OpBtstImm(H8Core& core)
{
  TestRegisterBit<BitTest::Test>(core, ImmediateBitOperand(core.ir & 0xFF, false));
}
// For this and the next three, bit 7 of the second byte complements the tested bit: 0xB2 means bit
// 3 of register 2, inverted.
void OpBorImm(H8Core& core)
{
  TestRegisterBit<BitTest::Or>(core, ImmediateBitOperand(core.ir & 0xFF, true));
}
void OpBxorImm(H8Core& core)
{
  TestRegisterBit<BitTest::Xor>(core, ImmediateBitOperand(core.ir & 0xFF, true));
}
void OpBandImm(H8Core& core)
{
  TestRegisterBit<BitTest::And>(core, ImmediateBitOperand(core.ir & 0xFF, true));
}
void OpBldImm(H8Core& core)
{
  TestRegisterBit<BitTest::Load>(core, ImmediateBitOperand(core.ir & 0xFF, true));
}

// The address is taken from the first word before BitTestMemory fetches the second, which holds
// the operation.
void OpBitTestRegisterIndirect(H8Core& core)
{
  BitTestMemory(core, core.er[(core.ir >> 4) & 7]);
}
void OpBitChangeRegisterIndirect(H8Core& core)
{
  BitChangeMemory(core, core.er[(core.ir >> 4) & 7]);
}
// The low byte of the first word is the short address; it too is resolved before the second word
// arrives.
void OpBitTestAbsolute(H8Core& core)
{
  BitTestMemory(core, ShortAbsolute(core, core.ir & 0xFF));
}
void OpBitChangeAbsolute(H8Core& core)
{
  BitChangeMemory(core, ShortAbsolute(core, core.ir & 0xFF));
}

} // namespace H8
