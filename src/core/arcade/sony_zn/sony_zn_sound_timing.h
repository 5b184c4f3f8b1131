// The catch-up of the ZN sound boards' sub-processors: a board's processor runs only when the
// host touches the board or the SPU asks for a sample, and then exactly up to that moment.
#pragma once

#include "core/cpu-cores/m68000_core.h"
#include "core/cpu-cores/z80_core.h"

#include "common/types.h"

#include <array>
#include <span>
#include <string_view>

class Error;
class StateWrapper;
class YMZ280B;

namespace SonyZN {

inline constexpr u64 SOUND_GRANT_CHUNK = 0x1000000;
inline constexpr u64 SOUND_OUTPUT_RATE = 44100;

struct SoundTiming
{
  s64 cycleBalance = 0;   // granted and not yet executed; negative after an overrun
  u64 audioRemainder = 0; // below 44,100 after an audio step
  u64 audioTarget = 0;    // cycles owed up to the audio time
  u64 hostTarget = 0;     // cycles owed up to the host time
  u64 executedTo = 0;     // the highest target granted so far
  u64 hostRemainder = 0;  // sub-clock ticks times host ticks not yet whole cycles
  u64 hostBase = 0;       // host tick count at the last host catch-up
  u64 clockAtBase = 0;    // host ticks per second then; 0 = not based yet
};

// The host tick count and rate the catch-up measures against.
u64 SoundHostNow();
u64 SoundHostTicksPerSecond();

// Clears the record and bases it on the current host time.
void RebaseSoundTiming(SoundTiming& timing);

// Moves the host target up to `now` (host ticks at `host_rate` per second) for a processor of
// `clock` Hz, and returns it.
u64 AdvanceSoundHostTarget(SoundTiming& timing, u64 now, u64 host_rate, u64 clock);
// Adds one output frame of audio time to the audio target, and returns it.
u64 AdvanceSoundAudioTarget(SoundTiming& timing, u64 clock);

// The cycles a target owes beyond what was granted; executed-to moves up to it.
inline u64 TakeSoundCyclesOwed(SoundTiming& timing, u64 target)
{
  if (target <= timing.executedTo)
    return 0;
  const u64 owed = target - timing.executedTo;
  timing.executedTo = target;
  return owed;
}

// Fails with "{what} has size {}; expected {} bytes." unless the image has the expected size.
bool CheckSoundROMSize(std::string_view what, size_t size, size_t expected, Error* error);

// The YMZ280B of the Atlus and Tecmo boards: 16.9344 MHz, 88.2 kHz, its own copy of the samples.
void SetUpSoundYMZ280B(YMZ280B& chip, std::span<const u8> samples, void (*irq)(void*, bool));

// Fresh Z80 registers whose hooks forward to the board's own memory and port functions.
template<u8 (*Read)(u16), void (*Write)(u16, u8), u8 (*In)(u16), void (*Out)(u16, u8)>
void ResetZ80WithHooks(Z80Core::Context& z80)
{
  z80 = {};
  z80.read_memory = [](void*, u16 address) { return Read(address); };
  z80.write_memory = [](void*, u16 address, u8 value) { Write(address, value); };
  z80.read_port = [](void*, u16 port) { return In(port); };
  z80.write_port = [](void*, u16 port, u8 value) { Out(port, value); };
  Z80Core::Reset(&z80);
}

// The 68000 core has one process-wide context: the board that claims it owns it until it
// releases it (checked in debug builds). Claiming installs the board's memory callbacks and an
// acknowledge that drops the input level and takes the autovector; releasing removes them.
void ClaimM68KCore(const char* owner, const M68KCore::MemoryCallbacks& callbacks);
void ReleaseM68KCore(const char* owner);

// The reset vectors at the start of a 68000 image: SP from bytes 0-3, PC from 4-7.
u32 ReadM68KVector(std::span<const u8> image, u32 offset);

// A record the board can reach: the audio remainder below 44,100, a clock at base the host can run
// at (its tick rate is 32-bit) with the host remainder below it, the balance within one chunk either
// way, and executed-to at the larger target or at most `most_ahead` cycles past it. Why a record is
// refused goes to `error` where one is given, to the log otherwise.
bool IsReachableSoundTiming(const SoundTiming& timing, u64 most_ahead, const char* board, Error* error = nullptr);

// The eight fields, balance first. A loaded record the board cannot reach is refused (the boards
// that run only to their targets leave executed-to at the larger one; a chunk past it is let
// through); the one taken is noted for the check against the loaded clock.
bool DoSoundTimingState(StateWrapper& sw, SoundTiming& timing, u64 clock, const char* board, Error* error = nullptr);

// The schedule loads after the board, so a loaded record is checked against the loaded clock once
// the whole state is in: the host time since the last catch-up must not owe the processor more than
// a second of its `clock` beyond what was granted (the audio step keeps executed-to within the SPU's
// batch of the host time). The ZN board forgets the note as its load begins and checks it after.
void NoteLoadedSoundTiming(const SoundTiming& timing, u64 clock, const char* board);
void ForgetLoadedSoundTiming();
bool CheckLoadedSoundClock();

// Grants `cycles` in chunks; `step(balance)` runs the processor (and its clocked chip) once
// and returns the cycles it used, 0 ending the chunk.
template<typename Step>
void GrantSoundCycles(SoundTiming& timing, u64 cycles, Step&& step)
{
  while (cycles != 0)
  {
    const u64 chunk = cycles < SOUND_GRANT_CHUNK ? cycles : SOUND_GRANT_CHUNK;
    cycles -= chunk;
    timing.cycleBalance += static_cast<s64>(chunk);
    while (timing.cycleBalance > 0)
    {
      const u32 used = step(timing.cycleBalance);
      if (used == 0)
        break;
      timing.cycleBalance -= static_cast<s64>(used);
    }
  }
}

// The host target up to the current host time.
inline u64 AdvanceSoundHostTargetToNow(SoundTiming& timing, u64 clock)
{
  return AdvanceSoundHostTarget(timing, SoundHostNow(), SoundHostTicksPerSecond(), clock);
}

// Runs the processor up to a target in its own cycles.
template<typename Step>
void RunSoundTo(SoundTiming& timing, u64 target, Step&& step)
{
  GrantSoundCycles(timing, TakeSoundCyclesOwed(timing, target), step);
}

// The start of every board's output: nothing on a null pointer, else silence; true when the board
// runs and makes its pair.
inline bool BeginSoundOutput(s32* left, s32* right, bool running)
{
  if (!left || !right)
    return false;
  *left = *right = 0;
  return running;
}

// The latest-pair output of a board whose chip is clocked from its processor: nothing on a null
// pointer, silence while stopped, else one audio step and the chip's latest frame.
template<typename Step, typename Chip>
void RenderSoundLatestPair(s32* left, s32* right, bool running, SoundTiming& timing, u64 clock, Step&& step,
                           const Chip& chip)
{
  if (!BeginSoundOutput(left, right, running))
    return;
  RunSoundTo(timing, AdvanceSoundAudioTarget(timing, clock), step);
  *left = chip.GetLeftOutput();
  *right = chip.GetRightOutput();
}

// The 68000 boards' word and long accesses that split into smaller ones, high part first.
template<void (*Write8)(u32, u32)>
void WriteM68KWordAsBytes(u32 address, u32 value)
{
  Write8(address, value >> 8);
  Write8(address + 1, value);
}
template<u32 (*Read16)(u32)>
u32 ReadM68KLongAsWords(u32 address)
{
  const u32 high = Read16(address);
  return (high << 16) | Read16(address + 2);
}
template<void (*Write16)(u32, u32)>
void WriteM68KLongAsWords(u32 address, u32 value)
{
  Write16(address, value >> 16);
  Write16(address + 2, value & 0xFFFF);
}

// A 68000 board's closing save-state section: its marker, then the core's context.
bool DoM68KState(StateWrapper& sw, const char* marker);

// The Tecmo boards' 1024-byte byte queues between the host and their Z80 (IDT7202).
struct HostFIFO
{
  static constexpr u32 SIZE = 1024;

  std::array<u8, SIZE> data{};
  u32 readPos = 0;
  u32 writePos = 0;
  s32 count = 0;

  bool Full() const { return count >= static_cast<s32>(SIZE); }
  void Push(u8 value)
  {
    data[writePos] = value;
    writePos = (writePos + 1) % SIZE;
    count++;
  }
  // 0xFF when empty.
  u8 Pop()
  {
    if (count <= 0)
      return 0xFF;
    const u8 value = data[readPos];
    readPos = (readPos + 1) % SIZE;
    count--;
    return value;
  }
  // Data, both positions and the count; a loaded queue out of range, or whose write position is not
  // the count past its read position, is refused.
  bool DoState(StateWrapper& sw);
};

} // namespace SonyZN
