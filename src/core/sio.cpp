/*
 * Keeps a small block of serial-port registers as plain storage: mode, control and baud can be
 * written and read back, while accesses to the data register are logged. Reset gives the shared
 * s_state its starting values, which depend on whether the Konami GV board is active, and
 * WriteRegister calls it again when the control reset bit is written. DoState passes the same four
 * fields through the state wrapper.
 */
#include "core/sio.h"
#include "core/board_hooks.h"

#include "common/log.h"
#include "common/state_wrapper.h"

LOG_CHANNEL(SIO);

namespace SIO {

namespace {

inline constexpr u32 STAT_RESET_VALUE = 0x185;
inline constexpr u32 STAT_RESET_VALUE_KONAMI_GV = 5;
inline constexpr u16 BAUD_RESET_VALUE = 220;
inline constexpr u16 CTRL_RESET_BIT = 0x40;

enum Register : u32
{
  SIO_DATA = 0x0,
  SIO_STAT = 0x4,
  SIO_MODE = 0x8,
  SIO_CTRL = 0xA,
  SIO_BAUD = 0xE,
};

struct SIOState
{
  u32 stat = 0;
  u16 mode = 0;
  u16 ctrl = 0;
  u16 baud = 0;
};

SIOState s_state;

} // namespace

void Reset()
{
  s_state.ctrl = 0;
  if (Konami::IsGVActive())
  {
    s_state.stat = STAT_RESET_VALUE_KONAMI_GV;
    INFO_LOG("KonamiGV.SIO source_compatible_reset_status=0x{:08X}", s_state.stat);
  }
  else
  {
    s_state.stat = STAT_RESET_VALUE;
  }
  s_state.mode = 0;
  s_state.baud = BAUD_RESET_VALUE;
}

u32 ReadRegister(u32 offset)
{
  switch (offset)
  {
    case SIO_DATA:
      ERROR_LOG("Read SIO_DATA");
      return 0xFFFFFFFFu;
    case SIO_STAT:
      return s_state.stat;
    case SIO_MODE:
      return s_state.mode;
    case SIO_CTRL:
      return s_state.ctrl;
    case SIO_BAUD:
      return s_state.baud;
    default:
      ERROR_LOG("Unknown register read: 0x{:X}", offset);
      return 0xFFFFFFFFu;
  }
}

void WriteRegister(u32 offset, u32 value)
{
  switch (offset)
  {
    case SIO_DATA:
      WARNING_LOG("SIO_DATA (W) <- 0x{:02X}", value);
      return;
    case SIO_MODE:
      s_state.mode = static_cast<u16>(value & 0xFF); // the port keeps 8 bits
      return;
    case SIO_CTRL:
      s_state.ctrl = static_cast<u16>(value);
      // Reset clears the control value stored just above, so writing 0x43 leaves ctrl and mode 0
      // and baud 220.
      if (value & CTRL_RESET_BIT)
        Reset();
      return;
    case SIO_BAUD:
      s_state.baud = static_cast<u16>(value);
      return;
    default:
      ERROR_LOG("Unknown register write: 0x{:X} <- 0x{:08X}", offset, value);
      return;
  }
}

bool DoState(StateWrapper& sw)
{
  // The order of these calls is the saved layout.
  sw.Do(&s_state.ctrl);
  sw.Do(&s_state.stat);
  sw.Do(&s_state.mode);
  sw.Do(&s_state.baud);
  return !sw.HasError();
}

} // namespace SIO
