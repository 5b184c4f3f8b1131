// On-screen messages.
#pragma once

#include <string_view>

namespace ImGuiManager {

// The interface scale: multiplies the sizes of windows and overlays.
float GetGlobalScale();

// Draws the device debug windows the settings ask for, while a machine exists.
void RenderDeviceDebugWindows();

// Logs "OSD [key]: text" and shows the message, replacing a shown one with the same key.
void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration_seconds);
void ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message, float duration_seconds);
// Removes the message with this key, if one is shown.
void HideKeyedOSDMessage(std::string_view key);

// Draws and presents the loading screen with a message and progress.
void RenderLoadingScreen(std::string_view message, int progress_min, int progress_max, int progress_value);

} // namespace ImGuiManager
