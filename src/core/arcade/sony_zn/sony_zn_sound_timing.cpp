#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/ymz280b.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/state_wrapper.h"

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
  timing.hostBase = SoundHostNow();
  timing.clockAtBase = SoundHostTicksPerSecond();
}

u64 AdvanceSoundHostTarget(SoundTiming& timing, u64 now, u64 host_rate, u64 clock)
{
  if (host_rate == 0)
    return timing.hostTarget;
  if (timing.clockAtBase == 0 || now < timing.hostBase)
  {
    timing.hostBase = now;
    timing.hostRemainder = 0;
    timing.clockAtBase = host_rate;
    return timing.hostTarget;
  }
  if (host_rate != timing.clockAtBase)
  {
    timing.hostRemainder = static_cast<u64>(static_cast<unsigned __int128>(host_rate) * timing.hostRemainder /
                                            timing.clockAtBase);
    timing.clockAtBase = host_rate;
  }
  // Wide: hours without a host access overflow 64 bits here.
  const unsigned __int128 ticks =
    static_cast<unsigned __int128>(timing.hostRemainder) + static_cast<unsigned __int128>(now - timing.hostBase) * clock;
  timing.hostBase = now;
  timing.hostTarget += static_cast<u64>(ticks / host_rate);
  timing.hostRemainder = static_cast<u64>(ticks % host_rate);
  return timing.hostTarget;
}

u64 AdvanceSoundAudioTarget(SoundTiming& timing, u64 clock)
{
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

static const char* s_m68k_owner = nullptr;

static u32 AcknowledgeM68KInterrupt(u32)
{
  M68KCore::SetInterruptLevel(0);
  return M68KCore::INT_ACK_AUTOVECTOR;
}

void ClaimM68KCore(const char* owner, const M68KCore::MemoryCallbacks& callbacks)
{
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
  return (u32{image[offset]} << 24) | (u32{image[offset + 1]} << 16) | (u32{image[offset + 2]} << 8) |
         image[offset + 3];
}

bool DoSoundTimingState(StateWrapper& sw, SoundTiming& timing)
{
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
    constexpr s64 bound = static_cast<s64>(SOUND_GRANT_CHUNK);
    if (t.cycleBalance > bound || t.cycleBalance < -bound)
      return false;
    timing = t;
  }
  return true;
}

bool HostFIFO::DoState(StateWrapper& sw)
{
  HostFIFO loaded = *this;
  sw.DoBytes(loaded.data.data(), loaded.data.size());
  sw.Do(&loaded.readPos);
  sw.Do(&loaded.writePos);
  sw.Do(&loaded.count);
  if (sw.HasError())
    return false;
  if (sw.IsReading())
  {
    if (loaded.readPos >= SIZE || loaded.writePos >= SIZE || loaded.count < 0 || loaded.count > static_cast<s32>(SIZE))
      return false;
    *this = loaded;
  }
  return true;
}

} // namespace SonyZN
