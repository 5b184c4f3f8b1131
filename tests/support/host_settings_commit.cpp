// The front end's settings save in the tests: counted, nothing is written. An archive member of its
// own, so that a test bringing its own (the Qt tests) keeps it.
#include "support/host_achievements.h"

#include "core/host.h"

void Host::CommitBaseSettingChanges()
{
  TestSupport::Internal::RecordAchievementsNotification("CommitBaseSettingChanges");
}
