// ZN daughterboards that are not part of this build yet: never active, so resets and shutdowns
// do nothing, their save-state sections fail with the board's name and their sound is silence.
#include "core/arcade/sony_zn_daughterboards.h"

#include "common/log.h"

LOG_CHANNEL(SonyZN);

#define SONY_ZN_DAUGHTERBOARD_STANDIN(name, text)                                                                    \
  namespace name {                                                                                                   \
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
    ERROR_LOG(text " is not built yet.");                                                                            \
    return false;                                                                                                    \
  }                                                                                                                  \
  }

namespace SonyZN {
SONY_ZN_DAUGHTERBOARD_STANDIN(QSound, "The Capcom QSound board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TaitoFX1ASound, "The Taito FX-1A sound board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TecmoGR2Link, "The Tecmo GR2 link board")
SONY_ZN_DAUGHTERBOARD_STANDIN(TaitoGNetComm, "The Taito G-Net communication board")
SONY_ZN_DAUGHTERBOARD_STANDIN(AcclaimRAX, "The Acclaim RAX sound board")
} // namespace SonyZN

namespace {
void Silence(s32* left, s32* right)
{
  if (left && right)
    *left = *right = 0;
}
} // namespace

namespace SonyZN {
void QSound::RenderAudio(s32* left, s32* right)
{
  Silence(left, right);
}
void TaitoFX1ASound::RenderAudio(s32* left, s32* right)
{
  Silence(left, right);
}
void AcclaimRAX::RenderAudio(s32* left, s32* right)
{
  Silence(left, right);
}
void RenderBustAMove2Audio(s32* left, s32* right)
{
  Silence(left, right);
}
bool IsGNetZoomHeldInReset()
{
  return true;
}
} // namespace SonyZN
