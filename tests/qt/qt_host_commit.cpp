// The program's settings commit for the front-end tests: counted instead of saved.
#include "qt_host_commit.h"

#include "qt/qthost_services.h"

#include "core/host.h"

#include <atomic>

namespace {
std::atomic<u32> s_commit_count{0};
std::atomic<bool> s_commits_queue_save{false};
} // namespace

void Host::CommitBaseSettingChanges()
{
  s_commit_count.fetch_add(1, std::memory_order_relaxed);
  if (s_commits_queue_save.load(std::memory_order_relaxed))
    QtHost::QueueSettingsSave();
}

void QtTestSupport::SetCommitsQueueSettingsSave(bool enabled)
{
  s_commits_queue_save.store(enabled, std::memory_order_relaxed);
}

u32 QtTestSupport::GetBaseSettingCommitCount()
{
  return s_commit_count.load(std::memory_order_relaxed);
}
