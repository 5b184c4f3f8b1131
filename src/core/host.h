// What the core needs of its host, and the host services the core provides
// itself for every front end.
#pragma once

#include "common/heap_array.h"
#include "common/small_string.h"
#include "common/types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;
class GPUDevice;
class LayeredSettingsInterface;
class SettingsInterface;
enum class RenderAPI : u8;
namespace Achievements {
enum class LoginRequestReason;
}

namespace Host {

// Provided by the front end: translates `msg` in `context` into `buffer`
// (UTF-8, no terminator). Returns the length, or -1 when it does not fit.
s32 TranslateStringToBuffer(std::string_view context, std::string_view msg, char* buffer, size_t buffer_size);

// Cached translation. The text is NUL-terminated and its bytes stay valid and
// unchanged for the rest of the run, also after the cache is cleared.
std::string_view LookupTranslationString(std::string_view context, std::string_view msg);
std::string TranslateToString(std::string_view context, std::string_view msg);

// Plural-aware translation of `msg`, where "%n" stands for `count`. The front end installs its
// translator; without one every "%n" of the source text is replaced by the count.
using PluralTranslator = std::string (*)(std::string_view context, std::string_view msg,
                                         std::string_view disambiguation, int count);
void SetPluralTranslator(PluralTranslator translator);
std::string TranslatePluralToString(std::string_view context, std::string_view msg, std::string_view disambiguation,
                                    int count);

// Forgets every cached translation, after the user-interface language changed.
void ClearTranslationCache();

// --- Provided by the core ---------------------------------------------------------------------

// The settings mutex guards the layered settings and every interface behind it. It is not
// recursive: a holder reads through the layered interface, never through the readers below.
std::unique_lock<std::mutex> GetSettingsLock();

// Readers of single settings through every layer, or through the base layer only.
std::string GetBaseStringSettingValue(const char* section, const char* key, const char* default_value = "");
// Writes one value of the base layer, taking the settings lock.
void SetBaseStringSettingValue(const char* section, const char* key, const char* value);
s32 GetBaseIntSettingValue(const char* section, const char* key, s32 default_value = 0);
bool GetBaseBoolSettingValue(const char* section, const char* key, bool default_value = false);
// Every value of a repeated key of the base layer; empty without one.
std::vector<std::string> GetBaseStringListSetting(const char* section, const char* key);
std::string GetStringSettingValue(const char* section, const char* key, const char* default_value = "");
SmallString GetSmallStringSettingValue(const char* section, const char* key, const char* default_value = "");
bool GetBoolSettingValue(const char* section, const char* key, bool default_value = false);

// Creates the graphics device for `api` on the render window the front end hands out (replacing
// any device). On failure no device is left and `error` holds the user-facing text. Emulation thread.
bool CreateGPUDevice(RenderAPI api, Error* error);
// The same without logging the failure: `error` holds the device's own reason.
bool TryCreateGPUDevice(RenderAPI api, Error* error);

// Destroys the graphics device, when one exists. `replacing` (a new device follows at once) keeps the
// fullscreen interface's state, which comes back on the new device.
void ReleaseGPUDevice(bool replacing = false);

// The render window was recreated or changed (fullscreen, render-to-main or surface switch): the
// graphics device re-acquires it. Emulation thread.
void UpdateDisplayWindow();
// The render window's client area changed size (physical pixels). Emulation thread.
void ResizeDisplayWindow(s32 width, s32 height, float scale);

// A resource file, decompressed when its name ends in ".zst".
std::optional<HeapByteArray> ReadCompressedResourceFile(std::string_view filename, bool allow_override);

namespace Internal {
// The global layered settings (game, input profile, base). Use under the settings lock.
LayeredSettingsInterface* GetLayeredSettingsInterface();
SettingsInterface* GetBaseSettingsLayer();
// The front end installs its base settings file once at start-up.
void SetBaseSettingsLayer(SettingsInterface* sif);

// What CreateGPUDevice makes its device object with; null restores GPUDevice::CreateDeviceForAPI.
using GPUDeviceFactory = std::unique_ptr<GPUDevice> (*)(RenderAPI api);
void SetGPUDeviceFactory(GPUDeviceFactory factory);
} // namespace Internal

// --- Provided by the front end ----------------------------------------------------------------
// The notifications below also wake the emulation thread's event loop where the front end has one.

// Reads a resource whole: from the user-overridable path when `allow_override`, else from the
// program's resources folder. Logs and returns nothing on failure.
std::optional<HeapByteArray> ReadResourceFile(std::string_view filename, bool allow_override);

// Shows an error to the user without blocking.
void ReportErrorAsync(std::string_view title, std::string_view message);

// A state load refused for its NVRAM (shown like `ReportErrorAsync`, without blocking), whose save
// carries the NVRAM it was made with: the front end may offer to load it with that NVRAM
// (`System::LoadStateWithSavedNVRAM` of `path`), naming what it replaces (`replaced`, one a line).
void ReportNVRAMRefusal(std::string_view title, std::string_view message, std::string_view path,
                        std::string_view replaced);

// Asks the user a yes/no question; the emulation thread waits for the answer.
bool ConfirmMessage(std::string_view title, std::string_view message);

// Opens a web or file address with the desktop.
void OpenURL(std::string_view url);

// Asks the desktop main window to rescan the content directories in the background, dropping the
// game-list cache first when `invalidate_cache`. Returns at once.
void RefreshGameListAsync(bool invalidate_cache);
// Asks the desktop main window to open its artwork (cover) downloader. Returns at once.
void OnCoverDownloaderOpenRequested();

bool CopyTextToClipboard(std::string_view text);

// The base settings layer changed: the front end saves it soon.
void CommitBaseSettingChanges();

bool ResourceFileExists(std::string_view filename, bool allow_override);
std::optional<std::string> ReadResourceFileToString(std::string_view filename, bool allow_override);

void OnSystemStarting();
void OnSystemStarted();
void OnSystemPaused();
void OnSystemResumed();
void OnSystemDestroyed();
// A media capture started, or stopped (also after a failed start).
void OnMediaCaptureStarted();
void OnMediaCaptureStopped();

// Asks the front end to resize the render window to show the display at this size, through the
// handler the front end installed; without one nothing happens.
using ResizeHostDisplayHandler = void (*)(s32 width, s32 height);
void SetResizeHostDisplayHandler(ResizeHostDisplayHandler handler);
void RequestResizeHostDisplay(s32 width, s32 height);
// Whether the front end shows the display fullscreen, through the query it installed; false
// without one.
using FullscreenQuery = bool (*)();
void SetFullscreenQuery(FullscreenQuery query);
bool IsFullscreen();
// Notifications of the emulation thread to the desktop front end, through handlers it installs;
// without one nothing happens.
enum class FrontEndNotification : u32
{
  SettingsChanged,            // after a settings change was applied, for the front end's own settings
  PerformanceCountersUpdated, // the counters of the run loop changed (about once a second)
  Count
};
using FrontEndNotificationHandler = void (*)();
void SetFrontEndNotificationHandler(FrontEndNotification notification, FrontEndNotificationHandler handler);
void NotifyFrontEnd(FrontEndNotification notification);
void OnGameChanged(const std::string& path, const std::string& serial, const std::string& title);

// Runs `function` on the emulation thread after the current work.
void RunOnEmuThread(std::function<void()> function);

// The fullscreen interface's requests of the desktop front end; nothing happens without one.
// Ends the emulation thread's wait, so that its loop re-checks whether to run, draw or sleep.
void WakeEmuThreadEventLoop();
// Moves the display into or out of fullscreen (`allow_render_to_main`: it may go back into the main
// window). Emulation thread.
void SetFullscreen(bool fullscreen, bool allow_render_to_main);
// Leaves the fullscreen interface for the desktop one, releasing its graphics device.
void StopFullscreenUI();
// Asks the main window, after the current work, to shut down a running machine and quit.
void RequestExitApplication(bool allow_confirm);
// Asks the main window, after the current work, to shut the running machine down: whether it may ask
// the user, may save a resume state, and saves one.
void RequestSystemShutdown(bool allow_confirm, bool allow_save_to_state, bool save_state);
// The achievements module's state changed (emulation thread, module lock held).
void OnAchievementsRefreshed();
void OnAchievementsLoginSuccess(const char* username, u32 points, u32 softcore_points, u32 unread_messages);
void OnAchievementsLoginRequested(Achievements::LoginRequestReason reason);
// Hardcore mode was switched on or off (emulation thread).
void OnAchievementsHardcoreModeChanged(bool enabled);

// Delivers the front end's pending requests to the emulation thread while a machine runs;
// called by the run loop once per frame.
void PumpMessagesOnCPUThread();

// The keyboard key table: Qt key codes (with the keypad modifier bit 0x20000000 for "Numpad"
// names), binding names and icon-font glyphs (UTF-8, null for keys without one).
std::optional<std::string> ConvertKeyCodeToString(u32 code);
std::optional<u32> ConvertKeyStringToKeyCode(std::string_view str);
const char* ConvertKeyCodeToIcon(u32 code);
size_t GetKeyNameCount();

// Switches the interface language (from the fullscreen interface); the work happens on the UI
// thread. Always true.
bool ChangeLanguage(std::string_view language);

// An interface language the front end can show: its translation loads (English needs none).
struct LanguageInfo
{
  const char* code;
  const char* native_name; // UTF-8, never translated
};
// The languages the front end offers, in its order; English is always among them. Any thread.
std::span<const LanguageInfo> GetAvailableLanguages();
// The language the front end shows while "Main/Language" is unset. Any thread.
const char* GetDefaultLanguage();

// Asks the front end to hide or close the render window.
void ReleaseRenderWindow();

// Whether the front end has a render window to show the machine in. Without one a boot creates no
// graphics device and the console GPU draws into VRAM only (headless runs).
bool CanCreateRenderWindow();

// A one-line message of the CPU core (breakpoint hits, steps) for the CPU debugger window.
void ReportDebuggerMessage(std::string_view message);

} // namespace Host
