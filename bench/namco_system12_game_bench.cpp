// The whole Namco System 12 machine on the synthetic game set, unthrottled, in emulated seconds per
// wall second, with the cached interpreter (target: at least 5x) and the interpreter. After the
// board-configuration feed and the warm boot its game does the frame work of zn_game_loop (textured
// quads and markers through the software GPU) while the I/O CPU idles with a C352 voice playing; the
// same frame work as a console program is the baseline for the board's share. The I/O CPU's own
// share is its board loop and the C352 for one emulated second, run alone, against the machine's
// second. Then the busy variant of the game, which computes between frames instead of waiting.

#include "console_game_loop.h"

#include "support/s12_boot_set.h"
#include "support/zn_machine.h"

#include "core/arcade/namco_system12/namco_system12_board.h"

#include "common/error.h"
#include "common/log.h"

#include <chrono>
#include <cstring>

namespace {

constexpr u32 MAX_BOOT_FRAMES = 300;
constexpr u32 SLICES_PER_SECOND = 1000;

double s_console_real_time = 0.0;
double s_io_cpu_seconds = 0.0; // wall seconds of one emulated second of the I/O CPU and its C352

u32 GameFrame()
{
  u32 frame;
  std::memcpy(&frame, Bus::g_ram_base + Bench::GAME_FRAME_COUNT_ADDRESS, sizeof(frame));
  return frame;
}

void BM_ConsoleGameLoopCachedInterpreter(benchmark::State& state)
{
  s_console_real_time = Bench::RunConsoleGameLoop(state);
}
BENCHMARK(BM_ConsoleGameLoopCachedInterpreter)->Unit(benchmark::kMillisecond);

bool BootGame(TestSupport::ZNMachine& machine, benchmark::State& state, const char* execution_mode,
              const char* program = "s12_boot.bin")
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  machine.Settings().SetStringValue("CPU", "ExecutionMode", execution_mode);
  TestSupport::ZNSet set = TestSupport::MakeSystem12GameSet();
  set.roms[0].data = TestSupport::ReadGuestProgram(program);
  Error error;
  if (!machine.Boot(std::move(set), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return false;
  }
  for (u32 frame = 0; frame < MAX_BOOT_FRAMES && GameFrame() < 2; frame++)
    machine.RunFrames(1);
  if (GameFrame() < 2)
  {
    state.SkipWithError("the game did not start");
    return false;
  }
  std::memset(Bus::g_ram_base + Bench::GAME_FRAME_COUNT_ADDRESS, 0, sizeof(u32));
  return true;
}

// One emulated second of the running board's I/O CPU and C352, alone: the scheduler's slices and
// the SPU's 44,100 pulls.
void BM_IOCPUAndC352Second(benchmark::State& state)
{
  TestSupport::ZNMachine machine;
  if (!BootGame(machine, state, "CachedInterpreter"))
    return;
  NamcoSystem12::BoardState* board = NamcoSystem12::GetBoard();
  const u32 slice = static_cast<u32>(board->io.slice_ticks);
  double seconds = 0.0;
  for (auto _ : state)
  {
    const auto start = std::chrono::steady_clock::now();
    for (u32 i = 0; i < SLICES_PER_SECOND; i++)
    {
      NamcoSystem12::H8SchedulerCallback(board, slice, 0);
      s32 left, right;
      for (u32 n = 0; n < 44100 / SLICES_PER_SECOND; n++)
        NamcoSystem12::RenderAudio(&left, &right);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  s_io_cpu_seconds = seconds / static_cast<double>(state.iterations());
  if (board->c352.chip.active_voices == 0)
    state.SkipWithError("the voice is not playing");
}
BENCHMARK(BM_IOCPUAndC352Second)->Unit(benchmark::kMillisecond);

void RunGame(benchmark::State& state, const char* execution_mode)
{
  TestSupport::ZNMachine machine;
  if (!BootGame(machine, state, execution_mode))
    return;
  const double real_time = Bench::RunGameFrames(state);
  if (std::strcmp(execution_mode, "CachedInterpreter") != 0)
    return;
  if (s_console_real_time > 0.0)
    state.counters["board_cost_percent"] = (s_console_real_time / real_time - 1.0) * 100.0;
  if (s_io_cpu_seconds > 0.0)
    state.counters["io_cpu_share_percent"] = s_io_cpu_seconds * real_time * 100.0;
}

void BM_S12GameCachedInterpreter(benchmark::State& state)
{
  RunGame(state, "CachedInterpreter");
}
BENCHMARK(BM_S12GameCachedInterpreter)->Unit(benchmark::kMillisecond);

void BM_S12GameInterpreter(benchmark::State& state)
{
  RunGame(state, "Interpreter");
}
BENCHMARK(BM_S12GameInterpreter)->Unit(benchmark::kMillisecond);

// The busy guest: the same game computing between frames (a RAM hash through a subroutine) instead of
// waiting for the vertical blank, so no idle loop is skipped (target: at least 10x real time).
void BM_S12BusyGameCachedInterpreter(benchmark::State& state)
{
  TestSupport::ZNMachine machine;
  if (BootGame(machine, state, "CachedInterpreter", "s12_busy_boot.bin"))
    Bench::RunGameFrames(state);
}
BENCHMARK(BM_S12BusyGameCachedInterpreter)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
