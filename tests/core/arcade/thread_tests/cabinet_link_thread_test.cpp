// The cabinet link transport with up to four cabinets in one process on loopback, and plain TCP
// peers that break its rules. Each transport's own thread runs its sockets while the test reads
// and writes the queues, so these run under ThreadSanitizer as well.
#include "core/arcade/cabinet_link.h"
#include "core/settings.h"

#include "support/link_peer.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using Arcade::Link::Transport;
using TestSupport::RawPeer;
using namespace std::chrono_literals;

// The test clock counts nanoseconds, so five seconds are 5 * SECOND.
constexpr u64 SECOND = 1'000'000'000;
const std::string SESSION = "namco_system12_hsc/kartduel";

class CabinetLinkTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Make overwrites the global settings, so they are kept here and put back in TearDown for the
    // tests that follow.
    m_saved = g_settings;
    m_port = TestSupport::FreeLoopbackPort();
  }
  void TearDown() override { g_settings = m_saved; }

  // A transport for `cabinet` on the test's port, measuring time by the test's clock.
  std::unique_ptr<Transport> Make(u8 cabinet, const std::string& session = SESSION, bool allow_remote = false)
  {
    // Each call overwrites the same global settings, so afterwards they describe the last
    // transport made, not every one still running.
    g_settings.system_link_enabled = true;
    g_settings.system_link_cabinet_id = cabinet;
    g_settings.system_link_port = m_port;
    g_settings.system_link_server_address = "";
    g_settings.system_link_allow_remote_cabinets = allow_remote;
    // The callback holds this fixture and reads m_now, so a transport must be gone before the
    // fixture is. The tests ensure that by keeping transports as locals of the test body.
    return Arcade::Link::CreateTransport(session, [this]() { return m_now.load(); });
  }

  // Waits until `done`; while the clock runs it moves on by 100 ms per check, so retries come.
  bool WaitUntil(const std::function<bool()>& done)
  {
    // The limit is real time, not m_now, so a condition that never comes true fails after 20
    // seconds even when the test clock stands still.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done())
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(2ms);
      if (m_clock_runs)
        m_now += SECOND / 10;
    }
    return true;
  }

  // Builds one wire message: a two-byte length, low byte first, then the type and the body. The
  // length counts the type but not itself, so Frame(3, {4, 1, 0x77}) becomes 04 00 03 04 01 77.
  static std::vector<u8> Frame(u8 type, std::vector<u8> body)
  {
    const size_t length = body.size() + 1;
    std::vector<u8> frame = {static_cast<u8>(length), static_cast<u8>(length >> 8), type};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
  }
  // The session name has no length or terminator of its own; it runs to the end of the frame. With
  // SESSION, 27 characters long, the body is 6 + 27 = 33 bytes and the frame's length field is 34.
  static std::vector<u8> Hello(u8 cabinet, const std::string& session = SESSION, u8 version = 1)
  {
    std::vector<u8> body = {'V', 'X', 'L', 'K', version, cabinet};
    body.insert(body.end(), session.begin(), session.end());
    return Frame(1, std::move(body));
  }
  // A raw peer that joined as `cabinet` and read the mask cabinet 1 sent back.
  bool Join(RawPeer& peer, u8 cabinet)
  {
    const std::vector<u8> hello = Hello(cabinet);
    // The reply is four bytes: length (2), type (1) and mask (1). Reading it proves that the host
    // has accepted the hello, so a caller can rely on the join without waiting further.
    return peer.Connect(m_port) && peer.Send(hello) && peer.Receive(4).has_value();
  }

  Settings m_saved;
  u16 m_port = 0;
  // Atomic because the test moves the time while the transports' threads may be reading it.
  std::atomic<u64> m_now{SECOND};
  bool m_clock_runs = true;
};

// Out-of-range settings go to the nearest valid cabinet: 0 becomes 1 and 7 becomes 4. A transport
// with no links still counts itself, with bit cabinet - 1, so cabinet 4 alone shows 0x8.
TEST_F(CabinetLinkTest, OffMeansNoTransportAndCabinetNumbersAreClamped)
{
  g_settings.system_link_enabled = false;
  EXPECT_EQ(Arcade::Link::CreateTransport(SESSION), nullptr);
  for (const auto& [setting, cabinet] : {std::pair<u8, u8>{0, 1}, {7, 4}, {3, 3}})
  {
    const std::unique_ptr<Transport> link = Make(setting);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->GetCabinetID(), cabinet);
    EXPECT_EQ(link->GetConnectedMask(), 1u << (cabinet - 1));
  }
}

TEST_F(CabinetLinkTest, FourCabinetsJoinAndCabinetOneRelaysWithTheSource)
{
  TestSupport::LogRecorder log;
  std::vector<std::unique_ptr<Transport>> cabinets;
  for (u8 c = 1; c <= 4; c++)
    cabinets.push_back(Make(c));
  // Every side must show all four bits before anything is sent, because a message to a cabinet
  // that is not linked is dropped.
  ASSERT_TRUE(WaitUntil([&]() {
    return std::all_of(cabinets.begin(), cabinets.end(), [](const auto& t) { return t->GetConnectedMask() == 0xF; });
  }));
  EXPECT_TRUE(log.Contains("System link listening on 127.0.0.1:" + std::to_string(m_port)));
  EXPECT_EQ(TestSupport::ListeningAddress(m_port), "127.0.0.1");

  // What a board may not send goes nowhere.
  const std::vector<u8> big(Transport::MAX_MESSAGE_SIZE + 1, 1);
  // In order: a message to the sender itself, an empty one, and one a byte over the limit. They go
  // before the valid payload, so if one of the last two reached cabinet 2 it would be received
  // first and fail the comparison below.
  cabinets[2]->Send(3, std::vector<u8>{1});
  cabinets[2]->Send(2, {});
  cabinets[2]->Send(2, big);
  // 3 -> 1 -> 2, and cabinet 1's own to 4.
  const std::vector<u8> payload = {0xA5, 0x00, 0x5A};
  cabinets[2]->Send(2, payload);
  // Exactly the maximum size must still pass.
  cabinets[0]->Send(4, std::vector<u8>(Transport::MAX_MESSAGE_SIZE, 0x44));
  u8 source = 0;
  std::vector<u8> received;
  ASSERT_TRUE(WaitUntil([&]() { return cabinets[1]->Receive(&source, &received); }));
  EXPECT_EQ(source, 3);
  EXPECT_EQ(received, payload);
  ASSERT_TRUE(WaitUntil([&]() { return cabinets[3]->Receive(&source, &received); }));
  EXPECT_EQ(source, 1);
  EXPECT_EQ(received.size(), Transport::MAX_MESSAGE_SIZE);
  // Absence cannot be waited for, so a stray message gets a short real delay to turn up before the
  // queues are checked.
  std::this_thread::sleep_for(50ms);
  for (const auto& cabinet : cabinets)
    EXPECT_FALSE(cabinet->Receive(&source, &received)) << "only the two messages arrive";
}

TEST_F(CabinetLinkTest, ARemoteCabinetsSettingListensOnEveryInterface)
{
  TestSupport::LogRecorder log;
  const std::unique_ptr<Transport> host = Make(1, SESSION, true);
  // The socket is opened on the transport's own thread, so the listening address may still be
  // empty just after Make returns.
  ASSERT_TRUE(WaitUntil([&]() { return !TestSupport::ListeningAddress(m_port).empty(); }));
  EXPECT_EQ(TestSupport::ListeningAddress(m_port), "0.0.0.0");
  EXPECT_TRUE(log.Contains("System link listening on 0.0.0.0:" + std::to_string(m_port)));
}

TEST_F(CabinetLinkTest, ADuplicateCabinetIsRefusedWithOneWarningOnEachSide)
{
  TestSupport::LogRecorder log;
  const std::unique_ptr<Transport> host = Make(1);
  const std::unique_ptr<Transport> first = Make(2);
  ASSERT_TRUE(WaitUntil([&]() { return first->GetConnectedMask() == 3; }));
  const std::unique_ptr<Transport> second = Make(2);
  ASSERT_TRUE(WaitUntil([&]() { return log.CountContaining("refused this cabinet") != 0; }));
  // A few more retries, each refused again without a word.
  for (int i = 0; i < 4; i++)
  {
    // Each round moves the test clock on far enough for a retry, and the real sleep gives the
    // threads time to carry it out.
    m_now += SECOND;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(log.CountContaining("System link refused cabinet 2 session 'namco_system12_hsc/kartduel' version 1"), 1u);
  EXPECT_EQ(log.CountContaining("System link cabinet 1 refused this cabinet"), 1u);
  // The refused cabinet shows only its own bit (2), while the host keeps bits 1 and 2 (3) for
  // itself and the first cabinet 2.
  EXPECT_EQ(second->GetConnectedMask(), 2u);
  EXPECT_EQ(host->GetConnectedMask(), 3u);
}

// Hellos cabinet 1 refuses, each closing the connection.
TEST_F(CabinetLinkTest, HellosThatBreakTheRulesAreRefused)
{
  TestSupport::LogRecorder log;
  const std::unique_ptr<Transport> host = Make(1);
  RawPeer two;
  ASSERT_TRUE(Join(two, 2));
  struct Case
  {
    const char* what;
    std::vector<u8> hello;
  };
  // Changing the last letter keeps the length the same, so only a comparison of the whole name can
  // tell the two sessions apart.
  std::string near_session = SESSION;
  near_session.back() = 'm';
  // The near-miss session must stay first: its refusal is the one that gets logged, and the log
  // check below looks for its text. The later cases are refused silently.
  const Case cases[] = {
    {"a session one character off", Hello(3, near_session)},
    {"a cabinet already joined", Hello(2)},
    {"cabinet 1", Hello(1)},
    {"cabinet 5", Hello(5)},
    {"version 2", Hello(3, SESSION, 2)},
    {"a bad magic", Frame(1, {'V', 'X', 'L', 'X', 1, 3})},
    {"a hello cut short", Frame(1, {'V', 'X', 'L', 'K', 1})},
  };
  for (const Case& c : cases)
  {
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(m_port)) << c.what;
    ASSERT_TRUE(peer.Send(c.hello)) << c.what;
    EXPECT_TRUE(peer.ClosedWithin()) << c.what;
  }
  // Refusing a second cabinet 2 must not disturb the one that already joined.
  EXPECT_TRUE(two.IsOpen());
  EXPECT_EQ(host->GetConnectedMask(), 3u);
  // The refusal is told once until a hello is accepted again.
  EXPECT_EQ(log.CountContaining("System link refused cabinet 3 session 'namco_system12_hsc/kartduem' version 1 from "
                                "127.0.0.1:"),
            1u);
  EXPECT_EQ(log.CountContaining("System link refused"), 1u);
}

TEST_F(CabinetLinkTest, ASessionNameIsLoggedEscapedAndCut)
{
  TestSupport::LogRecorder log;
  const std::unique_ptr<Transport> host = Make(1);
  // These are 8 raw bytes, including an escape character, a byte above ASCII and a backslash. The
  // log shows 56 of the 100 letters after them, so the cut falls at 64 bytes of the name, counted
  // before escaping. The backslash is escaped too, so it cannot be mistaken for the start of an
  // escape.
  std::string session = "x\x1B[31m\xFF\\";
  session += std::string(100, 'y');
  RawPeer peer;
  ASSERT_TRUE(peer.Connect(m_port));
  ASSERT_TRUE(peer.Send(Hello(2, session)));
  EXPECT_TRUE(peer.ClosedWithin());
  const std::string shown = "x\\x1B[31m\\xFF\\x5C" + std::string(56, 'y');
  EXPECT_EQ(log.CountContaining("session '" + shown + "' version 1"), 1u);
}

TEST_F(CabinetLinkTest, BadLengthsAndAForeignSourceCloseTheConnection)
{
  TestSupport::LogRecorder log;
  const std::unique_ptr<Transport> host = Make(1);
  // A length of 0 leaves no room even for the type byte, and 0x4011 is too long. Only the two
  // length bytes are sent, so the host has to close on the length alone, without waiting for a
  // body.
  for (const u16 length : {u16{0}, u16{0x4011}})
  {
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(m_port));
    ASSERT_TRUE(peer.Send({static_cast<u8>(length), static_cast<u8>(length >> 8)}));
    EXPECT_TRUE(peer.ClosedWithin()) << length;
  }
  EXPECT_EQ(log.CountContaining("Invalid link message from 127.0.0.1:"), 2u);

  // Cabinet 3 speaking for cabinet 4.
  RawPeer three;
  ASSERT_TRUE(Join(three, 3));
  // The first body byte names the source. It has to match the cabinet that joined on this
  // connection, so 4 from cabinet 3 is an invalid message and never reaches the host's queue.
  ASSERT_TRUE(three.Send(Frame(3, {4, 1, 0x77})));
  EXPECT_TRUE(three.ClosedWithin());
  EXPECT_EQ(log.CountContaining("Invalid link message from 127.0.0.1:"), 3u);
  u8 source;
  std::vector<u8> received;
  EXPECT_FALSE(host->Receive(&source, &received));
  ASSERT_TRUE(WaitUntil([&]() { return host->GetConnectedMask() == 1; }));
}

// Four newcomers may wait for their hello; a fifth is closed at once. They have five seconds.
TEST_F(CabinetLinkTest, NewcomersAreBoundedAndMustSayHelloWithinFiveSeconds)
{
  // Time moves only by the explicit additions below, since the limit is checked to the nanosecond.
  m_clock_runs = false;
  const std::unique_ptr<Transport> host = Make(1);
  std::vector<RawPeer> waiting(4);
  for (RawPeer& peer : waiting)
    ASSERT_TRUE(peer.Connect(m_port));
  // A refusal also proves that the host has already taken in the four earlier peers. Their five
  // seconds therefore began before the clock is moved.
  const auto fifth_refused = [&]() {
    RawPeer fifth;
    return fifth.Connect(m_port) && fifth.ClosedWithin();
  };
  EXPECT_TRUE(fifth_refused());

  // One nanosecond short of the limit all four must still be open; the single nanosecond added
  // afterwards closes them.
  m_now += 5 * SECOND - 1;
  EXPECT_TRUE(fifth_refused()) << "the four still wait";
  for (RawPeer& peer : waiting)
    EXPECT_TRUE(peer.IsOpen());
  m_now += 1;
  for (RawPeer& peer : waiting)
    EXPECT_TRUE(peer.ClosedWithin());

  // Three cabinets joined and four waiting: the next is still refused.
  std::vector<RawPeer> joined(3);
  // Joined cabinets do not use up the places for newcomers, so four more peers can wait beside
  // these three.
  for (u8 c = 2; c <= 4; c++)
    ASSERT_TRUE(Join(joined[c - 2], c));
  std::vector<RawPeer> more(4);
  for (RawPeer& peer : more)
    ASSERT_TRUE(peer.Connect(m_port));
  EXPECT_TRUE(fifth_refused());
  EXPECT_EQ(host->GetConnectedMask(), 0xFu);
}

TEST_F(CabinetLinkTest, AJoiningCabinetFallsBackAndRejoinsWhenCabinetOneRestarts)
{
  std::unique_ptr<Transport> host = Make(1);
  const std::unique_ptr<Transport> two = Make(2);
  ASSERT_TRUE(WaitUntil([&]() { return two->GetConnectedMask() == 3; }));
  // The old host has to be destroyed before the new one is made, because both listen on the same
  // port.
  host.reset();
  ASSERT_TRUE(WaitUntil([&]() { return two->GetConnectedMask() == 2; }));
  // Nothing goes to a cabinet that is not linked.
  two->Send(1, std::vector<u8>{9});
  host = Make(1);
  // The two sides learn of the link at different moments, so both masks are checked before
  // sending.
  ASSERT_TRUE(WaitUntil([&]() { return two->GetConnectedMask() == 3 && host->GetConnectedMask() == 3; }));
  two->Send(1, std::vector<u8>{7});
  u8 source = 0;
  std::vector<u8> received;
  ASSERT_TRUE(WaitUntil([&]() { return host->Receive(&source, &received); }));
  // Receiving 7 first shows that the 9 sent while the link was down was dropped, not kept for the
  // new host.
  EXPECT_EQ(received, std::vector<u8>{7});
}

} // namespace
