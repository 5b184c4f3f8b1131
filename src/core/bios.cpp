/*
 * Picks a BIOS image for a region and can patch it to skip the shell. A configured file is loaded
 * directly; otherwise each file of the BIOS folder with a valid size is loaded and compared with
 * the best one so far. Both paths go through LoadImageFromFile, which hashes the file, keeps its
 * first BIOS_SIZE bytes and attaches the matching table row. A null row means an unknown image,
 * which is still usable but loses to a known one. Rows are static, so the pointers stay valid
 * however long an Image is kept.
 */
#include "core/bios.h"
#include "core/cdrom/disc_identification.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/md5_digest.h"
#include "common/path.h"
#include "common/string_util.h"

#include <cstring>
#include <memory>

namespace {
LOG_CHANNEL(BIOS);

// The array bound of 33 accepts exactly 32 digits plus the terminator, so a digest of the wrong
// length fails to compile.
constexpr BIOS::Hash MakeHash(const char (&hex)[33])
{
  auto nibble = [](char c) -> u8 {
    // Letters must be lowercase: only then does subtracting 'a' give 10 to 15. "92" becomes 9 << 4
    // | 2 = 0x92.
    return static_cast<u8>((c >= '0' && c <= '9') ? (c - '0') : (c - 'a' + 10));
  };
  BIOS::Hash hash = {};
  for (size_t i = 0; i < hash.size(); i++)
    hash[i] = static_cast<u8>((nibble(hex[i * 2]) << 4) | nibble(hex[i * 2 + 1]));
  return hash;
}

// Known images, searched in order for the first equal digest. Rows are added as their digests
// become known; an image without a row is used as an unknown image.
constexpr BIOS::ImageInfo s_known_images[] = {
  {"SCPH-1001, 5003, DTL-H1201, H3001 (v2.2 12-04-95 A)", ConsoleRegion::NTSC_U,
   MakeHash("924e392ed05558ffdb115408c263dccf"), BIOS::FastBootPatch::Type1, 10},
  {"SCPH-5501, 5503, 7003 (v3.0 11-18-96 A)", ConsoleRegion::NTSC_U, MakeHash("490f666e1afb15b7362b406ed1cea246"),
   BIOS::FastBootPatch::Type1, 5},
  {"SCPH-7002, 7502, 9002 (v4.1 12-16-97 E)", ConsoleRegion::PAL, MakeHash("b9d9a0286c33dc6b7237bb13cd46fdee"),
   BIOS::FastBootPatch::Type1, 20},
};

// Recognised by its signature rather than a digest.
constexpr BIOS::ImageInfo s_openbios_info = {"OpenBIOS", ConsoleRegion::Auto, {}, BIOS::FastBootPatch::None, 200};
// The eight signature characters occupy bytes 120 to 127, so an image needs at least 128 bytes to
// be tested.
constexpr u32 OPENBIOS_SIGNATURE_OFFSET = 120;
constexpr std::string_view OPENBIOS_SIGNATURE = "OpenBIOS";

constexpr u32 TYPE1_PATCH_OFFSET = 0x18000;
constexpr u32 TYPE2_FALLBACK_OFFSET = 0x52AFC;
constexpr std::string_view TYPE2_PATTERN =
  "d8 ff bd 271c 00 bf af28 00 a4 af?? ?? 06 3c?? ?? c6 24c0 bf 04 3c?? ?? ?? 0f";

// lui at, 0x1F80; lui t2, 0x0300; sw t2, 0x1814(at); jr ra; nop
constexpr u32 FAST_BOOT_PATCH[] = {0x3C011F80, 0x3C0A0300, 0xAC2A1814, 0x03E00008, 0x00000000};

// An unknown image fits no region, not even Auto, because the null test comes first.
bool ImageFitsRegion(const BIOS::ImageInfo* info, ConsoleRegion region)
{
  if (!info)
    return false;
  return region == ConsoleRegion::Auto || info->region == ConsoleRegion::Auto || info->region == region;
}

// Names come back relative to the folder, so callers join them with it again before opening.
std::vector<FileSystem::FindResult> ListFolderFiles(const char* directory)
{
  std::vector<FileSystem::FindResult> results;
  FileSystem::FindFiles(directory, "*",
                        FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles |
                          FileSystem::FindFlags::RelativePaths,
                        &results);
  return results;
}

std::optional<BIOS::Image> FindBIOSImageInDirectory(ConsoleRegion region, const std::string& directory,
                                                    Error* error)
{
  INFO_LOG("Searching for a {} BIOS in '{}'...", Settings::GetConsoleRegionName(region), directory);

  std::optional<BIOS::Image> candidate;
  for (const FileSystem::FindResult& fd : ListFolderFiles(directory.c_str()))
  {
    // The listed size rules out unrelated files before any of them is opened and hashed.
    if (!BIOS::IsValidBIOSFileSize(static_cast<u64>(fd.size)))
    {
      WARNING_LOG("Skipping '{}': incorrect size", fd.file_name);
      continue;
    }

    // One unreadable file must not end the search, so its error is dropped.
    std::optional<BIOS::Image> image =
      BIOS::LoadImageFromFile(Path::Combine(directory, fd.file_name).c_str(), nullptr);
    if (!image.has_value())
      continue;

    // The first loadable image is taken whatever it is. A candidate with a null row is a real but
    // unknown image, which is why an empty optional is tested separately.
    if (!candidate.has_value() || IsPreferredImage(candidate->info, image->info, region))
      candidate = std::move(image);
  }

  if (!candidate.has_value())
  {
    Error::SetStringView(
      error, Host::TranslateToString(
               "System", "No BIOS image found.\n\nVorlax requires PS1 based arcade BIOS in order to run.\n\nFor "
                         "legal reasons, you *must* obtain a BIOS from an actual arcade unit that you own "
                         "(borrowing doesn't count).\n\nOnce dumped, this BIOS image should be placed in the bios "
                         "folder within the data directory (Tools Menu -> Open Data Directory)."));
    return std::nullopt;
  }

  if (!candidate->info)
    WARNING_LOG("Using unknown BIOS. This may crash.");

  return candidate;
}

} // namespace

// Region fit outranks priority. For PAL, OpenBIOS with priority 200 replaces an NTSC-U image with
// priority 5, because its Auto region fits and the other does not; for Auto both fit and the 5
// stays.
bool BIOS::IsPreferredImage(const ImageInfo* candidate, const ImageInfo* next, ConsoleRegion region)
{
  if (!candidate)
    return true; // known beats unknown; of two unknown images the later one wins
  if (!next)
    return false;

  const bool candidate_fits = ImageFitsRegion(candidate, region);
  const bool next_fits = ImageFitsRegion(next, region);
  if (candidate_fits != next_fits)
    return next_fits;
  // On equal priority the later image wins, so the result can depend on the order of the folder
  // listing.
  return next->priority <= candidate->priority;
}

bool BIOS::IsValidBIOSFileSize(u64 size)
{
  return size == BIOS_SIZE || size == BIOS_SIZE_PS2 || size == BIOS_SIZE_PS3;
}

std::span<const BIOS::ImageInfo> BIOS::GetKnownImages()
{
  return s_known_images;
}

const BIOS::ImageInfo& BIOS::GetOpenBIOSInfo()
{
  return s_openbios_info;
}

// The signature is tested before the digests, so an OpenBIOS image is recognised whatever its hash
// is.
const BIOS::ImageInfo* BIOS::GetInfoForHash(std::span<const u8> image, const Hash& hash)
{
  if (image.size() >= OPENBIOS_SIGNATURE_OFFSET + OPENBIOS_SIGNATURE.size() &&
      std::memcmp(image.data() + OPENBIOS_SIGNATURE_OFFSET, OPENBIOS_SIGNATURE.data(), OPENBIOS_SIGNATURE.size()) ==
        0)
  {
    return &s_openbios_info;
  }

  for (const ImageInfo& info : s_known_images)
  {
    if (info.hash == hash)
      return &info;
  }

  WARNING_LOG("Unknown BIOS hash: {}", HashToString(hash));
  return nullptr;
}

// The size is checked again here because configured paths arrive without the folder search's
// filter.
std::optional<BIOS::Image> BIOS::LoadImageFromFile(const char* path, Error* error)
{
  const std::string_view file_name = Path::GetFileName(path);

  Error open_error;
  const std::unique_ptr<FILE, int (*)(FILE*)> fp(FileSystem::OpenCFile(path, "rb", &open_error), &std::fclose);
  if (!fp)
  {
    Error::SetStringFmt(error, "Failed to open BIOS '{}': {}", file_name, open_error.GetDescription());
    return std::nullopt;
  }

  const s64 size = FileSystem::FSize64(fp.get(), error);
  if (size < 0)
    return std::nullopt;
  if (!IsValidBIOSFileSize(static_cast<u64>(size)))
  {
    Error::SetStringFmt(error, "BIOS image '{}' size mismatch, expecting either {} or {} bytes but got {} bytes",
                        file_name, BIOS_SIZE, BIOS_SIZE_PS3, size);
    return std::nullopt;
  }

  std::optional<HeapByteArray> contents = FileSystem::ReadBinaryStream(fp.get(), error);
  if (!contents.has_value())
    return std::nullopt;
  // The read may return less than the size measured above, and the copy below takes BIOS_SIZE
  // bytes unconditionally.
  if (contents->size() < BIOS_SIZE)
    return std::nullopt;

  Image image;
  // Hash before truncating: the digest covers the whole file, so a larger dump matches a row only
  // by its full-file digest, even though just its first 0x80000 bytes are kept.
  image.hash = MD5Digest::HashBytes(contents->cspan());
  image.data.assign(contents->data(), contents->data() + BIOS_SIZE);
  image.info = GetInfoForHash(image.data, image.hash);
  DEV_LOG("Hash for BIOS '{}': {}", file_name, HashToString(image.hash));
  return image;
}

std::optional<BIOS::Image> BIOS::GetBIOSImage(ConsoleRegion region, Error* error)
{
  // Auto shares the NTSC-U setting.
  const char* key = (region == ConsoleRegion::PAL)    ? "PathPAL" :
                    (region == ConsoleRegion::NTSC_J) ? "PathNTSCJ" :
                                                        "PathNTSCU";
  const std::string configured = Host::GetStringSettingValue("BIOS", key, "");

  // A configured file that fails to load is an error; the folder is not searched in its place.
  std::optional<Image> image = configured.empty() ?
                                 FindBIOSImageInDirectory(region, EmuFolders::Bios, error) :
                                 LoadImageFromFile(Path::Combine(EmuFolders::Bios, configured).c_str(), error);
  if (!image.has_value())
    return std::nullopt;

  // A mismatch only warns and the image is still returned. With Auto, just an unknown image gets
  // here.
  if (!image->info || (region != ConsoleRegion::Auto && !ImageFitsRegion(image->info, region)))
  {
    WARNING_LOG("BIOS region {} does not match requested region {}. This may cause issues.",
                image->info ? Settings::GetConsoleRegionName(image->info->region) : "UNKNOWN", Settings::GetConsoleRegionName(region));
  }

  return image;
}

std::vector<std::pair<std::string, const BIOS::ImageInfo*>> BIOS::FindBIOSImagesInDirectory(const char* directory)
{
  std::vector<std::pair<std::string, const ImageInfo*>> images;
  for (FileSystem::FindResult& fd : ListFolderFiles(directory))
  {
    if (!IsValidBIOSFileSize(static_cast<u64>(fd.size)))
      continue;

    // Load before the name is moved into the result, since the path is built from it.
    const std::optional<Image> image = LoadImageFromFile(Path::Combine(directory, fd.file_name).c_str(), nullptr);
    if (image.has_value())
      images.emplace_back(std::move(fd.file_name), image->info);
  }
  return images;
}

// Overwrites five instructions, 20 bytes, at an offset chosen by type. None and unlisted types
// return false before anything is written.
bool BIOS::PatchBIOSFastBoot(u8* image, u32 image_size, FastBootPatch type)
{
  u32 offset;
  switch (type)
  {
    case FastBootPatch::Type1:
      offset = TYPE1_PATCH_OFFSET;
      INFO_LOG("Using Type 1 fast boot patch at offset 0x{:08X}.", offset);
      break;

    case FastBootPatch::Type2:
    {
      const std::optional<size_t> found = StringUtil::FindHexPattern(std::span<const u8>(image, image_size),
                                                                      TYPE2_PATTERN);
      if (found.has_value())
      {
        offset = static_cast<u32>(found.value());
        VERBOSE_LOG("Found Type 2 pattern at offset 0x{:08X}", offset);
      }
      else
      {
        offset = TYPE2_FALLBACK_OFFSET;
        WARNING_LOG("Failed to find Type 2 pattern in BIOS image. Using fallback offset of 0x{:08X}", offset);
      }
      break;
    }

    default:
      return false;
  }

  // Checked before the first write, so a refused image is unchanged. The 64-bit sum cannot wrap
  // for offsets near the top of the u32 range.
  if (static_cast<u64>(offset) + sizeof(FAST_BOOT_PATCH) > image_size)
    return false;

  // Words are stored low byte first, as the console's CPU reads them, independent of the host's
  // byte order: 0x3C011F80 becomes 80 1F 01 3C.
  for (size_t i = 0; i < std::size(FAST_BOOT_PATCH); i++)
  {
    const u32 word = FAST_BOOT_PATCH[i];
    const u8 bytes[4] = {static_cast<u8>(word), static_cast<u8>(word >> 8), static_cast<u8>(word >> 16),
                         static_cast<u8>(word >> 24)};
    std::memcpy(image + offset + i * 4, bytes, sizeof(bytes));
  }
  return true;
}

// Each byte is padded to two digits, giving 32 lowercase characters in the same form MakeHash
// takes, so a logged hash can be pasted into a new row.
TinyString BIOS::HashToString(const Hash& hash)
{
  TinyString result;
  for (const u8 byte : hash)
    result.append_format("{:02x}", byte);
  return result;
}
