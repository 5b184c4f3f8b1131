// Addressing modes of the data-transfer instructions: effective addresses, the
// read-before-store order through the callbacks, register updates and states.
#include "h8_stepped.h"

#include <gtest/gtest.h>

namespace {

using H8Test::Access;
using H8Test::StepCase;

// Label, states and accesses, then the register to check.
StepCase Transfer(const char* label, u32 states, std::vector<Access> accesses, u32 reg = 8, u32 value = 0,
                  u32 mask = 0xFFFFFFFFu)
{
  StepCase c{label, states, std::move(accesses)};
  c.reg = reg;
  c.value = value;
  c.mask = mask;
  return c;
}

TEST(H8Memory, AddressingModesAccessTheBusInOrder)
{
  const H8Test::Listing listing = H8Test::ReadListing("h8_memory");
  H8Test::Bus bus;
  bus.LoadProgram("h8_memory");
  bus.Put8(0xFFFF20, 0x11);
  bus.Put16(0xFFFFFE, 0xAABB);
  bus.Put8(0x102002, 0x77);
  bus.Put16(0xFF8000, 0x1234);
  bus.Put8(0x2002, 0x99);
  bus.Put32(0x2003, 0x01020304);
  bus.Put32(0x3000, 0x55667788);

  H8Test::RunSteppedCases(bus, listing, {
    // MOV.B R0L,@0x20:8: the @aa:8 page is 0xFFFF00; the store reads first.
    Transfer("m_aa8_store", 6, {{'r', 0xFFFF20, 0x11}, {'w', 0xFFFF20, 0x5A}}),
    // MOV.L @ER7+,ER0 from 0xFFFFFFFE: each byte address is masked, ER7 wraps in 32 bits.
    Transfer("m_postinc_wrap", 10,
             {{'r', 0xFFFFFE, 0xAA}, {'r', 0xFFFFFF, 0xBB}, {'r', 0x000000, 0x00}, {'r', 0x000001, 0x00}}, 7,
             0x00000002),
    // PUSH.W R7 stores the decremented stack pointer.
    Transfer("m_push_r7", 8, {{'r', 0x0FFE, 0}, {'r', 0x0FFF, 0}, {'w', 0x0FFE, 0x0F}, {'w', 0x0FFF, 0xFE}}, 7, 0x0FFE),
    // MOV.W R0,@(-2:16,ER1): the displacement is sign-extended.
    Transfer("m_disp16_store", 8, {{'r', 0x2000, 0}, {'r', 0x2001, 0}, {'w', 0x2000, 0xC3}, {'w', 0x2001, 0xD4}}),
    Transfer("m_abs24_long_store", 16,
             {{'r', 0x123456, 0}, {'r', 0x123457, 0}, {'r', 0x123458, 0}, {'r', 0x123459, 0},
              {'w', 0x123456, 0xA1}, {'w', 0x123457, 0xB2}, {'w', 0x123458, 0xC3}, {'w', 0x123459, 0xD4}}),
    // The displacement longword of MOV.B @(d:24,ERs) is a data read at the PC, not a window fetch.
    Transfer("m_disp24_load", 10,
             {{'r', 0x136, 0x00}, {'r', 0x137, 0x10}, {'r', 0x138, 0x00}, {'r', 0x139, 0x00}, {'r', 0x102002, 0x77}},
             2, 0x77, 0xFF),
    // @aa:16 is sign-extended to 24 bits.
    Transfer("m_abs16_sign", 6, {{'r', 0xFF8000, 0x12}, {'r', 0xFF8001, 0x34}}, 3, 0x1234, 0xFFFF),
    Transfer("m_postinc_byte", 6, {{'r', 0x2002, 0x99}}, 1, 0x2003),
    Transfer("m_long_indirect", 8, {{'r', 0x2003, 0x01}, {'r', 0x2004, 0x02}, {'r', 0x2005, 0x03}, {'r', 0x2006, 0x04}},
             5, 0x01020304),
    Transfer("m_push_long", 14,
             {{'r', 0x2FFC, 0}, {'r', 0x2FFD, 0}, {'r', 0x2FFE, 0}, {'r', 0x2FFF, 0},
              {'w', 0x2FFC, 0xA1}, {'w', 0x2FFD, 0xB2}, {'w', 0x2FFE, 0xC3}, {'w', 0x2FFF, 0xD4}},
             7, 0x2FFC),
    Transfer("m_disp16_long_load", 10,
             {{'r', 0x3000, 0x55}, {'r', 0x3001, 0x66}, {'r', 0x3002, 0x77}, {'r', 0x3003, 0x88}}, 2, 0x55667788),
  });
}

} // namespace
