// The overlays the system core draws over the display each frame, on the ImGui host layer.
#pragma once

namespace ImGuiManager {
// Frame rates, speed and device figures, top right.
void RenderPerformanceOverlay();
// The Cyber Lead cabinet's LED panel beside the game, published for the desktop LED window.
void RenderCyberLeadLEDWindow();
} // namespace ImGuiManager
