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
// DoRegisters accepts a loaded state only if its stored rate equals this quotient, so the rate
// QSoundDSP::Initialize returns for DSP_CLOCK must be the same number, or the board would refuse
// its own saves.
constexpr u32 NATIVE_RATE = DSP_CLOCK / QSoundDSP::CLOCKS_PER_FRAME;
// Counted in Z80 cycles: 8,000,000 / 32,000 gives 250 interrupts a second.
constexpr u64 IRQ_PERIOD = 32000;
constexpr u32 IRQ_HZ = Z80_CLOCK / IRQ_PERIOD;
constexpr u8 IRQ_DATA = 0xFF;
constexpr size_t PROGRAM_SIZE = 0x40000;
constexpr size_t SAMPLE_SIZE = 0x400000;
constexpr u32 RAM_SIZE = 0x1000;
constexpr u32 BANK_SIZE = 0x4000;
constexpr u8 MAX_BANK = 15;
constexpr size_t QUEUE_LIMIT = 8192;
// Bounds the allocation a length read from a state can cause. It sits above QUEUE_LIMIT, so a
// queue between the two is still accepted and trimmed on the next push.
constexpr u32 MAX_LOADED_QUEUE = 65536;

struct Frame
{
  s32 left;
  s32 right;
};

// Figures for the shutdown log. They are not part of the save state, and Reset clears them, so
// they cover the time since the last reset.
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

// Everything the save state carries besides the DSP, kept apart so that a load is checked whole
// before it replaces the running values.
struct Registers
{
  Z80Core::Context z80;
  std::array<u8, RAM_SIZE> ram{};
  u8 bank = 0;
  u8 commandLatch = 0xFF;
  // True from a command write until the Z80 reads port 0. While it is set, further commands raise
  // no new NMI.
  bool latchPending = false;
  SoundTiming timing;
  // Z80 cycles into the current interrupt period, below IRQ_PERIOD between steps.
  u64 interruptPhase = 0;
  // Counted in cycles times nativeRate, so a DSP frame is due each time it reaches Z80_CLOCK.
  u64 samplePhase = 0;
  // Zero until Reset has initialized the DSP; StepCPU and RenderAudio skip their frame work while
  // it is zero.
  u32 nativeRate = 0;
  std::deque<Frame> queue;
  u64 holdPhase = 0;
  s32 heldLeft = 0;
  s32 heldRight = 0;
};

// Never moved once made: the DSP's register map points into its own state.
struct State
{
  bool running = false;
  std::vector<u8> programRom;
  // The DSP holds a raw pointer into this buffer, so resizing or reassigning it requires setting
  // dsp.sample_rom and the mask again, as Reset does.
  std::vector<u8> sampleRom;
  Registers regs;
  QSoundDSP::Context dsp;
  Counters counters;
  bool unmappedReadLogged = false;
  bool unmappedWriteLogged = false;
};

// Never null: Shutdown swaps in a fresh State instead of clearing the pointer, so the functions
// here dereference it without a check.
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
void PushFrame(Registers& r, Frame frame)
{
  while (r.queue.size() >= QUEUE_LIMIT)
    r.queue.pop_front();
  r.queue.push_back(frame);
}

// Runs one Z80 step for RunSoundTo and returns the cycles it took. The DSP and the interrupt timer
// advance by those same cycles, which keeps all three in step. The argument is ignored.
u32 StepCPU(s64)
{
  State& s = *s_state;
  Registers& r = s.regs;
  r.z80.cycles = 0;
  const u32 used = Z80Core::Step(&r.z80);
  if (used == 0)
    return 0;
  s.counters.cycles += used;
  if (r.nativeRate != 0)
  {
    // The remainder stays in the phase, so rounding never builds up: 8,000,000 cycles give exactly
    // nativeRate frames however the instructions divide them. One long step can owe several
    // frames, hence the loop.
    r.samplePhase += u64{used} * r.nativeRate;
    while (r.samplePhase >= Z80_CLOCK)
    {
      r.samplePhase -= Z80_CLOCK;
      s16 left, right;
      QSoundDSP::RenderFrame(&s.dsp, &left, &right);
      PushFrame(r, {left, right});
      s.counters.nativeSamples++;
    }
  }
  r.interruptPhase += used;
  if (r.interruptPhase >= IRQ_PERIOD)
  {
    // Periods that pass while the request is still pending are taken as one interrupt.
    const u64 missed = (r.interruptPhase - IRQ_PERIOD) / IRQ_PERIOD;
    // A phase of 32,010 has missed 0 and leaves 10. A phase of 64,005 has missed 1, so 64,000 is
    // taken off, 5 remains and two periods are counted for the single request.
    r.interruptPhase -= (missed + 1) * IRQ_PERIOD;
    Z80Core::SetIntData(&r.z80, IRQ_DATA);
    Z80Core::SetIntPending(&r.z80, true);
    s.counters.periodicIrqs += missed + 1;
  }
  return used;
}

void LogUnmappedRead(State& s, u16 address)
{
  if (s.unmappedReadLogged)
    return;
  s.unmappedReadLogged = true;
  DEV_LOG("SonyZN.QSound first unmapped Z80 read address=0x{:04X} pc=0x{:04X}", address, Z80Core::GetPC(&s.regs.z80));
}

// Handles both directions: the length goes first, then each frame as left and right. On a load the
// queue is sized before the loop, which then fills it in place. Data that ends inside the frames
// is caught by the HasError test DoRegisters makes after this call.
bool DoQueue(StateWrapper& sw, std::deque<Frame>& queue, Error* error)
{
  u32 length = static_cast<u32>(queue.size());
  sw.Do(&length);
  if (sw.HasError())
  {
    Error::SetStringView(error, "QSound board state is truncated.");
    return false;
  }
  if (sw.IsReading())
  {
    if (length > MAX_LOADED_QUEUE)
    {
      Error::SetStringFmt(error, "QSound frame queue of {} frames is longer than {}.", length, MAX_LOADED_QUEUE);
      return false;
    }
    queue.assign(length, Frame{});
  }
  for (Frame& frame : queue)
  {
    sw.Do(&frame.left);
    sw.Do(&frame.right);
  }
  return true;
}

// The section after its marker. A loaded value the board never reaches fails with `error`:
// a damaged rate or sample phase would have one Z80 step render frames without end.
bool DoRegisters(StateWrapper& sw, Registers& r, QSoundDSP::State& dsp, Error* error)
{
  if (!Z80Core::DoState(sw, &r.z80))
  {
    Error::SetStringView(error, "QSound Z80 state is damaged.");
    return false;
  }
  if (!QSoundDSP::DoState(sw, &dsp, error))
    return false;
  sw.DoBytes(r.ram.data(), r.ram.size());
  sw.Do(&r.bank);
  sw.Do(&r.commandLatch);
  sw.Do(&r.latchPending);
  if (!DoSoundTimingState(sw, r.timing, Z80_CLOCK, "SonyZN.QSound", error))
  {
    // A truncated read gets its own message; for other refusals the text from DoSoundTimingState
    // stays.
    if (sw.HasError())
      Error::SetStringView(error, "QSound sound timing is truncated.");
    return false;
  }
  sw.Do(&r.interruptPhase);
  sw.Do(&r.samplePhase);
  sw.Do(&r.nativeRate);
  // StepCPU leaves the phases at no more than 31,999 and 7,999,999, so larger values cannot come
  // from a running board. After a read error the values mean nothing, so the test is skipped and
  // DoQueue reports the truncation instead.
  if (sw.IsReading() && !sw.HasError() &&
      (r.interruptPhase >= IRQ_PERIOD || r.samplePhase >= Z80_CLOCK || r.nativeRate != NATIVE_RATE))
  {
    Error::SetStringFmt(error,
                        "QSound interrupt phase {}, sample phase {} or native rate {} is not one the board reaches.",
                        r.interruptPhase, r.samplePhase, r.nativeRate);
    return false;
  }
  if (!DoQueue(sw, r.queue, error))
    return false;
  sw.Do(&r.holdPhase);
  sw.Do(&r.heldLeft);
  sw.Do(&r.heldRight);
  if (sw.HasError())
  {
    Error::SetStringView(error, "QSound board state is truncated.");
    return false;
  }
  // WriteMemory masks the bank to four bits, so a value above 15 cannot arise in normal running.
  if (sw.IsReading() && r.bank > MAX_BANK)
  {
    Error::SetStringFmt(error, "QSound bank {} is above {}.", r.bank, MAX_BANK);
    return false;
  }
  return true;
}

} // namespace

// The Z80's view of memory: fixed ROM below 0x8000, a banked ROM window up to 0xBFFF, the DSP
// status at 0xD007 and RAM from 0xF000. The fixed part is indexed without a bounds check, so it
// needs a loaded program ROM of at least 0x8000 bytes.
u8 ReadMemory(u16 address)
{
  State& s = *s_state;
  if (address < 0x8000)
    return s.programRom[address];
  if (address < 0xC000)
  {
    // The address is added without removing the window base, so bank 0 shows ROM 0x8000 and bank 1
    // shows 0xC000. In a 0x40000-byte ROM bank 13 is the last with data; bank 14 starts at 0x38000
    // + 0x8000 = 0x40000 and reads 0xFF.
    const size_t offset = size_t{BANK_SIZE} * s.regs.bank + address;
    return offset < s.programRom.size() ? s.programRom[offset] : 0xFF;
  }
  if (address >= 0xF000)
    return s.regs.ram[address - 0xF000];
  if (address == 0xD007)
  {
    s.counters.statusReads++;
    return static_cast<u8>(s.dsp.state.ready_flag);
  }
  LogUnmappedRead(s, address);
  return 0xFF;
}

// A DSP register write takes three stores: high byte to 0xD000, low byte to 0xD001, then the
// register number to 0xD002, which commits the latch. Storing 0x12, 0x34 and a register number
// puts 0x1234 in that register. The latch keeps its value, so a further store to 0xD002 sends the
// same data elsewhere.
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
      // A register number with no mapping drops the data, but the ready flag is still cleared.
      if (u16* reg = s.dsp.register_map[value])
        *reg = dsp.data_latch;
      dsp.ready_flag = 0;
      return;
    case 0xD003:
      s.regs.bank = value & 0x0F;
      return;
    default:
      break;
  }
  if (address >= 0xF000)
  {
    s.regs.ram[address - 0xF000] = value;
    return;
  }
  // Stores to the ROM area also end here and change nothing.
  if (!s.unmappedWriteLogged)
  {
    s.unmappedWriteLogged = true;
    DEV_LOG("SonyZN.QSound first unmapped Z80 write address=0x{:04X} value=0x{:02X} pc=0x{:04X}", address, value,
            Z80Core::GetPC(&s.regs.z80));
  }
}

u8 ReadPort(u8 port)
{
  State& s = *s_state;
  if (port != 0x00)
    return 0xFF;
  // Reading acknowledges the command, so the next WriteCommand can raise NMI again. The latch
  // keeps its byte, and a repeated read returns the same one.
  s.regs.latchPending = false;
  s.counters.latchReads++;
  return s.regs.commandLatch;
}

bool IsActive()
{
  return s_state->running;
}

bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error)
{
  // Done before the size checks, so a refused ROM leaves the board stopped, with nothing from an
  // earlier game.
  Shutdown();
  if (!CheckSoundROMSize("Capcom ZN QSound CPU ROM", program.size(), PROGRAM_SIZE, error) ||
      !CheckSoundROMSize("Capcom ZN QSound sample ROM", samples.size(), SAMPLE_SIZE, error))
  {
    return false;
  }
  State& s = *s_state;
  s.programRom.assign(program.begin(), program.end());
  s.sampleRom.assign(samples.begin(), samples.end());
  // Must precede Reset, which returns at once on a board that is not running.
  s.running = true;
  Reset();
  VERBOSE_LOG("SonyZN.QSound initialized z80='{} {}' z80_clock={} program_rom={} sample_rom={} dsp='{} {}' "
              "dsp_clock={} native_rate={} irq_hz={}",
              Z80Core::GetName(), Z80Core::GetRevision(), Z80_CLOCK, s.programRom.size(), s.sampleRom.size(),
              QSoundDSP::GetName(), QSoundDSP::GetRevision(), DSP_CLOCK, s.regs.nativeRate, IRQ_HZ);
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
            c.cycles, Z80Core::GetPC(&s.regs.z80), c.commands, c.latchReads, c.nmiEdges, c.overwrites, c.periodicIrqs,
            c.dspWrites, c.statusReads, c.nativeSamples);
  }
  s_state = std::make_unique<State>();
}

void Reset()
{
  State& s = *s_state;
  if (!s.running)
    return;
  s.regs.ram.fill(0);
  s.regs.bank = 0;
  s.regs.commandLatch = 0xFF;
  s.regs.latchPending = false;
  RebaseSoundTiming(s.regs.timing);
  s.regs.interruptPhase = 0;
  s.regs.samplePhase = 0;
  s.regs.queue.clear();
  s.regs.holdPhase = 0;
  s.regs.heldLeft = s.regs.heldRight = 0;
  s.counters = {};
  s.unmappedReadLogged = false;
  s.unmappedWriteLogged = false;

  ResetZ80WithHooks<ReadMemory, WriteMemory, PortIn, PortOut>(s.regs.z80);
  s.regs.z80.user = &s;

  s.regs.nativeRate = QSoundDSP::Initialize(&s.dsp, DSP_CLOCK);
  s.dsp.sample_rom = s.sampleRom.data();
  // Works as an address mask only for a power-of-two size: 0x400000 bytes give 0x3FFFFF.
  s.dsp.sample_mask = static_cast<u32>(s.sampleRom.size() - 1);
  QSoundDSP::State& dsp = s.dsp.state;
  dsp.output = {};
  dsp.sequence = QSoundDSP::SEQUENCE_BOOT;
  dsp.sequence_counter = 0;
  dsp.ready_flag = 0;
  DEV_LOG("SonyZN.QSound reset z80_pc=0x{:04X} bank=0x00", Z80Core::GetPC(&s.regs.z80));
}

void Run(u64 target)
{
  State& s = *s_state;
  if (!s.running)
    return;
  RunSoundTo(s.regs.timing, target, StepCPU);
}

void CatchUp()
{
  State& s = *s_state;
  if (!s.running)
    return;
  Run(AdvanceSoundHostTargetToNow(s.regs.timing, Z80_CLOCK));
}

void WriteCommand(u8 command)
{
  State& s = *s_state;
  if (!s.running)
    return;
  // Lets the Z80 run up to the present first, so code due before this write still sees the old
  // latch.
  CatchUp();
  s.counters.commands++;
  // A byte arriving before the last one was read replaces it without a second NMI. Writing 0x10
  // and then 0x20 unread gives one NMI, and the Z80 reads 0x20.
  if (s.regs.latchPending)
  {
    s.counters.overwrites++;
  }
  else
  {
    s.counters.nmiEdges++;
    s.regs.latchPending = true;
    Z80Core::SetNmiPending(&s.regs.z80, true);
  }
  s.regs.commandLatch = command;
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  if (!BeginSoundOutput(left, right, s.running))
    return;
  Run(AdvanceSoundAudioTarget(s.regs.timing, Z80_CLOCK));
  // At most one frame per call; while the queue is empty the phase keeps growing.
  Registers& r = s.regs;
  if (r.nativeRate != 0)
  {
    // Rate conversion by repetition. At a native rate of half the output rate, every second call
    // would take a new frame and the others would repeat the held one.
    r.holdPhase += r.nativeRate;
    if (r.holdPhase >= SOUND_OUTPUT_RATE && !r.queue.empty())
    {
      r.heldLeft = r.queue.front().left;
      r.heldRight = r.queue.front().right;
      r.queue.pop_front();
      r.holdPhase -= SOUND_OUTPUT_RATE;
    }
  }
  *left = r.heldLeft;
  *right = r.heldRight;
}

bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  if (!s.running || !sw.DoMarker("ZNQSound"))
    return false;
  if (!sw.IsReading())
    return DoRegisters(sw, s.regs, s.dsp.state, nullptr);

  // Loading works on copies, so a refused state leaves the running board untouched. They start
  // from the live values, which already carry the Z80 hooks and user pointer that Reset installed.
  Registers regs = s.regs;
  QSoundDSP::State dsp = s.dsp.state;
  Error error;
  if (!DoRegisters(sw, regs, dsp, &error))
  {
    ERROR_LOG("SonyZN.QSound state refused: {}", error.GetDescription());
    return false;
  }
  s.regs = std::move(regs);
  // Assigned in place, so the register map's pointers into this state stay valid, and the sample
  // ROM pointer beside it is kept.
  s.dsp.state = dsp;
  return true;
}

} // namespace SonyZN::QSound
