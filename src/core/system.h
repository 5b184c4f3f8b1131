// The emulated machine's life cycle on the emulation thread: process and thread start-up,
// booting, the run loop, reset, pause and shutdown, the CPU clock and the running game.
#pragma once

#include "core/bios.h"
#include "core/core_types.h"
#include "core/machine_clock.h"
#include "core/timing_event.h"

#include "common/types.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CDImage;
class Error;
class SocketMultiplexer;
class StateWrapper;

namespace ArcadeDatabase {
struct GameEntry;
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
void UpdateRunningGame(std::string_view path, CDImage* image, bool booting, const ArcadeDatabase::GameEntry* game);
void ClearRunningGame();
const std::string& GetGamePath();
const std::string& GetGameSerial();
const std::string& GetGameTitle();
u64 GetGameHash();

// The running game as other threads see it: written by the emulation thread at boot and
// shutdown, read as one consistent copy.
struct RunningGameSnapshot
{
  std::string serial;
  std::string title;
  bool machine_handler = false;
};
RunningGameSnapshot GetRunningGameSnapshot();

// --- Save-state support -------------------------------------------------------------------------
bool AreSaveStatesSupported();
bool IsArcadeMachineActive();
double GetVideoFrameRate();
// The "System" section of a state: region and frame counters. Loading sets the video standard.
bool DoSystemState(StateWrapper& sw);
// Restarts frame pacing from now, after a state was loaded.
void ResetFramePacingAfterLoad();

// --- Settings -----------------------------------------------------------------------------------
// Rebuilds the global settings record from the layered settings.
void LoadSettings(bool display_osd_messages);
void ApplySettings(bool display_osd_messages);
// True when the per-game settings layer changed.
bool UpdateGameSettingsLayer();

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

// --- Console GPU and sockets --------------------------------------------------------------------
bool CreateGPU(GPURenderer renderer, bool is_switching, Error* error);
SocketMultiplexer* GetSocketMultiplexer();
void ReleaseSocketMultiplexer();

} // namespace System
