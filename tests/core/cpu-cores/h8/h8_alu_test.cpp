// Arithmetic, logic, shift, multiply and divide results and flags, run as an
// assembled program that records ER0 and CCR after each case.
#include "h8_test_bus.h"

#include <gtest/gtest.h>

namespace {

// One expected record of the assembled program, matched by position: an entry added, removed or
// moved here needs the same change in the program. The flags add up by bit. 0xFF + 0x01 gives 0x00
// with H, Z and C, which is 0x20 + 0x04 + 0x01 = 0x25, and 0x7F + 1 gives 0x80 with H, N and V,
// which is 0x2A.
struct Case
{
  const char* what;
  u32 er0;
  u8 ccr;
};

// CCR bits: H 0x20, N 0x08, Z 0x04, V 0x02, C 0x01.
constexpr Case ALU_CASES[] = {
  {"ADD.B 0x18+0x08 carries out of bit 3", 0x20, 0x20},
  {"ADD.B 0x10+0x10 has no half carry", 0x20, 0x00},
  {"ADD.B 0xFF+0x01 wraps to zero", 0x00, 0x25},
  {"ADD.B #1 to 0x7F overflows", 0x80, 0x2A},
  {"ADD.W half carry is out of bit 11", 0x1000, 0x20},
  {"ADD.L wraps with carry, half carry out of bit 27", 0x00, 0x25},
  {"CMP.L #0x80000000 against 0 overflows", 0x00, 0x0B},
  {"CMP.L #0x80000000 against 0xFFFFFFFF does not", 0xFFFFFFFF, 0x00},
  {"INC.L #1 of 0x7FFFFFFF overflows", 0x80000000, 0x0A},
  {"INC.W #2 of 0x7FFE overflows", 0x8000, 0x0A},
  {"INC.L keeps C and H", 0x01, 0x21},
  {"DEC.B of 0x80 overflows", 0x7F, 0x02},
  {"SHAL.B 0x40 changes the sign", 0x80, 0x0A},
  {"SHLL.B 0x40 never overflows", 0x80, 0x08},
  {"SHAL.B 0x80 carries and overflows", 0x00, 0x07},
  {"SHAR.W keeps the sign", 0xC000, 0x09},
  {"SHLR.L shifts zero in", 0x40000000, 0x01},
  {"ROTXL.B rotates C in", 0x01, 0x01},
  {"ROTR.W rotates bit 0 to the top", 0x8000, 0x09},
  {"ROTXR.L rotates C into the top", 0x80000000, 0x08},
  {"NEG.B of 0 clears C", 0x00, 0x04},
  {"NEG.B of 0x80 overflows", 0x80, 0x0B},
  {"NEG.W of 1 borrows into bit 12", 0xFFFF, 0x29},
  {"ADDX zero result keeps Z set", 0x00, 0x04},
  {"ADDX zero result keeps Z clear", 0x00, 0x00},
  {"ADDX 0xFF+0+C carries", 0x00, 0x21},
  {"SUBX 0-1-C borrows and clears Z", 0xFE, 0x29},
  {"SUB.W 0-1 borrows", 0xFFFF, 0x29},
  {"DAA 0x9A corrects to 0x00 with carry", 0x00, 0x25},
  {"DAA 0x45 stays", 0x45, 0x00},
  {"EXTS.W sign-fills", 0xFF80, 0x08},
  {"EXTU.L clears the upper half and N", 0xABCD, 0x00},
  {"NOT.L", 0xFFFFFFFF, 0x08},
  {"AND.W #imm to zero", 0x0000, 0x04},
  {"OR.L register pair", 0x12345678, 0x00},
  {"MULXU.B changes no flag", 0xFE01, 0x0F},
  {"MULXU.W", 0xFFFE0001, 0x0F},
  {"DIVXU.B quotient low, remainder high", 0x0710, 0x03},
  {"DIVXU.B by zero leaves Rd and sets Z", 0x1234, 0x04},
  {"DIVXU.W", 0x00018002, 0x00},
  {"MULXS.B negative product", 0xFFFA, 0x08},
  {"MULXS.W of two most negative words", 0x40000000, 0x00},
  {"DIVXS.B truncates toward zero", 0xFFFD, 0x08},
  {"DIVXS.B by zero clears Rd", 0x0000, 0x04},
  {"DIVXS.W 0x80000000 / -1 gives quotient 0, remainder 0", 0x00000000, 0x00},
  {"DIVXS.W -7 / 2", 0xFFFFFFFD, 0x08},
  {"DIVXU.W by zero leaves ERd", 0x12345678, 0x04},
  {"MOV.L #0 sets Z, clears V, keeps C", 0x00, 0x05},
  {"SUBS changes no flag", 0xFFFFFFFE, 0x04},
  {"CMP.B #imm equal", 0x42, 0x04},
  {"XOR.B #imm on RnH", 0x0000, 0x04},
};

// The program runs to its end before anything is compared, so a wrong result in one case does not
// hide the ones after it.
TEST(H8Alu, ResultsAndFlagsMatchTheTable)
{
  H8Test::Bus bus;
  bus.LoadProgram("h8_alu");
  bus.RunUntilStopped();
  // Reaching TRAPA stops the core with Unimplemented, which is the expected end here. Any other
  // code means the run stopped for another reason and its records can't be relied on, hence
  // ASSERT.
  ASSERT_EQ(bus.core->error_code, H8Core::Unimplemented) << "the program ends at TRAPA";

  // Records start at 0x10000 and take 8 bytes each: ER0 in the first four and CCR in the byte at
  // offset 5. The third case is at 0x10010, with its CCR at 0x10015.
  u32 address = 0x10000;
  for (const Case& c : ALU_CASES)
  {
    EXPECT_EQ(bus.Get32(address), c.er0) << c.what;
    EXPECT_EQ(bus.ram[address + 5], c.ccr) << c.what;
    address += 8;
  }
  // `address` is now one record past the table. A program with more cases than the table would
  // normally have stored something here.
  EXPECT_EQ(bus.Get32(address), 0u) << "the program records exactly the cases of the table";
}

} // namespace
