#include "core/game_list_hooks.h"

namespace GameListHooks {
namespace {
// Installed once at start-up, before the emulation thread reads it; tests swap it between runs.
Hooks s_hooks;
} // namespace

void InstallHooks(const Hooks& hooks)
{
  s_hooks = hooks;
}

std::string GetCustomTitleForPath(std::string_view path)
{
  return s_hooks.get_custom_title_for_path ? s_hooks.get_custom_title_for_path(path) : std::string();
}

void FillFromEntry(std::string_view path, std::string* serial, std::string* title)
{
  if (s_hooks.fill_from_entry)
    s_hooks.fill_from_entry(path, serial, title);
}

bool IsGameListLoaded()
{
  return s_hooks.is_game_list_loaded && s_hooks.is_game_list_loaded();
}

void AddPlayedTimeForSerial(std::string_view serial, s64 last_time, u64 seconds)
{
  if (s_hooks.add_played_time_for_serial)
    s_hooks.add_played_time_for_serial(serial, last_time, seconds);
}

} // namespace GameListHooks
