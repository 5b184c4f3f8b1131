/*
 * Loads the BIOS images of the GV and GQ boards and returns each with the MD5 hash of its bytes.
 * The GV image comes from an archive of a fixed name in the given folder, the GQ image from the
 * game's database entry through its "bios" role. Both paths end in MakeImage, and a step that
 * fails returns nullopt.
 */
#include "core/arcade/konami/konami_bios.h"
#include "core/arcade/arcade_rom_loader.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/md5_digest.h"
#include "common/path.h"

#include <strings.h>

LOG_CHANNEL(BIOS);

namespace {

constexpr std::string_view GV_ZIP_NAME = "konamigv.zip";
constexpr std::string_view GV_7Z_NAME = "konamigv.7z";

// The GV board's BIOS chip as dumped into its archive; offset 0, interleave 1, group size 1,
// skip 0 and required are the record's defaults.
const ArcadeDatabase::ROMEntry s_gv_bios_member = [] {
  ArcadeDatabase::ROMEntry rom;
  rom.name = "999a01.7e";
  rom.sha1 = "02a82a2fe1fba0404517c3602324bfa64e23e478";
  rom.crc32 = 0xAD498D2D;
  rom.hasCrc32 = true;
  rom.size = BIOS::BIOS_SIZE;
  return rom;
}();

// The relative name of the first file of the folder called `name` (case ignored), or empty.
std::string FindFileNoCase(const std::vector<FileSystem::FindResult>& files, std::string_view name)
{
  // The listing is scanned because a direct open would miss other spellings where file names are
  // case-sensitive. The on-disk spelling is returned, so the path built from it opens there too;
  // of two names that differ only in case, the first listed wins.
  for (const FileSystem::FindResult& fd : files)
  {
    if (fd.file_name.size() == name.size() && strncasecmp(fd.file_name.data(), name.data(), name.size()) == 0)
      return fd.file_name;
  }
  return {};
}

BIOS::Image MakeImage(std::vector<u8> data)
{
  BIOS::Image image;
  // Hashed before the move below, which empties `data`.
  image.hash = MD5Digest::HashBytes(data);
  image.data = std::move(data);
  return image;
}

} // namespace

std::optional<BIOS::Image> BIOS::LoadKonamiGVBIOSMember(std::string_view folder,
                                                        const ArcadeDatabase::ROMEntry& member, Error* error)
{
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(std::string(folder).c_str(), "*",
                        FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles |
                          FileSystem::FindFlags::RelativePaths,
                        &files);
  std::string archive_name = FindFileNoCase(files, GV_ZIP_NAME);
  // The 7z is looked for only when the folder has no zip. With both present the zip is used, and
  // if loading from it fails the 7z is not tried.
  if (archive_name.empty())
    archive_name = FindFileNoCase(files, GV_7Z_NAME);
  if (archive_name.empty())
  {
    Error::SetStringFmt(error, "Konami GV BIOS archive '{}' or '{}' was not found in '{}'.", GV_ZIP_NAME, GV_7Z_NAME,
                        folder);
    return std::nullopt;
  }

  const std::string archive_path = Path::Combine(folder, archive_name);
  std::vector<u8> data;
  if (!ArcadeROMLoader::LoadRequiredROM(archive_path, member, data, error))
    return std::nullopt;

  INFO_LOG("Loaded Konami GV BIOS member '{}' from '{}'.", member.name, archive_path);
  return MakeImage(std::move(data));
}

std::optional<BIOS::Image> BIOS::LoadKonamiGVBIOS(std::string_view folder, Error* error)
{
  return LoadKonamiGVBIOSMember(folder, s_gv_bios_member, error);
}

std::optional<BIOS::Image> BIOS::LoadKonamiGQBIOS(std::string_view anchor_path, const ArcadeDatabase::GameEntry& game,
                                                  Error* error)
{
  std::vector<u8> data;
  if (!ArcadeROMLoader::LoadROMByRole(anchor_path, game, "bios", data, error))
    return std::nullopt;
  // An image of another length is refused here with both sizes in the text, before it is hashed or
  // reaches the board, whose start-up copies a fixed number of bytes.
  if (data.size() != BIOS_SIZE)
  {
    Error::SetStringFmt(error, "Konami GQ BIOS for '{}' has size {}, expected {} bytes.", game.id, data.size(),
                        BIOS_SIZE);
    return std::nullopt;
  }

  INFO_LOG("Loaded Konami GQ BIOS for '{}' using archive anchor '{}'.", game.id, anchor_path);
  return MakeImage(std::move(data));
}
