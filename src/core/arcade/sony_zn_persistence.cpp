/*
 * Takes a board's state and does nothing with it: no write, no change.
 */
#include "core/arcade/sony_zn_board.h"

namespace SonyZN {

void SaveBoardPersistence(BoardState&)
{
}

} // namespace SonyZN
