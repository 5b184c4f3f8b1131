// The overlays drawn over the display. The performance overlay, the LED panel and the save-state
// selector are not part of this program yet: their layers draw nothing.
#include "core/imgui_overlays.h"

void ImGuiManager::RenderPerformanceOverlay()
{
}

void ImGuiManager::RenderCyberLeadLEDWindow()
{
}

void SaveStateSelectorUI::Render()
{
}
