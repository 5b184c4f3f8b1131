// Trackball services of boards that are not built yet: no such board runs, so they do nothing.
#include "core/arcade/cabinet_latches.h"

namespace Konami {
void ResetTrackballState()
{
}
void AddTrackballDelta(u32, s32, s32)
{
}
} // namespace Konami
