// A synthetic Namco System 11 set booted end to end through the harness's --arcade mode: the main
// program prints what the C76 copied into shared RAM, draws, counts its boots in the AT28C16 and
// polls the write cycle, and a run continued from a saved state ends as the uninterrupted run does.
#include "headless_run.h"

#include "support/namco_system11_boot_set.h"
#include "support/temp_dir.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using HeadlessTest::DescribeImage;
using HeadlessTest::HasTTYLine;
using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

class HeadlessSystem11 : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_set = TestSupport::MakeS11BootSet();
    ASSERT_FALSE(m_set.roms.empty());
    m_database = m_folder.File("games.yaml");
    m_roms = m_folder.File("roms");
    ASSERT_TRUE(FileSystem::CreateDirectory(m_roms.c_str(), false, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_database.c_str(), TestSupport::MakeZNDatabase(m_set), nullptr));
    ASSERT_TRUE(TestSupport::WriteZNArchives(m_set, m_roms, m_roms));
  }

  RunResult Boot(const std::string& data, const std::string& extra)
  {
    // The screenshot renders through llvmpipe, whose threads the leak checker cannot follow at exit.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    RunResult result = RunHarness("--arcade " + m_set.set_name + " --roms " + m_roms + " --database " + m_database +
                                  " --data " + m_folder.File(data) + " " + extra);
    unsetenv("LSAN_OPTIONS");
    return result;
  }

  // The guest's "TICK" line, empty when it printed none.
  static std::string TickLine(const std::string& output)
  {
    const std::string start = "I/TTY: \033[1;34mTICK";
    const size_t at = output.find(start);
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
  }

  std::vector<u8> ReadFile(const std::string& name) const
  {
    const auto data = FileSystem::ReadBinaryFile(m_folder.File(name).c_str(), nullptr);
    return data.has_value() ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
  }

  TestSupport::TempDir m_folder;
  TestSupport::ZNSet m_set;
  std::string m_database;
  std::string m_roms;
};

TEST_F(HeadlessSystem11, BootsDrawsReadsTheC76AndKeepsItsEEPROM)
{
  // The count read back at once is the written byte with bit 7 inverted, until the write cycle ends.
  const std::pair<const char*, const char*> boots[] = {{"BOOT 01", "POLL 81 01"}, {"BOOT 02", "POLL 82 02"}};
  for (const auto& [boot_line, poll_line] : boots)
  {
    const std::string shot = m_folder.File(std::string("shot") + boot_line[6] + ".png");
    const RunResult result = Boot("data", "--seconds 3 --screenshot " + shot);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    // Released controls read as ones; 160 INT0s come with 159 or 160 INT2s.
    for (const char* line : {boot_line, poll_line, "IN FF FF FF FF FF FF FF FF", "DONE"})
      EXPECT_TRUE(HasTTYLine(result.output, line)) << line << "\n" << result.output;
    const std::string tick = TickLine(result.output);
    EXPECT_TRUE(tick == "I/TTY: \033[1;34mTICK A0 9F\033[0m" || tick == "I/TTY: \033[1;34mTICK A0 A0\033[0m") << tick;
    // The 15-bit display goes through an RGB565 texture, whose 6-bit green reads back as 251.
    const std::string described = DescribeImage(shot, {{160, 112}});
    EXPECT_EQ(described.substr(described.find(") ") + 2), "(0, 251, 0, 255)\n") << described;

    const std::vector<u8> eeprom = ReadFile("data/nvram/s11test/at28c16");
    ASSERT_EQ(eeprom.size(), 2080u);
    EXPECT_EQ(eeprom[0], boot_line[6] - '0');
    EXPECT_EQ(eeprom[2], 0xFF);
  }
}

TEST_F(HeadlessSystem11, ARunContinuedFromAStateEndsAsTheWholeRun)
{
  const std::string whole = m_folder.File("whole.png");
  const RunResult reference = Boot("whole", "--seconds 3 --screenshot " + whole);
  ASSERT_EQ(reference.exit_code, 0) << reference.output;
  ASSERT_FALSE(TickLine(reference.output).empty()) << reference.output;

  const std::string state = m_folder.File("s11.sav");
  RunResult result = Boot("split", "--seconds 2 --save-state " + state);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(TickLine(result.output).empty()) << "the state is saved before the tick";
  const std::string continued = m_folder.File("continued.png");
  result = Boot("split", "--seconds 1 --state " + state + " --screenshot " + continued);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Loaded arcade state 's11.sav' in "), std::string::npos) << result.output;
  EXPECT_EQ(TickLine(result.output), TickLine(reference.output));
  EXPECT_TRUE(HasTTYLine(result.output, "DONE")) << result.output;
  EXPECT_EQ(ReadFile("continued.png"), ReadFile("whole.png"));
}

// The audio dump ends where the run ends: the dumps of a run split by a state, the first part's
// last chunk of fewer than 64 frames included, make up the whole run's dump sample for sample.
TEST_F(HeadlessSystem11, TheAudioDumpsOfASplitRunMakeUpTheWholeRunsDump)
{
  const std::string whole = m_folder.File("whole.wav");
  RunResult result = Boot("whole", "--seconds 1 --dump-audio " + whole);
  ASSERT_EQ(result.exit_code, 0) << result.output;

  const std::string state = m_folder.File("s11.sav");
  const std::string first = m_folder.File("first.wav");
  result = Boot("split", "--seconds 0.5 --dump-audio " + first + " --save-state " + state);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::string second = m_folder.File("second.wav");
  result = Boot("split", "--seconds 0.5 --state " + state + " --dump-audio " + second);
  ASSERT_EQ(result.exit_code, 0) << result.output;

  // 16-bit stereo samples after the 44-byte header.
  constexpr size_t HEADER = 44;
  const std::vector<u8> whole_file = ReadFile("whole.wav");
  const std::vector<u8> first_file = ReadFile("first.wav");
  const std::vector<u8> second_file = ReadFile("second.wav");
  ASSERT_GT(first_file.size(), HEADER);
  ASSERT_GT(second_file.size(), HEADER);
  std::vector<u8> joined(first_file.begin() + HEADER, first_file.end());
  joined.insert(joined.end(), second_file.begin() + HEADER, second_file.end());
  ASSERT_GT(whole_file.size(), HEADER);
  const std::vector<u8> samples(whole_file.begin() + HEADER, whole_file.end());
  EXPECT_EQ(joined.size(), samples.size());
  EXPECT_TRUE(joined == samples);
  EXPECT_NE(std::count(samples.begin(), samples.end(), u8{0}), static_cast<long>(samples.size())) << "the tone";
}

} // namespace
