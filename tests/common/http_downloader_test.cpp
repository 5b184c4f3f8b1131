#include "common/http_downloader.h"
#include "common/log.h"
#include "common/progress_callback.h"
#include "support/fake_http_clock.h"
#include "support/http_test_server.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The test server's paths:
//   /echo      200 text/plain, the body is the raw request as received
//   /hold      200 once released through Release()
//   /silent    accepts the request and never answers
//   /trickle   200 with ten body bytes, one every 100 ms
//   /nolength  200 without Content-Length, ended by closing the connection
//   /drip      200 with ten body bytes, each once released through Release()
//   /cutoff    200 promising ten body bytes, closed after two
//   /loop      a redirect to itself
//   anything else: 404 "not here"
// The head of a response of ten body bytes.
constexpr std::string_view TEN_BYTES_HEAD =
  "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\n";

class TestHTTPServer
{
public:
  std::string URL(std::string_view path) const { return m_server.URL(path); }
  u16 GetPort() const { return m_server.GetPort(); }
  int GetConnectionCount() { return m_server.GetConnectionCount(); }

  void Release(int count)
  {
    m_server.Update([this, count] { m_releases += count; });
  }

private:
  using Server = TestSupport::HTTPTestServer;

  void Serve(int fd, const std::string& path, const std::string& request)
  {
    if (path == "/echo")
    {
      Server::Send(fd, Server::Response("200 OK", request));
    }
    else if (path == "/hold")
    {
      // One release serves one request: it is taken under the server's lock.
      const bool released = m_server.WaitUntil([this] {
        if (m_releases == 0)
          return false;
        m_releases--;
        return true;
      });
      if (!released)
        return;
      Server::Send(fd, Server::Response("200 OK", "held"));
    }
    else if (path == "/silent")
    {
      m_server.WaitUntil([] { return false; });
    }
    else if (path == "/trickle")
    {
      Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
      for (int i = 0; i < 10; i++)
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Server::Send(fd, std::string_view("0123456789").substr(static_cast<size_t>(i), 1));
      }
    }
    else if (path == "/nolength")
    {
      Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nno length");
    }
    else if (path == "/drip")
    {
      Server::Send(fd, TEN_BYTES_HEAD);
      for (int i = 0; i < 10; i++)
      {
        if (!m_server.WaitUntil([this] { return m_releases > 0 && m_releases--; }))
          return;
        Server::Send(fd, std::string_view("0123456789").substr(static_cast<size_t>(i), 1));
      }
    }
    else if (path == "/cutoff")
    {
      Server::Send(fd, std::string(TEN_BYTES_HEAD) + "01");
    }
    else if (path == "/loop")
    {
      Server::Send(fd, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    else
    {
      Server::Send(fd, Server::Response("404 Not Found", "not here"));
    }
  }

  // Read by the connections, so it is set up before the server starts.
  int m_releases = 0;
  Server m_server{[this](int fd, const std::string& path, const std::string& request) { Serve(fd, path, request); }};
};

struct Result
{
  bool done = false;
  s32 status = 0;
  std::string content_type;
  std::string body;
};

HTTPDownloader::Request::Callback Store(Result* result)
{
  return [result](s32 status, const std::string& content_type, HTTPDownloader::Request::Data data) {
    EXPECT_FALSE(result->done) << "callback called twice";
    result->done = true;
    result->status = status;
    result->content_type = content_type;
    result->body.assign(data.begin(), data.end());
  };
}

class CancellableProgress : public ProgressCallback
{
public:
  void Cancel() { m_cancelled = true; }
};

class HTTPDownloaderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_downloader = HTTPDownloader::Create("VorlaxTest/1.0");
    ASSERT_TRUE(m_downloader);
  }

  bool PollUntil(const std::function<bool()>& done)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      m_downloader->PollRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Polls for a while without expecting anything to change.
  void PollFor(std::chrono::milliseconds duration)
  {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
      m_downloader->PollRequests();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  TestHTTPServer m_server;
  std::unique_ptr<HTTPDownloader> m_downloader;
};

size_t CountOccurrences(const std::string& text, std::string_view needle)
{
  size_t count = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    count++;
  return count;
}

TEST_F(HTTPDownloaderTest, DeliversGetAndPostResponses)
{
  m_downloader->WaitForAllRequests(); // nothing queued: returns at once

  Result get, post, missing, no_length;
  m_downloader->CreateRequest(m_server.URL("/echo"), Store(&get));
  m_downloader->CreatePostRequest(m_server.URL("/echo"), "a=1&b=two", Store(&post));
  m_downloader->CreateRequest(m_server.URL("/missing"), Store(&missing));
  m_downloader->CreateRequest(m_server.URL("/nolength"), Store(&no_length));
  m_downloader->WaitForAllRequests();
  EXPECT_FALSE(m_downloader->HasAnyRequests());

  ASSERT_TRUE(get.done);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.content_type, "text/plain");
  EXPECT_TRUE(get.body.starts_with("GET /echo HTTP/1.1\r\n")) << get.body;
  EXPECT_NE(get.body.find("User-Agent: VorlaxTest/1.0\r\n"), std::string::npos);

  ASSERT_TRUE(post.done);
  EXPECT_EQ(post.status, 200);
  EXPECT_TRUE(post.body.starts_with("POST /echo HTTP/1.1\r\n")) << post.body;
  EXPECT_EQ(CountOccurrences(post.body, "Content-Type:"), 1u) << post.body;
  EXPECT_NE(post.body.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_EQ(post.body.find("Expect:"), std::string::npos);
  EXPECT_TRUE(post.body.ends_with("\r\n\r\na=1&b=two")) << post.body;

  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "not here");

  EXPECT_EQ(no_length.status, 200);
  EXPECT_EQ(no_length.body, "no length");
}

TEST_F(HTTPDownloaderTest, RunsAtMostFourRequestsAtOnce)
{
  Result results[5];
  for (Result& result : results)
    m_downloader->CreateRequest(m_server.URL("/hold"), Store(&result));

  ASSERT_TRUE(PollUntil([&] { return m_server.GetConnectionCount() == 4; }));
  PollFor(std::chrono::milliseconds(100));
  EXPECT_EQ(m_server.GetConnectionCount(), 4);

  m_server.Release(1);
  ASSERT_TRUE(PollUntil([&] { return m_server.GetConnectionCount() == 5; }));
  EXPECT_EQ(std::count_if(std::begin(results), std::end(results), [](const Result& r) { return r.done; }), 1);

  m_server.Release(4);
  m_downloader->WaitForAllRequests();
  for (const Result& result : results)
  {
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "held");
  }
}

TEST_F(HTTPDownloaderTest, TimeOutMeasuresInactivity)
{
  m_downloader->SetTimeout(0.5f);

  Result silent, trickle;
  m_downloader->CreateRequest(m_server.URL("/silent"), Store(&silent));
  m_downloader->CreateRequest(m_server.URL("/trickle"), Store(&trickle));
  m_downloader->WaitForAllRequests();

  EXPECT_EQ(silent.status, HTTPDownloader::STATUS_TIMEOUT);
  EXPECT_TRUE(silent.content_type.empty());
  EXPECT_TRUE(silent.body.empty());

  // One byte every 100 ms for a second: slow, but never idle for the half-second time-out.
  EXPECT_EQ(trickle.status, 200);
  EXPECT_EQ(trickle.body, "0123456789");
}

// A response whose bytes keep coming is still ended at the request-time limit, counted from its start and
// not from its last byte (the time-out of 30 seconds since that byte is far off).
TEST_F(HTTPDownloaderTest, RequestTimeLimitCountsFromTheStart)
{
  TestSupport::FakeHTTPClock clock;
  m_downloader->SetTimeout(30.0f);
  m_downloader->SetMaxRequestTime(5.0f);
  Result result;
  std::string received;
  m_downloader->CreateRequest(m_server.URL("/drip"), Store(&result), nullptr, 0,
                              [&](std::span<const u8> piece) { received.append(piece.begin(), piece.end()); });
  ASSERT_TRUE(PollUntil([&] { return m_server.GetConnectionCount() == 1; }));
  clock.At(4.0);
  m_server.Release(1);
  ASSERT_TRUE(PollUntil([&] { return received.size() == 1; }));
  clock.At(4.999);
  m_downloader->PollRequests();
  EXPECT_FALSE(result.done);
  clock.At(5.0);
  m_downloader->PollRequests();
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.status, HTTPDownloader::STATUS_TIMEOUT);
}

TEST_F(HTTPDownloaderTest, CancellingEndsRunningAndQueuedRequests)
{
  Result results[5];
  for (Result& result : results)
    m_downloader->CreateRequest(m_server.URL("/hold"), Store(&result));
  ASSERT_TRUE(PollUntil([&] { return m_server.GetConnectionCount() == 4; }));
  m_downloader->CancelAllRequests();
  EXPECT_FALSE(m_downloader->HasAnyRequests());
  for (const Result& result : results)
  {
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.status, HTTPDownloader::STATUS_CANCELLED);
  }
  // The queued one was never sent.
  PollFor(std::chrono::milliseconds(50));
  EXPECT_EQ(m_server.GetConnectionCount(), 4);
}

TEST_F(HTTPDownloaderTest, AClosedConnectionAndARedirectLoopAreToldApart)
{
  Result cut, loop;
  m_downloader->CreateRequest(m_server.URL("/cutoff"), Store(&cut));
  m_downloader->CreateRequest(m_server.URL("/loop"), Store(&loop));
  m_downloader->WaitForAllRequests();
  EXPECT_EQ(cut.status, HTTPDownloader::STATUS_CONNECTION_CLOSED);
  EXPECT_EQ(cut.body, "01");
  EXPECT_EQ(loop.status, HTTPDownloader::STATUS_TOO_MANY_REDIRECTS);
}

TEST_F(HTTPDownloaderTest, CancelledProgressCancelsTheRequest)
{
  CancellableProgress progress;
  Result result;
  m_downloader->CreateRequest(m_server.URL("/silent"), Store(&result), &progress);
  ASSERT_TRUE(PollUntil([&] { return m_server.GetConnectionCount() == 1; }));
  EXPECT_FALSE(result.done);

  progress.Cancel();
  m_downloader->PollRequests();
  EXPECT_TRUE(result.done);
  EXPECT_EQ(result.status, HTTPDownloader::STATUS_CANCELLED);
  EXPECT_FALSE(m_downloader->HasAnyRequests());
}

TEST_F(HTTPDownloaderTest, ProgressReportsContentLength)
{
  ProgressCallback progress;
  Result result;
  m_downloader->CreateRequest(m_server.URL("/trickle"), Store(&result), &progress);
  ASSERT_TRUE(PollUntil([&] { return progress.GetProgressValue() > 0; }));
  EXPECT_EQ(progress.GetProgressRange(), 10u);
  m_downloader->WaitForAllRequests();
  EXPECT_EQ(result.status, 200);
}

TEST_F(HTTPDownloaderTest, BodyLimitEndsALongerResponseAsAFailure)
{
  // /trickle sends ten bytes in ten reads: the limit is checked as each one arrives.
  for (const auto& [limit, status, body] : {std::tuple<u64, s32, const char*>{10, 200, "0123456789"},
                                            {9, HTTPDownloader::STATUS_ERROR, ""},
                                            {0, 200, "0123456789"}})
  {
    Result result;
    m_downloader->CreateRequest(m_server.URL("/trickle"), Store(&result), nullptr, limit);
    m_downloader->WaitForAllRequests();
    EXPECT_EQ(result.status, status) << "limit " << limit;
    EXPECT_EQ(result.body.substr(0, std::string_view(body).size()), body) << "limit " << limit;
  }
}

TEST_F(HTTPDownloaderTest, BodyObserverSeesThePiecesBeforeTheCompletion)
{
  Result result;
  std::string observed;
  bool observed_before_completion = false;
  m_downloader->CreateRequest(m_server.URL("/trickle"), Store(&result), nullptr, 0, [&](std::span<const u8> piece) {
    observed.append(piece.begin(), piece.end());
    observed_before_completion |= !result.done;
  });
  ASSERT_TRUE(PollUntil([&] { return !observed.empty(); }));
  EXPECT_FALSE(result.done);
  m_downloader->WaitForAllRequests();
  EXPECT_TRUE(observed_before_completion);
  EXPECT_EQ(observed, "0123456789");
  EXPECT_EQ(result.body, "0123456789");
}

TEST_F(HTTPDownloaderTest, BadURLsFail)
{
  // Not an HTTP URL at all: completed inside CreateRequest.
  for (const char* url : {"not a url", "ftp://127.0.0.1/file", "file:///etc/passwd"})
  {
    SCOPED_TRACE(url);
    Result result;
    m_downloader->CreateRequest(url, Store(&result));
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.status, HTTPDownloader::STATUS_ERROR);
    EXPECT_FALSE(m_downloader->HasAnyRequests());
  }

  // Nobody listens there: the failure arrives through a poll.
  Result unreachable;
  m_downloader->CreateRequest("http://127.0.0.1:1/", Store(&unreachable));
  EXPECT_FALSE(unreachable.done);
  m_downloader->WaitForAllRequests();
  EXPECT_EQ(unreachable.status, HTTPDownloader::STATUS_ERROR);
}

TEST(HTTPDownloaderURLs, LoggedFormHasNoCredentialsOrQuery)
{
  struct Case
  {
    const char* url;
    const char* logged;
  };
  const Case cases[] = {
    {"https://example.com/path/file.zip", "https://example.com/path/file.zip"},
    {"https://user:secret@example.com:8443/api?token=abc#top", "https://example.com:8443/api"},
    {"http://example.com?key=1", "http://example.com"},
    {"http://a@b@example.com/x", "http://example.com/x"},
    {"user:pw@example.com/x?y", "example.com/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HTTPDownloader::GetURLForLog(c.url), c.logged) << c.url;
}

TEST_F(HTTPDownloaderTest, LogNeverShowsCredentialsOrQuery)
{
  const LOGLEVEL previous_level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Trace);
  std::optional<TestSupport::LogRecorder> recorder(std::in_place);

  m_downloader->SetTimeout(0.2f);
  Result ok, timed_out;
  m_downloader->CreateRequest(
    fmt::format("http://user:secret@127.0.0.1:{}/echo?token=abc", m_server.GetPort()), Store(&ok));
  m_downloader->CreateRequest(m_server.URL("/silent?token=abc"), Store(&timed_out));
  m_downloader->WaitForAllRequests();

  const std::vector<TestSupport::LogRecorder::Entry> entries = recorder->Entries();
  recorder.reset();
  Log::SetLogLevel(previous_level);

  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(timed_out.status, HTTPDownloader::STATUS_TIMEOUT);
  ASSERT_FALSE(entries.empty());
  bool named_the_request = false;
  for (const TestSupport::LogRecorder::Entry& entry : entries)
  {
    const std::string& message = entry.message;
    EXPECT_EQ(message.find("secret"), std::string::npos) << message;
    EXPECT_EQ(message.find("token"), std::string::npos) << message;
    named_the_request |= (message.find("/silent'") != std::string::npos);
  }
  EXPECT_TRUE(named_the_request);
}

} // namespace
