#include "common/log.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Points standard output at `fd` for as long as it lives.
class StdoutRedirect
{
public:
  explicit StdoutRedirect(int fd) : m_saved(dup(STDOUT_FILENO)) { dup2(fd, STDOUT_FILENO); }
  ~StdoutRedirect()
  {
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
  }

private:
  int m_saved;
};

std::string ReadAvailable(int fd)
{
  std::string out;
  char buffer[512];
  for (;;)
  {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0)
      break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

class LogTest : public testing::Test
{
protected:
  void TearDown() override
  {
    Log::SetLogLevel(LOGLEVEL::Trace);
    Log::SetChannelFilter("");
    Log::SetConsoleOutputParams(false);
    Log::SetFileOutputParams(false, nullptr);
  }

  TestSupport::LogRecorder m_recorder;
  const std::vector<TestSupport::LogRecorder::Entry>& m_recorded = m_recorder.Entries();
};

} // namespace

TEST_F(LogTest, MaximumLevelHidesMoreVerboseMessagesWithoutFormatting)
{
  Log::SetLogLevel(LOGLEVEL::Info);
  EXPECT_FALSE(Log::IsLogVisible(LOGLEVEL::Verbose, "System"));
  EXPECT_FALSE(Log::IsLogVisible(LOGLEVEL::Verbose, "CDROM"));
  EXPECT_TRUE(Log::IsLogVisible(LOGLEVEL::Info, "System"));

  int evaluated = 0;
  const auto count = [&evaluated] { return ++evaluated; };
  GENERIC_LOG("System", LOGLEVEL::Verbose, "{}", count());
  GENERIC_LOG("System", LOGLEVEL::Info, "{}", count());
  Log::Write("System", LOGLEVEL::Dev, "dropped under the mutex too");
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(m_recorded.size(), 1u);
  EXPECT_EQ(m_recorded[0].message, "1");
}

TEST_F(LogTest, ChannelFilterDropsEveryChannelInsideTheText)
{
  Log::SetChannelFilter("SPU CDROM");
  const std::pair<const char*, bool> cases[] = {
    {"SPU", false}, {"CDROM", false}, {"CD", false}, {"ROM", false}, {"System", true}, {"", false},
  };
  for (const auto& [channel, visible] : cases)
    EXPECT_EQ(Log::IsLogVisible(LOGLEVEL::Error, channel), visible) << channel;

  Log::SetChannelFilter("");
  EXPECT_TRUE(Log::IsLogVisible(LOGLEVEL::Trace, "SPU"));
  EXPECT_FALSE(Log::IsLogVisible(LOGLEVEL::Trace, ""));
}

TEST_F(LogTest, SinksReceiveChannelFunctionAndLevel)
{
  Log::WriteFormattedWithFunction("System", "BootSystem", LOGLEVEL::Error, "Failed: {}", 5);
  Log::Write("GPU", LOGLEVEL::Info, "plain");
  ASSERT_EQ(m_recorded.size(), 2u);
  EXPECT_EQ(m_recorded[0].channel, "System");
  EXPECT_EQ(m_recorded[0].function, "BootSystem");
  EXPECT_EQ(m_recorded[0].level, LOGLEVEL::Error);
  EXPECT_EQ(m_recorded[0].message, "Failed: 5");
  EXPECT_EQ(m_recorded[1].function, "");

  // Longer than the inline formatting buffer.
  const std::string long_text(2000, 'z');
  Log::WriteFormatted("GPU", LOGLEVEL::Info, "{}", long_text);
  EXPECT_EQ(m_recorded.back().message, long_text);
}

TEST_F(LogTest, SameSinkTwiceDeliversTwiceAndUnregistersOnce)
{
  Log::RegisterCallback(TestSupport::LogRecorder::Callback, &m_recorder);
  Log::Write("System", LOGLEVEL::Info, "a");
  EXPECT_EQ(m_recorded.size(), 2u);
  Log::UnregisterCallback(TestSupport::LogRecorder::Callback, &m_recorder);
  Log::Write("System", LOGLEVEL::Info, "b");
  EXPECT_EQ(m_recorded.size(), 3u);
}

// Every line is on disk once the call returns, as plain text: the TTY's colour escapes are dropped.
TEST_F(LogTest, FileSinkWritesEachPlainTimedLineAtOnce)
{
  const TestSupport::TempDir dir;
  const std::string path = dir.File("vorlax.log");
  Log::SetFileOutputParams(true, path.c_str());
  Log::Write("System", LOGLEVEL::Info, "written");
  EXPECT_THAT(ReadFile(path), testing::MatchesRegex("\\[ *[0-9]+\\.[0-9]{4}\\] I/System: written\n"));
  Log::WriteWithFunction("System", "BootSystem", LOGLEVEL::Error, "boot failed");
  Log::WriteFormattedWithFunction("TTY", "", LOGLEVEL::Info, "\033[1;34m{}\033[0m", "DONE");
  Log::Write("TTY", LOGLEVEL::Info, "\033[31mred\033[m \033(Bplain\033[2");

  const std::string contents = ReadFile(path);
  EXPECT_THAT(contents, testing::MatchesRegex("\\[ *[0-9]+\\.[0-9]{4}\\] I/System: written\n"
                                              "\\[ *[0-9]+\\.[0-9]{4}\\] E\\(BootSystem\\): boot failed\n"
                                              "\\[ *[0-9]+\\.[0-9]{4}\\] I/TTY: DONE\n"
                                              "\\[ *[0-9]+\\.[0-9]{4}\\] I/TTY: red Bplain\n"));
  EXPECT_EQ(contents.find(']'), 11u) << "time is right-aligned in ten characters";

  // Enabling again with another path changes nothing while the file is open.
  Log::SetFileOutputParams(true, dir.File("other.log").c_str());
  Log::Write("System", LOGLEVEL::Info, "tail");
  Log::SetFileOutputParams(false, nullptr);
  EXPECT_THAT(ReadFile(path), testing::EndsWith("I/System: tail\n"));
  EXPECT_EQ(access(dir.File("other.log").c_str(), F_OK), -1);
}

// A process that is killed keeps the lines it logged before.
TEST_F(LogTest, KilledProcessLeavesItsLinesInTheFile)
{
  const TestSupport::TempDir dir;
  const std::string path = dir.File("vorlax.log");
  EXPECT_EXIT(
    {
      Log::SetFileOutputParams(true, path.c_str());
      Log::Write("System", LOGLEVEL::Info, "before the crash");
      raise(SIGKILL);
    },
    testing::KilledBySignal(SIGKILL), "");
  EXPECT_THAT(ReadFile(path), testing::EndsWith("I/System: before the crash\n"));
}

// The file an earlier run left (one that crashed, say) is kept as the one older file; the file this run
// opened is continued when file logging comes back on.
TEST_F(LogTest, EarlierRunsFileIsKeptAsTheOlderOneAndThisRunsIsContinued)
{
  const TestSupport::TempDir dir;
  const std::string path = dir.File("vorlax.log");
  const std::string older = dir.File("vorlax.old.log");
  std::ofstream(path) << "last run\n";
  std::ofstream(older) << "the run before\n";

  Log::SetFileOutputParams(true, path.c_str());
  Log::Write("System", LOGLEVEL::Info, "this run");
  EXPECT_EQ(ReadFile(older), "last run\n");
  EXPECT_THAT(ReadFile(path), testing::MatchesRegex("\\[ *[0-9]+\\.[0-9]{4}\\] I/System: this run\n"));

  Log::SetFileOutputParams(false, nullptr);
  Log::SetFileOutputParams(true, path.c_str());
  Log::Write("System", LOGLEVEL::Info, "still this run");
  Log::SetFileOutputParams(false, nullptr);
  EXPECT_EQ(ReadFile(older), "last run\n");
  EXPECT_THAT(ReadFile(path), testing::MatchesRegex(".*I/System: this run\n.*I/System: still this run\n"));

  // A name without an extension keeps its older file beside it too.
  const std::string bare = dir.File("log");
  std::ofstream(bare) << "earlier\n";
  Log::SetFileOutputParams(true, bare.c_str());
  Log::SetFileOutputParams(false, nullptr);
  EXPECT_EQ(ReadFile(bare + ".old"), "earlier\n");
}

// A log file that another running program writes (it holds the file's lock) is neither moved aside nor
// cut: this run writes the next numbered file and says so.
TEST_F(LogTest, AnotherProgramsLiveLogIsLeftAlone)
{
  const TestSupport::TempDir dir;
  const std::string path = dir.File("vorlax.log");
  std::ofstream(path) << "the other program's\n";
  const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

  Log::SetFileOutputParams(true, path.c_str());
  Log::Write("System", LOGLEVEL::Info, "this run");
  Log::SetFileOutputParams(false, nullptr);
  close(other);
  EXPECT_EQ(ReadFile(path), "the other program's\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("vorlax.old.log")));
  EXPECT_THAT(ReadFile(dir.File("vorlax-2.log")),
              testing::MatchesRegex(".*W\\(Log::SetFileOutputParams\\): The log file '.*vorlax.log' is written by another running program; "
                                    "this run writes '.*vorlax-2.log'.\n.*I/System: this run\n"));
}

TEST_F(LogTest, UnopenableLogFileIsReportedAndRetriedLater)
{
  const TestSupport::TempDir dir;
  const std::string path = dir.File("missing/vorlax.log");
  Log::SetLogLevel(LOGLEVEL::None);
  Log::SetFileOutputParams(true, path.c_str());
  ASSERT_EQ(m_recorded.size(), 1u);
  EXPECT_EQ(m_recorded[0].channel, "Log");
  EXPECT_EQ(m_recorded[0].function, "Log::SetFileOutputParams");
  EXPECT_EQ(m_recorded[0].level, LOGLEVEL::Error);
  EXPECT_EQ(m_recorded[0].message, "Failed to open log file '" + path + "'");

  Log::SetFileOutputParams(true, path.c_str());
  EXPECT_EQ(m_recorded.size(), 2u);
}

TEST_F(LogTest, ConsoleColoursOnlyOnATerminal)
{
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  {
    const StdoutRedirect redirect(pipe_fds[1]);
    Log::SetConsoleOutputParams(true, false);
    Log::Write("System", LOGLEVEL::Info, "to a pipe");
    Log::SetConsoleOutputParams(false);
  }
  EXPECT_EQ(ReadAvailable(pipe_fds[0]), "I/System: to a pipe\n");
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  termios raw;
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);
  tcsetattr(terminal, TCSANOW, &raw);
  {
    const StdoutRedirect redirect(terminal);
    Log::SetConsoleOutputParams(true, false);
    Log::Write("System", LOGLEVEL::Info, "to a terminal");
    Log::SetConsoleOutputParams(false);
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(ReadAvailable(master), "\033[1;37mI/System: to a terminal\033[0m\n");
  close(terminal);
  close(master);
}
