// The cabinet behind the MGEXIO board's ports: player 1's buttons and the two coin switches as pin
// levels, the outputs the firmware drives, three feedback signals that toggle while their outputs are
// on, and the latch of the seven outputs the main CPU writes through the board's window. Times are
// system ticks (`now`, at `ticks_per_second`).
#pragma once

#include "common/types.h"

#include <array>

class StateWrapper;

namespace NamcoSystem10 {

class MGEXIOCabinet
{
public:
  static constexpr u32 HOST_OUTPUT_ROWS = 7;

  // Pins of port 0-6 (P4, P6, P7, P8, P9, PA, PB).
  u8 ReadPort(u8 port, u64 now, u32 ticks_per_second);
  // The driven bits of a port.
  void WritePort(u8 port, u8 value, u64 now, u32 ticks_per_second);
  // A main-CPU output row: rows 0-6 switch an output on for any non-zero value; row 7 is ignored.
  void WriteHostOutput(u32 row, u16 value);
  void AdvanceFeedback(u64 now, u32 ticks_per_second);
  // Clears everything and publishes the thirteen outputs as 0.
  void Reset();

  bool DoState(StateWrapper& sw);

  u8 GetHostOutputs() const { return m_host_outputs; }

private:
  struct Feedback
  {
    bool on = false;
    bool level = false;
    u64 next = 0; // ticks of the next toggle
  };

  u8 ReadCoins(u64 now, u32 ticks_per_second);

  std::array<Feedback, 3> m_feedback = {};
  std::array<u64, 2> m_coin_start = {}; // the sequence's start + 1 tick; 0: none
  std::array<bool, 2> m_coin_last = {};
  // The values last published for "MGEXIO_OUTPUT6", 7, 2, 3, 5 and 8.
  bool m_output6 = false, m_output7 = false, m_output2 = false, m_output3 = false, m_output5 = false,
       m_output8 = false;
  u8 m_host_outputs = 0; // bit r: host output row r
};

} // namespace NamcoSystem10
