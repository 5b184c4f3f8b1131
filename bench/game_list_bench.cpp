// The game list refresh of 5,000 generated sets (4,950 archives and 50 G-Net hard-disk images in ten
// folders): with a current cache against FileSystem::FindFiles listing the same folders (the goal is a
// ratio of at most 3), and a cold refresh that identifies every file from its name or CHD header.
#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_database_private.h"
#include "core/arcade/game_list.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/timer.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

namespace {

// Files are dealt out by index modulo FOLDERS, so each folder gets 495 archives and 5 disk images.
constexpr int FOLDERS = 10;
constexpr int ARCHIVES = 4950;
constexpr int DISKS = 50;

// A version-5 CHD header naming this SHA-1: all the scan reads of an image.
std::string CHDHeader(int index)
{
  // The numbers are big-endian, so setting their last byte is enough: bytes 8 to 11 hold the
  // header length of 124 and bytes 12 to 15 the version. The SHA-1 fills bytes 84 to 103. Its last
  // byte is the index, which keeps hashes distinct for up to 256 images.
  std::string header(124, '\0');
  header.replace(0, 8, "MComprHD");
  header[11] = 124;
  header[15] = 5;
  for (int i = 0; i < 20; i++)
    header[84 + i] = static_cast<char>(i == 19 ? index : 0xA0 + i);
  return header;
}

// The same 20 bytes that CHDHeader writes, as hex text for the database. Index 3 gives
// a0a1...b203. If the two formulas differed, no image would match its set.
std::string DiskSHA1(int index)
{
  std::string hex;
  for (int i = 0; i < 20; i++)
    hex += fmt::format("{:02x}", i == 19 ? index : 0xA0 + i);
  return hex;
}

struct Library
{
  TestSupport::TempDir dir;
  MemorySettingsInterface settings;
  std::vector<std::string> folders;
};

Library& GetLibrary()
{
  static Library library;
  // Runs once, in an order that matters: the database file and the resources folder have to be in
  // place before LoadDatabase at the end, and the data, cache and cover folders before the first
  // refresh.
  static const bool built = [](Library& lib) {
    Arcade::InstallCoreHooks();
    // Keeps messages below error level out of the timed refreshes.
    Log::SetLogLevel(LOGLEVEL::Error);
    std::string db = "schemaVersion: 1\nsystems:\n"
                     "  zn1: {name: Sony ZN-1, manufacturer: Sony, hardwareFamily: zn, machineHandler: "
                     "video_system_zn1, maxPlayers: 2}\n"
                     "  gnet: {name: Taito G-Net, manufacturer: Taito, hardwareFamily: zn, machineHandler: "
                     "taito_gnet, maxPlayers: 2, supportsNetwork: yes}\ngames:\n";
    for (int i = 0; i < ARCHIVES + DISKS; i++)
    {
      // The last 50 indices, 4950 to 4999, are the disk sets. They carry a media entry with the
      // hash of image i - 4950; the others need nothing but their name.
      const bool disk = i >= ARCHIVES;
      db += fmt::format("  set{:04}: {{title: Game {}, system: {}, manufacturer: Maker, hardwareProfile: p, "
                        "setFormat: non_merged, status: working, year: 1998{}}}\n",
                        i, i, disk ? "gnet" : "zn1",
                        disk ? fmt::format(", media: [{{role: pccard:ata:0:hdd_001, type: chd_hard_disk, name: "
                                           "disk, sha1: {}}}]",
                                           DiskSHA1(i - ARCHIVES)) :
                               std::string());
    }
    const std::string resources = lib.dir.File("resources");
    FileSystem::CreateDirectory(resources.c_str(), true, nullptr);
    FileSystem::WriteStringToFile((resources + "/dedarevo.yaml").c_str(), db, nullptr);
    EmuFolders::Resources = resources;
    ArcadeDatabase::Internal::ResetForTest();

    // A zip end-of-directory record with zero counts, which is a complete archive without files.
    // It is enough here because archives are identified by file name.
    static const char EMPTY_ZIP[22] = {'P', 'K', 5, 6};
    for (int f = 0; f < FOLDERS; f++)
    {
      lib.folders.push_back(lib.dir.File(fmt::format("roms{}", f)));
      FileSystem::CreateDirectory(lib.folders.back().c_str(), true, nullptr);
    }
    for (int i = 0; i < ARCHIVES + DISKS; i++)
    {
      const std::string& folder = lib.folders[static_cast<size_t>(i % FOLDERS)];
      if (i < ARCHIVES)
      {
        FileSystem::WriteBinaryFile(fmt::format("{}/set{:04}.zip", folder, i).c_str(), EMPTY_ZIP, sizeof(EMPTY_ZIP),
                                    nullptr);
      }
      else
      {
        const std::string header = CHDHeader(i - ARCHIVES);
        // The file is called disk4950 while its set is set4950, so the name gives no match and the
        // scan has to use the SHA-1 in the header.
        FileSystem::WriteBinaryFile(fmt::format("{}/disk{:04}.chd", folder, i).c_str(), header.data(), header.size(),
                                    nullptr);
      }
    }

    EmuFolders::DataRoot = lib.dir.File("data");
    EmuFolders::Cache = lib.dir.File("cache");
    EmuFolders::Covers = lib.dir.File("covers");
    for (const std::string* folder : {&EmuFolders::DataRoot, &EmuFolders::Cache, &EmuFolders::Covers})
      FileSystem::CreateDirectory(folder->c_str(), true, nullptr);
    lib.settings.SetStringList("GameList", "Paths", lib.folders);
    Host::Internal::SetBaseSettingsLayer(&lib.settings);
    return ArcadeDatabase::LoadDatabase();
  }(library);
  // Without the library no benchmark here means anything, so the process ends instead of reporting
  // numbers.
  if (!built)
    std::abort();
  return library;
}

// The yardstick for the refresh: it lists the same flat folders, hidden files included, and does
// nothing with the results.
void ListFolders(const Library& lib)
{
  for (const std::string& folder : lib.folders)
  {
    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(folder.c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles,
                          &files);
    benchmark::DoNotOptimize(files.data());
  }
}

u32 ListedCount()
{
  const auto lock = GameList::LockEntries();
  return GameList::GetEntryCount();
}

// Each iteration refreshes with the current cache, then lists the same folders: the two alternate, so a
// change in the machine's load falls on both. The goal is a ratio of at most 3.
void BM_RefreshWithCurrentCache(benchmark::State& state)
{
  Library& lib = GetLibrary();
  // A full refresh brings the cache up to date, so even the first timed iteration finds it
  // current.
  GameList::Refresh(true, false, nullptr);
  double refresh_seconds = 0.0, listing_seconds = 0.0;
  for (auto _ : state)
  {
    const Timer::Value start = Timer::GetCurrentValue();
    GameList::Refresh(false, false, nullptr);
    const Timer::Value refreshed = Timer::GetCurrentValue();
    ListFolders(lib);
    const Timer::Value listed = Timer::GetCurrentValue();
    const double refresh = Timer::ConvertValueToSeconds(refreshed - start);
    refresh_seconds += refresh;
    listing_seconds += Timer::ConvertValueToSeconds(listed - refreshed);
    // Reports the refresh alone as the iteration's time; the listing shows up only in the
    // counters. This works together with UseManualTime() in the registration below.
    state.SetIterationTime(refresh);
  }
  if (ListedCount() != ARCHIVES + DISKS)
    state.SkipWithError("not every set was listed");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["listing_ms"] = listing_seconds * 1000.0 / iterations;
  // A ratio of the two sums, so the iteration count cancels out: 0.30 s of refreshing against 0.10
  // s of listing gives 3.
  state.counters["ratio"] = refresh_seconds / listing_seconds;
}
BENCHMARK(BM_RefreshWithCurrentCache)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

void BM_FindFilesOnly(benchmark::State& state)
{
  const Library& lib = GetLibrary();
  for (auto _ : state)
    ListFolders(lib);
}
BENCHMARK(BM_FindFilesOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ColdRefresh(benchmark::State& state)
{
  // Called for its effect, so that building the files and loading the database is not timed.
  GetLibrary();
  for (auto _ : state)
    GameList::Refresh(true, false, nullptr);
  // Checked once after the loop, since a refresh that missed sets would have done less work than
  // the benchmark claims.
  if (ListedCount() != ARCHIVES + DISKS)
    state.SkipWithError("not every set was listed");
}
BENCHMARK(BM_ColdRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
