/*
 * Runs a sound 68000 with two K054539 chips and a TMS57002 DSP, and hands out their mix as 44100
 * Hz samples. Elapsed scheduler ticks become owed 68000 cycles, which Run spends in slices; the
 * cycles actually used then drive the frames, the DSP and the timer. Finished frames wait in a
 * ring queue, and RenderAudio interpolates between two of them. Everything shares s_state, so a
 * slice in progress blocks another Run. Initialize must come first, and no slice runs until
 * WriteResetLine releases the reset.
 */
#include "core/arcade/konami/konami_gq_sound_cpu.h"
#include "core/arcade/konami/konami_gq_k056800.h"
#include "core/arcade/konami/konami_gq_pcm.h"

#include "core/cpu-cores/m68000_core.h"
#include "core/cpu-cores/tms57002.h"
#include "core/machine_clock.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>
#include <limits>

LOG_CHANNEL(KonamiGQSoundCPU);

namespace KonamiGQSoundCPU {
namespace {

constexpr u32 CPU_CLOCK = 8000000;
constexpr u32 DSP_CLOCK = 24000000;
// 24 MHz over 8 MHz: a slice of 100 CPU cycles brings 300 DSP cycles.
constexpr u32 DSP_CYCLES_PER_CPU_CYCLE = 3;
// RenderAudio measures its position between two frames in 1/44100 steps and adds FRAME_RATE per
// sample, so the 48000:44100 ratio stays exact in integers and cannot drift.
constexpr u64 OUTPUT_RATE = 44100;
constexpr u64 FRAME_RATE = 48000;
constexpr u32 PCM_RAM_END = KonamiGQPCM::SAMPLE_BASE + KonamiGQPCM::SIZE;
constexpr u32 TIMER_UNITS_PER_TOGGLE = 24000000;
constexpr u32 DSP_EXTERNAL_RAM_SIZE = 0x40000;
// 10^(8/20): the DSP's return into the chips' external input.
constexpr double EXTERNAL_GAIN = 2.51188643150958;

// Start addresses the compatibility boost rules know.
constexpr u32 STRONG_BOOST_STARTS[] = {0x16EA89, 0x18CE29};
constexpr u32 MEDIUM_BOOST_STARTS[] = {0x140000, 0x14A78E, 0x15D257};
// Starts for which KeyOn leaves the boost flag off. The strong and medium lists are repeated here
// because ApplyBoost consults them for chip 1 only; an address added to them must also be added
// here if chip 0 is to stay unboosted for it.
constexpr u32 UNBOOSTED_STARTS[] = {0x16EA89, 0x18CE29, 0x140000, 0x14A78E, 0x15D257, 0x0427DD, 0x120000, 0x1E1049};
constexpr u32 BOOST_PC = 0x5826;
// Gains in 4096ths: 9192 is about 2.24 times, 6500 about 1.59 and 5157 about 1.26.
constexpr s64 STRONG_BOOST = 9192, MEDIUM_BOOST = 6500, FLAG_BOOST = 5157;

// This address selects K056800 register 1, as (3 >> 1) & 7 = 1. A write to it also ends the
// running slice.
constexpr u32 REPLY_1 = 0x400003;

// The single instance behind every function here, including the plain function pointers given to
// the CPU core, the chips and the timing event, which carry no context of their own.
State s_state;

template<size_t N>
bool Contains(const u32 (&list)[N], u32 value)
{
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Dereferences without a check, so callers must know that Initialize has allocated the memory.
Memory& Mem()
{
  return *s_state.memory;
}

// Builds the 24-bit start from the mirror, low byte first: bytes 89 EA 16 give 0x16EA89. The
// mirror holds what the program last wrote, so this reads no chip register.
u32 StartAddress(u32 chip, u32 channel)
{
  const u8* bytes = &Mem().mirrors[chip][channel * 0x20 + 0x0C];
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16);
}

bool EventActive()
{
  return s_state.event && s_state.event->IsActive();
}

// Runs the scheduler callback for the time elapsed, then the owed cycles, unless a slice runs.
void CatchUpNow()
{
  // The executing test stops a request made from inside a slice from entering the CPU core a
  // second time.
  if (!s_state.initialized || !s_state.resetReleased || s_state.executing || !EventActive())
    return;
  s_state.event->InvokeEarly(true);
  // The callback has already called Run, but a reply write may have cut that short. This second
  // call goes on with the cycles still owed, and returns at once if there are none.
  Run();
}

// The core takes a single level, so the timer's IRQ2 hides the K056800's level 1 until
// WriteControl clears it. Run calls this on both sides of a slice, as either source can change in
// between.
void UpdateInterruptLevel()
{
  u32 level = 0;
  if (s_state.irq2Pending)
    level = 2;
  else if (KonamiGQK056800::IsInterruptPending())
    level = 1;
  M68KCore::SetInterruptLevel(level);
}

void PulseReset()
{
  M68KCore::PulseReset();
  s_state.counters.resetPulses++;
  DEV_LOG("KonamiGQ.SoundCPU reset_pulsed index={} sp=0x{:06X} pc=0x{:06X}", s_state.counters.resetPulses,
          M68KCore::GetSP(), M68KCore::GetPC());
}

// Old queue entries need no clearing, since a count of zero makes them unreachable. Dropping
// primed makes RenderAudio fetch a new pair of frames instead of interpolating from sound made
// before the reset.
void ResetAudioOutput()
{
  s_state.queueHead = 0;
  s_state.queueCount = 0;
  s_state.frameA = {};
  s_state.frameB = {};
  s_state.phase = 0;
  s_state.primed = false;
}

// The head is the oldest frame and the count gives the write position. When the ring is full the
// oldest frame is dropped, so the delay stays bounded if nobody collects audio.
void PushFrame(const OutputFrame& frame)
{
  if (s_state.queueCount == QUEUE_LIMIT)
  {
    s_state.queueHead = (s_state.queueHead + 1) % QUEUE_LIMIT;
    s_state.queueCount--;
  }
  Mem().queue[(s_state.queueHead + s_state.queueCount) % QUEUE_LIMIT] = frame;
  s_state.queueCount++;
}

// On an empty queue the caller's frame is left untouched; RenderAudio relies on that to hold the
// last sample.
bool PopFrame(OutputFrame* frame)
{
  if (s_state.queueCount == 0)
    return false;
  *frame = Mem().queue[s_state.queueHead];
  s_state.queueHead = (s_state.queueHead + 1) % QUEUE_LIMIT;
  s_state.queueCount--;
  return true;
}

void LogUnmapped(const char* operation, u32 address, u32 value)
{
  // Only the first unmapped access since initialisation or Reset is logged, which keeps a polling
  // loop from flooding the log. The counters still record the later ones.
  if (s_state.unmappedLogged)
    return;
  s_state.unmappedLogged = true;
  DEV_LOG("KonamiGQ.SoundCPU first_unmapped_access operation='{}' address=0x{:06X} value=0x{:08X} pc=0x{:06X}",
          operation, address, value, M68KCore::GetPC());
}

u8 UnmappedRead(u32 address)
{
  s_state.counters.unmappedReads++;
  LogUnmapped("read", address, 0);
  return 0xFF;
}

void UnmappedWrite(u32 address, u8 value)
{
  s_state.counters.unmappedWrites++;
  LogUnmapped("write", address, value);
}

// The chips' sample space: the sample ROM, then the PCM RAM.
u8 ReadSampleByte(u32 address)
{
  if (address < ROM_SIZE)
  {
    s_state.counters.sampleROMReads++;
    return s_state.sampleROM[address];
  }
  if (address < PCM_RAM_END)
  {
    s_state.counters.pcmRAMReads++;
    // Reads as silence until the PCM RAM exists. The subtraction relies on SAMPLE_BASE not lying
    // above ROM_SIZE, otherwise it would wrap.
    return KonamiGQPCM::IsInitialized() ? KonamiGQPCM::ReadSampleByte(address - KonamiGQPCM::SAMPLE_BASE) : 0;
  }
  s_state.counters.unmappedDataReads++;
  return 0xFF;
}

// ---- K054539 registers ----

u8 ReadChipRegister(u32 chip, u32 reg)
{
  s_state.counters.chipReads++;
  if (reg != 0x22D)
    return Mem().chips[chip].ReadRegister(reg);
  // The data port answers only while bit 4 of the global control is set; otherwise the read gives
  // 0 and the pointer stays put.
  if (!(Mem().mirrors[chip][0x22F] & 0x10))
    return 0;
  const u8 value = Mem().chips[chip].ReadDataPort();
  // Follows the port position in step with the accesses, wrapping at 128 KiB: 0x1FFFF is followed
  // by 0.
  s_state.portPointers[chip] = (s_state.portPointers[chip] + 1) & 0x1FFFF;
  s_state.counters.dataReads++;
  if (s_state.portSelects[chip] == 0x80)
    s_state.counters.reverbReads++;
  return value;
}

// Decides the flag boost once, at the moment of key-on, from the address of the code that does it
// and the channel's start. Channels whose bit is clear in value keep their flag, so a later key-on
// of another channel does not disturb them.
void KeyOn(u32 chip, u8 value)
{
  std::array<bool, K054539::CHANNELS>& boost = s_state.boost[chip];
  const bool from_boost_pc = (M68KCore::GetPC() == BOOST_PC);
  for (u32 c = 0; c < K054539::CHANNELS; c++)
  {
    if (value & (1u << c))
      boost[c] = from_boost_pc && !Contains(UNBOOSTED_STARTS, StartAddress(chip, c));
  }
}

void WriteChipRegister(u32 chip, u32 reg, u8 value)
{
  std::array<u8, MIRROR_SIZE>& mirror = Mem().mirrors[chip];
  // The mirror must be updated before the switch, because KeyOn, the timer and the data port take
  // their settings from it and not from the chip.
  mirror[reg] = value;
  Mem().chips[chip].WriteRegister(reg, value);
  s_state.counters.chipWrites++;
  switch (reg)
  {
    case 0x214:
      // Key-on sets bits and key-off clears them, so the mirrored 0x22C tracks the keyed channels:
      // 0x01 with a key-on of 0x06 becomes 0x07, and a key-off of 0x02 then leaves 0x05.
      mirror[0x22C] |= value;
      KeyOn(chip, value);
      break;
    case 0x215:
      mirror[0x22C] &= static_cast<u8>(~value);
      for (u32 c = 0; c < K054539::CHANNELS; c++)
      {
        if (value & (1u << c))
          s_state.boost[chip][c] = false;
      }
      break;
    case 0x227:
    {
      // Any write to the rate register, even of the same value, restarts the timer from a low
      // output and an empty accumulator.
      s_state.timerConfigured[chip] = true;
      s_state.timerAccumulators[chip] = 0;
      s_state.timerLevels[chip] = 0;
      // The output in full periods a second; the callback rate is twice that, as one period has
      // two toggles. For value 0 this is 38 * 18432000 / 5529600 = 126.67, in line with
      // AdvanceTimer.
      const double output = (value + 38) * 18432000.0 / 5529600.0;
      DEV_LOG("KonamiGQ.SoundCPU K054539_timer_configured chip={} register_value=0x{:02X} callback_hz={:.6f} "
              "output_hz={:.6f}",
              chip + 1, value, output * 2.0, output);
      break;
    }
    case 0x22D:
      s_state.portPointers[chip] = (s_state.portPointers[chip] + 1) & 0x1FFFF;
      s_state.counters.dataWrites++;
      if (s_state.portSelects[chip] == 0x80)
        s_state.counters.reverbWrites++;
      break;
    case 0x22E:
      s_state.portSelects[chip] = value;
      s_state.portPointers[chip] = 0;
      break;
    case 0x22F:
      // Disabling the timer output forces it low, so the first toggle after enabling it again
      // counts as a rising edge.
      if (!(value & 0x20))
        s_state.timerLevels[chip] = 0;
      DEV_LOG("KonamiGQ.SoundCPU K054539_global_control chip={} value=0x{:02X} pcm_enabled={} timer_output_enabled={}",
              chip + 1, value, value & 1, (value >> 5) & 1);
      break;
    default:
      break;
  }
}

// ---- DSP and control ----

u8 ReadDSPStatus()
{
  s_state.counters.dspReads++;
  const TMS57002* dsp = s_state.dsp.get();
  // 5 is what an idle DSP reports: no host data (4), program counter at zero, update queue empty
  // (1).
  if (!dsp)
    return 5;
  // Bit 2 is inverted: it is set while there is no host data to fetch.
  return static_cast<u8>((dsp->IsHostDataReady() ? 0 : 4) | (dsp->IsPcNonZero() ? 2 : 0) |
                         (dsp->IsUpdateQueueEmpty() ? 1 : 0));
}

void WriteControl(u8 value)
{
  s_state.counters.dspWrites++;
  // Clearing bit 0 is the program's acknowledgement of IRQ2. The level is lowered here and not
  // just at the end of the slice, or the 68000 would take the same interrupt again as soon as its
  // handler returned.
  if (!(value & 1) && s_state.irq2Pending)
  {
    s_state.irq2Pending = false;
    s_state.counters.irq2Clears++;
    M68KCore::SetInterruptLevel(KonamiGQK056800::IsInterruptPending() ? 1 : 0);
  }
  s_state.control = value;
  TMS57002& dsp = *s_state.dsp;
  // Both load lines are active low in the register, while bit 4 goes to the reset line unchanged
  // and 1 lets the DSP run. 0x1C thus means running with neither load line asserted; 0x00 means
  // held in reset with both asserted.
  dsp.SetProgramLoadLine((value & 0x04) == 0);
  dsp.SetCoefficientLoadLine((value & 0x08) == 0);
  dsp.SetResetLine((value >> 4) & 1);
}

// ---- 68000 map ----

u32 ReadByte(u32 address)
{
  address &= 0xFFFFFF;
  if (address < ROM_SIZE)
    return s_state.programROM[address];
  if (address >= 0x100000 && address < 0x100000 + WORK_RAM_SIZE)
    return Mem().workRAM[address - 0x100000];
  // The two chips are interleaved by byte: 0x20045A is register 0x22D of chip 0, and 0x20045B the
  // same register of chip 1.
  if (address >= 0x200000 && address <= 0x2004FF)
    return ReadChipRegister(address & 1, (address - 0x200000) >> 1);
  if (address == 0x300001)
  {
    s_state.counters.dspReads++;
    // An empty host port reads as 0xFF; ReadDSPStatus lets the program tell that apart from real
    // data.
    return s_state.dsp->ReadHostData().value_or(0xFF);
  }
  if (address >= 0x400000 && address <= 0x40001F)
    return (address & 1) ? KonamiGQK056800::ReadSound(address) : 0xFF;
  if (address == 0x500000)
    return 0;
  if (address == 0x500001)
    return ReadDSPStatus();
  if (address == 0x580000 || address == 0x580001)
    return 0xFF;
  return UnmappedRead(address);
}

void WriteByte(u32 address, u32 value32)
{
  address &= 0xFFFFFF;
  const u8 value = static_cast<u8>(value32);
  // The program ROM has no case here, so a write to it ends up counted as unmapped.
  if (address >= 0x100000 && address < 0x100000 + WORK_RAM_SIZE)
  {
    Mem().workRAM[address - 0x100000] = value;
    return;
  }
  if (address >= 0x200000 && address <= 0x2004FF)
  {
    WriteChipRegister(address & 1, (address - 0x200000) >> 1, value);
    return;
  }
  if (address == 0x300001)
  {
    s_state.counters.dspWrites++;
    s_state.dsp->WriteHostData(value);
    return;
  }
  if (address >= 0x400000 && address <= 0x40001F)
  {
    if (!(address & 1))
      return;
    KonamiGQK056800::WriteSound(((address - 0x400000) >> 1) & 7, value);
    // Ending the slice hands control back soon after the reply, so the reader need not wait for
    // the whole slice. With 1000 cycles owed and 300 used, the other 700 stay owed for the next
    // Run.
    if (address == REPLY_1 && s_state.executing)
      M68KCore::EndSlice();
    return;
  }
  if (address == 0x500001)
  {
    WriteControl(value);
    return;
  }
  if (address == 0x580001)
  {
    s_state.latch580000 = value;
    return;
  }
  if (address == 0x500000 || address == 0x580000)
    return;
  UnmappedWrite(address, value);
}

// Program fetches stay inside the ROM or the work RAM; both are read directly.
const u8* DirectWord(u32 address)
{
  address &= 0xFFFFFF;
  // Testing address + 1 keeps both bytes of the word in range. A word that straddles the end of a
  // region goes through ReadByte instead, one byte at a time.
  if (address + 1 < ROM_SIZE)
    return &s_state.programROM[address];
  if (address >= 0x100000 && address + 1 < 0x100000 + WORK_RAM_SIZE)
    return &Mem().workRAM[address - 0x100000];
  return nullptr;
}

u32 Read8(u32 address)
{
  return ReadByte(address);
}

u32 Read16(u32 address)
{
  // Bytes lie in big-endian order in both memories. Registers take the slow path, high byte first,
  // so one word read at 0x200000 reads chip 0 and then chip 1, with the side effects of both.
  if (const u8* bytes = DirectWord(address))
    return (bytes[0] << 8) | bytes[1];
  return (ReadByte(address) << 8) | ReadByte(address + 1);
}

u32 Read32(u32 address)
{
  return (Read16(address) << 16) | Read16(address + 2);
}

void Write8(u32 address, u32 value)
{
  WriteByte(address, value);
}

void Write16(u32 address, u32 value)
{
  // The high byte goes first, as in Read16; the order matters where a word covers two registers.
  // WriteByte cuts each value down to eight bits.
  WriteByte(address, value >> 8);
  WriteByte(address + 1, value);
}

void Write32(u32 address, u32 value)
{
  Write16(address, value >> 16);
  Write16(address + 2, value);
}

void InstallCallbacks()
{
  M68KCore::MemoryCallbacks callbacks;
  callbacks.read8 = &Read8;
  callbacks.read16 = &Read16;
  callbacks.read32 = &Read32;
  callbacks.write8 = &Write8;
  callbacks.write16 = &Write16;
  callbacks.write32 = &Write32;
  M68KCore::SetMemoryCallbacks(callbacks);
  // No acknowledge hook is needed, as IRQ2 is withdrawn by the program's own write to 0x500001.
  M68KCore::SetInterruptAckCallback(nullptr);
}

// ---- frames ----

void ApplyBoost(u32 chip, K054539::Output& out)
{
  // Asks the chip itself which channels sound, since a sample can end without a key-off. Going
  // past ReadChipRegister keeps this out of the program's read counters.
  const u8 playing = Mem().chips[chip].ReadRegister(0x22C);
  for (u32 c = 0; c < K054539::CHANNELS; c++)
  {
    if (!(playing & (1u << c)))
      continue;
    s64 g = 0;
    if (chip == 1)
    {
      // The start is looked up for every frame, so these gains follow a rewritten start address,
      // while the flag boost stays as KeyOn left it.
      const u32 start = StartAddress(chip, c);
      if (Contains(STRONG_BOOST_STARTS, start))
        g = STRONG_BOOST;
      else if (Contains(MEDIUM_BOOST_STARTS, start))
        g = MEDIUM_BOOST;
    }
    // The flag is only a fallback, so the gains do not multiply.
    if (g == 0 && s_state.boost[chip][c])
      g = FLAG_BOOST;
    if (g == 0)
      continue;
    const auto scale = [g](s32 v) { return static_cast<s32>(static_cast<s64>(v) * g / 4096); };
    const s32 left = scale(out.channel_left[c]);
    const s32 right = scale(out.channel_right[c]);
    // Only the difference is added, because the mix already contains the unscaled channel. A left
    // value of 1000 with FLAG_BOOST becomes 1259, so the mix grows by 259.
    out.main_left += left - out.channel_left[c];
    out.main_right += right - out.channel_right[c];
    out.channel_left[c] = left;
    out.channel_right[c] = right;
    out.latch_level[c] = scale(out.latch_level[c]);
    out.latch_pan[c] = scale(out.latch_pan[c]);
  }
}

// Chip 1's level- and pan-weighted data-latch sums of the type-3 channels, wrapped to 16 bits.
std::pair<s32, s32> DataLatchSums(const K054539::Output& out)
{
  s32 level = 0, pan = 0;
  for (u32 c = 0; c < K054539::CHANNELS; c++)
  {
    if (!out.latch_valid[c] || out.latch_type[c] != 3)
      continue;
    // Wraps after each addition instead of clipping: 30000 + 10000 comes out as -25536.
    level = static_cast<s16>(static_cast<u16>(level + out.latch_level[c]));
    pan = static_cast<s16>(static_cast<u16>(pan + out.latch_pan[c]));
  }
  return {level, pan};
}

void ProduceFrame()
{
  Memory& memory = Mem();
  TMS57002& dsp = *s_state.dsp;
  const bool dsp_running = (dsp.m_resetLine == 1);
  for (u32 chip = 0; chip < 2; chip++)
  {
    // These are the outputs of the DSP's previous Execute, as the current frame's sends are handed
    // over only after rendering. The effect return is therefore one frame late, and a DSP held in
    // reset returns silence.
    if (dsp_running)
      memory.chips[chip].SetExternalInput(dsp.GetSerialOutput16(chip * 2), dsp.GetSerialOutput16(chip * 2 + 1));
    else
      memory.chips[chip].SetExternalInput(0, 0);
  }

  std::array<K054539::Output, 2> out;
  for (u32 chip = 0; chip < 2; chip++)
  {
    memory.chips[chip].Render(out[chip], EXTERNAL_GAIN);
    ApplyBoost(chip, out[chip]);
  }

  const s64 volume = KonamiGQK056800::GetAppliedVolume();
  // A volume of 256 means a gain of 4. The sum is taken in 64 bits and divided before the final
  // multiplication: 1000 at volume 128 gives 500 and then 2000.
  const auto mix = [volume](s32 a, s32 b) { return static_cast<s32>((static_cast<s64>(a) + b) * volume / 256 * 4); };
  const OutputFrame frame{mix(out[0].main_left, out[1].main_left), mix(out[0].main_right, out[1].main_right)};

  if (dsp_running)
  {
    const auto [level, pan] = DataLatchSums(out[1]);
    dsp.SetSerialInput(0, out[0].send_left);
    dsp.SetSerialInput(1, out[0].send_right);
    dsp.SetSerialInput(2, level / 2);
    dsp.SetSerialInput(3, pan / 2);
    // Bit 5 of the control register gates the sync only; without it the DSP still gets its inputs
    // and its cycles.
    if (s_state.control & 0x20)
    {
      dsp.Sync();
      s_state.counters.dspSyncs++;
    }
    dsp.Execute(DSP_CYCLES_PER_FRAME);
  }
  PushFrame(frame);
}

// Chip 0's timer output over n 68000 cycles; its rising edges raise IRQ2 while enabled.
void AdvanceTimer(u32 cycles)
{
  // The timer stands still until the program first writes its rate register.
  if (!s_state.timerConfigured[0])
    return;
  const std::array<u8, MIRROR_SIZE>& mirror = Mem().mirrors[0];
  u64& acc = s_state.timerAccumulators[0];
  acc += (static_cast<u64>(mirror[0x227]) * 20 + 760) * cycles;
  const u64 toggles = acc / TIMER_UNITS_PER_TOGGLE;
  // The part of a toggle left over is carried on even with the output disabled; only the whole
  // toggles are then discarded.
  acc %= TIMER_UNITS_PER_TOGGLE;
  if (toggles == 0 || !(mirror[0x22F] & 0x20))
    return;
  u8& level = s_state.timerLevels[0];
  // Toggles alternate, so half of them rise, and an odd one rises only from low. Three toggles
  // from level 0 give two rising edges and end at 1; from level 1 they give one and end at 0.
  const u64 rising = (level == 1) ? toggles / 2 : (toggles + 1) / 2;
  level ^= static_cast<u8>(toggles & 1);
  s_state.counters.timerToggles += toggles;
  s_state.counters.timerRisingEdges += rising;
  // Several edges in one slice merge into a single pending interrupt, and edges that come while it
  // is pending or disabled are lost. The CPU sees it at the start of the next slice at the
  // earliest.
  if (rising > 0 && (s_state.control & 1) && !s_state.irq2Pending)
  {
    s_state.irq2Pending = true;
    s_state.counters.irq2Assertions++;
  }
}

void SchedulerCallback(void*, u32 ticks, u32)
{
  if (!s_state.initialized || !s_state.resetReleased)
    return;
  s_state.counters.schedulerCallbacks++;
  if (ticks > 0)
  {
    const u64 rate = std::max<u64>(System::GetTicksPerSecond(), 1);
    // The remainder is a fraction of a cycle over the old tick rate, so it is rescaled when the
    // rate changes: 8000000 of 32000000 becomes 16000000 of 64000000, a quarter cycle in both.
    if (s_state.lastTicksPerSecond != 0 && s_state.lastTicksPerSecond != rate)
      s_state.remainder = s_state.remainder * rate / s_state.lastTicksPerSecond;
    s_state.lastTicksPerSecond = rate;
    // Keeps the division exact over time. At 32000000 ticks a second, 1001 ticks give 250 cycles
    // and a remainder of 8000000, which counts towards the next callback.
    const u64 total = static_cast<u64>(ticks) * CPU_CLOCK + s_state.remainder;
    s_state.owedCycles += static_cast<s64>(total / rate);
    s_state.remainder = total % rate;
    s_state.counters.schedulerTicks += ticks;
  }
  Run();
}

// The remainders stay below their divisors (a frame's DSP cycles, a timer toggle, the tick rate of the
// last callback, which is 32-bit), and an instruction never overruns its slice by a second.
bool HasReachableTiming()
{
  const State& s = s_state;
  // Limits what a loaded state can make the next slice do: an oversized DSP accumulator would keep
  // Run producing frames for as long as it lasts.
  const char* fault = nullptr;
  if (s.dspCycleAccumulator >= DSP_CYCLES_PER_FRAME)
    fault = "DSP cycles of a whole frame";
  else if (s.timerAccumulators[0] >= TIMER_UNITS_PER_TOGGLE || s.timerAccumulators[1] >= TIMER_UNITS_PER_TOGGLE)
    fault = "a timer accumulator of a whole toggle";
  else if (s.lastTicksPerSecond > std::numeric_limits<u32>::max() ||
           (s.lastTicksPerSecond == 0 ? s.remainder != 0 : s.remainder >= s.lastTicksPerSecond))
    fault = "a tick remainder of a whole cycle";
  else if (s.owedCycles < -static_cast<s64>(CPU_CLOCK))
    fault = "more than a second of cycles overrun";
  if (!fault)
    return true;
  ERROR_LOG("KonamiGQ.SoundCPU state refused: it has {} (owed {}, remainder {} at {} ticks a second, DSP cycles {}, "
            "timers {} {}).",
            fault, s.owedCycles, s.remainder, s.lastTicksPerSecond, s.dspCycleAccumulator, s.timerAccumulators[0],
            s.timerAccumulators[1]);
  return false;
}


bool ValidVectors(u32 sp, u32 pc)
{
  // The upper stack bound is inclusive because the 68000 decrements the pointer before it pushes.
  // Both values must be even, as it faults on word accesses at odd addresses.
  return sp >= 0x100000 && sp <= 0x110000 && (sp & 1) == 0 && pc < ROM_SIZE && (pc & 1) == 0;
}

u32 ReadBigEndian32(const std::vector<u8>& bytes, u32 offset)
{
  return (bytes[offset] << 24) | (bytes[offset + 1] << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3];
}

} // namespace

bool Initialize(std::span<const u8> program, std::span<const u8> samples)
{
  // Starting from an empty state makes repeated initialisation possible; it also means that a
  // failed call leaves the previous session gone.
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

  s_state.sampleROM.assign(samples.begin(), samples.end());
  s_state.memory = std::make_unique<Memory>();
  for (K054539& chip : s_state.memory->chips)
    chip.Initialize(&ReadSampleByte, K054539::Model::GQ);
  s_state.dsp = std::make_unique<TMS57002>();
  s_state.dsp->Reset();

  s_state.programROM.resize(ROM_SIZE);
  // The program image has the bytes of each word swapped, so 34 12 is stored as 12 34. This must
  // precede the vector check and any fetch, which expect big-endian words. The sample ROM is
  // copied as it is.
  for (u32 i = 0; i < ROM_SIZE; i += 2)
  {
    s_state.programROM[i] = program[i + 1];
    s_state.programROM[i + 1] = program[i];
  }
  const u32 sp = ReadBigEndian32(s_state.programROM, 0);
  const u32 pc = ReadBigEndian32(s_state.programROM, 4);
  if (!ValidVectors(sp, pc))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Initialize",
                       "KonamiGQ.SoundCPU initialization_failed reason='invalid_reset_vectors' sp=0x{:08X} pc=0x{:08X}",
                       sp, pc);
    // Clearing the state is enough here, as the core's callbacks are not installed yet and the
    // event does not exist.
    s_state = {};
    return false;
  }

  s_state.initialized = true;
  // The callbacks must be in place before PulseReset, since a 68000 takes its stack pointer and
  // program counter from addresses 0 and 4 on reset.
  InstallCallbacks();
  M68KCore::InitTables();
  M68KCore::SetCPUType(M68KCore::CPU_TYPE_68000);
  PulseReset();
  // Only created here; WriteResetLine schedules it when the reset is released.
  s_state.event = std::make_unique<TimingEvent>("Konami GQ Sound CPU", SCHEDULER_INTERVAL, SCHEDULER_INTERVAL,
                                                &SchedulerCallback, nullptr);
  s_state.event->SetMostTicksAhead(SCHEDULER_INTERVAL);
  s_state.event->SetLeastInterval(SCHEDULER_INTERVAL);

  VERBOSE_LOG("KonamiGQ.SoundCPU initialized clock_hz={} rom_size={} ram_size={} pcm_rom_size={} "
              "pcm_shared_ram_size={} tms_clock_hz={} tms_external_ram_size={} rom_byte_order='word_swapped' "
              "initial_sp=0x{:06X} initial_pc=0x{:06X} scheduler_interval_ticks={} shadow_tms_model=false "
              "rvv_tms_model=false diagnostic_tms_domains=0 tms_input_model='partial' chip1_tms_input='stereo_send' "
              "chip2_tms_input='signed_dlata_regular_channels' chip2_slots='2-9' chip2_input_gain=0.5 "
              "chip2_non_dlata_input=omitted special_axdt_slots=omitted",
              CPU_CLOCK, s_state.programROM.size(), WORK_RAM_SIZE, s_state.sampleROM.size(), KonamiGQPCM::SIZE,
              DSP_CLOCK, DSP_EXTERNAL_RAM_SIZE, sp, pc, SCHEDULER_INTERVAL);
  return true;
}

void Shutdown()
{
  if (EventActive())
    s_state.event->Deactivate();
  if (s_state.initialized)
  {
    const Counters& c = s_state.counters;
    const TMS57002& dsp = *s_state.dsp;
    VERBOSE_LOG("KonamiGQ.SoundCPU shutdown reset_released={} reset_pulses={} scheduler_callbacks={} "
                "scheduler_ticks={} slices={} cycle_balance={} total_cycles={} pc=0x{:06X} sp=0x{:06X} "
                "k054539_reads={} k054539_writes={} data_reads={} data_writes={} sample_rom_reads={} "
                "pcm_ram_reads={} reverb_reads={} reverb_writes={} unmapped_data_reads={} timer_toggles={} "
                "timer_rising_edges={} irq2_assertions={} irq2_clears={} irq2_pending={} tms_reads={} "
                "tms_writes={} tms_scheduled_cycles={} tms_syncs={} tms_pc=0x{:02X} tms_core_cycles={} "
                "tms_external_reads={} tms_external_writes={} unmapped_reads={} unmapped_writes={}",
                s_state.resetReleased, c.resetPulses, c.schedulerCallbacks, c.schedulerTicks, c.slices,
                s_state.owedCycles, c.totalCycles, M68KCore::GetPC(), M68KCore::GetSP(), c.chipReads, c.chipWrites,
                c.dataReads, c.dataWrites, c.sampleROMReads, c.pcmRAMReads, c.reverbReads, c.reverbWrites,
                c.unmappedDataReads, c.timerToggles, c.timerRisingEdges, c.irq2Assertions, c.irq2Clears,
                s_state.irq2Pending, c.dspReads, c.dspWrites, c.dspScheduledCycles, c.dspSyncs, dsp.m_pc,
                dsp.m_statCycles, dsp.m_statExtReads, dsp.m_statExtWrites, c.unmappedReads, c.unmappedWrites);
  }
  // Remembered before the state is wiped. The callbacks are removed only if this module had
  // installed them, as they would otherwise reach into freed memory.
  const bool owned_core = s_state.initialized;
  s_state = {};
  if (owned_core)
    M68KCore::SetMemoryCallbacks({});
}

// Returns the board to its state after Initialize, keeping both ROMs. The CPU is left held in
// reset, so it takes a WriteResetLine with a nonzero level to start it again.
void Reset()
{
  if (!s_state.initialized)
    return;
  if (EventActive())
    s_state.event->Deactivate();
  Memory& memory = Mem();
  memory.workRAM.fill(0);
  for (auto& mirror : memory.mirrors)
    mirror.fill(0);
  for (K054539& chip : memory.chips)
    chip.Reset();
  ResetAudioOutput();
  s_state.portPointers = {};
  s_state.portSelects = {};
  s_state.irq2Pending = false;
  s_state.timerAccumulators = {};
  s_state.timerLevels = {};
  s_state.timerConfigured = {};
  s_state.dsp->Reset();
  s_state.control = 0;
  s_state.latch580000 = 0;
  s_state.resetReleased = false;
  s_state.executing = false;
  s_state.unmappedLogged = false;
  s_state.remainder = 0;
  s_state.lastTicksPerSecond = 0;
  s_state.owedCycles = 0;
  s_state.dspCycleAccumulator = 0;
  s_state.counters = {};
  s_state.boost = {};
  PulseReset();
  DEV_LOG("KonamiGQ.SoundCPU reset state='asserted'");
}

bool IsInitialized()
{
  return s_state.initialized;
}

void WriteResetLine(u32 level)
{
  const bool release = (level != 0);
  // Only a change of the line counts; writing the same level again neither restarts the CPU nor
  // drops audio.
  if (!s_state.initialized || release == s_state.resetReleased)
    return;
  if (release)
  {
    s_state.resetReleased = true;
    s_state.remainder = 0;
    ResetAudioOutput();
    s_state.lastTicksPerSecond = std::max<u64>(System::GetTicksPerSecond(), 1);
    // Time spent in reset is not owed, so the CPU starts with no backlog.
    s_state.owedCycles = 0;
    PulseReset();
    s_state.event->SetPeriod(SCHEDULER_INTERVAL);
    s_state.event->SetInterval(SCHEDULER_INTERVAL);
    s_state.event->Schedule(SCHEDULER_INTERVAL);
    DEV_LOG("KonamiGQ.SoundCPU reset_line state='released' scheduler_interval_ticks={}", SCHEDULER_INTERVAL);
    return;
  }

  // The cycles up to this moment are run first, while the reset still counts as released, so that
  // the program's last writes take effect. RAM, chip registers and the DSP are kept, but queued
  // audio is dropped below.
  CatchUpNow();
  if (EventActive())
    s_state.event->Deactivate();
  s_state.resetReleased = false;
  s_state.irq2Pending = false;
  s_state.remainder = 0;
  s_state.lastTicksPerSecond = 0;
  s_state.owedCycles = 0;
  ResetAudioOutput();
  M68KCore::SetInterruptLevel(0);
  DEV_LOG("KonamiGQ.SoundCPU reset_line state='asserted'");
}

void CatchUp()
{
  CatchUpNow();
}

void Run()
{
  // The debt can be negative, as an instruction may run past the end of its slice; the next ticks
  // pay that off before anything executes.
  if (!s_state.initialized || !s_state.resetReleased || s_state.owedCycles <= 0 || s_state.executing)
    return;
  for (;;)
  {
    UpdateInterruptLevel();
    // The cap keeps slices short, because interrupts and the timer are updated only between them.
    const s32 request = static_cast<s32>(std::min<s64>(s_state.owedCycles, MAX_SLICE_CYCLES));
    s_state.executing = true;
    const s32 n = M68KCore::Execute(request);
    s_state.executing = false;
    if (n > 0)
    {
      const u32 dsp_cycles = static_cast<u32>(n) * DSP_CYCLES_PER_CPU_CYCLE;
      s_state.dspCycleAccumulator += dsp_cycles;
      s_state.counters.dspScheduledCycles += dsp_cycles;
      // A slice can complete several frames or none; the cycles of an unfinished frame stay in the
      // accumulator for the next slice.
      while (s_state.dspCycleAccumulator >= DSP_CYCLES_PER_FRAME)
      {
        ProduceFrame();
        s_state.dspCycleAccumulator -= DSP_CYCLES_PER_FRAME;
      }
      AdvanceTimer(static_cast<u32>(n));
    }
    if (s_state.initialized)
      UpdateInterruptLevel();
    s_state.counters.slices++;
    // Without progress the debt would not shrink, and the loop would not end.
    if (n <= 0)
      return;
    s_state.counters.totalCycles += static_cast<u64>(n);
    s_state.owedCycles -= n;
    // Fewer cycles than requested means the slice was ended early, so control goes back to the
    // caller even though cycles are still owed.
    if (n < request || s_state.owedCycles <= 0)
      return;
  }
}

void RenderAudio(s32* left, s32* right)
{
  *left = 0;
  *right = 0;
  if (!s_state.initialized || !s_state.resetReleased)
    return;
  // Two frames are needed to prime, and one step can consume two, so the queue is topped up before
  // it runs dry.
  if (s_state.queueCount < 2)
    CatchUpNow();
  if (!s_state.primed)
  {
    if (!PopFrame(&s_state.frameA))
      return;
    // With a single frame both ends are the same, which gives a constant value until another
    // arrives.
    if (!PopFrame(&s_state.frameB))
      s_state.frameB = s_state.frameA;
    s_state.phase = 0;
    s_state.primed = true;
  }

  // Interpolates linearly by phase / 44100. Between 0 and 441, a phase of 3900 gives 39.
  const s64 phase = static_cast<s64>(s_state.phase);
  const OutputFrame& a = s_state.frameA;
  const OutputFrame& b = s_state.frameB;
  *left = static_cast<s32>(a.left + (static_cast<s64>(b.left) - a.left) * phase / static_cast<s64>(OUTPUT_RATE));
  *right = static_cast<s32>(a.right + (static_cast<s64>(b.right) - a.right) * phase / static_cast<s64>(OUTPUT_RATE));

  s_state.phase += FRAME_RATE;
  // Each sample advances one frame, and now and then two: phase 0 goes to 48000 and then 3900, but
  // 42900 goes to 90900 and down to 2700 after two steps. The phase ends below OUTPUT_RATE, which
  // DoState demands of a loaded state.
  while (s_state.phase >= OUTPUT_RATE)
  {
    s_state.phase -= OUTPUT_RATE;
    s_state.frameA = s_state.frameB;
    if (s_state.queueCount == 0)
      CatchUpNow();
    // The result can be ignored: if nothing was queued, frameB keeps its value and equals frameA,
    // so the last sample is held.
    PopFrame(&s_state.frameB);
  }
}

// Loading writes straight into the live objects, so after a false return the state may be half
// replaced and must not be run on. A state cannot be taken or loaded inside a slice. ROMs and
// counters are not part of it.
bool DoState(StateWrapper& sw)
{
  if (!s_state.initialized || !s_state.dsp || !s_state.event || s_state.executing)
    return false;
  if (!sw.DoMarker("GQSoundCPU"))
    return false;
  Memory& memory = Mem();
  sw.DoBytes(memory.workRAM.data(), memory.workRAM.size());
  for (auto& mirror : memory.mirrors)
    sw.DoBytes(mirror.data(), mirror.size());
  for (K054539& chip : memory.chips)
  {
    if (!chip.DoState(sw))
      return false;
  }

  // Frames are stored oldest first without their ring position, so loading rebuilds the queue from
  // head 0. The count is checked before the loop, since PushFrame would silently drop the excess.
  u32 count = s_state.queueCount;
  sw.Do(&count);
  if (sw.IsReading())
  {
    if (count > QUEUE_LIMIT)
      return false;
    s_state.queueHead = 0;
    s_state.queueCount = 0;
    for (u32 i = 0; i < count; i++)
    {
      OutputFrame frame;
      sw.Do(&frame.left);
      sw.Do(&frame.right);
      PushFrame(frame);
    }
  }
  else
  {
    for (u32 i = 0; i < count; i++)
    {
      OutputFrame& frame = memory.queue[(s_state.queueHead + i) % QUEUE_LIMIT];
      sw.Do(&frame.left);
      sw.Do(&frame.right);
    }
  }
  for (OutputFrame* frame : {&s_state.frameA, &s_state.frameB})
  {
    sw.Do(&frame->left);
    sw.Do(&frame->right);
  }
  sw.Do(&s_state.phase);
  sw.Do(&s_state.primed);
  sw.DoArray(s_state.portPointers.data(), 2);
  sw.DoArray(s_state.portSelects.data(), 2);
  sw.DoArray(s_state.timerAccumulators.data(), 2);
  sw.DoArray(s_state.timerLevels.data(), 2);
  sw.DoArray(s_state.timerConfigured.data(), 2);
  sw.Do(&s_state.control);
  sw.Do(&s_state.latch580000);
  sw.Do(&s_state.resetReleased);
  sw.Do(&s_state.irq2Pending);
  sw.Do(&s_state.remainder);
  sw.Do(&s_state.lastTicksPerSecond);
  sw.Do(&s_state.owedCycles);
  sw.Do(&s_state.dspCycleAccumulator);
  for (auto& chip : s_state.boost)
    sw.DoArray(chip.data(), chip.size());
  bool event_active = s_state.event->IsActive();
  sw.Do(&event_active);

  if (!sw.DoMarker("GQTMS57002") || !s_state.dsp->DoState(sw))
    return false;
  // Written as false, and a state that holds true here is refused.
  bool second_dsp = false;
  sw.Do(&second_dsp);
  if (sw.HasError() || second_dsp)
    return false;
  if (!sw.DoMarker("GQ68000") || !M68KCore::DoState(sw))
    return false;
  if (sw.HasError())
    return false;

  if (sw.IsReading())
  {
    // The timing is checked before the event is touched. An active event restarts with a full
    // interval, as only the fact that it was active is stored.
    if (s_state.phase >= OUTPUT_RATE || !HasReachableTiming())
      return false;
    if (event_active)
      s_state.event->Schedule(SCHEDULER_INTERVAL);
    else if (s_state.event->IsActive())
      s_state.event->Deactivate();
  }
  return true;
}

// The debt grows while slices end early (a reply write), by what the callbacks grant: at most the
// cycles of the time since the reset that zeroed it, counted at the master clock (the slowest the
// machine runs) with a second to spare. More would never have been granted, and the next run would
// execute it all.
bool CheckLoadedTiming()
{
  const State& s = s_state;
  if (!s.initialized || !s.resetReleased || s.owedCycles <= 0)
    return true;
  // Needs the tick counter of the loaded state, so this check must run after the global timing has
  // been restored.
  const u64 now = TimingEvents::GetGlobalTickCounter();
  // The product outgrows 64 bits once now passes about 2.3 * 10^12 ticks, hence the wider type.
  // With now at exactly one second of MASTER_CLOCK, the limit is 16000000 cycles.
  const unsigned __int128 most =
    static_cast<unsigned __int128>(now) * CPU_CLOCK / MachineClock::MASTER_CLOCK + CPU_CLOCK;
  if (static_cast<u64>(s.owedCycles) <= most)
    return true;
  ERROR_LOG("KonamiGQ.SoundCPU state refused: it owes {} cycles, more than the time to the loaded tick {} granted.",
            s.owedCycles, now);
  return false;
}

// Gives the live state, not a snapshot. The objects it points to are freed by Shutdown, and so by
// the next Initialize too.
const State& GetState()
{
  return s_state;
}

} // namespace KonamiGQSoundCPU
