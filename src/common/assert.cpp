/*
 * Turns a failed assertion or a panic into one line on standard error and in the log, then decides
 * whether the process goes on. Both entry points hold the same mutex throughout, shorten the
 * compiler's function signature, write the line and only then ask what to do, so the report exists
 * even if the dialog fails. An assertion asks the installed handler, or else the terminal, and may
 * return to its caller. A panic asks the handler alone and never returns.
 */
#include "common/assert.h"
#include "common/crash_handler.h"
#include "common/log.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace {

constexpr size_t REPORT_BUFFER_SIZE = 512;
constexpr const char* REPORT_COLOUR = "\033[1;96m";
constexpr const char* COLOUR_RESET = "\033[0m";

struct State
{
  // Recursive so that a panic raised while a report is shown (by a host dialog) still reports.
  std::recursive_mutex report_mutex;
  // Null means no host dialog: assertions then fall back to the terminal and panics ask nothing.
  AssertionFailureHandler handler = nullptr;
};

State s_state;

// Reduces a compiler signature such as "static void Foo::Bar(int)" to "Foo::Bar";
// a plain name passes through unchanged.
void ExtractFunctionName(const char* signature, char* out, size_t out_size)
{
  const std::string_view text(signature);
  size_t name_start = 0;
  size_t name_end = text.size();
  int angle_depth = 0;
  // Spaces and parentheses inside template brackets are skipped, so "std::map<int, Foo>
  // Bar::Baz(int)" gives "Bar::Baz". The name begins after the last outer space before the first
  // outer parenthesis.
  for (size_t i = 0; i < text.size(); i++)
  {
    const char ch = text[i];
    if (ch == '<')
      angle_depth++;
    else if (ch == '>' && angle_depth > 0)
      angle_depth--;
    else if (angle_depth == 0 && ch == ' ')
      name_start = i + 1;
    else if (angle_depth == 0 && ch == '(')
    {
      name_end = i;
      break;
    }
  }

  std::string_view name = (name_end > name_start) ? text.substr(name_start, name_end - name_start) : text;
  // A pointer or reference sign may be attached to the name, as in "char *Foo()".
  while (!name.empty() && (name.front() == '*' || name.front() == '&'))
    name.remove_prefix(1);
  if (name.empty())
    name = text;
  std::snprintf(out, out_size, "%.*s", static_cast<int>(name.size()), name.data());
}

void WriteToStderr(const char* text)
{
  // Colour codes go to a terminal only, so redirected output stays plain text.
  const bool colour = isatty(STDERR_FILENO) != 0;
  if (colour)
    std::fputs(REPORT_COLOUR, stderr);
  std::fputs(text, stderr);
  if (colour)
    std::fputs(COLOUR_RESET, stderr);
  std::fflush(stderr);
}

// Writes "message in function f (file:line)" to standard error and the log; the
// report line is cut at 511 bytes.
void ReportLine(char (&buffer)[REPORT_BUFFER_SIZE], const char* message, const char* function, const char* file,
                unsigned line)
{
  std::snprintf(buffer, sizeof(buffer), "%s in function %s (%s:%u)\n", message, function, file, line);
  WriteToStderr(buffer);
  // The log gets the line without its newline; if the cut removed the newline, strcspn stops at
  // the terminator instead.
  Log::WriteWithFunction("Assert", function, LOGLEVEL::Error, std::string_view(buffer, std::strcspn(buffer, "\n")));
}

AssertionFailureAction AskOnTerminal(const char* report_text)
{
  std::fprintf(stderr, "%s\n[a]bort, [r]etry, [i]gnore? ", report_text);
  std::fflush(stderr);
  for (;;)
  {
    char answer;
    // End of input or a read error aborts, so the loop cannot spin without an answer. Other bytes,
    // such as the newline after a wrong key, are skipped.
    if (::read(STDIN_FILENO, &answer, 1) != 1)
      return AssertionFailureAction::Abort;
    switch (answer)
    {
      case 'a':
      case 'A':
        return AssertionFailureAction::Abort;
      case 'r':
      case 'R':
        return AssertionFailureAction::BreakIntoDebugger;
      case 'i':
      case 'I':
        return AssertionFailureAction::Continue;
      default:
        break;
    }
  }
}

AssertionFailureAction ChooseAction(const char* report_text)
{
  if (s_state.handler)
    return s_state.handler(report_text);
  // Both ends must be terminals, so that the question can be seen and answered; otherwise nobody
  // is asked and the result is Abort.
  if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO))
    return AskOnTerminal(report_text);
  return AssertionFailureAction::Abort;
}

void BreakIntoDebugger()
{
  // Without a debugger SIGTRAP would kill the process, so this simply returns and a failed
  // assertion carries on as with Ignore.
  if (CrashHandler::IsDebuggerAttached())
    std::raise(SIGTRAP);
}

[[noreturn]] void WriteDumpsAndExit()
{
  CrashHandler::WriteDumps(nullptr);
  // _exit runs no atexit handlers or static destructors, which might touch state that is already
  // broken.
  _exit(static_cast<int>(ASSERTION_EXIT_CODE));
}

} // namespace

void SetAssertionFailureHandler(AssertionFailureHandler handler)
{
  // Waits for a report in progress on another thread, so the handler does not change under it.
  std::lock_guard lock(s_state.report_mutex);
  s_state.handler = handler;
}

void ReportAssertionFailure(const char* message, const char* function, const char* file, unsigned line)
{
  std::lock_guard lock(s_state.report_mutex);

  char function_name[256];
  ExtractFunctionName(function, function_name, sizeof(function_name));

  char buffer[REPORT_BUFFER_SIZE];
  ReportLine(buffer, message, function_name, file, line);

  // The line has already been written, so its buffer is reused for the prompt.
  std::snprintf(buffer, sizeof(buffer),
                "%s in function %s (%s:%u)\nPress Abort to exit, Retry to break to debugger, or Ignore to attempt to "
                "continue.",
                message, function_name, file, line);
  switch (ChooseAction(buffer))
  {
    case AssertionFailureAction::Abort:
      WriteDumpsAndExit();
    case AssertionFailureAction::BreakIntoDebugger:
      BreakIntoDebugger();
      break;
    case AssertionFailureAction::Continue:
      break;
  }
}

void ReportPanic(const char* message, const char* function, const char* file, unsigned line)
{
  // Locked without a guard because this function never returns; reports from other threads wait
  // until the process ends.
  s_state.report_mutex.lock();

  char function_name[256];
  ExtractFunctionName(function, function_name, sizeof(function_name));

  char buffer[REPORT_BUFFER_SIZE];
  ReportLine(buffer, message, function_name, file, line);

  if (s_state.handler)
  {
    std::snprintf(buffer, sizeof(buffer),
                  "%s in function %s (%s:%u)\nDo you want to attempt to break into a debugger? Pressing Cancel will "
                  "abort the application.",
                  message, function_name, file, line);
    // Any other answer goes straight to the dumps and exit, and so does resuming from the
    // debugger.
    if (s_state.handler(buffer) == AssertionFailureAction::BreakIntoDebugger)
      BreakIntoDebugger();
  }
  else
  {
    BreakIntoDebugger();
  }

  WriteDumpsAndExit();
}
