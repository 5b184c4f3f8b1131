// The Cyber Lead cabinet as the presentation code and the LED panel overlay see it: whether a System 10
// or System 12 board runs the LED board, and the frame of the cabinet it publishes.
#pragma once

#include "common/types.h"

#include <array>
#include <string_view>

namespace CyberLead {

inline constexpr u32 LED_ROWS = 16;
inline constexpr u32 LED_COLUMNS = 96;

// The published panel image: row 0 at the top, column 0 at the left, each dot 0 (dark) to 3.
struct LEDFrame
{
  std::array<u8, LED_ROWS * LED_COLUMNS> pixels = {};
  std::array<u32, 4> level_counts = {};
  u64 generation = 0;
  u16 start = 0;
  u32 scroll_column = 0;
  u32 scroll_row = 0;
  bool valid = false;
};

// Set while a System 10 or System 12 board runs the LED board and publishes its cabinet.
bool IsLEDBoardActive();
void SetLEDBoardActive(bool active);

// What the arcade layer, which owns the cabinet, lets the overlay read on the emulation thread: the
// published cabinet's LED frame (null without a cabinet or board) and the database's cabinet support
// of a set (0 none, 1 the Cyber Lead I/O board, 2 compatible).
struct PanelSource
{
  const LEDFrame* (*displayed_frame)() = nullptr;
  u8 (*cabinet_support)(std::string_view serial) = nullptr;
};
void SetPanelSource(const PanelSource& source);
const PanelSource& GetPanelSource();

} // namespace CyberLead
