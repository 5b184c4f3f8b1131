// The program's settings commit for the front-end tests: counted instead of saved.
#include "qt_host_commit.h"

#include "core/host.h"

#include <atomic>

namespace {
std::atomic<u32> s_commit_count{0};
} // namespace

void Host::CommitBaseSettingChanges()
{
  s_commit_count.fetch_add(1, std::memory_order_relaxed);
}

u32 QtTestSupport::GetBaseSettingCommitCount()
{
  return s_commit_count.load(std::memory_order_relaxed);
}
