// An HSC board: the H8/3002's memory map, the ring link controller, the DMA controller and the
// slices of states the ring gives the board.
#include "core/arcade/namco_system12/namco_system12_hsc_board.h"

#include "common/log.h"
#include "common/no_coverage.h"

#include <algorithm>
#include <cstring>
#include <utility>

// RunSlice drives everything here: it steps the CPU one instruction at a time and passes the
// states used to AdvancePeripherals, which moves timers, ring words and interrupt requests forward
// by the same amount. Accesses that the page tables do not serve come back through CoreRead and
// CoreWrite into ReadMemory and WriteMemory, where a register write can queue ring words or run a
// whole DMA transfer. Outgoing words leave through the ring_delivery callback, and incoming ones
// wait in receive_queue until enough states have passed. Construction leaves the board held, so
// ReleaseFromReset must come before RunSlice does work, with the hooks already set.
LOG_CHANNEL(NamcoSystem12HSC);

namespace Arcade::Namco
{
namespace
{

constexpr u32 WINDOW_END = 0x010000;
constexpr u32 BOARD_RAM_BASE = 0x010000;
constexpr u32 BOARD_RAM_END = 0x020000;
constexpr u32 REGISTER_WORD_A_FIRST = 0x016014, REGISTER_WORD_A_LAST = 0x016017;
constexpr u32 REGISTER_WORD_B_FIRST = 0x017000, REGISTER_WORD_B_LAST = 0x017003;
constexpr u32 RING_BASE = 0x200000;
constexpr u32 RING_END = 0x202000;
constexpr u32 LINK_A = 0x400000, LINK_A_MIRROR = 0x408000;
constexpr u32 LINK_B = 0x410000;
constexpr u32 LINK_C = 0x418000;
constexpr u32 ONCHIP_BASE = 0xFF0000;
// RING_BASE is a multiple of 0x2000, so the mask turns a bus address into a ring offset (0x201FFF
// becomes 0x1FFF) and also wraps running pointers.
constexpr u32 RING_MASK = 0x1FFF;

constexpr u32 DMAC_FIRST = 0xFF20, DMAC_LAST = 0xFF3F;
constexpr u32 TIMER_FIRST = 0xFF60, TIMER_LAST = 0xFF9F;
constexpr u32 ISCR = 0xFFF4, IER = 0xFFF5, ISR = 0xFFF6, IPRA = 0xFFF8, IPRB = 0xFFF9;
constexpr u32 ONCHIP_RAM_FIRST = 0xFD10;
constexpr u32 ONCHIP_RAM_SIZE = 512;

constexpr u32 TIMER_BATCH_STATES = 128;
constexpr u32 DMA_STATES_PER_UNIT = 4;
constexpr u32 DMA_END_VECTOR = 44;
constexpr u32 XORSHIFT_SEED = 0x9E3779B9u;

constexpr bool InRange(u32 address, u32 first, u32 last)
{
  return address >= first && address <= last;
}

constexpr bool IsInterruptControllerRegister(u32 address)
{
  return address == ISCR || address == IER || address == ISR || address == IPRA || address == IPRB;
}

u32 Address24(const u8* bytes)
{
  return (u32{bytes[0]} << 16) | (u32{bytes[1]} << 8) | bytes[2];
}

void StoreAddress24(u8* bytes, u32 address)
{
  bytes[0] = static_cast<u8>(address >> 16);
  bytes[1] = static_cast<u8>(address >> 8);
  bytes[2] = static_cast<u8>(address);
}

// What the ring buffer and the on-chip RAM hold at power-on: one xorshift32 sequence seeded by the
// cabinet.
using PowerOnPattern = std::array<u8, System12HSCBoard::RING_SIZE + ONCHIP_RAM_SIZE>;
constexpr u8 KEPT_PATTERNS = 8;

NO_COVERAGE void MakePowerOnPattern(u8 cabinet, PowerOnPattern& pattern)
{
  // The multiplier is odd and cabinet + 1 runs from 1 to 256, so the seed cannot be zero. A zero
  // seed would leave xorshift stuck at zero.
  u32 x = static_cast<u32>((cabinet + 1u) * XORSHIFT_SEED);
  for (u8& byte : pattern)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<u8>(x);
  }
}

} // namespace

// The window RAM is borrowed, not owned: it must span at least WINDOW_SIZE bytes and outlive the
// board. The core is allocated once here; later resets wipe it in place.
System12HSCBoard::System12HSCBoard(u8 cabinet_, u8* window_ram_, void* owner_, RingDelivery delivery)
  : cabinet(cabinet_), window_ram(window_ram_), owner(owner_), ring_delivery(delivery), core(new H8Core())
{
  PowerOn();
}

void System12HSCBoard::PowerOn()
{
  // This also wipes the core's callbacks and window pointers, so the core cannot run again until
  // ReleaseFromReset sets them.
  std::memset(static_cast<void*>(core.get()), 0, sizeof(H8Core));
  ClearRunState();
  board_ram.fill(0);
  ninth_bits.fill(0);
  onchip.fill(0);
  held = true;
  // The data windows' page tables are built anew at the release from reset.
  FillPowerOnContent();
}

// The peripherals, DMA controller, link controller and state counts, as a release from reset and
// power-on leave them.
void System12HSCBoard::ClearRunState()
{
  fault_reported = false;
  interrupts = {};
  peripherals.Reset();
  state_balance = 0;
  extra_states = 0;
  timer_states_pending = 0;
  dmac.fill(0);
  dmac_end_flags = 0;
  unsupported_dmac_mode = false;
  link_a.fill(0);
  link_b.fill(0);
  link_c.fill(0);
  receive_pointer = latched_receive_pointer = transmit_address = 0;
  receiver_enabled = false;
  receive_queue.clear();
  transmit_queue.clear();
  receive_states = transmit_states = 0;
}

// The ring buffer, then the on-chip RAM; the patterns of the first cabinet numbers are made once.
void System12HSCBoard::FillPowerOnContent()
{
  // The function-local static is built on the first call and shared by all boards; later power-ons
  // of cabinets 0 to 7 only copy from it.
  static const std::unique_ptr<const std::array<PowerOnPattern, KEPT_PATTERNS>> kept = []() {
    auto patterns = std::make_unique<std::array<PowerOnPattern, KEPT_PATTERNS>>();
    for (u8 c = 0; c < KEPT_PATTERNS; c++)
      MakePowerOnPattern(c, (*patterns)[c]);
    return patterns;
  }();
  std::unique_ptr<PowerOnPattern> own;
  // Higher cabinet numbers have no kept pattern, so theirs is generated again at each power-on and
  // freed on return.
  if (cabinet >= KEPT_PATTERNS)
  {
    own = std::make_unique<PowerOnPattern>();
    MakePowerOnPattern(cabinet, *own);
  }
  const PowerOnPattern& pattern = own ? *own : (*kept)[cabinet];
  std::memcpy(ring_buffer.data(), pattern.data(), RING_SIZE);
  // The RAM part continues the same sequence after the ring's 8192 bytes and fills 0xFD10 to
  // 0xFF0F, ending below the DMA registers at 0xFF20.
  std::memcpy(&onchip[ONCHIP_RAM_FIRST], pattern.data() + RING_SIZE, ONCHIP_RAM_SIZE);
}

// Releasing a board that is already running does nothing, so repeated calls do not restart its
// program. Holding drops the words queued in both directions and closes the receiver, so nothing
// arrives until the program sets its receive pointer again.
void System12HSCBoard::SetHeld(bool hold)
{
  if (!hold)
  {
    if (held)
      ReleaseFromReset();
    return;
  }
  held = true;
  receiver_enabled = false;
  receive_queue.clear();
  transmit_queue.clear();
}

void System12HSCBoard::ReleaseFromReset()
{
  held = false;
  ClearRunState();

  std::memset(static_cast<void*>(core.get()), 0, sizeof(H8Core));
  core->callback_user = this;
  core->read_callback = &CoreRead;
  core->write_callback = &CoreWrite;
  // Instructions are fetched straight from the first 64 KB, without going through the read
  // callback.
  core->fetch_window = window_ram;
  core->fetch_base = 0;
  core->fetch_size = WINDOW_SIZE;
  MapDataWindows();
  // The H8/300H takes its start address from the vector at address 0, so the callbacks and windows
  // have to be in place before Reset.
  core->Reset();
  DEV_LOG("HSC board {} H8/3002 released from reset pc={:06X}", cabinet, core->pc);
}

// An entry left null has no direct pointer, so such accesses take the callbacks. The tables are
// not rebuilt when a hook changes: a window hook installed after the release would miss writes
// that go directly to RAM.
void System12HSCBoard::MapDataWindows()
{
  constexpr u32 PAGE = H8Core::PAGE_SIZE;
  static_assert(WINDOW_END % PAGE == 0 && BOARD_RAM_BASE % PAGE == 0 && BOARD_RAM_END % PAGE == 0 &&
                RING_BASE % PAGE == 0 && RING_END % PAGE == 0);
  // Each register group must sit within one page, because the code below leaves out or marks just
  // the page holding the group's first address.
  static_assert(REGISTER_WORD_A_FIRST / PAGE == REGISTER_WORD_A_LAST / PAGE &&
                REGISTER_WORD_B_FIRST / PAGE == REGISTER_WORD_B_LAST / PAGE);
  static_assert(LINK_A / PAGE == (LINK_A + 7) / PAGE && LINK_A_MIRROR / PAGE == (LINK_A_MIRROR + 7) / PAGE &&
                LINK_B / PAGE == (LINK_B + 15) / PAGE && LINK_C / PAGE == (LINK_C + 7) / PAGE);
  read_pages.fill(nullptr);
  write_pages.fill(nullptr);
  quiet_read_pages.fill(0);
  for (u32 address = 0; address < WINDOW_END; address += PAGE)
  {
    read_pages[address / PAGE] = window_ram + address;
    // With a hook installed, writes need to reach WriteMemory, which stores the byte and then
    // calls the hook.
    if (!window_write_hook)
      write_pages[address / PAGE] = window_ram + address;
  }
  for (u32 address = BOARD_RAM_BASE; address < BOARD_RAM_END; address += PAGE)
  {
    u8* const page = &board_ram[address - BOARD_RAM_BASE];
    read_pages[address / PAGE] = page;
    // These two pages stay unmapped for writing so that register_hook sees the register words.
    // Their other bytes take the slower path too, with the same result.
    if (address / PAGE != REGISTER_WORD_A_FIRST / PAGE && address / PAGE != REGISTER_WORD_B_FIRST / PAGE)
      write_pages[address / PAGE] = page;
  }
  for (u32 address = RING_BASE; address < RING_END; address += PAGE)
  {
    read_pages[address / PAGE] = &ring_buffer[address & RING_MASK];
    quiet_read_pages[address / PAGE] = 1;
  }
  // The on-chip area is not marked, since reading a timer register there brings the timers
  // forward.
  std::fill_n(quiet_read_pages.begin(), BOARD_RAM_END / PAGE, u8{1});
  for (const u32 address : {LINK_A, LINK_A_MIRROR, LINK_B, LINK_C})
    quiet_read_pages[address / PAGE] = 1;
  core->read_pages = read_pages.data();
  core->write_pages = write_pages.data();
  core->quiet_read_pages = quiet_read_pages.data();
}

// The address is cut to the 24-bit bus. The result is true even for unmapped addresses, which read
// as 0xFF, so a stray access does not stop the core.
bool System12HSCBoard::CoreRead(void* user, u32 address, u8* value)
{
  *value = static_cast<System12HSCBoard*>(user)->ReadMemory(address & 0xFFFFFF);
  return true;
}

bool System12HSCBoard::CoreWrite(void* user, u32 address, u8 value)
{
  static_cast<System12HSCBoard*>(user)->WriteMemory(address & 0xFFFFFF, value);
  return true;
}

// -----------------------------------------------------------------------------------------------
// Memory map
// -----------------------------------------------------------------------------------------------

u8 System12HSCBoard::ReadMemory(u32 address)
{
  if (address < WINDOW_END)
    return window_ram[address];
  if (address < BOARD_RAM_END)
    return board_ram[address - BOARD_RAM_BASE];
  if (address >= RING_BASE && address < RING_END)
    return ring_buffer[address & RING_MASK];
  if (InRange(address, LINK_A, LINK_A + 7) || InRange(address, LINK_A_MIRROR, LINK_A_MIRROR + 7) ||
      InRange(address, LINK_B, LINK_B + 15) || InRange(address, LINK_C, LINK_C + 7))
  {
    return ReadLinkRegister(address);
  }
  if (address >= ONCHIP_BASE)
    return ReadInternal(address & 0xFFFF);
  return 0xFF;
}

void System12HSCBoard::WriteMemory(u32 address, u8 value)
{
  if (address < WINDOW_END)
  {
    window_ram[address] = value;
    if (window_write_hook)
      window_write_hook(window_write_context, address, value);
    return;
  }
  if (address < BOARD_RAM_END)
  {
    board_ram[address - BOARD_RAM_BASE] = value;
    if ((InRange(address, REGISTER_WORD_A_FIRST, REGISTER_WORD_A_LAST) ||
         InRange(address, REGISTER_WORD_B_FIRST, REGISTER_WORD_B_LAST)) &&
        register_hook)
    {
      // The hook gets an offset within 8 KB with the two bytes of each word swapped: a write to
      // 0x016014 arrives as 0x0015, one to 0x017001 as 0x1000.
      register_hook(register_context, (address & 0x1FFF) ^ 1, value);
    }
    return;
  }
  if (address >= RING_BASE && address < RING_END)
  {
    ring_buffer[address & RING_MASK] = value;
    // A CPU or DMA write takes its ninth bit from bit 1 of the even byte of the second link A
    // register. The program therefore sets that bit before writing the byte that ends a frame.
    ninth_bits[address & RING_MASK] = static_cast<u8>((link_a[1] >> 9) & 1);
    return;
  }
  if (InRange(address, LINK_A, LINK_A + 7) || InRange(address, LINK_A_MIRROR, LINK_A_MIRROR + 7) ||
      InRange(address, LINK_B, LINK_B + 15) || InRange(address, LINK_C, LINK_C + 7))
  {
    WriteLinkRegister(address, value);
    return;
  }
  if (address >= ONCHIP_BASE)
    WriteInternal(address & 0xFFFF, value);
}

// -----------------------------------------------------------------------------------------------
// Link registers: 16-bit, the even address the high byte
// -----------------------------------------------------------------------------------------------

u8 System12HSCBoard::ReadLinkRegister(u32 address) const
{
  const bool low = (address & 1) != 0;
  const u32 index = (address & 0xF) >> 1;
  u16 value;
  if ((address & 0xFF0000) == LINK_B)
  {
    if (index == 2)
    {
      // The even byte reports the words still to send over all queued jobs, capped to fit: three
      // jobs of 100 words read as 255, not 300. It reaches 0 when the queue has drained.
      u64 remaining = 0;
      for (const TransmitJob& job : transmit_queue)
        remaining += job.remaining;
      return low ? 0 : static_cast<u8>(std::min<u64>(remaining, 255));
    }
    // This is the address last programmed, in the byte order it was written. It does not move as
    // words go out, since each job advances its own copy.
    if (index == 3)
      return low ? static_cast<u8>(transmit_address >> 8) : static_cast<u8>(transmit_address);
    value = link_b[index];
  }
  else if ((address & 0xFF8000) == LINK_C)
  {
    value = link_c[index & 3];
  }
  else
  {
    // Software sees the latched pointer, which moves at frame ends, and not the running one, so a
    // partly received frame does not show.
    if ((index & 3) == 3)
      return low ? static_cast<u8>(latched_receive_pointer >> 8) : static_cast<u8>(latched_receive_pointer);
    value = link_a[index & 3];
  }
  return low ? static_cast<u8>(value) : static_cast<u8>(value >> 8);
}

void System12HSCBoard::WriteLinkRegister(u32 address, u8 value)
{
  const bool low = (address & 1) != 0;
  const u32 index = (address & 0xF) >> 1;
  const auto store = [low, value](u16& reg) {
    reg = low ? static_cast<u16>((reg & 0xFF00) | value) : static_cast<u16>((reg & 0x00FF) | (value << 8));
  };
  // The pointer registers hold a little-endian 13-bit address: the even byte low, the odd high.
  const auto pointer = [](u16 reg) { return static_cast<u16>(((reg & 0x1F) << 8) | (reg >> 8)); };
  if ((address & 0xFF0000) == LINK_B)
  {
    store(link_b[index]);
    // Writing the count starts a job, and the job copies transmit_address at that moment, so the
    // address has to be written first. A zero count must not be queued: Transmit decrements before
    // it tests, and the count would wrap.
    if (index == 2 && !low && value != 0)
      QueueTransmit(value);
    else if (index == 3)
      transmit_address = pointer(link_b[3]);
    return;
  }
  if ((address & 0xFF8000) == LINK_C)
  {
    store(link_c[index & 3]);
    return;
  }
  store(link_a[index & 3]);
  if ((index & 3) == 3)
  {
    // Either byte takes effect at once, moves both pointers and opens the receiver. A program that
    // writes the bytes in separate instructions runs briefly with a half-updated pointer.
    receive_pointer = latched_receive_pointer = pointer(link_a[3]);
    receiver_enabled = true;
  }
}

// Out of line: the queue's growth would cost every link register write a full prologue.
NEVER_INLINE void System12HSCBoard::QueueTransmit(u32 words)
{
  transmit_queue.push_back({transmit_address, words});
}

void System12HSCBoard::Receive(std::span<const u16> words)
{
  if (!receiver_enabled)
    return;
  // Word by word: a range insert costs more for the one or two words a batch usually holds.
  for (const u16 word : words)
    receive_queue.push_back(word);
}

// -----------------------------------------------------------------------------------------------
// On-chip registers
// -----------------------------------------------------------------------------------------------

u8 System12HSCBoard::ReadInternal(u32 address)
{
  address &= 0xFFFF;
  if (InRange(address, DMAC_FIRST, DMAC_LAST))
    return dmac[address - DMAC_FIRST];
  if (IsInterruptControllerRegister(address))
    return HSCOnChipPeripherals::ReadInterruptController(interrupts, address);
  // Timer states are gathered in batches, so those still pending are applied first; otherwise a
  // counter could read up to 127 states behind.
  if (InRange(address, TIMER_FIRST, TIMER_LAST))
    peripherals.AdvanceTimers(std::exchange(timer_states_pending, 0));
  u8 value;
  return peripherals.Read(address, &value) ? value : onchip[address];
}

void System12HSCBoard::WriteInternal(u32 address, u8 value)
{
  address &= 0xFFFF;
  if (InRange(address, DMAC_FIRST, DMAC_LAST))
  {
    WriteDMAC(address, value);
    return;
  }
  if (IsInterruptControllerRegister(address))
  {
    HSCOnChipPeripherals::WriteInterruptController(interrupts, address, value);
    return;
  }
  if (InRange(address, TIMER_FIRST, TIMER_LAST))
  {
    // The gathered states are counted under the old settings, and the requests they raise are
    // collected before the write can change the registers.
    peripherals.AdvanceTimers(std::exchange(timer_states_pending, 0));
    peripherals.TakeRequests(interrupts);
  }
  if (!peripherals.Write(address, value))
    onchip[address] = value;
}

// -----------------------------------------------------------------------------------------------
// DMA controller: full-address normal mode with auto-request in burst, done inside the write
// -----------------------------------------------------------------------------------------------

void System12HSCBoard::WriteDMAC(u32 address, u8 value)
{
  const u32 offset = address - DMAC_FIRST;
  dmac[offset] = value;
  // Offsets 7 and 15 are a channel's two control bytes. A write to either checks for a start, so
  // the order in which software sets the two enable bits does not matter.
  if ((offset & 7) == 7)
    RunDMAChannel(offset >> 4);
}

void System12HSCBoard::RunDMAChannel(u32 channel)
{
  u8* regs = &dmac[channel * 16];
  const u8 control_a = regs[7];
  const u8 control_b = regs[15];
  if (!(control_a & 0x80) || !(control_b & 0x80))
    return;
  if ((control_a & 7) != 6 || (control_b & 7) != 0)
  {
    // The flag records the refusal while the registers keep their values; no data moves and no end
    // interrupt is raised.
    unsupported_dmac_mode = true;
    if (!fault_reported)
    {
      fault_reported = true;
      ERROR_LOG("HSC board {} programmed an unsupported DMAC mode at pc={:06X}", cabinet, core->pc & 0xFFFFFF);
    }
    return;
  }
  // A count of 0 stands for 65536 units, the full range of the 16-bit counter.
  const u32 count = ((u32{regs[4]} << 8) | regs[5]) ? ((u32{regs[4]} << 8) | regs[5]) : 0x10000;
  const u32 unit = (control_a & 0x40) ? 2 : 1;
  // Bit 4 clear keeps the address fixed; otherwise bit 5 chooses down over up. With word units the
  // step is 2, so a control byte holding 0x30 gives -2.
  const auto step = [unit](u8 control) -> s32 {
    if (!(control & 0x10))
      return 0;
    return (control & 0x20) ? -static_cast<s32>(unit) : static_cast<s32>(unit);
  };
  const s32 source_step = step(control_a), destination_step = step(control_b);
  u32 source = Address24(&regs[1]);
  u32 destination = Address24(&regs[9]);
  for (u32 i = 0; i < count; i++)
  {
    for (u32 b = 0; b < unit; b++)
      WriteMemory((destination + b) & 0xFFFFFF, ReadMemory((source + b) & 0xFFFFFF));
    source = (source + source_step) & 0xFFFFFF;
    destination = (destination + destination_step) & 0xFFFFFF;
  }
  // The registers are left as after a finished transfer: addresses advanced, count zero and the
  // enable bit of control A clear, so a later write to a control byte does not start the transfer
  // again.
  StoreAddress24(&regs[1], source);
  StoreAddress24(&regs[9], destination);
  regs[4] = regs[5] = 0;
  regs[7] = static_cast<u8>(control_a & 0x7E);
  if (control_a & 0x08)
    dmac_end_flags |= (channel == 0) ? 1u : 4u;
  // The copy happens inside one CPU write, so its time is charged afterwards: 16 units add 64
  // states to the instruction.
  extra_states += count * DMA_STATES_PER_UNIT;
}

// -----------------------------------------------------------------------------------------------
// Time
// -----------------------------------------------------------------------------------------------

void System12HSCBoard::Transmit()
{
  std::array<u16, WORD_BATCH> batch;
  u32 batched = 0;
  // Each word costs 64 states and the remainder carries over: 150 states send two words and leave
  // 22. Words are grouped so that the callback runs once per batch, not once per word.
  while (transmit_states >= STATES_PER_WORD && !transmit_queue.empty())
  {
    transmit_states -= STATES_PER_WORD;
    TransmitJob& job = transmit_queue.front();
    const u32 at = job.address & RING_MASK;
    batch[batched++] = static_cast<u16>((ninth_bits[at] << 8) | ring_buffer[at]);
    job.address++;
    // The front job is popped as soon as it is spent, so the reference to it must not be used past
    // this point.
    if (--job.remaining == 0)
      transmit_queue.pop_front();
    if (batched == WORD_BATCH)
    {
      ring_delivery(owner, *this, std::span<const u16>(batch.data(), batched));
      batched = 0;
    }
  }
  if (batched != 0)
    ring_delivery(owner, *this, std::span<const u16>(batch.data(), batched));
}

void System12HSCBoard::ReceiveWords()
{
  while (receive_states >= STATES_PER_WORD && !receive_queue.empty())
  {
    receive_states -= STATES_PER_WORD;
    const u16 word = receive_queue.front();
    receive_queue.pop_front();
    // The buffer is written directly because the ninth bit comes with the word here, not from the
    // link register that WriteMemory consults.
    ring_buffer[receive_pointer] = static_cast<u8>(word);
    ninth_bits[receive_pointer] = static_cast<u8>((word >> 8) & 1);
    receive_pointer = (receive_pointer + 1) & RING_MASK;
    if (!(word & 0x100))
      continue;
    // End of frame: IRQ0, edge-triggered only while its input is low.
    latched_receive_pointer = receive_pointer;
    if (!(interrupts.iscr & 1) || !(interrupts.irq_levels & 1))
      interrupts.isr |= 1;
    interrupts.irq_levels &= static_cast<u8>(~1u);
    HSCOnChipPeripherals::DeriveIRQPending(interrupts);
  }
}

// Called after each instruction and each interrupt entry. Device time moves first and requests are
// collected last, so an interrupt raised by these states is pending when RunSlice checks.
void System12HSCBoard::AdvancePeripherals(u32 states)
{
  timer_states_pending += states;
  if (timer_states_pending >= TIMER_BATCH_STATES)
    peripherals.AdvanceTimers(std::exchange(timer_states_pending, 0));
  peripherals.Advance(states);
  // With nothing queued a direction's states stay 0; a word moves every 64 states.
  if (transmit_queue.empty())
    transmit_states = 0;
  else if ((transmit_states += states) >= STATES_PER_WORD)
    Transmit();
  if (receive_queue.empty())
    receive_states = 0;
  else if ((receive_states += states) >= STATES_PER_WORD)
    ReceiveWords();
  peripherals.TakeRequests(interrupts);
  if (dmac_end_flags & 0xF)
  {
    interrupts.pending |= u64{dmac_end_flags & 0xF} << DMA_END_VECTOR;
    dmac_end_flags = 0;
  }
}

void System12HSCBoard::ServiceInterrupt()
{
  // Zero means that nothing was accepted, for instance because the CCR masks it; the request stays
  // pending and is tried again after the next instruction. The states of an accepted entry also
  // advance the devices and are charged to the slice.
  const u32 states = peripherals.EnterInterrupt(*core, interrupts);
  if (states == 0)
    return;
  AdvancePeripherals(states);
  state_balance -= states;
}

void System12HSCBoard::ReportFault(u32 pc)
{
  // The unsupported DMA message shares this flag, so at most one of the two is logged between
  // resets.
  if (fault_reported)
    return;
  fault_reported = true;
  NAMED_FUNCTION_LOG(LOGLEVEL::Error, "Run", "HSC board {} H8/3002 fault error={} line={} pc={:06X} opcode={:04X}",
                     cabinet, core->error_code, core->error_line, pc & 0xFFFFFF, core->ir);
}

void System12HSCBoard::RunSlice(u32 states)
{
  if (held || core->error_code != H8Core::None)
    return;
  // The balance may end below zero, as instructions are not split. If a slice of 100 ends at -6,
  // the next one of 100 runs 94.
  state_balance += std::min(states, MAX_SLICE);
  while (state_balance > 0 && !held)
  {
    extra_states = 0;
    // Step moves the program counter, so the address of the instruction is kept for the fault
    // message.
    const u32 pc = core->pc;
    core->Step();
    if (core->error_code != H8Core::None)
    {
      ReportFault(pc);
      return;
    }
    // A step that reports no states is charged 2, so the balance always falls and the loop ends.
    u32 used = (static_cast<s32>(core->states) <= 0) ? 2 : core->states;
    used += extra_states;
    AdvancePeripherals(used);
    state_balance -= used;
    if (interrupts.pending != 0)
      ServiceInterrupt();
  }
}

} // namespace Arcade::Namco
