/*
 * Builds small ECM and MDS/MDF images, opens them through CDImage and compares track layout,
 * sector bytes and error texts with what went in. MixedSectors supplies the reference sectors for
 * the ECM tests, while the MDS tests fill the data file with tagged sectors, so a wrong offset
 * shows up as a wrong tag. Files are opened through OpenImage, which also hands back the error
 * text; the last test instead feeds memory streams straight to the format readers. The rejection
 * tests reuse one path and rewrite the file before each open.
 */
#include "cd_image_fixtures.h"
#include "disc_image_builders.h"

#include "core/cdrom/cd_image.h"
#include "util/cd_sector.h"

#include "common/error.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

using CDTest::EcmWriter;
using CDTest::MdsTrack;
using CDTest::BuildMds;

using Sector = std::array<u8, 2352>;

// The error text is overwritten on every call, on success too, so a message from an earlier case
// cannot satisfy a later check.
std::unique_ptr<CDImage> OpenImage(const std::string& path, std::string* error_text = nullptr)
{
  Error error;
  std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), false, &error);
  if (error_text)
    *error_text = error.GetDescription();
  return image;
}

// Sectors 0 and 1 are mode 1, 2 and 3 are mode 2 form 1, 4 is form 2 and 5 has no sector
// structure. Each has its own tag, so two swapped sectors do not compare equal.
std::vector<Sector> MixedSectors()
{
  std::vector<Sector> sectors(6);
  for (u32 i = 0; i < sectors.size(); i++)
  {
    Sector& s = sectors[i];
    s.fill(0);
    CDTest::FillTagged(s.data() + 24, 500 + i, 2324);
    if (i < 2)
    {
      CDSector::BuildMode1Sector(s.data(), 150 + i);
    }
    else if (i < 5)
    {
      // The mode 2 sub-header is stored twice, at bytes 16-19 and 20-23, so both copies get the
      // same submode and file number. The builder is given no form argument, so these bytes must
      // be in place before it runs.
      s[18] = s[22] = (i == 4) ? CDSector::SUBMODE_FORM2 : CDSector::SUBMODE_DATA;
      s[16] = s[20] = 1;
      CDSector::BuildMode2FormSector(s.data(), 150 + i);
    }
    else
    {
      CDTest::FillTagged(s.data(), 900, 2352);
    }
  }
  return sectors;
}

TEST(EcmImageTest, RebuildsEverySectorByteForByte)
{
  TestSupport::TempDir dir;
  const std::vector<Sector> sectors = MixedSectors();
  EcmWriter writer;
  writer.Mode1(sectors[0]);
  writer.Mode1(sectors[1]);
  writer.Mode2(sectors[2], false);
  writer.Mode2(sectors[3], false);
  writer.Mode2(sectors[4], true);
  writer.Raw(sectors[5].data(), 2352);
  CDTest::WriteFile(dir.File("game.ecm"), writer.Finish());

  std::string error;
  std::unique_ptr<CDImage> image = OpenImage(dir.File("game.ecm"), &error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(image->GetTrackCount(), 1u);
  EXPECT_EQ(image->GetTrackStartPosition(1), 150u);
  EXPECT_EQ(image->GetLBACount(), 6u);
  // Backwards and forwards, so both buffer hits and misses are read.
  for (const u32 i : {0u, 1u, 2u, 5u, 4u, 3u, 0u})
  {
    Sector sector;
    ASSERT_TRUE(image->Seek(150 + i));
    ASSERT_TRUE(image->ReadRawSector(sector.data(), nullptr)) << i;
    EXPECT_EQ(sector, sectors[i]) << "sector " << i;
    // LBAs 0-149 also map onto the file from its start, so LBA 3 and LBA 153 both give sector 3.
    ASSERT_TRUE(image->Seek(i));
    ASSERT_TRUE(image->ReadRawSector(sector.data(), nullptr));
    EXPECT_EQ(sector, sectors[i]) << "pregap sector " << i;
  }
  // Past the decoded data: the pregap index reaches sectors the file does not hold.
  Sector sector;
  // LBA 6 is inside the 150-sector pregap, so the seek succeeds, but the file ends after sector 5
  // and the read must fail.
  ASSERT_TRUE(image->Seek(6));
  EXPECT_FALSE(image->ReadRawSector(sector.data(), nullptr));
}

TEST(EcmImageTest, RejectsDamagedFiles)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("bad.ecm");
  std::string error;

  CDTest::WriteFile(path, std::vector<u8>{});
  EXPECT_EQ(OpenImage(path, &error), nullptr);
  EXPECT_NE(error.find("errno"), std::string::npos) << error;

  CDTest::WriteFile(path, EcmWriter().Finish());
  EXPECT_EQ(OpenImage(path, &error), nullptr);
  EXPECT_EQ(error, "No data in image '" + path + "'");

  CDTest::WriteFile(path, std::vector<u8>{'E', 'C', 'N', 0, 0});
  EXPECT_EQ(OpenImage(path, &error), nullptr);
  EXPECT_EQ(error, "Failed to read/invalid header");

  // A mode 1 chunk of 3 sectors with the data of one.
  const std::vector<Sector> sectors = MixedSectors();
  EcmWriter short_writer;
  short_writer.Mode1(sectors[0]);
  std::vector<u8> bytes = short_writer.Finish();
  // Byte 4 is the first chunk header, right after the four signature bytes. Its low two bits are
  // the type and the count minus one starts at bit 2, so 1 | (2 << 2) = 9 means type 1 and three
  // sectors.
  bytes[4] = static_cast<u8>(1 | (2 << 2));
  CDTest::WriteFile(path, bytes);
  EXPECT_EQ(OpenImage(path, &error), nullptr);
  EXPECT_EQ(error, "Out of file bounds after 2 chunks");

  // Under one sector of data: no message.
  EcmWriter tiny;
  std::vector<u8> raw(1000, 7);
  tiny.Raw(raw.data(), 1000);
  CDTest::WriteFile(path, tiny.Finish());
  EXPECT_EQ(OpenImage(path, &error), nullptr);
  EXPECT_EQ(error, "");

  // Ten sectors and 100 bytes: ten sectors and a warning.
  TestSupport::LogRecorder log;
  EcmWriter misaligned;
  std::vector<u8> big(2352 * 10 + 100, 3);
  // The first chunk ends inside a sector, 5000 = 2 * 2352 + 296, so sector 2 has to be joined from
  // both chunks. The total of 23620 leaves 100 bytes over after ten sectors.
  misaligned.Raw(big.data(), 5000);
  misaligned.Raw(big.data(), static_cast<u32>(big.size() - 5000));
  CDTest::WriteFile(path, misaligned.Finish());
  std::unique_ptr<CDImage> image = OpenImage(path, &error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(image->GetLBACount(), 10u);
  EXPECT_TRUE(log.Contains("ECM image is misaligned with offset 23620"));

  // A truncated file fails with a reason unless only the trailing checksum went, which leaves every
  // sector intact; a flipped bit either fails with a reason, or damages no more than one sector.
  EcmWriter full;
  full.Mode1(sectors[0]);
  full.Mode2(sectors[2], false);
  const std::vector<u8> good = full.Finish();
  std::mt19937 random(5);
  // Rounds below good.size() cut the file to that many bytes; the 400 after them flip one bit
  // each. The fixed seed makes a failing round repeatable.
  for (u32 round = 0; round < good.size() + 400; round++)
  {
    std::vector<u8> damaged = good;
    if (round < good.size())
      damaged.resize(round);
    else
      damaged[random() % damaged.size()] ^= static_cast<u8>(1u << (random() % 8));
    CDTest::WriteFile(path, damaged);
    std::unique_ptr<CDImage> opened = OpenImage(path, &error);
    if (!opened)
    {
      EXPECT_FALSE(error.empty()) << "refused without a reason, round " << round;
      continue;
    }
    const bool truncated = round < good.size();
    const u32 count = opened->GetLBACount();
    EXPECT_TRUE(count == 1 || count == 2) << count << " sectors, round " << round;
    // A missing sector counts as damaged, so an image of one sector starts at 1. The min keeps the
    // subtraction from wrapping when the count is too large, since the EXPECT above does not end
    // the round.
    u32 damaged_sectors = 2 - std::min(count, 2u);
    Sector sector;
    for (u32 lba = 0; lba < std::min(count, 2u); lba++)
    {
      ASSERT_TRUE(opened->Seek(150 + lba));
      ASSERT_TRUE(opened->ReadRawSector(sector.data(), nullptr));
      // The file holds sectors[0] and sectors[2], so the index 0 or 1 is doubled to find the
      // reference.
      damaged_sectors += (sector != sectors[lba * 2]);
    }
    EXPECT_LE(damaged_sectors, truncated ? 0u : 1u) << "round " << round;
  }
}

TEST(MdsImageTest, LaysOutTracksFromTheDescriptor)
{
  TestSupport::TempDir dir;
  // Track 1: 100 sectors of 2352 bytes. Track 2: audio of 2448-byte sectors, pregap stored.
  std::vector<u8> mdf = CDTest::TaggedSectors(0, 100, 2352);
  const u32 track2_offset = static_cast<u32>(mdf.size());
  // Each stored sector has 96 more bytes after its 2352 bytes of audio, so the reader must step by
  // 2448 and return only the first 2352.
  for (u32 i = 0; i < 200; i++)
  {
    const std::vector<u8> sector = CDTest::TaggedSectors(1000 + i, 1, 2448);
    mdf.insert(mdf.end(), sector.begin(), sector.end());
  }
  CDTest::WriteFile(dir.File("disc.mdf"), mdf);
  // Track 2 starts at 00:05:25, which is 5 * 75 + 25 = LBA 400. Its 150 pregap sectors fill LBAs
  // 250-399 right after track 1, and its 50 sectors end at 449, which gives the count of 450.
  CDTest::WriteFile(dir.File("disc.mds"), BuildMds({{0xAA, 0, 0x01, {0, 2, 0}, 150, 100, 0},
                                                    {0xA9, 8, 0x02, {0, 5, 25}, 150, 50, track2_offset}},
                                                   3, 2));
  std::string error;
  std::unique_ptr<CDImage> image = OpenImage(dir.File("disc.mds"), &error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_EQ(image->GetTrackCount(), 2u);
  EXPECT_EQ(image->GetTrack(1).start_lba, 150u);
  EXPECT_EQ(image->GetTrack(2).start_lba, 400u);
  EXPECT_EQ(image->GetTrackMode(2), CDImage::TrackMode::Audio);
  EXPECT_EQ(image->GetLBACount(), 450u);

  const auto read = [&image](u32 lba) {
    Sector sector{};
    EXPECT_TRUE(image->Seek(lba) && image->ReadRawSector(sector.data(), nullptr)) << lba;
    return sector;
  };
  EXPECT_EQ(read(0)[50], 0);
  EXPECT_TRUE(CDTest::IsTagged(read(150).data(), 0, 2352));
  EXPECT_TRUE(CDTest::IsTagged(read(250).data(), 1000, 2352));
  EXPECT_TRUE(CDTest::IsTagged(read(400).data(), 1150, 2352));
  EXPECT_TRUE(CDTest::IsTagged(read(449).data(), 1199, 2352));
  EXPECT_EQ(image->GetSizeOnDisk(), static_cast<s64>(mdf.size()));

  // Without a pregap no index holds LBAs 0-149.
  CDTest::WriteFile(dir.File("disc.mds"), BuildMds({{0xAA, 0, 0x01, {0, 2, 0}, 0, 100, 0}}, 0, 1));
  image = OpenImage(dir.File("disc.mds"), &error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_FALSE(image->Seek(10));
}

TEST(MdsImageTest, RejectsBadDescriptors)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("disc.mds");
  CDTest::WriteFile(dir.File("disc.mdf"), CDTest::TaggedSectors(0, 20, 2352));
  struct Case
  {
    std::vector<u8> mds;
    std::string error;
  };
  std::vector<u8> wrong_signature = BuildMds({{0xAA, 0, 0x01, {0, 2, 0}, 0, 10, 0}}, 0, 1);
  wrong_signature[0] = 'X';
  std::vector<u8> bad_session = wrong_signature;
  bad_session[0] = 'M';
  bad_session[80] = 0xF0;
  // Each descriptor has to get past the checks that come before the one it names. 83 bytes end
  // just short of the four-byte session offset at 80-83; 00:01:00 is LBA 75, less than the pregap
  // of 100; a count of 2 with one track block runs off the end.
  const Case cases[] = {
    {std::vector<u8>(83, 0), "Failed to read mds file '" + path + "'"},
    {wrong_signature, "Incorrect signature in 'disc.mds'"},
    {bad_session, "Invalid session offset in 'disc.mds'"},
    {BuildMds({{0xAA, 0, 0x01, {0, 2, 0}, 0, 10, 0}}, 0, 100), "Invalid track count/block offset 100/112 in 'disc.mds'"},
    {BuildMds({{0xAA, 0, 0x02, {0, 2, 0}, 0, 10, 0}}, 0, 1), "Unexpected track number 0x02 in track 1"},
    {BuildMds({{0xAA, 0, 0x01, {0, 1, 0}, 100, 10, 0}}, 0, 1), "Track pregap 100 is too large for start lba 75"},
    {BuildMds({{0xAA, 0, 0x01, {0, 2, 0}, 0, 10, 0}}, 0, 2), "End of file in 'disc.mds' at track 2"},
    {BuildMds({}, 1, 0), "File 'disc.mds' contains no tracks"},
  };
  for (const Case& c : cases)
  {
    CDTest::WriteFile(path, c.mds);
    std::string error;
    EXPECT_EQ(OpenImage(path, &error), nullptr) << c.error;
    EXPECT_EQ(error, c.error);
  }

  // A point of 0x10 is track 10.
  std::vector<MdsTrack> ten;
  // Track t starts at 2 * t seconds, and all ten tracks share the same ten sectors of the data
  // file.
  for (u8 t = 1; t <= 10; t++)
    ten.push_back({0xAA, 0, CDImage::BinaryToBCD(t), {0, static_cast<u8>(2 * t), 0}, 0, 10, 0});
  CDTest::WriteFile(path, BuildMds(ten, 0, 10));
  EXPECT_NE(OpenImage(path), nullptr);

  // Without its data file the descriptor fails on that, whatever its signature.
  TestSupport::TempDir lonely;
  CDTest::WriteFile(lonely.File("x.mds"), wrong_signature);
  std::string error;
  EXPECT_EQ(OpenImage(lonely.File("x.mds"), &error), nullptr);
  EXPECT_EQ(error.rfind("Failed to open mdf file 'x.mdf': ", 0), 0u) << error;
}

TEST(MdsImageTest, ReadersRunOnMemoryStreams)
{
  // As a fuzzer drives them: no files, fmemopen streams only.
  const std::vector<Sector> sectors = MixedSectors();
  EcmWriter writer;
  writer.Mode1(sectors[0]);
  writer.Mode2(sectors[2], false);
  std::vector<u8> ecm = writer.Finish();
  // fmemopen reads from the given buffer without copying it, so ecm must stay alive and unchanged
  // while the image reads.
  std::unique_ptr<CDImage> image =
    CDImage::OpenEcmImage(fmemopen(ecm.data(), ecm.size(), "rb"), "memory.ecm", nullptr);
  ASSERT_NE(image, nullptr);
  Sector sector;
  ASSERT_TRUE(image->Seek(151) && image->ReadRawSector(sector.data(), nullptr));
  EXPECT_EQ(sector, sectors[2]);

  std::vector<u8> mds = BuildMds({{0xAA, 0, 0x01, {0, 2, 0}, 150, 10, 0}}, 0, 1);
  std::vector<u8> mdf = CDTest::TaggedSectors(0, 10, 2352);
  image = CDImage::OpenMdsImage(fmemopen(mds.data(), mds.size(), "rb"), fmemopen(mdf.data(), mdf.size(), "rb"),
                                "memory.mds", nullptr);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->Seek(159) && image->ReadRawSector(sector.data(), nullptr));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 9, 2352));
}

} // namespace
