// The I/O CPU is not part of this build yet: it has nothing to restart.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/namco_system12/namco_system12_daughterboards.h"

namespace NamcoSystem12
{

void ResetH8(bool) {}

void SetVBlank(bool) {}

} // namespace NamcoSystem12
