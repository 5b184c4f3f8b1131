// The System 10 daughterboards with a TMP95C061: the MEM(P3) board streaming and decoding a song
// (emulated seconds per wall second, its sub-CPU polling the FIFO the whole time), and the EXIO board
// running an upload-and-poll program against the same program on a bare TMP95C061 with a flat bus.
#include "core/arcade/namco_system10/namco_system10_exio.h"
#include "core/arcade/namco_system10/namco_system10_mem_p3.h"

#include "support/mem_p3_feeder.h"
#include "support/temp_dir.h"
#include "support/tlcs900_emitter.h"
#include "util/mp3_fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Emitter = TestSupport::TLCS900Emitter;
using Feeder = TestSupport::MemP3Feeder;

constexpr u32 TICKS_PER_SECOND = 33868800;
constexpr u32 SLICE_TICKS = TICKS_PER_SECOND / 2000;
constexpr u32 SONG_SECONDS = 10;

const std::vector<u8>& Song()
{
  static const std::vector<u8> song = [] {
    TestSupport::TempDir dir;
    return MP3Test::EncodeWithLame(dir.Path(), {48000, 2, SONG_SECONDS + 0.5, MP3Test::SignalKind::TonesAndNoise},
                                   {"-b", "128"});
  }();
  return song;
}

// Ten emulated seconds per iteration: 500 us sub-CPU slices, each followed by the 44.1 kHz samples
// that fall in it, from the start of the song.
void MemP3StreamingSong(benchmark::State& state)
{
  const std::vector<u8>& song = Song();
  if (song.empty())
  {
    state.SkipWithError("lame failed");
    return;
  }
  std::unique_ptr<NamcoSystem10::MemP3Board> board = NamcoSystem10::MemP3Board::Initialize(nullptr);
  double wall = 0;
  u64 emulated = 0;
  s64 checksum = 0;
  for (auto _ : state)
  {
    board->Reset();
    Feeder::UploadSong([&](u32 size, u32 offset, u32 value) { board->WriteHost(size, offset, value); }, song, 0, 0);
    board->WriteHost(2, 0x300000, 1);
    const auto start = std::chrono::steady_clock::now();
    u64 samples = 0;
    for (u64 slice = 1; slice <= u64{SONG_SECONDS} * 2000; slice++)
    {
      board->RunSlice(SLICE_TICKS);
      for (const u64 due = slice * SLICE_TICKS * 44100 / TICKS_PER_SECOND; samples < due; samples++)
        checksum += board->RenderSample().first;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    emulated += SONG_SECONDS;
  }
  benchmark::DoNotOptimize(checksum);
  state.counters["multiple_of_real_time"] = static_cast<double>(emulated) / wall;
  TMP95C061::s_active = nullptr;
}

// Polls shared byte 0x100 for a command from the host, answers it in byte 0x101 and counts the
// polls in byte 0x102: a game's EXIO program waiting on the main CPU.
Emitter PollProgram()
{
  Emitter e(0x3000);
  Emitter::Label poll;
  e.Bind(poll);
  e.LoadAbsolute(Emitter::B, 0x3102);
  e.Increment(Emitter::B, 1);
  e.StoreAbsolute(0x3102, Emitter::B);
  e.LoadAbsolute(Emitter::A, 0x3100);
  e.Compare(Emitter::A, 0);
  e.Branch(Emitter::EQ, poll);
  e.StoreAbsolute(0x3101, Emitter::A);
  e.StoreAbsolute(0x3100, u8{0});
  e.Branch(Emitter::ALWAYS, poll);
  return e;
}

constexpr u32 GRANT = 5530; // the states of one 500 us EXIO slice, about

void EXIOPollingThroughTheBoard(benchmark::State& state)
{
  std::unique_ptr<NamcoSystem10::EXIOBoard> board =
    NamcoSystem10::EXIOBoard::Initialize(NamcoSystem10::EXIOBoard::KIND_MCU, {});
  const Emitter program = PollProgram();
  for (size_t i = 0; i < program.Bytes().size(); i++)
    board->WriteHost(0x6000 + 2 * static_cast<u32>(i), program.Bytes()[i]);
  board->WriteHost(0xFE02, 0x30);
  board->WriteHost(0x10000, 1);
  u64 ticks = 0;
  u16 command = 1;
  for (auto _ : state)
  {
    board->WriteHost(0x6200, command++);
    board->RunSlice(SLICE_TICKS);
    ticks += SLICE_TICKS;
  }
  const u64 states = ticks * (NamcoSystem10::EXIOBoard::MCU_CLOCK / 2) / TICKS_PER_SECOND;
  state.counters["states_per_s"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
  TMP95C061::s_active = nullptr;
}

struct FlatBus
{
  std::vector<u8> memory = std::vector<u8>(0x1000000, 0);
  TMP95C061 dev;
};

void EXIOPollingOnABareTMP95C061(benchmark::State& state)
{
  auto bus = std::make_unique<FlatBus>();
  const Emitter program = PollProgram();
  std::copy(program.Bytes().begin(), program.Bytes().end(), bus->memory.begin() + 0x3000);
  bus->memory[0xFFFF01] = 0x30;
  TMP95C061& dev = bus->dev;
  dev.config.user = bus.get();
  dev.config.read8 = [](void* u, u32 a) { return static_cast<FlatBus*>(u)->memory[a]; };
  dev.config.write8 = [](void* u, u32 a, u8 v) { static_cast<FlatBus*>(u)->memory[a] = v; };
  dev.SetReset(false);
  u64 states = 0;
  u8 command = 1;
  for (auto _ : state)
  {
    bus->memory[0x3100] = command++;
    dev.Execute(GRANT);
    states += GRANT;
  }
  state.counters["states_per_s"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
  TMP95C061::s_active = nullptr;
}

BENCHMARK(MemP3StreamingSong)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EXIOPollingThroughTheBoard);
BENCHMARK(EXIOPollingOnABareTMP95C061);

} // namespace

BENCHMARK_MAIN();
