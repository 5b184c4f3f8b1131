// What the system core asks of the game list: the running game's custom title and listed entry, and
// its play time. The game list lives above the core (core/arcade) and installs its hooks here; without
// it no title is customised and no play time is recorded.
#pragma once

#include "common/types.h"

#include <string>
#include <string_view>

namespace GameListHooks {

struct Hooks
{
  // The title the user gave this content path; empty when none.
  std::string (*get_custom_title_for_path)(std::string_view path) = nullptr;
  // Under the game list's lock, the entry listed for this path (ignoring case) fills whichever of
  // the serial and title is still empty.
  void (*fill_from_entry)(std::string_view path, std::string* serial, std::string* title) = nullptr;
  // True once a refresh has run in this process.
  bool (*is_game_list_loaded)() = nullptr;
  void (*add_played_time_for_serial)(std::string_view serial, s64 last_time, u64 seconds) = nullptr;
};
void InstallHooks(const Hooks& hooks);

std::string GetCustomTitleForPath(std::string_view path);
void FillFromEntry(std::string_view path, std::string* serial, std::string* title);
bool IsGameListLoaded();
void AddPlayedTimeForSerial(std::string_view serial, s64 last_time, u64 seconds);

} // namespace GameListHooks
