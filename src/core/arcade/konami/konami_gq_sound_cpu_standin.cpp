// The GQ sound section is not part of this build yet: it accepts ROMs of the board's sizes, never
// runs, and its save-state part holds its markers only.
#include "core/arcade/konami/konami_gq_sound_cpu.h"

#include "common/log.h"
#include "common/state_wrapper.h"

LOG_CHANNEL(KonamiGQSoundCPU);

namespace KonamiGQSoundCPU {
namespace {

constexpr size_t ROM_SIZE = 0x80000;

bool s_initialised = false;

} // namespace

bool Initialize(std::span<const u8> program, std::span<const u8> samples)
{
  Shutdown();
  if (program.size() != ROM_SIZE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Initialize",
                       "KonamiGQ.SoundCPU initialization_failed reason='invalid_rom_size' expected={} actual={}",
                       ROM_SIZE, program.size());
    return false;
  }
  if (samples.size() != ROM_SIZE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Initialize",
                       "KonamiGQ.SoundCPU initialization_failed reason='invalid_pcm_rom_size' expected={} actual={}",
                       ROM_SIZE, samples.size());
    return false;
  }
  s_initialised = true;
  return true;
}

void Shutdown()
{
  s_initialised = false;
}

void Reset()
{
}

bool IsInitialized()
{
  return s_initialised;
}

void CatchUp()
{
}

void WriteResetLine(u32)
{
}

bool DoState(StateWrapper& sw)
{
  if (!s_initialised)
    return false;
  for (const char* marker : {"GQSoundCPU", "GQTMS57002", "GQ68000"})
  {
    if (!sw.DoMarker(marker))
      return false;
  }
  return !sw.HasError();
}

} // namespace KonamiGQSoundCPU
