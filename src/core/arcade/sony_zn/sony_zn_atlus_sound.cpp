// The Atlus ZN-1 sound board: a 68000 at 10 MHz with 64 KiB of RAM, a YMZ280B clocked from its
// cycles and a 16-bit command latch from the host.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/ymz280b.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <memory>

// Runs a sound CPU whose bus handlers route ROM, RAM, command latch and YMZ280B accesses.
// Initialize checks the ROMs, claims the M68KCore and resets the board. Host commands enter
// through WriteHost, which raises interrupt level 3 until the 68000 reads the latch. StepCPU is
// the step handed to the timing helpers by Run and RenderAudio: it executes a slice, then advances
// the YMZ280B by the cycles used, so both stay on one clock. Shutdown releases the core and swaps
// in a fresh State.
LOG_CHANNEL(AtlusZN1Sound);

namespace AtlusZN1Sound {
namespace {

constexpr u32 CPU_CLOCK = 10000000;
constexpr u32 PROGRAM_SIZE = 0x40000;
constexpr u32 RAM_SIZE = 0x10000;
constexpr u32 SAMPLE_SIZE = 0x800000;
constexpr u32 YMZ_CLOCK = 16934400;
// Equals the clock divided by 192: 16934400 / 192 = 88200. Both values are used here only for the
// log line in Initialize.
constexpr u32 YMZ_RATE = 88200;
// Caps one Execute call, so a large s64 balance still fits its s32 argument. 65536 cycles are
// about 6.55 ms at 10 MHz.
constexpr s64 MAX_SLICE = 65536;
constexpr const char* OWNER = "AtlusZN1Sound";

struct State
{
  bool running = false;
  std::vector<u8> programRom;
  std::array<u8, RAM_SIZE> ram{};
  YMZ280B ymz;
  u16 command = 0;
  u16 reply = 0;
  bool commandPending = false;
  bool ymzLine = false;
  SonyZN::SoundTiming timing;
  bool unmappedReadLogged = false;
  bool unmappedWriteLogged = false;
};

// Shutdown replaces this object rather than clearing it, so a State reference taken before
// Shutdown dangles afterwards.
std::unique_ptr<State> s_state = std::make_unique<State>();

// A waiting command outranks the chip. With both raised the level is 3, and it falls to 2, not 0,
// once the command is taken.
u32 InterruptLevel()
{
  return s_state->commandPending ? 3 : (s_state->ymzLine ? 2 : 0);
}

// Reading the latch acknowledges it: the pending flag drops and the interrupt is lowered, but the
// value stays. Two byte reads of 0x1234 therefore still give 0x12 and then 0x34.
u16 TakeCommand()
{
  State& s = *s_state;
  s.commandPending = false;
  if (s.running)
    M68KCore::SetInterruptLevel(InterruptLevel());
  return s.command;
}

// Records the line even while the board is stopped, but calls the core only while running and only
// on a change of level.
void OnYMZ280BIRQ(void*, bool line)
{
  State& s = *s_state;
  const bool changed = s.ymzLine != line;
  s.ymzLine = line;
  if (s.running && changed)
    M68KCore::SetInterruptLevel(InterruptLevel());
}

} // namespace

u32 Read8(u32 address)
{
  State& s = *s_state;
  address &= 0xFFFFFF;
  if (address < PROGRAM_SIZE)
    return s.programRom[address];
  // RAM covers 0x700000 to 0x70FFFF, so the low 16 bits index the array without leaving it.
  if ((address >> 16) == 0x70)
    return s.ram[address & 0xFFFF];
  switch (address)
  {
    case 0x100000:
      return TakeCommand() >> 8;
    case 0x100001:
      return TakeCommand() & 0xFF;
    case 0x200001:
      return s.ymz.IsMemoryReadEnabled() ? s.ymz.ReadData() : 0xFF;
    case 0x200003:
      return s.ymz.ReadStatus();
    case 0x200000:
    case 0x200002:
      return 0xFF;
    default:
      break;
  }
  if (!s.unmappedReadLogged)
  {
    s.unmappedReadLogged = true;
    DEV_LOG("AtlusZN1.Sound first unmapped 68000 read address=0x{:06X} pc=0x{:06X}", address,
            M68KCore::GetPC() & 0xFFFFFF);
  }
  return 0xFF;
}

void Write8(u32 address, u32 value)
{
  State& s = *s_state;
  address &= 0xFFFFFF;
  const u8 byte = static_cast<u8>(value);
  if ((address >> 16) == 0x70)
  {
    s.ram[address & 0xFFFF] = byte;
    return;
  }
  switch (address)
  {
    case 0x100000:
      // Byte writes merge into the word: 0xAB here turns 0x1234 into 0xAB34.
      s.reply = static_cast<u16>((s.reply & 0x00FF) | (byte << 8));
      return;
    case 0x100001:
      s.reply = static_cast<u16>((s.reply & 0xFF00) | byte);
      return;
    case 0x200001:
      s.ymz.WriteAddress(byte);
      return;
    case 0x200003:
      s.ymz.WriteData(byte);
      return;
    case 0x200000:
    case 0x200002:
      return;
    default:
      break;
  }
  if (!s.unmappedWriteLogged)
  {
    s.unmappedWriteLogged = true;
    DEV_LOG("AtlusZN1.Sound first unmapped 68000 write address=0x{:06X} value=0x{:02X} pc=0x{:06X}", address, byte,
            M68KCore::GetPC() & 0xFFFFFF);
  }
}

u32 Read16(u32 address)
{
  State& s = *s_state;
  address &= 0xFFFFFF;
  // The limit leaves room for the second byte. A word at 0x3FFFF takes the byte path below, where
  // its low half is unmapped and reads 0xFF.
  if (address < PROGRAM_SIZE - 1)
    return (u32{s.programRom[address]} << 8) | s.programRom[address + 1];
  if ((address >> 16) == 0x70 && (address & 0xFFFF) != 0xFFFF)
    return (u32{s.ram[address & 0xFFFF]} << 8) | s.ram[(address & 0xFFFF) + 1];
  if (address == 0x100000)
    return TakeCommand();
  // Device reads have side effects, and the operands of | have no fixed order, so the high byte is
  // read in its own statement.
  const u32 high = Read8(address);
  return (high << 8) | Read8(address + 1);
}

void Write16(u32 address, u32 value)
{
  address &= 0xFFFFFF;
  if (address == 0x100000)
  {
    s_state->reply = static_cast<u16>(value);
    return;
  }
  SonyZN::WriteM68KWordAsBytes<Write8>(address, value);
}

u32 Read32(u32 address)
{
  return SonyZN::ReadM68KLongAsWords<Read16>(address);
}

void Write32(u32 address, u32 value)
{
  SonyZN::WriteM68KLongAsWords<Write16>(address, value);
}

namespace {

// Returns the cycles really executed, or 0 when the core made no progress, and then the chip does
// not advance either. Setting the level before each slice also hands the core the flags that a
// loaded state restored.
u32 StepCPU(s64 balance)
{
  M68KCore::SetInterruptLevel(InterruptLevel());
  const s32 used = M68KCore::Execute(static_cast<s32>(std::min(balance, MAX_SLICE)));
  if (used <= 0)
    return 0;
  s_state->ymz.GenerateSamples(static_cast<u32>(used), CPU_CLOCK);
  return static_cast<u32>(used);
}

} // namespace

bool IsActive()
{
  return s_state->running;
}

// Stops a running board before any check, so a rejected ROM leaves the board inactive with a fresh
// State.
bool Initialize(std::vector<u8> program_rom, std::vector<u8> sample_rom, Error* error)
{
  Shutdown();
  if (!SonyZN::CheckSoundROMSize("Atlus ZN-1 68000 ROM", program_rom.size(), PROGRAM_SIZE, error) ||
      !SonyZN::CheckSoundROMSize("Atlus ZN-1 YMZ280B ROM", sample_rom.size(), SAMPLE_SIZE, error))
  {
    return false;
  }
  const u32 sp = SonyZN::ReadM68KVector(program_rom, 0);
  const u32 pc = SonyZN::ReadM68KVector(program_rom, 4);
  // The stack must start at an even address in RAM and execution at an even address in ROM.
  // SP=0x0070FFFE with PC=0x00000400 passes; PC=0x00040000 is just past the ROM and fails.
  if ((sp >> 16) != 0x0070 || (sp & 1) || pc >= PROGRAM_SIZE || (pc & 1))
  {
    Error::SetStringFmt(error, "Atlus ZN-1 68000 reset vectors are invalid (SP=0x{:08X}, PC=0x{:08X}).", sp, pc);
    return false;
  }

  State& s = *s_state;
  s.programRom = std::move(program_rom);
  SonyZN::SetUpSoundYMZ280B(s.ymz, sample_rom, OnYMZ280BIRQ);
  // Must precede Reset, which returns at once while this is false.
  s.running = true;

  SonyZN::ClaimM68KCore(OWNER, {Read8, Read16, Read32, Write8, Write16, Write32});
  Reset();

  VERBOSE_LOG("AtlusZN1.Sound initialized cpu='MC68000' clock_hz={} rom_size={} ram_size={} initial_sp=0x{:06X} "
              "initial_pc=0x{:06X} ymz280b_clock={} ymz280b_rate={} ymz280b_rom={} irq2='YMZ280B' irq3='PSX command "
              "latch'",
              CPU_CLOCK, PROGRAM_SIZE, RAM_SIZE, sp, pc, YMZ_CLOCK, YMZ_RATE, sample_rom.size());
  return true;
}

void Shutdown()
{
  State& s = *s_state;
  const bool was_running = s.running;
  // Cleared first, so OnYMZ280BIRQ records the falling line without calling into the core.
  s.running = false;
  // The chip's reset drops a raised interrupt through its callback first.
  s.ymz.Reset();
  if (was_running)
    SonyZN::ReleaseM68KCore(OWNER);
  s_state = std::make_unique<State>();
}

void Reset()
{
  State& s = *s_state;
  if (!s.running)
    return;
  s.ram.fill(0);
  s.command = 0;
  s.reply = 0;
  s.commandPending = false;
  // Cleared before the chip resets, so a callback reporting a low line is no change and does not
  // reach the core.
  s.ymzLine = false;
  s.ymz.Reset();
  SonyZN::RebaseSoundTiming(s.timing);
  s.unmappedReadLogged = false;
  s.unmappedWriteLogged = false;
  // Comes last, so the 68000 starts on cleared RAM and an empty latch.
  M68KCore::PulseReset();
}

void Run(u64 target)
{
  SonyZN::RunSoundTo(s_state->timing, target, StepCPU);
}

void WriteHost(u16 command)
{
  State& s = *s_state;
  if (!s.running)
    return;
  // Brings the 68000 up to the moment of the write before the latch changes; otherwise it would
  // see the command too early. A command still unread is overwritten.
  Run(SonyZN::AdvanceSoundHostTargetToNow(s.timing, CPU_CLOCK));
  s.command = command;
  s.commandPending = true;
  M68KCore::SetInterruptLevel(3);
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  SonyZN::RenderSoundLatestPair(left, right, s.running, s.timing, CPU_CLOCK, StepCPU, s.ymz);
}

// The order of the calls is the saved layout, so it must stay the same for saving and loading. The
// ROMs are not part of it.
bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  if (!s.running)
    return false;
  if (!sw.DoMarker("AtlusSound"))
    return false;
  sw.DoBytes(s.ram.data(), s.ram.size());
  sw.Do(&s.command);
  sw.Do(&s.reply);
  sw.Do(&s.commandPending);
  sw.Do(&s.ymzLine);
  if (!SonyZN::DoSoundTimingState(sw, s.timing, CPU_CLOCK, "AtlusZN1.Sound") || !s.ymz.DoState(sw))
    return false;
  return SonyZN::DoM68KState(sw, "Atlus68000");
}

} // namespace AtlusZN1Sound
