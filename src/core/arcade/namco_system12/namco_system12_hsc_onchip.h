// The H8/3002 on-chip peripherals as an HSC board reaches them: the timer unit, A/D converter,
// watchdog and system registers, the interrupt controller's registers and interrupt entry. These
// are the shared H8/3002 models; the board sees them only through this class, and the migrating
// board state carries their records as 224 (timer unit) and 72 (system block) bytes.
#pragma once

#include "core/arcade/h8_3002_peripherals.h"
#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <span>

namespace Arcade::Namco
{

class HSCOnChipPeripherals
{
public:
  static constexpr u32 TIMER_RECORD_SIZE = 224;
  static constexpr u32 SYSTEM_RECORD_SIZE = 72;

  HSCOnChipPeripherals() { Reset(); }

  // Reset values (TSTR 0xE0, SYSCR 0x09).
  void Reset();

  // Timer unit (0xFF60-0xFF9F) and system registers by the low 16 bits of the address; false when
  // the address is neither (the board's on-chip image then answers).
  bool Read(u32 address, u8* value);
  bool Write(u32 address, u8 value);
  // ISCR 0xFFF4, IER 0xFFF5, ISR 0xFFF6, IPRA 0xFFF8, IPRB 0xFFF9.
  static u8 ReadInterruptController(const H8InterruptState& interrupts, u32 address);
  static void WriteInterruptController(H8InterruptState& interrupts, u32 address, u8 value);
  // Pending vectors 12-19 := IER AND ISR, after every change of either.
  static void DeriveIRQPending(H8InterruptState& interrupts);

  // The timer unit brought forward by the states gathered since its last advance.
  void AdvanceTimers(u32 states)
  {
    timers.now += states;
    if (timers.IsDue())
      NamcoSystem12::AdvanceH8Timers(timers, timers.now);
  }
  // The A/D converter and the watchdog; after every instruction, so inline.
  void Advance(u32 states) { NamcoSystem12::StepH8SystemBlock(system, states); }
  // Every peripheral request into the pending set.
  void TakeRequests(H8InterruptState& interrupts)
  {
    if (timers.request_set != 0 || system.requests != 0) [[unlikely]]
      NamcoSystem12::CollectH8Requests(timers, system, interrupts);
  }

  // Enters the interrupt the CCR mask, SYSCR and the priorities choose; its states (0: none).
  u32 EnterInterrupt(H8Core& core, H8InterruptState& interrupts) const;

  // The two records of the migrating state: their fields in record order at their natural
  // alignment, the gaps zero. Reading refuses records the save state would refuse (clear source
  // outside -2..1, prescaler shift above 3) and then changes nothing.
  void WriteRecords(std::span<u8, TIMER_RECORD_SIZE> timer_record, std::span<u8, SYSTEM_RECORD_SIZE> system_record) const;
  bool ReadRecords(std::span<const u8, TIMER_RECORD_SIZE> timer_record,
                   std::span<const u8, SYSTEM_RECORD_SIZE> system_record);

  NamcoSystem12::H8Timers timers;
  NamcoSystem12::H8SystemBlock system;
};

} // namespace Arcade::Namco
