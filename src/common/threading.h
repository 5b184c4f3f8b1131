// Native threads that run a function object, started and joined explicitly.
#pragma once

#include "common/types.h"

#include <functional>
#include <pthread.h>
#include <string_view>

namespace Threading {

// Names the calling thread for debuggers and tools; names are cut to 15 bytes.
void SetNameOfCurrentThread(std::string_view name);

// CPU time the calling thread has used, in nanoseconds; 0 when it cannot be read.
u64 GetCurrentThreadCPUTimeNs();

class Thread
{
public:
  using EntryPoint = std::function<void()>;

  // A stack size of 0 uses the system's default.
  explicit Thread(u32 stack_size = 0) : m_stack_size(stack_size) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool Joinable() const { return m_running; }
  u32 GetStackSize() const { return m_stack_size; }

  // False when the system could not create the thread.
  bool Start(EntryPoint func);
  void Join();

  // CPU time the thread has used, in nanoseconds; 0 when it is not running.
  u64 GetCPUTimeNs() const;

private:
  pthread_t m_handle{};
  bool m_running = false;
  u32 m_stack_size;
};

} // namespace Threading
