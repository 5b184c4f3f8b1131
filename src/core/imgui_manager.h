// The overlays of the system core: device debug windows and the Cyber Lead LED panel, on the ImGui
// host layer (which also draws the loading screen).
#pragma once

#include "util/imgui_manager.h"

#include "common/types.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace ImGuiManager {

// Draws the device debug windows the settings ask for, while a machine runs or is paused.
void RenderDeviceDebugWindows();

// The Cyber Lead cabinet's LED panel as the overlay last published it: 16 rows of 96 dots from the top
// left, each dot's level (0-3) in its low two bits. Published on the emulation thread once per
// presented frame when the picture changed; read by the desktop LED window.
struct CyberLeadLEDSnapshot
{
  static constexpr u32 ROWS = 16;
  static constexpr u32 COLUMNS = 96;

  std::array<u8, ROWS * COLUMNS> levels = {};
  std::array<u32, 4> level_counts = {}; // dots at each level
  u16 start = 0;
  u32 scroll_x = 0;
  u32 scroll_y = 0;
  u64 generation = 0; // the LED board's frame counter
  bool active = false; // holds a picture
};
// Any thread: a copy taken under the snapshot's lock.
CyberLeadLEDSnapshot GetCyberLeadLEDSnapshot();
// Any thread, without the lock: grows with every publication.
u64 GetCyberLeadLEDSnapshotSequence();
// One dot of a panel drawn into a rectangle of `width` x `height` at (left, top): the cells divide the
// rectangle evenly, each dot leaving a gap to its right and below, and is at least one pixel.
struct CyberLeadLEDDot
{
  s32 left, top, right, bottom;
};
s32 GetCyberLeadLEDDotGap(s32 width, s32 height);
CyberLeadLEDDot GetCyberLeadLEDDot(s32 left, s32 top, s32 width, s32 height, s32 gap, u32 row, u32 column);
// The panel on `list`: the rectangle filled black, then the 16 x 96 dots in palette `color_index`.
void DrawCyberLeadLEDPanel(ImDrawList* list, s32 left, s32 top, s32 right, s32 bottom,
                           const CyberLeadLEDSnapshot& snapshot, u8 color_index);

// The RGB colour of a dot level (low two bits) in palette `color_index` (NamcoSystem12CyberLeadLEDColor;
// above 8 the white palette).
u32 GetCyberLeadLEDColor(u8 color_index, u8 level);

} // namespace ImGuiManager
