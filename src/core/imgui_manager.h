// On-screen messages.
#pragma once

#include <string_view>

namespace ImGuiManager {

// Logs "OSD [key]: text" and shows the message, replacing a shown one with the same key.
void ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration_seconds);
void ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message, float duration_seconds);

} // namespace ImGuiManager
