/*
 * Reads the BIOS image out of a firmware archive and copies ROM data into region buffers according
 * to each manifest entry's layout. The maker-specific loaders differ mainly in their messages and
 * share one helper for plain and byte-interleaved data, while the QSound loader breaks
 * word-swapped ROMs into steps for LoadQSoundSegmentedROM. No copying loader grows a region, so
 * the caller must size it first, for instance with FillRegion. Each copy is checked against its
 * bounds before a byte is written, and failure is reported as false or an empty optional.
 */
#include "core/arcade/sony_zn/sony_zn_rom_layouts.h"
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/sony_zn/sony_zn.h"

#include "core/bios.h"

#include "common/error.h"
#include "common/log.h"
#include "common/md5_digest.h"

#include <algorithm>
#include <cstring>

LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

constexpr u32 BIOS_BYTES = 524288;
constexpr std::string_view BIOS_REGION = "maincpu:rom";

// Format strings passed through fmt::runtime, so the compiler does not check their placeholders:
// `unsupported` receives the ROM name, `exceeds` the ROM name and then the region.
struct MakerMessages
{
  const char* unsupported;
  const char* exceeds;
};

bool CopySimple(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region, Error* error,
                const char* exceeds)
{
  const u64 region_size = region.size();
  // Compares with the space left instead of adding, so no sum can overflow. With a region of 0x100
  // and an offset of 0xF0, 0x10 bytes remain and a ROM of 0x20 is refused.
  if (rom.offset > region_size || region_size - rom.offset < data.size())
  {
    Error::SetStringFmt(error, fmt::runtime(exceeds), rom.name, rom.region);
    return false;
  }
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!data.empty())
    std::memcpy(region.data() + rom.offset, data.data(), data.size());
  return true;
}

bool LoadSimpleOrInterleaved(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                             Error* error, const MakerMessages& messages)
{
  if (!rom.segments.empty() || rom.groupSize != 1 || rom.wordSwap)
  {
    Error::SetStringFmt(error, fmt::runtime(messages.unsupported), rom.name);
    return false;
  }
  if (rom.interleave == 1 && rom.skip == 0)
    return LoadSimpleROMRegion(rom, data, region, error);
  // Interleave 2 with skip 1 means one byte written, one byte passed over; other interleaved
  // shapes are refused.
  if (rom.interleave != 2 || rom.skip != 1)
  {
    Error::SetStringFmt(error, fmt::runtime(messages.unsupported), rom.name);
    return false;
  }

  const u64 region_size = region.size();
  // The last byte lands at offset + 2 * (size - 1). Four bytes at offset 1 go to 1, 3, 5 and 7, so
  // the region needs at least 8 bytes. Empty data is ruled out before the subtraction of 2, and
  // the 64-bit arithmetic keeps the doubled size from wrapping.
  if (rom.offset >= region_size || data.empty() || u64{rom.offset} + 2 * u64{data.size()} - 2 >= region_size)
  {
    Error::SetStringFmt(error, fmt::runtime(messages.exceeds), rom.name, rom.region);
    return false;
  }
  // The bytes in between are left alone, so two ROMs at offsets 0 and 1 can fill one region in
  // either order.
  for (size_t i = 0; i < data.size(); i++)
    region[rom.offset + 2 * i] = data[i];
  return true;
}

// The three operations can share one path because each segment carries its own source offset, so
// no read position has to be carried from one segment to the next.
bool IsWordSwapStep(const ArcadeDatabase::ROMSegment& segment)
{
  return segment.operation == "load" || segment.operation == "continue" || segment.operation == "reload";
}

} // namespace

std::optional<BIOS::Image> LoadBIOS(std::string_view firmware_archive_path,
                                    const ArcadeDatabase::FirmwareEntry& firmware, std::string_view variant,
                                    Error* error)
{
  // An empty variant takes the first BIOS entry whatever its variant. Only the first match is
  // considered, so one of the wrong size fails the load even if a later entry would fit.
  const auto it = std::find_if(firmware.roms.begin(), firmware.roms.end(), [variant](const ArcadeDatabase::ROMEntry& rom) {
    return rom.region == BIOS_REGION && (variant.empty() || rom.variant == variant);
  });
  if (it == firmware.roms.end() || it->size != BIOS_BYTES)
  {
    Error::SetStringFmt(error, "Sony ZN firmware '{}' has no valid '{}' 512 KiB BIOS definition.", firmware.id,
                        variant);
    return std::nullopt;
  }

  std::vector<u8> data;
  // A missing member gets its message here, while Failed returns with `error` as the reader left
  // it.
  switch (ArcadeROMLoader::ReadROMFromArchive(firmware_archive_path, *it, data, error))
  {
    case ArcadeROMLoader::ROMReadResult::NotFound:
      Error::SetStringFmt(error, "Arcade ROM archive '{}' does not contain required ROM '{}'.", firmware_archive_path,
                          it->name);
      return std::nullopt;
    case ArcadeROMLoader::ROMReadResult::Failed:
      return std::nullopt;
    case ArcadeROMLoader::ROMReadResult::Loaded:
      break;
  }
  // The earlier check covered only the size in the manifest; this one covers the bytes actually
  // read and keeps the copy below within the buffer.
  if (data.size() < BIOS_BYTES)
  {
    Error::SetStringFmt(error, "Sony ZN firmware '{}' has no valid '{}' 512 KiB BIOS definition.", firmware.id,
                        variant);
    return std::nullopt;
  }

  BIOS::Image image;
  image.data.assign(data.begin(), data.begin() + BIOS_BYTES);
  // Hashed after trimming, so surplus bytes at the end of the archive member do not change the
  // result.
  const auto digest = MD5Digest::HashBytes(image.data);
  std::copy(digest.begin(), digest.end(), image.hash.begin());
  VERBOSE_LOG("SonyZN BIOS loaded archive='{}' member='{}' variant='{}' size={}", firmware_archive_path, it->name,
              variant, BIOS_BYTES);
  return image;
}

bool IsSimpleROMLayout(const ArcadeDatabase::ROMEntry& rom)
{
  return rom.segments.empty() && rom.groupSize == 1 && rom.skip == 0 && !rom.wordSwap && rom.interleave == 1;
}

bool LoadSimpleROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                         Error* error)
{
  if (!IsSimpleROMLayout(rom))
  {
    Error::SetStringFmt(error, "Sony ZN ROM '{}' uses an unsupported simple-ROM load layout.", rom.name);
    return false;
  }
  return CopySimple(rom, data, region, error, "Sony ZN ROM '{}' exceeds the '{}' region.");
}

bool LoadAtlusROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                        Error* error)
{
  return LoadSimpleOrInterleaved(rom, data, region, error,
                                 {"Sony ZN Atlus ROM '{}' uses an unsupported load layout.",
                                  "Sony ZN Atlus ROM '{}' exceeds the '{}' region."});
}

bool LoadEightingRaizingROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data,
                                  std::vector<u8>& region, Error* error)
{
  return LoadSimpleOrInterleaved(rom, data, region, error,
                                 {"Sony ZN Eighting/Raizing ROM '{}' uses an unsupported load layout.",
                                  "Sony ZN Eighting/Raizing ROM '{}' exceeds the '{}' region."});
}

bool LoadTaitoBankedROM(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                        Error* error)
{
  return LoadSimpleOrInterleaved(rom, data, region, error,
                                 {"Sony ZN Taito ROM '{}' uses an unsupported banked-ROM layout.",
                                  "Sony ZN Taito ROM '{}' exceeds the '{}' region."});
}

bool LoadQSoundROMRegion(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                         Error* error)
{
  constexpr const char* NOT_WORD_SWAPPED =
    "Sony ZN QSound ROM '{}' does not use the expected ROM_LOAD16_WORD_SWAP layout.";
  if (!rom.wordSwap || rom.interleave != 2)
  {
    Error::SetStringFmt(error, fmt::runtime(NOT_WORD_SWAPPED), rom.name);
    return false;
  }
  // Without segments the whole file is one step from source offset 0 to the ROM's own offset. An
  // odd size is refused because bytes are swapped in pairs.
  if (rom.segments.empty())
  {
    if (rom.groupSize != 2 || rom.skip != 0 || (data.size() % 2) != 0)
    {
      Error::SetStringFmt(error, fmt::runtime(NOT_WORD_SWAPPED), rom.name);
      return false;
    }
    return LoadQSoundSegmentedROM(rom, data, region, error, 0, static_cast<u32>(data.size()), rom.offset, 2, 0, true);
  }

  bool result = true;
  for (const ArcadeDatabase::ROMSegment& segment : rom.segments)
  {
    if (!IsWordSwapStep(segment))
    {
      Error::SetStringFmt(error, "Sony ZN QSound ROM '{}' uses unsupported segment operation '{}'.", rom.name,
                          segment.operation);
      return false;
    }
    // Segments are copied in manifest order, so where targets overlap the later one wins. If one
    // fails, those already copied stay in the region.
    result = LoadQSoundSegmentedROM(rom, data, region, error, segment.sourceOffset, segment.length, segment.offset,
                                    segment.groupSize, segment.skip, segment.reverse);
    if (!result)
      return false;
  }
  return result;
}

bool LoadQSoundSegmentedROM(const ArcadeDatabase::ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region,
                            Error* error, u32 source_offset, u32 length, u32 offset, u32 group_size, u32 skip,
                            bool reverse)
{
  if (skip != 0 || group_size != 2 || !reverse || (length % 2) != 0)
  {
    Error::SetStringFmt(error,
                        "Sony ZN QSound segmented ROM '{}' uses an unsupported load shape (group={}, skip={}, "
                        "reverse={}, length={}).",
                        rom.name, group_size, skip, reverse ? "true" : "false", length);
    return false;
  }
  // Both range checks subtract only after comparing, since a 32-bit sum could wrap: 0xFFFFFFF0 +
  // 0x20 would come out as 0x10 and pass.
  if (data.size() < source_offset || data.size() - source_offset < length)
  {
    Error::SetStringFmt(error, "Sony ZN QSound ROM '{}' segment exceeds its source data.", rom.name);
    return false;
  }
  if (region.size() < offset || region.size() - offset < length)
  {
    Error::SetStringFmt(error, "Sony ZN QSound ROM '{}' exceeds the '{}' region.", rom.name, rom.region);
    return false;
  }
  // Swaps each pair, so source bytes 12 34 56 78 arrive as 34 12 78 56. The even length checked
  // above keeps i + 1 in range, and a length of 0 copies nothing.
  for (u32 i = 0; i < length; i += 2)
  {
    region[offset + i] = data[source_offset + i + 1];
    region[offset + i + 1] = data[source_offset + i];
  }
  return true;
}

void FillRegion(std::vector<u8>& region, u32 size, u8 value)
{
  // This also sets the region's size, so it belongs before the ROM copies; calling it afterwards
  // would wipe them.
  region.assign(size, value);
}

} // namespace SonyZN
