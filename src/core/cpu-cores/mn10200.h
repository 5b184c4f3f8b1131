// MN10200 interpreter: a 16-bit CPU with 24-bit addressing, its on-chip register window
// (interrupt groups, ten 8-bit timers with two prescalers, I/O ports, serial stubs) and a
// cycle-budgeted execution loop. Memory and port pins are reached through board handlers.
#pragma once

#include "common/types.h"

#include <array>
#include <functional>

class StateWrapper;

class MN10200
{
public:
  using Read8Handler = std::function<u8(u32 address)>;
  using Read16Handler = std::function<u16(u32 address)>;
  using Write8Handler = std::function<void(u32 address, u8 value)>;
  using Write16Handler = std::function<void(u32 address, u16 value)>;
  using PortReadHandler = std::function<u8(u8 port)>;
  using PortWriteHandler = std::function<void(u8 port, u8 value)>;

  // Registers hold values as computed; every use as an address or operand takes 24 bits.
  struct Registers
  {
    std::array<u32, 4> d{};
    std::array<u32, 4> a{};
    u32 pc = 0;
    u16 psw = 0;
    u16 mdr = 0;
  };

  static constexpr u32 RESET_VECTOR = 0x080000;
  static constexpr u32 INTERRUPT_VECTOR = 0x080008;

  MN10200();

  // Installs the board's handlers (the byte read and write are needed to run) and resets.
  void SetPortHandlers(Read8Handler read8, Read16Handler read16, Write8Handler write8, Write16Handler write16,
                       PortReadHandler port_read, PortWriteHandler port_write);

  void Reset();

  // Memory the core reads (and, when writable, writes) in place, ahead of the handlers: whole
  // 64 KiB pages from `start`, which must lie above the register window's page. The board keeps
  // the memory alive while it is mapped; writes to a read-only page still go to the write handlers.
  // Mapping nullptr removes the pages.
  static constexpr u32 PAGE_SHIFT = 16;
  static constexpr u32 PAGE_SIZE = 1u << PAGE_SHIFT;
  void MapMemory(u32 start, u32 size, const u8* data);
  void MapMemory(u32 start, u32 size, u8* data, bool writable);

  // Runs whole instructions for the budget; returns the cycles spent (the last instruction
  // may overrun), or 0 for a budget below 1 or without byte handlers.
  s32 Execute(s32 cycles);

  bool DoState(StateWrapper& sw);

  Registers& GetRegisters() { return m_regs; }
  const Registers& GetRegisters() const { return m_regs; }

  // External interrupt inputs the board drives directly: the pin levels (bit n = pin n),
  // the mode register (two bits per pin: 0 low, 1 high, 2 falling, 3 rising), the request
  // flags of the external group (bit 4 + n = pin n) and the flag that makes the core look
  // at pending interrupts before its next instruction.
  u8& ExternalPinLevels() { return m_pin_levels; }
  u8& ExternalModeLow() { return m_ext_mode_low; }
  u8& ExternalRequestFlags() { return m_icr_low[EXTERNAL_GROUP]; }
  bool& InterruptCheckDue() { return m_check_interrupts; }

  // Memory access through the register window and the handlers.
  ALWAYS_INLINE u8 Read8(u32 address)
  {
    address &= 0xFFFFFF;
    if (const u8* page = m_read_pages[address >> PAGE_SHIFT]) [[likely]]
      return page[address & (PAGE_SIZE - 1)];
    if (InWindow(address)) [[unlikely]]
      return ReadInternalRegister(address - WINDOW_START);
    return m_read8 ? m_read8(address) : 0xFF;
  }
  u16 Read16(u32 address);
  u32 Read24(u32 address);
  void Write8(u32 address, u8 value);
  void Write16(u32 address, u16 value);
  void Write24(u32 address, u32 value);

private:
  static constexpr u32 WINDOW_START = 0xFC00;
  static constexpr u32 WINDOW_SIZE = 0x400;
  static constexpr u32 NUM_GROUPS = 31;
  static constexpr u32 NUM_TIMERS = 10;
  static constexpr u32 NUM_TIMER16 = 8;
  static constexpr u32 EXTERNAL_GROUP = 8;
  static constexpr s64 NEVER = -1;
  static constexpr u32 NUM_PAGES = 0x1000000 >> PAGE_SHIFT;

  // The on-chip registers at 0x00FC00-0x00FFFF shadow the external bus.
  static ALWAYS_INLINE bool InWindow(u32 address) { return address - WINDOW_START < WINDOW_SIZE; }

  struct Timer8
  {
    u8 mode = 0;
    u8 base = 0;
    u8 current = 0;
    s64 countdown = NEVER;
  };

  struct Prescaler
  {
    u8 mode = 0;
    u8 base = 0;
    u8 current = 0;
  };

  // The 16-bit channels only keep what is written (registers 0x0-0xC of a 16-byte block).
  struct Timer16
  {
    std::array<u8, 13> reg{};
  };

  struct Serial
  {
    u8 control_low = 0;
    u8 control_high = 0;
    u8 transmit = 0;
    u8 receive_counter = 0;
  };

  struct Port
  {
    u8 output = 0;
    u8 direction = 0;
  };

  // Execution.
  ALWAYS_INLINE void Charge(u32 cycles) { m_budget -= static_cast<s32>(cycles); }
  ALWAYS_INLINE u8 FetchByte()
  {
    const u8 value = Read8(m_regs.pc);
    m_regs.pc = (m_regs.pc + 1) & 0xFFFFFF;
    return value;
  }
  u16 FetchImmediate16();
  u32 FetchImmediate24();
  void ExecuteInstruction();
  void ExecutePrefixF0();
  void ExecutePrefixF1();
  void ExecutePrefixF2();
  void ExecutePrefixF3();
  void ExecutePrefixF4();
  void ExecutePrefixF5();
  void ExecutePrefixF7();
  void UndefinedInstruction(u32 cycles);

  // Flags and control flow.
  u32 Add(u32 a, u32 b, u32 carry);
  u32 Subtract(u32 a, u32 b, u32 borrow);
  void SetLogicFlags(u32 result);
  void SetShiftFlags(u32 result, bool carry);
  void SetBitTestFlags(bool zero);
  static bool Condition(u32 cc, u32 flags);
  void BranchIf(bool condition, u32 target);
  void CallSubroutine(u32 target, u32 next);
  void ReturnFromSubroutine();
  void ReturnFromInterrupt();
  void Multiply(u32 n, u32 m, bool is_signed);
  void Divide(u32 n, u32 m);

  // Interrupts.
  u32 ChooseGroup(u32* level) const;
  void CheckInterrupts();
  void TakeInterrupt(u8 level, u8 group);
  void UpdateExternalInterrupts();

  // Register window.
  u8 ReadInternalRegister(u32 offset);
  void WriteInternalRegister(u32 offset, u8 value);
  void WritePortOutput(u32 port, u8 value);
  u8 ReadPortPins(u32 port);

  // Timers: spent cycles are gathered and applied once any running timer is due. A timer whose
  // underflows would change nothing but its countdown is counted in closed form and sets no due time.
  bool TimerRuns(u32 index) const;
  bool UnderflowChangesOnlyCountdown(u32 index) const;
  bool SkippedTimerUnderflowedAfter(s64 since) const;
  s64 TimerPeriod(u32 index) const;
  void RecomputeTimer(u32 index);
  void RefreshTimers();
  bool TickTimer(u32 index);
  void AdvanceTimers(s64 cycles);
  void FlushTimers();
  void UpdateTimerDeadline();

  Registers m_regs;
  s32 m_budget = 0;

  std::array<u8, NUM_GROUPS> m_icr_low{};
  std::array<u8, NUM_GROUPS> m_icr_high{};
  u8 m_nmi_control = 0;
  u8 m_acknowledged_group = 0;
  u8 m_ext_mode_low = 0;
  u8 m_ext_mode_high = 0;
  u8 m_pin_levels = 0xF;
  bool m_check_interrupts = false;

  std::array<Timer8, NUM_TIMERS> m_timers{};
  std::array<Prescaler, 2> m_prescalers{};
  std::array<Timer16, NUM_TIMER16> m_timer16{};
  s64 m_timer_pending = 0;
  s64 m_timer_deadline = 0;
  u16 m_timer_skipped = 0; // bit n: timer n counts in closed form

  std::array<Serial, 2> m_serial{};
  u8 m_config_b0 = 0;
  u8 m_config_b1 = 0;
  u8 m_config_f3 = 0;
  std::array<Port, 4> m_ports{};

  std::array<const u8*, NUM_PAGES> m_read_pages{};
  std::array<u8*, NUM_PAGES> m_write_pages{};

  Read8Handler m_read8;
  Read16Handler m_read16;
  Write8Handler m_write8;
  Write16Handler m_write16;
  PortReadHandler m_port_read;
  PortWriteHandler m_port_write;
};
