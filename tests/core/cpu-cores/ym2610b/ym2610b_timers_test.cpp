/*
 * Checks the chip's two timers, the busy flag, SSG register reads and reset through the status
 * port and the recording owner. The chip asks its owner for a timer duration, the test runs the
 * clocks down with Advance, and an expiry calls back into the chip, which sets its flag, changes
 * the IRQ line and arms the next period.
 */
#include "ym2610b_support.h"

namespace {

using namespace YM2610BTest;

struct TimerCase
{
  const char* name;
  u32 timer;
  u16 value;
  s64 period; // TA = 144 x (1024 - NA), TB = 2304 x (256 - NB) chip clocks
};

constexpr TimerCase TIMER_CASES[] = {
  {"A 1000", 0, 1000, 144 * 24},
  {"A 0", 0, 0, 144 * 1024},
  {"B 200", 1, 200, 2304 * 56},
  {"B 255", 1, 255, 2304},
};

void LoadTimer(Fixture& f, const TimerCase& c, u8 mode)
{
  if (c.timer == 0)
  {
    // Timer A's 10 bits are split 8 and 2: 1000 becomes 250 and 0.
    f.Write(0, 0x24, static_cast<u8>(c.value >> 2));
    f.Write(0, 0x25, static_cast<u8>(c.value & 3));
  }
  else
  {
    f.Write(0, 0x26, static_cast<u8>(c.value));
  }
  // The mode goes last because its load bit starts the timer with the value written above.
  f.Write(0, 0x27, mode);
}

TEST(YM2610BTimers, ExpireAtTheirPeriodRaiseIrqAndRearm)
{
  for (const TimerCase& c : TIMER_CASES)
  {
    SCOPED_TRACE(c.name);
    Fixture f;
    const u8 flag = static_cast<u8>(1u << c.timer);
    // Bits 0 and 1 load the timers, bits 2 and 3 enable their flags, so timer B gives 0x0A.
    const u8 load_enable = static_cast<u8>((1u << c.timer) | (4u << c.timer));
    LoadTimer(f, c, load_enable);
    ASSERT_FALSE(f.intf.timer_calls.empty());
    EXPECT_EQ(f.intf.timer_calls.back().timer, c.timer);
    EXPECT_EQ(f.intf.timer_calls.back().duration, c.period);

    f.intf.Advance(c.period - 1);
    EXPECT_EQ(f.chip.Read(0) & 3, 0);
    EXPECT_TRUE(f.intf.irq_changes.empty());

    f.intf.Advance(1);
    EXPECT_EQ(f.chip.Read(0) & 3, flag);
    ASSERT_EQ(f.intf.irq_changes.size(), 1u);
    EXPECT_TRUE(f.intf.irq_changes[0]);
    EXPECT_EQ(f.intf.timers[c.timer], c.period); // re-armed for the next period

    // Flag reset (keeping load and enable) drops the line.
    f.Write(0, 0x27, static_cast<u8>(load_enable | (0x10u << c.timer)));
    EXPECT_EQ(f.chip.Read(0) & 3, 0);
    ASSERT_EQ(f.intf.irq_changes.size(), 2u);
    EXPECT_FALSE(f.intf.irq_changes[1]);
    EXPECT_EQ(f.intf.timers[c.timer], c.period); // still running, not restarted

    // A second expiry after exactly one more period.
    f.intf.Advance(c.period);
    EXPECT_EQ(f.chip.Read(0) & 3, flag);

    // Clearing the load bit stops the timer.
    f.Write(0, 0x27, 0x30);
    EXPECT_EQ(f.intf.timers[c.timer], -1);
    // The same write reset both flags, so the one from the second expiry is gone too.
    EXPECT_EQ(f.chip.Read(0) & 3, 0);
  }
}

TEST(YM2610BTimers, DisabledFlagCountsWithoutRaisingIrq)
{
  Fixture f;
  LoadTimer(f, TIMER_CASES[0], 0x01);
  // One call passes three expiries; the chip re-arms inside each, and with no clocks left over the
  // timer stands at a full period.
  f.intf.Advance(3 * TIMER_CASES[0].period);
  EXPECT_EQ(f.chip.Read(0) & 3, 0);
  EXPECT_TRUE(f.intf.irq_changes.empty());
  EXPECT_EQ(f.intf.timers[0], TIMER_CASES[0].period);
}

TEST(YM2610BTimers, BusyFollowsDataWritesOnly)
{
  Fixture f;
  f.intf.Advance(1000);
  f.chip.Write(0, 0x22);
  EXPECT_EQ(f.chip.Read(0) & 0x80, 0);
  f.chip.Write(1, 0x00);
  EXPECT_EQ(f.chip.Read(0) & 0x80, 0x80);
  f.intf.Advance(OPN::YM2610B::BUSY_CLOCKS - 1);
  EXPECT_EQ(f.chip.Read(0) & 0x80, 0x80);
  f.intf.Advance(1);
  EXPECT_EQ(f.chip.Read(0) & 0x80, 0);
  f.chip.Write(3, 0x00);
  EXPECT_EQ(f.chip.Read(0) & 0x80, 0x80);
}

TEST(YM2610BRegisters, SsgRegistersReadBackMasked)
{
  Fixture f;
  f.Write(0, 0x01, 0xFF);
  f.Write(0, 0x06, 0xFF);
  f.Write(0, 0x07, 0xA5);
  // Unused bits read as zero: 4 bits remain of 0x01, 5 of 0x06 and all 8 of 0x07. 0x20 is outside
  // the SSG registers and reads 0.
  const std::pair<u8, u8> expected[] = {{0x01, 0x0F}, {0x06, 0x1F}, {0x07, 0xA5}, {0x20, 0x00}};
  for (const auto& [reg, value] : expected)
  {
    f.chip.Write(0, reg);
    EXPECT_EQ(f.chip.Read(1), value) << int(reg);
  }
}

TEST(YM2610BRegisters, ResetStopsTimersAndDropsIrq)
{
  Fixture f;
  LoadTimer(f, TIMER_CASES[3], 0x0A);
  f.intf.Advance(TIMER_CASES[3].period);
  // A single entry also shows that the reset in the fixture's constructor reported no change while
  // the line was low.
  ASSERT_EQ(f.intf.irq_changes, std::vector<bool>{true});
  f.chip.Reset();
  EXPECT_EQ(f.intf.timers[1], -1);
  EXPECT_EQ(f.intf.irq_changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(f.chip.Read(0), 0);
}

} // namespace
