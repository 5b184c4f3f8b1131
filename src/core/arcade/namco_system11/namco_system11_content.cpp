// Namco System 11 content: the set's ROMs laid out into their fixed regions and the C76 internal ROM
// from the firmware archive, with the game's attributes taken from its hardware profile.
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade/rom_segment_copy.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <array>

// Builds the LoadedContent record for one game from its database entry. LoadROMs first derives the
// board flags from the hardware profile, because the region lookup and the region sizes depend on
// them. Each ROM is then read, matched to a region by name, and either moved in whole or copied
// piece by piece into a zero-filled buffer. Regions left without data are filled with zeros, the
// definitions are checked, and the C76 internal ROM comes last from its own archive. A failing
// step returns nullopt, so a partly filled record never reaches the caller.
LOG_CHANNEL(NamcoSystem11);

namespace NamcoSystem11 {
namespace {

struct LayoutProfile
{
  std::string_view profile;
  InputLayout layout;
};
constexpr std::array<LayoutProfile, 8> LAYOUT_PROFILES = {{
  {"tekken", InputLayout::Tekken},
  {"tekken2", InputLayout::Tekken},
  {"tekken2o", InputLayout::Tekken},
  {"primglex", InputLayout::Tekken},
  {"souledge", InputLayout::SoulEdge},
  {"myangel3", InputLayout::MyAngel3},
  {"pocketrc", InputLayout::PocketRacer},
  {"ptblank2ua", InputLayout::PointBlank2},
}};

// The values index REGION_NAMES, the size table in GetRegionSize and the definition counters, so a
// new region must take the same place in each of them.
enum Region : u32
{
  REGION_PROGRAM,
  REGION_BANKED,
  REGION_C76,
  REGION_C352,
  REGION_IOMCU,
  REGION_COUNT,
};
constexpr std::array<std::string_view, REGION_COUNT> REGION_NAMES = {"maincpu:rom", "bankedroms", "c76", "c352",
                                                                     "iomcu"};

InputLayout GetInputLayout(std::string_view profile)
{
  // The match is exact, and a profile outside the table, such as "fambowl" or "starswep", gets the
  // standard layout.
  for (const LayoutProfile& entry : LAYOUT_PROFILES)
  {
    if (entry.profile == profile)
      return entry.layout;
  }
  return InputLayout::Standard;
}

using ArcadeROMLayout::CopySegment;
using ROMSegmentTarget = ArcadeROMLayout::SegmentTarget;

std::vector<u8>* GetRegionVector(LoadedContent& content, u32 region)
{
  switch (region)
  {
    case REGION_PROGRAM:
      return &content.program;
    case REGION_BANKED:
      return &content.banked;
    case REGION_C76:
      return &content.c76;
    case REGION_C352:
      return &content.c352;
    default:
      return &content.iomcu;
  }
}

u32 GetRegionSize(const LoadedContent& content, u32 region)
{
  constexpr std::array<u32, REGION_COUNT> sizes = {PROGRAM_SIZE, BANKED_SIZE, C76_SIZE, C352_SIZE, IOMCU_SIZE};
  // Only the banked region varies in size, and content.c443 must be set before the first call or
  // the buffer gets the wrong length.
  return (region == REGION_BANKED && content.c443) ? C443_BANKED_SIZE : sizes[region];
}

// Regions are zero-filled when first written, so a ROM that fills its region is never copied.
void SizeRegion(LoadedContent& content, u32 region)
{
  std::vector<u8>& vector = *GetRegionVector(content, region);
  // An empty vector marks a region nothing has written yet. Once it has its size, later ROMs of
  // the same region land beside the earlier bytes instead of clearing them.
  if (vector.empty())
    vector.assign(GetRegionSize(content, region), 0);
}

std::optional<u32> FindRegion(const LoadedContent& content, std::string_view name)
{
  const auto it = std::find(REGION_NAMES.begin(), REGION_NAMES.end(), name);
  if (it == REGION_NAMES.end())
    return std::nullopt;
  const u32 region = static_cast<u32>(it - REGION_NAMES.begin());
  // On other games an "iomcu" ROM is treated like an unknown region: LoadROMs skips it without
  // reading or counting it.
  if (region == REGION_IOMCU && !content.family_bowl)
    return std::nullopt;
  return region;
}

// A plain ROM as large as its region at its start becomes the region as it is.
bool FillsRegion(const ArcadeDatabase::ROMEntry& rom, const std::vector<u8>& data, u32 region_size)
{
  // These conditions describe a load in which each source byte keeps its position, so taking over
  // the buffer gives the same result as copying it.
  return rom.segments.empty() && rom.offset == 0 && rom.interleave == 1 && rom.skip == 0 && rom.groupSize == 1 &&
         !rom.wordSwap && data.size() == region_size;
}

// A ROM without segments must be a plain byte interleave.
bool PlaceWholeROM(const ROMSegmentTarget& target)
{
  const ArcadeDatabase::ROMEntry& rom = target.rom;
  // The two fields must agree on the spacing: interleave 2 with skip 1 passes, while interleave 2
  // with skip 0 is refused.
  if (rom.groupSize != 1 || rom.wordSwap || rom.interleave == 0 || rom.interleave != rom.skip + 1)
  {
    Error::SetStringFmt(target.error, "System 11 ROM '{}' uses an unsupported database load layout.", rom.name);
    return false;
  }
  return CopySegment(target, 0, static_cast<u32>(target.data.size()), rom.offset, 1, rom.skip, false);
}

bool PlaceSegments(const ROMSegmentTarget& target)
{
  for (const ArcadeDatabase::ROMSegment& segment : target.rom.segments)
  {
    // The three operations are handled alike, because each segment carries its own source offset
    // and "continue" need not know where the previous segment ended.
    if (segment.operation != "load" && segment.operation != "reload" && segment.operation != "continue")
    {
      Error::SetStringFmt(target.error, "System 11 ROM '{}' uses unsupported segment operation '{}'.",
                          target.rom.name, segment.operation);
      return false;
    }
    if (!CopySegment(target, segment.sourceOffset, segment.length, segment.offset, segment.groupSize,
                        segment.skip, segment.reverse))
    {
      return false;
    }
  }
  return true;
}

bool LoadC76InternalROM(std::string_view archive_path, const ArcadeDatabase::FirmwareEntry& firmware,
                        std::vector<u8>& data, Error* error)
{
  const auto it = std::find_if(firmware.roms.begin(), firmware.roms.end(),
                               [](const ArcadeDatabase::ROMEntry& rom) { return rom.role == "c76_internal"; });
  // The definition itself is checked before the archive is opened, so a wrong size in the database
  // fails here and not as a read error.
  if (it == firmware.roms.end() || it->size != C76_INTERNAL_SIZE)
  {
    Error::SetStringView(error, "Namco System 11 firmware definition is missing the C76 internal ROM.");
    return false;
  }
  switch (ArcadeROMLoader::ReadROMFromArchive(archive_path, *it, data, error))
  {
    case ArcadeROMLoader::ROMReadResult::Loaded:
      return true;
    case ArcadeROMLoader::ROMReadResult::NotFound:
      Error::SetStringFmt(error, "Arcade ROM archive '{}' does not contain required ROM '{}'.", archive_path,
                          it->name);
      return false;
    default:
      return false;
  }
}

} // namespace

std::optional<LoadedContent> LoadROMs(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                                      std::string_view firmware_archive_path,
                                      const ArcadeDatabase::FirmwareEntry& firmware, Error* error)
{
  LoadedContent content;
  const std::string& profile = game.hardwareProfile;
  content.set_name = game.id;
  // These flags steer FindRegion and GetRegionSize, so they must be settled before the ROM loop.
  content.c443 = (profile == "myangel3" || profile == "ptblank2ua");
  content.input_layout = GetInputLayout(profile);
  content.gun_interface = (profile == "ptblank2ua");
  content.family_bowl = (profile == "fambowl");

  std::array<u32, REGION_COUNT> definitions = {};
  const std::vector<std::string> archives = ArcadeDatabase::GetArchivePathsForGame(content_path, game, false);
  std::vector<u8> data;
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    const std::optional<u32> region = FindRegion(content, rom.region);
    if (!region)
      continue;
    // Counted before the read: the later check asks whether the database defines a ROM for the
    // region, not whether bytes arrived.
    definitions[*region]++;
    if (!ArcadeROMLoader::LoadROMFromArchives(archives, rom, data, error))
      return std::nullopt;
    // A successful load may still yield no bytes. The ROM stays counted and its region is
    // zero-filled after the loop if nothing else writes to it.
    if (data.empty())
      continue;
    std::vector<u8>& region_vector = *GetRegionVector(content, *region);
    // The region must still be untouched, or the swap would throw away what an earlier ROM wrote.
    // After the swap, data holds the region's former empty vector and is ready for the next read.
    if (region_vector.empty() && FillsRegion(rom, data, GetRegionSize(content, *region)))
    {
      region_vector.swap(data);
      continue;
    }
    SizeRegion(content, *region);
    const ROMSegmentTarget target = {"System 11", data, rom, region_vector, error};
    if (!(rom.segments.empty() ? PlaceWholeROM(target) : PlaceSegments(target)))
      return std::nullopt;
  }

  // Gives regions that received no data their full size, so their length doesn't depend on which
  // ROMs were present. The iomcu vector stays empty except on Family Bowl.
  for (u32 region = 0; region < REGION_COUNT; region++)
  {
    if (region != REGION_IOMCU || content.family_bowl)
      SizeRegion(content, region);
  }

  // This profile may define no banked ROM, in which case the region stays present as zeros.
  const bool banked_optional = (profile == "starswep");
  if (definitions[REGION_PROGRAM] == 0 || definitions[REGION_C76] == 0 || definitions[REGION_C352] == 0 ||
      (definitions[REGION_BANKED] == 0 && !banked_optional) ||
      (definitions[REGION_IOMCU] == 0 && content.family_bowl))
  {
    Error::SetStringView(error, "Namco System 11 database entry is missing required ROM definitions.");
    return std::nullopt;
  }

  if (!LoadC76InternalROM(firmware_archive_path, firmware, content.c76_internal, error))
    return std::nullopt;

  VERBOSE_LOG("Loaded Namco System 11 ROMs from '{}': program={} bytes banked={} bytes c76_internal={} bytes c76={} "
              "bytes c352={} bytes iomcu={} bytes.",
              content.set_name, content.program.size(), content.banked.size(), content.c76_internal.size(),
              content.c76.size(), content.c352.size(), content.iomcu.size());
  // Set last, after the definitions and the internal ROM have passed.
  content.valid = true;
  return content;
}

} // namespace NamcoSystem11
