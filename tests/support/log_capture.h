// Collects the log lines written while it lives, at every level up to Dev.
#pragma once

#include "common/log.h"

#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

struct CapturedLogLine
{
  std::string channel;
  std::string function; // empty for channel-only lines
  LOGLEVEL level;
  std::string message;
};

class LogCapture
{
public:
  using Entry = CapturedLogLine;

  LogCapture();
  ~LogCapture();

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<CapturedLogLine>& Lines() const { return m_lines; }
  const std::vector<CapturedLogLine>& entries() const { return m_lines; }
  std::vector<std::string> messages() const;
  void Clear() { m_lines.clear(); }

  // Lines whose message equals `message`.
  size_t Count(std::string_view message) const;
  bool Contains(std::string_view message) const { return Count(message) != 0; }

private:
  static void Callback(void* user_data, const char* channel_name, const char* function_name, LOGLEVEL level,
                       std::string_view message);

  std::vector<CapturedLogLine> m_lines;
  LOGLEVEL m_previous_level;
};

} // namespace TestSupport
