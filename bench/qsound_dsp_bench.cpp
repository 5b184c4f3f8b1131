// QSound DSP render speed as a multiple of its 24,038 Hz frame rate: 16 looping voices, three
// ADPCM channels and the echo, all playing.

#include "core/cpu-cores/qsound_dsp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using namespace QSoundDSP;

constexpr u32 DSP_CLOCK = 60000000;
// At about 24,038 frames a second, 4096 frames are roughly 0.17 s of sound per iteration.
constexpr u32 FRAMES_PER_RUN = 4096;

// Stores straight through the register map with no range check, so `reg` must be an index the map
// has a register for.
void Write(Context& ctx, u8 reg, u16 value)
{
  *ctx.register_map[reg] = value;
  ctx.state.ready_flag = 0;
}

void KeyADPCM(Context& ctx)
{
  for (u8 c = 0; c < NUM_ADPCM; c++)
  {
    // Channels sit 8 registers apart, so channel 2 starts at REG_ADPCM_BASE + 16.
    const u8 base = static_cast<u8>(REG_ADPCM_BASE + c * 8);
    Write(ctx, base + ADPCM_BANK, static_cast<u16>(2 + c));
    Write(ctx, base + ADPCM_START, 0x1000);
    Write(ctx, base + ADPCM_END, 0xF000);
    Write(ctx, base + ADPCM_VOLUME, 0x2000);
    // The key comes last, once the bank, start, end and volume it will play with are in place.
    Write(ctx, base + ADPCM_KEY, ADPCM_KEY_START);
  }
}

void SetUpEverything(Context& ctx)
{
  for (u8 v = 0; v < NUM_VOICES; v++)
  {
    // Voices share four banks: voice 5 gets 0x8001, as voice 1 does.
    Write(ctx, VoiceRegister(v, VOICE_BANK), static_cast<u16>(0x8000 | (v % 4)));
    Write(ctx, VoiceRegister(v, VOICE_ADDRESS), static_cast<u16>(v * 0x400));
    Write(ctx, VoiceRegister(v, VOICE_RATE), static_cast<u16>(0x600 + v * 0x155));
    Write(ctx, VoiceRegister(v, VOICE_PHASE), 0x8000);
    Write(ctx, VoiceRegister(v, VOICE_LOOP), 0x1800);
    // Each span is 0x3000 long and the loop value is half of it; voice 15 runs from 0x3C00 to
    // 0x6C00.
    Write(ctx, VoiceRegister(v, VOICE_END), static_cast<u16>(v * 0x400 + 0x3000));
    Write(ctx, VoiceRegister(v, VOICE_VOLUME), 0x0C00);
    Write(ctx, static_cast<u8>(REG_PAN_BASE + v), static_cast<u16>(PAN_LEFT + 2 * v));
  }
  KeyADPCM(ctx);
  Write(ctx, REG_ECHO_LENGTH, 900);
  Write(ctx, REG_ECHO_FEEDBACK, 0x4800);
}

void BM_QSoundDSPEverythingPlaying(benchmark::State& state)
{
  std::vector<u8> rom(4 * 1024 * 1024);
  // The fixed seed fills the ROM with the same bytes on every run, keeping results comparable.
  std::mt19937 random(2496);
  for (u8& b : rom)
    b = static_cast<u8>(random());

  Context ctx;
  const u32 rate = Initialize(&ctx, DSP_CLOCK);
  ctx.sample_rom = rom.data();
  // Works as a mask because the size is a power of two: 4 MiB gives 0x3FFFFF.
  ctx.sample_mask = static_cast<u32>(rom.size() - 1);
  SetUpEverything(ctx);

  std::vector<s16> left(FRAMES_PER_RUN), right(FRAMES_PER_RUN);
  u64 frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    Render(&ctx, left.data(), right.data(), FRAMES_PER_RUN);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    frames += FRAMES_PER_RUN;
    // Key the ADPCM channels again so every run decodes all three.
    KeyADPCM(ctx);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Rendering 4096 frames in 1 ms at 24,038 Hz would give about 170.
  state.counters["x_realtime"] = static_cast<double>(frames) / seconds / rate;
}
BENCHMARK(BM_QSoundDSPEverythingPlaying)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
