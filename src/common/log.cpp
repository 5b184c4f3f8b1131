#include "common/log.h"
#include "common/crash_handler.h"
#include "common/small_string.h"
#include "common/timer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Log {

namespace detail {
std::atomic<LOGLEVEL> g_max_level{LOGLEVEL::Trace};
}

namespace {

constexpr char LEVEL_LETTERS[] = "XEWIVDBT";

constexpr const char* LEVEL_COLOURS[static_cast<size_t>(LOGLEVEL::Count)] = {
  "\033[0m",    // None
  "\033[1;31m", // Error
  "\033[1;33m", // Warning
  "\033[1;37m", // Info
  "\033[1;32m", // Verbose
  "\033[0;37m", // Dev
  "\033[0;32m", // Debug
  "\033[0;34m", // Trace
};
constexpr const char* COLOUR_RESET = "\033[0m";
constexpr char ESCAPE = '\033';

using LineBuffer = fmt::basic_memory_buffer<char, 500>;

struct RegisteredCallback
{
  CallbackFunctionType function;
  void* user_data;
};

struct State
{
  std::mutex mutex;
  // Not a std::string: the state must stay constant-initialised with every standard library.
  std::vector<char> channel_filter;
  std::vector<RegisteredCallback> callbacks;

  bool console_enabled = false;
  bool console_timestamps = true;
  bool console_registered = false;
  bool stdout_is_terminal = false;
  bool stderr_is_terminal = false;

  bool debug_output_enabled = false;
  bool debugger_attached = false;

  bool file_enabled = false;
  int file = -1;
  // The path of the log file this run was asked for last, and the file it opened for it (another one
  // when that file was another program's).
  std::vector<char> file_path;
  std::vector<char> open_file_path;

  Timer::Value start_time = 0;
};

constinit State s_state;
// A test's fixed time since the start; negative when the clock is read.
std::atomic<float> s_fixed_seconds_since_start{-1.0f};

// Set while this thread holds the log mutex around calls to the sinks. A message that a
// sink (or a failure inside formatting) tries to log then is dropped rather than
// deadlocking on the mutex.
thread_local bool t_writing = false;

class WriteLock
{
public:
  WriteLock() : m_acquired(!t_writing)
  {
    if (!m_acquired)
      return;
    s_state.mutex.lock();
    t_writing = true;
  }
  ~WriteLock()
  {
    if (!m_acquired)
      return;
    t_writing = false;
    s_state.mutex.unlock();
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  bool Acquired() const { return m_acquired; }

private:
  bool m_acquired;
};


void ReleaseAtExit()
{
  std::lock_guard lock(s_state.mutex);
  if (s_state.file >= 0)
  {
    close(s_state.file);
    s_state.file = -1;
  }
  s_state.file_enabled = false;
  s_state.callbacks.clear();
  s_state.callbacks.shrink_to_fit();
  s_state.channel_filter.clear();
  s_state.channel_filter.shrink_to_fit();
  s_state.file_path.clear();
  s_state.file_path.shrink_to_fit();
  s_state.open_file_path.clear();
  s_state.open_file_path.shrink_to_fit();
}

// "vorlax.log" -> "vorlax.old.log"; a name without an extension gets ".old" appended.
std::string OlderLogFileName(std::string_view path)
{
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const size_t insert =
    (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)) ? dot : path.size();
  std::string name(path.substr(0, insert));
  name.append(".old");
  name.append(path.substr(insert));
  return name;
}

// "vorlax.log" -> "vorlax-2.log" for n = 2.
std::string NumberedLogFileName(std::string_view path, unsigned n)
{
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  const size_t insert =
    (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1)) ? dot : path.size();
  return fmt::format("{}-{}{}", path.substr(0, insert), n, path.substr(insert));
}

// Another running program writes the log file: it holds the file's lock.
bool IsLiveLogFile(const char* path)
{
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool live = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return live;
}

[[maybe_unused]] const bool s_static_initialized = [] {
  s_state.start_time = Timer::GetCurrentValue();
  std::atexit(ReleaseAtExit);
  return true;
}();

bool PassesFilterLocked(LOGLEVEL level, const char* channel_name)
{
  if (level > GetLogLevel())
    return false;
  const std::string_view filter(s_state.channel_filter.data(), s_state.channel_filter.size());
  return filter.find(channel_name) == std::string_view::npos;
}

void RegisterLocked(CallbackFunctionType callback, void* user_data)
{
  s_state.callbacks.push_back(RegisteredCallback{callback, user_data});
}

void UnregisterLocked(CallbackFunctionType callback, void* user_data)
{
  const auto it = std::find_if(s_state.callbacks.begin(), s_state.callbacks.end(), [&](const RegisteredCallback& cb) {
    return cb.function == callback && cb.user_data == user_data;
  });
  if (it != s_state.callbacks.end())
    s_state.callbacks.erase(it);
}

void DispatchLocked(const char* channel_name, const char* function_name, LOGLEVEL level, std::string_view message)
{
  for (const RegisteredCallback& cb : s_state.callbacks)
    cb.function(cb.user_data, channel_name, function_name, level, message);
}

// One log line in the shared formats: timed or untimed, naming the function when there is one.
void FormatLine(LineBuffer& buffer, bool timed, const char* colour, const char* reset, const char* channel_name,
                const char* function_name, LOGLEVEL level, std::string_view message)
{
  const char letter = GetLevelLetter(level);
  auto out = std::back_inserter(buffer);
  if (function_name && *function_name == '\0')
    function_name = nullptr;
  if (timed)
  {
    const float time = GetSecondsSinceStart();
    if (function_name)
      fmt::format_to(out, "[{:10.4f}] {}{}({}): {}{}{}", time, colour, letter, function_name, message, reset, "\n");
    else
      fmt::format_to(out, "[{:10.4f}] {}{}/{}: {}{}{}", time, colour, letter, channel_name, message, reset, "\n");
  }
  else
  {
    if (function_name)
      fmt::format_to(out, "{}{}({}): {}{}{}", colour, letter, function_name, message, reset, "\n");
    else
      fmt::format_to(out, "{}{}/{}: {}{}{}", colour, letter, channel_name, message, reset, "\n");
  }
}

void WriteAll(int fd, const char* data, size_t size)
{
  while (size > 0)
  {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0)
    {
      if (errno == EINTR)
        continue;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

bool IsErrorStreamLevel(LOGLEVEL level)
{
  return level == LOGLEVEL::None || level == LOGLEVEL::Error || level == LOGLEVEL::Warning;
}

void ConsoleOutputLogCallback(void*, const char* channel_name, const char* function_name, LOGLEVEL level,
                              std::string_view message)
{
  const bool to_stderr = IsErrorStreamLevel(level);
  const bool colour = to_stderr ? s_state.stderr_is_terminal : s_state.stdout_is_terminal;
  LineBuffer line;
  FormatLine(line, s_state.console_timestamps, colour ? LEVEL_COLOURS[static_cast<size_t>(level)] : "",
             colour ? COLOUR_RESET : "", channel_name, function_name, level, message);
  WriteAll(to_stderr ? STDERR_FILENO : STDOUT_FILENO, line.data(), line.size());
}

// Stands in for the debugger output stream: lines reach standard error only while a debugger is attached.
void DebugOutputLogCallback(void*, const char* channel_name, const char* function_name, LOGLEVEL level,
                            std::string_view message)
{
  if (!s_state.debugger_attached)
    return;
  LineBuffer line;
  FormatLine(line, false, "", "", channel_name, function_name, level, message);
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

// `message` without its terminal escapes (the guest's TTY output colours its lines): a control
// sequence is ESC '[', parameter and intermediate bytes and one final byte; any other escape is ESC
// and one character.
void AppendWithoutEscapes(LineBuffer& buffer, std::string_view message)
{
  size_t pos = 0;
  while (pos < message.size())
  {
    const size_t escape = message.find(ESCAPE, pos);
    buffer.append(message.data() + pos, message.data() + std::min(escape, message.size()));
    if (escape == std::string_view::npos)
      return;
    pos = escape + 1;
    if (pos < message.size() && message[pos] == '[')
    {
      pos++;
      while (pos < message.size() && static_cast<u8>(message[pos]) >= 0x20 && static_cast<u8>(message[pos]) <= 0x3f)
        pos++;
    }
    pos++;
  }
}

// Each line reaches the file as it is logged, so a crash or a kill loses none of it.
void FileOutputLogCallback(void*, const char* channel_name, const char* function_name, LOGLEVEL level,
                           std::string_view message)
{
  if (s_state.file < 0)
    return;
  LineBuffer plain;
  if (message.find(ESCAPE) != std::string_view::npos)
  {
    AppendWithoutEscapes(plain, message);
    message = std::string_view(plain.data(), plain.size());
  }
  LineBuffer line;
  FormatLine(line, true, "", "", channel_name, function_name, level, message);
  WriteAll(s_state.file, line.data(), line.size());
}

} // namespace

float GetSecondsSinceStart()
{
  const float fixed = s_fixed_seconds_since_start.load(std::memory_order_relaxed);
  if (fixed >= 0.0f)
    return fixed;
  return static_cast<float>(Timer::ConvertValueToSeconds(Timer::GetCurrentValue() - s_state.start_time));
}

void SetSecondsSinceStartForTest(std::optional<float> seconds)
{
  s_fixed_seconds_since_start.store(seconds.value_or(-1.0f), std::memory_order_relaxed);
}

char GetLevelLetter(LOGLEVEL level)
{
  const size_t index = static_cast<size_t>(level);
  return (index < sizeof(LEVEL_LETTERS) - 1) ? LEVEL_LETTERS[index] : '?';
}

void SetLogLevel(LOGLEVEL level)
{
  std::lock_guard lock(s_state.mutex);
  detail::g_max_level.store(level, std::memory_order_relaxed);
}

bool IsLogVisible(LOGLEVEL level, const char* channel_name)
{
  if (level > GetLogLevel())
    return false;
  std::lock_guard lock(s_state.mutex);
  return PassesFilterLocked(level, channel_name);
}

void SetChannelFilter(std::string_view filter)
{
  std::lock_guard lock(s_state.mutex);
  s_state.channel_filter.assign(filter.begin(), filter.end());
}

void RegisterCallback(CallbackFunctionType callback, void* user_data)
{
  std::lock_guard lock(s_state.mutex);
  RegisterLocked(callback, user_data);
}

void UnregisterCallback(CallbackFunctionType callback, void* user_data)
{
  std::lock_guard lock(s_state.mutex);
  UnregisterLocked(callback, user_data);
}

void SetConsoleOutputParams(bool enabled, bool timestamps)
{
  std::lock_guard lock(s_state.mutex);
  s_state.console_timestamps = timestamps;
  if (enabled == s_state.console_enabled)
    return;

  s_state.console_enabled = enabled;
  if (enabled)
  {
    // Without an open standard output there is no console to write to; the flag
    // stays set so that only disabling first allows another attempt.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0)
      return;
    s_state.stdout_is_terminal = isatty(STDOUT_FILENO) != 0;
    s_state.stderr_is_terminal = isatty(STDERR_FILENO) != 0;
    RegisterLocked(ConsoleOutputLogCallback, nullptr);
    s_state.console_registered = true;
  }
  else if (s_state.console_registered)
  {
    UnregisterLocked(ConsoleOutputLogCallback, nullptr);
    s_state.console_registered = false;
  }
}

void SetDebugOutputParams(bool enabled)
{
  std::lock_guard lock(s_state.mutex);
  if (enabled == s_state.debug_output_enabled)
    return;

  s_state.debug_output_enabled = enabled;
  if (enabled)
  {
    s_state.debugger_attached = CrashHandler::IsDebuggerAttached();
    RegisterLocked(DebugOutputLogCallback, nullptr);
  }
  else
  {
    UnregisterLocked(DebugOutputLogCallback, nullptr);
  }
}

void SetFileOutputParams(bool enabled, const char* filename, bool)
{
  const WriteLock lock;
  if (!lock.Acquired() || enabled == s_state.file_enabled)
    return;

  if (!enabled)
  {
    UnregisterLocked(FileOutputLogCallback, nullptr);
    if (s_state.file >= 0)
    {
      close(s_state.file);
      s_state.file = -1;
    }
    s_state.file_enabled = false;
    return;
  }

  // The file of an earlier run is kept beside the new one, one older file; the file this run opened
  // before is continued. When the earlier file cannot be moved aside its lines stay and this run's
  // follow them. A file another running program writes (it holds the file's lock) is left alone:
  // this run writes "<name>-2.log" (or the next number free of such a program) beside it.
  const std::string_view path(filename);
  bool append = std::string_view(s_state.file_path.data(), s_state.file_path.size()) == path;
  std::string open_path =
    append ? std::string(s_state.open_file_path.data(), s_state.open_file_path.size()) : std::string(path);
  for (unsigned n = 2; !append && n < 100 && IsLiveLogFile(open_path.c_str()); n++)
    open_path = NumberedLogFileName(path, n);
  if (!append && std::rename(open_path.c_str(), OlderLogFileName(open_path).c_str()) != 0 && errno != ENOENT)
    append = true;
  const int file = open(open_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (s_state.file >= 0)
    close(s_state.file);
  s_state.file = file;
  if (file < 0)
  {
    TinyString message;
    message.append_format("Failed to open log file '{}'", open_path);
    DispatchLocked("Log", "Log::SetFileOutputParams", LOGLEVEL::Error, message.view());
    return;
  }
  // Held while the file is open: the mark of a live log.
  flock(file, LOCK_EX | LOCK_NB);
  s_state.file_path.assign(path.begin(), path.end());
  s_state.open_file_path.assign(open_path.begin(), open_path.end());
  RegisterLocked(FileOutputLogCallback, nullptr);
  s_state.file_enabled = true;
  if (open_path != path)
  {
    SmallString message;
    message.append_format("The log file '{}' is written by another running program; this run writes '{}'.", filename,
                          open_path);
    DispatchLocked("Log", "Log::SetFileOutputParams", LOGLEVEL::Warning, message.view());
  }
}

void Write(const char* channel_name, LOGLEVEL level, std::string_view message)
{
  const WriteLock lock;
  if (lock.Acquired() && PassesFilterLocked(level, channel_name))
    DispatchLocked(channel_name, nullptr, level, message);
}

void WriteWithFunction(const char* channel_name, const char* function_name, LOGLEVEL level, std::string_view message)
{
  const WriteLock lock;
  if (lock.Acquired() && PassesFilterLocked(level, channel_name))
    DispatchLocked(channel_name, function_name, level, message);
}

void WriteFormattedArgs(const char* channel_name, const char* function_name, LOGLEVEL level, fmt::string_view fmt_str,
                        fmt::format_args args)
{
  const WriteLock lock;
  if (!lock.Acquired() || !PassesFilterLocked(level, channel_name))
    return;

  LineBuffer message;
  fmt::vformat_to(std::back_inserter(message), fmt_str, args);
  DispatchLocked(channel_name, function_name, level, std::string_view(message.data(), message.size()));
}

} // namespace Log
