#include "common/crash_handler.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/ucontext.h>
#include <unistd.h>

namespace CrashHandler {

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t ALTERNATE_STACK_SIZE = 256 * 1024;
constexpr int MAX_STACK_FRAMES = 128;
constexpr size_t FILE_NAME_BUFFER_SIZE = 1024;

struct State
{
  std::string write_directory;
  CleanupHandler cleanup_handler = nullptr;
  volatile sig_atomic_t handling = 0;
  void* alternate_stack = nullptr;
};

State s_state;

void SignalHandler(int sig, siginfo_t* info, void* ucontext)
{
  HandleFatalSignal(sig, info, ucontext);
}

void WriteString(int fd, const char* text, size_t length)
{
  while (length > 0)
  {
    const ssize_t written = ::write(fd, text, length);
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void WriteReportLine(int report_fd, const char* text)
{
  const size_t length = std::strlen(text);
  if (report_fd >= 0)
    WriteString(report_fd, text, length);
  WriteString(STDERR_FILENO, text, length);
}

uintptr_t GetInstructionPointer(const SignalInfo& signal_info)
{
#if defined(__x86_64__)
  if (signal_info.ucontext)
    return static_cast<uintptr_t>(static_cast<const ucontext_t*>(signal_info.ucontext)->uc_mcontext.gregs[REG_RIP]);
#endif
  return signal_info.info ? reinterpret_cast<uintptr_t>(signal_info.info->si_addr) : 0;
}

int CreateReportFile()
{
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);

  char path[FILE_NAME_BUFFER_SIZE];
  FormatDumpFileName(path, sizeof(path), s_state.write_directory.c_str(), static_cast<u32>(local.tm_year + 1900),
                     static_cast<u32>(local.tm_mon + 1), static_cast<u32>(local.tm_mday),
                     static_cast<u32>(local.tm_hour), static_cast<u32>(local.tm_min), static_cast<u32>(local.tm_sec),
                     static_cast<u32>(now.tv_nsec / 1000000), "txt");
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

void InstallAlternateStack()
{
  if (!s_state.alternate_stack)
  {
    void* stack = mmap(nullptr, ALTERNATE_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
      return;
    s_state.alternate_stack = stack;
  }

  stack_t ss = {};
  ss.ss_sp = s_state.alternate_stack;
  ss.ss_size = ALTERNATE_STACK_SIZE;
  sigaltstack(&ss, nullptr);
}

} // namespace

size_t FormatDumpFileName(char* buffer, size_t buffer_size, const char* folder, u32 year, u32 month, u32 day, u32 hour,
                          u32 minute, u32 second, u32 millisecond, const char* extension)
{
  const bool has_folder = folder && folder[0] != '\0';
  const int length = std::snprintf(buffer, buffer_size, "%s%scrash-%04u-%02u-%02u-%02u-%02u-%02u-%03u.%s",
                                   has_folder ? folder : "", has_folder ? "/" : "", year, month, day, hour, minute,
                                   second, millisecond, extension);
  if (length < 0)
    return 0;
  return std::min(static_cast<size_t>(length), buffer_size ? buffer_size - 1 : 0);
}

void Install(CleanupHandler cleanup_handler)
{
  s_state.cleanup_handler = cleanup_handler;

  // The first backtrace() loads the unwinder, which allocates; do it now rather than inside a handler.
  void* frames[1];
  backtrace(frames, 1);

  InstallAlternateStack();

  struct sigaction sa = {};
  sa.sa_sigaction = SignalHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (const int sig : FATAL_SIGNALS)
    sigaction(sig, &sa, nullptr);
}

void SetWriteDirectory(std::string_view folder)
{
  s_state.write_directory.assign(folder);
}

void WriteDumps(const SignalInfo* signal_info)
{
  const int report_fd = CreateReportFile();

  char line[1024];
  if (signal_info && report_fd >= 0)
  {
    std::snprintf(line, sizeof(line), "Exception 0x%08X at 0x%016" PRIXPTR "\n", static_cast<u32>(signal_info->signal),
                  GetInstructionPointer(*signal_info));
    WriteString(report_fd, line, std::strlen(line));
    if (signal_info->info && (signal_info->signal == SIGSEGV || signal_info->signal == SIGBUS))
    {
      std::snprintf(line, sizeof(line), "Fault address 0x%016" PRIXPTR "\n",
                    reinterpret_cast<uintptr_t>(signal_info->info->si_addr));
      WriteString(report_fd, line, std::strlen(line));
    }
  }

  void* frames[MAX_STACK_FRAMES];
  const int frame_count = backtrace(frames, MAX_STACK_FRAMES);
  WriteReportLine(report_fd, "Stack trace:\n");
  if (report_fd >= 0)
    backtrace_symbols_fd(frames, frame_count, report_fd);
  backtrace_symbols_fd(frames, frame_count, STDERR_FILENO);

  if (report_fd >= 0)
    ::close(report_fd);
}

void HandleFatalSignal(int sig, siginfo_t* info, void* ucontext)
{
  if (!s_state.handling)
  {
    s_state.handling = 1;
    const SignalInfo signal_info{sig, info, ucontext};
    if (s_state.cleanup_handler)
      s_state.cleanup_handler(&signal_info);
    WriteDumps(&signal_info);
  }
  _exit(static_cast<int>(EXCEPTION_EXIT_CODE));
}

bool IsDebuggerAttached()
{
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[4096];
  const ssize_t size = ::read(fd, buffer, sizeof(buffer) - 1);
  ::close(fd);
  if (size <= 0)
    return false;
  buffer[size] = '\0';

  const char* tracer = std::strstr(buffer, "TracerPid:");
  return tracer && std::strtol(tracer + std::strlen("TracerPid:"), nullptr, 10) != 0;
}

} // namespace CrashHandler
