// No board family has its machine handler in this build yet: every id is unknown.
#include "core/arcade_machine_handler.h"

Arcade::MachineHandler::~MachineHandler() = default;

std::unique_ptr<Arcade::MachineHandler> Arcade::CreateMachineHandler(std::string_view)
{
  return nullptr;
}
