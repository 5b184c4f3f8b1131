// Another instance of the program, as far as some files go: a child process that holds an exclusive
// lock (flock) on each of them until this object is destroyed.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace TestSupport {

class FileLockHolder
{
public:
  // Waits until the child holds every lock (or has failed to); files that do not exist are created.
  explicit FileLockHolder(const std::vector<std::string>& paths);
  // Lets the child go and waits for it.
  ~FileLockHolder();
  FileLockHolder(const FileLockHolder&) = delete;
  FileLockHolder& operator=(const FileLockHolder&) = delete;

  bool IsHolding() const { return m_holding; }

private:
  pid_t m_child = -1;
  int m_release_fd = -1;
  bool m_holding = false;
};

} // namespace TestSupport
