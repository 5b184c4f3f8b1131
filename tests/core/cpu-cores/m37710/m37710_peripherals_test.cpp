// The M37710's on-chip registers: ports with their direction mixing, the timers and the A-D
// converter as Run advances them, the serial registers with the observer and the receive
// acknowledge, and the interrupt control registers.
#include "m37710_machine.h"

#include <tuple>

using namespace M37710Test;

namespace {

constexpr u32 PORT0 = 0x02;
constexpr u32 PORT0_DIRECTION = 0x04;
constexpr u32 PORT9 = 0x13;
constexpr u32 PORT9_DIRECTION = 0x15;
constexpr u32 AD_CONTROL = 0x1E;
constexpr u32 AD_SWEEP = 0x1F;
constexpr u32 COUNT_START = 0x40;
constexpr u32 TIMER_A0 = 0x46;
constexpr u32 TIMER_A0_MODE = 0x56;
constexpr u32 TIMER_B2 = 0x54;
constexpr u32 TIMER_B2_MODE = 0x5D;

using SerialEvent = std::tuple<u32, bool, u32, u32>;

// A core idling in wait with interrupts masked: Run spends exactly its budget, sliced where the
// peripherals fire.
struct IdleMachine : Machine
{
  IdleMachine()
  {
    Start(Program().Ins("NOP"));
    Regs().stop_state = M37710::STOP_WAIT;
  }
  bool TakeRequest(u32 source)
  {
    const bool requested = (Regs().irq_request & (1u << source)) != 0;
    EXPECT_EQ(requested, (cpu.GetOnChipRegisters().interrupt_control[source] & 0x08) != 0) << source;
    cpu.WithdrawInterrupt(source);
    return requested;
  }
};

} // namespace

TEST(M37710Peripherals, PortsMixLatchAndInputByDirection)
{
  Machine m;
  u32 reads = 0;
  std::vector<u8> written;
  m.cpu.SetPortCallbacks(
    0,
    [&] {
      reads++;
      return u8{0x5A};
    },
    [&](u8 v) { written.push_back(v); });

  // Direction 0: every pin an input; a write only latches.
  m.cpu.Write8(PORT0, 0xC3);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(m.cpu.Read8(PORT0), 0x5A);

  m.cpu.Write8(PORT0_DIRECTION, 0xF0);
  EXPECT_EQ(m.cpu.Read8(PORT0_DIRECTION), 0xF0);
  EXPECT_EQ(m.cpu.Read8(PORT0), 0xCA); // latch high nibble, input low nibble
  m.cpu.Write8(PORT0, 0x3C);
  EXPECT_EQ(written, (std::vector<u8>{0x30}));

  // All outputs: the latch alone, the input is not asked.
  m.cpu.Write8(PORT0_DIRECTION, 0xFF);
  reads = 0;
  EXPECT_EQ(m.cpu.Read8(PORT0), 0x3C);
  EXPECT_EQ(reads, 0u);

  // A port without a read callback reads ones on its inputs; port 9 is the last addressed one.
  m.cpu.Write8(PORT9_DIRECTION, 0x0F);
  m.cpu.Write8(PORT9, 0x00);
  EXPECT_EQ(m.cpu.Read8(PORT9), 0xF0);
  EXPECT_EQ(m.cpu.GetOnChipRegisters().port_latch[9], 0x00);
  EXPECT_TRUE(m.accesses.empty());
}

TEST(M37710Peripherals, TimerFiresEveryPeriodAndWrapsPastOverrunningSlices)
{
  // Mode 0x40 counts f16: register 9 gives (9 + 1) * 16 = 160 cycles.
  Machine m;
  m.Start(Program().Ins("ASL a,X", {0x2000}).Ins("BRA r", {0xFB}));
  m.cpu.Write8(TIMER_A0_MODE, 0x40);
  m.cpu.Write8(TIMER_A0, 9);
  m.cpu.Write8(COUNT_START, 0x01);
  const M37710::OnChipRegisters& s = m.cpu.GetOnChipRegisters();
  EXPECT_EQ(s.timer_period[0], 160);
  EXPECT_EQ(s.timer_countdown[0], 160);

  // Each instruction overruns a one-cycle budget; the timer still fires once per 160 cycles.
  s64 total = 0;
  u32 fired = 0;
  while (total < 5000)
  {
    total += m.cpu.Run(1);
    if (m.Regs().irq_request & (1u << M37710::SOURCE_TIMER_A0))
      fired++;
    m.cpu.WithdrawInterrupt(M37710::SOURCE_TIMER_A0);
    ASSERT_EQ(s.timer_countdown[0], 160 - total % 160);
  }
  EXPECT_EQ(fired, total / 160);

  // Run cuts its slices where the timer fires; B2 (source 9) counts f2 with register 0x2F (96).
  IdleMachine idle;
  idle.cpu.Write8(TIMER_B2_MODE, 0x00);
  idle.cpu.Write8(TIMER_B2, 0x2F);
  idle.cpu.Write8(TIMER_B2 + 1, 0x00);
  idle.cpu.Write8(COUNT_START, 0x80);
  EXPECT_EQ(idle.cpu.Run(95), 95);
  EXPECT_FALSE(idle.TakeRequest(9));
  EXPECT_EQ(idle.cpu.Run(1), 1);
  EXPECT_TRUE(idle.TakeRequest(9));
  EXPECT_EQ(idle.cpu.Run(96 * 3), 96 * 3);
  EXPECT_EQ(idle.cpu.GetOnChipRegisters().timer_countdown[7], 96);
}

TEST(M37710Peripherals, TimersStartOnlyInTimerModeWithACount)
{
  struct Case
  {
    u8 mode;
    u16 reg;
    s64 period; // 0: not started
  };
  const Case cases[] = {
    {0x00, 0, 0},        // f2 with register 0
    {0x01, 9, 0},        // event counter
    {0x02, 9, 0},        // one-shot
    {0x00, 1, 4},        // f2
    {0x80, 0, 64},       // f64 with register 0 still counts
    {0xC0, 0xFFFF, 65536ll * 512},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.mode);
    IdleMachine m;
    m.cpu.Write8(TIMER_A0_MODE, c.mode);
    m.cpu.Write8(TIMER_A0, static_cast<u8>(c.reg));
    m.cpu.Write8(TIMER_A0 + 1, static_cast<u8>(c.reg >> 8));
    m.cpu.Write8(COUNT_START, 0x01);
    EXPECT_EQ(m.cpu.GetOnChipRegisters().timer_countdown[0], c.period);
    m.cpu.Run(200);
    EXPECT_EQ(m.TakeRequest(M37710::SOURCE_TIMER_A0), c.period != 0 && c.period <= 200);
  }

  // A bit already set does not restart its timer.
  IdleMachine m;
  m.cpu.Write8(TIMER_A0, 99);
  m.cpu.Write8(COUNT_START, 0x01);
  m.cpu.Run(50);
  m.cpu.Write8(COUNT_START, 0x03);
  EXPECT_EQ(m.cpu.GetOnChipRegisters().timer_countdown[0], 150);
}

TEST(M37710Peripherals, OneShotConversionReadsItsChannelOnceAndInterrupts)
{
  for (const bool fast : {false, true})
  {
    SCOPED_TRACE(fast);
    const s64 cycles = fast ? 228 : 456;
    IdleMachine m;
    u32 calls = 0;
    m.cpu.SetADCallback(2, [&] {
      calls++;
      return u16{0x2A5};
    });
    m.cpu.Write8(AD_CONTROL, static_cast<u8>((fast ? 0x80 : 0x00) | 0x40 | 2));
    m.cpu.Run(static_cast<s32>(cycles - 1));
    EXPECT_EQ(calls, 0u);
    m.cpu.Run(1);
    EXPECT_EQ(calls, 1u);
    EXPECT_TRUE(m.TakeRequest(M37710::SOURCE_AD));
    EXPECT_EQ(m.cpu.Read8(AD_CONTROL), (fast ? 0x80 : 0x00) | 2);
    EXPECT_EQ(m.cpu.Read8(0x24), 0xA5);
    EXPECT_EQ(m.cpu.Read8(0x25), 0x02);
    m.cpu.Run(2000);
    EXPECT_EQ(calls, 1u);
    EXPECT_FALSE(m.TakeRequest(M37710::SOURCE_AD));
  }
}

TEST(M37710Peripherals, SweepAndRepeatModesChainConversions)
{
  // A single sweep with sweep select 1 covers channels 0-3, then interrupts and stops.
  IdleMachine m;
  std::vector<u32> order;
  for (u32 ch = 0; ch < M37710::NUM_AD_CHANNELS; ch++)
    m.cpu.SetADCallback(ch, [&order, ch] {
      order.push_back(ch);
      return static_cast<u16>(0x100 + ch);
    });
  m.cpu.Write8(AD_SWEEP, 1);
  m.cpu.Write8(AD_CONTROL, 0x50 | 5); // the channel bits clear when a sweep starts
  m.cpu.Run(456 * 3);
  EXPECT_EQ(order, (std::vector<u32>{0, 1, 2}));
  EXPECT_FALSE(m.TakeRequest(M37710::SOURCE_AD));
  m.cpu.Run(456 * 4);
  EXPECT_EQ(order, (std::vector<u32>{0, 1, 2, 3}));
  EXPECT_TRUE(m.TakeRequest(M37710::SOURCE_AD));
  EXPECT_EQ(m.cpu.Read8(AD_CONTROL), 0x10 | 4);
  EXPECT_EQ(m.cpu.GetOnChipRegisters().ad_result[3], 0x103);

  // Repeat mode converts its channel again and again without interrupting; clearing the start
  // bit stops it.
  order.clear();
  m.cpu.Write8(AD_CONTROL, 0x48 | 6);
  m.cpu.Run(456 * 3);
  EXPECT_EQ(order, (std::vector<u32>{6, 6, 6}));
  EXPECT_FALSE(m.TakeRequest(M37710::SOURCE_AD));
  m.cpu.Write8(AD_CONTROL, 0x08 | 6);
  m.cpu.Run(456 * 3);
  EXPECT_EQ(order.size(), 3u);
}

TEST(M37710Peripherals, SerialRegistersReachTheObserver)
{
  Machine m;
  std::vector<SerialEvent> events;
  m.cpu.SetSerialObserver([&](u32 port, bool write, u8 reg, u16 value) { events.emplace_back(port, write, reg, value); });
  m.cpu.Reset();
  const M37710::OnChipRegisters& s = m.cpu.GetOnChipRegisters();

  // Transmit: a word passes whole, the odd byte arrives shifted to the high byte, nothing stored.
  m.cpu.Write16(0x3A, 0x1234);
  m.cpu.Write8(0x3B, 0x56);
  m.cpu.Write8(0x32, 0x78);
  EXPECT_EQ(events, (std::vector<SerialEvent>{{1, true, 0x3A, 0x1234}, {1, true, 0x3A, 0x5600}, {0, true, 0x32, 0x78}}));

  // Control 0 keeps its bit 3; control 1 takes bits 0 and 2 and keeps the rest by receive enable.
  m.cpu.Write8(0x3C, 0x00);
  EXPECT_EQ(s.serial_control0[1], 0x08);
  m.cpu.Write8(0x3D, 0xF5);
  EXPECT_EQ(s.serial_control1[1], 0x07);
  m.cpu.GetOnChipRegisters().serial_control1[1] |= 0xF8;
  m.cpu.Write8(0x3D, 0x00);
  EXPECT_EQ(s.serial_control1[1], 0x0A);
  m.cpu.Write8(0x38, 0x05);
  m.cpu.Write8(0x39, 0x40);
  events.clear();
  EXPECT_EQ(m.cpu.Read8(0x38), 0x05);
  EXPECT_EQ(m.cpu.Read8(0x3D), 0x0A);
  EXPECT_EQ(events, (std::vector<SerialEvent>{{1, false, 0x38, 0x05}, {1, false, 0x3D, 0x0A}}));
  EXPECT_EQ(s.serial_baud[1], 0x40);
  EXPECT_TRUE(m.accesses.empty());
}

TEST(M37710Peripherals, ReadingTheReceiveBufferAcknowledgesIt)
{
  Machine m;
  std::vector<SerialEvent> events;
  m.cpu.SetSerialObserver([&](u32 port, bool write, u8 reg, u16 value) { events.emplace_back(port, write, reg, value); });
  M37710::OnChipRegisters& s = m.cpu.GetOnChipRegisters();
  s.serial_receive[1] = 0x01A5;
  s.serial_control1[1] = 0x0D;
  m.cpu.RequestInterrupt(M37710::SOURCE_SERIAL1_RECEIVE);

  EXPECT_EQ(m.cpu.Read8(0x3E), 0xA5);
  EXPECT_EQ(s.serial_control1[1], 0x05);
  EXPECT_EQ(m.Regs().irq_request, 0u);
  EXPECT_EQ(s.interrupt_control[M37710::SOURCE_SERIAL1_RECEIVE] & 0x08, 0);
  EXPECT_EQ(m.cpu.Read8(0x3E), 0xA5);
  EXPECT_EQ(m.cpu.Read8(0x3F), 0x01);
  EXPECT_EQ(events, (std::vector<SerialEvent>{{1, false, 0x3E, 0xA5}, {1, false, 0x3E, 0xA5}}));

  // A word read of port 0's buffer is one access.
  events.clear();
  s.serial_receive[0] = 0x0177;
  s.serial_control1[0] = 0x0F;
  m.cpu.RequestInterrupt(M37710::SOURCE_SERIAL0_RECEIVE);
  EXPECT_EQ(m.cpu.Read16(0x36), 0x0177);
  EXPECT_EQ(events, (std::vector<SerialEvent>{{0, false, 0x36, 0x0177}}));
  EXPECT_EQ(s.serial_control1[0], 0x07);
  EXPECT_EQ(m.Regs().irq_request, 0u);
}

TEST(M37710Peripherals, InterruptControlWritesTakePendingRequestsAndWarnOnLevelSense)
{
  Machine m;
  m.Start(Program().Ins("NOP"));
  m.Poke16(M37710::SOURCE_VECTOR_BASE + 2 * M37710::SOURCE_TIMER_A0, 0xC123);
  m.Regs().flag_i = 0;
  m.Regs().s = 0x01FF;
  m.cpu.RequestInterrupt(M37710::SOURCE_TIMER_A0);
  EXPECT_EQ(m.Regs().pc, Machine::DEFAULT_ORIGIN);
  m.cpu.Write8(0x75, 0x03); // timer A0's level: the request is taken at once
  EXPECT_EQ(m.Regs().pc, 0xC123u);
  EXPECT_EQ(m.Regs().ipl, 3u);
  EXPECT_EQ(m.cpu.Read8(0x75), 0x03);

  struct Case
  {
    u32 address;
    u8 value;
    const char* printed;
  };
  const Case cases[] = {
    {0x7D, 0x20, "error M37710: INT0 level-sense\n"},
    {0x7E, 0x27, "error M37710: INT1 level-sense\n"},
    {0x7F, 0x20, "error M37710: INT2 level-sense\n"},
    {0x7D, 0x07, ""},
    {0x7C, 0x20, ""}, // timer B2 has no level sense
  };
  for (const Case& c : cases)
  {
    testing::internal::CaptureStderr();
    m.cpu.Write8(c.address, c.value);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.address;
    EXPECT_EQ(m.cpu.Read8(c.address), c.value);
  }
}

TEST(M37710Peripherals, RegisterReadsMaskTheirBitsAndUnclaimedAddressesReachTheBus)
{
  Machine m;
  for (const u32 a : {0x44u, 0x5Eu, 0x61u})
    m.cpu.Write8(a, 0xFF);
  EXPECT_EQ(m.cpu.Read8(0x44), 0x1F);
  EXPECT_EQ(m.cpu.Read8(0x5E), 0xF7);
  EXPECT_EQ(m.cpu.Read8(0x61), 0xFF);
  m.cpu.Write8(0x60, 0x12); // watchdog reset: dropped
  EXPECT_TRUE(m.accesses.empty());

  // One-shot start is written but not read back; the A-D results are read-only.
  m.memory[0x42] = 0x66;
  m.cpu.Write8(0x42, 0x01);
  EXPECT_EQ(m.cpu.GetOnChipRegisters().one_shot_start, 0x01);
  EXPECT_EQ(m.cpu.Read8(0x42), 0x66);
  m.cpu.Write8(0x20, 0x99);
  m.cpu.Write8(0x37, 0x98);
  EXPECT_EQ(m.accesses, (std::vector<Access>{{false, 1, 0x42, 0x66}, {true, 1, 0x20, 0x99}, {true, 1, 0x37, 0x98}}));
}
