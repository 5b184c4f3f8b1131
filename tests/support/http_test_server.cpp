/*
 * Accepts loopback connections on one thread and gives each accepted one a thread that reads a
 * single request, calls the handler and closes the socket. One mutex guards the counters and the
 * stop flag; with the condition variable it also lets a test release waiting handlers through
 * Update.
 */
#include "support/http_test_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {
namespace {

// Larger requests are dropped unanswered; so are connections beyond the limit of open ones.
constexpr size_t MAX_REQUEST_BYTES = 1024 * 1024;
constexpr int MAX_OPEN_CONNECTIONS = 64;

bool ReadRequest(int fd, std::string* request)
{
  char buffer[4096];
  size_t head_end = std::string::npos;
  size_t body_length = 0;
  for (;;)
  {
    if (head_end == std::string::npos && (head_end = request->find("\r\n\r\n")) != std::string::npos)
    {
      // Counts the blank line as part of the head: a head of 60 bytes with a Content-Length of 5
      // is complete at 65 bytes. Without that header the request ends with the head.
      head_end += 4;
      const size_t header = request->find("Content-Length: ");
      // A match beyond the head belongs to the body and must not set the length.
      if (header != std::string::npos && header < head_end)
        body_length = std::stoul(request->substr(header + 16));
    }
    if (head_end != std::string::npos && request->size() >= head_end + body_length)
      return true;
    if (request->size() > MAX_REQUEST_BYTES || body_length > MAX_REQUEST_BYTES)
      return false;

    const ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
    if (received <= 0)
      return false;
    request->append(buffer, static_cast<size_t>(received));
  }
}

} // namespace

HTTPTestServer::HTTPTestServer(Handler handler) : m_handler(std::move(handler))
{
  m_listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The address still holds port 0, so the system picks a free port and getsockname reads it back.
  if (bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_listen_fd, 16) != 0 ||
      getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
  {
    ADD_FAILURE() << "test server cannot listen";
  }
  m_port = ntohs(address.sin_port);
  m_accept_thread = std::thread([this] { AcceptLoop(); });
}

HTTPTestServer::~HTTPTestServer()
{
  Update([this] { m_stopping = true; });
  // The accept thread goes first, because it adds to m_connection_threads and the loop below needs
  // that list to stay put.
  m_accept_thread.join();
  for (std::thread& thread : m_connection_threads)
    thread.join();
  close(m_listen_fd);
}

std::string HTTPTestServer::URL(std::string_view path) const
{
  return fmt::format("http://127.0.0.1:{}{}", m_port, path);
}

int HTTPTestServer::GetConnectionCount()
{
  std::unique_lock lock(m_mutex);
  return m_connections;
}

bool HTTPTestServer::WaitUntil(const std::function<bool()>& ready)
{
  std::unique_lock lock(m_mutex);
  // The predicate runs with m_mutex held, so it may read what Update changes but must not call a
  // method that locks again.
  m_cv.wait(lock, [&] { return m_stopping || ready(); });
  return !m_stopping;
}

bool HTTPTestServer::Pause(std::chrono::milliseconds duration)
{
  std::unique_lock lock(m_mutex);
  // An Update during the pause wakes the wait without ending it, as the predicate tests the stop
  // flag alone.
  return !m_cv.wait_for(lock, duration, [this] { return m_stopping; });
}

void HTTPTestServer::Update(const std::function<void()>& change)
{
  {
    std::unique_lock lock(m_mutex);
    change();
  }
  m_cv.notify_all();
}

void HTTPTestServer::Send(int fd, std::string_view data)
{
  send(fd, data.data(), data.size(), MSG_NOSIGNAL);
}

std::string HTTPTestServer::Response(std::string_view status, std::string_view body, std::string_view content_type)
{
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                     content_type, body.size(), body);
}

void HTTPTestServer::AcceptLoop()
{
  for (;;)
  {
    {
      std::unique_lock lock(m_mutex);
      if (m_stopping)
        return;
    }

    pollfd entry = {m_listen_fd, POLLIN, 0};
    // The 20 ms limit brings the loop back to the stop flag even when nobody connects.
    if (poll(&entry, 1, 20) <= 0)
      continue;

    const int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;

    std::unique_lock lock(m_mutex);
    if (m_open_connections >= MAX_OPEN_CONNECTIONS)
    {
      close(fd);
      continue;
    }
    m_connections++;
    m_open_connections++;
    m_connection_threads.emplace_back([this, fd] {
      std::string request;
      if (ReadRequest(fd, &request))
      {
        // For "GET /a?b=1 HTTP/1.1" the path starts at 4 and ends before the '?' at 6, giving
        // "/a".
        const size_t path_start = request.find(' ') + 1;
        const std::string path = request.substr(path_start, request.find_first_of(" ?", path_start) - path_start);
        m_handler(fd, path, request);
      }
      // The socket is closed here whether or not the handler ran, so a handler must not close it.
      close(fd);
      std::unique_lock done(m_mutex);
      m_open_connections--;
    });
  }
}

} // namespace TestSupport
