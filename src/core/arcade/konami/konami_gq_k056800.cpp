/*
 * Passes bytes between the two CPUs through one shared register set. Host writes fill the command
 * bytes, step the volumes, set the output control or request the interrupt; the sound side reads
 * the commands, writes the replies and switches the interrupt on or off. The counters serve the
 * logs alone, and Initialize must run before reads from either side return register contents.
 */
#include "core/arcade/konami/konami_gq_k056800.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <array>

LOG_CHANNEL(KonamiGQK056800);

namespace KonamiGQK056800 {
namespace {

constexpr u32 HOST_BASE = 0x100000;
constexpr u32 HOST_LAST = HOST_BASE + 0x1F;
constexpr u8 VOLUME_DOWN = 0x35;
constexpr u8 VOLUME_UP = 0xCA;

// Saved fields first, in save-state order.
struct Registers
{
  std::array<u8, 4> command = {};
  std::array<u8, 2> reply = {};
  u8 frontVolume = 0;
  u8 rearVolume = 0;
  // Follows the front volume only when front and rear are equal, so it holds its old level while
  // just one of them has moved.
  u8 appliedVolume = 0;
  u8 outputControl = 0;
  // Lets the first write be logged as a transition even when it writes the value 0 already held.
  bool outputControlWritten = false;
  bool interruptPending = false;
  bool interruptEnabled = false;
};

struct Counters
{
  u32 hostReads = 0;
  u32 hostWrites = 0;
  u32 soundReads = 0;
  u32 soundWrites = 0;
  u32 hostCommands = 0;
  u32 outputControlWrites = 0;
};

struct State
{
  bool initialised = false;
  Registers registers;
  Counters counters;
};

State s_state;

void LogShutdown()
{
  const Registers& r = s_state.registers;
  const Counters& c = s_state.counters;
  VERBOSE_LOG("KonamiGQ.K056800 shutdown host_reads={} host_writes={} sound_reads={} sound_writes={} host_commands={} "
              "interrupt_enabled={} interrupt_pending={} front_volume={} rear_volume={} output_control=0x{:02X} "
              "output_control_writes={}",
              c.hostReads, c.hostWrites, c.soundReads, c.soundWrites, c.hostCommands, r.interruptEnabled,
              r.interruptPending, r.frontVolume, r.rearVolume, r.outputControl, c.outputControlWrites);
}

// One byte lane of a host read: reply registers at indices 0 and 1, 0 elsewhere; odd addresses
// and offsets outside the window read 0 and are not counted.
u32 ReadHostLane(u32 offset)
{
  if (offset > HOST_LAST || (offset & 1))
    return 0;
  s_state.counters.hostReads++;
  // Address bit 4 is not decoded, so the replies repeat: 0x100002 and 0x100012 both give reply 1,
  // while 0x100004 gives 0.
  return (offset & 0xC) ? 0 : s_state.registers.reply[(offset >> 1) & 1];
}

// Moves by one and stops at 0 and 255; other values leave the level alone. With both at 10,
// raising the front gives 11 but the applied volume stays 10 until the rear reaches 11 too.
void StepVolume(u8& volume, u8 value)
{
  if (value == VOLUME_DOWN && volume > 0)
    volume--;
  else if (value == VOLUME_UP && volume < 0xFF)
    volume++;
  Registers& r = s_state.registers;
  if (r.frontVolume == r.rearVolume)
    r.appliedVolume = r.frontVolume;
}

void WriteOutputControl(u8 value, u32 pc)
{
  Registers& r = s_state.registers;
  const bool first = !r.outputControlWritten;
  const u8 old = r.outputControl;
  r.outputControl = value;
  r.outputControlWritten = true;
  s_state.counters.outputControlWrites++;
  // The write has been counted by now; an unchanged value merely skips the log line.
  if (!first && old == value)
    return;
  DEV_LOG("KonamiGQ.K056800 output_control_transition write_index={} first={} old=0x{:02X} new=0x{:02X} "
          "front_volume={} rear_volume={} pc=0x{:08X}",
          s_state.counters.outputControlWrites, first, old, value, r.frontVolume, r.rearVolume, pc);
}

} // namespace

void Initialize()
{
  if (s_state.initialised)
    LogShutdown();
  s_state = {};
  s_state.initialised = true;
  VERBOSE_LOG("KonamiGQ.K056800 initialized host_window='0x1F100000-0x1F10001F' lane_mask='0x00FF00FF' "
              "sound_window='0x400000-0x40001F'");
}

void Shutdown()
{
  if (s_state.initialised)
    LogShutdown();
  s_state = {};
}

void Reset()
{
  if (!s_state.initialised)
    return;
  s_state.registers = {};
  s_state.counters = {};
  VERBOSE_LOG("KonamiGQ.K056800 reset");
}

bool IsInitialized()
{
  return s_state.initialised;
}

const bool* GetInitializedFlag()
{
  return &s_state.initialised;
}

u32 ReadHost(u32 width, u32 offset)
{
  if ((offset & 0xFFFFFFE0u) != HOST_BASE || !s_state.initialised)
    return 0xFFFFFFFFu;
  switch (width)
  {
    case 1:
    case 2:
      return ReadHostLane(offset);
    case 4:
      // The replies 0x12 and 0x34 read as 0x00340012. The second lane may fall behind the window's
      // end, where it reads 0.
      return ReadHostLane(offset) | (ReadHostLane(offset + 2) << 16);
    default:
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ReadHost",
                         "KonamiGQ.K056800 unsupported_host_read_width width={} offset=0x{:06X}", width, offset);
      return 0xFFFFFFFFu;
  }
}

void WriteHost(u32 offset, u32 value, u32 pc)
{
  // The mask keeps bit 0 as well, so odd addresses are ignored along with those outside the
  // window.
  if ((offset & 0xFFFFFFE1u) != HOST_BASE)
    return;
  s_state.counters.hostWrites++;
  Registers& r = s_state.registers;
  const u8 byte = static_cast<u8>(value);
  const u32 index = (offset >> 1) & 7;
  switch (index)
  {
    case 0:
    case 1:
    case 2:
    case 3:
      r.command[index] = byte;
      return;
    case 4:
      StepVolume(r.frontVolume, byte);
      return;
    case 5:
      StepVolume(r.rearVolume, byte);
      return;
    case 6:
      WriteOutputControl(byte, pc);
      return;
    // Index 7 is the doorbell: its byte is not kept, and a request made while the interrupt is
    // disabled is counted but does not become pending later.
    default:
      s_state.counters.hostCommands++;
      if (r.interruptEnabled)
        r.interruptPending = true;
      return;
  }
}

u8 ReadSound(u32 address)
{
  if (!s_state.initialised)
    return 0;
  s_state.counters.soundReads++;
  // Address 0x400003 gives index 1, the second command byte.
  const u32 index = (address >> 1) & 7;
  return (index < 4) ? s_state.registers.command[index] : 0;
}

void WriteSound(u32 index, u8 value)
{
  if (!s_state.initialised)
    return;
  s_state.counters.soundWrites++;
  Registers& r = s_state.registers;
  if (index < 2)
  {
    r.reply[index] = value;
  }
  else if (index == 4)
  {
    r.interruptEnabled = (value & 1) != 0;
    // Clearing the enable bit also withdraws a pending interrupt; enabling it again does not bring
    // that request back.
    if (!r.interruptEnabled)
      r.interruptPending = false;
  }
}

u8 GetAppliedVolume()
{
  return s_state.registers.appliedVolume;
}

bool IsInterruptPending()
{
  return s_state.initialised && s_state.registers.interruptPending;
}

bool DoState(StateWrapper& sw)
{
  Registers& r = s_state.registers;
  // The order of these calls is the save-state layout. The counters are left out.
  sw.DoBytes(r.command.data(), r.command.size());
  sw.DoBytes(r.reply.data(), r.reply.size());
  for (u8* field : {&r.frontVolume, &r.rearVolume, &r.appliedVolume, &r.outputControl})
    sw.Do(field);
  for (bool* field : {&r.outputControlWritten, &r.interruptPending, &r.interruptEnabled})
    sw.Do(field);
  return !sw.HasError();
}

} // namespace KonamiGQK056800
