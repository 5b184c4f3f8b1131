// The Taito FX-1B ZOOM sound board: an MN10200 at 12.5 MHz, a ZSG-2 that produces one frame
// every 384 of its cycles, a TMS57002 effects DSP and 256 bytes of RAM shared with the host.
// Its frames queue at 32,552 Hz and are resampled linearly to 44,100 Hz.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/mn10200.h"
#include "core/cpu-cores/tms57002.h"
#include "core/cpu-cores/zsg2.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>

// Runs a sound board lazily: the emulated CPU stands still until the host touches the board or
// asks for a sample, and Run then executes the cycles that the elapsed host ticks are worth.
// Within that loop 384 cycles at a time pull a frame through the ZSG-2 and the DSP into a queue,
// which RenderAudio drains while interpolating. The State behind s_state holds the whole board,
// and Shutdown replaces it, so no reference to it may be kept across Shutdown or Initialize. Host
// accesses bring the board up to the present before they read or change it, which places them
// correctly in board time.
LOG_CHANNEL(TaitoFX1BZoom);

namespace TaitoFX1BZoom {
namespace {

constexpr u64 CPU_CLOCK = 12500000;
constexpr u32 PROGRAM_SIZE = 0x80000;
constexpr u32 RAM_SIZE = 0x20000;
constexpr u32 SHARED_SIZE = 256;
constexpr u32 FRAME_CYCLES = 384;
// About a quarter of a second of sound (8,192 / 32,552); beyond it ProduceFrame drops the oldest
// frame.
constexpr size_t QUEUE_LIMIT = 8192;
// The resampling ratio in whole numbers: the native rate is 25,000,000 / 768 and 33,868,800 is
// 44,100 * 768, so the 768 cancels. One output sample advances about 0.738 of a native frame, with
// no rounding drift.
constexpr u64 PHASE_STEP = 25000000;
constexpr u64 PHASE_WRAP = 33868800;

struct Frame
{
  s32 left = 0;
  s32 right = 0;
};

struct State
{
  bool running = false;
  std::vector<u8> programRom;
  std::array<u8, RAM_SIZE> ram{};
  // Borrowed from the caller of Initialize, who must keep the memory alive while the board runs.
  std::span<u8> shared;
  MN10200 cpu;
  ZSG2 zsg2;
  TMS57002 dsp;
  u8 port1 = 0;
  u8 registerSelect = 0;
  // Six-bit volumes with 63 as unity; Reset leaves them as the host last set them.
  u16 leftGain = 63;
  u16 rightGain = 63;
  u64 hostBase = 0;
  u64 hostRemainder = 0;
  s64 owedCycles = 0;
  u32 framePosition = 0;
  std::deque<Frame> queue;
  Frame previous;
  Frame next;
  bool previousValid = false;
  bool nextValid = false;
  u64 phase = 0;
  u64 cpuCycles = 0;
  u64 nativeFrames = 0;
  u64 dspSyncs = 0;
  u64 dspCycles = 0;

  // The four pins idle high, so the first low level is a true falling edge.
  State() { cpu.ExternalPinLevels() = 0x0F; }
};

std::unique_ptr<State> s_state = std::make_unique<State>();

// Sets an external interrupt pin and raises its request as the pin's detection mode says.
void SetPin(State& s, u32 pin, bool high)
{
  u8& levels = s.cpu.ExternalPinLevels();
  const u8 bit = static_cast<u8>(1u << pin);
  const bool was_high = (levels & bit) != 0;
  levels = high ? (levels | bit) : (levels & ~bit);
  bool request;
  // Two mode bits per pin: 0 requests on a low level, 1 on a high level, 2 on a falling edge, 3 on
  // a rising edge. In the level modes a call that leaves the pin as it was still raises the
  // request.
  switch ((s.cpu.ExternalModeLow() >> (2 * pin)) & 3)
  {
    case 0:
      request = !high;
      break;
    case 1:
      request = high;
      break;
    case 2:
      request = was_high && !high;
      break;
    default:
      request = !was_high && high;
      break;
  }
  if (request)
  {
    s.cpu.ExternalRequestFlags() |= static_cast<u8>(0x10u << pin);
    s.cpu.InterruptCheckDue() = true;
  }
}

// Pin 1 is high while the DSP has consumed the host's input.
void UpdateDSPPin(State& s)
{
  SetPin(s, 1, s.dsp.IsUpdateQueueEmpty());
}

// Both load lines go true, which is what WritePort makes of a port value of 0; callers therefore
// pair this with Clear, which zeroes port1.
void ResetDSP(State& s)
{
  s.dsp.Reset();
  s.dsp.SetResetLine(1);
  s.dsp.SetCoefficientLoadLine(true);
  s.dsp.SetProgramLoadLine(true);
}

u8 ReadByte(State& s, u32 address)
{
  address &= 0xFFFFFF;
  if (address >= 0x080000 && address < 0x100000)
    return s.programRom[address - 0x080000];
  if (address >= 0x400000 && address < 0x420000)
    return s.ram[address - 0x400000];
  // The ZSG-2 window gives register values to word reads alone; ReadWord routes those before it
  // falls back to bytes.
  if (address >= 0x800000 && address < 0x800800)
    return 0;
  if (address == 0xC00000)
    return s.dsp.ReadHostData().value_or(0xFF);
  if (address >= 0xE00000 && address < 0xE00100 && address - 0xE00000 < s.shared.size())
    return s.shared[address - 0xE00000];
  return 0xFF;
}

u16 ReadZSG2(State& s, u32 word)
{
  // The first 768 words are 48 channels of 16 registers: address 0x800246 is word 291, so channel
  // 18, register 3. The next 32 words are control registers, and the rest of the window reads as
  // 0.
  if (word < 768)
    return s.zsg2.ReadChannelRegister(word / 16, word % 16);
  return word < 800 ? s.zsg2.ReadControlRegister(word - 768) : 0;
}

u16 ReadWord(State& s, u32 address)
{
  address &= 0xFFFFFE;
  if (address >= 0x800000 && address < 0x800800)
    return ReadZSG2(s, (address - 0x800000) / 2);
  if (address == 0xC00000)
  {
    // The DSP fills the low byte alone: 0x12 reads as 0xFF12, and no data reads as 0xFFFF.
    const std::optional<u8> byte = s.dsp.ReadHostData();
    return byte ? static_cast<u16>(0xFF00 | *byte) : 0xFFFF;
  }
  return static_cast<u16>(ReadByte(s, address) | (ReadByte(s, address + 1) << 8));
}

void WriteByte(State& s, u32 address, u8 value)
{
  address &= 0xFFFFFF;
  if (address >= 0x400000 && address < 0x420000)
  {
    s.ram[address - 0x400000] = value;
  }
  else if (address == 0xC00000)
  {
    s.dsp.WriteHostData(value);
    UpdateDSPPin(s);
  }
  else if (address >= 0xE00000 && address < 0xE00100 && address - 0xE00000 < s.shared.size())
  {
    s.shared[address - 0xE00000] = value;
  }
}

void WriteWord(State& s, u32 address, u16 value)
{
  address &= 0xFFFFFE;
  if (address >= 0x800000 && address < 0x800800)
  {
    const u32 word = (address - 0x800000) / 2;
    if (word < 768)
      s.zsg2.WriteChannelRegister(word / 16, word % 16, value);
    else
      s.zsg2.KeyOnOff(word - 768, value);
    return;
  }
  if (address == 0xC00000)
  {
    WriteByte(s, address, static_cast<u8>(value));
    return;
  }
  WriteByte(s, address, static_cast<u8>(value));
  WriteByte(s, address + 1, static_cast<u8>(value >> 8));
}

void WritePort(State& s, u8 port, u8 value)
{
  if (port != 1)
    return;
  s.port1 = value;
  // Low bits assert the DSP's program-load (bit 0) and coefficient-load (bit 1) lines.
  s.dsp.SetProgramLoadLine((value & 1) == 0);
  s.dsp.SetCoefficientLoadLine((value & 2) == 0);
  UpdateDSPPin(s);
}

// Carries one native frame through both chips. The four ZSG-2 outputs must be set as serial inputs
// before Sync and Execute, and the DSP outputs read afterwards, so the order of the calls is the
// signal path. The pin is updated after Execute because the DSP may have consumed host input by
// then.
void ProduceFrame(State& s)
{
  s32 a[4] = {};
  s.zsg2.GenerateFrame(a);
  s.dsp.SetSerialInput(0, a[0] / 2);
  s.dsp.SetSerialInput(1, a[1] / 2);
  s.dsp.SetSerialInput(2, a[2]);
  s.dsp.SetSerialInput(3, a[3]);
  s.dsp.Sync();
  s.dspSyncs++;
  s.dspCycles += static_cast<u64>(std::max(s.dsp.Execute(FRAME_CYCLES), 0));
  UpdateDSPPin(s);
  // The gain scales by n / 63: a sample of 1000 at gain 31 gives 492, and gain 63 passes it
  // unchanged.
  const Frame frame{s.dsp.GetSerialOutput16(2) * static_cast<s32>(s.leftGain) / 63,
                    s.dsp.GetSerialOutput16(3) * static_cast<s32>(s.rightGain) / 63};
  if (s.queue.size() >= QUEUE_LIMIT)
    s.queue.pop_front();
  s.queue.push_back(frame);
  s.nativeFrames++;
}

// Restarts timing and resampling at the present host tick, so ticks before it are not run. The
// work RAM and the shared RAM keep their contents.
void Clear(State& s)
{
  s.port1 = 0;
  s.registerSelect = 0;
  s.hostRemainder = 0;
  s.owedCycles = 0;
  s.framePosition = 0;
  s.phase = 0;
  s.queue.clear();
  s.previousValid = false;
  s.nextValid = false;
  s.hostBase = SonyZN::SoundHostNow();
}

} // namespace

bool IsActive()
{
  return s_state->running;
}

// Sizes are checked before Shutdown, so a refusal there leaves a running board as it was, while a
// failure in the ZSG-2 leaves none running.
bool Initialize(std::span<const u8> program_rom, std::span<const u8> sample_rom, std::span<u8> shared_ram)
{
  if (program_rom.size() != PROGRAM_SIZE || sample_rom.empty() || shared_ram.size() < SHARED_SIZE)
    return false;
  Shutdown();
  State& s = *s_state;
  s.programRom.assign(program_rom.begin(), program_rom.end());
  s.shared = shared_ram;
  Clear(s);
  if (!s.zsg2.Initialize(sample_rom.data(), sample_rom.size()))
  {
    Shutdown();
    return false;
  }
  s.running = true;
  // The handlers capture nothing and look up s_state on each call, so they need no rebinding when
  // the State is replaced.
  s.cpu.SetPortHandlers([](u32 a) { return ReadByte(*s_state, a); }, [](u32 a) { return ReadWord(*s_state, a); },
                        [](u32 a, u8 v) { WriteByte(*s_state, a, v); },
                        [](u32 a, u16 v) { WriteWord(*s_state, a, v); },
                        [](u8 port) { return port == 1 ? s_state->port1 : u8{0xFF}; },
                        [](u8 port, u8 v) { WritePort(*s_state, port, v); });
  // The program ROM and the work RAM are plain memory: the core reaches them without the handlers.
  s.cpu.MapMemory(0x080000, PROGRAM_SIZE, s.programRom.data());
  // The core holds raw pointers from here on: programRom must not be resized, nor ram moved, while
  // they are mapped.
  s.cpu.MapMemory(0x400000, RAM_SIZE, s.ram.data(), true);
  ResetDSP(s);
  UpdateDSPPin(s);
  s.hostBase = SonyZN::SoundHostNow();
  VERBOSE_LOG("TaitoFX1B.ZOOM initialized mn10200='12.5MHz execute / 6.25MHz timer clock' zsg2='25MHz /768 = "
              "32.552kHz' tms57002='12.5MHz' program_rom={} sample_rom={} shared_ram={}B",
              program_rom.size(), sample_rom.size(), SHARED_SIZE);
  return true;
}

void Shutdown()
{
  const State& s = *s_state;
  if (s.running)
  {
    VERBOSE_LOG("TaitoFX1B.ZOOM shutdown cpu_cycles={} native_frames={} tms_cycles={} tms_syncs={}", s.cpuCycles,
                s.nativeFrames, s.dspCycles, s.dspSyncs);
  }
  s_state = std::make_unique<State>();
}

void Reset()
{
  Reset(true);
}

void Reset(bool catch_up)
{
  State& s = *s_state;
  if (!s.running)
    return;
  // Spends the cycles due before the reset. With catch_up false they are discarded, since Clear
  // moves the base to now.
  if (catch_up)
    Run();
  s.cpu.Reset();
  s.zsg2.Reset();
  ResetDSP(s);
  s.dspSyncs = 0;
  s.dspCycles = 0;
  Clear(s);
  // Comes last because the level follows the reset DSP's queue and the request depends on the
  // interrupt mode the CPU holds after its own reset.
  UpdateDSPPin(s);
}

// Turns elapsed host ticks into CPU cycles and spends them in slices that end at frame boundaries,
// so a frame is made as soon as its 384 cycles are done and reflects the register writes up to
// that point.
void Run()
{
  State& s = *s_state;
  if (!s.running)
    return;
  const u64 now = SonyZN::SoundHostNow();
  if (now <= s.hostBase)
    return;
  const u64 elapsed = now - s.hostBase;
  s.hostBase = now;
  const u64 rate = SonyZN::SoundHostTicksPerSecond();
  const u64 divisor = rate < 2 ? 1 : rate;
  // Wide: hours without a host access overflow 64 bits here.
  const unsigned __int128 x = static_cast<unsigned __int128>(elapsed) * CPU_CLOCK + s.hostRemainder;
  // For example, at 30,000,000 host ticks a second, 5 ticks give 62,500,000: 2 cycles are owed and
  // 2,500,000 is carried into the next call, so no fraction of a cycle is lost.
  s.hostRemainder = static_cast<u64>(x % divisor);
  s.owedCycles += static_cast<s64>(x / divisor);
  if (s.owedCycles <= 0)
    return;

  s64 left = s.owedCycles;
  s64 ran = 0;
  while (left > 0)
  {
    // DoState accepts a position of exactly 384, where the plain difference would be 0; granting 1
    // cycle keeps the CPU moving so that the frame gets made.
    const s64 to_frame = s.framePosition >= FRAME_CYCLES ? 1 : FRAME_CYCLES - s.framePosition;
    const s32 n = s.cpu.Execute(static_cast<s32>(std::min(left, to_frame)));
    if (n <= 0)
      break;
    s.cpuCycles += static_cast<u64>(n);
    s.framePosition += static_cast<u32>(n);
    while (s.framePosition >= FRAME_CYCLES)
    {
      // Overshoot carries over: a position of 380 plus 7 cycles run makes one frame and leaves 3.
      s.framePosition -= FRAME_CYCLES;
      ProduceFrame(s);
    }
    left -= n;
    ran += n;
  }
  // May go below 0: 10 owed and 12 run leave -2, and later ticks must pay those 2 back before the
  // CPU runs again.
  s.owedCycles -= ran;
}

void WriteHostIndex(u8 value)
{
  if (!s_state->running)
    return;
  Run();
  s_state->registerSelect = value;
}

void WriteHostLatch(u16 value)
{
  State& s = *s_state;
  if (!s.running)
    return;
  Run();
  if (s.registerSelect == 4)
    s.leftGain = value & 0x3F;
  else if (s.registerSelect == 5)
    s.rightGain = value & 0x3F;
}

void WriteHostControl()
{
  State& s = *s_state;
  if (!s.running)
    return;
  Run();
  // From the idle high level this pulse raises exactly one request in each detection mode: the
  // falling half serves modes 0 and 2, the rising half modes 1 and 3.
  SetPin(s, 0, false);
  SetPin(s, 0, true);
}

u8 ReadHost(u32 offset)
{
  State& s = *s_state;
  if (!s.running || offset >= s.shared.size())
    return 0xFF;
  Run();
  return s.shared[offset];
}

void WriteHost(u32 offset, u8 value)
{
  State& s = *s_state;
  if (!s.running || offset >= s.shared.size())
    return;
  Run();
  s.shared[offset] = value;
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  if (!SonyZN::BeginSoundOutput(left, right, s.running))
    return;
  Run();
  auto pop = [&s](Frame& into) {
    if (s.queue.empty())
      return false;
    into = s.queue.front();
    s.queue.pop_front();
    return true;
  };
  if (!s.previousValid)
    s.previousValid = pop(s.previous);
  // With a single frame queued, it serves as both ends of the interpolation, so sound starts
  // without waiting for a second one.
  if (!s.nextValid)
  {
    s.nextValid = pop(s.next);
    if (!s.nextValid && s.previousValid)
    {
      s.next = s.previous;
      s.nextValid = true;
    }
  }
  if (!s.previousValid || !s.nextValid)
    return;
  // Between 100 and 200 at phase 25,000,000 the result is 173. The product outgrows 32 bits and
  // the difference may be negative, hence signed 64-bit arithmetic.
  const s64 phase = static_cast<s64>(s.phase);
  constexpr s64 wrap = static_cast<s64>(PHASE_WRAP);
  *left = static_cast<s32>(s.previous.left + (s64{s.next.left} - s.previous.left) * phase / wrap);
  *right = static_cast<s32>(s.previous.right + (s64{s.next.right} - s.previous.right) * phase / wrap);
  s.phase += PHASE_STEP;
  // A second step reaches 50,000,000, wraps to 16,131,200 and moves on by one native frame. On an
  // empty queue pop leaves next alone, now equal to previous, so the last level is held.
  while (s.phase >= PHASE_WRAP)
  {
    s.phase -= PHASE_WRAP;
    s.previous = s.next;
    pop(s.next);
  }
}

namespace {

// The catch-up record as the other boards keep theirs: a remainder below the host rate it is divided by
// (the rate is part of the machine, the same at the save), and, once the clock has loaded, a base the
// loaded tick has reached, with at most a second of cycles owed since (CheckLoadedState).
bool CheckLoadedCatchUp(StateWrapper& sw, const State& s)
{
  const u64 rate = SonyZN::SoundHostTicksPerSecond();
  if (s.hostRemainder >= std::max<u64>(rate, 1))
  {
    return sw.Refuse(
      vorlax_log_channel,
      fmt::format("TaitoFX1B.ZOOM state refused: its host remainder {} is a whole cycle at {} host ticks a second.",
                  s.hostRemainder, rate));
  }
  SonyZN::SoundTiming timing;
  timing.hostBase = s.hostBase;
  timing.hostRemainder = s.hostRemainder;
  timing.clockAtBase = rate;
  timing.hostTarget = static_cast<u64>(std::max<s64>(s.owedCycles, 0));
  SonyZN::NoteLoadedSoundTiming(timing, CPU_CLOCK, "TaitoFX1B.ZOOM");
  return true;
}

} // namespace

bool CheckLoadedState()
{
  const State& s = *s_state;
  const u64 now = SonyZN::SoundHostNow();
  if (!s.running || s.hostBase <= now)
    return true;
  // The catch-up runs only once the host's time has passed its base: until then the board is silent.
  ERROR_LOG("TaitoFX1B.ZOOM state refused: its host base {} lies beyond the loaded tick {}.", s.hostBase, now);
  return false;
}

// Loading and saving share this path, so the order of the calls is the format. The ROM and the
// shared RAM are not stored here.
bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  if (!s.running || !sw.DoMarker("FX1BZoom"))
    return false;
  sw.DoBytes(s.ram.data(), s.ram.size());
  sw.Do(&s.port1);
  sw.Do(&s.registerSelect);
  sw.Do(&s.leftGain);
  sw.Do(&s.rightGain);
  sw.Do(&s.hostBase);
  sw.Do(&s.hostRemainder);
  sw.Do(&s.owedCycles);
  sw.Do(&s.framePosition);
  u32 length = static_cast<u32>(s.queue.size());
  sw.Do(&length);
  if (sw.HasError())
    return false;
  // Checked before the queue is resized, so a damaged length cannot cause a huge allocation.
  if (length > QUEUE_LIMIT)
    return sw.Refuse(
      vorlax_log_channel,
      fmt::format("TaitoFX1B.ZOOM state refused: its frame queue of {} is longer than {}.", length, QUEUE_LIMIT));
  if (sw.IsReading())
    s.queue.assign(length, Frame{});
  for (Frame& f : s.queue)
  {
    sw.Do(&f.left);
    sw.Do(&f.right);
  }
  for (Frame* f : {&s.previous, &s.next})
  {
    sw.Do(&f->left);
    sw.Do(&f->right);
  }
  sw.Do(&s.previousValid);
  sw.Do(&s.nextValid);
  sw.Do(&s.phase);
  if (sw.HasError())
    return false;
  // Positions no run leaves: a frame position past one frame, a phase past its wrap, an owed
  // balance beyond one grant.
  constexpr s64 bound = static_cast<s64>(SonyZN::SOUND_GRANT_CHUNK);
  if (s.framePosition > FRAME_CYCLES || s.phase >= PHASE_WRAP || s.owedCycles > bound || s.owedCycles < -bound)
  {
    return sw.Refuse(
      vorlax_log_channel,
      fmt::format("TaitoFX1B.ZOOM state refused: its frame position {}, phase {} or owed cycles {} no run leaves.",
                  s.framePosition, s.phase, s.owedCycles));
  }
  if (sw.IsReading() && !CheckLoadedCatchUp(sw, s))
    return false;
  if (!s.cpu.DoState(sw) || !s.zsg2.DoState(sw))
    return false;
  if (!sw.DoMarker("FX1BTMS57002") || !s.dsp.DoState(sw))
    return false;
  return !sw.HasError();
}

} // namespace TaitoFX1BZoom
