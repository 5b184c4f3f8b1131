/*
 * Passes requests from the system core to installed hooks; a null hook makes its call do nothing.
 */
#include "core/arcade_input.h"

namespace ArcadeInput {
namespace {
Hooks s_hooks;
}

// Replaces all hooks together, so one left null in the new record is switched off.
void InstallHooks(const Hooks& hooks)
{
  s_hooks = hooks;
}

void UpdateTrackballs()
{
  if (s_hooks.update_trackballs)
    s_hooks.update_trackballs();
}

void CopyPortSettingsForGame(SettingsInterface& destination, const SettingsInterface& source,
                             std::string_view set_name)
{
  if (s_hooks.copy_port_settings)
    s_hooks.copy_port_settings(destination, source, set_name);
}

void ResetServicePulse()
{
  if (s_hooks.reset_service_pulse)
    s_hooks.reset_service_pulse();
}

} // namespace ArcadeInput
