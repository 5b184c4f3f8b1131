// The H8/3002 on-chip peripherals as an HSC board reaches them: the timer unit, A/D converter,
// watchdog and system registers, the interrupt controller's register writes and the choice of the
// next interrupt. These are the System 12 I/O CPU's shared models; the board sees them only
// through this class, and the migrating board state carries their records as 224 (timer unit) and
// 72 (system block) bytes.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <array>
#include <span>

namespace Arcade::Namco
{

class HSCOnChipPeripherals
{
public:
  static constexpr u32 TIMER_RECORD_SIZE = 224;
  static constexpr u32 SYSTEM_RECORD_SIZE = 72;

  // Reset values (TSTR 0xE0, SYSCR 0x09).
  void Reset();

  // Timer unit (0xFF60-0xFF9F) and system registers by the low 16 bits of the address; false when
  // the address is neither (the board's on-chip image then answers).
  bool Read(u32 address, u8* value);
  bool Write(u32 address, u8 value, H8InterruptState& interrupts);
  // ISCR 0xFFF4, IER 0xFFF5, ISR 0xFFF6, IPRA 0xFFF8, IPRB 0xFFF9.
  static void WriteInterruptController(H8InterruptState& interrupts, u32 address, u8 value);
  // Pending vectors 12-19 := IER AND ISR, after every change of either.
  static void DeriveIRQPending(H8InterruptState& interrupts);

  // The timer unit brought forward by the states gathered since its last advance.
  void AdvanceTimers(u32 states, H8InterruptState& interrupts);
  // The A/D converter and the watchdog.
  void Advance(u32 states);
  // Every peripheral request into the pending set.
  void TakeRequests(H8InterruptState& interrupts);

  // The vector to enter next, or -1: the CCR mask, SYSCR and the priorities decide.
  s32 SelectInterrupt(const H8InterruptState& interrupts, u8 ccr) const;
  // SYSCR bit 3: the UI bit of CCR is not set on exception entry.
  bool UserBitIsInterruptMask() const;

  // The two records of the migrating state, field by field with zero alignment gaps; reading
  // refuses records the save state would refuse (clear source outside -2..1, prescaler shift
  // above 3).
  void WriteRecords(std::span<u8, TIMER_RECORD_SIZE> timers, std::span<u8, SYSTEM_RECORD_SIZE> system) const;
  bool ReadRecords(std::span<const u8, TIMER_RECORD_SIZE> timers, std::span<const u8, SYSTEM_RECORD_SIZE> system);

private:
  u8 m_syscr = 0x09;
  u8 m_tstr = 0xE0;
};

} // namespace Arcade::Namco
