// The emulated machine's life cycle on the emulation thread: process and thread start-up,
// booting, the run loop, reset, pause and shutdown, the CPU clock and the running game.
#pragma once

#include "core/bios.h"
#include "core/core_types.h"
#include "core/machine_clock.h"
#include "core/timing_event.h"

#include "common/timer.h"
#include "common/types.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CDImage;
class IsoReader;
class Error;
class INISettingsInterface;
class MediaCapture;
class SocketMultiplexer;
class StateWrapper;
enum class RenderAPI : u8;
struct Settings;

namespace Arcade {
class MachineHandler;
struct MachineBootContext;
} // namespace Arcade
namespace ArcadeDatabase {
struct GameEntry;
}
namespace GameDatabase {
struct Entry;
}
namespace MAMECheats {
class Runtime;
}

// One boot request; the boot consumes it.
struct SystemBootParameters
{
  std::string filename; // empty boots the console BIOS shell
  std::string arcade_game_id;
  std::string save_state;
  std::optional<bool> override_fullscreen;
  std::optional<bool> override_start_paused;
  bool public_launch = false;
  bool is_arcade = false;
  bool force_software_renderer = false;
  bool disable_achievements_hardcore_mode = false;
  bool start_media_capture = false;
};

class SmallStringBase;

namespace System {

enum class State : u32
{
  Shutdown = 0,
  Starting = 1,
  Running = 2,
  Paused = 3,
  Stopping = 4,
};

enum class BootMode : u8
{
  None = 0,
  FullBoot = 1,
  FastBoot = 2, // BIOS patched to skip its shell
};

// Ticks per second of the CPU at the clock ratio 1/1, and the longest slice (a tenth of that).
inline constexpr u32 MASTER_CLOCK = MachineClock::MASTER_CLOCK;
inline constexpr u32 BASE_MAX_SLICE_TICKS = MachineClock::BASE_MAX_SLICE_TICKS;

inline constexpr u32 HOST_PAGE_SIZE = 4096;
inline constexpr u32 HOST_CACHE_LINE_SIZE = 64;

// Set by the CPU core around its own RunEvents call between a branch and its delay slot: the
// frame continuation then waits for the next downcount check. It lives with the scheduler.
using TimingEvents::g_running_events_inside_block;

// --- Process and emulation-thread start-up ---------------------------------------------------
bool PerformEarlyHardwareChecks(Error* error);
// Page-size check of PerformEarlyHardwareChecks for a given host page size.
bool CheckPageSize(s64 host_page_size, Error* error);
bool ProcessStartup(Error* error);
// Releases what ProcessStartup reserved, at process exit.
void ProcessShutdown();
bool CPUThreadInitialize(Error* error);
void CPUThreadShutdown();

// --- Discord rich presence (a no-op unless the discord-rpc library is present) ---------------------
void InitializeDiscordPresence();
void UpdateDiscordPresence(bool update_start_time);
void ShutdownDiscordPresence();
// Once per pass of the emulation thread's loop while the client is active.
void RunDiscordCallbacks();

// --- State ------------------------------------------------------------------------------------
State GetState();
// Sets the state without booting, for device tests that need a machine state.
void SetState(State state);
bool IsRunning();
bool IsPaused();
bool IsShutdown();
// Running or paused: a machine exists.
bool IsValid();
bool IsStartupCancelled();
// Called by the host from any thread when asked to shut down while the state is Starting.
void CancelPendingStartup();

// --- Booting ----------------------------------------------------------------------------------
bool BootSystem(SystemBootParameters parameters, Error* error);
bool SetBootMode(BootMode mode, Error* error);
BootMode GetBootMode();
// Region of a console disc: its licence sector's text, else the prefix of its boot executable's name.
DiscRegion GetRegionForImage(CDImage* image);
// The boot executable SYSTEM.CNF names (PSX.EXE without one): its name and bytes.
bool ReadExecutableFromImage(IsoReader& iso, std::string* out_executable_name, std::vector<u8>* out_executable_data);
// The region the CD-ROM drive keeps for a disc; discs of no console region give Auto.
ConsoleRegion GetConsoleRegionForDisc(DiscRegion region);
ConsoleRegion GetRegion();
// 1 NTSC-derived, 2 PAL-derived, 0 while no machine exists.
u8 GetVideoStandard();
const BIOS::ImageInfo* GetBIOSImageInfo();
const BIOS::Hash& GetBIOSHash();
// The loaded BIOS is a known second-generation console image (the SIO2 page answers).
bool IsSecondGenerationBIOS();

// --- CPU clock ----------------------------------------------------------------------------------
using ClockRatio = MachineClock::Ratio;
// Machine ratio times the user ratio (when active), reduced. Zeros count as 1.
ClockRatio CalculateEffectiveClockRatio(ClockRatio machine, std::optional<ClockRatio> user);
// MASTER_CLOCK and BASE_MAX_SLICE_TICKS scaled by a ratio, rounded up.
u32 ScaleTicksByRatio(u32 ticks, ClockRatio ratio);

void SetMachineClockRatio(u32 numerator, u32 denominator);
ClockRatio GetMachineClockRatio();
// Sets the machine ratio and derives the clock without logging, for device tests.
void SetCPUClockRatio(u32 numerator, u32 denominator);
void UpdateCPUClockRatio();
// The SPU's own clock against its nominal one; 1/1 at boot, a board handler may set another.
void SetSPUHardwareRatio(u32 numerator, u32 denominator);
u32 GetCPUClockRatioNumerator();
u32 GetCPUClockRatioDenominator();
u32 GetTicksPerSecond();
u32 GetMaxSliceTicks();

// --- Reset, pause and shutdown ------------------------------------------------------------------
void InternalReset();
void ResetSystem();
void PauseSystem(bool paused);
void ShutdownSystem(bool save_resume_state);
void DestroySystem();

// --- Running game -------------------------------------------------------------------------------
// The CD image the machine was booted from, as achievements identify it: the console drive's disc by
// its file alone (the drive's reader owns the image), a board's CD media by its file and image; empty
// for a machine that boots from ROM alone.
struct RunningCDMedia
{
  std::string path;
  CDImage* image = nullptr;
};
RunningCDMedia GetRunningCDMedia();
void UpdateRunningGame(std::string_view path, CDImage* image, bool booting, const ArcadeDatabase::GameEntry* game);
void ClearRunningGame();
const std::string& GetGamePath();
const std::string& GetGameSerial();
const std::string& GetGameTitle();
// Whole seconds (halves away from zero) since the running game's play session started.
u64 GetSessionPlayedSeconds();
// The running game's database entry; null for an unknown game.
const GameDatabase::Entry* GetGameDatabaseEntry();
u64 GetGameHash();

// The running game as other threads see it: written by the emulation thread at boot and
// shutdown, read as one consistent copy.
struct RunningGameSnapshot
{
  std::string serial;
  std::string title;
  // The booted file's name without folders and last extension.
  std::string content_title;
  bool machine_handler = false;
};
RunningGameSnapshot GetRunningGameSnapshot();

// --- Save-state support -------------------------------------------------------------------------
bool AreSaveStatesSupported();
bool IsArcadeMachineActive();
// True while an arcade state load runs: the boards' persistence files are not written then.
bool IsArcadeStateLoadInProgress();
// The running arcade game's machine handler; null for a console and for a game without save states.
Arcade::MachineHandler* GetRunningMachineHandler();
// What booting recorded for that handler's states: its id, the content title and the machine
// configuration text; empty without a running handler.
const std::string& GetRunningMachineHandlerId();
const std::string& GetRunningMachineContentTitle();
const std::string& GetMachineConfigurationText();
// The text that identifies an arcade machine's hardware and content for its states.
std::string BuildMachineConfigurationText(const Arcade::MachineBootContext& context);
double GetVideoFrameRate();
// The "System" section of a state: region and frame counters. Loading sets the video standard.
bool DoSystemState(StateWrapper& sw);

// --- Settings -----------------------------------------------------------------------------------
// Rebuilds the global settings record from the layered settings.
void LoadSettings(bool display_osd_messages);
void ApplySettings(bool display_osd_messages);
// Tells once which keys of the settings files the last load did not take (their defaults apply): a
// Warning line when they first appear, and one on-screen line once a graphics device exists.
void ReportRejectedSettings();
// True when the per-game settings layer changed.
bool UpdateGameSettingsLayer();
// Re-creates the input sources from the current layers and, while a machine exists, re-binds the inputs.
void ReloadInputSources();
// Re-binds the inputs from the current layers while a machine exists.
void ReloadInputBindings();
std::string GetGameSettingsPath(std::string_view serial);
std::string GetInputProfilePath(std::string_view name);
// The game's settings file: loaded when it exists, else made and saved for an arcade game of the
// database (seeded from its parent's file and controller settings), else empty and unsaved. Null,
// with the reason, when a file cannot be read or the new one saved. Takes the settings lock.
std::unique_ptr<INISettingsInterface> LoadGameSettingsInterface(std::string_view serial, Error* error);
// False for names that would leave the input-profiles folder ('/' or a ".." component).
bool IsSafeInputProfileName(std::string_view name);
// Makes the running machine follow every difference between `old` and the global record.
void CheckForSettingsChanges(const Settings& old);
// Shows the risky choices of the global record as one keyed message, or hides it.
void WarnAboutUnsafeSettings();
// The lines of that message ("icon text", separated by line feeds), empty when nothing is risky.
std::string BuildUnsafeSettingsText(const Settings& settings);
// The log copy: each icon-font glyph (three bytes from 0xEF) becomes "[Unsafe Settings]".
std::string ReplaceIconGlyphsForLog(std::string_view text);

// --- Run loop -----------------------------------------------------------------------------------
// Runs the machine while it is Running; destroys it on the way out when it is Stopping.
void Execute();
// Called by the display timing at the start of every vertical blank.
void FrameDone();
u32 GetFrameNumber();
u32 GetInternalFrameNumber();
void IncrementInternalFrameNumber();
// End-of-frame work after the due events ran; leaves CPU execution when the machine changed.
void ProcessPendingArcadeSave();
// Asks the run loop to leave CPU execution at the next frame end and enter it again.
void RequestExecutionExit();
// Waits for the frame deadline (no wait when late) and advances it on its grid.
void Throttle(Timer::Value current_time);
// Runs one more frame, then pauses again.
void DoFrameStep();
// How long the host waits for socket events between checks while the machine is paused: 1 ms
// while a debugger is attached, 8 ms while the fullscreen interface draws, else 100 ms.
u32 GetPausedPollIntervalMs(bool fullscreen_ui_initialized);
// One such wait, spent polling the sockets, after the achievements client's idle work.
void PollWhilePaused(bool fullscreen_ui_initialized);
// Shows the current display on the host device; false when nothing was shown.
bool PresentDisplay(bool skip_present, bool explicit_present);

// --- Speed limiter and performance counters ------------------------------------------------------
// The host clock that paces frames; tests put a deterministic one in place.
struct PacingClock
{
  Timer::Value (*get_current_value)();
  void (*sleep_until)(Timer::Value deadline, bool exact);
};
void SetPacingClock(const PacingClock& clock);
// Back to the host's high-resolution counter.
void ResetPacingClock();

inline constexpr u32 FRAME_TIME_HISTORY_SIZE = 150;

struct PacingInfo
{
  // Speed limiter.
  bool fast_forward_enabled = false;
  bool turbo_enabled = false;
  float video_frame_rate = 60.0f;
  float target_speed = 1.0f;
  bool throttler_enabled = false;
  bool optimal_frame_pacing = false;
  bool skip_presenting_duplicate_frames = false;
  bool pre_frame_sleep = false;
  bool can_sync_to_host = false;
  bool syncing_to_host = false;
  bool syncing_to_host_with_vsync = false;
  Timer::Value frame_period = 1;
  Timer::Value next_frame_time = 0;
  Timer::Value pre_frame_sleep_time = 0;
  Timer::Value frame_start_time = 0;
  Timer::Value last_active_frame_time = 0;
  Timer::Value max_active_frame_time = 0;

  // Counters, updated about once a second.
  float fps = 0.0f;
  float vps = 0.0f;
  float speed = 0.0f;
  float average_frame_time = 0.0f;
  float minimum_frame_time = 0.0f;
  float maximum_frame_time = 0.0f;
  float cpu_thread_usage = 0.0f;
  float cpu_thread_time = 0.0f;
  float gpu_thread_usage = 0.0f;
  float gpu_thread_time = 0.0f;
  float gpu_usage = 0.0f;
  float gpu_average_time = 0.0f;
  std::array<float, FRAME_TIME_HISTORY_SIZE> frame_time_history = {};
  u32 frame_time_history_pos = 0;
};
const PacingInfo& GetPacingInfo();
// Tests: the figures come from `info` while it is set (nullptr restores the live counters).
void SetPacingInfoSource(const PacingInfo* info);

// Ticks per frame at a speed; at least one tick, also for unlimited or absurd speeds.
Timer::Value CalculateFramePeriod(float video_frame_rate, float target_speed);
void UpdateSpeedLimiterState();
void UpdateDisplayVSync();
void ResetPerformanceCounters();
// End-of-frame bookkeeping: frame times every frame, the published counters once a second.
void UpdatePerformanceCounters();
// "AF: ..ms | PF: ..ms | IL: ..ms | AL: ..ms"
std::string FormatLatencyStats();
void FormatLatencyStats(SmallStringBase& str); // appends
void SetFastForwardEnabled(bool enabled);
void SetTurboEnabled(bool enabled);
// The guest's vertical refresh rate, set by the display timing.
void SetVideoFrameRate(float rate);

// --- Presentation and screenshots ----------------------------------------------------------------
// The local time as "2024-03-09-17-05-42".
std::string GetTimestampStringForFileName();
// A free file name in the screenshots folder for the game title and time stamp.
std::string MakeScreenshotPath(std::string_view title, std::string_view timestamp, DisplayScreenshotFormat format);
bool SaveScreenshot(const char* path, DisplayScreenshotMode mode, DisplayScreenshotFormat format, u8 quality,
                    bool compress_on_thread);
// Window size showing a display at a scale with its aspect ratio; nothing for an empty display.
std::optional<std::pair<u32, u32>> CalculateDisplayWindowSize(u32 display_width, u32 display_height,
                                                              float aspect_ratio, float scale,
                                                              DisplayRotation rotation);
// Asks the host for a window showing the display at `scale` (0: the natural size).
void RequestDisplaySize(float scale);
// Shows the current picture again after something replaced it.
void InvalidateDisplay();
// Flips the widescreen hack in the live record and picks the aspect ratio that goes with it.
void ToggleWidescreen();
// Switches the running machine to the software renderer, or back to the configured one.
void ToggleSoftwareRendering();

// --- Console GPU and sockets --------------------------------------------------------------------
// The graphics API a renderer runs on (for "Automatic" and "Software" the one tried first: Vulkan, falling back
// to OpenGL once per boot in CreateGPU). Direct3D cannot exist here.
RenderAPI GetRenderAPIForRenderer(GPURenderer renderer);
// Whether this build can create a device for `renderer`: the settings pages offer only these, and a
// stored renderer that is not is run as Automatic.
bool IsRendererAvailable(GPURenderer renderer);
// The renderer a stored one runs as: itself when this build can create it, else Automatic. The settings
// pages show this one.
GPURenderer GetRendererThatRuns(GPURenderer renderer);
// Creates the graphics device a boot would make for `renderer`, without a console GPU (the fullscreen
// interface's own device, which a later boot keeps).
bool CreateGPUDeviceForRenderer(GPURenderer renderer, Error* error);
// Creates the console GPU for `renderer` on a graphics device of the matching API (made or kept).
bool CreateGPU(GPURenderer renderer, bool is_switching, Error* error);
// Applies changed GPU settings to the running console GPU; one that cannot take them is replaced by
// the software renderer, with the fallback message.
void UpdateGPUSettings(const Settings& old_settings);
// Replaces the running console GPU with one for `renderer`, carrying its state and the timing events
// over; a failure destroys the machine.
void RecreateGPU(GPURenderer renderer, bool force_recreate_device);
// Bytes of the buffer that carries the console GPU's state across a renderer switch.
size_t GetRendererSwitchBufferSize(size_t machine_state_estimate, bool more_than_2mb_ram);
SocketMultiplexer* GetSocketMultiplexer();
void ReleaseSocketMultiplexer();

// --- MAME cheats (emulation thread only) ----------------------------------------------------------
// Which controls a cheat has in the cheat windows.
enum class MAMECheatKind : u8
{
  Text = 0,         // no parameter and no Off, On or Run script: a caption line
  OneShot = 1,      // no parameter, an On script, neither Off nor Run
  OnOff = 2,        // no parameter, and a Run script or both On and Off
  Value = 3,        // a parameter without items, not a one-shot value; or no parameter and only an Off script
  Choice = 4,       // a parameter with items, not a one-shot value
  OneShotValue = 5, // a parameter and a Change script, neither Run nor Off: applied on activation
};

// One row of the cheat windows.
struct MAMECheatListEntry
{
  u32 index = 0;
  MAMECheatKind kind = MAMECheatKind::Text;
  std::string description;
  std::string comment;
  std::string value_text;
  std::string error_text;           // the compile error, or else the first run error
  bool supported = false;           // compiled and can run
  bool active = false;              // switched on
  bool can_activate = false;        // a one-shot that can be fired now
  bool can_select_previous = false; // SelectPreviousState can switch it off or step it down
  bool can_select_next = false;     // SelectNextState can switch it on or step it up
};

// One output line of the current frame.
struct MAMECheatOutputLine
{
  std::string text;
  s32 line = 0;
  u8 alignment = 0; // 0 left, 1 centre, 2 right
};

// True on the emulation thread while it runs.
bool IsOnCPUThread();

// The running game's cheats; null when it has none. For stepping a cheat's state.
MAMECheats::Runtime* GetMAMECheatRuntime();
// Switches every running cheat off or back on.
void ToggleMAMECheats();
// Fires a one-shot cheat or applies a one-shot value; true when its script ran.
bool ActivateMAMECheat(u32 index);
// Empty without cheats or in hardcore mode.
std::vector<MAMECheatListEntry> GetMAMECheatList();
// Where the running game's cheats are looked for: the cheats folder, then the set's file and the
// parent's (empty without a parent), loose there or in the cheat archive. All empty without an
// arcade game or a cheats folder.
struct MAMECheatFiles
{
  std::string folder;
  std::string set_file;
  std::string parent_file;
  std::string archive_file;
};
MAMECheatFiles GetMAMECheatFiles();
std::vector<MAMECheatOutputLine> GetMAMECheatOutputLines();
// Tests: the lines GetMAMECheatOutputLines returns in place of the cheats'; null gives the cheats' back.
void SetMAMECheatOutputSource(const std::vector<MAMECheatOutputLine>* lines);

// Media capture: at most one runs, owned by g_media_capture. An empty path makes one up. Only while a
// machine runs or is paused.
bool StartMediaCapture(std::string path);
bool BeginMediaCapture(std::string path, bool capture_video, bool capture_audio);
void StopMediaCapture();
// "{title} {time stamp}.{container}" (or "{time stamp}.{container}") in the videos folder.
std::string GetNewMediaCapturePath(std::string_view title, std::string_view container);

} // namespace System

// Formats one 32-bit value with one printf field ("%", flags, width and precision, an optional h or
// hh, then one of d i o u x X c) and appends the result to *out. False, appending nothing, for any
// other field, a width or precision over 1,024 or a formatting error. The cheat output lines use it.
bool AppendFormattedValue(std::string* out, std::string_view field, u32 value);

// The running media capture; null while nothing is captured.
extern std::unique_ptr<MediaCapture> g_media_capture;
