// The H8/3002 on-chip peripherals through their register operations: interrupt selection and the
// controller's registers, timer channels against a reference that counts one clock at a time, the
// A/D converter and the watchdog.
#include "core/arcade/h8_3002_peripherals.h"

#include "support/h8_timer_reference.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

using namespace NamcoSystem12;

namespace {

// Channel 0's registers.
constexpr u16 TSTR = 0xFF60;
constexpr u16 TCR0 = 0xFF64;
constexpr u16 TIER0 = 0xFF66;
constexpr u16 TSR0 = 0xFF67;
constexpr u16 TCNT0 = 0xFF68;
constexpr u16 GRA0 = 0xFF6A;
constexpr u16 GRB0 = 0xFF6C;
constexpr u16 CHANNEL_STRIDE = 10; // channels 0-2; 3 at 0xFF82, 4 at 0xFF92
// Within a channel the offsets are 0 TCR, 1 TIOR, 2 TIER, 3 TSR, 4 TCNT, 6 GRA and 8 GRB. Channel
// 3 also has buffer registers from 0xFF8C on, so channel 4 starts 16 bytes after it instead of 10.
constexpr std::array<u16, 5> BASES = {0xFF64, 0xFF6E, 0xFF78, 0xFF82, 0xFF92};

constexpr u8 TCR_CLEAR_BY_GRA = 0x20;
constexpr u8 TCR_CLEAR_BY_GRB = 0x40;

// The registers are big-endian: the high byte is at the even address and is written first.
void WriteWord(H8Timers& timers, u16 reg, u16 value)
{
  WriteH8Timer(timers, reg, static_cast<u8>(value >> 8));
  WriteH8Timer(timers, static_cast<u16>(reg + 1), static_cast<u8>(value));
}

u16 ReadWord(H8Timers& timers, u16 reg)
{
  return static_cast<u16>((ReadH8Timer(timers, reg) << 8) | ReadH8Timer(timers, static_cast<u16>(reg + 1)));
}

// Ends only because taking a request removes it. The result keeps the order in which requests are
// handed out, so the expected lists also check that the lower vector comes first.
std::vector<u32> TakeAll(H8Timers& timers)
{
  std::vector<u32> vectors;
  for (H8InterruptChoice request = TakeH8TimerInterrupt(timers); request.found; request = TakeH8TimerInterrupt(timers))
    vectors.push_back(request.vector);
  return vectors;
}

// Channel 0 on the φ clock with every interrupt enabled, started at state 0.
H8Timers StartChannel0(u8 tcr, u16 gra, u16 grb, u16 tcnt)
{
  H8Timers timers;
  ResetH8Timers(timers);
  WriteH8Timer(timers, TCR0, tcr);
  WriteH8Timer(timers, TIER0, 0x07);
  WriteWord(timers, GRA0, gra);
  WriteWord(timers, GRB0, grb);
  WriteWord(timers, TCNT0, tcnt);
  WriteH8Timer(timers, TSTR, 0xE1);
  return timers;
}

// The unit's clock is moved first, then the channels are brought up to it.
void Advance(H8Timers& timers, u64 states)
{
  timers.now += states;
  AdvanceH8Timers(timers, timers.now);
}

TEST(H8Timer, CountsClearsAndOverflowsInClosedForm)
{
  struct Case
  {
    const char* name;
    u8 tcr;
    u16 gra, grb, tcnt;
    // Passed on as states, which equal counts on the φ clock; the φ/8 row therefore multiplies by
    // 8.
    u64 counts;
    u16 tcnt_after;
    u8 tsr_after; // as read: IMFA 1, IMFB 2, OVF 4, upper bits set
    std::vector<u32> vectors;
  };
  // A match is flagged when the counter leaves the register's value, not when it arrives. With GRA
  // = 99 the cycle is 100 counts: after 99 the counter is 99 with no flag, after 100 it is 0 with
  // IMFA, and after 250 it is 250 - 2 * 100 = 50. A counter that starts above the clear value
  // first runs to the top: 0x9000 + 0x7000 wraps to 0 and sets OVF, and only then do cycles of
  // 0x1000 begin. The vectors are 24 for GRA, 25 for GRB and 26 for overflow.
  const Case cases[] = {
    {"GRA 99 clears after 100 counts", TCR_CLEAR_BY_GRA, 99, 0xFFFF, 0, 100, 0, 0xF9, {24}},
    {"250 counts: once past the clear", TCR_CLEAR_BY_GRA, 99, 0xFFFF, 0, 250, 50, 0xF9, {24}},
    {"99 counts: one short of the match", TCR_CLEAR_BY_GRA, 99, 0xFFFF, 0, 99, 99, 0xF8, {}},
    {"above the clear value: on to 0xFFFF, then within GRA", TCR_CLEAR_BY_GRA, 0x0FFF, 0x5000, 0x9000, 0x7000, 0,
     0xFC, {26}},
    {"wrapped, then a full GRA cycle", TCR_CLEAR_BY_GRA, 0x0FFF, 0x5000, 0x9000, 0x7000 + 0x1000 + 5, 5, 0xFD,
     {24, 26}},
    {"above the clear value, GRB at 0xFFFF on the way", TCR_CLEAR_BY_GRA, 0x0FFF, 0xFFFF, 0x9000, 0x7000, 0, 0xFE,
     {25, 26}},
    {"free running past GRB and the top", 0x00, 0x8000, 0x1234, 0xFFF0, 0x1250, 0x1240, 0xFE, {25, 26}},
    {"cleared by GRB, GRA outside the cycle", TCR_CLEAR_BY_GRB, 0x0200, 0x00FF, 0, 0x300, 0x0000, 0xFA, {25}},
    // A register at 0xFFFF matches only when the counter leaves 0xFFFF, which a channel cleared by
    // GRA = 99 never does.
    {"GRB 0xFFFF in a GRA cycle", TCR_CLEAR_BY_GRA, 99, 0xFFFF, 0, 1000, 0, 0xF9, {24}},
    {"GRA 0xFFFF free running", 0x00, 0xFFFF, 0x7FFF, 0xFFFE, 2, 0, 0xFD, {24, 26}},
    {"φ/8 counts every eighth state", 0x03, 0x0010, 0xFFFF, 0, 8 * 17, 17, 0xF9, {24}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    H8Timers timers = StartChannel0(c.tcr, c.gra, c.grb, c.tcnt);
    Advance(timers, c.counts);
    EXPECT_EQ(ReadWord(timers, TCNT0), c.tcnt_after);
    EXPECT_EQ(ReadH8Timer(timers, TSR0), c.tsr_after);
    EXPECT_EQ(TakeAll(timers), c.vectors);
  }
}

TEST(H8Timer, StatusFlagsClearOnlyWhereZeroIsWritten)
{
  const auto flagged = [] {
    // From 0xFFFF the first count wraps and sets OVF, the next ones pass 1 and 2, and the full
    // 0x10000 counts end at 0xFFFF again, so all three flags are set together.
    H8Timers timers = StartChannel0(0x00, 0x0001, 0x0002, 0xFFFF);
    Advance(timers, 0x10000);
    EXPECT_EQ(ReadH8Timer(timers, TSR0), 0xFF);
    return timers;
  };
  H8Timers timers = flagged();
  // Only bit 0 is written as 0, so IMFA goes and the other two flags stay.
  WriteH8Timer(timers, TSR0, 0xFE);
  EXPECT_EQ(ReadH8Timer(timers, TSR0), 0xFE);
  timers = flagged();
  WriteH8Timer(timers, TSR0, 0xFF);
  EXPECT_EQ(ReadH8Timer(timers, TSR0), 0xFF);
  WriteH8Timer(timers, TSR0, 0xF8);
  EXPECT_EQ(ReadH8Timer(timers, TSR0), 0xF8);
}

TEST(H8Timer, RegisterLayoutOfTheUnit)
{
  H8Timers timers;
  ResetH8Timers(timers);
  // The upper three bits have no channel and read as ones.
  EXPECT_EQ(ReadH8Timer(timers, TSTR), 0xE0);
  for (u32 n = 0; n < BASES.size(); n++)
  {
    SCOPED_TRACE(n);
    EXPECT_EQ(ReadWord(timers, BASES[n] + 6), 0xFFFF); // GRA
    WriteWord(timers, BASES[n] + 8, static_cast<u16>(0x1100 + n));
    EXPECT_EQ(ReadWord(timers, BASES[n] + 8), 0x1100 + n);
    // TIER reads back with its upper five bits set: 0xF8 | 0x05.
    WriteH8Timer(timers, BASES[n] + 2, 0x05);
    EXPECT_EQ(ReadH8Timer(timers, BASES[n] + 2), 0xFD);
    // Enables are stored in a layout of their own, not as in TIER: bit 0 stays 0x01, but the
    // overflow bit 0x04 becomes 0x10.
    EXPECT_EQ(timers.channels[n].enables, 0x11);
    WriteH8Timer(timers, BASES[n] + 1, 0x33);
    EXPECT_EQ(ReadH8Timer(timers, BASES[n] + 1), 0x00); // TIOR
  }
  // The buffer registers follow GRB: BRA at base + 10 and BRB at base + 12, so 0xFF82 gives 0xFF8C
  // and 0xFF92 gives 0xFF9E.
  WriteWord(timers, 0xFF8C, 0x4321); // channel 3 BRA
  WriteWord(timers, 0xFF9E, 0x8765); // channel 4 BRB
  EXPECT_EQ(timers.channels[3].bra, 0x4321);
  EXPECT_EQ(timers.channels[4].brb, 0x8765);
  for (const u16 reg : {0xFF61, 0xFF62, 0xFF63, 0xFF90, 0xFF91})
    EXPECT_EQ(ReadH8Timer(timers, reg), 0x00) << std::hex << reg;
  // Channel 1's base follows channel 0's ten registers.
  static_assert(BASES[1] == BASES[0] + CHANNEL_STRIDE);
}

TEST(H8Timer, ClockSelection)
{
  struct Case
  {
    u8 tcr;
    // 0 stands for GRA, 1 for GRB and -1 for no clearing; -2 is the setting with both clear bits
    // on, which leaves the period at 0x10000.
    s32 clear_source;
    u8 shift;
    u32 phase;
    bool internal;
  };
  // Bits 0-2 of TCR pick the clock, where 0 to 3 divide by 1, 2, 4 and 8 and values from 4 up are
  // external. Bits 3-4 pick the edge. Falling edges shift the phase by half a clock: 0x0A is φ/4
  // with phase 2. Both edges double the rate: 0x12 is φ/4 too, but its shift is 1 instead of 2.
  const Case cases[] = {
    {0x00, -1, 0, 0, true},  {0x21, 0, 1, 0, true},  {0x42, 1, 2, 0, true}, {0x6B, -2, 3, 4, true},
    {0x12, -1, 1, 0, true},  {0x1B, -1, 2, 0, true}, {0x0A, -1, 2, 2, true}, {0x04, -1, 0, 0, false},
    {0x27, 0, 0, 0, false},
  };
  for (const Case& c : cases)
  {
    H8TimerChannel ch{};
    ch.gra = 9;
    ch.grb = 19;
    ch.tcr = c.tcr;
    ConfigureH8TimerClock(ch);
    SCOPED_TRACE(testing::Message() << "TCR " << std::hex << u32{c.tcr});
    EXPECT_EQ(ch.clear_source, c.clear_source);
    EXPECT_EQ(ch.shift, c.shift);
    EXPECT_EQ(ch.phase, c.phase);
    EXPECT_EQ(ch.internal_clock, c.internal);
    // The period is the clear register plus one, since the counter also spends a count at 0: GRA =
    // 9 gives 10.
    EXPECT_EQ(ch.period, c.clear_source == 0 ? 10u : c.clear_source == 1 ? 20u : 0x10000u);
  }
}

// Favours the edges that uniform values would seldom hit: both ends, the last 16 values before a
// wrap, and small values whose short cycles clear many times within one step.
u16 InterestingValue(std::mt19937& rng)
{
  switch (rng() % 6)
  {
    case 0:
      return 0;
    case 1:
      return 0xFFFF;
    case 2:
      return static_cast<u16>(0xFFF0 + rng() % 16);
    case 3:
      return static_cast<u16>(rng() % 64);
    case 4:
      return static_cast<u16>(rng() % 0x400);
    default:
      return static_cast<u16>(rng());
  }
}

TEST(H8Timer, ClosedFormAgreesWithCountingOneClockAtATimeAndIsNeverLate)
{
  // The fixed seed makes every trial repeatable, as the standard defines this engine's sequence.
  // Adding or reordering draws changes all trials after that point.
  std::mt19937 rng(0x3002);
  for (u32 trial = 0; trial < 600; trial++)
  {
    // Mostly the internal clocks; an external clock does not count.
    const u8 tcr = static_cast<u8>(rng() & ((trial % 8 == 0) ? 0x7F : 0x7B));
    const u16 gra = InterestingValue(rng);
    const u16 grb = InterestingValue(rng);
    const u16 tcnt = InterestingValue(rng);
    const u8 tier = static_cast<u8>(rng() & 7);
    // A start that is no multiple of 8 also exercises prescaled clocks out of step with the start.
    const u64 start = rng() % 1000;

    H8Timers timers;
    ResetH8Timers(timers);
    timers.now = start;
    WriteH8Timer(timers, TCR0, tcr);
    WriteH8Timer(timers, TIER0, tier);
    WriteWord(timers, GRA0, gra);
    WriteWord(timers, GRB0, grb);
    WriteWord(timers, TCNT0, tcnt);
    WriteH8Timer(timers, TSTR, 0x01);
    // Counts nothing, as no state has passed since the start; the first step reads next_event
    // right after it.
    AdvanceH8Timers(timers, timers.now);
    TestSupport::H8TimerReference ref = TestSupport::H8TimerReference::FromTCR(tcr, gra, grb, tcnt);

    SCOPED_TRACE(testing::Message() << "trial " << trial << " TCR " << std::hex << u32{tcr} << " GRA " << gra
                                    << " GRB " << grb << " TCNT " << tcnt << " start " << std::dec << start);
    for (u32 step = 0; step < 6; step++)
    {
      // One step in four may reach 0x2FFFF states, almost three full counter ranges on φ; the
      // others stay below 300.
      const u64 length = (rng() % 4 == 0) ? rng() % 0x30000 : rng() % 300;
      const u64 from = timers.now;
      // Has to be read before time moves on, because it is the unit's promise for the step about
      // to be run.
      const u64 next_event = timers.next_event;
      const u64 first_flag = ref.Run(from, from + length);
      // The predicted event may be early, which only costs a needless update, but a later one
      // would deliver an interrupt late.
      ASSERT_GE(first_flag, next_event) << "next event " << next_event << " is later than the flag at " << first_flag
                                        << " (step " << step << " from " << from << ")";
      timers.now = from + length;
      // The unit is advanced only when an event is due. The channel is then caught up separately,
      // so the comparison also covers a counter read between two events.
      if (timers.IsDue())
        AdvanceH8Timers(timers, timers.now);
      CatchUpH8TimerChannel(timers, 0, timers.now);
      const H8TimerChannel& ch = timers.channels[0];
      ASSERT_EQ(ch.tcnt, ref.tcnt) << "step " << step << " to " << timers.now;
      ASSERT_EQ(ch.status, ref.status) << "step " << step << " to " << timers.now;
      // The test takes no interrupt, so the requests remain exactly the enabled flags.
      ASSERT_EQ(ch.requests, ref.status & ch.enables);
      // Brings the unit up to date even when nothing was due, so the next step starts from a fresh
      // prediction.
      AdvanceH8Timers(timers, timers.now);
    }
  }
}

TEST(H8InterruptSelection, PriorityMaskingAndOrder)
{
  struct Case
  {
    const char* name;
    std::vector<u32> pending;
    u8 ipra, iprb;
    bool ccr_i, ccr_ui;
    u8 syscr;
    std::optional<u32> selected;
  };
  const Case cases[] = {
    {"I masks all but priority 1 and NMI", {24, 52}, 0x04, 0x00, true, false, 0x01, 24},
    {"the same vector waits while I is set", {52}, 0x04, 0x00, true, false, 0x01, std::nullopt},
    {"I clear: the waiting vector is taken", {52}, 0x04, 0x00, false, false, 0x01, 52},
    {"equal priorities: lowest vector", {60, 53, 28, 12}, 0x00, 0x00, false, false, 0x09, 12},
    {"priority 1 beats a lower vector", {12, 40}, 0x00, 0x40, false, false, 0x09, 40},
    {"NMI beats priority 1", {7, 12}, 0x80, 0x00, false, false, 0x09, 7},
    {"UE set with I: only NMI", {12, 13}, 0xFF, 0xFF, true, false, 0x09, std::nullopt},
    {"UI set with I: only NMI", {7, 12}, 0xFF, 0xFF, true, true, 0x01, 7},
    {"IPRA bit 5 covers 14 and 15", {15, 20}, 0x20, 0x00, true, false, 0x01, 15},
    {"IPRB bit 1 covers the A/D", {60, 56}, 0x00, 0x02, true, false, 0x01, 60},
    {"nothing pending", {}, 0xFF, 0xFF, false, false, 0x09, std::nullopt},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    H8InterruptController ctrl{};
    // Requests come before the priorities are written, so the selection must use the priorities in
    // force when it is made.
    for (const u32 vector : c.pending)
      RequestH8Interrupt(ctrl, vector);
    WriteH8InterruptController(ctrl, H8_REG_IPRA, c.ipra);
    WriteH8InterruptController(ctrl, H8_REG_IPRB, c.iprb);
    const H8InterruptChoice choice = SelectH8Interrupt(ctrl, c.ccr_i, c.ccr_ui, c.syscr);
    EXPECT_EQ(choice.found, c.selected.has_value());
    // Without a choice the vector has to be 0.
    EXPECT_EQ(choice.vector, c.selected.value_or(0));
  }
}

TEST(H8InterruptController, IRQFlagsFollowSenseAndPendingFollowsISRAndIER)
{
  // Pending bits are numbered by vector, and IRQ0 to IRQ3 are vectors 12 to 15, so the shift
  // brings IRQ0 to bit 0.
  const auto irq_pending = [](const H8InterruptController& ctrl) { return static_cast<u8>(ctrl.pending >> 12); };
  H8InterruptController ctrl{};
  WriteH8InterruptController(ctrl, H8_REG_ISCR, 0x02); // IRQ1 edge, the others level
  SetH8IRQInput(ctrl, 1, true);
  SetH8IRQInput(ctrl, 1, true);
  SetH8IRQInput(ctrl, 3, true);
  // 0x0A is IRQ1 and IRQ3. Flags are set whether or not the interrupt is enabled; IER only decides
  // what becomes pending.
  EXPECT_EQ(ctrl.isr, 0x0A);
  EXPECT_EQ(irq_pending(ctrl), 0x00) << "nothing enabled";
  WriteH8InterruptController(ctrl, H8_REG_IER, 0x0F);
  EXPECT_EQ(irq_pending(ctrl), 0x0A);

  // Writing 0 clears a flag, but an active level-sensed input sets it again.
  WriteH8InterruptController(ctrl, H8_REG_ISR, 0x00);
  // The input of IRQ1 is still active too, but an edge-sensed flag needs a new edge, so only IRQ3
  // returns.
  EXPECT_EQ(ctrl.isr, 0x08);
  EXPECT_EQ(irq_pending(ctrl), 0x08);
  // Releasing the input first is what makes the next activation an edge.
  SetH8IRQInput(ctrl, 1, false);
  SetH8IRQInput(ctrl, 1, true);
  EXPECT_EQ(ctrl.isr, 0x0A);

  // Taking an edge-sensed IRQ clears its flag; a level-sensed one keeps it while active.
  AcknowledgeH8Interrupt(ctrl, 13);
  AcknowledgeH8Interrupt(ctrl, 15);
  EXPECT_EQ(ctrl.isr, 0x08);
  SetH8IRQInput(ctrl, 3, false);
  AcknowledgeH8Interrupt(ctrl, 15);
  EXPECT_EQ(ctrl.isr, 0x00);
  EXPECT_EQ(ctrl.pending, 0u);

  // Other vectors only lose their pending bit; unknown registers read 0xFF and ignore writes.
  RequestH8Interrupt(ctrl, 24);
  AcknowledgeH8Interrupt(ctrl, 24);
  EXPECT_EQ(ctrl.pending, 0u);
  WriteH8InterruptController(ctrl, 0xFFF7, 0x12);
  EXPECT_EQ(ReadH8InterruptController(ctrl, 0xFFF7), 0xFF);
  WriteH8InterruptController(ctrl, H8_REG_IPRB, 0x5A);
  EXPECT_EQ(ReadH8InterruptController(ctrl, H8_REG_IPRB), 0x5A);
  // IPRB is the high byte of the combined priorities; the low byte, IPRA, was not written here.
  EXPECT_EQ(ctrl.ipr, 0x5A00);
}

// An unmapped address fails the test by itself, so the 0 returned then cannot pass for a register
// that reads as 0.
u8 Read(const H8SystemBlock& block, u16 reg)
{
  u8 value = 0;
  EXPECT_TRUE(ReadH8SystemRegister(block, reg, value)) << std::hex << reg;
  return value;
}

TEST(H8Watchdog, KeyedWritesAndIntervalOverflow)
{
  struct Write
  {
    u16 reg;
    u8 value;
  };
  struct Case
  {
    const char* name;
    u8 tcsr_before;
    std::vector<Write> writes;
    u8 tcsr_after;
    u8 tcnt_after;
  };
  // The key written to 0xFFA8 says where the next byte to 0xFFA9 goes: 0xA5 to TCSR, 0x5A to TCNT.
  // OVF can be cleared but not set this way, so 0xA3 over 0x20 leaves 0x23. Bit 0x20 runs the
  // timer; while it is clear, TCNT takes no value.
  const Case cases[] = {
    {"0xA5 with 0x00 clears OVF", 0xA0, {{0xFFA8, 0xA5}, {0xFFA9, 0x00}}, 0x00, 0x00},
    {"0xA5 with 0x80 keeps OVF", 0xA0, {{0xFFA8, 0xA5}, {0xFFA9, 0xA0}}, 0xA0, 0x00},
    {"0xA5 with 0x80 sets no OVF", 0x20, {{0xFFA8, 0xA5}, {0xFFA9, 0xA3}}, 0x23, 0x00},
    {"0x5A loads TCNT while running", 0x20, {{0xFFA8, 0x5A}, {0xFFA9, 0x77}}, 0x20, 0x77},
    {"0x5A does nothing while stopped", 0x00, {{0xFFA8, 0x5A}, {0xFFA9, 0x77}}, 0x00, 0x00},
    {"no key: ignored", 0x20, {{0xFFA9, 0x77}}, 0x20, 0x00},
    {"the key is used once", 0x20, {{0xFFA8, 0x5A}, {0xFFA9, 0x11}, {0xFFA9, 0x22}}, 0x20, 0x11},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    H8SystemBlock block;
    ResetH8SystemBlock(block);
    // Set in the field directly, since a keyed write could not turn OVF on.
    block.wdt_tcsr = c.tcsr_before;
    for (const Write& w : c.writes)
      EXPECT_TRUE(WriteH8SystemRegister(block, w.reg, w.value));
    EXPECT_EQ(block.wdt_tcsr, c.tcsr_after);
    EXPECT_EQ(Read(block, 0xFFA9), c.tcnt_after);
    EXPECT_EQ(Read(block, 0xFFA8), c.tcsr_after | 0x10);
  }

  // Interval mode counts by the CKS shift and requests WOVI on overflow; watchdog mode does not.
  constexpr std::array<u8, 8> SHIFTS = {1, 5, 6, 7, 8, 9, 11, 12};
  for (u8 cks = 0; cks < 8; cks++)
  {
    for (const bool watchdog_mode : {false, true})
    {
      SCOPED_TRACE(testing::Message() << "CKS " << u32{cks} << (watchdog_mode ? " watchdog" : " interval"));
      H8SystemBlock block;
      ResetH8SystemBlock(block);
      WriteH8SystemRegister(block, 0xFFA8, 0xA5);
      WriteH8SystemRegister(block, 0xFFA9, static_cast<u8>(0x20 | (watchdog_mode ? 0x40 : 0) | cks));
      const u64 tick = u64{1} << SHIFTS[cks];
      // One state short of 256 ticks. For CKS 0 a tick is 2 states: 511 states leave the count at
      // 255, and the next one wraps it.
      AdvanceH8Watchdog(block, tick * 255 + tick - 1);
      EXPECT_EQ(block.wdt_tcnt, 255);
      EXPECT_EQ(block.requests, 0u);
      AdvanceH8Watchdog(block, 1);
      EXPECT_EQ(block.wdt_tcnt, 0);
      EXPECT_EQ(block.requests, watchdog_mode ? 0u : u64{1} << H8_VECTOR_WOVI);
      EXPECT_EQ((block.wdt_tcsr & 0x80) != 0, !watchdog_mode);
    }
  }

  // Stopping the timer clears the count.
  H8SystemBlock block;
  ResetH8SystemBlock(block);
  // The timer is stopped after a reset, so the leftovers are planted by hand and a single advance
  // must clear both.
  block.wdt_tcnt = 9;
  block.wdt_prescaler = 3;
  AdvanceH8Watchdog(block, 100);
  EXPECT_EQ(block.wdt_tcnt, 0);
  EXPECT_EQ(block.wdt_prescaler, 0u);
}

TEST(H8ADConverter, SingleAndScanTimingAndResults)
{
  H8SystemBlock block;
  ResetH8SystemBlock(block);
  // Each input gets its own value within 10 bits (AN2 is 0x182, AN7 0x2C7), and none is 0, because
  // the scan below takes a nonzero result to mean converted.
  for (u32 i = 0; i < 8; i++)
    block.analog_inputs[i] = static_cast<u16>(0x100 + i * 0x41);

  // Single mode, AN2, ADIE: 266 states.
  WriteH8SystemRegister(block, 0xFFE8, 0x62);
  AdvanceH8ADConverter(block, 265);
  EXPECT_TRUE(block.converting);
  AdvanceH8ADConverter(block, 1);
  EXPECT_FALSE(block.converting);
  EXPECT_EQ(Read(block, 0xFFE8), 0xC2) << "ADF set, ADST clear";
  EXPECT_EQ(block.requests, u64{1} << H8_VECTOR_ADI);
  // The 10-bit result is left-aligned in its word: the high byte holds the upper eight bits, and
  // the low byte holds the last two in bits 7 and 6.
  EXPECT_EQ(Read(block, 0xFFE4), (0x182 >> 2)) << "ADDRC high";
  EXPECT_EQ(Read(block, 0xFFE5), static_cast<u8>(0x182 << 6)) << "ADDRC low";

  // ADF is cleared by writing 0 after reading 1, and stays when written 1.
  WriteH8SystemRegister(block, 0xFFE8, 0x82);
  EXPECT_EQ(Read(block, 0xFFE8), 0x82);
  WriteH8SystemRegister(block, 0xFFE8, 0x02);
  EXPECT_EQ(Read(block, 0xFFE8), 0x02);

  // Scan of AN4-AN7 with CKS: AN4 after 134 states, then every 128; ADF after AN7, then AN4 again.
  block.requests = 0;
  block.addr = {};
  // 0x3F is ADST, scan mode, CKS and channel 7, which selects the group up to AN7.
  WriteH8SystemRegister(block, 0xFFE8, 0x3F);
  const auto converted = [&block] {
    u32 mask = 0;
    for (u32 i = 0; i < 4; i++)
      mask |= (block.addr[i] != 0) ? 1u << i : 0;
    return mask;
  };
  AdvanceH8ADConverter(block, 133);
  EXPECT_EQ(converted(), 0u);
  AdvanceH8ADConverter(block, 1);
  // The two groups share the four result registers, so AN4 lands in the first.
  EXPECT_EQ(block.addr[0], block.analog_inputs[4]);
  AdvanceH8ADConverter(block, 127);
  EXPECT_EQ(converted(), 0x1u);
  // The one state completes AN5 at 262, and the next 128 complete AN6 at 390. ADF still has to
  // wait for AN7 at 518.
  AdvanceH8ADConverter(block, 1 + 128);
  EXPECT_EQ(converted(), 0x7u);
  EXPECT_EQ(Read(block, 0xFFE8) & 0x80, 0);
  AdvanceH8ADConverter(block, 128);
  EXPECT_EQ(converted(), 0xFu);
  EXPECT_EQ(block.addr[3], block.analog_inputs[7]);
  EXPECT_EQ(Read(block, 0xFFE8) & 0x80, 0x80);
  EXPECT_EQ(block.current_channel, 4);
  EXPECT_EQ(block.requests, 0u) << "ADIE clear";
  block.analog_inputs[4] = 0x3FF;
  // Five conversions run from AN4 round to AN4 again, so the new input is picked up and the scan
  // goes on with ADF already set.
  AdvanceH8ADConverter(block, 128 * 5);
  EXPECT_EQ(block.addr[0], 0x3FF);
  EXPECT_TRUE(block.converting);

  // Clearing ADST ends the scan.
  WriteH8SystemRegister(block, 0xFFE8, 0x1F);
  EXPECT_FALSE(block.converting);

  // Without CKS the first conversion takes 266 states and the scan 256 after it.
  WriteH8SystemRegister(block, 0xFFE8, 0x31);
  AdvanceH8ADConverter(block, 266 + 255);
  EXPECT_EQ(block.current_channel, 1);
  AdvanceH8ADConverter(block, 1);
  EXPECT_EQ(block.current_channel, 0);
  EXPECT_EQ(Read(block, 0xFFE8) & 0x80, 0x80);
}

TEST(H8ADConverter, ExternalTriggerStartsOnTheFallingEdge)
{
  H8SystemBlock block;
  ResetH8SystemBlock(block);
  WriteH8SystemRegister(block, 0xFFE9, 0x80); // TRGE
  WriteH8SystemRegister(block, 0xFFE8, 0x01);
  SetH8ADTrigger(block, true);
  EXPECT_FALSE(block.converting);
  SetH8ADTrigger(block, false);
  EXPECT_TRUE(block.converting);
  EXPECT_EQ(Read(block, 0xFFE8), 0x21) << "ADST set";
  AdvanceH8ADConverter(block, 100);
  SetH8ADTrigger(block, true);
  SetH8ADTrigger(block, false);
  // 266 - 100 states remain; a restart would have put the count back to 266.
  EXPECT_EQ(block.conversion_states_left, 166u) << "a running conversion is not restarted";

  WriteH8SystemRegister(block, 0xFFE9, 0x00);
  // Writing ADST as 0 ends the running conversion, so the final check can only see a start caused
  // by the trigger.
  WriteH8SystemRegister(block, 0xFFE8, 0x01);
  SetH8ADTrigger(block, true);
  SetH8ADTrigger(block, false);
  EXPECT_FALSE(block.converting) << "TRGE clear";
}

TEST(H8SystemBlock, RegisterMap)
{
  H8SystemBlock block;
  ResetH8SystemBlock(block);
  EXPECT_EQ(Read(block, 0xFFF2), 0x09);
  EXPECT_EQ(Read(block, 0xFFAB), 0x3F);
  EXPECT_EQ(Read(block, 0xFFAD), 0x80);
  // A write to 0xFFAA or 0xFFAB is kept in reset_control_write, where the latest value replaces
  // the one before; it does not read back at 0xFFAA.
  WriteH8SystemRegister(block, 0xFFAA, 0x5A);
  EXPECT_EQ(block.reset_control_write, 0x5A);
  EXPECT_EQ(Read(block, 0xFFAA), 0x00);
  WriteH8SystemRegister(block, 0xFFAB, 0x00);
  EXPECT_EQ(block.reset_control_write, 0x00);
  u8 value = 0;
  // Both functions answer false for an address outside the block, which tells the caller that the
  // access was not handled.
  for (const u16 reg : {0xFFA7, 0xFFAC, 0xFFF4, 0xFFEA})
  {
    EXPECT_FALSE(ReadH8SystemRegister(block, reg, value)) << std::hex << reg;
    EXPECT_FALSE(WriteH8SystemRegister(block, reg, 0)) << std::hex << reg;
  }
  EXPECT_FALSE(WriteH8SystemRegister(block, 0xFFE0, 0x12)) << "results are read-only";
}

} // namespace
