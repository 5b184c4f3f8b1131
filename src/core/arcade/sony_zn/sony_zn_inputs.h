// The ZN input registers: active-low bytes built from the arcade input on every read.
#pragma once

#include "core/arcade/arcade_input.h"

#include "common/types.h"

#include <string_view>

namespace SonyZN {

// The arcade-input queries the input bytes are built from; the arcade input's own by default.
struct InputQueries
{
  bool (*is_button_pressed)(u32 port, std::string_view name) = ArcadeInput::IsButtonPressed;
  bool (*layout_has_button)(u32 port, std::string_view name) = ArcadeInput::LayoutHasButton;
  bool (*is_operator_input_active)(std::string_view name) = ArcadeInput::IsOperatorInputActive;
  ArcadeInput::LightgunState (*get_lightgun_state)() = ArcadeInput::GetLightgunState;
  // The analog axes the input MCU reports.
  bool (*layout_has_axis)(u32 port, std::string_view name) = ArcadeInput::LayoutHasAxis;
  float (*get_axis_value)(u32 port, std::string_view name) = ArcadeInput::GetAxisValue;
};
InputQueries& GetInputQueries();

u8 ReadPlayerInputs(u32 player);
u8 ReadServiceInputs();
u8 ReadCoinInputs();
u8 ReadExtraButtons(u32 player);
u8 ReadCapcomExtraButtons(u32 player);
// The G-Net mahjong panel: whether port 0 has the keys, and the rows the output latch selects.
bool HasMahjongPanel();
u8 ReadMahjongMatrix();

// The input family of the installed Capcom set (1 to 6), 0 for every other set.
u8 GetCapcomInputFamily();
// One Acclaim player's byte (players 0 to 3).
u8 ReadAcclaimPlayerByte(u32 player);
// The Acclaim light guns, once per frame: alternates the gun and takes its position.
void StepAcclaimLightgun();
} // namespace SonyZN
