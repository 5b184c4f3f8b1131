/*
 * Collects log lines by registering a callback for the object's lifetime, with the global log
 * level at Dev meanwhile and the earlier level restored at the end.
 */
#include "support/log_capture.h"

#include <algorithm>

namespace TestSupport {

LogCapture::LogCapture() : m_previous_level(Log::GetLogLevel())
{
  Log::SetLogLevel(LOGLEVEL::Dev);
  Log::RegisterCallback(&LogCapture::Callback, this);
}

LogCapture::~LogCapture()
{
  Log::UnregisterCallback(&LogCapture::Callback, this);
  Log::SetLogLevel(m_previous_level);
}

std::vector<std::string> LogCapture::messages() const
{
  std::vector<std::string> result;
  for (const CapturedLogLine& line : m_lines)
    result.push_back(line.message);
  return result;
}

size_t LogCapture::Count(std::string_view message) const
{
  return static_cast<size_t>(
    std::count_if(m_lines.begin(), m_lines.end(), [&](const CapturedLogLine& line) { return line.message == message; }));
}

void LogCapture::Callback(void* user_data, const char* channel_name, const char* function_name, LOGLEVEL level,
                          std::string_view message)
{
  // Null names become empty strings. The message is copied, as the view's text need not outlive
  // the call.
  static_cast<LogCapture*>(user_data)->m_lines.push_back(
    {channel_name ? channel_name : "", function_name ? function_name : "", level, std::string(message)});
}

} // namespace TestSupport
