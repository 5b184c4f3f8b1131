// The front-end side of the host interface for a run without a window: messages go to the log.
#include "headless_host.h"

#include "core/host.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include "core/emu_folders.h"

#include "util/gpu_device.h"

#include <cstring>

namespace {
constexpr const char* vorlax_log_channel = "Host";
std::string s_database_file;
} // namespace

void HeadlessHost::SetDatabaseFile(std::string path)
{
  s_database_file = std::move(path);
}

s32 Host::TranslateStringToBuffer(std::string_view, std::string_view msg, char* buffer, size_t buffer_size)
{
  if (msg.size() > buffer_size)
    return -1;
  std::memcpy(buffer, msg.data(), msg.size());
  return static_cast<s32>(msg.size());
}

namespace {

// The resource's path in the resources folder, or where the build staged the program's own when that
// folder lacks it (the overlay fonts of every graphics device, the shipped shaders).
std::string FindResourcePath(std::string_view filename, bool allow_override)
{
  if (filename == "dedarevo.yaml" && !s_database_file.empty())
    return s_database_file;
  std::string path = GetResourcePath(filename, allow_override);
  if (!FileSystem::FileExists(path.c_str()))
  {
    std::string staged = Path::Combine(VORLAX_RESOURCES_DIR, filename);
    if (FileSystem::FileExists(staged.c_str()))
      path = std::move(staged);
  }
  return path;
}

} // namespace

bool Host::ResourceFileExists(std::string_view filename, bool allow_override)
{
  return FileSystem::FileExists(FindResourcePath(filename, allow_override).c_str());
}

std::optional<HeapByteArray> Host::ReadResourceFile(std::string_view filename, bool allow_override)
{
  std::optional<HeapByteArray> data =
    FileSystem::ReadBinaryFile(FindResourcePath(filename, allow_override).c_str(), nullptr);
  if (!data.has_value())
    ERROR_LOG("Failed to read resource file '{}'", filename);
  return data;
}

std::optional<std::string> Host::ReadResourceFileToString(std::string_view filename, bool allow_override)
{
  return FileSystem::ReadFileToString(FindResourcePath(filename, allow_override).c_str(), nullptr);
}

void Host::ReportErrorAsync(std::string_view title, std::string_view message)
{
  ERROR_LOG("ReportErrorAsync: {}: {}", title, message);
}

// Nobody to ask: the refusal stands.
void Host::ReportNVRAMRefusal(std::string_view title, std::string_view message, std::string_view, std::string_view)
{
  ReportErrorAsync(title, message);
}

void Host::ReportDebuggerMessage(std::string_view message)
{
  INFO_LOG("Debugger: {}", message);
}

void Host::OnSystemStarting()
{
}

void Host::OnSystemStarted()
{
}

void Host::OnSystemPaused()
{
}

void Host::OnSystemResumed()
{
}

void Host::OnMediaCaptureStarted()
{
}

void Host::OnMediaCaptureStopped()
{
}

void Host::OnSystemDestroyed()
{
}

// The headless runner has no event loop of its own: a posted task runs at once.
void Host::RunOnEmuThread(std::function<void()> function)
{
  function();
}

// No desktop side: the fullscreen interface's requests have nobody to go to.
void Host::WakeEmuThreadEventLoop()
{
}

void Host::SetFullscreen(bool, bool)
{
}

void Host::StopFullscreenUI()
{
}

void Host::RequestExitApplication(bool)
{
}

void Host::RequestSystemShutdown(bool, bool, bool)
{
}

void Host::OpenURL(std::string_view)
{
}

// The runner has no desktop front end: no game list, artwork downloader or interface language.
void Host::RefreshGameListAsync(bool)
{
}

void Host::OnCoverDownloaderOpenRequested()
{
}

bool Host::ChangeLanguage(std::string_view)
{
  return true;
}

std::span<const Host::LanguageInfo> Host::GetAvailableLanguages()
{
  static constexpr Host::LanguageInfo ENGLISH[] = {{"en", "English"}};
  return ENGLISH;
}

const char* Host::GetDefaultLanguage()
{
  return "en";
}

void Host::OnAchievementsRefreshed()
{
}

// The runner saves no settings.
void Host::CommitBaseSettingChanges()
{
}

void Host::OnAchievementsLoginSuccess(const char*, u32, u32, u32)
{
}

void Host::OnAchievementsLoginRequested(Achievements::LoginRequestReason)
{
}

void Host::OnAchievementsHardcoreModeChanged(bool)
{
}

// Nobody answers a headless run: the question is declined.
bool Host::ConfirmMessage(std::string_view, std::string_view)
{
  return false;
}

void Host::OnGameChanged(const std::string&, const std::string&, const std::string&)
{
}

void Host::ReleaseRenderWindow()
{
}

namespace {
bool s_can_create_render_window = false;
} // namespace

void HeadlessHost::SetCanCreateRenderWindow(bool can_create)
{
  s_can_create_render_window = can_create;
}

// The harness shows nothing: its machines run without a graphics device unless a screenshot, the hardware renderer
// or a capture needs one.
bool Host::CanCreateRenderWindow()
{
  return s_can_create_render_window;
}

std::optional<WindowInfo> Host::AcquireRenderWindow(bool)
{
  // No window: a surfaceless one (scale 1, no display connection), so a device renders offscreen. It has a
  // size as a window has: effects of the display chain are sized by it when they load.
  WindowInfo wi;
  wi.surface_width = HeadlessHost::SURFACE_WIDTH;
  wi.surface_height = HeadlessHost::SURFACE_HEIGHT;
  return wi;
}

void Host::PumpMessagesOnCPUThread()
{
}
