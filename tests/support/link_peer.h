// Plain TCP peers for the cabinet link tests: a free loopback port, a blocking client that sends
// what the test writes and tells when the other side closed, and the address a listener is bound
// to as the kernel reports it.
#pragma once

#include "common/types.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

// The IPv4 TCP sockets of /proc/net/tcp whose local port (or, with `remote`, remote port) is `port`
// and whose state is `state` (0x0A listening, 0x02 connecting): the local address of each.
inline std::vector<std::string> KernelSockets(u16 port, unsigned state, bool remote = false)
{
  std::vector<std::string> found;
  std::FILE* file = std::fopen("/proc/net/tcp", "r");
  if (!file)
    return found;
  char line[512];
  while (std::fgets(line, sizeof(line), file))
  {
    unsigned slot, local, local_port, peer, peer_port, st;
    if (std::sscanf(line, " %u: %8X:%4X %8X:%4X %2X", &slot, &local, &local_port, &peer, &peer_port, &st) != 6 ||
        (remote ? peer_port : local_port) != port || st != state)
    {
      continue;
    }
    in_addr address;
    address.s_addr = local; // the file shows the address in memory order
    char text[INET_ADDRSTRLEN];
    found.emplace_back(inet_ntop(AF_INET, &address, text, sizeof(text)));
  }
  std::fclose(file);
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
    if (connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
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
