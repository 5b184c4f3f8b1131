// Runs a writer in a child process that the file size limit kills part-way through its write, the
// way a crash or a full disk would stop it.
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

} // namespace TestSupport
