// The game list: the sets the user owns, found by scanning the game folders. The scan, its cache
// and the played times come with the game list itself; until then the list stays empty and only
// the artwork file names are known.
#pragma once

#include "common/types.h"

#include <mutex>
#include <string>
#include <string_view>

class ProgressCallback;

namespace GameList {

struct Entry
{
  std::string path;
  std::string serial;
  std::string title;
  std::string system_name;
  std::string genre;
  std::string publisher;
  std::string developer;
  s64 size = 0;
  u64 raw_size = 0;
  s64 modified_time = 0;
  s64 last_played_time = 0;
  u64 total_played_time = 0;
  s64 release_date = 0;
  u8 min_players = 1;
  u8 max_players = 1;
  bool has_custom_title = false;
};

// Held by every reader of the entries (a recursive lock).
std::unique_lock<std::recursive_mutex> LockEntries();

// Rescans the game folders (or reads the cache alone). The list stays empty in this build.
void Refresh(bool invalidate_cache, bool only_cached, ProgressCallback* progress);

// The content path the last refresh found for a G-Net set; empty when none.
std::string GetGNetPathForSerial(std::string_view serial);

// Forgets the played time of a set.
void ClearPlayedTimeForSerial(std::string_view serial);

// An existing loose cover in the covers folder named after the set, the content's file title or
// the title ("jpg", "jpeg", "png", "webp" in that order); empty when none.
std::string FindArtworkFile(const Entry& entry, std::string_view serial, std::string_view title);
// Where an image picked as the entry's cover is stored: the existing cover of the same extension,
// else the covers folder under the title (when it is a safe file name and the set name is not
// asked for) or the set name, with the image's extension. Empty for a name without '.'.
std::string GetArtworkPathForImage(const Entry& entry, std::string_view image_path, bool use_serial);

} // namespace GameList
