// The synthetic Konami GV set booted end to end through the harness's --arcade mode: its BIOS asks
// the CD-ROM drive for INQUIRY, reads the game program from the disc's data track and runs it; the
// game counts its boots in the serial EEPROM, plays CD audio and draws.
#include "headless_run.h"

#include "support/gv_boot_set.h"
#include "support/temp_dir.h"

#include "common/file_system.h"
#include "common/path.h"

#include <png.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using HeadlessTest::DescribeImage;
using HeadlessTest::HasTTYLine;
using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

class HeadlessGV : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_set = TestSupport::MakeGVBootSet();
    ASSERT_EQ(m_set.bios.size(), 0x80000u);
    m_database = m_folder.File("games.yaml");
    m_roms = m_folder.File("roms");
    m_data = m_folder.File("data");
    ASSERT_TRUE(FileSystem::CreateDirectory(m_roms.c_str(), false, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_database.c_str(), TestSupport::MakeGVDatabase(m_set), nullptr));
    ASSERT_TRUE(TestSupport::WriteGVSet(m_set, m_roms));
  }

  RunResult Boot(const std::string& extra)
  {
    // The screenshot renders through llvmpipe, whose threads the leak checker cannot follow at exit.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    RunResult result =
      RunHarness("--arcade " + m_set.game.set_name + " --roms " + m_roms + " --database " + m_database + " --data " +
                 m_data + " --gv-bios-sha1 " + TestSupport::ZNHashText(m_set.bios) + " " + extra);
    unsetenv("LSAN_OPTIONS");
    return result;
  }

  std::vector<u8> ReadEEPROMFile() const
  {
    const auto data = FileSystem::ReadBinaryFile((m_data + "/nvram/" + m_set.game.set_name + "/eeprom").c_str(), nullptr);
    return data.has_value() ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
  }

  TestSupport::TempDir m_folder;
  TestSupport::GVSet m_set;
  std::string m_database;
  std::string m_roms;
  std::string m_data;
};

TEST_F(HeadlessGV, BootsFromItsDiscDrawsAndKeepsItsEEPROMAcrossRuns)
{
  for (u8 boot = 1; boot <= 2; boot++)
  {
    const std::string shot = m_folder.File("shot" + std::to_string(boot) + ".png");
    const RunResult result = Boot("--seconds 3 --screenshot " + shot);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string boot_line = boot == 1 ? "BOOT 01" : "BOOT 02";
    for (const char* line : {"INQ 00 TOSHIBA", "READ 00", boot_line.c_str(), "PLAY 00", "LOOP"})
      EXPECT_TRUE(HasTTYLine(result.output, line)) << line << "\n" << result.output;

    // The red triangle, the green rectangle and the background right of the quads. The 15-bit
    // display goes through an RGB565 texture, whose 6-bit green reads back as 251.
    EXPECT_EQ(DescribeImage(shot, {{90, 190}, {250, 200}, {310, 200}}),
              "(320, 239) (255, 0, 0, 255) (0, 251, 0, 255) (33, 32, 33, 255)\n");

    // The serial WRITE of the count, low byte first, as the board's file keeps it.
    const std::vector<u8> eeprom = ReadEEPROMFile();
    ASSERT_EQ(eeprom.size(), 128u);
    EXPECT_EQ(eeprom[0], boot);
    EXPECT_EQ(eeprom[1], 0);
  }
}

TEST_F(HeadlessGV, ArcadeStatesSaveAndLoadThroughTheHarness)
{
  const std::string state = m_folder.File("gvboot.sav");
  RunResult result = Boot("--seconds 1 --save-state " + state);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Saved arcade state 'gvboot.sav' (named save, 1 NVRAM components, "), std::string::npos)
    << result.output;

  result = Boot("--seconds 0.5 --state " + state);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Loaded arcade state 'gvboot.sav' in "), std::string::npos) << result.output;
}

// An RGBA PNG decoded with libpng; empty when it cannot be read.
struct Picture
{
  u32 width = 0, height = 0;
  std::vector<u8> rgba;
  std::array<u8, 4> At(u32 x, u32 y) const
  {
    const u8* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Picture DecodePNG(const std::string& path)
{
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return {};
  image.format = PNG_FORMAT_RGBA;
  Picture picture{image.width, image.height, std::vector<u8>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr))
    return {};
  return picture;
}

// The Tokimeki unit on the software renderer: the game draws, sends memory_in and print, and the
// page file holds the capture, centred on white or reduced into the first sticker.
TEST(HeadlessGVTokimeki, ThePrintedPageHoldsTheCapturedPicture)
{
  struct Case
  {
    const char* set;
    bool stickers;
  };
  for (const Case c : {Case{"tmosh", false}, Case{"tmoshsp", true}})
  {
    SCOPED_TRACE(c.set);
    const TestSupport::TempDir folder;
    const TestSupport::GVSet set = TestSupport::MakeGVBootSet(c.set, "konamigv_tokimeki", "gv_print.bin");
    const std::string database = folder.File("games.yaml");
    const std::string roms = folder.File("roms");
    ASSERT_TRUE(FileSystem::CreateDirectory(roms.c_str(), false, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(database.c_str(), TestSupport::MakeGVDatabase(set), nullptr));
    ASSERT_TRUE(TestSupport::WriteGVSet(set, roms));
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    const std::string shot = folder.File("shot.png");
    const RunResult result = RunHarness("--arcade " + set.game.set_name + " --roms " + roms + " --database " +
                                        database + " --data " + folder.File("data") + " --gv-bios-sha1 " +
                                        TestSupport::ZNHashText(set.bios) + " --seconds 2 --screenshot " + shot);
    unsetenv("LSAN_OPTIONS");
    ASSERT_EQ(result.exit_code, 0) << result.output;
    ASSERT_TRUE(HasTTYLine(result.output, "PRINTED")) << result.output;

    std::vector<FileSystem::FindResult> files;
    FileSystem::FindFiles(folder.File(std::string("data/prints/") + c.set).c_str(), "*.png", FileSystem::Files,
                          &files);
    ASSERT_EQ(files.size(), 1u) << result.output;
    EXPECT_TRUE(Path::GetFileName(files[0].file_name).starts_with(std::string(c.set) + "_"));
    const Picture page = DecodePNG(files[0].file_name);
    ASSERT_EQ(page.width, 800u);
    ASSERT_EQ(page.height, 600u);
    const Picture screen = DecodePNG(shot);
    ASSERT_GT(screen.width, 0u);
    constexpr std::array<u8, 4> WHITE = {255, 255, 255, 255};
    for (const auto& [x, y] : {std::pair<u32, u32>{0, 0}, {799, 599}, {79, 59}, {799, 0}})
      EXPECT_EQ(page.At(x, y), WHITE) << x << "," << y;

    // Flat parts of the picture on the 320-pixel display: the red triangle, the green rectangle and
    // the blue background.
    const std::pair<u32, u32> points[] = {{90, 190}, {250, 200}, {298, 50}};
    for (const auto& [x, y] : points)
    {
      EXPECT_NE(screen.At(x, y), WHITE);
      if (!c.stickers)
      {
        EXPECT_EQ(page.At(80 + 2 * x, 60 + 2 * y), screen.At(x, y)) << x << "," << y;
        continue;
      }
      // Sticker 0 at (81, 80): its pixel (px, py) is the capture's (1 + px * 310 / 77, 40 + 4 * py).
      const u32 py = (2 * y - 40) / 4;
      u32 px = (2 * x - 1) * 77 / 310;
      EXPECT_EQ(page.At(81 + px, 80 + py), screen.At((1 + px * 310 / 77) / 2, (40 + 4 * py) / 2)) << x << "," << y;
    }
    if (c.stickers)
    {
      EXPECT_EQ(page.At(81 + 160, 80), WHITE) << "one sticker only";
    }
  }
}

} // namespace
