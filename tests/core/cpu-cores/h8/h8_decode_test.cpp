// Decoding: every assembled instruction form advances the PC by the length objdump
// prints and costs its states, and the encodings the core rejects stop it with the named error.
#include "h8_listing.h"
#include "h8_test_bus.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// States of forms as objdump prints them (text prefix and length): the cost model of
// opcode and extension words, data accesses, read-before-store and internal states.
struct Cost
{
  // Compared as a prefix of the listing text, so the tab between mnemonic and operands has to
  // match objdump's output exactly.
  const char* text;
  // Length in bytes. It separates rows that share a prefix: bra with 2 bytes costs 4 states, bra
  // with 4 bytes costs 6.
  u32 length;
  // In the move rows each opcode word and each byte or word access costs 2 states. For mov.l
  // er0,@-er1 that gives 4 for two opcode words, 4 for the read before the store, 4 for the write
  // and 2 internal, 14 in all.
  u32 states;
};

// Signed multiplies and divides cost 2 states more than the unsigned ones because they have a
// second opcode word: mulxu.b is 2 + 12 internal, mulxs.b is 4 + 12.
constexpr Cost COSTS[] = {
  {"mov.b\tr1l,r0l", 2, 2},
  {"mov.w\t#0x1,r0", 4, 4},
  {"mov.l\t#0x1,er0", 6, 6},
  {"mov.b\t@0x20:8,r0l", 2, 4},
  {"mov.b\tr0l,@0x20:8", 2, 6},
  {"mov.w\t@er1,r0", 2, 4},
  {"mov.w\tr0,@er1", 2, 6},
  {"mov.b\t@er1+,r0l", 2, 6},
  {"mov.b\tr0l,@-er1", 2, 8},
  {"mov.w\t@(0x10:16,er1),r0", 4, 6},
  {"mov.w\tr0,@(0x10:16,er1)", 4, 8},
  {"mov.b\t@0x1234:16,r0l", 4, 6},
  {"mov.b\tr0l,@0x1234:16", 4, 8},
  {"mov.w\t@0x12345:32,r0", 6, 8},
  {"mov.w\tr0,@0x12345:32", 6, 10},
  {"mov.b\t@(0x10000:32,er1),r0l", 8, 10},
  {"mov.w\tr0,@(0x10000:32,er1)", 8, 12},
  {"mov.l\t@er1,er0", 4, 8},
  {"mov.l\ter0,@er1", 4, 12},
  {"mov.l\t@er1+,er0", 4, 10},
  {"mov.l\ter0,@-er1", 4, 14},
  {"mov.l\t@(0x10:16,er1),er0", 6, 10},
  {"mov.l\ter0,@(0x10:16,er1)", 6, 14},
  {"mov.l\t@0x1234:16,er0", 6, 10},
  {"mov.l\ter0,@0x1234:16", 6, 14},
  {"mov.l\t@0x12345:32,er0", 8, 12},
  {"mov.l\ter0,@0x12345:32", 8, 16},
  {"add.l\t#0x1,er0", 6, 6},
  {"cmp.w\t#0x1,r0", 4, 4},
  {"or.l\ter1,er0", 4, 4},
  {"mulxu.b\tr1l,r0", 2, 14},
  {"mulxu.w\tr1,er0", 2, 22},
  {"divxu.b\tr1l,r0", 2, 14},
  {"divxu.w\tr1,er0", 2, 22},
  {"mulxs.b\tr1l,r0", 4, 16},
  {"mulxs.w\tr1,er0", 4, 24},
  {"divxs.b\tr1l,r0", 4, 16},
  {"divxs.w\tr1,er0", 4, 24},
  {"bra", 2, 4},
  {"bra", 4, 6},
  {"brn", 2, 4},
  {"bsr", 2, 8},
  {"bsr", 4, 10},
  {"jsr\t@er2", 2, 8},
  {"jsr\t@0x", 4, 10},
  {"jmp\t@er2", 2, 4},
  {"jmp\t@0x", 4, 6},
  {"jmp\t@@", 2, 6},
  {"rts", 2, 10},
  {"rte", 2, 10},
  {"bset\t#0x1,r0l", 2, 2},
  {"bset\t#0x1,@er1", 4, 8},
  {"bst\t#0x1,@0x20:8", 4, 8},
  {"btst\t#0x1,@0x20:8", 4, 6},
  {"bld\t#0x1,@er1", 4, 6},
  {"ldc\t@er1,ccr", 4, 6},
  {"stc\tccr,@er1", 4, 6},
  {"ldc\t#0x1,ccr", 2, 2},
  {"nop", 2, 2},
  {"sleep", 2, 2},
};

// Each form runs as a single step from its own address, with registers and memory prepared so that
// jumps and returns also land on the following instruction. One PC comparison then covers
// straight-line code and control flow alike.
TEST(H8Decode, PCAdvanceMatchesObjdumpLengthsAndStatesTheCostModel)
{
  const H8Test::Listing listing = H8Test::ReadListing("h8_forms");
  // A missing start label comes back as 0xFFFFFFFF, which makes the loop skip the whole listing,
  // and the check on any then fails instead of the test passing without running a form.
  const u32 begin = listing.Label("forms");
  const u32 end = listing.Label("forms_end");
  H8Test::Bus bus;
  bus.LoadProgram("h8_forms");
  H8Core& core = *bus.core;

  bool any = false;
  std::vector<bool> cost_seen(std::size(COSTS));
  for (const H8Test::ListedInstruction& ins : listing.instructions)
  {
    if (ins.address < begin || ins.address >= end)
      continue;
    any = true;
    // Stores through registers that hold the next address overwrite program bytes, so the image is
    // restored before each form. This has to precede the stack and table writes below, which it
    // could otherwise wipe out.
    std::copy(bus.program.begin(), bus.program.end(), bus.ram.begin());
    const u32 next = ins.address + ins.length;

    // Every register points at the next instruction, so register jumps land there;
    // returns and the memory-indirect jump find it on the stack or in the table.
    std::fill(std::begin(core.er), std::end(core.er), next);
    if (ins.text.starts_with("rts"))
    {
      // The stack is moved away from the code, and the return address is a full longword there.
      core.er[7] = 0x8000;
      bus.Put32(0x8000, next);
    }
    else if (ins.text.starts_with("rte"))
    {
      core.er[7] = 0x8000;
      // RTE pops CCR from the top byte and the PC from the lower 24 bits. A next address of 0x10A
      // is stored as 00 00 01 0A, so CCR becomes zero.
      bus.Put16(0x8000, static_cast<u16>(next >> 16));
      bus.Put16(0x8002, static_cast<u16>(next));
    }
    else if (ins.text.starts_with("jmp\t@@"))
    {
      // The jump reads its target from the table entry at 0x10, so the assembled form has to name
      // that entry.
      bus.Put32(0x10, next);
    }

    core.pc = ins.address;
    core.Step();
    EXPECT_EQ(core.error_code, H8Core::None) << ins.text;
    // Branches take their target from the code, not from the setup, so the assembled ones must aim
    // at the instruction right after them.
    EXPECT_EQ(core.pc, next) << ins.text << " at 0x" << std::hex << ins.address;
    for (size_t i = 0; i < std::size(COSTS); i++)
    {
      // A form without a matching row still gets the PC and error checks, only its states go
      // unchecked.
      if (ins.length == COSTS[i].length && ins.text.starts_with(COSTS[i].text))
      {
        EXPECT_EQ(core.states, COSTS[i].states) << ins.text;
        cost_seen[i] = true;
      }
    }
  }
  EXPECT_TRUE(any) << "the listing holds the forms";
  // A row that matches nothing is a failure, so a misspelled prefix or a form dropped from the
  // program cannot silently lose its cost check.
  for (size_t i = 0; i < std::size(COSTS); i++)
    EXPECT_TRUE(cost_seen[i]) << "no form matches " << COSTS[i].text;
}

// Encodings the core does not execute: unimplemented instructions and encodings that
// are no instruction. The PC stops past the words fetched so far.
struct Rejected
{
  const char* form;
  // Instruction bytes in memory order, high byte of each word first.
  std::vector<u8> bytes;
  H8Core::Error error;
  // Counts words consumed before the rejection, not the instruction's length: the ten-byte MOV.L
  // @(d:24,ER1),ER3 is refused after its second word, so the PC ends at 0x104.
  u32 words_fetched;
  const char* reason;
};

const std::vector<Rejected>& RejectedForms()
{
  static const std::vector<Rejected> forms = {
    {"TRAPA #0", {0x57, 0x00}, H8Core::Unimplemented, 1, "trap exceptions are the owner's"},
    {"JSR @@0x20:8", {0x5F, 0x20}, H8Core::Unimplemented, 1, "memory-indirect call not executed"},
    {"EEPMOV.B", {0x7B, 0x5C, 0x59, 0x8F}, H8Core::Unimplemented, 1, "block transfer not executed"},
    {"MOVFPE @0x1234:16,R0L", {0x6A, 0x48, 0x12, 0x34}, H8Core::Unimplemented, 1, "peripheral-clock move"},
    {"MOVTPE R0L,@0x1234:16", {0x6A, 0xC8, 0x12, 0x34}, H8Core::Unimplemented, 1, "peripheral-clock move"},
    {"DAS R0L", {0x1F, 0x08}, H8Core::Unimplemented, 1, "decimal adjust after subtraction not executed"},
    {"MOV.L @(d:24,ER1),ER3", {0x01, 0x00, 0x78, 0x10, 0x6B, 0x23, 0x00, 0x00, 0x12, 0x34}, H8Core::Unimplemented, 2,
     "longword @(d:24,ERn) not executed"},
    {"LDC @(0x10:16,ER2),CCR", {0x01, 0x40, 0x6F, 0x20, 0x00, 0x10}, H8Core::Unimplemented, 2,
     "LDC/STC only with @ERn"},
    {"STC CCR,@-ER7", {0x01, 0x40, 0x6D, 0xF0}, H8Core::Unimplemented, 2, "LDC/STC only with @ERn"},
    {"01 10", {0x01, 0x10}, H8Core::InvalidInstruction, 1, "no such 01 prefix"},
    {"0A 20", {0x0A, 0x20}, H8Core::InvalidInstruction, 1, "neither INC.B nor ADD.L"},
    {"0B 10", {0x0B, 0x10}, H8Core::InvalidInstruction, 1, "no ADDS/INC form 1"},
    {"17 20", {0x17, 0x20}, H8Core::InvalidInstruction, 1, "no NOT/EXT/NEG form 2"},
    {"10 40", {0x10, 0x40}, H8Core::InvalidInstruction, 1, "no shift width 4"},
    {"12 C0", {0x12, 0xC0}, H8Core::InvalidInstruction, 1, "rotate second byte above 0xBF"},
    {"6A 10", {0x6A, 0x10, 0x12, 0x34}, H8Core::InvalidInstruction, 1, "no byte absolute mode 1"},
    {"6A D0", {0x6A, 0xD0, 0x12, 0x34}, H8Core::InvalidInstruction, 1, "byte absolute second byte above 0xCF"},
    {"6B 40", {0x6B, 0x40, 0x12, 0x34}, H8Core::InvalidInstruction, 1, "no word absolute mode 4"},
    {"78 10 6C 20", {0x78, 0x10, 0x6C, 0x20}, H8Core::InvalidInstruction, 2, "@(d:24) needs 6A or 6B"},
    {"78 10 6A 00", {0x78, 0x10, 0x6A, 0x00}, H8Core::InvalidInstruction, 2, "@(d:24) needs mode 2 or A"},
    {"01 00 6C 00", {0x01, 0x00, 0x6C, 0x00}, H8Core::InvalidInstruction, 2, "no MOV.L form 6C"},
    {"01 00 6B 40", {0x01, 0x00, 0x6B, 0x40}, H8Core::InvalidInstruction, 2, "no MOV.L absolute mode 4"},
    {"01 C0 51 00", {0x01, 0xC0, 0x51, 0x00}, H8Core::InvalidInstruction, 2, "MULXS needs 50 or 52"},
    {"01 D0 50 00", {0x01, 0xD0, 0x50, 0x00}, H8Core::InvalidInstruction, 2, "DIVXS needs 51 or 53"},
    {"01 F0 67 00", {0x01, 0xF0, 0x67, 0x00}, H8Core::InvalidInstruction, 2, "01 F0 needs 64, 65 or 66"},
    {"79 70", {0x79, 0x70, 0x00, 0x01}, H8Core::InvalidInstruction, 1, "no word immediate operation 7"},
    {"7A 80", {0x7A, 0x80, 0x00, 0x00, 0x00, 0x01}, H8Core::InvalidInstruction, 1, "no longword immediate operation 8"},
    {"52 08", {0x52, 0x08}, H8Core::InvalidInstruction, 1, "MULXU.W destination above ER7"},
    {"7C 10 60 00", {0x7C, 0x10, 0x60, 0x00}, H8Core::InvalidInstruction, 2, "BSET is no bit test"},
    {"7C 10 82 00", {0x7C, 0x10, 0x82, 0x00}, H8Core::InvalidInstruction, 2, "bit test low nibble below 3"},
    {"7D 10 73 00", {0x7D, 0x10, 0x73, 0x00}, H8Core::InvalidInstruction, 2, "BTST changes no bit"},
    {"54 00", {0x54, 0x00}, H8Core::InvalidInstruction, 1, "RTS needs 70"},
  };
  return forms;
}

// A rejected encoding must leave registers and CCR as they were, with only the PC and the error
// code telling how far decoding got.
TEST(H8Decode, RejectedFormsStopTheCoreUnchanged)
{
  for (const Rejected& r : RejectedForms())
  {
    SCOPED_TRACE(r.form);
    // A fresh bus and core per case keep an error or leftover bytes from one encoding out of the
    // next.
    H8Test::Bus bus;
    for (size_t i = 0; i < r.bytes.size(); i++)
      bus.Put8(0x100 + static_cast<u32>(i), r.bytes[i]);
    H8Core& core = *bus.core;
    // Each register gets a different value, 0x1000 for ER0 up to 0x1700 for ER7, so a copy from
    // one register to another shows up too.
    for (u32 i = 0; i < 8; i++)
      core.er[i] = 0x1000 + i * 0x100;
    // N and V are set while Z and C are clear, so a flag update in either direction can be
    // noticed.
    core.ccr = 0x0A;
    core.pc = 0x100;
    core.Step();
    EXPECT_EQ(core.error_code, r.error) << r.reason;
    EXPECT_EQ(core.pc, 0x100 + 2 * r.words_fetched);
    EXPECT_EQ(core.ccr, 0x0A);
    for (u32 i = 0; i < 8; i++)
      EXPECT_EQ(core.er[i], 0x1000 + i * 0x100);
    // The clamp keeps the start iterator inside the log when it holds fewer entries than the 4 per
    // fetched word that are skipped.
    EXPECT_TRUE(std::none_of(bus.log.begin() + std::min<size_t>(bus.log.size(), 2 * 2 * r.words_fetched),
                             bus.log.end(), [](const H8Test::Access& a) { return a.kind == 'w'; }));
  }
}

} // namespace
