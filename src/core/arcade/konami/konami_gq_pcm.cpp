/*
 * Keeps the sample RAM in one static array beside a window record that carries its address, a
 * present flag and access counters. Initialize and Reset zero the memory, and the present flag
 * decides whether Reset and sample reads take effect.
 */
#include "core/arcade/konami/konami_gq_pcm.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <array>

LOG_CHANNEL(KonamiGQPCM);

namespace KonamiGQPCM {
namespace {

struct State
{
  BoardHooks::GQPCMRAM window;
  alignas(64) std::array<u8, SIZE> memory;
};

State s_state;

void Clear()
{
  s_state.memory.fill(0);
  s_state.window.read_count = 0;
  s_state.window.write_count = 0;
}

void LogShutdown()
{
  VERBOSE_LOG("KonamiGQ.PCMRAM shutdown active_byte_writes={} active_byte_reads={}", s_state.window.write_count,
              s_state.window.read_count);
}

} // namespace

void Initialize()
{
  if (s_state.window.present)
    LogShutdown();
  Clear();
  s_state.window.data = s_state.memory.data();
  s_state.window.present = true;
  VERBOSE_LOG("KonamiGQ.PCMRAM initialized size={} psx_window='0x1F300000-0x1F5FFFFF' lane_mask='0x00FF00FF'", SIZE);
}

void Shutdown()
{
  if (s_state.window.present)
    LogShutdown();
  Clear();
  s_state.window.present = false;
}

void Reset()
{
  if (!s_state.window.present)
    return;
  Clear();
  VERBOSE_LOG("KonamiGQ.PCMRAM reset size={}", SIZE);
}

bool IsInitialized()
{
  return s_state.window.present;
}

BoardHooks::GQPCMRAM* GetWindow()
{
  // Set here too, so the record points at the memory even when it is fetched before Initialize.
  s_state.window.data = s_state.memory.data();
  return &s_state.window;
}

u8 ReadSampleByte(u32 index)
{
  if (!s_state.window.present || index >= SIZE)
    return 0;
  s_state.window.read_count++;
  return s_state.memory[index];
}

bool DoState(StateWrapper& sw)
{
  // Only the bytes are saved; the counters and the present flag keep their running values.
  sw.DoBytes(s_state.memory.data(), SIZE);
  return !sw.HasError();
}

} // namespace KonamiGQPCM
