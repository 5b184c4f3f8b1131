#include "log_recorder.h"

#include <algorithm>

namespace TestSupport {

LogRecorder::LogRecorder()
{
  Log::RegisterCallback(Callback, this);
}

LogRecorder::~LogRecorder()
{
  Log::UnregisterCallback(Callback, this);
}

void LogRecorder::Callback(void* user_data, const char* channel, const char* function, LOGLEVEL level,
                           std::string_view message)
{
  static_cast<LogRecorder*>(user_data)->m_entries.push_back(
    Entry{channel, function ? function : "", level, std::string(message)});
}

std::vector<std::string> LogRecorder::Messages() const
{
  std::vector<std::string> result;
  result.reserve(m_entries.size());
  for (const Entry& entry : m_entries)
    result.push_back(entry.message);
  return result;
}

bool LogRecorder::Contains(std::string_view message) const
{
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.message == message; });
}

} // namespace TestSupport
