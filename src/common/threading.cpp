/*
 * Runs a function object on a POSIX thread and reads per-thread CPU clocks. Start hands a heap
 * copy of the function to ThreadEntry, which frees it when the function returns. m_running means
 * that m_handle still has to be joined or detached, not that the function is still executing, so
 * Start, Join and the destructor all turn on it.
 */
#include "common/threading.h"

#include "common/assert.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

u64 GetThreadCPUTimeNs(pthread_t thread)
{
  clockid_t cid;
  timespec ts;
  if (pthread_getcpuclockid(thread, &cid) != 0 || clock_gettime(cid, &ts) != 0)
    return 0;
  return static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
}

void* ThreadEntry(void* param)
{
  const std::unique_ptr<Threading::Thread::EntryPoint> func(static_cast<Threading::Thread::EntryPoint*>(param));
  (*func)();
  return nullptr;
}

} // namespace

void Threading::SetNameOfCurrentThread(std::string_view name)
{
  // The kernel keeps 15 bytes and a terminator.
  const std::string cut(name.substr(0, std::min<size_t>(name.size(), 15)));
  pthread_setname_np(pthread_self(), cut.c_str());
}

u64 Threading::GetCurrentThreadCPUTimeNs()
{
  return GetThreadCPUTimeNs(pthread_self());
}

u64 Threading::Thread::GetCPUTimeNs() const
{
  return m_running ? GetThreadCPUTimeNs(m_handle) : 0;
}

Threading::Thread::~Thread()
{
  AssertMsg(!m_running, "Thread should be detached or joined at destruction");
  if (m_running)
    pthread_detach(m_handle);
}

bool Threading::Thread::Start(EntryPoint func)
{
  AssertMsg(!m_running, "Can't start an already-started thread");
  if (m_running)
    return false;

  auto heap_func = std::make_unique<EntryPoint>(std::move(func));

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return false;
  bool attr_ok = true;
  if (m_stack_size != 0)
    attr_ok = (pthread_attr_setstacksize(&attr, m_stack_size) == 0);

  // A refused stack size fails the start instead of falling back to the default. On failure
  // heap_func still owns the function and frees it; on success the thread may already have deleted
  // it, so it must not be dereferenced afterwards.
  const bool started = attr_ok && pthread_create(&m_handle, &attr, ThreadEntry, heap_func.get()) == 0;
  pthread_attr_destroy(&attr);
  if (!started)
    return false;

  // The new thread owns the function object now.
  heap_func.release();
  m_running = true;
  return true;
}

void Threading::Thread::Join()
{
  AssertMsg(m_running, "Can't join without a thread");
  if (!m_running)
    return;
  // Blocks until the function returns; m_running is cleared only after that, so the handle is
  // joined once.
  if (pthread_join(m_handle, nullptr) != 0)
    Panic("pthread_join() for thread join failed");
  m_running = false;
}
