/*
 * Joins a host, which sees 16-bit registers through ReadHost() and WriteHost(), to an optional
 * microcontroller that runs from RAM. The two meet in m_shared_ram: the host uploads a program
 * there and then sets bit 0 of the control register, whereupon WriteControl() releases the
 * processor from reset. From then on a timing event calls RunSlice(), and the processor reaches
 * memory, ports and analog inputs through the static callbacks. Without a microcontroller its
 * registers read as fixed values, while inputs, guns and outputs still go to the cabinet's
 * callbacks.
 */
#include "core/arcade/namco_system10/namco_system10_exio.h"
#include "core/arcade/namco_system10/namco_system10_subcpu.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

constexpr u32 SHARED_WINDOW = 0x6000;
constexpr u32 SHARED_WINDOW_END = 0x10000;
constexpr u32 CONTROL = 0x10000;
constexpr u32 MODE = 0x18000;
constexpr u32 PORT5_FLAG = 0x28000;
constexpr u32 OUTPUTS = 0x48000;
constexpr u32 INPUTS_BANK0 = 0x50000;
constexpr u32 INPUTS_BANK1 = 0x58000;
constexpr u32 GUN_START = 0x80000;
constexpr u32 GUN_END = 0xC0000;
constexpr u32 IGNORED_WRITES[] = {0x30000, 0x40000, 0xC0000, 0xC8000};
constexpr u32 GUN_HIGH_BITS = 0x8000;
constexpr u32 MCU_SHARED_START = 0x3000; // in every 32 KiB block of the microcontroller's space
constexpr u32 MCU_BLOCK_MASK = 0x7FFF;
constexpr u32 SLICES_PER_SECOND = 2000;
constexpr u16 CONTROL_RUN = 1;
constexpr u32 ANALOG_MASK = 0x3FF;
constexpr u32 SENSE_CHANNEL = 2;
// Ports by the microcontroller's port index.
constexpr u32 ANALOG_SELECT_PORT = 4;
constexpr u32 FLAG_PORT = 5;

} // namespace

EXIOBoard::EXIOBoard(u8 kind, const Callbacks& callbacks) : m_kind(kind), m_callbacks(callbacks)
{
}

std::unique_ptr<EXIOBoard> EXIOBoard::Initialize(u8 kind, const Callbacks& callbacks)
{
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<EXIOBoard> board(new EXIOBoard(kind, callbacks));
  if (kind == KIND_MCU)
  {
    board->m_mcu = std::make_unique<TMP95C061>();
    TMP95C061::Config& config = board->m_mcu->config;
    config.clock_hz = MCU_CLOCK;
    // The processor and the event keep this raw pointer. It stays valid when the returned
    // unique_ptr is moved, because the board itself stays in place on the heap.
    config.user = board.get();
    config.read8 = &EXIOBoard::ReadMCU;
    config.write8 = &EXIOBoard::WriteMCU;
    config.port_read = [](void*, u32) -> u8 { return 0; };
    config.port_write = &EXIOBoard::WritePort;
    config.adc_read = &EXIOBoard::ReadAnalog;
    config.serial_tx = &EXIOBoard::TransmitSerial;
    board->m_mcu->ResetRegisters();
    board->m_event = CreateSubCPUEvent(
      "Namco System 10 EXIO", SLICES_PER_SECOND,
      [](void* param, u32 ticks, u32) { static_cast<EXIOBoard*>(param)->RunSlice(ticks); }, board.get());
  }
  board->Reset();
  return board;
}

EXIOBoard::~EXIOBoard()
{
  // The event's callback holds a raw pointer to this board, so the event is stopped before the
  // members go.
  if (m_event)
    m_event->Deactivate();
}

void EXIOBoard::Reset()
{
  m_cycle_remainder = 0;
  m_internal_ram.fill(0);
  m_shared_ram.fill(0);
  m_control = 0;
  m_mode = 0;
  m_port5_flag = false;
  m_analog_select = 0;
  if (m_mcu)
    m_mcu->SetReset(true);
}

bool EXIOBoard::ReadHost(u32 offset, u16* value) const
{
  const bool mcu = (m_mcu != nullptr);
  // Each shared byte fills one 16-bit register, so the 0xA000-byte window covers 0x5000 bytes of
  // RAM. Host offset 0x6004 gives index 2, the byte the microcontroller finds at 0x3002.
  if (offset >= SHARED_WINDOW && offset < SHARED_WINDOW_END)
  {
    *value = mcu ? m_shared_ram[(offset - SHARED_WINDOW) / 2] : u16{0x00FF};
    return true;
  }
  // A missing callback reads as all ones. Each bank has 32 bits, which the registers split into a
  // low and a high half.
  const auto inputs = [this](u32 bank) {
    return m_callbacks.read_inputs ? m_callbacks.read_inputs(m_callbacks.context, bank) : 0xFFFFFFFFu;
  };
  switch (offset)
  {
    case CONTROL: *value = mcu ? m_control : u16{0}; return true;
    case MODE: *value = (mcu && m_mode == 1) ? u16{2} : u16{0}; return true;
    case PORT5_FLAG: *value = (mcu && m_port5_flag) ? u16{0x0101} : u16{0}; return true;
    case INPUTS_BANK0: *value = static_cast<u16>(inputs(0)); return true;
    case INPUTS_BANK0 + 2: *value = static_cast<u16>(inputs(0) >> 16); return true;
    case INPUTS_BANK1: *value = static_cast<u16>(inputs(1)); return true;
    case INPUTS_BANK1 + 2: *value = static_cast<u16>(inputs(1) >> 16); return true;
    default: break;
  }
  if (offset < GUN_START || offset >= GUN_END || (offset & MCU_BLOCK_MASK) > 2)
    return false;
  if ((offset & MCU_BLOCK_MASK) != 0)
  {
    *value = 0;
    return true;
  }
  // Each gun owns 0x10000 bytes, with the low six bits in the first half and the rest in the
  // second. Offset 0x98000 selects gun 1 and its high part: a value of 0x1234 reads there as 0x48,
  // and at 0x90000 as 0x34.
  const u32 gun = m_callbacks.read_gun ? m_callbacks.read_gun(m_callbacks.context, (offset - GUN_START) >> 16) : 0;
  *value = static_cast<u16>((offset & GUN_HIGH_BITS) ? (gun >> 6) : (gun & 0x3F));
  return true;
}

bool EXIOBoard::WriteHost(u32 offset, u16 value)
{
  if (offset >= SHARED_WINDOW && offset < SHARED_WINDOW_END)
  {
    if (m_mcu)
      m_shared_ram[(offset - SHARED_WINDOW) / 2] = static_cast<u8>(value);
    return true;
  }
  switch (offset)
  {
    case CONTROL:
      if (m_mcu)
        WriteControl(value);
      return true;
    // Stored on both kinds of board, though ReadHost() lets it show only when there is a
    // microcontroller.
    case MODE: m_mode = value; return true;
    case OUTPUTS:
      if (m_callbacks.write_outputs)
        m_callbacks.write_outputs(m_callbacks.context, value);
      return true;
    default: return std::ranges::find(IGNORED_WRITES, offset) != std::end(IGNORED_WRITES);
  }
}

void EXIOBoard::WriteControl(u16 value)
{
  const bool was_running = (m_control & CONTROL_RUN) != 0;
  const bool run = (value & CONTROL_RUN) != 0;
  m_control = value;
  // Only a change of bit 0 acts. Writing 1 again while the processor runs updates m_control
  // without restarting the program.
  if (run && !was_running)
  {
    m_mcu->SetReset(true);
    m_mcu->SetReset(false);
    m_cycle_remainder = 0;
    DEV_LOG("System10 EXIO MCU released, reset PC=0x{:06X}", m_mcu->GetPC());
  }
  else if (!run && was_running)
  {
    m_mcu->SetReset(true);
  }
}

void EXIOBoard::RunSlice(u32 ticks)
{
  if (!m_mcu || m_mcu->IsInReset())
    return;
  // The rate is 22118400 / 2 = 11059200 a second, or 5529.6 for a slice at 2000 slices a second.
  // The remainder carries such fractions over, so that they do not add up to drift.
  m_mcu->Execute(static_cast<u32>(ConvertSubCPUTicks(m_cycle_remainder, ticks, MCU_CLOCK / 2)));
}

u8* EXIOBoard::MCUByte(u32 address)
{
  if (address >= INTERNAL_RAM_START && address < INTERNAL_RAM_START + INTERNAL_RAM_SIZE)
    return &m_internal_ram[address - INTERNAL_RAM_START];
  // The shared RAM repeats in each 32 KiB block, so 0x3000 and 0xB000 are the same byte. The
  // internal RAM does not repeat: 0x8100 yields null, which reads as 0xFF and drops writes.
  const u32 block_offset = address & MCU_BLOCK_MASK;
  return block_offset >= MCU_SHARED_START ? &m_shared_ram[block_offset - MCU_SHARED_START] : nullptr;
}

u8 EXIOBoard::ReadMCU(void* user, u32 address)
{
  const u8* byte = static_cast<EXIOBoard*>(user)->MCUByte(address);
  return byte ? *byte : u8{0xFF};
}

void EXIOBoard::WriteMCU(void* user, u32 address, u8 value)
{
  if (u8* byte = static_cast<EXIOBoard*>(user)->MCUByte(address))
    *byte = value;
}

void EXIOBoard::WritePort(void* user, u32 port, u8 value)
{
  EXIOBoard* board = static_cast<EXIOBoard*>(user);
  // The flag latches: a later zero does not clear it, but Reset() does.
  if (port == FLAG_PORT && value != 0)
    board->m_port5_flag = true;
  else if (port == ANALOG_SELECT_PORT)
    board->m_analog_select = value;
}

u16 EXIOBoard::ReadAnalog(void* user, u32 channel)
{
  const Callbacks& callbacks = static_cast<EXIOBoard*>(user)->m_callbacks;
  if (channel == SENSE_CHANNEL)
    return callbacks.read_sense ? static_cast<u16>(callbacks.read_sense(callbacks.context, channel) & ANALOG_MASK) :
                                  static_cast<u16>(ANALOG_MASK);
  if (channel > 1 || !callbacks.read_analog)
    return 0;
  // Two converter channels and four select values reach eight inputs. Select 3 with channel 1
  // gives 6 | 1 = 7.
  const u32 select = (static_cast<EXIOBoard*>(user)->m_analog_select * 2u) & 6u;
  return static_cast<u16>(callbacks.read_analog(callbacks.context, channel | select) & ANALOG_MASK);
}

void EXIOBoard::TransmitSerial(void* user, u32 channel, u8 value)
{
  const Callbacks& callbacks = static_cast<EXIOBoard*>(user)->m_callbacks;
  if (callbacks.transmit_serial)
    callbacks.transmit_serial(callbacks.context, channel, value);
}

bool EXIOBoard::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("S10EXIO"))
    return false;
  bool has_mcu = (m_mcu != nullptr);
  sw.Do(&has_mcu);
  // The processor's own state is stored only when there is one, so a state from the other kind of
  // board would put the reads that follow out of step.
  if (sw.IsReading() && has_mcu != (m_mcu != nullptr))
  {
    ERROR_LOG("System 10 EXIO state {} a microcontroller; this board {}.", has_mcu ? "has" : "lacks",
              m_mcu ? "has one" : "does not");
    return false;
  }
  if (!DoSubCPURemainder(sw, m_cycle_remainder, "System 10 EXIO"))
    return false;
  sw.DoBytes(m_internal_ram.data(), m_internal_ram.size());
  sw.DoBytes(m_shared_ram.data(), m_shared_ram.size());
  sw.Do(&m_control);
  sw.Do(&m_mode);
  sw.Do(&m_port5_flag);
  sw.Do(&m_analog_select);
  if (!DoSubCPUEventFlag(sw, m_event.get()))
    return false;
  if (m_mcu && !m_mcu->DoState(sw))
    return false;
  return !sw.HasError();
}

} // namespace NamcoSystem10
