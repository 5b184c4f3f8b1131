// Parts of the Namco System 10 board that are not built yet, as far as the runtime life cycle calls
// them. What can run without inventing the hardware does nothing.
#include "core/arcade/namco_system10_runtime.h"

namespace NamcoSystem10 {

// No cabinet I/O daughterboard is fitted and no cabinet I/O event runs.
void CreateIOBoards()
{
}

void FreeCabinetIOEvent()
{
}

} // namespace NamcoSystem10
