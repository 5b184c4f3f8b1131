// Downloads through the front end's progress dialog against the downloader alone, and the cost of
// one progress update with the dialog shown. Runs on Qt's offscreen platform.
#include "qt/qthost.h"
#include "qt/qtprogresscallback.h"

#include "common/http_downloader.h"


#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 64 * 1024 * 1024 is 67,108,864 bytes; both download benchmarks compare the received size with it
// and compute their throughput from it.
constexpr size_t BODY_SIZE = 64 * 1024 * 1024;

// Answers every request on 127.0.0.1 with the same 64 MiB body, from its own thread.
class BulkServer
{
public:
  BulkServer() : m_body(BODY_SIZE, 'v')
  {
    // The zeroed address leaves the port at 0, so bind lets the system pick a free one;
    // getsockname then reads the choice back for URL().
    m_listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), length);
    listen(m_listen_fd, 4);
    getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because Serve() uses the listening socket and the body from its first pass on.
    m_thread = std::thread([this] { Serve(); });
  }

  ~BulkServer()
  {
    // The flag comes before the join, or Serve() would never leave its loop; the socket is closed
    // only once no thread polls it any more.
    m_stopping = true;
    m_thread.join();
    close(m_listen_fd);
  }

  std::string URL() const { return fmt::format("http://127.0.0.1:{}/bulk.bin", m_port); }

private:
  void Serve()
  {
    while (!m_stopping)
    {
      pollfd entry = {m_listen_fd, POLLIN, 0};
      // The 20 ms timeout bounds how long an idle server takes to notice m_stopping.
      if (poll(&entry, 1, 20) <= 0)
        continue;
      const int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;

      std::string request;
      char buffer[4096];
      // The blank line that ends the headers can arrive split over two reads, so the search runs
      // over all the text gathered so far.
      while (request.find("\r\n\r\n") == std::string::npos)
      {
        const ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
        if (received <= 0)
          break;
        request.append(buffer, static_cast<size_t>(received));
      }

      const std::string head = fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
        m_body.size());
      SendAll(fd, head.data(), head.size());
      SendAll(fd, m_body.data(), m_body.size());
      close(fd);
    }
  }

  static void SendAll(int fd, const char* data, size_t size)
  {
    while (size > 0)
    {
      // MSG_NOSIGNAL turns a connection closed by the client into an error return instead of a
      // SIGPIPE that would end the process. A call may take only part of the data, hence the loop.
      const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0)
        return;
      data += sent;
      size -= static_cast<size_t>(sent);
    }
  }

  std::string m_body;
  int m_listen_fd = -1;
  u16 m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

// Built on the first call and shared by both download benchmarks; its destructor joins the thread
// at program exit.
BulkServer& Server()
{
  static BulkServer server;
  return server;
}

void BM_DownloadThroughProgressDialog(benchmark::State& state)
{
  for (auto _ : state)
  {
    std::vector<u8> data;
    if (QtHost::DownloadFile(nullptr, QStringLiteral("Benchmark"), Server().URL(), &data) != true ||
        data.size() != BODY_SIZE)
    {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations() * BODY_SIZE));
}
// Wall-clock time, since the server thread's work and waits on the socket don't show in the
// benchmark thread's CPU time.
BENCHMARK(BM_DownloadThroughProgressDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadThroughDownloaderAlone(benchmark::State& state)
{
  for (auto _ : state)
  {
    std::unique_ptr<HTTPDownloader> downloader = HTTPDownloader::Create("Vorlax/bench");
    size_t received = 0;
    // The callback writes to a local by reference, so the wait below must finish before that local
    // is read or goes out of scope.
    downloader->CreateRequest(Server().URL(), [&received](s32, const std::string&, HTTPDownloader::Request::Data data) {
      received = data.size();
    });
    downloader->WaitForAllRequests();
    if (received != BODY_SIZE)
    {
      state.SkipWithError("download failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<s64>(state.iterations() * BODY_SIZE));
}
BENCHMARK(BM_DownloadThroughDownloaderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgressValueWithDialogShown(benchmark::State& state)
{
  QtModalProgressCallback progress(nullptr, 0.0f);
  progress.SetProgressRange(1000000);
  u32 value = 0;
  // Runs from 0 to 999,999 and then starts again at 0, so the value stays below the range and
  // differs from the previous one.
  for (auto _ : state)
    progress.SetProgressValue(value++ % 1000000);
}
BENCHMARK(BM_ProgressValueWithDialogShown)->Unit(benchmark::kMicrosecond);

} // namespace
