// Stand-in for the shared H8/3002 peripheral models until they are part of this build: the
// interrupt controller's registers and a plain choice of the next interrupt, SYSCR and TSTR kept,
// no timer, A/D or watchdog activity. The records of the migrating state keep the shared models'
// layout (five 40-byte timer channels, then now, next event, request set and TSTR; the system block
// with SYSCR at 58) and their load checks.
#include "core/arcade/namco_system12/namco_system12_hsc_onchip.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Arcade::Namco
{
namespace
{

constexpr u32 TSTR = 0xFF60;
constexpr u32 ISCR = 0xFFF4;
constexpr u32 IER = 0xFFF5;
constexpr u32 ISR = 0xFFF6;
constexpr u32 IPRA = 0xFFF8;
constexpr u32 IPRB = 0xFFF9;
constexpr u32 SYSCR = 0xFFF2;
constexpr u32 NMI_VECTOR = 7;
constexpr u8 CCR_I = 0x80;

constexpr u32 TIMER_CHANNELS = 5;
constexpr u32 TIMER_CHANNEL_SIZE = 40;
constexpr u32 CHANNEL_CLEAR_SOURCE = 32;
constexpr u32 CHANNEL_PRESCALER_SHIFT = 36;
constexpr u32 TIMER_TSTR = 217;
constexpr u32 SYSTEM_SYSCR = 58;

} // namespace

void HSCOnChipPeripherals::DeriveIRQPending(H8InterruptState& interrupts)
{
  interrupts.pending = (interrupts.pending & ~(0xFFull << 12)) |
                       (u64{static_cast<u8>(interrupts.ier & interrupts.isr)} << 12);
}

void HSCOnChipPeripherals::Reset()
{
  m_syscr = 0x09;
  m_tstr = 0xE0;
}

bool HSCOnChipPeripherals::Read(u32 address, u8* value)
{
  switch (address & 0xFFFF)
  {
    case SYSCR:
      *value = m_syscr;
      return true;
    case TSTR:
      *value = m_tstr;
      return true;
    default:
      return false;
  }
}

bool HSCOnChipPeripherals::Write(u32 address, u8 value, H8InterruptState&)
{
  switch (address & 0xFFFF)
  {
    case SYSCR:
      m_syscr = value;
      return true;
    case TSTR:
      m_tstr = static_cast<u8>(value | 0xE0);
      return true;
    default:
      return false;
  }
}

void HSCOnChipPeripherals::WriteInterruptController(H8InterruptState& interrupts, u32 address, u8 value)
{
  switch (address & 0xFFFF)
  {
    case ISCR:
      interrupts.iscr = value;
      break;
    case IER:
      interrupts.ier = value;
      break;
    case ISR:
      interrupts.isr &= value; // flags clear by writing 0
      break;
    case IPRA:
      interrupts.ipr = static_cast<u16>((interrupts.ipr & 0xFF00) | value);
      break;
    case IPRB:
      interrupts.ipr = static_cast<u16>((interrupts.ipr & 0x00FF) | (value << 8));
      break;
    default:
      return;
  }
  DeriveIRQPending(interrupts);
}

void HSCOnChipPeripherals::AdvanceTimers(u32, H8InterruptState&) {}

void HSCOnChipPeripherals::Advance(u32) {}

void HSCOnChipPeripherals::TakeRequests(H8InterruptState&) {}

s32 HSCOnChipPeripherals::SelectInterrupt(const H8InterruptState& interrupts, u8 ccr) const
{
  if (interrupts.pending & (1ull << NMI_VECTOR))
    return NMI_VECTOR;
  if ((ccr & CCR_I) || interrupts.pending == 0)
    return -1;
  return std::countr_zero(interrupts.pending);
}

bool HSCOnChipPeripherals::UserBitIsInterruptMask() const
{
  return (m_syscr & 0x08) != 0;
}

void HSCOnChipPeripherals::WriteRecords(std::span<u8, TIMER_RECORD_SIZE> timers,
                                        std::span<u8, SYSTEM_RECORD_SIZE> system) const
{
  std::fill(timers.begin(), timers.end(), u8{0});
  std::fill(system.begin(), system.end(), u8{0});
  timers[TIMER_TSTR] = m_tstr;
  system[SYSTEM_SYSCR] = m_syscr;
}

bool HSCOnChipPeripherals::ReadRecords(std::span<const u8, TIMER_RECORD_SIZE> timers,
                                       std::span<const u8, SYSTEM_RECORD_SIZE> system)
{
  for (u32 channel = 0; channel < TIMER_CHANNELS; channel++)
  {
    const u8* record = timers.data() + channel * TIMER_CHANNEL_SIZE;
    s32 clear_source;
    std::memcpy(&clear_source, record + CHANNEL_CLEAR_SOURCE, sizeof(clear_source));
    if (clear_source < -2 || clear_source > 1 || record[CHANNEL_PRESCALER_SHIFT] > 3)
      return false;
  }
  m_tstr = timers[TIMER_TSTR];
  m_syscr = system[SYSTEM_SYSCR];
  return true;
}

} // namespace Arcade::Namco
