// A synthetic Video System ZN-1 set booted end to end through the harness's --arcade mode: its guest
// reads the inputs and the MCU, runs code from the fixed and banked ROMs, counts its boots in the
// AT28C16 and shows a colour chosen by the count. A Taito FX-1A set talks to its sound board, and
// synthetic Capcom QSound, Acclaim RAX, Atlus and Taito FX-1A sets play their boards' sound into the
// audio stream. A Taito G-Net set installs itself from its PC Card and then plays from its flash; a
// Bust a Move 2 set streams a CD track and drives a lamp that an output client sees.
#include "headless_run.h"

#include "support/child_process.h"
#include "support/link_peer.h"
#include "support/machine_audio.h"
#include "support/spectrum.h"
#include "support/temp_dir.h"
#include "support/zn_boot_set.h"
#include "support/zn_fx1a_note.h"
#include "support/zn_qsound_tones.h"
#include "support/zn_sound_samples.h"

#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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

  static std::string ReadFileText(const std::string& path)
  {
    const std::vector<u8> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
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

  // A plain boot counts itself in the EEPROM, so the state no longer matches it: the load is refused
  // with its reason, and the EEPROM file keeps that boot's count.
  ASSERT_EQ(Boot("--seconds 1").exit_code, 0);
  const std::vector<u8> eeprom = ReadEEPROMFile();
  result = Boot("--seconds 0.5 --state " + state);
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("This save state was created with different NVRAM data. Cabinet settings or "
                               "bookkeeping may have changed since it was saved"),
            std::string::npos)
    << result.output;
  EXPECT_EQ(result.output.find("Loaded arcade state"), std::string::npos) << result.output;
  EXPECT_EQ(ReadEEPROMFile(), eeprom);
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

// The TTY lines of a run's output.
std::vector<std::string> TTYLines(const std::string& output)
{
  std::vector<std::string> lines;
  for (size_t at = output.find("I/TTY: "); at != std::string::npos; at = output.find("I/TTY: ", at + 1))
    lines.push_back(output.substr(at, output.find('\n', at) - at));
  return lines;
}

// The BIOS times eight round trips to the sound Z80 in system clock cycles: each engine prints the
// same times whether the harness runs the second at once or frame by frame for the
// audio dump.
TEST_F(HeadlessZN, TheSoundBoardsRoundTripsDoNotDependOnHowTheRunIsStepped)
{
  UseSet(TestSupport::MakeZNFX1ASet("zn_fx1a_round_trip.bin", "zn_fx1a_sound.bin"));
  const auto tty_lines = TTYLines;
  for (const char* engine : {"Interpreter", "CachedInterpreter", "Recompiler", "NewRec"})
  {
    SCOPED_TRACE(engine);
    ASSERT_TRUE(FileSystem::WriteStringToFile(
      m_settings.c_str(), fmt::format("[ArcadeMachine]\nVideoSystemZN1Save = false\n[CPU]\nExecutionMode = {}\n", engine),
      nullptr));
    const RunResult plain = Boot("--seconds 1");
    ASSERT_EQ(plain.exit_code, 0) << plain.output;
    ASSERT_TRUE(HasTTYLine(plain.output, "DONE")) << plain.output;
    const RunResult stepped = Boot("--seconds 1 --dump-audio " + m_folder.File("audio.wav"));
    ASSERT_EQ(stepped.exit_code, 0) << stepped.output;
    EXPECT_EQ(tty_lines(stepped.output), tty_lines(plain.output));
  }
}

// Every run boots a fresh machine, its instruction cache cold. The BIOS that runs uncached times the
// round trips of its first boot alike in every engine. Run through KSEG0, the code-cache engines agree
// (each instruction pays the fetch of the word after it, and a reset pays none); the interpreter also
// charges each cold line fill when its fetch reaches the line. Calls between cached and uncached code,
// their lines cached, take the same cycles in every engine: the word fetched after a delay slot costs
// what its own segment costs.
TEST_F(HeadlessZN, TheFirstBootsRoundTripsFromAColdStartAgreeAcrossEngines)
{
  const auto run_lines = [this](const char* engine) {
    EXPECT_TRUE(FileSystem::WriteStringToFile(
      m_settings.c_str(), fmt::format("[ArcadeMachine]\nVideoSystemZN1Save = false\n[CPU]\nExecutionMode = {}\n", engine),
      nullptr));
    const RunResult run = Boot("--seconds 1");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(HasTTYLine(run.output, "DONE")) << run.output;
    return TTYLines(run.output);
  };
  const struct
  {
    const char* bios;
    size_t lines;
    std::vector<const char*> engines;
  } runs[] = {{"zn_fx1a_round_trip.bin", 9, {"Interpreter", "CachedInterpreter", "Recompiler", "NewRec"}},
              {"zn_fx1a_round_trip_cached.bin", 9, {"CachedInterpreter", "Recompiler", "NewRec"}},
              {"zn_segment_calls.bin", 5, {"Interpreter", "CachedInterpreter", "Recompiler", "NewRec"}}};
  for (const auto& run : runs)
  {
    SCOPED_TRACE(run.bios);
    UseSet(TestSupport::MakeZNFX1ASet(run.bios, "zn_fx1a_sound.bin"));
    const std::vector<std::string> first = run_lines(run.engines.front());
    ASSERT_EQ(first.size(), run.lines);
    for (size_t k = 1; k < run.engines.size(); k++)
    {
      SCOPED_TRACE(run.engines[k]);
      EXPECT_EQ(run_lines(run.engines[k]), first);
    }
  }
}

// The sound boards' end-to-end runs: a set's BIOS sends its board a command, the board's program
// starts a tone, and the harness's recording of the output stream carries it; the state of the
// playing machine saves and loads.
class HeadlessZNSound : public HeadlessZN
{
protected:
  // The run's audio as the harness dumped it; with a state path the playing machine's state is
  // saved there at the end.
  TestSupport::MachineAudio RunAndDump(TestSupport::ZNSet set, const std::string& state = {})
  {
    UseSet(std::move(set));
    const std::string wav = m_folder.File("audio.wav");
    const RunResult result =
      Boot("--seconds 1.2 --dump-audio " + wav + (state.empty() ? std::string() : " --save-state " + state));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    if (!state.empty())
    {
      EXPECT_NE(result.output.find("Saved arcade state "), std::string::npos) << result.output;
    }
    TestSupport::MachineAudio audio = ReadWAV(wav);
    if (audio.left.size() < 44100)
    {
      ADD_FAILURE() << "only " << audio.left.size() << " frames recorded\n" << result.output;
      return {};
    }
    return audio;
  }

  // The last second of the run's audio, after checking that both channels carry the same.
  std::vector<s32> RunAndRecord(TestSupport::ZNSet set, const std::string& state = {})
  {
    const TestSupport::MachineAudio audio = RunAndDump(std::move(set), state);
    if (audio.left.size() < 44100)
      return {};
    const std::vector<s32> left(audio.left.end() - 44100, audio.left.end());
    EXPECT_EQ(left, std::vector<s32>(audio.right.end() - 44100, audio.right.end()));
    return left;
  }

  void LoadState(const std::string& state)
  {
    const RunResult result = Boot("--seconds 0.5 --state " + state);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("Loaded arcade state '" + std::string(Path::GetFileName(state)) + "' in "),
              std::string::npos)
      << result.output;
  }

  // The 16-bit stereo 44.1 kHz file the harness writes.
  static TestSupport::MachineAudio ReadWAV(const std::string& path)
  {
    const std::vector<u8> file = ReadFile(path);
    const auto field = [&file](size_t offset, size_t bytes) {
      u32 value = 0;
      for (size_t i = 0; i < bytes; i++)
        value |= u32{file[offset + i]} << (8 * i);
      return value;
    };
    TestSupport::MachineAudio audio;
    if (file.size() < 44 || std::string(file.begin(), file.begin() + 4) != "RIFF" ||
        std::string(file.begin() + 8, file.begin() + 16) != "WAVEfmt " || field(22, 2) != 2 ||
        field(24, 4) != 44100 || field(34, 2) != 16 || field(40, 4) != file.size() - 44)
    {
      ADD_FAILURE() << "not the harness's WAV file: " << path;
      return audio;
    }
    for (size_t offset = 44; offset + 4 <= file.size(); offset += 4)
    {
      audio.left.push_back(static_cast<s16>(field(offset, 2)));
      audio.right.push_back(static_cast<s16>(field(offset + 2, 2)));
    }
    return audio;
  }
};

// coh1000c with QSound ROMs: the BIOS sends command 1, and the Z80 writes the chip's registers as a
// game does. The first tone (rate 0x1000, pan 0x110) is heard on the left alone, then from half a
// second the second (rate 0x2000, pan 0x130, its sample in bank 1 whose bank register is the next
// voice's slot) on the right alone. The board's pair joins the mix unscaled (the SPU's own output,
// taken at 350 per mille, is silent here).
TEST_F(HeadlessZNSound, ACapcomSetsQSoundTonesAreInTheDumpedAudioAtTheirPitchBankAndSide)
{
  using namespace TestSupport::QSoundTones;
  const std::string state = m_folder.File("ts2.sav");
  const TestSupport::MachineAudio audio = RunAndDump(TestSupport::MakeZNCapcomSet(true), state);
  ASSERT_FALSE(audio.left.empty());
  ExpectBothTones(audio.left, audio.right, 1.2);
  LoadState(state);
}

// nbajamex with the RAX board: the DSP program answers command 1 by streaming a 1 kHz sine of
// amplitude 10,000 through SPORT0.
TEST_F(HeadlessZNSound, AnAcclaimRAXSetsToneIsInTheAudioStreamAndItsStateLoads)
{
  const std::string state = m_folder.File("nbajamex.sav");
  const std::vector<s32> left = RunAndRecord(TestSupport::MakeZNAcclaimRAXSet(), state);
  ASSERT_FALSE(left.empty());
  const TestSupport::Spectrum s = TestSupport::Analyse(left);
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(TestSupport::DecibelsBetween(s.rms, TestSupport::RAX_TONE_AMPLITUDE / std::sqrt(2.0)), 0.0, 0.5);
  LoadState(state);
}

// The Atlus set's game loop sends command 1 through EXP3 and the 68000 keys a YMZ280B sine: the
// harness's audio stream carries it at the board's own level (the Atlus level of 1000 per mille
// scales only the SPU's own output, silent here).
TEST_F(HeadlessZNSound, TheAtlusSetsSoundCommandIsHeardInTheAudioStream)
{
  const std::vector<s32> left = RunAndRecord(TestSupport::MakeZNAtlusSet(
    "zn_sound_game_loop.bin", "zn_atlus_sound.bin", TestSupport::SineSampleROM(8 * 1024 * 1024)));
  ASSERT_FALSE(left.empty());
  const TestSupport::Spectrum s = TestSupport::Analyse(left);
  EXPECT_NEAR(s.peakHz, 1000.0, 5.0);
  EXPECT_NEAR(TestSupport::DecibelsBetween(s.rms, TestSupport::YMZ280BSineRMS()), 0.0, 0.5);
}

// The FX-1A set's BIOS sends its command through the mailbox and the Z80 keys an FM note: the
// stream carries it at the board's level (the 350 per mille scale only the SPU's own output).
TEST_F(HeadlessZNSound, TheTaitoFX1ASetsFMNoteIsHeardInTheAudioStream)
{
  const std::vector<s32> left = RunAndRecord(TestSupport::MakeZNFX1ASet("zn_fx1a_boot.bin", "zn_fx1a_sound.bin"));
  ASSERT_FALSE(left.empty());
  const TestSupport::Spectrum s = TestSupport::Analyse(left);
  const double hz = TestSupport::FX1ANote::Frequency();
  EXPECT_NEAR(s.peakHz, hz, hz * 0.005);
  EXPECT_NEAR(TestSupport::DecibelsBetween(s.rms, TestSupport::FX1ANote::ReferenceRMS()), 0.0, 0.5);
}

// First run: an installer card (CIS maker 0x0045) fits JP1, so the F35 EPROM's guest reads the card
// through ATA, programs U27 and the first wave chip and writes the completion marker; a second of idle
// flash later the board removes JP1, saves its five flash files and resets, and the guest boots from
// U30 and starts the ZOOM board from the flash. Second run, same data folder: installed at once, and
// the ZOOM tone is in the audio stream.
TEST_F(HeadlessZNSound, AGNetSetInstallsFromItsCardThenBootsInstalledAndPlaysItsZoomTone)
{
  UseSet(TestSupport::MakeZNGNetSet("zn_gnet_boot.bin"));
  ASSERT_TRUE(TestSupport::WriteZNGNetCard(m_roms, m_set.set_name));
  const RunResult install = Boot("--seconds 3");
  ASSERT_EQ(install.exit_code, 0) << install.output;
  for (const char* line : {"INSTALL", "INSTALLED", "GAME", "ZOOM"})
    EXPECT_TRUE(HasTTYLine(install.output, line)) << line << "\n" << install.output;
  for (const char* text : {"JP1 removed automatically", "SonyZN.GNet FC flash saved set='gnetset'",
                           "SonyZN.GNet ZOOM initialized from installed flash u27=524288B waves=6291456B"})
    EXPECT_NE(install.output.find(text), std::string::npos) << text << "\n" << install.output;

  const std::string nvram = m_data + "/nvram/gnetset/";
  EXPECT_EQ(ReadFile(nvram + "u27"), TestSupport::ZoomTone::Program());
  std::vector<u8> wave = TestSupport::ZoomTone::SineSampleROM();
  wave.resize(0x200000, 0xFF);
  EXPECT_EQ(ReadFile(nvram + "u56"), wave);
  EXPECT_EQ(ReadFile(nvram + "u55"), std::vector<u8>(0x200000, 0xFF));
  const std::vector<u8> u30 = ReadFile(nvram + "u30");
  ASSERT_EQ(u30.size(), 0x200000u);
  EXPECT_EQ(u30[0x5001F], 0x01);
  EXPECT_EQ(u30[0x50020], 0x00);

  const std::vector<s32> left = RunAndRecord(TestSupport::MakeZNGNetSet("zn_gnet_boot.bin"));
  ASSERT_FALSE(left.empty());
  const TestSupport::Spectrum s = TestSupport::Analyse(left);
  EXPECT_NEAR(s.peakHz, TestSupport::ZoomTone::TONE_HZ, TestSupport::ZoomTone::TONE_HZ * 0.005);
  EXPECT_NEAR(TestSupport::DecibelsBetween(s.rms, TestSupport::ZoomTone::SendAmplitude() / std::sqrt(2.0)), 0.0,
              0.5);
}

// A TCP client of the cabinet output registry: the lines the transport sends while it is connected.
class OutputClient
{
public:
  // Tries to connect until `deadline`.
  bool Connect(u16 port, std::chrono::steady_clock::time_point deadline)
  {
    while (std::chrono::steady_clock::now() < deadline)
    {
      m_fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return true;
      close(m_fd);
      m_fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  ~OutputClient()
  {
    if (m_fd >= 0)
      close(m_fd);
  }
  // Everything until the server closes the connection.
  std::string ReadAll()
  {
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = recv(m_fd, buffer, sizeof(buffer), 0)) > 0)
      text.append(buffer, static_cast<size_t>(count));
    return text;
  }

private:
  int m_fd = -1;
};

// bam2a's guest selects and plays track 1 at attenuation 127, then blinks the CD lamp: the audio stream
// is the track's file sample for sample, and a client of the output transport sees the lamp light.
TEST_F(HeadlessZNSound, ABustAMove2SetPlaysItsCDTrackAndLightsItsLamp)
{
  UseSet(TestSupport::MakeZNBAM2Set("zn_bam2_boot.bin"));
  ASSERT_TRUE(TestSupport::WriteZNBAM2CD(m_folder.Path(), m_roms, m_set.set_name));
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_settings.c_str(), "[ArcadeOutput]\nEnabled = true\nProtocol = TCP\n",
                                            nullptr));
  const std::string wav = m_folder.File("bam2.wav");
  const std::string log = m_folder.File("bam2.log");
  // The transport listens on the protocol's port 8000; another run holding it makes this one retry.
  std::string lines, output;
  int exit_code = -1;
  for (u32 attempt = 0; attempt < 5; attempt++)
  {
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    const pid_t pid = TestSupport::SpawnWithOutput(
      {VORLAX_HEADLESS_PATH, "--arcade", m_set.set_name, "--roms", m_roms, "--database", m_database, "--data", m_data,
       "--settings", m_settings, "--seconds", "3", "--dump-audio", wav},
      log);
    unsetenv("LSAN_OPTIONS");
    ASSERT_GT(pid, 0);
    OutputClient client;
    if (client.Connect(8000, std::chrono::steady_clock::now() + std::chrono::seconds(30)))
      lines = client.ReadAll();
    exit_code = TestSupport::WaitForExit(pid, 120);
    output = ReadFileText(log);
    if (output.find("Failed to listen for MAME TCP output clients") == std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_EQ(exit_code, 0) << output;
  EXPECT_TRUE(HasTTYLine(output, "PLAY")) << output;
  EXPECT_NE(lines.find("mame_start = bam2a\r"), std::string::npos) << lines;
  EXPECT_NE(lines.find("cd_lamp = 1\r"), std::string::npos) << lines;

  const TestSupport::MachineAudio audio = ReadWAV(wav);
  size_t first = 0;
  while (first < audio.right.size() && audio.left[first] == 0 && audio.right[first] == 0)
    first++;
  ASSERT_GT(audio.left.size(), first + 44100) << "the track plays for a second at least";
  u32 mismatches = 0;
  for (u32 n = 0; n < 44100 && mismatches < 5; n++)
  {
    const s32 left = TestSupport::BAM2Sample(0, 2 * n);
    const s32 right = TestSupport::BAM2Sample(0, 2 * n + 1);
    if (audio.left[first + n] != left || audio.right[first + n] != right)
    {
      ADD_FAILURE() << "frame " << n << ": " << audio.left[first + n] << "," << audio.right[first + n] << " for "
                    << left << "," << right;
      mismatches++;
    }
  }
}

// Linked cabinets, each a harness process paced to the video rate with its own settings ([SystemLink]
// on, its cabinet number, a free port) and data folder. Each guest counts frames, sends its count every
// frame and prints the largest lag of the remote counts it saw over 600 frames once linked.
class HeadlessZNLink : public HeadlessZN
{
protected:
  struct Cabinet
  {
    std::string roms;
    std::string database;
  };

  // A ROM folder and database of its own for `set`.
  Cabinet Install(const TestSupport::ZNSet& set, const std::string& name)
  {
    Cabinet cabinet{m_folder.File(name), m_folder.File(name + ".yaml")};
    EXPECT_TRUE(FileSystem::CreateDirectory(cabinet.roms.c_str(), false, nullptr));
    EXPECT_TRUE(FileSystem::WriteStringToFile(cabinet.database.c_str(), TestSupport::MakeZNDatabase(set), nullptr));
    EXPECT_TRUE(TestSupport::WriteZNArchives(set, cabinet.roms, cabinet.roms));
    return cabinet;
  }

  std::vector<std::string> RunLinked(const std::string& set_name, const std::vector<Cabinet>& cabinets, u32 seconds)
  {
    const u16 port = TestSupport::FreeLoopbackPort();
    std::vector<pid_t> pids;
    std::vector<std::string> logs;
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    for (u32 c = 1; c <= cabinets.size(); c++)
    {
      const std::string settings = m_folder.File("link" + std::to_string(c) + ".ini");
      EXPECT_TRUE(FileSystem::WriteStringToFile(
        settings.c_str(),
        fmt::format("[Main]\nEmulationSpeed = 1.0\n[SystemLink]\nEnabled = true\nCabinetID = {}\nPort = {}\n", c, port),
        nullptr));
      logs.push_back(m_folder.File("link" + std::to_string(c) + ".log"));
      const Cabinet& cabinet = cabinets[c - 1];
      pids.push_back(TestSupport::SpawnWithOutput({VORLAX_HEADLESS_PATH, "--arcade", set_name, "--roms", cabinet.roms,
                                                   "--database", cabinet.database, "--data",
                                                   m_folder.File("data" + std::to_string(c)), "--settings", settings,
                                                   "--seconds", std::to_string(seconds)},
                                                  logs.back()));
    }
    unsetenv("LSAN_OPTIONS");
    std::vector<std::string> outputs;
    for (size_t i = 0; i < pids.size(); i++)
    {
      EXPECT_EQ(TestSupport::WaitForExit(pids[i], 240), 0) << "cabinet " << i + 1;
      outputs.push_back(ReadFileText(logs[i]));
    }
    return outputs;
  }

  // The lag a cabinet printed, or -1.
  static int Lag(const std::string& output)
  {
    const std::string marker = "I/TTY: \033[1;34mLAG ";
    const size_t at = output.find(marker);
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + marker.size(), 2), nullptr, 16);
  }
  static void ExpectInStep(const std::vector<std::string>& outputs)
  {
    for (size_t c = 0; c < outputs.size(); c++)
    {
      const int lag = Lag(outputs[c]);
      EXPECT_TRUE(HasTTYLine(outputs[c], "LINKED")) << "cabinet " << c + 1 << "\n" << outputs[c];
      EXPECT_GE(lag, 0) << "cabinet " << c + 1 << "\n" << outputs[c];
      // The peers' counts keep arriving: a stalled link lets the lag grow past a second. How close
      // the processes stay within that depends on how a loaded host schedules them, so the exact
      // figure is printed, not checked.
      EXPECT_LE(lag, 60) << "cabinet " << c + 1 << "\n" << outputs[c];
      std::printf("cabinet %zu: largest lag %d frames\n", c + 1, lag);
    }
  }
};

TEST_F(HeadlessZNLink, TwoGNetCabinetsStayInStep)
{
  TestSupport::ZNSet set = TestSupport::MakeZNGNetSet("zn_gnet_link.bin");
  set.hardware_profile = "coh3002t_comm";
  const Cabinet cabinet = Install(set, "gnet");
  ASSERT_TRUE(TestSupport::WriteZNGNetCard(cabinet.roms, set.set_name, 0x0123));
  const std::vector<std::string> outputs = RunLinked(set.set_name, {cabinet, cabinet}, 20);
  ExpectInStep(outputs);
  EXPECT_NE(outputs[0].find("TaitoGNetComm cabinet 1 listening on 127.0.0.1:"), std::string::npos) << outputs[0];
  EXPECT_NE(outputs[1].find("TaitoGNetComm system link connected cabinet_id=2 peer_count=1/1"), std::string::npos)
    << outputs[1];
}

// The node number comes from each cabinet's link firmware, so each has a ROM folder of its own.
TEST_F(HeadlessZNLink, FourGallopRacer2CabinetsStayInStep)
{
  std::vector<Cabinet> cabinets;
  std::string set_name;
  for (u32 node = 0; node < 4; node++)
  {
    const TestSupport::ZNSet set =
      TestSupport::MakeZNTecmoGR2Set("zn_gr2_link.bin", "zn_gr2_link_z80_" + std::to_string(node) + ".bin");
    ASSERT_FALSE(set.roms.empty());
    set_name = set.set_name;
    cabinets.push_back(Install(set, "gr2node" + std::to_string(node)));
  }
  const std::vector<std::string> outputs = RunLinked(set_name, cabinets, 20);
  ExpectInStep(outputs);
  EXPECT_NE(outputs[0].find("TecmoGR2Link system link node 1 listening on 127.0.0.1:"), std::string::npos)
    << outputs[0];
}

} // namespace
