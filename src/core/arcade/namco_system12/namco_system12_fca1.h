// The System 12 FCA-1 JVS I/O board: answers the board's JVS frames by itself, with no chain.
#pragma once

#include "core/arcade/jvs.h"

#include "common/types.h"

#include <array>
#include <span>

class StateWrapper;

namespace NamcoSystem12::FCA1 {

static constexpr u32 MAX_LOGGED_UNSUPPORTED = 32;

// Embedded in the System 12 board.
struct State
{
  bool in_use = false; // the board's serial link reaches this board
  u8 toggle_mode = 0; // 1: each Test press flips the switch; otherwise it is momentary
  u8 test_latch = 0;
  u8 previous_test = 0;
  u8 address = Arcade::JVS::UNASSIGNED_ADDRESS;
  std::array<u16, 2> coin_counters{};
  std::array<u8, 2> previous_coin{};
  u32 logged_unsupported = 0;
};

// The board's reset: unaddressed, counters and coin edges cleared, the log count restarted.
void Reset(State& state);

u16 ReadSwitches();
u8 ToggleTestSwitch(State& state);
void UpdateCoinCounters(State& state);
Arcade::JVS::Response ProcessPacket(State& state, std::span<const u8> frame);
bool DoState(State& state, StateWrapper& sw);

} // namespace NamcoSystem12::FCA1
