// The ZN makers' sound and link daughterboards as the board runtime drives them. Each keeps its
// own state; Reset and Shutdown do nothing while the board is not active. The makers' set-ups
// start them with their ROM images; Initialize stops a running board first.
#pragma once

#include "common/types.h"

#include <span>
#include <vector>

class Error;
class StateWrapper;

#define SONY_ZN_DAUGHTERBOARD(name)                                                                                  \
  namespace name {                                                                                                   \
  bool IsActive();                                                                                                   \
  void Reset();                                                                                                      \
  void Shutdown();                                                                                                   \
  bool DoState(StateWrapper& sw);                                                                                    \
  }

namespace SonyZN {
SONY_ZN_DAUGHTERBOARD(QSound)
SONY_ZN_DAUGHTERBOARD(TaitoFX1ASound)
SONY_ZN_DAUGHTERBOARD(TecmoCBAJSound)
SONY_ZN_DAUGHTERBOARD(TecmoGR2Link)
SONY_ZN_DAUGHTERBOARD(TaitoGNetComm)
SONY_ZN_DAUGHTERBOARD(AcclaimRAX)
} // namespace SonyZN
SONY_ZN_DAUGHTERBOARD(AtlusZN1Sound)
SONY_ZN_DAUGHTERBOARD(EightingRaizingSound)
SONY_ZN_DAUGHTERBOARD(TaitoFX1BZoom)

#undef SONY_ZN_DAUGHTERBOARD

namespace SonyZN {
namespace QSound {
bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error);
}
namespace TaitoFX1ASound {
bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error);
}
namespace TecmoCBAJSound {
bool Initialize(std::span<const u8> program, std::span<const u8> samples, Error* error);
}
namespace TecmoGR2Link {
bool Initialize(std::span<const u8> program, Error* error);
}
namespace AcclaimRAX {
bool Initialize(std::span<const u8> rom, Error* error);
}
} // namespace SonyZN
namespace AtlusZN1Sound {
bool Initialize(std::vector<u8> program, std::vector<u8> samples, Error* error);
}
namespace EightingRaizingSound {
bool Initialize(std::vector<u8> program, std::vector<u8> samples, Error* error);
}
namespace TaitoFX1BZoom {
// The shared RAM is the installed board's ZOOM host RAM, which the board reads and writes.
bool Initialize(std::span<const u8> program, std::span<const u8> samples, std::span<u8> shared_ram);
}
