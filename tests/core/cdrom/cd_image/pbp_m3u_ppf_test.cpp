/*
 * Builds small PBP containers, M3U playlists and PPF patches, opens them as disc images and checks
 * which sectors come back. Images are opened through OpenImage or straight from memory streams,
 * then read with ReadLBA. Fixture sectors carry their number as a tag, so a read proves which
 * sector was delivered: past the pregap, LBA n holds file sector n - 150. Discs in one set start
 * their tags at different bases, which shows whether a switch took effect or the old disc stayed.
 * Refused files are told apart by their error text or by the recorded log.
 */
#include "cd_image_fixtures.h"
#include "disc_image_builders.h"

#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "support/chd_writer.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sys/stat.h>
#include <variant>

namespace {

using CDTest::Put32;
using CDTest::BuildPbpDisc;
using CDTest::BuildPbp;
using CDTest::SfoValue;
using CDTest::GOOD_SFO;

using Sector = std::array<u8, 2352>;

std::unique_ptr<CDImage> OpenImage(const std::string& path, std::string* error_text = nullptr, bool patches = false)
{
  Error error;
  std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), patches, &error);
  if (error_text)
    *error_text = error.GetDescription();
  return image;
}

// False can come from the seek or from the read; the read is not tried once the seek has failed.
bool ReadLBA(CDImage* image, u32 lba, Sector* sector)
{
  return image->Seek(lba) && image->ReadRawSector(sector->data(), nullptr);
}

TEST(PbpImageTest, ReadsTracksAndBlocks)
{
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("game.pbp"), BuildPbp(GOOD_SFO, {BuildPbpDisc(0, false, 3)}, false));
  TestSupport::LogRecorder log;
  std::string error;
  std::unique_ptr<CDImage> image = OpenImage(dir.File("game.pbp"), &error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_EQ(image->GetTrackCount(), 2u);
  EXPECT_EQ(image->GetTrack(1).start_lba, 150u);
  // Track lengths include the pregap: track 1 is 150 + 30 = 180 and track 2, whose pregap starts
  // at LBA 180, is 10 + 10 = 20. Together they make the 200 of GetLBACount.
  EXPECT_EQ(image->GetTrackLength(1), 180u);
  EXPECT_EQ(image->GetTrack(2).start_lba, 190u);
  EXPECT_EQ(image->GetTrackMode(2), CDImage::TrackMode::Audio);
  EXPECT_EQ(image->GetTrackLength(2), 20u);
  EXPECT_EQ(image->GetLBACount(), 200u);
  EXPECT_FALSE(image->HasSubImages());
  EXPECT_EQ(image->GetMetadata("title"), "Alpha");
  // The index counts from 0 and the title from 1, so index 1 reads as disc 2. The title is made up
  // from the index even though this file holds a single disc.
  EXPECT_EQ(image->GetSubImageMetadata(1, "title"), "Alpha (Disc 2)");

  Sector sector;
  // Three blocks of 16 sectors hold file sectors 0 to 47, which are LBAs 150 to 197. LBA 198 needs
  // sector 48, the first of block 3, and must fail although the track layout runs on to LBA 200.
  for (u32 lba = 150; lba < 198; lba++)
  {
    ASSERT_TRUE(ReadLBA(image.get(), lba, &sector)) << lba;
    EXPECT_TRUE(CDTest::IsTagged(sector.data(), lba - 150, 2352)) << lba;
  }
  // Inside the pregap the LBA is the file sector itself, without the shift by 150: LBA 5 and LBA
  // 155 deliver the same sector.
  ASSERT_TRUE(ReadLBA(image.get(), 5, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 5, 2352));
  EXPECT_FALSE(ReadLBA(image.get(), 198, &sector));
  EXPECT_TRUE(log.Contains("Invalid block 3 requested"));
}

TEST(PbpImageTest, ReadsFromAMemoryStream)
{
  std::vector<u8> pbp = BuildPbp(GOOD_SFO, {BuildPbpDisc(0, false)}, false);
  // fmemopen reads from the caller's buffer, so pbp has to outlive the image and must not be
  // resized while it is open. The same goes for patch below.
  std::unique_ptr<CDImage> image = CDImage::OpenPBPImage(fmemopen(pbp.data(), pbp.size(), "rb"), "memory.pbp", nullptr);
  ASSERT_NE(image, nullptr);
  Sector sector;
  ASSERT_TRUE(ReadLBA(image.get(), 170, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 20, 2352));

  std::vector<u8> patch = {'P', 'P', 'F', '1'};
  patch.resize(56, 0);
  // One record: offset 40 in four bytes, low byte first, then length 1 and the new byte 0x77.
  // Offsets count from the start of the data track, so this is byte 40 of LBA 150.
  patch.insert(patch.end(), {40, 0, 0, 0, 1, 0x77});
  // The open image is moved into the overlay and the result takes its place, so later reads pass
  // through the patch.
  image = CDImage::OverlayPPFPatch(fmemopen(patch.data(), patch.size(), "rb"), "memory.ppf", std::move(image));
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(ReadLBA(image.get(), 150, &sector));
  EXPECT_EQ(sector[40], 0x77);
}

// A text value of the parameter table reads as a line does: up to and with a line feed, cut at its
// first zero byte, however long.
TEST(PbpImageTest, TextValuesReadAsALineUpToTheirFirstZero)
{
  TestSupport::TempDir dir;
  const std::string long_title = std::string(700, 'x') + "y";
  // The explicit length 6 keeps the zero byte inside the third value; built from the literal
  // alone, the string would end at "Al" and the cut would go untested.
  const std::pair<std::string, std::string> cases[] = {
    {"Alpha", "Alpha"},
    {"Alpha\nBeta", "Alpha\n"},
    {std::string("Al\0pha", 6), "Al"},
    {long_title, long_title},
  };
  for (const auto& [stored, read] : cases)
  {
    SCOPED_TRACE(read);
    std::vector<std::pair<std::string, SfoValue>> sfo = GOOD_SFO;
    // Relies on the title being the last entry of GOOD_SFO. An entry added behind it would receive
    // the value instead.
    sfo.back().second = stored;
    CDTest::WriteFile(dir.File("title.pbp"), BuildPbp(sfo, {BuildPbpDisc(0, false)}, false));
    std::string error;
    const std::unique_ptr<CDImage> image = OpenImage(dir.File("title.pbp"), &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->GetMetadata("title"), read);
  }
}

TEST(PbpImageTest, RejectsBadParameterTables)
{
  TestSupport::TempDir dir;
  struct Case
  {
    std::vector<std::pair<std::string, SfoValue>> sfo;
    const char* error;
  };
  // The second row stores BOOTABLE as the text "1" where the later rows store the number 1, so
  // there it is the type of the value that is refused.
  const Case cases[] = {
    {{{"CATEGORY", std::string("ME")}}, "No BOOTABLE value found"},
    {{{"BOOTABLE", std::string("1")}, {"CATEGORY", std::string("ME")}}, "Invalid BOOTABLE value"},
    {{{"BOOTABLE", 1u}}, "No CATEGORY value found"},
    {{{"BOOTABLE", 1u}, {"CATEGORY", std::string("MG")}}, "Invalid CATEGORY value"},
  };
  for (const Case& c : cases)
  {
    CDTest::WriteFile(dir.File("bad.pbp"), BuildPbp(c.sfo, {BuildPbpDisc(0, false)}, false));
    std::string error;
    EXPECT_EQ(OpenImage(dir.File("bad.pbp"), &error), nullptr);
    EXPECT_EQ(error, c.error);
  }

  std::vector<u8> file = BuildPbp(GOOD_SFO, {BuildPbpDisc(0, false)}, false);
  file[0] = 1;
  CDTest::WriteFile(dir.File("bad.pbp"), file);
  std::string error;
  EXPECT_EQ(OpenImage(dir.File("bad.pbp"), &error), nullptr);
  EXPECT_EQ(error, "Failed to load PBP header");
  // The first byte is put back so that loading gets past the PBP header and reaches the damage at
  // byte 40. The header is 40 bytes long, which makes that the first byte of the SFO table.
  file[0] = 0;
  file[1] = 'X'; // only the first byte of the magic is looked at
  file[40] = 1;
  CDTest::WriteFile(dir.File("bad.pbp"), file);
  EXPECT_EQ(OpenImage(dir.File("bad.pbp"), &error), nullptr);
  EXPECT_EQ(error, "Failed to load SFO header");

  // Truncations and flips of the headers, tables and blocks never crash.
  const std::vector<u8> good = BuildPbp(GOOD_SFO, {BuildPbpDisc(0, false)}, false);
  // The fixed seed gives the same damage on every run, so a crash can be reproduced from its round
  // number.
  std::mt19937 random(7);
  for (u32 round = 0; round < 300; round++)
  {
    std::vector<u8> damaged = good;
    // Rounds 0 to 50 cut the file to 0 to 4850 bytes, within the headers and tables. Rounds 51 to
    // 99 give sizes from 1048523 to 1053179, around 0x4000 + 1032192 = 1048576. Later rounds flip
    // a single bit: odd ones in the first 0x5000 bytes, even ones anywhere in the file.
    if (round < 100)
      damaged.resize(round * 97 + (round > 50 ? 0x4000 + 1032192 - 5000 : 0));
    else
      damaged[(round & 1) ? random() % 0x5000 : random() % damaged.size()] ^= static_cast<u8>(1u << (random() % 8));
    CDTest::WriteFile(dir.File("damaged.pbp"), damaged);
    std::unique_ptr<CDImage> image = OpenImage(dir.File("damaged.pbp"));
    if (!image)
      continue;
    Sector sector;
    // Some damaged files still open. Their reads may fail, so the results are not checked; getting
    // through the loop is the test.
    for (u32 lba = 0; lba < image->GetLBACount(); lba += 7)
      ReadLBA(image.get(), lba, &sector);
  }
}

TEST(PbpImageTest, SwitchesDiscsAndKeepsTheOldOneWhenASwitchFails)
{
  TestSupport::TempDir dir;
  // Discs at the first, second and fourth slots; the zero in the third ends the list.
  CDTest::WriteFile(dir.File("multi.pbp"),
                    BuildPbp(GOOD_SFO, {BuildPbpDisc(0, false), BuildPbpDisc(1000, true), {}, BuildPbpDisc(2000, false)},
                             true));
  std::string error_text;
  std::unique_ptr<CDImage> image = OpenImage(dir.File("multi.pbp"), &error_text);
  ASSERT_NE(image, nullptr) << error_text;
  EXPECT_TRUE(image->HasSubImages());
  // The disc in the fourth slot is not counted, because the list ends at the empty third one.
  EXPECT_EQ(image->GetSubImageCount(), 2u);

  Error error;
  // The second disc is the encrypted one. It is listed and counted, and refused only when switched
  // to.
  EXPECT_FALSE(image->SwitchSubImage(1, &error));
  EXPECT_EQ(error.GetDescription(), "Encrypted PBP images are not supported");
  EXPECT_EQ(image->GetCurrentSubImage(), 0u);
  Sector sector;
  ASSERT_TRUE(ReadLBA(image.get(), 160, &sector));
  // Tag 10 belongs to the first disc; the second would have delivered 1010.
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 10, 2352));
  // With two discs the valid indexes are 0 and 1, so 2 is out of range.
  EXPECT_FALSE(image->SwitchSubImage(2, &error));

  CDTest::WriteFile(dir.File("multi2.pbp"),
                    BuildPbp(GOOD_SFO, {BuildPbpDisc(0, false), BuildPbpDisc(1000, false)}, true));
  image = OpenImage(dir.File("multi2.pbp"));
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->SwitchSubImage(1, &error));
  EXPECT_EQ(image->GetCurrentSubImage(), 1u);
  ASSERT_TRUE(ReadLBA(image.get(), 160, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 1010, 2352));
}

// The two discs differ in length (10 and 20 sectors) and in tag base (100 and 200), so either one
// shows which disc is current.
class M3uTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CDTest::WriteFile(m_dir.File("a.bin"), CDTest::TaggedSectors(100, 10, 2352));
    ASSERT_EQ(mkdir(m_dir.File("sub").c_str(), 0755), 0);
    CDTest::WriteFile(m_dir.File("sub/b.bin"), CDTest::TaggedSectors(200, 20, 2352));
  }

  TestSupport::TempDir m_dir;
};

TEST_F(M3uTest, ListsEntriesAndSwitchesBetweenThem)
{
  // Comment and blank lines do not count as entries, and spaces and carriage returns around a name
  // are dropped. The escaped text holds two backslashes, which must work as a path separator. That
  // leaves a.bin, sub/b.bin, the same file by its full path, and a missing file, as indexes 0 to
  // 3.
  CDTest::WriteText(m_dir.File("games.m3u"), "#comment\r\n   \r\na.bin  \r\n  sub\\\\b.bin\r\n" + m_dir.File("sub/b.bin") +
                                                "\nmissing (disc 4).bin\n");
  std::string error;
  std::unique_ptr<CDImage> image = OpenImage(m_dir.File("games.m3u"), &error);
  ASSERT_NE(image, nullptr) << error;
  EXPECT_TRUE(image->HasSubImages());
  // The missing file is counted too: entries behind the first are not opened until they are
  // switched to.
  ASSERT_EQ(image->GetSubImageCount(), 4u);
  EXPECT_EQ(image->GetSubImageMetadata(1, "title"), "b");
  EXPECT_EQ(image->GetSubImageMetadata(3, "title"), "missing (disc 4)");
  EXPECT_EQ(image->GetSubImageMetadata(2, "file_title"), "b");
  EXPECT_EQ(image->GetSubImageMetadata(5, "title"), "");
  EXPECT_EQ(image->GetMetadata("title"), "games");
  // For a bare .bin the count covers the file's own sectors and leaves out the 150 of the pregap,
  // yet its first sector is still read at LBA 150.
  EXPECT_EQ(image->GetLBACount(), 10u);

  Sector sector;
  ASSERT_TRUE(ReadLBA(image.get(), 150, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 100, 2352));
  Error switch_error;
  // Switching to the disc already in place succeeds.
  EXPECT_TRUE(image->SwitchSubImage(0, &switch_error));
  ASSERT_TRUE(image->SwitchSubImage(1, &switch_error)) << switch_error.GetDescription();
  EXPECT_EQ(image->GetLBACount(), 20u);
  ASSERT_TRUE(ReadLBA(image.get(), 151, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 201, 2352));
  ASSERT_TRUE(image->SwitchSubImage(2, &switch_error));

  // A failed switch keeps the disc in place.
  TestSupport::LogRecorder log;
  EXPECT_FALSE(image->SwitchSubImage(3, &switch_error));
  EXPECT_EQ(image->GetCurrentSubImage(), 2u);
  EXPECT_TRUE(log.Contains("Failed to load subimage 3 (" + m_dir.File("missing (disc 4).bin") + ")"));
  ASSERT_TRUE(ReadLBA(image.get(), 152, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 202, 2352));
}

TEST_F(M3uTest, RefusesPlaylistsThatCannotStart)
{
  std::string error;
  // A playlist naming itself would open itself without end: such entries are left out, and one
  // of nothing else says so.
  CDTest::WriteText(m_dir.File("self.m3u"), "self.m3u\n");
  EXPECT_EQ(OpenImage(m_dir.File("self.m3u"), &error), nullptr);
  EXPECT_EQ(error, "Playlist entry '" + m_dir.File("self.m3u") +
                     "' is itself a playlist and is skipped: no disc image is left to open.");
  CDTest::WriteText(m_dir.File("lists.m3u"), "self.m3u\nsub/OTHER.M3U\n");
  // sub/OTHER.M3U was never written, so entries are judged by name alone, whatever the case of the
  // extension. With several skipped, the message names the last.
  EXPECT_EQ(OpenImage(m_dir.File("lists.m3u"), &error), nullptr);
  EXPECT_EQ(error, "Playlist entry '" + m_dir.File("sub/OTHER.M3U") +
                     "' is itself a playlist and is skipped: no disc image is left to open.");
  // What stands before a NUL is what the file system would open: such entries are left out.
  CDTest::WriteText(m_dir.File("nul.m3u"), std::string("nul.m3u\0.bin\n", 13));
  // The whole entry ends in .bin, which a look at the extension would accept, while a C string
  // stops at nul.m3u, this very playlist.
  EXPECT_EQ(OpenImage(m_dir.File("nul.m3u"), &error), nullptr);
  EXPECT_EQ(error, "A playlist entry holds a NUL character and is skipped: no disc image is left to open.");
  CDTest::WriteText(m_dir.File("comments.m3u"), "# nothing\n\n");
  EXPECT_EQ(OpenImage(m_dir.File("comments.m3u"), &error), nullptr);
  EXPECT_EQ(error, "");

  CDTest::WriteText(m_dir.File("empty.m3u"), "");
  EXPECT_EQ(OpenImage(m_dir.File("empty.m3u"), &error), nullptr);
  EXPECT_EQ(error, "Failed to read M3u file");

  CDTest::WriteText(m_dir.File("first.m3u"), "missing.bin\na.bin\n");
  // The first entry is opened at once and must exist; a.bin behind it is not tried in its place.
  EXPECT_EQ(OpenImage(m_dir.File("first.m3u"), &error), nullptr);
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;

  // An entry that opens but has nothing to position on fails the switch before the swap.
  CDTest::WriteFile(m_dir.File("tiny.bin"), std::vector<u8>(100, 0));
  CDTest::WriteText(m_dir.File("tiny.m3u"), "a.bin\ntiny.bin\n");
  std::unique_ptr<CDImage> image = OpenImage(m_dir.File("tiny.m3u"), &error);
  ASSERT_NE(image, nullptr) << error;
  Error switch_error;
  // 100 bytes are less than one 2352-byte sector, so this disc has no sector to seek to.
  EXPECT_FALSE(image->SwitchSubImage(1, &switch_error));
  EXPECT_EQ(image->GetCurrentSubImage(), 0u);
}

// PPF patch files.
std::vector<u8> PpfHeader(u32 version, const std::string& description)
{
  std::vector<u8> out(56, 0);
  std::memcpy(out.data(), "PPF", 3);
  out[3] = static_cast<u8>('0' + version);
  // The description fills bytes 6 to 55 and is cut at 50 characters, since a longer copy would run
  // past the 56-byte header.
  std::memcpy(out.data() + 6, description.data(), std::min<size_t>(description.size(), 50));
  return out;
}

// Appends the offset, low byte first, in eight bytes for version 3 or four for the older ones,
// then a length byte and the data. Offset 100 with {0x11} becomes 64 00 00 00 01 11. The length
// has one byte, so data must not exceed 255 bytes.
void PpfRecord(std::vector<u8>& out, u64 offset, const std::vector<u8>& data, bool long_offset)
{
  for (u32 i = 0; i < (long_offset ? 8u : 4u); i++)
    out.push_back(static_cast<u8>(offset >> (8 * i)));
  out.push_back(static_cast<u8>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

class PpfTest : public ::testing::Test
{
protected:
  void SetUp() override { CDTest::WriteFile(m_dir.File("game.bin"), CDTest::TaggedSectors(0, 40, 2352)); }

  // The patch is found by its name, game.ppf beside game.bin. Each call overwrites it, so one test
  // can try several patches in turn.
  std::unique_ptr<CDImage> OpenPatched(const std::vector<u8>& patch, std::string* error = nullptr)
  {
    CDTest::WriteFile(m_dir.File("game.ppf"), patch);
    return OpenImage(m_dir.File("game.bin"), error, true);
  }

  TestSupport::TempDir m_dir;
};

TEST_F(PpfTest, PatchesSectorsFromTheDataTrackStart)
{
  std::vector<u8> patch = PpfHeader(1, "v1");
  PpfRecord(patch, 0, {0xDE, 0xAD, 0xBE, 0xEF}, false);
  PpfRecord(patch, 100, {0x11}, false);
  // Starts two bytes before the end of sector 2, so 1 and 2 close that sector and 3 and 4 open
  // sector 3.
  PpfRecord(patch, 2352 * 2 + 2350, {1, 2, 3, 4}, false);
  PpfRecord(patch, 2352 * 5, {}, false);
  TestSupport::LogRecorder log;
  std::string error;
  std::unique_ptr<CDImage> image = OpenPatched(patch, &error);
  ASSERT_NE(image, nullptr) << error;
  // The replaced sectors are 0, 2 and 3: two records share sector 0, one spans 2 and 3, and the
  // empty record at sector 5 adds none.
  EXPECT_TRUE(log.Contains("Loaded 3 replacement sectors from version 1 PPF"));
  EXPECT_EQ(image->GetSizeOnDisk(), static_cast<s64>(patch.size() + 40 * 2352));

  Sector sector;
  ASSERT_TRUE(ReadLBA(image.get(), 150, &sector));
  // The tag is read low byte first, so DE AD BE EF comes back as 0xEFBEADDE.
  EXPECT_EQ(CDTest::ReadTag(sector.data()), 0xEFBEADDEu);
  EXPECT_EQ(sector[100], 0x11);
  ASSERT_TRUE(ReadLBA(image.get(), 152, &sector));
  EXPECT_EQ(sector[2350], 1);
  EXPECT_EQ(sector[2351], 2);
  ASSERT_TRUE(ReadLBA(image.get(), 153, &sector));
  EXPECT_EQ(sector[0], 3);
  EXPECT_EQ(sector[1], 4);
  Sector original;
  CDTest::FillTagged(original.data(), 3, 2352);
  // Only the first two bytes of sector 3 were patched; the rest must match the unpatched sector.
  EXPECT_TRUE(std::equal(sector.begin() + 2, sector.end(), original.begin() + 2));
  // The pregap reads the file's first sector too, but it is not the patched disc sector.
  ASSERT_TRUE(ReadLBA(image.get(), 0, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 0, 2352));
  ASSERT_TRUE(ReadLBA(image.get(), 160, &sector));
  EXPECT_TRUE(CDTest::IsTagged(sector.data(), 10, 2352));
}

TEST_F(PpfTest, VersionsAndTheirLimits)
{
  struct Case
  {
    std::vector<u8> patch;
    bool opens;
    const char* log;
  };
  std::vector<u8> v2 = PpfHeader(2, "v2");
  v2.resize(1084, 0x55); // block-check data that does not match
  // Differs from v2 by one record alone. Both log the failed block check, but only this one opens,
  // so the mismatch is a warning and a patch without records is what gets refused.
  std::vector<u8> v2_patched = v2;
  PpfRecord(v2_patched, 10, {9}, false);

  std::vector<u8> v3_diz = PpfHeader(3, "v3");
  v3_diz.resize(60, 0);
  const std::string diz = "hello";
  // The text sits between 18 bytes in front and 16 behind, followed by its length in two bytes. Of
  // that frame only the closing ".DIZ" is filled in, and the text must still be found. This patch
  // has no records and opens all the same, unlike v3_short.
  v3_diz.resize(v3_diz.size() + 18, 0);
  v3_diz.insert(v3_diz.end(), diz.begin(), diz.end());
  v3_diz.resize(v3_diz.size() + 12, 0);
  v3_diz.insert(v3_diz.end(), {'.', 'D', 'I', 'Z'});
  v3_diz.insert(v3_diz.end(), {static_cast<u8>(diz.size()), 0});

  std::vector<u8> v3_short = PpfHeader(3, "v3");
  v3_short.resize(60, 0);
  std::vector<u8> v3_range = v3_short;
  // The image has sectors 0 to 39, so sector 40 is the first one past its end, reported as LBA 150
  // + 40 = 190.
  PpfRecord(v3_range, 2352ull * 40, {1}, true);
  // 2^32 sectors further on: a 32-bit sector number would wrap back into range.
  std::vector<u8> v3_wrap = v3_short;
  // The log gives 150 + 2^32 = 4294967446; cut to 32 bits that would be 150, a valid sector.
  PpfRecord(v3_wrap, 2352ull * (1ull << 32) + 5, {1}, true);
  std::vector<u8> v3_undo = v3_short;
  // Byte 58 announces undo data behind each record's new bytes. Here the file ends right after the
  // new bytes and must still load.
  v3_undo[58] = 1;
  PpfRecord(v3_undo, 7, {1, 2}, true);

  // The magic is logged as a little-endian number: 'P', 'P', 'F', '4' are 50 50 46 34, hence
  // 34465050.
  std::vector<u8> unknown = PpfHeader(4, "v4");
  unknown.push_back(0);

  const Case cases[] = {
    {PpfHeader(1, "empty"), false, nullptr},
    {v2, false, "Blockcheck failed. The patch may not apply correctly."},
    {v2_patched, true, "Blockcheck failed. The patch may not apply correctly."},
    {v3_diz, true, "File_Id.diz: hello"},
    {v3_short, false, "File is too short"},
    {v3_range, false, "Sector 190 in patch is out of range"},
    {v3_wrap, false, "Sector 4294967446 in patch is out of range"},
    {v3_undo, true, "Loaded 1 replacement sectors from version 3 PPF"},
    {unknown, false, "Unknown PPF magic 34465050"},
  };
  for (const Case& c : cases)
  {
    // A fresh recorder for each case keeps a line logged by one row from satisfying the next; two
    // rows expect the same block check warning.
    TestSupport::LogRecorder log;
    std::string error;
    std::unique_ptr<CDImage> image = OpenPatched(c.patch, &error);
    EXPECT_EQ(image != nullptr, c.opens) << (c.log ? c.log : "");
    if (!c.opens)
    {
      // Every refusal gives this same error, so the reason can only be checked in the log.
      EXPECT_EQ(error, "Failed to apply ppf patch from '" + m_dir.File("game.ppf") + "'.");
    }
    if (c.log)
    {
      EXPECT_TRUE(log.Contains(c.log)) << c.log;
    }
  }
}

} // namespace
