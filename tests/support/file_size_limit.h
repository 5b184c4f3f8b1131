// The file size limit as a test's way to stop a writer part-way: a child process it kills, the way a
// crash would stop it, or a lowered limit in this process under which writes fail, as on a full disk.
#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport
{

// True when `write` died of SIGXFSZ after `limit` bytes of one file.
inline bool DiesOfFileSizeLimit(const std::function<void()>& write, rlim_t limit = 1024)
{
  const pid_t pid = fork();
  if (pid == -1)
    return false;
  if (pid == 0)
  {
    const rlimit file_limit = {limit, limit};
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &file_limit);
    write();
    _exit(0);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// Lowers this process's file size limit while it lives, with SIGXFSZ ignored so that writes past
// the limit fail with EFBIG.
class ScopedFileSizeLimit
{
public:
  explicit ScopedFileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &m_old_limit);
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {bytes, m_old_limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &m_old_limit);
    std::signal(SIGXFSZ, m_old_handler);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  rlimit m_old_limit = {};
  void (*m_old_handler)(int) = SIG_DFL;
};

} // namespace TestSupport
