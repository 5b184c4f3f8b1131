// The entry list, the folder scan, the cache file and the refresh with its grouping by set.
#include "core/arcade/game_list_private.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade/binary_file.h"
#include "core/arcade_machine_handler.h"
#include "core/emu_folders.h"
#include "core/game_list_hooks.h"
#include "core/host.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/path.h"
#include "common/progress_callback.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <strings.h>
#include <sys/types.h>
#include <unistd.h>

LOG_CHANNEL(GameList);

namespace GameList {
namespace {

constexpr const char* CACHE_FILE_NAME = "gamelist.cache";
constexpr u32 CACHE_MAGIC = 0x45434C48; // "HLCE"
// Must change whenever the record layout in ReadEntryFromCache and WriteEntryToCache does; a
// different number makes the next refresh rebuild the file.
constexpr u32 CACHE_VERSION = 42;
constexpr std::string_view GNET_HANDLER = "taito_gnet";

// Shared by the refresh and the lookups, and guarded by its lock, which LockEntries takes. The
// mutex is recursive, so a holder may call functions that lock again.
Internal::State s_state;

bool IsContentPath(std::string_view path)
{
  return ArcadeDatabase::IsArchivePath(path) || ArcadeDatabase::IsCHDPath(path);
}

// --- Cache file -----------------------------------------------------------------------------------

std::string GetExpectedCacheHash()
{
  return ArcadeDatabase::LoadDatabase() ? ArcadeDatabase::GetContentHash() : std::string();
}

// The field order must mirror WriteEntryToCache exactly. Reading stops at the first failure and
// leaves the entry partly filled, so the caller has to discard it.
bool ReadEntryFromCache(BinaryFileReader& reader, Entry* entry)
{
  return reader.ReadSizePrefixedString(entry->path) && reader.ReadSizePrefixedString(entry->serial) &&
         reader.ReadSizePrefixedString(entry->title) && reader.ReadSizePrefixedString(entry->system_name) &&
         reader.ReadSizePrefixedString(entry->genre) && reader.ReadSizePrefixedString(entry->publisher) &&
         reader.ReadSizePrefixedString(entry->developer) && reader.ReadS64(&entry->size) &&
         reader.ReadU64(&entry->raw_size) && reader.ReadS64(&entry->modified_time) &&
         reader.ReadS64(&entry->release_date) && reader.ReadU8(&entry->min_players) &&
         reader.ReadU8(&entry->max_players);
}

// Reads the header and every record; the records go into the cache map only when all were valid.
bool LoadEntriesFromCache(std::FILE* fp, u64 size)
{
  BinaryFileReader reader{fp, size, true};
  u32 magic = 0, version = 0;
  if (!reader.ReadU32(&magic) || !reader.ReadU32(&version) || magic != CACHE_MAGIC || version != CACHE_VERSION)
  {
    WARNING_LOG("Game list cache is corrupted");
    return false;
  }

  std::string hash;
  if (!reader.ReadSizePrefixedString(hash))
  {
    WARNING_LOG("Game list cache header is corrupted");
    return false;
  }
  if (hash != GetExpectedCacheHash())
  {
    INFO_LOG("Arcade database changed; rebuilding game list cache.");
    return false;
  }

  CacheMap records;
  // The last record must end exactly at the file's size. A record cut short, as by an interrupted
  // write, fails to read and the whole cache is rebuilt.
  while (reader.position != size)
  {
    Entry entry;
    if (!ReadEntryFromCache(reader, &entry))
    {
      WARNING_LOG("Game list cache entry is corrupted");
      return false;
    }
    std::string key = entry.path;
    // For a path that occurs twice the later record wins: a changed file gets a fresh record
    // appended while its old one stays earlier in the file. The key is copied first because the
    // entry is moved from in the same call.
    records.insert_or_assign(std::move(key), std::move(entry));
  }

  // The lock covers just the swap, so other threads are not held up while the file is read.
  const auto lock = LockEntries();
  s_state.cache_map = std::move(records);
  return true;
}

bool TruncateCacheFile(std::FILE* fp, Error* error)
{
  // ftruncate() does not move the file position, so without this rewind the header would be
  // written behind a gap of zero bytes.
  if (fseeko(fp, 0, SEEK_SET) != 0)
  {
    Error::SetErrno(error, "fseeko() failed: ", errno);
    return false;
  }
  const int fd = fileno(fp);
  if (fd < 0)
  {
    Error::SetErrno(error, "fileno() failed: ", errno);
    return false;
  }
  if (ftruncate(fd, 0) != 0)
  {
    Error::SetErrno(error, "ftruncate() failed: ", errno);
    return false;
  }
  return true;
}

bool WriteCacheHeader(std::FILE* fp, Error* error)
{
  BinaryFileWriter writer(fp);
  if (!writer.WriteU32(CACHE_MAGIC) || !writer.WriteU32(CACHE_VERSION) ||
      !writer.WriteSizePrefixedString(GetExpectedCacheHash()))
  {
    Error::SetStringView(error, "Write error previously occurred.");
    return false;
  }
  // Flushing here makes a failed header write show up now, while the refresh can still decide to
  // run without a cache file.
  if (std::fflush(fp) != 0)
  {
    Error::SetErrno(error, "fflush() failed: ", errno);
    return false;
  }
  return true;
}

// The cache file, open exclusively and positioned for appending, with its records in the cache map;
// null when the refresh runs without one.
Internal::ManagedFile LoadOrInitializeCache(bool invalidate)
{
  const std::string path = Path::Combine(EmuFolders::Cache, CACHE_FILE_NAME);
  Error error;
  Internal::ManagedFile fp(FileSystem::OpenExistingOrCreateCFile(path.c_str(), 0, &error));
  if (!fp)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Refresh", "Failed to open game list cache: {}", error.GetDescription());
    return {};
  }

  const s64 size = FileSystem::FSize64(fp.get(), nullptr);
  // A new file has size 0 and falls through to initialization, as does a failed size query. After
  // a load, the seek to the end is needed for appending, and also because C requires repositioning
  // a stream between reading and writing.
  if (!invalidate && size > 0 && LoadEntriesFromCache(fp.get(), static_cast<u64>(size)))
  {
    // Without the end nothing can be appended; the loaded records still serve this refresh.
    if (fseeko(fp.get(), 0, SEEK_END) != 0)
      return {};
    return fp;
  }

  WARNING_LOG("Initializing game list cache.");
  {
    const auto lock = LockEntries();
    // A failed or skipped load leaves the map as it was, so records from before are dropped here.
    s_state.cache_map.clear();
  }
  if (!TruncateCacheFile(fp.get(), &error))
  {
    ERROR_LOG("Failed to truncate game list cache: {}", error.GetDescription());
    return {};
  }
  if (!WriteCacheHeader(fp.get(), &error))
  {
    ERROR_LOG("Failed to write game list cache header: {}", error.GetDescription());
    return {};
  }
  return fp;
}

// --- Scan -----------------------------------------------------------------------------------------

struct ScanContext
{
  // The references are borrowed from ScanDirectory's caller and must outlive the scan. The
  // writer's file is null when the refresh runs without a cache.
  bool recursive;
  bool only_cached;
  const std::vector<std::string>& excluded_paths;
  const PlayedTimeMap& played_time_map;
  const INISettingsInterface& custom_properties;
  BinaryFileWriter& cache_writer;
  ProgressCallback* progress;
};

// The set's bytes on disk: its archive or image as listed, and the media images it boots with that are
// found beside it.
s64 MeasureSetSize(const FileSystem::FindResult& file, const ArcadeDatabase::GameEntry& game)
{
  s64 size = std::max<s64>(file.size, 0);
  for (const ArcadeDatabase::MediaEntry& media : game.media)
  {
    const std::string media_path = ArcadeDatabase::FindMediaCHDPath(file.file_name, game, media);
    FileSystem::StatData sd;
    // An image that is itself the listed file is already counted. For an archive of 10 MB with one
    // image of 300 MB beside it the result is 310 MB; a missing image adds nothing.
    if (!media_path.empty() && media_path != file.file_name && FileSystem::StatFile(media_path.c_str(), &sd))
      size += std::max<s64>(sd.size, 0);
  }
  return size;
}

// A current cache record of the file joins the list as it is; true when the file is done with.
bool TakeCachedEntry(const ScanContext& context, const FileSystem::FindResult& file, const std::string& key,
                     const ArcadeDatabase::GameEntry& game)
{
  const auto lock = LockEntries();
  // The file was already listed in this refresh, for example through two overlapping folder
  // settings.
  if (s_state.scanned_path_keys.contains(key))
    return true;

  if (const auto it = s_state.cache_map.find(file.file_name); it != s_state.cache_map.end())
  {
    Entry entry = std::move(it->second);
    // The record leaves the map even when it turns out to be stale, so it cannot be used again;
    // the file is then scanned anew.
    s_state.cache_map.erase(it);
    ApplyCustomTitle(file.file_name, &entry, context.custom_properties);
    if (entry.modified_time == file.modification_time)
    {
      // Records written before sizes were measured hold 0.
      if (entry.size <= 0)
        entry.size = MeasureSetSize(file, game);
      ApplyPlayedTime(&entry, context.played_time_map);
      s_state.entries.push_back(std::move(entry));
      s_state.scanned_path_keys.insert(key);
      return true;
    }
  }

  // In a cached-only refresh a file without a current record is reported as done, which leaves it
  // out of the list.
  if (context.only_cached)
    return true;
  context.progress->SetStatusText(Internal::TranslateFormat("Scanning '{}'...", Path::GetFileName(file.file_name)));
  return false;
}

// A file to scan; `set_folder` names the set whose folder (directly inside a folder scanned without
// its subfolders) holds it: only that set's or its clones' files are listed from there.
struct ScanItem
{
  FileSystem::FindResult file;
  std::string set_folder;
};

void ScanFile(const ScanContext& context, const ScanItem& item, u32 number)
{
  const FileSystem::FindResult& file = item.file;
  const std::string& path = file.file_name;
  // This comes before the content and exclusion checks, so files that are not listed themselves
  // still enter the media index.
  if (context.recursive || !item.set_folder.empty())
    ArcadeDatabase::RecordMediaFile(path);
  if (!IsContentPath(path) || Internal::IsExcludedPath(path, context.excluded_paths))
    return;
  const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGameForPath(path);
  if (!game)
  {
    DEBUG_LOG("ArcadeDatabase.GameList ignored_unknown_archive archive='{}'", Path::GetFileName(path));
    return;
  }
  if (!item.set_folder.empty() && !Internal::EqualNoCase(game->id, item.set_folder) &&
      !Internal::EqualNoCase(game->parent, item.set_folder))
  {
    DEBUG_LOG("ArcadeDatabase.GameList ignored_other_set file='{}' folder='{}'", Path::GetFileName(path),
              item.set_folder);
    return;
  }
  // Only archives go into the archive index.
  if (ArcadeDatabase::IsArchivePath(path))
    ArcadeDatabase::RecordArchivePathOfGame(path, *game);

  // The media and archive indexes are fed before this point because Refresh empties both, and a
  // file served from the cache must enter them again.
  const std::string key = ArcadeDatabase::MakeLowercaseKey(path);
  if (TakeCachedEntry(context, file, key, *game))
    return;

  DEV_LOG("Scanning '{}'...", path);
  Entry entry;
  if (!PopulateEntryFromPath(path, &entry))
    return;
  entry.path = path;
  entry.modified_time = file.modification_time;
  entry.size = MeasureSetSize(file, *game);
  // Written before the played time and custom title are applied, so the cache holds database
  // values alone. TakeCachedEntry applies the user's data afresh on each refresh, and a renamed
  // title needs no rescan.
  if (context.cache_writer.fp && !WriteEntryToCache(entry, context.cache_writer))
    WARNING_LOG("Failed to write entry '{}' to cache", path);

  ApplyPlayedTime(&entry, context.played_time_map);
  ApplyCustomTitle(path, &entry, context.custom_properties);
  Internal::ReplaceOrAppendEntry(std::move(entry));
  context.progress->SetProgressValue(number);
}

// --- Grouping -------------------------------------------------------------------------------------

// An entry's game and the game's system; null when the database has either no more.
struct ListedGame
{
  const ArcadeDatabase::GameEntry* game = nullptr;
  const ArcadeDatabase::SystemEntry* system = nullptr;
};

// One entry per G-Net game, at its first entry's position, a CHD image preferred over an archive.
void DeduplicateGNetEntries(std::vector<Entry>& entries, std::vector<ListedGame>& games)
{
  std::unordered_map<std::string, size_t> first_positions;
  for (size_t i = 0; i < entries.size();)
  {
    // The two vectors run in parallel, so whatever is erased from one must be erased from the
    // other at the same index.
    const ListedGame& listed = games[i];
    if (!listed.system || listed.system->machineHandler != GNET_HANDLER)
    {
      i++;
      continue;
    }
    // The stored positions stay valid because erasing happens only at i, which lies behind the
    // first positions recorded so far.
    const auto [it, inserted] = first_positions.try_emplace(listed.game->id, i);
    if (inserted)
    {
      i++;
      continue;
    }
    // The image takes over the first entry's slot: [A.zip, B, A.chd] becomes [A.chd, B]. The
    // slot's game needs no update, as both entries share the same id. The index stays put after
    // the erase because the next entry slides into it.
    Entry& first = entries[it->second];
    if (ArcadeDatabase::IsArchivePath(first.path) && !ArcadeDatabase::IsArchivePath(entries[i].path))
      first = std::move(entries[i]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    games.erase(games.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// The ids of the listed games that have no parent and can be booted (compared byte for byte).
using BootableParentSet = std::unordered_set<std::string>;

// A clone whose parent is one of the bootable parents; a CHD image only when the G-Net paths hold its
// set. `game` is the entry's game, looked up once by the grouping.
bool IsHiddenClone(const BootableParentSet& bootable_parents, const Entry& entry, const ArcadeDatabase::GameEntry* game)
{
  // Entries whose game is gone from the database stay visible. The image test relies on
  // gnet_paths, which HideClones has to fill first.
  if (!game || (!ArcadeDatabase::IsArchivePath(entry.path) && !s_state.gnet_paths.contains(entry.serial)))
    return false;
  return !game->parent.empty() && bootable_parents.contains(game->parent);
}

// Records the G-Net files, then hides the clones of bootable parents.
void HideClones(std::vector<Entry>& entries, const std::vector<ListedGame>& games)
{
  s_state.gnet_paths.clear();
  // Parents are collected in a pass of their own, because a parent may stand behind its clone in
  // the list. If just the clone is present, its parent is not in this set and the clone stays
  // visible.
  BootableParentSet bootable_parents;
  bootable_parents.reserve(entries.size());
  // Whether a handler exists depends only on its id: each is created once per refresh.
  std::unordered_map<std::string, bool> handler_exists;
  for (size_t i = 0; i < entries.size(); i++)
  {
    const auto [game, system] = games[i];
    if (!system)
      continue;
    const bool gnet = system->machineHandler == GNET_HANDLER;
    // Recorded before anything is hidden, so GetGNetPathForSerial can still find a clone that no
    // longer appears in the list.
    if (gnet)
      s_state.gnet_paths.try_emplace(game->id, entries[i].path);
    if (!game->parent.empty() || (!gnet && !ArcadeDatabase::IsArchivePath(entries[i].path)))
      continue;
    auto [it, inserted] = handler_exists.try_emplace(system->machineHandler, false);
    // The handler is created merely to learn whether one exists for this id and is destroyed at
    // once.
    if (inserted)
      it->second = Arcade::CreateMachineHandler(system->machineHandler) != nullptr;
    if (it->second)
      bootable_parents.insert(game->id);
  }

  // Compacts in place and keeps the order. Entries move only towards the front, so the unread ones
  // still line up with games[i]; the check on kept avoids moving an entry onto itself.
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); i++)
  {
    if (IsHiddenClone(bootable_parents, entries[i], games[i].game))
      continue;
    if (kept != i)
      entries[kept] = std::move(entries[i]);
    kept++;
  }
  entries.resize(kept);
}

// The G-Net grouping, then the hidden clones, in one hold of the lock: each entry's game is looked up
// once for both.
void GroupBySet(std::vector<Entry>& entries)
{
  std::vector<ListedGame> games(entries.size());
  for (size_t i = 0; i < entries.size(); i++)
  {
    games[i].game = ArcadeDatabase::GetGame(entries[i].serial);
    games[i].system = games[i].game ? ArcadeDatabase::GetSystem(games[i].game->system) : nullptr;
  }
  // Runs before HideClones and shrinks both vectors together, so that the second step sees one
  // entry per G-Net game and matching indexes.
  DeduplicateGNetEntries(entries, games);
  HideClones(entries, games);
}

// Fills in just the strings that are still empty, so values the caller already has take
// precedence; an unknown path changes nothing.
void FillFromEntry(std::string_view path, std::string* serial, std::string* title)
{
  const auto lock = LockEntries();
  const Entry* entry = Internal::FindEntryForPath(path);
  if (!entry)
    return;
  if (serial->empty())
    *serial = entry->serial;
  if (title->empty())
    *title = entry->title;
}

} // namespace

// --- Entries --------------------------------------------------------------------------------------

Internal::State& Internal::GetState()
{
  return s_state;
}

bool Internal::EqualNoCase(std::string_view a, std::string_view b)
{
  // The lengths are compared first, which also keeps strncasecmp within both views, as they need
  // not end in a null character.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Does not lock. The pointer goes into the entry vector, so the caller must hold LockEntries for
// as long as it uses it.
Entry* Internal::FindEntryForPath(std::string_view path)
{
  for (Entry& entry : s_state.entries)
  {
    if (EqualNoCase(entry.path, path))
      return &entry;
  }
  return nullptr;
}

void Internal::ReplaceOrAppendEntry(Entry entry)
{
  const auto lock = LockEntries();
  std::string key = ArcadeDatabase::MakeLowercaseKey(entry.path);
  // During a refresh the key set tells whether the path can be in the list at all, which saves a
  // linear search for each new file. Outside a refresh the set is not maintained, so the list is
  // always searched.
  const bool may_be_listed = !s_state.refresh_listing || s_state.scanned_path_keys.contains(key);
  const auto it = may_be_listed ? std::find_if(s_state.entries.begin(), s_state.entries.end(),
                                               [&entry](const Entry& listed) { return listed.path == entry.path; }) :
                                  s_state.entries.end();
  if (it != s_state.entries.end())
  {
    *it = std::move(entry);
    return;
  }
  s_state.entries.push_back(std::move(entry));
  if (s_state.refresh_listing)
    s_state.scanned_path_keys.insert(std::move(key));
}

std::vector<std::string> Internal::ReadExcludedPaths()
{
  return Host::GetBaseStringListSetting("GameList", "ExcludedPaths");
}

bool Internal::IsExcludedPath(std::string_view path, const std::vector<std::string>& excluded_paths)
{
  // An empty entry would hide the whole library.
  return std::any_of(excluded_paths.begin(), excluded_paths.end(), [path](const std::string& prefix) {
    // A plain, case-sensitive prefix test: "/games/old" covers "/games/old/a.zip" and
    // "/games/older.zip" alike.
    return !prefix.empty() && path.starts_with(prefix);
  });
}

std::string Internal::GetDataFilePath(std::string_view file_name)
{
  return Path::Combine(EmuFolders::DataRoot, file_name);
}

void Internal::ResetForTest()
{
  const auto lock = LockEntries();
  s_state.entries.clear();
  s_state.cache_map.clear();
  s_state.gnet_paths.clear();
  s_state.scanned_path_keys.clear();
  s_state.refresh_listing = false;
  s_state.loaded.store(false);
}

std::unique_lock<std::recursive_mutex> LockEntries()
{
  // The lock lasts as long as the returned object, so callers must keep it in a named variable; a
  // discarded result unlocks at once.
  return std::unique_lock<std::recursive_mutex>(s_state.lock);
}

// Takes no lock. Hold LockEntries across this call and the GetEntryByIndex calls that follow, or
// the list may change in between.
u32 GetEntryCount()
{
  return static_cast<u32>(s_state.entries.size());
}

const Entry* GetEntryByIndex(u32 index)
{
  // An index past the end gives null. The pointer is valid until the list next changes.
  return (index < s_state.entries.size()) ? &s_state.entries[index] : nullptr;
}

const Entry* GetEntryForPath(std::string_view path)
{
  return Internal::FindEntryForPath(path);
}

std::vector<Entry> TakeEntries()
{
  // The exchange leaves a list that is certain to be empty, which a plain move would not promise.
  return std::exchange(s_state.entries, {});
}

// Fills what the database knows; size and modification time are left to the caller. When it
// returns false the entry is untouched.
bool PopulateEntryFromPath(std::string_view path, Entry* entry)
{
  if (!IsContentPath(path))
    return false;

  const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGameForPath(path);
  if (!game)
  {
    DEBUG_LOG("ArcadeDatabase.GameList ignored_unknown_archive archive='{}'", Path::GetFileName(path));
    return false;
  }
  // Refused sets get no cache record, so their files are examined again on the next refresh.
  if (game->status == ArcadeDatabase::WorkingStatus::NotWorking)
  {
    INFO_LOG("ArcadeDatabase.GameList ignored_not_working set='{}' archive='{}'", game->id, Path::GetFileName(path));
    return false;
  }

  entry->path = path;
  entry->serial = game->id;
  entry->title = game->title;
  entry->genre = game->genre;
  entry->publisher = game->manufacturer;
  entry->developer = game->developer;
  entry->min_players = game->minPlayers;
  entry->max_players = game->maxPlayers;
  // Year 0 leaves the release date as it was. Otherwise it becomes 1 January of that year in UTC,
  // as tm_year counts from 1900 and the month stays 0: 1998 gives 883612800.
  if (game->year != 0)
  {
    std::tm date = {};
    date.tm_year = game->year - 1900;
    date.tm_mday = 1;
    entry->release_date = static_cast<s64>(timegm(&date));
  }
  const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game->system);
  // A system missing from the database is shown by its id instead of its name.
  entry->system_name = system ? system->name : game->system;

  INFO_LOG("ArcadeDatabase.GameList added_archive canonical_set='{}' title='{}' system='{}'", entry->serial,
           entry->title, entry->system_name);
  return true;
}

bool WriteEntryToCache(const Entry& entry, BinaryFileWriter& writer)
{
  // Stops at the first failed write. The order of the fields is the file format that
  // ReadEntryFromCache expects.
  return writer.WriteSizePrefixedString(entry.path) && writer.WriteSizePrefixedString(entry.serial) &&
         writer.WriteSizePrefixedString(entry.title) && writer.WriteSizePrefixedString(entry.system_name) &&
         writer.WriteSizePrefixedString(entry.genre) && writer.WriteSizePrefixedString(entry.publisher) &&
         writer.WriteSizePrefixedString(entry.developer) && writer.WriteS64(entry.size) &&
         writer.WriteU64(entry.raw_size) && writer.WriteS64(entry.modified_time) &&
         writer.WriteS64(entry.release_date) && writer.WriteU8(entry.min_players) && writer.WriteU8(entry.max_players);
}

// The files of the folders directly inside `directory` that are named after a set with media (a G-Net
// card set keeps its card image in such a folder, beside the firmware archive), as a recursive scan
// would find them.
void AddSetFolderFiles(const std::string& directory, std::vector<ScanItem>* items)
{
  std::vector<FileSystem::FindResult> folders;
  FileSystem::FindFiles(directory.c_str(), "*", FileSystem::FindFlags::Folders, &folders);
  for (const FileSystem::FindResult& folder : folders)
  {
    const std::string_view name = Path::GetFileName(folder.file_name);
    // The folder name is tried as it stands, then in lowercase. The items carry the database id
    // rather than the folder's own spelling.
    const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame(name);
    if (!game)
      game = ArcadeDatabase::GetGame(ArcadeDatabase::MakeLowercaseKey(name));
    if (!game || game->media.empty())
      continue;
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(folder.file_name.c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles,
                          &files);
    for (FileSystem::FindResult& file : files)
      items->push_back({std::move(file), game->id});
  }
}

void ScanDirectory(const std::string& directory, bool recursive, bool only_cached,
                   const std::vector<std::string>& excluded_paths, const PlayedTimeMap& played_time_map,
                   const INISettingsInterface& custom_properties, BinaryFileWriter& cache_writer,
                   ProgressCallback* progress)
{
  if (!FileSystem::DirectoryExists(directory.c_str()))
  {
    WARNING_LOG("Game folder '{}' is missing: nothing is listed from it.", directory);
    return;
  }
  INFO_LOG("Scanning {}{}", directory, recursive ? " (recursively)" : "");
  progress->SetStatusText(Internal::TranslateFormat("Scanning directory '{}'...", directory));

  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(directory.c_str(), "*",
                        FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles |
                          (recursive ? FileSystem::FindFlags::Recursive : 0),
                        &files);
  std::vector<ScanItem> items;
  items.reserve(files.size());
  for (FileSystem::FindResult& file : files)
    items.push_back({std::move(file), {}});
  // A recursive scan already reaches these folders, so adding them there would produce the same
  // files twice.
  if (!recursive)
    AddSetFolderFiles(directory, &items);
  if (items.empty())
    return;

  const ScanContext context{recursive,       only_cached,  excluded_paths, played_time_map,
                            custom_properties, cache_writer, progress};
  const u32 count = static_cast<u32>(items.size());
  // The state is pushed so that counting files does not disturb the folder count kept by Refresh.
  // The early returns all lie above this line, which keeps the push and pop paired.
  progress->PushState();
  progress->SetProgressRange(count);
  progress->SetProgressValue(0);
  for (u32 i = 0; i < count; i++)
  {
    // After a cancel the remaining files are passed over, but the loop still ends normally and the
    // progress state is restored.
    if (!progress->IsCancelled())
      ScanFile(context, items[i], i + 1);
  }
  progress->SetProgressValue(count);
  progress->PopState();
}

// --- Refresh --------------------------------------------------------------------------------------

void Refresh(bool invalidate_cache, bool only_cached, ProgressCallback* progress)
{
  // Set at the start, so IsGameListLoaded reports that a refresh has begun, not that it has
  // finished.
  s_state.loaded.store(true);
  if (!progress)
    progress = ProgressCallback::NullProgressCallback;

  // Comes before the scan because it fills the cache map from which TakeCachedEntry draws its
  // records.
  Internal::ManagedFile cache_file = LoadOrInitializeCache(invalidate_cache);
  std::vector<Entry> old_entries;
  {
    const auto lock = LockEntries();
    // The old list is moved out and destroyed at the end, outside the lock. Until the scan has
    // refilled it, other threads see an empty or partial list.
    old_entries = std::exchange(s_state.entries, {});
    // The list usually comes back at its old size.
    s_state.entries.reserve(old_entries.size());
    s_state.gnet_paths.clear();
    s_state.scanned_path_keys.clear();
    s_state.scanned_path_keys.reserve(old_entries.size());
    s_state.refresh_listing = true;
  }

  const std::vector<std::string> excluded_paths = Internal::ReadExcludedPaths();
  const std::vector<std::string> folders = Host::GetBaseStringListSetting("GameList", "Paths");
  const std::vector<std::string> recursive_folders = Host::GetBaseStringListSetting("GameList", "RecursivePaths");
  PlayedTimeMap played_time_map = Internal::LoadPlayedTimeMap(Internal::GetDataFilePath(Internal::PLAYED_TIME_FILE_NAME));
  auto custom_properties =
    std::make_unique<INISettingsInterface>(Internal::GetDataFilePath(Internal::CUSTOM_PROPERTIES_FILE_NAME));
  custom_properties->Load();
  ArcadeDatabase::ClearArchivePathIndex();
  ArcadeDatabase::ClearMediaFileIndex();

  // The file may be null here; ScanFile checks for that before it writes.
  BinaryFileWriter cache_writer(cache_file.get());
  if (!folders.empty() || !recursive_folders.empty())
  {
    progress->SetProgressRange(static_cast<u32>(folders.size() + recursive_folders.size()));
    progress->SetProgressValue(0);
    u32 done = 0;
    // Plain folders go first, so a file reachable both ways is listed from the plain scan and
    // skipped in the recursive one.
    for (const bool recursive : {false, true})
    {
      for (const std::string& folder : recursive ? recursive_folders : folders)
      {
        if (progress->IsCancelled())
          break;
        ScanDirectory(folder, recursive, only_cached, excluded_paths, played_time_map, *custom_properties,
                      cache_writer, progress);
        progress->SetProgressValue(++done);
      }
    }
  }

  {
    const auto lock = LockEntries();
    // Grouping waits until all folders are done, since a clone and its parent may come from
    // different ones. It also runs after a cancel, on whatever was found.
    GroupBySet(s_state.entries);
  }
  {
    const auto lock = LockEntries();
    // Records still in the map belong to files this scan did not meet. They are dropped from
    // memory but remain in the cache file.
    s_state.cache_map.clear();
    // Assigning a new set releases the buckets as well, which clear() may keep allocated.
    s_state.scanned_path_keys = {};
    s_state.refresh_listing = false;
  }

  custom_properties.reset();
  played_time_map.clear();
  old_entries.clear();
  cache_file.reset();
}

bool IsGameListLoaded()
{
  return s_state.loaded.load();
}

// The visible list is searched first, ignoring case; the G-Net paths then cover games whose entry
// was hidden as a clone. The path is returned as a copy, so it outlives the lock.
std::string GetPathForSerial(std::string_view serial)
{
  if (serial.empty())
    return {};
  {
    const auto lock = LockEntries();
    for (const Entry& entry : s_state.entries)
    {
      if (Internal::EqualNoCase(entry.serial, serial))
        return entry.path;
    }
  }
  return GetGNetPathForSerial(serial);
}

std::vector<std::string> GetMissingFolders()
{
  std::vector<std::string> missing;
  for (const char* key : {"Paths", "RecursivePaths"})
  {
    for (std::string& folder : Host::GetBaseStringListSetting("GameList", key))
    {
      // The setting is returned as a temporary list, so its strings can be moved out.
      if (!FileSystem::DirectoryExists(folder.c_str()))
        missing.push_back(std::move(folder));
    }
  }
  return missing;
}

std::string GetGNetPathForSerial(std::string_view serial)
{
  const auto lock = LockEntries();
  // Unlike the search in GetPathForSerial, this lookup is case-sensitive. An unknown serial gives
  // an empty string.
  const auto it = s_state.gnet_paths.find(std::string(serial));
  return (it != s_state.gnet_paths.end()) ? it->second : std::string();
}

void InstallCoreHooks()
{
  GameListHooks::InstallHooks(GameListHooks::Hooks{
    .get_custom_title_for_path = &GetCustomTitleForPath,
    .fill_from_entry = &FillFromEntry,
    .is_game_list_loaded = &IsGameListLoaded,
    .add_played_time_for_serial = &AddPlayedTimeForSerial,
  });
}

} // namespace GameList
