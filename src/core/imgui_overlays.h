// The overlays the system core draws over the display each frame, on the ImGui host layer.
#pragma once

class SmallStringBase;

namespace ImGuiManager {
// Frame rates, speed and device figures, top right.
void RenderPerformanceOverlay();
// Appends "{usage}% ({time}ms)", usage rounded to one place; 99.95 and above read "100%".
void FormatTimeShare(SmallStringBase& str, double usage, double time);
// The Cyber Lead cabinet's LED panel beside the game, published for the desktop LED window.
void RenderCyberLeadLEDWindow();
} // namespace ImGuiManager
