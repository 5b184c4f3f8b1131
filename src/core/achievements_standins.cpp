// The overlays are not part of this build yet: the least that lets the rest of the module run.
#include "core/achievements_private.h"

namespace Achievements {

void UpdateGlyphRanges()
{
}

} // namespace Achievements
