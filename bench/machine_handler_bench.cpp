// Machine handlers: the game list's per-entry question (create a handler, ask about save states,
// destroy it) against a database lookup of the same set, and a handler's Prepare of a 48 MiB set
// through a loader that reads with the ROM loader against the ROM loader reading the same ROMs alone.
#include "core/arcade/archive_writer.h"

#include "core/arcade/arcade_database_private.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/board_entry_points.h"
#include "core/arcade/machine_handler_registry.h"
#include "core/emu_folders.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/sha1_digest.h"

#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zlib.h>

namespace {

// Times machine handler work against the database or ROM loader calls underneath it. Each
// benchmark builds its own SyntheticSet, which writes a one-game database and a matching zip to a
// temporary folder and points the global folders at them. The Prepare benchmark swaps in loaders
// defined here, so handler and baseline both read through ReadBankedROMs and the difference is the
// handler's own cost. Logging is limited to errors so that messages do not weigh on the timings.
constexpr int SET_ROMS = 12;
// Twelve ROMs of 4 MiB give the 48 MiB in the benchmark names.
constexpr u32 SET_ROM_SIZE = 4 * 1024 * 1024;

// A database of one Capcom set whose twelve ROMs fill its banked ROM, with the set's zip beside it.
class SyntheticSet
{
public:
  // Writes the files first, then redirects the folders, then reloads the database. A set that
  // cannot be looked up would make the benchmarks dereference null, so the constructor aborts
  // instead.
  SyntheticSet()
  {
    // The firmware archive is named here but not written. LoadNoBIOS supplies the image when a
    // handler is prepared.
    std::string text = "schemaVersion: 1\nsystems:\n  zn1: {name: ZN-1, manufacturer: Capcom, hardwareFamily: zn, "
                       "machineHandler: capcom_zn1, biosProfile: fw, bios: {archive: fw.zip, roms: [{name: bios.bin, size: 524288, "
                       "crc32: 0000abcd, sha1: 1111111111111111111111111111111111111111}]}}\ngames:\n"
                       "  sfex: {title: SFEX, system: zn1, manufacturer: Capcom, hardwareProfile: coh1002c, setFormat: "
                       "non_merged, status: working, year: 1996, roms: [\n";
    std::vector<ArcadeTest::Member> members;
    for (int i = 0; i < SET_ROMS; i++)
    {
      std::vector<u8> data = ArcadeTest::Bytes(SET_ROM_SIZE, static_cast<u8>(i));
      const u32 crc = static_cast<u32>(crc32(0, data.data(), static_cast<uInt>(data.size())));
      const std::string sha1 = SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data));
      // Checksums come from the generated bytes, so the entry matches what goes into the zip. ROM
      // 3 becomes role banked3 at offset 3 * 4194304 = 12582912, and the CRC is padded to eight
      // hex digits.
      text += fmt::format("    {{name: rom{0}.bin, role: banked{0}, region: bankedroms, size: {1}, offset: {2}, crc32: {3:08x}, "
                          "sha1: {4}}},\n",
                          i, SET_ROM_SIZE, i * SET_ROM_SIZE, crc, sha1);
      // Moves the bytes into the archive list, so this has to come after the checksums are taken.
      members.push_back({fmt::format("rom{}.bin", i), std::move(data)});
    }
    text += "    ]}\n";
    FileSystem::WriteStringToFile(m_dir.File("dedarevo.yaml").c_str(), text, nullptr);
    ArcadeTest::WriteZip(m_dir.File("sfex.zip"), members);
    EmuFolders::Resources = m_dir.Path();
    EmuFolders::Bios = m_dir.Path();
    // Drops any database left by an earlier set, so that the load below reads the file just
    // written.
    ArcadeDatabase::Internal::ResetForTest();
    if (!ArcadeDatabase::LoadDatabase() || !ArcadeDatabase::GetGame("sfex"))
    {
      std::fprintf(stderr, "The synthetic database did not load.\n");
      std::abort();
    }
  }
  // Runs before m_dir is destroyed, so the database is dropped while its folder still exists.
  ~SyntheticSet() { ArcadeDatabase::Internal::ResetForTest(); }

  std::string ArchivePath() const { return m_dir.File("sfex.zip"); }

private:
  TestSupport::TempDir m_dir;
};

// Reads every ROM of the set into one banked image at its offset, as the Capcom loader does.
bool ReadBankedROMs(std::string_view content_path, const ArcadeDatabase::GameEntry& game, std::vector<u8>& banked)
{
  // Fills with 0xFF first, so a range no ROM covers reads like erased memory.
  banked.assign(static_cast<size_t>(SET_ROMS) * SET_ROM_SIZE, 0xFF);
  std::vector<u8> data;
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    Error error;
    if (!ArcadeROMLoader::LoadROMForGame(content_path, game, rom, data, &error) ||
        rom.offset + data.size() > banked.size())
    {
      std::fprintf(stderr, "%s: %s\n", rom.name.c_str(), error.GetDescription().c_str());
      return false;
    }
    std::copy(data.begin(), data.end(), banked.begin() + rom.offset);
  }
  return true;
}

// Has the signature of the board's content loader, so it can stand in the entry point table. It
// reports failure as an empty optional.
std::optional<SonyZN::CapcomContent> LoadCapcomContentWithROMLoader(std::string_view content_path,
                                                                    const ArcadeDatabase::GameEntry& game,
                                                                    std::string_view, const ArcadeDatabase::FirmwareEntry&,
                                                                    Error*)
{
  SonyZN::CapcomContent content;
  content.setName = game.id;
  if (!ReadBankedROMs(content_path, game, content.bankedRom))
    return std::nullopt;
  return content;
}

// Returns a zero-filled image of the full BIOS size without touching the disk, which keeps
// firmware reading out of the Prepare timing.
std::optional<BIOS::Image> LoadNoBIOS(std::string_view, const ArcadeDatabase::FirmwareEntry&, std::string_view, Error*)
{
  BIOS::Image image;
  image.data.resize(BIOS::BIOS_SIZE);
  return image;
}

void BM_HandlerSaveStateQuery(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  const ArcadeDatabase::GameEntry& game = *ArcadeDatabase::GetGame("sfex");
  for (auto _ : state)
  {
    // The handler dies at the end of each iteration, so creation, query and destruction are all
    // timed.
    const std::unique_ptr<Arcade::MachineHandler> handler = Arcade::CreateRegisteredMachineHandler("capcom_zn1");
    benchmark::DoNotOptimize(handler->SupportsSaveStates(game));
  }
}
BENCHMARK(BM_HandlerSaveStateQuery);

// Repeats the lookup that the handler query does once before its loop, as the yardstick for its
// cost.
void BM_DatabaseGetGame(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  for (auto _ : state)
    benchmark::DoNotOptimize(ArcadeDatabase::GetGame("sfex"));
}
BENCHMARK(BM_DatabaseGetGame);

void BM_HandlerPrepare48MiB(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  Arcade::BoardEntryPoints entries;
  entries.sony_zn.load_bios = &LoadNoBIOS;
  entries.sony_zn.load_capcom_content = &LoadCapcomContentWithROMLoader;
  // The entry points are global, so the previous table is kept and put back after the loop.
  // Otherwise later users would get these loaders.
  const Arcade::BoardEntryPoints saved = Arcade::SetBoardEntryPoints(entries);
  const ArcadeDatabase::GameEntry& game = *ArcadeDatabase::GetGame("sfex");
  const Arcade::MachineBootContext context(set.ArchivePath(), game, *ArcadeDatabase::GetSystem("zn1"), "/tmp");
  for (auto _ : state)
  {
    const std::unique_ptr<Arcade::MachineHandler> handler = Arcade::CreateRegisteredMachineHandler("capcom_zn1");
    if (!handler->Prepare(context, nullptr))
      state.SkipWithError("prepare failed");
    // Without this, later iterations could be served from the archive cache and stop measuring the
    // read. The baseline clears it inside its loop too, so both carry the same cost.
    ArcadeROMLoader::ClearArchiveCache();
  }
  Arcade::SetBoardEntryPoints(saved);
}
BENCHMARK(BM_HandlerPrepare48MiB)->Unit(benchmark::kMillisecond);

void BM_ROMLoaderRead48MiB(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Error);
  const SyntheticSet set;
  const ArcadeDatabase::GameEntry& game = *ArcadeDatabase::GetGame("sfex");
  for (auto _ : state)
  {
    // Declared inside the loop so that allocating and filling 48 MiB is timed here as well, as it
    // is in Prepare, where each call fills new content.
    std::vector<u8> banked;
    if (!ReadBankedROMs(set.ArchivePath(), game, banked))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(banked.data());
    ArcadeROMLoader::ClearArchiveCache();
  }
}
BENCHMARK(BM_ROMLoaderRead48MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
