// Helpers the devices' debug windows share.
#include "core/device_debug_window.h"
#include "core/imgui_manager.h"

#include <cstdarg>

namespace DeviceDebugWindow {

bool Begin(const char* title, float width, float height)
{
  const float scale = ImGuiManager::GetGlobalScale();
  // ImGuiCond_FirstUseEver leaves alone a size that ImGui already remembers for the window, such
  // as one the user dragged.
  ImGui::SetNextWindowSize(ImVec2(width * scale, height * scale), ImGuiCond_FirstUseEver);
  return ImGui::Begin(title, nullptr);
}

void BeginColumns(std::span<const Column> columns)
{
  const float scale = ImGuiManager::GetGlobalScale();
  ImGui::Columns(static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); i++)
    ImGui::SetColumnWidth(static_cast<int>(i), columns[i].width * scale);
  // NextColumn after the last heading wraps to the first column, so the caller's first cell starts
  // the row below.
  for (const Column& column : columns)
  {
    ImGui::TextUnformatted(column.heading);
    ImGui::NextColumn();
  }
}

void ColoredCell(const ImVec4& color, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextV(format, args);
  ImGui::PopStyleColor();
  va_end(args);
  // Advancing here lets callers emit cells strictly in column order without calling NextColumn
  // themselves.
  ImGui::NextColumn();
}

} // namespace DeviceDebugWindow
