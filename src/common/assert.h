// Internal invariant checks and panics. Both report the failure with the
// function, source file and line; a panic always ends the process.
#pragma once

#include "common/types.h"

// Exit code of a panic and of an assertion the user aborts; the process status
// a parent sees is its low byte (222).
inline constexpr u32 ASSERTION_EXIT_CODE = 0xBAADC0DE;

// What happens after an assertion failure has been reported.
enum class AssertionFailureAction : u8
{
  Abort,             // write the crash report and end the process
  BreakIntoDebugger, // stop in an attached debugger, then continue
  Continue,          // return to the code after the failed check
};

// A host may decide the action itself (for example with a dialog); it receives
// the full report text. Without a handler, a process whose standard input and
// error are terminals asks there; any other process aborts.
using AssertionFailureHandler = AssertionFailureAction (*)(const char* report_text);
void SetAssertionFailureHandler(AssertionFailureHandler handler);

// `function` may be a plain name or a compiler signature; the report shows the
// qualified name without return type or parameters.
void ReportAssertionFailure(const char* message, const char* function, const char* file, unsigned line);
[[noreturn]] void ReportPanic(const char* message, const char* function, const char* file, unsigned line);

#define VORLAX_ASSERT_FUNCTION __PRETTY_FUNCTION__

// GoogleMock declares and calls a function named Assert with several arguments;
// only the one-argument form is ours, any other passes through untouched.
#define VORLAX_ASSERT_SELECT(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, NAME, ...) NAME
#define VORLAX_ASSERT_PASS_THROUGH(...) Assert(__VA_ARGS__)
#define Assert(...)                                                                                                 \
  VORLAX_ASSERT_SELECT(__VA_ARGS__, VORLAX_ASSERT_PASS_THROUGH, VORLAX_ASSERT_PASS_THROUGH,                         \
                       VORLAX_ASSERT_PASS_THROUGH, VORLAX_ASSERT_PASS_THROUGH, VORLAX_ASSERT_PASS_THROUGH,          \
                       VORLAX_ASSERT_PASS_THROUGH, VORLAX_ASSERT_PASS_THROUGH, VORLAX_ASSERT_PASS_THROUGH,          \
                       VORLAX_ASSERT_PASS_THROUGH, VORLAX_ASSERT_CHECK, unused)(__VA_ARGS__)

#define VORLAX_ASSERT_CHECK(expr)                                                                                   \
  do                                                                                                                \
  {                                                                                                                 \
    if (!(expr)) [[unlikely]]                                                                                       \
      ReportAssertionFailure("Assertion failed: '" #expr "'", VORLAX_ASSERT_FUNCTION, __FILE_NAME__, __LINE__);     \
  } while (0)

#define AssertMsg(expr, msg)                                                                                        \
  do                                                                                                                \
  {                                                                                                                 \
    if (!(expr)) [[unlikely]]                                                                                       \
      ReportAssertionFailure("Assertion failed: '" msg "'", VORLAX_ASSERT_FUNCTION, __FILE_NAME__, __LINE__);       \
  } while (0)

#define Panic(msg) ReportPanic("Panic triggered: '" msg "'", VORLAX_ASSERT_FUNCTION, __FILE_NAME__, __LINE__)

#define PanicIf(expr, msg)                                                                                          \
  do                                                                                                                \
  {                                                                                                                 \
    if (expr) [[unlikely]]                                                                                          \
      Panic(msg);                                                                                                   \
  } while (0)

#define UnreachableCode() Panic("Unreachable code")

// Checks that only debug builds make; release builds do not evaluate the expression.
#ifdef NDEBUG
#define DebugAssert(expr)                                                                                           \
  do                                                                                                                \
  {                                                                                                                 \
    if (false)                                                                                                      \
      static_cast<void>(expr);                                                                                      \
  } while (0)
#define DebugAssertMsg(expr, msg) DebugAssert(expr)
#define DebugUnreachableCode() __builtin_unreachable()
#else
#define DebugAssert(expr) VORLAX_ASSERT_CHECK(expr)
#define DebugAssertMsg(expr, msg) AssertMsg(expr, msg)
#define DebugUnreachableCode() UnreachableCode()
#endif
