// The synthetic Konami GQ set booted end to end through the harness's --arcade mode: its firmware
// reads the game program from the hard disk, the game releases the sound CPU and sends it a
// command, and draws.
#include "headless_run.h"

#include "support/gq_boot_set.h"
#include "support/temp_dir.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using HeadlessTest::DescribeImage;
using HeadlessTest::HasTTYLine;
using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

TEST(HeadlessGQ, BootsFromItsHardDiskSoundsAndDraws)
{
  const TestSupport::TempDir folder;
  const TestSupport::GQSet set = TestSupport::MakeGQBootSet();
  ASSERT_FALSE(set.chd.empty());
  const std::string database = folder.File("games.yaml");
  const std::string roms = folder.File("roms");
  ASSERT_TRUE(FileSystem::CreateDirectory(roms.c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(database.c_str(), TestSupport::MakeGQDatabase(set), nullptr));
  ASSERT_TRUE(TestSupport::WriteGQSet(set, roms));

  // The screenshot renders through llvmpipe, whose threads the leak checker cannot follow at exit.
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  const std::string shot = folder.File("shot.png");
  const RunResult result = RunHarness("--arcade " + set.game.set_name + " --roms " + roms + " --database " + database +
                                      " --data " + folder.File("data") + " --seconds 3 --screenshot " + shot);
  unsetenv("LSAN_OPTIONS");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  for (const char* line : {"READ 00", "SOUND READY", "TONE", "LOOP"})
    EXPECT_TRUE(HasTTYLine(result.output, line)) << line << "\n" << result.output;

  // The red triangle, the green rectangle and the background right of the quads (the 15-bit
  // display's 6-bit green reads back as 251).
  EXPECT_EQ(DescribeImage(shot, {{90, 190}, {250, 200}, {310, 200}}),
            "(320, 239) (255, 0, 0, 255) (0, 251, 0, 255) (33, 32, 33, 255)\n");
}

} // namespace
