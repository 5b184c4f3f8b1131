// TMP95C061 on-chip peripherals, memory map, execution loop, interrupts and instance switching.
#include "core/cpu-cores/tmp95c061.h"
#include "core/cpu-cores/tlcs900h.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>

// Emulates the on-chip peripherals of a TLCS-900/H microcontroller around a processor core that
// keeps its registers in statics, so one instance at a time owns that core. Execute makes the
// instance active and spends a budget of states; each RunStep may enter an interrupt, runs one
// instruction or a halted slice, then moves the A/D converter, timers and serial channels and
// tries micro-DMA. Peripherals signal by setting request bits in state.inte, which interrupts and
// micro-DMA both consume. Timers run lazily: states pile up in m_timer_lag and are applied by
// CatchUpTimers before a timer register is touched or an event falls due.
LOG_CHANNEL(TMP95C061);

// The instance whose context is loaded in the static core. MakeActive moves it and the destructor
// clears it; the registers of other instances rest in their saved_context.
TMP95C061* TMP95C061::s_active = nullptr;

namespace {

using TLCS900H::ADDRESS_MASK;
constexpr u32 INTERRUPT_ENTRY_STATES = 18;
// RunStep and SkipQuietHaltedSteps share this size, so skipping several halted steps at once lands
// on the same state counts as running them one by one.
constexpr u32 HALTED_STEP_STATES = 8;
constexpr u32 DMA_TRANSFER_STATES = 8;
constexpr u8 REQUEST_LOW = 0x08;
constexpr u8 REQUEST_HIGH = 0x80;

// An interrupt source: the INTE register holding it, its request bit and its vector.
struct Source
{
  u8 inte;
  u8 request;
  u8 vector;
};

// The 22 sources in decreasing vector order.
constexpr Source SOURCES[] = {
  {TMP95C061::INTETC32, REQUEST_HIGH, 0x80}, {TMP95C061::INTETC32, REQUEST_LOW, 0x7C},
  {TMP95C061::INTETC10, REQUEST_HIGH, 0x78}, {TMP95C061::INTETC10, REQUEST_LOW, 0x74},
  {TMP95C061::INTE0AD, REQUEST_HIGH, 0x70},  {TMP95C061::INTES1, REQUEST_HIGH, 0x6C},
  {TMP95C061::INTES1, REQUEST_LOW, 0x68},    {TMP95C061::INTES0, REQUEST_HIGH, 0x64},
  {TMP95C061::INTES0, REQUEST_LOW, 0x60},    {TMP95C061::INTET76, REQUEST_HIGH, 0x5C},
  {TMP95C061::INTET76, REQUEST_LOW, 0x58},   {TMP95C061::INTET54, REQUEST_HIGH, 0x54},
  {TMP95C061::INTET54, REQUEST_LOW, 0x50},   {TMP95C061::INTET32, REQUEST_HIGH, 0x4C},
  {TMP95C061::INTET32, REQUEST_LOW, 0x48},   {TMP95C061::INTET10, REQUEST_HIGH, 0x44},
  {TMP95C061::INTET10, REQUEST_LOW, 0x40},   {TMP95C061::INTE67, REQUEST_HIGH, 0x38},
  {TMP95C061::INTE67, REQUEST_LOW, 0x34},    {TMP95C061::INTE45, REQUEST_HIGH, 0x30},
  {TMP95C061::INTE45, REQUEST_LOW, 0x2C},    {TMP95C061::INTE0AD, REQUEST_LOW, 0x28},
};

const Source* FindSource(u32 vector)
{
  // Gives null for a vector that no source owns, such as 0x3C, which lies in a gap of the table.
  // RunMicroDMA relies on this to reject a start vector.
  for (const Source& s : SOURCES)
    if (s.vector == vector)
      return &s;
  return nullptr;
}

// Level field of a source: bits 0-2 for the low request, bits 4-6 for the high one.
u32 SourceLevel(u8 inte, u8 request)
{
  return request == REQUEST_LOW ? (inte & 7u) : ((inte >> 4) & 7u);
}

// IFF as interrupt acceptance and micro-DMA read it: 1 counts as 0.
u8 EffectiveIff()
{
  // Folding 1 into 0 gives both levels the same cache key in Matches, so a change between them
  // does not force a new decision.
  const u8 iff = static_cast<u8>((TLCS900H::s_status & TLCS900H::SR_IFF_MASK) >> TLCS900H::SR_IFF_SHIFT);
  return iff == 1 ? 0 : iff;
}

TMP95C061* Self(void* context)
{
  return static_cast<TMP95C061*>(context);
}

void InstallCore(TMP95C061* device)
{
  using namespace TLCS900H;
  // The core calls back through plain function pointers, so the lambdas capture nothing and
  // receive the device as context. Both the context and the pointers are shared by all instances,
  // hence the reinstall on every switch.
  s_memContext = device;
  s_read8 = [](void* c, u32 a) { return Self(c)->BusRead8(a); };
  s_read16 = [](void* c, u32 a) { return Self(c)->BusRead16(a); };
  s_read32 = [](void* c, u32 a) { return Self(c)->BusRead32(a); };
  s_write8 = [](void* c, u32 a, u8 v) { Self(c)->BusWrite8(a, v); };
  s_write16 = [](void* c, u32 a, u16 v) { Self(c)->BusWrite16(a, v); };
  s_write32 = [](void* c, u32 a, u32 v) { Self(c)->BusWrite32(a, v); };
  s_readControl = [](void* c, u8 n, u32 size) { return Self(c)->ReadControlRegister(n, size); };
  s_writeControl = [](void* c, u8 n, u32 size, u32 v) { Self(c)->WriteControlRegister(n, size, v); };
}

u32 CutToSize(u32 value, u32 size)
{
  // A size of 4 is handled apart because shifting a 32-bit 1 by 32 is undefined. Size 2 gives the
  // mask 0xFFFF.
  return size >= 4 ? value : (value & ((1u << (8 * size)) - 1));
}

// Timer clocks as prescaler shifts; 0 is no clock (or, for an upper timer, the lower one's matches).
constexpr u32 LOWER_SHIFTS[4] = {0, 3, 5, 7};  // divide by 8, 32 or 128
constexpr u32 UPPER_SHIFTS[4] = {0, 3, 7, 11}; // divide by 8, 128 or 2048
constexpr u32 TIMER16_SHIFTS[4] = {0, 3, 5, 7};

u32 LowerShift(u32 lo, u8 mode)
{
  // Clock code 0 is no clock for timer 0 and divide by 8 for timer 2.
  return (mode & 3) == 0 && lo == 2 ? 3 : LOWER_SHIFTS[mode & 3];
}

// Increments that bring an up-counter from `counter` onto `match`: 1 to the counter's range.
template<typename T>
u32 IncrementsToMatch(T counter, T match)
{
  // The subtraction wraps in T, so a match below the counter still gives the forward distance:
  // counter 250 and match 4 give 10. Equal values mean a full turn, 256 for 8 bits and 65536 for
  // 16, because the match is only tested after an increment.
  const T distance = static_cast<T>(match - counter);
  return distance != 0 ? distance : (1u << (8 * sizeof(T)));
}

// Counts `n` increments of an 8-bit up-counter that clears on reaching `match`: the matches.
u32 CountToMatch(u8& counter, u8 match, u32 n)
{
  // Computes in one go what single increments would do. With counter 3, match 10 and n 25, the
  // first match takes 7, the 18 left hold one more period of 10, and the counter ends at 8 with 2
  // matches.
  const u32 first = IncrementsToMatch(counter, match);
  if (n < first)
  {
    counter = static_cast<u8>(counter + n);
    return 0;
  }
  // A match of 0 is reached when the 8-bit counter wraps, so the period is 256; it also keeps the
  // division below from dividing by zero.
  const u32 period = match == 0 ? 256 : match;
  const u32 after = n - first;
  counter = static_cast<u8>(after % period);
  return 1 + after / period;
}

// States after which a clock of 2^shift prescaler counts has ticked `ticks` times, the prescaler
// at p and counting two a state.
u32 StatesToTicks(u32 p, u32 shift, u32 ticks)
{
  // The target is the prescaler value of the wanted tick, and the +1 rounds up to a whole state.
  // With p 5, shift 3 and 1 tick the target is 8 and the result 2: one state reaches only 7, two
  // reach 9. The sum is 64-bit so that a large tick count does not overflow in the shift.
  const u64 target = (u64(p >> shift) + ticks) << shift;
  return static_cast<u32>((target - p + 1) / 2);
}

// The timers' quiet stretch when nothing is coming.
constexpr u32 NO_TIMER_EVENT = 1u << 30;

} // namespace

TMP95C061::TMP95C061()
{
  ResetRegisters();
}

TMP95C061::~TMP95C061()
{
  // Without this the next MakeActive would save the core's registers into a destroyed object, and
  // the page table would still point into this instance's window.
  if (s_active == this)
  {
    s_active = nullptr;
    TLCS900H::s_memContext = nullptr;
    TLCS900H::s_pages.fill(nullptr);
  }
}

void TMP95C061::MapWindow()
{
  // Only pages wholly inside the window; the rest of it is served through BusRead8/BusWrite8.
  using TLCS900H::PAGE_SHIFT;
  using TLCS900H::PAGE_SIZE;
  // The table is shared, so entries of the previous instance or window must go before new ones are
  // set.
  TLCS900H::s_pages.fill(nullptr);
  // The sums are 64-bit so that a window ending at the top of the address range does not wrap, and
  // the end is capped to what the page table can index.
  const u64 base = config.window_base;
  const u64 end = std::min<u64>(base + config.window_size, TLCS900H::NUM_PAGES * u64(PAGE_SIZE));
  if (config.window)
  {
    // The start rounds up and the condition tests a page's end, so a window that begins or ends
    // inside a page leaves that page null.
    for (u64 page = (base + PAGE_SIZE - 1) >> PAGE_SHIFT; ((page + 1) << PAGE_SHIFT) <= end; page++)
      TLCS900H::s_pages[page] = config.window + ((page << PAGE_SHIFT) - base);
  }
  // MakeActive compares these with config to notice that the board has moved, resized or replaced
  // the window.
  m_paged_window = config.window;
  m_paged_base = config.window_base;
  m_paged_size = config.window_size;
}

// ---- memory map -------------------------------------------------------------------------

u8 TMP95C061::BusRead8(u32 address)
{
  address &= ADDRESS_MASK;
  // An address below the base wraps to a huge unsigned offset and fails the comparison, so one
  // test covers both ends. The window is tested before the registers and hides them where it
  // overlaps the first 0x80 bytes.
  if (address - config.window_base < config.window_size && config.window)
    return config.window[address - config.window_base];
  if (address < 0x80)
    return ReadRegister(address);
  // With no read callback, an address outside window and registers reads as 0xFF.
  return config.read8 ? config.read8(config.user, address) : 0xFF;
}

void TMP95C061::BusWrite8(u32 address, u8 value)
{
  address &= ADDRESS_MASK;
  if (address - config.window_base < config.window_size && config.window)
  {
    config.window[address - config.window_base] = value;
    return;
  }
  if (address < 0x80)
  {
    WriteRegister(address, value);
    return;
  }
  if (config.write8)
    config.write8(config.user, address, value);
}

u16 TMP95C061::BusRead16(u32 address)
{
  // The low byte is read first, in a statement of its own, because register reads have side
  // effects and their order counts. BusRead8 masks each address, so the second byte of an access
  // at the very top comes from address 0.
  const u32 low = BusRead8(address);
  return static_cast<u16>(low | (u32(BusRead8(address + 1)) << 8));
}

u32 TMP95C061::BusRead32(u32 address)
{
  u32 value = 0;
  for (u32 i = 0; i < 4; i++)
    value |= u32(BusRead8(address + i)) << (8 * i);
  return value;
}

void TMP95C061::BusWrite16(u32 address, u16 value)
{
  BusWrite8(address, static_cast<u8>(value));
  BusWrite8(address + 1, static_cast<u8>(value >> 8));
}

void TMP95C061::BusWrite32(u32 address, u32 value)
{
  for (u32 i = 0; i < 4; i++)
    BusWrite8(address + i, static_cast<u8>(value >> (8 * i)));
}

u32 TMP95C061::ReadControlRegister(u8 number, u32 size)
{
  if (number < 0x20)
  {
    // Numbers 0x00-0x0F address the four source registers and 0x10-0x1F the four destinations,
    // four byte positions each. Number 0x16 with size 2 gives the upper half of dmad[1].
    const u32* regs = number < 0x10 ? state.dmas : state.dmad;
    const u32 reg = regs[(number & 0x0F) >> 2];
    return CutToSize(reg >> (8 * (number & 3)), size);
  }
  if (number < 0x30)
  {
    // Each channel has four numbers from 0x20 on: offset 2 is the mode byte, the others reach the
    // 16-bit count, where a byte access picks the high or low half by bit 0.
    const u32 ch = (number - 0x20) >> 2;
    if ((number & 3) == 2)
      return state.dmam[ch];
    if (size == 1)
      return (number & 1) ? (state.dmac[ch] >> 8) : (state.dmac[ch] & 0xFF);
    return state.dmac[ch];
  }
  return 0;
}

void TMP95C061::WriteControlRegister(u8 number, u32 size, u32 value)
{
  if (number < 0x20)
  {
    u32* regs = number < 0x10 ? state.dmas : state.dmad;
    u32& reg = regs[(number & 0x0F) >> 2];
    const u32 shift = 8 * (number & 3);
    // Replaces only the addressed bytes. Number 0x05 with size 1 gives mask 0xFF and shift 8, so
    // bits 8-15 of dmas[1] change. The address mask then drops bits above the bus width.
    const u32 mask = CutToSize(0xFFFFFFFFu, size);
    reg = ((reg & ~(mask << shift)) | ((value & mask) << shift)) & ADDRESS_MASK;
    return;
  }
  if (number >= 0x30)
    return;
  const u32 ch = (number - 0x20) >> 2;
  u16& count = state.dmac[ch];
  if ((number & 3) == 2)
    state.dmam[ch] = static_cast<u8>(value);
  else if (size != 1)
    count = static_cast<u16>(value);
  else if (number & 1)
    count = static_cast<u16>((count & 0x00FF) | ((value & 0xFF) << 8));
  else
    count = static_cast<u16>((count & 0xFF00) | (value & 0xFF));
}

// ---- register block -----------------------------------------------------------------------

void TMP95C061::ResetRegisters()
{
  // Runs from the constructor and when reset is released. The A/D results and the DMA addresses,
  // counts and modes are not touched and keep their values, and the fields masked with &= keep
  // part of theirs.
  State& s = state;
  constexpr u8 LATCHES[NUM_PORTS] = {0x00, 0xFF, 0x3D, 0x3B, 0xFF, 0x3F, 0x00, 0x0F, 0xFF};
  std::memcpy(s.port_latch, LATCHES, sizeof(LATCHES));
  std::memset(s.port_cr, 0, sizeof(s.port_cr));
  std::memset(s.port_fc, 0, sizeof(s.port_fc));

  s.trun = 0;
  std::memset(s.treg, 0, sizeof(s.treg));
  std::memset(s.uc, 0, sizeof(s.uc));
  std::memset(s.pending, 0, sizeof(s.pending));
  s.t01mod = 0;
  s.t23mod = 0;
  // The same bits that WriteRegister forces to one on this register, so it reads alike after reset
  // and after a write. The 0x20 in t4mod and t5mod follows the same rule.
  s.tffcr = 0xCC;
  s.trdc = 0;
  s.tff1 = 0;
  s.tff3 = 0;
  std::memset(s.treg16, 0, sizeof(s.treg16));
  std::memset(s.cap, 0, sizeof(s.cap));
  std::memset(s.uc16, 0, sizeof(s.uc16));
  s.t4mod = 0x20;
  s.t5mod = 0x20;
  s.t4ffcr = 0;
  s.t5ffcr = 0;
  s.t45cr = 0;
  s.prescaler = 0;
  // States not yet counted go with the counters they would have moved.
  m_timer_lag = 0;
  // Zero makes the next RunStep call CatchUpTimers, which works out the quiet stretch for the new
  // settings.
  m_timer_quiet = 0;
  s.ad_countdown = 0;
  s.pg0reg &= 0x0F;
  s.pg1reg &= 0x0F;
  s.pg01cr = 0;
  s.wdmod = 0x80;
  s.ode = 0;

  for (SerialChannel& ch : s.serial)
  {
    ch.mod &= 0x80;
    ch.cr &= 0x80;
    ch.brcr = 0;
    ch.rx_full = false;
    ch.tx_busy = false;
    ch.rx_busy = false;
    ch.tx_countdown = 0;
    ch.rx_countdown = 0;
    // Swapping with a temporary also releases the queue's storage.
    std::deque<u8>().swap(ch.rx_fifo);
  }

  s.admod = 0;
  std::memset(s.inte, 0, sizeof(s.inte));
  s.iimc = 0;
  std::memset(s.dmav, 0, sizeof(s.dmav));
  constexpr u8 BCS[4] = {0x00, 0x00, 0x10, 0x00};
  std::memcpy(s.bcs, BCS, sizeof(BCS));
  s.bexcs = 0;
  std::memset(s.msar, 0xFF, sizeof(s.msar));
  std::memset(s.mamr, 0xFF, sizeof(s.mamr));
  s.drefcr = 0;
  s.dmemcr = 0x80;
}

u8 TMP95C061::PortValue(u32 port, u8 mask) const
{
  // Bits set in the mask come from the latch and the rest from the pins. Latch 0xF0, mask 0x3C and
  // pins 0x0F give 0x30 | 0x03 = 0x33. Without a callback the pin bits read as 0.
  const u8 pins = config.port_read ? config.port_read(config.user, port) : 0;
  return static_cast<u8>((state.port_latch[port] & mask) | (pins & ~mask));
}

void TMP95C061::PortOutput(u32 port, u8 value)
{
  if (config.port_write)
    config.port_write(config.user, port, value);
}

void TMP95C061::PortAOutput()
{
  const u8 pa = state.port_latch[PORT_A];
  const u8 flipFlops = static_cast<u8>((state.tff1 << 2) | (state.tff3 << 3));
  // The XOR pair picks the flip-flop bit where port_fc is set and the latch bit elsewhere. With
  // latch 0x05, port_fc 0x0C, TFF1 0 and TFF3 1, the output is 0x09: bits 2 and 3 come from the
  // flip-flops, bit 0 from the latch.
  PortOutput(PORT_A, static_cast<u8>(((flipFlops ^ pa) & state.port_fc[PORT_A]) ^ pa));
}

u8 TMP95C061::ReadRegister(u32 address)
{
  State& s = state;
  // The unsigned subtraction tests for 0x20-0x4F in one comparison. Timer state may lag behind the
  // executed states, so it is brought up to date before a register in this range is read.
  if (address - 0x20 < 0x30)
    CatchUpTimers();
  switch (address)
  {
    case 0x01: return PortValue(PORT_1, s.port_cr[PORT_1]);
    case 0x06:
      // The callback still runs, for whatever effect a read has on the board, but its result is
      // dropped and the register gives the latch.
      if (config.port_read)
        config.port_read(config.user, PORT_2);
      return s.port_latch[PORT_2];
    case 0x0D: return PortValue(PORT_5, s.port_cr[PORT_5]);
    case 0x12: return PortValue(PORT_6, s.port_fc[PORT_6]);
    case 0x13: return PortValue(PORT_7, s.port_cr[PORT_7]);
    case 0x18: return PortValue(PORT_8, s.port_cr[PORT_8]);
    case 0x19: return config.port_read ? config.port_read(config.user, PORT_9) : 0;
    case 0x1E: return PortValue(PORT_A, s.port_cr[PORT_A]);
    case 0x1F: return PortValue(PORT_B, s.port_cr[PORT_B]);
    case 0x20: return s.trun;
    case 0x25: return s.tffcr;
    case 0x29: return s.trdc;
    case 0x34: case 0x35: case 0x36: case 0x37:
    case 0x44: case 0x45: case 0x46: case 0x47:
    {
      // The first two capture registers sit at 0x34-0x37 and the other two at 0x44-0x47, low byte
      // first. Address 0x47 gives index 1 + 2 = 3 and the high byte.
      const u32 index = ((address & 0x0F) - 4) / 2 + (address >= 0x44 ? 2 : 0);
      return static_cast<u8>(s.cap[index] >> ((address & 1) * 8));
    }
    case 0x38: return s.t4mod;
    case 0x39: return s.t4ffcr;
    case 0x3A: return s.t45cr;
    case 0x3C: return s.msar[0];
    case 0x3D: return s.mamr[0];
    case 0x3E: return s.msar[1];
    case 0x3F: return s.mamr[1];
    case 0x48: return s.t5mod;
    case 0x49: return s.t5ffcr;
    case 0x4C: return s.pg0reg;
    case 0x4D: return s.pg1reg;
    case 0x4E: return s.pg01cr;
    case 0x50:
    case 0x54:
    {
      const u32 ch = (address >> 2) & 1;
      // Taking the byte frees the receive buffer. Until then FinishReceive discards newly finished
      // bytes and flags an overrun.
      s.serial[ch].rx_full = false;
      s.inte[INTES0 + ch] &= static_cast<u8>(~REQUEST_LOW);
      return s.serial[ch].rx_byte;
    }
    case 0x51:
    case 0x55:
    {
      SerialChannel& ch = s.serial[(address >> 2) & 1];
      const u8 value = ch.cr;
      // Reading clears the error bits, including the overrun bit 0x10 set by FinishReceive, so the
      // value is saved first and a second read shows them clear.
      ch.cr &= static_cast<u8>(~0x1C);
      return value;
    }
    case 0x52: return s.serial[0].mod;
    case 0x53: return s.serial[0].brcr;
    case 0x56: return s.serial[1].mod;
    case 0x57: return s.serial[1].brcr;
    case 0x58: return s.ode;
    case 0x5A: return s.drefcr;
    case 0x5B: return s.dmemcr;
    case 0x5C: return s.msar[2];
    case 0x5D: return s.mamr[2];
    case 0x5E: return s.msar[3];
    case 0x5F: return s.mamr[3];
    case 0x60: case 0x61: case 0x62: case 0x63:
    case 0x64: case 0x65: case 0x66: case 0x67:
    {
      // A 10-bit result is split over two addresses: the odd one gives bits 9-2, the even one bits
      // 1-0 in its top two bits with ones below. Result 0x2A5 reads as 0xA9 and 0x7F. Either read
      // clears the end flag, but the interrupt request goes only with the even address.
      const u16 result = s.adreg[(address - 0x60) / 2];
      s.admod &= 0x7F;
      if (address & 1)
        return static_cast<u8>(result >> 2);
      s.inte[INTE0AD] &= static_cast<u8>(~REQUEST_HIGH);
      return static_cast<u8>(((result & 3) << 6) | 0x3F);
    }
    case 0x6D: return s.admod;
    case 0x6E: return s.wdmod;
    default:
      if (address >= 0x70 && address <= 0x7A)
        return s.inte[address - 0x70];
      return 0;
  }
}

void TMP95C061::WriteRegister(u32 address, u8 value)
{
  State& s = state;
  // The timers run the states so far under their old settings, and look ahead again after.
  if (address - 0x20 < 0x30)
  {
    CatchUpTimers();
    // RunStep catches up once the lag reaches the quiet stretch, so zero forces a fresh look at
    // the end of this step. An old stretch could run past an event that the new settings bring
    // closer.
    m_timer_quiet = 0;
  }
  switch (address)
  {
    case 0x01: s.port_latch[PORT_1] = value; PortOutput(PORT_1, value); break;
    case 0x04: s.port_cr[PORT_1] = value; break;
    case 0x06: s.port_latch[PORT_2] = value; PortOutput(PORT_2, value); break;
    case 0x09: s.port_fc[PORT_2] = value; break;
    case 0x0D: s.port_latch[PORT_5] = value; PortOutput(PORT_5, value); break;
    case 0x10: s.port_cr[PORT_5] = value; break;
    case 0x11: s.port_fc[PORT_5] = value; break;
    case 0x12: s.port_latch[PORT_6] = value; PortOutput(PORT_6, value); break;
    case 0x13: s.port_latch[PORT_7] = value; PortOutput(PORT_7, value); break;
    case 0x15: s.port_fc[PORT_6] = value; break;
    case 0x16: s.port_cr[PORT_7] = value; break;
    case 0x17: s.port_fc[PORT_7] = value; break;
    case 0x18: s.port_latch[PORT_8] = value; PortOutput(PORT_8, value); break;
    case 0x1A: s.port_cr[PORT_8] = value; break;
    case 0x1B: s.port_fc[PORT_8] = value; break;
    case 0x1E: s.port_latch[PORT_A] = value; PortAOutput(); break;
    case 0x1F: s.port_latch[PORT_B] = value; PortOutput(PORT_B, value); break;
    case 0x20:
      for (u32 t = 0; t < 4; t++)
      {
        // A stopped timer loses its count and the increments still waiting, so it starts from 0
        // when its bit is set again. The shared prescaler keeps its phase.
        if (!(value & (1u << t)))
        {
          s.uc[t] = 0;
          s.pending[t] = 0;
        }
      }
      if (!(value & 0x10))
        s.uc16[0] = 0;
      if (!(value & 0x20))
        s.uc16[1] = 0;
      s.trun = value;
      break;
    case 0x22: s.treg[0] = value; break;
    case 0x23: s.treg[1] = value; break;
    case 0x24: s.t01mod = value; break;
    case 0x25:
    {
      // Bits 3-2 act on TFF1, bits 7-6 on TFF3: 00 invert, 01 set, 10 clear, 11 keep.
      u8* flipFlops[2] = {&s.tff1, &s.tff3};
      for (u32 i = 0; i < 2; i++)
      {
        const u32 code = (value >> (i == 0 ? 2 : 6)) & 3;
        if (code == 3)
          continue;
        *flipFlops[i] = code == 0 ? (*flipFlops[i] ^ 1) : (code == 1 ? 1 : 0);
        // Output follows each flip-flop in turn, so one write that changes both gives the port two
        // updates.
        PortAOutput();
      }
      s.tffcr = value | 0xCC;
      break;
    }
    case 0x26: s.treg[2] = value; break;
    case 0x27: s.treg[3] = value; break;
    case 0x28: s.t23mod = value; break;
    case 0x29: s.trdc = value; break;
    case 0x2C: s.port_cr[PORT_A] = value; break;
    case 0x2D: s.port_fc[PORT_A] = value; PortAOutput(); break;
    case 0x2E: s.port_cr[PORT_B] = value; break;
    case 0x2F: s.port_fc[PORT_B] = value; break;
    case 0x30: case 0x31: case 0x32: case 0x33:
    case 0x40: case 0x41: case 0x42: case 0x43:
    {
      // Four 16-bit registers, two at 0x30-0x33 and two at 0x40-0x43, are written a byte at a
      // time. Writing 0x56 to 0x31 turns 0x1234 into 0x5634.
      u16& reg = s.treg16[((address & 0x0F) / 2) + (address >= 0x40 ? 2 : 0)];
      const u32 shift = (address & 1) * 8;
      reg = static_cast<u16>((reg & ~(0xFFu << shift)) | (u32(value) << shift));
      break;
    }
    case 0x38:
      // Writing bit 5 as 0 is a command: it copies the up-counter into the capture register, and
      // the stored bit goes back to 1. The catch-up at the top of this method makes the counter
      // current for the copy.
      if (!(value & 0x20))
        s.cap[0] = s.uc16[0];
      s.t4mod = value | 0x20;
      break;
    case 0x39: s.t4ffcr = value | 0xC3; break;
    case 0x3A: s.t45cr = value; break;
    case 0x3C: s.msar[0] = value; break;
    case 0x3D: s.mamr[0] = value; break;
    case 0x3E: s.msar[1] = value; break;
    case 0x3F: s.mamr[1] = value; break;
    case 0x48:
      if (!(value & 0x20))
        s.cap[2] = s.uc16[1];
      s.t5mod = value | 0x20;
      break;
    case 0x49: s.t5ffcr = value | 0xC3; break;
    case 0x4C: s.pg0reg = value; break;
    case 0x4D: s.pg1reg = value; break;
    case 0x4E: s.pg01cr = value; break;
    case 0x50:
    case 0x54:
    {
      const u32 index = (address >> 2) & 1;
      SerialChannel& ch = s.serial[index];
      // A write during a frame replaces the byte and restarts the countdown. The frame length is
      // fixed here, so later changes to the baud settings do not affect a frame under way.
      ch.tx_byte = value;
      ch.tx_busy = true;
      ch.tx_countdown = static_cast<s64>(FrameTime(index));
      break;
    }
    case 0x51:
    case 0x55:
    {
      SerialChannel& ch = s.serial[(address >> 2) & 1];
      // The mask 0x63 covers the bits the program may write. The kept 0x9C holds the error bits,
      // which a read clears, and bit 7.
      ch.cr = static_cast<u8>((value & 0x63) | (ch.cr & 0x9C));
      break;
    }
    case 0x52: s.serial[0].mod = value; break;
    case 0x53: s.serial[0].brcr = value; break;
    case 0x56: s.serial[1].mod = value; break;
    case 0x57: s.serial[1].brcr = value; break;
    case 0x58: s.ode = value; break;
    case 0x5A: s.drefcr = value; break;
    case 0x5B: s.dmemcr = value; break;
    case 0x5C: s.msar[2] = value; break;
    case 0x5D: s.mamr[2] = value; break;
    case 0x5E: s.msar[3] = value; break;
    case 0x5F: s.mamr[3] = value; break;
    case 0x68: case 0x69: case 0x6A: case 0x6B: s.bcs[address - 0x68] = value; break;
    case 0x6C: s.bexcs = value; break;
    case 0x6D: StartAD(value); break;
    case 0x6E: s.wdmod = value; break;
    case 0x7B: s.iimc = value; break;
    case 0x7C: case 0x7D: case 0x7E: case 0x7F: s.dmav[address - 0x7C] = value; break;
    default:
      if (address >= 0x70 && address <= 0x7A)
      {
        // The processor can clear a request bit but never set one.
        u8& inte = s.inte[address - 0x70];
        // Levels are taken from the value, while a request survives only if it was set and is
        // written as 1. A register holding 0x88 and written with 0x83 becomes 0x83: the high
        // request stays, the low one is cleared and the low level becomes 3.
        inte = static_cast<u8>((value & 0x77) | (inte & value & 0x88));
      }
      break;
  }
}

// ---- A/D converter --------------------------------------------------------------------------

void TMP95C061::StartAD(u8 value)
{
  State& s = state;
  // The two status bits are kept from the old value, so a write cannot change them directly.
  // Without the start bit nothing else happens, and a conversion under way keeps its countdown.
  s.admod = static_cast<u8>((value & 0x3F) | (s.admod & 0xC0));
  if (!(value & 0x04))
    return;
  // The start bit does not stay set; the busy bit 0x40 takes its place until EndAD clears it.
  // Starting again during a conversion restarts the countdown.
  s.admod = static_cast<u8>((s.admod & ~0x04) | 0x40);
  s.ad_countdown = (value & 0x08) ? 320 : 160;
}

void TMP95C061::EndAD()
{
  State& s = state;
  const u32 last = s.admod & 3;
  // With bit 4 set, channels 0 up to the selected one are converted; otherwise just the selected
  // one. An admod with 0x12 in it fills results 0, 1 and 2.
  const u32 first = (s.admod & 0x10) ? 0 : last;
  for (u32 ch = first; ch <= last; ch++)
    s.adreg[ch] = config.adc_read ? static_cast<u16>(config.adc_read(config.user, ch) & 0x3FF) : 0;
  s.admod = static_cast<u8>((s.admod & 0x3F) | 0x80);
  s.inte[INTE0AD] |= REQUEST_HIGH;
  // Repeat mode starts the next countdown from its full length, so states past the end of the last
  // one are not carried over.
  if (s.admod & 0x20)
    s.ad_countdown = (s.admod & 0x08) ? 320 : 160;
}

void TMP95C061::TickAD(u32 states)
{
  // Zero or less means idle. A call ends at most one conversion, however many states it is given.
  if (state.ad_countdown <= 0)
    return;
  state.ad_countdown -= static_cast<s32>(states);
  if (state.ad_countdown <= 0)
    EndAD();
}

// ---- timers -----------------------------------------------------------------------------------

void TMP95C061::TimerPair(u32 pair, u64 p, u64 q)
{
  // Applies prescaler counts p to q to two 8-bit timers. The lower timer goes first because its
  // matches become increments of a cascaded upper timer, which uses them in the same call.
  State& s = state;
  const u32 lo = pair * 2;
  const u32 hi = lo + 1;
  const u8 mode = pair == 0 ? s.t01mod : s.t23mod;
  u8& inte = s.inte[pair == 0 ? INTET10 : INTET32];
  u8& flipFlop = pair == 0 ? s.tff1 : s.tff3;
  const u8 flipFlopEnable = pair == 0 ? 0x02 : 0x20;
  const bool sixteenBit = (mode >> 6) == 1;
  // Dividers are powers of two, given by their shift.
  const auto ticks = [p, q](u32 shift) { return static_cast<u32>((q >> shift) - (p >> shift)); };

  if (s.trun & (1u << lo))
  {
    const u32 shift = LowerShift(lo, mode);
    if (shift)
      s.pending[lo] += ticks(shift);
    if (s.pending[lo] != 0)
    {
      // The upper timer is fed by the lower one's matches only when it runs and its clock code is
      // 0; otherwise it ticks from the prescaler below.
      const bool cascade = (s.trun & (1u << hi)) && ((mode >> 2) & 3) == 0;
      if (sixteenBit)
      {
        if (cascade)
        {
          // Increments that bring the counter onto TREG, counting modulo 256.
          u32 first = static_cast<u8>(s.treg[lo] - s.uc[lo]);
          if (first == 0)
            first = 256;
          if (s.pending[lo] >= first)
            s.pending[hi] += 1 + (s.pending[lo] - first) / 256;
        }
        // In 16-bit mode the lower counter runs through all 256 values instead of clearing on its
        // match, and it raises no request of its own.
        s.uc[lo] = static_cast<u8>(s.uc[lo] + s.pending[lo]);
      }
      else
      {
        if (const u32 matches = CountToMatch(s.uc[lo], s.treg[lo], s.pending[lo]))
        {
          if (cascade)
            s.pending[hi] += matches;
          inte |= REQUEST_LOW;
        }
      }
      s.pending[lo] = 0;
    }
  }

  if (s.trun & (1u << hi))
  {
    if (const u32 shift = UPPER_SHIFTS[(mode >> 2) & 3])
      s.pending[hi] += ticks(shift);
    const u32 matches = CountToMatch(s.uc[hi], s.treg[hi], s.pending[hi]);
    s.pending[hi] = 0;
    if (matches != 0)
    {
      inte |= REQUEST_HIGH;
      // The pair acts as one counter in 16-bit mode, so the upper match, which clears the upper
      // half in CountToMatch, must clear the lower half too.
      if (sixteenBit)
        s.uc[lo] = 0;
      // Every turn of the flip-flop reaches the port.
      for (u32 i = 0; i < matches && (s.tffcr & flipFlopEnable); i++)
      {
        flipFlop ^= 1;
        PortAOutput();
      }
    }
  }
}

void TMP95C061::Timer16(u32 which, u64 p, u64 q)
{
  State& s = state;
  if (!(s.trun & (0x10u << which)))
    return;
  const u32 shift = TIMER16_SHIFTS[(which == 0 ? s.t4mod : s.t5mod) & 3];
  if (shift == 0)
    return;
  u8& inte = s.inte[which == 0 ? INTET54 : INTET76];
  u16& counter = s.uc16[which];
  const u16 compare = s.treg16[which * 2];
  const u16 period = s.treg16[which * 2 + 1];
  for (u64 n = (q >> shift) - (p >> shift); n != 0; n--)
  {
    // The increment wraps at 65536, so a register holding 0 is matched after the wrap. The period
    // is tested first: when both registers are equal only the high request is raised.
    counter++;
    if (counter == period)
    {
      inte |= REQUEST_HIGH;
      counter = 0;
    }
    else if (counter == compare)
    {
      inte |= REQUEST_LOW;
    }
  }
}

void TMP95C061::TickTimers(u32 states)
{
  const u64 p = state.prescaler;
  // The prescaler advances two counts a state. q is left unmasked so that the timers' differences
  // stay correct across a wrap; the mask is applied when the value is stored.
  const u64 q = p + 2ull * states;
  TimerPair(0, p, q);
  TimerPair(1, p, q);
  Timer16(0, p, q);
  Timer16(1, p, q);
  state.prescaler = static_cast<u32>(q & ADDRESS_MASK);
}

u32 TMP95C061::StatesToNextTimerEvent() const
{
  // Fewer states than this set no request, turn no flip-flop and clear no counter.
  const State& s = state;
  // With the prescaler stopped nothing can happen, and CatchUpTimers throws away the lag gathered
  // meanwhile.
  if (!(s.trun & 0x80))
    return NO_TIMER_EVENT;
  const u32 p = s.prescaler;
  u32 states = NO_TIMER_EVENT;
  const auto eventAfter = [&](u32 shift, u32 ticks) { states = std::min(states, StatesToTicks(p, shift, ticks)); };

  for (u32 pair = 0; pair < 2; pair++)
  {
    const u32 lo = pair * 2;
    const u32 hi = lo + 1;
    const u8 mode = pair == 0 ? s.t01mod : s.t23mod;
    const bool loRuns = (s.trun & (1u << lo)) != 0;
    const bool hiRuns = (s.trun & (1u << hi)) != 0;
    // Increments are already waiting, so the answer is as soon as possible and the next step
    // applies them.
    if ((loRuns && s.pending[lo] != 0) || (hiRuns && s.pending[hi] != 0))
      return 1;
    const u32 hiShift = UPPER_SHIFTS[(mode >> 2) & 3];
    const bool cascade = hiRuns && hiShift == 0;
    // A lower match requests in 8-bit mode and counts a cascaded upper timer in any mode.
    const u32 loShift = LowerShift(lo, mode);
    // The estimate may be early but must not be late: a cascaded lower match ends the stretch even
    // if the upper timer does not match yet. From prescaler 0 with shift 3, counter 0 and match
    // 10, the event comes after 80 counts, or 40 states.
    if (loRuns && loShift && ((mode >> 6) != 1 || cascade))
      eventAfter(loShift, IncrementsToMatch(s.uc[lo], s.treg[lo]));
    if (hiRuns && hiShift)
      eventAfter(hiShift, IncrementsToMatch(s.uc[hi], s.treg[hi]));
  }

  for (u32 which = 0; which < 2; which++)
  {
    const u32 shift = TIMER16_SHIFTS[(which == 0 ? s.t4mod : s.t5mod) & 3];
    if (!(s.trun & (0x10u << which)) || shift == 0)
      continue;
    const u16 counter = s.uc16[which];
    // Both registers count as events, because the first raises a request and the second also
    // clears the counter.
    eventAfter(shift, std::min(IncrementsToMatch(counter, s.treg16[which * 2]),
                               IncrementsToMatch(counter, s.treg16[which * 2 + 1])));
  }
  return states;
}

void TMP95C061::CatchUpTimers()
{
  // The lag must be applied under the settings it was gathered with, so callers come here before
  // changing a timer register. With the prescaler off the states are dropped, not saved for later.
  // Calling it twice in a row changes nothing more.
  if (m_timer_lag != 0 && (state.trun & 0x80))
    TickTimers(m_timer_lag);
  m_timer_lag = 0;
  m_timer_quiet = StatesToNextTimerEvent();
}

// ---- serial channels ----------------------------------------------------------------------------

u64 TMP95C061::FrameTime(u32 channel) const
{
  // The result is in prescaler counts, two to a state, as UpdateSerialChannel receives them. With
  // brcr 0x13, g is 3 * 16 = 48; with mod 0x09 and cr bit 5 clear there are 9 bits clocked by g,
  // giving (9 * 16 + 16) * 48 = 7680 counts, or 3840 states.
  const SerialChannel& ch = state.serial[channel];
  static constexpr u64 PRESCALE[4] = {4, 16, 64, 256};
  const u64 divide = (ch.brcr & 0x0F) == 0 ? 16 : (ch.brcr & 0x0F);
  const u64 g = divide * PRESCALE[(ch.brcr >> 4) & 3];
  const u32 mode = (ch.mod >> 2) & 3;
  if (mode == 0)
    return g * 16;
  u64 clock;
  switch (ch.mod & 3)
  {
    // A timer register of 0 is taken as 1, which keeps the frame time above zero.
    case 0: clock = u64(state.treg[0] == 0 ? 1 : state.treg[0]) * 8; break;
    case 2: clock = 2; break;
    default: clock = g; break;
  }
  u64 bits = mode == 1 ? 8 : mode == 2 ? 9 : 10;
  if ((ch.cr & 0x20) && mode != 3)
    bits++;
  return (bits * 16 + 16) * clock;
}

NEVER_INLINE void TMP95C061::FinishTransmit(u32 channel)
{
  SerialChannel& ch = state.serial[channel];
  // The channel is marked idle and the request raised before the board is called, so the callback
  // finds the transmission finished.
  ch.tx_busy = false;
  state.inte[INTES0 + channel] |= REQUEST_HIGH;
  if (config.serial_tx)
    config.serial_tx(config.user, channel, ch.tx_byte);
}

NEVER_INLINE void TMP95C061::FinishReceive(u32 channel)
{
  SerialChannel& ch = state.serial[channel];
  ch.rx_busy = false;
  // A loaded state can claim a frame in progress with nothing queued: nothing arrives then.
  if (ch.rx_fifo.empty())
    return;
  const u8 value = ch.rx_fifo.front();
  ch.rx_fifo.pop_front();
  // The previous byte has not been read: the new one is already off the queue and is lost, rx_byte
  // keeps the old value, and no request is raised.
  if (ch.rx_full)
  {
    ch.cr |= 0x10;
    return;
  }
  ch.rx_byte = value;
  ch.rx_full = true;
  state.inte[INTES0 + channel] |= REQUEST_LOW;
}

void TMP95C061::UpdateSerialChannel(u32 channel, u64 clocks)
{
  SerialChannel& ch = state.serial[channel];
  if (ch.tx_busy)
  {
    ch.tx_countdown -= static_cast<s64>(clocks);
    if (ch.tx_countdown <= 0)
      FinishTransmit(channel);
  }

  if (ch.rx_busy)
  {
    ch.rx_countdown -= static_cast<s64>(clocks);
    // A frame still arriving must not be restarted by the block below.
    if (ch.rx_countdown > 0)
      return;
    FinishReceive(channel);
  }

  // Queued bytes wait until mod bit 5 is set. The next frame gets its full length, so the queue is
  // delivered one frame time at a time instead of all at once.
  if (!ch.rx_fifo.empty() && (ch.mod & 0x20))
  {
    ch.rx_busy = true;
    ch.rx_countdown = static_cast<s64>(FrameTime(channel));
  }
}

void TMP95C061::ReceiveSerialByte(u32 channel, u8 value)
{
  SerialChannel& ch = state.serial[channel & 1];
  // The bound also keeps a saved queue within the count that DoFields accepts. The warning appears
  // only for the drop that finds the counter at zero, so a stalled program does not flood the log.
  if (ch.rx_fifo.size() >= MAX_RX_FIFO)
  {
    if (m_rx_dropped[channel & 1]++ == 0)
      WARNING_LOG("Serial channel {} receive queue is full ({} bytes); dropping input.", channel & 1, MAX_RX_FIFO);
    return;
  }
  ch.rx_fifo.push_back(value);
}

// ---- micro-DMA ----------------------------------------------------------------------------------

bool TMP95C061::RunMicroDMA(u32 channel)
{
  // Does one transfer if the channel's start source has its request set, and tells RunStep whether
  // it did. The source's level is not looked at.
  State& s = state;
  // The register holds a vector divided by 4: 0x10 selects vector 0x40, the low request of
  // INTET10. A value of 0 falls below 0x28 and disables the channel, and the end-of-DMA vectors
  // from 0x74 up cannot start one.
  const u32 vector = (s.dmav[channel] & 0x1Fu) * 4;
  if (vector == 0x3C || vector >= 0x74 || vector < 0x28)
    return false;
  const Source* source = FindSource(vector);
  if (!source || !(s.inte[source->inte] & source->request))
    return false;

  const u8 mode = s.dmam[channel] & 0x1F;
  // The low two mode bits give 1, 2 or 4 bytes. Code 3 is no size and skips the copy, yet the
  // count and the request are still used up.
  const u32 size = 1u << (mode & 3);
  u32& src = s.dmas[channel];
  u32& dst = s.dmad[channel];
  if ((mode & 3) != 3 && mode < 0x14)
  {
    for (u32 i = 0; i < size; i++)
      BusWrite8(dst + i, BusRead8(src + i));
    // The upper mode bits move one address by the transfer size. Mode 0x09 copies 2 bytes and adds
    // 2 to the source, leaving the destination fixed; modes 0x10-0x12 move neither.
    switch (mode & 0x1C)
    {
      case 0x00: dst += size; break;
      case 0x04: dst -= size; break;
      case 0x08: src += size; break;
      case 0x0C: src -= size; break;
      default: break;
    }
  }
  else if (mode == 0x14)
  {
    // Mode 0x14 copies nothing and uses the source register as a counter of requests.
    src += 1;
  }
  src &= ADDRESS_MASK;
  dst &= ADDRESS_MASK;

  // The count is decremented before the test, so a channel starting at 0 wraps to 0xFFFF and runs
  // 65536 transfers.
  if (--s.dmac[channel] == 0)
  {
    // Clearing the start vector disarms the channel until the program writes it again; otherwise
    // the next request would go on with a wrapped count. Channel 2 reports its end through the low
    // request of INTETC32.
    s.dmav[channel] = 0;
    s.inte[channel < 2 ? INTETC10 : INTETC32] |= (channel & 1) ? REQUEST_HIGH : REQUEST_LOW;
  }
  // The transfer consumes the request, so the same event does not also enter an interrupt.
  s.inte[source->inte] &= static_cast<u8>(~source->request);
  return true;
}

// ---- execution ------------------------------------------------------------------------------------

bool TMP95C061::Matches(const DecisionCache& cache, u8 iff) const
{
  // A cache stands for "nothing to do" under exactly these registers and this IFF. Since the
  // inputs themselves are compared, code that changes inte, dmav or the status need not invalidate
  // it. A decision that came to use another input would need that input stored here as well.
  return cache.valid && cache.iff == iff && std::memcmp(cache.inte, state.inte, sizeof(cache.inte)) == 0 &&
         std::memcmp(cache.dmav, state.dmav, sizeof(cache.dmav)) == 0;
}

void TMP95C061::Record(DecisionCache& cache, u8 iff) const
{
  std::memcpy(cache.inte, state.inte, sizeof(cache.inte));
  std::memcpy(cache.dmav, state.dmav, sizeof(cache.dmav));
  cache.iff = iff;
  cache.valid = true;
}

NEVER_INLINE bool TMP95C061::EvaluateInterrupts()
{
  using namespace TLCS900H;
  const u8 w = EffectiveIff();

  bool anyRequest = false;
  for (u8 inte : state.inte)
    anyRequest |= (inte & (REQUEST_LOW | REQUEST_HIGH)) != 0;

  const Source* chosen = nullptr;
  u32 chosenLevel = 0;
  if (anyRequest && w != 7)
  {
    const Source* levels[8] = {};
    // Later entries overwrite earlier ones of the same level, and the table runs down in vector
    // order, so the lowest vector wins a tie.
    for (const Source& s : SOURCES)
      if (state.inte[s.inte] & s.request)
        levels[SourceLevel(state.inte[s.inte], s.request)] = &s;
    // Searches from level 6 down to the mask, with 1 as the floor. A source at level 0 or 7 is not
    // accepted, and with IFF 3 only levels 6 to 3 are looked at.
    for (u32 level = 6; level >= (w < 1 ? 1u : w) && !chosen; level--)
    {
      chosen = levels[level];
      chosenLevel = level;
    }
  }
  if (!chosen)
  {
    Record(state.interrupt_cache, w);
    return false;
  }

  // The request is cleared on acceptance, or the same interrupt would be entered again once the
  // mask is lowered.
  state.inte[chosen->inte] &= static_cast<u8>(~chosen->request);
  u32& xsp = s_commonRegs[REG_XSP];
  xsp -= 4;
  // PC is pushed first and the status word ends up at the lower address. The status must go out
  // before its mask is raised below, so that the stacked copy holds the old level.
  BusWrite32(xsp, s_pc);
  xsp -= 2;
  BusWrite16(xsp, s_status);
  // The mask becomes one above the accepted level: level 3 sets IFF 4, so just levels 4 and up can
  // interrupt the handler, and level 6 sets 7, which shuts out both interrupts and micro-DMA.
  s_status = static_cast<u16>((s_status & ~SR_IFF_MASK) | ((chosenLevel + 1) << SR_IFF_SHIFT));
  // Entries are four bytes each in the table at 0xFFFF00, so vector 0x40 is read from 0xFFFF40.
  s_pc = BusRead32(0xFFFF00u | chosen->vector) & ADDRESS_MASK;
  s_halted = 0;
  return true;
}

u32 TMP95C061::RunStep()
{
  State& s = state;
  u32 states = 0;
  // The flag lasts for one step, which lets the instruction after EI or RETI run before requests
  // are looked at again.
  if (s.skip_interrupt_check)
    s.skip_interrupt_check = false;
  else if (!Matches(s.interrupt_cache, EffectiveIff()) && EvaluateInterrupts())
    states = INTERRUPT_ENTRY_STATES;

  // Tested after the interrupt check, because accepting one ends the halt; the handler's first
  // instruction then runs in this same step.
  if (TLCS900H::s_halted)
  {
    states += HALTED_STEP_STATES;
  }
  else
  {
    states += TLCS900H::Step();
    // One instruction after EI or RETI always runs before an interrupt.
    s.skip_interrupt_check = (TLCS900H::s_opcode & 0xFE) == 0x06;
  }

  TickAD(states);
  // In most steps the states are just added up; the timers' own work waits until an event is due
  // or a timer register is touched.
  m_timer_lag += states;
  if (m_timer_lag >= m_timer_quiet)
    CatchUpTimers();
  for (u32 ch = 0; ch < 2; ch++)
  {
    const SerialChannel& serial = s.serial[ch];
    if (serial.tx_busy || serial.rx_busy || !serial.rx_fifo.empty())
      UpdateSerialChannel(ch, 2ull * states);
  }

  const u8 iff = EffectiveIff();
  // Micro-DMA runs after the peripherals and before the next step's interrupt check, so it gets
  // first claim on a request raised in this step.
  if (iff != 7 && !Matches(s.dma_cache, iff))
  {
    bool transferred = false;
    // At most one channel transfers in a step, the lowest-numbered that can. The decision is
    // recorded only when none did, so further waiting transfers are tried in the next step.
    for (u32 ch = 0; ch < 4 && !transferred; ch++)
      transferred = RunMicroDMA(ch);
    if (transferred)
      states += DMA_TRANSFER_STATES;
    else
      Record(s.dma_cache, iff);
  }
  return states;
}

u32 TMP95C061::SkipQuietHaltedSteps()
{
  // Steps that would only count down: no interrupt or DMA decision to make, no serial frame, and
  // no A/D conversion or timer action within them.
  const State& s = state;
  const u8 iff = EffectiveIff();
  // Both caches must match, or a plain step could enter an interrupt or start a transfer. With IFF
  // 7 micro-DMA is shut out and its cache does not matter.
  if (s.skip_interrupt_check || !Matches(s.interrupt_cache, iff) || (iff != 7 && !Matches(s.dma_cache, iff)))
    return 0;
  for (const SerialChannel& serial : s.serial)
  {
    if (serial.tx_busy || serial.rx_busy || !serial.rx_fifo.empty())
      return 0;
  }
  if (m_timer_lag >= m_timer_quiet)
    return 0;
  // Rounded up, because plain steps also overrun the budget: 20 states left make 3 steps, or 24
  // states, and the budget ends at -4.
  u64 steps = (static_cast<u64>(s.budget) + HALTED_STEP_STATES - 1) / HALTED_STEP_STATES;
  // The -1 leaves the lag below the quiet stretch, so the step that reaches the event runs in
  // full. A stretch of 40 with no lag allows 39 / 8 = 4 steps; the fifth goes through RunStep.
  steps = std::min<u64>(steps, (m_timer_quiet - m_timer_lag - 1) / HALTED_STEP_STATES);
  // Likewise leaves the end of a conversion to RunStep: a countdown of 160 allows 19 steps and
  // stops at 8.
  if (s.ad_countdown > 0)
    steps = std::min<u64>(steps, static_cast<u32>(s.ad_countdown - 1) / HALTED_STEP_STATES);
  // A single step runs as it is, so one-state grants still take the plain path.
  if (steps < 2)
    return 0;
  const u32 skipped = static_cast<u32>(steps) * HALTED_STEP_STATES;
  TickAD(skipped);
  m_timer_lag += skipped;
  return skipped;
}

__attribute__((flatten)) void TMP95C061::Execute(u32 states)
{
  if (state.in_reset)
    return;
  MakeActive();
  // The board may have changed the timers since the last call.
  m_timer_quiet = 0;
  // The last step may overrun, leaving the budget negative. The debt is taken from the next grant,
  // so the long-run rate stays exact.
  state.budget += states;
  while (state.budget > 0)
  {
    const u32 skipped = TLCS900H::s_halted ? SkipQuietHaltedSteps() : 0;
    state.budget -= skipped != 0 ? skipped : RunStep();
  }
  // Leaves no lag behind. DoFields does not store m_timer_lag, so states still waiting here would
  // be missing from a saved state.
  CatchUpTimers();
}

void TMP95C061::SetReset(bool asserted)
{
  if (asserted)
  {
    // Asserting only stops Execute. The reset work happens on release, when the vector is read,
    // and a release without a prior assertion does nothing.
    state.in_reset = true;
    return;
  }
  if (!state.in_reset)
    return;

  // TLCS900H::Reset works on the static registers, so this instance must own them first; otherwise
  // the reset would destroy another instance's context.
  MakeActive();
  ResetRegisters();
  state.in_reset = false;
  state.skip_interrupt_check = false;
  state.budget = 0;
  // The start address is a three-byte little-endian value at 0xFFFF00, read over the bus so that
  // it may come from the window or the board.
  const u32 pc = u32(BusRead8(0xFFFF00)) | (u32(BusRead8(0xFFFF01)) << 8) | (u32(BusRead8(0xFFFF02)) << 16);
  TLCS900H::Reset(pc);
}

void TMP95C061::MakeActive()
{
  if (s_active == this)
  {
    // The board can change the window between calls while this instance stays active, so the page
    // table is rebuilt when any part of it differs.
    if (config.window != m_paged_window || config.window_base != m_paged_base ||
        config.window_size != m_paged_size)
      MapWindow();
    return;
  }
  if (s_active)
  {
    // The outgoing registers must be saved before ours are read in, since both use the same
    // statics.
    std::vector<u8>& out = s_active->saved_context;
    out.assign(TLCS900H::CONTEXT_SIZE, 0);
    StateWrapper sw(out.data(), out.size(), StateWrapper::Mode::Write, 0);
    TLCS900H::WriteContext(sw);
  }
  // Empty when this instance has not yet been switched out; the core's registers are then left as
  // they are.
  if (!saved_context.empty())
  {
    // Our own context, written by WriteContext or checked by DoState: always accepted.
    StateWrapper sw(saved_context.data(), saved_context.size(), StateWrapper::Mode::Read, 0);
    TLCS900H::ReadContext(sw);
  }
  InstallCore(this);
  MapWindow();
  s_active = this;
}

u32 TMP95C061::GetPC() const
{
  // The static PC belongs to the active instance only; another one's must be taken from its saved
  // bytes. With no context saved yet the answer is 0.
  if (s_active == this)
    return TLCS900H::s_pc & ADDRESS_MASK;
  if (saved_context.size() < 4)
    return 0;
  // The context starts with PC, little-endian.
  const u32 pc = u32(saved_context[0]) | (u32(saved_context[1]) << 8) | (u32(saved_context[2]) << 16);
  return pc & ADDRESS_MASK;
}

// ---- save state ---------------------------------------------------------------------------------

namespace {

void DoCache(StateWrapper& sw, TMP95C061::DecisionCache& cache)
{
  sw.DoBytes(cache.inte, sizeof(cache.inte));
  sw.DoBytes(cache.dmav, sizeof(cache.dmav));
  sw.Do(&cache.iff);
  sw.Do(&cache.valid);
}

// The fields after the processor context. A FIFO count above the bound fails the read.
bool DoFields(StateWrapper& sw, TMP95C061::State& s)
{
  // One routine both reads and writes, so the order of these calls is the layout of the saved
  // section. Adding, removing or moving a field makes older states read wrongly unless it is tied
  // to a version.
  sw.Do(&s.in_reset);
  sw.Do(&s.skip_interrupt_check);
  sw.Do(&s.budget);
  sw.DoBytes(s.port_latch, sizeof(s.port_latch));
  sw.DoBytes(s.port_cr, sizeof(s.port_cr));
  sw.DoBytes(s.port_fc, sizeof(s.port_fc));
  sw.Do(&s.trun);
  sw.DoBytes(s.treg, sizeof(s.treg));
  sw.DoBytes(s.uc, sizeof(s.uc));
  sw.DoArray(s.pending, 4);
  sw.Do(&s.t01mod);
  sw.Do(&s.t23mod);
  sw.Do(&s.tffcr);
  sw.Do(&s.trdc);
  sw.Do(&s.tff1);
  sw.Do(&s.tff3);
  sw.DoArray(s.treg16, 4);
  sw.DoArray(s.cap, 4);
  sw.DoArray(s.uc16, 2);
  sw.Do(&s.t4mod);
  sw.Do(&s.t5mod);
  sw.Do(&s.t4ffcr);
  sw.Do(&s.t5ffcr);
  sw.Do(&s.t45cr);
  sw.Do(&s.prescaler);
  sw.Do(&s.pg0reg);
  sw.Do(&s.pg1reg);
  sw.Do(&s.pg01cr);
  sw.Do(&s.wdmod);
  sw.Do(&s.ode);
  for (TMP95C061::SerialChannel& ch : s.serial)
  {
    sw.Do(&ch.mod);
    sw.Do(&ch.cr);
    sw.Do(&ch.brcr);
    sw.Do(&ch.rx_byte);
    sw.Do(&ch.rx_full);
    sw.Do(&ch.tx_byte);
    sw.Do(&ch.tx_busy);
    sw.Do(&ch.tx_countdown);
    u32 count = static_cast<u32>(ch.rx_fifo.size());
    sw.Do(&count);
    if (sw.IsReading())
    {
      // The count is checked before the queue is built, so a damaged value cannot cause a huge
      // allocation.
      if (sw.HasError() || count > TMP95C061::MAX_RX_FIFO)
        return false;
      std::deque<u8> fifo(count);
      for (u8& b : fifo)
        sw.Do(&b);
      ch.rx_fifo = std::move(fifo);
    }
    else
    {
      for (u8 b : ch.rx_fifo)
        sw.Do(&b);
    }
    sw.Do(&ch.rx_busy);
    sw.Do(&ch.rx_countdown);
  }
  sw.DoArray(s.adreg, 4);
  sw.Do(&s.admod);
  sw.Do(&s.ad_countdown);
  sw.DoBytes(s.inte, sizeof(s.inte));
  sw.Do(&s.iimc);
  for (bool& level : s.pin_level)
    sw.Do(&level);
  sw.DoBytes(s.dmav, sizeof(s.dmav));
  DoCache(sw, s.interrupt_cache);
  DoCache(sw, s.dma_cache);
  sw.DoArray(s.dmas, 4);
  sw.DoArray(s.dmad, 4);
  sw.DoArray(s.dmac, 4);
  sw.DoBytes(s.dmam, sizeof(s.dmam));
  sw.DoBytes(s.bcs, sizeof(s.bcs));
  sw.Do(&s.bexcs);
  sw.DoBytes(s.msar, sizeof(s.msar));
  sw.DoBytes(s.mamr, sizeof(s.mamr));
  sw.Do(&s.drefcr);
  sw.Do(&s.dmemcr);
  return !sw.HasError();
}

} // namespace

bool TMP95C061::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("TMP95C061"))
    return false;
  // The processor context is copied from or into the static core, so this instance has to own it
  // in both directions.
  MakeActive();

  u8 context[TLCS900H::CONTEXT_SIZE] = {};
  if (sw.IsWriting())
  {
    StateWrapper contextWriter(context, sizeof(context), StateWrapper::Mode::Write, sw.GetVersion());
    TLCS900H::WriteContext(contextWriter);
    sw.DoBytes(context, sizeof(context));
    return DoFields(sw, state);
  }

  // Everything is read into a copy and taken only when the whole section is sound.
  sw.DoBytes(context, sizeof(context));
  // Starting from a copy means a failure part-way leaves state itself unchanged, and fields that
  // DoFields does not handle keep their current values.
  State loaded = state;
  if (!DoFields(sw, loaded))
    return false;
  // Saves happen between Execute calls, so a saved budget is never positive.
  if (loaded.budget > 0)
  {
    ERROR_LOG("TMP95C061 state has a positive state budget ({}).", loaded.budget);
    return false;
  }
  // Timers catch up at the end of every step and count increments one by one, so a saved count of
  // increments still to apply is never more than an 8-bit counter holds.
  for (u32 timer = 0; timer < 4; timer++)
  {
    if (loaded.pending[timer] > 0xFF)
    {
      ERROR_LOG("TMP95C061 state has timer {} behind by {} counts.", timer, loaded.pending[timer]);
      return false;
    }
  }
  // A serial frame counts down from at most one frame time (under a million states) and overshoots
  // by at most one update's states: a countdown far beyond either is damaged, and counting it down
  // would overflow.
  constexpr s64 MAX_SERIAL_COUNTDOWN = s64{1} << 32;
  for (u32 channel = 0; channel < std::size(loaded.serial); channel++)
  {
    const SerialChannel& ch = loaded.serial[channel];
    for (const s64 countdown : {ch.tx_countdown, ch.rx_countdown})
    {
      if (countdown > MAX_SERIAL_COUNTDOWN || countdown < -MAX_SERIAL_COUNTDOWN)
      {
        ERROR_LOG("TMP95C061 state has serial channel {} counting down {} states.", channel, countdown);
        return false;
      }
    }
  }
  // The context comes after the other checks because reading it writes to the live core. If it is
  // rejected, the loaded peripheral fields are not taken over either.
  StateWrapper contextReader(context, sizeof(context), StateWrapper::Mode::Read, sw.GetVersion());
  if (!TLCS900H::ReadContext(contextReader))
  {
    ERROR_LOG("TMP95C061 state has an invalid processor context.");
    return false;
  }
  state = std::move(loaded);
  return true;
}
