// Client events and overlays are not part of this build yet: the least that lets login
// and game loading run.
#include "core/achievements_private.h"
#include "core/host.h"
#include "core/settings.h"

#include "common/log.h"

LOG_CHANNEL(Achievements);

namespace Achievements {

void ClientEventHandler(const RCClient::Event* event, RCClient::Client*)
{
  DEV_LOG("Achievements event {}", event->type);
}

void UpdateGlyphRanges()
{
}

void DisplayGameSummary()
{
}

void ClearUIState()
{
}

} // namespace Achievements
