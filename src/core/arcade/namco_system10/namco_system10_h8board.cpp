#include "core/arcade/namco_system10/namco_system10_h8board.h"
#include "core/arcade/h8_3002_peripherals.h"
#include "core/system.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {

void AttachH8Core(H8Core& core, void* context, H8Core::ReadCallback read, H8Core::WriteCallback write,
                  const u8* fetch_window, u32 fetch_size)
{
  core.callback_user = context;
  core.read_callback = read;
  core.write_callback = write;
  core.fetch_window = fetch_window;
  core.fetch_base = 0;
  core.fetch_size = fetch_size;
}

void ResetH8Core(H8Core& core, void* context, H8Core::ReadCallback read, H8Core::WriteCallback write,
                 const u8* fetch_window, u32 fetch_size)
{
  std::memset(&core, 0, sizeof(core));
  AttachH8Core(core, context, read, write, fetch_window, fetch_size);
  core.Reset();
}

bool DoH8Budget(StateWrapper& sw, s64& budget, u32 slices_per_second, std::string_view board)
{
  s64 value = budget;
  sw.Do(&value);
  if (!sw.IsReading())
    return true;
  if (sw.HasError())
    return false;
  const u64 rate = std::max<u32>(System::GetTicksPerSecond(), 1);
  const u64 period = std::max<u64>(rate / slices_per_second, 1);
  const s64 limit = static_cast<s64>((period * H8_BOARD_CLOCK + rate - 1) / rate);
  if (value > limit)
  {
    ERROR_LOG("{} state has a budget of {} states; one slice holds at most {}.", board, value, limit);
    return false;
  }
  budget = value;
  return true;
}

u32 DispatchH8Interrupt(H8Core& core, H8InterruptState& interrupts, u8 syscr)
{
  return NamcoSystem12::EnterH8Interrupt(core, interrupts, syscr);
}

} // namespace NamcoSystem10
