// A game-like guest (zn_game_loop by default) run as a console's BIOS, unthrottled, in emulated seconds per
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

inline u32 GuestFrameCount()
{
  u32 frames;
  std::memcpy(&frames, Bus::g_ram_base + GAME_FRAME_COUNT_ADDRESS, sizeof(frames));
  return frames;
}

// RunEmulatedSeconds's figure after `warmup_frames` frames that are not measured (a guest's loading);
// skipped when the guest's frame loop did not keep up with the measured frames.
inline double RunGameFrames(benchmark::State& state, u32 warmup_frames = 0)
{
  constexpr u32 FRAMES_PER_SECOND = 60;
  if (warmup_frames > 0)
  {
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(warmup_frames, TestSupport::GPUFrames::AtEnd::Pause);
  }
  const u32 first = GuestFrameCount();
  const double real_time = RunEmulatedSeconds(state);
  if (GuestFrameCount() - first + 2 < state.iterations() * FRAMES_PER_SECOND)
    state.SkipWithError("the guest's frame loop did not run every frame");
  return real_time;
}

// The console's CPU clock as a multiple of its own: an arcade board's clock, for a like comparison.
struct ConsoleClock
{
  u32 numerator = 1;
  u32 denominator = 1;
};

// The console run of a BIOS image with the cached interpreter, after its warm-up frames; 0 when it
// could not boot.
inline double RunConsoleBIOS(benchmark::State& state, const std::string& bios_path, u32 warmup_frames = 0,
                             ConsoleClock clock = {})
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  MemorySettingsInterface settings;
  settings.SetBoolValue("Main", "InhibitScreensaver", false);
  settings.SetStringValue("GPU", "Renderer", "Software");
  settings.SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
  settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  settings.SetStringValue("BIOS", "PathNTSCU", std::string(Path::GetFileName(bios_path)).c_str());
  if (clock.numerator != clock.denominator)
  {
    settings.SetBoolValue("CPU", "OverclockEnable", true);
    settings.SetIntValue("CPU", "OverclockNumerator", static_cast<int>(clock.numerator));
    settings.SetIntValue("CPU", "OverclockDenominator", static_cast<int>(clock.denominator));
  }
  EmuFolders::Bios = std::string(Path::GetDirectory(bios_path));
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
    real_time = RunGameFrames(state, warmup_frames);
    System::ShutdownSystem(false);
    System::ProcessShutdown();
  }
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
  return real_time;
}

// The console run of zn_game_loop.
inline double RunConsoleGameLoop(benchmark::State& state)
{
  return RunConsoleBIOS(state, TestSupport::GuestProgramPath("zn_game_loop.bin"));
}

} // namespace Bench
