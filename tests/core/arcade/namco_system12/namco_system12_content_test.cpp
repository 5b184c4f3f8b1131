/*
 * Loads small synthetic ROM sets through NamcoSystem12::LoadROMs and checks the configuration,
 * region layout, log lines and error texts that come back. The fixture keeps a database entry in
 * m_game; a test edits it, WriteArchive packs one zip member per ROM entry and sets
 * m_content_path, and Load uses both. WriteArchive therefore has to run before a load that should
 * find its ROMs, and again after ROM names or sizes change. The CDXA test also places a CHD in a
 * folder beside the archive, while the last test calls the board predicates directly without
 * loading anything.
 */
#include "core/arcade/archive_writer.h"
#include "core/arcade/rom_entries.h"

#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/namco_system12/namco_system12_board.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/sha1_digest.h"

#include "support/chd_writer.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using ArcadeDatabase::GameEntry;
using ArcadeDatabase::MediaEntry;
using ArcadeDatabase::ROMEntry;
using ArcadeDatabase::ROMSegment;
using NamcoSystem12::LoadedContent;

namespace
{

using ArcadeTest::MakeROM;
using ArcadeTest::MakeSegment;

class NamcoSystem12ContentTest : public testing::Test
{
protected:
  // Some tests call this again inside their case loop to undo the previous case's edits. It
  // restores the id, profile and ROM list but leaves m_game.media and m_game.properties alone, so
  // a test that changes those has to reset them itself.
  void SetUp() override
  {
    ArcadeROMLoader::ClearArchiveCache();
    m_game.id = "s12game";
    m_game.hardwareProfile = "coh700";
    m_game.roms = {MakeROM("maincpu:rom", "prg.bin", 16), MakeROM("bankedroms", "bank.bin", 16),
                   MakeROM("sub", "sub.bin", 16), MakeROM("c352", "wave.bin", 16)};
  }
  void TearDown() override { ArcadeROMLoader::ClearArchiveCache(); }

  // ROM i holds bytes seeded by its position.
  std::vector<u8> RomBytes(size_t index) const
  {
    // The seeds of the first four entries are 0x01, 0x11, 0x21 and 0x31, so a test can recompute
    // the expected data from the index alone.
    return ArcadeTest::Bytes(m_game.roms[index].size, static_cast<u8>(0x10 * index + 1));
  }
  // Takes the names and sizes m_game.roms has at this moment; a ROM renamed afterwards is no
  // longer found in the zip. A failed assertion leaves only this helper, not the calling test.
  void WriteArchive()
  {
    std::vector<ArcadeTest::Member> members;
    for (size_t i = 0; i < m_game.roms.size(); i++)
      members.push_back({m_game.roms[i].name, RomBytes(i)});
    m_content_path = m_dir.File(m_game.id + ".zip");
    ASSERT_TRUE(ArcadeTest::WriteZip(m_content_path, members));
  }

  std::optional<LoadedContent> Load(Error* error) { return NamcoSystem12::LoadROMs(m_content_path, m_game, error); }
  std::string LoadError()
  {
    Error error;
    EXPECT_FALSE(Load(&error).has_value());
    return error.GetDescription();
  }

  // A CD-ROM CHD in the set's folder and its media entry; returns the CHD's
  // path.
  std::string AddCDROM(std::string sha1_override = {})
  {
    // One track of four 2448-byte frames, each filled with its own frame number. The hunk size set
    // below is 4 * 2448 = 9792 bytes, so a hunk holds whole frames.
    const TestSupport::ChdCDLayout layout = TestSupport::BuildChdCDLayout(
      {{"MODE1_RAW", "NONE", 4}}, [](u32, u32 frame, u8* out) { std::fill_n(out, 2448, static_cast<u8>(frame)); });
    TestSupport::ChdOptions options;
    options.hunkbytes = 4 * 2448;
    const TestSupport::ChdImage chd = TestSupport::WriteChd(options, layout.data, layout.metadata);
    // Kept apart from the media entry, so that a test can alter the entry's digest and still know
    // the real one.
    m_chd_sha1 = SHA1Digest::DigestToString(chd.sha1);

    MediaEntry media;
    media.role = "CDXA_PCB:ATA:0:CDROM_001";
    media.type = ArcadeDatabase::MediaType::CHDCDROM;
    media.name = "disc";
    media.sha1 = sha1_override.empty() ? m_chd_sha1 : sha1_override;
    m_game.media.push_back(media);

    const std::string folder = m_dir.File(m_game.id);
    // The CDXA test gets here several times with the same folder, so creation has to succeed for a
    // folder that already exists.
    EXPECT_TRUE(FileSystem::CreateDirectory(folder.c_str(), false, nullptr));
    const std::string path = folder + "/disc.chd";
    EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), chd.file.data(), chd.file.size(), nullptr));
    return path;
  }

  TestSupport::TempDir m_dir;
  GameEntry m_game;
  std::string m_content_path;
  std::string m_chd_sha1;
};

TEST_F(NamcoSystem12ContentTest, PropertiesGiveTheConfigurationAndFlags)
{
  struct Case
  {
    std::string profile;
    ArcadeDatabase::PropertyList properties;
    std::string machine_config;
    bool alternate_bank;
    bool feed;
  };
  // The first machineConfig property wins over later ones, and without one the hardware profile
  // becomes the configuration. Property names and state classes are matched by exact case: in the
  // last case "machineconfig" is ignored, leaving "coh700", and "Truckk_state" does not switch on
  // the alternate bank.
  const std::vector<Case> cases = {
    {"coh700", {}, "coh700", false, false},
    {"coh716", {}, "coh716", false, true},
    {"coh700", {{"machineConfig", "kartduel"}, {"machineConfig", "other"}}, "kartduel", false, true},
    // The hardware profile alone can give the feed.
    {"golgo13", {{"machineConfig", "plain"}, {"stateClass", "golgo13_state"}}, "plain", true, true},
    {"coh700", {{"stateClass", "namcos12_altbank_state"}}, "coh700", true, false},
    {"coh700", {{"stateClass", "Truckk_state"}, {"machineconfig", "coh716"}}, "coh700", false, false},
  };
  // One archive serves all the cases, because they change only the profile and the properties.
  WriteArchive();
  for (const Case& c : cases)
  {
    m_game.hardwareProfile = c.profile;
    m_game.properties = c.properties;
    m_game.properties.push_back({"inputProfile", "pacapp"});
    m_game.properties.push_back({"ioBoard", "fca1"});
    Error error;
    std::optional<LoadedContent> content = Load(&error);
    ASSERT_TRUE(content) << c.machine_config << ": " << error.GetDescription();
    EXPECT_EQ(content->set_name, "s12game");
    EXPECT_EQ(content->machine_config, c.machine_config);
    EXPECT_EQ(content->input_profile, "pacapp");
    EXPECT_EQ(content->io_board, "fca1");
    EXPECT_EQ(content->alternate_bank, c.alternate_bank) << c.machine_config;
    EXPECT_EQ(content->board_config_feed, c.feed) << c.machine_config;
    EXPECT_TRUE(content->led_firmware.empty());
    EXPECT_TRUE(content->cdrom_path.empty());
  }
}

TEST_F(NamcoSystem12ContentTest, ROMsAreLaidOutIntoZeroFilledRegions)
{
  // With groups of two and the swap on, source byte i lands at 0x100 + (i ^ 1): byte 0 goes to
  // 0x101 and byte 1 to 0x100. The byte at 0xFF, just before the offset, has to stay zero.
  m_game.roms[0].offset = 0x100;
  m_game.roms[0].wordSwap = true;
  m_game.roms[0].groupSize = 2;
  // 3 MiB of data must give a 4 MiB region, with the last 1 MiB zero.
  m_game.roms[1] = MakeROM("bankedroms", "bank.bin", 0x300000);
  m_game.roms[2].groupSize = 2;
  // Two bytes are written, then two are left untouched, so the gaps show the zero fill.
  m_game.roms[2].skip = 2;
  // A reversed segment of a word-swapped ROM cancels the swap.
  m_game.roms[3].wordSwap = true;
  // The first segment is reversed and swapped, so bytes 0 to 3 keep their order. The second is
  // only swapped, giving 5, 4, 7, 6 at 0x40. The third has groups of one byte, where a swap
  // changes nothing, so byte 9 stays at 0x81. "reload" and "continue" place data just as a plain
  // segment does.
  m_game.roms[3].segments = {MakeSegment(0, 4, 0, 2, 0, true), MakeSegment(4, 4, 0x40, 2, 0, false, "reload"),
                             MakeSegment(8, 8, 0x80, 1, 0, false, "continue")};
  WriteArchive();
  TestSupport::LogRecorder log;
  std::optional<LoadedContent> content = Load(nullptr);
  ASSERT_TRUE(content);

  EXPECT_EQ(content->program_rom.size(), 0x400000u);
  EXPECT_EQ(content->banked_rom.size(), 0x400000u);
  EXPECT_EQ(content->sub_rom.size(), 0x80000u);
  EXPECT_EQ(content->c352_rom.size(), 0x1000000u);

  const std::vector<u8> program = RomBytes(0);
  EXPECT_EQ(content->program_rom[0xFF], 0u);
  for (u32 i = 0; i < 16; i++)
    EXPECT_EQ(content->program_rom[0x100 + (i ^ 1)], program[i]);

  const std::vector<u8> bank = RomBytes(1);
  EXPECT_TRUE(std::equal(bank.begin(), bank.end(), content->banked_rom.begin()));
  EXPECT_TRUE(
    std::all_of(content->banked_rom.begin() + 0x300000, content->banked_rom.end(), [](u8 b) { return b == 0; }));

  const std::vector<u8> sub = RomBytes(2);
  const std::vector<u8> expected_sub = {sub[0], sub[1], 0, 0, sub[2], sub[3], 0, 0, sub[4], sub[5]};
  EXPECT_EQ(std::vector<u8>(content->sub_rom.begin(), content->sub_rom.begin() + 10), expected_sub);

  const std::vector<u8> wave = RomBytes(3);
  EXPECT_EQ(std::vector<u8>(content->c352_rom.begin(), content->c352_rom.begin() + 4),
            (std::vector<u8>{wave[0], wave[1], wave[2], wave[3]}));
  EXPECT_EQ(std::vector<u8>(content->c352_rom.begin() + 0x40, content->c352_rom.begin() + 0x44),
            (std::vector<u8>{wave[5], wave[4], wave[7], wave[6]}));
  EXPECT_EQ(content->c352_rom[0x81], wave[9]);

  // The log gives the region sizes in decimal: 4194304 is 0x400000, 524288 is 0x80000 and 16777216
  // is 0x1000000.
  EXPECT_TRUE(log.Contains("Loaded System 12 set 's12game' profile='coh700': "
                           "program=4194304 banked=4194304 "
                           "sub=524288 c352=16777216 alternate_bank=false"));
}

TEST_F(NamcoSystem12ContentTest, BankedRegionCoversTheLargestExtent)
{
  struct Case
  {
    const char* what;
    std::vector<ROMEntry> banked;
    u32 size;
  };
  ROMEntry interleaved = MakeROM("bankedroms", "a.bin", 0x100);
  // 0x100 bytes make 128 groups with 127 gaps between them, so the extent is 256 + 127 * 2 = 510 =
  // 0x1FE. The gap after the last group must not count: with it the end would be 0x200002, past
  // the 2 MiB expected below.
  interleaved.groupSize = 2;
  interleaved.skip = 2;
  interleaved.offset = 0x1FFE02; // 0x1FE bytes of extent end exactly at 2 MiB
  ROMEntry segmented = MakeROM("bankedroms", "b.bin", 16);
  // The first segment ends at 0x5FFFF8 + 8 = 0x600000 and the second at 8, so the size has to come
  // from the furthest end and not from the last segment.
  segmented.segments = {MakeSegment(0, 8, 0x5FFFF8), MakeSegment(8, 8, 0)};
  const std::vector<Case> cases = {
    {"interleaved", {interleaved}, 0x200000},
    {"segments", {segmented}, 0x600000},
    {"both", {segmented, interleaved}, 0x600000},
  };
  for (const Case& c : cases)
  {
    // Drops entries that an earlier case appended and leaves index 1 as the only banked ROM. The
    // "both" case then appends the smaller extent last, so the size must be the maximum over the
    // entries, whatever their order.
    m_game.roms.resize(4);
    m_game.roms[1] = c.banked[0];
    for (size_t i = 1; i < c.banked.size(); i++)
      m_game.roms.push_back(c.banked[i]);
    WriteArchive();
    Error error;
    std::optional<LoadedContent> content = Load(&error);
    ASSERT_TRUE(content) << c.what << ": " << error.GetDescription();
    EXPECT_EQ(content->banked_rom.size(), c.size) << c.what;
  }
}

TEST_F(NamcoSystem12ContentTest, BrokenEntriesFailWithTheirMessage)
{
  struct Case
  {
    const char* what;
    std::function<void(GameEntry&)> change;
    std::string message;
  };
  // The limits are passed by little: source offset 8 plus length 9 is 17 of 16 bytes, and 0x7FFF8
  // + 16 is 0x80008 in a region of 0x80000. The banked extent ends at 0xFFFFFFF8 + 16 =
  // 0x100000008, which rounded up to 2 MiB is 0x100200000, or 4297064448; this needs 64-bit
  // arithmetic, as 32 bits would wrap to a small size.
  const std::vector<Case> cases = {
    {"no c352", [](GameEntry& g) { g.roms.pop_back(); },
     "Namco System 12 database entry is missing required ROM definitions."},
    {"capitalised operation", [](GameEntry& g) { g.roms[2].segments = {MakeSegment(0, 16, 0, 1, 0, false, "Load")}; },
     "System 12 ROM 'sub.bin' uses unsupported segment operation 'Load'."},
    {"fill operation", [](GameEntry& g) { g.roms[2].segments = {MakeSegment(0, 16, 0, 1, 0, false, "fill")}; },
     "System 12 ROM 'sub.bin' uses unsupported segment operation 'fill'."},
    {"segment past its source", [](GameEntry& g) { g.roms[2].segments = {MakeSegment(8, 9, 0)}; },
     "System 12 ROM 'sub.bin' segment exceeds its source data."},
    {"zero group", [](GameEntry& g) { g.roms[2].groupSize = 0; },
     "System 12 ROM 'sub.bin' has an invalid group size of zero."},
    {"past the region", [](GameEntry& g) { g.roms[2].offset = 0x7FFF8; },
     "System 12 ROM 'sub.bin' exceeds the 'sub' region."},
    {"banked extent past 4 GiB", [](GameEntry& g) { g.roms[1].offset = 0xFFFFFFF8; },
     "Namco System 12 banked ROM region of 4297064448 bytes is too large."},
  };
  for (const Case& c : cases)
  {
    // Each change edits m_game in place, so the entry has to be rebuilt before the next case. The
    // archive cache is cleared too, before a new zip is written to the same path.
    SetUp();
    c.change(m_game);
    WriteArchive();
    Error error;
    const std::optional<LoadedContent> content = Load(&error);
    EXPECT_EQ(content.has_value(), c.message.empty()) << c.what;
    EXPECT_EQ(error.GetDescription(), c.message) << c.what;
  }
}

TEST_F(NamcoSystem12ContentTest, MissingBankedROMFailsBeforeAnyArchiveIsRead)
{
  // The region name has to match "bankedroms" exactly, so this entry counts as having no banked
  // ROM at all.
  m_game.roms[1].region = "banked";
  WriteArchive();
  // Taken before both failing loads and compared after them. The zip never receives "empty.bin",
  // which does not matter because the definition is rejected before the archive is opened.
  const u64 reads = ArcadeROMLoader::GetArchiveReadCount();
  EXPECT_EQ(LoadError(), "Namco System 12 database entry is missing the banked ROM region.");
  // An empty banked ROM has no extent either.
  m_game.roms[1] = MakeROM("bankedroms", "empty.bin", 0);
  EXPECT_EQ(LoadError(), "Namco System 12 database entry is missing the banked ROM region.");
  EXPECT_EQ(ArcadeROMLoader::GetArchiveReadCount(), reads);
}

TEST_F(NamcoSystem12ContentTest, AbsentROMReportsTheLoadersError)
{
  WriteArchive();
  // Renamed after the zip was written, so the archive still holds "wave.bin". Only the start of
  // the message is compared, since what follows it varies with the search location.
  m_game.roms[3].name = "absent.bin";
  EXPECT_TRUE(LoadError().starts_with("Required arcade ROM 'absent.bin' was not found in:\n"));
}

TEST_F(NamcoSystem12ContentTest, CDXASetsCheckTheirCHD)
{
  struct Case
  {
    const char* what;
    // Runs after the archive is written and edits only the media entry or the CHD file. An empty
    // message means that the load should succeed.
    std::function<std::string()> prepare; // returns the expected message
  };
  // Turns "a1F" into "A1f"; digits pass through unchanged, so the hex value of a digest stays the
  // same.
  const auto flip_case = [](std::string text)
  {
    for (char& c : text)
      c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    return text;
  };
  const std::vector<Case> cases = {
    {"digits differ only in case",
     [&]
     {
       AddCDROM();
       m_game.media.back().sha1 = flip_case(m_chd_sha1);
       return std::string();
     }},
    {"one digit differs",
     [this]
     {
       const std::string path = AddCDROM();
       std::string& sha1 = m_game.media.back().sha1;
       // Changes the last of the 40 hex digits. The replacement always differs from the old digit,
       // so the case cannot match by chance.
       sha1[39] = sha1[39] == '0' ? '1' : '0';
       return fmt::format("Namco System 12 CDXA CHD '{}' SHA-1 mismatch.", path);
     }},
    {"shorter digest",
     [this]
     {
       const std::string path = AddCDROM();
       // The 39 remaining digits are all correct, so a comparison of the common prefix alone would
       // wrongly accept this entry.
       m_game.media.back().sha1.pop_back();
       return fmt::format("Namco System 12 CDXA CHD '{}' SHA-1 mismatch.", path);
     }},
    {"no media",
     []
     {
       return std::string("Namco System 12 CDXA definition is missing its "
                          "CD-ROM CHD media.");
     }},
    {"wrong type",
     [this]
     {
       AddCDROM();
       m_game.media.back().type = ArcadeDatabase::MediaType::CHDHardDisk;
       return std::string("Namco System 12 CDXA definition is missing its "
                          "CD-ROM CHD media.");
     }},
    {"missing file",
     [this]
     {
       const std::string path = AddCDROM();
       FileSystem::DeleteFile(path.c_str(), nullptr);
       return fmt::format("Namco System 12 CDXA CHD for 's12game' was not found:\n{}", path);
     }},
  };
  for (const Case& c : cases)
  {
    SetUp();
    // SetUp does not touch the media list, so entries from earlier cases would otherwise pile up
    // and the "no media" case would find one.
    m_game.media.clear();
    m_game.properties = {{"stateClass", "namcos12_cdxa_state"}};
    WriteArchive();
    const std::string message = c.prepare();
    TestSupport::LogRecorder log;
    Error error;
    const std::optional<LoadedContent> content = Load(&error);
    ASSERT_EQ(content.has_value(), message.empty()) << c.what;
    EXPECT_EQ(error.GetDescription(), message) << c.what;
    if (content)
    {
      EXPECT_EQ(content->cdrom_path, m_dir.File("s12game") + "/disc.chd");
      EXPECT_TRUE(content->alternate_bank);
      // The log is expected to carry m_chd_sha1, not the entry's digest with its letter case
      // flipped.
      EXPECT_TRUE(log.Contains(
        fmt::format("System12 CDXA media validated set='s12game' path='{}' sha1={}", content->cdrom_path, m_chd_sha1)));
    }
  }
}

TEST(NamcoSystem12Predicates, StringListsAreExact)
{
  struct Case
  {
    std::string config;
    std::string state_class;
    bool cdxa;
  };
  // Either the configuration or the state class is enough to select the board. The match is by
  // exact case, and golgo13, which does use the board config feed, is not a CDXA board.
  const std::vector<Case> cases = {
    {"truckk", "", true},       {"cdxa_pcb", "", true},
    {"", "truckk_state", true}, {"", "namcos12_cdxa_state", true},
    {"Truckk", "", false},      {"golgo13", "golgo13_state", false},
  };
  for (const Case& c : cases)
  {
    LoadedContent content;
    content.machine_config = c.config;
    content.state_class = c.state_class;
    EXPECT_EQ(NamcoSystem12::UsesCDXABoard(content), c.cdxa) << c.config << c.state_class;
  }
  for (const char* config : {"coh716", "coh700b", "truckk", "cdxa_pcb", "kartduel", "golgo13"})
    EXPECT_TRUE(NamcoSystem12::UsesBoardConfigFeed(config)) << config;
  // Upper case, an empty name and a trailing space all fail, so names are neither folded nor
  // trimmed before the lookup.
  for (const char* config : {"coh700", "COH716", "", "golgo13 "})
    EXPECT_FALSE(NamcoSystem12::UsesBoardConfigFeed(config)) << config;
}

} // namespace
