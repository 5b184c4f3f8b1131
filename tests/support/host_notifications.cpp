/*
 * Turns the core's host callbacks into text entries in a locked list, then passes each entry to an
 * optional handler on the calling thread. Pumps are counted and handed to the handler but stay out
 * of the list. Resource reads go through the configured folders or, with none set, the build's
 * own. The handler itself is read without a lock, so it must not change while another thread can
 * notify.
 */
#include "support/host_notifications.h"

#include "core/emu_folders.h"
#include "core/host.h"

#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct State
{
  std::mutex lock;
  std::vector<std::string> notifications;
};
State s_state;
std::atomic<u32> s_pump_count{0};
std::function<void(const std::string&)> s_handler;

// The list gets a copy because the handler still needs the text. The lock ends before the handler
// runs, so a handler may take the notifications or cause another one without deadlocking.
void Record(std::string text)
{
  {
    std::unique_lock lock(s_state.lock);
    s_state.notifications.push_back(text);
  }
  if (s_handler)
    s_handler(text);
}

} // namespace

std::vector<std::string> TestSupport::TakeHostNotifications()
{
  std::unique_lock lock(s_state.lock);
  return std::exchange(s_state.notifications, {});
}

namespace {
// A test that names no resources folder reads the program's, as the build staged it (the overlay
// fonts every graphics device needs).
std::string ResourcePath(std::string_view filename, bool allow_override)
{
  // With no folder set, allow_override has no effect, as GetResourcePath is not asked.
  return EmuFolders::Resources.empty() ? Path::Combine(VORLAX_RESOURCES_DIR, filename) :
                                         GetResourcePath(filename, allow_override);
}
} // namespace

bool Host::ResourceFileExists(std::string_view filename, bool allow_override)
{
  return FileSystem::FileExists(ResourcePath(filename, allow_override).c_str());
}

std::optional<HeapByteArray> Host::ReadResourceFile(std::string_view filename, bool allow_override)
{
  return FileSystem::ReadBinaryFile(ResourcePath(filename, allow_override).c_str(), nullptr);
}

std::optional<std::string> Host::ReadResourceFileToString(std::string_view filename, bool allow_override)
{
  return FileSystem::ReadFileToString(ResourcePath(filename, allow_override).c_str(), nullptr);
}

void Host::OnSystemStarting()
{
  Record("OnSystemStarting");
}

void Host::OnSystemStarted()
{
  Record("OnSystemStarted");
}

void Host::OnSystemPaused()
{
  Record("OnSystemPaused");
}

void Host::OnSystemResumed()
{
  Record("OnSystemResumed");
}

void Host::OnMediaCaptureStarted()
{
  Record("OnMediaCaptureStarted");
}

void Host::OnMediaCaptureStopped()
{
  Record("OnMediaCaptureStopped");
}

void Host::OnSystemDestroyed()
{
  Record("OnSystemDestroyed");
}

void Host::OnGameChanged(const std::string& path, const std::string& serial, const std::string& title)
{
  // An empty field keeps its separators: path "a.zip", no serial and title "T" give
  // "OnGameChanged(a.zip||T)".
  Record("OnGameChanged(" + path + "|" + serial + "|" + title + ")");
}

void Host::ReleaseRenderWindow()
{
  Record("ReleaseRenderWindow");
}

void Host::WakeEmuThreadEventLoop()
{
  Record("WakeEmuThreadEventLoop");
}

void Host::SetFullscreen(bool fullscreen, bool allow_render_to_main)
{
  Record(std::string("SetFullscreen(") + (fullscreen ? "1" : "0") + "|" + (allow_render_to_main ? "1" : "0") + ")");
}

void Host::StopFullscreenUI()
{
  Record("StopFullscreenUI");
}

void Host::RequestExitApplication(bool allow_confirm)
{
  Record(std::string("RequestExitApplication(") + (allow_confirm ? "1" : "0") + ")");
}

// No front-end event loop runs beside the machine in the tests, unless a test's handler runs one.
void Host::RequestSystemShutdown(bool allow_confirm, bool allow_save_to_state, bool save_state)
{
  // The flags keep the parameter order, so (true, false, true) is recorded as
  // "RequestSystemShutdown(1|0|1)".
  Record(fmt::format("RequestSystemShutdown({}|{}|{})", allow_confirm ? 1 : 0, allow_save_to_state ? 1 : 0,
                     save_state ? 1 : 0));
}

void Host::OpenURL(std::string_view url)
{
  Record(fmt::format("OpenURL({})", url));
}

void Host::RefreshGameListAsync(bool invalidate_cache)
{
  Record(fmt::format("RefreshGameListAsync({})", invalidate_cache ? 1 : 0));
}

void Host::OnCoverDownloaderOpenRequested()
{
  Record("OnCoverDownloaderOpenRequested");
}

bool Host::ChangeLanguage(std::string_view language)
{
  Record(fmt::format("ChangeLanguage({})", language));
  // Succeeds for any code, even one that GetAvailableLanguages does not list, and leaves that list
  // unchanged.
  return true;
}

namespace {
// As a build whose only translation is the source language's.
constexpr Host::LanguageInfo ENGLISH_ONLY[] = {{"en", "English"}};
// A view and not a copy, so the array behind it has to outlive every use.
std::span<const Host::LanguageInfo> s_available_languages = ENGLISH_ONLY;
} // namespace

std::span<const Host::LanguageInfo> Host::GetAvailableLanguages()
{
  return s_available_languages;
}

const char* Host::GetDefaultLanguage()
{
  return "en";
}

void TestSupport::SetAvailableLanguages(std::span<const Host::LanguageInfo> languages)
{
  // An empty span brings back the English entry, so the list offered is never empty.
  s_available_languages = languages.empty() ? std::span<const Host::LanguageInfo>(ENGLISH_ONLY) : languages;
}

void Host::PumpMessagesOnCPUThread()
{
  // Relaxed order is enough, since the count publishes no other data.
  s_pump_count.fetch_add(1, std::memory_order_relaxed);
  // Goes straight to the handler instead of through Record, so frequent pumps do not crowd the
  // notifications a test compares.
  if (s_handler)
    s_handler("PumpMessagesOnCPUThread");
}

u32 TestSupport::GetHostPumpCount()
{
  return s_pump_count.load(std::memory_order_relaxed);
}

void TestSupport::SetHostNotificationHandler(std::function<void(const std::string&)> handler)
{
  s_handler = std::move(handler);
}
