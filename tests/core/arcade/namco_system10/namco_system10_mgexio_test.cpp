// The System 10 MGEXIO board: the host window and start sequence a game drives, and firmware
// assembled at build time (written into the battery-backed RAM through the window) taking the
// interrupts of the timers and the watchdog; the unmodelled registers, the slicing arithmetic and
// the save state.
#include "core/arcade/namco_system10/namco_system10_mgexio.h"
#include "core/machine_clock.h"
#include "core/timing_event.h"

#include "support/cpu_clock.h"
#include "support/log_recorder.h"
#include "support/mgexio_firmware.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using NamcoSystem10::MGEXIOBoard;

constexpr u32 TICKS_PER_SECOND = 33868800;
// Integer division drops the 0.4, leaving 16934 ticks, just under half a millisecond. At 64 H8
// states per 147 ticks a slice is worth about 7372.6 states.
constexpr u32 SLICE_TICKS = TICKS_PER_SECOND / 2000;
// 40 ms is exactly 1354752 ticks. The number is even, so the start test can split it into halves
// without losing a tick.
constexpr u32 START_TICKS = TICKS_PER_SECOND / 25;
using Firmware = TestSupport::MGEXIOFirmware;
// Base of the firmware's interrupt counters, four bytes for each vector; Count() reads them back.
constexpr u32 COUNTS = Firmware::COUNTS;
constexpr u32 CONTROL = 0x10000;
constexpr u32 STATUS = 0x28000;

using Script = Firmware::Script;

// Stands in for the cabinet: it supplies the port pins and records what the board drives. The
// interface keeps a raw pointer to this object, so a Host must stay at its address and outlive its
// board.
struct Host
{
  // Indexed by the port number the board passes. All pins start high.
  std::array<u8, 7> pins = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<std::pair<u8, u8>> port_writes;
  std::vector<std::pair<u32, u16>> outputs;

  NamcoSystem10::MGEXIOHostInterface Interface()
  {
    NamcoSystem10::MGEXIOHostInterface h;
    h.context = this;
    h.read_port = [](void* c, u8 port) { return static_cast<Host*>(c)->pins[port]; };
    h.write_port = [](void* c, u8 port, u8 value) { static_cast<Host*>(c)->port_writes.push_back({port, value}); };
    h.write_output = [](void* c, u32 row, u16 value) { static_cast<Host*>(c)->outputs.push_back({row, value}); };
    return h;
  }
};

// Owns one board and its host. The log level and the clock ratio are process-wide, so the fixture
// puts both back after each test.
class NamcoSystem10MGEXIOTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_log_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
  }
  void TearDown() override
  {
    m_board.reset();
    // SlicesAddUpToTheClockExactly leaves the ratio at 2:1, which would change the timing of the
    // tests that run after it.
    MachineClock::SetEffectiveRatio({1, 1});
    Log::SetLogLevel(m_log_level);
  }

  // A board with the image uploaded through the host window, started at once.
  void Boot(const Script& script, u8 mode, Host& host, std::unique_ptr<MGEXIOBoard>& board)
  {
    // A failed ASSERT in here returns from Boot only, not from the test that called it. The
    // replaced board, if there was one, is destroyed at this assignment.
    board = MGEXIOBoard::Initialize(host.Interface());
    const std::vector<u8> image = Firmware::Image(script, mode);
    ASSERT_EQ(image.size(), MGEXIOBoard::BACKUP_SIZE);
    // The window carries one RAM byte per halfword, so image byte i goes to offset 2 * i.
    for (u32 i = 0; i < image.size(); i++)
      ASSERT_TRUE(board->WriteHost(i * 2, image[i]));
    // The run bit has to be set as well as the board started. Start() is called directly so that
    // tests need not spend 40 ms of CPU cycles on the delay.
    board->WriteHost(CONTROL, 1);
    board->Start();
  }
  void Boot(const Script& script, u8 mode = Firmware::SLEEP) { Boot(script, mode, m_host, m_board); }

  // Goes through the H8's own memory handler, so register addresses behave as they would for the
  // firmware.
  u8 Read(u32 address)
  {
    u8 value;
    MGEXIOBoard::ReadMemory(m_board.get(), address, &value);
    return value;
  }
  void Write(u32 address, u8 value) { MGEXIOBoard::WriteMemory(m_board.get(), address, value); }
  // Big-endian, as the H8 stores it. Vector 24 lives at COUNTS + 96 to 99, and the bytes 00 00 01
  // 02 give 258.
  u32 Count(u32 vector)
  {
    u32 count = 0;
    for (u32 i = 0; i < 4; i++)
      count = (count << 8) | Read(COUNTS + 4 * vector + i);
    return count;
  }
  // A refused read fails the test with the offset in its message and returns 0, since the helper
  // cannot abort its caller.
  u32 Host16(u32 offset)
  {
    u32 value = 0;
    EXPECT_TRUE(m_board->ReadHost(2, offset, &value)) << offset;
    return value;
  }

  Host m_host;
  std::unique_ptr<MGEXIOBoard> m_board;
  LOGLEVEL m_log_level = LOGLEVEL::Info;
};

TEST_F(NamcoSystem10MGEXIOTest, HostWindowRows)
{
  m_board = MGEXIOBoard::Initialize(m_host.Interface());
  // Offset 2 is H8 address 1. The high byte 0x12 has nowhere to go and is lost.
  ASSERT_TRUE(m_board->WriteHost(0x0002, 0x1234));
  EXPECT_EQ(Read(0x0001), 0x34) << "one battery-RAM byte per halfword";
  EXPECT_EQ(Host16(0x0002), 0x0034u);
  // Preset to all ones so that the zero below can only come from the read itself.
  u32 value = ~0u;
  ASSERT_TRUE(m_board->ReadHost(1, 0x0003, &value));
  EXPECT_EQ(value, 0u) << "the odd byte is the high half";

  // Offset 0xFFFE is the last battery RAM byte, right below the control register at 0x10000, so
  // the 32-bit read below straddles the two rows. 0x0100 leaves the run bit clear.
  m_board->WriteHost(0xFFFE, 0x00AB);
  m_board->WriteHost(CONTROL, 0x0100);
  ASSERT_TRUE(m_board->ReadHost(4, 0xFFFE, &value));
  EXPECT_EQ(value, 0x010000ABu) << "H8 0x7FFF, then the control register";

  // The value read is not simply the one written moved up a bit: 1 gives 2, but 3 gives 0.
  for (const auto& [written, reads] : {std::pair<u16, u32>{1, 2}, {3, 0}, {0, 0}})
  {
    m_board->WriteHost(0x18000, written);
    EXPECT_EQ(Host16(0x18000), reads) << written;
  }
  EXPECT_TRUE(m_board->WriteHost(0x20000, 5)) << "accepted, no effect";
  // This row takes writes and refuses reads. The status row is the opposite.
  EXPECT_FALSE(m_board->ReadHost(2, 0x20000, &value));
  EXPECT_FALSE(m_board->WriteHost(STATUS, 1));
  EXPECT_FALSE(m_board->WriteHost(0x100000, 1));
  EXPECT_FALSE(m_board->ReadHost(2, 0x100000, &value));

  // Output rows 0-7, each at its first four offsets.
  EXPECT_TRUE(m_board->WriteHost(0x40000, 0x0100));
  // The row is the offset above 0x40000 divided by 0x1000, so 0x47002 is row 7. 0x41004 is past
  // the first four offsets of row 1, and 0x48000 would be row 8.
  EXPECT_TRUE(m_board->WriteHost(0x47002, 7));
  EXPECT_FALSE(m_board->WriteHost(0x41004, 1));
  EXPECT_FALSE(m_board->WriteHost(0x48000, 1));
  // Two entries only: refused writes must not reach the host callback.
  EXPECT_EQ(m_host.outputs, (std::vector<std::pair<u32, u16>>{{0, 0x0100}, {7, 7}}));
}

TEST_F(NamcoSystem10MGEXIOTest, RunBitStartsAfterFortyMillisecondsAndStatusFollows)
{
  m_board = MGEXIOBoard::Initialize(m_host.Interface());
  EXPECT_EQ(Host16(STATUS), 0u);
  m_board->WriteHost(CONTROL, 1);
  TestSupport::RunCPUCycles(START_TICKS / 2);
  m_board->WriteHost(CONTROL, 1); // no second start
  m_board->WriteHost(CONTROL, 0); // cancels
  // A full delay after the cancel. A start still scheduled from the first write would have come
  // due halfway through it.
  TestSupport::RunCPUCycles(START_TICKS);
  EXPECT_FALSE(m_board->IsStarted());

  m_board->WriteHost(CONTROL, 1);
  TestSupport::RunCPUCycles(START_TICKS / 2);
  m_board->WriteHost(CONTROL, 1);
  // The two runs add up to 1354751 ticks, one short of the delay. Had the repeated write restarted
  // the delay, the single tick that follows would not be enough.
  TestSupport::RunCPUCycles(START_TICKS / 2 - 1);
  EXPECT_FALSE(m_board->IsStarted()) << "40 ms after the first write";
  TestSupport::RunCPUCycles(1);
  EXPECT_TRUE(m_board->IsRunning());
  // The event is one-shot and must not fire again while the board runs.
  EXPECT_FALSE(m_board->GetStartEvent()->IsActive());
  EXPECT_EQ(Host16(STATUS), 2u);

  m_board->WriteHost(CONTROL, 0);
  EXPECT_FALSE(m_board->IsRunning()) << "held at once";
  EXPECT_EQ(Host16(STATUS), 2u) << "started stays until a board reset";
  m_board->Reset();
  EXPECT_EQ(Host16(STATUS), 0u);
  EXPECT_EQ(Host16(CONTROL), 0u);
}

// 0x7FFF is the last battery-backed byte and 0x8000 the first byte of ordinary RAM, so the pair
// pins down the boundary.
TEST_F(NamcoSystem10MGEXIOTest, ResetKeepsTheBatteryRAMOnly)
{
  m_board = MGEXIOBoard::Initialize(m_host.Interface());
  Write(0x7FFF, 0x11);
  Write(0x8000, 0x22);
  m_board->Reset();
  EXPECT_EQ(Read(0x7FFF), 0x11);
  EXPECT_EQ(Read(0x8000), 0);
}

TEST_F(NamcoSystem10MGEXIOTest, TimersInterruptTheFirmwareAtTheirPeriods)
{
  // Channel 2 runs free with its overflow counted, so the timers' elapsed states are known exactly.
  const Script clock = {{0xFFF78, 0x00}, {0xFFF66, 0x40}};
  struct Case
  {
    const char* name;
    Script script;
    // Start bits for the 16-bit channels under test; the loop adds channel 2's bit.
    u8 tstr;
    std::vector<std::pair<u32, u32>> periods; // vector, states between its interrupts (0: never)
  };
  // A compare register of N gives N + 1 counts. So GRA 99 is 100 states, RTCOR 99 at divide by 2
  // is 200, and 49 on an 8-bit channel counting every 8 states is 400. Without a clear an 8-bit
  // counter matches once per wrap, 256 * 8 = 2048. On channel 3 the clear at 19 comes every 160
  // states, so the count never reaches B at 30.
  const Case cases[] = {
    {"16-bit channel 0: GRA 99, clear on A", {{0xFFF68, 0x20}, {0xFFF6C, 0}, {0xFFF6D, 99}, {0xFFF64, 0x10}}, 1,
     {{24, 100}}},
    {"refresh timer: divide by 2, RTCOR 99", {{0xEE02A, 99}, {0xEE028, 0x48}}, 0, {{21, 200}}},
    {"watchdog interval, CKS 0", {{0xFFF8C, 0xA5}, {0xFFF8D, 0x20}}, 0, {{20, 512}}},
    {"8-bit channel 0: A = B = 49, clear on B",
     {{0xFFF84, 49}, {0xFFF86, 49}, {0xFFF80, 0xF1}}, 0, {{36, 400}, {38, 400}, {39, 0}}},
    {"8-bit channel 0: A = B = 49, no clear", {{0xFFF84, 49}, {0xFFF86, 49}, {0xFFF80, 0xC1}}, 0,
     {{36, 2048}, {38, 2048}}},
    {"8-bit channel 3: clear on A before B", {{0xFFF95, 19}, {0xFFF97, 30}, {0xFFF91, 0xC9}}, 0,
     {{41, 160}, {42, 0}}},
    {"8-bit channel 2: overflow", {{0xFFF90, 0x21}}, 0, {{43, 2048}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Script script = c.script;
    script.insert(script.end(), clock.begin(), clock.end());
    // Appended last, so the timers and the reference channel are configured before the 16-bit
    // channels start.
    script.push_back({0xFFF60, static_cast<u8>(c.tstr | 0x04)});
    Boot(script);
    // About 1.47 million states, or 22 wraps of the reference channel.
    for (int i = 0; i < 200; i++)
      m_board->Execute(SLICE_TICKS);
    const NamcoSystem10::MGEXIOPeripherals& p = m_board->GetPeripherals();
    // The firmware counts an overflow only when it enters the handler, so one still pending has to
    // be added or the elapsed time would be 65536 states short.
    const u64 overflows = Count(34) + ((p.interrupts.pending >> 34) & 1); // one may wait for its entry
    const u64 elapsed = overflows * 0x10000 + p.timer16[2].tcnt;
    // Shows that the firmware really ran. The cases expecting no interrupts would otherwise pass
    // on a dead board.
    ASSERT_GT(elapsed, 1000000u);
    for (const auto& [vector, period] : c.periods)
    {
      if (period == 0)
      {
        EXPECT_EQ(Count(vector), 0u) << vector;
        continue;
      }
      // One off is allowed: the last interrupt may still be waiting, and timers enabled earlier in
      // the script start slightly before the reference channel.
      EXPECT_NEAR(static_cast<double>(Count(vector)), static_cast<double>(elapsed / period), 1.0) << vector;
    }
  }
}

TEST_F(NamcoSystem10MGEXIOTest, RefreshCompareMatchEveryTwentyStates)
{
  m_board = MGEXIOBoard::Initialize(m_host.Interface());
  Write(0xEE02A, 9);
  Write(0xEE028, 0x08); // CKS 1: divide by 2
  NamcoSystem10::MGEXIOPeripherals& p = m_board->GetPeripherals();
  std::vector<u32> matches;
  for (u32 state = 1; state <= 60; state++)
  {
    // The peripherals are stepped alone, one state at a time, with no firmware running. That gives
    // the exact state of each match: (9 + 1) * 2 = 20.
    p.Advance(1);
    if (Read(0xEE028) & 0x80)
    {
      // The flag stays set until it is cleared. Without the write below, the states after 20 would
      // be recorded too.
      matches.push_back(state);
      Write(0xEE028, 0x08); // CMF written 0 clears it
    }
  }
  EXPECT_EQ(matches, (std::vector<u32>{20, 40, 60}));
  EXPECT_EQ(p.interrupts.pending, 0u) << "CMIE clear";
}

TEST_F(NamcoSystem10MGEXIOTest, WatchdogModeLogsOnceInTheBoardsLifeAndTheFirmwareRunsOn)
{
  TestSupport::LogRecorder log;
  // 0x60 differs from the interval setting 0x20 of the timer test by the mode bit.
  Boot({{0xFFF8C, 0xA5}, {0xFFF8D, 0x60}}, Firmware::PORT_LOOP); // watchdog mode, TME, CKS 0
  const auto overflows = [&] { return log.CountContaining("watchdog overflow in watchdog timer mode"); };
  for (int i = 0; i < 20; i++)
    m_board->Execute(SLICE_TICKS);
  // Twenty slices are about 147,000 states, enough for some 288 overflows of 512 states, yet one
  // line is logged.
  EXPECT_EQ(overflows(), 1u);
  // The port loop writes continuously, so a growing count shows that the firmware is still
  // executing.
  const size_t writes = m_host.port_writes.size();
  m_board->Execute(SLICE_TICKS);
  EXPECT_GT(m_host.port_writes.size(), writes) << "no reset";
  m_board->WriteHost(CONTROL, 0);
  m_board->WriteHost(CONTROL, 1);
  m_board->Start();
  for (int i = 0; i < 20; i++)
    m_board->Execute(SLICE_TICKS);
  EXPECT_EQ(overflows(), 1u) << "a start does not re-arm it";
}

TEST_F(NamcoSystem10MGEXIOTest, PortsReadPinsAndWriteTheirDrivenBits)
{
  m_host.pins[2] = 0x5A;
  Boot({}, Firmware::PORT_LOOP);
  m_board->Execute(SLICE_TICKS);
  // Guards the indexing below.
  ASSERT_GE(m_host.port_writes.size(), 4u);
  EXPECT_EQ(m_host.port_writes[0], (std::pair<u8, u8>{6, 0x5A})) << "P7's pins to PB";
  EXPECT_EQ(m_host.port_writes[1], (std::pair<u8, u8>{0, 0x01})) << "the pass count to P4";

  // Output bits from DR, input bits from the pins; P7 has no latch.
  Write(0xEE009, 0xF0);
  Write(0xFFFD9, 0xA5);
  m_host.pins[5] = 0x3C;
  // The upper four bits come from the latch and the lower four from the pins: 0xA5 & 0xF0 = 0xA0,
  // 0x3C & 0x0F = 0x0C, together 0xAC.
  EXPECT_EQ(Read(0xFFFD9), 0xAC);
  // The host sees the driven bits only, so the latch's low 0x5 is left out.
  EXPECT_EQ(m_host.port_writes.back(), (std::pair<u8, u8>{5, 0xA0}));
  EXPECT_EQ(Read(0xEE009), 0xFF) << "direction registers read 0xFF";
}

TEST_F(NamcoSystem10MGEXIOTest, UnhandledRegistersLogOncePerStartAndKeepTheirValue)
{
  TestSupport::LogRecorder log;
  Boot({});
  Write(0xFFF30, 0x12);
  Write(0xFFF30, 0x34);
  EXPECT_EQ(Read(0xFFF30), 0x34) << "the shadow";
  EXPECT_EQ(Read(0xEE040), 0x00);
  EXPECT_EQ(Read(0xFFFB4), 0x84) << "SCI status: transmitter empty";
  EXPECT_EQ(log.CountContaining("MGEXIO H8/3007 unhandled write FFF30 = 12"), 1u);
  // The lines are for FFF30 and EE040, so reading the SCI status adds none. The count is exact
  // because Boot starts the board without executing any firmware.
  EXPECT_EQ(log.CountContaining("MGEXIO H8/3007 unhandled"), 2u) << "one line per address";
  m_board->Start();
  EXPECT_EQ(Read(0xFFF30), 0x00) << "a start clears the shadow";
  // The earlier read of FFF30 was silent because its write had already logged the address. The
  // start cleared that record along with the shadow.
  EXPECT_EQ(log.CountContaining("MGEXIO H8/3007 unhandled read FFF30"), 1u);
}

TEST_F(NamcoSystem10MGEXIOTest, AFaultStopsTheH8UntilTheRunBitIsSetAgain)
{
  TestSupport::LogRecorder log;
  m_board = MGEXIOBoard::Initialize(m_host.Interface());
  // The reset vector is the big-endian long at 0 to 3. Its other bytes are still zero, so setting
  // byte 3 is enough.
  for (const auto& [address, value] : {std::pair<u32, u8>{3, 0x10}, {0x10, 0x57}, {0x11, 0x00}})
    m_board->WriteHost(address * 2, value); // reset vector 0x10: an illegal instruction
  m_board->WriteHost(CONTROL, 1);
  m_board->Start();
  m_board->Execute(SLICE_TICKS);
  // The run bit is still set here; the fault alone stops the H8.
  EXPECT_FALSE(m_board->IsRunning());
  EXPECT_EQ(log.CountContaining("MGEXIO H8/3007 fault"), 1u);
  EXPECT_EQ(log.CountContaining("pc=00010 opcode=5700"), 1u);
  m_board->WriteHost(CONTROL, 0);
  m_board->WriteHost(CONTROL, 1);
  m_board->Start();
  EXPECT_TRUE(m_board->IsRunning());
  m_board->Execute(SLICE_TICKS);
  EXPECT_EQ(log.CountContaining("MGEXIO H8/3007 fault"), 2u) << "once per start";
}

TEST_F(NamcoSystem10MGEXIOTest, SlicesAddUpToTheClockExactly)
{
  for (const MachineClock::Ratio ratio : {MachineClock::Ratio{1, 1}, MachineClock::Ratio{2, 1}})
  {
    MachineClock::SetEffectiveRatio(ratio);
    Boot({});
    // Set up before the first Execute, so channel 2 counts from the very first state.
    Write(0xFFF78, 0x00); // channel 2 counts every state
    Write(0xFFF60, 0x04);
    std::mt19937 random(ratio.numerator);
    // 30000 ticks are about 13,061 states at 1:1, far less than the 65536 between overflows.
    // Looking at the flag after each slice can therefore miss none.
    std::uniform_int_distribution<u32> length(1, 30000);
    u64 overflows = 0;
    u32 left = MachineClock::GetTicksPerSecond();
    while (left > 0)
    {
      const u32 ticks = std::min(left, length(random));
      m_board->Execute(ticks);
      left -= ticks;
      if (Read(0xFFF66) & 0x04)
      {
        overflows++;
        Write(0xFFF66, 0x00);
      }
    }
    const u64 stepped = overflows * 0x10000 + m_board->GetPeripherals().timer16[2].tcnt;
    // The last instruction may run past its slice, which leaves the budget negative. Three states
    // too many would give 14745603 and a budget of -3, so the sum is the H8 clock for one second
    // whatever the slicing.
    EXPECT_EQ(static_cast<s64>(stepped) + m_board->GetBudget(), 14745600) << ratio.numerator;
    EXPECT_LE(m_board->GetBudget(), 0);
  }
}

TEST_F(NamcoSystem10MGEXIOTest, StateContinuesIdenticallyKeepsTheBatteryRAMAndRefusesDamage)
{
  const Script timers = {{0xFFF68, 0x20}, {0xFFF6C, 0x01}, {0xFFF6D, 0x00}, {0xFFF64, 0x10},
                         {0xEE02A, 99},   {0xEE028, 0x48},  {0xFFF60, 0x01}};
  m_host.pins[2] = 0x33;
  Boot(timers, Firmware::PORT_LOOP);
  for (int i = 0; i < 5; i++)
    m_board->Execute(SLICE_TICKS);
  // Ends on a partial slice, so the save does not fall on the regular slice boundary.
  m_board->Execute(SLICE_TICKS / 3);
  std::vector<u8> state(0x100000);
  StateWrapper writer(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(m_board->DoState(writer));
  state.resize(writer.GetPosition());

  const auto continue_run = [](MGEXIOBoard& board, Host& host) {
    // Drops what was recorded before the state, so that both runs are compared from the same
    // moment.
    host.port_writes.clear();
    for (int i = 0; i < 40; i++)
      board.Execute(SLICE_TICKS);
    std::vector<u8> ram;
    // External RAM above the battery part, then the on-chip RAM.
    for (const auto& [start, end] : {std::pair<u32, u32>{0x8000, 0x80000}, {0xFEF20, 0xFFF20}})
    {
      for (u32 a = start; a < end; a++)
      {
        u8 v;
        MGEXIOBoard::ReadMemory(&board, a, &v);
        ram.push_back(v);
      }
    }
    return std::make_pair(host.port_writes, ram);
  };
  const auto expected = continue_run(*m_board, m_host);
  // Two boards that did nothing would also compare equal.
  ASSERT_GT(expected.first.size(), 1000u);

  // A fresh board with the same battery RAM, as its persistent memory would give it.
  Host fresh_host = m_host;
  std::unique_ptr<MGEXIOBoard> fresh;
  // The host copy brings the same pin values, which the firmware copies to its output. The reset
  // afterwards clears what Boot set up, so everything but the battery RAM has to come from the
  // state.
  Boot(timers, Firmware::PORT_LOOP, fresh_host, fresh);
  fresh->Reset();
  StateWrapper reader(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(fresh->DoState(reader));
  EXPECT_EQ(continue_run(*fresh, fresh_host), expected);

  // An older state leaves the battery RAM as it is now.
  m_board->WriteHost(0x7000 * 2, 0x99);
  StateWrapper again(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(m_board->DoState(again));
  EXPECT_EQ(Read(0x7000), 0x99);

  // A budget above one slice and truncation are refused.
  const size_t budget_at = 4 + 9 + (MGEXIOBoard::MEMORY_SIZE - MGEXIOBoard::BACKUP_SIZE) + 8;
  // Rounded up: 7372.6 becomes 7373. The product is about 250 billion, hence the 64-bit
  // arithmetic.
  const s64 slice = (u64{SLICE_TICKS} * 14745600 + TICKS_PER_SECOND - 1) / TICKS_PER_SECOND;
  // Takes a copy because the wrapper needs a writable buffer. Each attempt gets a new board, so a
  // refused load cannot affect the next.
  const auto load = [&](const std::vector<u8>& bytes) {
    std::unique_ptr<MGEXIOBoard> board = MGEXIOBoard::Initialize({});
    std::vector<u8> copy = bytes;
    StateWrapper sw(copy.data(), copy.size(), StateWrapper::Mode::Read, 1);
    return board->DoState(sw);
  };
  for (const auto& [budget, loads] : {std::pair<s64, bool>{slice, true}, {slice + 1, false}, {s64{1} << 40, false}})
  {
    std::vector<u8> damaged = state;
    // The budget is stored as eight bytes, lowest first.
    for (u32 i = 0; i < 8; i++)
      damaged[budget_at + i] = static_cast<u8>(budget >> (8 * i));
    EXPECT_EQ(load(damaged), loads) << budget;
  }
  EXPECT_FALSE(load(std::vector<u8>(state.begin(), state.end() - 4)));
}

} // namespace
