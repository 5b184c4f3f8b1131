// The clock of every HTTPDownloader while one of these lives: it stands still until the test moves it.
#pragma once

#include "common/http_downloader.h"
#include "common/timer.h"

#include <atomic>

namespace TestSupport {

class FakeHTTPClock
{
public:
  FakeHTTPClock()
  {
    s_time = 0;
    HTTPDownloader::SetTimeSource([] { return s_time.load(); });
  }
  ~FakeHTTPClock() { HTTPDownloader::SetTimeSource(nullptr); }
  FakeHTTPClock(const FakeHTTPClock&) = delete;
  FakeHTTPClock& operator=(const FakeHTTPClock&) = delete;

  void At(double seconds) { s_time = Timer::ConvertSecondsToValue(seconds); }
  void Advance(double seconds) { s_time += Timer::ConvertSecondsToValue(seconds); }

private:
  static inline std::atomic<Timer::Value> s_time{0};
};

} // namespace TestSupport
