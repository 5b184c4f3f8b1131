// One listed game of the game list. The list itself lives above the core (core/arcade); the core's
// fullscreen interface keeps a copy of the entry whose settings it edits.
#pragma once

#include "common/types.h"

#include <string>

namespace GameList {

struct Entry
{
  std::string path;
  std::string serial; // the set name
  std::string title;  // the database's title, or the user's
  std::string system_name;
  std::string genre;
  std::string publisher;
  std::string developer;
  s64 size = 0;      // bytes on disk of the set's archive or image and its media; negative: unknown
  u64 raw_size = 0;  // not measured: stays 0
  s64 modified_time = 0;    // seconds since 1970-01-01 UTC, as the folder listing gave it
  s64 last_played_time = 0; // 0: never played
  u64 total_played_time = 0; // seconds
  s64 release_date = 0;      // 1 January of the game's year, UTC; 0 without a year
  u8 min_players = 1;
  u8 max_players = 1;
  bool has_custom_title = false;
};

} // namespace GameList
