/*
 * Records the host's achievements callbacks as text and queues tasks posted for the emulation
 * thread, with one mutex over both. The core's calls append and return; a test then takes the list
 * and runs or drops the queue when it chooses, so a posted task does not start by itself.
 */
#include "support/host_achievements.h"

#include "core/achievements/achievements.h"
#include "core/host.h"

#include <fmt/format.h>

#include <deque>
#include <functional>
#include <mutex>

namespace {

std::mutex s_mutex;
std::vector<std::string> s_notifications;
std::deque<std::function<void()>> s_tasks;
bool s_confirm_answer = false;

void Record(std::string text)
{
  std::unique_lock lock(s_mutex);
  s_notifications.push_back(std::move(text));
}

} // namespace

// Weak: the Qt tests bring a recording save of their own.
__attribute__((weak)) void Host::CommitBaseSettingChanges()
{
  Record("CommitBaseSettingChanges");
}

std::vector<std::string> TestSupport::TakeAchievementsNotifications()
{
  std::unique_lock lock(s_mutex);
  return std::exchange(s_notifications, {});
}

void TestSupport::SetConfirmMessageAnswer(bool answer)
{
  std::unique_lock lock(s_mutex);
  s_confirm_answer = answer;
}

size_t TestSupport::RunPostedEmuThreadTasks()
{
  size_t count = 0;
  for (;;)
  {
    // Each task is moved out under the lock but called after it is released, so a task may post
    // another one or record a notification without deadlocking. The queue is checked again every
    // time, so one task that posts a second gives a count of 2.
    std::function<void()> task;
    {
      std::unique_lock lock(s_mutex);
      if (s_tasks.empty())
        return count;
      task = std::move(s_tasks.front());
      s_tasks.pop_front();
    }
    task();
    count++;
  }
}

size_t TestSupport::DropPostedEmuThreadTasks()
{
  std::unique_lock lock(s_mutex);
  const size_t count = s_tasks.size();
  s_tasks.clear();
  return count;
}

void Host::RunOnEmuThread(std::function<void()> function)
{
  std::unique_lock lock(s_mutex);
  s_tasks.push_back(std::move(function));
}

void Host::OnAchievementsRefreshed()
{
  Record("Refreshed");
}

void Host::OnAchievementsLoginSuccess(const char* username, u32 points, u32 softcore_points, u32 unread_messages)
{
  Record(fmt::format("LoginSuccess({}|{}|{}|{})", username, points, softcore_points, unread_messages));
}

void Host::OnAchievementsLoginRequested(Achievements::LoginRequestReason reason)
{
  Record(fmt::format("LoginRequested({})", static_cast<int>(reason)));
}

void Host::OnAchievementsHardcoreModeChanged(bool enabled)
{
  Record(fmt::format("HardcoreModeChanged({})", enabled ? 1 : 0));
}

bool Host::ConfirmMessage(std::string_view title, std::string_view message)
{
  // Record locks s_mutex itself and the mutex is not recursive, so this has to come before the
  // lock below.
  Record(fmt::format("ConfirmMessage({}|{})", title, message));
  std::unique_lock lock(s_mutex);
  return s_confirm_answer;
}
