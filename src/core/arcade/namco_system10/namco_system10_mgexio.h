// The MGEXIO cabinet I/O board of the Namco System 10: an H8/3007 with 512 KiB of RAM and no ROM.
// The first 32 KiB are battery-backed and shared with the main CPU, which fills them with the
// firmware and then releases the H8 through a control register. The cabinet sees the H8's ports and
// the main CPU's output rows through a host interface.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <array>
#include <bitset>
#include <memory>

class StateWrapper;
class TimingEvent;

namespace NamcoSystem10 {

// Every callback may be absent; each receives the context first. Ports 0-6 are P4, P6, P7, P8, P9,
// PA and PB.
struct MGEXIOHostInterface
{
  void* context = nullptr;
  u8 (*read_port)(void* context, u8 port) = nullptr;               // pin levels
  void (*write_port)(void* context, u8 port, u8 value) = nullptr;  // DR AND DDR
  void (*write_output)(void* context, u32 row, u16 value) = nullptr; // a main-CPU output row, 0-7
};

class MGEXIOBoard;

// The modelled on-chip peripherals of the H8/3007; the others keep what was written in the shadow.
struct MGEXIOPeripherals
{
  static constexpr u32 PORT_COUNT = 7;
  static constexpr u32 ONCHIP_RAM_SIZE = 0x1000;
  static constexpr u32 SHADOW_SIZE = 0x1000;

  struct Timer8
  {
    u8 tcr = 0, tcsr = 0, tcora = 0xFF, tcorb = 0xFF, tcnt = 0;
  };
  struct Timer16
  {
    u8 tcr = 0, tior = 0;
    u16 tcnt = 0, gra = 0xFFFF, grb = 0xFFFF;
  };

  MGEXIOBoard* board = nullptr;
  H8InterruptState interrupts = {};
  std::array<u8, PORT_COUNT> ddr = {}; // by port; port 2 (P7) is input-only
  std::array<u8, PORT_COUNT> dr = {};
  std::array<u8, ONCHIP_RAM_SIZE> onchip_ram = {};
  std::array<u8, SHADOW_SIZE> shadow = {}; // unmodelled registers by address AND 0xFFF
  std::bitset<SHADOW_SIZE> unhandled_logged;
  u8 syscr = 0x0B;
  u8 rtmcsr = 0, rtcnt = 0, rtcor = 0xFF;
  u32 refresh_prescaler = 0;
  std::array<Timer8, 4> timer8 = {};
  std::array<u32, 4> timer8_prescaler = {};
  u8 tstr = 0;
  std::array<Timer16, 3> timer16 = {};
  std::array<u32, 3> timer16_prescaler = {};
  u8 tisra = 0, tisrb = 0, tisrc = 0;
  u8 tcsr = 0x18, watchdog_count = 0, watchdog_key = 0;
  u32 watchdog_prescaler = 0;
  bool watchdog_logged = false; // once in the board's life
  u32 lag = 0;     // states the timers have not counted yet
  u32 horizon = 0; // states after which one of them matches, clears or overflows; 0: unknown

  // Reset values; the board pointer and the watchdog message's flag stay.
  void Reset();
  // The timers and the watchdog after a step of `states`. Steps without a compare match, clear or
  // overflow in reach only add up: the counters catch up when one is due, when the firmware touches a
  // timer register and at the end of a slice.
  void Step(u32 states)
  {
    lag += states;
    if (lag >= horizon)
      CatchUp();
  }
  void CatchUp();
  // The timers advanced by `states` at once.
  void Advance(u32 states);
  bool DoState(StateWrapper& sw);

private:
  u32 StatesToNextEvent() const;
  void Request(u32 vector) { interrupts.pending |= u64{1} << vector; }
  void AdvanceRefresh(u32 states);
  void AdvanceTimer8(u32 channel, u32 states);
  void AdvanceTimer16(u32 channel, u32 states);
  void AdvanceWatchdog(u32 states);
};

class MGEXIOBoard
{
public:
  static constexpr u32 CLOCK = 14745600;
  static constexpr u32 MEMORY_SIZE = 0x80000;
  static constexpr u32 BACKUP_SIZE = 0x8000; // battery-backed, shared with the main CPU
  static constexpr u32 WINDOW_SIZE = 0x100000;

  // Created held: the H8 starts when the main CPU sets the run bit.
  static std::unique_ptr<MGEXIOBoard> Initialize(const MGEXIOHostInterface& host);
  ~MGEXIOBoard();

  // The event's work for `ticks` elapsed system ticks.
  void Execute(u32 ticks);
  // The start event's work: the H8 leaves reset 40 ms after the run bit was set.
  void Start();
  // The main CPU's window; false for an offset that is not mapped.
  bool WriteHost(u32 offset, u16 value);
  bool ReadHost(u32 size, u32 offset, u32* value) const;
  // Holds the H8 and clears the RAM above the battery-backed part.
  void Reset();

  bool DoState(StateWrapper& sw);

  static bool ReadMemory(void* context, u32 address, u8* value);
  static bool WriteMemory(void* context, u32 address, u8 value);

  u8* GetBackupRAM() { return m_memory.data(); }
  bool IsRunning() const { return m_running; }
  bool IsStarted() const { return m_started; }
  s64 GetBudget() const { return m_budget; }
  H8Core& GetCore() const { return *m_core; }
  MGEXIOPeripherals& GetPeripherals() { return m_peripherals; }
  TimingEvent* GetEvent() const { return m_event.get(); }
  TimingEvent* GetStartEvent() const { return m_start_event.get(); }

private:
  explicit MGEXIOBoard(const MGEXIOHostInterface& host);

  bool ReadHostHalfword(u32 offset, u16* value) const;
  void WriteControl(u16 value);
  u8 ReadRegister(u32 address);
  void WriteRegister(u32 address, u8 value);
  u8 ReadTimerRegister(u32 address);
  void WriteTimerRegister(u32 address, u8 value);
  u8 ReadPort(u32 port);
  void WritePort(u32 port, u8 value);
  u8& Unhandled(u32 address, bool write, u8 value);

  MGEXIOHostInterface m_host;
  std::array<u8, MEMORY_SIZE> m_memory = {};
  std::unique_ptr<H8Core> m_core;
  MGEXIOPeripherals m_peripherals;
  std::unique_ptr<TimingEvent> m_event;
  std::unique_ptr<TimingEvent> m_start_event;
  u64 m_cycle_remainder = 0;
  s64 m_budget = 0;
  u16 m_control = 0; // bit 0: run
  u16 m_host_register = 0;
  bool m_running = false;
  bool m_started = false;
  bool m_fault_logged = false;

  friend struct MGEXIOPeripherals;
};

} // namespace NamcoSystem10
