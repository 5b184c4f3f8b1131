// TLCS-900/H state, register views, operand decoders, dispatch and the one-byte instructions.
#include "core/cpu-cores/tlcs900h_private.h"

#include "common/state_wrapper.h"

namespace TLCS900H {

// Runs a banked-register CPU one instruction per Step call. Step fetches an opcode, lets an
// optional operand decoder leave an address in s_effectiveAddress or a register code in s_regCode,
// then calls the opcode's main handler. Prefix handlers fetch a second byte and dispatch again
// through the source, destination or register table. The stages pass everything through the
// globals below, so a decoder has to run before its handler. Registers are reached through
// constant tables of pointers indexed by s_bank, which must follow the bank bits of s_status.
// Saving and loading go through a staging record, not the live globals.
u32 s_pc = 0;
// The low byte is F, bits 8-10 the bank and bits 12-14 the interrupt level, so 0xF800 means level
// 7, bank 0 and clear flags.
u16 s_status = 0xF800;
u8 s_altFlags = 0;
// Bytes and words have no storage of their own: the view tables point into these words, so a
// narrow write shows at once in the wider register.
u32 s_bankRegs[4][4] = {};
u32 s_commonRegs[4] = {0, 0, 0, 0x100};
u32 s_scratchReg = 0;
// Duplicates the low two bank bits of s_status for table lookups; code that replaces the high byte
// of s_status must refresh it, as LoadStatus does.
u8 s_bank = 0;
u8 s_halted = 0;
u8 s_opcode = 0;
u8 s_opcode2 = 0;
u8 s_regField = 0;
u32 s_operandSize = 0;
u32 s_effectiveAddress = 0;
u8 s_haveRegCode = 0;
u8 s_regCode = 0;
// Step does not clear this, so a handler that sets no count is charged the value left by the
// previous instruction. That is why it belongs in the saved context.
s32 s_cycles = 0;
s32 s_addrCycles = 0;

void* s_memContext = nullptr;
Read8Fn s_read8 = nullptr;
Read16Fn s_read16 = nullptr;
Read32Fn s_read32 = nullptr;
Write8Fn s_write8 = nullptr;
Write16Fn s_write16 = nullptr;
Write32Fn s_write32 = nullptr;
ReadControlFn s_readControl = nullptr;
WriteControlFn s_writeControl = nullptr;
std::array<u8*, NUM_PAGES> s_pages = {};

namespace {

// The 32-bit register that code c reaches with `bank` current.
constexpr u32* CodeRegister(u32 bank, u32 c)
{
  // Bits 2-3 choose the register within a bank; bits 0-1 choose a byte inside it and are left to
  // the callers.
  const u32 index = (c >> 2) & 3;
  if (c < 0x40)
    return &s_bankRegs[c >> 4][index];
  // Codes 0x40-0xCF name no register. They share one scratch word, so the tables need no null
  // entries.
  if (c < 0xD0)
    return &s_scratchReg;
  // Codes 0xD0-0xDF mean the bank before the current one. Bank 0 does not wrap round to bank 3 but
  // gets the scratch word.
  if (c < 0xE0)
    return bank == 0 ? &s_scratchReg : &s_bankRegs[bank - 1][index];
  if (c < 0xF0)
    return &s_bankRegs[bank][index];
  return &s_commonRegs[index];
}

// Maps a 3-bit field: 0-3 are the registers of the given bank, 4-7 the common ones, so 7 is XSP
// whatever the bank.
constexpr u32* FieldRegister(u32 bank, u32 r)
{
  return r < 4 ? &s_bankRegs[bank][r] : &s_commonRegs[r - 4];
}

} // namespace

// Two fields share each bank register, the even one at bits 8-15 and the odd one at bits 0-7.
// Field 5 is register 2 with shift 0. Common registers cannot be reached through this view.
constexpr std::array<std::array<RegRef, 8>, 4> s_regByField8 = [] {
  std::array<std::array<RegRef, 8>, 4> t{};
  for (u32 bank = 0; bank < 4; bank++)
    for (u32 r = 0; r < 8; r++)
      t[bank][r] = RegRef{&s_bankRegs[bank][r >> 1], (r & 1) ? 0u : 8u};
  return t;
}();

// Word fields are the low halves of the 32-bit registers, hence the constant shift of 0.
constexpr std::array<std::array<RegRef, 8>, 4> s_regByField16 = [] {
  std::array<std::array<RegRef, 8>, 4> t{};
  for (u32 bank = 0; bank < 4; bank++)
    for (u32 r = 0; r < 8; r++)
      t[bank][r] = RegRef{FieldRegister(bank, r), 0};
  return t;
}();

constexpr std::array<std::array<u32*, 8>, 4> s_regByField32 = [] {
  std::array<std::array<u32*, 8>, 4> t{};
  for (u32 bank = 0; bank < 4; bank++)
    for (u32 r = 0; r < 8; r++)
      t[bank][r] = FieldRegister(bank, r);
  return t;
}();

// The low two code bits times 8 give the shift: 0xE1 is bits 8-15 of the current bank's register
// 0. Unlike the field view, code order follows byte order, so low bytes have even codes.
constexpr std::array<std::array<RegRef, 256>, 4> s_regByCode8 = [] {
  std::array<std::array<RegRef, 256>, 4> t{};
  for (u32 bank = 0; bank < 4; bank++)
    for (u32 c = 0; c < 256; c++)
      t[bank][c] = RegRef{CodeRegister(bank, c), (c & 3) * 8};
  return t;
}();

// Indexed by code >> 1. Entry 0x71 stands for code 0xE2, whose bit 1 gives shift 16, the upper
// half of register 0.
constexpr std::array<std::array<RegRef, 128>, 4> s_regByCode16 = [] {
  std::array<std::array<RegRef, 128>, 4> t{};
  for (u32 bank = 0; bank < 4; bank++)
    for (u32 w = 0; w < 128; w++)
      t[bank][w] = RegRef{CodeRegister(bank, w << 1), ((w << 1) & 2) * 8};
  return t;
}();

// Indexed by code >> 2, so callers drop the low two bits, which the auto-increment modes use for
// their step.
constexpr std::array<std::array<u32*, 64>, 4> s_regByCode32 = [] {
  std::array<std::array<u32*, 64>, 4> t{};
  for (u32 bank = 0; bank < 4; bank++)
    for (u32 l = 0; l < 64; l++)
      t[bank][l] = CodeRegister(bank, l << 2);
  return t;
}();

// The low three bits choose a test and bit 3 inverts it. Code 6 holds when Z is set and 14 when it
// is clear; code 0 never holds, which makes 8 the unconditional case.
bool TestCondition(u32 cc)
{
  const bool s = TestFlag(FLAG_S);
  const bool z = TestFlag(FLAG_Z);
  const bool v = TestFlag(FLAG_V);
  const bool c = TestFlag(FLAG_C);
  bool result = false;
  switch (cc & 7)
  {
    case 0: result = false; break;
    // Signed less-than after a compare: 0x80 - 0x01 gives 0x7F with S clear and V set, and -128 is
    // indeed below 1.
    case 1: result = s != v; break;
    case 2: result = (s != v) || z; break;
    case 3: result = c || z; break;
    case 4: result = v; break;
    case 5: result = s; break;
    case 6: result = z; break;
    case 7: result = c; break;
  }
  return (cc & 8) ? !result : result;
}

u32 Step()
{
  // Must be cleared for each instruction, or PrefixRegister would reuse an earlier instruction's
  // register code.
  s_haveRegCode = 0;
  s_opcode = Fetch<u8>();
  // Cleared ahead of the decoder because DecodeIndirect and opcodes without a decoder leave it
  // alone.
  s_addrCycles = 0;
  if (const Handler decode = s_addressingTable[s_opcode])
    decode();
  // No null check is needed, since s_mainTable is filled with OpUndefined before the real entries
  // go in.
  s_mainTable[s_opcode]();
  const s32 states = s_cycles + s_addrCycles;
  return states < 1 ? 1u : static_cast<u32>(states);
}

void Reset(u32 pc)
{
  for (auto& bank : s_bankRegs)
    for (u32& reg : bank)
      reg = 0;
  s_commonRegs[REG_XIX] = 0;
  s_commonRegs[REG_XIY] = 0;
  s_commonRegs[REG_XIZ] = 0;
  s_commonRegs[REG_XSP] = 0x100;
  // The bank bits of 0xF800 are zero, which agrees with s_bank = 0 below; change the two together.
  s_status = 0xF800;
  s_altFlags = 0;
  s_bank = 0;
  s_scratchReg = 0;
  s_halted = 0;
  s_pc = pc;
}

namespace {

// The processor context in its saved order and widths.
struct Context
{
  // A new field has to be added here, in DoContext, in CopyFields and in LiveState, or it is lost
  // in one direction.
  u32 pc;
  u16 status;
  u8 altFlags;
  u32 bankRegs[4][4];
  u32 commonRegs[4];
  u32 scratchReg;
  u8 bank;
  u8 halted;
  u32 effectiveAddress;
  u32 operandSize;
  u8 opcode;
  u8 opcode2;
  u8 regField;
  u8 haveRegCode;
  u8 regCode;
  s32 cycles;
  s32 addrCycles;
};

// Goes field by field because the struct has padding. The fields add up to 114 bytes, which is
// CONTEXT_SIZE: 7 up to altFlags, 80 for the registers, 4 scratch, 2 for bank and halted, 8 for
// address and operand size, 5 decode bytes and 8 for the counters. The order is the saved format,
// so reordering breaks existing states.
void DoContext(StateWrapper& sw, Context& c)
{
  sw.Do(&c.pc);
  sw.Do(&c.status);
  sw.Do(&c.altFlags);
  for (auto& bank : c.bankRegs)
    sw.DoArray(bank, 4);
  sw.DoArray(c.commonRegs, 4);
  sw.Do(&c.scratchReg);
  sw.Do(&c.bank);
  sw.Do(&c.halted);
  sw.Do(&c.effectiveAddress);
  sw.Do(&c.operandSize);
  sw.Do(&c.opcode);
  sw.Do(&c.opcode2);
  sw.Do(&c.regField);
  sw.Do(&c.haveRegCode);
  sw.Do(&c.regCode);
  sw.Do(&c.cycles);
  sw.Do(&c.addrCycles);
}

// Copies between the live state and a context record in one place for both directions.
template<typename A, typename B>
void CopyFields(A& dst, const B& src)
{
  dst.pc = src.pc;
  dst.status = src.status;
  dst.altFlags = src.altFlags;
  for (u32 b = 0; b < 4; b++)
    for (u32 r = 0; r < 4; r++)
      dst.bankRegs[b][r] = src.bankRegs[b][r];
  for (u32 r = 0; r < 4; r++)
    dst.commonRegs[r] = src.commonRegs[r];
  dst.scratchReg = src.scratchReg;
  dst.bank = src.bank;
  dst.halted = src.halted;
  dst.effectiveAddress = src.effectiveAddress;
  dst.operandSize = src.operandSize;
  dst.opcode = src.opcode;
  dst.opcode2 = src.opcode2;
  dst.regField = src.regField;
  dst.haveRegCode = src.haveRegCode;
  dst.regCode = src.regCode;
  dst.cycles = src.cycles;
  dst.addrCycles = src.addrCycles;
}

// The live state seen through the same field names as a context record.
struct LiveState
{
  // The default initialisers bind each reference to its global, so assigning through a LiveState
  // writes the CPU itself.
  u32& pc = s_pc;
  u16& status = s_status;
  u8& altFlags = s_altFlags;
  u32 (&bankRegs)[4][4] = s_bankRegs;
  u32 (&commonRegs)[4] = s_commonRegs;
  u32& scratchReg = s_scratchReg;
  u8& bank = s_bank;
  u8& halted = s_halted;
  u32& effectiveAddress = s_effectiveAddress;
  u32& operandSize = s_operandSize;
  u8& opcode = s_opcode;
  u8& opcode2 = s_opcode2;
  u8& regField = s_regField;
  u8& haveRegCode = s_haveRegCode;
  u8& regCode = s_regCode;
  s32& cycles = s_cycles;
  s32& addrCycles = s_addrCycles;
};

} // namespace

void WriteContext(StateWrapper& sw)
{
  Context c;
  CopyFields(c, LiveState{});
  DoContext(sw, c);
}

bool ReadContext(StateWrapper& sw)
{
  // Everything is read into this record first, so a short or rejected context leaves the running
  // CPU as it was.
  Context c{};
  DoContext(sw, c);
  // The bank indexes the per-bank view tables.
  if (sw.HasError() || c.bank > 3 || c.operandSize > 2)
    return false;
  LiveState live;
  CopyFields(live, c);
  return true;
}

// ---- operand decoders -----------------------------------------------------------------

void DecodeIndirect()
{
  // Charges nothing extra: s_addrCycles keeps the 0 that Step gave it.
  s_effectiveAddress = *s_regByField32[s_bank][s_opcode & 7];
}

void DecodeIndirectDisp8()
{
  const s8 disp = static_cast<s8>(Fetch<u8>());
  // Sign extension followed by unsigned wraparound subtracts for negative bytes: 0xFE becomes
  // 0xFFFFFFFE, which is the register minus 2.
  s_effectiveAddress = *s_regByField32[s_bank][s_opcode & 7] + static_cast<u32>(s32(disp));
  s_addrCycles = 2;
}

void DecodeAbsolute8()
{
  s_effectiveAddress = Fetch<u8>();
  s_addrCycles = 2;
}

void DecodeAbsolute16()
{
  s_effectiveAddress = Fetch<u16>();
  s_addrCycles = 2;
}

void DecodeAbsolute24()
{
  s_effectiveAddress = Fetch24();
  s_addrCycles = 3;
}

void DecodeRegisterMode()
{
  const u8 mode = Fetch<u8>();
  // The exact values 0x13, 0x03 and 0x07 are tested first, as the general case below would take
  // them for plain register codes.
  if (mode == 0x13)
  {
    const s16 disp = static_cast<s16>(Fetch<u16>());
    // s_pc has already passed the displacement, so the offset counts from the byte after it.
    s_effectiveAddress = s_pc + static_cast<u32>(s32(disp));
    s_addrCycles = 8;
  }
  else if (mode == 0x03 || mode == 0x07)
  {
    const u8 base = Fetch<u8>();
    const u8 index = Fetch<u8>();
    // The index is signed in both widths; mode 0x03 reads it as a byte register and 0x07 as a word
    // register.
    const s32 offset = mode == 0x03 ? s32(static_cast<s8>(GetCode<u8>(index))) : s32(static_cast<s16>(GetCode<u16>(index)));
    s_effectiveAddress = GetCode<u32>(base) + static_cast<u32>(offset);
    s_addrCycles = 8;
  }
  else
  {
    // The upper six bits are the register code. Low bits of 1 add a signed 16-bit displacement:
    // mode 0xE5 followed by 0xFFF0 is the register of code 0xE4 minus 16.
    s_effectiveAddress = GetCode<u32>(mode & 0xFC);
    if ((mode & 3) == 1)
      s_effectiveAddress += static_cast<u32>(s32(static_cast<s16>(Fetch<u16>())));
    s_addrCycles = 5;
  }
}

namespace {

// Step of the auto-increment/decrement modes by mode & 3; 0 = no update.
constexpr u32 AUTO_STEP[4] = {1, 2, 4, 0};

} // namespace

void DecodePreDecrement()
{
  const u8 mode = Fetch<u8>();
  s_addrCycles = 3;
  if (const u32 step = AUTO_STEP[mode & 3])
  {
    u32& reg = *s_regByCode32[s_bank][mode >> 2];
    // The register is written back here, before the handler runs, so a handler that uses the same
    // register sees the reduced value.
    reg -= step;
    s_effectiveAddress = reg;
  }
}

void DecodePostIncrement()
{
  const u8 mode = Fetch<u8>();
  s_addrCycles = 3;
  if (const u32 step = AUTO_STEP[mode & 3])
  {
    u32& reg = *s_regByCode32[s_bank][mode >> 2];
    // The address is taken before the step is added. The handler then works on the old address
    // while the register already holds the new one.
    s_effectiveAddress = reg;
    reg += step;
  }
}

// Names a register by its full 8-bit code instead of the opcode's 3-bit field; s_haveRegCode tells
// PrefixRegister to keep it.
void DecodeRegisterCode()
{
  s_regCode = Fetch<u8>();
  s_haveRegCode = 1;
  s_addrCycles = 1;
}

// ---- prefix entries -------------------------------------------------------------------

namespace {

ALWAYS_INLINE void FetchSecondByte()
{
  s_opcode2 = Fetch<u8>();
  // Many second bytes carry a register, bit number or small count in their low three bits, so the
  // field is split off for every prefix.
  s_regField = s_opcode2 & 7;
}

template<u32 Size>
void PrefixSource()
{
  FetchSecondByte();
  s_operandSize = Size;
  s_sourceTable[s_opcode2]();
}

// Sets no s_operandSize, so destination handlers carry their width in their own code.
void PrefixDestination()
{
  FetchSecondByte();
  s_destinationTable[s_opcode2]();
}

template<u32 Size>
void PrefixRegister()
{
  FetchSecondByte();
  s_operandSize = Size;
  if (!s_haveRegCode)
  {
    s_haveRegCode = 1;
    // Turns the short field into a full code so that register handlers see one form. Byte fields
    // need their own map because their order differs from the code order; words and longs share
    // one.
    s_regCode = (Size == 0 ? s_fieldToCode8 : s_fieldToCode32)[s_opcode & 7];
  }
  s_registerTable[s_opcode2]();
}

} // namespace

// ---- one-byte instructions ------------------------------------------------------------

void OpUndefined() {}

namespace {

void OpNop()
{
  s_cycles = 2;
}

void OpNop4()
{
  s_cycles = 4;
}

void OpPushSr()
{
  Push<u16>(s_status);
  s_cycles = 4;
}

// Sets both copies of the bank number. Writing s_status alone would leave register lookups in the
// old bank.
void LoadStatus(u16 value)
{
  s_status = value;
  s_bank = static_cast<u8>((value >> 8) & 3);
}

void OpPopSr()
{
  LoadStatus(Pop<u16>());
  s_cycles = 6;
}

void OpHalt()
{
  // Only sets a latch. Step does not test it, so holding execution is up to the caller.
  s_halted = 1;
  s_cycles = 8;
}

void OpEi()
{
  const u8 level = Fetch<u8>();
  // Replaces bits 12-14 and keeps the rest: level 6 turns 0xF800 into 0xE800.
  s_status = static_cast<u16>((s_status & ~SR_IFF_MASK) | ((level & 7u) << SR_IFF_SHIFT));
  s_cycles = 5;
}

void OpReti()
{
  // Pops in the reverse of OpSwi's order, which pushes PC first and the status last.
  const u16 status = Pop<u16>();
  s_pc = Pop<u32>();
  LoadStatus(status);
  s_cycles = 12;
}

void OpLdDirectImm8()
{
  // Fetched in a statement of its own because C++ does not fix the order of function arguments;
  // two fetches in one call could swap address and data.
  const u8 address = Fetch<u8>();
  WriteMem<u8>(address, Fetch<u8>());
  s_cycles = 5;
}

void OpPushImm8()
{
  Push<u8>(Fetch<u8>());
  s_cycles = 4;
}

void OpLdDirectImm16()
{
  const u8 address = Fetch<u8>();
  WriteMem<u16>(address, Fetch<u16>());
  s_cycles = 6;
}

void OpPushImm16()
{
  Push<u16>(Fetch<u16>());
  s_cycles = 5;
}

// Bank field 7 passes 8 to SetBank, and OpDecf passes -1 from 0, so SetBank receives values beyond
// the field at both ends.
void OpIncf()
{
  SetBank(((s_status >> 8) & 7) + 1);
  s_cycles = 2;
}

void OpDecf()
{
  SetBank(((s_status >> 8) & 7) - 1);
  s_cycles = 2;
}

void OpRet()
{
  s_pc = Pop<u32>();
  s_cycles = 9;
}

void OpRetd()
{
  const s16 disp = static_cast<s16>(Fetch<u16>());
  s_pc = ReadMem<u32>(XSP());
  // Drops the 4-byte return address and then disp more bytes of arguments: disp 8 moves XSP by 12.
  XSP() += 4 + static_cast<u32>(s32(disp));
  s_cycles = 9;
}

void OpRcf()
{
  SetFlags(FLAG_C | FLAG_N | FLAG_V, 0);
  s_cycles = 2;
}

void OpScf()
{
  SetFlags(FLAG_C | FLAG_H | FLAG_N, FLAG_C);
  s_cycles = 2;
}

void OpCcf()
{
  SetFlags(FLAG_C | FLAG_N, TestFlag(FLAG_C) ? 0 : FLAG_C);
  s_cycles = 2;
}

// C becomes the inverse of Z, not a copy of it.
void OpZcf()
{
  SetFlags(FLAG_C | FLAG_N, TestFlag(FLAG_Z) ? 0 : FLAG_C);
  s_cycles = 2;
}

void OpPushA()
{
  Push<u8>(GetA());
  s_cycles = 3;
}

void OpPopA()
{
  SetA(Pop<u8>());
  s_cycles = 4;
}

void OpExFlags()
{
  // F is saved before it is overwritten. The high byte stays, so the bank does not change.
  const u8 f = GetF();
  s_status = static_cast<u16>((s_status & 0xFF00) | s_altFlags);
  s_altFlags = f;
  s_cycles = 2;
}

void OpLdf()
{
  SetBank(Fetch<u8>());
  s_cycles = 2;
}

void OpPushF()
{
  Push<u8>(GetF());
  s_cycles = 3;
}

void OpPopF()
{
  s_status = static_cast<u16>((s_status & 0xFF00) | Pop<u8>());
  s_cycles = 4;
}

void OpJp16()
{
  s_pc = Fetch<u16>();
  s_cycles = 7;
}

void OpJp24()
{
  s_pc = Fetch24();
  s_cycles = 7;
}

// Callers fetch their operands before the call, so s_pc is already the return address.
void CallTo(u32 target)
{
  Push<u32>(s_pc);
  s_pc = target;
  s_cycles = 12;
}

void OpCall16()
{
  CallTo(Fetch<u16>());
}

void OpCall24()
{
  CallTo(Fetch24());
}

void OpCalr()
{
  const s16 disp = static_cast<s16>(Fetch<u16>());
  // Relative to the next instruction: a CALR at 0x2000 with displacement 0x10 pushes 0x2003 and
  // goes to 0x2013.
  CallTo(s_pc + static_cast<u32>(s32(disp)));
}

void OpLdRegImm8()
{
  SetField<u8>(s_opcode & 7, Fetch<u8>());
  s_cycles = 2;
}

void OpPushReg16()
{
  Push<u16>(GetField<u16>(s_opcode & 7));
  s_cycles = 3;
}

void OpLdRegImm16()
{
  SetField<u16>(s_opcode & 7, Fetch<u16>());
  s_cycles = 3;
}

void OpPushReg32()
{
  Push<u32>(GetField<u32>(s_opcode & 7));
  s_cycles = 5;
}

void OpLdRegImm32()
{
  SetField<u32>(s_opcode & 7, Fetch<u32>());
  s_cycles = 5;
}

void OpPopReg16()
{
  const u16 value = Pop<u16>();
  SetField<u16>(s_opcode & 7, value);
  s_cycles = 4;
}

void OpPopReg32()
{
  const u32 value = Pop<u32>();
  SetField<u32>(s_opcode & 7, value);
  s_cycles = 6;
}

// The displacement is fetched by the caller whether or not the jump is taken, so falling through
// lands on the next instruction. Opcode 0x68 with displacement 0xFE always jumps, back to its own
// first byte.
void JumpRelative(s32 disp)
{
  if (TestCondition(s_opcode & 0xF))
  {
    s_pc += static_cast<u32>(disp);
    s_cycles = 8;
    return;
  }
  s_cycles = 4;
}

void OpJr()
{
  JumpRelative(static_cast<s8>(Fetch<u8>()));
}

void OpJrl()
{
  JumpRelative(static_cast<s16>(Fetch<u16>()));
}

void OpLdx()
{
  // The instruction is six bytes long with unused ones between address and value; each must still
  // be fetched to move PC past it.
  Fetch<u8>();
  const u8 address = Fetch<u8>();
  Fetch<u8>();
  const u8 value = Fetch<u8>();
  Fetch<u8>();
  WriteMem<u8>(address, value);
  s_cycles = 9;
}

void OpSwi()
{
  Push<u32>(s_pc);
  Push<u16>(s_status);
  // Vectors are four bytes apart: opcode 0xFB has low bits 3 and loads PC from 0xFFFF0C.
  s_pc = ReadMem<u32>(0xFFFF00 + 4 * (s_opcode & 7u));
  s_cycles = 16;
}

} // namespace

// ---- tables ---------------------------------------------------------------------------

using Table = std::array<Handler, 256>;

constexpr Table s_addressingTable = [] {
  Table t{};
  // Bit 3 of the opcode separates register plus displacement from plain register indirect.
  for (u32 op = 0x80; op < 0xC0; op++)
    t[op] = (op & 8) ? DecodeIndirectDisp8 : DecodeIndirect;
  for (u32 op = 0xC0; op < 0x100; op += 0x10)
  {
    t[op + 0] = DecodeAbsolute8;
    t[op + 1] = DecodeAbsolute16;
    t[op + 2] = DecodeAbsolute24;
    t[op + 3] = DecodeRegisterMode;
    t[op + 4] = DecodePreDecrement;
    t[op + 5] = DecodePostIncrement;
    // 0xF7 is OpLdx, which fetches its own operand bytes; a decoder here would swallow the first
    // of them.
    if (op != 0xF0)
      t[op + 7] = DecodeRegisterCode;
  }
  return t;
}();

constexpr Table s_mainTable = [] {
  Table t{};
  for (Handler& h : t)
    h = OpUndefined;
  // Listed in opcode order, eight per line, so a handler's position is its opcode.
  constexpr Handler low[0x20] = {
    OpNop,     OpNop4,      OpPushSr,       OpPopSr,     OpNop4, OpHalt, OpEi,     OpReti,
    OpLdDirectImm8, OpPushImm8, OpLdDirectImm16, OpPushImm16, OpIncf, OpDecf, OpRet,   OpRetd,
    OpRcf,     OpScf,       OpCcf,          OpZcf,       OpPushA, OpPopA, OpExFlags, OpLdf,
    OpPushF,   OpPopF,      OpJp16,         OpJp24,      OpCall16, OpCall24, OpCalr,  OpUndefined,
  };
  for (u32 op = 0; op < 0x20; op++)
    t[op] = low[op];
  for (u32 r = 0; r < 8; r++)
  {
    t[0x20 + r] = OpLdRegImm8;
    t[0x28 + r] = OpPushReg16;
    t[0x30 + r] = OpLdRegImm16;
    t[0x38 + r] = OpPushReg32;
    t[0x40 + r] = OpLdRegImm32;
    t[0x48 + r] = OpPopReg16;
    t[0x58 + r] = OpPopReg32;
  }
  for (u32 cc = 0; cc < 16; cc++)
  {
    t[0x60 + cc] = OpJr;
    t[0x70 + cc] = OpJrl;
  }
  // The row sets the operand size: 0x80 byte, 0x90 word, 0xA0 long, while 0xB0 makes memory the
  // destination.
  for (u32 op = 0x80; op < 0x90; op++)
  {
    t[op] = PrefixSource<0>;
    t[op + 0x10] = PrefixSource<1>;
    t[op + 0x20] = PrefixSource<2>;
    t[op + 0x30] = PrefixDestination;
  }
  // Covers the same six low nibbles that have address decoders in s_addressingTable; nibble 6 has
  // neither.
  for (u32 op = 0; op < 6; op++)
  {
    t[0xC0 + op] = PrefixSource<0>;
    t[0xD0 + op] = PrefixSource<1>;
    t[0xE0 + op] = PrefixSource<2>;
    t[0xF0 + op] = PrefixDestination;
  }
  // Nibble 7 arrives with a fetched register code, 8-15 name the register in their low three bits.
  for (u32 op = 7; op < 16; op++)
  {
    t[0xC0 + op] = PrefixRegister<0>;
    t[0xD0 + op] = PrefixRegister<1>;
    t[0xE0 + op] = PrefixRegister<2>;
  }
  t[0xF7] = OpLdx;
  for (u32 op = 0xF8; op < 0x100; op++)
    t[op] = OpSwi;
  return t;
}();

} // namespace TLCS900H
