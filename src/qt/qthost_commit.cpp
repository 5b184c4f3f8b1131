// The base settings layer changed: saved a second later on the UI thread. On its own so that the
// front-end tests can count commits with their own definition.
#include "qt/qthost_services.h"

#include "core/host.h"

void Host::CommitBaseSettingChanges()
{
  QtHost::QueueSettingsSave();
}
