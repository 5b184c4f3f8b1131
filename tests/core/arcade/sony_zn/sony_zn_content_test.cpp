// The ZN makers' content loaders on synthetic sets: what each refuses and with which message, in
// which order, what the images hold when a set loads, and that refused profiles and layouts read
// no archive.
#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/sony_zn/sony_zn.h"

#include "core/bios.h"

#include "common/error.h"
#include "common/file_system.h"

#include "core/arcade/archive_writer.h"
#include "core/arcade/arcade_test_util.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"
#include "support/zn_synthetic_set.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using ArcadeDatabase::FirmwareEntry;
using ArcadeDatabase::GameEntry;
using ArcadeDatabase::MediaEntry;
using ArcadeDatabase::MediaType;
using ArcadeDatabase::ROMEntry;
using ArcadeDatabase::ROMRegion;

namespace {

constexpr u32 KiB = 1024;
constexpr u32 MiB = 1024 * KiB;

// A manifest entry; the archive member of the same name holds `size` bytes.
struct ROM
{
  // Matched against the id of a declared ROMRegion for some loaders. Others, such as "roms", "rax"
  // and "at28c16", appear in manifests here with no region of that name declared, so a loader can
  // know the size of those images by itself.
  std::string region;
  std::string name;
  // Sixteen bytes is enough for most rows, which test counts and layouts and not contents. A small
  // ROM in an image of several MiB also leaves fill bytes beside it that a test can read.
  u32 size = 16;
  // Moves a small ROM to where a layout should end. A 16-byte ROM at 128 KiB - 16 makes its region
  // end at exactly 128 KiB without a 128 KiB file.
  u32 offset = 0;
  u32 interleave = 1;
  u32 skip = 0;
  bool word_swap = false;
  // Cleared by Absent: the manifest still asks for the ROM, but Prepare leaves it out of the zip.
  bool in_archive = true;
};

// A manifest entry the archive lacks.
ROM Absent(std::string region, std::string name)
{
  ROM rom{std::move(region), std::move(name)};
  rom.in_archive = false;
  return rom;
}

// Spreads the ROM over every second byte from `offset`. With 512 KiB at offset 1 the last byte
// lands at 1 + 2 * 524287 = 1048575, so the image ends at 1 MiB; at offset 2 it would end one byte
// later, at 1048577, a size the Eighting table row expects to be refused.
ROM Interleaved(std::string region, std::string name, u32 size, u32 offset)
{
  return {std::move(region), std::move(name), size, offset, 2, 1};
}

// Skip is 0 here, so the bytes stay contiguous and are swapped in pairs: a, b, c, d in the archive
// become b, a, d, c in the image. Prepare also derives a group size of 2 from the flag, so a size
// should be even.
ROM WordSwapped(std::string region, std::string name, u32 size, u32 offset = 0)
{
  ROM rom{std::move(region), std::move(name), size, offset, 2, 0, true};
  return rom;
}

// No erase value and an erase value of zero are different inputs, hence the optional. Tests that
// look at fill bytes pass a value of their own for the region, so a byte shows which region's fill
// it came from.
ROMRegion Region(std::string id, u32 size, std::optional<u8> erase = std::nullopt)
{
  ROMRegion region;
  region.id = std::move(id);
  region.size = size;
  region.eraseValue = erase;
  return region;
}

// The default name matches the default of WriteDisk, so a test that names neither gets an entry
// and a file that belong together.
MediaEntry Media(std::string role, MediaType type, std::string name = "disk")
{
  MediaEntry media;
  media.role = std::move(role);
  media.type = type;
  media.name = std::move(name);
  return media;
}

// The defaults are a definition the loader accepts for coh1002c with no QSound ROMs. The banked
// size depends on the board: coh3002c is refused with 36 MiB and loads with 48 MiB, and coh1002c
// is refused with 48 MiB. The two 0xFF values declare the QSound sockets erased; without that, a
// set lacking QSound ROMs is refused, while one that has them also loads with 0x00.
std::vector<ROMRegion> CapcomRegions(u32 banked = 36 * MiB, std::optional<u8> audio_erase = 0xFF,
                                     std::optional<u8> qsound_erase = 0xFF)
{
  return {Region("countryrom", 512 * KiB, 0x11), Region("bankedroms", banked, 0x22),
          Region("audiocpu", 256 * KiB, audio_erase), Region("qsound", 4 * MiB, qsound_erase)};
}
// The sizes come back in the summary line that SummaryLinesAreVerbose checks: 0x280000 is 2621440
// bytes and 24 MiB is 25165824.
const std::vector<ROMRegion> VIDEO_SYSTEM_REGIONS = {Region("fixedroms", 0x280000), Region("bankedroms", 24 * MiB)};
const std::vector<ROMRegion> ATLUS_REGIONS = {Region("bankedroms", 32 * MiB), Region("audiocpu", 256 * KiB)};
// The audiocpu region is 512 KiB, yet the program image may grow to 1 MiB when the ROMs reach that
// far, so this size is what the loader expects of the definition and not a cap on the image.
const std::vector<ROMRegion> EIGHTING_REGIONS = {Region("bankedroms", 24 * MiB, 0x33), Region("audiocpu", 512 * KiB),
                                                 Region("ymf", 4 * MiB)};
// Both Taito loaders get this region but treat 0x44 differently: FX-1A fills the banked image with
// it, FX-1B starts from zero. SoundBoardImagesTakeTheSizeTheirROMsEndAt checks both.
const std::vector<ROMRegion> TAITO_REGIONS = {Region("bankedroms", 16 * MiB, 0x44)};
const std::vector<ROMRegion> TECMO_REGIONS = {Region("bankedroms", 72 * MiB, 0x55)};

// Lays the ROMs end to end from offset 0, so six of 16 bytes cover 0 to 95 and byte 96 is the
// first one of fill. Stems must differ between the lists of one set, because Prepare archives a
// repeated name once.
std::vector<ROM> Numbered(const std::string& region, const std::string& stem, u32 count, u32 size = 16)
{
  std::vector<ROM> roms;
  for (u32 i = 0; i < count; i++)
    roms.push_back({region, fmt::format("{}{}", stem, i), size, i * size});
  return roms;
}

// Keeps the order of the lists and of the ROMs in them. The duplicate checks depend on it, since
// their messages name the second entry, such as 'at28b' after 'at28a'.
std::vector<ROM> Join(std::initializer_list<std::vector<ROM>> lists)
{
  std::vector<ROM> all;
  for (const std::vector<ROM>& list : lists)
    all.insert(all.end(), list.begin(), list.end());
  return all;
}

// The banked ROMs of a Bust a Move 2 set, the last one ending at `end`.
std::vector<ROM> BustAMove2Banks(u32 count, u32 end)
{
  // `count` includes the last ROM and must be at least 1, as count - 1 is unsigned. For 12 and 44
  // MiB, bam0 to bam10 cover bytes 0 to 175 and bamlast the final 16 bytes, so the layout ends at
  // 46137344 with a large gap between. Count and end can thus be made wrong independently.
  std::vector<ROM> roms = Numbered("bankedroms", "bam", count - 1);
  roms.push_back({"bankedroms", "bamlast", 16, end - 16});
  return roms;
}

// The two program ROMs of 256 bytes take the even and the odd bytes and together fill 512.
// `banked` varies because the plain board needs six game ROMs and the PS9805 sets in the table are
// given three.
std::vector<ROM> EightingROMs(u32 banked = 6)
{
  return Join({Numbered("bankedroms", "er", banked),
               {Interleaved("audiocpu", "snd0", 256, 0)},
               {Interleaved("audiocpu", "snd1", 256, 1)},
               {{"ymf", "ymf0"}}});
}

// ROMs come in even/odd pairs of 64 bytes, and a pair covers 128. The offsets for i = 0 to 3 are
// 0, 1, 128 and 129, so four programs end at byte 256.
std::vector<ROM> TimeWarnerPrograms(u32 count = 4)
{
  std::vector<ROM> roms;
  for (u32 i = 0; i < count; i++)
    roms.push_back(Interleaved("roms", fmt::format("prog{}", i), 64, (i / 2) * 128 + (i % 2)));
  return roms;
}

// Holds one synthetic set at a time: Prepare fills the manifest, the firmware entry and the zip,
// and the loaders then run on those members. The data members are public because the runners made
// by Outcome are plain functions outside the class and read them directly.
class SonyZNContentTest : public testing::Test
{
public:
  // The archive cache belongs to the loader and not to the fixture, so it is emptied here before
  // the temporary folder of this test goes away.
  void TearDown() override { ArcadeROMLoader::ClearArchiveCache(); }

  // Built from the set id, so it is meaningful once Prepare has run and changes with the next
  // Prepare.
  std::string ContentPath() const { return m_dir.File(m_game.id + ".zip"); }

  // Replaces the whole set, so a test can call it repeatedly. Manifest and archive are built from
  // the same list but need not agree: an Absent ROM stays in the manifest and is missing from the
  // zip. It returns void because ASSERT_TRUE needs that.
  void Prepare(std::string set, std::string profile, const std::vector<ROMRegion>& regions,
               const std::vector<ROM>& roms, const std::vector<MediaEntry>& media = {})
  {
    // Starting from empty entries matters in the table test, where one fixture serves all rows:
    // ROMs or media left from the row before would change the counts in the messages.
    m_game = {};
    m_game.id = std::move(set);
    m_game.hardwareProfile = std::move(profile);
    m_game.media = media;
    m_firmware = {};
    m_firmware.id = "zn";
    m_firmware.romRegions = regions;
    m_members.clear();
    // Advances once per archived member, so the ROMs of a set are generated from different seeds
    // and a test can tell whose bytes ended up at an offset.
    u8 seed = 1;
    for (const ROM& rom : roms)
    {
      ROMEntry& entry = m_game.roms.emplace_back();
      entry.region = rom.region;
      entry.name = rom.name;
      entry.size = rom.size;
      entry.offset = rom.offset;
      entry.interleave = rom.interleave;
      entry.skip = rom.skip;
      entry.wordSwap = rom.word_swap;
      // Two bytes must move as a unit for the swap to work; a plain or interleaved ROM is placed
      // byte by byte.
      entry.groupSize = rom.word_swap ? 2 : 1;
      // A name goes into the zip once even if several manifest entries use it, with the data and
      // size of the first of them.
      if (rom.in_archive &&
          std::none_of(m_members.begin(), m_members.end(), [&](const auto& m) { return m.name == rom.name; }))
        m_members.push_back({rom.name, ArcadeTest::Bytes(rom.size, seed++)});
    }
    // Runs for an empty ROM list too, so rows without ROMs still have a zip written for them. The
    // path uses the id set above.
    ASSERT_TRUE(ArcadeTest::WriteZip(ContentPath(), m_members));
  }

  // The name must be one that the last Prepare archived, because the search result is dereferenced
  // directly. The reference points into m_members and does not survive the next Prepare.
  const std::vector<u8>& MemberData(std::string_view name) const
  {
    return std::find_if(m_members.begin(), m_members.end(), [name](const auto& m) { return m.name == name; })->data;
  }

  // A CHD file beside the set, where the loaders look for it; its bytes are never read.
  std::string WriteDisk(std::string_view name = "disk")
  {
    // The folder is named after the set id, so Prepare has to come first. The path returned is
    // compared as a string with the one the loader builds, which makes its exact form,
    // folder/name.chd, part of the check.
    const std::string folder = m_dir.File(m_game.id);
    FileSystem::CreateDirectory(folder.c_str(), false, nullptr);
    const std::string path = fmt::format("{}/{}.chd", folder, name);
    FileSystem::WriteStringToFile(path.c_str(), "not a CHD", nullptr);
    return path;
  }

  // The loader is a template argument and the return type is deduced, since the loaders return
  // optionals of different content types. Tests that expect a set to load pass a null error.
  template<auto Loader>
  auto Load(Error* error)
  {
    return Loader(ContentPath(), m_game, "", m_firmware, error);
  }

  TestSupport::TempDir m_dir;
  GameEntry m_game;
  FirmwareEntry m_firmware;
  std::vector<ArcadeTest::Member> m_members;
};

using Runner = std::function<std::string(SonyZNContentTest&)>;

// Hides the content type of a loader behind a string, so loaders with different results fit in one
// table. An empty string means the set loaded; otherwise it is the error's description. The lambda
// captures nothing and takes the fixture as an argument, so one runner serves many rows.
template<auto Loader>
Runner Outcome()
{
  return [](SonyZNContentTest& test) {
    Error error;
    const auto content = Loader(test.m_dir.File(test.m_game.id + ".zip"), test.m_game, "", test.m_firmware, &error);
    return content ? std::string() : error.GetDescription();
  };
}

// One row of the refusal table: a loader, the set to prepare for it and the outcome. A row may
// break several rules at once, and the message it expects then shows which check comes first.
struct Case
{
  Runner run;
  std::string set;
  std::string profile;
  std::vector<ROMRegion> regions;
  std::vector<ROM> roms;
  std::string expected; // empty: the set loads
  // When true, the archive read count must not move, which proves the refusal came before any
  // archive was opened. When false and the row has ROMs, the count must grow.
  bool reads_nothing = false;
  // Last and defaulted, so rows for boards without a disk can leave it out.
  std::vector<MediaEntry> media = {};
};

TEST_F(SonyZNContentTest, EachLoaderRefusesWithItsMessageInItsOrder)
{
  // The runners are named once here so that a row can begin with the loader it tests. FX-1A and
  // FX-1B have separate loaders, and each refuses a profile that the other accepts.
  const auto capcom = Outcome<SonyZN::LoadCapcomContent>();
  const auto video = Outcome<SonyZN::LoadVideoSystemContent>();
  const auto atlus = Outcome<SonyZN::LoadAtlusContent>();
  const auto eighting = Outcome<SonyZN::LoadEightingRaizingContent>();
  const auto bam2 = Outcome<SonyZN::LoadBustAMove2Content>();
  const auto time_warner = Outcome<SonyZN::LoadTimeWarnerContent>();
  const auto acclaim = Outcome<SonyZN::LoadAcclaimContent>();
  const auto fx1a = Outcome<SonyZN::LoadTaitoFX1AContent>();
  const auto fx1b = Outcome<SonyZN::LoadTaitoFX1BContent>();
  const auto tecmo = Outcome<SonyZN::LoadTecmoTPSContent>();

  // The smallest population that loads when the sockets are declared erased: one country ROM and
  // one banked ROM. Adding a second country ROM gives the "found 2 and 1" row.
  const std::vector<ROM> capcom_base = {{"countryrom", "country"}, {"bankedroms", "bank0"}};
  // Z80 program and samples go together. A row that adds the program alone is refused as an
  // incomplete population, not treated as a set without sound.
  const std::vector<ROM> qsound = {{"audiocpu", "z80"}, WordSwapped("qsound", "qs0", 16)};
  // A disk must have both the right role and the right type. The row for bam2hdd that gives the
  // role hdd_001 to a CD-ROM entry is told its hard disk is missing.
  const MediaEntry hdd = Media("ata:0:hdd_001", MediaType::CHDHardDisk);
  const MediaEntry cdrom = Media("ata:0:cdrom_001", MediaType::CHDCDROM);
  // Both ROMs are 16 bytes placed at the end of their space, so the program ends at 128 KiB and
  // the samples at 2 MiB, the smaller of the two accepted sample sizes. The rejected row ends at 3
  // MiB, between them.
  const std::vector<ROM> fx1a_sound = {{"audiocpu", "z80", 16, 128 * KiB - 16},
                                       {"ym2610b:adpcma", "pcm0", 16, 2 * MiB - 16}};
  // The same method for FX-1B: 512 KiB of program and 4 MiB of samples. Ending the samples at 5
  // MiB falls between the accepted 4 and 6 MiB and is refused.
  const std::vector<ROM> fx1b_sound = {{"taito_zoom:mn10200", "mn", 16, 512 * KiB - 16},
                                       {"taito_zoom:zsg2", "zsg0", 16, 4 * MiB - 16}};

  // Shared by two rows. The loader gives this text both for samples ending at 3 MiB and for
  // correct sound ROMs with a banked region of 8 MiB instead of 16, although it mentions just the
  // sound ROMs.
  const std::string fx1a_layout = "Taito FX-1A game definition has an unsupported sound ROM layout or size; expected "
                                  "128 KiB Z80 program and 2 MiB or 4 MiB YM2610B sample ROM.";

  // Rows that break more than one rule fix the order of the checks. Time Warner with neither ROMs
  // nor disk reports the ROM count, so that comes before the media check. Two FX-1A sample ROMs
  // ending at 4 MiB pass the layout check and fail on the count. For Bust a Move 2, a layout
  // ending at 42 MiB reports 44040192, while one interleaved bank makes the reported size 0; both
  // stop before the count of 12 is looked at.
  const std::vector<Case> cases = {
    // Capcom: regions before the profile.
    {capcom, "sfex", "coh9999", CapcomRegions(), capcom_base, "Unsupported Capcom ZN hardware profile 'coh9999'.",
     true},
    {capcom, "sfex", "coh1002c", CapcomRegions(48 * MiB), capcom_base,
     "Capcom ZN firmware definition has unexpected ROM region sizes.", true},
    {capcom, "sfex2", "coh3002c", CapcomRegions(36 * MiB), capcom_base,
     "Capcom ZN firmware definition has unexpected ROM region sizes.", true},
    {capcom, "sfex", "coh1002c", CapcomRegions(), Join({capcom_base, {{"audiocpu", "z80"}}}),
     "Capcom ZN game definition has an incomplete QSound ROM population."},
    {capcom, "sfex", "coh1002c", CapcomRegions(36 * MiB, 0xFF, std::nullopt), capcom_base,
     "Capcom ZN game definition omits QSound ROMs without declaring the sockets erased/unpopulated."},
    {capcom, "sfex", "coh1002c", CapcomRegions(36 * MiB, 0x00, 0xFF), capcom_base,
     "Capcom ZN game definition omits QSound ROMs without declaring the sockets erased/unpopulated."},
    {capcom, "sfex", "coh1002c", CapcomRegions(), Join({capcom_base, {{"countryrom", "country2"}}}),
     "Capcom ZN game definition is incomplete: it needs exactly 1 country ROM and at least 1 banked ROM, found 2 and "
     "1."},
    {capcom, "sfex", "coh1000c", CapcomRegions(36 * MiB, 0x00, 0x00), Join({capcom_base, qsound}), ""},
    // A ROM the archive lacks fails with the reader's message.
    {capcom, "sfex", "coh1002c", CapcomRegions(), Join({capcom_base, {Absent("bankedroms", "absent")}}), "missing"},

    // Video System.
    {video,
     "vset",
     "coh1002c",
     VIDEO_SYSTEM_REGIONS,
     {},
     "Unsupported Video System ZN-1 hardware profile 'coh1002c'.",
     true},
    {video,
     "vset",
     "coh1002v",
     {Region("fixedroms", 0x200000), Region("bankedroms", 24 * MiB)},
     {},
     "Video System ZN-1 firmware definition has unexpected ROM region sizes.",
     true},
    {video,
     "vset",
     "coh1002v",
     VIDEO_SYSTEM_REGIONS,
     {{"bankedroms", "bank0"}},
     "Video System ZN-1 game definition is incomplete: it needs at least 1 fixed ROM and 1 banked ROM, found 0 and 1."},

    // Atlus.
    {atlus,
     "hvnsgatea",
     "coh1001l",
     ATLUS_REGIONS,
     {},
     "Unsupported Atlus ZN-1 set 'hvnsgatea' with hardware profile 'coh1001l'.",
     true},
    {atlus,
     "hvnsgate",
     "coh1001l",
     {Region("bankedroms", 24 * MiB), Region("audiocpu", 256 * KiB)},
     {},
     "Atlus ZN-1 firmware definition has unexpected ROM region sizes.",
     true},
    {atlus, "hvnsgate", "coh1001l", ATLUS_REGIONS,
     Join({Numbered("bankedroms", "bank", 6),
           {Interleaved("audiocpu", "m0", 16, 0), Interleaved("audiocpu", "m1", 16, 1)},
           Numbered("ymz280b", "ymz", 2)}),
     "Atlus ZN-1 game definition is incomplete: it needs 7 banked ROMs, 2 68000 program ROMs and 2 YMZ280B sample "
     "ROMs, found 6, 2 and 2."},
    {atlus, "hvnsgate", "coh1001l", ATLUS_REGIONS,
     Join({Numbered("bankedroms", "bank", 7),
           {Interleaved("audiocpu", "m0", 16, 0), Interleaved("audiocpu", "m1", 16, 1)},
           Numbered("ymz280b", "ymz", 2)}),
     ""},

    // Eighting/Raizing.
    {eighting, "beastrzr", "coh1002c", EIGHTING_REGIONS, EightingROMs(),
     "Unsupported Eighting/Raizing ZN-1 set 'beastrzr' with hardware profile 'coh1002c'.", true},
    {eighting, "sfex", "coh1002e", EIGHTING_REGIONS, EightingROMs(),
     "Unsupported Eighting/Raizing ZN-1 set 'sfex' with hardware profile 'coh1002e'.", true},
    {eighting,
     "beastrzr",
     "coh1002e",
     {Region("bankedroms", 24 * MiB), Region("audiocpu", 1 * MiB), Region("ymf", 4 * MiB)},
     EightingROMs(),
     "Eighting/Raizing ZN-1 firmware definition has unexpected ROM region sizes.",
     true},
    {eighting, "beastrzr", "coh1002e", EIGHTING_REGIONS,
     Join({Numbered("bankedroms", "er", 6),
           {Interleaved("audiocpu", "snd0", 512 * KiB, 0),
            Interleaved("audiocpu", "snd1", 512 * KiB, 2),
            {"ymf", "ymf0"}}}),
     "Eighting/Raizing ZN-1 68000 ROM region has unsupported size 1048577.", true},
    {eighting, "beastrzr", "coh1002e", EIGHTING_REGIONS, EightingROMs(5),
     "Eighting/Raizing ZN-1 game definition is incomplete: it needs 6 game ROMs, 2 68000 program ROMs and 1 YMF271 "
     "sample ROM, found 5, 2 and 1."},
    {eighting, "beastrzr", "coh1002e", EIGHTING_REGIONS, EightingROMs(), ""},
    {eighting, "bldyror2", "coh1002e", EIGHTING_REGIONS, EightingROMs(),
     "bldyror2 PS9805 definition is missing its AT28C16 factory image."},
    {eighting, "bldyror2", "coh1002e", EIGHTING_REGIONS,
     Join({EightingROMs(), {{"at28c16", "at28a", 2048}, {"at28c16", "at28b", 2048}}}),
     "Eighting/Raizing ZN-1 AT28C16 image 'at28b' has unexpected size or duplicate definition."},
    {eighting, "bldyror2", "coh1002e", EIGHTING_REGIONS, Join({EightingROMs(), {{"at28c16", "at28a", 1024}}}),
     "Eighting/Raizing ZN-1 AT28C16 image 'at28a' has unexpected size or duplicate definition."},
    // A PS9805 set needs no firmware regions but three game ROMs and its AT28C16 image.
    {eighting, "brvblade", "coh1002e", {}, Join({EightingROMs(3), {{"at28c16", "at28a", 2048}}}), ""},
    {eighting,
     "brvblade",
     "coh1002e",
     {},
     EightingROMs(3),
     "brvblade PS9805 definition is missing its AT28C16 factory image."},

    // Bust a Move 2: the banked layout is checked before any archive is read.
    {bam2,
     "bam2",
     "bam2cdrom",
     {},
     BustAMove2Banks(12, 44 * MiB),
     "Unsupported Bust a Move 2 set 'bam2' with hardware profile 'bam2cdrom'.",
     true},
    {bam2,
     "bam2a",
     "bam2cdrom",
     {},
     BustAMove2Banks(12, 42 * MiB),
     "Bust a Move 2 banked ROM layout has unexpected size 44040192; expected 46137344.",
     true},
    {bam2,
     "bam2a",
     "bam2cdrom",
     {},
     Join({BustAMove2Banks(12, 44 * MiB), {Interleaved("bankedroms", "odd", 16, 1)}}),
     "Bust a Move 2 banked ROM layout has unexpected size 0; expected 46137344.",
     true},
    {bam2,
     "bam2a",
     "bam2cdrom",
     {},
     BustAMove2Banks(11, 44 * MiB),
     "Bust a Move 2 definition is incomplete: it needs 12 banked ROMs, found 11."},
    {bam2,
     "bam2a",
     "bam2cdrom",
     {},
     BustAMove2Banks(12, 44 * MiB),
     "Bust a Move 2 definition is missing required CD-ROM media role 'ata:0:cdrom_001'.",
     false,
     {hdd}},
    {bam2,
     "bam2",
     "bam2hdd",
     {},
     BustAMove2Banks(12, 44 * MiB),
     "Bust a Move 2 definition is missing required hard-disk media role 'ata:0:hdd_001'.",
     false,
     {Media("ata:0:hdd_001", MediaType::CHDCDROM)}},
    {bam2, "bam2", "bam2hdd", {}, BustAMove2Banks(12, 44 * MiB), "", false, {hdd}},

    // Time Warner.
    {time_warner,
     "primrag2",
     "coh1000c",
     {},
     TimeWarnerPrograms(),
     "Unsupported Time Warner ZN-1 set 'primrag2' with hardware profile 'coh1000c'.",
     true},
    {time_warner,
     "primrag2",
     "coh1000w",
     {},
     {{"roms", "prog0", 64}},
     "Time Warner ZN-1 program ROM 'prog0' uses an unsupported load layout.",
     true},
    {time_warner,
     "primrag2",
     "coh1000w",
     {},
     Join({TimeWarnerPrograms(), {Interleaved("roms", "far", 64, 2 * MiB - 1)}}),
     "Time Warner ZN-1 program ROM 'far' exceeds the program region."},
    {time_warner,
     "primrag2",
     "coh1000w",
     {},
     TimeWarnerPrograms(),
     "Time Warner ZN-1 definition is incomplete: it needs 4 program ROMs and the AT28C16 image, found 4 program ROMs "
     "and no AT28C16 image.",
     false,
     {hdd}},
    {time_warner,
     "primrag2",
     "coh1000w",
     {},
     {},
     "Time Warner ZN-1 definition is incomplete: it needs 4 program ROMs and the AT28C16 image, found 0 program ROMs "
     "and no AT28C16 image."},
    {time_warner,
     "primrag2",
     "coh1000w",
     {},
     Join({TimeWarnerPrograms(), {{"at28c16", "at28a", 2048}, {"at28c16", "at28b", 2048}}}),
     "Time Warner ZN-1 AT28C16 image 'at28b' has unexpected size or duplicate definition."},
    {time_warner,
     "primrag2",
     "coh1000w",
     {},
     Join({TimeWarnerPrograms(), {{"at28c16", "at28a", 2048}}}),
     "Time Warner ZN-1 definition is missing required ATA hard-disk media.",
     false,
     {cdrom}},

    // Acclaim: the NBA Jam Extreme RAX layout is checked before any archive is read.
    {acclaim,
     "jdredd",
     "coh1000a",
     {},
     {{"bankedroms", "bank0"}},
     "Unsupported Acclaim ZN-1 hardware profile 'coh1000a'.",
     true},
    {acclaim,
     "nbajamex",
     "nbajamex",
     {},
     {{"bankedroms", "bank0"}, {"rax", "rax0", 16, 6 * MiB - 16}},
     "NBA Jam Extreme RAX ROM region is missing or has an unexpected layout.",
     true},
    {acclaim,
     "nbajamex",
     "nbajamex",
     {},
     {{"bankedroms", "bank0"}},
     "NBA Jam Extreme RAX ROM region is missing or has an unexpected layout.",
     true},
    {acclaim,
     "jdredd",
     "jdredd",
     {},
     {{"bankedroms", "bank0"}, {"rax", "rax0"}},
     "Unexpected Acclaim RAX ROM 'rax0' for this hardware profile.",
     false,
     {hdd}},
    {acclaim,
     "jdredd",
     "jdredd",
     {},
     {{"bankedroms", "bank0"}},
     "Judge Dredd database definition is missing its ATA hard-disk CHD."},
    {acclaim,
     "nbajamex",
     "nbajamex",
     {},
     {{"rax", "rax0", 16, 8 * MiB - 16}},
     "Acclaim ZN-1 game definition is incomplete: it needs at least 1 banked ROM, and for 'nbajamex' at least 1 RAX "
     "ROM, found 0 banked and 1 RAX ROMs."},
    {acclaim, "nbajamex", "nbajamex", {}, {{"bankedroms", "bank0"}, {"rax", "rax0", 16, 8 * MiB - 16}}, ""},

    // Taito FX-1A: the sound ROMs and the banked region are checked before any archive is read.
    {fx1a, "fx1a", "coh1000tb", TAITO_REGIONS, fx1a_sound, "Unsupported Taito FX-1A hardware profile 'coh1000tb'.",
     true},
    {fx1a,
     "fx1a",
     "coh1000ta",
     TAITO_REGIONS,
     {{"audiocpu", "z80", 16, 128 * KiB - 16}, {"ym2610b:adpcma", "pcm0", 16, 3 * MiB - 16}},
     fx1a_layout,
     true},
    {fx1a,
     "fx1a",
     "coh1000ta",
     {Region("bankedroms", 8 * MiB)},
     Join({fx1a_sound, {{"bankedroms", "bank0"}}}),
     fx1a_layout,
     true},
    {fx1a,
     "fx1a",
     "coh1000ta",
     TAITO_REGIONS,
     {{"audiocpu", "z80", 16, 128 * KiB - 16},
      {"ym2610b:adpcma", "pcm0"},
      {"ym2610b:adpcma", "pcm1", 16, 4 * MiB - 16},
      {"bankedroms", "bank0"}},
     "Taito FX-1A game definition is incomplete: it needs at least 1 banked ROM, 1 Z80 program ROM and 1 YM2610B "
     "ADPCM-A ROM, found 1, 1 and 2."},
    {fx1a, "fx1a", "coh1000ta", TAITO_REGIONS, Join({fx1a_sound, {Interleaved("bankedroms", "bank0", 16, 1)}}), ""},

    // Taito FX-1B.
    {fx1b, "fx1b", "coh1000ta", TAITO_REGIONS, fx1b_sound, "Unsupported Taito FX-1B hardware profile 'coh1000ta'.",
     true},
    {fx1b,
     "fx1b",
     "coh1000tb",
     TAITO_REGIONS,
     {{"taito_zoom:mn10200", "mn", 16, 512 * KiB - 16},
      {"taito_zoom:zsg2", "zsg0", 16, 5 * MiB - 16},
      {"bankedroms", "bank0"}},
     "Taito FX-1B game definition has an unsupported ROM layout or size; expected 16 MiB banked ROM, 512 KiB MN10200 "
     "program, and 4 MiB or 6 MiB ZSG-2 sample ROM.",
     true},
    {fx1b, "fx1b", "coh1000tb", TAITO_REGIONS, fx1b_sound,
     "Taito FX-1B game definition is incomplete: it needs at least 1 banked ROM, 1 MN10200 program ROM and at least 1 "
     "ZSG-2 sample ROM, found 0, 1 and 1."},
    {fx1b, "fx1b", "coh1002tb", TAITO_REGIONS, Join({fx1b_sound, {{"bankedroms", "bank0"}}}), ""},

    // Tecmo TPS.
    {tecmo,
     "tps",
     "coh1002e",
     TECMO_REGIONS,
     {{"bankedroms", "bank0"}},
     "Unsupported Tecmo TPS hardware profile 'coh1002e'.",
     true},
    {tecmo,
     "tps",
     "coh1002m",
     {Region("bankedroms", 64 * MiB)},
     {{"bankedroms", "bank0"}},
     "Tecmo TPS firmware definition has an unexpected banked ROM region size.",
     true},
    {tecmo,
     "tps",
     "coh1002m",
     TECMO_REGIONS,
     {{"bankedroms", "bank0"}, {"ymz280b", "ymz0"}},
     "Unexpected Tecmo TPS YMZ280B ROM 'ymz0'."},
    {tecmo,
     "cbaj",
     "cbaj",
     TECMO_REGIONS,
     {{"bankedroms", "bank0"}, {"audiocpu", "z80a"}, {"audiocpu", "z80b"}},
     "Unexpected or duplicate Tecmo TPS audio CPU ROM 'z80b'."},
    {tecmo,
     "tps",
     "coh1002m",
     TECMO_REGIONS,
     {{"bankedroms", "bank0"}, {"audiocpu", "z80a"}},
     "Unexpected or duplicate Tecmo TPS audio CPU ROM 'z80a'."},
    {tecmo,
     "tps",
     "coh1002m",
     TECMO_REGIONS,
     {{"bankedroms", "bank0"}, {"linkcpu", "link0"}},
     "Unexpected or duplicate Tecmo TPS link CPU ROM 'link0'."},
    {tecmo,
     "tps",
     "coh1002m",
     TECMO_REGIONS,
     {{"bankedroms", "bank0"}, {"at28c16", "at28a", 2048}, {"at28c16", "at28b", 2048}},
     "Tecmo TPS AT28C16 factory image 'at28b' has unexpected size or duplicate definition."},
    {tecmo,
     "gr2",
     "coh1002ml",
     TECMO_REGIONS,
     {{"bankedroms", "bank0"}},
     "Tecmo TPS game definition is incomplete: it needs at least 1 banked ROM, with the CBAJ sound board 1 audio CPU "
     "ROM and 2 YMZ280B ROMs, with the GR2 link board 1 link CPU ROM; found 1 banked, 0 audio CPU, 0 YMZ280B and 0 "
     "link CPU ROMs."},
    {tecmo, "cbajbl", "cbaj", TECMO_REGIONS,
     Join({{{"bankedroms", "bank0"}, {"audiocpu", "z80a"}}, Numbered("ymz280b", "ymz", 2)}),
     "Tecmo TPS game definition is incomplete: it needs at least 1 banked ROM, with the CBAJ sound board 1 audio CPU "
     "ROM and 3 YMZ280B ROMs, with the GR2 link board 1 link CPU ROM; found 1 banked, 1 audio CPU, 2 YMZ280B and 0 "
     "link CPU ROMs."},
    {tecmo, "cbaj", "cbaj", TECMO_REGIONS,
     Join({{{"bankedroms", "bank0"}, {"audiocpu", "z80a"}}, Numbered("ymz280b", "ymz", 2)}), ""},
    {tecmo, "gr2", "coh1002ml", TECMO_REGIONS, {{"bankedroms", "bank0"}, {"linkcpu", "link0"}}, ""},
  };

  for (const Case& c : cases)
  {
    // Many rows share a set and a profile, so the expected message is part of the trace to tell
    // which one failed.
    SCOPED_TRACE(c.set + "/" + c.profile + ": " + c.expected);
    Prepare(c.set, c.profile, c.regions, c.roms, c.media);
    // Taken after Prepare and just before the run, so the difference is the loader's own reading.
    // The counter runs on across rows, which is why it is compared and not tested for zero.
    const u64 reads_before = ArcadeROMLoader::GetArchiveReadCount();
    const std::string result = c.run(*this);
    if (c.expected == "missing")
    {
      EXPECT_EQ(result, fmt::format("Required arcade ROM 'absent' was not found in:\n  {}", ContentPath()));
    }
    else
    {
      // A failed expectation does not end the test, so the remaining rows still run.
      EXPECT_EQ(result, c.expected);
    }
    // Rows that neither forbid reads nor list ROMs get no check on the count: with an empty
    // manifest there is nothing that must be fetched. How many reads a loader needs is left open,
    // so other rows ask for growth alone.
    if (c.reads_nothing)
    {
      EXPECT_EQ(ArcadeROMLoader::GetArchiveReadCount(), reads_before);
    }
    else if (!c.roms.empty())
    {
      EXPECT_GT(ArcadeROMLoader::GetArchiveReadCount(), reads_before);
    }
  }
}

// The ROMs sit away from the edges of their regions, so fill can be checked on both sides. The
// country ROM covers bytes 32 to 47, which makes 31 and 48 the nearest bytes of fill, and the
// banked ROM starts at 100, right after the fill byte at 99.
TEST_F(SonyZNContentTest, CapcomImagesKeepTheRegionFillAroundTheROMs)
{
  // Without QSound ROMs the sockets read as erased.
  Prepare("sfex", "coh1002c", CapcomRegions(), {{"countryrom", "country", 16, 32}, {"bankedroms", "bank0", 16, 100}});
  std::optional<SonyZN::CapcomContent> content = Load<SonyZN::LoadCapcomContent>(nullptr);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->setName, "sfex");
  EXPECT_FALSE(content->isZN2);
  EXPECT_TRUE(content->vram2MiB);
  EXPECT_FALSE(content->qsoundEnabled);
  // Both images have their full region size even though no ROM was loaded into them, filled with
  // the 0xFF that CapcomRegions declares by default.
  EXPECT_EQ(content->audioCpuRom, std::vector<u8>(256 * KiB, 0xFF));
  EXPECT_EQ(content->qsoundRom, std::vector<u8>(4 * MiB, 0xFF));
  ASSERT_EQ(content->countryRom.size(), 512 * KiB);
  EXPECT_EQ(content->countryRom[31], 0x11);
  EXPECT_TRUE(std::equal(MemberData("country").begin(), MemberData("country").end(), content->countryRom.begin() + 32));
  EXPECT_EQ(content->countryRom[48], 0x11);
  ASSERT_EQ(content->bankedRom.size(), 36 * MiB);
  EXPECT_EQ(content->bankedRom[99], 0x22);
  EXPECT_EQ(content->bankedRom[100], MemberData("bank0")[0]);

  // ZN-2 with QSound: the samples are word-swapped, the region's erase value fills the rest.
  Prepare(
    "sfex2", "coh3002c", CapcomRegions(48 * MiB, 0x00, 0x00),
    {{"countryrom", "country"}, {"bankedroms", "bank0"}, {"audiocpu", "z80"}, WordSwapped("qsound", "qs0", 4, 8)});
  content = Load<SonyZN::LoadCapcomContent>(nullptr);
  ASSERT_TRUE(content);
  EXPECT_TRUE(content->isZN2);
  EXPECT_TRUE(content->qsoundEnabled);
  EXPECT_EQ(content->bankedRom.size(), 48 * MiB);
  const std::vector<u8>& samples = MemberData("qs0");
  // The four sample bytes land at 8 to 11. The slice runs from 7 to 12, the end iterator being
  // exclusive, so it shows the swapped pairs with one byte of 0x00 fill at either end and would
  // reveal a shift by one.
  EXPECT_EQ(std::vector<u8>(content->qsoundRom.begin() + 7, content->qsoundRom.begin() + 13),
            (std::vector<u8>{0x00, samples[1], samples[0], samples[3], samples[2], 0x00}));
}

TEST_F(SonyZNContentTest, EightingRaizingProgramImageGrowsToTheInterleavedEnd)
{
  // Two 512 KiB ROMs on the even and odd bytes end at 0x100000: a 1 MiB image.
  Prepare("beastrzr", "coh1002e", EIGHTING_REGIONS,
          Join({Numbered("bankedroms", "er", 6),
                {Interleaved("audiocpu", "snd0", 512 * KiB, 0),
                 Interleaved("audiocpu", "snd1", 512 * KiB, 1),
                 {"ymf", "ymf0"}}}));
  const std::optional<SonyZN::EightingRaizingContent> content = Load<SonyZN::LoadEightingRaizingContent>(nullptr);
  ASSERT_TRUE(content);
  // Twice the 512 KiB of the declared region: the image follows the end of the ROMs. The last
  // byte, 1048575, belongs to the ROM on the odd bytes.
  ASSERT_EQ(content->audioCpuRom.size(), 1 * MiB);
  EXPECT_EQ(content->audioCpuRom[0], MemberData("snd0")[0]);
  EXPECT_EQ(content->audioCpuRom[1], MemberData("snd1")[0]);
  EXPECT_EQ(content->audioCpuRom[1 * MiB - 1], MemberData("snd1").back());
  // This set has no AT28C16 entry and loads, since the factory image is required of the PS9805
  // sets alone. The seed is then empty, not a blank 2048-byte image.
  EXPECT_TRUE(content->at28c16Seed.empty());
  EXPECT_FALSE(content->isPS9805);
  // Six ROMs of 16 bytes end at 96, so this is the first byte after them and has the region's
  // erase value.
  EXPECT_EQ(content->bankedRom[6 * 16], 0x33);

  // The PS9805 board: 0xFF fills, the seed as read, both flash ROMs counted.
  Prepare("brvblade", "coh1002e", {},
          Join({{{"bankedroms", "flash0.021"}, {"bankedroms", "flash1.024", 16, 16}, {"bankedroms", "game", 16, 32}},
                {Interleaved("audiocpu", "snd0", 256, 0)},
                {Interleaved("audiocpu", "snd1", 256, 1)},
                {{"ymf", "ymf0"}},
                {{"at28c16", "at28", 2048}}}));
  const std::optional<SonyZN::EightingRaizingContent> ps9805 = Load<SonyZN::LoadEightingRaizingContent>(nullptr);
  ASSERT_TRUE(ps9805);
  EXPECT_TRUE(ps9805->isPS9805);
  EXPECT_TRUE(ps9805->hasPS9805Flash);
  // The program ROMs end at byte 512, yet the image is 1 MiB. On this board the size does not
  // follow the ROMs as it did above, and no region was declared to supply it.
  EXPECT_EQ(ps9805->audioCpuRom.size(), 1 * MiB);
  // The three banked ROMs cover 0 to 47. With no region there is no erase value, so the 0xFF comes
  // from the loader.
  EXPECT_EQ(ps9805->bankedRom[48], 0xFF);
  EXPECT_EQ(ps9805->at28c16Seed, MemberData("at28"));
}

TEST_F(SonyZNContentTest, DiskFamiliesKeepTheMediaPathUnopened)
{
  // The role is in capitals here and in lower case elsewhere in these tests, so the load also
  // shows that roles are matched without regard to case.
  const MediaEntry hdd = Media("ATA:0:HDD_001", MediaType::CHDHardDisk, "primrag2");
  Prepare("primrag2", "coh1000w", {}, Join({TimeWarnerPrograms(), {{"at28c16", "at28", 2048}}}), {hdd});
  // Has to follow Prepare, which sets the id that names the folder. The name is that of the media
  // entry, not the default "disk".
  const std::string disk = WriteDisk("primrag2");
  const std::optional<SonyZN::HardDiskContent> time_warner = Load<SonyZN::LoadTimeWarnerContent>(nullptr);
  ASSERT_TRUE(time_warner);
  EXPECT_EQ(time_warner->hardDiskPath, disk);
  // The image has a fixed 2 MiB although the four programs end at 256, which is why byte 256 below
  // is fill. Byte 129 is the start of the second pair's odd ROM: 1 * 128 + 1.
  ASSERT_EQ(time_warner->programRom.size(), 2 * MiB);
  // The pairs share 128 bytes: the first ROM of each on the even bytes, the second on the odd ones.
  EXPECT_EQ(time_warner->programRom[0], MemberData("prog0")[0]);
  EXPECT_EQ(time_warner->programRom[1], MemberData("prog1")[0]);
  EXPECT_EQ(time_warner->programRom[129], MemberData("prog3")[0]);
  EXPECT_EQ(time_warner->programRom[256], 0xFF);
  EXPECT_EQ(time_warner->auxiliaryImage, MemberData("at28"));

  // A disk the folders do not hold is not looked for by the loader: the set-up opens the path it is given.
  Prepare("jdredd", "jdredd", {}, {{"bankedroms", "bank0"}}, {Media("ata:0:hdd_001", MediaType::CHDHardDisk)});
  const std::optional<SonyZN::AcclaimContent> acclaim = Load<SonyZN::LoadAcclaimContent>(nullptr);
  ASSERT_TRUE(acclaim);
  EXPECT_TRUE(acclaim->isJudgeDredd);
  EXPECT_EQ(acclaim->hardDiskPath, m_dir.File("jdredd/disk.chd"));
  // Confirms the premise of this part: the path was returned for a file that does not exist, so a
  // missing disk is not a reason for this loader to refuse.
  EXPECT_FALSE(FileSystem::FileExists(acclaim->hardDiskPath.c_str()));
  EXPECT_EQ(acclaim->bankedRom.size(), 2 * MiB);
  EXPECT_TRUE(acclaim->raxRom.empty());

  Prepare("bam2a", "bam2cdrom", {}, BustAMove2Banks(12, 44 * MiB), {Media("ata:0:cdrom_001", MediaType::CHDCDROM)});
  const std::string cd = WriteDisk();
  const std::optional<SonyZN::BustAMove2Content> bam2 = Load<SonyZN::LoadBustAMove2Content>(nullptr);
  ASSERT_TRUE(bam2);
  EXPECT_TRUE(bam2->isCDROM);
  EXPECT_EQ(bam2->mediaPath, cd);
  EXPECT_EQ(bam2->bankedRom.size(), 44 * MiB);
  // The last ROM starts 16 bytes before the end, so this is the final byte of the gap in front of
  // it. The gap is filled with 0xFF with no region declared.
  EXPECT_EQ(bam2->bankedRom[44 * MiB - 17], 0xFF);
  EXPECT_EQ(bam2->bankedRom[44 * MiB - 1], MemberData("bamlast").back());
}

TEST_F(SonyZNContentTest, SoundBoardImagesTakeTheSizeTheirROMsEndAt)
{
  Prepare("fx1b", "coh1002tb", TAITO_REGIONS,
          {{"taito_zoom:mn10200", "mn", 16, 512 * KiB - 16},
           {"taito_zoom:zsg2", "zsg0"},
           {"taito_zoom:zsg2", "zsg1", 16, 6 * MiB - 16},
           {"bankedroms", "bank0", 16, 16}});
  const std::optional<SonyZN::TaitoFX1BContent> fx1b = Load<SonyZN::LoadTaitoFX1BContent>(nullptr);
  ASSERT_TRUE(fx1b);
  EXPECT_TRUE(fx1b->vram2MiB);
  // The second sample ROM ends at 6 MiB, the larger accepted size, and that sets the size of the
  // image. The first covers 0 to 15, so byte 16 lies in the gap between the two.
  EXPECT_EQ(fx1b->zsg2Rom.size(), 6 * MiB);
  EXPECT_EQ(fx1b->zsg2Rom[16], 0xFF);
  EXPECT_EQ(fx1b->mn10200Rom.size(), 512 * KiB);
  // The banked image starts zeroed whatever the region's erase value.
  EXPECT_EQ(fx1b->bankedRom[0], 0x00);

  Prepare(
    "fx1a", "coh1000ta", TAITO_REGIONS,
    {{"audiocpu", "z80", 16, 128 * KiB - 16}, {"ym2610b:adpcma", "pcm0", 16, 4 * MiB - 16}, {"bankedroms", "bank0"}});
  // The FX-1A loader returns the same content type as the Atlus one, so the fields are a general
  // program and sample image and carry no name of the sound chip.
  const std::optional<SonyZN::AtlusContent> fx1a = Load<SonyZN::LoadTaitoFX1AContent>(nullptr);
  ASSERT_TRUE(fx1a);
  EXPECT_EQ(fx1a->sampleRom.size(), 4 * MiB);
  EXPECT_EQ(fx1a->audioCpuRom.size(), 128 * KiB);
  // The first byte after the banked ROM. Unlike FX-1B above, this loader does apply the region's
  // 0x44.
  EXPECT_EQ(fx1a->bankedRom[16], 0x44);

  // A single banked ROM is a complete set for this profile. The images of the parts it does not
  // have stay empty instead of being filled to some size, so empty can be told from blank.
  Prepare("tps", "coh1002m", TECMO_REGIONS, {{"bankedroms", "bank0"}});
  const std::optional<SonyZN::TecmoTPSContent> tecmo = Load<SonyZN::LoadTecmoTPSContent>(nullptr);
  ASSERT_TRUE(tecmo);
  EXPECT_FALSE(tecmo->hasCBAJSound);
  EXPECT_FALSE(tecmo->hasGR2Link);
  EXPECT_EQ(tecmo->bankedRom.size(), 72 * MiB);
  EXPECT_EQ(tecmo->bankedRom[16], 0x55);
  EXPECT_TRUE(tecmo->at28c16Seed.empty());
  EXPECT_TRUE(tecmo->audioCpuRom.empty());
  EXPECT_TRUE(tecmo->ymz280bRom.empty());
  EXPECT_TRUE(tecmo->linkCpuRom.empty());
}

TEST_F(SonyZNContentTest, SummaryLinesAreVerbose)
{
  // The level is global, so it is put back at the end. The loads in between use EXPECT and not
  // ASSERT, so a failed load does not skip the restoring line.
  const LOGLEVEL saved = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Verbose);
  // Must exist before the first load to catch its line. The recorder keeps what it caught, so the
  // checks can wait until the level has been restored.
  TestSupport::LogRecorder log;
  Prepare("vset", "coh1002v", VIDEO_SYSTEM_REGIONS, {{"fixedroms", "fixed0"}, {"bankedroms", "bank0"}});
  EXPECT_TRUE(Load<SonyZN::LoadVideoSystemContent>(nullptr));
  Prepare(
    "cbaj", "cbaj", TECMO_REGIONS,
    Join({{{"bankedroms", "bank0"}, {"audiocpu", "z80a"}, {"at28c16", "at28", 2048}}, Numbered("ymz280b", "ymz", 2)}));
  EXPECT_TRUE(Load<SonyZN::LoadTecmoTPSContent>(nullptr));
  Prepare("bam2", "bam2hdd", {}, BustAMove2Banks(12, 44 * MiB), {Media("ata:0:hdd_001", MediaType::CHDHardDisk)});
  EXPECT_TRUE(Load<SonyZN::LoadBustAMove2Content>(nullptr));
  Log::SetLogLevel(saved);

  EXPECT_TRUE(log.Contains("SonyZN Video System content loaded set='vset' fixed=2621440 bytes fixed_roms=1 "
                           "banked=25165824 bytes banked_roms=1"));
  // The byte counts are image sizes, not ROM sizes: the 16-byte audio program is reported as
  // 262144 and two 16-byte sample ROMs as 8388608. The optional AT28C16 image is included so that
  // its size appears in the line.
  EXPECT_TRUE(
    log.Contains("SonyZN Tecmo TPS content loaded set='cbaj' banked=75497472 bytes banked_roms=1 "
                 "at28_seed=2048 bytes cbaj_sound=true audiocpu=262144 bytes ymz280b=8388608 bytes ymz_roms=2 "
                 "gr2_link=false linkcpu=0 bytes"));
  EXPECT_TRUE(log.Contains("SonyZN BAM2 content loaded set='bam2' banked=46137344 bytes banked_roms=12 fixed=4MiB "
                           "bank_window=4MiB bank_select=4bit media='HDD' h8='undumped, MTR990601 command HLE'"));
}

// The shared synthetic-set writer round-trips through the database and the loaders.
TEST(SonyZNSyntheticSetTest, WrittenSetLoadsThroughTheDatabase)
{
  TestSupport::ZNSet set;
  set.machine_handler = "video_system_zn1";
  set.bios_profile = "coh1002v";
  set.bios = ArcadeTest::Bytes(512 * KiB, 9);
  // Here fixedroms declares an erase value, unlike VIDEO_SYSTEM_REGIONS, so that the fill can be
  // checked after the value has gone through the written database.
  set.regions = {
    {"maincpu:rom", 512 * KiB, std::nullopt}, {"fixedroms", 0x280000, 0xFF}, {"bankedroms", 24 * MiB, std::nullopt}};
  set.set_name = "vsynth";
  set.hardware_profile = "coh1002v";
  set.system_fields = "maxPlayers: 2, ";
  set.game_fields = "maxPlayers: 2, ";
  // The fixed ROM ends at 64, leaving that byte as fill, and the banked one starts at 128 so that
  // its offset has to survive the trip for its bytes to be found there.
  set.roms = {{"fixedroms", "fixed.u1", ArcadeTest::Bytes(64, 1)},
              {"bankedroms", "bank.u2", ArcadeTest::Bytes(64, 2), 128}};

  ArcadeTest::DatabaseFixture database;
  // The BIOS archive goes into the database's folder and the game archive into a separate one, so
  // the two loads below use different directories.
  const std::string bios_dir = database.Dir().Path();
  TestSupport::TempDir roms;
  // Created before the database loads so that, if it is refused, the failure message can print
  // what was logged.
  TestSupport::LogRecorder log;
  ASSERT_TRUE(database.Load(TestSupport::MakeZNDatabase(set))) << fmt::format("{}", fmt::join(log.Messages(), "\n"));
  ASSERT_TRUE(TestSupport::WriteZNArchives(set, bios_dir, roms.Path()));

  const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame("vsynth");
  const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem("zn");
  // Guards the dereferences and the firmware[0] access that follow. Exactly one firmware entry is
  // expected, as the set describes one BIOS.
  ASSERT_TRUE(game && system && system->firmware.size() == 1);
  EXPECT_EQ(game->maxPlayers, 2);
  const FirmwareEntry& firmware = system->firmware[0];

  Error error;
  const std::optional<BIOS::Image> bios =
    SonyZN::LoadBIOS(fmt::format("{}/{}", bios_dir, firmware.archive), firmware, "", &error);
  ASSERT_TRUE(bios) << error.GetDescription();
  EXPECT_EQ(bios->data, set.bios);

  const std::optional<SonyZN::VideoSystemContent> content =
    SonyZN::LoadVideoSystemContent(roms.File("vsynth.zip"), *game, "", firmware, &error);
  ASSERT_TRUE(content) << error.GetDescription();
  EXPECT_EQ(content->fixedRom[64], 0xFF);
  EXPECT_TRUE(std::equal(set.roms[1].data.begin(), set.roms[1].data.end(), content->bankedRom.begin() + 128));
  // This test does not use the fixture whose TearDown empties the cache, so it does so itself.
  ArcadeROMLoader::ClearArchiveCache();
}

} // namespace
