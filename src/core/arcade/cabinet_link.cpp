// The cabinet link over TCP: cabinet 1 listens (on 127.0.0.1 unless remote cabinets are allowed)
// and relays; the others connect to it without blocking. Messages carry a 16-bit little-endian
// length (1..0x4010) and a type: a hello naming the cabinet and the session, the connected mask, or a
// data message with its source and destination. Everything but the two queues runs on the link's
// own thread, around its own socket multiplexer.
#include "core/arcade/cabinet_link.h"
#include "core/arcade/cabinet_link_policy.h"
#include "core/arcade/cabinet_link_private.h"
#include "core/settings.h"

#include "common/error.h"
#include "common/log.h"
#include "common/sockets.h"
#include "common/threading.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

LOG_CHANNEL(ArcadeLink);

namespace Arcade::Link {
namespace {

// Counts the type byte and the body, not the two length bytes. The largest data message needs 1 +
// 2 + 16,384 = 16,387, which fits below this 16,400.
constexpr u32 MAX_LENGTH = 0x4010;
constexpr u32 MAX_QUEUE = 4096;
constexpr u32 MAX_PENDING = 4;
// Must stay larger than 2 + MAX_LENGTH = 16,402 bytes: PeerMessages waits until a message is
// complete in the read buffer, so one that could not fit would never be handled.
constexpr size_t PEER_BUFFER_SIZE = 0x40000;
constexpr u8 TYPE_HELLO = 1, TYPE_MASK = 2, TYPE_DATA = 3;
constexpr u8 VERSION = 1;
constexpr char MAGIC[4] = {'V', 'X', 'L', 'K'};
constexpr u64 SECOND = 1'000'000'000;
constexpr u64 HELLO_LIMIT = 5 * SECOND;
constexpr s32 POLL_MS = 1;

struct Message
{
  u8 cabinet; // the source when received, the destination when sent
  std::vector<u8> bytes;
};

class NetworkTransport;

// The transport whose link thread this is; the peer sockets its multiplexer creates belong to it.
thread_local NetworkTransport* s_transport = nullptr;

// One TCP connection of the link. It frames what is sent and hands its events to the transport
// that was current on the thread when it was built; it holds no link state beyond the cabinet
// number and the connection time.
class PeerSocket final : public BufferedStreamSocket
{
public:
  PeerSocket(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
    : BufferedStreamSocket(multiplexer, descriptor, PEER_BUFFER_SIZE, PEER_BUFFER_SIZE), m_transport(s_transport)
  {
  }

  u8 cabinet = 0; // 0 until its hello (cabinet 1 on a joining cabinet)
  u64 connected_at = 0;

  // Writes one message (length, type, head bytes, payload) and sends it at once; false, writing
  // nothing, when the send buffer lacks room.
  bool SendMessage(u8 type, std::initializer_list<u8> head, std::span<const u8> payload = {})
  {
    const auto lock = GetLock();
    // The length leaves out its own two bytes. A mask of 0x03 has length 1 + 1 + 0 = 2 and goes
    // out as 02 00 02 03.
    const size_t length = 1 + head.size() + payload.size();
    const std::span<u8> space = AcquireWriteBuffer(2 + length);
    if (space.empty())
      return false;
    space[0] = static_cast<u8>(length);
    space[1] = static_cast<u8>(length >> 8);
    space[2] = type;
    std::copy(head.begin(), head.end(), space.begin() + 3);
    std::copy(payload.begin(), payload.end(), space.begin() + 3 + head.size());
    ReleaseWriteBuffer(2 + length);
    return true;
  }
  // A received message relayed as it came.
  bool SendRaw(std::span<const u8> bytes)
  {
    const auto lock = GetLock();
    const std::span<u8> space = AcquireWriteBuffer(bytes.size());
    if (space.empty())
      return false;
    std::copy(bytes.begin(), bytes.end(), space.begin());
    ReleaseWriteBuffer(bytes.size());
    return true;
  }

protected:
  void OnConnected() override;
  void OnDisconnected(const Error& error) override;
  void OnConnectFailed(const Error& error) override;
  void OnRead() override;

private:
  NetworkTransport* m_transport;
};

// Callers and the link thread meet at the two queues, under m_mutex, and at the atomic mask and
// stop flag; the sockets belong to whichever thread runs the turns. A turn drains the send queue
// into the sockets, and the peer callbacks fill the receive queue during its poll.
class NetworkTransport final : public PolledTransport
{
  friend PeerSocket;

public:
  // With `own_thread` the link runs on a thread of its own; otherwise each Poll does one of its turns.
  NetworkTransport(u8 cabinet, std::string session, std::string server, u16 port, bool allow_remote,
                   LinkClock clock, bool own_thread)
    : m_cabinet(cabinet), m_session(std::move(session)), m_server(std::move(server)), m_port(port),
      m_allow_remote(allow_remote), m_mask(OwnBit()), m_clock(std::move(clock))
  {
    // Started in the body and not in the initializer list: m_thread is declared before m_stop, the
    // queues and the socket state, which ThreadMain uses at once.
    if (own_thread)
      m_thread = std::thread([this]() { ThreadMain(); });
    else
      Start();
  }
  ~NetworkTransport() override
  {
    if (m_thread.joinable())
    {
      m_stop.store(true);
      m_thread.join();
    }
    else if (m_multiplexer)
    {
      Stop();
    }
  }

  u8 GetCabinetID() const override { return m_cabinet; }
  u32 GetConnectedMask() const override { return m_mask.load(std::memory_order_relaxed); }
  void Send(u8 destination, std::span<const u8> message) override;
  bool Receive(u8* source, std::vector<u8>* message) override;
  bool Poll(s32 milliseconds) override;

private:
  u32 OwnBit() const { return 1u << (m_cabinet - 1); }
  u64 Now() const { return m_clock(); }

  void ThreadMain();
  // The multiplexer; false (logged) when it cannot be made.
  bool Start();
  // One turn: the connection kept up, the queued messages sent, the sockets polled for up to
  // `milliseconds`; true when the poll dispatched anything.
  bool Turn(s32 milliseconds);
  // Every socket closed and the multiplexer gone.
  void Stop();
  void UpdateConnection();
  void CloseSilentNewcomers();
  void SendOutgoing();
  std::shared_ptr<PeerSocket> FindPeer(u8 cabinet) const;
  void QueueReceived(u8 source, std::span<const u8> payload);
  void BroadcastConnectedMask();
  bool RemovePeer(const PeerSocket* peer);

  // Peer callbacks, on the link thread with the peer's lock held.
  void PeerConnected(PeerSocket& peer);
  void PeerDisconnected(PeerSocket& peer, const Error& error);
  void PeerConnectFailed(const Error& error);
  void PeerMessages(PeerSocket& peer);
  // False when the connection was closed.
  bool PeerMessage(PeerSocket& peer, std::span<const u8> message);
  bool PeerHello(PeerSocket& peer, std::span<const u8> body);

  const u8 m_cabinet;
  const std::string m_session;
  const std::string m_server;
  const u16 m_port;
  const bool m_allow_remote;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<u32> m_mask;
  std::mutex m_mutex;
  std::deque<Message> m_send_queue;
  std::deque<Message> m_receive_queue;
  bool m_send_warning_given = false;
  const LinkClock m_clock;

  // Link thread only.
  std::unique_ptr<SocketMultiplexer> m_multiplexer;
  std::deque<Message> m_outgoing;
  std::shared_ptr<ListenSocket> m_listener;
  std::vector<std::shared_ptr<PeerSocket>> m_peers;
  std::shared_ptr<PeerSocket> m_connecting;
  u64 m_next_attempt = 0;
  bool m_connection_warning_given = false;
  bool m_refusal_warning_given = false;
  bool m_crowd_warning_given = false;
  // True on a joining cabinet from the first mask until the connection ends: the mask is the sign
  // that cabinet 1 took the hello.
  bool m_linked = false;
};

void PeerSocket::OnConnected()
{
  if (m_transport)
    m_transport->PeerConnected(*this);
}

void PeerSocket::OnDisconnected(const Error& error)
{
  if (m_transport)
    m_transport->PeerDisconnected(*this, error);
}

void PeerSocket::OnConnectFailed(const Error& error)
{
  if (m_transport)
    m_transport->PeerConnectFailed(error);
}

void PeerSocket::OnRead()
{
  if (m_transport)
    m_transport->PeerMessages(*this);
}

void NetworkTransport::Send(u8 destination, std::span<const u8> message)
{
  // The range checks come before the shift, which needs a destination of 1 to 4. With a mask of
  // 0x05 on cabinet 1, a message for 3 passes (bit 2) and one for 2 is dropped.
  if (message.empty() || message.size() > MAX_MESSAGE_SIZE || destination == m_cabinet || destination == 0 ||
      destination > MAX_CABINETS || !(GetConnectedMask() & (1u << (destination - 1))))
  {
    return;
  }
  std::lock_guard lock(m_mutex);
  if (m_send_queue.size() >= MAX_QUEUE)
  {
    if (!m_send_warning_given)
    {
      m_send_warning_given = true;
      WARNING_LOG("System link send queue full; dropping messages");
    }
    return;
  }
  m_send_queue.push_back({destination, std::vector<u8>(message.begin(), message.end())});
}

bool NetworkTransport::Receive(u8* source, std::vector<u8>* message)
{
  std::lock_guard lock(m_mutex);
  if (m_receive_queue.empty())
    return false;
  *source = m_receive_queue.front().cabinet;
  *message = std::move(m_receive_queue.front().bytes);
  m_receive_queue.pop_front();
  return true;
}

void NetworkTransport::ThreadMain()
{
  Threading::SetNameOfCurrentThread("CabinetLink");
  if (!Start())
    return;
  // Set before the first turn because PeerSocket's constructor reads it; a socket created earlier
  // would have no transport to report to.
  s_transport = this;
  while (!m_stop.load())
  {
    // An idle turn is followed by a short sleep, so the loop cannot spin if the poll returns
    // early; a turn that handled something is followed by the next at once.
    if (!Turn(POLL_MS))
      std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(POLL_MS));
  }
  Stop();
  s_transport = nullptr;
}

bool NetworkTransport::Start()
{
  Error error;
  if (!Sockets::InitializeWinsock(&error) || !(m_multiplexer = SocketMultiplexer::Create(&error)))
  {
    ERROR_LOG("System link socket multiplexer failed: {}", error.GetDescription());
    return false;
  }
  INFO_LOG("System link cabinet {} session '{}' {} {}:{}", m_cabinet, EscapePeerText(m_session),
           m_cabinet == 1 ? "hosting on port" : "connecting to", m_cabinet == 1 ? ListenAddressText(m_allow_remote) : m_server,
           m_port);
  return true;
}

bool NetworkTransport::Poll(s32 milliseconds)
{
  if (!m_multiplexer)
    return false;
  // Put back afterwards, so that several transports can be polled on one thread and a new socket
  // still finds the one whose turn created it.
  NetworkTransport* const previous = std::exchange(s_transport, this);
  const bool dispatched = Turn(milliseconds);
  s_transport = previous;
  return dispatched;
}

bool NetworkTransport::Turn(s32 milliseconds)
{
  UpdateConnection();
  {
    // The lock covers the move alone, so Send does not wait for socket work. New messages go
    // behind those an earlier turn held back, which keeps their order.
    std::lock_guard lock(m_mutex);
    std::move(m_send_queue.begin(), m_send_queue.end(), std::back_inserter(m_outgoing));
    m_send_queue.clear();
  }
  SendOutgoing();
  return m_multiplexer->PollEventsWithTimeout(milliseconds);
}

void NetworkTransport::Stop()
{
  // The peers leave the list first, so closing them reports nothing.
  std::vector<std::shared_ptr<PeerSocket>> peers = std::move(m_peers);
  m_peers.clear();
  for (const std::shared_ptr<PeerSocket>& peer : peers)
    peer->Close();
  peers.clear();
  m_connecting.reset();
  m_listener.reset();
  m_multiplexer->CloseAll();
  m_multiplexer.reset();
}

void NetworkTransport::UpdateConnection()
{
  const u64 now = Now();
  // Done before the check of m_next_attempt, which spaces listening and connecting and must not
  // delay the five-second limit.
  if (m_cabinet == 1)
    CloseSilentNewcomers();
  if (now < m_next_attempt)
    return;
  Error error;
  if (m_cabinet == 1)
  {
    if (m_listener)
      return;
    if (const std::optional<SocketAddress> address = ListenAddress(m_allow_remote, m_port, &error))
      m_listener = m_multiplexer->CreateListenSocket<PeerSocket>(*address, &error);
    if (m_listener)
    {
      INFO_LOG("System link listening on {}", m_listener->GetLocalAddress().ToString().view());
      return;
    }
    m_next_attempt = now + SECOND;
    if (!m_connection_warning_given)
    {
      m_connection_warning_given = true;
      ERROR_LOG("System link failed to listen on port {}: {}", m_port, error.GetDescription());
    }
    return;
  }

  if (!m_peers.empty() || m_connecting)
    return;
  if (const std::optional<SocketAddress> address =
        SocketAddress::Parse(SocketAddress::Type::IPv4, m_server.c_str(), m_port, &error))
  {
    m_connecting = m_multiplexer->StartConnect<PeerSocket>(*address, &error);
  }
  if (!m_connecting)
    PeerConnectFailed(error);
}

// A newcomer that has not said hello within five seconds goes.
void NetworkTransport::CloseSilentNewcomers()
{
  const u64 now = Now();
  // Gathered first and closed after: Close can lead through PeerDisconnected to RemovePeer, which
  // erases from m_peers and would break the loop over it. A peer connected at 2 s with no hello
  // goes in the first turn at 7 s or later.
  std::vector<std::shared_ptr<PeerSocket>> silent;
  for (const std::shared_ptr<PeerSocket>& peer : m_peers)
  {
    if (peer->cabinet == 0 && now - peer->connected_at >= HELLO_LIMIT)
      silent.push_back(peer);
  }
  for (const std::shared_ptr<PeerSocket>& peer : silent)
  {
    INFO_LOG("System link closing {}: no hello within 5 seconds", peer->GetRemoteAddress().ToString().view());
    peer->Close();
  }
}

void NetworkTransport::SendOutgoing()
{
  while (!m_outgoing.empty())
  {
    // A send that fails closes its peer; losing cabinet 1 also empties this queue.
    Message message = std::move(m_outgoing.front());
    m_outgoing.pop_front();
    const std::shared_ptr<PeerSocket> peer =
      (m_cabinet == 1) ? FindPeer(message.cabinet) : (m_peers.empty() ? nullptr : m_peers[0]);
    // Three ends are possible: sent, dropped because the peer is missing or closed, or put back at
    // the front because a connected peer has no room. Later messages then wait too, whatever their
    // destination, so the order holds.
    if (peer && !peer->SendMessage(TYPE_DATA, {m_cabinet, message.cabinet}, message.bytes) && peer->IsConnected())
    {
      // A full send buffer holds the queue back.
      m_outgoing.push_front(std::move(message));
      return;
    }
  }
}

std::shared_ptr<PeerSocket> NetworkTransport::FindPeer(u8 cabinet) const
{
  for (const std::shared_ptr<PeerSocket>& peer : m_peers)
  {
    if (peer->cabinet == cabinet && peer->IsConnected())
      return peer;
  }
  return nullptr;
}

bool NetworkTransport::RemovePeer(const PeerSocket* peer)
{
  const auto it = std::find_if(m_peers.begin(), m_peers.end(), [peer](const auto& p) { return p.get() == peer; });
  if (it == m_peers.end())
    return false;
  m_peers.erase(it);
  return true;
}

void NetworkTransport::QueueReceived(u8 source, std::span<const u8> payload)
{
  std::lock_guard lock(m_mutex);
  // When the queue is full the newest message is dropped without a log line; those already waiting
  // stay in order.
  if (m_receive_queue.size() < MAX_QUEUE)
    m_receive_queue.push_back({source, std::vector<u8>(payload.begin(), payload.end())});
}

void NetworkTransport::BroadcastConnectedMask()
{
  // Rebuilt from the peer list, so it cannot drift from it. With cabinets 2 and 4 joined it is
  // 0x01 | 0x02 | 0x08 = 0x0B; newcomers without a hello add nothing.
  u32 mask = OwnBit();
  for (const std::shared_ptr<PeerSocket>& peer : m_peers)
    mask |= peer->cabinet ? (1u << (peer->cabinet - 1)) : 0;
  if (mask != m_mask.load())
    INFO_LOG("System link cabinets connected: mask {:02X}", mask);
  m_mask.store(mask);
  // A failed send closes its peer, which leaves the list (and broadcasts again): walk a copy.
  const std::vector<std::shared_ptr<PeerSocket>> peers = m_peers;
  for (const std::shared_ptr<PeerSocket>& peer : peers)
  {
    if (peer->cabinet != 0)
      peer->SendMessage(TYPE_MASK, {static_cast<u8>(mask)});
  }
}

void NetworkTransport::PeerConnected(PeerSocket& peer)
{
  Error error;
  // Without this, TCP may hold a small message back to join it with later ones. A failure here is
  // ignored; the connection works either way.
  peer.SetNagleBuffering(false, &error);
  const std::shared_ptr<PeerSocket> self = std::static_pointer_cast<PeerSocket>(peer.shared_from_this());
  peer.connected_at = Now();
  if (m_cabinet != 1)
  {
    // The one connection, to cabinet 1: say hello.
    m_connecting.reset();
    peer.cabinet = 1;
    // Listed before the hello is sent, so that a send that closes the connection finds it in
    // PeerDisconnected and a retry is set.
    m_peers.push_back(self);
    // The session takes the rest of the message and has no length of its own. A session of 3
    // characters gives length 1 + 6 + 3 = 10.
    peer.SendMessage(TYPE_HELLO, {static_cast<u8>(MAGIC[0]), static_cast<u8>(MAGIC[1]), static_cast<u8>(MAGIC[2]),
                                  static_cast<u8>(MAGIC[3]), VERSION, m_cabinet},
                     std::span(reinterpret_cast<const u8*>(m_session.data()), m_session.size()));
    return;
  }

  const size_t waiting = std::count_if(m_peers.begin(), m_peers.end(), [](const auto& p) { return p->cabinet == 0; });
  if (!IsPeerAllowed(peer.GetRemoteAddress(), m_allow_remote) || waiting >= MAX_PENDING)
  {
    if (!m_crowd_warning_given)
    {
      m_crowd_warning_given = true;
      WARNING_LOG("System link refused connection from {}", peer.GetRemoteAddress().ToString().view());
    }
    peer.Close();
    return;
  }
  m_peers.push_back(self);
}

void NetworkTransport::PeerDisconnected(PeerSocket& peer, const Error& error)
{
  if (!RemovePeer(&peer))
    return;
  if (m_cabinet == 1)
  {
    if (peer.cabinet != 0)
      INFO_LOG("System link cabinet {} disconnected: {}", peer.cabinet, error.GetDescription());
    BroadcastConnectedMask();
    return;
  }
  // A connection that ends before any mask came is taken as a refusal, since cabinet 1 closes on a
  // hello it does not accept.
  if (m_linked)
  {
    INFO_LOG("System link cabinet 1 disconnected: {}", error.GetDescription());
  }
  else if (!m_connection_warning_given)
  {
    m_connection_warning_given = true;
    WARNING_LOG("System link cabinet 1 refused this cabinet; check the cabinet ID and that both run the same game");
  }
  m_linked = false;
  // Messages meant for the lost link are not kept for the next one. With the mask down to this
  // cabinet's own bit, Send drops new ones until cabinet 1 answers again.
  m_outgoing.clear();
  m_mask.store(OwnBit());
  m_next_attempt = Now() + SECOND;
}

void NetworkTransport::PeerConnectFailed(const Error& error)
{
  m_connecting.reset();
  m_next_attempt = Now() + SECOND;
  if (!m_connection_warning_given)
  {
    m_connection_warning_given = true;
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "UpdateConnection", "System link cannot reach cabinet 1 at {}:{}: {}",
                       m_server, m_port, error.GetDescription());
  }
}

void NetworkTransport::PeerMessages(PeerSocket& peer)
{
  const std::span<const u8> buffer = peer.AcquireReadBuffer();
  size_t used = 0;
  // One read may bring several messages or part of one. With 10 bytes buffered and a first message
  // of length 2, 4 bytes are used and the other 6 are looked at next.
  while (peer.IsConnected() && buffer.size() - used >= 2)
  {
    const u32 length = buffer[used] | (buffer[used + 1] << 8);
    // Length 0 would leave no type byte for PeerMessage to read. The bytes 10 40 give 0x4010, the
    // largest accepted. After a bad length there is no way to find the next message, so the
    // connection ends.
    if (length == 0 || length > MAX_LENGTH)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "OnRead", "Invalid link message from {}; closing connection",
                         peer.GetRemoteAddress().ToString().view());
      peer.Close();
      return;
    }
    if (buffer.size() - used - 2 < length)
      break;
    const std::span<const u8> message = buffer.subspan(used, 2 + length);
    used += 2 + length;
    if (!PeerMessage(peer, message))
      return;
  }
  // Checked again because a handled message can close the peer and still return true, as when the
  // mask sent in answer to a hello fails.
  if (peer.IsConnected())
    peer.ReleaseReadBuffer(used);
}

bool NetworkTransport::PeerMessage(PeerSocket& peer, std::span<const u8> message)
{
  const u8 type = message[2];
  const std::span<const u8> body = message.subspan(3);
  // Data needs source, destination and at least one payload byte. Data from a peer that has not
  // said hello fails this test and is ignored at the end.
  if (type == TYPE_DATA && peer.cabinet != 0 && body.size() > 2)
  {
    const u8 source = body[0], destination = body[1];
    // On cabinet 1 a peer may name only itself as the source. The others receive relayed data,
    // where the source can differ from the peer, and take it as it stands.
    if (m_cabinet == 1 && source != peer.cabinet)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "OnRead", "Invalid link message from {}; closing connection",
                         peer.GetRemoteAddress().ToString().view());
      peer.Close();
      return false;
    }
    if (destination == m_cabinet)
      QueueReceived(source, body.subspan(2));
    else if (m_cabinet == 1 && destination != peer.cabinet)
    {
      // A relayed message is dropped when the target is absent or has no room; unlike cabinet 1's
      // own messages it is not kept for another turn.
      if (const std::shared_ptr<PeerSocket> target = FindPeer(destination))
        target->SendRaw(message);
    }
    return true;
  }
  if (type == TYPE_MASK && m_cabinet != 1 && body.size() == 1)
  {
    // Four bits for four cabinets, and this cabinet's own bit stays set whatever arrives: on
    // cabinet 3, 0xF3 becomes 0x03 | 0x04 = 0x07.
    const u32 mask = (body[0] & 0xF) | OwnBit();
    if (mask != m_mask.load())
      INFO_LOG("System link cabinets connected: mask {:02X}", mask);
    m_mask.store(mask);
    m_linked = true;
    m_connection_warning_given = false;
    return true;
  }
  if (type == TYPE_HELLO)
    return PeerHello(peer, body);
  return true;
}

bool NetworkTransport::PeerHello(PeerSocket& peer, std::span<const u8> body)
{
  // The size is tested before the bytes are read: 4 of magic, the version and the cabinet. What
  // follows is the session, which may be empty. A second hello on one connection closes it.
  if (m_cabinet != 1 || peer.cabinet != 0 || body.size() < 6 || std::memcmp(body.data(), MAGIC, 4) != 0)
  {
    peer.Close();
    return false;
  }
  const u8 version = body[4], cabinet = body[5];
  const std::string_view session(reinterpret_cast<const char*>(body.data() + 6), body.size() - 6);
  // FindPeer comes after the range check and makes a number already in use a refusal: the first
  // holder keeps it.
  if (version != VERSION || session != m_session || cabinet < 2 || cabinet > MAX_CABINETS || FindPeer(cabinet))
  {
    if (!m_refusal_warning_given)
    {
      m_refusal_warning_given = true;
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "PeerMessage", "System link refused cabinet {} session '{}' version {} from {}",
                         cabinet, EscapePeerText(session), version, peer.GetRemoteAddress().ToString().view());
    }
    peer.Close();
    return false;
  }
  m_refusal_warning_given = false;
  // Set before the broadcast, so that the mask counts the new cabinet and is sent to it as well;
  // that is how it learns it was accepted.
  peer.cabinet = cabinet;
  INFO_LOG("System link cabinet {} joined from {}", cabinet, peer.GetRemoteAddress().ToString().view());
  BroadcastConnectedMask();
  return true;
}

u64 SteadyNanoseconds()
{
  return static_cast<u64>(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::unique_ptr<NetworkTransport> MakeTransport(std::string_view link_name, LinkClock clock, bool own_thread)
{
  if (!g_settings.system_link_enabled)
    return nullptr;
  const u8 cabinet = std::clamp<u8>(g_settings.system_link_cabinet_id, 1, Transport::MAX_CABINETS);
  std::string server = g_settings.system_link_server_address.empty() ? std::string("127.0.0.1") :
                                                                        g_settings.system_link_server_address;
  // The link name becomes the session, so cabinets join only when theirs is byte for byte the same
  // as cabinet 1's.
  return std::make_unique<NetworkTransport>(cabinet, std::string(link_name), std::move(server),
                                            g_settings.system_link_port, RemoteCabinetsAllowed(), std::move(clock),
                                            own_thread);
}

} // namespace

std::unique_ptr<Transport> CreateTransport(std::string_view link_name)
{
  return CreateTransport(link_name, &SteadyNanoseconds);
}

std::unique_ptr<Transport> CreateTransport(std::string_view link_name, LinkClock clock)
{
  return MakeTransport(link_name, std::move(clock), true);
}

std::unique_ptr<PolledTransport> CreatePolledTransport(std::string_view link_name, LinkClock clock)
{
  return MakeTransport(link_name, std::move(clock), false);
}

} // namespace Arcade::Link
