#include "log_recorder.h"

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

} // namespace TestSupport
