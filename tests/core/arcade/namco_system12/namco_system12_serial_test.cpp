// The System 12 I/O CPU's serial side through its registers, as the sub program drives them: the
// JVS framing with a recording node, the Cyber Lead link's byte timing, the sense line, and the
// clock chip on SCI1 at a fixed host time.
#include "namco_system12_fixture.h"

#include "core/arcade/host_clock.h"
#include "core/system.h"

#include <cstdlib>
#include <ctime>

namespace
{

using Bytes = std::vector<u8>;

constexpr u32 SMR0 = 0xFFFFB0, BRR0 = 0xFFFFB1, SCR0 = 0xFFFFB2, TDR0 = 0xFFFFB3, SSR0 = 0xFFFFB4, RDR0 = 0xFFFFB5;
constexpr u32 SMR1 = 0xFFFFB8, SCR1 = 0xFFFFBA, TDR1 = 0xFFFFBB, SSR1 = 0xFFFFBC, RDR1 = 0xFFFFBD;
constexpr u32 PADDR = 0xFFFFD1, PADR = 0xFFFFD3, PBDDR = 0xFFFFD4, PBDR = 0xFFFFD6;
constexpr u8 RDRF = 0x40, ORER = 0x20, TDRE = 0x80, TEND = 0x04;

// A node that keeps every frame it is given and answers with a set reply.
class RecordingNode final : public Arcade::JVS::Node
{
public:
  void Reset() override
  {
    m_address = Arcade::JVS::UNASSIGNED_ADDRESS;
    resets++;
  }
  Arcade::JVS::Response ProcessPacket(std::span<const u8> frame) override
  {
    frames.emplace_back(frame.begin(), frame.end());
    return reply;
  }

  std::vector<Bytes> frames;
  Arcade::JVS::Response reply;
  u32 resets = 0;
};

// The host clock stopped at one moment, converted by the host in UTC.
s64 s_fixed_seconds = 0;
bool s_conversion_fails = false;
const Arcade::HostClock::Source FIXED_CLOCK = {
  [] { return s_fixed_seconds * 1000 + 999; },
  [](s64 seconds, std::tm& out) { return !s_conversion_fails && Arcade::HostClock::HostLocalTime(seconds, out); },
};

constexpr s64 SUNDAY_2024_03_10_134556 = 1710078356;
constexpr s64 WEDNESDAY_2025_12_31_235959 = 1767225599;

class NamcoSystem12SerialTest : public NamcoSystem12Fixture
{
protected:
  void SetUp() override
  {
    NamcoSystem12Fixture::SetUp();
    const char* tz = std::getenv("TZ");
    m_saved_tz = tz ? tz : "";
    m_had_tz = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    s_fixed_seconds = WEDNESDAY_2025_12_31_235959;
    s_conversion_fails = false;
    Arcade::HostClock::Set(&FIXED_CLOCK);
  }
  void TearDown() override
  {
    NamcoSystem12Fixture::TearDown();
    Arcade::HostClock::Set(nullptr);
    if (m_had_tz)
      setenv("TZ", m_saved_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  static void BootSet(const char* set_name, const char* machine_config, bool cyber_lead = false)
  {
    Game game;
    game.set_name = set_name;
    game.machine_config = machine_config;
    ASSERT_TRUE(Boot(game));
    if (cyber_lead)
    {
      Board().cyber_lead_present = true;
      NamcoSystem12::ResetH8(true);
    }
  }
  // A technodr board whose chain is the recording node at address 1.
  void BootWithRecordingNode()
  {
    BootSet("technodr", "technodr");
    m_node.SetAddress(1);
    Board().jvs_chain = {};
    Board().jvs_chain.AddNode(&m_node);
  }

  static u8 Read(u32 address)
  {
    u8 value = 0;
    EXPECT_TRUE(NamcoSystem12::ReadH8Memory(&Board(), address, &value));
    return value;
  }
  static void Write(u32 address, u8 value) { EXPECT_TRUE(NamcoSystem12::WriteH8Memory(&Board(), address, value)); }

  // Port B pin 0 drives the link's direction: set while the CPU sends.
  static void SetHold(bool hold)
  {
    Write(PBDDR, 0x01);
    Write(PBDR, hold ? 0x01 : 0x00);
  }
  // TDR0, then TDRE read as 1 and written 0 (the other flags written 1 keep them).
  static void Send(const Bytes& bytes)
  {
    for (const u8 byte : bytes)
    {
      Read(SSR0);
      Write(TDR0, byte);
      Write(SSR0, 0x7F);
    }
  }
  // Every byte the receiver offers, each taken by reading RDRF as 1 and writing it 0.
  static Bytes ReceiveAll()
  {
    Bytes bytes;
    while (Read(SSR0) & RDRF)
    {
      bytes.push_back(Read(RDR0));
      Write(SSR0, static_cast<u8>(~RDRF));
    }
    return bytes;
  }
  static Bytes Frame(u8 address, const Bytes& commands)
  {
    Bytes frame = {address, static_cast<u8>(commands.size() + 1)};
    frame.insert(frame.end(), commands.begin(), commands.end());
    u8 sum = 0;
    for (const u8 byte : frame)
      sum += byte;
    frame.push_back(sum);
    return frame;
  }

  // SCI1 in clocked synchronous mode; ports select the clock chip's read mode or command mode.
  static void SelectClock(bool read_mode)
  {
    Write(PADDR, 0x01);
    Write(PADR, read_mode ? 0x01 : 0x00);
    Write(PBDDR, 0x20);
    Write(PBDR, 0x20);
    Write(SMR1, 0x80);
  }
  static u8 ExchangeSCI1(u8 sent)
  {
    Read(SSR1);
    Write(TDR1, sent);
    Write(SSR1, 0x00);
    return Read(RDR1);
  }
  // The bits the chip shifts out in read mode: 28 of second to weekday, 24 of day to year, then
  // the last level again.
  static Bytes ExpectedTimeBytes(const std::array<u8, 7>& time, u32 count)
  {
    std::vector<bool> bits;
    for (u32 i = 0; i < 56; i++)
    {
      if (i >= 28 && i < 32)
        continue;
      bits.push_back(((time[i / 8] >> (i % 8)) & 1) != 0);
    }
    Bytes bytes(count);
    for (u32 i = 0; i < count * 8; i++)
    {
      const bool bit = i < bits.size() ? bits[i] : bits.back();
      bytes[i / 8] |= static_cast<u8>((bit ? 1 : 0) << (i % 8));
    }
    return bytes;
  }

  RecordingNode m_node;
  std::string m_saved_tz;
  bool m_had_tz = false;
};

TEST_F(NamcoSystem12SerialTest, BroadcastResetResetsTheChainAndTheSenseLine)
{
  BootSet("technodr", "technodr");
  Board().em_io.SetAddress(1);
  Board().serial.jvs_sense = 0;
  EXPECT_EQ(Read(0xFFFFCB), 0xFD);
  Write(SCR0, 0x30);
  SetHold(true);
  Send({0xE0, 0xFF, 0x03, 0xF0, 0xD9, 0xCB});
  EXPECT_EQ(Board().em_io.GetAddress(), Arcade::JVS::UNASSIGNED_ADDRESS);
  EXPECT_EQ(Board().serial.jvs_sense, 1);
  EXPECT_EQ(Read(0xFFFFCB), 0xFF);
  EXPECT_EQ(Board().serial.bridge.reply_length, 0u);
  EXPECT_FALSE(Board().serial.bridge.in_frame);
  SetHold(false);
  EXPECT_EQ(ReceiveAll(), Bytes{});
}

TEST_F(NamcoSystem12SerialTest, FramesAreAssembledAndRepliesFramedWithEscapes)
{
  BootWithRecordingNode();
  m_node.reply.data[0] = 0x01;
  m_node.reply.data[1] = 0xE0;
  m_node.reply.data[2] = 0x05;
  m_node.reply.length = 3;
  Write(SCR0, 0x30);
  SetHold(true);
  // The command byte 0xE0 travels as D0 DF; the frame's sum is 01 + 02 + E0.
  Send({0xE0, 0x01, 0x02, 0xD0, 0xDF, 0xE3});
  ASSERT_EQ(m_node.frames.size(), 1u);
  EXPECT_EQ(m_node.frames[0], (Bytes{0x01, 0x02, 0xE0, 0xE3}));
  EXPECT_EQ(ReceiveAll(), Bytes{}) << "the hold keeps the reply back";
  SetHold(false);
  // To the host (0), length 4, the reply with its 0xE0 escaped, and the sum 00 + 04 + 01 + E0 + 05.
  EXPECT_EQ(ReceiveAll(), (Bytes{0xE0, 0x00, 0x04, 0x01, 0xD0, 0xDF, 0x05, 0xEA}));
}

TEST_F(NamcoSystem12SerialTest, MalformedFramesAreDropped)
{
  BootWithRecordingNode();
  Write(SCR0, 0x30);
  SetHold(true);
  Send({0xE0, 0x01, 0x02});
  Send({0xE0, 0x01, 0x02, 0x10, 0x13}); // an E0 in the middle starts the frame again
  Send({0xE0, 0x01, 0xFF, 0x10, 0x10});  // length byte 0xFF
  Send({0x01, 0x02, 0x10, 0x13});        // no sync: ignored
  SetHold(false);
  Send({0xE0, 0x01, 0x02, 0x10, 0x13}); // the CPU is not driving the link
  ASSERT_EQ(m_node.frames.size(), 1u);
  EXPECT_EQ(m_node.frames[0], (Bytes{0x01, 0x02, 0x10, 0x13}));
}

TEST_F(NamcoSystem12SerialTest, RepliesThatDoNotFitAreDropped)
{
  struct Case
  {
    u32 length;
    u8 fill;
    u32 received; // 0: dropped
  };
  // 254 plain bytes fit (sync, destination, length, data, sum); 255 are too many; 254 escaped
  // bytes fill the 512-byte buffer exactly.
  const Case cases[] = {{254, 0x11, 258}, {255, 0x11, 0}, {254, 0xE0, 512}, {200, 0xD0, 404}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.length << " bytes of " << std::hex << u32{c.fill});
    BootWithRecordingNode();
    m_node.reply = {};
    m_node.reply.length = c.length;
    std::fill_n(m_node.reply.data.begin(), c.length, c.fill);
    Write(SCR0, 0x30);
    SetHold(true);
    Send({0xE0, 0x01, 0x02, 0x10, 0x13});
    SetHold(false);
    EXPECT_EQ(ReceiveAll().size(), c.received);
    NamcoSystem12::Shutdown();
  }
}

TEST_F(NamcoSystem12SerialTest, StatusWrittenWithoutAReadChangesNothing)
{
  BootWithRecordingNode();
  Write(SCR0, 0x30);
  SetHold(true);
  Board().register_image[0xFFB4] = 0x84 | ORER;
  Write(TDR0, 0xE0);
  Write(SSR0, 0x00);
  EXPECT_EQ(Read(SSR0), 0x84 | ORER);
  EXPECT_FALSE(Board().serial.bridge.in_frame) << "nothing was sent";
  // Read as 1 and written 0, ORER clears.
  Write(SSR0, static_cast<u8>(~ORER));
  EXPECT_EQ(Read(SSR0), 0x84);
}

TEST_F(NamcoSystem12SerialTest, SenseLineFallsAfterTheLastReplyOfTheAddressing)
{
  BootSet("technodr", "technodr");
  Write(SCR0, 0x30);
  const auto assign = [](u8 address) {
    SetHold(true);
    Send({0xE0, 0xFF, 0x03, 0xF1, address, static_cast<u8>(0xF3 + address)});
    SetHold(false);
  };
  assign(1);
  EXPECT_EQ(ReceiveAll(), (Bytes{0xE0, 0x00, 0x03, 0x01, 0x01, 0x05}));
  EXPECT_EQ(Board().serial.jvs_sense, 1) << "one node is left";
  assign(2);
  EXPECT_EQ(Board().serial.jvs_sense, 1) << "not before the reply is read";
  EXPECT_TRUE(Board().serial.all_addressed_pending);
  EXPECT_EQ(ReceiveAll().size(), 6u);
  EXPECT_EQ(Board().serial.jvs_sense, 0);
  EXPECT_EQ(Read(0xFFFFCB), 0xFD);
  EXPECT_EQ(Board().em_io.GetAddress(), 2);
}

TEST_F(NamcoSystem12SerialTest, CyberLeadLinkRunsAtTheBitRate)
{
  struct Timing
  {
    u8 smr, brr, scr;
    u32 states;
  };
  const Timing timings[] = {{0x00, 0x0F, 0x20, 5120},
                            {0x00, 0x0F, 0x22, 1470},
                            {0x80, 0x0F, 0x22, 32 * 16},
                            {0x01, 0x0F, 0x20, 128 * 160},
                            {0x83, 0x00, 0x20, 128 * 16}};
  BootSet("s12set", "coh700", true);
  ASSERT_EQ(Board().io.serial_device, NamcoSystem12::SerialDevice::CyberLead);
  for (const Timing& t : timings)
  {
    Write(SMR0, t.smr);
    Write(BRR0, t.brr);
    Write(SCR0, t.scr);
    EXPECT_EQ(NamcoSystem12::GetSCI0ByteTime(Board()), t.states) << std::hex << u32{t.smr} << " " << u32{t.scr};
  }

  // Asynchronous, BRR0 0x0F, CKS 0: the byte leaves the shift register 5,120 states later.
  Write(SMR0, 0x00);
  Write(BRR0, 0x0F);
  Write(SCR0, 0x20);
  SetHold(true);
  Send({0xE0});
  EXPECT_TRUE(Board().serial.sci0_transmit_busy);
  EXPECT_EQ(Read(SSR0) & (TDRE | TEND), TDRE) << "the next byte may be placed";
  NamcoSystem12::AdvanceH8Peripherals(Board(), 5119);
  EXPECT_FALSE(Board().serial.bridge.in_frame);
  NamcoSystem12::AdvanceH8Peripherals(Board(), 1);
  EXPECT_TRUE(Board().serial.bridge.in_frame);
  EXPECT_FALSE(Board().serial.sci0_transmit_busy);
  EXPECT_EQ(Read(SSR0) & (TDRE | TEND), TDRE | TEND);

  // Reception takes a byte time too; a byte that lands while RDRF is still set is an overrun.
  SetHold(false);
  CyberLead::CabinetIO& bridge = Board().serial.bridge;
  bridge.reply[0] = 0x11;
  bridge.reply[1] = 0x22;
  bridge.reply_length = 2;
  Write(SCR0, 0x10);
  EXPECT_TRUE(Board().serial.sci0_receive_busy);
  NamcoSystem12::AdvanceH8Peripherals(Board(), 5119);
  EXPECT_EQ(Read(SSR0) & RDRF, 0);
  NamcoSystem12::AdvanceH8Peripherals(Board(), 1);
  EXPECT_EQ(Read(SSR0) & RDRF, RDRF);
  EXPECT_EQ(Read(RDR0), 0x11);
  Board().serial.sci0_receive_busy = true; // as a restored state could leave it
  Board().serial.sci0_receive_states_left = 5120;
  NamcoSystem12::AdvanceH8Peripherals(Board(), 5120);
  EXPECT_EQ(Read(SSR0) & (RDRF | ORER), RDRF | ORER);
  EXPECT_EQ(Read(RDR0), 0x11);
  EXPECT_EQ(bridge.reply_position, 1u);
}

TEST_F(NamcoSystem12SerialTest, ClockChipShiftsOutTheHostsLocalTime)
{
  for (const s64 seconds : {WEDNESDAY_2025_12_31_235959, SUNDAY_2024_03_10_134556})
  {
    SCOPED_TRACE(seconds);
    s_fixed_seconds = seconds;
    BootSet("s12set", "coh700");
    const std::array<u8, 7> expected_time = seconds == SUNDAY_2024_03_10_134556
                                              ? std::array<u8, 7>{0x56, 0x45, 0x13, 7, 0x10, 0x03, 0x24}
                                              : std::array<u8, 7>{0x59, 0x59, 0x23, 3, 0x31, 0x12, 0x25};
    EXPECT_EQ(Board().serial.clock.time, expected_time);
    SelectClock(true);
    Write(SCR1, 0x30);
    Bytes received;
    for (u32 i = 0; i < 9; i++)
      received.push_back(ExchangeSCI1(0x00));
    EXPECT_EQ(received, ExpectedTimeBytes(expected_time, 9));
    NamcoSystem12::Shutdown();
  }

  // Reception alone clocks bytes at SCI1's own byte time.
  BootSet("s12set", "coh700");
  SelectClock(true);
  Write(0xFFFFB9, 0x00); // BRR1: (0 + 1) << 1, 16 states a bit
  Write(SCR1, 0x10);
  ASSERT_TRUE(Board().serial.sci1_receive_busy);
  NamcoSystem12::AdvanceH8Peripherals(Board(), 31);
  EXPECT_EQ(Read(SSR1) & RDRF, 0);
  NamcoSystem12::AdvanceH8Peripherals(Board(), 1);
  EXPECT_EQ(Read(SSR1) & RDRF, RDRF);
  EXPECT_EQ(Read(RDR1), Board().serial.clock.time[0]);
}

TEST_F(NamcoSystem12SerialTest, ClockChipTimeAdvancesWithTheSchedulerMilliseconds)
{
  BootSet("s12set", "coh700");
  NamcoSystem12::AdvanceClockChip(Board(), 999);
  EXPECT_EQ(Board().serial.clock.time[0], 0x59);
  // One second of main-CPU ticks through the scheduler callback: 23:59:59 on 31 December 2025
  // becomes Thursday 1 January 2026.
  NamcoSystem12::H8SchedulerCallback(&Board(), System::GetTicksPerSecond(), 0);
  EXPECT_EQ(Board().serial.clock.time, (std::array<u8, 7>{0x00, 0x00, 0x00, 4, 0x01, 0x01, 0x26}));
  EXPECT_EQ(Board().serial.clock.milliseconds, 999u);

  s_conversion_fails = true;
  NamcoSystem12::AdvanceClockChip(Board(), 1);
  EXPECT_EQ(Board().serial.clock.time, (std::array<u8, 7>{}));
}

TEST_F(NamcoSystem12SerialTest, ClockChipCommandsFillItsRegisterFile)
{
  BootSet("s12set", "coh700");
  SelectClock(false);
  Write(SCR1, 0x30);
  // The command arrives least significant bit first; the data byte shifts in most significant
  // first, so the bits sent 0x01 store 0x80.
  EXPECT_EQ(ExchangeSCI1(0x30), 0x00);
  EXPECT_EQ(ExchangeSCI1(0x01), 0x00);
  EXPECT_EQ(Board().serial.clock.registers[3], 0x80);
  EXPECT_EQ(Board().serial.clock.registers[2], 0xFF);
  EXPECT_EQ(Board().serial.clock.time[0], 0x59) << "the register file never changes the time";
  EXPECT_FALSE(Board().serial.clock.data_input) << "the last bit sent";
}

} // namespace
