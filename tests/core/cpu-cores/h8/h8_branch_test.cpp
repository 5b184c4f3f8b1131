// Branches, calls, returns, jumps, bit operations and system instructions, run as
// assembled programs in advanced and normal mode.
#include "h8_stepped.h"

#include <gtest/gtest.h>

namespace {

using H8Test::Access;
using H8Test::Reads;
using H8Test::StepCase;
using H8Test::Writes;

// Condition, CCR before, taken: in the order of the program's table.
struct Condition
{
  const char* branch;
  u8 flags;
  bool taken;
};

constexpr Condition CONDITIONS[] = {
  {"BRA", 0x00, true},  {"BRN", 0x00, false}, {"BHI", 0x00, true},  {"BHI", 0x01, false}, {"BHI", 0x04, false},
  {"BLS", 0x04, true},  {"BLS", 0x00, false}, {"BCC", 0x00, true},  {"BCC", 0x01, false}, {"BCS", 0x01, true},
  {"BCS", 0x00, false}, {"BNE", 0x00, true},  {"BNE", 0x04, false}, {"BEQ", 0x04, true},  {"BEQ", 0x00, false},
  {"BVC", 0x00, true},  {"BVC", 0x02, false}, {"BVS", 0x02, true},  {"BVS", 0x00, false}, {"BPL", 0x00, true},
  {"BPL", 0x08, false}, {"BMI", 0x08, true},  {"BMI", 0x00, false}, {"BGE", 0x0A, true},  {"BGE", 0x08, false},
  {"BLT", 0x02, true},  {"BLT", 0x0A, false}, {"BGT", 0x00, true},  {"BGT", 0x04, false}, {"BGT", 0x08, false},
  {"BLE", 0x04, true},  {"BLE", 0x08, true},  {"BLE", 0x0A, false}, {"BEQ:16", 0x04, true}, {"BNE:16", 0x04, false},
  {"BGT:16", 0x0A, true},
};

TEST(H8Branch, ConditionsAndALoopInAdvancedMode)
{
  const H8Test::Listing listing = H8Test::ReadListing("h8_branch");
  H8Test::Bus bus;
  bus.LoadProgram("h8_branch");
  ASSERT_TRUE(bus.RunTo(listing.Label("b_beq_not_taken")));

  u32 address = 0x10000;
  for (const Condition& c : CONDITIONS)
  {
    EXPECT_EQ(bus.Get32(address), c.taken ? 0u : 1u) << c.branch << " with CCR " << int(c.flags);
    address += 8;
  }
  EXPECT_EQ(bus.Get32(address), 55u) << "sum of a BSR/RTS/BNE loop";
}

TEST(H8Branch, CallsJumpsAndBitOperationsInAdvancedMode)
{
  const H8Test::Listing listing = H8Test::ReadListing("h8_branch");
  const auto L = [&](const char* name) { return listing.Label(name); };
  H8Test::Bus bus;
  bus.LoadProgram("h8_branch");
  bus.Put8(0xFFFF20, 0x80);
  const u32 sp = 0x3FFC;

  H8Test::RunSteppedCases(bus, listing, {
    {.label = "b_beq_not_taken", .states = 4, .accesses = std::vector<Access>{}, .next_pc = L("b_bra_self")},
    {.label = "b_bra_self", .states = 4, .next_pc = L("b_bra_self"), .resume_pc = L("b_bsr8")},
    {.label = "b_bsr8", .states = 8, .accesses = Writes(sp, L("b_bsr8") + 2, 4), .next_pc = L("b_rts"), .reg = 7,
     .value = sp},
    {.label = "b_rts", .states = 10, .accesses = Reads(sp, L("b_bsr8") + 2, 4), .next_pc = L("b_bsr8") + 2, .reg = 7,
     .value = sp + 4},
    {.label = "b_bsr16", .states = 10, .accesses = Writes(sp, L("b_bsr16") + 4, 4), .next_pc = L("sub_b")},
    // JSR @ER2 with ER2 = 0xFF000000 + target: only the low 24 bits are the PC.
    {.label = "b_jsr_register", .states = 8, .accesses = Writes(sp, L("b_jsr_absolute"), 4), .next_pc = L("b_rts")},
    {.label = "b_jsr_absolute", .states = 10, .accesses = Writes(sp, L("b_jmp_indirect"), 4), .next_pc = L("b_rts")},
    {.label = "b_jmp_indirect", .states = 6, .accesses = Reads(0x20, L("b_jmp_absolute"), 4),
     .next_pc = L("b_jmp_absolute")},
    {.label = "b_jmp_absolute", .states = 6, .next_pc = L("after_jmp")},
    {.label = "b_jmp_register", .states = 4, .next_pc = L("after_jmp_register")},
    // BIST with C = 1 clears the bit: one read-modify-write.
    {.label = "b_bist_memory", .states = 8, .accesses = std::vector<Access>{{'r', 0x2000, 0xFF}, {'w', 0x2000, 0xF7}},
     .ccr = 0x01},
    // BTST #7,@0x20:8 reads 0xFFFF20 once and changes only Z.
    {.label = "b_btst_aa8", .states = 6, .accesses = std::vector<Access>{{'r', 0xFFFF20, 0x80}}, .ccr = 0x0B},
    {.label = "b_ldc_memory", .states = 6, .accesses = std::vector<Access>{{'r', 0x2000, 0xF7}}, .ccr = 0xF7},
    // STC CCR,@ERd writes without reading first.
    {.label = "b_stc_memory", .states = 6, .accesses = std::vector<Access>{{'w', 0x2000, 0xF7}}},
    // A third byte of 0x83 after 0x7C acts as BTST #imm.
    {.label = "b_btst_third_byte_83", .states = 6, .accesses = std::vector<Access>{{'r', 0x2000, 0xF7}},
     .ccr = 0x00},
    {.label = "b_bset_register_memory", .states = 8,
     .accesses = std::vector<Access>{{'r', 0x2000, 0xF7}, {'w', 0x2000, 0xFF}}},
    {.label = "b_bnot_aa8", .states = 8, .accesses = std::vector<Access>{{'r', 0xFFFF21, 0x00}, {'w', 0xFFFF21, 0x01}}},
    {.label = "b_band_register", .states = 2, .ccr = 0x00},
    {.label = "b_bixor_aa8", .states = 6, .accesses = std::vector<Access>{{'r', 0xFFFF21, 0x01}}, .ccr = 0x01},
    {.label = "b_bild_memory", .states = 6, .accesses = std::vector<Access>{{'r', 0x2000, 0xFF}}, .ccr = 0x00},
    {.label = "b_bist_register", .states = 2, .ccr = 0x00, .reg = 0, .value = 0x8300, .mask = 0xFF00},
    {.label = "b_sleep", .states = 2, .accesses = std::vector<Access>{}},
  });
  EXPECT_EQ(bus.core->sleeping, 1);
}

TEST(H8Branch, CallsAndJumpsInNormalMode)
{
  const H8Test::Listing listing = H8Test::ReadListing("h8_branch_normal");
  const auto L = [&](const char* name) { return listing.Label(name); };
  H8Test::Bus bus(true);
  bus.LoadProgram("h8_branch_normal");

  // BSR from ER7 = 0x0001F000 works on the low 16 bits and clears the upper half.
  const u32 sp = 0xEFFE;
  H8Test::RunSteppedCases(bus, listing, {
    {.label = "b_bsr8", .states = 6, .accesses = Writes(sp, L("b_bsr8") + 2, 2), .next_pc = L("b_rts"), .reg = 7,
     .value = sp},
    {.label = "b_rts", .states = 8, .accesses = Reads(sp, L("b_bsr8") + 2, 2), .next_pc = L("b_bsr8") + 2, .reg = 7,
     .value = 0xF000},
    // JSR @ER2 takes the word register R2 in normal mode.
    {.label = "b_jsr_register", .states = 6, .accesses = Writes(sp, L("b_jsr_absolute"), 2), .next_pc = L("b_rts")},
    {.label = "b_jsr_absolute", .states = 8, .accesses = Writes(sp, L("b_jmp_indirect"), 2), .next_pc = L("b_rts")},
    {.label = "b_jmp_indirect", .states = 4, .accesses = Reads(0x20, L("b_bsr16"), 2), .next_pc = L("b_bsr16")},
    {.label = "b_bsr16", .states = 8, .accesses = Writes(sp, L("b_jmp_absolute"), 2), .next_pc = L("b_rts")},
    {.label = "b_jmp_absolute", .states = 6, .next_pc = L("b_btst_aa8")},
    // The @aa:8 page is 0xFF00 in normal mode.
    {.label = "b_btst_aa8", .states = 6, .accesses = std::vector<Access>{{'r', 0xFF20, 0x00}}},
  });
  EXPECT_EQ(bus.Get32(0x8000), 55u) << "sum of a BSR/RTS/BNE loop";
}

// Conditional branches wrap at 24 bits in both modes: in normal mode a branch past
// 0xFFFF lands above it and the next step stops with InvalidPC.
TEST(H8Branch, NormalModeBranchPastTheTopStopsOnTheNextStep)
{
  H8Test::Bus bus(true);
  bus.Put16(0xFFF0, 0x4020); // BRA +0x20
  bus.core->pc = 0xFFF0;
  bus.core->Step();
  EXPECT_EQ(bus.core->error_code, H8Core::None);
  EXPECT_EQ(bus.core->pc, 0x10012u);
  bus.core->Step();
  EXPECT_EQ(bus.core->error_code, H8Core::InvalidPC);
}

TEST(H8Branch, ReturnsWithABadSecondByteAreInvalid)
{
  for (const u16 word : {0x5471, 0x5600})
  {
    H8Test::Bus bus;
    bus.Put16(0x100, word);
    bus.core->pc = 0x100;
    bus.core->er[7] = 0x2000;
    bus.core->Step();
    EXPECT_EQ(bus.core->error_code, H8Core::InvalidInstruction) << std::hex << word;
    EXPECT_EQ(bus.core->pc, 0x102u);
    EXPECT_EQ(bus.core->er[7], 0x2000u);
  }
}

} // namespace
