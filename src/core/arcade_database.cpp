/*
 * Forwards the core's questions about arcade games to a table of function pointers that starts out
 * empty. Each lookup tests its own pointer first, so a missing one gives null, zero, false or an
 * empty record instead of a crash. Telling archives from other files and lowering keys need no
 * table.
 */
#include "core/arcade_database.h"

#include <cctype>
#include <strings.h>

namespace ArcadeDatabase {
namespace {
BootLookups s_lookups;
}

std::string MakeLowercaseKey(std::string_view text)
{
  std::string key(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  for (char& ch : key)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return key;
}

// Replaces the whole table, so a pointer left null switches that lookup off.
void InstallBootLookups(const BootLookups& lookups)
{
  s_lookups = lookups;
}

bool IsArchivePath(std::string_view path)
{
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos)
    return false;
  const std::string_view extension = path.substr(dot + 1);
  // The size is tested first because a string_view need not end in a zero byte. "set.ZIP" matches,
  // while "set.zipx" has four characters and does not.
  return (extension.size() == 3 && strncasecmp(extension.data(), "zip", 3) == 0) ||
         (extension.size() == 2 && strncasecmp(extension.data(), "7z", 2) == 0);
}

const GameEntry* GetGameForPath(std::string_view path)
{
  return IsArchivePath(path) ? GetGameForArchivePath(path) : GetGameForCHDPath(path);
}

const GameEntry* GetGameForArchivePath(std::string_view path)
{
  return s_lookups.get_game_for_archive_path ? s_lookups.get_game_for_archive_path(path) : nullptr;
}

const GameEntry* GetGameForCHDPath(std::string_view path)
{
  return s_lookups.get_game_for_chd_path ? s_lookups.get_game_for_chd_path(path) : nullptr;
}

const GameEntry* GetGameForSetName(std::string_view set_name)
{
  return s_lookups.get_game ? s_lookups.get_game(set_name) : nullptr;
}

const SystemEntry* GetSystemForId(std::string_view id)
{
  return s_lookups.get_system ? s_lookups.get_system(id) : nullptr;
}

size_t GetGameCount()
{
  return s_lookups.get_game_count ? s_lookups.get_game_count() : 0;
}

bool ListGames(std::vector<GameName>* games)
{
  // Drops the caller's old entries even when no database is installed.
  games->clear();
  return s_lookups.list_games && s_lookups.list_games(games);
}

GameName DescribeGame(const GameEntry& game)
{
  return s_lookups.describe_game ? s_lookups.describe_game(game) : GameName{};
}

std::optional<GameDefaults> GetGameDefaults(std::string_view set_name)
{
  return s_lookups.get_game_defaults ? s_lookups.get_game_defaults(set_name) : std::nullopt;
}

} // namespace ArcadeDatabase
