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

// The MEM(P3) board decodes nothing yet and stays silent.
std::unique_ptr<MemP3Board> MemP3Board::Initialize(AnalogSource analog)
{
  return std::unique_ptr<MemP3Board>(new MemP3Board(analog));
}
MemP3Board::~MemP3Board() = default;
void MemP3Board::Reset()
{
}

} // namespace NamcoSystem10
