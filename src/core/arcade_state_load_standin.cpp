// Arcade state loads are not part of this build yet: none is ever in progress.
#include "core/system.h"

bool System::IsArcadeStateLoadInProgress()
{
  return false;
}
