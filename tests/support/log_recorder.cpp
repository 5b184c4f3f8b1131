/*
 * Records log messages so that a test can query them while other threads log. The callback appends
 * under a mutex, and the queries here take the same mutex and return copies or results, not
 * references into the list.
 */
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
  LogRecorder* recorder = static_cast<LogRecorder*>(user_data);
  // The callback is static, so it locks the mutex of the recorder passed as user data.
  std::lock_guard lock(recorder->m_mutex);
  recorder->m_entries.push_back(Entry{channel, function ? function : "", level, std::string(message)});
}

std::vector<std::string> LogRecorder::Messages() const
{
  std::lock_guard lock(m_mutex);
  std::vector<std::string> result;
  result.reserve(m_entries.size());
  for (const Entry& entry : m_entries)
    result.push_back(entry.message);
  return result;
}

bool LogRecorder::Contains(std::string_view message) const
{
  std::lock_guard lock(m_mutex);
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.message == message; });
}

size_t LogRecorder::CountContaining(std::string_view text) const
{
  std::lock_guard lock(m_mutex);
  // Counts messages, not occurrences: "a b a" adds one for "a". An empty text matches each
  // message.
  return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
    return entry.message.find(text) != std::string::npos;
  }));
}

} // namespace TestSupport
