// The game list's files in the data and cache folders: "gamelist.cache", "playtime.dat" and
// "custom_properties.ini", read by a refresh over a folder of a few sets that a small database knows.
// The input: a 16-bit little-endian length and that much of "playtime.dat", the same for
// "custom_properties.ini", then a mode byte and the cache. Mode bit 0 set: the cache is its records
// only, behind the header the target writes (so that the database's hash matches); clear: the whole
// file. Bit 1: the first refresh lists only the files with a current record. A second refresh that
// lists only cached files must find every file the first one listed: the cache holds them all.
#include "core/arcade/arcade_database_private.h"
#include "core/arcade/game_list_private.h"

#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr u8 WRAP_RECORDS = 1;
constexpr u8 ONLY_CACHED = 2;
constexpr u32 CACHE_MAGIC = 0x45434C48; // "HLCE"
constexpr u32 CACHE_VERSION = 42;
constexpr const char* SETS[] = {"parent.zip", "clone.zip", "lonely.7z", "unknown.zip", "notes.txt"};

const char* const DATABASE = "schemaVersion: 1\n"
                             "systems:\n"
                             "  zn1: {name: Sony ZN-1, manufacturer: Sony, hardwareFamily: zn, machineHandler: "
                             "video_system_zn1, maxPlayers: 2}\n"
                             "games:\n"
                             "  parent: {title: Parent Game, manufacturer: Maker, hardwareProfile: p, setFormat: "
                             "non_merged, status: working, year: 1997, system: zn1, genre: Fighter}\n"
                             "  clone: {title: Clone Game, manufacturer: Maker, hardwareProfile: p, setFormat: "
                             "non_merged, status: working, year: 1998, system: zn1, parent: parent}\n"
                             "  lonely: {title: Lonely, manufacturer: Maker, hardwareProfile: p, setFormat: "
                             "non_merged, status: not_working, year: 1999, system: zn1, archive: lonely.7z}\n";

struct World
{
  TestSupport::TempDir root;
  MemorySettingsInterface settings;
};

World& GetWorld()
{
  static World* const world = new World();
  return *world;
}

std::string CachePath()
{
  return Path::Combine(EmuFolders::Cache, "gamelist.cache");
}

void WriteFile(const std::string& path, std::span<const u8> bytes)
{
  if (!FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr))
    std::abort();
}

std::vector<std::string> ListedPaths()
{
  std::vector<std::string> paths;
  const auto lock = GameList::LockEntries();
  for (const GameList::Entry& entry : GameList::Internal::GetState().entries)
    paths.push_back(entry.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<u8> CacheHeader()
{
  const std::string hash = ArcadeDatabase::LoadDatabase() ? ArcadeDatabase::GetContentHash() : std::string();
  std::vector<u8> header;
  for (const u32 value : {CACHE_MAGIC, CACHE_VERSION, static_cast<u32>(hash.size())})
  {
    for (u32 i = 0; i < 4; i++)
      header.push_back(static_cast<u8>(value >> (8 * i)));
  }
  header.insert(header.end(), hash.begin(), hash.end());
  return header;
}

std::vector<u8> ReadBytes(const std::string& path)
{
  const std::optional<HeapByteArray> bytes = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return bytes ? std::vector<u8>(bytes->begin(), bytes->end()) : std::vector<u8>();
}

void Append16(std::vector<u8>* out, std::span<const u8> bytes)
{
  out->push_back(static_cast<u8>(bytes.size()));
  out->push_back(static_cast<u8>(bytes.size() >> 8));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// Seeds from the files a first refresh writes.
void WriteSeeds(const std::string& folder)
{
  GameList::Internal::ResetForTest();
  FileSystem::DeleteFile(CachePath().c_str(), nullptr);
  GameList::Refresh(false, false, nullptr);
  const std::string played = GameList::Internal::GetDataFilePath(GameList::Internal::PLAYED_TIME_FILE_NAME);
  GameList::Internal::UpdatePlayedTimeFile(played, "parent", 1700000000, 3600);
  GameList::Internal::UpdatePlayedTimeFile(played, "clone", 1700000100, 60);
  const std::string custom = "[games/clone.zip]\nTitle = My Clone\n";

  const std::vector<u8> cache = ReadBytes(CachePath());
  const std::vector<u8> header = CacheHeader();
  for (const u8 mode : {u8{0}, u8{WRAP_RECORDS}, u8{WRAP_RECORDS | ONLY_CACHED}})
  {
    std::vector<u8> seed;
    Append16(&seed, ReadBytes(played));
    Append16(&seed, std::span(reinterpret_cast<const u8*>(custom.data()), custom.size()));
    seed.push_back(mode);
    const size_t skipped = (mode & WRAP_RECORDS) ? std::min(header.size(), cache.size()) : 0;
    seed.insert(seed.end(), cache.begin() + static_cast<std::ptrdiff_t>(skipped), cache.end());
    WriteFile(folder + "/refreshed_" + std::to_string(mode), seed);
  }
  FileSystem::DeleteFile(played.c_str(), nullptr);
}

std::span<const u8> Take16(std::span<const u8>* rest)
{
  const size_t wanted = rest->size() >= 2 ? ((*rest)[0] | ((*rest)[1] << 8)) : 0;
  *rest = rest->subspan(std::min<size_t>(2, rest->size()));
  const std::span<const u8> taken = rest->first(std::min(wanted, rest->size()));
  *rest = rest->subspan(taken.size());
  return taken;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  World& world = GetWorld();
  // Paths in the cache are those the refresh lists: relative to the working folder, the same in
  // every run.
  if (chdir(world.root.Path().c_str()) != 0)
    std::abort();
  for (const char* folder : {"resources", "data", "cache", "covers", "icons", "games"})
    FileSystem::CreateDirectory(world.root.File(folder).c_str(), true, nullptr);
  EmuFolders::Resources = world.root.File("resources");
  EmuFolders::DataRoot = world.root.File("data");
  EmuFolders::Cache = world.root.File("cache");
  EmuFolders::Covers = world.root.File("covers");
  EmuFolders::GameIcons = world.root.File("icons");
  FileSystem::WriteStringToFile(Path::Combine(EmuFolders::Resources, "dedarevo.yaml").c_str(), DATABASE, nullptr);
  ArcadeDatabase::Internal::ResetForTest();

  // The sets, with a fixed time of change so that the records of one run are current in the next.
  for (size_t i = 0; i < std::size(SETS); i++)
  {
    const std::string path = world.root.File(std::string("games/") + SETS[i]);
    const std::string bytes(16 + i * 8, static_cast<char>('a' + i));
    FileSystem::WriteStringToFile(path.c_str(), bytes, nullptr);
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  world.settings.SetStringList("GameList", "Paths", {"games"});
  Host::Internal::SetBaseSettingsLayer(&world.settings);

  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::span<const u8> rest(data, size);
  WriteFile(GameList::Internal::GetDataFilePath(GameList::Internal::PLAYED_TIME_FILE_NAME), Take16(&rest));
  WriteFile(GameList::Internal::GetDataFilePath(GameList::Internal::CUSTOM_PROPERTIES_FILE_NAME), Take16(&rest));
  const u8 mode = rest.empty() ? 0 : rest[0];
  rest = rest.subspan(rest.empty() ? 0 : 1);
  std::vector<u8> cache = (mode & WRAP_RECORDS) ? CacheHeader() : std::vector<u8>();
  cache.insert(cache.end(), rest.begin(), rest.end());
  WriteFile(CachePath(), cache);

  GameList::Internal::ResetForTest();
  GameList::Refresh(false, (mode & ONLY_CACHED) != 0, nullptr);
  const std::vector<std::string> listed = ListedPaths();
  GameList::Internal::ResetForTest();
  GameList::Refresh(false, true, nullptr);
  if (ListedPaths() != listed)
    std::abort();
  return 0;
}
