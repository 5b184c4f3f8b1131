// The Taito FX-1A sound section: a Z80 at 4 MHz with 8 KiB of RAM and a banked 128 KiB program,
// a YM2610B at 8 MHz clocked from the Z80's cycles, and the TC0140SYT mailbox through which the
// host trades 4-bit nibbles with the Z80 and holds it in reset.
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_sound_timing.h"

#include "core/cpu-cores/ym2610b.h"
#include "core/cpu-cores/z80_core.h"

#include "common/error.h"
#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <array>
#include <memory>

LOG_CHANNEL(SonyZNTaitoFX1ASound);

namespace SonyZN::TaitoFX1ASound {

// The chip's way back into the board. It holds no data and reaches everything through s_state, so
// its calls act on whichever state is current.
class YM2610Interface final : public OPN::YM2610BInterface
{
public:
  void SetTimer(u32 timer, s32 duration_in_clocks) override;
  void SetBusyEnd(u32 clocks) override;
  bool IsBusy() override;
  void UpdateIRQ(bool asserted) override;
  u8 ExternalRead(OPN::AccessClass access, u32 address) override;
  void ExternalWrite(OPN::AccessClass access, u32 address, u8 data) override;
};

namespace {

constexpr u64 CPU_CLOCK = 4000000;
constexpr u32 YM_CLOCK = 8000000;
// 8,000,000 / 4,000,000 = 2 chip clocks for each Z80 cycle.
constexpr u32 YM_CLOCKS_PER_CYCLE = YM_CLOCK / CPU_CLOCK;
// 8,000,000 / 144 gives 55,555 frames a second; the fraction is dropped.
constexpr u32 OUTPUT_RATE = YM_CLOCK / OPN::YM2610B::CLOCKS_PER_FRAME;
constexpr size_t PROGRAM_SIZE = 0x20000;
constexpr size_t RAM_SIZE = 0x2000;
constexpr u32 BANK_SIZE = 0x4000;
// Three bits select one of eight 16 KiB banks, which together span the 128 KiB program.
constexpr u8 BANK_MASK = 7;
// Limits the length read from a state before a buffer of that size is allocated.
constexpr u32 MAX_CHIP_STATE = 1048576;
// In interrupt mode 0 the Z80 executes this byte as RST 38h.
constexpr u8 INT_DATA = 0xFF;

// Status bits of the mailbox.
constexpr u8 TO_Z80_LOW = 0x01;
constexpr u8 TO_Z80_HIGH = 0x02;
constexpr u8 TO_MAIN_LOW = 0x04;
constexpr u8 TO_MAIN_HIGH = 0x08;

// Each direction holds four nibbles in two pairs, 0-1 and 2-3, with one status bit per pair. A bit
// rises when the pair's second nibble is written and falls when the other side reads that second
// nibble. Each side moves its own index, which serves both its reads and its writes.
struct Mailbox
{
  bool held = false;
  std::array<u8, 4> toZ80{};
  std::array<u8, 4> toMain{};
  u8 mainIndex = 0;
  u8 z80Index = 0;
  u8 status = 0;
  bool nmiEnabled = false;
  // Remembers that an NMI was already raised for waiting data, so further nibbles cause no second
  // edge; it is separate from the Z80 core's own flag.
  bool nmiPending = false;
};

// Everything the save state carries, kept apart from the chip so a load is checked whole before
// it replaces the running values.
struct Registers
{
  Z80Core::Context z80;
  std::array<u8, RAM_SIZE> ram{};
  // Bank 1 makes the window at 0x4000 continue straight on from the fixed first 16 KiB.
  u8 romBank = 1;
  Mailbox mailbox;
  // YM clocks left before timer A (0) and timer B (1) expire; -1 means stopped.
  s64 timers[2] = {-1, -1};
  u64 busyClocks = 0;
  bool ymIrq = false;
  u32 outputRate = OUTPUT_RATE;
  // Z80 cycles times the output rate, not yet a whole frame; below CPU_CLOCK between steps.
  u64 sampleAccumulator = 0;
  s32 latestLeft = 0;
  s32 latestRight = 0;
  SoundTiming timing;
};

struct State
{
  bool running = false;
  std::vector<u8> programRom;
  std::vector<u8> sampleRom;
  Registers regs;
  // The chip refers to the interface, so the interface goes second.
  std::unique_ptr<YM2610Interface> ymInterface;
  std::unique_ptr<OPN::YM2610B> ym;
  // Counts only cycles the Z80 really executed, for the shutdown log.
  u64 executedCycles = 0;
  bool unmappedReadLogged = false;
  bool unmappedWriteLogged = false;
};

// Never null: Shutdown swaps in a fresh state, so the public functions can test `running` without
// a pointer check.
std::unique_ptr<State> s_state = std::make_unique<State>();

// The Z80's ports are not wired.
u8 PortIn(u16)
{
  return 0xFF;
}
void PortOut(u16, u8)
{
}

// Fresh registers at address 0 with the board's hooks; the grant so far is dropped.
void RestartZ80(State& s)
{
  ResetZ80WithHooks<ReadMemory, WriteMemory, PortIn, PortOut>(s.regs.z80);
  s.regs.timing.cycleBalance = 0;
}

// Both sides read alike: indices 0-3 give that nibble and move on, 4 the status byte, others 0.
// `read` is set to the index whose nibble was taken.
u8 ReadNibblePort(u8& index, const std::array<u8, 4>& nibbles, u8 status, int* read)
{
  *read = -1;
  // Rules out indices past 4 before the array is used; the index does not move.
  if (index > 4)
    return 0;
  if (index == 4)
    return status;
  *read = index;
  // After nibble 3 the index rests at 4, so the following reads return the status byte until a new
  // index is set.
  return nibbles[index++];
}

void LogUnmappedRead(State& s, u16 address)
{
  if (s.unmappedReadLogged)
    return;
  s.unmappedReadLogged = true;
  DEV_LOG("TaitoFX1A.Sound first unmapped Z80 read address=0x{:04X} pc=0x{:04X}", address,
          Z80Core::GetPC(&s.regs.z80));
}

void LogUnmappedWrite(State& s, u16 address, u8 value)
{
  if (s.unmappedWriteLogged)
    return;
  s.unmappedWriteLogged = true;
  DEV_LOG("TaitoFX1A.Sound first unmapped Z80 write address=0x{:04X} value=0x{:02X} pc=0x{:04X}", address, value,
          Z80Core::GetPC(&s.regs.z80));
}

// One NMI edge per rise of the pending flag, however many nibbles arrive before the Z80 reads.
void UpdateNMI(State& s)
{
  Mailbox& m = s.regs.mailbox;
  // With NMIs off or the Z80 held, the flag is cleared so that a later enable or release can raise
  // a fresh edge for data still waiting.
  if (!m.nmiEnabled || m.held)
  {
    m.nmiPending = false;
    return;
  }
  if (!m.nmiPending)
    Z80Core::SetNmiPending(&s.regs.z80, true);
  m.nmiPending = true;
}

void RaiseInt(State& s)
{
  Z80Core::SetIntData(&s.regs.z80, INT_DATA);
  Z80Core::SetIntPending(&s.regs.z80, true);
}

void WriteResetControl(State& s, u8 nibble)
{
  Mailbox& m = s.regs.mailbox;
  const bool held = nibble != 0;
  // Only a change counts: repeating the same level neither restarts the Z80 nor disturbs a pending
  // NMI.
  if (held == m.held)
    return;
  m.held = held;
  m.nmiPending = false;
  if (held)
    return;
  // The restart happens on release and wipes the core's pending flags. Nibbles that arrived during
  // the hold, and a chip interrupt still asserted, must therefore be raised again afterwards.
  RestartZ80(s);
  if ((m.status & (TO_Z80_LOW | TO_Z80_HIGH)) && m.nmiEnabled)
  {
    Z80Core::SetNmiPending(&s.regs.z80, true);
    m.nmiPending = true;
  }
  if (s.regs.ymIrq)
    RaiseInt(s);
}

// Runs a timer down by `clocks`; on expiry the chip may re-arm it, and the rest of the clocks
// count against the new period.
void AdvanceTimer(State& s, u32 timer, u64 clocks)
{
  // A reference on purpose: EngineTimerExpired may re-arm the timer through SetTimer, which writes
  // this same value.
  s64& remaining = s.regs.timers[timer];
  while (remaining >= 0)
  {
    const u64 r = static_cast<u64>(remaining);
    if (clocks < r)
    {
      remaining -= static_cast<s64>(clocks);
      return;
    }
    // Stopped before the chip is told, so a value of zero or more afterwards can only mean it was
    // armed again.
    remaining = -1;
    s.ym->EngineTimerExpired(timer);
    if (remaining < 0)
      return;
    // With 100 clocks left, 250 to run and a period of 100, the timer expires twice and ends with
    // 50 left. A zero period is charged one clock so that the loop ends.
    clocks -= std::max<u64>(r, 1);
    if (clocks == 0)
      return;
  }
}

void AdvanceChip(State& s, u64 clocks)
{
  s.regs.busyClocks = s.regs.busyClocks > clocks ? s.regs.busyClocks - clocks : 0;
  AdvanceTimer(s, 0, clocks);
  AdvanceTimer(s, 1, clocks);
}

void ProduceFrames(State& s, u64 cycles)
{
  Registers& r = s.regs;
  // Each cycle adds 55,555 and a frame costs 4,000,000, so a frame falls due about every 72
  // cycles. The rest carries over to the next step.
  r.sampleAccumulator += cycles * r.outputRate;
  while (r.sampleAccumulator >= CPU_CLOCK)
  {
    r.sampleAccumulator -= CPU_CLOCK;
    OPN::YM2610B::Output out;
    s.ym->Generate(&out);
    // The SSG part goes equally to both sides at three quarters of its level: 1,000 adds 750.
    // Multiplying first keeps the precision.
    const s32 ssg = out.ssg * 3 / 4;
    r.latestLeft = out.left + ssg;
    r.latestRight = out.right + ssg;
  }
}

// Runs one core step whatever balance is offered; GrantSoundCycles charges the cycles used, so an
// overrun is taken from the next grant.
u32 StepCPU(s64)
{
  State& s = *s_state;
  Z80Core::Context& z80 = s.regs.z80;
  // The chip's interrupt is a level. Pending is dropped while the line is low and set again before
  // a step if the line is still high but the flag has gone.
  if (!s.regs.ymIrq)
    Z80Core::SetIntPending(&z80, false);
  else if (!(z80.status & Z80Core::STATUS_INT_PENDING))
    RaiseInt(s);
  z80.cycles = 0;
  const u32 used = Z80Core::Step(&z80);
  // Zero ends the current chunk in GrantSoundCycles, which would otherwise loop forever.
  if (used == 0)
    return 0;
  // The timers move before the frames are made, so an expiry within this step already affects the
  // sound generated for it.
  AdvanceChip(s, u64{used} * YM_CLOCKS_PER_CYCLE);
  ProduceFrames(s, used);
  s.executedCycles += used;
  return used;
}

void CatchUp(State& s)
{
  Run(AdvanceSoundHostTargetToNow(s.regs.timing, CPU_CLOCK));
}

// The chip's timers count down from their periods (timer A at most 1024 frames of 144 clocks, timer B
// 16 times 256 of them) or are stopped at -1; its busy time is one write's.
bool HasReachableChipTimes(const Registers& r)
{
  // That is 147,456 clocks for timer A and 589,824 for timer B.
  constexpr s64 MOST_CLOCKS[2] = {s64{OPN::YM2610B::CLOCKS_PER_FRAME} * 1024, s64{OPN::YM2610B::CLOCKS_PER_FRAME} * 16 * 256};
  for (u32 timer = 0; timer < 2; timer++)
  {
    if (r.timers[timer] < -1 || r.timers[timer] > MOST_CLOCKS[timer])
    {
      ERROR_LOG("TaitoFX1A.Sound state refused: timer {} has {} clocks to run, more than its longest period {}.",
                timer == 0 ? 'A' : 'B', r.timers[timer], MOST_CLOCKS[timer]);
      return false;
    }
  }
  if (r.busyClocks > OPN::YM2610B::BUSY_CLOCKS)
  {
    ERROR_LOG("TaitoFX1A.Sound state refused: the chip is busy for {} clocks, longer than a write's {}.", r.busyClocks,
              OPN::YM2610B::BUSY_CLOCKS);
    return false;
  }
  return true;
}

bool DoMailboxState(StateWrapper& sw, Mailbox& m)
{
  sw.Do(&m.held);
  sw.DoBytes(m.toZ80.data(), m.toZ80.size());
  sw.DoBytes(m.toMain.data(), m.toMain.size());
  sw.Do(&m.mainIndex);
  sw.Do(&m.z80Index);
  sw.Do(&m.status);
  sw.Do(&m.nmiEnabled);
  sw.Do(&m.nmiPending);
  return !sw.HasError();
}

bool DoChipState(StateWrapper& sw, State& s)
{
  std::vector<u8> bytes;
  if (!sw.IsReading())
    bytes = s.ym->SaveState();
  u32 size = static_cast<u32>(bytes.size());
  sw.Do(&size);
  // The length comes from the state, so it is checked before the buffer is resized to it.
  if (sw.HasError() || size > MAX_CHIP_STATE)
    return false;
  bytes.resize(size);
  sw.DoBytes(bytes.data(), size);
  if (sw.HasError())
    return false;
  if (!sw.IsReading())
    return true;
  Error error;
  // This changes the live chip directly, so DoState calls it only after its own checks have
  // passed.
  if (!s.ym->RestoreState(bytes, &error))
  {
    ERROR_LOG("TaitoFX1A.Sound state refused: {}", error.GetDescription());
    return false;
  }
  return true;
}

} // namespace

void YM2610Interface::SetTimer(u32 timer, s32 duration_in_clocks)
{
  // Any negative duration is stored as -1, the one stopped value the state check accepts. Zero
  // stays armed and expires on the next advance.
  if (timer < 2)
    s_state->regs.timers[timer] = duration_in_clocks < 0 ? -1 : duration_in_clocks;
}

void YM2610Interface::SetBusyEnd(u32 clocks)
{
  s_state->regs.busyClocks = clocks;
}

bool YM2610Interface::IsBusy()
{
  return s_state->regs.busyClocks > 0;
}

void YM2610Interface::UpdateIRQ(bool asserted)
{
  State& s = *s_state;
  if (s.regs.ymIrq == asserted)
    return;
  // The level is recorded even while the Z80 is held; WriteResetControl raises the interrupt from
  // it on release.
  s.regs.ymIrq = asserted;
  if (!s.running)
    return;
  if (!asserted)
    Z80Core::SetIntPending(&s.regs.z80, false);
  else if (!s.regs.mailbox.held)
    RaiseInt(s);
}

u8 YM2610Interface::ExternalRead(OPN::AccessClass access, u32 address)
{
  // ADPCM-A and ADPCM-B read the same sample ROM; other access classes have no memory behind them.
  if (access != OPN::AccessClass::ADPCMA && access != OPN::AccessClass::ADPCMB)
    return 0;
  const std::vector<u8>& rom = s_state->sampleRom;
  return address < rom.size() ? rom[address] : 0xFF;
}

void YM2610Interface::ExternalWrite(OPN::AccessClass, u32, u8)
{
}

u8 ReadMemory(u16 address)
{
  State& s = *s_state;
  // No bounds check is needed, since Initialize accepts only a program of exactly 128 KiB.
  if (address < BANK_SIZE)
    return s.programRom[address];
  if (address < 0x8000)
  {
    // With bank 3, address 0x4010 reads offset 3 * 0x4000 + 0x10 = 0xC010.
    const size_t offset = size_t{s.regs.romBank} * BANK_SIZE + (address - BANK_SIZE);
    return offset < s.programRom.size() ? s.programRom[offset] : 0xFF;
  }
  if (address >= 0xC000 && address < 0xE000)
    return s.regs.ram[address - 0xC000];
  if (address >= 0xE000 && address <= 0xE003)
    return s.ym->Read(address & 3);
  switch (address)
  {
    case 0xE200:
    case 0xEE00:
    case 0xF000:
      return 0xFF;
    case 0xE201:
      return ReadTC0140SYTSlave();
    default:
      LogUnmappedRead(s, address);
      return 0xFF;
  }
}

void WriteMemory(u16 address, u8 value)
{
  State& s = *s_state;
  if (address >= 0xC000 && address < 0xE000)
  {
    s.regs.ram[address - 0xC000] = value;
    return;
  }
  if (address >= 0xE000 && address <= 0xE003)
  {
    s.ym->Write(address & 3, value);
    return;
  }
  // Accepted and ignored, so these writes do not use up the single unmapped-write log.
  if (address >= 0xE400 && address <= 0xE403)
    return;
  switch (address)
  {
    case 0xE200:
      // Values 0-15 are kept. Index 4 reads the status, while 5 and 6 act as NMI off and on when
      // the data port is written.
      s.regs.mailbox.z80Index = value & 0x0F;
      return;
    case 0xE201:
      WriteTC0140SYTSlave(value);
      return;
    case 0xEE00:
    case 0xF000:
      return;
    case 0xF200:
      s.regs.romBank = value & BANK_MASK;
      return;
    default:
      LogUnmappedWrite(s, address, value);
      return;
  }
}

u8 ReadTC0140SYTSlave()
{
  State& s = *s_state;
  Mailbox& m = s.regs.mailbox;
  int index;
  const u8 value = ReadNibblePort(m.z80Index, m.toZ80, m.status, &index);
  // Only the second nibble of a pair empties it, so the Z80 must read both in order.
  if (index == 1 || index == 3)
  {
    const u8 done = index == 1 ? TO_Z80_LOW : TO_Z80_HIGH;
    const u8 other = index == 1 ? TO_Z80_HIGH : TO_Z80_LOW;
    m.status &= static_cast<u8>(~done);
    // While the other pair is full the request stands, and UpdateNMI adds no edge if one is
    // already noted. With both empty the flag falls, so the next pair interrupts again.
    if (m.status & other)
      UpdateNMI(s);
    else
      m.nmiPending = false;
  }
  return value;
}

void WriteTC0140SYTSlave(u8 value)
{
  State& s = *s_state;
  Mailbox& m = s.regs.mailbox;
  const u8 nibble = value & 0x0F;
  switch (m.z80Index)
  {
    case 0:
    case 1:
    case 2:
    case 3:
      m.toMain[m.z80Index] = nibble;
      // The host sees a pair as ready only after its second nibble, never half written.
      if (m.z80Index == 1)
        m.status |= TO_MAIN_LOW;
      else if (m.z80Index == 3)
        m.status |= TO_MAIN_HIGH;
      m.z80Index++;
      return;
    // The value written does not matter for 5 and 6; selecting the index and writing anything is
    // the command. The index stays where it is.
    case 5:
      m.nmiEnabled = false;
      m.nmiPending = false;
      return;
    case 6:
      m.nmiEnabled = true;
      // Data that arrived while NMIs were off interrupts as soon as they are enabled.
      if ((m.status & (TO_Z80_LOW | TO_Z80_HIGH)) && !m.held)
        UpdateNMI(s);
      else
        m.nmiPending = false;
      return;
    default:
      return;
  }
}

void WriteMasterPort(u8 value)
{
  State& s = *s_state;
  if (!s.running)
    return;
  CatchUp(s);
  s.regs.mailbox.mainIndex = value & 0x0F;
}

void WriteMasterComm(u8 value)
{
  State& s = *s_state;
  if (!s.running)
    return;
  // The Z80 first runs up to the present with the old mailbox, so it cannot see this write earlier
  // than the host made it.
  CatchUp(s);
  Mailbox& m = s.regs.mailbox;
  const u8 nibble = value & 0x0F;
  switch (m.mainIndex)
  {
    case 0:
    case 1:
    case 2:
    case 3:
      m.toZ80[m.mainIndex] = nibble;
      m.mainIndex++;
      // The index has already moved on, so 2 and 4 mark a completed pair. Writing 0xA then 0x5
      // from index 0 fills nibbles 0 and 1, sets TO_Z80_LOW and requests one NMI. After nibble 3
      // the index is 4, where the next write drives the reset line.
      if (m.mainIndex == 2 || m.mainIndex == 4)
      {
        m.status |= m.mainIndex == 2 ? TO_Z80_LOW : TO_Z80_HIGH;
        UpdateNMI(s);
      }
      return;
    case 4:
      WriteResetControl(s, nibble);
      return;
    default:
      return;
  }
}

u8 ReadMasterComm()
{
  State& s = *s_state;
  if (!s.running)
    return 0xFF;
  CatchUp(s);
  Mailbox& m = s.regs.mailbox;
  int index;
  const u8 value = ReadNibblePort(m.mainIndex, m.toMain, m.status, &index);
  // Reading the second nibble frees the pair. A status read at index 4 clears nothing and does not
  // move the index, so the host can poll it.
  if (index == 1)
    m.status &= static_cast<u8>(~TO_MAIN_LOW);
  else if (index == 3)
    m.status &= static_cast<u8>(~TO_MAIN_HIGH);
  return value;
}

void Run(u64 target)
{
  State& s = *s_state;
  if (!s.running)
    return;
  // Host and audio targets share one mark. After a run to 1,000, a target of 900 owes nothing and
  // one of 1,100 owes 100, so no time is run twice.
  u64 owed = TakeSoundCyclesOwed(s.regs.timing, target);
  if (owed == 0)
    return;
  if (!s.regs.mailbox.held)
  {
    GrantSoundCycles(s.regs.timing, owed, StepCPU);
    return;
  }
  // Held in reset: the chip keeps running on the Z80's time.
  while (owed != 0)
  {
    // Chunks keep the products with the clock ratio and output rate well within 64 bits.
    const u64 chunk = std::min(owed, SOUND_GRANT_CHUNK);
    owed -= chunk;
    AdvanceChip(s, chunk * YM_CLOCKS_PER_CYCLE);
    ProduceFrames(s, chunk);
  }
  // The Z80 did not execute during the hold, and those cycles are not made up after release.
  s.regs.timing.cycleBalance = 0;
}

void RenderAudio(s32* left, s32* right)
{
  State& s = *s_state;
  if (!BeginSoundOutput(left, right, s.running))
    return;
  // One output frame is 90 or 91 cycles, in which the chip makes one or two frames of its own;
  // only the latest pair is returned.
  Run(AdvanceSoundAudioTarget(s.regs.timing, CPU_CLOCK));
  *left = s.regs.latestLeft;
  *right = s.regs.latestRight;
}

bool IsActive()
{
  return s_state->running;
}

bool Initialize(std::span<const u8> program_rom, std::span<const u8> sample_rom, Error* error)
{
  // Stopping first means a rejected ROM leaves the board off, not running with its previous
  // images.
  Shutdown();
  if (!CheckSoundROMSize("Taito FX-1A Z80 ROM", program_rom.size(), PROGRAM_SIZE, error))
    return false;
  if (sample_rom.size() != 2 * 1048576 && sample_rom.size() != 4 * 1048576)
  {
    Error::SetStringFmt(error, "Taito FX-1A YM2610B sample ROM has size {}; expected 2 MiB or 4 MiB.",
                        sample_rom.size());
    return false;
  }
  State& s = *s_state;
  s.programRom.assign(program_rom.begin(), program_rom.end());
  s.sampleRom.assign(sample_rom.begin(), sample_rom.end());
  // Must be set before Reset, which returns at once on a stopped board.
  s.running = true;
  // The chip takes a reference to the interface, so the interface has to exist first.
  s.ymInterface = std::make_unique<YM2610Interface>();
  s.ym = std::make_unique<OPN::YM2610B>(*s.ymInterface);
  s.regs.outputRate = OUTPUT_RATE;
  Reset();
  VERBOSE_LOG("TaitoFX1A.Sound initialized z80_clock={} ym2610b_clock={} ym2610b_rate={} program_rom={} adpcma_rom={} "
              "tc0140syt='4-nibble mailbox + NMI/reset' ym2610b='own core + Z80-timeline synthesis + level-faithful "
              "timer IRQ + shared ADPCM-A/B ROM'",
              CPU_CLOCK, YM_CLOCK, OUTPUT_RATE, program_rom.size(), sample_rom.size());
  return true;
}

void Shutdown()
{
  State& s = *s_state;
  if (s.running)
    VERBOSE_LOG("TaitoFX1A.Sound shutdown cycles={} pc=0x{:04X}", s.executedCycles, Z80Core::GetPC(&s.regs.z80));
  // Replacing the whole state frees the ROM copies and the chip, and leaves `running` false.
  s_state = std::make_unique<State>();
}

void Reset()
{
  State& s = *s_state;
  if (!s.running)
    return;
  Registers& r = s.regs;
  r.ram.fill(0);
  r.romBank = 1;
  // Leaves the Z80 released with NMIs off, so it starts from address 0 without waiting for the
  // host.
  r.mailbox = {};
  r.timers[0] = r.timers[1] = -1;
  r.busyClocks = 0;
  r.ymIrq = false;
  r.sampleAccumulator = 0;
  r.latestLeft = r.latestRight = 0;
  s.ym->Reset();
  // Time before the reset is not owed to the restarted Z80.
  RebaseSoundTiming(r.timing);
  s.executedCycles = 0;
  s.unmappedReadLogged = false;
  s.unmappedWriteLogged = false;
  RestartZ80(s);
}

bool DoState(StateWrapper& sw)
{
  State& s = *s_state;
  if (!s.running || !s.ym || !sw.DoMarker("FX1ASound"))
    return false;
  // Everything but the chip loads into this copy, so a refused section leaves the running
  // registers alone.
  Registers r = s.regs;
  if (!Z80Core::DoState(sw, &r.z80))
    return false;
  sw.DoBytes(r.ram.data(), r.ram.size());
  sw.Do(&r.romBank);
  if (!DoMailboxState(sw, r.mailbox))
    return false;
  sw.Do(&r.timers[0]);
  sw.Do(&r.timers[1]);
  sw.Do(&r.busyClocks);
  sw.Do(&r.ymIrq);
  sw.Do(&r.outputRate);
  sw.Do(&r.sampleAccumulator);
  sw.Do(&r.latestLeft);
  sw.Do(&r.latestRight);
  if (sw.HasError() || !DoSoundTimingState(sw, r.timing, CPU_CLOCK, "TaitoFX1A.Sound"))
    return false;
  // Beyond these the section is damaged: a bank past the ROM, frames owed that no step left, or a
  // rate other than the chip's one (a large one would make every Z80 step generate frames for hours).
  if (sw.IsReading() && (r.romBank > BANK_MASK || r.sampleAccumulator >= CPU_CLOCK || r.outputRate != OUTPUT_RATE))
    return false;
  if (sw.IsReading() && !HasReachableChipTimes(r))
    return false;
  // The chip's data comes last in the section, after the checks on the registers.
  if (!DoChipState(sw, s))
    return false;
  // Coming after the chip's restore, this also overrides whatever the chip set through its
  // interface meanwhile.
  if (sw.IsReading())
    s.regs = r;
  return true;
}

} // namespace SonyZN::TaitoFX1ASound
