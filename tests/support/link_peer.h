// Plain TCP peers for the cabinet link tests: a free loopback port, a blocking client that sends
// what the test writes and tells when the other side closed, and the address a listener is bound
// to as the kernel reports it.
#pragma once

#include "common/types.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace TestSupport {

// A port no one listens on right now (the kernel's choice for a loopback bind).
inline u16 FreeLoopbackPort()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// The IPv4 TCP sockets whose local port (or, with `remote`, remote port) is `port` and whose state
// is `state` (0x0A listening, 0x02 connecting): the local address of each. Asked of the kernel's
// socket diagnostics with the port as the filter, so the answer comes in one pass over the tables;
// /proc/net/tcp is read in pieces and repeats or skips entries while other processes open sockets.
inline std::vector<std::string> KernelSockets(u16 port, unsigned state, bool remote = false)
{
  std::vector<std::string> found;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0)
    return found;
  struct
  {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message = {};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1u << state;
  (remote ? message.request.id.idiag_dport : message.request.id.idiag_sport) = htons(port);
  sockaddr_nl kernel = {};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
      static_cast<ssize_t>(sizeof(message)))
  {
    close(fd);
    return found;
  }
  alignas(nlmsghdr) char buffer[16384];
  for (bool done = false; !done;)
  {
    const ssize_t size = recv(fd, buffer, sizeof(buffer), 0);
    if (size <= 0)
      break;
    size_t left = static_cast<size_t>(size);
    for (const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left))
    {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
      {
        done = true;
        break;
      }
      const inet_diag_msg* socket_info = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      in_addr address;
      address.s_addr = socket_info->id.idiag_src[0];
      char text[INET_ADDRSTRLEN];
      found.emplace_back(inet_ntop(AF_INET, &address, text, sizeof(text)));
    }
  }
  close(fd);
  return found;
}

// The address ("127.0.0.1", "0.0.0.0") a TCP listener on `port` is bound to; empty when none listens.
inline std::string ListeningAddress(u16 port)
{
  const std::vector<std::string> listening = KernelSockets(port, 0x0A);
  return listening.empty() ? std::string() : listening.back();
}

// A loopback listener that never accepts, its one-connection backlog already taken: a connection
// to it waits for an answer that does not come.
class FullListener
{
public:
  FullListener()
  {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    {
      return;
    }
    m_port = ntohs(address.sin_port);
    m_filler = socket(AF_INET, SOCK_STREAM, 0);
    // The kernel queues the filler for accepting once its last handshake packet is through: a
    // connection begun before that would still be answered.
    pollfd queued = {m_listener, POLLIN, 0};
    if (connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || poll(&queued, 1, 10000) != 1)
      m_port = 0;
  }
  ~FullListener()
  {
    close(m_filler);
    close(m_listener);
  }
  u16 Port() const { return m_port; }

private:
  int m_listener = -1;
  int m_filler = -1;
  u16 m_port = 0;
};

class RawPeer
{
public:
  RawPeer() = default;
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  RawPeer(RawPeer&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  ~RawPeer() { Close(); }

  // Connects to 127.0.0.1:`port`, retrying until `timeout` passes.
  bool Connect(u16 port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
      m_fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
      {
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        return true;
      }
      Close();
      poll(nullptr, 0, 10);
    }
    return false;
  }
  void Close()
  {
    if (m_fd >= 0)
      close(m_fd);
    m_fd = -1;
  }
  int Descriptor() const { return m_fd; }

  bool Send(std::span<const u8> bytes) const
  {
    return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool Send(std::initializer_list<u8> bytes) const { return Send(std::span(bytes.begin(), bytes.size())); }

  // Exactly `count` bytes, or nothing when the other side closes or `timeout` passes first.
  std::optional<std::vector<u8>> Receive(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
  {
    std::vector<u8> bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count)
    {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry = {m_fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      u8 chunk[4096];
      const ssize_t got = recv(m_fd, chunk, std::min(sizeof(chunk), count - bytes.size()), 0);
      if (got <= 0)
        return std::nullopt;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
  }

  // True once the other side has closed the connection (everything it sent before is skipped),
  // false when it is still open after `timeout`.
  bool ClosedWithin(std::chrono::milliseconds timeout = std::chrono::seconds(10))
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry = {m_fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
        return false;
      u8 chunk[4096];
      const ssize_t got = recv(m_fd, chunk, sizeof(chunk), 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
        return true;
    }
  }

  // Closed by the other side, without waiting; what it sent before is skipped.
  bool HasClosed()
  {
    u8 chunk[4096];
    for (;;)
    {
      const ssize_t got = recv(m_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
        return true;
      if (got < 0)
        return false;
    }
  }

  // Bytes waiting to be read, without waiting.
  size_t Available() const
  {
    u8 chunk[8192];
    const ssize_t got = recv(m_fd, chunk, sizeof(chunk), MSG_PEEK | MSG_DONTWAIT);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }

  // Still open, without waiting.
  bool IsOpen() const
  {
    u8 byte;
    const ssize_t got = recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && errno == EAGAIN);
  }

private:
  int m_fd = -1;
};

} // namespace TestSupport
