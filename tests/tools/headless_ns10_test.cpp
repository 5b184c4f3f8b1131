// A synthetic Namco System 10 MEM(N) set booted end to end through the harness's --arcade mode: its
// cartridge program runs from the boot window, acknowledges base-board interrupts, programs a NAND
// page and prints what it read; the page survives into the next run through the data folder.
#include "headless_run.h"

#include "support/namco_system10_boot_set.h"
#include "support/temp_dir.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using HeadlessTest::HasTTYLine;
using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

TEST(HeadlessNamcoSystem10, CartridgeCodeBootsProgramsNANDAndReadsItBackNextRun)
{
  TestSupport::TempDir folder;
  const TestSupport::ZNSet set = TestSupport::MakeNS10BootSet();
  ASSERT_FALSE(set.roms.empty());
  const std::string database = folder.File("games.yaml");
  const std::string roms = folder.File("roms");
  const std::string data = folder.File("data");
  ASSERT_TRUE(FileSystem::CreateDirectory(roms.c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(database.c_str(), TestSupport::MakeZNDatabase(set), nullptr));
  ASSERT_TRUE(TestSupport::WriteZNArchives(set, roms, roms));
  const std::string nand0 = data + "/nvram/" + set.set_name + "/nand0";
  const size_t page_offset = 0x7000 * TestSupport::NS10_NAND_PAGE_SIZE;

  struct Run
  {
    const char* page_line;
    bool programs;
  };
  const Run runs[] = {{"PAGE FF FF FF FF", true}, {"PAGE 56 58 31 30", false}};
  for (const Run& run : runs)
  {
    SCOPED_TRACE(run.page_line);
    const RunResult result = RunHarness("--arcade " + set.set_name + " --roms " + roms + " --database " + database +
                                        " --data " + data + " --seconds 0.5");
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // Five interrupts, each seen in the board's status and as one edge of the console's line 10; the
    // input word of the database's cabinet profile with no control held.
    for (const char* line : {"NS10 BOOT", "IRQ 05 05", "IN F7 FF FF FF", run.page_line, "DONE"})
      EXPECT_TRUE(HasTTYLine(result.output, line)) << line << "\n" << result.output;
    EXPECT_EQ(HasTTYLine(result.output, "PROG C0"), run.programs) << result.output;

    const auto file = FileSystem::ReadBinaryFile(nand0.c_str(), nullptr);
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->size(), TestSupport::NS10_NAND_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->data()) + page_offset, 5), std::string("VX10\xFF", 5));
    // The second chip was never written, so it has no file.
    EXPECT_FALSE(FileSystem::FileExists((data + "/nvram/" + set.set_name + "/nand1").c_str()));
  }
}

} // namespace
