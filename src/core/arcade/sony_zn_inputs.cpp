/*
 * Builds the input bytes the board reads, active low: a byte starts as 0xFF and a pressed control
 * clears its bit. Build does this for lists of controls, while the operator inputs are tested one
 * by one. The extra buttons and the mahjong matrix read as nothing pressed.
 */
#include "core/arcade/sony_zn_inputs.h"
#include "core/arcade/arcade_input.h"
#include "core/arcade/sony_zn_board.h"

namespace SonyZN {
namespace {

// Bits cleared for each pressed control of a (bit, port, name) list.
struct Control
{
  u8 bit;
  u32 port;
  std::string_view name;
};

template<size_t N>
u8 Build(const Control (&controls)[N])
{
  // With bits 0 and 4 pressed the result is 0xEE.
  u8 value = 0xFF;
  for (const Control& control : controls)
  {
    if (ArcadeInput::IsButtonPressed(control.port, control.name))
      value &= static_cast<u8>(~(1u << control.bit));
  }
  return value;
}

} // namespace

u8 ReadPlayerInputs(u32 player)
{
  const Control controls[] = {{0, player, "Up"},      {1, player, "Down"},    {2, player, "Left"},
                              {3, player, "Right"},   {4, player, "Button1"}, {5, player, "Button2"},
                              {6, player, "Button3"}};
  return Build(controls);
}

u8 ReadServiceInputs()
{
  u8 value = 0xFF;
  if (ArcadeInput::IsOperatorInputActive("Test"))
    value &= ~1u;
  if (ArcadeInput::IsOperatorInputActive("Service"))
    value &= ~2u;
  return value;
}

u8 ReadCoinInputs()
{
  // Ports 0 and 2 share coin bit 4, and ports 1 and 3 share bit 5, so either one clears it.
  const Control controls[] = {{0, 0, "Start"}, {4, 0, "Coin"}, {4, 2, "Coin"},
                              {1, 1, "Start"}, {5, 1, "Coin"}, {5, 3, "Coin"}};
  return Build(controls);
}

u8 ReadExtraButtons(u32)
{
  return 0xFF;
}

u8 ReadCapcomExtraButtons(u32)
{
  return 0xFF;
}

bool HasMahjongPanel()
{
  return ArcadeInput::LayoutHasButton(0, "MahjongA");
}

u8 ReadMahjongMatrix()
{
  return 0xFF;
}

} // namespace SonyZN
