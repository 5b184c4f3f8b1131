// A synthetic Namco System 12 set booted end to end through the harness's --arcade mode: its program
// ROM runs from the BIOS window, counts its boots in the AT28C16, feeds the board configuration and
// survives the RAM-preserving boot reset it asks for.
#include "headless_run.h"

#include "support/s12_boot_set.h"
#include "support/temp_dir.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

bool HasTTYLine(const std::string& output, const std::string& line)
{
  return output.find("I/TTY: \033[1;34m" + line + "\033[0m\n") != std::string::npos;
}

size_t Count(const std::string& output, const std::string& text)
{
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
    count++;
  return count;
}

TEST(HeadlessSystem12, BootsFeedsSurvivesItsBootResetAndKeepsItsEEPROM)
{
  TestSupport::TempDir folder;
  const TestSupport::ZNSet set = TestSupport::MakeSystem12Set("s12_boot.bin");
  ASSERT_EQ(set.roms[0].data.size(), 0x80000u);
  const std::string database = folder.File("games.yaml");
  const std::string roms = folder.File("roms");
  const std::string data = folder.File("data");
  ASSERT_TRUE(FileSystem::CreateDirectory(roms.c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(database.c_str(), TestSupport::MakeZNDatabase(set), nullptr));
  ASSERT_TRUE(TestSupport::WriteZNArchives(set, roms, roms));

  for (const char* boot_line : {"BOOT 00", "BOOT 01"})
  {
    const RunResult result =
      RunHarness("--arcade s12test --roms " + roms + " --database " + database + " --data " + data + " --seconds 4");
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

    const auto eeprom = FileSystem::ReadBinaryFile((data + "/nvram/s12test/at28c16").c_str(), nullptr);
    ASSERT_TRUE(eeprom.has_value());
    ASSERT_EQ(eeprom->size(), 2080u);
    EXPECT_EQ((*eeprom)[0], boot_line[6] - '0');
  }
}

} // namespace
