// Namco System 12 content: the set's ROMs laid out into their four regions, and
// the CD-XA sets' CD-ROM image checked against the database.
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/machine_handlers_private.h"
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/rom_segment_copy.h"
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/sha1_digest.h"

#include <algorithm>
#include <array>

// Builds a LoadedContent for one set. LoadROMs copies the set's properties, sizes the banked
// region from the database, then reads each ROM from the archives and has PlaceROM lay it into the
// region its entry names. Sets on the CD-XA board also need their CHD image, which FindCDROMImage
// locates and checks. Any failure fills the Error and gives up the whole load, so a caller never
// receives partly filled regions.
LOG_CHANNEL(NamcoSystem12);

namespace NamcoSystem12
{
namespace
{

// Looked up without regard to case among the roles of the set's media entries.
constexpr std::string_view CDXA_MEDIA_ID = "cdxa_pcb:ata:0:cdrom_001";

constexpr std::array<std::string_view, 4> ALTERNATE_BANK_STATE_CLASSES = {
  "truckk_state", "golgo13_state", "namcos12_cdxa_state", "namcos12_altbank_state"};
constexpr std::array<std::string_view, 6> BOARD_CONFIG_FEED_CONFIGS = {"coh716",   "coh700b",  "truckk",
                                                                       "cdxa_pcb", "kartduel", "golgo13"};

// The order is shared with REGION_NAMES and with the pointer table in GetRegion: FindRegion turns
// a name into an index that both use. A new region needs its entry at the same place in all three.
enum Region : u32
{
  REGION_PROGRAM,
  REGION_BANKED,
  REGION_SUB,
  REGION_C352,
  REGION_COUNT,
};
constexpr std::array<std::string_view, REGION_COUNT> REGION_NAMES = {"maincpu:rom", "bankedroms", "sub", "c352"};

template<size_t N>
bool IsOneOf(std::string_view text, const std::array<std::string_view, N>& list)
{
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) {
                      // The casts are needed because tolower is undefined for negative values,
                      // which a plain char above 0x7F can be.
                      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                    });
}

// The region must be below REGION_COUNT, which holds for the values FindRegion returns.
std::vector<u8>& GetRegion(LoadedContent& content, u32 region)
{
  std::array<std::vector<u8>*, REGION_COUNT> regions = {&content.program_rom, &content.banked_rom, &content.sub_rom,
                                                        &content.c352_rom};
  return *regions[region];
}

// Where the last byte of `length` bytes laid in groups of `group_size`, each
// followed by `skip` unwritten bytes, ends; `length` itself when there is
// nothing to lay out.
u64 LayoutEnd(u64 offset, u32 length, u32 group_size, u32 skip)
{
  if (group_size == 0 || length == 0)
    return offset;
  // The last group has no skip after it. With offset 0, 5 bytes in groups of 2 and a skip of 2
  // there are 3 groups, at 0, 4 and 8, and the end is 2 * 2 + 5 = 9. The 64-bit sums keep a
  // damaged entry from wrapping to a small extent.
  const u64 groups = (static_cast<u64>(length) + group_size - 1) / group_size;
  return offset + static_cast<u64>(skip) * (groups - 1) + length;
}

// Once a ROM has segments, its own offset and size play no part; the segment that reaches furthest
// decides.
u64 GetBankedExtent(const ArcadeDatabase::ROMEntry& rom)
{
  if (rom.segments.empty())
    return LayoutEnd(rom.offset, rom.size, rom.groupSize, rom.skip);
  u64 extent = 0;
  for (const ArcadeDatabase::ROMSegment& segment : rom.segments)
    extent = std::max(extent, LayoutEnd(segment.offset, segment.length, segment.groupSize, segment.skip));
  return extent;
}

// The banked region: the largest extent rounded up to whole banks; 0 when
// nothing is banked.
u64 GetBankedRegionSize(const ArcadeDatabase::GameEntry& game)
{
  u64 extent = 0;
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    if (rom.region == REGION_NAMES[REGION_BANKED])
      extent = std::max(extent, GetBankedExtent(rom));
  }
  // One byte past a bank boundary adds a whole bank, while 0 stays 0, which LoadROMs takes as a
  // missing region.
  return (extent + BANK_SIZE - 1) / BANK_SIZE * BANK_SIZE;
}

bool PlaceROMData(const ArcadeROMLayout::SegmentTarget& target, u32 source_offset, u32 length, u32 destination,
                  u32 group_size, u32 skip, bool reversed)
{
  return ArcadeROMLayout::CopySegment(target, source_offset, length, destination, group_size, skip, reversed);
}

// Without segments the whole file goes in as one piece at the ROM's own offset. With them each
// piece is copied in list order, so where two overlap the later one remains.
bool PlaceROM(const ArcadeROMLayout::SegmentTarget& target)
{
  const ArcadeDatabase::ROMEntry& rom = target.rom;
  if (rom.segments.empty())
  {
    return PlaceROMData(target, 0, static_cast<u32>(target.data.size()), rom.offset, rom.groupSize, rom.skip,
                        rom.wordSwap);
  }
  for (const ArcadeDatabase::ROMSegment& segment : rom.segments)
  {
    // The three operations need no separate handling, since each segment carries its own source
    // offset. Others are refused, not skipped, as skipping would leave a hole in the region.
    if (segment.operation != "load" && segment.operation != "reload" && segment.operation != "continue")
    {
      Error::SetStringFmt(target.error, "System 12 ROM '{}' uses unsupported segment operation '{}'.", rom.name,
                          segment.operation);
      return false;
    }
    // The two flags cancel out: a segment marked reverse inside a word-swapped ROM is copied
    // straight, and just one of them set reverses it.
    if (!PlaceROMData(target, segment.sourceOffset, segment.length, segment.offset, segment.groupSize, segment.skip,
                      rom.wordSwap != segment.reverse))
    {
      return false;
    }
  }
  return true;
}

// An unknown name is not an error here; LoadROMs passes over such a ROM.
std::optional<u32> FindRegion(std::string_view name)
{
  const auto it = std::find(REGION_NAMES.begin(), REGION_NAMES.end(), name);
  if (it == REGION_NAMES.end())
    return std::nullopt;
  return static_cast<u32>(it - REGION_NAMES.begin());
}

// The CD-XA board's CD-ROM image, its header SHA-1 checked against the
// database.
bool FindCDROMImage(std::string_view content_path, const ArcadeDatabase::GameEntry& game, std::string* path,
                    Error* error)
{
  const auto media =
    std::find_if(game.media.begin(), game.media.end(),
                 [](const ArcadeDatabase::MediaEntry& entry) { return EqualNoCase(entry.role, CDXA_MEDIA_ID); });
  // The end test must stay first, since the type is read through the iterator.
  if (media == game.media.end() || media->type != ArcadeDatabase::MediaType::CHDCDROM)
  {
    Error::SetStringView(error, "Namco System 12 CDXA definition is missing its CD-ROM CHD media.");
    return false;
  }
  std::string found = ArcadeDatabase::FindMediaCHDPath(content_path, game, *media);
  if (found.empty() || !FileSystem::FileExists(found.c_str()))
  {
    Error::SetStringFmt(error, "Namco System 12 CDXA CHD for '{}' was not found:\n{}", game.id, found);
    return false;
  }
  std::array<u8, SHA1Digest::DIGEST_SIZE> sha1;
  // The digest is the one stored in the CHD header, so the check is quick but does not hash the
  // image data itself.
  if (!CDImage::ReadCHDHeaderSHA1(found.c_str(), &sha1, error))
    return false;
  const std::string digits = SHA1Digest::DigestToString(sha1);
  // Hex digits may be in either case in the database. The path is handed out only after this
  // match, so on failure the caller's string is unchanged.
  if (!EqualNoCase(digits, media->sha1))
  {
    Error::SetStringFmt(error, "Namco System 12 CDXA CHD '{}' SHA-1 mismatch.", found);
    return false;
  }
  INFO_LOG("System12 CDXA media validated set='{}' path='{}' sha1={}", game.id, found, digits);
  *path = std::move(found);
  return true;
}

} // namespace

// The hardware profile stands in when the set has no machineConfig property.
std::string GetMachineConfig(const ArcadeDatabase::GameEntry& game)
{
  const std::string_view config = Arcade::MachineHandlers::GetGameProperty(game, "machineConfig");
  return std::string(config.empty() ? std::string_view(game.hardwareProfile) : config);
}

// Judged by the resolved config, so a set is also refused when "kartduel" comes from its hardware
// profile.
bool IsGameSupported(const ArcadeDatabase::GameEntry& game)
{
  return GetMachineConfig(game) != "kartduel";
}

// Either the config or the state class is enough. Both fields must be filled in before the call,
// as LoadROMs does.
bool UsesCDXABoard(const LoadedContent& content)
{
  return content.machine_config == "truckk" || content.machine_config == "cdxa_pcb" ||
         content.state_class == "truckk_state" || content.state_class == "namcos12_cdxa_state";
}

bool UsesBoardConfigFeed(std::string_view config)
{
  return IsOneOf(config, BOARD_CONFIG_FEED_CONFIGS);
}

std::optional<LoadedContent> LoadROMs(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                                      Error* error)
{
  using Arcade::MachineHandlers::GetGameProperty;
  LoadedContent content;
  content.set_name = game.id;
  content.machine_config = GetMachineConfig(game);
  content.state_class = GetGameProperty(game, "stateClass");
  content.input_profile = GetGameProperty(game, "inputProfile");
  content.io_board = GetGameProperty(game, "ioBoard");
  content.alternate_bank = IsOneOf(content.state_class, ALTERNATE_BANK_STATE_CLASSES);
  // Both names are tried because a machineConfig property hides the hardware profile, which may be
  // the one on the list.
  content.board_config_feed = UsesBoardConfigFeed(content.machine_config) || UsesBoardConfigFeed(game.hardwareProfile);

  // The bank register reaches 4 GiB at most; a larger extent is a damaged
  // entry.
  const u64 banked_size = GetBankedRegionSize(game);
  // Tested before anything is allocated or read, so a broken entry fails early.
  if (banked_size == 0)
  {
    Error::SetStringView(error, "Namco System 12 database entry is missing the banked ROM region.");
    return std::nullopt;
  }
  if (banked_size > UINT32_MAX)
  {
    Error::SetStringFmt(error, "Namco System 12 banked ROM region of {} bytes is too large.", banked_size);
    return std::nullopt;
  }
  // The regions get their full size, zero filled, before the first ROM is placed; bytes that no
  // ROM covers stay 0.
  content.program_rom.assign(PROGRAM_ROM_SIZE, 0);
  content.banked_rom.assign(banked_size, 0);
  content.sub_rom.assign(SUB_ROM_SIZE, 0);
  content.c352_rom.assign(C352_ROM_SIZE, 0);

  std::array<u32, REGION_COUNT> definitions = {};
  const std::vector<std::string> archives = ArcadeDatabase::GetArchivePathsForGame(content_path, game, false);
  std::vector<u8> data;
  for (const ArcadeDatabase::ROMEntry& rom : game.roms)
  {
    // ROMs for regions outside the four are neither loaded nor counted.
    const std::optional<u32> region = FindRegion(rom.region);
    if (!region)
      continue;
    // Counted before the load, yet a failed load returns at once, so after the loop a count above
    // 0 means that a ROM was placed.
    definitions[*region]++;
    if (!ArcadeROMLoader::LoadROMFromArchives(archives, rom, data, error) ||
        !PlaceROM({"System 12", data, rom, GetRegion(content, *region), error}))
    {
      return std::nullopt;
    }
  }
  // Each of the four regions needs at least one ROM; a single count of 0 refuses the set.
  if (std::find(definitions.begin(), definitions.end(), 0u) != definitions.end())
  {
    Error::SetStringView(error, "Namco System 12 database entry is missing required ROM definitions.");
    return std::nullopt;
  }

  // The image is looked for after the ROMs have loaded, and just for sets on that board; for
  // others cdrom_path keeps its initial value.
  if (UsesCDXABoard(content) && !FindCDROMImage(content_path, game, &content.cdrom_path, error))
    return std::nullopt;

  INFO_LOG("Loaded System 12 set '{}' profile='{}': program={} banked={} "
           "sub={} c352={} alternate_bank={}",
           content.set_name, game.hardwareProfile, content.program_rom.size(), content.banked_rom.size(),
           content.sub_rom.size(), content.c352_rom.size(), content.alternate_bank);
  return content;
}

} // namespace NamcoSystem12
