/*
 * Feeds cue sheet text to the parser and to the image loader, and checks what comes out. The
 * parser tests go through Parse, which reads the sheet from memory and keeps the outcome, the
 * message and the parsed file together. The image tests write track files and a sheet into a
 * temporary folder, open the sheet, then seek and read raw sectors by disc LBA. The track files
 * hold numbered sectors, so the tag in a sector read back tells which file sector, and in the
 * multi-file test which file, it came from.
 */
#include "cd_image_fixtures.h"

#include "core/cdrom/cd_image.h"
#include "core/cdrom/cue_parser.h"
#include "util/cd_sector.h"

#include "common/error.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/stat.h>

namespace {

using CDTest::TaggedSectors;

struct ParseResult
{
  bool ok;
  std::string error;
  CueParser::File file;
};

ParseResult Parse(const std::string& text)
{
  ParseResult result;
  // The stream reads the string's own buffer, so the text has to outlive it. Mode "rb" never
  // writes, which is what makes casting away const acceptable here.
  std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  // fmemopen may refuse a zero-length buffer, so an empty temporary file plays the part of an
  // empty sheet.
  if (text.empty())
    fp = std::tmpfile();
  Error error;
  result.ok = result.file.Parse(fp, &error);
  result.error = error.GetDescription();
  std::fclose(fp);
  return result;
}

TEST(CueParserTest, RejectsBadSheetsWithTheLineAndReason)
{
  struct Case
  {
    const char* sheet;
    const char* error;
  };
  const Case cases[] = {
    {"TRACK 01 AUDIO\n", "Cue parse error at line 1: Starting a track declaration without a file set"},
    {"FILE \"\" BINARY\n", "Cue parse error at line 1: Missing filename"},
    {"FILE \"a b.bin\" WAVE\n", "Cue parse error at line 1: Only BINARY modes are supported"},
    {"FILE a.bin BINARY\nTRACK\n", "Cue parse error at line 2: Missing track number"},
    {"FILE a.bin BINARY\nTRACK 100 AUDIO\n", "Cue parse error at line 2: Invalid track number 100"},
    {"FILE a.bin BINARY\nTRACK x AUDIO\n", "Cue parse error at line 2: Invalid track number 0"},
    {"FILE a.bin BINARY\nTRACK 1 MODE3/2352\n", "Cue parse error at line 2: Invalid mode: 'MODE3/2352'"},
    {"INDEX 01 00:00:00\n", "Cue parse error at line 1: Setting index without track"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX\n", "Cue parse error at line 3: Missing index number"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX -1 00:00:00\n", "Cue parse error at line 3: Invalid index number -1"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 00:00:00\nINDEX 1 00:00:01\n",
     "Cue parse error at line 4: Duplicate index 1"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1\n", "Cue parse error at line 3: Missing index location"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00 : 02 : 00\n",
     "Cue parse error at line 3: Invalid index location '00'"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:02\n", "Cue parse error at line 3: Invalid index location '00:02'"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:61:00\n",
     "Cue parse error at line 3: Invalid index location '00:61:00'"},
    {"FLAGS DCP\n", "Cue parse error at line 1: Flags command outside of track"},
    {"PREGAP 00:02:00\n", "Cue parse error at line 1: Setting pregap without track"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nPREGAP 00:02:00\nPREGAP 00:02:00\n",
     "Cue parse error at line 4: Pregap already specified for track 1"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nPREGAP\n", "Cue parse error at line 3: Missing pregap location"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nPREGAP xx\n", "Cue parse error at line 3: Invalid pregap location 'xx'"},
    {"BOGUS 1 2\n", "Cue parse error at line 1: Invalid command 'BOGUS'"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 00 00:00:00\n", "Cue parse error at line 4: Track 1 is missing index 1"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:00:00\nINDEX 03 00:00:00\nINDEX 02 00:01:00\n",
     "Cue parse error at line 6: Duplicate index 2"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 02 00:00:00\nINDEX 01 00:00:01\n",
     "Cue parse error at line 5: Index 1 is after index 2 in track 1"},
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:10:00\nTRACK 2 AUDIO\nINDEX 01 00:05:00\n",
     "Cue parse error at line 6: Track 1 start greater than track 2 start"},
    // Index 0 of track 2 lies before track 1's start: track 1 would have a negative length.
    {"FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 01 00:10:00\nTRACK 2 AUDIO\nINDEX 00 00:05:00\nINDEX 01 00:11:00\n",
     "Cue parse error at line 7: Index 0 of track 2 is before the start of track 1"},
  };
  for (const Case& c : cases)
  {
    const ParseResult result = Parse(c.sheet);
    EXPECT_FALSE(result.ok) << c.sheet;
    EXPECT_EQ(result.error, c.error) << c.sheet;
  }
}

TEST(CueParserTest, ReadsTracksIndicesFlagsAndLengths)
{
  // Has to exist before the sheet is parsed, because the checks at the end look for warnings
  // logged during parsing.
  TestSupport::LogRecorder log;
  // Packs the tolerated oddities into one sheet: CRLF line ends, indentation, a lower-case mode,
  // an unknown flag, a quoted location with spaces, digits followed by a letter, and an ignored
  // command. None of them may make the parse fail.
  const ParseResult result = Parse("REM comment\r\n"
                                   "FILE \"my disc.bin\" binary\r\n"
                                   "  TRACK 01 MODE2/2352\r\n"
                                   "    FLAGS DCP PRE XYZ\r\n"
                                   "    INDEX 01 \"00 : 02 : 00\"\r\n"
                                   "  TRACK 05x AUDIO\r\n"
                                   "    PREGAP 00:02:00\r\n"
                                   "    INDEX 00 00:60:75\r\n"
                                   "    INDEX 01 01:01:10\r\n"
                                   "    POSTGAP 00:02:00\r\n"
                                   "FILE other.bin BINARY\r\n"
                                   "  TRACK 6 AUDIO\r\n"
                                   "    INDEX 1 00:00:00\r\n");
  ASSERT_TRUE(result.ok) << result.error;
  const CueParser::Track* track1 = result.file.GetTrack(1);
  ASSERT_NE(track1, nullptr);
  EXPECT_EQ(track1->file, "my disc.bin");
  // The unknown flag XYZ is logged and skipped without losing the two known ones beside it.
  EXPECT_EQ(track1->flags, CueParser::CopyPermitted | CueParser::PreEmphasis);
  // 00:02:00 is 2 * 75 = 150 frames. The parser gives positions as written in the sheet; the
  // lead-in pregap is added later, when an image is built.
  EXPECT_EQ(track1->start.ToLBA(), 150u);
  // Track 5 is declared by "05x"; track 1's length runs up to it only when it is numbered 2.
  EXPECT_FALSE(track1->length.has_value());
  const CueParser::Track* track5 = result.file.GetTrack(5);
  ASSERT_NE(track5, nullptr);
  // 60 * 75 + 75 = 4575: second 60 and frame 75 are both accepted and simply carry over, whereas
  // second 61 is rejected in the test above.
  EXPECT_EQ(track5->GetIndex(0)->ToLBA(), 4575u);
  // Index 0 already places the pregap in the file, so it wins over the PREGAP command, which is
  // dropped with a warning.
  EXPECT_FALSE(track5->generated_pregap.has_value());
  EXPECT_EQ(result.file.GetTrack(6)->file, "other.bin");
  EXPECT_TRUE(log.Contains("Unknown track flag 'XYZ'"));
  EXPECT_TRUE(log.Contains("Ignoring 'POSTGAP' command"));
  EXPECT_TRUE(log.Contains("Zero pregap and index 0 specified in track 5, ignoring zero pregap"));

  const ParseResult two = Parse("FILE a.bin BINARY\nTRACK 1 MODE1/2048\nINDEX 01 00:00:00\n"
                                "TRACK 2 AUDIO\nINDEX 00 00:10:00\nINDEX 01 00:12:00\n");
  ASSERT_TRUE(two.ok);
  // The length runs to track 2's index 0, not its index 1: 10 * 75 = 750 rather than 900. The last
  // track has no following track to end it, so its length stays unset.
  EXPECT_EQ(two.file.GetTrack(1)->length->ToLBA(), 750u);
  EXPECT_FALSE(two.file.GetTrack(2)->length.has_value());

  // A sheet without tracks is not a parse error.
  EXPECT_TRUE(Parse("").ok);
  EXPECT_TRUE(Parse("").file.GetTracks().empty());
}

TEST(CueParserTest, LongLinesAreReadInPieces)
{
  // "REM " plus 1019 characters fills the first read of 1023 exactly. The second piece is parsed
  // as a line of its own, so it needs its own REM to be skipped as a comment.
  const std::string sheet = "REM " + std::string(1019, 'x') + "REM " + std::string(973, 'y') + "\nBOGUS\n";
  // 2000 characters: 1023 on the first read, the rest on the second, so BOGUS is on line 3.
  EXPECT_EQ(Parse(sheet).error, "Cue parse error at line 3: Invalid command 'BOGUS'");
}

// GoogleTest builds a new fixture for each test, so the folder starts out empty; files written
// within one test stay there for its later Open calls.
class CueImageTest : public ::testing::Test
{
protected:
  // Passing error_text means the caller judges the result itself, as the tests of failing sheets
  // do. Without it a null image is reported here, but the test carries on, so callers still assert
  // before using the pointer. Each call overwrites game.cue.
  std::unique_ptr<CDImage> Open(const std::string& sheet, std::string* error_text = nullptr)
  {
    CDTest::WriteText(m_dir.File("game.cue"), sheet);
    Error error;
    std::unique_ptr<CDImage> image = CDImage::Open(m_dir.File("game.cue").c_str(), false, &error);
    if (error_text)
      *error_text = error.GetDescription();
    else
      EXPECT_NE(image, nullptr) << error.GetDescription();
    return image;
  }

  static std::array<u8, 2352> Read(CDImage* image, u32 lba)
  {
    // Zero-filled so that a failed read returns defined bytes. The checks are EXPECT because the
    // ASSERT macros cannot be used in a function that returns a value.
    std::array<u8, 2352> sector{};
    EXPECT_TRUE(image->Seek(lba));
    EXPECT_TRUE(image->ReadRawSector(sector.data(), nullptr)) << "LBA " << lba;
    return sector;
  }

  TestSupport::TempDir m_dir;
};

TEST_F(CueImageTest, DataAndAudioTracksInOneFile)
{
  // 46000 raw sectors; track 2's pregap at 10:00:00 and its data at 10:02:00.
  CDTest::WriteFile(m_dir.File("game.bin"), TaggedSectors(0, 46000, 2352));
  auto image = Open("FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                    "TRACK 02 AUDIO\nFLAGS PRE DCP 4CH\nINDEX 00 10:00:00\nINDEX 01 10:02:00\n");
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetTrackCount(), 2u);
  // Track 1 gets a 150-sector pregap that is not in the file, so disc LBA = file sector + 150.
  // Track lengths include the pregap: track 1 has 150 + 45000 sectors, and track 2 has 150 stored
  // pregap sectors plus 46000 - 45150 = 850.
  EXPECT_EQ(image->GetTrackStartPosition(1), 150u);
  EXPECT_EQ(image->GetTrackLength(1), 150u + 45000u);
  EXPECT_EQ(image->GetTrack(2).start_lba, 150u + 45150u);
  // The control bits sit in the high nibble: pre-emphasis 0x10, copy permitted 0x20, data 0x40,
  // four-channel 0x80.
  EXPECT_EQ(image->GetTrack(2).control, 0x10 | 0x20 | 0x80);
  EXPECT_EQ(image->GetTrack(1).control, 0x40);
  EXPECT_EQ(image->GetTrackLength(2), 150u + 850u);
  EXPECT_EQ(image->GetLBACount(), 46150u);
  // LBA 0 lies in the generated pregap, which has no file data behind it and reads as zeros.
  const std::array<u8, 2352> pregap = Read(image.get(), 0);
  EXPECT_TRUE(std::all_of(pregap.begin(), pregap.end(), [](u8 b) { return b == 0; }));
  EXPECT_TRUE(CDTest::IsTagged(Read(image.get(), 150).data(), 0, 2352));
  // The stored pregap of track 2 comes from the file at (45150 - 150) sectors.
  EXPECT_TRUE(CDTest::IsTagged(Read(image.get(), 45150).data(), 45000, 2352));
  EXPECT_TRUE(CDTest::IsTagged(Read(image.get(), 45300).data(), 45150, 2352));
  EXPECT_EQ(image->GetSizeOnDisk(), 46000 * 2352);

  // Without INDEX 00, a track sharing a data track 1's file gets a generated 150-sector pregap.
  auto generated = Open("FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                        "TRACK 02 AUDIO\nINDEX 01 10:02:00\n");
  ASSERT_NE(generated, nullptr);
  // File sector 45150 is now preceded by two generated pregaps, so track 2 starts at 45150 + 150 +
  // 150 = 45450.
  EXPECT_EQ(generated->GetTrack(2).start_lba, 150u + 45150u + 150u);
  EXPECT_EQ(generated->GetTrackLength(2), 150u + 850u);
}

TEST_F(CueImageTest, TwoFilesWithPregapCommands)
{
  // Tag bases 1000 apart make a sector from the wrong file stand out.
  CDTest::WriteFile(m_dir.File("a.bin"), TaggedSectors(1000, 300, 2352));
  CDTest::WriteFile(m_dir.File("b.bin"), TaggedSectors(2000, 100, 2352));
  CDTest::WriteFile(m_dir.File("c.bin"), TaggedSectors(3000, 100, 2352));
  auto image = Open("FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:01:00\n"
                    "FILE b.bin BINARY\nTRACK 02 AUDIO\nPREGAP 00:00:00\nINDEX 01 00:00:00\n"
                    "FILE c.bin BINARY\nTRACK 03 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetTrack(1).start_lba, 150u);
  // The zero PREGAP adds nothing: 150 + 300 = 450. Track 3 follows 100 sectors of b.bin and its
  // own 150 generated ones: 450 + 100 + 150 = 700.
  EXPECT_EQ(image->GetTrack(2).start_lba, 450u);
  EXPECT_EQ(image->GetTrack(3).start_lba, 700u);
  EXPECT_EQ(image->GetLBACount(), 800u);
  EXPECT_TRUE(CDTest::IsTagged(Read(image.get(), 225).data(), 1075, 2352));
  // Depends on the read just before it: LBA 225 is file sector 75, where index 2 begins. Another
  // Read in between would move the position.
  EXPECT_EQ(image->GetCurrentIndexNumber(), 2u);
  EXPECT_TRUE(CDTest::IsTagged(Read(image.get(), 450).data(), 2000, 2352));
  EXPECT_TRUE(CDTest::IsTagged(Read(image.get(), 799).data(), 3099, 2352));
  // LBA 600 falls in track 3's generated pregap, 550 to 699.
  EXPECT_EQ(Read(image.get(), 600)[100], 0);
  // Counts the 300 + 100 + 100 stored sectors; the 300 generated ones take no space.
  EXPECT_EQ(image->GetSizeOnDisk(), 500 * 2352);
}

TEST_F(CueImageTest, CookedSectorsComeOutAsWholeRawSectors)
{
  // `stored` is the sector size in the file, `data_offset` is where those bytes land in the raw
  // sector, and `mode_byte` is the last header byte.
  struct Case
  {
    const char* mode;
    u32 stored;
    u32 data_offset;
    u8 mode_byte;
  };
  // User data follows the 16-byte header in mode 1, and the header plus an 8-byte subheader in
  // mode 2, giving 24. The 2336 and 2332 layouts already contain the subheader, so they land at
  // 16.
  const Case cases[] = {
    {"MODE1/2048", 2048, 16, 1}, {"MODE2/2048", 2048, 24, 2}, {"MODE2/2324", 2324, 24, 2},
    {"MODE2/2336", 2336, 16, 2}, {"MODE2/2332", 2332, 16, 2},
  };
  for (const Case& c : cases)
  {
    CDTest::WriteFile(m_dir.File("game.bin"), TaggedSectors(0, 20, c.stored));
    auto image = Open(std::string("FILE game.bin BINARY\nTRACK 1 ") + c.mode + "\nINDEX 01 00:00:00\n");
    ASSERT_NE(image, nullptr) << c.mode;
    const std::array<u8, 2352> sector = Read(image.get(), 155);
    EXPECT_TRUE(CDTest::IsTagged(sector.data() + c.data_offset, 5, c.stored)) << c.mode;
    // Twelve sync bytes, then the disc address in BCD and the mode. LBA 155 is 2 * 75 + 5, hence
    // 00:02:05, although the data is file sector 5.
    const std::array<u8, 16> header = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                                       0x00, 0x02, 0x05, c.mode_byte};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), sector.begin())) << c.mode;
    if (c.stored == 2048)
    {
      // The checksum follows the user data: 16 + 2048 = 0x810 in mode 1, 24 + 2048 = 0x818 in mode
      // 2. Mode 1 covers the sector from its sync bytes, mode 2 from the subheader at 16.
      const u32 edc_offset = (c.mode_byte == 1) ? 0x810 : 0x818;
      const u32 edc_start = (c.mode_byte == 1) ? 0 : 16;
      const u32 edc = CDSector::ComputeEDC(sector.data() + edc_start, edc_offset - edc_start);
      EXPECT_EQ(CDTest::ReadTag(sector.data() + edc_offset), edc) << c.mode;
      // Regenerating the parity on a copy must change nothing, which shows that the sector came
      // with correct parity.
      std::array<u8, 2352> rebuilt = sector;
      CDSector::GenerateECC(rebuilt.data());
      EXPECT_EQ(rebuilt, sector) << c.mode;
    }
    if (c.stored == 2324)
    {
      // Byte 18 is the submode byte of the subheader. In form 2 the checksum sits at 24 + 2324 =
      // 0x92C.
      EXPECT_EQ(sector[18], CDSector::SUBMODE_FORM2);
      EXPECT_EQ(CDTest::ReadTag(sector.data() + 0x92C), CDSector::ComputeEDC(sector.data() + 16, 0x92C - 16));
    }
  }
}

TEST_F(CueImageTest, TrackFilesAndRanges)
{
  std::string error;
  CDTest::WriteFile(m_dir.File("game.bin"), TaggedSectors(0, 100, 2352));
  // A missing first file falls back to the sheet's name with the extension "bin".
  TestSupport::LogRecorder log;
  auto image = Open("FILE missing.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n");
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(log.Contains("Your cue sheet references an invalid file 'missing.bin', but this was found at '" +
                           m_dir.File("game.bin") + "' instead."));

  // The fallback does not extend to the second file: game.bin exists, yet the open fails.
  EXPECT_EQ(Open("FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n"
                 "FILE missing.bin BINARY\nTRACK 2 AUDIO\nINDEX 01 00:00:00\n",
                 &error),
            nullptr);
  // rfind from position 0 tests for a prefix, leaving the reason at the end of the message
  // unchecked.
  EXPECT_EQ(error.rfind("Failed to open track filename '" + m_dir.File("missing.bin") +
                          "' (from 'missing.bin' and 'game.cue'): ",
                        0),
            0u)
    << error;

  // 00:01:25 is 75 + 25 = 100, one past the last sector of a 100-sector file (0 to 99).
  EXPECT_EQ(Open("FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:01:25\n", &error), nullptr);
  EXPECT_EQ(error, "Failed to open track 1 in 'game.cue': track start is out of range (100 vs 100)");
  // Tracks are taken in order from number 1, so a sheet that starts at track 2 counts as empty.
  EXPECT_EQ(Open("FILE game.bin BINARY\nTRACK 2 MODE2/2352\nINDEX 01 00:00:00\n", &error), nullptr);
  EXPECT_EQ(error, "File 'game.cue' contains no tracks");

  // Tracks 1, 2 and 4: track 4 is never reached.
  auto gap = Open("FILE game.bin BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\nTRACK 2 AUDIO\nINDEX 01 00:00:50\n"
                  "TRACK 4 AUDIO\nINDEX 01 00:01:00\n");
  ASSERT_NE(gap, nullptr);
  EXPECT_EQ(gap->GetTrackCount(), 2u);
}

TEST_F(CueImageTest, BackslashesSeparateFoldersInFileNames)
{
  // The folder must exist before the track file can be written into it.
  ASSERT_EQ(mkdir(m_dir.File("sub").c_str(), 0755), 0);
  CDTest::WriteFile(m_dir.File("sub/track.bin"), TaggedSectors(0, 10, 2352));
  auto image = Open("FILE \"sub\\track.bin\" BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n");
  ASSERT_NE(image, nullptr);
  // An absolute name is used as it stands rather than appended to the sheet's folder.
  auto absolute = Open("FILE \"" + m_dir.File("sub/track.bin") + "\" BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n");
  ASSERT_NE(absolute, nullptr);
  // A leading backslash is not a root: the name stays beside the sheet.
  auto relative = Open("FILE \"\\sub\\track.bin\" BINARY\nTRACK 1 MODE2/2352\nINDEX 01 00:00:00\n");
  ASSERT_NE(relative, nullptr);
}

} // namespace
