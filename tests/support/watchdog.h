// Ends the process with a message when a test body has not finished in time: a hang guard only, no result depends on
// it. A deadlocked thread cannot be failed any other way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace TestSupport {

class Watchdog
{
public:
  Watchdog(std::chrono::milliseconds timeout, const char* what)
  {
    m_thread = std::thread([this, timeout, what]() {
      std::unique_lock lock(m_mutex);
      if (!m_cv.wait_for(lock, timeout, [this]() { return m_done; }))
      {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog()
  {
    {
      std::lock_guard guard(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

} // namespace TestSupport
