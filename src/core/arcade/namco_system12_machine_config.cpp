/*
 * Tells whether a game's machine configuration, or its hardware profile when that is empty,
 * differs from "kartduel".
 */
#include "core/arcade/machine_handlers_private.h"
#include "core/arcade/namco_system12.h"

bool NamcoSystem12::GetMachineStateClass(const ArcadeDatabase::GameEntry& game)
{
  std::string_view config = Arcade::MachineHandlers::GetGameProperty(game, "machineConfig");
  if (config.empty())
    config = game.hardwareProfile;
  return config != "kartduel";
}
