/*
 * Keeps one list of requests, guarded by a recursive mutex, and takes them from queued to running
 * to delivered. A new request starts at once while fewer than the limit are running; otherwise a
 * later poll starts it. A poll first lets the derived class advance its transfers, then delivers
 * finished, timed-out and cancelled requests, and last fills free places from the queue. A request
 * leaves the list before its callback runs, and those deliveries release the mutex, so the list
 * can change in the middle of a poll.
 */
#include "common/http_downloader.h"
#include "common/log.h"
#include "common/progress_callback.h"

LOG_CHANNEL(HTTPDownloader);

namespace {
std::atomic<HTTPDownloader::TimeSource> s_time_source{nullptr};
}

HTTPDownloader::Request::~Request() = default;

HTTPDownloader::HTTPDownloader() = default;

// CloseRequest belongs to the derived class, which is already gone when this runs, so the derived
// destructor has to release the requests left in the list.
HTTPDownloader::~HTTPDownloader() = default;

void HTTPDownloader::SetTimeSource(TimeSource source)
{
  s_time_source.store(source, std::memory_order_relaxed);
}

Timer::Value HTTPDownloader::GetCurrentTime()
{
  const TimeSource source = s_time_source.load(std::memory_order_relaxed);
  return source ? source() : Timer::GetCurrentValue();
}

void HTTPDownloader::SetTimeout(float seconds)
{
  std::unique_lock lock(m_pending_http_request_lock);
  m_timeout = seconds;
}

void HTTPDownloader::SetMaxRequestTime(float seconds)
{
  std::unique_lock lock(m_pending_http_request_lock);
  m_max_request_time = seconds;
}

void HTTPDownloader::SetMaxActiveRequests(u32 max_active_requests)
{
  std::unique_lock lock(m_pending_http_request_lock);
  m_max_active_requests = max_active_requests;
}

std::unique_lock<std::recursive_mutex> HTTPDownloader::GetLock()
{
  return std::unique_lock(m_pending_http_request_lock);
}

std::string HTTPDownloader::GetURLForLog(const std::string& url)
{
  const size_t scheme_end = url.find("://");
  const size_t authority_start = (scheme_end == std::string::npos) ? 0 : (scheme_end + 3);
  const size_t authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());

  // Credentials are everything up to the last '@' of the authority.
  const size_t at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  const size_t host_start = (at != std::string::npos && at >= authority_start) ? (at + 1) : authority_start;
  const size_t path_end = std::min(url.find_first_of("?#", authority_end), url.size());

  std::string result = url.substr(0, authority_start);
  result.append(url, host_start, path_end - host_start);
  return result;
}

// The fields are set before QueueRequest puts the request in the list, where another thread's poll
// can reach it. If a start is tried at once and fails, the callback has already run with
// STATUS_ERROR when this returns.
void HTTPDownloader::CreateRequest(std::string url, Request::Callback callback, ProgressCallback* progress,
                                   u64 max_body_size, Request::BodyObserver body_observer)
{
  Request* request = InternalCreateRequest();
  request->parent = this;
  request->type = Request::Type::Get;
  request->url = std::move(url);
  request->callback = std::move(callback);
  request->body_observer = std::move(body_observer);
  request->progress = progress;
  request->max_body_size = max_body_size;
  request->start_time.store(GetCurrentTime(), std::memory_order_relaxed);
  QueueRequest(request);
}

void HTTPDownloader::CreatePostRequest(std::string url, std::string post_data, Request::Callback callback,
                                       ProgressCallback* progress)
{
  Request* request = InternalCreateRequest();
  request->parent = this;
  request->type = Request::Type::Post;
  request->url = std::move(url);
  request->post_data = std::move(post_data);
  request->callback = std::move(callback);
  request->progress = progress;
  request->start_time.store(GetCurrentTime(), std::memory_order_relaxed);
  QueueRequest(request);
}

// The request joins the list before it is started because LockedStartRequest takes a failed one
// out again. It is still Pending when counted, so with a limit of 4 it starts beside 3 running
// requests and waits behind 4.
void HTTPDownloader::QueueRequest(Request* request)
{
  std::unique_lock lock(m_pending_http_request_lock);
  m_pending_http_requests.push_back(request);
  if (LockedGetActiveRequestCount() < m_max_active_requests)
    LockedStartRequest(request);
}

u32 HTTPDownloader::LockedGetActiveRequestCount() const
{
  u32 count = 0;
  for (const Request* request : m_pending_http_requests)
  {
    const Request::State state = request->state.load(std::memory_order_acquire);
    count += static_cast<u32>(state == Request::State::Started || state == Request::State::Receiving);
  }
  return count;
}

bool HTTPDownloader::LockedStartRequest(Request* request)
{
  if (StartRequest(request))
  {
    // Both clocks begin here, so time spent waiting in the queue counts towards neither limit.
    const Timer::Value now = GetCurrentTime();
    request->started_time = now;
    request->start_time.store(now, std::memory_order_relaxed);
    return true;
  }

  // Completed at once, with the lock held: the callback may queue further requests.
  std::erase(m_pending_http_requests, request);
  request->callback(STATUS_ERROR, std::string(), Request::Data());
  CloseRequest(request);
  return false;
}

void HTTPDownloader::LockedDeliverRequest(std::unique_lock<std::recursive_mutex>& lock, size_t index, s32 status_code)
{
  Request* const request = m_pending_http_requests[index];
  m_pending_http_requests.erase(m_pending_http_requests.begin() + static_cast<std::ptrdiff_t>(index));

  std::string content_type;
  Request::Data data;
  // A timed-out or cancelled request reports an empty body even when part of it had arrived; other
  // failures pass on what was received.
  if (status_code != STATUS_TIMEOUT && status_code != STATUS_CANCELLED)
  {
    content_type = std::move(request->content_type);
    data = std::move(request->data);
  }

  lock.unlock();
  request->callback(status_code, content_type, std::move(data));
  // The client's handles are only touched under the lock.
  lock.lock();
  CloseRequest(request);
}

void HTTPDownloader::PollRequests()
{
  std::unique_lock lock(m_pending_http_request_lock);
  LockedPollRequests(lock);
}

void HTTPDownloader::LockedPollRequests(std::unique_lock<std::recursive_mutex>& lock)
{
  if (m_pending_http_requests.empty())
    return;

  // This comes before the limits are checked because it can complete requests and renew their
  // start_time.
  InternalPollRequests();

  const Timer::Value current_time = GetCurrentTime();
  const Timer::Value timeout = Timer::ConvertSecondsToValue(m_timeout);
  const Timer::Value max_request_time = Timer::ConvertSecondsToValue(m_max_request_time);
  u32 waiting = 0;
  u32 active = 0;

  // Delivery erases the entry and the next one slides into its index, so only the branches that
  // keep a request step forward. The size is read anew each time because callbacks may append
  // requests.
  for (size_t index = 0; index < m_pending_http_requests.size();)
  {
    Request* const request = m_pending_http_requests[index];
    const Request::State state = request->state.load(std::memory_order_acquire);
    if (state == Request::State::Pending)
    {
      waiting++;
      index++;
      continue;
    }

    // Complete requests bypass these limits, so a response that finished late is still delivered.
    if (state == Request::State::Started || state == Request::State::Receiving)
    {
      const Timer::Value start_time = request->start_time.load(std::memory_order_relaxed);
      // A request started by a callback during this loop has a start_time later than current_time,
      // so the order is checked before subtracting. With a 30 second time-out, a request last
      // active at 100 s ends at the first poll from 130 s on.
      if (current_time >= start_time && (current_time - start_time) >= timeout)
      {
        ERROR_LOG("Request for '{}' timed out", GetURLForLog(request->url));
        request->state.store(Request::State::Cancelled, std::memory_order_release);
        LockedDeliverRequest(lock, index, STATUS_TIMEOUT);
        continue;
      }

      // A response that trickles in never times out above, however long it takes.
      if (max_request_time != 0 && current_time >= request->started_time &&
          (current_time - request->started_time) >= max_request_time)
      {
        ERROR_LOG("Request for '{}' took longer than {} seconds", GetURLForLog(request->url), m_max_request_time);
        request->state.store(Request::State::Cancelled, std::memory_order_release);
        LockedDeliverRequest(lock, index, STATUS_TIMEOUT);
        continue;
      }

      if (request->progress && request->progress->IsCancelled())
      {
        ERROR_LOG("Request for '{}' cancelled", GetURLForLog(request->url));
        request->state.store(Request::State::Cancelled, std::memory_order_release);
        LockedDeliverRequest(lock, index, STATUS_CANCELLED);
        continue;
      }
    }

    if (state != Request::State::Complete)
    {
      const u32 received = static_cast<u32>(std::min<size_t>(request->data.size(), UINT32_MAX));
      if (request->progress && received != request->last_progress_update)
      {
        request->last_progress_update = received;
        request->progress->SetProgressRange(request->content_length);
        request->progress->SetProgressValue(received);
      }

      active++;
      index++;
      continue;
    }

    VERBOSE_LOG("Request for '{}' complete, returned status code {} and {} bytes", GetURLForLog(request->url),
                request->status_code, request->data.size());
    LockedDeliverRequest(lock, index, request->status_code);
  }

  if (waiting == 0 || active >= m_max_active_requests)
    return;

  // Requests start in list order: with a limit of 4, 3 active and 2 waiting, the first waiting one
  // starts. One that fails to start has already been erased, so the index then stays where it is.
  for (size_t index = 0; index < m_pending_http_requests.size() && active < m_max_active_requests;)
  {
    Request* const request = m_pending_http_requests[index];
    if (request->state.load(std::memory_order_acquire) != Request::State::Pending)
    {
      index++;
      continue;
    }

    if (LockedStartRequest(request))
    {
      active++;
      index++;
    }
  }
}

// Requests queued by callbacks keep the loop going. One being delivered by another thread has left
// the list, so its callback may still be running when this returns.
void HTTPDownloader::WaitForAllRequests()
{
  std::unique_lock lock(m_pending_http_request_lock);
  while (!m_pending_http_requests.empty())
  {
    // Sleep without the lock so other threads can queue or poll meanwhile.
    lock.unlock();
    Timer::NanoSleep(1000000);
    lock.lock();
    LockedPollRequests(lock);
  }
}

void HTTPDownloader::CancelAllRequests()
{
  std::unique_lock lock(m_pending_http_request_lock);
  while (!m_pending_http_requests.empty())
  {
    // The front is looked up anew each time because callbacks may change the list while the lock
    // is released.
    m_pending_http_requests.front()->state.store(Request::State::Cancelled, std::memory_order_release);
    LockedDeliverRequest(lock, 0, STATUS_CANCELLED);
  }
}

bool HTTPDownloader::HasAnyRequests()
{
  std::unique_lock lock(m_pending_http_request_lock);
  return !m_pending_http_requests.empty();
}
