// The ZN boards' persistent memories: the AT28C16 EEPROM, the Acclaim 71256 SRAM, the Taito
// FX-1B FM1208S FRAM and the five G-Net flash chips, each mirrored by one raw file in the set's
// persistence folder. Files are read at set-up and written back at shutdown (the G-Net flash also
// before a watchdog's full reset), always through a temporary file and a rename.
#include "core/arcade/persistence_image.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <xxhash.h>

#include <algorithm>

// Fills each memory from its file at set-up, or creates the file from the starting contents, and
// refuses a file of the wrong size instead of replacing it. InitializeAT28C16 has to come first,
// because it stores the persistence directory that the other open functions build their paths
// from. Every successful load or write passes through Record, which keeps the path and a hash of
// the bytes on disk. Saving skips memories that are not dirty, and a dirty flag is cleared after a
// successful write, so a failed save can be tried again.
LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

constexpr u32 SRAM_SIZE = 32768;
constexpr u32 FRAM_SIZE = 512;

// Call this once the file is known to hold `bytes`: it marks the file as existing, even one
// created a moment ago.
void Record(Arcade::NVRAMPersistenceState& record, const std::string& path, std::span<const u8> bytes)
{
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  for (u32 i = 0; i < 8; i++)
  {
    // Bytes go in from the lowest up, the low half first, so the stored hash does not depend on
    // the host's byte order.
    record.contents_hash[i] = static_cast<u8>(hash.low64 >> (8 * i));
    record.contents_hash[8 + i] = static_cast<u8>(hash.high64 >> (8 * i));
  }
  record.path = path;
  record.recorded = true;
  record.file_existed = true;
}

// One of the two plain memories: the SRAM or the FRAM.
struct MemoryFile
{
  const char* name;
  const char* what;
  // Formatted at run time, so the compiler does not check it: it needs places for the path, the
  // size found and the size expected, in that order.
  const char* size_error;
  // Also a run-time format, with the path as its one argument.
  const char* create_error;
  const char* log_tag;
};
constexpr MemoryFile SRAM_FILE = {"71256", "Sony ZN Acclaim 71256 SRAM",
                                  "Sony ZN Acclaim 71256 SRAM '{}' has size {}; expected {} bytes.",
                                  "Failed to create Acclaim 71256 SRAM persistence '{}'.", "SonyZN.Acclaim.SRAM"};
constexpr MemoryFile FRAM_FILE = {"fm1208s", "Sony ZN Taito FX-1B FM1208S",
                                  "Sony ZN Taito FX-1B FM1208S '{}' has size {}; expected {} bytes.",
                                  "Failed to create Taito FX-1B FM1208S persistence '{}'.", "SonyZN.FX1B.FRAM"};

// The size of `image` is the one file size accepted. On failure the function returns false with
// `error` filled in, and the image stays at 0xFF.
bool OpenMemoryFile(BoardState& board, const MemoryFile& file, std::span<u8> image, std::string& path, bool& dirty,
                    Arcade::NVRAMPersistenceState& record, Error* error)
{
  path = Path::Combine(board.persistenceDirectory, file.name);
  dirty = false;
  std::fill(image.begin(), image.end(), u8{0xFF});

  const char* result = "loaded";
  const ArcadePersistence::BoardFile data = ArcadePersistence::ReadBoardFile(path, {image.size()});
  if (data.Exists())
  {
    if (!data.Loaded())
    {
      // RefuseNotAFile gets the first chance to describe the problem; the size message is used
      // when it returns false. Either way the existing file is left as it is.
      if (!ArcadePersistence::RefuseNotAFile(data, file.what, path, error))
        Error::SetStringFmt(error, fmt::runtime(file.size_error), path, data.size, image.size());
      return false;
    }
    std::copy(data.data.begin(), data.data.end(), image.begin());
  }
  else
  {
    // A missing file is created at once from the 0xFF image, so a folder that cannot be written
    // stops set-up here and not at the first save.
    if (!EnsurePersistenceDirectory(board) || !FileSystem::WriteAtomicFile(path, image.data(), image.size(), nullptr))
    {
      Error::SetStringFmt(error, fmt::runtime(file.create_error), path);
      return false;
    }
    result = "initialized";
  }
  Record(record, path, image);
  VERBOSE_LOG("{} {} set='{}' size={} path='{}'", file.log_tag, result, board.setName, image.size(), path);
  return true;
}

// `function` is the name the log shows for the failure, since both memories share this code. On
// failure the record and the dirty flag stay as they were.
bool SaveMemoryFile(BoardState& board, const MemoryFile& file, std::span<const u8> image, const std::string& path,
                    bool& dirty, Arcade::NVRAMPersistenceState& record, const char* function)
{
  Error error;
  if (!EnsurePersistenceDirectory(board) || !FileSystem::WriteAtomicFile(path, image.data(), image.size(), &error))
  {
    Log::WriteFormattedWithFunction("SonyZN", function, LOGLEVEL::Error, "{} save failed set='{}' path='{}'",
                                    file.log_tag, board.setName, path);
    ArcadePersistence::ReportSaveFailure(path, error);
    return false;
  }
  Record(record, path, image);
  dirty = false;
  VERBOSE_LOG("{} saved set='{}' path='{}'", file.log_tag, board.setName, path);
  return true;
}

void SaveAT28(BoardState& board)
{
  if (!EnsurePersistenceDirectory(board))
  {
    Log::WriteFormattedWithFunction("SonyZN", "SaveAT28", LOGLEVEL::Error,
                                    "SonyZN.AT28 save failed set='{}' path='{}' reason='persistence directory'",
                                    board.setName, board.at28c16Path);
    // A folder failure comes with no error text of its own, so one is made here for the report.
    Error error;
    Error::SetStringFmt(&error, "Failed to create the folder '{}'.", board.persistenceDirectory);
    ArcadePersistence::ReportSaveFailure(board.at28c16Path, error);
    return;
  }
  Error error;
  if (!WriteFileAtomically(board.at28c16Path, &error))
  {
    Log::WriteFormattedWithFunction("SonyZN", "SaveAT28", LOGLEVEL::Error,
                                    "SonyZN.AT28 save failed set='{}' path='{}' error='{}'", board.setName,
                                    board.at28c16Path, error.GetDescription());
    ArcadePersistence::ReportSaveFailure(board.at28c16Path, error);
    return;
  }
  // The hash covers the full image just written, which replaces the hash of a short file taken at
  // load.
  Record(board.at28c16Persistence, board.at28c16Path, GetAT28C16Image());
  board.at28Dirty = false;
  VERBOSE_LOG("SonyZN.AT28 saved atomically set='{}' path='{}'", board.setName, board.at28c16Path);
}

} // namespace

// Makes the parent and then the directory itself, so for "a/b/c" it tries "a/b" before "a/b/c". A
// path without '/' is refused, and for "/c" the empty parent is skipped.
bool EnsurePersistenceDirectory(const BoardState& board)
{
  const std::string& directory = board.persistenceDirectory;
  const size_t separator = directory.rfind('/');
  if (directory.empty() || separator == std::string::npos)
    return false;
  const std::string parent = directory.substr(0, separator);
  return (parent.empty() || FileSystem::CreateDirectory(parent.c_str(), false, nullptr)) &&
         FileSystem::CreateDirectory(directory.c_str(), false, nullptr);
}

// Writes the current AT28C16 image whatever `path` is; callers have to fill the image first.
bool WriteFileAtomically(std::string_view path, Error* error)
{
  const auto& image = GetAT28C16Image();
  return FileSystem::WriteAtomicFile(std::string(path), image.data(), image.size(), error);
}

bool InitializeAT28C16(BoardState& board, std::string_view persistence_directory, Error* error,
                       std::span<const u8> factory_image)
{
  if (persistence_directory.empty())
  {
    Error::SetStringView(error, "Sony ZN AT28C16 persistence directory is empty.");
    return false;
  }
  // Kept on the board because every later open and save uses it.
  board.persistenceDirectory = persistence_directory;
  board.at28c16Path = Path::Combine(persistence_directory, "at28c16");
  board.at28Dirty = false;
  // The busy and snapshot fields start afresh, so nothing from an earlier set-up carries over.
  board.at28Busy = false;
  board.at28LastWritten = 0xFF;
  board.at28BusyDeadline = 0;
  board.at28SnapshotValid = false;
  board.at28SnapshotRemaining = 0;
  board.at28SnapshotTickRate = 0;
  auto& image = GetAT28C16Image();
  // Filled before the read, so the part that a short file does not cover stays 0xFF.
  image.fill(0xFF);

  const char* result = "loaded";
  bool factory_seed = false;
  const ArcadePersistence::BoardFile data =
    ArcadePersistence::ReadBoardFile(board.at28c16Path, {AT28C16_SIZE, AT28C16_FILE_SIZE});
  if (data.Exists())
  {
    if (!data.Loaded())
    {
      if (!ArcadePersistence::RefuseNotAFile(data, "Sony ZN AT28C16", board.at28c16Path, error))
      {
        Error::SetStringFmt(error, "Sony ZN AT28C16 '{}' has size {}; expected {} or {} bytes.", board.at28c16Path,
                            data.size, AT28C16_SIZE, AT28C16_FILE_SIZE);
      }
      return false;
    }
    std::copy(data.data.begin(), data.data.end(), image.begin());
    // A short file is rewritten in the full form at shutdown.
    board.at28Dirty = (data.size == AT28C16_SIZE);
    // Hashes the bytes as read, not the padded image: for a short file the record matches what is
    // on disk until the full form is written.
    Record(board.at28c16Persistence, board.at28c16Path, data.data);
  }
  else
  {
    // An empty factory image is allowed and leaves the memory at 0xFF; any other size than the
    // short form's is an error, found before a file is created.
    if (!factory_image.empty() && factory_image.size() != AT28C16_SIZE)
    {
      Error::SetStringFmt(error, "Sony ZN AT28C16 factory seed has size {}; expected {} bytes.", factory_image.size(),
                          AT28C16_SIZE);
      return false;
    }
    std::copy(factory_image.begin(), factory_image.end(), image.begin());
    factory_seed = !factory_image.empty();
    if (!EnsurePersistenceDirectory(board))
    {
      Error::SetStringFmt(error, "Failed to create Sony ZN AT28C16 persistence directory '{}'.",
                          board.persistenceDirectory);
      return false;
    }
    if (!WriteFileAtomically(board.at28c16Path, error))
    {
      // WriteFileAtomically has already set the cause, so the text goes in front of it instead of
      // replacing it.
      Error::AddPrefixFmt(error, "Failed to create Sony ZN AT28C16 persistence '{}': ", board.at28c16Path);
      return false;
    }
    Record(board.at28c16Persistence, board.at28c16Path, image);
    result = "initialized";
  }
  VERBOSE_LOG("SonyZN.AT28 {} set='{}' size={} factory_seed={} path='{}'", result, board.setName, AT28C16_SIZE,
              factory_seed, board.at28c16Path);
  return true;
}

// Relies on the directory stored by InitializeAT28C16, as does the FRAM's counterpart below.
bool OpenAcclaimSRAM(BoardState& board, Error* error)
{
  return OpenMemoryFile(board, SRAM_FILE, board.sram, board.sramPath, board.sramDirty, board.sramPersistence, error);
}

bool OpenTaitoFX1BFRAM(BoardState& board, Error* error)
{
  return OpenMemoryFile(board, FRAM_FILE, board.fram, board.framPath, board.framDirty, board.framPersistence, error);
}

// `data` comes in holding the seed, which must have the exact size. It goes out holding the file's
// contents, or unchanged when the file was missing and has been created from it.
bool LoadGNetFlashPersistence(BoardState& board, std::string_view chip_name, std::vector<u8>& data,
                              u32 expected_size, Arcade::NVRAMPersistenceState& record, Error* error)
{
  if (data.size() != expected_size)
  {
    Error::SetStringFmt(error, "SonyZN.GNet {} flash seed has size {}; expected {} bytes.", chip_name, data.size(),
                        expected_size);
    return false;
  }
  std::string file_name(chip_name);
  // Lowers ASCII letters without using the locale, so a chip called "U30" gets the file "u30" on
  // every host.
  std::transform(file_name.begin(), file_name.end(), file_name.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  const std::string path = Path::Combine(board.persistenceDirectory, file_name);

  const char* result = "loaded";
  ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(path, {expected_size});
  if (file.Exists())
  {
    if (!file.Loaded())
    {
      if (!ArcadePersistence::RefuseNotAFile(file, fmt::format("SonyZN.GNet {} flash", chip_name), path, error))
      {
        Error::SetStringFmt(error, "SonyZN.GNet {} flash '{}' has size {}; expected {} bytes.", chip_name, path,
                            file.size, expected_size);
      }
      return false;
    }
    // Replaces the vector's storage, so pointers into the old data, such as those GetNVRAMRegions
    // hands out, no longer hold.
    data = std::move(file.data);
  }
  else
  {
    if (!EnsurePersistenceDirectory(board) || !FileSystem::WriteAtomicFile(path, data.data(), data.size(), nullptr))
    {
      Error::SetStringFmt(error, "Failed to create SonyZN.GNet {} flash persistence '{}'.", chip_name, path);
      return false;
    }
    result = "initialized";
  }
  Record(record, path, data);
  INFO_LOG("SonyZN.GNet FC flash {} chip='{}' size={} path='{}'", result, chip_name, data.size(), path);
  return true;
}

bool LoadGNetFlashes(BoardState& board, Error* error)
{
  GNetBoard& g = *board.gnet;
  // In chip index order, the same order as g.chips and g.persistence; the three wave chips share
  // one size.
  constexpr u32 sizes[GNET_CHIP_COUNT] = {GNET_U30_SIZE, GNET_U27_SIZE, GNET_WAVE_SIZE, GNET_WAVE_SIZE, GNET_WAVE_SIZE};
  for (u32 chip = 0; chip < GNET_CHIP_COUNT; chip++)
  {
    if (!LoadGNetFlashPersistence(board, GetGNetChipName(chip), g.chips[chip].data, sizes[chip], g.persistence[chip],
                                  error))
    {
      // Chips loaded before the failure keep their new contents, so the caller must treat the
      // whole set-up as failed.
      return false;
    }
  }
  // Reached after all five chips match their files, so there is nothing to write back yet.
  g.flashDirty = false;
  board.gnetWaveFlashProgramming = false;
  return true;
}

// The target is record.path, which LoadGNetFlashPersistence sets; a chip has to be loaded before
// it can be saved.
bool SaveGNetFCFlashFile(std::string_view chip_name, std::span<const u8> data, Arcade::NVRAMPersistenceState& record)
{
  // Through a temporary file: a failed or interrupted save leaves the older file whole.
  const BoardState* board = GetInstalledBoard();
  Error error;
  if (!board || !EnsurePersistenceDirectory(*board) ||
      !FileSystem::WriteAtomicFile(record.path, data.data(), data.size(), &error))
  {
    Log::WriteFormattedWithFunction("SonyZN", "SaveGNetFCFlashFile", LOGLEVEL::Error,
                                    "SonyZN.GNet FC flash save failed chip='{}' size={} path='{}'", chip_name,
                                    data.size(), record.path);
    ArcadePersistence::ReportSaveFailure(record.path, error);
    return false;
  }
  Record(record, record.path, data);
  return true;
}

void SaveGNetFCFlash()
{
  BoardState* board = GetInstalledBoard();
  // Checks everything itself, so it can be called on any board type. While a state load is in
  // progress nothing is written and the dirty flag stays set.
  if (!board || board->boardType != KIND_TAITO_GNET || !board->gnet || !board->gnet->flashDirty ||
      System::IsArcadeStateLoadInProgress())
  {
    return;
  }
  GNetBoard& g = *board->gnet;
  bool saved = true;
  // The save stands to the left of && so that it runs for every chip; the other way round, one
  // failure would skip the chips after it.
  for (u32 chip = 0; chip < GNET_CHIP_COUNT; chip++)
    saved = SaveGNetFCFlashFile(GetGNetChipName(chip), g.chips[chip].data, g.persistence[chip]) && saved;
  // One dirty flag covers all five chips, so a single failure keeps it set and the next save
  // writes them all again.
  if (!saved)
    return;
  g.flashDirty = false;
  INFO_LOG("SonyZN.GNet FC flash saved set='{}' chips='U30/U27/U56/U55/U29'", board->setName);
}

void SaveBoardPersistence(BoardState& board)
{
  if (System::IsArcadeStateLoadInProgress())
    return;
  if (board.at28Dirty)
    SaveAT28(board);
  // The SRAM counts for variant 0 of the board alone, the same test GetNVRAMRegions uses; the two
  // must stay in step.
  if (board.boardType == KIND_ACCLAIM && board.acclaimVariant == 0 && board.sramDirty)
  {
    SaveMemoryFile(board, SRAM_FILE, board.sram, board.sramPath, board.sramDirty, board.sramPersistence,
                   "SaveAcclaimNBASRAM");
  }
  if (board.boardType == KIND_TAITO_FX1B && board.framDirty)
  {
    SaveMemoryFile(board, FRAM_FILE, board.fram, board.framPath, board.framDirty, board.framPersistence,
                   "SaveTaitoFX1BFRAM");
  }
  // No dirty test is needed here, as SaveGNetFCFlash makes its own.
  if (board.boardType == KIND_TAITO_GNET)
    SaveGNetFCFlash();
}

// Appends to `components` without clearing it. The entries point into the board's live memories
// and records, so they must not outlive the board or a reload of the flash data.
void GetNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components)
{
  BoardState* board = GetInstalledBoard();
  if (!board)
    return;
  // Uses the full file size, not the short AT28C16_SIZE form that loading also accepts.
  components.push_back({"at28c16", GetAT28C16Image().data(), AT28C16_FILE_SIZE, &board->at28c16Persistence});
  if (board->boardType == KIND_TAITO_FX1B)
    components.push_back({"fm1208s", board->fram.data(), FRAM_SIZE, &board->framPersistence});
  if (board->boardType == KIND_ACCLAIM && board->acclaimVariant == 0)
    components.push_back({"71256", board->sram.data(), SRAM_SIZE, &board->sramPersistence});
  if (board->boardType == KIND_TAITO_GNET && board->gnet)
  {
    // Must follow the chip index order, because each name is paired with the data and the record
    // at the same index.
    constexpr const char* names[GNET_CHIP_COUNT] = {"u30", "u27", "u56", "u55", "u29"};
    GNetBoard& g = *board->gnet;
    for (u32 chip = 0; chip < GNET_CHIP_COUNT; chip++)
    {
      components.push_back(
        {names[chip], g.chips[chip].data.data(), static_cast<u32>(g.chips[chip].data.size()), &g.persistence[chip]});
    }
  }
}

} // namespace SonyZN
