// Recording fakes of every subsystem the system core drives, for checking its orders.
#pragma once

#include "common/types.h"

#include <functional>
#include <string>
#include <vector>

namespace NeighbourFakes {

// Calls recorded since the last call, oldest first; clears the list.
std::vector<std::string> TakeCalls();

// Texts of the keyed on-screen messages since the last call, oldest first; clears the list.
std::vector<std::string> TakeOSDMessages();

// Achievements::IdleUpdate calls so far.
u32 GetIdleUpdateCount();

// Behaviour switches, reset by Reset().
struct Switches
{
  bool refuse_ram_size = false;
  bool refuse_gpu = false; // creating the console GPU fails
  bool cancel_startup_in_gte = false;
  bool hardcore_mode = false;
  bool confirm_hardcore_disable = false;
  bool hardcore_changes_at_reset = false; // Achievements::ResetHardcoreMode reports a change
  std::function<void()> on_bus_reset; // runs inside Bus::Reset
};
Switches& GetSwitches();
void Reset();

} // namespace NeighbourFakes
