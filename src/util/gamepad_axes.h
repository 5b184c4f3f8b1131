// The six axes every gamepad source names alike: names, icon glyphs and standard-pad halves.
#pragma once

#include "util/input_types.h"

#include <fmt/format.h>

#include <string_view>

namespace GamepadAxes {

inline constexpr u32 COUNT = 6;
inline constexpr const char* NAMES[COUNT] = {"LeftX", "LeftY", "RightX", "RightY", "LeftTrigger", "RightTrigger"};

// (negative half, positive half); triggers have no negative half.
inline constexpr const char* ICONS[COUNT][2] = {
  {"\xE2\x86\xBC", "\xE2\x87\x80"}, {"\xE2\x86\xBE", "\xE2\x87\x82"}, {"\xE2\x86\xBD", "\xE2\x87\x81"},
  {"\xE2\x86\xBF", "\xE2\x87\x83"}, {nullptr, "\xE2\x87\x9C"},         {nullptr, "\xE2\x87\x9D"}};
inline constexpr StandardPadControl PAD_CONTROLS[COUNT][2] = {
  {StandardPadControl::LeftStickLeft, StandardPadControl::LeftStickRight},
  {StandardPadControl::LeftStickUp, StandardPadControl::LeftStickDown},
  {StandardPadControl::RightStickLeft, StandardPadControl::RightStickRight},
  {StandardPadControl::RightStickUp, StandardPadControl::RightStickDown},
  {StandardPadControl::Unknown, StandardPadControl::LeftTrigger},
  {StandardPadControl::Unknown, StandardPadControl::RightTrigger}};

// The icon of a named axis half, or null (whole axes and a trigger's negative half have none).
inline const char* GetHalfAxisIcon(InputBindingKey key)
{
  if (key.code >= COUNT || key.range == InputModifier::WholeAxis)
    return nullptr;
  return ICONS[key.code][(key.range == InputModifier::NegativeHalf) ? 0 : 1];
}

// Appends the stick and trigger halves of a device ("SDL-0", "XInput-1") to a standard mapping.
inline void AppendAxisMapping(StandardPadMapping* mapping, std::string_view device)
{
  for (u32 i = 0; i < COUNT; i++)
  {
    if (PAD_CONTROLS[i][0] != StandardPadControl::Unknown)
      mapping->emplace_back(PAD_CONTROLS[i][0], fmt::format("{}/-{}", device, NAMES[i]));
    mapping->emplace_back(PAD_CONTROLS[i][1], fmt::format("{}/+{}", device, NAMES[i]));
  }
}

} // namespace GamepadAxes
