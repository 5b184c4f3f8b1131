// The whole ZN machine on a game-like guest (zn_game_loop: textured quads through the software GPU,
// SPU voices keyed every frame, the EXP3 inputs and the MCU read every frame), unthrottled, in
// emulated seconds per wall second and per second of the emulation thread: with the cached
// interpreter, the interpreter and the recompiler, and the same guest run as a console program, so
// that the board's own cost shows; then the same loop on the Atlus board, whose 68000 plays a YMZ280B
// tone the guest asked for, against the loop without a sound board. The board cost and the sound
// board's ratio compare the emulation thread's times. The busy variant of the loop computes between
// frames instead of waiting for the vertical blank.

#include "console_game_loop.h"

#include "support/zn_machine.h"
#include "support/zn_sound_samples.h"

#include "common/error.h"
#include "common/log.h"

#include <cstring>

namespace {

double s_console_real_time = 0.0;
double s_zn_real_time = 0.0;

void BM_ConsoleGameLoopCachedInterpreter(benchmark::State& state)
{
  s_console_real_time = Bench::RunConsoleGameLoop(state);
}
BENCHMARK(BM_ConsoleGameLoopCachedInterpreter)->Unit(benchmark::kMillisecond);

void RunZN(benchmark::State& state, const char* execution_mode, const char* program = "zn_game_loop.bin")
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", execution_mode);
  Error error;
  if (!machine.Boot(program, &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const double real_time = Bench::RunGameFrames(state);
  if (std::strcmp(program, "zn_game_loop.bin") != 0)
    return;
  if (s_console_real_time > 0.0 && std::strcmp(execution_mode, "CachedInterpreter") == 0)
    state.counters["board_cost_percent"] = (s_console_real_time / real_time - 1.0) * 100.0;
  if (std::strcmp(execution_mode, "CachedInterpreter") == 0)
    s_zn_real_time = real_time;
}

void BM_ZNGameLoopCachedInterpreter(benchmark::State& state)
{
  RunZN(state, "CachedInterpreter");
}
// The two runs the sound-board ratio compares take some 30 iterations each, so that one slow second
// on a shared machine does not decide it.
BENCHMARK(BM_ZNGameLoopCachedInterpreter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ZNGameLoopInterpreter(benchmark::State& state)
{
  RunZN(state, "Interpreter");
}
BENCHMARK(BM_ZNGameLoopInterpreter)->Unit(benchmark::kMillisecond);

// The busy guest: the same loop computing between frames (a RAM hash through a subroutine) instead of
// waiting for the vertical blank (target: at least 10x real time).
void BM_ZNBusyGameLoopCachedInterpreter(benchmark::State& state)
{
  RunZN(state, "CachedInterpreter", "zn_busy_game_loop.bin");
}
BENCHMARK(BM_ZNBusyGameLoopCachedInterpreter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ZNGameLoopRecompiler(benchmark::State& state)
{
  RunZN(state, "Recompiler");
}
BENCHMARK(BM_ZNGameLoopRecompiler)->Unit(benchmark::kMillisecond);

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
  const double real_time = Bench::RunGameFrames(state);
  if (s_zn_real_time > 0.0)
    state.counters["ratio_to_no_sound_board"] = real_time / s_zn_real_time;
}
BENCHMARK(BM_ZNGameLoopWithAtlusBoardCachedInterpreter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
