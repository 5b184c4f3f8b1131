/*
 * Checks a raw BIN image against positions, tags and Q values worked out by hand, and the sector
 * code against separate arithmetic. The Galois-field helpers build the parity check up from bit
 * operations, so it shares nothing with the generator it judges. BinImageTest writes 1000 sectors
 * tagged with their number in the file and opens them afresh for each test; a sector's first bytes
 * then tell which file sector was read. Other tests cover the choice of reader by extension, its
 * error texts and the splitting of sub-code channels.
 */
#include "cd_image_fixtures.h"

#include "core/cdrom/cd_image.h"
#include "util/cd_sector.h"

#include "common/error.h"
#include "common/progress_callback.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using CDTest::TaggedSectors;

// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1, multiplied bit by bit.
u8 GFMultiply(u8 a, u8 b)
{
  u8 result = 0;
  while (b)
  {
    if (b & 1)
      result ^= a;
    // Doubles a, folding the bit that falls off the top back in as 0x1D. For 0x80 times 2 the
    // first pass adds nothing and turns a into 0x1D, and the second adds that to the result.
    a = static_cast<u8>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    b >>= 1;
  }
  return result;
}

u8 GFPower(u32 exponent)
{
  u8 value = 1;
  for (u32 i = 0; i < exponent; i++)
    value = GFMultiply(value, 2);
  return value;
}

// Both syndromes of one RSPC code word: the plain sum and the sum weighted by alpha^(n-1-i).
bool SyndromesAreZero(const std::vector<u8>& word)
{
  u8 s0 = 0;
  u8 s1 = 0;
  const u32 n = static_cast<u32>(word.size());
  for (u32 i = 0; i < n; i++)
  {
    s0 ^= word[i];
    // The last byte has weight 1 and the first alpha^(n-1). A single wrong byte already makes s0
    // non-zero, whatever its place.
    s1 ^= GFMultiply(word[i], GFPower(n - 1 - i));
  }
  return s0 == 0 && s1 == 0;
}

// Checks every P and Q code word of a sector, the way ECMA-130 Annex A lays them out over the
// 16-bit words from byte 12 (the header counting as zero in Mode 2).
bool ParityIsConsistent(std::array<u8, 2352> sector)
{
  // The sector was passed by value, so clearing the header here leaves the caller's copy intact.
  if (sector[15] == 2)
    std::fill(sector.begin() + 12, sector.begin() + 16, 0);
  const u8* base = sector.data() + 12;
  // P words: major >> 1 picks one of 43 columns and major & 1 the byte within the 16-bit word. The
  // 26 rows include the two parity rows, so the highest byte read is 2 * (42 + 43 * 25) + 1 =
  // 2235.
  for (u32 major = 0; major < 86; major++)
  {
    std::vector<u8> word;
    for (u32 m = 0; m < 26; m++)
      word.push_back(base[2 * ((major >> 1) + 43 * m) + (major & 1)]);
    if (!SyndromesAreZero(word))
      return false;
  }
  // Q words run diagonally: 88 bytes is one row of 86 plus one word, wrapping at 2236. Their two
  // parity bytes lie behind the P area, the last at 2236 + 52 + 51 = 2339, the end of the sector.
  for (u32 major = 0; major < 52; major++)
  {
    std::vector<u8> word;
    for (u32 m = 0; m < 43; m++)
      word.push_back(base[((major >> 1) * 86 + (major & 1) + 88 * m) % 2236]);
    word.push_back(base[2236 + major]);
    word.push_back(base[2236 + 52 + major]);
    if (!SyndromesAreZero(word))
      return false;
  }
  return true;
}

std::string OpenError(const std::string& path)
{
  Error error;
  EXPECT_EQ(CDImage::Open(path.c_str(), false, &error), nullptr);
  return error.GetDescription();
}

class BinImageTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The extra dot matters: the title test expects "disc.one", so only the last extension may be
    // removed.
    m_path = m_dir.File("disc.one.bin");
    CDTest::WriteFile(m_path, TaggedSectors(0, 1000, CDImage::RAW_SECTOR_SIZE));
    Error error;
    m_image = CDImage::Open(m_path.c_str(), false, &error);
    ASSERT_NE(m_image, nullptr) << error.GetDescription();
  }

  // Uses EXPECT because the ASSERT macros need a function that returns void.
  u32 ReadTagAt(u32 lba)
  {
    std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
    EXPECT_TRUE(m_image->Seek(lba));
    EXPECT_TRUE(m_image->ReadRawSector(sector.data(), nullptr));
    return CDTest::ReadTag(sector.data());
  }

  TestSupport::TempDir m_dir;
  std::string m_path;
  // Declared after m_dir and therefore destroyed before it, so the image is gone while the
  // directory object still exists.
  std::unique_ptr<CDImage> m_image;
};

TEST(CDImageChecksums, CheckValuesOfTheSectorCodes)
{
  const char* text = "123456789";
  // The length 9 leaves out the string's terminator, as the published check values for "123456789"
  // require.
  EXPECT_EQ(CDImage::SubChannelQ::ComputeCRC(reinterpret_cast<const u8*>(text), 9), 0xCE3C);
  EXPECT_EQ(CDSector::ComputeEDC(text, 9), 0x6EC2EDC4u);
}

TEST(CDImageChecksums, GeneratedParityHasZeroSyndromes)
{
  for (const u8 mode : {1, 2})
  {
    std::array<u8, 2352> sector{};
    CDTest::FillTagged(sector.data() + 16, 1234 + mode, 2336);
    if (mode == 1)
    {
      CDSector::BuildMode1Sector(sector.data(), 4567);
    }
    else
    {
      // A Mode 2 sub-header is stored twice, so bytes 16 to 19 are made equal to bytes 20 to 23
      // before the sector is built.
      sector[18] = sector[22] = CDSector::SUBMODE_DATA;
      sector[16] = sector[20];
      sector[17] = sector[21];
      sector[19] = sector[23];
      CDSector::BuildMode2FormSector(sector.data(), 4567);
    }
    EXPECT_EQ(sector[15], mode);
    EXPECT_TRUE(ParityIsConsistent(sector)) << "mode " << int(mode);
    // Flipping one covered bit shows that the checker can fail, so the pass above means something.
    sector[100] ^= 1;
    EXPECT_FALSE(ParityIsConsistent(sector)) << "mode " << int(mode);
  }
}

TEST_F(BinImageTest, LayoutOfARawFile)
{
  EXPECT_EQ(m_image->GetLBACount(), 1000u);
  ASSERT_EQ(m_image->GetTrackCount(), 1u);
  EXPECT_EQ(m_image->GetTrackStartPosition(1), 150u);
  EXPECT_EQ(m_image->GetTrackLength(1), 1000u);
  EXPECT_EQ(m_image->GetTrackMode(1), CDImage::TrackMode::Mode2Raw);
  // The last index is the lead-out, which starts after 150 pregap sectors and 1000 file sectors.
  EXPECT_EQ(m_image->GetIndex(m_image->GetIndexCount() - 1).start_lba_on_disc, 1150u);
  EXPECT_EQ(m_image->GetPositionOnDisc(), 150u);
  EXPECT_EQ(m_image->GetSizeOnDisk(), 1000 * 2352);
  // The pregap reads the file's first sectors, and so does index 1.
  EXPECT_EQ(ReadTagAt(0), 0u);
  EXPECT_EQ(ReadTagAt(149), 149u);
  EXPECT_EQ(ReadTagAt(150), 0u);
  EXPECT_EQ(ReadTagAt(1149), 999u);
  EXPECT_EQ(m_image->GetMetadata("title"), "disc.one");
}

TEST_F(BinImageTest, SequentialReadsCrossIndicesWithoutSeeking)
{
  ASSERT_TRUE(m_image->Seek(148));
  std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
  const u32 expected_tags[] = {148, 149, 0, 1};
  for (u32 i = 0; i < 4; i++)
  {
    CDImage::SubChannelQ q;
    ASSERT_TRUE(m_image->ReadRawSector(sector.data(), &q));
    EXPECT_EQ(CDTest::ReadTag(sector.data()), expected_tags[i]);
    // A read leaves the position one past its sector, so after the first read at 148 it is 149.
    EXPECT_EQ(m_image->GetPositionOnDisc(), 149 + i);
  }
  EXPECT_EQ(m_image->GetCurrentIndexNumber(), 1u);
  EXPECT_EQ(m_image->GetPositionInTrack(), 2u);
}

TEST_F(BinImageTest, GeneratedQCountsDownThroughThePregap)
{
  struct Case
  {
    u32 lba;
    u8 track, index, rel_m, rel_s, rel_f, abs_m, abs_s, abs_f;
  };
  // Times are in BCD. At LBA 0 there are 149 frames left before index 1, or 1 second and 74
  // frames; at 1149 the track time is 999 frames, or 13:24, and the disc time 15:24.
  const Case cases[] = {
    {0, 0x01, 0x00, 0x00, 0x01, 0x74, 0x00, 0x00, 0x00},    {149, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x74},
    {150, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00},  {1149, 0x01, 0x01, 0x00, 0x13, 0x24, 0x00, 0x15, 0x24},
    {1150, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x25}, {1151, 0xAA, 0x00, 0x00, 0x00, 0x01, 0x00, 0x15, 0x26},
  };
  for (const Case& c : cases)
  {
    ASSERT_TRUE(m_image->Seek(c.lba));
    std::array<u8, CDImage::RAW_SECTOR_SIZE> sector;
    CDImage::SubChannelQ q;
    ASSERT_TRUE(m_image->ReadRawSector(sector.data(), &q));
    const std::array<u8, 10> expected = {0x40, c.track, c.index, c.rel_m, c.rel_s, c.rel_f, 0, c.abs_m, c.abs_s, c.abs_f};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), q.data.begin())) << "LBA " << c.lba;
    EXPECT_TRUE(q.IsCRCValid());
    for (u32 byte = 0; byte < 10; byte++)
    {
      CDImage::SubChannelQ damaged = q;
      // One flipped bit in any of the ten covered bytes has to break the CRC.
      damaged.data[byte] ^= 0x10;
      EXPECT_FALSE(damaged.IsCRCValid()) << "byte " << byte;
    }
    if (c.track == 0xAA)
    {
      EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [](u8 b) { return b == 0xAA; }));
    }
  }
}

TEST_F(BinImageTest, SeekPastTheLeadOutKeepsThePosition)
{
  ASSERT_TRUE(m_image->Seek(500));
  // The lead-out is 6750 sectors long, so 7899 is the last valid position and 7900 is refused.
  EXPECT_FALSE(m_image->Seek(1150 + 6750));
  EXPECT_EQ(m_image->GetPositionOnDisc(), 500u);
  ASSERT_TRUE(m_image->Seek(1150 + 6749));
  // Null pointers skip the output but the read still moves on, which is why the next one finds the
  // end.
  EXPECT_TRUE(m_image->ReadRawSector(nullptr, nullptr));
  EXPECT_FALSE(m_image->ReadRawSector(nullptr, nullptr));
  EXPECT_FALSE(m_image->SeekToTrackMSF(1, CDImage::Position::FromLBA(1000)));
  EXPECT_FALSE(m_image->SeekToTrackMSF(2, CDImage::Position{0, 0, 0}));
}

TEST_F(BinImageTest, MemoryCopyReadsLikeItsSource)
{
  struct Progress : ProgressCallback
  {
    u32 last_value = 0;
    void SetProgressValue(u32 value) override { last_value = value; ProgressCallback::SetProgressValue(value); }
  } progress;
  std::unique_ptr<CDImage> copy = CDImage::CreateMemoryImage(m_image.get(), &progress);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsPrecached());
  // The range counts pregap and file sectors, 150 + 1000, while the last value reported is the
  // index of the final sector.
  EXPECT_EQ(progress.GetProgressRange(), 1150u);
  EXPECT_EQ(progress.last_value, 1149u);
  EXPECT_EQ(copy->GetLBACount(), 1000u);
  EXPECT_EQ(copy->GetFileName(), m_path);
  for (const u32 lba : {0u, 149u, 150u, 1149u})
  {
    std::array<u8, CDImage::RAW_SECTOR_SIZE> a, b;
    ASSERT_TRUE(m_image->Seek(lba) && m_image->ReadRawSector(a.data(), nullptr));
    ASSERT_TRUE(copy->Seek(lba) && copy->ReadRawSector(b.data(), nullptr));
    EXPECT_EQ(a, b) << "LBA " << lba;
  }
}

TEST(CDImageOpen, ChoosesTheReaderByExtension)
{
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("GAME.BIN"), TaggedSectors(0, 10, 2352));
  Error error;
  EXPECT_NE(CDImage::Open(dir.File("GAME.BIN").c_str(), false, &error), nullptr) << error.GetDescription();

  EXPECT_EQ(OpenError(dir.File("noextension")), "Invalid filename: 'noextension'");
  EXPECT_EQ(OpenError(dir.File("image.xyz")), "Unknown extension '.xyz' from filename 'image.xyz'");
  // A backslash is an ordinary byte of a file name: a drive path is one name with an unknown extension.
  EXPECT_EQ(OpenError("\\\\.\\D:"), "Unknown extension '.\\D:' from filename '\\\\.\\D:'");
  // Only the front part is compared, because the system's own reason follows it.
  EXPECT_NE(OpenError(dir.File("missing.bin")).find("Failed to open binfile 'missing.bin': "), std::string::npos);
  // Shorter than one sector: nothing to position on.
  CDTest::WriteFile(dir.File("short.iso"), TaggedSectors(0, 1, 2000));
  EXPECT_EQ(CDImage::Open(dir.File("short.iso").c_str(), false, nullptr), nullptr);
}

TEST(CDImageSubcode, DeinterleavesEachChannel)
{
  std::array<u8, 96> channels;
  for (u32 i = 0; i < 96; i++)
    channels[i] = static_cast<u8>(i * 37 + 11);
  // Interleave by the definition: bit 7-c of byte j*8+k is bit 7-k of channel c's byte j.
  std::array<u8, 96> interleaved{};
  for (u32 bit = 0; bit < 96 * 8; bit++)
  {
    // Each channel has 96 bits, or 12 bytes. Bit 100 gives c = 1, j = 0 and k = 4, so bit 3 of
    // channels[12] goes to bit 6 of interleaved[4].
    const u32 c = bit / 96, j = (bit / 8) % 12, k = bit % 8;
    if (channels[c * 12 + j] & (0x80 >> k))
      interleaved[j * 8 + k] |= static_cast<u8>(0x80 >> c);
  }
  std::array<u8, 96> out;
  CDImage::DeinterleaveSubcode(interleaved.data(), out.data());
  EXPECT_EQ(out, channels);
}

} // namespace
