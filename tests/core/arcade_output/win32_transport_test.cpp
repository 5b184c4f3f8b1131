// The window-message output protocol driven through a fake window system, and the failing start of
// this platform's real one.
#include "fake_window_messaging.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Transport = Arcade::Output::Win32Transport;
using TestSupport::FakeWindowMessaging;
using Received = FakeWindowMessaging::Received;

class Win32TransportTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Must come before Start, which creates the transport's window through whichever messaging is
    // installed at that time.
    Transport::SetMessagingForTest(&m_fake);
    Transport::Start("bam2");
    ASSERT_NE(m_fake.GetTransportWindow(), 0u);
  }

  void TearDown() override
  {
    // Stops while the fake is still installed, because the transport's window and message loop
    // live in it. The fake itself is destroyed with the fixture, after this method.
    Transport::Stop();
    Transport::SetMessagingForTest(nullptr);
  }

  u32 Id(const char* name) { return m_fake.MessageId(name); }

  // An update carries the output id in wparam and the value in lparam, where the s32 is widened
  // with its sign.
  Received Update(u32 output_id, s32 value) { return Received{Id("MAMEOutputUpdateState"), output_id, value}; }

  // The window goes in wparam and the client's own id in lparam. The result is 0 for a new client
  // and 1 for a known id or a refused window.
  s64 Register(FakeWindowMessaging::WindowHandle window, s64 client_id)
  {
    return m_fake.Send("MAMEOutputRegister", window, client_id);
  }

  // A sent message is handled after everything posted before it: the updates are processed.
  void WaitForUpdates() { EXPECT_EQ(m_fake.Send("MAMEOutputUnregister", 0, 0x7FFF'FFFF), 1); }

  FakeWindowMessaging m_fake;
};

TEST_F(Win32TransportTest, OutputIdsCountFrom12345AndAreKeptPerName)
{
  const auto window = m_fake.GetTransportWindow();
  const auto client = m_fake.CreateClientWindow();
  EXPECT_EQ(Register(client, 7), 0);
  // The start broadcast follows the start handshake; the message loop runs only after it.
  EXPECT_EQ(m_fake.TakeBroadcasts(), (std::vector<Received>{{Id("MAMEOutputStart"), window, 0}}));

  Transport::SendValue("led0", 1);
  Transport::SendValue("lamp", 0);
  // The empty name must not use up an id: recoil1, sent next, gets 12347, right after lamp's
  // 12346. The second led0 value goes out under 12345 again.
  Transport::SendValue("", 4);
  Transport::SendValue("recoil1", -1);
  Transport::SendValue("led0", 0);
  WaitForUpdates();

  const std::vector<Received> posted = m_fake.TakePosted(client);
  EXPECT_EQ(posted, (std::vector<Received>{Update(12345, 1), Update(12346, 0), Update(12347, -1), Update(12345, 0)}));
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(static_cast<u64>(posted[2].lparam), ~u64{0}) << "-1 arrives with all bits set";
}

TEST_F(Win32TransportTest, RegisteringReplaysEveryOutputAndReRegisteringMovesTheClient)
{
  // No client is registered yet, so these updates reach nobody, but the transport remembers them
  // for the replay.
  Transport::SendValue("a", 3);
  Transport::SendValue("b", -1);
  WaitForUpdates();

  const auto first = m_fake.CreateClientWindow();
  EXPECT_EQ(Register(first, 42), 0) << "new client";
  // Needs no WaitForUpdates: Send returns only when the registration has been handled, and by then
  // the replay has been posted.
  EXPECT_EQ(m_fake.TakePosted(first), (std::vector<Received>{Update(12345, 3), Update(12346, -1)}));

  const auto second = m_fake.CreateClientWindow();
  // The id stays the same and the new window replaces the old one. The replay is sent again, and
  // the next update reaches the second window only.
  EXPECT_EQ(Register(second, 42), 1) << "known client id";
  EXPECT_EQ(m_fake.TakePosted(second), (std::vector<Received>{Update(12345, 3), Update(12346, -1)}));

  Transport::SendValue("a", 4);
  WaitForUpdates();
  EXPECT_TRUE(m_fake.TakePosted(first).empty());
  EXPECT_EQ(m_fake.TakePosted(second), (std::vector<Received>{Update(12345, 4)}));

  const auto dead = m_fake.CreateClientWindow();
  m_fake.DestroyClientWindow(dead);
  // A null window and a destroyed one are both refused. Id 43 was not registered before, so the 1
  // cannot mean a known client here.
  EXPECT_EQ(Register(0, 43), 1);
  EXPECT_EQ(Register(dead, 43), 1);

  // The first call removes the client, and the second finds nothing to remove.
  EXPECT_EQ(m_fake.Send("MAMEOutputUnregister", 0, 42), 0);
  EXPECT_EQ(m_fake.Send("MAMEOutputUnregister", 0, 42), 1);
  Transport::SendValue("a", 5);
  WaitForUpdates();
  EXPECT_TRUE(m_fake.TakePosted(second).empty());
}

TEST_F(Win32TransportTest, NameAnswersCarryTheIdTheNameAndNineBytesMore)
{
  Transport::SendValue("led0", 1);
  WaitForUpdates();
  const auto client = m_fake.CreateClientWindow();

  struct Case
  {
    s64 id;
    std::string name;
  };
  // Id 0 answers with the game's name and id 1 with "pause". Ids without an output still get an
  // answer, with an empty name.
  const Case cases[] = {{0, "bam2"}, {1, "pause"}, {12345, "led0"}, {12346, ""}, {99, ""}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(m_fake.Send("MAMEOutputGetIDString", client, c.id), 0);
    const std::vector<FakeWindowMessaging::CopyData> answers = m_fake.TakeCopyData(client);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].sender, m_fake.GetTransportWindow());
    EXPECT_EQ(answers[0].data, 1u);
    // The id comes first as four bytes, lowest first: 12345 is 0x3039, so 39 30 00 00. The ids
    // used here fit in the lower two bytes. Five zero bytes follow the name, which makes 4 + 4 + 5
    // = 13 for "led0".
    std::vector<u8> expected = {static_cast<u8>(c.id), static_cast<u8>(c.id >> 8), 0, 0};
    expected.insert(expected.end(), c.name.begin(), c.name.end());
    expected.insert(expected.end(), 5, 0);
    EXPECT_EQ(answers[0].bytes, expected);
    EXPECT_EQ(answers[0].bytes.size(), c.name.size() + 9);
  }

  const auto dead = m_fake.CreateClientWindow();
  m_fake.DestroyClientWindow(dead);
  EXPECT_EQ(m_fake.Send("MAMEOutputGetIDString", dead, 0), 1);
  EXPECT_EQ(m_fake.Send("MAMEOutputGetIDString", 0, 0), 1);
}

TEST_F(Win32TransportTest, DestroyedClientWindowIsDroppedAtTheNextUpdate)
{
  const auto kept = m_fake.CreateClientWindow();
  const auto gone = m_fake.CreateClientWindow();
  EXPECT_EQ(Register(kept, 1), 0);
  EXPECT_EQ(Register(gone, 2), 0);
  // The client goes away without unregistering, so the transport has to notice the dead window
  // itself when it next sends an update.
  m_fake.DestroyClientWindow(gone);

  Transport::SendValue("led0", 1);
  WaitForUpdates();
  EXPECT_EQ(m_fake.TakePosted(kept), (std::vector<Received>{Update(12345, 1)}));
  EXPECT_EQ(Register(m_fake.CreateClientWindow(), 2), 0) << "the dropped client id is new again";
}

TEST_F(Win32TransportTest, ValuesWithoutAWindowAreDroppedAndStopFlushesThePending)
{
  // SetUp has already started the transport. Stopping it gives the state without a window, and
  // taking the broadcasts drops those of that first run.
  Transport::Stop();
  m_fake.TakeBroadcasts();
  Transport::SendValue("early", 5);
  Transport::Start("bam2");
  const auto window = m_fake.GetTransportWindow();
  const auto client = m_fake.CreateClientWindow();
  EXPECT_EQ(Register(client, 1), 0);
  EXPECT_TRUE(m_fake.TakePosted(client).empty()) << "nothing to replay";

  Transport::SendValue("early", 6);
  // There is no WaitForUpdates before this on purpose: Stop itself must deliver the queued update
  // before the window goes. The id is 12345, so the dropped value did not use one up.
  Transport::Stop();
  EXPECT_EQ(m_fake.TakePosted(client), (std::vector<Received>{Update(12345, 6)}));
  EXPECT_EQ(m_fake.TakeBroadcasts(),
            (std::vector<Received>{{Id("MAMEOutputStart"), window, 0}, {Id("MAMEOutputStop"), window, 0}}));
  EXPECT_EQ(m_fake.GetTransportWindow(), 0u);
}

TEST(Win32TransportPlatformTest, StartFailsOncePerStartAndValuesAreDropped)
{
  TestSupport::LogRecorder log;
  // Runs without a fake, on the platform's own messaging. The second Start follows a failed one
  // with no Stop between, and it must try and report again.
  for (int start = 0; start < 2; start++)
  {
    Transport::Start("bam2");
    Transport::SendValue("led0", 1);
  }
  Transport::Stop();
  size_t failures = 0;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    // Counts this one text and ignores any other entries. Two starts must give exactly two, so the
    // dropped values do not repeat the error.
    if (entry.message == "Failed to initialize MAME-compatible Win32 output transport.")
    {
      EXPECT_EQ(entry.level, LOGLEVEL::Error);
      EXPECT_EQ(entry.function, "Start");
      failures++;
    }
  }
  EXPECT_EQ(failures, 2u);
}

} // namespace
