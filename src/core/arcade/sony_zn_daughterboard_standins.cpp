// ZN daughterboards that are not part of this build yet: never active, so resets and shutdowns
// do nothing, starting one or saving its state fails with the board's name, and its sound is
// silence.
#include "core/arcade/sony_zn_daughterboards.h"

#include "common/error.h"
#include "common/log.h"

#include <string_view>

LOG_CHANNEL(SonyZN);

// Defines the four functions that the header's own macro declares for a board, so the signatures
// must match there. NOT_BUILT is formed by joining adjacent literals, which means text has to be a
// string literal and not a variable. DoState leaves the wrapper untouched and returns false, so
// the caller sees a failure and not an empty state.
#define SONY_ZN_DAUGHTERBOARD_STANDIN(name, text)                                                                    \
  namespace name {                                                                                                   \
  constexpr std::string_view NOT_BUILT = text " is not built yet.";                                                  \
  bool IsActive()                                                                                                    \
  {                                                                                                                  \
    return false;                                                                                                    \
  }                                                                                                                  \
  void Reset()                                                                                                       \
  {                                                                                                                  \
  }                                                                                                                  \
  void Shutdown()                                                                                                    \
  {                                                                                                                  \
  }                                                                                                                  \
  bool DoState(StateWrapper&)                                                                                        \
  {                                                                                                                  \
    ERROR_LOG("{}", NOT_BUILT);                                                                                      \
    return false;                                                                                                    \
  }                                                                                                                  \
  }

namespace SonyZN {
// Expanded inside SonyZN because the header declares these boards there; at global scope they
// would be different functions and the declared ones would stay undefined.
SONY_ZN_DAUGHTERBOARD_STANDIN(TecmoGR2Link, "The Tecmo GR2 link board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TaitoGNetComm, "The Taito G-Net communication board")
} // namespace SonyZN

#undef SONY_ZN_DAUGHTERBOARD_STANDIN

namespace {
// Sets the message and returns false in one step, so an Initialize can return the result directly.
bool NotBuilt(Error* error, std::string_view text)
{
  Error::SetStringView(error, text);
  return false;
}
} // namespace

bool SonyZN::TecmoGR2Link::Initialize(std::span<const u8>, Error* error)
{
  // The program is ignored. NOT_BUILT is found in the board's own namespace, so the message names
  // this board.
  return NotBuilt(error, NOT_BUILT);
}

// The G-Net communication board is never attached, so nothing routes to it.
namespace SonyZN::TaitoGNetComm {
// The request is dropped, which is why IsAttached can answer false whatever was passed.
void Attach(bool)
{
}
bool IsAttached()
{
  return false;
}
void UpdateTransport()
{
}
// The received byte is discarded.
void DeliverReceivedFrame(u8)
{
}
u32 ReadDPRAM(u32, u32)
{
  // All bits set for any arguments, as there is no memory behind it.
  return 0xFFFFFFFFu;
}
bool WriteDPRAM(u32, u32, u32)
{
  // Tells the caller that the write was not taken; nothing is stored.
  return false;
}
} // namespace SonyZN::TaitoGNetComm
