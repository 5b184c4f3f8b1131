// Trackball services of boards that are not built yet: no such board runs, so they do nothing.
#include "core/arcade/cabinet_latches.h"

namespace NamcoSystem11 {
int AddTrackballDelta(u32, s32, s32)
{
  return 0;
}
} // namespace NamcoSystem11
