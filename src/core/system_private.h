// What the system core's own files call of each other.
#pragma once

#include "core/arcade_machine_handler.h"
#include "core/system.h"

#include "common/ini_settings_interface.h"
#include "common/sockets.h"
#include "common/timer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace System::Internal {

// Replaces the cheat runtime for the game just started (set name empty: no arcade game). The old
// runtime switches its running cheats off first, unless the machine is booting.
void ReplaceMAMECheatRuntime(std::string_view set_name, bool booting);
// Destroys the cheat runtime, switching its running cheats off first unless `booting`.
void UnloadMAMECheatRuntime(bool booting);
// Once per emulated frame.
void UpdateMAMECheats();

} // namespace System::Internal

namespace System::Internal {

// The machine's state, one record for the boot, the run loop, the settings apply and the queries.
struct SystemState
{
  // Written on the emulation thread only; other threads read it without a lock.
  std::atomic<State> state{State::Shutdown};
  std::atomic_bool startup_cancelled{false};

  // What the boot decided.
  BootMode boot_mode = BootMode::None;
  ConsoleRegion region = ConsoleRegion::NTSC_U;
  u8 video_standard = 0;
  bool arcade_video_timing = false;
  bool arcade_machine_active = false;
  bool save_states_supported = true;
  bool gpu_device_existed_before_boot = false;
  // The API "Automatic" and "Software" got at this boot's first device: Vulkan, or OpenGL when it failed.
  std::optional<RenderAPI> automatic_render_api;
  u32 ram_size = 0; // guest RAM of the booted machine
  const BIOS::ImageInfo* bios_image_info = nullptr;
  BIOS::Hash bios_hash = {};

  // CPU clock.
  ClockRatio machine_ratio = {1, 1};
  ClockRatio spu_hardware_ratio = {1, 1};

  // Run loop.
  bool system_executing = false;
  bool system_interrupted = false;
  bool frame_step_request = false;
  u32 last_internal_frame_number = 0;
  u32 skipped_frame_count = 0;
  u32 frame_number = 1;
  u32 internal_frame_number = 1;

  // Pacing and the counters' working values.
  System::PacingInfo pacing;
  System::PacingClock clock = {&Timer::GetCurrentValue, &Timer::SleepUntil};
  bool timer_resolution_increased = false;
  float frame_time_sum = 0.0f;
  float frame_time_min = 0.0f;
  float frame_time_max = 0.0f;
  u32 last_update_frame_number = 0;
  u32 last_update_internal_frame_number = 0;
  u64 last_update_global_ticks = 0;
  u64 last_cpu_thread_ns = 0;
  u64 last_gpu_thread_ns = 0;
  Timer::Value last_frame_time = 0;
  Timer::Value last_performance_update_time = 0;
  float accumulated_gpu_time = 0.0f;
  u32 presents_since_last_update = 0;

  // Running game.
  std::string game_path;
  std::string game_serial;
  std::string game_title;
  const GameDatabase::Entry* game_database_entry = nullptr;
  u64 game_hash = 0;
  Timer::Value play_start = 0;

  std::unique_ptr<SocketMultiplexer> socket_multiplexer;

  // Per-game and input-profile settings layers of the running game.
  std::unique_ptr<INISettingsInterface> game_settings_layer;
  std::unique_ptr<INISettingsInterface> input_profile_layer;
  std::string input_profile_name;

  // Keys ("Section/Key") whose stored values the last settings load did not take, and those already
  // logged and shown on screen.
  std::vector<std::string> rejected_settings;
  std::vector<std::string> rejected_settings_logged;
  std::vector<std::string> rejected_settings_shown;

  // The running arcade game's machine handler, kept only when its game has save states, with what
  // booting recorded for its states.
  std::unique_ptr<Arcade::MachineHandler> machine_handler;
  std::string machine_handler_id;
  std::string machine_content_title;
  std::string machine_configuration;

  std::mutex snapshot_mutex;
  System::RunningGameSnapshot snapshot;
};
extern SystemState s_state;

// Icon of the renderer-switch messages.
inline constexpr const char* PAINT_BRUSH = "\xEF\x96\xAA"; // U+F5AA

// Copies the running game's names for other threads.
void UpdateRunningGameSnapshot();
// Puts the machine's and the user's clock ratios into effect.
void UpdateEffectiveClock();
// The pacing clock's current value.
Timer::Value Now();
// The next frame is due one period from now.
void ResetFramePacing();
// The SPU stream's rate and volume for the machine's speed.
void UpdateAudioOutput();
// The frame period for the guest's frame rate and the target speed.
void UpdateFramePeriod();

} // namespace System::Internal
