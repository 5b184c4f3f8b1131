// The fullscreen toolkit's notifications, toasts, prompts and texture cache, as far as the
// achievements module uses them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ImGuiFullscreen {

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
