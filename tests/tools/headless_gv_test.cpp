// The synthetic Konami GV set booted end to end through the harness's --arcade mode: its BIOS asks
// the CD-ROM drive for INQUIRY, reads the game program from the disc's data track and runs it; the
// game counts its boots in the serial EEPROM, plays CD audio and draws.
#include "headless_run.h"

#include "support/gv_boot_set.h"
#include "support/temp_dir.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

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

} // namespace
