// The fullscreen toolkit's producers that other subsystems call: notifications, toasts and the
// confirmation dialog. Only these entry points live here, so that a test can link a recording double
// in their place; the state they change belongs to the frame end and the dialogs.
#include "util/imgui_fullscreen_frame_end_private.h"

namespace ImGuiFullscreen {

void AddNotification(std::string key, float duration, std::string title, std::string text, std::string image_path)
{
  Internal::PushNotification(std::move(key), duration, std::move(title), std::move(text), std::move(image_path));
}

void ShowToast(std::string title, std::string message, float duration)
{
  Internal::SetToast(std::move(title), std::move(message), duration);
}

void OpenConfirmMessageDialog(std::string title, std::string message, ConfirmMessageDialogCallback callback,
                              std::string yes_button_text, std::string no_button_text)
{
  Internal::OpenMessageDialog(std::move(title), std::move(message), std::move(callback), std::move(yes_button_text),
                              std::move(no_button_text));
}

} // namespace ImGuiFullscreen
