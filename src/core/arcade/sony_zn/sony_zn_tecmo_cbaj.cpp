// The Tecmo CBAJ sound board: a Z80 at 4 MHz with 32 KiB of RAM, a YMZ280B clocked from its
// cycles, and a 1 KiB FIFO each way between the host and the Z80.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/ymz280b.h"
#include "core/cpu-cores/z80_core.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <array>
#include <memory>

// Emulates a sound board by stepping its Z80 and clocking the YMZ280B with the cycles of each
// step, so the sample chip keeps pace with the program that drives it. Host reads and writes call
// Run first to bring the board to the present host time, then use the FIFO they need. The Z80's
// memory and port callbacks reach the same board through s_state. Reset installs those callbacks,
// so it has to come before the first step; Initialize sees to that.
LOG_CHANNEL(SonyZNTecmoCBAJSound);

namespace SonyZN::TecmoCBAJSound {
namespace {

constexpr u32 CPU_CLOCK = 4000000;
constexpr u32 PROGRAM_SIZE = 0x40000;
constexpr u32 RAM_SIZE = 0x8000;
constexpr u32 SAMPLE_SIZE = 0x800000;
constexpr u32 YMZ_CLOCK = 16934400;
// Used here in the log line alone; 16,934,400 / 192 = 88,200.
constexpr u32 YMZ_RATE = 88200;

struct State
{
  bool running = false;
  Z80Core::Context z80;
  std::vector<u8> programRom;
  std::array<u8, RAM_SIZE> ram{};
  HostFIFO toZ80;
  HostFIFO toMain;
  YMZ280B ymz;
  SoundTiming timing;
  // One flag serves both FIFO directions: the first overflow in either is logged, and the other
  // then stays quiet until Reset.
  bool overflowLogged = false;
  bool unmappedPortLogged = false;
  bool unmappedWriteLogged = false;
};

std::unique_ptr<State> s_state = std::make_unique<State>();

// Ignores the cycle budget it is handed and returns what the step really used, so the caller has
// to account for overshoot.
u32 StepCPU(s64)
{
  State& s = *s_state;
  const u32 used = Z80Core::Step(&s.z80);
  if (used != 0)
    s.ymz.GenerateSamples(used, CPU_CLOCK);
  return used;
}

} // namespace

u8 ReadMemory(u16 address)
{
  State& s = *s_state;
  // The lower half shows the first 32 KiB of the ROM; the upper half is RAM, so 0x8123 is
  // ram[0x0123].
  return address < 0x8000 ? s.programRom[address] : s.ram[address & 0x7FFF];
}

void WriteMemory(u16 address, u8 value)
{
  State& s = *s_state;
  if (address >= 0x8000)
  {
    s.ram[address & 0x7FFF] = value;
    return;
  }
  if (!s.unmappedWriteLogged)
  {
    s.unmappedWriteLogged = true;
    DEV_LOG("TecmoCBAJ.Sound first unmapped Z80 write address=0x{:04X} value=0x{:02X} pc=0x{:04X}", address, value,
            Z80Core::GetPC(&s.z80));
  }
}

u8 PortIn(u16 port)
{
  State& s = *s_state;
  // The Z80 puts a register on the upper address lines during I/O, so the low byte alone selects
  // the port.
  switch (port & 0xFF)
  {
    case 0x84:
      return s.ymz.IsMemoryReadEnabled() ? s.ymz.ReadData() : 0xFF;
    case 0x85:
      return s.ymz.ReadStatus();
    case 0x90:
      return s.toZ80.Pop();
    case 0x91:
      // Bit 1 tells the program that a host byte is waiting.
      return s.toZ80.count > 0 ? 2 : 0;
    default:
      break;
  }
  if (!s.unmappedPortLogged)
  {
    s.unmappedPortLogged = true;
    DEV_LOG("TecmoCBAJ.Sound first unmapped Z80 port read port=0x{:02X} pc=0x{:04X}", port & 0xFF,
            Z80Core::GetPC(&s.z80));
  }
  return 0xFF;
}

void PortOut(u16 port, u8 value)
{
  State& s = *s_state;
  switch (port & 0xFF)
  {
    case 0x84:
      s.ymz.WriteAddress(value);
      return;
    case 0x85:
      s.ymz.WriteData(value);
      return;
    case 0x90:
      // A full FIFO loses the new byte and keeps those already queued.
      if (s.toMain.Full())
      {
        if (!s.overflowLogged)
        {
          s.overflowLogged = true;
          WARNING_LOG("TecmoCBAJ.Sound Z80-to-main FIFO overflow pc=0x{:04X}", Z80Core::GetPC(&s.z80));
        }
        return;
      }
      s.toMain.Push(value);
      return;
    default:
      break;
  }
  if (!s.unmappedPortLogged)
  {
    s.unmappedPortLogged = true;
    DEV_LOG("TecmoCBAJ.Sound first unmapped Z80 port write port=0x{:02X} value=0x{:02X} pc=0x{:04X}", port & 0xFF,
            value, Z80Core::GetPC(&s.z80));
  }
}

bool IsActive()
{
  return s_state->running;
}

bool Initialize(std::span<const u8> program_rom, std::span<const u8> sample_rom, Error* error)
{
  // Any earlier board goes first, so a size error leaves none active.
  Shutdown();
  if (!CheckSoundROMSize("Tecmo CBAJ Z80 ROM", program_rom.size(), PROGRAM_SIZE, error) ||
      !CheckSoundROMSize("Tecmo CBAJ YMZ280B sample ROM", sample_rom.size(), SAMPLE_SIZE, error))
  {
    return false;
  }
  State& s = *s_state;
  s.programRom.assign(program_rom.begin(), program_rom.end());
  SetUpSoundYMZ280B(s.ymz, sample_rom, nullptr);
  // Must be set before Reset, which returns at once on a board that is not running.
  s.running = true;
  Reset();
  VERBOSE_LOG("TecmoCBAJ.Sound initialized z80_clock={} ymz280b_clock={} ymz280b_rate={} program_rom={} "
              "ymz280b_rom={} fifo='2x IDT7202 1024-byte' ymz280b='shared 8-voice core; IRQ unconnected on CBAJ'",
              CPU_CLOCK, YMZ_CLOCK, YMZ_RATE, program_rom.size(), sample_rom.size());
  return true;
}

void Shutdown()
{
  s_state = std::make_unique<State>();
}

void Reset()
{
  State& s = *s_state;
  if (!s.running)
    return;
  s.ram.fill(0);
  s.toZ80 = {};
  s.toMain = {};
  s.ymz.Reset();
  RebaseSoundTiming(s.timing);
  s.overflowLogged = false;
  s.unmappedPortLogged = false;
  s.unmappedWriteLogged = false;
  ResetZ80WithHooks<ReadMemory, WriteMemory, PortIn, PortOut>(s.z80);
}

void Run()
{
  State& s = *s_state;
  if (!s.running)
    return;
  RunSoundTo(s.timing, AdvanceSoundHostTargetToNow(s.timing, CPU_CLOCK),
             StepCPU);
}

void MainDataWrite(u8 value)
{
  State& s = *s_state;
  if (!s.running)
    return;
  // Lets the Z80 take what it would have read by now; without this the FIFO could look full and a
  // byte be dropped although board time had already made room.
  Run();
  if (s.toZ80.Full())
  {
    if (!s.overflowLogged)
    {
      s.overflowLogged = true;
      WARNING_LOG("TecmoCBAJ.Sound main-to-Z80 FIFO overflow");
    }
    return;
  }
  s.toZ80.Push(value);
}

u8 ReadMainData()
{
  State& s = *s_state;
  if (!s.running)
    return 0xFF;
  Run();
  return s.toMain.Pop();
}

u8 ReadMainStatus()
{
  State& s = *s_state;
  // 0 means nothing is waiting, so a host that polls an inactive board does not go on to read
  // data.
  if (!s.running)
    return 0;
  Run();
  return s.toMain.count > 0 ? 2 : 0;
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  // Gets the same stepper as Run, so cycles run for rendering clock the chip in the same way.
  RenderSoundLatestPair(left, right, s.running, s.timing, CPU_CLOCK, StepCPU, s.ymz);
}

bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  if (!s.running || !sw.DoMarker("TecmoCBAJ"))
    return false;
  // The order of the calls is the state layout. The ROM and the log flags are left out, and the
  // closing HasError check also covers the RAM bytes, whose call is not tested on its own.
  if (!Z80Core::DoState(sw, &s.z80))
    return false;
  sw.DoBytes(s.ram.data(), s.ram.size());
  if (!s.toZ80.DoState(sw) || !s.toMain.DoState(sw) || !DoSoundTimingState(sw, s.timing, CPU_CLOCK, "TecmoCBAJ.Sound"))
    return false;
  return s.ymz.DoState(sw) && !sw.HasError();
}

} // namespace SonyZN::TecmoCBAJSound
