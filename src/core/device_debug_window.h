// Small helpers the devices' ImGui debug windows share.
#pragma once

#include <imgui.h>

#include <span>

namespace DeviceDebugWindow {

// White for an item that is set or a counter that counts, grey otherwise.
inline ImVec4 StateColor(bool active)
{
  return active ? ImVec4(1.0f, 1.0f, 1.0f, 1.0f) : ImVec4(0.5f, 0.5f, 0.5f, 1.0f);
}

inline const char* YesNo(bool value)
{
  return value ? "Yes" : "No";
}

// Opens a window of the given size in unscaled units, set on first use; false when it is collapsed
// (the caller still ends it).
bool Begin(const char* title, float width, float height);

// A column set with its heading row; widths in unscaled units, one per heading.
struct Column
{
  const char* heading;
  float width;
};
void BeginColumns(std::span<const Column> columns);

// One row of a column set: each cell in its own colour.
void ColoredCell(const ImVec4& color, const char* format, ...) IM_FMTARGS(2);

} // namespace DeviceDebugWindow
