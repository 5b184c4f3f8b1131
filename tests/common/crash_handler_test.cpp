#include "common/assert.h"
#include "common/crash_handler.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>

namespace {

std::vector<std::string> CrashReports(const std::string& folder)
{
  std::vector<std::string> reports;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    std::ifstream in(entry.path());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_THAT(entry.path().filename().string(),
                testing::MatchesRegex("crash-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{3}\\.txt"));
    reports.push_back(ss.str());
  }
  return reports;
}

class CrashHandlerTest : public testing::Test
{
protected:
  // Forked without re-running the test, so the child writes into this fixture's folder.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

  TestSupport::TempDir m_dir;
};

struct Widget
{
  static void Explode() { Panic("Widget exploded"); }
};

AssertionFailureAction AbortAlways(const char*)
{
  return AssertionFailureAction::Abort;
}

std::string s_report_text;

AssertionFailureAction ContinueAlways(const char* report_text)
{
  s_report_text = report_text;
  return AssertionFailureAction::Continue;
}

} // namespace

TEST_F(CrashHandlerTest, PanicReportsAndEndsWithAssertionExitCode)
{
  EXPECT_EXIT(
    {
      CrashHandler::SetWriteDirectory(m_dir.Path());
      Widget::Explode();
    },
    testing::ExitedWithCode(222),
    "Panic triggered: 'Widget exploded' in function \\{anonymous\\}::Widget::Explode \\(crash_handler_test.cpp:[0-9]+\\)");

  const std::vector<std::string> reports = CrashReports(m_dir.Path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], testing::StartsWith("Stack trace:\n"));
}

TEST_F(CrashHandlerTest, AbortedAssertionEndsWithAssertionExitCode)
{
  const int zero = 0;
  EXPECT_EXIT(
    {
      CrashHandler::SetWriteDirectory(m_dir.Path());
      SetAssertionFailureHandler(AbortAlways);
      Assert(zero == 1);
    },
    testing::ExitedWithCode(222), "Assertion failed: 'zero == 1' in function");
  EXPECT_EQ(CrashReports(m_dir.Path()).size(), 1u);
}

TEST_F(CrashHandlerTest, ContinuedAssertionReturnsToTheCaller)
{
  SetAssertionFailureHandler(ContinueAlways);
  bool after = false;
  Assert(after);
  after = true;
  SetAssertionFailureHandler(nullptr);
  EXPECT_TRUE(after);
  EXPECT_THAT(s_report_text,
              testing::MatchesRegex("Assertion failed: 'after' in function "
                                    "CrashHandlerTest_ContinuedAssertionReturnsToTheCaller_Test::TestBody "
                                    "\\(crash_handler_test.cpp:[0-9]+\\)\n"
                                    "Press Abort to exit, Retry to break to debugger, or Ignore to attempt to continue\\."));
}

TEST_F(CrashHandlerTest, LongReportIsCut)
{
  SetAssertionFailureHandler(ContinueAlways);
  const std::string message = "Assertion failed: '" + std::string(600, 'x') + "'";
  ReportAssertionFailure(message.c_str(), "static void Foo::Bar(int)", "foo.cpp", 1);
  SetAssertionFailureHandler(nullptr);
  EXPECT_EQ(s_report_text.size(), 511u);
  EXPECT_THAT(s_report_text, testing::StartsWith(message.substr(0, 511)));
}

namespace {

void TouchProtectedPage()
{
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

void AnnounceCleanup(const CrashHandler::SignalInfo* info)
{
  std::fprintf(stderr, "cleanup for signal %d\n", info->signal);
}

} // namespace

TEST_F(CrashHandlerTest, FatalSignalsWriteExceptionReport)
{
  struct Case
  {
    int signal;
    void (*crash)();
    const char* report_pattern;
  };
  const Case cases[] = {
    {SIGSEGV, TouchProtectedPage, "Exception 0x0000000B at 0x[0-9A-F]{16}\nFault address 0x[0-9A-F]{16}\nStack trace:\n(.|\n)*"},
    {SIGILL, [] { __builtin_trap(); }, "Exception 0x00000004 at 0x[0-9A-F]{16}\nStack trace:\n(.|\n)*"},
    {SIGABRT, [] { std::abort(); }, "Exception 0x00000006 at 0x[0-9A-F]{16}\nStack trace:\n(.|\n)*"},
  };
  for (const Case& c : cases)
  {
    const TestSupport::TempDir dir;
    EXPECT_EXIT(
      {
        CrashHandler::Install(AnnounceCleanup);
        CrashHandler::SetWriteDirectory(dir.Path());
        c.crash();
      },
      testing::ExitedWithCode(254), "cleanup for signal " + std::to_string(c.signal) + "\n(.|\n)*Stack trace:");

    const std::vector<std::string> reports = CrashReports(dir.Path());
    ASSERT_EQ(reports.size(), 1u) << "signal " << c.signal;
    EXPECT_THAT(reports[0], testing::MatchesRegex(c.report_pattern));
  }
}

TEST_F(CrashHandlerTest, CrashWhileHandlingExitsAtOnce)
{
  EXPECT_EXIT(
    {
      CrashHandler::Install([](const CrashHandler::SignalInfo*) { TouchProtectedPage(); });
      CrashHandler::SetWriteDirectory(m_dir.Path());
      TouchProtectedPage();
    },
    testing::ExitedWithCode(254), "");
  EXPECT_TRUE(CrashReports(m_dir.Path()).empty());
}

TEST(CrashHandler, DumpFileNames)
{
  char name[1024];
  CrashHandler::FormatDumpFileName(name, sizeof(name), "/data", 2024, 3, 7, 21, 5, 9, 42, "txt");
  EXPECT_STREQ(name, "/data/crash-2024-03-07-21-05-09-042.txt");
  CrashHandler::FormatDumpFileName(name, sizeof(name), "", 2024, 3, 7, 21, 5, 9, 42, "txt");
  EXPECT_STREQ(name, "crash-2024-03-07-21-05-09-042.txt");
}
