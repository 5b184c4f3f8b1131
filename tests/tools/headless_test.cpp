// Runs the headless harness as a separate process, as a developer would.
#include "headless_run.h"

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "vulkan/vulkan_fixture.h"

#include "core/settings.h"

#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <vector>

namespace {

using HeadlessTest::DescribeImage;
using HeadlessTest::RunHarness;
using HeadlessTest::RunResult;

// Paired with the next test: both run the same image, and the settings file here is the only
// addition that bears on the captured calls. What appears here and is missing there is therefore
// the work of the TTY capture.
TEST(HeadlessHarness, BootsBIOSAndLogsTTYLinesOfBothPortsAndTheBIOSCalls)
{
  // TTY logging with the interpreter selects the CPU loop that captures the A0h/B0h calls.
  TestSupport::TempDir folder;
  const std::string settings = folder.File("settings.ini");
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    settings.c_str(), "[CPU]\nExecutionMode = Interpreter\n[BIOS]\nTTYLogging = true\n", nullptr));

  const RunResult result = RunHarness("--bios " + TestSupport::GuestProgramPath("headless_tty.bin") +
                                      " --seconds 0.5 --settings " + settings);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Two lines leave through output ports and three through BIOS calls, so both ways out of the
  // guest are exercised in a single run.
  for (const char* line : {"first line through port 23", "second line through port 80",
                           "third line through A0 putchar", "fourth line through B0 puts",
                           "fifth line through A0 write"})
  {
    // The needle holds the log prefix, the colour codes and the newline, so a guest line that is
    // split, joined to another or padded does not match.
    EXPECT_NE(result.output.find(std::string("I/TTY: \033[1;34m") + line + "\033[0m\n"), std::string::npos)
      << line << "\n"
      << result.output;
  }
  // The loop above only proves presence. This text must be absent, so a run that printed the
  // wanted lines and this one as well still fails.
  EXPECT_EQ(result.output.find("not written"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Boot Filename: <BIOS/Shell>"), std::string::npos);
}

// Without a settings file the harness's defaults apply, and the lines sent through BIOS calls
// should not reach the log.
TEST(HeadlessHarness, BIOSCallsAreNotCapturedWithoutTTYLogging)
{
  const RunResult result =
    RunHarness("--bios " + TestSupport::GuestProgramPath("headless_tty.bin") + " --seconds 0.5");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // The port line must still be there. Without this check the missing A0 line could also mean that
  // the guest never ran.
  EXPECT_NE(result.output.find("first line through port 23"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("third line through A0 putchar"), std::string::npos) << result.output;
}

TEST(HeadlessHarness, RunsTheDemoWithSettingsFromAFile)
{
  TestSupport::TempDir folder;
  const std::string settings = folder.File("settings.ini");
  // The line ends are CRLF, as a file written on Windows has them. A parser that kept the carriage
  // return would read the region as "PAL\r" and not recognise it.
  ASSERT_TRUE(FileSystem::WriteStringToFile(settings.c_str(), "[Console]\r\nRegion = PAL\r\n", nullptr));

  // No --seconds is given here, so this run also covers the harness's own default length.
  const RunResult result =
    RunHarness("--bios " + TestSupport::GuestProgramPath("headless_demo.bin") + " --settings " + settings);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Hello from the Vorlax demo BIOS!"), std::string::npos) << result.output;
  // The region is read back from the boot log, which shows that the value reached the machine and
  // was not merely parsed.
  EXPECT_NE(result.output.find("Compatibility Region: PAL"), std::string::npos) << result.output;
}

// --resets resets the machine between equal parts of the run, with an audio dump as without: the demo greets
// once per boot.
TEST(HeadlessHarness, ResetsSplitTheRunWithOrWithoutAnAudioDump)
{
  TestSupport::TempDir folder;
  // The empty string is the run without a dump. The other entry starts with a space because it is
  // appended directly to the command line below.
  for (const std::string& dump : {std::string(), " --dump-audio " + folder.File("audio.wav")})
  {
    SCOPED_TRACE(dump);
    const RunResult result = RunHarness("--bios " + TestSupport::GuestProgramPath("headless_demo.bin") +
                                        " --seconds 1.5 --resets 2 --report-rss yes" + dump);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    size_t greetings = 0;
    // The search result is assigned inside the condition, and at++ steps past the start of a hit
    // so that the next search cannot find the same greeting again.
    for (size_t at = 0; (at = result.output.find("Hello from the Vorlax demo BIOS!", at)) != std::string::npos; at++)
      greetings++;
    // Two resets cut the 1.5 seconds into three parts of half a second. Each part begins with a
    // boot, so the greeting is expected 2 + 1 = 3 times.
    EXPECT_EQ(greetings, 3u) << result.output;
    EXPECT_NE(result.output.find("RSS after reset 2: "), std::string::npos) << result.output;
  }
}

// A settings file from elsewhere: values outside their keys' ranges and names this build does not know. The set
// boots on the keys' defaults (OSD scale 100, 1x, no multisampling), one Warning line and one on-screen line name
// the keys, and the file keeps its text.
TEST(HeadlessHarness, SettingsOutsideTheirRangeStartOnTheDefaultsAndAreNamedOnce)
{
  TestSupport::TempDir folder;
  const std::string settings = folder.File("settings.ini");
  // The values fail in different ways: numbers below or above a range, names that are not choices
  // of their key, and an aspect ratio that is only half a number pair.
  const std::string text = "[Main]\nEmulationSpeed = -3\n[CPU]\nExecutionMode = Turbo\n[GPU]\nRenderer = Metal\n"
                           "ResolutionScale = 999\nMultisamples = -4\nTextureFilter = Blurry\n[Display]\n"
                           "AspectRatio = 7:banana\nOSDScale = 100000\n[Audio]\nBackend = Wasapi\nOutputVolume = 500\n"
                           "BufferMS = -20\n";
  ASSERT_TRUE(FileSystem::WriteStringToFile(settings.c_str(), text.c_str(), nullptr));

  // The harness inherits the environment of this process, so the variable has to be set before the
  // run. It turns off leak detection for a run that takes a screenshot.
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  const RunResult result = RunHarness("--bios " + TestSupport::GuestProgramPath("headless_draw.bin") +
                                      " --seconds 0.1 --settings '" + settings + "' --screenshot " +
                                      folder.File("shot.png"));
  // Removed before the ASSERT, which returns from the test on failure. In the other order a failed
  // run would leave leak detection off for the harness runs of later tests.
  unsetenv("LSAN_OPTIONS");
  ASSERT_EQ(result.exit_code, 0) << result.output;

  // This is the order of the report, not of the file: under Audio the file has Backend,
  // OutputVolume, BufferMS and the report the reverse. Because the list is matched as one string,
  // a change in the order of checking fails this test.
  const std::string keys = "Main/EmulationSpeed, CPU/ExecutionMode, GPU/Renderer, GPU/ResolutionScale, "
                           "GPU/Multisamples, GPU/TextureFilter, Display/AspectRatio, Display/OSDScale, Audio/BufferMS, "
                           "Audio/OutputVolume, Audio/Backend";
  const std::string text_named = "Settings outside their range or not understood, using their defaults: " + keys + "\n";
  // Counting, rather than a plain find, is what proves "once": a warning repeated on a second load
  // of the settings would give 2.
  const auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = result.output.find(needle); at != std::string::npos; at = result.output.find(needle, at + 1))
      n++;
    return n;
  };
  // The same sentence is looked for behind two prefixes, the log's and the on-screen message's, so
  // neither can stand in for the other.
  EXPECT_EQ(count("W/System: " + text_named), 1u) << result.output;
  EXPECT_EQ(count("OSD [settings_not_taken]: " + text_named), 1u) << result.output;
  // The refused renderer name falls back to the automatic choice, and this line is the evidence of
  // it in the log.
  EXPECT_EQ(count("Automatic renderer: using "), 1u) << result.output;
  // The 1x picture of the 320 x 224 display.
  EXPECT_EQ(DescribeImage(folder.File("shot.png"), {}), "(320, 224)\n");
  // An unreadable file becomes an empty string, which then fails the searches below instead of
  // passing unnoticed.
  const std::string kept = FileSystem::ReadFileToString(settings.c_str(), nullptr).value_or("");
  for (const char* line : {"EmulationSpeed = -3", "ExecutionMode = Turbo", "Renderer = Metal", "ResolutionScale = 999",
                           "Multisamples = -4", "OSDScale = 100000", "Backend = Wasapi", "BufferMS = -20"})
  {
    EXPECT_NE(kept.find(line), std::string::npos) << line;
  }
}

// No value of any key stops a start: every key the settings record writes is given the same hostile text, one
// text a run, and the set still boots, draws its frames and ends as asked.
TEST(HeadlessHarness, EveryKeyAtAHostileValueStillStartsTheSet)
{
  // The key list is taken from what Settings itself saves, so a key added there to one of the
  // sections listed below is tested without a change here. A new section has to be added to the
  // list by hand.
  MemorySettingsInterface keys;
  // Both values of the flag are saved into the same interface, so a key written under only one of
  // them is collected too.
  Settings().Save(keys, false);
  Settings().Save(keys, true);
  std::vector<std::pair<std::string, std::string>> all_keys;
  for (const char* section : {"Console", "Main", "ArcadeMachine", "SystemLink", "ArcadeOutput", "CPU", "GPU", "Display",
                              "CDROM", "Audio", "Hacks", "BIOS", "Cheevos", "Debug", "TextureReplacements"})
  {
    // Only the key is kept. The saved default is dropped because each run writes its own text in
    // its place.
    for (const auto& [key, value] : keys.GetKeyValueList(section))
      all_keys.emplace_back(section, key);
  }
  // Guards against an empty or shortened list: with no keys the runs below would start on plain
  // defaults and pass without testing anything.
  ASSERT_GT(all_keys.size(), 100u);

  TestSupport::TempDir folder;
  const std::string settings = folder.File("settings.ini");
  // The texts aim at different conversions: 4294967295 is the largest unsigned 32-bit value and
  // too big for a signed one, 1e38 still fits a float but no integer type of 64 bits, nan compares
  // false with any bound, and x is no number at all.
  for (const char* text : {"0", "-1", "4294967295", "-99999999999", "1e38", "-1e38", "nan", "inf", "x"})
  {
    SCOPED_TRACE(text);
    std::string file;
    std::string section;
    for (const auto& [key_section, key] : all_keys)
    {
      // Keys were collected section by section, so a header is needed only when the name changes.
      // The inner assignment remembers the new section while the header is being built.
      if (key_section != section)
        file += "[" + (section = key_section) + "]\n";
      file += key + " = " + text + "\n";
    }
    ASSERT_TRUE(FileSystem::WriteStringToFile(settings.c_str(), file.c_str(), nullptr));
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    // The renderer is named on the command line while the file's own Renderer key carries the
    // hostile text like the other keys.
    const RunResult result = RunHarness("--bios " + TestSupport::GuestProgramPath("headless_draw.bin") +
                                        " --seconds 0.1 --renderer opengl --settings '" + settings + "'");
    unsetenv("LSAN_OPTIONS");
    // EXPECT rather than ASSERT lets the remaining texts run after a failure, and SCOPED_TRACE
    // names the text that caused it.
    EXPECT_EQ(result.exit_code, 0) << result.output;
  }
}

TEST(HeadlessHarness, BootFailuresPrintTheReasonAndExitWithOne)
{
  TestSupport::TempDir folder;
  // The messages quote only the file name, so the expected texts below say short.bin and not the
  // temporary folder's path.
  const std::string wrong_size = folder.File("short.bin");
  // 1000 bytes is neither of the two accepted sizes, 524288 (512 KiB) and 4194304 (4 MiB), so the
  // file opens and the size check is what refuses it.
  const std::vector<u8> bytes(1000, 0);
  ASSERT_TRUE(FileSystem::WriteBinaryFile(wrong_size.c_str(), bytes.data(), bytes.size(), nullptr));

  struct Case
  {
    std::string bios;
    std::string expected;
  };
  // The first text stops after the colon because the system's own reason follows it. The second is
  // complete, with its newline.
  const Case cases[] = {
    {folder.File("missing.bin"), "Failed to open BIOS 'missing.bin': "},
    {wrong_size, "BIOS image 'short.bin' size mismatch, expecting either 524288 or 4194304 bytes but got 1000 bytes\n"},
  };
  for (const Case& c : cases)
  {
    const RunResult result = RunHarness("--bios " + c.bios);
    // Exit code 1 means that the command line was understood and the run failed. A command line
    // that is refused gives 2, as RefusesIncompleteCommandLines checks.
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
  }
}

// Compares save files byte for byte, which needs both a deterministic machine and a state file
// free of anything that varies between runs, such as the time of saving. Adding such a field to
// the format would break this test.
TEST(HeadlessHarness, SavesAStateAndBootsFromItToTheSameMachine)
{
  TestSupport::TempDir folder;
  const std::string bios = "--bios " + TestSupport::GuestProgramPath("headless_demo.bin");
  // A file that cannot be read comes back as an empty vector, so callers have to rule out
  // emptiness before they compare two results.
  const auto read = [](const std::string& path) {
    const auto data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
    return data.has_value() ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
  };

  // Half a second, then half a second more from the state, ends where one second does.
  RunResult result = RunHarness(bios + " --seconds 0.5 --save-state " + folder.File("half.sav"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The state written by the first run is the starting point here, so this run covers the time
  // from 0.5 to 1 second and saves where the uninterrupted run below saves.
  result = RunHarness(bios + " --seconds 0.5 --state " + folder.File("half.sav") + " --save-state " +
                      folder.File("resumed.sav"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  result = RunHarness(bios + " --seconds 1 --save-state " + folder.File("whole.sav"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::vector<u8> whole = read(folder.File("whole.sav"));
  // Without this, two unreadable files would compare equal as empty vectors and the check below
  // would pass.
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(read(folder.File("resumed.sav")), whole);
  // The state after half a second must differ from the one after a whole second. Otherwise the
  // equality above could hold simply because nothing in the state changes with time.
  EXPECT_NE(read(folder.File("half.sav")), whole);

  // Text in place of a state must end the run with 1 and a message, not fall back to a normal boot
  // of the BIOS that is also given.
  ASSERT_TRUE(FileSystem::WriteStringToFile(folder.File("bad.sav").c_str(), "not a state", nullptr));
  result = RunHarness(bios + " --state " + folder.File("bad.sav"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("Failed to load save state file 'bad.sav' for booting:\n"), std::string::npos)
    << result.output;
}

// Returns bare names without their folders. Subfolders are searched but not listed themselves, so
// an empty subfolder does not show in the result.
std::vector<std::string> FilesIn(const std::string& folder)
{
  std::vector<FileSystem::FindResult> files;
  // Callers compare the result with a vector, where order counts, so the listing has to be sorted.
  FileSystem::FindFiles(folder.c_str(), "*", FileSystem::FindFlags::Files | FileSystem::FindFlags::Recursive | FileSystem::Sorted,
                        &files);
  std::vector<std::string> names;
  for (const FileSystem::FindResult& file : files)
    names.emplace_back(Path::GetFileName(file.file_name));
  return names;
}

// Outputs the run cannot write are refused before the machine boots, with the path given, and leave no
// file: audio longer than a WAV file holds (a run that would take hours), and files in a folder that
// does not exist.
TEST(HeadlessHarness, OutputsItCannotWriteAreRefusedBeforeTheBoot)
{
  TestSupport::TempDir folder;
  const std::string bios = "--bios " + TestSupport::GuestProgramPath("headless_demo.bin");
  // This folder is never created, neither here nor by the harness: the listing must still be empty
  // after the runs.
  const std::string missing = folder.File("missing");
  // The audio figures follow from 44100 stereo 16-bit samples, or 176400 bytes a second: 30000
  // seconds make 5292000000 bytes. A WAV file's sizes are 32-bit, below 4294967296; 24347 seconds
  // take 4294810800 bytes and fit, while 24348 take 4294987200 and do not.
  const struct
  {
    std::string arguments;
    std::string message;
  } cases[] = {
    {"--seconds 30000 --dump-audio " + folder.File("long.wav"),
     "--dump-audio '" + folder.File("long.wav") +
       "': 30000 seconds of audio are 5292000000 bytes, more than a WAV file holds; at most 24347 seconds fit.\n"},
    {"--dump-audio " + missing + "/audio.wav",
     "--dump-audio '" + missing + "/audio.wav': the folder '" + missing + "' does not exist.\n"},
    {"--save-state " + missing + "/end.sav",
     "--save-state '" + missing + "/end.sav': the folder '" + missing + "' does not exist.\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.arguments);
    const RunResult result = RunHarness(bios + " " + c.arguments);
    EXPECT_EQ(result.exit_code, 1);
    // The whole output is compared, not searched. A single line of boot log before the message
    // would fail here, which is how the test knows that the refusal came before the boot.
    EXPECT_EQ(result.output, c.message);
    EXPECT_TRUE(FilesIn(folder.Path()).empty());
  }
}

// SIGINT or SIGTERM during a long dump ends the run at the next frame: the WAV file holds what ran, its
// header's sizes filled in, and no temporary file is left beside it.
TEST(HeadlessHarness, ASignalEndsADumpWithAWholeFile)
{
  // Each signal gets its own folder, so the file listing at the end sees the leftovers of one run
  // only.
  for (const int signal_number : {SIGINT, SIGTERM})
  {
    SCOPED_TRACE(signal_number);
    TestSupport::TempDir folder;
    const std::string wav = folder.File("audio.wav");
    const std::string log = folder.File("log.txt");
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    // Started as a separate child instead of through RunHarness, because the test needs the
    // process id while the run is still going on. The log file stands in for the captured output.
    const pid_t pid = TestSupport::SpawnWithOutput(
      {VORLAX_HEADLESS_PATH, "--bios", TestSupport::GuestProgramPath("headless_demo.bin"), "--seconds", "3600",
       "--dump-audio", wav},
      log);
    unsetenv("LSAN_OPTIONS");
    ASSERT_GT(pid, 0);
    // The machine is running once its greeting is out.
    std::string output;
    // Polls for up to 600 times 100 ms, one minute. Signalling earlier could hit the process
    // before the dump has started, which is a different case from the one tested.
    for (int attempt = 0; attempt < 600 && output.find("I/TTY: ") == std::string::npos; attempt++)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      output = FileSystem::ReadFileToString(log.c_str(), nullptr).value_or("");
    }
    // Tells a harness that never came up apart from one that handles the signal wrongly.
    ASSERT_NE(output.find("I/TTY: "), std::string::npos) << output;
    ASSERT_EQ(kill(pid, signal_number), 0);
    // A run cut short by a signal reports 1, so a script can tell the shortened dump from a
    // complete one, which exits with 0.
    EXPECT_EQ(TestSupport::WaitForExit(pid, 120), 1);
    output = FileSystem::ReadFileToString(log.c_str(), nullptr).value_or("");
    EXPECT_NE(output.find("Stopped by signal " + std::to_string(signal_number) + " before the run's end.\n"),
              std::string::npos)
      << output;

    // The log is the test's own file and sorts after the dump. A third name in the list would be a
    // temporary file that the harness left behind.
    EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::string>{"audio.wav", "log.txt"}));
    const std::optional<HeapByteArray> bytes = FileSystem::ReadBinaryFile(wav.c_str(), nullptr);
    ASSERT_TRUE(bytes.has_value());
    // 44 bytes is the size of the plain WAV header. The check has to precede the reads at offsets
    // 4 and 40, which would run past the end of a shorter file.
    ASSERT_GE(bytes->size(), 44u);
    // Copies the bytes because the buffer promises no alignment for a u32. WAV fields are
    // little-endian, so the value is right as it stands on a little-endian host.
    const auto u32_at = [&bytes](size_t offset) {
      u32 value;
      std::memcpy(&value, bytes->data() + offset, sizeof(value));
      return value;
    };
    // The RIFF size leaves out the first 8 bytes and the data size leaves out the header. A file
    // of 1044 bytes must therefore hold 1036 at offset 4 and 1000 at offset 40.
    EXPECT_EQ(u32_at(4), bytes->size() - 8);
    EXPECT_EQ(u32_at(40), bytes->size() - 44);
  }
}

TEST(HeadlessHarness, DumpsTheVRAMTheGuestDrewWithTheSoftwareRenderer)
{
  TestSupport::TempDir folder;
  const std::string bios = "--bios " + TestSupport::GuestProgramPath("headless_draw.bin") + " --seconds 0.1";
  RunResult result = RunHarness(bios + " --renderer software --dump-vram " + folder.File("vram.bin"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const auto bytes = FileSystem::ReadBinaryFile(folder.File("vram.bin").c_str(), nullptr);
  ASSERT_TRUE(bytes.has_value());
  // VRAM is 1024 by 512 pixels of 2 bytes, which makes 1048576. The pixel helper relies on this
  // size and does no bounds check of its own.
  ASSERT_EQ(bytes->size(), 1048576u);
  // Rows follow each other without padding, low byte first. Pixel (47, 23) is at (23 * 1024 + 47)
  // * 2 = 47198.
  const auto pixel = [&](u32 x, u32 y) {
    const size_t offset = (static_cast<size_t>(y) * 1024 + x) * 2;
    return static_cast<u16>(bytes->data()[offset] | (bytes->data()[offset + 1] << 8));
  };

  struct Case
  {
    u32 x, y;
    u16 expected;
  };
  // Each shape is probed at its last covered pixels and just beyond them, so a size wrong by one
  // shows: red ends at x 47 and y 23, green at x 119 and y 59. In the triangle (201, 138) is
  // inside, since 201 + 138 is below 340, while (230, 130) lies past the slanted edge. Red is in
  // the low five bits, then green, then blue.
  const Case cases[] = {
    {16, 8, 0x001F},   {47, 23, 0x001F},  {48, 8, 0},  {16, 24, 0},  // red fill
    {100, 50, 0x03E0}, {119, 59, 0x03E0}, {120, 50, 0}, {100, 60, 0}, // green rectangle
    {200, 100, 0x7C00}, {201, 138, 0x7C00}, {238, 100, 0x7C00}, {240, 100, 0}, {230, 130, 0}, // blue triangle
  };
  for (const Case& c : cases)
    EXPECT_EQ(pixel(c.x, c.y), c.expected) << c.x << "," << c.y;

  // The PNG dump of the same run decodes to the same colours, opaque.
  result = RunHarness(bios + " --dump-vram " + folder.File("vram.PNG"));
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The upper-case extension must select the PNG writer as well. The channels read 255 because the
  // 5-bit maximum of 31 is expanded to the full 8-bit range.
  EXPECT_EQ(DescribeImage(folder.File("vram.PNG"), {{16, 8}, {100, 50}, {200, 100}, {0, 0}}),
            "(1024, 512) (255, 0, 0, 255) (0, 255, 0, 255) (0, 0, 255, 255) (0, 0, 0, 255)\n");

  // The extension decides the format, so an unknown one is an error with exit code 1, not a raw
  // dump under another name.
  result = RunHarness(bios + " --dump-vram " + folder.File("vram.txt"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("E/GPU: Unknown extension: '" + folder.File("vram.txt") + "'"), std::string::npos)
    << result.output;
}

// This is the only check here of the picture's direction: the probed points lie in the upper part
// of the picture, so an upside-down image would show other colours there.
TEST(HeadlessHarness, ScreenshotShowsTheDisplayedVRAMUpright)
{
  // The harness renders through llvmpipe, whose threads the leak checker cannot follow at exit.
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TestSupport::TempDir folder;
  const RunResult result = RunHarness("--bios " + TestSupport::GuestProgramPath("headless_draw.bin") +
                                      " --seconds 0.1 --screenshot " + folder.File("shot.png"));
  unsetenv("LSAN_OPTIONS");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The overscan crop shows lines 8-231 of the 240: VRAM (20, 20) red, (110, 53) green, (60, 48) black.
  // The 15-bit display goes through an RGB565 texture, whose 6-bit green reads back as 251.
  EXPECT_EQ(DescribeImage(folder.File("shot.png"), {{20, 12}, {110, 45}, {60, 40}}),
            "(320, 224) (255, 0, 0, 255) (0, 251, 0, 255) (0, 0, 0, 255)\n");
}

// A display chain configured as the desktop program configures it: the settings file's [Folders] names the
// shaders folder (relative to the settings file's folder here), and the screenshot goes through the chain. The
// effect is written as the public collections write them: a byte-order mark, an include and `exists` whose
// case differs from the file's, annotations without types.
TEST(HeadlessHarness, ScreenshotDrawsTheDisplayChainOfTheSettingsFile)
{
  TestSupport::TempDir folder;
  // The folder name contains a space and the effect lies two levels below it. The settings name
  // only the top folder, so the search has to descend to find it.
  const std::string shaders = folder.File("my shaders/reshade/Shaders");
  ASSERT_TRUE(FileSystem::CreateDirectory(shaders.c_str(), true, nullptr));
  // The header refuses to compile when the buffer size macros are 0, which turns a missing
  // definition into a load failure. Its vertex shader makes one triangle with corners (-1, 1),
  // (-1, -3) and (3, 1), which covers the screen without any vertex buffer.
  ASSERT_TRUE(FileSystem::WriteStringToFile((shaders + "/ReShade.fxh").c_str(), R"(
#if BUFFER_WIDTH == 0 || BUFFER_HEIGHT == 0
#error no buffer size
#endif
void PostProcessVS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD) {
  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
texture BackBufferTex : COLOR;
sampler BackBuffer { Texture = BackBufferTex; MinFilter = POINT; MagFilter = POINT; };
)", nullptr));
  // The byte-order mark is in an ordinary literal joined to the raw one, because escapes are not
  // interpreted inside a raw string. Strength defaults to 1, so the lerp yields the full inverse
  // and the expected colours are exact.
  ASSERT_TRUE(FileSystem::WriteStringToFile((shaders + "/Invert.fx").c_str(), "\xEF\xBB\xBF" R"(#include "Reshade.fxh"
#if !exists "RESHADE.FXH"
#error exists does not see the header
#endif
uniform float Strength < ui_type = "slider"; ui_min = 0.0; ui_max = 1; > = 1.0;
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target
{
  const float3 c = tex2D(BackBuffer, uv).rgb;
  return float4(lerp(c, 1.0 - c, Strength), 1.0);
}
technique Invert < ui_tooltip = "inverts"; > { pass { VertexShader = PostProcessVS; PixelShader = PS; } }
)", nullptr));

  // Rewrites the settings file and the same screenshot path on every call, so the picture has to
  // be examined before the next call. The EXPECT inside is deliberate: ASSERT does not compile in
  // a lambda that returns a value.
  const auto run = [&](const char* shader_name) {
    const std::string settings = folder.File("settings.ini");
    EXPECT_TRUE(FileSystem::WriteStringToFile(settings.c_str(),
                                              std::string("[Folders]\nShaders = my shaders\n[PostProcessing]\n"
                                                          "Enabled = true\nStageCount = 1\n"
                                                          "[PostProcessing/Stage1]\nShaderName = ") +
                                                shader_name + "\n",
                                              nullptr));
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    const RunResult result = RunHarness("--bios " + TestSupport::GuestProgramPath("headless_draw.bin") +
                                        " --seconds 0.1 --renderer opengl --settings '" + settings +
                                        "' --screenshot " + folder.File("shot.png"));
    unsetenv("LSAN_OPTIONS");
    return result;
  };

  const RunResult result = run("Invert");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // A chain that fails to load need not fail the run, so the exit code alone would not reveal it.
  // Looking for the failure message first gives a clearer report than a wrong colour.
  EXPECT_EQ(result.output.find("PostProcessLoadFail"), std::string::npos) << result.output;
  // Red, green and black of the picture, inverted.
  EXPECT_EQ(DescribeImage(folder.File("shot.png"), {{20, 12}, {110, 45}, {60, 40}}),
            "(320, 224) (0, 255, 255, 255) (255, 0, 255, 255) (255, 255, 255, 255)\n");

  // A chain that cannot load says why.
  const RunResult missing = run("Missing");
  EXPECT_NE(missing.output.find("Failed to load post-processing chain: No shader 'Missing' in the shaders folders."),
            std::string::npos)
    << missing.output;
}

// The shipped Scanlines shader, found by name among the program's resources (the settings name no shaders
// folder), draws the same rows on OpenGL and Vulkan: bands of "Line Height" rows counted from the top of the
// picture, the first one light.
TEST(HeadlessHarness, ShippedScanlinesDrawTheSameRowsOnOpenGLAndVulkan)
{
  TestSupport::TempDir folder;
  const std::string settings = folder.File("settings.ini");
  // LineHeight sits in the stage's own section, beside ShaderName, and reaches the shader as an
  // option. The row numbers checked below all follow from the value 4.
  ASSERT_TRUE(FileSystem::WriteStringToFile(settings.c_str(),
                                            "[PostProcessing]\nEnabled = true\n"
                                            "StageCount = 1\n[PostProcessing/Stage1]\nShaderName = Scanlines\n"
                                            "LineHeight = 4\n",
                                            nullptr));
  // The paths outlive the loop because the two pictures are compared with each other after both
  // runs.
  std::string shots[2];
  int index = 0;
  for (const char* renderer : {"opengl", "vulkan"})
  {
    SCOPED_TRACE(renderer);
    const std::string& shot = shots[index++] = folder.File(std::string(renderer) + ".png");
    setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    const RunResult result = RunHarness("--bios " + TestSupport::GuestProgramPath("headless_draw.bin") +
                                        " --seconds 0.1 --renderer " + renderer + " --settings '" + settings +
                                        "' --screenshot " + shot);
    unsetenv("LSAN_OPTIONS");
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(result.output.find("PostProcessLoadFail"), std::string::npos) << result.output;
    // The red fill covers the picture's rows 0 to 15: rows 0-3 and 8-11 keep it, rows 4-7 and 12-15 are dimmed.
    const std::string red = " (255, 0, 0, 255)";
    // The first and last rows of both light bands are probed, so a pattern shifted by a single
    // row, or counted from the bottom, is caught.
    EXPECT_EQ(DescribeImage(shot, {{20, 0}, {20, 3}, {20, 8}, {20, 11}}), "(320, 224)" + red + red + red + red + "\n");
    // Only "not full red" is asked of the dark rows: the amount of dimming is the shader's affair
    // and may be tuned without touching this test.
    for (const int row : {4, 7, 12, 15})
      EXPECT_EQ(DescribeImage(shot, {{20, row}}).find(red), std::string::npos) << "row " << row;
  }
  // A difference of one step is allowed for rounding between the two drivers.
  EXPECT_LE(HeadlessTest::LargestImageDifference(shots[0], shots[1]), 1);
  // The lower bound refuses a negative result, which would otherwise satisfy the limit above.
  EXPECT_GE(HeadlessTest::LargestImageDifference(shots[0], shots[1]), 0);
}

// The hardware renderer at 1x dumps the software run's VRAM, but for pixels within one pixel of the
// triangle's edges; at 2x the screenshot doubles and the dump (read back to 1x) keeps the same rule.
TEST(HeadlessHarness, HardwareRendererDumpsTheSoftwareRunsVRAMAndScalesTheScreenshot)
{
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TestSupport::TempDir folder;
  const std::string bios = "--bios " + TestSupport::GuestProgramPath("headless_draw.bin") + " --seconds 0.1";
  // Each call writes its dump and its screenshot under its own name, so the three runs can be
  // compared afterwards. The returned optional is empty when no dump was written.
  const auto run = [&](const std::string& name, const std::string& arguments) {
    const RunResult result = RunHarness(bios + " " + arguments + " --dump-vram " + folder.File(name + ".bin") +
                                        " --screenshot " + folder.File(name + ".png"));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return FileSystem::ReadBinaryFile(folder.File(name + ".bin").c_str(), nullptr);
  };
  const auto software = run("software", "--renderer software");
  const auto hw1 = run("hw1", "--renderer opengl");
  const auto hw2 = run("hw2", "--renderer opengl --resolution-scale 2");
  unsetenv("LSAN_OPTIONS");
  // The optionals are dereferenced from here on, so a missing dump has to stop the test at this
  // point.
  ASSERT_TRUE(software.has_value() && hw1.has_value() && hw2.has_value());
  ASSERT_EQ(software->size(), 1048576u);

  // The triangle (200,100) (240,100) (200,140): its edges x = 200, y = 100 and x + y = 340.
  const auto near_edge = [](u32 x, u32 y) {
    // Distances are measured from the pixel's centre. The bounding box, widened by one pixel,
    // comes first because the edge tests treat the edges as endless lines: without it (200, 300)
    // would count as near x = 200 although it is far below the triangle.
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    if (cx < 199.0f || cy < 99.0f || cx > 241.0f || cy > 141.0f)
      return false;
    // The distance to the line x + y = 340 is |cx + cy - 340| divided by the square root of 2,
    // hence the factor on the limit. Pixel (219, 120) gives 340 and is on the edge; (210, 110)
    // gives 321 and is well inside.
    return std::abs(cx - 200.0f) <= 1.0f || std::abs(cy - 100.0f) <= 1.0f ||
           std::abs(cx + cy - 340.0f) <= 1.0f * 1.41422f;
  };
  for (const auto* dump : {&*hw1, &*hw2})
  {
    SCOPED_TRACE(dump == &*hw1 ? "1x" : "2x");
    ASSERT_EQ(dump->size(), software->size());
    u32 differing = 0, edge = 0;
    // The index counts 16-bit pixels: i = 102600 is column 200 of row 100, the triangle's first
    // corner.
    for (u32 i = 0; i < software->size() / 2; i++)
    {
      if (std::memcmp(dump->data() + i * 2, software->data() + i * 2, 2) == 0)
        continue;
      (near_edge(i % 1024, i / 1024) ? edge : differing)++;
    }
    // Only differences away from the edges fail. The edge count is printed for information, since
    // the renderers may rasterise the border differently.
    EXPECT_EQ(differing, 0u) << edge << " edge pixels differ as well";
  }

  // The overscan crop of the 320 x 240 display, scaled with the renderer; the hardware renderer's display
  // is 8 bits a channel, so green is full.
  EXPECT_EQ(DescribeImage(folder.File("hw1.png"), {{20, 12}, {110, 45}, {60, 40}}),
            "(320, 224) (255, 0, 0, 255) (0, 255, 0, 255) (0, 0, 0, 255)\n");
  // The probes are those of the 1x picture with both coordinates doubled, so the same spots of the
  // scene are compared.
  EXPECT_EQ(DescribeImage(folder.File("hw2.png"), {{40, 24}, {220, 90}, {120, 80}}),
            "(640, 448) (255, 0, 0, 255) (0, 255, 0, 255) (0, 0, 0, 255)\n");
}

// "Automatic" runs the hardware renderer on Vulkan where a driver is installed (lavapipe), with the picture OpenGL
// draws within one step a channel; without one it says why once and draws on OpenGL.
TEST(HeadlessHarness, AutomaticRendererUsesVulkanOrFallsBackToOpenGL)
{
  // The comparison needs a Vulkan driver. Without one the test is reported as skipped, not passed.
  if (!VulkanTests::LavapipeMissingReason().empty())
    GTEST_SKIP() << VulkanTests::LavapipeMissingReason();
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  TestSupport::TempDir folder;
  const std::string bios = "--bios " + TestSupport::GuestProgramPath("headless_draw.bin") + " --seconds 0.1";
  const auto run = [&](const char* icd, const std::string& name, const char* renderer) {
    // The Vulkan loader reads its list of driver manifests from this variable. Pointing it at a
    // file that does not exist leaves the harness without a driver, even on a machine that has one
    // installed.
    setenv("VK_ICD_FILENAMES", icd, 1);
    const RunResult result =
      RunHarness(bios + " --renderer " + renderer + " --screenshot " + folder.File(name + ".png"));
    unsetenv("VK_ICD_FILENAMES");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return result.output;
  };
  const auto count = [](const std::string& output, const std::string& text) {
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
      n++;
    return n;
  };
  // Serves as the reference picture. Its renderer is named outright, so it does not depend on the
  // automatic choice under test.
  const std::string opengl = run(TestSupport::LAVAPIPE_ICD, "opengl", "opengl");
  const std::string vulkan = run(TestSupport::LAVAPIPE_ICD, "vulkan", "automatic");
  const std::string fallback = run("/nonexistent/vorlax_missing_icd.json", "fallback", "automatic");
  unsetenv("LSAN_OPTIONS");

  EXPECT_EQ(count(vulkan, "I/System: Automatic renderer: using Vulkan.\n"), 1u) << vulkan;
  // No attempt at OpenGL may appear, which proves that the picture compared below really came from
  // Vulkan and not from a later fallback.
  EXPECT_EQ(count(vulkan, "Trying to create a OpenGL GPU device"), 0u) << vulkan;
  // The reason in brackets depends on the system, so the sentence is matched in two pieces around
  // it.
  EXPECT_EQ(count(fallback, "W/System: Automatic renderer: Vulkan is unavailable ("), 1u) << fallback;
  EXPECT_EQ(count(fallback, "), using OpenGL.\n"), 1u) << fallback;
  EXPECT_EQ(count(fallback, "Trying to create a OpenGL GPU device"), 1u) << fallback;
  // The software renderer would also produce a plausible picture, so the image comparison alone
  // could not show that the hardware renderer had been given up.
  for (const std::string* output : {&opengl, &vulkan, &fallback})
    EXPECT_EQ(count(*output, "falling back to software renderer"), 0u) << *output;

  // With no points to probe the description is the size alone.
  EXPECT_EQ(DescribeImage(folder.File("vulkan.png"), {}), "(320, 224)\n");
  for (const char* name : {"vulkan.png", "fallback.png"})
  {
    const int difference = HeadlessTest::LargestImageDifference(folder.File("opengl.png"), folder.File(name));
    EXPECT_GE(difference, 0) << name;
    EXPECT_LE(difference, 1) << name;
  }
}

// No --bios is given: the harness supplies the loader itself, and the lines below show that its
// BIOS calls answer the program.
TEST(HeadlessHarness, RunsAGuestEXEUnderTheLoaderBIOS)
{
  TestSupport::TempDir folder;
  const std::string exe = TestSupport::GuestProgramPath("headless_exe_hello.bin");
  const RunResult result = RunHarness("--exe " + exe + " --seconds 0.2 --dump-vram " + folder.File("vram.bin"));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  for (const char* line : {"exe: A0 puts", "exe: B0 putchar", "exe: critical section entered and left"})
    EXPECT_NE(result.output.find(std::string("I/TTY: \033[1;34m") + line + "\033[0m\n"), std::string::npos) << line;
  const auto vram = FileSystem::ReadBinaryFile(folder.File("vram.bin").c_str(), nullptr);
  ASSERT_TRUE(vram.has_value());
  // The low byte of pixel (0, 0), where 0x1F is full red.
  EXPECT_EQ(vram->data()[0], 0x1F);
  // A VRAM row is 2048 bytes, so this is the low byte of pixel (15, 15). Together with the first
  // it shows that the drawing reached beyond its first pixel.
  EXPECT_EQ(vram->data()[15 * 2048 + 30], 0x1F);
}

TEST(HeadlessHarness, BadEXEsAndUnansweredBIOSCallsEndTheRunWithOne)
{
  TestSupport::TempDir folder;
  const auto hello = FileSystem::ReadBinaryFile(TestSupport::GuestProgramPath("headless_exe_hello.bin").c_str(), nullptr);
  ASSERT_TRUE(hello.has_value());
  // Derives a broken file from a working one by cutting it to a size and overwriting one 32-bit
  // word, so each case differs from a good EXE in little else than the fault it tests.
  const auto variant = [&](const char* name, size_t size, size_t patch_offset, u32 patch) {
    // SIZE_MAX means "keep the whole file": the minimum reduces it to the real length.
    std::vector<u8> bytes(hello->data(), hello->data() + std::min(size, hello->size()));
    // A patch that would reach past the shortened file is left out instead of writing beyond the
    // vector.
    if (patch_offset + 4 <= bytes.size())
      std::memcpy(&bytes[patch_offset], &patch, sizeof(patch));
    const std::string path = folder.File(name);
    EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr));
    return path;
  };

  struct Case
  {
    std::string exe;
    std::string expected;
  };
  // Offset 0x18 of the header is the load address and 0x1C the text size. short.exe has 0x10 bytes
  // after its 0x800-byte header but claims 0x114, and header.exe ends inside the header.
  // 0x801FFFF0 leaves 16 bytes below the end of the 2 MiB RAM. 0xC0010000 would look valid if only
  // its low bits were checked.
  const Case cases[] = {
    {variant("magic.exe", SIZE_MAX, 0, 0x00000000), "vorlax-loader: bad PS-X EXE: no \"PS-X EXE\" signature"},
    {variant("short.exe", 0x810, 0x1C, 0x114), "vorlax-loader: bad PS-X EXE: the file is shorter than its header and text"},
    {variant("header.exe", 0x400, 0x1C, 0), "vorlax-loader: bad PS-X EXE: the file is shorter than its header and text"},
    {variant("outside.exe", SIZE_MAX, 0x18, 0x801FFFF0), "vorlax-loader: bad PS-X EXE: text or memfill area outside RAM"},
    {variant("segment.exe", SIZE_MAX, 0x18, 0xC0010000), "vorlax-loader: bad PS-X EXE: text or memfill area outside RAM"},
    {TestSupport::GuestProgramPath("headless_exe_unknown.bin"), "vorlax-loader: unknown BIOS call C0:12"},
    {folder.File("missing.exe"), "Failed to read EXE '" + folder.File("missing.exe") + "': "},
  };
  for (const Case& c : cases)
  {
    // A run that merely used up its 5 seconds would exit with 0, so the 1 expected below shows
    // that the error itself decided the result.
    const RunResult result = RunHarness("--exe " + c.exe + " --seconds 5");
    EXPECT_EQ(result.exit_code, 1) << c.exe << "\n" << result.output;
    EXPECT_NE(result.output.find(c.expected), std::string::npos) << c.exe << "\n" << result.output;
  }
}

// The BIOS asks the drive for its status: motor on with the disc in, shell open without one.
TEST(HeadlessHarness, BootsTheBIOSWithADiscImageInTheDrive)
{
  TestSupport::TempDir folder;
  const std::string disc = folder.File("disc.bin");
  // 300 raw sectors of 2352 bytes make 705600 bytes. The size is a whole number of sectors, and
  // the contents can stay zero because the guest only asks for the drive's status.
  const std::vector<u8> sectors(300 * 2352, 0);
  ASSERT_TRUE(FileSystem::WriteBinaryFile(disc.c_str(), sectors.data(), sectors.size(), nullptr));
  const std::string bios = "--bios " + TestSupport::GuestProgramPath("headless_cd_stat.bin") + " --seconds 0.2";

  const RunResult with_disc = RunHarness(bios + " --disc " + disc);
  EXPECT_EQ(with_disc.exit_code, 0) << with_disc.output;
  // The status byte is printed in hexadecimal: 02 is bit 1, the motor, and the 10 of the run
  // without a disc is bit 4, the open shell.
  EXPECT_NE(with_disc.output.find("\033[1;34mcd stat 02\033[0m"), std::string::npos) << with_disc.output;

  const RunResult without = RunHarness(bios);
  EXPECT_NE(without.output.find("\033[1;34mcd stat 10\033[0m"), std::string::npos) << without.output;

  // An image that cannot be opened must fail the boot. Starting with an empty drive instead would
  // look like the previous run.
  const RunResult missing = RunHarness(bios + " --disc " + folder.File("missing.bin"));
  EXPECT_EQ(missing.exit_code, 1) << missing.output;
  EXPECT_NE(missing.output.find("Failed to open CD image 'missing.bin'"), std::string::npos) << missing.output;
}

TEST(HeadlessHarness, RefusesIncompleteCommandLines)
{
  // The files named here do not exist, so a command line that was accepted would go on to a boot
  // failure and exit with 1. The 2 shows that it was refused beforehand. 1e300 is listed beside
  // inf because it is finite and passes a plain check for infinity.
  for (const char* arguments : {"", "--bios", "--bios x.bin --seconds 0", "--bios x.bin --seconds inf",
                                "--bios x.bin --seconds 1e300", "--bios x.bin --frames 3",
                                "--bios x.bin --renderer d3d11", "--bios x.bin --resolution-scale 0",
                                "--bios x.bin --resolution-scale 17", "--exe x.exe --bios x.bin", "--exe",
                                "--arcade sfex", "--arcade sfex --roms d --bios x.bin", "--arcade sfex --roms d --exe x",
                                "--arcade sfex --roms d --disc x.bin", "--disc x.bin", "--bios x.bin --disc",
                                "--bios x.bin --roms d", "--bios x.bin --database d.yaml", "--bios x.bin --data d"})
    EXPECT_EQ(RunHarness(arguments).exit_code, 2) << arguments;
}

// Each entry of the small database lacks something different, and the message identifies the
// handler that noticed it. That proves the way from set name through system to machine handler
// without needing any ROM.
TEST(HeadlessHarness, ArcadeSetsBootThroughTheirHandlersOrSayWhyNot)
{
  TestSupport::TempDir folder;
  const std::string database = folder.File("games.yaml");
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    database.c_str(),
    "schemaVersion: 1\n"
    "systems:\n"
    "  zn: {name: ZN, manufacturer: Capcom, hardwareFamily: zn, machineHandler: capcom_zn1, biosProfile: fw, "
    "bios: {archive: fw.zip, roms: [{name: bios.bin, size: 524288, crc32: 0000abcd, "
    "sha1: 1111111111111111111111111111111111111111}]}}\n"
    "  bare: {name: Bare ZN, manufacturer: Capcom, hardwareFamily: zn, machineHandler: capcom_zn1}\n"
    "  s10: {name: System 10, manufacturer: Namco, hardwareFamily: s10, machineHandler: namco_system10}\n"
    "  s11: {name: System 11, manufacturer: Namco, hardwareFamily: s11, machineHandler: namco_system11}\n"
    "  s12: {name: System 12, manufacturer: Namco, hardwareFamily: s12, machineHandler: namco_system12}\n"
    "  gv: {name: GV, manufacturer: Konami, hardwareFamily: gv, machineHandler: konami_gv}\n"
    "games:\n"
    "  sfex: {title: SFEX, system: zn, manufacturer: m, hardwareProfile: coh1002c, setFormat: non_merged, status: "
    "working, year: 1996}\n"
    "  ts2: {title: TS2, system: zn, manufacturer: m, hardwareProfile: coh1002c, setFormat: non_merged, status: "
    "working, year: 1996}\n"
    "  sfexa: {title: SFEX A, system: bare, manufacturer: m, hardwareProfile: coh1002c, setFormat: non_merged, "
    "status: working, year: 1996}\n"
    "  empty10: {title: E, system: s10, manufacturer: m, hardwareProfile: ns10_unknown, setFormat: non_merged, status: "
    "working, year: 2000}\n"
    "  tekken: {title: T, system: s11, manufacturer: m, hardwareProfile: tekken, setFormat: non_merged, status: "
    "working, year: 1994}\n"
    "  tekken3: {title: T3, system: s12, manufacturer: m, hardwareProfile: coh700, setFormat: non_merged, status: "
    "working, year: 1996}\n"
    "  simpbowl: {title: S, system: gv, manufacturer: m, hardwareProfile: konamigv_simpbowl, setFormat: non_merged, "
    "status: working, year: 2000}\n",
    nullptr));
  // The ROM folder is the temporary folder itself, which holds the database but no archives, so no
  // handler can get as far as a real boot.
  const std::string roms = folder.Path();
  struct Case
  {
    const char* set;
    std::string message;
  };
  // sfex and ts2 share system and profile and still get different answers, because the handler
  // checks the pairing of set and profile. sfexa belongs to the system without a firmware
  // definition. The last message contains the temporary path, which is why the field is a
  // std::string.
  const Case cases[] = {
    {"nosuchset", "Arcade game 'nosuchset' is not present in dedarevo.yaml."},
    {"sfex", "Sony ZN firmware 'fw' has no valid 'j' 512 KiB BIOS definition."},
    {"ts2",
     "Capcom ZN-1 supports TS2/Star Gladiator/Gallop Racer on COH-1000C and Street Fighter EX/EX Plus on COH-1002C; "
     "requested 'ts2' with profile 'coh1002c'."},
    {"sfexa", "Missing Capcom ZN-1 game or firmware definition."},
    {"empty10", "Namco System 10 profile 'ns10_unknown' is not implemented."},
    {"tekken", "Missing Namco System 11 C76 firmware definition."},
    {"tekken3", "Namco System 12 database entry is missing the banked ROM region."},
    {"simpbowl", "Konami GV BIOS archive 'konamigv.zip' or 'konamigv.7z' was not found in '" + roms + "'."},
  };
  for (const Case& c : cases)
  {
    const RunResult result = RunHarness(std::string("--arcade ") + c.set + " --roms " + roms + " --database " +
                                        database + " --data " + folder.File("data"));
    EXPECT_EQ(result.exit_code, 1) << c.set << "\n" << result.output;
    // The added newline pins the end of the message, so extra text after it fails the test.
    EXPECT_NE(result.output.find(c.message + "\n"), std::string::npos) << c.set << "\n" << result.output;
  }
}

// A loopback port that was free a moment ago.
uint16_t FindFreePort()
{
  // Binds to port 0, for which the system picks a free port, and reads the choice back with
  // getsockname. If any step fails the result is 0, which the caller has to check.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  // The port has to be released before the function returns, since the harness will listen on it
  // itself.
  close(fd);
  return ok ? ntohs(addr.sin_port) : 0;
}

// A file that does not exist yet reads as empty, which lets the polling loop below start before
// the child has written anything.
std::string ReadText(const std::string& path)
{
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(std::string());
}

// A debugger stops the running harness, reads its registers while it is paused, stops it again at a
// breakpoint and lets it run on to the end of its run, which closes the connection.
TEST(HeadlessHarness, GDBMultiarchStopsTheRunReadsRegistersAndContinues)
{
  const uint16_t port = FindFreePort();
  ASSERT_NE(port, 0);
  TestSupport::TempDir folder;
  const std::string settings = folder.File("settings.ini");
  // At full speed the run lasts long enough for the debugger to attach.
  std::ofstream(settings) << "[Main]\nEmulationSpeed = 1.0\n[CPU]\nExecutionMode = Interpreter\n"
                             "[Debug]\nEnableGDBServer = true\nGDBServerPort = "
                          << port << "\n";
  const std::string harness_output = folder.File("harness.txt");
  // Harness and debugger have to run at the same time, so both are spawned and collected later
  // instead of going through RunHarness.
  const pid_t harness = TestSupport::SpawnWithOutput({VORLAX_HEADLESS_PATH, "--bios", TestSupport::GuestProgramPath("headless_demo.bin"),
                               "--seconds", "3", "--settings", settings},
                              harness_output);
  ASSERT_GT(harness, 0);
  // Waits up to 200 times 25 ms, five seconds, for the server. A debugger started earlier would
  // find the connection refused.
  for (int i = 0; i < 200 && ReadText(harness_output).find("GDB server is now listening") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));

  const std::string commands = folder.File("commands.gdb");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before GDB reads it. Attaching halts the machine; the script notes that address, breaks on it
  // and continues, which works because the guest loops there. The breakpoint is deleted so that
  // the last continue can run to the end.
  std::ofstream(commands) << "set pagination off\nset confirm off\nset architecture mips:3000\nset endian little\n"
                             "set remotetimeout 10\ntarget remote 127.0.0.1:"
                          << port
                          << "\nset $stopped = $pc\n"
                             "printf \"pc0=%08x\\n\", $stopped\n"
                             "break *$stopped\n"
                             "continue\n"
                             "printf \"pc1=%08x\\n\", $pc\n"
                             "delete\n"
                             "continue\n";
  const std::string gdb_output = folder.File("gdb.txt");
  // -nx keeps the user's own GDB start-up files out of the test, and -batch makes GDB leave after
  // the script.
  const pid_t gdb = TestSupport::SpawnWithOutput({GDB_MULTIARCH, "-nx", "-batch", "-x", commands}, gdb_output);
  ASSERT_GT(gdb, 0);
  // The harness is awaited first, because its end closes the connection and so releases GDB from
  // its last continue.
  const int harness_exit = TestSupport::WaitForExit(harness, 30);
  TestSupport::WaitForExit(gdb, 10);

  // Stopped in the BIOS's idle loop; GDB moves a breakpoint in a delay slot onto its branch.
  const std::string text = ReadText(gdb_output);
  // Addresses beginning with bfc lie in the BIOS ROM, so the halt is shown to have happened in
  // guest code.
  const size_t pc0 = text.find("pc0=bfc");
  const size_t breakpoint = text.find("Breakpoint 1 at 0xbfc");
  ASSERT_TRUE(pc0 != std::string::npos && breakpoint != std::string::npos) << text;
  // "Breakpoint 1 at 0x" is 18 characters long, so the eight digits after it are the address GDB
  // really used. The second stop is compared with that and not with pc0, which is 4 higher when
  // the first halt fell in a delay slot.
  EXPECT_NE(text.find("pc1=" + text.substr(breakpoint + 18, 8)), std::string::npos) << text;
  // Being halted twice must not count as a failure: the run still reaches its end and exits with
  // 0.
  EXPECT_EQ(harness_exit, 0) << ReadText(harness_output);
  EXPECT_NE(ReadText(harness_output).find("Hello from the Vorlax demo BIOS!"), std::string::npos);
}

} // namespace
