// The Capcom QSound board: a Z80 at 8 MHz takes one-byte commands from the host through a latch
// (each new one raises NMI), gets a periodic INT at 250 Hz, and programs the QSound DSP through a
// data latch and register writes. The DSP's frames queue at its native rate and are held for the
// SPU at 44.1 kHz.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/qsound_dsp.h"
#include "core/cpu-cores/z80_core.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <array>
#include <deque>
#include <memory>

LOG_CHANNEL(SonyZNQSound);

namespace SonyZN::QSound {
namespace {

constexpr u32 Z80_CLOCK = 8000000;
constexpr u32 DSP_CLOCK = 60000000;
constexpr u64 IRQ_PERIOD = 32000;
constexpr u32 IRQ_HZ = Z80_CLOCK / IRQ_PERIOD;
constexpr u8 IRQ_DATA = 0xFF;
constexpr size_t PROGRAM_SIZE = 0x40000;
constexpr size_t SAMPLE_SIZE = 0x400000;
constexpr u32 RAM_SIZE = 0x1000;
constexpr u32 BANK_SIZE = 0x4000;
constexpr u8 MAX_BANK = 15;
constexpr size_t QUEUE_LIMIT = 8192;
constexpr u32 MAX_LOADED_QUEUE = 65536;

struct Frame
{
  s32 left;
  s32 right;
};

struct Counters
{
  u64 cycles = 0;
  u64 commands = 0;
  u64 latchReads = 0;
  u64 nmiEdges = 0;
  u64 overwrites = 0;
  u64 periodicIrqs = 0;
  u64 dspWrites = 0;
  u64 statusReads = 0;
  u64 nativeSamples = 0;
};

// Never moved once made: the DSP's register map points into its own state.
struct State
{
  bool running = false;
  std::vector<u8> programRom;
  std::vector<u8> sampleRom;
  Z80Core::Context z80;
  QSoundDSP::Context dsp;
  std::array<u8, RAM_SIZE> ram{};
  u8 bank = 0;
  u8 commandLatch = 0xFF;
  bool latchPending = false;
  SoundTiming timing;
  u64 interruptPhase = 0;
  u64 samplePhase = 0;
  u32 nativeRate = 0;
  std::deque<Frame> queue;
  u64 holdPhase = 0;
  s32 heldLeft = 0;
  s32 heldRight = 0;
  Counters counters;
  bool unmappedReadLogged = false;
  bool unmappedWriteLogged = false;
};

std::unique_ptr<State> s_state = std::make_unique<State>();

// The Z80 puts A on the high half of the port address; the board decodes the low byte.
u8 PortIn(u16 port)
{
  return ReadPort(static_cast<u8>(port));
}
void PortOut(u16, u8)
{
}

// A push finding the queue full drops the oldest frames; a longer queue from a state shrinks here.
void PushFrame(State& s, Frame frame)
{
  while (s.queue.size() >= QUEUE_LIMIT)
    s.queue.pop_front();
  s.queue.push_back(frame);
}

u32 StepCPU(s64)
{
  State& s = *s_state;
  s.z80.cycles = 0;
  const u32 used = Z80Core::Step(&s.z80);
  if (used == 0)
    return 0;
  s.counters.cycles += used;
  if (s.nativeRate != 0)
  {
    s.samplePhase += u64{used} * s.nativeRate;
    while (s.samplePhase >= Z80_CLOCK)
    {
      s.samplePhase -= Z80_CLOCK;
      s16 left, right;
      QSoundDSP::RenderFrame(&s.dsp, &left, &right);
      PushFrame(s, {left, right});
      s.counters.nativeSamples++;
    }
  }
  s.interruptPhase += used;
  if (s.interruptPhase >= IRQ_PERIOD)
  {
    // Periods that pass while the request is still pending are taken as one interrupt.
    const u64 missed = (s.interruptPhase - IRQ_PERIOD) / IRQ_PERIOD;
    s.interruptPhase -= (missed + 1) * IRQ_PERIOD;
    Z80Core::SetIntData(&s.z80, IRQ_DATA);
    Z80Core::SetIntPending(&s.z80, true);
    s.counters.periodicIrqs += missed + 1;
  }
  return used;
}

void LogUnmappedRead(State& s, u16 address)
{
  if (s.unmappedReadLogged)
    return;
  s.unmappedReadLogged = true;
  DEV_LOG("SonyZN.QSound first unmapped Z80 read address=0x{:04X} pc=0x{:04X}", address, Z80Core::GetPC(&s.z80));
}

} // namespace

u8 ReadMemory(u16 address)
{
  State& s = *s_state;
  if (address < 0x8000)
    return s.programRom[address];
  if (address < 0xC000)
  {
    const size_t offset = size_t{BANK_SIZE} * s.bank + address;
    return offset < s.programRom.size() ? s.programRom[offset] : 0xFF;
  }
  if (address >= 0xF000)
    return s.ram[address - 0xF000];
  if (address == 0xD007)
  {
    s.counters.statusReads++;
    return static_cast<u8>(s.dsp.state.ready_flag);
  }
  LogUnmappedRead(s, address);
  return 0xFF;
}

void WriteMemory(u16 address, u8 value)
{
  State& s = *s_state;
  QSoundDSP::State& dsp = s.dsp.state;
  switch (address)
  {
    case 0xD000:
      s.counters.dspWrites++;
      dsp.data_latch = static_cast<u16>((dsp.data_latch & 0x00FF) | (value << 8));
      return;
    case 0xD001:
      s.counters.dspWrites++;
      dsp.data_latch = static_cast<u16>((dsp.data_latch & 0xFF00) | value);
      return;
    case 0xD002:
      s.counters.dspWrites++;
      if (u16* reg = s.dsp.register_map[value])
        *reg = dsp.data_latch;
      dsp.ready_flag = 0;
      return;
    case 0xD003:
      s.bank = value & 0x0F;
      return;
    default:
      break;
  }
  if (address >= 0xF000)
  {
    s.ram[address - 0xF000] = value;
    return;
  }
  if (!s.unmappedWriteLogged)
  {
    s.unmappedWriteLogged = true;
    DEV_LOG("SonyZN.QSound first unmapped Z80 write address=0x{:04X} value=0x{:02X} pc=0x{:04X}", address, value,
            Z80Core::GetPC(&s.z80));
  }
}

u8 ReadPort(u8 port)
{
  State& s = *s_state;
  if (port != 0x00)
    return 0xFF;
  s.latchPending = false;
  s.counters.latchReads++;
  return s.commandLatch;
}

bool IsActive()
{
  return s_state->running;
}

bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error)
{
  Shutdown();
  if (!CheckSoundROMSize("Capcom ZN QSound CPU ROM", program.size(), PROGRAM_SIZE, error) ||
      !CheckSoundROMSize("Capcom ZN QSound sample ROM", samples.size(), SAMPLE_SIZE, error))
  {
    return false;
  }
  State& s = *s_state;
  s.programRom.assign(program.begin(), program.end());
  s.sampleRom.assign(samples.begin(), samples.end());
  s.running = true;
  Reset();
  VERBOSE_LOG("SonyZN.QSound initialized z80='{} {}' z80_clock={} program_rom={} sample_rom={} dsp='{} {}' "
              "dsp_clock={} native_rate={} irq_hz={}",
              Z80Core::GetName(), Z80Core::GetRevision(), Z80_CLOCK, s.programRom.size(), s.sampleRom.size(),
              QSoundDSP::GetName(), QSoundDSP::GetRevision(), DSP_CLOCK, s.nativeRate, IRQ_HZ);
  return true;
}

void Shutdown()
{
  const State& s = *s_state;
  if (s.running)
  {
    const Counters& c = s.counters;
    DEV_LOG("SonyZN.QSound shutdown cycles={} pc=0x{:04X} commands={} latch_reads={} nmi_edges={} overwrites={} "
            "periodic_irqs={} dsp_writes={} status_reads={} native_samples={}",
            c.cycles, Z80Core::GetPC(&s.z80), c.commands, c.latchReads, c.nmiEdges, c.overwrites, c.periodicIrqs,
            c.dspWrites, c.statusReads, c.nativeSamples);
  }
  s_state = std::make_unique<State>();
}

void Reset()
{
  State& s = *s_state;
  if (!s.running)
    return;
  s.ram.fill(0);
  s.bank = 0;
  s.commandLatch = 0xFF;
  s.latchPending = false;
  RebaseSoundTiming(s.timing);
  s.interruptPhase = 0;
  s.samplePhase = 0;
  s.queue.clear();
  s.holdPhase = 0;
  s.heldLeft = s.heldRight = 0;
  s.counters = {};
  s.unmappedReadLogged = false;
  s.unmappedWriteLogged = false;

  ResetZ80WithHooks<ReadMemory, WriteMemory, PortIn, PortOut>(s.z80);
  s.z80.user = &s;

  s.nativeRate = QSoundDSP::Initialize(&s.dsp, DSP_CLOCK);
  s.dsp.sample_rom = s.sampleRom.data();
  s.dsp.sample_mask = static_cast<u32>(s.sampleRom.size() - 1);
  QSoundDSP::State& dsp = s.dsp.state;
  dsp.output = {};
  dsp.sequence = QSoundDSP::SEQUENCE_BOOT;
  dsp.sequence_counter = 0;
  dsp.ready_flag = 0;
  DEV_LOG("SonyZN.QSound reset z80_pc=0x{:04X} bank=0x00", Z80Core::GetPC(&s.z80));
}

void Run(u64 target)
{
  State& s = *s_state;
  if (!s.running)
    return;
  RunSoundTo(s.timing, target, StepCPU);
}

void CatchUp()
{
  State& s = *s_state;
  if (!s.running)
    return;
  Run(AdvanceSoundHostTargetToNow(s.timing, Z80_CLOCK));
}

void WriteCommand(u8 command)
{
  State& s = *s_state;
  if (!s.running)
    return;
  CatchUp();
  s.counters.commands++;
  if (s.latchPending)
  {
    s.counters.overwrites++;
  }
  else
  {
    s.counters.nmiEdges++;
    s.latchPending = true;
    Z80Core::SetNmiPending(&s.z80, true);
  }
  s.commandLatch = command;
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  if (!BeginSoundOutput(left, right, s.running))
    return;
  Run(AdvanceSoundAudioTarget(s.timing, Z80_CLOCK));
  // At most one frame per call; while the queue is empty the phase keeps growing.
  if (s.nativeRate != 0)
  {
    s.holdPhase += s.nativeRate;
    if (s.holdPhase >= SOUND_OUTPUT_RATE && !s.queue.empty())
    {
      s.heldLeft = s.queue.front().left;
      s.heldRight = s.queue.front().right;
      s.queue.pop_front();
      s.holdPhase -= SOUND_OUTPUT_RATE;
    }
  }
  *left = s.heldLeft;
  *right = s.heldRight;
}

bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  if (!s.running || !sw.DoMarker("ZNQSound") || !Z80Core::DoState(sw, &s.z80))
    return false;
  if (!QSoundDSP::DoState(sw, &s.dsp))
    return false;
  sw.DoBytes(s.ram.data(), s.ram.size());
  sw.Do(&s.bank);
  sw.Do(&s.commandLatch);
  sw.Do(&s.latchPending);
  if (!DoSoundTimingState(sw, s.timing, Z80_CLOCK, "SonyZN.QSound"))
    return false;

  // A damaged rate or sample phase would have one step render frames without end.
  u64 sample_phase = s.samplePhase;
  u32 rate = s.nativeRate;
  sw.Do(&s.interruptPhase);
  sw.Do(&sample_phase);
  sw.Do(&rate);
  if (sw.IsReading() && (rate != s.nativeRate || sample_phase >= Z80_CLOCK))
    return false;
  // Every step takes the periods that passed, so the phase stays below one.
  if (sw.IsReading() && s.interruptPhase >= IRQ_PERIOD)
  {
    ERROR_LOG("SonyZN.QSound state refused: its periodic interrupt phase {} is a whole period or more.",
              s.interruptPhase);
    return false;
  }
  s.samplePhase = sample_phase;

  u32 length = static_cast<u32>(s.queue.size());
  sw.Do(&length);
  if (sw.HasError())
    return false;
  if (sw.IsReading())
  {
    if (length > MAX_LOADED_QUEUE)
      return false;
    s.queue.assign(length, Frame{});
  }
  for (Frame& frame : s.queue)
  {
    sw.Do(&frame.left);
    sw.Do(&frame.right);
  }
  sw.Do(&s.holdPhase);
  sw.Do(&s.heldLeft);
  sw.Do(&s.heldRight);
  if (sw.IsReading() && s.bank > MAX_BANK)
    return false;
  return !sw.HasError();
}

} // namespace SonyZN::QSound
