// Synthetic Namco System 10 MEM(N) sets booted end to end through the harness's --arcade mode: a
// cartridge program that runs from the boot window, acknowledges base-board interrupts, programs a
// NAND page and prints what it read, the page surviving into the next run through the data folder;
// and a game with the MP3 board that draws, and continues from a saved state to the same picture.
#include "headless_run.h"

#include "support/namco_system10_game_set.h"
#include "support/temp_dir.h"
#include "util/mp3_fixtures.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using HeadlessTest::DescribeImage;
using HeadlessTest::HasTTYLine;
using HeadlessTest::RunCommand;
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

TEST(HeadlessNamcoSystem10, TheMP3GameDrawsAndAStateContinuesToTheSamePicture)
{
  TestSupport::TempDir folder;
  const std::vector<u8> song =
    MP3Test::EncodeWithLame(folder.Path(), {44100, 2, 4.5, MP3Test::SignalKind::Tone1kHz}, {"-b", "128"});
  ASSERT_FALSE(song.empty()) << "lame failed";
  const TestSupport::ZNSet set = TestSupport::MakeNS10GameSet(song, 0, 0);
  ASSERT_FALSE(set.roms.empty());
  const std::string database = folder.File("games.yaml");
  const std::string roms = folder.File("roms");
  ASSERT_TRUE(FileSystem::CreateDirectory(roms.c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(database.c_str(), TestSupport::MakeZNDatabase(set), nullptr));
  ASSERT_TRUE(TestSupport::WriteZNArchives(set, roms, roms));
  const auto run = [&](const std::string& extra) {
    // The screenshot renders through llvmpipe, whose threads the leak checker cannot follow at exit.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    const RunResult result = RunHarness("--arcade " + set.set_name + " --roms " + roms + " --database " + database +
                                        " --data " + folder.File("data") + " " + extra);
    unsetenv("LSAN_OPTIONS");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result;
  };

  const std::string whole = folder.File("whole.png");
  const RunResult result = run("--seconds 3 --screenshot " + whole);
  for (const char* line : {"NS10 GAME", "MP3 BOARD STARTED"})
    EXPECT_TRUE(HasTTYLine(result.output, line)) << line << "\n" << result.output;
  // The cleared background below the moving quads, and the still quad's texels: the first two green
  // and magenta, the last blue, none past its edge (the 15-bit display goes through an RGB565
  // texture: a full green reads back as 251).
  EXPECT_EQ(DescribeImage(whole, {{100, 220}, {200, 180}, {201, 180}, {215, 195}, {216, 196}}),
            "(320, 239) (33, 32, 33, 255) (0, 251, 0, 255) (255, 0, 255, 255) (8, 8, 255, 255) (33, 32, 33, 255)\n");

  const std::string state = folder.File("game.sav");
  const std::string continued = folder.File("continued.png");
  run("--seconds 2 --save-state " + state);
  run("--seconds 1 --state " + state + " --screenshot " + continued);
  const RunResult compare = RunCommand(std::string(PYTHON3) +
                                       " -c \"from PIL import Image, ImageChops; a = Image.open('" + whole +
                                       "').convert('RGB'); b = Image.open('" + continued +
                                       "').convert('RGB'); print(a.size == b.size, ImageChops.difference(a, b).getbbox())\"");
  EXPECT_EQ(compare.output, "True None\n") << "the continued run ends on the whole run's picture";
}

} // namespace
