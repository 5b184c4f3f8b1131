/*
 * Turns elapsed host ticks and output frames into whole processor cycles for the sound boards,
 * carrying the fractions so that none are lost. A record is based once, then its host and audio
 * targets advance separately while one executed-to mark covers both. Loading a state takes three
 * steps in order: the old note is forgotten, the record is checked and noted, and the note is
 * checked again once the global tick count is loaded. The 68000 core's ownership and the host
 * FIFO's state are also handled here.
 */
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/ymz280b.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

LOG_CHANNEL(SonyZN);

namespace SonyZN {

u64 SoundHostNow()
{
  return TimingEvents::GetGlobalTickCounter();
}

u64 SoundHostTicksPerSecond()
{
  return System::GetTicksPerSecond();
}

void RebaseSoundTiming(SoundTiming& timing)
{
  timing = {};
  // Basing on the present means the first catch-up owes only the time from here on, not the whole
  // tick count so far.
  timing.hostBase = SoundHostNow();
  timing.clockAtBase = SoundHostTicksPerSecond();
}

namespace {

// Sub-clock ticks times host ticks owed at `now` of a based record: its remainder at the host rate of
// now, then the host ticks since its base at the processor's clock. Wide: hours without a host access
// overflow 64 bits.
unsigned __int128 PendingHostTicks(const SoundTiming& timing, u64 now, u64 host_rate, u64 clock)
{
  // The remainder is a fraction of a cycle over the old host rate, so a new rate rescales it: 500
  // of 1,000 becomes 1,000 of 2,000, still half a cycle. Callers rule out a zero clockAtBase and a
  // `now` before the base, since the division and the unsigned subtraction depend on both.
  const u64 remainder =
    (host_rate == timing.clockAtBase) ?
      timing.hostRemainder :
      static_cast<u64>(static_cast<unsigned __int128>(host_rate) * timing.hostRemainder / timing.clockAtBase);
  return remainder + static_cast<unsigned __int128>(now - timing.hostBase) * clock;
}

} // namespace

u64 AdvanceSoundHostTarget(SoundTiming& timing, u64 now, u64 host_rate, u64 clock)
{
  // A zero rate would divide by zero below; the record stays as it was.
  if (host_rate == 0)
    return timing.hostTarget;
  // An unbased record, or a tick count that went backwards, starts again from `now`. No cycles are
  // owed for the gap, and the target keeps its value.
  if (timing.clockAtBase == 0 || now < timing.hostBase)
  {
    timing.hostBase = now;
    timing.hostRemainder = 0;
    timing.clockAtBase = host_rate;
    return timing.hostTarget;
  }
  // This has to come before the base and rate are overwritten, because it measures from the old
  // ones.
  const unsigned __int128 ticks = PendingHostTicks(timing, now, host_rate, clock);
  timing.clockAtBase = host_rate;
  timing.hostBase = now;
  // At 4,000,000 Hz and 33,868,800 host ticks a second, 100 ticks give 400,000,000: 11 whole
  // cycles, with 27,443,200 carried to the next call.
  timing.hostTarget += static_cast<u64>(ticks / host_rate);
  timing.hostRemainder = static_cast<u64>(ticks % host_rate);
  return timing.hostTarget;
}

u64 AdvanceSoundAudioTarget(SoundTiming& timing, u64 clock)
{
  // At 4,000,000 Hz the first frame adds 90 cycles and keeps 31,000; the second reaches 4,031,000,
  // adds 91 and keeps 17,900. The average stays exact.
  timing.audioRemainder += clock;
  timing.audioTarget += timing.audioRemainder / SOUND_OUTPUT_RATE;
  timing.audioRemainder %= SOUND_OUTPUT_RATE;
  return timing.audioTarget;
}

bool CheckSoundROMSize(std::string_view what, size_t size, size_t expected, Error* error)
{
  if (size == expected)
    return true;
  Error::SetStringFmt(error, "{} has size {}; expected {} bytes.", what, size, expected);
  return false;
}

void SetUpSoundYMZ280B(YMZ280B& chip, std::span<const u8> samples, void (*irq)(void*, bool))
{
  chip.SetSampleROM(std::vector<u8>(samples.begin(), samples.end()));
  chip.SetClock(16934400, 88200);
  chip.SetInterruptCallback(irq, nullptr);
  chip.Reset();
}

// Owners are compared by pointer, not by text, so a board must claim and release with the same
// pointer. Null means unclaimed.
static const char* s_m68k_owner = nullptr;

static u32 AcknowledgeM68KInterrupt(u32)
{
  // Dropping the level makes one request serve one interrupt; a level left up could be taken again
  // once the handler returns.
  M68KCore::SetInterruptLevel(0);
  return M68KCore::INT_ACK_AUTOVECTOR;
}

void ClaimM68KCore(const char* owner, const M68KCore::MemoryCallbacks& callbacks)
{
  // The present owner may claim again without releasing first.
  DebugAssert(!s_m68k_owner || s_m68k_owner == owner);
  s_m68k_owner = owner;
  M68KCore::InitTables();
  M68KCore::SetMemoryCallbacks(callbacks);
  M68KCore::SetInterruptAckCallback(AcknowledgeM68KInterrupt);
  M68KCore::SetCPUType(M68KCore::CPU_TYPE_68000);
}

void ReleaseM68KCore(const char* owner)
{
  M68KCore::SetInterruptLevel(0);
  M68KCore::SetMemoryCallbacks({});
  M68KCore::SetInterruptAckCallback(nullptr);
  if (s_m68k_owner == owner)
    s_m68k_owner = nullptr;
}

bool DoM68KState(StateWrapper& sw, const char* marker)
{
  return sw.DoMarker(marker) && M68KCore::DoState(sw) && !sw.HasError();
}

u32 ReadM68KVector(std::span<const u8> image, u32 offset)
{
  // Bytes are big-endian: 00 00 10 00 gives 0x1000. The caller must ensure that offset + 3 lies
  // inside the image.
  return (u32{image[offset]} << 24) | (u32{image[offset + 1]} << 16) | (u32{image[offset + 2]} << 8) |
         image[offset + 3];
}

bool IsReachableSoundTiming(const SoundTiming& t, u64 most_ahead, const char* board, Error* error)
{
  constexpr s64 bound = static_cast<s64>(SOUND_GRANT_CHUNK);
  // Both targets draw on the same executed-to mark, so it is measured against the larger one.
  const u64 target = std::max(t.hostTarget, t.audioTarget);
  const char* fault = nullptr;
  // The first fault found is the one reported. Executed-to below the target is ruled out before
  // the subtraction, which would otherwise wrap around.
  if (t.cycleBalance > bound || t.cycleBalance < -bound)
    fault = "a cycle balance beyond one grant";
  else if (t.audioRemainder >= SOUND_OUTPUT_RATE)
    fault = "an audio remainder of a whole output frame";
  else if (t.clockAtBase > std::numeric_limits<u32>::max())
    fault = "a host clock beyond any tick rate";
  else if (t.clockAtBase == 0 ? t.hostRemainder != 0 : t.hostRemainder >= t.clockAtBase)
    fault = "a host remainder of a whole cycle";
  else if (t.executedTo < target)
    fault = "a target beyond what was granted";
  else if (t.executedTo - target > most_ahead)
    fault = "a grant beyond its targets";
  if (!fault)
    return true;
  const std::string why = fmt::format("sound timing has {} (balance {}, audio remainder {} target {}, host remainder "
                                      "{} target {} base {} clock {}, executed to {}).",
                                      fault, t.cycleBalance, t.audioRemainder, t.audioTarget, t.hostRemainder,
                                      t.hostTarget, t.hostBase, t.clockAtBase, t.executedTo);
  if (error)
    Error::SetStringView(error, why);
  else
    ERROR_LOG("{} state refused: its {}", board, why);
  return false;
}

bool DoSoundTimingState(StateWrapper& sw, SoundTiming& timing, u64 clock, const char* board, Error* error)
{
  // Loading goes into a copy, so a read error or a refused record leaves the caller's timing
  // unchanged.
  SoundTiming t = timing;
  sw.Do(&t.cycleBalance);
  sw.Do(&t.audioRemainder);
  sw.Do(&t.audioTarget);
  sw.Do(&t.hostTarget);
  sw.Do(&t.executedTo);
  sw.Do(&t.hostRemainder);
  sw.Do(&t.hostBase);
  sw.Do(&t.clockAtBase);
  if (sw.HasError())
    return false;
  if (sw.IsReading())
  {
    if (!IsReachableSoundTiming(t, SOUND_GRANT_CHUNK, board, error))
      return false;
    timing = t;
    NoteLoadedSoundTiming(timing, clock, board);
  }
  return true;
}

namespace {

struct LoadedSoundTiming
{
  SoundTiming timing;
  u64 clock = 0;
  // Only the pointer is kept, so the name must outlive the check.
  const char* board = nullptr;
};
// Holds one record at most; a later note replaces an earlier one.
std::optional<LoadedSoundTiming> s_loaded_timing;

} // namespace

void NoteLoadedSoundTiming(const SoundTiming& timing, u64 clock, const char* board)
{
  s_loaded_timing = LoadedSoundTiming{timing, clock, board};
}

void ForgetLoadedSoundTiming()
{
  s_loaded_timing.reset();
}

bool CheckLoadedSoundClock()
{
  // The note is emptied on every path, so a record is checked once and cannot affect a later load.
  const std::optional<LoadedSoundTiming> loaded = std::exchange(s_loaded_timing, std::nullopt);
  if (!loaded)
    return true;
  const SoundTiming& t = loaded->timing;
  const u64 now = SoundHostNow();
  const u64 rate = SoundHostTicksPerSecond();
  // The catch-up bases itself again without owing anything here.
  if (rate == 0 || t.clockAtBase == 0 || now < t.hostBase)
    return true;
  // The same sum as the next catch-up will make, but without moving the record.
  const unsigned __int128 target = t.hostTarget + PendingHostTicks(t, now, rate, loaded->clock) / rate;
  // Audio steps can carry executed-to past the host target; then nothing is owed.
  const unsigned __int128 owed = target > t.executedTo ? target - t.executedTo : 0;
  if (owed <= loaded->clock)
    return true;
  ERROR_LOG("{} state refused: its host catch-up at the loaded tick {} would owe more than a second's {} cycles "
            "(host base {}, target {}, executed to {}).",
            loaded->board, now, loaded->clock, t.hostBase, t.hostTarget, t.executedTo);
  return false;
}

bool HostFIFO::DoState(StateWrapper& sw)
{
  // A refused load leaves the live queue as it was.
  HostFIFO loaded = *this;
  sw.DoBytes(loaded.data.data(), loaded.data.size());
  sw.Do(&loaded.readPos);
  sw.Do(&loaded.writePos);
  sw.Do(&loaded.count);
  if (sw.HasError())
    return false;
  // With read position 1,000 and count 50 the write position must be 1,050 % 1,024 = 26. Equal
  // positions fit both an empty and a full queue, so only the count tells them apart.
  if (sw.IsReading())
  {
    // The write position is always the count past the read position.
    if (loaded.readPos >= SIZE || loaded.writePos >= SIZE || loaded.count < 0 ||
        loaded.count > static_cast<s32>(SIZE) ||
        loaded.writePos != (loaded.readPos + static_cast<u32>(loaded.count)) % SIZE)
    {
      ERROR_LOG("SonyZN host FIFO state refused: read position {}, write position {} and count {} do not agree.",
                loaded.readPos, loaded.writePos, loaded.count);
      return false;
    }
    *this = loaded;
  }
  return true;
}

} // namespace SonyZN
