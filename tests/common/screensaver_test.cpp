// The screensaver inhibition against a private session bus with a stand-in for the desktop's
// org.freedesktop.ScreenSaver service.
#include "common/file_system.h"
#include "common/platform_misc.h"
#include "support/child_process.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Sets or clears environment variables for one test and puts them back after it.
class ScopedEnvironment
{
public:
  ~ScopedEnvironment()
  {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
    {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

  void Set(const char* name, const char* value)
  {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A dbus-daemon of the test's own, with no services to start.
class PrivateSessionBus
{
public:
  PrivateSessionBus()
  {
    const std::string config = m_dir.File("session.conf");
    FileSystem::WriteStringToFile(config.c_str(),
                                  "<busconfig><type>session</type>"
                                  "<listen>unix:dir=" +
                                    m_dir.Path() +
                                    "</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>",
                                  nullptr);
    const std::string output = m_dir.File("daemon.out");
    m_pid = TestSupport::SpawnWithOutput(
      {"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, output);
    // The daemon prints its address once it listens.
    for (int attempt = 0; attempt < 500 && m_pid > 0 && m_address.empty(); attempt++)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string text = FileSystem::ReadFileToString(output.c_str(), nullptr).value_or("");
      if (const size_t end = text.find('\n'); end != std::string::npos && text.starts_with("unix:"))
        m_address = text.substr(0, end);
    }
  }

  ~PrivateSessionBus()
  {
    if (m_pid > 0)
    {
      kill(m_pid, SIGTERM);
      TestSupport::WaitForExit(m_pid, 10);
    }
  }

  const std::string& Address() const { return m_address; }

private:
  TestSupport::TempDir m_dir;
  pid_t m_pid = -1;
  std::string m_address;
};

// Answers Inhibit with cookies counting up from 100 and UnInhibit with nothing, or both with an error.
class FakeScreensaverService
{
public:
  struct Call
  {
    std::string method;
    std::vector<std::string> strings;
    dbus_uint32_t cookie = 0; // UnInhibit's argument, or the cookie Inhibit answered
  };

  FakeScreensaverService(const std::string& address, bool refuse) : m_refuse(refuse)
  {
    DBusError error;
    dbus_error_init(&error);
    m_connection = dbus_connection_open_private(address.c_str(), &error);
    if (m_connection && dbus_bus_register(m_connection, &error))
    {
      m_owned = dbus_bus_request_name(m_connection, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                      &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    }
    dbus_error_free(&error);
    if (m_owned)
      m_thread = std::thread(&FakeScreensaverService::Serve, this);
  }

  ~FakeScreensaverService() { Leave(); }

  bool Ready() const { return m_owned; }

  // Leaves the bus, as a session whose screensaver service ended.
  void Leave()
  {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
    if (m_connection)
    {
      dbus_connection_close(m_connection);
      dbus_connection_unref(m_connection);
      m_connection = nullptr;
    }
  }

  std::vector<Call> Calls() const
  {
    std::unique_lock lock(m_mutex);
    return m_calls;
  }

private:
  void Serve()
  {
    while (!m_stop && dbus_connection_read_write(m_connection, 20))
    {
      while (DBusMessage* message = dbus_connection_pop_message(m_connection))
      {
        Handle(message);
        dbus_message_unref(message);
      }
    }
  }

  void Handle(DBusMessage* message)
  {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL ||
        std::string_view(dbus_message_get_path(message)) != "/org/freedesktop/ScreenSaver" ||
        std::string_view(dbus_message_get_interface(message)) != "org.freedesktop.ScreenSaver")
    {
      return;
    }
    Call call{dbus_message_get_member(message), {}, 0};
    DBusMessageIter args;
    for (bool more = dbus_message_iter_init(message, &args); more; more = dbus_message_iter_next(&args))
    {
      if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING)
      {
        const char* text;
        dbus_message_iter_get_basic(&args, &text);
        call.strings.emplace_back(text);
      }
      else if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32)
      {
        dbus_message_iter_get_basic(&args, &call.cookie);
      }
    }

    DBusMessage* reply;
    if (m_refuse)
    {
      reply = dbus_message_new_error(message, "org.freedesktop.DBus.Error.AccessDenied", "not today");
    }
    else
    {
      reply = dbus_message_new_method_return(message);
      if (call.method == "Inhibit")
      {
        call.cookie = m_next_cookie++;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &call.cookie, DBUS_TYPE_INVALID);
      }
    }
    {
      std::unique_lock lock(m_mutex);
      m_calls.push_back(std::move(call));
    }
    dbus_connection_send(m_connection, reply, nullptr);
    dbus_connection_flush(m_connection);
    dbus_message_unref(reply);
  }

  const bool m_refuse;
  DBusConnection* m_connection = nullptr;
  bool m_owned = false;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  dbus_uint32_t m_next_cookie = 100;
};

// A private bus as the session's, with no X display to fall back to.
class ScreensaverTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_FALSE(m_bus.Address().empty());
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str());
    m_env.Set("XDG_RUNTIME_DIR", nullptr);
    m_env.Set("DISPLAY", nullptr);
  }

  FakeScreensaverService& StartService(bool refuse = false)
  {
    m_service.emplace(m_bus.Address(), refuse);
    EXPECT_TRUE(m_service->Ready());
    return *m_service;
  }

  PrivateSessionBus m_bus;
  std::optional<FakeScreensaverService> m_service;
  ScopedEnvironment m_env;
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
    m_service.reset();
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
    if (m_service)
    {
      EXPECT_EQ(m_service->Calls().size(), 1u);
    }
  }
}

TEST_F(ScreensaverTest, ServiceGoneBeforeResumeIsReported)
{
  StartService();
  PlatformMisc::SuspendScreensaver();
  m_service->Leave();
  TestSupport::LogRecorder log;
  PlatformMisc::ResumeScreensaver();
  EXPECT_TRUE(log.Contains("Failed to resume screensaver."));

  // Resumed all the same: the next suspension asks again.
  FakeScreensaverService& replacement = StartService();
  PlatformMisc::SuspendScreensaver();
  PlatformMisc::ResumeScreensaver();
  EXPECT_EQ(replacement.Calls().size(), 2u);
}

// Registered a second time under xvfb-run; skipped without a display.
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
