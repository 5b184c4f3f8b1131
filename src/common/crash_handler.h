// Writes a text report with a stack trace when the process dies of a fatal
// signal, a panic or an aborted assertion, then ends the process.
#pragma once

#include "common/types.h"

#include <csignal>
#include <cstddef>
#include <string_view>

namespace CrashHandler {

// Exit code after a fatal signal; the process status a parent sees is its low byte (254).
inline constexpr u32 EXCEPTION_EXIT_CODE = 0xFEFEFEFE;

// The fatal signal being handled, as the kernel delivered it.
struct SignalInfo
{
  int signal;
  const siginfo_t* info;
  const void* ucontext;
};

// Called once, before the report is written, with the signal being handled.
using CleanupHandler = void (*)(const SignalInfo* signal_info);

// Installs the fatal-signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an
// alternate stack of the calling thread. Call first thing in main.
void Install(CleanupHandler cleanup_handler);

// Folder that receives the reports; empty means the current folder.
void SetWriteDirectory(std::string_view folder);

// Writes a report of the calling thread's state: with a signal, its line first,
// then the stack trace. Safe to call from a signal handler.
void WriteDumps(const SignalInfo* signal_info);

// Entry point for fatal signals, also called by the page-fault handler for faults
// it does not claim: reports the first crash and ends the process. A crash while
// handling one ends the process at once.
[[noreturn]] void HandleFatalSignal(int sig, siginfo_t* info, void* ucontext);

// "{folder}{/}crash-YYYY-MM-DD-hh-mm-ss-mmm.{extension}"; returns the length written.
size_t FormatDumpFileName(char* buffer, size_t buffer_size, const char* folder, u32 year, u32 month, u32 day, u32 hour,
                          u32 minute, u32 second, u32 millisecond, const char* extension);

// True while a debugger (any tracer) is attached to the process.
bool IsDebuggerAttached();

} // namespace CrashHandler
