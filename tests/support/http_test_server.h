// A small HTTP/1.1 server on 127.0.0.1 for tests, one thread per connection. The test's handler
// answers each request on its connection's thread. Requests and open connections are bounded.
#pragma once

#include "common/types.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace TestSupport {

class HTTPTestServer
{
public:
  // `path` is the request target without its query; `request` the whole request as received.
  using Handler = std::function<void(int fd, const std::string& path, const std::string& request)>;

  explicit HTTPTestServer(Handler handler);
  // Stops accepting, wakes every handler waiting in WaitUntil and joins the connections.
  ~HTTPTestServer();
  HTTPTestServer(const HTTPTestServer&) = delete;
  HTTPTestServer& operator=(const HTTPTestServer&) = delete;

  std::string URL(std::string_view path) const;
  u16 GetPort() const { return m_port; }
  int GetConnectionCount();

  // For handlers: waits, under the server's lock, until `ready` holds; false when the server stops first.
  bool WaitUntil(const std::function<bool()>& ready);
  // For handlers: waits for the given time; false when the server stops first.
  bool Pause(std::chrono::milliseconds duration);
  // Runs `change` under the server's lock and wakes the waiting handlers.
  void Update(const std::function<void()>& change);

  static void Send(int fd, std::string_view data);
  // A complete response that closes the connection.
  static std::string Response(std::string_view status, std::string_view body,
                              std::string_view content_type = "text/plain");

private:
  void AcceptLoop();

  Handler m_handler;
  int m_listen_fd = -1;
  u16 m_port = 0;
  std::thread m_accept_thread;
  std::vector<std::thread> m_connection_threads;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_stopping = false;
  int m_connections = 0;
  int m_open_connections = 0;
};

} // namespace TestSupport
