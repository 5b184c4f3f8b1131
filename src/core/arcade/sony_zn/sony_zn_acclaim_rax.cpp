// The Acclaim RAX sound board: an ADSP-2181 at 16.67 MHz that boots from an 8 MiB ROM, reads it
// only through its byte DMA, takes 16-bit commands through IRQ2 and streams stereo frames out
// of its SPORT0 transmit autobuffer. BDMA, the external data-memory overlay, the flag input and
// the autobuffer are emulated here beside the core.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/adsp2181.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <memory>
#include <utility>

LOG_CHANNEL(SonyZNAcclaimRAX);

namespace SonyZN::AcclaimRAX {
namespace {

// DSP cycles per second. The times and periods in this code are counted in these cycles.
constexpr u32 DSP_CLOCK = 16670000;
constexpr size_t ROM_SIZE = 0x800000;
// The 8-bit page and 14-bit address of a byte DMA reach 256 * 0x4000 = 0x400000 bytes, exactly one
// bank, so the 8 MiB ROM holds banks 0 and 1.
constexpr u32 ROM_BANK_SIZE = 0x400000;
// Program words are 3 bytes in ROM, so Reset copies the first 96 bytes.
constexpr u32 BOOT_WORDS = 32;
// The lower half of the 14-bit data memory, which the overlay replaces with one of the external
// banks.
constexpr u32 BANK_WORDS = 0x2000;
constexpr u32 EXTERNAL_BANKS = 4;
// Frames held for output. A full queue loses its oldest frame, and a state with a longer queue is
// refused.
constexpr u32 QUEUE_LIMIT = 8192;
// Keeps a slice's cycle budget within the s32 that Execute takes.
constexpr u64 SLICE_LIMIT = 0x3FFFFFFF;
// Extra cycles run after a host command, about 5 microseconds at the DSP clock.
constexpr u64 HOST_WRITE_CYCLES = 84;

// Control registers by their offset from data-memory 0x3FE0.
constexpr u16 CONTROL_BASE = 0x3FE0;
constexpr u32 CONTROL_COUNT = 32;
constexpr u16 BDMA_INTERNAL = 0x01;
constexpr u16 BDMA_EXTERNAL = 0x02;
constexpr u16 BDMA_CONTROL = 0x03;
constexpr u16 BDMA_COUNT = 0x04;
constexpr u16 FLAG_DATA = 0x05;
constexpr u16 SPORT1_CONTROL = 0x12;
constexpr u16 SPORT0_AUTOBUFFER = 0x13;
constexpr u16 SPORT0_SCLKDIV = 0x15;
constexpr u16 SPORT0_CONTROL = 0x16;
constexpr u16 SYSTEM_CONTROL = 0x1F;

// BDMA control bits.
constexpr u16 BDMA_DIRECTION = 0x0004;
// When set, the end of the transfer resets the core instead of raising the BDMA interrupt.
constexpr u16 BDMA_CONTEXT_RESET = 0x0008;

// What the save state carries besides the core.
struct Saved
{
  std::array<u16, EXTERNAL_BANKS * BANK_WORDS> externalMemory{};
  // The board's copy of 0x3FE0-0x3FFF, and what reads there return, except for the flag data
  // register.
  std::array<u16, CONTROL_COUNT> control{};
  u16 commandLatch = 0xFFFF;
  u16 reply = 0xFFFF;
  // Starts at 1 and drops to 0 when the DSP writes its reply port; Reset puts it back.
  u8 flagInput = 1;
  u8 dmBank = 0;
  u8 romBank = 0;
  SoundTiming timing;
  bool bdmaActive = false;
  u64 bdmaCompletion = 0;
  // Byte address just after the transfer, counted within the ROM bank; FinishBDMA writes it back
  // to the registers.
  s32 bdmaEnd = 0;
  bool sportActive = false;
  u8 sportIndex = 0;
  s32 sportModify = 0;
  u16 sportLength = 0;
  u16 sportStart = 0;
  u32 sportRate = 0;
  u64 sportPeriod = 0;
  // DSP time at which the next quarter of the buffer is due.
  u64 sportNext = 0;
  // Resampling remainder, kept below SOUND_OUTPUT_RATE between RenderAudio calls.
  u64 phase = 0;
  std::deque<Frame> queue;
  s32 heldLeft = 0;
  s32 heldRight = 0;
};

// Deriving from Saved lets DoState replace the saved part in one assignment and leave the core,
// the ROM and the log flags alone.
struct State : Saved
{
  bool running = false;
  std::unique_ptr<ADSP2181> core;
  std::vector<u8> rom;
  // True while the core executes, when hooks may call back into this code and executedTo still
  // holds the slice start.
  bool inExecution = false;
  u64 sliceStart = 0;
  u64 sliceStartCount = 0;
  // Set while words are being copied, so that a copied word landing on the count register cannot
  // start a nested transfer.
  bool bdmaMoving = false;
  bool dmovlayLogged = false;
  bool bdmaWriteLogged = false;
  bool bdmaRangeLogged = false;
  bool romBankLogged = false;
};

// Never null: Shutdown swaps in a fresh State. A State reference taken before Shutdown dangles
// afterwards.
std::unique_ptr<State> s_state = std::make_unique<State>();

u64 Magnitude(s32 value)
{
  // Widened before negation, so the lowest s32 value does not overflow.
  return static_cast<u64>(value < 0 ? -static_cast<s64>(value) : static_cast<s64>(value));
}

// The DSP's time: inside a slice the slice start plus what the core has run of it.
u64 DSPTime()
{
  const State& s = *s_state;
  if (s.inExecution)
    return s.sliceStart + (s.core->GetCycleCounter() - s.sliceStartCount);
  return s.timing.executedTo;
}

// The board writes an I register together with its circular base.
void SetIRegister(u32 index, u16 value)
{
  ADSP2181& core = *s_state->core;
  value &= 0x3FFF;
  core.SetI(index, value);
  // The base is the address with the bits under the core's mask kept, so circular addressing
  // follows the new position.
  core.SetBase(index, value & core.GetBaseMask(index));
}

void SportOff()
{
  // Stops the autobuffer and drops queued and held frames, so output falls to zero at once. The
  // control registers stay as the DSP wrote them.
  State& s = *s_state;
  s.sportActive = false;
  s.sportRate = 0;
  s.sportPeriod = 0;
  s.sportNext = 0;
  s.phase = 0;
  s.queue.clear();
  s.heldLeft = 0;
  s.heldRight = 0;
}

u16 ReadBoardDataMemory(u16 address, u16 value, bool log)
{
  State& s = *s_state;
  if (address < BANK_WORDS)
  {
    // Overlay 0 is the core's own memory, passed in as value. Another overlay reads the selected
    // external bank: bank 2, address 0x10 is word 0x4010.
    const u16 overlay = s.core->GetDMOVLAY();
    if (overlay >= 2 && log && !s.dmovlayLogged)
    {
      s.dmovlayLogged = true;
      DEV_LOG("SonyZN.RAX DMOVLAY {} is outside the RAX board's populated mapping", overlay);
    }
    return overlay != 0 ? s.externalMemory[s.dmBank * BANK_WORDS + address] : value;
  }
  if (address >= CONTROL_BASE)
    return (address - CONTROL_BASE == FLAG_DATA) ? s.flagInput : s.control[address - CONTROL_BASE];
  return value;
}

// Needed ahead because the two call each other: a count write starts a transfer, and its words may
// land on control registers.
void StartBDMA(u16 count);

void WriteControl(u16 index, u16 value)
{
  State& s = *s_state;
  s.control[index] = value;
  switch (index)
  {
    case BDMA_INTERNAL:
    case BDMA_EXTERNAL:
      s.control[index] = value & 0x3FFF;
      break;
    case BDMA_CONTROL:
      // Keeps the ROM page in the high byte and the four low control bits.
      s.control[index] = value & 0xFF0F;
      break;
    case BDMA_COUNT:
      // Stored before the start, because StartBDMA clears the count again when it refuses the
      // transfer.
      s.control[index] = value & 0x3FFF;
      StartBDMA(value & 0x3FFF);
      break;
    case SPORT1_CONTROL:
    case SPORT0_CONTROL:
      if (value & 0x20)
        DEV_LOG("SonyZN.RAX compressed SPORT mode requested reg={} value=0x{:04X}", index, value);
      break;
    case SPORT0_AUTOBUFFER:
      // Clearing the enable bit stops the stream immediately. Setting it starts nothing here; that
      // waits for a SPORT0 transmit write.
      if (!(value & 0x02))
        SportOff();
      break;
    default:
      break;
  }
}

void FinishBDMA()
{
  State& s = *s_state;
  s.bdmaActive = false;
  // A zero count is how the DSP sees that the transfer is over.
  s.control[BDMA_COUNT] = 0;
  // Splits the end address into a 14-bit address and a page: 0x12345 gives address 0x2345 and page
  // 4.
  s.control[BDMA_EXTERNAL] = static_cast<u16>(s.bdmaEnd & 0x3FFF);
  s.control[BDMA_CONTROL] =
    static_cast<u16>((s.control[BDMA_CONTROL] & 0x00FF) | (((static_cast<u32>(s.bdmaEnd) >> 14) & 0xFF) << 8));
  ADSP2181& core = *s.core;
  if (s.control[BDMA_CONTROL] & BDMA_CONTEXT_RESET)
  {
    core.Reset();
    return;
  }
  // A pulse: the interrupt is latched while the line is up, then the line is released.
  core.SetBDMALine(true);
  core.CheckInterrupts();
  core.SetBDMALine(false);
  core.CheckInterrupts();
}

void MoveBDMAWords(u32 source, u32 type, u16 count)
{
  State& s = *s_state;
  // No bounds check here: StartBDMA has already proved that the source range lies inside the ROM.
  const u8* rom = s.rom.data() + source;
  u16 address = s.control[BDMA_INTERNAL];
  // The internal address wraps from 0x3FFF to 0.
  for (u32 n = 0; n < count; n++, address = (address + 1) & 0x3FFF)
  {
    switch (type)
    {
      case 0:
        // Program words are 24 bits, high byte first: bytes 12 34 56 become 0x123456.
        s.core->WriteProgramMemory(address, (u32{rom[0]} << 16) | (u32{rom[1]} << 8) | rom[2]);
        rom += 3;
        break;
      case 1:
        // Goes through the board's write path, so words reach the external overlay or the control
        // registers like the DSP's own writes.
        WriteDataMemory(address, static_cast<u16>((rom[0] << 8) | rom[1]));
        rom += 2;
        break;
      case 2:
        // A single byte fills the upper half of the word, 0xAB becoming 0xAB00; the last type puts
        // it in the lower half, as 0x00AB.
        WriteDataMemory(address, static_cast<u16>(rom[0] << 8));
        rom++;
        break;
      default:
        WriteDataMemory(address, rom[0]);
        rom++;
        break;
    }
  }
  s.control[BDMA_INTERNAL] = address;
}

void StartBDMA(u16 count)
{
  State& s = *s_state;
  // A transfer that lands on the word-count register does not start another one.
  if (s.bdmaMoving)
    return;
  const u16 control = s.control[BDMA_CONTROL];
  const u32 type = control & 3;
  // Page 4 with address 0x2345 starts at byte 0x12345 of the current bank.
  const u32 start = (u32{control} >> 8) * 0x4000 + s.control[BDMA_EXTERNAL];
  if (count != 0)
  {
    if (control & BDMA_DIRECTION)
    {
      if (!s.bdmaWriteLogged)
      {
        s.bdmaWriteLogged = true;
        DEV_LOG("SonyZN.RAX unsupported BDMA byte-memory write control=0x{:04X} ext=0x{:04X} count={}", control,
                s.control[BDMA_EXTERNAL], count);
      }
      // A refused transfer clears the count and raises no interrupt.
      s.control[BDMA_COUNT] = 0;
      return;
    }
    const u32 bytes = (type == 0) ? 3 : (type == 1) ? 2 : 1;
    const u64 source = u64{s.romBank} * ROM_BANK_SIZE + start;
    // Also refuses ROM banks above 1, since bank 2 already starts at the end of the ROM.
    if (source + u64{bytes} * count > s.rom.size())
    {
      if (!s.bdmaRangeLogged)
      {
        s.bdmaRangeLogged = true;
        DEV_LOG("SonyZN.RAX BDMA source out of range bank={} source=0x{:06X} count={} type={}", s.romBank, start,
                count, type);
      }
      s.control[BDMA_COUNT] = 0;
      return;
    }
    // The data moves at once; the completion, with its register updates and interrupt, comes later
    // in FinishBDMA.
    s.bdmaMoving = true;
    MoveBDMAWords(static_cast<u32>(source), type, count);
    s.bdmaMoving = false;
    s.bdmaEnd = static_cast<s32>(start + bytes * count);
  }
  else
  {
    // A zero count moves nothing, yet still completes and leaves the address where it was.
    s.bdmaEnd = static_cast<s32>(start);
  }
  s.bdmaActive = true;
  // One cycle per word, whatever the word's size in bytes.
  s.bdmaCompletion = DSPTime() + count;
  // Run planned its slice before this transfer existed, so the slice ends early and Run plans
  // again with the completion time.
  s.core->EndTimeslice();
}

// One autobuffer block: a quarter of the buffer moves into the queue as frames.
void TransferSportBlock()
{
  State& s = *s_state;
  const u64 step = Magnitude(s.sportModify);
  // Words in a quarter of the buffer: length 1024 with step 1 gives 256 words, or 128 stereo
  // frames.
  const u64 count = s.sportLength / (step * 4);
  // One word or none cannot make a stereo frame, so the stream stops.
  if (count <= 1)
  {
    SportOff();
    return;
  }
  s32 address = s.core->GetI(s.sportIndex) & 0x3FFF;
  u16 left = 0;
  for (u64 n = 0; n < count; n++, address += s.sportModify)
  {
    // Reads what the DSP would see, including the overlay, but without logging.
    const u16 word = ReadBoardDataMemory(static_cast<u16>(address & 0x3FFF),
                                         s.core->GetDataMemory()[address & 0x3FFF], false);
    // Even words are left samples; the odd word after them completes the frame.
    if ((n & 1) == 0)
    {
      left = word;
      continue;
    }
    if (s.queue.size() >= QUEUE_LIMIT)
      s.queue.pop_front();
    s.queue.push_back({static_cast<s16>(left), static_cast<s16>(word)});
  }
  // Past the buffer's end in the direction of the step, the pointer returns to the start: start
  // 0x1000, length 0x400 and step 1 wrap at 0x1400.
  const bool inside = (s.sportModify > 0) ? (address < s32{s.sportStart} + s.sportLength) :
                                            (address > s32{s.sportStart} - s.sportLength);
  SetIRegister(s.sportIndex, static_cast<u16>(inside ? address : s.sportStart));
  // Counted from the due time, not from now, so a late block does not shift those after it.
  s.sportNext += s.sportPeriod;
}

u16 DataReadHook(void*, u16 address, u16 value)
{
  // The hooks adapt the core's callbacks to the board functions; the context pointer is unused
  // because the state is static.
  return ReadDataMemory(address, value);
}
void DataWriteHook(void*, u16 address, u16 value)
{
  WriteDataMemory(address, value);
}
u16 PortReadHook(void*, u16 port, u16 value)
{
  return ReadPort(port, value);
}
void PortWriteHook(void*, u16 port, u16 value)
{
  WritePort(port, value);
}
void TransmitHook(void*, u32 port)
{
  TransmitWritten(port);
}
u32 UnusedHook(void*, u16)
{
  return 0;
}

void InstallHooks()
{
  ADSP2181::Hooks hooks;
  hooks.sport_tx_written = TransmitHook;
  hooks.dm_read = DataReadHook;
  hooks.dm_write = DataWriteHook;
  hooks.io_read = PortReadHook;
  hooks.io_write = PortWriteHook;
  hooks.pm_overlay_read = UnusedHook;
  hooks.interrupt_ack = UnusedHook;
  s_state->core->SetHooks(hooks);
}

bool HasCore()
{
  // The guard of the board's entry points, which do nothing or return a default without a core.
  return s_state->running && s_state->core;
}

// The transfers' times as the board sets them: a byte DMA ends at most a word count (14 bits) after
// the DSP time it started at, and an autobuffer block follows the last within one period, which the
// SCLKDIV unit (16 to 2^20 cycles a bit) sets from the length and step, as it sets the rate; each
// comes after the DSP time, which a slice never runs past them.
bool HasReachableDMA(const Saved& t)
{
  constexpr u64 MOST_BDMA_WORDS = 0x3FFF;
  constexpr u64 LEAST_UNIT = 16;
  // Equals 16 * SCLKDIV + 16 at the largest 16-bit SCLKDIV, 0xFFFF.
  constexpr u64 MOST_UNIT = 16 * u64{0x10000};
  const u64 now = t.timing.executedTo;
  const char* fault = nullptr;
  // The order matters: the first test keeps the unsigned subtraction from wrapping.
  if (t.bdmaActive && (t.bdmaCompletion <= now || t.bdmaCompletion - now > MOST_BDMA_WORDS))
  {
    fault = "a byte DMA that ends outside its word count";
  }
  else if (t.sportActive)
  {
    // The divisor below. DoState has already refused an active autobuffer with a zero step, so it
    // is not zero.
    const u64 step = Magnitude(t.sportModify) * 8;
    // The rate bounds work out at 15 to 1041875 frames a second.
    if (t.sportLength == 0 || t.sportLength > 0x3FFF || t.sportRate < DSP_CLOCK / MOST_UNIT ||
        t.sportRate > DSP_CLOCK / LEAST_UNIT || t.sportPeriod < t.sportLength * LEAST_UNIT / step ||
        t.sportPeriod > t.sportLength * MOST_UNIT / step)
    {
      fault = "an autobuffer rate or period no SCLKDIV gives";
    }
    else if (t.sportNext <= now || t.sportNext - now > t.sportPeriod)
    {
      fault = "an autobuffer block outside its period";
    }
  }
  if (!fault)
    return true;
  ERROR_LOG("SonyZN.RAX state refused: it has {} (DSP time {}, BDMA end {}, SPORT0 next {} period {} rate {} length "
            "{} step {}).",
            fault, now, t.bdmaCompletion, t.sportNext, t.sportPeriod, t.sportRate, t.sportLength, t.sportModify);
  return false;
}

} // namespace

bool IsActive()
{
  return s_state->running;
}

bool Initialize(std::span<const u8> rom, Error* error)
{
  // Must come before the reference to the state is taken, since it replaces the State object.
  Shutdown();
  if (!CheckSoundROMSize("Acclaim RAX ROM", rom.size(), ROM_SIZE, error))
    return false;
  State& s = *s_state;
  s.rom.assign(rom.begin(), rom.end());
  s.core = ADSP2181::Create();
  if (!s.core)
  {
    Error::SetStringView(error, "Failed to create Acclaim RAX ADSP-2181 core.");
    Shutdown();
    return false;
  }
  // Reset returns early unless this is set, so the order matters.
  s.running = true;
  InstallHooks();
  Reset();
  VERBOSE_LOG("SonyZN.RAX initialized adsp2181_clock={} rom={} adsp2181_core='{} revision {}'", DSP_CLOCK,
              rom.size(), ADSP2181::GetName(), ADSP2181::GetRevision());
  return true;
}

void Shutdown()
{
  s_state = std::make_unique<State>();
}

void Reset()
{
  State& s = *s_state;
  if (!HasCore())
    return;
  s.core->Reset();
  InstallHooks();
  // Loads the boot code from the start of ROM bank 0 into program memory 0-31, in the byte order
  // of a type 0 byte DMA.
  for (u32 n = 0; n < BOOT_WORDS; n++)
  {
    const u8* word = &s.rom[3 * n];
    s.core->WriteProgramMemory(static_cast<u16>(n), (u32{word[0]} << 16) | (u32{word[1]} << 8) | word[2]);
  }
  s.control.fill(0);
  s.commandLatch = 0xFFFF;
  s.reply = 0xFFFF;
  s.flagInput = 1;
  s.dmBank = 0;
  s.romBank = 0;
  // Times restart here, so the transfers that hold absolute DSP times are cancelled below.
  RebaseSoundTiming(s.timing);
  s.inExecution = false;
  s.bdmaActive = false;
  s.bdmaCompletion = 0;
  s.bdmaEnd = 0;
  SportOff();
  s.dmovlayLogged = false;
  s.bdmaWriteLogged = false;
  s.bdmaRangeLogged = false;
  s.romBankLogged = false;
}

void Run(u64 target)
{
  State& s = *s_state;
  while (HasCore() && s.timing.executedTo < target)
  {
    // The slice ends at the nearest of the target, the BDMA completion and the next autobuffer
    // block, so each event is handled on time.
    u64 end = target;
    if (s.bdmaActive)
      end = std::min(end, s.bdmaCompletion);
    if (s.sportActive)
      end = std::min(end, s.sportNext);

    if (s.timing.executedTo < end)
    {
      ADSP2181& core = *s.core;
      const u64 budget = std::min(end - s.timing.executedTo, SLICE_LIMIT);
      s.inExecution = true;
      // Set before Execute, because hooks called inside it read the time through DSPTime.
      s.sliceStart = s.timing.executedTo;
      s.sliceStartCount = core.GetCycleCounter();
      core.Execute(static_cast<s32>(budget));
      s.inExecution = false;
      const u64 ran = core.GetCycleCounter() - s.sliceStartCount;
      // Adds what really ran, which may differ from the budget; a DSP already past the target
      // makes the next Run return at once.
      s.timing.executedTo += ran;
      if (ran < budget)
      {
        // A hook ended the slice early: plan again. An idle core sleeps to the slice end.
        if (!core.IsIdle())
          continue;
        s.timing.executedTo = end;
      }
    }

    if (s.bdmaActive && s.timing.executedTo >= s.bdmaCompletion)
      FinishBDMA();
    if (s.sportActive && s.timing.executedTo >= s.sportNext)
      TransferSportBlock();
  }
}

void WriteHost(u16 value)
{
  State& s = *s_state;
  if (!HasCore())
    return;
  // Brings the DSP up to the host's present first, so it does not see the command early.
  Run(AdvanceSoundHostTargetToNow(s.timing, DSP_CLOCK));
  s.commandLatch = value;
  // The line stays up until the DSP reads port 3.
  s.core->SetIRQ2Line(true);
  s.core->CheckInterrupts();
  // The DSP takes the interrupt before the host goes on.
  Run(s.timing.executedTo + HOST_WRITE_CYCLES);
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  if (!BeginSoundOutput(left, right, HasCore()))
    return;
  Run(AdvanceSoundAudioTarget(s.timing, DSP_CLOCK));
  if (s.sportRate != 0 && s.sportActive)
  {
    // Converts the SPORT rate to the output rate: at half of SOUND_OUTPUT_RATE, every second call
    // takes a new frame.
    s.phase += s.sportRate;
    while (s.phase >= SOUND_OUTPUT_RATE)
    {
      s.phase -= SOUND_OUTPUT_RATE;
      // With the queue empty the last frame is held, while the phase still runs down so the loop
      // ends.
      if (s.queue.empty())
        continue;
      s.heldLeft = s.queue.front().left;
      s.heldRight = s.queue.front().right;
      s.queue.pop_front();
    }
  }
  *left = s.heldLeft;
  *right = s.heldRight;
}

u16 ReadDataMemory(u16 address, u16 value)
{
  return HasCore() ? ReadBoardDataMemory(address & 0x3FFF, value, true) : value;
}

void WriteDataMemory(u16 address, u16 value)
{
  State& s = *s_state;
  if (!HasCore())
    return;
  address &= 0x3FFF;
  // With an overlay selected the write goes to the external bank and leaves the core's own memory
  // untouched.
  if (address < BANK_WORDS && s.core->GetDMOVLAY() != 0)
  {
    s.externalMemory[s.dmBank * BANK_WORDS + address] = value;
    return;
  }
  s.core->GetDataMemory()[address] = value;
  if (address >= CONTROL_BASE)
    WriteControl(address - CONTROL_BASE, value);
}

u16 ReadPort(u16 port, u16 value)
{
  State& s = *s_state;
  if (!HasCore() || port != 3)
    return value;
  // Reading the command acknowledges it by dropping IRQ2, which WriteHost raised.
  s.core->SetIRQ2Line(false);
  s.core->CheckInterrupts();
  return s.commandLatch;
}

void WritePort(u16 port, u16 value)
{
  State& s = *s_state;
  if (!HasCore())
    return;
  switch (port)
  {
    case 0:
      // The mask keeps the bank below EXTERNAL_BANKS, so indexing the external memory stays in
      // range.
      s.dmBank = value & 3;
      return;
    case 1:
      s.romBank = static_cast<u8>(value);
      if (s.romBank > 1 && !s.romBankLogged)
      {
        s.romBankLogged = true;
        DEV_LOG("SonyZN.RAX ROM bank {} exceeds populated 8MiB region", s.romBank);
      }
      return;
    case 3:
      s.reply = value;
      // The DSP can see this change by reading the flag data register at 0x3FE5.
      s.flagInput = 0;
      return;
    default:
      return;
  }
}

void TransmitWritten(u32 port)
{
  State& s = *s_state;
  if (!HasCore() || port != 0)
    return;
  const u16 autobuffer = s.control[SPORT0_AUTOBUFFER];
  // The stream needs both the SPORT0 enable bit and the transmit autobuffer bit.
  if (!(s.control[SYSTEM_CONTROL] & 0x1000) || !(autobuffer & 0x02))
  {
    SportOff();
    return;
  }
  ADSP2181& core = *s.core;
  const u32 index = (autobuffer >> 9) & 7;
  // I4-I7 pair with M4-M7, so the index's upper bit selects the M group: 0x0A82 uses I5 and M5.
  const s32 modify = core.GetM((index & 4) | ((autobuffer >> 7) & 3));
  const u16 length = core.GetL(index) & 0x3FFF;
  // Cycles per stereo frame. SCLKDIV 23 gives 384, a rate of 43411; length 1024 with step 1 then
  // has a period of 49152 cycles for 128 frames.
  const u64 unit = 16 * u64{s.control[SPORT0_SCLKDIV]} + 16;
  // The last test rejects a period that would round down to zero, with which Run would never get
  // past the block.
  if (modify == 0 || length == 0 || length * unit < Magnitude(modify) * 8)
  {
    SportOff();
    return;
  }
  s.sportActive = true;
  s.sportIndex = static_cast<u8>(index);
  s.sportModify = modify;
  s.sportLength = length;
  s.sportStart = static_cast<u16>((core.GetI(index) - modify) & 0x3FFF);
  core.SetBase(index, s.sportStart & core.GetBaseMask(index));
  s.sportRate = static_cast<u32>(DSP_CLOCK / unit);
  s.sportPeriod = length * unit / (Magnitude(modify) * 8);
  s.sportNext = DSPTime() + s.sportPeriod;
  s.phase = 0;
  s.queue.clear();
  // Lets Run plan again with the first block's time.
  core.EndTimeslice();
}

ADSP2181* GetCore()
{
  return s_state->core.get();
}

u64 GetDSPTime()
{
  return HasCore() ? DSPTime() : 0;
}

u32 GetOutputRate()
{
  return s_state->sportRate;
}

std::vector<Frame> GetQueuedFrames()
{
  // A copy; the frames stay queued for RenderAudio.
  return {s_state->queue.begin(), s_state->queue.end()};
}

bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  // Refused inside a slice, because the slice's start and cycle count are not saved.
  if (!HasCore() || s.inExecution || !sw.DoMarker("AcclaimRAX"))
    return false;

  const auto transfer = [](void* user, void* data, u32 size) {
    StateWrapper& w = *static_cast<StateWrapper*>(user);
    w.DoBytes(data, size);
    return !w.HasError();
  };
  if (!s.core->DoState(sw.IsReading(), transfer, &sw))
    return false;

  // Everything after the core is read into a copy and taken only when it passes the checks.
  Saved loaded;
  // One list of fields serves both directions: writing takes the live state, reading fills the
  // copy. Its order is the state format.
  Saved& t = sw.IsReading() ? loaded : s;
  sw.DoArray(t.externalMemory.data(), t.externalMemory.size());
  sw.DoArray(t.control.data(), t.control.size());
  sw.Do(&t.commandLatch);
  sw.Do(&t.reply);
  sw.Do(&t.flagInput);
  sw.Do(&t.dmBank);
  sw.Do(&t.romBank);
  sw.Do(&t.timing.audioRemainder);
  sw.Do(&t.timing.audioTarget);
  sw.Do(&t.timing.hostTarget);
  sw.Do(&t.timing.hostRemainder);
  sw.Do(&t.timing.hostBase);
  sw.Do(&t.timing.clockAtBase);
  sw.Do(&t.timing.executedTo);
  sw.Do(&t.bdmaActive);
  sw.Do(&t.bdmaCompletion);
  sw.Do(&t.bdmaEnd);
  sw.Do(&t.sportActive);
  sw.Do(&t.sportIndex);
  sw.Do(&t.sportModify);
  sw.Do(&t.sportLength);
  sw.Do(&t.sportStart);
  sw.Do(&t.sportRate);
  sw.Do(&t.sportPeriod);
  sw.Do(&t.sportNext);
  sw.Do(&t.phase);

  u32 queued = static_cast<u32>(t.queue.size());
  sw.Do(&queued);
  // Checked before the resize, so a bad count cannot make the queue grow huge.
  if (sw.HasError() || queued > QUEUE_LIMIT)
    return false;
  if (sw.IsReading())
    t.queue.resize(queued);
  for (Frame& frame : t.queue)
  {
    sw.Do(&frame.left);
    sw.Do(&frame.right);
  }
  sw.Do(&t.heldLeft);
  sw.Do(&t.heldRight);
  if (sw.HasError())
    return false;
  if (!sw.IsReading())
    return true;

  // An active autobuffer without a step or a period would never reach its next block, and a hold
  // phase of a whole output frame or more (never left by RenderAudio) would pop without end.
  if (t.sportIndex >= 8 || t.dmBank >= EXTERNAL_BANKS ||
      (t.sportActive && (t.sportModify == 0 || t.sportPeriod == 0)) || t.phase >= SOUND_OUTPUT_RATE)
  {
    return false;
  }
  // Host writes run the DSP past its targets without bound (84 cycles each).
  if (!IsReachableSoundTiming(t.timing, std::numeric_limits<u64>::max(), "SonyZN.RAX") || !HasReachableDMA(t))
    return false;
  NoteLoadedSoundTiming(t.timing, DSP_CLOCK, "SonyZN.RAX");
  // Replaces the Saved part alone, once every check has passed.
  static_cast<Saved&>(s) = std::move(loaded);
  return true;
}

} // namespace SonyZN::AcclaimRAX
