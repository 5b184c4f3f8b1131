// Byte accesses to guest memory for the tools (cheats, memory scanner) through the console's
// direct address map, without the bus, its timing or its faults.
#pragma once

#include "common/types.h"

namespace GuestMemory {

// Segments 0, 4 and 5: the scratchpad (not through segment 5), RAM with its mirrors and the BIOS
// window. Any other address reads as `unserved`.
u8 ReadByte(u32 address, u8 unserved);

// Stores into the scratchpad or RAM; a RAM byte that changes invalidates the compiled code of its
// page. Other addresses are ignored.
void WriteByte(u32 address, u8 value);

} // namespace GuestMemory
