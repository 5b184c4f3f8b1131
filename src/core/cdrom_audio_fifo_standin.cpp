// The board CD audio FIFO is not part of this build yet: board drives' frames are dropped.
#include "core/cdrom.h"

#include "common/state_wrapper.h"

namespace CDROM {

void AddCDAudioFrames(const u32*, u32)
{
}

bool DoAudioFIFOState(StateWrapper& sw)
{
  u32 count = 0;
  sw.Do(&count);
  return !sw.HasError() && count == 0;
}

} // namespace CDROM
