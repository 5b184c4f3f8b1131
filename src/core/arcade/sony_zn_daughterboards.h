// The ZN makers' sound and link daughterboards as the board runtime drives them. Each keeps its
// own state; Reset and Shutdown do nothing while the board is not active.
#pragma once

#include "common/types.h"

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
