// The GQ cabinet hardware is not part of this build yet: the board answers as a cabinet whose
// controls are all released, and its lamps stay dark.
#include "core/arcade/konami/konami_gq_cabinet.h"

namespace Konami {

std::mutex& GQGunMutex()
{
  static std::mutex mutex;
  return mutex;
}

void ResetGQCabinetState(GQCabinetState& cabinet)
{
  std::lock_guard lock(GQGunMutex());
  cabinet = {};
}

u32 ReadGQEXP1(u32, u32)
{
  return 0xFFFFFFFFu;
}

void WriteGQEXP1(u32, u32, u32)
{
}

} // namespace Konami
