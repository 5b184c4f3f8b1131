/*
 * Checks IsoReader against ISO 9660 trees from two sources: the fixture has xorriso build one from
 * real files, and the walk tests write descriptors and directory records by hand to get shapes
 * that an ordinary tree does not have. In both cases the 2048-byte ISO sectors are wrapped into
 * raw mode 2 sectors, written to a file and opened as a CDImage, and the reader is then opened on
 * track 1. Lookups, listings and reads are compared with the source files or with the known record
 * positions.
 */
#include "cd_image_fixtures.h"

#include "core/cdrom/cd_image.h"
#include "core/cdrom/iso_reader.h"
#include "util/cd_sector.h"

#include "common/error.h"
#include "support/cd_mode2_sectors.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

using TestSupport::WrapMode2Form1;

class IsoReaderTest : public ::testing::Test
{
protected:
  // A failed ASSERT here ends SetUp and keeps the test body from running, so the tests can rely on
  // m_iso being filled.
  void SetUp() override
  {
    const std::string tree = m_dir.File("tree");
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/DATA").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/DATA/SUB").c_str(), 0755), 0);
    m_system_cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    CDTest::WriteText(tree + "/SYSTEM.CNF", m_system_cnf);
    CDTest::WriteText(tree + "/ONE.TXT", "x");
    CDTest::WriteText(tree + "/EMPTY.TXT", "");
    // 3 * 1700 = 5100 bytes is two full sectors plus 1004, so a read that does not stop at the
    // recorded size gives a wrong result.
    m_file_bin = CDTest::TaggedSectors(77, 3, 1700);
    CDTest::WriteFile(tree + "/DATA/FILE.BIN", m_file_bin);
    CDTest::WriteText(tree + "/DATA/SUB/DEEP.TXT", "deep");

    const std::string iso = m_dir.File("tree.iso");
    const std::string command = std::string(XORRISO_PROGRAM) + " -as mkisofs -quiet -J -o '" + iso + "' '" + tree +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    m_iso = CDTest::ReadFile(iso);
    // Sectors 16 and 17 must both exist, because one test swaps them.
    ASSERT_GT(m_iso.size(), 18u * 2048);
  }

  std::unique_ptr<CDImage> OpenImage(const std::vector<u8>& iso)
  {
    const std::string path = m_dir.File("disc.bin");
    CDTest::WriteFile(path, WrapMode2Form1(iso));
    Error error;
    std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), false, &error);
    EXPECT_NE(image, nullptr) << error.GetDescription();
    return image;
  }

  TestSupport::TempDir m_dir;
  std::vector<u8> m_iso;
  std::string m_system_cnf;
  std::vector<u8> m_file_bin;
};

TEST_F(IsoReaderTest, ListingsAndFilesEqualTheTree)
{
  std::unique_ptr<CDImage> image = OpenImage(m_iso);
  IsoReader reader;
  Error error;
  ASSERT_TRUE(reader.Open(image.get(), 1, &error)) << error.GetDescription();
  EXPECT_EQ(reader.GetPVDLSN(), 16u);

  std::vector<std::string> root;
  for (const auto& [path, entry] : reader.GetFilesInDirectory("", &error))
    root.push_back(path);
  // The records for the directory itself and its parent are left out, and the names come without
  // their version suffix.
  EXPECT_EQ(root, (std::vector<std::string>{"DATA", "EMPTY.TXT", "ONE.TXT", "SYSTEM.CNF"}));
  for (const char* path : {"DATA", "DATA/", "/DATA"})
  {
    const auto listing = reader.GetFilesInDirectory(path, &error);
    ASSERT_EQ(listing.size(), 2u) << path;
    // The listing keeps the caller's spelling of the directory and adds a slash only when it is
    // missing: "DATA" and "DATA/" both give "DATA/FILE.BIN".
    EXPECT_EQ(listing[0].first, std::string(path) + (std::string(path).back() == '/' ? "" : "/") + "FILE.BIN");
  }

  std::vector<u8> data;
  for (const char* path : {"SYSTEM.CNF", "system.cnf", "/SYSTEM.CNF", "\\SYSTEM.CNF"})
  {
    const auto entry = reader.LocateFile(path, &error);
    ASSERT_TRUE(entry.has_value()) << path;
    ASSERT_TRUE(reader.ReadFile(*entry, &data, &error));
    EXPECT_EQ(std::string(data.begin(), data.end()), m_system_cnf) << path;
  }
  ASSERT_TRUE(reader.ReadFile(*reader.LocateFile("DATA/FILE.BIN", &error), &data, &error));
  EXPECT_EQ(data, m_file_bin);
  ASSERT_TRUE(reader.ReadFile(*reader.LocateFile("data\\sub\\deep.txt", &error), &data, &error));
  EXPECT_EQ(std::string(data.begin(), data.end()), "deep");
  ASSERT_TRUE(reader.ReadFile(*reader.LocateFile("ONE.TXT", &error), &data, &error));
  EXPECT_EQ(data.size(), 1u);
  // The vector still holds the one byte of ONE.TXT, so the read must empty it as well as succeed.
  ASSERT_TRUE(reader.ReadFile(*reader.LocateFile("EMPTY.TXT", &error), &data, &error));
  EXPECT_TRUE(data.empty());

  struct Case
  {
    const char* path;
    const char* error;
  };
  // The version suffix is dropped from stored names but not from the request, so "SYSTEM.CNF;1"
  // finds nothing. "." and ".." do not work as path steps either.
  const Case failures[] = {
    {"SYSTEM.CNF;1", "Path component 'SYSTEM.CNF;1' not found"},
    {"SYSTEM.CNF/X", "Looking for directory 'SYSTEM.CNF' but got file"},
    {".", "Path component '.' not found"},
    {"DATA/..", "Path component '..' not found"},
    {"//", "Empty path component in //"},
  };
  for (const Case& c : failures)
  {
    Error failure;
    EXPECT_FALSE(reader.LocateFile(c.path, &failure).has_value()) << c.path;
    EXPECT_EQ(failure.GetDescription(), c.error);
  }
  Error failure;
  EXPECT_TRUE(reader.GetFilesInDirectory("SYSTEM.CNF", &failure).empty());
  EXPECT_EQ(failure.GetDescription(), "Path 'SYSTEM.CNF' is not a directory, can't list");
  EXPECT_FALSE(reader.ReadFile(*reader.LocateFile("DATA", &error), &data, &failure));
  EXPECT_EQ(failure.GetDescription(), "File is a directory");
}

TEST_F(IsoReaderTest, FindsThePrimaryDescriptorBehindASupplementaryOne)
{
  // xorriso writes the Joliet descriptor after the primary one; swap them.
  std::vector<u8> swapped = m_iso;
  std::swap_ranges(swapped.begin() + 16 * 2048, swapped.begin() + 17 * 2048, swapped.begin() + 17 * 2048);
  // Type 2 marks a supplementary descriptor. This stops the test if xorriso did not write one at
  // sector 17.
  ASSERT_EQ(swapped[16 * 2048], 2);
  std::unique_ptr<CDImage> image = OpenImage(swapped);
  TestSupport::LogRecorder log;
  IsoReader reader;
  Error error;
  ASSERT_TRUE(reader.Open(image.get(), 1, &error)) << error.GetDescription();
  EXPECT_EQ(reader.GetPVDLSN(), 17u);
  EXPECT_TRUE(log.Contains("ISOReader: PVD found at index 1"));
  EXPECT_TRUE(reader.LocateFile("DATA/FILE.BIN", &error).has_value());

  // No descriptor at all.
  std::vector<u8> blank(300 * 2048, 0);
  image = OpenImage(blank);
  EXPECT_FALSE(reader.Open(image.get(), 1, &error));
  EXPECT_EQ(error.GetDescription(), "Failed to find the Primary Volume Descriptor.");
  // The image has no track 2, so the seek fails before a descriptor is read.
  EXPECT_FALSE(reader.Open(image.get(), 2, &error));
  EXPECT_EQ(error.GetDescription(), "Failed to seek to LSN #16");
}

void PutRecord(u8* at, u32 extent, u32 size, bool directory, const std::string& name)
{
  // The record length is rounded up to an even number: 33 + 3 = 36 for "DIR", and 33 + 2 + 1 = 36
  // for "D0". It also tells a reader where the next record starts.
  const u32 length = 33 + static_cast<u32>(name.size()) + ((name.size() & 1) ? 0 : 1);
  at[0] = static_cast<u8>(length);
  for (u32 i = 0; i < 4; i++)
  {
    // Only the little-endian halves of the two both-endian fields are written. The target must be
    // zeroed beforehand, since bytes not set here keep their value.
    at[2 + i] = static_cast<u8>(extent >> (8 * i));
    at[10 + i] = static_cast<u8>(size >> (8 * i));
  }
  at[25] = directory ? 0x02 : 0;
  at[32] = static_cast<u8>(name.size());
  std::memcpy(at + 33, name.data(), name.size());
}

// The file map of a data track of these ISO sectors; empty when it does not open.
IsoReader::FileMap WalkTree(const std::vector<u8>& iso)
{
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("tree.bin"), WrapMode2Form1(iso));
  std::unique_ptr<CDImage> image = CDImage::Open(dir.File("tree.bin").c_str(), false, nullptr);
  IsoReader reader;
  IsoReader::FileMap map;
  if (image && reader.Open(image.get(), 1, nullptr))
    reader.WalkIntoFileMap(&map, "");
  return map;
}

TEST(IsoReaderWalk, StopsDescendingANestedChainAtTheDepthCap)
{
  // Root at LSN 20, then a chain of directories each holding only the next one.
  constexpr u32 chain = 3000;
  std::vector<u8> iso((21 + chain + 1) * 2048, 0);
  u8* pvd = &iso[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  PutRecord(pvd + 156, 20, 2048, true, std::string(1, '\0'));
  // The record at LSN 20 + level points to 21 + level. The last one, at 3020, points to 3021,
  // which stays all zero and so is an empty directory.
  for (u32 level = 0; level <= chain; level++)
    PutRecord(&iso[(20 + level) * 2048], 21 + level, 2048, true, "D" + std::to_string(level));

  const IsoReader::FileMap map = WalkTree(iso);
  // Each level listed adds one entry under its own LSN, so the map size is the number of levels
  // visited. Without a cap it would be 3001.
  EXPECT_EQ(map.size(), IsoReader::MAX_WALK_DEPTH);
  EXPECT_EQ(map.at(21).second, "<DIR> D0");
}

// Two directories of one name: the walk lists each by its own record, so the second's file is
// entered too (looking it up by path would list the first one's again).
TEST(IsoReaderWalk, ListsEachDirectoryByItsOwnRecord)
{
  std::vector<u8> iso(26 * 2048, 0);
  u8* pvd = &iso[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  PutRecord(pvd + 156, 20, 2048, true, std::string(1, '\0'));
  u8* root = &iso[20 * 2048];
  PutRecord(root, 21, 2048, true, "DIR");
  // The first record takes 33 + 3 = 36 bytes with no padding, so the second starts at 36.
  PutRecord(root + 36, 22, 2048, true, "DIR");
  PutRecord(&iso[21 * 2048], 23, 100, false, "ONE.BIN;1");
  PutRecord(&iso[22 * 2048], 24, 100, false, "TWO.BIN;1");

  const IsoReader::FileMap map = WalkTree(iso);
  ASSERT_EQ(map.count(23), 1u);
  EXPECT_EQ(map.at(23).second, "DIR/ONE.BIN");
  ASSERT_EQ(map.count(24), 1u);
  EXPECT_EQ(map.at(24).second, "DIR/TWO.BIN");
}

// A directory whose record claims far more than the track holds: its sectors up to the track's last
// one are read, the lead-out after it is not.
TEST(IsoReaderWalk, ReadsADirectoryRunningPastTheTrackUpToItsLastSector)
{
  std::vector<u8> iso(23 * 2048, 0);
  u8* pvd = &iso[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  // Claims 0xFFFFF000 / 2048 = 2097150 sectors, while the track has only three from LSN 20 on. LSN
  // 21 is all zero, so the scan must pass an empty sector to reach LAST.BIN in 22.
  PutRecord(pvd + 156, 20, 0xFFFFF000u, true, std::string(1, '\0'));
  PutRecord(&iso[20 * 2048], 100, 10, false, "FIRST.BIN;1");
  PutRecord(&iso[22 * 2048], 200, 10, false, "LAST.BIN;1");

  const IsoReader::FileMap map = WalkTree(iso);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(100).second, "FIRST.BIN");
  EXPECT_EQ(map.at(200).second, "LAST.BIN");

  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("tree.bin"), WrapMode2Form1(iso));
  const std::unique_ptr<CDImage> image = CDImage::Open(dir.File("tree.bin").c_str(), false, nullptr);
  ASSERT_NE(image, nullptr);
  IsoReader reader;
  ASSERT_TRUE(reader.Open(image.get(), 1, nullptr));
  const auto last = reader.LocateFile("LAST.BIN", nullptr);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->ExtentLSN(), 200u);
  Error error;
  // A missing name makes the search run through the whole directory. Reaching the track's end must
  // count as not found, not as a read error.
  EXPECT_FALSE(reader.LocateFile("MISSING.BIN", &error).has_value());
  EXPECT_EQ(error.GetDescription(), "Path component 'MISSING.BIN' not found");
}

} // namespace
