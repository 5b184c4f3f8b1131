// Loading, validation and lookups of the arcade database.
#include "core/arcade/arcade_database_private.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/sha1_digest.h"
#include "common/string_util.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>
#include <unordered_map>
#include <unordered_set>

LOG_CHANNEL(ArcadeDatabase);

namespace ArcadeDatabase {
namespace {

constexpr const char* DATABASE_FILE_NAME = "dedarevo.yaml";
constexpr std::string_view GNET_HANDLER = "taito_gnet";
constexpr std::string_view GNET_DISK_ROLE = "pccard:ata:0:hdd_001";

using IndexMap = std::unordered_map<std::string, u32>;

// The tables and their indexes are filled by the load and afterwards read without a lock, relying
// on load_done to publish them. Each index maps a lower-cased key to a position in its vector. The
// two path indexes keep changing later, so each has a mutex of its own.
struct State
{
  std::vector<SystemEntry> systems;
  std::vector<ControlLayout> control_layouts;
  std::vector<GameEntry> games;
  IndexMap system_index;
  IndexMap game_index;
  IndexMap archive_index;
  IndexMap control_layout_index;
  std::string content_hash;

  // The first call loads under the mutex while later ones wait; a call from the loading thread
  // itself (the validation's lookups) returns at once.
  std::mutex load_mutex;
  // Means that a load has run, not that it succeeded: load_result tells that. A failed load is
  // therefore not tried again.
  std::atomic<bool> load_done{false};
  // A default-constructed id stands for no load in progress.
  std::atomic<std::thread::id> loading_thread{};
  bool load_result = false;

  std::mutex archive_path_mutex;
  // Archive key to every path recorded for it, in the order they were recorded.
  std::unordered_map<std::string, std::vector<std::string>> archive_path_index;
  std::mutex media_file_mutex;
  // Folder and file name, joined and lower-cased, to the first path recorded for the pair.
  std::unordered_map<std::string, std::string> media_file_index;
};
State s_state;

bool EqualNoCase(std::string_view a, std::string_view b)
{
  // Comparing the sizes first gives strncasecmp one length that is valid for both views, which
  // need not be null-terminated.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template<typename T>
const T* LookupIndex(const IndexMap& index, const std::vector<T>& list, std::string_view id)
{
  // Ids are stored lower-cased, so the search key must be folded the same way. The result points
  // into the vector and lasts only until the table is cleared.
  const auto it = index.find(MakeLowercaseKey(id));
  return (it != index.end() && it->second < list.size()) ? &list[it->second] : nullptr;
}

// Parses every child of `map` and appends it unless its key is already indexed.
template<typename T, typename Parse, typename Keys>
bool ParseTable(const YamlNode& map, std::vector<T>& list, Parse parse, Keys keys, const char* function,
                const char* duplicate_message)
{
  list.reserve(map.GetNumChildren());
  for (size_t i = 0; i < map.GetNumChildren(); i++)
  {
    T record;
    if (!parse(map.GetChildKey(i), map.GetChild(i), record))
      return false;
    // The position handed over is the index the record will take when it is appended below: 0 for
    // the first, 1 for the second. Indexing comes first so that a duplicate is never appended.
    if (!keys(record, static_cast<u32>(list.size())))
    {
      Log::WriteFormattedWithFunction("ArcadeDatabase", function, LOGLEVEL::Error, fmt::runtime(duplicate_message),
                                      record.id);
      return false;
    }
    list.push_back(std::move(record));
  }
  return true;
}

bool ParseDocument(const YamlNode& root)
{
  u32 schema_version = 0;
  if (!Internal::GetUnsigned(root, "schemaVersion", schema_version, true) || schema_version != 1)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadDatabase", "Unsupported arcade database schema version {} (expected {}).",
                       schema_version, 1);
    return false;
  }
  const YamlNode systems = root.Find("systems");
  const YamlNode layouts = root.Find("controlLayouts");
  const YamlNode games = root.Find("games");
  if (systems.GetNumChildren() == 0 || games.GetNumChildren() == 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadDatabase",
                       "Arcade database must contain non-empty systems and games maps.");
    return false;
  }

  State& st = s_state;
  // Builds the key callback for tables with a single index. The emplace reports false when the key
  // exists, and since keys are lower-cased, the ids "ABC" and "abc" collide.
  const auto index_one = [](IndexMap& index) {
    return [&index](const auto& record, u32 position) {
      return index.emplace(MakeLowercaseKey(record.id), position).second;
    };
  };
  if (!ParseTable(systems, st.systems, Internal::ParseSystem, index_one(st.system_index), "ParseSystem",
                  "Duplicate arcade system id '{}'."))
  {
    return false;
  }
  // Layouts are optional, so an empty map skips this table, whereas empty systems or games were
  // refused above.
  if (layouts.GetNumChildren() > 0 &&
      !ParseTable(layouts, st.control_layouts, Internal::ParseControlLayout, index_one(st.control_layout_index),
                  "ParseControlLayout", "Duplicate arcade control layout id '{}'."))
  {
    return false;
  }
  const auto index_game = [&](const GameEntry& game, u32 position) {
    std::string id_key = MakeLowercaseKey(game.id);
    std::string archive_key = MakeArchiveKey(game.archive);
    // Both keys are tested before either is inserted, so a refused game leaves no entry in one
    // index alone. Archive names must be unique because an archive path has to lead to one game.
    if (st.game_index.contains(id_key) || st.archive_index.contains(archive_key))
      return false;
    st.game_index.emplace(std::move(id_key), position);
    st.archive_index.emplace(std::move(archive_key), position);
    return true;
  };
  return ParseTable(games, st.games, Internal::ParseGame, index_game, "ParseGame",
                    "Duplicate arcade game id or archive for '{}'.");
}

bool ValidateDatabase();

bool DoLoad()
{
  std::optional<HeapByteArray> data = Host::ReadResourceFile(DATABASE_FILE_NAME, false);
  if (!data.has_value())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LoadDatabase", "Failed to read universal arcade database '{}'.",
                       DATABASE_FILE_NAME);
    // Without it no set is recognised: the user hears of it once, as the load runs once.
    Host::ReportErrorAsync("Error", fmt::format("Failed to read universal arcade database '{}'.", DATABASE_FILE_NAME));
    return false;
  }
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());

  bool result;
  {
    // The tree is released at the end of this block, before validation, which works on the filled
    // tables alone.
    YamlTree tree;
    YamlTree::ParseError parse_error;
    if (!tree.Parse(text, &parse_error))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "operator()", "Arcade database parse error at {}:{} (offset={}): {}",
                         parse_error.line, parse_error.column, parse_error.offset, parse_error.message);
      return false;
    }
    result = ParseDocument(tree.GetRoot());
  }
  // Validation comes after the whole document is parsed, since games refer to systems, layouts and
  // parent games.
  if (!result || !ValidateDatabase())
    return false;

  State& st = s_state;
  // Taken over the raw bytes of the file, so even a changed space or YAML comment gives a
  // different hash. It stays empty unless parsing and validation succeed.
  st.content_hash = SHA1Digest::DigestToString(SHA1Digest::GetDigest(text.data(), text.size()));
  size_t firmware = 0, roms = 0, regions = 0, undumped = 0;
  for (const SystemEntry& system : st.systems)
  {
    firmware += system.firmware.size();
    for (const FirmwareEntry& entry : system.firmware)
    {
      roms += entry.roms.size();
      regions += entry.romRegions.size();
      undumped += entry.undumpedRoms.size();
    }
  }
  INFO_LOG("Loaded universal arcade database: {} systems, {} games, {} control layouts.", st.systems.size(),
           st.games.size(), st.control_layouts.size());
  INFO_LOG("Loaded structured arcade firmware: {} definitions, {} ROM members, {} ROM regions, {} undumped "
           "requirements.",
           firmware, roms, regions, undumped);
  return true;
}

// Logs `message` for every id whose lower-cased form repeats an earlier one.
template<typename List, typename GetId, typename Report>
void CheckDistinct(const List& list, GetId get_id, Report report)
{
  std::unordered_set<std::string> seen;
  for (const auto& item : list)
  {
    // The first holder of an id passes and each later one is reported, so three equal ids give two
    // reports. An empty id counts like any other.
    if (!seen.insert(MakeLowercaseKey(get_id(item))).second)
      report(item);
  }
}

bool ValidateSystem(const SystemEntry& system)
{
  // Problems clear this flag instead of returning, so one run logs all that these checks find in
  // the system.
  bool ok = true;
  CheckDistinct(
    system.firmware, [](const FirmwareEntry& f) -> const std::string& { return f.id; },
    [&](const FirmwareEntry& f) {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                         "Arcade system '{}' defines duplicate firmware/profile id '{}' in field 'biosProfile'.",
                         system.id, f.id);
      ok = false;
    });
  for (const FirmwareEntry& firmware : system.firmware)
  {
    CheckDistinct(
      firmware.romRegions, [](const ROMRegion& r) -> const std::string& { return r.id; },
      [&](const ROMRegion& r) {
        NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                           "Arcade system '{}' firmware '{}' defines duplicate ROM region id '{}' in field "
                           "'romRegions'.",
                           system.id, firmware.id, r.id);
        ok = false;
      });
    const auto find_region = [&](std::string_view id) -> const ROMRegion* {
      for (const ROMRegion& region : firmware.romRegions)
      {
        if (EqualNoCase(region.id, id))
          return &region;
      }
      return nullptr;
    };
    for (const ROMEntry& rom : firmware.roms)
    {
      if (rom.required && (!rom.hasCrc32 || rom.sha1.empty()))
      {
        NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                           "Arcade system '{}' firmware '{}' required ROM '{}' must provide fields 'crc32' and 'sha1'.",
                           system.id, firmware.id, rom.name);
        ok = false;
      }
      // A ROM without a region is not range-checked.
      if (rom.region.empty())
        continue;
      // The size is compared with the region first so that the subtraction after it cannot go
      // below zero. In a region of 4096 bytes a ROM of 1024 fits at offset 3072 but not at 3073.
      const ROMRegion* region = find_region(rom.region);
      if (!region)
      {
        NAMED_FUNCTION_LOG(
          LOGLEVEL::Error, "ValidateDatabase",
          "Arcade system '{}' firmware '{}' ROM '{}' field 'region' references missing ROM region '{}'.", system.id,
          firmware.id, rom.name, rom.region);
        ok = false;
      }
      else if (rom.size > region->size || rom.offset > region->size - rom.size)
      {
        NAMED_FUNCTION_LOG(
          LOGLEVEL::Error, "ValidateDatabase",
          "Arcade system '{}' firmware '{}' ROM '{}' fields 'offset'/'size' exceed ROM region '{}' size {}.", system.id,
          firmware.id, rom.name, region->id, region->size);
        ok = false;
      }
    }
    for (const UndumpedROMEntry& rom : firmware.undumpedRoms)
    {
      if (!rom.region.empty() && !find_region(rom.region))
      {
        NAMED_FUNCTION_LOG(
          LOGLEVEL::Error, "ValidateDatabase",
          "Arcade system '{}' firmware '{}' undumped ROM '{}' field 'region' references missing ROM region "
          "'{}'.",
          system.id, firmware.id, rom.name, rom.region);
        ok = false;
      }
    }
  }
  if (!system.biosProfile.empty())
  {
    bool found = false;
    for (const FirmwareEntry& firmware : system.firmware)
      found |= EqualNoCase(firmware.id, system.biosProfile);
    if (!found)
    {
      // A profile without a definition only warns: ok stays as it was, and the database can still
      // load.
      NAMED_FUNCTION_LOG(
        LOGLEVEL::Warning, "ValidateDatabase",
        "Arcade system '{}' field 'biosProfile' references '{}' but no structured field 'bios' definition "
        "exists.",
        system.id, system.biosProfile);
    }
  }
  return ok;
}

bool ValidateGame(const GameEntry& game)
{
  // This call re-enters LoadDatabase on the loading thread, which returns false at once. The
  // lookup still works because the system table was filled before validation began.
  const SystemEntry* system = GetSystem(game.system);
  if (!system)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase", "Arcade game '{}' references missing system '{}'.", game.id,
                       game.system);
    // The checks below read the system's limits, so nothing more can be tested without one.
    return false;
  }
  bool ok = true;
  if (game.maxPlayers > system->maxPlayers)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                       "Arcade game '{}' supports {} players, exceeding system '{}' maximum {}.", game.id,
                       game.maxPlayers, system->id, system->maxPlayers);
    ok = false;
  }
  if (game.supportsSystemLink && !system->supportsNetwork)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                       "Arcade game '{}' enables system link on system '{}' which does not support networking.",
                       game.id, system->id);
    ok = false;
  }
  // The parent is only warned about, and GetArchivePathsForGame copes with a missing one by ending
  // its chain there.
  if (!game.parent.empty() && !GetGame(game.parent))
  {
    NAMED_FUNCTION_LOG(
      LOGLEVEL::Warning, "ValidateDatabase",
      "Arcade game '{}' references parent '{}' which is not currently present. Parent relationships are "
      "metadata only.",
      game.id, game.parent);
  }
  for (const ControllerPort& port : game.ports)
  {
    if (port.layout.empty())
      continue;
    const ControlLayout* layout = LookupIndex(s_state.control_layout_index, s_state.control_layouts, port.layout);
    if (!layout)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                         "Arcade game '{}' references missing control layout '{}'.", game.id, port.layout);
      ok = false;
    }
    else if (layout->controllerType != port.controllerType)
    {
      // A layout must be meant for the same controller type as the port that names it.
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                         "Arcade game '{}' port layout '{}' does not match its controller type.", game.id, port.layout);
      ok = false;
    }
  }
  CheckDistinct(
    game.roms, [](const ROMEntry& r) -> const std::string& { return r.role; },
    [&](const ROMEntry& r) {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase", "Arcade game '{}' defines duplicate ROM role '{}'.",
                         game.id, r.role);
      ok = false;
    });
  CheckDistinct(
    game.media, [](const MediaEntry& m) -> const std::string& { return m.role; },
    [&](const MediaEntry& m) {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase", "Arcade game '{}' defines duplicate media role '{}'.",
                         game.id, m.role);
      ok = false;
    });
  std::unordered_set<std::string> storage_ids;
  for (const PersistentStorageEntry& storage : game.persistentStorage)
  {
    if (!storage_ids.insert(MakeLowercaseKey(storage.id)).second)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                         "Arcade game '{}' defines duplicate persistent storage id '{}'.", game.id, storage.id);
      ok = false;
    }
    if (storage.defaultRomRole.empty())
      continue;
    // The default contents of a storage come from one of the game's own ROMs, named by role, so
    // that role has to exist in this game's list; a parent's ROMs are not searched.
    bool found = false;
    for (const ROMEntry& rom : game.roms)
      found |= EqualNoCase(rom.role, storage.defaultRomRole);
    if (!found)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ValidateDatabase",
                         "Arcade game '{}' persistent storage '{}' references missing ROM role '{}'.", game.id,
                         storage.id, storage.defaultRomRole);
      ok = false;
    }
  }
  return ok;
}

bool ValidateDatabase()
{
  bool ok = true;
  for (const SystemEntry& system : s_state.systems)
    ok &= ValidateSystem(system);
  for (const GameEntry& game : s_state.games)
    ok &= ValidateGame(game);
  return ok;
}

std::string_view GetExtensionAfterLastDot(std::string_view path)
{
  const size_t dot = path.rfind('.');
  return (dot == std::string_view::npos) ? std::string_view() : path.substr(dot + 1);
}

u32 ReadBE32(const u8* p)
{
  // The most significant byte comes first: 00 00 00 7C reads as 124. Widening each byte before the
  // shift keeps the top one out of the sign bit of an int.
  return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

// SHA-1 of a CHD header as 40 lower-case digits; empty when the file is no usable v3-v5 header.
std::string ReadCHDHeaderSHA1(std::string_view path)
{
  struct Version
  {
    u32 version;
    u32 header_length;
    u32 sha1_offset;
  };
  // Each row gives a version, its exact header length and where its 20-byte SHA-1 starts. In every
  // row the hash lies inside the header: for version 5 it covers bytes 84 to 103 of 124.
  static constexpr Version versions[] = {{3, 120, 80}, {4, 108, 48}, {5, 124, 84}};

  FILE* fp = FileSystem::OpenCFile(std::string(path).c_str(), "rb", nullptr);
  if (!fp)
    return {};
  // Sized for the longest header in the table.
  u8 header[124];
  const size_t count = std::fread(header, 1, sizeof(header), fp);
  std::fclose(fp);
  // Sixteen bytes cover the 8-byte signature, the length and the version, so the two reads below
  // stay within what was read.
  if (count < 16 || std::memcmp(header, "MComprHD", 8) != 0)
    return {};
  const u32 header_length = ReadBE32(header + 8);
  const u32 version = ReadBE32(header + 12);
  for (const Version& v : versions)
  {
    // Version and length must both match, and the file must hold the full header. This keeps the
    // hash from being taken out of unread bytes of the buffer.
    if (v.version == version && v.header_length == header_length && count >= header_length)
      return MakeLowercaseKey(StringUtil::EncodeHex(header + v.sha1_offset, 20));
  }
  return {};
}

const GameEntry* FindGameForArchivePath(std::string_view path)
{
  // Other extensions are turned away before they can trigger a database load.
  if (!IsArchivePath(path))
    return nullptr;
  LoadDatabase();
  return LookupIndex(s_state.archive_index, s_state.games, MakeArchiveKey(path));
}

const GameEntry* FindGameForCHDPath(std::string_view path)
{
  // The tests run from cheap to costly: the extension, then the database, then opening the file
  // itself.
  if (!IsCHDPath(path) || !LoadDatabase())
    return nullptr;
  const std::string sha1 = ReadCHDHeaderSHA1(path);
  if (sha1.empty())
    return nullptr;
  const GameEntry* found = nullptr;
  for (const GameEntry& game : s_state.games)
  {
    // The disk's hash first: it rules out almost every game without a system lookup.
    const MediaEntry* media = FindGameMedia(game, GNET_DISK_ROLE);
    if (!media || media->type != MediaType::CHDHardDisk || media->sha1.size() != 40 || !EqualNoCase(media->sha1, sha1))
      continue;
    const SystemEntry* system = GetSystem(game.system);
    if (!system || system->machineHandler != GNET_HANDLER)
      continue;
    // Two games with the same disk hash make the match ambiguous, and the answer is then none.
    // That is why the loop goes on after its first hit.
    if (found)
      return nullptr;
    found = &game;
  }
  return found;
}

bool ListGameNames(std::vector<GameName>* games)
{
  // On failure the caller's vector is left untouched; on success the names are added to whatever
  // it already holds.
  if (!LoadDatabase())
    return false;
  const std::span<const GameEntry> all = GetAllGames();
  games->reserve(all.size());
  for (const GameEntry& game : all)
    games->push_back(GameName{game.id, game.title});
  return true;
}

GameName DescribeGameEntry(const GameEntry& game)
{
  return GameName{game.id, game.title};
}

std::optional<GameDefaults> FindGameDefaults(std::string_view set_name)
{
  const GameEntry* game = GetGame(set_name);
  if (!game)
    return std::nullopt;

  GameDefaults defaults;
  defaults.set_name = game->id;
  defaults.parent_set_name = game->parent;
  // Copied only when the game sets a rotation; otherwise the field keeps its default.
  if (game->display.rotation)
    defaults.rotation = static_cast<u8>(*game->display.rotation);
  defaults.vertical = game->display.vertical;
  defaults.monitor_crop_top = game->display.monitorCropTop;
  defaults.monitor_crop_bottom = game->display.monitorCropBottom;
  defaults.monitor_offset_x = game->display.monitorOffsetX;
  defaults.game_cpu_clock_percent = game->cpuClockPercent;
  // The system's clock percentage is handed over next to the game's own, not combined with it.
  if (const SystemEntry* system = GetSystem(game->system))
    defaults.system_cpu_clock_percent = system->cpuClockPercent;
  return defaults;
}

size_t CountGames()
{
  return GetAllGames().size();
}

std::vector<std::string> ReadGameFolders()
{
  std::vector<std::string> folders;
  // The order matters to the file search, which tries these folders in turn: plain paths come
  // before recursive ones. Only the configured folders themselves are returned, without their
  // subfolders.
  for (const char* key : {"Paths", "RecursivePaths"})
  {
    std::vector<std::string> list = Host::GetBaseStringListSetting("GameList", key);
    folders.insert(folders.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  return folders;
}

std::string_view GetFolder(std::string_view path)
{
  const size_t slash = path.rfind('/');
  // "/roms/a.zip" gives "/roms", and a bare file name gives an empty view.
  return (slash == std::string_view::npos) ? std::string_view() : path.substr(0, slash);
}

std::string_view GetLastComponent(std::string_view path)
{
  // Trailing slashes are dropped first, so "/roms/set1/" gives "set1" and not an empty name.
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return (slash == std::string_view::npos) ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path)
{
  return !path.empty() && FileSystem::FileExists(path.c_str());
}

} // namespace

bool LoadDatabase()
{
  State& st = s_state;
  // The acquire pairs with the release store at the end, so a caller that sees true also sees the
  // filled tables and load_result without taking the mutex.
  if (st.load_done.load(std::memory_order_acquire))
    return st.load_result;
  // Must come before the lock: the mutex is not recursive, and validation calls back into here
  // while this thread holds it.
  if (st.loading_thread.load() == std::this_thread::get_id())
    return false;
  std::unique_lock lock(st.load_mutex);
  // A thread that waited for the mutex finds the load finished and must not run it again. Relaxed
  // order is enough here because the mutex already orders the two threads.
  if (st.load_done.load(std::memory_order_relaxed))
    return st.load_result;
  st.loading_thread.store(std::this_thread::get_id());
  // The result is written before load_done is set, since the fast path reads it as soon as that
  // flag is true.
  st.load_result = DoLoad();
  st.loading_thread.store(std::thread::id());
  st.load_done.store(true, std::memory_order_release);
  return st.load_result;
}

std::span<const GameEntry> GetAllGames()
{
  LoadDatabase();
  return s_state.games;
}

std::span<const SystemEntry> GetAllSystems()
{
  LoadDatabase();
  return s_state.systems;
}

std::span<const ControlLayout> GetAllControlLayouts()
{
  LoadDatabase();
  return s_state.control_layouts;
}

const std::string& GetContentHash()
{
  // Unlike the getters around it, this one does not start a load, so the hash is empty until
  // something else has loaded the database.
  return s_state.content_hash;
}

bool IsCHDPath(std::string_view path)
{
  const size_t dot = path.rfind('.');
  // The extension has to be exactly three characters: in "disk.chd" the dot is at 4 and the size
  // is 8.
  return dot != std::string_view::npos && dot + 4 == path.size() && EqualNoCase(path.substr(dot + 1), "chd");
}

std::string MakeArchiveKey(std::string_view path)
{
  // Folder and extension are dropped, so "/roms/ABC.zip" and "abc.7z" share the key "abc".
  return MakeLowercaseKey(Path::GetFileTitle(path));
}

std::string MakeMediaFileKey(std::string_view folder_name, std::string_view file_name)
{
  return MakeLowercaseKey(Path::Combine(folder_name, file_name));
}

const SystemEntry* GetSystem(std::string_view id)
{
  LoadDatabase();
  return LookupIndex(s_state.system_index, s_state.systems, id);
}

const GameEntry* GetGame(std::string_view id)
{
  LoadDatabase();
  return LookupIndex(s_state.game_index, s_state.games, id);
}

void InstallCoreLookups()
{
  // Only function addresses are handed over, so installing does not load the database. The list is
  // positional and has to follow the order of the fields in BootLookups.
  InstallBootLookups(BootLookups{&FindGameForArchivePath, &FindGameForCHDPath, &ListGameNames, &DescribeGameEntry,
                                 &FindGameDefaults, &GetGame, &GetSystem, &CountGames});
}

const MediaEntry* FindGameMedia(const GameEntry& game, std::string_view role)
{
  for (const MediaEntry& media : game.media)
  {
    // Validation refuses a game that repeats a media role, so the first match is the only one.
    if (EqualNoCase(media.role, role))
      return &media;
  }
  return nullptr;
}

// Builds the list in order of preference: the given path, then for the game and each ancestor the
// files beside it, followed by the recorded paths. Only existing files are listed, each path once
// regardless of case.
std::vector<std::string> GetArchivePathsForGame(std::string_view content_path, const GameEntry& game, bool skip_index)
{
  std::vector<std::string> result;
  const auto add = [&result](std::string path) {
    if (!Exists(path))
      return;
    for (const std::string& existing : result)
    {
      if (EqualNoCase(existing, path))
        return;
    }
    result.push_back(std::move(path));
  };

  add(std::string(content_path));
  const std::string_view folder = GetFolder(content_path);
  // The format of the given file is tried first for the whole chain: starting from a .7z, each set
  // looks for its .7z before its .zip.
  const bool seven_zip_first = EqualNoCase(GetExtensionAfterLastDot(content_path), "7z");
  const char* extensions[2] = {seven_zip_first ? "7z" : "zip", seven_zip_first ? "zip" : "7z"};

  std::unordered_set<std::string> visited;
  for (const GameEntry* current = &game; current;)
  {
    // Validation does not refuse parents that form a loop, so a set seen before ends the walk; A
    // with parent B and B with parent A stops after two rounds.
    if (!visited.insert(MakeLowercaseKey(current->id)).second)
      break;
    const std::string_view title = Path::GetFileTitle(current->archive);
    for (const char* extension : extensions)
      add(Path::Combine(folder, fmt::format("{}.{}", title, extension)));
    if (!skip_index)
    {
      // The paths are copied under the lock and checked after it is released, so slow file access
      // does not hold up threads that are recording.
      std::vector<std::string> recorded;
      {
        std::unique_lock lock(s_state.archive_path_mutex);
        if (const auto it = s_state.archive_path_index.find(MakeArchiveKey(current->archive));
            it != s_state.archive_path_index.end())
        {
          recorded = it->second;
        }
      }
      for (std::string& path : recorded)
        add(std::move(path));
    }
    current = current->parent.empty() ? nullptr : GetGame(current->parent);
  }
  return result;
}

std::string GetMediaFileName(const MediaEntry& media)
{
  if (media.type != MediaType::CHDCDROM && media.type != MediaType::CHDHardDisk)
    return media.name;
  const std::string_view name = media.name;
  // The test ignores case, so "disk.CHD" is kept as it is while "disk" becomes "disk.chd".
  if (name.size() >= 4 && EqualNoCase(name.substr(name.size() - 4), ".chd"))
    return media.name;
  return media.name + ".chd";
}

// Searches from the most specific place to the least: the set's folder beside the content, the
// set's folders among the game folders, files lying directly in those, and then the same named
// places for the parent.
std::string FindFileInGameDirectories(std::string_view content_path, std::string_view set_name,
                                      std::string_view parent_name, std::string_view file_name)
{
  const std::string_view folder = GetFolder(content_path);
  const std::string first = Path::Combine(Path::Combine(folder, set_name), file_name);
  if (Exists(first))
    return first;

  const std::vector<std::string> folders = ReadGameFolders();
  std::string found;
  // Keeps the first hit and reports whether there is one, so the searches below can stop as soon
  // as it returns true.
  const auto try_path = [&found](std::string path) {
    if (found.empty() && Exists(path))
      found = std::move(path);
    return !found.empty();
  };
  // For one set name this tries a subfolder of that name in every game folder, then game folders
  // that bear the name themselves, and last the recorded media files.
  const auto try_named_folders = [&](std::string_view name) {
    for (const std::string& dir : folders)
    {
      if (try_path(Path::Combine(Path::Combine(dir, name), file_name)))
        return true;
    }
    for (const std::string& dir : folders)
    {
      if (EqualNoCase(GetLastComponent(dir), name) && try_path(Path::Combine(dir, file_name)))
        return true;
    }
    return try_path(LookupMediaFile(name, file_name));
  };

  if (try_named_folders(set_name))
    return found;
  for (const std::string& dir : folders)
  {
    if (try_path(Path::Combine(dir, file_name)))
      return found;
  }
  if (!parent_name.empty() &&
      (try_path(Path::Combine(Path::Combine(folder, parent_name), file_name)) || try_named_folders(parent_name)))
  {
    return found;
  }
  // Nothing was found, so the preferred location is returned although no file is there. The result
  // is never empty for that reason, and callers have to test whether it exists.
  return first;
}

std::string FindMediaCHDPath(std::string_view content_path, const GameEntry& game, const MediaEntry& media)
{
  return FindFileInGameDirectories(content_path, game.id, game.parent, GetMediaFileName(media));
}

void RecordArchivePath(std::string_view path)
{
  if (const GameEntry* game = GetGameForArchivePath(path))
    RecordArchivePathOfGame(path, *game);
}

void RecordArchivePathOfGame(std::string_view path, const GameEntry& game)
{
  std::unique_lock lock(s_state.archive_path_mutex);
  // Filed under the game's archive name, not the file's own, because GetArchivePathsForGame
  // searches by that name.
  std::vector<std::string>& list = s_state.archive_path_index[MakeArchiveKey(game.archive)];
  for (const std::string& existing : list)
  {
    if (EqualNoCase(existing, path))
      return;
  }
  list.emplace_back(path);
}

void RecordMediaFile(std::string_view path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return;
  const std::string_view file_name = path.substr(slash + 1);
  // "/roms/set1/disk.chd" is filed under "set1" and "disk.chd". A file directly under the root has
  // no folder name and is skipped below.
  const std::string_view folder_name = GetLastComponent(path.substr(0, slash));
  if (file_name.empty() || folder_name.empty())
    return;
  std::unique_lock lock(s_state.media_file_mutex);
  // An emplace leaves an existing entry alone, so the first path recorded for a folder and file
  // name stays until the index is cleared.
  s_state.media_file_index.emplace(MakeMediaFileKey(folder_name, file_name), std::string(path));
}

std::string LookupMediaFile(std::string_view folder_name, std::string_view file_name)
{
  std::string path;
  {
    std::unique_lock lock(s_state.media_file_mutex);
    if (const auto it = s_state.media_file_index.find(MakeMediaFileKey(folder_name, file_name));
        it != s_state.media_file_index.end())
    {
      path = it->second;
    }
  }
  // A recorded file may have gone since, so it is checked again, outside the lock. A stale entry
  // yields an empty string but stays in the index.
  return Exists(path) ? path : std::string();
}

void ClearArchivePathIndex()
{
  std::unique_lock lock(s_state.archive_path_mutex);
  s_state.archive_path_index.clear();
}

void ClearMediaFileIndex()
{
  std::unique_lock lock(s_state.media_file_mutex);
  s_state.media_file_index.clear();
}

void Internal::ResetForTest()
{
  State& st = s_state;
  // Holding the load mutex keeps a load from running while the tables are emptied. Pointers and
  // spans handed out earlier are invalid after this.
  std::unique_lock lock(st.load_mutex);
  st.systems.clear();
  st.control_layouts.clear();
  st.games.clear();
  st.system_index.clear();
  st.game_index.clear();
  st.archive_index.clear();
  st.control_layout_index.clear();
  st.content_hash.clear();
  st.load_result = false;
  // Cleared once the tables are empty, so that the next call loads again from a clean start.
  st.load_done.store(false);
  // The path indexes are guarded by their own mutexes, so the load mutex is no longer needed.
  lock.unlock();
  ClearArchivePathIndex();
  ClearMediaFileIndex();
}

} // namespace ArcadeDatabase
