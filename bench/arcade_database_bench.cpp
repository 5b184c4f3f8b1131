// The arcade database load against libfyaml's event parser reading the same text alone, and ROM-by-ROM set
// reads with verification against one plain decode of the archive with the same hashes.
#include "core/arcade/arcade_database_private.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/sha1_digest.h"

#include "support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fmt/format.h>
#include <libfyaml.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace {

// Two comparisons share this program, each setting a loader against a baseline that does the
// unavoidable part of its work. The first generates a YAML database and leaves the parser's time
// in s_event_parser_seconds, which the load benchmark registered after it divides by. The second
// builds one ROM set as a zip and a 7z on first use and reads both archives through the loader and
// through the plain libraries. Registration order therefore matters for the first pair, while the
// archive benchmarks can run in any order.
constexpr int GAME_COUNT = 3000;
constexpr int SET_ROMS = 12;
constexpr u32 SET_ROM_SIZE = 4 * 1024 * 1024;

// Produces 3000 games with 4 ROMs each, 12,000 ROM entries in all. The indentation is YAML
// structure, and doubled braces come out of fmt as single ones.
std::string MakeDatabaseText()
{
  std::string text =
    "schemaVersion: 1\nsystems:\n  zn: {name: ZN, manufacturer: Sony, hardwareFamily: zn, "
    "machineHandler: capcom_zn1, maxPlayers: 2}\ncontrolLayouts:\n  std: {displayName: Std, "
    "controllerType: arcade, bindings: [{key: a, displayName: A}, {key: b, displayName: B}]}\ngames:\n";
  for (int i = 0; i < GAME_COUNT; i++)
  {
    text +=
      fmt::format("  game{0}:\n    title: Game {0}\n    system: zn\n    manufacturer: Maker\n"
                  "    hardwareProfile: p\n    setFormat: non_merged\n    status: working\n    year: 1997\n"
                  "    maxPlayers: 2\n    display: {{orientation: horizontal, refreshHz: 59.8}}\n"
                  "    controls: {{ports: [{{type: arcade, joystick: eightway, layout: std}}, {{type: arcade}}]}}\n"
                  "    properties: {{machineConfig: a, stateClass: b}}\n    roms:\n",
                  i);
    for (int r = 0; r < 4; r++)
    {
      // Both hashes are the number i * 16 + r, padded to 8 and 40 hex digits. As r stays below 16,
      // no two entries share one: game 2, ROM 3 gives 35, or 00000023.
      text += fmt::format("      - {{role: r{0}, name: g{1}_{0}.bin, size: 0x100000, crc32: {2:08x}, "
                          "sha1: {3:040x}}}\n",
                          r, i, static_cast<u32>(i * 16 + r), i * 16 + r);
    }
  }
  return text;
}

// CPU seconds per iteration of the latest BM_EventParserOnly run. It stays 0 when a filter leaves
// that benchmark out, and the ratio is then not reported.
double s_event_parser_seconds = 0.0;

// CPU seconds of the process: the ratio below holds on a loaded machine, where wall time does not.
double ProcessCPUSeconds()
{
  timespec now;
  // This clock adds up the CPU time of all threads of the process, so work a loader moved to
  // another thread would still count.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The loader's own parser set-up (quiet, collecting diagnostics) run over every event of the text.
void BM_EventParserOnly(benchmark::State& state)
{
  TestSupport::TempDir dir;
  const std::string text = MakeDatabaseText();
  FileSystem::WriteStringToFile(dir.File("dedarevo.yaml").c_str(), text, nullptr);
  u64 events = 0;
  const double start = ProcessCPUSeconds();
  for (auto _ : state)
  {
    // The same file read, then every event of it.
    std::optional<std::string> read = FileSystem::ReadFileToString(dir.File("dedarevo.yaml").c_str(), nullptr);
    fy_diag_cfg diag_cfg;
    fy_diag_cfg_default(&diag_cfg);
    // Without an output stream, and with errors collected, diagnostics are kept instead of
    // printed.
    diag_cfg.fp = nullptr;
    fy_diag* diag = fy_diag_create(&diag_cfg);
    fy_diag_set_collect_errors(diag, true);
    fy_parse_cfg cfg = {};
    cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_COLLECT_DIAG);
    cfg.diag = diag;
    fy_parser* parser = fy_parser_create(&cfg);
    // The parser reads from this string without copying it, so the string has to live until the
    // parser is destroyed.
    fy_parser_set_string(parser, read->data(), read->size());
    // A null event ends the loop, at the end of the stream as well as on a parse error. Each event
    // goes back to the parser that made it.
    while (fy_event* event = fy_parser_parse(parser))
    {
      events++;
      fy_parser_event_free(parser, event);
    }
    fy_parser_destroy(parser);
    fy_diag_destroy(diag);
  }
  s_event_parser_seconds =
    (ProcessCPUSeconds() - start) / state.iterations();
  benchmark::DoNotOptimize(events);
}
BENCHMARK(BM_EventParserOnly)->Unit(benchmark::kMillisecond);

void BM_DatabaseLoadAndValidate(benchmark::State& state)
{
  TestSupport::TempDir dir;
  const std::string text = MakeDatabaseText();
  FileSystem::WriteStringToFile(dir.File("dedarevo.yaml").c_str(), text, nullptr);
  // LoadDatabase takes no path; the generated file reaches it through the resources folder.
  EmuFolders::Resources = dir.Path();
  Log::SetLogLevel(LOGLEVEL::Error);
  const double start = ProcessCPUSeconds();
  for (auto _ : state)
  {
    // Makes every iteration start without the database of the one before; the reset is part of the
    // measured time.
    ArcadeDatabase::Internal::ResetForTest();
    if (!ArcadeDatabase::LoadDatabase())
      state.SkipWithError("load failed");
  }
  const double seconds =
    (ProcessCPUSeconds() - start) / state.iterations();
  ArcadeDatabase::Internal::ResetForTest();
  // Both figures are CPU seconds per iteration, so the quotient does not depend on how many
  // iterations either benchmark ran: 300 ms against 100 ms reports 3.
  if (s_event_parser_seconds > 0.0)
    state.counters["multiple_of_event_parser"] = seconds / s_event_parser_seconds;
}
BENCHMARK(BM_DatabaseLoadAndValidate)->Unit(benchmark::kMillisecond);

// The archives with the name, size and hashes of each ROM in them. The directory is held here
// because both paths point into it for as long as the set is used.
struct RomSet
{
  TestSupport::TempDir dir;
  std::vector<ArcadeDatabase::ROMEntry> roms;
  std::string zip_path;
  std::string seven_zip_path;
};

RomSet& GetRomSet()
{
  static RomSet set;
  // The initialiser of a function-local static runs once, so the lambda builds the archives on the
  // first call and later calls only return the set. Callers fetch the set before their timed loop,
  // which keeps the building out of the results.
  static const bool built = [](RomSet& s) {
    s.zip_path = s.dir.File("set.zip");
    s.seven_zip_path = s.dir.File("set.7z");
    zipFile zip = zipOpen64(s.zip_path.c_str(), APPEND_STATUS_CREATE);
    archive* writer = archive_write_new();
    archive_write_set_format_7zip(writer);
    archive_write_set_format_option(writer, "7zip", "compression", "lzma1");
    archive_write_open_filename(writer, s.seven_zip_path.c_str());
    std::vector<u8> data(SET_ROM_SIZE);
    u32 seed = 1;
    for (int r = 0; r < SET_ROMS; r++)
    {
      // Half noise, half runs: something a compressor has to work on.
      for (u32 i = 0; i < SET_ROM_SIZE; i++)
      {
        // The generator advances on every byte and carries on into the next ROM, so the noise
        // differs between ROMs while the runs are the same in each.
        seed = seed * 1103515245u + 12345u;
        // Bit 8 of the index switches between the two every 256 bytes. Index 0x12045 lies in a run
        // and gets 0x12; index 0x12145 gets noise.
        data[i] = (i & 0x100) ? static_cast<u8>(seed >> 16) : static_cast<u8>(i >> 12);
      }
      ArcadeDatabase::ROMEntry rom;
      rom.name = fmt::format("rom{}.bin", r);
      rom.size = SET_ROM_SIZE;
      rom.hasCrc32 = true;
      // The hashes are taken over the uncompressed data, the same bytes the loader has to produce
      // for its verification to succeed.
      rom.crc32 = static_cast<u32>(crc32_z(0, data.data(), data.size()));
      rom.sha1 = SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data));
      s.roms.push_back(rom);

      zip_fileinfo info = {};
      zipOpenNewFileInZip64(zip, rom.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0);
      zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
      zipCloseFileInZip(zip);

      archive_entry* entry = archive_entry_new();
      // The size and type must be set before the header is written, because libarchive accepts no
      // more data for an entry than its declared size.
      archive_entry_set_pathname(entry, rom.name.c_str());
      archive_entry_set_size(entry, SET_ROM_SIZE);
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_write_header(writer, entry);
      archive_write_data(writer, data.data(), data.size());
      archive_entry_free(entry);
    }
    // Closing writes the zip's central directory and the 7z header. Neither archive can be read
    // before that, so both are closed before the set is returned.
    zipClose(zip, nullptr);
    archive_write_close(writer);
    archive_write_free(writer);
    return true;
  }(set);
  (void)built;
  return set;
}

// Gives the baselines the same two hash passes over a ROM; DoNotOptimize keeps the unused results
// from being dropped.
void HashLikeTheLoader(const std::vector<u8>& data)
{
  benchmark::DoNotOptimize(crc32_z(0, data.data(), data.size()));
  benchmark::DoNotOptimize(SHA1Digest::GetDigestOfSpan(data));
}

// Asks for the ROMs one at a time, in the order they were written. The cache is emptied at the
// start of each iteration, so an iteration pays for opening the archive but may reuse what its own
// earlier reads left behind.
void LoadSetRomByRom(benchmark::State& state, bool seven_zip)
{
  RomSet& set = GetRomSet();
  const std::string& path = seven_zip ? set.seven_zip_path : set.zip_path;
  std::vector<u8> data;
  for (auto _ : state)
  {
    ArcadeROMLoader::ClearArchiveCache();
    for (const ArcadeDatabase::ROMEntry& rom : set.roms)
    {
      if (ArcadeROMLoader::ReadROMFromArchive(path, rom, data, nullptr) != ArcadeROMLoader::ROMReadResult::Loaded)
        state.SkipWithError("read failed");
    }
  }
  // Drops what the last iteration cached, so it does not carry over into the next benchmark.
  ArcadeROMLoader::ClearArchiveCache();
}

void BM_ZipSetRomByRom(benchmark::State& state)
{
  LoadSetRomByRom(state, false);
}
BENCHMARK(BM_ZipSetRomByRom)->Unit(benchmark::kMillisecond);

void BM_ZipPlainDecodeAndHashes(benchmark::State& state)
{
  RomSet& set = GetRomSet();
  std::vector<u8> data(SET_ROM_SIZE);
  for (auto _ : state)
  {
    unzFile zip = unzOpen64(set.zip_path.c_str());
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip))
    {
      unzOpenCurrentFile(zip);
      size_t filled = 0;
      // A read may return fewer bytes than asked for, so it repeats until the buffer is full. Zero
      // means the end of the member and a negative count an error; both stop the loop. Every
      // member is exactly SET_ROM_SIZE long, so a complete read fills the buffer.
      for (int count;
           filled < data.size() &&
           (count = unzReadCurrentFile(zip, data.data() + filled, static_cast<unsigned>(data.size() - filled))) > 0;)
      {
        filled += static_cast<size_t>(count);
      }
      unzCloseCurrentFile(zip);
      HashLikeTheLoader(data);
    }
    unzClose(zip);
  }
}
BENCHMARK(BM_ZipPlainDecodeAndHashes)->Unit(benchmark::kMillisecond);

void BM_SevenZipSetRomByRom(benchmark::State& state)
{
  LoadSetRomByRom(state, true);
}
BENCHMARK(BM_SevenZipSetRomByRom)->Unit(benchmark::kMillisecond);

void BM_SevenZipPlainDecodeAndHashes(benchmark::State& state)
{
  RomSet& set = GetRomSet();
  std::vector<u8> data(SET_ROM_SIZE);
  for (auto _ : state)
  {
    archive* reader = archive_read_new();
    archive_read_support_format_7zip(reader);
    archive_read_open_filename(reader, set.seven_zip_path.c_str(), 65536);
    archive_entry* entry;
    // Walks the entries in stored order, decoding the archive front to back once. The entry
    // belongs to the reader and is not freed here.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK)
    {
      size_t filled = 0;
      for (la_ssize_t count;
           filled < data.size() && (count = archive_read_data(reader, data.data() + filled, data.size() - filled)) > 0;)
      {
        filled += static_cast<size_t>(count);
      }
      HashLikeTheLoader(data);
    }
    archive_read_free(reader);
  }
}
BENCHMARK(BM_SevenZipPlainDecodeAndHashes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
