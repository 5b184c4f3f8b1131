// HTTPDownloader on libcurl's multi interface. Transfers advance only inside the downloader's poll,
// so every request field is touched on the polling thread alone.
#include "common/http_downloader.h"
#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/log.h"

// The functions are called through pointers: the header's type-checking macros would stand in the way.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string>

// Runs HTTP requests on libcurl, which is loaded at run time into a table of function pointers.
// Create loads it and opens one multi handle; StartRequest gives a request its own easy handle and
// adds that to the multi handle. Each poll drives the transfers without blocking, and
// WriteCallback gathers the bodies during that call. Ended transfers are marked Complete for the
// base class to deliver, and CloseRequest then frees the record. A request must outlive its
// transfer, since curl holds pointers into it.
LOG_CHANNEL(HTTPDownloader);

namespace {

// Memory reserved up front from a Content-Length header; larger bodies still grow as they arrive.
constexpr size_t MAX_RESERVE_FROM_CONTENT_LENGTH = 16 * 1024 * 1024;

// This is a long because curl_easy_setopt is variadic and reads its numeric options as long; an
// int would be passed with the wrong type.
constexpr long MAX_REDIRECTS = 10;

// libcurl is loaded when the first downloader is made, so the program starts without it; only the
// header's types are used at build time.
#define CURL_FUNCTIONS(X)                                                                                           \
  X(curl_easy_cleanup)                                                                                              \
  X(curl_easy_getinfo)                                                                                              \
  X(curl_easy_init)                                                                                                 \
  X(curl_easy_setopt)                                                                                               \
  X(curl_easy_strerror)                                                                                             \
  X(curl_free)                                                                                                      \
  X(curl_global_init)                                                                                               \
  X(curl_multi_add_handle)                                                                                          \
  X(curl_multi_cleanup)                                                                                             \
  X(curl_multi_info_read)                                                                                           \
  X(curl_multi_init)                                                                                                \
  X(curl_multi_perform)                                                                                             \
  X(curl_multi_remove_handle)                                                                                       \
  X(curl_multi_strerror)                                                                                            \
  X(curl_slist_append)                                                                                              \
  X(curl_slist_free_all)                                                                                            \
  X(curl_strequal)                                                                                                  \
  X(curl_url)                                                                                                       \
  X(curl_url_cleanup)                                                                                               \
  X(curl_url_get)                                                                                                   \
  X(curl_url_set)

struct CurlFunctions
{
  CURL_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
};

// One table serves all downloaders. Its pointers can be called only after s_curl_library.Load has
// succeeded, which Initialize checks first.
CurlFunctions s_curl;

bool ResolveCurl(const DynamicLibrary& library, Error* error)
{
  CurlFunctions& table = s_curl;
  CURL_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  return true;
}

// The first name is the one runtime packages install; the unversioned one usually comes with
// development packages.
const std::string s_curl_filenames[] = {"libcurl.so.4", "libcurl.so"};
OnDemandLibrary s_curl_library("libcurl", s_curl_filenames, &ResolveCurl);

class HTTPDownloaderCurl final : public HTTPDownloader
{
public:
  explicit HTTPDownloaderCurl(std::string user_agent);
  ~HTTPDownloaderCurl() override;

  bool Initialize();

protected:
  Request* InternalCreateRequest() override;
  void InternalPollRequests() override;
  bool StartRequest(Request* request) override;
  void CloseRequest(Request* request) override;

private:
  // The record owns its easy handle and header list. Both stay null until StartRequest reaches
  // them, so CloseRequest can release a request from whatever stage it got to.
  struct CurlRequest final : public Request
  {
    CURL* handle = nullptr;
    // curl keeps the pointer without copying the list, so it may be freed only after the easy
    // handle.
    curl_slist* headers = nullptr;
    // True while the easy handle is attached to m_multi; it must be detached before it is cleaned
    // up.
    bool in_multi = false;
  };

  static size_t WriteCallback(char* ptr, size_t size, size_t nmemb, void* userdata);

  // Status, content type and length from the response headers.
  static void ReadResponseInfo(CurlRequest* request);

  static bool IsSupportedURL(const std::string& url, bool* is_https);

  // The status a failed transfer is delivered with.
  static s32 FailureStatus(CURLcode result);

  // Null until Initialize succeeds, which the destructor allows for when a downloader is discarded
  // half set up.
  CURLM* m_multi = nullptr;
  std::string m_user_agent;
};

HTTPDownloaderCurl::HTTPDownloaderCurl(std::string user_agent) : m_user_agent(std::move(user_agent))
{
}

// The requests are closed before the multi handle because CloseRequest detaches their easy handles
// from it.
HTTPDownloaderCurl::~HTTPDownloaderCurl()
{
  // Requests still queued are dropped undelivered.
  for (Request* request : m_pending_http_requests)
    CloseRequest(request);
  m_pending_http_requests.clear();

  if (m_multi)
    s_curl.curl_multi_cleanup(m_multi);
}

bool HTTPDownloaderCurl::Initialize()
{
  if (Error error; !s_curl_library.Load(&error))
  {
    ERROR_LOG("{}", error.GetDescription());
    return false;
  }

  // Global set-up runs once per process, even when several threads create downloaders. Its result
  // is kept, so after a failure each later Initialize fails too instead of trying again.
  static std::once_flag s_global_init_flag;
  static CURLcode s_global_init_result = CURLE_FAILED_INIT;
  std::call_once(s_global_init_flag, [] { s_global_init_result = s_curl.curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (s_global_init_result != CURLE_OK)
  {
    ERROR_LOG("curl_global_init() failed: {}", s_curl.curl_easy_strerror(s_global_init_result));
    return false;
  }

  m_multi = s_curl.curl_multi_init();
  if (!m_multi)
  {
    ERROR_LOG("curl_multi_init() failed");
    return false;
  }

  return true;
}

// The base class holds the record as a plain pointer; the matching delete is in CloseRequest.
HTTPDownloader::Request* HTTPDownloaderCurl::InternalCreateRequest()
{
  return new CurlRequest();
}

// Lets curl's own parser find the scheme, so the check agrees with what the transfer will use.
// With flags 0 a URL without a scheme, such as "host/file", fails to parse and is refused; an ftp
// URL is refused as well. If no parser can be allocated, is_https is left untouched, so the caller
// sets it beforehand.
bool HTTPDownloaderCurl::IsSupportedURL(const std::string& url, bool* is_https)
{
  CURLU* parsed = s_curl.curl_url();
  if (!parsed)
    return false;

  char* scheme = nullptr;
  const bool valid = (s_curl.curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                      s_curl.curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK);
  const bool http = valid && (s_curl.curl_strequal(scheme, "http") || s_curl.curl_strequal(scheme, "https"));
  *is_https = http && s_curl.curl_strequal(scheme, "https");
  s_curl.curl_free(scheme);
  s_curl.curl_url_cleanup(parsed);
  return http;
}

// A false return may leave an easy handle and headers in the request. They are not released here,
// because LockedStartRequest calls CloseRequest after every failed start.
bool HTTPDownloaderCurl::StartRequest(Request* base_request)
{
  CurlRequest* request = static_cast<CurlRequest*>(base_request);

  bool is_https = false;
  if (!IsSupportedURL(request->url, &is_https))
  {
    ERROR_LOG("Failed to start HTTP request for '{}': not an http or https URL", GetURLForLog(request->url));
    return false;
  }

  request->handle = s_curl.curl_easy_init();
  if (!request->handle)
  {
    ERROR_LOG("curl_easy_init() failed");
    return false;
  }

  CURL* const handle = request->handle;
  s_curl.curl_easy_setopt(handle, CURLOPT_URL, request->url.c_str());
  // InternalPollRequests uses this pointer to get from a finished easy handle back to its request.
  s_curl.curl_easy_setopt(handle, CURLOPT_PRIVATE, request);
  s_curl.curl_easy_setopt(handle, CURLOPT_USERAGENT, m_user_agent.c_str());
  s_curl.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &HTTPDownloaderCurl::WriteCallback);
  s_curl.curl_easy_setopt(handle, CURLOPT_WRITEDATA, request);
  // Keeps curl from using signals for its time-outs, which would affect the whole process and its
  // other threads.
  s_curl.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  s_curl.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  s_curl.curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  s_curl.curl_easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  // Never downgrade a secure request to plain HTTP through a redirect.
  s_curl.curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, is_https ? "https" : "http,https");
  s_curl.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name; the peer option above checks the
  // certificate's chain.
  s_curl.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);

  if (request->type == Request::Type::Post)
  {
    request->headers = s_curl.curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // curl would otherwise add "Expect: 100-continue" for larger bodies.
    request->headers = s_curl.curl_slist_append(request->headers, "Expect:");
    s_curl.curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request->headers);
    s_curl.curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // curl does not copy the body, so post_data must stay unchanged until the transfer is over.
    // The explicit size below lets it contain zero bytes.
    s_curl.curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request->post_data.data());
    s_curl.curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->post_data.size()));
  }

  if (const CURLMcode result = s_curl.curl_multi_add_handle(m_multi, handle); result != CURLM_OK)
  {
    ERROR_LOG("Failed to start HTTP request for '{}': {}", GetURLForLog(request->url),
              s_curl.curl_multi_strerror(result));
    return false;
  }
  // Set only after the add succeeded, so CloseRequest never detaches a handle that was not
  // attached. No data moves until the next curl_multi_perform.
  request->in_multi = true;

  DEV_LOG("Started HTTP request for '{}'", GetURLForLog(request->url));
  // From here the request counts as active, and WriteCallback takes this state as the sign that
  // the first piece of the body is still to come.
  request->state.store(Request::State::Started, std::memory_order_release);
  return true;
}

// Runs at the first piece of the body and again after a successful end; the second call covers
// responses without a body, for which WriteCallback is not called. An unknown length is reported
// as -1 and leaves content_length at 0, while one of 5 GiB is clamped to 4294967295.
void HTTPDownloaderCurl::ReadResponseInfo(CurlRequest* request)
{
  long status_code = 0;
  if (s_curl.curl_easy_getinfo(request->handle, CURLINFO_RESPONSE_CODE, &status_code) == CURLE_OK)
    request->status_code = static_cast<s32>(status_code);

  curl_off_t content_length = -1;
  if (s_curl.curl_easy_getinfo(request->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &content_length) == CURLE_OK &&
      content_length > 0)
  {
    request->content_length = static_cast<u32>(std::min<curl_off_t>(content_length, UINT32_MAX));
  }

  const char* content_type = nullptr;
  if (s_curl.curl_easy_getinfo(request->handle, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type)
    request->content_type = content_type;
}

// Called by curl from inside curl_multi_perform, so it and the body observer run with the
// downloader's lock held. A piece that would pass the limit is refused whole: with a limit of 1000
// and 900 bytes held, 200 more exceed the remaining 100 and end the transfer.
size_t HTTPDownloaderCurl::WriteCallback(char* ptr, size_t size, size_t nmemb, void* userdata)
{
  CurlRequest* const request = static_cast<CurlRequest*>(userdata);
  const size_t bytes = size * nmemb;

  if (request->state.load(std::memory_order_relaxed) == Request::State::Started)
  {
    ReadResponseInfo(request);
    DEV_LOG("Status code {}, content-length is {}", request->status_code, request->content_length);
    // The header is only a hint from the server, so it cannot force a huge allocation: a length of
    // 100 MiB reserves 16 MiB, or 1 MiB if max_body_size is 1 MiB.
    u64 reserve = std::min<u64>(request->content_length, MAX_RESERVE_FROM_CONTENT_LENGTH);
    if (request->max_body_size != 0)
      reserve = std::min(reserve, request->max_body_size);
    request->data.reserve(static_cast<size_t>(reserve));
    request->state.store(Request::State::Receiving, std::memory_order_release);
  }

  // The body never grows past the limit, so the subtraction cannot wrap.
  if (request->max_body_size != 0 && bytes > request->max_body_size - request->data.size())
  {
    ERROR_LOG("Response for '{}' is larger than {} bytes", GetURLForLog(request->url), request->max_body_size);
    // Any count other than `bytes` makes curl end the transfer with a write error.
    return 0;
  }

  request->data.insert(request->data.end(), reinterpret_cast<const u8*>(ptr), reinterpret_cast<const u8*>(ptr) + bytes);
  if (request->body_observer)
    request->body_observer(std::span(reinterpret_cast<const u8*>(ptr), bytes));
  // Every accepted piece restarts the inactivity time-out that LockedPollRequests checks.
  request->start_time.store(GetCurrentTime(), std::memory_order_relaxed);
  return bytes;
}

// Groups the errors of a connection that broke during the exchange. One that could never be opened
// falls to the default, as does the write error caused by an oversized body.
s32 HTTPDownloaderCurl::FailureStatus(CURLcode result)
{
  switch (result)
  {
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return STATUS_CONNECTION_CLOSED;
    case CURLE_TOO_MANY_REDIRECTS:
      return STATUS_TOO_MANY_REDIRECTS;
    default:
      return STATUS_ERROR;
  }
}

void HTTPDownloaderCurl::InternalPollRequests()
{
  int running = 0;
  // A failure here is only logged; transfers that have already ended are still collected below.
  if (const CURLMcode result = s_curl.curl_multi_perform(m_multi, &running); result != CURLM_OK)
    ERROR_LOG("curl_multi_perform() failed: {}", s_curl.curl_multi_strerror(result));

  int remaining = 0;
  while (const CURLMsg* message = s_curl.curl_multi_info_read(m_multi, &remaining))
  {
    if (message->msg != CURLMSG_DONE)
      continue;

    CurlRequest* request = nullptr;
    s_curl.curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
    if (!request)
      continue;

    // Stop the transfer now; the record itself is released after its callback.
    s_curl.curl_multi_remove_handle(m_multi, request->handle);
    // Tells CloseRequest that the handle is already detached.
    request->in_multi = false;

    if (message->data.result != CURLE_OK)
    {
      ERROR_LOG("Request for '{}' failed: {}", GetURLForLog(request->url),
                s_curl.curl_easy_strerror(message->data.result));
      // Replaces any HTTP status read earlier: a response that began with 200 and then broke off
      // is delivered as STATUS_CONNECTION_CLOSED.
      request->status_code = FailureStatus(message->data.result);
    }
    else
    {
      ReadResponseInfo(request);
      DEV_LOG("End of request '{}', {} bytes received", GetURLForLog(request->url), request->data.size());
    }

    // Set last, once the status is final. LockedPollRequests looks at the states right after this
    // method, so the request is delivered in the same poll.
    request->state.store(Request::State::Complete, std::memory_order_release);
  }
}

// Releases in order of dependence: the handle leaves the multi handle, then is cleaned up, and
// only then go the header list and the record whose post_data and address it was given.
void HTTPDownloaderCurl::CloseRequest(Request* base_request)
{
  CurlRequest* request = static_cast<CurlRequest*>(base_request);
  if (request->in_multi)
    s_curl.curl_multi_remove_handle(m_multi, request->handle);
  if (request->handle)
    s_curl.curl_easy_cleanup(request->handle);
  if (request->headers)
    s_curl.curl_slist_free_all(request->headers);

  delete request;
}

} // namespace

std::unique_ptr<HTTPDownloader> HTTPDownloader::Create(std::string user_agent)
{
  std::unique_ptr<HTTPDownloaderCurl> downloader = std::make_unique<HTTPDownloaderCurl>(std::move(user_agent));
  // A downloader that fails here is destroyed on return, and its destructor copes with the missing
  // multi handle.
  if (!downloader->Initialize())
    return {};

  return downloader;
}
