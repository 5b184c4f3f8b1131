// The cabinet link over TCP: cabinet 1 listens (on 127.0.0.1 unless remote cabinets are allowed)
// and relays; the others connect to it without blocking. Frames carry a 16-bit little-endian
// length (1..0x4010) and a type: a hello naming the cabinet and the link, the connected mask, or
// a data message with its source and destination. Peers, frames and queues are bounded; whatever
// breaks the rules closes the connection.
#include "core/arcade/cabinet_link.h"
#include "core/settings.h"

#include "common/log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

LOG_CHANNEL(ArcadeLink);

namespace Arcade::Link
{
namespace
{

constexpr u32 MAX_FRAME = 0x4010;
constexpr u32 MAX_QUEUE = 4096;
constexpr u32 MAX_PEERS = 3;
constexpr u32 MAX_PENDING = 4;
constexpr size_t MAX_PEER_BUFFER = 0x40000;
constexpr u8 FRAME_HELLO = 1, FRAME_MASK = 2, FRAME_DATA = 3;
constexpr u8 VERSION = 1;
constexpr char MAGIC[4] = {'V', 'X', 'L', 'K'};
constexpr auto HELLO_TIMEOUT = std::chrono::seconds(5);
constexpr auto RETRY_DELAY = std::chrono::seconds(1);
constexpr int POLL_MS = 1;
using Clock = std::chrono::steady_clock;

struct Peer
{
  int fd = -1;
  u8 cabinet = 0; // 0 until its hello
  bool connecting = false;
  Clock::time_point since;
  std::vector<u8> in;
  std::vector<u8> out;
};

struct Message
{
  u8 cabinet; // source on receipt, destination when sending
  std::vector<u8> bytes;
};

bool SetNonBlocking(int fd)
{
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void AppendFrame(std::vector<u8>& out, std::initializer_list<u8> head, std::span<const u8> payload)
{
  const size_t length = head.size() + payload.size();
  out.push_back(static_cast<u8>(length));
  out.push_back(static_cast<u8>(length >> 8));
  out.insert(out.end(), head);
  out.insert(out.end(), payload.begin(), payload.end());
}

class SocketTransport final : public Transport
{
public:
  SocketTransport(std::string session, u8 cabinet, u16 port, std::string server, bool allow_remote)
    : m_session(std::move(session)), m_cabinet(cabinet), m_port(port), m_server(std::move(server)),
      m_allow_remote(allow_remote)
  {
    if (m_cabinet == 1)
      m_mask = 1;
    m_thread = std::thread([this]() { ThreadMain(); });
  }
  ~SocketTransport() override
  {
    m_stop = true;
    m_thread.join();
    for (Peer& peer : m_peers)
      close(peer.fd);
    if (m_listener >= 0)
      close(m_listener);
  }

  u8 GetCabinetID() const override { return m_cabinet; }
  u32 GetConnectedMask() const override { return m_mask.load(); }
  void Send(u8 destination, std::span<const u8> message) override
  {
    if (message.empty() || message.size() > MAX_MESSAGE_SIZE || destination == m_cabinet)
      return;
    std::lock_guard lock(m_mutex);
    if (m_send.size() < MAX_QUEUE)
      m_send.push_back({destination, std::vector<u8>(message.begin(), message.end())});
  }
  bool Receive(u8* source, std::vector<u8>* message) override
  {
    std::lock_guard lock(m_mutex);
    if (m_received.empty())
      return false;
    *source = m_received.front().cabinet;
    *message = std::move(m_received.front().bytes);
    m_received.pop_front();
    return true;
  }

private:
  void ThreadMain();
  void Listen();
  void Accept();
  void Connect();
  void Drop(size_t index);
  bool HandleFrame(Peer& peer, std::span<const u8> frame);
  void QueueReceived(u8 source, std::span<const u8> payload);
  void UpdateMask();
  Peer* PeerFor(u8 cabinet);

  std::string m_session;
  u8 m_cabinet;
  u16 m_port;
  std::string m_server;
  bool m_allow_remote;
  std::atomic<u32> m_mask{0};
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::deque<Message> m_send;
  std::deque<Message> m_received;
  // Network thread only.
  std::thread m_thread;
  int m_listener = -1;
  Clock::time_point m_next_attempt;
  std::vector<Peer> m_peers;
};

void SocketTransport::Listen()
{
  m_listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  address.sin_addr.s_addr = htonl(m_allow_remote ? INADDR_ANY : INADDR_LOOPBACK);
  if (m_listener < 0 || !SetNonBlocking(m_listener) ||
      bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_listener, 8) != 0)
  {
    WARNING_LOG("Cabinet link cannot listen on port {}: {}", m_port, std::strerror(errno));
    if (m_listener >= 0)
      close(m_listener);
    m_listener = -1;
    return;
  }
  INFO_LOG("Cabinet link listening on {}:{}", m_allow_remote ? "0.0.0.0" : "127.0.0.1", m_port);
}

void SocketTransport::Accept()
{
  sockaddr_in address = {};
  socklen_t size = sizeof(address);
  const int fd = accept(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
  if (fd < 0)
    return;
  const bool loopback = (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  const size_t pending = std::count_if(m_peers.begin(), m_peers.end(), [](const Peer& p) { return p.cabinet == 0; });
  if ((!m_allow_remote && !loopback) || pending >= MAX_PENDING || m_peers.size() >= MAX_PEERS + MAX_PENDING ||
      !SetNonBlocking(fd))
  {
    close(fd);
    return;
  }
  m_peers.push_back({.fd = fd, .since = Clock::now()});
}

// Cabinets other than 1: one connection to cabinet 1, made without blocking and retried.
void SocketTransport::Connect()
{
  if (!m_peers.empty() || Clock::now() < m_next_attempt)
    return;
  m_next_attempt = Clock::now() + RETRY_DELAY;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(m_port);
  if (inet_pton(AF_INET, m_server.c_str(), &address.sin_addr) != 1)
    return;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || !SetNonBlocking(fd))
  {
    if (fd >= 0)
      close(fd);
    return;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
  {
    close(fd);
    return;
  }
  Peer peer{.fd = fd, .cabinet = 1, .connecting = true, .since = Clock::now()};
  const std::string& session = m_session;
  std::vector<u8> hello(MAGIC, MAGIC + 4);
  hello.push_back(VERSION);
  hello.push_back(m_cabinet);
  hello.insert(hello.end(), session.begin(), session.end());
  AppendFrame(peer.out, {FRAME_HELLO}, hello);
  m_peers.push_back(std::move(peer));
}

void SocketTransport::Drop(size_t index)
{
  close(m_peers[index].fd);
  m_peers.erase(m_peers.begin() + static_cast<std::ptrdiff_t>(index));
  if (m_cabinet == 1)
    UpdateMask();
  else
    m_mask = 0;
}

Peer* SocketTransport::PeerFor(u8 cabinet)
{
  for (Peer& peer : m_peers)
  {
    if (peer.cabinet == cabinet)
      return &peer;
  }
  return nullptr;
}

void SocketTransport::UpdateMask()
{
  u32 mask = 1;
  for (const Peer& peer : m_peers)
    mask |= peer.cabinet ? (1u << (peer.cabinet - 1)) : 0;
  if (mask == m_mask.exchange(mask))
    return;
  for (Peer& peer : m_peers)
  {
    if (peer.cabinet)
      AppendFrame(peer.out, {FRAME_MASK, static_cast<u8>(mask)}, {});
  }
}

void SocketTransport::QueueReceived(u8 source, std::span<const u8> payload)
{
  std::lock_guard lock(m_mutex);
  if (m_received.size() < MAX_QUEUE)
    m_received.push_back({source, std::vector<u8>(payload.begin(), payload.end())});
}

// False closes the connection.
bool SocketTransport::HandleFrame(Peer& peer, std::span<const u8> frame)
{
  const u8 type = frame[0];
  if (m_cabinet == 1 && peer.cabinet == 0)
  {
    // The first frame identifies the peer: the link's hello, a cabinet 2 to 4 not yet bound.
    const std::string_view session(reinterpret_cast<const char*>(frame.data()) + std::min<size_t>(frame.size(), 7),
                                   frame.size() - std::min<size_t>(frame.size(), 7));
    if (type != FRAME_HELLO || frame.size() < 7 || std::memcmp(&frame[1], MAGIC, 4) != 0 || frame[5] != VERSION ||
        frame[6] < 2 || frame[6] > MAX_CABINETS || PeerFor(frame[6]) || session != m_session)
    {
      return false;
    }
    peer.cabinet = frame[6];
    INFO_LOG("Cabinet link: cabinet {} joined", peer.cabinet);
    UpdateMask();
    AppendFrame(peer.out, {FRAME_MASK, static_cast<u8>(m_mask.load())}, {});
    return true;
  }
  if (type == FRAME_MASK && m_cabinet != 1 && frame.size() == 2)
  {
    m_mask = frame[1] & 0xF;
    return true;
  }
  if (type != FRAME_DATA || frame.size() < 4 || frame.size() - 3 > MAX_MESSAGE_SIZE)
    return false;
  const u8 source = frame[1], destination = frame[2];
  const std::span<const u8> payload = frame.subspan(3);
  if (m_cabinet != 1)
  {
    if (destination == m_cabinet)
      QueueReceived(source, payload);
    return true;
  }
  if (source != peer.cabinet)
    return false;
  if (destination == 1)
    QueueReceived(source, payload);
  else if (Peer* target = PeerFor(destination); target && target->out.size() < MAX_PEER_BUFFER)
    AppendFrame(target->out, {FRAME_DATA, source, destination}, payload);
  return true;
}

void SocketTransport::ThreadMain()
{
  pthread_setname_np(pthread_self(), "CabinetLink");
  if (m_cabinet == 1)
    Listen();
  std::vector<pollfd> fds;
  std::array<u8, 0x10000> buffer;
  while (!m_stop)
  {
    if (m_cabinet != 1)
      Connect();

    // Outgoing messages into the peers' buffers; a full buffer holds the queue back.
    {
      std::lock_guard lock(m_mutex);
      while (!m_send.empty())
      {
        const Message& message = m_send.front();
        Peer* peer = (m_cabinet == 1) ? PeerFor(message.cabinet) : (m_peers.empty() ? nullptr : &m_peers[0]);
        if (peer && peer->out.size() + message.bytes.size() + 5 > MAX_PEER_BUFFER)
          break;
        if (peer && (m_cabinet != 1 || peer->cabinet != 0))
          AppendFrame(peer->out, {FRAME_DATA, m_cabinet, message.cabinet}, message.bytes);
        m_send.pop_front();
      }
    }

    fds.clear();
    if (m_listener >= 0)
      fds.push_back({m_listener, POLLIN, 0});
    for (const Peer& peer : m_peers)
      fds.push_back({peer.fd, static_cast<short>(POLLIN | ((peer.connecting || !peer.out.empty()) ? POLLOUT : 0)), 0});
    poll(fds.data(), fds.size(), POLL_MS);

    size_t at = 0;
    if (m_listener >= 0 && (fds[at++].revents & POLLIN))
      Accept();
    for (size_t i = 0; i < m_peers.size() && at < fds.size(); at++)
    {
      Peer& peer = m_peers[i];
      const short events = fds[at].revents;
      bool ok = !(events & (POLLERR | POLLHUP | POLLNVAL)) || (events & POLLIN);
      if (ok && peer.connecting && (events & POLLOUT))
      {
        int error = 0;
        socklen_t size = sizeof(error);
        getsockopt(peer.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        ok = (error == 0);
        peer.connecting = false;
      }
      if (ok && !peer.connecting && !peer.out.empty() && (events & POLLOUT))
      {
        const ssize_t sent = send(peer.fd, peer.out.data(), peer.out.size(), MSG_NOSIGNAL);
        if (sent > 0)
          peer.out.erase(peer.out.begin(), peer.out.begin() + sent);
        else if (sent < 0 && errno != EAGAIN)
          ok = false;
      }
      if (ok && (events & POLLIN))
      {
        const ssize_t got = recv(peer.fd, buffer.data(), buffer.size(), 0);
        if (got <= 0 && !(got < 0 && errno == EAGAIN))
          ok = false;
        else if (got > 0)
          peer.in.insert(peer.in.end(), buffer.begin(), buffer.begin() + got);
      }
      // Whole frames.
      size_t used = 0;
      while (ok && peer.in.size() - used >= 2)
      {
        const u32 length = peer.in[used] | (peer.in[used + 1] << 8);
        if (length == 0 || length > MAX_FRAME)
        {
          ok = false;
          break;
        }
        if (peer.in.size() - used - 2 < length)
          break;
        ok = HandleFrame(peer, std::span<const u8>(&peer.in[used + 2], length));
        used += 2 + length;
      }
      peer.in.erase(peer.in.begin(), peer.in.begin() + static_cast<std::ptrdiff_t>(used));
      if (peer.cabinet == 0 && Clock::now() - peer.since > HELLO_TIMEOUT)
        ok = false;
      if (ok && peer.in.size() <= MAX_PEER_BUFFER)
        i++;
      else
        Drop(i);
    }
  }
}

} // namespace

std::unique_ptr<Transport> CreateTransport(std::string_view link_name)
{
  if (!g_settings.system_link_enabled)
    return nullptr;
  const u8 cabinet = std::clamp<u8>(g_settings.system_link_cabinet_id, 1, Transport::MAX_CABINETS);
  return std::make_unique<SocketTransport>(std::string(link_name), cabinet, g_settings.system_link_port,
                                           g_settings.system_link_server_address,
                                           g_settings.system_link_allow_remote_cabinets);
}

} // namespace Arcade::Link
