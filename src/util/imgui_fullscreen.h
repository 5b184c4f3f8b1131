// The fullscreen toolkit's notifications, toasts, prompts and texture cache, as far as the
// achievements module uses them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct ImFont;

namespace ImGuiFullscreen {

// The fullscreen interface lays out in units of a 1280 x 720 screen: lengths are multiplied by the
// layout scale, and the layout is centred horizontally on displays wider than 16:9.
extern float g_layout_scale;
extern float g_layout_padding_left;
// Its fonts, built by the ImGui manager with the atlas (null while they are not).
extern ImFont* g_medium_font;
extern ImFont* g_large_font;
// Recomputes the layout scale from ImGui's display size; true when it changed.
bool UpdateLayoutScale();

// Adds a notification or, when one with `key` exists, updates it and restarts its timer.
void AddNotification(std::string key, float duration, std::string title, std::string text, std::string image_path);
// Shows a toast, replacing the current one; the title may be empty.
void ShowToast(std::string title, std::string message, float duration);
// Opens the yes/no dialog; `callback` receives the answer once.
void OpenConfirmMessageDialog(std::string title, std::string message, std::function<void(bool)> callback,
                              std::string yes_text, std::string no_text);
// Drops the cached texture of an image file, so that the next use loads it afresh.
void InvalidateCachedTexture(std::string_view path);

} // namespace ImGuiFullscreen
