// What the machine-handler families share: the board table they call through, the profile and set
// checks, and one factory per family for the registry.
#pragma once

#include "core/arcade/board_entry_points.h"
#include "core/arcade_machine_handler.h"

#include "common/error.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

namespace Arcade::MachineHandlers {

inline constexpr u32 MiB = 1024 * 1024;

inline const BoardEntryPoints& Boards()
{
  return GetBoardEntryPoints();
}

inline bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> candidates)
{
  for (const std::string_view candidate : candidates)
  {
    if (value == candidate)
      return true;
  }
  return false;
}

// Replaces a handler's optional slot with a new result, clearing it when the result is empty.
template<typename T>
bool Store(std::optional<T>& slot, std::optional<T> result)
{
  slot = std::move(result);
  return slot.has_value();
}

// Moves a record out of a handler's slot, leaving the slot empty.
template<typename T>
T TakeContent(std::optional<T>& slot)
{
  T value = std::move(*slot);
  slot.reset();
  return value;
}

// The game's property of that key; empty when it has none.
std::string_view GetGameProperty(const ArcadeDatabase::GameEntry& game, std::string_view key);

// "SonyZN.Loader ...", "KonamiGV.Loader ..." lines of a successful board boot.
void LogDispatchReady(std::string_view line);

std::unique_ptr<MachineHandler> CreateSonyZNHandler(std::string_view id);
std::unique_ptr<MachineHandler> CreateNamcoHandler(std::string_view id);
std::unique_ptr<MachineHandler> CreateKonamiHandler(std::string_view id);

} // namespace Arcade::MachineHandlers
