// Process-wide handler of host memory access faults (SIGSEGV, SIGBUS). The code cache registers its
// fault handler here; what that does not claim goes on to the crash handler.
#pragma once

#include "common/types.h"

class Error;

namespace PageFaultHandler {

enum class HandlerResult : u8
{
  ContinueExecution = 0,  // the cause was removed: run the faulting instruction again
  ExecuteNextHandler = 1, // not ours: the crash handler takes the fault
};

// Called on the faulting thread with the address of the faulting instruction, the address that was
// accessed and whether the access was a write. Faults raised while it runs are not passed to it again.
using Handler = HandlerResult (*)(void* exception_pc, void* fault_address, bool is_write);

// Installs the signal handlers, once per process, after CrashHandler::Install (which it takes
// SIGSEGV and SIGBUS over from); they stay for the life of the process.
bool Install(Error* error);

// Sets (or, with null, clears) the handler that faults are offered to.
void SetHandler(Handler handler);

} // namespace PageFaultHandler
