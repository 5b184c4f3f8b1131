// Toshiba TMP95C061 microcontroller: a TLCS-900/H core with ports, timers, two serial
// channels, an A/D converter, an interrupt controller and four micro-DMA channels. The core's
// state is process-wide, so only one instance runs at a time; an instance becomes active by
// swapping the processor context with the previously active one.
#pragma once

#include "common/types.h"

#include <deque>
#include <vector>

class StateWrapper;

class TMP95C061
{
public:
  using Read8Fn = u8 (*)(void* user, u32 address);
  using Write8Fn = void (*)(void* user, u32 address, u8 value);
  using PortReadFn = u8 (*)(void* user, u32 port);
  using PortWriteFn = void (*)(void* user, u32 port, u8 value);
  using AdcReadFn = u16 (*)(void* user, u32 channel);
  using SerialTxFn = void (*)(void* user, u32 channel, u8 value);

  // Port numbers of the port callbacks and of the port arrays below.
  enum Port : u32
  {
    PORT_1 = 0,
    PORT_2 = 1,
    PORT_5 = 2,
    PORT_6 = 3,
    PORT_7 = 4,
    PORT_8 = 5,
    PORT_9 = 6,
    PORT_A = 7,
    PORT_B = 8,
    NUM_PORTS = 9,
  };

  // Index of the INTE registers (0x70-0x7A).
  enum Inte : u32
  {
    INTE0AD = 0,
    INTE45 = 1,
    INTE67 = 2,
    INTET10 = 3,
    INTET32 = 4,
    INTET54 = 5,
    INTET76 = 6,
    INTES0 = 7,
    INTES1 = 8,
    INTETC10 = 9,
    INTETC32 = 10,
    NUM_INTE = 11,
  };

  // Queued serial input a channel holds at most; a save state carries no more.
  static constexpr u32 MAX_RX_FIFO = 65536;

  struct Config
  {
    u32 clock_hz = 0;
    void* user = nullptr;
    Read8Fn read8 = nullptr;
    Write8Fn write8 = nullptr;
    PortReadFn port_read = nullptr;
    PortWriteFn port_write = nullptr;
    AdcReadFn adc_read = nullptr;
    SerialTxFn serial_tx = nullptr;
    u8* window = nullptr;
    u32 window_base = 0;
    u32 window_size = 0;
  };

  struct SerialChannel
  {
    u8 mod = 0;
    u8 cr = 0;
    u8 brcr = 0;
    u8 rx_byte = 0;
    bool rx_full = false;
    u8 tx_byte = 0;
    bool tx_busy = false;
    s64 tx_countdown = 0;
    std::deque<u8> rx_fifo;
    bool rx_busy = false;
    s64 rx_countdown = 0;
  };

  // The inputs that decide interrupt acceptance and micro-DMA, as last found to do nothing.
  struct DecisionCache
  {
    u8 inte[NUM_INTE] = {};
    u8 dmav[4] = {};
    u8 iff = 0;
    bool valid = false;
  };

  // Everything an instance saves, apart from the processor context.
  struct State
  {
    bool in_reset = true;
    bool skip_interrupt_check = false;
    s64 budget = 0;

    u8 port_latch[NUM_PORTS] = {};
    u8 port_cr[NUM_PORTS] = {};
    u8 port_fc[NUM_PORTS] = {};

    u8 trun = 0;
    u8 treg[4] = {};
    u8 uc[4] = {};
    u32 pending[4] = {};
    u8 t01mod = 0;
    u8 t23mod = 0;
    u8 tffcr = 0;
    u8 trdc = 0;
    u8 tff1 = 0;
    u8 tff3 = 0;
    u16 treg16[4] = {}; // TREG4-TREG7
    u16 cap[4] = {};    // CAP1-CAP4
    u16 uc16[2] = {};   // UC4, UC5
    u8 t4mod = 0;
    u8 t5mod = 0;
    u8 t4ffcr = 0;
    u8 t5ffcr = 0;
    u8 t45cr = 0;
    u32 prescaler = 0;
    u8 pg0reg = 0;
    u8 pg1reg = 0;
    u8 pg01cr = 0;
    u8 wdmod = 0;
    u8 ode = 0;

    SerialChannel serial[2];

    u16 adreg[4] = {};
    u8 admod = 0;
    s32 ad_countdown = 0;

    u8 inte[NUM_INTE] = {};
    u8 iimc = 0;
    // Pin levels kept for the owning board; the MEM(P3) board keeps its INT5 line in [2].
    bool pin_level[3] = {};
    u8 dmav[4] = {};

    DecisionCache interrupt_cache;
    DecisionCache dma_cache;

    u32 dmas[4] = {};
    u32 dmad[4] = {};
    u16 dmac[4] = {};
    u8 dmam[4] = {};

    u8 bcs[4] = {};
    u8 bexcs = 0;
    u8 msar[4] = {};
    u8 mamr[4] = {};
    u8 drefcr = 0;
    u8 dmemcr = 0;
  };

  TMP95C061();
  ~TMP95C061();

  TMP95C061(const TMP95C061&) = delete;
  TMP95C061& operator=(const TMP95C061&) = delete;

  Config config;
  State state;

  // The processor context while another instance is active; empty until first switched away.
  std::vector<u8> saved_context;

  static TMP95C061* s_active;

  void SetReset(bool asserted);
  void Execute(u32 states);
  bool DoState(StateWrapper& sw);
  void MakeActive();

  bool IsInReset() const { return state.in_reset; }

  // 24-bit PC: the core's when active, else the saved context's.
  u32 GetPC() const;

  // Appends a byte to a channel's receive FIFO; a byte for a full FIFO is dropped and counted.
  void ReceiveSerialByte(u32 channel, u8 value);
  u64 GetDroppedSerialBytes(u32 channel) const { return m_rx_dropped[channel & 1]; }

  void ResetRegisters();
  u8 ReadRegister(u32 address);
  void WriteRegister(u32 address, u8 value);

  u8 BusRead8(u32 address);
  u16 BusRead16(u32 address);
  u32 BusRead32(u32 address);
  void BusWrite8(u32 address, u8 value);
  void BusWrite16(u32 address, u16 value);
  void BusWrite32(u32 address, u32 value);
  u32 ReadControlRegister(u8 number, u32 size);
  void WriteControlRegister(u8 number, u32 size, u32 value);

  void TickAD(u32 states);
  void TickTimers(u32 states);
  void UpdateSerialChannel(u32 channel, u64 clocks);
  bool RunMicroDMA(u32 channel);

private:
  // One step: interrupt acceptance, one instruction (or a halted wait), the peripherals.
  u32 RunStep();
  // While halted, the states of the coming steps in which nothing but countdowns would move, taken
  // at once (0 when fewer than two): the same as running them one by one.
  u32 SkipQuietHaltedSteps();
  // Within an Execute call the timers count the states of its steps lazily: in the step where one
  // of them next acts (sets a request, turns a flip-flop, clears a counter), before one of their
  // registers is read or written, and when the call ends. Counted in one go, the states leave the
  // timers as counted step by step.
  void CatchUpTimers();
  u32 StatesToNextTimerEvent() const;
  // The core's pages from the direct window.
  void MapWindow();
  bool EvaluateInterrupts();
  bool Matches(const DecisionCache& cache, u8 iff) const;
  void FinishTransmit(u32 channel);
  void FinishReceive(u32 channel);
  void Record(DecisionCache& cache, u8 iff) const;
  u64 FrameTime(u32 channel) const;
  void PortAOutput();
  void PortOutput(u32 port, u8 value);
  u8 PortValue(u32 port, u8 mask) const;
  void TimerPair(u32 pair, u64 p, u64 q);
  void Timer16(u32 which, u64 p, u64 q);
  void StartAD(u8 value);
  void EndAD();

  u64 m_rx_dropped[2] = {};

  // States the timers have yet to count, and how many they may gather before they must.
  u32 m_timer_lag = 0;
  u32 m_timer_quiet = 0;

  // The window the core's pages were made from.
  const u8* m_paged_window = nullptr;
  u32 m_paged_base = 0;
  u32 m_paged_size = 0;
};
