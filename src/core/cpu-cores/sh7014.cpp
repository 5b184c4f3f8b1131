// SH7014 device: memory map, routing of every load and store, the core's bus,
// lazy time-keeping of the peripherals, reset and save state.

#include "core/cpu-cores/sh7014.h"

#include "common/state_wrapper.h"

#include <algorithm>
#include <cstdint>

namespace Arcade {

namespace {

constexpr u32 REG_8740 = 0xFFFF8740;
constexpr u32 REG_8741 = 0xFFFF8741;
// Bits of the 0xFFFF8741 byte that are stored. The mask is applied on both write and read, so
// writing 0xFF reads back as 0x1F.
constexpr u32 REG_8741_MASK = 0x1F;
constexpr u32 POWER_ON_VECTOR = 0;
// Each vector is a pair of big-endian longwords, the start PC and then the stack pointer. Power-on
// uses addresses 0 and 4, manual reset uses 8 and 12.
constexpr u32 MANUAL_RESET_VECTOR = 8;
// Sets the four interrupt mask bits of SR, so the core starts at mask level 15 with T, S, Q and M
// clear.
constexpr u32 RESET_SR = 0xF0;

// Builds the value byte by byte, so it works at any alignment and on any host byte order: the
// bytes 12 34 with size 2 give 0x1234. Size must not exceed 4, or the leading bytes are shifted
// out.
u32 LoadBE(const u8* p, u32 size)
{
  u32 value = 0;
  for (u32 i = 0; i < size; i++)
    value = (value << 8) | p[i];
  return value;
}

// Inverse of LoadBE. For size 2 and value 0x1234 the first shift is 8 and stores 0x12, the second
// is 0 and stores 0x34. Higher bits of the value are ignored.
void StoreBE(u8* p, u32 size, u32 value)
{
  for (u32 i = 0; i < size; i++)
    p[i] = static_cast<u8>(value >> (8 * (size - 1 - i)));
}

} // namespace

// -----------------------------------------------------------------------------------------------
// Construction and reset
// -----------------------------------------------------------------------------------------------

void SH7014::Initialize()
{
  area0.fill(0);
  area1.fill(0);
  onchip_ram.fill(0);
  serial_cycles_per_byte = DEFAULT_CYCLES_PER_BYTE;
  serial_byte_rate = 0;
  serial_fraction = 0;
  // The external bus and both callbacks are dropped here, so the owner has to install them after
  // Initialize, not before.
  external_bus = {};
  transmit_callback = nullptr;
  transmit_user = nullptr;
  port_b_callback = nullptr;
  port_b_user = nullptr;
  owed_cycles = 0;
  next_event = 0;
  m_busy = false;
  m_recompute_deferred = false;
  m_executing = false;
  m_cycle_mark = 0;
  m_budget = 0;

  // The core clears its windows when it takes the bus, so the three windows can only be filled in
  // afterwards. They point into this object's own arrays, which must therefore stay at the same
  // address.
  cpu.Initialize(MakeCPUBus());
  cpu.windows[0] = {AREA0_BASE, AREA0_SIZE, area0.data()};
  cpu.windows[1] = {AREA1_BASE, AREA1_SIZE, area1.data()};
  cpu.windows[2] = {ONCHIP_RAM_BASE, ONCHIP_RAM_SIZE, onchip_ram.data()};

  ResetPeripherals();
  // The core's presented request stays as the core was constructed: all clear.
}

// Puts the registers at their reset values. Memory contents, the serial byte timing, the external
// bus and the callbacks are left alone, which lets Reset use this on a running device.
void SH7014::ResetPeripherals()
{
  m_reg_8741 = 0;

  m_sci = {};
  m_sci.brr = 0xFF;
  m_sci.tdr = 0xFF;
  m_sci.ssr = 0x84;
  m_sci.shift = 0xFF;

  m_dmaor = 0;
  for (DMAChannel& ch : m_dma)
  {
    // This also forgets the dreq level, so a line still held by the owner counts as released until
    // SetDMARequest is called again. The idle marker is NO_REQUEST, the value AdvancePeripherals
    // and SetDMARequest compare against.
    ch = {};
    ch.pending = NO_REQUEST;
  }

  m_tsyr = 0;
  for (TimerChannel& t : m_timer)
  {
    t = {};
    t.tsr = 0x80;
  }

  m_request_flags.fill(false);
  m_bsc = {};
  m_bsc.bcr2 = 0xFFFF;
  m_bsc.wcr1 = 0xFFFF;
  m_bsc.wcr2 = 0x000F;
  m_ports = {};
  port_f_input = 0;
  m_intc = {};
}

void SH7014::Reset(bool power_on)
{
  // Cycles already executed belong to the old register values. Left owed, they would be charged to
  // the freshly reset peripherals on the next sync.
  ApplyOwedCycles();
  m_recompute_deferred = false;
  // A distance of zero makes the next executed instruction end in Run, which works out the real
  // distance from the reset registers.
  SetNextEvent(0);

  ResetPeripherals();
  // Runs after the peripherals are cleared, so that the interrupt state is derived from the reset
  // flags and priorities and not from the old ones.
  UpdateInterrupts();

  cpu.R = {};
  cpu.PC = cpu.PR = cpu.GBR = cpu.VBR = cpu.MACH = cpu.MACL = 0;
  cpu.SR = RESET_SR;
  cpu.delayed_branch_pending = false;
  cpu.in_delay_slot = false;
  cpu.sleeping = false;
  cpu.illegal_logged = false;

  const u32 vector = power_on ? POWER_ON_VECTOR : MANUAL_RESET_VECTOR;
  // The vector is fetched through the core's normal read path, so the memory holding it must be
  // filled before Reset is called.
  cpu.PC = cpu.ReadMemory32(vector);
  cpu.R[15] = cpu.ReadMemory32(vector + 4);
}

// -----------------------------------------------------------------------------------------------
// Time-keeping
// -----------------------------------------------------------------------------------------------

void SH7014::ApplyOwedCycles()
{
  if (m_executing)
  {
    owed_cycles += cpu.cycle_count - m_cycle_mark;
    m_cycle_mark = cpu.cycle_count;
  }
  if (owed_cycles == 0)
    return;
  // While this is set, a register access made from inside AdvancePeripherals neither starts a
  // nested advance nor sets the event distance. It only leaves a note in m_recompute_deferred.
  m_busy = true;
  // Owed cycles stay below the next event, which is capped far below 2^32; a larger value can
  // only come from outside and is clamped rather than wrapped.
  AdvancePeripherals(static_cast<u32>(std::min<u64>(owed_cycles, UINT32_MAX)));
  m_busy = false;
  owed_cycles = 0;
}

void SH7014::SyncPeripherals()
{
  if (m_busy)
    return;
  ApplyOwedCycles();
  // A register write during the advance may have changed what the next event is, so the distance
  // becomes zero and the next step goes through Run.
  SetNextEvent(m_recompute_deferred ? 0 : CyclesToNextEvent());
  m_recompute_deferred = false;
}

// During Execute the core stops after the instruction that reaches the event.
void SH7014::SetNextEvent(u64 distance)
{
  next_event = distance;
  if (m_executing)
    cpu.cycle_limit = std::min(m_budget, m_cycle_mark + (next_event > owed_cycles ? next_event - owed_cycles : 0));
}

// Applies the owed cycles first and the new ones second, as two separate advances, so the
// peripherals see time in order. Returns the distance to the next event, or zero if a register was
// written during the second advance.
u64 SH7014::Run(u32 cycles)
{
  ApplyOwedCycles();
  m_busy = true;
  m_recompute_deferred = false;
  AdvancePeripherals(cycles);
  m_busy = false;
  SetNextEvent(m_recompute_deferred ? 0 : CyclesToNextEvent());
  m_recompute_deferred = false;
  return next_event;
}

// Runs the core in stretches that end at the next peripheral event or at the budget. A budget of
// zero executes nothing, and the last instruction may overshoot a nonzero one. Cycles that reach
// no event stay in owed_cycles and carry over into the next call.
void SH7014::Execute(u32 budget)
{
  m_executing = true;
  m_budget = budget;
  m_cycle_mark = 0;
  cpu.cycle_count = 0;
  // The distance left by the previous call still holds, but the core's count has restarted at
  // zero, so the limit has to be worked out again.
  SetNextEvent(next_event);
  while (cpu.cycle_count < budget)
  {
    const u32 cycles = cpu.Run();
    // Owed up to the last instruction, then that instruction as a single step would see it.
    owed_cycles += cpu.cycle_count - cycles - m_cycle_mark;
    m_cycle_mark = cpu.cycle_count;
    // With the event 10 cycles away and instructions of 4 cycles, the core stops at 12 and returns
    // 4. Owed becomes 8, and 8 + 4 reaches 10, so Run advances the peripherals by 8 and then by 4.
    // If the budget ends the stretch earlier, the cycles are only added to the debt.
    if (owed_cycles + cycles < next_event)
    {
      owed_cycles += cycles;
      SetNextEvent(next_event);
    }
    else
    {
      Run(cycles);
    }
  }
  m_executing = false;
}

void SH7014::AdvancePeripherals(u32 cycles)
{
  if (AnyTimerStarted())
    AdvanceTimers(cycles);
  AdvanceSerial(cycles);
  // Tested after the timers and the serial port have advanced, so a request they leave pending is
  // picked up in the same call.
  if (m_dma[0].pending != NO_REQUEST || m_dma[1].pending != NO_REQUEST)
    AdvanceDMA(cycles);
}

u64 SH7014::CyclesToNextEvent() const
{
  // The nearest event of any unit wins. MAX_EVENT_DISTANCE bounds the result when no unit has
  // anything due, which also bounds how far owed_cycles can grow.
  return std::min({MAX_EVENT_DISTANCE, TimerCyclesToNextEvent(), SerialCyclesToNextEvent(), DMACyclesToNextEvent()});
}

// Any register write may move the next event. Instead of working out how, this sets the distance
// to zero, so that the writing instruction is the last of its stretch and Run recomputes
// everything.
void SH7014::AfterRegisterWrite()
{
  if (m_busy)
    m_recompute_deferred = true;
  else
    SetNextEvent(0);
}

void SH7014::SetDMARequest(u32 channel, bool asserted)
{
  if (channel >= NUM_DMA_CHANNELS)
    return;
  // Time up to now is settled first, so that earlier cycles are not taken off the countdown of a
  // request that starts here.
  SyncPeripherals();

  DMAChannel& ch = m_dma[channel];
  ch.dreq = asserted;
  if (asserted)
  {
    // A request starts only if the channel is enabled, bits 8 to 11 of chcr select the DREQ source
    // and nothing is pending. Asserting the line again therefore does not restart a running
    // countdown. The level itself is recorded in every case.
    if (DMAEnabled(channel) && ((ch.chcr >> 8) & 0xF) == REQUEST_DREQ && ch.pending == NO_REQUEST)
    {
      ch.pending = REQUEST_DREQ;
      ch.countdown = 2;
    }
  }
  else if (ch.pending == REQUEST_DREQ)
  {
    ch.pending = NO_REQUEST;
    ch.countdown = 0;
  }
  AfterRegisterWrite();
}

// -----------------------------------------------------------------------------------------------
// Routing
// -----------------------------------------------------------------------------------------------

u8* SH7014::DirectMemory(u32 address, u32 size)
{
  if (address <= AREA0_SIZE - size)
    return &area0[address];
  if (address >= AREA1_BASE && address - AREA1_BASE <= AREA1_SIZE - size)
    return &area1[address - AREA1_BASE];
  if (address >= ONCHIP_RAM_BASE && address - ONCHIP_RAM_BASE <= ONCHIP_RAM_SIZE - size)
    return &onchip_ram[address - ONCHIP_RAM_BASE];
  return nullptr;
}

bool SH7014::TouchesRegisterWindow(u32 address, u32 size)
{
  // The lower bound is widened by size - 1 so that an access starting just below the window but
  // reaching into it counts: a 4-byte access may start 3 bytes early.
  return address >= REGISTER_WINDOW_START - (size - 1) && address <= REGISTER_WINDOW_END;
}

bool SH7014::ReadInternal8(u32 address, u8* value)
{
  if (address < AREA0_BASE + AREA0_SIZE)
  {
    *value = area0[address];
    return true;
  }
  if (address >= AREA1_BASE && address - AREA1_BASE < AREA1_SIZE)
  {
    *value = area1[address - AREA1_BASE];
    return true;
  }
  if (ReadOnChip8(address, value))
    return true;
  if (address == REG_8740)
  {
    *value = 0;
    return true;
  }
  if (address == REG_8741)
  {
    *value = static_cast<u8>(m_reg_8741 & REG_8741_MASK);
    return true;
  }
  // Has no upper bound, so it relies on the RAM reaching the top of the 32-bit address space. The
  // register checks come first because they are the more specific ones.
  if (address >= ONCHIP_RAM_BASE)
  {
    *value = onchip_ram[address - ONCHIP_RAM_BASE];
    return true;
  }
  return false;
}

bool SH7014::WriteInternal8(u32 address, u8 value)
{
  if (address < AREA0_BASE + AREA0_SIZE)
  {
    area0[address] = value;
    return true;
  }
  if (address >= AREA1_BASE && address - AREA1_BASE < AREA1_SIZE)
  {
    area1[address - AREA1_BASE] = value;
    return true;
  }
  if (WriteOnChip8(address, value))
    return true;
  if (address == REG_8740)
    return true;
  if (address == REG_8741)
  {
    m_reg_8741 = value & REG_8741_MASK;
    return true;
  }
  if (address >= ONCHIP_RAM_BASE)
  {
    onchip_ram[address - ONCHIP_RAM_BASE] = value;
    return true;
  }
  return false;
}

u8 SH7014::Read8(u32 address)
{
  u8 value;
  if (ReadInternal8(address, &value))
    return value;
  // Only addresses that nothing internal claims get here. Without a handler the read gives all
  // ones.
  return external_bus.read8 ? external_bus.read8(address) : u8{0xFF};
}

void SH7014::Write8(u32 address, u8 value)
{
  if (!WriteInternal8(address, value) && external_bus.write8)
    external_bus.write8(address, value);
}

u16 SH7014::ExternalRead16(u32 address)
{
  // A 16-bit handler is preferred. Without one the halfword is put together from two byte reads,
  // high byte at the lower address, and each byte is 0xFF if there is no byte handler either.
  if (external_bus.read16)
    return external_bus.read16(address);
  const u8 hi = external_bus.read8 ? external_bus.read8(address) : u8{0xFF};
  const u8 lo = external_bus.read8 ? external_bus.read8(address + 1) : u8{0xFF};
  return static_cast<u16>((hi << 8) | lo);
}

u32 SH7014::ExternalRead32(u32 address)
{
  if (external_bus.read32)
    return external_bus.read32(address);
  return (u32{ExternalRead16(address)} << 16) | ExternalRead16(address + 2);
}

void SH7014::ExternalWrite16(u32 address, u16 value)
{
  if (external_bus.write16)
  {
    external_bus.write16(address, value);
    return;
  }
  if (external_bus.write8)
  {
    external_bus.write8(address, static_cast<u8>(value >> 8));
    external_bus.write8(address + 1, static_cast<u8>(value));
  }
}

void SH7014::ExternalWrite32(u32 address, u32 value)
{
  if (external_bus.write32)
  {
    external_bus.write32(address, value);
    return;
  }
  ExternalWrite16(address, static_cast<u16>(value >> 16));
  ExternalWrite16(address + 2, static_cast<u16>(value));
}

u16 SH7014::ReadBus16(u32 address)
{
  if (const u8* p = DirectMemory(address, 2))
    return static_cast<u16>(LoadBE(p, 2));

  u16 value;
  // Aligned register halfwords are read in one go. Odd addresses and registers without a halfword
  // case fall through to the byte loop.
  if ((address & 1) == 0 && ReadRegister16(address, &value))
    return value;

  u8 bytes[2];
  for (u32 i = 0; i < 2; i++)
  {
    // If either byte is not internal, the whole halfword is read from the external bus, never a
    // mix of the two.
    if (!ReadInternal8(address + i, &bytes[i]))
      return ExternalRead16(address);
  }
  return static_cast<u16>((bytes[0] << 8) | bytes[1]);
}

u32 SH7014::ReadBus32(u32 address)
{
  if (const u8* p = DirectMemory(address, 4))
    return LoadBE(p, 4);

  u32 value = 0;
  // There is no 32-bit register path: outside plain memory a longword is made of four byte reads,
  // most significant first.
  for (u32 i = 0; i < 4; i++)
  {
    u8 byte;
    if (!ReadInternal8(address + i, &byte))
      return ExternalRead32(address);
    value = (value << 8) | byte;
  }
  return value;
}

void SH7014::WriteBus16(u32 address, u16 value)
{
  if (u8* p = DirectMemory(address, 2))
  {
    StoreBE(p, 2, value);
    return;
  }
  // Handing over the full halfword lets a register change once, where the byte loop would write it
  // twice with a half-merged value in between.
  if ((address & 1) == 0 && WriteRegister16(address, value))
    return;

  for (u32 i = 0; i < 2; i++)
  {
    if (!WriteInternal8(address + i, static_cast<u8>(value >> (8 * (1 - i)))))
    {
      ExternalWrite16(address, value);
      return;
    }
  }
}

void SH7014::WriteBus32(u32 address, u32 value)
{
  if (u8* p = DirectMemory(address, 4))
  {
    StoreBE(p, 4, value);
    return;
  }

  for (u32 i = 0; i < 4; i++)
  {
    if (!WriteInternal8(address + i, static_cast<u8>(value >> (8 * (3 - i)))))
    {
      ExternalWrite32(address, value);
      return;
    }
  }
}

template<typename T>
T SH7014::ReadFromCPU(u32 address)
{
  // Peripherals lag behind the core, so they are caught up before a register is read. Accesses
  // outside the register window skip this and leave the cycles owed.
  if (TouchesRegisterWindow(address, sizeof(T)))
    SyncPeripherals();
  if constexpr (sizeof(T) == 1)
    return Read8(address);
  else if constexpr (sizeof(T) == 2)
    return ReadBus16(address);
  else
    return ReadBus32(address);
}

template<typename T>
void SH7014::WriteFromCPU(u32 address, T value)
{
  const bool registers = TouchesRegisterWindow(address, sizeof(T));
  // Syncing before the store makes the elapsed cycles run under the old register value. The new
  // value takes effect only from this point on, and the event distance is then dropped by
  // AfterRegisterWrite.
  if (registers)
    SyncPeripherals();
  if constexpr (sizeof(T) == 1)
    Write8(address, value);
  else if constexpr (sizeof(T) == 2)
    WriteBus16(address, value);
  else
    WriteBus32(address, value);
  if (registers)
    AfterRegisterWrite();
}

// The handlers capture this, so the device must not be moved or copied while the core holds them.
Vorlax::SH2::CPU::Bus SH7014::MakeCPUBus()
{
  Vorlax::SH2::CPU::Bus bus;
  bus.read8 = [this](u32 address) { return ReadFromCPU<u8>(address); };
  bus.read16 = [this](u32 address) { return ReadFromCPU<u16>(address); };
  bus.read32 = [this](u32 address) { return ReadFromCPU<u32>(address); };
  bus.write8 = [this](u32 address, u8 value) { WriteFromCPU<u8>(address, value); };
  bus.write16 = [this](u32 address, u16 value) { WriteFromCPU<u16>(address, value); };
  bus.write32 = [this](u32 address, u32 value) { WriteFromCPU<u32>(address, value); };
  return bus;
}

// -----------------------------------------------------------------------------------------------
// On-chip register window
// -----------------------------------------------------------------------------------------------

namespace {

constexpr u32 SCI0_START = 0xFFFF81A0, SCI0_END = 0xFFFF81A5;
constexpr u32 MTU_START = 0xFFFF8240, MTU_END = 0xFFFF82AF;
constexpr u32 INTC_START = 0xFFFF8348, INTC_END = 0xFFFF835B;
constexpr u32 DMAC_START = 0xFFFF86B0, DMAC_END = 0xFFFF86DF;
constexpr u32 DMAOR_ADDRESS = 0xFFFF86B0;
constexpr u32 DMAC_CHANNELS_START = 0xFFFF86C0;

constexpr bool InRange(u32 address, u32 start, u32 end)
{
  return address >= start && address <= end;
}

// Big-endian byte lanes: the even address holds the high byte, the odd one the low byte.
constexpr u8 ByteOf16(u16 value, u32 address)
{
  return static_cast<u8>((address & 1) ? value : (value >> 8));
}

// Replaces one byte and keeps the other. With current 0x1234 and byte 0xAB, an odd address gives
// 0x12AB and an even one 0xAB34.
constexpr u16 Merge16(u16 current, u32 address, u8 byte)
{
  return (address & 1) ? static_cast<u16>((current & 0xFF00) | byte) :
                         static_cast<u16>((current & 0x00FF) | (byte << 8));
}

} // namespace

bool SH7014::ReadOnChip8(u32 address, u8* value)
{
  if (InRange(address, SCI0_START, SCI0_END))
    return ReadSCI8(address, value);
  if (InRange(address, MTU_START, MTU_END))
  {
    *value = ReadTimer8(address);
    return true;
  }
  if (InRange(address, INTC_START, INTC_END))
  {
    *value = ByteOf16(ReadINTC16(address & ~1u), address);
    return true;
  }
  if (InRange(address, DMAC_START, DMAC_END))
  {
    // In this four-byte slot only odd addresses show the three stored bits, and even ones read
    // zero. The gap up to the channel registers reads 0xFF. Channel registers are 32 bits wide, so
    // a byte at offset 2 is taken with a shift of 8.
    if (address < DMAOR_ADDRESS + 4)
      *value = (address & 1) ? static_cast<u8>(m_dmaor & 7) : u8{0};
    else if (address < DMAC_CHANNELS_START)
      *value = 0xFF;
    else
      *value = static_cast<u8>(ReadDMACRegister(address & ~3u) >> (8 * (3 - (address & 3))));
    return true;
  }
  u16 word;
  if (ReadPort16(address & ~1u, &word) || ReadBSC16(address & ~1u, &word))
  {
    *value = ByteOf16(word, address);
    return true;
  }
  return false;
}

bool SH7014::WriteOnChip8(u32 address, u8 value)
{
  if (InRange(address, SCI0_START, SCI0_END))
    return WriteSCI8(address, value);
  if (InRange(address, MTU_START, MTU_END))
  {
    WriteTimer8(address, value);
    return true;
  }
  if (InRange(address, INTC_START, INTC_END))
  {
    const u32 aligned = address & ~1u;
    // The interrupt controller is handled in halfwords, so a byte write reads the register,
    // replaces its half and writes the whole back.
    WriteINTC16(aligned, Merge16(ReadINTC16(aligned), address, value));
    return true;
  }
  if (InRange(address, DMAC_START, DMAC_END))
  {
    if (address < DMAOR_ADDRESS + 4)
    {
      WriteDMAOR(Merge16(static_cast<u16>(m_dmaor & 7), address, value));
    }
    else if (address >= DMAC_CHANNELS_START)
    {
      const u32 aligned = address & ~3u;
      const u32 shift = 8 * (3 - (address & 3));
      const u32 current = ReadDMACRegister(aligned);
      // Same merge on a 32-bit register: offset 1 gives a shift of 16, so only bits 16 to 23
      // change. Writes to the gap below the channels are accepted and dropped.
      WriteDMACRegister(aligned, (current & ~(0xFFu << shift)) | (u32{value} << shift));
    }
    return true;
  }
  const u32 aligned = address & ~1u;
  u16 word;
  // The read serves both as address check and as source of the byte to keep. The write then
  // decides whether the access counts as handled.
  if (ReadPort16(aligned, &word))
    return WritePort16(aligned, Merge16(word, address, value));
  if (ReadBSC16(aligned, &word))
    return WriteBSC16(aligned, Merge16(word, address, value));
  return false;
}

bool SH7014::ReadRegister16(u32 address, u16* value)
{
  if (InRange(address, INTC_START, INTC_END))
  {
    *value = ReadINTC16(address);
    return true;
  }
  if (address == DMAOR_ADDRESS)
  {
    *value = static_cast<u16>(m_dmaor & 7);
    return true;
  }
  if (InRange(address, DMAC_CHANNELS_START, DMAC_END))
  {
    const u32 reg = ReadDMACRegister(address & ~3u);
    *value = static_cast<u16>((address & 2) ? reg : (reg >> 16));
    return true;
  }
  return ReadPort16(address, value) || ReadBSC16(address, value);
}

bool SH7014::WriteRegister16(u32 address, u16 value)
{
  if (InRange(address, INTC_START, INTC_END))
  {
    WriteINTC16(address, value);
    return true;
  }
  if (address == DMAOR_ADDRESS)
  {
    WriteDMAOR(value);
    return true;
  }
  if (InRange(address, DMAC_CHANNELS_START, DMAC_END))
  {
    const u32 aligned = address & ~3u;
    const u32 current = ReadDMACRegister(aligned);
    // Offset 2 replaces the low half, offset 0 the high half: 0x11112222 with 0xABCD written at
    // offset 2 becomes 0x1111ABCD.
    const u32 merged = (address & 2) ? ((current & 0xFFFF0000u) | value) : ((current & 0xFFFFu) | (u32{value} << 16));
    WriteDMACRegister(aligned, merged);
    return true;
  }
  return WritePort16(address, value) || WriteBSC16(address, value);
}

// -----------------------------------------------------------------------------------------------
// Save state
// -----------------------------------------------------------------------------------------------

bool SH7014::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("SH7014"))
    return false;
  if (!cpu.DoState(sw))
    return false;

  sw.DoByteArray(area0.data(), area0.size());
  sw.DoByteArray(area1.data(), area1.size());
  sw.DoByteArray(onchip_ram.data(), onchip_ram.size());
  sw.Do(&m_reg_8741);

  sw.Do(&m_sci.smr);
  sw.Do(&m_sci.brr);
  sw.Do(&m_sci.scr);
  sw.Do(&m_sci.tdr);
  sw.Do(&m_sci.ssr);
  sw.Do(&m_sci.rdr);
  sw.Do(&m_sci.shift);
  sw.Do(&m_sci.countdown);
  sw.Do(&m_sci.transmitting);
  sw.Do(&m_sci.tdr_loaded);
  sw.Do(&serial_cycles_per_byte);
  sw.Do(&serial_byte_rate);
  sw.Do(&serial_fraction);

  sw.Do(&m_dmaor);
  for (DMAChannel& ch : m_dma)
  {
    sw.Do(&ch.sar);
    sw.Do(&ch.dar);
    sw.Do(&ch.dmatcr);
    sw.Do(&ch.chcr);
    sw.Do(&ch.countdown);
    sw.Do(&ch.pending);
    sw.Do(&ch.dreq);
  }

  sw.Do(&m_tsyr);
  for (TimerChannel& t : m_timer)
  {
    sw.Do(&t.tcr);
    sw.Do(&t.tmdr);
    sw.Do(&t.tiorh);
    sw.Do(&t.tiorl);
    sw.Do(&t.tier);
    sw.Do(&t.tsr);
    sw.Do(&t.tcnt);
    sw.Do(&t.tgra);
    sw.Do(&t.tgrb);
    sw.Do(&t.tgrc);
    sw.Do(&t.tgrd);
    sw.Do(&t.remainder);
    sw.Do(&t.started);
  }

  for (bool& flag : m_request_flags)
    sw.Do(&flag);

  for (u16* reg : {&m_bsc.bcr1, &m_bsc.bcr2, &m_bsc.wcr1, &m_bsc.wcr2, &m_bsc.dcr, &m_bsc.rtcsr, &m_bsc.rtcnt,
                   &m_bsc.rtcor})
    sw.Do(reg);
  for (u16* reg : {&m_ports.padrl, &m_ports.paiorl, &m_ports.pacrl1, &m_ports.pacrl2, &m_ports.pbdr, &m_ports.pbior,
                   &m_ports.pbcr1, &m_ports.pbcr2, &m_ports.pedrl, &m_ports.peiorl, &m_ports.pecrl1, &m_ports.pecrl2})
    sw.Do(reg);
  sw.Do(&port_f_input);

  for (u16& ipr : m_intc.ipr)
    sw.Do(&ipr);
  sw.Do(&m_intc.icr);
  sw.Do(&m_intc.isr);

  // The two belong together, since next_event counts from before the owed cycles. The budget, the
  // cycle mark and the executing flag are left out because Execute sets them on entry, so a state
  // has to be taken between calls to Execute.
  sw.Do(&owed_cycles);
  sw.Do(&next_event);
  sw.Do(&m_busy);
  sw.Do(&m_recompute_deferred);

  // Results of the single transfers are not checked above, so an error in any of them is reported
  // here.
  return !sw.HasError();
}

} // namespace Arcade
