/*
 * Checks a CHD hard disk whose writes go to an overlay in memory while the image stays as it is:
 * opening, sector access, the hunk cache, save states and metadata. Tests write a small image
 * through the fixture, open it and compare sectors with DriveTest::SectorData. Sector n of an
 * image holds pattern n, so a sector with another pattern must have come from a write or a loaded
 * state. The default disk has 60 blocks of 512 bytes, LBA 0 to 59, in 8 hunks of 4096 bytes.
 */
#include "core/arcade/arcade_chd_hard_disk.h"

#include "util/chd_file.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include "drive_test_util.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using DriveTest::DiskSpec;
using DriveTest::SECTOR;
using TestSupport::ChdTag;

using ArcadeCHDHardDiskTest = DriveTest::DriveFixture;

// Reads one sector into a buffer filled with 0xEE, so bytes that a read leaves untouched show up
// in the comparison. A failed read marks the test as failed with its LBA, and the buffer is still
// returned.
std::vector<u8> ReadOne(ArcadeCHDHardDisk& disk, u32 lba)
{
  std::vector<u8> sector(SECTOR, 0xEE);
  EXPECT_TRUE(disk.ReadSector(lba, sector.data())) << lba;
  return sector;
}

} // namespace

TEST_F(ArcadeCHDHardDiskTest, OpeningChecksEveryGeometryStep)
{
  // The "parent missing" case points at this object, so it must outlive the table. Open is given
  // no parent, hence the RequiresParent error.
  const TestSupport::ChdParent parent{DriveTest::DiskData(60), DriveTest::MakeDisk({}).sha1};
  struct Case
  {
    const char* what;
    DiskSpec spec;
    std::string message; // empty: opens
  };
  const std::string unsupported = "Arcade hard-disk CHD 'disk.chd' has unsupported geometry ";
  const std::string malformed = "Arcade hard-disk CHD 'disk.chd' has malformed geometry metadata: ";
  // The default geometry gives 10 * 2 * 3 = 60 blocks, or 30720 bytes, which take 7.5 hunks and so
  // 8. With 61 blocks the hunk count is still 8, and the mismatch shows in the block count alone.
  // A hunk of 1000 bytes is refused as it is no whole number of 512-byte sectors.
  const Case cases[] = {
    {"60 blocks", {}, ""},
    {"61 blocks",
     {.blocks = 61},
     "Arcade hard-disk CHD 'disk.chd' has inconsistent geometry or logical size (geometry blocks=60, logical "
     "blocks=61, hunks=8)."},
    {"BPS 1024",
     {.geometry = "CYLS:10,HEADS:2,SECS:3,BPS:1024"},
     unsupported + "(10 cylinders, 2 heads, 3 sectors, 1024 bytes/sector, 4096 bytes/hunk)."},
    {"hunk 1000", {.hunkbytes = 1000, .unitbytes = 8}, unsupported + "(10 cylinders, 2 heads, 3 sectors, 512 bytes/sector, 1000 bytes/hunk)."},
    {"no cylinders", {.geometry = "CYLS:0,HEADS:2,SECS:3,BPS:512"}, malformed + "CYLS:0,HEADS:2,SECS:3,BPS:512"},
    {"negative heads", {.geometry = "CYLS:10,HEADS:-2,SECS:3,BPS:512"}, malformed + "CYLS:10,HEADS:-2,SECS:3,BPS:512"},
    {"three fields", {.geometry = "CYLS:10,HEADS:2,SECS:3"}, malformed + "CYLS:10,HEADS:2,SECS:3"},
    {"no geometry item",
     {.with_geometry = false},
     std::string("Arcade hard-disk CHD 'disk.chd' is missing hard-disk geometry metadata: ") +
       CHDErrorString(CHDError::MetadataNotFound)},
    {"parent missing",
     {.parent = &parent},
     std::string("Failed to open arcade hard-disk CHD 'disk.chd': ") + CHDErrorString(CHDError::RequiresParent)},
  };

  for (const Case& c : cases)
  {
    ArcadeCHDHardDisk disk;
    Error error;
    const bool opened = disk.Open(Write(c.spec).c_str(), &error);
    EXPECT_EQ(opened, c.message.empty()) << c.what;
    // Also covers the good case: a successful open must leave the error empty.
    EXPECT_EQ(error.GetDescription(), c.message) << c.what;
    EXPECT_EQ(disk.IsOpen(), opened) << c.what;
    // A refused open must leave the object like one that was never opened, with no size, path or
    // geometry from the rejected file.
    if (!opened)
    {
      EXPECT_EQ(disk.GetBlockCount(), 0u);
      EXPECT_EQ(disk.GetPath(), "");
      EXPECT_EQ(disk.GetGeometry().cylinders, 0u);
    }
  }

  ArcadeCHDHardDisk disk;
  Error error;
  EXPECT_FALSE(disk.Open(m_dir.File("absent.chd").c_str(), &error));
  // The text comes from lower layers and is not pinned; there just has to be one.
  EXPECT_FALSE(error.GetDescription().empty());
}

TEST_F(ArcadeCHDHardDiskTest, OpenReportsGeometryAndLogsCloseOfPreviousDisk)
{
  const std::string first = Write({}, "first.chd");
  // 5 * 4 * 2 = 40 blocks. The three factors all differ from the first disk's, so a value left
  // over from it would be noticed.
  const std::string second = Write({.blocks = 40, .geometry = "CYLS:5,HEADS:4,SECS:2,BPS:512"}, "second.chd");
  TestSupport::LogRecorder log;
  ArcadeCHDHardDisk disk;
  ASSERT_TRUE(disk.Open(first.c_str(), nullptr));
  EXPECT_TRUE(log.Contains(fmt::format("Arcade CHD hard-disk opened path='{}' cylinders=10 heads=2 sectors=3 "
                                       "bytes_per_sector=512 blocks=60 hunk_bytes=4096 hunks=8 sectors_per_hunk=8",
                                       first)));
  // Gives the first disk one overlay sector: the close message must count it, and LBA 1 of the
  // second disk must not show its pattern 7.
  ASSERT_TRUE(disk.WriteSector(1, DriveTest::SectorData(7).data()));

  // There is no Close in between; opening over an open disk closes the old one and logs that.
  ASSERT_TRUE(disk.Open(second.c_str(), nullptr));
  EXPECT_TRUE(log.Contains(fmt::format("Arcade CHD hard-disk closed path='{}' overlay_sectors=1", first)));
  EXPECT_EQ(disk.GetPath(), second);
  EXPECT_EQ(disk.GetBlockCount(), 40u);
  const ArcadeCHDHardDisk::Geometry geometry = disk.GetGeometry();
  EXPECT_EQ(geometry.cylinders, 5u);
  EXPECT_EQ(geometry.heads, 4u);
  EXPECT_EQ(geometry.sectors, 2u);
  EXPECT_EQ(geometry.bytes_per_sector, 512u);
  // The new disk starts from its image: the first disk's overlay went with it.
  EXPECT_EQ(ReadOne(disk, 1), DriveTest::SectorData(1));
}

TEST_F(ArcadeCHDHardDiskTest, SectorsComeFromOverlayFirstAndImageAfterClear)
{
  for (const u32 codec : {0u, ChdTag("zlib"), ChdTag("lzma")})
  {
    ArcadeCHDHardDisk disk;
    ASSERT_TRUE(disk.Open(Write({.codec = codec}).c_str(), nullptr));
    // The first sector, the first one of the second hunk, and the last one of the disk.
    for (const u32 lba : {0u, 8u, 59u})
      EXPECT_EQ(ReadOne(disk, lba), DriveTest::SectorData(lba)) << codec;
    u8 sector[SECTOR];
    // LBA 60 is one past the end, for reading as well as writing. A null buffer is refused even
    // for a valid LBA.
    EXPECT_FALSE(disk.ReadSector(60, sector));
    EXPECT_FALSE(disk.WriteSector(60, sector));
    EXPECT_FALSE(disk.ReadSector(0, nullptr));

    const std::vector<u8> written = DriveTest::SectorData(1000);
    ASSERT_TRUE(disk.WriteSector(59, written.data()));
    EXPECT_EQ(ReadOne(disk, 59), written);
    // LBA 58 shares hunk 7 with the sector just written. It still comes from the image, so the
    // overlay works by sector and not by hunk.
    EXPECT_EQ(ReadOne(disk, 58), DriveTest::SectorData(58));

    TestSupport::LogRecorder log;
    disk.ClearOverlay();
    EXPECT_TRUE(log.Contains("Arcade CHD hard-disk overlay cleared sectors=1"));
    EXPECT_EQ(ReadOne(disk, 59), DriveTest::SectorData(59));
    disk.ClearOverlay();
    // Clearing an overlay that is already empty logs nothing, so the one entry is from the first
    // clear.
    EXPECT_EQ(log.Entries().size(), 1u);
  }

  ArcadeCHDHardDisk closed;
  u8 sector[SECTOR] = {};
  EXPECT_FALSE(closed.ReadSector(0, sector));
  EXPECT_FALSE(closed.WriteSector(0, sector));
}

TEST_F(ArcadeCHDHardDiskTest, HunkIsDecompressedOnlyWhenAnotherHunkIsAsked)
{
  ArcadeCHDHardDisk disk;
  ASSERT_TRUE(disk.Open(Write({}).c_str(), nullptr));
  // Sectors 0-7 are hunk 0, 8-15 hunk 1.
  for (const u32 lba : {0u, 8u, 1u, 9u})
    ReadOne(disk, lba);
  // One hunk is held at a time. LBAs 0, 8, 1 and 9 alternate between hunks 0 and 1, so each of the
  // four reads has to decode. LBAs 10 to 15 then find hunk 1 still held from LBA 9.
  EXPECT_EQ(disk.GetHunkReadCount(), 4u);
  for (u32 lba = 10; lba < 16; lba++)
    ReadOne(disk, lba);
  EXPECT_EQ(disk.GetHunkReadCount(), 4u);
  EXPECT_TRUE(disk.LoadHunk(1));
  EXPECT_EQ(disk.GetHunkReadCount(), 4u);
  // The hunks are numbered 0 to 7, so 8 is one past the last.
  EXPECT_FALSE(disk.LoadHunk(8));
}

TEST_F(ArcadeCHDHardDiskTest, DamagedHunkFailsEveryReadAndNeverPoisonsTheCache)
{
  // The same spec builds the image and locates its first hunk, so the damage falls on the right
  // bytes.
  const DiskSpec spec;
  TestSupport::ChdImage image = DriveTest::MakeDisk(spec);
  // Hunk 0's compressed bytes become an invalid block.
  std::fill_n(image.file.begin() + DriveTest::FirstHunkOffset(spec), 32, 0xFF);
  const std::string path = m_dir.File("damaged.chd");
  FileSystem::WriteBinaryFile(path.c_str(), image.file.data(), image.file.size(), nullptr);

  ArcadeCHDHardDisk disk;
  ASSERT_TRUE(disk.Open(path.c_str(), nullptr));
  TestSupport::LogRecorder log;
  // Puts the good hunk 1 in the cache before the damaged hunk 0 is asked for.
  EXPECT_EQ(ReadOne(disk, 8), DriveTest::SectorData(8));
  u8 sector[SECTOR];
  EXPECT_FALSE(disk.ReadSector(0, sector));
  ASSERT_FALSE(log.Entries().empty());
  EXPECT_EQ(log.Entries().back().function, "LoadHunk");
  EXPECT_EQ(log.Entries().back().level, LOGLEVEL::Error);
  EXPECT_TRUE(log.Entries().back().message.starts_with(
    fmt::format("Arcade CHD hard-disk hunk read failed path='{}' hunk=0 error='", path)));
  // Sector 3 lies in hunk 0 as well. If the failed read had marked that hunk as held, this one
  // would succeed with damaged data.
  EXPECT_FALSE(disk.ReadSector(3, sector));
  // The good hunk is decoded again rather than served from a buffer the failed read touched.
  const u32 reads = disk.GetHunkReadCount();
  EXPECT_EQ(ReadOne(disk, 9), DriveTest::SectorData(9));
  EXPECT_EQ(disk.GetHunkReadCount(), reads + 1);
  EXPECT_FALSE(disk.ReadSector(0, sector));
}

TEST_F(ArcadeCHDHardDiskTest, StateHoldsOverlaySortedAndRefusedLoadKeepsOverlay)
{
  ArcadeCHDHardDisk disk;
  ASSERT_TRUE(disk.Open(Write({}).c_str(), nullptr));
  // Written out of order, with patterns 109, 102 and 105, which cannot be mistaken for the image's
  // own 9, 2 and 5.
  for (const u32 lba : {9u, 2u, 5u})
    ASSERT_TRUE(disk.WriteSector(lba, DriveTest::SectorData(100 + lba).data()));

  std::vector<u8> state(8192);
  StateWrapper save(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(disk.DoState(save));
  // The state is a 4-byte count, then a 4-byte LBA and 512 bytes of data per entry: 4 + 3 * 516 =
  // 1552 bytes.
  ASSERT_EQ(save.GetPosition(), 4u + 3 * (4 + SECTOR));
  u32 stored[4];
  std::memcpy(&stored[0], &state[0], 4);
  for (u32 i = 0; i < 3; i++)
    std::memcpy(&stored[i + 1], &state[4 + i * (4 + SECTOR)], 4);
  // The count comes first, then the LBAs in rising order, so the order of the writes leaves no
  // trace in the state.
  EXPECT_EQ(stored[0], 3u);
  EXPECT_EQ(stored[1], 2u);
  EXPECT_EQ(stored[2], 5u);
  EXPECT_EQ(stored[3], 9u);

  // A whole load replaces the overlay.
  ArcadeCHDHardDisk other;
  ASSERT_TRUE(other.Open(Write({}, "other.chd").c_str(), nullptr));
  // LBA 30 is not in the saved state, so after the load it must read from the image again.
  ASSERT_TRUE(other.WriteSector(30, DriveTest::SectorData(7).data()));
  StateWrapper load(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(other.DoState(load));
  EXPECT_EQ(ReadOne(other, 30), DriveTest::SectorData(30));
  for (const u32 lba : {2u, 5u, 9u})
    EXPECT_EQ(ReadOne(other, lba), DriveTest::SectorData(100 + lba));

  // LBA 5 lies past a 5-block disk: the load fails after LBA 2 was read, and nothing of it stays.
  ArcadeCHDHardDisk small;
  ASSERT_TRUE(small.Open(Write({.blocks = 5, .geometry = "CYLS:5,HEADS:1,SECS:1,BPS:512"}, "small.chd").c_str(),
                         nullptr));
  ASSERT_TRUE(small.WriteSector(4, DriveTest::SectorData(44).data()));
  StateWrapper refused(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(small.DoState(refused));
  // Pattern 2 and not 102: an entry that was read before the failure must not reach the overlay.
  // LBA 4 keeps its own earlier write.
  EXPECT_EQ(ReadOne(small, 2), DriveTest::SectorData(2));
  EXPECT_EQ(ReadOne(small, 4), DriveTest::SectorData(44));

  // A stream cut inside the entries fails the same way.
  StateWrapper cut(state.data(), 4 + (4 + SECTOR) + 100, StateWrapper::Mode::Read, 1);
  // The stream ends after 620 bytes: the count, the whole entry for LBA 2, and 100 bytes of the
  // entry for LBA 5. The overlay from the earlier good load stays.
  EXPECT_FALSE(other.DoState(cut));
  EXPECT_EQ(ReadOne(other, 9), DriveTest::SectorData(109));

  ArcadeCHDHardDisk closed;
  StateWrapper untouched(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(closed.DoState(untouched));
  // A closed disk refuses before it takes a single byte from the stream.
  EXPECT_EQ(untouched.GetPosition(), 0u);
}

TEST_F(ArcadeCHDHardDiskTest, MetadataItemsReadWhole)
{
  std::vector<u8> identify(512);
  for (size_t i = 0; i < identify.size(); i++)
    identify[i] = static_cast<u8>(i * 3);
  const DiskSpec spec{.extra = {{ChdTag("CIS "), 0, {}}, {ChdTag("IDNT"), 0, identify}}};
  ArcadeCHDHardDisk disk;
  ASSERT_TRUE(disk.Open(Write(spec).c_str(), nullptr));

  // Starts with content so that the empty "CIS " item has to clear the vector, not merely leave it
  // alone.
  std::vector<u8> data = {1, 2, 3};
  EXPECT_TRUE(disk.ReadMetadata(ChdTag("CIS "), 0, &data));
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(disk.ReadMetadata(ChdTag("IDNT"), 0, &data));
  EXPECT_EQ(data, identify);
  // The index counts items with the same tag; there is one IDNT item, so index 1 finds nothing.
  EXPECT_FALSE(disk.ReadMetadata(ChdTag("IDNT"), 1, &data));
  EXPECT_TRUE(disk.ReadMetadata(ChdTag("GDDD"), 0, &data));
  // The text has 30 characters. The length of 31 takes in the terminating zero, which is part of
  // the stored item.
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string("CYLS:10,HEADS:2,SECS:3,BPS:512", 31));

  ArcadeCHDHardDisk closed;
  EXPECT_FALSE(closed.ReadMetadata(ChdTag("GDDD"), 0, &data));
}

TEST_F(ArcadeCHDHardDiskTest, KonamiGQDiskClosesUnderItsOwnChannel)
{
  const std::string path = Write({});
  TestSupport::LogRecorder log;
  // Nothing is open yet, so this must be silent. The disk behind GetDisk is shared by the process,
  // which is why the test closes it again.
  KonamiGQHDD::Close();
  EXPECT_TRUE(log.Entries().empty());
  ASSERT_TRUE(KonamiGQHDD::GetDisk().Open(path.c_str(), nullptr));
  KonamiGQHDD::Close();
  EXPECT_FALSE(KonamiGQHDD::GetDisk().IsOpen());
  // Three entries in order: the opening, the owner's close line, and the disk's own close line.
  ASSERT_EQ(log.Entries().size(), 3u);
  EXPECT_EQ(log.Entries()[1].channel, "KonamiGQHDD");
  EXPECT_EQ(log.Entries()[1].message, fmt::format("KonamiGQ.HDD closed path='{}'", path));
  EXPECT_EQ(log.Entries()[2].message, fmt::format("Arcade CHD hard-disk closed path='{}' overlay_sectors=0", path));
}
