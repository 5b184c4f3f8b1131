#include "common/assert.h"
#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/log.h"
#include "common/platform_misc.h"
#include "common/threading.h"
#include "common/timer.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Records assertion reports and lets the code carry on.
struct AssertionRecorder
{
  static inline std::vector<std::string> reports;

  static AssertionFailureAction Handler(const char* report_text)
  {
    reports.emplace_back(report_text);
    return AssertionFailureAction::Continue;
  }

  AssertionRecorder()
  {
    reports.clear();
    SetAssertionFailureHandler(&Handler);
  }
  ~AssertionRecorder() { SetAssertionFailureHandler(nullptr); }
};

} // namespace

TEST(Timer, ConversionsUseNanosecondTicks)
{
  EXPECT_EQ(Timer::ConvertMillisecondsToValue(1.5), 1500000u);
  EXPECT_EQ(Timer::ConvertSecondsToValue(2.0), 2000000000u);
  EXPECT_EQ(Timer::ConvertMillisecondsToValue(0.0000009), 0u); // truncated
  EXPECT_DOUBLE_EQ(Timer::ConvertValueToMilliseconds(2500000), 2.5);
  EXPECT_DOUBLE_EQ(Timer::ConvertValueToSeconds(500000000), 0.5);
}

TEST(Timer, SleepUntilNeverWakesBeforeDeadline)
{
  for (const bool exact : {false, true})
  {
    SCOPED_TRACE(exact);
    // A deadline in the past returns at once, also one so far back that subtracting
    // the spin margin would wrap around.
    Timer::SleepUntil(0, exact);
    Timer::SleepUntil(Timer::GetCurrentValue() - Timer::ConvertMillisecondsToValue(10), exact);

    for (const double ms : {0.3, 5.0})
    {
      const Timer::Value deadline = Timer::GetCurrentValue() + Timer::ConvertMillisecondsToValue(ms);
      Timer::SleepUntil(deadline, exact);
      EXPECT_GE(Timer::GetCurrentValue(), deadline);
    }
  }

  const Timer::Value start = Timer::GetCurrentValue();
  Timer::NanoSleep(50);
  Timer::NanoSleep(2000000);
  EXPECT_GE(Timer::GetCurrentValue() - start, 2000000u);
}

TEST(Thread, RunsJoinsAndRestarts)
{
  Threading::Thread thread(256 * 1024);
  std::atomic<int> runs{0};
  for (int i = 0; i < 2; i++)
  {
    ASSERT_TRUE(thread.Start([&runs] {
      Threading::SetNameOfCurrentThread("a thread name longer than fifteen bytes");
      runs++;
    }));
    EXPECT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
  }
  EXPECT_EQ(runs, 2);
}

TEST(Thread, MisuseIsAnAssertionFailure)
{
  AssertionRecorder recorder;
  std::atomic<bool> release{false};
  {
    Threading::Thread thread;
    ASSERT_TRUE(thread.Start([&release] {
      while (!release)
        Timer::NanoSleep(100000);
    }));
    EXPECT_FALSE(thread.Start([] {}));
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_NE(recorder.reports[0].find("Assertion failed: 'Can't start an already-started thread'"),
              std::string::npos);
    EXPECT_NE(recorder.reports[0].find("Threading::Thread::Start"), std::string::npos);
    release = true;
    thread.Join();

    thread.Join();
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_NE(recorder.reports[1].find("Assertion failed: 'Can't join without a thread'"), std::string::npos);
  }

  {
    // Destroying a running thread reports and leaves it running detached.
    release = false;
    std::atomic<bool> finished{false};
    {
      Threading::Thread thread;
      ASSERT_TRUE(thread.Start([&] {
        while (!release)
          Timer::NanoSleep(100000);
        finished = true;
      }));
    }
    ASSERT_EQ(recorder.reports.size(), 3u);
    EXPECT_NE(recorder.reports[2].find("Assertion failed: 'Thread should be detached or joined at destruction'"),
              std::string::npos);
    release = true;
    while (!finished)
      Timer::NanoSleep(100000);
  }
}

TEST(DynamicLibrary, OpensSystemLibraryAndReportsMissingOne)
{
  DynamicLibrary lib;
  Error error;
  ASSERT_TRUE(lib.Open("libz.so.1", &error)) << error.GetDescription();
  const char* (*zlib_version)() = nullptr;
  ASSERT_TRUE(lib.GetSymbol("zlibVersion", &zlib_version));
  EXPECT_NE(zlib_version(), nullptr);
  EXPECT_FALSE(lib.GetSymbol("no_such_function_here", &zlib_version));

  DynamicLibrary moved(std::move(lib));
  EXPECT_FALSE(lib.IsOpen());
  EXPECT_TRUE(moved.IsOpen());

  DynamicLibrary missing;
  EXPECT_FALSE(missing.Open("libvorlax_missing.so", &error));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(error.GetDescription().rfind("Loading libvorlax_missing.so failed: ", 0), 0u) << error.GetDescription();
}

// An on-demand library loads once: a later name stands in when the first will not open, and the
// failure of a missing library or function is kept for every later call.
TEST(DynamicLibrary, OnDemandLibraryLoadsOnceAndKeepsItsFailure)
{
  static const char* (*zlib_version)() = nullptr;
  static int resolves = 0;
  const auto resolve_version = [](const DynamicLibrary& library, Error* error) {
    resolves++;
    return library.GetRequiredFunction("zlibVersion", &zlib_version, error);
  };
  const std::string names[] = {"libvorlax_missing.so", "libz.so.1"};
  OnDemandLibrary zlib("zlib", names, resolve_version);
  Error error;
  ASSERT_TRUE(zlib.Load(&error)) << error.GetDescription();
  ASSERT_TRUE(zlib.Load(nullptr));
  EXPECT_EQ(resolves, 1);
  EXPECT_NE(zlib_version(), nullptr);

  const std::string missing_names[] = {"libvorlax_missing.so", "libvorlax_missing.so.1"};
  OnDemandLibrary missing("Missing", missing_names, resolve_version);
  for (int i = 0; i < 2; i++)
  {
    Error missing_error;
    EXPECT_FALSE(missing.Load(&missing_error));
    EXPECT_EQ(missing_error.GetDescription().rfind("Failed to load Missing: Loading libvorlax_missing.so failed: ", 0),
              0u)
      << missing_error.GetDescription();
  }

  const std::string zlib_names[] = {"libz.so.1"};
  OnDemandLibrary incomplete("zlib", zlib_names, [](const DynamicLibrary& library, Error* error) {
    void (*function)() = nullptr;
    return library.GetRequiredFunction("no_such_function_here", &function, error);
  });
  EXPECT_FALSE(incomplete.Load(&error));
  EXPECT_EQ(error.GetDescription(), "Failed to load zlib: Failed to find function no_such_function_here");
}

TEST(PlatformMisc, ScreensaverControlReportsWhereUnavailable)
{
  // No desktop session to ask.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("DISPLAY");
  TestSupport::LogRecorder log;
  PlatformMisc::ResumeScreensaver(); // nothing suspended: nothing to do
  EXPECT_TRUE(log.Entries().empty());

  PlatformMisc::SuspendScreensaver();
  ASSERT_FALSE(log.Entries().empty());
  EXPECT_EQ(log.Entries().back().message, "Failed to suspend screensaver.");
  EXPECT_EQ(log.Entries().back().function, "SuspendScreensaver");
  // The failed suspension leaves nothing to resume.
  const size_t count = log.Entries().size();
  PlatformMisc::ResumeScreensaver();
  EXPECT_EQ(log.Entries().size(), count);

  EXPECT_FALSE(PlatformMisc::PlaySoundAsync("/nonexistent/sound.wav"));
}
