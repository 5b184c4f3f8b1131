// The ZN sound boards alone, each playing a looped sine or an FM note that its sound program
// keyed after a host command: emulated sound time through the SPU's hook as a multiple of real time.

#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/arcade_boards.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "support/test_paths.h"
#include "support/zn_sound_samples.h"
#include "support/zn_zoom_tone.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr u32 EXP3 = 0x1FA00000;
constexpr u32 FRAMES_PER_RUN = 4410;

std::vector<u8> Program(const char* name, size_t size)
{
  std::ifstream file(TestSupport::GuestProgramPath(name), std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  bytes.resize(size, 0xFF);
  return bytes;
}

using TestSupport::SineSampleROM;

void Install(u8 kind, bool cbaj = false)
{
  CPU::g_state = {};
  TimingEvents::Reset();
  SonyZN::BoardState state;
  state.boardType = kind;
  state.cbajSoundFitted = cbaj;
  SonyZN::InstallContent(std::move(state));
}

void Measure(benchmark::State& state, u32 ticks_per_frame = 0)
{
  u64 frames = 0;
  s32 sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    for (u32 i = 0; i < FRAMES_PER_RUN; i++)
    {
      s32 left, right;
      CPU::g_state.pending_ticks += ticks_per_frame;
      SonyZN::MixSoundBoardAudio(&left, &right);
      sink += left;
    }
    frames += FRAMES_PER_RUN;
  }
  benchmark::DoNotOptimize(sink);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["x_realtime"] = static_cast<double>(frames) / 44100.0 / seconds;
  SonyZN::Shutdown();
}

void BM_AtlusZN1Sound(benchmark::State& state)
{
  Install(SonyZN::KIND_ATLUS);
  AtlusZN1Sound::Initialize(Program("zn_atlus_sound.bin", 0x40000), SineSampleROM(0x800000), nullptr);
  SonyZN::Reset();
  SonyZN::WriteEXP3(2, 0x1FB00000 - EXP3, 1);
  Measure(state);
}
BENCHMARK(BM_AtlusZN1Sound)->Unit(benchmark::kMillisecond);

void BM_TecmoCBAJSound(benchmark::State& state)
{
  Install(SonyZN::KIND_TECMO_TPS, true);
  SonyZN::TecmoCBAJSound::Initialize(Program("zn_cbaj_sound.bin", 0x40000), SineSampleROM(0x800000), nullptr);
  SonyZN::Reset();
  SonyZN::WriteEXP3(1, 0x1FB00000 - EXP3, 1);
  Measure(state);
}
BENCHMARK(BM_TecmoCBAJSound)->Unit(benchmark::kMillisecond);

void BM_EightingRaizingSound(benchmark::State& state)
{
  Install(SonyZN::KIND_EIGHTING_RAIZING);
  EightingRaizingSound::Initialize(Program("zn_eighting_sound.bin", 0x80000), SineSampleROM(0x400000), nullptr);
  SonyZN::Reset();
  SonyZN::WriteEXP3(1, 0x1FB00000 - EXP3, 1);
  SonyZN::WriteEXP3(1, 0x1FB00004 - EXP3, 0);
  Measure(state);
}
BENCHMARK(BM_EightingRaizingSound)->Unit(benchmark::kMillisecond);

void BM_CapcomQSound(benchmark::State& state)
{
  Install(SonyZN::KIND_CAPCOM_ZN1);
  SonyZN::QSound::Initialize(Program("zn_qsound.bin", 0x40000), SineSampleROM(0x400000), nullptr);
  SonyZN::Reset();
  SonyZN::WriteEXP3(1, 0x1FB60000 - EXP3, 1);
  Measure(state);
}
BENCHMARK(BM_CapcomQSound)->Unit(benchmark::kMillisecond);

// The FX-1A program keys an FM note after a command through the mailbox's four nibbles; the
// YM2610B makes one frame per 72 Z80 cycles.
void BM_TaitoFX1ASound(benchmark::State& state)
{
  Install(SonyZN::KIND_TAITO_FX1A);
  SonyZN::TaitoFX1ASound::Initialize(Program("zn_fx1a_sound.bin", 0x20000), SineSampleROM(0x200000), nullptr);
  SonyZN::Reset();
  SonyZN::WriteEXP3(1, 0x1FB80000 - EXP3, 0);
  for (u8 nibble : {1, 0, 0, 0})
    SonyZN::WriteEXP3(1, 0x1FB80002 - EXP3, nibble);
  Measure(state);
}
BENCHMARK(BM_TaitoFX1ASound)->Unit(benchmark::kMillisecond);

// The ZOOM board follows the host's clock alone, so the host time moves one frame per call. Its
// program loads the DSP's pass-through and keys a ZSG-2 sine on the command in shared RAM; the
// ZSG-2 and the TMS57002 run every 384 cycles.
void BM_TaitoFX1BZoom(benchmark::State& state)
{
  Install(SonyZN::KIND_TAITO_FX1B);
  TaitoFX1BZoom::Initialize(TestSupport::ZoomTone::Program(), TestSupport::ZoomTone::SineSampleROM(),
                            SonyZN::GetInstalledBoard()->zoomSharedRam);
  SonyZN::Reset();
  SonyZN::WriteEXP3(1, 0x1FBE0000 - EXP3, 1);
  Measure(state, 33868800 / 44100);
}
// A fixed count keeps the host's pending tick counter far from wrapping.
BENCHMARK(BM_TaitoFX1BZoom)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
