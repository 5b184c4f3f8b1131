// The front end's achievements notifications and emulation-thread tasks in the tests: recorded, and
// queued until the test runs them.
#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// "LoginSuccess(user|points|softcore|unread)", "LoginRequested(reason)", "Refreshed",
// "HardcoreModeChanged(0|1)", "ConfirmMessage(title|message)" and "CommitBaseSettingChanges", oldest first; clears the list.
std::vector<std::string> TakeAchievementsNotifications();

// The answer the recorded Host::ConfirmMessage gives ("ConfirmMessage(title|message)"); false at first.
void SetConfirmMessageAnswer(bool answer);

// Runs the tasks posted with Host::RunOnEmuThread so far, on the calling thread; the count run.
size_t RunPostedEmuThreadTasks();
// Forgets the tasks posted so far without running them; the count.
size_t DropPostedEmuThreadTasks();

} // namespace TestSupport
