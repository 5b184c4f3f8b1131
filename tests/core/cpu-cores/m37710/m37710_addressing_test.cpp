// Addressing modes in M0X0: effective addresses with their wrap rules, the direct-page and
// page-crossing cycles, and how operands are fetched from the instruction stream.
#include "m37710_machine.h"

#include <functional>

using namespace M37710Test;

namespace {

// Runs single instructions on a newly made machine and checks cycle counts, effective addresses
// and the reads made from the instruction stream. For loads, RunLoadCase copies a table row into
// the registers, places the pointers, plants a marker at the expected address and steps once; A
// can match only if the mode reached that address. Stores work the other way round: a known
// register value must turn up in memory at the expected address. The closing tests inspect the
// recorded bus reads for operand widths and check that the PC stays in its bank.
struct RegisterSetup
{
  u32 dpr = 0;
  // The bank number alone; the runners shift it into bits 16-23, where the register keeps it, so 5
  // becomes 0x050000.
  u32 dt = 0;
  u32 x = 0;
  u32 y = 0;
  u32 s = 0x01F0;
};

struct AddressCase
{
  const char* form;
  std::initializer_list<u32> operands;
  RegisterSetup setup;
  std::function<void(Machine&)> pointers; // places the pointers the mode reads
  u32 ea;
  s32 cycles;
};

// Each case loads A from the effective address; the word there is unique to the address.
u16 Marker(u32 ea)
{
  // Bit 15 keeps the marker from ever being 0, and the factor 7 and the bank XOR separate nearby
  // addresses and equal offsets in different banks. For 0x023456 the product ends in 0x6E5A, bit
  // 15 makes it 0xEE5A and bank 2 gives 0xEE58.
  return static_cast<u16>(0x8000 | ((ea * 7) & 0x7FFF)) ^ static_cast<u16>(ea >> 16);
}

void RunLoadCase(const AddressCase& c)
{
  // Several rows share a form, so the trace narrows a failure to the mode and the differing
  // address or cycles identify the row.
  SCOPED_TRACE(c.form);
  Machine m;
  m.Start(Program().Ins(c.form, c.operands));
  M37710::Registers& r = m.Regs();
  r.dpr = c.setup.dpr;
  r.dt = c.setup.dt << 16;
  r.x = c.setup.x;
  r.y = c.setup.y;
  r.s = c.setup.s;
  if (c.pointers)
    c.pointers(m);
  m.Poke16(c.ea, Marker(c.ea));

  EXPECT_EQ(m.Step(), c.cycles);
  EXPECT_EQ(r.a, Marker(c.ea));
}

} // namespace

TEST(M37710Addressing, LoadsFromEachModeWithItsCycles)
{
  // The poke runs later, on the machine that RunLoadCase creates, so the lambda must hold copies
  // of the address and value.
  const auto ptr16 = [](u32 at, u16 value) { return [=](Machine& m) { m.Poke16(at, value); }; };
  const auto ptr24 = [](u32 at, u32 value) { return [=](Machine& m) { m.Poke24(at, value); }; };

  // Neighbouring rows often differ in one register, so that a cycle rule tied to the wrong
  // register fails one of them. The sums also show where carries go: a,X gives 0x01FFFF + 2 =
  // 0x020001, while (sr),Y takes 0xFFFF from 0x01F4 and wraps to 0x070001.
  const AddressCase cases[] = {
    // direct: the direct-page rule follows the low byte of DPR
    {"LDA d", {0x10}, {.dpr = 0x0100}, {}, 0x000110, 4},
    {"LDA d", {0x10}, {.dpr = 0x0101}, {}, 0x000111, 5},
    {"LDA d,X", {0x10}, {.dpr = 0x0100, .x = 2}, {}, 0x000112, 5},
    {"LDA d,X", {0x10}, {.dpr = 0x0101, .x = 2}, {}, 0x000113, 5},
    {"LDA d,X", {0xFF}, {.dpr = 0xFF00, .x = 0x0202}, {}, 0x000201, 5}, // wraps in bank 0
    {"LDA (d,X)", {0x10}, {.dpr = 0x0100, .dt = 2, .x = 2}, ptr16(0x0112, 0x3456), 0x023456, 7},
    {"LDA (d,X)", {0x10}, {.dpr = 0x0101, .dt = 2, .x = 2}, ptr16(0x0113, 0x3456), 0x023456, 7},
    {"LDA (d)", {0x20}, {.dpr = 0x0100, .dt = 3}, ptr16(0x0120, 0x4000), 0x034000, 6},
    {"LDA (d)", {0x20}, {.dpr = 0x0101, .dt = 3}, ptr16(0x0121, 0x4000), 0x034000, 7},
    // (d),Y: the page crossing is decided by Y
    {"LDA (d),Y", {0x20}, {.dpr = 0x0100, .y = 1}, ptr16(0x0120, 0x12FF), 0x001300, 7},
    {"LDA (d),Y", {0x20}, {.dpr = 0x0100, .x = 1}, ptr16(0x0120, 0x12FF), 0x0012FF, 6},
    {"LDA (d),Y", {0x20}, {.dpr = 0x0101, .y = 1}, ptr16(0x0121, 0x12FF), 0x001300, 8},
    {"LDA [d]", {0x30}, {.dpr = 0x0100}, ptr24(0x0130, 0x03ABCD), 0x03ABCD, 7},
    {"LDA [d]", {0x30}, {.dpr = 0x0101}, ptr24(0x0131, 0x03ABCD), 0x03ABCD, 8},
    {"LDA [d],Y", {0x30}, {.dpr = 0x0100, .y = 2}, ptr24(0x0130, 0x03FFFF), 0x040001, 7}, // carries into the bank
    {"LDA a", {0x4000}, {.dt = 5}, {}, 0x054000, 5},
    // a,Y with the same crossing, decided by Y whatever X holds
    {"LDA a,Y", {0x12FF}, {.y = 1}, {}, 0x001300, 6},
    {"LDA a,Y", {0x12FF}, {.x = 1}, {}, 0x0012FF, 5},
    {"LDA a,X", {0xFFFF}, {.dt = 1, .x = 2}, {}, 0x020001, 6}, // the sum carries into the bank
    {"LDA a,X", {0x1200}, {.x = 0x10}, {}, 0x001210, 5},
    {"LDA al", {0x05ABCD}, {}, {}, 0x05ABCD, 6},
    {"LDA al,X", {0x05FFFF}, {.x = 2}, {}, 0x060001, 6}, // no page rule
    {"LDA sr", {0x04}, {.s = 0x01F0}, {}, 0x0001F4, 5},
    // (sr),Y wraps within the data bank
    {"LDA (sr),Y", {0x04}, {.dt = 7, .y = 2, .s = 0x01F0}, ptr16(0x01F4, 0xFFFF), 0x070001, 8},
  };
  for (const AddressCase& c : cases)
    RunLoadCase(c);
}

// Load timings can't be reused for stores: a,X with X = 0x10 takes 5 cycles for LDA but 6 for STA.
TEST(M37710Addressing, StoresAndIndexLoadsUseTheirOwnCycleRows)
{
  struct Case
  {
    const char* form;
    u32 operand;
    RegisterSetup setup;
    u32 ea;
    s32 cycles;
  };
  const Case cases[] = {
    {"STA d", 0x10, {.dpr = 0x0101}, 0x000111, 5},
    {"STA a,X", 0x1200, {.x = 0x10}, 0x001210, 6},
    {"STA a,Y", 0x12FF, {.y = 1}, 0x001300, 7},
    {"STA (sr),Y", 0x04, {.y = 2, .s = 0x01F0}, 0x000302, 8},
    {"STX d,Y", 0x10, {.dpr = 0x0101, .y = 1}, 0x000112, 5},
    {"STY a", 0x2000, {.dt = 1, .y = 0x7777}, 0x012000, 5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.form);
    Machine m;
    m.Start(Program().Ins(c.form, {c.operand}));
    M37710::Registers& r = m.Regs();
    r.dpr = c.setup.dpr;
    r.dt = c.setup.dt << 16;
    r.x = c.setup.x;
    r.y = c.setup.y;
    r.s = c.setup.s;
    r.a = 0xA55A;
    // The one form in this table that goes through a pointer: S + 4 = 0x01F4 holds 0x0300, and Y =
    // 2 makes it 0x0302.
    if (std::string_view(c.form) == "STA (sr),Y")
      m.Poke16(0x01F4, 0x0300);
    // The third letter of the mnemonic picks the register whose value must reach memory.
    const u16 stored = (c.form[2] == 'A') ? 0xA55A : static_cast<u16>(c.form[2] == 'X' ? r.x : r.y);

    EXPECT_EQ(m.Step(), c.cycles);
    EXPECT_EQ(m.Peek16(c.ea), stored);
  }

  Machine m;
  m.Start(Program().Ins("LDX a,Y", {0x12FF}).Ins("LDY d,X", {0x40}).Ins("CPX #", {0x1234}));
  m.Regs().y = 1;
  m.Regs().x = 0;
  m.Poke16(0x001300, 0x1234);
  EXPECT_EQ(m.Step(), 6);
  EXPECT_EQ(m.Regs().x, 0x1234u);
  // The address depends on the X just loaded: 0x1234 + 0x40 = 0x1274.
  m.Poke16(0x001274, 0xBEEF);
  EXPECT_EQ(m.Step(), 5);
  EXPECT_EQ(m.Regs().y, 0xBEEFu);
  EXPECT_EQ(m.Step(), 3);
  EXPECT_TRUE(FlagZ(m.Regs()));
}

TEST(M37710Addressing, InstructionStreamWordsAreReadWholeOnlyAtEvenAddresses)
{
  for (const u32 origin : {0x1000u, 0x1001u})
  {
    SCOPED_TRACE(origin);
    Machine m;
    m.Start(Program().Ins("LDA #", {0xBEEF}), origin);
    m.Step();
    EXPECT_EQ(m.Regs().a, 0xBEEFu);
    // The operand follows the opcode, so an odd origin puts it at even 0x1002 for one word read,
    // and an even origin splits it into two bytes, low first.
    const std::vector<Access> expected =
      (origin & 1) ? std::vector<Access>{{false, 1, 0x1001, 0xA9}, {false, 2, 0x1002, 0xBEEF}}
                   : std::vector<Access>{{false, 1, 0x1000, 0xA9}, {false, 1, 0x1001, 0xEF}, {false, 1, 0x1002, 0xBE}};
    EXPECT_EQ(m.Reads(), expected);
  }

  // A 24-bit operand at an odd address: a byte, then a word.
  Machine m;
  m.Start(Program().Ins("LDA al", {0x123456}), 0x1000);
  m.Poke16(0x123456, 0x0102);
  m.Step();
  const std::vector<Access> reads = m.Reads();
  // Stops the test before the indexing below could run past the end of the list.
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[1], (Access{false, 1, 0x1001, 0x56}));
  EXPECT_EQ(reads[2], (Access{false, 2, 0x1002, 0x1234}));
}

TEST(M37710Addressing, PCWrapsWithinItsBankOnStraightLineCode)
{
  Machine m;
  m.Start(Program().Ins("NOP"), 0x02FFFF);
  // INX sits where a wrapped fetch lands. A carry into the bank would fetch from 0x030000 instead
  // and X would not be counted up.
  m.Poke(0x020000, OpcodeOf("INX"));
  EXPECT_EQ(m.Step(), 2);
  EXPECT_EQ(m.Regs().pc, 0x0000u);
  EXPECT_EQ(m.Regs().pg, 0x020000u);
  m.Step();
  EXPECT_EQ(m.Regs().x, 1u);
}
