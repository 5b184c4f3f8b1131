/*
 * Runs listening and client sockets against each other over the loopback interface, both ends
 * served by one multiplexer that the test polls on its own thread. The callbacks of the recording
 * connections store what they are told, and the tests poll until the expected state shows up
 * before checking the details. Connections enter a static list per template instance once
 * connected, which is how a test gets hold of the server end. That list outlives a test, so the
 * fixture empties it after closing all sockets.
 */
#include "common/error.h"
#include "common/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// A connection that records what happens to it. Server-side instances are made by the listening
// socket, so each one registers itself in `s_instances` when connected.
template<size_t ReceiveSize, size_t SendSize>
class RecordingConnection : public BufferedStreamSocket
{
public:
  // The buffer sizes come from the template arguments, so the constructor keeps to the two
  // parameters a connection receives from the multiplexer.
  RecordingConnection(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
    : BufferedStreamSocket(multiplexer, descriptor, ReceiveSize, SendSize)
  {
  }

  // Each pair of sizes is a class of its own with its own list: a BigSendConnection client never
  // shows up among the Connection instances. The shared pointers also keep closed connections
  // alive for inspection.
  static inline std::vector<std::shared_ptr<RecordingConnection>> s_instances;

  std::string received;
  std::vector<std::string> disconnect_reasons;
  std::vector<std::string> connect_failures;
  int write_events = 0;
  // When false, OnRead leaves the data where it is, so the receive buffer fills up.
  bool consume = true;
  bool echo = false;

  // All or nothing: space is requested without allowing less, so data that does not fit returns
  // false and nothing is queued.
  bool Send(std::string_view data)
  {
    // Held from acquiring the space to releasing it, so the copy and the release refer to the same
    // state of the write buffer.
    const auto lock = GetLock();
    const std::span<u8> space = AcquireWriteBuffer(data.size());
    if (space.empty())
      return false;

    std::memcpy(space.data(), data.data(), data.size());
    ReleaseWriteBuffer(data.size());
    return true;
  }

  using BufferedStreamSocket::AcquireWriteBuffer;
  using BufferedStreamSocket::ReleaseWriteBuffer;

protected:
  void OnConnected() override
  {
    // Runs for clients as well as accepted connections. A test with the same type at both ends
    // therefore waits for two entries.
    s_instances.push_back(std::static_pointer_cast<RecordingConnection>(shared_from_this()));
  }

  void OnDisconnected(const Error& error) override { disconnect_reasons.push_back(error.GetDescription()); }
  void OnConnectFailed(const Error& error) override { connect_failures.push_back(error.GetDescription()); }

  void OnRead() override
  {
    if (!consume)
      return;

    const std::span<const u8> data = AcquireReadBuffer();
    // Copied out because the view must not be used once the buffer is released, and the echo is
    // sent after that.
    const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
    received += text;
    ReleaseReadBuffer(data.size());
    if (echo)
      Send(text);
  }

  void OnWrite() override { write_events++; }
};

using Connection = RecordingConnection<64 * 1024, 64 * 1024>;
using SmallReceiveConnection = RecordingConnection<16, 64>;
using BigSendConnection = RecordingConnection<64, 1024 * 1024>;

class SocketsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Error error;
    m_multiplexer = SocketMultiplexer::Create(&error);
    ASSERT_TRUE(m_multiplexer) << error.GetDescription();
  }

  void TearDown() override
  {
    // Sockets are closed while the lists still hold their connections. Entries left in the lists
    // would make the instance counts of the next test wrong.
    m_multiplexer->CloseAll();
    Connection::s_instances.clear();
    SmallReceiveConnection::s_instances.clear();
    BigSendConnection::s_instances.clear();
  }

  template<typename ServerConnection>
  std::shared_ptr<ListenSocket> Listen()
  {
    Error error;
    // Port 0 lets the kernel choose a free port, so tests do not collide on a fixed one. Clients
    // take the real port from GetLocalAddress.
    const std::optional<SocketAddress> address = SocketAddress::Parse(SocketAddress::Type::IPv4, "127.0.0.1", 0, &error);
    // ASSERT macros need a function returning void, so failures are only recorded here and the
    // callers assert on the returned pointer.
    EXPECT_TRUE(address.has_value()) << error.GetDescription();
    std::shared_ptr<ListenSocket> listener = m_multiplexer->CreateListenSocket<ServerConnection>(*address, &error);
    EXPECT_TRUE(listener) << error.GetDescription();
    return listener;
  }

  template<typename ClientConnection>
  std::shared_ptr<ClientConnection> Connect(const ListenSocket& listener)
  {
    Error error;
    // This variant waits for the connection, so the client is usable on return, while the server
    // end appears only after the multiplexer is polled.
    std::shared_ptr<ClientConnection> client =
      m_multiplexer->ConnectStreamSocket<ClientConnection>(listener.GetLocalAddress(), &error);
    EXPECT_TRUE(client) << error.GetDescription();
    return client;
  }

  // Tests the condition before the first poll and after each one, so a state already reached
  // returns true without polling. If it does not come about within ten seconds the result is
  // false, and the test fails instead of hanging.
  bool PollUntil(const std::function<bool()>& done)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      // A short time-out, so the condition and the deadline are looked at again even when no event
      // arrives.
      m_multiplexer->PollEventsWithTimeout(10);
    }
    return true;
  }

  std::unique_ptr<SocketMultiplexer> m_multiplexer;
};

TEST(SocketAddressTest, ParsesAndPrints)
{
  struct Case
  {
    SocketAddress::Type type;
    const char* text;
    u16 port;
    u32 length;
    int family;
    const char* printed;
  };
  // 16 and 28 are the sizes of sockaddr_in and sockaddr_in6. IPv6 addresses print in brackets to
  // set the port apart from the colons of the address.
  const Case cases[] = {
    {SocketAddress::Type::IPv4, "0.0.0.0", 0, 16, AF_INET, "0.0.0.0:0"},
    {SocketAddress::Type::IPv4, "127.0.0.1", 8080, 16, AF_INET, "127.0.0.1:8080"},
    {SocketAddress::Type::IPv6, "::1", 2345, 28, AF_INET6, "[::1]:2345"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    Error error;
    const std::optional<SocketAddress> address = SocketAddress::Parse(c.type, c.text, c.port, &error);
    ASSERT_TRUE(address.has_value()) << error.GetDescription();
    EXPECT_EQ(address->GetLength(), c.length);
    EXPECT_EQ(static_cast<const sockaddr*>(address->GetData())->sa_family, c.family);
    EXPECT_EQ(address->ToString().view(), c.printed);
  }

  Error error;
  EXPECT_FALSE(SocketAddress::Parse(SocketAddress::Type::IPv4, "300.1.1.1", 1, &error).has_value());
  EXPECT_TRUE(error.GetDescription().starts_with("inet_pton() failed: ")) << error.GetDescription();
  EXPECT_EQ(error.GetType(), Error::Type::Socket);

  // The cast brings in a type that Parse does not recognise. The error object is reused, so the
  // new description must replace that of the failed inet_pton.
  EXPECT_FALSE(SocketAddress::Parse(static_cast<SocketAddress::Type>(3), "1.2.3.4", 1, &error).has_value());
  EXPECT_EQ(error.GetDescription(), "Unknown address type.");

  EXPECT_EQ(SocketAddress().ToString().view(), "<unknown>");
}

TEST_F(SocketsTest, EchoesThroughOneMultiplexer)
{
  // Nothing to wait for: returns at once even without a time-out.
  EXPECT_FALSE(m_multiplexer->PollEventsWithTimeout(-1));

  const std::shared_ptr<ListenSocket> listener = Listen<Connection>();
  ASSERT_TRUE(listener);
  // The listener reports the port the kernel assigned, not the 0 it was asked for.
  EXPECT_NE(listener->GetLocalAddress().ToString().view(), "127.0.0.1:0");
  EXPECT_TRUE(m_multiplexer->HasAnyOpenSockets());
  EXPECT_FALSE(m_multiplexer->HasAnyClientSockets());

  const std::shared_ptr<Connection> client = Connect<Connection>(*listener);
  ASSERT_TRUE(client);
  // Two entries, since both ends are of type Connection; the accepted count below covers only the
  // server end.
  ASSERT_TRUE(PollUntil([] { return !Connection::s_instances.empty() && Connection::s_instances.size() == 2; }));
  EXPECT_EQ(listener->GetConnectionsAccepted(), 1u);
  EXPECT_TRUE(m_multiplexer->HasAnyClientSockets());

  // The client registered itself during Connect, before any poll could accept its peer, so the
  // server end is entry 1.
  const std::shared_ptr<Connection> server = Connection::s_instances[1];
  server->echo = true;
  EXPECT_EQ(server->GetRemoteAddress().ToString().view(), client->GetLocalAddress().ToString().view());

  ASSERT_TRUE(client->Send("hello, "));
  ASSERT_TRUE(client->Send("cabinet"));
  // TCP keeps no message borders: the two sends may arrive in one read or several, so only the
  // collected text is compared.
  ASSERT_TRUE(PollUntil([&] { return client->received == "hello, cabinet"; })) << client->received;
  EXPECT_EQ(server->received, "hello, cabinet");

  // A second listener on the same port is refused.
  Error error;
  EXPECT_FALSE(m_multiplexer->CreateListenSocket<Connection>(listener->GetLocalAddress(), &error));
  EXPECT_TRUE(error.GetDescription().starts_with("bind() failed: ")) << error.GetDescription();
}

TEST_F(SocketsTest, PeerCloseDisconnectsOnce)
{
  const std::shared_ptr<ListenSocket> listener = Listen<Connection>();
  ASSERT_TRUE(listener);
  const std::shared_ptr<Connection> client = Connect<Connection>(*listener);
  ASSERT_TRUE(client);
  ASSERT_TRUE(PollUntil([] { return Connection::s_instances.size() == 2; }));
  const std::shared_ptr<Connection> server = Connection::s_instances[1];

  // The closing side gets its callback inside Close, so the reason can be checked without a poll.
  // The other side learns of it only through polling.
  server->Close();
  EXPECT_EQ(server->disconnect_reasons, std::vector<std::string>{"Connection explicitly closed."});

  ASSERT_TRUE(PollUntil([&] { return !client->IsConnected(); }));
  EXPECT_EQ(client->disconnect_reasons, std::vector<std::string>{"Connection closed by peer."});
  EXPECT_EQ(client->GetDescriptor(), INVALID_SOCKET_DESCRIPTOR);

  // Closing again, on the side that closed first or on the one that was dropped, must not report a
  // second time.
  client->Close();
  server->Close();
  EXPECT_EQ(client->disconnect_reasons.size(), 1u);
  EXPECT_EQ(server->disconnect_reasons.size(), 1u);
  EXPECT_FALSE(m_multiplexer->HasAnyClientSockets());

  listener->Close();
  // The listener was the last socket open, so polling without a time-out returns at once again.
  EXPECT_FALSE(m_multiplexer->HasAnyOpenSockets());
  EXPECT_FALSE(m_multiplexer->PollEventsWithTimeout(-1));
}

TEST_F(SocketsTest, FullReceiveBufferDropsTheClient)
{
  const std::shared_ptr<ListenSocket> listener = Listen<SmallReceiveConnection>();
  ASSERT_TRUE(listener);
  const std::shared_ptr<Connection> client = Connect<Connection>(*listener);
  ASSERT_TRUE(client);
  ASSERT_TRUE(PollUntil([] { return !SmallReceiveConnection::s_instances.empty(); }));
  const std::shared_ptr<SmallReceiveConnection> server = SmallReceiveConnection::s_instances[0];
  // Set before anything is sent; callbacks run only inside polls, so no data can have been
  // consumed yet.
  server->consume = false;

  // 64 bytes against a receive buffer of 16 that is never emptied: the server end disconnects, and
  // the client sees its peer close.
  ASSERT_TRUE(client->Send(std::string(64, 'x')));
  ASSERT_TRUE(PollUntil([&] { return !server->IsConnected() && !client->IsConnected(); }));
  EXPECT_EQ(server->disconnect_reasons.size(), 1u);
  EXPECT_EQ(client->disconnect_reasons, std::vector<std::string>{"Connection closed by peer."});
}

TEST_F(SocketsTest, WriteBufferSpaceRespectsAllowSmaller)
{
  const std::shared_ptr<ListenSocket> listener = Listen<Connection>();
  ASSERT_TRUE(listener);
  const std::shared_ptr<SmallReceiveConnection> client = Connect<SmallReceiveConnection>(*listener);
  ASSERT_TRUE(client);

  const auto lock = client->GetLock();
  // Asking for 40 returns all the free space, 64 bytes, not just the amount requested.
  ASSERT_EQ(client->AcquireWriteBuffer(40).size(), 64u);
  // With false the 40 bytes stay in the buffer, leaving 64 - 40 = 24. A request for 30 then fails
  // unless less is allowed, and one for 24 just fits.
  client->ReleaseWriteBuffer(40, false);

  EXPECT_TRUE(client->AcquireWriteBuffer(30).empty());
  EXPECT_EQ(client->AcquireWriteBuffer(30, true).size(), 24u);
  EXPECT_EQ(client->AcquireWriteBuffer(24).size(), 24u);

  // The test still holds the lock here, so Close has to work on a thread that already owns it.
  // Afterwards even a request that accepts less gets nothing.
  client->Close();
  EXPECT_TRUE(client->AcquireWriteBuffer(1, true).empty());
}

TEST_F(SocketsTest, PartialSendWaitsForWriteNotification)
{
  const std::shared_ptr<ListenSocket> listener = Listen<Connection>();
  ASSERT_TRUE(listener);
  const std::shared_ptr<BigSendConnection> client = Connect<BigSendConnection>(*listener);
  ASSERT_TRUE(client);
  // A small kernel buffer makes the send stop early, so most of the payload waits in the
  // connection's own 1 MiB buffer.
  const int send_buffer = 4096;
  ASSERT_EQ(setsockopt(client->GetDescriptor(), SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof(send_buffer)), 0);

  // Far more than the kernel buffers hold while nobody reads: the send cannot complete at once.
  std::string payload(1024 * 1024, '\0');
  // The letters step by 7 and repeat every 26 bytes, so most lost, doubled or swapped stretches
  // change the text. Index 1 gives 'h', index 4 gives 'c'.
  for (size_t i = 0; i < payload.size(); i++)
    payload[i] = static_cast<char>('a' + (i * 7) % 26);
  ASSERT_TRUE(client->Send(payload));
  // No poll has run since the send, so no write notification can have been delivered.
  EXPECT_EQ(client->write_events, 0);

  // One entry is enough here, as the client is of another type and registers in its own list.
  ASSERT_TRUE(PollUntil([] { return Connection::s_instances.size() == 1; }));
  const std::shared_ptr<Connection> server = Connection::s_instances[0];
  ASSERT_TRUE(PollUntil([&] { return server->received.size() == payload.size(); }));
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 1 MiB.
  EXPECT_TRUE(server->received == payload);
  EXPECT_GE(client->write_events, 1);

  // Everything went out: write notification is off again.
  const int write_events = client->write_events;
  for (int i = 0; i < 5; i++)
    m_multiplexer->PollEventsWithTimeout(1);
  EXPECT_EQ(client->write_events, write_events);
  EXPECT_TRUE(client->IsConnected());
}

// A connection started without waiting is completed, or refused, by a later poll; given up before
// then it reports nothing.
TEST_F(SocketsTest, StartedConnectionsFinishInThePoll)
{
  const std::shared_ptr<ListenSocket> listener = Listen<Connection>();
  ASSERT_TRUE(listener);
  Error error;
  const std::shared_ptr<Connection> client = m_multiplexer->StartConnect<Connection>(listener->GetLocalAddress(), &error);
  ASSERT_TRUE(client) << error.GetDescription();
  // Until a poll completes it, the connection counts as not connected, offers no write space and
  // is in no list.
  EXPECT_FALSE(client->IsConnected());
  EXPECT_TRUE(client->AcquireWriteBuffer(1).empty());
  EXPECT_TRUE(Connection::s_instances.empty());
  ASSERT_TRUE(PollUntil([] { return Connection::s_instances.size() == 2; }));
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(client->GetRemoteAddress().ToString().view(), listener->GetLocalAddress().ToString().view());
  // Both ends are completed by polling, in either order, so the server is whichever entry is not
  // the client.
  const std::shared_ptr<Connection> server =
    Connection::s_instances[Connection::s_instances[0] == client ? 1 : 0];
  ASSERT_TRUE(client->Send("ping"));
  ASSERT_TRUE(PollUntil([&] { return server->received == "ping"; }));

  // Nobody listens any more.
  const SocketAddress gone = listener->GetLocalAddress();
  listener->Close();
  const std::shared_ptr<Connection> refused = m_multiplexer->StartConnect<Connection>(gone, &error);
  ASSERT_TRUE(refused) << error.GetDescription();
  ASSERT_TRUE(PollUntil([&] { return !refused->connect_failures.empty(); }));
  // 111 is ECONNREFUSED on Linux. StartConnect itself succeeds; the refusal arrives in a poll
  // through the failure callback, and no disconnect is reported for a connection that never stood.
  EXPECT_EQ(refused->connect_failures, std::vector<std::string>{"connect() failed: errno 111: Connection refused"});
  EXPECT_TRUE(refused->disconnect_reasons.empty());
  EXPECT_EQ(refused->GetDescriptor(), INVALID_SOCKET_DESCRIPTOR);

  const std::shared_ptr<Connection> abandoned = m_multiplexer->StartConnect<Connection>(gone, &error);
  ASSERT_TRUE(abandoned);
  abandoned->Close();
  // A few polls give a late report the chance to appear before the lists are checked for being
  // empty.
  for (int i = 0; i < 5; i++)
    m_multiplexer->PollEventsWithTimeout(1);
  EXPECT_TRUE(abandoned->connect_failures.empty());
  EXPECT_TRUE(abandoned->disconnect_reasons.empty());
  client->Close();
  server->Close();
  EXPECT_FALSE(m_multiplexer->HasAnyOpenSockets());
}

} // namespace
