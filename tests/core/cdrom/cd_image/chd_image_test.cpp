/*
 * Builds CHD files in memory and reads them back, through CDImage for discs and through CHDFile
 * where hunks themselves are tested. A list of tracks becomes a layout of 2448-byte frames with
 * metadata, WriteChd packs that into a file, and ExpectSectorsMatch compares the opened image with
 * the layout. FillFrame gives frames recognisable contents, so a sector taken from the wrong place
 * shows up. Other tests vary parents, checksums, metadata or random bytes and state whether the
 * open or the read has to fail. Cases in a loop often share one file name, so each writes its file
 * before opening it.
 */
#include "cd_image_fixtures.h"

#include "core/cdrom/cd_image.h"
#include "util/cd_sector.h"
#include "util/chd_file.h"
#include "util/chd_file_private.h"

#include "common/error.h"
#include "common/progress_callback.h"
#include "support/chd_writer.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sys/stat.h>

namespace {

using TestSupport::ChdCDTrack;
using TestSupport::ChdOptions;
using TestSupport::ChdTag;

// A frame that names its track and frame: data tracks hold Mode 1 sectors with valid EDC/ECC so
// the CD codecs' ECC bitmap is used; sub-code bytes carry the frame number.
void FillFrame(u32 track, u32 frame, u8* out)
{
  // The buffer is a whole frame: 2352 bytes of sector and 96 of sub-code. The branch below goes by
  // track index and not by type, so MODE2_RAW tracks that pass index 0 in later tests hold Mode 1
  // sectors too. Frame 3 of index 1 gets tag 100003; tags stay distinct while a track has fewer
  // than 100000 frames.
  std::memset(out, 0, 2448);
  CDTest::FillTagged(out + 16, track * 100000 + frame, 2048);
  if (track == 0)
    CDSector::BuildMode1Sector(out, 150 + frame);
  else
    CDTest::FillTagged(out, track * 100000 + frame, 2352);
  for (u32 i = 0; i < 96; i++)
    out[2352 + i] = static_cast<u8>(frame * 3 + i);
}

std::unique_ptr<CDImage> OpenImage(const std::string& path, std::string* error_text = nullptr)
{
  Error error;
  std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), false, &error);
  // The text is copied after a success as well, so a string reused for several cases does not keep
  // an older message.
  if (error_text)
    *error_text = error.GetDescription();
  return image;
}

// Every stored sector of every track reads back as written (audio byte-swapped to little-endian).
void ExpectSectorsMatch(CDImage* image, const TestSupport::ChdCDLayout& layout,
                        const std::vector<ChdCDTrack>& tracks)
{
  // A failed ASSERT leaves this function alone; the calling test goes on with its next statement.
  for (u32 t = 0; t < tracks.size(); t++)
  {
    const CDImage::Track& track = image->GetTrack(t + 1);
    // A pregap type beginning with V means that the pregap is stored in the file and counted in
    // frames. start_lba is the position of index 1, so the first stored frame lies pregap sectors
    // before it: 5 - 5 = 0 for the first track of the codec test. A generated pregap has no stored
    // frames and is not visited here.
    const bool stored_pregap = tracks[t].pregap > 0 && tracks[t].pgtype[0] == 'V';
    const u32 first_lba = track.start_lba - (stored_pregap ? tracks[t].pregap : 0);
    for (u32 f = 0; f < tracks[t].frames; f++)
    {
      std::array<u8, 2352> sector;
      ASSERT_TRUE(image->Seek(first_lba + f));
      ASSERT_TRUE(image->ReadRawSector(sector.data(), nullptr)) << "track " << t + 1 << " frame " << f;
      // Tracks are padded to a multiple of four frames in the layout, so first_frame gives the
      // place; a running sum of the frame counts would drift.
      const u8* source = &layout.data[static_cast<size_t>(layout.first_frame[t] + f) * 2448];
      std::array<u8, 2352> expected;
      std::memcpy(expected.data(), source, 2352);
      // CHD keeps audio samples big-endian while the image returns them little-endian, hence the
      // swap of each byte pair.
      if (tracks[t].type == "AUDIO")
        for (u32 i = 0; i < 2352; i += 2)
          std::swap(expected[i], expected[i + 1]);
      ASSERT_EQ(sector, expected) << "track " << t + 1 << " frame " << f;

      // Stored sub-code gives Q: bytes 12-23 of the channels, split first when interleaved.
      if (tracks[t].subtype == "NONE")
        continue;
      std::array<u8, 96> channels;
      if (tracks[t].subtype == "RW_RAW")
        CDImage::DeinterleaveSubcode(source + 2352, channels.data());
      else
        std::memcpy(channels.data(), source + 2352, 96);
      CDImage::SubChannelQ q;
      // The sector read above has moved the position on by one, so the same sector is sought
      // again. The null data pointer asks for Q alone.
      ASSERT_TRUE(image->Seek(first_lba + f) && image->ReadRawSector(nullptr, &q));
      ASSERT_TRUE(std::equal(q.data.begin(), q.data.end(), channels.begin() + 12)) << "track " << t + 1 << " frame " << f;
    }
  }
}

class CHDImageTest : public ::testing::Test
{
protected:
  // Returns the full path, so a test can write and open in one step. A second call with the same
  // name replaces the file.
  std::string Write(const std::string& name, const TestSupport::ChdImage& image)
  {
    CDTest::WriteFile(m_dir.File(name), image.file);
    return m_dir.File(name);
  }

  TestSupport::TempDir m_dir;
};

TEST(CHDChecksums, CRC16CheckValues)
{
  EXPECT_EQ(CHDInternal::CRC16("123456789", 9), 0x29B1);
  // 19584 bytes is one hunk of eight 2448-byte frames, here all zero.
  const std::vector<u8> zero(19584, 0);
  EXPECT_EQ(CHDInternal::CRC16(zero.data(), zero.size()), 0xEF26);
}

TEST_F(CHDImageTest, WorkedExampleHasTheDocumentedBytes)
{
  const std::vector<ChdCDTrack> tracks = {{"MODE1_RAW", "NONE", 6}, {"AUDIO", "NONE", 5}};
  // The callback fills nothing. The 6 and 5 frames are each padded to 8, which makes 16 frames or
  // two hunks.
  const auto layout = TestSupport::BuildChdCDLayout(tracks, [](u32, u32, u8*) {});
  ChdOptions options;
  options.compressed_map = false;
  // Both hunks have equal contents, yet the size checked below has room for two of them, so this
  // example depends on storing them in full.
  options.raw_map_stores_zero_hunks = true;
  const auto chd = TestSupport::WriteChd(options, layout.data, layout.metadata);

  static constexpr u8 header[124] = {
    0x4D, 0x43, 0x6F, 0x6D, 0x70, 0x72, 0x48, 0x44, 0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x99, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00,
    0x00, 0x4C, 0x80, 0x00, 0x00, 0x09, 0x90, 0x05, 0x6C, 0x52, 0xBA, 0xA8, 0x97, 0x2F, 0xEB, 0x2F, 0xEF, 0xE6, 0x52,
    0xF4, 0x53, 0x26, 0x02, 0xA9, 0x90, 0x17, 0x26, 0x3A, 0x80, 0x3B, 0x0E, 0x0E, 0xCC, 0x1C, 0x34, 0x7A, 0xF6, 0xA3,
    0x8A, 0x6A, 0xEB, 0x30, 0xBD, 0xF2, 0x20, 0xBD, 0xA8};
  // Three times 19584: one hunk's worth for header, map and metadata, then the two data hunks. It
  // is an ASSERT because the comparisons below read from fixed places in the file.
  ASSERT_EQ(chd.file.size(), 58752u);
  EXPECT_TRUE(std::equal(std::begin(header), std::end(header), chd.file.begin()));
  static constexpr u8 map_and_meta[] = {0, 0, 0, 1, 0, 0, 0, 2, 0x43, 0x48, 0x54, 0x32, 0x01, 0x00, 0x00, 0x58,
                                        0, 0, 0, 0, 0, 0, 0, 0xEC};
  EXPECT_TRUE(std::equal(std::begin(map_and_meta), std::end(map_and_meta), chd.file.begin() + 124));

  const std::string path = Write("example.chd", chd);
  std::unique_ptr<CDImage> image = OpenImage(path);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetTrackCount(), 2u);
  EXPECT_EQ(image->GetTrack(1).start_lba, 150u);
  // The length includes the generated pregap: 150 + 6 = 156.
  EXPECT_EQ(image->GetTrackLength(1), 156u);
  // The audio track has no pregap index: it starts where track 1 ends.
  EXPECT_EQ(image->GetTrack(2).start_lba, 156u);
  // Offsets count frames in the file. The first track's 6 frames are padded to 8, so the second
  // starts at 8 there although it starts at 156 on the disc.
  EXPECT_EQ(image->GetIndex(image->GetTrack(2).first_index).file_offset, 8u);
  EXPECT_EQ(image->GetLBACount(), 161u);

  std::array<u8, 20> sha1;
  ASSERT_TRUE(CDImage::ReadCHDHeaderSHA1(path.c_str(), &sha1, nullptr));
  // The hash returned is the 20 bytes at offset 84 of the header compared above.
  EXPECT_TRUE(std::equal(sha1.begin(), sha1.end(), header + 84));
  Error error;
  EXPECT_FALSE(CDImage::ReadCHDHeaderSHA1(m_dir.File("none.chd").c_str(), &sha1, &error));
  EXPECT_EQ(error.GetDescription(), "Failed to read CHD header from '" + m_dir.File("none.chd") + "': file not found.");
}

TEST_F(CHDImageTest, EveryCodecAndMapReadsBackItsSectors)
{
  struct Case
  {
    const char* name;
    u32 version;
    std::array<u32, 4> codecs;
    bool compressed_map;
    u32 hunkbytes;
  };
  const Case cases[] = {
    {"cdlz+cdzl+cdfl", 5, {ChdTag("cdlz"), ChdTag("cdzl"), ChdTag("cdfl"), 0}, true, 19584},
    {"cdzl", 5, {ChdTag("cdzl"), 0, 0, 0}, true, 19584},
    {"cdlz", 5, {ChdTag("cdlz"), 0, 0, 0}, true, 19584},
    {"cdzs", 5, {ChdTag("cdzs"), 0, 0, 0}, true, 19584},
    {"cdfl", 5, {ChdTag("cdfl"), 0, 0, 0}, true, 19584},
    {"cdzl large hunks", 5, {ChdTag("cdzl"), 0, 0, 0}, true, 2448 * 32},
    {"zlib", 5, {ChdTag("zlib"), 0, 0, 0}, true, 19584},
    {"lzma", 5, {ChdTag("lzma"), 0, 0, 0}, true, 19584},
    {"huff", 5, {ChdTag("huff"), 0, 0, 0}, true, 19584},
    {"flac", 5, {ChdTag("flac"), 0, 0, 0}, true, 19584},
    {"zstd", 5, {ChdTag("zstd"), 0, 0, 0}, true, 19584},
    {"raw map", 5, {}, false, 19584},
    {"v4 zlib", 4, {ChdTag("zlib"), 0, 0, 0}, true, 19584},
    {"v3 none", 3, {}, true, 19584},
  };
  // Data track with a stored pregap, an audio track with raw sub-code, a repeated audio track
  // (self hunks) and a silent one (mini hunks in v3/v4).
  const std::vector<ChdCDTrack> tracks = {{"MODE1_RAW", "RW", 43, 5, "VMODE1"},
                                          {"AUDIO", "RW_RAW", 30},
                                          {"AUDIO", "NONE", 16, 3, "VAUDIO"},
                                          {"AUDIO", "NONE", 16}};
  // Track indices start at 0 here. Index 3 is left unfilled, and index 2 repeats frames 0 to 7 of
  // index 1, so its frame 9 equals frame 1 of that track.
  const auto layout = TestSupport::BuildChdCDLayout(tracks, [](u32 t, u32 f, u8* out) {
    if (t == 3)
      return;
    FillFrame(t == 2 ? 1 : t, t == 2 ? (f % 8) : f, out);
  });

  for (const Case& c : cases)
  {
    // Names the case in any failure message, including those raised inside ExpectSectorsMatch.
    SCOPED_TRACE(c.name);
    ChdOptions options;
    options.version = c.version;
    options.codecs = c.codecs;
    options.compressed_map = c.compressed_map;
    options.hunkbytes = c.hunkbytes;
    const TestSupport::ChdImage chd = TestSupport::WriteChd(options, layout.data, layout.metadata);
    // More saved than the repeated zero hunk: the codec did the rest.
    if (c.codecs[0] != 0)
    {
      EXPECT_LT(chd.file.size(), layout.data.size() - c.hunkbytes);
    }
    const std::string path = Write("codec.chd", chd);
    std::string error;
    std::unique_ptr<CDImage> image = OpenImage(path, &error);
    // An ASSERT inside this loop ends the whole test, so the cases after a failing one do not run.
    ASSERT_NE(image, nullptr) << error;
    ASSERT_EQ(image->GetTrackCount(), 4u);
    // The stored 5-frame pregap of the data track starts the disc.
    EXPECT_EQ(image->GetTrack(1).start_lba, 5u);
    EXPECT_EQ(image->GetTrackLength(1), 43u);
    EXPECT_EQ(image->GetTrack(2).submode, CDImage::SubchannelMode::RawInterleaved);
    EXPECT_TRUE(image->HasSubchannelData());
    ExpectSectorsMatch(image.get(), layout, tracks);

    // Q of a frame with stored sub-code comes from bytes 12-23 of the split channels.
    CDImage::SubChannelQ q;
    // Five stored pregap frames come before index 1, so this is stored frame 7 and the first Q
    // byte should be 7 * 3 + 12 = 33.
    ASSERT_TRUE(image->Seek(image->GetTrack(1).start_lba + 2));
    ASSERT_TRUE(image->ReadRawSector(nullptr, &q));
    for (u32 i = 0; i < 12; i++)
      EXPECT_EQ(q.data[i], static_cast<u8>((2 + 5) * 3 + 12 + i));
  }
}

TEST_F(CHDImageTest, TrackLayoutFromMetadata)
{
  struct Case
  {
    std::vector<ChdCDTrack> tracks;
    // One entry per track in each vector: the position of index 1, the length with its pregap, and
    // the frame in the file where index 1 begins. A generated pregap adds 150 to the length, while
    // a stored one is already part of the frame count. In the last case 1001 frames are padded to
    // 1004 in the file, but on the disc the next track starts at 150 + 1001 = 1151.
    std::vector<u32> start_lba, length, file_offset;
  };
  const Case cases[] = {
    // Generated 150-sector pregap for a data track without PREGAP.
    {{{"MODE2_RAW", "NONE", 1000}}, {150}, {1150}, {0}},
    {{{"MODE2_RAW", "NONE", 1000, 0, "MODE1", true}}, {150}, {1150}, {0}},
    // A stored pregap: frames 0-149 are the pregap, index 1 starts at frame 150.
    {{{"MODE2_RAW", "NONE", 1000, 150, "VMODE2_RAW"}}, {150}, {1000}, {150}},
    // Second tracks start on a multiple of four frames.
    {{{"MODE2_RAW", "NONE", 1001}, {"AUDIO", "NONE", 10}}, {150, 1151}, {1151, 10}, {0, 1004}},
  };
  for (const Case& c : cases)
  {
    const auto layout = TestSupport::BuildChdCDLayout(c.tracks, [](u32, u32, u8*) {});
    const std::string path = Write("layout.chd", TestSupport::WriteChd(ChdOptions{}, layout.data, layout.metadata));
    std::unique_ptr<CDImage> image = OpenImage(path);
    ASSERT_NE(image, nullptr);
    for (u32 t = 0; t < c.tracks.size(); t++)
    {
      EXPECT_EQ(image->GetTrack(t + 1).start_lba, c.start_lba[t]);
      EXPECT_EQ(image->GetTrackLength(t + 1), c.length[t]);
      EXPECT_EQ(image->GetIndex(image->GetTrack(t + 1).first_index).file_offset, c.file_offset[t]);
    }
  }
}

TEST_F(CHDImageTest, RejectsBadMetadataAndGeometry)
{
  struct Case
  {
    std::vector<TestSupport::ChdMetadata> metadata;
    u32 hunkbytes, unitbytes;
    std::string error;
  };
  using TestSupport::ChdMetadata;
  // The text has 87 characters, so 200 spaces make it long enough to cut 256 bytes from. The
  // fields end well before the cut and the item must still parse.
  const std::string long_text = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" +
                                std::string(200, ' ');
  // An empty error text marks a case that has to open. The others give the exact message, which
  // also pins the order of the checks where several could apply.
  const Case cases[] = {
    {{ChdMetadata::Text(ChdTag("CHT2"), "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"),
      ChdMetadata::Text(ChdTag("CHT2"), "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0")},
     19584, 2448, "Incorrect track number at index 1, expected 2 got 3"},
    {{ChdMetadata::Text(ChdTag("CHT2"), "TRACK:1 TYPE:MODE3 SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0")},
     19584, 2448, "Invalid track mode: 'MODE3'"},
    {{ChdMetadata::Text(ChdTag("CHT2"), "TRACK:1 TYPE:MODE1")}, 19584, 2448, "Invalid track v2 metadata: 'TRACK:1 TYPE:MODE1'"},
    {{ChdMetadata::Text(ChdTag("CHTR"), "TRACK:1 TYPE:MODE1")}, 19584, 2448, "Invalid track metadata: 'TRACK:1 TYPE:MODE1'"},
    {{ChdMetadata::Text(ChdTag("CHT2"), "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:9 PGTYPE:VMODE1 PGSUB:NONE POSTGAP:0")},
     19584, 2448, "Pregap length 9 exceeds track length 8"},
    {{}, 19584, 2448, "File '%s' contains no tracks"},
    {{ChdMetadata::Text(ChdTag("CHT2"), "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0")},
     4096, 512, "Hunk size (4096) is not a multiple of 2448"},
    // A 256-byte item reads as its first 255 bytes.
    {{ChdMetadata{ChdTag("CHT2"), 1, std::vector<u8>(long_text.begin(), long_text.begin() + 256)}}, 19584, 2448, ""},
  };
  for (const Case& c : cases)
  {
    ChdOptions options;
    options.hunkbytes = c.hunkbytes;
    options.unitbytes = c.unitbytes;
    // The data is two zero hunks, or 16 frames, enough for the tracks named in the metadata; the
    // fault lies in the metadata or hunk size alone.
    const std::string path = Write("bad.chd", TestSupport::WriteChd(options, std::vector<u8>(19584 * 2, 0), c.metadata));
    std::string error;
    std::unique_ptr<CDImage> image = OpenImage(path, &error);
    std::string expected = c.error;
    // The path is not known when the table is built, so the placeholder is replaced here.
    if (const size_t pos = expected.find("%s"); pos != std::string::npos)
      expected.replace(pos, 2, path);
    // Ties the two outcomes together: the image is null exactly when a message is expected.
    EXPECT_EQ(image == nullptr, !expected.empty()) << expected;
    EXPECT_EQ(error, expected);
  }
}

TEST_F(CHDImageTest, ParentsAreFoundBesideTheChild)
{
  // 64 frames make eight hunks, numbered 0 to 7, which leaves room for the changes below.
  const std::vector<ChdCDTrack> tracks = {{"MODE2_RAW", "NONE", 64}};
  const auto base = TestSupport::BuildChdCDLayout(tracks, [](u32 t, u32 f, u8* out) { FillFrame(t, f, out); });
  const auto parent = TestSupport::WriteChd(ChdOptions{}, base.data, base.metadata);

  // The child changes hunk 2 and shifts hunks 5 and 6 by one frame, so they straddle two parent
  // hunks (an explicit parent unit, then the next hunk's units); hunk 4 repeats hunk 3.
  auto child_layout = base;
  child_layout.data[2 * 19584 + 100] ^= 0xFF;
  // Hunk 5 of the child now holds frames 41 to 48 of the parent, where it used to hold 40 to 47.
  // The source ends one frame into hunk 7, still inside the base data. Copying from base keeps the
  // source independent of the child's other changes.
  std::memmove(&child_layout.data[5 * 19584], &base.data[5 * 19584 + 2448], 2 * 19584);
  std::memcpy(&child_layout.data[4 * 19584], &child_layout.data[3 * 19584], 19584);
  // Gives the writer the parent's data to compare with and its hash to refer to. options holds
  // only a pointer to this, so it has to outlive the WriteChd calls.
  const TestSupport::ChdParent parent_ref{base.data, parent.sha1};
  for (const bool compressed_map : {true, false})
  {
    ChdOptions options;
    options.codecs = {ChdTag("cdzl"), 0, 0, 0};
    options.compressed_map = compressed_map;
    options.parent = &parent_ref;
    const auto child = TestSupport::WriteChd(options, child_layout.data, child_layout.metadata);

    // A new directory on each pass keeps files of the other map type out of the search. The open
    // call names the child alone, so the parent has to be found from there.
    TestSupport::TempDir dir;
    CDTest::WriteFile(dir.File("parent.chd"), parent.file);
    CDTest::WriteFile(dir.File("child.chd"), child.file);
    std::string error;
    std::unique_ptr<CDImage> image = OpenImage(dir.File("child.chd"), &error);
    ASSERT_NE(image, nullptr) << error;
    ExpectSectorsMatch(image.get(), child_layout, tracks);
    // The size on disk counts the parent along with the child.
    EXPECT_EQ(image->GetSizeOnDisk(), static_cast<s64>(parent.file.size() + child.file.size()));

    // The same child in a directory of its own shows that the missing parent is what makes the
    // open fail.
    TestSupport::TempDir alone;
    CDTest::WriteFile(alone.File("child.chd"), child.file);
    EXPECT_EQ(OpenImage(alone.File("child.chd"), &error), nullptr);
    EXPECT_EQ(error, "Failed to find parent CHD, it must be in the same directory.");
  }
}

TEST_F(CHDImageTest, ParentChainsStopAtDepth32)
{
  const std::vector<ChdCDTrack> tracks = {{"MODE2_RAW", "NONE", 8}};
  auto layout = TestSupport::BuildChdCDLayout(tracks, [](u32 t, u32 f, u8* out) { FillFrame(t, f, out); });
  TestSupport::ChdImage previous = TestSupport::WriteChd(ChdOptions{}, layout.data, layout.metadata);
  std::vector<u8> previous_data = layout.data;
  CDTest::WriteFile(m_dir.File("c00.chd"), previous.file);
  for (u32 level = 1; level <= 33; level++)
  {
    // Each level flips bits in a byte of its own, so the files differ in content and a child
    // cannot be matched with the wrong level.
    layout.data[level] ^= 0x5A;
    const TestSupport::ChdParent parent{previous_data, previous.sha1};
    ChdOptions options;
    options.parent = &parent;
    previous = TestSupport::WriteChd(options, layout.data, layout.metadata);
    // Updated after the child is written, because the writer needs the parent's data from before
    // this level's change.
    previous_data = layout.data;
    char name[16];
    std::snprintf(name, sizeof(name), "c%02u.chd", level);
    CDTest::WriteFile(m_dir.File(name), previous.file);
  }

  // c32 needs 32 parents: it opens. c33's deepest child would need a parent at depth 32.
  EXPECT_NE(OpenImage(m_dir.File("c32.chd")), nullptr);
  // Set up before the failing open so that it catches the message. Counting c33 as depth 0, c01 is
  // at depth 32, and it is the file the message names.
  TestSupport::LogRecorder log;
  EXPECT_EQ(OpenImage(m_dir.File("c33.chd")), nullptr);
  EXPECT_TRUE(log.Contains("Failed to open CHD '" + m_dir.File("c01.chd") + "': Too many parent files"));
}

TEST_F(CHDImageTest, PrecacheServesReadsFromMemory)
{
  const std::vector<ChdCDTrack> tracks = {{"MODE2_RAW", "NONE", 40}};
  const auto layout = TestSupport::BuildChdCDLayout(tracks, [](u32 t, u32 f, u8* out) { FillFrame(t, f, out); });
  ChdOptions options;
  options.codecs = {ChdTag("cdlz"), 0, 0, 0};
  const std::string path = Write("cache.chd", TestSupport::WriteChd(options, layout.data, layout.metadata));
  std::unique_ptr<CDImage> image = OpenImage(path);
  ASSERT_NE(image, nullptr);
  ProgressCallback progress;
  EXPECT_EQ(image->Precache(&progress), CDImage::PrecacheResult::Success);
  EXPECT_TRUE(image->IsPrecached());
  EXPECT_EQ(progress.GetStatusText(), "Precaching cache.chd...");
  // Emptying the file on disk after caching means that a read which still went there would find no
  // data. The sectors compared next must therefore come from memory.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  ExpectSectorsMatch(image.get(), layout, tracks);
  ProgressCallback untouched;
  // A second call reports success but leaves the status text empty, which shows that it does not
  // start the work again.
  EXPECT_EQ(image->Precache(&untouched), CDImage::PrecacheResult::Success);
  EXPECT_EQ(untouched.GetStatusText(), "");
}

TEST_F(CHDImageTest, HardDiskCHDsReadEveryHunk)
{
  // Skewed bytes so that every codec, Huffman included, has something to gain.
  std::mt19937 random(99);
  // Small values come up far more often than large ones, which gives an entropy coder short codes
  // to use. The second half of each hunk is a slow ramp in which a value repeats seven times.
  std::geometric_distribution<int> skewed(0.2);
  std::vector<u8> data(4096 * 24);
  for (size_t i = 0; i < data.size(); i++)
    data[i] = static_cast<u8>((i % 4096 < 2048) ? skewed(random) : (i / 7) & 0xFF);
  // The last four hunks repeat the first four: self references to the last one and the next.
  std::copy(data.begin(), data.begin() + 4 * 4096, data.begin() + 20 * 4096);
  // The geometry matches the data: 4 * 4 * 12 * 512 = 98304 = 24 * 4096 bytes.
  const std::vector<TestSupport::ChdMetadata> metadata = {
    TestSupport::ChdMetadata::Text(ChdTag("GDDD"), "CYLS:4,HEADS:4,SECS:12,BPS:512")};

  for (const u32 codec : {ChdTag("zlib"), ChdTag("lzma"), ChdTag("huff"), ChdTag("flac"), ChdTag("zstd"), 0u})
  {
    for (const u32 version : {5u, 4u})
    {
      // Version 4 is paired with zlib only; the other codecs run with version 5.
      if (version == 4 && codec != ChdTag("zlib"))
        continue;
      ChdOptions options;
      options.version = version;
      options.codecs = {codec, 0, 0, 0};
      options.hunkbytes = 4096;
      options.unitbytes = 512;
      const TestSupport::ChdImage chd = TestSupport::WriteChd(options, data, metadata);
      // Uncompressed data and FLAC are left out of the size check. For the rest the limit is 98304
      // * 7 / 8 = 86016 bytes.
      if (codec != 0 && codec != ChdTag("flac"))
      {
        EXPECT_LT(chd.file.size(), data.size() * 7 / 8) << std::hex << codec;
      }
      // The stream reads straight from chd.file without copying it. chd is declared before file
      // and so outlives it, which the reads below depend on.
      std::FILE* fp = fmemopen(const_cast<u8*>(chd.file.data()), chd.file.size(), "rb");
      std::unique_ptr<CHDFile> file;
      ASSERT_EQ(CHDFile::Open(fp, nullptr, &file), CHDError::None) << std::hex << codec;
      EXPECT_EQ(file->GetHeader().unitbytes, 512u);
      EXPECT_EQ(file->GetHeader().totalhunks, 24u);
      EXPECT_EQ(file->GetHeader().sha1, chd.sha1);
      std::vector<u8> hunk(4096);
      for (u32 h = 0; h < 24; h++)
      {
        ASSERT_EQ(file->ReadHunk(h, hunk.data()), CHDError::None) << std::hex << codec << " hunk " << h;
        ASSERT_TRUE(std::equal(hunk.begin(), hunk.end(), data.begin() + h * 4096)) << std::hex << codec;
      }
      // Hunks are numbered from 0, so 24 is the first number outside the range.
      EXPECT_EQ(file->ReadHunk(24, hunk.data()), CHDError::HunkOutOfRange);

      char text[16];
      u32 length = 0;
      ASSERT_EQ(file->ReadMetadata(ChdTag("GDDD"), 0, text, sizeof(text), &length, nullptr, nullptr), CHDError::None);
      // The length is that of the whole item, 30 characters and a terminator, although the buffer
      // takes only 16 bytes. The text is cut without a terminator, so the string below is built
      // with an explicit size.
      EXPECT_EQ(length, 31u);
      EXPECT_EQ(std::string(text, 16), "CYLS:4,HEADS:4,S");
      // Index 1 asks for a second item with this tag, and the file has just one.
      EXPECT_EQ(file->ReadMetadata(ChdTag("GDDD"), 1, text, sizeof(text), &length, nullptr, nullptr),
                CHDError::MetadataNotFound);
    }
  }
}

TEST_F(CHDImageTest, HunkChecksumsFailTheRead)
{
  // Incompressible hunks are stored raw, so a flipped byte reaches the checksum unchanged.
  std::mt19937 random(11);
  std::vector<u8> data(4096 * 4);
  for (u8& byte : data)
    byte = static_cast<u8>(random());
  struct Case
  {
    u32 version;
    bool compressed_map;
    CHDError expected;
  };
  const Case cases[] = {
    {5, true, CHDError::DecompressionError}, // CRC-16 of the hunk
    {4, true, CHDError::DecompressionError}, // CRC-32 of the hunk
    {5, false, CHDError::None},              // raw maps carry no checksum
  };
  for (const Case& c : cases)
  {
    ChdOptions options;
    options.version = c.version;
    options.codecs = {ChdTag("zlib"), 0, 0, 0};
    options.compressed_map = c.compressed_map;
    options.hunkbytes = 4096;
    options.unitbytes = 512;
    std::vector<u8> file = TestSupport::WriteChd(options, data, {}).file;
    // Hunk 3 is stored as is: find its bytes and flip one.
    const size_t hunk3 = std::search(file.begin(), file.end(), data.begin() + 3 * 4096, data.begin() + 3 * 4096 + 64) -
                         file.begin();
    // std::search returns the end when nothing matches, which would make hunk3 the file size and
    // the write below run out of bounds.
    ASSERT_LT(hunk3, file.size());
    file[hunk3 + 100] ^= 1;

    // Opened through stream callbacks over memory.
    struct Memory
    {
      std::vector<u8> bytes;
      // Kept outside the byte vector because the callbacks are captureless lambdas and share state
      // through the user pointer alone.
      u64 position = 0;
    } memory{file, 0};
    CHDStream stream = {
      &memory, [](void* m) -> u64 { return static_cast<Memory*>(m)->bytes.size(); },
      [](void* buffer, size_t bytes, void* m) -> size_t {
        Memory* mem = static_cast<Memory*>(m);
        // The inner minimum keeps the subtraction from wrapping when the position lies beyond the
        // end; such a read returns 0 bytes.
        const size_t count = std::min<size_t>(bytes, mem->bytes.size() - std::min<u64>(mem->position, mem->bytes.size()));
        std::memcpy(buffer, mem->bytes.data() + mem->position, count);
        mem->position += count;
        return count;
      },
      [](void* m, u64 offset) -> int {
        static_cast<Memory*>(m)->position = offset;
        return 0;
      },
      [](void*) {}};
    std::unique_ptr<CHDFile> chd;
    ASSERT_EQ(CHDFile::OpenStream(stream, nullptr, &chd), CHDError::None);
    std::vector<u8> hunk(4096);
    // The neighbouring hunk still reads, so the damage is confined to the hunk it hit.
    EXPECT_EQ(chd->ReadHunk(2, hunk.data()), CHDError::None);
    // With a raw map the read succeeds and hands back the altered byte, because there is no
    // checksum to compare.
    EXPECT_EQ(chd->ReadHunk(3, hunk.data()), c.expected) << c.version << " " << c.compressed_map;
  }
}

TEST(CHDErrors, CodesHaveFixedTexts)
{
  EXPECT_STREQ(CHDErrorString(CHDError::RequiresParent), "requires parent");
  EXPECT_STREQ(CHDErrorString(CHDError::UnsupportedVersion), "unsupported CHD version");
  EXPECT_STREQ(CHDErrorString(static_cast<CHDError>(99)), "undocumented error");
  // A negative code checks the lower bound, where a test for values that are too large would not
  // help.
  EXPECT_STREQ(CHDErrorString(static_cast<CHDError>(-1)), "undocumented error");
}

TEST_F(CHDImageTest, DamagedFilesFailCleanly)
{
  const std::vector<ChdCDTrack> tracks = {{"MODE1_RAW", "NONE", 20}, {"AUDIO", "NONE", 10}};
  const auto layout = TestSupport::BuildChdCDLayout(tracks, [](u32 t, u32 f, u8* out) { FillFrame(t, f, out); });
  // One generator serves all variants, so changing their order or the number of rounds changes the
  // damage the later ones get.
  std::mt19937 random(1234);
  for (const u32 variant : {5u, 4u, 3u, 0u})
  {
    // Variant 0 is a v5 file with a raw map.
    ChdOptions options;
    options.version = variant ? variant : 5;
    options.codecs = {ChdTag("cdlz"), ChdTag("cdfl"), ChdTag("huff"), 0};
    // Versions 3 and 4 are written with zlib alone, while the other variants list three codecs.
    if (variant == 4 || variant == 3)
      options.codecs = {ChdTag("zlib"), 0, 0, 0};
    options.compressed_map = (variant != 0);
    const std::vector<u8> good = TestSupport::WriteChd(options, layout.data, layout.metadata).file;

    // Two outcomes are accepted: a refusal with a message, or an image that can be read through to
    // the end. Wrong sector contents are not reported, since the flips may have changed stored
    // data.
    const auto try_file = [&](const std::vector<u8>& bytes) {
      const std::string path = m_dir.File("damaged.chd");
      CDTest::WriteFile(path, bytes);
      std::string error;
      std::unique_ptr<CDImage> image = OpenImage(path, &error);
      if (!image)
      {
        EXPECT_FALSE(error.empty());
        return;
      }
      std::array<u8, 2352> sector;
      image->Seek(0);
      // Going ten sectors beyond the count also exercises the end of the image.
      for (u32 i = 0; i < image->GetLBACount() + 10; i++)
      {
        // After a failed read the position is moved on by hand, so that the loop tries the sectors
        // behind the bad one as well.
        if (!image->ReadRawSector(sector.data(), nullptr))
          image->Seek(image->GetPositionOnDisc() + 1);
      }
    };

    // Cuts at each length below 300, where the header lies, and then at every 97th byte to keep
    // the number of files small.
    for (size_t size = 0; size < good.size(); size += (size < 300) ? 1 : 97)
      try_file(std::vector<u8>(good.begin(), good.begin() + size));
    for (u32 round = 0; round < 200; round++)
    {
      std::vector<u8> bytes = good;
      // Three single-bit flips leave most of the file intact, so the damage can reach code behind
      // the first checks. Two flips may hit the same bit and cancel out.
      for (u32 flip = 0; flip < 3; flip++)
        bytes[random() % bytes.size()] ^= static_cast<u8>(1u << (random() % 8));
      try_file(bytes);
    }
    for (const u8 fill : {0x00, 0xFF})
    {
      std::vector<u8> bytes = good;
      // The first 16 bytes hold the signature, header length and version of a CHD. Keeping them
      // lets the file pass as the right kind, so the filled fields behind them are what gets
      // parsed.
      std::fill(bytes.begin() + 16, bytes.end(), fill);
      try_file(bytes);
    }
  }
}

} // namespace
