/*
 * Builds small synthetic ROM sets, loads them through the Namco System 11 loader and compares the
 * resulting regions, board attributes, log text and error texts with exact expectations. A test
 * edits the fixture's database entries, writes matching archives to a temporary directory and then
 * loads them by path. The bytes written depend on a ROM's position in the entry, so a test can
 * recompute them and look for them at the expected offsets. ROM edits made after the write leave
 * the archives as they were, which is how missing ROMs are produced. The last test uses no
 * archives and calls the segment copy directly.
 */
#include "core/arcade/archive_writer.h"
#include "core/arcade/rom_entries.h"

#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/namco_system11/namco_system11_board.h"
#include "core/arcade/rom_segment_copy.h"

#include "common/error.h"
#include "common/log.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

using ArcadeDatabase::FirmwareEntry;
using ArcadeDatabase::GameEntry;
using ArcadeDatabase::ROMEntry;
using ArcadeDatabase::ROMSegment;
using NamcoSystem11::InputLayout;
using NamcoSystem11::LoadedContent;

namespace {

using ArcadeTest::MakeROM;
using ArcadeTest::MakeSegment;

// The ROMs every set needs, each 16 bytes.
std::vector<ROMEntry> BaseROMs()
{
  // Tests address these by index: 0 program, 1 banked, 2 C76, 3 C352, so a ROM pushed afterwards
  // becomes index 4. Changing the order also changes the byte seeds.
  return {MakeROM("maincpu:rom", "prg.bin", 16), MakeROM("bankedroms", "bank.bin", 16), MakeROM("c76", "c76.bin", 16),
          MakeROM("c352", "wave.bin", 16)};
}

class NamcoSystem11ContentTest : public testing::Test
{
protected:
  // Also called in the middle of a test to return to the default entries. Archives are rewritten
  // under the same paths, so the loader's cache is cleared along with them.
  void SetUp() override
  {
    ArcadeROMLoader::ClearArchiveCache();
    m_game = {};
    m_firmware = {};
    m_game.id = "s11game";
    m_game.hardwareProfile = "tekken";
    m_game.roms = BaseROMs();
    // The region name stays empty because the loader finds this ROM by its role; changing only the
    // role makes it count as missing.
    ROMEntry internal = MakeROM("", "c76int.bin", 0x4000);
    internal.role = "c76_internal";
    m_firmware.roms = {internal};
  }
  void TearDown() override { ArcadeROMLoader::ClearArchiveCache(); }

  // Every ROM of the set gets bytes seeded by its position, every firmware ROM that fits 16 KiB too.
  void WriteArchives(bool seven_zip = false)
  {
    std::vector<ArcadeTest::Member> members;
    // The seed is 0x10 * i + 1, so ROM 0 starts from 0x01 and ROM 4 from 0x41. RomBytes must use
    // the same formula.
    for (size_t i = 0; i < m_game.roms.size(); i++)
      members.push_back({m_game.roms[i].name, ArcadeTest::Bytes(m_game.roms[i].size, static_cast<u8>(0x10 * i + 1))});
    const std::string path = m_dir.File(m_game.id + (seven_zip ? ".7z" : ".zip"));
    // A failed assertion leaves only this helper, not the calling test. The content path is
    // therefore set only once the archive exists.
    ASSERT_TRUE(seven_zip ? ArcadeTest::Write7z(path, members) : ArcadeTest::WriteZip(path, members));
    m_content_path = path;
    std::vector<ArcadeTest::Member> firmware;
    for (const ROMEntry& rom : m_firmware.roms)
      firmware.push_back({rom.name, ArcadeTest::Bytes(rom.size, 0x77)});
    ASSERT_TRUE(ArcadeTest::WriteZip(FirmwarePath(), firmware));
  }

  std::string FirmwarePath() const { return m_dir.File("s11bios.zip"); }
  // Recomputes what WriteArchives stored for this index, from the entry's current size. It matches
  // only while the ROM's size and position are unchanged since the write.
  std::vector<u8> RomBytes(size_t index) const
  {
    return ArcadeTest::Bytes(m_game.roms[index].size, static_cast<u8>(0x10 * index + 1));
  }

  // Needs WriteArchives first, which sets the content path and creates the firmware archive. The
  // error pointer may be null.
  std::optional<LoadedContent> Load(Error* error)
  {
    return NamcoSystem11::LoadROMs(m_content_path, m_game, FirmwarePath(), m_firmware, error);
  }
  std::string LoadError()
  {
    Error error;
    EXPECT_FALSE(Load(&error).has_value());
    return error.GetDescription();
  }

  TestSupport::TempDir m_dir;
  GameEntry m_game;
  FirmwareEntry m_firmware;
  std::string m_content_path;
};

TEST_F(NamcoSystem11ContentTest, AttributesFollowTheHardwareProfile)
{
  struct Case
  {
    std::string profile;
    InputLayout layout;
    bool c443;
    bool gun;
    bool family_bowl;
  };
  // The profile match is exact: "Tekken" with a capital gets the standard layout, as does
  // "xevi3dg", which has no layout of its own.
  const std::vector<Case> cases = {
    {"tekken", InputLayout::Tekken, false, false, false},     {"tekken2", InputLayout::Tekken, false, false, false},
    {"tekken2o", InputLayout::Tekken, false, false, false},   {"primglex", InputLayout::Tekken, false, false, false},
    {"souledge", InputLayout::SoulEdge, false, false, false}, {"myangel3", InputLayout::MyAngel3, true, false, false},
    {"pocketrc", InputLayout::PocketRacer, false, false, false},
    {"ptblank2ua", InputLayout::PointBlank2, true, true, false}, {"fambowl", InputLayout::Standard, false, false, true},
    {"Tekken", InputLayout::Standard, false, false, false},   {"xevi3dg", InputLayout::Standard, false, false, false},
  };
  // Present for each profile, at index 4, so that the cases other than Family Bowl show it being
  // ignored rather than absent.
  m_game.roms.push_back(MakeROM("iomcu", "io.bin", 16));
  // One write serves the whole table, since only the profile changes between cases and no ROM
  // does.
  WriteArchives();
  for (const Case& c : cases)
  {
    m_game.hardwareProfile = c.profile;
    Error error;
    std::optional<LoadedContent> content = Load(&error);
    ASSERT_TRUE(content) << c.profile << ": " << error.GetDescription();
    EXPECT_TRUE(content->valid);
    EXPECT_EQ(content->set_name, "s11game");
    EXPECT_EQ(content->input_layout, c.layout) << c.profile;
    EXPECT_EQ(content->c443, c.c443) << c.profile;
    EXPECT_EQ(content->gun_interface, c.gun) << c.profile;
    EXPECT_EQ(content->family_bowl, c.family_bowl) << c.profile;
    // Regions have their full size however little the ROMs fill: 16 bytes of program still give 4
    // MiB.
    EXPECT_EQ(content->program.size(), 0x400000u);
    // The banked region doubles from 16 MiB to 32 MiB on profiles with the C443.
    EXPECT_EQ(content->banked.size(), c.c443 ? 0x2000000u : 0x1000000u) << c.profile;
    EXPECT_EQ(content->c76.size(), 0x80000u);
    EXPECT_EQ(content->c352.size(), 0x1000000u);
    EXPECT_EQ(content->c76_internal, ArcadeTest::Bytes(0x4000, 0x77));
    // The I/O MCU ROM counts for Family Bowl only.
    EXPECT_EQ(content->iomcu.size(), c.family_bowl ? 0x80000u : 0u) << c.profile;
    const std::vector<u8> iomcu = RomBytes(4);
    if (c.family_bowl)
    {
      EXPECT_TRUE(std::equal(iomcu.begin(), iomcu.end(), content->iomcu.begin()));
    }
  }
}

TEST_F(NamcoSystem11ContentTest, ROMsLandWhereTheirLayoutSays)
{
  m_game.roms[0].offset = 0x100;
  // One byte is placed, then one skipped, from offset 1: source byte i lands at 1 + 2 * i and the
  // even addresses stay zero.
  m_game.roms[1].interleave = 2;
  m_game.roms[1].skip = 1;
  m_game.roms[1].offset = 1;
  // The first segment takes 8 bytes in reversed pairs with a gap of 2, so pairs start at 0, 4, 8
  // and 12. The other two are plain copies: "reload" puts bytes 8 to 11 at 0x40, "continue" puts
  // bytes 12 to 15 at 0x50.
  m_game.roms[2].segments = {MakeSegment(0, 8, 0, 2, 2, true), MakeSegment(8, 4, 0x40, 1, 0, false, "reload"),
                             MakeSegment(12, 4, 0x50, 4, 0, false, "continue")};
  for (const bool seven_zip : {false, true})
  {
    WriteArchives(seven_zip);
    std::optional<LoadedContent> content = Load(nullptr);
    ASSERT_TRUE(content);
    const std::vector<u8> program = RomBytes(0);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), content->program.begin() + 0x100));
    EXPECT_EQ(content->program[0xFF], 0u);
    const std::vector<u8> bank = RomBytes(1);
    for (u32 i = 0; i < bank.size(); i++)
    {
      EXPECT_EQ(content->banked[1 + 2 * i], bank[i]);
      EXPECT_EQ(content->banked[2 * i], 0u);
    }
    const std::vector<u8> c76 = RomBytes(2);
    const std::vector<u8> expected_groups = {c76[1], c76[0], 0, 0, c76[3], c76[2], 0, 0, c76[5], c76[4]};
    EXPECT_EQ(std::vector<u8>(content->c76.begin(), content->c76.begin() + 10), expected_groups);
    EXPECT_EQ(content->c76[0x40], c76[8]);
    EXPECT_EQ(content->c76[0x53], c76[15]);
  }
}

TEST_F(NamcoSystem11ContentTest, ALaterROMWritesOverOneThatFillsItsRegion)
{
  // Replaced in place to keep index 2. At 0x80000 bytes it covers the whole C76 region, so the
  // patch after it can only land on bytes already written.
  m_game.roms[2] = MakeROM("c76", "c76.bin", 0x80000);
  m_game.roms.push_back(MakeROM("c76", "patch.bin", 4, 0x10));
  // 0xFFFFF0 + 16 is exactly 0x1000000: a ROM may end on the last byte of its region.
  m_game.roms.push_back(MakeROM("c352", "wave2.bin", 16, 0xFFFFF0));
  WriteArchives();
  std::optional<LoadedContent> content = Load(nullptr);
  ASSERT_TRUE(content);
  std::vector<u8> expected = RomBytes(2);
  const std::vector<u8> patch = RomBytes(4);
  std::copy(patch.begin(), patch.end(), expected.begin() + 0x10);
  EXPECT_EQ(content->c76, expected);
  const std::vector<u8> wave2 = RomBytes(5);
  EXPECT_TRUE(std::equal(wave2.begin(), wave2.end(), content->c352.end() - 16));
  EXPECT_EQ(content->c352.size(), 0x1000000u);
}

TEST_F(NamcoSystem11ContentTest, LoaderChecksInOrder)
{
  struct Case
  {
    const char* what;
    std::function<void(GameEntry&, FirmwareEntry&)> change;
    std::string expected;
  };
  // The inner lambda holds its own copy of the segment, because it runs long after the argument is
  // gone.
  const auto with_segment = [](ROMSegment segment) {
    return [segment](GameEntry& g, FirmwareEntry&) { g.roms[0].segments = {segment}; };
  };
  // The limits are missed by one: source offset 17 of 16 bytes fails even with length 0, 8 + 9
  // reads up to 17, and 0x3FFFF1 + 16 ends at 0x400001 in a region of 0x400000.
  const std::vector<Case> cases = {
    {"interleave without skip", [](GameEntry& g, FirmwareEntry&) { g.roms[0].interleave = 2; },
     "System 11 ROM 'prg.bin' uses an unsupported database load layout."},
    {"interleave 0", [](GameEntry& g, FirmwareEntry&) { g.roms[0].interleave = 0, g.roms[0].skip = 0; },
     "System 11 ROM 'prg.bin' uses an unsupported database load layout."},
    {"group size", [](GameEntry& g, FirmwareEntry&) { g.roms[0].groupSize = 2; },
     "System 11 ROM 'prg.bin' uses an unsupported database load layout."},
    {"word swap", [](GameEntry& g, FirmwareEntry&) { g.roms[0].wordSwap = true; },
     "System 11 ROM 'prg.bin' uses an unsupported database load layout."},
    {"operation", with_segment(MakeSegment(0, 4, 0, 1, 0, false, "fill")),
     "System 11 ROM 'prg.bin' uses unsupported segment operation 'fill'."},
    {"source offset", with_segment(MakeSegment(17, 0, 0)), "System 11 ROM 'prg.bin' segment exceeds its source data."},
    {"source length", with_segment(MakeSegment(8, 9, 0)), "System 11 ROM 'prg.bin' segment exceeds its source data."},
    {"group zero", with_segment(MakeSegment(0, 4, 0, 0)), "System 11 ROM 'prg.bin' has an invalid group size of zero."},
    {"region end", [](GameEntry& g, FirmwareEntry&) { g.roms[0].offset = 0x3FFFF1; },
     "System 11 ROM 'prg.bin' exceeds the 'maincpu:rom' region."},
    {"no c352", [](GameEntry& g, FirmwareEntry&) { g.roms.pop_back(); },
     "Namco System 11 database entry is missing required ROM definitions."},
    {"no banked", [](GameEntry& g, FirmwareEntry&) { g.roms.erase(g.roms.begin() + 1); },
     "Namco System 11 database entry is missing required ROM definitions."},
    {"family bowl without iomcu", [](GameEntry& g, FirmwareEntry&) { g.hardwareProfile = "fambowl"; },
     "Namco System 11 database entry is missing required ROM definitions."},
    {"no c76_internal", [](GameEntry&, FirmwareEntry& f) { f.roms[0].role = "c76"; },
     "Namco System 11 firmware definition is missing the C76 internal ROM."},
    {"first c76_internal of wrong size",
     [](GameEntry&, FirmwareEntry& f) {
       // A valid ROM remains second in the list, yet the load fails: the loader judges the first
       // one with the role and does not search on.
       f.roms.insert(f.roms.begin(), f.roms[0]);
       f.roms[0].size = 0x2000;
       f.roms[0].name = "small.bin";
     },
     "Namco System 11 firmware definition is missing the C76 internal ROM."},
  };
  for (const Case& c : cases)
  {
    // Undoes the previous case's change, so that each error comes from a single edit.
    SetUp();
    // Must precede the write, so the archives agree with the edited entry and no missing file
    // hides the expected error.
    c.change(m_game, m_firmware);
    WriteArchives();
    EXPECT_EQ(LoadError(), c.expected) << c.what;
  }

  // A missing ROM gives the loader's own text; a firmware archive without the ROM names both.
  SetUp();
  // Here the order is turned round: the entry names a ROM only after the archive was written
  // without it.
  WriteArchives();
  m_game.roms.push_back(MakeROM("c352", "absent.bin", 16));
  EXPECT_TRUE(LoadError().starts_with("Required arcade ROM 'absent.bin' was not found in:\n"));
  SetUp();
  WriteArchives();
  m_firmware.roms[0].name = "other.bin";
  EXPECT_EQ(LoadError(), fmt::format("Arcade ROM archive '{}' does not contain required ROM 'other.bin'.",
                                     FirmwarePath()));
}

TEST_F(NamcoSystem11ContentTest, StarSweepMayLackBankedROMs)
{
  m_game.hardwareProfile = "starswep";
  m_game.roms.erase(m_game.roms.begin() + 1);
  WriteArchives();
  // The level is raised so the summary line reaches the recorder, and restored before the
  // assertion below, which could leave the test early.
  const LOGLEVEL level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Verbose);
  TestSupport::LogRecorder log;
  std::optional<LoadedContent> content = Load(nullptr);
  Log::SetLogLevel(level);
  ASSERT_TRUE(content);
  // Without banked ROMs the region still exists at its normal size, filled with zeros.
  EXPECT_EQ(content->banked, std::vector<u8>(0x1000000, 0));
  EXPECT_TRUE(log.Contains("Loaded Namco System 11 ROMs from 's11game': program=4194304 bytes banked=16777216 bytes "
                           "c76_internal=16384 bytes c76=524288 bytes c352=16777216 bytes iomcu=0 bytes."));
}

TEST_F(NamcoSystem11ContentTest, SegmentCopyEdges)
{
  // The ROM's name and region serve only the error text here; the copy works on the 8 bytes of
  // data and the region passed beside it.
  const ROMEntry rom = MakeROM("c76", "seg.bin", 8);
  const std::vector<u8> data = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<u8> region(8, 0);
  Error error;
  const ArcadeROMLayout::SegmentTarget target = {"System 11", data, rom, region, &error};

  // Nothing to copy: the destination is never looked at.
  EXPECT_TRUE(ArcadeROMLayout::CopySegment(target, 8, 0, 0xFFFFFFF0, 1, 0, false));

  // The second group would cross the end: the first stays written.
  EXPECT_FALSE(ArcadeROMLayout::CopySegment(target, 0, 8, 0, 4, 2, false));
  // Groups of 4 with a gap of 2 start at 0 and 6; the second would need bytes 6 to 9 of an 8-byte
  // region. Nothing is rolled back on failure.
  EXPECT_EQ(error.GetDescription(), "System 11 ROM 'seg.bin' exceeds the 'c76' region.");
  EXPECT_EQ(region, (std::vector<u8>{1, 2, 3, 4, 0, 0, 0, 0}));

  // A short last group is placed when it fits.
  std::fill(region.begin(), region.end(), u8{0});
  // Five bytes in groups of 3 leave a last group of 2. It starts at 3 + 3 = 6, ends exactly at 8,
  // and is reversed within its own length, giving 5, 4.
  EXPECT_TRUE(ArcadeROMLayout::CopySegment(target, 0, 5, 0, 3, 3, true));
  EXPECT_EQ(region, (std::vector<u8>{3, 2, 1, 0, 0, 0, 5, 4}));
  // A group size of zero is refused, and a failure must also work with no error object to fill.
  EXPECT_FALSE(ArcadeROMLayout::CopySegment({"System 11", data, rom, region, nullptr}, 0, 8, 0, 0, 0, false));
}

} // namespace
