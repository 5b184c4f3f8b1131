// Board code that is not part of this build yet, as far as the machine handlers call it: the save
// states of boards whose whole state is not built are refused.
#include "core/arcade/board_entry_points.h"

namespace NamcoSystem12 {

bool DoState(StateWrapper&)
{
  return false;
}

} // namespace NamcoSystem12
