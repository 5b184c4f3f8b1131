// The whole ZN machine on a game-like guest (zn_game_loop: textured quads through the software GPU,
// SPU voices keyed every frame, the EXP3 inputs and the MCU read every frame), unthrottled, in
// emulated seconds per wall second: with the cached interpreter and the interpreter, and the same
// guest run as a console program, so that the board's own cost shows; then the same loop on the
// Atlus board, whose 68000 plays a YMZ280B tone the guest asked for, against the loop without a
// sound board.

#include "emulated_seconds.h"

#include "support/gpu_frames.h"
#include "support/zn_machine.h"
#include "support/zn_sound_samples.h"

#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <cstring>

namespace {

constexpr u32 FRAMES_PER_SECOND = 60;
constexpr u32 FRAME_COUNT_ADDRESS = 0xF0000;

double s_console_real_time = 0.0;
double s_zn_real_time = 0.0;

// Emulated seconds per wall second; skipped when the guest's frame loop did not keep up with the
// frames.
double RunFrames(benchmark::State& state)
{
  const double real_time = Bench::RunEmulatedSeconds(state);
  u32 guest_frames;
  std::memcpy(&guest_frames, Bus::g_ram_base + FRAME_COUNT_ADDRESS, sizeof(guest_frames));
  if (guest_frames + 2 < state.iterations() * FRAMES_PER_SECOND)
    state.SkipWithError("the guest's frame loop did not run every frame");
  return real_time;
}

// The same BIOS image as a console's BIOS: no board, so the EXP3 reads and the MCU go unanswered.
void BM_ConsoleGameLoopCachedInterpreter(benchmark::State& state)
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
  if (!System::ProcessStartup(&error) || !System::BootSystem(std::move(parameters), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    Host::Internal::SetBaseSettingsLayer(nullptr);
    return;
  }
  s_console_real_time = RunFrames(state);
  System::ShutdownSystem(false);
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  EmuFolders::Bios.clear();
}
BENCHMARK(BM_ConsoleGameLoopCachedInterpreter)->Unit(benchmark::kMillisecond);

void RunZN(benchmark::State& state, const char* execution_mode)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", execution_mode);
  Error error;
  if (!machine.Boot("zn_game_loop.bin", &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const double real_time = RunFrames(state);
  if (s_console_real_time > 0.0 && std::strcmp(execution_mode, "CachedInterpreter") == 0)
    state.counters["board_cost_percent"] = (s_console_real_time / real_time - 1.0) * 100.0;
  if (std::strcmp(execution_mode, "CachedInterpreter") == 0)
    s_zn_real_time = real_time;
}

void BM_ZNGameLoopCachedInterpreter(benchmark::State& state)
{
  RunZN(state, "CachedInterpreter");
}
BENCHMARK(BM_ZNGameLoopCachedInterpreter)->Unit(benchmark::kMillisecond);

void BM_ZNGameLoopInterpreter(benchmark::State& state)
{
  RunZN(state, "Interpreter");
}
BENCHMARK(BM_ZNGameLoopInterpreter)->Unit(benchmark::kMillisecond);

// The loop on the Atlus board playing its tone; the ratio is against the loop without a sound board.
void BM_ZNGameLoopWithAtlusBoardCachedInterpreter(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
  Error error;
  if (!machine.Boot(TestSupport::MakeZNAtlusSet("zn_sound_game_loop.bin", "zn_atlus_sound.bin",
                                                TestSupport::SineSampleROM(8 * 1024 * 1024)),
                    &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const double real_time = RunFrames(state);
  if (s_zn_real_time > 0.0)
    state.counters["ratio_to_no_sound_board"] = real_time / s_zn_real_time;
}
BENCHMARK(BM_ZNGameLoopWithAtlusBoardCachedInterpreter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
