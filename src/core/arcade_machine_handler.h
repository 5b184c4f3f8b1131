// Machine handlers: the board families that boot the arcade database's games.
#pragma once

#include <memory>
#include <string_view>

namespace ArcadeDatabase {
struct GameEntry;
}

namespace Arcade {

class MachineHandler
{
public:
  virtual ~MachineHandler();
  // Whether the handler can save and load states of this game.
  virtual bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const = 0;
};

// The handler of the board family named by a system's machine-handler id; null for an unknown id.
std::unique_ptr<MachineHandler> CreateMachineHandler(std::string_view id);

} // namespace Arcade
