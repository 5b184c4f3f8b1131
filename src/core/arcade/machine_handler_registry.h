// The registry behind `Arcade::CreateMachineHandler`: every board family's handler by its id.
#pragma once

#include "core/arcade_machine_handler.h"

#include <memory>
#include <string_view>

namespace Arcade {

// The handler of an id, exact and case-sensitive; null for an id no family registers.
std::unique_ptr<MachineHandler> CreateRegisteredMachineHandler(std::string_view id);

// Lends the registry and the archive cache to the system core.
void InstallMachineHandlers();

} // namespace Arcade
