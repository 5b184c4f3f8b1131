// Devices of the I/O CPU that are not part of this build yet: the serial channels keep their
// registers without moving a byte, the clock chip stands still and the Techno Drive printer prints
// nothing.
#include "core/arcade/namco_system12/namco_system12_board.h"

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

void RenderTechnoDrivePrintPage(std::span<const u8>) {}

} // namespace NamcoSystem12
