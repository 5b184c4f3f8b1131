// The registry of the fifteen machine handlers and what the families share.
#include "core/arcade/machine_handler_registry.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/machine_handlers_private.h"

#include "common/log.h"

namespace Arcade {
namespace {
// Keeps the one table of board entry points and looks a handler up by trying the family factories
// in turn. The handlers fetch the table by reference at each call, so a table swapped in later
// also serves handlers that already exist.
BoardEntryPoints s_board_entry_points;
} // namespace

const BoardEntryPoints& GetBoardEntryPoints()
{
  return s_board_entry_points;
}

BoardEntryPoints SetBoardEntryPoints(const BoardEntryPoints& entry_points)
{
  // Assigns in place and gives back the previous table, so a caller can restore it later;
  // references from GetBoardEntryPoints stay valid.
  return std::exchange(s_board_entry_points, entry_points);
}

std::unique_ptr<MachineHandler> CreateRegisteredMachineHandler(std::string_view id)
{
  // Null means the family does not know the id: "konami_gq" falls through twice before the last
  // factory takes it.
  if (std::unique_ptr<MachineHandler> handler = MachineHandlers::CreateSonyZNHandler(id))
    return handler;
  if (std::unique_ptr<MachineHandler> handler = MachineHandlers::CreateNamcoHandler(id))
    return handler;
  return MachineHandlers::CreateKonamiHandler(id);
}

void InstallMachineHandlers()
{
  InstallMachineHandlerRegistry(MachineHandlerRegistry{&CreateRegisteredMachineHandler,
                                                       &ArcadeROMLoader::ClearArchiveCache});
}

} // namespace Arcade

std::string_view Arcade::MachineHandlers::GetGameProperty(const ArcadeDatabase::GameEntry& game, std::string_view key)
{
  // The first entry wins if a key occurs twice.
  for (const auto& [name, value] : game.properties)
  {
    if (name == key)
      return value;
  }
  return {};
}

void Arcade::MachineHandlers::LogDispatchReady(std::string_view line)
{
  Log::WriteFormatted("ArcadeMachineHandler", LOGLEVEL::Verbose, "{}", line);
}
