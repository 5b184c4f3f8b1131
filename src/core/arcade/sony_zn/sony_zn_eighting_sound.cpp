// The Eighting/Raizing sound board: a 68000 at 12 MHz with 512 KiB of RAM, a YMF271 brought up
// to the exact 68000 cycle before every access, an 8-bit command and a held level-2 request.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/ymf271.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <memory>

// Host calls first bring the 68000 up to the host's time, then change what it sees. Run hands
// StepCPU to the shared timing helper, and StepCPU executes one slice. Inside a slice the memory
// hooks decode 68000 addresses, and a YMF271 access first credits the chip with the cycles
// executed so far; StepCPU credits the rest afterwards. All of this works on the one State, which
// Initialize fills and Shutdown replaces with an empty one.
LOG_CHANNEL(EightingRaizingSound);

namespace EightingRaizingSound {
namespace {

constexpr u32 CPU_CLOCK = 12000000;
constexpr u32 DECODED_ROM = 0x80000;
constexpr u32 MAX_ROM = 0x100000;
constexpr u32 RAM_SIZE = 0x80000;
constexpr u32 SAMPLE_SIZE = 0x400000;
constexpr u32 YMF_CLOCK = 16934400;
// Caps a slice before the 64-bit balance is narrowed to the s32 that Execute takes.
constexpr s64 MAX_SLICE = 65536;
constexpr const char* OWNER = "EightingRaizingSound";

struct State
{
  bool running = false;
  std::vector<u8> programRom;
  std::vector<u8> ram = std::vector<u8>(RAM_SIZE);
  YMF271 ymf;
  u8 command = 0;
  SonyZN::SoundTiming timing;
  // 68000 cycles of the current slice already passed to the YMF271; zero between slices.
  s32 credited = 0;
  // True only while Execute runs. CreditChip relies on it, and DoState refuses to work in
  // mid-slice.
  bool executing = false;
  bool unmappedReadLogged = false;
};

// Never null, so IsActive can read it before any Initialize. Shutdown swaps the object, so a State
// reference must not be kept across that call.
std::unique_ptr<State> s_state = std::make_unique<State>();

// Brings the chip up to the 68000's cycle inside the running slice.
void CreditChip()
{
  State& s = *s_state;
  if (!s.executing)
    return;
  const s32 done = M68KCore::GetCyclesExecuted();
  if (done > s.credited)
  {
    s.ymf.Update(static_cast<u32>(done - s.credited), CPU_CLOCK);
    s.credited = done;
  }
}

// Example: in a 1000-cycle slice with chip accesses at cycles 300 and 700, the hooks credit 300
// and 400 and the tail adds 300, so the chip gets each cycle exactly once.
u32 StepCPU(s64 balance)
{
  State& s = *s_state;
  s.credited = 0;
  s.executing = true;
  const s32 used = M68KCore::Execute(static_cast<s32>(std::min(balance, MAX_SLICE)));
  s.executing = false;
  if (used <= 0)
    return 0;
  if (s.credited < used)
    s.ymf.Update(static_cast<u32>(used - s.credited), CPU_CLOCK);
  s.credited = 0;
  return static_cast<u32>(used);
}

} // namespace

u32 Read8(u32 address)
{
  State& s = *s_state;
  address &= 0xFFFFFF;
  // Only the first 512 KiB of a larger ROM is visible. Initialize refuses smaller images, which
  // keeps this index in range.
  if (address < DECODED_ROM)
    return s.programRom[address];
  if ((address & 0xF80000) == 0x080000)
    return s.ram[address & (RAM_SIZE - 1)];
  if (address >= 0x100000 && address <= 0x10001F)
  {
    if (!(address & 1))
      return 0xFF;
    CreditChip();
    // The chip sits on odd bytes: 0x100005 gives port 2, while 0x100007 gives 3 and reads as 0xFF.
    const u32 offset = (address - 0x100000) / 2;
    return offset <= 2 ? s.ymf.ReadPort(offset) : 0xFF;
  }
  if (address == 0x180008)
    return 0xFF;
  // Reading does not clear the command; it stays until the next WriteCommand or Reset.
  if (address == 0x180009)
    return s.command;
  if (!s.unmappedReadLogged)
  {
    s.unmappedReadLogged = true;
    DEV_LOG("Eighting.Sound first unmapped 68000 read address=0x{:06X} pc=0x{:06X}", address,
            M68KCore::GetPC() & 0xFFFFFF);
  }
  return 0xFF;
}

void Write8(u32 address, u32 value)
{
  State& s = *s_state;
  address &= 0xFFFFFF;
  if ((address & 0xF80000) == 0x080000)
  {
    s.ram[address & (RAM_SIZE - 1)] = static_cast<u8>(value);
    return;
  }
  // The mask accepts odd addresses 0x100001 to 0x10001F, giving registers 0 to 15. Writes
  // elsewhere outside RAM are dropped.
  if ((address & 0xFFFFE1) == 0x100001)
  {
    CreditChip();
    s.ymf.WriteRegister((address - 0x100000) / 2, static_cast<u8>(value));
  }
}

u32 Read16(u32 address)
{
  State& s = *s_state;
  address &= 0xFFFFFF;
  if (address < DECODED_ROM - 1)
    return (u32{s.programRom[address]} << 8) | s.programRom[address + 1];
  if ((address & 0xF80000) == 0x080000 && (address & (RAM_SIZE - 1)) != RAM_SIZE - 1)
    return (u32{s.ram[address & (RAM_SIZE - 1)]} << 8) | s.ram[(address & (RAM_SIZE - 1)) + 1];
  // Chip, command and region-crossing words go bytewise, high byte first. With command 0x12, a
  // word read at 0x180008 returns 0xFF12.
  const u32 high = Read8(address);
  return (high << 8) | Read8(address + 1);
}

void Write16(u32 address, u32 value)
{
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

bool IsActive()
{
  return s_state->running;
}

bool Initialize(std::vector<u8> program_rom, std::vector<u8> sample_rom, Error* error)
{
  Shutdown();
  if (program_rom.size() < DECODED_ROM || program_rom.size() > MAX_ROM)
  {
    Error::SetStringFmt(error, "Eighting/Raizing ZN-1 68000 ROM has unsupported size {}; expected {} to {} bytes.",
                        program_rom.size(), DECODED_ROM, MAX_ROM);
    return false;
  }
  if (!SonyZN::CheckSoundROMSize("Eighting/Raizing ZN-1 YMF271 ROM", sample_rom.size(), SAMPLE_SIZE, error))
    return false;
  const u32 sp = SonyZN::ReadM68KVector(program_rom, 0);
  const u32 pc = SonyZN::ReadM68KVector(program_rom, 4);
  // The stack pointer must be even and lie in RAM, pages 0x08 to 0x0F: 0x000FFFFE passes, but
  // 0x00100000, just past the end, is refused.
  const u32 sp_page = (sp >> 16) & 0xFF;
  if ((sp >> 24) != 0 || sp_page < 0x08 || sp_page > 0x0F || (sp & 1) || pc >= DECODED_ROM || (pc & 1))
  {
    Error::SetStringFmt(error, "Eighting/Raizing ZN-1 68000 reset vectors are invalid (SP=0x{:08X}, PC=0x{:08X}).",
                        sp, pc);
    return false;
  }

  State& s = *s_state;
  const size_t rom_size = program_rom.size();
  s.programRom = std::move(program_rom);
  s.ymf.Initialize(std::move(sample_rom), YMF_CLOCK);
  // Must precede Reset, which returns at once on a stopped board. The ROM and the memory hooks
  // also go in first, because a 68000 fetches its stack pointer and start address at reset.
  s.running = true;
  SonyZN::ClaimM68KCore(OWNER, {Read8, Read16, Read32, Write8, Write16, Write32});
  Reset();
  VERBOSE_LOG("Eighting.Sound initialized cpu='MC68000' clock_hz={} rom_size={} rom_decode={} ram_decode={} "
              "initial_sp=0x{:06X} initial_pc=0x{:06X} ymf271='PCM + polled timers' ymf271_clock={} ymf271_rom={} "
              "irq2='PSX 0x1FB00004 HOLD/autovector' command='PSX 0x1FB00000 -> 68000 0x180009 low byte'",
              CPU_CLOCK, rom_size, DECODED_ROM, RAM_SIZE, sp, pc, YMF_CLOCK, SAMPLE_SIZE);
  return true;
}

void Shutdown()
{
  if (s_state->running)
    SonyZN::ReleaseM68KCore(OWNER);
  s_state = std::make_unique<State>();
}

void Reset()
{
  State& s = *s_state;
  if (!s.running)
    return;
  std::fill(s.ram.begin(), s.ram.end(), u8{0});
  s.ymf.Reset();
  s.command = 0;
  SonyZN::RebaseSoundTiming(s.timing);
  s.credited = 0;
  s.executing = false;
  s.unmappedReadLogged = false;
  M68KCore::PulseReset();
  VERBOSE_LOG("Eighting.Sound reset sp=0x{:06X} pc=0x{:06X}", M68KCore::GetSP() & 0xFFFFFF,
              M68KCore::GetPC() & 0xFFFFFF);
}

void Run(u64 target)
{
  SonyZN::RunSoundTo(s_state->timing, target, StepCPU);
}

void CatchUp()
{
  State& s = *s_state;
  if (!s.running)
    return;
  Run(SonyZN::AdvanceSoundHostTargetToNow(s.timing, CPU_CLOCK));
}

void WriteCommand(u8 value)
{
  if (!s_state->running)
    return;
  // Code due to run before this moment must still see the old byte. There is no queue: a second
  // write replaces an unread command.
  CatchUp();
  s_state->command = value;
}

void RequestInterrupt()
{
  if (!s_state->running)
    return;
  CatchUp();
  M68KCore::SetInterruptLevel(2);
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  SonyZN::RenderSoundLatestPair(left, right, s.running, s.timing, CPU_CLOCK, StepCPU, s.ymf);
}

bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  // The slice fields are not saved, since they are idle between slices. Neither are the ROMs, so a
  // load needs a board already started with its images.
  if (!s.running || s.executing)
    return false;
  if (!sw.DoMarker("EightingSound"))
    return false;
  sw.DoBytes(s.ram.data(), s.ram.size());
  sw.Do(&s.command);
  if (!SonyZN::DoSoundTimingState(sw, s.timing, CPU_CLOCK, "Eighting.Sound") || !s.ymf.DoState(sw))
    return false;
  return SonyZN::DoM68KState(sw, "Eighting68000");
}

} // namespace EightingRaizingSound
