// HTTP GET and POST requests in the background, delivered once each to a completion callback on the
// thread that polls the downloader.
#pragma once

#include "common/timer.h"
#include "common/types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class ProgressCallback;

class HTTPDownloader
{
public:
  // Negative status codes; any other value is the server's HTTP status.
  static constexpr s32 STATUS_ERROR = -1;
  static constexpr s32 STATUS_TIMEOUT = -2;
  static constexpr s32 STATUS_CANCELLED = -3;
  // Failures told apart from the other errors: the connection closed (or was reset) before the whole
  // response had arrived, and a chain of redirects longer than the downloader follows.
  static constexpr s32 STATUS_CONNECTION_CLOSED = -4;
  static constexpr s32 STATUS_TOO_MANY_REDIRECTS = -5;

  static constexpr float DEFAULT_TIMEOUT_IN_SECONDS = 30.0f;
  static constexpr u32 DEFAULT_MAX_ACTIVE_REQUESTS = 4;

  struct Request
  {
    using Data = std::vector<u8>;
    using Callback = std::function<void(s32 status_code, const std::string& content_type, Data data)>;
    // Sees each piece of the body as it arrives, on the polling thread; the completion still gets it whole.
    using BodyObserver = std::function<void(std::span<const u8> piece)>;

    enum class Type : u8
    {
      Get = 0,
      Post = 1,
    };

    enum class State : s32
    {
      Pending = 0,   // queued, not started
      Cancelled = 1, // given up by the poller
      Started = 2,   // sent, waiting for the response
      Receiving = 3, // headers received, reading the body
      Complete = 4,  // finished, successfully or not
    };

    virtual ~Request();

    HTTPDownloader* parent = nullptr;
    Callback callback;
    BodyObserver body_observer;
    ProgressCallback* progress = nullptr;
    std::string url;
    std::string post_data;
    std::string content_type;
    Data data;
    // The most body bytes taken; a longer body ends the request with STATUS_ERROR. 0: no limit.
    u64 max_body_size = 0;
    // Reset when the request starts and after every read, so the time-out measures inactivity.
    std::atomic<Timer::Value> start_time{0};
    // When the request started; the request-time limit counts from here.
    Timer::Value started_time = 0;
    s32 status_code = 0;
    u32 content_length = 0;
    u32 last_progress_update = 0;
    Type type = Type::Get;
    std::atomic<State> state{State::Pending};
  };

  HTTPDownloader();
  virtual ~HTTPDownloader();

  HTTPDownloader(const HTTPDownloader&) = delete;
  HTTPDownloader& operator=(const HTTPDownloader&) = delete;

  // Null when the HTTP client cannot be opened.
  static std::unique_ptr<HTTPDownloader> Create(std::string user_agent);

  // The clock of every downloader's time-outs; null for the high-resolution clock. For tests.
  using TimeSource = Timer::Value (*)();
  static void SetTimeSource(TimeSource source);
  static Timer::Value GetCurrentTime();

  // Limits applied from the next poll on. The time-out ends a request that receives nothing for that
  // long; the request-time limit (0: none) one that is still running that long after it started, however
  // steadily its response arrives.
  void SetTimeout(float seconds);
  void SetMaxRequestTime(float seconds);
  void SetMaxActiveRequests(u32 max_active_requests);

  void CreateRequest(std::string url, Request::Callback callback, ProgressCallback* progress = nullptr,
                     u64 max_body_size = 0, Request::BodyObserver body_observer = {});
  void CreatePostRequest(std::string url, std::string post_data, Request::Callback callback,
                         ProgressCallback* progress = nullptr);

  // Delivers finished requests, applies the time-out and cancellation, reports progress and starts
  // queued requests.
  void PollRequests();
  void LockedPollRequests(std::unique_lock<std::recursive_mutex>& lock);

  // Polls until no request is left; the callbacks run on the calling thread.
  void WaitForAllRequests();

  // Ends every request, queued or running, with STATUS_CANCELLED; the callbacks run now, on the calling
  // thread, and so do those of requests they queue.
  void CancelAllRequests();

  bool HasAnyRequests();

  std::unique_lock<std::recursive_mutex> GetLock();

  // The URL without credentials, query or fragment, safe to log.
  static std::string GetURLForLog(const std::string& url);

protected:
  virtual Request* InternalCreateRequest() = 0;
  virtual void InternalPollRequests() = 0;
  // False when the request could not be started; the caller then completes it with STATUS_ERROR.
  virtual bool StartRequest(Request* request) = 0;
  virtual void CloseRequest(Request* request) = 0;

  std::vector<Request*> m_pending_http_requests;

private:
  void QueueRequest(Request* request);
  u32 LockedGetActiveRequestCount() const;

  // Starts the request; on failure takes it out of the list and completes it with STATUS_ERROR.
  bool LockedStartRequest(Request* request);

  // Takes the request at `index` out of the list and hands it to its callback with the lock released.
  void LockedDeliverRequest(std::unique_lock<std::recursive_mutex>& lock, size_t index, s32 status_code);

  float m_timeout = DEFAULT_TIMEOUT_IN_SECONDS;
  float m_max_request_time = 0.0f;
  u32 m_max_active_requests = DEFAULT_MAX_ACTIVE_REQUESTS;
  std::recursive_mutex m_pending_http_request_lock;
};
