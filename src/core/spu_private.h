// SPU internals shared by its sources, its tests and its benchmark.
#pragma once

#include "core/spu.h"

#include "common/types.h"

#include <array>

namespace SPU {

enum class TransferMode : u8
{
  Stopped = 0,
  ManualWrite = 1,
  DMAWrite = 2,
  DMARead = 3,
};

enum class ADSRPhase : u8
{
  Off = 0,
  Attack = 1,
  Decay = 2,
  Sustain = 3,
  Release = 4,
  Count
};

struct EnvelopeUnit
{
  s32 counter = 0;
  u16 counter_increment = 0;
  s16 step = 0;
  u8 rate = 0;
  bool decreasing = false;
  bool exponential = false;
  bool phase_invert = false;

  void Reset(u8 rate_, u8 rate_mask, bool decreasing_, bool exponential_, bool phase_invert_);
  // One tick on level; *stepped tells whether the level was changed, *used_step the step taken.
  s16 Tick(s16 level, bool* stepped = nullptr, s32* used_step = nullptr);
};

struct SweepUnit
{
  EnvelopeUnit envelope;
  s16 level = 0;
  bool active = false;

  void Tick();
};

extern const std::array<s16, 512> GAUSSIAN_TABLE;
extern const std::array<s16, 39> REVERB_FILTER;

// Resampling filters of the reverb: the 39 newest inputs down to one, the 20 even taps over 20
// outputs up to one. Both return the sum before the shift; the vector and scalar forms agree.
s32 ReverbDownsampleScalar(const s16* window);
s32 ReverbUpsampleScalar(const s16* window);
s32 ReverbDownsample(const s16* window);
s32 ReverbUpsample(const s16* window);

// Clock domain: samples due for ticks with a carry.
struct ClockDomain
{
  s32 cpu_ticks_per_sample;
  u32 sample_numerator;
  u32 sample_denominator;
  bool rational;
};
ClockDomain GetClockDomain();
u32 GetTicksCarry();
u32 TicksToSamples(u32 ticks, u32* carry);

// Runs the sample pipeline count times into interleaved stereo frames; key processing runs after
// the first of them.
void GenerateFrames(s16* frames, u32 count);

// Samples per batch and the event interval for the current control register and stream.
u32 GetSamplesPerBatch();

u32 GetTransferFIFOSize();
ADSRPhase GetVoicePhase(u32 voice);
s16 GetVoiceADSRVolume(u32 voice);
void SetOutputStreamForTest(std::unique_ptr<AudioStream> stream);

} // namespace SPU

namespace SPU {
u32 GetVoiceCounter(u32 voice);
u32 GetReverbCurrentAddress();
} // namespace SPU
