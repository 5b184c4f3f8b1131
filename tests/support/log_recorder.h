#pragma once

#include "common/log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// A log sink that keeps every message it receives while it lives.
class LogRecorder
{
public:
  struct Entry
  {
    std::string channel;
    std::string function; // empty for channel-only messages
    LOGLEVEL level;
    std::string message;
  };

  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  // Read only while no other thread logs.
  const std::vector<Entry>& Entries() const { return m_entries; }
  std::vector<std::string> Messages() const;
  bool Contains(std::string_view message) const;
  // Messages containing `text`; safe while other threads log.
  size_t CountContaining(std::string_view text) const;

  // The sink itself, for tests that register it once more.
  static void Callback(void* user_data, const char* channel, const char* function, LOGLEVEL level,
                       std::string_view message);

private:
  mutable std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

} // namespace TestSupport
