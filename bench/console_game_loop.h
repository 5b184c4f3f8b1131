// The game-like guest zn_game_loop run as a console's BIOS, unthrottled, in emulated seconds per
// second (RunEmulatedSeconds): the baseline against which the arcade machine benchmarks show their board's own cost. The
// ZN inputs and MCU go unanswered on a console.
#pragma once

#include "emulated_seconds.h"

#include "support/test_paths.h"

#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <cstring>
#include <string>

namespace Bench {

// Where the game-like guests keep their frame count.
inline constexpr u32 GAME_FRAME_COUNT_ADDRESS = 0xF0000;

// RunEmulatedSeconds's figure; skipped when the guest's frame loop did not keep up with the
// frames.
inline double RunGameFrames(benchmark::State& state)
{
  constexpr u32 FRAMES_PER_SECOND = 60;
  const double real_time = RunEmulatedSeconds(state);
  u32 guest_frames;
  std::memcpy(&guest_frames, Bus::g_ram_base + GAME_FRAME_COUNT_ADDRESS, sizeof(guest_frames));
  if (guest_frames + 2 < state.iterations() * FRAMES_PER_SECOND)
    state.SkipWithError("the guest's frame loop did not run every frame");
  return real_time;
}

// The console run of zn_game_loop with the cached interpreter; 0 when it could not boot.
inline double RunConsoleGameLoop(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  MemorySettingsInterface settings;
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("GPU", "Renderer", "Software");
  settings.SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
  settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  settings.SetStringValue("BIOS", "PathNTSCU", "zn_game_loop.bin");
  EmuFolders::Bios = std::string(Path::GetDirectory(TestSupport::GuestProgramPath("zn_game_loop.bin")));
  Host::Internal::SetBaseSettingsLayer(&settings);
  System::LoadSettings(false);
  Error error;
  SystemBootParameters parameters;
  parameters.force_software_renderer = true;
  double real_time = 0.0;
  if (!System::ProcessStartup(&error) || !System::BootSystem(std::move(parameters), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
  }
  else
  {
    real_time = RunGameFrames(state);
    System::ShutdownSystem(false);
    System::ProcessShutdown();
  }
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
  return real_time;
}

} // namespace Bench
