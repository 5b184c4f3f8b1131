// ZN daughterboards that are not part of this build yet: never active, so resets and shutdowns
// do nothing, and starting one or saving its state fails with the board's name.
#include "core/arcade/sony_zn_daughterboards.h"

#include "common/error.h"
#include "common/log.h"

#include <string_view>

LOG_CHANNEL(SonyZN);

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
SONY_ZN_DAUGHTERBOARD_STANDIN(QSound, "The Capcom QSound board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TaitoFX1ASound, "The Taito FX-1A sound board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TecmoCBAJSound, "The Tecmo CBAJ sound board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TecmoGR2Link, "The Tecmo GR2 link board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TaitoGNetComm, "The Taito G-Net communication board")
SONY_ZN_DAUGHTERBOARD_STANDIN(AcclaimRAX, "The Acclaim RAX sound board")
} // namespace SonyZN
SONY_ZN_DAUGHTERBOARD_STANDIN(AtlusZN1Sound, "The Atlus ZN-1 sound board")
SONY_ZN_DAUGHTERBOARD_STANDIN(EightingRaizingSound, "The Eighting/Raizing sound board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TaitoFX1BZoom, "The Taito FX-1B ZOOM board")

#undef SONY_ZN_DAUGHTERBOARD_STANDIN

namespace {
bool NotBuilt(Error* error, std::string_view text)
{
  Error::SetStringView(error, text);
  return false;
}
} // namespace

bool SonyZN::QSound::Initialize(std::span<const u8>, std::span<const u8>, Error* error)
{
  return NotBuilt(error, NOT_BUILT);
}
bool SonyZN::TaitoFX1ASound::Initialize(std::span<const u8>, std::span<const u8>, Error* error)
{
  return NotBuilt(error, NOT_BUILT);
}
bool SonyZN::TecmoCBAJSound::Initialize(std::span<const u8>, std::span<const u8>, Error* error)
{
  return NotBuilt(error, NOT_BUILT);
}
bool SonyZN::TecmoGR2Link::Initialize(std::span<const u8>, Error* error)
{
  return NotBuilt(error, NOT_BUILT);
}
bool SonyZN::AcclaimRAX::Initialize(std::span<const u8>, Error* error)
{
  return NotBuilt(error, NOT_BUILT);
}
bool AtlusZN1Sound::Initialize(std::vector<u8>, std::vector<u8>, Error* error)
{
  return NotBuilt(error, NOT_BUILT);
}
bool EightingRaizingSound::Initialize(std::vector<u8>, std::vector<u8>, Error* error)
{
  return NotBuilt(error, NOT_BUILT);
}
// The ZOOM board reports no text of its own; its set-up names the failure.
bool TaitoFX1BZoom::Initialize(std::span<const u8>, std::span<const u8>, std::span<u8>)
{
  return false;
}
