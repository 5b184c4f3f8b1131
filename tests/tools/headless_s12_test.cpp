// The synthetic Namco System 12 set booted end to end through the harness's --arcade mode: its program
// ROM runs from the BIOS window, counts its boots in the AT28C16, feeds the board configuration,
// survives the RAM-preserving boot reset it asks for and then draws its game frames.
#include "headless_run.h"

#include "support/s12_boot_set.h"
#include "support/temp_dir.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using HeadlessTest::DescribeImage;
using HeadlessTest::HasTTYLine;
using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

size_t Count(const std::string& output, const std::string& text)
{
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
    count++;
  return count;
}

class HeadlessSystem12 : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(m_set.roms[0].data.size(), 0x80000u);
    ASSERT_TRUE(FileSystem::CreateDirectory(m_roms.c_str(), false, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_database.c_str(), TestSupport::MakeZNDatabase(m_set), nullptr));
    ASSERT_TRUE(TestSupport::WriteZNArchives(m_set, m_roms, m_roms));
  }

  RunResult Boot(const std::string& arguments) const
  {
    return RunHarness("--arcade s12test --roms " + m_roms + " --database " + m_database + " --data " + m_data + " " +
                      arguments);
  }

  TestSupport::TempDir m_folder;
  const TestSupport::ZNSet m_set = TestSupport::MakeSystem12GameSet();
  const std::string m_database = m_folder.File("games.yaml");
  const std::string m_roms = m_folder.File("roms");
  const std::string m_data = m_folder.File("data");
};

TEST_F(HeadlessSystem12, BootsFeedsSurvivesItsBootResetAndKeepsItsEEPROM)
{
  for (const char* boot_line : {"BOOT 00", "BOOT 01"})
  {
    const RunResult result = Boot("--seconds 1");
    ASSERT_EQ(result.exit_code, 0) << result.output;
    for (const char* line : {boot_line, "FED", "WARM", "DONE"})
      EXPECT_TRUE(HasTTYLine(result.output, line)) << line << "\n" << result.output;
    EXPECT_EQ(Count(result.output, "System12 board-config bulk feed complete machine='coh716' words=1015680 "
                                   "header=0000,0001,0002,0003"),
              1u)
      << result.output;
    EXPECT_EQ(Count(result.output, "System12 cold-boot H8 release machine='coh716' "
                                   "reason='board-config-feed-complete' bulk_words=1015680 finalize_words=4"),
              1u);
    EXPECT_EQ(Count(result.output, "System12 RAM-preserving boot reset requested #1 machine='coh716'"), 1u);
    EXPECT_EQ(Count(result.output, "Namco System 12 requested RAM-preserving main-board reset (16777216 bytes)."), 1u);
    EXPECT_EQ(Count(result.output, "System12 RAM-preserving warm boot resumed machine='coh716'"), 1u);
    EXPECT_EQ(Count(result.output, "BOOT"), 1u) << "the warm start does not count again";
    EXPECT_EQ(Count(result.output, "System12 H8 bootstrap fault"), 0u) << result.output;

    const auto eeprom = FileSystem::ReadBinaryFile((m_data + "/nvram/s12test/at28c16").c_str(), nullptr);
    ASSERT_TRUE(eeprom.has_value());
    ASSERT_EQ(eeprom->size(), 2080u);
    EXPECT_EQ((*eeprom)[0], boot_line[6] - '0');
  }
}

TEST_F(HeadlessSystem12, ScreenshotShowsTheGamesPrimitives)
{
  // The screenshot renders through llvmpipe, whose threads the leak checker cannot follow at exit.
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  const std::string shot = m_folder.File("shot.png");
  const RunResult result = Boot("--seconds 3 --screenshot " + shot);
  unsetenv("LSAN_OPTIONS");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(HasTTYLine(result.output, "DONE")) << result.output;

  // The red triangle, the green rectangle and the background right of the quads (the 15-bit
  // display's 6-bit green reads back as 251).
  EXPECT_EQ(DescribeImage(shot, {{90, 190}, {250, 200}, {310, 200}}),
            "(320, 239) (255, 0, 0, 255) (0, 251, 0, 255) (33, 32, 33, 255)\n");
  // The textured quads: the band above the markers holds the texture's colours beside the background.
  const RunResult colours = HeadlessTest::RunCommand(
    std::string(PYTHON3) + " -c \"from PIL import Image; im = Image.open('" + shot +
    "').convert('RGB'); print(len(set(im.crop((0, 0, 320, 150)).getdata())) > 8)\"");
  EXPECT_EQ(colours.output, "True\n");
}

} // namespace
