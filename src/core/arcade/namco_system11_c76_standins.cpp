// Family Bowl's sensor unit is not modelled yet: the C76's serial traffic reaches nothing and the
// model has no steps.
#include "core/arcade/namco_system11_board.h"

namespace NamcoSystem11 {

void OnC76SerialTraffic(u32, bool, u8, u16)
{
}

void StepFamilyBowl()
{
}

} // namespace NamcoSystem11
