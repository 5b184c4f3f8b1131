// What the game list's files share, and what its tests reach besides the public calls.
#pragma once

#include "core/arcade/game_list.h"
#include "core/host.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <unordered_set>

class INISettingsInterface;
struct BinaryFileWriter;

namespace GameList {

// Records of "gamelist.cache" by path, compared byte for byte.
using CacheMap = std::unordered_map<std::string, Entry>;

// Lists one folder's games into the entries; only the refresh calls it.
void ScanDirectory(const std::string& directory, bool recursive, bool only_cached,
                   const std::vector<std::string>& excluded_paths, const PlayedTimeMap& played_time_map,
                   const INISettingsInterface& custom_properties, BinaryFileWriter& cache_writer,
                   ProgressCallback* progress);
// Appends the entry's record (database title, no played time); false when a write failed.
bool WriteEntryToCache(const Entry& entry, BinaryFileWriter& writer);
// The title of the content path's section of "custom_properties.ini", when it has one.
void ApplyCustomTitle(std::string_view path, Entry* entry, const INISettingsInterface& custom_properties);

namespace Internal {

// Both in the data folder.
constexpr const char* PLAYED_TIME_FILE_NAME = "playtime.dat";
constexpr const char* CUSTOM_PROPERTIES_FILE_NAME = "custom_properties.ini";

struct FileCloser
{
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using ManagedFile = std::unique_ptr<std::FILE, FileCloser>;

struct State
{
  // Guards the entries, the cache map and the G-Net paths.
  std::recursive_mutex lock;
  std::vector<Entry> entries;
  CacheMap cache_map;
  std::unordered_map<std::string, std::string> gnet_paths;
  // While a refresh lists files: the lower-cased paths of the entries listed since it began, so that
  // its scan finds a listed file without walking the list.
  std::unordered_set<std::string> scanned_path_keys;
  bool refresh_listing = false;
  std::atomic<bool> loaded{false};
};
State& GetState();

// Under the lock: the first entry whose path equals this one ignoring ASCII case.
Entry* FindEntryForPath(std::string_view path);
// Under the lock: replaces the entry whose path is byte for byte the same, or appends it.
void ReplaceOrAppendEntry(Entry entry);
bool EqualNoCase(std::string_view a, std::string_view b);
// A text of the "GameList" context, translated, then filled in.
template<typename... T>
std::string TranslateFormat(std::string_view text, T&&... args)
{
  return fmt::format(fmt::runtime(Host::LookupTranslationString("GameList", text)), std::forward<T>(args)...);
}
// "GameList/ExcludedPaths" of the base settings.
std::vector<std::string> ReadExcludedPaths();
bool IsExcludedPath(std::string_view path, const std::vector<std::string>& excluded_paths);
// A file of the data folder ("playtime.dat", "custom_properties.ini").
std::string GetDataFilePath(std::string_view file_name);

// One line of "playtime.dat", line feed included; false (with a warning) when malformed.
bool ParsePlayedTimeLine(std::string_view line, std::string* serial, PlayedTimeEntry* entry);
PlayedTimeMap LoadPlayedTimeMap(const std::string& path);
PlayedTimeEntry UpdatePlayedTimeFile(const std::string& path, std::string_view serial, s64 last_time, u64 add_seconds);
// FormatTimestamp with the current time given.
std::string FormatTimestamp(s64 timestamp, s64 now);

// Forgets the list, the loaded flag and the G-Net paths.
void ResetForTest();

} // namespace Internal
} // namespace GameList
