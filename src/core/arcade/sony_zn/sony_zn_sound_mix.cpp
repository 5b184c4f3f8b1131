// The SPU's per-frame fetch of the ZN sound board's output, routed by board kind.
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"

namespace SonyZN {

void MixSoundBoardAudio(s32* left, s32* right)
{
  // The board is looked up on every call, so the routing follows whatever is installed at that
  // moment.
  const BoardState* board = GetInstalledBoard();
  if (!board)
  {
    // With no board installed the request still goes to QSound, as it does for each kind the
    // switch does not name.
    QSound::RenderAudio(left, right);
    return;
  }
  switch (board->boardType)
  {
    case KIND_TAITO_GNET:
      // The Zoom renderer is not called at all while the drive holds it in reset or it is not
      // running, so this path has to supply the silence itself.
      if (IsGNetZoomHeldInReset() || !TaitoFX1BZoom::IsActive())
      {
        // The pair is written directly here, so both pointers are checked first.
        if (left && right)
          *left = *right = 0;
        return;
      }
      TaitoFX1BZoom::RenderAudio(left, right);
      return;
    case KIND_ATLUS:
      AtlusZN1Sound::RenderAudio(left, right);
      return;
    case KIND_EIGHTING_RAIZING:
      EightingRaizingSound::RenderAudio(left, right);
      return;
    case KIND_BUST_A_MOVE_2:
      RenderBustAMove2Audio(left, right);
      return;
    case KIND_ACCLAIM:
      // Variant 0 is heard through the RAX board, any other value through QSound.
      if (board->acclaimVariant == 0)
        AcclaimRAX::RenderAudio(left, right);
      else
        QSound::RenderAudio(left, right);
      return;
    case KIND_TAITO_FX1A:
      TaitoFX1ASound::RenderAudio(left, right);
      return;
    case KIND_TAITO_FX1B:
      TaitoFX1BZoom::RenderAudio(left, right);
      return;
    case KIND_TECMO_TPS:
      if (board->cbajSoundFitted)
        TecmoCBAJSound::RenderAudio(left, right);
      else
        QSound::RenderAudio(left, right);
      return;
    default:
      QSound::RenderAudio(left, right);
      return;
  }
}

} // namespace SonyZN
