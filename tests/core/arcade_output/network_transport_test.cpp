// The TCP output transport with loopback clients of the test's own, on a port the system picks.
#include "core/arcade_output_private.h"
#include "core/settings.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace Transport = Arcade::Output::NetworkTransport;
using namespace std::chrono_literals;

// Bounds the wait loops below. They leave as soon as their condition holds, so the full ten
// seconds pass only when a test is already failing.
constexpr auto WAIT_LIMIT = 10s;

u16 PortOf(const std::string& address)
{
  return static_cast<u16>(std::stoi(address.substr(address.rfind(':') + 1)));
}

std::string LocalName(int fd)
{
  sockaddr_in addr{};
  socklen_t length = sizeof(addr);
  // Asks for the socket's own end of the connection. For a connected client this is the address
  // and port the server sees as its peer, so the result can be matched against the names in the
  // transport's log.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
  return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Owns one socket and gathers what arrives on it. The text is not cleared between reads, so the
// tests compare everything the server has sent since the connection was made.
class Client
{
public:
  // A receive buffer size of 0 keeps the system's.
  explicit Client(u16 port, int receive_buffer = 0)
  {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because the receive window offered to the server while connecting
    // depends on the buffer size.
    if (receive_buffer != 0)
      setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    // 20000 microseconds: recv gives up after 20 ms without data, so the wait loops get to look at
    // their deadline instead of blocking in one call.
    const timeval timeout = {0, 20000};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  ~Client() { close(m_fd); }

  std::string Name() const { return LocalName(m_fd); }

  // Reads until the received text ends with `suffix`, the server closes, or the wait limit passes.
  std::string& ReadUntil(std::string_view suffix)
  {
    const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
    // The suffix must end all the text received so far. If more lines arrive behind it in the same
    // read, the loop goes on, so callers wait for the last line they expect.
    while (!m_received.ends_with(suffix) && !m_closed && std::chrono::steady_clock::now() < end)
      ReadOnce();
    return m_received;
  }

  // Reads until the server closes the connection; true when it did within the wait limit.
  bool ReadUntilClosed()
  {
    const auto end = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (!m_closed && std::chrono::steady_clock::now() < end)
      ReadOnce();
    return m_closed;
  }

  std::string& Received() { return m_received; }

private:
  void ReadOnce()
  {
    char buffer[16384];
    // A result of 0 is an orderly close by the server. A timeout or an interrupted call leaves the
    // connection open for the next try, while other errors, such as a reset, count as closed.
    const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
    if (n > 0)
      m_received.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      m_closed = true;
  }

  int m_fd = -1;
  std::string m_received;
  bool m_closed = false;
};

class NetworkTransportTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The tests change g_settings, which is global, so a copy is kept and put back in TearDown.
    m_saved_settings = g_settings;
    Transport::SetPortForTest(0);
  }

  void TearDown() override
  {
    // Stops before the port and the settings are put back, so no listener of this test outlives
    // it. Tests that have already stopped the transport come through here too, so Stop has to
    // accept a repeated call.
    Transport::Stop();
    Transport::SetPortForTest(8000);
    g_settings = m_saved_settings;
  }

  static u16 StartListening(std::string_view game)
  {
    Transport::Start(game);
    // With port 0 the real port exists only once the transport listens, so it is read back after
    // Start. An empty address means that listening failed; the test is then marked as failed and
    // gets port 0.
    const std::string address = Transport::GetListenAddressForTest();
    EXPECT_FALSE(address.empty());
    return address.empty() ? 0 : PortOf(address);
  }

  Settings m_saved_settings;
};

TEST_F(NetworkTransportTest, ClientsGetTheStartLineThenLaterChangesEachEndedByACarriageReturn)
{
  const u16 port = StartListening("bam2");
  Client early(port);
  // connect can succeed before the server has accepted the client. Receiving the start line proves
  // that the transport knows it, so the value sent next cannot miss it.
  early.ReadUntil("\r");
  Transport::SendValue("before", 1);
  EXPECT_EQ(early.ReadUntil("before = 1\r"), "mame_start = bam2\rbefore = 1\r");
  Client client(port);
  EXPECT_EQ(client.ReadUntil("\r"), "mame_start = bam2\r") << "no snapshot of earlier values";

  Transport::SendValue("lamp", -1);
  Transport::SendValue("led0", 1);
  // An empty name must produce no line: the text expected below goes straight from led0 to
  // recoil1.
  Transport::SendValue("", 5);
  Transport::SendValue("recoil1", 2147483647);
  EXPECT_EQ(client.ReadUntil("recoil1 = 2147483647\r"),
            "mame_start = bam2\rlamp = -1\rled0 = 1\rrecoil1 = 2147483647\r");

  // The stop line has to be written before the connection is closed. Reading up to the close
  // therefore collects it as the last line.
  Transport::Stop();
  EXPECT_TRUE(client.ReadUntilClosed());
  EXPECT_EQ(client.Received(), "mame_start = bam2\rlamp = -1\rled0 = 1\rrecoil1 = 2147483647\rmame_stop = 1\r");
}

TEST_F(NetworkTransportTest, SecondStartSendsTheStopLineToTheOldClientsFirst)
{
  const u16 first_port = StartListening("first");
  Client old_client(first_port);
  old_client.ReadUntil("\r");

  // Start is called while the first run is still active. It has to end that run itself, with the
  // stop line and the close, before it listens again.
  const u16 second_port = StartListening("second");
  EXPECT_TRUE(old_client.ReadUntilClosed());
  EXPECT_EQ(old_client.Received(), "mame_start = first\rmame_stop = 1\r");

  Client new_client(second_port);
  EXPECT_EQ(new_client.ReadUntil("\r"), "mame_start = second\r");
}

TEST_F(NetworkTransportTest, ListensOnLoopbackUnlessRemoteClientsAreAllowed)
{
  for (const bool allow : {false, true})
  {
    // The setting is changed before Start, and the second pass restarts the transport without a
    // Stop in between, so the listening address must follow the setting at each start.
    g_settings.arcade_output_allow_remote_clients = allow;
    Transport::Start("bam2");
    const std::string address = Transport::GetListenAddressForTest();
    EXPECT_EQ(address.substr(0, address.rfind(':')), allow ? "0.0.0.0" : "127.0.0.1");
  }
}

TEST_F(NetworkTransportTest, SeventeenthClientIsClosedAtOnceWithAWarning)
{
  const u16 port = StartListening("bam2");
  // Held by pointer because a Client closes its descriptor in its destructor. Copies made while
  // the vector grows would close descriptors still in use.
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 16; i++)
  {
    clients.push_back(std::make_unique<Client>(port));
    // Waiting for the start line makes sure that this client holds its place before the next one
    // connects, so the extra client is surely the seventeenth.
    EXPECT_EQ(clients.back()->ReadUntil("\r"), "mame_start = bam2\r");
  }

  TestSupport::LogRecorder log;
  Client extra(port);
  EXPECT_TRUE(extra.ReadUntilClosed());
  EXPECT_EQ(extra.Received(), "");
  // Looks for the refused socket's own address and port, so a warning about another client would
  // not count.
  EXPECT_EQ(log.CountContaining(extra.Name() + " refused"), 1u);

  Transport::SendValue("led0", 1);
  for (const std::unique_ptr<Client>& client : clients)
    EXPECT_EQ(client->ReadUntil("led0 = 1\r"), "mame_start = bam2\rled0 = 1\r");
}

// The stuck client reads nothing into a small receive buffer; lines are sent in batches that the
// reading client takes in full before the next, so only the stuck one can fall behind.
TEST_F(NetworkTransportTest, ClientThatNeverReadsLosesLinesWhileAReadingClientGetsAll)
{
  const u16 port = StartListening("bam2");
  Client stuck(port, 4096);
  Client reader(port);
  ASSERT_EQ(reader.ReadUntil("\r"), "mame_start = bam2\r");
  TestSupport::LogRecorder log;

  const std::string name(100, 'x');
  std::string expected = "mame_start = bam2\r";
  constexpr int BATCH = 200;
  constexpr int MAX_BATCHES = 500; // about 10 MiB, far beyond any socket's buffers
  const std::string warning = "MAME TCP output client " + stuck.Name() + " could not keep up";
  int value = 0;
  // Stops at the third warning, or at the cap if the stuck client never falls behind. The first
  // line has 100 + 3 + 1 + 1 = 105 bytes, so a batch is a little over 20 KB.
  for (int batch = 0; batch < MAX_BATCHES && log.CountContaining(warning) < 3; batch++)
  {
    for (int i = 0; i < BATCH; i++, value++)
    {
      Transport::SendValue(name, value);
      expected += name + " = " + std::to_string(value) + "\r";
    }
    // After the first batch this waits for "199\r". Comparing sizes is enough to catch a lost line
    // early; the whole text is compared once after the loop.
    ASSERT_EQ(reader.ReadUntil(std::to_string(value - 1) + "\r").size(), expected.size());
  }
  EXPECT_EQ(reader.Received(), expected);
  EXPECT_GE(log.CountContaining(warning), 3u);
  EXPECT_EQ(log.CountContaining("could not keep up"), log.CountContaining(warning)) << "the reader lost nothing";
}

TEST_F(NetworkTransportTest, TakenPortFailsTheStartAndValuesAreDropped)
{
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one. The socket then keeps it by listening,
  // and the transport is pointed at that same port.
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  const u16 port = PortOf(LocalName(blocker));

  TestSupport::LogRecorder log;
  Transport::SetPortForTest(port);
  Transport::Start("bam2");
  Transport::SendValue("led0", 1);
  Transport::Stop();

  std::vector<std::string> messages;
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
  {
    // The text behind the first ": " is cut off, as the system's reason for the failure varies. A
    // message without ": " stays whole, because find then returns npos.
    if (entry.channel == "ArcadeOutputNetwork")
      messages.push_back(entry.function + ": " + entry.message.substr(0, entry.message.find(": ")));
  }
  // The complete list in order: the thread reports the cause before Start gives up, and neither
  // SendValue nor Stop adds a message on this channel.
  EXPECT_EQ(messages, (std::vector<std::string>{
                        "ThreadMain: Failed to listen for MAME TCP output clients on port " + std::to_string(port),
                        "Start: MAME TCP output transport is unavailable. Vorlax will continue without TCP output."}));
  EXPECT_TRUE(Transport::GetListenAddressForTest().empty());
  close(blocker);
}

} // namespace
