// Hitachi SH7014 microcontroller of the Namco System 12 CD-XA board: an SH-2
// core, its memories, and the on-chip peripherals the firmware drives
// (interrupt controller, two DMA channels, the serial channel 0 transmitter,
// three timer channels, I/O ports, bus state controller). The peripherals are
// caught up with the core lazily: only at their next event or when the
// firmware touches their registers.
#pragma once

#include "core/cpu-cores/sh2.h"

#include "common/types.h"

#include <array>

class StateWrapper;

namespace Arcade {

class SH7014
{
public:
  using TransmitCallback = void (*)(void* user, u8 byte);
  using PortBCallback = void (*)(void* user, u32 value);

  // The CD-XA board's clock; the serial byte time is derived from it.
  static constexpr u32 CLOCK_HZ = 14'745'600;

  static constexpr u32 AREA0_BASE = 0x00000000;
  static constexpr u32 AREA0_SIZE = 0x40000;
  static constexpr u32 AREA1_BASE = 0x00400000;
  static constexpr u32 AREA1_SIZE = 0x10000;
  static constexpr u32 ONCHIP_RAM_BASE = 0xFFFFF000;
  static constexpr u32 ONCHIP_RAM_SIZE = 0x1000;
  static constexpr u32 REGISTER_WINDOW_START = 0xFFFF8000;
  static constexpr u32 REGISTER_WINDOW_END = 0xFFFF87FF;
  static constexpr u64 MAX_EVENT_DISTANCE = 0x1000000;
  static constexpr u32 DEFAULT_CYCLES_PER_BYTE = 98;

  SH7014() { Initialize(); }
  SH7014(const SH7014&) = delete;
  SH7014& operator=(const SH7014&) = delete;

  void Initialize();
  void Reset(bool power_on);

  // DREQ input of DMA channel 0 or 1; other channels are ignored.
  void SetDMARequest(u32 channel, bool asserted);

  // Applies the owed cycles, then `cycles`, to the peripherals; returns the distance
  // to the next peripheral event.
  u64 Run(u32 cycles);

  // Runs the core for at least `budget` cycles with the board's stepping rule: after each
  // instruction the cycles are owed, unless the next event is reached, when the peripherals
  // run them. Same result as stepping one instruction at a time, without the per-step calls.
  void Execute(u32 budget);

  bool DoState(StateWrapper& sw);

  // Guest memories in guest order (most significant byte first); the board reads and
  // writes them directly.
  std::array<u8, AREA0_SIZE> area0{};
  std::array<u8, AREA1_SIZE> area1{};
  std::array<u8, ONCHIP_RAM_SIZE> onchip_ram{};

  // Serial channel 0 timing, set by the board: a byte rate of 0 uses the fixed count.
  u32 serial_cycles_per_byte = DEFAULT_CYCLES_PER_BYTE;
  u32 serial_byte_rate = 0;
  u32 serial_fraction = 0;

  u8 port_f_input = 0;

  // Time-keeping shared with the board's stepping rule.
  u64 owed_cycles = 0;
  u64 next_event = 0;

  TransmitCallback transmit_callback = nullptr;
  void* transmit_user = nullptr;
  PortBCallback port_b_callback = nullptr;
  void* port_b_user = nullptr;

  // Every address the device does not handle goes here.
  Vorlax::SH2::CPU::Bus external_bus;

  Vorlax::SH2::CPU cpu;

private:
  static constexpr u8 NO_REQUEST = 0xFF;
  static constexpr u8 REQUEST_DREQ = 0;
  static constexpr u8 REQUEST_SCI0_TX = 12;
  static constexpr u32 NUM_DMA_CHANNELS = 2;
  static constexpr u32 NUM_TIMER_CHANNELS = 3;

  struct SerialChannel
  {
    u8 smr, brr, scr, tdr, ssr, rdr;
    u8 shift;
    u32 countdown;
    bool transmitting;
    bool tdr_loaded;
  };

  struct DMAChannel
  {
    u32 sar, dar, dmatcr, chcr;
    u32 countdown;
    u8 pending;
    bool dreq;
  };

  struct TimerChannel
  {
    u8 tcr, tmdr, tiorh, tiorl, tier, tsr;
    u16 tcnt, tgra, tgrb, tgrc, tgrd;
    u64 remainder;
    bool started;
  };

  struct BusStateController
  {
    u16 bcr1, bcr2, wcr1, wcr2, dcr, rtcsr, rtcnt, rtcor;
  };

  struct Ports
  {
    u16 padrl, paiorl, pacrl1, pacrl2, pbdr, pbior, pbcr1, pbcr2, pedrl, peiorl, pecrl1, pecrl2;
  };

  struct InterruptController
  {
    std::array<u16, 8> ipr; // IPRA..IPRH
    u16 icr, isr;
  };

  // The core's bus: register-window accesses catch the peripherals up first.
  Vorlax::SH2::CPU::Bus MakeCPUBus();
  template<typename T>
  T ReadFromCPU(u32 address);
  template<typename T>
  void WriteFromCPU(u32 address, T value);
  void ResetPeripherals();

  // Routing (sh7014.cpp).
  static bool TouchesRegisterWindow(u32 address, u32 size);
  u8* DirectMemory(u32 address, u32 size);
  bool ReadInternal8(u32 address, u8* value);
  bool WriteInternal8(u32 address, u8 value);
  u8 Read8(u32 address);
  void Write8(u32 address, u8 value);
  u16 ReadBus16(u32 address);
  u32 ReadBus32(u32 address);
  void WriteBus16(u32 address, u16 value);
  void WriteBus32(u32 address, u32 value);
  u16 ExternalRead16(u32 address);
  u32 ExternalRead32(u32 address);
  void ExternalWrite16(u32 address, u16 value);
  void ExternalWrite32(u32 address, u32 value);
  bool ReadOnChip8(u32 address, u8* value);
  bool WriteOnChip8(u32 address, u8 value);
  bool ReadRegister16(u32 address, u16* value);
  bool WriteRegister16(u32 address, u16 value);
  void AfterRegisterWrite();

  // Time-keeping (sh7014.cpp).
  void SyncPeripherals();
  void SetNextEvent(u64 distance);
  void ApplyOwedCycles();
  void AdvancePeripherals(u32 cycles);
  u64 CyclesToNextEvent() const;

  // Interrupt controller, DMA controller, serial channel 0 (sh7014_dmac_sci.cpp).
  void UpdateInterrupts();
  void SetRequestFlag(u32 vector, bool set);
  u8 PriorityOf(u32 vector) const;
  u16 ReadINTC16(u32 address) const;
  void WriteINTC16(u32 address, u16 value);
  bool DMAEnabled(u32 channel) const;
  u32 ReadDMACRegister(u32 address) const;
  void WriteDMACRegister(u32 address, u32 value);
  void WriteDMAOR(u16 value);
  void EvaluateDMARequest(u32 channel);
  void AdvanceDMA(u32 cycles);
  bool TransferDMAUnit(u32 channel);
  bool ReadSCI8(u32 address, u8* value) const;
  bool WriteSCI8(u32 address, u8 value);
  void WriteTDRFromDMA(u8 value);
  void StartTransmit();
  void AdvanceSerial(u32 cycles);
  bool TransmitRequestCondition() const;
  bool Channel0ServesSerial() const;
  void EvaluateTransmitRequest();
  u64 SerialCyclesToNextEvent() const;
  u64 DMACyclesToNextEvent() const;

  // Timer unit, ports, bus state controller (sh7014_mtu_ports.cpp).
  u8 ReadTimer8(u32 address) const;
  void WriteTimer8(u32 address, u8 value);
  void AdvanceTimers(u32 cycles);
  u64 TimerCyclesToNextEvent() const;
  bool AnyTimerStarted() const;
  bool ReadPort16(u32 address, u16* value) const;
  bool WritePort16(u32 address, u16 value);
  bool ReadBSC16(u32 address, u16* value) const;
  bool WriteBSC16(u32 address, u16 value);

  u16 m_reg_8741 = 0;
  SerialChannel m_sci{};
  u16 m_dmaor = 0;
  std::array<DMAChannel, NUM_DMA_CHANNELS> m_dma{};
  u8 m_tsyr = 0;
  std::array<TimerChannel, NUM_TIMER_CHANNELS> m_timer{};
  std::array<bool, 256> m_request_flags{};
  BusStateController m_bsc{};
  Ports m_ports{};
  InterruptController m_intc{};
  bool m_busy = false;
  bool m_recompute_deferred = false;

  // While Execute runs, the core's cycles since `m_cycle_mark` are owed as well.
  bool m_executing = false;
  u64 m_cycle_mark = 0;
  u64 m_budget = 0;
};

} // namespace Arcade
