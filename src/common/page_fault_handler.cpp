#include "common/page_fault_handler.h"
#include "common/assert.h"
#include "common/crash_handler.h"
#include "common/error.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <ucontext.h>

#if !defined(__x86_64__)
#error The page-fault handler reads x86-64 thread contexts.
#endif

namespace PageFaultHandler {
namespace {

// Bit of the x86 page-fault error code that marks a write access.
constexpr greg_t PAGE_FAULT_ERROR_WRITE = 0x2;

// Large enough for the crash report that unclaimed faults end in.
constexpr size_t ALTERNATE_STACK_SIZE = 64 * 1024;

struct State
{
  std::recursive_mutex lock;
  std::atomic<Handler> handler{nullptr};
  bool installed = false;
  bool in_handler = false;
};
State s_state;

HandlerResult OfferToHandler(const siginfo_t* info, void* ucontext)
{
  // Only faults raised by the hardware; a signal sent with kill() carries no fault address.
  if (info->si_code <= 0)
    return HandlerResult::ExecuteNextHandler;

  const Handler handler = s_state.handler.load(std::memory_order_acquire);
  if (!handler)
    return HandlerResult::ExecuteNextHandler;

  const mcontext_t& mcontext = static_cast<const ucontext_t*>(ucontext)->uc_mcontext;
  void* const exception_pc = reinterpret_cast<void*>(mcontext.gregs[REG_RIP]);
  const bool is_write = (mcontext.gregs[REG_ERR] & PAGE_FAULT_ERROR_WRITE) != 0;

  s_state.in_handler = true;
  const HandlerResult result = handler(exception_pc, info->si_addr, is_write);
  s_state.in_handler = false;
  return result;
}

void SignalHandler(int sig, siginfo_t* info, void* ucontext)
{
  HandlerResult result = HandlerResult::ExecuteNextHandler;
  {
    // Recursive: a fault inside the handler on this thread finds the flag set and is passed on.
    std::unique_lock lock(s_state.lock);
    if (!s_state.in_handler)
      result = OfferToHandler(info, ucontext);
  }

  // Returning resumes the faulting instruction.
  if (result == HandlerResult::ContinueExecution)
    return;

  CrashHandler::HandleFatalSignal(sig, info, ucontext);
}

// The signals are delivered on the alternate stack of the faulting thread when it has one, so a
// stack overflow still reaches the crash report.
void EnsureAlternateStack()
{
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
    return;

  static void* s_stack_memory = std::malloc(ALTERNATE_STACK_SIZE);
  if (!s_stack_memory)
    return;

  stack_t stack = {};
  stack.ss_sp = s_stack_memory;
  stack.ss_size = ALTERNATE_STACK_SIZE;
  sigaltstack(&stack, nullptr);
}

} // namespace

bool Install(Error* error)
{
  std::unique_lock lock(s_state.lock);
  AssertMsg(!s_state.installed, "Page fault handler has already been installed.");

  EnsureAlternateStack();

  struct sigaction sa = {};
  sa.sa_sigaction = SignalHandler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (const int sig : {SIGSEGV, SIGBUS})
  {
    if (sigaction(sig, &sa, nullptr) != 0)
    {
      Error::SetErrno(error, "sigaction() failed: ", errno);
      return false;
    }
  }

  s_state.installed = true;
  return true;
}

void SetHandler(Handler handler)
{
  s_state.handler.store(handler, std::memory_order_release);
}

} // namespace PageFaultHandler
