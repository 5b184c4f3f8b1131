// The program's one logger: levels, a channel filter and a list of sinks.
#pragma once

#include "common/types.h"

#include <fmt/core.h>

#include <atomic>
#include <optional>
#include <string_view>

enum class LOGLEVEL : s32
{
  None = 0,
  Error = 1,
  Warning = 2,
  Info = 3,
  Verbose = 4,
  Dev = 5,
  Debug = 6,
  Trace = 7,

  Count
};

namespace Log {

// A sink. `function_name` is null for channel-only messages; `message` is valid only during the call.
using CallbackFunctionType = void (*)(void* user_data, const char* channel_name, const char* function_name,
                                      LOGLEVEL level, std::string_view message);

namespace detail {
extern std::atomic<LOGLEVEL> g_max_level;
}

// The maximum level, read without the log mutex so disabled statements cost one compare.
ALWAYS_INLINE LOGLEVEL GetLogLevel()
{
  return detail::g_max_level.load(std::memory_order_relaxed);
}

void SetLogLevel(LOGLEVEL level);
bool IsLogVisible(LOGLEVEL level, const char* channel_name);

// A channel whose name occurs anywhere in the filter text is hidden.
void SetChannelFilter(std::string_view filter);

void RegisterCallback(CallbackFunctionType callback, void* user_data);
void UnregisterCallback(CallbackFunctionType callback, void* user_data);

void SetConsoleOutputParams(bool enabled, bool timestamps = true);
void SetDebugOutputParams(bool enabled);
// File lines always carry the time; `timestamps` is accepted for symmetry with the console. The file
// an earlier run left is kept as one older file beside it ("vorlax.log" -> "vorlax.old.log"); the
// file this run opened before is continued.
void SetFileOutputParams(bool enabled, const char* filename, bool timestamps = true);

// Seconds since the log started, as its sinks stamp lines. A test may fix the value (no value
// reads the clock again).
float GetSecondsSinceStart();
void SetSecondsSinceStartForTest(std::optional<float> seconds);

// The letter of a level in log lines ("XEWIVDBT").
char GetLevelLetter(LOGLEVEL level);

void Write(const char* channel_name, LOGLEVEL level, std::string_view message);
void WriteWithFunction(const char* channel_name, const char* function_name, LOGLEVEL level, std::string_view message);
void WriteFormattedArgs(const char* channel_name, const char* function_name, LOGLEVEL level, fmt::string_view fmt_str,
                        fmt::format_args args);

template<typename... T>
void WriteFormatted(const char* channel_name, LOGLEVEL level, fmt::format_string<T...> fmt_str, T&&... args)
{
  WriteFormattedArgs(channel_name, nullptr, level, fmt_str, fmt::make_format_args(args...));
}

template<typename... T>
void WriteFormattedWithFunction(const char* channel_name, const char* function_name, LOGLEVEL level,
                                fmt::format_string<T...> fmt_str, T&&... args)
{
  WriteFormattedArgs(channel_name, function_name, level, fmt_str, fmt::make_format_args(args...));
}

} // namespace Log

// Names the channel of every log statement that follows in the file.
#define LOG_CHANNEL(name) [[maybe_unused]] static constexpr const char* vorlax_log_channel = #name

// A statement whose level is above the maximum evaluates none of its arguments.
#define GENERIC_LOG(channel, level, ...)                                                                            \
  do                                                                                                                \
  {                                                                                                                 \
    if ((level) <= Log::GetLogLevel()) [[unlikely]]                                                                 \
      Log::WriteFormatted(channel, level, __VA_ARGS__);                                                             \
  } while (0)

#define GENERIC_FUNCTION_LOG(channel, level, ...)                                                                   \
  do                                                                                                                \
  {                                                                                                                 \
    if ((level) <= Log::GetLogLevel()) [[unlikely]]                                                                 \
      Log::WriteFormattedWithFunction(channel, __func__, level, __VA_ARGS__);                                       \
  } while (0)

// A line under the given function's name instead of the caller's: for helpers that log on behalf
// of the handler that called them.
#define NAMED_FUNCTION_LOG(level, function, ...)                                                                    \
  do                                                                                                                \
  {                                                                                                                 \
    if ((level) <= Log::GetLogLevel()) [[unlikely]]                                                                 \
      Log::WriteFormattedWithFunction(vorlax_log_channel, function, level, __VA_ARGS__);                           \
  } while (0)

#define ERROR_LOG(...) GENERIC_FUNCTION_LOG(vorlax_log_channel, LOGLEVEL::Error, __VA_ARGS__)
#define WARNING_LOG(...) GENERIC_FUNCTION_LOG(vorlax_log_channel, LOGLEVEL::Warning, __VA_ARGS__)
#define INFO_LOG(...) GENERIC_LOG(vorlax_log_channel, LOGLEVEL::Info, __VA_ARGS__)
#define VERBOSE_LOG(...) GENERIC_LOG(vorlax_log_channel, LOGLEVEL::Verbose, __VA_ARGS__)
#define DEV_LOG(...) GENERIC_LOG(vorlax_log_channel, LOGLEVEL::Dev, __VA_ARGS__)
#define DEBUG_LOG(...) GENERIC_LOG(vorlax_log_channel, LOGLEVEL::Debug, __VA_ARGS__)
#define TRACE_LOG(...) GENERIC_LOG(vorlax_log_channel, LOGLEVEL::Trace, __VA_ARGS__)
