// The Konami GV board is not part of this build yet: no board is active until something installs one.
#include "core/arcade/konami_gv.h"

namespace Konami {

std::optional<GVBoardState> g_gv_board;

} // namespace Konami
