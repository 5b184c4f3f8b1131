// What the system core asks of the arcade database when it boots a file. The database itself
// lives above the core (core/arcade) and installs its lookups here when its library is linked
// in; without it no file names an arcade game.
#pragma once

#include "common/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ArcadeDatabase {

struct GameEntry;

// True for ".zip" and ".7z" paths, ignoring case; the extension is the text after the last '.'.
bool IsArchivePath(std::string_view path);
// Archives by archive name, other files by the SHA-1 in their CHD header; null when unknown.
const GameEntry* GetGameForPath(std::string_view path);
const GameEntry* GetGameForArchivePath(std::string_view path);
const GameEntry* GetGameForCHDPath(std::string_view path);
// The database's game of a set name, ignoring case; null when it does not know the name.
const GameEntry* GetGameForSetName(std::string_view set_name);

// A game's set name and title.
struct GameName
{
  std::string set_name;
  std::string title;
};
// Loads the database; false without one or when it failed. Otherwise the games in its order.
bool ListGames(std::vector<GameName>* games);
GameName DescribeGame(const GameEntry& game);

// What the database says about one game: its family, how it is shown and clocked.
struct GameDefaults
{
  std::string set_name;
  std::string parent_set_name; // empty when none
  std::optional<u8> rotation; // a DisplayRotation value
  bool vertical = false;
  u8 monitor_crop_top = 0;
  u8 monitor_crop_bottom = 0;
  s8 monitor_offset_x = 0;
  u16 game_cpu_clock_percent = 100;
  std::optional<u16> system_cpu_clock_percent; // when the game's system is known
};
// Nothing for a set name the database does not know.
std::optional<GameDefaults> GetGameDefaults(std::string_view set_name);

struct BootLookups
{
  const GameEntry* (*get_game_for_archive_path)(std::string_view path) = nullptr;
  const GameEntry* (*get_game_for_chd_path)(std::string_view path) = nullptr;
  bool (*list_games)(std::vector<GameName>* games) = nullptr;
  GameName (*describe_game)(const GameEntry& game) = nullptr;
  std::optional<GameDefaults> (*get_game_defaults)(std::string_view set_name) = nullptr;
  const GameEntry* (*get_game)(std::string_view set_name) = nullptr;
};
void InstallBootLookups(const BootLookups& lookups);

} // namespace ArcadeDatabase
