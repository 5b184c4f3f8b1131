// The device debug windows of the console core, and the helpers they share.
#include "core/device_debug_window.h"
#include "core/arcade_output.h"
#include "core/cdrom.h"
#include "core/dma.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"
#include "core/mdec.h"
#include "core/settings.h"
#include "core/spu.h"
#include "core/system.h"
#include "core/timers.h"

#include <cstdarg>

namespace DeviceDebugWindow {

bool Begin(const char* title, float width, float height)
{
  const float scale = ImGuiManager::GetGlobalScale();
  ImGui::SetNextWindowSize(ImVec2(width * scale, height * scale), ImGuiCond_FirstUseEver);
  return ImGui::Begin(title, nullptr);
}

void BeginColumns(std::span<const Column> columns)
{
  const float scale = ImGuiManager::GetGlobalScale();
  ImGui::Columns(static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); i++)
    ImGui::SetColumnWidth(static_cast<int>(i), columns[i].width * scale);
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
  ImGui::NextColumn();
}

} // namespace DeviceDebugWindow

void ImGuiManager::RenderDeviceDebugWindows()
{
  if (!System::IsValid())
    return;

  if (g_settings.debugging_show_gpu_state && g_gpu)
    g_gpu->DrawDebugStateWindow();
  if (g_settings.debugging_show_timers_state)
    Timers::DrawDebugStateWindow();
  if (g_settings.debugging_show_dma_state)
    DMA::DrawDebugStateWindow();
  if (g_settings.debugging_show_mdec_state)
    MDEC::DrawDebugStateWindow();
  if (g_settings.debugging_show_spu_state)
    SPU::DrawDebugStateWindow();
  if (g_settings.debugging_show_cdrom_state)
    CDROM::DrawDebugWindow();
  if (g_settings.debugging_show_arcade_outputs)
    Arcade::Output::DrawDebugWindow();
}
