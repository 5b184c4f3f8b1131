// The whole Konami GV machine on the synthetic GV set, unthrottled, in emulated seconds per wall
// second, with the cached interpreter and the interpreter. Its BIOS reads the game from the disc over
// SCSI; the game does the frame work of zn_game_loop (textured quads through the software GPU, SPU
// voices keyed every frame) and a GV game's own: the input ports and the watchdog every frame, CD
// audio playing throughout, the drive's sub-channel every 16 frames. The same frame work as a console
// program is the baseline for the board's share.

#include "console_game_loop.h"

#include "support/gv_machine.h"

#include "common/error.h"
#include "common/log.h"

#include <cstring>

namespace {

double s_console_real_time = 0.0;

void BM_ConsoleGameLoopCachedInterpreter(benchmark::State& state)
{
  s_console_real_time = Bench::RunConsoleGameLoop(state);
}
BENCHMARK(BM_ConsoleGameLoopCachedInterpreter)->Unit(benchmark::kMillisecond);

void RunGV(benchmark::State& state, const char* execution_mode)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::GVMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", execution_mode);
  Error error;
  if (!machine.Boot(&error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const double real_time = Bench::RunGameFrames(state);
  if (s_console_real_time > 0.0 && std::strcmp(execution_mode, "CachedInterpreter") == 0)
    state.counters["board_cost_percent"] = (s_console_real_time / real_time - 1.0) * 100.0;
}

void BM_GVGameCachedInterpreter(benchmark::State& state)
{
  RunGV(state, "CachedInterpreter");
}
BENCHMARK(BM_GVGameCachedInterpreter)->Unit(benchmark::kMillisecond);

void BM_GVGameInterpreter(benchmark::State& state)
{
  RunGV(state, "Interpreter");
}
BENCHMARK(BM_GVGameInterpreter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
