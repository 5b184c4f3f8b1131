// What the system core asks of the arcade input code. That code lives above the core and installs
// its hooks here; without it no trackball moves and seeded settings files get empty controller ports.
#pragma once

#include <string_view>

class SettingsInterface;

namespace ArcadeInput {

struct Hooks
{
  // Once per frame: the digital trackball directions of the trackball ports into accelerated motion.
  void (*update_trackballs)() = nullptr;
  // Writes the four controller-port sections of `destination` from `source`, following the control
  // layout the game of this set name is assigned (or the source's port types when it has none).
  void (*copy_port_settings)(SettingsInterface& destination, const SettingsInterface& source,
                             std::string_view set_name) = nullptr;
  // The machine is destroyed: a service pulse the board asked for ends with it.
  void (*reset_service_pulse)() = nullptr;
};
void InstallHooks(const Hooks& hooks);

void UpdateTrackballs();
void CopyPortSettingsForGame(SettingsInterface& destination, const SettingsInterface& source,
                             std::string_view set_name);
void ResetServicePulse();

} // namespace ArcadeInput
