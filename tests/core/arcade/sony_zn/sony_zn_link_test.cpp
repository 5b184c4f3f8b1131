// The ZN link boards: the G-Net DPRAM and its slots, the GR2 board's uPD72103 front end, and both
// boards' TCP cables against peers written here, on loopback through the system's socket
// multiplexer.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/cpu/cpu_core.h"
#include "core/interrupt_controller.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/sockets.h"

#include "support/link_peer.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>

namespace {

using TestSupport::RawPeer;
using namespace std::chrono_literals;
namespace GNet = SonyZN::TaitoGNetComm;
namespace GR2 = SonyZN::TecmoGR2Link;

constexpr u32 IRQ10 = 1u << 10;
constexpr u32 DPRAM = 0x600000;
constexpr u32 CONTROL = 0x700000;

class ZNLinkTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved = g_settings;
    m_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Dev);
    CPU::g_state = {};
    TimingEvents::Reset();
    InterruptController::Reset();
    m_port = TestSupport::FreeLoopbackPort();
    g_settings.system_link_enabled = true;
    g_settings.system_link_port = m_port;
    g_settings.system_link_server_address = "127.0.0.1";
    g_settings.system_link_allow_remote_cabinets = false;
  }
  void TearDown() override
  {
    GNet::Shutdown();
    GR2::Shutdown();
    g_settings = m_saved;
    Log::SetLogLevel(m_level);
  }

  // Main-CPU time moves on.
  static void Advance(u64 ticks) { CPU::g_state.pending_ticks += static_cast<u32>(ticks); }
  static u64 Second() { return System::GetTicksPerSecond(); }
  static void Poll(s32 ms = 1)
  {
    if (SocketMultiplexer* multiplexer = System::GetSocketMultiplexer())
      multiplexer->PollEventsWithTimeout(ms);
    System::ReleaseSocketMultiplexer();
  }
  // Polls the system's sockets until `done`.
  static bool PollUntil(const std::function<bool()>& done)
  {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done())
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      Poll();
    }
    return true;
  }
  static bool Closed(RawPeer& peer)
  {
    return PollUntil([&]() { return peer.HasClosed(); });
  }
  static std::optional<std::vector<u8>> Read(RawPeer& peer, size_t count)
  {
    if (!PollUntil([&]() { return peer.Available() >= count; }))
      return std::nullopt;
    return peer.Receive(count);
  }
  static bool IRQLine() { return (InterruptController::GetLineState() & IRQ10) != 0; }

  Settings m_saved;
  LOGLEVEL m_level = LOGLEVEL::None;
  u16 m_port = 0;
};

// --- The two boards behind one face -------------------------------------------------------------

struct Board
{
  const char* name;
  size_t frame_size;
  // Starts the board as cabinet/node `local` (0-based) of four, with its link up.
  void (*start)(u8 local);
  // The ZN board's reset, then the game bringing the link up again as cabinet/node 1.
  void (*reset)();
  // The frame hook.
  void (*update)();
  // A valid frame from `sender` of four.
  std::vector<u8> (*frame)(u8 sender, u32 sequence, u8 fill);
  // The record or aggregate the board last took in from `sender`.
  std::vector<u8> (*received)(u8 sender);
};

std::vector<u8> Frame(const char* magic, u8 sender, u32 sequence, size_t payload, u8 fill, u8 count = 4)
{
  std::vector<u8> frame = {static_cast<u8>(magic[0]), static_cast<u8>(magic[1]), static_cast<u8>(magic[2]),
                           static_cast<u8>(magic[3]), 1, 1, sender, count};
  for (u32 i = 0; i < 4; i++)
    frame.push_back(static_cast<u8>(sequence >> (8 * i)));
  for (size_t i = 0; i < payload; i++)
    frame.push_back(static_cast<u8>(fill + i));
  return frame;
}

void StartGNet(u8 local)
{
  g_settings.system_link_cabinet_id = local + 1;
  GNet::Attach(true);
  GNet::WriteDPRAM(2, CONTROL, 1);
  GNet::UpdateTransport();
}

void UpdateGNet()
{
  GNet::UpdateTransport();
  for (u8 c = 0; c < 4; c++)
    GNet::DeliverReceivedFrame(c);
}

std::vector<u8> GNetRecord(u8 sender)
{
  std::vector<u8> record;
  for (u32 i = 0; i < 448; i++)
    record.push_back(static_cast<u8>(GNet::ReadDPRAM(1, DPRAM + 0x1000 + 0x400 * sender + i)));
  return record;
}

// A link ROM that idles: the board's code is not what these tests look at.
std::vector<u8> IdleROM()
{
  std::vector<u8> rom(0x40000, 0);
  rom[0] = 0x18; // jr $
  rom[1] = 0xFE;
  return rom;
}

void PublishIdentity(u8 local, u8 count)
{
  GR2::MemoryWrite(0x8025, local);
  GR2::MemoryWrite(0x8026, count);
  GR2::MemoryWrite(0x8028, 1);
}

void StartGR2(u8 local)
{
  ASSERT_TRUE(GR2::Initialize(IdleROM(), nullptr));
  PublishIdentity(local, 4);
  GR2::UpdateTransport();
}

std::vector<u8> GR2Received(u8)
{
  std::vector<u8> aggregate;
  for (u16 i = 0; i < 72; i++)
    aggregate.push_back(GR2::MemoryRead(static_cast<u16>(0xB200 + i)));
  return aggregate;
}

const Board BOARDS[] = {
  {"G-Net", 460, StartGNet,
   []() {
     GNet::Reset();
     GNet::WriteDPRAM(2, CONTROL, 1);
     GNet::UpdateTransport();
   },
   UpdateGNet, [](u8 sender, u32 sequence, u8 fill) { return Frame("GNCL", sender, sequence, 448, fill); },
   GNetRecord},
  {"GR2", 84, [](u8 local) { StartGR2(local); },
   []() {
     GR2::Reset();
     PublishIdentity(0, 4);
     GR2::UpdateTransport();
   },
   GR2::UpdateTransport, [](u8 sender, u32 sequence, u8 fill) { return Frame("GR2L", sender, sequence, 72, fill); },
   GR2Received},
};

// Test names and failures show the board, not the record's bytes.
void PrintTo(const Board& board, std::ostream* os)
{
  *os << board.name;
}

class ZNLinkCableTest : public ZNLinkTest, public ::testing::WithParamInterface<Board>
{
protected:
  // A peer of the host board, registered once the board has polled it in.
  bool Connect(RawPeer& peer, size_t registered)
  {
    return peer.Connect(m_port) &&
           PollUntil([&]() { return m_log.CountContaining("system link connected") == registered; });
  }

  // The host board started as cabinet 1, its three peers registered.
  bool StartHostWithEveryPeer(std::array<RawPeer, 3>& peers)
  {
    GetParam().start(0);
    for (size_t i = 0; i < peers.size(); i++)
    {
      if (!Connect(peers[i], i + 1))
        return false;
    }
    return true;
  }

  // Frames of the emulated machine go by: main-CPU time, the frame hook, the socket poll.
  void RunFrames(u32 frames)
  {
    for (u32 frame = 0; frame < frames; frame++)
    {
      Advance(Second() / 60);
      GetParam().update();
      Poll(0);
    }
  }

  // `from` sends a frame for `sender`; true once each of `others` has its relay.
  bool SendThroughHost(RawPeer& from, u8 sender, u32 sequence, std::initializer_list<RawPeer*> others)
  {
    const std::vector<u8> frame = GetParam().frame(sender, sequence, static_cast<u8>(sequence));
    if (!from.Send(frame))
      return false;
    for (RawPeer* other : others)
    {
      if (Read(*other, frame.size()) != frame)
        return false;
    }
    return true;
  }

  TestSupport::LogRecorder m_log;
};

TEST_P(ZNLinkCableTest, TheHostClosesOnFramesThatBreakTheRules)
{
  const Board& board = GetParam();
  board.start(0);
  ASSERT_EQ(TestSupport::ListeningAddress(m_port), "127.0.0.1");
  std::vector<u8> bad_magic = board.frame(1, 1, 0);
  bad_magic[0] ^= 0x20;
  std::vector<u8> bad_count = board.frame(1, 1, 0);
  bad_count[7] = 3;
  struct Case
  {
    const char* what;
    std::vector<u8> frame;
  };
  const Case cases[] = {
    {"a malformed frame", bad_magic},
    {"a frame with another cabinet count", bad_count},
    {"a frame claiming the receiver's own number", board.frame(0, 1, 0)},
    {"a sender beyond the count", board.frame(4, 1, 0)},
  };
  size_t registered = 0;
  for (const Case& c : cases)
  {
    RawPeer peer;
    ASSERT_TRUE(Connect(peer, ++registered)) << c.what;
    ASSERT_TRUE(peer.Send(c.frame));
    EXPECT_TRUE(Closed(peer)) << board.name << ": " << c.what;
  }

  // A peer is bound to the sender it first spoke for; no other peer may take that sender.
  RawPeer first, second;
  ASSERT_TRUE(Connect(first, ++registered));
  ASSERT_TRUE(Connect(second, ++registered));
  ASSERT_TRUE(first.Send(board.frame(1, 1, 0x10)));
  ASSERT_TRUE(PollUntil([&]() { return board.received(1)[0] == 0x10; }));
  ASSERT_TRUE(second.Send(board.frame(1, 2, 0x20)));
  EXPECT_TRUE(Closed(second));
  ASSERT_TRUE(first.Send(board.frame(2, 2, 0x30)));
  EXPECT_TRUE(Closed(first));
  EXPECT_EQ(m_log.CountContaining("invalid system-link packet from 127.0.0.1:"), 6u);
  EXPECT_EQ(board.received(1)[0], 0x10) << "nothing of a refused frame arrives";
}

TEST_P(ZNLinkCableTest, TheHostRelaysToTheOthersOnlyAndRefusesAFourthPeer)
{
  const Board& board = GetParam();
  std::array<RawPeer, 3> peers;
  ASSERT_TRUE(StartHostWithEveryPeer(peers));
  RawPeer fourth;
  ASSERT_TRUE(fourth.Connect(m_port));
  EXPECT_TRUE(Closed(fourth));
  EXPECT_EQ(m_log.CountContaining("system link rejecting extra peer 127.0.0.1:"), 1u);

  const std::vector<u8> frame = board.frame(1, 0x01020304, 0x55);
  ASSERT_TRUE(peers[0].Send(frame));
  for (size_t i : {1, 2})
  {
    const std::optional<std::vector<u8>> relayed = Read(peers[i], board.frame_size);
    ASSERT_TRUE(relayed.has_value()) << i;
    EXPECT_EQ(*relayed, frame) << "relayed unchanged, with the sender's sequence";
  }
  EXPECT_EQ(peers[0].Available(), 0u) << "nothing goes back to the sender";
  EXPECT_EQ(board.received(1), std::vector<u8>(frame.begin() + 12, frame.end()));
}

// A peer that sends part of a frame, or nothing, holds a slot for five emulated seconds at most: it is
// closed with a line and the cabinet that was refused meanwhile joins. A peer that sent a whole frame
// stays while no other cabinet asks for a slot.
TEST_P(ZNLinkCableTest, APeerWithoutAWholeFrameForFiveSecondsGivesUpItsSlot)
{
  const Board& board = GetParam();
  std::array<RawPeer, 3> peers;
  ASSERT_TRUE(StartHostWithEveryPeer(peers));
  const std::vector<u8> whole = board.frame(1, 1, 0x11);
  ASSERT_TRUE(peers[0].Send(whole));
  ASSERT_TRUE(PollUntil([&]() { return board.received(1)[0] == 0x11; }));
  ASSERT_TRUE(peers[1].Send(std::vector<u8>(whole.begin(), whole.begin() + 20)));
  RawPeer refused;
  ASSERT_TRUE(refused.Connect(m_port));
  EXPECT_TRUE(Closed(refused));

  const std::string_view dropped = "system link closing 127.0.0.1:";
  RunFrames(299);
  EXPECT_EQ(m_log.CountContaining(dropped), 0u) << "inside the five seconds";
  RunFrames(2);
  EXPECT_EQ(m_log.CountContaining(dropped), 2u);
  EXPECT_EQ(m_log.CountContaining(": no whole frame within 5 seconds"), 2u);
  EXPECT_TRUE(Closed(peers[1]));
  EXPECT_TRUE(Closed(peers[2]));

  RawPeer real;
  ASSERT_TRUE(Connect(real, 4));
  const std::vector<u8> frame = board.frame(2, 2, 0x22);
  ASSERT_TRUE(real.Send(frame));
  const std::optional<std::vector<u8>> relayed = Read(peers[0], board.frame_size);
  ASSERT_TRUE(relayed.has_value()) << "the cabinet that sent a whole frame kept its slot";
  EXPECT_EQ(*relayed, frame);
  EXPECT_EQ(board.received(2), std::vector<u8>(frame.begin() + 12, frame.end()));
  RunFrames(360);
  EXPECT_EQ(m_log.CountContaining(dropped), 2u);
  EXPECT_EQ(m_log.CountContaining("system link rejecting extra peer 127.0.0.1:"), 1u);
}

// With every slot taken, a cabinet that asks gets the slot of the peer whose last whole frame is five
// emulated seconds old, the quietest first; a peer heard from within the five seconds keeps its slot.
TEST_P(ZNLinkCableTest, APeerSilentForFiveSecondsGivesItsSlotToACabinetThatAsks)
{
  std::array<RawPeer, 3> peers;
  ASSERT_TRUE(StartHostWithEveryPeer(peers));
  ASSERT_TRUE(SendThroughHost(peers[0], 1, 1, {&peers[1], &peers[2]}));
  ASSERT_TRUE(SendThroughHost(peers[1], 2, 1, {&peers[0], &peers[2]}));
  ASSERT_TRUE(SendThroughHost(peers[2], 3, 1, {&peers[0], &peers[1]}));
  RunFrames(60);
  ASSERT_TRUE(SendThroughHost(peers[2], 3, 2, {&peers[0], &peers[1]}));
  RunFrames(180);
  ASSERT_TRUE(SendThroughHost(peers[1], 2, 2, {&peers[0], &peers[2]}));
  RunFrames(59);
  RawPeer early;
  ASSERT_TRUE(early.Connect(m_port));
  EXPECT_TRUE(Closed(early)) << "the first peer has been silent one frame short of five seconds";

  RunFrames(1);
  const std::string_view given_up = "system link closing 127.0.0.1:";
  RawPeer cabinet;
  ASSERT_TRUE(Connect(cabinet, 4));
  EXPECT_TRUE(Closed(peers[0]));
  EXPECT_EQ(m_log.CountContaining(given_up), 1u);
  EXPECT_EQ(m_log.CountContaining(": silent for 5 seconds; its slot goes to 127.0.0.1:"), 1u);
  RawPeer late;
  ASSERT_TRUE(late.Connect(m_port));
  EXPECT_TRUE(Closed(late)) << "the other peers were heard from within five seconds";
  EXPECT_TRUE(peers[1].IsOpen());
  EXPECT_TRUE(peers[2].IsOpen());

  // The newcomer speaks for the sender the silent peer held.
  EXPECT_TRUE(SendThroughHost(cabinet, 1, 3, {&peers[1], &peers[2]}));
  EXPECT_EQ(m_log.CountContaining(given_up), 1u);
  EXPECT_EQ(m_log.CountContaining("system link rejecting extra peer 127.0.0.1:"), 2u);
}

// A peer that takes nothing while the host relays to it is closed once its send buffer is full, with
// one line; the others go on receiving and its slot is free again.
TEST_P(ZNLinkCableTest, APeerThatTakesNothingIsClosedWhenItsSendBufferIsFull)
{
  const Board& board = GetParam();
  std::array<RawPeer, 3> peers;
  ASSERT_TRUE(StartHostWithEveryPeer(peers));
  const int small = 4096;
  ASSERT_EQ(setsockopt(peers[1].Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
  const std::string_view full = "system link dropping 127.0.0.1:";
  // Eight frames at a time, each relayed to the peer that reads, until the other one is dropped.
  const auto send_burst = [&](u32 first) {
    std::vector<u8> burst;
    for (u32 i = 0; i < 8; i++)
    {
      const std::vector<u8> frame = board.frame(1, first + i, static_cast<u8>(first + i));
      burst.insert(burst.end(), frame.begin(), frame.end());
    }
    return peers[0].Send(burst) && Read(peers[2], burst.size()) == burst;
  };
  u32 sequence = 0;
  for (; m_log.CountContaining(full) == 0 && sequence < 100000; sequence += 8)
    ASSERT_TRUE(send_burst(sequence)) << "frame " << sequence;
  EXPECT_EQ(m_log.CountContaining(": its send buffer is full"), 1u);
  EXPECT_TRUE(Closed(peers[1]));
  EXPECT_TRUE(send_burst(sequence));
  RawPeer newcomer;
  EXPECT_TRUE(Connect(newcomer, 4));
  EXPECT_EQ(m_log.CountContaining(full), 1u);
}

// Refused and closed peers are logged up to eight times, the eighth line saying that the rest are not;
// the board's reset starts the count again.
TEST_P(ZNLinkCableTest, RefusalsAreLoggedEightTimesUntilTheBoardResets)
{
  const Board& board = GetParam();
  std::array<RawPeer, 3> peers;
  ASSERT_TRUE(StartHostWithEveryPeer(peers));
  for (u32 i = 0; i < 12; i++)
  {
    RawPeer extra;
    ASSERT_TRUE(extra.Connect(m_port));
    EXPECT_TRUE(Closed(extra)) << i;
  }
  std::vector<u8> invalid = board.frame(1, 1, 0);
  invalid[4] = 2;
  ASSERT_TRUE(peers[0].Send(invalid));
  EXPECT_TRUE(Closed(peers[0]));
  const std::string_view rejected = "system link rejecting extra peer 127.0.0.1:";
  const std::string_view invalid_line = "invalid system-link packet from 127.0.0.1:";
  const std::string_view last = "system link refused 8 peers; later refusals are not logged until the board resets";
  EXPECT_EQ(m_log.CountContaining(rejected), 8u);
  EXPECT_EQ(m_log.CountContaining(invalid_line), 0u);
  EXPECT_EQ(m_log.CountContaining(last), 1u);

  board.reset();
  RawPeer peer;
  ASSERT_TRUE(Connect(peer, 4));
  ASSERT_TRUE(peer.Send(invalid));
  EXPECT_TRUE(Closed(peer));
  EXPECT_EQ(m_log.CountContaining(invalid_line), 1u);
  EXPECT_EQ(m_log.CountContaining(last), 1u);
}

// Cabinet 1 that never answers, or that refuses: the frames go on, the attempt waits in the poll
// or is retried a second later with one line.
TEST_P(ZNLinkCableTest, AConnectionThatDoesNotCompleteNeverHoldsAFrame)
{
  const Board& board = GetParam();
  const TestSupport::FullListener silent;
  ASSERT_NE(silent.Port(), 0);
  g_settings.system_link_port = silent.Port();
  board.start(1);
  // A connect that waited for the answer would hold the first frame until the kernel gave up, and
  // the attempt would not be pending at the end.
  for (u32 frame = 0; frame < 180; frame++)
  {
    Advance(Second() / 60);
    board.update();
    Poll(0);
  }
  // One attempt, still waiting for the answer three emulated seconds on.
  EXPECT_EQ(TestSupport::KernelSockets(silent.Port(), 0x02, true).size(), 1u);
  EXPECT_EQ(m_log.CountContaining("waiting for"), 0u);

  // Nobody at all on the port: refused, told once, tried again every emulated second.
  GNet::Shutdown();
  GR2::Shutdown();
  g_settings.system_link_port = TestSupport::FreeLoopbackPort();
  board.start(1);
  ASSERT_TRUE(PollUntil([&]() { return m_log.CountContaining("waiting for") == 1; }));
  for (u32 frame = 0; frame < 150; frame++)
  {
    Advance(Second() / 60);
    board.update();
    Poll(1);
  }
  EXPECT_EQ(m_log.CountContaining("waiting for"), 1u);
  EXPECT_EQ(m_log.CountContaining("connect() failed: errno 111: Connection refused"), 1u);
}

// A host that goes away, comes back on a new port, or the user opening the link to other hosts: the
// board closes its cable and opens it as the settings now say.
TEST_P(ZNLinkCableTest, ChangedSettingsRestartTheCable)
{
  const Board& board = GetParam();
  board.start(0);
  ASSERT_EQ(TestSupport::ListeningAddress(m_port), "127.0.0.1");
  RawPeer peer;
  ASSERT_TRUE(Connect(peer, 1));

  g_settings.system_link_allow_remote_cabinets = true;
  board.update();
  EXPECT_TRUE(Closed(peer));
  EXPECT_EQ(TestSupport::ListeningAddress(m_port), "0.0.0.0");

  const u16 old_port = m_port;
  m_port = TestSupport::FreeLoopbackPort();
  g_settings.system_link_port = m_port;
  board.update();
  EXPECT_EQ(TestSupport::ListeningAddress(old_port), "");
  EXPECT_EQ(TestSupport::ListeningAddress(m_port), "0.0.0.0");
  EXPECT_EQ(m_log.CountContaining("settings changed; restarting"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Boards, ZNLinkCableTest, ::testing::ValuesIn(BOARDS),
                         [](const auto& info) { return info.param.name[0] == 'G' && info.param.name[1] == '-' ?
                                                         std::string("GNet") :
                                                         std::string(info.param.name); });

// --- The G-Net DPRAM ------------------------------------------------------------------------------

class GNetDPRAMTest : public ZNLinkTest
{
protected:
  void SetUp() override
  {
    ZNLinkTest::SetUp();
    g_settings.system_link_cabinet_id = 1;
    GNet::Attach(true);
  }
  static u16 Half(u32 offset) { return static_cast<u16>(GNet::ReadDPRAM(2, DPRAM + offset)); }
  static void SetHalf(u32 offset, u16 value) { GNet::WriteDPRAM(2, DPRAM + offset, value); }
  // Status A and B of cabinet index c.
  static u16 A(u32 c) { return Half(0x10 + 4 * c); }
  static u16 B(u32 c) { return Half(0x12 + 4 * c); }
  static void SetB(u32 c, u16 value) { SetHalf(0x12 + 4 * c, value); }
};

TEST_F(GNetDPRAMTest, TheDoorbellRingsOnWritesCoveringItsByteAfterTheBootstrap)
{
  struct Case
  {
    u32 width;
    u32 offset;
    bool rings;
  };
  const Case cases[] = {{2, 0x1FFD, true}, {1, 0x1FFE, true}, {4, 0x1FFC, true}, {1, 0x1FFF, false},
                        {1, 0x1FFD, false}, {2, 0x1FFA, false}};
  for (const bool bootstrapped : {false, true})
  {
    if (bootstrapped)
      GNet::WriteDPRAM(2, CONTROL, 1);
    for (const Case& c : cases)
    {
      SetHalf(0x10, 0);
      SetB(0, 7);
      GNet::WriteDPRAM(c.width, DPRAM + c.offset, 0);
      EXPECT_EQ(A(0), (bootstrapped && c.rings) ? 7 : 0) << c.width << "-byte write at " << c.offset;
    }
  }
}

TEST_F(GNetDPRAMTest, TheBootstrapWritesItsValuesOncePerRisingEdge)
{
  g_settings.system_link_cabinet_id = 3;
  for (u32 i = 0; i < 0x20; i++)
    GNet::WriteDPRAM(1, DPRAM + i, 0xAA);
  GNet::WriteDPRAM(2, CONTROL, 1);
  const u8 expected[0x20] = {2, 0, 0, 0, 0xAA, 0xAA, 0x00, 0x00, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
  for (u32 i = 0; i < 0x20; i++)
    EXPECT_EQ(GNet::ReadDPRAM(1, DPRAM + i), expected[i]) << i;
  EXPECT_EQ(GNet::ReadDPRAM(2, CONTROL), 1u);

  GNet::WriteDPRAM(1, DPRAM, 0x55);
  GNet::WriteDPRAM(2, CONTROL, 3);
  EXPECT_EQ(GNet::ReadDPRAM(1, DPRAM), 0x55u) << "no rising edge";
  GNet::WriteDPRAM(2, CONTROL, 0);
  EXPECT_EQ(GNet::ReadDPRAM(1, DPRAM), 0x55u);
  GNet::WriteDPRAM(2, CONTROL, 1);
  EXPECT_EQ(GNet::ReadDPRAM(1, DPRAM), 2u);
  EXPECT_EQ(GNet::ReadDPRAM(2, 0x5FFFFE), 0u);
  EXPECT_TRUE(GNet::WriteDPRAM(2, 0x5FFFFE, 1));
  EXPECT_FALSE(GNet::WriteDPRAM(2, 0x700002, 1));
  EXPECT_EQ(GNet::ReadDPRAM(2, 0x700002), 0xFFFFFFFFu);
}

// Cabinet 1 and a peer as cabinet 2: what the peer sends lands in slot 1 when the slot is free.
TEST_F(GNetDPRAMTest, RecordsWaitForTheirSlotAndTheQueueHoldsEight)
{
  TestSupport::LogRecorder log;
  GNet::WriteDPRAM(2, CONTROL, 1);
  GNet::UpdateTransport();
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(m_port));
  ASSERT_TRUE(PollUntil([&]() { return log.CountContaining("system link connected") == 1; }));

  // A = B locally: the doorbell sends nothing but is told.
  SetB(0, 0);
  GNet::WriteDPRAM(1, DPRAM + 0x1FFE, 0);
  EXPECT_EQ(log.CountContaining("PSX->H8 doorbell cabinet=1 statusA=0 statusB=0"), 1u);
  // A != B: the record goes out, and A takes B.
  GNet::WriteDPRAM(4, DPRAM + 0x1000, 0x44332211);
  SetB(0, 5);
  GNet::WriteDPRAM(1, DPRAM + 0x1FFE, 0);
  EXPECT_EQ(A(0), 5);
  const std::optional<std::vector<u8>> sent = Read(peer, 460);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(std::vector<u8>(sent->begin(), sent->begin() + 16),
            (std::vector<u8>{'G', 'N', 'C', 'L', 1, 1, 0, 4, 1, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(peer.Available(), 0u);

  for (u8 n = 0; n < 11; n++)
    ASSERT_TRUE(peer.Send(Frame("GNCL", 1, 100 + n, 448, n)));
  ASSERT_TRUE(PollUntil([&]() { return log.CountContaining("receive queue full") == 2; }));
  // The first went straight into the slot; the next waits for B = A.
  EXPECT_EQ(GNetRecord(1)[0], 0);
  EXPECT_EQ(A(1), 1);
  EXPECT_TRUE(IRQLine());
  GNet::DeliverReceivedFrame(1);
  EXPECT_EQ(A(1), 1) << "slot 1 still taken";

  // The acknowledge: a read covering 0x1FFC; a byte at 0x1FFD does not.
  EXPECT_EQ(GNet::ReadDPRAM(1, DPRAM + 0x1FFD), 0u);
  EXPECT_TRUE(IRQLine());
  EXPECT_EQ(GNet::ReadDPRAM(4, DPRAM + 0x1FFC) & 0xFFFF, 1u);
  EXPECT_FALSE(IRQLine());

  // Freed slot by slot: eight more records, then nothing (the last two were dropped).
  for (u8 n = 1; n <= 9; n++)
  {
    SetB(1, A(1));
    GNet::DeliverReceivedFrame(1);
    EXPECT_EQ(A(1), std::min<u8>(n + 1, 9)) << n;
    EXPECT_EQ(GNetRecord(1)[0], std::min<u8>(n, 8)) << n;
  }
  EXPECT_TRUE(IRQLine());
}

// --- The GR2 board's front end --------------------------------------------------------------------

class GR2FrontEndTest : public ZNLinkTest
{
protected:
  // Node 1 of four with one peer as node 2; the firmware's command block asks for a transmit.
  void SetUp() override
  {
    ZNLinkTest::SetUp();
    StartGR2(0);
    ASSERT_TRUE(m_peer.Connect(m_port));
    ASSERT_TRUE(PollUntil([&]() { return m_log.CountContaining("system link connected") == 1; }));
    GR2::MemoryWrite(0x8020, 0x30);
    const u8 block[16] = {0x31, 0x00, 0x00, 0x48, 0x00, 0x00, 0xB4};
    for (u16 i = 0; i < 16; i++)
      GR2::MemoryWrite(static_cast<u16>(0xA020 + i), block[i]);
    SetAggregate(1);
  }
  static void SetAggregate(u8 value)
  {
    for (u16 i = 0; i < 72; i++)
      GR2::MemoryWrite(static_cast<u16>(0xB400 + i), static_cast<u8>(value + i));
  }
  // Packets the peer has received since the last call.
  size_t Packets()
  {
    Poll(5);
    const size_t count = m_peer.Available() / 84;
    if (count)
      m_peer.Receive(count * 84);
    return count;
  }

  TestSupport::LogRecorder m_log;
  RawPeer m_peer;
};

TEST_F(GR2FrontEndTest, ACommandRequestSendsAChangedAggregateOnce)
{
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 1u);
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 0u) << "unchanged";
  SetAggregate(2);
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 1u);
  // Another command block: nothing.
  SetAggregate(3);
  GR2::MemoryWrite(0x8020, 0x31);
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 0u);
  GR2::MemoryWrite(0x8020, 0x30);

  // A new peer hears the aggregate again.
  RawPeer other;
  ASSERT_TRUE(other.Connect(m_port));
  ASSERT_TRUE(PollUntil([&]() { return m_log.CountContaining("system link connected") == 2; }));
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 1u);
}

TEST_F(GR2FrontEndTest, MSETTakesTheNextRequestAndAResetOnlyResets)
{
  // MSET armed: the next request completes it (its bytes logged), the one after transmits.
  GR2::PortOut(0x81, 5);
  for (u8 b : {0x10, 0x20, 0x30})
    GR2::PortOut(0x83, b);
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 0u);
  EXPECT_EQ(m_log.CountContaining("uPD72103 MSET request bytes=3 10 20 30 00"), 1u);
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 1u);

  // Bits 0 and 1 together: only the reset, which also disarms a waiting MSET.
  SetAggregate(9);
  GR2::PortOut(0x81, 5);
  GR2::PortOut(0x80, 0x03);
  EXPECT_EQ(Packets(), 0u);
  GR2::PortOut(0x80, 0x01);
  EXPECT_EQ(Packets(), 1u) << "a transmit, not an MSET completion";
  EXPECT_EQ(m_log.CountContaining("MSET request"), 1u);

  // The internal FIFO keeps 64 bytes.
  for (u32 i = 0; i < 70; i++)
    GR2::PortOut(0x83, static_cast<u8>(i));
  EXPECT_EQ(m_log.CountContaining("internal FIFO overflow"), 1u);
}

// The Z80 takes an interrupt in mode 0 and runs the data byte: RST 20h for the host, RST 28h for a
// receive completion. Raised both before it can take one, the later byte wins.
TEST(GR2InterruptTest, TheLaterInterruptsDataByteWins)
{
  std::vector<u8> rom(0x40000, 0);
  const u8 start[] = {0xED, 0x46, 0xFB, 0x18, 0xFE}; // im 0; ei; jr $
  std::copy(std::begin(start), std::end(start), rom.begin());
  for (const u8 vector : {0x20, 0x28})
  {
    const u8 handler[] = {0x3E, vector, 0x32, 0x00, 0x90, 0x76}; // ld a, n; ld (0x9000), a; halt
    std::copy(std::begin(handler), std::end(handler), rom.begin() + vector);
  }
  struct Case
  {
    bool host_last;
    u8 taken;
  };
  for (const Case c : {Case{false, 0x28}, Case{true, 0x20}})
  {
    CPU::g_state = {};
    TimingEvents::Reset();
    const Settings saved = g_settings;
    g_settings.system_link_enabled = true;
    g_settings.system_link_port = TestSupport::FreeLoopbackPort();
    ASSERT_TRUE(GR2::Initialize(rom, nullptr));
    PublishIdentity(0, 2);
    GR2::UpdateTransport();
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(g_settings.system_link_port));
    if (c.host_last)
    {
      ASSERT_TRUE(peer.Send(Frame("GR2L", 1, 1, 72, 0, 2)));
      // Two emulated polls' worth: the packet reaches the board.
      for (u32 i = 0; i < 200 && GR2::MemoryRead(0xB201) != 1; i++)
        System::GetSocketMultiplexer()->PollEventsWithTimeout(1);
      ASSERT_EQ(GR2::MemoryRead(0xB201), 1);
      GR2::WriteMainIRQ(1);
    }
    else
    {
      GR2::WriteMainIRQ(2);
      ASSERT_TRUE(peer.Send(Frame("GR2L", 1, 1, 72, 0, 2)));
      for (u32 i = 0; i < 200 && GR2::MemoryRead(0xB201) != 1; i++)
        System::GetSocketMultiplexer()->PollEventsWithTimeout(1);
      ASSERT_EQ(GR2::MemoryRead(0xB201), 1);
    }
    CPU::g_state.pending_ticks += 10000;
    GR2::Run();
    EXPECT_EQ(GR2::MemoryRead(0x9000), c.taken) << (c.host_last ? "host last" : "receive last");
    GR2::Shutdown();
    g_settings = saved;
  }
}

TEST_F(ZNLinkTest, AGR2IdentityOutsideTwoToFourNodesLogsOnceAndOpensNothing)
{
  TestSupport::LogRecorder log;
  ASSERT_TRUE(GR2::Initialize(IdleROM(), nullptr));
  PublishIdentity(0, 1);
  for (int i = 0; i < 3; i++)
    GR2::UpdateTransport();
  EXPECT_EQ(log.CountContaining("system link inactive for firmware node_id=0 total_nodes=1"), 1u);
  EXPECT_EQ(TestSupport::ListeningAddress(m_port), "");
  // A changed identity restarts: node 1 of two now listens.
  PublishIdentity(0, 2);
  GR2::UpdateTransport();
  EXPECT_EQ(TestSupport::ListeningAddress(m_port), "127.0.0.1");
  PublishIdentity(1, 2);
  GR2::UpdateTransport();
  EXPECT_EQ(log.CountContaining("identity changed; restarting virtual cable"), 1u);
  EXPECT_EQ(TestSupport::ListeningAddress(m_port), "");
  // Host registers while not fitted, and the wrong ROM size.
  GR2::Shutdown();
  EXPECT_EQ(GR2::ReadMainStatus(), 0);
  EXPECT_EQ(GR2::ReadMainData(), 0xFF);
  Error error;
  EXPECT_FALSE(GR2::Initialize(std::vector<u8>(0x8000), &error));
  EXPECT_EQ(error.GetDescription(), "Tecmo Gallop Racer 2 Link Z80 ROM has size 32768; expected 262144 bytes.");
}

} // namespace
