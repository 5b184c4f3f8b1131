// The game list: the ROM-set archives and G-Net hard-disk images in the user's game folders that
// the arcade database knows as working games, with their played time, custom titles and artwork.
// A refresh rebuilds it from the folders, sparing unchanged files through "gamelist.cache".
#pragma once

#include "core/game_list_entry.h"

#include "common/types.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class ProgressCallback;

namespace GameList {

struct PlayedTimeEntry
{
  s64 last_played_time = 0;
  u64 total_played_time = 0;
};
// By set name, compared byte for byte.
using PlayedTimeMap = std::unordered_map<std::string, PlayedTimeEntry>;

enum class ArtworkType : u8
{
  ClearLogo = 0,
  Box2D = 1,
  Box3D = 2,
  Count
};

// Held by every reader of the entries. It is recursive: a holder may call any function here. An
// entry pointer is valid only while the lock is held, since a refresh moves and replaces entries.
std::unique_lock<std::recursive_mutex> LockEntries();
// Under the lock. The listed entries in list order.
u32 GetEntryCount();
const Entry* GetEntryByIndex(u32 index);
// The first entry whose path equals this one ignoring ASCII case; null when none.
const Entry* GetEntryForPath(std::string_view path);
// Under the lock: moves the listed entries out, leaving the list empty until a refresh fills it.
std::vector<Entry> TakeEntries();

// Rebuilds the list from the folders of "GameList/Paths" and "GameList/RecursivePaths": every file is
// identified again with invalidate_cache, only files with a current cache record are listed with
// only_cached. Runs on one thread at a time; readers see the list grow while it runs. The progress
// callback may be null; cancelling it stops between files and folders.
void Refresh(bool invalidate_cache, bool only_cached, ProgressCallback* progress);
// True once a refresh has started in this process.
bool IsGameListLoaded();
// The game folders of the settings ("GameList" "Paths" and "RecursivePaths") that are not there (an
// unplugged disk, an unmounted share), in the settings' order.
std::vector<std::string> GetMissingFolders();
// The listed file of the set with that serial (a G-Net set's disk), or empty.
std::string GetPathForSerial(std::string_view serial);
// The file of a G-Net set the last refresh listed, also of a clone it then hid; empty when none.
std::string GetGNetPathForSerial(std::string_view serial);

// Fills the entry's database fields when the path is an archive or CHD of a working game the
// database knows; false otherwise.
bool PopulateEntryFromPath(std::string_view path, Entry* entry);

// "playtime.dat" in the data folder and the entries of the set. A last played time of 0 (a reset)
// zeroes the set's figures.
void AddPlayedTimeForSerial(std::string_view serial, s64 last_time, u64 seconds);
void ClearPlayedTimeForSerial(std::string_view serial);
// The total of the first listed entry of the set; the file is not read.
u64 GetCachedPlayedTimeForSerial(std::string_view serial);
void ApplyPlayedTime(Entry* entry, const PlayedTimeMap& played_time_map);
// "Never", "Today", "Yesterday" or the local date; "None", "59s", "1h 0m 0s", "100h 0m" (short) or
// "%n hours"/"%n minutes" (long).
std::string FormatTimestamp(s64 timestamp);
std::string FormatTimespan(s64 seconds, bool long_format);

// "custom_properties.ini" in the data folder: a "Title" per content path. An empty title removes
// it and gives the entry its database title back.
void SaveCustomTitleForPath(std::string_view path, std::string_view title);
// The listed entry's custom title; empty when it has none or the path is not listed.
std::string GetCustomTitleForPath(std::string_view path);

// An existing loose cover in the covers folder named after the set, the content's file title or
// the title ("jpg", "jpeg", "png", "webp" in that order, each with every name); a name holding '/'
// is not looked up. Empty when none.
std::string FindArtworkFile(const Entry& entry, std::string_view serial, std::string_view title);
// The loose cover, else the set's typed artwork of "GameList/DefaultArtworkType"; empty when none.
std::string GetArtworkPath(const Entry& entry, std::string_view serial, std::string_view title);
// Where an image picked as the entry's cover is stored: the existing cover of the same extension,
// else the covers folder under the title (when it is a safe file name and the set name is not
// asked for) or the set name, with the image's extension. Empty for a name without '.'.
std::string GetArtworkPathForImage(const Entry& entry, std::string_view image_path, bool use_serial);
// The set's "{set}.png" in the game icons folder when it exists; else empty.
std::string GetGameIconPath(std::string_view serial);

// Runs under the game list lock with the entry and the file just written; must not keep the pointer.
using ArtworkSaveCallback = std::function<void(const Entry* entry, const std::string& path)>;
// Downloads the typed artwork of every listed set that has none from "GameList/ArtworkServerURL".
// False when nothing could start (no server configured, an invalid type, no folder, no HTTP client);
// true otherwise, also after a cancellation. The progress callback may be null.
bool DownloadArcadeArtwork(ArtworkType type, ProgressCallback* progress, const ArtworkSaveCallback& save_callback);

// Lends the system core the running game's custom title, listed entry and play time.
void InstallCoreHooks();

} // namespace GameList
