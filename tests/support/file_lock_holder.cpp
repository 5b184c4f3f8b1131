/*
 * Forks a child that takes the locks, reports over one pipe and then blocks on a second until the
 * destructor writes to it. The constructor returns only after the report, or the child's end, so
 * m_holding is settled by then.
 */
#include "support/file_lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

FileLockHolder::FileLockHolder(const std::vector<std::string>& paths)
{
  int ready[2], release[2];
  if (pipe(ready) != 0)
    return;
  if (pipe(release) != 0)
  {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  m_child = fork();
  if (m_child == 0)
  {
    // Only system calls here: the test process may have other threads.
    bool locked = true;
    for (const std::string& path : paths)
    {
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0666);
      locked = locked && fd >= 0 && flock(fd, LOCK_EX) == 0;
    }
    const char answer = locked ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = write(ready[1], &answer, 1);
    char byte;
    [[maybe_unused]] const ssize_t got = read(release[0], &byte, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  m_release_fd = release[1];
  char answer = 'n';
  m_holding = m_child > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
}

FileLockHolder::~FileLockHolder()
{
  if (m_release_fd >= 0)
  {
    // The byte is what wakes the child: it inherited its own copy of this write end, so closing
    // ours would not end its read. Its exit then releases the locks.
    [[maybe_unused]] const ssize_t written = write(m_release_fd, "x", 1);
    close(m_release_fd);
  }
  if (m_child > 0)
  {
    int status = 0;
    waitpid(m_child, &status, 0);
  }
}

} // namespace TestSupport
