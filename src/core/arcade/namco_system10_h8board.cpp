/*
 * Prepares a cleared H8 core for a daughterboard, computes its largest slice budget and hands
 * interrupt entry to the System 12 routine.
 */
#include "core/arcade/namco_system10_h8board.h"
#include "core/arcade/h8_3002_peripherals.h"
#include "core/system.h"

#include <algorithm>
#include <cstring>

namespace NamcoSystem10 {
void ResetH8Core(H8Core& core, void* context, H8Core::ReadCallback read, H8Core::WriteCallback write,
                 const u8* fetch_window, u32 fetch_size)
{
  // This wipes the callbacks and the fetch window too, so it must come before they are set.
  std::memset(&core, 0, sizeof(core));
  core.callback_user = context;
  core.read_callback = read;
  core.write_callback = write;
  core.Reset();
  core.fetch_window = fetch_window;
  core.fetch_base = 0;
  core.fetch_size = fetch_size;
}

s64 MaxH8SliceBudget(u32 divisor)
{
  const u64 rate = std::max<u32>(System::GetTicksPerSecond(), 1);
  const u64 period = std::max<u64>(rate / divisor, 1);
  // Adding rate - 1 rounds up: at 30000000 ticks per second and divisor 1000, 14745.6 states
  // become 14746.
  return static_cast<s64>((period * H8_BOARD_CLOCK + rate - 1) / rate);
}

u32 DispatchH8Interrupt(H8Core& core, H8InterruptState& interrupts, u8 syscr)
{
  return NamcoSystem12::EnterH8Interrupt(core, interrupts, syscr);
}

} // namespace NamcoSystem10
