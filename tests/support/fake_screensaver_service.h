// A private D-Bus session bus with a stand-in for the desktop's org.freedesktop.ScreenSaver service,
// for the screensaver inhibition's tests.
#pragma once

#include "common/file_system.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <dbus/dbus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <signal.h>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace TestSupport {

// Sets or clears environment variables and puts them back on destruction.
class ScopedEnvironment
{
public:
  // Undoes the changes last to first, since a variable set twice is saved twice. If X was "a" and
  // became "b", then "c", the saved values are "a" and "b"; restoring "b" and then "a" ends at the
  // original, while the other order would leave "b".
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
    // The old value is copied before setenv can invalidate the pointer from getenv. An empty
    // optional means the variable was not set at all, which differs from being set to an empty
    // string.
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
    // With --nofork the spawned process is the daemon itself, so m_pid is the one to signal and
    // wait for later.
    m_pid = SpawnWithOutput(
      {"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, output);
    // The daemon prints its address once it listens.
    for (int attempt = 0; attempt < 500 && m_pid > 0 && m_address.empty(); attempt++)
    {
      // Polls for at most 500 × 10 ms, about five seconds. After that the address stays empty,
      // which is how a failed start shows.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string text = FileSystem::ReadFileToString(output.c_str(), nullptr).value_or("");
      // The newline shows that the whole address has been written; without it a half-written line
      // could be taken.
      if (const size_t end = text.find('\n'); end != std::string::npos && text.starts_with("unix:"))
        m_address = text.substr(0, end);
    }
  }

  ~PrivateSessionBus()
  {
    if (m_pid > 0)
    {
      kill(m_pid, SIGTERM);
      // Waits here because m_dir is destroyed only after this body, so the daemon's socket
      // directory is still there while it shuts down.
      WaitForExit(m_pid, 10);
    }
  }

  const std::string& Address() const { return m_address; }

private:
  TempDir m_dir;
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
    // A private connection is not shared with other libdbus users in this process, so Leave can
    // close it without cutting them off. It has to be registered by hand before it can ask for a
    // name.
    m_connection = dbus_connection_open_private(address.c_str(), &error);
    if (m_connection && dbus_bus_register(m_connection, &error))
    {
      // Without queueing, a name that already has an owner is refused at once; m_owned then stays
      // false and no thread starts.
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
    // The thread uses m_connection without a lock, so it must be stopped and joined before the
    // connection is closed. A second call, such as the destructor's, finds nothing to join and a
    // null connection.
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
    // The 20 ms timeout bounds how long an idle thread takes to notice m_stop. The loop also ends
    // when the bus disconnects.
    while (!m_stop && dbus_connection_read_write(m_connection, 20))
    {
      // One read can bring in several messages, so the queue is emptied before waiting again.
      while (DBusMessage* message = dbus_connection_pop_message(m_connection))
      {
        Handle(message);
        dbus_message_unref(message);
      }
    }
  }

  void Handle(DBusMessage* message)
  {
    // The type is tested first because the bus also sends this connection signals and replies,
    // which are not calls to answer.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL ||
        std::string_view(dbus_message_get_path(message)) != "/org/freedesktop/ScreenSaver" ||
        std::string_view(dbus_message_get_interface(message)) != "org.freedesktop.ScreenSaver")
    {
      return;
    }
    Call call{dbus_message_get_member(message), {}, 0};
    DBusMessageIter args;
    // A message without arguments makes init return false, so the loop is skipped. Strings are
    // kept in argument order.
    for (bool more = dbus_message_iter_init(message, &args); more; more = dbus_message_iter_next(&args))
    {
      if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING)
      {
        // The text belongs to the message, which Serve releases after Handle, so it is copied into
        // the call.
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
        // Stored in the call as well as sent, so that a test can match it with a later UnInhibit:
        // the first Inhibit gets 100, the second 101. A refused Inhibit is recorded with cookie 0.
        call.cookie = m_next_cookie++;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &call.cookie, DBUS_TYPE_INVALID);
      }
    }
    {
      // Recorded before the reply goes out, so a caller that has its answer will already find the
      // call in Calls().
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
  // Guards m_calls, which the serving thread appends to while the test copies it.
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  dbus_uint32_t m_next_cookie = 100;
};

// The private bus as the session's, with no X display to fall back to, while it lives.
class ScreensaverSession
{
public:
  ScreensaverSession()
  {
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", m_bus.Address().c_str());
    m_env.Set("XDG_RUNTIME_DIR", nullptr);
    m_env.Set("DISPLAY", nullptr);
  }

  // False when the bus did not start.
  bool Ready() const { return !m_bus.Address().empty(); }
  const std::string& Address() const { return m_bus.Address(); }

  // Starts (or replaces) the service.
  FakeScreensaverService& StartService(bool refuse = false)
  {
    // The old service leaves the bus before the new one asks for the same name. References from
    // earlier calls end here, and cookies start at 100 again.
    m_service.reset();
    m_service.emplace(m_bus.Address(), refuse);
    return *m_service;
  }
  FakeScreensaverService* Service() { return m_service ? &*m_service : nullptr; }
  void StopService() { m_service.reset(); }

private:
  PrivateSessionBus m_bus;
  std::optional<FakeScreensaverService> m_service;
  // Declared last and so destroyed first: the environment is put back before the service leaves
  // and the daemon is stopped.
  ScopedEnvironment m_env;
};

} // namespace TestSupport
