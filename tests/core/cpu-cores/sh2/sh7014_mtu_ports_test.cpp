// SH7014 timer unit, I/O ports and bus state controller.

#include "sh7014_test_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using SH7014Test::ExternalAccess;
using SH7014Test::TestDevice;

// Checks the timers, ports and bus controller mostly by writing a register and comparing what it
// reads back, and by running the timers for exact cycle counts. A timer is set up while stopped
// and then started through its bit in TSTR, so counting begins at a known cycle. Compare matches
// set a flag in TSR, which becomes an interrupt only if both TIER and the priority in IPRD allow
// it. Port writes are also observed through the callback that records port B.
constexpr u32 TSTR = 0xFFFF8240;
// The channels are 0x20 apart, and the offsets below are added to these bases.
constexpr u32 TIMER_BASE[3] = {0xFFFF8260, 0xFFFF8280, 0xFFFF82A0};
constexpr u32 TCR = 0, TIER = 4, TSR = 5, TCNT = 6, TGRA = 8;
constexpr u32 IPRD = 0xFFFF834E;

u16 ReadCounter(TestDevice& t, u32 channel)
{
  return t.Read16(TIMER_BASE[channel] + TCNT);
}

// Does not start the counter. In `tcr`, 0x20 clears the counter on a TGRA match and the low bits
// choose the prescaler; bit 0 of `tier` enables the match interrupt.
void SetUpTimer(TestDevice& t, u32 channel, u8 tcr, u16 tgra, u8 tier)
{
  const u32 base = TIMER_BASE[channel];
  t.Write8(base + TCR, tcr);
  t.Write16(base + TGRA, tgra);
  t.Write8(base + TIER, tier);
}

TEST(SH7014Timer, CompareMatchClearsTheCounterAndRaisesVector88)
{
  TestDevice t;
  SetUpTimer(t, 0, 0x20, 100, 1);
  t.Write16(IPRD, 0x8000);
  t.Write8(TSTR, 1);

  // Cycle 100 both matches and clears, so the counter goes from 99 to 0 and the period equals
  // TGRA.
  t.Tick(99);
  EXPECT_EQ(ReadCounter(t, 0), 99);
  EXPECT_FALSE(t.device->cpu.interrupt_pending);
  t.Tick(1);
  EXPECT_EQ(ReadCounter(t, 0), 0);
  EXPECT_EQ(t.Read8(TIMER_BASE[0] + TSR), 0xC1);
  EXPECT_TRUE(t.device->cpu.interrupt_pending);
  EXPECT_EQ(t.device->cpu.interrupt_vector, 88);
  EXPECT_EQ(t.device->cpu.interrupt_level, 8);

  // Writing 0 to bit 0 clears the flag and withdraws the request immediately. The top two bits of
  // TSR read as ones, hence 0xC0.
  t.Write8(TIMER_BASE[0] + TSR, 0xFE);
  EXPECT_FALSE(t.device->cpu.interrupt_pending);
  EXPECT_EQ(t.Read8(TIMER_BASE[0] + TSR), 0xC0);
}

TEST(SH7014Timer, FreeRunningCounterSetsTheFlagAndWraps)
{
  TestDevice t;
  SetUpTimer(t, 0, 0x00, 100, 0);
  t.Write8(TSTR, 1);
  t.device->Run(100);
  // Without the clear bit the counter stays at 100 on the match and would count on.
  EXPECT_EQ(ReadCounter(t, 0), 100);
  EXPECT_EQ(t.Read8(TIMER_BASE[0] + TSR) & 1, 1);
  EXPECT_FALSE(t.device->cpu.interrupt_pending) << "TGIEA clear";

  t.Write16(TIMER_BASE[0] + TCNT, 0xFFFF);
  t.device->Run(1);
  EXPECT_EQ(ReadCounter(t, 0), 0);
}

TEST(SH7014Timer, PrescalersAndRemainder)
{
  struct Case
  {
    const char* what;
    u32 channel;
    u8 tcr;
    std::vector<u32> advances;
    u16 counter;
  };
  // 250 cycles at /4 give 62 counts with 2 cycles left over; 2 more complete count 63. The same
  // TPSC value can differ by channel: 6 divides by 256 on channel 1 but stops channel 0.
  const Case cases[] = {
    {"channel 1 TPSC 6 counts every 256 cycles", 1, 0x06, {255}, 0},
    {"channel 1 TPSC 6 after 256", 1, 0x06, {256}, 1},
    {"channel 2 TPSC 7 counts every 1024", 2, 0x07, {1023, 1}, 1},
    {"channel 0 TPSC 6 does not count", 0, 0x06, {10000}, 0},
    {"250 cycles at /4", 0, 0x01, {250}, 62},
    {"the remainder carries into the next advance", 0, 0x01, {250, 2}, 63},
    {"channel 0 /64", 0, 0x03, {64 * 5 + 63}, 5},
  };
  for (const Case& c : cases)
  {
    TestDevice t;
    SetUpTimer(t, c.channel, c.tcr, 0xFFFF, 0);
    t.Write8(TSTR, static_cast<u8>(1u << c.channel));
    for (u32 cycles : c.advances)
      t.device->Run(cycles);
    EXPECT_EQ(ReadCounter(t, c.channel), c.counter) << c.what;
  }
}

TEST(SH7014Timer, NextEventIsTheCompareMatchDistance)
{
  TestDevice t;
  SetUpTimer(t, 1, 0x21, 50, 1); // cleared by TGRA, /4
  t.Write8(TSTR, 2);
  // 50 counts of 4 cycles put the match at cycle 200. After 1 cycle 199 remain, after 198 more
  // just one, and the flag must still be clear then.
  EXPECT_EQ(t.device->Run(1), 50u * 4 - 1);
  EXPECT_EQ(t.device->Run(198), 1u);
  EXPECT_EQ(t.Read8(TIMER_BASE[1] + TSR) & 1, 0);
  t.device->Run(1);
  EXPECT_EQ(t.Read8(TIMER_BASE[1] + TSR), 0xC1);
  EXPECT_EQ(ReadCounter(t, 1), 0);
}

TEST(SH7014Timer, RegisterReadMasks)
{
  TestDevice t;
  struct Case
  {
    u32 address;
    u8 written;
    u8 read;
  };
  // Some bits read as fixed ones or zeros whatever is written. Offsets without a register, such as
  // 16 on channel 0, read 0xFF and still stay on the chip.
  const Case cases[] = {
    {TIMER_BASE[0] + TCR, 0xFF, 0xFF}, {TIMER_BASE[1] + TCR, 0xFF, 0x7F}, {TIMER_BASE[0] + 1, 0x00, 0xC0},
    {TIMER_BASE[1] + 3, 0xFF, 0x00},   {TIMER_BASE[0] + TIER, 0x00, 0x40}, {TIMER_BASE[1] + TSR, 0x00, 0xC0},
    {TIMER_BASE[2] + 12, 0x12, 0xFF},  {TIMER_BASE[0] + 12, 0x12, 0x12},   {TIMER_BASE[0] + 16, 0x12, 0xFF},
    {0xFFFF8241, 0xFF, 0x07},          {0xFFFF8250, 0x12, 0xFF},
  };
  for (const Case& c : cases)
  {
    t.Write8(c.address, c.written);
    EXPECT_EQ(t.Read8(c.address), c.read) << std::hex << c.address;
  }
  EXPECT_TRUE(t.external.empty());
}

TEST(SH7014Ports, PortBWritesReachTheCallbackAsThePinsShowThem)
{
  TestDevice t;
  t.Write16(0xFFFF8394, 0xFFFF); // PBIOR keeps 0x03FC
  EXPECT_EQ(t.Read16(0xFFFF8394), 0x03FC);
  t.Write16(0xFFFF8390, 0x0000);
  // Drops whatever the set-up writes reported, so only the next write is compared.
  t.port_b.clear();
  // A byte write to the high half still reports the full port value, 0x0200.
  t.Write8(0xFFFF8390, 0x02);
  EXPECT_EQ(t.port_b, (std::vector<u32>{0x200}));
  EXPECT_EQ(t.Read16(0xFFFF8390), 0x0200);
  t.Write16(0xFFFF8390, 0xFFFF);
  EXPECT_EQ(t.port_b.back(), 0x3FCu);
}

TEST(SH7014Ports, RegisterMasksAndPortFInput)
{
  TestDevice t;
  t.device->port_f_input = 0x5A;
  EXPECT_EQ(t.Read16(0xFFFF83B2), 0xFF5A);
  EXPECT_EQ(t.Read8(0xFFFF83B2), 0xFF);
  EXPECT_EQ(t.Read8(0xFFFF83B3), 0x5A);

  struct Case
  {
    u32 address;
    u16 written;
    u16 read;
  };
  // The order matters: PADRL shows only pins that PAIORL has made outputs, so the direction is
  // written first. PEDRL reads 0 because PEIORL is still 0. Port F ignores writes and keeps
  // showing the input.
  const Case cases[] = {
    {0xFFFF8386, 0xFFFF, 0x83FF}, // PAIORL
    {0xFFFF8382, 0xFFFF, 0x83FF}, // PADRL & PAIORL
    {0xFFFF838C, 0xFFFF, 0x400F}, {0xFFFF838E, 0xFFFF, 0xFD75}, {0xFFFF8398, 0xFFFF, 0x000F},
    {0xFFFF839A, 0xFFFF, 0xFFF5}, {0xFFFF83B0, 0xFFFF, 0x0000}, // PEDRL & PEIORL (0)
    {0xFFFF83B8, 0xFFFF, 0xF000}, {0xFFFF83BA, 0xFFFF, 0x55FF}, {0xFFFF83B2, 0x0000, 0xFF5A},
    // Bus state controller.
    {0xFFFF8620, 0xFFFF, 0x210F}, {0xFFFF8626, 0xFFFF, 0x03FF}, {0xFFFF862A, 0xFFFF, 0xFFB7},
    {0xFFFF862C, 0xFFFF, 0x007F}, {0xFFFF862E, 0x1234, 0x0034}, {0xFFFF8630, 0xFFFF, 0x00FF},
  };
  for (const Case& c : cases)
  {
    t.Write16(c.address, c.written);
    EXPECT_EQ(t.Read16(c.address), c.read) << std::hex << c.address;
  }
  EXPECT_TRUE(t.external.empty());

  // A fresh device, because the table above has already overwritten some of these registers.
  TestDevice reset;
  EXPECT_EQ(reset.Read16(0xFFFF8622), 0xFFFF) << "BCR2";
  EXPECT_EQ(reset.Read16(0xFFFF8624), 0xFFFF) << "WCR1";
  EXPECT_EQ(reset.Read16(0xFFFF8626), 0x000F) << "WCR2";

  // Unimplemented addresses in the port and bus state controller ranges go to the board.
  t.Read16(0xFFFF8384);
  t.Write8(0xFFFF8628, 1);
  EXPECT_EQ(t.external, (std::vector<ExternalAccess>{{'r', 16, 0xFFFF8384, 0}, {'w', 8, 0xFFFF8628, 1}}));
}

} // namespace
