// The whole Namco System 10 machine on a synthetic MEM(N) set whose game-like loop (RAM sums and
// table updates, the base-board interrupt acknowledged as it comes) is fetched from the cartridge
// through the boot window, against the same loop copied to RAM; with the cached interpreter and the
// interpreter, unthrottled, in emulated seconds per wall second. The cartridge run reports its
// ratio to the RAM run of the same mode.
// Then the synthetic MP3 game with the cached interpreter, its song playing throughout, against the
// same program run as a console's BIOS with its CPU at the board's clock (881:588): the board's cost
// (the MP3 board's sub-CPU and decoder, the base-board events, the cartridge) is the game's time over
// the console's, less 1.

#include "console_game_loop.h"
#include "emulated_seconds.h"

#include "support/namco_system10_boot_set.h"
#include "support/namco_system10_game_set.h"
#include "support/temp_dir.h"
#include "support/zn_machine.h"
#include "util/mp3_fixtures.h"

#include "core/bus.h"

#include "common/error.h"
#include "common/log.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 PASS_COUNT_ADDRESS = 0xF0000;

double s_ram_rate[2] = {};

double RunLoop(benchmark::State& state, TestSupport::NS10BootMode mode, const char* execution_mode)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", execution_mode);
  Error error;
  if (!machine.Boot(TestSupport::MakeNS10BootSet(mode), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return 0.0;
  }
  const double rate = Bench::RunEmulatedSeconds(state);
  u32 passes;
  std::memcpy(&passes, Bus::g_ram_base + PASS_COUNT_ADDRESS, sizeof(passes));
  state.counters["loop_passes"] = passes;
  if (passes == 0)
    state.SkipWithError("the guest's loop did not run");
  return rate;
}

void RunPair(benchmark::State& state, TestSupport::NS10BootMode mode, const char* execution_mode, int slot)
{
  const double rate = RunLoop(state, mode, execution_mode);
  if (mode == TestSupport::NS10BootMode::LoopInRAM)
    s_ram_rate[slot] = rate;
  else if (s_ram_rate[slot] > 0.0)
    state.counters["cartridge_to_ram_ratio"] = rate / s_ram_rate[slot];
}

void BM_LoopInRAMCachedInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInRAM, "CachedInterpreter", 0);
}
BENCHMARK(BM_LoopInRAMCachedInterpreter)->Unit(benchmark::kMillisecond);

void BM_LoopInCartridgeCachedInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInCartridge, "CachedInterpreter", 0);
}
BENCHMARK(BM_LoopInCartridgeCachedInterpreter)->Unit(benchmark::kMillisecond);

void BM_LoopInRAMInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInRAM, "Interpreter", 1);
}
BENCHMARK(BM_LoopInRAMInterpreter)->Unit(benchmark::kMillisecond);

void BM_LoopInCartridgeInterpreter(benchmark::State& state)
{
  RunPair(state, TestSupport::NS10BootMode::LoopInCartridge, "Interpreter", 1);
}
BENCHMARK(BM_LoopInCartridgeInterpreter)->Unit(benchmark::kMillisecond);

// Emulated seconds each game run lasts after the frames in which the program uploads the song; the
// song plays longer.
constexpr u32 GAME_SECONDS = 8;
constexpr u32 UPLOAD_FRAMES = 120;

const std::vector<u8>& Song()
{
  static const std::vector<u8> song = [] {
    TestSupport::TempDir dir;
    return MP3Test::EncodeWithLame(dir.Path(), {44100, 2, GAME_SECONDS + 6.0, MP3Test::SignalKind::Tone1kHz},
                                   {"-b", "128"});
  }();
  return song;
}

double s_console_game_rate = 0.0;

void BM_MP3GameAsConsoleBIOS(benchmark::State& state)
{
  TestSupport::TempDir dir;
  const std::vector<u8> bios = TestSupport::MakeNS10GameConsoleBIOS(Song(), 0, 0);
  const std::string path = dir.File("ns10_game_bios.bin");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool written = file && !bios.empty() && std::fwrite(bios.data(), 1, bios.size(), file) == bios.size();
  if (file)
    std::fclose(file);
  if (!written)
  {
    state.SkipWithError("the console BIOS could not be written");
    return;
  }
  s_console_game_rate = Bench::RunConsoleBIOS(state, path, UPLOAD_FRAMES, {881, 588});
}
BENCHMARK(BM_MP3GameAsConsoleBIOS)->Unit(benchmark::kMillisecond)->Iterations(GAME_SECONDS);

void BM_MP3GameCachedInterpreter(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("CPU", "ExecutionMode", "CachedInterpreter");
  Error error;
  if (Song().empty() || !machine.Boot(TestSupport::MakeNS10GameSet(Song(), 0, 0), &error))
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  const double rate = Bench::RunGameFrames(state, UPLOAD_FRAMES);
  if (s_console_game_rate > 0.0 && rate > 0.0)
    state.counters["board_cost"] = s_console_game_rate / rate - 1.0;
}
BENCHMARK(BM_MP3GameCachedInterpreter)->Unit(benchmark::kMillisecond)->Iterations(GAME_SECONDS);

} // namespace

BENCHMARK_MAIN();
