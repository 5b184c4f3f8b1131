// The Techno Drive printer: job decoding, TIM images, and pages read back from the PNG files.
#include "namco_system12_fixture.h"

#include "core/arcade/host_clock.h"
#include "core/arcade/namco_system12/namco_system12_printer.h"

#include "util/image.h"

#include "core/arcade/jvs_test_util.h"

#include "support/log_recorder.h"
#include "support/techno_drive_print_job.h"

#include <stb/stb_truetype.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using NamcoSystem12::TechnoDrivePrintItem;
using TestSupport::PrintJob;

// The printer names its pages after this millisecond and PrintPath builds the expected names from
// it. As the clock stands still, two pages of one test want the same name, and the second gets a
// number.
constexpr s64 NOW_MS = 1'700'000'000'123;
constexpr u32 WHITE = 0xFFFFFFFFu;

// Set is given the address of this object, so it lives at namespace scope and outlasts each test.
// Just the moment is fixed; the conversion to local time is still the host's.
const Arcade::HostClock::Source FIXED_CLOCK = {[] { return NOW_MS; }, Arcade::HostClock::HostLocalTime};

class NamcoSystem12PrinterTest : public NamcoSystem12Fixture
{
protected:
  void SetUp() override
  {
    NamcoSystem12Fixture::SetUp();
    // The resource folders are global to the process, so they are saved before being replaced and
    // TearDown puts them back for the tests that follow.
    m_saved_resources = EmuFolders::Resources;
    m_saved_user_resources = EmuFolders::UserResources;
    EmuFolders::Resources = VORLAX_RESOURCES_DIR;
    // This folder starts out empty, so the printer finds the shipped font until a test writes its
    // own file under the same relative name here.
    EmuFolders::UserResources = m_user_resources.Path();
    Arcade::HostClock::Set(&FIXED_CLOCK);
  }
  void TearDown() override
  {
    Arcade::HostClock::Set(nullptr);
    EmuFolders::Resources = m_saved_resources;
    EmuFolders::UserResources = m_saved_user_resources;
    NamcoSystem12Fixture::TearDown();
  }

  // The artwork has to go into the ROM vectors before the content is moved into Initialize.
  // Without it the board still boots, and the printer uses its text fallbacks.
  static bool BootTechnoDrive(bool artwork)
  {
    Game game;
    game.set_name = "technodr";
    game.machine_config = "technodr";
    NamcoSystem12::LoadedContent content = MakeContent(game, 0x1000000);
    if (artwork)
      TestSupport::PlaceTechnoDriveArtwork(content.program_rom, content.banked_rom);
    return NamcoSystem12::Initialize(std::move(content), nullptr);
  }

  // With n = 0 the name is technodr_1700000000123.png, with n = 1 it is
  // technodr_1700000000123_1.png: the first page of a millisecond carries no number.
  std::string PrintPath(u32 n = 0) const
  {
    const std::string folder = Path::Combine(Path::Combine(m_data.Path(), "prints"), "technodr");
    return Path::Combine(folder, n == 0 ? fmt::format("technodr_{}.png", NOW_MS) :
                                          fmt::format("technodr_{}_{}.png", NOW_MS, n));
  }

  // Prints the job and reads the page back from its file, which is then removed.
  Image Print(const std::vector<u8>& job) const
  {
    NamcoSystem12::RenderTechnoDrivePrintPage(job);
    return TakePage();
  }
  Image TakePage() const
  {
    // Pages are rendered and saved on the print thread, so without the flush the file might not
    // exist yet or be half written.
    NamcoSystem12::FlushTechnoDrivePrints();
    Image image;
    std::FILE* fp = FileSystem::OpenCFile(PrintPath().c_str(), "rb", nullptr);
    // An ASSERT cannot be used in a function that returns a value. The failure is recorded here
    // and an empty image goes back to the caller.
    EXPECT_TRUE(fp) << "no page written";
    if (!fp)
      return image;
    EXPECT_TRUE(image.LoadFromFile(PrintPath().c_str(), fp));
    std::fclose(fp);
    // Removing the file frees the unnumbered name; otherwise the next page, printed at the same
    // stopped time, would be saved as number 1 and this function would read the old one.
    FileSystem::DeleteFile(PrintPath().c_str(), nullptr);
    return image;
  }

  // Anything but opaque white counts, so the grey edge pixels of smoothed glyphs are ink too.
  // Tests that need solid black compare with 0xFF000000 instead.
  static bool Ink(const Image& page, u32 x, u32 y) { return page.GetPixel(x, y) != WHITE; }
  // The first column with ink in rows [y0, y1) from x0 on, or -1.
  static s32 FirstInkColumn(const Image& page, u32 x0, u32 x1, u32 y0, u32 y1)
  {
    for (u32 x = x0; x < x1; x++)
    {
      // Rows are clipped to the page, so y1 may lie below its end. Columns are not clipped: x1
      // must not exceed the page width of 576.
      for (u32 y = y0; y < y1 && y < page.GetHeight(); y++)
      {
        if (Ink(page, x, y))
          return static_cast<s32>(x);
      }
    }
    return -1;
  }
  // Column 0 is a valid hit, hence the comparison with >= 0; -1 alone means no ink.
  static bool InkIn(const Image& page, u32 x0, u32 x1, u32 y0, u32 y1) { return FirstInkColumn(page, x0, x1, y0, y1) >= 0; }

  TestSupport::TempDir m_user_resources;
  std::string m_saved_resources;
  std::string m_saved_user_resources;
};

TEST_F(NamcoSystem12PrinterTest, FontResourceIsTheJapaneseFace)
{
  const std::string path = GetOverridableResourcePath("fonts/NotoSansJP-Regular.ttf");
  const std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  ASSERT_TRUE(data) << path;
  stbtt_fontinfo info;
  const int offset = stbtt_GetFontOffsetForIndex(data->data(), 0);
  ASSERT_GE(offset, 0);
  ASSERT_TRUE(stbtt_InitFont(&info, data->data(), offset));
  int length = 0;
  const char* name = stbtt_GetFontNameString(&info, &length, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP,
                                             STBTT_MS_LANG_ENGLISH, 1);
  ASSERT_TRUE(name);
  // A Microsoft-platform name is big-endian UTF-16 and its length counts bytes. Taking the bytes
  // at 1, 3, 5 and so on keeps the low halves, which is enough for an ASCII name.
  std::string family;
  for (int i = 1; i < length; i += 2)
    family += name[i];
  EXPECT_EQ(family, "Noto Sans CJK JP");
}

TEST_F(NamcoSystem12PrinterTest, JobDecoding)
{
  struct Case
  {
    std::vector<u8> bytes;
    std::vector<TechnoDrivePrintItem> items;
  };
  const std::vector<u8> kanji = TestSupport::CP932("運");
  // Items list code point, columns taken, control code and its two parameters. In the first row
  // 0x0D yields no item and 0x0A yields one of width 0; in the fifth, ESC 0x40 is swallowed and
  // "C" follows. A bad pair such as 0x81 0x20 is consumed whole, so its "?" is two columns wide.
  const std::vector<Case> cases = {
    {{'A', 0x0D, 0x0A}, {{'A', 1}, {0x0A, 0}}},
    {{0xB1, kanji[0], kanji[1]}, {{0xFF71, 1}, {0x904B, 2}}},
    // Bytes and pairs code page 932 does not convert become "?".
    {{0x80, 0x81, 0x20, 'B'}, {{'?', 1}, {'?', 2}, {'B', 1}}},
    {{0x1B, 0x13, 0x0A, 0x1B, 0x13, 0x01, 0x1B, 0x13, 0x12, 0x1B, 0x13, 0x1C, 0x1B, 0x13, 0x07},
     {{'2', 1, 0x13, 0x0A}, {0x25A0, 1, 0x13, 0x01}, {'.', 1, 0x13, 0x12}, {'E', 1, 0x13, 0x1C}, {'?', 1, 0x13, 0x07}}},
    {{0x1B, 0x12, 1, 3, 0x1B, 0x15, 7, 0x1B, 0x40, 'C', 0x1B, 0x10, 9, 8},
     {{0, 0, 0x12, 1, 3}, {0, 0, 0x15, 7}, {'C', 1}, {0, 0, 0x10, 9, 8}}},
    // A lone lead byte or a sequence cut off by the end ends the job.
    {{'D', 0x88}, {{'D', 1}}},
    {{'E', 0x1B, 0x12, 1}, {{'E', 1}}},
    {{0x1B}, {}},
  };
  for (const Case& c : cases)
  {
    NamcoSystem12::TechnoDrivePrintReader reader(c.bytes);
    std::vector<TechnoDrivePrintItem> items;
    size_t position = 0;
    // One item is reused for the whole job, so values left from an earlier sequence would show up:
    // after ESC 0x12 with 1 and 3, the ESC 0x15 item expects p2 at its default, not 3.
    TechnoDrivePrintItem item;
    while (reader.Next(position, item))
      items.push_back(item);
    // This must be an ASSERT, since the loop below indexes the expected items with the decoded
    // count.
    ASSERT_EQ(items.size(), c.items.size()) << fmt::format("{:02X}", fmt::join(c.bytes, " "));
    for (size_t i = 0; i < items.size(); i++)
    {
      EXPECT_EQ(items[i].code_point, c.items[i].code_point) << i;
      EXPECT_EQ(items[i].width, c.items[i].width) << i;
      EXPECT_EQ(items[i].control, c.items[i].control) << i;
      EXPECT_EQ(items[i].p1, c.items[i].p1) << i;
      EXPECT_EQ(items[i].p2, c.items[i].p2) << i;
    }
  }
}

TEST_F(NamcoSystem12PrinterTest, TIMDecoding)
{
  struct Case
  {
    const char* name;
    TestSupport::TIMFile tim;
    u32 expected_width;
    bool decodes;
  };
  // Each image is 3 rows high. The trailing arguments spoil one header value at a time, so a
  // refused case points to a single check in the decoder.
  const auto tim = [](u32 mode, u32 width, bool clut, u32 clut_length = 0, s32 adjust = 0, u32 extra = 0) {
    TestSupport::TIMFile t;
    t.mode = mode;
    t.width = width;
    t.height = 3;
    t.clut = clut;
    t.clut_length = clut_length;
    t.image_length_adjust = adjust;
    t.extra_flags = extra;
    return t;
  };
  // A CLUT block's length includes its 12-byte header. Sixteen colours of two bytes need 12 + 32 =
  // 44 and 256 need 12 + 512 = 524, so 43 and 523 are each one byte short. In 16-bit mode no
  // colours are looked up, and a CLUT of just the header is accepted.
  const std::vector<Case> cases = {
    {"4-bit", tim(0, 8, true), 8, true},
    {"4-bit CLUT of 43", tim(0, 8, true, 43), 8, false},
    {"4-bit CLUT of 44", tim(0, 8, true, 44), 8, true},
    {"4-bit without CLUT", tim(0, 8, false), 8, false},
    {"8-bit", tim(1, 6, true), 6, true},
    {"8-bit CLUT of 523", tim(1, 6, true, 523), 6, false},
    {"16-bit", tim(2, 5, false), 5, true},
    {"16-bit with CLUT", tim(2, 5, true, 12), 5, true},
    {"mode 3", tim(3, 5, false), 5, false},
    {"flag bit 4", tim(2, 5, false, 0, 0, 0x10), 5, false},
    {"image length off by 2", tim(2, 5, false, 0, 2), 5, false},
    {"wrong size", tim(2, 5, false), 6, false},
  };
  for (const Case& c : cases)
  {
    // Sixteen filler bytes put the image at offset 16, so a decoder that read from the start of
    // the ROM would fail.
    std::vector<u8> rom(16, 0xEE);
    const std::vector<u8> file = c.tim.Write();
    rom.insert(rom.end(), file.begin(), file.end());
    const std::optional<NamcoSystem12::TIMImage> image = NamcoSystem12::DecodeTIMImage(rom, 16, c.expected_width, 3);
    ASSERT_EQ(image.has_value(), c.decodes) << c.name;
    if (!image)
      continue;
    for (u32 y = 0; y < 3; y++)
    {
      for (u32 x = 0; x < c.expected_width; x++)
      {
        const u16 raw = c.tim.pixel(x, y);
        // A 16-bit pixel is the colour itself. In the other modes it is an index into the CLUT,
        // cut to 4 or 8 bits to match what the file can store.
        const u16 expected = (c.tim.mode == 2) ? raw : c.tim.colour(c.tim.mode == 0 ? (raw & 0xF) : (raw & 0xFF));
        ASSERT_EQ(image->At(x, y), expected) << c.name << " " << x << "," << y;
      }
    }
  }
  const std::vector<u8> file = tim(2, 5, false).Write();
  EXPECT_FALSE(NamcoSystem12::DecodeTIMImage(std::span(file).first(file.size() - 1), 0, 5, 3)) << "truncated";
  // Four bytes remain at this offset, fewer than the eight of a TIM's magic and flags, so the
  // decoder has to check the bounds before it reads the header.
  EXPECT_FALSE(NamcoSystem12::DecodeTIMImage(file, static_cast<u32>(file.size()) - 4, 5, 3)) << "past the end";
}

TEST_F(NamcoSystem12PrinterTest, PlainTextPageAndWrapping)
{
  ASSERT_TRUE(BootTechnoDrive(false));
  const Image page = Print(PrintJob().Text("ABC").LineFeed().Get());
  ASSERT_EQ(page.GetWidth(), 576u);
  // The height is the row of the current line plus 32. Text starts at row 12, the line feed moves
  // down 24 to row 36, and 36 + 32 = 68.
  EXPECT_EQ(page.GetHeight(), 68u);
  // Each letter's ink starts at its column: A alone, B behind one space, C behind two.
  for (u32 k = 0; k < 3; k++)
  {
    // Each letter gets a page of its own because FirstInkColumn finds just the leftmost ink; the
    // leading spaces leave none.
    const Image letter = Print(PrintJob().Text(std::string(k, ' ') + static_cast<char>('A' + k)).Get());
    const s32 first = FirstInkColumn(letter, 0, 576, 0, letter.GetHeight());
    // Columns are 12 pixels wide from x = 24, so C is due at 24 + 2 x 12 = 48. One more pixel is
    // allowed for the blank left edge of the glyph.
    EXPECT_GE(first, static_cast<s32>(24 + 12 * k)) << "letter " << k;
    EXPECT_LE(first, static_cast<s32>(25 + 12 * k)) << "letter " << k;
  }

  // 24 + 44 x 12 = 552: the 45th character starts the next line.
  const Image wrapped = Print(PrintJob().Text(std::string(45, 'l')).Get());
  EXPECT_EQ(wrapped.GetHeight(), 12u + 24 + 32);
  // The 44th character fills columns 540 to 551, the last before the right margin. The 45th stands
  // at columns 24 to 35 of the line at row 36, and the rest of that line is blank.
  EXPECT_TRUE(InkIn(wrapped, 540, 552, 12, 36));
  EXPECT_FALSE(InkIn(wrapped, 552, 576, 0, 68));
  EXPECT_TRUE(InkIn(wrapped, 24, 36, 36, 60));
  EXPECT_FALSE(InkIn(wrapped, 36, 576, 36, 68));
}

TEST_F(NamcoSystem12PrinterTest, EscapedDigitsAndRatingLine)
{
  ASSERT_TRUE(BootTechnoDrive(true));
  // Outside the rating section ESC 0x13 0x0A is the character "2".
  EXPECT_EQ(Print(PrintJob().Mark(0x0A).Get()).GetPixels(), Print(PrintJob().Text("2").Get()).GetPixels());

  // The first rating line: ESC 0x13 0x08 draws picture D, 37 x 40 at (54, 48).
  const Image picture = Print(PrintJob().Section(3).Mark(0x08).Get());
  u32 dark = 0;
  for (u32 y = 48; y < 88; y++)
  {
    for (u32 x = 54; x < 91; x++)
      dark += (picture.GetPixel(x, y) == 0xFF000000u);
  }
  // The picture covers 1,480 pixels and more than 493 of them must be solid black. Smoothed or
  // grey pixels do not count.
  EXPECT_GT(dark, 37u * 40 / 3) << "the white parts of the picture print black";
  EXPECT_FALSE(InkIn(picture, 91, 576, 48, 88));
  EXPECT_FALSE(InkIn(picture, 0, 576, 88, picture.GetHeight()));

  // After the first line, ESC 0x13 1 and 3 draw rating marks at (x, y + 4): the formula's mask.
  const Image marks = Print(PrintJob().Section(3).LineFeed().Mark(1).Mark(3).Get());
  // The section heading leaves the line at row 48, the first rating line is 54 rows high, and
  // marks sit 4 rows lower: 106.
  const u32 top = 48 + 54 + 4;
  for (u32 k = 0; k < 2; k++)
  {
    const s32 parameter = k == 0 ? 1 : 3;
    const u32 left = 42 + 24 * k;
    for (s32 a = -8; a <= 7; a++)
    {
      for (s32 b = -8; b <= 7; b++)
      {
        // a counts rows and b columns from the mark's centre. n <= 49 is a disc of radius 7, and b
        // < 12 - 4 x parameter cuts nothing for 1 (b < 8) but leaves the left half for 3 (b < 0).
        // n > 35 is the rim. Inside, q and p measure from points 4 rows below and above the
        // centre: at (4, 0) q is 0, so white; at (-4, 0) p is 0, so black.
        const s32 n = a * a + b * b, p = b * b + (a + 4) * (a + 4), q = b * b + (a - 4) * (a - 4);
        const bool black =
          n <= 49 && b < 12 - 4 * parameter && (n > 35 || (q >= 3 && (p < 3 || q < 17 || (b >= 0 && p >= 17))));
        ASSERT_EQ(marks.GetPixel(left + b + 8, top + a + 8), black ? 0xFF000000u : WHITE) << k << ": " << a << "," << b;
      }
    }
  }
}

TEST_F(NamcoSystem12PrinterTest, MissingArtworkFallsBackToText)
{
  ASSERT_TRUE(BootTechnoDrive(false));
  // The recorder is created after the boot, so the artwork message it must hold comes from
  // printing, not from loading the board.
  TestSupport::LogRecorder log;
  // Picture D missing: a double-size "0" in its place.
  const Image page = Print(PrintJob().Section(3).Mark(0x08).Get());
  EXPECT_TRUE(log.Contains("Techno Drive printer ROM artwork could not be decoded; using text fallbacks"));
  u32 top = 0, bottom = 0;
  for (u32 y = 48; y < page.GetHeight(); y++)
  {
    if (InkIn(page, 54, 102, y, y + 1))
    {
      // 0 means that no inked row has been found yet, which works because the scan starts at row
      // 48. bottom keeps moving to the last inked row.
      top = top ? top : y;
      bottom = y;
    }
  }
  EXPECT_GE(top, 48u);
  // The same digit at single size, printed alone.
  const Image single = Print(PrintJob().Text("0").Get());
  u32 single_top = 0, single_bottom = 0;
  for (u32 y = 0; y < single.GetHeight(); y++)
  {
    if (InkIn(single, 0, 576, y, y + 1))
    {
      single_top = single_top ? single_top : y;
      single_bottom = y;
    }
  }
  // Guards the comparison below: with no ink both values would be 0, and any digit at all would
  // pass as taller.
  ASSERT_GT(single_bottom, single_top);
  // Doubling should about double the span; asking for more than one and a half times leaves room
  // for rounding. A single-size span of 17 rows, for example, calls for more than 25.
  EXPECT_GT(bottom - top, (single_bottom - single_top) * 3 / 2) << "taller than the single-size digit";
}

TEST_F(NamcoSystem12PrinterTest, BandsSkillRowsAndComments)
{
  ASSERT_TRUE(BootTechnoDrive(false));
  const Image band = Print(PrintJob().Section(2).Get());
  u32 white_inside = 0;
  // The band is 30 rows high, 12 to 41, and spans the text area from column 24 to 551. The pixels
  // just outside it on both sides must stay white.
  for (u32 y = 12; y < 42; y++)
  {
    EXPECT_EQ(band.GetPixel(24, y), 0xFF000000u);
    EXPECT_EQ(band.GetPixel(551, y), 0xFF000000u);
    EXPECT_EQ(band.GetPixel(23, y), WHITE);
    EXPECT_EQ(band.GetPixel(552, y), WHITE);
    for (u32 x = 24; x < 552; x++)
      white_inside += (band.GetPixel(x, y) == WHITE);
  }
  EXPECT_GT(white_inside, 100u) << "the title in white";
  // The band takes 36 rows of the page though 30 are black, so the next line starts at row 48. The
  // section tests count from that row.
  EXPECT_EQ(band.GetHeight(), 12u + 36 + 32);

  const Image row = Print(PrintJob().SkillRow(4).Get());
  EXPECT_EQ(row.GetPixel(30, 12), 0xFF000000u);
  EXPECT_EQ(row.GetPixel(121, 14), WHITE);
  EXPECT_TRUE(InkIn(row, 134, 230, 14, 38)) << "the skill name in black";
  // A skill row moves the line down 32 rows instead of the 24 of plain text.
  EXPECT_EQ(row.GetHeight(), 12u + 32 + 32);

  // The 221-character comment (d 6, skill 2) takes twelve lines of twenty characters, the
  // 63-character fallback four.
  EXPECT_EQ(Print(PrintJob().Section(4).Comment(6, 4).Get()).GetHeight(), 48u + 12 * 24 + 32);
  EXPECT_EQ(Print(PrintJob().Section(4).Comment(1, 4).Get()).GetHeight(), 48u + 4 * 24 + 32);
  // Outside the analysis section the comment prints nothing.
  EXPECT_EQ(Print(PrintJob().Comment(6, 4).Get()).GetHeight(), 12u + 32);

  // A training advice already printed moves on to the skill's next one.
  const Image repeated = Print(PrintJob().Section(5).Comment(17, 1).Comment(17, 1).Get());
  const Image next = Print(PrintJob().Section(5).Comment(17, 1).Comment(17, 2).Get());
  EXPECT_EQ(repeated.GetPixels(), next.GetPixels());
  // Shows that the equality above means something: with 3 as the second advice the page does
  // differ.
  EXPECT_NE(repeated.GetPixels(), Print(PrintJob().Section(5).Comment(17, 1).Comment(17, 3).Get()).GetPixels());
}

TEST_F(NamcoSystem12PrinterTest, FullSheetAndAtlasReuse)
{
  ASSERT_TRUE(BootTechnoDrive(true));
  const std::vector<u8> sheet = TestSupport::TechnoDriveEvaluationSheet();
  const Image first = Print(sheet);
  EXPECT_GT(first.GetHeight(), 1000u);
  // A job with other characters, then the sheet again on the grown atlas: the same page.
  Print(PrintJob().Text("自動車教習所の評価").Get());
  // The job in between may move glyphs within the atlas, so equal pixels show that the page does
  // not depend on where a glyph is stored.
  EXPECT_EQ(Print(sheet).GetPixels(), first.GetPixels());
}

TEST_F(NamcoSystem12PrinterTest, AJobTheCabinetsPrinterNodeEndsIsPrinted)
{
  ASSERT_TRUE(BootTechnoDrive(false));
  const std::vector<u8> job = PrintJob().Text("ABC").LineFeed().Get();
  // The length travels in one byte, so a job sent in a single packet like this must stay within
  // 255 bytes.
  std::vector<u8> data = {0x72, 7, static_cast<u8>(job.size())};
  data.insert(data.end(), job.begin(), job.end());
  Arcade::JVS::NamcoEMPri101& printer = Board().em_printer;
  printer.ProcessPacket(ArcadeTest::Frame(2, data));
  EXPECT_FALSE(FileSystem::FileExists(PrintPath().c_str())) << "nothing before the job ends";
  printer.ProcessPacket(ArcadeTest::Frame(2, {0x72, 5, 1}));
  const Image page = TakePage();
  // TakePage has removed the first file, so printing the same job directly gets the unnumbered
  // name again and the two pages can be compared.
  EXPECT_EQ(page.GetPixels(), Print(job).GetPixels());
}

// The printer's own log lines that came from threads other than this one.
struct OtherThreadLog
{
  // Taken when the object is constructed, so it has to be created on the test's own thread for the
  // filter in Write to work.
  std::thread::id test_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::string> lines;

  static void Write(void* param, const char*, const char*, LOGLEVEL, std::string_view message)
  {
    OtherThreadLog* log = static_cast<OtherThreadLog*>(param);
    // A page saved on the calling thread would be left out here, and the comparison in the test
    // would then find a line missing.
    if (std::this_thread::get_id() == log->test_thread || !message.starts_with("System12 Techno Drive print"))
      return;
    std::lock_guard lock(log->mutex);
    log->lines.emplace_back(message);
  }
};

// A page is rendered and saved on the print thread, not inside the emulation thread's JVS exchange,
// and the pages come out in the order of their jobs.
TEST_F(NamcoSystem12PrinterTest, PagesArePrintedOffTheEmulationThreadInTheJobsOrder)
{
  ASSERT_TRUE(BootTechnoDrive(false));
  const std::vector<u8> first = PrintJob().Text("A").Get();
  const std::vector<u8> second = PrintJob().Text("BB").LineFeed().Text("B").Get();
  OtherThreadLog log;
  Log::RegisterCallback(&OtherThreadLog::Write, &log);
  NamcoSystem12::RenderTechnoDrivePrintPage(first);
  NamcoSystem12::RenderTechnoDrivePrintPage(second);
  // The flush comes before the callback is removed, or the lines of pages still in the queue would
  // be lost. Once it is removed, the lines can be read without the lock and the log may go out of
  // scope.
  NamcoSystem12::FlushTechnoDrivePrints();
  Log::UnregisterCallback(&OtherThreadLog::Write, &log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{fmt::format("System12 Techno Drive print saved: {}", PrintPath()),
                                                 fmt::format("System12 Techno Drive print saved: {}", PrintPath(1))}));

  // TakePage reads and deletes the unnumbered file alone, so the second page is set aside and
  // given that name after the first is gone.
  const std::string later = PrintPath(1) + ".later.png";
  ASSERT_TRUE(FileSystem::RenamePath(PrintPath(1).c_str(), later.c_str(), nullptr));
  const Image first_page = TakePage();
  ASSERT_TRUE(FileSystem::RenamePath(later.c_str(), PrintPath().c_str(), nullptr));
  const Image second_page = TakePage();
  EXPECT_EQ(first_page.GetPixels(), Print(first).GetPixels());
  EXPECT_EQ(second_page.GetPixels(), Print(second).GetPixels());
  // The first job stays on row 12 and is 44 rows high; the second has a line feed and is 68. Pages
  // that had been swapped could not pass unnoticed.
  EXPECT_NE(first_page.GetHeight(), second_page.GetHeight());
}

TEST_F(NamcoSystem12PrinterTest, FileNamesAndFailures)
{
  ASSERT_TRUE(BootTechnoDrive(false));
  TestSupport::LogRecorder log;
  const std::vector<u8> job = PrintJob().Text("A").Get();
  NamcoSystem12::RenderTechnoDrivePrintPage(job);
  NamcoSystem12::RenderTechnoDrivePrintPage(job);
  NamcoSystem12::FlushTechnoDrivePrints();
  EXPECT_TRUE(FileSystem::FileExists(PrintPath().c_str()));
  EXPECT_TRUE(FileSystem::FileExists(PrintPath(1).c_str()));
  EXPECT_FALSE(FileSystem::FileExists(PrintPath(2).c_str()));
  EXPECT_TRUE(log.Contains(fmt::format("System12 Techno Drive print saved: {}", PrintPath(1))));
  EXPECT_TRUE(log.Contains(fmt::format("OSD: Print saved: {}", PrintPath(1))));
  // Both pages are removed so that the later check for no file is not met by an old one, and so
  // that the folder is empty when it is deleted further down.
  FileSystem::DeleteFile(PrintPath().c_str(), nullptr);
  FileSystem::DeleteFile(PrintPath(1).c_str(), nullptr);

  // No font: a render failure and no file.
  EmuFolders::Resources = m_user_resources.Path();
  NamcoSystem12::RenderTechnoDrivePrintPage(job);
  NamcoSystem12::FlushTechnoDrivePrints();
  EXPECT_TRUE(log.Contains("System12 Techno Drive printer failed to render 1 bytes"));
  EXPECT_TRUE(log.Contains("OSD: Techno Drive printer failed to render page."));
  EXPECT_FALSE(FileSystem::FileExists(PrintPath().c_str()));

  // A file in the user's resources that is no font is a render failure too, not a crash.
  WriteFile(Path::Combine(m_user_resources.Path(), "fonts/NotoSansJP-Regular.ttf"), {'n', 'o', 't', ' ', 'a', ' ',
                                                                                      'f', 'o', 'n', 't', '!', '!'});
  // The shipped font is available again, yet the broken user file still takes precedence; the
  // printer does not fall back from one to the other.
  EmuFolders::Resources = VORLAX_RESOURCES_DIR;
  NamcoSystem12::RenderTechnoDrivePrintPage(job);
  NamcoSystem12::FlushTechnoDrivePrints();
  // The recorder runs through the whole test, so its counts add up: one failure for the missing
  // font and one for this file.
  EXPECT_EQ(log.CountContaining("failed to render 1 bytes"), 2u);
  EXPECT_TRUE(log.Contains("Using user-provided resource file fonts/NotoSansJP-Regular.ttf"));
  FileSystem::DeleteFile(Path::Combine(m_user_resources.Path(), "fonts/NotoSansJP-Regular.ttf").c_str(), nullptr);

  // The printer's folder cannot be made: a file stands in its place.
  const std::string folder = Path::Combine(m_data.Path(), "prints/technodr");
  ASSERT_TRUE(FileSystem::DeleteDirectory(folder.c_str()));
  WriteFile(folder, {1});
  NamcoSystem12::RenderTechnoDrivePrintPage(job);
  NamcoSystem12::FlushTechnoDrivePrints();
  EXPECT_EQ(log.CountContaining("System12 Techno Drive printer failed to create '"), 1u);
  EXPECT_TRUE(log.Contains("OSD: Techno Drive printer failed to create output directory."));

  // No board: nothing rendered.
  NamcoSystem12::Shutdown();
  NamcoSystem12::RenderTechnoDrivePrintPage(job);
  EXPECT_EQ(log.CountContaining("failed to render 1 bytes"), 3u);
}

// The font with each glyph outline of 44 bytes or more replaced by a thin bar 65534 units wide: at the
// printer's size a box wider than the largest atlas texture is 512 pixels wide at least.
std::vector<u8> WithWideGlyphs(std::vector<u8> font)
{
  // TrueType stores its numbers big-endian, so they are put together byte by byte whatever the
  // host's order.
  const auto be16 = [&font](size_t at) { return static_cast<u32>(font[at] << 8 | font[at + 1]); };
  const auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
  // The directory starts at byte 12 with 16 bytes per table: the tag first, the offset at +8. The
  // number of tables is at byte 4. A missing tag gives 0, so the font passed in has to contain all
  // four tables.
  const auto table = [&](const char* tag) {
    for (u32 i = 0; i < be16(4); i++)
    {
      if (std::memcmp(&font[12 + 16 * i], tag, 4) == 0)
        return static_cast<size_t>(be32(12 + 16 * i + 8));
    }
    return size_t{0};
  };
  const size_t head = table("head"), maxp = table("maxp"), loca = table("loca"), glyf = table("glyf");
  const bool long_offsets = be16(head + 50) != 0;
  // loca holds either 32-bit offsets or 16-bit ones stored halved, and the flag at head + 50 tells
  // which. A short entry of 100 means byte 200 of glyf.
  const auto offset = [&](u32 glyph) {
    return long_offsets ? static_cast<size_t>(be32(loca + 4 * glyph)) : static_cast<size_t>(be16(loca + 2 * glyph)) * 2;
  };
  // One contour of six on-curve points, (-32767, 0) to (32767, 16) through x = 0, as 16-bit deltas.
  const s16 xs[] = {-32767, 32767, 32767, 0, -32767, -32767};
  const s16 ys[] = {0, 0, 0, 16, 0, 0};
  std::vector<u8> bar;
  const auto put = [&bar](s32 v) {
    bar.push_back(static_cast<u8>(v >> 8));
    bar.push_back(static_cast<u8>(v));
  };
  // The glyph header: one contour, the box from (-32767, 0) to (32767, 16), the index 5 of the
  // last point, and no instructions.
  for (const s32 v : {1, -32767, 0, 32767, 16, 5, 0})
    put(v);
  // Flag 0x01 marks a point on the curve. With the short and repeat bits clear, each coordinate
  // below takes two bytes, which makes 14 + 6 + 12 + 12 = 44 bytes in all.
  bar.insert(bar.end(), 6, u8{0x01});
  for (const s16 x : xs)
    put(x);
  for (const s16 y : ys)
    put(y);
  for (u32 glyph = 0; glyph < be16(maxp + 4); glyph++)
  {
    // loca has one entry more than there are glyphs, so glyph + 1 is valid for the last one.
    // Glyphs shorter than the bar, such as an empty space, are skipped because writing there would
    // run into the next outline.
    if (offset(glyph + 1) - offset(glyph) >= bar.size())
      std::copy(bar.begin(), bar.end(), font.begin() + glyf + offset(glyph));
  }
  return font;
}

// A damaged font in the user's resources never reaches Dear ImGui's builder unchecked (stb_truetype
// crashed on the first of these, and the builder asserts on a font without glyphs): FreeType draws
// what it can, and a font it cannot draw the page from is a render failure.
TEST_F(NamcoSystem12PrinterTest, DamagedFontsPrintOrAreARenderFailure)
{
  ASSERT_TRUE(BootTechnoDrive(false));
  const std::optional<HeapByteArray> shipped =
    FileSystem::ReadBinaryFile(Path::Combine(VORLAX_RESOURCES_DIR, "fonts/RobotoMono-Medium.ttf").c_str(), nullptr);
  ASSERT_TRUE(shipped && shipped->size() > 35266);
  const std::vector<u8> font(shipped->begin(), shipped->end());

  struct Case
  {
    const char* name;
    std::vector<u8> font;
    const char* reason; // null: the page prints
  };
  std::vector<Case> cases;
  std::vector<u8> damaged = font;
  // Pins the shipped file: if the font is ever replaced, this offset may no longer lie in an
  // outline, and the test stops here instead of damaging some other byte.
  ASSERT_EQ(damaged[35266], 0x00);
  damaged[35266] = 0x26; // inside the glyph outlines
  cases.push_back({"a byte of the glyph outlines", damaged, nullptr});
  // Without its character map and glyph names (FreeType makes a map from the names) no character
  // has a glyph.
  damaged = font;
  for (const char* tag : {"cmap", "post"})
  {
    const auto at = std::search(damaged.begin(), damaged.end(), tag, tag + 4);
    // The search could also hit the same letters in font data. The directory of a font with up to
    // 64 tables ends by byte 1,036, so the match must lie before that. Changing the first letter
    // then hides the table from a lookup by tag.
    ASSERT_LT(at - damaged.begin(), 12 + 16 * 64) << tag << " in the table directory";
    *at = 'x';
  }
  cases.push_back({"no character map", damaged, "It has no glyph for the characters asked for."});
  cases.push_back({"cut short", std::vector<u8>(font.begin(), font.begin() + 4096), "FreeType cannot open it as a font."});
  // The space has no outline to draw, so "!", U+0021, is the first character of the job to meet
  // the wide bar.
  cases.push_back({"glyph boxes wider than any atlas", WithWideGlyphs(font), "Its glyph for U+0021 cannot be drawn."});

  std::string printable;
  for (char c = ' '; c <= '~'; c++)
    printable += c;
  const std::vector<u8> job = PrintJob().Text(printable).Get();
  const std::string user_font = Path::Combine(m_user_resources.Path(), "fonts/NotoSansJP-Regular.ttf");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The path is the same for each case, so the later refusals also depend on the printer reading
    // the file again and not keeping the font that printed in the first case.
    WriteFile(user_font, c.font);
    // A fresh recorder per case keeps a message from an earlier font from satisfying the checks
    // for this one.
    TestSupport::LogRecorder log;
    NamcoSystem12::RenderTechnoDrivePrintPage(job);
    NamcoSystem12::FlushTechnoDrivePrints();
    if (c.reason)
    {
      EXPECT_TRUE(log.Contains(fmt::format("System12 Techno Drive printer font '{}' refused: {}", user_font, c.reason)));
      EXPECT_TRUE(log.Contains(fmt::format("System12 Techno Drive printer failed to render {} bytes", job.size())));
      EXPECT_FALSE(FileSystem::FileExists(PrintPath().c_str()));
    }
    else
    {
      // TakePage also deletes the page, which the cases after it rely on when they check that no
      // file was written.
      EXPECT_GT(TakePage().GetHeight(), 0u);
    }
  }
}

} // namespace
