// A synthetic Video System ZN-1 set booted end to end through the harness's --arcade mode: its guest
// reads the inputs and the MCU, runs code from the fixed and banked ROMs, counts its boots in the
// AT28C16 and shows a colour chosen by the count. A Taito FX-1A set talks to its sound board, a
// synthetic Capcom set boots with its QSound board, and the Atlus and FX-1A sets' sound commands are
// heard in the machine's audio stream.
#include "headless_run.h"

#include "support/temp_dir.h"
#include "support/tone_spectrum.h"
#include "support/zn_boot_set.h"
#include "support/zn_fx1a_note.h"
#include "support/zn_sound_samples.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using HeadlessTest::DescribeImage;
using HeadlessTest::HasTTYLine;
using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

class HeadlessZN : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_set = TestSupport::MakeZNBootSet();
    ASSERT_FALSE(m_set.bios.empty());
    m_database = m_folder.File("games.yaml");
    m_roms = m_folder.File("roms");
    m_data = m_folder.File("data");
    m_settings = m_folder.File("settings.ini");
    ASSERT_TRUE(FileSystem::CreateDirectory(m_roms.c_str(), false, nullptr));
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_database.c_str(), TestSupport::MakeZNDatabase(m_set), nullptr));
    ASSERT_TRUE(TestSupport::WriteZNArchives(m_set, m_roms, m_roms));
    // Save switch off: the MCU's switch nibble reads 0x07.
    ASSERT_TRUE(
      FileSystem::WriteStringToFile(m_settings.c_str(), "[ArcadeMachine]\nVideoSystemZN1Save = false\n", nullptr));
  }

  // Another synthetic set in the same ROM folder and database.
  void UseSet(TestSupport::ZNSet set)
  {
    m_set = std::move(set);
    ASSERT_FALSE(m_set.roms.empty());
    ASSERT_TRUE(FileSystem::WriteStringToFile(m_database.c_str(), TestSupport::MakeZNDatabase(m_set), nullptr));
    ASSERT_TRUE(TestSupport::WriteZNArchives(m_set, m_roms, m_roms));
  }

  // The left channel of the last second of a run recorded with --audio.
  std::vector<s32> RecordLastSecond(double seconds)
  {
    const std::string path = m_folder.File("audio.raw");
    const RunResult result = Boot(fmt::format("--seconds {} --audio {}", seconds, path));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    const std::vector<u8> bytes = ReadFile(path);
    std::vector<s32> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
      left.push_back(static_cast<s16>(bytes[i] | (bytes[i + 1] << 8)));
    if (left.size() < 44100)
      return {};
    return {left.end() - 44100, left.end()};
  }

  RunResult Boot(const std::string& extra)
  {
    // The screenshot renders through llvmpipe, whose threads the leak checker cannot follow at exit.
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    RunResult result = RunHarness("--arcade " + m_set.set_name + " --roms " + m_roms + " --database " + m_database +
                                  " --data " + m_data + " --settings " + m_settings + " " + extra);
    unsetenv("LSAN_OPTIONS");
    return result;
  }

  static std::vector<u8> ReadFile(const std::string& path)
  {
    const auto data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
    return data.has_value() ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
  }

  std::vector<u8> ReadEEPROMFile() const { return ReadFile(m_data + "/nvram/" + m_set.set_name + "/at28c16"); }

  TestSupport::TempDir m_folder;
  TestSupport::ZNSet m_set;
  std::string m_database;
  std::string m_roms;
  std::string m_data;
  std::string m_settings;
};

TEST_F(HeadlessZN, BootsRunsItsROMsAndKeepsItsEEPROMAcrossRuns)
{
  struct Run
  {
    const char* boot_line;
    u8 counter;
    const char* colour;
  };
  // The 15-bit display goes through an RGB565 texture, whose 6-bit green reads back as 251.
  const Run runs[] = {{"BOOT 01", 1, "(255, 0, 0, 255)"}, {"BOOT 02", 2, "(0, 251, 0, 255)"}};
  for (const Run& run : runs)
  {
    const std::string shot = m_folder.File(std::string("shot") + run.boot_line[6] + ".png");
    const RunResult result = Boot("--seconds 2 --screenshot " + shot);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    for (const char* line : {"IN FF FF FF FF", "MCU 17", "ROM F0 B0 B1 B2 B3", run.boot_line, "DONE"})
      EXPECT_TRUE(HasTTYLine(result.output, line)) << line << "\n" << result.output;
    // The picture's middle (its size follows the machine's display crop).
    const std::string described = DescribeImage(shot, {{160, 112}});
    EXPECT_EQ(described.substr(described.find(") ") + 2), std::string(run.colour) + "\n") << run.boot_line;

    // The EEPROM file keeps the count: the array, then 32 bytes the board carries through.
    const std::vector<u8> eeprom = ReadEEPROMFile();
    ASSERT_EQ(eeprom.size(), 2080u);
    EXPECT_EQ(eeprom[0], run.counter);
    EXPECT_EQ(eeprom[1], 0xFF);
    EXPECT_EQ(eeprom[2079], 0xFF);
  }
}

TEST_F(HeadlessZN, ASetWithAMissingROMSaysWhichAndExitsWithOne)
{
  TestSupport::ZNSet incomplete = m_set;
  incomplete.roms.pop_back();
  ASSERT_TRUE(TestSupport::WriteZNArchives(incomplete, m_roms, m_roms));
  const RunResult result = Boot("--seconds 0.1");
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("Required arcade ROM 'banked.bin' was not found in:\n  " + m_roms + "/" +
                               m_set.set_name + ".zip\n"),
            std::string::npos)
    << result.output;
  EXPECT_TRUE(ReadEEPROMFile().empty()) << "nothing was set up";
}

TEST_F(HeadlessZN, ArcadeStatesSaveAndLoadThroughTheHarness)
{
  const std::string state = m_folder.File("znboot.sav");
  RunResult result = Boot("--seconds 1 --save-state " + state);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Saved arcade state 'znboot.sav' (named save, 1 NVRAM components, "), std::string::npos)
    << result.output;

  result = Boot("--seconds 0.5 --state " + state);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Loaded arcade state 'znboot.sav' in "), std::string::npos) << result.output;
}

// The Taito FX-1A set's BIOS sends a command through the mailbox; the sound Z80 program echoes
// it back, which only happens when the set-up started the board and the host ports reach it.
TEST_F(HeadlessZN, TaitoFX1ASetTalksToItsSoundZ80ThroughTheMailbox)
{
  UseSet(TestSupport::MakeZNFX1ASet("zn_fx1a_boot.bin", "zn_fx1a_sound.bin"));

  const std::string state = m_folder.File("fx1a.sav");
  RunResult result = Boot("--seconds 1 --save-state " + state);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_TRUE(HasTTYLine(result.output, "ECHO OK")) << result.output;
  EXPECT_TRUE(HasTTYLine(result.output, "DONE")) << result.output;
  EXPECT_NE(result.output.find("Saved arcade state 'fx1a.sav'"), std::string::npos) << result.output;

  // The sound board's section goes with the machine's state.
  result = Boot("--seconds 0.5 --state " + state);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Loaded arcade state 'fx1a.sav' in "), std::string::npos) << result.output;
}

TEST_F(HeadlessZN, ACapcomSetWithItsQSoundBoardBootsSavesAndLoads)
{
  UseSet(TestSupport::MakeZNCapcomSet(true));
  const std::string state = m_folder.File("ts2.sav");
  RunResult result = Boot("--seconds 0.5 --save-state " + state);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Saved arcade state 'ts2.sav'"), std::string::npos) << result.output;

  result = Boot("--seconds 0.5 --state " + state);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Loaded arcade state 'ts2.sav' in "), std::string::npos) << result.output;
}

// The Atlus set's game loop sends command 1 through EXP3 and the 68000 keys a YMZ280B sine: the
// harness's audio stream carries it at the board's own level (the Atlus level of 1000 per mille
// scales only the SPU's own output, silent here).
TEST_F(HeadlessZN, TheAtlusSetsSoundCommandIsHeardInTheAudioStream)
{
  UseSet(TestSupport::MakeZNAtlusSet("zn_sound_game_loop.bin", "zn_atlus_sound.bin",
                                     TestSupport::SineSampleROM(8 * 1024 * 1024)));
  const std::vector<s32> left = RecordLastSecond(1.2);
  ASSERT_FALSE(left.empty());
  const TestSupport::Spectrum s = TestSupport::Analyse(left);
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(TestSupport::DecibelsBetween(s.rms, TestSupport::YMZ280BSineRMS()), 0.0, 0.5);
}

// The FX-1A set's BIOS sends its command through the mailbox and the Z80 keys an FM note: the
// stream carries it at the board's level (the 350 per mille scale only the SPU's own output).
TEST_F(HeadlessZN, TheTaitoFX1ASetsFMNoteIsHeardInTheAudioStream)
{
  UseSet(TestSupport::MakeZNFX1ASet("zn_fx1a_boot.bin", "zn_fx1a_sound.bin"));
  const std::vector<s32> left = RecordLastSecond(1.2);
  ASSERT_FALSE(left.empty());
  const TestSupport::Spectrum s = TestSupport::Analyse(left);
  const double hz = TestSupport::FX1ANote::Frequency();
  EXPECT_NEAR(s.peakHz, hz, hz * 0.005);
  EXPECT_NEAR(TestSupport::DecibelsBetween(s.rms, TestSupport::FX1ANote::ReferenceRMS()), 0.0, 0.5);
}

} // namespace
