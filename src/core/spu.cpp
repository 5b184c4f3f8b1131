// SPU: registers, sound RAM transfers, voices, reverb and the sample event.
#include "core/spu.h"
#include "core/board_hooks.h"
#include "core/cdrom/cdrom.h"
#include "core/device_debug_window.h"
#include "core/dma.h"
#include "core/host.h"
#include "core/imgui_manager.h"
#include "core/interrupt_controller.h"
#include "core/machine_clock.h"
#include "core/settings.h"
#include "core/spu_private.h"
#include "core/system_hooks.h"
#include "core/timing_event.h"

#include "util/audio_stream.h"
#include "util/media_capture.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SPU_USE_SSE2 1
#endif

LOG_CHANNEL(SPU);

namespace SPU {
namespace {

constexpr u32 FIFO_SIZE = 32;
// A full FIFO of 32 halfwords therefore takes 32 * 16 = 512 ticks to move.
constexpr u32 TRANSFER_TICKS_PER_HALFWORD = 16;
// At 44100 samples a second this comes to 768 * 44100 = 33868800 ticks a second, with the CPU at
// its normal clock.
constexpr u32 BASE_TICKS_PER_SAMPLE = 768;
// The same span as 0x80000 bytes. Reverb addresses count halfwords and are doubled when they reach
// RAM.
constexpr u32 REVERB_AREA_SIZE = 0x40000; // halfwords
// Size in bytes of one capture buffer, so 512 samples. GenerateFrame fills four of them, one after
// another from RAM address 0.
constexpr u32 CAPTURE_BUFFER_SIZE = 0x400;

// Layout thresholds for loading. A state older than the first is refused, and DoStateFields uses
// the other three to choose what to read. A new field needs a threshold of its own, or older
// states would be read out of step from that point on.
constexpr u32 MIN_STATE_VERSION = 42;
constexpr u32 FIRST_BLOCK_FLAG_VERSION = 47;
constexpr u32 NEW_ENVELOPE_RECORD_VERSION = 70;
constexpr u32 CLOCK_DOMAIN_VERSION = 72;

namespace Control {
// Bits without a name here are decoded where they are used: 4-5 are the transfer mode in
// GetTransferMode, and 8-9 and 10-13 set the noise clock in UpdateNoise.
constexpr u16 CD_AUDIO_ENABLE = 1 << 0;
constexpr u16 EXTERNAL_AUDIO_ENABLE = 1 << 1;
constexpr u16 CD_AUDIO_REVERB = 1 << 2;
constexpr u16 EXTERNAL_AUDIO_REVERB = 1 << 3;
constexpr u16 IRQ_ENABLE = 1 << 6;
constexpr u16 REVERB_MASTER_ENABLE = 1 << 7;
constexpr u16 UNMUTE = 1 << 14;
constexpr u16 ENABLE = 1 << 15;
} // namespace Control

namespace Status {
// The flags start at bit 6 because WriteControl copies the low six control bits into the low six
// status bits.
constexpr u16 IRQ_FLAG = 1 << 6;
constexpr u16 DMA_REQUEST = 1 << 7;
constexpr u16 DMA_READ_REQUEST = 1 << 8;
constexpr u16 DMA_WRITE_REQUEST = 1 << 9;
constexpr u16 TRANSFER_BUSY = 1 << 10;
constexpr u16 SECOND_CAPTURE_HALF = 1 << 11;
} // namespace Status

// Halfword index of a register inside the 16 bytes each voice occupies, also used to index
// Voice::regs.
enum VoiceRegister : u32
{
  VOLUME_LEFT = 0,
  VOLUME_RIGHT = 1,
  PITCH = 2,
  START_ADDRESS = 3,
  ADSR_LOW = 4,
  ADSR_HIGH = 5,
  ADSR_VOLUME = 6,
  REPEAT_ADDRESS = 7,
};

namespace BlockFlags {
// Flags in the second byte of a 16-byte ADPCM block. DecodeBlock acts on LOOP_START when the block
// is decoded, while SampleVoice acts on the other two when the block has been played out.
constexpr u8 LOOP_END = 1 << 0;
constexpr u8 LOOP_REPEAT = 1 << 1;
constexpr u8 LOOP_START = 1 << 2;
} // namespace BlockFlags

// Prediction weights in 64ths, for the newest and the previous decoded sample. Row 1 adds 60/64 of
// the newest sample and nothing of the one before it.
constexpr s32 ADPCM_FILTERS[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
constexpr const char* TRANSFER_MODE_NAMES[] = {"Transfer Stopped", "Manual Write", "DMA Write", "DMA Read"};
constexpr const char* ADSR_PHASE_NAMES[] = {"Off", "Attack", "Decay", "Sustain", "Release"};

ALWAYS_INLINE s32 Clamp16(s32 value)
{
  return std::clamp<s32>(value, -32768, 32767);
}

// One voice: the registers as the game sees them, the position in the current block, the decoded
// block itself and the envelope. SampleVoice advances it by one output frame at a time.
struct Voice
{
  // Counts units of 8 bytes, so stepping over a 16-byte block adds 2.
  u16 current_address;
  // Mostly the raw values written by the game, but ADSR_VOLUME and REPEAT_ADDRESS are also changed
  // by mixing: they hold the live envelope level and loop target.
  u16 regs[8];
  // Position in the block in 1/4096 sample: bits 12-16 are the sample index, bits 0-11 the
  // fraction. 0x5800 is half way between samples 5 and 6.
  u32 counter;
  u8 block_flags;
  // Set by KeyOn and cleared when the first block has been played out. It decides whether a write
  // to the repeat address survives the loop flags of later blocks.
  bool first_block;
  s16 samples[31]; // 3 history samples, then the 28 of the current block
  s16 adpcm_history[2]; // newest, previous
  // Output after the envelope but before the left and right volumes. The next voice may use it for
  // pitch modulation, and voices 1 and 3 are captured to RAM from it.
  s32 last_output;
  SweepUnit left_volume;
  SweepUnit right_volume;
  EnvelopeUnit adsr;
  ADSRPhase adsr_phase;
  s16 adsr_target;
  // False asks SampleVoice to decode the block at current_address before it reads a sample.
  bool has_samples;
  // Set when the game writes the repeat address of a sounding voice past its first block. Until
  // the next key on, DecodeBlock then leaves that register alone.
  bool ignore_loop_address;

  bool IsOn() const { return adsr_phase != ADSRPhase::Off; }
  s16 ADSRVolume() const { return static_cast<s16>(regs[ADSR_VOLUME]); }
  // Truncates to 16 bits without clamping, so callers pass values already in range.
  void SetADSRVolume(s32 value) { regs[ADSR_VOLUME] = static_cast<u16>(static_cast<s16>(value)); }
  // The mask admits 0-31, but mixing keeps the index at 27 or below: interpolation reads four
  // samples from it, and samples[30] is the last one.
  u32 SampleIndex() const { return (counter >> 12) & 0x1F; }

  void StepEnvelope();
};

// Ring buffer between DMA and sound RAM. Head equals tail both when it is empty and when it is
// full, so count is what tells the two apart. Push and Pop do no checks: callers test IsFull,
// IsEmpty or count first.
struct TransferFIFO
{
  u16 data[FIFO_SIZE];
  u32 head;
  u32 tail;
  u32 count;

  bool IsEmpty() const { return count == 0; }
  bool IsFull() const { return count == FIFO_SIZE; }
  void Clear() { head = tail = count = 0; }
  void Push(u16 value)
  {
    data[tail] = value;
    tail = (tail + 1) % FIFO_SIZE;
    count++;
  }
  u16 Pop()
  {
    const u16 value = data[head];
    head = (head + 1) % FIFO_SIZE;
    count--;
    return value;
  }
};

// The whole sound unit in one plain object. DoState replaces it by assignment after a load, so it
// must stay copyable and hold no pointers into itself. Events, the output stream and the hardware
// ratio live outside it.
struct State
{
  // Clock domain.
  u32 ticks_carry;
  // Whole ticks per sample, rounded up when the ratio is not exact. It serves as the event period,
  // while the sample count itself comes from the exact fraction below.
  s32 cpu_ticks_per_sample;
  // A sample lasts sample_numerator / sample_denominator ticks. When rational is set, ticks_carry
  // is counted in units of 1/sample_denominator tick.
  u32 sample_numerator;
  u32 sample_denominator;
  bool rational;

  u16 control;
  u16 status;
  u16 transfer_control;
  // Byte address of the next halfword to move, kept inside RAM by masking. The register below
  // holds the last value written, in units of 8 bytes, and does not advance.
  u32 transfer_address;
  u16 transfer_address_reg;
  u16 irq_address;
  // Even byte offset below 0x400, shared by the four capture buffers.
  u16 capture_position;
  u16 main_volume_left_reg;
  u16 main_volume_right_reg;
  // Level in use, which a sweep moves over time. The register fields above keep what was written.
  SweepUnit main_volume_left;
  SweepUnit main_volume_right;
  s16 cd_volume_left;
  s16 cd_volume_right;
  s16 external_volume_left;
  s16 external_volume_right;

  // Bits waiting for ProcessKeys, which takes and clears them. Reads return what is still waiting.
  u32 key_on;
  u32 key_off;
  // One bit per voice, set when a block with LOOP_END has been played out and cleared by key on.
  u32 endx;
  u32 pitch_modulation;
  u32 noise_enable;
  u32 noise_count;
  u32 noise_level;
  u32 reverb_enable;

  // Both addresses count halfwords. The work area runs from reverb_base to the end of RAM, and
  // reverb_current moves through it by one halfword for each reverb step.
  u32 reverb_base;
  u32 reverb_current;
  s16 reverb_output_volume_left;
  s16 reverb_output_volume_right;
  u16 reverb_base_reg;
  u16 reverb_regs[32];
  // A ring of 64 samples stored twice in a row, so that a filter window starting anywhere in the
  // first copy is contiguous. Both copies must be written together. The output ring does the same
  // with 32 entries.
  s16 reverb_input[2][128];
  s16 reverb_output[2][64];
  // Frame counter from 0 to 63. Its lowest bit selects the frames on which the reverb work area
  // runs.
  s32 reverb_position;

  // Last reverb input and volume-scaled output pairs, for the debug window.
  s16 last_reverb_input[2];
  s32 last_reverb_output[2];

  Voice voices[NUM_VOICES];
  TransferFIFO fifo;
  u8 ram[RAM_SIZE];
};

void RunTransfer(void*, u32 ticks, u32 ticks_late);
void Execute(void*, u32 ticks, u32 ticks_late);

State s_state_storage;
State* const s_state = &s_state_storage;
// Where a state load reads the SPU before it takes it: kept, as states load every frame while
// rewinding, rather than allocated for each load.
State s_loaded_storage;
// Active while the FIFO has halfwords to move. The TRANSFER_BUSY status bit follows it.
TimingEvent s_transfer_event("SPU Transfer", TRANSFER_TICKS_PER_HALFWORD, TRANSFER_TICKS_PER_HALFWORD, &RunTransfer,
                             nullptr);
// Drives mixing. Its interval covers a batch of samples and is worked out again after each run.
TimingEvent s_sample_event("SPU Sample", BASE_TICKS_PER_SAMPLE, BASE_TICKS_PER_SAMPLE, &Execute, nullptr);
std::unique_ptr<AudioStream> s_output_stream;
// The null output works as intended: the user hears of the fallback once a run, not at every boot.
bool s_null_output_fallback_reported = false;
// Ratio applied to voice pitch. It is fetched again with each change of clock or event interval
// and is not part of the saved state.
u32 s_hw_ratio_numerator = 1;
u32 s_hw_ratio_denominator = 1;

// Board CD audio balance of the Konami GV, decided once per batch.
struct GVScaling
{
  // When set, board CD audio is multiplied by multiplier / divisor and the SPU's own mix is
  // doubled.
  bool enabled;
  s32 multiplier;
  s32 divisor;
};

} // namespace

//////////////////////////////////////////////////////////////////////////
// Envelopes
//////////////////////////////////////////////////////////////////////////

void EnvelopeUnit::Reset(u8 rate_, u8 rate_mask, bool decreasing_, bool exponential_, bool phase_invert_)
{
  rate = rate_;
  decreasing = decreasing_;
  exponential = exponential_;
  phase_invert = phase_invert_;

  counter = 0;
  // Tick steps the level when bit 15 of the counter is set, so 0x8000 means a step on each tick.
  counter_increment = 0x8000;

  const s32 rate_low = rate & 3;
  // The low two rate bits choose a step of 7 to 4 upward or -8 to -5 downward. Phase inversion
  // flips the direction. A falling exponential keeps the negative step because Tick multiplies it
  // by the level.
  s32 new_step = ((decreasing ^ phase_invert) || (decreasing && exponential)) ? (rate_low - 8) : (7 - rate_low);
  // Low rates enlarge the step: rate 0 gives 7 * 2048 = 14336, and rates 40-43 merely double it.
  // From 44 on the small step is used as it is.
  if (rate <= 43)
    new_step *= (1 << (11 - rate / 4));
  step = static_cast<s16>(new_step);

  // High rates keep the small step and wait longer between steps. Rate 48 has shift 1 and
  // increment 0x4000, so it steps on each second tick.
  if (rate >= 48)
  {
    const u32 shift = rate / 4u - 11u; // at most 20 for a 7-bit rate
    counter_increment = static_cast<u16>(0x8000u >> shift);
    // From shift 16 on the increment would be 0 and the level would never move. It is raised to 1,
    // a step each 32768 ticks, except for the highest rate the field can hold, which stays at 0
    // and freezes the level.
    if (rate != rate_mask && shift >= 16)
      counter_increment = 1;
  }
}

// Returns the level after one tick. Most of the work is choosing the effective step and increment;
// the stored ones are left untouched. Both output pointers may be null.
s16 EnvelopeUnit::Tick(s16 level, bool* stepped, s32* used_step)
{
  s32 this_step = step;
  u32 this_increment = counter_increment;
  if (exponential)
  {
    if (decreasing)
    {
      // The step shrinks with the level: -16384 at level 0x4000 becomes -8192. The shift rounds
      // towards minus infinity, so the result is at least -1 for a positive level and the fall
      // does reach 0.
      this_step = (this_step * level) >> 15;
    }
    else if (level >= 0x6000)
    {
      // Above 0x6000 a rising exponential slows to a quarter. Big steps are divided by four, the
      // smallest steps keep their size and come four times less often, and rates 40-43 halve both,
      // which keeps the steps from losing their low bits.
      if (rate < 40)
      {
        this_step >>= 2;
      }
      else if (rate >= 44)
      {
        this_increment >>= 2;
      }
      else
      {
        this_step >>= 1;
        this_increment >>= 1;
      }
    }
  }

  if (used_step)
    *used_step = this_step;

  // Time builds up here between steps. Until bit 15 is reached the level is returned unchanged.
  counter += static_cast<s32>(this_increment);
  if (!(counter & 0x8000))
  {
    if (stepped)
      *stepped = false;
    return level;
  }

  counter = 0;
  if (stepped)
    *stepped = true;
  const s32 next = static_cast<s32>(level) + this_step;
  // A falling level stops at 0 from whichever side it approaches, while a rising one is held to
  // the 16-bit range.
  if (decreasing)
    return static_cast<s16>(phase_invert ? std::clamp<s32>(next, -32768, 0) : std::max<s32>(next, 0));
  return static_cast<s16>(Clamp16(next));
}

void SweepUnit::Tick()
{
  bool stepped;
  s32 used_step;
  level = envelope.Tick(level, &stepped, &used_step);
  // The level is unchanged without a step, so the end test below would have nothing new to see.
  if (!stepped)
    return;
  // Clears active once the level has arrived, which lets the mixer skip the sweep from then on. A
  // falling sweep ends at 0. A rising one ends at the limit its step points to, -32768 when the
  // phase is inverted.
  if (envelope.decreasing)
    active = (level != 0);
  else
    active = (used_step >= 0) ? (level != 32767) : (level != -32768);
}

namespace {

// Turns a written volume into either a fixed level or a sweep. A sweep starts from whatever level
// is in force at that moment.
void ApplyVolumeRegister(SweepUnit& sweep, u16 value)
{
  if (!(value & 0x8000))
  {
    // The 15-bit value is doubled and read as signed: 0x3FFF gives 32766, and 0x4000 gives -32768.
    sweep.level = static_cast<s16>(static_cast<u16>(value * 2));
    sweep.active = false;
    return;
  }

  const bool decreasing = (value & (1 << 13)) != 0;
  const bool exponential = (value & (1 << 14)) != 0;
  // Inversion is dropped for a falling exponential, whose step must stay negative for Tick to
  // scale it.
  const bool phase_invert = (value & (1 << 12)) != 0 && !(decreasing && exponential);
  sweep.envelope.Reset(static_cast<u8>(value & 0x7F), 0x7F, decreasing, exponential, phase_invert);
  // A frozen rate has increment 0 and could never step, so it is not marked as running.
  sweep.active = (sweep.envelope.counter_increment != 0);
}

} // namespace

// Loads the envelope unit for the current phase from the two ADSR registers. It must follow each
// phase change, and an ADSR write to a sounding voice calls it too. The level is kept, but the
// wait for the next step starts again.
void Voice::StepEnvelope()
{
  const u16 low = regs[ADSR_LOW];
  const u16 high = regs[ADSR_HIGH];
  switch (adsr_phase)
  {
    case ADSRPhase::Off:
      adsr_target = 0;
      adsr.Reset(0, 0x7F, false, false, false);
      break;

    case ADSRPhase::Attack:
      adsr_target = 32767;
      adsr.Reset(static_cast<u8>((low >> 8) & 0x7F), 0x7F, false, (low & 0x8000) != 0, false);
      break;

    case ADSRPhase::Decay:
      // Maps the sustain nibble to a level: 0 gives 0x800, 7 gives 0x4000, and 15 would give
      // 0x8000 but is capped to 0x7FFF to stay positive in 16 bits.
      adsr_target = static_cast<s16>(std::min<s32>((low & 0xF) * 0x800, 0x77FF) + 0x800);
      // The four-bit rate times 4 covers 0 to 60, and decay is always a falling exponential.
      adsr.Reset(static_cast<u8>(((low >> 4) & 0xF) * 4), 0x3C, true, true, false);
      break;

    case ADSRPhase::Sustain:
      // Not a stopping point: SampleVoice skips the target test during sustain, which lasts until
      // key off or another event changes the phase.
      adsr_target = 0;
      adsr.Reset(static_cast<u8>((high >> 6) & 0x7F), 0x7F, (high & (1 << 14)) != 0, (high & 0x8000) != 0, false);
      break;

    case ADSRPhase::Release:
    default:
      adsr_target = 0;
      // Five bits times 4 cover 0 to 124. The top value equals the mask, so a release at that rate
      // never moves.
      adsr.Reset(static_cast<u8>((high & 0x1F) * 4), 0x7C, true, (high & (1 << 5)) != 0, false);
      break;
  }
}

//////////////////////////////////////////////////////////////////////////
// Interrupts and transfers
//////////////////////////////////////////////////////////////////////////

namespace {

// False while the flag is already set, so an interrupt fires once and then stays latched until
// WriteControl clears the flag.
ALWAYS_INLINE bool IRQArmed()
{
  return (s_state->control & Control::IRQ_ENABLE) && !(s_state->status & Status::IRQ_FLAG);
}

void TriggerRAMIRQ()
{
  s_state->status |= Status::IRQ_FLAG;
  InterruptController::SetLineState(InterruptController::IRQ::SPU, true);
}

ALWAYS_INLINE void CheckRAMIRQ(u32 address)
{
  // The IRQ register counts units of 8 bytes, hence the factor 8, and the match is on the exact
  // byte address.
  if (IRQArmed() && static_cast<u32>(s_state->irq_address) * 8 == address)
    TriggerRAMIRQ();
}

ALWAYS_INLINE bool IRQHitsBlock(u32 block_address)
{
  const u32 irq = static_cast<u32>(s_state->irq_address) * 8;
  // A 16-byte block holds two possible IRQ addresses, its start and its middle. The mask wraps the
  // second one: for a block at 0x7FFF8 it is 0.
  return irq == block_address || irq == ((block_address + 8) & 0x7FFF8);
}

// Looks at where the transfer and the voices already stand. The other checks fire as an address is
// reached, so without this one an interrupt enabled or moved onto a current position would be
// missed.
void CheckPassedRAMIRQ()
{
  if (!IRQArmed())
    return;

  bool hit = (static_cast<u32>(s_state->irq_address) * 8 == s_state->transfer_address);
  for (u32 i = 0; i < NUM_VOICES && !hit; i++)
  {
    const Voice& voice = s_state->voices[i];
    // A voice waiting for a decode is left out, because DecodeBlock will make the same test
    // itself.
    hit = voice.has_samples && IRQHitsBlock((static_cast<u32>(voice.current_address) * 8) & RAM_MASK);
  }
  if (hit)
    TriggerRAMIRQ();
}

ALWAYS_INLINE u16 ReadRAMHalfword(u32 address)
{
  u16 value;
  // The copy avoids treating the byte array as an array of halfwords. The mask wraps addresses
  // past the end of RAM.
  std::memcpy(&value, &s_state->ram[address & RAM_MASK], sizeof(value));
  return value;
}

ALWAYS_INLINE void WriteRAMHalfword(u32 address, u16 value)
{
  std::memcpy(&s_state->ram[address & RAM_MASK], &value, sizeof(value));
}

// Stores at the transfer address, advances it and checks the IRQ.
void TransferWriteHalfword(u16 value)
{
  WriteRAMHalfword(s_state->transfer_address, value);
  s_state->transfer_address = (s_state->transfer_address + 2) & RAM_MASK;
  // Tests the address after the advance, so the interrupt comes on arrival at the IRQ address,
  // before that halfword is written. The first address of a transfer is tested by the write to
  // register 0x1A6.
  CheckRAMIRQ(s_state->transfer_address);
}

ALWAYS_INLINE TransferMode GetTransferMode()
{
  return static_cast<TransferMode>((s_state->control >> 4) & 3);
}

// Derives the request from the FIFO alone: write mode asks for data when it is empty, read mode
// offers data when it is full. That keeps transfers in runs of up to 32 halfwords. The status bits
// are complete before DMA is told, since a callback may come straight back here.
void UpdateDMARequest()
{
  const bool old_request = (s_state->status & Status::DMA_REQUEST) != 0;
  s_state->status &= ~(Status::DMA_REQUEST | Status::DMA_READ_REQUEST | Status::DMA_WRITE_REQUEST);
  bool request = false;
  switch (GetTransferMode())
  {
    case TransferMode::DMAWrite:
      if (s_state->fifo.IsEmpty())
      {
        s_state->status |= Status::DMA_REQUEST | Status::DMA_WRITE_REQUEST;
        request = true;
      }
      break;
    case TransferMode::DMARead:
      if (s_state->fifo.IsFull())
      {
        s_state->status |= Status::DMA_REQUEST | Status::DMA_READ_REQUEST;
        request = true;
      }
      break;
    default:
      break;
  }

  // Passed on only when it changes; a rising request may call back into DMARead/DMAWrite.
  if (request != old_request)
    DMA::SetRequest(DMA::Channel::SPU, request);
}

void UpdateTransferBusy()
{
  // The status bit mirrors the event, so this must run after each change to it.
  if (s_transfer_event.IsActive())
    s_state->status |= Status::TRANSFER_BUSY;
  else
    s_state->status &= ~Status::TRANSFER_BUSY;
}

// Starts or stops the event to suit the mode and FIFO count. An event already running keeps its
// deadline, otherwise repeated calls could push the work back again and again.
void RescheduleTransferEvent()
{
  const u32 count = s_state->fifo.count;
  switch (GetTransferMode())
  {
    case TransferMode::DMARead:
      if (count == FIFO_SIZE)
        s_transfer_event.Deactivate();
      else if (!s_transfer_event.IsActive())
        s_transfer_event.Schedule((FIFO_SIZE - count) * TRANSFER_TICKS_PER_HALFWORD);
      break;

    case TransferMode::ManualWrite:
    case TransferMode::DMAWrite:
      if (count == 0)
        s_transfer_event.Deactivate();
      else if (!s_transfer_event.IsActive())
        s_transfer_event.Schedule(count * TRANSFER_TICKS_PER_HALFWORD);
      break;

    case TransferMode::Stopped:
    default:
      s_transfer_event.Deactivate();
      break;
  }
  UpdateTransferBusy();
}

// Moves halfwords for the tick budget; returns the budget left (negative: overdraft).
s32 MoveTransferData(s32 ticks)
{
  if (GetTransferMode() == TransferMode::DMARead)
  {
    // The budget is tested before each halfword, so the last one may overdraw it: with 10 ticks
    // left one halfword still moves and -6 is returned.
    while (ticks > 0 && !s_state->fifo.IsFull())
    {
      const u16 value = ReadRAMHalfword(s_state->transfer_address);
      s_state->transfer_address = (s_state->transfer_address + 2) & RAM_MASK;
      s_state->fifo.Push(value);
      CheckRAMIRQ(s_state->transfer_address);
      ticks -= TRANSFER_TICKS_PER_HALFWORD;
    }
    UpdateDMARequest();
    return ticks;
  }

  // Asking for more data can refill the FIFO at once through DMAWrite. The outer loop then spends
  // what is left of the budget on the new entries.
  for (;;)
  {
    while (ticks > 0 && !s_state->fifo.IsEmpty())
    {
      TransferWriteHalfword(s_state->fifo.Pop());
      ticks -= TRANSFER_TICKS_PER_HALFWORD;
    }
    UpdateDMARequest();
    if (ticks <= 0 || s_state->fifo.IsEmpty())
      return ticks;
  }
}

void GenerateDueSamples();

void RunTransfer(void*, u32 ticks, u32)
{
  // Samples due before this moment are mixed first, so voices read sound RAM as it was before
  // these halfwords arrive.
  GenerateDueSamples();

  const s32 left = MoveTransferData(static_cast<s32>(std::min<u32>(ticks, 0x7FFFFFFF)));
  // Ticks spent beyond the budget are added to the next delay, which keeps the average at 16 ticks
  // per halfword.
  const u32 overdraft = (left < 0) ? static_cast<u32>(-left) : 0;

  const bool read = (GetTransferMode() == TransferMode::DMARead);
  const u32 count = s_state->fifo.count;
  const bool work_left =
    (GetTransferMode() != TransferMode::Stopped) && (read ? (count < FIFO_SIZE) : (count > 0));
  if (work_left)
  {
    const u32 entries = read ? (FIFO_SIZE - count) : count;
    s_transfer_event.Schedule(entries * TRANSFER_TICKS_PER_HALFWORD + overdraft);
  }
  else
  {
    s_transfer_event.Deactivate();
  }
  UpdateTransferBusy();
}

// A register write goes straight to RAM without passing through the FIFO. Entries already waiting
// to be written are moved first so that they keep their place ahead of this value.
void ManualTransferWrite(u16 value)
{
  if (!s_state->fifo.IsEmpty() && GetTransferMode() != TransferMode::DMARead)
  {
    WARNING_LOG("FIFO not empty on manual SPU write, draining to hopefully avoid corruption. Game is silly.");
    // The huge budget empties the FIFO in one call. In stopped mode the entries stay where they
    // are.
    if (GetTransferMode() != TransferMode::Stopped)
      MoveTransferData(0x7FFFFFFF);
  }

  TransferWriteHalfword(value);
}

} // namespace

// Unpacks the FIFO into 32-bit words, low halfword first. If it runs dry, the last halfword popped
// fills the rest, or 0 if there was none.
void DMARead(u32* words, u32 word_count)
{
  const u32 halfwords = word_count * 2;
  u16 last = 0;
  u32 i = 0;
  for (; i < halfwords && !s_state->fifo.IsEmpty(); i++)
  {
    last = s_state->fifo.Pop();
    const u32 shift = (i & 1) * 16;
    // Replaces one half of the word and keeps the other, which an earlier turn may have filled.
    words[i / 2] = (words[i / 2] & ~(0xFFFFu << shift)) | (static_cast<u32>(last) << shift);
  }
  if (i < halfwords)
  {
    if (LOGLEVEL::Warning <= Log::GetLogLevel())
    {
      Log::WriteFormattedWithFunction("SPU", "DMARead", LOGLEVEL::Warning, "Transfer FIFO underflow, filling with 0x{:04X}",
                                      last);
    }
    // Carries on at the index where the first loop stopped.
    for (; i < halfwords; i++)
    {
      const u32 shift = (i & 1) * 16;
      words[i / 2] = (words[i / 2] & ~(0xFFFFu << shift)) | (static_cast<u32>(last) << shift);
    }
  }

  // Withdraws the request now that the FIFO is no longer full, then starts the event that refills
  // it from RAM.
  UpdateDMARequest();
  RescheduleTransferEvent();
}

void DMAWrite(const u32* words, u32 word_count)
{
  const u32 offered = word_count * 2;
  // Free space limits what is accepted. Sixteen words fill an empty FIFO exactly, and anything
  // beyond that is dropped with a warning.
  const u32 taken = std::min(offered, FIFO_SIZE - s_state->fifo.count);
  for (u32 i = 0; i < taken; i++)
    s_state->fifo.Push(static_cast<u16>(words[i / 2] >> ((i & 1) * 16)));
  if (taken < offered && LOGLEVEL::Warning <= Log::GetLogLevel())
  {
    Log::WriteFormattedWithFunction("SPU", "DMAWrite", LOGLEVEL::Warning, "Transfer FIFO overflow, dropping {} halfwords",
                                    offered - taken);
  }

  // Drops the request once data is waiting, then starts the event that writes it to RAM.
  UpdateDMARequest();
  RescheduleTransferEvent();
}

//////////////////////////////////////////////////////////////////////////
// Registers
//////////////////////////////////////////////////////////////////////////

namespace {

void WriteControl(u16 value)
{
  // Samples already due must be mixed with the old control bits.
  GeneratePendingSamples();

  const TransferMode old_mode = GetTransferMode();
  const TransferMode new_mode = static_cast<TransferMode>((value >> 4) & 3);
  // Leaving a transfer mode with data in the FIFO: a DMA write is completed into RAM, while
  // entries from other modes are thrown away.
  if (new_mode == TransferMode::Stopped && old_mode != TransferMode::Stopped && !s_state->fifo.IsEmpty())
  {
    if (old_mode == TransferMode::DMAWrite)
    {
      if (LOGLEVEL::Warning <= Log::GetLogLevel())
      {
        Log::WriteFormattedWithFunction("SPU", "WriteRegister", LOGLEVEL::Warning,
                                        "Draining write SPU transfer FIFO with {} bytes left", s_state->fifo.count * 2);
      }
      // Runs before the new control value is stored, so an interrupt raised here is still judged
      // by the old enable bit.
      while (!s_state->fifo.IsEmpty())
        TransferWriteHalfword(s_state->fifo.Pop());
    }
    else
    {
      s_state->fifo.Clear();
    }
  }

  // Acts on the falling edge of the enable bit. Sounding voices are cut off at once, with no
  // release phase.
  if ((s_state->control & Control::ENABLE) && !(value & Control::ENABLE))
  {
    for (Voice& voice : s_state->voices)
    {
      if (voice.IsOn())
      {
        voice.SetADSRVolume(0);
        voice.adsr_phase = ADSRPhase::Off;
      }
    }
  }

  s_state->control = value;
  s_state->status = static_cast<u16>((s_state->status & ~0x3F) | (value & 0x3F));

  // Clearing the enable bit is how a game acknowledges the interrupt: it drops both the flag and
  // the line, and IRQArmed can become true again after the next enable.
  if (!(value & Control::IRQ_ENABLE))
  {
    s_state->status &= ~Status::IRQ_FLAG;
    InterruptController::SetLineState(InterruptController::IRQ::SPU, false);
  }
  else
  {
    // Uses the control value stored above, so it has to come after it.
    CheckPassedRAMIRQ();
  }

  // Enable and IRQ enable together force batches of one sample, so a change to either can alter
  // the interval. The two calls after it apply the new transfer mode.
  UpdateEventInterval(false);
  UpdateDMARequest();
  RescheduleTransferEvent();
}

void LogUnknownRead(u32 offset)
{
  DEV_LOG("Unknown SPU register read: offset 0x{:X} (address 0x{:08X})", offset, 0x1F801C00u | offset);
}

void LogUnknownWrite(u32 offset, u16 value)
{
  DEV_LOG("Unknown SPU register write: offset 0x{:X} (address 0x{:08X}) value 0x{:04X}", offset, 0x1F801C00u | offset,
          value);
}

// A waiting key on counts as live, since the next batch will start the voice.
ALWAYS_INLINE bool VoiceIsLive(u32 index)
{
  return s_state->voices[index].IsOn() || (s_state->key_on & (1u << index));
}

u16 ReadVoiceRegister(u32 offset)
{
  const u32 index = offset / 16;
  const u32 reg = (offset / 2) % 8;
  // Mixing changes these two registers by itself, so they are brought up to date first. The others
  // read back what was last written.
  if ((reg == ADSR_VOLUME || reg == REPEAT_ADDRESS) && VoiceIsLive(index))
    GeneratePendingSamples();
  return s_state->voices[index].regs[reg];
}

void WriteVoiceRegister(u32 offset, u16 value)
{
  const u32 index = offset / 16;
  if (offset & 1)
  {
    if (LOGLEVEL::Error <= Log::GetLogLevel())
    {
      Log::WriteFormattedWithFunction("SPU", "WriteVoiceRegister", LOGLEVEL::Error,
                                      "Unknown SPU voice {} register write: offset 0x{:X} (address 0x{:08X}) value 0x{:04X}",
                                      index, offset, 0x1F801C00u | offset, value);
    }
    return;
  }

  // Samples due so far have to use the old value. A voice that is off with no key on waiting can
  // skip the catch-up.
  if (VoiceIsLive(index))
    GeneratePendingSamples();

  Voice& voice = s_state->voices[index];
  const u32 reg = (offset / 2) % 8;
  voice.regs[reg] = value;
  switch (reg)
  {
    case VOLUME_LEFT:
      ApplyVolumeRegister(voice.left_volume, value);
      break;
    case VOLUME_RIGHT:
      ApplyVolumeRegister(voice.right_volume, value);
      break;
    case ADSR_LOW:
    case ADSR_HIGH:
      // A sounding voice takes the new rates at once. A silent one picks them up when KeyOn sets
      // the attack phase.
      if (voice.IsOn())
        voice.StepEnvelope();
      break;
    case REPEAT_ADDRESS:
      // After the first block the written address wins over later loop-start flags. During the
      // first block, or while the voice is off, the next LOOP_START still overwrites it.
      if (voice.IsOn() && !voice.first_block)
      {
        voice.ignore_loop_address = true;
      }
      else
      {
        DEV_LOG("Not ignoring loop address, the ADPCM repeat address of 0x{:04X} for voice {} will be overwritten", value,
                index);
      }
      break;
    default:
      break;
  }
}

// Replaces one half of a 24-voice mask that the game sees as two halfword registers. The other
// half is kept.
void SetHalf(u32* word, bool high, u16 value)
{
  if (high)
    *word = (*word & 0x0000FFFFu) | (static_cast<u32>(value) << 16);
  else
    *word = (*word & 0xFFFF0000u) | value;
}

} // namespace

u16 ReadRegister(u32 offset)
{
  offset &= 0x3FF;
  // 24 voices of 16 bytes each fill offsets 0 to 0x17F, so the voice index needs no further check.
  if (offset < 0x180)
    return ReadVoiceRegister(offset);

  if (offset >= 0x1C0 && offset < 0x200)
    return s_state->reverb_regs[(offset - 0x1C0) / 2];

  if (offset >= 0x200 && offset < 0x260)
  {
    // Sweeps move these levels while mixing, so due samples come first. The range holds 4 bytes
    // for each of the 24 voices.
    GeneratePendingSamples();
    const Voice& voice = s_state->voices[(offset - 0x200) / 4];
    return static_cast<u16>((offset & 2) ? voice.left_volume.level : voice.right_volume.level);
  }

  switch (offset)
  {
    case 0x180: return s_state->main_volume_left_reg;
    case 0x182: return s_state->main_volume_right_reg;
    case 0x184: return static_cast<u16>(s_state->reverb_output_volume_left);
    case 0x186: return static_cast<u16>(s_state->reverb_output_volume_right);
    case 0x188: return static_cast<u16>(s_state->key_on);
    case 0x18A: return static_cast<u16>(s_state->key_on >> 16);
    case 0x18C: return static_cast<u16>(s_state->key_off);
    case 0x18E: return static_cast<u16>(s_state->key_off >> 16);
    case 0x190: return static_cast<u16>(s_state->pitch_modulation);
    case 0x192: return static_cast<u16>(s_state->pitch_modulation >> 16);
    case 0x194: return static_cast<u16>(s_state->noise_enable);
    case 0x196: return static_cast<u16>(s_state->noise_enable >> 16);
    case 0x198: return static_cast<u16>(s_state->reverb_enable);
    case 0x19A: return static_cast<u16>(s_state->reverb_enable >> 16);
    case 0x19C: return static_cast<u16>(s_state->endx);
    case 0x19E: return static_cast<u16>(s_state->endx >> 16);
    case 0x1A2: return s_state->reverb_base_reg;
    case 0x1A4: return s_state->irq_address;
    case 0x1A6: return s_state->transfer_address_reg;
    case 0x1A8: return 0xFFFF;
    case 0x1AA: return s_state->control;
    case 0x1AC: return s_state->transfer_control;
    case 0x1AE:
      // Mixing and transfers change the interrupt, capture and busy bits, so a game polling the
      // status must see both brought up to date.
      GeneratePendingSamples();
      return s_state->status;
    case 0x1B0: return static_cast<u16>(s_state->cd_volume_left);
    case 0x1B2: return static_cast<u16>(s_state->cd_volume_right);
    case 0x1B4: return static_cast<u16>(s_state->external_volume_left);
    case 0x1B6: return static_cast<u16>(s_state->external_volume_right);
    case 0x1B8:
      // Returns the level in force during a sweep, where 0x180 returns the value as written.
      GeneratePendingSamples();
      return static_cast<u16>(s_state->main_volume_left.level);
    case 0x1BA:
      GeneratePendingSamples();
      return static_cast<u16>(s_state->main_volume_right.level);
    default:
      LogUnknownRead(offset);
      return 0xFFFF;
  }
}

void WriteRegister(u32 offset, u16 value)
{
  offset &= 0x3FF;
  if (offset < 0x180)
  {
    WriteVoiceRegister(offset, value);
    return;
  }

  if (offset >= 0x1C0 && offset < 0x200)
  {
    // The reverb reads these registers afresh on each step, so due samples must be mixed before
    // one changes.
    GeneratePendingSamples();
    s_state->reverb_regs[(offset - 0x1C0) / 2] = value;
    return;
  }

  if (offset >= 0x180 && offset <= 0x19A)
  {
    // Everything in this range affects the mix, so one catch-up here serves each case below.
    GeneratePendingSamples();
    switch (offset)
    {
      case 0x180:
        s_state->main_volume_left_reg = value;
        ApplyVolumeRegister(s_state->main_volume_left, value);
        break;
      case 0x182:
        s_state->main_volume_right_reg = value;
        ApplyVolumeRegister(s_state->main_volume_right, value);
        break;
      case 0x184: s_state->reverb_output_volume_left = static_cast<s16>(value); break;
      case 0x186: s_state->reverb_output_volume_right = static_cast<s16>(value); break;
      // Takes effect in ProcessKeys, after the first frame of the next batch. A second write to
      // the same half before then replaces the first.
      case 0x188: SetHalf(&s_state->key_on, false, value); break;
      case 0x18A: SetHalf(&s_state->key_on, true, value); break;
      case 0x18C: SetHalf(&s_state->key_off, false, value); break;
      case 0x18E: SetHalf(&s_state->key_off, true, value); break;
      case 0x190: SetHalf(&s_state->pitch_modulation, false, value); break;
      case 0x192: SetHalf(&s_state->pitch_modulation, true, value); break;
      case 0x194: SetHalf(&s_state->noise_enable, false, value); break;
      case 0x196: SetHalf(&s_state->noise_enable, true, value); break;
      case 0x198: SetHalf(&s_state->reverb_enable, false, value); break;
      case 0x19A: SetHalf(&s_state->reverb_enable, true, value); break;
      default: LogUnknownWrite(offset, value); break;
    }
    return;
  }

  switch (offset)
  {
    case 0x1A2:
      GeneratePendingSamples();
      s_state->reverb_base_reg = value;
      // The register counts 8 bytes, which is 4 halfwords: 0xE000 becomes halfword 0x38000, byte
      // 0x70000. The current position restarts at the new base.
      s_state->reverb_base = static_cast<u32>(value) * 4;
      s_state->reverb_current = s_state->reverb_base;
      break;

    case 0x1A4:
      GeneratePendingSamples();
      s_state->irq_address = value;
      // The new address may already lie where a voice or the transfer stands.
      CheckPassedRAMIRQ();
      break;

    case 0x1A6:
      // Halfwords due by now still belong to the old address.
      s_transfer_event.InvokeEarly();
      s_state->transfer_address_reg = value;
      s_state->transfer_address = (static_cast<u32>(value) * 8) & RAM_MASK;
      // TransferWriteHalfword tests addresses after its advance, so the starting address has to be
      // tested here.
      if (IRQArmed() && value == s_state->irq_address)
        TriggerRAMIRQ();
      break;

    case 0x1A8:
      ManualTransferWrite(value);
      break;

    case 0x1AA:
      WriteControl(value);
      break;

    case 0x1AC:
      s_state->transfer_control = value;
      break;

    case 0x1B0:
      GeneratePendingSamples();
      s_state->cd_volume_left = static_cast<s16>(value);
      break;

    case 0x1B2:
      GeneratePendingSamples();
      s_state->cd_volume_right = static_cast<s16>(value);
      break;

    case 0x1B4:
      // The external volumes are stored for reading back. GenerateFrame does not use them, so no
      // catch-up is needed.
      s_state->external_volume_left = static_cast<s16>(value);
      break;

    case 0x1B6:
      s_state->external_volume_right = static_cast<s16>(value);
      break;

    default:
      LogUnknownWrite(offset, value);
      break;
  }
}

std::span<const u8, RAM_SIZE> GetRAM()
{
  return std::span<const u8, RAM_SIZE>(s_state->ram, RAM_SIZE);
}

u32 GetTransferFIFOSize()
{
  return s_state->fifo.count;
}

ADSRPhase GetVoicePhase(u32 voice)
{
  return s_state->voices[voice].adsr_phase;
}

s16 GetVoiceADSRVolume(u32 voice)
{
  return s_state->voices[voice].ADSRVolume();
}

//////////////////////////////////////////////////////////////////////////
// Voices
//////////////////////////////////////////////////////////////////////////

// clang-format off
const std::array<s16, 512> GAUSSIAN_TABLE = {{
  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
  0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3,
  3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 13, 14,
  15, 16, 17, 18, 19, 21, 22, 24, 25, 27, 28, 30, 32, 33, 35, 37,
  39, 41, 44, 46, 48, 51, 53, 56, 58, 61, 64, 67, 70, 73, 77, 80,
  84, 87, 91, 95, 99, 103, 107, 111, 116, 120, 125, 130, 135, 140, 145, 150,
  156, 161, 167, 173, 179, 186, 192, 199, 205, 212, 219, 227, 234, 242, 250, 257,
  266, 274, 283, 291, 300, 309, 319, 328, 338, 348, 358, 369, 379, 390, 401, 412,
  424, 436, 448, 460, 473, 485, 498, 512, 525, 539, 553, 567, 582, 597, 612, 627,
  643, 659, 675, 692, 708, 726, 743, 761, 779, 797, 816, 835, 854, 874, 894, 914,
  935, 956, 977, 999, 1020, 1043, 1066, 1089, 1112, 1136, 1160, 1184, 1209, 1234, 1260, 1286,
  1312, 1339, 1366, 1394, 1422, 1450, 1479, 1508, 1537, 1567, 1598, 1628, 1660, 1691, 1723, 1756,
  1789, 1822, 1856, 1890, 1924, 1959, 1995, 2031, 2067, 2104, 2141, 2179, 2217, 2256, 2295, 2334,
  2374, 2415, 2456, 2497, 2539, 2582, 2624, 2668, 2712, 2756, 2801, 2846, 2892, 2938, 2985, 3032,
  3079, 3128, 3176, 3225, 3275, 3325, 3376, 3427, 3479, 3531, 3584, 3637, 3691, 3745, 3799, 3855,
  3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315, 4374, 4435, 4495, 4557, 4619, 4681, 4744, 4807,
  4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332, 5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888,
  5959, 6032, 6104, 6177, 6251, 6325, 6400, 6475, 6550, 6626, 6702, 6779, 6856, 6934, 7012, 7091,
  7170, 7249, 7329, 7409, 7490, 7571, 7653, 7735, 7817, 7900, 7983, 8066, 8150, 8234, 8319, 8404,
  8489, 8575, 8661, 8748, 8834, 8922, 9009, 9097, 9185, 9273, 9362, 9451, 9541, 9630, 9720, 9811,
  9901, 9992, 10083, 10174, 10266, 10358, 10450, 10542, 10635, 10727, 10820, 10913, 11007, 11100, 11194, 11288,
  11382, 11476, 11571, 11665, 11760, 11855, 11950, 12045, 12140, 12236, 12331, 12427, 12522, 12618, 12714, 12809,
  12905, 13001, 13097, 13193, 13289, 13385, 13481, 13577, 13673, 13769, 13865, 13961, 14056, 14152, 14248, 14343,
  14439, 14534, 14630, 14725, 14820, 14915, 15010, 15104, 15199, 15293, 15387, 15481, 15575, 15669, 15762, 15855,
  15948, 16041, 16133, 16226, 16317, 16409, 16500, 16592, 16682, 16773, 16863, 16953, 17042, 17131, 17220, 17308,
  17396, 17484, 17571, 17658, 17744, 17830, 17916, 18001, 18086, 18170, 18254, 18337, 18420, 18502, 18584, 18665,
  18746, 18826, 18905, 18985, 19063, 19141, 19219, 19295, 19372, 19447, 19522, 19597, 19671, 19744, 19816, 19888,
  19959, 20030, 20100, 20169, 20238, 20306, 20373, 20439, 20505, 20570, 20634, 20698, 20760, 20822, 20884, 20944,
  21004, 21063, 21121, 21178, 21235, 21290, 21345, 21399, 21452, 21505, 21556, 21607, 21657, 21706, 21754, 21801,
  21848, 21893, 21938, 21982, 22025, 22066, 22107, 22148, 22187, 22225, 22262, 22299, 22334, 22369, 22402, 22435,
  22467, 22498, 22527, 22556, 22584, 22611, 22637, 22662, 22686, 22709, 22731, 22752, 22772, 22791, 22809, 22826,
  22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927, 22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963,
}};
// clang-format on

namespace {
// The four weights of each interpolation position side by side: g[255-j], g[511-j], g[256+j], g[j].
struct GaussianWeights
{
  // The alignment and order let one 64-bit load fetch a whole row.
  alignas(8) std::array<std::array<s16, 4>, 256> rows;
};
constexpr GaussianWeights MakeGaussianWeights(const std::array<s16, 512>& g)
{
  GaussianWeights w{};
  // Weights run from the oldest sample to the newest. Position 0 gives 4807, 22963, 4871 and -1,
  // so the second of the four samples dominates.
  for (u32 j = 0; j < 256; j++)
    w.rows[j] = {g[255 - j], g[511 - j], g[256 + j], g[j]};
  return w;
}

const GaussianWeights s_gaussian_weights = MakeGaussianWeights(GAUSSIAN_TABLE);
} // namespace

namespace {

// Restarts a voice from its start address. The block is not decoded here: clearing has_samples
// makes the next SampleVoice do it.
void KeyOn(u32 index)
{
  Voice& voice = s_state->voices[index];
  s_state->endx &= ~(1u << index);
  // Clears the low bit so that the address falls on a 16-byte block.
  voice.current_address = voice.regs[START_ADDRESS] & ~1u;
  voice.counter = 0;
  voice.SetADSRVolume(0);
  voice.has_samples = false;
  voice.ignore_loop_address = false;
  // DecodeBlock moves the last three samples to the front as history, so clearing them keeps the
  // previous sound out of the interpolation.
  voice.samples[28] = voice.samples[29] = voice.samples[30] = 0;
  voice.adpcm_history[0] = voice.adpcm_history[1] = 0;
  voice.first_block = true;
  // The phase is set before StepEnvelope, which picks its rates from it.
  voice.adsr_phase = ADSRPhase::Attack;
  voice.StepEnvelope();
}

void ProcessKeys()
{
  const u32 key_on = s_state->key_on;
  const u32 key_off = s_state->key_off;
  if (key_on == 0 && key_off == 0)
    return;

  // Taken and cleared at once, so each written bit acts a single time.
  s_state->key_on = 0;
  s_state->key_off = 0;
  for (u32 i = 0; i < NUM_VOICES; i++)
  {
    Voice& voice = s_state->voices[i];
    // Key off is handled before key on, so a voice with both bits set ends up restarted. A voice
    // already in release is left alone, which keeps its envelope counter running.
    if ((key_off & (1u << i)) && voice.adsr_phase != ADSRPhase::Off && voice.adsr_phase != ADSRPhase::Release)
    {
      voice.adsr_phase = ADSRPhase::Release;
      voice.StepEnvelope();
    }
    if (key_on & (1u << i))
      KeyOn(i);
  }
}

// Decodes 16 bytes of sound RAM into 28 samples, keeps three older samples for interpolation and
// applies the loop-start flag. The address advances later, in SampleVoice, once the block has been
// played.
void DecodeBlock(Voice& voice)
{
  const u32 address = (static_cast<u32>(voice.current_address) * 8) & RAM_MASK;
  // Comes before the read and covers both 8-byte halves of the block.
  if (IRQArmed() && IRQHitsBlock(address))
    TriggerRAMIRQ();

  u8 block[16];
  if (address + 16 <= RAM_SIZE) [[likely]]
  {
    std::memcpy(block, &s_state->ram[address], sizeof(block));
  }
  else
  {
    // A block that runs past the end of RAM continues at address 0.
    for (u32 i = 0; i < 16; i++)
      block[i] = s_state->ram[(address + i) & RAM_MASK];
  }

  // Interpolate needs up to three samples from before the current one, so the end of the old block
  // is saved before the new samples overwrite it.
  voice.samples[0] = voice.samples[28];
  voice.samples[1] = voice.samples[29];
  voice.samples[2] = voice.samples[30];

  u32 shift = block[0] & 0x0F;
  // Shifts 13 to 15 behave as 9.
  if (shift >= 13)
    shift = 9;
  u32 filter = (block[0] >> 4) & 0x07;
  // The table has five rows, so filter values 5 to 7 are taken as 4.
  if (filter >= 4)
    filter = 4;
  const s32 positive = ADPCM_FILTERS[filter][0];
  const s32 negative = ADPCM_FILTERS[filter][1];

  s32 newest = voice.adpcm_history[0];
  s32 previous = voice.adpcm_history[1];
  // Low nibble first; each nibble is the top of a 16-bit sample.
  s32 raw[28];
  for (u32 b = 0; b < 14; b++)
  {
    // With shift 12 a nibble of 7 becomes 0x7000 >> 12 = 7, and with shift 0 a nibble of 9 becomes
    // 0x9000, read as -28672.
    raw[b * 2] = static_cast<s16>(static_cast<u16>(block[2 + b] << 12)) >> shift;
    raw[b * 2 + 1] = static_cast<s16>(static_cast<u16>((block[2 + b] & 0xF0) << 8)) >> shift;
  }
  for (u32 i = 0; i < 28; i++)
  {
    // Each sample is predicted from the two before it, after clamping, so the loop cannot be
    // reordered. With filter 1, a raw value of 100 after a sample of 1000 gives 100 + 937 = 1037.
    // The two products are shifted separately, which affects the rounding.
    const s32 sample = Clamp16(raw[i] + ((newest * positive) >> 6) + ((previous * negative) >> 6));
    previous = newest;
    newest = sample;
    voice.samples[3 + i] = static_cast<s16>(sample);
  }
  voice.adpcm_history[0] = static_cast<s16>(newest);
  voice.adpcm_history[1] = static_cast<s16>(previous);

  // Saved before it is overwritten: the loop rule below needs the flags of the block before this
  // one.
  const u8 previous_flags = voice.block_flags;
  voice.block_flags = block[1];
  voice.has_samples = true;

  if (block[1] & BlockFlags::LOOP_START)
  {
    // In a run of blocks that all carry LOOP_START the first one keeps the repeat address, unless
    // the block before ended a loop. The first block after key on ignores flags left from the
    // previous sound.
    const bool previous_held_loop =
      !voice.first_block && (previous_flags & BlockFlags::LOOP_START) && !(previous_flags & BlockFlags::LOOP_END);
    if (!voice.ignore_loop_address && !previous_held_loop)
      voice.regs[REPEAT_ADDRESS] = voice.current_address;
  }
}

ALWAYS_INLINE s32 Interpolate(const Voice& voice)
{
  // Index k names the oldest of the four samples used. With k at most 27 the last one read is
  // samples[30].
  const u32 k = voice.SampleIndex();
  // The top 8 of the 12 fraction bits choose one of 256 weight rows.
  const u32 j = (voice.counter >> 4) & 0xFF;
  const s16* s = &voice.samples[k];
  const s16* w = s_gaussian_weights.rows[j].data();
#if defined(__SSE2__) || defined(_M_X64)
  // Two pairwise sums of the four products; the weights stay below 0x8000, so nothing overflows.
  const __m128i products = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
  // The shift comes after the full sum, as in the plain version below, so both round alike.
  return (_mm_cvtsi128_si32(products) + _mm_cvtsi128_si32(_mm_srli_si128(products, 4))) >> 15;
#else
  return (static_cast<s32>(w[0]) * s[0] + static_cast<s32>(w[1]) * s[1] + static_cast<s32>(w[2]) * s[2] +
          static_cast<s32>(w[3]) * s[3]) >>
         15;
#endif
}

struct VoiceOutput
{
  s32 left;
  s32 right;
};

// Produces one frame for a voice and then moves its state on: envelope first, then block position,
// then volume sweeps. The values returned use the levels from before this call's updates.
VoiceOutput SampleVoice(u32 index)
{
  Voice& voice = s_state->voices[index];
  // While the interrupt is enabled a silent voice keeps walking through RAM, because the blocks it
  // reads can raise it.
  if (!voice.IsOn() && !(s_state->control & Control::IRQ_ENABLE))
  {
    voice.last_output = 0;
    return {0, 0};
  }

  if (!voice.has_samples)
    DecodeBlock(voice);

  s32 output = 0;
  const s32 adsr_volume = voice.ADSRVolume();
  // A level of zero makes the product zero, so the costly interpolation is skipped.
  if (adsr_volume != 0)
  {
    // Noise replaces the sample value only. The voice still steps through its blocks, so loop ends
    // and interrupts go on as usual.
    const s32 sample = (s_state->noise_enable & (1u << index)) ? static_cast<s16>(static_cast<u16>(s_state->noise_level)) :
                                                               Interpolate(voice);
    output = (sample * adsr_volume) >> 15;
  }
  voice.last_output = output;

  if (voice.IsOn())
  {
    // An increment of 0 is a frozen envelope that Tick could not move.
    if (voice.adsr.counter_increment != 0)
      voice.SetADSRVolume(voice.adsr.Tick(voice.ADSRVolume()));

    if (voice.adsr_phase != ADSRPhase::Sustain)
    {
      const s16 level = voice.ADSRVolume();
      // The test follows the direction of the envelope. It also runs without a step, so a level
      // already at its target moves on to the next phase on this frame.
      const bool reached = voice.adsr.decreasing ? (level <= voice.adsr_target) : (level >= voice.adsr_target);
      if (reached)
      {
        switch (voice.adsr_phase)
        {
          case ADSRPhase::Attack: voice.adsr_phase = ADSRPhase::Decay; break;
          case ADSRPhase::Decay: voice.adsr_phase = ADSRPhase::Sustain; break;
          default: voice.adsr_phase = ADSRPhase::Off; break;
        }
        // Loads the rates and target of the phase chosen above.
        voice.StepEnvelope();
      }
    }
  }

  // A pitch of 0x1000 advances one sample per output frame.
  u32 step = voice.regs[PITCH];
  if (index > 0 && (s_state->pitch_modulation & (1u << index)))
  {
    // The factor runs from 0 to 0xFFFF, with 0x8000 as neutral: a silent neighbour leaves a pitch
    // of 0x1000 at 0x1000. Voices run in rising order, so the neighbour's output already belongs
    // to this frame.
    const s32 factor = Clamp16(s_state->voices[index - 1].last_output) + 0x8000;
    const u32 product = static_cast<u32>(static_cast<s32>(static_cast<s16>(voice.regs[PITCH])) * factor);
    step = (product >> 15) & 0xFFFF;
  }
  // Holds the step just under four samples per frame. The hardware ratio is applied after this
  // limit.
  step = std::min<u32>(step, 0x3FFF);
  if (s_hw_ratio_numerator != s_hw_ratio_denominator)
    step = static_cast<u32>(static_cast<u64>(step) * s_hw_ratio_numerator / s_hw_ratio_denominator);

  // Adds the step to the old fraction. From sample 26 with fraction 0x800, a step of 0x2C00 gives
  // 0x3400: three samples on to 29, which is sample 1 of the next block with fraction 0x400.
  const u32 fraction = (voice.counter & 0xFFF) + step;
  u32 sample_index = voice.SampleIndex() + (fraction >> 12);
  if (sample_index >= 28)
  {
    // The next SampleVoice call decodes the new block, after the address has been settled below.
    voice.has_samples = false;
    voice.first_block = false;
    voice.current_address = static_cast<u16>(voice.current_address + 2);
    sample_index -= 28;
    // These are the flags of the block that has just finished, and they decide where to go next.
    if (voice.block_flags & BlockFlags::LOOP_END)
    {
      s_state->endx |= (1u << index);
      voice.current_address = voice.regs[REPEAT_ADDRESS] & ~1u;
      // A sample that ends without repeating silences its voice. Noise voices are exempt, as their
      // sound does not come from the block data.
      if (!(voice.block_flags & BlockFlags::LOOP_REPEAT) && !(s_state->noise_enable & (1u << index)) && voice.IsOn())
      {
        voice.SetADSRVolume(0);
        voice.adsr_phase = ADSRPhase::Off;
      }
    }
  }
  voice.counter = ((sample_index & 31) << 12) | (fraction & 0xFFF);

  // Volumes are applied before the sweeps tick, so a sweep shows from the next frame on.
  const VoiceOutput result = {(output * voice.left_volume.level) >> 15, (output * voice.right_volume.level) >> 15};
  if (voice.left_volume.active)
    voice.left_volume.Tick();
  if (voice.right_volume.active)
    voice.right_volume.Tick();
  return result;
}

void UpdateNoise()
{
  static constexpr u32 ADD[4] = {0, 84, 140, 180};
  const u32 control = s_state->control;
  const u32 old_count = s_state->noise_count;
  u32 count = old_count + ADD[(control >> 8) & 3] + 0x10000;
  if (((count & 0xFFFF) & ~1u) >= 210)
    count = old_count + 0x20000;
  // Bits 10-13 of control shift the period: 0 waits for a count of 0x8000, 15 for a count of 1.
  // The count sits in the upper 16 bits, and the lower half carries the fine steps from ADD.
  const u32 threshold = (0x8000u >> ((control >> 10) & 15)) << 16;
  if (count >= threshold)
  {
    count %= threshold;
    const u32 level = s_state->noise_level;
    // Feedback of a shift register: the inverse of bits 15, 12, 11 and 10 combined by XOR enters
    // at bit 0. SampleVoice reads the low 16 bits as a signed sample.
    const u32 feedback = 1u ^ ((level >> 15) & 1) ^ ((level >> 12) & 1) ^ ((level >> 11) & 1) ^ ((level >> 10) & 1);
    s_state->noise_level = (level << 1) | feedback;
  }
  s_state->noise_count = count;
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Reverb
//////////////////////////////////////////////////////////////////////////

const std::array<s16, 39> REVERB_FILTER = {{-1,    0, 2,     0, -10,   0, 35,    0, -103,  0,     266,  0,  -616,
                                            0,     1332, 0,  -2960, 0, 10246, 16384, 10246, 0, -2960, 0,  1332, 0,
                                            -616,  0,    266, 0,    -103, 0,  35,    0,     -10, 0,     2,    0, -1}};

namespace {

// The filters padded to whole vectors: odd taps are zero except the centre, which pairs with tap 18.
alignas(16) constexpr s16 DOWNSAMPLE_COEFFICIENTS[40] = {-1, 0, 2,     0,     -10,  0, 35,   0, -103,  0,
                                                         266, 0, -616, 0,     1332, 0, -2960, 0, 10246, 16384,
                                                         10246, 0, -2960, 0,  1332, 0, -616, 0, 266,   0,
                                                         -103, 0, 35,    0,     -10,  0, 2,    0, -1,    0};
// The even taps of REVERB_FILTER, which are the ones an upsampled value needs, followed by four
// zeros to fill the third vector.
alignas(16) constexpr s16 UPSAMPLE_COEFFICIENTS[24] = {-1,    2,     -10,   35,   -103, 266,  -616, 1332,
                                                       -2960, 10246, 10246, -2960, 1332, -616, 266,  -103,
                                                       35,    -10,   2,     -1,   0,    0,    0,    0};

} // namespace

s32 ReverbDownsampleScalar(const s16* window)
{
  s32 sum = 0;
  // Odd taps other than the centre, 19, are zero, so they are skipped.
  for (u32 k = 0; k < 39; k += 2)
    sum += static_cast<s32>(REVERB_FILTER[k]) * window[k];
  sum += static_cast<s32>(REVERB_FILTER[19]) * window[19];
  return sum;
}

s32 ReverbUpsampleScalar(const s16* window)
{
  s32 sum = 0;
  // The halfband filter would see a zero between each pair of inputs, so just the 20 even taps
  // meet real samples.
  for (u32 k = 0; k < 20; k++)
    sum += static_cast<s32>(REVERB_FILTER[k * 2]) * window[k];
  return sum;
}

#ifdef SPU_USE_SSE2
namespace {
// Adds the four 32-bit lanes: first the two halves of the vector, then the remaining pair.
ALWAYS_INLINE s32 HorizontalSum(__m128i v)
{
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// Sum of products over count entries (a multiple of 8) with pmaddwd.
s32 MultiplyAdd(const s16* window, const s16* coefficients, u32 count)
{
  __m128i sum = _mm_setzero_si128();
  for (u32 i = 0; i < count; i += 8)
  {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i));
    // An aligned load, so the coefficient tables must keep their 16-byte alignment. The window may
    // start anywhere in its ring and is loaded unaligned.
    const __m128i taps = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + i));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(samples, taps));
  }
  return HorizontalSum(sum);
}
} // namespace

// The 40th entry and the upsampler's last four are read with zero coefficients; the rings always
// have room for them.
s32 ReverbDownsample(const s16* window)
{
  return MultiplyAdd(window, DOWNSAMPLE_COEFFICIENTS, 40);
}

s32 ReverbUpsample(const s16* window)
{
  return MultiplyAdd(window, UPSAMPLE_COEFFICIENTS, 24);
}
#else
s32 ReverbDownsample(const s16* window)
{
  return ReverbDownsampleScalar(window);
}
s32 ReverbUpsample(const s16* window)
{
  return ReverbUpsampleScalar(window);
}
#endif

namespace {

// Index into reverb_regs. Names from SAME_SIDE on stand for a left and right pair, reached by
// adding the channel number, and COMB_VOLUME1 is the first of four in a row.
enum ReverbRegister : u32
{
  APF_OFFSET1 = 0,
  APF_OFFSET2 = 1,
  IIR_VOLUME = 2,
  COMB_VOLUME1 = 3,
  WALL_VOLUME = 7,
  APF_VOLUME1 = 8,
  APF_VOLUME2 = 9,
  SAME_SIDE = 10,
  COMB1 = 12,
  COMB2 = 14,
  SAME_SIDE_SOURCE = 16,
  CROSS = 18,
  COMB3 = 20,
  COMB4 = 22,
  CROSS_SOURCE = 24,
  APF1 = 26,
  APF2 = 28,
  INPUT_VOLUME = 30,
};

ALWAYS_INLINE s32 RegS(u32 index)
{
  return static_cast<s16>(s_state->reverb_regs[index]);
}

ALWAYS_INLINE u32 ReverbAddress(u32 offset_halfwords)
{
  u32 address = s_state->reverb_current + offset_halfwords;
  // Positions past the end of RAM come back at the base of the work area: with base 0x38000,
  // 0x40010 becomes 0x38010.
  if (address >= REVERB_AREA_SIZE)
    address = (address + s_state->reverb_base) % REVERB_AREA_SIZE;
  return address;
}

// W(R) and W-(R): the halfword a register points at, and the one before it.
ALWAYS_INLINE u32 W(u32 reg_value)
{
  return ReverbAddress((reg_value * 4) % REVERB_AREA_SIZE);
}
ALWAYS_INLINE u32 WBefore(u32 reg_value)
{
  // The area size is added before 1 is taken away, so a register value of 0 does not underflow.
  return ReverbAddress((reg_value * 4 + REVERB_AREA_SIZE - 1) % REVERB_AREA_SIZE);
}

// Reads RAM without CheckRAMIRQ, and ReverbWrite does the same, so reverb traffic does not raise
// the RAM interrupt.
ALWAYS_INLINE s32 ReverbRead(u32 halfword)
{
  return static_cast<s16>(ReadRAMHalfword(halfword * 2));
}
ALWAYS_INLINE void ReverbWrite(u32 halfword, s32 value)
{
  WriteRAMHalfword(halfword * 2, static_cast<u16>(static_cast<s16>(value)));
}

ALWAYS_INLINE s32 IIASM(s32 a, s32 s)
{
  // At this value the factor is -65536, and s = -32768 would give 2147483648, which does not fit
  // in 32 bits, so it yields 0.
  if (a == -32768)
    return (s == -32768) ? 0 : s * -65536;
  return s * (32768 - a);
}

ALWAYS_INLINE s32 Neg(s32 v)
{
  // Negating -32768 would leave the 16-bit range, so the largest positive value is used.
  return (v == -32768) ? 0x7FFF : -v;
}

// One reverb step for one channel at half the output rate: reflections first, then four comb taps,
// then two all-pass stages. Work area writes depend on the master enable, while the output is
// computed either way, so old contents stay audible.
void ReverbWorkAreaStep(u32 ch, s32 d, s32* out)
{
  const u32 other = ch ^ 1;
  const auto R = [](u32 index) { return static_cast<u32>(s_state->reverb_regs[index]); };
  const s32 wall = RegS(WALL_VOLUME);
  const s32 input_volume = RegS(INPUT_VOLUME + ch);
  const s32 iir = RegS(IIR_VOLUME);

  if (s_state->control & Control::REVERB_MASTER_ENABLE)
  {
    // Products are shifted by 14 and their sum by 1 more, for 15 in all. The extra bit is kept
    // until after the addition, and moving it changes the rounding.
    const s32 input_term = (d * input_volume) >> 14;
    const s32 same = Clamp16((((ReverbRead(W(R(SAME_SIDE_SOURCE + ch))) * wall) >> 14) + input_term) >> 1);
    // The cross path reads its source from the other channel.
    const s32 cross = Clamp16((((ReverbRead(W(R(CROSS_SOURCE + other))) * wall) >> 14) + input_term) >> 1);
    // Low-pass filter: iir weighs the new value, and IIASM gives the halfword just before the
    // destination the complementary weight.
    const s32 new_same = Clamp16((((same * iir) >> 14) + (IIASM(iir, ReverbRead(WBefore(R(SAME_SIDE + ch)))) >> 14)) >> 1);
    const s32 new_cross = Clamp16((((cross * iir) >> 14) + (IIASM(iir, ReverbRead(WBefore(R(CROSS + ch)))) >> 14)) >> 1);
    // Both values are computed before either is stored, so their reads see the area as the
    // previous step left it.
    ReverbWrite(W(R(SAME_SIDE + ch)), new_same);
    ReverbWrite(W(R(CROSS + ch)), new_cross);
  }

  // Runs after the writes above, so a comb tap pointing at one of those halfwords picks up the new
  // value.
  const s32 comb = ((ReverbRead(W(R(COMB1 + ch))) * RegS(COMB_VOLUME1)) >> 14) +
                   ((ReverbRead(W(R(COMB2 + ch))) * RegS(COMB_VOLUME1 + 1)) >> 14) +
                   ((ReverbRead(W(R(COMB3 + ch))) * RegS(COMB_VOLUME1 + 2)) >> 14) +
                   ((ReverbRead(W(R(COMB4 + ch))) * RegS(COMB_VOLUME1 + 3)) >> 14);

  const s32 apf_volume1 = RegS(APF_VOLUME1);
  const s32 apf_volume2 = RegS(APF_VOLUME2);
  // The subtraction wraps to 16 bits, as the registers do, before it becomes an address.
  const s32 a1 = ReverbRead(W((R(APF1 + ch) - R(APF_OFFSET1)) & 0xFFFF));
  const s32 a2 = ReverbRead(W((R(APF2 + ch) - R(APF_OFFSET2)) & 0xFFFF));
  const s32 t1 = Clamp16((((a1 * Neg(apf_volume1)) >> 14) + comb) >> 1);
  const s32 t2 = Clamp16(((((a2 * Neg(apf_volume2)) >> 14) + ((t1 * apf_volume1) >> 14)) >> 1) + a1);
  *out = Clamp16(a2 + ((t2 * apf_volume2) >> 15));

  if (s_state->control & Control::REVERB_MASTER_ENABLE)
  {
    // The stages store their new values last, after both delayed values have been read.
    ReverbWrite(W(R(APF1 + ch)), t1);
    ReverbWrite(W(R(APF2 + ch)), t2);
  }
}

void ProcessReverb(s32 in_left, s32 in_right, s32* out_left, s32* out_right)
{
  const u32 p = static_cast<u32>(s_state->reverb_position);
  const s32 inputs[2] = {in_left, in_right};
  for (u32 ch = 0; ch < 2; ch++)
  {
    // Writes both copies of the ring, as the filter window may cross from one into the other.
    s_state->reverb_input[ch][p + 64] = static_cast<s16>(inputs[ch]);
    s_state->reverb_input[ch][p] = static_cast<s16>(inputs[ch]);
  }

  // The work area runs on odd frames, that is at half the sample rate.
  if (p & 1)
  {
    // Places the newest sample at the end of the 39-tap window: for p = 1 the window covers 27 to
    // 65, and 65 is the second copy of entry 1.
    const u32 s = (p + 26) % 64;
    s32 downsampled[2];
    for (u32 ch = 0; ch < 2; ch++)
      downsampled[ch] = Clamp16(ReverbDownsample(&s_state->reverb_input[ch][s]) >> 15);

    // Left goes before right in the same RAM, so the right channel can read what the left has just
    // written.
    for (u32 ch = 0; ch < 2; ch++)
    {
      s32 out;
      ReverbWorkAreaStep(ch, downsampled[ch], &out);
      s_state->reverb_output[ch][p / 2] = static_cast<s16>(out);
      s_state->reverb_output[ch][p / 2 + 32] = static_cast<s16>(out);
    }

    // The delay line moves by shifting its origin one halfword. At the end of RAM it returns to
    // the base.
    s_state->reverb_current = (s_state->reverb_current + 1) % REVERB_AREA_SIZE;
    if (s_state->reverb_current == 0)
      s_state->reverb_current = s_state->reverb_base;
  }

  const u32 q = (p / 2 + 13) % 32;
  s32 results[2];
  for (u32 ch = 0; ch < 2; ch++)
  {
    // Two output frames come from each reverb step. Odd frames interpolate, with a shift of 14
    // because the 20 taps add up to 16382, close to 1 << 14. Even frames take a middle entry of
    // the window unfiltered.
    if (p & 1)
      results[ch] = Clamp16(ReverbUpsample(&s_state->reverb_output[ch][q]) >> 14);
    else
      results[ch] = s_state->reverb_output[ch][q + 9];
  }

  s_state->reverb_position = static_cast<s32>((p + 1) % 64);
  *out_left = results[0];
  *out_right = results[1];
}

} // namespace

//////////////////////////////////////////////////////////////////////////
// Sample pipeline
//////////////////////////////////////////////////////////////////////////

namespace {

// Stays disabled unless the board hook opens a CD image with at least one sector address. A board
// without a special case below then gets a quarter of the CD signal.
GVScaling DecideGVScaling()
{
  GVScaling scaling = {false, 1, 4};
  const BoardHooks::KonamiGV* gv = BoardHooks::g_installed.konami_gv;
  u32 lba_count = 0;
  if (!gv || !gv->ensure_cd_image_open || !gv->ensure_cd_image_open(&lba_count) || lba_count == 0)
    return scaling;

  scaling.enabled = true;
  const std::string_view serial = gv->set_name ? std::string_view(gv->set_name) : std::string_view();
  static constexpr std::string_view HALF[] = {"tmosh", "tmoshs", "tmoshsp", "tmoshspa", "hyperath", "powyak96"};
  if (std::find(std::begin(HALF), std::end(HALF), serial) != std::end(HALF))
    scaling.divisor = 2;
  else if (serial == "kdeadeye")
    scaling.divisor = 5;
  else if (serial == "btchamp" || serial == "simpbowl")
    scaling.divisor = 6;
  else if (serial == "naganoj" || serial == "nagano98")
  {
    // Two thirds: a port value of 9000 becomes 6000.
    scaling.divisor = 3;
    scaling.multiplier = 2;
  }
  return scaling;
}

ALWAYS_INLINE void UnpackFrame(u32 frame, s32* left, s32* right)
{
  *left = static_cast<s16>(static_cast<u16>(frame));
  *right = static_cast<s16>(static_cast<u16>(frame >> 16));
}

// Works out one output port from the board's own routing and volume tables, or from plain stereo
// at full volume where those are missing. Channel 3 averages both sides, and unknown channels are
// silent.
s32 GVPortSignal(u32 port, s32 left, s32 right)
{
  static constexpr u8 DEFAULT_CHANNEL[2] = {1, 2};
  static constexpr u8 DEFAULT_VOLUME[2] = {255, 255};
  const BoardHooks::KonamiGV* gv = BoardHooks::g_installed.konami_gv;
  const u8 channel = ((gv && gv->cd_port_channel) ? gv->cd_port_channel[port] : DEFAULT_CHANNEL[port]) & 0x0F;
  const s32 volume = (gv && gv->cd_port_volume) ? gv->cd_port_volume[port] : DEFAULT_VOLUME[port];
  s32 signal;
  switch (channel)
  {
    case 1: signal = left; break;
    case 2: signal = right; break;
    case 3: signal = (left + right) / 2; break;
    default: signal = 0; break;
  }
  // A volume of 255 passes the signal unchanged.
  return signal * volume / 255;
}

// Gain in thousandths for the SPU's own mix: 350 keeps 35 percent of it.
s32 ZNGain(u32 board_type)
{
  switch (board_type)
  {
    case 4:
    case 6:
    case 10: return 1000;
    case 2: return 500;
    default: return 350;
  }
}

// Adds the sound of whichever board hooks are installed. It runs after the main volume, so these
// sources are not affected by it, and the sums are clamped later by GenerateFrame.
void MixBoardSound(s32* left, s32* right)
{
  const BoardHooks::Installed& boards = BoardHooks::g_installed;
  s32 l = 0, r = 0;

  if (boards.konami_gq && boards.konami_gq->render_audio)
  {
    boards.konami_gq->render_audio(&l, &r);
    *left += l;
    *right += r;
  }

  s32 s11_left = 0, s11_right = 0;
  if (boards.namco_system11 && boards.namco_system11->render_audio)
  {
    s32 l1 = 0, r1 = 0, l2 = 0, r2 = 0;
    // The board renders two samples for each output frame, and their average is used.
    boards.namco_system11->render_audio(&l1, &r1);
    boards.namco_system11->render_audio(&l2, &r2);
    s11_left = (l1 + l2) / 2;
    s11_right = (r1 + r2) / 2;
  }

  s32 s12_left = 0, s12_right = 0;
  if (boards.namco_system12)
  {
    if (boards.namco_system12->render_audio)
      boards.namco_system12->render_audio(&s12_left, &s12_right);
    if (boards.namco_system12->render_cdxa_audio)
    {
      s32 xa_left = 0, xa_right = 0;
      boards.namco_system12->render_cdxa_audio(&xa_left, &xa_right);
      s12_left = Clamp16(xa_left + s12_left);
      s12_right = Clamp16(xa_right + s12_right);
    }
  }

  s32 mp3_left = 0, mp3_right = 0;
  if (boards.namco_system10 && boards.namco_system10->render_mp3)
    boards.namco_system10->render_mp3(&mp3_left, &mp3_right);

  *left += s11_left + s12_left + mp3_left;
  *right += s11_right + s12_right + mp3_right;

  if (boards.sony_zn && boards.sony_zn->mix_sound_board_audio)
  {
    l = r = 0;
    boards.sony_zn->mix_sound_board_audio(&l, &r);
    *left += l;
    *right += r;
  }
}

// The four buffers share one position and differ in offset. The interrupt can fire on the address
// just written.
void WriteCapture(u32 offset, s32 value)
{
  const u32 address = offset + s_state->capture_position;
  WriteRAMHalfword(address, static_cast<u16>(static_cast<s16>(value)));
  CheckRAMIRQ(address);
}

// Builds one stereo frame. The order matters: voices feed the reverb, the reverb returns into the
// dry mix, the main volume covers both, and board sound is added after it. Captures and the
// position update come last.
void GenerateFrame(s16* frame, const GVScaling& gv)
{
  s32 dry_left = 0, dry_right = 0, reverb_left = 0, reverb_right = 0;
  const bool irq_enabled = (s_state->control & Control::IRQ_ENABLE) != 0;
  for (u32 i = 0; i < NUM_VOICES; i++)
  {
    const Voice& voice = s_state->voices[i];
    if (!voice.IsOn() && !irq_enabled)
    {
      // Cleared so that pitch modulation and the captures see silence instead of the last sound.
      s_state->voices[i].last_output = 0;
      continue;
    }

    const VoiceOutput out = SampleVoice(i);
    dry_left += out.left;
    dry_right += out.right;
    if (s_state->reverb_enable & (1u << i))
    {
      reverb_left += out.left;
      reverb_right += out.right;
    }
  }

  // Muting reaches the voices and their reverb input. CD audio is added below and stays audible.
  if (!(s_state->control & Control::UNMUTE))
    dry_left = dry_right = reverb_left = reverb_right = 0;

  UpdateNoise();

  // Controller CD audio through its volume matrix.
  s32 cd_in_left = 0, cd_in_right = 0;
  // One frame is taken per output frame even when CD audio is disabled, which keeps the disc
  // stream in step. An empty FIFO counts as silence.
  if (!CDROM::s_cd_audio_fifo.IsEmpty())
    UnpackFrame(CDROM::s_cd_audio_fifo.Pop(), &cd_in_left, &cd_in_right);
  const std::array<u8, 4>& m = CDROM::s_cd_mix_matrix;
  // A matrix entry of 0x80 is full volume. Entries 0 and 2 feed the left side, 1 and 3 the right.
  const s32 cd_left = Clamp16(((cd_in_left * m[0]) >> 7) + ((cd_in_right * m[2]) >> 7));
  const s32 cd_right = Clamp16(((cd_in_left * m[1]) >> 7) + ((cd_in_right * m[3]) >> 7));
  if (s_state->control & Control::CD_AUDIO_ENABLE)
  {
    const s32 l = (cd_left * s_state->cd_volume_left) >> 15;
    const s32 r = (cd_right * s_state->cd_volume_right) >> 15;
    dry_left += l;
    dry_right += r;
    if (s_state->control & Control::CD_AUDIO_REVERB)
    {
      reverb_left += l;
      reverb_right += r;
    }
  }

  // Board CD audio, through the drive's output ports.
  s64 port0 = 0, port1 = 0;
  if (!CDROM::s_board_cd_audio_fifo.IsEmpty())
  {
    s32 board_left, board_right;
    UnpackFrame(CDROM::s_board_cd_audio_fifo.Pop(), &board_left, &board_right);
    // The frame has already been popped, so muting does not hold up the stream.
    if (!g_settings.cdrom_mute_cd_audio)
    {
      port0 = GVPortSignal(0, board_left, board_right);
      port1 = GVPortSignal(1, board_left, board_right);
    }
  }

  const s32 reverb_in_left = Clamp16(reverb_left);
  const s32 reverb_in_right = Clamp16(reverb_right);
  s32 reverb_out_left, reverb_out_right;
  ProcessReverb(reverb_in_left, reverb_in_right, &reverb_out_left, &reverb_out_right);
  const s32 rev_left = (reverb_out_left * s_state->reverb_output_volume_left) >> 15;
  const s32 rev_right = (reverb_out_right * s_state->reverb_output_volume_right) >> 15;
  // Kept for the debug window; mixing does not read these back.
  s_state->last_reverb_input[0] = static_cast<s16>(reverb_in_left);
  s_state->last_reverb_input[1] = static_cast<s16>(reverb_in_right);
  s_state->last_reverb_output[0] = rev_left;
  s_state->last_reverb_output[1] = rev_right;

  // The sum is held to 16 bits before the volume multiplies it, which also keeps the product
  // within 32 bits.
  s32 left = (Clamp16(dry_left + rev_left) * s_state->main_volume_left.level) >> 15;
  s32 right = (Clamp16(dry_right + rev_right) * s_state->main_volume_right.level) >> 15;

  // Board scaling affects the SPU mix alone, since ports and board sound have not been added yet.
  if (BoardHooks::g_installed.sony_zn)
  {
    const s32 gain = ZNGain(BoardHooks::g_installed.sony_zn->board_type);
    left = left * gain / 1000;
    right = right * gain / 1000;
  }
  if (BoardHooks::g_installed.namco_system10)
  {
    left = left * 3 / 4;
    right = right * 3 / 4;
  }
  if (gv.enabled)
  {
    port0 = port0 * gv.multiplier / gv.divisor;
    port1 = port1 * gv.multiplier / gv.divisor;
    left *= 2;
    right *= 2;
  }
  left += static_cast<s32>(port0);
  right += static_cast<s32>(port1);

  MixBoardSound(&left, &right);

  // The board sources can push the sum past 16 bits, so the final clamp belongs after them.
  frame[0] = static_cast<s16>(Clamp16(left));
  frame[1] = static_cast<s16>(Clamp16(right));

  if (s_state->main_volume_left.active)
    s_state->main_volume_left.Tick();
  if (s_state->main_volume_right.active)
    s_state->main_volume_right.Tick();

  // Captures take CD audio after the matrix but before the SPU's CD volumes, and voices 1 and 3
  // before their left and right volumes.
  WriteCapture(0x000, cd_left);
  WriteCapture(0x400, cd_right);
  WriteCapture(0x800, Clamp16(s_state->voices[1].last_output));
  WriteCapture(0xC00, Clamp16(s_state->voices[3].last_output));
  s_state->capture_position = static_cast<u16>((s_state->capture_position + 2) % CAPTURE_BUFFER_SIZE);
  // From offset 0x200 on the second half is being filled, which games can poll in the status
  // register.
  if (s_state->capture_position >= CAPTURE_BUFFER_SIZE / 2)
    s_state->status |= Status::SECOND_CAPTURE_HALF;
  else
    s_state->status &= ~Status::SECOND_CAPTURE_HALF;
}

void GenerateFramesWith(s16* frames, u32 count, const GVScaling& gv)
{
  for (u32 i = 0; i < count; i++)
  {
    GenerateFrame(frames + i * 2, gv);
    // Register writes set the key bits, not this loop, so one call per batch finds them all. It
    // comes after the first frame, so a new voice is first heard in the frame after that.
    if (i == 0)
      ProcessKeys();
  }
}

// Converts ticks to whole samples and keeps the rest. With 1536/1 ticks per sample, 2000 ticks
// give one sample and a carry of 464. The carry arrives by value, so new_carry may point at the
// variable it came from.
u32 SamplesForTicks(u32 ticks, u32 carry, u32* new_carry)
{
  if (s_state->rational)
  {
    const u64 total = static_cast<u64>(ticks) * s_state->sample_denominator + carry;
    *new_carry = static_cast<u32>(total % s_state->sample_numerator);
    return static_cast<u32>(total / s_state->sample_numerator);
  }
  const u64 total = static_cast<u64>(ticks) + carry;
  *new_carry = static_cast<u32>(total % BASE_TICKS_PER_SAMPLE);
  return static_cast<u32>(total / BASE_TICKS_PER_SAMPLE);
}

u32 IntervalForBatch(u32 batch)
{
  if (s_state->rational)
  {
    // Rounds up so that the event does not fire before the batch is complete, and the minimum of 1
    // keeps the interval from being 0.
    const u64 ticks = (static_cast<u64>(batch) * s_state->sample_numerator + s_state->sample_denominator - 1) /
                      s_state->sample_denominator;
    return static_cast<u32>(std::max<u64>(ticks, 1));
  }
  return batch * BASE_TICKS_PER_SAMPLE;
}

// Like IntervalForBatch, but with credit for the part-sample already carried: one sample with a
// carry of 100 is due in 668 ticks. The result is at least 1.
u32 DelayForBatch(u32 batch)
{
  if (s_state->rational)
  {
    const u64 need = static_cast<u64>(batch) * s_state->sample_numerator;
    const u64 remaining = (need > s_state->ticks_carry) ? (need - s_state->ticks_carry) : 0;
    const u64 ticks = (remaining + s_state->sample_denominator - 1) / s_state->sample_denominator;
    return static_cast<u32>(std::max<u64>(ticks, 1));
  }
  const u32 ticks = batch * BASE_TICKS_PER_SAMPLE;
  return ticks - std::min(s_state->ticks_carry, ticks - 1);
}

// Sample event callback. It turns elapsed ticks into samples, mixes them and plans the next run.
void Execute(void*, u32 ticks, u32)
{
  u32 remaining = SamplesForTicks(ticks, s_state->ticks_carry, &s_state->ticks_carry);
  if (remaining > 0)
  {
    const GVScaling gv = DecideGVScaling();
    while (remaining > 0)
    {
      s16* dest;
      u32 space;
      s16 scratch[AudioStream::CHUNK_SIZE * 2];
      // The stream may offer less room than needed, so the loop goes round until the batch is
      // done. Without a stream the samples go to a scratch buffer, because voices, interrupts and
      // captures must still advance.
      if (s_output_stream)
      {
        s_output_stream->BeginWrite(&dest, &space);
      }
      else
      {
        dest = scratch;
        space = AudioStream::CHUNK_SIZE;
      }
      // A stereo frame is two values, so n counts pairs.
      const u32 n = std::min(space, remaining);
      GenerateFramesWith(dest, n, gv);
      // A running capture records what was just mixed; one that cannot take it is stopped.
      if (MediaCapture* capture = SystemHooks::GetMediaCapture(); capture && !capture->DeliverAudioFrames(dest, n))
        SystemHooks::StopMediaCapture();
      if (s_output_stream)
        s_output_stream->EndWrite(n);
      remaining -= n;
    }
  }

  // An event that has been deactivated is not started again from here. Otherwise the batch size is
  // worked out afresh, and the delay takes the new carry into account.
  if (s_sample_event.IsActive())
  {
    const u32 batch = GetSamplesPerBatch();
    s_sample_event.SetInterval(static_cast<s32>(IntervalForBatch(batch)));
    s_sample_event.Schedule(DelayForBatch(batch));
  }
}

void GenerateDueSamples()
{
  if (!s_sample_event.IsActive())
    return;
  u32 carry;
  // Asks how many samples are due without changing anything: the local carry is dropped, and
  // Execute does the sum again on the real one.
  const u32 samples = SamplesForTicks(s_sample_event.GetTicksSinceLastExecution(), s_state->ticks_carry, &carry);
  s_sample_event.InvokeEarly(samples > 0);
}

void UpdateClockDomain()
{
  const u32 a = MachineClock::GetRatioNumerator();
  const u32 b = MachineClock::GetRatioDenominator();
  SystemHooks::GetSPUHardwareRatio(&s_hw_ratio_numerator, &s_hw_ratio_denominator);
  s_state->rational = (a != b);
  s_state->sample_denominator = b;
  s_state->sample_numerator = a * BASE_TICKS_PER_SAMPLE;
  // Rounds up: a ratio of 5/7 gives 3840 / 7, or 549 ticks. An equal ratio uses 768 directly.
  // ValidateLoadedState expects the same formula, so the two must change together.
  s_state->cpu_ticks_per_sample =
    static_cast<s32>((a == b) ? BASE_TICKS_PER_SAMPLE : (a * BASE_TICKS_PER_SAMPLE + b - 1) / b);
  INFO_LOG("SPU clock domain: cpu={}/{} hardware={}/{} output={} Hz base={:.3f} Hz", a, b, s_hw_ratio_numerator,
           s_hw_ratio_denominator, SAMPLE_RATE,
           static_cast<double>(SAMPLE_RATE) * s_hw_ratio_numerator / s_hw_ratio_denominator);
}

} // namespace

// Mixes straight into the caller's buffer of count stereo pairs, bypassing the event, the tick
// carry and the output stream.
void GenerateFrames(s16* frames, u32 count)
{
  GenerateFramesWith(frames, count, DecideGVScaling());
}

u32 TicksToSamples(u32 ticks, u32* carry)
{
  return SamplesForTicks(ticks, *carry, carry);
}

ClockDomain GetClockDomain()
{
  return {s_state->cpu_ticks_per_sample, s_state->sample_numerator, s_state->sample_denominator, s_state->rational};
}

u32 GetTicksCarry()
{
  return s_state->ticks_carry;
}

u32 GetSamplesPerBatch()
{
  // With both bits set each sample is mixed on its own, so a RAM interrupt reaches the game close
  // to the right moment instead of at the end of a long batch.
  if ((s_state->control & (Control::ENABLE | Control::IRQ_ENABLE)) == (Control::ENABLE | Control::IRQ_ENABLE))
    return 1;
  if (!s_output_stream)
    return AudioStream::CHUNK_SIZE;
  if (g_settings.audio_stream_parameters.stretch_mode == AudioStretchMode::LowLatency)
  {
    const u32 target = s_output_stream->GetTargetFrames();
    // Half the target, so the stream is topped up before it runs out. Targets below 130 frames use
    // 64.
    return (target >= 130) ? (target / 2) : 64;
  }
  return std::max<u32>(s_output_stream->GetBufferSize(), 1);
}

// Brings transfers and mixing up to the present before a register is read or changed. RunTransfer
// mixes due samples before it moves data, and the last call covers the time when no transfer is
// running.
void GeneratePendingSamples()
{
  if (s_transfer_event.IsActive())
    s_transfer_event.InvokeEarly();
  GenerateDueSamples();
}

void UpdateCPUClockRatio()
{
  // Samples due so far count at the old ratio; the part-sample carried over keeps its fraction.
  if (s_sample_event.IsActive())
    s_sample_event.InvokeEarly(true);
  // Saved before UpdateClockDomain replaces it, as the carry below is scaled from the old
  // numerator to the new.
  const u32 old_numerator = s_state->sample_numerator;
  UpdateClockDomain();
  // Half a sample stays half a sample: 384 of 768 becomes 768 of 1536. The 64-bit product avoids
  // overflow.
  s_state->ticks_carry =
    static_cast<u32>(static_cast<u64>(s_state->ticks_carry) * s_state->sample_numerator / old_numerator);
  UpdateEventInterval(true);
}

void UpdateEventInterval(bool force)
{
  SystemHooks::GetSPUHardwareRatio(&s_hw_ratio_numerator, &s_hw_ratio_denominator);
  const u32 batch = GetSamplesPerBatch();
  const u32 interval = IntervalForBatch(batch);
  // An unchanged interval leaves the event alone, which makes this cheap to call on each control
  // write.
  if (!force && s_sample_event.IsActive() && static_cast<u32>(s_sample_event.GetInterval()) == interval)
    return;

  // Runs with the old interval still in place, so the time up to now is accounted for before the
  // plan changes.
  s_sample_event.InvokeEarly(true);
  s_sample_event.SetPeriod(s_state->cpu_ticks_per_sample);
  s_sample_event.SetInterval(static_cast<s32>(interval));
  s_sample_event.Schedule(DelayForBatch(batch));
}

//////////////////////////////////////////////////////////////////////////
// Life cycle and output stream
//////////////////////////////////////////////////////////////////////////

void GetOutputVolumeAndGain(u32* volume, s32* gain_db)
{
  const SystemHooks::AudioOutputState state = SystemHooks::GetAudioOutputState();
  // Muting wins over everything else. The fast-forward volume applies while a system exists and is
  // neither at normal speed nor synced to the host at it.
  if (g_settings.audio_output_muted)
    *volume = 0;
  else if ((state.running || state.paused) &&
           !(state.target_speed == 1.0f || state.synced_to_host_at_nominal_speed))
    *volume = g_settings.audio_fast_forward_volume;
  else
    *volume = g_settings.audio_output_volume;

  *gain_db = state.arcade_timing ? (g_settings.audio_arcade_gain_adjustment_db + 12) : 0;
}

void CreateOutputStream()
{
  const AudioStreamParameters& params = g_settings.audio_stream_parameters;
  // Stands in for a missing name, since a null pointer cannot be formatted as text.
  const auto name_or_empty = [](const char* name) { return name ? name : ""; };
  const char* backend_name = name_or_empty(AudioStream::GetBackendName(g_settings.audio_backend));
  const char* expansion_name = name_or_empty(AudioStream::GetExpansionModeName(params.expansion_mode));
  if (params.stretch_mode == AudioStretchMode::LowLatency)
  {
    INFO_LOG("Creating '{}' audio stream, sample rate = {}, expansion = {}, buffer = {}, low latency target = {} ms, "
             "backend latency = automatic, stretching = {}",
             backend_name, SAMPLE_RATE, expansion_name, params.buffer_ms, params.low_latency_buffer_ms, "LowLatency");
  }
  else
  {
    INFO_LOG("Creating '{}' audio stream, sample rate = {}, expansion = {}, buffer = {}, latency = {}{}, stretching = {}",
             backend_name, SAMPLE_RATE, expansion_name, params.buffer_ms, params.output_latency_ms,
             params.output_latency_minimal ? " (or minimal)" : "",
             name_or_empty(AudioStream::GetStretchModeName(params.stretch_mode)));
  }

  // The old stream is released before the new one is opened, so the two never hold the output
  // device together.
  s_output_stream.reset();
  Error error;
  s_output_stream =
    AudioStream::CreateStream(g_settings.audio_backend, SAMPLE_RATE, params, g_settings.audio_driver.c_str(),
                              g_settings.audio_output_device.c_str(), &error);
  if (!s_output_stream)
  {
    const std::string message =
      fmt::format("Failed to create or configure audio stream, falling back to null output. The error was:\n{}",
                  error.GetDescription());
    // The exchange sets the flag and returns its old value, so the dialog appears once and later
    // failures go to the log.
    if (!std::exchange(s_null_output_fallback_reported, true))
      Host::ReportErrorAsync("Error", message + "\n\nOn a computer without a sound device, choose \"Null (No Output)\" "
                                                "in Settings > Audio > Backend to run silently without this message.");
    else
      WARNING_LOG("{}", message);
    AudioStreamParameters null_params = params;
    // The fallback runs without time stretching, whatever the user's settings say.
    null_params.stretch_mode = AudioStretchMode::None;
    s_output_stream = AudioStream::CreateStream(AudioBackend::Null, SAMPLE_RATE, null_params, "", "", nullptr);
  }

  if (!s_output_stream)
    return;

  // A new stream knows nothing of the current volume, speed or pause, so all three are applied
  // here.
  ApplyOutputVolume();
  const SystemHooks::AudioOutputState state = SystemHooks::GetAudioOutputState();
  // A target speed of 0 has no usable rate and becomes 1, except while output is synced to the
  // host.
  s_output_stream->SetNominalRate((state.target_speed != 0.0f || state.vsync_to_host) ? state.target_speed : 1.0f);
  s_output_stream->SetPaused(state.paused);
}

void ApplyOutputVolume()
{
  if (!s_output_stream)
    return;
  u32 volume;
  s32 gain_db;
  GetOutputVolumeAndGain(&volume, &gain_db);
  // Does nothing without a stream, but CreateOutputStream applies the same values to the next one.
  s_output_stream->SetOutputVolume(volume, gain_db);
}

AudioStream* GetOutputStream()
{
  return s_output_stream.get();
}

void SetOutputStreamForTest(std::unique_ptr<AudioStream> stream)
{
  s_output_stream = std::move(stream);
}

namespace {

void ResetVoice(Voice& voice)
{
  voice.current_address = 0;
  std::memset(voice.regs, 0, sizeof(voice.regs));
  voice.counter = 0;
  voice.block_flags = 0;
  voice.first_block = false;
  std::memset(voice.samples, 0, sizeof(voice.samples));
  voice.adpcm_history[0] = voice.adpcm_history[1] = 0;
  voice.adsr_target = 0;
  voice.has_samples = false;
  voice.ignore_loop_address = false;
  voice.adsr_phase = ADSRPhase::Off;
  // With the phase off and the registers cleared, this returns the envelope unit to its idle
  // settings.
  voice.StepEnvelope();
}

// Leaves the clock domain fields alone: they follow the CPU clock, are set by UpdateClockDomain
// and are needed by the scheduling that comes after a reset.
void ResetState()
{
  State& s = *s_state;
  s.ticks_carry = 0;
  s.control = 0;
  s.status = 0;
  s.transfer_address = 0;
  s.transfer_address_reg = 0;
  s.irq_address = 0;
  s.capture_position = 0;
  s.main_volume_left_reg = s.main_volume_right_reg = 0;
  s.main_volume_left = {};
  s.main_volume_right = {};
  s.cd_volume_left = s.cd_volume_right = 0;
  s.external_volume_left = s.external_volume_right = 0;
  s.key_on = s.key_off = s.endx = 0;
  s.pitch_modulation = s.noise_enable = s.reverb_enable = 0;
  s.noise_count = 0;
  // Starting value of the noise shift register.
  s.noise_level = 1;
  s.reverb_base = s.reverb_current = 0;
  s.reverb_output_volume_left = s.reverb_output_volume_right = 0;
  s.reverb_base_reg = 0;
  std::memset(s.reverb_regs, 0, sizeof(s.reverb_regs));
  std::memset(s.reverb_input, 0, sizeof(s.reverb_input));
  std::memset(s.reverb_output, 0, sizeof(s.reverb_output));
  s.reverb_position = 0;
  s.last_reverb_input[0] = s.last_reverb_input[1] = 0;
  s.last_reverb_output[0] = s.last_reverb_output[1] = 0;
  for (Voice& voice : s.voices)
    ResetVoice(voice);
  s.fifo.Clear();
  std::memset(s.ram, 0, sizeof(s.ram));
}

} // namespace

// The clock domain comes first because Reset schedules the sample event from it, and the stream
// comes before Reset because the batch size depends on it.
void Initialize()
{
  UpdateClockDomain();
  s_sample_event.SetPeriod(s_state->cpu_ticks_per_sample);
  s_sample_event.SetInterval(s_state->cpu_ticks_per_sample);
  CreateOutputStream();
  Reset();
}

void Reset()
{
  // Both events stop before the state is cleared. The sample event then counts as inactive, so
  // UpdateEventInterval schedules it even if the interval has not changed.
  s_transfer_event.Deactivate();
  s_sample_event.Deactivate();
  ResetState();
  UpdateEventInterval(false);
}

void Shutdown()
{
  // The events stop first, so no callback is left running when the stream goes away.
  s_sample_event.Deactivate();
  s_transfer_event.Deactivate();
  s_output_stream.reset();
}

//////////////////////////////////////////////////////////////////////////
// Save state
//////////////////////////////////////////////////////////////////////////

namespace {

// Lets the nested record readers report a bad value. They go on reading so the stream stays in
// step, and ValidateLoadedState refuses the state afterwards.
struct LoadCheck
{
  bool bad_legacy_rate = false;
  u8 legacy_rate = 0;
};

// The order of these calls is the saved layout and serves both saving and loading.
void DoEnvelopeRecord(StateWrapper& sw, EnvelopeUnit& e)
{
  sw.Do(&e.counter);
  sw.Do(&e.counter_increment);
  sw.Do(&e.step);
  sw.Do(&e.rate);
  sw.DoBool(&e.decreasing);
  sw.DoBool(&e.exponential);
  sw.DoBool(&e.phase_invert);
}

void DoSweepRecord(StateWrapper& sw, SweepUnit& sweep)
{
  DoEnvelopeRecord(sw, sweep.envelope);
  sw.Do(&sweep.level);
  sw.DoBool(&sweep.active);
  // A filler byte that belongs to the record. Its value is not used.
  u8 pad = 0;
  sw.Do(&pad);
}

// Records before version 70 kept the rate and flags only: the envelope is reset from them.
void ConvertLegacyEnvelope(EnvelopeUnit& e, s32 counter, u8 rate, bool decreasing, bool exponential, bool phase_invert,
                           LoadCheck& check)
{
  // A rate above 0x7F would make EnvelopeUnit::Reset shift by far more than its limit of 20, so it
  // is noted and not applied.
  if (rate > 0x7F)
  {
    check.bad_legacy_rate = true;
    check.legacy_rate = rate;
    e = {};
    return;
  }
  e.Reset(rate, 0x7F, decreasing, exponential, phase_invert && !(decreasing && exponential));
  // Reset clears the counter, so the saved one is put back after it.
  e.counter = counter;
}

void ReadLegacySweepRecord(StateWrapper& sw, SweepUnit& sweep, LoadCheck& check)
{
  // Here the active flag and filler come before the level, unlike in the newer record, so the two
  // readers cannot be merged.
  s32 counter = 0;
  u8 rate = 0, pad = 0;
  bool decreasing = false, exponential = false, phase_invert = false, active = false;
  s16 level = 0;
  sw.Do(&counter);
  sw.Do(&rate);
  sw.DoBool(&decreasing);
  sw.DoBool(&exponential);
  sw.DoBool(&phase_invert);
  sw.DoBool(&active);
  sw.Do(&pad);
  sw.Do(&level);
  ConvertLegacyEnvelope(sweep.envelope, counter, rate, decreasing, exponential, phase_invert, check);
  sweep.active = active;
  sweep.level = level;
}

void ReadLegacyEnvelopeRecord(StateWrapper& sw, EnvelopeUnit& e, LoadCheck& check)
{
  // The voice form has the same leading fields, without the active flag, filler and level.
  s32 counter = 0;
  u8 rate = 0;
  bool decreasing = false, exponential = false, phase_invert = false;
  sw.Do(&counter);
  sw.Do(&rate);
  sw.DoBool(&decreasing);
  sw.DoBool(&exponential);
  sw.DoBool(&phase_invert);
  ConvertLegacyEnvelope(e, counter, rate, decreasing, exponential, phase_invert, check);
}

void DoSweep(StateWrapper& sw, SweepUnit& sweep, LoadCheck& check)
{
  if (sw.GetVersion() >= NEW_ENVELOPE_RECORD_VERSION)
    DoSweepRecord(sw, sweep);
  else
    ReadLegacySweepRecord(sw, sweep, check);
}

// The transfer FIFO: a count, then the entries oldest first. Loading takes at most 32.
bool SerializeTransferFIFO(StateWrapper& sw, TransferFIFO& fifo)
{
  u32 count = fifo.count;
  sw.Do(&count);
  if (sw.IsReading())
  {
    // Checked before the array is read, because count decides how much goes into the 32-entry
    // buffer.
    if (count > FIFO_SIZE)
    {
      ERROR_LOG("Save state has invalid SPU transfer FIFO size {}", count);
      return false;
    }
    u16 entries[FIFO_SIZE] = {};
    sw.DoArray(entries, count);
    fifo.Clear();
    for (u32 i = 0; i < count; i++)
      fifo.Push(entries[i]);
  }
  else
  {
    for (u32 i = 0; i < count; i++)
    {
      // Walks from the head, so a wrapped ring is saved in order. A loaded FIFO starts at index 0,
      // with the same contents.
      u16 value = fifo.data[(fifo.head + i) % FIFO_SIZE];
      sw.Do(&value);
    }
  }
  return true;
}

// One routine for saving and loading, so both keep the same order. The version only matters for
// fields that older states lack or hold in another form.
bool DoStateFields(StateWrapper& sw, State& s, LoadCheck& check)
{
  const u32 version = sw.GetVersion();
  sw.Do(&s.ticks_carry);
  // For older states these fields keep the values DoState filled in beforehand.
  if (version >= CLOCK_DOMAIN_VERSION)
  {
    sw.Do(&s.cpu_ticks_per_sample);
    sw.Do(&s.sample_numerator);
    sw.DoBool(&s.rational);
    sw.Do(&s.sample_denominator);
  }

  sw.Do(&s.control);
  sw.Do(&s.status);
  sw.Do(&s.transfer_control);
  sw.Do(&s.transfer_address);
  sw.Do(&s.transfer_address_reg);
  sw.Do(&s.irq_address);
  sw.Do(&s.capture_position);
  sw.Do(&s.main_volume_left_reg);
  sw.Do(&s.main_volume_right_reg);
  DoSweep(sw, s.main_volume_left, check);
  DoSweep(sw, s.main_volume_right, check);
  sw.Do(&s.cd_volume_left);
  sw.Do(&s.cd_volume_right);
  sw.Do(&s.external_volume_left);
  sw.Do(&s.external_volume_right);

  sw.Do(&s.key_on);
  sw.Do(&s.key_off);
  sw.Do(&s.endx);
  sw.Do(&s.pitch_modulation);
  sw.Do(&s.noise_enable);
  sw.Do(&s.noise_count);
  sw.Do(&s.noise_level);
  sw.Do(&s.reverb_enable);

  sw.Do(&s.reverb_base);
  sw.Do(&s.reverb_current);
  sw.Do(&s.reverb_output_volume_left);
  sw.Do(&s.reverb_output_volume_right);
  sw.Do(&s.reverb_base_reg);
  sw.DoArray(s.reverb_regs, 32);
  // The layout holds each ring buffer pair twice. Saving writes the same data both times, and on
  // loading the second copy replaces the first.
  for (u32 copy = 0; copy < 2; copy++)
  {
    sw.DoArray(s.reverb_input[0], 128);
    sw.DoArray(s.reverb_input[1], 128);
  }
  for (u32 copy = 0; copy < 2; copy++)
  {
    sw.DoArray(s.reverb_output[0], 64);
    sw.DoArray(s.reverb_output[1], 64);
  }
  sw.Do(&s.reverb_position);

  for (Voice& v : s.voices)
  {
    sw.Do(&v.current_address);
    sw.DoArray(v.regs, 8);
    sw.Do(&v.counter);
    sw.Do(&v.block_flags);
    // States without the flag load as being past the first block.
    if (version >= FIRST_BLOCK_FLAG_VERSION)
      sw.DoBool(&v.first_block);
    else
      v.first_block = false;
    // The 28 samples of the block are stored before the 3 history samples, the reverse of their
    // order in memory.
    sw.DoArray(&v.samples[3], 28);
    sw.DoArray(&v.samples[0], 3);
    sw.DoArray(v.adpcm_history, 2);
    sw.Do(&v.last_output);
    DoSweep(sw, v.left_volume, check);
    DoSweep(sw, v.right_volume, check);
    if (version >= NEW_ENVELOPE_RECORD_VERSION)
      DoEnvelopeRecord(sw, v.adsr);
    else
      ReadLegacyEnvelopeRecord(sw, v.adsr, check);
    // Goes through a byte, so an invalid number can be loaded and then caught by
    // ValidateLoadedState before it is used.
    u8 phase = static_cast<u8>(v.adsr_phase);
    sw.Do(&phase);
    v.adsr_phase = static_cast<ADSRPhase>(phase);
    sw.Do(&v.adsr_target);
    sw.DoBool(&v.has_samples);
    sw.DoBool(&v.ignore_loop_address);
  }

  if (!SerializeTransferFIFO(sw, s.fifo))
    return false;
  sw.DoBytes(s.ram, RAM_SIZE);
  return !sw.HasError();
}

// Values a loaded state uses as indices, loop bounds or shift counts.
bool ValidateLoadedState(const State& s, const LoadCheck& check)
{
  if (check.bad_legacy_rate)
  {
    ERROR_LOG("Save state has invalid SPU envelope rate {}", check.legacy_rate);
    return false;
  }
  // Runs first because the checks below divide by these values.
  if (s.sample_numerator == 0 || s.sample_denominator == 0 || s.cpu_ticks_per_sample <= 0)
  {
    ERROR_LOG("Save state has invalid SPU clock domain {}/{} ({} ticks per sample)", s.sample_numerator,
              s.sample_denominator, s.cpu_ticks_per_sample);
    return false;
  }
  // The domain follows from the CPU clock ratio as UpdateClockDomain derives it. A rational one mixes
  // sample_denominator / sample_numerator samples per CPU cycle: more than one, a CPU slower than the
  // sample clock, would make the next few thousand cycles mix billions of samples.
  const u64 ticks_per_sample =
    s.rational ? (static_cast<u64>(s.sample_numerator) + s.sample_denominator - 1) / s.sample_denominator :
                 BASE_TICKS_PER_SAMPLE;
  if (static_cast<u64>(s.cpu_ticks_per_sample) != ticks_per_sample ||
      (s.rational && s.sample_numerator < s.sample_denominator))
  {
    ERROR_LOG("Save state has invalid SPU clock domain {}/{} ({} ticks per sample)", s.sample_numerator,
              s.sample_denominator, s.cpu_ticks_per_sample);
    return false;
  }
  // A carry of a whole sample or more cannot come from SamplesForTicks, which leaves a remainder.
  const u32 carry_limit = s.rational ? s.sample_numerator : BASE_TICKS_PER_SAMPLE;
  if (s.ticks_carry >= carry_limit)
  {
    ERROR_LOG("Save state has invalid SPU ticks carry {} (limit {})", s.ticks_carry, carry_limit);
    return false;
  }
  if (s.transfer_address > RAM_MASK)
  {
    ERROR_LOG("Save state has invalid SPU transfer address 0x{:X}", s.transfer_address);
    return false;
  }
  // The position advances by 2 and wraps at 0x400, so an odd or larger value cannot arise while
  // mixing.
  if (s.capture_position >= CAPTURE_BUFFER_SIZE || (s.capture_position & 1))
  {
    ERROR_LOG("Save state has invalid SPU capture position 0x{:X}", s.capture_position);
    return false;
  }
  if (s.reverb_base >= REVERB_AREA_SIZE || s.reverb_current >= REVERB_AREA_SIZE)
  {
    ERROR_LOG("Save state has invalid SPU reverb addresses 0x{:X}/0x{:X}", s.reverb_base, s.reverb_current);
    return false;
  }
  // The position indexes a ring of 64 entries and, with 64 added, its second copy.
  if (s.reverb_position < 0 || s.reverb_position >= 64)
  {
    ERROR_LOG("Save state has invalid SPU reverb position {}", s.reverb_position);
    return false;
  }
  for (u32 i = 0; i < NUM_VOICES; i++)
  {
    const Voice& v = s.voices[i];
    // Interpolation reads samples[k] to samples[k + 3], so anything above 27 would leave the
    // array.
    if (v.SampleIndex() > 27)
    {
      ERROR_LOG("Save state has invalid SPU voice {} sample index {}", i, v.SampleIndex());
      return false;
    }
    if (static_cast<u8>(v.adsr_phase) >= static_cast<u8>(ADSRPhase::Count))
    {
      ERROR_LOG("Save state has invalid SPU voice {} ADSR phase {}", i, static_cast<u8>(v.adsr_phase));
      return false;
    }
  }
  return true;
}

} // namespace

// Saving writes the live state directly. Loading fills a spare copy, checks it and replaces the
// live state only if both succeed.
bool DoState(StateWrapper& sw)
{
  LoadCheck check;
  if (sw.IsWriting())
    return DoStateFields(sw, *s_state, check);

  if (sw.GetVersion() < MIN_STATE_VERSION)
  {
    ERROR_LOG("Save state has invalid version {} for the SPU", sw.GetVersion());
    return false;
  }

  // Loaded into a copy first: a damaged state changes nothing.
  State* const loaded = &s_loaded_storage;
  // Builds the spare copy anew, so nothing from an earlier load shows through in fields this
  // version of the state does not contain.
  std::destroy_at(loaded);
  std::construct_at(loaded);
  // Older states carry no clock domain, so it is derived from the current CPU ratio by the same
  // formula as in UpdateClockDomain.
  if (sw.GetVersion() < CLOCK_DOMAIN_VERSION)
  {
    const u32 a = MachineClock::GetRatioNumerator();
    const u32 b = MachineClock::GetRatioDenominator();
    loaded->rational = (a != b);
    loaded->sample_denominator = b;
    loaded->sample_numerator = a * BASE_TICKS_PER_SAMPLE;
    loaded->cpu_ticks_per_sample =
      static_cast<s32>((a == b) ? BASE_TICKS_PER_SAMPLE : (a * BASE_TICKS_PER_SAMPLE + b - 1) / b);
  }
  if (!DoStateFields(sw, *loaded, check) || !ValidateLoadedState(*loaded, check))
    return false;

  s_state_storage = *loaded;
  // The transfer event is not among the saved fields. It is set to match the loaded mode and FIFO
  // count, and the busy bit follows it.
  RescheduleTransferEvent();
  return true;
}

//////////////////////////////////////////////////////////////////////////
// Debug window
//////////////////////////////////////////////////////////////////////////

namespace {

s32 Percent(s32 level)
{
  // Full scale is 32768, so the highest positive level, 32767, shows as 99 percent, and -32768 as
  // -100.
  return (level * 100) >> 15;
}

void HighlightedText(bool on, const char* text)
{
  ImGui::SameLine();
  ImGui::TextColored(DeviceDebugWindow::StateColor(on), "%s", text);
}

void KeyOffAllVoices()
{
  for (Voice& voice : s_state->voices)
  {
    if (voice.adsr_phase != ADSRPhase::Off && voice.adsr_phase != ADSRPhase::Release)
    {
      voice.adsr_phase = ADSRPhase::Release;
      voice.StepEnvelope();
    }
  }
  for (Voice& voice : s_state->voices)
  {
    // With the level at 0 the release target is already met, so each sounding voice turns off at
    // its next sample.
    voice.adsr.counter = 0;
    voice.SetADSRVolume(0);
  }
}

} // namespace

void DrawDebugStateWindow()
{
  using namespace DeviceDebugWindow;
  // End is needed even when Begin returns false, as Dear ImGui requires the pair.
  if (!Begin("SPU State", 800, 800))
  {
    ImGui::End();
    return;
  }

  const State& s = *s_state;
  if (ImGui::CollapsingHeader("Status", ImGuiTreeNodeFlags_DefaultOpen))
  {
    ImGui::Text("Control: ");
    HighlightedText(s.control & Control::ENABLE, "SPU Enable");
    HighlightedText(!(s.control & Control::UNMUTE), "Mute SPU");
    HighlightedText(s.control & Control::EXTERNAL_AUDIO_ENABLE, "External Audio");
    ImGui::SameLine();
    ImGui::TextUnformatted(TRANSFER_MODE_NAMES[(s.control >> 4) & 3]);

    ImGui::Text("Status: ");
    // In the order of the status bits from 6 to 11, which the loop below relies on.
    static constexpr const char* STATUS_NAMES[] = {"IRQ9",          "DMA Request",  "DMA Read",
                                                   "DMA Write",     "Transfer Busy", "Second Capture Buffer"};
    for (u32 bit = 0; bit < 6; bit++)
      HighlightedText((s.status >> (6 + bit)) & 1, STATUS_NAMES[bit]);

    ImGui::Text("Interrupt: ");
    ImGui::SameLine();
    ImGui::Text((s.control & Control::IRQ_ENABLE) ? "Enabled @ 0x%04X (actual 0x%08X)" :
                                                    "Disabled @ 0x%04X (actual 0x%08X)",
                s.irq_address, static_cast<u32>(s.irq_address) * 8);

    ImGui::Text("Volume: ");
    ImGui::SameLine();
    ImGui::Text("Left: %d%%", Percent(s.main_volume_left.level));
    ImGui::SameLine();
    ImGui::Text("Right: %d%%", Percent(s.main_volume_right.level));

    ImGui::Text("CD Audio: ");
    HighlightedText(s.control & Control::CD_AUDIO_ENABLE,
                    (s.control & Control::CD_AUDIO_ENABLE) ? "Enabled" : "Disabled");
    ImGui::SameLine();
    ImGui::Text("Left Volume: %d%%", Percent(s.cd_volume_left));
    ImGui::SameLine();
    ImGui::Text("Right Volume: %d%%", Percent(s.cd_volume_right));

    ImGui::Text("Transfer FIFO: ");
    ImGui::SameLine();
    ImGui::Text("%u halfwords (%u bytes)", s.fifo.count, s.fifo.count * 2);
  }

  if (ImGui::CollapsingHeader("Voice State", ImGuiTreeNodeFlags_DefaultOpen))
  {
    static constexpr Column COLUMNS[] = {{"#", 25},          {"InterpIndex", 85}, {"SampleIndex", 85},
                                         {"CurAddr", 60},    {"StartAddr", 65},   {"RepeatAddr", 75},
                                         {"SampleRate", 75}, {"VolLeft", 55},     {"VolRight", 60},
                                         {"ADSRPhase", 70},  {"ADSRVol", 55},     {"ADSRTicks", 65}};
    BeginColumns(COLUMNS);
    for (u32 i = 0; i < NUM_VOICES; i++)
    {
      const Voice& v = s.voices[i];
      const ImVec4 color = StateColor(v.IsOn());
      ColoredCell(color, "%u", i);
      // A noise voice does not interpolate, so an index would mean nothing.
      if (s.noise_enable & (1u << i))
        ColoredCell(color, "NOISE");
      else
        ColoredCell(color, "%u", (v.counter >> 4) & 0xFF);
      ColoredCell(color, "%u", v.SampleIndex());
      ColoredCell(color, "%04X", v.current_address);
      ColoredCell(color, "%04X", v.regs[START_ADDRESS]);
      ColoredCell(color, "%04X", v.regs[REPEAT_ADDRESS]);
      // A pitch of 0x1000 shows as 44100 Hz. Modulation, the step limit and the hardware ratio are
      // not included.
      ColoredCell(color, "%.2f", static_cast<double>(v.regs[PITCH]) / 4096.0 * 44100.0);
      ColoredCell(color, "%d%%", Percent(v.left_volume.level));
      ColoredCell(color, "%d%%", Percent(v.right_volume.level));
      // The limit keeps the index inside the five names.
      ColoredCell(color, "%s", ADSR_PHASE_NAMES[std::min<u32>(static_cast<u8>(v.adsr_phase), 4)]);
      ColoredCell(color, "%d%%", Percent(v.ADSRVolume()));
      ColoredCell(color, "%d", v.adsr.counter);
    }
    // Returns to a single column, so the sections below are laid out normally.
    ImGui::Columns(1);
  }

  if (ImGui::CollapsingHeader("Reverb", ImGuiTreeNodeFlags_DefaultOpen))
  {
    ImGui::Text("Master Enable: %s", YesNo(s.control & Control::REVERB_MASTER_ENABLE));
    ImGui::Text("Voices Enabled: ");
    for (u32 i = 0; i < NUM_VOICES; i++)
    {
      ImGui::SameLine(0.0f, 2.0f);
      ImGui::TextColored(StateColor(s.reverb_enable & (1u << i)), "%u", i);
    }
    ImGui::Text("CD Audio Enable: %s", YesNo(s.control & Control::CD_AUDIO_REVERB));
    ImGui::Text("External Audio Enable: %s", YesNo(s.control & Control::EXTERNAL_AUDIO_REVERB));
    ImGui::Text("Base Address: 0x%08X (%04X)", s.reverb_base, s.reverb_base_reg);
    ImGui::Text("Current Address: 0x%08X", s.reverb_current);
    ImGui::Text("Current Amplitude: Input (%d, %d) Output (%d, %d)", s.last_reverb_input[0], s.last_reverb_input[1],
                s.last_reverb_output[0], s.last_reverb_output[1]);
    ImGui::Text("Output Volume: Left %d%% Right %d%%", Percent(s.reverb_output_volume_left),
                Percent(s.reverb_output_volume_right));
    ImGui::Text("Pitch Modulation: ");
    for (u32 i = 0; i < NUM_VOICES; i++)
    {
      ImGui::SameLine(0.0f, 2.0f);
      ImGui::TextColored(StateColor(s.pitch_modulation & (1u << i)), "%u", i);
    }
  }

  if (ImGui::CollapsingHeader("Hacks", ImGuiTreeNodeFlags_DefaultOpen))
  {
    if (ImGui::Button("Key Off All Voices"))
      KeyOffAllVoices();
  }

  ImGui::End();
}

} // namespace SPU

u32 SPU::GetVoiceCounter(u32 voice)
{
  return s_state->voices[voice].counter;
}

u32 SPU::GetReverbCurrentAddress()
{
  return s_state->reverb_current;
}
