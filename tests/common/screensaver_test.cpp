// The screensaver inhibition against a private session bus with a stand-in for the desktop's
// org.freedesktop.ScreenSaver service, and the X server fallback.
#include "common/platform_misc.h"
#include "support/fake_screensaver_service.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TestSupport::FakeScreensaverService;
using TestSupport::ScopedEnvironment;

class ScreensaverTest : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(m_session.Ready()); }

  FakeScreensaverService& StartService(bool refuse = false)
  {
    FakeScreensaverService& service = m_session.StartService(refuse);
    EXPECT_TRUE(service.Ready());
    return service;
  }

  TestSupport::ScreensaverSession m_session;
};

} // namespace

TEST_F(ScreensaverTest, InhibitsThroughTheSessionServiceAndReleasesItsCookie)
{
  FakeScreensaverService& service = StartService();
  TestSupport::LogRecorder log;

  PlatformMisc::ResumeScreensaver(); // nothing suspended
  PlatformMisc::SuspendScreensaver();
  PlatformMisc::SuspendScreensaver(); // already suspended: one Inhibit
  PlatformMisc::ResumeScreensaver();
  PlatformMisc::ResumeScreensaver();
  PlatformMisc::SuspendScreensaver();
  PlatformMisc::ResumeScreensaver();

  const std::vector<FakeScreensaverService::Call> calls = service.Calls();
  ASSERT_EQ(calls.size(), 4u);
  const std::vector<std::string> inhibit_args = {"Vorlax", "A game is running"};
  EXPECT_EQ(calls[0].method, "Inhibit");
  EXPECT_EQ(calls[0].strings, inhibit_args);
  EXPECT_EQ(calls[1].method, "UnInhibit");
  EXPECT_EQ(calls[1].cookie, 100u);
  EXPECT_EQ(calls[2].method, "Inhibit");
  EXPECT_EQ(calls[3].method, "UnInhibit");
  EXPECT_EQ(calls[3].cookie, 101u); // the second inhibition's own cookie
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    EXPECT_GT(entry.level, LOGLEVEL::Warning) << entry.message;
}

TEST_F(ScreensaverTest, FailuresAreReportedAndLeaveNothingToResume)
{
  struct Case
  {
    const char* name;
    bool service;
    const char* bus_address; // null: the private bus
    const char* reason;
  };
  const Case cases[] = {
    {"no session bus", false, "", "D-Bus: no session bus; X11: no X display"},
    {"bus without the service", false, nullptr, "org.freedesktop.ScreenSaver"},
    {"service refuses", true, nullptr, "Inhibit() failed: not today"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_session.StopService();
    if (c.service)
      StartService(true);
    ScopedEnvironment env;
    if (c.bus_address)
      env.Set("DBUS_SESSION_BUS_ADDRESS", c.bus_address);
    TestSupport::LogRecorder log;

    PlatformMisc::SuspendScreensaver();
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Error);
    EXPECT_NE(log.Entries()[0].message.find(c.reason), std::string::npos) << log.Entries()[0].message;
    EXPECT_EQ(log.Entries()[1].message, "Failed to suspend screensaver.");
    EXPECT_EQ(log.Entries()[1].function, "SuspendScreensaver");

    PlatformMisc::ResumeScreensaver(); // the failed suspension left nothing to resume
    EXPECT_EQ(log.Entries().size(), 2u);
    if (FakeScreensaverService* service = m_session.Service())
    {
      EXPECT_EQ(service->Calls().size(), 1u);
    }
  }
}

TEST_F(ScreensaverTest, ServiceGoneBeforeResumeIsReported)
{
  FakeScreensaverService& service = StartService();
  PlatformMisc::SuspendScreensaver();
  service.Leave();
  TestSupport::LogRecorder log;
  PlatformMisc::ResumeScreensaver();
  EXPECT_TRUE(log.Contains("Failed to resume screensaver."));

  // Resumed all the same: the next suspension asks again.
  FakeScreensaverService& replacement = StartService();
  PlatformMisc::SuspendScreensaver();
  PlatformMisc::ResumeScreensaver();
  EXPECT_EQ(replacement.Calls().size(), 2u);
}

// Registered a second time on an Xvfb server; skipped without a display.
TEST(Screensaver, FallsBackToTheXServerWithoutASessionService)
{
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no X display";
  ScopedEnvironment env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  TestSupport::LogRecorder log;

  PlatformMisc::SuspendScreensaver();
  PlatformMisc::ResumeScreensaver();
  EXPECT_TRUE(log.Contains("Screensaver suspended through X11; D-Bus: no session bus"));
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    EXPECT_GT(entry.level, LOGLEVEL::Warning) << entry.message;
}
