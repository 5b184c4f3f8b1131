// CD-ROM controller: its register window at 0x1F801800-0x1F80180F.
#pragma once

#include "common/types.h"

namespace CDROM {

u8 ReadRegister(u32 offset);
void WriteRegister(u32 offset, u8 value);

} // namespace CDROM
