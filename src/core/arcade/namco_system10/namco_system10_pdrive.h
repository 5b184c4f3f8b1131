// The P-DRIVE motor-drive board of the Namco System 10: an H8/3002 running its firmware image, with
// the step-pulse output, the position sensors, the lamps and the serial line to the EXIO board that
// the cabinet wiring sees through a host interface. Time on the board is counted in H8 states.
#pragma once

#include "core/cpu-cores/h8_300h.h"

#include "common/types.h"

#include <array>
#include <deque>
#include <memory>
#include <span>

class StateWrapper;
class TimingEvent;

namespace NamcoSystem10 {

// Every callback may be absent; each receives the context first. Times are board times.
struct PDriveHostInterface
{
  void* context = nullptr;
  u8 (*read_sensors)(void* context, u64 time) = nullptr; // PA4-PA7 in bits 0-3
  u64 (*get_next_sensor_change)(void* context, u64 time) = nullptr; // all ones: never
  u8 (*read_port7)(void* context, u64 time) = nullptr;
  void (*set_pulse_frequency)(void* context, double hz, u64 time) = nullptr; // negative: reverse
  void (*set_outputs)(void* context, u16 word) = nullptr;
  void (*send_serial)(void* context, u8 value) = nullptr;
};

class PDriveBoard;

// The modelled on-chip peripherals of the H8/3002.
struct PDrivePeripherals
{
  struct RxByte
  {
    u8 value;
    u64 time;
  };

  PDriveBoard* board = nullptr;
  H8InterruptState interrupts = {};
  u8 p4ddr = 0, p6ddr = 0, p8ddr = 0, p9ddr = 0, paddr = 0, pbddr = 0;
  u8 p4dr = 0, p6dr = 0, p8dr = 0, p9dr = 0, padr = 0, pbdr = 0;
  u8 syscr = 0x0B;
  u8 smr = 0, brr = 0xFF, scr = 0, ssr = 0x84, rdr = 0, tdr = 0xFF;
  bool tx_pending = false;
  bool tx_busy = false;
  u8 tx_shift = 0;
  u64 tx_end = 0;
  std::deque<RxByte> rx_queue;
  u8 tstr = 0;
  u8 tcr0 = 0, tior0 = 0, tier0 = 0, tsr0 = 0;
  u16 grb0 = 0xFFFF, gra0 = 0;
  u8 tcr1 = 0, tior1 = 0, tier1 = 0, tsr1 = 0;
  u16 gr1 = 0xFFFF, tcnt1 = 0;
  u8 tcr2 = 0, tior2 = 0, tier2 = 0, tsr2 = 0;
  u16 gra2 = 0xFFFF, grb2 = 0;
  u64 channel1_base = 0;
  u8 tcnt1_latch = 0;
  u64 channel1_overflow = ~u64{0};
  u64 channel4_base = 0;
  u16 tcnt4 = 0;
  u8 tcnt4_latch = 0;
  u8 watchdog_key = 0;
  u8 tcsr = 0x18;
  u8 watchdog_count = 0;
  u64 watchdog_base = 0;
  u8 sensor_nibble = 0x0F;
  u64 next_sensor_poll = 0;
  double reported_frequency = 0.0;
  u16 reported_outputs = 0;

  // Reset values, the bases at `time`; the rate and the output word are reported as 0 when they
  // were not. The receive queue and the latches marked as kept stay.
  void Reset(u64 time);
  void PollInputs();
  bool DoState(StateWrapper& sw);
};

class PDriveBoard
{
public:
  static constexpr u32 FIRMWARE_SIZE = 0x20000;
  static constexpr u32 RAM_START = 0xFFFD10;
  static constexpr u32 RAM_SIZE = 0x200;
  static constexpr u32 BYTE_STATES = 0x500; // one byte on the serial line
  static constexpr u32 MAX_RX_QUEUE = 0x10000;

  static std::unique_ptr<PDriveBoard> Initialize(std::span<const u8> firmware, const PDriveHostInterface& host);
  ~PDriveBoard();

  // The event's work for `ticks` elapsed system ticks.
  void Execute(u32 ticks);
  // A byte the EXIO board sent: it arrives one byte time after the current instant.
  void ReceiveSerial(u8 value);
  u64 GetCurrentBoardTime() const;
  void RequestSensorPoll()
  {
    m_peripherals.next_sensor_poll = 0;
    m_next_peripheral_event = 0;
  }
  void Reset();

  bool DoState(StateWrapper& sw);

  static bool ReadMemory(void* context, u32 address, u8* value);
  static bool WriteMemory(void* context, u32 address, u8 value);

  u64 GetBoardTime() const { return m_board_time; }
  s64 GetBudget() const { return m_budget; }
  bool IsRunning() const { return m_running; }
  H8Core& GetCore() const { return *m_core; }
  PDrivePeripherals& GetPeripherals() { return m_peripherals; }
  TimingEvent* GetEvent() const { return m_event.get(); }
  const PDriveHostInterface& GetHost() const { return m_host; }

private:
  PDriveBoard(std::span<const u8> firmware, const PDriveHostInterface& host);

  u8 ReadRegister(u32 address);
  void WriteRegister(u32 address, u8 value);
  void ReevaluatePulse();
  void UpdateOutputs();
  void StartTransmit();
  void WriteTSTR(u8 value);
  u64 NextChannel1Overflow() const;
  bool RunPeripherals();
  u64 NextPeripheralEvent() const;

  PDriveHostInterface m_host;
  std::array<u8, FIRMWARE_SIZE> m_firmware;
  std::array<u8, RAM_SIZE> m_ram = {};
  std::unique_ptr<H8Core> m_core;
  PDrivePeripherals m_peripherals;
  std::unique_ptr<TimingEvent> m_event;
  u64 m_board_time = 0;
  u64 m_cycle_remainder = 0;
  s64 m_budget = 0;
  bool m_running = false;
  bool m_fault_logged = false;
  u64 m_next_peripheral_event = 0;

  friend struct PDrivePeripherals;
};

} // namespace NamcoSystem10
