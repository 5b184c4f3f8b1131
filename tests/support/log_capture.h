// Records every log message written while it exists.
#pragma once

#include "common/log.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// Keeps a copy of each message its log callback receives between construction and destruction, for
// tests to list or match by exact text. The object's own address is the callback's user data, so
// it cannot be copied, and unregistering passes the same pair.
class LogCapture
{
public:
  struct Entry
  {
    std::string channel;
    std::string function; // "<none>" for channel-only messages
    LOGLEVEL level;
    std::string message;
  };

  LogCapture() { Log::RegisterCallback(&LogCapture::Sink, this); }
  ~LogCapture() { Log::UnregisterCallback(&LogCapture::Sink, this); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Refers to the live list: a later message can reallocate it and invalidate held iterators and
  // element references.
  const std::vector<Entry>& entries() const { return m_entries; }

  std::vector<std::string> messages() const
  {
    std::vector<std::string> result;
    for (const Entry& e : m_entries)
      result.push_back(e.message);
    return result;
  }

  bool Contains(std::string_view message) const
  {
    // Compares whole messages: "Boot" does not match "Boot done".
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.message == message; });
  }

private:
  static void Sink(void* user, const char* channel, const char* function, LOGLEVEL level, std::string_view message)
  {
    static_cast<LogCapture*>(user)->m_entries.push_back(
      {channel ? channel : "", function ? function : "<none>", level, std::string(message)});
  }

  std::vector<Entry> m_entries;
};

} // namespace TestSupport
