// The Konami GQ sound section: a 68000 at 8 MHz running the game's sound program, two K054539 PCM
// chips reading the sample ROM and the PCM RAM, a TMS57002 effects DSP at 24 MHz and the sound side
// of the K056800. It runs in step with the main CPU, held in reset until the host releases bit 6 of
// the EEPROM register, and turns its 48 kHz frames into one 44.1 kHz sample per SPU call.
#pragma once

#include "core/cpu-cores/k054539.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

class StateWrapper;
class TimingEvent;
class TMS57002;

namespace KonamiGQSoundCPU {

inline constexpr u32 ROM_SIZE = 0x80000;
inline constexpr u32 WORK_RAM_SIZE = 0x10000;
inline constexpr u32 MIRROR_SIZE = K054539::REGISTER_COUNT;
inline constexpr u32 QUEUE_LIMIT = 4096;
inline constexpr u32 SCHEDULER_INTERVAL = 33868;
inline constexpr u32 MAX_SLICE_CYCLES = 167;
inline constexpr u32 DSP_CYCLES_PER_FRAME = 500;

// A 48 kHz stereo frame in the SPU's 16-bit sample scale, not clamped.
struct OutputFrame
{
  s32 left = 0;
  s32 right = 0;
};

// Reported in the shutdown line only.
struct Counters
{
  u64 resetPulses = 0;
  u64 schedulerCallbacks = 0;
  u64 schedulerTicks = 0;
  u64 slices = 0;
  u64 totalCycles = 0;
  u64 chipReads = 0;
  u64 chipWrites = 0;
  u64 dataReads = 0;
  u64 dataWrites = 0;
  u64 sampleROMReads = 0;
  u64 pcmRAMReads = 0;
  u64 reverbReads = 0;
  u64 reverbWrites = 0;
  u64 unmappedDataReads = 0;
  u64 timerToggles = 0;
  u64 timerRisingEdges = 0;
  u64 irq2Assertions = 0;
  u64 irq2Clears = 0;
  u64 dspReads = 0;
  u64 dspWrites = 0;
  u64 dspScheduledCycles = 0;
  u64 dspSyncs = 0;
  u64 unmappedReads = 0;
  u64 unmappedWrites = 0;
};

// The buffers, allocated while the section is initialised.
struct Memory
{
  std::array<u8, WORK_RAM_SIZE> workRAM{};
  // The last value the 68000 wrote to each register of each chip; index 0x22C is the board's own
  // key-on status byte.
  std::array<std::array<u8, MIRROR_SIZE>, 2> mirrors{};
  std::array<K054539, 2> chips;
  std::array<OutputFrame, QUEUE_LIMIT> queue{}; // a ring
};

struct State
{
  std::vector<u8> programROM; // in address order
  std::vector<u8> sampleROM;
  std::unique_ptr<TMS57002> dsp;
  std::unique_ptr<TimingEvent> event;
  std::unique_ptr<Memory> memory;
  u32 queueHead = 0;
  u32 queueCount = 0;
  OutputFrame frameA;
  OutputFrame frameB;
  u64 phase = 0; // 0-44099
  bool primed = false;
  std::array<u32, 2> portPointers{};
  std::array<u8, 2> portSelects{};
  std::array<u64, 2> timerAccumulators{};
  std::array<u8, 2> timerLevels{};
  std::array<bool, 2> timerConfigured{};
  u8 control = 0;
  u8 latch580000 = 0;
  bool initialized = false;
  bool resetReleased = false;
  bool executing = false;
  bool unmappedLogged = false;
  bool irq2Pending = false;
  u64 remainder = 0; // in 1/ticks-per-second of a 68000 cycle
  u64 lastTicksPerSecond = 0;
  s64 owedCycles = 0;
  u32 dspCycleAccumulator = 0;
  std::array<std::array<bool, K054539::CHANNELS>, 2> boost{};
  Counters counters;
};

// Builds the section from the 68000 program (as stored, each word's bytes exchanged) and the
// sample ROM; false on a bad ROM size or bad reset vectors.
bool Initialize(std::span<const u8> program, std::span<const u8> samples);
void Shutdown();
// The board's system reset; the 68000 is held in reset again.
void Reset();
bool IsInitialized();
// The host's reset line: 1 released, 0 asserted.
void WriteResetLine(u32 level);
// Brings the section up to the current main-CPU time (around host accesses to the K056800).
void CatchUp();
// Runs the owed 68000 cycles.
void Run();
// One 44.1 kHz stereo sample for the SPU's mix.
void RenderAudio(s32* left, s32* right);
bool DoState(StateWrapper& sw);
// After a load, against the loaded clock: false when the sound CPU owes more cycles than the time
// since its reset granted.
bool CheckLoadedTiming();

const State& GetState();

} // namespace KonamiGQSoundCPU
