// Devices of the I/O CPU that are not part of this build yet: the serial channels keep their
// registers without moving a byte, the clock chip stands still, the C352 only counts the states
// it is handed and the Techno Drive printer prints nothing.
#include "core/arcade/namco_system12/namco_system12_board.h"

#include <algorithm>

namespace NamcoSystem12
{

void ResetSerial(BoardState& board)
{
  board.serial = {};
  board.serial.jvs_sense = (board.io.serial_device == SerialDevice::None) ? 2 : 1;
}

void WriteSCI0Control(BoardState& board, u8 value)
{
  board.register_image[0xFFB2] = value;
}
void WriteSCI0Status(BoardState&, u8) {}
void WriteSCI1Mode(BoardState& board, u8 value)
{
  board.register_image[0xFFB8] = value;
}
void WriteSCI1Control(BoardState& board, u8 value)
{
  board.register_image[0xFFBA] = value;
}
void WriteSCI1Status(BoardState&, u8) {}
void UpdatePortPins(BoardState&) {}
void AdvanceSCI0(BoardState&, u32) {}
void AdvanceSCI1(BoardState&, u32) {}
void AdvanceClockChip(BoardState&, u32) {}

void ResetC352(BoardState& board)
{
  board.c352 = {};
  board.io.c352_owed_states = 0;
  board.io.c352_states_in_instruction = 0;
}

void HandOverC352States(BoardState& board)
{
  board.c352.clock += board.io.c352_owed_states;
  board.io.c352_owed_states = 0;
}

void CatchUpC352(BoardState& board)
{
  const u32 so_far = static_cast<u32>(std::max<s32>(0, static_cast<s32>(board.io_cpu->states)));
  IOCPUState& io = board.io;
  const u64 extra = (so_far > io.c352_states_in_instruction ? so_far - io.c352_states_in_instruction : 0) +
                    io.c352_owed_states;
  if (extra == 0)
    return;
  board.c352.clock += extra;
  io.c352_owed_states = 0;
  io.c352_states_in_instruction = so_far;
}

u8 ReadC352Register(BoardState&, u32)
{
  return 0;
}
void WriteC352Register(BoardState&, u32, u8) {}

void RenderTechnoDrivePrintPage(std::span<const u8>) {}

} // namespace NamcoSystem12
