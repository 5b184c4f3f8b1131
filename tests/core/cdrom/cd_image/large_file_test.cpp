// Images past the 32-bit boundaries, as sparse files that take no disk space.
#include "cd_image_fixtures.h"

#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace {

// 5368709120 bytes, past both 2^31 and 2^32, so an offset cut to 32 bits lands on the wrong
// sector.
constexpr u64 FIVE_GIB = 5ull << 30;

// A failed ASSERT returns from this helper alone; the calling test runs on.
void WriteAt(int fd, u64 offset, const std::vector<u8>& data)
{
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(data.size()));
}

TEST(LargeImageTest, RawSectorsBeyondFourGiBAreReadAtTheirOffset)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("big.bin");
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(FIVE_GIB)), 0);
  const u32 sectors = static_cast<u32>(FIVE_GIB / 2352);
  WriteAt(fd, static_cast<u64>(sectors - 1) * 2352, CDTest::TaggedSectors(sectors - 1, 1, 2352));
  // Byte 2352000000 lies between 2^31 and 2^32, so it catches signed 32-bit offsets, while the
  // last sector, at 5368705776, catches unsigned ones.
  WriteAt(fd, 1000000ull * 2352, CDTest::TaggedSectors(1000000, 1, 2352));
  close(fd);

  for (const char* sheet : {"", "FILE big.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n"})
  {
    std::string open_path = path;
    // With sheet text, a cue sheet naming the same file is opened instead of the .bin, so both
    // routes must reach the same offsets.
    if (*sheet)
    {
      open_path = dir.File("big.cue");
      CDTest::WriteText(open_path, sheet);
    }
    Error error;
    std::unique_ptr<CDImage> image = CDImage::Open(open_path.c_str(), false, &error);
    ASSERT_NE(image, nullptr) << error.GetDescription();
    std::array<u8, 2352> sector;
    for (const u32 file_sector : {1000000u, sectors - 1})
    {
      ASSERT_TRUE(image->Seek(150 + file_sector));
      ASSERT_TRUE(image->ReadRawSector(sector.data(), nullptr));
      EXPECT_TRUE(CDTest::IsTagged(sector.data(), file_sector, 2352)) << open_path << " " << file_sector;
    }
  }
}

TEST(LargeImageTest, EcmImagesPastFourGiBAreRefused)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("big.ecm");
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Three raw chunks of 0x7FFFFFFF, 0x7FFFFFFF and 100 bytes: the decoded image passes 4 GiB.
  const std::vector<u8> big_chunk = {0xF8, 0xFF, 0xFF, 0xFF, 0x1F}; // N = 0x7FFFFFFE, type 0
  u64 offset = 0;
  WriteAt(fd, offset, {'E', 'C', 'M', 0});
  offset += 4;
  for (int i = 0; i < 2; i++)
  {
    WriteAt(fd, offset, big_chunk);
    // Skipping the payload instead of writing it leaves a hole that reads as zeros.
    offset += big_chunk.size() + 0x7FFFFFFFull;
  }
  // A count is stored less one: 99 splits into 3 in the low five bits and 3 above them (3 + 3 *
  // 32), giving 100 bytes. The total is 2 * 0x7FFFFFFF + 100 = 4294967394, just 98 over 4 GiB.
  WriteAt(fd, offset, {static_cast<u8>(0x80 | (99 & 0x1F) << 2), static_cast<u8>(99 >> 5)});
  offset += 2 + 100;
  // A stored count of 0xFFFFFFFF, built from 5 + 7 + 7 + 7 + 6 bits, ends the chunk list.
  WriteAt(fd, offset, {0xFC, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0});
  close(fd);

  Error error;
  EXPECT_EQ(CDImage::Open(path.c_str(), false, &error), nullptr);
  EXPECT_NE(error.GetDescription().find("4 GiB"), std::string::npos) << error.GetDescription();
}

} // namespace
