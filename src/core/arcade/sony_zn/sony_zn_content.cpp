// The makers' content loaders: each checks that a set belongs to its board, builds one pre-filled
// image per ROM region, copies the manifest's ROMs into them and checks that the set is complete.
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/sony_zn/sony_zn.h"
#include "core/arcade/sony_zn/sony_zn_rom_layouts.h"

#include "common/error.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <strings.h>

// Turns a game's manifest entry into the ROM images and media paths of one content record, or into
// nullopt. Except for the G-Net function, the loaders share one path: a table of Target entries
// points at the images inside a local content record, LoadGameROMs walks the manifest and routes
// each ROM through that table, and the counts it leaves behind decide whether the set is complete.
// Checks on profile and sizes come before the images are allocated, and the optional AdmitROM
// callback runs before each matching ROM is read. The G-Net function reads firmware ROMs instead
// and resolves the PC Card medium. No mutable state is kept here between calls.
LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

using ArcadeDatabase::FirmwareEntry;
using ArcadeDatabase::GameEntry;
using ArcadeDatabase::MediaType;
using ArcadeDatabase::ROMEntry;
using ArcadeDatabase::ROMRegion;

// The u32 products used below fit easily: the largest, 72 * MiB, is 75,497,472. Sums of a ROM's
// offset and size are not bounded like this, so they are taken in 64 bits.
constexpr u32 KiB = 1024;
constexpr u32 MiB = 1024 * KiB;
// The factory images are the bare 2,048 EEPROM bytes, without the tail that the saved file carries
// (2,080 bytes in all).
constexpr u32 AT28C16_BYTES = 2048;

using CopyROM = bool (*)(const ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region, Error* error);

// One region of the manifest that a loader reads, with the image its ROMs go into.
struct Target
{
  // A view, not a copy: the tables below build it from string literals, which outlive every load.
  std::string_view region;
  // Points at the vector object inside the loader's local content record, not at its bytes. An
  // admit callback may therefore still assign a new buffer to that vector, but the table must not
  // be used once the record has been returned.
  std::vector<u8>* image;
  // Places the bytes of one ROM in the image according to the ROM's layout. A false return ends
  // the whole load.
  CopyROM copy;
  // ROMs copied so far. It rises only after a successful copy, so an admit callback sees 0 for the
  // first ROM of its region and can detect a duplicate by any other value.
  u32 count = 0;
};

// Run before a ROM of a known region is read; false refuses the ROM (message set).
using AdmitROM = std::function<bool(const ROMEntry& rom, Target& target)>;

// Returns the first region with this id. The pointer refers into the firmware entry and is valid
// only while that entry's region list stays unchanged.
const ROMRegion* FindRegion(const FirmwareEntry& firmware, std::string_view id)
{
  const auto it = std::find_if(firmware.romRegions.begin(), firmware.romRegions.end(),
                               [id](const ROMRegion& region) { return region.id == id; });
  return it != firmware.romRegions.end() ? &*it : nullptr;
}

// A missing region gives false just as a wrong size does, so callers need no separate check that
// the region exists.
bool RegionHasSize(const FirmwareEntry& firmware, std::string_view id, u32 size)
{
  const ROMRegion* region = FindRegion(firmware, id);
  return region && region->size == size;
}

// The region's fill: its erase value, 0x00 when it declares none or is missing.
u8 EraseValue(const FirmwareEntry& firmware, std::string_view id)
{
  const ROMRegion* region = FindRegion(firmware, id);
  return region ? region->eraseValue.value_or(0x00) : 0x00;
}

std::vector<u8> Filled(u32 size, u8 value)
{
  // The parentheses matter: braces would select the initializer-list constructor instead of the
  // count-and-value one.
  return std::vector<u8>(size, value);
}

// One byte is placed and the next skipped, so a ROM of this layout spans almost twice its size,
// and a pair at offsets 0 and 1 fills the even and the odd bytes.
bool IsByteInterleavedLayout(const ROMEntry& rom)
{
  return rom.segments.empty() && !rom.wordSwap && rom.groupSize == 1 && rom.interleave == 2 && rom.skip == 1;
}

// The largest offset + size of the game's ROMs of a region when all of them use the simple layout
// and at least one exists; 0 otherwise.
u64 SimpleRegionEnd(const GameEntry& game, std::string_view region)
{
  // Zero doubles as the failure result, which works because the callers compare the end with sizes
  // that are not zero. The result is a maximum, not a sum: a gap between ROMs does not show in it,
  // so the loaders also check ROM counts.
  u64 end = 0;
  for (const ROMEntry& rom : game.roms)
  {
    if (rom.region != region)
      continue;
    // A single ROM of another layout voids the whole region, even after simple ones have been
    // measured, because offset + size is not the end of such a ROM.
    if (!IsSimpleROMLayout(rom))
      return 0;
    // The offset is widened first so that the sum cannot wrap at 32 bits and pass for a small
    // region.
    end = std::max(end, u64{rom.offset} + rom.size);
  }
  return end;
}

// Reads the ROMs of the targets' regions in manifest order and copies each into its image.
bool LoadGameROMs(std::string_view content_path, const GameEntry& game, std::span<Target> targets, Error* error,
                  const AdmitROM& admit = {})
{
  // One buffer serves all the ROMs in turn, so a copy routine must take the bytes over into the
  // image and not keep the span it was given.
  std::vector<u8> data;
  for (const ROMEntry& rom : game.roms)
  {
    // The manifest sets the order of loading; the order of the target table has no effect on it.
    // Where ROMs overlap, the later manifest entry is therefore copied later.
    const auto target =
      std::find_if(targets.begin(), targets.end(), [&rom](const Target& t) { return t.region == rom.region; });
    // A ROM whose region is not in the table is passed over without an error. A loader that wants
    // to refuse such a region has to list it and reject it in its admit callback.
    if (target == targets.end())
      continue;
    // Admission comes before the read, so a refused ROM costs no archive access, and the callback
    // can still prepare the image that the copy is about to fill. An empty callback admits
    // everything.
    if (admit && !admit(rom, *target))
      return false;
    // The short circuit keeps the order: the copy runs only on data that was read successfully. On
    // failure the images may be partly filled, and the callers drop the whole record.
    if (!ArcadeROMLoader::LoadROMForGame(content_path, game, rom, data, error) ||
        !target->copy(rom, data, *target->image, error))
    {
      return false;
    }
    target->count++;
  }
  return true;
}

// Refuses a second AT28C16 image or one that is not 2,048 bytes.
bool AdmitAT28C16(const ROMEntry& rom, const Target& target, const char* message, Error* error)
{
  // The count test works because LoadGameROMs raises the count after the copy: the first image
  // arrives with count 0, a second one with count 1.
  if (rom.size == AT28C16_BYTES && target.count == 0)
    return true;
  // The message is a parameter and so cannot be checked at compile time, hence fmt::runtime. It
  // must hold no more than one placeholder, which receives the ROM's name.
  Error::SetStringFmt(error, fmt::runtime(message), rom.name);
  return false;
}

// The path of the game's CHD for a media id of the given type; nullopt when the game lacks it.
std::optional<std::string> FindMediaPath(std::string_view content_path, const GameEntry& game, std::string_view id,
                                         MediaType type)
{
  // A medium of the wrong type counts as missing, so a hard-disk id that the manifest gives to a
  // CD-ROM image also ends in nullopt. The nullopt describes the definition; this function does
  // not open the file.
  const ArcadeDatabase::MediaEntry* media = ArcadeDatabase::FindGameMedia(game, id);
  if (!media || media->type != type)
    return std::nullopt;
  return ArcadeDatabase::FindMediaCHDPath(content_path, game, *media);
}

const char* BoolText(bool value)
{
  return value ? "true" : "false";
}

// Ignores the ROM's layout and replaces the image, which therefore needs no size beforehand. If no
// such ROM exists the image stays empty.
bool TakeBytesAsRead(const ROMEntry&, std::span<const u8> data, std::vector<u8>& region, Error*)
{
  region.assign(data.begin(), data.end());
  return true;
}

// The program ROMs' layout is checked before they are read, so only their extent can fail here.
bool CopyTimeWarnerProgramROM(const ROMEntry& rom, std::span<const u8> data, std::vector<u8>& region, Error* error)
{
  // No error object is passed on, because the message below, which names the board, takes the
  // place of the copy routine's own.
  if (LoadTaitoBankedROM(rom, data, region, nullptr))
    return true;
  Error::SetStringFmt(error, "Time Warner ZN-1 program ROM '{}' exceeds the program region.", rom.name);
  return false;
}

// Accepted with the coh1002e profile, as are the names in PS9805_SETS. The two lists share no
// name, and the one that matches chooses image sizes, fill values and the number of game ROMs.
constexpr std::array<std::string_view, 7> EIGHTING_RAIZING_SETS = {"beastrzr",  "beastrzra", "bldyroar", "bldyror2",
                                                                   "bldyror2u", "bldyror2a", "bldyror2j"};
constexpr std::array<std::string_view, 4> PS9805_SETS = {"brvblade", "brvbladeu", "brvbladea", "brvbladej"};
// A subset of EIGHTING_RAIZING_SETS whose members must bring an AT28C16 image. A name added here
// alone would still be refused by the set check at the start of the loader.
constexpr std::array<std::string_view, 4> BLDYROR2_SETS = {"bldyror2", "bldyror2u", "bldyror2a", "bldyror2j"};

bool Contains(std::span<const std::string_view> names, std::string_view name)
{
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The 68000 program image: the start size or the largest ROM end, whichever is larger.
u64 EightingRaizingProgramSize(const GameEntry& game, bool ps9805)
{
  // The start size is a minimum: ROMs can enlarge the image but never shrink it. The caller
  // refuses results above 1 MiB, so for PS9805 sets any growth at all ends the load.
  u64 size = ps9805 ? 1 * MiB : 512 * KiB;
  for (const ROMEntry& rom : game.roms)
  {
    // An empty ROM has to be skipped: at offset 0 the interleaved formula would give 0 + 0 - 1,
    // which wraps to the largest 64-bit value.
    if (rom.region != "audiocpu" || rom.size == 0)
      continue;
    // The last byte of an interleaved ROM lies at offset + 2 * (size - 1), so its end is offset +
    // 2 * size - 1. For 0x80000 bytes at offset 1 that is 1 + 0x100000 - 1 = 0x100000, exactly 1
    // MiB. A ROM of any other layout does not affect the size.
    if (IsSimpleROMLayout(rom))
      size = std::max(size, u64{rom.offset} + rom.size);
    else if (IsByteInterleavedLayout(rom))
      size = std::max(size, u64{rom.offset} + 2 * u64{rom.size} - 1);
  }
  return size;
}

} // namespace

// Takes only region sizes and fill values from the firmware entry. The unnamed argument stands
// where the G-Net function takes its firmware archive path; no firmware ROM is read here.
std::optional<CapcomContent> LoadCapcomContent(std::string_view content_path, const GameEntry& game, std::string_view,
                                               const FirmwareEntry& firmware, Error* error)
{
  const std::string& profile = game.hardwareProfile;
  const bool zn2 = profile == "coh3002c";
  const u32 banked_size = zn2 ? 48 * MiB : 36 * MiB;
  // This runs before the profile is checked, so an unknown profile is measured against the 36 MiB
  // size first and may be reported as a size error.
  if (!RegionHasSize(firmware, "countryrom", 512 * KiB) || !RegionHasSize(firmware, "bankedroms", banked_size) ||
      !RegionHasSize(firmware, "audiocpu", 256 * KiB) || !RegionHasSize(firmware, "qsound", 4 * MiB))
  {
    Error::SetStringView(error, "Capcom ZN firmware definition has unexpected ROM region sizes.");
    return std::nullopt;
  }
  if (profile != "coh1000c" && profile != "coh1002c" && !zn2)
  {
    Error::SetStringFmt(error, "Unsupported Capcom ZN hardware profile '{}'.", profile);
    return std::nullopt;
  }

  CapcomContent content;
  content.isZN2 = zn2;
  content.setName = game.id;
  // Both coh1002c and coh3002c get 2 MiB; coh1000c is the single accepted profile that does not.
  content.vram2MiB = profile != "coh1000c";
  // The image sizes repeat the ones just checked against the firmware entry. Bytes that no ROM
  // covers keep the region's erase value.
  content.countryRom = Filled(512 * KiB, EraseValue(firmware, "countryrom"));
  content.bankedRom = Filled(banked_size, EraseValue(firmware, "bankedroms"));
  content.audioCpuRom = Filled(256 * KiB, EraseValue(firmware, "audiocpu"));
  content.qsoundRom = Filled(4 * MiB, EraseValue(firmware, "qsound"));

  std::array<Target, 4> targets = {{{"countryrom", &content.countryRom, LoadSimpleROMRegion},
                                    {"bankedroms", &content.bankedRom, LoadSimpleROMRegion},
                                    {"audiocpu", &content.audioCpuRom, LoadSimpleROMRegion},
                                    {"qsound", &content.qsoundRom, LoadQSoundROMRegion}}};
  if (!LoadGameROMs(content_path, game, targets, error))
    return std::nullopt;
  // The names bind by position and all have the same type, so the compiler would not notice a
  // table entry that moved. Change the table and this line together.
  const auto& [country, banked, audio, qsound] = targets;

  // The sound program and the samples must come together or not at all. Counts of 1 and 0 fail
  // here; counts of 0 and 0 go on to the next check.
  if ((audio.count == 0) != (qsound.count == 0))
  {
    Error::SetStringView(error, "Capcom ZN game definition has an incomplete QSound ROM population.");
    return std::nullopt;
  }
  // A set without sound is accepted only when the firmware entry declares 0xFF as the erase value
  // of both regions. A region that declares none reads as 0x00 from EraseValue and is refused.
  if (audio.count == 0 && (EraseValue(firmware, "audiocpu") != 0xFF || EraseValue(firmware, "qsound") != 0xFF))
  {
    Error::SetStringView(
      error, "Capcom ZN game definition omits QSound ROMs without declaring the sockets erased/unpopulated.");
    return std::nullopt;
  }
  // Looking at one count is enough, since the check above has made sure that both are zero or
  // neither is.
  content.qsoundEnabled = audio.count != 0;
  if (country.count != 1 || banked.count == 0)
  {
    Error::SetStringFmt(error,
                        "Capcom ZN game definition is incomplete: it needs exactly 1 country ROM and at least 1 banked "
                        "ROM, found {} and {}.",
                        country.count, banked.count);
    return std::nullopt;
  }

  VERBOSE_LOG("SonyZN Capcom content loaded set='{}' country={} bytes banked={} bytes banked_roms={} audio_cpu={} "
              "bytes audio_roms={} qsound={} bytes qsound_roms={} qsound_enabled={}",
              content.setName, content.countryRom.size(), content.bankedRom.size(), banked.count,
              content.audioCpuRom.size(), audio.count, content.qsoundRom.size(), qsound.count,
              BoolText(content.qsoundEnabled));
  return content;
}

// Both images are fixed in size by the single accepted profile, and one ROM in each region is
// enough to pass.
std::optional<VideoSystemContent> LoadVideoSystemContent(std::string_view content_path, const GameEntry& game,
                                                         std::string_view, const FirmwareEntry& firmware, Error* error)
{
  if (game.hardwareProfile != "coh1002v")
  {
    Error::SetStringFmt(error, "Unsupported Video System ZN-1 hardware profile '{}'.", game.hardwareProfile);
    return std::nullopt;
  }
  // 0x280000 is 2.5 MiB (2,621,440 bytes), which is why it is not written as a whole number of
  // MiB.
  if (!RegionHasSize(firmware, "fixedroms", 0x280000) || !RegionHasSize(firmware, "bankedroms", 24 * MiB))
  {
    Error::SetStringView(error, "Video System ZN-1 firmware definition has unexpected ROM region sizes.");
    return std::nullopt;
  }

  VideoSystemContent content;
  content.setName = game.id;
  content.fixedRom = Filled(0x280000, EraseValue(firmware, "fixedroms"));
  content.bankedRom = Filled(24 * MiB, EraseValue(firmware, "bankedroms"));
  std::array<Target, 2> targets = {
    {{"fixedroms", &content.fixedRom, LoadSimpleROMRegion}, {"bankedroms", &content.bankedRom, LoadSimpleROMRegion}}};
  if (!LoadGameROMs(content_path, game, targets, error))
    return std::nullopt;
  const auto& [fixed, banked] = targets;
  if (fixed.count == 0 || banked.count == 0)
  {
    Error::SetStringFmt(error,
                        "Video System ZN-1 game definition is incomplete: it needs at least 1 fixed ROM and 1 banked "
                        "ROM, found {} and {}.",
                        fixed.count, banked.count);
    return std::nullopt;
  }

  VERBOSE_LOG("SonyZN Video System content loaded set='{}' fixed={} bytes fixed_roms={} banked={} bytes banked_roms={}",
              content.setName, content.fixedRom.size(), fixed.count, content.bankedRom.size(), banked.count);
  return content;
}

std::optional<AtlusContent> LoadAtlusContent(std::string_view content_path, const GameEntry& game, std::string_view,
                                             const FirmwareEntry& firmware, Error* error)
{
  // Exactly one set is accepted, which is what allows the exact ROM counts further down. Admitting
  // another set means revisiting those counts too.
  if (game.hardwareProfile != "coh1001l" || game.id != "hvnsgate")
  {
    Error::SetStringFmt(error, "Unsupported Atlus ZN-1 set '{}' with hardware profile '{}'.", game.id,
                        game.hardwareProfile);
    return std::nullopt;
  }
  // The sample region is not measured: its image always has 8 MiB. The 68000 region is measured,
  // but its image is filled with 0xFF whatever erase value it declares.
  if (!RegionHasSize(firmware, "bankedroms", 32 * MiB) || !RegionHasSize(firmware, "audiocpu", 256 * KiB))
  {
    Error::SetStringView(error, "Atlus ZN-1 firmware definition has unexpected ROM region sizes.");
    return std::nullopt;
  }

  AtlusContent content;
  content.setName = game.id;
  content.bankedRom = Filled(32 * MiB, EraseValue(firmware, "bankedroms"));
  content.audioCpuRom = Filled(256 * KiB, 0xFF);
  content.sampleRom = Filled(8 * MiB, 0xFF);
  std::array<Target, 3> targets = {{{"ymz280b", &content.sampleRom, LoadSimpleROMRegion},
                                    {"audiocpu", &content.audioCpuRom, LoadAtlusROMRegion},
                                    {"bankedroms", &content.bankedRom, LoadAtlusROMRegion}}};
  if (!LoadGameROMs(content_path, game, targets, error))
    return std::nullopt;
  const auto& [ymz, audio, banked] = targets;
  // The counts tell that ROMs are missing or surplus, not which ones; the message lists what was
  // found in each region.
  if (banked.count != 7 || audio.count != 2 || ymz.count != 2)
  {
    Error::SetStringFmt(error,
                        "Atlus ZN-1 game definition is incomplete: it needs 7 banked ROMs, 2 68000 program ROMs and 2 "
                        "YMZ280B sample ROMs, found {}, {} and {}.",
                        banked.count, audio.count, ymz.count);
    return std::nullopt;
  }

  VERBOSE_LOG("SonyZN Atlus content loaded set='{}' banked={} bytes banked_roms={} audiocpu={} bytes audio_roms={} "
              "ymz280b={} bytes ymz_roms={}",
              content.setName, content.bankedRom.size(), banked.count, content.audioCpuRom.size(), audio.count,
              content.sampleRom.size(), ymz.count);
  return content;
}

std::optional<EightingRaizingContent> LoadEightingRaizingContent(std::string_view content_path, const GameEntry& game,
                                                                 std::string_view, const FirmwareEntry& firmware,
                                                                 Error* error)
{
  // The set's id decides this, not the profile, because both families run under coh1002e.
  const bool ps9805 = Contains(PS9805_SETS, game.id);
  if (game.hardwareProfile != "coh1002e" || (!ps9805 && !Contains(EIGHTING_RAIZING_SETS, game.id)))
  {
    Error::SetStringFmt(error, "Unsupported Eighting/Raizing ZN-1 set '{}' with hardware profile '{}'.", game.id,
                        game.hardwareProfile);
    return std::nullopt;
  }
  // PS9805 sets skip the region checks. Their banked and sample images get the same fixed sizes as
  // the others, and their fill does not come from the firmware entry either.
  if (!ps9805 && (!RegionHasSize(firmware, "bankedroms", 24 * MiB) || !RegionHasSize(firmware, "audiocpu", 512 * KiB) ||
                  !RegionHasSize(firmware, "ymf", 4 * MiB)))
  {
    Error::SetStringView(error, "Eighting/Raizing ZN-1 firmware definition has unexpected ROM region sizes.");
    return std::nullopt;
  }
  // Measured from the manifest before anything is allocated. The 1 MiB limit below also makes the
  // later cast to u32 lossless.
  const u64 program_size = EightingRaizingProgramSize(game, ps9805);
  if (program_size > 1 * MiB)
  {
    Error::SetStringFmt(error, "Eighting/Raizing ZN-1 68000 ROM region has unsupported size {}.", program_size);
    return std::nullopt;
  }

  EightingRaizingContent content;
  content.setName = game.id;
  content.isPS9805 = ps9805;
  // PS9805 images start as 0xFF throughout; the other sets follow the erase values of their
  // regions.
  const auto fill = [&](std::string_view region) { return ps9805 ? u8{0xFF} : EraseValue(firmware, region); };
  content.bankedRom = Filled(24 * MiB, fill("bankedroms"));
  content.audioCpuRom = Filled(static_cast<u32>(program_size), fill("audiocpu"));
  content.ymf271Rom = Filled(4 * MiB, fill("ymf"));

  u32 flash_roms = 0;
  // The AT28C16 seed is the one image not filled beforehand: TakeBytesAsRead gives it its size, so
  // an empty seed means that the set has none.
  std::array<Target, 4> targets = {{{"ymf", &content.ymf271Rom, LoadSimpleROMRegion},
                                    {"at28c16", &content.at28c16Seed, TakeBytesAsRead},
                                    {"audiocpu", &content.audioCpuRom, LoadEightingRaizingROMRegion},
                                    {"bankedroms", &content.bankedRom, LoadEightingRaizingROMRegion}}};
  // Tests the AT28C16 image and, in passing, counts the two flash ROMs by name. Counting before
  // the read does no harm, because a failed read abandons the record.
  const AdmitROM admit = [&](const ROMEntry& rom, Target& target) {
    if (target.region == "at28c16")
    {
      return AdmitAT28C16(
        rom, target, "Eighting/Raizing ZN-1 AT28C16 image '{}' has unexpected size or duplicate definition.", error);
    }
    if (target.region == "bankedroms" && (rom.name == "flash0.021" || rom.name == "flash1.024"))
      flash_roms++;
    return true;
  };
  if (!LoadGameROMs(content_path, game, targets, error, admit))
    return std::nullopt;
  const auto& [ymf, at28, audio, banked] = targets;

  // PS9805 sets carry three banked ROMs and the others six. The count must match exactly, so a
  // surplus ROM is refused like a missing one.
  const u32 banked_needed = ps9805 ? 3 : 6;
  if (audio.count != 2 || ymf.count != 1 || banked.count != banked_needed)
  {
    Error::SetStringFmt(error,
                        "Eighting/Raizing ZN-1 game definition is incomplete: it needs {} game ROMs, 2 68000 program "
                        "ROMs and 1 YMF271 sample ROM, found {}, {} and {}.",
                        banked_needed, banked.count, audio.count, ymf.count);
    return std::nullopt;
  }
  // The seed is optional for beastrzr, beastrzra and bldyroar and required for all other accepted
  // sets.
  if (at28.count == 0 && (ps9805 || Contains(BLDYROR2_SETS, game.id)))
  {
    Error::SetStringFmt(error, "{} PS9805 definition is missing its AT28C16 factory image.", game.id);
    return std::nullopt;
  }
  // Both named ROMs must have been seen; a set with just one of them loads but leaves the flag
  // false.
  content.hasPS9805Flash = flash_roms == 2;

  VERBOSE_LOG("SonyZN Eighting/Raizing content loaded set='{}' banked={} bytes banked_roms={} audiocpu={} bytes "
              "audio_roms={} ymf271={} bytes ymf_roms={} at28_seed={} ps9805_flash={}",
              content.setName, content.bankedRom.size(), banked.count, content.audioCpuRom.size(), audio.count,
              content.ymf271Rom.size(), ymf.count, BoolText(at28.count != 0), BoolText(content.hasPS9805Flash));
  return content;
}

std::optional<BustAMove2Content> LoadBustAMove2Content(std::string_view content_path, const GameEntry& game,
                                                       std::string_view, const FirmwareEntry&, Error* error)
{
  // Id and profile must match as a pair: bam2a with the hard-disk profile is refused, and so is
  // bam2 with the CD-ROM profile.
  const bool cdrom = game.id == "bam2a" && game.hardwareProfile == "bam2cdrom";
  if (!cdrom && !(game.id == "bam2" && game.hardwareProfile == "bam2hdd"))
  {
    Error::SetStringFmt(error, "Unsupported Bust a Move 2 set '{}' with hardware profile '{}'.", game.id,
                        game.hardwareProfile);
    return std::nullopt;
  }
  constexpr u32 BANKED_SIZE = 44 * MiB;
  // Measuring first means that a wrong layout is refused before 44 MiB are allocated and any ROM
  // is read. One ROM that is not of the simple layout gives an end of 0 and fails here too.
  if (const u64 end = SimpleRegionEnd(game, "bankedroms"); end != BANKED_SIZE)
  {
    Error::SetStringFmt(error, "Bust a Move 2 banked ROM layout has unexpected size {}; expected {}.", end,
                        BANKED_SIZE);
    return std::nullopt;
  }

  BustAMove2Content content;
  content.setName = game.id;
  content.isCDROM = cdrom;
  content.bankedRom = Filled(BANKED_SIZE, 0xFF);
  std::array<Target, 1> targets = {{{"bankedroms", &content.bankedRom, LoadSimpleROMRegion}}};
  if (!LoadGameROMs(content_path, game, targets, error))
    return std::nullopt;
  // Needed besides the extent check: if a ROM in the middle were absent, the last one would still
  // end at 44 MiB.
  if (targets[0].count != 12)
  {
    Error::SetStringFmt(error, "Bust a Move 2 definition is incomplete: it needs 12 banked ROMs, found {}.",
                        targets[0].count);
    return std::nullopt;
  }

  // The same flag picks the media id and the media type, so the two cannot disagree. An entry with
  // the right id but the wrong type is reported as missing.
  const std::string_view media_id = cdrom ? "ata:0:cdrom_001" : "ata:0:hdd_001";
  std::optional<std::string> path =
    FindMediaPath(content_path, game, media_id, cdrom ? MediaType::CHDCDROM : MediaType::CHDHardDisk);
  if (!path)
  {
    Error::SetStringFmt(error, "Bust a Move 2 definition is missing required {} media role '{}'.",
                        cdrom ? "CD-ROM" : "hard-disk", media_id);
    return std::nullopt;
  }
  content.mediaPath = std::move(*path);

  // The fixed, bank window, bank select and h8 fields are constant text, not values taken from the
  // content. The 12 is safe to print as a literal because the count was checked above.
  VERBOSE_LOG("SonyZN BAM2 content loaded set='{}' banked={} bytes banked_roms={} fixed=4MiB bank_window=4MiB "
              "bank_select=4bit media='{}' h8='undumped, MTR990601 command HLE'",
              content.setName, content.bankedRom.size(), 12, cdrom ? "CD-ROM" : "HDD");
  return content;
}

std::optional<HardDiskContent> LoadTimeWarnerContent(std::string_view content_path, const GameEntry& game,
                                                     std::string_view, const FirmwareEntry&, Error* error)
{
  if (game.id != "primrag2" || game.hardwareProfile != "coh1000w")
  {
    Error::SetStringFmt(error, "Unsupported Time Warner ZN-1 set '{}' with hardware profile '{}'.", game.id,
                        game.hardwareProfile);
    return std::nullopt;
  }

  // The AT28C16 image starts empty here and gets its buffer when its ROM is admitted. The program
  // image has a fixed 2 MiB, independent of the firmware entry.
  HardDiskContent content;
  content.setName = game.id;
  content.programRom = Filled(2 * MiB, 0xFF);
  std::array<Target, 2> targets = {{{"roms", &content.programRom, CopyTimeWarnerProgramROM},
                                    {"at28c16", &content.auxiliaryImage, LoadSimpleROMRegion}}};
  // Layout errors are caught here, before the ROM is read, which leaves the extent as the failure
  // that CopyTimeWarnerProgramROM reports.
  const AdmitROM admit = [&](const ROMEntry& rom, Target& target) {
    if (target.region == "roms")
    {
      if (IsByteInterleavedLayout(rom))
        return true;
      Error::SetStringFmt(error, "Time Warner ZN-1 program ROM '{}' uses an unsupported load layout.", rom.name);
      return false;
    }
    if (!AdmitAT28C16(rom, target, "Time Warner ZN-1 AT28C16 image '{}' has unexpected size or duplicate definition.",
                      error))
    {
      return false;
    }
    // Gives LoadSimpleROMRegion a 2,048-byte image to write into. The target holds the address of
    // this vector, so the new buffer is the one that the copy sees.
    content.auxiliaryImage = Filled(AT28C16_BYTES, 0xFF);
    return true;
  };
  if (!LoadGameROMs(content_path, game, targets, error, admit))
    return std::nullopt;
  const auto& [program, at28] = targets;
  // The AT28C16 count can only be 0 or 1 at this point, since a second image was refused on
  // admission; the message can therefore say just "the" or "no".
  if (program.count != 4 || at28.count != 1)
  {
    Error::SetStringFmt(error,
                        "Time Warner ZN-1 definition is incomplete: it needs 4 program ROMs and the AT28C16 image, "
                        "found {} program ROMs and {} AT28C16 image.",
                        program.count, at28.count != 0 ? "the" : "no");
    return std::nullopt;
  }

  // The hard disk is looked up after the ROMs, so a set that lacks both is reported for its ROMs
  // first.
  std::optional<std::string> path = FindMediaPath(content_path, game, "ata:0:hdd_001", MediaType::CHDHardDisk);
  if (!path)
  {
    Error::SetStringView(error, "Time Warner ZN-1 definition is missing required ATA hard-disk media.");
    return std::nullopt;
  }
  content.hardDiskPath = std::move(*path);

  VERBOSE_LOG("SonyZN Time Warner content loaded set='{}' program={} bytes program_roms={} at28_seed={} harddisk='{}'",
              content.setName, content.programRom.size(), program.count, content.auxiliaryImage.size(),
              content.hardDiskPath);
  return content;
}

std::optional<AcclaimContent> LoadAcclaimContent(std::string_view content_path, const GameEntry& game, std::string_view,
                                                 const FirmwareEntry&, Error* error)
{
  const std::string& profile = game.hardwareProfile;
  const bool judge_dredd = profile == "jdredd";
  if (!judge_dredd && profile != "nbajamex")
  {
    Error::SetStringFmt(error, "Unsupported Acclaim ZN-1 hardware profile '{}'.", profile);
    return std::nullopt;
  }
  constexpr u32 RAX_SIZE = 8 * MiB;
  // The RAX ROMs must all be of the simple layout and end exactly at 8 MiB. A set without them
  // gives 0 and is refused here. Judge Dredd has no RAX image, so nothing is measured for it.
  if (!judge_dredd && SimpleRegionEnd(game, "rax") != RAX_SIZE)
  {
    Error::SetStringView(error, "NBA Jam Extreme RAX ROM region is missing or has an unexpected layout.");
    return std::nullopt;
  }

  AcclaimContent content;
  content.setName = game.id;
  content.isJudgeDredd = judge_dredd;
  // Gaps read as 0x00 on both boards; the firmware entry is not consulted for size or fill.
  content.bankedRom = Filled(judge_dredd ? 2 * MiB : 32 * MiB, 0x00);
  if (!judge_dredd)
    content.raxRom = Filled(RAX_SIZE, 0x00);
  // The RAX target is listed for Judge Dredd as well, although its image stays empty. Without the
  // entry LoadGameROMs would pass over a stray RAX ROM instead of letting the callback refuse it.
  std::array<Target, 2> targets = {
    {{"bankedroms", &content.bankedRom, LoadTaitoBankedROM}, {"rax", &content.raxRom, LoadSimpleROMRegion}}};
  const AdmitROM admit = [&](const ROMEntry& rom, Target& target) {
    if (!judge_dredd || target.region != "rax")
      return true;
    Error::SetStringFmt(error, "Unexpected Acclaim RAX ROM '{}' for this hardware profile.", rom.name);
    return false;
  };
  if (!LoadGameROMs(content_path, game, targets, error, admit))
    return std::nullopt;
  const auto& [banked, rax] = targets;
  if (banked.count == 0 || (!judge_dredd && rax.count == 0))
  {
    Error::SetStringFmt(error,
                        "Acclaim ZN-1 game definition is incomplete: it needs at least 1 banked ROM, and for "
                        "'nbajamex' at least 1 RAX ROM, found {} banked and {} RAX ROMs.",
                        banked.count, rax.count);
    return std::nullopt;
  }

  // Only the jdredd profile needs a hard disk. For nbajamex no medium is looked up and the path is
  // not set.
  if (judge_dredd)
  {
    std::optional<std::string> path = FindMediaPath(content_path, game, "ata:0:hdd_001", MediaType::CHDHardDisk);
    if (!path)
    {
      Error::SetStringView(error, "Judge Dredd database definition is missing its ATA hard-disk CHD.");
      return std::nullopt;
    }
    content.hardDiskPath = std::move(*path);
  }

  VERBOSE_LOG("SonyZN Acclaim content loaded set='{}' profile='{}' banked={} bytes banked_roms={} rax={} bytes "
              "rax_roms={} hdd='{}'",
              content.setName, profile, content.bankedRom.size(), banked.count, content.raxRom.size(), rax.count,
              content.hardDiskPath);
  return content;
}

// Shares the AtlusContent record: the Z80 program goes into audioCpuRom and the YM2610B samples
// into sampleRom.
std::optional<AtlusContent> LoadTaitoFX1AContent(std::string_view content_path, const GameEntry& game, std::string_view,
                                                 const FirmwareEntry& firmware, Error* error)
{
  if (game.hardwareProfile != "coh1000ta")
  {
    Error::SetStringFmt(error, "Unsupported Taito FX-1A hardware profile '{}'.", game.hardwareProfile);
    return std::nullopt;
  }
  const u64 adpcma_end = SimpleRegionEnd(game, "ym2610b:adpcma");
  // The sound regions are measured from the game's ROMs, the banked region from the firmware
  // entry. A sound region that is absent or not of the simple layout ends at 0 and fails the
  // comparison.
  if (!RegionHasSize(firmware, "bankedroms", 16 * MiB) || SimpleRegionEnd(game, "audiocpu") != 128 * KiB ||
      (adpcma_end != 2 * MiB && adpcma_end != 4 * MiB))
  {
    Error::SetStringView(error, "Taito FX-1A game definition has an unsupported sound ROM layout or size; expected "
                                "128 KiB Z80 program and 2 MiB or 4 MiB YM2610B sample ROM.");
    return std::nullopt;
  }

  AtlusContent content;
  content.setName = game.id;
  content.bankedRom = Filled(16 * MiB, EraseValue(firmware, "bankedroms"));
  content.audioCpuRom = Filled(128 * KiB, 0xFF);
  // The image is exactly as large as the ROMs reach. The check above leaves 2 MiB or 4 MiB, so the
  // cast to u32 loses nothing.
  content.sampleRom = Filled(static_cast<u32>(adpcma_end), 0xFF);
  std::array<Target, 3> targets = {{{"audiocpu", &content.audioCpuRom, LoadSimpleROMRegion},
                                    {"ym2610b:adpcma", &content.sampleRom, LoadSimpleROMRegion},
                                    {"bankedroms", &content.bankedRom, LoadTaitoBankedROM}}};
  if (!LoadGameROMs(content_path, game, targets, error))
    return std::nullopt;
  const auto& [audio, adpcma, banked] = targets;
  if (audio.count != 1 || adpcma.count != 1 || banked.count == 0)
  {
    Error::SetStringFmt(error,
                        "Taito FX-1A game definition is incomplete: it needs at least 1 banked ROM, 1 Z80 program ROM "
                        "and 1 YM2610B ADPCM-A ROM, found {}, {} and {}.",
                        banked.count, audio.count, adpcma.count);
    return std::nullopt;
  }

  VERBOSE_LOG("SonyZN Taito FX-1A content loaded set='{}' banked={} bytes banked_roms={} audio_cpu={} bytes "
              "adpcma={} bytes",
              content.setName, content.bankedRom.size(), banked.count, content.audioCpuRom.size(),
              content.sampleRom.size());
  return content;
}

std::optional<TaitoFX1BContent> LoadTaitoFX1BContent(std::string_view content_path, const GameEntry& game,
                                                     std::string_view, const FirmwareEntry& firmware, Error* error)
{
  // The two profiles differ here only in the video memory flag; ROM sizes and counts are the same
  // for both.
  const bool vram_2mib = game.hardwareProfile == "coh1002tb";
  if (!vram_2mib && game.hardwareProfile != "coh1000tb")
  {
    Error::SetStringFmt(error, "Unsupported Taito FX-1B hardware profile '{}'.", game.hardwareProfile);
    return std::nullopt;
  }
  const u64 zsg2_end = SimpleRegionEnd(game, "taito_zoom:zsg2");
  if (!RegionHasSize(firmware, "bankedroms", 16 * MiB) || SimpleRegionEnd(game, "taito_zoom:mn10200") != 512 * KiB ||
      (zsg2_end != 4 * MiB && zsg2_end != 6 * MiB))
  {
    Error::SetStringView(error, "Taito FX-1B game definition has an unsupported ROM layout or size; expected 16 MiB "
                                "banked ROM, 512 KiB MN10200 program, and 4 MiB or 6 MiB ZSG-2 sample ROM.");
    return std::nullopt;
  }

  TaitoFX1BContent content;
  content.setName = game.id;
  content.vram2MiB = vram_2mib;
  // Always zero-filled, whereas the FX-1A loader takes the erase value that the firmware entry
  // declares for its banked region.
  content.bankedRom = Filled(16 * MiB, 0x00);
  content.mn10200Rom = Filled(512 * KiB, 0xFF);
  // Follows the measured end, 4 MiB or 6 MiB. The samples may be spread over several ROMs, which
  // is why their count has a minimum but no exact value.
  content.zsg2Rom = Filled(static_cast<u32>(zsg2_end), 0xFF);
  std::array<Target, 3> targets = {{{"bankedroms", &content.bankedRom, LoadTaitoBankedROM},
                                    {"taito_zoom:zsg2", &content.zsg2Rom, LoadSimpleROMRegion},
                                    {"taito_zoom:mn10200", &content.mn10200Rom, LoadSimpleROMRegion}}};
  if (!LoadGameROMs(content_path, game, targets, error))
    return std::nullopt;
  const auto& [banked, zsg2, mn10200] = targets;
  if (mn10200.count != 1 || zsg2.count == 0 || banked.count == 0)
  {
    Error::SetStringFmt(error,
                        "Taito FX-1B game definition is incomplete: it needs at least 1 banked ROM, 1 MN10200 program "
                        "ROM and at least 1 ZSG-2 sample ROM, found {}, {} and {}.",
                        banked.count, mn10200.count, zsg2.count);
    return std::nullopt;
  }

  VERBOSE_LOG("SonyZN Taito FX-1B content loaded set='{}' banked={} bytes banked_roms={} mn10200={} bytes zsg2={} "
              "bytes zsg2_roms={} vram={}MiB",
              content.setName, content.bankedRom.size(), banked.count, content.mn10200Rom.size(),
              content.zsg2Rom.size(), zsg2.count, vram_2mib ? 2 : 1);
  return content;
}

std::optional<TecmoTPSContent> LoadTecmoTPSContent(std::string_view content_path, const GameEntry& game,
                                                   std::string_view, const FirmwareEntry& firmware, Error* error)
{
  // The three accepted profiles exclude each other, so a set has the CBAJ sound board, the GR2
  // link board or neither, never both.
  const std::string& profile = game.hardwareProfile;
  const bool cbaj = profile == "cbaj";
  const bool gr2 = profile == "coh1002ml";
  if (!cbaj && !gr2 && profile != "coh1002m")
  {
    Error::SetStringFmt(error, "Unsupported Tecmo TPS hardware profile '{}'.", profile);
    return std::nullopt;
  }
  constexpr u32 BANKED_SIZE = 72 * MiB;
  if (!RegionHasSize(firmware, "bankedroms", BANKED_SIZE))
  {
    Error::SetStringView(error, "Tecmo TPS firmware definition has an unexpected banked ROM region size.");
    return std::nullopt;
  }

  TecmoTPSContent content;
  content.setName = game.id;
  content.hasCBAJSound = cbaj;
  content.hasGR2Link = gr2;
  content.bankedRom = Filled(BANKED_SIZE, EraseValue(firmware, "bankedroms"));
  // Images of a board that the set lacks stay empty. Their targets are still listed below, so that
  // the callback can refuse ROMs meant for them.
  if (cbaj)
  {
    content.audioCpuRom = Filled(256 * KiB, 0xFF);
    content.ymz280bRom = Filled(8 * MiB, 0xFF);
  }
  if (gr2)
    content.linkCpuRom = Filled(256 * KiB, 0xFF);

  std::array<Target, 5> targets = {{{"ymz280b", &content.ymz280bRom, LoadSimpleROMRegion},
                                    {"linkcpu", &content.linkCpuRom, LoadSimpleROMRegion},
                                    {"at28c16", &content.at28c16Seed, LoadSimpleROMRegion},
                                    {"audiocpu", &content.audioCpuRom, LoadSimpleROMRegion},
                                    {"bankedroms", &content.bankedRom, LoadTaitoBankedROM}}};
  // Refuses ROMs for a board that the set lacks and a second ROM for either CPU, which would
  // otherwise overwrite the first. Several YMZ280B ROMs are allowed; the count after loading
  // decides whether they are enough.
  const AdmitROM admit = [&](const ROMEntry& rom, Target& target) {
    const std::string_view region = target.region;
    const char* refusal = nullptr;
    if (region == "ymz280b" && !cbaj)
      refusal = "Unexpected Tecmo TPS YMZ280B ROM '{}'.";
    else if (region == "linkcpu" && (!gr2 || target.count != 0))
      refusal = "Unexpected or duplicate Tecmo TPS link CPU ROM '{}'.";
    else if (region == "audiocpu" && (!cbaj || target.count != 0))
      refusal = "Unexpected or duplicate Tecmo TPS audio CPU ROM '{}'.";
    else if (region == "at28c16")
    {
      if (!AdmitAT28C16(rom, target,
                        "Tecmo TPS AT28C16 factory image '{}' has unexpected size or duplicate definition.", error))
      {
        return false;
      }
      // Allocated on admission, not beforehand, so an empty seed still means that the set brings
      // no factory image.
      content.at28c16Seed = Filled(AT28C16_BYTES, 0xFF);
    }
    // The AT28C16 branch gets here without a refusal text, because AdmitAT28C16 has already
    // written its own message when it says no.
    if (!refusal)
      return true;
    Error::SetStringFmt(error, fmt::runtime(refusal), rom.name);
    return false;
  };
  if (!LoadGameROMs(content_path, game, targets, error, admit))
    return std::nullopt;
  const auto& [ymz, link, at28, audio, banked] = targets;

  // Three sample ROMs for cbajbl and two for any other set. The number matters only with the CBAJ
  // sound board but is printed in the message in every case.
  const u32 ymz_needed = game.id == "cbajbl" ? 3 : 2;
  // The AT28C16 image is left out on purpose of this test: a set without one is accepted and keeps
  // an empty seed.
  if (banked.count == 0 || (cbaj && (audio.count != 1 || ymz.count != ymz_needed)) || (gr2 && link.count != 1))
  {
    Error::SetStringFmt(error,
                        "Tecmo TPS game definition is incomplete: it needs at least 1 banked ROM, with the CBAJ sound "
                        "board 1 audio CPU ROM and {} YMZ280B ROMs, with the GR2 link board 1 link CPU ROM; found {} "
                        "banked, {} audio CPU, {} YMZ280B and {} link CPU ROMs.",
                        ymz_needed, banked.count, audio.count, ymz.count, link.count);
    return std::nullopt;
  }

  VERBOSE_LOG("SonyZN Tecmo TPS content loaded set='{}' banked={} bytes banked_roms={} at28_seed={} bytes "
              "cbaj_sound={} audiocpu={} bytes ymz280b={} bytes ymz_roms={} gr2_link={} linkcpu={} bytes",
              content.setName, content.bankedRom.size(), banked.count, content.at28c16Seed.size(), BoolText(cbaj),
              content.audioCpuRom.size(), content.ymz280bRom.size(), ymz.count, BoolText(gr2),
              content.linkCpuRom.size());
  return content;
}

// Unlike the loaders above, it reads no ROM from the game's own list: both images come from the
// firmware archive, and the game contributes its PC Card medium.
std::optional<TaitoGNetContent> ValidateTaitoGNetContent(std::string_view content_path, const GameEntry& game,
                                                         std::string_view firmware_archive_path,
                                                         const FirmwareEntry& firmware, Error* error)
{
  const std::string_view profile = game.hardwareProfile;
  if (profile != "coh1002t" && profile != "coh3002t" && profile != "coh3002t_comm")
  {
    Error::SetStringFmt(error, "Unsupported Taito G-Net hardware profile '{}'.", profile);
    return std::nullopt;
  }
  const bool zn1 = profile == "coh1002t";
  // Matches region and size together, so a ROM of the right region but another size counts as
  // missing. The result points into the firmware entry.
  const auto find = [&firmware](std::string_view region, u32 size) -> const ROMEntry* {
    const auto it = std::find_if(firmware.roms.begin(), firmware.roms.end(),
                                 [&](const ROMEntry& rom) { return rom.region == region && rom.size == size; });
    return it != firmware.roms.end() ? &*it : nullptr;
  };
  const ROMEntry* firm = find("firm", 2 * MiB);
  // Null by design on the ZN-1 board, so the test below must ask for the board before it treats a
  // null here as missing material.
  const ROMEntry* eprom = zn1 ? nullptr : find("eprom", 1 * MiB);
  if (!firm || (!zn1 && !eprom))
  {
    Error::SetStringFmt(error,
                        "Taito G-Net firmware definition '{}' is missing required U30/FC material (a 2 MiB 'firm' ROM{}).",
                        firmware.id, zn1 ? "" : " and a 1 MiB 'eprom' ROM");
    return std::nullopt;
  }

  TaitoGNetContent content;
  content.setName = game.id;
  content.zn1Board = zn1;
  content.communicationBoard = profile == "coh3002t_comm";
  if (!ArcadeROMLoader::LoadRequiredROM(firmware_archive_path, *firm, content.u30Image, error))
    return std::nullopt;
  // The ZN-1 board gets a blank 1 MiB image of 0xFF, the same size as the ROM that the other
  // boards read, so the record has the same shape for all profiles.
  if (zn1)
    content.f35Image = Filled(1 * MiB, 0xFF);
  else if (!ArcadeROMLoader::LoadRequiredROM(firmware_archive_path, *eprom, content.f35Image, error))
    return std::nullopt;

  constexpr std::string_view media_id = "pccard:ata:0:hdd_001";
  // The manifest must declare the hard disk even when the content path is itself the CHD; the
  // direct path below replaces the lookup of the file, not this check.
  const ArcadeDatabase::MediaEntry* media = ArcadeDatabase::FindGameMedia(game, media_id);
  if (!media || media->type != MediaType::CHDHardDisk)
  {
    Error::SetStringFmt(error, "Taito G-Net definition '{}' is missing the PC Card hard-disk media '{}'.", game.id,
                        media_id);
    return std::nullopt;
  }
  // The extension is a view without a terminating zero, so its length is tested first and the
  // comparison is limited to three characters. Upper and lower case are equal: "CHD" matches as
  // well as "chd".
  const std::string_view extension = Path::GetExtension(content_path);
  // Content opened directly as a CHD is the PC Card itself and is used as given; for any other
  // path the file is found through the manifest's media entry.
  content.pcCardPath = extension.size() == 3 && strncasecmp(extension.data(), "chd", 3) == 0 ?
                         std::string(content_path) :
                         ArcadeDatabase::FindMediaCHDPath(content_path, game, *media);

  VERBOSE_LOG("SonyZN Taito G-Net content validated set='{}' u30={} bytes f35={} bytes pccard='{}'", content.setName,
              content.u30Image.size(), content.f35Image.size(), content.pcCardPath);
  return content;
}

} // namespace SonyZN
